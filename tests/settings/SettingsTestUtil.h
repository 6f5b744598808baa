#pragma once
// Helpers shared by the settings tests: files made in a temporary folder.
#include "support/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace SettingsTest {

inline QByteArray Read(const QString& Path) { return TestUtil::ReadFile(Path); }

// Writes Bytes to Path, making its folder first.
inline void Write(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    ASSERT_TRUE(TestUtil::WriteFile(Path, Bytes)) << Path.toStdString();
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
