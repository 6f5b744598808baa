// The command line: arguments split from the input, in a folder holding a few films,
// subtitle files and folders. Whatever the arguments, a true result means films to open
// or a stored bookmark; films are existing files that are not subtitles, in argument
// order; subtitles are derived only with "/T" ("/AUTOTEXT") and no explicit subtitle
// file, one per film with its extension replaced by ".TXT"; a bookmark argument selects
// the stored slot or nothing.
//
// Input: arguments separated by LF.
#include "fuzz/common/FuzzSupport.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

constexpr size_t kMaxInput = 4 * 1024;

std::unique_ptr<TSettings> Settings;
TBookmarkData Stored; // slot 3 as the settings give it back; every other slot is empty

bool IsSubtitleName(const QString& Path) {
    const QString Name = QFileInfo(Path).fileName().toLower();
    for (const char* Ext : {".txt", ".srt", ".vtt", ".ass", ".ssa", ".sub", ".mpl", ".lrc", ".dks", ".pl"})
        if (Name.endsWith(QLatin1String(Ext)) && Name.size() > int(strlen(Ext)))
            return true;
    return false;
}

// Path with the extension of its last component replaced by ".TXT" (appended without one).
QString Derived(const QString& Path) {
    const qsizetype Slash = Path.lastIndexOf(u'/');
    const qsizetype Dot = Path.lastIndexOf(u'.');
    return (Dot > Slash ? Path.left(Dot) : Path) + QStringLiteral(".TXT");
}

bool IsAscii(const QString& S) {
    for (QChar C : S)
        if (C.unicode() >= 128)
            return false;
    return true;
}

QString Describe(const QStringList& Args, const TBookmarkData& D, bool Result) {
    QStringList A;
    for (const QString& S : Args)
        A << Fuzz::Show(S);
    return QStringLiteral("args %1\nresult %2 films %3 subtitles %4 full %5 play %6")
        .arg(A.join(u' '))
        .arg(Result)
        .arg(Fuzz::Show(D.Films), Fuzz::Show(D.Subtitles))
        .arg(D.AutoFullScreen)
        .arg(D.AutoPlay);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    Fuzz::InitQt(Argc, Argv);
    const QDir Dir(Fuzz::ScratchDir());
    Dir.mkpath(QStringLiteral("work/folder.avi"));
    Dir.mkpath(QStringLiteral("work/sub.dir"));
    Dir.mkpath(QStringLiteral("settings"));
    for (const char* Name : {"film.avi", "Film Two.MPG", "napisy.txt", "NAPISY.SRT", "dialog.Sub",
                             "x.pl", "noext", "xB5", "archive.tar.gz", "sub.dir/noext",
                             "sub.dir/clip.mkv", "napisy.srt.avi"})
        Fuzz::WriteFile(Dir.filePath(QStringLiteral("work/") + QLatin1String(Name)), "x");
    if (::chdir(QFile::encodeName(Dir.filePath(QStringLiteral("work"))).constData()) != 0)
        std::abort();
    Settings = std::make_unique<TSettings>(Dir.filePath(QStringLiteral("settings/VirodaruraRiruvu.Ini")));
    Settings->Load();
    Stored.Films = QStringLiteral("/films/stored.avi");
    Stored.Subtitles = QStringLiteral("/films/stored.txt");
    Stored.AutoPlay = true;
    Stored.Position = 42.5;
    Stored.Window = {1, 2, 300, 400};
    if (!Settings->SaveBookmark(3, Stored) || !Settings->GetBookmark(3, Stored))
        std::abort();
    Settings->FAutoPlay = false;
    Settings->FAutoFullScreen = false;
    Settings->SetFullScreenRect({5, 6, 70, 80});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > kMaxInput)
        return -1;
    QStringList Args = QString::fromUtf8(reinterpret_cast<const char*>(Data), qsizetype(Size)).split(u'\n');
    if (Size == 0)
        Args.clear();
    if (Args.size() > 64)
        return -1;
    TBookmarkData D;
    D.Films = QStringLiteral("left over");
    const bool Result = Settings->ParseCommandLine(Args, D);
    const QString Context = Describe(Args, D, Result);

    const bool FromBookmark = D == Stored;
    FUZZ_CHECK(!Result || !D.Films.isEmpty() || FromBookmark, Context);
    if (FromBookmark)
        FUZZ_CHECK(Result, Context);

    // The model, exact for ASCII arguments.
    QStringList Films, Subtitles;
    bool Full = false, Play = false, AutoText = false;
    int Bookmark = -1;
    bool Exact = true;
    for (const QString& A : Args) {
        if (A.isEmpty())
            continue;
        if (QFileInfo(A).isFile()) {
            (IsSubtitleName(A) ? Subtitles : Films) << A;
            continue;
        }
        Exact = Exact && IsAscii(A);
        const QString U = A.toUpper();
        Full = Full || U == QLatin1String("/F") || U == QLatin1String("/FULLSCREEN");
        Play = Play || U == QLatin1String("/P") || U == QLatin1String("/AUTOPLAY");
        AutoText = AutoText || U == QLatin1String("/T") || U == QLatin1String("/AUTOTEXT");
        if (U.size() >= 3 && (U[1] == u'B' || U[1] == u'Z') && U[2].isDigit() && U[2].unicode() < 128)
            Bookmark = U[2].unicode() - '0';
    }
    if (!FromBookmark) {
        // Films and subtitles are existing files named by the arguments, in their order.
        for (const QString& F : SplitFileList(D.Films))
            FUZZ_CHECK(QFileInfo(F).isFile() && !IsSubtitleName(F) && Args.contains(F), Context);
    }
    if (!Exact)
        return 0;
    if (Bookmark >= 0) {
        FUZZ_CHECK(Result == (Bookmark == 3) && FromBookmark == (Bookmark == 3), Context);
        return 0;
    }
    FUZZ_CHECK(Result == !Films.isEmpty(), Context);
    FUZZ_CHECK(D.Films == Films.join(u'\r'), Context);
    FUZZ_CHECK(D.AutoFullScreen == Full && D.AutoPlay == Play && D.Position == 0.0 &&
                   D.Window == Settings->GetFullScreenRect(),
               Context);
    if (Result && AutoText && Subtitles.isEmpty()) {
        QStringList Expected;
        for (const QString& F : Films)
            Expected << Derived(F);
        FUZZ_CHECK(D.Subtitles == Expected.join(u'\r'), Context);
    } else {
        FUZZ_CHECK(D.Subtitles == Subtitles.join(u'\r'), Context);
    }
    return 0;
}
