/*
 * Moves the decoder's channel mode and voice option between the settings, the registry store and a
 * modal dialog. Before a graph is built, the hook installed on the frame copies the settings into
 * the store and skips values it already holds. The dialog keeps its choice in FChannels and
 * FVoice, redraws its buttons from them in UpdateControls, and reads the result back from the
 * buttons. The menu command compares the answer with the old settings, stores a change in the
 * settings first and in the registry second, and then stops and reloads the film if the frame has
 * the decoder on WaveOut.
 */
#include "integration/InterVideoAudioDecoderWindow.h"

#include "integration/Registry.h"
#include "playback/PlayerFrame.h"
#include "settings/Languages.h"
#include "settings/Settings.h"
#include "base/LogCategories.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

constexpr int ChannelModes = 7; // 0 mono .. 6 S/PDIF
constexpr int VoiceItems = 4;   // 0 no voice .. 3 both channels

// Guards the array index in ChannelButton as well as the values written to the store, so
// ChannelModes must stay equal to the number of buttons listed there.
bool IsChannelMode(int Value) {
    return Value >= 0 && Value < ChannelModes;
}
bool IsVoiceOption(int Value) {
    return Value >= 0 && Value < VoiceItems;
}

} // namespace

// The empty string marks an unknown entry; ReadDecoderValue and WriteDecoderValue test for it
// before they touch the store.
QString DecoderValueName(int Entry) {
    switch (Entry) {
    case deAudio:
        return QStringLiteral("AUDIO");
    case deKaraoke:
        return QStringLiteral("KARAOKE");
    default:
        return {};
    }
}

int ReadDecoderValue(int Entry) {
    const QString name = DecoderValueName(Entry);
    if (name.isEmpty())
        return -1;
    // Text that is not a decimal number also ends as -1. Since -1 lies outside both option ranges,
    // it can never equal a value that WriteDecoderValues is about to write, so a missing value
    // always leads to a write.
    return TRegistry().ReadInteger(QLatin1String(DecoderRegistryKey), name).value_or(-1);
}

bool WriteDecoderValue(int Entry, int Value, bool CreateKey) {
    const QString name = DecoderValueName(Entry);
    if (name.isEmpty())
        return false;
    const QString key = QLatin1String(DecoderRegistryKey);
    TRegistry registry;
    if (CreateKey && !registry.CreateKey(key))
        return false;
    if (!registry.KeyExists(key) || !registry.WriteInteger(key, name, Value))
        return false;
    // The read gives an optional: an empty one compares unequal to any int, so a value that cannot
    // be read back counts as a failed write.
    return registry.ReadInteger(key, name) == Value;
}

bool WriteDecoderValues(int Channels, int Voice) {
    // Runs before every graph: a value the store already holds is not written again.
    auto write = [](int Entry, int Value) {
        // The store is read first and the write is skipped on a match, which saves rewriting the
        // file for an unchanged option.
        return ReadDecoderValue(Entry) == Value || WriteDecoderValue(Entry, Value, true);
    };
    bool ok = true;
    // The call stands before "&& ok" so that it runs whatever happened earlier: if AUDIO cannot be
    // written, KARAOKE is still tried and the result is false.
    if (IsChannelMode(Channels))
        ok = write(deAudio, Channels) && ok;
    if (IsVoiceOption(Voice))
        ok = write(deKaraoke, Voice) && ok;
    // Skipped values do not count as failures: with Channels -1 and Voice -1 nothing is written
    // and the result is true.
    return ok;
}

bool WriteDecoderValuesFromSettings(const TSettings* Settings) {
    if (!Settings)
        return false;
    return WriteDecoderValues(Settings->FAC3Channels, Settings->FAC3Voice);
}

void InstallDecoderOptionsHook(TDShowPlayerFrame* Frame) {
    if (!Frame)
        return;
    // The result is dropped, so a failed write does not hold up the build. The lambda keeps the
    // plain frame pointer and is itself stored in that frame.
    Frame->BeforeBuildGraph = [Frame] { WriteDecoderValuesFromSettings(Frame->LinkSettings()); };
}

// ---------------------------------------------------------------------------------------
// TInterVideoAC3Form

TInterVideoAC3Form::TInterVideoAC3Form(QWidget* Parent) : QDialog(Parent) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    gbAudioChannels = new QGroupBox(this);
    auto* channels = new QVBoxLayout(gbAudioChannels);
    // The buttons are checked by UpdateControls only: the two-speaker button is checked
    // together with its variant, which Qt's automatic exclusivity would not allow.
    auto makeButton = [&](int Value, bool Indented) {
        auto* button = new QRadioButton(gbAudioChannels);
        button->setAutoExclusive(false);
        auto* row = new QHBoxLayout;
        if (Indented)
            row->addSpacing(20);
        row->addWidget(button);
        channels->addLayout(row);
        // Qt emits clicked for a user's click or click(), not for setChecked, so the redraw in
        // UpdateControls does not come back here as a choice.
        connect(button, &QRadioButton::clicked, this, [this, Value] { ChannelClick(Value); });
        return button;
    };
    // Shares the value 0 with rbMono: clicking the two-speaker button while variant 2 is chosen
    // goes back to mono.
    tb2SpeakerMode = makeButton(0, false);
    rbMono = makeButton(0, true);
    rbStereo = makeButton(1, true);
    rbDolbySurround = makeButton(2, true);
    rb3DAudio = makeButton(3, true);
    rb4SpeakerMode = makeButton(4, false);
    rb6SpeakerMode = makeButton(5, false);
    rbEnabledSPDIFOutput = makeButton(6, false);
    channels->addStretch();

    rgVocalOptions = new QGroupBox(this);
    auto* voices = new QVBoxLayout(rgVocalOptions);
    for (int i = 0; i < VoiceItems; ++i) {
        rgVocalItems[i] = new QRadioButton(rgVocalOptions);
        // Qt refuses to uncheck the checked button of an exclusive group, while UpdateControls
        // sets and clears the buttons one by one in index order.
        rgVocalItems[i]->setAutoExclusive(false);
        voices->addWidget(rgVocalItems[i]);
        connect(rgVocalItems[i], &QRadioButton::clicked, this, [this, i] { VoiceClick(i); });
    }
    voices->addStretch();

    laInfo = new QLabel(this);
    laInfo->setWordWrap(true);
    laInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    btOK = new QPushButton(this);
    btOK->setDefault(true);
    btCancel = new QPushButton(this);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* right = new QVBoxLayout;
    right->addWidget(rgVocalOptions);
    right->addWidget(laInfo, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(gbAudioChannels, 1);
    top->addLayout(right, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addWidget(line);
    main->addLayout(buttons);

    setWindowTitle(LangText(2100));
    gbAudioChannels->setTitle(LangText(2101));
    tb2SpeakerMode->setText(LangText(2102));
    rbMono->setText(LangText(2103));
    rbStereo->setText(LangText(2104));
    rbDolbySurround->setText(LangText(2105));
    rb3DAudio->setText(LangText(2106));
    rb4SpeakerMode->setText(LangText(2107));
    rb6SpeakerMode->setText(LangText(2108));
    rbEnabledSPDIFOutput->setText(LangText(2109));
    rgVocalOptions->setTitle(LangText(2110));
    // Uses texts 2111 to 2114, one per voice item; the text for laInfo follows directly at 2115.
    for (int i = 0; i < VoiceItems; ++i)
        rgVocalItems[i]->setText(LangText(2111 + i));
    laInfo->setText(LangText(2115));
    btOK->setText(LangText(2116));
    btCancel->setText(LangText(2117));

    // A fixed-size dialog with a client area of at least 385 x 228.
    setFixedSize(sizeHint().expandedTo(QSize(385, 228)));

    // The first drawing has to happen here: SetChannels(0) and SetVoice(0) return early because
    // the fields are already 0, and would leave the buttons unchecked.
    FChannels = 0;
    FVoice = 0;
    UpdateControls();
}

// The position in the array is the mode number and must match the value passed to makeButton for
// that button. tb2SpeakerMode is left out because it only heads modes 0 to 3 and has no mode of
// its own.
QRadioButton* TInterVideoAC3Form::ChannelButton(int Value) const {
    QRadioButton* const buttons[ChannelModes] = {
        rbMono,         rbStereo,       rbDolbySurround,     rb3DAudio,
        rb4SpeakerMode, rb6SpeakerMode, rbEnabledSPDIFOutput};
    return IsChannelMode(Value) ? buttons[Value] : nullptr;
}

void TInterVideoAC3Form::UpdateControls() {
    if (FUpdating)
        return;
    FUpdating = true;
    // A mode outside 0..6 matches no index, so -1 leaves all seven buttons unchecked, and the line
    // for btOK below then disables OK until a channel button is clicked.
    for (int i = 0; i < ChannelModes; ++i)
        ChannelButton(i)->setChecked(i == FChannels);
    // Unlike the channel mode, an invalid voice is replaced: -1 becomes 0, so one voice item is
    // always checked.
    if (!IsVoiceOption(FVoice))
        FVoice = 0;
    for (int i = 0; i < VoiceItems; ++i)
        rgVocalItems[i]->setChecked(i == FVoice);
    btOK->setEnabled(IsChannelMode(FChannels) && IsVoiceOption(FVoice));
    // The two-speaker button shows its check mark together with its variant.
    tb2SpeakerMode->setChecked(FChannels >= 0 && FChannels <= 3);
    FUpdating = false;
}

void TInterVideoAC3Form::SetChannels(int Value) {
    if (Value == FChannels)
        return;
    FChannels = Value;
    UpdateControls();
}

void TInterVideoAC3Form::SetVoice(int Value) {
    if (Value == FVoice)
        return;
    FVoice = Value;
    UpdateControls();
}

// Reads the buttons and not FChannels, so an invalid field value never leaves the dialog. With
// FChannels at -1 no button is checked and the result is 0.
int TInterVideoAC3Form::GetChannels() const {
    for (int i = 0; i < ChannelModes; ++i)
        if (ChannelButton(i)->isChecked())
            return i;
    return 0;
}

int TInterVideoAC3Form::GetVoice() const {
    for (int i = 0; i < VoiceItems; ++i)
        if (rgVocalItems[i]->isChecked())
            return i;
    return 0;
}

// Has no early return for an unchanged value, and needs none: a click on a checked, non-exclusive
// button unchecks it, and UpdateControls must check it again.
void TInterVideoAC3Form::ChannelClick(int Value) {
    if (FUpdating)
        return;
    FChannels = Value;
    UpdateControls();
}

void TInterVideoAC3Form::VoiceClick(int Index) {
    if (FUpdating)
        return;
    FVoice = Index;
    UpdateControls();
}

// Both references keep their values on Cancel, which is how the caller recognises that nothing
// changed. After OK a Voice of -1 comes back as 0 at least, so it then counts as a change.
bool ShowAC3Dialog(int& Channels, int& Voice, QWidget* Parent) {
    TInterVideoAC3Form form(Parent);
    form.SetChannels(Channels);
    form.SetVoice(Voice);
    if (form.exec() == QDialog::Accepted) {
        Channels = form.GetChannels();
        Voice = form.GetVoice();
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The menu command

bool MenuOptionsAC3SettingsClick(const TAC3SettingsCommand& Command) {
    TSettings* settings = Command.Settings;
    if (!settings)
        return false;
    const int oldChannels = settings->GetAC3Channels();
    const int oldVoice = settings->GetAC3Voice();
    int channels = oldChannels;
    int voice = oldVoice;
    if (Command.AskOptions)
        Command.AskOptions(channels, voice, Command.Parent);
    else
        ShowAC3Dialog(channels, voice, Command.Parent);
    // The result of the dialog call is not looked at; only the two values decide. One differing
    // value is enough to store and write both.
    if (channels == oldChannels && voice == oldVoice)
        return false;

    settings->SetAC3Channels(channels);
    settings->SetAC3Voice(voice);
    // The stored (clamped) values go to the registry, so the decoder never reads a value
    // outside its range and the settings and the registry agree.
    WriteDecoderValue(deAudio, settings->GetAC3Channels(), true);
    WriteDecoderValue(deKaraoke, settings->GetAC3Voice(), true);

    TDShowPlayerFrame* frame = Command.Frame;
    // The new values are already stored at this point, so the result is true even though no graph
    // is rebuilt.
    if (!frame || !frame->IsDecoderOnWaveOut())
        return true;
    // The decoder reads its options only while a graph is built: build it again. The
    // film starts from its beginning.
    qCDebug(lcShell, "[MenuOptionsAC3SettingsClick] rebuilding the graph");
    // Must be read before Stop, since it decides whether the reloaded film is started again.
    const bool wasPlaying = frame->IsPlaying();
    frame->Stop(smStop);
    // The sleep blocks the UI thread, so events that arrive during it wait until processEvents,
    // which handles them before the film is loaded.
    QThread::msleep(222);
    QCoreApplication::processEvents();
    // When loading fails, FilmReloaded and Play are skipped, but RefreshFilm below still runs so
    // that the window can show the new state.
    if (frame->LoadFile(0)) {
        if (Command.FilmReloaded)
            Command.FilmReloaded(frame->File_Name());
        if (wasPlaying)
            frame->Play();
    }
    if (Command.RefreshFilm)
        Command.RefreshFilm();
    return true;
}
