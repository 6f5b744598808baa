// Replays the seed corpus of one fuzz target (fuzz/corpus/<target>/) and the recorded
// findings of earlier runs (fuzz/findings/<target>-*) through its property checks in the
// ordinary build, so that the suite notices when a change breaks a property, or brings
// back a fault once found, even where no fuzzer runs. A broken property aborts with its
// message.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

// One test name per target (ZORVI_FUZZ_TEST, e.g. SubtitleSeeds), so that the six
// executables give six distinct ctest entries.
#define ZORVI_REPLAY_TEST(Name) TEST(FuzzReplay, Name)
ZORVI_REPLAY_TEST(ZORVI_FUZZ_TEST) {
    const QDir Corpus(QStringLiteral(ZORVI_FUZZ_CORPUS));
    const QDir Findings(QStringLiteral(ZORVI_FUZZ_FINDINGS));
    const QString Target = Corpus.dirName();
    std::vector<std::pair<QString, QByteArray>> Seeds;
    // Read first: a target may change the working folder when it starts.
    auto Read = [&](const QDir& Dir, const QStringList& Names) {
        for (const QString& Name : Names) {
            QFile F(Dir.filePath(Name));
            ASSERT_TRUE(F.open(QIODevice::ReadOnly)) << Name.toStdString();
            Seeds.emplace_back(Name, F.readAll());
        }
    };
    Read(Corpus, Corpus.entryList(QDir::Files, QDir::Name));
    ASSERT_GE(Seeds.size(), 3u) << Corpus.path().toStdString();
    Read(Findings, Findings.entryList({Target + QStringLiteral("-*")}, QDir::Files, QDir::Name));
    int Argc = 1;
    char Name[] = "fuzz-replay";
    char* Args[] = {Name, nullptr};
    char** Argv = Args;
    LLVMFuzzerInitialize(&Argc, &Argv);
    for (const auto& [File, Data] : Seeds) {
        SCOPED_TRACE(File.toStdString());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Data.constData()), size_t(Data.size()));
    }
}
