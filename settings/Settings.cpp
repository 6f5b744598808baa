// The settings file: options, bookmarks, remote assignments and the command line.
#include "settings/Settings.h"

#include "base/LogCategories.h"
#include "settings/IniFile.h"
#include "settings/Languages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

// These names are part of the file format. Load and Save must spell each section and key alike, or
// a stored value is not found and its default applies.
const QString IniBaseName = QStringLiteral("VirodaruraRiruvu.Ini");
const QString InfoSection = QStringLiteral("Informacje o programie");
const QString OptionsSection = QStringLiteral("Opcje");
const QString RemoteSection = QStringLiteral("Infrared Remote Control");
// The section of registry.ini that ReadRegistryInteger reads. The doubled backslashes are C++
// escapes, so the name itself holds single ones.
const QString WinDvdKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\InterVideo\\WinDVD");

// The ranges numbers from the file are held to before the program computes with them:
// a hand-edited 2147483647 must not overflow a sum when the overlay or the film frame is
// placed, nor a seek.
constexpr int MaxCoordinate = 1 << 20;     // pixels, for the bookmark's frame rectangle
// One day. SetRefreshTime cuts longer times to this.
constexpr double MaxRefreshTime = 86400.0; // seconds
constexpr double MaxPosition = 1.0e7;      // seconds (about 115 days)

// With both edges held to 1048576 either way, a width such as Right - Left stays within 2097152,
// far from the limits of an int.
int ClampCoordinate(int V) {
    return std::clamp(V, -MaxCoordinate, MaxCoordinate);
}

// The slot number is padded to two digits: slot 3 is kept in "Zakladka 03". The name does not
// follow the interface language, so changing the language loses no bookmark.
QString BookmarkSection(int Index) {
    return QStringLiteral("Zakladka %1").arg(Index, 2, 10, QLatin1Char('0'));
}

// Three is the least number of digits, not the greatest: 7 gives "Action007" and 1234 gives
// "Action1234". NumberedIndex is the inverse and must change together with it.
QString Numbered(const char* Prefix, int i) {
    return QLatin1String(Prefix) + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
}

// i of a key written as Numbered(Prefix, i) (any letter case), else -1.
int NumberedIndex(const QString& Key, const char* Prefix) {
    const QLatin1String P(Prefix);
    if (!Key.startsWith(P, Qt::CaseInsensitive))
        return -1;
    const QStringView Digits = QStringView(Key).mid(P.size());
    // Accepts only the spelling Numbered writes, so one number has one key apart from letter case.
    // "Action007" gives 7, while "Action7" (too short) and "Action0007" (needless zero) give -1.
    if (Digits.size() < 3 || (Digits.size() > 3 && Digits[0] == u'0'))
        return -1;
    // Checked digit by digit because toInt alone would also take a sign, as in "+12".
    for (const QChar C : Digits)
        if (C < u'0' || C > u'9')
            return -1;
    bool Ok = false;
    // Digits alone do not ensure a fit: "Action9999999999" exceeds an int, toInt reports failure
    // and the key counts as not numbered.
    const int i = Digits.toInt(&Ok);
    return Ok ? i : -1;
}

// A relative XDG_CONFIG_HOME is ignored just like an unset one, so the result does not depend on
// the folder the program was started in. The folder is only named here; DefaultIniFileName creates
// it.
QString ConfigFolder() {
    QString Home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (Home.isEmpty() || !QDir::isAbsolutePath(Home))
        Home = QDir::homePath() + QStringLiteral("/.config");
    return Home + QStringLiteral("/zorvi-film-player");
}

// The extension of a file name: from the last "." after the last "/", with the dot.
QString ExtractFileExt(const QString& Name) {
    const qsizetype Dot = Name.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: "/a.b/film" has no extension. Without any
    // slash the second search gives -1, so the test lets the dot through.
    if (Dot < 0 || Dot < Name.lastIndexOf(u'/'))
        return QString();
    return Name.mid(Dot);
}

// Ext carries its own dot. "/v/a.avi" with ".srt" gives "/v/a.srt", and a name without an
// extension simply gets Ext added.
QString ChangeFileExt(const QString& Name, const QString& Ext) {
    const QString Old = ExtractFileExt(Name);
    return Name.left(Name.size() - Old.size()) + Ext;
}

// Puts the break before a new line, not after it, so the list never ends with an empty entry.
// SplitFileList reads this "\r" and the "\r\n" of the bookmark lists alike.
void AppendLine(QString& List, const QString& Line) {
    if (!List.isEmpty())
        List += u'\r';
    List += Line;
}

// The comparison is case-sensitive and the list is in lower case, so callers must pass Ext through
// toLower first.
bool IsSubtitleExtension(const QString& Ext) {
    return SubtitleFileExtensions().contains(Ext);
}

// The subtitle file /T gives Film: the first of its names with a subtitle extension that
// exists (in lower or upper case), else the name with ".TXT", which need not exist.
QString AutoTextFile(const QString& Film) {
    // The order of SubtitleFileExtensions decides: with both "a.txt" and "a.srt" present, "a.txt"
    // is taken. Only all-lower and all-upper spellings are tried, not "a.Srt".
    for (const QString& Ext : SubtitleFileExtensions())
        for (const QString& Name : {ChangeFileExt(Film, Ext), ChangeFileExt(Film, Ext.toUpper())})
            if (QFileInfo(Name).isFile())
                return Name;
    return ChangeFileExt(Film, QStringLiteral(".TXT"));
}

// What follows the last "/" of Text, cut before its first line break.
QString FileTitle(const QString& Text) {
    // The last slash is searched in the whole text, so a list of several names yields the title of
    // its last one: "/a/x.avi\r\n/b/y.avi\r\n" gives "y.avi". Without a slash the search gives -1
    // and the text is taken from its start.
    QString Title = Text.mid(Text.lastIndexOf(u'/') + 1);
    static const QRegularExpression LineBreak(QStringLiteral("[\r\n]"));
    const qsizetype Break = Title.indexOf(LineBreak);
    if (Break >= 0)
        Title.truncate(Break);
    return Title;
}

// Value has red in its low byte, so clRed is 0x0000FF. That is the reverse of Qt's QRgb, and a
// value must be converted before it is used as one.
struct TNamedColor {
    const char* Name;
    quint32 Value;
};

// The standard colour identifiers (0x00BBGGRR); the first name of a value is written.
const TNamedColor NamedColors[] = {
    {"clBlack", 0x000000},     {"clMaroon", 0x000080},     {"clGreen", 0x008000},
    {"clOlive", 0x008080},     {"clNavy", 0x800000},       {"clPurple", 0x800080},
    {"clTeal", 0x808000},      {"clGray", 0x808080},       {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},       {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},      {"clFuchsia", 0xFF00FF},    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},     {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},     {"clMedGray", 0xA4A0A0},    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000}, {"clLtGray", 0xC0C0C0},     {"clDkGray", 0x808080},
};

} // namespace

// Entries must be in lower case with their dot, since IsSubtitleExtension compares them exactly.
// Their order is the order of preference in AutoTextFile.
const QStringList& SubtitleFileExtensions() {
    static const QStringList Extensions{".txt", ".srt", ".vtt", ".ass", ".ssa", ".sub", ".mpl", ".lrc", ".dks", ".pl"};
    return Extensions;
}

// A run of line breaks counts as one, so "\r", "\n" and "\r\n" all separate names and a trailing
// break adds no empty name. An empty list gives no names.
QStringList SplitFileList(const QString& List) {
    static const QRegularExpression Breaks(QStringLiteral("[\r\n]+"));
    return List.split(Breaks, Qt::SkipEmptyParts);
}

// ---- Construction and location -----------------------------------------------------

TSettings::TSettings(const QString& IniFileName) {
    FIniFileName = IniFileName.isEmpty() ? DefaultIniFileName() : IniFileName;
    FRegistryFileName = ConfigFolder() + QStringLiteral("/registry.ini");
    // Set before Load, because the path setters ignore an empty string: a path missing from the
    // file leaves the program folder in place.
    FFilmPath = FSubtitlePath = FAviFixPath = ProgramFolder();
    // Load takes the first of these as the default language, so the list has to be filled here.
    FLanguages = GetLanguages().split(u'\r', Qt::SkipEmptyParts);
    FBookmarkValid.fill(false);
    TIniFile Ini(FIniFileName);
    // This write doubles as the test whether the file can be written. Its result decides whether
    // Save, SaveRemoteAssignments and LoadRemoteAssignments do anything at all.
    FWritable = Ini.WriteString(InfoSection, QStringLiteral("Zorvi"),
                                QStringLiteral("Vudirevazi diroda - plik konfiguracyjny"));
    // A settings file that cannot be read is not written either: defaults apply for this
    // run and the file stays as it is.
    const SafeRead::TResult Read = Ini.ReadResult();
    if (!Read.Ok()) {
        FReadResult = Read;
        qCWarning(lcSettings) << "The settings file" << FIniFileName
                              << "cannot be read:" << Read.Text() << "- the defaults apply";
    }
}

// Nothing is saved here. Changed options are lost unless Save was called before.
TSettings::~TSettings() = default;

// The result ends with "/" so that callers can append a file name directly. The "/" is added only
// when absent, as it is already there when the program lies in the root folder.
QString TSettings::ProgramFolder() {
    QString Folder = QCoreApplication::applicationDirPath();
    if (!Folder.endsWith(u'/'))
        Folder += u'/';
    return Folder;
}

QString TSettings::DefaultIniFileName() {
    const QString Beside = ProgramFolder();
    // The folder is tested, not the file: a writable program folder keeps the settings beside the
    // program, otherwise they go to the user's configuration folder.
    if (QFileInfo(Beside).isWritable())
        return Beside + IniBaseName;
    const QString Folder = ConfigFolder();
    QDir().mkpath(Folder);
    return Folder + u'/' + IniBaseName;
}

// ---- Load and Save -----------------------------------------------------------------

void TSettings::ReadBookmark(const TIniFile& Ini, int Index) {
    const QString S = BookmarkSection(Index);
    // Everything is read into a local copy that reaches the slot only at the end, so an inactive
    // slot or an exception part way does not leave a half-filled bookmark.
    TBookmarkData Data;
    // The lists are read whole: they were written whole, and a cut name would drop a file.
    Data.Films = IniToFileList(Ini.ReadLongString(S, QStringLiteral("Filmy")));
    Data.Subtitles = IniToFileList(Ini.ReadLongString(S, QStringLiteral("Napisy")));
    Data.AutoFullScreen = Ini.ReadBool(S, QStringLiteral("AutoFullScreen"), false);
    Data.AutoPlay = Ini.ReadBool(S, QStringLiteral("AutoPlay"), false);
    Data.Window.Left = ClampCoordinate(Ini.ReadInteger(S, QStringLiteral("Okno Lewo"), 0));
    Data.Window.Right = ClampCoordinate(Ini.ReadInteger(S, QStringLiteral("Okno Prawo"), 0));
    Data.Window.Top = ClampCoordinate(Ini.ReadInteger(S, QStringLiteral("Okno Gora"), 0));
    Data.Window.Bottom = ClampCoordinate(Ini.ReadInteger(S, QStringLiteral("Okno Dol"), 0));
    Data.Position = std::clamp(Ini.ReadFloat(S, QStringLiteral("Pozycja odtwarzania"), 0.0),
                               0.0, MaxPosition);
    // -1 stands for no chosen track; lower numbers from the file are raised to it.
    Data.AudioTrack = std::max(-1, Ini.ReadInteger(S, QStringLiteral("Sciezka dzwieku"), -1));
    // The lower limit is NoSubtitleTrack, not -1, so that this value, which SaveBookmark does
    // write, survives being read back. The cast gives std::max two arguments of the same type.
    Data.SubtitleTrack = std::max(int(TBookmarkData::NoSubtitleTrack),
                                  Ini.ReadInteger(S, QStringLiteral("Sciezka napisow"), -1));
    const bool Active = Ini.ReadBool(S, QStringLiteral("Zakladka Aktywna"), false);
    // IniToFileList has already dropped files that are gone, so a slot marked active stays invalid
    // when none of its films or subtitles exists any more. One remaining file is enough to keep
    // it.
    if (Active && (!Data.Films.isEmpty() || !Data.Subtitles.isEmpty())) {
        FBookmarks[Index] = Data;
        FBookmarkValid[Index] = true;
    }
}

int TSettings::ReadRegistryInteger(const QString& Name) const {
    // A missing file, section or key all give -1, which callers treat as "no value".
    if (FRegistryFileName.isEmpty() || !QFileInfo(FRegistryFileName).isFile())
        return -1;
    return TIniFile(FRegistryFileName).ReadInteger(WinDvdKey, Name, -1);
}

// Works once per object; a second call changes nothing and returns false. A file that cannot be
// read still counts as loaded, with the defaults, and gives true.
bool TSettings::Load() {
    if (FLoaded)
        return false;
    const TIniFile Ini(FIniFileName);
    // Keeps the first failure: when the constructor has already recorded one, it is neither
    // replaced nor logged again.
    if (const SafeRead::TResult Read = Ini.ReadResult(); !Read.Ok() && FReadResult.Ok()) {
        FReadResult = Read;
        qCWarning(lcSettings) << "The settings file" << FIniFileName
                              << "cannot be read:" << Read.Text() << "- the defaults apply";
    }
    for (int i = 0; i < BookmarkCount; ++i) {
        // Each slot is guarded on its own, so one that throws is emptied and the remaining slots
        // and the options are still read.
        try {
            ReadBookmark(Ini, i);
        } catch (...) {
            FBookmarks[i] = TBookmarkData();
            FBookmarkValid[i] = false;
        }
    }
    const QString& O = OptionsSection;
    // A zero or negative time in the file is ignored by the setter, which leaves the previous
    // value in force.
    SetRefreshTime(Ini.ReadFloat(O, QStringLiteral("Czas odswiezania"), 2.0));
    FAutoLoadSubtitles = Ini.ReadBool(O, QStringLiteral("Automatycznie laduj napisy"), true);
    FAutoPlay = Ini.ReadBool(O, QStringLiteral("AutoPlay"), true);
    FAutoFullScreen = Ini.ReadBool(O, QStringLiteral("AutoFullScreen"), false);
    FAutoLoadLastBookmark =
        Ini.ReadBool(O, QStringLiteral("Automatycznie laduj ostatnia zakladke"), false);
    SetFilmPath(Ini.ReadString(O, QStringLiteral("Sciezka filmow")));
    SetSubtitlePath(Ini.ReadString(O, QStringLiteral("Sciezka napisow")));
    SetAviFixPath(Ini.ReadString(O, QStringLiteral("Sciezka Avi Fix")));
    // The remembered full-screen placement lasts for one run only.
    ClearFullScreenRect();
    FFullZoom = Ini.ReadBool(O, QStringLiteral("Pelne powiekszenie"), true);
    FFitWindowToFilm = Ini.ReadBool(O, QStringLiteral("Dopasuj okno do filmu"), true);
    FSubtitleFontName =
        Ini.ReadString(O, QStringLiteral("Czcionka napisow"), QStringLiteral("Arial"));
    FSubtitleFontSize = Ini.ReadInteger(O, QStringLiteral("Rozmiar czcionki napisow"), 24);
    // A negative size returns to 24 and one that is too large is cut to MaxSubtitleFontSize. Zero
    // passes unchanged.
    if (FSubtitleFontSize < 0)
        FSubtitleFontSize = 24;
    FSubtitleFontSize = std::min(FSubtitleFontSize, MaxSubtitleFontSize);
    quint32 Color = 0x00FFFFFF;
    if (!StringToColor(
            Ini.ReadString(O, QStringLiteral("Kolor czcionki napisow"), QStringLiteral("clWhite")),
            Color))
        Color = 0x00FFFFFF; // an unreadable colour keeps white
    FSubtitleFontColor = Color;
    // Bold and italic are bits of one field but separate keys in the file; Save splits them again.
    FSubtitleFontStyle = 0;
    if (Ini.ReadBool(O, QStringLiteral("Napisy pogrubione"), false))
        FSubtitleFontStyle |= fsBold;
    if (Ini.ReadBool(O, QStringLiteral("Napisy pochylone"), false))
        FSubtitleFontStyle |= fsItalic;
    FSubtitleWordWrap = Ini.ReadBool(O, QStringLiteral("Auto zawijanie napisow"), false);
    FTransparentSubtitles = Ini.ReadBool(O, QStringLiteral("Przezroczyste napisy"), true);
    SetSubtitleVerticalPos(Ini.ReadInteger(O, QStringLiteral("Pionowa pozycja napisow"), 100));
    // The stored name is taken as it stands, without checking that FLanguages contains it.
    FLanguage =
        Ini.ReadString(O, QStringLiteral("Language"),
                       FLanguages.isEmpty() ? QStringLiteral("Polski") : FLanguages.first());
    FWinLircSupport = Ini.ReadBool(O, QStringLiteral("WinLIRC support"), false);
    FDetectAC3 = Ini.ReadBool(O, QStringLiteral("Detect AC3 And Set WaveOut"), true);
    FVolume = std::clamp(Ini.ReadInteger(O, QStringLiteral("Glosnosc"), 100), 0, 100);
    // The settings file comes first, then registry.ini, then -1. The value is assigned directly,
    // not through SetAC3Channels, which would turn a -1 into 2.
    FAC3Channels = Ini.ReadInteger(O, QStringLiteral("AC3 kanaly audio"),
                                   ReadRegistryInteger(QStringLiteral("AUDIO")));
    FAC3Voice = Ini.ReadInteger(O, QStringLiteral("AC3 glosy"),
                                ReadRegistryInteger(QStringLiteral("KARAOKE")));
    SetSubtitleSensitivity(Ini.ReadInteger(O, QStringLiteral("Czulosc napisow"), 111));
    // Set last, so if an option throws while being read, Save keeps refusing and the file is not
    // overwritten with half-loaded options.
    FLoaded = true;
    return true;
}

// Refuses before Load has run, since the defaults would otherwise replace the user's options. Of
// the bookmarks only the active flags are written; their contents are the business of
// SaveBookmark.
bool TSettings::Save() {
    if (!FLoaded || !FWritable)
        return false;
    TIniFile Ini(FIniFileName);
    Ini.BeginUpdate();
    // Slots that ReadBookmark rejected are marked inactive here, but their lists stay in the file.
    for (int i = 0; i < BookmarkCount; ++i)
        Ini.WriteBool(BookmarkSection(i), QStringLiteral("Zakladka Aktywna"), FBookmarkValid[i]);
    const QString& O = OptionsSection;
    Ini.WriteFloat(O, QStringLiteral("Czas odswiezania"), FRefreshTime);
    Ini.WriteBool(O, QStringLiteral("Automatycznie laduj napisy"), FAutoLoadSubtitles);
    Ini.WriteBool(O, QStringLiteral("AutoPlay"), FAutoPlay);
    Ini.WriteBool(O, QStringLiteral("AutoFullScreen"), FAutoFullScreen);
    Ini.WriteBool(O, QStringLiteral("Automatycznie laduj ostatnia zakladke"),
                  FAutoLoadLastBookmark);
    Ini.WriteString(O, QStringLiteral("Sciezka filmow"), FFilmPath);
    Ini.WriteString(O, QStringLiteral("Sciezka napisow"), FSubtitlePath);
    Ini.WriteString(O, QStringLiteral("Sciezka Avi Fix"), FAviFixPath);
    Ini.WriteInteger(O, QStringLiteral("OknoPelnyEkran Lewo"), FFullScreenRect.Left);
    Ini.WriteInteger(O, QStringLiteral("OknoPelnyEkran Prawo"), FFullScreenRect.Right);
    Ini.WriteInteger(O, QStringLiteral("OknoPelnyEkran Gora"), FFullScreenRect.Top);
    Ini.WriteInteger(O, QStringLiteral("OknoPelnyEkran Dol"), FFullScreenRect.Bottom);
    Ini.WriteBool(O, QStringLiteral("Pamietaj OknoPelnyEkran"), FRememberFullScreenRect);
    Ini.WriteBool(O, QStringLiteral("Pelne powiekszenie"), FFullZoom);
    Ini.WriteString(O, QStringLiteral("Czcionka napisow"), FSubtitleFontName);
    Ini.WriteInteger(O, QStringLiteral("Rozmiar czcionki napisow"), FSubtitleFontSize);
    // Written as a name or "$" and hexadecimal digits; Load turns it back with StringToColor.
    Ini.WriteString(O, QStringLiteral("Kolor czcionki napisow"), ColorToString(FSubtitleFontColor));
    Ini.WriteBool(O, QStringLiteral("Napisy pogrubione"), (FSubtitleFontStyle & fsBold) != 0);
    Ini.WriteBool(O, QStringLiteral("Napisy pochylone"), (FSubtitleFontStyle & fsItalic) != 0);
    Ini.WriteBool(O, QStringLiteral("Auto zawijanie napisow"), FSubtitleWordWrap);
    Ini.WriteBool(O, QStringLiteral("Przezroczyste napisy"), FTransparentSubtitles);
    Ini.WriteInteger(O, QStringLiteral("Pionowa pozycja napisow"), FSubtitleVerticalPos);
    Ini.WriteString(O, QStringLiteral("Language"), FLanguage);
    Ini.WriteBool(O, QStringLiteral("WinLIRC support"), FWinLircSupport);
    Ini.WriteBool(O, QStringLiteral("Detect AC3 And Set WaveOut"), FDetectAC3);
    Ini.WriteInteger(O, QStringLiteral("Glosnosc"), FVolume);
    Ini.WriteInteger(O, QStringLiteral("AC3 kanaly audio"), FAC3Channels);
    Ini.WriteInteger(O, QStringLiteral("AC3 glosy"), FAC3Voice);
    Ini.WriteInteger(O, QStringLiteral("Czulosc napisow"), FSubtitleSensitivity);
    Ini.WriteBool(O, QStringLiteral("Dopasuj okno do filmu"), FFitWindowToFilm);
    return Ini.EndUpdate();
}

// ---- Bookmarks ---------------------------------------------------------------------

// "@" separates the names of a file list. A list with an "@" inside a name is written in
// a second form: the value begins with "@@" and every "@" inside a name is doubled. No file
// written before begins with "@@" (its first name is not empty, and a name holding "@" did
// not survive there anyway), so every list written before reads as it always did, and
// lists without "@" in their names are still written in the first form. Reading the second
// form pairs "@@" from the left, so a name ending with "@" before the separator
// ("/a@" "@" "/b" gives "/a@@@/b") comes back whole: stored names are absolute and never
// begin with "@".
QString TSettings::FileListToIni(const QString& List) {
    QStringList Names = SplitFileList(List);
    // A single name with "@" puts the whole list in the second form. "/a" and "/b" give "/a@/b",
    // but "/a@1" and "/b" give "@@/a@@1@/b".
    const bool Escape =
        std::any_of(Names.begin(), Names.end(), [](const QString& N) { return N.contains(u'@'); });
    if (!Escape)
        return Names.join(u'@');
    for (QString& Name : Names)
        Name.replace(u'@', QStringLiteral("@@"));
    return QStringLiteral("@@") + Names.join(u'@');
}

QStringList TSettings::SplitIniFileList(const QString& Value) {
    // First form: each "@" is a separator and empty parts are dropped.
    if (!Value.startsWith(QLatin1String("@@")))
        return Value.split(u'@', Qt::SkipEmptyParts);
    QStringList Names;
    QString Name;
    // Starts behind the leading "@@". For "@@/a@@@/b" the letters "/a" are collected, the next
    // pair adds "@", the single "@" closes the name "/a@", and "/b" remains for the end.
    for (qsizetype i = 2; i < Value.size(); ++i) {
        if (Value[i] != u'@') {
            Name += Value[i];
        } else if (i + 1 < Value.size() && Value[i + 1] == u'@') {
            Name += u'@';
            ++i;
        } else {
            if (!Name.isEmpty())
                Names.append(Name);
            Name.clear();
        }
    }
    // No separator follows the last name, so it has to be added after the loop.
    if (!Name.isEmpty())
        Names.append(Name);
    return Names;
}

QString TSettings::IniToFileList(const QString& Value) {
    QString Result;
    // Names that are no longer regular files are left out without a message. An empty result tells
    // ReadBookmark that nothing of the list is left.
    for (const QString& Name : SplitIniFileList(Value))
        if (QFileInfo(Name).isFile())
            Result += Name + QStringLiteral("\r\n");
    return Result;
}

// Line breaks separate the names in a list, so SplitFileList would take "/a\nb" for the two files
// "/a" and "b".
bool TSettings::CanStoreFileName(const QString& Name) {
    return !Name.contains(u'\r') && !Name.contains(u'\n');
}

namespace {
// A file list with every name made absolute. A bookmark is opened later, perhaps by a
// program started in another folder, where a relative name would name nothing and the
// bookmark would be dropped as vanished.
QString AbsoluteFileList(const QString& List) {
    QString Result;
    // Relative names are resolved against the current folder at the moment of saving. Existence is
    // not checked here, only when the bookmark is read.
    for (const QString& Name : SplitFileList(List))
        Result += QFileInfo(Name).absoluteFilePath() + QStringLiteral("\r\n");
    return Result;
}
} // namespace

// The file is written first and the slot in memory follows only when that succeeded, so after a
// failure both still hold the earlier bookmark. Unlike Save, this does not require Load to have
// run.
bool TSettings::SaveBookmark(int Index, const TBookmarkData& Given) {
    if (Index < 0 || Index >= BookmarkCount)
        return false;
    TBookmarkData Data = Given;
    Data.Films = AbsoluteFileList(Given.Films);
    Data.Subtitles = AbsoluteFileList(Given.Subtitles);
    const QString S = BookmarkSection(Index);
    TIniFile Ini(FIniFileName);
    // One write for the whole slot: a failure leaves the file's slot as it was.
    Ini.BeginUpdate();
    Ini.WriteString(S, QStringLiteral("Filmy"), FileListToIni(Data.Films));
    Ini.WriteString(S, QStringLiteral("Napisy"), FileListToIni(Data.Subtitles));
    Ini.WriteBool(S, QStringLiteral("AutoFullScreen"), Data.AutoFullScreen);
    Ini.WriteBool(S, QStringLiteral("AutoPlay"), Data.AutoPlay);
    Ini.WriteInteger(S, QStringLiteral("Okno Lewo"), Data.Window.Left);
    Ini.WriteInteger(S, QStringLiteral("Okno Prawo"), Data.Window.Right);
    Ini.WriteInteger(S, QStringLiteral("Okno Gora"), Data.Window.Top);
    Ini.WriteInteger(S, QStringLiteral("Okno Dol"), Data.Window.Bottom);
    Ini.WriteFloat(S, QStringLiteral("Pozycja odtwarzania"), Data.Position);
    // The film's own tracks are written only when one was chosen, so a bookmark without
    // them keeps exactly the keys above; a key of an earlier bookmark in the slot goes.
    for (const auto& [Key, Track] : {std::pair{QStringLiteral("Sciezka dzwieku"), Data.AudioTrack},
                                     std::pair{QStringLiteral("Sciezka napisow"), Data.SubtitleTrack}}) {
        if (Track >= 0 || Track == TBookmarkData::NoSubtitleTrack)
            Ini.WriteInteger(S, Key, Track);
        else
            Ini.DeleteKey(S, Key);
    }
    Ini.WriteBool(S, QStringLiteral("Zakladka Aktywna"), true);
    if (!Ini.EndUpdate())
        return false;
    // Data, not Given, is stored, so the slot in memory has the same absolute names as the file.
    FBookmarks[Index] = Data;
    FBookmarkValid[Index] = true;
    return true;
}

// Data is replaced as a whole on success and left untouched on failure.
bool TSettings::GetBookmark(int Index, TBookmarkData& Data) const {
    if (!IsBookmarkValid(Index))
        return false;
    Data = FBookmarks[Index];
    return true;
}

// The range tests must come first: they stop the evaluation before a bad Index reaches the array.
bool TSettings::IsBookmarkValid(int Index) const {
    return Index >= 0 && Index < BookmarkCount && FBookmarkValid[Index];
}

QString TSettings::BookmarkTitle(int Index) const {
    if (!IsBookmarkValid(Index))
        return QString();
    const QString Title = FileTitle(FBookmarks[Index].Films);
    // A bookmark may hold subtitles alone; their title is used then.
    return Title.isEmpty() ? FileTitle(FBookmarks[Index].Subtitles) : Title;
}

// ---- Command line ------------------------------------------------------------------

bool TSettings::ParseCommandLine(TBookmarkData& Data) const {
    // The first argument is the program's own name, which the other overload must not see, as it
    // is an existing file and would be taken for a film.
    return ParseCommandLine(QCoreApplication::arguments().mid(1), Data);
}

bool TSettings::IsCommandLineSwitch(const QString& Argument) {
    const QString Switch = Argument.toUpper();
    for (const char* Name : {"/F", "/FULLSCREEN", "/P", "/AUTOPLAY", "/T", "/AUTOTEXT"})
        if (Switch == QLatin1String(Name))
            return true;
    // Only the second and third characters decide: "/B3" and "/z3" both mean slot 3. The first
    // character is not looked at, so "-b3" passes too.
    return Switch.size() >= 3 && (Switch[1] == u'B' || Switch[1] == u'Z') && Switch[2] >= u'0' &&
           Switch[2] <= u'9';
}

QString TSettings::CommandLineFilm(const QStringList& Arguments) {
    QString Film;
    for (const QString& Argument : Arguments) {
        if (Argument.isEmpty())
            continue;
        // Files are tested before switches, so an argument naming an existing file is never read
        // as a switch. ParseCommandLine keeps the same order, and the two must agree.
        if (QFileInfo(Argument).isFile()) {
            if (Film.isEmpty() && !IsSubtitleExtension(ExtractFileExt(Argument).toLower()))
                Film = Argument;
            continue;
        }
        // A bookmark switch opens the bookmark's films instead.
        const QString Switch = Argument.toUpper();
        // Switch[1] may be read because every accepted switch has at least two characters. A
        // bookmark switch cancels a film found earlier as well as later ones.
        if (IsCommandLineSwitch(Argument) && (Switch[1] == u'B' || Switch[1] == u'Z'))
            return QString();
    }
    return Film;
}

bool TSettings::ParseCommandLine(const QStringList& Arguments, TBookmarkData& Data) const {
    // Starts from the program's options, so that switches only need to turn things on.
    Data = TBookmarkData();
    Data.AutoFullScreen = FAutoFullScreen;
    Data.AutoPlay = FAutoPlay;
    Data.Window = FFullScreenRect;
    Data.Position = 0.0;
    if (Arguments.isEmpty())
        return false;
    bool AutoText = false;
    // -1 means no bookmark switch was given. With several, the last one counts.
    int Bookmark = -1;
    for (const QString& Argument : Arguments) {
        if (Argument.isEmpty())
            continue;
        if (QFileInfo(Argument).isFile()) {
            if (IsSubtitleExtension(ExtractFileExt(Argument).toLower()))
                AppendLine(Data.Subtitles, Argument);
            else
                AppendLine(Data.Films, Argument);
            continue;
        }
        if (!IsCommandLineSwitch(Argument))
            continue;
        const QString Switch = Argument.toUpper();
        if (Switch == QLatin1String("/F") || Switch == QLatin1String("/FULLSCREEN"))
            Data.AutoFullScreen = true;
        else if (Switch == QLatin1String("/P") || Switch == QLatin1String("/AUTOPLAY"))
            Data.AutoPlay = true;
        else if (Switch == QLatin1String("/T") || Switch == QLatin1String("/AUTOTEXT"))
            AutoText = true;
        else if (Switch.size() >= 3 && (Switch[1] == u'B' || Switch[1] == u'Z') &&
                 Switch[2] >= u'0' && Switch[2] <= u'9')
            Bookmark = Switch[2].unicode() - '0';
    }
    // A bookmark overwrites Data entirely, so files, /F and /P given beside it have no effect. An
    // empty slot gives false even when films were named.
    const bool Result = Bookmark >= 0 ? GetBookmark(Bookmark, Data) : !Data.Films.isEmpty();
    // Done after the bookmark is fetched, so /T also serves a bookmark without subtitles.
    // AutoTextFile returns a name for each film, which keeps both lists the same length and in the
    // same order.
    if (Result && AutoText && Data.Subtitles.isEmpty())
        for (const QString& Film : SplitFileList(Data.Films))
            AppendLine(Data.Subtitles, AutoTextFile(Film));
    return Result;
}

// ---- Remote assignments ------------------------------------------------------------

bool TSettings::SaveRemoteAssignments(const TRemoteAssignmentList* List) {
    if (!List || !FWritable)
        return false;
    QList<std::pair<QString, QString>> Values;
    Values.reserve(2 * List->size() + 1);
    // LoadRemoteAssignments ignores numbers from this count upward, so keys left over from a
    // longer list do no harm. One assignment gives three values: the count, "Action000" and
    // "Code000".
    Values.append({QStringLiteral("Action Count"), QString::number(List->size())});
    for (int i = 0; i < List->size(); ++i) {
        Values.append({Numbered("Action", i), (*List)[i].ButtonName});
        Values.append({Numbered("Code", i), QString::number((*List)[i].ActionCode)});
    }
    // One pass over the section however many assignments there are.
    return TIniFile(FIniFileName).WriteSectionValues(RemoteSection, Values);
}

bool TSettings::LoadRemoteAssignments(TRemoteAssignmentList* List) {
    if (!List || !FWritable)
        return false;
    // Cleared only after the checks above: a false result leaves the caller's list as it was.
    List->clear();
    // One pass over the section, then lookups by number: time in proportion to its size.
    // Only the keys the section really has are walked, in number order, instead of
    // counting up to "Action Count": a damaged count (two thousand million) must not stall
    // the start-up.
    QString CountText;
    // Names need the ordered map because they are walked by number; codes are only looked up, so a
    // hash is enough. If a number occurs twice, emplace keeps the first name while insert keeps
    // the last code.
    std::map<int, QString> Names;
    QHash<int, QString> Codes;
    for (auto& [Key, Value] : TIniFile(FIniFileName).ReadSectionValues(RemoteSection)) {
        if (Key.compare(QLatin1String("Action Count"), Qt::CaseInsensitive) == 0)
            CountText = Value;
        else if (const int i = NumberedIndex(Key, "Action"); i >= 0)
            Names.emplace(i, std::move(Value));
        else if (const int k = NumberedIndex(Key, "Code"); k >= 0)
            Codes.insert(k, std::move(Value));
    }
    int Count = 0;
    // A missing or unreadable count becomes 0, and then no assignment is loaded.
    if (!TIniFile::ParseInteger(CountText, Count))
        Count = 0;
    // Drops numbers at or above the count: with a count of 2, only 0 and 1 stay.
    Names.erase(Names.lower_bound(std::max(Count, 0)), Names.end());
    QSet<QString> Present; // case-folded names already in List
    for (const auto& [i, Name] : Names) {
        int Code = -1;
        // -1 marks a code that could not be read, and the test below skips such an entry. It is
        // skipped before its name is noted, so a later entry for the same button can still be
        // loaded.
        if (!TIniFile::ParseInteger(Codes.value(i), Code))
            Code = -1;
        if (Name.isEmpty() || Code == -1)
            continue;
        const QString Folded = Name.toCaseFolded();
        // The first usable assignment of a button wins; names differing only in letter case count
        // as the same button.
        if (Present.contains(Folded))
            continue;
        Present.insert(Folded);
        List->append({Name, Code});
    }
    return true;
}

// ---- Paths, rectangle, languages, clamps ---------------------------------------------

void TSettings::SetFilmPath(const QString& Path) {
    // An empty path means "no change", which is how Load keeps the constructor's folder when the
    // key is missing. The two setters below follow the same rule.
    if (!Path.isEmpty())
        FFilmPath = Path;
}

void TSettings::SetSubtitlePath(const QString& Path) {
    if (!Path.isEmpty())
        FSubtitlePath = Path;
}

void TSettings::SetAviFixPath(const QString& Path) {
    if (!Path.isEmpty())
        FAviFixPath = Path;
}

QString TSettings::GetSubtitlePath() const {
    return FSubtitlePath.isEmpty() ? FFilmPath : FSubtitlePath;
}

// The comparisons are strict, so a rectangle of zero width or height, such as one with all edges
// 0, is not valid.
bool TSettings::IsFullScreenRectValid() const {
    return FFullScreenRect.Left < FFullScreenRect.Right &&
           FFullScreenRect.Top < FFullScreenRect.Bottom;
}

QString TSettings::LanguageName(int i) const {
    return i >= 0 && i < FLanguages.size() ? FLanguages[i] : QString();
}

void TSettings::SetRefreshTime(double x) {
    // Zero, negative values and NaN fail this test and leave the old time; 100000 is cut to 86400.
    if (x > 0)
        FRefreshTime = std::min(x, MaxRefreshTime);
}

void TSettings::SetSubtitleVerticalPos(int v) {
    FSubtitleVerticalPos = std::clamp(v, 0, 100);
}

void TSettings::SetAC3Channels(int v) {
    // A negative number means unknown and gives 2 channels, while too many are cut to the nearest
    // limit: 8 gives 6.
    FAC3Channels = v < 0 ? 2 : std::min(v, 6);
}

void TSettings::SetAC3Voice(int v) {
    // Out-of-range values on either side give 3 rather than the nearest limit, so -1 becomes 3,
    // not 0.
    FAC3Voice = (v < 0 || v > 3) ? 3 : v;
}

void TSettings::SetSubtitleSensitivity(int v) {
    FSubtitleSensitivity = std::clamp(v, 22, 222);
}

QString TSettings::ColorToString(quint32 Color) {
    // The table is searched from the top, so 0x808080 is written as "clGray" and not "clDkGray". A
    // colour without a name, such as 0x123456, becomes "$00123456".
    for (const TNamedColor& C : NamedColors)
        if (C.Value == Color)
            return QLatin1String(C.Name);
    return QStringLiteral("$%1").arg(Color, 8, 16, QLatin1Char('0')).toUpper();
}

bool TSettings::StringToColor(const QString& Text, quint32& Color) {
    const QString T = Text.trimmed();
    for (const TNamedColor& C : NamedColors)
        if (T.compare(QLatin1String(C.Name), Qt::CaseInsensitive) == 0) {
            Color = C.Value;
            return true;
        }
    // Text that is no colour name is tried as a number. On failure Color is not touched, and the
    // cast keeps the bits of a negative number.
    int Value = 0;
    if (!TIniFile::ParseInteger(T, Value))
        return false;
    Color = quint32(Value);
    return true;
}
