/*
 * Builds one mesh holding several transformed copies of the input. buildTopology must run first:
 * it fills the slot maps and the per-copy vertex and face counts, which the later passes use to
 * address copy c by adding c times the count. modify then places the vertices, and the copy passes
 * bring over weights, creases and UVs. These passes take the number of copies from the size of the
 * result and not from m_count, so they stay in range when the parameters change before the next
 * rebuild.
 */
#include "modifiers/kzmodclonernode.h"

#include "app/kzallocationcheck.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmappedresult.h"
#include "modifiers/kzmodifiertags.h"
#include "rig/kztagboneweight.h"
#include "scene/kznodetype.h"

#include <cmath>

namespace {

// A small linear congruential generator of our own, so that "Random" gives the same offsets on
// every platform: 15-bit draws from a 32-bit state.
class CloneRandom
{
public:
    explicit CloneRandom(quint32 seed) : m_state(seed) {}
    quint32 next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator depends on; a signed state
        // would overflow.
        m_state = m_state * 1103515245u + 12345u;
        // Uses bits 16 to 30, as the low bits of such a generator repeat quickly. Seed 1 gives the
        // state 1103527590 and so the first draw 16838.
        return (m_state >> 16) & 0x7fffu;
    }

private:
    quint32 m_state;
};

// 2 * move truncated toward zero, kept inside the int range.
qint32 rangeOf(float move)
{
    // A move of 100 gives 200, and 0.4 gives 0. The bound keeps the cast valid and lets the caller
    // negate the result without overflow.
    const double r = 2.0 * double(move);
    if (!std::isfinite(r))
        return 0;
    return qint32(qBound(-1.0e9, r, 1.0e9));
}

// Copy 3 at 30 degrees per copy gives 90 / 180 = 0.5, times pi about 1.571.
float radiansOf(float c, float degrees)
{
    return float(double(c * degrees * (1.0f / 180.0f)) * M_PI);
}

zvm::Vector3 product(const zvm::Vector3 &a, const zvm::Vector3 &b)
{
    return zvm::Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
}

} // namespace

KZModClonerNode::KZModClonerNode()
{
    setNodeType(N_MODCLN);
    setName(tr("Cloner"));
    auto *result = new KZMeshNode;
    setOutputMesh(result);
    m_weights = new KZTagBoneWeight;
    m_weights->setDeleted(true);
    result->appendTag(m_weights);
}

KZModClonerNode::~KZModClonerNode() = default;

KZModClonerParam KZModClonerNode::param() const
{
    KZModClonerParam p;
    p.count = m_count;
    p.move = m_move;
    p.scale = m_scale;
    p.rotate = m_rotate;
    p.mode = m_mode;
    return p;
}

bool KZModClonerNode::applyParam(const KZModClonerParam &param)
{
    // Tested before any field is written. As this is the only writer of m_count, the count stays
    // at 1 or more.
    if (param.count < 1)
        return false;
    m_count = param.count;
    m_move = param.move;
    m_scale = param.scale;
    m_rotate = param.rotate;
    m_mode = param.mode;
    if (KZMeshNode *source = sourceMesh())
        source->setDirty(KZMeshNode::DirtyAll);
    return true;
}

QVector<zvm::Vector3> KZModClonerNode::randomOffsetsFor(int count, const zvm::Vector3 &move)
{
    QVector<zvm::Vector3> offsets(qMax(0, count));
    const float moves[3] = {move.x, move.y, move.z};
    for (int axis = 0; axis < 3; ++axis) {
        // A generator per axis keeps the axes independent: changing the move on x leaves the y and
        // z offsets alone, and raising the count keeps the offsets of the earlier copies.
        CloneRandom random(quint32(axis + 1));
        const qint32 r = rangeOf(moves[axis]);
        for (int c = 0; c < offsets.size(); ++c) {
            const quint32 draw = random.next();
            // The zero test avoids a remainder by zero. For a move of 100 the range is 200, so a
            // draw of 16838 leaves 38 and the offset is 38 - 100 = -62.
            const quint32 d = r == 0 ? 0u : draw % quint32(r < 0 ? -r : r);
            (&offsets[c].x)[axis] = float(d) - moves[axis];
        }
    }
    return offsets;
}

void KZModClonerNode::reset()
{
    KZModifierNode::setInput(nullptr, nullptr);
    outputMesh()->clear();
    kzmodtags::emptyBoneWeights(m_weights);
}

void KZModClonerNode::rebuild()
{
    if (!sourceMesh() && !previousModifier())
        return;
    // Creates the maps, vertices and edges that the calls below look up, so it has to come first.
    buildTopology();
    modify();
    copyVertexAttributes();
    copyUVs();
    copyBoneWeights();
    outputMesh()->setDirty(KZMeshNode::DirtyAll);
}

// Leaves an empty but consistent state: with both counts at zero the copy passes return early and
// modify finds no copies.
void KZModClonerNode::abandonResult()
{
    outputMesh()->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    m_vertexMap.clear();
    m_faceMap.clear();
    m_offsets.clear();
    m_vertexCount = m_faceCount = 0;
    outputMesh()->setDirty(KZMeshNode::DirtyAll);
}

void KZModClonerNode::buildTopology()
{
    KZMeshNode *result = outputMesh();
    const KZMeshNode *input = inputMesh();
    // Everything from the last build goes before the input is tested, so a lost input cannot leave
    // maps that describe another mesh.
    result->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    m_vertexMap.clear();
    m_faceMap.clear();
    m_offsets.clear();
    m_vertexCount = m_faceCount = 0;
    if (!input) {
        result->setDirty(KZMeshNode::DirtyAll);
        return;
    }
    result->setName(input->name());
    // Numbers the live vertices without gaps. Slots holding a vertex, nothing and a vertex map to
    // 0, -1 and 1, and V becomes 2.
    m_vertexMap.fill(-1, input->vertexCount());
    for (int v = 0; v < input->vertexCount(); ++v)
        if (input->vertexAt(v))
            m_vertexMap[v] = m_vertexCount++;
    m_faceMap.fill(-1, input->faceCount());
    for (int f = 0; f < input->faceCount(); ++f)
        if (input->faceAt(f))
            m_faceMap[f] = m_faceCount++;
    // The products below are formed in 64 bits so that they cannot wrap before the limit is
    // tested: 100000 vertices times 50000 copies is already beyond 32 bits.
    const int count = m_count;
    // A count no page offers (a file, a script) may ask for more than any model needs: the
    // result is counted before it is made.
    if (!admitResult(qint64(m_vertexCount) * count, qint64(m_faceCount) * count)) {
        abandonResult();
        return;
    }
    result->allocateVertices(m_vertexCount * count);
    result->allocateFaces(m_faceCount * count);
    kzmemory::allocationCheck(kzmemory::CheckSite::Build);

    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        if (!face)
            continue;
        KZFace copy = *face;
        // The bound protects the four-entry index array from an odd corner count; an index beyond
        // the map falls back to vertex 0.
        for (int c = 0; c < qBound(0, copy.cornerCount, 4); ++c)
            copy.vertexIndices[c] = m_vertexMap.value(copy.vertexIndices[c], 0);
        KZFace *target = result->setFaceTopology(m_faceMap.at(f), copy.cornerCount, copy.vertexIndices);
        target->assign(copy);
        // Only the hidden flag is kept from the input face; selection arrives separately through
        // copyFaceFlags.
        target->flags = (face->flags & KZFace::Hidden) ? KZFace::Hidden : 0;
    }
    // Further copies are read back from copy 0, whose indices are already compact, so a shift is
    // enough. With V = 8 and F = 6, corner 3 of face 1 in copy 2 becomes vertex 19 of face 13.
    for (int c = 1; c < count; ++c) {
        for (int j = 0; j < m_faceCount; ++j) {
            KZFace copy = *result->faceAt(j);
            for (int k = 0; k < qBound(0, copy.cornerCount, 4); ++k)
                copy.vertexIndices[k] += c * m_vertexCount;
            KZFace *target = result->setFaceTopology(c * m_faceCount + j, copy.cornerCount, copy.vertexIndices);
            target->assign(copy);
            target->flags = copy.flags & KZFace::Hidden;
        }
    }
    // The offsets place the copies' vertices: an input without vertices needs none (its count
    // was not bounded by a result).
    if (m_mode == Random && m_vertexCount > 0)
        m_offsets = randomOffsetsFor(count, m_move);
    // Needs all faces in place, and copyVertexAttributes later finds the edges it makes.
    result->rebuildEdges();
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyAll);
}

// Gives the position of one input point in one copy, before the node's own transform. The rotation
// grows with the copy number, so copy 0 is not turned.
zvm::Vector3 KZModClonerNode::placement(const zvm::Vector3 &p, int copy) const
{
    const float c = float(copy);
    zvm::Quaternion q;
    if (m_mode >= Circle && m_mode <= Random)
        q.setEuler(radiansOf(c, m_rotate.x), radiansOf(c, m_rotate.y), radiansOf(c, m_rotate.z));
    const zvm::Vector3 scaled = product(m_scale, p);
    switch (m_mode) {
    case Move: {
        if (copy == 0)
            return scaled;
        // Together with the scale already applied, copy c is scaled c + 1 times. At scale 0.5 and
        // a z move of 100, copy 2 has 0.125 of the input's size and sits 200 along z.
        const zvm::Vector3 powers(std::pow(m_scale.x, c), std::pow(m_scale.y, c), std::pow(m_scale.z, c));
        return product(powers, scaled) + m_move * c;
    }
    case Circle:
        // The point is pushed out along z and then turned about the origin, so each copy turns
        // with the circle.
        return (scaled + zvm::Vector3(0.0f, 0.0f, m_move.z)).mul(q);
    case Circle2:
        // Only the push is turned, so the copies go round the circle but keep the input's
        // orientation.
        return scaled + zvm::Vector3(0.0f, 0.0f, m_move.z).mul(q);
    case Spiral: {
        zvm::Vector3 r = (scaled + zvm::Vector3(0.0f, 0.0f, m_move.z)).mul(q);
        // The rise is added after the turn, so it stays along y: with a y move of 10, copy 3 sits
        // 30 higher.
        r.y += c * m_move.y;
        return r;
    }
    case Random:
        // The temporary is there because mul works in place. The size test covers a switch to this
        // mode before a rebuild has drawn offsets.
        return zvm::Vector3(scaled).mul(q) + (copy < m_offsets.size() ? m_offsets.at(copy) : zvm::Vector3());
    default:
        return p;
    }
}

bool KZModClonerNode::modify()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!sourceMesh() || !input)
        return false;
    // Taken from the result because m_count may already hold a value that has not been built yet.
    const int copies = m_vertexCount > 0 ? result->vertexCount() / m_vertexCount : 0;
    const int slotCount = qMin(input->vertexCount(), m_vertexMap.size());
    for (int v = 0; v < slotCount; ++v) {
        const KZVertex *vertex = input->vertexAt(v);
        const qint32 j = m_vertexMap.at(v);
        if (!vertex || j < 0)
            continue;
        for (int c = 0; c < copies; ++c)
            result->vertexAt(c * m_vertexCount + j)->position = placement(vertex->position, c);
    }
    // The node's transform acts on the finished arrangement as a whole: scale, then rotation, then
    // translation. The loop above has just rewritten every position from the input, so it is not
    // applied twice.
    for (int v = 0; v < copies * m_vertexCount; ++v) {
        zvm::Vector3 &p = result->vertexAt(v)->position;
        p = product(p, scale);
        p.mul(rotation);
        p += translation;
    }
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyGeometry);
    return false;
}

void KZModClonerNode::copyFaceFlags()
{
    // The face map holds only indices below F, so no flag gets past copy 0.
    KZMappedResult::copyFaceFlags(inputMesh(), outputMesh(), m_faceMap);
}

bool KZModClonerNode::copyVertexAttributes()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!sourceMesh() || !input || result->faceCount() == 0 || m_vertexCount == 0)
        return false;
    const int copies = result->vertexCount() / m_vertexCount;
    const int slotCount = qMin(input->vertexCount(), m_vertexMap.size());
    for (int v = 0; v < slotCount; ++v) {
        const KZVertex *vertex = input->vertexAt(v);
        const qint32 j = m_vertexMap.at(v);
        if (!vertex || j < 0)
            continue;
        for (int c = 0; c < copies; ++c)
            result->vertexAt(c * m_vertexCount + j)->weight = vertex->weight;
    }
    for (const KZEdge *edge : input->edges()) {
        // An edge key holds two input slots; both ends need an image. With V = 8, an edge 2-5 is
        // looked up as 26-29 in copy 3, and skipped where the result has no such edge.
        const qint32 a = m_vertexMap.value(KZEdge::lowerOfKey(edge->key()), -1);
        const qint32 b = m_vertexMap.value(KZEdge::higherOfKey(edge->key()), -1);
        if (a < 0 || b < 0)
            continue;
        for (int c = 0; c < copies; ++c)
            if (KZEdge *image = result->findEdge(c * m_vertexCount + a, c * m_vertexCount + b))
                result->storeEdgeWeight(image, input->edgeWeight(edge));
    }
    return false;
}

bool KZModClonerNode::copyUVs()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!sourceMesh() || !input || result->faceCount() == 0 || m_faceCount == 0)
        return false;
    const int copies = result->faceCount() / m_faceCount;
    const int slotCount = qMin(input->faceCount(), m_faceMap.size());
    for (int f = 0; f < slotCount; ++f) {
        const KZFace *face = input->faceAt(f);
        const qint32 j = m_faceMap.at(f);
        if (!face || j < 0 || face->cornerCount < 2)
            continue;
        for (int c = 0; c < copies; ++c) {
            KZFace *image = result->faceAt(c * m_faceCount + j);
            for (int k = 0; k < qMin(face->cornerCount, 4); ++k)
                image->uvs[k] = face->uvs[k];
        }
    }
    result->setDirty(KZMeshNode::DirtyUVs);
    return false;
}

bool KZModClonerNode::copyBoneWeights()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (result->vertexCount() == 0 || m_vertexCount == 0)
        return false;
    KZTagBoneWeight *source = kzmodtags::beginWeightCopy(input, m_weights);
    if (!source || source->entryCount() == 0)
        return false;
    const int copies = result->vertexCount() / m_vertexCount;
    // Each input vertex yields one image per copy: with V = 8 and three copies, vertex 1 gives 1,
    // 9 and 17. Empty or unknown slots give none.
    kzmodtags::copyWeightsThrough(source, m_weights, [&](qint32 v, QVector<qint32> &images) {
        const qint32 j = v >= 0 && v < m_vertexMap.size() && v < input->vertexCount() && input->vertexAt(v)
                             ? m_vertexMap.at(v)
                             : -1;
        for (int c = 0; j >= 0 && c < copies; ++c)
            images.append(c * m_vertexCount + j);
    });
    return false;
}

std::unique_ptr<KZModifierNode> KZModClonerNode::clone() const
{
    auto copy = std::make_unique<KZModClonerNode>();
    copyNodeStateTo(*copy);
    // Maps, counts and offsets are not handed over here; the clone gets them from its own rebuild.
    copy->applyParam(param());
    cloneTags(copy.get());
    return copy;
}
