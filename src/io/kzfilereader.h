#pragma once

#include <QCoreApplication>
#include <QString>

// Reads a native model file (*.kzm) into the open document. It reports its own failures.
class KZFileReader
{
    Q_DECLARE_TR_FUNCTIONS(KZFileReader)
public:
    KZFileReader();

    // True when the file was read into the document.
    bool read(const QString &path);
    QString errorString() const { return m_errorString; }

private:
    QString m_errorString;
};
