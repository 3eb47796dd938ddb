#pragma once

#include "commands/kznodecommand.h"

#include <QPair>
#include <QVector>

class KZMeshNode;

// The clean-up commands of the Nodes menu: they repair or reduce the topology of the current mesh
// (a plain mesh, unlocked) as one undo step titled with the command's text.

// The welds of "Merge Closed Vertex" as (removed, kept) pairs in the order they are made: for each
// vertex slot i in index order (with selectedOnly, selected vertices only), the first other such
// slot j within distance of it, among the vertices not removed before; i goes into j. Vertices
// are grouped by a grid of the distance's cell size, so no pair of distant vertices is compared.
QVector<QPair<int, int>> closeVertexMerges(const KZMeshNode &mesh, float distance, bool selectedOnly);
// The faces "Delete Overlapped faces" deletes, ascending: every face whose sorted corner list
// (same corner count) repeats that of a lower-indexed face.
QVector<int> overlappedFaces(const KZMeshNode &mesh);

// "Wired": every face becomes the line polygons of its edges.
class NodeComWired : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComWired(QObject *parent);

public slots:
    void doCommand();
};

// "Align Faces": flips faces whose winding disagrees with a neighbour's.
class NodeComAlignFaces : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComAlignFaces(QObject *parent);

public slots:
    void doCommand();
};

// "Merge Closed Vertex": asks for a distance and welds vertices that lie within it.
class NodeComMergeClosedVertex : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComMergeClosedVertex(QObject *parent);

public slots:
    void doCommand();
};

// "Delete Overlapped faces": of faces on the same vertices only the lowest-indexed stays.
class NodeComDeleteOverlappedFace : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComDeleteOverlappedFace(QObject *parent);

public slots:
    void doCommand();
};

// "Delete LinePolygon": deletes the faces of fewer than three corners.
class NodeComDeleteLinePolygon : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComDeleteLinePolygon(QObject *parent);

public slots:
    void doCommand();
};

// "Delete X Minus Vertex": deletes the vertices in front of the mesh's mirror plane (the plane
// through its translation whose normal is its rotated -X axis), more than 1e-5 away.
class NodeComDeleteXMinus : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComDeleteXMinus(QObject *parent);

public slots:
    void doCommand();
};
