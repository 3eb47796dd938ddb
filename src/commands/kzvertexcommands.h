#pragma once

#include "commands/kzselectioncommand.h"

#include <QList>
#include <QPair>
#include <QVector>

class KZAlignVertexDialog;
class KZMeshNode;

// The vertex commands of the Selection menu.

// "Align Vertex": sets the checked coordinates of the selected vertices (also the ends of selected
// edges and the corners of selected faces) to the dialog's values, in world coordinates or in each
// mesh's own frame. Besides the selected meshes it works on the meshes a selected modifier owns.
class SelComAlignVertex : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComAlignVertex(QObject *parent);
    // The last World/Local choice made in the dialog (World at first), kept for the next run.
    bool isWorld() const { return m_world; }
    // The meshes the command works on, in order: the selected, visible, unlocked meshes of the
    // tree, then the owned meshes of every selected modifier that are visible and unlocked.
    static QList<KZMeshNode *> alignTargets();

public slots:
    void doCommand();
    // Fills the dialog with the bounds and centres of the selection in the chosen coordinates and
    // checks the axis of the smallest extent.
    void setWorld(KZAlignVertexDialog *dialog, bool world);

private:
    bool m_world = true;
};

// "Separate Vertex": every face around a selected vertex gets its own copy of it.
class SelComSeparateVertex : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComSeparateVertex(QObject *parent);
public slots:
    void doCommand();
};

// "Merge Vertex": the selected vertices of each mesh become the lowest-indexed one, placed at
// their centroid.
class SelComMergeVertex : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComMergeVertex(QObject *parent);
public slots:
    void doCommand();
};

// "Merge Same Pos Vertex": selected vertices closer than the float epsilon (squared distance) to
// a lower-indexed selected survivor are merged into it; the survivor keeps its position.
class SelComMergeSamePosVertex : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComMergeSamePosVertex(QObject *parent);
    // The merges, as (removed, kept) pairs in the order they are made, for the selected vertices
    // of the mesh. Neighbours are found through a grid of the threshold's cell size.
    static QVector<QPair<int, int>> merges(const KZMeshNode &mesh);
public slots:
    void doCommand();
};

// "Symmetrize": places the first two selected vertices of the first mesh where they lie on both
// sides of the node's mirror plane as mirror images about it.
class SelComSymmetrizingVertex : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComSymmetrizingVertex(QObject *parent);
public slots:
    void doCommand();
};
