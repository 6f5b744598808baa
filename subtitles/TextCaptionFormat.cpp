// Subtitle file formats: the forms that are read (braces and clock lines, SubRip, MPL2,
// TMPlayer), each written back in its own form, and the file encodings. Needs Qt6::Core
// only.
#include "subtitles/TextCaptionList.h"
#include "base/SafeRead.h"

#include "base/AtomicWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cmath>
#include <iconv.h>
#include <limits>

namespace {

// Windows-1250, bytes 0x80..0xFF. The five bytes the code page leaves undefined map to
// the C1 control of the same value, so that they survive a read and a write.
const char16_t Cp1250High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // F8
};

// A code page's characters for bytes 0x80..0xFF.
using TCodePageHigh = std::array<char16_t, 128>;

// ISO-8859-2 as glibc's iconv has it (0x80..0x9F are the C1 controls of the same value).
const TCodePageHigh& Iso8859_2High() {
    static const TCodePageHigh Table = [] {
        TCodePageHigh T{};
        for (int I = 0; I < 128; ++I)
            T[size_t(I)] = char16_t(0x80 + I);
        iconv_t Cd = iconv_open("UTF-16LE", "ISO-8859-2");
        if (Cd == iconv_t(-1))
            return T;
        for (int I = 0; I < 128; ++I) {
            char In[1] = {char(0x80 + I)};
            char Out[4] = {};
            char* InP = In;
            char* OutP = Out;
            size_t InLeft = 1, OutLeft = sizeof(Out);
            if (iconv(Cd, &InP, &InLeft, &OutP, &OutLeft) != size_t(-1) && OutP - Out == 2)
                T[size_t(I)] = char16_t(uint8_t(Out[0]) | uint8_t(Out[1]) << 8);
            else
                iconv(Cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(Cd);
        return T;
    }();
    return Table;
}

const TCodePageHigh& Cp1250Table() {
    static const TCodePageHigh Table = [] {
        TCodePageHigh T{};
        std::copy(std::begin(Cp1250High), std::end(Cp1250High), T.begin());
        return T;
    }();
    return Table;
}

QString DecodeCodePage(QByteArrayView Bytes, const TCodePageHigh& High) {
    QString Result(Bytes.size(), Qt::Uninitialized);
    QChar* Out = Result.data();
    for (qsizetype I = 0; I < Bytes.size(); ++I) {
        const auto B = uint8_t(Bytes[I]);
        Out[I] = B < 0x80 ? QChar(B) : QChar(High[B - 0x80]);
    }
    return Result;
}

// False when a character has no byte in the code page.
bool EncodeCodePage(const QString& Text, const TCodePageHigh& High, QByteArray& Out) {
    Out.reserve(Out.size() + Text.size());
    for (QChar C : Text) {
        const char16_t U = C.unicode();
        if (U < 0x80) {
            Out.append(char(U));
            continue;
        }
        const auto Found = std::find(High.begin(), High.end(), U);
        if (Found == High.end())
            return false;
        Out.append(char(0x80 + (Found - High.begin())));
    }
    return true;
}

QString DecodeUtf8(QByteArrayView Bytes, bool* Valid = nullptr) {
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString Text = Decoder.decode(Bytes);
    if (Valid)
        *Valid = !Decoder.hasError();
    return Text;
}

// Decodes a subtitle file: a byte order mark decides, then the user's choice, then
// detection. 8-bit text ends at its first NUL byte, UTF-16 text at its first NUL
// character.
QString DecodeSubtitleBytes(QByteArrayView Bytes, TSubtitleEncodingChoice Choice,
                            TSubtitleEncoding& Encoding) {
    const bool Le = Bytes.startsWith("\xFF\xFE"), Be = Bytes.startsWith("\xFE\xFF");
    if (Le || Be) {
        QStringDecoder Decoder(Le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                               QStringDecoder::Flag::Stateless);
        QString Text = Decoder.decode(Bytes.sliced(2));
        const qsizetype Nul = Text.indexOf(QChar(0));
        if (Nul >= 0)
            Text.truncate(Nul);
        Encoding = Le ? TSubtitleEncoding::Utf16LeBom : TSubtitleEncoding::Utf16BeBom;
        return Text;
    }
    const qsizetype Nul = Bytes.indexOf('\0');
    if (Nul >= 0)
        Bytes = Bytes.first(Nul);
    if (Bytes.startsWith("\xEF\xBB\xBF")) {
        Encoding = TSubtitleEncoding::Utf8Bom;
        return DecodeUtf8(Bytes.sliced(3));
    }
    switch (Choice) {
    case TSubtitleEncodingChoice::Utf8:
        Encoding = TSubtitleEncoding::Utf8;
        return DecodeUtf8(Bytes);
    case TSubtitleEncodingChoice::Windows1250:
        Encoding = TSubtitleEncoding::Windows1250;
        break;
    case TSubtitleEncodingChoice::Iso8859_2:
        Encoding = TSubtitleEncoding::Iso8859_2;
        break;
    case TSubtitleEncodingChoice::Automatic: {
        bool Valid = false;
        QString Text = DecodeUtf8(Bytes, &Valid);
        if (Valid) {
            Encoding = TSubtitleEncoding::Utf8;
            return Text;
        }
        Encoding = DetectCodePage(Bytes);
        break;
    }
    }
    return DecodeCodePage(Bytes, Encoding == TSubtitleEncoding::Iso8859_2 ? Iso8859_2High() : Cp1250Table());
}

// The bytes of Text in Encoding; false when the encoding cannot hold a character.
bool EncodeSubtitleText(const QString& Text, TSubtitleEncoding Encoding, QByteArray& Out) {
    switch (Encoding) {
    case TSubtitleEncoding::Utf8:
        Out = Text.toUtf8();
        return true;
    case TSubtitleEncoding::Utf8Bom:
        Out = QByteArray("\xEF\xBB\xBF") + Text.toUtf8();
        return true;
    case TSubtitleEncoding::Utf16LeBom:
    case TSubtitleEncoding::Utf16BeBom: {
        const bool Le = Encoding == TSubtitleEncoding::Utf16LeBom;
        QStringEncoder Encoder(Le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE,
                               QStringEncoder::Flag::Stateless);
        Out = QByteArray(Le ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(Encoder.encode(Text));
        return true;
    }
    case TSubtitleEncoding::Windows1250:
        Out.clear();
        return EncodeCodePage(Text, Cp1250Table(), Out);
    case TSubtitleEncoding::Iso8859_2:
        Out.clear();
        return EncodeCodePage(Text, Iso8859_2High(), Out);
    }
    return false;
}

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

// Trim of control characters and blanks (codes up to 32) at both ends.
QStringView TrimControls(QStringView S) {
    qsizetype B = 0, E = S.size();
    while (B < E && S[B].unicode() <= 32)
        ++B;
    while (E > B && S[E - 1].unicode() <= 32)
        --E;
    return S.sliced(B, E - B);
}

} // namespace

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
        const qsizetype HourLen = CharAt(S, 2) == u':' ? 1 : 2;
        const qsizetype M = HourLen + 2;
        const qsizetype MinLen = CharAt(S, M + 1) == u':' ? 1 : 2;
        const qsizetype Sec = M + MinLen + 1;
        const QChar AfterSec = CharAt(S, Sec + 1);
        const qsizetype SecLen = AfterSec == u':' || AfterSec == u'=' ? 1 : 2;
        const qsizetype T = Sec + SecLen + 1;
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


TSubtitleEncoding DetectCodePage(QByteArrayView Bytes) {
    // ą ś ź Ą Ś Ź in each code page; the other Polish letters share their bytes. The
    // bytes of one code page's letters are rare signs in the other (±, ¶, ¬, Ľ, š, ...).
    int Windows = 0, Iso = 0;
    for (char C : Bytes) {
        switch (uint8_t(C)) {
        case 0xB9: case 0x9C: case 0x9F: case 0xA5: case 0x8C: case 0x8F:
            ++Windows;
            break;
        case 0xB1: case 0xB6: case 0xBC: case 0xA1: case 0xA6: case 0xAC:
            ++Iso;
            break;
        default:
            // Control codes in ISO-8859-2, letters and punctuation in Windows-1250.
            if (uint8_t(C) >= 0x80 && uint8_t(C) < 0xA0)
                ++Windows;
            break;
        }
    }
    return Iso > Windows ? TSubtitleEncoding::Iso8859_2 : TSubtitleEncoding::Windows1250;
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

// One SubRip time from Pos on: "hh:mm:ss", then "," or "." and 0 to 3 (or more, cut)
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
    if (I < S.size() && (S[I] == u',' || S[I] == u'.')) {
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
// (position "X1:..."); its start and end in seconds.
bool SubRipTiming(QStringView Line, double& Start, double& Stop) {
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
    return Pos == Line.size() || Line[Pos].unicode() <= 32;
}

bool IsSubRipTiming(QStringView Line) {
    double A, B;
    return SubRipTiming(Line, A, B);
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

// A braces line that gives the file's frame rate: "{1}{1}" or "{0}{0}", then a number
// from 1 to 240 and anything after it: "{1}{1}23.976", "{1}{1}25.000 movie info: ...".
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
        if (SubRipTiming(Line, Start, Stop)) {
            Met(TForm::SubRip);
            QStringList Text;
            size_t J = I + 1;
            for (; J < Lines.size() && !EndsSubRipBlock(Lines, J); ++J)
                Text << TrimControls(Lines[J]).toString();
            if (!Text.isEmpty()) {
                auto* E = new TFilmCaptionData(Text.join(u'|'), Start);
                E->FStopTime = Stop;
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
            Met(TForm::Clock);
            Add(E, TForm::Clock);
        }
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

bool TFilmCaptionList::LoadFromBytes(const QByteArray& Data, bool Sort, double FrameRate) {
    if (FrameRate < 1.0)
        FrameRate = 25.0;
    TSubtitleEncoding Encoding;
    const QString Text = DecodeSubtitleBytes(Data, FEncodingChoice, Encoding);
    TReadResult Read = ReadSubtitleLines(SplitLines(Text), FrameRate);
    std::vector<std::unique_ptr<TFilmCaptionData>> Entries;
    Entries.reserve(Read.Entries.size());
    for (auto& P : Read.Entries) {
        P.Entry->FText = BarsToLineBreaks(P.Entry->FText);
        Entries.push_back(std::move(P.Entry));
    }
    const bool Result = !Entries.empty();
    AddEntries(Entries, {FFileName, Encoding, ChooseFormat(Read), Read.FrameRate, Read.FrameRateLine});
    if (Sort)
        this->Sort();
    return Result;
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
            throw ESubtitleFileError(QStringLiteral("Cannot read file \"%1\". %2")
                                         .arg(FileName, Read.Text())
                                         .toStdString());
        // Sorting below runs while the list is still locked, as the busy count asks.
        Result = LoadFromBytes(Data, Sort, FrameRate);
    }
    if (Result && FMakeRegions)
        StartRegionThread();
    return Result;
}

namespace {

// Seconds a form can write: negative times (after a shift) are 0.
double WritableSeconds(double T) {
    return T > 0 ? std::min(T, 359999999.0) : 0.0;
}

// A text's lines as one line with bars: a text never spans lines of the file.
QString BarredText(QString Text) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    Text.replace(u'\r', u'|');
    Text.replace(u'\n', u'|');
    return Text;
}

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
        Out += ClockPrefix(ClockSeconds(Items[I]->FStartTime), false) + u':' + BarredText(Items[I]->FText) +
               QStringLiteral("\r\n");
        int64_t End;
        if (ClockEnd(Items, I, End))
            Out += ClockPrefix(End, false) + QStringLiteral(":\r\n");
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
               QStringLiteral(" --> ") + SubRipTimeText(Stop) + QStringLiteral("\r\n") +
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
    }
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
    return QByteArray("\xEF\xBB\xBF") + Text.toUtf8();
}

bool TFilmCaptionList::IsSubRipTextLine(QStringView Line) {
    const QString Trimmed = TrimControls(Line).toString();
    if (Trimmed.isEmpty())
        return false;
    std::vector<QStringView> One{QStringView(Trimmed)};
    return !EndsSubRipBlock(One, 0);
}

double TFilmCaptionList::TimeUnit() const {
    switch (FSourceFormat) {
    case TSubtitleFormat::Lines:
    case TSubtitleFormat::TmPlayer: return 1.0;
    case TSubtitleFormat::MicroDvd: return 1.0 / (FFrameRate >= 1.0 ? FFrameRate : 25.0);
    case TSubtitleFormat::SubRip: return 0.001;
    case TSubtitleFormat::Mpl2: return 0.1;
    }
    return 1.0;
}

double TFilmCaptionList::ShiftInUnits(double Seconds) const {
    const double Unit = TimeUnit();
    return std::round(Seconds / Unit) * Unit;
}

bool TFilmCaptionList::SaveToFile(const QString& FileName) {
    if (FileName.isEmpty())
        return false;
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
