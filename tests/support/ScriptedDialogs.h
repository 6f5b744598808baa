#pragma once
// A scripted stand-in for the program's dialogs: it records every message box and
// file dialog and answers from queues that the test fills (Yes to every question and
// "cancel" to every file dialog when the queues are empty). Installed for its lifetime.
#include "dialogs/UserDialogs.h"

#include <QList>
#include <deque>
#include <functional>

class TScriptedDialogs final : public IUserDialogs {
public:
    struct TMessage {
        QString Text, Caption;
        QMessageBox::StandardButtons Buttons;
        TDialogIcon Icon;
    };
    struct TFileRequest {
        QString Caption, Directory, Filter;
        bool Save = false;
    };

    TScriptedDialogs() { SetUserDialogs(this); }
    ~TScriptedDialogs() override { SetUserDialogs(nullptr); }

    std::deque<QMessageBox::StandardButton> Answers;  // for message boxes
    std::deque<QStringList> Files;                    // for open and save dialogs
    QList<TMessage> Messages;
    QList<TFileRequest> FileRequests;
    // Runs while a message box is shown, before it is answered.
    std::function<void()> WhileShown;

    QMessageBox::StandardButton MessageBox(QWidget*, const QString& Text, const QString& Caption,
                                           QMessageBox::StandardButtons Buttons,
                                           TDialogIcon Icon) override {
        Messages.append({Text, Caption, Buttons, Icon});
        if (WhileShown)
            WhileShown();
        if (!Answers.empty()) {
            auto a = Answers.front();
            Answers.pop_front();
            return a;
        }
        if (Buttons & QMessageBox::Yes)
            return QMessageBox::Yes;
        if (Buttons & QMessageBox::Ok)
            return QMessageBox::Ok;
        return QMessageBox::NoButton;
    }
    QStringList OpenFileNames(QWidget*, const QString& Caption, const QString& Directory,
                              const QString& Filter, bool, QString*) override {
        FileRequests.append({Caption, Directory, Filter, false});
        return Next();
    }
    QString SaveFileName(QWidget*, const QString& Caption, const QString& Directory,
                         const QString& Filter) override {
        FileRequests.append({Caption, Directory, Filter, true});
        QStringList l = Next();
        return l.isEmpty() ? QString() : l.first();
    }

private:
    QStringList Next() {
        if (Files.empty())
            return {};
        QStringList l = Files.front();
        Files.pop_front();
        return l;
    }
};
