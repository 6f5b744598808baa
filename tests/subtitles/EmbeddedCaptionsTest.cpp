// Subtitles of a film's own text track put into the subtitle list.
#include "subtitles/EmbeddedCaptions.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TTextCase {
    const char* Raw;
    TEmbeddedCaptionForm Form;
    const char* Stored;
};

TEST(SubtitlesEmbedded, StoredTextOfEachForm) {
    using F = TEmbeddedCaptionForm;
    const TTextCase cases[] = {
        // SubRip-like text: tags kept, lines trimmed, blank lines dropped, CR breaks.
        {"Drugi <i>napis</i>\nw dwóch liniach", F::Text, "Drugi <i>napis</i>\rw dwóch liniach"},
        {"  jeden \r\n\r\n dwa\r", F::Text, "jeden\rdwa"},
        {"a|b", F::Text, "a\rb"},
        {" \n ", F::Text, ""},
        {"<i> </i>{\\an8}", F::Text, ""},
        // Matroska's ASS events: eight fields, then the text, which may hold commas.
        {"3,0,Default,,0,0,0,,Raz, dwa\\Ntrzy", F::Ass, "Raz, dwa\rtrzy"},
        {"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Tekst", F::Ass, "Tekst"},
        {"1,0,Default,,0,0,0,,{\\i1}kursywa{\\i0} i {\\b1\\u1}gruby{\\b0\\u0}", F::Ass,
         "<i>kursywa</i> i <b><u>gruby</b></u>"},
        // Codes that start with the same letters are not styles; a weight is bold; an
        // open style is closed at the end; \h is a space, \n a break.
        {"1,0,Default,,0,0,0,,{\\an8\\bord2\\blur1\\pos(10,20)}góra{\\b700}x\\hy\\nz", F::Ass,
         "góra<b>x y\rz</b>"},
        {"1,0,Default,,0,0,0,,{\\i1}", F::Ass, ""},
        {"not an event", F::Ass, "not an event"},
    };
    for (const TTextCase& c : cases)
        EXPECT_EQ(EmbeddedCaptionText(QString::fromUtf8(c.Raw), c.Form), QString::fromUtf8(c.Stored))
            << c.Raw;
}

TEST(SubtitlesEmbedded, RowsFillTheListLikeAFile) {
    TFilmCaptionList list;
    // What the list held before, from a file, goes.
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old.txt"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0:00:01:stary\r\n");
    }
    ASSERT_TRUE(list.LoadFromFile(old, true, 25.0));

    const std::vector<TEmbeddedCaption> rows = {
        {12.0, 13.0, QStringLiteral("trzeci")},
        {2.5, 4.0, QStringLiteral("pierwszy\nw dwóch\nliniach")},
        {5.0, 6.0, QStringLiteral("   ")},
        {10.0, -1.0, QStringLiteral("1\n2\n3\n4")},
    };
    ASSERT_TRUE(LoadEmbeddedCaptions(list, rows, TEmbeddedCaptionForm::Text));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0)->FStartTime, 2.5);
    EXPECT_EQ(list.Items(0)->FText, QStringLiteral("pierwszy\rw dwóch\rliniach"));
    EXPECT_EQ(list.Items(1)->FStartTime, 10.0);
    EXPECT_EQ(list.Items(2)->FText, QStringLiteral("trzeci"));
    EXPECT_EQ(list.Items(0)->FStopTime, 4.0);
    EXPECT_FALSE(list.Items(1)->HasStopTime()); // the track gave none
    EXPECT_EQ(list.FMaxLines, 3); // the four-line entry does not count
    EXPECT_TRUE(list.FFileName.isEmpty());
    EXPECT_FALSE(list.CanSaveInPlace());
    EXPECT_FALSE(list.IsBusy());

    // Search (which ends an entry at its end time), the one-second correction and saving
    // under a chosen name work on it.
    EXPECT_EQ(list.GetTextAt(3.0), list.Items(0)->FText);
    EXPECT_EQ(list.GetTextAt(4.5), QString());
    EXPECT_EQ(list.GetTextAt(13.5), QString());
    ASSERT_TRUE(list.Shift(1.0));
    EXPECT_EQ(list.GetTextAt(13.5), QStringLiteral("trzeci"));
    const QString saved = dir.filePath(QStringLiteral("saved.srt"));
    ASSERT_TRUE(list.SaveToFile(saved));
    TFilmCaptionList back;
    ASSERT_TRUE(back.LoadFromFile(saved, true, 25.0));
    EXPECT_EQ(back.FSourceFormat, TSubtitleFormat::SubRip);
    ASSERT_EQ(back.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.Items(i)->FText, list.Items(i)->FText) << i;
        EXPECT_NEAR(back.Items(i)->FStartTime, list.Items(i)->FStartTime, 0.0005) << i;
    }
    EXPECT_NEAR(back.Items(2)->FStopTime, 14.0, 0.0005);

    // No usable row: an empty list and False.
    EXPECT_FALSE(LoadEmbeddedCaptions(list, {{1.0, 2.0, QStringLiteral(" ")}}, TEmbeddedCaptionForm::Text));
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
