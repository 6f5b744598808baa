#pragma once
// The program's registry: a small key/value store in the INI file "registry.ini" in
// $XDG_CONFIG_HOME/zorvi-film-player/ (default ~/.config/zorvi-film-player/). Every key
// path ("HKEY_LOCAL_MACHINE\SOFTWARE\InterVideo\WinDVD") is one section; a key exists
// when its section exists, also when it holds no values. A key's default value is the
// value named "@". Integers are stored as decimal text.
//
// Every change rewrites the file atomically, so a crash never leaves half a store. The
// store is read afresh by each call: other processes (or tests) may change it between
// calls. UI thread only (no locking).
#include <QString>
#include <QStringList>
#include <optional>

namespace Registry {

// Root key names as they begin a key path.
inline constexpr const char* HKEY_LOCAL_MACHINE = "HKEY_LOCAL_MACHINE";
inline constexpr const char* HKEY_CLASSES_ROOT = "HKEY_CLASSES_ROOT";

// $XDG_CONFIG_HOME (when set and absolute) or ~/.config, read at every call.
QString ConfigHome();
// ConfigHome()/zorvi-film-player/registry.ini.
QString StorePath();

} // namespace Registry

// One registry store file. Key paths are compared without regard to case, as the
// platform's registry does; value names likewise.
class TRegistry {
public:
    // FileName defaults to Registry::StorePath() at the time of construction.
    explicit TRegistry(QString FileName = QString());

    const QString& FileName() const { return FFileName; }

    bool KeyExists(const QString& Key) const;
    // Creates Key when it is missing; true when it exists afterwards.
    bool CreateKey(const QString& Key);
    // Deletes Key and every key under it (paths that begin with Key followed by "\").
    // True when nothing of it is left afterwards.
    bool DeleteKey(const QString& Key);

    bool ValueExists(const QString& Key, const QString& Name) const;
    // The value, or nothing when the key or the value is missing (or, for integers, is
    // not a decimal number).
    std::optional<QString> ReadString(const QString& Key, const QString& Name) const;
    std::optional<int> ReadInteger(const QString& Key, const QString& Name) const;
    // Writes into an existing key; false when the key is missing or the store cannot be
    // written.
    bool WriteString(const QString& Key, const QString& Name, const QString& Value);
    bool WriteInteger(const QString& Key, const QString& Name, int Value);

private:
    QString FFileName;
};
