#pragma once

// A document with its main window, the schematic dock and helpers that add value nodes and blocks
// and drive the scene with scripted mouse events. Header-only.

#include "kzscenefixture.h"

#include "scene/kzconnectionnode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzvaluecontainers.h"
#include "scene/kzvariantnode.h"
#include "schematic/kzgraphicsscene.h"
#include "schematic/kzschematicitems.h"
#include "undo/kzschematiccommands.h"
#include "ui/kzgraphicsview.h"
#include "ui/kzschematicwidget.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QGraphicsSceneMouseEvent>
#include <QUndoStack>

namespace kzschematic {

// Block port layout of a value node (one port, its value): 0 name, 1 input, 2 output.
constexpr int ValueIn = 1;
constexpr int ValueOut = 2;

struct Schematic
{
    kzscene::Document doc;
    kzschematicwidget *dock = nullptr;
    KZGraphicsScene *scene = nullptr;

    Schematic()
    {
        dock = doc.window->findChild<kzschematicwidget *>();
        scene = dock ? dock->scene() : nullptr;
    }

    KZFloatNodeContainer *addFloat(const QString &name, float value)
    {
        auto *node = new KZFloatNodeContainer;
        node->setName(name);
        doc.project()->addNode(node);
        node->valueNode()->setData(value);
        return node;
    }
    KZIntNodeContainer *addInt(const QString &name, int value)
    {
        auto *node = new KZIntNodeContainer;
        node->setName(name);
        doc.project()->addNode(node);
        node->valueNode()->setData(value);
        return node;
    }
    QNEBlock *addBlock(KZNode *node, const QPointF &position)
    {
        doc.solution()->pushCommand(new addBlockCommand(scene, node, position));
        return scene->findBlock(node);
    }
    void showPort(KZNode *node, int index)
    {
        doc.solution()->pushCommand(new addPortNodeCommand(scene, node, index));
    }
    // Wires port `from` of a's block into port `to` of b's block through "Add Connection".
    QNEConnection *connect(KZNode *a, int from, KZNode *b, int to)
    {
        QNEConnection temporary;
        temporary.setPort1(scene->findBlock(a)->port(from));
        temporary.setPort2(scene->findBlock(b)->port(to));
        doc.solution()->pushCommand(new addConnectionCommand(scene, &temporary));
        return scene->findConnection(a, from, b, to);
    }

    void mouse(QEvent::Type type, const QPointF &at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(at);
        event.setButton(button);
        event.setButtons(buttons);
        QApplication::sendEvent(scene, &event);
    }
    // A left drag from one scene point to another, with one move in between.
    void drag(const QPointF &from, const QPointF &to, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::GraphicsSceneMousePress, from, button, button);
        mouse(QEvent::GraphicsSceneMouseMove, (from + to) / 2, Qt::NoButton, button);
        mouse(QEvent::GraphicsSceneMouseMove, to, Qt::NoButton, button);
        mouse(QEvent::GraphicsSceneMouseRelease, to, button, Qt::NoButton);
    }
    void click(const QPointF &at, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::GraphicsSceneMousePress, at, button, button);
        mouse(QEvent::GraphicsSceneMouseRelease, at, button, Qt::NoButton);
    }
    QPointF portPos(KZNode *node, int index) { return scene->findBlock(node)->port(index)->scenePos(); }
};

inline QByteArray snapshotOf(KZGraphicsScene *scene) { return schematicSnapshot(scene); }

inline float floatOf(KZNode *node) { return static_cast<KZFloatNodeContainer *>(node)->valueNode()->data(); }

} // namespace kzschematic
