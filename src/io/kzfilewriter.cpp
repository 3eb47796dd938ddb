#include "io/kzfilewriter.h"

#include "scene/kzsolution.h"

KZFileWriter::KZFileWriter() = default;

bool KZFileWriter::isAvailable()
{
    return false;
}

bool KZFileWriter::write(const QString &path, float version)
{
    Q_UNUSED(path)
    Q_UNUSED(version)
    // The native format is not writable yet: fail without creating or touching any file.
    m_errorString = tr("Saving KZM files is not available.");
    if (KZSolution *solution = KZSolution::instance())
        solution->message(m_errorString, 1);
    return false;
}
