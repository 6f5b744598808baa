#pragma once
// Helpers shared by the settings tests: files made in a temporary folder.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace SettingsTest {

inline QByteArray Read(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

inline void Write(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    ASSERT_EQ(F.write(Bytes), Bytes.size());
}

// A file of a few bytes at Dir/Name; gives its path.
inline QString Touch(const QTemporaryDir& Dir, const QString& Name) {
    const QString Path = Dir.filePath(Name);
    Write(Path, "x");
    return Path;
}

} // namespace SettingsTest

// Readable failure output for Qt strings.
inline void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}
inline void PrintTo(const QByteArray& B, std::ostream* Os) {
    *Os << '"' << B.toStdString() << '"';
}
