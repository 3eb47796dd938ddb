#pragma once

#include <QCoreApplication>
#include <QString>

// Writes the open document as a native model file (*.kzm). It reports its own failures.
class KZFileWriter
{
    Q_DECLARE_TR_FUNCTIONS(KZFileWriter)
public:
    KZFileWriter();

    // Whether this build writes the native format at all; the file actions are disabled until then.
    static bool isAvailable();

    // True when the file was written; version is the format version to write (225.0; below 200.0
    // the version-1-compatible form).
    bool write(const QString &path, float version);
    QString errorString() const { return m_errorString; }

private:
    QString m_errorString;
};
