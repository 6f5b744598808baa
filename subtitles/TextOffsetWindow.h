#pragma once

// The time shift dialog of the subtitle editor: the sign (a one-digit numeric display),
// the amount (a time display, hours to seconds) and the range of subtitles to move.
// Modal; UI thread only.

#include "controls/DigitDisplay.h"
#include "subtitles/TextEditorWindow.h"

#include <QDialog>

#include <cstdint>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QFrame;

class TTextOffsetForm : public QDialog {
    Q_OBJECT

public:
    explicit TTextOffsetForm(QWidget* Parent = nullptr);

    // Offset in days: the sign from NumericDisplay (0 counts as positive), the amount from
    // TimeDisplay.
    void SetOffset(double Days);
    double GetOffset() const;
    // Scope 0..2 selects a range item; anything else selects none.  GetScope gives 0 when
    // none is selected.
    void SetScope(uint8_t Scope);
    uint8_t GetScope() const;
    // bbOk is enabled exactly when a range is selected and the amount is not zero.
    void UpdateOk();

    void TimeDisplayChangeValue() { UpdateOk(); }
    void tgOffsetTypeClick() { UpdateOk(); }

    TCustomColorPanel* ColorPanel1 = nullptr;
    TNumericDisplay* NumericDisplay = nullptr;
    TTimeDisplay* TimeDisplay = nullptr;
    QGroupBox* tgOffsetType = nullptr;
    QButtonGroup* tgOffsetItems = nullptr;
    QFrame* Bevel1 = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* bbCancel = nullptr;
};

// Asks for a shift, starting from Settings when they are valid.  True when the user
// confirmed; Settings then hold the new offset and scope, otherwise they are unchanged.
bool ShowOffsetDialog(TOffsetSettings& Settings, QWidget* Parent = nullptr);
