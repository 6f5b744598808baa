#include "avirepair/AviFixSetupWindow.h"

#include "settings/Languages.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>

std::function<void(TAviFixSetupForm* Form)> TAviFixSetupForm::OnShowForTest;

TAviFixSetupForm::TAviFixSetupForm(QWidget* Parent) : QDialog(Parent) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(LangText(154));
    setFixedSize(345, 227);

    Image = new QLabel(this);
    Image->setGeometry(304, 10, 36, 34);
    Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));

    GroupBox = new QGroupBox(LangText(600), this);
    GroupBox->setGeometry(8, 5, 291, 164);

    cbVideoAntyFreeze = new QCheckBox(LangText(614), GroupBox);
    cbVideoAntyFreeze->setGeometry(16, 22, 265, 17);
    cbVideoAntyFreeze->setToolTip(LangText(613));

    Bevel = new QFrame(GroupBox);
    Bevel->setFrameShape(QFrame::HLine);
    Bevel->setFrameShadow(QFrame::Sunken);
    Bevel->setGeometry(8, 46, 273, 2);

    cbSkipCorruptedFrames = new QCheckBox(LangText(606), GroupBox);
    cbSkipCorruptedFrames->setGeometry(16, 56, 265, 17);
    cbSkipCorruptedFrames->setToolTip(LangText(605));

    cbSearchForVideoKeyFrame = new QCheckBox(GroupBox);
    cbSearchForVideoKeyFrame->setGeometry(16, 86, 17, 17);
    laCB2 = new QLabel(LangText(602), GroupBox);
    laCB2->setGeometry(34, 76, 227, 26);
    laCB2->setWordWrap(true);
    laCB2->setToolTip(LangText(601));
    laCB2->setBuddy(cbSearchForVideoKeyFrame);
    laCB2->installEventFilter(this);

    cbSearchForVideoKeyFrameIfCorruptedVideoFrame = new QCheckBox(GroupBox);
    cbSearchForVideoKeyFrameIfCorruptedVideoFrame->setGeometry(16, 116, 17, 17);
    laCB3 = new QLabel(LangText(604), GroupBox);
    laCB3->setGeometry(34, 112, 252, 39);
    laCB3->setWordWrap(true);
    laCB3->setToolTip(LangText(603));
    laCB3->setBuddy(cbSearchForVideoKeyFrameIfCorruptedVideoFrame);
    laCB3->installEventFilter(this);

    cbConfirmForAllFrames = new QCheckBox(LangText(610), this);
    cbConfirmForAllFrames->setGeometry(24, 175, 249, 17);

    btOk = new QPushButton(LangText(611), this);
    btOk->setGeometry(64, 196, 89, 25);
    btOk->setDefault(true);
    btCancel = new QPushButton(LangText(612), this);
    btCancel->setGeometry(192, 196, 81, 25);

    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // clicked fires for user clicks and click(), not for setChecked from code.
    connect(cbSearchForVideoKeyFrame, &QCheckBox::clicked, this,
            &TAviFixSetupForm::cbSearchForVideoKeyFrameClick);
    connect(cbSearchForVideoKeyFrameIfCorruptedVideoFrame, &QCheckBox::clicked, this,
            &TAviFixSetupForm::cbSearchForVideoKeyFrameIfCorruptedVideoFrameClick);
}

bool TAviFixSetupForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        if (Watched == laCB2)
            laCB2Click();
        else if (Watched == laCB3)
            laCB3Click();
    }
    return QDialog::eventFilter(Watched, Event);
}

void TAviFixSetupForm::laCB2Click() { cbSearchForVideoKeyFrame->click(); }

void TAviFixSetupForm::laCB3Click() { cbSearchForVideoKeyFrameIfCorruptedVideoFrame->click(); }

void TAviFixSetupForm::cbSearchForVideoKeyFrameClick() {
    if (FInClick)
        return;
    FInClick = true;
    if (cbSearchForVideoKeyFrame->isChecked() &&
        cbSearchForVideoKeyFrameIfCorruptedVideoFrame->isChecked())
        cbSearchForVideoKeyFrameIfCorruptedVideoFrame->setChecked(false);
    FInClick = false;
}

void TAviFixSetupForm::cbSearchForVideoKeyFrameIfCorruptedVideoFrameClick() {
    if (FInClick)
        return;
    FInClick = true;
    if (cbSearchForVideoKeyFrame->isChecked() &&
        cbSearchForVideoKeyFrameIfCorruptedVideoFrame->isChecked())
        cbSearchForVideoKeyFrame->setChecked(false);
    FInClick = false;
}

bool AskRepairOptions(TAviFixOptions& Options, QWidget* Parent) {
    if (!Options.FirstQuestion && Options.ConfirmForAllFrames)
        return true;
    TAviFixSetupForm form(Parent);
    if (!Options.FirstQuestion)
        form.cbVideoAntyFreeze->setEnabled(false);
    Options.FirstQuestion = false;
    form.cbSkipCorruptedFrames->setChecked(Options.SkipCorruptedFrames);
    form.cbSearchForVideoKeyFrame->setChecked(Options.SearchForVideoKeyFrame);
    form.cbSearchForVideoKeyFrameIfCorruptedVideoFrame->setChecked(
        Options.SearchForVideoKeyFrameIfCorruptedVideoFrame);
    form.cbConfirmForAllFrames->setChecked(Options.ConfirmForAllFrames);
    form.cbVideoAntyFreeze->setChecked(Options.VideoAntyFreeze);
    if (TAviFixSetupForm::OnShowForTest)
        QMetaObject::invokeMethod(&form, [&form] { TAviFixSetupForm::OnShowForTest(&form); },
                                  Qt::QueuedConnection);
    if (form.exec() != QDialog::Accepted)
        return false;
    Options.SkipCorruptedFrames = form.cbSkipCorruptedFrames->isChecked();
    Options.SearchForVideoKeyFrame = form.cbSearchForVideoKeyFrame->isChecked();
    Options.SearchForVideoKeyFrameIfCorruptedVideoFrame =
        form.cbSearchForVideoKeyFrameIfCorruptedVideoFrame->isChecked();
    Options.ConfirmForAllFrames = form.cbConfirmForAllFrames->isChecked();
    Options.VideoAntyFreeze = form.cbVideoAntyFreeze->isChecked();
    return true;
}
