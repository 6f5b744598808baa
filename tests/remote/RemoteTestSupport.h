#pragma once
// Helpers shared by the remote-control tests.
#include "remote/IrcCommandList.h"

#include <QList>
#include <initializer_list>
#include <utility>

// Records every OnAction of a client, in order.
struct TActionRecorder {
    QList<int> Actions;
    void Attach(TInfraredControl& Control) {
        Control.OnAction = [this](QObject*, int Action) { Actions.append(Action); };
    }
};

// Code repeated Count times (one accepted event of an action with Times = Count).
inline QList<int> Times(int Code, int Count) {
    return QList<int>(Count, Code);
}

inline QList<int> Concat(std::initializer_list<QList<int>> Parts) {
    QList<int> all;
    for (const QList<int>& p : Parts)
        all += p;
    return all;
}

inline void Bind(TInfraredActionList& List,
                 std::initializer_list<std::pair<const char*, int>> Entries) {
    for (const auto& [name, code] : Entries)
        List.Add(QString::fromUtf8(name), code);
}
