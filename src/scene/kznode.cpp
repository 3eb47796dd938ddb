/*
 * Enters each node in the registry of live nodes on construction and takes it out on destruction,
 * which lets the stream operators pass a node as token and handle.
 */
#include "scene/kznode.h"

#include "scene/kznoderegistry.h"

#include <QDataStream>
#include <QDebug>

KZNode::KZNode()
    : QObject(nullptr)
{
    m_handle = KZNodeRegistry::registerNode(this);
}

KZNode::~KZNode()
{
    KZNodeRegistry::unregisterNode(this);
}

void KZNode::setNodeType(quint32 code)
{
    m_nodeType = code;
}

quint32 KZNode::nodeType() const
{
    return m_nodeType;
}

QDataStream &operator<<(QDataStream &stream, const KZNode *node)
{
    stream << KZNodeRegistry::processToken() << quint64(node ? node->handle() : 0);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, KZNode *&node)
{
    quint64 token = 0;
    quint64 handle = 0;
    stream >> token >> handle;
    // After a short read the status is not Ok, so the handle is not looked up and the caller's
    // pointer still gets overwritten, with null.
    node = stream.status() == QDataStream::Ok ? KZNodeRegistry::resolve(token, handle) : nullptr;
    return stream;
}

QDebug operator<<(QDebug debug, const KZNode *node)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "KZNode(";
    if (node)
        debug << node->nodeType();
    else
        debug << "null";
    debug << ')';
    return debug;
}
