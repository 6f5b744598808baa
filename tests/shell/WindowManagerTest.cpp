// The main window under a window manager (Openbox, on a display of the test's own, see
// support/WindowManagerTestMain.cpp), as a user's desktop shows it: a film opens with
// the window in the film's display shape, the speed keys that desktops leave free arrive
// as real key presses, and the repair window stays above the player while it shows its
// log and its result. Sizes and the stacking order are read from the X server.
#include "shell/PlayerWindow.h"

#include "avirepair/AviFixSetupWindow.h"
#include "avirepair/AviFixWindow.h"
#include "dialogs/UserDialogs.h"
#include "support/TestUtil.h"
#include "support/WindowManager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int PanelHeight = 89;

// The managed windows from the bottom to the top, as the window manager stacks them.
QList<WId> Stacking() {
    QByteArray Out;
    TestUtil::RunProgram(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"}, &Out);
    // _NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x200007, 0x400005
    QList<WId> Ids;
    const QString Text = QString::fromLatin1(Out);
    const int Hash = Text.indexOf(QLatin1Char('#'));
    if (Hash >= 0)
        for (const QString& Id : Text.mid(Hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            Ids << WId(Id.trimmed().toULongLong(nullptr, 16));
    return Ids;
}

// The size of a window's client area as the X server has it.
QSize ServerSize(const QWidget* Window) {
    QByteArray Out;
    TestUtil::RunProgram(QStringLiteral("xwininfo"), {"-id", QString::number(Window->winId())},
                         &Out);
    const QString Text = QString::fromLatin1(Out);
    const auto W = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(Text);
    const auto H = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(Text);
    return W.hasMatch() && H.hasMatch() ? QSize(W.captured(1).toInt(), H.captured(1).toInt())
                                        : QSize();
}

// A PAL film, 720 x 576 pixels shown at 4:3 (pixels 16:15 wide), made once by ffmpeg.
QString PalFilm() {
    QDir Dir(QStringLiteral(ZORVI_BINARY_DIR "/test-media"));
    Dir.mkpath(QStringLiteral("."));
    const QString Path = Dir.filePath(QStringLiteral("pal_4x3.mkv"));
    QLockFile Lock(Path + QStringLiteral(".lock"));
    Lock.lock();
    if (QFileInfo(Path).size() > 0)
        return Path;
    const QString Part = Path + QStringLiteral(".part.mkv");
    if (TestUtil::RunProgram(QStringLiteral("ffmpeg"),
                             {"-y", "-v", "error", "-f", "lavfi", "-i",
                              "testsrc2=size=720x576:rate=25:duration=1", "-vf", "setsar=16/15",
                              "-c:v", "mpeg4", "-q:v", "5", Part}) != 0)
        return QString();
    QFile::rename(Part, Path);
    return Path;
}

// Real file dialogs would wait for a person: the film dialog gives File, and message
// boxes are real ones, shown with the parent they are given, while OnBox looks at them.
class TBoxDialogs final : public IUserDialogs {
public:
    QString File;
    std::function<void(QMessageBox*)> OnBox;
    TBoxDialogs() { SetUserDialogs(this); }
    ~TBoxDialogs() override { SetUserDialogs(nullptr); }
    QMessageBox::StandardButton MessageBox(QWidget* Parent, const QString& Text,
                                           const QString& Caption,
                                           QMessageBox::StandardButtons Buttons,
                                           TDialogIcon) override {
        QMessageBox Box(QMessageBox::Question, Caption, Text, Buttons, Parent);
        QTimer::singleShot(0, &Box, [this, &Box] {
            if (OnBox)
                OnBox(&Box);
            Box.done(QMessageBox::No);
        });
        return QMessageBox::StandardButton(Box.exec());
    }
    QStringList OpenFileNames(QWidget*, const QString&, const QString&, const QString&, bool,
                              QString*) override {
        return {File};
    }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
};

class ShellUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestUtil::WindowManagerRunning())
            GTEST_SKIP() << TestUtil::WindowManagerProblem().toStdString();
        qputenv("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", Dir.filePath("data").toUtf8());
        Form = std::make_unique<TPlayerForm>(CreateGstMediaGraphFactory(),
                                             Dir.filePath(QStringLiteral("Player.ini")));
        Form->Settings()->FAutoPlay = false;
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        // Framed by the manager: the caption and borders are known from now on.
        ASSERT_TRUE(TestUtil::WaitFor([&] { return Form->frameGeometry() != Form->geometry(); }, 20000));
    }
    void TearDown() override { Form.reset(); }

    // Opens Film and waits for the window's picture area (the client area above the
    // panel) to take the shape Width:Height on the X server; its last size.
    QSize OpenAndWaitForShape(const QString& Film, double Width, double Height) {
        Form->OpenFilms({Film});
        QSize Size;
        TestUtil::WaitFor(
            [&] {
                Size = ServerSize(Form.get());
                const double Shape = double(Size.width()) / (Size.height() - PanelHeight);
                return std::abs(Shape / (Width / Height) - 1) < 0.01;
            },
            5000);
        return Size;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TPlayerForm> Form;
};

TEST_F(ShellUnderWindowManager, FilmsOpenInTheirDisplayShapeWithinTheWorkArea) {
    const QString Pal = PalFilm();
    const QString Hd = TestUtil::MakeClip(QStringLiteral("hd_720p.mp4"), 1.0, false, 1280, 720);
    ASSERT_FALSE(Pal.isEmpty() || Hd.isEmpty());
    const QRect Work = QGuiApplication::primaryScreen()->availableGeometry();

    // 720 x 576 at 4:3 is 768 x 576 on screen, which this screen holds at its own size.
    EXPECT_EQ(OpenAndWaitForShape(Pal, 768, 576), QSize(768, 576 + PanelHeight));
    // 1280 x 720 with the frame's borders does not fit 1280 pixels: a little smaller.
    const QSize Hd720 = OpenAndWaitForShape(Hd, 1280, 720);
    EXPECT_NEAR(double(Hd720.width()) / (Hd720.height() - PanelHeight), 16.0 / 9.0, 0.02);
    EXPECT_LE(Hd720.width(), 1280);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Work.contains(Form->frameGeometry()); }))
        << Form->frameGeometry().width() << "x" << Form->frameGeometry().height();

    // Switched off, the window keeps the size the user gave it.
    Form->RunCommand(QStringLiteral("MenuDopasujOknoDoFilmu"));
    EXPECT_FALSE(Form->Settings()->FFitWindowToFilm);
    Form->resize(600, 420);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return ServerSize(Form.get()) == QSize(600, 420); }));
    Form->OpenFilms({Pal});
    QTest::qWait(300);
    EXPECT_EQ(ServerSize(Form.get()), QSize(600, 420));
}

TEST_F(ShellUnderWindowManager, BracketAndBackspaceKeysChangeTheSpeed) {
    Form->OpenFilms({TestUtil::MakeClip(QStringLiteral("wm_keys.avi"), 2.0, false)});
    ASSERT_TRUE(Form->PlayerFrame()->IsLoaded());
    Form->PlayerFrame()->Play();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    // Key presses of the X server, as a keyboard makes them.
    const struct {
        const char* Key;
        double Speed;
    } Rows[] = {{"bracketright", 1.259921}, {"BackSpace", 1.0}, {"bracketleft", 1 / 1.259921}};
    for (const auto& R : Rows) {
        ASSERT_EQ(TestUtil::RunProgram(QStringLiteral("xdotool"), {"key", R.Key}), 0);
        EXPECT_TRUE(TestUtil::WaitFor(
            [&] { return std::abs(Form->PlayerFrame()->FrameSpeed() - R.Speed) < 1e-3; }, 3000))
            << R.Key << ": " << Form->PlayerFrame()->FrameSpeed();
    }
}

TEST_F(ShellUnderWindowManager, RepairWindowStaysAboveThePlayerWithItsLogAndResult) {
    TBoxDialogs Dialogs;
    const QString Clip = TestUtil::MakeClip(QStringLiteral("wm_repair.avi"), 1.0, true);
    ASSERT_FALSE(Clip.isEmpty());
    Dialogs.File = Dir.filePath(QStringLiteral("Film.avi"));
    ASSERT_TRUE(QFile::copy(Clip, Dialogs.File));
    TAviFixSetupForm::OnShowForTest = [](TAviFixSetupForm* F) { F->accept(); };

    QList<WId> Order;
    WId RepairWindow = 0, BoxWindow = 0;
    QString Log;
    Dialogs.OnBox = [&](QMessageBox* Box) {
        for (QWidget* W : QApplication::topLevelWidgets())
            if (auto* F = qobject_cast<TAviFixForm*>(W); F && F->isVisible()) {
                RepairWindow = F->winId();
                Log = F->Memo->toPlainText();
            }
        BoxWindow = Box->winId();
        // The user clicks the player meanwhile: it comes up, yet under its repair window.
        Form->raise();
        Form->activateWindow();
        TestUtil::WaitFor(
            [&] {
                Order = Stacking();
                return Order.contains(BoxWindow) && Order.contains(RepairWindow);
            },
            3000);
        QTest::qWait(200);
        Order = Stacking();
    };
    Form->MenuNaprawPlikAviClick();
    TAviFixSetupForm::OnShowForTest = nullptr;

    ASSERT_NE(RepairWindow, 0u);
    EXPECT_TRUE(Log.contains(QStringLiteral("Zakończono przeszukiwanie pliku"))) << Log.toStdString();
    const qsizetype Player = Order.indexOf(Form->winId());
    const qsizetype Repair = Order.indexOf(RepairWindow);
    const qsizetype Result = Order.indexOf(BoxWindow);
    ASSERT_GE(Player, 0);
    EXPECT_GT(Repair, Player) << "the repair window went behind the player";
    EXPECT_GT(Result, Repair);
}

} // namespace
