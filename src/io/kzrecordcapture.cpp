/*
 * Copies live scene nodes, tags, shaders and textures into plain records. captureNode picks the
 * work by node type; a mesh and a bone container go to functions of their own, which fill prefix
 * and tags themselves. For a mesh, a slot table first gives the surviving vertices and faces
 * gapless numbers, and the vertices, edges, faces and tags are all stored through that one table
 * so that their indices agree. References to other nodes are stored as handles, with 0 for one
 * that is null or deleted. With facesInPlace the faces are not copied: the record keeps a source
 * that reads the mesh when the faces are written.
 */
#include "io/kzrecordcapture.h"

#include "app/kzparallel.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodanchornode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodhairnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "primitives/kzprim3dtextnode.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagfloatvalue.h"
#include "rig/kztaggroup.h"
#include "rig/kztagjoint.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "scene/kzblueprint.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kztagbase.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"

#include <QTreeWidget>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kzrecord {

namespace {

KZPrefixRecord capturePrefix(const KZNullNode &node)
{
    // The same prefix serves scene nodes, single bones and anchor meshes, so a field added here
    // reaches all three.
    KZPrefixRecord p;
    p.name = node.name();
    p.locked = node.isLocked();
    p.visible = node.isVisible();
    p.scale = node.scale;
    p.rotation = node.rotation;
    p.translation = node.translation;
    return p;
}

// The selection's stored slot indices in the compacted numbering; elements that are gone are
// left out. Without a table (not a mesh's tag) the lists are written as stored.
void captureSelection(const KZTagSelection &tag, const KZSlotTable *table, KZSelectionTagRecord &r)
{
    // The stored lists are taken unchanged, in the order vertices, faces, edges, corners that the
    // record's fields have.
    if (!table) {
        r = {tag.vertices(), tag.faces(), tag.edges(), tag.uvCorners()};
        return;
    }
    // A slot that is not written has the number -1. With vertex slot 1 gone from 0 to 3 the table
    // reads 0, -1, 1, 2, so a selection of slots 1 and 3 is stored as the single index 2.
    for (qint32 v : tag.vertices())
        if (table->vertex(v) >= 0)
            r.vertices.append(table->vertex(v));
    for (qint32 f : tag.faces())
        if (table->face(f) >= 0)
            r.faces.append(table->face(f));
    // An edge key is built from its two vertex numbers, so it can't be carried over: both ends are
    // renumbered and a new key is made. An edge that has lost either end is dropped.
    for (quint64 key : tag.edges()) {
        const qint32 a = table->vertex(KZEdge::lowerOfKey(key));
        const qint32 b = table->vertex(KZEdge::higherOfKey(key));
        if (a >= 0 && b >= 0)
            r.edges.append(KZEdge::makeKey(a, b));
    }
    // The low 32 bits of a corner key are the face slot and the high 32 bits stay as they are. If
    // face slot 7 becomes 5, key 0x0000000200000007 is stored as 0x0000000200000005.
    for (quint64 key : tag.uvCorners()) {
        const qint32 f = table->face(qint32(quint32(key)));
        if (f >= 0)
            r.corners.append((key & 0xffffffff00000000ull) | quint32(f));
    }
}

// Crease edges in the compacted numbering, in key order; one face record per written face.
void captureNormal(const KZTagNormal &tag, const KZSlotTable *table, KZNormalTagRecord &r)
{
    // Without a table there are no face numbers to attach records to, so both the creases and the
    // face records stay empty.
    if (!table)
        return;
    QVector<quint64> creases;
    for (quint64 key : tag.creaseEdges()) {
        const qint32 a = table->vertex(KZEdge::lowerOfKey(key));
        const qint32 b = table->vertex(KZEdge::higherOfKey(key));
        if (a >= 0 && b >= 0)
            creases.append(KZEdge::makeKey(a, b));
    }
    // Sorting makes the result independent of the order in which the tag hands out its edges. The
    // pairs then go out flat, two numbers per edge with the lower vertex first.
    std::sort(creases.begin(), creases.end());
    for (quint64 key : creases)
        r.creasePairs << KZEdge::lowerOfKey(key) << KZEdge::higherOfKey(key);
    // The cast is there just to call the accessor; the tag's records are read and not changed.
    auto &records = const_cast<KZTagNormal &>(tag).faceRecords();
    for (int f = 0; f < table->faces.size(); ++f) {
        if (table->faces.at(f) < 0)
            continue;
        KZNormalFaceRecord face;
        face.face = table->faces.at(f);
        // The tag may hold fewer records than the mesh has face slots. A written face past their
        // end still gets its record, with the corner values that a new record starts with, so the
        // list has one entry for each written face. All four corners are copied, also for a face
        // with fewer.
        if (f < records.size())
            for (int c = 0; c < 4; ++c) {
                face.flags[c] = records.at(f).cornerMode[c];
                face.rotation[c] = records.at(f).cornerValue[c];
            }
        r.faces.append(face);
    }
}

// The live morphs with their offsets in the compacted numbering; offsets on a vertex that is gone
// are left out.
void captureMorphs(const KZTagMorph &tag, const KZSlotTable *table, QVector<KZMorphTargetRecord> &morphs)
{
    for (const KZMorph *morph : tag.liveMorphs()) {
        KZMorphTargetRecord m;
        m.id = morph->handle();
        m.name = morph->name();
        m.value = morph->value();
        m.panel = morph->panelNumber();
        m.offsets.reserve(morph->offsets().size());
        for (const KZMorphOffset &o : morph->offsets()) {
            // A null table means the indices need no renumbering and pass through as they are.
            const qint32 vertex = table ? table->vertex(o.index) : o.index;
            if (vertex >= 0)
                m.offsets.append({vertex, o.length, o.direction});
        }
        morphs.append(m);
    }
}

// Gives the handle to store for a reference, or 0 if the node is null or deleted. Callers differ
// in what they do with 0: a bone weight entry is dropped, while a joint, a constraint or an
// animation track is kept with an empty reference.
template<typename Node>
quint64 liveHandle(const Node *node)
{
    return node && !node->isDeleted() ? node->handle() : 0;
}

// Entries on a vertex that is gone or on a bone that is deleted are left out (the bone is not in
// the file); the writer writes an entry held twice once. SDEF vertices in ascending order, so a
// saved file is the same every time.
void captureBoneWeights(const KZTagBoneWeight &tag, const KZSlotTable *table, KZBoneWeightTagRecord &r)
{
    // This is an upper bound, since entries may be left out below.
    r.entries.reserve(tag.entryCount());
    for (int i = 0; i < tag.entryCount(); ++i) {
        const KZBoneWeightEntry &e = tag.entryAt(i);
        const qint32 vertex = table ? table->vertex(e.index) : e.index;
        const quint64 bone = liveHandle(e.bone);
        // Dropping an entry does not rescale the others on that vertex; their weights are stored
        // as held.
        if (vertex >= 0 && bone)
            r.entries.append({bone, vertex, e.weight});
    }
    QVector<qint32> sdef = tag.sdefVertices();
    // The sort is on the old slots, yet the stored list ascends too: the table hands out numbers
    // in slot order, so renumbering keeps the order.
    std::sort(sdef.begin(), sdef.end());
    for (qint32 v : sdef) {
        const qint32 vertex = table ? table->vertex(v) : v;
        if (vertex >= 0)
            r.sdefVertices.append(vertex);
    }
    const KZBoneWeightSettings settings = tag.settings();
    r.sdefMethod = settings.calcMethod;
    r.sdefFlag = settings.normalize ? 1 : 0;
    r.sdefBlend = settings.blendValue;
}

// The file's field order and meanings hold on disk: the index field carries the export number,
// the rigid-type byte the tag's rigid type (0 Kinematic, 1 Physics, 2 PhysFix: a reader that takes
// the byte as a bool reads any physics type as physics).
void captureRigidBody(const KZTagRigidBody &tag, KZRigidBodyTagRecord &r)
{
    const KZRigidBodyData d = tag.rigidBodyData();
    r.id = tag.handle();
    r.index = tag.exportNumber();
    r.shape = d.shapeType;
    r.size = d.size;
    r.linearDamping = d.linearDamping;
    r.angularDamping = d.angularDamping;
    r.restitution = d.restitution;
    r.friction = d.friction;
    r.mass = d.mass;
    // Clamping comes before narrowing because a plain cast would wrap: 256 would turn into 0 and
    // read back as Kinematic, while here it becomes 255. A negative type becomes 0.
    r.rigidType = quint8(qBound(0, d.rigidType, 255));
    r.group = d.group;
    r.mask = d.collisionMask;
    r.scale = d.scale;
    r.rotation = d.rotation;
    r.position = d.position;
}

// Limits as minimum x, y, z, maximum x, y, z; the data holds (minimum, maximum) pairs.
void captureJoint(const KZTagJoint &tag, KZJointTagRecord &r)
{
    const KZJointData d = tag.jointData();
    r.id = tag.handle();
    r.connectionA = liveHandle(d.connectionA);
    r.connectionB = liveHandle(d.connectionB);
    // This pointer walks through one flat array of 28 floats: 12 for the limits, 9 for the two
    // springs and the scale, 4 for the rotation with w first, and 3 for the position. Their order
    // is the layout of the record, so a value put in between shifts all that follow.
    float *v = r.values;
    for (const float *limit : {d.linearLimit, d.angularLimit}) {
        // The minima sit at the even places and the maxima at the odd ones. Limits of -1, 1, -2,
        // 2, -3, 3 are stored as -1, -2, -3, 1, 2, 3.
        for (int axis = 0; axis < 3; ++axis)
            v[axis] = limit[2 * axis];
        for (int axis = 0; axis < 3; ++axis)
            v[3 + axis] = limit[2 * axis + 1];
        v += 6;
    }
    // The 12 limit values are in place by now, so these vectors start at index 12.
    for (const zvm::Vector3 &vector : {d.linearSpring, d.angularSpring, d.scale}) {
        *v++ = vector.x;
        *v++ = vector.y;
        *v++ = vector.z;
    }
    *v++ = d.rotation.w;
    *v++ = d.rotation.x;
    *v++ = d.rotation.y;
    *v++ = d.rotation.z;
    *v++ = d.position.x;
    *v++ = d.position.y;
    *v++ = d.position.z;
}

// A constraint whose target bone is gone is still stored, with target 0.
void captureConstraint(const KZTagConstraint &tag, KZConstraintTagRecord &r)
{
    const KZConstraintData d = tag.constraintData();
    r.type = d.constraintType;
    r.target = liveHandle(d.targetBone);
    r.value = d.value;
    r.ikHierarchy = d.ikHierarchy;
    r.ikLoops = d.loopCount;
}

// Fills the part of the record that belongs to the tag's type. The casts rely on nodeType matching
// the tag's class. A type without a case gives false with type and name already set, and
// captureTags then drops the record. The table is passed on just to the tags that hold mesh
// indices.
bool captureTag(const KZTagBase &tag, const KZSlotTable *table, KZTagRecord &r)
{
    r.type = tag.nodeType();
    r.name = tag.name();
    switch (r.type) {
    case N_TAGGROUP:
        r.group = static_cast<const KZTagGroup &>(tag).group();
        return true;
    case N_TAGTEXT:
        r.text = static_cast<const KZTagText &>(tag).text();
        return true;
    case N_TAGFLOAT:
        return true;
    case N_TAGSEL:
        captureSelection(static_cast<const KZTagSelection &>(tag), table, r.selection);
        return true;
    case N_TAGNORMAL:
        captureNormal(static_cast<const KZTagNormal &>(tag), table, r.normal);
        return true;
    case N_TAGMORPH:
        captureMorphs(static_cast<const KZTagMorph &>(tag), table, r.morphs);
        return true;
    case N_TAGBONEWEIGHT:
        captureBoneWeights(static_cast<const KZTagBoneWeight &>(tag), table, r.boneWeight);
        return true;
    case N_TAGRIGID:
        captureRigidBody(static_cast<const KZTagRigidBody &>(tag), r.rigidBody);
        return true;
    case N_TAGJOINT:
        captureJoint(static_cast<const KZTagJoint &>(tag), r.joint);
        return true;
    case N_TAGCONST:
        captureConstraint(static_cast<const KZTagConstraint &>(tag), r.constraint);
        return true;
    default:
        return false;
    }
}

// Numbers the slots for which live(slot) holds 0, 1, ... in slot order and the others -1; returns
// how many are live. Slices mark their slots side by side, then number them from their offsets.
template<typename Live>
qint32 numberLiveSlots(int count, qint32 *numbers, Live live)
{
    // Both passes below must cut the range into the same slices, since the second looks up its
    // start by the slice number of the first.
    const int slices = KZParallel::slicesFor(count);
    // One place more than there are slices: a slice puts its count at its number plus one, so the
    // running sum leaves each slice's first number at its own place and the total at the end. Live
    // counts of 3, 0 and 2 give 0, 3, 3, 5: the third slice numbers from 3, and 5 slots are live.
    std::vector<qint32> offsets(size_t(slices) + 1, 0);
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int job) {
        qint32 marked = 0;
        // In this pass 0 is just a mark for a live slot. The slices run at the same time, so live
        // must bear being called from several threads at once.
        for (int i = begin; i < end; ++i) {
            const bool isLive = live(i);
            numbers[i] = isLive ? 0 : -1;
            marked += isLive ? 1 : 0;
        }
        offsets[size_t(job) + 1] = marked;
    });
    for (size_t s = 1; s < offsets.size(); ++s)
        offsets[s] += offsets[s - 1];
    // Slots marked 0 get their final number and those at -1 are left alone. Each slot is visited
    // once, so the slot that is given number 0 is not taken for a mark again.
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int job) {
        qint32 next = offsets[size_t(job)];
        for (int i = begin; i < end; ++i)
            if (numbers[i] == 0)
                numbers[i] = next++;
    });
    return offsets.back();
}

// Vertex slots holding a vertex, in slot order; faces of one to four corners on such vertices.
// The live counts go to vertexCount and faceCount when asked.
KZSlotTable compactionTable(const KZMeshNode &mesh, qint32 *vertexCount = nullptr, qint32 *faceCount = nullptr)
{
    // In both lists the place is the mesh slot and the value is the number in the file, or -1 for
    // a slot that is not written.
    KZSlotTable table;
    const int vertexSlots = mesh.vertexCount();
    table.vertices.resize(vertexSlots);
    // The face test below reads the vertex numbers through this pointer, so the vertices must be
    // numbered before the faces and the list must not be resized in between.
    const qint32 *vertices = table.vertices.data();
    const qint32 liveVertices =
        numberLiveSlots(vertexSlots, table.vertices.data(), [&](int v) { return mesh.vertexAt(v) != nullptr; });
    table.faces.resize(mesh.faceCount());
    const qint32 liveFaces = numberLiveSlots(mesh.faceCount(), table.faces.data(), [&](int f) {
        const KZFace *face = mesh.faceAt(f);
        if (!face || face->cornerCount < 1 || face->cornerCount > 4)
            return false;
        // One corner out of range or on an empty vertex slot rejects the whole face; it is not
        // reduced to its remaining corners. Thus a written face has a valid number for each of its
        // corners.
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 v = face->vertexIndices[c];
            if (v < 0 || v >= vertexSlots || vertices[v] < 0)
                return false;
        }
        return true;
    });
    if (vertexCount)
        *vertexCount = liveVertices;
    if (faceCount)
        *faceCount = liveFaces;
    return table;
}

// The live edges in the order of their renumbered keys (higher vertex, then lower): the table's
// own order is arbitrary, and a fixed order makes a saved file the same every time. Keys are
// unique, so bucketing by the higher vertex and ordering each small bucket by the lower one gives
// the one sorted order in time linear in the edges.
void captureMeshEdges(const KZMeshNode &mesh, const KZSlotTable &table, qint32 vertexCount,
                      QVector<KZMeshEdgeRecord> &edges)
{
    // Counting pass of a bucket sort. Edges are counted one place above their higher vertex, so
    // after the running sum bucket v spans start[v] up to start[v + 1]. With 3 vertices and the
    // edges 0-1, 0-2 and 1-2, the counts 0, 0, 1, 2 become 0, 0, 1, 3: one edge in bucket 1, two
    // in bucket 2.
    std::vector<qint32> start(size_t(vertexCount) + 1, 0);
    qint32 live = 0;
    mesh.forEachEdgeBatch([&](KZEdge *const *batch, int count) {
        for (int i = 0; i < count; ++i) {
            // An edge needs both ends live and nothing more; it is stored even if none of the
            // written faces uses it.
            const qint32 a = table.vertex(qint32(batch[i]->lower));
            const qint32 b = table.vertex(qint32(batch[i]->higher));
            if (a >= 0 && b >= 0) {
                ++start[size_t(qMax(a, b)) + 1];
                ++live;
            }
        }
    });
    for (size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];
    resizeRecords(edges, live);
    // A second copy serves as the write positions, because start is still needed unchanged for the
    // bucket bounds below. Start has at least one element, so leaving off the last one also works
    // for a mesh without vertices.
    std::vector<qint32> next(start.begin(), start.end() - 1);
    KZMeshEdgeRecord *out = edges.data();
    // This pass must accept exactly the edges the first one counted. A different test here would
    // write into a neighbouring bucket or past the end of the array.
    mesh.forEachEdgeBatch([&](KZEdge *const *batch, int count) {
        for (int i = 0; i < count; ++i) {
            const qint32 a = table.vertex(qint32(batch[i]->lower));
            const qint32 b = table.vertex(qint32(batch[i]->higher));
            if (a >= 0 && b >= 0)
                out[next[size_t(qMax(a, b))]++] = {qMin(a, b), qMax(a, b), mesh.edgeWeight(batch[i])};
        }
    });
    const auto byLower = [](const KZMeshEdgeRecord &x, const KZMeshEdgeRecord &y) { return x.lower < y.lower; };
    // The buckets already follow one another by higher vertex, so sorting inside them completes
    // the order.
    for (size_t v = 0; v + 1 < start.size(); ++v) {
        KZMeshEdgeRecord *first = out + start[v];
        KZMeshEdgeRecord *last = out + start[v + 1];
        if (last - first < 16) {
            // insertion sort: a bucket holds a vertex's few lower neighbours
            for (KZMeshEdgeRecord *i = first + 1; i < last; ++i) {
                const KZMeshEdgeRecord record = *i;
                KZMeshEdgeRecord *j = i;
                for (; j > first && (j - 1)->lower > record.lower; --j)
                    *j = *(j - 1);
                *j = record;
            }
        } else {
            // A vertex with 16 or more lower neighbours, such as the hub of a fan, would make the
            // insertion sort quadratic.
            std::sort(first, last, byLower);
        }
    }
}

// Puts four bytes in big-endian order, the default order of QDataStream, and moves the caller's
// pointer past them. There is no bounds check: the buffer must be large enough.
void putI32(char *&at, qint32 value)
{
    qToBigEndian<quint32>(quint32(value), at);
    at += 4;
}

// The bit pattern is written as it is, always four bytes, so the stream's floating-point precision
// setting has no effect on it.
void putF32(char *&at, float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    qToBigEndian<quint32>(bits, at);
    at += 4;
}

// A mesh's faces encoded where they live, in the bytes the record's face array would give: runs
// of face slots are encoded side by side into buffers of their own, a few per thread, and go to
// the stream in slot order while the next runs are encoded.
class KZLiveFaceSource : public KZMeshFaceSource
{
public:
    // The table is taken by value and moved in, so the source owns its numbering. The mesh is held
    // by reference and the face count must be the one found along with this table.
    KZLiveFaceSource(const KZMeshNode &mesh, KZSlotTable table, qint32 faceCount)
        : m_mesh(mesh)
        , m_table(std::move(table))
        , m_faceCount(faceCount)
    {
    }

    void writeFaces(QDataStream &out) const override
    {
        // The count goes first, through the stream itself; the raw bytes that follow must hold
        // exactly that many faces. They do as long as encode skips by the same table the count
        // came from.
        out << m_faceCount;
        const int slotCount = m_mesh.faceCount();
        // Rounded up, so 8193 slots make two runs. Without slots there are no runs, the batch is 0
        // and the loop below is not entered, which leaves just the count in the stream.
        const int runs = (slotCount + runSlots - 1) / runSlots;
        const int batch = qMin(runs, 2 * KZParallel::maxThreads());
        std::vector<std::unique_ptr<char[]>> buffers(size_t(qMax(batch, 0)));
        // Each buffer can hold a full run at the largest face size, 8192 times 120 or 983040
        // bytes, so encode needs no checks and the size fits the int that writeRawData takes.
        for (std::unique_ptr<char[]> &buffer : buffers)
            buffer.reset(new char[size_t(runSlots) * maxFaceBytes]);  // left uninitialised
        std::vector<qint64> sizes(buffers.size());
        for (int first = 0; first < runs; first += batch) {
            const int count = qMin(batch, runs - first);
            // Each job has its own buffer and size entry, so the jobs share nothing they write to.
            KZParallel::forEach(count, [&](int job) {
                const int begin = (first + job) * runSlots;
                sizes[size_t(job)] = encode(begin, qMin(slotCount, begin + runSlots), buffers[size_t(job)].get());
            });
            // Writing is done by one thread in job order, which keeps the faces in slot order
            // whichever job finished first. The buffers are then filled anew by the next batch.
            for (int job = 0; job < count; ++job)
                out.writeRawData(buffers[size_t(job)].get(), int(sizes[size_t(job)]));
        }
    }

private:
    static constexpr int runSlots = 8192;
    // Four bytes for the corner count, 28 for each of up to four corners (the vertex index and six
    // floats) and four for the shader index, 120 in all. Anything added in encode must be added
    // here too, or the buffer overruns.
    static constexpr size_t maxFaceBytes = 4 + 4 * 28 + 4;

    // The faces of the slots [begin, end) that are written; returns the bytes put.
    qint64 encode(int begin, int end, char *bytes) const
    {
        char *at = bytes;
        for (int f = begin; f < end; ++f) {
            if (m_table.faces.at(f) < 0)
                continue;
            const KZFace *face = m_mesh.faceAt(f);
            // Faces vary in size: a triangle takes 4 + 3 * 28 + 4 = 92 bytes, and a reader finds
            // the next face through the corner count.
            putI32(at, face->cornerCount);
            for (int c = 0; c < face->cornerCount; ++c) {
                putI32(at, m_table.vertex(face->vertexIndices[c]));
                const zvm::Vector2 &uv = face->uvs[c];
                const zvm::Vector4 &color = face->color(c);
                putF32(at, uv.x);
                putF32(at, uv.y);
                putF32(at, color.x);
                putF32(at, color.y);
                putF32(at, color.z);
                putF32(at, color.w);
            }
            putI32(at, face->shaderIndex);
        }
        return at - bytes;
    }

    // The mesh must outlive this source, and its faces must not be added, removed or rewired
    // before writeFaces has run: the table and the count describe the mesh as it was at capture.
    const KZMeshNode &m_mesh;
    const KZSlotTable m_table;
    const qint32 m_faceCount;
};

// The mesh is not const because its tags are taken off and put back on the way. An early return
// between the two steps would leave it without its tags' offsets.
void captureMesh(KZMeshNode &mesh, KZNodeRecord &r, bool facesInPlace)
{
    // Positions are stored without the tags' offsets (morphs and the like).
    mesh.unapplyTags();
    qint32 vertexCount = 0;
    qint32 faceCount = 0;
    // All indices stored below go through this table, so it must be built before them and the
    // mesh's slots must stay as they are until the end.
    KZSlotTable table = compactionTable(mesh, &vertexCount, &faceCount);
    r.prefix = capturePrefix(mesh);
    KZMeshRecord &m = r.mesh;
    // Each slice of the slots fills the records the table numbers for it.
    resizeRecords(m.vertices, vertexCount);
    KZMeshVertexRecord *vertices = m.vertices.data();
    KZParallel::forEachSlice(mesh.vertexCount(), KZParallel::slicesFor(mesh.vertexCount()), [&](int begin, int end, int) {
        for (int v = begin; v < end; ++v) {
            // Live slots have numbers of their own, so no two slices write to the same record.
            const qint32 to = table.vertices.at(v);
            if (to >= 0) {
                const KZVertex *vertex = mesh.vertexAt(v);
                vertices[to] = {vertex->position, vertex->weight};
            }
        }
    });
    captureMeshEdges(mesh, table, vertexCount, m.edges);
    m.smoothAngle = mesh.smoothAngle();
    // Tags hold slot indices of this mesh and must be given the same table as its vertices and
    // faces.
    r.tags = captureTags(mesh, &table);
    mesh.applyTags();
    // The record's face array stays empty here and the source takes over the table, which must not
    // be used after this point.
    if (facesInPlace) {
        m.faceSource = std::make_shared<const KZLiveFaceSource>(mesh, std::move(table), faceCount);
        return;
    }
    resizeRecords(m.faces, faceCount);
    KZMeshFaceRecord *faces = m.faces.data();
    KZParallel::forEachSlice(mesh.faceCount(), KZParallel::slicesFor(mesh.faceCount()), [&](int begin, int end, int) {
        for (int f = begin; f < end; ++f) {
            const qint32 to = table.faces.at(f);
            if (to < 0)
                continue;
            const KZFace *face = mesh.faceAt(f);
            KZMeshFaceRecord &record = faces[to];
            record.count = face->cornerCount;
            for (int c = 0; c < face->cornerCount; ++c)
                record.corners[c] = {table.vertex(face->vertexIndices[c]), face->uvs[c], face->color(c)};
            record.shader = face->shaderIndex;
        }
    });
}

// The anchor meshes of the live bones of the anchor's list, in owned-mesh order, each in its own
// compacted numbering (an anchor mesh is normally whole; a hand-deleted vertex leaves no hole).
void captureAnchor(const KZModAnchorNode &anchor, KZAnchorRecord &r)
{
    r.mode = anchor.storedInt();
    r.flag = anchor.storedFlag();
    for (int i = 0; i < anchor.attachedMeshCount(); ++i) {
        const KZMeshNode *mesh = anchor.attachedMesh(i);
        const KZBone *bone = mesh->anchorBone();
        // Meshes without a live bone from the anchor's list are passed over, as their records
        // would have no bone to refer to.
        if (!bone || bone->nodeType() != N_BONE || bone->isDeleted() || !anchor.hasBone(bone))
            continue;
        const KZSlotTable table = compactionTable(*mesh);
        KZAnchorMeshRecord m;
        m.bone = bone->handle();
        m.prefix = capturePrefix(*mesh);
        // Positions are appended in slot order with empty slots skipped, which is also how the
        // table numbers them. A face's stored index therefore points at the right position.
        for (int v = 0; v < mesh->vertexCount(); ++v)
            if (const KZVertex *vertex = mesh->vertexAt(v))
                m.vertices.append(vertex->position);
        for (int f = 0; f < mesh->faceCount(); ++f) {
            if (table.face(f) < 0)
                continue;
            const KZFace *face = mesh->faceAt(f);
            KZAnchorFaceRecord record;
            record.count = face->cornerCount;
            for (int c = 0; c < face->cornerCount; ++c)
                record.vertices[c] = table.vertex(face->vertexIndices[c]);
            m.faces.append(record);
        }
        r.meshes.append(std::move(m));
    }
}

// The lengths and counts are shared places whose meaning depends on the node type, so a reader
// must use the same order: for a cylinder the height comes before the radius, for a torus the ring
// radius before the tube's.
void capturePrimitive(const KZPrimitiveNode &node, KZPrimitiveRecord &p)
{
    p.shader = node.shaderIndex();
    switch (node.nodeType()) {
    case N_SPHERE: {
        const auto &s = static_cast<const KZPrimSphereNode &>(node);
        p.lengths[0] = s.radius();
        p.counts[0] = s.rows();
        p.counts[1] = s.columns();
        break;
    }
    case N_CUBE: {
        const zvm::Vector3 size = static_cast<const KZPrimCubeNode &>(node).size();
        p.lengths[0] = size.x;
        p.lengths[1] = size.y;
        p.lengths[2] = size.z;
        break;
    }
    case N_CYLINDER: {
        const auto &c = static_cast<const KZPrimCylinderNode &>(node);
        p.lengths[0] = c.height();
        p.lengths[1] = c.radius();
        p.counts[0] = c.rows();
        p.counts[1] = c.columns();
        break;
    }
    case N_TORUS: {
        const auto &t = static_cast<const KZPrimTorusNode &>(node);
        p.lengths[0] = t.radius();
        p.lengths[1] = t.tubeRadius();
        p.counts[0] = t.rings();
        p.counts[1] = t.tubeRings();
        break;
    }
    case N_PTEXT: {
        const auto &t = static_cast<const KZPrim3DTextNode &>(node);
        const QFont font = t.font();
        p.text = t.text();
        p.fontFamily = font.family();
        p.bold = font.bold();
        p.italic = font.italic();
        // QFont gives -1 here when the size was set in points, and that value is stored as it is.
        p.pixelSize = font.pixelSize();
        p.lengths[0] = t.depth();
        p.alignment = t.alignment();
        break;
    }
    case N_PLANE: {
        const auto &pl = static_cast<const KZPrimPlaneNode &>(node);
        p.lengths[0] = pl.size().x;
        p.lengths[1] = pl.size().y;
        p.counts[0] = pl.uDivisions();
        p.counts[1] = pl.vDivisions();
        break;
    }
    default:
        break;
    }
}

KZBoneKeyRecord captureKey(const KZBoneKey &key)
{
    KZBoneKeyRecord k;
    k.boneName = key.name;
    k.frame = key.frameno;
    k.translation = key.position;
    // Both translation fields receive the same position.
    k.translationKept = key.position;
    k.rotation[0] = key.rotation.x;
    k.rotation[1] = key.rotation.y;
    k.rotation[2] = key.rotation.z;
    k.rotation[3] = key.rotation.w;
    // The 16 values are copied bit for bit into 64 bytes, in little-endian order whatever the
    // machine's own order is.
    for (int i = 0; i < 16; ++i) {
        quint32 bits;
        std::memcpy(&bits, &key.interpolation[i], 4);
        qToLittleEndian<quint32>(bits, k.interpolation + 4 * i);
    }
    return k;
}

// The bones in the order of the bone tree (each before its descendants) with the parent item of
// the nearest written ancestor and their places in the bone list (which numbers the bones of a
// PMX export); the key store's tracks in their order.
void captureBoneContainer(KZBoneContainer &container, KZNodeRecord &r)
{
    r.prefix = capturePrefix(container);
    r.tags = captureTags(container, nullptr);
    // The first map finds the stored id of a tree item, for the search for a parent; the second
    // finds the place of a bone's record, for the numbering by list position.
    QHash<const QTreeWidgetItem *, quint64> written;
    QHash<const KZBone *, int> records;
    // Parents must come before their children in this walk, because a parent is found just among
    // the items already written.
    for (QTreeWidgetItem *item : allTreeItems(container.boneTree())) {
        auto *bone = qobject_cast<KZBone *>(nodeFromItem(item));
        if (!bone || bone->isDeleted() || item->isHidden() || !container.containsBone(bone))
            continue;
        KZBoneRecord b;
        b.id = b.itemId = bone->handle();
        // Climbs past ancestors that were skipped. If C is below B, B below A, and B is hidden, C
        // is stored with A as its parent. With no written ancestor the parent id keeps its initial
        // value.
        for (const QTreeWidgetItem *up = item->parent(); up; up = up->parent())
            if (written.contains(up)) {
                b.parentItemId = written.value(up);
                break;
            }
        b.parentBone = b.parentItemId;
        b.expanded = item->isExpanded();
        b.prefix = capturePrefix(*bone);
        b.length = bone->lengthScale;
        b.viewType = bone->viewType();
        b.movable = bone->movable;
        b.secondFlag = bone->floating;
        const KZBoneLimitHPB limit = bone->limitHPB();
        b.limitsEnabled = limit.enabled;
        // Stored as minimum, maximum per axis; the bone holds (upper, lower) pairs.
        for (int axis = 0; axis < 3; ++axis) {
            // The two values of an axis change places: a bone's pair of 90 and -30 is stored as
            // -30 and 90.
            b.limits[2 * axis] = limit.limits[2 * axis + 1];
            b.limits[2 * axis + 1] = limit.limits[2 * axis];
        }
        b.tags = captureTags(*bone, nullptr);
        written.insert(item, b.itemId);
        // Taken before the append, so the current size is the place this record is about to get.
        records.insert(bone, r.bones.size());
        r.bones.append(std::move(b));
    }
    // Positions count from 1, as 0 marks a bone that has none yet. Bones without a record take no
    // number: in a list A, X, B with X hidden, A gets 1 and B gets 2. A bone listed twice keeps
    // its first position.
    qint32 position = 0;
    for (const KZBone *bone : container.bones()) {
        const int record = records.value(bone, -1);
        if (record >= 0 && r.bones.at(record).listPosition == 0)
            r.bones[record].listPosition = ++position;
    }
    const KZBoneAnimation *animation = container.animation();
    r.animation.format = 1;
    r.animation.id = 0;
    for (const KZBoneKeyTrack *track : animation->tracks()) {
        KZBoneTrackRecord t;
        t.boneName = track->boneName;
        // A track whose bone is gone is kept, with its bone name and the handle 0.
        t.bone = liveHandle(track->bone);
        t.keys.reserve(track->keys().size());
        for (const KZBoneKey &key : track->keys())
            t.keys.append(captureKey(key));
        r.animation.tracks.append(std::move(t));
    }
}

} // namespace

// Decides what captureNode accepts. A type added here needs a case there if it has data of its
// own, and a node class that fits the casts: KZContainerNode for all, and KZNullNode for all but
// the three value kinds.
bool canCapture(quint32 type)
{
    switch (type) {
    case N_BOOL:
    case N_INT:
    case N_FLOAT:
    case N_NULL:
    case N_MESH:
    case N_BLUEPRINT:
    case N_SPHERE:
    case N_CUBE:
    case N_CYLINDER:
    case N_TORUS:
    case N_PLANE:
    case N_PTEXT:
    case N_PSVG:  // the header alone: the kind has no record, and reading it back builds nothing
    case N_BONECONTAINER:
    case N_MODSDV:
    case N_MODBONE:
    case N_MODSYM:
    case N_MODSOL:
    case N_MODANCHOR:
    case N_MODCLN:
    case N_MODFFD:
    case N_MODPIPE:
    case N_MODHAIR:
        return true;
    default:
        return false;
    }
}

// Returns false for a null node or a type that canCapture refuses, and then leaves the caller's
// record untouched. Otherwise the casts below trust the node type to match the class. The flag for
// faces in place matters to meshes alone.
bool captureNode(KZNode *node, KZNodeRecord &r, bool facesInPlace)
{
    if (!node || !canCapture(node->nodeType()))
        return false;
    // Clears what an earlier capture may have left, so a record can be reused.
    r = KZNodeRecord();
    r.type = node->nodeType();
    r.id = node->handle();
    r.itemId = node->handle();
    auto *container = static_cast<KZContainerNode *>(node);
    switch (r.type) {
    case N_BOOL:
        r.boolValue = static_cast<KZBoolNodeContainer *>(node)->data();
        break;
    case N_INT:
        r.intValue = static_cast<KZIntNodeContainer *>(node)->data();
        break;
    case N_FLOAT:
        r.floatValue = static_cast<KZFloatNodeContainer *>(node)->data();
        break;
    // Meshes and bone containers return at once, as their prefix and tags are done. Going on to
    // the common end would capture a mesh's tags again without its table and replace the compacted
    // indices with raw slots.
    case N_MESH:
        captureMesh(*static_cast<KZMeshNode *>(node), r, facesInPlace);
        return true;
    case N_BONECONTAINER:
        captureBoneContainer(*static_cast<KZBoneContainer *>(node), r);
        return true;
    case N_BLUEPRINT: {
        const KZBluePrintParam param = static_cast<KZBluePrint *>(node)->param();
        // The values are assigned by position, so their order here must follow the order of the
        // record's fields.
        r.bluePrint = {param.textureIndex, param.projection, param.drawOrder, param.blendMode, param.opacity};
        break;
    }
    case N_MODSDV: {
        const KZModSdvParam param = static_cast<KZModSdvNode *>(node)->param();
        r.subdivision = {param.level, param.smoothTri, param.divTag, param.interpolation};
        break;
    }
    case N_MODSYM: {
        const auto *sym = static_cast<const KZModSymNode *>(node);
        r.symmetry.margin = sym->margin();
        r.symmetry.mode = sym->axis();
        r.symmetry.crossing = sym->crossing();
        // This flag has no source in the node and is stored as false throughout.
        r.symmetry.secondFlag = false;
        break;
    }
    case N_MODSOL: {
        const auto *solid = static_cast<const KZModSolidNode *>(node);
        r.solidify.thickness = solid->thickness();
        r.solidify.option = solid->mode();
        break;
    }
    case N_MODANCHOR:
        captureAnchor(*static_cast<const KZModAnchorNode *>(node), r.anchor);
        break;
    case N_MODCLN: {
        const KZModClonerParam param = static_cast<const KZModClonerNode *>(node)->param();
        r.cloner = {param.mode, param.count, param.move, param.scale, param.rotate};
        break;
    }
    case N_MODFFD: {
        const auto *ffd = static_cast<const KZModFFDNode *>(node);
        const KZFFDParams param = ffd->param();
        r.ffd.divisions[0] = param.divisionsX;
        r.ffd.divisions[1] = param.divisionsY;
        r.ffd.divisions[2] = param.divisionsZ;
        r.ffd.size = zvm::Vector3(param.sizeX, param.sizeY, param.sizeZ);
        const KZMeshNode *lattice = ffd->latticeMesh();
        // Lattice points go out in slot order without their slot numbers, so their place in the
        // list is what identifies them.
        for (int v = 0; v < lattice->vertexCount(); ++v)
            if (lattice->vertexAt(v))
                r.ffd.points.append(lattice->vertexAt(v)->position);
        break;
    }
    case N_MODPIPE: {
        const KZModPipeParam param = static_cast<const KZModPipeNode *>(node)->param();
        r.pipe.radius = param.radius;
        r.pipe.sectors = param.sectors;
        r.pipe.offset = param.offset;
        r.pipe.mode = param.mode;
        r.pipe.blend = param.blend;
        r.pipe.cap = param.cap;
        break;
    }
    case N_MODHAIR: {
        const KZModHairParam param = static_cast<const KZModHairNode *>(node)->param();
        r.hair.radius = param.radius;
        r.hair.ratio = param.aspectRatio;
        r.hair.lengthFlag = param.useCtrlLength;
        r.hair.cap = param.fillCap;
        r.hair.section = param.section;
        r.hair.level = param.level;
        r.hair.profile = param.sideCurve;
        r.hair.start = param.startRatio;
        r.hair.rotate = param.rotation;
        r.hair.sameUV = param.uvAssign;
        break;
    }
    // Types without a case, such as N_NULL, add nothing here and end up with their prefix and
    // tags.
    default:
        if (isPrimitive(r.type))
            capturePrimitive(*static_cast<KZPrimitiveNode *>(node), r.primitive);
        break;
    }
    // The three value containers are kept apart because they have just a name to store; the cast
    // to KZNullNode in the other branch is for nodes that carry a transform.
    if (r.type == N_BOOL || r.type == N_INT || r.type == N_FLOAT)
        r.valueName = container->name();
    else
        r.prefix = capturePrefix(*static_cast<KZNullNode *>(node));
    // Tags captured here don't belong to a mesh being renumbered, so there is no table to give
    // them.
    r.tags = captureTags(*container, nullptr);
    return true;
}

// Gives the records in the order of the owner's tags, leaving out null and deleted ones and those
// of a type captureTag doesn't know. The table must be that of the owning mesh, or null for other
// owners.
QVector<KZTagRecord> captureTags(const KZContainerNode &owner, const KZSlotTable *table)
{
    QVector<KZTagRecord> tags;
    for (const KZTagBase *tag : owner.tags()) {
        if (!tag || tag->isDeleted())
            continue;
        // A fresh record for each tag keeps the data of one from showing up in the next.
        KZTagRecord record;
        if (captureTag(*tag, table, record))
            tags.append(record);
    }
    return tags;
}

KZShaderEntryRecord captureShader(const KZShaderNode &shader)
{
    KZShaderEntryRecord r;
    r.type = qint32(shader.nodeType());
    r.id = shader.handle();
    r.name = shader.name();
    // For other shader types the record holds type, id and name, and its remaining fields keep
    // their initial values.
    if (shader.nodeType() != N_BASICSHADER)
        return r;
    const auto &s = static_cast<const KZBasicShaderNode &>(shader);
    r.diffuse = s.diffuse;
    r.ambient = s.ambient;
    r.emissive = s.emissive;
    r.specular = s.specular;
    r.shininess = s.shininess;
    // The place in this list is the meaning of the stored slot: diffuse, sphere, toon, normal,
    // multi. Changing the order would swap textures on reading.
    const qint32 textureSlots[5] = {s.diffuseTexture, s.sphereTexture, s.toonTexture, s.normalTexture, s.multiTexture};
    std::copy(textureSlots, textureSlots + 5, r.textures);
    r.multiBlend = s.multiBlend;
    r.outlineColor = s.outlineColor;
    r.outline = s.outline;
    r.outlineWidth = s.outlineWidth;
    r.sphereMul = s.sphereMul;
    r.option = s.option;
    r.shadingType = s.shadingType;
    return r;
}

KZTextureEntryRecord captureTexture(const KZTextureNode &texture)
{
    KZTextureEntryRecord r;
    r.type = qint32(texture.nodeType());
    r.id = texture.handle();
    r.name = texture.name();
    // The type decides which fields carry data: a path for a file texture, the image and its
    // stored PNG for an embedded one. Other types are stored with type, id and name alone.
    if (texture.nodeType() == N_FILETEXTURE)
        r.path = static_cast<const KZFileTextureNode &>(texture).fileName();
    else if (texture.nodeType() == N_EMBEDDEDTEXTURE) {
        const auto &embedded = static_cast<const KZEmbeddedTextureNode &>(texture);
        r.image = embedded.image();
        r.png = embedded.storedPng();
    }
    return r;
}

} // namespace kzrecord
