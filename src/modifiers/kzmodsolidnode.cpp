/*
 * Turns an open or closed surface into a solid: a front shell copied from the input, a back shell
 * shifted along the vertex normals, and rim quads joining the two along open borders. build() lays
 * out the topology and records which input slot each front vertex and face came from and where its
 * back twin sits. The later passes (modify, copyVertexAttributes, copyUVs, copyBoneWeights) rely
 * on those records to carry changes of the input over without building again, so they have work to
 * do only after a build that succeeded. Records and result mesh must be emptied together, since
 * the records are indices into that mesh.
 */
#include "modifiers/kzmodsolidnode.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmappedresult.h"
#include "modifiers/kzmodifiertags.h"
#include "rig/kztagboneweight.h"
#include "scene/kznodetype.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The winding of a triangle or quad reversed with its corner data, corner 0 kept.
void reverseFace(KZFace *face)
{
    // Swapping these two corners reverses the order: a quad 0 1 2 3 becomes 0 3 2 1, a triangle 0
    // 1 2 becomes 0 2 1.
    const int a = 1, b = face->cornerCount == 4 ? 3 : 2;
    if (face->cornerCount < 3)
        return;
    std::swap(face->vertexIndices[a], face->vertexIndices[b]);
    std::swap(face->uvs[a], face->uvs[b]);
    const zvm::Vector4 colorA = face->color(a);
    face->setColor(a, face->color(b));
    face->setColor(b, colorA);
    std::swap(face->cornerFlags[a], face->cornerFlags[b]);
    std::swap(face->normals[a], face->normals[b]);
}

// For UVs freshly copied in input order onto a face whose vertices are already reversed. It must
// swap the same corner pair as reverseFace(), or UVs would land on the wrong corners.
void reverseUVs(KZFace *face)
{
    if (face->cornerCount >= 3)
        std::swap(face->uvs[1], face->uvs[face->cornerCount == 4 ? 3 : 2]);
}

zvm::Vector3 faceNormalOf(const KZMeshNode *mesh, const KZFace *face)
{
    zvm::Vector3 n;
    const qint32 *c = face->vertexIndices;
    if (face->cornerCount == 3)
        triangleNormal(n, mesh->vertexPosition(c[0]), mesh->vertexPosition(c[1]), mesh->vertexPosition(c[2]));
    else if (face->cornerCount == 4)
        quadNormal(n, mesh->vertexPosition(c[0]), mesh->vertexPosition(c[1]), mesh->vertexPosition(c[2]),
                   mesh->vertexPosition(c[3]));
    return n;
}

// Decides which faces take part: null slots and faces with fewer than 3 or more than 4 corners are
// left out. admitShells() and build() must share this test, or the admitted counts would not match
// what is built.
bool isSurfaceFace(const KZFace *face)
{
    return face && face->cornerCount >= 3 && face->cornerCount <= 4;
}

// Copies four corners whatever the corner count, in the order of the source face; a caller that
// needs the other winding reverses afterwards. Of the source's flags only Hidden is kept.
void copyCorners(KZFace *to, const KZFace *from)
{
    to->shaderIndex = from->shaderIndex;
    for (int c = 0; c < 4; ++c) {
        to->cornerFlags[c] = from->cornerFlags[c];
        to->normals[c] = from->normals[c];
        to->uvs[c] = from->uvs[c];
        to->setColor(c, from->color(c));
    }
    to->flags = from->flags & KZFace::Hidden;
}

} // namespace

KZModSolidNode::KZModSolidNode()
{
    setNodeType(N_MODSOL);
    setName(tr("Solidify"));
    auto *result = new KZMeshNode;
    setOutputMesh(result);
    // The tag is handed to the result mesh, and m_weights stays as a plain pointer for refilling
    // it. It starts flagged deleted because it carries nothing yet.
    m_weights = new KZTagBoneWeight;
    m_weights->setDeleted(true);
    result->appendTag(m_weights);
}

KZModSolidNode::~KZModSolidNode() = default;

void KZModSolidNode::setThickness(float thickness)
{
    const float old = m_thickness;
    m_thickness = thickness;
    // The product is positive only when both values are non-zero with the same sign. From 0.5 to 2
    // it is 1, and moving the back shell is enough. From 0.5 to -0.5 it is -0.25, and the winding
    // chosen in build() no longer fits, so the whole source is marked dirty. A zero on either side
    // counts as a change too.
    if (!(old * thickness > 0.0f)) {
        if (KZMeshNode *source = sourceMesh())
            source->setDirty(KZMeshNode::DirtyAll);
    }
}

void KZModSolidNode::applyParam(const KZModSolidParam &param)
{
    setThickness(param.thickness);
    m_mode = param.mode;
    if (KZMeshNode *source = sourceMesh())
        source->setDirty(KZMeshNode::DirtyAll);
}

void KZModSolidNode::emptyState()
{
    m_vertices.clear();
    m_faces.clear();
    m_vertexMap.clear();
    m_faceMap.clear();
    m_frontEdges.clear();
}

void KZModSolidNode::reset()
{
    KZModifierNode::setInput(nullptr, nullptr);
    outputMesh()->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    emptyState();
}

void KZModSolidNode::rebuild()
{
    if (!sourceMesh() && !previousModifier())
        return;
    // After a refusal build() has already abandoned the result and marked it dirty, so the passes
    // below are skipped. With no input it returns true on an empty mesh, and the passes then
    // return at their own checks.
    if (!build())
        return;
    modify();
    copyVertexAttributes();
    copyUVs();
    copyBoneWeights();
    outputMesh()->setDirty(KZMeshNode::DirtyAll);
}

void KZModSolidNode::abandonResult()
{
    KZModifierNode::abandonResult();
    kzmodtags::emptyBoneWeights(m_weights);
    emptyState();
}

// Works out the size of the result before anything is allocated. A single quad has 4 vertices, 1
// face and 4 sides used once, so 8 vertices and 2 + 4 = 6 faces are asked for. A closed cube has 8
// vertices, 6 faces and no side used once, giving 16 and 12.
bool KZModSolidNode::admitShells(const KZMeshNode *input)
{
    // Both shells of the surface, and a rim quad on every side that one surface face alone has.
    qint64 vertices = 0, faces = 0;
    for (int v = 0; v < input->vertexCount(); ++v) {
        const KZVertex *vertex = input->vertexAt(v);
        bool onSurface = false;
        for (int i = 0; vertex && i < vertex->faces.size() && !onSurface; ++i) {
            const qint32 f = vertex->faces.at(i);
            onSurface = f >= 0 && f < input->faceCount() && isSurfaceFace(input->faceAt(f));
        }
        vertices += onSurface ? 1 : 0;
    }
    std::vector<quint64> sides;
    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        if (!isSurfaceFace(face))
            continue;
        ++faces;
        const int n = face->cornerCount;
        for (int c = 0; c < n; ++c) {
            const qint32 a = face->vertexIndices[c], b = face->vertexIndices[(c + 1) % n];
            // A side running from a vertex to itself is no edge and would otherwise be counted as
            // a rim.
            if (a != b)
                sides.push_back(KZEdge::makeKey(a, b));
        }
    }
    // Sorting puts equal sides next to each other, so the length of a run is the number of faces
    // using that side. Only a run of one is an open border; two or more give no rim, matching the
    // edge test in build().
    std::sort(sides.begin(), sides.end());
    qint64 rims = 0;
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j] == sides[i])
            ++j;
        rims += j - i == 1 ? 1 : 0;
        i = j;
    }
    return admitResult(2 * vertices, 2 * faces + rims);
}

bool KZModSolidNode::build()
{
    KZMeshNode *result = outputMesh();
    const KZMeshNode *input = inputMesh();
    result->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    emptyState();
    if (!input) {
        result->setDirty(KZMeshNode::DirtyAll);
        return true;
    }
    result->setName(input->name());
    // The shells and rims double the input and more, which a chain fed by a large result may not
    // hold.
    if (!admitShells(input)) {
        abandonResult();
        result->setDirty(KZMeshNode::DirtyAll);
        return false;
    }

    // Maps an input slot to its front vertex, -1 where the vertex is in no surface face. The
    // result starts empty and m_vertices grows in step with it, so one index k serves both. If
    // slots 0, 2 and 5 are on the surface, they become 0, 1 and 2.
    m_vertexMap.fill(-1, input->vertexCount());
    for (int v = 0; v < input->vertexCount(); ++v) {
        const KZVertex *vertex = input->vertexAt(v);
        if (!vertex)
            continue;
        bool onSurface = false;
        for (const qint32 f : vertex->faces)
            onSurface |= f >= 0 && f < input->faceCount() && isSurfaceFace(input->faceAt(f));
        if (!onSurface)
            continue;
        const int k = result->appendVertex(vertex->position);
        result->vertexAt(k)->weight = vertex->weight;
        m_vertexMap[v] = k;
        SolidVertex solid;
        solid.inputSlot = v;
        m_vertices.append(solid);
    }

    // The same scheme for faces: index t names both the front face in the result and its record in
    // m_faces, and skipped input faces stay at -1.
    m_faceMap.fill(-1, input->faceCount());
    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        if (!isSurfaceFace(face))
            continue;
        qint32 corners[4] = {0, 0, 0, 0};
        for (int c = 0; c < face->cornerCount; ++c)
            corners[c] = m_vertexMap.value(face->vertexIndices[c], 0);
        const int t = result->appendFace(face->cornerCount, corners);
        copyCorners(result->faceAt(t), face);
        m_faceMap[f] = t;
        SolidFace solid;
        solid.inputSlot = f;
        m_faces.append(solid);
    }
    const int frontVertices = m_vertices.size();
    const int frontFaces = m_faces.size();
    // Taken while the result holds front faces only, so these lists can index m_faces directly.
    // Taken later, they would include rim faces and bend the vertex directions.
    for (int k = 0; k < frontVertices; ++k)
        m_vertices[k].faces = result->vertexAt(k)->faces;
    updateDirections(input);

    // Edges are built here for the front shell alone, so that the keys saved next name front edges
    // and nothing else. The keys stay valid because later steps append vertices without
    // renumbering.
    result->rebuildEdges();
    m_frontEdges = result->edges().keys().toVector();

    for (int k = 0; k < frontVertices; ++k) {
        SolidVertex &solid = m_vertices[k];
        const KZVertex *front = result->vertexAt(k);
        solid.back = result->appendVertex(front->position + solid.direction * m_thickness);
        result->vertexAt(solid.back)->weight = front->weight;
    }
    for (int t = 0; t < frontFaces; ++t) {
        const KZFace *front = result->faceAt(t);
        qint32 corners[4] = {0, 0, 0, 0};
        for (int c = 0; c < front->cornerCount; ++c)
            corners[c] = m_vertices.at(front->vertexIndices[c]).back;
        const int b = result->appendFace(front->cornerCount, corners);
        KZFace *back = result->faceAt(b);
        copyCorners(back, front);
        // The copied corner data is still in the front's order, so vertices and data are reversed
        // together and stay matched.
        reverseFace(back);
        m_faces[t].back = b;
    }
    // The border test below needs edges that know both shells but no rims yet. The shells share no
    // vertex, so a front edge with one face is an open border.
    result->rebuildEdges();

    for (int t = 0; t < frontFaces; ++t) {
        const KZFace front = *result->faceAt(t);
        const int n = front.cornerCount;
        for (int c = 0; c < n; ++c) {
            const int next = (c + 1) % n;
            const qint32 a = front.vertexIndices[c], b = front.vertexIndices[next];
            const KZEdge *edge = result->findEdge(a, b);
            if (!edge || edge->faces.size() != 1)
                continue;
            m_vertices[a].border = true;
            m_vertices[b].border = true;
            // The front face runs from a to b, and this quad closes from b back to a, so the two
            // run in opposite directions along their shared edge. The same holds against the
            // reversed back face, which keeps the winding consistent around the solid.
            const qint32 rim[4] = {a, m_vertices.at(a).back, m_vertices.at(b).back, b};
            const int r = result->appendFace(4, rim);
            // Both ends of a rim's short side take the data of the front corner they stem from, so
            // the rim continues the border's UVs and colours unchanged across the thickness.
            const zvm::Vector2 uvs[4] = {front.uvs[c], front.uvs[c], front.uvs[next], front.uvs[next]};
            const zvm::Vector4 colors[4] = {front.color(c), front.color(c), front.color(next),
                                            front.color(next)};
            result->setFaceUVs(r, uvs);
            result->setFaceColors(r, colors);
            result->setFaceShaderIndex(r, front.shaderIndex);
        }
    }
    // With a positive thickness the whole solid is turned over: front and rim faces end up
    // reversed, while back faces, reversed a second time, return to the input's order. copyUVs()
    // depends on this same condition.
    if (m_thickness > 0.0f) {
        for (int f = 0; f < result->faceCount(); ++f)
            reverseFace(result->faceAt(f));
    }
    // Needed once more because copyVertexAttributes() looks up the edges between a front vertex
    // and its back twin, which exist only through the rims.
    result->rebuildEdges();
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyAll);
    return true;
}

// Face normals are read from the input's current positions, then summed over the front faces
// around each vertex and normalised. The face lists must therefore be recorded before the first
// call.
void KZModSolidNode::updateDirections(const KZMeshNode *input)
{
    for (SolidFace &solid : m_faces) {
        const KZFace *face = solid.inputSlot < input->faceCount() ? input->faceAt(solid.inputSlot) : nullptr;
        solid.normal = isSurfaceFace(face) ? faceNormalOf(input, face) : zvm::Vector3();
    }
    for (SolidVertex &solid : m_vertices) {
        zvm::Vector3 sum;
        for (const qint32 t : qAsConst(solid.faces)) {
            if (t >= 0 && t < m_faces.size())
                sum += m_faces.at(t).normal;
        }
        normalizeVector3(sum);
        // The sign cancels against the thickness later. For a normal (0, 0, 1), thickness 0.5
        // gives direction (0, 0, -1) and thickness -0.5 gives (0, 0, 1); multiplied out, both
        // shift the back by (0, 0, -0.5). The sign of the thickness thus affects the winding, not
        // the side.
        solid.direction = m_thickness >= 0.0f ? -sum : sum;
    }
}

void KZModSolidNode::copyFaceFlags()
{
    // The map leads to front faces only; back and rim faces have no entry in it.
    KZMappedResult::copyFaceFlags(inputMesh(), outputMesh(), m_faceMap);
}

bool KZModSolidNode::modify()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    // Without two result vertices per record the records do not describe this mesh, and the
    // indices used below could run past its end.
    if (!sourceMesh() || !input || result->vertexCount() < 2 * m_vertices.size())
        return false;
    // Front positions come first because the back shell is placed relative to them. Rims need no
    // step of their own, as their corners are shell vertices. A vertex whose input slot has gone
    // keeps its last position.
    for (int k = 0; k < m_vertices.size(); ++k) {
        const qint32 slot = m_vertices.at(k).inputSlot;
        if (slot < input->vertexCount() && input->vertexAt(slot))
            result->vertexAt(k)->position = input->vertexAt(slot)->position;
    }
    updateDirections(input);
    for (int k = 0; k < m_vertices.size(); ++k) {
        const SolidVertex &solid = m_vertices.at(k);
        result->vertexAt(solid.back)->position = result->vertexAt(k)->position + solid.direction * m_thickness;
    }
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyGeometry);
    return false;
}

bool KZModSolidNode::copyVertexAttributes()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!sourceMesh() || !input || result->vertexCount() == 0 || m_vertices.isEmpty())
        return false;
    for (int k = 0; k < m_vertices.size(); ++k) {
        const SolidVertex &solid = m_vertices.at(k);
        const KZVertex *vertex = solid.inputSlot < input->vertexCount() ? input->vertexAt(solid.inputSlot) : nullptr;
        if (!vertex)
            continue;
        result->vertexAt(k)->weight = vertex->weight;
        result->vertexAt(solid.back)->weight = vertex->weight;
        // Only border vertices have an edge to their back twin. It takes the vertex's weight, as
        // no input edge corresponds to it.
        if (solid.border) {
            if (KZEdge *rim = result->findEdge(k, solid.back))
                result->storeEdgeWeight(rim, vertex->weight);
        }
    }
    // Key ends are front vertex indices and are translated twice. With four front vertices, where
    // 0 and 1 came from slots 2 and 5, key 0-1 reads input edge 2-5 and writes result edges 0-1
    // and 4-5.
    for (const quint64 key : qAsConst(m_frontEdges)) {
        KZEdge *front = result->findEdgeByKey(key);
        const qint32 a = KZEdge::lowerOfKey(key), b = KZEdge::higherOfKey(key);
        if (!front || a < 0 || b < 0 || a >= m_vertices.size() || b >= m_vertices.size())
            continue;
        const KZEdge *source = input->findEdge(m_vertices.at(a).inputSlot, m_vertices.at(b).inputSlot);
        if (!source)
            continue;
        const float weight = input->edgeWeight(source);
        result->storeEdgeWeight(front, weight);
        if (KZEdge *back = result->findEdge(m_vertices.at(a).back, m_vertices.at(b).back))
            result->storeEdgeWeight(back, weight);
    }
    return false;
}

bool KZModSolidNode::copyUVs()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!sourceMesh() || !input || result->vertexCount() == 0 || m_vertices.isEmpty() || m_faces.isEmpty())
        return false;
    for (int t = 0; t < m_faces.size(); ++t) {
        const SolidFace &solid = m_faces.at(t);
        const KZFace *face = solid.inputSlot < input->faceCount() ? input->faceAt(solid.inputSlot) : nullptr;
        if (!face)
            continue;
        KZFace *front = result->faceAt(t);
        KZFace *back = result->faceAt(solid.back);
        // Both shells first receive the input's order, then one is reversed below. At thickness
        // 0.5, UVs A B C D end as A D C B on the front and stay A B C D on the back.
        for (int c = 0; c < 4; ++c) {
            front->uvs[c] = face->uvs[c];
            back->uvs[c] = face->uvs[c];
        }
        // The shell whose winding was reversed: the front one only at a positive thickness, as
        // the build decides, so that UVs follow their corners at every thickness.
        reverseUVs(m_thickness > 0.0f ? front : back);
    }
    return false;
}

bool KZModSolidNode::copyBoneWeights()
{
    const KZMeshNode *input = inputMesh();
    if (outputMesh()->vertexCount() == 0)
        return false;
    KZTagBoneWeight *source = kzmodtags::beginWeightCopy(input, m_weights);
    if (!source || source->entryCount() == 0)
        return false;
    // Gives null for a weight whose vertex is out of range, gone or not on the surface, so such
    // entries are dropped instead of landing on a wrong vertex.
    const auto solidOf = [&](qint32 v) -> const SolidVertex * {
        if (v < 0 || v >= input->vertexCount() || v >= m_vertexMap.size() || !input->vertexAt(v))
            return nullptr;
        const qint32 k = m_vertexMap.at(v);
        return k >= 0 && k < m_vertices.size() ? &m_vertices.at(k) : nullptr;
    };
    for (int i = 0; i < source->entryCount(); ++i) {
        const KZBoneWeightEntry &entry = source->entryAt(i);
        if (const SolidVertex *solid = solidOf(entry.index)) {
            // Front vertex and back twin get the same bone and weight, so that both shells follow
            // the skeleton alike; rims share these vertices and need no entries.
            m_weights->addWeight({m_vertexMap.at(entry.index), entry.weight, entry.bone});
            m_weights->addWeight({solid->back, entry.weight, entry.bone});
        }
    }
    for (const qint32 v : source->sdefVertices()) {
        if (const SolidVertex *solid = solidOf(v)) {
            m_weights->insertSdefVertex(m_vertexMap.at(v));
            m_weights->insertSdefVertex(solid->back);
        }
    }
    m_weights->setSettings(source->settings());
    m_weights->onMeshChanged(0);
    return false;
}

// The records of the last build are not copied here, so the copy's update passes have no vertices
// or faces to work on until it has built its own.
std::unique_ptr<KZModifierNode> KZModSolidNode::clone() const
{
    auto copy = std::make_unique<KZModSolidNode>();
    copyNodeStateTo(*copy);
    copy->setThickness(m_thickness);
    cloneTags(copy.get());
    return copy;
}
