#include "mesh/kzmeshnode.h"

#include "app/kzmemory.h"
#include "app/kzparallel.h"
#include "mesh/kzfacesidegroups.h"
#include "mesh/kzstorededges.h"
#include "mesh/kzmeshnormals.h"
#include "mesh/kzmeshpickindex.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzrecordpool.h"
#include "modifiers/kzmodifiernode.h"
#include "render/kzrenderer.h"
#include "render/kzrenderermesh.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "scene/kztagbase.h"
#include "scene/kzvariantnode.h"

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <numeric>
#include <utility>
#include <vector>

namespace {

const float kDefaultSmoothAngle = 60.0f;

// Corner counts outside 0..4 would overrun the fixed corner arrays.
int boundedCornerCount(int count)
{
    Q_ASSERT(count >= 0 && count <= 4);
    return qBound(0, count, 4);
}

template<typename Fn>
void forEachLiveTag(const KZContainerNode *node, Fn fn)
{
    // A copy: a hook may change the list.
    const QList<KZTagBase *> tags = node->tags();
    for (KZTagBase *tag : tags) {
        if (tag && !tag->isDeleted())
            fn(tag);
    }
}

template<typename Fn>
void forEachModifier(const QList<KZModifierStackEntry> &stack, Fn fn)
{
    for (const KZModifierStackEntry &entry : stack) {
        if (entry.modifier)
            fn(entry.modifier);
    }
}

// --- Live lists ---------------------------------------------------------------------------------

// What one slice of a live-list walk found. While every slot of the slice is live, nothing is
// written (the slice's part of the list is its part of the slots); the records of a slice with a
// gap are collected in its own list, from the slice's first slot on.
template<typename T>
struct LiveSlice
{
    int live = 0;
    bool whole = true;  // every slot of the slice is live
    std::vector<T *> records;
};

template<typename T>
void noteLive(LiveSlice<T> &slice, T *record)
{
    if (!slice.whole)
        slice.records.push_back(record);
    ++slice.live;
}

// The slice's first gap: the live records so far are the slots before it.
template<typename T>
void noteGap(LiveSlice<T> &slice, T *const *records, int begin, int at)
{
    if (!slice.whole)
        return;
    slice.whole = false;
    slice.records.reserve(size_t(at - begin) + 64);
    slice.records.assign(records + begin, records + at);
}

// One slice of the vertex slots: a vertex in use gets its slot index and is listed, in slot order.
void gatherLiveVertices(const QVector<KZVertex *> &vertices, int begin, int end,
                        LiveSlice<KZVertex> &slice)
{
    KZVertex *const *records = vertices.constData();
    for (int i = begin; i < end; ++i) {
        KZVertex *vertex = records[i];
        if (vertex && !vertex->faces.isEmpty()) {
            vertex->index = i;
            noteLive(slice, vertex);
        } else {
            noteGap(slice, records, begin, i);
        }
    }
}

struct FaceSlice : LiveSlice<KZFace>
{
    int triangles = 0;
    QVector<qint32> shaders;  // distinct, in order of first use
};

// One slice of the face slots: every face adds its triangles (1 for a triangle, 2 for a quad; any
// other corner count sets its front flag instead); a face of at least two corners is live: it gets
// its slot index, is listed in slot order and its shader is collected.
void gatherLiveFaces(const QVector<KZFace *> &faces, int begin, int end, FaceSlice &slice)
{
    KZFace *const *records = faces.constData();
    int triangles = 0;
    bool haveLast = false;
    qint32 lastShader = 0;
    for (int f = begin; f < end; ++f) {
        KZFace *face = records[f];
        if (!face) {
            noteGap(slice, records, begin, f);
            continue;
        }
        const qint32 corners = face->cornerCount;
        if (corners == 3)
            triangles += 1;
        else if (corners == 4)
            triangles += 2;
        else
            face->front = 1;
        if (corners < 2) {
            noteGap(slice, records, begin, f);
            continue;
        }
        face->index = f;
        noteLive(slice, face);
        // Meshes use few shaders, so a short list searched linearly beats a hash; runs of one
        // shader skip even that.
        const qint32 shader = face->shaderIndex;
        if (haveLast && shader == lastShader)
            continue;
        haveLast = true;
        lastShader = shader;
        if (!slice.shaders.contains(shader))
            slice.shaders.append(shader);
    }
    slice.triangles = triangles;
}

// The live list of the slices' findings. When every slot is live it is the slot vector itself,
// sharing its buffer: a mesh without gaps keeps one list of records, not two (the first slot edit
// after that copies the slots, and the live list keeps what it listed). Otherwise the list keeps
// its own buffer, reused from the last walk unless that buffer was the slots'.
template<typename T, typename Slice>
void joinLive(const QVector<T *> &slotList, QVector<T *> &live, const std::vector<Slice> &slices)
{
    const int count = slotList.size();
    int total = 0;
    bool whole = true;
    for (const Slice &slice : slices) {
        total += slice.live;
        whole = whole && slice.whole;
    }
    if (whole) {
        live = slotList;
        return;
    }
    if (live.isSharedWith(slotList))
        live = QVector<T *>();
    live.resize(total);
    T **out = live.data();
    const int sliceCount = int(slices.size());
    for (int s = 0; s < sliceCount; ++s) {
        const Slice &slice = slices[size_t(s)];
        const int begin = int(qint64(count) * s / sliceCount);
        const T *const *from = slice.whole ? slotList.constData() + begin : slice.records.data();
        std::memcpy(out, from, size_t(slice.live) * sizeof(T *));
        out += slice.live;
    }
}

// Before the slots are written, a live list that shares their buffer takes a copy of its own, so
// the slots keep theirs: pointers into the slot vector stay valid and a loop over it sees the
// writes, as when the lists were always apart; the live list keeps what the last walk listed.
template<typename T>
void unshareLive(QVector<T *> &live, const QVector<T *> &slotList)
{
    if (!live.isSharedWith(slotList))
        return;
    QVector<T *> own = live;
    own.detach();
    live = std::move(own);
}

// Rebuilds the live vertex and face lists and the sorted list of used shaders, sets the live
// records' indices and the front flag of faces that are neither triangles nor quads; returns the
// triangle count. Large meshes are walked in parallel slices: every record is written by one job
// only and the lists keep slot order, so the result is the same.
int gatherLiveElements(const QVector<KZVertex *> &vertices, const QVector<KZFace *> &faces,
                       QVector<KZVertex *> &liveVertices, QVector<KZFace *> &liveFaces,
                       QVector<qint32> &usedShaders)
{
    const int vertexCount = vertices.size();
    const int faceCount = faces.size();
    const int vertexSlices = KZParallel::slicesFor(vertexCount);
    const int faceSlices = KZParallel::slicesFor(faceCount);
    std::vector<LiveSlice<KZVertex>> vertexResults(static_cast<size_t>(vertexSlices));
    std::vector<FaceSlice> faceResults(static_cast<size_t>(faceSlices));

    auto runJob = [&](int job) {
        if (job < vertexSlices) {
            const int begin = int(qint64(vertexCount) * job / vertexSlices);
            const int end = int(qint64(vertexCount) * (job + 1) / vertexSlices);
            gatherLiveVertices(vertices, begin, end, vertexResults[size_t(job)]);
        } else {
            const int s = job - vertexSlices;
            const int begin = int(qint64(faceCount) * s / faceSlices);
            const int end = int(qint64(faceCount) * (s + 1) / faceSlices);
            gatherLiveFaces(faces, begin, end, faceResults[size_t(s)]);
        }
    };
    if (vertexSlices + faceSlices <= 2) {
        runJob(0);
        runJob(1);
    } else {
        KZParallel::forEach(vertexSlices + faceSlices, runJob);
    }

    joinLive(vertices, liveVertices, vertexResults);
    joinLive(faces, liveFaces, faceResults);
    int triangles = 0;
    usedShaders.resize(0);
    for (const FaceSlice &slice : faceResults) {
        triangles += slice.triangles;
        for (qint32 shader : slice.shaders) {
            if (!usedShaders.contains(shader))
                usedShaders.append(shader);
        }
    }
    std::sort(usedShaders.begin(), usedShaders.end());
    return triangles;
}

} // namespace

namespace {

// Where face records start past a cache-line boundary so that a record's corner normals lie in
// one line (when the record size is a whole number of lines): the normal passes then read one
// line per face instead of two.
constexpr size_t faceRecordLead()
{
    const size_t line = 64;
    const size_t normals = offsetof(KZFace, normals);
    if (sizeof(KZFace) % line != 0)
        return 0;
    for (size_t lead = 0; lead < line; lead += alignof(KZFace)) {
        if ((lead + normals) % line + sizeof(KZFace::normals) <= line)
            return lead;
    }
    return 0;
}

static_assert(sizeof(KZFace) % 64 != 0
                  || (faceRecordLead() + offsetof(KZFace, normals)) % 64 + sizeof(KZFace::normals) <= 64,
              "a face record's corner normals lie in one cache line");

} // namespace

namespace kzmeshnode {

// How many faces ahead the edge builds fetch the table slots of a face's sides.
constexpr int kSidePrefetchFaces = 6;

// Fetches the home slots of face f's sides (nothing past the last slot or for an empty one).
void prefetchFaceSides(const KZEdgeTable &edges, const QVector<KZFace *> &faces, int f)
{
    if (f >= faces.size())
        return;
    const KZFace *face = faces.at(f);
    if (!face || face->cornerCount <= 0)
        return;
    const int n = qBound(1, face->cornerCount, 4);
    for (int i = 0; i < n; ++i)
        edges.prefetch(KZEdge::makeKey(face->vertexIndices[i], face->vertexIndices[(i + 1) % n]));
}

} // namespace kzmeshnode

struct KZMeshNode::RecordPools
{
    KZRecordPool<KZVertex> vertices;
    KZRecordPool<KZFace, faceRecordLead()> faces;
    KZRecordPool<KZEdge> edges;
};

KZMeshNode::KZMeshNode()
    : KZMeshNode(FullNode)
{
}

KZMeshNode::KZMeshNode(Role role)
    : m_pools(std::make_unique<RecordPools>())
{
    setNodeType(N_MESH);
    setName(tr("Mesh"));
    // A display shape is no scene node of its own: it offers no ports and makes its value nodes
    // only when asked for them.
    if (role == FullNode) {
        addNodePort(visibleNode(), QStringLiteral("visible"));
        addNodePort(lockNode(), QStringLiteral("locked"));
    }
    setVisible(true);
    setLocked(false);
    m_triangleCount = 0;
    KZSolution *solution = KZSolution::instance();
    if (solution && role == FullNode)
        solution->connectFlagPorts(this);

    m_smoothAngleValue = kDefaultSmoothAngle;
    if (role == FullNode)
        smoothAngleNode();

    for (zvm::Vector4 &color : m_overrideColors)
        color = zvm::Vector4(-1.0f, -1.0f, -1.0f, -1.0f);
    m_dirty = DirtyAll;
    m_changed = RenderAll;
    m_pendingChange = 0;
}

KZMeshNode::~KZMeshNode()
{
    deleteAllRecords();
    // The mirror frees its buffers in the context that made them.
    m_rendererMesh.reset();
    m_smoothAngle.reset();
    m_normals.reset();
}

KZRendererMesh *KZMeshNode::rendererMesh() const
{
    if (!m_rendererMesh)
        m_rendererMesh = std::make_unique<KZRendererMesh>(const_cast<KZMeshNode *>(this));
    return m_rendererMesh.get();
}

KZMeshNormals *KZMeshNode::normalBuilder() const
{
    if (!m_normals)
        m_normals = std::make_unique<KZMeshNormals>();
    return m_normals.get();
}

void KZMeshNode::forgetNormalMoves()
{
    if (m_normals)
        m_normals->forgetMoves();
}

void KZMeshNode::reserveRecords(int vertices, int faces)
{
    m_pools->vertices.reserve(vertices);
    m_pools->faces.reserve(faces);
    m_vertices.reserve(m_vertices.size() + vertices);
    m_faces.reserve(m_faces.size() + faces);
}

void KZMeshNode::deleteAllRecords()
{
    ++m_topologyStamp;
    m_edges.clear();
    m_edgeWeights.clear();
    m_pools->edges.clear();
    // Records made with operator new go one by one; the pools free the rest in blocks. A large
    // mesh's slots are looked through in parallel slices.
    const auto deleteUnpooled = [](const auto &held, const auto &pool) {
        const int count = held.size();
        KZParallel::forEachSlice(count, KZParallel::slicesFor(count), [&](int begin, int end, int) {
            for (int i = begin; i < end; ++i) {
                if (held.at(i) && !pool.owns(held.at(i)))
                    delete held.at(i);
            }
        });
    };
    deleteUnpooled(m_vertices, m_pools->vertices);
    deleteUnpooled(m_faces, m_pools->faces);
    m_pools->vertices.clear();
    m_pools->faces.clear();
}

void KZMeshNode::freeVertex(KZVertex *vertex)
{
    if (!vertex)
        return;
    if (m_pools->vertices.owns(vertex))
        m_pools->vertices.destroy(vertex);
    else
        delete vertex;
}

void KZMeshNode::freeFace(KZFace *face)
{
    if (!face)
        return;
    if (m_pools->faces.owns(face))
        m_pools->faces.destroy(face);
    else
        delete face;
}

// --- Read accessors --------------------------------------------------------------------------

zvm::Vector3 KZMeshNode::vertexPosition(int i) const
{
    return m_vertices.at(i)->position;
}

int KZMeshNode::faceCornerCount(int f) const
{
    return m_faces.at(f)->cornerCount;
}

int KZMeshNode::faceShaderIndex(int f) const
{
    return m_faces.at(f)->shaderIndex;
}

void KZMeshNode::faceVertexIndices(int f, qint32 out[4]) const
{
    const KZFace *face = m_faces.at(f);
    std::copy(face->vertexIndices, face->vertexIndices + 4, out);
}

void KZMeshNode::faceUVs(int f, zvm::Vector2 out[4]) const
{
    const KZFace *face = m_faces.at(f);
    std::copy(face->uvs, face->uvs + 4, out);
}

zvm::Vector3 KZMeshNode::storedPosition(int i) const
{
    return zvm::Vector3(m_storedPositions.at(3 * i), m_storedPositions.at(3 * i + 1),
                        m_storedPositions.at(3 * i + 2));
}

KZFloatNode *KZMeshNode::smoothAngleNode() const
{
    if (!m_smoothAngle) {
        auto *self = const_cast<KZMeshNode *>(this);
        m_smoothAngle = std::make_unique<KZFloatNode>(self);
        m_smoothAngle->setData(m_smoothAngleValue);
        self->addNodePort(m_smoothAngle.get(), tr("smooth angle"));
        connect(m_smoothAngle.get(), &KZVariantNode::refresh, self, &KZMeshNode::refresh);
    }
    return m_smoothAngle.get();
}

float KZMeshNode::smoothAngle() const
{
    return m_smoothAngle ? m_smoothAngle->data() : m_smoothAngleValue;
}

KZEdge *KZMeshNode::findEdge(qint32 a, qint32 b) const
{
    return m_edges.value(KZEdge::makeKey(a, b), nullptr);
}

bool KZMeshNode::hasEdgeFlag(quint8 bits) const
{
    for (const KZEdge *edge : m_edges) {
        if (edge->flags & bits)
            return true;
    }
    return false;
}

KZTagBase *KZMeshNode::findTag(quint32 type) const
{
    const QList<KZTagBase *> tags = this->tags();
    for (KZTagBase *tag : tags) {
        if (tag && !tag->isDeleted() && tag->nodeType() == type)
            return tag;
    }
    return nullptr;
}

KZModifierNode *KZMeshNode::findBoneDeformModifier() const
{
    for (const KZModifierStackEntry &entry : m_modifierStack) {
        if (entry.modifier && entry.modifier->nodeType() == N_MODBONE)
            return entry.modifier;
    }
    return nullptr;
}

// --- Raw edits --------------------------------------------------------------------------------

void KZMeshNode::registerFace(int f, int count, const qint32 *indices)
{
    ++m_topologyStamp;
    countTrackedChange();
    for (int c = 0; c < count; ++c) {
        const qint32 v = indices[c];
        // A corner naming no vertex is the caller's fault; it is not registered anywhere.
        if (v >= 0 && v < m_vertices.size() && m_vertices.at(v))
            m_vertices.at(v)->addFace(f);
    }
}

int KZMeshNode::appendVertex(const zvm::Vector3 &position)
{
    ++m_topologyStamp;
    countTrackedChange();
    unshareLive(m_liveVertices, m_vertices);
    m_vertices.append(m_pools->vertices.create(position));
    return m_vertices.size() - 1;
}

int KZMeshNode::appendFace(int count, const qint32 *indices)
{
    ++m_topologyStamp;
    countTrackedChange();
    count = boundedCornerCount(count);
    KZFace *face = m_pools->faces.create();
    face->cornerCount = count;
    std::copy(indices, indices + count, face->vertexIndices);
    const int f = m_faces.size();
    noteFaceTouched(f);
    registerFace(f, count, indices);
    unshareLive(m_liveFaces, m_faces);
    m_faces.append(face);
    return f;
}

KZFace *KZMeshNode::setFaceTopology(int f, int count, const qint32 *indices)
{
    ++m_topologyStamp;
    countTrackedChange();
    noteFaceTouched(f);
    count = boundedCornerCount(count);
    KZFace *face = m_faces.at(f);
    face->cornerCount = count;
    face->shaderIndex = -1;
    face->front = 1;
    face->flags = 0;
    for (int c = 0; c < 4; ++c) {
        face->cornerFlags[c] = 0;
        face->uvs[c] = zvm::Vector2();
        face->setColor(c, zvm::Vector4());
    }
    std::copy(indices, indices + count, face->vertexIndices);
    registerFace(f, count, indices);
    return face;
}

void KZMeshNode::removeFace(int f)
{
    ++m_topologyStamp;
    countTrackedChange();
    noteFaceTouched(f);
    freeFace(m_faces.at(f));
    unshareLive(m_liveFaces, m_faces);
    m_faces[f] = nullptr;
}

KZVertex *KZMeshNode::newVertexRecord(const KZVertex &source)
{
    return m_pools->vertices.create(source);
}

KZFace *KZMeshNode::newFaceRecord(const KZFace &source)
{
    return m_pools->faces.create(source);
}

void KZMeshNode::freeVertexSlot(int i)
{
    // Emptied first: setVertexAt reads the record it takes out.
    KZVertex *vertex = m_vertices.at(i);
    setVertexAt(i, nullptr);
    freeVertex(vertex);
}

void KZMeshNode::freeFaceSlot(int f)
{
    freeFace(m_faces.at(f));
    setFaceAt(f, nullptr);
}

void KZMeshNode::setVertexAt(int i, KZVertex *vertex)
{
    ++m_topologyStamp;
    countTrackedChange();
    // A vertex that goes while faces name it takes their sides out of the table: the track
    // cannot tell which.
    if (!vertex && m_vertices.at(i) && !m_vertices.at(i)->faces.isEmpty())
        m_edgeTrack.valid = false;
    unshareLive(m_liveVertices, m_vertices);
    m_vertices[i] = vertex;
    if (!vertex)
        m_hasNullSlots = true;
    forgetHotMarks();  // the record may carry marks of its own
}

void KZMeshNode::setFaceAt(int f, KZFace *face)
{
    ++m_topologyStamp;
    countTrackedChange();
    noteFaceTouched(f);
    unshareLive(m_liveFaces, m_faces);
    m_faces[f] = face;
    if (!face)
        m_hasNullSlots = true;
    forgetHotMarks();
}

void KZMeshNode::allocateVertices(int n)
{
    ++m_topologyStamp;
    // Records in the slots belong to the mesh: free them rather than leak them.
    for (KZVertex *vertex : qAsConst(m_vertices))
        freeVertex(vertex);
    unshareLive(m_liveVertices, m_vertices);
    m_vertices.resize(n);
    m_pools->vertices.createMany(n, m_vertices.data());
}

void KZMeshNode::allocateFaces(int n)
{
    ++m_topologyStamp;
    for (KZFace *face : qAsConst(m_faces))
        freeFace(face);
    unshareLive(m_liveFaces, m_faces);
    m_faces.resize(n);
    m_pools->faces.createMany(n, m_faces.data());
}

namespace {

// A fresh edge record of the pair, its faces those of its count sides (each named 4 * face +
// corner by side(k)), in order.
template<typename Side>
void fillFreshEdge(KZEdge *edge, qint32 lower, qint32 higher, int count, Side side)
{
    edge->lower = quint32(lower);
    edge->higher = quint32(higher);
    edge->faces.resize(count);
    qint32 *faces = edge->faces.data();
    for (int k = 0; k < count; ++k)
        faces[k] = side(k) >> 2;
}

// A vertex with this many faces (a pole, a welded point) has them filed apart by buildFaces.
constexpr int kPoleFaces = 4096;

// The counts of a few recently met vertices, kept by one slice of a counting pass and added to
// the shared counts when they leave (and at flush()): a vertex on many faces is then not counted
// by every thread on one cache line.
class PendingCounts
{
public:
    explicit PendingCounts(qint32 *shared)
        : m_shared(shared)
    {
        std::fill(std::begin(m_vertex), std::end(m_vertex), -1);
    }
    void add(qint32 v)
    {
        const int slot = v & (kSlots - 1);
        if (m_vertex[slot] != v) {
            flush(slot);
            m_vertex[slot] = v;
            m_count[slot] = 0;
        }
        ++m_count[slot];
    }
    void flush()
    {
        for (int slot = 0; slot < kSlots; ++slot)
            flush(slot);
    }

private:
    static constexpr int kSlots = 64;
    void flush(int slot)
    {
        if (m_vertex[slot] >= 0)
            __atomic_fetch_add(&m_shared[m_vertex[slot]], m_count[slot], __ATOMIC_RELAXED);
        m_vertex[slot] = -1;
    }

    qint32 *m_shared;
    qint32 m_vertex[kSlots];
    qint32 m_count[kSlots] = {};
};

} // namespace

void KZMeshNode::buildFaces(int vertexCount, int faceCount, const qint32 *counts, const qint32 *corners,
                            bool withEdges, const std::function<void()> &alongside, const KZStoredEdgeKeys &stored)
{
    clear();
    allocateVertices(vertexCount);
    allocateFaces(faceCount);
    // Each vertex lists each of its faces once, in face order: count first, then fill lists
    // allocated at their final size.
    auto registered = [&](int f, int c) {
        const qint32 v = corners[4 * f + c];
        if (v < 0 || v >= vertexCount)
            return false;
        for (int k = 0; k < c; ++k) {
            if (corners[4 * f + k] == v)
                return false;
        }
        return true;
    };
    // The faces are set up and counted, then filed, in parallel slices; each list is put in face
    // order at the end.
    const int faceSlices = KZParallel::slicesFor(faceCount);
    std::unique_ptr<qint32[]> valence(new qint32[size_t(qMax(1, vertexCount))]);
    std::memset(valence.get(), 0, size_t(qMax(0, vertexCount)) * sizeof(qint32));
    qint32 *degree = valence.get();
    KZFace *const *faceSlots = m_faces.constData();
    KZVertex *const *vertexSlots = m_vertices.constData();
    KZParallel::forEachSlice(faceCount, faceSlices, [&](int begin, int end, int) {
        PendingCounts pending(degree);
        for (int f = begin; f < end; ++f) {
            const int count = boundedCornerCount(counts[f]);
            KZFace *face = faceSlots[f];
            face->cornerCount = count;
            std::copy(corners + 4 * f, corners + 4 * f + count, face->vertexIndices);
            for (int c = 0; c < count; ++c) {
                if (registered(f, c))
                    pending.add(corners[4 * f + c]);
            }
        }
        pending.flush();
    });
    // The lists that fit their inline room are sized in parallel. The longer ones take one heap
    // block each, one after another: the heap pages they grow into are faulted in together every
    // so often instead of one by one.
    constexpr int kInlineFaces = decltype(KZVertex::faces)::inlineCapacity;
    const int vertexSlices = KZParallel::slicesFor(vertexCount);
    std::vector<int> longLists(static_cast<size_t>(vertexSlices), 0);
    KZParallel::forEachSlice(vertexCount, vertexSlices, [&](int begin, int end, int job) {
        for (int v = begin; v < end; ++v) {
            if (degree[v] <= kInlineFaces)
                vertexSlots[v]->faces.resize(degree[v]);
            else
                ++longLists[size_t(job)];
        }
    });
    int grown = 0;
    for (int job = 0; job < vertexSlices; ++job) {
        if (longLists[size_t(job)] == 0)
            continue;
        const int begin = int(qint64(vertexCount) * job / vertexSlices);
        const int end = int(qint64(vertexCount) * (job + 1) / vertexSlices);
        for (int v = begin; v < end; ++v) {
            if (degree[v] <= kInlineFaces)
                continue;
            vertexSlots[v]->faces.resize(degree[v]);
            if ((++grown & 4095) == 0)
                kzmemory::followHeapGrowth();
        }
    }
    kzmemory::followHeapGrowth();
    // A pole's faces are listed by each slice on its own and joined in slice order afterwards:
    // no position of its list is taken by every thread from one counter.
    std::vector<std::vector<std::pair<qint32, qint32>>> poleFaces(static_cast<size_t>(faceSlices));
    KZParallel::forEachSlice(faceCount, faceSlices, [&](int begin, int end, int job) {
        for (int f = begin; f < end; ++f) {
            const int count = boundedCornerCount(counts[f]);
            for (int c = 0; c < count; ++c) {
                if (registered(f, c)) {
                    const qint32 v = corners[4 * f + c];
                    KZIndexList<4> &faces = vertexSlots[v]->faces;
                    if (faces.size() >= kPoleFaces)
                        poleFaces[size_t(job)].emplace_back(v, f);
                    else
                        faces.data()[__atomic_sub_fetch(&degree[v], 1, __ATOMIC_RELAXED)] = f;
                }
            }
        }
    });
    for (const auto &slice : poleFaces) {
        for (const auto &pair : slice) {
            KZIndexList<4> &faces = vertexSlots[pair.first]->faces;
            faces.data()[faces.size() - degree[pair.first]--] = pair.second;
        }
    }
    KZParallel::forEachSlice(vertexCount, KZParallel::slicesFor(vertexCount), [&](int begin, int end, int) {
        for (int v = begin; v < end; ++v) {
            qint32 *list = vertexSlots[v]->faces.data();
            const int size = vertexSlots[v]->faces.size();
            if (size > 16) {
                if (!std::is_sorted(list, list + size))
                    std::sort(list, list + size);
                continue;
            }
            for (int k = 1; k < size; ++k) {
                const qint32 moving = list[k];
                int j = k;
                for (; j > 0 && list[j - 1] > moving; --j)
                    list[j] = list[j - 1];
                list[j] = moving;
            }
        }
    });
    if (withEdges) {
        // As rebuildEdges() on the empty table, from the arrays rather than the records.
        ++m_topologyStamp;
        if (!stored.keys || !addStoredFaceEdges(stored, counts, corners, alongside))
            noteEdgesBuilt(addFreshFaceEdges(counts, corners, alongside));
    } else if (alongside) {
        alongside();
    }
}

void KZMeshNode::setVertexPosition(int i, const zvm::Vector3 &position)
{
    m_vertices.at(i)->position = position;
}

void KZMeshNode::setFaceShaderIndex(int f, int shader)
{
    m_faces.at(f)->shaderIndex = shader;
    m_liveListed = false;  // the used shaders are gathered again
}

void KZMeshNode::setFaceUVs(int f, const zvm::Vector2 uvs[4])
{
    std::copy(uvs, uvs + 4, m_faces.at(f)->uvs);
}

void KZMeshNode::setFaceColors(int f, const zvm::Vector4 colors[4])
{
    KZFace *face = m_faces.at(f);
    for (int c = 0; c < 4; ++c)
        face->setColor(c, colors[c]);
}

void KZMeshNode::fillFaceColor(int f, const zvm::Vector4 &color)
{
    KZFace *face = m_faces.at(f);
    for (int c = 0; c < 4; ++c)
        face->setColor(c, color);
}

void KZMeshNode::storePositions(bool withTags)
{
    if (withTags)
        unapplyTags();
    const int size = 3 * m_vertices.size();
    if (m_storedPositions.size() != size)
        m_storedPositions.fill(0.0f, size);
    float *stored = m_storedPositions.data();
    for (int i = 0; i < m_vertices.size(); ++i) {
        if (const KZVertex *vertex = m_vertices.at(i)) {
            stored[3 * i] = vertex->position.x;
            stored[3 * i + 1] = vertex->position.y;
            stored[3 * i + 2] = vertex->position.z;
        }
    }
    if (withTags)
        applyTags();
}

void KZMeshNode::storeSelectedPosition(int i)
{
    m_selectionPositions[i] = m_vertices.at(i)->position;
}

void KZMeshNode::setSmoothAngle(float angle)
{
    if (m_smoothAngle)
        m_smoothAngle->setData(angle);
    else
        m_smoothAngleValue = angle;
    if (!m_faces.isEmpty())
        m_dirty |= DirtyGeometry;
}

void KZMeshNode::forEachEdgeBatch(
    const std::function<void(KZEdge *const *edges, int count)> &visit) const
{
    constexpr int kBatch = 256;
    KZEdge *batch[kBatch];
    int count = 0;
    const auto push = [&](KZEdge *edge) {
        batch[count++] = edge;
        if (count == kBatch) {
            visit(batch, count);
            count = 0;
        }
    };
    // Every record the edge pool holds alive is in the table; the table serves if that ever fails.
    if (m_pools->edges.liveCount() == m_edges.size())
        m_pools->edges.forEachLive(push);
    else
        for (KZEdge *edge : qAsConst(m_edges))
            push(edge);
    if (count > 0)
        visit(batch, count);
}

void KZMeshNode::edgeRecords(std::vector<KZEdge *> &out) const
{
    forEachEdgeBatch([&out](KZEdge *const *edges, int count) { out.insert(out.end(), edges, edges + count); });
}

void KZMeshNode::storeEdgeWeight(const KZEdge *edge, float weight)
{
    Q_ASSERT(edge && m_pools->edges.owns(edge));  // one of this mesh's edges
    quint32 bits;
    std::memcpy(&bits, &weight, sizeof bits);
    if (bits != 0)
        m_edgeWeights.insert(edge, weight);
    else
        m_edgeWeights.remove(edge);
}

KZEdge *KZMeshNode::addFaceToEdge(qint32 f, qint32 a, qint32 b)
{
    ++m_topologyStamp;
    KZEdge *edge = m_edges.findOrInsert(KZEdge::makeKey(a, b), [&] { return m_pools->edges.create(a, b); });
    edge->faces.append(f);
    return edge;
}

// --- Flags ------------------------------------------------------------------------------------

void KZMeshNode::setVertexFlags(int v, quint8 bits)
{
    if ((bits & KZVertex::Hot) && !(m_vertices.at(v)->flags & KZVertex::Hot))
        m_hotVertices.append(v);
    m_vertices.at(v)->flags |= bits;
    m_changed |= RenderVertexData;
    if (bits & KZVertex::Selected)
        m_dirty |= DirtySelection;
}

void KZMeshNode::clearVertexFlags(int v, quint8 bits)
{
    m_vertices.at(v)->flags &= quint8(~bits);
    m_changed |= RenderVertexData;
    if (bits & KZVertex::Selected)
        m_dirty |= DirtySelection;
}

void KZMeshNode::setEdgeFlags(KZEdge *edge, quint8 bits)
{
    if (bits & quint8(~edge->flags) & (KZEdge::Hot | KZEdge::HotThroughFace))
        m_hotEdges.push_back(edge->key());
    edge->flags |= bits;
    m_changed |= RenderVertexData;
    if (bits & KZEdge::Selected)
        m_dirty |= DirtySelection;
}

void KZMeshNode::clearEdgeFlags(KZEdge *edge, quint8 bits)
{
    edge->flags &= quint8(~bits);
    m_changed |= RenderVertexData;
    if (bits & KZEdge::Selected)
        m_dirty |= DirtySelection;
}

void KZMeshNode::setEdgeFlags(quint64 key, quint8 bits)
{
    if (KZEdge *edge = findEdgeByKey(key))
        setEdgeFlags(edge, bits);
}

void KZMeshNode::clearEdgeFlags(quint64 key, quint8 bits)
{
    if (KZEdge *edge = findEdgeByKey(key))
        clearEdgeFlags(edge, bits);
}

void KZMeshNode::setFaceFlags(int f, quint8 bits)
{
    KZFace *face = m_faces.at(f);
    const quint8 old = face->flags;
    if ((bits & KZFace::Hot) && !(old & KZFace::Hot))
        m_hotFaces.push_back(f);
    face->flags |= bits;
    if (face->flags != old)
        m_dirty |= DirtyFaceFlags;
    if (bits & KZFace::Selected)
        m_dirty |= DirtySelection;
    m_changed |= RenderVertexData;
}

void KZMeshNode::clearFaceFlags(int f, quint8 bits)
{
    KZFace *face = m_faces.at(f);
    const quint8 old = face->flags;
    face->flags &= quint8(~bits);
    if (face->flags != old)
        m_dirty |= DirtyFaceFlags;
    if (bits & KZFace::Selected)
        m_dirty |= DirtySelection;
    m_changed |= RenderVertexData;
}

void KZMeshNode::setCornerFlags(int f, int corner, quint8 bits)
{
    if ((bits & KZFace::CornerHot) && !(m_faces.at(f)->cornerFlags[corner] & KZFace::CornerHot))
        m_hotCorners.append(f * 4 + corner);
    m_faces.at(f)->cornerFlags[corner] |= bits;
    m_changed |= RenderVertexData;
    if (bits & KZFace::CornerSelected)
        m_dirty |= DirtySelection;
}

void KZMeshNode::clearCornerFlags(int f, int corner, quint8 bits)
{
    m_faces.at(f)->cornerFlags[corner] &= quint8(~bits);
    m_changed |= RenderVertexData;
    if (bits & KZFace::CornerSelected)
        m_dirty |= DirtySelection;
}

void KZMeshNode::clearAllVertexFlags(quint8 bits)
{
    const quint8 keep = quint8(~bits);
    for (KZVertex *vertex : qAsConst(m_vertices)) {
        if (vertex)
            vertex->flags &= keep;
    }
}

void KZMeshNode::clearAllEdgeFlags(quint8 bits)
{
    // While an update is pending the table may not match the faces yet.
    if (m_dirty)
        return;
    const quint8 mask = bits == KZEdge::Hot ? quint8(KZEdge::Hot | KZEdge::HotThroughFace) : bits;
    const quint8 keep = quint8(~mask);
    for (KZEdge *edge : qAsConst(m_edges))
        edge->flags &= keep;
}

void KZMeshNode::clearAllFaceFlags(quint8 bits)
{
    const quint8 keep = quint8(~bits);
    for (KZFace *face : qAsConst(m_faces)) {
        if (!face)
            continue;
        face->flags &= keep;
        const int corners = boundedCornerCount(face->cornerCount);
        for (int c = 0; c < corners; ++c)
            face->cornerFlags[c] &= keep;
    }
}

// --- Tags and selection -----------------------------------------------------------------------

void KZMeshNode::applyTags()
{
    forEachLiveTag(this, [](KZTagBase *tag) { tag->apply(); });
}

void KZMeshNode::unapplyTags()
{
    forEachLiveTag(this, [](KZTagBase *tag) { tag->unapply(); });
}

quint64 KZMeshNode::s_gatherClock = 0;

namespace {

// Sizes a gathered list for count entries. Its storage is kept while large enough; fresh storage
// is faulted in at once.
template<typename T>
T *sizeGathered(QVector<T> &list, int count)
{
    if (list.capacity() < count) {
        list = QVector<T>();
        list.reserve(count);
        kzmemory::populate(list.data(), size_t(list.capacity()) * sizeof(T));
    }
    list.resize(count);
    return list.data();
}

} // namespace

zvm::Vector3 KZMeshNode::gatherSelection()
{
    // The selected vertices are marked first, so that each is listed once and in ascending order;
    // the centroid sums them in slot order. A large mesh is walked in parallel slices: marks from
    // edges and faces may meet on one vertex, and all write the same 1.
    const int vertexCount = m_vertices.size();
    const KZVertex *const *vertexSlots = m_vertices.constData();
    auto occupied = [vertexCount, vertexSlots](qint64 v) { return v >= 0 && v < vertexCount && vertexSlots[v]; };
    std::vector<char> marked;
    kzmemory::resizePopulated(marked, size_t(vertexCount));
    char *marks = marked.data();
    auto mark = [marks](qint32 v) { __atomic_store_n(&marks[v], char(1), __ATOMIC_RELAXED); };
    const int vertexSlices = KZParallel::slicesFor(vertexCount);
    KZParallel::forEachSlice(vertexCount, vertexSlices, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            const KZVertex *vertex = vertexSlots[i];
            if (vertex && (vertex->flags & KZVertex::Selected) && !vertex->faces.isEmpty())
                marks[i] = 1;
        }
    });
    auto markEdge = [&](const KZEdge *edge) {
        if ((edge->flags & KZEdge::Selected) && occupied(edge->lower) && occupied(edge->higher)) {
            mark(qint32(edge->lower));
            mark(qint32(edge->higher));
        }
    };
    // The edge records in storage order when the pool holds exactly the table's (a walk that
    // reads far less memory than one of the table); marking does not depend on the order.
    if (m_pools->edges.liveCount() == m_edges.size())
        m_pools->edges.forEachLiveInSlices(markEdge);
    else
        std::for_each(m_edges.cbegin(), m_edges.cend(), markEdge);
    gatherSelectedFaces(marks);
    listMarkedVertices(marks);
    zvm::Vector3 sum;
    for (const qint32 v : qAsConst(m_selectedVertices))
        sum += m_selectionPositions.at(v);
    const int markedCount = m_selectedVertices.size();
    m_selectionCentroid = markedCount == 0 ? zvm::Vector3() : sum / float(markedCount);
    m_gatherStamp = ++s_gatherClock;
    return m_selectionCentroid;
}

// The selected faces in slot order, each slice listing its own, joined in slice order; the
// vertices of their corners are marked.
void KZMeshNode::gatherSelectedFaces(char *marks)
{
    const int vertexCount = m_vertices.size();
    const KZVertex *const *vertexSlots = m_vertices.constData();
    const KZFace *const *faceSlots = m_faces.constData();
    const int faceSlices = KZParallel::slicesFor(m_faces.size());
    std::vector<std::vector<qint32>> found(static_cast<size_t>(faceSlices));
    KZParallel::forEachSlice(m_faces.size(), faceSlices, [&](int begin, int end, int job) {
        std::vector<qint32> &list = found[size_t(job)];
        for (int f = begin; f < end; ++f) {
            const KZFace *face = faceSlots[f];
            if (!face || !(face->flags & KZFace::Selected))
                continue;
            const int corners = boundedCornerCount(face->cornerCount);
            for (int c = 0; c < corners; ++c) {
                // A corner whose vertex was deleted on its own (the face is about to follow).
                const qint32 v = face->vertexIndices[c];
                if (v >= 0 && v < vertexCount && vertexSlots[v])
                    __atomic_store_n(&marks[v], char(1), __ATOMIC_RELAXED);
            }
            list.push_back(f);
        }
    });
    size_t total = 0;
    for (const std::vector<qint32> &list : found)
        total += list.size();
    // The list keeps room for every slot, so that selecting more does not grow it again.
    qint32 *faces = sizeGathered(m_selectedFaces, m_faces.size());
    for (const std::vector<qint32> &list : found)
        faces = std::copy(list.begin(), list.end(), faces);
    m_selectedFaces.resize(int(total));
}

// The marked vertices listed ascending, and each one's position kept (the others' zero).
void KZMeshNode::listMarkedVertices(const char *marks)
{
    const int vertexCount = m_vertices.size();
    const int slices = KZParallel::slicesFor(vertexCount);
    std::vector<int> counts(static_cast<size_t>(slices) + 1, 0);
    KZParallel::forEachSlice(vertexCount, slices, [&](int begin, int end, int job) {
        counts[size_t(job) + 1] = int(std::count(marks + begin, marks + end, char(1)));
    });
    std::partial_sum(counts.begin(), counts.end(), counts.begin());
    qint32 *vertices = sizeGathered(m_selectedVertices, counts.back());
    if (m_selectionPositions.size() != vertexCount) {
        m_selectionPositions = QVector<zvm::Vector3>();
        m_selectionPositions.reserve(vertexCount);
        kzmemory::populate(m_selectionPositions.data(),
                           size_t(m_selectionPositions.capacity()) * sizeof(zvm::Vector3));
        m_selectionPositions.resize(vertexCount);
    }
    zvm::Vector3 *positions = m_selectionPositions.data();
    const KZVertex *const *vertexSlots = m_vertices.constData();
    KZParallel::forEachSlice(vertexCount, slices, [&](int begin, int end, int job) {
        int listed = counts[size_t(job)];
        for (int v = begin; v < end; ++v) {
            if (!marks[v]) {
                positions[v] = zvm::Vector3();
                continue;
            }
            vertices[listed++] = v;
            positions[v] = vertexSlots[v]->position;
        }
    });
}

// --- Slots ------------------------------------------------------------------------------------

void KZMeshNode::refresh(KZNode *node)
{
    Q_UNUSED(node)
    if (m_smoothAngle)
        m_smoothAngle->setData(m_smoothAngle->data());
    if (!m_faces.isEmpty())
        m_dirty |= DirtyGeometry;
}

void KZMeshNode::selectionChanging(bool selected)
{
    Q_UNUSED(selected)
    m_changed |= RenderVertexData;
}

void KZMeshNode::removeModifierFromStack(KZModifierNode *modifier)
{
    for (int i = 0; i < m_modifierStack.size(); ++i) {
        if (m_modifierStack.at(i).modifier == modifier) {
            m_modifierStack.removeAt(i);
            return;
        }
    }
}

// --- Update cycle -----------------------------------------------------------------------------

void KZMeshNode::update(quint32 bits)
{
    runUpdate(bits, false);
}

KZModifierNode *KZMeshNode::updateDeferringOwner(quint32 bits)
{
    return runUpdate(bits, true);
}

KZModifierNode *KZMeshNode::runUpdate(quint32 bits, bool deferOwner)
{
    if (bits == 0)
        return nullptr;
    // Kept only while nothing changed the lists or the table since they were built.
    const bool keepEdges = m_edgesBuiltForUpdate && m_everySideStamp == m_topologyStamp;
    m_edgesBuiltForUpdate = false;
    if (bits & ~quint32(DirtyGeometry | DirtyVertexData | DirtyFaceFlags | DirtySelection | DirtyOwner
                        | DirtyAttributes | DirtyNormals | DirtyUVs))
        ++m_topologyStamp;
    // One snapshot of the stack serves the first and the last hooks of this pass.
    const QList<KZModifierStackEntry> stack = m_modifierStack;

    if (bits == DirtyAll)
        forEachLiveTag(this, [](KZTagBase *tag) { tag->rebuild(); });
    if (bits & DirtyDependents)
        forEachModifier(stack, [](KZModifierNode *m) { m->invalidate(); });
    if (bits & DirtyFaceFlags)
        forEachModifier(stack, [](KZModifierNode *m) { m->copyFaceFlags(); });
    if (bits & DirtyNormals)
        forEachModifier(stack, [](KZModifierNode *m) { m->copyNormals(); });
    if (!(bits & DirtyGeometry))
        noteScreenMoves(bits, false);
    if (bits & DirtyGeometry) {
        // Vertex records written since the last projection (an undo puts back whole records)
        // may hold other screen fields than the pick index was fitted to.
        ++m_screenStamp;
        unapplyTags();
        applyTags();
        const quint64 movePasses = normalBuilder()->movePasses();
        updateNormals(bits);
        const bool movePass = normalBuilder()->movePasses() != movePasses;
        noteRenderMoves(bits, movePass);
        noteScreenMoves(bits, movePass);
        if (bits == DirtyGeometry) {
            m_dirty = 0;
            return nullptr;
        }
    }
    if (bits & DirtyVertexData)
        forEachModifier(stack, [](KZModifierNode *m) { m->weightsChanged(); });

    KZModifierNode *ownerToTell = nullptr;
    if ((bits & DirtyOwner) && m_owner && isModifier(m_owner->nodeType())) {
        if (auto *owner = qobject_cast<KZModifierNode *>(m_owner)) {
            if (deferOwner)
                ownerToTell = owner;
            else
                owner->ownedMeshChanged(this);
        }
    }
    if (bits & DirtyAttributes) {
        forEachModifier(stack, [](KZModifierNode *m) { m->copyVertexAttributes(); });
        if (bits == DirtyAttributes) {
            m_dirty = 0;
            return ownerToTell;
        }
    }
    if (bits & DirtyUVs) {
        forEachModifier(stack, [](KZModifierNode *m) { m->copyUVs(); });
        if (bits == DirtyUVs) {
            m_dirty = 0;
            return ownerToTell;
        }
    }

    // One walk over the vertex slots and one over the face slots gather the live lists, the
    // triangle count and the shaders the live faces use. The edge rebuild reads none of that (nor
    // the indices and front flags written here), so it may follow. Nothing they read changes
    // without moving the topology stamp or setting a face's shader, so an update after moves
    // alone keeps the last gathering.
    const int oldShaderCount = m_usedShaders.size();
    const bool gather = !m_liveListed || m_liveStamp != m_topologyStamp;
    if (gather) {
        m_triangleCount =
            gatherLiveElements(m_vertices, m_faces, m_liveVertices, m_liveFaces, m_usedShaders);
    }
    if (bits & DirtyTopology) {
        // The edge rebuild moves the stamp but changes no slot or corner.
        const quint32 beforeEdges = m_topologyStamp;
        if (keepEdges) {
            // clone() has just built the table from these faces: a rebuild would list the same.
            ++m_topologyStamp;
            noteEdgesBuilt(m_everySideListed);
        } else {
            rebuildEdges();
        }
        normalBuilder()->keepTopology(beforeEdges, m_topologyStamp);
    }
    if (gather) {
        m_liveStamp = m_topologyStamp;
        m_liveListed = true;
    }

    if (bits & DirtyDependents)
        forEachModifier(stack, [](KZModifierNode *m) { m->runRebuild(); });

    m_dirty = 0;
    if (m_usedShaders.size() != oldShaderCount || (bits & DirtyShaders))
        m_changed |= RenderAll;
    return ownerToTell;
}

void KZMeshNode::noteRenderMoves(quint32 bits, bool movePass)
{
    const quint32 moveBits = DirtyGeometry | DirtyVertexData | DirtyOwner;
    const std::vector<qint32> &moved = normalBuilder()->movedVertices();
    const std::vector<qint32> &regrouped = normalBuilder()->regroupedVertices();
    // Past a quarter of the vertices a full refill costs no more than the partial one.
    const size_t limit = size_t(m_vertices.size()) / 4;
    const bool movesOnly = movePass && (bits & ~moveBits) == 0 && !(m_changed & RenderVertexData)
                           && m_renderMoved.size() + moved.size() <= limit
                           && m_renderRegrouped.size() + regrouped.size() <= limit;
    if (!movesOnly) {
        dropRenderMoves();
        m_changed |= RenderVertexData;
        return;
    }
    m_renderMoved.insert(m_renderMoved.end(), moved.begin(), moved.end());
    m_renderRegrouped.insert(m_renderRegrouped.end(), regrouped.begin(), regrouped.end());
    m_renderMoves = true;
}

void KZMeshNode::flushPendingChange()
{
    // A full update is still due: the modifiers are rebuilt first, then the code is delivered.
    if (m_dirty == DirtyAll)
        return;
    if (m_pendingChange == 0)
        return;
    forEachModifier(m_modifierStack, [](KZModifierNode *m) { m->copyBoneWeights(); });
    const int code = int(m_pendingChange);
    forEachLiveTag(this, [code](KZTagBase *tag) { tag->onMeshChanged(code); });
    m_pendingChange = 0;
}

bool KZMeshNode::rebuildDependents()
{
    const QList<KZModifierStackEntry> stack = m_modifierStack;
    int first = -1;
    for (int i = 0; i < stack.size(); ++i) {
        if (stack.at(i).modifier && stack.at(i).modifier->modify()) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return false;
    for (int i = first; i < stack.size(); ++i) {
        if (stack.at(i).modifier)
            stack.at(i).modifier->runRebuild();
    }
    return true;
}

void KZMeshNode::uploadRenderData(bool fill)
{
    if (KZRenderer::instance()) {
        rendererMesh()->releaseBuffers();
        rendererMesh()->buildBuffers();
        if (fill)
            rendererMesh()->invalidateAndFill();
    }
    m_changed &= ~quint32(RenderRebuild);
}

void KZMeshNode::updateNormals(quint32 bits)
{
    // Normals left alone now may be written elsewhere before the next computation.
    if (m_normalsFrozen) {
        forgetNormalMoves();
        return;
    }
    auto *tag = qobject_cast<KZTagNormal *>(findTag(N_TAGNORMAL));
    bool compute = true;
    // A mesh that feeds modifiers computes its own normals only when it has a normal tag.
    if (!m_modifierStack.isEmpty())
        compute = tag != nullptr;

    auto *owner = m_owner && isModifier(m_owner->nodeType()) ? qobject_cast<KZModifierNode *>(m_owner)
                                                            : nullptr;
    if (owner) {
        // A result mesh: normals only at the end of the chain, or where a later step needs them.
        const KZMeshNode *source = owner->sourceMesh();
        if (!source) {
            forgetNormalMoves();
            return;
        }
        const QList<KZModifierStackEntry> &chain = source->m_modifierStack;
        KZModifierNode *last = chain.isEmpty() ? nullptr : chain.last().modifier;
        compute = owner == last;
        if (tag && last && last->outputMesh() && last->previousModifier() == owner)
            compute = owner == last || last->outputMesh()->findTag(N_TAGNORMAL) != nullptr;
        KZModifierNode *next = owner->nextModifier();
        if (!(next && next->nodeType() == N_MODSDV) && !compute) {
            forgetNormalMoves();
            return;
        }
    } else if (!compute) {
        forgetNormalMoves();
        return;
    }

    // Nothing but positions changed since the last update (a drag): only what the moved
    // vertices reach is recomputed, with the same result as the full pass.
    const quint32 moveBits = DirtyGeometry | DirtyVertexData | DirtyOwner | DirtySelection;
    const bool moves = ((bits | m_dirty) & ~moveBits) == 0;
    if (tag)
        normalBuilder()->computeFromTag(this, tag, moves);
    else
        normalBuilder()->computeSmooth(this, moves);
}

// --- Whole-mesh operations --------------------------------------------------------------------

void KZMeshNode::dropEdges(QHash<quint64, EdgeAttributes> *saved)
{
    ++m_topologyStamp;
    if (saved) {
        // Default attributes need no saving: a rebuilt edge starts with them anyway.
        for (auto it = m_edges.cbegin(); it != m_edges.cend(); ++it) {
            const KZEdge *edge = it.value();
            if (edge->flags || m_edgeWeights.contains(edge))
                saved->insert(it.key(), EdgeAttributes{edge->flags, edgeWeight(edge)});
        }
    }
    m_edges.clear();
    m_edgeWeights.clear();
    m_pools->edges.recycle();  // every edge record is in the table; the next build reuses them
}

void KZMeshNode::noteEdgesBuilt(bool everySide)
{
    m_everySideStamp = m_topologyStamp;
    m_everySideListed = everySide;
}

bool KZMeshNode::addFaceEdges()
{
    if (m_edges.isEmpty()) {
        // Every side of a closed surface is shared by two faces; sizing for that avoids rehashing.
        int sides = 0;
        for (const KZFace *face : qAsConst(m_faces))
            sides += face ? boundedCornerCount(face->cornerCount) : 0;
        m_edges.reserve(sides / 2 + 1);
    }
    const int vertexCount = m_vertices.size();
    auto occupied = [&](qint32 v) { return v >= 0 && v < vertexCount && m_vertices.at(v); };
    bool everySide = true;
    for (int f = 0; f < m_faces.size(); ++f) {
        kzmeshnode::prefetchFaceSides(m_edges, m_faces, f + kzmeshnode::kSidePrefetchFaces);
        const KZFace *face = m_faces.at(f);
        if (!face || face->cornerCount <= 0)
            continue;
        const int n = boundedCornerCount(face->cornerCount);
        for (int i = 0; i < n; ++i) {
            const qint32 a = face->vertexIndices[i];
            const qint32 b = face->vertexIndices[(i + 1) % n];
            if (occupied(a) && occupied(b))
                addFaceToEdge(f, a, b);
            else
                everySide = false;
        }
    }
    return everySide;
}

bool KZMeshNode::addFreshFaceEdges(const qint32 *counts, const qint32 *corners,
                                   const std::function<void()> &alongside)
{
    // The sides are grouped by vertex pair in parallel; the records are then made in one go and
    // filled in parallel, in the order and with the face lists a face-by-face build gives them.
    const int faceCount = m_faces.size();
    KZFaceSideGroups groups;
    groups.build(faceCount, counts, corners, m_vertices.size(), m_vertices.constData());
    const int edgeCount = groups.edgeCount();
    std::unique_ptr<KZEdge *[]> records(new KZEdge *[size_t(qMax(1, edgeCount))]);
    m_pools->edges.createMany(edgeCount, records.get());
    KZEdge **made = records.get();
    groups.forEachEdge([made](int e, qint32 lower, qint32 higher, const KZFaceSideGroups::Side *sides, int count) {
        fillFreshEdge(made[e], lower, higher, count, [sides](int k) { return sides[k].side; });
    });
    enterFreshEdges(made, edgeCount, groups.cornerSides(), alongside);
    m_topologyStamp += quint32(groups.listedSides());  // one step per side, as addFaceToEdge takes
    return groups.everySide();
}

bool KZMeshNode::addStoredFaceEdges(const KZStoredEdgeKeys &stored, const qint32 *counts, const qint32 *corners,
                                    const std::function<void()> &alongside)
{
    KZStoredEdgeSides sides;
    if (!sides.match(stored.keys, stored.count, m_faces.size(), counts, corners, m_vertices.size(),
                     m_vertices.constData()))
        return false;
    const int edgeCount = sides.edgeCount();
    std::unique_ptr<KZEdge *[]> records(new KZEdge *[size_t(qMax(1, edgeCount))]);
    m_pools->edges.createMany(edgeCount, records.get());
    KZEdge **made = records.get();
    sides.forEachEdge([made](int e, qint32 lower, qint32 higher, const qint32 *list, int count) {
        fillFreshEdge(made[e], lower, higher, count, [list](int k) { return list[k]; });
    });
    enterFreshEdges(made, edgeCount, sides.cornerSides(), alongside);
    m_topologyStamp += quint32(sides.cornerSides());  // one step per side, as addFaceToEdge takes
    noteEdgesBuilt(true);
    return true;
}

void KZMeshNode::enterFreshEdges(KZEdge *const *made, int edgeCount, int cornerSides,
                                 const std::function<void()> &alongside)
{
    // Every side of a closed surface is shared by two faces; sizing for that avoids rehashing.
    // The table takes the records in the order they were made, so that it lays them out as a
    // face-by-face build does.
    // The caller's work goes first: a large entry runs in parallel, and measured faster after it
    // than beside it.
    m_edges.reserve(cornerSides / 2 + 1);
    if (alongside)
        alongside();
    m_edges.insertManyNew(made, edgeCount);
}

void KZMeshNode::rebuildEdges()
{
    if (rebuildTouchedEdges())
        return;
    ++m_topologyStamp;
    // Surviving edges keep their records, and with them their flags and weights; their face lists
    // and front flags start again. Edges no face side joins any more are dropped. Reusing the
    // records spares an allocation per edge on every topology update.
    // Every edge of an empty table is made with a face, so none is left to drop.
    const bool fresh = m_edges.isEmpty();
    // Both passes over the records go in memory order (forEachEdgeBatch): the table's own order
    // visits them at random, a cache miss per edge on a large mesh.
    forEachEdgeBatch([](KZEdge *const *edges, int count) {
        for (int i = 0; i < count; ++i) {
            edges[i]->faces.resize(0);
            edges[i]->front = 0;
        }
    });
    const bool everySide = addFaceEdges();
    if (!fresh) {
        std::vector<KZEdge *> unused;
        forEachEdgeBatch([&unused](KZEdge *const *edges, int count) {
            for (int i = 0; i < count; ++i) {
                if (edges[i]->faces.isEmpty())
                    unused.push_back(edges[i]);
            }
        });
        for (KZEdge *edge : unused) {
            m_edges.remove(edge->key());
            m_edgeWeights.remove(edge);
            m_pools->edges.destroy(edge);
        }
    }
    noteEdgesBuilt(everySide);
    if (m_edgeTrack.on)
        startEdgeTrack(everySide);
}

void KZMeshNode::resetEdges()
{
    ++m_topologyStamp;
    const int expected = m_edges.size();
    dropEdges(nullptr);
    m_edges.reserve(expected);
    for (int f = 0; f < m_faces.size(); ++f) {
        kzmeshnode::prefetchFaceSides(m_edges, m_faces, f + kzmeshnode::kSidePrefetchFaces);
        const KZFace *face = m_faces.at(f);
        if (!face || face->cornerCount <= 0)
            continue;
        const int n = boundedCornerCount(face->cornerCount);
        for (int i = 0; i < n; ++i) {
            const qint32 a = face->vertexIndices[i];
            const qint32 b = face->vertexIndices[(i + 1) % n];
            bool made = false;
            KZEdge *edge = m_edges.findOrInsert(KZEdge::makeKey(a, b), [&] {
                made = true;
                return m_pools->edges.create(a, b);
            });
            if (made)
                edge->faces.append(f);
        }
    }
}

bool KZMeshNode::needsCompaction() const
{
    return m_hasNullSlots || hasElementsToRenumber();
}

bool KZMeshNode::hasElementsToRenumber() const
{
    // Asked after every cleared history: a large mesh is checked in parallel slices.
    const int vertexCount = m_vertices.size();
    const KZVertex *const *vertices = m_vertices.constData();
    const KZFace *const *faces = m_faces.constData();
    std::atomic<bool> found{false};
    KZParallel::forEachSlice(vertexCount, KZParallel::slicesFor(vertexCount), [&](int begin, int end, int) {
        for (int v = begin; v < end && !found.load(std::memory_order_relaxed); ++v) {
            if (!vertices[v] || vertices[v]->faces.isEmpty())
                found.store(true, std::memory_order_relaxed);
        }
    });
    if (found.load())
        return true;
    const int faceCount = m_faces.size();
    KZParallel::forEachSlice(faceCount, KZParallel::slicesFor(faceCount), [&](int begin, int end, int) {
        for (int f = begin; f < end && !found.load(std::memory_order_relaxed); ++f) {
            const KZFace *face = faces[f];
            bool bad = !face || face->cornerCount < 2 || face->cornerCount > 4;
            for (int c = 0; !bad && c < face->cornerCount; ++c)
                bad = face->vertexIndices[c] < 0 || face->vertexIndices[c] >= vertexCount;
            if (bad)
                found.store(true, std::memory_order_relaxed);
        }
    });
    return found.load();
}

void KZMeshNode::compact()
{
    ++m_topologyStamp;
    forgetHotMarks();  // indices are renumbered
    unshareLive(m_liveVertices, m_vertices);
    unshareLive(m_liveFaces, m_faces);
    const int oldVertexCount = m_vertices.size();
    const int oldFaceCount = m_faces.size();
    m_vertexRemap.fill(-1, oldVertexCount);
    m_faceRemap.fill(-1, oldFaceCount);
    qint32 *vertexRemap = m_vertexRemap.data();
    qint32 *faceRemap = m_faceRemap.data();

    // Vertices no face uses go; the others are numbered in slot order, moving down in place.
    int vertexSurvivors = 0;
    for (int i = 0; i < oldVertexCount; ++i) {
        KZVertex *vertex = m_vertices.at(i);
        if (!vertex)
            continue;
        if (vertex->faces.isEmpty()) {
            freeVertex(vertex);
            continue;
        }
        vertexRemap[i] = vertexSurvivors;
        m_vertices[vertexSurvivors++] = vertex;
    }
    auto remappedVertex = [&](qint32 v) { return v >= 0 && v < oldVertexCount ? vertexRemap[v] : -1; };

    // Faces of fewer than two corners go, and so does a face with a corner on a vertex that does
    // not survive: it would otherwise point at whichever vertex took the new index.
    int faceSurvivors = 0;
    for (int f = 0; f < oldFaceCount; ++f) {
        KZFace *face = m_faces.at(f);
        if (!face)
            continue;
        bool keep = face->cornerCount >= 2 && face->cornerCount <= 4;
        for (int c = 0; keep && c < face->cornerCount; ++c)
            keep = remappedVertex(face->vertexIndices[c]) >= 0;
        if (!keep) {
            if (face->cornerCount >= 2)
                qDebug() << "KZMeshNode::compact dropped face" << f << "on a missing vertex";
            freeFace(face);
            continue;
        }
        faceRemap[f] = faceSurvivors;
        m_faces[faceSurvivors++] = face;
    }
    m_vertices.resize(vertexSurvivors);
    m_faces.resize(faceSurvivors);
    if (!m_pointColors.empty()) {
        std::vector<const zvm::Vector4 *> colors(size_t(vertexSurvivors), nullptr);
        for (int i = 0; i < oldVertexCount && size_t(i) < m_pointColors.size(); ++i) {
            if (vertexRemap[i] >= 0)
                colors[size_t(vertexRemap[i])] = m_pointColors[size_t(i)];
        }
        m_pointColors.swap(colors);
    }
    if (!m_sourceFaces.empty()) {
        std::vector<KZFace *> sources(size_t(faceSurvivors), nullptr);
        for (int f = 0; f < oldFaceCount && size_t(f) < m_sourceFaces.size(); ++f) {
            if (faceRemap[f] >= 0)
                sources[size_t(faceRemap[f])] = m_sourceFaces[size_t(f)];
        }
        m_sourceFaces.swap(sources);
    }

    // Face lists follow the face numbers (each face once, in list order); corners follow the
    // vertex numbers. Lists are rewritten in place: renumbering never lengthens them.
    for (KZVertex *vertex : qAsConst(m_vertices)) {
        auto &faces = vertex->faces;
        const int size = faces.size();
        qint32 *list = faces.data();
        int kept = 0;
        for (int k = 0; k < size; ++k) {
            const qint32 old = list[k];
            const qint32 renumbered = old >= 0 && old < oldFaceCount ? faceRemap[old] : -1;
            if (renumbered >= 0 && std::find(list, list + kept, renumbered) == list + kept)
                list[kept++] = renumbered;
        }
        if (kept != size)
            faces.resize(kept);
    }
    for (KZFace *face : qAsConst(m_faces)) {
        for (int c = 0; c < face->cornerCount; ++c)
            face->vertexIndices[c] = vertexRemap[face->vertexIndices[c]];
    }

    // Edges: rebuilt from the renumbered faces, attributes carried over through the remap.
    QHash<quint64, EdgeAttributes> saved;
    dropEdges(&saved);
    const bool everySide = addFaceEdges();
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        const qint32 lower = remappedVertex(KZEdge::lowerOfKey(it.key()));
        const qint32 higher = remappedVertex(KZEdge::higherOfKey(it.key()));
        if (lower < 0 || higher < 0)
            continue;
        if (KZEdge *edge = findEdge(lower, higher)) {
            edge->flags = it.value().flags;
            storeEdgeWeight(edge, it.value().weight);
        }
    }
    noteEdgesBuilt(everySide);

    // Every tag renumbers, deleted ones included (undo may bring them back).
    const QList<KZTagBase *> tags = this->tags();
    for (KZTagBase *tag : tags) {
        if (tag)
            tag->remapIndices();
    }
    forEachModifier(m_modifierStack, [](KZModifierNode *m) { m->onMeshCompacted(); });

    m_dirty |= DirtyAll;
    m_hasNullSlots = false;
}

void KZMeshNode::clear()
{
    forgetHotMarks();
    deleteAllRecords();
    // Lists sharing the slots' buffer let it go rather than copy it.
    if (m_liveVertices.isSharedWith(m_vertices))
        m_liveVertices = QVector<KZVertex *>();
    if (m_liveFaces.isSharedWith(m_faces))
        m_liveFaces = QVector<KZFace *>();
    m_vertices.resize(0);
    m_faces.resize(0);
    m_liveVertices.resize(0);
    m_liveFaces.resize(0);
    m_usedShaders.resize(0);
    m_liveListed = false;
    m_selectedVertices.clear();
    m_selectedFaces.clear();
    m_selectionPositions.resize(0);
    m_storedPositions.resize(0);
    m_pointColors.clear();
    m_sourceFaces.clear();
    m_dirty |= DirtyAll;
}

namespace {

// Sets slot i of a per-slot list that stays empty until a slot first takes a value.
template<typename T>
void kzSetSparseSlot(std::vector<T *> &list, int i, int count, T *value)
{
    if (i < 0 || i >= count)
        return;
    if (size_t(i) >= list.size()) {
        if (!value)
            return;
        list.resize(size_t(count), nullptr);
    }
    list[size_t(i)] = value;
}

} // namespace

void KZMeshNode::setSourceFace(int f, KZFace *source)
{
    kzSetSparseSlot(m_sourceFaces, f, m_faces.size(), source);
}

void KZMeshNode::setPointColor(int v, const zvm::Vector4 *color)
{
    kzSetSparseSlot(m_pointColors, v, m_vertices.size(), color);
}

std::unique_ptr<KZMeshNode> KZMeshNode::clone()
{
    auto copy = std::make_unique<KZMeshNode>();
    copy->setName(name());
    copy->setVisible(isVisible());
    copy->setLocked(isLocked());
    copy->scale = scale;
    copy->rotation = rotation;
    copy->translation = translation;
    copy->setSmoothAngle(smoothAngle());
    copy->setOrigin(this);

    // The source is compacted at the solution's next check once no command refers to it.
    m_hasNullSlots = true;

    // The records are made in one go; empty slots are emptied after.
    const int faceSlots = m_faces.size();
    std::vector<qint32, kzmemory::HugePageAllocator<qint32>> counts(size_t(faceSlots), 0);
    std::vector<qint32, kzmemory::HugePageAllocator<qint32>> corners(size_t(faceSlots) * 4, 0);
    for (int f = 0; f < faceSlots; ++f) {
        if (const KZFace *source = m_faces.at(f)) {
            counts[size_t(f)] = boundedCornerCount(source->cornerCount);
            std::copy(source->vertexIndices, source->vertexIndices + 4, corners.begin() + 4 * f);
        }
    }
    copy->buildFaces(m_vertices.size(), faceSlots, counts.data(), corners.data());
    for (int i = 0; i < m_vertices.size(); ++i) {
        const KZVertex *source = m_vertices.at(i);
        KZVertex *target = copy->m_vertices.at(i);
        if (source) {
            target->position = source->position;
            target->weight = source->weight;
            target->index = i;
        } else {
            copy->freeVertexSlot(i);
        }
    }

    for (int f = 0; f < faceSlots; ++f) {
        const KZFace *source = m_faces.at(f);
        if (!source) {
            copy->freeFaceSlot(f);
            continue;
        }
        KZFace *target = copy->m_faces.at(f);
        target->index = f;
        target->cornerCount = source->cornerCount;
        target->shaderIndex = source->shaderIndex;
        target->front = source->front;
        target->flags = source->flags;
        for (int c = 0; c < 4; ++c) {
            target->vertexIndices[c] = source->vertexIndices[c];
            target->normals[c] = source->normals[c];
            target->uvs[c] = source->uvs[c];
            target->setColor(c, source->color(c));
            target->cornerFlags[c] = source->cornerFlags[c];
        }
    }

    copy->m_sourceFaces = m_sourceFaces;
    copy->rebuildEdges();
    for (auto it = m_edgeWeights.cbegin(); it != m_edgeWeights.cend(); ++it) {
        if (const KZEdge *target = copy->findEdgeByKey(it.key()->key()))
            copy->storeEdgeWeight(target, it.value());
    }

    cloneTags(copy.get());
    copy->m_edgesBuiltForUpdate = true;
    copy->update(DirtyAll);
    copy->setDirty(DirtyAll);
    return copy;
}

// --- Incremental edge rebuild ---------------------------------------------------------------
// While a long edit tracks its face changes, rebuildEdges() revisits only the edges of the faces
// changed since its last run and leaves the table exactly as a whole rebuild would.

namespace {

// A side the last rebuild did not list (or a corner past the face's count).
constexpr quint64 kNoSide = ~quint64(0);

int trackedCorners(const KZFace *face)
{
    return face ? boundedCornerCount(face->cornerCount) : 0;
}

} // namespace

// The edges a rebuild around the touched faces reaches, and for each touched face's side the
// edge's place among them with the face; and the place of the last side entered with a new edge.
// The places are found in an open-addressed table of the edge pointers: a rebuild makes no record
// per edge on the heap.
struct KZMeshNode::TouchedEdges
{
    std::vector<KZEdge *> edges;
    std::vector<std::pair<qint32, qint32>> listed;  // (place in edges, face)
    std::vector<qint32> places;                      // the table: a place in edges, -1 empty
    int bits = 0;
    bool everySide = true;
    int lastNewFace = -1;
    int lastNewSide = -1;

    explicit TouchedEdges(size_t expected)
    {
        edges.reserve(expected);
        listed.reserve(expected);
        resize(expected);
    }

    int reach(KZEdge *edge)
    {
        if ((edges.size() + 1) * 2 > places.size())
            resize(places.size());
        for (size_t h = slot(edge);; h = (h + 1) & (places.size() - 1)) {
            const qint32 place = places[h];
            if (place < 0) {
                places[h] = qint32(edges.size());
                edges.push_back(edge);
                return places[h];
            }
            if (edges[size_t(place)] == edge)
                return place;
        }
    }
    void list(KZEdge *edge, qint32 f) { listed.emplace_back(reach(edge), f); }

private:
    size_t slot(const KZEdge *edge) const
    {
        return size_t((quint64(reinterpret_cast<quintptr>(edge)) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }
    // A table of at least twice the entries, the ones so far entered again.
    void resize(size_t entries)
    {
        bits = 4;
        while ((size_t(1) << bits) < 2 * entries + 2)
            ++bits;
        places.assign(size_t(1) << bits, -1);
        for (size_t k = 0; k < edges.size(); ++k) {
            size_t h = slot(edges[k]);
            while (places[h] >= 0)
                h = (h + 1) & (places.size() - 1);
            places[h] = qint32(k);
        }
    }
};

void KZMeshNode::trackEdgeChanges(bool on)
{
    m_edgeTrack = EdgeTrack();
    m_edgeTrack.on = on;
}

void KZMeshNode::startEdgeTrack(bool everySide)
{
    EdgeTrack &track = m_edgeTrack;
    track.valid = everySide;
    track.touched.clear();
    track.stamp = m_topologyStamp;
    track.changes = 0;
    track.sides.assign(size_t(m_faces.size()) * 4, kNoSide);
    for (int f = 0; f < m_faces.size(); ++f) {
        const KZFace *face = m_faces.at(f);
        const int n = trackedCorners(face);
        for (int i = 0; i < n; ++i)
            track.sides[size_t(f) * 4 + size_t(i)] = KZEdge::makeKey(face->vertexIndices[i], face->vertexIndices[(i + 1) % n]);
    }
}

bool KZMeshNode::rebuildTouchedEdges()
{
    EdgeTrack &track = m_edgeTrack;
    // Anything but the counted changes moved the stamp on; an empty table is sized by a whole
    // rebuild; the records must be visited in memory order, as a whole rebuild drops them.
    if (!track.on || !track.valid || m_topologyStamp - track.stamp != track.changes || m_edges.isEmpty()
        || m_pools->edges.liveCount() != m_edges.size())
        return false;
    ++m_topologyStamp;
    std::vector<qint32> &touched = track.touched;
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    track.sides.resize(size_t(m_faces.size()) * 4, kNoSide);

    TouchedEdges work(touched.size() * 4);
    // The edges the touched faces' sides joined at the last rebuild.
    for (qint32 f : touched) {
        for (int i = 0; i < 4; ++i) {
            const quint64 key = track.sides[size_t(f) * 4 + size_t(i)];
            if (key == kNoSide)
                continue;
            if (KZEdge *edge = m_edges.value(key))
                work.reach(edge);
        }
    }
    enterTouchedSides(work);
    rewriteTouchedEdges(work);
    noteEdgesBuilt(work.everySide);
    track.valid = work.everySide;
    touched.clear();
    track.stamp = m_topologyStamp;
    track.changes = 0;
    return true;
}

void KZMeshNode::enterTouchedSides(TouchedEdges &work)
{
    EdgeTrack &track = m_edgeTrack;
    const int vertexCount = m_vertices.size();
    auto occupied = [&](qint32 v) { return v >= 0 && v < vertexCount && m_vertices.at(v); };
    // A faceless side left: a whole rebuild looks every listed side up in face order, and each
    // look-up first grows a full table. Untouched faces list every side (the last rebuild did).
    auto listsAfter = [&](int f, int side) {
        for (int g = f; g < m_faces.size(); ++g) {
            const KZFace *face = m_faces.at(g);
            const int n = trackedCorners(face);
            for (int i = g == f ? side + 1 : 0; i < n; ++i) {
                if (occupied(face->vertexIndices[i]) && occupied(face->vertexIndices[(i + 1) % n]))
                    return true;
            }
        }
        return false;
    };
    if (m_edges.fullForNext() && listsAfter(0, -1))
        m_edges.growIfFull();
    for (qint32 f : qAsConst(track.touched)) {
        const KZFace *face = m_faces.at(f);
        const int n = trackedCorners(face);
        quint64 *sides = track.sides.data() + size_t(f) * 4;
        std::fill(sides, sides + 4, kNoSide);
        for (int i = 0; i < n; ++i) {
            const qint32 a = face->vertexIndices[i];
            const qint32 b = face->vertexIndices[(i + 1) % n];
            if (!occupied(a) || !occupied(b)) {
                work.everySide = false;
                continue;
            }
            const quint64 key = KZEdge::makeKey(a, b);
            bool made = false;
            KZEdge *edge = m_edges.findOrInsert(key, [&] {
                made = true;
                return m_pools->edges.create(a, b);
            });
            if (made) {
                work.lastNewFace = f;
                work.lastNewSide = i;
            }
            work.list(edge, f);
            sides[i] = key;
        }
    }
    // The look-up after the last new edge would have grown the table.
    if (m_edges.fullForNext() && work.lastNewFace >= 0 && listsAfter(work.lastNewFace, work.lastNewSide))
        m_edges.growIfFull();
}

void KZMeshNode::rewriteTouchedEdges(TouchedEdges &work)
{
    const std::vector<qint32> &touched = m_edgeTrack.touched;
    auto isTouched = [&](qint32 f) { return std::binary_search(touched.begin(), touched.end(), f); };
    // Each edge's touched faces together, ascending (a face once per side).
    std::sort(work.listed.begin(), work.listed.end());
    std::vector<KZEdge *> unused;
    std::vector<qint32> merged;
    auto next = work.listed.cbegin();
    for (size_t k = 0; k < work.edges.size(); ++k) {
        KZEdge *edge = work.edges[k];
        auto end = next;
        while (end != work.listed.cend() && end->first == qint32(k))
            ++end;
        // The untouched faces' entries stay; the touched faces' come in between, by face.
        merged.clear();
        for (qint32 f : qAsConst(edge->faces)) {
            if (isTouched(f))
                continue;
            for (; next != end && next->second < f; ++next)
                merged.push_back(next->second);
            merged.push_back(f);
        }
        for (; next != end; ++next)
            merged.push_back(next->second);
        // Written in place: the list keeps its block where it has room.
        edge->faces.resize(int(merged.size()));
        std::copy(merged.cbegin(), merged.cend(), edge->faces.begin());
        edge->front = 0;
        if (edge->faces.isEmpty())
            unused.push_back(edge);
    }
    // Dropped in the order a whole rebuild finds them: the records' order in memory.
    std::sort(unused.begin(), unused.end(), [this](const KZEdge *x, const KZEdge *y) {
        return m_pools->edges.visitRank(x) < m_pools->edges.visitRank(y);
    });
    for (KZEdge *edge : unused) {
        m_edges.remove(edge->key());
        m_edgeWeights.remove(edge);
        m_pools->edges.destroy(edge);
    }
}
