// The INI layer: a file reads back byte for byte; one write (update, append, delete)
// changes that key only: every other key keeps its value, sections and keys keep their
// order, every other line stays as it was, and the bytes written read back as the memory
// shows them.
//
// Input: byte 0 chooses the operation and its target; a value up to the first NUL; the
// rest is the file.
#include "fuzz/common/FuzzSupport.h"
#include "settings/IniFile.h"

#include <QHash>
#include <QRegularExpression>

#include <cstdint>

namespace {

constexpr size_t kMaxInput = 64 * 1024;

struct TSection {
    QString Name;
    QStringList Keys;
    QStringList Values; // ReadLongString of each key
};
using TSnapshot = QList<TSection>;

TSnapshot Snapshot(const TIniFile& Ini) {
    TSnapshot S;
    for (const QString& Name : Ini.ReadSections()) {
        TSection Sec{Name, Ini.ReadSection(Name), {}};
        for (const QString& Key : Sec.Keys)
            Sec.Values << Ini.ReadLongString(Name, Key);
        S << Sec;
    }
    return S;
}

QString Describe(const TSnapshot& S) {
    QString R;
    for (const TSection& Sec : S) {
        R += u'[' + Fuzz::Show(Sec.Name) + u']';
        for (int I = 0; I < Sec.Keys.size(); ++I)
            R += u' ' + Fuzz::Show(Sec.Keys[I]) + u'=' + Fuzz::Show(Sec.Values[I]);
        R += u'\n';
    }
    return R.left(3000);
}

int IndexOf(const QStringList& L, const QString& Name) {
    for (int I = 0; I < L.size(); ++I)
        if (L[I].compare(Name, Qt::CaseInsensitive) == 0)
            return I;
    return -1;
}

// The lines of the decoded text, without their line ends.
QStringList Lines(const QByteArray& Bytes) {
    return TIniFile::DecodeText(Bytes).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

// A value that reads back as written: no line breaks, no blanks at the ends, not quoted,
// not longer than MaxValueLength.
bool IsPlain(const QString& V) {
    if (V.isEmpty() || V.size() > TIniFile::MaxValueLength || V.trimmed() != V)
        return false;
    for (QChar C : V)
        if (C.unicode() < 32)
            return false;
    return !(V.size() >= 2 && (V.front() == u'"' || V.front() == u'\'') && V.back() == V.front());
}

} // namespace

FUZZ_INITIALIZE_QT()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1 || Size > kMaxInput)
        return -1;
    const QByteArray All(reinterpret_cast<const char*>(Data + 1), qsizetype(Size - 1));
    const qsizetype Nul = All.indexOf('\0');
    const QString Value = QString::fromUtf8(Nul < 0 ? QByteArray() : All.left(Nul));
    const QByteArray File = Nul < 0 ? All : All.mid(Nul + 1);
    const int Op = Data[0] & 3;
    const int Pick = Data[0] >> 2;

    TIniFile Ini = TIniFile::FromBytes(File);
    FUZZ_CHECK(Ini.ToBytes() == File, QStringLiteral("not written back as read: %1 became %2")
                                          .arg(Fuzz::Show(File), Fuzz::Show(Ini.ToBytes())));
    const TSnapshot Before = Snapshot(Ini);
    const QStringList LinesBefore = Lines(File);

    // The target: an existing key (update or delete), a new key of an existing section, or
    // a new section.
    QList<QPair<int, int>> Keys;
    for (int S = 0; S < Before.size(); ++S)
        for (int K = 0; K < Before[S].Keys.size(); ++K)
            Keys.append({S, K});
    QString Section, Key;
    bool Existing = false;
    if ((Op == 0 || Op == 3) && !Keys.isEmpty()) {
        const auto [S, K] = Keys[Pick % Keys.size()];
        Section = Before[S].Name;
        Key = Before[S].Keys[K];
        Existing = true;
    } else if (Op == 1 && !Before.isEmpty()) {
        Section = Before[Pick % Before.size()].Name;
        Key = QStringLiteral("NowyKlucz%1").arg(Pick);
        if (IndexOf(Before[Pick % Before.size()].Keys, Key) >= 0)
            return 0;
    } else {
        Section = QStringLiteral("Nowa Sekcja %1").arg(Pick);
        Key = QStringLiteral("Klucz");
        for (const TSection& Sec : Before)
            if (Sec.Name.compare(Section, Qt::CaseInsensitive) == 0)
                return 0;
    }
    // Names as the reader gives them carry no surrounding blanks; a written key is found
    // by that name.
    const bool Delete = Op == 3 && Existing;
    const bool Ok = Delete ? Ini.DeleteKey(Section, Key) : Ini.WriteString(Section, Key, Value);
    FUZZ_CHECK(Ok, QStringLiteral("an in-memory write failed"));
    const QByteArray Written = Ini.ToBytes();
    const TSnapshot After = Snapshot(Ini);
    const QString Context = QStringLiteral("\n%1 [%2] %3 = %4\nbefore: %5\nafter: %6\nbytes: %7")
                                .arg(Delete ? QStringLiteral("delete") : QStringLiteral("write"),
                                     Fuzz::Show(Section), Fuzz::Show(Key), Fuzz::Show(Value),
                                     Describe(Before), Describe(After), Fuzz::Show(Written));

    // Sections: the old ones in their order, then at most the new one.
    FUZZ_CHECK(After.size() >= Before.size() && After.size() <= Before.size() + 1, Context);
    for (int S = 0; S < After.size(); ++S) {
        const bool Target = After[S].Name.compare(Section, Qt::CaseInsensitive) == 0;
        if (S >= Before.size()) {
            FUZZ_CHECK(Target && !Delete && After[S].Keys.size() == 1, Context);
            continue;
        }
        FUZZ_CHECK(After[S].Name == Before[S].Name, Context);
        QStringList ExpectKeys = Before[S].Keys;
        QStringList ExpectValues = Before[S].Values;
        if (Target) {
            const int K = IndexOf(ExpectKeys, Key);
            if (Delete) {
                // A later duplicate of the deleted key (same name in the section) takes over.
                FUZZ_CHECK(K >= 0, Context);
                ExpectKeys.removeAt(K);
                ExpectValues.removeAt(K);
                const int Again = IndexOf(After[S].Keys, Key);
                if (Again >= 0) {
                    ExpectKeys.insert(Again, After[S].Keys[Again]);
                    ExpectValues.insert(Again, After[S].Values[Again]);
                }
            } else if (K < 0) {
                ExpectKeys << Key;
                ExpectValues << After[S].Values.value(ExpectKeys.size() - 1);
            } else {
                ExpectValues[K] = After[S].Values.value(K);
            }
        }
        FUZZ_CHECK(After[S].Keys == ExpectKeys && After[S].Values == ExpectValues, Context);
    }
    if (!Delete) {
        const QString Read = Ini.ReadLongString(Section, Key);
        FUZZ_CHECK(Ini.ValueExists(Section, Key), Context);
        if (IsPlain(Value))
            FUZZ_CHECK(Read == Value, QStringLiteral("read %1").arg(Fuzz::Show(Read)) + Context);
    }

    // The bytes hold what the memory shows.
    const TIniFile Again = TIniFile::FromBytes(Written);
    const TSnapshot Reread = Snapshot(Again);
    FUZZ_CHECK(Reread.size() == After.size(), QStringLiteral("re-read: ") + Describe(Reread) + Context);
    for (int S = 0; S < After.size(); ++S)
        FUZZ_CHECK(Reread[S].Name == After[S].Name && Reread[S].Keys == After[S].Keys &&
                       Reread[S].Values == After[S].Values,
                   QStringLiteral("re-read: ") + Describe(Reread) + Context);

    // Every other line is as it was: removing the changed or added lines from the new text
    // gives the old one (a last line without a line end may have gained one).
    const QStringList LinesAfter = Lines(Written);
    int I = 0, J = 0, Differ = 0;
    while (I < LinesBefore.size() || J < LinesAfter.size()) {
        if (I < LinesBefore.size() && J < LinesAfter.size() && LinesBefore[I] == LinesAfter[J]) {
            ++I, ++J;
        } else if (Delete && I < LinesBefore.size()) {
            ++I, ++Differ;
        } else if (!Delete && Existing && I < LinesBefore.size() && J < LinesAfter.size()) {
            ++I, ++J, ++Differ;
        } else if (J < LinesAfter.size()) {
            ++J, ++Differ;
        } else {
            ++I, ++Differ;
        }
    }
    // A new section brings its header and its key; a trailing empty line may move.
    FUZZ_CHECK(Differ <= 3, QStringLiteral("%1 lines differ").arg(Differ) + Context);

    // The same write again changes nothing.
    if (!Delete) {
        Ini.WriteString(Section, Key, Value);
        FUZZ_CHECK(Ini.ToBytes() == Written, QStringLiteral("second write changed the file") + Context);
    }

    // The one-pass section operations (for the thousands of remote assignments) do what
    // the key-by-key ones do: reading every key, and writing several keys, one of them
    // twice, into the target section.
    {
        const TIniFile Original = TIniFile::FromBytes(File);
        QList<std::pair<QString, QString>> Expected;
        for (const QString& K : Original.ReadSection(Section))
            Expected.append({K, Original.ReadString(Section, K)});
        FUZZ_CHECK(Original.ReadSectionValues(Section) == Expected,
                   QStringLiteral("ReadSectionValues differs from ReadString") + Context);
        const QList<std::pair<QString, QString>> Values = {
            {Key, Value}, {QStringLiteral("Zweiter"), QStringLiteral("2")}, {Key, Value + u'x'}};
        TIniFile Bulk = TIniFile::FromBytes(File);
        TIniFile Single = TIniFile::FromBytes(File);
        FUZZ_CHECK(Bulk.WriteSectionValues(Section, Values), QStringLiteral("bulk write failed"));
        for (const auto& [K, V] : Values)
            Single.WriteString(Section, K, V);
        FUZZ_CHECK(Bulk.ToBytes() == Single.ToBytes(),
                   QStringLiteral("WriteSectionValues %1 differs from WriteString %2")
                           .arg(Fuzz::Show(Bulk.ToBytes()), Fuzz::Show(Single.ToBytes())) +
                       Context);
    }
    return 0;
}
