// The extrude operation: the working copy of the selected faces, the two ways a drag value places
// its vertices, and the commit that turns it into undoable edits of the real meshes.
#include "edit/kzeditextrude.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QSet>
#include <QtDebug>

using zvm::Vector3;

namespace {

// A null face is an empty slot. Two-corner line polygons are left out because they have no plane
// to extrude from.
bool extrudeTakesFace(const KZFace *face)
{
    return face && face->cornerCount >= 3 && face->cornerCount <= 4 && (face->flags & KZFace::Selected);
}

// Fills in only the identity of the face; addWorkingFaces adds the working face, normal and centre
// later. The mirrored mark decides at commit whether the cap gets selected.
std::unique_ptr<KZExtrudeFace> extrudeFaceRecord(KZMeshNode *mesh, int f, quint8 mirrored)
{
    auto record = std::make_unique<KZExtrudeFace>();
    record->mesh = mesh;
    record->face = mesh->faceAt(f);
    record->faceIndex = f;
    record->mirrored = mirrored;
    return record;
}

QString extrudeText(const char *text)
{
    return QCoreApplication::translate("KZToolExtrude", text);
}

} // namespace

// The working mesh is emptied but not deleted, since the caller owns it. The records go together
// because m_workingFaces points into the groups and m_borderVertices into the border edges, so
// keeping one without the other would leave dangling pointers.
void KZExtrude::clear()
{
    if (m_working)
        m_working->clear();
    m_working = nullptr;
    m_groups.clear();
    m_workingFaces.clear();
    m_borderEdges.clear();
    m_borderVertices.clear();
    m_directions.clear();
}

// --- Build ----------------------------------------------------------------------------------------

void KZExtrude::build(KZMeshNode *working, const QList<KZMeshNode *> &meshes, int mode, bool perFaces,
                      const KZCameraNode *symmetryCamera)
{
    clear();
    m_working = working;
    if (!working)
        return;
    // The order matters: faces need the vertex map, directions need the face normals, and border
    // edges need the rebuilt edges. The positions stored at the end are the snapshot that
    // applyDistance and applyOffset start from.
    collectGroups(meshes, mode, perFaces, symmetryCamera);
    addWorkingVertices();
    addWorkingFaces();
    working->rebuildEdges();
    collectDirections();
    if (mode == Offset)
        collectBorderEdges();
    working->setDirty(KZMeshNode::DirtyAll);
    working->storePositions(false);
}

// Grouping: one group per face (Per Faces, except in Solidify) or one per mesh.
void KZExtrude::collectGroups(const QList<KZMeshNode *> &meshes, int mode, bool perFaces, const KZCameraNode *camera)
{
    // Solidify ignores Per Faces and treats the faces of a mesh as one shell.
    const bool perFace = perFaces && mode != Solidify;
    for (KZMeshNode *mesh : meshes) {
        if (!mesh || mesh->isLocked() || mesh->isDeleted())
            continue;
        // A lattice keeps its topology: only Move Vertex may change it.
        if (mode != MoveVertex && mesh->isTopologyLocked())
            continue;
        // Remembers the group count so that mirror faces are searched only for a mesh that
        // contributed a group.
        const std::size_t before = m_groups.size();
        std::unique_ptr<KZExtrudeGroup> region;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            if (!extrudeTakesFace(mesh->faceAt(f)))
                continue;
            // The region group is made at the first selected face, so a mesh without one leaves no
            // empty group behind.
            if (perFace || !region) {
                auto group = std::make_unique<KZExtrudeGroup>();
                group->mesh = mesh;
                if (perFace)
                    m_groups.push_back(std::move(group));
                else
                    region = std::move(group);
            }
            KZExtrudeGroup *target = perFace ? m_groups.back().get() : region.get();
            target->faces.push_back(extrudeFaceRecord(mesh, f, 0));
        }
        if (region)
            m_groups.push_back(std::move(region));
        // The region must already be in m_groups here, because addMirrorFaces finds the groups of
        // this mesh by walking that list.
        if (m_groups.size() > before && camera)
            addMirrorFaces(camera, mesh, m_groups);
    }
}

// One working vertex per (group, mesh vertex), in order of first appearance.
void KZExtrude::addWorkingVertices()
{
    // Groups do not share working vertices, which is what lets them separate. Two quads with a
    // common edge get 6 working vertices as one group but 8 with Per Faces, 4 for each.
    for (const auto &group : m_groups) {
        KZMeshNode *mesh = group->mesh;
        for (const auto &record : group->faces) {
            const KZFace *face = mesh->faceAt(record->faceIndex);
            for (int c = 0; c < face->cornerCount; ++c) {
                const qint32 v = face->vertexIndices[c];
                if (group->workingMap.contains(v))
                    continue;
                const qint32 w = m_working->appendVertex(mesh->vertexPosition(v));
                // The list keeps the order for the commit; the two maps are inverses, one leading
                // from mesh to working vertex and the other back when the sides are built.
                group->vertices.append(v);
                group->workingMap.insert(v, w);
                group->sourceMap.insert(w, v);
            }
        }
    }
}

// The working faces, with their normals and centres from the working positions.
void KZExtrude::addWorkingFaces()
{
    for (const auto &group : m_groups) {
        for (const auto &record : group->faces) {
            const KZFace *face = group->mesh->faceAt(record->faceIndex);
            const int n = face->cornerCount;
            // Working corners keep the corner order of the mesh face. commitFace relies on this
            // when it pairs working side i with the UVs and colours of source corner i.
            qint32 corners[4] = {0, 0, 0, 0};
            Vector3 p[4];
            for (int c = 0; c < n; ++c) {
                corners[c] = group->workingMap.value(face->vertexIndices[c]);
                p[c] = m_working->vertexPosition(corners[c]);
            }
            record->workingFace = m_working->appendFace(n, corners);
            if (n == 3) {
                triangleNormal(record->normal, p[0], p[1], p[2]);
                record->centre = (p[0] + p[1] + p[2]) * 0.33333334f;
            } else {
                quadNormal(record->normal, p[0], p[1], p[2], p[3]);
                record->centre = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
            }
            // The key is the address of the working face record, so an entry is valid only while
            // the working mesh keeps that record in place.
            m_workingFaces.insert(m_working->faceAt(record->workingFace), record.get());
        }
    }
}

// Each working vertex's direction: the normalised sum of its faces' normals.
void KZExtrude::collectDirections()
{
    // Directions have unit length, so a drag moves vertices, not faces, by the given value. Where
    // normals (0, 0, 1) and (1, 0, 0) meet, the direction is about (0.71, 0, 0.71), and a value of
    // 2 lifts each of the two faces by about 1.41.
    m_directions.resize(m_working->vertexCount());
    for (int k = 0; k < m_working->vertexCount(); ++k) {
        Vector3 sum;
        for (qint32 wf : m_working->vertexAt(k)->faces) {
            if (const KZExtrudeFace *record = m_workingFaces.value(m_working->faceAt(wf), nullptr))
                sum += record->normal;
        }
        normalizeVector3(sum);
        m_directions[k] = sum;
    }
}

void KZExtrude::addMirrorFaces(const KZCameraNode *camera, KZMeshNode *mesh,
                               std::vector<std::unique_ptr<KZExtrudeGroup>> &groups)
{
    if (!camera || !mesh)
        return;
    // Faces already extruded by a group of this mesh are passed over, so that no face is
    // extruded twice (with Per Faces a selected partner has its own group).
    QSet<int> held;
    // The set is filled from all groups of the mesh before any partner is searched. If faces 4 and
    // 9 mirror each other and both are selected, both are held from the start and neither is added
    // again.
    for (const auto &group : groups) {
        if (group->mesh != mesh)
            continue;
        for (const auto &record : group->faces)
            held.insert(record->faceIndex);
    }
    for (const auto &group : groups) {
        if (group->mesh != mesh)
            continue;
        // Records appended here are visited too.
        for (std::size_t i = 0; i < group->faces.size(); ++i) {
            // The loop goes by index because push_back below may move the vector's storage. It
            // ends because every partner found joins the held set and cannot be found a second
            // time.
            const int partner = mesh->findMirrorFace(camera, group->faces[i]->faceIndex, held);
            if (partner < 0)
                continue;
            held.insert(partner);
            group->faces.push_back(extrudeFaceRecord(mesh, partner, 1));
        }
    }
}

// Finds the outline of each group and the direction in which every outline edge slides for an
// inset. Since groups have their own working vertices, an edge between two groups is a border for
// both, even if the faces adjoin in the mesh.
void KZExtrude::collectBorderEdges()
{
    KZMeshNode *working = m_working;
    for (int wf = 0; wf < working->faceCount(); ++wf) {
        const KZFace *face = working->faceAt(wf);
        const KZExtrudeFace *record = face ? m_workingFaces.value(face, nullptr) : nullptr;
        if (!record)
            continue;
        const int n = face->cornerCount;
        for (int i = 0; i < n; ++i) {
            const KZEdge *edge = working->findEdge(face->vertexIndices[i], face->vertexIndices[(i + 1) % n]);
            // An edge with two working faces lies inside the group and stays where it is.
            if (!edge || edge->faces.size() != 1)
                continue;
            auto border = std::make_unique<KZExtrudeBorderEdge>();
            border->key = edge->key();
            border->first = working->vertexPosition(qint32(edge->lower));
            border->second = working->vertexPosition(qint32(edge->higher));
            border->movedFirst = border->first;
            border->movedSecond = border->second;
            // The vector from the nearest point on the edge's line to the face centre is
            // perpendicular to the edge. In a unit square with the edge along y = 0, the centre
            // (0.5, 0.5) and nearest point (0.5, 0) give (0, 1).
            Vector3 inward = record->centre - closestPointOnLine(record->centre, border->first, border->second);
            normalizeVector3(inward);
            border->inward = inward;
            m_borderEdges.push_back(std::move(border));
        }
    }
    // Each border vertex takes the first two border edges that end at it.
    QHash<qint32, QVector<KZExtrudeBorderEdge *>> ends;
    // A QHash has no fixed iteration order, so the vertices are also listed as they first appear.
    QVector<qint32> order;
    for (const auto &border : m_borderEdges) {
        for (qint32 v : {KZEdge::lowerOfKey(border->key), KZEdge::higherOfKey(border->key)}) {
            if (!ends.contains(v))
                order.append(v);
            ends[v].append(border.get());
        }
    }
    for (qint32 v : qAsConst(order)) {
        const QVector<KZExtrudeBorderEdge *> &list = ends[v];
        // One edge gives no second line to intersect, so the vertex gets no entry and applyOffset
        // does not move it.
        if (list.size() < 2) {
            qDebug("hash not found");
            continue;
        }
        m_borderVertices.insert(v, qMakePair(list.at(0), list.at(1)));
    }
}

// --- Apply ----------------------------------------------------------------------------------------

void KZExtrude::applyDistance(float value)
{
    // Each call starts from the stored positions, not the current ones, so repeated calls during a
    // drag do not add up. Positions are written directly, without undo, because only the working
    // copy changes.
    KZMeshNode *working = m_working;
    if (!working)
        return;
    const int count = qMin(working->vertexCount(), m_directions.size());
    for (int k = 0; k < count; ++k) {
        if (KZVertex *vertex = working->vertexAt(k))
            vertex->position = working->storedPosition(k) + m_directions.at(k) * value;
    }
    working->setDirty(KZMeshNode::DirtyGeometry);
}

// Slides every border edge inwards, parallel to itself, and puts each border vertex where its two
// moved edges meet. With a unit square and a value of 0.1, the edges on x = 0 and y = 0 move to
// 0.1 and their corner goes from (0, 0) to (0.1, 0.1). Vertices inside the group do not move.
void KZExtrude::applyOffset(float value)
{
    KZMeshNode *working = m_working;
    if (!working)
        return;
    // All edges are moved before any vertex is placed, since each vertex needs both of its edges
    // at their new position.
    for (const auto &border : m_borderEdges) {
        if (!working->findEdgeByKey(border->key))
            continue;
        border->movedFirst = border->first + border->inward * value;
        border->movedSecond = border->second + border->inward * value;
    }
    for (auto it = m_borderVertices.cbegin(); it != m_borderVertices.cend(); ++it) {
        const qint32 k = it.key();
        KZVertex *vertex = k >= 0 && k < working->vertexCount() ? working->vertexAt(k) : nullptr;
        if (!vertex)
            continue;
        const KZExtrudeBorderEdge *e1 = it.value().first;
        const KZExtrudeBorderEdge *e2 = it.value().second;
        Vector3 closest[2];
        // If no meeting point is found, the vertex moves by the mean of both inward directions.
        // For two edges in one straight line, each with inward (0, 1), a value of 0.1 gives a
        // shift of (0, 0.1), the same as that of the edges.
        if (angleBetweenLines(closest, e1->movedFirst, e1->movedSecond, e2->movedFirst, e2->movedSecond))
            vertex->position = (closest[0] + closest[1]) * 0.5f;
        else
            vertex->position = working->storedPosition(k) + (e1->inward + e2->inward) * (0.5f * value);
    }
    working->setDirty(KZMeshNode::DirtyGeometry);
}

// --- Commit ---------------------------------------------------------------------------------------

bool KZExtrude::commit(KZSolution *solution, int mode, float value)
{
    // New positions come from the working copy, so applyDistance or applyOffset must have run for
    // the final value. Here value matters only by its sign, and only in Solidify.
    if (!solution || !m_working)
        return false;
    bool anything = false;
    for (const auto &group : m_groups)
        anything = anything || (group->mesh && !group->faces.empty());
    // Decided before a macro is opened, so that a refusal adds no undo step.
    if (!anything)
        return false;
    if (mode == MoveVertex) {
        commitMove(solution);
        return true;
    }
    KZUndoMacro macro(solution, extrudeText("Extrude"));
    for (const auto &group : m_groups) {
        if (group->mesh)
            commitGroup(*group, mode, value);
    }
    return true;
}

// Moves the existing vertices to their working positions; no faces or vertices are added, which is
// why this mode can take meshes of fixed topology.
void KZExtrude::commitMove(KZSolution *solution)
{
    KZUndoMacro macro(solution, extrudeText("Move"));
    for (const auto &group : m_groups) {
        KZMeshNode *mesh = group->mesh;
        if (!mesh)
            continue;
        for (qint32 v : qAsConst(group->vertices)) {
            const qint32 w = group->workingMap.value(v, -1);
            // Indices were recorded at build time, so they are checked against both meshes as they
            // are now.
            if (v >= mesh->vertexCount() || !mesh->vertexAt(v) || w < 0 || w >= m_working->vertexCount())
                continue;
            mesh->moveVertex(v, mesh->vertexPosition(v), m_working->vertexPosition(w));
        }
        mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
}

void KZExtrude::commitGroup(KZExtrudeGroup &group, int mode, float value)
{
    KZMeshNode *mesh = group.mesh;
    // The cap vertices, one per vertex of the group (undoable, so undo leaves none behind).
    group.newMap.clear();
    // All cap vertices are made before the first face, because neighbouring faces of the group
    // share them. Caps of one group therefore stay joined.
    for (qint32 v : qAsConst(group.vertices)) {
        const qint32 w = group.workingMap.value(v);
        group.newMap.insert(v, mesh->addVertex(m_working->vertexPosition(w)));
    }
    for (const auto &record : group.faces) {
        const int f = record->faceIndex;
        const int wf = record->workingFace;
        if (wf < 0 || wf >= m_working->faceCount() || !m_working->faceAt(wf) || f < 0 || f >= mesh->faceCount()
            || !mesh->faceAt(f))
            continue;
        commitFace(group, *record, mode, value);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void KZExtrude::commitFace(KZExtrudeGroup &group, const KZExtrudeFace &record, int mode, float value)
{
    KZMeshNode *mesh = group.mesh;
    // A negative Solidify value puts the new shell behind the source faces. At -0.2 the cap and
    // sides are flipped and the source stays as it is; at 0.2 only the source is flipped.
    const bool flipNew = mode == Solidify && value < 0.0f;
    const int f = record.faceIndex;
    // Both faces are copied, so the reads below do not depend on what adding faces does to the
    // records.
    const KZFace source = *mesh->faceAt(f);
    const KZFace workingFace = *m_working->faceAt(record.workingFace);
    const int n = source.cornerCount;

    // Cap: the face on the new vertices, with the face's shader, UVs and colours.
    qint32 capCorners[4] = {0, 0, 0, 0};
    for (int c = 0; c < n; ++c)
        capCorners[c] = group.newMap.value(source.vertexIndices[c]);
    const int cap = mesh->addFace(n, capCorners);
    if (cap >= 0) {
        mesh->editFaceShader(cap, source.shaderIndex);
        mesh->editFaceUVs(cap, source.uvs);
        const zvm::Vector4 colors[4] = {source.color(0), source.color(1), source.color(2), source.color(3)};
        mesh->editFaceColors(cap, colors);
        // Mirrored caps stay unselected, so the selection remains on the faces the user chose and
        // their partners are found again by the next build.
        if (!record.mirrored)
            mesh->selectFace(cap, true);
        if (flipNew)
            mesh->flipFace(cap);
    }

    // Sides along the group's border: (a, b, b', a') face outwards for positive values.
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        // The border is read from the working mesh, because in the real mesh an edge of the group
        // may also belong to unselected faces. Edges inside the group get no side.
        const KZEdge *edge = m_working->findEdge(workingFace.vertexIndices[i], workingFace.vertexIndices[j]);
        if (!edge || edge->faces.size() != 1)
            continue;
        const qint32 a = group.sourceMap.value(workingFace.vertexIndices[i]);
        const qint32 b = group.sourceMap.value(workingFace.vertexIndices[j]);
        // For an edge from 0 to 1 with cap vertices 8 and 9 the side is 0, 1, 9, 8. It runs along
        // the source edge as the source face did, and against the cap on the upper edge, so the
        // windings agree.
        const qint32 quad[4] = {a, b, group.newMap.value(b), group.newMap.value(a)};
        const int side = mesh->addFace(4, quad);
        if (side < 0)
            continue;
        // Each cap corner repeats the UV and colour of the source corner it was raised from.
        const zvm::Vector2 uvs[4] = {source.uvs[i], source.uvs[j], source.uvs[j], source.uvs[i]};
        const zvm::Vector4 colors[4] = {source.color(i), source.color(j), source.color(j), source.color(i)};
        mesh->editFaceShader(side, source.shaderIndex);
        mesh->editFaceUVs(side, uvs);
        mesh->editFaceColors(side, colors);
        if (flipNew)
            mesh->flipFace(side);
    }

    // The source face goes (Default, Offset) or turns round under the new shell (Solidify).
    if (mode == Solidify) {
        if (value > 0.0f)
            mesh->flipFace(f);
    } else {
        mesh->deleteFace(f);
    }
}
