#pragma once
// Options of the InterVideo audio decoder: its two registry values (channel mode AUDIO
// and voice option KARAOKE under HKEY_LOCAL_MACHINE\SOFTWARE\InterVideo\WinDVD, kept in
// the program's registry store, integration/Registry.h), the options dialog and the menu
// command that changes them. The decoder reads both values when a graph is built, so
// they are written before every graph is built and the graph is rebuilt after a change.
// UI thread only.
#include <QDialog>
#include <QString>
#include <functional>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;
class TDShowPlayerFrame;
class TSettings;

// Registry entries of the decoder.
enum TDecoderEntry { deAudio = 0, deKaraoke = 1 };

inline constexpr const char* DecoderRegistryKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\InterVideo\\WinDVD";
// The value name of Entry ("AUDIO", "KARAOKE"), empty for an unknown entry.
QString DecoderValueName(int Entry);

// The entry's value; -1 when the key or the value is missing, or Entry is unknown.
// Never creates the key.
int ReadDecoderValue(int Entry);
// Creates the key when it is missing and CreateKey is true; false when the key does not
// exist after that or cannot be written; otherwise writes Value, reads it back and
// returns whether the read value equals Value.
bool WriteDecoderValue(int Entry, int Value, bool CreateKey);

// The write done before every graph is built: Channels to AUDIO and Voice to KARAOKE,
// creating the key. A value outside the decoder's range (channels 0..6, voice 0..3; -1
// is a setting that was never stored) is not written, so the decoder keeps its own.
// True when every value in range was written.
bool WriteDecoderValues(int Channels, int Voice);
// The same with the settings' "AC3 kanaly audio" and "AC3 glosy"; nothing without
// settings. This is the function the frame calls before it builds a graph.
bool WriteDecoderValuesFromSettings(const TSettings* Settings);
// Sets Frame->BeforeBuildGraph to WriteDecoderValuesFromSettings(Frame->LinkSettings()),
// read at every build. The main window calls it once after creating the frame.
void InstallDecoderOptionsHook(TDShowPlayerFrame* Frame);

// The options dialog "Własności filtra "InterVideo Audio Decoder "".
class TInterVideoAC3Form : public QDialog {
public:
    explicit TInterVideoAC3Form(QWidget* Parent = nullptr);

    // Store Value and refresh the controls when it differs from the field.
    void SetChannels(int Value);
    void SetVoice(int Value);
    // From the controls: the checked channel button (0..6, 0 when none), the selected
    // voice item (0 when none).
    int GetChannels() const;
    int GetVoice() const;

    // Click handlers of the channel buttons (tb2SpeakerMode and rbMono choose 0, ...,
    // rbEnabledSPDIFOutput 6); ignored while the controls are refreshed.
    void ChannelClick(int Value);
    void VoiceClick(int Index);

    // The controls; public so that the main window's tests and this folder's
    // tests can drive the dialog as a user would.
    QGroupBox* gbAudioChannels = nullptr;
    QRadioButton* tb2SpeakerMode = nullptr;
    QRadioButton* rbMono = nullptr;
    QRadioButton* rbStereo = nullptr;
    QRadioButton* rbDolbySurround = nullptr;
    QRadioButton* rb3DAudio = nullptr;
    QRadioButton* rb4SpeakerMode = nullptr;
    QRadioButton* rb6SpeakerMode = nullptr;
    QRadioButton* rbEnabledSPDIFOutput = nullptr;
    QGroupBox* rgVocalOptions = nullptr;
    QRadioButton* rgVocalItems[4] = {};
    QLabel* laInfo = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

private:
    void UpdateControls();
    QRadioButton* ChannelButton(int Value) const;

    int FChannels = 0;
    int FVoice = 0;
    bool FUpdating = false;
};

// Shows the dialog with Channels and Voice selected; when the user accepts, returns the
// chosen values in both. The result is always true.
bool ShowAC3Dialog(int& Channels, int& Voice, QWidget* Parent = nullptr);

// What MenuOptionsAC3SettingsClick needs of the main window.
struct TAC3SettingsCommand {
    QWidget* Parent = nullptr;          // owner of the dialog
    TSettings* Settings = nullptr;      // required
    TDShowPlayerFrame* Frame = nullptr; // may be null: then no reload
    // Called after the reload opened the film again, with the frame's File_Name: the
    // main window remembers it as its last film (FLastFilmName).
    std::function<void(const QString& FileName)> FilmReloaded;
    // Called at the end of a reload (whether it succeeded or not): the main window
    // refreshes its film information and controls (UpdateFilmInfo, UpdateControls).
    std::function<void()> RefreshFilm;
    // The dialog; ShowAC3Dialog unless a test puts a scripted answer here.
    std::function<bool(int& Channels, int& Voice, QWidget* Parent)> AskOptions;
};

// The menu command "Dźwięk AC3...": shows the dialog with the settings' values; when a
// value changed, stores both in the settings (which clamp them), writes the stored values
// to the registry (creating the key) and, while the frame routes the decoder to the
// WaveOut renderer, rebuilds the graph: Stop (smStop), 222 ms, pending events, LoadFile
// (0), FilmReloaded, Play when it was playing, RefreshFilm. Unchanged values (also after
// Cancel): no write, no reload. True when the values changed.
bool MenuOptionsAC3SettingsClick(const TAC3SettingsCommand& Command);
