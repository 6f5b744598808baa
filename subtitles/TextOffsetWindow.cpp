/*
 * Asks for a time shift in one modal dialog made of a sign, an amount and a range of subtitles.
 * ShowOffsetDialog fills the form through SetOffset and SetScope, runs it, and reads it back
 * through GetOffset and GetScope after OK. Changes of the amount and clicks on a range item all
 * end in UpdateOk, which holds the OK button disabled until there is something to shift.
 */
#include "subtitles/TextOffsetWindow.h"

#include "settings/Languages.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

TTextOffsetForm::TTextOffsetForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setModal(true);
    setWindowTitle(LangText(200));

    ColorPanel1 = new TCustomColorPanel(this);
    ColorPanel1->SetBevel(bvLowered);
    ColorPanel1->SetColor(QColor(0, 0, 0));
    NumericDisplay = new TNumericDisplay(ColorPanel1);
    NumericDisplay->SetDisplayStyle(ds7SegmLarge);
    NumericDisplay->SetDigitsInt(1);
    NumericDisplay->SetDigitsRest(0);
    NumericDisplay->SetDisplayOuter(doNone);
    NumericDisplay->SetValue(1);
    TimeDisplay = new TTimeDisplay(ColorPanel1);
    TimeDisplay->SetDisplayStyle(ds7SegmLarge);
    TimeDisplay->SetShowHours(true);
    TimeDisplay->SetShowMinutes(true);
    TimeDisplay->SetShowSeconds(true);
    TimeDisplay->SetDisplayOuter(doNone);
    // From here on a changed amount runs UpdateOk, which uses tgOffsetItems and bbOk; both are
    // created further down, so the amount must not change before then.
    TimeDisplay->OnChangeValue = [this](QObject*) { TimeDisplayChangeValue(); };
    auto* PanelLayout = new QHBoxLayout(ColorPanel1);
    PanelLayout->setContentsMargins(4, 4, 4, 4);
    // A blank digit's width between the sign and the amount, so that "+1" and "00:00:00"
    // read as two values and not as "+100:00:00".
    PanelLayout->setSpacing(TimeDisplay->CellLeft(1) - TimeDisplay->CellLeft(0));
    PanelLayout->addWidget(NumericDisplay);
    PanelLayout->addWidget(TimeDisplay);

    tgOffsetType = new QGroupBox(LangText(201), this);
    tgOffsetItems = new QButtonGroup(this);
    auto* GroupLayout = new QVBoxLayout(tgOffsetType);
    // The button id is the Scope value as well as the text's distance from 202: item 2 shows text
    // 204 and comes back from GetScope as 2.
    for (int I = 0; I < 3; ++I) {
        auto* Item = new QRadioButton(LangText(202 + I), tgOffsetType);
        tgOffsetItems->addButton(Item, I);
        GroupLayout->addWidget(Item);
    }
    // idClicked reports user clicks, not setChecked, which is why SetScope calls UpdateOk itself.
    connect(tgOffsetItems, &QButtonGroup::idClicked, this, [this] { tgOffsetTypeClick(); });

    Bevel1 = new QFrame(this);
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Raised);

    bbOk = new QPushButton(LangText(205), this);
    bbOk->setDefault(true);
    bbCancel = new QPushButton(LangText(206), this);
    connect(bbOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(bbOk);
    Buttons->addWidget(bbCancel);

    auto* FormLayout = new QVBoxLayout(this);
    FormLayout->addWidget(ColorPanel1, 0, Qt::AlignHCenter);
    FormLayout->addWidget(tgOffsetType);
    FormLayout->addWidget(Bevel1);
    FormLayout->addLayout(Buttons);
    FormLayout->setSizeConstraint(QLayout::SetFixedSize);

    UpdateOk();
}

void TTextOffsetForm::SetOffset(double Days)
{
    // Splits the signed value: -0.5 days becomes sign -1 and amount 0.5, shown as 12:00:00.
    // GetOffset joins them again.
    NumericDisplay->SetValue(Days >= 0 ? 1 : -1);
    TimeDisplay->SetValue(std::fabs(Days));
    UpdateOk();
}

double TTextOffsetForm::GetOffset() const
{
    const double Amount = TimeDisplay->Value();
    return NumericDisplay->Value() < 0 ? -Amount : Amount;
}

void TTextOffsetForm::SetScope(uint8_t Scope)
{
    if (QAbstractButton* Item = tgOffsetItems->button(Scope)) {
        Item->setChecked(true);
    } else if (QAbstractButton* Checked = tgOffsetItems->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // that one call.
        tgOffsetItems->setExclusive(false);
        Checked->setChecked(false);
        tgOffsetItems->setExclusive(true);
    }
    UpdateOk();
}

uint8_t TTextOffsetForm::GetScope() const
{
    // checkedId is -1 when no item is checked, and a plain cast to uint8_t would turn that into
    // 255.
    const int Id = tgOffsetItems->checkedId();
    return Id < 0 ? 0 : uint8_t(Id);
}

void TTextOffsetForm::UpdateOk()
{
    bbOk->setEnabled(tgOffsetItems->checkedId() >= 0 && TimeDisplay->Value() != 0);
}

bool ShowOffsetDialog(TOffsetSettings& Settings, QWidget* Parent)
{
    TTextOffsetForm Form(Parent);
    // Without valid settings the constructor's state stays: sign plus, no range chosen, OK
    // disabled.
    if (Settings.Valid) {
        Form.SetOffset(Settings.Offset);
        Form.SetScope(Settings.Scope);
    }
    if (Form.exec() != QDialog::Accepted)
        return false;
    Settings.Offset = Form.GetOffset();
    Settings.Scope = Form.GetScope();
    return true;
}
