#pragma once
// The filters dialog "Własności": the current film's details and the filters (the
// pipeline's elements) that play it, with the property sheet of each filter that has
// properties a user may change. UI thread only.
#include "playback/MediaGraph.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class TDShowPlayerFrame;

// "%d MB (%d b)" with Size div 1,048,576 and Size (-1, a missing file, gives
// "0 MB (-1 b)").
QString FormatFileSizeText(qint64 Size);
// d" "mmmm" "yyyy"    "h":"mm":"ss with the long month name of the interface language's
// locale as a date reads (Polish genitive): "9 kwietnia 2001    19:21:27". An invalid time gives the zero date of the
// day count, "30 grudnia 1899    0:00:00".
QString FormatFileDateText(const QDateTime& Time);

// True when a user may change Property on the property sheet: readable, writable, not
// construct-only, and not one of the object's identity ("name", "parent").
bool IsUserProperty(const TFilterProperty& Property);
// Pages a filter with Properties offers: 1 when one of them is a user property, else 0.
int UserPropertyPages(const QList<TFilterProperty>& Properties);

// The property sheet of one filter: every readable property with its value; the user
// properties are editable and, when the sheet is accepted, those whose value the user
// changed are set on the filter. Each editor's objectName is its property's name.
class TFilterPropertySheet : public QDialog {
public:
    // The sheet of the filter named FilterName in Graph.
    TFilterPropertySheet(std::shared_ptr<IMediaGraph> Graph, const QString& FilterName,
                         const QString& Caption, QWidget* Owner = nullptr);
    // Sets the changed properties on the filter; the names of those the filter refused.
    QStringList ApplyChanges();
    // The editor of a property (nullptr when it is not shown or not editable).
    QWidget* Editor(const QString& PropertyName) const;

private:
    struct TRow {
        TFilterProperty Property;
        QWidget* Editor = nullptr;      // nullptr for a value shown read-only
        std::function<QVariant()> Read; // the editor's value in the property's type
        QVariant Initial;               // Read() before the user touched the editor
    };
    QList<TRow> FRows;
    std::shared_ptr<IMediaGraph> FGraph;
    QString FFilterName;
};

// The frame's ShowPropertyFrame: shows TFilterPropertySheet for the filter modally, owned
// by Owner, and applies the changes when it is accepted.
void ShowFilterPropertySheet(const std::shared_ptr<IMediaGraph>& Graph, const QString& FilterName,
                             const QString& Caption, QWidget* Owner);
// Sets Frame->ShowPropertyFrame to ShowFilterPropertySheet. The main window calls it once
// after creating the frame.
void InstallFilterPropertySheet(TDShowPlayerFrame* Frame);

class TFilterGraphProperties : public QDialog {
public:
    // Frame is not owned and may be null (the dialog then shows nothing).
    explicit TFilterGraphProperties(TDShowPlayerFrame* Frame, QWidget* Parent = nullptr);

    // Enables bbShowProperties exactly when a row is selected whose page count is > 0.
    void UpdateButton();
    // Hides the dialog, opens the selected filter's sheet, shows the dialog again;
    // nothing when no row with pages is selected.
    void ShowSelectedFilterProperties();

    // The controls, public so that tests drive the dialog as a user would.
    QGroupBox* gbFileDetails = nullptr;
    QLabel* laFileName = nullptr;
    QLabel* laFileSize = nullptr;
    QLabel* laMediaLength = nullptr;
    QLabel* laVideoSize = nullptr;
    QLabel* laCreated = nullptr;
    QLabel* laFileNameWork = nullptr;
    QLabel* laFileSizeWork = nullptr;
    QLabel* laMediaLengthWork = nullptr;
    QLabel* laVideoSizeWork = nullptr;
    QLabel* laCreatedWork = nullptr;
    QGroupBox* gbFilterInUse = nullptr;
    // Two columns: the marker ("*" for a filter with pages, a blank otherwise) and the
    // filter name; each row's Qt::UserRole data on column 0 is its page count.
    QTreeWidget* lvFilters = nullptr;
    QPushButton* bbShowProperties = nullptr;
    QPushButton* bbClose = nullptr;

private:
    void FillFileDetails();
    void FillFilterList();

    TDShowPlayerFrame* FFrame;
};

// False without a frame; otherwise shows a new TFilterGraphProperties for Frame modally
// and returns true.
bool ShowFilterGraphProperties(TDShowPlayerFrame* Frame, QWidget* Parent = nullptr);

// The menu command "Filtry w użyciu...": ShowFilterGraphProperties with the main
// window's frame, the main window as the dialog's parent.
void MenuOptionsFilterInUseClick(TDShowPlayerFrame* Frame, QWidget* MainWindow);
