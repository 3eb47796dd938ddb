#include "scene/kznodemimedata.h"

#include "scene/kznode.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QString>

namespace {

QString nodeMimeType()
{
    return QStringLiteral("application/kznode");
}

} // namespace

QMimeData *createNodeMimeData(const KZNode *node)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << node;
    }
    auto *data = new QMimeData;
    data->setData(nodeMimeType(), bytes);
    return data;
}

KZNode *nodeFromMimeData(const QMimeData *data)
{
    if (!data || !data->hasFormat(nodeMimeType()))
        return nullptr;
    const QByteArray bytes = data->data(nodeMimeType());
    QDataStream stream(bytes);
    KZNode *node = nullptr;
    stream >> node;
    return node;
}
