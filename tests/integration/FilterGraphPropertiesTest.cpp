// The filters dialog and the property sheet: file details, and the filters of a real
// pipeline playing a generated clip.
#include "playback/FilterGraphProperitesWindow.h"
#include "playback/PlayerFrame.h"
#include "settings/Languages.h"

#include "support/FakeMediaGraph.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Checks the two text formatters directly, then the property sheet against a scripted filter, and
// last the filters dialog on a real pipeline. The sheet reads a filter's properties from the graph
// by filter name and writes back only the edited ones, so the tests compare the filter before and
// after ApplyChanges or accept. The pipeline tests need a playing film, because the frame's filter
// list and graph come with it. A modal sheet blocks the click that opens it, so what happens on
// the sheet is queued beforehand. The interface language is shared by all tests here, and the one
// that changes it puts it back.
TEST(FileDetails, SizeAndDateTexts) {
    // A megabyte is 1048576 bytes and the count is cut, not rounded: 733814784 / 1048576 is about
    // 699.8 and shows as 699. One byte below a megabyte therefore still shows 0 MB, and so does
    // -1, while the exact number in brackets keeps its sign.
    const struct {
        qint64 Size;
        const char* Text;
    } sizes[] = {{733814784, "699 MB (733814784 b)"},
                 {-1, "0 MB (-1 b)"},
                 {0, "0 MB (0 b)"},
                 {1048575, "0 MB (1048575 b)"},
                 {1048576, "1 MB (1048576 b)"},
                 // Films of 2 GiB and more keep their true size.
                 {4700000000LL, "4482 MB (4700000000 b)"}};
    for (const auto& row : sizes)
        EXPECT_EQ(FormatFileSizeText(row.Size).toStdString(), row.Text);

    // Day and hour have no leading zero, minutes and seconds have two digits, and four spaces part
    // the date from the time. An invalid QDateTime does not give an empty text but midnight of 30
    // December 1899.
    const struct {
        QDateTime Time;
        const char* Text;
    } dates[] = {
        {QDateTime(QDate(2001, 4, 9), QTime(19, 21, 27)), "9 kwietnia 2001    19:21:27"},
        {QDateTime(QDate(2024, 1, 31), QTime(0, 5, 9)), "31 stycznia 2024    0:05:09"},
        {QDateTime(QDate(1999, 9, 1), QTime(9, 0, 0)), "1 września 1999    9:00:00"},
        {QDateTime(QDate(2010, 10, 12), QTime(23, 59, 59)), "12 października 2010    23:59:59"},
        {QDateTime(), "30 grudnia 1899    0:00:00"},
    };
    for (const auto& row : dates)
        EXPECT_EQ(FormatFileDateText(row.Time), QString::fromUtf8(row.Text));

    // In the English interface the months are English.
    SetLanguageFileName(QStringLiteral(ZORVI_SOURCE_DIR "/resources/lang/zorvi-film-player.lng"));
    // The language is chosen after its file is named, and both are set back below. Other tests in
    // this program expect Polish texts such as the dialog's title, so leaving English on would
    // break them.
    SetLanguage(QStringLiteral("English"));
    EXPECT_EQ(FormatFileDateText(QDateTime(QDate(2001, 4, 9), QTime(19, 21, 27))),
              QStringLiteral("9 April 2001    19:21:27"));
    SetLanguage(QStringLiteral("Polski"));
    SetLanguageFileName(QString());
}

// Makes a readable property and leaves the range, choices and flags for the caller to fill in. The
// type held by Value matters, since it has to survive the sheet: pass uint or qlonglong explicitly
// where int is not meant.
TFilterProperty Property(const char* Name, QVariant Value, bool Writable = true) {
    TFilterProperty p;
    p.Name = Name;
    p.Value = std::move(Value);
    p.Readable = true;
    p.Writable = Writable;
    return p;
}

// A scripted filter whose properties cover every kind of editor.
std::shared_ptr<TFakeFilter> FilterWithEveryKindOfProperty() {
    auto filter = std::make_shared<TFakeFilter>("every-kind");
    // Smaller than the spin box can show. If the sheet wrote back the displayed number instead of
    // checking for an edit, this value would turn into 0.
    TFilterProperty tiny = Property("tiny", 1e-6);
    tiny.Minimum = 0.0;
    tiny.Maximum = 1.0;
    TFilterProperty mode = Property("mode", 2);
    mode.Choices = {{0, "zero"}, {1, "one"}, {2, "two"}};
    // The value is 0x105. Bit 0x100 has no entry among the choices, so no check box stands for it
    // and the sheet has to carry it over by itself.
    TFilterProperty flags = Property("flags", QVariant(uint(0x1 | 0x4 | 0x100)));
    flags.IsFlags = true;
    // The entry for 0 names no bit and gets no check box, which leaves three: a, c and d.
    flags.Choices = {{0, "none"}, {1, "a"}, {4, "c"}, {8, "d"}};
    TFilterProperty count = Property("count", 7);
    count.Minimum = 0;
    count.Maximum = 100;
    TFilterProperty offset = Property("offset", qlonglong(5));
    TFilterProperty device = Property("device", QString("hw:0"));
    device.ConstructOnly = true;
    TFilterProperty secret = Property("secret", QString("s"));
    secret.Readable = false;
    // The order matters: the test below picks entries 8 to 11 by index as the four that must have
    // no editor. Put new editable properties before them only together with a change of those
    // indexes.
    filter->Properties = {tiny,
                          Property("huge", 12.5),
                          mode,
                          flags,
                          count,
                          offset,
                          Property("label", QString("x")),
                          Property("sync", true),
                          Property("stats", 3, false),
                          device,
                          secret,
                          Property("name", QString("every-kind"))};
    return filter;
}

// Gives an invalid QVariant for an unknown name, so a misspelt name fails a comparison with a real
// value.
QVariant ValueIn(const TFakeFilter& Filter, const char* Name) {
    for (const TFilterProperty& p : Filter.Properties)
        if (p.Name == Name)
            return p.Value;
    return {};
}

TEST(PropertySheet, AppliesOnlyWhatTheUserChangedInTheFiltersTypes) {
    auto filter = FilterWithEveryKindOfProperty();
    auto graph = std::make_shared<TFakeMediaGraph>();
    graph->Filters = {filter};
    // A copy taken before any sheet exists, so what the sheets write into the filter cannot change
    // the values compared with.
    const QList<TFilterProperty> original = filter->Properties;
    // However many properties can be edited, they make one page; with none there is no page at
    // all.
    EXPECT_EQ(UserPropertyPages(original), 1);
    EXPECT_EQ(UserPropertyPages({original[8], original[9], original[10], original[11]}), 0)
        << "read-only, construct-only, unreadable and the name give no page";
    {
        TFilterPropertySheet sheet(graph, filter->Name, "caption");
        for (const char* name : {"stats", "device", "secret", "name"})
            EXPECT_EQ(sheet.Editor(name), nullptr) << name;
        // Untouched, nothing is set, although the spin box shows 1e-6 as 0.0000.
        EXPECT_TRUE(sheet.ApplyChanges().isEmpty());
        // Compares every property, including those without an editor, so a stray write anywhere is
        // noticed.
        for (int i = 0; i < original.size(); ++i)
            EXPECT_EQ(filter->Properties[i].Value, original[i].Value)
                << original[i].Name.toStdString();
    }
    // A new sheet on the same filter; the untouched one has been destroyed at the end of its
    // block.
    TFilterPropertySheet sheet(graph, filter->Name, "caption");
    // The choices 0, 1 and 2 stand at the same indexes, so index 1 means the value 1.
    qobject_cast<QComboBox*>(sheet.Editor("mode"))->setCurrentIndex(1);
    // The boxes come in the order of the choices. The size is asserted first because the next
    // lines index the list.
    QList<QCheckBox*> flagBoxes = sheet.Editor("flags")->findChildren<QCheckBox*>();
    ASSERT_EQ(flagBoxes.size(), 3);
    // Clearing 0x1 and setting 0x8 turns 0x105 into 0x10C, which is 0x4, 0x8 and the unnamed
    // 0x100.
    flagBoxes[0]->setChecked(false); // a
    flagBoxes[2]->setChecked(true);  // d
    qobject_cast<QSpinBox*>(sheet.Editor("count"))->setValue(9);
    // Does not fit in 32 bits. A 64-bit property is edited as text, because QSpinBox holds only an
    // int.
    qobject_cast<QLineEdit*>(sheet.Editor("offset"))->setText("-9000000000");
    qobject_cast<QLineEdit*>(sheet.Editor("huge"))->setText("1e300");
    qobject_cast<QLineEdit*>(sheet.Editor("label"))->setText("y");
    qobject_cast<QCheckBox*>(sheet.Editor("sync"))->setChecked(false);
    EXPECT_TRUE(sheet.ApplyChanges().isEmpty());

    const struct {
        const char* Name;
        QVariant Value;
    } expected[] = {{"tiny", 1e-6},
                    {"huge", 1e300},
                    {"mode", 1},
                    {"flags", QVariant(uint(0x4 | 0x8 | 0x100))}, // the unnamed bit is kept
                    {"count", 9},
                    {"offset", qlonglong(-9000000000LL)},
                    {"label", QString("y")},
                    {"sync", false},
                    {"stats", 3}};
    for (const auto& row : expected) {
        const QVariant value = ValueIn(*filter, row.Name);
        EXPECT_EQ(value, row.Value) << row.Name << ": " << value.toString().toStdString();
        // QVariant can compare numbers of different types as equal, so an int 9 would pass for a
        // 64-bit 9. The type is checked on its own to prove that the filter gets back the type it
        // gave.
        EXPECT_EQ(value.metaType(), row.Value.metaType()) << row.Name;
    }

    // Text that is not a number leaves the property as it was.
    TFilterPropertySheet again(graph, filter->Name, "caption");
    // The result is empty here too: text that cannot be converted is passed over and not reported
    // as a failed change.
    qobject_cast<QLineEdit*>(again.Editor("offset"))->setText("many");
    EXPECT_TRUE(again.ApplyChanges().isEmpty());
    EXPECT_EQ(ValueIn(*filter, "offset"), QVariant(qlonglong(-9000000000LL)));
}

// A real frame playing a generated clip, with the property sheet installed as the main
// window installs it.
class FiltersOfAPipeline : public testing::Test {
protected:
    // The clip's 20 seconds and 320 x 240 pixels are expected again in the dialog test, so change
    // them together. The sheet is installed before the film starts, and the final checks make sure
    // that the tests begin with a graph and a filled filter list.
    void SetUp() override {
        // Long enough that the film cannot end (and release its graph) during a test.
        FClip = TestUtil::MakeClip("filters_320x240_20s.avi", 20.0, true, 320, 240, 25);
        ASSERT_FALSE(FClip.isEmpty()) << "ffmpeg could not make the clip";
        FWindow.resize(400, 320);
        FFrame = new TDShowPlayerFrame(&FWindow);
        FFrame->setGeometry(0, 0, 400, 320);
        InstallFilterPropertySheet(FFrame);
        FWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
        // The dialog takes the file name it shows from this list, so it is set besides being
        // passed to PlayMovieInWindow.
        FFrame->FileNames() = QStringList{FClip};
        ASSERT_TRUE(FFrame->PlayMovieInWindow(FClip, 1, false));
        ASSERT_TRUE(FFrame->IsPlaying());
        ASSERT_FALSE(FFrame->FilterList().isEmpty());
    }
    // Runs before the members are destroyed, so the film is closed while its window still exists.
    void TearDown() override { FFrame->CloseMovie(); }

    // The filter's properties now, from the graph.
    QList<TFilterProperty> PropertiesOf(const QString& Name) {
        // A closed film is reported as a failure and gives an empty list instead of a null access.
        // EXPECT is used because ASSERT cannot return from a function with a result.
        QList<TFilterProperty> properties;
        EXPECT_TRUE(FFrame->Graph()) << "the film was closed";
        if (FFrame->Graph())
            FFrame->Graph()->GetFilterProperties(Name, &properties);
        return properties;
    }
    QVariant ValueOf(const QString& Filter, const QString& Property) {
        for (const TFilterProperty& p : PropertiesOf(Filter))
            if (p.Name == Property)
                return p.Value;
        return {};
    }
    // The name of the first filter made by Factory.
    QString FilterOfFactory(const QString& Factory) {
        // Tests look an element up by its factory, so they need not know the name it has in this
        // pipeline. An empty string means that there is none.
        for (const TFilterListEntry& entry : FFrame->FilterList()) {
            TFilterInfo info;
            // The order of the conditions matters: the graph is tested before it is used, and info
            // is read only after a successful lookup.
            if (FFrame->Graph() && Succeeded(FFrame->Graph()->FindFilter(entry.Name, &info)) &&
                info.FactoryName == Factory)
                return entry.Name;
        }
        return {};
    }
    // Column 1 holds the filter's name and column 0 its marker. Gives null when no row has that
    // name.
    QTreeWidgetItem* Row(TFilterGraphProperties& Dialog, const QString& Name) {
        for (int i = 0; i < Dialog.lvFilters->topLevelItemCount(); ++i)
            if (Dialog.lvFilters->topLevelItem(i)->text(1) == Name)
                return Dialog.lvFilters->topLevelItem(i);
        return nullptr;
    }

    QString FClip;
    QWidget FWindow;
    // Owned by FWindow through the Qt parent link, so it must not be deleted here.
    TDShowPlayerFrame* FFrame = nullptr;
};

TEST_F(FiltersOfAPipeline, DialogShowsTheFileAndEveryFilterWithItsMarker) {
    TFilterGraphProperties dialog(FFrame);
    EXPECT_EQ(dialog.laFileNameWork->text(), FClip);
    EXPECT_EQ(dialog.laFileSizeWork->text(), FormatFileSizeText(QFileInfo(FClip).size()));
    EXPECT_EQ(dialog.laMediaLengthWork->text(), "00:20");
    EXPECT_EQ(dialog.laVideoSizeWork->text(), "320 x 240");
    EXPECT_EQ(dialog.laCreatedWork->text(), FormatFileDateText(QFileInfo(FClip).lastModified()));
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Własności"));

    const QList<TFilterListEntry>& list = FFrame->FilterList();
    // Asserted, because the loop uses one index for both the rows and the list and relies on their
    // order being the same.
    ASSERT_EQ(dialog.lvFilters->topLevelItemCount(), list.size());
    int withPages = 0, withoutPages = 0;
    for (int i = 0; i < list.size(); ++i) {
        QTreeWidgetItem* item = dialog.lvFilters->topLevelItem(i);
        SCOPED_TRACE(list[i].Name.toStdString());
        EXPECT_EQ(item->text(1), list[i].Name);
        // A marker exactly for the filters with properties a user may change.
        const int pages = UserPropertyPages(PropertiesOf(list[i].Name));
        // The row keeps its page count as data of column 0; the marker and the button's state must
        // agree with it.
        EXPECT_EQ(item->data(0, Qt::UserRole).toInt(), pages);
        EXPECT_EQ(item->text(0), pages > 0 ? "*" : " ");
        (pages > 0 ? withPages : withoutPages)++;
        dialog.lvFilters->setCurrentItem(item);
        EXPECT_EQ(dialog.bbShowProperties->isEnabled(), pages > 0);
    }
    // Without this the loop could pass on a pipeline where no filter has anything to edit.
    EXPECT_GT(withPages, 0);
    // Each filter is found by its name: no two share one, and the graph's own page
    // count follows the same rule as the dialog's marker.
    QSet<QString> names;
    for (const TFilterListEntry& entry : list) {
        EXPECT_FALSE(names.contains(entry.Name)) << entry.Name.toStdString();
        names.insert(entry.Name);
        TFilterInfo filter;
        ASSERT_EQ(FFrame->Graph()->FindFilter(entry.Name, &filter), S_OK);
        EXPECT_EQ(filter.Pages, UserPropertyPages(PropertiesOf(entry.Name))) << entry.Name.toStdString();
    }

    // A filter without pages opens nothing, whichever way it is asked for.
    for (int i = 0; i < list.size(); ++i) {
        QTreeWidgetItem* item = dialog.lvFilters->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() != 0)
            continue;
        bool opened = false;
        // If a modal window opened, this would run inside its event loop and close it, so the test
        // could not hang. If none opens, processEvents below runs it while opened is still in
        // scope.
        QTimer::singleShot(0, [&opened] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = true;
                modal->close();
            }
        });
        dialog.lvFilters->setCurrentItem(item);
        // Called directly, since the disabled button would swallow a click and prove nothing about
        // the method.
        dialog.ShowSelectedFilterProperties();
        QCoreApplication::processEvents();
        EXPECT_FALSE(opened) << item->text(1).toStdString();
        // One filter without pages is enough.
        break;
    }
    dialog.lvFilters->clearSelection();
    EXPECT_FALSE(dialog.bbShowProperties->isEnabled());
}

// Runs Action on the property sheet once it is shown modally; records its caption.
void WhenSheetShown(QString* Caption, std::function<void(TFilterPropertySheet&)> Action) {
    // Call this before the click that opens the sheet, because the click returns only once the
    // sheet is closed. Action therefore has to accept or reject the sheet. It is captured by
    // value, as the timer fires after this function has returned, while Caption must still exist
    // at that time.
    QTimer::singleShot(0, [Caption, Action] {
        TestUtil::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        auto* sheet = dynamic_cast<TFilterPropertySheet*>(QApplication::activeModalWidget());
        if (!sheet) {
            ADD_FAILURE() << "no property sheet was shown";
            return;
        }
        *Caption = sheet->windowTitle();
        Action(*sheet);
    });
}

TEST_F(FiltersOfAPipeline, PropertyChangedOnTheSheetTakesEffectOnAccept) {
    const QString playbin = FilterOfFactory("playbin");
    ASSERT_FALSE(playbin.isEmpty());
    // The starting state: the sheet has to turn mute on, so it must be off now.
    ASSERT_EQ(ValueOf(playbin, "mute"), QVariant(false));
    TFilterGraphProperties dialog(FFrame);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidgetItem* row = Row(dialog, playbin);
    ASSERT_TRUE(row);
    dialog.lvFilters->setCurrentItem(row);
    ASSERT_TRUE(dialog.bbShowProperties->isEnabled());

    // Cancelled: nothing changes.
    QString caption;
    WhenSheetShown(&caption, [](TFilterPropertySheet& S) {
        auto* mute = qobject_cast<QCheckBox*>(S.Editor("mute"));
        ASSERT_TRUE(mute);
        mute->setChecked(true);
        S.reject();
    });
    // Returns after the queued action has rejected the sheet, so the results can be checked at
    // once.
    QTest::mouseClick(dialog.bbShowProperties, Qt::LeftButton);
    EXPECT_EQ(caption, QString::fromUtf8("Własności: ") + playbin);
    EXPECT_EQ(ValueOf(playbin, "mute"), QVariant(false));

    // Accepted: the changed values reach the element; a read-only one has no editor.
    WhenSheetShown(&caption, [](TFilterPropertySheet& S) {
        auto* mute = qobject_cast<QCheckBox*>(S.Editor("mute"));
        auto* volume = qobject_cast<QDoubleSpinBox*>(S.Editor("volume"));
        ASSERT_TRUE(mute && volume);
        EXPECT_EQ(S.Editor("current-uri"), nullptr);
        mute->setChecked(true);
        volume->setValue(0.25);
        S.accept();
    });
    // Emptied so that the check below cannot pass on the caption left from the cancelled sheet.
    caption.clear();
    // The row is scrolled into view first, because its rectangle is in viewport coordinates and
    // the click has to land inside. The mouse events go to the viewport, which is the widget that
    // receives them in an item view.
    dialog.lvFilters->scrollToItem(row);
    const QPoint at = dialog.lvFilters->visualItemRect(row).center();
    QTest::mouseClick(dialog.lvFilters->viewport(), Qt::LeftButton, {}, at);
    // The second way to open the sheet, besides the button.
    QTest::mouseDClick(dialog.lvFilters->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(caption, QString::fromUtf8("Własności: ") + playbin);
    EXPECT_EQ(ValueOf(playbin, "mute"), QVariant(true));
    EXPECT_NEAR(ValueOf(playbin, "volume").toDouble(), 0.25, 1e-6);
    EXPECT_TRUE(dialog.isVisible()) << "the dialog is shown again after the sheet";
}

TEST(FiltersWithoutAFilm, DialogOpensEmpty) {
    TDShowPlayerFrame frame;
    // For a file that does not exist the dialog leaves size and date blank, where the formatters
    // alone would give 0 MB or the year 1899.
    frame.FileNames() = QStringList{"/nonexistent/film.avi"};
    TFilterGraphProperties dialog(&frame);
    EXPECT_EQ(dialog.laFileNameWork->text(), "/nonexistent/film.avi");
    EXPECT_EQ(dialog.laFileSizeWork->text(), "");
    EXPECT_EQ(dialog.laVideoSizeWork->text(), "0 x 0");
    EXPECT_EQ(dialog.laCreatedWork->text(), "");
    EXPECT_EQ(dialog.lvFilters->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog.bbShowProperties->isEnabled());
    // Without a frame there is nothing to show, and the result says so.
    EXPECT_FALSE(ShowFilterGraphProperties(nullptr));
    // Esc closes it.
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
