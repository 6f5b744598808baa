// Subtitle file formats: the line forms that are read (braces and clock lines, SubRip,
// MPL2, TMPlayer), each written back in its own form, the dispatch to the forms that are
// files of their own (TextCaptionForms.h), and the file encodings with their detection.
// Needs Qt6::Core only.
#include "subtitles/TextCaptionForms.h"
#include "subtitles/TextCaptionList.h"
#include "subtitles/AssCaptions.h"
#include "base/SafeRead.h"

#include "base/AtomicWrite.h"

#include <QFile>
#include <QHash>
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
#include <string_view>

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

// A code page's characters as glibc's iconv has them; a byte it leaves undefined is the
// C1 control of the same value (0x80..0x9F of the ISO code pages), so it survives a read
// and a write.
TCodePageHigh IconvHigh(const char* Name) {
    TCodePageHigh T{};
    for (int I = 0; I < 128; ++I)
        T[size_t(I)] = char16_t(0x80 + I);
    iconv_t Cd = iconv_open("UTF-16LE", Name);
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
}

const TCodePageHigh& Iso8859_2High() {
    static const TCodePageHigh Table = IconvHigh("ISO-8859-2");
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

// The code pages DetectCodePage chooses from, in the order that wins ties.
constexpr TSubtitleEncoding CodePages[] = {TSubtitleEncoding::Windows1250, TSubtitleEncoding::Iso8859_2,
                                           TSubtitleEncoding::Windows1252, TSubtitleEncoding::Windows1251,
                                           TSubtitleEncoding::Koi8R};

bool IsCodePage(TSubtitleEncoding Encoding) {
    return std::find(std::begin(CodePages), std::end(CodePages), Encoding) != std::end(CodePages);
}

const TCodePageHigh& CodePageTable(TSubtitleEncoding Encoding) {
    static const TCodePageHigh Cp1251 = IconvHigh("CP1251"), Koi8 = IconvHigh("KOI8-R"),
                               Cp1252 = IconvHigh("CP1252");
    switch (Encoding) {
    case TSubtitleEncoding::Iso8859_2: return Iso8859_2High();
    case TSubtitleEncoding::Windows1251: return Cp1251;
    case TSubtitleEncoding::Koi8R: return Koi8;
    case TSubtitleEncoding::Windows1252: return Cp1252;
    default: return Cp1250Table();
    }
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

// The length of the UTF-8 sequence of a character at Bytes[I] (2 to 4), or 0 when none
// begins there (overlong forms and surrogates are none).
int Utf8SequenceAt(QByteArrayView Bytes, qsizetype I) {
    const auto B = [&](qsizetype K) { return K < Bytes.size() ? uint8_t(Bytes[K]) : 0; };
    const uint8_t Lead = B(I);
    const auto Cont = [&](qsizetype K) { return (B(K) & 0xC0) == 0x80; };
    if (Lead >= 0xC2 && Lead <= 0xDF)
        return Cont(I + 1) ? 2 : 0;
    if (Lead >= 0xE0 && Lead <= 0xEF) {
        const uint8_t Second = B(I + 1);
        if ((Lead == 0xE0 && Second < 0xA0) || (Lead == 0xED && Second >= 0xA0))
            return 0;
        return Cont(I + 1) && Cont(I + 2) ? 3 : 0;
    }
    if (Lead >= 0xF0 && Lead <= 0xF4) {
        const uint8_t Second = B(I + 1);
        if ((Lead == 0xF0 && Second < 0x90) || (Lead == 0xF4 && Second >= 0x90))
            return 0;
        return Cont(I + 1) && Cont(I + 2) && Cont(I + 3) ? 4 : 0;
    }
    return 0;
}

// UTF-8 text with a few stray bytes of a code page in it (one edited line of a file): at
// least three well-formed UTF-8 sequences for each stray byte (code-page text forms such
// sequences only by chance, rarely). The stray bytes are read in the code
// page the statistics pick for them, with the UTF-8 letters as context.
bool DecodeUtf8WithStrayBytes(QByteArrayView Bytes, QString& Text) {
    int Sequences = 0;
    QByteArray Stray;
    for (qsizetype I = 0; I < Bytes.size();) {
        if (uint8_t(Bytes[I]) < 0x80) {
            ++I;
        } else if (const int N = Utf8SequenceAt(Bytes, I)) {
            ++Sequences;
            I += N;
        } else {
            Stray.append(Bytes[I]);
            ++I;
        }
    }
    if (Stray.isEmpty() || Sequences < 3 * Stray.size())
        return false;
    QString Context;
    for (qsizetype I = 0; I < Bytes.size();) {
        const int N = uint8_t(Bytes[I]) < 0x80 ? 0 : Utf8SequenceAt(Bytes, I);
        if (N > 0)
            Context += QString::fromUtf8(Bytes.sliced(I, N));
        I += N > 0 ? N : 1;
    }
    const TCodePageHigh& High = CodePageTable(DetectCodePage(Stray, Context));
    Text.clear();
    Text.reserve(Bytes.size());
    for (qsizetype I = 0; I < Bytes.size();) {
        const auto B = uint8_t(Bytes[I]);
        if (B < 0x80) {
            Text += QChar(B);
            ++I;
        } else if (const int N = Utf8SequenceAt(Bytes, I)) {
            Text += QString::fromUtf8(Bytes.sliced(I, N));
            I += N;
        } else {
            Text += QChar(High[B - 0x80]);
            ++I;
        }
    }
    return true;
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
    case TSubtitleEncodingChoice::Windows1250: Encoding = TSubtitleEncoding::Windows1250; break;
    case TSubtitleEncodingChoice::Iso8859_2: Encoding = TSubtitleEncoding::Iso8859_2; break;
    case TSubtitleEncodingChoice::Windows1251: Encoding = TSubtitleEncoding::Windows1251; break;
    case TSubtitleEncodingChoice::Koi8R: Encoding = TSubtitleEncoding::Koi8R; break;
    case TSubtitleEncodingChoice::Windows1252: Encoding = TSubtitleEncoding::Windows1252; break;
    case TSubtitleEncodingChoice::Automatic: {
        bool Valid = false;
        QString Text = DecodeUtf8(Bytes, &Valid);
        if (Valid || DecodeUtf8WithStrayBytes(Bytes, Text)) {
            Encoding = TSubtitleEncoding::Utf8;
            return Text;
        }
        Encoding = DetectCodePage(Bytes);
        break;
    }
    }
    return DecodeCodePage(Bytes, CodePageTable(Encoding));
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
    default:
        Out.clear();
        return IsCodePage(Encoding) && EncodeCodePage(Text, CodePageTable(Encoding), Out);
    }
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

} // namespace

QStringView TrimControls(QStringView S) {
    qsizetype B = 0, E = S.size();
    while (B < E && S[B].unicode() <= 32)
        ++B;
    while (E > B && S[E - 1].unicode() <= 32)
        --E;
    return S.sliced(B, E - B);
}

double WritableSeconds(double T) {
    return T > 0 ? std::min(T, 359999999.0) : 0.0;
}

QString BarredText(QString Text) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    Text.replace(u'\r', u'|');
    Text.replace(u'\n', u'|');
    return Text;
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


namespace {

// How often the letters outside ASCII occur in a language's text, in hundredths of all
// its letters (small letters; a capital counts a tenth of its small letter). Rounded
// figures from letter counts of ordinary prose; they only need to tell the languages
// apart, not to be exact.
struct TLetterRate {
    char16_t Letter;
    double Percent;
};
struct TLanguage {
    const char* Name;
    // How much likelier the subtitles of a Polish player's user are in the language, as
    // a natural logarithm added once per text: it decides texts of a word or two, where
    // the letters say little (a lone "ą" of Windows-1250 is "š" in ISO-8859-2).
    double Prior;
    std::vector<TLetterRate> Letters;
};

const std::vector<TLanguage>& Languages() {
    static const std::vector<TLanguage> All{
        {"Polish", 0.0, {{u'ą', 0.99}, {u'ć', 0.40}, {u'ę', 1.11}, {u'ł', 1.82}, {u'ń', 0.20}, {u'ó', 0.85},
                    {u'ś', 0.66}, {u'ź', 0.06}, {u'ż', 0.83}}},
        {"Czech", -1.5, {{u'á', 2.2}, {u'č', 1.0}, {u'ď', 0.05}, {u'é', 1.3}, {u'ě', 1.6}, {u'í', 3.0}, {u'ň', 0.08},
                   {u'ó', 0.03}, {u'ř', 1.2}, {u'š', 0.8}, {u'ť', 0.05}, {u'ú', 0.13}, {u'ů', 0.6},
                   {u'ý', 1.0}, {u'ž', 1.0}}},
        {"Slovak", -1.5, {{u'á', 2.1}, {u'ä', 0.1}, {u'č', 0.9}, {u'ď', 0.1}, {u'é', 0.8}, {u'í', 1.6}, {u'ĺ', 0.02},
                    {u'ľ', 0.4}, {u'ň', 0.1}, {u'ó', 0.2}, {u'ô', 0.2}, {u'ŕ', 0.02}, {u'š', 0.6},
                    {u'ť', 0.3}, {u'ú', 0.6}, {u'ý', 1.4}, {u'ž', 0.7}}},
        {"Hungarian", -2.0, {{u'á', 3.7}, {u'é', 4.0}, {u'í', 0.6}, {u'ó', 0.9}, {u'ö', 1.0}, {u'ő', 0.8},
                       {u'ú', 0.3}, {u'ü', 0.5}, {u'ű', 0.1}}},
        {"Croatian", -2.5, {{u'č', 1.0}, {u'ć', 0.5}, {u'đ', 0.2}, {u'š', 0.8}, {u'ž', 0.7}}},
        {"Romanian", -2.5, {{u'ă', 2.5}, {u'â', 0.6}, {u'î', 1.0}, {u'ş', 1.2}, {u'ţ', 1.0}}},
        {"German", -1.5, {{u'ä', 0.54}, {u'ö', 0.30}, {u'ü', 0.65}, {u'ß', 0.31}}},
        {"French", -2.0, {{u'é', 1.9}, {u'è', 0.27}, {u'ê', 0.22}, {u'à', 0.49}, {u'â', 0.05}, {u'ç', 0.09},
                    {u'ù', 0.06}, {u'û', 0.06}, {u'î', 0.05}, {u'ï', 0.01}, {u'ô', 0.02}, {u'ë', 0.01},
                    {u'œ', 0.02}}},
        {"Spanish", -2.0, {{u'á', 0.5}, {u'é', 0.43}, {u'í', 0.72}, {u'ñ', 0.31}, {u'ó', 0.83}, {u'ú', 0.17},
                     {u'ü', 0.02}}},
        {"Italian", -2.5, {{u'à', 0.6}, {u'è', 0.26}, {u'é', 0.03}, {u'ì', 0.03}, {u'ò', 0.09}, {u'ù', 0.17}}},
        {"Portuguese", -2.5, {{u'ã', 0.7}, {u'á', 0.4}, {u'â', 0.5}, {u'à', 0.07}, {u'ç', 0.5}, {u'é', 0.34},
                        {u'ê', 0.45}, {u'í', 0.13}, {u'ó', 0.3}, {u'ô', 0.6}, {u'õ', 0.04}, {u'ú', 0.2}}},
        {"Nordic", -2.5, {{u'å', 1.2}, {u'ä', 1.0}, {u'ö', 0.9}, {u'æ', 0.5}, {u'ø', 0.7}}},
        {"Russian", -1.5, {{u'о', 10.97}, {u'е', 8.45}, {u'а', 8.01}, {u'и', 7.35}, {u'н', 6.70}, {u'т', 6.26},
                     {u'с', 5.47}, {u'р', 4.73}, {u'в', 4.54}, {u'л', 4.40}, {u'к', 3.49}, {u'м', 3.21},
                     {u'д', 2.98}, {u'п', 2.81}, {u'у', 2.62}, {u'я', 2.01}, {u'ы', 1.90}, {u'ь', 1.74},
                     {u'г', 1.70}, {u'з', 1.65}, {u'б', 1.59}, {u'ч', 1.44}, {u'й', 1.21}, {u'х', 0.97},
                     {u'ж', 0.94}, {u'ш', 0.73}, {u'ю', 0.64}, {u'ц', 0.48}, {u'щ', 0.36}, {u'э', 0.32},
                     {u'ф', 0.26}, {u'ъ', 0.04}, {u'ё', 0.04}, {u'і', 0.05}, {u'ї', 0.01}, {u'є', 0.01}}},
    };
    return All;
}

// The languages each code page is read for.
std::vector<const TLanguage*> LanguagesOf(TSubtitleEncoding CodePage) {
    static const char* const CentralEurope[] = {"Polish", "Czech", "Slovak", "Hungarian", "Croatian",
                                                "Romanian", "German"};
    static const char* const WestEurope[] = {"German", "French", "Spanish", "Italian", "Portuguese", "Nordic"};
    static const char* const Cyrillic[] = {"Russian"};
    std::vector<const TLanguage*> Result;
    auto Take = [&](auto& Names) {
        for (const char* Name : Names)
            for (const TLanguage& L : Languages())
                if (qstrcmp(L.Name, Name) == 0)
                    Result.push_back(&L);
    };
    switch (CodePage) {
    case TSubtitleEncoding::Windows1250:
    case TSubtitleEncoding::Iso8859_2: Take(CentralEurope); break;
    case TSubtitleEncoding::Windows1252: Take(WestEurope); break;
    default: Take(Cyrillic); break;
    }
    return Result;
}

// Signs subtitle texts use besides letters: quotes, dashes, the ellipsis, the no-break
// space, the degree and a few more.
bool IsCommonSign(char16_t C) {
    static const std::u16string_view Signs = u"\u00A0„”“‘’‚–—…«»•°€§©®·¿¡‹›";
    return Signs.find(C) != std::u16string_view::npos;
}

// The natural logarithm of the chance that a character outside ASCII in a text of
// Language is C: its letters by their rates, a capital a tenth of its small letter.
double LogChance(const TLanguage& Language, char16_t C) {
    const QChar Char(C);
    const char16_t Small = Char.toLower().unicode();
    double Total = 0;
    for (const TLetterRate& R : Language.Letters)
        Total += R.Percent;
    for (const TLetterRate& R : Language.Letters)
        if (R.Letter == Small) {
            // Among the characters outside ASCII, which signs share with the letters.
            const double P = R.Percent / Total * 0.8;
            return std::log(Small == C ? P : P * 0.1);
        }
    if (Char.isLetter())
        return std::log(1e-5);  // a letter the language does not write
    if (IsCommonSign(C))
        return std::log(2e-3);
    if (C < 0xA0)
        return std::log(1e-10); // a control code: no text has it
    return std::log(1e-7);      // a sign that is rare in any text
}

} // namespace

TSubtitleEncoding DetectCodePage(QByteArrayView Bytes, QStringView Context) {
    // Only the bytes from 0x80 up differ between the code pages: count each once.
    std::array<int64_t, 128> Count{};
    for (char C : Bytes)
        if (uint8_t(C) >= 0x80)
            ++Count[uint8_t(C) - 0x80];
    QHash<char16_t, int64_t> ContextCount;
    int64_t ContextTotal = 0, Total = 0;
    for (QChar C : Context)
        if (C.unicode() >= 0x80) {
            ++ContextCount[C.unicode()];
            ++ContextTotal;
        }
    for (int64_t N : Count)
        Total += N;
    // The context picks the language, but weighs half as much as the bytes themselves:
    // a line typed in another language's code page still reads in its own.
    const double ContextWeight = ContextTotal > 0 ? std::min(1.0, 0.5 * double(Total) / double(ContextTotal)) : 0.0;
    TSubtitleEncoding Best = CodePages[0];
    double BestScore = -std::numeric_limits<double>::infinity();
    for (TSubtitleEncoding CodePage : CodePages) {
        const TCodePageHigh& High = CodePageTable(CodePage);
        for (const TLanguage* Language : LanguagesOf(CodePage)) {
            double Score = Language->Prior;
            for (int B = 0; B < 128; ++B)
                if (Count[size_t(B)] > 0)
                    Score += double(Count[size_t(B)]) * LogChance(*Language, High[size_t(B)]);
            for (auto It = ContextCount.cbegin(); It != ContextCount.cend(); ++It)
                Score += ContextWeight * double(It.value()) * LogChance(*Language, It.key());
            // Strictly better only: ties go to the code page listed first.
            if (Score > BestScore + 1e-9) {
                BestScore = Score;
                Best = CodePage;
            }
        }
    }
    return Best;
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
        FileForm->Read(Lines, Read);
        Source.Format = FileForm->Format;
    } else {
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
                Read.Text());
        // Sorting below runs while the list is still locked, as the busy count asks.
        Result = LoadFromBytes(Data, Sort, FrameRate);
    }
    if (Result && FMakeRegions)
        StartRegionThread();
    return Result;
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
