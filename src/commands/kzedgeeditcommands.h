#pragma once

#include "commands/kzselectioncommand.h"

#include <QVector>

class KZEdge;
class KZMeshNode;

// The edge commands of the Selection menu: extrude, divide, separate, fill and smooth.

// "Edge Extrude": every selected edge that was drawn in the last frame gets a new quad on it, with
// new vertices on top of its ends (shared between adjacent edges); the selection moves to the new
// outer edges. The quads are left in place for the user to move.
class SelComEdgeExtrude : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComEdgeExtrude(QObject *parent);
public slots:
    void doCommand();
};

// The two cuts "Divide Edge" makes: the ring cut through a ring of quads and the insertion of a
// vertex into one edge (the edit operations of edit/kzeditcut.h and edit/kzeditpatch.h). Ratios
// run from the edge's lower-index end.
class KZEdgeCuts
{
public:
    virtual ~KZEdgeCuts();
    // The keys of the edges a ring cut from the edge would cross, the edge's own first; hot marks
    // it leaves are cleared by the caller.
    virtual QVector<quint64> ringPath(KZMeshNode *mesh, KZEdge *edge, float ratio) = 0;
    // Cuts the ring through the edge at the ratio (undoably); the new vertex on the edge, or -1.
    virtual int cutRing(KZMeshNode *mesh, KZEdge *edge, float ratio) = 0;
    // Inserts a vertex into the edge alone at the ratio (undoably); the new vertex, or -1.
    virtual int splitEdge(KZMeshNode *mesh, KZEdge *edge, float ratio) = 0;
    // Clears the hot marks of every edge as KZMeshNode::clearAllEdgeFlags(KZEdge::Hot) does;
    // cuts that know which edges they marked may clear only those.
    virtual void clearHot(KZMeshNode *mesh);
    // A new command starts on the mesh: marks made since the cuts last saw it are unknown.
    virtual void start(KZMeshNode *mesh);
};

// "Divide Edge": asks for a number of parts (2 to 99) and cuts each selected edge, with the ring
// of quads it lies on, into that many equal parts; selected edges of one ring are divided once.
// The cuts are the ring cut and the edge insertion of the edit operations unless others are
// installed.
class SelComDivideEdge : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComDivideEdge(QObject *parent);
    // The cuts in use (not owned): the edit operations' until others are installed. Returns the
    // previous ones.
    static KZEdgeCuts *installCuts(KZEdgeCuts *cuts);
    static KZEdgeCuts *cuts();
    // The groups of selected edges (at most two faces) the command divides, as edge keys: one
    // ring's edges together, an edge whose ring is itself alone.
    static QVector<QVector<quint64>> groups(KZMeshNode *mesh, KZEdgeCuts &cuts);
    // Divides the group into n parts: n - 1 cuts at 1/k, k = n .. 2, each through the longer
    // remaining piece.
    static void divide(KZMeshNode *mesh, KZEdgeCuts &cuts, const QVector<quint64> &group, int n);
public slots:
    void doCommand();
};

// "Separate Edge": cuts the mesh open along the selected edges.
class SelComSeparateEdge : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComSeparateEdge(QObject *parent);
public slots:
    void doCommand();
};

// "Fill Hole": each closed loop of selected edges is filled with triangles wound like the face
// next to the hole and given that face's material; line polygons on the loop go.
class SelComFillHole : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComFillHole(QObject *parent);
    // The closed loops among the edges (each loop's edges), in the order their first edges come.
    static QVector<QVector<KZEdge *>> closedLoops(QVector<KZEdge *> edges);
public slots:
    void doCommand();
};

// "Smooth Edge": the inner vertices of each chain of selected edges move away from the chord of
// their neighbours, most at the chord's middle, rounding the chain.
class SelComSmoothEdge : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComSmoothEdge(QObject *parent);
public slots:
    void doCommand();
};
