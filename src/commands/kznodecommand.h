#pragma once

#include <QAction>

class KZMeshNode;

// The commands of the Nodes menu, which work on one whole node: the document's current node.

// The common type of the node commands.
class KZNodeCommand : public QAction
{
    Q_OBJECT
public:
    explicit KZNodeCommand(QObject *parent);
};

// The current node when it is a plain mesh, not deleted and not locked; otherwise null, after the
// notice "Node Selection not found." unless it is a locked mesh.
KZMeshNode *currentPlainMesh();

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

// "Freeze Modifiier": bakes the current mesh's modifier stack into a new mesh that takes the mesh's
// place; modifiers that parent other nodes become null nodes named after them, the others go.
class NodeComFreezeModifier : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComFreezeModifier(QObject *parent);

public slots:
    void doCommand();
};

// "Invert Vertex Selection", "Invert Edge Selection", "Invert Face Selection": every element of
// the current mesh changes its selected state (hidden faces are never selected).
class NodeComInvertVertexSelection : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComInvertVertexSelection(QObject *parent);

public slots:
    void doCommand();
};

class NodeComInvertEdgeSelection : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComInvertEdgeSelection(QObject *parent);

public slots:
    void doCommand();
};

class NodeComInvertFaceSelection : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComInvertFaceSelection(QObject *parent);

public slots:
    void doCommand();
};

// "Assign Shader" (Ctrl+M): gives every face of the current mesh, or the current primitive, the
// current material.
class NodeComAssignShader : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComAssignShader(QObject *parent);

public slots:
    void doCommand();
};

// "View Hide Face" (Ctrl+Shift+H): unhides the hidden faces of the selected meshes.
class NodeComViewHideFace : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComViewHideFace(QObject *parent);

public slots:
    void doCommand();
};

// "Fit FFD": fits the current free-form deformation lattice around the selected vertices (three or
// more) of the mesh it deforms, with 3 x 3 x 3 divisions and a margin of a ten-thousandth of the
// extent, as one step: the modifier's transform and its parameters.
class NodeComFitFFD : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComFitFFD(QObject *parent);

public slots:
    void doCommand();
};
