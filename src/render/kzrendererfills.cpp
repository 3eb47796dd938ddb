// The fills of a mesh mirror: in-place rewrites of its GPU buffers before a draw pass.
#include "render/kzrenderermesh.h"

#include "app/kzparallel.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglbuffer.h"
#include "render/kzrenderer.h"
#include "render/kzvertexformats.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagnormal.h"
#include "scene/kzlivereads.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"
#include "scene/kzshadernode.h"
#include "scene/kzenvironment.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"

#include <QColor>
#include <QDebug>

#include <cstring>
#include <vector>

namespace {

using zvm::Vector3;
using zvm::Vector4;

// Draw flags the fills read (written by frame preparation).
constexpr quint32 kCulled = 0x20;
// Overlay draw mask bits of tool meshes.
constexpr quint32 kOverlayLines = 0x2;
// With this bit set too, the lines bit no longer frees edges from the face test in
// plainEdgeVisible. The weight fills look at the lines bit alone.
constexpr quint32 kOverlayCulled = 0x8;

// Per-mesh colour overrides, in the mesh's order.
enum Override { SelectedEdgeOverride, HotEdgeOverride, EdgeOverride, PointOverride };

// An override counts only when all four components are zero or more, so a single negative one, as
// in (-1, 0, 0, 1), keeps the preference colour. A NaN fails its comparison and has the same
// effect.
bool overrides(const Vector4 &c)
{
    return c.x >= 0.0f && c.y >= 0.0f && c.z >= 0.0f && c.w >= 0.0f;
}

// The colours of one fill call, read from the preferences once, with the mesh's overrides applied.
struct Palette
{
    // The preferences are read first and the overrides laid over them, so the order must stay. The
    // edge and hot edge overrides reach the UV view as well, because refillUVEdges takes its
    // colours from the same two fields.
    explicit Palette(const KZMeshNode *mesh)
    {
        const KZSettings *s = KZSettings::instance();
        const Vector4 black(0.0f, 0.0f, 0.0f, 1.0f);  // every colour without preferences
        const KZSolution *solution = KZSolution::instance();
        const bool selectedMesh = mesh->isSelected();
        const bool currentMesh = solution && solution->currentNode() == mesh;
        edge = kzlive::displayColor(s, selectedMesh ? 9 : 7, black);
        hotEdge = kzlive::displayColor(s, 10, black);
        selectedEdge = kzlive::displayColor(s, 11, black);
        vertex = kzlive::displayColor(s, 13, black);
        // Differs from vertex only for the solution's current node or under a point override.
        // refillUVPoints uses vertex, so neither of these reaches the UV points.
        point = kzlive::displayColor(s, currentMesh ? 14 : 13, black);
        selectedVertex = kzlive::displayColor(s, 15, black);
        hotVertex = kzlive::displayColor(s, 16, black);
        selectedUV = kzlive::displayColor(s, 18, black);
        pinnedUV = kzlive::displayColor(s, 19, black);
        selectedFace = kzlive::displayColor(s, 20, black);
        hotFace = kzlive::displayColor(s, 21, black);
        selectedFaceEdge = kzlive::displayColor(s, 22, black);
        normal = kzlive::displayColor(s, 33, black);
        rotatedNormal = kzlive::displayColor(s, 34, black);
        fixedNormal = kzlive::displayColor(s, 35, black);
        selectedNormal = kzlive::displayColor(s, 36, black);
        // The ratio is used twice: refillFaces stores it as the status of selected and hot face
        // vertices, and plainEdgeColor picks another colour for the edges of selected faces when
        // it is 0.
        blend = s ? s->faceBlendRatio : 0.0f;
        if (overrides(mesh->overrideColor(SelectedEdgeOverride)))
            selectedEdge = mesh->overrideColor(SelectedEdgeOverride);
        if (overrides(mesh->overrideColor(HotEdgeOverride)))
            hotEdge = mesh->overrideColor(HotEdgeOverride);
        if (overrides(mesh->overrideColor(EdgeOverride)))
            edge = mesh->overrideColor(EdgeOverride);
        if (overrides(mesh->overrideColor(PointOverride)))
            point = mesh->overrideColor(PointOverride);
    }

    // One palette serves a whole fill call. The parallel slices share it by reference and only
    // read it, so nothing may change these colours once a fill has started.
    Vector4 edge, hotEdge, selectedEdge, vertex, point, selectedVertex, hotVertex, selectedUV,
        pinnedUV, selectedFace, hotFace, selectedFaceEdge, normal, rotatedNormal, fixedNormal,
        selectedNormal;
    float blend = 0.0f;
};

void put3(float out[3], const Vector3 &v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

void put4(float out[4], const Vector4 &v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
}

// Both buffers of a group mapped write-only for the lifetime of the object; unmapped and released
// on destruction. Capacities are in elements of the group's vertex format and in indices.
template <class Vertex> class MappedGroup
{
public:
    // Maps only the buffers asked for. One that is not asked for keeps capacity 0, so vertex()
    // then returns null for every number and append() returns false. The group is held by
    // reference and must outlive this object, whose destructor unmaps through it.
    MappedGroup(KZBufferGroup &group, bool vertices, bool indices)
        : m_group(group)
    {
        if (vertices && group.vertexBuffer && group.vertexBuffer->bind()) {
            m_vertexBound = true;
            m_vertices = static_cast<Vertex *>(group.vertexBuffer->map(QOpenGLBuffer::WriteOnly));
            // The size is in bytes, so the division gives whole elements and drops a partial one
            // at the end. It is set only after a successful map; otherwise the capacity stays 0
            // and every vertex number is refused.
            if (m_vertices)
                m_vertexCapacity = group.vertexBuffer->size() / int(sizeof(Vertex));
        }
        if (indices && group.indexBuffer && group.indexBuffer->bind()) {
            m_indexBound = true;
            m_indices = static_cast<quint32 *>(group.indexBuffer->map(QOpenGLBuffer::WriteOnly));
            if (m_indices)
                m_indexCapacity = group.indexBuffer->size() / int(sizeof(quint32));
        }
        // Both requested buffers must be mapped. When only one is, the destructor still unmaps it,
        // because it goes by the pointers and not by this result.
        m_ok = (!vertices || m_vertices) && (!indices || m_indices);
    }
    // Unmapping comes before releasing, since OpenGL unmaps a buffer through its binding. The
    // bound flags are separate from the pointers because a buffer can be bound and then fail to
    // map; it must still be released.
    ~MappedGroup()
    {
        if (m_vertices)
            m_group.vertexBuffer->unmap();
        if (m_indices)
            m_group.indexBuffer->unmap();
        if (m_vertexBound)
            m_group.vertexBuffer->release();
        if (m_indexBound)
            m_group.indexBuffer->release();
    }
    // A copy would unmap and release the same buffers a second time.
    MappedGroup(const MappedGroup &) = delete;
    MappedGroup &operator=(const MappedGroup &) = delete;

    bool ok() const { return m_ok; }
    // The mapped vertex n, or null outside the buffer (stale numbers are skipped, never written).
    Vertex *vertex(qint32 n) const { return n >= 0 && n < m_vertexCapacity ? m_vertices + n : nullptr; }
    // Appends an index; false when the list is full.
    bool append(quint32 index)
    {
        // Stopping at the capacity keeps count(), which becomes the draw count, within the indices
        // really written. The counter is advanced without a lock, so append belongs to fills on
        // one thread; parallel slices write through indices() instead.
        if (m_count >= m_indexCapacity)
            return false;
        m_indices[m_count++] = index;
        return true;
    }
    int count() const { return m_count; }
    // The mapped index list and its room, for fills that write their indices in place; setCount
    // then gives how many were written.
    quint32 *indices() const { return m_indices; }
    int indexCapacity() const { return m_indexCapacity; }
    // Clamped to the list, so a draw count taken from count() cannot reach past its end.
    void setCount(int count) { m_count = qBound(0, count, m_indexCapacity); }

private:
    KZBufferGroup &m_group;
    Vertex *m_vertices = nullptr;
    quint32 *m_indices = nullptr;
    int m_vertexCapacity = 0;
    int m_indexCapacity = 0;
    int m_count = 0;
    bool m_vertexBound = false;
    bool m_indexBound = false;
    bool m_ok = false;
};

// The fills of a large mesh run in parallel slices. fill(begin, end, sink) writes the vertices of
// elements [begin, end) (numbers no other element has) and passes their drawn indices in order to
// sink; drawn(begin, end, sink) passes the same indices without writing. On one thread it is the
// one pass fill(0, count, append). In slices, each slice fills and counts its indices, then
// writes them in place after those of the slices before it: the buffers come out the same.
const int kFillSlice = 8192;

// Below 16384 elements, or with one thread, the work stays in one slice. Otherwise the count is
// divided by 8192, rounded up, and capped at four slices per thread. With 4 threads, 100000
// elements give min(13, 16) = 13 slices and 1000000 give min(123, 16) = 16.
int fillSlices(int count)
{
    const int threads = KZParallel::maxThreads();
    return count < 2 * kFillSlice || threads <= 1 ? 1
                                                   : qMin((count + kFillSlice - 1) / kFillSlice, 4 * threads);
}

// fill runs on several threads at once, so it may write only to its own elements and their
// vertices. drawn has to pass exactly as many indices as fill did for the same range, because the
// counts from fill decide where the next slice begins. The callers ensure this by storing the
// visible byte in fill, reading it back in drawn and testing the vertex number the same way in
// both.
template <class Vertex, class Fill, class Drawn>
void fillInSlices(MappedGroup<Vertex> &mapped, int count, Fill fill, Drawn drawn)
{
    const int slices = fillSlices(count);
    if (slices == 1) {
        fill(0, count, [&](quint32 index) { mapped.append(index); });
        return;
    }
    // One entry more than there are slices: slice job stores its count at job + 1, so the running
    // sum below turns the entries into start positions. Counts of 5, 0 and 7 are stored as 0, 5,
    // 0, 7 and become 0, 5, 5, 12: the last slice starts at 5 and the total is 12.
    std::vector<qint64> counts(static_cast<size_t>(slices) + 1, 0);
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int job) {
        qint64 n = 0;
        fill(begin, end, [&n](quint32) { ++n; });
        counts[size_t(job) + 1] = n;
    });
    for (int job = 0; job < slices; ++job)
        counts[size_t(job) + 1] += counts[size_t(job)];
    // Indices already in the list are kept and the new ones follow them. refillEdgesWithStatus
    // depends on this, as it calls this function once per stretch of edges on the same mapping.
    const qint64 start = mapped.count();
    quint32 *indices = mapped.indices();
    const qint64 room = mapped.indexCapacity();
    // The same count and slice number as in the first pass, so that job stands for the same
    // elements in both. A different split would put indices at positions counted for other slices.
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int job) {
        qint64 at = start + counts[size_t(job)];
        drawn(begin, end, [&](quint32 index) {
            // Indices beyond the room are dropped. Each slice starts where the full counts put it,
            // so the indices that fit are the first ones in order, just as append would have kept
            // them.
            if (at < room)
                indices[at] = index;
            ++at;
        });
    });
    // The minimum is taken in 64 bits before narrowing, so a total larger than the list is cut to
    // its room first.
    mapped.setCount(int(qMin(room, start + counts[size_t(slices)])));
}

// Gives null both for an index out of range and for an empty slot, so callers need one test.
// Unsigned edge ends are cast to qint32 before the call; a huge one turns negative and is refused
// here.
KZVertex *slotVertex(const KZMeshNode *mesh, qint32 index)
{
    return index >= 0 && index < mesh->vertexCount() ? mesh->vertexAt(index) : nullptr;
}

KZFace *slotFace(const KZMeshNode *mesh, qint32 index)
{
    return index >= 0 && index < mesh->faceCount() ? mesh->faceAt(index) : nullptr;
}

// The culling test on the projected corners: a face is visible unless its first triangle turns
// away on screen and, for a quad, its second one too. A NaN counts as facing the viewer.
bool facesViewer(const KZMeshNode *mesh, const KZFace *face)
{
    // With fewer than three corners there is no turn to measure, so the face counts as visible.
    if (face->cornerCount < 3)
        return true;
    Vector3 s[4];
    const int count = qMin(face->cornerCount, 4);
    for (int c = 0; c < count; ++c) {
        const KZVertex *vertex = slotVertex(mesh, face->vertexIndices[c]);
        // A corner without a vertex hides the whole face, as its outline on the screen is not
        // known.
        if (!vertex)
            return false;
        s[c] = vertex->screen;
    }
    // The cross product of the sides 0-1 and 1-2 on the screen; a negative value faces the viewer.
    // Corners (0,0), (0,1), (1,0) give 0 * -1 - 1 * 1 = -1, visible, while the reverse order
    // (0,0), (1,0), (0,1) gives 1, turned away.
    const float first = (s[1].x - s[0].x) * (s[2].y - s[1].y) - (s[1].y - s[0].y) * (s[2].x - s[1].x);
    // The negated comparison is what lets a NaN through as visible; first < 0 would hide that
    // face. A value of exactly 0, a triangle seen edge-on, counts as turned away.
    if (!(first >= 0.0f))
        return true;
    if (count < 4)
        return false;
    // The same test for the triangle 0, 2, 3. A quad that is bent so that only one of its
    // triangles faces the viewer is kept as a whole.
    const float second = (s[3].y - s[2].y) * (s[2].x - s[0].x) - (s[2].y - s[0].y) * (s[3].x - s[2].x);
    return !(second >= 0.0f);
}

// Writes every face's visible byte from the hidden flag and, with culling, the screen test.
void decideFaceVisibility(const KZMeshNode *mesh, const QVector<QVector<KZFace *>> &lists)
{
    const bool culled = mesh->drawPassMask() & kCulled;
    for (const QVector<KZFace *> &faces : lists) {
        // The slices need no lock: each job writes only the visible byte of its own faces and just
        // reads the vertices. This rests on a face standing in the lists only once.
        KZParallel::forEachSlice(faces.size(), fillSlices(faces.size()), [&](int begin, int end, int) {
            for (int i = begin; i < end; ++i) {
                KZFace *face = faces.at(i);
                face->front = 0;
                if (face->flags & KZFace::Hidden)
                    continue;
                // Without culling every face that is not hidden is visible and the projected
                // corners are not read. They have to be up to date only for a culled pass.
                face->front = !culled || facesViewer(mesh, face) ? 1 : 0;
            }
        });
    }
}

// The number of vertices a face takes in the buffers, which is also its number of indices. Faces
// with any other corner count than 3 or 4 emit nothing and are never drawn.
int emittedCount(const KZFace *face)
{
    return face->cornerCount == 3 ? 3 : face->cornerCount == 4 ? 6 : 0;
}

// A quad is split along its diagonal 0-2 into the triangles 0 1 2 and 2 3 0; a triangle uses the
// first three entries. Emitted vertex 4 of a quad is therefore its corner 3, and corners 0 and 2
// are emitted twice.
const int kTriangleCorners[6] = {0, 1, 2, 2, 3, 0};

// The GPU numbers of a face group's faces, as fillFaces gave them: face i of the group's list
// owns the consecutive vertices faceStarts[i] .. faceStarts[i + 1] - 1. A list changed since
// (its size no longer matches) has none.
class FaceNumbers
{
public:
    // Keeps a pointer into the group's own array, so the group's starts must not be changed while
    // this object is in use.
    FaceNumbers(const KZBufferGroup &group, const QVector<KZFace *> &faces)
        : m_starts(group.faceStarts.size() == faces.size() + 1 ? group.faceStarts.constData() : nullptr)
    {
    }
    // Where each face's vertices start (null when the faces have no numbers).
    const qint32 *starts() const { return m_starts; }
    // Emitted vertex s of face i, or -1 when the face emitted fewer.
    qint32 number(int i, int s) const
    {
        if (!m_starts)
            return -1;
        // With starts 0, 3, 9, face 1 is a quad with the vertices 3 to 8, so number(1, 5) is 8 and
        // number(0, 3) is -1. The test against the next start keeps a triangle that has become a
        // quad since the numbering from writing into its neighbour's vertices.
        const qint32 n = m_starts[i] + s;
        return n < m_starts[i + 1] ? n : -1;
    }

private:
    const qint32 *m_starts;
};

// Without a solution or an environment the filter counts as off.
bool textureFilter()
{
    const KZSolution *solution = KZSolution::instance();
    return solution && solution->environment() && solution->environment()->texture;
}

// The face program of a group: the textured one for a basic material with a diffuse texture
// while the "Texture" filter is on.
KZOpenGLShaderProgram *faceProgram(const KZBufferGroup &group)
{
    const KZRenderer *renderer = KZRenderer::instance();
    if (!renderer)
        return nullptr;
    const KZBasicShaderNode *shader = group.basicShader();
    // Texture number 0 is a valid one; only a negative number means that the material has none.
    const bool textured = shader && shader->diffuseTexture >= 0 && textureFilter();
    return renderer->program(textured ? KZRenderer::FaceTextureProgram : KZRenderer::FaceProgram);
}

// Used by refillEdgesWithStatus, which gives the edges of such a mesh the base colour and status 0
// whatever their flags say.
bool isProducedMesh(const KZMeshNode *mesh)
{
    const KZNode *owner = mesh->owner();
    return owner && (isModifier(owner->nodeType()) || isPrimitive(owner->nodeType()));
}

// Any face of the edge visible / selected (face slot indices from the edge's face list).
void adjacentFaces(const KZMeshNode *mesh, const KZEdge *edge, bool &visible, bool &selected)
{
    // Both results are reset here, so an edge without faces comes out invisible and not next to a
    // selected face. The visible bytes of the faces must have been decided before, by one of the
    // face fills or updateFaceVisibility. A selected face counts even when it is itself not
    // visible.
    visible = false;
    selected = false;
    for (qint32 f : edge->faces) {
        const KZFace *face = slotFace(mesh, f);
        if (!face)
            continue;
        visible = visible || face->front;
        selected = selected || (face->flags & KZFace::Selected);
    }
}

// A vertex without faces is not visible by this rule. Like adjacentFaces it reads the bytes the
// face pass left, so it has to run after that pass.
bool anyFaceVisible(const KZMeshNode *mesh, const KZVertex *vertex)
{
    for (qint32 f : vertex->faces) {
        const KZFace *face = slotFace(mesh, f);
        if (face && face->front)
            return true;
    }
    return false;
}

// The weight colour: (0, 255, 128) with its hue moved by a tenth of the weight, alpha from the
// weight.
Vector4 weightColor(float weight)
{
    const QColor base = QColor::fromRgb(0, 255, 128);
    // The base hue is about 0.417. Weight 1 moves it to about 0.517 with alpha 0.3. The hue stops
    // at 1 from a weight of about 5.8, the alpha at 1 from weight 8, and a weight of -2 or less is
    // fully transparent.
    const float hue = qBound(0.0f, float(base.hsvHueF()) + 0.1f * weight, 1.0f);
    const QColor c = QColor::fromHsvF(hue, base.hsvSaturationF(), base.valueF());
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), qBound(0.0f, 0.1f * weight + 0.2f, 1.0f)};
}

// The weight fills show hot and selected elements in their own colours unless the current tool
// is in the middle of an edit with display option 0.
bool weightsShowHighlights()
{
    const KZSolution *solution = KZSolution::instance();
    const KZTool *tool = solution ? solution->currentTool() : nullptr;
    // Without a solution or a current tool the highlights are shown.
    return !(tool && tool->isEditing() && tool->displayOption() == 0);
}

// Runs fill on every face group with its buffers mapped and its face program chosen; fill returns
// the group's draw count. A group whose buffers fail to map draws nothing. False when one failed.
template <class Fill>
bool fillFaceGroups(const std::vector<std::unique_ptr<KZBufferGroup>> &groups,
                    const QVector<QVector<KZFace *>> &lists, bool vertices, bool indices, Fill fill)
{
    bool all = true;
    // Groups and lists are paired by position; what one has beyond the other is left alone.
    const int count = qMin(int(groups.size()), lists.size());
    for (int k = 0; k < count; ++k) {
        KZBufferGroup &group = *groups[size_t(k)];
        group.program = faceProgram(group);
        MappedGroup<KZFaceVertex> mapped(group, vertices, indices);
        if (!mapped.ok()) {
            group.drawCount = 0;
            all = false;
            // The other groups are still filled. The false result then makes currentAt record the
            // faces as not current, so no partial refill builds on a half-finished set.
            continue;
        }
        // The mapping ends with the loop body, so each group is unmapped and released before the
        // next one is bound.
        group.drawCount = fill(group, mapped, lists.at(k));
    }
    return all;
}

// Runs fill on a secondary group of the mirror, built first when it is not, with its buffers
// mapped; fill returns the draw count. No group: nothing happens; a failed map draws nothing.
// True when the fill ran.
template <class Fill>
bool fillLineGroup(KZRendererMesh &mirror, const std::unique_ptr<KZBufferGroup> &slot,
                   void (KZRendererMesh::*build)(), bool vertices, bool indices, Fill fill)
{
    // A secondary group is made by its build.
    if (!slot || !slot->built)
        (mirror.*build)();
    // slot refers to the mirror's own pointer, so a group made by the build shows up here. The
    // second test covers a build that left none.
    if (!slot)
        return false;
    KZBufferGroup &group = *slot;
    MappedGroup<KZLineVertex> mapped(group, vertices, indices);
    if (!mapped.ok()) {
        group.drawCount = 0;
        return false;
    }
    group.drawCount = fill(group, mapped);
    return true;
}

// Whether the drawn pass culls back faces (the face, edge and point visibility then follow the
// view).
bool culledPass(const KZMeshNode *mesh)
{
    return mesh->drawPassMask() & kCulled;
}

// The change count a group brought up to date now is current at: the mesh's, or -1 (not
// current) when the fill culled or failed.
qint64 currentAt(const KZMeshNode *mesh, bool filled)
{
    // A culled fill depends on the view as well as on the mesh, so a change count alone could not
    // tell whether it still holds.
    return filled && !culledPass(mesh) ? qint64(mesh->changeEpoch()) : -1;
}

// Whether a group current at the count may take a partial refill of the mesh's pending moves.
bool takesMoves(const KZMeshNode *mesh, qint64 currentAt)
{
    // The group may be at most one change behind. Filled at count 7, it takes the pending moves at
    // 7 or 8; at 9 the moves of a step in between could be missing, so it is refused and needs a
    // full refill.
    return mesh->renderMovesOnly() && !culledPass(mesh) && currentAt >= 0
           && currentAt + 1 >= qint64(mesh->changeEpoch());
}

// Calls visit(slot index, vertex) for every live vertex slot of the mesh.
template <class Visit>
void forEachVertex(const KZMeshNode *mesh, Visit visit)
{
    // visit gets the slot number with the gaps counted. The point group uses that number as its
    // vertex number, so vertices after an empty slot keep their place.
    const QVector<KZVertex *> &vertexSlots = mesh->vertices();
    for (int i = 0; i < vertexSlots.size(); ++i) {
        if (KZVertex *vertex = vertexSlots.at(i))
            visit(i, vertex);
    }
}

// Writes emitted corner s of a face (vertex number) with its position, normal, colour and texture
// coordinates.
void writeFaceCorner(KZFaceVertex *out, const KZBufferGroup &group, const KZFace *face, int s, qint32 number)
{
    // The position is found by vertex number through the group's table, the other values by corner
    // in the face. A number without a table entry keeps the position already in the buffer, and
    // the status is never written here.
    const int corner = kTriangleCorners[s];
    if (const KZVertex *vertex = group.vertexTable.value(number, nullptr))
        put3(out->position, vertex->position);
    put3(out->normal, face->normals[corner]);
    put4(out->color, face->color(corner));
    out->texcoord[0] = face->uvs[corner].x;
    out->texcoord[1] = face->uvs[corner].y;
}

} // namespace

// --- Face groups --------------------------------------------------------------------------------

void KZRendererMesh::updateFaceVisibility()
{
    // Touches no buffer. The edge and point fills read these bytes without computing them, so this
    // is the way to bring them up to date when the faces themselves are not refilled.
    decideFaceVisibility(m_mesh, m_faceLists);
}

void KZRendererMesh::refillFaces()
{
    const Palette palette(m_mesh);
    // Has to come before the fill: the slices below read the visible bytes of faces to choose what
    // goes into the index list.
    decideFaceVisibility(m_mesh, m_faceLists);
    // fillOutline writes into these same face buffers, so after this fill they no longer hold its
    // contents.
    m_outlineFilled = false;
    const bool filled = fillFaceGroups(m_faceGroups, m_faceLists, true, true,
                   [&](KZBufferGroup &group, MappedGroup<KZFaceVertex> &mapped, const QVector<KZFace *> &faces) {
        const FaceNumbers numbers(group, faces);
        const QVector<KZVertex *> &vertexTable = group.vertexTable;
        // The sink is generic so that the same code serves both ways of fillInSlices: appending on
        // one thread, counting only in slices.
        const auto fill = [&](int begin, int end, auto sink) {
            for (int i = begin; i < end; ++i) {
                const KZFace *face = faces.at(i);
                const int count = emittedCount(face);
                const bool selected = face->flags & KZFace::Selected;
                const bool hot = face->flags & KZFace::Hot;
                for (int s = 0; s < count; ++s) {
                    const qint32 number = numbers.number(i, s);
                    KZFaceVertex *out = mapped.vertex(number);
                    // A vertex without a place in the buffer is neither written nor listed. The
                    // drawn pass below makes the same test, which keeps its indices in step with
                    // the counts.
                    if (!out)
                        continue;
                    const int corner = kTriangleCorners[s];
                    // Put together in ordinary memory and copied in one go, because the buffer is
                    // mapped write-only and must not be read back.
                    KZFaceVertex v;
                    const KZVertex *vertex = vertexTable.value(number, nullptr);
                    if (vertex)
                        put3(v.position, vertex->position);
                    put3(v.normal, face->normals[corner]);
                    v.texcoord[0] = face->uvs[corner].x;
                    v.texcoord[1] = face->uvs[corner].y;
                    // Selected wins over hot. A highlighted face gives up its own corner colours
                    // for one palette colour and carries the blend ratio as status; all others
                    // carry 0.
                    if (selected || hot) {
                        put4(v.color, selected ? palette.selectedFace : palette.hotFace);
                        v.status = palette.blend;
                    } else {
                        put4(v.color, face->color(corner));
                        v.status = 0.0f;
                    }
                    std::memcpy(out, &v, sizeof v);
                    // Faces that are not visible are written as well and only left out of the
                    // list. That is what lets refillFaceIndices bring them back after a change of
                    // view without touching the vertices.
                    if (face->front)
                        sink(quint32(number));
                }
            }
        };
        const auto drawn = [&](int begin, int end, auto sink) {
            for (int i = begin; i < end; ++i) {
                const KZFace *face = faces.at(i);
                if (!face->front)
                    continue;
                const int count = emittedCount(face);
                for (int s = 0; s < count; ++s) {
                    const qint32 number = numbers.number(i, s);
                    if (mapped.vertex(number))
                        sink(quint32(number));
                }
            }
        };
        fillInSlices(mapped, faces.size(), fill, drawn);
        return mapped.count();
    });
    // One group that failed to map makes the whole set not current, since the count is kept for
    // all groups together.
    m_facesCurrentAt = currentAt(m_mesh, filled);
}

void KZRendererMesh::refillFaceIndices()
{
    // Rewrites only the index lists. It needs the vertices of all faces in the buffers, as
    // refillFaces leaves them; refillFacesPlain writes just the visible ones.
    decideFaceVisibility(m_mesh, m_faceLists);
    // Without culling the list is the one the last full refill wrote.
    if (culledPass(m_mesh))
        m_facesCurrentAt = -1;
    fillFaceGroups(m_faceGroups, m_faceLists, false, true,
                   [](KZBufferGroup &group, MappedGroup<KZFaceVertex> &mapped, const QVector<KZFace *> &faces) {
        // The vertex buffer is not mapped here, so mapped.vertex() would refuse every number. The
        // group's vertex table gives the bound instead.
        const int capacity = group.vertexTable.size();
        const FaceNumbers numbers(group, faces);
        for (int i = 0; i < faces.size(); ++i) {
            const KZFace *face = faces.at(i);
            if (!face->front)
                continue;
            const int count = emittedCount(face);
            for (int s = 0; s < count; ++s) {
                const qint32 number = numbers.number(i, s);
                if (number >= 0 && number < capacity)
                    mapped.append(quint32(number));
            }
        }
        return mapped.count();
    });
}

void KZRendererMesh::refillFacesPlain()
{
    // Vertices of invisible faces are skipped and the status is not written, so a later partial
    // refill may not build on what this leaves behind.
    m_facesCurrentAt = -1;
    decideFaceVisibility(m_mesh, m_faceLists);
    fillFaceGroups(m_faceGroups, m_faceLists, true, true,
                   [](KZBufferGroup &group, MappedGroup<KZFaceVertex> &mapped, const QVector<KZFace *> &faces) {
        const FaceNumbers numbers(group, faces);
        for (int i = 0; i < faces.size(); ++i) {
            const KZFace *face = faces.at(i);
            if (!face->front)
                continue;
            const int count = emittedCount(face);
            for (int s = 0; s < count; ++s) {
                const qint32 number = numbers.number(i, s);
                if (KZFaceVertex *out = mapped.vertex(number)) {
                    writeFaceCorner(out, group, face, s, number);
                    mapped.append(quint32(number));
                }
            }
        }
        return mapped.count();
    });
}

void KZRendererMesh::refillFaceVertices()
{
    // writeFaceCorner stores the plain corner colours and no status, so these buffers do not count
    // as the result of a full fill.
    m_facesCurrentAt = -1;
    fillFaceGroups(m_faceGroups, m_faceLists, true, false,
                   [](KZBufferGroup &group, MappedGroup<KZFaceVertex> &mapped, const QVector<KZFace *> &faces) {
        int triangles = 0;
        const FaceNumbers numbers(group, faces);
        for (int i = 0; i < faces.size(); ++i) {
            const KZFace *face = faces.at(i);
            const int count = emittedCount(face);
            for (int s = 0; s < count; ++s) {
                const qint32 number = numbers.number(i, s);
                if (KZFaceVertex *out = mapped.vertex(number))
                    writeFaceCorner(out, group, face, s, number);
            }
            triangles += count / 3;
        }
        // No index is written here, so count() would be 0 and the draw count is worked out from
        // the faces, whatever their visibility. A triangle and two quads give 1 + 2 + 2 = 5
        // triangles, thus 15.
        return 3 * triangles;
    });
}

void KZRendererMesh::fillOutline()
{
    // From here on the face buffers hold the outline's list, so partial face refills are refused
    // until a full fill has run again.
    m_facesCurrentAt = -1;
    const KZRenderer *renderer = KZRenderer::instance();
    const int groups = qMin(int(m_faceGroups.size()), m_faceLists.size());
    for (int k = 0; k < groups; ++k) {
        KZBufferGroup &group = *m_faceGroups[size_t(k)];
        const KZBasicShaderNode *shader = group.basicShader();
        // A group skipped here keeps the index list, draw count and program it already had.
        if (!shader || !shader->outline || shader->outlineWidth == 0.0f)
            continue;
        MappedGroup<KZFaceVertex> mapped(group, true, true);
        if (!mapped.ok()) {
            qDebug().noquote() << "failed glMapBuffer." << m_mesh->name();
            group.drawCount = 0;
            continue;
        }
        const QVector<KZFace *> &faces = m_faceLists.at(k);
        const FaceNumbers numbers(group, faces);
        for (int i = 0; i < faces.size(); ++i) {
            const KZFace *face = faces.at(i);
            // The rim is made of the shell's sides turned away from the eye: faces culled as
            // back faces belong to it; only hidden faces are left out.
            if (face->flags & KZFace::Hidden)
                continue;
            const int count = emittedCount(face);
            for (int s = 0; s < count; ++s) {
                const qint32 number = numbers.number(i, s);
                KZFaceVertex *out = mapped.vertex(number);
                if (!out)
                    continue;
                if (const KZVertex *vertex = group.vertexTable.value(number, nullptr))
                    put3(out->position, vertex->position);
                put3(out->normal, face->normals[kTriangleCorners[s]]);
                mapped.append(quint32(number));
            }
        }
        group.drawCount = mapped.count();
        // The program replaces the one chosen by the last face fill. Each fill that goes through
        // fillFaceGroups sets it back.
        group.program = renderer ? renderer->program(KZRenderer::OutlineProgram) : nullptr;
    }
}

// --- Edge group ---------------------------------------------------------------------------------

namespace {

// Decides which buffers plainEdgeFill maps. The visible byte of each edge is rewritten in all
// three cases.
enum EdgeFill {
    PositionsColoursIndices,  // refillEdges
    IndicesOnly,              // refillEdgeIndices
    PositionsColoursOnly,     // refillEdgeVertices
};

// The visibility rule of the plain edge fills: every edge without culling and for an overlay
// drawn as lines, else the edges of visible faces. fromFaces tells which case decided.
bool plainEdgeVisible(const KZMeshNode *mesh, const KZEdge *edge, bool &fromFaces, bool &nextToSelected)
{
    // With culling on, a mask of 0x2 still shows every edge, while 0x2 and 0x8 together, 0xA,
    // leave the decision to the faces again.
    const quint32 overlay = quint32(mesh->overlayDrawMask());
    const bool overlayLines = (overlay & kOverlayLines) && !(overlay & kOverlayCulled);
    bool anyVisible = false;
    // Asked even when the faces do not decide the visibility, so that nextToSelected is set in
    // either case.
    adjacentFaces(mesh, edge, anyVisible, nextToSelected);
    fromFaces = (mesh->drawPassMask() & kCulled) && !overlayLines;
    return fromFaces ? anyVisible : true;
}

// Hot (also through a hot face) before selected before the base colour.
Vector4 plainEdgeColor(const Palette &palette, const KZEdge *edge, bool fromFaces, bool nextToSelected,
                       bool &highlighted)
{
    highlighted = true;
    if (edge->flags & (KZEdge::Hot | KZEdge::HotThroughFace))
        return palette.hotEdge;
    if (edge->flags & KZEdge::Selected)
        return palette.selectedEdge;
    // The edges of a selected face stand out only where the faces decided the visibility. With a
    // blend ratio of 0 they take the selected edge colour itself, otherwise a colour of their own.
    if (fromFaces && nextToSelected)
        return palette.blend != 0.0f ? palette.selectedFaceEdge : palette.selectedEdge;
    highlighted = false;
    return palette.edge;
}

// The edge group gives the k-th edge of KZRendererMesh::forEachGroupEdge the vertices 2k (lower
// end) and 2k + 1 (higher end); the fills walk the edges as the build did (see
// KZRendererMesh::edgeGroupCurrent).
qint32 firstEdgeVertex(int k)
{
    // Edge 5 has the vertices 10 and 11. The number depends only on the place in the walk, so
    // invisible edges use up numbers as well.
    return 2 * k;
}

void writeEdgeVertices(MappedGroup<KZLineVertex> &mapped, const KZMeshNode *mesh, const KZEdge *edge, int k,
                       const Vector4 &color, const float *status)
{
    // Lower end first, then higher. refillMovedEdges works out the same numbers as first vertex
    // plus e, so this order must stay the same in both.
    const quint32 ends[2] = {edge->lower, edge->higher};
    for (int e = 0; e < 2; ++e) {
        KZLineVertex *out = mapped.vertex(firstEdgeVertex(k) + e);
        if (!out)
            continue;
        if (const KZVertex *vertex = slotVertex(mesh, qint32(ends[e])))
            put3(out->position, vertex->position);
        put4(out->color, color);
        // The plain fills pass null, which leaves the status in the buffer as it was.
        if (status)
            out->status = *status;
    }
}

// Whether the k-th edge's two vertices lie in a group of capacity vertices.
bool drawnEdge(int k, int capacity)
{
    // Both ends must fit, so that the list always holds whole pairs and no line joins the ends of
    // two edges. With a capacity of 11, edge 5 is left out because its second vertex is 11.
    const qint32 first = firstEdgeVertex(k);
    return first >= 0 && first + 1 < capacity;
}

void appendEdge(MappedGroup<KZLineVertex> &mapped, int k, int capacity)
{
    if (!drawnEdge(k, capacity))
        return;
    mapped.append(quint32(firstEdgeVertex(k)));
    mapped.append(quint32(firstEdgeVertex(k) + 1));
}

// Edges gathered from the table per parallel stretch of the status fill.
const int kEdgeStretch = 1 << 18;

} // namespace

static void plainEdgeFill(KZRendererMesh &mirror, EdgeFill fill)
{
    KZMeshNode *mesh = mirror.mesh();
    if (!mirror.edgeGroup())
        return;
    // The vertex numbers follow the walk over the edges. A group built for another set of edges
    // would receive the ends of the wrong ones, so it is rebuilt before it is mapped.
    if (!mirror.edgeGroupCurrent())
        mirror.buildEdgeGroup();
    KZBufferGroup &group = *mirror.edgeGroup();
    const Palette palette(mesh);
    const bool indices = fill != PositionsColoursOnly;
    MappedGroup<KZLineVertex> mapped(group, fill != IndicesOnly, indices);
    if (!mapped.ok()) {
        // When only the vertices were to be written, the index list is untouched and its draw
        // count still holds.
        if (indices)
            group.drawCount = 0;
        return;
    }
    const int capacity = group.vertexTable.size();
    mirror.forEachGroupEdge([&](KZEdge *edge, int k) {
        bool fromFaces = false;
        bool nextToSelected = false;
        const bool visible = plainEdgeVisible(mesh, edge, fromFaces, nextToSelected);
        // Stored before the early return, so that an edge that has become invisible also gets its
        // byte cleared.
        edge->front = visible ? 1 : 0;
        if (!visible)
            return;
        if (fill != IndicesOnly) {
            bool highlighted = false;
            writeEdgeVertices(mapped, mesh, edge, k,
                              plainEdgeColor(palette, edge, fromFaces, nextToSelected, highlighted), nullptr);
        }
        if (indices)
            appendEdge(mapped, k, capacity);
    });
    if (indices)
        group.drawCount = mapped.count();
}

// The room writeTriangles needs for the whole mesh: both add up emittedCount over the same faces.
// Neither looks at the hidden flag or the visible byte.
int KZRendererMesh::triangleVertexCount(const KZMeshNode *mesh)
{
    int count = 0;
    for (const KZFace *face : mesh->faces())
        count += face ? emittedCount(face) : 0;
    return count;
}

int KZRendererMesh::writeTriangles(const KZMeshNode *mesh, KZFaceVertex *out, int room)
{
    int written = 0;
    for (const KZFace *face : mesh->faces()) {
        if (!face)
            continue;
        const int count = emittedCount(face);
        // A face is written whole or not at all, and the first one that does not fit ends the
        // writing. With room for 8, a triangle followed by a quad would need 3 + 6 = 9, so 3
        // vertices are written.
        if (written + count > room)
            break;
        for (int s = 0; s < count; ++s) {
            const int corner = kTriangleCorners[s];
            KZFaceVertex v;
            if (const KZVertex *vertex = slotVertex(mesh, face->vertexIndices[corner]))
                put3(v.position, vertex->position);
            put3(v.normal, face->normals[corner]);
            put4(v.color, face->color(corner));
            v.texcoord[0] = face->uvs[corner].x;
            v.texcoord[1] = face->uvs[corner].y;
            out[written++] = v;
        }
    }
    return written;
}

int KZRendererMesh::writePlainEdges(KZMeshNode *mesh, KZLineVertex *out, int room)
{
    const Palette palette(mesh);
    int written = 0;
    for (KZEdge *edge : mesh->edges()) {
        // Both ends or none: with room for 5, two visible edges are written as 4 vertices and the
        // third is not begun. Invisible edges take no room here, so these numbers are not those of
        // the edge group.
        if (written + 2 > room)
            break;
        bool fromFaces = false;
        bool nextToSelected = false;
        const bool visible = plainEdgeVisible(mesh, edge, fromFaces, nextToSelected);
        edge->front = visible ? 1 : 0;
        if (!visible)
            continue;
        bool highlighted = false;
        const Vector4 color = plainEdgeColor(palette, edge, fromFaces, nextToSelected, highlighted);
        for (const quint32 end : {edge->lower, edge->higher}) {
            KZLineVertex v;
            if (const KZVertex *vertex = slotVertex(mesh, qint32(end)))
                put3(v.position, vertex->position);
            put4(v.color, color);
            v.status = 0.0f;
            out[written++] = v;
        }
    }
    return written;
}

void KZRendererMesh::refillEdges()
{
    // No edge count is -1, so setEdgesFront will walk the edges again after this fill has changed
    // their visible bytes.
    m_edgeFrontWalk.count = -1;
    // The plain fill skips the vertices of invisible edges and writes no status, so
    // refillMovedEdges may not build on it.
    m_edgesCurrentAt = -1;
    plainEdgeFill(*this, PositionsColoursIndices);
}

void KZRendererMesh::refillEdgeIndices()
{
    m_edgeFrontWalk.count = -1;
    m_edgesCurrentAt = -1;
    plainEdgeFill(*this, IndicesOnly);
}

void KZRendererMesh::refillEdgeVertices()
{
    // No index is written here, but the fill still sets the visible byte of the edges, so the
    // record of the last walk is dropped as well.
    m_edgeFrontWalk.count = -1;
    m_edgesCurrentAt = -1;
    plainEdgeFill(*this, PositionsColoursOnly);
}

void KZRendererMesh::refillEdgesWithStatus()
{
    m_edgeFrontWalk.count = -1;
    // fillLineGroup builds only a group that was never built. One that was built for an older set
    // of edges has to be renewed here, or the vertex numbers would not match the walk.
    if (m_edgeGroup && !edgeGroupCurrent())
        buildEdgeGroup();
    const bool filled = fillLineGroup(*this, m_edgeGroup, &KZRendererMesh::buildEdgeGroup, true, true,
                  [&](KZBufferGroup &group, MappedGroup<KZLineVertex> &mapped) {
        const Palette palette(m_mesh);
        const bool produced = isProducedMesh(m_mesh);
        const int capacity = group.vertexTable.size();
        // The edges in the walk's order, a stretch at a time, each stretch filled in slices.
        std::vector<KZEdge *> stretch;
        stretch.reserve(size_t(kEdgeStretch));
        // The walk number of the stretch's first edge. The two lambdas read it by reference from
        // several threads, so it changes only between stretches, after the slices have finished.
        int first = 0;
        const auto fill = [&](int begin, int end, auto sink) {
            for (int i = begin; i < end; ++i) {
                KZEdge *edge = stretch[size_t(i)];
                const int k = first + i;
                bool visible = false;
                bool nextToSelected = false;
                adjacentFaces(m_mesh, edge, visible, nextToSelected);
                // Kept on the edge because the drawn pass reads it back to list the same edges
                // that were counted here.
                edge->front = visible ? 1 : 0;
                Vector4 color = palette.edge;
                float status = 0.0f;
                // For a mesh made by a modifier or primitive, the flags of edges and neighbouring
                // faces do not show; its edges keep the base colour and status 0.
                if (!produced) {
                    bool highlighted = false;
                    // Passing true lets edges next to a selected face stand out in this fill even
                    // without culling.
                    color = plainEdgeColor(palette, edge, true, nextToSelected, highlighted);
                    status = highlighted ? 1.0f : 0.0f;
                }
                // Written for invisible edges too, so that refillEdgeIndicesWithStatus can list
                // them later without writing any vertex.
                writeEdgeVertices(mapped, m_mesh, edge, k, color, &status);
                if (visible && drawnEdge(k, capacity)) {
                    sink(quint32(firstEdgeVertex(k)));
                    sink(quint32(firstEdgeVertex(k) + 1));
                }
            }
        };
        const auto drawn = [&](int begin, int end, auto sink) {
            for (int i = begin; i < end; ++i) {
                const int k = first + i;
                if (stretch[size_t(i)]->front && drawnEdge(k, capacity)) {
                    sink(quint32(firstEdgeVertex(k)));
                    sink(quint32(firstEdgeVertex(k) + 1));
                }
            }
        };
        const auto fillStretch = [&] {
            // The numbers must be moved on after the fill and before the stretch is cleared: fill
            // still needs the old first, and the size is gone after clear.
            fillInSlices(mapped, int(stretch.size()), fill, drawn);
            first += int(stretch.size());
            stretch.clear();
        };
        // Batches are not split, so a stretch can grow beyond kEdgeStretch. With batches of 200000
        // edges, the first leaves it below 262144 and the second fills it at 400000.
        m_mesh->forEachEdgeBatch([&](KZEdge *const *edges, int count) {
            stretch.insert(stretch.end(), edges, edges + count);
            if (int(stretch.size()) >= kEdgeStretch)
                fillStretch();
        });
        // The remaining edges, fewer than a full stretch. With none left, the fill runs over an
        // empty range and adds nothing.
        fillStretch();
        return mapped.count();
    });
    // Valid for all edges, since the vertices of the invisible ones were written as well. Culling
    // or a failed map gives -1.
    m_edgesCurrentAt = currentAt(m_mesh, filled);
}

void KZRendererMesh::refillEdgeIndicesWithStatus()
{
    m_edgeFrontWalk.count = -1;
    if (!m_edgeGroup)
        return;
    // With another set of edges the vertices are out of date too, so writing new indices is not
    // enough and the full fill takes over.
    if (!edgeGroupCurrent()) {
        refillEdgesWithStatus();
        return;
    }
    KZBufferGroup &group = *m_edgeGroup;
    // Without culling the list is the one the last full refill wrote.
    if (culledPass(m_mesh))
        m_edgesCurrentAt = -1;
    MappedGroup<KZLineVertex> mapped(group, false, true);
    if (!mapped.ok()) {
        group.drawCount = 0;
        return;
    }
    // Only the index buffer is mapped, so the bound on the vertex numbers comes from the group's
    // table.
    const int capacity = group.vertexTable.size();
    forEachGroupEdge([&](KZEdge *edge, int k) {
        bool visible = false;
        bool nextToSelected = false;
        adjacentFaces(m_mesh, edge, visible, nextToSelected);
        edge->front = visible ? 1 : 0;
        if (visible)
            appendEdge(mapped, k, capacity);
    });
    group.drawCount = mapped.count();
}

void KZRendererMesh::refillEdgeWeights()
{
    m_edgeFrontWalk.count = -1;
    m_edgesCurrentAt = -1;
    if (m_edgeGroup && !edgeGroupCurrent())
        buildEdgeGroup();
    fillLineGroup(*this, m_edgeGroup, &KZRendererMesh::buildEdgeGroup, true, true,
                  [&](KZBufferGroup &group, MappedGroup<KZLineVertex> &mapped) {
        const Palette palette(m_mesh);
        const bool highlights = weightsShowHighlights();
        const bool overlayLines = m_mesh->overlayDrawMask() & kOverlayLines;
        const int capacity = group.vertexTable.size();
        forEachGroupEdge([&](KZEdge *edge, int k) {
            bool visible = false;
            bool nextToSelected = false;
            adjacentFaces(m_mesh, edge, visible, nextToSelected);
            // An overlay drawn as lines shows all edges, even those without a visible face.
            visible = visible || overlayLines;
            edge->front = visible ? 1 : 0;
            Vector4 color;
            float status = 0.0f;
            // When the highlights are off, hot and selected edges fall through to the weight
            // colour with status 0, like all the others.
            if (highlights && (edge->flags & (KZEdge::Hot | KZEdge::HotThroughFace))) {
                color = palette.hotEdge;
                status = 1.0f;
            } else if (highlights && (edge->flags & KZEdge::Selected)) {
                color = palette.selectedEdge;
                status = 1.0f;
            } else {
                color = weightColor(m_mesh->edgeWeight(edge));
            }
            writeEdgeVertices(mapped, m_mesh, edge, k, color, &status);
            if (visible)
                appendEdge(mapped, k, capacity);
        });
        return mapped.count();
    });
}

// --- Point group --------------------------------------------------------------------------------

namespace {

// Hot before selected before the base point colour.
Vector4 pointColor(const Palette &palette, const KZVertex *vertex, bool &highlighted)
{
    // highlighted is more than a by-product of the colour: refillPoints turns it into the status,
    // refillScreenPoints into a depth offset, and refillBoneWeightPoints lists by it.
    highlighted = true;
    if (vertex->flags & KZVertex::Hot)
        return palette.hotVertex;
    if (vertex->flags & KZVertex::Selected)
        return palette.selectedVertex;
    highlighted = false;
    return palette.point;
}

// The colour of a bone weight: hue (1 - weight) / 6 at full saturation and value, red at weight 1
// and yellow at 0 (on that stretch of hues red is 1, green 1 - weight and blue 0).
Vector4 boneWeightColor(float weight)
{
    // The weight is held between 0 and 1; a NaN fails both comparisons and counts as 0. A weight
    // of 0.25 gives (1, 0.75, 0).
    const float w = weight > 1.0f ? 1.0f : (weight > 0.0f ? weight : 0.0f);
    return Vector4(1.0f, 1.0f - w, 0.0f, 1.0f);
}

// Appends, after the hot and selected points, the visible vertices that the current bone weighs
// and that are neither hot nor selected, each coloured by its weight (the last entry of a vertex
// listed twice wins, indexed once).
void appendBoneWeightPoints(const KZMeshNode *mesh, MappedGroup<KZLineVertex> &mapped)
{
    const KZSolution *solution = KZSolution::instance();
    KZNode *current = solution ? solution->currentBone() : nullptr;
    const auto *tag = qobject_cast<const KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT));
    // Without the weight tag, or when the current node is no bone, only the hot and selected
    // points stay in the list.
    if (!tag || !current || current->nodeType() != N_BONE)
        return;
    const KZBone *bone = qobject_cast<KZBone *>(current);
    const QVector<KZVertex *> &vertexSlots = mesh->vertices();
    std::vector<char> indexed(size_t(vertexSlots.size()), 0);
    for (int e = 0; e < tag->entryCount(); ++e) {
        const KZBoneWeightEntry &entry = tag->entryAt(e);
        if (entry.bone != bone || entry.index < 0 || entry.index >= vertexSlots.size())
            continue;
        const KZVertex *vertex = vertexSlots.at(entry.index);
        KZLineVertex *out = mapped.vertex(entry.index);
        // The visible byte must have been set by the caller's walk. Hot and selected vertices were
        // already written and listed there; going on would overwrite their colours and list them
        // twice.
        if (!vertex || !out || !vertex->front || (vertex->flags & (KZVertex::Hot | KZVertex::Selected)))
            continue;
        KZLineVertex v;
        put3(v.position, vertex->position);
        put4(v.color, boneWeightColor(entry.weight));
        v.status = 0.0f;
        std::memcpy(out, &v, sizeof v);
        // A second entry for the vertex rewrites its colour but adds no index. The mark is set
        // only when the append succeeded.
        if (!indexed[size_t(entry.index)] && mapped.append(quint32(entry.index)))
            indexed[size_t(entry.index)] = 1;
    }
}

} // namespace

void KZRendererMesh::refillScreenPoints()
{
    m_pointFrontWalk.count = -1;
    // The buffer will hold screen positions, while refillMovedPoints writes the vertices' own
    // positions, so a partial refill must not follow this fill.
    m_pointsCurrentAt = -1;
    fillLineGroup(*this, m_pointGroup, &KZRendererMesh::buildPointGroup, true, true,
                  [&](KZBufferGroup &, MappedGroup<KZLineVertex> &mapped) {
        const Palette palette(m_mesh);
        const bool culled = m_mesh->drawPassMask() & kCulled;
        forEachVertex(m_mesh, [&](int i, KZVertex *vertex) {
            vertex->front = !culled || anyFaceVisible(m_mesh, vertex) ? 1 : 0;
            if (!vertex->front)
                return;
            KZLineVertex *out = mapped.vertex(i);
            if (!out)
                return;
            bool highlighted = false;
            const Vector4 color = pointColor(palette, vertex, highlighted);
            KZLineVertex v;
            v.position[0] = vertex->screen.x;
            v.position[1] = vertex->screen.y;
            // Highlighted points are moved by 0.01 in depth, for example from 0.50 to 0.49, which
            // sets them apart from a plain point at the same place.
            v.position[2] = vertex->screen.z - (highlighted ? 0.01f : 0.0f);
            put4(v.color, color);
            v.status = 0.0f;
            std::memcpy(out, &v, sizeof v);
            mapped.append(quint32(i));
        });
        return mapped.count();
    });
}

void KZRendererMesh::refillPoints()
{
    m_pointFrontWalk.count = -1;
    const bool filled = fillLineGroup(*this, m_pointGroup, &KZRendererMesh::buildPointGroup, true, true,
                  [&](KZBufferGroup &, MappedGroup<KZLineVertex> &mapped) {
        const Palette palette(m_mesh);
        const QVector<KZVertex *> &vertexSlots = m_mesh->vertices();
        const auto fill = [&](int begin, int end, auto sink) {
            for (int i = begin; i < end; ++i) {
                KZVertex *vertex = vertexSlots.at(i);
                if (!vertex)
                    continue;
                // Set before the test for a place in the buffer, so that every live vertex gets
                // its byte, including one the buffer has no room for.
                vertex->front = anyFaceVisible(m_mesh, vertex) ? 1 : 0;
                KZLineVertex *out = mapped.vertex(i);
                if (!out)
                    continue;
                bool highlighted = false;
                KZLineVertex v;
                put3(v.position, vertex->position);
                put4(v.color, pointColor(palette, vertex, highlighted));
                // pointColor sets highlighted in the line above, so the status has to be written
                // after the colour.
                v.status = highlighted ? 1.0f : 0.0f;
                std::memcpy(out, &v, sizeof v);
                // Points that are not visible stay in the buffer with their values and are only
                // left out of the list, so refillPointIndices can bring them back.
                if (vertex->front)
                    sink(quint32(i));
            }
        };
        const auto drawn = [&](int begin, int end, auto sink) {
            for (int i = begin; i < end; ++i) {
                const KZVertex *vertex = vertexSlots.at(i);
                // The same three conditions under which fill passed an index: a live vertex, a
                // visible byte and a place in the buffer.
                if (vertex && vertex->front && mapped.vertex(i))
                    sink(quint32(i));
            }
        };
        fillInSlices(mapped, vertexSlots.size(), fill, drawn);
        return mapped.count();
    });
    m_pointsCurrentAt = currentAt(m_mesh, filled);
}

void KZRendererMesh::refillBoneWeightPoints()
{
    m_pointFrontWalk.count = -1;
    m_pointsCurrentAt = -1;
    fillLineGroup(*this, m_pointGroup, &KZRendererMesh::buildPointGroup, true, true,
                  [&](KZBufferGroup &, MappedGroup<KZLineVertex> &mapped) {
        const Palette palette(m_mesh);
        forEachVertex(m_mesh, [&](int i, KZVertex *vertex) {
            vertex->front = anyFaceVisible(m_mesh, vertex) ? 1 : 0;
            bool highlighted = false;
            const Vector4 color = pointColor(palette, vertex, highlighted);
            KZLineVertex *out = mapped.vertex(i);
            // Plain points are left to the bone weights below. Highlighted ones are listed without
            // a look at the visible byte.
            if (!highlighted || !out)
                return;
            KZLineVertex v;
            put3(v.position, vertex->position);
            put4(v.color, color);
            v.status = 1.0f;
            std::memcpy(out, &v, sizeof v);
            mapped.append(quint32(i));
        });
        // Runs after the walk because it reads the visible bytes set there. Its points follow the
        // highlighted ones in the list.
        appendBoneWeightPoints(m_mesh, mapped);
        return mapped.count();
    });
}

void KZRendererMesh::refillVertexWeightPoints()
{
    m_pointFrontWalk.count = -1;
    m_pointsCurrentAt = -1;
    fillLineGroup(*this, m_pointGroup, &KZRendererMesh::buildPointGroup, true, true,
                  [&](KZBufferGroup &, MappedGroup<KZLineVertex> &mapped) {
        const Palette palette(m_mesh);
        const bool highlights = weightsShowHighlights();
        const bool overlayLines = m_mesh->overlayDrawMask() & kOverlayLines;
        forEachVertex(m_mesh, [&](int i, KZVertex *vertex) {
            // An overlay drawn as lines makes every point visible, as refillEdgeWeights does for
            // the edges.
            vertex->front = overlayLines || anyFaceVisible(m_mesh, vertex) ? 1 : 0;
            KZLineVertex *out = mapped.vertex(i);
            if (!out)
                return;
            KZLineVertex v;
            put3(v.position, vertex->position);
            if (highlights && (vertex->flags & KZVertex::Hot)) {
                put4(v.color, palette.hotVertex);
                v.status = 1.0f;
            } else if (highlights && (vertex->flags & KZVertex::Selected)) {
                put4(v.color, palette.selectedVertex);
                v.status = 1.0f;
            } else {
                // Also reached by hot and selected points while the highlights are off; they then
                // show their weight like the rest.
                put4(v.color, weightColor(vertex->weight));
                v.status = 0.0f;
            }
            std::memcpy(out, &v, sizeof v);
            if (vertex->front)
                mapped.append(quint32(i));
        });
        return mapped.count();
    });
}

// --- UV view ------------------------------------------------------------------------------------

void KZRendererMesh::refillUVEdges()
{
    fillLineGroup(*this, m_uvEdgeGroup, &KZRendererMesh::buildUVEdgeGroup, true, true,
                  [&](KZBufferGroup &, MappedGroup<KZLineVertex> &mapped) {
        const Palette palette(m_mesh);
        // Face slot f owns vertices 4f .. 4f + 3 (uvEdgeVertexNumber).
        const float baseDepth = m_mesh->isSelected() ? 0.0f : -0.1f;
        const auto emitFace = [&](const KZFace *face, int f, float z, const Vector4 &color) {
            // Held to four corners, because each face slot has only four vertices; more would run
            // into those of the next slot.
            const int corners = qBound(0, face->cornerCount, 4);
            for (int c = 0; c < corners; ++c) {
                const qint32 number = uvEdgeVertexNumber(f, c);
                if (KZLineVertex *out = mapped.vertex(number)) {
                    KZLineVertex v;
                    // Texture coordinates are scaled by 100 for the view: (0.25, 1) becomes (25,
                    // 100).
                    v.position[0] = face->uvs[c].x * 100.0f;
                    v.position[1] = face->uvs[c].y * 100.0f;
                    v.position[2] = z;
                    put4(v.color, color);
                    std::memcpy(out, &v, sizeof v);
                }
            }
            // Closes the outline, with the last corner joined to the first. A quad gives the pairs
            // 0-1, 1-2, 2-3, 3-0, thus 8 indices. Sides shared by two faces are listed once for
            // each.
            for (int c = 0; c < corners; ++c) {
                mapped.append(quint32(uvEdgeVertexNumber(f, c)));
                mapped.append(quint32(uvEdgeVertexNumber(f, (c + 1) % corners)));
            }
        };
        const QVector<KZFace *> &faces = m_mesh->faces();
        for (int f = 0; f < faces.size(); ++f) {
            KZFace *face = faces.at(f);
            if (face && !(face->flags & (KZFace::Hot | KZFace::Selected | KZFace::Hidden)))
                emitFace(face, f, baseDepth, palette.edge);
        }
        // Hot and selected faces last, at depth 0: on top of the others.
        for (int f = 0; f < faces.size(); ++f) {
            KZFace *face = faces.at(f);
            if (!face || (face->flags & KZFace::Hidden) || !(face->flags & (KZFace::Hot | KZFace::Selected)))
                continue;
            // Selected wins over hot when a face is both.
            emitFace(face, f, 0.0f, (face->flags & KZFace::Selected) ? palette.selectedUV : palette.hotEdge);
        }
        return mapped.count();
    });
}

void KZRendererMesh::refillUVPoints()
{
    fillLineGroup(*this, m_uvPointGroup, &KZRendererMesh::buildUVPointGroup, true, true,
                  [&](KZBufferGroup &, MappedGroup<KZLineVertex> &mapped) {
        const Palette palette(m_mesh);
        const bool selectedMesh = m_mesh->isSelected();
        // Locked corners have a colour of their own only on a selected mesh; otherwise they look
        // like ordinary points.
        const Vector4 pinned = selectedMesh ? palette.pinnedUV : palette.vertex;
        Vector4 pinnedSelected = pinned;
        if (selectedMesh) {
            // Halfway between the pinned and the hot colour, at full alpha, so that a corner both
            // locked and selected differs from one that is only locked.
            pinnedSelected = {(pinned.x + palette.hotVertex.x) * 0.5f, (pinned.y + palette.hotVertex.y) * 0.5f,
                              (pinned.z + palette.hotVertex.z) * 0.5f, 1.0f};
        }
        // Points are packed in the order they are emitted and have no fixed owner, so all of them
        // must be written anew when any corner changes.
        int next = 0;
        const auto emitPoint = [&](const zvm::Vector2 &uv, const Vector4 &color) {
            KZLineVertex *out = mapped.vertex(next);
            if (!out)
                return;
            KZLineVertex v;
            v.position[0] = uv.x * 100.0f;
            v.position[1] = uv.y * 100.0f;
            put4(v.color, color);
            std::memcpy(out, &v, sizeof v);
            mapped.append(quint32(next++));
        };
        const QVector<KZFace *> &faces = m_mesh->faces();
        for (const KZFace *face : faces) {
            if (!face)
                continue;
            for (int c = 0; c < qBound(0, face->cornerCount, 4); ++c) {
                const quint8 flags = face->cornerFlags[c];
                // Hot corners wait for the second walk, which puts them at the end of the list,
                // after the selected and locked ones.
                if (flags & KZFace::CornerHot)
                    continue;
                const bool selected = flags & KZFace::CornerSelected;
                const bool locked = flags & KZFace::CornerLocked;
                if (selected && locked)
                    emitPoint(face->uvs[c], pinnedSelected);
                else if (selected)
                    emitPoint(face->uvs[c], palette.selectedVertex);
                else if (locked)
                    emitPoint(face->uvs[c], pinned);
            }
        }
        for (const KZFace *face : faces) {
            if (!face || (face->flags & KZFace::Hidden))
                continue;
            for (int c = 0; c < qBound(0, face->cornerCount, 4); ++c) {
                if (face->cornerFlags[c] & KZFace::CornerHot)
                    emitPoint(face->uvs[c], palette.hotVertex);
            }
        }
        return mapped.count();
    });
}

// --- Normals ------------------------------------------------------------------------------------

void KZRendererMesh::refillNormals(float length)
{
    auto *tag = static_cast<KZTagNormal *>(m_mesh->findTag(N_TAGNORMAL));
    if (!tag)
        return;
    // This group is filled without indices, so the fill returns the number of vertices written and
    // not count().
    fillLineGroup(*this, m_normalGroup, &KZRendererMesh::buildNormalGroup, true, false,
                  [&](KZBufferGroup &, MappedGroup<KZLineVertex> &mapped) {
        const Palette palette(m_mesh);
        int next = 0;
        // Called once for the selected corners and once for the others. Each corner matches
        // exactly one of the two passes, so it gets one line, and the selected ones take the front
        // of the buffer.
        const auto emitCorners = [&](bool selectedPass) {
            const QVector<KZFace *> &faces = m_mesh->faces();
            for (int f = 0; f < faces.size(); ++f) {
                const KZFace *face = faces.at(f);
                if (!face || !face->front || face->cornerCount < 3)
                    continue;
                // A face beyond the tag's records counts as not selected and has mode 0.
                const KZFaceNormalData *record = f < tag->faceRecordCount() ? &tag->faceRecords().at(f) : nullptr;
                for (int c = 0; c < qMin(face->cornerCount, 4); ++c) {
                    const KZVertex *vertex = slotVertex(m_mesh, face->vertexIndices[c]);
                    if (!vertex)
                        continue;
                    const bool selected = record && record->cornerSelected[c];
                    if (selected != selectedPass)
                        continue;
                    const quint8 mode = record ? record->cornerMode[c] : 0;
                    const Vector4 color = selected ? palette.selectedNormal
                                          : mode == KZFaceNormalData::Fixed   ? palette.fixedNormal
                                          : mode == KZFaceNormalData::Rotated ? palette.rotatedNormal
                                                                              : palette.normal;
                    KZLineVertex *from = mapped.vertex(next);
                    KZLineVertex *to = mapped.vertex(next + 1);
                    // The buffer is full: the whole pass ends here, with next still at the last
                    // complete line.
                    if (!from || !to)
                        return;
                    KZLineVertex a;
                    KZLineVertex b;
                    put3(a.position, vertex->position);
                    // A vertex at (1, 1, 1) with the normal (0, 0, 1) and a length of 2 gives a
                    // line to (1, 1, 3).
                    put3(b.position, vertex->position + face->normals[c] * length);
                    put4(a.color, color);
                    put4(b.color, color);
                    std::memcpy(from, &a, sizeof a);
                    std::memcpy(to, &b, sizeof b);
                    next += 2;
                }
            }
        };
        emitCorners(true);
        emitCorners(false);
        return next;
    });
}

void KZRendererMesh::refillPointIndices()
{
    // The walk below sets the visible bytes by the faces, so setPointsFront may no longer assume
    // that they are all 1.
    m_pointFrontWalk.count = -1;
    // Without culling the list is the one the last full refill wrote.
    if (culledPass(m_mesh))
        m_pointsCurrentAt = -1;
    fillLineGroup(*this, m_pointGroup, &KZRendererMesh::buildPointGroup, false, true,
                  [&](KZBufferGroup &, MappedGroup<KZLineVertex> &mapped) {
        forEachVertex(m_mesh, [&](int i, KZVertex *vertex) {
            vertex->front = anyFaceVisible(m_mesh, vertex) ? 1 : 0;
            if (vertex->front)
                mapped.append(quint32(i));
        });
        return mapped.count();
    });
}

void KZRendererMesh::refillGizmoPoints()
{
    // The colours come from the mesh's own points and the status is 1 throughout, so this is no
    // full fill for refillMovedPoints. The visible bytes are not touched, and the record of the
    // last walk stays valid.
    m_pointsCurrentAt = -1;
    fillLineGroup(*this, m_pointGroup, &KZRendererMesh::buildPointGroup, true, true,
                  [&](KZBufferGroup &, MappedGroup<KZLineVertex> &mapped) {
        const Palette palette(m_mesh);
        forEachVertex(m_mesh, [&](int i, const KZVertex *vertex) {
            KZLineVertex *out = mapped.vertex(i);
            if (!out)
                return;
            KZLineVertex v;
            put3(v.position, vertex->position);
            // A null means that the point has no colour of its own and takes the base point
            // colour.
            const zvm::Vector4 *color = m_mesh->pointColor(i);
            put4(v.color, color ? *color : palette.point);
            v.status = 1.0f;
            std::memcpy(out, &v, sizeof v);
            mapped.append(quint32(i));
        });
        return mapped.count();
    });
}

// --- Partial refills after moves ----------------------------------------------------------------

namespace {

// Bit arrays of a partial refill: a bit per vertex or face slot, kept between frames and all zero
// between calls. Parallel jobs set bits of shared words, so the writes are atomic.
void setSlotBit(quint64 *bits, qint32 i)
{
    // Slot 130 is bit 2 of word 2: 130 >> 6 is 2 and 130 & 63 is 2.
    quint64 *word = bits + (i >> 6);
    const quint64 mask = quint64(1) << (i & 63);
    // The plain look first spares the costlier atomic write when the bit is already set, which is
    // common as neighbouring vertices share faces. Relaxed order is enough because no other data
    // is handed over through the bits.
    if (!(__atomic_load_n(word, __ATOMIC_RELAXED) & mask))
        __atomic_fetch_or(word, mask, __ATOMIC_RELAXED);
}

bool slotBit(const quint64 *bits, qint32 i)
{
    // An ordinary read, so it may be used only when no job is setting bits any more.
    return (bits[i >> 6] >> (i & 63)) & 1u;
}

// Marks the listed vertices (a vertex may be listed more than once) and their faces, in
// parallel, then lists the marked faces in slot order, clearing their bits. False, with out
// unspecified, when more than limit faces are marked. The vertex bits stay set for the caller.
bool collectMovedFaces(const KZMeshNode *mesh, const std::vector<qint32> *const (&lists)[2],
                       std::vector<quint64> &vertexBits, std::vector<quint64> &faceBits,
                       std::vector<qint32> &out, size_t limit)
{
    const int vertexSlots = mesh->vertexCount();
    const int faceSlots = mesh->faceCount();
    // Rounded up to whole words: 130 slots need (130 + 63) / 64 = 3. Words added by growing are
    // zero, which keeps the arrays clear at the start.
    vertexBits.resize((size_t(vertexSlots) + 63) / 64);
    faceBits.resize((size_t(faceSlots) + 63) / 64);
    quint64 *vertexWords = vertexBits.data();
    quint64 *faceWords = faceBits.data();
    KZVertex *const *vertices = mesh->vertices().constData();
    for (const std::vector<qint32> *list : lists) {
        const qint32 *listed = list->data();
        const int count = int(list->size());
        KZParallel::forEachSlice(count, fillSlices(count), [&](int begin, int end, int) {
            for (int m = begin; m < end; ++m) {
                // Asks for the vertex record eight entries ahead. The index must be checked here
                // as well, because it is used to read the pointer array.
                if (m + 8 < end) {
                    const qint32 ahead = listed[m + 8];
                    if (ahead >= 0 && ahead < vertexSlots)
                        __builtin_prefetch(vertices[ahead]);
                }
                const qint32 v = listed[m];
                const KZVertex *vertex = v >= 0 && v < vertexSlots ? vertices[v] : nullptr;
                if (!vertex)
                    continue;
                setSlotBit(vertexWords, v);
                for (qint32 f : vertex->faces) {
                    // Face numbers out of range are skipped; setting their bit would write beyond
                    // the array.
                    if (f >= 0 && f < faceSlots)
                        setSlotBit(faceWords, f);
                }
            }
        });
    }
    // A bit per face: the scan reads 1/8 byte a face.
    out.clear();
    bool within = true;
    const size_t words = faceBits.size();
    for (size_t w = 0; w < words; ++w) {
        quint64 word = faceWords[w];
        if (!word)
            continue;
        // Cleared even after the limit is passed. The loop runs to the end for this alone, as the
        // next call expects an array of zeros.
        faceWords[w] = 0;
        if (!within)
            continue;
        while (word) {
            // The lowest set bit gives the next slot, and the line below removes it. Word 1 with
            // the bits 2 and 4 set yields the faces 66 and 68.
            out.push_back(qint32(w * 64 + size_t(__builtin_ctzll(word))));
            word &= word - 1;
        }
        within = out.size() <= limit;
    }
    return within;
}

} // namespace

bool KZRendererMesh::refillMovedFaces()
{
    // False means that no buffer was touched and a full refill is needed; all such returns come
    // before the first map.
    if (!takesMoves(m_mesh, m_facesCurrentAt))
        return false;
    const int groups = qMin(int(m_faceGroups.size()), m_faceLists.size());
    for (int k = 0; k < groups; ++k) {
        const KZBufferGroup &group = *m_faceGroups[size_t(k)];
        // Numbers that no longer match their list cannot lead to the right vertices, so the full
        // path has to take over.
        if (group.faceStarts.size() != m_faceLists.at(k).size() + 1)
            return false;
    }
    const QVector<KZFace *> &faceSlots = m_mesh->faces();
    if (m_facePlaces.size() != faceSlots.size()) {
        // The lists hold each group's faces in slot order (groupFacesByShader); a face found
        // elsewhere than that order says (its shader changed since) leaves the places unmade.
        QVector<qint32> places(faceSlots.size(), -1);
        std::vector<int> next(size_t(groups), 0);
        for (int f = 0; f < faceSlots.size(); ++f) {
            KZFace *face = faceSlots.at(f);
            if (!face)
                continue;
            const int k = m_shaderGroup.value(face->shaderIndex, 0);
            if (k < 0 || k >= groups)
                return false;
            // Counts the faces met so far in each group. If the slots 0, 1, 2 belong to the groups
            // A, B, A, their places are 0, 0, 1.
            const int i = next[size_t(k)]++;
            if (i >= m_faceLists.at(k).size() || m_faceLists.at(k).at(i) != face)
                return false;
            places[f] = i;
        }
        // Stored only when every face was found where expected, so an early return leaves no
        // half-made table.
        m_facePlaces = places;
    }
    // Faces at a moved vertex (positions) or at a regrouped one (corner normals). Of those faces
    // only the corners at such a vertex are rewritten: the others' positions and normals are the
    // ones the buffer holds.
    const std::vector<qint32> *const lists[2] = {&m_mesh->renderMovedVertices(),
                                                 &m_mesh->renderRegroupedVertices()};
    std::vector<qint32> &faces = m_movedFaces;
    // With more than a quarter of the face slots marked, the partial way is given up: of 100000
    // slots, 25000 may be marked.
    const bool few = collectMovedFaces(m_mesh, lists, m_vertexBits, m_faceBits, faces, size_t(faceSlots.size()) / 4);
    // Taken only after collectMovedFaces, whose resize may have moved the words.
    const quint64 *changed = m_vertexBits.data();
    const int vertexSlots = m_mesh->vertexCount();
    // The vertex bits are cleared on every way out.
    struct ClearBits
    {
        std::vector<quint64> &bits;
        ~ClearBits() { std::fill(bits.begin(), bits.end(), quint64(0)); }
    } clearBits{m_vertexBits};
    if (!few)
        return false;
    for (int k = 0; k < groups; ++k) {
        KZBufferGroup &group = *m_faceGroups[size_t(k)];
        const QVector<KZFace *> &list = m_faceLists.at(k);
        MappedGroup<KZFaceVertex> mapped(group, true, false);
        if (!mapped.ok()) {
            group.drawCount = 0;
            m_facesCurrentAt = -1;
            return true;  // nothing to draw from, as a failed full refill leaves it
        }
        const FaceNumbers numbers(group, list);
        const qint32 *places = m_facePlaces.constData();
        const QVector<KZVertex *> &vertexTable = group.vertexTable;
        const qint32 *starts = numbers.starts();
        KZFace *const *faceRecords = faceSlots.constData();
        // The faces come in slot order, and so nearly in the order of their records and of their
        // vertices in the buffer; the records are still asked for a few faces ahead.
        KZParallel::forEachSlice(int(faces.size()), fillSlices(int(faces.size())), [&](int begin, int end, int) {
            for (int n = begin; n < end; ++n) {
                if (n + 8 < end) {
                    const qint32 ahead = faces[size_t(n + 8)];
                    __builtin_prefetch(faceRecords[ahead]);
                    const qint32 i = places[ahead];
                    // Only a hint to fetch the face's first vertex for writing, but starts is read
                    // for it, so the place is checked first.
                    if (starts && i >= 0 && i < list.size())
                        __builtin_prefetch(mapped.vertex(starts[i]), 1);
                }
                const qint32 f = faces[size_t(n)];
                const KZFace *face = faceRecords[f];
                const qint32 i = places[f];
                // A place counts within the face's own group, so the same number can exist in each
                // group. Comparing the face itself tells whether it belongs to this one.
                if (!face || i < 0 || i >= list.size() || list.at(i) != face)
                    continue;  // a face of another group
                const int count = emittedCount(face);
                for (int s = 0; s < count; ++s) {
                    const int corner = kTriangleCorners[s];
                    const qint32 v = face->vertexIndices[corner];
                    // Vertex bits cover both the moved and the regrouped vertices, so a corner
                    // whose normal alone changed is rewritten too.
                    if (v < 0 || v >= vertexSlots || !slotBit(changed, v))
                        continue;
                    const qint32 number = numbers.number(i, s);
                    KZFaceVertex *out = mapped.vertex(number);
                    if (!out)
                        continue;
                    if (const KZVertex *vertex = vertexTable.value(number, nullptr))
                        put3(out->position, vertex->position);
                    // Written in place, field by field: colour, texture coordinates and status
                    // keep what the last full fill stored.
                    put3(out->normal, face->normals[corner]);
                }
            }
        });
    }
    m_outlineFilled = false;
    // Set only after the last group, and read by takesMoves at the next change.
    m_facesCurrentAt = qint64(m_mesh->changeEpoch());
    return true;
}

bool KZRendererMesh::refillMovedEdges()
{
    if (!m_edgeGroup || !edgeGroupCurrent() || !takesMoves(m_mesh, m_edgesCurrentAt))
        return false;
    KZBufferGroup &group = *m_edgeGroup;
    const int vertexSlots = m_mesh->vertexCount();
    if (!m_edgeNumbersBuilt || int(m_edgeNumberStart.size()) != vertexSlots + 1) {
        // Counted, then placed: the numbers at each vertex in the walk's order.
        m_edgeNumberStart.assign(size_t(vertexSlots) + 1, 0);
        // Both passes below leave out the same ends. If they differed, the counted room and the
        // placed numbers would not match.
        const auto inRange = [vertexSlots](quint32 v) { return v < quint32(vertexSlots); };
        m_mesh->forEachEdgeBatch([&](KZEdge *const *edges, int count) {
            for (int i = 0; i < count; ++i) {
                for (quint32 v : {edges[i]->lower, edges[i]->higher}) {
                    if (inRange(v))
                        ++m_edgeNumberStart[size_t(v) + 1];
                }
            }
        });
        // Turns the counts into starts. For the edges 0-1 and 1-2, the starts are 0, 1, 3, 4 and
        // the numbers 0, 1, 2, 3: mesh vertex 1 owns the entries 1 and 2, the end of the first
        // edge and the beginning of the second.
        for (int v = 0; v < vertexSlots; ++v)
            m_edgeNumberStart[size_t(v) + 1] += m_edgeNumberStart[size_t(v)];
        m_edgeNumbers.assign(size_t(m_edgeNumberStart.back()), 0);
        // A moving copy of the starts, one cursor per vertex. The starts themselves must stay as
        // they are for the lookup below.
        std::vector<qint32> next(m_edgeNumberStart.begin(), m_edgeNumberStart.end() - 1);
        int k = 0;
        m_mesh->forEachEdgeBatch([&](KZEdge *const *edges, int count) {
            // k runs on across the batches and counts every edge, even one with an end out of
            // range, to stay in step with the numbers the group was built with.
            for (int i = 0; i < count; ++i, ++k) {
                const quint32 ends[2] = {edges[i]->lower, edges[i]->higher};
                for (int e = 0; e < 2; ++e) {
                    if (inRange(ends[e]))
                        m_edgeNumbers[size_t(next[ends[e]]++)] = firstEdgeVertex(k) + e;
                }
            }
        });
        m_edgeNumbersBuilt = true;
    }
    MappedGroup<KZLineVertex> mapped(group, true, false);
    if (!mapped.ok()) {
        group.drawCount = 0;
        m_edgesCurrentAt = -1;
        return true;
    }
    const std::vector<qint32> &moved = m_mesh->renderMovedVertices();
    KZParallel::forEachSlice(int(moved.size()), fillSlices(int(moved.size())), [&](int begin, int end, int) {
        for (int m = begin; m < end; ++m) {
            const qint32 v = moved[size_t(m)];
            const KZVertex *vertex = slotVertex(m_mesh, v);
            if (!vertex)
                continue;
            // Each vertex of the edge buffer is listed under one mesh vertex only, so different
            // moved vertices never write to the same place. Only positions change; colours and
            // status remain.
            for (qint32 at = m_edgeNumberStart[size_t(v)]; at < m_edgeNumberStart[size_t(v) + 1]; ++at) {
                if (KZLineVertex *out = mapped.vertex(m_edgeNumbers[size_t(at)]))
                    put3(out->position, vertex->position);
            }
        }
    });
    m_edgesCurrentAt = qint64(m_mesh->changeEpoch());
    return true;
}

bool KZRendererMesh::refillMovedPoints()
{
    if (!m_pointGroup || !m_pointGroup->built || !takesMoves(m_mesh, m_pointsCurrentAt))
        return false;
    KZBufferGroup &group = *m_pointGroup;
    MappedGroup<KZLineVertex> mapped(group, true, false);
    if (!mapped.ok()) {
        group.drawCount = 0;
        // takesMoves refuses -1, so the next call returns false until a full fill has made the
        // points current again.
        m_pointsCurrentAt = -1;
        return true;
    }
    // Point v is vertex slot v.
    for (qint32 v : m_mesh->renderMovedVertices()) {
        const KZVertex *vertex = slotVertex(m_mesh, v);
        KZLineVertex *out = mapped.vertex(v);
        if (vertex && out)
            put3(out->position, vertex->position);
    }
    m_pointsCurrentAt = qint64(m_mesh->changeEpoch());
    return true;
}

void KZRendererMesh::setEdgesFront()
{
    const int count = m_mesh->edgeCount();
    const quint32 stamp = m_mesh->topologyStamp();
    // The walk is skipped when the last one covered the same topology and no fill has changed the
    // bytes since. The edge fills report such a change by setting the recorded count to -1.
    if (m_edgeFrontWalk.count == count && m_edgeFrontWalk.stamp == stamp)
        return;
    m_mesh->forEachEdgeBatch([](KZEdge *const *edges, int n) {
        for (int i = 0; i < n; ++i)
            edges[i]->front = 1;
    });
    m_edgeFrontWalk = {stamp, count};
}

void KZRendererMesh::setPointsFront()
{
    const int count = m_mesh->vertexCount();
    const quint32 stamp = m_mesh->topologyStamp();
    // The same shortcut as for the edges; here the point fills that set visible bytes reset the
    // count.
    if (m_pointFrontWalk.count == count && m_pointFrontWalk.stamp == stamp)
        return;
    forEachVertex(m_mesh, [](int, KZVertex *vertex) { vertex->front = 1; });
    m_pointFrontWalk = {stamp, count};
}
