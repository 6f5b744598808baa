// The styling a subtitle's stored text asks for, as plain data: lines of runs, each run
// with its own italic, bold, underline, colour, face and size. The stored text keeps its
// codes (MicroDVD "/" and {y:...} codes, SubRip <i> <b> <u> <font> tags); rendering draws
// the runs, so the codes themselves never reach the screen.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

struct TCaptionRun {
    QString Text;            // the characters, without codes
    bool Italic = false;     // these three are added to the caption font's own style
    bool Bold = false;
    bool Underline = false;
    bool HasColor = false;   // Color replaces the caption font's colour when set
    uint32_t Color = 0;      // 0x00BBGGRR, as TFilmCaptionFontData::Color
    QString FontName;        // empty: the caption font's face
    int FontSize = 0;        // points; 0: the caption font's size

    bool operator==(const TCaptionRun&) const = default;
};

using TCaptionLine = std::vector<TCaptionRun>;

// Splits Text at its line breaks (CR, LF or CR LF) and each line into runs. A line
// without codes is one plain run; an empty line has no runs. Unknown codes are dropped.
std::vector<TCaptionLine> ParseCaptionStyles(const QString& Text);

// The text the runs draw, lines joined by LF: what is measured and shown without styles.
QString CaptionPlainText(const std::vector<TCaptionLine>& Lines);

// True when some run has a style of its own (italic, bold, underline, colour, face, size).
bool CaptionHasStyles(const std::vector<TCaptionLine>& Lines);

// The runs as Qt rich text (a subset of HTML): <i>, <b>, <u> and a <span> with the colour,
// face and size; characters escaped; lines joined by <br>. For a text label.
QString CaptionRichText(const std::vector<TCaptionLine>& Lines);

// Where a subtitle asks to be placed on the picture, from the override codes of its text
// ("{\\an8}", "{\\a6}", "{\\pos(192,30)}"). Align is the numpad position: 1..3 along
// the bottom, 4..6 across the middle, 7..9 along the top, left to right. A position is
// in the coordinates of a 384 x 288 picture (the script size SubRip's codes assume) and
// places the point Align names of the text there.
struct TCaptionPlacement {
    int Align = 2;
    bool HasPos = false;
    double X = 0, Y = 0;
    bool operator==(const TCaptionPlacement&) const = default;
};
TCaptionPlacement CaptionPlacement(const QString& Text);
