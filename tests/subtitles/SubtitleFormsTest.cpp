// Subtitle files as other programs write them: every form in every encoding is read to the
// millisecond and the letter, and saved back byte for byte; a file the reader does not
// understand whole is never written over.
#include "subtitles/TextCaptionList.h"
#include "support/TestUtil.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iconv.h>

namespace {

// Text in a code page through iconv, so that the fixtures do not share the reader's
// tables.
QByteArray Encoded(const QString& Text, const char* CodePage) {
    const QByteArray In = Text.toUtf8();
    iconv_t Cd = iconv_open(CodePage, "UTF-8");
    EXPECT_NE(Cd, iconv_t(-1)) << CodePage;
    QByteArray Out(In.size() * 4 + 16, '\0');
    char* InP = const_cast<char*>(In.constData());
    char* OutP = Out.data();
    size_t InLeft = size_t(In.size()), OutLeft = size_t(Out.size());
    EXPECT_NE(iconv(Cd, &InP, &InLeft, &OutP, &OutLeft), size_t(-1)) << CodePage;
    iconv_close(Cd);
    Out.truncate(Out.size() - qsizetype(OutLeft));
    return Out;
}

// Three subtitles of a language: the first two lines (starting at 1.000 s and 5.250 s)
// one subtitle of two lines, the third the second subtitle (ending 7.500 s).
struct TLanguageText {
    const char* Name;
    const char* CodePage; // iconv's name; "UTF-8" also for the BOM cases
    bool Bom;
    const char* Lines[3];
};

const TLanguageText Texts[] = {
    {"Polish cp1250", "CP1250", false, {"Zażółć gęślą jaźń", "Dzień dobry, Świętosławie", "Źródło łąki"}},
    {"Polish iso-8859-2", "ISO-8859-2", false, {"Zażółć gęślą jaźń", "Dzień dobry, Świętosławie", "Źródło łąki"}},
    {"Czech iso-8859-2", "ISO-8859-2", false, {"Všude je žluťoučký kůň", "Příliš úpěl ďábelské ódy", "Děkuji, šéfe"}},
    {"Czech cp1250", "CP1250", false, {"Všude je žluťoučký kůň", "Příliš úpěl ďábelské ódy", "Děkuji, šéfe"}},
    {"Slovak iso-8859-2", "ISO-8859-2", false, {"Hľadal som ťa všade", "Kôň žerie ďatelinu", "Ďakujem, dobrú noc"}},
    {"Slovak cp1250", "CP1250", false, {"Hľadal som ťa všade", "Kôň žerie ďatelinu", "Ďakujem, dobrú noc"}},
    {"Hungarian cp1250", "CP1250", false, {"Árvíztűrő tükörfúrógép", "Jó reggelt, őrnagy úr", "Köszönöm szépen"}},
    {"Russian cp1251", "CP1251", false, {"Съешь же ещё этих мягких булок", "Доброе утро, товарищ", "Спасибо, до свидания"}},
    {"Russian koi8-r", "KOI8-R", false, {"Съешь же ещё этих мягких булок", "Доброе утро, товарищ", "Спасибо, до свидания"}},
    {"German cp1252", "CP1252", false, {"Grüß Gott, schöne Frau", "Die Straße ist naß", "Übermäßig höflich"}},
    {"French cp1252", "CP1252", false, {"Où est la clé ? Ça va très bien", "L'élève a été à l'école", "Noël, garçon"}},
    {"Spanish cp1252", "CP1252", false, {"¿Qué pasó, señor?", "Mañana será otro día", "Adiós, niño"}},
    {"Polish utf-8", "UTF-8", false, {"Zażółć gęślą jaźń", "Dzień dobry, Świętosławie", "Źródło łąki"}},
    {"Russian utf-8 bom", "UTF-8", true, {"Съешь же ещё этих мягких булок", "Доброе утро, товарищ", "Спасибо, до свидания"}},
};

// A form's file of the three lines, as its own editors write it, with "\n" line ends.
struct TFormFile {
    const char* Name;
    TSubtitleFormat Format;
    QString (*Make)(const char* const* L);
    double Starts[2];
};

QString U(const char* S) {
    return QString::fromUtf8(S);
}

const TFormFile Forms[] = {
    {"SubRip", TSubtitleFormat::SubRip,
     [](const char* const* L) {
         return QStringLiteral("1\n00:00:01,000 --> 00:00:04,000\n%1\n%2\n\n2\n00:00:05,250 --> 00:00:07,500\n%3\n\n")
             .arg(U(L[0]), U(L[1]), U(L[2]));
     },
     {1.0, 5.25}},
    {"WebVTT", TSubtitleFormat::WebVtt,
     [](const char* const* L) {
         return QStringLiteral("WEBVTT - made by hand\n\nSTYLE\n::cue { color: yellow }\n\nNOTE two cues\n\n"
                               "intro\n00:01.000 --> 00:04.000 align:start line:0\n%1\n<i>%2</i>\n\n"
                               "01:00:05.250 --> 01:00:07.500\n%3 &amp; <c.loud>więcej</c>\n")
             .arg(U(L[0]), U(L[1]), U(L[2]));
     },
     {1.0, 3605.25}},
    {"SubViewer 2", TSubtitleFormat::SubViewer,
     [](const char* const* L) {
         return QStringLiteral("[INFORMATION]\n[TITLE]Film\n[AUTHOR]\n[SOURCE]\n[PRG]\n[FILEPATH]\n[DELAY]0\n"
                               "[CD TRACK]0\n[COMMENT]\n[END INFORMATION]\n[SUBTITLE]\n"
                               "[COLF]&HFFFFFF,[STYLE]bd,[SIZE]18,[FONT]Arial\n"
                               "00:00:01.00,00:00:04.00\n%1[br]%2\n\n00:00:05.25,00:00:07.50\n%3\n\n")
             .arg(U(L[0]), U(L[1]), U(L[2]));
     },
     {1.0, 5.25}},
    {"LRC", TSubtitleFormat::Lrc,
     [](const char* const* L) {
         return QStringLiteral("[ar:Wykonawca]\n[ti:Tytul]\n[00:01.00]%1 %2\n[00:04.00]\n[00:05.25]%3\n[00:07.50]\n")
             .arg(U(L[0]), U(L[1]), U(L[2]));
     },
     {1.0, 5.25}},
    {"MicroDVD", TSubtitleFormat::MicroDvd,
     [](const char* const* L) {
         return QStringLiteral("{25}{100}%1|%2\n{131}{187}%3\n").arg(U(L[0]), U(L[1]), U(L[2]));
     },
     {1.0, 5.24}},
};

// The text a subtitle shows: the file's lines joined by CR.
QString FirstText(const TFormFile& F, const TLanguageText& T) {
    if (F.Format == TSubtitleFormat::Lrc)
        return U(T.Lines[0]) + u' ' + U(T.Lines[1]);
    if (F.Format == TSubtitleFormat::WebVtt)
        return U(T.Lines[0]) + QStringLiteral("\r<i>") + U(T.Lines[1]) + QStringLiteral("</i>");
    return U(T.Lines[0]) + u'\r' + U(T.Lines[1]);
}

QString SecondText(const TFormFile& F, const TLanguageText& T) {
    if (F.Format == TSubtitleFormat::WebVtt)
        return U(T.Lines[2]) + QStringLiteral(" & <c.loud>więcej</c>");
    return U(T.Lines[2]);
}

class FormsByEncodingTest : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(FormsByEncodingTest, ReadsExactlyAndSavesTheSameBytes) {
    const TFormFile& F = Forms[std::get<0>(GetParam())];
    const TLanguageText& T = Texts[std::get<1>(GetParam())];
    QString Text = F.Make(T.Lines);
    // "więcej" is written only where the code page has its letters.
    const QByteArray Page = T.CodePage;
    if (F.Format == TSubtitleFormat::WebVtt && (Page == "CP1251" || Page == "CP1252" || Page == "KOI8-R"))
        Text.replace(QStringLiteral("więcej"), QStringLiteral("more"));
    const QByteArray Bytes = (T.Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + Encoded(Text, T.CodePage);
    SCOPED_TRACE(std::string(F.Name) + " in " + T.Name);

    TFilmCaptionList List;
    ASSERT_TRUE(List.LoadFromBytes(Bytes, true, 25));
    EXPECT_TRUE(List.ReadCompletely()) << List.UnreadReason().toStdString();
    EXPECT_EQ(List.FSourceFormat, F.Format);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_NEAR(List.Items(0)->FStartTime, F.Starts[0], 5e-4);
    EXPECT_NEAR(List.Items(1)->FStartTime, F.Starts[1], 5e-4);
    EXPECT_EQ(List.Items(0)->FText.toStdString(), FirstText(F, T).toStdString());
    QString Second = SecondText(F, T);
    if (!Text.contains(QStringLiteral("więcej")))
        Second.replace(QStringLiteral("więcej"), QStringLiteral("more"));
    EXPECT_EQ(List.Items(1)->FText.toStdString(), Second.toStdString());
    // Saved in its own form, encoding and line ends, the file comes back as it was.
    EXPECT_EQ(List.SaveToBytes().toStdString(), Bytes.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Files, FormsByEncodingTest,
                         testing::Combine(testing::Range(0, int(std::size(Forms))),
                                          testing::Range(0, int(std::size(Texts)))),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& I) {
                             std::string Name = std::string(Forms[std::get<0>(I.param)].Name) + "_" +
                                                Texts[std::get<1>(I.param)].Name;
                             for (char& C : Name)
                                 if (!isalnum(uchar(C)))
                                     C = '_';
                             return Name;
                         });

// An edited file: UTF-8 but for a line typed in a code page. Every line reads right.
TEST(SubtitleEncoding, Utf8WithAStrayCodePageLineStaysUtf8) {
    const struct {
        const char* CodePage;
        const char* Stray;
    } Cases[] = {{"CP1250", "Dzień"}, {"ISO-8859-2", "Ćma świeci"}, {"CP1251", "Привет"}, {"CP1252", "Müde"}};
    for (const auto& C : Cases) {
        QByteArray Bytes;
        for (int I = 0; I < 4; ++I)
            Bytes += QStringLiteral("%1\n00:00:%2,000 --> 00:00:%2,500\nZażółć gęślą jaźń, Święty Józef\n\n")
                         .arg(I + 1)
                         .arg(I + 10)
                         .toUtf8();
        Bytes += "5\n00:00:20,000 --> 00:00:21,000\n" + Encoded(U(C.Stray), C.CodePage) + "\n\n";
        TFilmCaptionList List;
        ASSERT_TRUE(List.LoadFromBytes(Bytes, true, 25));
        EXPECT_EQ(List.FEncoding, TSubtitleEncoding::Utf8) << C.CodePage;
        ASSERT_EQ(List.Count(), 5);
        EXPECT_EQ(List.Items(0)->FText, U("Zażółć gęślą jaźń, Święty Józef"));
        EXPECT_EQ(List.Items(4)->FText.toStdString(), C.Stray) << C.CodePage;
    }
}

// Files of a form that is not read, or with lines no form explains: shift refuses and the
// file keeps every byte.
TEST(SubtitleRefusal, ShiftLeavesAFileNotUnderstoodByteIdentical) {
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Said; // in the tool's message
    } Cases[] = {
        {"film.smi", "<SAMI>\n<BODY>\n<SYNC Start=1000><P>Dzień dobry\n</BODY>\n</SAMI>\n", "SAMI"},
        {"film.ttml", "<?xml version=\"1.0\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\">\n<body><p begin=\"1s\">x</p></body></tt>\n",
         "TTML"},
        {"film.sub", QByteArray("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01", 10), "VobSub"},
        {"film.srt", "Napisy: Jan Kowalski\n\n1\n00:00:01,000 --> 00:00:02,000\nDzień dobry\n\n", "line 1"},
        {"film.txt", "{10}{20}Dzień dobry\nto nie jest napis\n{30}{40}Do widzenia\n", "line 2"},
        {"film.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nRaz\n\nto nie jest napis\n", "line 6"},
    };
    for (const auto& C : Cases) {
        QTemporaryDir Dir;
        const QString Path = Dir.filePath(QString::fromLatin1(C.Name));
        ASSERT_TRUE(TestUtil::WriteFile(Path, C.Bytes));
        QByteArray Output;
        EXPECT_EQ(TestUtil::RunProgram(ZORVI_SUBTITLES_TOOL, {"shift", "1", Path}, &Output), 1) << C.Name;
        EXPECT_TRUE(Output.contains(C.Said)) << C.Name << ": " << Output.toStdString();
        EXPECT_EQ(TestUtil::ReadFile(Path), C.Bytes) << C.Name;
        // Nor through another name into a new file: it would hold less than the old one.
        const QString Out = Dir.filePath(QStringLiteral("out.txt"));
        EXPECT_EQ(TestUtil::RunProgram(ZORVI_SUBTITLES_TOOL, {"shift", "1", Path, Out}), 1) << C.Name;
        EXPECT_FALSE(QFileInfo::exists(Out)) << C.Name;
        // The list refuses the same save in place.
        TFilmCaptionList List;
        List.LoadFromFile(Path, true, 25);
        EXPECT_FALSE(List.ReadCompletely()) << C.Name;
        EXPECT_THROW(List.Save(), ESubtitleFileError) << C.Name;
        EXPECT_EQ(TestUtil::ReadFile(Path), C.Bytes) << C.Name;
    }
}

// A subtitle whose text begins like a form that is not read (or holds its tag) is still a
// subtitle: the file is read whole and its save reads back the same.
TEST(SubtitleRefusal, TextThatLooksLikeAnotherFormIsStillRead) {
    const char* Texts[] = {"[Script Info]", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hej",
                           "<tt>maszyna</tt> do pisania", "<SAMI> i <window>", "**START SCRIPT**"};
    for (const char* Text : Texts) {
        const QByteArray File = QByteArray("1\r\n00:00:01,000 --> 00:00:02,000\r\n") + Text +
                                "\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nDialogue:\r\n\r\n";
        TFilmCaptionList List;
        ASSERT_TRUE(List.LoadFromBytes(File, true, 25)) << Text;
        EXPECT_TRUE(List.ReadCompletely()) << Text << ": " << List.UnreadReason().toStdString();
        ASSERT_EQ(List.Count(), 2) << Text;
        EXPECT_EQ(List.Items(0)->FText.toStdString(), Text);
        EXPECT_EQ(List.SaveToBytes().toStdString(), File.toStdString());
    }
}

} // namespace

namespace {

// Texts with the characters WebVTT writes as references come back as they were, and the
// references of a file read as their characters.
TEST(SubtitleWebVtt, ReferencesReadAsCharactersAndComeBackTheSame) {
    const QByteArray File = "WEBVTT\n\n00:01.000 --> 00:02.000\nTom &amp; Jerry &lt;3 &gt;&nbsp;x\n";
    TFilmCaptionList List;
    ASSERT_TRUE(List.LoadFromBytes(File, true, 25));
    EXPECT_EQ(List.Items(0)->FText, QStringLiteral("Tom & Jerry <3 >\u00A0x"));
    const QString Texts[] = {QStringLiteral("a < b, a<b"), QStringLiteral("<i>kursywa</i> &lt;i&gt; nie"),
                             QStringLiteral("strzałka --> tu"), QStringLiteral("Tom & Jerry &amp;"),
                             QStringLiteral("\u200Fשלום\u00A0!")};
    for (const QString& Text : Texts) {
        List.SetText(0, Text);
        TFilmCaptionList Back;
        ASSERT_TRUE(Back.LoadFromBytes(List.SaveToBytes(), true, 25)) << Text.toStdString();
        ASSERT_EQ(Back.Count(), 1) << List.SaveToBytes().toStdString();
        EXPECT_EQ(Back.Items(0)->FText.toStdString(), Text.toStdString()) << List.SaveToBytes().toStdString();
    }
}

} // namespace

namespace {

// Files in the variants other editors write, read to the millisecond and the letter; a
// file the save gives back unchanged (Same) comes back byte for byte, the others read
// back as the same subtitles.
struct TVariantCase {
    const char* Name;
    QByteArray Bytes;
    TSubtitleFormat Format;
    std::vector<std::pair<double, const char*>> Entries; // start, text with "|" between lines
    bool Same = true;
    double FrameRate = 25;
};

QByteArray Utf16(const char* Text, bool Le) {
    const QString S = QString::fromUtf8(Text);
    QByteArray Out;
    for (QChar C : S) {
        const char Hi = char(C.unicode() >> 8), Lo = char(C.unicode() & 0xFF);
        Out.append(Le ? Lo : Hi);
        Out.append(Le ? Hi : Lo);
    }
    return Out;
}

const char SubRipFile[] = "1\r\n00:00:01,000 --> 00:00:02,500\r\nZażółć gęślą\r\n\r\n"
                          "2\r\n00:00:03,000 --> 00:00:04,000\r\nDwa\r\n\r\n";

class FormVariantTest : public testing::TestWithParam<TVariantCase> {};

TEST_P(FormVariantTest, ReadsEverySubtitleAndSavesWhatItRead) {
    const TVariantCase& C = GetParam();
    TFilmCaptionList List;
    ASSERT_TRUE(List.LoadFromBytes(C.Bytes, true, C.FrameRate));
    EXPECT_TRUE(List.ReadCompletely()) << List.UnreadReason().toStdString();
    EXPECT_EQ(List.FSourceFormat, C.Format);
    ASSERT_EQ(List.Count(), int(C.Entries.size()));
    for (int I = 0; I < List.Count(); ++I) {
        EXPECT_NEAR(List.Items(I)->FStartTime, C.Entries[I].first, 5e-4) << I;
        EXPECT_EQ(TFilmCaptionList::LineBreaksToBars(List.Items(I)->FText).toStdString(), C.Entries[I].second);
    }
    const QByteArray Saved = List.SaveToBytes();
    if (C.Same)
        EXPECT_EQ(Saved.toStdString(), C.Bytes.toStdString());
    TFilmCaptionList Back;
    ASSERT_TRUE(Back.LoadFromBytes(Saved, true, C.FrameRate));
    EXPECT_EQ(Back.FSourceFormat, C.Format);
    EXPECT_EQ(Back.SaveToBytes().toStdString(), Saved.toStdString());
    ASSERT_EQ(Back.Count(), List.Count());
    for (int I = 0; I < List.Count(); ++I) {
        EXPECT_EQ(Back.Items(I)->FText, List.Items(I)->FText);
        EXPECT_NEAR(Back.Items(I)->FStartTime, List.Items(I)->FStartTime, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FormVariantTest,
    testing::Values(
        TVariantCase{"SubRipBoxCoordinates",
                     "1\r\n00:00:01,500 --> 00:00:03,000  X1:100 X2:620 Y1:400 Y2:460\r\nPudełko\r\n\r\n", TSubtitleFormat::SubRip,
                     {{1.5, "Pudełko"}}, false},
        TVariantCase{"SubRipFullStopMilliseconds",
                     "1\n00:00:04.250 --> 00:00:05.000\nKropka\n\n2\n00:00:06.5 --> 00:00:07.000\nPół\n\n",
                     TSubtitleFormat::SubRip, {{4.25, "Kropka"}, {6.5, "Pół"}}, false},
        TVariantCase{"SubRipWithoutHours",
                     "1\n00:01,000 --> 00:02,500\nRaz\n\n2\n01:03,000 --> 01:04,000\nDwa\n", TSubtitleFormat::SubRip,
                     {{1, "Raz"}, {63, "Dwa"}}, false},
        TVariantCase{"SubRipColonMillisecondsShortFieldsNoBlanks",
                     "1\n00:00:01:500 --> 00:00:03:000\nDwukropek\n\n2\n0:0:4,0 --> 0:0:5,0\nKrótkie\n\n"
                     "3\n00:00:06,000-->00:00:07,000\nBez spacji\n\n",
                     TSubtitleFormat::SubRip, {{1.5, "Dwukropek"}, {4, "Krótkie"}, {6, "Bez spacji"}}, false},
        TVariantCase{"SubRipMixedLineEnds",
                     "1\r\n00:00:01,000 --> 00:00:02,000\nA\r\n\r\n2\n00:00:03,000 --> 00:00:04,000\rB\n\n"
                     "3\r00:00:05,000 --> 00:00:06,000\rC\r\r",
                     TSubtitleFormat::SubRip, {{1, "A"}, {3, "B"}, {5, "C"}}, false},
        TVariantCase{"SubRipUtf16LittleEndianWithoutBom", Utf16(SubRipFile, true), TSubtitleFormat::SubRip,
                     {{1, "Zażółć gęślą"}, {3, "Dwa"}}},
        TVariantCase{"SubRipUtf16BigEndianWithoutBom", Utf16(SubRipFile, false), TSubtitleFormat::SubRip,
                     {{1, "Zażółć gęślą"}, {3, "Dwa"}}},
        TVariantCase{"SubRipUtf16WithBom", "\xFF\xFE" + Utf16(SubRipFile, true), TSubtitleFormat::SubRip,
                     {{1, "Zażółć gęślą"}, {3, "Dwa"}}},
        TVariantCase{"MicroDvdRateLineAndCodes",
                     "{1}{1}23.976\r\n{24}{48}{y:i}Kursywa|{c:$0000FF}czerwony\r\n{72}{96}/ukośnik\r\n",
                     TSubtitleFormat::MicroDvd, {{1.001, "{y:i}Kursywa|{c:$0000FF}czerwony"}, {3.003, "/ukośnik"}}},
        TVariantCase{"Mpl2Deciseconds", "[10][20]Raz\r\n[25][]/Dwa|trzy\r\n", TSubtitleFormat::Mpl2,
                     {{1, "Raz"}, {2.5, "/Dwa|trzy"}}},
        // Each clock line is written back with its own hours and separator.
        TVariantCase{"TmPlayerColonAndEquals",
                     "00:00:01:Dwukropek\r\n00:00:03=Równa się\r\n0:00:05:Krótka godzina\r\n0:00:07 Spacja\r\n0:00:09:\r\n",
                     TSubtitleFormat::Lines, {{1, "Dwukropek"}, {3, "Równa się"}, {5, "Krótka godzina"}, {7, "Spacja"}}},
        TVariantCase{"TmPlayerNumbered", "00:00:01,1=Raz\r\n00:00:01,2=dwa\r\n00:00:04,1=\r\n",
                     TSubtitleFormat::TmPlayer, {{1, "Raz|dwa"}}},
        // SubViewer's delay is a number of film frames added to every time; a save takes it
        // off again, so the file keeps its own times.
        TVariantCase{"SubViewerDelay",
                     "[INFORMATION]\r\n[TITLE]Film\r\n[DELAY]50\r\n[END INFORMATION]\r\n[SUBTITLE]\r\n"
                     "[COLF]&HFFFFFF,[STYLE]bd,[SIZE]18,[FONT]Arial\r\n"
                     "00:00:01.00,00:00:04.00\r\nRaz[br]dwa\r\n\r\n00:00:05.25,00:00:07.50\r\nTrzy\r\n\r\n",
                     TSubtitleFormat::SubViewer, {{3, "Raz|dwa"}, {7.25, "Trzy"}}},
        TVariantCase{"SubViewerLowerCaseHeader",
                     "[information]\r\n[title]Film\r\n[end information]\r\n[subtitle]\r\n[colf]&HFFFFFF,[size]18\r\n"
                     "00:00:01.00,00:00:02.00\r\nRaz\r\n\r\n",
                     TSubtitleFormat::SubViewer, {{1, "Raz"}}},
        TVariantCase{"SubViewerDelayOnItsOwnLine",
                     "[INFORMATION]\r\n[DELAY]\r\n-10\r\n[END INFORMATION]\r\n[SUBTITLE]\r\n"
                     "00:00:01.00,00:00:04.00\r\nRaz\r\n\r\n",
                     TSubtitleFormat::SubViewer, {{0.6, "Raz"}}, true, 25},
        // SubViewer 1: whole seconds, a time alone ends the subtitle before it, and the
        // delay on the line after its tag is in seconds, as ffmpeg reads it.
        TVariantCase{"SubViewer1",
                     "[TITLE]\r\nFilm\r\n[AUTHOR]\r\n\r\n[DELAY]\r\n2\r\n[CD TRACK]\r\n0\r\n[END INFORMATION]\r\n"
                     "[SUBTITLE]\r\n[COLF]&HFFFFFF,[STYLE]no,[SIZE]24,[FONT]Arial\r\n******** START SCRIPT ********\r\n"
                     "[00:00:12]\r\nRaz|dwa\r\n[00:00:15]\r\n\r\n[00:01:20]\r\nTrzy\r\n[00:01:25]\r\n\r\n"
                     "******** END SCRIPT ********\r\n",
                     TSubtitleFormat::SubViewer1, {{14, "Raz|dwa"}, {82, "Trzy"}}},
        // As Subtitle Edit writes it: "[BEGIN]" before the script, "[end]" after it.
        TVariantCase{"SubViewer1SubtitleEdit",
                     "[TITLE]\r\nFilm\r\n[AUTHOR]\r\n[SOURCE]\r\n[PRG]\r\n[FILEPATH]\r\n[DELAY]\r\n0\r\n[CD TRACK]\r\n0\r\n"
                     "[BEGIN]\r\n******** START SCRIPT ********\r\n[00:02:14]\r\nNowa linia|druga\r\n[00:02:15]\r\n\r\n"
                     "[end]\r\n******** END SCRIPT ********\r\n",
                     TSubtitleFormat::SubViewer1, {{134, "Nowa linia|druga"}}},
        TVariantCase{"AssEventFieldsInAnotherOrder",
                     "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[Events]\r\nFormat: Style, End, Start, Text\r\n"
                     "Dialogue: Default,0:00:04.00,0:00:01.50,Raz\\Ndwa, trzy\r\n",
                     TSubtitleFormat::Ass, {{1.5, "Raz|dwa, trzy"}}},
        TVariantCase{"SsaWithoutEventsFormat",
                     "[Script Info]\nScriptType: v4.00\n\n[Events]\n"
                     "Dialogue: Marked=0,0:00:02.00,0:00:03.00,Default,,0000,0000,0000,,Stary zapis\n",
                     TSubtitleFormat::Ass, {{2, "Stary zapis"}}},
        TVariantCase{"WebVttWithoutHeaderOrHours", "00:01.000 --> 00:02.000 line:0\nGóra\n\n00:03.000 --> 00:04.000\nDół\n",
                     TSubtitleFormat::WebVtt, {{1, "Góra"}, {3, "Dół"}}, false}),
    [](const testing::TestParamInfo<TVariantCase>& I) { return std::string(I.param.Name); });

} // namespace
