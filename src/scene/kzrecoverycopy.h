#pragma once

#include <QString>

// The recovery copy of the open document: "_backup_.kzm" in the application folder, written by
// the crash handler at a fault and, while the document is modified, in the background. Beside it
// the side file "_backup_.kzm.origin" holds the path of the document's own file (nothing for an
// untitled document), so that a recovered document comes back under its own name and folder; the
// native file format stays as other readers know it. Neither file ever enters the recent-file
// list (their base name is "_backup_").
namespace kzrecovery {

// "_backup_.kzm" in the application folder.
QString copyPath();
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
