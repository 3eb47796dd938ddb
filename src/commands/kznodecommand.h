#pragma once

#include <QAction>

// The commands of the Nodes menu, which work on one whole node: the document's current node.

// The common type of the node commands.
class KZNodeCommand : public QAction
{
    Q_OBJECT
public:
    explicit KZNodeCommand(QObject *parent);
};

// "Polygonize" (Ctrl+E): replaces the current primitive by an ordinary mesh node with the
// primitive's current shape, name, flags and transform, as one undo step; the mesh becomes current.
class NodeComPolygonize : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComPolygonize(QObject *parent);

public slots:
    void doCommand();
};
