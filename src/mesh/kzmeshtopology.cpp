// Topology edits: face flip, quad rotation and split, separation along marked edges, vertex
// replacement and merge, and the deletion of the selection. Everything goes through the undoable
// element edits of the mesh (kzmeshelementedits.cpp), so undo and redo need nothing beyond their
// commands.

#include "mesh/kzmeshtopology.h"
#include "mesh/kzmeshnode.h"

#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "mesh/kzmeshslots.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVector>

#include <algorithm>

namespace {

// The solution that takes the pushes, or null (with a warning) when there is no document: an
// operation of several pushes gives up before the first one.
KZSolution *document()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !solution->undoStack()) {
        qWarning("no undo stack; the edit is dropped");
        return nullptr;
    }
    return solution;
}

// Every corner of the record on vertex from moves to vertex to.
void replaceCorners(KZFace &face, qint32 from, qint32 to)
{
    for (int c = 0; c < kzmeshslots::cornersOf(face); ++c) {
        if (face.vertexIndices[c] == from)
            face.vertexIndices[c] = to;
    }
}

// True when some side of the face (corner i to corner i + 1) joins p and q, in either order.
bool hasSide(const KZFace &face, qint32 p, qint32 q)
{
    const int count = kzmeshslots::cornersOf(face);
    for (int c = 0; c < count; ++c) {
        const qint32 a = face.vertexIndices[c];
        const qint32 b = face.vertexIndices[(c + 1) % count];
        if ((a == p && b == q) || (a == q && b == p))
            return true;
    }
    return false;
}

quint64 facePairKey(qint32 f1, qint32 f2)
{
    return (quint64(quint32(qMax(f1, f2))) << 32) | quint64(quint32(qMin(f1, f2)));
}

// How two faces around a vertex meet, in the face-pair table of the edge separation.
constexpr quint32 MeetAtMarkedEdge = 8;
constexpr quint32 MeetAtUnmarkedEdge = 128;

// The corner attributes of the kept and of the removed vertex in one face that held both.
struct KZSideRecord
{
    zvm::Vector2 keptUV;
    quint8 keptFlags = 0;
    zvm::Vector4 keptColor;
    zvm::Vector2 removedUV;
    quint8 removedFlags = 0;
    zvm::Vector4 removedColor;
};

bool vertexSlotOccupied(const KZMeshNode &mesh, int v)
{
    return v >= 0 && v < mesh.vertexCount() && mesh.vertexAt(v);
}

const KZFace *occupiedFace(const KZMeshNode &mesh, int f)
{
    return f >= 0 && f < mesh.faceCount() ? mesh.faceAt(f) : nullptr;
}

} // namespace

// --- Single faces ------------------------------------------------------------------------------

void KZMeshNode::flipFace(int f)
{
    const KZFace *face = occupiedFace(*this, f);
    if (!face || face->cornerCount < 3)
        return;
    KZFace copy;
    copy.assign(*face);
    const int other = face->cornerCount == 4 ? 3 : 2;
    copy.copyCorner(1, *face, other);
    copy.copyCorner(other, *face, 1);
    editFaceTopology(f, copy);
}

bool KZMeshNode::rotateFace(int f)
{
    const KZFace *face = occupiedFace(*this, f);
    if (!face || face->cornerCount != 4)
        return false;
    KZFace copy;
    copy.assign(*face);
    for (int c = 0; c < 4; ++c) {
        const int from = (c + 1) % 4;
        copy.vertexIndices[c] = face->vertexIndices[from];
        copy.uvs[c] = face->uvs[from];
        copy.setColor(c, face->color(from));
    }
    editFaceTopology(f, copy);
    return true;
}

namespace {

// The quad split: two triangles of the quad's corners (first, second) appended, the quad deleted.
bool splitQuad(KZMeshNode &mesh, int f, const int first[3], const int second[3])
{
    const KZFace *face = occupiedFace(mesh, f);
    if (!face || face->cornerCount != 4 || !document())
        return false;
    const KZFace quad = *face;
    for (const int *corners : {first, second}) {
        KZFace triangle;
        triangle.assign(quad);
        triangle.cornerCount = 3;
        for (int c = 0; c < 3; ++c)
            triangle.copyCorner(c, quad, corners[c]);
        const int added = mesh.addFace(3, triangle.vertexIndices);
        if (added < 0)
            return false;
        mesh.editFaceTopology(added, triangle);
    }
    mesh.deleteFace(f);
    return true;
}

} // namespace

bool KZMeshNode::triangulateQuad(int f)
{
    static const int first[3] = {0, 1, 2};
    static const int second[3] = {2, 3, 0};
    return splitQuad(*this, f, first, second);
}

bool KZMeshNode::triangulateQuadAlt(int f)
{
    static const int first[3] = {1, 2, 3};
    static const int second[3] = {3, 0, 1};
    return splitQuad(*this, f, first, second);
}

// --- Edge separation ---------------------------------------------------------------------------

bool KZMeshNode::separateEdges(quint8 mask)
{
    if (!document())
        return true;

    // Marked edges are selected; their ends (occupied slots only) are the vertices to split.
    QVector<KZEdge *> marked;
    for (KZEdge *edge : qAsConst(m_edges)) {
        if (edge->flags & mask)
            marked.append(edge);
    }
    QSet<qint32> ends;
    for (KZEdge *edge : qAsConst(marked)) {
        selectEdge(edge, true);
        for (qint32 v : {qint32(edge->lower), qint32(edge->higher)}) {
            if (v >= 0 && v < vertexCount() && vertexAt(v))
                ends.insert(v);
        }
    }
    // Undo rebuilds the edge table after every face and vertex is back. (Redo rebuilds it now:
    // the edge records taken above are not used past this point.)
    buildEdge();

    QVector<qint32> split = ends.values().toVector();
    std::sort(split.begin(), split.end());

    auto occupiedFaces = [this](qint32 v) {
        QVector<qint32> faces;
        for (qint32 f : qAsConst(vertexAt(v)->faces)) {
            if (occupiedFace(*this, f))
                faces.append(f);
        }
        return faces;
    };

    // How each pair of faces around a split vertex meets.
    QHash<quint64, quint32> pairs;
    for (qint32 v : qAsConst(split)) {
        const QVector<qint32> faces = occupiedFaces(v);
        for (qint32 f1 : faces) {
            for (qint32 f2 : faces) {
                if (f1 == f2)
                    continue;
                if (const KZEdge *shared = findSharedEdge(f1, f2))
                    pairs.insert(facePairKey(f1, f2),
                                 (shared->flags & mask) ? MeetAtMarkedEdge : MeetAtUnmarkedEdge);
            }
        }
    }

    for (qint32 v : qAsConst(split)) {
        // Fans: faces joined by an unmarked edge end in one group; a marked edge keeps the faces
        // on its two sides apart.
        const QVector<qint32> faces = occupiedFaces(v);
        QVector<QVector<qint32>> groups;
        for (qint32 f : faces)
            groups.append(QVector<qint32>{f});
        for (int a = 0; a < groups.size(); ++a) {
            for (int i = 0; i < groups[a].size(); ++i) {
                const qint32 x = groups[a][i];
                for (int b = 0; b < groups.size(); ++b) {
                    if (b == a)
                        continue;
                    for (int j = 0; j < groups[b].size(); ++j) {
                        const qint32 y = groups[b][j];
                        if (y == x || pairs.value(facePairKey(x, y)) != MeetAtUnmarkedEdge)
                            continue;
                        groups[a].append(y);
                        groups[b].remove(j);
                        --j;
                    }
                }
            }
        }

        const zvm::Vector3 position = vertexPosition(v);
        for (const QVector<qint32> &group : qAsConst(groups)) {
            if (group.isEmpty())
                continue;
            const int added = addVertex(position);
            if (added < 0)
                return true;
            KZVertex record;
            record.assign(*vertexAt(added));
            for (qint32 g : group) {
                KZFace face;
                face.assign(*faceAt(g));
                replaceCorners(face, v, added);
                record.addFace(g);
                editVertexTopology(added, record);
                editFaceTopology(g, face);
            }
        }
    }

    // The old vertices lose their faces first, so that their deletion touches no face.
    for (qint32 v : qAsConst(split)) {
        KZVertex emptied;
        emptied.assign(*vertexAt(v));
        emptied.clearFaces();
        editVertexTopology(v, emptied);
        deleteVertex(v);
    }
    return true;
}

// --- Vertex replacement and merge ----------------------------------------------------------------

void KZMeshNode::replaceVertex(int kept, int removed)
{
    if (isLocked() || kept == removed || !vertexSlotOccupied(*this, kept)
        || !vertexSlotOccupied(*this, removed) || !document())
        return;
    KZVertex keptRecord;
    keptRecord.assign(*vertexAt(kept));
    KZVertex removedRecord;
    removedRecord.assign(*vertexAt(removed));

    // The removed vertex's faces move over. A face slot emptied earlier (a merge deletes the
    // shared faces first) is not listed with the kept vertex: it would keep an unused vertex alive.
    for (qint32 g : qAsConst(removedRecord.faces)) {
        const KZFace *face = occupiedFace(*this, g);
        if (!face)
            continue;
        KZFace copy;
        copy.assign(*face);
        replaceCorners(copy, removed, kept);
        editFaceTopology(g, copy);
        keptRecord.addFace(g);
    }
    editVertexTopology(kept, keptRecord);
    KZVertex emptied;
    emptied.assign(removedRecord);
    emptied.clearFaces();
    editVertexTopology(removed, emptied);
    deleteVertex(removed);

    // Line faces that now lie on a side of another face go; of two coinciding line faces the
    // second pass finds the first one deleted, so one survives.
    auto coincides = [this](qint32 g, const QVector<qint32> &others) {
        const KZFace *line = occupiedFace(*this, g);
        if (!line || line->cornerCount != 2)
            return false;
        for (qint32 h : others) {
            const KZFace *face = occupiedFace(*this, h);
            if (h != g && face && hasSide(*face, line->vertexIndices[0], line->vertexIndices[1]))
                return true;
        }
        return false;
    };
    for (qint32 g : qAsConst(keptRecord.faces)) {
        if (coincides(g, removedRecord.faces))
            deleteFace(g);
    }
    for (qint32 g : qAsConst(removedRecord.faces)) {
        if (coincides(g, keptRecord.faces))
            deleteFace(g);
    }
}

void KZMeshNode::mergeVertex(int removed, int kept)
{
    if (isLocked() || removed == kept || !vertexSlotOccupied(*this, removed)
        || !vertexSlotOccupied(*this, kept))
        return;
    KZSolution *solution = document();
    if (!solution)
        return;
    KZUndoMacro macro(solution, tr("Merge Vertex"));

    const QVector<qint32> removedFaces = vertexAt(removed)->faces;
    QVector<qint32> shared;
    QVector<KZFace> sharedCopies;
    for (qint32 f : removedFaces) {
        const KZFace *face = occupiedFace(*this, f);
        if (face && vertexAt(kept)->hasFace(f)) {
            shared.append(f);
            sharedCopies.append(*face);
        }
    }

    QVector<KZSideRecord> sides;
    for (int i = 0; i < shared.size(); ++i) {
        const KZFace &copy = sharedCopies.at(i);
        deleteFace(shared.at(i));
        replaceVertex(kept, removed);  // acts on the first call only

        const int keptCorner = faceCornerIndex(kept, &copy);
        const int removedCorner = faceCornerIndex(removed, &copy);
        if (copy.cornerCount < 3 || keptCorner < 0 || removedCorner < 0)
            continue;
        KZSideRecord side;
        side.keptUV = copy.uvs[keptCorner];
        side.keptFlags = copy.cornerFlags[keptCorner];
        side.keptColor = copy.color(keptCorner);
        side.removedUV = copy.uvs[removedCorner];
        side.removedFlags = copy.cornerFlags[removedCorner];
        side.removedColor = copy.color(removedCorner);
        sides.append(side);
        if (copy.cornerCount != 4 || (keptCorner - removedCorner + 4) % 4 == 2)
            continue;  // a triangle, or a quad folded across its diagonal, just goes

        // The quad's other side survives as a triangle with the kept vertex.
        auto free = [&](int c) {
            const qint32 v = copy.vertexIndices[c % 4];
            return v != kept && v != removed;
        };
        int k = 0;
        while (k < 4 && !(free(k) && free(k + 1)))
            ++k;
        if (k == 4)
            continue;
        KZFace triangle;
        triangle.assign(copy);
        triangle.cornerCount = 3;
        triangle.copyCorner(0, copy, k);
        triangle.copyCorner(1, copy, (k + 1) % 4);
        triangle.copyCorner(2, copy, keptCorner);
        const int added = addFace(3, triangle.vertexIndices);
        if (added >= 0)
            editFaceTopology(added, triangle);
        sides.append(side);
    }
    if (shared.isEmpty())
        replaceVertex(kept, removed);

    // UVs stay continuous: a corner of the removed vertex's other faces that had the removed
    // vertex's UV on a collapsed face takes the kept vertex's UV there.
    for (qint32 g : removedFaces) {
        const KZFace *face = occupiedFace(*this, g);
        if (!face || face->cornerCount < 3 || shared.contains(g))
            continue;
        bool done = false;
        for (int c = 0; c < kzmeshslots::cornersOf(*face) && !done; ++c) {
            for (const KZSideRecord &side : qAsConst(sides)) {
                if (face->uvs[c] == side.removedUV) {
                    editFaceUV(g, c, side.keptUV);  // pushes only when the UV differs
                    done = true;
                    break;
                }
            }
        }
    }
}

// --- Deleting the selection ----------------------------------------------------------------------

void deleteSelection(quint32 mask)
{
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    QList<KZMeshNode *> meshes;
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh && !mesh->isDeleted() && mesh->isSelected() && !mesh->isLocked() && !mesh->isTopologyLocked()
            && hasSelectedElement(mesh))
            meshes.append(mesh);
    }
    if (meshes.isEmpty())
        return;
    KZSolution *solution = document();
    if (!solution)
        return;
    KZUndoMacro macro(solution, QObject::tr("Delete Selection Node"));

    // These change nothing now; undone after the topology is back, they restore the edge table
    // with its weights and its selection.
    for (KZMeshNode *mesh : qAsConst(meshes)) {
        const QList<KZEdge *> edges = mesh->edges().values();
        for (const KZEdge *edge : edges) {
            if (edge->flags & KZEdge::Selected)
                mesh->selectEdge(edge, true);
            if (mesh->edgeWeight(edge) != 0.0f)
                mesh->keepEdgeWeight(edge);
        }
        mesh->buildEdge();
    }

    if (mask & DeleteFaces) {
        for (KZMeshNode *mesh : qAsConst(meshes)) {
            for (int f = 0; f < mesh->faceCount(); ++f) {
                const KZFace *face = mesh->faceAt(f);
                if (face && (face->flags & KZFace::Selected) && face->cornerCount != 2)
                    mesh->deleteFace(f);
            }
        }
        // A selected edge's line face goes with it; the mark keeps the edge step from deleting
        // the faces along that edge.
        for (KZMeshNode *mesh : qAsConst(meshes)) {
            const QList<KZEdge *> edges = mesh->edges().values();
            // Each pair is looked up once, so deleting a line on the way changes no later answer.
            const QHash<quint64, int> lines = mesh->linePolygonSlots();
            for (KZEdge *edge : edges) {
                if (!(edge->flags & KZEdge::Selected))
                    continue;
                const int line = lines.value(edge->key(), -1);
                if (line < 0)
                    continue;
                mesh->setFaceFlags(line, KZFace::Selected);
                mesh->selectEdge(edge, false);
                mesh->deleteFace(line);
                mesh->setEdgeFlags(edge, KZEdge::Deleted);
            }
        }
    }

    if (mask & DeleteVertices) {
        for (KZMeshNode *mesh : qAsConst(meshes)) {
            for (int v = 0; v < mesh->vertexCount(); ++v) {
                const KZVertex *vertex = mesh->vertexAt(v);
                if (vertex && (vertex->flags & KZVertex::Selected))
                    mesh->deleteVertex(v);
            }
        }
    }

    if (mask & DeleteEdges) {
        for (KZMeshNode *mesh : qAsConst(meshes)) {
            const QList<KZEdge *> edges = mesh->edges().values();
            for (KZEdge *edge : edges) {
                if (edge->flags & KZEdge::Deleted) {
                    mesh->clearEdgeFlags(edge, KZEdge::Deleted);
                    continue;
                }
                if (!(edge->flags & KZEdge::Selected))
                    continue;
                const QVector<qint32> faces = edge->faces;
                for (qint32 f : faces) {
                    if (!occupiedFace(*mesh, f))
                        continue;
                    mesh->selectEdge(edge, false);
                    mesh->deleteFace(f);
                }
            }
        }
    }

    // No mark outlives the call: a later deletion must not skip a selected edge.
    for (KZMeshNode *mesh : qAsConst(meshes)) {
        for (KZEdge *edge : mesh->edges()) {
            if (edge->flags & KZEdge::Deleted)
                mesh->clearEdgeFlags(edge, KZEdge::Deleted);
        }
    }
}
