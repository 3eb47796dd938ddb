#pragma once

#include <QString>

class QFile;

// Files named by a document or chosen by the user are opened for reading only when they are
// regular files: a FIFO would block the open (or the read) until another program writes to it, a
// device or a socket may never end. The file is first opened without blocking and looked at,
// then opened as usual.

// Whether path names a regular file (after links).
bool kzIsRegularFile(const QString &path);

// Opens file (its file name set) read-only when it is a regular file. False otherwise, with the
// reason in reason (when given): "it is not a regular file" or the system's error text.
bool kzOpenRegularFile(QFile &file, QString *reason = nullptr);
