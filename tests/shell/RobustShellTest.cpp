// The main window against files it cannot read or write and values it cannot use: a
// settings or language file that is a FIFO is told once the window is up and the window
// comes up at once; a settings save that fails at exit is told while the window is up
// (written to the log in every case); a bookmark whose file name holds a line break is
// refused with a message; extreme stored numbers place the overlay inside the window.
#include "ShellTestSupport.h"

#include "remote/IrcCommandList.h"
#include "settings/Languages.h"
#include "settings/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>

#include <climits>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Collects the program's warnings while it lives.
class TLogCapture {
public:
    TLogCapture() {
        Current = this;
        FPrevious = qInstallMessageHandler(&TLogCapture::Handler);
    }
    ~TLogCapture() {
        qInstallMessageHandler(FPrevious);
        Current = nullptr;
    }
    QString Text() const {
        QMutexLocker Lock(&FMutex);
        return FText;
    }

private:
    static void Handler(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
        if (Current && Type >= QtWarningMsg) {
            QMutexLocker Lock(&Current->FMutex);
            Current->FText += Message + u'\n';
        }
    }
    static inline TLogCapture* Current = nullptr;
    QtMessageHandler FPrevious = nullptr;
    mutable QMutex FMutex;
    QString FText;
};

QString Texts(const QList<TScriptedDialogs::TMessage>& Messages) {
    QString All;
    for (const auto& M : Messages)
        All += M.Text + u'\n';
    return All;
}

class ShellRobustness : public TShellFixture {
protected:
    void TearDown() override {
        TShellFixture::TearDown();
        SetLanguageFileName(QString());
    }
};

TEST_F(ShellRobustness, AFailedExitSaveIsToldWhileTheWindowIsUpAndAlwaysLogged) {
    for (const bool BySignal : {false, true}) {
        SCOPED_TRACE(BySignal ? "closed by a signal" : "closed by the user");
        Dialogs.Messages.clear();
        Make();
        TLogCapture Log;
        // The file cannot be replaced any more (as on a full disk, the write fails).
        ASSERT_TRUE(QFile::remove(IniFile()));
        ASSERT_TRUE(QDir().mkdir(IniFile()));
        if (BySignal)
            Form->CloseBySignal();
        else
            Form->close();
        const QString Shown = Texts(Dialogs.Messages);
        EXPECT_EQ(Shown.contains(QStringLiteral("Nie można zapisać ustawień do pliku")), !BySignal)
            << Shown.toStdString();
        EXPECT_TRUE(Log.Text().contains(QStringLiteral("could not be saved"))) << Log.Text().toStdString();
        Form.reset();
        EXPECT_EQ(Dialogs.Messages.size(), BySignal ? 0 : 1); // told once, not again at the end
        ASSERT_TRUE(QDir().rmdir(IniFile()));
    }
}

TEST_F(ShellRobustness, UnreadableSettingsAndLanguageFilesAreToldOnceTheWindowIsUp) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(IniFile()), 0600), 0);
    const QString Lng = Dir.filePath("zorvi-film-player.lng");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Lng));
    SetLanguageFileName(Lng);
    TLogCapture Log;
    Make(); // a FIFO would block here, /dev/zero would be read until memory runs out
    EXPECT_EQ(Form->Settings()->FVolume, 100);
    ShowForm();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Dialogs.Messages.size() >= 2; }, 3000));
    const QString Shown = Texts(Dialogs.Messages);
    EXPECT_TRUE(Shown.contains(QStringLiteral("Nie można wczytać ustawień z pliku"))) << Shown.toStdString();
    EXPECT_TRUE(Shown.contains(QStringLiteral("To nie jest zwykły plik"))) << Shown.toStdString();
    EXPECT_TRUE(Shown.contains(QStringLiteral("Nie można wczytać pliku języka"))) << Shown.toStdString();
    EXPECT_TRUE(Log.Text().contains(QStringLiteral("cannot be read"))) << Log.Text().toStdString();
    Form.reset();
    struct stat St {};
    ASSERT_EQ(::lstat(QFile::encodeName(IniFile()).constData(), &St), 0);
    EXPECT_TRUE(S_ISFIFO(St.st_mode)) << "the FIFO was replaced";
}

TEST_F(ShellRobustness, ABookmarkWithALineBreakInAFileNameIsRefusedWithAMessage) {
    Make();
    const QString Odd = Film("two\nlines.avi");
    LoadFilms({Odd});
    ASSERT_EQ(Frame()->FileNames(), QStringList{Odd});
    Form->StoreBookmark(4);
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_TRUE(Dialogs.Messages[0].Text.contains(QStringLiteral("znak końca wiersza")))
        << Dialogs.Messages[0].Text.toStdString();
    EXPECT_FALSE(Form->Settings()->IsBookmarkValid(4));

    // A name with "@" is stored and comes back whole.
    const QString At = Film("mail@home.avi");
    Form->CloseFilm();
    LoadFilms({At});
    Form->StoreBookmark(5);
    EXPECT_EQ(Dialogs.Messages.size(), 1);
    Form.reset();
    Make();
    TBookmarkData Got;
    ASSERT_TRUE(Form->Settings()->GetBookmark(5, Got));
    EXPECT_EQ(Got.Films, At + "\r\n");
}

// The main window with 50,000 stored assignments comes up and goes down in well under a
// second each (quadratic before: 20,000 took 23 s); the bound leaves room for sanitizers.
TEST_F(ShellRobustness, FiftyThousandAssignmentsStartTheWindowQuickly) {
    {
        TSettings Settings(IniFile());
        TRemoteAssignmentList List;
        for (int i = 0; i < 50000; ++i)
            List.append({QStringLiteral("KEY_%1").arg(i), i % 2 ? 20 : 1});
        ASSERT_TRUE(Settings.SaveRemoteAssignments(&List));
    }
    QElapsedTimer Clock;
    Clock.start();
    Make();
    const qint64 StartMs = Clock.restart();
    ASSERT_EQ(Form->InfraredControl()->FActions.Count(), 50000);
    Form.reset();
    const qint64 StopMs = Clock.elapsed();
    std::printf("window with 50,000 assignments: start %lld ms, close %lld ms\n",
                (long long)StartMs, (long long)StopMs);
    EXPECT_LT(StartMs, 3000);
    EXPECT_LT(StopMs, 3000);
}

TEST_F(ShellRobustness, ExtremeStoredNumbersPlaceTheOverlayInsideTheWindow) {
    Make();
    ShowForm();
    const struct {
        int Position, FontSize;
    } Rows[] = {{INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, {100, 24}};
    for (const auto& R : Rows) {
        Form->Settings()->FSubtitleVerticalPos = R.Position;
        Form->Settings()->FSubtitleFontSize = R.FontSize;
        Form->PositionSubtitleOverlay();
        const int Y = Form->SubtitleForm()->y();
        EXPECT_LE(std::abs(Y), Form->height()) << R.Position << " " << R.FontSize;
    }
}

} // namespace
