// Language files: whatever the file holds, a text whose built-in form is a printf pattern
// only ever takes a translation with the very same conversions, numbers outside the
// table have no text, a language that is not listed gives the built-in texts, and
// filling a pattern keeps every argument. Inputs that start with "%!" test the pattern
// filler itself against the C library, for patterns of plain conversions.
//
// Input (language file): byte 0 picks the language to select (a listed one, the same
// with other letter case, or one that is not listed); the rest is the file.
#include "fuzz/common/FuzzSupport.h"
#include "settings/Languages.h"

#include <QDir>
#include <QVariantList>

#include <cstdint>
#include <cstdio>

namespace {

constexpr size_t kMaxInput = 64 * 1024;

// One conversion of the strict grammar below, or false: "%%", or "%" [flags] [width]
// [.precision] letter with widths and precisions of at most two digits and only the
// flag combinations C defines for the letter.
bool ParseStrict(const QByteArray& P, int& I, QByteArray& Conversion, char& Letter) {
    const int Start = I++;
    if (I < P.size() && P[I] == '%') {
        Conversion = "%%";
        Letter = '%';
        ++I;
        return true;
    }
    QByteArray Flags;
    while (I < P.size() && QByteArray("-+ #0").contains(P[I]))
        Flags += P[I++];
    int Digits = 0;
    while (I < P.size() && P[I] >= '0' && P[I] <= '9' && Digits < 3)
        ++I, ++Digits;
    if (Digits > 2)
        return false;
    bool HasPrecision = false;
    if (I < P.size() && P[I] == '.') {
        HasPrecision = true;
        ++I;
        Digits = 0;
        while (I < P.size() && P[I] >= '0' && P[I] <= '9' && Digits < 3)
            ++I, ++Digits;
        if (Digits > 2)
            return false;
    }
    if (I >= P.size())
        return false;
    Letter = P[I++];
    const QByteArray Allowed = Letter == 'd' || Letter == 'i' ? "-+ 0"
                               : Letter == 'x' || Letter == 'X' || Letter == 'o' ? "-#0"
                               : Letter == 'u' ? "-0"
                               : Letter == 's' || Letter == 'c' ? "-"
                                                                 : "";
    if (Allowed.isEmpty() && Letter != 'd')
        return false;
    for (char F : Flags)
        if (!Allowed.contains(F))
            return false;
    if (Letter == 'c' && HasPrecision)
        return false;
    Conversion = P.mid(Start, I - Start);
    return true;
}

void CheckFiller(const QByteArray& Pattern) {
    QVariantList Args;
    QByteArray Expected;
    bool Strict = true;
    int Number = 0;
    for (int I = 0; I < Pattern.size();) {
        if (Pattern[I] != '%') {
            Expected += Pattern[I++];
            continue;
        }
        QByteArray Conversion;
        char Letter;
        if (!ParseStrict(Pattern, I, Conversion, Letter)) {
            Strict = false;
            break;
        }
        char Buffer[512];
        ++Number;
        if (Letter == '%') {
            Expected += '%';
        } else if (Letter == 's') {
            const QByteArray Text = "arg" + QByteArray::number(Number);
            std::snprintf(Buffer, sizeof Buffer, Conversion.constData(), Text.constData());
            Expected += Buffer;
            Args << QString::fromLatin1(Text);
        } else if (Letter == 'c') {
            std::snprintf(Buffer, sizeof Buffer, Conversion.constData(), 'A' + Number % 26);
            Expected += Buffer;
            Args << int('A' + Number % 26);
        } else {
            const int V = (Number % 2 ? -1 : 1) * (1234567 * Number);
            std::snprintf(Buffer, sizeof Buffer, Conversion.constData(), V);
            Expected += Buffer;
            Args << V;
        }
    }
    const QString Got = FormatPatternList(QString::fromLatin1(Pattern), Args);
    if (!Strict)
        return;
    FUZZ_CHECK(Got == QString::fromLatin1(Expected),
               QStringLiteral("pattern %1 gave %2, printf %3")
                   .arg(Fuzz::Show(Pattern), Fuzz::Show(Got), Fuzz::Show(Expected)));
}

} // namespace

FUZZ_INITIALIZE_QT()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1 || Size > kMaxInput)
        return -1;
    const QByteArray Input(reinterpret_cast<const char*>(Data), qsizetype(Size));
    if (Input.startsWith("%!")) {
        CheckFiller(Input.mid(2).left(400));
        return 0;
    }
    const QString Path = QDir(Fuzz::ScratchDir()).filePath(QStringLiteral("zorvi-film-player.lng"));
    FUZZ_CHECK(Fuzz::WriteFile(Path, Input.mid(1)), Path);
    SetLanguageFileName(Path);

    const QString Listed = GetLanguages();
    const QStringList Names = Listed.isEmpty() ? QStringList() : Listed.split(u'\r');
    for (const QString& N : Names)
        FUZZ_CHECK(!N.isEmpty() && !N.contains(u'\n'), Fuzz::Show(Listed));
    const int Pick = Data[0];
    QString Name = QStringLiteral("Język spoza listy");
    bool IsListed = false;
    if (!Names.isEmpty() && Pick % 4 != 3) {
        Name = Names[(Pick / 4) % Names.size()];
        if (Pick % 4 == 1)
            Name = Name.toUpper();
        else if (Pick % 4 == 2)
            Name = Name.toLower();
        for (const QString& N : Names)
            IsListed = IsListed || N.compare(Name, Qt::CaseInsensitive) == 0;
    }
    FUZZ_CHECK(SetLanguage(Name) == Name, Fuzz::Show(Name));

    for (int Number : BuiltInTextNumbers()) {
        const QString Text = LangText(Number);
        const QString BuiltIn = BuiltInText(Number);
        const QStringList Conversions = PatternConversions(BuiltIn);
        if (!Conversions.isEmpty())
            FUZZ_CHECK(PatternConversions(Text) == Conversions,
                       QStringLiteral("text %1 is %2").arg(Number).arg(Fuzz::Show(Text)));
        if (!IsListed)
            FUZZ_CHECK(Text == BuiltIn, QStringLiteral("text %1 is %2 for a language not listed")
                                            .arg(Number)
                                            .arg(Fuzz::Show(Text)));
    }
    for (int Number : {-1, 8, 999, 1151, 2999, 65536})
        FUZZ_CHECK(LangText(Number).isEmpty(), QString::number(Number));

    // The repair's one pattern, filled: each number appears, in order.
    const QString Filled = LangFormat(563, 40213, 77, -123456);
    qsizetype At = 0;
    for (const char* Marker : {"40213", "77", "-123456"}) {
        const qsizetype Found = Filled.indexOf(QLatin1String(Marker), At);
        FUZZ_CHECK(Found >= 0, QStringLiteral("%1 lost %2").arg(Fuzz::Show(Filled), Marker));
        At = Found + qsizetype(strlen(Marker));
    }
    return 0;
}
