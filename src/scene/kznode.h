#pragma once

#include <QObject>

class QDataStream;
class QDebug;

// The base of every scene object. A node carries its type code (see kznodetype.h) and is created
// without a Qt parent; its owner deletes it explicitly. Every node is entered in the registry of
// live nodes (KZNodeRegistry) for its whole lifetime and gets a handle there that is never reused.
class KZNode : public QObject
{
    Q_OBJECT
public:
    KZNode();
    ~KZNode() override;

    virtual void setNodeType(quint32 code);
    virtual quint32 nodeType() const;

    // This node's handle in the registry of live nodes; unique within the process, never 0.
    quint64 handle() const { return m_handle; }

private:
    quint32 m_nodeType = 0;
    quint64 m_handle = 0;
};

// Node references in drag-and-drop and clipboard data. The writer stores the process token and the
// node's registry handle (two unsigned 64-bit integers, 0 as handle for a null node); the reader
// resolves them through the registry and yields null for a node of another process, a node that no
// longer exists, or data that cannot be read. A node address is never taken from the stream.
QDataStream &operator<<(QDataStream &stream, const KZNode *node);
QDataStream &operator>>(QDataStream &stream, KZNode *&node);

// Debug printer: "KZNode(<type code>)".
QDebug operator<<(QDebug debug, const KZNode *node);
