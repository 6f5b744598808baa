#pragma once
// Remote-control buttons bound to player actions, and the client of the LIRC/WinLIRC
// server that turns button events into actions.
//
// Thread ownership: everything here lives on the UI thread; TInfraredControl's socket is
// driven by the Qt event loop and OnAction runs synchronously inside its receive handler.
#include "settings/Settings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// The button assignments: ordered (button name, action code) entries. Names are unique
// ignoring letter case; the order is the order of adding. Names are looked up through a
// hash, so loading or copying n assignments takes time in proportion to n.
class TInfraredActionList {
public:
    struct TEntry {
        QString Name;
        int Action = -1;
        bool operator==(const TEntry&) const = default;
    };

    int Count() const { return int(FEntries.size()); }
    // The button name, or "" when Index is outside 0..Count-1.
    QString GetName(int Index) const;
    // The action code, or -1 when Index is outside 0..Count-1.
    int GetAction(int Index) const;
    // Index of the entry with Name ignoring case, or -1.
    int IndexOf(const QString& Name) const;
    // Index of the entry whose name equals Name exactly (case matters), or -1.
    int IndexOfExact(const QString& Name) const;
    bool Contains(const QString& Name) const { return IndexOf(Name) >= 0; }
    // Appends (Name, Action) unless Name is present already (ignoring case), in which case
    // the existing entry and its code stay. Always true.
    bool Add(const QString& Name, int Action);
    // Removes the entry with Name (ignoring case); false when there is none.
    bool Delete(const QString& Name);
    void Clear() {
        FEntries.clear();
        FIndex.clear();
    }
    // Clear, then Add of every entry of Other in its order.
    void Assign(const TInfraredActionList& Other);
    const QList<TEntry>& Entries() const { return FEntries; }

private:
    QList<TEntry> FEntries;
    QHash<QString, int> FIndex; // case-folded name -> index in FEntries
};

// The list as the settings file stores it, and back (Clear, then Add of each stored entry
// with a name and a code other than -1).
TRemoteAssignmentList ToRemoteAssignments(const TInfraredActionList& List);
void FromRemoteAssignments(const TRemoteAssignmentList& Stored, TInfraredActionList& List);
// The settings' "Infrared Remote Control" section into List and back. Load leaves List
// unchanged when the settings read nothing (file not writable); both give the settings'
// result.
bool LoadRemoteAssignments(TSettings& Settings, TInfraredActionList& List);
bool SaveRemoteAssignments(TSettings& Settings, const TInfraredActionList& List);

// Text without any "&" (menu accelerator marks).
QString StripAccelerators(const QString& Text);
// The current language's text for Code without "&"; "" unless Code is a number of the
// built-in language text table.
QString ActionName(int Code);
// The first number of the built-in text table, in table order, whose current text without
// "&" equals Name exactly; -1 when none does.
int ActionCode(const QString& Name);

// One button event line of the LIRC/WinLIRC protocol: "<code> <repeat> <button> <remote>".
struct TIrcEvent {
    QString ButtonName;
    int Repeat = 0;
};

// Parses one line. The code must be hexadecimal (up to 64 bits); the repeat count is
// hexadecimal, with or without "0x", as both servers send it (00..09, 0a..0f, 10..).
// Leading and trailing blanks and control characters are ignored. nullopt when the line
// does not parse.
std::optional<TIrcEvent> ParseIrcLine(const QByteArray& Line);

// Splits the byte stream of the server into lines, independent of how it was cut into
// reads. Feed returns the complete lines of one read (the "block"), in order, without
// their CR/LF and without empty lines; a line cut at the end of a read is kept and
// completed by the next. A line growing beyond MaxLineLength bytes without a line end is
// discarded up to its end, so memory stays bounded. Command replies and SIGHUP notices of
// the server ("BEGIN" ... "END" blocks) are left out, even when they span reads.
class TIrcLineReader {
public:
    static constexpr int MaxLineLength = 4096;

    QList<QByteArray> Feed(const QByteArray& Data);
    // Forgets a partial line and any open BEGIN block (a new connection).
    void Reset();
    // Bytes of the line not yet ended (at most MaxLineLength).
    int BufferedBytes() const { return int(FPartial.size()); }

private:
    void EndLine(QList<QByteArray>& Lines);

    QByteArray FPartial;
    bool FDiscarding = false; // inside an over-long line, until its line end
    bool FInReply = false;    // between "BEGIN" and "END"
};

// The client of the LIRC/WinLIRC server at 127.0.0.1 (port 8765 unless told otherwise).
// Button events found in FActions run their action through OnAction, filtered by the
// action table's Repeatable flag and repeated Times times (remote/ActionTable.h).
//
// A server can send far more lines than the player can act on (a stuck button, a broken
// receiver, a hostile peer). The client therefore reads and acts in bounded batches
// (MaxReadPerBatch bytes, MaxBatchMs of reading and actions together) and returns to the
// event loop between them, so the window, MPRIS and signals are served during any flood.
// An auto-repeat that is older than the repeat interval is dropped: one that waited
// longer than RepeatIntervalMs after it was read, and one followed by two newer repeats
// of the same press in a backlog of BacklogEvents or more (the server sends one per
// interval). A backlog of the repeats of one button thus collapses instead of playing on
// after the button was released, and a held button adds at most two events to it. Other
// events are kept; once MaxPendingEvents are waiting (plus the lines of the read that
// passed it) the client reads no more and the server waits, so memory stays bounded.
class TInfraredControl : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 8765;
    // The gap between the auto-repeats of a held button (about 110 ms on the common
    // remotes); a repeat that waited longer is out of date.
    static constexpr int RepeatIntervalMs = 110;
    static constexpr qint64 MaxReadPerBatch = 256 * 1024;
    static constexpr qint64 ReadChunk = 4096;
    static constexpr int MaxBatchMs = 10;
    static constexpr int MaxPendingEvents = 4096;
    static constexpr int BacklogEvents = 32;

    // Creates the socket and the empty assignments; connects at once when AutoConnect.
    explicit TInfraredControl(bool AutoConnect, quint16 Port = DefaultPort,
                              QObject* Parent = nullptr);
    ~TInfraredControl() override;

    // Starts connecting unless the socket is active already. True when the socket is
    // active (connecting or connected) afterwards; sets FActive and FReady to that.
    bool Connect();
    // Closes the socket. True when it is no longer active; FActive follows it.
    bool Disconnect();

    bool Active() const { return FActive; }
    bool Ready() const { return FReady; }
    quint16 Port() const { return FPort; }
    // Takes effect at the next Connect.
    void SetPort(quint16 Port) { FPort = Port; }
    TInfraredActionList& Actions() { return FActions; }
    // The line splitter of the connection, the bytes received but not yet read (data that
    // arrived while an action ran a nested event loop) and the events read but not yet
    // handled; for tests.
    const TIrcLineReader& Reader() const { return FReader; }
    qint64 UnreadBytes() const;
    int PendingEvents() const { return int(FPending.size()); }

    // Handles one received block of lines as the receive handler does: parses each
    // non-empty line, stops at the first that does not parse, and runs bound actions.
    void ProcessLines(const QList<QByteArray>& Lines);

    // A connection has been opened; enables the assignment command of the main window.
    bool FReady = false;
    // The socket is active (connecting or open); the check mark of the connect command.
    bool FActive = false;
    // The button assignments; the settings fill them at start and store them at the end.
    TInfraredActionList FActions;
    // Action and repeat count of the last button event that matched an assignment.
    int FLastAction = -1;
    int FLastRepeat = 0;

    // Events; Sender is this client.
    std::function<void(QObject* Sender)> OnConnect;
    std::function<void(QObject* Sender, QTcpSocket* Socket)> OnDisconnect;
    // Fired once per execution of an action: Times times for one accepted event.
    std::function<void(QObject* Sender, int Action)> OnAction;
    // A connection could not be made or broke (Message names the server, then gives the
    // socket's error text).
    // The client clears FActive itself; showing the message is the caller's choice.
    std::function<void(QObject* Sender, const QString& Message)> OnError;

private:
    void SocketConnected();
    void SocketDisconnected();
    void SocketError();
    void SocketRead();
    // Reads what the socket holds into FPending, up to MaxReadPerBatch bytes and
    // MaxPendingEvents events, and while Batch is younger than MaxBatchMs.
    void ReadPending(const QElapsedTimer& Batch);
    // One batch: read, then act on pending events; MaxBatchMs for both together.
    void RunBatch();
    void ScheduleBatch();
    struct TPendingEvent;
    void PushPending(TPendingEvent&& Event);
    // AgeMs: how long the event waited since it was read.
    void HandleEvent(const TIrcEvent& Event, const std::shared_ptr<bool>& Alive,
                     qint64 AgeMs = 0);
    bool SocketActive() const;

    struct TPendingEvent {
        TIrcEvent Event;
        qint64 ReadAtMs = 0; // FClock time of the read that brought it
    };

    QTcpSocket* FSocket = nullptr; // owned (child)
    quint16 FPort = DefaultPort;
    TIrcLineReader FReader;
    std::deque<TPendingEvent> FPending;
    QElapsedTimer FClock;
    // Inside a batch. Data that arrives while an action runs a nested event loop (a modal
    // dialog) waits in the socket until that batch has finished; the batch then schedules
    // the next one.
    bool FReceiving = false;
    bool FBatchScheduled = false;
    // Cleared by the destructor, so that a receive loop notices an action deleted us.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
