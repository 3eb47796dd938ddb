/*
 * Edits the faces and vertices of the mesh that currentPlainMesh() returns; a command does nothing
 * when that is null. Each command scans the mesh before it opens a KZUndoMacro titled with its
 * text, and makes its changes inside that macro. The two larger searches, closeVertexMerges and
 * overlappedFaces, take a const mesh and only return index lists, which their commands then apply.
 * Indices are slot numbers and a vertex or face slot may be empty, so the lookups are tested for
 * null. Lists gathered beforehand rely on a deletion leaving the other slots' numbers unchanged.
 */
#include "commands/kzmeshcleanupcommands.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzsimpledialog.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QLabel>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

// --- Grouping helpers ---------------------------------------------------------------------------

namespace {

// Grid cell of a position: cell size the merge distance; for distance 0 the exact position.
struct CellKey
{
    // In exact mode these hold the bit patterns of the three floats instead of grid indices, so
    // neighbouring values then say nothing about neighbouring positions.
    qint64 x, y, z;
    bool operator==(const CellKey &o) const { return x == o.x && y == o.y && z == o.z; }
};

// Must stay consistent with CellKey's equality: it reads the same three fields and nothing else,
// so equal keys hash alike.
struct CellKeyHash
{
    size_t operator()(const CellKey &k) const
    {
        // Unsigned arithmetic lets the products wrap around without undefined behaviour. The
        // shifted running hash is mixed in at each axis, so that swapping coordinates, as in
        // (1,2,3) and (3,2,1), does not simply give the same sum.
        quint64 h = quint64(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= quint64(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= quint64(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

qint64 cellOf(float value, double cell)
{
    // Rounding down rather than towards zero keeps all cells equally wide. With cell 2, the value
    // 0.5 falls in cell 0 and -0.5 in cell -1; truncation would put both in cell 0. The limit of
    // 4e15 below keeps the conversion to qint64 in range, leaves room for the index plus or minus
    // one, and still converts back to double exactly.
    const double c = std::floor(double(value) / cell);
    // Far-away coordinates share the outermost cells; distances are still measured exactly.
    return qint64(qBound(-4.0e15, c, 4.0e15));
}

float distanceBetween(const zvm::Vector3 &a, const zvm::Vector3 &b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

// Walks the slots once in ascending order and looks up partners through a hash grid. A vertex
// welded away is no longer a partner, but one that received a weld can still be welded on itself.
// With distance 1 and vertices 0, 1, 2 at x = 0, 0.8 and 1.6, the result is (0,1), (1,2): only
// vertex 2 remains, although vertex 0 lay 1.6 away from it.
QVector<QPair<int, int>> closeVertexMerges(const KZMeshNode &mesh, float distance, bool selectedOnly)
{
    QVector<QPair<int, int>> merges;
    const int count = mesh.vertexCount();
    std::vector<char> eligible(size_t(count), 0);
    std::vector<zvm::Vector3> positions(static_cast<size_t>(count));
    for (int v = 0; v < count; ++v) {
        const KZVertex *vertex = mesh.vertexAt(v);
        // Only eligible vertices enter the grid, so selectedOnly restricts both ends of a weld: an
        // unselected vertex is neither removed nor used as a target.
        eligible[size_t(v)] = vertex && (!selectedOnly || (vertex->flags & KZVertex::Selected));
        if (vertex)
            positions[size_t(v)] = vertex->position;
    }
    // Written as a negation so that a NaN distance also takes the exact path. With NaN or a
    // negative distance the final distance test fails for every pair and no merges result.
    const bool exact = !(distance > 0.0f);
    // Cells twice the distance wide: a partner lies in the vertex's own cell or, on each axis, in
    // the one neighbour whose side is within the distance, so at most eight cells are looked at.
    const double cell = exact ? 1.0 : 2.0 * double(distance);
    auto exactKey = [](const zvm::Vector3 &p) {
        // Equal floats, -0 and +0 alike, share one key.
        auto bits = [](float f) {
            f = f == 0.0f ? 0.0f : f;
            qint32 i;
            // Copying the bytes is the well-defined way to read a float's bits; a pointer cast
            // would break the aliasing rules.
            std::memcpy(&i, &f, sizeof i);
            return qint64(i);
        };
        return CellKey{bits(p.x), bits(p.y), bits(p.z)};
    };
    auto cellKey = [&](const zvm::Vector3 &p) {
        return exact ? exactKey(p) : CellKey{cellOf(p.x, cell), cellOf(p.y, cell), cellOf(p.z, cell)};
    };

    // Each cell lists its vertices in ascending index order.
    std::unordered_map<CellKey, std::vector<int>, CellKeyHash> cells;
    cells.reserve(size_t(count));
    for (int v = 0; v < count; ++v) {
        if (eligible[size_t(v)])
            cells[cellKey(positions[size_t(v)])].push_back(v);
    }
    // Merging never moves the kept vertex, so the grid stays valid; removed ones are marked.
    std::vector<char> removed(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        if (!eligible[size_t(i)] || removed[size_t(i)])
            continue;
        const zvm::Vector3 p = positions[size_t(i)];
        const CellKey home = cellKey(p);
        // Per axis: the neighbour cells whose side lies within the distance (with a little slack
        // for rounding; the distance test below decides).
        int low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
        // In exact mode the ranges stay 0 to 0, because only the vertex's own key can hold an
        // equal position.
        if (!exact) {
            const float coordinate[3] = {p.x, p.y, p.z};
            const qint64 index[3] = {home.x, home.y, home.z};
            const double reach = double(distance) * 1.0001 + 1e-12;
            for (int a = 0; a < 3; ++a) {
                // The offset is the distance from the cell's lower side. With distance 0.5 the
                // cell is 1 wide; x = 2.3 lies in cell 2 with offset 0.3, which is within reach,
                // so cell 1 is searched too. The upper side is 0.7 away, so cell 3 is left out.
                const double offset = double(coordinate[a]) - double(index[a]) * cell;
                low[a] = offset <= reach ? -1 : 0;
                high[a] = cell - offset <= reach ? 1 : 0;
            }
        }
        // Holds the lowest partner index over all cells searched, so the result does not depend on
        // the order in which the cells are visited.
        int best = -1;
        for (int dx = low[0]; dx <= high[0]; ++dx) {
            for (int dy = low[1]; dy <= high[1]; ++dy) {
                for (int dz = low[2]; dz <= high[2]; ++dz) {
                    const auto found = cells.find(CellKey{home.x + dx, home.y + dy, home.z + dz});
                    if (found == cells.end())
                        continue;
                    for (int j : found->second) {
                        // The list ascends, so nothing from here on can beat the partner already
                        // found in another cell.
                        if (best >= 0 && j >= best)
                            break;
                        if (j == i || removed[size_t(j)])
                            continue;
                        if (distanceBetween(p, positions[size_t(j)]) <= distance) {
                            best = j;
                            // The first hit in an ascending list is the lowest one of this cell.
                            break;
                        }
                    }
                }
            }
        }
        if (best >= 0) {
            merges.append(qMakePair(i, best));
            // Marking i at once keeps later vertices from choosing it, so no pair names a kept
            // vertex that an earlier pair removed.
            removed[size_t(i)] = 1;
        }
    }
    return merges;
}

// Finds the repeats in a single pass with a hash map instead of comparing faces pairwise. Sorting
// the corners makes the order irrelevant, so faces of opposite winding on the same vertices count
// as repeats.
QVector<int> overlappedFaces(const KZMeshNode &mesh)
{
    // Key: corner count and the sorted corners; the first face of each key survives.
    struct FaceKey
    {
        std::array<qint32, 5> v;
        bool operator==(const FaceKey &o) const { return v == o.v; }
    };
    struct FaceKeyHash
    {
        size_t operator()(const FaceKey &k) const
        {
            quint64 h = 1469598103934665603ull;
            // The cast through quint32 stops the filler -1 from being sign-extended over the upper
            // half of the hash.
            for (qint32 x : k.v)
                h = (h ^ quint64(quint32(x))) * 1099511628211ull;
            return size_t(h);
        }
    };
    std::unordered_map<FaceKey, int, FaceKeyHash> first;
    first.reserve(size_t(mesh.faceCount()));
    QVector<int> deleted;
    for (int f = 0; f < mesh.faceCount(); ++f) {
        const KZFace *face = mesh.faceAt(f);
        if (!face)
            continue;
        // The key has room for four corners after the count, so the number copied is limited to
        // that.
        const int n = qBound(0, face->cornerCount, 4);
        FaceKey key;
        // Unused places need a fixed value, since the comparison covers all five entries. A
        // triangle on 7, 2, 5 gets the key {3, 2, 5, 7, -1}.
        key.v.fill(-1);
        key.v[0] = face->cornerCount;
        for (int c = 0; c < n; ++c)
            key.v[size_t(c + 1)] = face->vertexIndices[c];
        // Only the corners in use are sorted; including the filler would move -1 to the front.
        std::sort(key.v.begin() + 1, key.v.begin() + 1 + n);
        // emplace leaves an existing entry alone, so the map keeps the lowest index of each key
        // and f is the later repeat.
        if (!first.emplace(key, f).second)
            deleted.append(f);
    }
    return deleted;
}

// --- Wired --------------------------------------------------------------------------------------

NodeComWired::NodeComWired(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComWired", "Wired"));
    setObjectName(QStringLiteral("NodeComWired"));
}

void NodeComWired::doCommand()
{
    KZMeshNode *mesh = currentPlainMesh();
    if (!mesh)
        return;
    bool surface = false;
    for (const KZFace *face : mesh->faces())
        surface = surface || (face && face->cornerCount >= 3);
    // A mesh with nothing but line polygons has no surface to convert, so the command stops before
    // opening an undo step.
    if (!surface)
        return;
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, text());
    // Existing line polygons are deleted as well; they return below with the other sides, built
    // from the edge table.
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (mesh->faceAt(f))
            mesh->deleteFace(f);
    }
    // Deleting faces leaves the edge table as it was: it still names every side.
    QVector<QPair<qint32, qint32>> sides;
    // The vertex pairs are copied out first, so the edge list is not being iterated while addFace
    // changes the mesh.
    sides.reserve(mesh->edgeCount());
    for (const KZEdge *edge : mesh->edges())
        sides.append(qMakePair(qint32(edge->lower), qint32(edge->higher)));
    for (const auto &side : qAsConst(sides)) {
        const qint32 corners[2] = {side.first, side.second};
        mesh->addFace(2, corners);
    }
    macro.end();
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- Align Faces --------------------------------------------------------------------------------

NodeComAlignFaces::NodeComAlignFaces(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComAlignFaces", "Align Faces"));
    setObjectName(QStringLiteral("NodeComAlignFaces"));
}

void NodeComAlignFaces::doCommand()
{
    KZMeshNode *mesh = currentPlainMesh();
    if (!mesh)
        return;
    // A trial run that stops at the first conflict, so an already consistent mesh gets no undo
    // step.
    bool conflict = false;
    for (int f = 0; f < mesh->faceCount() && !conflict; ++f)
        conflict = mesh->findFlippedNeighbour(f) >= 0;
    if (!conflict)
        return;
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, text());
    for (int f = 0; f < mesh->faceCount(); ++f) {
        // The neighbour is looked up anew for each face, so the answer takes into account the
        // flips made for the faces before it. At most one neighbour is flipped per face visited.
        const int neighbour = mesh->findFlippedNeighbour(f);
        if (neighbour >= 0)
            mesh->flipFace(neighbour);
    }
}

// --- Merge Closed Vertex ------------------------------------------------------------------------

NodeComMergeClosedVertex::NodeComMergeClosedVertex(QObject *parent)
    : KZNodeCommand(parent)
{
    // This text titles the menu entry, the dialog and the undo step.
    setText(QCoreApplication::translate("NodeComMergeClosedVertex", "Merge Closed Vertex"));
    setObjectName(QStringLiteral("NodeComMergeClosedVertex"));
}

void NodeComMergeClosedVertex::doCommand()
{
    KZMeshNode *mesh = currentPlainMesh();
    if (!mesh)
        return;
    // Without a single occupied vertex slot there is nothing to weld, and the user is not asked
    // for a distance.
    bool any = false;
    for (const KZVertex *vertex : mesh->vertices())
        any = any || vertex;
    if (!any)
        return;
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution->host();

    kzsimpledialog dialog(host ? host->hostWidget() : nullptr);
    dialog.setWindowTitle(text());
    auto *distanceLabel = new QLabel(tr("Distance"));
    auto *distance = new KZDoubleSpinBox;
    distance->setObjectName(QStringLiteral("distance"));
    // The lower limit of 0 is a meaningful choice: it welds only vertices at exactly equal
    // positions.
    distance->setRange(0.0, 9999.0);
    auto *selectedLabel = new QLabel(tr("Selected Only"));
    auto *selectedOnly = new QCheckBox;
    selectedOnly->setObjectName(QStringLiteral("selectedOnly"));
    dialog.addWidget(distanceLabel, 0, 0);
    dialog.addWidget(distance, 0, 1);
    dialog.addWidget(selectedLabel, 1, 0);
    dialog.addWidget(selectedOnly, 1, 1);
    KZDialogService *dialogs = KZDialogService::instance();
    // The dialog service runs the dialog when there is one; otherwise the dialog runs itself.
    const int result = dialogs ? dialogs->exec(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return;
    // The mesh may have gone while the dialog was open.
    if (mesh != currentPlainMesh())
        return;

    const QVector<QPair<int, int>> merges
        = closeVertexMerges(*mesh, float(distance->value()), selectedOnly->isChecked());
    KZUndoMacro macro(solution, text());
    // The pairs must be applied in list order, because a vertex that receives a weld in one pair
    // may be the one removed in a later pair.
    for (const auto &merge : merges)
        mesh->mergeVertex(merge.first, merge.second);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- Delete Overlapped faces, Delete LinePolygon -------------------------------------------------

NodeComDeleteOverlappedFace::NodeComDeleteOverlappedFace(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComDeleteOverlappedFace", "Delete Overlapped faces"));
    setObjectName(QStringLiteral("NodeComDeleteOverlappedFace"));
}

void NodeComDeleteOverlappedFace::doCommand()
{
    KZMeshNode *mesh = currentPlainMesh();
    if (!mesh)
        return;
    KZSolution *solution = KZSolution::instance();
    // The whole list is complete before the first deletion, so the scan never sees a half-edited
    // mesh.
    const QVector<int> faces = overlappedFaces(*mesh);
    KZUndoMacro macro(solution, text());
    for (int f : faces)
        mesh->deleteFace(f);
    macro.end();
    qDebug().noquote() << QStringLiteral("delete:") << faces.size() << QStringLiteral("faces");
}

NodeComDeleteLinePolygon::NodeComDeleteLinePolygon(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComDeleteLinePolygon", "Delete LinePolygon"));
    setObjectName(QStringLiteral("NodeComDeleteLinePolygon"));
}

void NodeComDeleteLinePolygon::doCommand()
{
    KZMeshNode *mesh = currentPlainMesh();
    if (!mesh)
        return;
    QVector<int> lines;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        // Besides two-cornered lines this also catches faces with one corner or none.
        if (face && face->cornerCount < 3)
            lines.append(f);
    }
    if (lines.isEmpty())
        return;
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, text());
    for (int f : qAsConst(lines))
        mesh->deleteFace(f);
    qDebug().noquote() << QStringLiteral("delete") << lines.size() << QStringLiteral("lines");
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- Delete X Minus Vertex ----------------------------------------------------------------------

NodeComDeleteXMinus::NodeComDeleteXMinus(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComDeleteXMinus", "Delete X Minus Vertex"));
    setObjectName(QStringLiteral("NodeComDeleteXMinus"));
}

void NodeComDeleteXMinus::doCommand()
{
    KZMeshNode *mesh = currentPlainMesh();
    if (!mesh || mesh->vertexCount() == 0)
        return;
    // The mirror plane: through the translation, normal the rotated -X axis. A vertex more than
    // 1e-5 in front of it (on the normal's side) goes; the reflection the plane describes negates
    // exactly this signed distance.
    const zvm::Vector3 n = zvm::Vector3(-1.0f, 0.0f, 0.0f).mul(mesh->rotation);
    const zvm::Vector3 t = mesh->translation;
    QVector<int> doomed;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        if (!mesh->vertexAt(v))
            continue;
        // Subtracting the translation makes the plane pass through the origin, so the dot product
        // below is the signed distance along the normal.
        const zvm::Vector3 d = mesh->vertexPosition(v) - t;
        // Without rotation and with translation x = 2, a vertex at x = 1 gives 1 and is deleted,
        // while one at x = 3 gives -1 and stays. The small tolerance keeps vertices on the plane
        // from being lost to rounding.
        if (n.x * d.x + n.y * d.y + n.z * d.z > 0.00001f)
            doomed.append(v);
    }
    if (doomed.isEmpty())
        return;
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, text());
    for (int v : qAsConst(doomed))
        mesh->deleteVertex(v);
}
