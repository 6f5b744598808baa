// The subtitle list without rendering: line forms, files and encodings, saving, the
// search by time, sort, swap, shift, and the command-line tool.
#include "base/AtomicWrite.h"
#include "subtitles/TextCaptionList.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <random>
#include <iconv.h>
#include <sys/resource.h>

namespace {

// One row of the tables below. Start and Text are compared just for accepted lines, so the
// rejected rows carry 0 and an empty string there as filler.
struct TLineCase {
    const char* Line; // UTF-8
    double Rate;
    bool Accepted;
    double Start;
    const char* Text; // as ParseCaptionLine gives it (bars kept)
};

// GoogleTest finds this overload through the argument's namespace and prints the parameter with
// it. Without it a failing case would show up as a dump of the struct's raw bytes, pointers
// included, which tells nothing about the line that failed.
std::ostream& operator<<(std::ostream& Out, const TLineCase& C) {
    return Out << '"' << C.Line << "\" at " << C.Rate;
}

class ParseCaptionLineTest : public testing::TestWithParam<TLineCase> {};

TEST_P(ParseCaptionLineTest, GivesStartAndText) {
    const TLineCase& C = GetParam();
    // ParseCaptionLine hands over a raw pointer that the caller owns, null when the line is no
    // subtitle. The unique_ptr frees it on the early return as well as when a check fails.
    std::unique_ptr<TFilmCaptionData> E(TFilmCaptionList::ParseCaptionLine(QString::fromUtf8(C.Line), C.Rate));
    // This has to be a fatal check: with a mere EXPECT, a line accepted against the table would go
    // on to be compared with the filler values of a rejected row.
    ASSERT_EQ(bool(E), C.Accepted);
    if (!E)
        return;
    // The start is a quotient for frame lines, such as 24 / 23.976, so it is compared with a
    // tolerance instead of bit for bit.
    EXPECT_NEAR(E->FStartTime, C.Start, 1e-9);
    EXPECT_EQ(E->FText, QString::fromUtf8(C.Text));
}

// A braces line gives frame / rate: {100} at 25 is 4.0 s, and {$A}, {0x0a} and {X0A} are 10 in
// hexadecimal, hence 0.4 s. A clock line gives hours, minutes and seconds: 0:01:02 is 62 s, with a
// colon, equals sign, blank or comma accepted after the seconds. Outer blanks are cut from clock
// text but kept in braces text, so "  lead " survives. The last row shows that a lone SubRip
// timing line passes for a clock line; telling the two apart takes the whole file.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseCaptionLineTest,
    testing::Values(
        TLineCase{"{100}{250}Hello|world", 25, true, 4.0, "Hello|world"},
        TLineCase{"{100}Hello", 25, true, 4.0, "Hello"},
        TLineCase{"{10}{20}x", 25, true, 0.4, "x"},
        TLineCase{"{ 10}{20}x", 25, true, 0.4, "x"},
        TLineCase{"{+10}{20}x", 25, true, 0.4, "x"},
        TLineCase{"{-10}{20}x", 25, true, -0.4, "x"},
        TLineCase{"{$A}{20}x", 25, true, 0.4, "x"},
        TLineCase{"{0x0a}{2}x", 25, true, 0.4, "x"},
        TLineCase{"{X0A}{2}x", 25, true, 0.4, "x"},
        TLineCase{"{24}{48}abc", 23.976, true, 24 / 23.976, "abc"},
        TLineCase{"{10}{20}  lead ", 25, true, 0.4, "  lead "},
        // The second group is the first closing brace after the first one, wherever.
        TLineCase{"{100}Hel}lo", 25, true, 4.0, "lo"},
        TLineCase{"0:01:02:Hello", 25, true, 62, "Hello"},
        TLineCase{"00:01:02:Hello", 25, true, 62, "Hello"},
        TLineCase{"0:1:2:Hello", 25, true, 62, "Hello"},
        TLineCase{"0:01:02=Hello", 25, true, 62, "Hello"},
        TLineCase{"0:01:2=Hello", 25, true, 62, "Hello"},
        TLineCase{"0:01:02 Hello", 25, true, 62, "Hello"},
        TLineCase{"12:00:00:Hello", 25, true, 43200, "Hello"},
        TLineCase{"0:01:02:\t Hello \t", 25, true, 62, "Hello"},
        TLineCase{"0:00:05:Łódź|żółw", 25, true, 5, "Łódź|żółw"},
        // A field is taken to its low 16 bits: "-1" counts as 65535.
        TLineCase{"-1:00:00:Hello", 25, true, 65535.0 * 3600, "Hello"},
        TLineCase{"00:00:01,600 --> 00:00:04,200", 25, true, 1, "600 --> 00:00:04,200"}));

// A line needs a readable first number and some text. A blank before the digits is fine in the
// accepted table, while "{10 }" with the blank after them is refused, as are fractions, a sign or
// hex mark without digits, and a number too large for 32 bits. In a clock line, text made of
// blanks counts as no text, since it is trimmed first.
INSTANTIATE_TEST_SUITE_P(
    Rejected, ParseCaptionLineTest,
    testing::Values(TLineCase{"{1}{2}", 25, false, 0, ""}, TLineCase{"0:0:0:", 25, false, 0, ""},
                    TLineCase{"{abc}{10}Hello", 25, false, 0, ""},
                    TLineCase{"{10}{20}", 25, false, 0, ""},
                    TLineCase{"{100 Hello", 25, false, 0, ""},
                    TLineCase{"{1.5}{3}x", 25, false, 0, ""},
                    TLineCase{"{10 }{20}x", 25, false, 0, ""},
                    TLineCase{"{}{20}xyz", 25, false, 0, ""},
                    TLineCase{"{0x}{20}xyz", 25, false, 0, ""},
                    TLineCase{"{-}{20}xyz", 25, false, 0, ""},
                    TLineCase{"{99999999999}{1}x", 25, false, 0, ""},
                    TLineCase{"0:01:02:    ", 25, false, 0, ""},
                    TLineCase{"Hello world", 25, false, 0, ""},
                    TLineCase{"a:01:02:Hello", 25, false, 0, ""},
                    TLineCase{"0:0a:02:Hello", 25, false, 0, ""}));

// The bytes are copied up to the first NUL, and nothing checks that they are UTF-8; the code-page
// cases below pass through here too. Data with zero bytes inside, such as UTF-16, has to be built
// with an explicit length instead.
QByteArray Utf8(const char* S) {
    return QByteArray(S);
}

TEST(TextCaptionListLoad, FrameRatesBelowOneMeanTwentyFive) {
    // For all four rates frame 100 must land at 100 / 25 = 4 s. Were 0.5 taken at its word, the
    // entry would start at 200 s, and a rate of 0 would divide by zero.
    for (double Rate : {0.0, -1.0, 0.5, 25.0}) {
        TFilmCaptionList List;
        ASSERT_TRUE(List.LoadFromBytes("{100}{200}x\r\n", true, Rate));
        EXPECT_DOUBLE_EQ(List.Items(0)->FStartTime, 4.0) << Rate;
    }
}

TEST(TextCaptionListLoad, SplitsLinesAtCrLfAndCrLfAndStopsAtNul) {
    TFilmCaptionList List;
    // The explicit length carries the data past the NUL; without it QByteArray would stop there by
    // itself and the reader's own stop would go untested. The literal is split after \0 because an
    // octal escape would swallow the digit 0 that follows. Five entries are expected: the blank
    // line between c and d adds none.
    const QByteArray Data("0:00:01:a\r0:00:02:b\n0:00:03:c\r\n\r\n0:00:04:d|e\n0:00:05:f\0" "0:00:06:g\n", 62);
    ASSERT_TRUE(List.LoadFromBytes(Data, false, 25));
    ASSERT_EQ(List.Count(), 5);
    // In memory a line break is a CR, whatever the file used; the bar belongs to the written form.
    // Tests that compare FText therefore expect \r, and those that compare saved bytes expect the
    // bar or, for SubRip, CR LF.
    EXPECT_EQ(List.Items(3)->FText, QStringLiteral("d\re"));
    EXPECT_EQ(List.Items(4)->FText, QStringLiteral("f"));
    EXPECT_EQ(List.FMaxLines, 2);
}

TEST(TextCaptionListLoad, SubtitlesOfFourOrMoreLinesDoNotRaiseMaxLines) {
    TFilmCaptionList List;
    // The five-line subtitle is still loaded, so Count is 2, but the maximum comes from "x" alone
    // and stays 1. The second load replaces the list, and its three-line entry does count.
    ASSERT_TRUE(List.LoadFromBytes("0:00:01:a|b|c|d|e\n0:00:02:x\n", false, 25));
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(List.FMaxLines, 1);
    ASSERT_TRUE(List.LoadFromBytes("0:00:03:a|b|c\n", false, 25));
    EXPECT_EQ(List.FMaxLines, 3);
}

// Files whose form is told by their content: SubRip, MPL2, and braces files that name
// their frame rate on the first line.
struct TFileCase {
    const char* Name;
    QByteArray Bytes;
    double Rate; // the caller's
    TSubtitleFormat Format;
    std::vector<std::pair<double, const char*>> Entries; // in file order; CR as "\r"
    int MaxLines;
    std::vector<double> Stops = {}; // when given: each entry's stop time, NaN for none
};

// NaN is unequal to everything, itself included, so a comparison with it could never pass. The
// test therefore asks std::isnan first and then checks HasStopTime, rather than comparing the stop
// times.
constexpr double None = std::numeric_limits<double>::quiet_NaN();

std::ostream& operator<<(std::ostream& Out, const TFileCase& C) {
    return Out << C.Name;
}

// The cases of four suites below share this one body, so a new file form needs just another table.
// The caller's rate in a row matters for braces lines without a rate line of their own; the other
// forms carry real time.
class SubtitleFileFormTest : public testing::TestWithParam<TFileCase> {};

TEST_P(SubtitleFileFormTest, GivesTheEntries) {
    const TFileCase& C = GetParam();
    TFilmCaptionList List;
    // The return value is derived from the row: true when entries are expected, false when none
    // are. The format is checked in either case, since a file with timing lines but no text is
    // still recognised as SubRip though loading it gives false.
    EXPECT_EQ(List.LoadFromBytes(C.Bytes, false, C.Rate), !C.Entries.empty());
    EXPECT_EQ(List.FSourceFormat, C.Format);
    // The loop indexes the expected vectors by the list's count, so a wrong count must end the
    // test here; going on would read past their end.
    ASSERT_EQ(List.Count(), int(C.Entries.size()));
    for (int I = 0; I < List.Count(); ++I) {
        EXPECT_NEAR(List.Items(I)->FStartTime, C.Entries[size_t(I)].first, 1e-9) << I;
        EXPECT_EQ(List.Items(I)->FText, QString::fromUtf8(C.Entries[size_t(I)].second)) << I;
        if (C.Stops.empty())
            continue;
        if (std::isnan(C.Stops[size_t(I)]))
            EXPECT_FALSE(List.Items(I)->HasStopTime()) << I;
        else
            EXPECT_NEAR(List.Items(I)->FStopTime, C.Stops[size_t(I)], 1e-9) << I;
    }
    EXPECT_EQ(List.FMaxLines, C.MaxLines);
}

// Digits after the comma are read by place, and a blank holds the place of a zero: ",5" is 0.5,
// ",04" is 0.04, ", 26" is 0.026 and ",  5" is 0.005, while digits after the third are dropped, so
// 30,1234 is 30.123. In the case without blank lines, "2" ends the text because a timing line
// follows it, whereas "1999" is followed by "three" and stays text. A timing line with no number
// before it starts a block as well.
INSTANTIATE_TEST_SUITE_P(
    SubRip, SubtitleFileFormTest,
    testing::Values(
        TFileCase{"CrLfBlocks",
                  "1\r\n00:00:01,600 --> 00:00:04,200\r\nHello there\r\n\r\n"
                  "2\r\n00:00:05,000 --> 00:00:07,000\r\nSecond one\r\nand its second line\r\n\r\n",
                  25, TSubtitleFormat::SubRip,
                  {{1.6, "Hello there"}, {5.0, "Second one\rand its second line"}}, 2},
        TFileCase{"LfDotsBomNoFinalBlankLine",
                  "\xEF\xBB\xBF" "1\n01:02:03.004 --> 01:02:05.000\nŁódź\n\n2\n10:00:00.5 --> 10:00:01.0\nżółw",
                  25, TSubtitleFormat::SubRip, {{3723.004, "Łódź"}, {36000.5, "żółw"}}, 1},
        TFileCase{"ExtraBlankLinesAndPositionSuffix",
                  "\r\n\r\n1\r\n00:00:02,000 --> 00:00:03,000  X1:100 X2:600 Y1:50 Y2:80\r\nA\r\n\r\n\r\n\r\n"
                  "2\r\n  00:00:04,000-->00:00:05,000  \r\nB\r\n\r\n",
                  25, TSubtitleFormat::SubRip, {{2, "A"}, {4, "B"}}, 1},
        // The text keeps its tags and codes: the editor shows and saves them as they were.
        TFileCase{"TagsAreKept",
                  "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}<i>Up</i> <B>here</B>\n"
                  "<font color=\"#ff0000\" face=\"Arial\">red</font> <u>and</u> <s>x</s>\n\n"
                  "2\n00:00:03,000 --> 00:00:04,000\n<i></i>{\\pos(10,20)}\n\n"
                  "3\n00:00:05,000 --> 00:00:06,000\na <b>&lt;</b> 2 < 3 > 1\n",
                  25, TSubtitleFormat::SubRip,
                  {{1, "{\\an8}<i>Up</i> <B>here</B>\r<font color=\"#ff0000\" face=\"Arial\">red</font> <u>and</u> <s>x</s>"},
                   {3, "<i></i>{\\pos(10,20)}"},
                   {5, "a <b>&lt;</b> 2 < 3 > 1"}},
                  2, {2, 4, 6}},
        // A missing blank line: the next block's number and timing line end the block.
        TFileCase{"BlocksWithoutBlankLines",
                  "1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n"
                  "00:00:05,000 --> 00:00:06,000\n1999\nthree\n",
                  25, TSubtitleFormat::SubRip, {{1, "One"}, {3, "Two"}, {5, "1999\rthree"}}, 2},
        // Lines of the other forms around the blocks are read as well; a bar is a line
        // break as in every other form; Windows-1250 text; a text-less block is no entry.
        TFileCase{"OtherFormsAroundBlocksBarsCodePage",
                  "0:00:09:clock line\r\n{100}{200}braces line\r\n"
                  "7\r\n00:01:00,000 --> 00:01:02,000\r\n\xA3\xF3\x64\x9F|bar\r\n\r\n"
                  "8\r\n00:01:03,000 --> 00:01:04,000\r\n\r\nnot its text\r\n",
                  25, TSubtitleFormat::SubRip, {{9, "clock line"}, {4, "braces line"}, {60, "Łódź\rbar"}}, 2,
                  {None, 8, 62}},
        // Times as other programs write them: 0 to 3 digits after "," or ".", or none;
        // blanks inside a time; a negative time is 0.
        TFileCase{"TimeVariants",
                  "1\n00:00:02,5 --> 00:00:03,  5\nA\n\n2\n00:01:39 --> 00:01:41,04\nB\n\n"
                  "3\n 0: 0:26, 26 --> 0:0:27.1\nC\n\n4\n-00:00:01,000 --> 00:00:02,000\nD\n\n"
                  "5\n00:00:30,1234 --> 00:00:31, \nE\n",
                  25, TSubtitleFormat::SubRip, {{2.5, "A"}, {99, "B"}, {26.026, "C"}, {0, "D"}, {30.123, "E"}}, 1,
                  {3.005, 101.04, 27.1, 2, 31}},
        // A SubRip block pasted among braces lines hides none of them.
        TFileCase{"BlockAmongBracesLines",
                  "{0}{50}Jeden\r\n{60}{100}Dwa\r\n{110}{150}Trzy\r\n1\r\n00:00:07,000 --> 00:00:08,000\r\n"
                  "Wklejony\r\n{250}{300}Cztery\r\n{310}{350}Pięć\r\n{360}{400}Sześć\r\n{410}{450}Koniec\r\n",
                  25, TSubtitleFormat::MicroDvd,
                  {{0, "Jeden"}, {2.4, "Dwa"}, {4.4, "Trzy"}, {7, "Wklejony"}, {10, "Cztery"}, {12.4, "Pięć"},
                   {14.4, "Sześć"}, {16.4, "Koniec"}},
                  1, {2, 4, 6, 8, 12, 14, 16, 18}},
        TFileCase{"OnlyTimingLinesGiveNothing", "1\n00:00:01,000 --> 00:00:02,000\n\n", 25,
                  TSubtitleFormat::SubRip, {}, 0}));

// Numbers are tenths of a second: [15][40] runs from 1.5 to 4 s, and an empty second group means
// no stop time. Each text line is trimmed and empty outer lines go, so "||x||" becomes a one-line
// "x". A line whose first group is not a plain number, that lacks the second group or that has
// only blanks for text gives no entry.
INSTANTIATE_TEST_SUITE_P(
    Mpl2, SubtitleFileFormTest,
    testing::Values(
        // The "/" of italics stays in the text; the styles draw it.
        TFileCase{"TenthsBarsItalics",
                  "[15][40]/Kursywa|zwykły\r\n[123][456] / a | /b \r\n[0][]zero\r\n[600][610]||x||\r\n",
                  25, TSubtitleFormat::Mpl2,
                  {{1.5, "/Kursywa\rzwykły"}, {12.3, "/ a\r/b"}, {0, "zero"}, {60, "x"}}, 2,
                  {4, 45.6, None, 61}},
        TFileCase{"BadLinesAreSkippedOtherFormsStillRead",
                  "[10][20]\n[10][20]  | \n[a][20]xyz\n[10]xyz\n[-5][20]xyz\n0:00:07:clock\n[70][80]mpl\n", 25,
                  TSubtitleFormat::Mpl2, {{7, "clock"}, {7, "mpl"}}, 1}));

// The digit after the comma is the number of the text line, not a fraction: 00:00:10,1 and
// 00:00:10,2 both start at 10 s and become one entry of two lines. The empty line at 13 s gives
// that entry its stop time without becoming an entry. A clock file with such end lines but no
// numbered ones keeps the plain Lines format.
INSTANTIATE_TEST_SUITE_P(
    TmPlayer, SubtitleFileFormTest,
    testing::Values(
        // Numbered lines of one time join; a numbered or clock line without text ends the
        // subtitle before it.
        TFileCase{"NumberedLinesAndEndMarkers",
                  "00:00:10,1=This is the Earth\r\n00:00:10,2=when the dinosaurs\r\n00:00:13,1=\r\n"
                  "00:00:20,1=Alone\r\n00:00:25,2=second without first\r\n0:00:30:clock|line\r\n0:00:32:\r\n"
                  "0:00:40:no end\r\n",
                  25, TSubtitleFormat::TmPlayer,
                  {{10, "This is the Earth\rwhen the dinosaurs"}, {20, "Alone"}, {25, "second without first"},
                   {30, "clock\rline"}, {40, "no end"}},
                  2, {13, None, None, 32, None}},
        TFileCase{"ClockFileWithEndLines", "0:00:05:a\n0:00:07:\n0:00:09=b\n", 25, TSubtitleFormat::Lines,
                  {{5, "a"}, {9, "b"}}, 1, {7, None}}));

// The rate line is consumed, not shown, and it overrides the caller's: frame 2997 at 29,97 is 100
// s, though the caller said 23.976. In NotARateLine, 1984 is no rate, so it stays a subtitle at 1
// / 25 = 0.04 s, and the 25 on the next line comes too late to be one. A clock line does not use
// up the first place: {1}{1}30 after it still counts, which puts frame 60 at 2 s.
INSTANTIATE_TEST_SUITE_P(
    FrameRateLine, SubtitleFileFormTest,
    testing::Values(
        TFileCase{"RateWinsOverTheCallers", "{1}{1}23.976\r\n{24}{48}abc\r\n{2400}{2500}def\r\n", 25,
                  TSubtitleFormat::MicroDvd, {{24 / 23.976, "abc"}, {2400 / 23.976, "def"}}, 1,
                  {48 / 23.976, 2500 / 23.976}},
        TFileCase{"SubEditMovieInfo",
                  "{1}{1}25.000 movie info: XVID 608x256 25.0fps 699.0 MB|/SubEdit b.4060(http://subedit.com.pl)/\r\n"
                  "{100}{150}/Kursywa\r\n",
                  23.976, TSubtitleFormat::MicroDvd, {{4, "/Kursywa"}}, 1, {6}},
        TFileCase{"FrameZeroCommaAndJunkBefore", "# header\r\n{0}{0} 29,97 \r\n{2997}{3000}x\r\n", 23.976,
                  TSubtitleFormat::MicroDvd, {{100, "x"}}, 1},
        TFileCase{"IntegerRateCallersRateUnknown", "{0}{0}50\n{100}{}x\n", -1.0, TSubtitleFormat::MicroDvd,
                  {{2, "x"}}, 1, {None}},
        // Only a first braces line at frame 0 or 1 (both groups alike) holding a plausible
        // rate first: "30 lat później" at frame 1 is a subtitle.
        TFileCase{"NotARateLine", "{1}{1}1984\n{1}{1}25\n", 25, TSubtitleFormat::MicroDvd,
                  {{0.04, "1984"}, {0.04, "25"}}, 1},
        TFileCase{"LaterFrameOrOtherStop", "{5}{5}25\n{1}{1}25 fps\n", 25, TSubtitleFormat::MicroDvd,
                  {{0.2, "25"}, {0.04, "25 fps"}}, 1},
        TFileCase{"SubtitleAtFrameOne", "{1}{100}30 lat później\n", 25, TSubtitleFormat::MicroDvd,
                  {{0.04, "30 lat później"}}, 1, {4}},
        TFileCase{"ClockLinesDoNotCount", "0:00:01:23.976\n{1}{1}30\n{60}{70}y\n", 25,
                  TSubtitleFormat::MicroDvd, {{1, "23.976"}, {2, "y"}}, 1}));

TEST(TextCaptionListLoad, EncodingIsDetectedAndKeptOnSave) {
    // Rows three and four differ in the byte for ź alone, 9F against BC, and that decides the code
    // page. The UTF-16 row has 19 code units, hence 38 bytes; it is taken from a char16_t literal
    // in the machine's own byte order, so the FF FE mark fits a little-endian machine.
    struct TCase {
        QByteArray Bytes;
        TSubtitleEncoding Encoding;
    } Cases[] = {
        {Utf8("0:00:01:Łódź żółw\r\n"), TSubtitleEncoding::Utf8},
        {Utf8("\xEF\xBB\xBF" "0:00:01:Łódź żółw\r\n"), TSubtitleEncoding::Utf8Bom},
        {Utf8("0:00:01:\xA3\xF3\x64\x9F \xBF\xF3\xB3w\r\n"), TSubtitleEncoding::Windows1250},
        {Utf8("0:00:01:\xA3\xF3\x64\xBC \xBF\xF3\xB3w\r\n"), TSubtitleEncoding::Iso8859_2},
        {QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(u"0:00:01:Łódź żółw\r\n"), 38),
         TSubtitleEncoding::Utf16LeBom},
    };
    for (const TCase& C : Cases) {
        TFilmCaptionList List;
        ASSERT_TRUE(List.LoadFromBytes(C.Bytes, true, 25));
        EXPECT_EQ(List.FEncoding, C.Encoding);
        EXPECT_EQ(List.Items(0)->FText, QStringLiteral("Łódź żółw"));
        // The whole file has to come back, so this covers the BOM and the CR LF ending along with
        // the letters.
        EXPECT_EQ(List.SaveToBytes(), C.Bytes);
    }
}

// Windows-1250 and ISO-8859-2 differ in ą ś ź Ą Ś Ź: the letters a Polish text holds
// tell them apart, and the user's choice wins over the detection (a BOM over both).
TEST(TextCaptionListLoad, CodePageIsToldByThePolishLettersOrChosen) {
    // The literals are broken up after some escapes because a hex escape takes in as many hex
    // digits as follow: in \xB1 followed by "dro" the d would become part of the number. The same
    // words are given in both code pages, where ą ś ź are B1 B6 BC in one and B9 9C 9F in the
    // other.
    const QByteArray Iso = "0:00:01:J\xB1" "dro wysoko\xB6" "ci D\xBCwi\xEAk\r\n";
    const QByteArray Win = "0:00:01:J\xB9" "dro wysoko\x9C" "ci D\x9Fwi\xEAk\r\n";
    // The rows with the wrong code page chosen expect garbled text on purpose: the choice is
    // obeyed even where detection would do better. Read as ISO-8859-2, the bytes 9C and 9F become
    // control characters U+009C and U+009F, which still save back as the same bytes. Under the
    // UTF-8 choice each bad byte turns into U+FFFD and its value is lost, so that row is left out
    // of the comparison of saved bytes.
    const struct {
        QByteArray Bytes;
        TSubtitleEncodingChoice Choice;
        TSubtitleEncoding Encoding;
        const char* Text;
    } Cases[] = {
        {Iso, TSubtitleEncodingChoice::Automatic, TSubtitleEncoding::Iso8859_2, "Jądro wysokości Dźwięk"},
        {Win, TSubtitleEncodingChoice::Automatic, TSubtitleEncoding::Windows1250, "Jądro wysokości Dźwięk"},
        {"0:00:01:\xA6wi\xEAty \xAFuk\r\n", TSubtitleEncodingChoice::Automatic, TSubtitleEncoding::Iso8859_2,
         "Święty Żuk"},
        // Letters both code pages share: Windows-1250, as before.
        {"0:00:01:\xBF\xF3\xB3w\r\n", TSubtitleEncodingChoice::Automatic, TSubtitleEncoding::Windows1250, "żółw"},
        {Iso, TSubtitleEncodingChoice::Windows1250, TSubtitleEncoding::Windows1250, "J±dro wysoko¶ci DĽwięk"},
        {Win, TSubtitleEncodingChoice::Iso8859_2, TSubtitleEncoding::Iso8859_2, "Jšdro wysoko\xC2\x9C" "ci D\xC2\x9Fwięk"},
        {Win, TSubtitleEncodingChoice::Utf8, TSubtitleEncoding::Utf8, "J\xEF\xBF\xBD" "dro wysoko\xEF\xBF\xBD" "ci D\xEF\xBF\xBDwi\xEF\xBF\xBDk"},
        {"\xEF\xBB\xBF" "0:00:01:Jądro\r\n", TSubtitleEncodingChoice::Iso8859_2, TSubtitleEncoding::Utf8Bom, "Jądro"},
    };
    for (const auto& C : Cases) {
        TFilmCaptionList List;
        ASSERT_TRUE(List.LoadFromBytes(C.Bytes, true, 25, C.Choice));
        EXPECT_EQ(List.FEncoding, C.Encoding) << C.Text;
        EXPECT_EQ(List.Items(0)->FText, QString::fromUtf8(C.Text));
        // Saved in the encoding read in, the file's bytes come back.
        if (C.Choice != TSubtitleEncodingChoice::Utf8)
            EXPECT_EQ(List.SaveToBytes(), C.Bytes) << C.Text;
    }
}

// The reader's tables are held against the system's iconv, one byte at a time. Bytes below 80 are
// plain ASCII in both code pages and are not tried.
TEST(TextCaptionListLoad, CodePageTablesMatchIconv) {
  for (const auto& [Name, Choice] : {std::pair{"CP1250", TSubtitleEncodingChoice::Windows1250},
                                     std::pair{"ISO-8859-2", TSubtitleEncodingChoice::Iso8859_2}}) {
    iconv_t Cd = iconv_open("UTF-8", Name);
    ASSERT_NE(Cd, iconv_t(-1));
    for (int B = 0x80; B <= 0xFF; ++B) {
        char In[1] = {char(B)};
        char Out[8] = {};
        char* InP = In;
        char* OutP = Out;
        size_t InLeft = 1, OutLeft = sizeof(Out);
        // The call moves InP and OutP along as it converts, so on success OutP - Out is the length
        // of the UTF-8 sequence, which the comparison below relies on.
        if (iconv(Cd, &InP, &InLeft, &OutP, &OutLeft) == size_t(-1)) {
            // A call with null buffers puts the descriptor back into its initial state, so that a
            // refused byte cannot affect the conversion of the next one.
            iconv(Cd, nullptr, nullptr, nullptr, nullptr);
            continue; // a byte the code page leaves undefined
        }
        TFilmCaptionList List;
        // The byte under test stands at position 1, between "x" and FF, which is why mid(1, 1)
        // picks it out. Neither edge of the text is the tested byte, so trimming cannot touch it,
        // and FF occurs in no valid UTF-8, so the line cannot pass for UTF-8 by chance.
        ASSERT_TRUE(List.LoadFromBytes(QByteArray("0:00:01:x") + char(B) + "\xFF", false, 25, Choice));
        EXPECT_EQ(List.Items(0)->FText.mid(1, 1), QString::fromUtf8(Out, int(OutP - Out))) << Name << std::hex << B;
    }
    iconv_close(Cd);
  }
}

TEST(TextCaptionListLoad, CodePageTextThatWouldNotReadBackIsSavedAsUtf8) {
    // A character the code page lacks; and code-page bytes that form valid UTF-8 once
    // the line that made the file invalid UTF-8 is gone ("ÓŁ" is D3 A3).
    const struct {
        // In the first row € exists in Windows-1250 but 漢 does not, and one such character moves
        // the whole file to UTF-8. In the second row the B9 of the junk line is what made the file
        // invalid UTF-8. That line gives no entry and is not saved; the remaining D3 A3 would then
        // be read as the single character U+04E3 in place of two Polish letters.
        QByteArray File;
        QString NewText; // empty: unchanged
    } Cases[] = {{"0:00:01:\xB3\xF3\x64\xBF\r\n", QStringLiteral("łódź €漢")},
                 {"0:00:01:W\xD3\xA3\r\njunk \xB9\r\n", QString()}};
    for (const auto& C : Cases) {
        TFilmCaptionList List;
        ASSERT_TRUE(List.LoadFromBytes(C.File, false, 25));
        ASSERT_EQ(List.FEncoding, TSubtitleEncoding::Windows1250);
        if (!C.NewText.isEmpty())
            List.SetText(0, C.NewText);
        const QString Text = List.Items(0)->FText;
        TFilmCaptionList Back;
        ASSERT_TRUE(Back.LoadFromBytes(List.SaveToBytes(), false, 25));
        EXPECT_EQ(Back.Items(0)->FText, Text);
        // The BOM is what makes the second reading certain: it settles the encoding before any
        // guess from the letters.
        EXPECT_EQ(Back.FEncoding, TSubtitleEncoding::Utf8Bom);
    }
}

// Random lines built from the characters the two forms care about: nothing may crash,
// and what is saved reads back as the same entries (whole seconds within a day, texts
// without outer blanks; entries whose text is only blanks do not come back).
TEST(TextCaptionListLoad, RandomLinesSurviveASaveAndReload) {
    // The seed is fixed, so the generator delivers the same numbers on each run and a failure can
    // be repeated.
    std::mt19937 Random(1234);
    auto Pick = [&](const QByteArray& From) { return From[int(Random() % From.size())]; };
    // Gives one to MaxDigits digits, and about one time in eight puts a blank, sign, $ or x in
    // front. Those are the marks the reader's number parsing treats specially, so both accepted
    // and refused fields turn up.
    auto Field = [&](int MaxDigits) {
        QByteArray F;
        if (Random() % 8 == 0)
            F += Pick(" +-$x");
        const int Digits = 1 + int(Random() % MaxDigits);
        for (int I = 0; I < Digits; ++I)
            F += Pick("0123456789");
        return F;
    };
    // The letters ł and ó are in here as their separate UTF-8 bytes, and Pick takes one byte at a
    // time. The data therefore holds broken sequences as well, and the reader has to settle on a
    // code page for it.
    const QByteArray TextChars = "ab |\t\xC5\x82\xC3\xB3:{}=";
    QByteArray Data;
    for (int I = 0; I < 5000; ++I) {
        QByteArray Line;
        // A third of the lines begin with one or two brace groups, a third with a clock whose
        // separators vary, and the rest are loose text that seldom makes an entry.
        switch (Random() % 3) {
        case 0:
            Line = '{' + Field(6) + '}';
            if (Random() % 2)
                Line += '{' + Field(6) + '}';
            break;
        case 1:
            Line = Field(2) + Pick("::=") + Field(2) + Pick(":: ") + Field(2) + Pick(":= ");
            break;
        default:
            break;
        }
        const int Length = int(Random() % 16);
        for (int J = 0; J < Length; ++J)
            Line += Pick(TextChars);
        Data += Line + ((Random() % 3 == 0) ? "\r" : "\r\n");
    }
    TFilmCaptionList List;
    List.LoadFromBytes(Data, false, 23.976);
    // Guards against an empty proof: if the reader refused nearly everything, the comparison below
    // would pass without having compared much.
    ASSERT_GT(List.Count(), 100);
    // This file has both line forms; the clock writer is the one under test here.
    List.FSourceFormat = TSubtitleFormat::Lines;
    TFilmCaptionList Back;
    Back.LoadFromBytes(List.SaveToBytes(), false, 25);
    // J counts the entries of the reloaded list apart from I, because entries whose text is blank
    // once trimmed are missing there. It moves on just when a match is expected, and the check
    // after the loop makes sure that nothing extra came back.
    int J = 0;
    for (int I = 0; I < List.Count(); ++I) {
        const TFilmCaptionData* E = List.Items(I);
        // The reader trims codes up to 32 from the line as written, bars still bars.
        QString Written = TFilmCaptionList::LineBreaksToBars(E->FText);
        while (!Written.isEmpty() && Written.front().unicode() <= 32)
            Written.remove(0, 1);
        while (!Written.isEmpty() && Written.back().unicode() <= 32)
            Written.chop(1);
        const QString Text = TFilmCaptionList::BarsToLineBreaks(Written);
        if (Text.isEmpty())
            continue;
        ASSERT_LT(J, Back.Count());
        const TFilmCaptionData* R = Back.Items(J++);
        EXPECT_EQ(R->FText, Text) << I;
        // The clock writer's rounding, repeated step by step: to the nearest second with halves to
        // the even one (0.5 gives 0, 1.5 gives 2), negative times to 0, a cap at the largest
        // 32-bit integer, then the remainder within a day. A start of 90000 s thus comes back as
        // 3600.
        const double Whole = std::max(0.0, std::nearbyint(E->FStartTime));
        EXPECT_EQ(R->FStartTime, std::fmod(std::min(Whole, 2147483647.0), 86400.0)) << I;
    }
    EXPECT_EQ(J, Back.Count());
}

// GoogleTest builds a new fixture for each test, so each one has an empty directory of its own,
// and QTemporaryDir deletes it with its contents at the end. Tests may reuse names such as
// film.txt without meeting each other's files.
class TextCaptionListFile : public testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const char* Name) const { return Dir.filePath(QString::fromLatin1(Name)); }
};

TEST_F(TextCaptionListFile, ASaveRemovesTemporariesLeftByAKilledSave) {
    ASSERT_TRUE(TestUtil::WriteFile(Path("film.txt"), "0:00:01:a\r\n"));
    // The pid of a program that has ended, and one that runs (init).
    QProcess Ended;
    Ended.start("true");
    ASSERT_TRUE(Ended.waitForStarted(10000));
    // The id has to be read while QProcess still holds the process, after waitForStarted and
    // before waitForFinished; afterwards processId() gives 0. Once the wait is over the child has
    // been reaped and its id belongs to no running program, unless the system hands it out again.
    const qint64 Dead = Ended.processId();
    ASSERT_TRUE(Ended.waitForFinished(10000));
    const QString Prefix = AtomicTemporaryPrefix(QStringLiteral("film.txt"));
    // A temporary's name is made of the prefix for its target file, the process id, a dash with
    // some letters, and the suffix. The three files vary one part at a time: a dead owner, a
    // living owner, and a dead owner whose target is another file. Just the first may be removed,
    // since the second could be a save in progress and the third is not this file's business.
    const QString Stale = Dir.filePath(QStringLiteral("%1%2-abc%3").arg(Prefix).arg(Dead).arg(AtomicTemporarySuffix));
    const QString Running = Dir.filePath(QStringLiteral("%1%2-def%3").arg(Prefix).arg(1).arg(AtomicTemporarySuffix));
    const QString Other = Dir.filePath(QStringLiteral("%1%2-abc%3")
                                           .arg(AtomicTemporaryPrefix(QStringLiteral("other.txt")))
                                           .arg(Dead)
                                           .arg(AtomicTemporarySuffix));
    for (const QString& F : {Stale, Running, Other})
        ASSERT_TRUE(TestUtil::WriteFile(F, "half"));
    TFilmCaptionList List;
    ASSERT_TRUE(List.LoadFromFile(Path("film.txt"), true, 25));
    ASSERT_TRUE(List.Save());
    EXPECT_FALSE(QFileInfo::exists(Stale));
    EXPECT_TRUE(QFileInfo::exists(Running));
    EXPECT_TRUE(QFileInfo::exists(Other));
}

TEST_F(TextCaptionListFile, MissingFileLeavesTheListUntouched) {
    TFilmCaptionList List;
    ASSERT_TRUE(TestUtil::WriteFile(Path("a.txt"), "0:00:01:a\r\n"));
    ASSERT_TRUE(List.LoadFromFile(Path("a.txt"), true, 25));
    // A missing file is reported by the return value and changes nothing. That differs from the
    // two tests below, where the file exists: one without subtitles empties the list and returns
    // false, one that cannot be read empties it and throws.
    EXPECT_FALSE(List.LoadFromFile(Path("missing.txt"), true, 25));
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(List.FFileName, Path("a.txt"));
}

TEST_F(TextCaptionListFile, FileWithoutValidLinesGivesAnEmptyListThatKeepsItsName) {
    TFilmCaptionList List;
    ASSERT_TRUE(TestUtil::WriteFile(Path("a.txt"), "0:00:01:a\r\n"));
    ASSERT_TRUE(TestUtil::WriteFile(Path("junk.txt"), "Hello world\r\nnothing here\r\n"));
    ASSERT_TRUE(List.LoadFromFile(Path("a.txt"), true, 25));
    EXPECT_FALSE(List.LoadFromFile(Path("junk.txt"), true, 25));
    EXPECT_EQ(List.Count(), 0);
    // The name is taken over even though no line was valid, so a later Save would go to junk.txt,
    // not to the file loaded before.
    EXPECT_EQ(List.FFileName, Path("junk.txt"));
    EXPECT_FALSE(List.IsBusy());
}

TEST_F(TextCaptionListFile, UnreadableFileThrowsAfterEmptyingTheList) {
    TFilmCaptionList List;
    ASSERT_TRUE(List.LoadFromBytes("0:00:01:a\r\n", false, 25));
    // A directory exists under its name but cannot be read as a file, which gives a read error
    // that does not depend on the permissions of the user running the test.
    QDir(Dir.path()).mkdir(QStringLiteral("folder.txt"));
    EXPECT_THROW(List.LoadFromFile(Path("folder.txt"), true, 25), ESubtitleFileError);
    EXPECT_EQ(List.Count(), 0);
    // The exception must not leave the lock held: a list that stays busy would answer searches
    // with nothing and refuse shifts from then on.
    EXPECT_FALSE(List.IsBusy());
}

TEST_F(TextCaptionListFile, SaveWritesOneClockLinePerEntryWithCrLf) {
    TFilmCaptionList List;
    // Halves go to the even second: 3661.5 and 3662.5 both become 3662, which is 1:01:02, and 59.5
    // carries over into 0:01:00. Hours wrap after a day, so 90000 s is written as 1:00:00, and
    // negative times are written as zero.
    const struct {
        double Start;
        const char* Line;
    } Cases[] = {{0, "0:00:00:a"},          {59.5, "0:01:00:a"},       {3661.5, "1:01:02:a"},
                 {3662.5, "1:01:02:a"},     {90000, "1:00:00:a"},      {36000, "10:00:00:a"},
                 {-5, "0:00:00:a"},         {-0.4, "0:00:00:a"},       {0.5, "0:00:00:a"}};
    QByteArray Expected;
    for (const auto& C : Cases) {
        TFilmCaptionData E(QStringLiteral("a"), C.Start);
        // The entry is a local of the loop body, so the list has to hold its own copy. Passing
        // Count() as the index appends.
        List.InsertCopy(List.Count(), &E);
        Expected += QByteArray(C.Line) + "\r\n";
    }
    TFilmCaptionData Two(QStringLiteral("two\rlines"), 1);
    List.InsertCopy(List.Count(), &Two);
    Expected += "0:00:01:two|lines\r\n";
    ASSERT_TRUE(List.SaveToFile(Path("out.txt")));
    EXPECT_EQ(TestUtil::ReadFile(Path("out.txt")), Expected);
    // A successful save makes the target the list's own file, the one Save() writes to next. An
    // empty name is refused with false, not with an exception.
    EXPECT_EQ(List.FFileName, Path("out.txt"));
    EXPECT_FALSE(List.SaveToFile(QString()));
}

// Shifting by 1.5 s and saving keeps each file's form and precision: frames (with the
// stop frames, at the file's own rate), milliseconds and end times, tenths, the clock
// forms; the shift is rounded to the form's step, so every time moves alike.
TEST_F(TextCaptionListFile, ShiftAndSaveKeepEachFilesFormAndPrecision) {
    // The steps by form: at 23.976 frames per second 1.5 s is 35.964, so 36 frames and {10}
    // becomes {46}; at the 25 of the subedit file's first line it is 37.5, so 38 and {100} becomes
    // {138}, though the caller passed 23.976. SubRip moves by 1500 ms, MPL2 by 15 tenths, and the
    // clock forms by 2 s. Besides the times, two things change: a braces line without a second
    // group is written with an empty one, and a bar in SubRip text becomes a real line break.
    const struct {
        const char* Name;
        QByteArray Bytes;
        double Rate;
        QByteArray Shifted;
    } Cases[] = {
        {"microdvd", "{10}{20}  lead\r\n{250}{300}/Dwa|{y:i}wiersze\r\n{1500}Łódź\r\n", 23.976,
         "{46}{56}  lead\r\n{286}{336}/Dwa|{y:i}wiersze\r\n{1536}{}Łódź\r\n"},
        {"subedit",
         "{1}{1}25.000 movie info: XVID 608x256 25.0fps|/SubEdit b.4060/\r\n{100}{150}Raz\r\n{125}{175}Dwa\r\n",
         23.976, "{1}{1}25.000 movie info: XVID 608x256 25.0fps|/SubEdit b.4060/\r\n{138}{188}Raz\r\n{163}{213}Dwa\r\n"},
        {"subrip",
         "1\r\n00:00:01,600 --> 00:00:04,200\r\n<i>Raz</i>\r\n\r\n2\r\n00:00:02,601 --> 00:00:03,000 X1:1\r\n"
         "- Dwa|- Trzy\r\n\r\n",
         25, "1\r\n00:00:03,100 --> 00:00:05,700\r\n<i>Raz</i>\r\n\r\n2\r\n00:00:04,101 --> 00:00:04,500 X1:1\r\n"
             "- Dwa\r\n- Trzy\r\n\r\n"},
        {"mpl2", "[15][40]/Raz\r\n[16][]Dwa|trzy\r\n", 25, "[30][55]/Raz\r\n[31][]Dwa|trzy\r\n"},
        // Whole seconds: 1.5 s is 2 s for every subtitle, so neighbours one second apart
        // stay one second apart.
        {"clock", "0:00:10:Raz\r\n0:00:11:Dwa\r\n0:00:13:\r\n", 25, "0:00:12:Raz\r\n0:00:13:Dwa\r\n0:00:15:\r\n"},
        {"tmplayer", "00:00:10,1=This is the Earth\r\n00:00:10,2=when the dinosaurs\r\n00:00:13,1=\r\n"
                     "00:00:14,1=roamed\r\n",
         25, "00:00:12,1=This is the Earth\r\n00:00:12,2=when the dinosaurs\r\n00:00:15,1=\r\n"
             "00:00:16,1=roamed\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The case's name serves as the file name, without an extension, so the form can be told
        // from the content alone.
        ASSERT_TRUE(TestUtil::WriteFile(Path(C.Name), C.Bytes));
        TFilmCaptionList List;
        ASSERT_TRUE(List.LoadFromFile(Path(C.Name), false, C.Rate));
        // ShiftInUnits rounds the seconds to the form's step before Shift adds them. With
        // unrounded seconds each time would be rounded separately on saving, and neighbours could
        // drift one step apart.
        ASSERT_TRUE(List.Shift(List.ShiftInUnits(1.5)));
        ASSERT_TRUE(List.Save());
        EXPECT_EQ(TestUtil::ReadFile(Path(C.Name)), C.Shifted);
        // And reads back as the same entries, to the form's precision.
        TFilmCaptionList Back;
        ASSERT_TRUE(Back.LoadFromFile(Path(C.Name), false, C.Rate));
        EXPECT_EQ(Back.FSourceFormat, List.FSourceFormat);
        ASSERT_EQ(Back.Count(), List.Count());
        const double Step = List.TimeUnit();
        for (int I = 0; I < Back.Count(); ++I) {
            const TFilmCaptionData *A = List.Items(I), *B = Back.Items(I);
            EXPECT_EQ(B->FText, A->FText) << I;
            // Writing rounds to the nearest step, so a time may come back up to half a step off;
            // the extra 1e-9 covers floating-point error.
            EXPECT_NEAR(B->FStartTime, A->FStartTime, Step / 2 + 1e-9) << I;
            EXPECT_EQ(B->HasStopTime(), A->HasStopTime()) << I;
            if (A->HasStopTime())
                EXPECT_NEAR(B->FStopTime, A->FStopTime, Step / 2 + 1e-9) << I;
        }
        // Saving what was just read back must change nothing more; otherwise times would creep a
        // little with each load and save.
        EXPECT_EQ(Back.SaveToBytes(), C.Shifted);
    }
}

TEST_F(TextCaptionListFile, SavedFileReadsBackAsTheSameEntries) {
    TFilmCaptionList List;
    ASSERT_TRUE(List.LoadFromBytes("0:00:10:  lead\r\n0:00:20:Two|lines\r\n{1500}{1600}Łódź\r\n", true, 25));
    // The braces line is rewritten in the clock form along with the rest: frames 1500 and 1600 at
    // 25 are 60 and 64 s, and as a clock line has no room for a stop, it goes into an empty line
    // at 64 s. Reading that line back gives a stop time and no fourth entry. The blanks before
    // "lead" are already trimmed by the first load.
    EXPECT_EQ(List.FSourceFormat, TSubtitleFormat::Lines); // most lines are clock lines
    ASSERT_TRUE(List.SaveToFile(Path("round.txt")));
    TFilmCaptionList Back;
    ASSERT_TRUE(Back.LoadFromFile(Path("round.txt"), true, 25));
    ASSERT_EQ(Back.Count(), 3);
    EXPECT_EQ(Back.Items(0)->FText, QStringLiteral("lead"));
    EXPECT_EQ(Back.Items(1)->FText, QStringLiteral("Two\rlines"));
    EXPECT_EQ(Back.Items(2)->FText, QStringLiteral("Łódź"));
    EXPECT_EQ(Back.Items(2)->FStartTime, 60.0);
    EXPECT_EQ(Back.Items(2)->FStopTime, 64.0); // the braces line's stop, as an end line
    // Save goes to the file last loaded or saved, also after Clear.
    Back.Clear();
    EXPECT_TRUE(Back.Save());
    EXPECT_TRUE(TestUtil::ReadFile(Path("round.txt")).isEmpty());
}

TEST_F(TextCaptionListFile, FailedSaveLeavesTheOldFileAndReportsTheError) {
    const QByteArray Old = "0:00:01:old\r\n";
    TFilmCaptionList List;
    // The entries add up to more than 9000 bytes, far beyond the limit of 1000 set further down,
    // so the write is sure to be cut off in the middle.
    for (int I = 0; I < 200; ++I) {
        TFilmCaptionData E(QStringLiteral("a rather long subtitle line number %1").arg(I), I);
        List.InsertCopy(I, &E);
    }
    // Read-only file.
    ASSERT_TRUE(TestUtil::WriteFile(Path("ro.txt"), Old));
    QFile::setPermissions(Path("ro.txt"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    // Renaming a new file over this one would need write access to the directory alone, so the
    // refusal has to come from the file's own permissions. A failed save must not take over the
    // name either.
    EXPECT_THROW(List.SaveToFile(Path("ro.txt")), ESubtitleFileError);
    EXPECT_EQ(TestUtil::ReadFile(Path("ro.txt")), Old);
    EXPECT_TRUE(List.FFileName.isEmpty());

    // Disk full: the file size limit makes the write fail part-way.
    ASSERT_TRUE(TestUtil::WriteFile(Path("full.txt"), Old));
    rlimit Saved;
    getrlimit(RLIMIT_FSIZE, &Saved);
    // Going over the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write fail with an error code, as a full disk would.
    auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Small = Saved;
    // Lowering the soft limit alone lets the test raise it again afterwards; an unprivileged
    // process cannot undo a lowered hard limit.
    Small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &Small);
    // The outcome is kept in a flag so that the limit and the signal handler are restored before
    // the checks run. The limit holds for the whole process, including any report GoogleTest
    // writes to a file.
    bool Threw = false;
    try {
        List.SaveToFile(Path("full.txt"));
    } catch (const ESubtitleFileError&) {
        Threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, OldHandler);
    EXPECT_TRUE(Threw);
    EXPECT_EQ(TestUtil::ReadFile(Path("full.txt")), Old);
    EXPECT_TRUE(List.FFileName.isEmpty());
    // No temporary file is left behind.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(TextCaptionListFile, SaveKeepsPermissionsAndWritesThroughSymbolicLinks) {
    ASSERT_TRUE(TestUtil::WriteFile(Path("real.txt"), "0:00:01:old\r\n"));
    const auto Mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QFile::setPermissions(Path("real.txt"), Mode);
    ASSERT_TRUE(QFile::link(Path("real.txt"), Path("link.txt")));
    TFilmCaptionList List;
    ASSERT_TRUE(List.LoadFromFile(Path("link.txt"), true, 25));
    ASSERT_TRUE(List.Shift(1));
    ASSERT_TRUE(List.Save());
    EXPECT_TRUE(QFileInfo(Path("link.txt")).isSymLink());
    EXPECT_EQ(TestUtil::ReadFile(Path("real.txt")), QByteArray("0:00:02:old\r\n"));
    // The mask leaves out Qt's "user" bits (0x0700), which describe the access of whoever runs the
    // test and are not part of the mode that was set.
    EXPECT_EQ(QFile::permissions(Path("real.txt")) & 0x7077, Mode & 0x7077); // owner, group, others
}

// A SubRip file as players and editors write them: BOM, CR LF, tags, positions, Polish
// letters, several lines, no final blank line.
const QByteArray RealSubRip =
    "\xEF\xBB\xBF" "1\r\n00:00:20,000 --> 00:00:24,400\r\n<i>Dawno, dawno temu...</i>\r\n\r\n"
    "2\r\n00:00:24,600 --> 00:00:27,800 X1:63 X2:223 Y1:43 Y2:58\r\n{\\an8}Gdzieś w odległej\r\n"
    "<font color=\"#ffff00\">galaktyce.</font>\r\n\r\n"
    "3\r\n00:01:02,499 --> 00:01:05,000\r\n- Żółć?\r\n- <b>Tak</b>, źdźbło.\r\n\r\n"
    "4\r\n01:00:00,500 --> 01:00:03,000\r\nKoniec.";

TEST_F(TextCaptionListFile, SubRipFileIsSavedInPlaceAsSubRip) {
    ASSERT_TRUE(TestUtil::WriteFile(Path("film.srt"), RealSubRip));
    TFilmCaptionList List;
    ASSERT_TRUE(List.LoadFromFile(Path("film.srt"), true, 25));
    EXPECT_EQ(List.FSourceFormat, TSubtitleFormat::SubRip);
    EXPECT_TRUE(List.CanSaveInPlace());
    // Nothing was edited, so the sole difference from the input is at the end: "Koniec." gains its
    // line end and the blank line that closes a block.
    ASSERT_TRUE(List.Save());
    // The box coordinates after the end times are kept.
    EXPECT_EQ(TestUtil::ReadFile(Path("film.srt")),
              QByteArray("\xEF\xBB\xBF" "1\r\n00:00:20,000 --> 00:00:24,400\r\n<i>Dawno, dawno temu...</i>\r\n\r\n"
                         "2\r\n00:00:24,600 --> 00:00:27,800 X1:63 X2:223 Y1:43 Y2:58\r\n{\\an8}Gdzieś w odległej\r\n"
                         "<font color=\"#ffff00\">galaktyce.</font>\r\n\r\n"
                         "3\r\n00:01:02,499 --> 00:01:05,000\r\n- Żółć?\r\n- <b>Tak</b>, źdźbło.\r\n\r\n"
                         "4\r\n01:00:00,500 --> 01:00:03,000\r\nKoniec.\r\n\r\n"));
    // A name of the user's choice gets the same form.
    ASSERT_TRUE(List.SaveToFile(Path("copy.txt")));
    // The form follows the format the list was read in, not the extension: a .txt name gets SubRip
    // too.
    EXPECT_EQ(TestUtil::ReadFile(Path("copy.txt")), TestUtil::ReadFile(Path("film.srt")));
}

// The caller owns the returned list; the tests put it straight into a unique_ptr. The entries get
// no stop time, so searches on them depend on the four-second rule.
TFilmCaptionList* MakeList(std::initializer_list<std::pair<double, const char*>> Entries) {
    auto* List = new TFilmCaptionList;
    for (const auto& [Start, Text] : Entries) {
        TFilmCaptionData E(QString::fromUtf8(Text), Start);
        List->InsertCopy(List->Count(), &E);
    }
    return List;
}

TEST(TextCaptionListSearch, ShowsAnEntryFourSecondsAndNotAfterTheNextStarted) {
    std::unique_ptr<TFilmCaptionList> List(MakeList({{10, "A"}, {20, "B"}, {22, "C"}}));
    // The steps run in order on one list, and the search remembers where it was, so reordering
    // them changes what is tested. The end of an entry is exclusive: A, from 10, is gone at
    // exactly 14.0. B could last until 24 but gives way to C at 22.0.
    const struct {
        double Time;
        const char* Text;
    } Steps[] = {{0, ""},    {9.99, ""},  {10, "A"},   {13.9, "A"}, {14.0, ""},  {19.99, ""},
                 {20, "B"},  {21.9, "B"}, {22.0, "C"}, {25.99, "C"}, {26, ""},   {100, ""},
                 // Going back starts the scan again from the first entry.
                 {5, ""},    {10.5, "A"}, {20.5, "B"}};
    for (const auto& S : Steps)
        EXPECT_EQ(List->GetTextAt(S.Time), QString::fromUtf8(S.Text)) << S.Time;
    // The remembered position belongs to the last query, 20.5, which found B: index 1, start 20.
    EXPECT_EQ(List->FLastIndex, 1);
    EXPECT_EQ(List->FLastStart, 20.0);
}

TEST(TextCaptionListSearch, EqualStartsShowTheLaterEntry) {
    std::unique_ptr<TFilmCaptionList> List(MakeList({{1, "first"}, {5, "A"}, {5, "B"}}));
    // Both entries at 5 s are due at 5.5. The later one wins by the same rule that lets a started
    // entry replace the one before it.
    EXPECT_EQ(List->FindCaption(5.5), List->Items(2));
}

TEST(TextCaptionListSearch, BusyListGivesNothing) {
    std::unique_ptr<TFilmCaptionList> List(MakeList({{1, "A"}}));
    List->Lock();
    // A locked list answers at once with null instead of waiting for the lock, so a caller sees
    // the same as when no subtitle is due.
    EXPECT_EQ(List->FindCaption(1.5), nullptr);
    List->Unlock();
    List->Unlock(); // never below zero
    EXPECT_FALSE(List->IsBusy());
    EXPECT_EQ(List->FindCaption(1.5), List->Items(0));
}

TEST(TextCaptionListSearch, ChangesInPlaceDoNotHideEntries) {
    std::unique_ptr<TFilmCaptionList> List(MakeList({{1, "A"}, {10, "B"}, {20, "C"}}));
    // This query makes C, at index 2, the remembered entry. The two deletions then leave that
    // index beyond the end of the list, and the next search has to cope with it.
    EXPECT_EQ(List->GetTextAt(20.5), QStringLiteral("C"));
    List->Delete(2);
    List->Delete(1);
    EXPECT_EQ(List->GetTextAt(21), QString()); // A's four seconds are long over
    EXPECT_EQ(List->GetTextAt(2), QStringLiteral("A"));
    // After a shift the entry found last may start after the position: the one
    // before it is due now.
    std::unique_ptr<TFilmCaptionList> Shifted(MakeList({{9, "A"}, {10, "B"}}));
    // After this, B at index 1 is the remembered entry. The shift moves A to 10 and B to 11, and
    // the next query is at 10.6: the time asked for has gone forward, not back, yet the search
    // must return to an earlier entry.
    EXPECT_EQ(Shifted->GetTextAt(10.5), QStringLiteral("B"));
    ASSERT_TRUE(Shifted->Shift(1.0));
    EXPECT_EQ(Shifted->GetTextAt(10.6), QStringLiteral("A"));
    EXPECT_EQ(Shifted->GetTextAt(11.0), QStringLiteral("B"));
}

TEST(TextCaptionListOrder, SortIsStableAndKeepsEntryObjectsInTheirSlots) {
    std::unique_ptr<TFilmCaptionList> List(MakeList({{5, "a"}, {3, "b"}, {5, "c"}, {1, "d"}}));
    // The addresses are noted before sorting because Sort moves the contents between entry objects
    // and leaves the objects where they are. A pointer to an entry therefore stays valid, but
    // stands for another subtitle afterwards.
    std::vector<TFilmCaptionData*> Slots;
    for (int I = 0; I < List->Count(); ++I)
        Slots.push_back(List->Items(I));
    // Region data follows its text.
    List->Items(2)->FRgnData.reset(new uint8_t[32]{});
    List->Items(2)->FRgnSize = 32;
    List->Sort();
    QStringList Texts;
    for (int I = 0; I < List->Count(); ++I) {
        Texts << List->Items(I)->FText;
        EXPECT_EQ(List->Items(I), Slots[size_t(I)]);
    }
    EXPECT_EQ(Texts, (QStringList{"d", "b", "a", "c"}));
    // The region was given to "c", in slot 2. After sorting, "c" is in slot 3 and "a", which has
    // none, is in slot 2. The two share the start 5 and keep their order, which is the stable
    // part.
    EXPECT_EQ(List->Items(3)->FRgnSize, 32u);
    EXPECT_EQ(List->Items(2)->FRgnSize, 0u);
    EXPECT_FALSE(List->IsBusy());
}

TEST(TextCaptionListOrder, SwapItemsExchangesContentsAndRejectsNone) {
    std::unique_ptr<TFilmCaptionList> List(MakeList({{1, "a"}, {2, "b"}}));
    // The flag is part of what is exchanged: set on "a" in slot 0, it has to be found in slot 1
    // after the swap.
    List->Items(0)->FDirty = true;
    List->SwapItems(List->Items(0), List->Items(1));
    EXPECT_EQ(List->Items(0)->FText, QStringLiteral("b"));
    EXPECT_EQ(List->Items(0)->FStartTime, 2.0);
    EXPECT_FALSE(List->Items(0)->FDirty);
    EXPECT_TRUE(List->Items(1)->FDirty);
    try {
        // Items(5) is out of range and gives null, so this is a swap with a missing entry. It
        // throws and does not return quietly, and the wording of the message is pinned down as
        // well.
        List->SwapItems(List->Items(0), List->Items(5));
        FAIL() << "no exception";
    } catch (const std::logic_error& Error) {
        EXPECT_STREQ(Error.what(), "Invalid operation on TFilmCaptionList.SwapItems");
    }
}

TEST(TextCaptionListOrder, ShiftMovesEveryStartAndIsDroppedWhileBusy) {
    std::unique_ptr<TFilmCaptionList> List(MakeList({{1, "a"}, {2, "b"}}));
    EXPECT_TRUE(List->Shift(-1.5));
    // Shift does not stop at zero: a start may become negative in memory, so shifting back
    // restores it. Negative times are cut to zero when the clock form is written.
    EXPECT_EQ(List->Items(0)->FStartTime, -0.5);
    EXPECT_EQ(List->Items(1)->FStartTime, 0.5);
    List->Lock();
    const auto Before = std::chrono::steady_clock::now();
    // The lock is held by this very thread and cannot be released meanwhile, so Shift waits for at
    // least 100 ms, gives up and returns false with the times unchanged.
    EXPECT_FALSE(List->Shift(10));
    EXPECT_GE(std::chrono::steady_clock::now() - Before, std::chrono::milliseconds(100));
    List->Unlock();
    EXPECT_EQ(List->Items(0)->FStartTime, -0.5);
    EXPECT_FALSE(List->IsBusy());
}

// A source without a file of its own (a film's track) replaces what a file gave: the
// file's entries, name, form and line count go; the new entries come sorted.
TEST_F(TextCaptionListFile, ReplaceEntriesTakesTheSourceInPlaceOfTheFile) {
    TFilmCaptionList List;
    ASSERT_TRUE(TestUtil::WriteFile(Path("old.sub"), "{25}{50}stary|w dwóch\r\n"));
    ASSERT_TRUE(List.LoadFromFile(Path("old.sub"), true, 25));
    ASSERT_EQ(List.FMaxLines, 2);
    std::vector<std::unique_ptr<TFilmCaptionData>> Entries;
    // The entries are given in the wrong order on purpose; the list has to sort them, so the one
    // at 2 s ends up first.
    Entries.push_back(std::make_unique<TFilmCaptionData>(QStringLiteral("drugi"), 5.0));
    Entries.push_back(std::make_unique<TFilmCaptionData>(QStringLiteral("pierwszy"), 2.0));
    Entries.back()->FStopTime = 3.0;
    TCaptionSource Source;
    Source.Format = TSubtitleFormat::SubRip;
    ASSERT_TRUE(List.ReplaceEntries(std::move(Entries), Source));
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.Items(0)->FText, QStringLiteral("pierwszy"));
    EXPECT_EQ(List.Items(1)->FStartTime, 5.0);
    EXPECT_EQ(List.FMaxLines, 1);
    EXPECT_TRUE(List.FFileName.isEmpty());
    EXPECT_EQ(List.FSourceFormat, TSubtitleFormat::SubRip);
    EXPECT_FALSE(List.IsBusy());
    // An empty source still replaces what was there. The result is false, as for a file without
    // valid lines, and the list is empty afterwards.
    EXPECT_FALSE(List.ReplaceEntries({}, Source));
    EXPECT_EQ(List.Count(), 0);
}

// One time map serves the correction, the shift and the speech match: starts and stop
// times move together, an entry without a stop time keeps none.
TEST(TextCaptionListOrder, MapTimesMovesStartsAndStopsAlike) {
    std::unique_ptr<TFilmCaptionList> List(MakeList({{10, "a"}, {20, "b"}}));
    List->Items(0)->FStopTime = 12.0;
    // Each time becomes time * Ratio + Offset. The rows act on one list one after the other, so
    // their results build up: the start goes 10, 11, 10 and then 10 * 2 - 1.5 = 18.5, and the stop
    // 12, 13, 12, 22.5. These values are exact in binary, so they can be compared for equality.
    struct TCase { double Ratio, Offset, Start0, Stop0, Start1; } Cases[] = {
        {1.0, 1.0, 11.0, 13.0, 21.0},
        {1.0, -1.0, 10.0, 12.0, 20.0},
        {2.0, -1.5, 18.5, 22.5, 38.5},
    };
    for (const TCase& C : Cases) {
        ASSERT_TRUE(List->MapTimes(C.Ratio, C.Offset));
        EXPECT_EQ(List->Items(0)->FStartTime, C.Start0) << C.Ratio << " " << C.Offset;
        EXPECT_EQ(List->Items(0)->FStopTime, C.Stop0);
        EXPECT_EQ(List->Items(1)->FStartTime, C.Start1);
        EXPECT_FALSE(List->Items(1)->HasStopTime());
    }
}

TEST(TextCaptionListOrder, InsertDeleteAndItemsStayInRange) {
    std::unique_ptr<TFilmCaptionList> List(MakeList({{1, "a"}}));
    TFilmCaptionData E(QStringLiteral("new"), 7);
    EXPECT_EQ(List->InsertCopy(0, nullptr), -1);
    EXPECT_EQ(List->InsertCopy(0, &E), 0);
    // An index beyond the end is brought down to the end, so the entry goes to index 2 and that
    // index is returned. A null entry is refused with -1.
    EXPECT_EQ(List->InsertCopy(99, &E), 2);
    EXPECT_EQ(List->Count(), 3);
    EXPECT_NE(List->Items(0), &E);
    EXPECT_EQ(List->Items(-1), nullptr);
    EXPECT_EQ(List->Items(3), nullptr);
    // Deleting outside the range does nothing, at either end; the count stays 3.
    List->Delete(3);
    List->Delete(-1);
    EXPECT_EQ(List->Count(), 3);
    List->Delete(0);
    EXPECT_EQ(List->Items(0)->FText, QStringLiteral("a"));
}

TEST(TextCaptionListFont, DefaultFontAndCaptionHeight) {
    TFilmCaptionList List;
    EXPECT_EQ(List.FFont, (TFilmCaptionFontData{QStringLiteral("Arial"), 24, 0x0000FFFF, 1}));
    ASSERT_TRUE(List.LoadFromBytes("0:00:01:one|two\r\n", false, 25));
    EXPECT_EQ(List.FMaxLines, 2);
    // As long as no bitmap height is known, the height is an estimate, lines times font size: 2 *
    // 24 = 48.
    EXPECT_EQ(List.CaptionHeight(), 48);
    // A bitmap of 70 pixels was drawn; a lower one changes nothing.
    EXPECT_TRUE(List.RaiseMaxHeight(70));
    EXPECT_FALSE(List.RaiseMaxHeight(60));
    TFilmCaptionFontData Small = List.FFont;
    Small.Size = 22; // 2 points smaller: 32 pixels lower, not below 0
    List.SetFont(&Small);
    // 70 - 32 = 38. The estimate would be 2 * 22 = 44, so a known bitmap height is preferred to
    // it, even when it is lower.
    EXPECT_EQ(List.CaptionHeight(), 38);
    Small.Size = 10;
    List.SetFont(&Small);
    // Twelve points smaller takes off far more than the 38 that are left, so the height stops at
    // 0. Zero means unknown, and CaptionHeight falls back to the estimate, 2 * 10 = 20.
    EXPECT_EQ(List.FMaxHeight.load(), 0);
    EXPECT_EQ(List.CaptionHeight(), 20);
}

// ---------------------------------------------------------------- the tool

struct TToolRun {
    // The tool's exit code, or -1 if it crashed; the tests expect 0 or 1, so a crash cannot be
    // mistaken for a reported error.
    int Code;
    QByteArray Out, Err;
};

// Runs the real program and waits up to 30 seconds for it. Standard output and standard error are
// kept apart, because the tests check that results go to one and messages to the other.
TToolRun RunTool(const QStringList& Args) {
    QProcess P;
    P.start(QStringLiteral(ZORVI_SUBTITLES_TOOL), Args);
    P.waitForFinished(30000);
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1, P.readAllStandardOutput(),
            P.readAllStandardError()};
}

TEST_F(TextCaptionListFile, ToolListsSortedEntries) {
    ASSERT_TRUE(TestUtil::WriteFile(Path("film.txt"), "0:00:05:Drugi|wiersz\r\n{24}{48}Pierwszy\r\njunk\r\n"));
    // Without a rate the tool takes 25: frame 24 is 24 / 25 = 0.960 s, and with 24 given it is
    // 1.000. The clock entry stays at 5.000 either way, and 0.5 is below one and falls back to 25.
    // The junk line is passed over without making the command fail.
    TToolRun Run = RunTool({"list", Path("film.txt")});
    EXPECT_EQ(Run.Code, 0) << Run.Err.constData();
    EXPECT_EQ(Run.Out, QByteArray("0.960\tPierwszy\n5.000\tDrugi|wiersz\n"));
    Run = RunTool({"list", Path("film.txt"), "24"});
    EXPECT_EQ(Run.Out, QByteArray("1.000\tPierwszy\n5.000\tDrugi|wiersz\n"));
    Run = RunTool({"list", Path("film.txt"), "0.5"});
    EXPECT_TRUE(Run.Out.startsWith("0.960\t"));
}

TEST_F(TextCaptionListFile, ToolListsSubRipAndMpl2Files) {
    ASSERT_TRUE(TestUtil::WriteFile(Path("film.srt"), RealSubRip));
    ASSERT_TRUE(TestUtil::WriteFile(Path("mpl2.txt"), "[300][320]/Drugi|wiersz\n[15][40]Pierwszy\n"));
    TToolRun Run = RunTool({"list", Path("film.srt")});
    EXPECT_EQ(Run.Code, 0) << Run.Err.constData();
    // The listing drops the tags, position codes and the MPL2 slash that loading keeps in the
    // text, and writes line breaks as bars so that an entry stays on one line.
    EXPECT_EQ(Run.Out, QByteArray("20.000\tDawno, dawno temu...\n24.600\tGdzieś w odległej|galaktyce.\n"
                                  "62.499\t- Żółć?|- Tak, źdźbło.\n3600.500\tKoniec.\n"));
    // The rate has no effect on this file: MPL2 counts in tenths of a second, so [15] is 1.500 s.
    Run = RunTool({"list", Path("mpl2.txt"), "23.976"});
    EXPECT_EQ(Run.Code, 0) << Run.Err.constData();
    EXPECT_EQ(Run.Out, QByteArray("1.500\tPierwszy\n30.000\tDrugi|wiersz\n"));
}

TEST_F(TextCaptionListFile, ToolShiftsIntoTheSameOrAnotherFile) {
    const QByteArray Cp1250 = "0:00:05:\xA3\xF3\x64\x9F\r\n0:01:00:b\r\n";
    ASSERT_TRUE(TestUtil::WriteFile(Path("film.txt"), Cp1250));
    // The clock form has whole seconds, so -2.4 is rounded to -2 for both entries: 5 becomes 3 and
    // 60 becomes 58. With an output file named, the input stays as it was; without one, as in the
    // second run, the input itself is rewritten. The Windows-1250 bytes pass through unchanged.
    TToolRun Run = RunTool({"shift", "-2.4", Path("film.txt"), Path("out.txt")});
    EXPECT_EQ(Run.Code, 0) << Run.Err.constData();
    EXPECT_EQ(TestUtil::ReadFile(Path("out.txt")), QByteArray("0:00:03:\xA3\xF3\x64\x9F\r\n0:00:58:b\r\n"));
    EXPECT_EQ(TestUtil::ReadFile(Path("film.txt")), Cp1250);
    Run = RunTool({"shift", "10", Path("film.txt")});
    EXPECT_EQ(Run.Code, 0);
    EXPECT_EQ(TestUtil::ReadFile(Path("film.txt")), QByteArray("0:00:15:\xA3\xF3\x64\x9F\r\n0:01:10:b\r\n"));
}

TEST_F(TextCaptionListFile, ToolShiftLeavesAMicroDvdFileMicroDvd) {
    ASSERT_TRUE(TestUtil::WriteFile(Path("film.sub"), "{100}{150}/Kursywa|zwykły\r\n{200}{260}Dwa\r\n"));
    // 1.5 s at 25 frames per second is 37.5 frames: 38 for every time.
    TToolRun Run = RunTool({"shift", "1.5", Path("film.sub")});
    EXPECT_EQ(Run.Code, 0) << Run.Err.constData();
    EXPECT_EQ(TestUtil::ReadFile(Path("film.sub")), QByteArray("{138}{188}/Kursywa|zwykły\r\n{238}{298}Dwa\r\n"));
    // FPS in place of OUTFILE, and after it: 1.5 s at 23.976 is 36 frames.
    Run = RunTool({"shift", "-1.5", Path("film.sub"), "23.976"});
    EXPECT_EQ(Run.Code, 0) << Run.Err.constData();
    EXPECT_EQ(TestUtil::ReadFile(Path("film.sub")), QByteArray("{102}{152}/Kursywa|zwykły\r\n{202}{262}Dwa\r\n"));
    Run = RunTool({"shift", "1.5", Path("film.sub"), Path("out.sub"), "23.976"});
    EXPECT_EQ(TestUtil::ReadFile(Path("out.sub")), QByteArray("{138}{188}/Kursywa|zwykły\r\n{238}{298}Dwa\r\n"));
    // The listing shows the text as drawn.
    Run = RunTool({"list", Path("out.sub")});
    // No rate is given here, so 25 applies: 138 / 25 = 5.520 and 238 / 25 = 9.520.
    EXPECT_EQ(Run.Out, QByteArray("5.520\tKursywa|zwykły\n9.520\tDwa\n"));
}

// No command writes its output over one of its inputs (compared by device and inode, so
// also through a link) or over an existing file that is not a subtitle file.
TEST_F(TextCaptionListFile, ToolNeverWritesOverItsInputsOrAFilm) {
    // The data begins with zero bytes, so its length, 4 + 22 = 26, must be spelled out. The
    // literal is split because the f of "ftyp" would otherwise be read as a digit of the escape
    // \x18.
    const QByteArray FilmBytes("\x00\x00\x00\x18" "ftypisom not subtitles", 26);
    ASSERT_TRUE(TestUtil::WriteFile(Path("film.mp4"), FilmBytes));
    ASSERT_TRUE(QFile::link(Path("film.mp4"), Path("link.mp4")));
    ASSERT_TRUE(TestUtil::WriteFile(Path("in.srt"), RealSubRip));
    // The first two rows name the film as both input and output, directly and through the link. In
    // the last two the film is not an input at all and is protected by its content, with or
    // without a rate after the output name.
    const struct {
        QStringList Args;
        const char* Message;
    } Cases[] = {
        {{"sync", Path("film.mp4"), Path("in.srt"), Path("film.mp4")}, "is one of the command's inputs"},
        {{"sync", Path("film.mp4"), Path("in.srt"), Path("link.mp4")}, "is one of the command's inputs"},
        {{"shift", "1", Path("in.srt"), Path("film.mp4")}, "is not a subtitle file"},
        {{"shift", "1", Path("in.srt"), Path("link.mp4"), "25"}, "is not a subtitle file"},
    };
    for (const auto& C : Cases) {
        const TToolRun Run = RunTool(C.Args);
        EXPECT_EQ(Run.Code, 1) << C.Args.join(' ').toStdString();
        EXPECT_TRUE(Run.Err.contains(C.Message)) << Run.Err.constData();
        EXPECT_EQ(TestUtil::ReadFile(Path("film.mp4")), FilmBytes) << C.Args.join(' ').toStdString();
        EXPECT_EQ(TestUtil::ReadFile(Path("in.srt")), RealSubRip);
    }
}

TEST_F(TextCaptionListFile, ToolReportsErrorsAndUsage) {
    ASSERT_TRUE(TestUtil::WriteFile(Path("junk.txt"), "nothing\r\n"));
    ASSERT_TRUE(TestUtil::WriteFile(Path("ok.txt"), "0:00:01:a\r\n"));
    ASSERT_TRUE(TestUtil::WriteFile(Path("film.srt"), RealSubRip));
    // The rows cover files that cannot be used as well as wrong arguments: a shift or a rate that
    // is no number, a missing argument, an unknown command. Either kind ends with code 1, a
    // message on standard error and nothing on standard output, so a script reading the output
    // never gets half a result.
    const struct {
        QStringList Args;
        const char* Message;
    } Cases[] = {
        {{"list", Path("missing.txt")}, "no such file"},
        {{"list", Path("junk.txt")}, "no valid subtitle line"},
        {{"shift", "1", Path("ok.txt"), Path("no/such/dir/out.txt")}, "Cannot write file"},
        {{"shift", "abc", Path("ok.txt")}, "usage:"},
        {{"shift", "1", Path("ok.txt"), Path("out.txt"), "fast"}, "usage:"},
        {{"list"}, "usage:"},
        {{"rename", "a", "b"}, "usage:"},
    };
    for (const auto& C : Cases) {
        const TToolRun Run = RunTool(C.Args);
        EXPECT_EQ(Run.Code, 1) << C.Args.join(' ').toStdString();
        EXPECT_TRUE(Run.Err.contains(C.Message)) << Run.Err.constData();
        EXPECT_TRUE(Run.Out.isEmpty());
    }
}

} // namespace
