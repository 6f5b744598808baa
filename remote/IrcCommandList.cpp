#include "remote/IrcCommandList.h"

#include "remote/ActionTable.h"
#include "settings/Languages.h"
#include "base/LogCategories.h"

#include <QTcpSocket>
#include <QTimer>
#include <limits>

// ---------------------------------------------------------------------------------------
// TInfraredActionList

QString TInfraredActionList::GetName(int Index) const {
    return Index >= 0 && Index < Count() ? FEntries[Index].Name : QString();
}

int TInfraredActionList::GetAction(int Index) const {
    return Index >= 0 && Index < Count() ? FEntries[Index].Action : -1;
}

int TInfraredActionList::IndexOf(const QString& Name) const {
    return FIndex.value(Name.toCaseFolded(), -1);
}

int TInfraredActionList::IndexOfExact(const QString& Name) const {
    // Names are unique ignoring case, so the only candidate is the entry of the same
    // case-folded name.
    const int i = IndexOf(Name);
    return i >= 0 && FEntries[i].Name == Name ? i : -1;
}

bool TInfraredActionList::Add(const QString& Name, int Action) {
    const QString Key = Name.toCaseFolded();
    if (!FIndex.contains(Key)) {
        FIndex.insert(Key, int(FEntries.size()));
        FEntries.append({Name, Action});
    }
    return true;
}

bool TInfraredActionList::Delete(const QString& Name) {
    const int i = IndexOf(Name);
    if (i < 0)
        return false;
    FEntries.removeAt(i);
    FIndex.remove(Name.toCaseFolded());
    for (int k = i; k < Count(); ++k)
        FIndex[FEntries[k].Name.toCaseFolded()] = k;
    return true;
}

void TInfraredActionList::Assign(const TInfraredActionList& Other) {
    if (&Other == this)
        return;
    Clear();
    for (const TEntry& e : Other.FEntries)
        Add(e.Name, e.Action);
}

TRemoteAssignmentList ToRemoteAssignments(const TInfraredActionList& List) {
    TRemoteAssignmentList stored;
    for (const TInfraredActionList::TEntry& e : List.Entries())
        stored.append({e.Name, e.Action});
    return stored;
}

void FromRemoteAssignments(const TRemoteAssignmentList& Stored, TInfraredActionList& List) {
    List.Clear();
    for (const TRemoteAssignment& a : Stored)
        if (!a.ButtonName.isEmpty() && a.ActionCode != -1)
            List.Add(a.ButtonName, a.ActionCode);
}

bool LoadRemoteAssignments(TSettings& Settings, TInfraredActionList& List) {
    TRemoteAssignmentList stored;
    if (!Settings.LoadRemoteAssignments(&stored))
        return false;
    FromRemoteAssignments(stored, List);
    return true;
}

bool SaveRemoteAssignments(TSettings& Settings, const TInfraredActionList& List) {
    const TRemoteAssignmentList stored = ToRemoteAssignments(List);
    return Settings.SaveRemoteAssignments(&stored);
}

// ---------------------------------------------------------------------------------------
// Names and codes

QString StripAccelerators(const QString& Text) {
    QString s = Text;
    s.remove(QLatin1Char('&'));
    return s;
}

QString ActionName(int Code) {
    if (!IsBuiltInText(Code))
        return QString();
    return StripAccelerators(LangText(Code));
}

int ActionCode(const QString& Name) {
    // No text of the table is empty, so an empty name has no code.
    if (Name.isEmpty())
        return -1;
    // Table order, so that each action's own number comes before a later text of the same
    // wording (1 before the tool-bar caption 100, 4 before 103).
    for (int n : BuiltInTextNumbers())
        if (StripAccelerators(LangText(n)) == Name)
            return n;
    return -1;
}

// ---------------------------------------------------------------------------------------
// Line parsing

namespace {

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Parses a hexadecimal number of at most 64 significant bits; no sign, no prefix.
bool ParseHex(const QByteArray& Text, quint64& Value) {
    if (Text.isEmpty())
        return false;
    Value = 0;
    int significant = 0;
    for (char c : Text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 16)
            return false;
        Value = (Value << 4) | quint64(digit);
    }
    return true;
}

} // namespace

std::optional<TIrcEvent> ParseIrcLine(const QByteArray& Line) {
    int begin = 0, end = int(Line.size());
    while (begin < end && IsBlankOrControl(Line[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(Line[end - 1]))
        --end;
    QByteArray text = Line.mid(begin, end - begin);
    int cr = text.indexOf('\r');
    if (cr >= 0)
        text.truncate(cr);
    if (text.isEmpty())
        return std::nullopt;

    // Field 1: the button's code, hexadecimal; its value is not used.
    int blank = text.indexOf(' ');
    if (blank < 0)
        return std::nullopt;
    quint64 code = 0;
    if (!ParseHex(text.left(blank), code))
        return std::nullopt;
    QByteArray rest = text.mid(blank + 1);

    // Field 2: the repeat count. Both servers send it as hexadecimal digits ("0a" is the
    // eleventh event of a held button); a leading "0x" is accepted as well.
    blank = rest.indexOf(' ');
    if (blank < 0)
        return std::nullopt;
    QByteArray repeatField = rest.left(blank).toUpper();
    int x = repeatField.indexOf('X');
    if (x >= 0)
        repeatField = repeatField.mid(x + 1);
    quint64 repeat = 0;
    if (!ParseHex(repeatField, repeat) || repeat > quint64(std::numeric_limits<int>::max()))
        return std::nullopt;
    rest = rest.mid(blank + 1);

    // Field 3: the button name; the remote's name after it is not used.
    blank = rest.indexOf(' ');
    TIrcEvent event;
    event.ButtonName = QString::fromUtf8(blank >= 0 ? rest.left(blank) : rest);
    event.Repeat = int(repeat);
    return event;
}

// ---------------------------------------------------------------------------------------
// TIrcLineReader

void TIrcLineReader::Reset() {
    FPartial.clear();
    FDiscarding = false;
    FInReply = false;
}

void TIrcLineReader::EndLine(QList<QByteArray>& Lines) {
    if (FDiscarding) {
        FDiscarding = false;
        FPartial.clear();
        return;
    }
    QByteArray line = FPartial.trimmed();
    FPartial.clear();
    if (line.isEmpty())
        return;
    // lircd answers commands and announces a reload with "BEGIN" ... "END"; WinLIRC sends
    // none. Their lines are not button events.
    if (FInReply) {
        if (line == "END")
            FInReply = false;
        return;
    }
    if (line == "BEGIN") {
        FInReply = true;
        return;
    }
    Lines.append(line);
}

QList<QByteArray> TIrcLineReader::Feed(const QByteArray& Data) {
    QList<QByteArray> lines;
    int pos = 0;
    const int size = int(Data.size());
    while (pos < size) {
        int eol = pos;
        while (eol < size && Data[eol] != '\r' && Data[eol] != '\n')
            ++eol;
        if (!FDiscarding) {
            int room = MaxLineLength - int(FPartial.size());
            if (eol - pos > room) {
                FDiscarding = true;
                FPartial.clear();
            } else {
                FPartial.append(Data.constData() + pos, eol - pos);
            }
        }
        if (eol == size)
            break;
        EndLine(lines);
        pos = eol + 1;
    }
    return lines;
}

// ---------------------------------------------------------------------------------------
// TInfraredControl

TInfraredControl::TInfraredControl(bool AutoConnect, quint16 Port, QObject* Parent)
    : QObject(Parent), FPort(Port) {
    FClock.start();
    FSocket = new QTcpSocket(this);
    // Bounds what Qt holds for us; beyond it the server waits (TCP flow control).
    FSocket->setReadBufferSize(MaxReadPerBatch);
    connect(FSocket, &QTcpSocket::connected, this, &TInfraredControl::SocketConnected);
    connect(FSocket, &QTcpSocket::disconnected, this, &TInfraredControl::SocketDisconnected);
    connect(FSocket, &QTcpSocket::errorOccurred, this, &TInfraredControl::SocketError);
    connect(FSocket, &QTcpSocket::readyRead, this, &TInfraredControl::SocketRead);
    // Whatever way the socket falls back to unconnected (refused, broken, closed), the
    // client is no longer active.
    connect(FSocket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::UnconnectedState)
            FActive = false;
    });
    if (AutoConnect)
        Connect();
}

TInfraredControl::~TInfraredControl() {
    *FAlive = false;
    // The owner is being torn down: no events reach it from here on.
    FSocket->disconnect(this);
    Disconnect();
    // Deleted from inside an action, we are still inside the socket's readyRead: the
    // socket goes once that emission has returned.
    if (FReceiving) {
        FSocket->setParent(nullptr);
        FSocket->deleteLater();
    }
}

bool TInfraredControl::SocketActive() const {
    return FSocket->state() != QAbstractSocket::UnconnectedState;
}

bool TInfraredControl::Connect() {
    FActive = SocketActive();
    if (FActive)
        return true;
    qCDebug(lcRemote, "[TInfraredControl.Connect] 127.0.0.1:%d", int(FPort));
    FReader.Reset();
    FPending.clear();
    FSocket->connectToHost(QStringLiteral("127.0.0.1"), FPort);
    FActive = FReady = SocketActive();
    return FActive;
}

bool TInfraredControl::Disconnect() {
    FSocket->abort();
    FActive = SocketActive();
    return !FActive;
}

void TInfraredControl::SocketConnected() {
    FActive = true;
    FReady = true;
    if (OnConnect)
        OnConnect(this);
}

void TInfraredControl::SocketDisconnected() {
    FActive = false;
    if (OnDisconnect)
        OnDisconnect(this, FSocket);
}

void TInfraredControl::SocketError() {
    // A refused or broken connection leaves the socket unconnected; the check mark of the
    // connect command must say so, and the next Connect starts afresh.
    qCDebug(lcRemote).noquote() << "[TInfraredControl.SocketError] connection failed or broke:"
                                << FSocket->errorString();
    // The message names the server and says whether it could not be reached or the
    // connection broke, and why in the interface's language; the socket's own words go to
    // the log.
    const QAbstractSocket::SocketError error = FSocket->error();
    const bool broke = error == QAbstractSocket::RemoteHostClosedError;
    const int why = error == QAbstractSocket::ConnectionRefusedError ? 4034
                    : broke                                         ? 4035
                    : error == QAbstractSocket::SocketTimeoutError  ? 4036
                                                                    : 4037;
    const QString message = LangFormat(broke ? 3402 : 3401, "127.0.0.1", int(FPort)) +
                            QStringLiteral("\n") + LangText(why);
    if (FSocket->state() != QAbstractSocket::ConnectedState)
        FActive = SocketActive();
    if (OnError)
        OnError(this, message);
}

qint64 TInfraredControl::UnreadBytes() const {
    return FSocket->bytesAvailable();
}

void TInfraredControl::SocketRead() {
    // Inside a batch (an action runs a nested event loop) the data waits for that batch
    // to finish, which schedules the next one.
    if (!FReceiving)
        RunBatch();
}

void TInfraredControl::ScheduleBatch() {
    if (FBatchScheduled)
        return;
    FBatchScheduled = true;
    QTimer::singleShot(0, this, [this] {
        FBatchScheduled = false;
        if (!FReceiving)
            RunBatch();
    });
}

void TInfraredControl::ReadPending(const QElapsedTimer& Batch) {
    qint64 read = 0;
    while (read < MaxReadPerBatch && int(FPending.size()) < MaxPendingEvents &&
           Batch.elapsed() < MaxBatchMs && FSocket->bytesAvailable() > 0) {
        const QByteArray data = FSocket->read(std::min<qint64>(
            FSocket->bytesAvailable(), std::min<qint64>(MaxReadPerBatch - read, ReadChunk)));
        if (data.isEmpty())
            break;
        read += data.size();
        const qint64 now = FClock.elapsed();
        // Each read is one block: a malformed line drops only the rest of its own block.
        for (const QByteArray& line : FReader.Feed(data)) {
            std::optional<TIrcEvent> event = ParseIrcLine(line);
            if (!event) {
                qCDebug(lcRemote, "[TInfraredControl.ReadPending] malformed line ends the block");
                break;
            }
            PushPending({std::move(*event), now});
        }
    }
}

void TInfraredControl::PushPending(TPendingEvent&& Event) {
    // Behind by a backlog, three repeats of one press in a row at its end: the server
    // sends a repeat every repeat interval, so the first of them is more than an interval
    // older than the newest and goes. A held button thus adds no more than its last two
    // repeats to a backlog. (A few repeats that merely arrived together all act.)
    const std::size_t n = FPending.size();
    if (n >= std::size_t(BacklogEvents)) {
        const TIrcEvent& u = FPending[n - 2].Event;
        const TIrcEvent& t = FPending[n - 1].Event;
        const TIrcEvent& e = Event.Event;
        if (u.ButtonName == e.ButtonName && t.ButtonName == e.ButtonName && 0 < u.Repeat &&
            u.Repeat < t.Repeat && t.Repeat < e.Repeat)
            FPending.erase(FPending.end() - 2);
    }
    FPending.push_back(std::move(Event));
}

void TInfraredControl::RunBatch() {
    FReceiving = true;
    std::shared_ptr<bool> alive = FAlive;
    QElapsedTimer batch;
    batch.start();
    ReadPending(batch);
    while (*alive && !FPending.empty() && batch.elapsed() < MaxBatchMs) {
        const TPendingEvent pending = std::move(FPending.front());
        FPending.pop_front();
        HandleEvent(pending.Event, alive, FClock.elapsed() - pending.ReadAtMs);
    }
    if (!*alive)
        return;
    FReceiving = false;
    if (!FPending.empty() || FSocket->bytesAvailable() > 0)
        ScheduleBatch();
}

void TInfraredControl::ProcessLines(const QList<QByteArray>& Lines) {
    std::shared_ptr<bool> alive = FAlive;
    for (const QByteArray& line : Lines) {
        if (line.trimmed().isEmpty())
            continue;
        std::optional<TIrcEvent> event = ParseIrcLine(line);
        if (!event) {
            qCDebug(lcRemote, "[TInfraredControl.ProcessLines] malformed line ends the block");
            return;
        }
        HandleEvent(*event, alive);
        if (!*alive)
            return;
    }
}

void TInfraredControl::HandleEvent(const TIrcEvent& Event, const std::shared_ptr<bool>& Alive,
                                   qint64 AgeMs) {
    const int index = FActions.IndexOfExact(Event.ButtonName);
    if (index < 0)
        return;
    const int action = FActions.GetAction(index);
    const bool isRepeat = action == FLastAction && Event.Repeat > FLastRepeat;
    FLastAction = action;
    FLastRepeat = Event.Repeat;

    const TRemoteAction* entry = FindRemoteAction(action);
    if (action == -1 || !entry)
        return;
    if (isRepeat && (!entry->Repeatable || AgeMs > RepeatIntervalMs))
        return;
    for (int i = 0; i < entry->Times && *Alive; ++i)
        if (OnAction)
            OnAction(this, action);
}
