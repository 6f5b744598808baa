// The styling a subtitle's stored text asks for, as plain data: lines of runs, each run
// with its own italic, bold, underline, colour, face and size. The stored text keeps its
// codes (MicroDVD "/" and {y:...} codes, SubRip <i> <b> <u> <font> tags); rendering draws
// the runs, so the codes themselves never reach the screen.
#pragma once

#include <QString>
#include <QStringView>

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

// Splits Text at its line breaks (CR, LF or CR LF, and the "\N" of ASS text) and each
// line into runs. A line without codes is one plain run; an empty line has no runs.
// Unknown codes are dropped. ASS's "\h" is a no-break space and its soft break "\n" a
// space, or a line break with SoftBreaks (a script of WrapStyle 2), as libass draws them.
std::vector<TCaptionLine> ParseCaptionStyles(const QString& Text, bool SoftBreaks = false);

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

// Where a WebVTT cue's settings put it, as far as a placement holds it: "line:0" (or any
// line number from the top, "line:-1" the last line along the bottom), "line:10%" with
// an optional ",start", ",center" or ",end" alignment of the cue to that line,
// "position:20%" with ",line-left", ",center" or ",line-right", "size:40%", and
// "align:left", "right", "start", "end" or "center" (text read left to right). A cue
// without settings is at the bottom centre, the default placement; settings not
// understood are left out as browsers leave them.
TCaptionPlacement VttCuePlacement(QStringView Settings);

// Where the box that SubRip's coordinates after the times give ("X1:100 X2:620 Y1:400
// Y2:450", in the pixels of a 720 x 480 picture, as ffmpeg takes them) puts a subtitle:
// centred in the box, or from its top left corner when only X1 and Y1 are given. The
// default placement for text without them.
TCaptionPlacement SubRipBoxPlacement(QStringView Coordinates);
