#pragma once

#include <QString>

// The recovery copy of the open document: "_backup_.kzm" in the application folder, written by
// the crash handler at a fault and, while the document is modified, in the background. Beside it
// the side file "_backup_.kzm.origin" holds the path of the document's own file (nothing for an
// untitled document), so that a recovered document comes back under its own name and folder; the
// native file format stays as other readers know it. Neither file ever enters the recent-file
// list (their base name is "_backup_").
//
// Each running instance owns one copy slot, claimed at start-up with a lock file held for the
// process's life ("<copy>.lock"): the first slot is "_backup_.kzm", further ones "_backup_2.kzm",
// "_backup_3.kzm"... so that instances never write over, offer or remove each other's copies. A
// lock whose process has ended is taken over: the copy it guards is one a crash left.
namespace kzrecovery {

// The copy of slot (1, 2, ...) in the application folder: "_backup_.kzm", "_backup_2.kzm"...
QString slotPath(int slot);
// This instance's copy: the slot claimSlot() took, else the first slot.
QString copyPath();
// Claims this instance's slot for the rest of its life: the first unlocked slot that holds a copy
// (left by a crash, to be offered at start-up), else the first unlocked slot. When no lock can be
// taken (a read-only folder) the first slot is used unlocked. Returns the slot's copy.
QString claimSlot();
// Gives the claimed slot up (its lock file goes); copyPath() is the first slot again.
void releaseSlot();
// Removes the lock of copy's slot when it names this process: the crash report, which runs in
// the faulted process's place, so that a start meanwhile finds the copy and offers it.
void dropInheritedLock(const QString &copy);
// Whether name (a file name or path) is a recovery copy or one of its side files: its base name
// is "_backup_" or "_backup_" and a slot number.
bool isRecoveryName(const QString &name);
// The side file of a copy: the copy's path + ".origin".
QString originPath(const QString &copy);
// The document path the side file of copy names; empty when it names none or is missing.
QString readOrigin(const QString &copy);
// Writes the side file of copy naming document (through a temporary file renamed into place);
// true on success.
bool writeOrigin(const QString &copy, const QString &document);
// Removes the copy and its side file.
void removeCopy(const QString &copy);

} // namespace kzrecovery
