#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

class QGraphicsItem;
class QGraphicsScene;
class QNEConnection;

// Draws new connections: a left press on a port starts a temporary curve, which turns bright over
// a port that may be connected; releasing there hands the curve to the scene ("Add Connection").
// Installed as an event filter on the schematic scene; every other event goes on to the scene.
class QNodesEditor : public QObject
{
    Q_OBJECT
public:
    explicit QNodesEditor(QObject *parent = nullptr);
    ~QNodesEditor() override;

    void attachToScene(QGraphicsScene *scene);
    QGraphicsItem *itemAt(const QPointF &point) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void onCreateConnection(QGraphicsItem *item);

private:
    QPointer<QGraphicsScene> m_scene;
    QNEConnection *m_connection = nullptr;
};
