#include "io/kzfilereader.h"

#include "scene/kzsolution.h"

KZFileReader::KZFileReader() = default;

bool KZFileReader::isAvailable()
{
    return false;
}

bool KZFileReader::read(const QString &path)
{
    Q_UNUSED(path)
    // The native format is not readable yet: fail without touching the document.
    m_errorString = tr("Opening KZM files is not available.");
    if (KZSolution *solution = KZSolution::instance())
        solution->message(m_errorString, 1);
    return false;
}
