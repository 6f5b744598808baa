#pragma once
// What the fuzz targets share: a Qt application object, a scratch folder in memory, and
// the check that turns a broken property into a finding (abort, so libFuzzer keeps the
// input as crash-<sha1>).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Fuzz {

// Creates the QCoreApplication once (call from LLVMFuzzerInitialize).
void InitQt(int* Argc, char*** Argv);

// A folder private to this process under $TMPDIR, else on /dev/shm when there is one
// (the targets write files for every input), removed at a normal exit.
const QString& ScratchDir();

// Empties Folder (files and sub-folders) without removing it.
void EmptyFolder(const QString& Folder);
// The names in Folder (files and folders, hidden ones too), sorted.
QStringList ListFolder(const QString& Folder);

bool WriteFile(const QString& Path, const QByteArray& Data);
QByteArray ReadFile(const QString& Path);

// Printable form of a value for the failure message: control characters and non-ASCII
// are escaped, long values are cut.
QString Show(const QString& Value);
QString Show(const QByteArray& Value);

[[noreturn]] void Fail(const char* File, int Line, const char* Condition, const QString& Detail);

} // namespace Fuzz

// The entry point libFuzzer calls once before the first input: it sets up Qt. Targets
// that need nothing more start with this line.
#define FUZZ_INITIALIZE_QT()                                                                  \
    extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {                            \
        ::Fuzz::InitQt(Argc, Argv);                                                            \
        return 0;                                                                              \
    }

// Aborts with Detail (a QString expression, evaluated only on failure) when Cond is false.
#define FUZZ_CHECK(Cond, Detail)                                                              \
    do {                                                                                       \
        if (!(Cond))                                                                           \
            ::Fuzz::Fail(__FILE__, __LINE__, #Cond, (Detail));                                 \
    } while (0)
