#include "mesh/kzmeshfaceparts.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

namespace {

// Pending updates other than flag changes may change the faces or the edge table.
bool settled(const KZMeshNode *mesh)
{
    return (mesh->dirty() & ~quint32(KZMeshNode::DirtyFaceFlags | KZMeshNode::DirtySelection)) == 0;
}

// How many records ahead a pass over records asks for them.
constexpr int kAhead = 8;

inline void prefetch(const void *record)
{
#if defined(__GNUC__)
    __builtin_prefetch(record);
#else
    Q_UNUSED(record);
#endif
}

// The root of x's part, halving the path on the way.
qint32 findRoot(qint32 *parent, qint32 x)
{
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// True when face g has a and b as neighbouring corners.
bool faceHasSide(const KZFace *g, qint32 a, qint32 b)
{
    const int n = qBound(0, int(g->cornerCount), 4);
    for (int i = 0; i < n; ++i) {
        const qint32 p = g->vertexIndices[i];
        const qint32 q = g->vertexIndices[(i + 1) % n];
        if ((p == a && q == b) || (p == b && q == a))
            return true;
    }
    return false;
}

} // namespace

KZMeshFaceParts::KZMeshFaceParts() = default;
KZMeshFaceParts::~KZMeshFaceParts() = default;

void KZMeshFaceParts::clear()
{
    m_mesh.clear();
    m_part.clear();
    m_part.shrink_to_fit();
}

bool KZMeshFaceParts::isCurrent(const KZMeshNode *mesh) const
{
    return mesh && m_mesh == mesh && settled(mesh) && m_stamp == mesh->topologyStamp()
           && m_vertexCount == mesh->vertexCount() && m_faceCount == mesh->faceCount()
           && m_edgeCount == mesh->edgeCount();
}

bool KZMeshFaceParts::build(const KZMeshNode *mesh)
{
    // The labels keep their memory for the next build (a mesh edited between hovers).
    m_mesh.clear();
    m_part.clear();
    // The mesh knows whether its edge table lists every side of every face as they are: no
    // update pending, no raw edit since the table was built, no corner on an empty vertex slot.
    if (!mesh || !settled(mesh) || !mesh->edgesListEveryFaceSide())
        return false;
    const int faceCount = mesh->faceCount();

    // Each face starts as its own part; an empty slot has none. Only the slot vector is read,
    // not the records.
    m_part.resize(size_t(faceCount));
    qint32 *parent = m_part.data();
    KZFace *const *records = mesh->faces().constData();
    for (int f = 0; f < faceCount; ++f)
        parent[f] = records[f] ? f : -1;

    // The faces of each edge join one part. The edge records are read in memory order, ahead of
    // their turn: the pass is bound by memory, not by work.
    bool listed = true;
    mesh->forEachEdgeBatch([&](KZEdge *const *edges, int count) {
        for (int e = 0; e < count; ++e) {
            if (e + kAhead < count)
                prefetch(edges[e + kAhead]);
            const QVector<qint32> &faces = edges[e]->faces;
            const int n = faces.size();
            if (n == 0)
                continue;
            const qint32 *list = faces.constData();
            const qint32 first = list[0];
            if (first < 0 || first >= faceCount || parent[first] < 0) {
                listed = false;
                continue;
            }
            for (int i = 1; i < n; ++i) {
                const qint32 g = list[i];
                if (g < 0 || g >= faceCount || parent[g] < 0) {
                    listed = false;
                    continue;
                }
                const qint32 a = findRoot(parent, first);
                const qint32 b = findRoot(parent, g);
                if (a != b)
                    parent[qMax(a, b)] = qMin(a, b);
            }
        }
    });
    // A table naming an empty or missing face slot does not describe these faces.
    if (!listed) {
        clear();
        return false;
    }
    // Every face names its root directly.
    for (int f = 0; f < faceCount; ++f) {
        if (parent[f] >= 0)
            parent[f] = findRoot(parent, f);
    }

    m_mesh = mesh;
    m_stamp = mesh->topologyStamp();
    m_vertexCount = mesh->vertexCount();
    m_faceCount = faceCount;
    m_edgeCount = mesh->edgeCount();
    return true;
}

int KZMeshFaceParts::partOf(int f) const
{
    return f >= 0 && size_t(f) < m_part.size() ? m_part[size_t(f)] : -1;
}

QVector<int> KZMeshFaceParts::faces(int f) const
{
    QVector<int> out;
    const qint32 part = partOf(f);
    if (part < 0)
        return out;
    out.reserve(int(m_part.size()) - part);
    const qint32 *labels = m_part.data();
    const int count = int(m_part.size());
    for (int g = part; g < count; ++g) {  // the root is the part's lowest face
        if (labels[g] == part)
            out.append(g);
    }
    return out;
}

void KZMeshFaceParts::mark(KZMeshNode *mesh, int f, quint8 faceBits, quint8 edgeBits) const
{
    const qint32 part = partOf(f);
    if (!mesh || part < 0)
        return;
    const qint32 *labels = m_part.data();
    const int count = int(m_part.size());
    mesh->reserveHotMarks(count - part, mesh->edgeCount());
    KZFace *const *records = mesh->faces().constData();
    for (int g = part; g < count; ++g) {
        if (g + kAhead < count && labels[g + kAhead] == part)
            prefetch(records[g + kAhead]);
        if (labels[g] == part)
            mesh->setFaceFlags(g, faceBits);
    }
    // An edge is in the part of its faces (one part for all of them).
    mesh->forEachEdgeBatch([&](KZEdge *const *edges, int n) {
        for (int e = 0; e < n; ++e) {
            if (e + kAhead < n)
                prefetch(edges[e + kAhead]);
            KZEdge *edge = edges[e];
            if (edge->faces.isEmpty())
                continue;
            const qint32 g = edge->faces.constFirst();
            if (g >= 0 && g < count && labels[g] == part)
                mesh->setEdgeFlags(edge, edgeBits);
        }
    });
}

QVector<int> KZMeshFaceParts::walk(const KZMeshNode *mesh, int f)
{
    QVector<int> reachedFaces;
    if (!mesh || f < 0 || f >= mesh->faceCount() || !mesh->faceAt(f))
        return reachedFaces;
    // Every face enters once, the first time a side of a reached face leads to it.
    QVector<quint8> reached(mesh->faceCount(), 0);
    reachedFaces.append(f);
    reached[f] = 1;
    for (int i = 0; i < reachedFaces.size(); ++i) {
        const KZFace *record = mesh->faceAt(reachedFaces.at(i));
        // The faces across each side: those of the side's first vertex that share the side.
        const int n = qBound(0, int(record->cornerCount), 4);
        for (int c = 0; c < n; ++c) {
            const qint32 a = record->vertexIndices[c];
            const qint32 b = record->vertexIndices[(c + 1) % n];
            const KZVertex *vertex = a >= 0 && a < mesh->vertexCount() ? mesh->vertexAt(a) : nullptr;
            if (!vertex)
                continue;
            for (qint32 other : vertex->faces) {
                if (other < 0 || other >= reached.size() || reached.at(other))
                    continue;
                const KZFace *candidate = mesh->faceAt(other);
                if (candidate && faceHasSide(candidate, a, b)) {
                    reached[other] = 1;
                    reachedFaces.append(other);
                }
            }
        }
    }
    return reachedFaces;
}
