/*
 * Flattens mesh faces into UV space with least-squares conformal maps, either around pinned
 * corners (relax, liveRelax) or from scratch (unwrap). Both ways work on a copy of the mesh whose
 * vertices are split where the UVs or the selected edges part, so that islands are simply groups
 * of faces joined by edges. Each island becomes one KZLeastSquares system with two variables per
 * vertex, and the results go back to the source through the source face kept with each copied
 * face. The live path needs buildWorkMesh, buildIslands and fillIslandRecords in that order before
 * liveRelax; relax and unwrap prepare what they need themselves. unwrap also scales the islands by
 * area and packs them.
 */
#include "uv/kzuvunwrapper.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"
#include "uv/kzuvisland.h"
#include "uv/t_algomaxrects.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Exact comparison of both floats (a NaN matches nothing).
bool uvSame(const zvm::Vector2 &a, const zvm::Vector2 &b)
{
    return a.x == b.x && a.y == b.y;
}

bool uvFinite(const zvm::Vector2 &uv)
{
    return std::isfinite(uv.x) && std::isfinite(uv.y);
}

// Keeps corner loops within a face's four slots: a count of 6 is read as 4, a negative one as 0.
int uvCorners(const KZFace *face)
{
    return qBound(0, face->cornerCount, 4);
}

// Grows the set of faces reachable from start across edges shared with faces of three or more
// corners (the start itself is taken as it is). Faces already marked in inSet are not taken again;
// the faces taken are marked. Ascending.
// Whether every edge of the island's faces joins two faces or more: a closed surface, which no
// flattening lays out without a cut.
bool uvIslandClosed(const KZMeshNode &mesh, const QVector<qint32> &faces)
{
    for (qint32 f : faces) {
        const KZFace *face = mesh.faceAt(f);
        const int n = uvCorners(face);
        for (int i = 0; i < n; ++i) {
            const KZEdge *edge = mesh.findEdge(face->vertexIndices[i], face->vertexIndices[(i + 1) % n]);
            // One border edge settles the answer. The six quads of a cube share 12 edges, two
            // faces on each, and count as closed; with one quad removed, four edges have a single
            // face left. An edge that is not found counts as a border too.
            if (!edge || edge->faces.size() < 2)
                return false;
        }
    }
    return !faces.isEmpty();
}

// Breadth-first search in which out is both the result and the queue: head walks it while new
// faces are appended. inSet needs one entry per face of mesh, and a caller that passes the same
// marks again gets groups that do not overlap.
QVector<qint32> uvGrowFaces(const KZMeshNode &mesh, int start, std::vector<char> &inSet)
{
    QVector<qint32> out;
    const int faceCount = mesh.faceCount();
    if (start < 0 || start >= faceCount)
        return out;
    out.append(start);
    inSet[size_t(start)] = 1;
    for (int head = 0; head < out.size(); ++head) {
        const KZFace *face = mesh.faceAt(out.at(head));
        // Only the start can be such a face, since the loop below refuses them; it then forms a
        // group of its own.
        if (!face || face->cornerCount < 3)
            continue;
        const int n = uvCorners(face);
        for (int i = 0; i < n; ++i) {
            const KZEdge *edge = mesh.findEdge(face->vertexIndices[i], face->vertexIndices[(i + 1) % n]);
            if (!edge)
                continue;
            for (qint32 g : edge->faces) {
                if (g < 0 || g >= faceCount || inSet[size_t(g)])
                    continue;
                const KZFace *other = mesh.faceAt(g);
                if (!other || other->cornerCount < 3)
                    continue;
                // Marked when taken, not when visited, so a face reached over two edges before its
                // turn is queued once.
                inSet[size_t(g)] = 1;
                out.append(g);
            }
        }
    }
    // The search order is lost on purpose: choosePins relies on the first entry, and ascending
    // slots make that entry the same whatever the edge order was.
    std::sort(out.begin(), out.end());
    return out;
}

// Sets up the island's system: two variables per vertex slot holding uvs, the pins' variables
// locked, two rows per triangle. slotOf maps a vertex of mesh to its slot (-1 none).
template<typename SlotOf>
void uvSetUpSystem(KZLeastSquares &solver, const KZMeshNode &mesh, const QVector<qint32> &faces,
                   const SlotOf &slotOf, const QVector<zvm::Vector2> &uvs,
                   const QVector<qint32> &pins)
{
    const int n = uvs.size();
    // Slot k owns variables 2k (U) and 2k + 1 (V). A lone quad with two pinned vertices gives 8
    // variables, 4 of them locked, and 4 rows.
    solver.beginSystem(2 * n);
    for (int k = 0; k < n; ++k) {
        solver.setVariable(2 * k, double(uvs.at(k).x));
        solver.setVariable(2 * k + 1, double(uvs.at(k).y));
    }
    // A vertex pinned at several corners comes up several times; locking it again changes nothing.
    for (qint32 pin : pins) {
        const int s = slotOf(pin);
        if (s < 0)
            continue;
        solver.lockVariable(2 * s);
        solver.lockVariable(2 * s + 1);
    }
    for (qint32 f : faces) {
        const KZFace *face = mesh.faceAt(f);
        if (!face || face->cornerCount < 3)
            continue;
        const qint32 *v = face->vertexIndices;
        // The corners go in as 0, 2, 1 and below as 0, 3, 2, so both halves of a quad run the same
        // way round. projectTriangle lays every triangle out with the same orientation, so mixed
        // orders would ask one half to be mirrored against the other across their shared diagonal.
        KZUVUnwrapper::addTriangleRows(solver, mesh.vertexPosition(v[0]), mesh.vertexPosition(v[2]),
                                       mesh.vertexPosition(v[1]), slotOf(v[0]), slotOf(v[2]),
                                       slotOf(v[1]));
        if (face->cornerCount >= 4) {
            KZUVUnwrapper::addTriangleRows(solver, mesh.vertexPosition(v[0]),
                                           mesh.vertexPosition(v[3]), mesh.vertexPosition(v[2]),
                                           slotOf(v[0]), slotOf(v[3]), slotOf(v[2]));
        }
    }
    // Freezes rows and locks. Later calls may change the variables' values only, which is what the
    // repeated solves build on.
    solver.endSystem();
}

// Solves and reads the solution into uvs (narrowed to single precision); false, with uvs as they
// were, when the solve fails.
bool uvSolveInto(KZLeastSquares &solver, QVector<zvm::Vector2> &uvs)
{
    if (!solver.solve())
        return false;
    // Every value is tested before any is written, so uvs is never half updated. The test follows
    // the narrowing because a value such as 1e39 is finite in double precision but beyond the
    // range of float.
    for (int k = 0; k < uvs.size(); ++k) {
        const zvm::Vector2 uv(float(solver.variable(2 * k)), float(solver.variable(2 * k + 1)));
        if (!uvFinite(uv))
            return false;
    }
    for (int k = 0; k < uvs.size(); ++k)
        uvs[k] = zvm::Vector2(float(solver.variable(2 * k)), float(solver.variable(2 * k + 1)));
    return true;
}

// Writes every corner UV of the faces from the UV of its vertex's slot.
template<typename SlotOf>
void uvWriteCorners(KZMeshNode &mesh, const QVector<qint32> &faces, const SlotOf &slotOf,
                    const QVector<zvm::Vector2> &uvs)
{
    for (qint32 f : faces) {
        KZFace *face = mesh.faceAt(f);
        if (!face)
            continue;
        for (int c = 0; c < uvCorners(face); ++c) {
            // A corner whose vertex has no slot keeps the UV it had.
            const int s = slotOf(face->vertexIndices[c]);
            if (s >= 0)
                face->uvs[c] = uvs.at(s);
        }
    }
}

// Bounding box of every corner UV of the faces, from the given starting extremes.
void uvBounds(const KZMeshNode &mesh, const QVector<qint32> &faces, float start, float &minU,
              float &minV, float &maxU, float &maxV)
{
    // Starting from inverted extremes lets the first corner set all four values. Without any
    // corner they stay inverted, minimum above maximum, so start has to be larger than any
    // coordinate expected.
    minU = minV = start;
    maxU = maxV = -start;
    for (qint32 f : faces) {
        const KZFace *face = mesh.faceAt(f);
        if (!face)
            continue;
        for (int c = 0; c < uvCorners(face); ++c) {
            minU = std::min(minU, face->uvs[c].x);
            minV = std::min(minV, face->uvs[c].y);
            maxU = std::max(maxU, face->uvs[c].x);
            maxV = std::max(maxV, face->uvs[c].y);
        }
    }
}

// An island's box: its UV extent plus the margin kept free to its right and top.
constexpr float kUVPackMargin = 0.025f;

// Also hands back the lower left corner, which packing needs as the point to move from. UVs from
// 0.2 to 0.5 across and 0.1 to 0.2 up give a box of 0.325 by 0.125 with its corner at (0.2, 0.1).
KZPackSize uvIslandBox(const KZMeshNode &mesh, const QVector<qint32> &faces, float &minU,
                       float &minV)
{
    float maxU, maxV;
    uvBounds(mesh, faces, FLT_MAX, minU, minV, maxU, maxV);
    return {std::fabs(maxU - minU) + kUVPackMargin, std::fabs(maxV - minV) + kUVPackMargin};
}

// Scales about the UV origin first and then moves, so offset is in final units: 0.5 with scale 2
// and offset 0.01 becomes 1.01.
void uvTransformFaces(KZMeshNode &mesh, const QVector<qint32> &faces, float scale,
                      const zvm::Vector2 &offset)
{
    for (qint32 f : faces) {
        KZFace *face = mesh.faceAt(f);
        if (!face)
            continue;
        for (int c = 0; c < uvCorners(face); ++c)
            face->uvs[c] = face->uvs[c] * scale + offset;
    }
}

// Restarting the timer makes consecutive calls measure consecutive stages without overlap.
double uvMsSince(QElapsedTimer &timer)
{
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

} // namespace

KZUVUnwrapper::KZUVUnwrapper() = default;

KZUVUnwrapper::~KZUVUnwrapper()
{
    workMesh.reset();
}

void KZUVUnwrapper::reset()
{
    vertexMap.clear();
    if (workMesh)
        workMesh->clear();
}

// Rebuilds the working mesh in three steps: compact the source's vertices, gather the usable
// triangles and quads, then split vertices whose corners disagree on the UV. The split is what
// turns UV seams into island borders: faces on either side of a seam end up on different vertices
// and so share no edge.
void KZUVUnwrapper::buildWorkMesh(const KZMeshNode *source)
{
    if (!workMesh)
        workMesh = std::make_unique<KZMeshNode>();
    else
        workMesh->clear();
    // Keyed by the address of the source face, so the table holds only while the source keeps
    // those faces where they are.
    sourceFaceIndex.clear();
    vertexMap.clear();
    if (!source)
        return;

    const int sourceVertices = source->vertexCount();
    vertexMap.resize(sourceVertices);
    std::vector<zvm::Vector3> positions;
    positions.reserve(size_t(sourceVertices));
    for (int i = 0; i < sourceVertices; ++i) {
        // The 0 is only a filler for a missing vertex: faces that use such a vertex are rejected
        // below, so it is never looked up. Source slots used, missing, used map to 0, 0, 1.
        vertexMap[i] = 0;
        if (const KZVertex *vertex = source->vertexAt(i)) {
            vertexMap[i] = qint32(positions.size());
            positions.push_back(vertex->position);
        }
    }

    std::vector<qint32> counts, corners;
    std::vector<KZFace *> sources;
    for (int f = 0; f < source->faceCount(); ++f) {
        KZFace *face = source->faceAt(f);
        if (!face || face->cornerCount < 3 || face->cornerCount > 4)
            continue;
        bool onVertices = true;
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 v = face->vertexIndices[c];
            onVertices = onVertices && v >= 0 && v < sourceVertices && source->vertexAt(v);
        }
        if (!onVertices)
            continue;
        sourceFaceIndex.insert(face, f);
        counts.push_back(face->cornerCount);
        // Four entries per face whatever its corner count, so corner c of face k is always at 4 *
        // k + c. A triangle's unused fourth entry is 0.
        for (int c = 0; c < 4; ++c)
            corners.push_back(c < face->cornerCount ? vertexMap.at(face->vertexIndices[c]) : 0);
        sources.push_back(face);
    }

    // Split the vertices by UV: a corner whose UV differs from its vertex's moves to the vertex's
    // latest copy when that carries the UV, else to a new copy. The arrays grow with the copies.
    const size_t firstCopies = positions.size();
    // Indexed by working vertex, like latestCopy and vertexUV. All three must grow together with
    // positions whenever a copy is made, or the index of the copy would not fit them.
    std::vector<char> seen(firstCopies, 0);
    std::vector<qint32> latestCopy(firstCopies, -1);
    std::vector<zvm::Vector2> vertexUV(firstCopies, zvm::Vector2(FLT_MAX, FLT_MAX));
    for (size_t k = 0; k < sources.size(); ++k) {
        for (int c = 0; c < counts[k]; ++c) {
            // The reference stays valid because corners is not resized in this loop. Each entry is
            // visited once, so v is still the vertex from before any split.
            qint32 &corner = corners[4 * k + size_t(c)];
            const qint32 v = corner;
            const zvm::Vector2 uv = sources[k]->uvs[c];
            // The first corner to reach a vertex claims it with its UV. Corners with UVs A, B, B,
            // A on one vertex give the vertex A, a new copy B, that copy again, then the vertex
            // itself. Only the latest copy is compared, so A, B, C, B makes three copies. A NaN UV
            // equals nothing, so such a corner gets its own copy unless it is the first there.
            if (!seen[size_t(v)] || uvSame(vertexUV[size_t(v)], uv)) {
                vertexUV[size_t(v)] = uv;
                seen[size_t(v)] = 1;
            } else if (latestCopy[size_t(v)] >= 0 && uvSame(vertexUV[size_t(latestCopy[size_t(v)])], uv)) {
                corner = latestCopy[size_t(v)];
            } else {
                const qint32 copy = qint32(positions.size());
                const zvm::Vector3 position = positions[size_t(v)];
                positions.push_back(position);
                vertexUV.push_back(uv);
                seen.push_back(1);
                latestCopy.push_back(-1);
                latestCopy[size_t(v)] = copy;
                corner = copy;
            }
        }
    }

    // Working face k comes from sources[k]; the loops below depend on this shared order.
    workMesh->buildFaces(int(positions.size()), int(sources.size()), counts.data(), corners.data());
    for (size_t i = 0; i < positions.size(); ++i)
        workMesh->vertexAt(int(i))->position = positions[i];
    for (size_t k = 0; k < sources.size(); ++k) {
        KZFace *face = workMesh->faceAt(int(k));
        for (int c = 0; c < counts[k]; ++c) {
            face->uvs[c] = sources[k]->uvs[c];
            face->cornerFlags[c] = sources[k]->cornerFlags[c];
        }
        // This link is the way back: together with sourceFaceIndex it tells which source slot
        // receives the solved UVs.
        workMesh->setSourceFace(int(k), sources[k]);
    }
    // Edges come last, from the split corners; uvGrowFaces finds neighbours through them, so
    // buildIslands must not run before this.
    workMesh->rebuildEdges();
}

// One set of marks serves all the searches, so every face lands in exactly one island, and the
// islands come out ordered by their lowest face slot.
void KZUVUnwrapper::buildIslands()
{
    islands.clear();
    if (!workMesh || workMesh->vertexCount() == 0 || workMesh->faceCount() == 0)
        return;
    std::vector<char> taken(size_t(workMesh->faceCount()), 0);
    for (int f = 0; f < workMesh->faceCount(); ++f) {
        if (taken[size_t(f)] || !workMesh->faceAt(f))
            continue;
        auto island = std::make_unique<KZUVIsland>();
        island->faces = uvGrowFaces(*workMesh, f, taken);
        islands.push_back(std::move(island));
    }
}

// Fresh marks on each call make the result independent of earlier ones. A start outside the mesh
// gives an empty list.
QVector<qint32> KZUVUnwrapper::collectConnectedFaces(const KZMeshNode *mesh, int start)
{
    if (!mesh)
        return {};
    std::vector<char> inSet(size_t(mesh->faceCount()), 0);
    return uvGrowFaces(*mesh, start, inSet);
}

// Gathers per island what liveRelax would otherwise look up on every move, and factorises the
// system once. It starts by emptying each record, so it can be run again when pins have changed.
// Without a source the UVs come from the working mesh.
void KZUVUnwrapper::fillIslandRecords(const KZMeshNode *source)
{
    if (!workMesh)
        return;
    for (const std::unique_ptr<KZUVIsland> &island : islands) {
        island->vertices.clear();
        island->uvs.clear();
        island->uvSources.clear();
        island->pins.clear();
        island->pinUVs.clear();
        island->vertexSlot.clear();
        island->cornerCount = 0;
        island->usePins = false;
        island->solver.reset();
        island->sourceFaces.clear();
        island->cornerSlots.clear();
        for (qint32 f : island->faces) {
            const KZFace *face = workMesh->faceAt(f);
            if (!face)
                continue;
            const qint32 sourceIndex = sourceFaceIndex.value(workMesh->sourceFace(f), -1);
            const KZFace *sourceFace = source && sourceIndex >= 0 && sourceIndex < source->faceCount()
                                           ? source->faceAt(sourceIndex)
                                           : nullptr;
            for (int c = 0; c < uvCorners(face); ++c) {
                const qint32 v = face->vertexIndices[c];
                // The first corner that reaches a vertex gives it its slot, its UV and its source
                // corner. The other corners of a working vertex carried the same UV when the mesh
                // was built, so one of them stands for all.
                if (!island->vertexSlot.contains(v)) {
                    island->vertexSlot.insert(v, island->vertices.size());
                    island->vertices.append(v);
                    island->uvs.append(sourceFace ? sourceFace->uvs[c] : face->uvs[c]);
                    island->uvSources.append({sourceIndex, c});
                }
                // Selected and locked corners both count as pins. They are recorded per corner,
                // not per vertex, so that their number can be compared with cornerCount below.
                if (face->cornerFlags[c] & (KZFace::CornerSelected | KZFace::CornerLocked)) {
                    island->pins.append(v);
                    island->pinUVs.append(face->uvs[c]);
                }
                ++island->cornerCount;
            }
            island->sourceFaces.append(sourceIndex);
            // Keeps the stride of four per face that liveRelax indexes with; a triangle's last
            // entry is -1.
            for (int c = 0; c < 4; ++c)
                island->cornerSlots.append(c < uvCorners(face) ? island->vertexSlot.value(face->vertexIndices[c]) : -1);
        }
        // If every pin sat at one UV, placing all free vertices there too would satisfy each row
        // exactly and the island would shrink to a point.
        bool spread = false;
        for (const zvm::Vector2 &uv : island->pinUVs)
            spread = spread || !uvSame(uv, island->pinUVs.first());
        // A quad alone with all four corners pinned has 4 pins for 4 corners and nothing left to
        // move, so it is left out. With fewer than two pins the rotation and scale would be
        // undetermined.
        island->usePins = island->pins.size() >= 2 && island->pins.size() != island->cornerCount
                          && spread;
        if (island->usePins) {
            island->solver = std::make_unique<KZLeastSquares>(backend);
            // The lambda borrows this map only during the call below; the solver keeps plain
            // variable numbers.
            const QHash<qint32, qint32> &slotMap = island->vertexSlot;
            uvSetUpSystem(*island->solver, *workMesh, island->faces,
                          [&slotMap](qint32 v) { return slotMap.value(v, -1); }, island->uvs,
                          island->pins);
            // Factorising here moves the expensive step out of the first live move.
            island->solver->prepare();
        }
    }
}

namespace {

// The faces the seam mesh copies, four slots per face (unused ones 0 or the unit square's UV):
// the source face, the corner count, the source vertices, a corner id (corners with one id become
// one result vertex) and the UVs.
struct SeamFaces
{
    // Corner c of copied face k is at 4 * k + c in vertices, ids and uvs; faceSlots and counts
    // have one entry per face.
    std::vector<qint32> faceSlots, counts, vertices, ids;
    std::vector<zvm::Vector2> uvs;

    size_t size() const { return faceSlots.size(); }
};

// The corners of a face that enters the copy: three or four, all on vertices, with a 3D area.
bool seamFaceEnters(const KZMeshNode *source, const KZFace *face)
{
    if (!face || (face->cornerCount != 3 && face->cornerCount != 4))
        return false;
    const int n = face->cornerCount;
    const int sourceVertices = source->vertexCount();
    for (int c = 0; c < n; ++c) {
        const qint32 v = face->vertexIndices[c];
        if (v < 0 || v >= sourceVertices || !source->vertexAt(v))
            return false;
    }
    const qint32 *v = face->vertexIndices;
    // The halves are added up, so a quad with one flat half still enters: corners (0,0), (1,0),
    // (1,0), (0,1) give 0 plus 0.5. A face without area is left out because it gives the
    // flattening no shape to preserve.
    float area = triangleArea(source->vertexPosition(v[0]), source->vertexPosition(v[1]),
                              source->vertexPosition(v[2]));
    if (n == 4)
        area += triangleArea(source->vertexPosition(v[0]), source->vertexPosition(v[2]),
                             source->vertexPosition(v[3]));
    return area != 0.0f;
}

// The face's UVs, the unit square instead of a non-finite or collapsed set.
void seamFaceUVs(const KZFace *face, zvm::Vector2 faceUVs[4])
{
    const zvm::Vector2 unitSquare[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int n = face->cornerCount;
    std::copy(face->uvs, face->uvs + 4, faceUVs);
    bool valid = true;
    for (int c = 0; c < n; ++c)
        valid = valid && uvFinite(faceUVs[c]);
    // One bad corner replaces the whole set, since mixing square corners with the old ones would
    // give an arbitrary shape.
    if (!valid)
        std::copy(unitSquare, unitSquare + 4, faceUVs);
    float uvArea = triangleArea2D(faceUVs[0], faceUVs[1], faceUVs[2]);
    if (n == 4)
        uvArea += 0.5f * std::fabs((faceUVs[3] - faceUVs[2]).cross(faceUVs[0] - faceUVs[2]));
    // Vertices are later pinned at the UVs they bring along, so a collapsed face would offer no
    // extent to flatten between. The square gives each of its corners a place of its own.
    if (uvArea == 0.0f || (uvArea > -1.1920929e-07f && uvArea < 1.1920929e-07f))
        std::copy(unitSquare, unitSquare + 4, faceUVs);
}

// The faces that enter, with their corner UVs repaired and a running id per corner (over the
// copied corners in face order).
SeamFaces copySeamFaces(const KZMeshNode *source)
{
    SeamFaces copy;
    for (int f = 0; f < source->faceCount(); ++f) {
        const KZFace *face = source->faceAt(f);
        if (!seamFaceEnters(source, face))
            continue;
        const int n = face->cornerCount;
        zvm::Vector2 faceUVs[4];
        seamFaceUVs(face, faceUVs);
        copy.faceSlots.push_back(f);
        copy.counts.push_back(n);
        for (int c = 0; c < 4; ++c) {
            copy.vertices.push_back(c < n ? face->vertexIndices[c] : 0);
            copy.ids.push_back(0);
            copy.uvs.push_back(faceUVs[c]);
        }
    }
    // Every corner starts with an id of its own, that is, fully cut apart; joining then merges
    // them. A triangle followed by a quad gets 0 to 2 and 3 to 6. The triangle's unused fourth
    // slot keeps 0 and is skipped by every loop, as these stop at the corner count.
    qint32 next = 0;
    for (size_t k = 0; k < copy.size(); ++k) {
        for (int c = 0; c < copy.counts[k]; ++c)
            copy.ids[4 * k + size_t(c)] = next++;
    }
    return copy;
}

// The sides of the copied faces: each vertex pair lists its faces (copy indices) in face order.
QHash<quint64, QVector<qint32>> seamSides(const SeamFaces &copy)
{
    QHash<quint64, QVector<qint32>> sides;
    for (size_t k = 0; k < copy.size(); ++k) {
        const int n = copy.counts[k];
        for (int c = 0; c < n; ++c) {
            QVector<qint32> &faces = sides[KZEdge::makeKey(copy.vertices[4 * k + size_t(c)],
                                                           copy.vertices[4 * k + size_t((c + 1) % n)])];
            // Faces are visited in ascending order, so comparing with the last entry is enough to
            // list a face once even if two of its sides use the same vertex pair.
            if (faces.isEmpty() || faces.last() != qint32(k))
                faces.append(qint32(k));
        }
    }
    return sides;
}

// One pass in face order: across every side that is not a seam, the other faces' corners on its
// two vertices take this face's ids.
void joinAcrossSides(SeamFaces &copy, const QHash<quint64, QVector<qint32>> &sides, const QSet<quint64> &seams)
{
    // Ids spread only across shared sides, so faces that merely touch at a vertex stay apart
    // there. Because later faces overwrite what earlier ones wrote, the result depends on the face
    // order.
    std::vector<qint32> &vertices = copy.vertices;
    std::vector<qint32> &ids = copy.ids;
    for (size_t k = 0; k < copy.size(); ++k) {
        const int n = copy.counts[k];
        // Side i runs from corner i - 1 to corner i, with i % n closing the loop back to corner 0.
        for (int i = 1; i <= n; ++i) {
            const qint32 a = vertices[4 * k + size_t(i - 1)];
            const qint32 b = vertices[4 * k + size_t(i % n)];
            const quint64 key = KZEdge::makeKey(a, b);
            if (seams.contains(key))
                continue;
            const QVector<qint32> faces = sides.value(key);
            for (qint32 g : faces) {
                if (size_t(g) == k)
                    continue;
                // Take triangles on vertices 0, 1, 2 and 2, 1, 3 with ids 0, 1, 2 and 3, 4, 5.
                // Across side 1-2 the second takes over 2 and 1 and keeps 5 for vertex 3, leaving
                // four distinct ids. Were that side a seam, all six would remain.
                for (int c = 0; c < copy.counts[size_t(g)]; ++c) {
                    const qint32 w = vertices[4 * size_t(g) + size_t(c)];
                    if (w == a)
                        ids[4 * size_t(g) + size_t(c)] = ids[4 * k + size_t(i - 1)];
                    else if (w == b)
                        ids[4 * size_t(g) + size_t(c)] = ids[4 * k + size_t(i % n)];
                }
            }
        }
    }
}

// Gives the corners their ids: without a seam (a selected source edge among the sides) the
// corners on one vertex share it, else the corners are joined across the sides that are not seams.
void joinCornersAcrossSeams(const KZMeshNode *source, SeamFaces &copy)
{
    // Only pairs that occur as sides of copied faces are looked up, so a selected edge elsewhere
    // in the source does not count as a seam.
    const QHash<quint64, QVector<qint32>> sides = seamSides(copy);
    QSet<quint64> seams;
    for (auto it = sides.cbegin(); it != sides.cend(); ++it) {
        const KZEdge *edge = source->findEdgeByKey(it.key());
        if (edge && (edge->flags & KZEdge::Selected))
            seams.insert(it.key());
    }
    // With seams the running ids are merged side by side. Without any, the source vertex itself
    // serves as the id, which joins corners even where faces meet at a single vertex.
    if (!seams.isEmpty()) {
        joinAcrossSides(copy, sides, seams);
        return;
    }
    for (size_t k = 0; k < copy.size(); ++k) {
        for (int c = 0; c < copy.counts[k]; ++c)
            copy.ids[4 * k + size_t(c)] = copy.vertices[4 * k + size_t(c)];
    }
}

// Builds the result: one vertex per distinct id, ascending, at the position of a vertex carrying
// it; the copied faces with their UVs and source faces.
void buildFromSeamFaces(const KZMeshNode *source, const SeamFaces &copy, KZMeshNode *result)
{
    const size_t faceTotal = copy.size();
    std::vector<qint32> idOrder;
    idOrder.reserve(faceTotal * 4);
    for (size_t k = 0; k < faceTotal; ++k) {
        for (int c = 0; c < copy.counts[k]; ++c)
            idOrder.push_back(copy.ids[4 * k + size_t(c)]);
    }
    // Sorting and removing duplicates turns the ids into gapless vertex numbers: 0, 1, 2, 5 become
    // 0, 1, 2, 3, found again by binary search.
    std::sort(idOrder.begin(), idOrder.end());
    idOrder.erase(std::unique(idOrder.begin(), idOrder.end()), idOrder.end());
    auto resultVertex = [&idOrder](qint32 id) {
        return qint32(std::lower_bound(idOrder.begin(), idOrder.end(), id) - idOrder.begin());
    };
    std::vector<zvm::Vector3> positions(idOrder.size());
    std::vector<qint32> corners(faceTotal * 4, 0);
    for (size_t k = 0; k < faceTotal; ++k) {
        for (int c = 0; c < copy.counts[k]; ++c) {
            const qint32 r = resultVertex(copy.ids[4 * k + size_t(c)]);
            corners[4 * k + size_t(c)] = r;
            // Corners with the same id may write this several times, always with the same
            // position: ids are only ever passed between corners on one source vertex.
            positions[size_t(r)] = source->vertexPosition(copy.vertices[4 * k + size_t(c)]);
        }
    }
    result->buildFaces(int(positions.size()), int(faceTotal), copy.counts.data(), corners.data());
    for (size_t i = 0; i < positions.size(); ++i)
        result->vertexAt(int(i))->position = positions[i];
    for (size_t k = 0; k < faceTotal; ++k) {
        KZFace *face = result->faceAt(int(k));
        std::copy(copy.uvs.begin() + long(4 * k), copy.uvs.begin() + long(4 * k + 4), face->uvs);
        // unwrap finds the slot to write back to through this link.
        result->setSourceFace(int(k), source->faceAt(copy.faceSlots[k]));
    }
    // Built from the final corners, so the two sides of a seam get separate edges and the island
    // search stops there.
    result->rebuildEdges();
}

} // namespace

// Cuts the source along its selected edges. The result is never null: without a source or a usable
// face it is an empty mesh, which unwrap recognises by its face count.
std::unique_ptr<KZMeshNode> KZUVUnwrapper::buildSeamMesh(const KZMeshNode *source)
{
    auto result = std::make_unique<KZMeshNode>();
    if (!source)
        return result;
    SeamFaces copy = copySeamFaces(source);
    if (copy.size() == 0)
        return result;
    joinCornersAcrossSeams(source, copy);
    buildFromSeamFaces(source, copy, result.get());
    return result;
}

// Lays the triangle flat with p0 at the origin and p1 on the positive U axis, lengths unchanged.
// Points (0,0,0), (2,0,0), (1,3,0) become (0,0), (2,0), (1,3). Since y is built from the
// triangle's own normal, the third point never falls below the axis, whichever way the triangle
// faces in space.
void KZUVUnwrapper::projectTriangle(const zvm::Vector3 &p0, const zvm::Vector3 &p1,
                                    const zvm::Vector3 &p2, zvm::Vector2 &z0, zvm::Vector2 &z1,
                                    zvm::Vector2 &z2)
{
    zvm::Vector3 x = p1 - p0;
    const float length = x.length();
    // A first side without length gets a zero axis instead of a division by zero.
    x = length > 0.0f ? x / length : zvm::Vector3();
    const zvm::Vector3 side = p2 - p0;
    const zvm::Vector3 z = x.cross(side).normalized();
    const zvm::Vector3 y = z.cross(x).normalized();
    z0 = zvm::Vector2(0.0f, 0.0f);
    z1 = zvm::Vector2(length, 0.0f);
    z2 = zvm::Vector2(side.dot(x), side.dot(y));
}

// Adds the two equations that ask a triangle's UVs w to be a rotated and evenly scaled copy of its
// flat shape z. The ids are vertex slots, each standing for a U and a V variable. The rows are not
// divided by the triangle's size, so larger triangles weigh more in the sum of squares.
void KZUVUnwrapper::addTriangleRows(KZLeastSquares &solver, const zvm::Vector3 &p0,
                                    const zvm::Vector3 &p1, const zvm::Vector3 &p2, int id0,
                                    int id1, int id2)
{
    zvm::Vector2 z0, z1, z2;
    projectTriangle(p0, p1, p2, z0, z1, z2);
    // b is 0 because projectTriangle puts z1 on the U axis, which is why v2 has no entry in the
    // first row and u2 none in the second. For the flat shape (0,0), (2,0), (1,3), a is 2, c is 1
    // and d is 3. Using that shape itself as the UVs, the first row gives -1 * 2 + 2 * 1 = 0 and
    // the second -3 * 2 + 2 * 3 = 0.
    const double a = double(z1.x - z0.x), b = double(z1.y - z0.y);
    const double c = double(z2.x - z0.x), d = double(z2.y - z0.y);
    const int u0 = 2 * id0, v0 = 2 * id0 + 1;
    const int u1 = 2 * id1, v1 = 2 * id1 + 1;
    const int u2 = 2 * id2, v2 = 2 * id2 + 1;
    // Real part of (z1 - z0)(w2 - w0) - (z2 - z0)(w1 - w0) = 0, then its imaginary part.
    solver.beginRow();
    solver.coefficient(u0, c - a);
    solver.coefficient(v0, b - d);
    solver.coefficient(u1, -c);
    solver.coefficient(v1, d);
    solver.coefficient(u2, a);
    solver.endRow();
    solver.beginRow();
    solver.coefficient(u0, d - b);
    solver.coefficient(v0, c - a);
    solver.coefficient(u1, -d);
    solver.coefficient(v1, -c);
    solver.coefficient(v2, a);
    solver.endRow();
}

// One-off solve: the system and its factorisation are dropped on return. uvs goes in as the pins'
// positions and the starting guess and comes out as the solution.
bool KZUVUnwrapper::solveIsland(const KZMeshNode *mesh, QVector<zvm::Vector2> &uvs,
                                const QVector<qint32> &pins, const QVector<qint32> &faces,
                                const QHash<qint32, qint32> &vertexSlot,
                                KZLeastSquares::Backend backend)
{
    if (!mesh)
        return false;
    KZLeastSquares solver(backend);
    uvSetUpSystem(solver, *mesh, faces, [&vertexSlot](qint32 v) { return vertexSlot.value(v, -1); },
                  uvs, pins);
    return uvSolveInto(solver, uvs);
}

// Picks the two vertices farthest apart along the longest axis of the island's box, since one
// fixed vertex would leave rotation and scale open. Two or more given pins are kept; a single one
// is replaced.
void KZUVUnwrapper::choosePins(const KZMeshNode *mesh, const QVector<qint32> &faces,
                               QVector<qint32> &pins)
{
    if (!mesh || faces.isEmpty() || pins.size() > 1)
        return;
    const KZFace *first = mesh->faceAt(faces.first());
    if (!first)
        return;
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    qint32 loVertex[3], hiVertex[3];
    std::fill(loVertex, loVertex + 3, first->vertexIndices[0]);
    std::fill(hiVertex, hiVertex + 3, first->vertexIndices[1]);
    for (qint32 f : faces) {
        const KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        for (int c = 0; c < uvCorners(face); ++c) {
            const qint32 v = face->vertexIndices[c];
            const zvm::Vector3 p = mesh->vertexPosition(v);
            for (int axis = 0; axis < 3; ++axis) {
                // The strict comparison keeps the first vertex found at an extreme, so the choice
                // follows the order of faces and corners.
                if (p[axis] < lo[axis]) {
                    lo[axis] = p[axis];
                    loVertex[axis] = v;
                }
                if (p[axis] > hi[axis]) {
                    hi[axis] = p[axis];
                    hiVertex[axis] = v;
                }
            }
        }
    }
    const float dx = std::fabs(hi[0] - lo[0]), dy = std::fabs(hi[1] - lo[1]),
                dz = std::fabs(hi[2] - lo[2]);
    // An axis wins only when strictly longer than both others; otherwise the third is taken.
    const int axis = dx > dy && dx > dz ? 0 : (dy > dx && dy > dz ? 1 : 2);
    qint32 low = loVertex[axis], high = hiVertex[axis];
    // Both pins must be different vertices. Extents of 2, 2 and 0 select the third axis, where the
    // first vertex visited is both lowest and highest; the first side of the first face is used
    // then.
    if (low == high) {
        low = first->vertexIndices[0];
        high = first->vertexIndices[1];
    }
    pins.clear();
    pins.append(low);
    pins.append(high);
}

// Solves each island around its selected and locked corners and writes the result to the source
// under one undo macro. It gathers slots and pins itself and does not use the island records. A
// null source gives no islands and so no edits.
void KZUVUnwrapper::relax(KZMeshNode *source)
{
    buildWorkMesh(source);
    buildIslands();
    KZUndoMacro macro(QStringLiteral("LSCM relax"));
    for (const std::unique_ptr<KZUVIsland> &island : islands) {
        QHash<qint32, qint32> slotMap;
        QVector<zvm::Vector2> uvs;
        QVector<qint32> pins;
        int corners = 0;
        for (qint32 f : island->faces) {
            const KZFace *face = workMesh->faceAt(f);
            for (int c = 0; c < uvCorners(face); ++c) {
                const qint32 v = face->vertexIndices[c];
                // Slots are handed out in order of first appearance, so uvs.size() is always the
                // next free one.
                if (!slotMap.contains(v)) {
                    slotMap.insert(v, uvs.size());
                    uvs.append(face->uvs[c]);
                }
                if (face->cornerFlags[c] & (KZFace::CornerSelected | KZFace::CornerLocked))
                    pins.append(v);
                ++corners;
            }
        }
        // Fewer than two pins leave rotation and scale undetermined, and with every corner pinned
        // nothing can move. Such an island keeps its UVs, as does one whose solve fails.
        if (pins.size() < 2 || pins.size() == corners)
            continue;
        if (!solveIsland(workMesh.get(), uvs, pins, island->faces, slotMap, backend))
            continue;
        const auto slotOf = [&slotMap](qint32 v) { return slotMap.value(v, -1); };
        // The solution goes through the working faces first, because editFaceUVs takes a face's
        // corners as one array.
        uvWriteCorners(*workMesh, island->faces, slotOf, uvs);
        for (qint32 f : island->faces) {
            const KZFace *face = workMesh->faceAt(f);
            const qint32 target = sourceFaceIndex.value(workMesh->sourceFace(f), -1);
            if (target >= 0)
                source->editFaceUVs(target, face->uvs);
        }
    }
    macro.end();
    // Emptied only now, since the write-back above reads the solved UVs and source faces from the
    // working mesh.
    vertexMap.clear();
    if (workMesh)
        workMesh->clear();
}

// Repeats the solve while the user moves UVs, using the records from fillIslandRecords. The
// current source UVs are read in, the island's kept system is solved again, and working mesh and
// source are updated. Which corners are pinned stays as it was when the records were filled; only
// their positions are taken anew.
void KZUVUnwrapper::liveRelax(KZMeshNode *source)
{
    if (!source || !workMesh)
        return;
    bool changed = false;
    for (const std::unique_ptr<KZUVIsland> &island : islands) {
        if (!island->usePins || !island->solver)
            continue;
        // Reads one corner per vertex, which brings in the moved pins. Face and corner are checked
        // on each call because the source can have changed since the records were filled.
        for (int k = 0; k < island->uvSources.size(); ++k) {
            const KZUVCornerRef ref = island->uvSources.at(k);
            const KZFace *face = ref.face >= 0 && ref.face < source->faceCount() ? source->faceAt(ref.face) : nullptr;
            if (face && ref.corner < uvCorners(face))
                island->uvs[k] = face->uvs[ref.corner];
        }
        // Pins are locked variables, so their new values change only the right-hand side and the
        // factorisation remains valid.
        for (int k = 0; k < island->uvs.size(); ++k) {
            island->solver->setVariable(2 * k, double(island->uvs.at(k).x));
            island->solver->setVariable(2 * k + 1, double(island->uvs.at(k).y));
        }
        if (!uvSolveInto(*island->solver, island->uvs))
            continue;
        for (int k = 0; k < island->faces.size(); ++k) {
            KZFace *face = workMesh->faceAt(island->faces.at(k));
            const qint32 target = island->sourceFaces.at(k);
            const KZFace *sourceFace = target >= 0 && target < source->faceCount() ? source->faceAt(target) : nullptr;
            for (int c = 0; c < uvCorners(face); ++c)
                face->uvs[c] = island->uvs.at(island->cornerSlots.at(4 * k + c));
            // A source face that no longer has as many corners as its working copy is not written.
            if (!sourceFace || sourceFace->cornerCount != face->cornerCount)
                continue;
            zvm::Vector2 uvs[4];
            // Starting from the source's own values keeps the fourth UV of a triangle as it was,
            // since only the corners in use are replaced.
            std::copy(sourceFace->uvs, sourceFace->uvs + 4, uvs);
            std::copy(face->uvs, face->uvs + uvCorners(face), uvs);
            source->setFaceUVs(target, uvs);
            changed = true;
        }
    }
    // Marked once after all islands rather than per face, and not at all when nothing was written.
    if (changed)
        source->setDirty(KZMeshNode::DirtyUVs);
}

// Cuts the mesh along its selected edges, flattens each island, matches its UV area to its 3D
// area, packs the islands and writes the UVs back. All steps before the last work on the copy, so
// the source is untouched until then. The timer is read after each stage, so the timings add up to
// the whole run.
void KZUVUnwrapper::unwrap(KZMeshNode *source)
{
    timings = Timings();
    closedIslands = 0;
    if (!source)
        return;
    QElapsedTimer timer;
    timer.start();

    // A lookup from face address to slot made for this call; sourceFaceIndex belongs to the
    // working mesh and is not used here.
    QHash<const KZFace *, qint32> sourceIndex;
    for (int f = 0; f < source->faceCount(); ++f) {
        const KZFace *face = source->faceAt(f);
        if (face && face->cornerCount >= 3)
            sourceIndex.insert(face, f);
    }
    std::unique_ptr<KZMeshNode> copy = buildSeamMesh(source);
    if (copy->faceCount() == 0)
        return;
    std::vector<QVector<qint32>> parts;
    {
        std::vector<char> taken(size_t(copy->faceCount()), 0);
        for (int f = 0; f < copy->faceCount(); ++f) {
            if (!taken[size_t(f)])
                parts.push_back(uvGrowFaces(*copy, f, taken));
        }
    }
    for (const QVector<qint32> &faces : parts)
        closedIslands += uvIslandClosed(*copy, faces) ? 1 : 0;
    timings.seamCopy = uvMsSince(timer);

    // Flatten each island between two pins, then ten further rounds from the faces' UVs; the
    // rounds change only the right-hand side, so they reuse the island's factorisation.
    std::vector<qint32> slotOfVertex(size_t(copy->vertexCount()), -1);
    const auto slotOf = [&slotOfVertex](qint32 v) {
        return v >= 0 && size_t(v) < slotOfVertex.size() ? slotOfVertex[size_t(v)] : -1;
    };
    for (const QVector<qint32> &faces : parts) {
        QVector<qint32> vertices;
        QVector<zvm::Vector2> uvs;
        for (qint32 f : faces) {
            const KZFace *face = copy->faceAt(f);
            for (int c = 0; c < uvCorners(face); ++c) {
                const qint32 v = face->vertexIndices[c];
                // The table serves all islands in turn, so a negative entry means that this island
                // has not met the vertex yet.
                if (slotOfVertex[size_t(v)] < 0) {
                    slotOfVertex[size_t(v)] = vertices.size();
                    vertices.append(v);
                    uvs.append(face->uvs[c]);
                }
            }
        }
        QVector<qint32> pins;
        choosePins(copy.get(), faces, pins);
        KZLeastSquares solver(backend);
        uvSetUpSystem(solver, *copy, faces, slotOf, uvs, pins);
        // If the first solve fails, the island keeps the UVs it came with and still goes on to
        // scaling and packing.
        if (uvSolveInto(solver, uvs)) {
            uvWriteCorners(*copy, faces, slotOf, uvs);
            // The pins keep their UVs from round to round, so with a factorisation in place each
            // solve returns its stored solution. The rounds make a difference when the solve is
            // iterative: each one starts from the previous result and adds up to 100 iterations.
            for (int round = 0; round < 10; ++round) {
                for (qint32 f : faces) {
                    const KZFace *face = copy->faceAt(f);
                    for (int c = 0; c < uvCorners(face); ++c)
                        uvs[slotOfVertex[size_t(face->vertexIndices[c])]] = face->uvs[c];
                }
                for (int k = 0; k < uvs.size(); ++k) {
                    solver.setVariable(2 * k, double(uvs.at(k).x));
                    solver.setVariable(2 * k + 1, double(uvs.at(k).y));
                }
                if (!uvSolveInto(solver, uvs))
                    break;
                uvWriteCorners(*copy, faces, slotOf, uvs);
            }
        }
        // Clears only the entries this island used, so the cost follows the island's size and not
        // that of the whole mesh.
        for (qint32 v : vertices)
            slotOfVertex[size_t(v)] = -1;
    }
    timings.solve = uvMsSince(timer);
    if (stageObserver)
        stageObserver(Solved, *copy, parts);

    // Scale each island so that its UV area equals its 3D area.
    for (const QVector<qint32> &faces : parts) {
        // Area grows with the square of the scale, hence the square root: a 3D area of 4 against a
        // UV area of 1 gives a factor of 2. The islands then keep their relative sizes when
        // packed.
        double area3D = 0.0, areaUV = 0.0;
        for (qint32 f : faces) {
            const KZFace *face = copy->faceAt(f);
            const qint32 *v = face->vertexIndices;
            const zvm::Vector2 *uv = face->uvs;
            area3D += triangleArea(copy->vertexPosition(v[0]), copy->vertexPosition(v[1]),
                                   copy->vertexPosition(v[2]));
            areaUV += triangleArea(zvm::Vector3(uv[0]), zvm::Vector3(uv[1]), zvm::Vector3(uv[2]));
            if (face->cornerCount >= 4) {
                area3D += triangleArea(copy->vertexPosition(v[0]), copy->vertexPosition(v[2]),
                                       copy->vertexPosition(v[3]));
                areaUV += triangleArea(zvm::Vector3(uv[2]), zvm::Vector3(uv[3]), zvm::Vector3(uv[0]));
            }
        }
        const float factor = float(std::sqrt(area3D / areaUV));
        // Written as a negated comparison so that a NaN area is refused too. The division above
        // may have yielded infinity or NaN by then, but such a factor is not used.
        if (!(areaUV > 1e-12) || !std::isfinite(factor))
            continue;
        // Scaling about the origin also shifts the island, which does no harm as packing places it
        // anew.
        uvTransformFaces(*copy, faces, factor, zvm::Vector2());
    }
    timings.scale = uvMsSince(timer);
    if (stageObserver)
        stageObserver(Scaled, *copy, parts);

    packIslands(copy.get(), parts);
    timings.pack = uvMsSince(timer);
    if (stageObserver)
        stageObserver(Packed, *copy, parts);

    // One undoable edit per face; a face holding a non-finite UV is not written.
    for (int f = 0; f < copy->faceCount(); ++f) {
        const KZFace *face = copy->faceAt(f);
        const qint32 target = sourceIndex.value(copy->sourceFace(f), -1);
        bool finite = true;
        for (int c = 0; c < uvCorners(face); ++c)
            finite = finite && uvFinite(face->uvs[c]);
        if (target >= 0 && finite)
            source->editFaceUVs(target, face->uvs);
    }
    // Freed before the last reading, so releasing the copy counts towards the undo time.
    copy.reset();
    timings.undo = uvMsSince(timer);
}

// Moves the faces' UVs into a cell at (ox, oy). Both directions are divided by the longer extent,
// so with equal sx and sy the proportions survive: an island of 2 by 1 fitted with 0.475 becomes
// 0.475 by 0.2375.
void KZUVUnwrapper::fitIsland(KZMeshNode *mesh, const QVector<qint32> &faces, float ox, float oy,
                              float sx, float sy)
{
    if (!mesh)
        return;
    float minU, minV, maxU, maxV;
    uvBounds(*mesh, faces, 1e+33f, minU, minV, maxU, maxV);
    const float extent = std::max(maxV - minV, maxU - minU);
    // An island without noticeable extent stays as it is, because the division below would blow it
    // up.
    if (extent > -1e-05f && extent < 1e-05f)
        return;
    const float inverse = 1.0f / extent;
    for (qint32 f : faces) {
        KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        for (int c = 0; c < uvCorners(face); ++c) {
            const zvm::Vector2 uv = face->uvs[c];
            face->uvs[c] = zvm::Vector2((uv.x - minU) * inverse * sx + ox,
                                        (uv.y - minV) * inverse * sy + oy);
        }
    }
}

// Places the islands side by side by moving them without rotation. It looks for a square that
// holds all boxes, falls back to a plain grid when none is found, and shrinks the layout if it
// exceeds the unit square.
void KZUVUnwrapper::packIslands(KZMeshNode *mesh, const std::vector<QVector<qint32>> &parts) const
{
    if (!mesh || parts.empty())
        return;
    std::vector<KZPackSize> sizes;
    double boxArea = 0.0;
    float widest = 0.0f, tallest = 0.0f;
    for (const QVector<qint32> &faces : parts) {
        float minU, minV;
        const KZPackSize size = uvIslandBox(*mesh, faces, minU, minV);
        sizes.push_back(size);
        boxArea += double(size.first) * double(size.second);
        widest = std::max(widest, size.first);
        tallest = std::max(tallest, size.second);
    }

    // The smallest square bin side, from 1.0 in steps of 0.1 below 10.0, that holds every box.
    t_algoMaxRects packer;
    KZPackResult placed;
    bool packed = false;
    float side = 1.0f;
    do {
        // A side that cannot hold the boxes is passed over (the slack keeps rounding on the safe side).
        const bool hopeless = binPreCheck
                              && (widest > side || tallest > side
                                  || boxArea > double(side) * double(side) * (1.0 + 1e-5));
        if (!hopeless) {
            bool success = false;
            placed = packer.run(sizes, side, side, success);
            if (success && !placed.empty()) {
                packed = true;
                break;
            }
        }
        side += 0.1f;
    } while (side < 10.0f);

    if (!packed) {
        const int n = int(parts.size());
        // Adding almost 1 before cutting off rounds the root up but leaves whole roots alone: 4
        // islands give 2 columns, 5 give 3. Island 4 of 5 then sits in column 1, row 1, at (1/3,
        // 1/3).
        const int columns = int(std::sqrt(double(n)) + 0.9999999999);
        const float cell = 1.0f / float(columns);
        for (int i = 0; i < n; ++i) {
            // Each island fills at most 0.95 of its cell, which leaves a gap to its neighbours.
            fitIsland(mesh, parts[size_t(i)], float(i % columns) * cell, float(i / columns) * cell,
                      0.95f * cell, 0.95f * cell);
        }
        return;
    }

    for (const QVector<qint32> &faces : parts) {
        float minU, minV;
        // The size is the key to the packer's result, so it has to come out exactly as in the
        // first loop. It does because an island's UVs are not touched before its own turn.
        const KZPackSize size = uvIslandBox(*mesh, faces, minU, minV);
        const auto range = placed.equal_range(size);
        if (range.first == range.second)
            continue;
        const auto entry = std::prev(range.second);
        uvTransformFaces(*mesh, faces, 1.0f,
                         zvm::Vector2(entry->second.first - minU, entry->second.second - minV));
        // Islands of equal size share a key; removing the entry used makes the next one take a
        // different place.
        placed.erase(entry);
    }

    // Scale a layout larger than the unit square into [0.01, 0.99] on its longer side.
    float minU = FLT_MAX, minV = FLT_MAX, maxU = -FLT_MAX, maxV = -FLT_MAX;
    for (const QVector<qint32> &faces : parts) {
        float a, b, c, d;
        uvBounds(*mesh, faces, FLT_MAX, a, b, c, d);
        minU = std::min(minU, a);
        minV = std::min(minV, b);
        maxU = std::max(maxU, c);
        maxV = std::max(maxV, d);
    }
    // Measured from the UVs themselves, so the free margin around the boxes does not count. A
    // layout that already fits keeps its scale.
    const float width = std::fabs(maxU - minU), height = std::fabs(maxV - minV);
    if (width <= 1.0f && height <= 1.0f)
        return;
    // A layout 1.4 wide and 0.9 high gets the factor 0.7, which makes it 0.98 wide. One factor for
    // all islands keeps their relative sizes and the gaps in proportion.
    const float scale = 0.98f / std::max(width, height);
    for (const QVector<qint32> &faces : parts)
        uvTransformFaces(*mesh, faces, scale, zvm::Vector2(0.01f, 0.01f));
}
