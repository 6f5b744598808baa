/*
 * Gives the fuzz targets process-wide Qt setup, one scratch folder, plain file helpers and the
 * exit taken when a check fails. InitQt runs once before the first input; the scratch folder is
 * created at its first use and then serves each later input, so a target empties it between runs.
 * Show makes raw values printable for the message that Fail writes before it aborts.
 */
#include "fuzz/common/FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Fuzz {

void InitQt(int* Argc, char*** Argv) {
    // Never destroyed: libFuzzer leaves through exit(), after which Qt's own statics may
    // be gone already.
    static int Count = 1;
    // Only the program name reaches Qt, not libFuzzer's own flags. Both Count and Args are static
    // because QCoreApplication keeps referring to them for as long as it lives.
    static char* Args[] = {(*Argc > 0 ? (*Argv)[0] : const_cast<char*>("fuzz")), nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(Count, Args);
    // Qt's warnings about odd input (a file name with a NUL, say) would flood the log.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

const QString& ScratchDir() {
    static QTemporaryDir* Dir = [] {
        // $TMPDIR when set (scripts/fuzz.sh points it at a folder it removes, so that a
        // run that aborts leaves nothing behind), else memory.
        const QString Base = !qEnvironmentVariableIsEmpty("TMPDIR") ? QDir::tempPath()
                             : QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                         : QDir::tempPath();
        auto* D = new QTemporaryDir(Base + QStringLiteral("/zorvi-fuzz-XXXXXX"));
        if (!D->isValid()) {
            std::fprintf(stderr, "cannot create a scratch folder under %s\n", qPrintable(Base));
            std::abort();
        }
        // A static pointer is not deleted by itself, so the handler removes the folder at exit().
        // abort() skips such handlers.
        std::atexit([] { delete Dir; });
        return D;
    }();
    static const QString Path = Dir->path();
    return Path;
}

void EmptyFolder(const QString& Folder) {
    QDir D(Folder);
    for (const QFileInfo& I : D.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                              QDir::NoDotAndDotDot)) {
        // isDir() follows links, so a link to a folder is removed as a link and its target keeps
        // its contents.
        if (I.isDir() && !I.isSymLink())
            QDir(I.filePath()).removeRecursively();
        else
            QFile::remove(I.filePath());
    }
}

QStringList ListFolder(const QString& Folder) {
    QStringList Names = QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    // Plain code unit order, so that callers can compare the result with a fixed list.
    Names.sort();
    return Names;
}

bool WriteFile(const QString& Path, const QByteArray& Data) {
    QFile F(Path);
    // write() may only fill a buffer; flush() brings a late error into the result.
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Data) == Data.size() &&
           F.flush();
}

QByteArray ReadFile(const QString& Path) {
    QFile F(Path);
    // A file that cannot be opened gives the same empty result as an empty one.
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

QString Show(const QString& Value) {
    QString R;
    for (QChar C : Value.left(300)) {
        const char16_t U = C.unicode();
        // The backslash is escaped too, so an escape in the output cannot be mistaken for text
        // from the value.
        if (U >= 32 && U < 127 && U != u'\\')
            R += C;
        else
            R += QStringLiteral("\\u%1").arg(unsigned(U), 4, 16, QLatin1Char('0'));
    }
    if (Value.size() > 300)
        R += QStringLiteral("...(%1 chars)").arg(Value.size());
    return u'"' + R + u'"';
}

QString Show(const QByteArray& Value) {
    QString R;
    for (char C : Value.left(300)) {
        // char may be signed; through uchar the byte 0xE9 prints as \xe9.
        const auto B = uchar(C);
        if (B >= 32 && B < 127 && B != '\\')
            R += QChar(B);
        else
            R += QStringLiteral("\\x%1").arg(unsigned(B), 2, 16, QLatin1Char('0'));
    }
    if (Value.size() > 300)
        R += QStringLiteral("...(%1 bytes)").arg(Value.size());
    return u'"' + R + u'"';
}

void Fail(const char* File, int Line, const char* Condition, const QString& Detail) {
    std::fprintf(stderr, "\n==== property broken at %s:%d\n     %s\n     %s\n", File, Line,
                 Condition, Detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace Fuzz
