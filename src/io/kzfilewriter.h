#pragma once

#include <QCoreApplication>
#include <QString>

// Writes the open document as a native model file (*.kzm). It reports its own failures.
class KZFileWriter
{
    Q_DECLARE_TR_FUNCTIONS(KZFileWriter)
public:
    KZFileWriter();

    // True when the file was written; version is the format version to write (225.0).
    bool write(const QString &path, float version);
    QString errorString() const { return m_errorString; }

private:
    QString m_errorString;
};
