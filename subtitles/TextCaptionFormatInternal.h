#pragma once
// What the stages of the subtitle file formats share; nothing outside this folder includes
// it. TextCaptionEncoding.cpp turns a file's bytes into text and back;
// TextCaptionFormat.cpp reads the line forms and loads the list; TextCaptionSave.cpp
// writes the list back in its form. Internal to the library subtitles_list.
#include "subtitles/TextCaptionList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace TextCaptionFormatInternal {

// Decodes a subtitle file: a byte order mark decides, then the user's choice, then
// detection. 8-bit text ends at its first NUL byte, UTF-16 text at its first NUL
// character.
QString DecodeSubtitleBytes(QByteArrayView Bytes, TSubtitleEncodingChoice Choice,
                            TSubtitleEncoding& Encoding);

// The bytes of Text in Encoding; false when the encoding cannot hold a character.
bool EncodeSubtitleText(const QString& Text, TSubtitleEncoding Encoding, QByteArray& Out);

// A braces line that gives the file's frame rate: "{1}{1}" or "{0}{0}", then a number
// from 1 to 240 and anything after it: "{1}{1}23.976", "{1}{1}25.000 movie info: ...".
bool FrameRateLine(QStringView Line, double& Rate);

// Whether Line is read as a SubRip timing line ("00:00:01,000 --> 00:00:02,000", also
// with the milliseconds after a colon).
bool IsSubRipTiming(QStringView Line);

} // namespace TextCaptionFormatInternal
