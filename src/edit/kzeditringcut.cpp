// The ring cut: collecting the ring across a strip of quads or a triangle fan, placing its cut
// points and splitting the faces it crosses.
#include "edit/kzeditcut.h"

#include "edit/kzeditcutfaces.h"
#include "edit/kzeditfaces.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

using kzeditcut::addSplitFace;
using kzeditcut::CutSide;
using kzeditcut::CutTable;
using kzeditcut::FaceCuts;
using kzeditcut::sideKey;
using kzeditfaces::cornerIndex;
using kzeditfaces::FaceSide;
using kzeditfaces::FaceSides;
using kzeditfaces::faceOf;
using kzeditfaces::vertexExists;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// The edge runs "forward" in the face when the corner after its lower vertex is its higher one.
bool ringcutRunsForward(const KZFace *face, const KZEdge *edge)
{
    // Clamping the count to 4 keeps the index inside the corner array, and the test on n below
    // avoids a modulo by zero. With corners 7, 3, 9, 5 the edge 3-9 runs forward: 3 sits at corner
    // 1 and corner 2 holds 9.
    const int n = qBound(0, int(face->cornerCount), 4);
    const int c = cornerIndex(face, qint32(edge->lower));
    return c >= 0 && n > 0 && face->vertexIndices[(c + 1) % n] == qint32(edge->higher);
}

bool ringcutIsEnd(const KZEdge *edge, qint32 v)
{
    return v == qint32(edge->lower) || v == qint32(edge->higher);
}

// The face of the edge's list that is neither `current` nor `previous`; `current` at a border.
int ringcutNextFace(const KZEdge *edge, int current, int previous)
{
    // Returning `current` at a border is what ends a walk. The walker looks at the same face once
    // more, finds the edge it came from, which is already marked hot, and stops.
    for (qint32 g : edge->faces) {
        if (g != current && g != previous)
            return g;
    }
    return current;
}

// Over the faces of the vertex: +1 per triangle, -1 per other face.
int ringcutPoleScore(const KZMeshNode *mesh, qint32 v)
{
    // A vertex amid six triangles scores 6, one amid four quads -4, and one with three triangles
    // and a quad 2. The fan collector takes the end with the better score as its pole.
    int score = 0;
    for (qint32 f : mesh->vertexAt(v)->faces) {
        if (const KZFace *face = faceOf(mesh, f))
            score += face->cornerCount == 3 ? 1 : -1;
    }
    return score;
}

// Each entry is allocated on its own, so the raw pointers that the ring's index keeps stay valid
// while entries are added at either end. The vertex pair is stored next to the edge pointer
// because the pointer is looked up again from that pair after the edge table is rebuilt.
void ringcutAddEntry(KZCutRing &ring, KZEdge *edge, int reversed, bool append)
{
    auto entry = std::make_unique<KZCutEntry>();
    entry->reversed = reversed;
    entry->lower = edge->lower;
    entry->higher = edge->higher;
    entry->edge = edge;
    if (append)
        ring.entries.push_back(std::move(entry));
    else
        ring.entries.insert(ring.entries.begin(), std::move(entry));
}

// One ring walk from the start edge into face `face`; entries are appended or put in front.
void ringcutWalkRing(KZMeshNode *mesh, KZCutRing &ring, KZEdge *start, int face, bool append)
{
    // Both walks of a ring begin at the start edge with reversed 0, so every entry's flag is
    // relative to that edge, whichever side it lies on.
    KZEdge *current = start;
    int reversed = 0;
    int previous = -1;
    int f = face;
    for (const KZFace *record = faceOf(mesh, f); record && record->cornerCount == 4; record = faceOf(mesh, f)) {
        // The opposite side: the two corners that are not ends of the current edge.
        qint32 a = -1;
        // Both stay -1 unless two other corners turn up, and then no edge is looked up and the
        // walk ends.
        qint32 b = -1;
        for (int c = 0; c < 4; ++c) {
            const qint32 v = record->vertexIndices[c];
            if (ringcutIsEnd(current, v))
                continue;
            if (a < 0)
                a = v;
            else if (b < 0)
                b = v;
        }
        KZEdge *next = a >= 0 && b >= 0 ? mesh->findEdge(a, b) : nullptr;
        // The hot flag marks edges the ring already holds. Meeting one means that the ring has
        // closed on itself or crosses its own path, and stopping there also keeps the loop finite.
        // An edge with more than two faces has no single way onward, so it ends the walk without
        // being added.
        if (!next || (next->flags & kzmeshslots::kHot) || next->faces.size() > 2)
            break;
        mesh->setEdgeFlags(next, kzmeshslots::kHot);
        // Two opposite sides that both run forward have their lower vertices at diagonal corners,
        // so the ratio must flip between them. In a quad 0, 1, 2, 3 the sides 0-1 and 2-3 are both
        // forward, and 0 lies next to 3, not 2. In a quad 0, 1, 3, 2 the directions differ, 0 lies
        // next to 2, and the flag stays as it was.
        if (ringcutRunsForward(record, current) == ringcutRunsForward(record, next))
            reversed ^= 1;
        ringcutAddEntry(ring, next, reversed, append);
        // This needs the old value of `previous`, so it comes before the two assignments that move
        // the walk on.
        const int following = ringcutNextFace(next, f, previous);
        previous = f;
        f = following;
        current = next;
    }
}

// One walk over the fan's spokes from the start edge into face `face`.
void ringcutWalkFan(KZMeshNode *mesh, KZCutRing &ring, KZEdge *start, int face, bool append, qint32 pole,
                    bool poleIsLower)
{
    KZEdge *current = start;
    int previous = -1;
    int f = face;
    for (const KZFace *record = faceOf(mesh, f); record && record->cornerCount == 3; record = faceOf(mesh, f)) {
        // The corner off the current spoke is the outer end of the next one, because the pole is
        // an end of every spoke.
        qint32 c = -1;
        for (int i = 0; i < 3 && c < 0; ++i) {
            if (!ringcutIsEnd(current, record->vertexIndices[i]))
                c = record->vertexIndices[i];
        }
        KZEdge *next = c >= 0 ? mesh->findEdge(pole, c) : nullptr;
        // A hot spoke is either the start edge of a closed fan or the spoke just left, which comes
        // up again when the fan ends at a border.
        if (!next || (next->flags & kzmeshslots::kHot))
            break;
        mesh->setEdgeFlags(next, kzmeshslots::kHot);
        // The flag makes every cut lie equally far from the pole. With pole 5 and start edge 5-9,
        // the spoke 2-5 has its pole at the higher end and is reversed, so a ratio of 0.25 becomes
        // 0.75 from vertex 2, which is again a quarter of the way out from the pole.
        const bool nextPoleIsLower = qint32(next->lower) == pole;
        ringcutAddEntry(ring, next, nextPoleIsLower != poleIsLower ? 1 : 0, append);
        const int following = ringcutNextFace(next, f, previous);
        previous = f;
        f = following;
        current = next;
    }
}

// The triangle on an end edge of the ring and its third corner, or -1.
int ringcutEndTriangle(const KZMeshNode *mesh, const KZEdge *end, qint32 *apex)
{
    // `apex` is written only when a triangle is found, so the caller's own starting value stands
    // otherwise.
    if (!end)
        return -1;
    for (qint32 f : end->faces) {
        const KZFace *face = faceOf(mesh, f);
        if (!face || face->cornerCount != 3)
            continue;
        for (int c = 0; c < 3; ++c) {
            if (!ringcutIsEnd(end, face->vertexIndices[c])) {
                *apex = face->vertexIndices[c];
                return int(f);
            }
        }
    }
    return -1;
}

// A closed ring: the first and the last edge share a face. Two edges of one quad share it without
// closing anything, unless they also share the other face.
bool ringcutClosed(const KZCutRing &ring, const KZEdge *firstEdge, const KZEdge *lastEdge)
{
    if (!firstEdge || !lastEdge)
        return false;
    // Two entries around one quad share 1 face and stay open. Two edges of a tube made of two
    // quads share 2 faces and close. With three or more entries a single shared face is enough.
    int shared = 0;
    for (qint32 f : firstEdge->faces)
        shared += lastEdge->faces.contains(f) ? 1 : 0;
    return shared >= 2 || (shared == 1 && ring.entries.size() > 2);
}

// The cut point of each entry along its edge.
void ringcutPlacePoints(const KZMeshNode *mesh, KZCutRing &ring, const KZRingCutPlace &place, KZRingCutLine *line)
{
    for (auto &entry : ring.entries) {
        // A reversed entry measures from its other end, so a ratio of 0.25 is used as 0.75.
        const float r = entry->reversed ? 1.0f - place.ratio : place.ratio;
        const Vector3 lowerPos = mesh->vertexPosition(qint32(entry->lower));
        const Vector3 higherPos = mesh->vertexPosition(qint32(entry->higher));
        Vector3 P = place.swap ? higherPos : lowerPos;
        Vector3 Q = place.swap ? lowerPos : higherPos;
        const float length = (higherPos - lowerPos).length();
        Vector3 cut;
        if (place.anchored) {
            // The fixed distance has to start at the same side of the strip on every edge, so a
            // reversed entry swaps its ends here instead of flipping a ratio.
            if (entry->reversed)
                std::swap(P, Q);
            // A short edge takes the cut at its far end rather than beyond it.
            const float t = qBound(0.0f, place.distance, length);
            // On an edge of length 10 with distance 3, reversed and without swap, the cut lies 3
            // from the higher vertex and the parameter becomes 0.7, because it is counted from the
            // lower one. An edge of zero length takes the cut at P with parameter 0, which avoids
            // a division by zero.
            cut = length > 0.0f ? P + (Q - P) * (t / length) : P;
            entry->cutParameter = length > 0.0f ? (cut - lowerPos).length() / length : 0.0f;
        } else {
            cut = P + (Q - P) * r;
            entry->cutParameter = r;
        }
        entry->cutPosition = cut;
        if (line)
            line->points.append(cut);
    }
}

// Same-value commands whose undo gives the restored edges their selection and weight back; then
// the entries find their edges again.
void ringcutKeepEdgeAttributes(KZMeshNode *mesh, KZCutRing &ring)
{
    for (auto &entry : ring.entries) {
        // A negative newVertex means that the entry is not cut. The later steps test for it, so it
        // is reset before any vertex is made.
        entry->newVertex = -1;
        entry->savedSelected = 0;
        entry->savedWeight = 0.0f;
        const KZEdge *edge = mesh->findEdge(qint32(entry->lower), qint32(entry->higher));
        if (!edge)
            continue;
        // The saved values serve the new edges as well: splitRing hands them on once the cut is
        // made.
        if (edge->flags & KZEdge::Selected) {
            mesh->selectEdge(edge, true);
            entry->savedSelected = 1;
        }
        entry->savedWeight = mesh->edgeWeight(edge);
        mesh->keepEdgeWeight(edge);
    }
    // The rebuild can replace the edge records, so each entry's pointer and the index are renewed
    // from the vertex pairs before the faces are gathered.
    mesh->buildEdge();
    ring.index.clear();
    for (auto &entry : ring.entries) {
        entry->edge = mesh->findEdge(qint32(entry->lower), qint32(entry->higher));
        ring.index.insert(entry->key(), entry.get());
    }
}

// The faces among the first faceCount that have a side on an edge of the ring, ascending: the
// faces on the entries' edges when the table lists every side of every face (it was just built),
// else every face.
QVector<int> ringcutFaces(const KZMeshNode *mesh, const KZCutRing &ring, int faceCount)
{
    QVector<int> faces;
    // When the table may miss a side, its face lists could leave out a crossed face, so every face
    // becomes a candidate and the cut table sorts out which ones matter.
    if (!mesh->edgesListEveryFaceSide()) {
        faces.reserve(faceCount);
        for (int f = 0; f < faceCount; ++f)
            faces.append(f);
        return faces;
    }
    for (const auto &entry : ring.entries) {
        if (!entry->edge)
            continue;
        for (qint32 f : entry->edge->faces) {
            if (f >= 0 && f < faceCount)
                faces.append(f);
        }
    }
    // A quad between two entries is found through both of its edges. Sorting and dropping repeats
    // leaves it in the list once, in the same ascending order as the full list above.
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    return faces;
}

// The cut sides of the faces, each with its new vertex.
CutTable ringcutTable(KZMeshNode *mesh, KZCutRing &ring, const QVector<int> &faces)
{
    CutTable table;
    for (int f : faces) {
        const KZFace *face = faceOf(mesh, f);
        if (!face)
            continue;
        for (const FaceSide &each : FaceSides(face)) {
            const KZCutEntry *entry = ring.index.value(KZEdge::makeKey(each.a, each.b), nullptr);
            // A side that is already listed is skipped, so it does not get a second vertex.
            if (!entry || table.count(sideKey(each.a, each.b)))
                continue;
            CutSide side;
            side.parameter = entry->cutParameter;
            side.position = entry->cutPosition;
            table.emplace(sideKey(each.a, each.b), side);
        }
    }
    // Vertices are made only after all sides are known, one for each side in the table. Writing
    // the index back to the entry lets the end splits and the carry-over find it; an entry whose
    // edge has no side among the faces keeps -1.
    for (auto &item : table) {
        item.second.newVertex = mesh->addVertex(item.second.position);
        if (KZCutEntry *entry = ring.index.value(KZEdge::makeKey(item.first.first, item.first.second), nullptr))
            entry->newVertex = item.second.newVertex;
    }
    return table;
}

// Splits the crossed triangles and the quads crossed on opposite sides.
void ringcutSplitCrossed(KZMeshNode *mesh, const CutTable &table, const QVector<int> &faces)
{
    // The list was gathered before any split, so the faces added here are not visited themselves.
    for (int f : faces) {
        const KZFace *face = faceOf(mesh, f);
        if (!face)
            continue;
        const FaceCuts cuts = kzeditcut::faceCuts(face, table);
        bool split = false;
        if (cuts.n == 3) {
            split = kzeditcut::splitTriangle(mesh, face, cuts);
        } else if (cuts.n == 4) {
            // k = 0 tests sides 0 and 2, and k = 1 tests sides 1 and 3. The loop stops at the
            // first pair that is cut on both sides. A quad cut on one side only, or on two
            // neighbouring sides, is left whole here.
            for (int k = 0; k < 4 && !split; ++k) {
                if (cuts.cut[k] && cuts.cut[(k + 2) % 4]) {
                    kzeditcut::splitQuadAcross(mesh, face, cuts, k);
                    split = true;
                }
            }
        }
        // The old face goes last because the split still reads its corners and UVs.
        if (split)
            mesh->deleteFace(f);
    }
}

// An end triangle of the ring, split through its third corner.
void ringcutSplitEnd(KZMeshNode *mesh, const KZCutEntry *entry)
{
    // endFace comes from placeRingCut and is -1 for an end without a triangle. The face is looked
    // up afresh because the splits before this may have removed it.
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
    // The UV is blended with the same parameter as the position: u values of 0.2 at the lower and
    // 0.6 at the higher corner with parameter 0.25 give 0.3.
    const Vector2 u = face->uvs[cl] + (face->uvs[ch] - face->uvs[cl]) * entry->cutParameter;
    const qint32 *c = face->vertexIndices;
    const Vector2 *uv = face->uvs;
    // The two branches keep the winding of the old triangle. Here the edge runs from h to l, so
    // corners (h, l, apex) become (h, n, apex) and (n, l, apex); the other branch does the same
    // for an edge that runs from l to h.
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
}

// A face still on an open end edge takes the entry's new vertex as a corner: a triangle becomes
// two, a quad three.
void ringcutOpenEnd(KZMeshNode *mesh, const KZCutEntry *entry)
{
    const KZEdge *edge = mesh->findEdge(qint32(entry->lower), qint32(entry->higher));
    // Only an edge with exactly one face left needs this: the new vertex would otherwise sit on
    // that face's side without being one of its corners.
    if (!edge || edge->faces.size() != 1)
        return;
    const int f = edge->faces.first();
    const KZFace *face = faceOf(mesh, f);
    if (!face)
        return;
    const int cl = cornerIndex(face, qint32(entry->lower));
    const int ch = cornerIndex(face, qint32(entry->higher));
    if (cl < 0 || ch < 0)
        return;
    const qint32 n = entry->newVertex;
    const Vector2 u = face->uvs[cl] + (face->uvs[ch] - face->uvs[cl]) * entry->cutParameter;
    const qint32 *c = face->vertexIndices;
    const Vector2 *uv = face->uvs;
    if (face->cornerCount == 3) {
        // k becomes the corner opposite the edge, and the next two corners are the edge's ends in
        // winding order. Putting n between them gives two triangles that keep the face's
        // direction.
        int k = 0;
        while (k < 3 && ringcutIsEnd(edge, c[k]))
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
        // s is the corner where the edge ends in winding order, so the edge runs from s3 to s. For
        // a quad 4, 8, 6, 2 and the edge 4-8, s is 1 and the triangles are (8, 6, n), (n, 6, 2)
        // and (n, 2, 4).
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
        // Leaving here keeps a face with another corner count from being deleted without a
        // replacement.
        return;
    }
    mesh->deleteFace(f);
}

// The first and the last entry that got a new vertex.
QVector<KZCutEntry *> ringcutCutEnds(const KZCutRing &ring)
{
    // With new vertices -1, 12, 13, 14 the result holds the entries of 12 and 14. A single cut
    // entry is returned once, and none gives an empty list.
    QVector<KZCutEntry *> ends;
    for (const auto &entry : ring.entries) {
        if (entry->newVertex < 0)
            continue;
        if (ends.size() < 2)
            ends.append(entry.get());
        else
            ends[1] = entry.get();
    }
    return ends;
}

} // namespace

namespace kzedit {

// The first walk appends and the second puts its entries in front, so the list runs across the
// strip in one direction with the start edge in between. On a closed ring the first walk collects
// everything and the second stops at a hot edge. The hot marks outlast this call; ringCut clears
// them for the ring's entries.
bool collectEdgeRing(KZMeshNode *mesh, KZEdge *edge, KZCutRing &ring)
{
    ring.clear();
    ring.fan = false;
    if (!mesh || !edge || edge->faces.size() > 2)
        return false;
    mesh->setEdgeFlags(edge, kzmeshslots::kHot);
    ringcutAddEntry(ring, edge, 0, true);
    const QVector<qint32> faces = edge->faces;
    if (!faces.isEmpty())
        ringcutWalkRing(mesh, ring, edge, faces.at(0), true);
    if (faces.size() > 1)
        ringcutWalkRing(mesh, ring, edge, faces.at(1), false);
    return ring.entries.size() > 1;
}

bool collectEdgeFan(KZMeshNode *mesh, KZEdge *edge, KZCutRing &ring)
{
    ring.clear();
    ring.fan = false;
    if (!mesh || !edge || edge->faces.size() > 2)
        return false;
    const qint32 lower = qint32(edge->lower);
    const qint32 higher = qint32(edge->higher);
    if (!vertexExists(mesh, lower) || !vertexExists(mesh, higher))
        return false;
    // The start edge stays marked, so that a closed fan ends where it began.
    mesh->setEdgeFlags(edge, kzmeshslots::kHot);
    ringcutAddEntry(ring, edge, 0, false);
    const int lowerScore = ringcutPoleScore(mesh, lower);
    const int higherScore = ringcutPoleScore(mesh, higher);
    // The pole must have at least two more triangles than other faces around it. If the lower end
    // scores 6 and the higher 0, the lower one is the pole; on a tie the higher one is taken.
    if (qMax(lowerScore, higherScore) < 2)
        return false;
    const bool poleIsLower = lowerScore > higherScore;
    const qint32 pole = poleIsLower ? lower : higher;
    const QVector<qint32> faces = edge->faces;
    if (!faces.isEmpty())
        ringcutWalkFan(mesh, ring, edge, faces.at(0), true, pole, poleIsLower);
    if (faces.size() > 1)
        ringcutWalkFan(mesh, ring, edge, faces.at(1), false, pole, poleIsLower);
    if (ring.entries.size() < 2)
        return false;
    // The flag is set only for a usable fan. It makes placeRingCut skip the end triangles and
    // splitRing skip the open ends.
    ring.fan = true;
    return true;
}

void placeRingCut(KZMeshNode *mesh, KZCutRing &ring, const KZRingCutPlace &place, KZRingCutLine *line)
{
    if (line)
        *line = KZRingCutLine();
    if (ring.entries.size() < 2 || !mesh)
        return;
    // The same ring can be placed more than once, so an end face from an earlier placement must
    // not survive into the next split.
    for (auto &entry : ring.entries)
        entry->endFace = -1;
    ringcutPlacePoints(mesh, ring, place, line);
    KZCutEntry *front = ring.entries.front().get();
    KZCutEntry *back = ring.entries.back().get();
    const KZEdge *firstEdge = mesh->findEdge(qint32(front->lower), qint32(front->higher));
    const KZEdge *lastEdge = mesh->findEdge(qint32(back->lower), qint32(back->higher));
    if (ringcutClosed(ring, firstEdge, lastEdge)) {
        if (line)
            line->closed = true;
        return;
    }
    if (ring.fan)
        return;
    // End triangles: the loop continues to their third corners.
    qint32 firstApex = -1;
    qint32 lastApex = -1;
    const int firstFace = ringcutEndTriangle(mesh, firstEdge, &firstApex);
    const int lastFace = ringcutEndTriangle(mesh, lastEdge, &lastApex);
    // Nothing is joined when neither end has a triangle, or when both ends found the same triangle
    // with different third corners, since that one face cannot be split through both.
    if ((firstFace < 0 && lastFace < 0) || (firstFace >= 0 && firstFace == lastFace && firstApex != lastApex))
        return;
    // The end face is recorded even when no line is wanted, because the split depends on it. In
    // the line, `point` is the index of the cut point that the apex connects to.
    const auto joinEnd = [&](int face, qint32 apex, int point, KZCutEntry *entry) {
        if (face < 0 || !vertexExists(mesh, apex))
            return;
        if (line)
            line->ends.append({mesh->vertexPosition(apex), point});
        entry->endFace = face;
    };
    joinEnd(firstFace, firstApex, 0, front);
    joinEnd(lastFace, lastApex, int(ring.entries.size()) - 1, back);
}

void splitRing(KZMeshNode *mesh, KZCutRing &ring)
{
    if (!mesh || ring.entries.size() < 2)
        return;
    // The count is taken before anything is added, which limits the work to the faces that existed
    // before the cut.
    const int faceCount = mesh->faceCount();
    ringcutKeepEdgeAttributes(mesh, ring);
    const QVector<int> faces = ringcutFaces(mesh, ring, faceCount);
    const CutTable table = ringcutTable(mesh, ring, faces);
    ringcutSplitCrossed(mesh, table, faces);
    ringcutSplitEnd(mesh, ring.entries.front().get());
    if (ring.entries.back() != ring.entries.front())
        ringcutSplitEnd(mesh, ring.entries.back().get());
    // The open ends are recognised by the number of faces on their edge, so the table has to
    // reflect the splits first.
    mesh->buildEdge();
    if (!ring.fan) {
        for (const KZCutEntry *entry : ringcutCutEnds(ring))
            ringcutOpenEnd(mesh, entry);
        mesh->buildEdge();
    }
    // An edge that was neither selected nor weighted has nothing to hand on. This follows the
    // rebuild, when the edges at the new vertices are in the table.
    for (auto &entry : ring.entries) {
        if (entry->newVertex >= 0 && (entry->savedSelected || entry->savedWeight != 0.0f))
            kzeditcut::carryOver(mesh, qint32(entry->lower), qint32(entry->higher), entry->newVertex,
                                 entry->savedSelected, entry->savedWeight);
    }
    mesh->buildEdge();
    mesh->setDirty(KZMeshNode::DirtyAll);
}

int ringCut(KZSolution *solution, KZMeshNode *mesh, KZCutRing &ring, quint64 key,
            const std::function<void()> &afterSplit)
{
    if (!mesh || ring.entries.size() < 2)
        return -1;
    // The macro opens after the guard, so a ring that is too short leaves no undo step. It stays
    // open until the return and covers the caller's afterSplit work too.
    KZUndoMacro macro(solution, QCoreApplication::translate("KZToolCutter", "Cut Serial Edge"));
    // The marks are cleared by edge key before the split takes these edges apart.
    for (const auto &entry : ring.entries)
        mesh->clearEdgeFlags(entry->key(), kzmeshslots::kHot);
    // Vertices from this index on were made by the cut or by afterSplit, which is how the cleanup
    // at the end tells them from older ones.
    const int firstNew = mesh->vertexCount();
    splitRing(mesh, ring);
    if (afterSplit)
        afterSplit();
    // The result must be read before the ring is cleared. It stays -1 when no entry has the key or
    // when that entry got no vertex.
    int made = -1;
    for (const auto &entry : ring.entries) {
        if (entry->key() == key)
            made = entry->newVertex;
    }
    ring.clear();
    kzeditcut::dropUnusedNewVertices(mesh, firstNew);
    return made;
}

} // namespace kzedit
