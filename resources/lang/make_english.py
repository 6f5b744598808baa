#!/usr/bin/env python3
"""Writes zorvi-film-player.lng: the language list and the English texts.

Run it after changing the table below; the .lng file it writes is committed.
Values with blanks at either end are written in single quotes so they survive."""
import os

EN = {
    0: "Play / Pause", 1: "&Play", 2: "&Pause", 3: "&Stop", 4: "Load film",
    5: "Load subtitles", 6: "Full Screen", 7: "Load from bookmark", 18: "Save to bookmark",
    19: "Setting ", 20: "&Louder", 21: "Quieter", 22: "Zoom", 23: "Fit to screen",
    1023: "Full zoom", 1024: "Zoom in", 1025: "Zoom out", 24: "Scale 1:1",
    25: "Scale 1:1 + Zoom 10%", 26: "Scale 4:3", 27: "Scale 4:3 + Zoom 10%",
    28: "Scale 16:9", 29: "Scale 16:9 + Zoom 10%", 30: "Film size 75%",
    31: "Film size 90%", 32: "Film size 100%", 33: "Film size 110%",
    34: "Film size 125%", 40: "Picture width", 41: "Increase picture width (X+)",
    42: "Decrease picture width (X-)", 43: "Picture height",
    44: "Increase picture height (Y+)", 45: "Decrease picture height (Y-)",
    50: "Playback speed", 51: "Slower", 52: "Normal speed", 53: "Faster ",
    60: "Rewind 15s", 61: "Forward 15s", 1060: "Rewind 5s", 1061: "Forward 5s",
    1062: "Wind", 62: "Refresh position", 70: "Font size", 71: "Larger font",
    72: "Smaller font", 73: "Subtitles", 1073: "Move up", 1074: "Move down",
    1075: "Time correction +", 1076: "Time correction -", 74: "Edit...", 75: "Clear",
    76: "Repair avi file...", 77: "About...", 78: "Language", 1070: "Options",
    1077: "Filters in use...", 1078: "AC3 sound...", 1079: "Associate with film files",
    80: "Status: ", 81: "not loaded", 82: "film loaded", 83: "stopped", 84: "paused",
    85: "playing", 90: "frames/sec", 91: "fr./sec.", 100: "Play", 101: "Pause",
    102: "Stop", 103: "Load film", 104: "Load subtitles", 105: "Full screen",
    120: "Text files", 121: "All files", 122: "Avi files", 130: "Untitled",
    140: "File", 141: "has been repaired successfully", 142: "Do you want to load it?",
    143: "has not been repaired !", 150: "Think it over", 151: "Error",
    152: "Information", 153: "Warning", 154: "Make your choice", 160: "h.",
    161: "Estimated completion time: ", 170: "Film files", 171: "MPEG files",
    172: "AVI files", 173: "Quick Time files", 174: "DAT files", 175: "ASF files",
    176: "All files", 200: "Shift", 201: "Apply the change:", 202: "to all subtitles",
    203: "from the selected row up", 204: "from the selected row down", 205: "&Apply",
    206: "&Cancel", 300: "Time", 301: "Text shown at the given time", 302: "Row",
    303: "of",
    304: 'An error occurred while writing the file. If an existing file is being '
         'overwritten, check that it is not "read-only".',
    305: "Subtitle editor", 306: "Open", 307: "Save", 308: "Save as",
    309: "Insert before", 310: "Insert after", 311: "Cut", 312: "Sort", 313: "Shift",
    314: "Accept the changes of the selected row", 315: "Cancel the changes of the selected row",
    316: "Play the film from the selected row", 317: "Text file",
    500: "Avi file repair", 501: "Scanning the avi file", 502: "Starting the avi file repair",
    503: "Scanning the file", 504: "Interleave detected", 505: "No interleave detected",
    506: "Error reading frame no. ", 507: "Incomplete data.",
    508: "(A) Error while reading frame no. ", 509: "(C) Error while searching frame no. ",
    510: "Continue?", 520: "Found a damaged video frame no. ",
    521: "Found a damaged audio frame no. ", 522: "Skipped frame no. ",
    530: "Searching for the first video key frame",
    531: "Searching for the first video key frame (damaged video frame)",
    532: "(D) Error while searching frame no. ",
    540: "Found a video key frame (frames skipped:", 541: "File scan finished",
    542: " - frames found:", 543: " - frames included:",
    544: " - frames with wrong information:", 545: " - frames skipped:",
    546: " - no frames skipped", 550: "Repairing the file", 551: "Writing file information",
    560: "Error - video decompressor initialisation failed!",
    561: "Video decompressor initialised", 562: "The video decompressor reported an unknown error",
    563: "Video frame no. %d could not be decompressed (%d, %d)",
    564: "Error reading frame data. DEFECT NOT REMOVED!",
    565: " - frozen frames (video):", 566: " - all video frames unfrozen",
    567: " - unfrozen video frames: ", 568: " - no frozen video frames",
    600: "What to do when a damaged frame is found ",
    601: 'Check this option to remove the effect of the picture freezing (the option '
         '"skip the damaged frame" should be checked too). As a side effect the film may '
         'become shorter by up to a few seconds.',
    602: "Skip all following frames until a video &key frame is found",
    603: "Check this option to remove the effect of the film freezing, but only for a damaged "
         "video frame. (If it works, the film becomes slightly shorter)",
    604: "Skip all following frames until a video key frame is found, only when the damaged "
         "frame is a &video frame",
    605: "Check this option if you want to skip only the damaged frames. It may not be enough "
         "to remove the effect of the picture freezing.",
    606: "Skip the &damaged frame", 610: "Apply to &all damaged frames", 611: "&Apply",
    612: "&Cancel",
    613: "Check this option if you want a thorough test that removes all frozen video frames",
    614: "Remove &frozen video frames",
    700: "version", 701: "About", 702: "&Close", 800: "Defining assignments",
    801: "Button ID", 802: "Action", 803: "&Add", 804: "&Delete", 805: "&Accept",
    806: "&Cancel", 807: "New assignment", 810: "Infrared Remote Control",
    811: "Connection with WinLIRC", 812: "Define assignments...", 2000: "Properties",
    2001: "File details", 2002: "File name:", 2003: "File size:", 2004: "Length:",
    2005: "Picture size:", 2006: "Created:", 2007: "Filters in use",
    2008: "Filter &properties", 2009: "&Close",
    2100: 'Properties of the filter "InterVideo Audio Decoder "', 2101: "Audio channels",
    2102: "2 speakers", 2103: "Mono", 2104: "Stereo", 2105: "Dolby surround",
    2106: "3D audio", 2107: "4 speakers", 2108: "6 speakers (5.1 channels)",
    2109: "Enable S/PDIF output", 2110: "Voice options", 2111: "No voice",
    2112: "Voice in the left channel", 2113: "Voice in the right channel",
    2114: "Voice in both channels",
    2115: 'Choosing e.g. "3D audio" or "S/PDIF" has no effect unless you have a suitable '
          'sound card',
    2116: "&Accept", 2117: "&Cancel",
    3000: 'The file "%s" changed after the repair began (its size or modification time); '
          'it was left unchanged.',
    3001: 'The repair of "%s" was interrupted.',
    3002: 'The journal "%s" was not applied to "%s" (%s); the file was left unchanged and '
          'the journal renamed to "%s".',
    3003: "it is not a whole journal of this program",
    3004: "it belongs to another file",
    3005: "the file has changed since the interrupted repair",
    3006: 'Restored "%s" as it was before the interrupted repair.',
    3007: "Restore the file as it was before the repair?",
    3100: "Subtitle encoding", 3101: "Detect automatically", 3102: "UTF-8",
    3103: "Windows-1250", 3104: "ISO-8859-2",
    3200: "Cannot read the settings from %s: %s. The default settings apply and the file "
          "will not be changed.",
    3201: "Cannot read the language file %s: %s. The built-in texts apply.",
    3202: "Cannot save the settings to %s.",
    3203: "Cannot save the bookmark: a file name contains a line break: %s",
    3300: 'The file "%1" cannot be played. %2',
    3301: "A component needed to play it is missing: %1",
    3302: "The file does not exist.", 3303: 'An error stopped playback of "%1": %2',
    3304: 'The file "%1" contains no subtitles.', 3305: "Playback cannot be started.",
    3306: "Reason unknown.",
    3400: "en_GB", 3401: "Cannot connect to the WinLIRC server %s:%d",
    3402: "The connection to the WinLIRC server %s:%d broke", 3403: "Volume: %d%%",
    3600: "Match subtitles to speech", 3601: "Undo matching subtitles",
    3602: "Looking for speech in the film's sound...", 3603: "Cancel",
    3604: "The subtitles match the speech when moved by %s s and scaled by %s (confidence "
          "%s%%). Change the subtitles?",
    3605: "The confidence of the match of the subtitles to the speech (%s%%) is too low to "
          "trust. The subtitles were not changed.",
    3606: "The film's sound cannot be analysed: %s", 3607: "Matching subtitles",
    3700: "Sound track", 3701: "Subtitles in the film", 3702: "Track %d",
    3703: "No subtitles from the film", 3704: "picture",
    3705: "The film's subtitles cannot be read: %s",
    3800: "it is not a regular file",
    3801: "it does not belong to the file's owner or other users can access it",
    3802: "it does not describe a repair of this file",
    3803: 'The file "%s" was renamed or replaced by another during the repair; it was not '
          "changed.",
    3804: "it was written when the file had another name",
    3805: 'The file "%s" belongs to another user: only its owner or the administrator can '
          "repair it; it was not changed.",
    3806: "The subtitles cannot be saved to %s: it is the film's file. Choose another name.",
    3807: "The subtitles cannot be saved to %s: it exists and is not a subtitle file, so it "
          "would be lost. Choose another name.",
    4100: "The subtitles match the film's speech.", 4101: "Offset: %s s",
    4102: "Speed: %s → %s frames/s", 4103: "Speed: unchanged", 4104: "Speed: × %s",
    4105: "Confidence: %s (%s%%)", 4106: "very high", 4107: "high", 4108: "sufficient",
    4109: "too low",
    4110: "The film is cut differently: the subtitles fall into %s parts, each moved by "
          "its own offset:",
    4111: "from %s: %s s (%s subtitles)", 4112: "Change the subtitles?",
    4113: "The subtitles do not match the film's speech surely enough to change them "
          "(confidence: %s, %s%%). The subtitles were not changed.",
    3900: "Windows-1251", 3901: "KOI8-R", 3902: "Windows-1252",
    3903: 'The file "%1" holds subtitles in the %2 form, which this program does not read.',
    3904: 'The file "%1" will not be overwritten: line %2 (of %3 such lines) is neither a '
          "subtitle nor a header, and saving would remove it. Save the subtitles to another file.",
    4400: "Fit the window to the film", 4401: "Matroska files", 4402: "MP4 files",
    4403: "WebM files", 4404: "Ogg files", 4405: "MPEG-TS files", 4406: "Flash Video files",
    4407: "Windows Media files", 4410: "Subtitle time correction: %+d s",
    4411: "Speed: %d%%", 4412: "Saved to bookmark %d", 4413: "Opened bookmark %d",
    4414: "Frames dropped: %d, video frames emptied: %d.",
    4000: "The repaired file cannot be made durable on the disk (%s). The repair journal is "
          "kept; the next start offers to undo the repair.",
    4001: "The kind of the file is not recognised: it is not a film, or it is damaged.",
    4002: "A decoder needed for the contents of the file is missing.",
    4003: "The film's data cannot be decoded; the file may be damaged.",
    4004: "The structure of the file cannot be read; the file may be damaged.",
    4005: "The film is encrypted.",
    4006: "The file cannot be read.",
    4007: "No permission to use the file.",
    4008: "The device is in use by another program.",
    4009: "An error in the film's data.",
    4010: "An error of the file or the device.",
    4011: "The film's picture or sound cannot be passed to the device in any form it "
          "takes.",
    4012: "An internal error of playback.",
    4013: "This track holds subtitles as pictures, not as text.",
    4014: "Reading the subtitles took too long.",
    4015: "This subtitle track was not found in the film.",
    4016: "GStreamer's components are missing: %s",
    4017: "The reading was cancelled.",
    4018: "The file \"%s\" cannot be read. %s",
    4019: "%s: the film has no sound track", 4020: "%s: %s",
    4200: "Behind RIFF part %d of the OpenDML film (byte %s) no next part begins: its header is destroyed. Such a file cannot be repaired. The file was left unchanged.",
    4201: "RIFF part %d of the OpenDML film (byte %s) has no film-data list, or its size runs past the part. The file was left unchanged.",
    4202: "The film has further RIFF parts (OpenDML), but the header of none of them was found. Such a file cannot be repaired. The file was left unchanged.",
    4203: "No room for the new idx1 between the film data and the second RIFF part (%d bytes needed, %s there). The file was left unchanged.",
    4204: "The header of stream %d has no room for an OpenDML index of all parts (%d entries needed, room for %d). The OpenDML indexes were left as they were; only the first part's idx1 is new.",
    4205: "OpenDML film: RIFF parts: %d",
    4206: "RIFF part %d of the OpenDML film cannot be described by an OpenDML index (over 4 GiB, or a chunk too large). The file was left unchanged.",
    4207: "The file ends inside RIFF part %d, and further parts follow it. The file was left unchanged.",
    4208: "The OpenDML film has more than %d RIFF parts; such a file cannot be repaired. The file was left unchanged.",
    4209: "The file has more than one RIFF part, and the next is no part of an OpenDML film (\"AVIX\"); such a file cannot be repaired. The file was left unchanged.",
    4210: "Between the film data of the first RIFF part and the second part (from byte %s) lies data that is no index; the repair would overwrite it. The file was left unchanged.",
    4021: 'Cannot open file "%s". %s',
    4022: 'Cannot open file "%s": another program is repairing it.',
    4023: 'The journal "%s" of an interrupted repair can be neither applied nor set aside; '
          "the file was left unchanged.",
    4024: "The file is 2 GiB or larger; files of this size cannot be repaired. The file was "
          "left unchanged.",
    4025: 'The file has more than one RIFF part (OpenDML "AVIX"); such files cannot be '
          "repaired. The file was left unchanged.",
    4026: "The film data list claims a size beyond 2 GiB; the file cannot be repaired. The "
          "file was left unchanged.",
    4027: 'Cannot write the journal "%s" (%s); the file was left unchanged.',
    4028: "Writing the index failed (%s); the file was restored as it was.",
    4029: "Correcting the headers failed (%s); the file was restored as it was.",
    4030: "Shortening the file failed (%s); the file was restored as it was.",
    4031: 'Cannot create file "%s". %s',
    4032: "Not a regular file",
    4033: "The file is larger than %d MB",
    4034: "The server refused the connection.", 4035: "The server closed the connection.",
    4036: "The server did not answer in time.", 4037: "A network error.",
    4500: "Restored the damaged header of frame %d from the old index",
    4501: "The file is several films joined together (the next one begins at byte %d). Each "
          "of them must be repaired on its own. The file was left unchanged.",
    4502: "The start of the file is destroyed (its first bytes are zeros), so it holds no AVI "
          "header. Such a file cannot be repaired. The file was left unchanged.",
    4503: "The header of stream %d cannot be read, so what the film holds is unknown. The "
          "file was left unchanged.",
    4504: "The file is not an AVI file (it does not begin with a RIFF header). The file was "
          "left unchanged.",
    4061: "The film data runs on further than its header says; searching the file again up to "
          "its real end",
}
for i in range(1, 11):
    EN[1130 + i] = "Load from bookmark %d" % i
    EN[1140 + i] = "Save to bookmark %d" % i


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = ["[Zorvi Film Player language file]", "Language01=Polski", "Language02=English",
           "", "[English]"]
    for num in sorted(EN):
        text = EN[num]
        if text != text.strip() or text.startswith("'"):
            text = "'" + text + "'"
        out.append("%.3d=%s" % (num, text))
    with open(os.path.join(here, "zorvi-film-player.lng"), "w", encoding="utf-8",
              newline="\r\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
