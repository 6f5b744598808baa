// Subtitle file encodings: a file's bytes turned into text (byte order marks, UTF-8, UTF-8
// with stray code-page bytes, the code pages) and text back into bytes, with the detection
// of the code page by the letters of the languages each is read for. Needs Qt6::Core only.
#include "subtitles/TextCaptionFormatInternal.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cmath>
#include <iconv.h>
#include <limits>
#include <string_view>
#include <vector>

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

// UTF-16 without a byte order mark: in at least a quarter of the first 4096 byte pairs
// the high byte is zero and the low one is not (the ASCII of timing lines, digits and
// line breaks; a text in any script has them), and hardly ever the other way round. An
// 8-bit file with a stray NUL is far from that. 0 for none, 1 little endian, 2 big.
int Utf16WithoutBom(QByteArrayView Bytes) {
    const qsizetype Pairs = std::min<qsizetype>(Bytes.size(), 4096) / 2;
    if (Pairs < 4)
        return 0;
    qsizetype Low = 0, High = 0; // pairs whose second / first byte alone is zero
    for (qsizetype I = 0; I < Pairs; ++I) {
        const char A = Bytes[2 * I], B = Bytes[2 * I + 1];
        if (A != 0 && B == 0)
            ++Low;
        else if (A == 0 && B != 0)
            ++High;
    }
    if (Low * 4 >= Pairs && High * 20 <= Low)
        return 1;
    if (High * 4 >= Pairs && Low * 20 <= High)
        return 2;
    return 0;
}

QString DecodeUtf16(QByteArrayView Bytes, bool Le) {
    QStringDecoder Decoder(Le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
    QString Text = Decoder.decode(Bytes);
    const qsizetype Nul = Text.indexOf(QChar(0));
    if (Nul >= 0)
        Text.truncate(Nul);
    return Text;
}

} // namespace

namespace TextCaptionFormatInternal {

QString DecodeSubtitleBytes(QByteArrayView Bytes, TSubtitleEncodingChoice Choice,
                            TSubtitleEncoding& Encoding) {
    const bool Le = Bytes.startsWith("\xFF\xFE"), Be = Bytes.startsWith("\xFE\xFF");
    if (Le || Be) {
        Encoding = Le ? TSubtitleEncoding::Utf16LeBom : TSubtitleEncoding::Utf16BeBom;
        return DecodeUtf16(Bytes.sliced(2), Le);
    }
    if (const int Order = Utf16WithoutBom(Bytes)) {
        Encoding = Order == 1 ? TSubtitleEncoding::Utf16Le : TSubtitleEncoding::Utf16Be;
        return DecodeUtf16(Bytes, Order == 1);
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

bool EncodeSubtitleText(const QString& Text, TSubtitleEncoding Encoding, QByteArray& Out) {
    switch (Encoding) {
    case TSubtitleEncoding::Utf8:
        Out = Text.toUtf8();
        return true;
    case TSubtitleEncoding::Utf8Bom:
        Out = QByteArray("\xEF\xBB\xBF") + Text.toUtf8();
        return true;
    case TSubtitleEncoding::Utf16LeBom:
    case TSubtitleEncoding::Utf16BeBom:
    case TSubtitleEncoding::Utf16Le:
    case TSubtitleEncoding::Utf16Be: {
        const bool Le = Encoding == TSubtitleEncoding::Utf16LeBom || Encoding == TSubtitleEncoding::Utf16Le;
        const bool Bom = Encoding == TSubtitleEncoding::Utf16LeBom || Encoding == TSubtitleEncoding::Utf16BeBom;
        QStringEncoder Encoder(Le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE,
                               QStringEncoder::Flag::Stateless);
        Out = QByteArray(Bom ? (Le ? "\xFF\xFE" : "\xFE\xFF") : "") + QByteArray(Encoder.encode(Text));
        return true;
    }
    default:
        Out.clear();
        return IsCodePage(Encoding) && EncodeCodePage(Text, CodePageTable(Encoding), Out);
    }
}

} // namespace TextCaptionFormatInternal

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
