// INI reader and writer with the properties of the platform's profile-file service,
// over atomic file replacement.
#include "settings/IniFile.h"

#include "base/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unicode of the bytes 0x80..0xFF of Windows-1250. The five bytes the code page leaves
// undefined map to the C1 control of the same value, so they survive a round trip.
const char16_t Windows1250High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// A CR or LF inside a name or value would come back from the file as an extra line, so the writers
// pass their text through here: "a\n[b]" becomes "a[b]" and cannot open a section.
QString RemoveLineBreaks(QString Text) {
    Text.remove(u'\r');
    Text.remove(u'\n');
    return Text;
}

// Keeps the first line of a name: files may repeat sections and keys.
void InsertFirst(QHash<QString, int>& Index, const QString& Name, int Line) {
    // The growth in size tells a new name from a known one with a single lookup. The slot's value
    // could not tell, since 0 is both the default and a valid line index.
    const qsizetype Before = Index.size();
    int& Slot = Index[Name];
    if (Index.size() != Before)
        Slot = Line;
}

// The form of a name in the lookup hashes: names match without regard to case.
QString Folded(const QString& Name) {
    // Storing and looking up must both go through this form, or a name would miss its own entry.
    return Name.toCaseFolded();
}

} // namespace

// The file is not touched here; the reading and writing methods call Refresh, which loads it when
// needed.
TIniFile::TIniFile(const QString& FileName) : FFileName(FileName) {}

// No file name is set, so Refresh keeps the parsed lines and Commit reports success without
// writing. Edits stay in memory and ToBytes gives the result.
TIniFile TIniFile::FromBytes(const QByteArray& Bytes) {
    TIniFile Ini;
    Ini.Parse(Bytes);
    return Ini;
}

// ---- Encoding ----------------------------------------------------------------------

bool TIniFile::IsValidUtf8(const QByteArray& Bytes) {
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)Decoder.decode(Bytes);
    if (Decoder.hasError())
        return false;
    // The decoder takes encoded surrogates and over-long forms as errors; check the rest
    // strictly by structure, so a Windows-1250 text never passes by accident.
    const auto* P = reinterpret_cast<const unsigned char*>(Bytes.constData());
    const qsizetype N = Bytes.size();
    // Each turn takes one character: the lead byte says how many continuation bytes must follow,
    // and 0x80..0xC1 and 0xF5..0xFF cannot lead. The bytes C4 85 pass as one two-byte character,
    // while a lone B9, the Windows-1250 form of the same letter, is refused at once. Empty and
    // pure ASCII content is valid.
    for (qsizetype i = 0; i < N;) {
        const unsigned char C = P[i];
        int More = 0;
        if (C < 0x80)
            More = 0;
        else if (C >= 0xC2 && C <= 0xDF)
            More = 1;
        else if (C >= 0xE0 && C <= 0xEF)
            More = 2;
        else if (C >= 0xF0 && C <= 0xF4)
            More = 3;
        else
            return false;
        // A sequence cut off at the end of the data has no second byte to test here; the loop
        // below refuses it.
        if (More > 0 && i + 1 < N) {
            // Second-byte ranges that exclude over-long forms, surrogates and > U+10FFFF.
            const unsigned char D = P[i + 1];
            // For example E0 9F would encode a value below U+0800, ED A0 starts the surrogates at
            // U+D800, and F4 90 would be U+110000.
            if ((C == 0xE0 && D < 0xA0) || (C == 0xED && D > 0x9F) || (C == 0xF0 && D < 0x90) ||
                (C == 0xF4 && D > 0x8F))
                return false;
        }
        for (int k = 1; k <= More; ++k)
            if (i + k >= N || (P[i + k] & 0xC0) != 0x80)
                return false;
        i += 1 + More;
    }
    return true;
}

// Cannot fail, because each byte value has exactly one character: B9 is entry 0xB9 - 0x80 = 57 of
// the table, U+0105.
QString TIniFile::DecodeWindows1250(const QByteArray& Bytes) {
    QString Result;
    Result.reserve(Bytes.size());
    for (const char Byte : Bytes) {
        const unsigned char B = static_cast<unsigned char>(Byte);
        Result += QChar(B < 0x80 ? char16_t(B) : Windows1250High[B - 0x80]);
    }
    return Result;
}

// The inverse of DecodeWindows1250. A character outside the code page becomes "?" and clears Ok,
// but encoding goes on to the end. The loop sees UTF-16 units, so a surrogate pair gives two "?".
QByteArray TIniFile::EncodeWindows1250(const QString& Text, bool* Ok) {
    QByteArray Result;
    Result.reserve(Text.size());
    bool AllFit = true;
    for (const QChar C : Text) {
        const char16_t U = C.unicode();
        if (U < 0x80) {
            Result += char(U);
            continue;
        }
        int Found = -1;
        for (int i = 0; i < 128; ++i)
            if (Windows1250High[i] == U) {
                Found = i;
                break;
            }
        if (Found < 0) {
            AllFit = false;
            Result += '?';
        } else {
            Result += char(0x80 + Found);
        }
    }
    if (Ok)
        *Ok = AllFit;
    return Result;
}

// UTF-8 is tried first because the code page accepts any bytes and so could not serve as a test.
// WasUtf8 may be null.
QString TIniFile::DecodeText(const QByteArray& Bytes, bool* WasUtf8) {
    const bool Utf8 = IsValidUtf8(Bytes);
    if (WasUtf8)
        *WasUtf8 = Utf8;
    if (!Utf8)
        return DecodeWindows1250(Bytes);
    QByteArray Body = Bytes;
    if (Body.startsWith("\xEF\xBB\xBF"))
        Body.remove(0, 3);
    // Only the first BOM marks the encoding; a second one is content (fromUtf8 would
    // drop it, and the file would not be written back as read).
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return Decoder.decode(Body);
}

// ---- Parsing -----------------------------------------------------------------------

TIniFile::TLine TIniFile::MakeLine(const QString& Text, const QString& End) {
    // Text is stored exactly as given and only a trimmed copy is classified, so lines nobody edits
    // keep their indentation, comments and spacing when the file is written back.
    TLine Line;
    Line.Text = Text;
    Line.End = End;
    const QString T = Text.trimmed();
    if (T.startsWith(u'[')) {
        const qsizetype Close = T.indexOf(u']');
        Line.IsSection = true;
        // Text after the first "]" is ignored and a missing "]" is tolerated: "[ab] x" has Close =
        // 3 and gives "ab", and "[ab" gives "ab" too.
        Line.Section = (Close < 0 ? T.mid(1) : T.mid(1, Close - 1)).trimmed();
        return Line;
    }
    if (T.startsWith(u';') || T.startsWith(u'#'))
        return Line;
    const qsizetype Equal = T.indexOf(u'=');
    // Neither a line without "=" nor one starting with it has a key. Such lines stay in the list
    // as plain text, so they survive a rewrite.
    if (Equal <= 0)
        return Line;
    Line.Key = T.left(Equal).trimmed();
    Line.IsKey = !Line.Key.isEmpty();
    return Line;
}

QString TIniFile::RawValue(const QString& LineText, int MaxLength) {
    // The first "=" ends the key, so a value may itself contain "=": "a=b=c" gives "b=c".
    QString Value = LineText.mid(LineText.indexOf(u'=') + 1).trimmed();
    // One matching outer pair of quotes is dropped after trimming, which lets a quoted value keep
    // blanks at its ends. The size test stops a single quote character from counting as its own
    // pair.
    if (Value.size() >= 2 && (Value.front() == u'"' || Value.front() == u'\'') &&
        Value.back() == Value.front())
        Value = Value.mid(1, Value.size() - 2);
    // A negative MaxLength means no limit.
    if (MaxLength >= 0 && Value.size() > MaxLength) {
        int Cut = MaxLength;
        // The cut must not split a surrogate pair: with a limit of 5 and a high surrogate at index
        // 4, only 4 units are kept.
        if (Value[Cut - 1].isHighSurrogate())
            --Cut;
        Value.truncate(Cut);
    }
    return Value;
}

void TIniFile::Parse(const QByteArray& Bytes) {
    // The indexes hold line numbers of the old FLines, which is replaced below.
    InvalidateIndex();
    FBom = Bytes.startsWith("\xEF\xBB\xBF");
    const QString Text = DecodeText(Bytes, &FUtf8);
    // Content that starts with the BOM bytes but is not valid UTF-8 was decoded by the code page,
    // so those three bytes are already ordinary characters of the first line.
    if (!FUtf8)
        FBom = false;
    FLines.clear();
    FLineEnd.clear();
    qsizetype Start = 0;
    const qsizetype Size = Text.size();
    // CR LF, a lone CR and a lone LF each end a line, and each line remembers its own ending, so
    // mixed files keep their mix. In "a=1\r\nb=2" the CR at index 3 closes "a=1", the LF is
    // skipped and Start becomes 5.
    for (qsizetype i = 0; i < Size; ++i) {
        const QChar C = Text[i];
        if (C != u'\r' && C != u'\n')
            continue;
        const bool CrLf = C == u'\r' && i + 1 < Size && Text[i + 1] == u'\n';
        const QString End = CrLf ? QStringLiteral("\r\n") : QString(C);
        // The first ending found becomes the style for lines added later.
        if (FLineEnd.isEmpty())
            FLineEnd = End;
        FLines.append(MakeLine(Text.mid(Start, i - Start), End));
        if (CrLf)
            ++i;
        Start = i + 1;
    }
    // A last line without a line end is kept that way; InsertLine and WriteSectionValues supply
    // the ending if something is put after it.
    if (Start < Size)
        FLines.append(MakeLine(Text.mid(Start)));
    if (FLineEnd.isEmpty())
        FLineEnd = QStringLiteral("\n");
}

// Index must lie in 0..FLines.size(); the upper end appends. Lines from Index on move down by one,
// so line numbers taken before the call may be stale.
void TIniFile::InsertLine(int Index, const QString& Text) {
    InvalidateIndex();
    // Without an ending on the line before, the new text would run on in that same line.
    if (Index > 0 && FLines[Index - 1].End.isEmpty())
        FLines[Index - 1].End = FLineEnd;
    FLines.insert(Index, MakeLine(Text, FLineEnd));
}

QByteArray TIniFile::ToBytes() const {
    Refresh();
    QString Text;
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const TLine& Line = FLines[i];
        Text += Line.Text;
        // An insert or a delete can put a line ending in a lone CR before an empty line
        // ending in LF: written as they are, the two would read back as one CR LF and the
        // empty line would be gone. (Parsed content never has this pair.)
        if (Line.End == u"\r" && i + 1 < FLines.size() && FLines[i + 1].Text.isEmpty() &&
            FLines[i + 1].End.startsWith(u'\n'))
            Text += QStringLiteral("\r\n");
        else
            Text += Line.End;
    }
    if (!FUtf8) {
        bool Fits = false;
        const QByteArray Encoded = EncodeWindows1250(Text, &Fits);
        // Code-page bytes that happen to be valid UTF-8 (the line that made the file
        // invalid UTF-8 was changed or removed) would read back as other characters:
        // such content is written as UTF-8, like content the code page cannot hold.
        if (Fits && !IsValidUtf8(Encoded))
            return Encoded;
    }
    // Reached for UTF-8 files and for code-page files whose text cannot go out in the code page.
    // FUtf8 is left as it is here; Commit switches it once the write has succeeded.
    QByteArray Bytes = Text.toUtf8();
    if (FBom)
        Bytes.prepend("\xEF\xBB\xBF");
    return Bytes;
}

// Re-reads the file when it is not the one parsed last. Inside a batch with pending
// changes the memory is the newer truth and is kept.
void TIniFile::Refresh() const {
    // Content without a file name exists only in memory, so there is nothing to read.
    if (FFileName.isEmpty() || (FUpdateDepth > 0 && FDirty))
        return;
    struct stat St {};
    const QByteArray Native = QFile::encodeName(FFileName);
    if (::stat(Native.constData(), &St) != 0) {
        // The absence is already known, so the empty content need not be parsed again.
        if (FLoaded && FDiskSize < 0)
            return;
        FReadResult = SafeRead::TResult();
        const_cast<TIniFile*>(this)->Parse(QByteArray());
        FLoaded = true;
        // A real size is never negative, so -1 marks the file as absent, and its later appearance
        // always counts as a change.
        FDiskSize = -1;
        FDiskTimeNs = -1;
        FDiskInode = 0;
        return;
    }
    const qint64 TimeNs = qint64(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    // Size, time and inode must all match. The inode can reveal a file replaced by renaming
    // another over it even when size and time are equal.
    if (FLoaded && FDiskSize == St.st_size && FDiskTimeNs == TimeNs &&
        FDiskInode == quint64(St.st_ino))
        return;
    // A FIFO would block the open, a device or a huge file would be read without end.
    QByteArray Bytes;
    // A failed read still leads to Parse below, but its result stays in FReadResult, where Commit
    // checks it before replacing the file.
    FReadResult = SafeRead::ReadRegular(FFileName, SafeRead::ProfileFileCap, Bytes);
    if (FReadResult.Status == SafeRead::TStatus::Missing)
        FReadResult = SafeRead::TResult(); // removed between stat and open
    const_cast<TIniFile*>(this)->Parse(Bytes);
    FLoaded = true;
    // These values come from the stat made before the read. If the file changes in between, the
    // next stat differs from them and the file is read again.
    FDiskSize = St.st_size;
    FDiskTimeNs = TimeNs;
    FDiskInode = quint64(St.st_ino);
}

// Only sections are indexed here; FindKey fills the keys of a section when that section is first
// searched. Both hashes hold line numbers, so both are cleared together.
void TIniFile::BuildIndex() const {
    FSectionIndex.clear();
    FKeyIndex.clear();
    for (int i = 0; i < FLines.size(); ++i)
        if (FLines[i].IsSection)
            InsertFirst(FSectionIndex, Folded(FLines[i].Section), i);
    FIndexValid = true;
}

// Gives the line of the first section with this name, or -1. Later blocks of the same name are not
// searched for keys.
int TIniFile::FindSection(const QString& Section) const {
    if (!FIndexValid)
        BuildIndex();
    return FSectionIndex.value(Folded(Section), -1);
}

// The result is one past the section's last line, either the next header or FLines.size(). It
// scans the lines directly and needs no valid index.
int TIniFile::SectionEnd(int SectionLine) const {
    int i = SectionLine + 1;
    while (i < FLines.size() && !FLines[i].IsSection)
        ++i;
    return i;
}

int TIniFile::FindKey(int SectionLine, const QString& Key) const {
    if (!FIndexValid)
        BuildIndex();
    // The key hash of a section is stored under its header's line number, so inserting or removing
    // lines must invalidate the index. Replacing a line by one with the same key need not.
    auto Block = FKeyIndex.find(SectionLine);
    if (Block == FKeyIndex.end()) {
        Block = FKeyIndex.insert(SectionLine, {});
        const int End = SectionEnd(SectionLine);
        for (int i = SectionLine + 1; i < End; ++i)
            if (FLines[i].IsKey)
                InsertFirst(*Block, Folded(FLines[i].Key), i);
    }
    return Block->value(Folded(Key), -1);
}

SafeRead::TResult TIniFile::ReadResult() const {
    Refresh();
    return FReadResult;
}

// ---- Reading -----------------------------------------------------------------------

QString TIniFile::ReadString(const QString& Section, const QString& Key,
                             const QString& Default) const {
    Refresh();
    const int S = FindSection(Section);
    if (S < 0)
        return Default;
    const int K = FindKey(S, Key);
    // A key that is present with nothing after "=" gives the empty string, not Default.
    return K < 0 ? Default : RawValue(FLines[K].Text);
}

QString TIniFile::ReadLongString(const QString& Section, const QString& Key,
                                 const QString& Default) const {
    Refresh();
    const int S = FindSection(Section);
    if (S < 0)
        return Default;
    const int K = FindKey(S, Key);
    return K < 0 ? Default : RawValue(FLines[K].Text, -1);
}

// Accepts an optional sign, then decimal digits or hexadecimal after "$" or "0x". Value is changed
// only on success.
bool TIniFile::ParseInteger(const QString& Text, int& Value) {
    QString T = Text.trimmed();
    bool Negative = false;
    if (T.startsWith(u'-') || T.startsWith(u'+')) {
        Negative = T.front() == u'-';
        T.remove(0, 1);
    }
    int Base = 10;
    if (T.startsWith(u'$')) {
        Base = 16;
        T.remove(0, 1);
    } else if (T.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        Base = 16;
        T.remove(0, 2);
    }
    // The one allowed sign has been taken off already, so "--5" and "$+1" are refused here,
    // whatever signs the conversion below would accept.
    if (T.isEmpty() || T.front() == u'+' || T.front() == u'-')
        return false;
    bool Ok = false;
    const qulonglong Magnitude = T.toULongLong(&Ok, Base);
    if (!Ok)
        return false;
    if (Base == 16 && !Negative) {
        // Hexadecimal covers the full 32 bits ("$FFFFFFFF" is -1), as colours need.
        if (Magnitude > 0xFFFFFFFFull)
            return false;
        Value = int(quint32(Magnitude));
        return true;
    }
    const qlonglong Signed = Negative ? -qlonglong(Magnitude) : qlonglong(Magnitude);
    // The magnitude 0x80000000 fits only when negated: "-2147483648" is accepted and "2147483648"
    // is above INT_MAX. Signed hexadecimal also ends here, so "-$10" is -16.
    if (Magnitude > 0x80000000ull || Signed < INT_MIN || Signed > INT_MAX)
        return false;
    Value = int(Signed);
    return true;
}

bool TIniFile::ParseFloat(const QString& Text, double& Value) {
    QString T = Text.trimmed();
    // Either decimal mark is read regardless of the current locale, so "1,5" is 1.5. Thousands
    // separators are not supported: "1,234.5" turns into "1.234.5" and fails.
    T.replace(u',', u'.');
    bool Ok = false;
    const double V = QLocale::c().toDouble(T, &Ok);
    // The conversion can succeed with an infinity or NaN, which callers must not receive as a
    // setting.
    if (!Ok || !std::isfinite(V))
        return false;
    Value = V;
    return true;
}

QString TIniFile::FloatToText(double Value) {
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3. The last
    // bits of a double may therefore differ after reading back.
    QString Text = QString::number(Value, 'g', 15);
    const QString Point = QLocale().decimalPoint();
    if (Point != QLatin1String("."))
        Text.replace(u'.', Point);
    return Text;
}

int TIniFile::ReadInteger(const QString& Section, const QString& Key, int Default) const {
    int Value = 0;
    return ParseInteger(ReadString(Section, Key), Value) ? Value : Default;
}

bool TIniFile::ReadBool(const QString& Section, const QString& Key, bool Default) const {
    // Any number other than 0 is true. Words such as "yes" are not numbers and give Default.
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& Section, const QString& Key, double Default) const {
    double Value = 0;
    return ParseFloat(ReadString(Section, Key), Value) ? Value : Default;
}

bool TIniFile::SectionExists(const QString& Section) const {
    Refresh();
    return FindSection(Section) >= 0;
}

bool TIniFile::ValueExists(const QString& Section, const QString& Key) const {
    Refresh();
    const int S = FindSection(Section);
    return S >= 0 && FindKey(S, Key) >= 0;
}

QStringList TIniFile::ReadSections() const {
    Refresh();
    QStringList Names;
    QSet<QString> Seen;
    // Names come in file order, in the spelling of their first occurrence.
    for (const TLine& Line : FLines)
        if (Line.IsSection && !Seen.contains(Folded(Line.Section))) {
            Seen.insert(Folded(Line.Section));
            Names.append(Line.Section);
        }
    return Names;
}

QStringList TIniFile::ReadSection(const QString& Section) const {
    Refresh();
    QStringList Keys;
    const int S = FindSection(Section);
    if (S < 0)
        return Keys;
    // Only the first block of the name is listed, the same one that FindKey searches.
    const int End = SectionEnd(S);
    QSet<QString> Seen;
    for (int i = S + 1; i < End; ++i)
        if (FLines[i].IsKey && !Seen.contains(Folded(FLines[i].Key))) {
            Seen.insert(Folded(FLines[i].Key));
            Keys.append(FLines[i].Key);
        }
    return Keys;
}

QList<std::pair<QString, QString>> TIniFile::ReadSectionValues(const QString& Section) const {
    Refresh();
    QList<std::pair<QString, QString>> Values;
    const int S = FindSection(Section);
    if (S < 0)
        return Values;
    const int End = SectionEnd(S);
    QSet<QString> Seen;
    for (int i = S + 1; i < End; ++i) {
        if (!FLines[i].IsKey)
            continue;
        // As in InsertFirst, the set grows only for a key not seen before, so the first of
        // repeated keys supplies the value, in agreement with ReadString.
        const qsizetype Before = Seen.size();
        Seen.insert(Folded(FLines[i].Key));
        if (Seen.size() != Before)
            Values.append({FLines[i].Key, RawValue(FLines[i].Text)});
    }
    return Values;
}

// ---- Writing -----------------------------------------------------------------------

// Reading trims a value and takes off one pair of quotes around it; so a value with
// blanks at either end (a file name ending in a space) or quoted itself goes in quotes.
// Values written so before read as they always did.
static QString ProtectedValue(const QString& Value) {
    if (Value.isEmpty())
        return Value;
    const QChar First = Value.front(), Last = Value.back();
    const bool Quoted = Value.size() >= 2 && (First == u'"' || First == u'\'') && Last == First;
    if (First.isSpace() || Last.isSpace() || Quoted)
        return u'"' + Value + u'"';
    return Value;
}

bool TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
    const QString CleanSection = RemoveLineBreaks(Section).trimmed();
    const QString CleanKey = RemoveLineBreaks(Key).trimmed();
    const QString CleanValue = ProtectedValue(RemoveLineBreaks(Value));
    Refresh();
    int S = FindSection(CleanSection);
    if (S < 0) {
        S = int(FLines.size());
        InsertLine(S, u'[' + CleanSection + u']');
    }
    const int K = FindKey(S, CleanKey);
    if (K >= 0) {
        FLines[K] = MakeLine(FLines[K].Key + u'=' + CleanValue, FLines[K].End);
    } else {
        int Insert = S + 1;
        const int End = SectionEnd(S);
        for (int i = S + 1; i < End; ++i)
            if (FLines[i].IsKey)
                Insert = i + 1;
        InsertLine(Insert, CleanKey + u'=' + CleanValue);
    }
    return Commit();
}

bool TIniFile::WriteSectionValues(const QString& Section,
                                  const QList<std::pair<QString, QString>>& Values) {
    const QString CleanSection = RemoveLineBreaks(Section).trimmed();
    Refresh();
    int S = FindSection(CleanSection);
    if (S < 0) {
        S = int(FLines.size());
        InsertLine(S, u'[' + CleanSection + u']');
    }
    const int End = SectionEnd(S);
    int Insert = S + 1;
    for (int i = S + 1; i < End; ++i)
        if (FLines[i].IsKey)
            Insert = i + 1;
    // New keys collect here and go in at once; a key given twice keeps its first place.
    QList<TLine> Added;
    QHash<QString, int> AddedIndex;
    for (const auto& [Key, Value] : Values) {
        const QString CleanKey = RemoveLineBreaks(Key).trimmed();
        const QString CleanValue = ProtectedValue(RemoveLineBreaks(Value));
        const int K = FindKey(S, CleanKey);
        if (K >= 0) {
            // Same key, same place: the index stays valid.
            FLines[K] = MakeLine(FLines[K].Key + u'=' + CleanValue, FLines[K].End);
            continue;
        }
        const QString Name = Folded(CleanKey);
        const auto Found = AddedIndex.constFind(Name);
        if (Found != AddedIndex.constEnd()) {
            Added[*Found] = MakeLine(Added[*Found].Key + u'=' + CleanValue, FLineEnd);
        } else {
            AddedIndex.insert(Name, int(Added.size()));
            Added.append(MakeLine(CleanKey + u'=' + CleanValue, FLineEnd));
        }
    }
    if (!Added.isEmpty()) {
        InvalidateIndex();
        if (Insert > 0 && FLines[Insert - 1].End.isEmpty())
            FLines[Insert - 1].End = FLineEnd;
        FLines.insert(Insert, Added.size(), TLine());
        std::move(Added.begin(), Added.end(), FLines.begin() + Insert);
    }
    return Commit();
}

bool TIniFile::WriteInteger(const QString& Section, const QString& Key, int Value) {
    return WriteString(Section, Key, QString::number(Value));
}

bool TIniFile::WriteBool(const QString& Section, const QString& Key, bool Value) {
    return WriteString(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::WriteFloat(const QString& Section, const QString& Key, double Value) {
    return WriteString(Section, Key, FloatToText(Value));
}

bool TIniFile::DeleteKey(const QString& Section, const QString& Key) {
    Refresh();
    // A missing section or key counts as success and causes no write.
    const int S = FindSection(Section);
    if (S < 0)
        return true;
    const int K = FindKey(S, Key);
    if (K < 0)
        return true;
    InvalidateIndex();
    FLines.removeAt(K);
    return Commit();
}

bool TIniFile::EraseSection(const QString& Section) {
    Refresh();
    bool Changed = false;
    // Sections may repeat, so blocks are removed until the name is no longer found. The index is
    // invalidated in each turn, so the next search sees the new line numbers.
    for (int S = FindSection(Section); S >= 0; S = FindSection(Section)) {
        InvalidateIndex();
        FLines.remove(S, SectionEnd(S) - S);
        Changed = true;
    }
    return Changed ? Commit() : true;
}

void TIniFile::BeginUpdate() {
    // Updates nest, and only the outermost call looks at the disk.
    if (FUpdateDepth++ == 0)
        Refresh();
}

bool TIniFile::EndUpdate() {
    // An inner call, or one without a matching BeginUpdate, does nothing and returns true. The
    // result of the write comes from the outermost call.
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return true;
    if (!FDirty)
        return true;
    return Commit();
}

bool TIniFile::Commit() {
    if (FUpdateDepth > 0) {
        // Inside an update, true means only that the change was noted; EndUpdate reports whether
        // it reached the disk.
        FDirty = true;
        return true;
    }
    FDirty = false;
    if (FFileName.isEmpty())
        return true;
    // A file that could not be read is never replaced by what little we know of it.
    if (!FReadResult.Ok()) {
        // The edited lines are given up: the next Refresh reads the file anew, and writing becomes
        // possible again if that read succeeds.
        FLoaded = false;
        return false;
    }
    const QByteArray Bytes = ToBytes();
    if (!WriteFileAtomic(FFileName, Bytes)) {
        FLoaded = false; // show the file as it is on disk again
        return false;
    }
    // Remember the identity of what we wrote, so the next read need not parse it again:
    // the lines in memory are what the file now holds.
    struct stat St {};
    if (::stat(QFile::encodeName(FFileName).constData(), &St) != 0) {
        // The data has been written, so this is still success. Only the file's identity is
        // unknown, which makes the next Refresh read it again.
        FLoaded = false;
        return true;
    }
    FLoaded = true;
    FDiskSize = St.st_size;
    FDiskTimeNs = qint64(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    FDiskInode = quint64(St.st_ino);
    // Content the code page could not hold went out as UTF-8, and reads so from now on.
    if (!FUtf8 && IsValidUtf8(Bytes)) {
        // This also covers text left with ASCII only, which Parse would classify as UTF-8 as well,
        // so memory matches what a fresh read would give.
        FUtf8 = true;
        FBom = Bytes.startsWith("\xEF\xBB\xBF");
    }
    return true;
}

bool TIniFile::WriteFileAtomic(const QString& Path, const QByteArray& Data) {
    // WriteFileAtomically returns 0 for success, which becomes true here.
    return WriteFileAtomically(Path, Data) == 0;
}
