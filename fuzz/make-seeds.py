#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ (small files, committed).

Run again after changing it; the fuzzers add what they find to copies, never here."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Subtitles: byte 0 = sort flag (bit 0) and frame-rate choice (bits 1..4).
put("fuzz_subtitles", "braces_sorted", b"\x01{100}{250}Hello|world\r\n{50}Earlier\r\n{100}Same start\r\n")
put("fuzz_subtitles", "clock_forms", b"\x00" + b"0:01:02:Hello\n00:01:02:Hello\n0:1:2:Hello\n0:01:02=Hello\n"
    b"0:01:2=Hello\n0:01:02 Hello\n12:00:00:Noon\n")
put("fuzz_subtitles", "subrip", b"\x01" + b"1\r\n00:00:01,600 --> 00:00:04,200\r\nFirst line\r\n\r\n"
    b"2\r\n00:00:05,000 --> 00:00:06,000\r\nSecond\r\n")
put("fuzz_subtitles", "cp1250", b"\x03" + "0:00:05:Zażółć gęślą jaźń|druga linia\r\n".encode("cp1250"))
put("fuzz_subtitles", "utf8_bom", b"\x05\xef\xbb\xbf" + "0:00:05:Zażółć\n{24}{48}ąę\n".encode())
put("fuzz_subtitles", "edge_times", b"\x07{-100}negative\n{2147483647}far\n{$10}hex\n{ 10}space\n"
    b"{+10}plus\n{1.5}{3}x\n-1:-1:-1:wrap\n99:59:59:late\n{10}{20}   blanks   \n")
put("fuzz_subtitles", "nul_stop", b"\x01{1}before\n{2}cut\x00{3}after\n")
put("fuzz_subtitles", "tmplayer", b"\x00" + b"00:00:10,1=This is the Earth\r\n00:00:10,2=when the dinosaurs\r\n"
    b"00:00:13,1=\r\n00:00:20:Next\r\n0:00:22:\r\n")
put("fuzz_subtitles", "subrip_variants", b"\x01" + b"1\n00:00:02,5 --> 00:00:03,  5\nA\n\n2\n00:01:39 --> 00:01:41,04\n"
    b"<i>B</i>\n\n3\n 0: 0:26, 26 --> 0:0:27.1\nC\n4\n-00:00:01,000 --> 00:00:02,000 X1:1\nD\n")
put("fuzz_subtitles", "mpl2", b"\x00" + b"[15][40]/Kursywa|zwykly\r\n[123][] / a | /b \r\n")
put("fuzz_subtitles", "subedit_rate", b"\x03" + b"{1}{1}25.000 movie info: XVID 608x256 25.0fps|/SubEdit/\r\n"
    b"{100}{150}{y:i}/Kursywa|{c:$0000FF}kolor\r\n1\r\n00:00:07,000 --> 00:00:08,000\r\nWklejony\r\n")
put("fuzz_subtitles", "iso8859_2", b"\x00" + "0:00:01:Jądro wysokości Dźwięk\r\n".encode("iso8859_2"))
put("fuzz_subtitles", "ass_script", b"\x01" + "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour\nStyle: Default,Arial,20,&H00FFFFFF\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:02.00,0:00:04.5,Default,,0,0,0,,{\\an8}Góra\\Ndół, z przecinkiem\n"
    "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,uwaga\n"
    "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,\n".encode("utf-8"))
put("fuzz_subtitles", "utf16", b"\x00" + "0:00:01:Łódź\r\n{25}{50}żółw\r\n".encode("utf-16"))
put("fuzz_subtitles", "utf16_no_bom", b"\x00" + "1\r\n00:00:01,000 --> 00:00:02,000 X1:10 X2:90 Y1:5 Y2:40\r\n"
    "Łódź\\Nżółw\r\n\r\n".encode("utf-16-le"))
put("fuzz_subtitles", "subviewer1", b"\x01" + b"[TITLE]\r\nFilm\r\n[DELAY]\r\n2\r\n******** START SCRIPT ********\r\n"
    b"[00:00:12]\r\nRaz|dwa\r\n[00:00:15]\r\n\r\n[00:00:20]\r\nTrzy\r\n******** END SCRIPT ********\r\n")
put("fuzz_subtitles", "subviewer2_delay", b"\x02" + b"[INFORMATION]\n[DELAY]25\n[END INFORMATION]\n[SUBTITLE]\n"
    b"00:00:01.00,00:00:04.00\nRaz[br]dwa\n\n")
put("fuzz_subtitles", "webvtt_settings", b"\x00" + b"WEBVTT\n\n00:01.000 --> 00:02.000 line:0 align:left\nGora\n\n"
    b"00:03.000 --> 00:04.000 position:10%,line-left size:30% line:80%,end\nPunkt\n")

# INI: byte 0 = operation and target, a value up to NUL, then the file.
ini = ("; comment\r\n[Opcje]\r\nJezyk=Polski\r\nGlosnosc = 100 \r\nFont=\"Arial\"\r\n"
       "[Zakladka 1]\r\nFilmy=a.avi\r\nzakladka aktywna=1\r\n[opcje]\r\nJezyk=dup\r\n")
put("fuzz_ini", "update_existing", b"\x00nowa wartosc\x00" + ini.encode())
put("fuzz_ini", "new_key", b"\x05x\x00" + ini.encode())
put("fuzz_ini", "new_section", b"\x02 spaced \x00" + b"[A]\nk=v")
put("fuzz_ini", "delete", b"\x07\x00" + ini.encode())
put("fuzz_ini", "cp1250", b"\x00" + "ż".encode() + b"\x00" + "[Opcje]\nSciezka=C:\\Filmy\\Źródło\n".encode("cp1250"))
put("fuzz_ini", "bom_cr", b"\x04'q'\x00\xef\xbb\xbf[S]\rk1=1\rk2=2\r")
put("fuzz_ini", "no_final_eol", b"\x01v\x00[S]\nk=1\n[T]\nz=2")

# Language files: byte 0 = which listed language, then the file.
lng = ("[Zorvi Film Player language file]\r\nLanguage01=English\r\nLanguage02=Deutsch\r\n"
       "[English]\r\n001=&Play\r\n563=Video frame %d could not be decoded (%d, %d)\r\n"
       "030='75% of the film size '\r\n1023=Full zoom\r\n[Deutsch]\r\n563=Fehler %s %d %d\r\n")
put("fuzz_language", "english", b"\x00" + lng.encode())
put("fuzz_language", "deutsch_bad_pattern", b"\x04" + lng.encode())
put("fuzz_language", "upper_case_name", b"\x01" + lng.encode())
put("fuzz_language", "not_listed", b"\x03" + lng.encode())
put("fuzz_language", "pattern_tricks", b"\x00[Zorvi Film Player language file]\nLanguage01=X\n[X]\n"
    b"563=%d %d %d %n\n0563=%s\n001='\n002=''\n")
put("fuzz_language", "filler", b"%!nr %d (%5d, %-3d) %.2d %x %X %o %u %s %-8s %.1s %c %% end")

# LIRC stream: 4 bytes seed the cuts, then the stream.
lirc = (b"000000037ff07bef 00 vol+ myremote\n000000037ff07bef 01 vol+ myremote\r\n"
        b"000000037ff07bef 0x1F play myremote\r000000037ff07bef 00 Next r\n"
        b"BEGIN\nSEND_ONCE\nSUCCESS\nEND\n0000000000000001 05 play x\n0000000000000001 03 play x\n")
put("fuzz_lirc", "events", b"\x01\x02\x03\x04" + lirc)
put("fuzz_lirc", "malformed", b"\x09\x00\x00\x00" + b"zz 00 play r\n000000037ff07bef 0a vol+ r\n"
    b"1 00 menu r\n1 00 mute r\n")
put("fuzz_lirc", "sighup", b"\x00\x00\x00\x00BEGIN\nSIGHUP\nEND\n1 00 play r\n")
put("fuzz_lirc", "long_line", b"\x05\x00\x00\x00" + b"1 00 " + b"x" * 4200 + b" r\n1 00 play r\n")


# AVI: byte 0 = options, then the file image.
def chunk(cid, data):
    pad = b"\x00" if len(data) % 2 else b""
    return cid + struct.pack("<I", len(data)) + data + pad


def lst(kind, body):
    return b"LIST" + struct.pack("<I", len(body) + 4) + kind + body


def avi(movi_chunks, interleaved=True, idx1=True, extra=b"", room=b""):
    avih = struct.pack("<14I", 40000, 0, 0, 0x110 if interleaved else 0x10, len(movi_chunks), 0, 2,
                       0, 16, 16, 0, 0, 0, 0)
    strh = b"vids" + b"MP4V" + bytes(48)
    strf = struct.pack("<IiiHHI", 40, 16, 16, 1, 24, 0x5634504D) + bytes(20)
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf) + room)
               + lst(b"strl", chunk(b"strh", b"auds" + bytes(52)) + room))
    body = b"".join(chunk(c, d) for c, d in movi_chunks)
    movi = lst(b"movi", body)
    index = b""
    if idx1:
        recs, off = b"", 4
        for c, d in movi_chunks:
            recs += c + struct.pack("<III", 16, off, len(d))
            off += 8 + len(d) + len(d) % 2
        index = chunk(b"idx1", recs)
    riff_body = b"AVI " + hdrl + chunk(b"JUNK", bytes(20)) + movi + index + extra
    return b"RIFF" + struct.pack("<I", len(riff_body)) + riff_body


frames = [(b"00dc", b"\x00\x00\x01\xb6" + bytes(11)), (b"01wb", bytes(8)), (b"00dc", b"\x00\x00\x01\xb6\x40" + bytes(6)),
          (b"01wb", bytes(7)), (b"00db", b"\x1f" + bytes(5)), (b"00dc", b"")]
healthy = avi(frames)
put("fuzz_avifix", "healthy", b"\x00" + healthy)
put("fuzz_avifix", "not_interleaved", b"\x01" + avi(frames, interleaved=False))
put("fuzz_avifix", "truncated_yes", b"\x08" + healthy[: len(healthy) - 60])
put("fuzz_avifix", "truncated_no", b"\x00" + healthy[: len(healthy) - 60])
damaged = bytearray(healthy)
pos = damaged.find(b"01wb")
struct.pack_into("<I", damaged, pos + 4, 13)  # size too large by a few bytes
put("fuzz_avifix", "size_too_large", b"\x02" + bytes(damaged))
junk_inside = avi(frames[:2] + [(b"JUNK", bytes(6))] + frames[2:], idx1=False)
put("fuzz_avifix", "junk_in_movi", b"\x04" + junk_inside)
put("fuzz_avifix", "stream_04", b"\x0c" + avi(frames[:1] + [(b"04dc", bytes(4))] + frames[1:]))
put("fuzz_avifix", "trailing_riff", b"\x00" + healthy + b"RIFF" + struct.pack("<I", 4) + b"AVIX")
# OpenDML: a second RIFF part "AVIX" with more film data; with and without room for the
# super indexes in the stream headers (JUNK, as muxers reserve it).
avix = b"RIFF" + struct.pack("<I", 4 + 12 + 16 + 20) + b"AVIX" + lst(b"movi", chunk(b"00dc", bytes(8)) + chunk(b"01wb", bytes(12)))
put("fuzz_avifix", "opendml", b"\x08" + avi(frames, room=chunk(b"JUNK", bytes(24 + 16 * 4))) + avix)
put("fuzz_avifix", "opendml_no_room", b"\x00" + healthy + avix)
empty_movi = bytearray(avi([], idx1=False))
put("fuzz_avifix", "empty_movi", b"\x08" + bytes(empty_movi))

# Command line: arguments separated by LF (the files exist in the target's folder).
put("fuzz_cmdline", "film_and_switches", "film.avi\n/F\n/p\n")
put("fuzz_cmdline", "autotext", "film.avi\nFilm Two.MPG\n/T\nsub.dir/noext\narchive.tar.gz\n")
put("fuzz_cmdline", "explicit_subtitles", "film.avi\nNAPISY.SRT\n/AUTOTEXT\ndialog.Sub\n")
put("fuzz_cmdline", "bookmark", "film.avi\n/B3\n")
put("fuzz_cmdline", "empty_bookmark", "film.avi\n-z7\n")
put("fuzz_cmdline", "file_named_like_switch", "xB5\n/t\nfolder.avi\nmissing.avi\n\n")
put("fuzz_cmdline", "only_switches", "/FULLSCREEN\n/AUTOPLAY\n/x\n")
