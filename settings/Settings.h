#pragma once
// The player's options, its ten bookmarks and the paths last used, and the only code
// that reads and writes the settings file "VirodaruraRiruvu.Ini".
//
// Location: beside the program (QCoreApplication::applicationDirPath()); when that folder
// is not writable (an installed program), in $XDG_CONFIG_HOME/zorvi-film-player/
// (default ~/.config/zorvi-film-player/). Tests give their own path to the constructor.
//
// The file is opened for each operation and released at its end. Every write replaces it
// atomically (settings/IniFile.h); Save, SaveBookmark and SaveRemoteAssignments each write
// it once.
//
// UI thread only.
#include "base/SafeRead.h"
#include "settings/Languages.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>

class TIniFile;

// A rectangle as Left, Top, Right, Bottom (Right and Bottom exclusive, as the film frame's
// bounds are stored).
struct TIntRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    static TIntRect FromQRect(const QRect& R) {
        return {R.x(), R.y(), R.x() + R.width(), R.y() + R.height()};
    }
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    bool operator==(const TIntRect&) const = default;
};

// A bookmark: what is needed to reopen a film where the user left it.
struct TBookmarkData {
    // File names, one per line. Lines read from the settings file end with "\r\n"; those
    // made by ParseCommandLine are separated by a single "\r". Readers accept "\r\n", "\r"
    // and "\n" (see SplitFileList).
    QString Films;
    QString Subtitles;
    bool AutoFullScreen = false;
    bool AutoPlay = false;
    TIntRect Window;       // bounds of the film frame inside the main window
    double Position = 0.0; // seconds
    // The film's own tracks chosen when the bookmark was stored ("Sciezka dzwieku",
    // "Sciezka napisow", written only when not -1): the sound track's number and the
    // subtitle track shown; -1 when none was chosen (the film's default subtitle track
    // then shows), and for the subtitles NoSubtitleTrack when the film's subtitles were
    // turned off.
    static constexpr int NoSubtitleTrack = -2;
    int AudioTrack = -1;
    int SubtitleTrack = -1;
    bool operator==(const TBookmarkData&) const = default;
};

// One remote-control assignment as the settings file stores it ("Action%.3d" and
// "Code%.3d" of section "Infrared Remote Control"). The remote list converts to and from
// a list of these, for example:
//   TRemoteAssignmentList L;
//   for (const auto& E : Actions.Entries()) L.append({E.Name, E.Action});
//   ...; for (const auto& A : L) Actions.Add(A.ButtonName, A.ActionCode);
struct TRemoteAssignment {
    QString ButtonName;  // as the WinLIRC/LIRC server reports it
    int ActionCode = -1; // number of the action's language text
    bool operator==(const TRemoteAssignment&) const = default;
};
using TRemoteAssignmentList = QList<TRemoteAssignment>;

// The non-empty lines of a file list (lines end with "\r\n", "\r" or "\n").
QStringList SplitFileList(const QString& List);

// The extensions of subtitle files, lower case with their dot, in the order in which a
// film's own subtitle file is looked for beside it: ".txt", ".srt", ".vtt", ".ass", ".ssa",
// ".sub", ".mpl", ".lrc", ".dks", ".pl". Every way a file arrives (the command line, a
// drop, the dialog's filter) tells subtitles from films by them.
const QStringList& SubtitleFileExtensions();

class TSettings {
public:
    static constexpr int BookmarkCount = 10;
    // Bits of FSubtitleFontStyle.
    static constexpr quint8 fsBold = 0x01;
    static constexpr quint8 fsItalic = 0x02;
    // Largest subtitle font size taken from the file.
    static constexpr int MaxSubtitleFontSize = 500;

    // Sets every field to its default, fills FLanguages from the language file and writes
    // the probe key; FWritable tells whether that worked. IniFileName empty: the standard
    // location (DefaultIniFileName). Never fails because of the file.
    explicit TSettings(const QString& IniFileName = QString());
    ~TSettings();
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    // Beside the program when that folder is writable, else in the XDG config folder.
    static QString DefaultIniFileName();
    // The program folder with a trailing "/" (default of the three paths).
    static QString ProgramFolder();

    // Reads the file once; false (and nothing changes) when it already ran.
    bool Load();
    // Writes the ten bookmark flags and every "Opcje" key. False unless loaded and
    // writable, and false when the file could not be written.
    bool Save();
    bool CanSave() const { return FWritable; }
    // Why the settings file could not be read, in the current language (not a regular
    // file, larger than 16 MB, the system's text for the error); empty when it was read
    // or does not exist. The defaults then apply and the file is neither read nor written.
    QString ReadError() const { return LangReadFailure(FReadResult); }

    // Bookmarks, slots 0..9.
    bool SaveBookmark(int Index, const TBookmarkData& Data);
    bool GetBookmark(int Index, TBookmarkData& Data) const;
    bool IsBookmarkValid(int Index) const;
    QString BookmarkTitle(int Index) const;
    // A file list as a settings value: its names joined with "@"; when a name holds "@",
    // the value begins with "@@" and each "@" inside a name is doubled. IniToFileList
    // keeps the names of existing files, one per line.
    static QString FileListToIni(const QString& List);
    static QString IniToFileList(const QString& Value);
    // The names of a settings value, without checking that they exist.
    static QStringList SplitIniFileList(const QString& Value);
    // A bookmark's lists hold one name per line, so a name with a line break cannot be
    // stored: callers refuse such a bookmark with a message.
    static bool CanStoreFileName(const QString& Name);

    // The start-up bookmark of the process's command line (QCoreApplication::arguments()
    // without the program). True when Data should be opened.
    bool ParseCommandLine(TBookmarkData& Data) const;
    // The same for Arguments, which do NOT include the program name.
    bool ParseCommandLine(const QStringList& Arguments, TBookmarkData& Data) const;
    // Argument is one of the switches ParseCommandLine knows (/F, /P, /T, /B0...).
    static bool IsCommandLineSwitch(const QString& Argument);
    // The film ParseCommandLine(Arguments) puts first, when that does not depend on any
    // settings (no bookmark is asked for); empty otherwise. Known before the settings are
    // read, so that the film can start opening early.
    static QString CommandLineFilm(const QStringList& Arguments);

    // Remote assignments. False, with nothing done, when List is null or the file is not
    // writable. Load clears List and adds the stored entries, skipping empty names, code
    // -1 and names already present (ignoring case).
    bool SaveRemoteAssignments(const TRemoteAssignmentList* List);
    bool LoadRemoteAssignments(TRemoteAssignmentList* List);

    // Paths: stored only when not empty. Callers pass the folder with its trailing "/".
    void SetFilmPath(const QString& Path);
    void SetSubtitlePath(const QString& Path);
    void SetAviFixPath(const QString& Path);
    // FSubtitlePath, or FFilmPath when that is empty.
    QString GetSubtitlePath() const;

    void SetFullScreenRect(const TIntRect& Rect) { FFullScreenRect = Rect; }
    TIntRect GetFullScreenRect() const { return FFullScreenRect; }
    bool IsFullScreenRectValid() const;
    void ClearFullScreenRect() { FFullScreenRect = TIntRect(); }

    int LanguageCount() const { return int(FLanguages.size()); }
    // Entry i of FLanguages, or "" outside 0..count-1.
    QString LanguageName(int i) const;

    double GetRefreshTime() const { return FRefreshTime; }
    void SetRefreshTime(double x);      // only x > 0 is taken, at most one day
    void SetSubtitleVerticalPos(int v); // clamped to 0..100
    int GetAC3Channels() const { return FAC3Channels; }
    void SetAC3Channels(int v); // < 0 becomes 2, > 6 becomes 6
    int GetAC3Voice() const { return FAC3Voice; }
    void SetAC3Voice(int v);            // outside 0..3 becomes 3
    void SetSubtitleSensitivity(int v); // clamped to 22..222

    // Colours: "clWhite" and the other standard names where one exists, else "$" and eight
    // uppercase hex digits of 0x00BBGGRR. Parsing accepts names (any case) and numbers;
    // false when the text is neither.
    static QString ColorToString(quint32 Color);
    static bool StringToColor(const QString& Text, quint32& Color);

    // The registry store read for the defaults of the two AC3 keys (section
    // "HKEY_LOCAL_MACHINE\SOFTWARE\InterVideo\WinDVD", integer values "AUDIO" and
    // "KARAOKE"); by default $XDG_CONFIG_HOME/zorvi-film-player/registry.ini. Tests set it.
    QString FRegistryFileName;

    // Fields, as the rest of the program reads and writes them.
    QString FIniFileName;
    bool FLoaded = false;
    bool FWritable = true;
    std::array<TBookmarkData, BookmarkCount> FBookmarks;
    std::array<bool, BookmarkCount> FBookmarkValid{};
    double FRefreshTime = 2.0; // seconds
    bool FAutoLoadSubtitles = true;
    bool FAutoPlay = true;
    bool FAutoFullScreen = false;
    bool FAutoLoadLastBookmark = false;
    QString FFilmPath;
    QString FSubtitlePath;
    QString FAviFixPath;
    TIntRect FFullScreenRect;
    bool FRememberFullScreenRect = true;
    bool FFullZoom = true;
    // A film opened in the windowed layout gives the window its display shape
    // ("Dopasuj okno do filmu").
    bool FFitWindowToFilm = true;
    QString FSubtitleFontName = QStringLiteral("Arial");
    int FSubtitleFontSize = 24;
    quint32 FSubtitleFontColor = 0x00FFFFFF; // 0x00BBGGRR, white
    quint8 FSubtitleFontStyle = 0;           // fsBold | fsItalic
    bool FSubtitleWordWrap = false;
    bool FTransparentSubtitles = true;
    int FSubtitleVerticalPos = 100; // percent 0..100
    QString FLanguage = QStringLiteral("Polski");
    QStringList FLanguages;
    bool FWinLircSupport = false;
    bool FDetectAC3 = true;
    int FVolume = 100;
    int FAC3Channels = 2;
    int FAC3Voice = 3;
    int FSubtitleSensitivity = 111; // milliseconds, 22..222

private:
    SafeRead::TResult FReadResult; // how reading the file went
    void ReadBookmark(const TIniFile& Ini, int Index);
    int ReadRegistryInteger(const QString& Name) const;
};
