// The cutter's operations on the mesh: the ring cut across a strip of quads or a triangle fan,
// and the knife cut along a line drawn on screen. Every change is an undoable mesh edit; the
// callers open the macro.
#include "mesh/kzmeshslots.h"
#include "tools/kztoolcutter.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"
#include "tools/kztoolfaces.h"
#include "tools/kztoolmacro.h"


#include <algorithm>
#include <map>
#include <utility>

using kztoolfaces::cornerIndex;
using kztoolfaces::FaceSide;
using kztoolfaces::FaceSides;
using kztoolfaces::faceOf;
using kztoolfaces::vertexExists;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// The edge runs "forward" in the face when the corner after its lower vertex is its higher one.
bool runsForward(const KZFace *face, const KZEdge *edge)
{
    const int n = qBound(0, int(face->cornerCount), 4);
    const int c = cornerIndex(face, qint32(edge->lower));
    return c >= 0 && n > 0 && face->vertexIndices[(c + 1) % n] == qint32(edge->higher);
}

bool isEnd(const KZEdge *edge, qint32 v)
{
    return v == qint32(edge->lower) || v == qint32(edge->higher);
}

// The face of the edge's list that is neither `current` nor `previous`; `current` at a border.
int nextFace(const KZEdge *edge, int current, int previous)
{
    for (qint32 g : edge->faces) {
        if (g != current && g != previous)
            return g;
    }
    return current;
}

float safeRatio(float a, float b)
{
    const float sum = a + b;
    return sum > 0.0f ? a / sum : 0.0f;
}

// Over the faces of the vertex: +1 per triangle, -1 per other face.
int poleScore(const KZMeshNode *mesh, qint32 v)
{
    int score = 0;
    for (qint32 f : mesh->vertexAt(v)->faces) {
        if (const KZFace *face = faceOf(mesh, f))
            score += face->cornerCount == 3 ? 1 : -1;
    }
    return score;
}

// One cut side of the faces being split.
struct CutSide
{
    float parameter = 0.0f;  // from the lower vertex
    Vector3 position;
    int newVertex = -1;
    // The knife's edge attributes before the cut.
    bool selected = false;
    float weight = 0.0f;
};

// Ordered by lower vertex, then higher vertex, so the new vertices come in a fixed order.
using CutTable = std::map<std::pair<qint32, qint32>, CutSide>;

std::pair<qint32, qint32> sideKey(qint32 a, qint32 b)
{
    return {qMin(a, b), qMax(a, b)};
}

// The UV of the cut point of side k (corner k to corner k + 1), measured from the corner with the
// lower vertex index.
Vector2 cutUV(const KZFace *face, int k, float parameter)
{
    const int n = qBound(1, int(face->cornerCount), 4);
    const int a = k % n;
    const int b = (k + 1) % n;
    const bool aLower = face->vertexIndices[a] < face->vertexIndices[b];
    const Vector2 &from = face->uvs[aLower ? a : b];
    const Vector2 &to = face->uvs[aLower ? b : a];
    return from + (to - from) * parameter;
}

void addSplitFace(KZMeshNode *mesh, int count, const qint32 *corners, const Vector2 *uvs, int shader)
{
    const int f = mesh->addFace(count, corners);
    if (f < 0)
        return;
    mesh->editFaceShader(f, shader);
    if (uvs)
        mesh->editFaceUVs(f, uvs);
}

// The cut sides of a face: per corner k whether side k is cut, with its new vertex and UV.
struct FaceCuts
{
    int n = 0;
    bool cut[4] = {};
    qint32 vertex[4] = {-1, -1, -1, -1};
    Vector2 uv[4];
    int count = 0;
};

FaceCuts faceCuts(const KZFace *face, const CutTable &table)
{
    FaceCuts out;
    const FaceSides sides(face);
    out.n = sides.corners;
    for (const FaceSide &side : sides) {
        const auto it = table.find(sideKey(side.a, side.b));
        if (it == table.end() || it->second.newVertex < 0)
            continue;
        out.cut[side.k] = true;
        out.vertex[side.k] = it->second.newVertex;
        out.uv[side.k] = cutUV(face, side.k, it->second.parameter);
        ++out.count;
    }
    return out;
}

// Splits a triangle at the first k whose sides k and k + 1 are cut: a triangle at corner k + 1 and
// a quad. False when no such pair exists.
bool splitTriangle(KZMeshNode *mesh, const KZFace *face, const FaceCuts &cuts)
{
    for (int k = 0; k < 3; ++k) {
        const int k1 = (k + 1) % 3;
        const int k2 = (k + 2) % 3;
        if (!cuts.cut[k] || !cuts.cut[k1])
            continue;
        const qint32 *c = face->vertexIndices;
        const Vector2 *uv = face->uvs;
        const qint32 tri[3] = {cuts.vertex[k], c[k1], cuts.vertex[k1]};
        const Vector2 triUV[4] = {cuts.uv[k], uv[k1], cuts.uv[k1], {}};
        const qint32 quad[4] = {cuts.vertex[k], cuts.vertex[k1], c[k2], c[k]};
        const Vector2 quadUV[4] = {cuts.uv[k], cuts.uv[k1], uv[k2], uv[k]};
        addSplitFace(mesh, 3, tri, triUV, face->shaderIndex);
        addSplitFace(mesh, 4, quad, quadUV, face->shaderIndex);
        return true;
    }
    return false;
}

// Splits a quad cut on the opposite sides k and k + 2 into two quads.
void splitQuadAcross(KZMeshNode *mesh, const KZFace *face, const FaceCuts &cuts, int k)
{
    const qint32 *c = face->vertexIndices;
    const Vector2 *uv = face->uvs;
    const int k1 = (k + 1) % 4;
    const int k2 = (k + 2) % 4;
    const int k3 = (k + 3) % 4;
    const qint32 first[4] = {cuts.vertex[k], c[k1], c[k2], cuts.vertex[k2]};
    const Vector2 firstUV[4] = {cuts.uv[k], uv[k1], uv[k2], cuts.uv[k2]};
    const qint32 second[4] = {cuts.vertex[k], cuts.vertex[k2], c[k3], c[k]};
    const Vector2 secondUV[4] = {cuts.uv[k], cuts.uv[k2], uv[k3], uv[k]};
    addSplitFace(mesh, 4, first, firstUV, face->shaderIndex);
    addSplitFace(mesh, 4, second, secondUV, face->shaderIndex);
}

// Cuts corner k + 1 off a quad whose sides k and k + 1 are cut: a triangle at the corner, a quad
// and a triangle.
void splitQuadCorner(KZMeshNode *mesh, const KZFace *face, const FaceCuts &cuts, int k)
{
    const qint32 *c = face->vertexIndices;
    const Vector2 *uv = face->uvs;
    const int k1 = (k + 1) % 4;
    const int k2 = (k + 2) % 4;
    const int k3 = (k + 3) % 4;
    const qint32 corner[3] = {cuts.vertex[k], c[k1], cuts.vertex[k1]};
    const Vector2 cornerUV[4] = {cuts.uv[k], uv[k1], cuts.uv[k1], {}};
    const qint32 quad[4] = {cuts.vertex[k], cuts.vertex[k1], c[k2], c[k3]};
    const Vector2 quadUV[4] = {cuts.uv[k], cuts.uv[k1], uv[k2], uv[k3]};
    const qint32 rest[3] = {cuts.vertex[k], c[k3], c[k]};
    const Vector2 restUV[4] = {cuts.uv[k], uv[k3], uv[k], {}};
    addSplitFace(mesh, 3, corner, cornerUV, face->shaderIndex);
    addSplitFace(mesh, 4, quad, quadUV, face->shaderIndex);
    addSplitFace(mesh, 3, rest, restUV, face->shaderIndex);
}

// Selects the halves of a cut edge that was selected and gives them its weight.
void carryOver(KZMeshNode *mesh, qint32 lower, qint32 higher, int newVertex, bool selected, float weight)
{
    for (qint32 end : {lower, higher}) {
        const KZEdge *half = mesh->findEdge(end, newVertex);
        if (!half)
            continue;
        if (selected)
            mesh->selectEdge(half, true);
        if (weight != 0.0f)
            mesh->setEdgeWeight(half, half->weight, weight);
    }
}

// Deletes the vertices from `first` on that belong to no face: the ones a cut made on sides of
// faces it did not divide.
void dropUnusedNewVertices(KZMeshNode *mesh, int first)
{
    for (int v = qMax(0, first); v < mesh->vertexCount(); ++v) {
        if (const KZVertex *vertex = mesh->vertexAt(v); vertex && vertex->faces.isEmpty())
            mesh->deleteVertex(v);
    }
}

} // namespace

// --- Collecting the ring ------------------------------------------------------------------------

void KZToolCutter::addEntry(KZEdge *edge, int reversed, bool append)
{
    auto entry = std::make_unique<KZCutEntry>();
    entry->reversed = reversed;
    entry->lower = edge->lower;
    entry->higher = edge->higher;
    entry->edge = edge;
    if (append)
        m_ring.push_back(std::move(entry));
    else
        m_ring.insert(m_ring.begin(), std::move(entry));
}

bool KZToolCutter::collectEdgeRing(KZMeshNode *mesh, KZEdge *edge)
{
    m_fan = false;
    m_ring.clear();
    m_ringIndex.clear();
    if (!mesh || !edge || edge->faces.size() > 2)
        return false;
    mesh->setEdgeFlags(edge, kzmeshslots::kHot);
    addEntry(edge, 0, true);
    const QVector<qint32> faces = edge->faces;
    if (!faces.isEmpty())
        walkRing(mesh, edge, faces.at(0), true);
    if (faces.size() > 1)
        walkRing(mesh, edge, faces.at(1), false);
    return m_ring.size() > 1;
}

void KZToolCutter::walkRing(KZMeshNode *mesh, KZEdge *start, int face, bool append)
{
    KZEdge *current = start;
    int reversed = 0;
    int previous = -1;
    int f = face;
    for (const KZFace *record = faceOf(mesh, f); record && record->cornerCount == 4; record = faceOf(mesh, f)) {
        // The opposite side: the two corners that are not ends of the current edge.
        qint32 a = -1;
        qint32 b = -1;
        for (int c = 0; c < 4; ++c) {
            const qint32 v = record->vertexIndices[c];
            if (isEnd(current, v))
                continue;
            if (a < 0)
                a = v;
            else if (b < 0)
                b = v;
        }
        KZEdge *next = a >= 0 && b >= 0 ? mesh->findEdge(a, b) : nullptr;
        if (!next || (next->flags & kzmeshslots::kHot) || next->faces.size() > 2)
            break;
        mesh->setEdgeFlags(next, kzmeshslots::kHot);
        if (runsForward(record, current) == runsForward(record, next))
            reversed ^= 1;
        addEntry(next, reversed, append);
        const int following = nextFace(next, f, previous);
        previous = f;
        f = following;
        current = next;
    }
}

bool KZToolCutter::collectEdgeFan(KZMeshNode *mesh, KZEdge *edge)
{
    m_fan = false;
    m_ring.clear();
    m_ringIndex.clear();
    if (!mesh || !edge || edge->faces.size() > 2)
        return false;
    const qint32 lower = qint32(edge->lower);
    const qint32 higher = qint32(edge->higher);
    if (!vertexExists(mesh, lower) || !vertexExists(mesh, higher))
        return false;
    // The start edge stays marked, so that a closed fan ends where it began.
    mesh->setEdgeFlags(edge, kzmeshslots::kHot);
    addEntry(edge, 0, false);
    const int lowerScore = poleScore(mesh, lower);
    const int higherScore = poleScore(mesh, higher);
    if (qMax(lowerScore, higherScore) < 2)
        return false;
    const bool poleIsLower = lowerScore > higherScore;
    const qint32 pole = poleIsLower ? lower : higher;
    const QVector<qint32> faces = edge->faces;
    if (!faces.isEmpty())
        walkFan(mesh, edge, faces.at(0), true, pole, poleIsLower);
    if (faces.size() > 1)
        walkFan(mesh, edge, faces.at(1), false, pole, poleIsLower);
    if (m_ring.size() < 2)
        return false;
    m_fan = true;
    return true;
}

void KZToolCutter::walkFan(KZMeshNode *mesh, KZEdge *start, int face, bool append, qint32 pole, bool poleIsLower)
{
    KZEdge *current = start;
    int previous = -1;
    int f = face;
    for (const KZFace *record = faceOf(mesh, f); record && record->cornerCount == 3; record = faceOf(mesh, f)) {
        qint32 c = -1;
        for (int i = 0; i < 3 && c < 0; ++i) {
            if (!isEnd(current, record->vertexIndices[i]))
                c = record->vertexIndices[i];
        }
        KZEdge *next = c >= 0 ? mesh->findEdge(pole, c) : nullptr;
        if (!next || (next->flags & kzmeshslots::kHot))
            break;
        mesh->setEdgeFlags(next, kzmeshslots::kHot);
        const bool nextPoleIsLower = qint32(next->lower) == pole;
        addEntry(next, nextPoleIsLower != poleIsLower ? 1 : 0, append);
        const int following = nextFace(next, f, previous);
        previous = f;
        f = following;
        current = next;
    }
}

// --- Placing the cut points -----------------------------------------------------------------------

void KZToolCutter::placeCutPoints(const KZCameraNode *camera, KZMeshNode *mesh, KZEdge *edge,
                                  const QPointF &screen, float value, bool mirrorPass)
{
    if (m_preview)
        m_preview->clear();
    if (m_ring.size() < 2 || !mesh || !edge)
        return;
    for (auto &entry : m_ring)
        entry->endFace = -1;
    const qint32 a = qint32(edge->lower);
    const qint32 b = qint32(edge->higher);
    const Vector3 A = mesh->vertexPosition(a);
    const Vector3 B = mesh->vertexPosition(b);
    const Vector3 sa = camera ? camera->project(A) : Vector3();
    const Vector3 sb = camera ? camera->project(B) : Vector3();
    const Vector2 p(float(screen.x()), float(screen.y()));

    const bool anchored = mesh == m_anchorPick.mesh && m_anchorPick.vertexIndex >= 0;
    bool swap = false;
    if (anchored) {
        const qint32 end = mirrorPass && camera ? mesh->findCloseVertex(camera, a, true) : a;
        swap = end != m_anchorPick.vertexIndex;
    }

    Vector3 W;
    if (value < 0.0f && camera) {
        const float toA = (Vector2(sa.x, sa.y) - p).length();
        const float toB = (Vector2(sb.x, sb.y) - p).length();
        const float u = safeRatio(toA, toB);
        W = camera->unproject(sa + (sb - sa) * u);
        m_ratio = safeRatio((A - W).length(), (B - W).length());
    } else if (camera) {
        W = camera->unproject(sa + (sb - sa) * m_ratio);
    } else {
        W = A + (B - A) * m_ratio;
    }
    const float d = (W - A).length();
    switch (mode()) {
    case Freehand:
        if (anchored && !mirrorPass)
            m_distance = swap ? (W - B).length() : d;
        break;
    case FixRatio: {
        // A mirror pass keeps the ratio of the first cut. Without a view the ratio runs from the
        // lower vertex.
        if (mirrorPass)
            break;
        bool nearerA = true;
        if (camera) {
            const Vector3 da(sa.x - p.x, sa.y - p.y, sa.z);
            const Vector3 db(sb.x - p.x, sb.y - p.y, sb.z);
            nearerA = da.length() < db.length();
        }
        m_ratio = nearerA ? m_fixedRatio : 1.0f - m_fixedRatio;
        break;
    }
    default:
        break;
    }

    int previousPoint = -1;
    int firstPoint = -1;
    for (auto &entry : m_ring) {
        const float r = entry->reversed ? 1.0f - m_ratio : m_ratio;
        const Vector3 lowerPos = mesh->vertexPosition(qint32(entry->lower));
        const Vector3 higherPos = mesh->vertexPosition(qint32(entry->higher));
        Vector3 P = swap ? higherPos : lowerPos;
        Vector3 Q = swap ? lowerPos : higherPos;
        const float length = (higherPos - lowerPos).length();
        Vector3 cut;
        if (anchored) {
            if (entry->reversed)
                std::swap(P, Q);
            // A short edge takes the cut at its far end rather than beyond it.
            const float t = qBound(0.0f, m_distance, length);
            cut = length > 0.0f ? P + (Q - P) * (t / length) : P;
            entry->cutParameter = length > 0.0f ? (cut - lowerPos).length() / length : 0.0f;
        } else {
            cut = P + (Q - P) * r;
            entry->cutParameter = r;
        }
        entry->cutPosition = cut;
        if (m_preview) {
            const int point = m_preview->appendVertex(cut);
            if (previousPoint >= 0) {
                const qint32 line[2] = {previousPoint, point};
                m_preview->appendFace(2, line);
            } else {
                firstPoint = point;
            }
            previousPoint = point;
        }
    }

    const auto finish = [this] {
        if (!m_preview)
            return;
        m_preview->rebuildEdges();
        m_preview->setDirty(KZMeshNode::DirtyAll);
    };
    const KZEdge *firstEdge = mesh->findEdge(qint32(m_ring.front()->lower), qint32(m_ring.front()->higher));
    const KZEdge *lastEdge = mesh->findEdge(qint32(m_ring.back()->lower), qint32(m_ring.back()->higher));
    // A closed ring: the first and the last edge share a face. Two edges of one quad share it
    // without closing anything, unless they also share the other face.
    if (firstEdge && lastEdge) {
        int shared = 0;
        for (qint32 f : firstEdge->faces)
            shared += lastEdge->faces.contains(f) ? 1 : 0;
        if (shared >= 2 || (shared == 1 && m_ring.size() > 2)) {
            if (m_preview) {
                const qint32 line[2] = {previousPoint, firstPoint};
                m_preview->appendFace(2, line);
            }
            finish();
            return;
        }
    }
    if (m_fan) {
        finish();
        return;
    }
    // End triangles: the loop continues to their third corners.
    const auto endTriangle = [mesh](const KZEdge *end, qint32 *apex) {
        if (!end)
            return -1;
        for (qint32 f : end->faces) {
            const KZFace *face = faceOf(mesh, f);
            if (!face || face->cornerCount != 3)
                continue;
            for (int c = 0; c < 3; ++c) {
                if (!isEnd(end, face->vertexIndices[c])) {
                    *apex = face->vertexIndices[c];
                    return int(f);
                }
            }
        }
        return -1;
    };
    qint32 firstApex = -1;
    qint32 lastApex = -1;
    const int firstFace = endTriangle(firstEdge, &firstApex);
    const int lastFace = endTriangle(lastEdge, &lastApex);
    if ((firstFace < 0 && lastFace < 0) || (firstFace >= 0 && firstFace == lastFace && firstApex != lastApex)) {
        finish();
        return;
    }
    const auto joinEnd = [&](int face, qint32 apex, int point, KZCutEntry *entry) {
        if (face < 0 || !vertexExists(mesh, apex))
            return;
        if (m_preview) {
            const int corner = m_preview->appendVertex(mesh->vertexPosition(apex));
            const qint32 line[2] = {corner, point};
            m_preview->appendFace(2, line);
        }
        entry->endFace = face;
    };
    joinEnd(firstFace, firstApex, firstPoint, m_ring.front().get());
    joinEnd(lastFace, lastApex, previousPoint, m_ring.back().get());
    finish();
}

// --- Applying the ring cut ------------------------------------------------------------------------

void KZToolCutter::applyRingCut(const KZCameraNode *camera, KZMeshNode *mesh)
{
    if (!mesh || m_ring.size() < 2)
        return;
    const int faceCount = mesh->faceCount();
    m_faceCountBeforeCut = faceCount;

    // Same-value commands whose undo gives the restored edges their selection and weight back.
    for (auto &entry : m_ring) {
        entry->newVertex = -1;
        entry->savedSelected = 0;
        entry->savedWeight = 0.0f;
        const KZEdge *edge = mesh->findEdge(qint32(entry->lower), qint32(entry->higher));
        if (!edge)
            continue;
        if (edge->flags & KZEdge::Selected) {
            mesh->selectEdge(edge, true);
            entry->savedSelected = 1;
        }
        entry->savedWeight = edge->weight;
        mesh->setEdgeWeight(edge, edge->weight, edge->weight);
    }
    mesh->buildEdge();
    m_ringIndex.clear();
    for (auto &entry : m_ring) {
        entry->edge = mesh->findEdge(qint32(entry->lower), qint32(entry->higher));
        m_ringIndex.insert(entry->key(), entry.get());
    }

    CutTable table;
    for (int f = 0; f < faceCount; ++f) {
        const KZFace *face = faceOf(mesh, f);
        if (!face)
            continue;
        for (const FaceSide &each : FaceSides(face)) {
            const KZCutEntry *entry = m_ringIndex.value(KZEdge::makeKey(each.a, each.b), nullptr);
            if (!entry || table.count(sideKey(each.a, each.b)))
                continue;
            CutSide side;
            side.parameter = entry->cutParameter;
            side.position = entry->cutPosition;
            table.emplace(sideKey(each.a, each.b), side);
        }
    }
    for (auto &item : table) {
        item.second.newVertex = mesh->addVertex(item.second.position);
        if (KZCutEntry *entry = m_ringIndex.value(KZEdge::makeKey(item.first.first, item.first.second), nullptr))
            entry->newVertex = item.second.newVertex;
    }

    // Split the crossed faces.
    for (int f = 0; f < faceCount; ++f) {
        const KZFace *face = faceOf(mesh, f);
        if (!face)
            continue;
        const FaceCuts cuts = faceCuts(face, table);
        bool split = false;
        if (cuts.n == 3) {
            split = splitTriangle(mesh, face, cuts);
        } else if (cuts.n == 4) {
            for (int k = 0; k < 4 && !split; ++k) {
                if (cuts.cut[k] && cuts.cut[(k + 2) % 4]) {
                    splitQuadAcross(mesh, face, cuts, k);
                    split = true;
                }
            }
        }
        if (split)
            mesh->deleteFace(f);
    }

    // End triangles: split through the apex.
    const auto splitEnd = [mesh](const KZCutEntry *entry) {
        const KZFace *face = faceOf(mesh, entry->endFace);
        if (entry->newVertex < 0 || !face || face->cornerCount != 3)
            return;
        const qint32 l = qint32(entry->lower);
        const qint32 h = qint32(entry->higher);
        const int cl = cornerIndex(face, l);
        const int ch = cornerIndex(face, h);
        if (cl < 0 || ch < 0)
            return;
        const qint32 n = entry->newVertex;
        const Vector2 u = face->uvs[cl] + (face->uvs[ch] - face->uvs[cl]) * entry->cutParameter;
        const qint32 *c = face->vertexIndices;
        const Vector2 *uv = face->uvs;
        if (c[(ch + 1) % 3] == l) {
            const int apex = (ch + 2) % 3;
            const qint32 first[3] = {h, n, c[apex]};
            const Vector2 firstUV[4] = {uv[ch], u, uv[apex], {}};
            const qint32 second[3] = {n, l, c[apex]};
            const Vector2 secondUV[4] = {u, uv[cl], uv[apex], {}};
            addSplitFace(mesh, 3, first, firstUV, face->shaderIndex);
            addSplitFace(mesh, 3, second, secondUV, face->shaderIndex);
        } else {
            const int apex = (cl + 2) % 3;
            const qint32 first[3] = {l, n, c[apex]};
            const Vector2 firstUV[4] = {uv[cl], u, uv[apex], {}};
            const qint32 second[3] = {n, h, c[apex]};
            const Vector2 secondUV[4] = {u, uv[ch], uv[apex], {}};
            addSplitFace(mesh, 3, first, firstUV, face->shaderIndex);
            addSplitFace(mesh, 3, second, secondUV, face->shaderIndex);
        }
        mesh->deleteFace(entry->endFace);
    };
    splitEnd(m_ring.front().get());
    if (m_ring.back() != m_ring.front())
        splitEnd(m_ring.back().get());
    mesh->buildEdge();

    // Open ends: a face still on an end edge takes the new vertex as a corner.
    if (!m_fan) {
        QVector<KZCutEntry *> ends;
        for (auto &entry : m_ring) {
            if (entry->newVertex >= 0) {
                if (ends.isEmpty())
                    ends.append(entry.get());
                else if (ends.size() == 1)
                    ends.append(entry.get());
                else
                    ends[1] = entry.get();
            }
        }
        for (const KZCutEntry *entry : qAsConst(ends)) {
            const KZEdge *edge = mesh->findEdge(qint32(entry->lower), qint32(entry->higher));
            if (!edge || edge->faces.size() != 1)
                continue;
            const int f = edge->faces.first();
            const KZFace *face = faceOf(mesh, f);
            if (!face)
                continue;
            const int cl = cornerIndex(face, qint32(entry->lower));
            const int ch = cornerIndex(face, qint32(entry->higher));
            if (cl < 0 || ch < 0)
                continue;
            const qint32 n = entry->newVertex;
            const Vector2 u = face->uvs[cl] + (face->uvs[ch] - face->uvs[cl]) * entry->cutParameter;
            const qint32 *c = face->vertexIndices;
            const Vector2 *uv = face->uvs;
            if (face->cornerCount == 3) {
                int k = 0;
                while (k < 3 && isEnd(edge, c[k]))
                    ++k;
                const int k1 = (k + 1) % 3;
                const int k2 = (k + 2) % 3;
                const qint32 first[3] = {c[k], c[k1], n};
                const Vector2 firstUV[4] = {uv[k], uv[k1], u, {}};
                const qint32 second[3] = {c[k], n, c[k2]};
                const Vector2 secondUV[4] = {uv[k], u, uv[k2], {}};
                addSplitFace(mesh, 3, first, firstUV, face->shaderIndex);
                addSplitFace(mesh, 3, second, secondUV, face->shaderIndex);
            } else if (face->cornerCount == 4) {
                const int s = c[(cl + 1) % 4] == qint32(entry->higher) ? ch : cl;
                const int s1 = (s + 1) % 4;
                const int s2 = (s + 2) % 4;
                const int s3 = (s + 3) % 4;
                const qint32 t0[3] = {c[s], c[s1], n};
                const Vector2 uv0[4] = {uv[s], uv[s1], u, {}};
                const qint32 t1[3] = {n, c[s1], c[s2]};
                const Vector2 uv1[4] = {u, uv[s1], uv[s2], {}};
                const qint32 t2[3] = {n, c[s2], c[s3]};
                const Vector2 uv2[4] = {u, uv[s2], uv[s3], {}};
                addSplitFace(mesh, 3, t0, uv0, face->shaderIndex);
                addSplitFace(mesh, 3, t1, uv1, face->shaderIndex);
                addSplitFace(mesh, 3, t2, uv2, face->shaderIndex);
            } else {
                continue;
            }
            mesh->deleteFace(f);
        }
        mesh->buildEdge();
    }

    for (auto &entry : m_ring) {
        if (entry->newVertex >= 0 && (entry->savedSelected || entry->savedWeight != 0.0f))
            carryOver(mesh, qint32(entry->lower), qint32(entry->higher), entry->newVertex, entry->savedSelected,
                      entry->savedWeight);
    }
    mesh->buildEdge();
    mirrorRingCut(camera);
    if (m_preview) {
        m_preview->clear();
        m_preview->setVisible(false);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void KZToolCutter::mirrorRingCut(const KZCameraNode *camera)
{
    const KZSolution *solution = KZSolution::instance();
    const KZSelectionModes *modes = solution ? solution->editFilter() : nullptr;
    KZMeshNode *mesh = m_hoverPick.mesh;
    if (!camera || !modes || !modes->symmetry || m_fan || !mesh || !m_hoverPick.edge || !m_hoveredEdge)
        return;
    const int a = mesh->findCloseVertex(camera, m_anchorEnds[0], true);
    const int b = mesh->findCloseVertex(camera, m_anchorEnds[1], true);
    KZEdge *mirrored = a >= 0 && b >= 0 ? mesh->findEdge(a, b) : nullptr;
    if (!mirrored)
        return;
    const int faceCount = m_faceCountBeforeCut;
    if (!collectEdgeRing(mesh, mirrored))
        return;
    // The ratio runs from the mirror image of the hovered edge's lower end.
    const float ratio = m_ratio;
    if (a != qint32(mirrored->lower))
        m_ratio = 1.0f - ratio;
    placeCutPoints(camera, mesh, mirrored, QPointF(0.5, 0.5), 0.0f, true);
    m_ratio = ratio;
    // A mirrored ring that runs into the faces of the first cut leaves the first cut alone.
    for (const auto &entry : m_ring) {
        const KZEdge *edge = mesh->findEdge(qint32(entry->lower), qint32(entry->higher));
        for (qint32 f : edge ? edge->faces.toVector() : QVector<qint32>()) {
            if (f >= faceCount)
                return;
        }
    }
    applyRingCut(camera, mesh);
}

int KZToolCutter::commitRingCut(const KZCameraNode *camera, KZMeshNode *mesh, quint64 key)
{
    if (!mesh || m_ring.size() < 2)
        return -1;
    KZToolMacro macro(tr("Cut Serial Edge"));
    for (const auto &entry : m_ring)
        mesh->clearEdgeFlags(entry->key(), kzmeshslots::kHot);
    const int firstNew = mesh->vertexCount();
    applyRingCut(camera, mesh);
    int made = -1;
    for (const auto &entry : m_ring) {
        if (entry->key() == key)
            made = entry->newVertex;
    }
    clearCutState();
    dropUnusedNewVertices(mesh, firstNew);
    return made;
}

// --- Divide Edge's entry points -------------------------------------------------------------------

bool KZToolCutter::prepareEdgeRing(KZMeshNode *mesh, KZEdge *edge, float ratio)
{
    if (!m_preview)
        createGizmos();
    setMode(FixRatio);
    m_fixedRatio = ratio;
    m_ratio = ratio;
    if (!mesh || !edge)
        return false;
    // Marks left by an earlier walk would stop this one; the bulk clearer skips a mesh with
    // pending changes, so the marks go one by one.
    for (KZEdge *each : mesh->edges()) {
        if (each->flags & kzmeshslots::kHot)
            mesh->clearEdgeFlags(each, kzmeshslots::kHot);
    }
    return collectEdgeRing(mesh, edge) || collectEdgeFan(mesh, edge);
}

int KZToolCutter::cutEdgeRing(KZMeshNode *mesh, KZEdge *edge, float value)
{
    if (!mesh || !edge || m_ring.size() < 2)
        return -1;
    const quint64 key = edge->key();
    // Measured from the edge's lower vertex whatever the views show, so the command gives the
    // same parts with or without a view.
    placeCutPoints(nullptr, mesh, edge, QPointF(0.0, 0.0), qMax(0.0f, value), false);
    return commitRingCut(nullptr, mesh, key);
}

// --- Knife cut ------------------------------------------------------------------------------------

void KZToolCutter::setKnifeLine(const QPoint &from, const QPoint &to)
{
    m_pressPoint = from;
    m_currentPoint = to;
}

namespace {

bool knifeTarget(const KZMeshNode *mesh)
{
    return mesh && mesh->isVisible() && !mesh->isDeleted() && mesh->isSelected() && !mesh->isLocked();
}

QList<KZMeshNode *> knifeMeshes()
{
    QList<KZMeshNode *> out;
    if (const KZProject *project = KZProject::instance()) {
        for (KZMeshNode *mesh : project->selectedNodes()) {
            if (knifeTarget(mesh))
                out.append(mesh);
        }
    }
    return out;
}

// Screen positions of a mesh's vertices under the camera, made on first use.
class ScreenCache
{
public:
    ScreenCache(const KZMeshNode *mesh, const KZCameraNode *camera)
        : m_mesh(mesh)
        , m_camera(camera)
        , m_points(mesh->vertexCount())
        , m_done(mesh->vertexCount(), 0)
    {
    }
    Vector3 at(qint32 v)
    {
        if (!m_done.at(v)) {
            m_points[v] = m_camera->project(m_mesh->vertexPosition(v));
            m_done[v] = 1;
        }
        return m_points.at(v);
    }

private:
    const KZMeshNode *m_mesh;
    const KZCameraNode *m_camera;
    QVector<Vector3> m_points;
    QVector<quint8> m_done;
};

// Whether the knife line s-e crosses the screen segment of the side {a, b} (lower to higher);
// u is the parameter along that segment.
bool crossesSide(ScreenCache &screen, const Vector2 &s, const Vector2 &e, qint32 a, qint32 b, float *u,
                 Vector3 *at)
{
    const qint32 lower = qMin(a, b);
    const qint32 higher = qMax(a, b);
    const Vector3 sl = screen.at(lower);
    const Vector3 sh = screen.at(higher);
    float t = 0.0f;
    float param = 0.0f;
    if (!intersectSegments2D(s, e, Vector2(sl.x, sl.y), Vector2(sh.x, sh.y), &t, &param))
        return false;
    if (u)
        *u = param;
    if (at)
        *at = sl + (sh - sl) * param;
    return true;
}

} // namespace

float KZToolCutter::knifeCutParameter(float u, const Vector3 &w, const Vector3 &pMin, const Vector3 &pMax)
{
    const float length = (pMax - pMin).length();
    if (length <= 1e-7f)
        return u;
    return qBound(0.0f, (w - pMin).length() / length, 1.0f);
}

bool KZToolCutter::knifeCrossesMesh(const KZCameraNode *camera) const
{
    if (!camera)
        return false;
    const Vector2 s(float(m_pressPoint.x()), float(m_pressPoint.y()));
    const Vector2 e(float(m_currentPoint.x()), float(m_currentPoint.y()));
    for (const KZMeshNode *mesh : knifeMeshes()) {
        ScreenCache screen(mesh, camera);
        int count = 0;
        for (const KZFace *face : mesh->faces()) {
            if (!face)
                continue;
            const FaceSides sides(face);
            for (const FaceSide &side : sides) {
                if (!vertexExists(mesh, side.a) || !vertexExists(mesh, side.b))
                    continue;
                if (crossesSide(screen, s, e, side.a, side.b, nullptr, nullptr))
                    count += sides.corners == 2 ? 2 : 1;
                if (count >= 2)
                    return true;
            }
        }
    }
    return false;
}

void KZToolCutter::knifeCut(const KZCameraNode *camera)
{
    if (!knifeCrossesMesh(camera))
        return;
    KZToolMacro macro(tr("Cut Edge"));
    const Vector2 s(float(m_pressPoint.x()), float(m_pressPoint.y()));
    const Vector2 e(float(m_currentPoint.x()), float(m_currentPoint.y()));
    for (KZMeshNode *mesh : knifeMeshes()) {
        const int faceCount = mesh->faceCount();
        const int firstNew = mesh->vertexCount();
        ScreenCache screen(mesh, camera);
        CutTable table;
        for (int f = 0; f < faceCount; ++f) {
            const KZFace *face = faceOf(mesh, f);
            if (!face)
                continue;
            for (const FaceSide &each : FaceSides(face)) {
                const qint32 a = each.a;
                const qint32 b = each.b;
                if (table.count(sideKey(a, b)) || !vertexExists(mesh, a) || !vertexExists(mesh, b))
                    continue;
                float u = 0.0f;
                Vector3 at;
                if (!crossesSide(screen, s, e, a, b, &u, &at))
                    continue;
                const Vector3 pMin = mesh->vertexPosition(qMin(a, b));
                const Vector3 pMax = mesh->vertexPosition(qMax(a, b));
                CutSide side;
                side.parameter = knifeCutParameter(u, camera->unproject(at), pMin, pMax);
                side.position = pMin + (pMax - pMin) * side.parameter;
                table.emplace(sideKey(a, b), side);
            }
        }
        if (table.empty())
            continue;
        for (auto &item : table) {
            CutSide &side = item.second;
            side.newVertex = mesh->addVertex(side.position);
            const KZEdge *edge = mesh->findEdge(item.first.first, item.first.second);
            if (!edge)
                continue;
            side.selected = edge->flags & KZEdge::Selected;
            side.weight = edge->weight;
            if (side.selected)
                mesh->selectEdge(edge, true);
            if (side.weight != 0.0f)
                mesh->setEdgeWeight(edge, side.weight, side.weight);
        }
        mesh->buildEdge();
        for (int f = 0; f < faceCount; ++f) {
            const KZFace *face = faceOf(mesh, f);
            if (!face || face->cornerCount < 1)
                continue;
            const FaceCuts cuts = faceCuts(face, table);
            bool split = false;
            if (cuts.n == 2 && cuts.cut[0]) {
                const qint32 first[2] = {face->vertexIndices[0], cuts.vertex[0]};
                const qint32 second[2] = {face->vertexIndices[1], cuts.vertex[0]};
                addSplitFace(mesh, 2, first, nullptr, face->shaderIndex);
                addSplitFace(mesh, 2, second, nullptr, face->shaderIndex);
                split = true;
            } else if (cuts.n == 3) {
                split = splitTriangle(mesh, face, cuts);
            } else if (cuts.n == 4) {
                for (int k = 0; k < 4 && !split; ++k) {
                    if (!cuts.cut[k])
                        continue;
                    if (cuts.cut[(k + 2) % 4]) {
                        splitQuadAcross(mesh, face, cuts, k);
                        split = true;
                    } else if (cuts.cut[(k + 1) % 4]) {
                        splitQuadCorner(mesh, face, cuts, k);
                        split = true;
                    }
                }
            }
            if (split)
                mesh->deleteFace(f);
        }
        mesh->buildEdge();
        for (const auto &item : table) {
            const CutSide &side = item.second;
            if (side.newVertex >= 0 && (side.selected || side.weight != 0.0f))
                carryOver(mesh, item.first.first, item.first.second, side.newVertex, side.selected, side.weight);
        }
        dropUnusedNewVertices(mesh, firstNew);
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
    clearCutState();
}
