// The server's line protocol: parsing one line, cutting the byte stream into lines, and
// the client's handling of button events (assignment lookup, repeat filter, Times).
#include "RemoteTestSupport.h"
#include "remote/IrcCommandList.h"

#include <gtest/gtest.h>

namespace {

// Line is a plain C string, so an input ends at its first NUL. ButtonName is UTF-8. ButtonName and
// Repeat are compared only when Parses is true; the rejected rows carry "" and 0 merely to fill
// the fields.
struct TParseCase {
    const char* Line;
    bool Parses;
    const char* ButtonName;
    int Repeat;
};

// A line holds a hexadecimal code, a hexadecimal repeat count, the button and an optional remote
// name. The count "12" therefore gives 1 * 16 + 2 = 18. 7fffffff is the largest count an int can
// hold, and 80000000 must be rejected instead of wrapping to a negative number. A 0x prefix is
// accepted on the count but not on the code.
const TParseCase ParseCases[] = {
    {"000000037ff07bef 00 play myremote", true, "play", 0},
    {"000000037ff07bef 0x1F vol+ myremote", true, "vol+", 31},
    {"000000037ff07bef 0X1f vol+ myremote", true, "vol+", 31},
    // Repeat counts are hexadecimal as the servers send them: a held button goes 09, 0a,
    // ... 0f, 10.
    {"000000037ff07bef 0a vol+ myremote", true, "vol+", 10},
    {"000000037ff07bef 0f vol+ myremote", true, "vol+", 15},
    {"000000037ff07bef 12 vol+ myremote", true, "vol+", 18},
    {"000000037ff07bef 7fffffff vol+ myremote", true, "vol+", 0x7fffffff},
    {"000000037ff07bef 80000000 vol+ myremote", false, "", 0},
    {"  \t000000037ff07bef 01 play myremote \r\n", true, "play", 1},
    {"1 00 play", true, "play", 0},                         // no remote name
    {"1 00 play\rrest", true, "play", 0},                   // a CR inside ends the line
    {"ffffffffffffffff 00 play r", true, "play", 0},        // 64 bits
    {"00000ffffffffffffffff 00 play r", true, "play", 0},   // leading zeros do not count
    {"1ffffffffffffffff 00 play r", false, "", 0},          // 65 bits
    {"1 00 g\xc5\x82o\xc5\x9bniej r", true, "głośniej", 0}, // UTF-8 button name
    {"zz 00 play r", false, "", 0},
    {"0x1 00 play r", false, "", 0},
    {"1 zz play r", false, "", 0},
    {"1 0x play r", false, "", 0},
    {"1 -1 play r", false, "", 0},
    {"0000000000000001", false, "", 0},
    {"0000000000000001 00", false, "", 0},
    {" 00 play r", false, "", 0}, // trimmed, "00" is the code and "play" no count
    {"", false, "", 0},
    {" \r\n\t", false, "", 0},
};

TEST(RemoteIrcParser, LineTable) {
    for (const TParseCase& c : ParseCases) {
        SCOPED_TRACE(c.Line);
        std::optional<TIrcEvent> event = ParseIrcLine(QByteArray(c.Line));
        // This has to be an assertion that ends the test, since the fields below may be read only
        // when both sides agree that there is an event. A mismatch therefore also leaves the later
        // rows unchecked.
        ASSERT_EQ(event.has_value(), c.Parses);
        if (event) {
            EXPECT_EQ(event->ButtonName, QString::fromUtf8(c.ButtonName));
            EXPECT_EQ(event->Repeat, c.Repeat);
        }
    }
}

TEST(RemoteIrcLineReader, JoinsLinesCutAcrossReadsAndSplitsAtEveryLineEnd) {
    TIrcLineReader reader;
    EXPECT_TRUE(reader.Feed("0000000000000001 00 vo").isEmpty());
    // 16 digits, a blank, "00", a blank and "vo" make 22 bytes, all held back until a line end
    // arrives.
    EXPECT_EQ(reader.BufferedBytes(), 22);
    // A lone CR completes the line at once; the reader must not wait to see whether an LF follows.
    EXPECT_EQ(reader.Feed("l+ myremote\r"), QList<QByteArray>{"0000000000000001 00 vol+ myremote"});
    // The LF of a CR LF arriving in the next read makes no extra line.
    EXPECT_EQ(reader.Feed("\na b c d\n\ne f g h\r\ni j k l\rm"),
              (QList<QByteArray>{"a b c d", "e f g h", "i j k l"}));
    // The "m" after the last CR of the previous read was still pending, and this LF completes it.
    // Empty lines, such as the one between the two LFs above, are never handed out.
    EXPECT_EQ(reader.Feed("\n"), QList<QByteArray>{"m"});
    EXPECT_EQ(reader.BufferedBytes(), 0);
}

TEST(RemoteIrcLineReader, DiscardsOverlongLinesUpToTheirEnd) {
    const QByteArray event = "0000000000000001 00 play myremote";
    // Different chunk sizes make the limit fall at different places within a read, and with 7
    // bytes the line grows past it over many calls.
    for (int chunk : {1 << 20, 1000, 7}) {
        SCOPED_TRACE(chunk);
        TIrcLineReader reader;
        const QByteArray junk(3 * TIrcLineReader::MaxLineLength, 'x');
        QList<QByteArray> lines;
        for (int pos = 0; pos < junk.size(); pos += chunk) {
            lines += reader.Feed(junk.mid(pos, chunk));
            // The bound is checked after every call and not just at the end, so a peer that never
            // sends a line end cannot make the buffer grow.
            EXPECT_LE(reader.BufferedBytes(), TIrcLineReader::MaxLineLength);
        }
        // The tail of the long line is dropped with it, and the next line is whole.
        lines += reader.Feed("tail\n" + event + "\n");
        // The junk and "tail" form one line, although the limit was passed several reads earlier.
        // The reader must remember between calls that it is discarding, or "tail" would come out
        // as a line of its own.
        EXPECT_EQ(lines, QList<QByteArray>{event});
    }
    // A line of exactly the limit is kept.
    TIrcLineReader reader;
    const QByteArray longest(TIrcLineReader::MaxLineLength, 'y');
    EXPECT_EQ(reader.Feed(longest + "\n"), QList<QByteArray>{longest});
    // The limit counts the bytes without the line end: one more byte than MaxLineLength drops the
    // whole line, it is not shortened.
    EXPECT_TRUE(reader.Feed(longest + "z\n").isEmpty());
}

TEST(RemoteIrcLineReader, SkipsReplyAndSighupBlocksEvenAcrossReads) {
    TIrcLineReader reader;
    EXPECT_EQ(reader.Feed("BEGIN\nSIGHUP\nEND\n1 00 play r\n"), QList<QByteArray>{"1 00 play r"});
    // A command reply (LIST) cut in the middle.
    EXPECT_TRUE(reader.Feed("BEGIN\nLIST\nSUC").isEmpty());
    // "SUC" and "CESS" join to one line inside the block opened by the previous call. The key
    // names listed there must not come out as events, so both the partial line and the block state
    // have to survive between reads.
    EXPECT_TRUE(reader.Feed("CESS\nDATA\n2\nKEY_PLAY\nKEY_STOP\n").isEmpty());
    EXPECT_EQ(reader.Feed("END\r\n2 01 stop r\n"), QList<QByteArray>{"2 01 stop r"});
    // A new connection starts outside any block.
    reader.Feed("BEGIN\nVERSION\n");
    // Without the reset the reader would still be inside the VERSION block and swallow the event
    // that follows.
    reader.Reset();
    EXPECT_EQ(reader.Feed("3 00 x r\n"), QList<QByteArray>{"3 00 x r"});
}

TEST(RemoteIrcLineReader, ArbitraryBytesGiveBoundedCleanLines) {
    // Deterministic noise with many line ends, blanks, BEGIN/END words and long runs.
    quint32 seed = 12345;
    // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same sequence in each run
    // and a failure can be repeated.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const QByteArray pieces[] = {"\r", "\n", " ", "BEGIN\n", "END\n", "0a", "x", "\0"};
    TIrcLineReader reader;
    for (int round = 0; round < 2000; ++round) {
        QByteArray chunk;
        const int parts = int(next() % 40);
        for (int i = 0; i < parts; ++i) {
            // One number picks the kind of piece and also its content. Multiples of 50 give a run
            // of 0 to 5950 'z', other multiples of 3 one raw byte from bits 8 to 15, and the rest
            // an entry of the table.
            quint32 r = next();
            if (r % 50 == 0)
                chunk += QByteArray(int(r % 6000), 'z');
            else if (r % 3 == 0)
                chunk += char(r >> 8);
            else
                chunk += pieces[(r >> 8) % std::size(pieces)];
        }
        for (const QByteArray& line : reader.Feed(chunk)) {
            EXPECT_FALSE(line.isEmpty());
            EXPECT_LE(line.size(), TIrcLineReader::MaxLineLength);
            EXPECT_FALSE(line.contains('\r') || line.contains('\n'));
            ParseIrcLine(line); // must not crash on anything
        }
        ASSERT_LE(reader.BufferedBytes(), TIrcLineReader::MaxLineLength);
    }
}

using TBlocks = QList<QList<QByteArray>>;

// Each inner list of Blocks is passed to one ProcessLines call on the same client, so the repeat
// state carries over from block to block. Expected holds the action codes of all blocks in order.
struct TReceiveCase {
    const char* What;
    TBlocks Blocks;
    QList<int> Expected;
};

// Repeat is text, so that the cases can spell the count in hexadecimal as it is sent: Event("ff",
// "0a") gives "000000037ff07bef 0a ff myremote".
QByteArray Event(const char* Button, const char* Repeat) {
    return QByteArray("000000037ff07bef ") + Repeat + " " + Button + " myremote";
}

TEST(RemoteInfraredControl, RepeatFilterAndTimes) {
    // Expected values follow from the bindings below. Three accepted "vol+" events with four
    // actions each give Times(20, 12). For "play" 05 then 03, the 3 is not above 5, so it is a
    // second press and gives {1, 1}.
    const TReceiveCase cases[] = {
        {"a held volume button acts four times per event",
         {{Event("vol+", "00"), Event("vol+", "01"), Event("vol+", "02")}},
         Times(20, 12)},
        {"a repeat of a non-repeatable action is ignored",
         {{Event("play", "00")}, {Event("play", "01")}},
         {1}},
        {"a count not above the last one is a new press",
         {{Event("play", "05"), Event("play", "03")}},
         {1, 1}},
        {"held repeats of a repeatable action act, also from 0a on",
         {{Event("ff", "00"), Event("ff", "08"), Event("ff", "09")},
          {Event("ff", "0a"), Event("ff", "0b"), Event("ff", "10"), Event("stop", "00")}},
         Concat({Times(61, 6), {3}})},
        {"held repeats of a non-repeatable action stay ignored past 09",
         {{Event("play", "00"), Event("play", "09"), Event("play", "0a"), Event("play", "0f")}},
         {1}},
        {"switching to another button acts whatever its count",
         {{Event("play", "00"), Event("stop", "03"), Event("play", "04")}},
         {1, 3, 1}},
        {"names match case-sensitively",
         {{Event("Play", "00"), Event("PLAY", "00"), Event("play", "00")}},
         {1}},
        {"unbound buttons, code -1 and codes outside the table do nothing",
         {{Event("nope", "00"), Event("none", "00"), Event("odd", "00"), Event("play", "00")}},
         {1}},
        {"a malformed line ends its block; the next block is handled",
         {{Event("play", "00"), "zz 00 stop r", Event("stop", "00")}, {Event("stop", "00")}},
         {1, 3}},
        {"empty lines are skipped", {{"", "  ", Event("stop", "00")}}, {3}},
    };
    for (const TReceiveCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case needs a fresh client, because the last action and count are kept in it and
        // would make the first event of the next case look like a repeat.
        TInfraredControl control(false);
        Bind(control.FActions,
             {{"play", 1}, {"stop", 3}, {"vol+", 20}, {"ff", 61}, {"none", -1}, {"odd", 999}});
        TActionRecorder recorder;
        recorder.Attach(control);
        for (const QList<QByteArray>& block : c.Blocks)
            control.ProcessLines(block);
        EXPECT_EQ(recorder.Actions, c.Expected);
        // Lines are handed in directly without a connection, and handling them must not mark the
        // client as active.
        EXPECT_FALSE(control.FActive);
    }
}

TEST(RemoteInfraredControl, LastEventIsRememberedAlsoWhenIgnored) {
    TInfraredControl control(false);
    Bind(control.FActions, {{"play", 1}, {"none", -1}});
    EXPECT_EQ(control.FLastAction, -1);
    EXPECT_EQ(control.FLastRepeat, 0);
    // The second event is dropped as a repeat of a non-repeatable action, yet its count 7 is
    // stored. Later counts are thus measured against the last event received, not the last one
    // acted on.
    control.ProcessLines({Event("play", "00"), Event("play", "07")});
    EXPECT_EQ(control.FLastAction, 1);
    EXPECT_EQ(control.FLastRepeat, 7);
    // A button bound to -1 runs nothing but still replaces the remembered action and count.
    control.ProcessLines({Event("none", "02")});
    EXPECT_EQ(control.FLastAction, -1);
    EXPECT_EQ(control.FLastRepeat, 2);
}

} // namespace
