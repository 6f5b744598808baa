// Subtitle file formats: the line forms that are read (braces and clock lines, SubRip,
// MPL2, TMPlayer), the dispatch to the forms that are files of their own
// (TextCaptionForms.h), and the list's load entry points. The encodings are in
// TextCaptionEncoding.cpp, the writing back in TextCaptionSave.cpp. Needs Qt6::Core only.
#include "subtitles/TextCaptionFormatInternal.h"
#include "subtitles/TextCaptionForms.h"
#include "subtitles/TextCaptionList.h"
#include "subtitles/AssCaptions.h"
#include "subtitles/CaptionStyle.h"
#include "base/SafeRead.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace TextCaptionFormatInternal;

namespace {

bool StrToIntField(QStringView S, int32_t& Value) {
    qsizetype I = 0;
    while (I < S.size() && S[I] == u' ')
        ++I;
    bool Negative = false;
    if (I < S.size() && (S[I] == u'+' || S[I] == u'-')) {
        Negative = S[I] == u'-';
        ++I;
    }
    int Base = 10;
    if (I < S.size() && (S[I] == u'$' || S[I] == u'x' || S[I] == u'X')) {
        Base = 16;
        ++I;
    } else if (I + 1 < S.size() && S[I] == u'0' && (S[I + 1] == u'x' || S[I + 1] == u'X')) {
        Base = 16;
        I += 2;
    }
    if (I >= S.size())
        return false;
    uint64_t Acc = 0;
    for (; I < S.size(); ++I) {
        const char16_t C = S[I].unicode();
        int Digit;
        if (C >= u'0' && C <= u'9')
            Digit = C - u'0';
        else if (Base == 16 && C >= u'a' && C <= u'f')
            Digit = C - u'a' + 10;
        else if (Base == 16 && C >= u'A' && C <= u'F')
            Digit = C - u'A' + 10;
        else
            return false;
        Acc = Acc * Base + Digit;
        if (Acc > 0xFFFFFFFFull)
            return false;
    }
    if (Base == 10) {
        if (Acc > (Negative ? 2147483648ull : 2147483647ull))
            return false;
        Value = Negative ? int32_t(-int64_t(Acc)) : int32_t(Acc);
    } else {
        const auto Bits = int32_t(uint32_t(Acc));
        Value = Negative ? int32_t(0u - uint32_t(Bits)) : Bits;
    }
    return true;
}

// Copy(S, Pos, Count) with 1-based Pos, truncated at the end of S.
QStringView Copy(QStringView S, qsizetype Pos, qsizetype Count) {
    if (Pos < 1 || Pos > S.size())
        return {};
    return S.mid(Pos - 1, Count);
}

QChar CharAt(QStringView S, qsizetype Pos) {
    return Pos >= 1 && Pos <= S.size() ? S[Pos - 1] : QChar();
}

// Where the fields of a clock line lie (1-based, as ParseCaptionLine counts): each is
// one character when the separator follows its first digit, else two; the text begins at
// T, after one separator character of any kind.
struct TClockFields {
    qsizetype HourLen, M, MinLen, Sec, SecLen, T;
};

TClockFields ClockFieldsOf(QStringView S) {
    TClockFields F;
    F.HourLen = CharAt(S, 2) == u':' ? 1 : 2;
    F.M = F.HourLen + 2;
    F.MinLen = CharAt(S, F.M + 1) == u':' ? 1 : 2;
    F.Sec = F.M + F.MinLen + 1;
    const QChar AfterSec = CharAt(S, F.Sec + 1);
    F.SecLen = AfterSec == u':' || AfterSec == u'=' ? 1 : 2;
    F.T = F.Sec + F.SecLen + 1;
    return F;
}

} // namespace

QStringView TrimControls(QStringView S) {
    qsizetype B = 0, E = S.size();
    while (B < E && S[B].unicode() <= 32)
        ++B;
    while (E > B && S[E - 1].unicode() <= 32)
        --E;
    return S.sliced(B, E - B);
}

TFilmCaptionData* TFilmCaptionList::ParseCaptionLine(const QString& Line, double FrameRate) {
    const QStringView S(Line);
    const qsizetype Len = S.size();
    if (Len < 7)
        return nullptr;
    double Start = 0;
    QString Text;
    if (S[0] == u'{') {
        const qsizetype P1 = S.indexOf(u'}') + 1; // 1-based, 0 when missing
        if (P1 == 0)
            return nullptr;
        qsizetype P2 = S.indexOf(u'}', P1) + 1;
        if (P2 == 0)
            P2 = P1;
        int32_t Frame;
        if (!StrToIntField(Copy(S, 2, P1 - 2), Frame))
            return nullptr;
        Start = double(Frame) / FrameRate;
        Text = S.sliced(P2).toString();
    } else {
        const TClockFields F = ClockFieldsOf(S);
        const qsizetype HourLen = F.HourLen, M = F.M, MinLen = F.MinLen, Sec = F.Sec, SecLen = F.SecLen, T = F.T;
        int32_t H, Mi, Se;
        if (!StrToIntField(Copy(S, 1, HourLen), H) || !StrToIntField(Copy(S, M, MinLen), Mi) ||
            !StrToIntField(Copy(S, Sec, SecLen), Se))
            return nullptr;
        Start = double(uint16_t(H)) * 3600 + double(uint16_t(Mi)) * 60 + double(uint16_t(Se));
        Text = TrimControls(Copy(S, T, Len)).toString();
    }
    if (Text.isEmpty())
        return nullptr;
    return new TFilmCaptionData(Text, Start);
}

QString TFilmCaptionList::BarsToLineBreaks(const QString& S) {
    QString R = S;
    return R.replace(u'|', u'\r');
}

QString TFilmCaptionList::LineBreaksToBars(const QString& S) {
    QString R = S;
    return R.replace(u'\r', u'|');
}

namespace {

// The lines of Text, split at CR, LF or CR LF.
std::vector<QStringView> SplitLines(QStringView All) {
    std::vector<QStringView> Lines;
    qsizetype Pos = 0;
    while (Pos < All.size()) {
        qsizetype End = Pos;
        while (End < All.size() && All[End] != u'\r' && All[End] != u'\n')
            ++End;
        Lines.push_back(All.sliced(Pos, End - Pos));
        if (End < All.size() && All[End] == u'\r' && End + 1 < All.size() && All[End + 1] == u'\n')
            ++End;
        Pos = End + 1;
    }
    return Lines;
}

bool IsDigitOrBlank(QChar C) {
    return (C >= u'0' && C <= u'9') || C == u' ';
}

// One SubRip time from Pos on: "hh:mm:ss" (or "mm:ss" before the fraction), then "," or
// "." (or ":" before exactly three digits) and 0 to 3 (or more, cut)
// digits; blanks inside read as zeros; an optional "-" before it makes it 0. Digits after
// the separator are a fraction of a second (",5" 0.5 s, ",  5" 0.005 s). Pos moves past
// it; false when there is none.
bool SubRipTime(QStringView S, qsizetype& Pos, double& Seconds) {
    qsizetype I = Pos;
    while (I < S.size() && S[I] == u' ')
        ++I;
    const bool Negative = I < S.size() && S[I] == u'-';
    if (Negative)
        ++I;
    double Fields[3] = {0, 0, 0};
    for (int F = 0; F < 3; ++F) {
        if (F > 0) {
            // "mm:ss,mmm" without its hours, as some editors write short films: the
            // fraction must follow then.
            if (F == 2 && I < S.size() && (S[I] == u',' || S[I] == u'.')) {
                Fields[2] = Fields[1];
                Fields[1] = Fields[0];
                Fields[0] = 0;
                break;
            }
            if (I >= S.size() || S[I] != u':')
                return false;
            ++I;
        }
        // Digits, and blanks before a digit (zeros); at most 8 places.
        const qsizetype From = I;
        bool AnyDigit = false;
        double Value = 0;
        while (I < S.size() && I - From < 8) {
            if (S[I] == u' ') {
                qsizetype K = I;
                while (K < S.size() && S[K] == u' ')
                    ++K;
                if (K >= S.size() || !S[K].isDigit() || S[K].unicode() > u'9')
                    break;
                Value *= 10;
            } else if (S[I] >= u'0' && S[I] <= u'9') {
                AnyDigit = true;
                Value = Value * 10 + (S[I].unicode() - u'0');
            } else {
                break;
            }
            ++I;
        }
        if (!AnyDigit)
            return false;
        Fields[F] = Value;
    }
    double Fraction = 0;
    auto IsDigit = [&](qsizetype K) { return K < S.size() && S[K] >= u'0' && S[K] <= u'9'; };
    // "hh:mm:ss:mmm": three digits of milliseconds after a colon, as some editors write.
    const bool ColonMilliseconds = I < S.size() && S[I] == u':' && IsDigit(I + 1) && IsDigit(I + 2) &&
                                   IsDigit(I + 3) && !IsDigit(I + 4);
    if (I < S.size() && (S[I] == u',' || S[I] == u'.' || ColonMilliseconds)) {
        ++I;
        // Digits and blanks up to the last digit; blanks before a digit are zeros.
        qsizetype End = I, LastDigit = -1;
        while (End < S.size() && IsDigitOrBlank(S[End])) {
            if (S[End] != u' ')
                LastDigit = End;
            ++End;
        }
        if (LastDigit >= 0) {
            double Scale = 0.1;
            for (qsizetype K = I; K <= LastDigit && K < I + 3; ++K, Scale /= 10)
                Fraction += (S[K] == u' ' ? 0 : S[K].unicode() - u'0') * Scale;
            I = LastDigit + 1;
        }
    }
    Pos = I;
    Seconds = Negative ? 0.0 : Fields[0] * 3600 + Fields[1] * 60 + Fields[2] + Fraction;
    // Milliseconds, as the form holds them.
    Seconds = std::round(Seconds * 1000) / 1000;
    return true;
}

// A SubRip timing line "hh:mm:ss,mmm --> hh:mm:ss,mmm", anything after the end time
// (the box coordinates "X1:... X2:... Y1:... Y2:..."); its start and end in seconds, and
// what follows the end time, trimmed, in Rest when asked for.
bool SubRipTiming(QStringView Line, double& Start, double& Stop, QString* Rest = nullptr) {
    const qsizetype Arrow = Line.indexOf(u"-->");
    if (Arrow < 0)
        return false;
    qsizetype Pos = 0;
    if (!SubRipTime(Line.first(Arrow), Pos, Start))
        return false;
    while (Pos < Arrow && Line[Pos].unicode() <= 32)
        ++Pos;
    if (Pos != Arrow)
        return false;
    Pos = Arrow + 3;
    if (!SubRipTime(Line, Pos, Stop))
        return false;
    if (Pos < Line.size() && Line[Pos].unicode() > 32)
        return false;
    // Only words are kept (coordinates begin with a letter): digits there would be read
    // as more of the end time once written back behind it.
    if (Rest) {
        const QStringView After = TrimControls(Line.sliced(Pos));
        *Rest = !After.isEmpty() && After.front().isLetter() ? After.toString() : QString();
    }
    return true;
}

bool AllDigits(QStringView S) {
    if (S.isEmpty())
        return false;
    for (QChar C : S)
        if (C < u'0' || C > u'9')
            return false;
    return true;
}

// "hh:mm:ss,N=text" of TMPlayer: the time in seconds, N and the trimmed text.
bool TmPlayerLine(QStringView Line, double& Start, int& Number, QString& Text) {
    static const QRegularExpression Form(QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2}):(\d{1,2}),(\d)=(.*)$)"));
    const QRegularExpressionMatch M = Form.match(Line);
    if (!M.hasMatch())
        return false;
    Start = M.capturedView(1).toInt() * 3600.0 + M.capturedView(2).toInt() * 60.0 + M.capturedView(3).toInt();
    Number = M.capturedView(4).toInt();
    Text = TrimControls(M.capturedView(5)).toString();
    return true;
}

// A clock line without text ("00:00:13:", "0:00:13="): the end of the subtitle before.
bool ClockEndLine(QStringView Line, double& Time) {
    static const QRegularExpression Form(QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2}):(\d{1,2})[:= ]?\s*$)"));
    const QRegularExpressionMatch M = Form.match(Line);
    if (!M.hasMatch())
        return false;
    Time = M.capturedView(1).toInt() * 3600.0 + M.capturedView(2).toInt() * 60.0 + M.capturedView(3).toInt();
    return true;
}

// An MPL2 line "[start][stop]text", times in tenths of a second (the stop may be empty),
// "|" between lines, each line trimmed, blank lines around the text dropped; the "/" of
// italics stays in the text. Start, stop (NaN for none) and text; false for any other
// line.
bool Mpl2Line(QStringView Line, double& Start, double& Stop, QString& Text) {
    if (!Line.startsWith(u'['))
        return false;
    static const QRegularExpression Mpl2(QStringLiteral(R"(^\[(\d{1,9})\]\[(\d{0,9})\](.*)$)"));
    const QRegularExpressionMatch Match = Mpl2.match(Line);
    if (!Match.hasMatch())
        return false;
    QStringList Parts;
    for (QStringView Part : Match.capturedView(3).split(u'|'))
        Parts << TrimControls(Part).toString();
    while (!Parts.isEmpty() && Parts.front().isEmpty())
        Parts.removeFirst();
    while (!Parts.isEmpty() && Parts.back().isEmpty())
        Parts.removeLast();
    Start = Match.capturedView(1).toLongLong() / 10.0;
    Stop = Match.capturedView(2).isEmpty() ? std::numeric_limits<double>::quiet_NaN()
                                           : Match.capturedView(2).toLongLong() / 10.0;
    Text = Parts.join(u'|');
    return true;
}

// How a clock line that ParseCaptionLine took writes its time, for a save to write it the
// same way: "hh" for two-digit hours ("00:01:02:", as TMPlayer editors write), else "h",
// then the character before the text (":", "=" or a blank). Empty for any other.
QString ClockLineForm(QStringView S) {
    const TClockFields F = ClockFieldsOf(S);
    const QChar Separator = CharAt(S, F.T - 1);
    if (Separator != u':' && Separator != u'=' && Separator != u' ')
        return QString();
    return (F.HourLen == 2 ? QStringLiteral("hh") : QStringLiteral("h")) + Separator;
}

// A braces line that ParseCaptionLine takes (its first group an integer).
bool IsBracesLine(QStringView Line) {
    if (!Line.startsWith(u'{'))
        return false;
    const qsizetype Close = Line.indexOf(u'}');
    int32_t Frame;
    return Close > 0 && StrToIntField(Line.sliced(1, Close - 1), Frame);
}

// The stop frame of a braces line: the integer in its second group, when there is one.
bool BracesStopFrame(QStringView Line, int32_t& Frame) {
    const qsizetype P1 = Line.indexOf(u'}');
    if (P1 < 0 || P1 + 1 >= Line.size() || Line[P1 + 1] != u'{')
        return false;
    const qsizetype P2 = Line.indexOf(u'}', P1 + 1);
    return P2 > P1 && StrToIntField(Line.sliced(P1 + 2, P2 - P1 - 2), Frame);
}

} // namespace

namespace TextCaptionFormatInternal {

bool FrameRateLine(QStringView Line, double& Rate) {
    static const QRegularExpression Form(
        QStringLiteral(R"(^\{\s*([01])\}\{\s*([01])\}\s*(\d{1,3}(?:[.,]\d{1,6})?)(?:$|[^\d.,].*$))"));
    const QRegularExpressionMatch M = Form.match(Line);
    if (!M.hasMatch() || M.capturedView(1) != M.capturedView(2))
        return false;
    const double Value = M.captured(3).replace(u',', u'.').toDouble();
    if (Value < 1.0 || Value > 240.0)
        return false;
    Rate = Value;
    return true;
}

bool IsSubRipTiming(QStringView Line) {
    double A, B;
    return SubRipTiming(Line, A, B);
}

} // namespace TextCaptionFormatInternal

namespace {

// Forms an entry was read in, for choosing the form a save writes.
enum class TForm { Clock, TmPlayer, MicroDvd, SubRip, Mpl2 };

struct TParsedEntry {
    std::unique_ptr<TFilmCaptionData> Entry;
    TForm Form;
};

// A block's text ends at a line that is no subtitle text: blank, the next timing line or
// block number, or a line of another form.
bool EndsSubRipBlock(const std::vector<QStringView>& Lines, size_t J) {
    const QStringView Trimmed = TrimControls(Lines[J]);
    if (Trimmed.isEmpty() || IsSubRipTiming(Lines[J]))
        return true;
    if (AllDigits(Trimmed) && J + 1 < Lines.size() && IsSubRipTiming(Lines[J + 1]))
        return true;
    double A, B;
    int N;
    QString T;
    return IsBracesLine(Lines[J]) || Mpl2Line(Lines[J], A, B, T) || TmPlayerLine(Lines[J], A, N, T);
}

struct TReadResult {
    std::vector<TParsedEntry> Entries;
    int Count[5] = {};       // lines or blocks of each TForm met, entries or not
    TForm FirstForm = TForm::Clock;
    bool AnyForm = false;
    double FrameRate = 25;
    QString FrameRateLine;
    // Non-blank lines that are none of the forms, and the 0-based index of the first.
    int Unread = 0;
    size_t FirstUnread = 0;
    // The first of those lines, where a form this program does not read shows itself.
    std::vector<QStringView> UnreadLines;
};

TReadResult ReadSubtitleLines(const std::vector<QStringView>& Lines, double FrameRate) {
    TReadResult R;
    R.FrameRate = FrameRate;
    auto Met = [&](TForm Form) {
        ++R.Count[int(Form)];
        if (!R.AnyForm)
            R.FirstForm = Form;
        R.AnyForm = true;
    };
    auto Add = [&](TFilmCaptionData* E, TForm Form) {
        if (E)
            R.Entries.push_back({std::unique_ptr<TFilmCaptionData>(E), Form});
    };
    // The entry a text-less clock line ends: the last clock entry, when it is the last
    // entry read and starts no later.
    auto EndPrevious = [&](double Time) {
        if (R.Entries.empty())
            return;
        TParsedEntry& Last = R.Entries.back();
        if ((Last.Form == TForm::Clock || Last.Form == TForm::TmPlayer) && !Last.Entry->HasStopTime() &&
            Last.Entry->FStartTime <= Time)
            Last.Entry->FStopTime = Time;
    };
    bool SeenBraces = false;
    bool Joinable = false; // the last entry is a TMPlayer entry more numbered lines may join
    size_t I = 0;
    while (I < Lines.size()) {
        const QStringView Line = Lines[I];
        const bool WasJoinable = Joinable;
        Joinable = false;
        double Start = 0, Stop = 0;
        QString Coordinates;
        if (SubRipTiming(Line, Start, Stop, &Coordinates)) {
            Met(TForm::SubRip);
            QStringList Text;
            size_t J = I + 1;
            for (; J < Lines.size() && !EndsSubRipBlock(Lines, J); ++J)
                Text << TrimControls(Lines[J]).toString();
            if (!Text.isEmpty()) {
                auto* E = new TFilmCaptionData(Text.join(u'|'), Start);
                E->FStopTime = Stop;
                // Written back after the times; the box places the subtitle.
                E->FFormFields = Coordinates;
                E->FFormPlacement = SubRipBoxPlacement(Coordinates);
                Add(E, TForm::SubRip);
            }
            I = J;
            continue;
        }
        ++I;
        int Number = 0;
        QString Text;
        if (TmPlayerLine(Line, Start, Number, Text)) {
            Met(TForm::TmPlayer);
            if (Text.isEmpty()) {
                if (Number == 1)
                    EndPrevious(Start);
                continue;
            }
            TParsedEntry* Last = R.Entries.empty() ? nullptr : &R.Entries.back();
            if (Number > 1 && WasJoinable && Last->Entry->FStartTime == Start) {
                Last->Entry->FText += u'|' + Text;
            } else {
                Add(new TFilmCaptionData(Text, Start), TForm::TmPlayer);
            }
            Joinable = true;
            continue;
        }
        if (ClockEndLine(Line, Start)) {
            Met(TForm::Clock);
            EndPrevious(Start);
            continue;
        }
        if (Mpl2Line(Line, Start, Stop, Text)) {
            Met(TForm::Mpl2);
            if (!Text.isEmpty()) {
                auto* E = new TFilmCaptionData(Text, Start);
                E->FStopTime = Stop;
                Add(E, TForm::Mpl2);
            }
            continue;
        }
        if (IsBracesLine(Line)) {
            Met(TForm::MicroDvd);
            if (!SeenBraces) {
                SeenBraces = true;
                double Rate;
                if (FrameRateLine(Line, Rate)) {
                    R.FrameRate = Rate;
                    R.FrameRateLine = Line.toString();
                    continue;
                }
            }
            const QString S = Line.toString();
            TFilmCaptionData* E = TFilmCaptionList::ParseCaptionLine(S, R.FrameRate);
            int32_t StopFrame;
            if (E && BracesStopFrame(Line, StopFrame))
                E->FStopTime = StopFrame / R.FrameRate;
            Add(E, TForm::MicroDvd);
            continue;
        }
        if (TFilmCaptionData* E = TFilmCaptionList::ParseCaptionLine(Line.toString(), R.FrameRate)) {
            E->FFormFields = ClockLineForm(Line);
            Met(TForm::Clock);
            Add(E, TForm::Clock);
            continue;
        }
        // A SubRip block number (its block may have no text) is understood too.
        const QStringView Trimmed = TrimControls(Line);
        if (Trimmed.isEmpty() || (AllDigits(Trimmed) && I < Lines.size() && IsSubRipTiming(Lines[I])))
            continue;
        if (R.Unread++ == 0)
            R.FirstUnread = I - 1;
        if (R.UnreadLines.size() < 20)
            R.UnreadLines.push_back(Line);
    }
    return R;
}

// The form a file of these entries is saved in: the most common one, the first met of
// equally common ones. Plain clock lines join the TMPlayer form when the file has both.
TSubtitleFormat ChooseFormat(const TReadResult& R) {
    int Count[5];
    std::copy(std::begin(R.Count), std::end(R.Count), Count);
    TForm First = R.FirstForm;
    if (Count[int(TForm::TmPlayer)] > 0) {
        Count[int(TForm::TmPlayer)] += Count[int(TForm::Clock)];
        Count[int(TForm::Clock)] = 0;
        if (First == TForm::Clock)
            First = TForm::TmPlayer;
    }
    TForm Best = First;
    for (int F = 0; F < 5; ++F)
        if (Count[F] > Count[int(Best)])
            Best = TForm(F);
    switch (Best) {
    case TForm::Clock: return TSubtitleFormat::Lines;
    case TForm::TmPlayer: return TSubtitleFormat::TmPlayer;
    case TForm::MicroDvd: return TSubtitleFormat::MicroDvd;
    case TForm::SubRip: return TSubtitleFormat::SubRip;
    case TForm::Mpl2: return TSubtitleFormat::Mpl2;
    }
    return TSubtitleFormat::Lines;
}

} // namespace

namespace {

// The line break of a text: its first CR LF, LF or CR; CR LF when it has none.
QString LineEndOf(QStringView Text) {
    const qsizetype At = Text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (At < 0)
        return QStringLiteral("\r\n");
    if (Text[At] == u'\n')
        return QStringLiteral("\n");
    return At + 1 < Text.size() && Text[At + 1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
}

} // namespace

bool TFilmCaptionList::LoadFromBytes(const QByteArray& Data, bool Sort, double FrameRate) {
    if (FrameRate < 1.0)
        FrameRate = 25.0;
    TSubtitleEncoding Encoding;
    const QString Text = DecodeSubtitleBytes(Data, FEncodingChoice, Encoding);
    if (IsAssScript(Text)) {
        TAssRead Script = ReadAssScript(Text);
        const bool Result = !Script.Entries.empty();
        TCaptionSource Source{FFileName, Encoding, TSubtitleFormat::Ass};
        Source.LineEnd = Script.Script->LineEnd;
        Source.UnreadLines = Script.Script->UnreadLines;
        Source.FirstUnreadLine = Script.Script->FirstUnreadLine;
        Source.AssScript = std::move(Script.Script);
        AddEntries(Script.Entries, Source);
        if (Sort)
            this->Sort();
        return Result;
    }
    const std::vector<QStringView> Lines = SplitLines(Text);
    // A form that is a file of its own reads the whole file; otherwise the line forms.
    TFormRead Read;
    TCaptionSource Source{FFileName, Encoding};
    Source.FrameRate = FrameRate;
    const TSubtitleFileForm* FileForm = nullptr;
    for (const TSubtitleFileForm* Form : SubtitleFileForms())
        if (Form->Recognise(Lines)) {
            FileForm = Form;
            break;
        }
    if (FileForm) {
        Read.FrameRate = FrameRate;
        FileForm->Read(Lines, Read);
        Source.Format = FileForm->Format;
        // A form claims the file only with a subtitle read from it: its marks alone (a
        // header among lines of other forms) would make a save of what was not understood
        // read otherwise the next time.
        if (Read.Entries.empty()) {
            Read = TFormRead();
            FileForm = nullptr;
        }
    }
    if (!FileForm) {
        TReadResult LineRead = ReadSubtitleLines(Lines, FrameRate);
        Source.Format = ChooseFormat(LineRead);
        Source.FrameRate = LineRead.FrameRate;
        Source.FrameRateLine = LineRead.FrameRateLine;
        for (auto& P : LineRead.Entries)
            Read.Entries.push_back(std::move(P.Entry));
        Read.Unread = LineRead.Unread;
        Read.FirstUnread = LineRead.FirstUnread;
        // A form that is known but not read is named, so that the file is refused
        // for what it is; whatever its lines happened to give is not shown. Its marks
        // are looked for only in lines no form read: a subtitle's text may begin with
        // "Dialogue:" or hold "<tt>" and still be a subtitle.
        Source.UnreadForm = UnreadFormName(Data, LineRead.UnreadLines);
        if (!Source.UnreadForm.isEmpty())
            Read.Entries.clear();
    }
    Source.Header = Read.Header;
    Source.LineEnd = LineEndOf(Text);
    Source.UnreadLines = Read.Unread;
    Source.FirstUnreadLine = Read.Unread > 0 ? int32_t(Read.FirstUnread + 1) : 0;
    for (auto& E : Read.Entries)
        E->FText = BarsToLineBreaks(E->FText);
    const bool Result = !Read.Entries.empty();
    AddEntries(Read.Entries, Source);
    if (Sort)
        this->Sort();
    return Result;
}

QString TFilmCaptionList::UnreadReason() const {
    if (!FUnreadForm.isEmpty())
        return QStringLiteral("%1 subtitles are not read by this program").arg(FUnreadForm);
    if (FUnreadLines > 0)
        return QStringLiteral("line %1 is not a subtitle line of the file's form (%2 such lines)")
            .arg(FFirstUnreadLine)
            .arg(FUnreadLines);
    if (FTextsCut)
        return QStringLiteral("a subtitle was longer than %1 characters and was cut when it was read")
            .arg(MaxCaptionText);
    return QString();
}

bool TFilmCaptionList::LoadFromFile(const QString& FileName, bool Sort, double FrameRate) {
    FLastIndex = 0;
    FLastStart = -1.0;
    if (FileName.isEmpty() || !QFileInfo::exists(FileName))
        return false;
    Clear();
    Lock();
    FFileName = FileName;
    FSourceFormat = TSubtitleFormat::Lines;
    if (FBusyCursor)
        FBusyCursor(true);
    struct TRestore {
        TFilmCaptionList* List;
        ~TRestore() {
            if (List->FBusyCursor)
                List->FBusyCursor(false);
            List->Unlock();
        }
    };
    bool Result;
    {
        TRestore Restore{this};
        // Not blocking on a FIFO, only a regular file, at most 256 MB.
        QByteArray Data;
        if (const SafeRead::TResult Read =
                SafeRead::ReadRegular(FileName, SafeRead::SubtitleFileCap, Data);
            !Read.Ok())
            throw ESubtitleFileError(
                QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, Read.Text()), FileName,
                Read);
        // Sorting below runs while the list is still locked, as the busy count asks.
        Result = LoadFromBytes(Data, Sort, FrameRate);
    }
    if (Result && FMakeRegions)
        StartRegionThread();
    return Result;
}

bool TFilmCaptionList::IsSubRipTextLine(QStringView Line) {
    const QString Trimmed = TrimControls(Line).toString();
    if (Trimmed.isEmpty())
        return false;
    std::vector<QStringView> One{QStringView(Trimmed)};
    return !EndsSubRipBlock(One, 0);
}
