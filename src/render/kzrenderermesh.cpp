#include "render/kzrenderermesh.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "app/kzparallel.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglbuffer.h"
#include "render/kzrenderer.h"
#include "render/kzvertexformats.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kzsettings.h"

#include <QColor>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kEdgeColor = 7;  // DP_EDGE

void setPosition(float out[3], const zvm::Vector3 &p)
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

void setColor(float out[4], const zvm::Vector4 &c)
{
    out[0] = c.x;
    out[1] = c.y;
    out[2] = c.z;
    out[3] = c.w;
}

template <class Vertex> void upload(KZBufferGroup &group, const QVector<Vertex> &vertices,
                                    const QVector<quint32> &indices)
{
    group.vertexBuffer->createAndAllocate(vertices.constData(), vertices.size() * int(sizeof(Vertex)));
    group.indexBuffer->createAndAllocate(indices.constData(), indices.size() * int(sizeof(quint32)));
}

QVector<quint32> sequence(int count)
{
    QVector<quint32> indices(count);
    for (int i = 0; i < count; ++i)
        indices[i] = quint32(i);
    return indices;
}

// The builds of a large mesh write in parallel slices of this many elements at least.
const int kBuildSlice = 8192;

int buildSlices(int count)
{
    const int threads = KZParallel::maxThreads();
    return count < 2 * kBuildSlice || threads <= 1 ? 1
                                                    : qMin((count + kBuildSlice - 1) / kBuildSlice, 4 * threads);
}

// Allocates count elements in the buffer and has write(out, begin, end) write elements
// [begin, end) of them, in parallel slices, straight into the mapped store; a store that cannot
// be mapped is written in memory first and uploaded. Every element must be written.
template <class T, class Write>
void writeGroupBuffer(KZOpenGLBuffer &buffer, int count, Write write)
{
    const int bytes = count * int(sizeof(T));
    if (count > 0 && buffer.createAndAllocate(nullptr, bytes) && buffer.bind()) {
        if (T *out = static_cast<T *>(buffer.map(QOpenGLBuffer::WriteOnly))) {
            KZParallel::forEachSlice(count, buildSlices(count),
                                     [&](int begin, int end, int) { write(out, begin, end); });
            buffer.unmap();
            buffer.release();
            return;
        }
        buffer.release();
    }
    std::vector<T> data(size_t(qMax(0, count)));
    KZParallel::forEachSlice(count, buildSlices(count),
                             [&](int begin, int end, int) { write(data.data(), begin, end); });
    buffer.createAndAllocate(data.data(), bytes);
}

// Resizes an emptied table to count elements, its fresh pages faulted in side by side first: one
// fault at a time, a large table costs more to touch than to fill.
template <class T> void resizeFaulted(QVector<T> &table, int count)
{
    if (table.capacity() < count) {
        table.reserve(count);
        KZParallel::populate(table.data(), size_t(count) * sizeof(T));
    }
    table.resize(count);
}

// Indices 0 .. count - 1.
void writeSequence(KZOpenGLBuffer &buffer, int count)
{
    writeGroupBuffer<quint32>(buffer, count, [](quint32 *out, int begin, int end) {
        for (int i = begin; i < end; ++i)
            out[i] = quint32(i);
    });
}

} // namespace

// --- KZBufferGroup ------------------------------------------------------------------------------

KZBufferGroup::KZBufferGroup() = default;

KZBufferGroup::~KZBufferGroup() = default;

const KZBasicShaderNode *KZBufferGroup::basicShader() const
{
    if (!shader || shader->nodeType() != N_BASICSHADER)
        return nullptr;
    return static_cast<const KZBasicShaderNode *>(shader);
}

void KZBufferGroup::create()
{
    vertexBuffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    indexBuffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::IndexBuffer);
    for (KZOpenGLBuffer *buffer : {vertexBuffer.get(), indexBuffer.get()}) {
        buffer->create();
        buffer->setUsagePattern(QOpenGLBuffer::DynamicDraw);
    }
    place = KZContextPlace::current();
}

void KZBufferGroup::release()
{
    const bool elsewhere = (vertexBuffer || indexBuffer) && place.alive() && !place.isCurrent();
    if (elsewhere)
        KZRenderer::makeContextCurrent(place);
    for (auto *buffer : {&vertexBuffer, &indexBuffer}) {
        if (*buffer)
            (*buffer)->destroy();
        buffer->reset();
    }
    if (elsewhere)
        KZRenderer::doneShareContext();
    vertexTable.clear();
    vertexTable.squeeze();
    faceStarts.clear();
    faceStarts.squeeze();
}

// --- KZRendererMesh -----------------------------------------------------------------------------

KZRendererMesh::KZRendererMesh(KZMeshNode *mesh)
    : m_mesh(mesh)
{
}

KZRendererMesh::~KZRendererMesh()
{
    // Without a renderer no GPU object was ever created. The buffers go in the context that made
    // them, so that the groups need no switch of their own.
    if (KZRenderer::instance()) {
        KZContextPlace place = m_edgeGroup ? m_edgeGroup->place : KZContextPlace();
        for (const auto &group : m_faceGroups)
            place = place.alive() ? place : group->place;
        KZRenderer::makeContextCurrent(place);
        releaseBuffers();
        KZRenderer::doneShareContext();
    }
}

std::unique_ptr<KZBufferGroup> KZRendererMesh::makeGroup() const
{
    auto group = std::make_unique<KZBufferGroup>();
    group->mesh = m_mesh;
    group->create();
    return group;
}

void KZRendererMesh::buildBuffers()
{
    groupFacesByShader();
    const KZProject *project = KZProject::instance();
    for (qint32 shaderIndex : m_mesh->usedShaders()) {
        auto group = makeGroup();
        group->shader = project ? project->shader(shaderIndex) : nullptr;
        m_faceGroups.push_back(std::move(group));
    }
    m_edgeGroup = makeGroup();
}

KZBufferGroup *KZRendererMesh::secondaryGroup(std::unique_ptr<KZBufferGroup> &slot)
{
    // The edge group stands for the mirror's buffers being built.
    if (!slot && m_edgeGroup)
        slot = makeGroup();
    return slot.get();
}

void KZRendererMesh::groupFacesByShader()
{
    m_shaderGroup.clear();
    m_faceLists.clear();
    m_facePlaces.clear();
    m_facesCurrentAt = -1;
    // The vertex numbers followed the old lists.
    for (auto &group : m_faceGroups)
        group->faceStarts.clear();
    const QVector<qint32> used = m_mesh->usedShaders();
    for (int k = 0; k < used.size(); ++k) {
        m_shaderGroup.insert(used.at(k), k);
        m_faceLists.append(QVector<KZFace *>());
    }
    if (m_faceLists.isEmpty())
        return;  // no used shader yet (no update ran): there is no group to put faces in
    if (m_faceLists.size() == 1) {
        m_faceLists[0].reserve(m_mesh->faces().size());
        KZParallel::populate(m_faceLists[0].data(), size_t(m_mesh->faces().size()) * sizeof(KZFace *));
    }
    for (KZFace *face : m_mesh->faces()) {
        if (face)
            m_faceLists[m_shaderGroup.value(face->shaderIndex, 0)].append(face);
    }
}

void KZRendererMesh::releaseBuffers()
{
    // The face lists point into the mesh's records: a mesh dropped after a failed upload (a
    // modifier's result is emptied with its build) must leave none for the fills to walk.
    m_faceLists.clear();
    m_shaderGroup.clear();
    m_facePlaces.clear();
    m_facesCurrentAt = -1;
    m_edgesCurrentAt = -1;
    m_pointsCurrentAt = -1;
    m_edgeNumbersBuilt = false;
    for (auto &group : m_faceGroups)
        group->release();
    m_faceGroups.clear();
    for (auto *group : {&m_edgeGroup, &m_pointGroup, &m_uvEdgeGroup, &m_uvPointGroup, &m_normalGroup}) {
        if (*group)
            (*group)->release();
        group->reset();
    }
}

void KZRendererMesh::invalidateAndFill()
{
    m_outlineFilled = false;
    fillFaces();
}

void KZRendererMesh::fillFaces()
{
    m_facesCurrentAt = -1;
    kzmemory::allocationCheck(kzmemory::CheckSite::Upload);
    const QVector<KZVertex *> &vertexSlots = m_mesh->vertices();
    KZVertex *const *slotData = vertexSlots.constData();
    const int slotCount = vertexSlots.size();
    const int groups = qMin(int(m_faceGroups.size()), m_faceLists.size());
    for (int k = 0; k < groups; ++k) {
        KZBufferGroup &group = *m_faceGroups[size_t(k)];
        const QVector<KZFace *> &faces = m_faceLists.at(k);
        resizeFaulted(group.faceStarts, faces.size() + 1);
        qint32 *starts = group.faceStarts.data();
        int total = 0;
        for (int i = 0; i < faces.size(); ++i) {
            starts[i] = total;
            const int count = faces.at(i)->cornerCount;
            total += count == 3 ? 3 : count == 4 ? 6 : 0;
        }
        starts[faces.size()] = total;
        // Each vertex drawn is written here, copied by the GL driver and indexed: a mesh whose
        // buffers would pass the memory budget is not drawn (its upload ends here).
        kzmemory::requireRoom(qint64(total) * qint64(2 * sizeof(KZFaceVertex) + sizeof(KZVertex *) + 2 * sizeof(quint32)));
        resizeFaulted(group.vertexTable, total);
        KZVertex **table = group.vertexTable.data();
        // Corners of the emitted vertices: the first triangle, then a quad's second one. Each
        // slice of faces writes its own faces' vertices.
        static const int corners[6] = {0, 1, 2, 2, 3, 0};
        const auto emitFaces = [&](KZFaceVertex *out, int firstFace, int endFace) {
            for (int i = firstFace; i < endFace; ++i) {
                const KZFace *face = faces.at(i);
                const int count = starts[i + 1] - starts[i];
                for (int s = 0; s < count; ++s) {
                    const int next = starts[i] + s;
                    const int corner = corners[s];
                    KZFaceVertex v;
                    const qint32 index = face->vertexIndices[corner];
                    KZVertex *vertex = index >= 0 && index < slotCount ? slotData[index] : nullptr;
                    if (vertex)
                        setPosition(v.position, vertex->position);
                    setPosition(v.normal, face->normals[corner]);
                    setColor(v.color, face->color(corner));
                    v.texcoord[0] = face->uvs[corner].x;
                    v.texcoord[1] = face->uvs[corner].y;
                    v.status = 0.0f;
                    std::memcpy(out + next, &v, sizeof v);
                    table[next] = vertex;
                }
            }
        };
        // The slices run over faces, the buffer over vertices: the writer is given the whole
        // store and a face range found from the vertex range's ends.
        const int faceCount = faces.size();
        writeGroupBuffer<KZFaceVertex>(*group.vertexBuffer, total, [&](KZFaceVertex *out, int begin, int end) {
            // Faces whose first vertex lies in [begin, end) (a face's vertices never straddle:
            // each face starts where the one before ended).
            const int firstFace = int(std::lower_bound(starts, starts + faceCount, begin) - starts);
            const int endFace = end >= total ? faceCount
                                             : int(std::lower_bound(starts, starts + faceCount, end) - starts);
            emitFaces(out, firstFace, endFace);
        });
        writeSequence(*group.indexBuffer, total);
    }
}

void KZRendererMesh::buildEdgeGroup()
{
    if (!m_edgeGroup)
        return;
    KZBufferGroup &group = *m_edgeGroup;
    m_edgesCurrentAt = -1;
    m_edgeNumbersBuilt = false;
    const KZEdgeTable &edges = m_mesh->edges();
    const QVector<KZVertex *> &vertexSlots = m_mesh->vertices();
    const zvm::Vector4 color = kzlive::displayColor(kEdgeColor, {0.0f, 0.0f, 0.0f, 1.0f});
    // The edges in the group's order (forEachGroupEdge), then written in parallel slices: edge
    // k owns vertices 2k and 2k + 1.
    std::vector<KZEdge *> records;
    kzmemory::reservePopulated(records, size_t(edges.size()));
    m_mesh->edgeRecords(records);
    const int next = 2 * int(records.size());
    resizeFaulted(group.vertexTable, next);
    KZVertex **table = group.vertexTable.data();
    writeGroupBuffer<KZLineVertex>(*group.vertexBuffer, next, [&](KZLineVertex *out, int begin, int end) {
        for (int n = begin; n < end; ++n) {
            const KZEdge *edge = records[size_t(n / 2)];
            KZVertex *vertex = vertexSlots.value(int(n % 2 ? edge->higher : edge->lower), nullptr);
            KZLineVertex v;
            if (vertex)
                setPosition(v.position, vertex->position);
            setColor(v.color, color);
            v.status = 0.0f;
            std::memcpy(out + n, &v, sizeof v);
            table[n] = vertex;
        }
    });
    writeSequence(*group.indexBuffer, next);
    group.drawCount = next;
    group.built = true;
    m_edgeStamp = m_mesh->topologyStamp();
    m_edgeCount = edges.size();
}

bool KZRendererMesh::edgeGroupCurrent() const
{
    return m_edgeGroup && m_edgeGroup->built && m_edgeStamp == m_mesh->topologyStamp()
           && m_edgeCount == m_mesh->edges().size();
}

qint32 KZRendererMesh::faceVertexNumber(const KZFace *face, int s) const
{
    const int groups = qMin(int(m_faceGroups.size()), m_faceLists.size());
    for (int k = 0; k < groups; ++k) {
        const QVector<KZFace *> &faces = m_faceLists.at(k);
        const QVector<qint32> &starts = m_faceGroups[size_t(k)]->faceStarts;
        const int i = faces.indexOf(const_cast<KZFace *>(face));
        if (i < 0)
            continue;
        if (starts.size() != faces.size() + 1 || s < 0 || starts.at(i) + s >= starts.at(i + 1))
            return -1;
        return starts.at(i) + s;
    }
    return -1;
}

qint32 KZRendererMesh::edgeVertexNumber(const KZEdge *edge, int e) const
{
    if (!edgeGroupCurrent() || e < 0 || e > 1)
        return -1;
    qint32 number = -1;
    forEachGroupEdge([&](const KZEdge *listed, int k) {
        if (listed == edge)
            number = 2 * k + e;
    });
    return number;
}

void KZRendererMesh::forEachGroupEdge(const std::function<void(KZEdge *edge, int k)> &visit) const
{
    int k = 0;
    m_mesh->forEachEdgeBatch([&](KZEdge *const *edges, int count) {
        for (int i = 0; i < count; ++i)
            visit(edges[i], k++);
    });
}

void KZRendererMesh::buildPointGroup()
{
    KZBufferGroup *points = secondaryGroup(m_pointGroup);
    if (!points)
        return;
    KZBufferGroup &group = *points;
    m_pointsCurrentAt = -1;
    const QVector<KZVertex *> &vertexSlots = m_mesh->vertices();
    writeGroupBuffer<KZLineVertex>(*group.vertexBuffer, vertexSlots.size(), [&](KZLineVertex *out, int begin, int end) {
        for (int i = begin; i < end; ++i) {
            KZLineVertex v;
            if (const KZVertex *vertex = vertexSlots.at(i)) {
                setPosition(v.position, vertex->position);
                setColor(v.color, {1.0f, 0.6f, 0.0f, 1.0f});
            }
            std::memcpy(out + i, &v, sizeof v);
        }
    });
    writeSequence(*group.indexBuffer, vertexSlots.size());
    group.drawCount = vertexSlots.size();
    group.built = true;
}

void KZRendererMesh::buildUVEdgeGroup()
{
    KZBufferGroup *group = secondaryGroup(m_uvEdgeGroup);
    if (!group)
        return;
    // Four corners and four corner pairs per face slot; the fill writes everything.
    const int faceSlots = m_mesh->faceCount();
    group->vertexBuffer->createAndAllocate(nullptr, faceSlots * 4 * int(sizeof(KZLineVertex)));
    group->indexBuffer->createAndAllocate(nullptr, faceSlots * 8 * int(sizeof(quint32)));
    group->drawCount = 0;
    group->built = true;
}

void KZRendererMesh::buildUVPointGroup()
{
    KZBufferGroup *group = secondaryGroup(m_uvPointGroup);
    if (!group)
        return;
    const int faceSlots = m_mesh->faceCount();
    group->vertexBuffer->createAndAllocate(nullptr, faceSlots * 4 * int(sizeof(KZLineVertex)));
    group->indexBuffer->createAndAllocate(nullptr, faceSlots * 8 * int(sizeof(quint32)));
    group->drawCount = 0;
    group->built = true;
}

void KZRendererMesh::buildNormalGroup()
{
    KZBufferGroup *normals = m_mesh->findTag(N_TAGNORMAL) ? secondaryGroup(m_normalGroup) : nullptr;
    if (!normals)
        return;
    KZBufferGroup &group = *normals;
    const QVector<KZVertex *> &vertexSlots = m_mesh->vertices();
    const zvm::Vector4 color = kzlive::displayColor(kEdgeColor, {0.0f, 0.0f, 0.0f, 1.0f});
    QVector<KZLineVertex> vertices;
    for (const KZFace *face : m_mesh->faces()) {
        if (!face || face->cornerCount < 3)
            continue;
        for (int c = 0; c < face->cornerCount; ++c) {
            const KZVertex *vertex = vertexSlots.value(face->vertexIndices[c], nullptr);
            if (!vertex)
                continue;
            KZLineVertex from;
            KZLineVertex to;
            setPosition(from.position, vertex->position);
            setPosition(to.position, vertex->position + face->normals[c] * 5.0f);
            setColor(from.color, color);
            setColor(to.color, color);
            vertices << from << to;
        }
    }
    upload(group, vertices, sequence(vertices.size()));
    group.drawCount = vertices.size();
    group.built = true;
}
