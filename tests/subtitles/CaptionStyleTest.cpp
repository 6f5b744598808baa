// The styling codes of a subtitle's text read into runs: MicroDVD "/" and {y:...} codes,
// SubRip tags, and what is removed.
#include "subtitles/CaptionStyle.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A run written compactly: its text and flags "i", "b", "u", then "#BBGGRR", "f:face",
// "s:size" separated by blanks, e.g. {"Hello", "i b #0000FF"}.
struct TRunRow {
    const char* Text;
    const char* Style = "";
};

// Builds the expected run from its compact row. A token that matches no branch is ignored, and a
// field without a token keeps the default TCaptionRun gives it, so a row names only what differs
// from plain text.
TCaptionRun MakeRun(const TRunRow& Row) {
    TCaptionRun R;
    R.Text = QString::fromUtf8(Row.Text);
    for (const QString& Part : QString::fromLatin1(Row.Style).split(u' ', Qt::SkipEmptyParts)) {
        if (Part == u"i")
            R.Italic = true;
        else if (Part == u"b")
            R.Bold = true;
        else if (Part == u"u")
            R.Underline = true;
        else if (Part.startsWith(u'#')) {
            // The flag is kept apart from the value because 0, black, is a colour too; Describe
            // prints a colour by this flag.
            R.HasColor = true;
            // The digits are read as one hexadecimal number with red in the low byte. A SubRip
            // colour "#FF8000" (red first) is therefore expected as "#0080ff", while MicroDVD's
            // $0000FF keeps its order.
            R.Color = Part.mid(1).toUInt(nullptr, 16);
        } else if (Part.startsWith(u"f:"))
            R.FontName = Part.mid(2);
        else if (Part.startsWith(u"s:"))
            R.FontSize = Part.mid(2).toInt();
    }
    return R;
}

struct TStyleCase {
    const char* Name;
    const char* Text; // CR between lines, as the list stores them
    std::vector<std::vector<TRunRow>> Lines;
};

// Lets GoogleTest name a failing parameter by its case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& Out, const TStyleCase& C) {
    return Out << C.Name;
}

// Writes the parsed lines for a failure message: brackets around each line, parentheses around
// each run. Italic bold "Raz" above italic "Dwa" gives "[(Raz i b)][(Dwa i)]". Colours lose their
// leading zeros here, so 0x0000FF shows as "#ff".
std::string Describe(const std::vector<TCaptionLine>& Lines) {
    std::string Out;
    for (const TCaptionLine& Line : Lines) {
        Out += "[";
        for (const TCaptionRun& R : Line)
            Out += "(" + R.Text.toStdString() + (R.Italic ? " i" : "") + (R.Bold ? " b" : "") +
                   (R.Underline ? " u" : "") + (R.HasColor ? " #" + QString::number(R.Color, 16).toStdString() : "") +
                   (R.FontName.isEmpty() ? "" : " f:" + R.FontName.toStdString()) +
                   (R.FontSize ? " s:" + std::to_string(R.FontSize) : "") + ")";
        Out += "]";
    }
    return Out;
}

class CaptionStyleTest : public testing::TestWithParam<TStyleCase> {};

TEST_P(CaptionStyleTest, GivesTheRuns) {
    const TStyleCase& C = GetParam();
    std::vector<TCaptionLine> Expected;
    for (const auto& Line : C.Lines) {
        TCaptionLine Runs;
        for (const TRunRow& Row : Line)
            Runs.push_back(MakeRun(Row));
        // A line without runs is pushed as well, since the number of lines is part of the
        // comparison: "{x}" alone must still give an empty line.
        Expected.push_back(Runs);
    }
    const std::vector<TCaptionLine> Got = ParseCaptionStyles(QString::fromUtf8(C.Text));
    EXPECT_EQ(Got, Expected) << Describe(Got);
}

INSTANTIATE_TEST_SUITE_P(
    MicroDvd, CaptionStyleTest,
    testing::Values(
        TStyleCase{"SlashMakesItsLineItalic", "/Kursywa\rzwykły\r / też", {{{"Kursywa", "i"}}, {{"zwykły"}}, {{" "}, {" też", "i"}}}},
        TStyleCase{"SlashInsideIsText", "a/b", {{{"a/b"}}}},
        TStyleCase{"LineCodesStyleTheirLine", "{y:i}Raz\rDwa\r{y:b,u}Trzy {y:i}cztery",
                   {{{"Raz", "i"}}, {{"Dwa"}}, {{"Trzy ", "b u"}, {"cztery", "i b u"}}}},
        TStyleCase{"EntryCodesStyleEveryLine", "{Y:i}{y:b}Raz\rDwa", {{{"Raz", "i b"}}, {{"Dwa", "i"}}}},
        TStyleCase{"CodeThenSlash", "{y:b}/Raz", {{{"Raz", "i b"}}}},
        TStyleCase{"ColourFaceSize", "{C:$0000FF}{f:Arial}{s:30}Czerwony\r{c:$FF0000}Niebieski",
                   {{{"Czerwony", "#0000ff f:Arial s:30"}}, {{"Niebieski", "#ff0000"}}}},
        // Codes vanish, known or not; a word in braces is no code and stays.
        TStyleCase{"UnknownCodesVanishWordsStay", "{P:10}{H:UTF8}{\\an8}Tekst{}\r{x}", {{{"Tekst{}"}}, {{"{x}"}}}},
        TStyleCase{"WordInBracesStays", "{śmiech} Dzień dobry!{\\i1}", {{{"{śmiech} Dzień dobry!"}}}},
        TStyleCase{"UnclosedBraceIsText", "{y:i a {y:b}b", {{{"{y:i a "}, {"b", "b"}}}}));

INSTANTIATE_TEST_SUITE_P(
    SubRip, CaptionStyleTest,
    testing::Values(
        TStyleCase{"NestedTagsAcrossLines", "<i>Raz <b>dwa</b>\rtrzy</i> <U>cztery</U>",
                   {{{"Raz ", "i"}, {"dwa", "i b"}}, {{"trzy", "i"}, {" "}, {"cztery", "u"}}}},
        TStyleCase{"FontColourNamesAndNesting",
                   "<font color=\"#FF8000\">a<font color=red face='Serif' size=20>b</font>c</font>d",
                   {{{"a", "#0080ff"}, {"b", "#0000ff f:Serif s:20"}, {"c", "#0080ff"}, {"d"}}}},
        TStyleCase{"UnknownTagsVanishComparisonsStay", "<s>x</s> <span class=a>2 < 3 > 1</span> </i>",
                   {{{"x 2 < 3 > 1 "}}}},
        TStyleCase{"WordTimesOfWebVttAndLrc", "<00:01.500>Raz <00:00:02.000>dwa <00:03.25>trzy <0:1>",
                   {{{"Raz dwa trzy <0:1>"}}}},
        TStyleCase{"EmptyTextAndLines", "", {{}}},
        TStyleCase{"CrLfAndLf", "a\r\nb\nc", {{{"a"}}, {{"b"}}, {{"c"}}}}));

// The escapes of ASS text, in a script's events and in SubRip as ffmpeg and the players
// read them: "\N" breaks the line (the style goes on), "\h" never breaks, "\n" is a space
// unless the script asks it to break (see SoftBreaksBreakWhereTheScriptSays).
INSTANTIATE_TEST_SUITE_P(
    AssEscapes, CaptionStyleTest,
    testing::Values(
        TStyleCase{"HardBreakAndHardSpace", "Raz\\Ndwa\\htrzy", {{{"Raz"}}, {{"dwa\u00A0trzy"}}}},
        TStyleCase{"SoftBreakIsASpace", "Raz\\ndwa", {{{"Raz dwa"}}}},
        TStyleCase{"StyleGoesOnAfterTheBreak", "<i>Raz\\Ndwa</i>\\N{y:b}trzy",
                   {{{"Raz", "i"}}, {{"dwa", "i"}}, {{"trzy", "b"}}}},
        TStyleCase{"OtherBackslashesStay", "C:\\Dane\\x \\", {{{"C:\\Dane\\x \\"}}}},
        // Override tags hold to the end of the text, across its breaks, until undone.
        TStyleCase{"OverrideTags",
                   "{\\i1}Kursywa{\\i0} prosta {\\b1\\1c&H0000FF&\\bord2\\blur1}gruby\\Ndalej{\\r}zwykły",
                   {{{"Kursywa", "i"}, {" prosta "}, {"gruby", "b #0000ff"}}, {{"dalej", "b #0000ff"}, {"zwykły"}}}},
        TStyleCase{"OverrideWinsOverTagsAndWeights", "<i>a{\\i0}b</i>{\\b700\\fnSerif}c{\\b400\\fn\\c&HFF0000&}d",
                   {{{"a", "i"}, {"b"}, {"c", "b f:Serif"}, {"d", "#ff0000"}}}},
        TStyleCase{"TagsThatLookAlikeAreNotTheirs", "{\\iclip(0,0,9,9)\\be1\\clip(1,1,2,2)\\fs40}x",
                   {{{"x"}}}}));

TEST(CaptionStyle, SoftBreaksBreakWhereTheScriptSays) {
    EXPECT_EQ(CaptionPlainText(ParseCaptionStyles(QStringLiteral("a\\nb\\Nc"), true)), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(CaptionPlainText(ParseCaptionStyles(QStringLiteral("a\\nb\\Nc"), false)), QStringLiteral("a b\nc"));
}

// Faces with blanks: the table's compact form cannot hold them.
TEST(CaptionStyle, FacesKeepTheirBlanks) {
    // An entry code, then a tag inside it, then a line code over both.
    const auto Lines =
        ParseCaptionStyles(QStringLiteral("{F:DejaVu Sans}a<font face=\"Liberation Serif\">b\r{f:Noto Sans}c</font>"));
    // The sizes are asserted, not just expected, because the indexing below would otherwise run
    // past the end.
    ASSERT_EQ(Lines.size(), 2u);
    ASSERT_EQ(Lines[0].size(), 2u);
    EXPECT_EQ(Lines[0][0].FontName, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(Lines[0][1].FontName, QStringLiteral("Liberation Serif"));
    // The font tag is still open on this line, yet the line code wins for the whole of it.
    ASSERT_EQ(Lines[1].size(), 1u);
    EXPECT_EQ(Lines[1][0].FontName, QStringLiteral("Noto Sans"));
    // Plain text joins runs directly and lines with LF, although the input separates them with CR.
    EXPECT_EQ(CaptionPlainText(Lines), QStringLiteral("ab\nc"));
}

} // namespace

TEST(CaptionStyle, PlacementComesFromTheOverrideCodes) {
    const struct {
        const char* Text;
        TCaptionPlacement Placement;
    } Cases[] = {
        {"Tekst", {}},
        {"{\\an8}Na górze", {8}},
        {"{\\an7}{\\an3}Pierwszy wygrywa", {7}},
        {"{\\a6}Stary zapis, góra", {8}},
        {"{\\a10}Stary zapis, środek", {5}},
        {"{\\pos(192,30)}Tutaj", {2, true, 192, 30}},
        {"{\\an9\\pos(10.5, 20)}Róg", {9, true, 10.5, 20}},
        {"{an8}{y:i}Słowo, nie kod", {}},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(CaptionPlacement(QString::fromUtf8(C.Text)), C.Placement) << C.Text;
}

// A WebVTT cue's settings place it as browsers draw it, in the 384 x 288 coordinates of a
// placement; what lies along an edge where the text's alignment puts it is left to the
// window's margins (no point).
TEST(CaptionStyle, WebVttCueSettingsPlaceTheCue) {
    const double Bottom = 288 - 288 / 24.0, Top = 288 / 24.0;
    const struct {
        const char* Settings;
        TCaptionPlacement Placement;
    } Cases[] = {
        {"", {}},
        {"line:0", {8}},
        {"line:0 align:left", {7}},
        {"line:-1 align:right", {3}},
        {"align:start", {1}},
        {"align:end", {3}},
        {"align:middle size:80%", {}},
        {"vertical:rl line:0", {8}},
        {"line:10%", {8, true, 192, 28.8}},
        {"line:50%,center", {5, true, 192, 144}},
        {"line:90%,end", {2, true, 192, 259.2}},
        {"line:2", {8, true, 192, 34.56}},
        {"line:-3", {2, true, 192, 253.44}},
        {"position:10% align:left", {1, true, 38.4, Bottom}},
        // The box from 10% to the right edge, the text centred in it.
        {"position:10%,line-left line:0 align:center", {8, true, 211.2, Top}},
        // A box of 100% at 75% would stick out: it is narrowed to 50%, centred at 75%.
        {"position:75%", {2, true, 288, Bottom}},
        {"position:20%,line-left size:30%", {2, true, 134.4, Bottom}},
        {"position:90% align:right size:40%", {3, true, 345.6, Bottom}},
        // Settings not understood are left out, the others still count.
        {"line:top position:x% align:left", {1}},
        {"line:0,up align:right", {3}},
    };
    for (const auto& C : Cases) {
        const TCaptionPlacement P = VttCuePlacement(QString::fromLatin1(C.Settings));
        EXPECT_EQ(P.Align, C.Placement.Align) << C.Settings;
        EXPECT_EQ(P.HasPos, C.Placement.HasPos) << C.Settings;
        EXPECT_NEAR(P.X, C.Placement.X, 1e-9) << C.Settings;
        EXPECT_NEAR(P.Y, C.Placement.Y, 1e-9) << C.Settings;
    }
}

// SubRip's box coordinates are pixels of a 720 x 480 picture: the subtitle is centred in
// the box, or starts at its corner when only that is given.
TEST(CaptionStyle, SubRipBoxCoordinatesPlaceTheSubtitle) {
    const struct {
        const char* Coordinates;
        TCaptionPlacement Placement;
    } Cases[] = {
        {"", {}},
        {"X1:100 X2:620 Y1:400 Y2:460", {5, true, 192, 258}},
        {"x1:360 x2:360 y1:240 y2:240", {7, true, 192, 144}},
        {"X1:72 Y1:48", {7, true, 38.4, 28.8}},
        {"X2:620 Y2:460", {}},
        {"X1:abc Y1:10", {}},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(SubRipBoxPlacement(QString::fromLatin1(C.Coordinates)), C.Placement) << C.Coordinates;
}
