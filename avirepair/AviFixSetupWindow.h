#pragma once
// The decision dialog of the AVI repair and AskRepairOptions, which the engine calls at
// the start of a scan and at every damage. UI thread only.
#include "avirepair/AviFix.h"

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QGroupBox;
class QPushButton;

class TAviFixSetupForm : public QDialog {
    Q_OBJECT
public:
    explicit TAviFixSetupForm(QWidget* Parent = nullptr);

    QGroupBox* GroupBox = nullptr;
    QLabel* Image = nullptr;
    QCheckBox* cbVideoAntyFreeze = nullptr;
    QFrame* Bevel = nullptr;
    QCheckBox* cbSkipCorruptedFrames = nullptr;
    QCheckBox* cbSearchForVideoKeyFrame = nullptr;
    QLabel* laCB2 = nullptr;
    QCheckBox* cbSearchForVideoKeyFrameIfCorruptedVideoFrame = nullptr;
    QLabel* laCB3 = nullptr;
    QCheckBox* cbConfirmForAllFrames = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;

    void laCB2Click();
    void laCB3Click();
    void cbSearchForVideoKeyFrameClick();
    void cbSearchForVideoKeyFrameIfCorruptedVideoFrameClick();

    // Tests: called with the dialog just before it runs modally; a test sets the boxes
    // and calls accept() or reject() there.
    static std::function<void(TAviFixSetupForm* Form)> OnShowForTest;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool FInClick = false;  // re-entry guard of the exclusive search boxes
};

// Shows the decision dialog unless FirstQuestion is false and ConfirmForAllFrames is
// true. OK copies the boxes into Options and gives true; Cancel gives false and leaves
// the options as they were (except FirstQuestion, which becomes false).
bool AskRepairOptions(TAviFixOptions& Options, QWidget* Parent = nullptr);
