#pragma once
// A main window on the scripted media graph, with its settings file and films in a
// temporary folder and every dialog answered by TScriptedDialogs.
#include "shell/PlayerWindow.h"

#include "support/FakeMediaGraph.h"
#include "support/ScriptedDialogs.h"
#include "support/TestUtil.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

class TShellFixture : public testing::Test {
public:
    QTemporaryDir Dir;
    TScriptedDialogs Dialogs;
    std::shared_ptr<TFakeMediaGraphFactory> Factory = std::make_shared<TFakeMediaGraphFactory>();
    std::unique_ptr<TPlayerForm> Form;

    TShellFixture() {
        // The decoder options' registry store and desktop files stay inside the test.
        qputenv("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", Dir.filePath("data").toUtf8());
    }

    QString IniFile() const { return Dir.filePath(QStringLiteral("VirodaruraRiruvu.Ini")); }

    // A new main window; Configure may change the scripted graph of every film opened.
    void Make() {
        Form.reset();
        Form = std::make_unique<TPlayerForm>(Factory, IniFile());
        Form->PlayerFrame()->SetTickCount(Factory->TickCount());
    }
    void TearDown() override { Form.reset(); }

    // An (empty) film file; the scripted graph plays any name.
    QString Film(const QString& Name) {
        const QString Path = Dir.filePath(Name);
        TestUtil::WriteFile(Path, "film");
        return Path;
    }
    QString Subtitles(const QString& Name, const QByteArray& Text) {
        const QString Path = Dir.filePath(Name);
        TestUtil::WriteFile(Path, Text);
        return Path;
    }
    // The film command with the dialog answering Files (in the dialog's order).
    void LoadFilms(const QStringList& Files) {
        Dialogs.Files.push_back(Files);
        Form->bbLoadFilmClick();
    }
    std::shared_ptr<TFakeMediaGraph> Graph() const { return Factory->Last(); }
    TDShowPlayerFrame* Frame() const { return Form->PlayerFrame(); }

    void ShowForm(int Width = 600, int Height = 420) {
        Form->resize(Width, Height);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QApplication::processEvents();
    }
    // The widget that has the keyboard focus inside the main window (the window itself
    // when no child has it).
    QWidget* Focused() const {
        QWidget* W = QApplication::focusWidget();
        return W && W->window() == Form.get() ? W : Form.get();
    }
};

// Files dropped on the window, as a file manager sends them.
inline void Drop(TPlayerForm* Form, const QStringList& Files) {
    QMimeData Data;
    QList<QUrl> Urls;
    for (const QString& F : Files)
        Urls.append(QUrl::fromLocalFile(F));
    Data.setUrls(Urls);
    QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form, &Enter);
    ASSERT_TRUE(Enter.isAccepted());
    QDropEvent DropEvent(QPointF(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form, &DropEvent);
}
