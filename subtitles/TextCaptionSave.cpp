// Subtitle files written back: each line form (braces and clock lines, SubRip, MPL2,
// TMPlayer) in its own form, the forms that are files of their own through
// TextCaptionForms.h, the file's own encoding and line break kept where they read back
// unchanged, and the list's save entry points. Needs Qt6::Core only.
#include "subtitles/TextCaptionFormatInternal.h"
#include "subtitles/TextCaptionForms.h"
#include "subtitles/TextCaptionList.h"
#include "subtitles/AssCaptions.h"

#include "base/AtomicWrite.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace TextCaptionFormatInternal;

double WritableSeconds(double T) {
    return T > 0 ? std::min(T, 359999999.0) : 0.0;
}

QString BarredText(QString Text) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    Text.replace(u'\r', u'|');
    Text.replace(u'\n', u'|');
    return Text;
}

namespace {

QString TwoDigits(int64_t N) {
    return QStringLiteral("%1").arg(N, 2, 10, QChar(u'0'));
}

// Whole seconds of a clock form: nearest second, halves to the even neighbour.
int64_t ClockSeconds(double T) {
    return int64_t(std::nearbyint(WritableSeconds(T)));
}

// "h:mm:ss:" of a clock line; hours of a day only, as the reader takes two digits.
QString ClockPrefix(int64_t Secs, bool TwoDigitHours) {
    const int64_t H = (Secs / 3600) % 24, M = (Secs / 60) % 60, S = Secs % 60;
    return (TwoDigitHours ? TwoDigits(H) : QString::number(H)) + u':' + TwoDigits(M) + u':' + TwoDigits(S);
}

// The end of entry I in whole seconds, when a clock line must say it: it has a stop time
// after its start, and the next entry does not start then anyway.
bool ClockEnd(const std::vector<std::unique_ptr<TFilmCaptionData>>& Items, size_t I, int64_t& End) {
    const TFilmCaptionData& E = *Items[I];
    if (!E.HasStopTime())
        return false;
    End = ClockSeconds(E.FStopTime);
    if (End <= ClockSeconds(E.FStartTime))
        return false;
    return I + 1 >= Items.size() || ClockSeconds(Items[I + 1]->FStartTime) != End;
}

QString FormatClock(const std::vector<std::unique_ptr<TFilmCaptionData>>& Items) {
    QString Out;
    for (size_t I = 0; I < Items.size(); ++I) {
        // Each line as the file wrote its time (see ClockLineForm): "00:01:02=" stays so;
        // a new subtitle gets "0:01:02:".
        const QString& Form = Items[I]->FFormFields;
        const bool Known = Form == u"h:" || Form == u"h=" || Form == u"h " || Form == u"hh:" || Form == u"hh=" ||
                           Form == u"hh ";
        const bool TwoDigitHours = Known && Form.startsWith(u"hh");
        const QString Prefix = ClockPrefix(ClockSeconds(Items[I]->FStartTime), TwoDigitHours);
        const QString Text = BarredText(Items[I]->FText);
        QChar Separator = Known ? Form.back() : QChar(u':');
        // A text that begins like the rest of a SubRip timing ("000 --> 00:00:04,000")
        // would make the line read as one; another separator of the form keeps it text.
        for (const QChar Other : {u'=', u' '})
            if (IsSubRipTiming(Prefix + Separator + Text))
                Separator = Other;
        Out += Prefix + Separator + Text + QStringLiteral("\r\n");
        int64_t End;
        if (ClockEnd(Items, I, End))
            Out += ClockPrefix(End, TwoDigitHours) + QStringLiteral(":\r\n");
    }
    return Out;
}

QString FormatTmPlayer(const std::vector<std::unique_ptr<TFilmCaptionData>>& Items) {
    QString Out;
    for (size_t I = 0; I < Items.size(); ++I) {
        const QString Prefix = ClockPrefix(ClockSeconds(Items[I]->FStartTime), true);
        // A numbered line without text would end the subtitle instead.
        QStringList Parts;
        for (const QString& Part : BarredText(Items[I]->FText).split(u'|'))
            if (const QString Trimmed = TrimControls(Part).toString(); !Trimmed.isEmpty())
                Parts << Trimmed;
        if (Parts.isEmpty())
            continue;
        // Numbered lines of one time join into one subtitle; at most 9 numbers exist, so
        // the ninth line takes the rest.
        for (int N = 0; N < std::min<int>(int(Parts.size()), 9); ++N) {
            const QString Line = N == 8 ? Parts.mid(8).join(u'|') : Parts[N];
            Out += Prefix + u',' + QString::number(N + 1) + u'=' + Line + QStringLiteral("\r\n");
        }
        int64_t End;
        if (ClockEnd(Items, I, End))
            Out += ClockPrefix(End, true) + QStringLiteral(",1=\r\n");
    }
    return Out;
}

int64_t Frames(double T, double Rate) {
    return int64_t(std::min(std::nearbyint(WritableSeconds(T) * Rate), 2147483647.0));
}

QString FormatMicroDvd(const TFilmCaptionList& L) {
    QString Out;
    const double Rate = L.FFrameRate >= 1.0 ? L.FFrameRate : 25.0;
    if (!L.FFrameRateLine.isEmpty())
        Out += L.FFrameRateLine + QStringLiteral("\r\n");
    for (size_t I = 0; I < L.FItems.size(); ++I) {
        const TFilmCaptionData& E = *L.FItems[I];
        const int64_t Start = Frames(E.FStartTime, Rate);
        const QString Rest = u'{' + (E.HasStopTime() ? QString::number(Frames(E.FStopTime, Rate)) : QString()) +
                             u'}' + BarredText(E.FText);
        QString Line = u'{' + QString::number(Start) + u'}' + Rest;
        // The reader takes no line shorter than 7 characters: "{0}{}ab" is "{000}{}ab".
        if (Line.size() < 7)
            Line.insert(1, QString(7 - Line.size(), u'0'));
        // A first subtitle that would read as a frame-rate line ("{1}{1}25 fps") gets a
        // sign on its frame, which the reader takes and the rate line does not.
        double Unused;
        if (I == 0 && L.FFrameRateLine.isEmpty() && FrameRateLine(Line, Unused))
            Line = QStringLiteral("{+") + QString::number(Start) + u'}' + Rest;
        Out += Line + QStringLiteral("\r\n");
    }
    return Out;
}

QString FormatMpl2(const std::vector<std::unique_ptr<TFilmCaptionData>>& Items) {
    QString Out;
    for (const auto& E : Items) {
        // The reader takes up to 9 digits.
        const auto Tenths = [](double T) {
            return int64_t(std::min(std::nearbyint(WritableSeconds(T) * 10), 999999999.0));
        };
        Out += u'[' + QString::number(Tenths(E->FStartTime)) + QStringLiteral("][") +
               (E->HasStopTime() ? QString::number(Tenths(E->FStopTime)) : QString()) + u']' +
               BarredText(E->FText) + QStringLiteral("\r\n");
    }
    return Out;
}

QString SubRipTimeText(double T) {
    const auto Ms = int64_t(std::nearbyint(WritableSeconds(T) * 1000));
    return TwoDigits(Ms / 3600000) + u':' + TwoDigits(Ms / 60000 % 60) + u':' + TwoDigits(Ms / 1000 % 60) +
           u',' + QStringLiteral("%1").arg(Ms % 1000, 3, 10, QChar(u'0'));
}

QString FormatSubRip(const std::vector<std::unique_ptr<TFilmCaptionData>>& Items) {
    QString Out;
    int Number = 0;
    for (size_t I = 0; I < Items.size(); ++I) {
        const TFilmCaptionData& E = *Items[I];
        QStringList Lines;
        for (const QString& Line : BarredText(E.FText).split(u'|')) {
            // A blank line would end the block.
            const QString Trimmed = TrimControls(Line).toString();
            if (!Trimmed.isEmpty())
                Lines << Trimmed;
        }
        // A line that would end the block (see IsSubRipTextLine) is written as it is: it
        // then reads back as what it looks like.
        if (Lines.isEmpty())
            continue;
        // A subtitle without an end time ends as the search ends it.
        double Stop = E.HasStopTime() ? E.FStopTime : E.DisplayEnd();
        if (!E.HasStopTime() && I + 1 < Items.size() && Items[I + 1]->FStartTime > E.FStartTime)
            Stop = std::min(Stop, Items[I + 1]->FStartTime);
        Out += QString::number(++Number) + QStringLiteral("\r\n") + SubRipTimeText(E.FStartTime) +
               QStringLiteral(" --> ") + SubRipTimeText(Stop) +
               (E.FFormFields.isEmpty() ? QString() : u' ' + E.FFormFields) + QStringLiteral("\r\n") +
               Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n");
    }
    return Out;
}

} // namespace

QByteArray TFilmCaptionList::SaveToBytes() const {
    QString Text;
    switch (FSourceFormat) {
    case TSubtitleFormat::Lines: Text = FormatClock(FItems); break;
    case TSubtitleFormat::TmPlayer: Text = FormatTmPlayer(FItems); break;
    case TSubtitleFormat::MicroDvd: Text = FormatMicroDvd(*this); break;
    case TSubtitleFormat::SubRip: Text = FormatSubRip(FItems); break;
    case TSubtitleFormat::Mpl2: Text = FormatMpl2(FItems); break;
    case TSubtitleFormat::Ass: Text = FormatAssScript(*this); break;
    default:
        if (const TSubtitleFileForm* Form = FindSubtitleFileForm(FSourceFormat))
            Text = Form->Write(*this);
        else
            Text = FormatClock(FItems);
        break;
    }
    // Texts hold no line breaks (they are written with bars or as lines of their own), so
    // every CR LF is a line end of the form.
    if (FLineEnd != u"\r\n")
        Text.replace(QStringLiteral("\r\n"), FLineEnd);
    // The file's own encoding, unless it cannot hold a character or its bytes would be
    // taken for another encoding when read again (code-page bytes that happen to form
    // valid UTF-8, ISO-8859-2 text without its telling letters): UTF-8 with a BOM then
    // reads back unchanged.
    QByteArray Out;
    if (EncodeSubtitleText(Text, FEncoding, Out)) {
        TSubtitleEncoding Again;
        if (DecodeSubtitleBytes(Out, FEncodingChoice, Again) == Text)
            return Out;
    }
    const QByteArray Utf8 = Text.toUtf8();
    if (QString::fromUtf8(Utf8) == Text)
        return QByteArray("\xEF\xBB\xBF") + Utf8;
    // Lone surrogates (from a damaged UTF-16 file) have no UTF-8 form; UTF-16 with a BOM
    // keeps them as they were read.
    EncodeSubtitleText(Text, TSubtitleEncoding::Utf16LeBom, Out);
    return Out;
}

double TFilmCaptionList::TimeUnit() const {
    switch (FSourceFormat) {
    case TSubtitleFormat::Lines:
    case TSubtitleFormat::TmPlayer: return 1.0;
    case TSubtitleFormat::MicroDvd: return 1.0 / (FFrameRate >= 1.0 ? FFrameRate : 25.0);
    case TSubtitleFormat::SubRip: return 0.001;
    case TSubtitleFormat::Mpl2: return 0.1;
    case TSubtitleFormat::Ass: return 0.01;
    default:
        if (const TSubtitleFileForm* Form = FindSubtitleFileForm(FSourceFormat))
            return Form->TimeUnit;
        return 1.0;
    }
}

double TFilmCaptionList::ShiftInUnits(double Seconds) const {
    const double Unit = TimeUnit();
    return std::round(Seconds / Unit) * Unit;
}

bool TFilmCaptionList::SaveToFile(const QString& FileName) {
    if (FileName.isEmpty())
        return false;
    // What was not understood would be lost: the file read is never written over then.
    const QString Target = QFileInfo(FileName).canonicalFilePath();
    if (!ReadCompletely() && !FFileName.isEmpty() &&
        (FileName == FFileName || (!Target.isEmpty() && Target == QFileInfo(FFileName).canonicalFilePath())))
        throw ESubtitleFileError(
            QStringLiteral("%1 was not written: %2").arg(FileName, UnreadReason()).toStdString());
    const QByteArray Data = SaveToBytes();
    if (const QString Error = WriteFileAtomicallyError(FileName, Data); !Error.isEmpty())
        throw ESubtitleFileError(Error.toStdString());
    FFileName = FileName;
    if (Data.startsWith("\xEF\xBB\xBF"))
        FEncoding = TSubtitleEncoding::Utf8Bom;
    return true;
}

bool TFilmCaptionList::CanSaveInPlace() const {
    return !FFileName.isEmpty();
}

bool TFilmCaptionList::Save() {
    return SaveToFile(FFileName);
}
