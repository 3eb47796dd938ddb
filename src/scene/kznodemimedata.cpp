/*
 * Packs a node reference into mime data and reads it back through the node stream operators; the
 * forms without a type pass the plain node type on.
 */
#include "scene/kznodemimedata.h"

#include "scene/kznode.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QString>

QMimeData *createNodeMimeData(const KZNode *node)
{
    return createNodeMimeData(node, nodeMimeType());
}

KZNode *nodeFromMimeData(const QMimeData *data)
{
    return nodeFromMimeData(data, nodeMimeType());
}

QMimeData *createNodeMimeData(const KZNode *node, const QString &mimeType)
{
    QByteArray bytes;
    {
        // The stream gets a block of its own so that it is done with the buffer before the bytes
        // are handed over.
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << node;
    }
    auto *data = new QMimeData;
    data->setData(mimeType, bytes);
    return data;
}

KZNode *nodeFromMimeData(const QMimeData *data, const QString &mimeType)
{
    if (!data || !data->hasFormat(mimeType))
        return nullptr;
    const QByteArray bytes = data->data(mimeType);
    QDataStream stream(bytes);
    KZNode *node = nullptr;
    stream >> node;
    return node;
}
