/*
 * Stores the connection pointer it is given and sets the node type.
 */
#include "scene/kzconnectionnode.h"

#include "scene/kznodetype.h"

KZConnectionNode::KZConnectionNode(QNEConnection *connection)
    : m_connection(connection)
{
    setNodeType(N_CONNECTIONNODE);
}
