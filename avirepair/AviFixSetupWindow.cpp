#include "avirepair/AviFixSetupWindow.h"

#include "settings/Languages.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>

#include <cmath>

std::function<void(TAviFixSetupForm* Form)> TAviFixSetupForm::OnShowForTest;

// The dialog keeps the classic arrangement (the group of choices with the picture beside
// it, the "apply to all" box and the two buttons below), but its widgets take the room
// their texts need in the font in use: the widths of the classic layout are scaled up
// when the texts are wider than they were drawn for, the labels wrap within their width,
// and the layouts give every row the height of its text.
TAviFixSetupForm::TAviFixSetupForm(QWidget* Parent) : QDialog(Parent) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(LangText(154));

    Image = new QLabel(this);
    Image->setFixedSize(36, 34);
    Image->setAlignment(Qt::AlignCenter);
    Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));

    GroupBox = new QGroupBox(LangText(600), this);

    cbVideoAntyFreeze = new QCheckBox(LangText(614), GroupBox);
    cbVideoAntyFreeze->setToolTip(LangText(613));

    Bevel = new QFrame(GroupBox);
    Bevel->setFrameShape(QFrame::HLine);
    Bevel->setFrameShadow(QFrame::Sunken);

    cbSkipCorruptedFrames = new QCheckBox(LangText(606), GroupBox);
    cbSkipCorruptedFrames->setToolTip(LangText(605));

    cbSearchForVideoKeyFrame = new QCheckBox(GroupBox);
    laCB2 = new QLabel(LangText(602), GroupBox);
    laCB2->setWordWrap(true);
    laCB2->setToolTip(LangText(601));
    laCB2->setBuddy(cbSearchForVideoKeyFrame);
    laCB2->installEventFilter(this);

    cbSearchForVideoKeyFrameIfCorruptedVideoFrame = new QCheckBox(GroupBox);
    laCB3 = new QLabel(LangText(604), GroupBox);
    laCB3->setWordWrap(true);
    laCB3->setToolTip(LangText(603));
    laCB3->setBuddy(cbSearchForVideoKeyFrameIfCorruptedVideoFrame);
    laCB3->installEventFilter(this);

    cbConfirmForAllFrames = new QCheckBox(LangText(610), this);

    btOk = new QPushButton(LangText(611), this);
    btOk->setDefault(true);
    btCancel = new QPushButton(LangText(612), this);

    // How much wider than drawn the texts are: the single-line captions against the
    // widths they had (check boxes 265 and 249, the group's caption within 291 less its
    // frame). Never below 1: the classic sizes are the smallest.
    double scale = 1.0;
    scale = qMax(scale, cbVideoAntyFreeze->sizeHint().width() / 265.0);
    scale = qMax(scale, cbSkipCorruptedFrames->sizeHint().width() / 265.0);
    scale = qMax(scale, cbConfirmForAllFrames->sizeHint().width() / 249.0);
    // The group's caption: the style places it; the box must reach past its right end
    // by the margin the style leaves on its left.
    QStyleOptionGroupBox caption;
    caption.initFrom(GroupBox);
    caption.text = GroupBox->title();
    caption.textAlignment = GroupBox->alignment();
    caption.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    caption.rect = QRect(0, 0, 100000, 100);
    const QRect label =
        style()->subControlRect(QStyle::CC_GroupBox, &caption, QStyle::SC_GroupBoxLabel, GroupBox);
    const int captionWidth = label.right() + 1 + qMax(label.left(), 8);
    scale = qMax(scale, captionWidth / 291.0);
    auto scaled = [scale](int Width) { return int(std::ceil(Width * scale)); };

    // The labels wrap within their classic widths, scaled; their heights follow the text.
    laCB2->setFixedWidth(scaled(227));
    laCB3->setFixedWidth(scaled(252));
    GroupBox->setMinimumWidth(qMax(scaled(291), captionWidth));

    auto* group = new QVBoxLayout(GroupBox);
    group->setContentsMargins(8, 6, 8, 8);
    group->addWidget(cbVideoAntyFreeze);
    group->addWidget(Bevel);
    group->addWidget(cbSkipCorruptedFrames);
    auto labelledBox = [group](QCheckBox* Box, QLabel* Label) {
        auto* row = new QHBoxLayout;
        row->setSpacing(2);
        row->addWidget(Box, 0, Qt::AlignVCenter);
        row->addWidget(Label, 0, Qt::AlignVCenter);
        row->addStretch(1);
        group->addLayout(row);
    };
    labelledBox(cbSearchForVideoKeyFrame, laCB2);
    labelledBox(cbSearchForVideoKeyFrameIfCorruptedVideoFrame, laCB3);

    auto* top = new QHBoxLayout;
    top->addWidget(GroupBox, 1);
    top->addWidget(Image, 0, Qt::AlignTop);

    auto* confirm = new QHBoxLayout;
    confirm->addSpacing(16);
    confirm->addWidget(cbConfirmForAllFrames);
    confirm->addStretch(1);

    btOk->setMinimumSize(89, 25);
    btCancel->setMinimumSize(81, 25);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(56);
    buttons->addWidget(btOk);
    buttons->addStretch(39);
    buttons->addWidget(btCancel);
    buttons->addStretch(72);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(8, 5, 5, 6);
    form->setSpacing(6);
    form->addLayout(top);
    form->addLayout(confirm);
    form->addLayout(buttons);
    // The dialog takes the size its contents need and cannot be resized.
    form->setSizeConstraint(QLayout::SetFixedSize);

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
