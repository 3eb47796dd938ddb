#pragma once

#include "scene/kznode.h"

class QNEConnection;

// Stands for one connection item of the schematic view (not owned). No signals.
class KZConnectionNode : public KZNode
{
    Q_OBJECT
public:
    explicit KZConnectionNode(QNEConnection *connection);

    QNEConnection *connection() const { return m_connection; }

private:
    QNEConnection *m_connection = nullptr;
};
