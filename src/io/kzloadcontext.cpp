/*
 * Translates the ids and indices stored in a file into those of the project being read into, and
 * collects the warnings of the read.
 */
#include "io/kzloadcontext.h"

#include <QDebug>

void KZLoadContext::enter(quint64 id, KZNode *node)
{
    // Id 0 is never entered, so find(0) gives null.
    if (id != 0 && node)
        m_nodes.insert(id, node);
}

int KZLoadContext::faceShader(int stored) const
{
    if (stored < 0)
        return -1;
    // The sum is taken in 64 bits so that a huge stored index cannot overflow. With base 3 and
    // count 5, a stored 1 gives 4 and a stored 2 gives -1.
    const qint64 shifted = qint64(stored) + shaderBase;
    return shifted < shaderCount ? int(shifted) : -1;
}

int KZLoadContext::primitiveShader(int stored) const
{
    if (stored < 0)
        return stored;
    const qint64 shifted = qint64(stored) + shaderBase;
    return shifted < shaderCount ? int(shifted) : -1;
}

int KZLoadContext::textureIndex(int stored) const
{
    if (stored < 0)
        return -1;
    const qint64 shifted = qint64(stored) + textureBase;
    return shifted < textureCount ? int(shifted) : -1;
}

void KZLoadContext::warn(const QString &message)
{
    m_warnings.append(message);
    qWarning().noquote() << message;
}
