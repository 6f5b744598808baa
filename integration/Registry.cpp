/*
 * Keeps registry-like keys and values in one INI file, with a section for each key path. Apart
 * from the path, TRegistry holds no state: its methods parse the file anew through TIniFile and
 * strip line breaks from the key first. A key has to be made with CreateKey before WriteString or
 * WriteInteger will store a value under it.
 */
#include "integration/Registry.h"

#include "settings/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace Registry {

QString ConfigHome() {
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path counts as unset, so the store does not depend on the current directory.
    if (dir.isEmpty() || QDir::isRelativePath(dir))
        dir = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(dir);
}

QString StorePath() {
    return ConfigHome() + QStringLiteral("/zorvi-film-player/registry.ini");
}

} // namespace Registry

namespace {

// Key paths never hold line breaks; the INI file could not keep them apart otherwise.
QString CleanKey(const QString& Key) {
    QString k = Key;
    k.remove(QLatin1Char('\r'));
    k.remove(QLatin1Char('\n'));
    return k;
}

bool EnsureFolder(const QString& FileName) {
    return QDir().mkpath(QFileInfo(FileName).absolutePath());
}

} // namespace

TRegistry::TRegistry(QString FileName)
    : FFileName(FileName.isEmpty() ? Registry::StorePath() : std::move(FileName)) {}

bool TRegistry::KeyExists(const QString& Key) const {
    return TIniFile(FFileName).SectionExists(CleanKey(Key));
}

bool TRegistry::CreateKey(const QString& Key) {
    const QString key = CleanKey(Key);
    TIniFile ini(FFileName);
    if (ini.SectionExists(key))
        return true;
    if (key.isEmpty() || !EnsureFolder(FFileName))
        return false;
    // A key may exist without values, so the section header is written on its own.
    QByteArray bytes = ini.ToBytes();
    // The new header must start on its own line: after a last line "a=1" without a line break,
    // "[Key]" would otherwise become part of that value.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes += '\n';
    bytes += '[' + key.toUtf8() + "]\n";
    // Parsing the file again confirms that the header just written is really found as this key.
    return TIniFile::WriteFileAtomic(FFileName, bytes) && TIniFile(FFileName).SectionExists(key);
}

bool TRegistry::DeleteKey(const QString& Key) {
    const QString key = CleanKey(Key);
    // The trailing backslash limits the match to subkeys: deleting "A\B" also takes "A\B\C" but
    // leaves "A\BC".
    const QString prefix = key + QLatin1Char('\\');
    TIniFile ini(FFileName);
    QStringList doomed;
    for (const QString& section : ini.ReadSections())
        if (section.compare(key, Qt::CaseInsensitive) == 0 ||
            section.startsWith(prefix, Qt::CaseInsensitive))
            doomed << section;
    if (doomed.isEmpty())
        return true;
    ini.BeginUpdate();
    for (const QString& section : doomed)
        ini.EraseSection(section);
    return ini.EndUpdate();
}

bool TRegistry::ValueExists(const QString& Key, const QString& Name) const {
    return TIniFile(FFileName).ValueExists(CleanKey(Key), Name);
}

std::optional<QString> TRegistry::ReadString(const QString& Key, const QString& Name) const {
    TIniFile ini(FFileName);
    const QString key = CleanKey(Key);
    // Tells a missing value from an empty one: the first gives nullopt, the second an empty
    // string.
    if (!ini.ValueExists(key, Name))
        return std::nullopt;
    return ini.ReadString(key, Name);
}

std::optional<int> TRegistry::ReadInteger(const QString& Key, const QString& Name) const {
    std::optional<QString> text = ReadString(Key, Name);
    int value = 0;
    if (!text || !TIniFile::ParseInteger(*text, value))
        return std::nullopt;
    return value;
}

bool TRegistry::WriteString(const QString& Key, const QString& Name, const QString& Value) {
    const QString key = CleanKey(Key);
    TIniFile ini(FFileName);
    // Refuses an unknown key instead of letting the write create its section.
    if (Name.isEmpty() || !ini.SectionExists(key))
        return false;
    return ini.WriteString(key, Name, Value);
}

bool TRegistry::WriteInteger(const QString& Key, const QString& Name, int Value) {
    return WriteString(Key, Name, QString::number(Value));
}
