// Subtitle files: whatever bytes are read, saving the list (in the form the file was read
// in) and reading the saved file gives the same entries, to that form's precision and
// with its spelling of the texts; a second save writes the same bytes; and the search by
// time answers as a plain scan of the sorted list does. An ASS/SSA script is written
// back byte for byte when nothing changed, shifted times read back shifted, and a script
// with lines the reader did not understand is never written.
//
// Input: byte 0 chooses Sort (bit 0) and the frame rate (bits 1..4); the rest is the file.
#include "fuzz/common/FuzzSupport.h"
#include "subtitles/AssCaptions.h"
#include "subtitles/TextCaptionList.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr size_t kMaxInput = 64 * 1024;

const double Rates[16] = {25.0, 23.976, 0.0, -1.0, 0.5, 1.0, 29.97, 30.0,
                          1000.0, 1e-3, 1e9, 24.0, 59.94, 50.0, 12.5, 2.0};

struct TEntry {
    QString Text;
    double Start;
    double End; // where the search stops showing it
};

QList<TEntry> Snapshot(const TFilmCaptionList& L) {
    QList<TEntry> R;
    for (int I = 0; I < L.Count(); ++I)
        R.append({L.Items(I)->FText, L.Items(I)->FStartTime, L.Items(I)->DisplayEnd()});
    return R;
}

QString Describe(const QList<TEntry>& L) {
    QString R;
    for (const TEntry& E : L)
        R += QStringLiteral("[%1 %2] ").arg(E.Start, 0, 'g', 17).arg(Fuzz::Show(E.Text));
    return R.left(2000);
}

QString TrimControls(const QString& S) {
    qsizetype B = 0, E = S.size();
    while (B < E && S[B].unicode() <= 32)
        ++B;
    while (E > B && S[E - 1].unicode() <= 32)
        --E;
    return S.mid(B, E - B);
}

// The text as a saved file of Format gives it back (empty: no entry). Line breaks are
// CR throughout.
QString ReadBackText(const QString& Text, TSubtitleFormat Format) {
    const QStringList Lines = Text.split(u'\r');
    QStringList Out;
    switch (Format) {
    case TSubtitleFormat::Lines:
    case TSubtitleFormat::Lrc:
        // The whole written line loses its outer blanks.
        return TFilmCaptionList::BarsToLineBreaks(TrimControls(TFilmCaptionList::LineBreaksToBars(Text)));
    case TSubtitleFormat::MicroDvd:
    case TSubtitleFormat::Ass: // read apart, in CheckScript
        return Text;
    case TSubtitleFormat::Mpl2:
        // Each line is trimmed; blank lines around the text go.
        for (const QString& L : Lines)
            Out << TrimControls(L);
        while (!Out.isEmpty() && Out.front().isEmpty())
            Out.removeFirst();
        while (!Out.isEmpty() && Out.back().isEmpty())
            Out.removeLast();
        return Out.join(u'\r');
    case TSubtitleFormat::SubRip:
    case TSubtitleFormat::TmPlayer:
    case TSubtitleFormat::WebVtt:
    case TSubtitleFormat::SubViewer1:
        // Each line is trimmed; blank lines go.
        for (const QString& L : Lines)
            if (!TrimControls(L).isEmpty())
                Out << TrimControls(L);
        return Out.join(u'\r');
    case TSubtitleFormat::SubViewer: {
        // The trimmed lines are joined by "[br]", which breaks a line wherever it stands.
        for (const QString& L : Lines)
            if (!TrimControls(L).isEmpty())
                Out << TrimControls(L);
        QString Joined = Out.join(u'\r');
        return Joined.replace(QStringLiteral("[br]"), QStringLiteral("\r"), Qt::CaseInsensitive);
    }
    }
    return Text;
}

// The start time as a saved file of the list's form gives it back.
double ReadBackStart(double T, const TFilmCaptionList& L) {
    const double W = T > 0 ? std::min(T, 359999999.0) : 0.0;
    switch (L.FSourceFormat) {
    case TSubtitleFormat::Lines:
    case TSubtitleFormat::TmPlayer:
        return std::fmod(std::nearbyint(W), 86400.0);
    case TSubtitleFormat::SubViewer1:
        // Not clamped: a header's negative delay makes times before 0 that the file holds.
        return std::nearbyint(T);
    case TSubtitleFormat::Ass:
        return T;
    case TSubtitleFormat::MicroDvd:
        return std::min(std::nearbyint(W * L.FFrameRate), 2147483647.0) / L.FFrameRate;
    case TSubtitleFormat::SubRip:
    case TSubtitleFormat::WebVtt:
        return std::nearbyint(W * 1000) / 1000;
    case TSubtitleFormat::SubViewer:
        return std::nearbyint(T * 100) / 100;
    case TSubtitleFormat::Lrc:
        // Minutes have three digits at most.
        return std::min(std::nearbyint(W * 100) / 100, 999 * 60 + 59.99);
    case TSubtitleFormat::Mpl2:
        return std::min(std::nearbyint(W * 10), 999999999.0) / 10;
    }
    return T;
}

// A SubRip text line that would end its block reads back as something else.
bool SubRipWritesEveryLine(const TFilmCaptionList& L) {
    for (int I = 0; I < L.Count(); ++I)
        for (const QString& Line : L.Items(I)->FText.split(u'\r'))
            if (!TrimControls(Line).isEmpty() && !TFilmCaptionList::IsSubRipTextLine(Line))
                return false;
    return true;
}

bool SameStart(double A, double B) {
    return A == B || (std::isnan(A) && std::isnan(B));
}

// An ASS/SSA script: see the top of the file.
void CheckScript(TFilmCaptionList& L1, double Rate) {
    const QString Path = QDir(Fuzz::ScratchDir()).filePath(QStringLiteral("subtitles.ass"));
    const QList<TEntry> E1 = Snapshot(L1);
    const QByteArray B1 = L1.SaveToBytes();
    TFilmCaptionList L2;
    L2.LoadFromBytes(B1, true, Rate);
    FUZZ_CHECK(L2.FSourceFormat == TSubtitleFormat::Ass && L2.SaveToBytes() == B1,
               QStringLiteral("a saved script changed when saved again: %1").arg(Fuzz::Show(B1)));
    L2.Shift(1.0);
    TFilmCaptionList L3;
    L3.LoadFromBytes(L2.SaveToBytes(), true, Rate);
    FUZZ_CHECK(L3.Count() == L2.Count(), QStringLiteral("%1 then %2 entries").arg(L2.Count()).arg(L3.Count()));
    for (int I = 0; I < L3.Count(); ++I) {
        const double Want = std::nearbyint(std::max(0.0, std::min(L2.Items(I)->FStartTime, 3599999.99)) * 100) / 100;
        FUZZ_CHECK(std::abs(L3.Items(I)->FStartTime - Want) < 0.0011,
                   QStringLiteral("entry %1 at %2 read back at %3").arg(I).arg(Want).arg(L3.Items(I)->FStartTime));
    }
    // Written and read again, the script is written over only when it was understood.
    FUZZ_CHECK(L1.SaveToFile(Path), QStringLiteral("SaveToFile failed"));
    TFilmCaptionList L4;
    L4.LoadFromFile(Path, true, Rate);
    bool Wrote = false;
    try {
        L4.Shift(1.0);
        Wrote = L4.Save();
    } catch (const ESubtitleFileError&) {
    }
    FUZZ_CHECK(Wrote == L4.ReadCompletely() && L4.ReadCompletely() == (L1.FAssScript->UnreadLines == 0),
               QStringLiteral("written %1 with %2 lines not read").arg(Wrote).arg(L4.FUnreadLines));
    FUZZ_CHECK(Wrote || Fuzz::ReadFile(Path) == B1, QStringLiteral("a script not understood was written over"));
    FUZZ_CHECK(E1.size() == L1.Count(), QStringLiteral("saving changed the list"));
}

void CheckSearch(TFilmCaptionList& L, const uint8_t* Data, size_t Size) {
    const QList<TEntry> Entries = Snapshot(L);
    for (const TEntry& E : Entries)
        if (!std::isfinite(E.Start))
            return;
    // Query times around every start, in an order taken from the input.
    QList<double> Times;
    for (const TEntry& E : Entries.mid(0, 64))
        Times << E.Start << E.Start - 0.001 << E.Start + 3.999 << E.Start + 4.0 << E.Start + 1.5;
    uint32_t Seed = 2166136261u;
    for (size_t I = 0; I < Size; ++I)
        Seed = (Seed ^ Data[I]) * 16777619u;
    for (qsizetype I = Times.size() - 1; I > 0; --I) {
        Seed = Seed * 1103515245u + 12345u;
        Times.swapItemsAt(I, qsizetype(Seed >> 8) % (I + 1));
    }
    for (double T : Times) {
        int Last = -1;
        for (int I = 0; I < Entries.size(); ++I)
            if (Entries[I].Start <= T)
                Last = I;
        QString Expected = Last >= 0 && T < Entries[Last].End ? Entries[Last].Text : QString();
        // A script's earlier event still on screen shows when the last one has ended.
        if (Last >= 0 && T >= Entries[Last].End && L.FSourceFormat == TSubtitleFormat::Ass)
            for (int K = Last - 1; K >= 0 && K >= Last - 200; --K)
                if (T < Entries[K].End) {
                    Expected = Entries[K].Text;
                    break;
                }
        const QString Got = L.GetTextAt(T);
        FUZZ_CHECK(Got == Expected, QStringLiteral("GetTextAt(%1) gave %2, expected %3; list %4")
                                        .arg(T, 0, 'g', 17)
                                        .arg(Fuzz::Show(Got), Fuzz::Show(Expected),
                                             Describe(Entries)));
    }
}

} // namespace

FUZZ_INITIALIZE_QT()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1 || Size > kMaxInput)
        return -1;
    const bool Sort = Data[0] & 1;
    const double Rate = Rates[(Data[0] >> 1) & 15];
    const QByteArray File(reinterpret_cast<const char*>(Data + 1), qsizetype(Size - 1));

    TFilmCaptionList L1;
    const bool Read = L1.LoadFromBytes(File, Sort, Rate);
    FUZZ_CHECK(Read == (L1.Count() > 0), QStringLiteral("result %1 with %2 entries").arg(Read).arg(L1.Count()));
    FUZZ_CHECK(L1.FMaxLines >= 0 && L1.FMaxLines <= 3, QString::number(L1.FMaxLines));
    if (L1.FSourceFormat == TSubtitleFormat::Ass) {
        CheckScript(L1, Rate);
        if (Sort)
            CheckSearch(L1, Data, Size);
        Fuzz::EmptyFolder(Fuzz::ScratchDir());
        return 0;
    }
    const QList<TEntry> E1 = Snapshot(L1);
    for (const TEntry& E : E1)
        FUZZ_CHECK(!E.Text.isEmpty() && !E.Text.contains(u'\n') && !E.Text.contains(u'|'),
                   Fuzz::Show(E.Text));
    if (Sort)
        for (int I = 1; I < E1.size(); ++I)
            FUZZ_CHECK(!(E1[I].Start < E1[I - 1].Start), Describe(E1));

    const QByteArray B1 = L1.SaveToBytes();
    // The file written is exactly what SaveToBytes gives, and reads back as from bytes.
    const QString Path = QDir(Fuzz::ScratchDir()).filePath(QStringLiteral("subtitles.txt"));
    FUZZ_CHECK(L1.SaveToFile(Path), QStringLiteral("SaveToFile failed"));
    FUZZ_CHECK(Fuzz::ReadFile(Path) == B1, QStringLiteral("file differs from SaveToBytes"));
    FUZZ_CHECK(Fuzz::ListFolder(Fuzz::ScratchDir()) == QStringList{QStringLiteral("subtitles.txt")},
               Fuzz::ListFolder(Fuzz::ScratchDir()).join(u' '));

    // Read back at the same frame rate, as the player does for the same film.
    TFilmCaptionList L2;
    L2.LoadFromFile(Path, false, Rate);
    const QList<TEntry> E2 = Snapshot(L2);
    if (L1.FSourceFormat != TSubtitleFormat::SubRip || SubRipWritesEveryLine(L1)) {
        QList<TEntry> Expected;
        for (const TEntry& E : E1) {
            const QString Text = ReadBackText(E.Text, L1.FSourceFormat);
            if (!Text.isEmpty())
                Expected.append({Text, ReadBackStart(E.Start, L1), 0});
        }
        FUZZ_CHECK(E2.size() == Expected.size(),
                   QStringLiteral("read back %1 entries, expected %2\nfirst: %3\nsaved: %4\nagain: %5")
                       .arg(E2.size())
                       .arg(Expected.size())
                       .arg(Describe(E1), Fuzz::Show(B1), Describe(E2)));
        for (int I = 0; I < E2.size(); ++I) {
            FUZZ_CHECK(E2[I].Text == Expected[I].Text,
                       QStringLiteral("entry %1: text %2 read back as %3; saved %4")
                           .arg(I)
                           .arg(Fuzz::Show(Expected[I].Text), Fuzz::Show(E2[I].Text), Fuzz::Show(B1)));
            // Equal to a nanosecond: a time read as 3 + 53/100 s and one rounded from
            // 3.525 s to hundredths may differ in the last bit of the double.
            FUZZ_CHECK(std::abs(E2[I].Start - Expected[I].Start) < 1e-9,
                       QStringLiteral("entry %1 at %2 read back at %3, expected %4; saved %5")
                           .arg(I)
                           .arg(E1[I].Start, 0, 'g', 17)
                           .arg(E2[I].Start, 0, 'g', 17)
                           .arg(Expected[I].Start, 0, 'g', 17)
                           .arg(Fuzz::Show(B1)));
        }

        // One round normalises: saving the read-back list and reading it again changes nothing.
        const QByteArray B2 = L2.SaveToBytes();
        TFilmCaptionList L3;
        L3.LoadFromBytes(B2, false, Rate);
        const QList<TEntry> E3 = Snapshot(L3);
        FUZZ_CHECK(E3.size() == E2.size(), QStringLiteral("%1 then %2 entries").arg(E2.size()).arg(E3.size()));
        for (int I = 0; I < E3.size(); ++I)
            FUZZ_CHECK(E3[I].Text == E2[I].Text && SameStart(E3[I].Start, E2[I].Start),
                       QStringLiteral("entry %1 changed in a second round").arg(I));
        FUZZ_CHECK(L3.SaveToBytes() == B2, QStringLiteral("second save differs: %1 vs %2")
                                               .arg(Fuzz::Show(B2), Fuzz::Show(L3.SaveToBytes())));
    }

    if (Sort)
        CheckSearch(L1, Data, Size);
    Fuzz::EmptyFolder(Fuzz::ScratchDir());
    return 0;
}
