#pragma once

#include <QAction>

// A menu action that reports two values when triggered: the schematic's port menus give each
// entry the item and the node it stands for.
class KZAction : public QAction
{
    Q_OBJECT
public:
    explicit KZAction(QObject *parent = nullptr);
    ~KZAction() override;

    void setItem(qulonglong item) { m_item = item; }
    void setNode(qulonglong node) { m_node = node; }
    qulonglong item() const { return m_item; }
    qulonglong node() const { return m_node; }

signals:
    void triggered(qulonglong item, qulonglong node);

public slots:
    void onTriggered();

private:
    qulonglong m_item = 0;
    qulonglong m_node = 0;
};
