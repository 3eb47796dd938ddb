/*
 * Builds a mesh made of the input plus its reflection across a plane, and joins the two halves
 * where they meet. The layout is fixed: with half first-half vertices, the image of vertex k sits
 * at k + half, and the later updates rely on that arithmetic. The rebuild first makes two separate
 * halves, then modify() decides from the positions which vertices are welded, and the bone weights
 * come last because they depend on that decision. The maps from input slots to result vertices and
 * faces, together with the weld state, let positions, UVs, normals and weights be refreshed later
 * without building again. Welding relinks faces and leaves the vertex count alone, so the indices
 * stay valid.
 */
#include "modifiers/kzmodsymnode.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmappedresult.h"
#include "modifiers/kzmodifiertags.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"

namespace {

// Indexed by the Axis enum, so the order here must match it: index 0 is MinusX, index 5 is PlusZ.
const zvm::Vector3 kSignedAxes[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// Corner c of a mirror face takes corner mirrorCorner(count, c) of its copy: the winding reversed
// with the first corner kept.
int mirrorCorner(int count, int c)
{
    // A two-corner face has no winding to reverse, so its ends are simply swapped.
    if (count == 2)
        return 1 - c;
    // A quad's corners 0, 1, 2, 3 read 0, 3, 2, 1 and a triangle's read 0, 2, 1. The mapping is
    // its own inverse, so it serves in both directions.
    return c == 0 ? 0 : count - c;
}

} // namespace

KZModSymNode::KZModSymNode()
{
    setNodeType(N_MODSYM);
    setName(tr("Symmetry"));
    auto *result = new KZMeshNode;
    setOutputMesh(result);
    // Fills both tag pointers, which the other methods use without a null check.
    kzmodtags::attach(result, &m_weights, &m_normals);
}

KZModSymNode::~KZModSymNode() = default;

void KZModSymNode::setAxis(int axis)
{
    m_axis = qBound(0, axis, 5);
}

void KZModSymNode::applyParam(const KZModSymParam &param)
{
    m_margin = param.margin;
    m_crossing = param.crossing;
    setAxis(param.axis);
    // A node without a source just keeps the values; they take effect at its next rebuild.
    if (KZMeshNode *source = sourceMesh())
        source->setDirty(KZMeshNode::DirtyAll);
}

zvm::Vector3 KZModSymNode::planeNormal() const
{
    // The reflection formulas below hold for a unit normal only, hence the normalisation after the
    // rotation.
    return (kSignedAxes[qBound(0, m_axis, 5)] * rotation).normalized();
}

// Subtracts twice the signed distance to the plane along the normal. With normal (-1,0,0),
// translation (1,0,0) and p = (3,0,0) the distance is -3 - (-1) = -2, so the image is (3,0,0) + 4
// * (-1,0,0) = (-1,0,0).
zvm::Vector3 KZModSymNode::mirrorPoint(const zvm::Vector3 &p) const
{
    const zvm::Vector3 n = planeNormal();
    return p - n * (2.0f * (n.dot(p) - n.dot(translation)));
}

// Leaves out the translation, since a direction has no position relative to the plane.
zvm::Vector3 KZModSymNode::mirrorDirection(const zvm::Vector3 &v) const
{
    const zvm::Vector3 n = planeNormal();
    return v - n * (2.0f * n.dot(v));
}

// With a half of 8, vertex 3 gives 11, or 3 itself once welded. Edge lookups need this because a
// welded vertex's mirror faces refer to k and no longer to k + half.
qint32 KZModSymNode::mirrorOf(qint32 k) const
{
    return isWelded(k) ? k : k + m_welded.size();
}

void KZModSymNode::setInput(KZMeshNode *source, KZModifierNode *previous)
{
    KZModifierNode::setInput(source, previous);
    kzmodtags::followNormals(inputMesh(), m_normals);
}

void KZModSymNode::emptyState()
{
    m_vertexMap.clear();
    m_faceMap.clear();
    m_mirrorFace.clear();
    m_welded.clear();
    m_weldedFaces.clear();
}

void KZModSymNode::reset()
{
    // Calls the base version directly, so followNormals is not run for the missing input.
    KZModifierNode::setInput(nullptr, nullptr);
    if (KZMeshNode *result = outputMesh())
        result->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    m_normals->clear();
    emptyState();
}

void KZModSymNode::rebuild()
{
    if (!sourceMesh() && !previousModifier())
        return;
    if (!build())
        return;
    // build() leaves the halves unjoined at the input's own positions; this call does the welding.
    // Its return value can be ignored because the full update is marked below anyway.
    modify();
    copyBoneWeights();
    outputMesh()->setDirty(KZMeshNode::DirtyAll);
}

void KZModSymNode::abandonResult()
{
    // The maps and weld flags must go along with the result, since their indices refer to its
    // vertices and faces.
    KZModifierNode::abandonResult();
    kzmodtags::emptyBoneWeights(m_weights);
    m_normals->clear();
    m_normals->setDeleted(true);
    emptyState();
}

bool KZModSymNode::build()
{
    KZMeshNode *result = outputMesh();
    const KZMeshNode *input = inputMesh();
    result->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    m_normals->clear();
    m_normals->setDeleted(true);
    emptyState();
    // A missing input counts as success with an empty result, unlike a refusal by the limit, which
    // returns false.
    if (!input) {
        result->setDirty(KZMeshNode::DirtyAll);
        return true;
    }
    result->setName(input->name());
    // Twice the input's vertices and faces, which a chain fed by a large result may not hold.
    qint64 vertices = 0, faces = 0;
    // Counts just what the loops below will copy: occupied vertex slots and faces of two to four
    // corners. An input with 12 slots of which 10 are occupied asks for 20 vertices.
    for (int v = 0; v < input->vertexCount(); ++v)
        vertices += input->vertexAt(v) ? 1 : 0;
    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        faces += face && face->cornerCount >= 2 && face->cornerCount <= 4 ? 1 : 0;
    }
    if (!admitResult(2 * vertices, 2 * faces)) {
        abandonResult();
        result->setDirty(KZMeshNode::DirtyAll);
        return false;
    }

    m_vertexMap.fill(0, input->vertexCount());
    // Empty slots are skipped, so result indices are compact and may differ from input slots. No
    // mirror vertex may be appended before this loop ends, or the k + half relation breaks.
    for (int v = 0; v < input->vertexCount(); ++v) {
        if (const KZVertex *vertex = input->vertexAt(v)) {
            const int k = result->appendVertex(vertex->position);
            result->vertexAt(k)->weight = vertex->weight;
            m_vertexMap[v] = k;
        }
    }
    const int half = result->vertexCount();
    m_welded.fill(false, half);

    m_faceMap.fill(-1, input->faceCount());
    m_mirrorFace.fill(-1, input->faceCount());
    QVector<qint32> copied;  // input slotCount of the copied faces, in order
    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        if (!face || face->cornerCount < 2 || face->cornerCount > 4)
            continue;
        qint32 corners[4] = {0, 0, 0, 0};
        // A corner index outside the map falls back to vertex 0.
        for (int c = 0; c < face->cornerCount; ++c)
            corners[c] = m_vertexMap.value(face->vertexIndices[c], 0);
        const int t = result->appendFace(face->cornerCount, corners);
        KZFace *copy = result->faceAt(t);
        copy->shaderIndex = face->shaderIndex;
        for (int c = 0; c < 4; ++c) {
            copy->cornerFlags[c] = face->cornerFlags[c];
            copy->normals[c] = face->normals[c];
            copy->uvs[c] = face->uvs[c];
            copy->setColor(c, face->color(c));
        }
        copy->flags = face->flags & KZFace::Hidden;
        m_faceMap[f] = t;
        copied.append(f);
    }

    // The bound is the saved half, not the vertex count, which grows inside the loop. Vertex k's
    // image lands at k + half because the images are appended in the same order.
    for (int k = 0; k < half; ++k) {
        const int m = result->appendVertex(mirrorPoint(result->vertexAt(k)->position));
        result->vertexAt(m)->weight = result->vertexAt(k)->weight;
    }
    // Runs after all the copies so that the mirror faces form a second block. Each corner's flags,
    // normal, UV and colour must come from the same source corner as its vertex, or the attributes
    // would slide around the face.
    for (const qint32 f : qAsConst(copied)) {
        const KZFace *copy = result->faceAt(m_faceMap.at(f));
        const int count = copy->cornerCount;
        qint32 corners[4] = {0, 0, 0, 0};
        for (int c = 0; c < count; ++c)
            corners[c] = copy->vertexIndices[mirrorCorner(count, c)] + half;
        const int t = result->appendFace(count, corners);
        KZFace *mirror = result->faceAt(t);
        mirror->shaderIndex = copy->shaderIndex;
        for (int c = 0; c < count; ++c) {
            const int from = mirrorCorner(count, c);
            mirror->cornerFlags[c] = copy->cornerFlags[from];
            mirror->normals[c] = copy->normals[from];
            mirror->uvs[c] = copy->uvs[from];
            mirror->setColor(c, copy->color(from));
        }
        mirror->flags = copy->flags & KZFace::Hidden;
        m_mirrorFace[f] = t;
    }

    // The edges must exist before the weights and creases below, which are looked up with
    // findEdge.
    result->resetEdges();
    copyEdgeWeights(input);

    if (KZTagNormal *inputNormals = KZMappedResult::liveNormalTag(input)) {
        m_normals->clear();
        m_normals->rebuild();
        m_normals->setDeleted(false);
        copyNormals();
        for (const quint64 key : inputNormals->creaseEdges()) {
            const qint32 a = KZEdge::lowerOfKey(key), b = KZEdge::higherOfKey(key);
            if (a < 0 || b < 0 || a >= m_vertexMap.size() || b >= m_vertexMap.size() || !input->vertexAt(a)
                || !input->vertexAt(b))
                continue;
            const qint32 ia = m_vertexMap.at(a), ib = m_vertexMap.at(b);
            m_normals->addCreaseEdge(result->findEdge(ia, ib));
            // Nothing is welded yet during the build, so mirrorOf() adds half here: with a half of
            // 10, a crease 2-5 also creases 12-15.
            m_normals->addCreaseEdge(result->findEdge(mirrorOf(ia), mirrorOf(ib)));
        }
    }
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyAll);
    return true;
}

void KZModSymNode::copyFaceFlags()
{
    KZMappedResult::copyFaceFlags(inputMesh(), outputMesh(), m_faceMap);
}

// Refreshes positions from the input and updates the welds in place. Returns true when a vertex
// was welded or released, which changes the faces' corners and so the edges.
bool KZModSymNode::modify()
{
    KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!sourceMesh() || !input)
        return false;
    const int half = m_welded.size();
    // The maps no longer fit a result of another size, so nothing is moved then.
    if (result->vertexCount() != 2 * half)
        return false;
    const zvm::Vector3 n = planeNormal();
    const float d = -n.dot(translation);
    bool topologyChanged = false;
    const int slotCount = qMin(input->vertexCount(), m_vertexMap.size());
    for (int v = 0; v < slotCount; ++v) {
        const KZVertex *vertex = input->vertexAt(v);
        const qint32 k = m_vertexMap.at(v);
        if (!vertex || k < 0 || k >= half)
            continue;
        const zvm::Vector3 p = vertex->position;
        zvm::Vector3 image = mirrorPoint(p);
        // Signed distance of the image, not of the input vertex, whose distance is the negative of
        // this. The normal therefore points towards the side the mirror half is meant to occupy.
        const float s = n.dot(image) + d;
        // With normal (-1,0,0) through the origin and margin 0.1, an input x of 3 gives s = 3 and
        // stays free, while 0.05 gives s = 0.05 and welds. An input x of -0.5 gives s = -0.5: it
        // welds with crossing off, but stays free with crossing on because -s is 0.5.
        const bool weld = m_crossing ? (s < m_margin && -s < m_margin) : s < m_margin;
        KZVertex *own = result->vertexAt(k);
        KZVertex *mirror = result->vertexAt(k + half);
        if (weld) {
            // Removes the remaining distance along the normal, which puts the point exactly on the
            // plane.
            image -= n * s;
            own->position = image;
            // Faces are relinked only when the state changes; a vertex that stays welded just
            // moves.
            if (!m_welded.at(k)) {
                // The mirror faces move from the mirror vertex onto the welded vertex.
                const QVector<qint32> faces = mirror->faces;
                for (const qint32 f : faces) {
                    KZFace *face = result->faceAt(f);
                    if (!face)
                        continue;
                    for (int c = 0; c < face->cornerCount; ++c) {
                        if (face->vertexIndices[c] == k + half)
                            face->vertexIndices[c] = k;
                    }
                    own->addFace(f);
                }
                mirror->clearFaces();
                // Remembers which faces were taken over. Afterwards own->faces mixes both halves,
                // and releasing the vertex must hand back the mirror faces alone.
                m_weldedFaces.insert(k, faces);
                m_welded[k] = true;
                topologyChanged = true;
            }
        } else {
            own->position = p;
            // Undoes the weld: corners of the remembered faces return from k to k + half and the
            // face lists follow. The vertex's original faces are not in that list and keep k.
            if (m_welded.at(k)) {
                const QVector<qint32> faces = m_weldedFaces.take(k);
                for (const qint32 f : faces) {
                    KZFace *face = result->faceAt(f);
                    if (!face)
                        continue;
                    for (int c = 0; c < face->cornerCount; ++c) {
                        if (face->vertexIndices[c] == k)
                            face->vertexIndices[c] = k + half;
                    }
                    own->faces.removeAll(f);
                    mirror->addFace(f);
                }
                m_welded[k] = false;
                topologyChanged = true;
            }
        }
        // Also kept up to date while welded, when the vertex has no faces, so that the second half
        // keeps its full length.
        mirror->position = image;
    }
    result->setSmoothAngle(input->smoothAngle());
    if (topologyChanged) {
        // Edges are keyed by their end vertices, so relinked corners need new edges, and the
        // weights must be stored again on those.
        result->rebuildEdges();
        copyEdgeWeights(input);
        result->setDirty(KZMeshNode::DirtyAll);
    } else {
        result->setDirty(KZMeshNode::DirtyGeometry);
    }
    return topologyChanged;
}

// Stores each input edge's weight on its copy and on its image. An edge with both ends welded
// finds the same result edge twice and gets the same value.
void KZModSymNode::copyEdgeWeights(const KZMeshNode *input)
{
    KZMeshNode *result = outputMesh();
    if (!input)
        return;
    for (auto it = input->edges().cbegin(); it != input->edges().cend(); ++it) {
        const qint32 a = KZEdge::lowerOfKey(it.key()), b = KZEdge::higherOfKey(it.key());
        if (!it.value() || a < 0 || b < 0 || a >= m_vertexMap.size() || b >= m_vertexMap.size()
            || !input->vertexAt(a) || !input->vertexAt(b))
            continue;
        const qint32 ia = m_vertexMap.at(a), ib = m_vertexMap.at(b);
        const float weight = input->edgeWeight(it.value());
        if (KZEdge *edge = result->findEdge(ia, ib))
            result->storeEdgeWeight(edge, weight);
        if (KZEdge *edge = result->findEdge(mirrorOf(ia), mirrorOf(ib)))
            result->storeEdgeWeight(edge, weight);
    }
}

bool KZModSymNode::copyVertexAttributes()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    const int half = m_welded.size();
    if (!input || result->vertexCount() == 0 || result->vertexCount() != 2 * half)
        return false;
    const int slotCount = qMin(input->vertexCount(), m_vertexMap.size());
    for (int v = 0; v < slotCount; ++v) {
        const KZVertex *vertex = input->vertexAt(v);
        const qint32 k = m_vertexMap.at(v);
        if (!vertex || k < 0 || k >= half)
            continue;
        // Both halves are written, also for welded vertices, so a vertex released later has a
        // current weight.
        result->vertexAt(k)->weight = vertex->weight;
        result->vertexAt(k + half)->weight = vertex->weight;
    }
    copyEdgeWeights(input);
    return false;
}

bool KZModSymNode::copyUVs()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!input || result->vertexCount() == 0)
        return false;
    const int slotCount = qMin(input->faceCount(), m_faceMap.size());
    for (int f = 0; f < slotCount; ++f) {
        const KZFace *face = input->faceAt(f);
        const qint32 t = m_faceMap.at(f), m = m_mirrorFace.at(f);
        if (!face || t < 0 || m < 0 || t >= result->faceCount() || m >= result->faceCount())
            continue;
        KZFace *copy = result->faceAt(t);
        KZFace *mirror = result->faceAt(m);
        const int count = qMin(qMin(face->cornerCount, copy->cornerCount), 4);
        // The mirror reads straight from the input face through the reversed corner order,
        // matching the order in which build() laid out its corners.
        for (int c = 0; c < count; ++c) {
            copy->uvs[c] = face->uvs[c];
            mirror->uvs[c] = face->uvs[mirrorCorner(count, c)];
        }
    }
    return false;
}

bool KZModSymNode::copyNormals()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    KZTagNormal *source = KZMappedResult::liveNormalTag(input);
    if (!sourceMesh() || !source || result->faceCount() == 0)
        return false;
    // The tag may hold fewer face records than the mesh has face slots, so the smallest of the
    // three sizes bounds the loop.
    const int slotCount = qMin(qMin(input->faceCount(), m_faceMap.size()), source->faceRecordCount());
    for (int f = 0; f < slotCount; ++f) {
        const KZFace *face = input->faceAt(f);
        if (!face || face->cornerCount < 3 || m_faceMap.at(f) < 0)
            continue;
        const KZFaceNormalData &from = *source->faceNormal(f);
        KZFaceNormalData *copy = m_normals->faceNormal(m_faceMap.at(f));
        KZFaceNormalData *mirror = m_normals->faceNormal(m_mirrorFace.at(f));
        const int count = qMin(face->cornerCount, 4);
        for (int c = 0; c < count; ++c) {
            if (copy)
                copy->setCorner(c, from.cornerMode[c], from.cornerValue[c]);
            if (mirror) {
                const int k = mirrorCorner(count, c);
                const zvm::Quaternion &q = from.cornerValue[k];
                const zvm::Vector3 axis = mirrorDirection(zvm::Vector3(q.x, q.y, q.z));
                // A reflection reverses the sense of a rotation, so reflecting the axis alone is
                // not enough; negating w turns the angle round. Across an x plane, a turn about z
                // given as (w, 0, 0, z) becomes (-w, 0, 0, z), the same rotation as (w, 0, 0, -z),
                // which is the opposite turn.
                mirror->setCorner(c, from.cornerMode[k], zvm::Quaternion(-q.w, axis.x, axis.y, axis.z));
            }
        }
    }
    return false;
}

bool KZModSymNode::copyBoneWeights()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (result->vertexCount() == 0)
        return false;
    KZTagBoneWeight *source = kzmodtags::beginWeightCopy(input, m_weights);
    if (!source || source->entryCount() == 0 || !source->entryAt(0).bone)
        return false;
    const int half = m_welded.size();
    // The container of the first entry's bone supplies the left and right pairs for the whole
    // mesh. Without one the pairing is empty, and no entry is mirrored.
    const auto *container = qobject_cast<const KZBoneContainer *>(source->entryAt(0).bone->ctrlContainer());
    const QHash<const KZBone *, KZBone *> partners =
        container ? container->mirrorPartners(m_margin) : QHash<const KZBone *, KZBone *>();
    // Translates an input slot to its first-half vertex, or -1 for a slot that is out of range or
    // empty. The occupancy test matters because the map holds 0 for empty slots, which would
    // otherwise pass as vertex 0.
    const auto imageOf = [&](qint32 v) -> qint32 {
        if (v < 0 || v >= input->vertexCount() || v >= m_vertexMap.size() || !input->vertexAt(v))
            return -1;
        const qint32 k = m_vertexMap.at(v);
        return k < half ? k : -1;
    };
    for (int i = 0; i < source->entryCount(); ++i) {
        const KZBoneWeightEntry &entry = source->entryAt(i);
        const qint32 k = imageOf(entry.index);
        if (k < 0)
            continue;
        m_weights->addWeight({k, entry.weight, entry.bone});
        KZBone *partner = partners.value(entry.bone, nullptr);
        // A welded vertex keeps the input's weights alone, as its mirror vertex has no faces. A
        // bone without a partner adds nothing to the mirror side.
        if (!partner || m_welded.at(k))
            continue;
        const KZBoneWeightEntry mirrored{k + half, entry.weight, partner};
        // Avoids adding an entry that the tag already reports as present.
        if (!m_weights->hasWeight(mirrored))
            m_weights->addWeight(mirrored);
    }
    for (const qint32 v : source->sdefVertices()) {
        const qint32 k = imageOf(v);
        if (k < 0)
            continue;
        m_weights->insertSdefVertex(k);
        if (!m_welded.at(k))
            m_weights->insertSdefVertex(k + half);
    }
    m_weights->setSettings(source->settings());
    m_weights->onMeshChanged(0);
    return false;
}

std::unique_ptr<KZModifierNode> KZModSymNode::clone() const
{
    auto copy = std::make_unique<KZModSymNode>();
    // The fields are written directly, so cloning marks no source mesh for an update. The maps and
    // weld state are not copied here; build() makes them anew.
    copyNodeStateTo(*copy);
    copy->m_margin = m_margin;
    copy->m_crossing = m_crossing;
    copy->m_axis = m_axis;
    cloneTags(copy.get());
    return copy;
}
