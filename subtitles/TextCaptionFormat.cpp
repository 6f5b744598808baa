// Subtitle file formats: the braces (frame numbers) and clock line forms that are read,
// the one clock form that is written, and the file encodings. Needs Qt6::Core only.
#include "subtitles/TextCaptionList.h"
#include "base/SafeRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

QString DecodeCp1250(QByteArrayView Bytes) {
    QString Result(Bytes.size(), Qt::Uninitialized);
    QChar* Out = Result.data();
    for (qsizetype I = 0; I < Bytes.size(); ++I) {
        const auto B = uint8_t(Bytes[I]);
        Out[I] = B < 0x80 ? QChar(B) : QChar(Cp1250High[B - 0x80]);
    }
    return Result;
}

// False when a character has no Windows-1250 byte.
bool EncodeCp1250(const QString& Text, QByteArray& Out) {
    Out.reserve(Out.size() + Text.size());
    for (QChar C : Text) {
        const char16_t U = C.unicode();
        if (U < 0x80) {
            Out.append(char(U));
            continue;
        }
        int Found = -1;
        for (int I = 0; I < 128; ++I)
            if (Cp1250High[I] == U) {
                Found = I;
                break;
            }
        if (Found < 0)
            return false;
        Out.append(char(0x80 + Found));
    }
    return true;
}

// True when the bytes contain non-ASCII and decode as UTF-8 without error.
bool LooksLikeUtf8(QByteArrayView Bytes) {
    bool Ascii = true;
    for (char C : Bytes)
        if (uint8_t(C) >= 0x80) {
            Ascii = false;
            break;
        }
    if (Ascii)
        return false;
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString Decoded = Decoder.decode(Bytes); // decoding happens on conversion
    Q_UNUSED(Decoded);
    return !Decoder.hasError();
}

// Decodes the bytes before the first NUL: valid UTF-8 (with or without BOM) as UTF-8,
// anything else as Windows-1250.
QString DecodeSubtitleBytes(QByteArrayView Bytes, TSubtitleEncoding& Encoding) {
    const qsizetype Nul = Bytes.indexOf('\0');
    if (Nul >= 0)
        Bytes = Bytes.first(Nul);
    const bool Bom = Bytes.startsWith("\xEF\xBB\xBF");
    QByteArrayView Body = Bom ? Bytes.sliced(3) : Bytes;
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString Text = Decoder.decode(Body);
    if (!Decoder.hasError()) {
        Encoding = Bom ? TSubtitleEncoding::Utf8Bom : TSubtitleEncoding::Utf8;
        return Text;
    }
    Encoding = TSubtitleEncoding::Windows1250;
    return DecodeCp1250(Bytes);
}

// An integer field: optional leading spaces, optional sign, decimal digits, or
// hexadecimal digits after "$", "x" or "0x" (x in either case); nothing after the
// digits. Decimal values must fit 32 bits; hexadecimal ones up to 0xFFFFFFFF wrap.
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

QString FormatLine(const TFilmCaptionData& E) {
    // Rounded to the nearest second, halves to the even neighbour; negative times (after
    // a shift) are written as 0:00:00, as the reader takes no negative fields.
    double Rounded = std::nearbyint(E.FStartTime);
    if (!(Rounded > 0))
        Rounded = 0;
    const auto Secs = int64_t(std::min(Rounded, double(std::numeric_limits<int32_t>::max())));
    const int64_t H = (Secs / 3600) % 24, M = (Secs / 60) % 60, S = Secs % 60;
    QString Text = E.FText;
    // A line break of any kind inside the text becomes a bar: a text never spans lines.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    Text.replace(u'\r', u'|');
    Text.replace(u'\n', u'|');
    return QString::number(H) + u':' + QStringLiteral("%1").arg(M, 2, 10, QChar(u'0')) + u':' +
           QStringLiteral("%1").arg(S, 2, 10, QChar(u'0')) + u':' + Text;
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

// Seconds of the clock fields of a SubRip time; the digits after the separator are a
// decimal fraction of a second (",6" and ",600" both 0.6 s).
double SubRipSeconds(QStringView H, QStringView M, QStringView S, QStringView Fraction) {
    return H.toLongLong() * 3600.0 + M.toInt() * 60.0 + S.toInt() +
           Fraction.toInt() / std::pow(10.0, double(Fraction.size()));
}

// A SubRip timing line "hh:mm:ss,mmm --> hh:mm:ss,mmm", "." also before the
// milliseconds, blanks around it, anything after the end time (position "X1:..."); its
// start in seconds.
bool SubRipTiming(QStringView Line, double& Start) {
    static const QRegularExpression Timing(QStringLiteral(
        R"(^\s*(\d{1,6}):(\d{1,2}):(\d{1,2})[,.](\d{1,3})\s*-->\s*\d{1,6}:\d{1,2}:\d{1,2}[,.]\d{1,3}(?:\s.*)?$)"));
    if (!Line.contains(u"-->"))
        return false;
    const QRegularExpressionMatch Match = Timing.match(Line);
    if (!Match.hasMatch())
        return false;
    Start = SubRipSeconds(Match.capturedView(1), Match.capturedView(2), Match.capturedView(3),
                          Match.capturedView(4));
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

// One SubRip text line without its formatting tags and outer blanks.
QString SubRipTextLine(QStringView Line) {
    static const QRegularExpression Tags(QStringLiteral(R"(<\s*/?\s*(?:i|b|u|s|font)(?:\s[^>]*)?>|\{\\[^}]*\})"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString Text = Line.toString();
    Text.remove(Tags);
    return TrimControls(Text).toString();
}

// The entries of a SubRip file: a timing line and the text lines after it.
std::vector<std::unique_ptr<TFilmCaptionData>> ReadSubRip(const std::vector<QStringView>& Lines) {
    std::vector<std::unique_ptr<TFilmCaptionData>> Entries;
    double NextStart = 0;
    auto IsTiming = [&](size_t I) { return I < Lines.size() && SubRipTiming(Lines[I], NextStart); };
    size_t I = 0;
    while (I < Lines.size()) {
        double Start;
        if (!SubRipTiming(Lines[I], Start)) {
            ++I; // a block number, a blank line or anything outside a block
            continue;
        }
        QStringList Text;
        size_t J = I + 1;
        for (; J < Lines.size(); ++J) {
            const QStringView Trimmed = TrimControls(Lines[J]);
            // A blank line ends the block; so does the next block when the blank line
            // before it is missing.
            if (Trimmed.isEmpty() || IsTiming(J) || (AllDigits(Trimmed) && IsTiming(J + 1)))
                break;
            const QString Clean = SubRipTextLine(Lines[J]);
            if (!Clean.isEmpty())
                Text << Clean;
        }
        if (!Text.isEmpty())
            Entries.push_back(std::make_unique<TFilmCaptionData>(Text.join(u'|'), Start));
        I = J;
    }
    return Entries;
}

// An MPL2 line "[start][stop]text", times in tenths of a second (the stop may be empty
// and is not used), "|" between lines, a "/" opening a line (italics) dropped, each line
// trimmed. None for any other line and for an empty text.
TFilmCaptionData* ParseMpl2Line(QStringView Line) {
    if (!Line.startsWith(u'['))
        return nullptr;
    static const QRegularExpression Mpl2(QStringLiteral(R"(^\[(\d{1,9})\]\[\d{0,9}\](.*)$)"));
    const QRegularExpressionMatch Match = Mpl2.match(Line);
    if (!Match.hasMatch())
        return nullptr;
    QStringList Parts;
    bool Any = false;
    for (QStringView Part : Match.capturedView(2).split(u'|')) {
        Part = TrimControls(Part);
        if (Part.startsWith(u'/'))
            Part = TrimControls(Part.sliced(1));
        Any = Any || !Part.isEmpty();
        Parts << Part.toString();
    }
    if (!Any)
        return nullptr;
    // Blank lines before the first and after the last line of text are dropped.
    while (Parts.front().isEmpty())
        Parts.removeFirst();
    while (Parts.back().isEmpty())
        Parts.removeLast();
    return new TFilmCaptionData(Parts.join(u'|'), Match.capturedView(1).toLongLong() / 10.0);
}

// A braces line that holds only the file's frame rate: "{1}{1}23.976", "{0}{0}25".
bool FrameRateLine(const TFilmCaptionData& AtRateOne, double& Rate) {
    // Parsed at rate 1, the start is the frame number itself.
    if (AtRateOne.FStartTime != 0 && AtRateOne.FStartTime != 1)
        return false;
    static const QRegularExpression Number(QStringLiteral(R"(^\d{1,3}(?:[.,]\d{1,6})?$)"));
    QString Text = TrimControls(AtRateOne.FText).toString();
    if (!Number.match(Text).hasMatch())
        return false;
    const double Value = Text.replace(u',', u'.').toDouble();
    if (Value < 1.0 || Value > 240.0)
        return false;
    Rate = Value;
    return true;
}

} // namespace

bool TFilmCaptionList::LoadFromBytes(const QByteArray& Data, bool Sort, double FrameRate) {
    if (FrameRate < 1.0)
        FrameRate = 25.0;
    TSubtitleEncoding Encoding;
    const QString Text = DecodeSubtitleBytes(Data, Encoding);
    const std::vector<QStringView> Lines = SplitLines(Text);
    std::vector<std::unique_ptr<TFilmCaptionData>> Parsed;
    TSubtitleFormat Format = TSubtitleFormat::Lines;
    double Unused;
    if (std::any_of(Lines.begin(), Lines.end(), [&](QStringView L) { return SubRipTiming(L, Unused); })) {
        Format = TSubtitleFormat::SubRip;
        Parsed = ReadSubRip(Lines);
    } else {
        bool SeenBraces = false;
        for (QStringView Line : Lines) {
            std::unique_ptr<TFilmCaptionData> E(ParseMpl2Line(Line));
            if (E) {
                Format = TSubtitleFormat::Mpl2;
            } else {
                const QString S = Line.toString();
                if (!SeenBraces && S.startsWith(u'{')) {
                    const std::unique_ptr<TFilmCaptionData> First(ParseCaptionLine(S, 1.0));
                    SeenBraces = bool(First);
                    double Rate;
                    if (First && FrameRateLine(*First, Rate)) {
                        FrameRate = Rate;
                        continue;
                    }
                }
                E.reset(ParseCaptionLine(S, FrameRate));
            }
            if (E)
                Parsed.push_back(std::move(E));
        }
    }
    int MaxLines = FMaxLines;
    for (auto& E : Parsed) {
        const int Count = 1 + int(E->FText.count(u'|'));
        if (Count <= 3 && Count > MaxLines)
            MaxLines = Count;
        E->FText = BarsToLineBreaks(E->FText);
    }
    const bool Result = !Parsed.empty();
    {
        std::lock_guard Guard(FLock);
        FEncoding = Encoding;
        FSourceFormat = Format;
        FMaxLines = MaxLines;
        FItems.reserve(FItems.size() + Parsed.size());
        for (auto& E : Parsed)
            FItems.push_back(std::move(E));
    }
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

QByteArray TFilmCaptionList::SaveToBytes() const {
    QString Text;
    for (const auto& E : FItems) {
        Text += FormatLine(*E);
        Text += QStringLiteral("\r\n");
    }
    if (FEncoding == TSubtitleEncoding::Windows1250) {
        // Written as UTF-8 with a BOM instead when the code page cannot hold a character,
        // or when the code-page bytes happen to form valid UTF-8 (the reader would take
        // them for UTF-8): either way the texts read back unchanged.
        QByteArray Out;
        if (EncodeCp1250(Text, Out) && !LooksLikeUtf8(Out))
            return Out;
        return QByteArray("\xEF\xBB\xBF") + Text.toUtf8();
    }
    if (FEncoding == TSubtitleEncoding::Utf8Bom)
        return QByteArray("\xEF\xBB\xBF") + Text.toUtf8();
    return Text.toUtf8();
}

namespace {
// Temporary files of earlier saves of FinalPath whose program was killed before it could
// rename or remove them ("<file>.tmp<pid>-<random>", pid no longer running). A save in
// progress in another program keeps its file.
void RemoveStaleTemporaries(const QByteArray& FinalPath) {
    const QFileInfo Info(QFile::decodeName(FinalPath));
    const QString Prefix = Info.fileName() + QStringLiteral(".tmp");
    const QDir Dir = Info.dir();
    for (const QString& Name : Dir.entryList({Prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QString Rest = Name.mid(Prefix.size());
        const int Dash = int(Rest.indexOf(QLatin1Char('-')));
        bool Ok = false;
        const qint64 Pid = Rest.left(Dash).toLongLong(&Ok);
        if (Dash <= 0 || !Ok || Pid <= 0 || Pid == ::getpid())
            continue;
        if (::kill(pid_t(Pid), 0) != 0 && errno == ESRCH)
            QFile::remove(Dir.filePath(Name));
    }
}
} // namespace

namespace {

// Replaces Target with Data atomically: a temporary file in the same folder is written,
// flushed to disk and renamed over the target, so that the old file stays complete
// until the new one is. An existing target keeps its permissions; a symbolic link is
// followed, so the file it points to is replaced. Throws on any failure, after removing
// the temporary file.
void ReplaceFileAtomically(const QString& Target, const QByteArray& Data) {
    const QFileInfo Info(Target);
    const QString Final = Info.exists() ? Info.canonicalFilePath() : Info.absoluteFilePath();
    const QByteArray FinalPath = QFile::encodeName(Final);
    auto Fail = [&](int Error) {
        throw ESubtitleFileError(QStringLiteral("Cannot write file \"%1\". %2")
                                     .arg(Target, QString::fromLocal8Bit(std::strerror(Error)))
                                     .toStdString());
    };
    struct stat Old {};
    const bool Exists = ::stat(FinalPath.constData(), &Old) == 0;
    // A file without any write permission is not replaced, even by a privileged user.
    if (Exists && !(Old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        Fail(EACCES);
    // Nor is a FIFO, a device or a folder replaced by a regular file.
    if (Exists && !S_ISREG(Old.st_mode))
        throw ESubtitleFileError(QStringLiteral("Cannot write file \"%1\". Not a regular file")
                                     .arg(Target)
                                     .toStdString());
    RemoveStaleTemporaries(FinalPath);
    QByteArray TempPath;
    int Fd = -1;
    for (int Attempt = 0; Fd < 0 && Attempt < 100; ++Attempt) {
        TempPath = FinalPath + ".tmp" + QByteArray::number(qint64(::getpid())) + '-' +
                   QByteArray::number(QRandomGenerator::global()->generate(), 36);
        Fd = ::open(TempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd < 0 && errno != EEXIST)
            Fail(errno);
    }
    if (Fd < 0)
        Fail(EEXIST);
    auto Abandon = [&](int Error) {
        ::close(Fd);
        ::unlink(TempPath.constData());
        Fail(Error);
    };
    if (Exists) {
        (void)::fchown(Fd, Old.st_uid, Old.st_gid);
        if (::fchmod(Fd, Old.st_mode & 07777) != 0)
            Abandon(errno);
    }
    qsizetype Done = 0;
    while (Done < Data.size()) {
        const ssize_t N = ::write(Fd, Data.constData() + Done, size_t(Data.size() - Done));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            Abandon(errno);
        }
        Done += N;
    }
    if (::fsync(Fd) != 0)
        Abandon(errno);
    if (::close(Fd) != 0) {
        const int Error = errno;
        ::unlink(TempPath.constData());
        Fail(Error);
    }
    if (::rename(TempPath.constData(), FinalPath.constData()) != 0) {
        const int Error = errno;
        ::unlink(TempPath.constData());
        Fail(Error);
    }
    // The rename itself reaches the disk with the folder.
    const int DirFd = ::open(QFile::encodeName(QFileInfo(Final).absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DirFd >= 0) {
        ::fsync(DirFd);
        ::close(DirFd);
    }
}

} // namespace

bool TFilmCaptionList::SaveToFile(const QString& FileName) {
    if (FileName.isEmpty())
        return false;
    const QByteArray Data = SaveToBytes();
    ReplaceFileAtomically(FileName, Data);
    FFileName = FileName;
    FSourceFormat = TSubtitleFormat::Lines;
    if (FEncoding == TSubtitleEncoding::Windows1250 && Data.startsWith("\xEF\xBB\xBF"))
        FEncoding = TSubtitleEncoding::Utf8Bom;
    return true;
}

bool TFilmCaptionList::CanSaveInPlace() const {
    return !FFileName.isEmpty() && FSourceFormat == TSubtitleFormat::Lines;
}

bool TFilmCaptionList::Save() {
    // The list writes clock lines only: a SubRip or MPL2 file would silently change its
    // form (and lose its stop times and milliseconds), so it is replaced only when the
    // user names a file to save to.
    if (!FFileName.isEmpty() && FSourceFormat != TSubtitleFormat::Lines)
        throw ESubtitleFileError(
            QStringLiteral("Cannot write file \"%1\". It is a %2 file and would be replaced in the "
                           "\"h:mm:ss:text\" form; save the subtitles under a name of your choice.")
                .arg(FFileName, FSourceFormat == TSubtitleFormat::SubRip ? QStringLiteral("SubRip")
                                                                        : QStringLiteral("MPL2"))
                .toStdString());
    return SaveToFile(FFileName);
}
