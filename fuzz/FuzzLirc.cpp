// The LIRC/WinLIRC line stream: however the bytes are cut into reads, the reader gives
// the same lines, never holds more than MaxLineLength bytes of an unfinished line, and
// (when every line of the stream is a valid button event) the client runs the same
// actions with the same repeat filtering.
//
// Input: bytes 0..3 seed the cuts; the rest is the stream.
#include "fuzz/common/FuzzSupport.h"
#include "remote/IrcCommandList.h"

#include <cstdint>
#include <vector>

namespace {

constexpr size_t kMaxInput = 16 * 1024;

struct TRun {
    QList<QByteArray> Lines;
    QList<int> Actions;
    int LastAction = -1;
    int LastRepeat = 0;
};

// Feeds Stream in pieces ending at Cuts (ascending, the last is Stream.size()).
TRun Run(const QByteArray& Stream, const std::vector<qsizetype>& Cuts) {
    TInfraredControl Client(false);
    // Buttons bound to a repeatable action (20, volume, 4 steps), a plain one (1), a code
    // outside the action table (999), and none (-1); names differ only in case.
    Client.FActions.Add(QStringLiteral("play"), 1);
    Client.FActions.Add(QStringLiteral("vol+"), 20);
    Client.FActions.Add(QStringLiteral("Next"), 61);
    Client.FActions.Add(QStringLiteral("menu"), 999);
    Client.FActions.Add(QStringLiteral("mute"), -1);
    TRun R;
    Client.OnAction = [&](QObject*, int Action) { R.Actions << Action; };
    TIrcLineReader Reader;
    qsizetype From = 0;
    for (qsizetype Cut : Cuts) {
        const QList<QByteArray> Block = Reader.Feed(Stream.mid(From, Cut - From));
        FUZZ_CHECK(Reader.BufferedBytes() >= 0 && Reader.BufferedBytes() <= TIrcLineReader::MaxLineLength,
                   QStringLiteral("%1 bytes buffered").arg(Reader.BufferedBytes()));
        for (const QByteArray& L : Block)
            FUZZ_CHECK(!L.isEmpty() && !L.contains('\r') && !L.contains('\n') &&
                           L.size() <= TIrcLineReader::MaxLineLength,
                       Fuzz::Show(L));
        R.Lines += Block;
        Client.ProcessLines(Block);
        From = Cut;
    }
    R.LastAction = Client.FLastAction;
    R.LastRepeat = Client.FLastRepeat;
    Reader.Reset();
    FUZZ_CHECK(Reader.BufferedBytes() == 0, QStringLiteral("Reset kept bytes"));
    return R;
}

QString Describe(const TRun& R) {
    QStringList Lines;
    for (const QByteArray& L : R.Lines.mid(0, 20))
        Lines << Fuzz::Show(L);
    QStringList Actions;
    for (int A : R.Actions.mid(0, 40))
        Actions << QString::number(A);
    return QStringLiteral("lines %1 (%2)\nactions %3 (%4), last %5/%6")
        .arg(R.Lines.size())
        .arg(Lines.join(u' '))
        .arg(R.Actions.size())
        .arg(Actions.join(u' '))
        .arg(R.LastAction)
        .arg(R.LastRepeat);
}

} // namespace

FUZZ_INITIALIZE_QT()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 4 || Size > kMaxInput)
        return -1;
    uint32_t Seed = uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 |
                    uint32_t(Data[3]) << 24;
    const QByteArray Stream(reinterpret_cast<const char*>(Data + 4), qsizetype(Size - 4));
    const qsizetype N = Stream.size();

    const TRun Whole = Run(Stream, {N});
    std::vector<qsizetype> Bytes;
    for (qsizetype I = 1; I <= N; ++I)
        Bytes.push_back(I);
    std::vector<qsizetype> Random;
    for (qsizetype At = 0; At < N;) {
        Seed = Seed * 1103515245u + 12345u;
        // Mostly short reads, now and then one longer than a line may be.
        const qsizetype Step = (Seed >> 16) % 8 == 0 ? 1 + qsizetype(Seed >> 8) % 5000
                                                     : 1 + qsizetype(Seed >> 12) % 40;
        At = qMin(N, At + Step);
        Random.push_back(At);
    }
    if (Random.empty())
        Random.push_back(0);

    bool AllValid = true;
    for (const QByteArray& L : Whole.Lines)
        AllValid = AllValid && ParseIrcLine(L).has_value();
    for (const auto* Cuts : {&Bytes, &Random}) {
        if (Cuts->empty())
            continue;
        const TRun Split = Run(Stream, *Cuts);
        FUZZ_CHECK(Split.Lines == Whole.Lines, QStringLiteral("whole: %1\nsplit in %2: %3")
                                                   .arg(Describe(Whole))
                                                   .arg(Cuts->size())
                                                   .arg(Describe(Split)));
        if (AllValid)
            FUZZ_CHECK(Split.Actions == Whole.Actions && Split.LastAction == Whole.LastAction &&
                           Split.LastRepeat == Whole.LastRepeat,
                       QStringLiteral("whole: %1\nsplit in %2: %3")
                           .arg(Describe(Whole))
                           .arg(Cuts->size())
                           .arg(Describe(Split)));
    }
    return 0;
}
