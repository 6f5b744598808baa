/*
 * Shows the details of the loaded film and the filters of its graph, and lets the user edit a
 * filter's properties. TFilterGraphProperties fills its labels and list from the frame once, in
 * its constructor, and stores a page count with each list row that decides whether the filter can
 * be opened. TFilterPropertySheet reads the properties through the graph and builds one row for
 * each readable one, with an editor where the user may change it and a text label otherwise. After
 * OK, ApplyChanges compares each editor with its value at opening and sends only the differences
 * back to the graph.
 */
#include "playback/FilterGraphProperitesWindow.h"

#include "base/LogCategories.h"

#include "playback/PlayerFrame.h"
#include "settings/Languages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// Seconds as "h:mm:ss", or "mm:ss" below an hour; rounded half to even, hours wrap at 24.
QString FormatDuration(double Seconds) {
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. NaN, infinity and values too
    // large for an int become 0, because converting them to int would be undefined.
    const double rounded = std::nearbyint(Seconds);
    const int s = std::isfinite(rounded) && std::fabs(rounded) < 2147483647.0 ? int(rounded) : 0;
    const int hours = (s / 3600) % 24;
    const int minutes = (s / 60) % 60;
    const int secs = s % 60;
    // Tests the wrapped hours: 3725 seconds give "1:02:05" and 90000 seconds (25 hours) give
    // "1:00:00", but exactly 24 hours give "00:00".
    if (hours != 0)
        return QString::asprintf("%.1d:%.2d:%.2d", hours, minutes, secs);
    return QString::asprintf("%.2d:%.2d", minutes, secs);
}

// The size of the film file in bytes; -1 when there is no such file. 64-bit, so films of
// 2 GiB and more show their true size.
qint64 FilmFileSize(const QString& FileName) {
    if (FileName.isEmpty())
        return -1;
    QFileInfo info(FileName);
    if (!info.exists())
        return -1;
    // A folder exists but has no film size, so it gives 0 and not the -1 of a missing file.
    return info.isDir() ? 0 : info.size();
}

// The last-write time; invalid when there is no such file.
QDateTime FilmFileDate(const QString& FileName) {
    if (FileName.isEmpty())
        return {};
    QFileInfo info(FileName);
    return info.exists() ? info.lastModified() : QDateTime();
}

// Bool is not among these types; the sheet gives it a check box. The character types are, so they
// are edited as numbers.
bool IsIntegerType(const QVariant& Value) {
    switch (Value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsFloatType(const QVariant& Value) {
    return Value.metaType().id() == QMetaType::Double || Value.metaType().id() == QMetaType::Float;
}

// Value in the property's own type, so that the filter receives what it expects.
QVariant AsTypeOf(QVariant Value, const QVariant& Original) {
    // Without a valid original there is no type to aim for, and the value is returned as it came.
    if (Original.isValid() && Value.metaType() != Original.metaType())
        Value.convert(Original.metaType());
    return Value;
}

QString ChoiceNick(const TFilterProperty& Property, qlonglong Value) {
    // The first choice with this value wins; a value that has no choice is shown as its number.
    for (const auto& choice : Property.Choices)
        if (choice.first == Value)
            return choice.second;
    return QString::number(Value);
}

// The text of a value shown read-only.
QString DisplayText(const TFilterProperty& Property) {
    if (!Property.Value.isValid())
        return QStringLiteral("?");
    // Flags are kept out here because their value is usually a combination that matches no single
    // choice.
    if (!Property.Choices.isEmpty() && !Property.IsFlags)
        return ChoiceNick(Property, Property.Value.toLongLong());
    if (Property.IsFlags) {
        QStringList set;
        const qulonglong bits = Property.Value.toULongLong();
        // A choice counts only when all its bits are set: bits 5 match choices 1 and 4, but not 3.
        // The choice 0 is skipped because it would match every value.
        for (const auto& choice : Property.Choices)
            if (choice.first != 0 && (bits & qulonglong(choice.first)) == qulonglong(choice.first))
                set << choice.second;
        return set.isEmpty() ? QStringLiteral("0") : set.join(QStringLiteral(" | "));
    }
    if (Property.Value.metaType().id() == QMetaType::Bool)
        return Property.Value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return Property.Value.toString();
}

} // namespace

// The megabytes are cut, not rounded: 5000000 bytes give "4 MB (5000000 b)".
QString FormatFileSizeText(qint64 Size) {
    // Integer division truncates towards zero, so -1 gives 0 MB.
    return QString::asprintf("%lld MB (%lld b)", static_cast<long long>(Size / 1048576),
                             static_cast<long long>(Size));
}

// Day and hour are written without padding, minute and second with two digits, as in "9:07:03".
// The month name follows the interface language.
QString FormatFileDateText(const QDateTime& Time) {
    // A missing date is day 0 of the day count.
    const QDateTime t = Time.isValid() ? Time : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    const QDate d = t.date();
    const QTime h = t.time();
    return QStringLiteral("%1 %2 %3    %4:%5:%6")
        .arg(d.day())
        .arg(InterfaceLocale().monthName(d.month()))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(h.hour())
        .arg(h.minute(), 2, 10, QLatin1Char('0'))
        .arg(h.second(), 2, 10, QLatin1Char('0'));
}

// Used both for the list's page count and for the sheet's choice of editors, so the two agree on
// what a user may change. "name" and "parent" stay read-only even when the filter reports them as
// writable.
bool IsUserProperty(const TFilterProperty& Property) {
    return Property.Readable && Property.Writable && !Property.ConstructOnly &&
           Property.Name != QLatin1String("name") && Property.Name != QLatin1String("parent");
}

// The result is a yes or no in the form of a page count: 1 as soon as one property qualifies,
// otherwise 0, also for an empty list.
int UserPropertyPages(const QList<TFilterProperty>& Properties) {
    for (const TFilterProperty& property : Properties)
        if (IsUserProperty(property))
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------
// TFilterPropertySheet

TFilterPropertySheet::TFilterPropertySheet(std::shared_ptr<IMediaGraph> Graph,
                                           const QString& FilterName, const QString& Caption,
                                           QWidget* Owner)
    : QDialog(Owner), FGraph(std::move(Graph)), FFilterName(FilterName) {
    setWindowTitle(Caption);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QList<TFilterProperty> properties;
    // Neither a missing graph nor a failed read stops the dialog from opening; without properties
    // it simply has no rows.
    if (FGraph) {
        const THResult hr = FGraph->GetFilterProperties(FFilterName, &properties);
        if (Failed(hr))
            qCDebug(lcPlayback) << "the properties of" << FFilterName
                                << "cannot be read:" << ResultText(hr);
    }

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const TFilterProperty& property : properties) {
        if (!property.Readable)
            continue;
        TRow row;
        row.Property = property;
        // This is a reference into the local list, but the Read lambdas below capture it by copy,
        // so each keeps its own QVariant after the list is gone.
        const QVariant& value = property.Value;
        // The order of the branches below matters: a property with choices or flags may well hold
        // an integer, and must be caught before the plain number editors.
        const bool editable = IsUserProperty(property) && value.isValid();
        if (editable && !property.Choices.isEmpty() && !property.IsFlags) {
            auto* box = new QComboBox;
            for (const auto& choice : property.Choices)
                box->addItem(choice.second, choice.first);
            // A current value without a named choice is added as an extra item: with choices 0, 1,
            // 2 and value 7 the box gets a fourth entry "7". Otherwise no item would stand for the
            // current value.
            int at = box->findData(value.toLongLong());
            if (at < 0) {
                box->addItem(QString::number(value.toLongLong()), value.toLongLong());
                at = box->count() - 1;
            }
            box->setCurrentIndex(at);
            row.Editor = box;
            row.Read = [box, value] { return AsTypeOf(box->currentData(), value); };
        } else if (editable && property.IsFlags) {
            auto* group = new QWidget;
            auto* lines = new QVBoxLayout(group);
            lines->setContentsMargins(0, 0, 0, 0);
            const qulonglong bits = value.toULongLong();
            qulonglong known = 0;
            QList<QPair<QCheckBox*, qulonglong>> boxes;
            for (const auto& choice : property.Choices) {
                const qulonglong flag = qulonglong(choice.first);
                // A choice of 0 has no bit to switch; its box would always appear checked.
                if (flag == 0)
                    continue;
                known |= flag;
                auto* box = new QCheckBox(choice.second);
                box->setChecked((bits & flag) == flag);
                lines->addWidget(box);
                boxes.append({box, flag});
            }
            row.Editor = group;
            // Bits without a named choice are kept as they were.
            row.Read = [boxes, bits, known, value] {
                // With value 13 and named flags 1 and 4, known is 5 and bit 8 is carried over;
                // unchecking flag 4 then gives 8 | 1 = 9.
                qulonglong result = bits & ~known;
                for (const auto& [box, flag] : boxes)
                    if (box->isChecked())
                        result |= flag;
                return AsTypeOf(QVariant::fromValue(result), value);
            };
        } else if (editable && value.metaType().id() == QMetaType::Bool) {
            auto* box = new QCheckBox;
            box->setChecked(value.toBool());
            row.Editor = box;
            // Needs no conversion, since this branch is reached only for a value that is already a
            // bool.
            row.Read = [box] { return QVariant(box->isChecked()); };
        } else if (editable && IsIntegerType(value)) {
            // A missing limit stands for the full 64-bit range, so an integer property with only
            // one limit, or none, gets the text field and not the spin box.
            const qlonglong min =
                property.Minimum.isValid() ? property.Minimum.toLongLong() : LLONG_MIN;
            const qlonglong max =
                property.Maximum.isValid() ? property.Maximum.toLongLong() : LLONG_MAX;
            // The last test also catches an unsigned maximum that does not fit qlonglong: it turns
            // negative, for example -1, falls below a minimum of 0 and leads to the text field.
            if (min >= INT_MIN && max <= INT_MAX && min <= max) {
                auto* box = new QSpinBox;
                box->setRange(int(min), int(max));
                box->setValue(value.toInt());
                row.Editor = box;
                row.Read = [box, value] { return AsTypeOf(QVariant(box->value()), value); };
            } else {
                // 64-bit ranges do not fit a spin box: a checked text field.
                auto* edit = new QLineEdit(value.toString());
                row.Editor = edit;
                // Unsigned types are parsed as unsigned so that values above LLONG_MAX are
                // accepted and a minus sign is refused.
                const bool isUnsigned = value.metaType().id() == QMetaType::ULongLong ||
                                        value.metaType().id() == QMetaType::ULong ||
                                        value.metaType().id() == QMetaType::UInt;
                row.Read = [edit, value, isUnsigned] {
                    bool ok = false;
                    QVariant v = isUnsigned ? QVariant(edit->text().trimmed().toULongLong(&ok))
                                            : QVariant(edit->text().trimmed().toLongLong(&ok));
                    // Text that is not a whole number gives back the original value, so
                    // ApplyChanges sees no change and sends nothing.
                    return ok ? AsTypeOf(v, value) : value;
                };
            }
        } else if (editable && IsFloatType(value)) {
            // lowest() is the most negative double; min() would be the smallest positive one and
            // would shut out negative numbers.
            const double lowest = property.Minimum.isValid()
                                      ? property.Minimum.toDouble()
                                      : std::numeric_limits<double>::lowest();
            const double highest = property.Maximum.isValid() ? property.Maximum.toDouble()
                                                              : std::numeric_limits<double>::max();
            if (lowest >= -1e6 && highest <= 1e6 && lowest <= highest) {
                auto* box = new QDoubleSpinBox;
                // Must come before the range and the value, because the box rounds both to its
                // current decimals: with Qt's default of 2, a value of 0.1234 would be shown as
                // 0.12.
                box->setDecimals(4);
                box->setRange(lowest, highest);
                box->setValue(value.toDouble());
                row.Editor = box;
                row.Read = [box, value] { return AsTypeOf(QVariant(box->value()), value); };
            } else {
                // Unbounded ranges would make a spin box as wide as their largest number.
                auto* edit = new QLineEdit(QString::number(value.toDouble(), 'g', 17));
                // The 17 significant digits in the field are enough to restore the same double, so
                // an untouched field reads back as it was.
                row.Editor = edit;
                row.Read = [edit, value, lowest, highest] {
                    bool ok = false;
                    const double v = edit->text().trimmed().toDouble(&ok);
                    // A number outside the limits is treated like unreadable text and gives the
                    // original value. NaN fails both comparisons and ends the same way.
                    return ok && v >= lowest && v <= highest ? AsTypeOf(QVariant(v), value) : value;
                };
            }
        } else if (editable && value.metaType().id() == QMetaType::QString) {
            auto* edit = new QLineEdit(value.toString());
            row.Editor = edit;
            row.Read = [edit] { return QVariant(edit->text()); };
        }
        // Still null for a property the user may not change, and for an editable one whose type
        // has no editor above; both are shown as text.
        QWidget* field = row.Editor;
        if (field) {
            // The object name lets an editor be found by its property's name; labels of read-only
            // rows get none.
            field->setObjectName(property.Name);
        } else {
            // Some values are whole data blocks (a video frame): a glimpse is enough.
            constexpr int MaxShown = 256;
            QString text = DisplayText(property);
            if (text.size() > MaxShown)
                text = text.left(MaxShown) + QStringLiteral("…");
            auto* label = new QLabel(text);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setWordWrap(true);
            field = label;
        }
        auto* name = new QLabel(property.Name + QLatin1Char(':'));
        name->setToolTip(property.Blurb.isEmpty() ? property.Nick : property.Blurb);
        field->setToolTip(name->toolTip());
        // The form hands both widgets to the page as children, so they live as long as the sheet,
        // and so do the plain pointers held in the Read lambdas.
        form->addRow(name, field);
        // What the editor shows may be rounded (a spin box's decimals): only a value the
        // user changed counts as a change.
        if (row.Read)
            row.Initial = row.Read();
        // Rows without an editor are kept too, with Editor null and Read empty, which ApplyChanges
        // has to skip.
        FRows.append(row);
    }

    auto* scroll = new QScrollArea;
    // Lets the page follow the width of the dialog; a longer list scrolls.
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(LangText(2116));
    buttons->button(QDialogButtonBox::Cancel)->setText(LangText(2117));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* main = new QVBoxLayout(this);
    main->addWidget(scroll, 1);
    main->addWidget(buttons);
    resize(480, 520);
}

// Gives nullptr both for an unknown name and for a property that is shown as text only.
QWidget* TFilterPropertySheet::Editor(const QString& PropertyName) const {
    for (const TRow& row : FRows)
        if (row.Property.Name == PropertyName)
            return row.Editor;
    return nullptr;
}

// Returns the names of the properties the graph did not accept; an empty list also results when
// nothing was changed or there is no graph.
QStringList TFilterPropertySheet::ApplyChanges() {
    QStringList refused;
    if (!FGraph)
        return refused;
    for (const TRow& row : FRows) {
        if (!row.Editor || !row.Read)
            continue;
        const QVariant value = row.Read();
        // Compares with what the editor first showed, not with the property's value: 0.123456
        // appears as 0.1235 in a spin box, and sending that back untouched would alter the filter.
        if (value == row.Initial)
            continue;
        // Changes are sent one at a time in row order. A refusal does not end the loop, and
        // changes accepted before it stay in force.
        const THResult hr = FGraph->SetFilterProperty(FFilterName, row.Property.Name, value);
        if (Failed(hr)) {
            qCDebug(lcPlayback) << "the filter" << FFilterName << "refused" << row.Property.Name
                                << ResultText(hr);
            refused << row.Property.Name;
        }
    }
    return refused;
}

void ShowFilterPropertySheet(const std::shared_ptr<IMediaGraph>& Graph, const QString& FilterName,
                             const QString& Caption, QWidget* Owner) {
    if (!Graph)
        return;
    // The sheet lives on the stack for the length of exec(), and its shared pointer keeps the
    // graph alive meanwhile. Nothing reaches the filter on Cancel; after OK, refused names appear
    // only in the debug log.
    TFilterPropertySheet sheet(Graph, FilterName, Caption, Owner);
    if (sheet.exec() == QDialog::Accepted)
        sheet.ApplyChanges();
}

void InstallFilterPropertySheet(TDShowPlayerFrame* Frame) {
    if (Frame)
        Frame->ShowPropertyFrame = ShowFilterPropertySheet;
}

// ---------------------------------------------------------------------------------------
// TFilterGraphProperties

TFilterGraphProperties::TFilterGraphProperties(TDShowPlayerFrame* Frame, QWidget* Parent)
    : QDialog(Parent), FFrame(Frame) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    gbFileDetails = new QGroupBox(this);
    auto* details = new QGridLayout(gbFileDetails);
    // Takes the pointers by reference because it creates the labels and stores them in the
    // members. Each pair goes into the next grid row, so the order of the calls below is the order
    // on screen.
    auto addDetail = [&](QLabel*& Caption, QLabel*& Value) {
        Caption = new QLabel(gbFileDetails);
        Caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Value = new QLabel(gbFileDetails);
        Value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const int row = details->rowCount();
        details->addWidget(Caption, row, 0);
        details->addWidget(Value, row, 1);
    };
    addDetail(laFileName, laFileNameWork);
    addDetail(laFileSize, laFileSizeWork);
    addDetail(laMediaLength, laMediaLengthWork);
    addDetail(laVideoSize, laVideoSizeWork);
    addDetail(laCreated, laCreatedWork);
    details->setColumnStretch(1, 1);
    // Long paths wrap anywhere instead of widening the fixed-size dialog.
    laFileNameWork->setWordWrap(true);
    // Together with the Ignored policy this keeps the length of the path out of the dialog's size
    // hint, from which the fixed size is computed at the end.
    laFileNameWork->setMinimumWidth(10);
    laFileNameWork->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    gbFilterInUse = new QGroupBox(this);
    auto* filters = new QVBoxLayout(gbFilterInUse);
    lvFilters = new QTreeWidget(gbFilterInUse);
    lvFilters->setColumnCount(2);
    lvFilters->setHeaderHidden(true);
    lvFilters->setRootIsDecorated(false);
    lvFilters->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFilters->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFilters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFilters->header()->setStretchLastSection(true);
    // The first column holds only the star mark and keeps its 14 pixels, while the filter name
    // takes the remaining width.
    lvFilters->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    lvFilters->setColumnWidth(0, 14);
    filters->addWidget(lvFilters, 1);
    bbShowProperties = new QPushButton(gbFilterInUse);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(bbShowProperties);
    filters->addLayout(buttonRow);

    bbClose = new QPushButton(this);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(bbClose);

    auto* main = new QVBoxLayout(this);
    main->addWidget(gbFileDetails);
    main->addWidget(gbFilterInUse, 1);
    main->addLayout(closeRow);

    connect(lvFilters, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButton(); });
    connect(lvFilters, &QTreeWidget::itemClicked, this, [this] { UpdateButton(); });
    connect(lvFilters, &QTreeWidget::itemDoubleClicked, this,
            [this] { ShowSelectedFilterProperties(); });
    connect(bbShowProperties, &QPushButton::clicked, this,
            [this] { ShowSelectedFilterProperties(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);

    // The labels, the list and the button must exist before these calls. The list comes before
    // UpdateButton, which reads its current row.
    FillFileDetails();
    FillFilterList();
    UpdateButton();

    setWindowTitle(LangText(2000));
    gbFileDetails->setTitle(LangText(2001));
    laFileName->setText(LangText(2002));
    laFileSize->setText(LangText(2003));
    laMediaLength->setText(LangText(2004));
    laVideoSize->setText(LangText(2005));
    laCreated->setText(LangText(2006));
    gbFilterInUse->setTitle(LangText(2007));
    bbShowProperties->setText(LangText(2008));
    bbClose->setText(LangText(2009));

    // Has to stay last: the size hint depends on the texts set above, and a fixed size cannot be
    // corrected by the user.
    setFixedSize(QSize(386, 341).expandedTo(sizeHint()));
}

void TFilterGraphProperties::FillFileDetails() {
    if (!FFrame)
        return;
    const QString fileName = FFrame->File_Name();
    laFileNameWork->setText(fileName);
    laFileNameWork->setToolTip(fileName);
    // Without a readable file there is no size or date to tell ("-1 b" and the first day
    // of the day count would only puzzle).
    const bool exists = !fileName.isEmpty() && QFileInfo(fileName).isFile();
    laFileSizeWork->setText(exists ? FormatFileSizeText(FilmFileSize(fileName)) : QString());
    // Length and picture size come from the frame and not from the file, so they are shown even
    // when the file itself cannot be found.
    laMediaLengthWork->setText(FormatDuration(FFrame->FileDuration()));
    laVideoSizeWork->setText(
        QStringLiteral("%1 x %2").arg(FFrame->FrameWidth()).arg(FFrame->FrameHeight()));
    laCreatedWork->setText(exists ? FormatFileDateText(FilmFileDate(fileName)) : QString());
}

void TFilterGraphProperties::FillFilterList() {
    if (!FFrame)
        return;
    // Holding the shared pointer keeps the graph alive while the filters are asked for their
    // properties.
    const std::shared_ptr<IMediaGraph> graph = FFrame->Graph();
    for (const TFilterListEntry& entry : FFrame->FilterList()) {
        int pages = entry.Pages;
        // Only properties a user may change make a page worth opening.
        QList<TFilterProperty> properties;
        // The filter's own page count is replaced only when its properties could be read; without
        // a graph or after a failed read the count reported by the frame stays. A filter with
        // pages but no changeable property drops to 0.
        if (pages > 0 && graph && Succeeded(graph->GetFilterProperties(entry.Name, &properties)))
            pages = UserPropertyPages(properties);
        auto* item = new QTreeWidgetItem(lvFilters);
        item->setText(0, pages >= 1 ? QStringLiteral("*") : QStringLiteral(" "));
        // This number, not the star, is what UpdateButton and ShowSelectedFilterProperties test
        // later.
        item->setData(0, Qt::UserRole, pages);
        item->setText(1, entry.Name);
    }
}

void TFilterGraphProperties::UpdateButton() {
    QTreeWidgetItem* item = lvFilters->currentItem();
    // In Qt an item can be current without being selected, so both are checked before the button
    // is enabled.
    const bool selected = item && item->isSelected();
    bbShowProperties->setEnabled(selected && item->data(0, Qt::UserRole).toInt() > 0);
}

void TFilterGraphProperties::ShowSelectedFilterProperties() {
    QTreeWidgetItem* item = lvFilters->currentItem();
    // Repeats the button's conditions because a double click also leads here, and it works on rows
    // for which the button is disabled.
    if (!item || !item->isSelected() || item->data(0, Qt::UserRole).toInt() == 0 || !FFrame)
        return;
    // The dialog stays shown beneath the sheet: hiding a modal Qt dialog would end its
    // modal loop.
    FFrame->ShowFilterProperties(item->text(1), this);
}

// Returns only after the dialog is closed. True means that it was shown and says nothing about
// changed properties.
bool ShowFilterGraphProperties(TDShowPlayerFrame* Frame, QWidget* Parent) {
    if (!Frame)
        return false;
    TFilterGraphProperties dialog(Frame, Parent);
    dialog.exec();
    return true;
}

void MenuOptionsFilterInUseClick(TDShowPlayerFrame* Frame, QWidget* MainWindow) {
    ShowFilterGraphProperties(Frame, MainWindow);
}
