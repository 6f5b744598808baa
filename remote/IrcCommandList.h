#pragma once
// Remote-control buttons bound to player actions, and the client of the LIRC/WinLIRC
// server that turns button events into actions.
//
// Thread ownership: everything here lives on the UI thread; TInfraredControl's socket is
// driven by the Qt event loop and OnAction runs synchronously inside its receive handler.
#include "settings/Settings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// The button assignments: ordered (button name, action code) entries. Names are unique
// ignoring letter case; the order is the order of adding.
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
    bool Contains(const QString& Name) const { return IndexOf(Name) >= 0; }
    // Appends (Name, Action) unless Name is present already (ignoring case), in which case
    // the existing entry and its code stay. Always true.
    bool Add(const QString& Name, int Action);
    // Removes the entry with Name (ignoring case); false when there is none.
    bool Delete(const QString& Name);
    void Clear() { FEntries.clear(); }
    // Clear, then Add of every entry of Other in its order.
    void Assign(const TInfraredActionList& Other);
    const QList<TEntry>& Entries() const { return FEntries; }

private:
    QList<TEntry> FEntries;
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
class TInfraredControl : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 8765;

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
    // The line splitter of the connection, and the bytes received but not yet handled
    // (data that arrived while an action ran a nested event loop); for tests.
    const TIrcLineReader& Reader() const { return FReader; }
    qint64 UnreadBytes() const;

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
    void HandleEvent(const TIrcEvent& Event, const std::shared_ptr<bool>& Alive);
    bool SocketActive() const;

    QTcpSocket* FSocket = nullptr; // owned (child)
    quint16 FPort = DefaultPort;
    TIrcLineReader FReader;
    // Inside the receive handler. The socket does not signal again for data that arrives
    // while an action runs a nested event loop (a modal dialog), so the handler reads on
    // until nothing is left.
    bool FReceiving = false;
    // Cleared by the destructor, so that a receive loop notices an action deleted us.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
