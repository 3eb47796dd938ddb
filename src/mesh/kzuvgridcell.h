#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QVector>
#include <QtGlobal>

class KZFace;
class KZMeshNode;

// A face placed on a regular UV grid: the grid coordinates of its cell and the face corner that
// stands at the cell's corner 0. With c the first corner and n the corner count, cell corner j is
// face corner (c + j) mod n; for a quad, cell corners 0 to 3 sit at grid offsets (0, 0), (1, 0),
// (1, 1), (0, 1). A default cell is "no cell".
struct KZUVGridCell
{
    qint32 faceIndex = -1;
    qint32 firstCorner = -1;
    KZFace *face = nullptr;  // not owned
    qint32 gridX = -1;
    qint32 gridY = -1;
    // The grid relaxation's own: the walk neither reads nor fills them.
    float extentA = 0.0f;
    float extentB = 0.0f;
    QList<KZUVGridCell> column;

    bool isValid() const { return face != nullptr; }
};

// One step of the walk: the cell edge from cell corner a to cell corner b is crossed; the
// neighbour's first corner is d corners after the corner where the shared edge starts, and its
// grid coordinates are the cell's moved by (dx, dy).
struct KZUVGridStep
{
    int a;
    int b;
    int d;
    int dx;
    int dy;
};

// The neighbour across one edge of the cell: the first face of the mesh (in slot order) among
// candidates that runs the same UV edge, matched by exactly equal UVs, so seams stop the walk. The
// face found is taken out of candidates, so each face is reached once. No cell when none matches.
KZUVGridCell findUVNeighbourCell(const KZMeshNode *mesh, const KZUVGridCell &cell,
                                 QList<KZFace *> &candidates, const KZUVGridStep &step);
KZUVGridCell uvCellRight(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates);
KZUVGridCell uvCellLeft(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates);
KZUVGridCell uvCellAbove(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates);
KZUVGridCell uvCellBelow(const KZMeshNode *mesh, const KZUVGridCell &cell, QList<KZFace *> &candidates);
// The cells of the row and the column through start, start itself left out: walks right
// (appending), left (prepending), below (prepending) and above (appending), each from start until
// no neighbour is found.
void collectUVCellCross(const KZMeshNode *mesh, const KZUVGridCell &start, QList<KZFace *> &candidates,
                        QList<KZUVGridCell> &out);

// The same walk over a fixed set of candidate faces, through an index of their UV edges (exact
// UV pairs) instead of a scan of the mesh: a step finds the candidate of lowest face index that
// runs the crossed edge and is still available, which is the face the scan above finds, and takes
// it. Cost per step is constant on average, so a whole patch is walked in linear time.
class KZUVGridIndex
{
public:
    // The candidates are face slot indices of mesh (faces of one to four corners); all start
    // available.
    KZUVGridIndex(const KZMeshNode *mesh, const QVector<qint32> &candidates);

    // Every candidate available again.
    void refill();
    bool isAvailable(qint32 f) const { return m_available.value(f, false); }
    // Takes a candidate out as a step would.
    void take(qint32 f);

    KZUVGridCell step(const KZUVGridCell &cell, const KZUVGridStep &step);
    KZUVGridCell right(const KZUVGridCell &cell) { return step(cell, {2, 1, 1, 1, 0}); }
    KZUVGridCell left(const KZUVGridCell &cell) { return step(cell, {0, 3, 3, -1, 0}); }
    KZUVGridCell above(const KZUVGridCell &cell) { return step(cell, {3, 2, 0, 0, 1}); }
    KZUVGridCell below(const KZUVGridCell &cell) { return step(cell, {1, 0, 2, 0, -1}); }

private:
    struct Entry
    {
        qint32 face;
        qint32 corner;
    };
    struct Bucket
    {
        QVector<Entry> entries;  // ascending face, then corner
        int head = 0;            // entries before it are taken
    };

    const KZMeshNode *m_mesh;
    QVector<qint32> m_candidates;
    QVector<bool> m_available;  // by face slot
    QHash<QPair<quint64, quint64>, Bucket> m_edges;
};
