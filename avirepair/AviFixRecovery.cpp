/*
 * Finds journals left behind by interrupted AVI repairs and settles each one: the old contents are
 * put back, the journal is removed, or it is set aside with a message. RecoverInterruptedRepairs
 * turns files and folders into a list of films, then opens and locks those with a journal or
 * temporary and passes them to RecoverLocked. That function acts on the verdict of
 * RepairJournal::Inspect. The reports of the single films are merged into one for the caller.
 */
#include "avirepair/AviFix.h"

#include "base/LogCategories.h"
#include "avirepair/AviFixInternal.h"
#include "avirepair/RepairJournal.h"
#include "settings/Languages.h"
#include "base/SafeRead.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

using namespace AviFixInternal;

namespace {

QString JournalReason(RepairJournal::TVerdict V) {
    switch (V) {
    case RepairJournal::TVerdict::OtherFile: return LangText(3004);
    case RepairJournal::TVerdict::FileChanged: return LangText(3005);
    case RepairJournal::TVerdict::NotRegular: return LangText(3800);
    case RepairJournal::TVerdict::NotTrusted: return LangText(3801);
    case RepairJournal::TVerdict::Inconsistent: return LangText(3802);
    default: return LangText(3003);
    }
}

} // namespace

// Fd must be open for reading and writing and already locked by the caller, who also closes it.
// Leftovers are cleared first, so that the verdict below concerns only the journal under the
// film's present name.
TRecoveryReport AviFixInternal::RecoverLocked(int Fd, const QString& FileName,
                                              const TAskUndo& AskUndo) {
    TRecoveryReport report;
    // A journal still under a temporary name was never complete: the file was not changed
    // yet. A writer that still runs keeps its file.
    RepairJournal::RemoveStaleTemporaries(FileName);
    // A journal written while the file had another name in this folder: the file may
    // have changed in any way since (repaired again, say), so it is never applied.
    for (const QString& j : RepairJournal::UnderOtherNames(Fd, FileName)) {
        const QString aside = RepairJournal::SetAsidePath(j);
        if (!aside.isEmpty())
            report.Messages << LangFormat(3002, j, FileName, LangText(3804), aside);
    }
    const RepairJournal::TVerdict verdict = RepairJournal::Inspect(Fd, FileName);
    switch (verdict) {
    case RepairJournal::TVerdict::None:
        break;
    case RepairJournal::TVerdict::Untouched:
    case RepairJournal::TVerdict::Complete:
        RepairJournal::Restore(Fd, FileName);  // only removes the journal
        break;
    // An empty AskUndo means undo without asking. If the user declines, the journal stays in place
    // and nothing is reported, so a later run can ask again.
    case RepairJournal::TVerdict::Own:
        if (AskUndo && !AskUndo(FileName))
            break;
        if (RepairJournal::Restore(Fd, FileName)) {
            report.Restored << FileName;
            report.Messages << LangFormat(3006, FileName);
        }
        break;
    default: {
        // An empty path means there is no new place to name, so the user gets no message and only
        // the debug log records the verdict.
        const QString aside = RepairJournal::SetAside(FileName);
        if (!aside.isEmpty())
            report.Messages << LangFormat(3002, RepairJournal::PathOf(FileName), FileName,
                                          JournalReason(verdict), aside);
        qCDebug(lcAviRepair) << "journal of" << FileName << "not applied:" << int(verdict);
        break;
    }
    }
    return report;
}

bool HasRepairJournal(const QString& FileName) {
    return Exists(TAviFix::JournalPath(FileName)) ||
           !RepairJournal::Temporaries(FileName).isEmpty();
}

TRecoveryReport RecoverInterruptedRepairs(const QStringList& Files, const TAskUndo& AskUndo) {
    TRecoveryReport report;
    QStringList candidates;
    for (const QString& f : Files) {
        QFileInfo info(f);
        if (info.isDir()) {
            // Hidden is needed because the temporaries begin with a dot.
            const QStringList journals =
                QDir(f).entryList({QStringLiteral("*.zorvi-journal"), QStringLiteral(".*.tmp")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
            for (const QString& j : journals) {
                // Cuts at the last suffix: "a.avi.zorvi-journal" gives "a.avi".
                const QString name = j.endsWith(QLatin1String(".zorvi-journal"))
                                         ? j.left(j.lastIndexOf(QLatin1String(".zorvi-journal")))
                                         : RepairJournal::FileOfTemporary(j);
                // A file called just ".zorvi-journal" leaves no name, and filePath would then give
                // the folder itself.
                if (name.isEmpty())
                    continue;
                const QString film = QDir(f).filePath(name);
                // A film with both a journal and a temporary is listed once.
                if (!candidates.contains(film))
                    candidates << film;
            }
        } else {
            candidates << f;
        }
    }
    for (const QString& f : candidates) {
        if (!HasRepairJournal(f))
            continue;
        SafeRead::TResult opened;
        // Undoing writes to the film, so one that cannot be opened for writing is skipped without
        // a message, as is one whose lock is not obtained.
        int fd = SafeRead::OpenRegular(f, O_RDWR, opened);
        if (fd < 0)
            continue;
        if (LockFile(fd)) {
            const TRecoveryReport one = RecoverLocked(fd, f, AskUndo);
            report.Restored += one.Restored;
            report.Messages += one.Messages;
        }
        ::close(fd);
    }
    return report;
}
