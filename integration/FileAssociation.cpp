/*
 * Makes the program the desktop's default for a set of video types by writing a desktop entry and
 * naming it in mimeapps.list. RegisterAssociation drives it: extensions become MIME types, the
 * defaults found for them are put aside in the registry store, the entry file is written, and then
 * the list is changed to point at it. That order matters, because the old defaults must be read
 * before they are replaced and the entry should exist before anything names it. TMimeAppsList
 * holds the list in memory between reading and writing, so the file is replaced at most once per
 * run.
 */
#include "integration/FileAssociation.h"

#include "integration/Registry.h"
#include "base/SafeRead.h"
#include "base/LogCategories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString DefaultSection = QStringLiteral("[Default Applications]");
const QString OldValueName = QStringLiteral("Old Value");

// Where the earlier default application of a MIME type is kept in the registry store.
QString MimeTypeKey(const QString& MimeType) {
    // Both arguments are filled in by one call, so a percent sign in MimeType is not taken for a
    // placeholder.
    return QStringLiteral("%1\\MIME\\Database\\Content Type\\%2")
        .arg(QLatin1String(Registry::HKEY_CLASSES_ROOT), MimeType);
}

QString XdgDir(const char* Variable, const QString& Fallback) {
    QString dir = qEnvironmentVariable(Variable);
    // The XDG rules say that a relative path in such a variable is to be ignored, so it counts as
    // unset. Fallback is appended to the home folder directly and must begin with a slash.
    if (dir.isEmpty() || QDir::isRelativePath(dir))
        dir = QDir::homePath() + Fallback;
    return QDir::cleanPath(dir);
}

QString DataHome() {
    return XdgDir("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

// A class name becomes a file name: it must stay one name inside the applications folder.
bool IsUsableProgID(const QString& ProgID) {
    return !ProgID.isEmpty() && ProgID != QLatin1String(".") && ProgID != QLatin1String("..") &&
           !ProgID.contains(QLatin1Char('/')) && !ProgID.contains(QChar(0));
}

QStringList SplitList(const QString& Text) {
    QStringList items;
    // Blank items are dropped: "avi, ,mpg" gives avi and mpg, and an empty text gives an empty
    // list, not a list with one empty item.
    for (const QString& item : Text.split(QLatin1Char(','))) {
        QString t = item.trimmed();
        if (!t.isEmpty())
            items << t;
    }
    return items;
}

bool WriteWholeFile(const QString& Path, const QByteArray& Data) {
    if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure on the
    // way leaves the earlier file as it was.
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(Data) != Data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// mimeapps.list as lines, edited in place: only the keys of [Default Applications] that
// are set change; every other line, comment and section stays as it was.
class TMimeAppsList {
public:
    explicit TMimeAppsList(const QString& Path) {
        // Not blocking on a FIFO, only a regular file, at most 16 MB.
        QByteArray bytes;
        const SafeRead::TResult read = SafeRead::ReadRegular(Path, SafeRead::ProfileFileCap, bytes);
        // A missing file is fine: the list starts empty and the first save creates it.
        FReadable = read.Ok() || read.Status == SafeRead::TStatus::Missing;
        if (read.Ok()) {
            QString text = QString::fromUtf8(bytes);
            FLines = text.split(QLatin1Char('\n'));
            // The newline at the end of the file yields one empty last item. It is dropped here
            // because Text() adds that newline again: "a\nb\n" becomes a, b and is written back
            // unchanged.
            if (!FLines.isEmpty() && FLines.last().isEmpty())
                FLines.removeLast();
        }
    }
    // False when the file exists but could not be read: it must not be replaced then.
    bool Readable() const { return FReadable; }

    // Gives an empty string both for a type without an entry and for an entry with an empty value.
    QString Default(const QString& MimeType) const {
        int line = FindKey(MimeType);
        return line < 0 ? QString() : ValueOf(FLines[line]);
    }

    // Changes the lines in memory only. An existing entry is overwritten where it stands, a new
    // one goes to the end of the section, and a missing section is added at the end of the file.
    void SetDefault(const QString& MimeType, const QString& Value) {
        const QString entry = MimeType + QLatin1Char('=') + Value;
        int line = FindKey(MimeType);
        if (line >= 0) {
            FLines[line] = entry;
            return;
        }
        auto [begin, end] = Section();
        if (begin < 0) {
            if (!FLines.isEmpty() && !FLines.last().trimmed().isEmpty())
                FLines << QString();
            FLines << DefaultSection << entry;
            return;
        }
        // After the section's last entry, before the blank lines that part it from the next.
        int at = end;
        // With the header at 0, entries at 1 and 2, a blank line at 3 and the next header at 4,
        // the position moves from 4 to 3. The lower bound keeps it below the header even when the
        // section holds nothing but blank lines.
        while (at > begin + 1 && FLines[at - 1].trimmed().isEmpty())
            --at;
        FLines.insert(at, entry);
    }

    QByteArray Text() const {
        return (FLines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    }

private:
    static bool IsHeader(const QString& Line) {
        return Line.trimmed().startsWith(QLatin1Char('['));
    }
    static QString KeyOf(const QString& Line) {
        // The first equals sign parts key and value. A line without one gives an empty key, which
        // matches no real MIME type.
        int eq = Line.indexOf(QLatin1Char('='));
        return eq < 0 ? QString() : Line.left(eq).trimmed();
    }
    // Meant for lines that FindKey returned, which are known to hold an equals sign.
    static QString ValueOf(const QString& Line) {
        return Line.mid(Line.indexOf(QLatin1Char('=')) + 1).trimmed();
    }

    // The header line of [Default Applications] and the line after the section's last.
    std::pair<int, int> Section() const {
        // The first section of that name counts. The end is exclusive and equals the number of
        // lines when no other header follows; {-1, -1} means there is no such section. The indexes
        // hold only until a line is inserted, so callers ask anew each time.
        for (int i = 0; i < FLines.size(); ++i) {
            if (FLines[i].trimmed() != DefaultSection)
                continue;
            int end = i + 1;
            while (end < FLines.size() && !IsHeader(FLines[end]))
                ++end;
            return {i, end};
        }
        return {-1, -1};
    }

    int FindKey(const QString& MimeType) const {
        auto [begin, end] = Section();
        // Starts after the header and skips comments, so a commented-out entry is neither read as
        // a default nor overwritten. With duplicate keys the first one wins.
        for (int i = begin + 1; begin >= 0 && i < end; ++i)
            if (!FLines[i].trimmed().startsWith(QLatin1Char('#')) && KeyOf(FLines[i]) == MimeType)
                return i;
        return -1;
    }

    QStringList FLines;
    bool FReadable = true;
};

// True when the default names only the entry DesktopFile ("a.desktop;" lists count too).
bool IsOnlyEntry(const QString& Default, const QString& DesktopFile) {
    // "a.desktop;b.desktop" has two ids and gives false, so a list that also names another program
    // is still worth keeping as the old value.
    QStringList ids = Default.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return ids.size() == 1 && ids.first().trimmed() == DesktopFile;
}

QByteArray DesktopEntryText(const TRegisterAssociationData& Record, const QStringList& MimeTypes) {
    const QString name = Record.Description.isEmpty() ? Record.ProgID : Record.Description;
    // Only the path is quoted. Parameters go in as they are, since quoting would double the
    // percent sign of a field code such as %f. Trimming removes the space left when there are no
    // parameters.
    const QString exec =
        (QuoteExecArgument(Record.ExePath) + QLatin1Char(' ') + Record.Parameters).trimmed();
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Name=") + EscapeDesktopValue(name) + QLatin1Char('\n');
    // Exec passes through two layers, argument quoting first and then the escaping of string
    // values, because a reader undoes them in the opposite order. The path /opt/a$b is quoted as
    // "/opt/a\$b" and stored as "/opt/a\\$b".
    text += QStringLiteral("Exec=") + EscapeDesktopValue(exec) + QLatin1Char('\n');
    text += QStringLiteral("MimeType=") + MimeTypes.join(QLatin1Char(';')) + QStringLiteral(";\n");
    // The icon the installation puts into the icon theme.
    text += QStringLiteral("Icon=zorvi-film-player\n");
    text += QStringLiteral("Terminal=false\n");
    // The entry exists to open files; the program has no menu entry of its own.
    text += QStringLiteral("NoDisplay=true\n");
    return text.toUtf8();
}

void RefreshDesktopDatabase(const QString& ApplicationsDir) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    // The refresh is optional: without the tool the files already written stand, and no error is
    // reported.
    if (tool.isEmpty())
        return;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, {ApplicationsDir});
    // The caller is blocked meanwhile, so a hanging tool gets ten seconds before it is killed. The
    // second wait collects the killed process.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

} // namespace

// Expects the extension without its dot, in either case. An unknown one gives an empty list, so it
// adds nothing to the association.
QStringList MimeTypesOfExtension(const QString& Extension) {
    const QString ext = Extension.toLower();
    if (ext == QLatin1String("avi"))
        return {QStringLiteral("video/x-msvideo"), QStringLiteral("video/vnd.avi")};
    if (ext == QLatin1String("mpg") || ext == QLatin1String("mpeg"))
        return {QStringLiteral("video/mpeg")};
    if (ext == QLatin1String("asf"))
        return {QStringLiteral("video/x-ms-asf")};
    if (ext == QLatin1String("mov"))
        return {QStringLiteral("video/quicktime")};
    if (ext == QLatin1String("dat"))
        return {QStringLiteral("video/mpeg")};
    return {};
}

QString QuoteExecArgument(const QString& Argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument needs quotes as well, or it would vanish from the command line.
    bool quote = Argument.isEmpty();
    for (QChar c : Argument)
        quote = quote || reserved.contains(c);
    QString out;
    if (quote)
        out += QLatin1Char('"');
    for (QChar c : Argument) {
        // A single percent sign would start a field code, so it is doubled, quoted or not:
        // /opt/50% films becomes "/opt/50%% films".
        if (c == QLatin1Char('%')) {
            out += QStringLiteral("%%");
            continue;
        }
        // These four characters keep a special meaning inside double quotes. Each is also in the
        // reserved set, so an argument that holds one is always quoted.
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                      c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        out += c;
    }
    if (quote)
        out += QLatin1Char('"');
    return out;
}

QString EscapeDesktopValue(const QString& Value) {
    QString out;
    // One pass over the input, so the backslashes added here are not themselves escaped again.
    for (QChar c : Value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// ProgID goes into the path unchecked; RegisterAssociation tests it with IsUsableProgID first.
QString DesktopEntryPath(const QString& ProgID) {
    return DataHome() + QStringLiteral("/applications/") + ProgID + QStringLiteral(".desktop");
}

QString MimeAppsListPath() {
    return Registry::ConfigHome() + QStringLiteral("/mimeapps.list");
}

// Returns true only when both the entry and mimeapps.list were written. A false result does not
// mean that nothing changed: if only the list fails, the new entry and the stored old defaults
// remain.
bool RegisterAssociation(const TRegisterAssociationData& Record) {
    if (!IsUsableProgID(Record.ProgID)) {
        qCDebug(lcShell, "[RegisterAssociation] Error: unusable ProgID");
        return false;
    }
    const QString desktopFile = Record.ProgID + QStringLiteral(".desktop");

    // The types in the order the extensions are handled: from the last to the first.
    QStringList types;
    const QStringList extensions = SplitList(Record.Extensions);
    // Types shared by several extensions are taken once. For "avi,mpg,mpeg,asf,mov" the result is
    // quicktime, x-ms-asf, mpeg, x-msvideo, vnd.avi.
    for (auto ext = extensions.crbegin(); ext != extensions.crend(); ++ext)
        for (const QString& type : MimeTypesOfExtension(*ext))
            if (!types.contains(type))
                types << type;

    // The earlier defaults are kept before anything is changed; a failure to keep one is
    // not a reason to leave the association undone.
    TMimeAppsList mimeApps(MimeAppsListPath());
    // Tested before the registry store or the entry is touched, so this failure leaves everything
    // as it was.
    if (!mimeApps.Readable()) {
        qCWarning(lcShell, "[RegisterAssociation] Error: mimeapps.list cannot be read");
        return false;
    }
    TRegistry registry;
    for (const QString& type : types) {
        const QString key = MimeTypeKey(type);
        const QString current = mimeApps.Default(type);
        // Only another program's default is kept, and only if no old value is stored yet. A
        // repeated run therefore neither saves this program's own entry as the old one nor
        // replaces the value kept first.
        if (!current.isEmpty() && !IsOnlyEntry(current, desktopFile) &&
            !registry.ValueExists(key, OldValueName)) {
            registry.CreateKey(key);
            registry.WriteString(key, OldValueName, current);
        }
        if (registry.CreateKey(key))
            registry.WriteString(key, QStringLiteral("@"), Record.ProgID);
    }

    // The entry is rebuilt as a whole on every run, so nothing an earlier run or another
    // program put into it survives.
    QStringList verbs = SplitList(Record.Verbs);
    if (verbs.isEmpty())
        verbs << QStringLiteral("Open");
    // The verbs decide only whether this message is logged; the entry written is the same for any
    // list.
    if (!verbs.contains(QStringLiteral("Open"), Qt::CaseInsensitive))
        qCDebug(lcShell, "[RegisterAssociation] only the verb Open has a desktop counterpart");
    const QString entryPath = DesktopEntryPath(Record.ProgID);
    if (!WriteWholeFile(entryPath, DesktopEntryText(Record, types))) {
        qCDebug(lcShell, "[RegisterAssociation] Error: cannot write %s", qPrintable(entryPath));
        return false;
    }

    // Done after the entry is on disk, so the list does not name a file that failed to be written.
    for (const QString& type : types)
        mimeApps.SetDefault(type, desktopFile);
    const bool defaultsWritten = WriteWholeFile(MimeAppsListPath(), mimeApps.Text());
    if (!defaultsWritten)
        qCDebug(lcShell, "[RegisterAssociation] Error: cannot write mimeapps.list");

    // Runs even if the list could not be written, because the entry in this folder has changed
    // either way.
    RefreshDesktopDatabase(QFileInfo(entryPath).absolutePath());
    return defaultsWritten;
}

TRegisterAssociationData PlayerAssociationData(const QString& ExePath) {
    TRegisterAssociationData data;
    data.ProgID = QStringLiteral("Zorvi_Film_Player");
    data.Description = QStringLiteral("Zorvi Film File");
    // The desktop replaces %f with the path of one file when it starts the program.
    data.Parameters = QStringLiteral("/AutoText %f");
    // Without a path the running executable is registered, so the entry follows the copy that was
    // started last to register itself.
    data.ExePath = ExePath.isEmpty() ? QCoreApplication::applicationFilePath() : ExePath;
    data.Extensions = QStringLiteral("avi,mpg,mpeg,asf,mov");
    data.Verbs = QStringLiteral("Open");
    return data;
}

void MenuOptionsRegisterExtentionsClick() {
    RegisterAssociation(PlayerAssociationData());
}
