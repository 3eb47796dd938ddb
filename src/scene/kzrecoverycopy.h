#pragma once

#include <QDateTime>
#include <QLockFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;

// The files of a recovery copy: "_backup_.kzm" in a recovery folder, and beside it the side file
// "_backup_.kzm.origin" holding the path of the document's own file (nothing for an untitled
// document), so that a recovered document comes back under its own name and folder; the native
// file format stays as other readers know it. Neither file ever enters the recent-file list
// (their base name is "_backup_").
//
// Copies live in slots, one per running instance, each guarded by a lock file held for the
// process's life ("<copy>.lock"): the first slot is "_backup_.kzm", further ones "_backup_2.kzm",
// "_backup_3.kzm"... A lock whose process has ended is stale: the copy it guards is one a crash
// left. Two folders hold slots: the application folder, and a fallback folder of this user in the
// system's temporary folder, used when the application folder takes no copy (full or read-only).
// Every user of the machine can make entries in the temporary folder, so the fallback folder is
// used only while it is this user's alone, and every file of a copy (the copy, its side file, their
// ".part" and ".tmp" files, the crash report) is made anew, never through a link or an entry that
// was there, readable by this user alone. These are the plain file rules; which slot a run owns and
// when its copy is written or removed is the recovery writer's (io/kzrecoverywriter.h).
namespace kzrecovery {

// Slots tried in a folder before giving up.
constexpr int maxSlots = 256;

// The folders searched for copies, in order: the application folder, then the fallback folder.
QString primaryFolder();
// The path of this user's folder in the system's temporary folder: "<temp>/kazuv-<user id>".
QString fallbackFolderPath();
// Why fallbackFolder returned no folder: Missing (without create: nothing to search), or a cause
// to tell the user, with the error of the call that failed where one did.
struct FolderRefusal
{
    enum class Reason {
        None,
        Missing,
        NotUsersAlone,   // a link, a file, another user's folder or one that others may enter
        CannotMake,
        CannotOpen,
        NoDescriptorPaths,   // its descriptor cannot be reached by a path (no /proc)
        TooManyHeld,
    };
    Reason reason = Reason::None;
    int error = 0;   // errno
};
// That folder, made (with create) when missing, for this user alone: opened once and checked on
// that descriptor, and named by a path through it ("/proc/self/fd/<fd>") that every later search,
// lock, read, write, rename and removal uses, so that none of them can land in a folder someone
// else put at the name meanwhile. Empty when it is missing (without create), cannot be made or
// opened, when the entry there is not a folder of this user's alone (such a folder is left alone,
// never searched nor written), or when its descriptor cannot be reached by a path: then no folder
// is made, and one made by this call is removed again. why tells which.
QString fallbackFolder(bool create, FolderRefusal *why);
// The same; refused is set when the entry there is not a folder of this user's alone.
QString fallbackFolder(bool create = true, bool *refused = nullptr);
// What the user is told of why: "<folder> is not used for recovery copies: <the cause>."; empty
// when there is nothing to tell (None, Missing).
QString refusalText(const FolderRefusal &why);
// The folder through which a held folder's descriptor is reached ("/proc/self/fd"); tests point it
// to a missing folder, as on a system without /proc. An empty folder restores the default.
void setDescriptorFolder(const QString &folder);
// Whether folder (as fallbackFolder returned it) is still the folder at its name, of this user's
// alone: false once it was removed, moved or opened to others.
bool isFolderInPlace(const QString &folder);
// The path to show the user for path: one through a folder fallbackFolder returned is named by
// the folder's own name; any other path is returned as it is.
QString shownPath(const QString &path);

// The copy of slot (1, 2, ...) in folder: "_backup_.kzm", "_backup_2.kzm"...
QString slotPath(const QString &folder, int slot);
// The crash report of slot in folder: "dump.log", "dump_2.log"...
QString dumpPath(const QString &folder, int slot);
// The slots of folder that hold a copy, in order.
QList<int> slotsWithCopies(const QString &folder);
// A slot holding a copy, and when the copy was last written.
struct SlotCopy
{
    QString folder;
    int slot = 0;
    QDateTime written;
};
// The copies of both folders (the application folder first), newest first by their last write;
// equal times keep the folders' and slots' order.
QList<SlotCopy> copiesNewestFirst();
// The copies a start would offer now, newest first: those whose lock no live process holds.
QStringList copiesToOffer();
// The lock of slot's copy in folder, taken when no live process holds it; null otherwise, with
// held set when another live process holds it (else the folder takes no lock files).
std::unique_ptr<QLockFile> lockSlot(const QString &folder, int slot, bool *held = nullptr);

// Removes the lock of copy's slot when it names this process: the crash report, which runs in
// the faulted process's place, so that a start meanwhile finds the copy and offers it.
void dropInheritedLock(const QString &copy);
// The same for the slots of every copy: the crash report lets go of a copy its process offered too.
void dropInheritedLocks();
// Whether name (a file name or path) is a recovery copy or one of its side files: its base name
// is "_backup_" or "_backup_" and a slot number.
bool isRecoveryName(const QString &name);
// Whether path names a file of a recovery folder: a copy or its side files (by their name, in any
// folder), or whatever lies in the fallback folder's name or in a folder reached through a
// descriptor. Such a file is opened only as a copy offered through the folder checked, never by
// its name, which another user may have put there.
bool namesRecoveryFile(const QString &path);
// The side file of a copy: the copy's path + ".origin".
QString originPath(const QString &copy);
// The document path the side file of copy names; empty when it names none or is missing.
QString readOrigin(const QString &copy);
// Writes the side file of copy naming document (through a temporary file renamed into place);
// true on success.
bool writeOrigin(const QString &copy, const QString &document);
// Opens file (its name set) for writing as a new, empty file readable by this user alone: an entry
// at its name (a file, a link) is removed first, never followed nor reused. False when it cannot.
bool createPrivateFile(QFile &file);
// Removes the copy, its side file and its failure note.
void removeCopy(const QString &copy);
// Removes what an ended run may have left unfinished beside copy: the background write's ".part"
// files of the copy and its side file, the crash-time copy's ".tmp" and the side file's. For the
// slot's holder.
void removeLeftovers(const QString &copy);

// The note beside a copy that it failed to open ("<copy>.failed"), so that a later start says so
// when it offers the copy again. Set: made anew, never through a link, for this user alone; true
// when it was made. Cleared: removed, as when the copy opened.
bool noteFailedOpen(const QString &copy, bool failed);
// Whether copy failed to open since it was last written: its note is a plain file no older than
// the copy (a copy written anew into the slot outdates an old note).
bool failedToOpen(const QString &copy);

} // namespace kzrecovery
