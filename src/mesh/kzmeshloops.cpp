// Topological selection walks of KZMeshNode: the edge loop through quad vertices and the flood
// over connected faces.

#include "mesh/kzmeshnode.h"

#include "mesh/kzmeshrecords.h"

#include <QSet>
#include <QVector>

#include <algorithm>

namespace {

bool hasCorner(const KZFace *face, qint32 v)
{
    for (int c = 0; c < face->cornerCount && c < 4; ++c) {
        if (face->vertexIndices[c] == v)
            return true;
    }
    return false;
}

// The occupied face slots a list of face indices names, in list order.
QVector<const KZFace *> facesOf(const KZMeshNode *mesh, const QVector<qint32> &indices)
{
    QVector<const KZFace *> faces;
    faces.reserve(indices.size());
    for (qint32 f : indices) {
        if (f >= 0 && f < mesh->faceCount() && mesh->faceAt(f))
            faces.append(mesh->faceAt(f));
    }
    return faces;
}

bool anyHasCorner(const QVector<const KZFace *> &faces, qint32 v)
{
    return std::any_of(faces.cbegin(), faces.cend(), [v](const KZFace *f) { return hasCorner(f, v); });
}

// The vertex the loop continues to from pivot v, having come along the edge (u, v) whose faces are
// curFaces; -1 when the walk ends at v.
qint32 nextLoopVertex(const KZMeshNode *mesh, qint32 u, qint32 v, const QVector<const KZFace *> &curFaces)
{
    if (v < 0 || v >= mesh->vertexCount() || !mesh->vertexAt(v))
        return -1;
    const KZVertex *pivot = mesh->vertexAt(v);
    if (pivot->faces.size() == 1 || pivot->faces.size() > 4)
        return -1;

    // Beside: the faces along the current edge; ahead: the others.
    QVector<const KZFace *> beside, ahead;
    for (const KZFace *face : facesOf(mesh, pivot->faces))
        (hasCorner(face, u) ? beside : ahead).append(face);

    qint32 w = -1;
    if (ahead.size() == 2) {
        const KZFace *first = ahead.at(0);
        const KZFace *second = ahead.at(1);
        const bool bothTriangles = first->cornerCount == 3 && second->cornerCount == 3;
        if ((beside.size() == 1 && bothTriangles)
            || (first->cornerCount == 2 && second->cornerCount == 2)
            || (curFaces.isEmpty() && bothTriangles)) {
            return -1;
        }
        for (int c = 0; c < first->cornerCount && c < 4 && w < 0; ++c) {
            const qint32 corner = first->vertexIndices[c];
            if (corner != v && hasCorner(second, corner))
                w = corner;
        }
    } else if (ahead.size() == 1 && !curFaces.isEmpty()) {
        const KZFace *f = ahead.at(0);
        switch (f->cornerCount) {
        case 2:
            w = f->vertexIndices[0] == v ? f->vertexIndices[1] : f->vertexIndices[0];
            break;
        case 3:
            for (int c = 0; c < 3 && w < 0; ++c) {
                const qint32 corner = f->vertexIndices[c];
                const bool missing = std::any_of(beside.cbegin(), beside.cend(),
                                                 [corner](const KZFace *a) { return !hasCorner(a, corner); });
                if (corner != v && missing)
                    w = corner;
            }
            break;
        case 4:
            for (int c = 0; c < 4 && w < 0; ++c) {
                const qint32 corner = f->vertexIndices[c];
                if (corner != v && !anyHasCorner(beside, corner) && f->vertexIndices[(c + 2) % 4] != v)
                    w = corner;
            }
            break;
        default:
            break;
        }
    }
    return w;
}

} // namespace

void KZMeshNode::selectEdgeLoop(KZEdge *edge, bool direction, int mark)
{
    // Only these marks show on the edge at once; with any other the walk could not tell where a
    // closed loop ends.
    if (!edge || (mark != KZEdge::Selected && mark != KZEdge::Hot))
        return;

    const KZEdge *prev = nullptr;
    KZEdge *cur = edge;
    for (;;) {
        const QVector<const KZFace *> curFaces = facesOf(this, cur->faces);
        if (std::any_of(curFaces.cbegin(), curFaces.cend(), [](const KZFace *f) { return f->cornerCount == 3; }))
            return;

        qint32 v = qint32(direction ? cur->lower : cur->higher);
        qint32 u = qint32(direction ? cur->higher : cur->lower);
        if (prev && (quint32(v) == prev->lower || quint32(v) == prev->higher))
            std::swap(u, v);

        const qint32 w = nextLoopVertex(this, u, v, curFaces);
        if (w < 0 || anyHasCorner(curFaces, w))
            return;
        KZEdge *next = findEdge(v, w);
        if (!next || (next->flags & mark))
            return;

        if (mark == KZEdge::Selected)
            selectEdge(next, true);
        else
            setEdgeFlags(next, KZEdge::Hot);
        // A refused push leaves the edge unmarked; stop rather than walk a ring forever.
        if (!(next->flags & mark))
            return;
        prev = cur;
        cur = next;
    }
}

void KZMeshNode::selectConnectedFaces(int f, bool stopAtSelectedEdges)
{
    if (isLocked())
        return;

    QSet<qint32> reached{f};
    QVector<quint8> visited(faceCount(), 0);
    for (;;) {
        const int sizeBefore = reached.size();
        const QSet<qint32> pass = reached;
        for (qint32 g : pass) {
            if (g < 0 || g >= faceCount() || visited.at(g))
                continue;
            if (const KZFace *face = faceAt(g)) {
                const int n = qBound(0, face->cornerCount, 4);
                for (int i = 0; i < n; ++i) {
                    const KZEdge *side = findEdge(face->vertexIndices[i], face->vertexIndices[(i + 1) % n]);
                    if (!side || (stopAtSelectedEdges && (side->flags & KZEdge::Selected)))
                        continue;
                    for (qint32 other : side->faces)
                        reached.insert(other);
                }
            }
            visited[g] = 1;
        }
        if (reached.size() <= sizeBefore)
            break;
    }

    // Ascending order, so that the undo history does not depend on hashing.
    QVector<qint32> order(reached.cbegin(), reached.cend());
    std::sort(order.begin(), order.end());
    for (qint32 g : order) {
        const KZFace *face = g >= 0 && g < faceCount() ? faceAt(g) : nullptr;
        if (face && !(face->flags & (KZFace::Selected | KZFace::Hidden)))
            selectFace(g, true);
    }
}
