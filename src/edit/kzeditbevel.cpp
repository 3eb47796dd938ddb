#include "edit/kzeditbevel.h"

#include "edit/kzeditfaces.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QVector>

#include <utility>

using kzeditfaces::cornerIndex;
using kzeditfaces::faceOf;
using kzeditfaces::vertexExists;
using zvm::Vector3;

namespace {

// The neighbour of end v of the edge {v, other} in the face: the third corner of a triangle; in a
// quad the corner after v, or the one before it when the corner after v is the other end.
qint32 bevelNeighbourOf(const KZFace *face, qint32 v, qint32 other)
{
    const int n = face->cornerCount;
    if (n == 3) {
        for (int c = 0; c < 3; ++c) {
            if (face->vertexIndices[c] != v && face->vertexIndices[c] != other)
                return face->vertexIndices[c];
        }
        return v;
    }
    const int c = cornerIndex(face, v);
    const qint32 after = face->vertexIndices[(c + 1) % n];
    return after == other ? face->vertexIndices[(c + n - 1) % n] : after;
}

Vector3 bevelDirection(const KZMeshNode *mesh, qint32 from, qint32 to)
{
    return (mesh->vertexPosition(to) - mesh->vertexPosition(from)).normalized();
}

// The corner number of (face, vertex) in the record: 0, 1 in the first face at the lower and the
// higher end, 2, 3 in the second at the higher and the lower end; -1 when not a corner of it.
int bevelCornerNumber(const KZBevelEdge &record, int face, qint32 v)
{
    if (face == record.faces[0])
        return v == record.lower ? 0 : v == record.higher ? 1 : -1;
    if (face == record.faces[1])
        return v == record.higher ? 2 : v == record.lower ? 3 : -1;
    return -1;
}

// The record of a selected edge between two faces of three or more corners; false for others.
bool bevelRecord(KZMeshNode *mesh, KZEdge *edge, KZBevelEdge &record)
{
    const qint32 lower = qint32(edge->lower);
    const qint32 higher = qint32(edge->higher);
    if (!(edge->flags & KZEdge::Selected) || edge->faces.size() != 2 || !vertexExists(mesh, lower)
        || !vertexExists(mesh, higher))
        return false;
    const KZFace *first = faceOf(mesh, edge->faces.at(0));
    const KZFace *second = faceOf(mesh, edge->faces.at(1));
    if (!first || !second || first->cornerCount <= 2 || second->cornerCount <= 2 || first == second)
        return false;
    record.mesh = mesh;
    record.edge = edge;
    record.lower = lower;
    record.higher = higher;
    record.faces[0] = edge->faces.at(0);
    record.faces[1] = edge->faces.at(1);
    const int c = cornerIndex(first, lower);
    record.forward = first->vertexIndices[(c + 1) % first->cornerCount] == higher;
    record.direction[0] = bevelDirection(mesh, lower, bevelNeighbourOf(first, lower, higher));
    record.direction[1] = bevelDirection(mesh, higher, bevelNeighbourOf(first, higher, lower));
    record.direction[2] = bevelDirection(mesh, higher, bevelNeighbourOf(second, higher, lower));
    record.direction[3] = bevelDirection(mesh, lower, bevelNeighbourOf(second, lower, higher));
    const Vector3 a = mesh->vertexPosition(lower);
    const Vector3 b = mesh->vertexPosition(higher);
    record.base[0] = a;
    record.base[1] = b;
    record.base[2] = b;
    record.base[3] = a;
    for (int k = 0; k < 4; ++k)
        record.position[k] = record.base[k];
    return true;
}

// The bevel edges ending at one vertex and the vertices made for it.
struct BevelSlid
{
    QVector<Vector3> positions;
    QVector<int> vertices;
};

// A face on a bevelled edge and the records that lie on it.
struct BevelFace
{
    int face = -1;
    QVector<int> records;
};

// Same-value commands whose undo gives the restored edges their selection and weight back: the
// bevelled edges', and those of the other sides of the faces the bevel replaces.
void bevelKeepEdgeAttributes(KZBevelGroup &group)
{
    KZMeshNode *mesh = group.mesh;
    QSet<quint64> kept;
    for (KZBevelEdge &record : group.edges) {
        const KZEdge *edge = mesh->findEdge(record.lower, record.higher);
        if (!edge)
            continue;
        kept.insert(edge->key());
        if (edge->flags & KZEdge::Selected)
            mesh->selectEdge(edge, true);
        mesh->keepEdgeWeight(edge);
    }
    for (const KZBevelEdge &record : group.edges) {
        for (int f : record.faces) {
            const KZFace *face = faceOf(mesh, f);
            if (!face)
                continue;
            for (const kzeditfaces::FaceSide &side : kzeditfaces::FaceSides(face)) {
                const KZEdge *edge = mesh->findEdge(side.a, side.b);
                if (!edge || kept.contains(edge->key()))
                    continue;
                kept.insert(edge->key());
                if (edge->flags & KZEdge::Selected)
                    mesh->selectEdge(edge, true);
                if (mesh->edgeWeight(edge) != 0.0f)
                    mesh->keepEdgeWeight(edge);
            }
        }
    }
    if (group.edges.empty())
        return;
    mesh->buildEdge();
    for (KZBevelEdge &record : group.edges)
        record.edge = mesh->findEdge(record.lower, record.higher);
}

QVector<BevelFace> bevelFaces(const KZBevelGroup &group)
{
    QVector<BevelFace> out;
    QHash<int, int> slot;
    for (int r = 0; r < int(group.edges.size()); ++r) {
        for (int f : group.edges[size_t(r)].faces) {
            if (!slot.contains(f)) {
                slot.insert(f, out.size());
                out.append(BevelFace{f, {}});
            }
            out[slot.value(f)].records.append(r);
        }
    }
    return out;
}

// The vertex that takes corner c of the face: one slid corner (shared by records that slide to
// the same point), or the crossing of two slid sides when two bevelled edges meet at c; -1 when
// no bevelled edge of the face ends at c.
int bevelSlidCorner(KZBevelGroup &group, const BevelFace &entry, qint32 c, BevelSlid &slid)
{
    KZMeshNode *mesh = group.mesh;
    int ending[2] = {-1, -1};
    int count = 0;
    for (int r : entry.records) {
        const KZBevelEdge &record = group.edges[size_t(r)];
        if ((record.lower == c || record.higher == c) && count < 2)
            ending[count++] = r;
    }
    if (count == 0)
        return -1;
    KZBevelEdge &first = group.edges[size_t(ending[0])];
    const int k = bevelCornerNumber(first, entry.face, c);
    if (count == 1) {
        const Vector3 p = first.position[k];
        int made = -1;
        for (int s = 0; s < slid.positions.size() && made < 0; ++s) {
            if (slid.positions.at(s) == p)
                made = slid.vertices.at(s);
        }
        if (made < 0) {
            made = mesh->addVertex(p);
            slid.positions.append(p);
            slid.vertices.append(made);
        }
        first.newCorner[k] = made;
        return made;
    }
    KZBevelEdge &second = group.edges[size_t(ending[1])];
    const int j = bevelCornerNumber(first, entry.face, c == first.lower ? first.higher : first.lower);
    const int k2 = bevelCornerNumber(second, entry.face, c);
    const int j2 = bevelCornerNumber(second, entry.face, c == second.lower ? second.higher : second.lower);
    Vector3 a;
    Vector3 b;
    Vector3 p;
    if (closestPointsOfLines(first.position[k], first.position[j], second.position[k2], second.position[j2], a, b))
        p = (a + b) * 0.5f;
    else
        p = (first.position[k] + second.position[k2]) * 0.5f;
    const int made = mesh->addVertex(p);
    first.newCorner[k] = made;
    second.newCorner[k2] = made;
    return made;
}

// Each face takes the slid corners in place of the corners on bevelled edges.
void bevelReplaceFaces(KZBevelGroup &group, const QVector<BevelFace> &faces)
{
    KZMeshNode *mesh = group.mesh;
    QHash<qint32, BevelSlid> slid;
    for (const BevelFace &entry : faces) {
        const KZFace *face = faceOf(mesh, entry.face);
        if (!face)
            continue;
        const int n = qBound(0, int(face->cornerCount), 4);
        qint32 corners[4];
        zvm::Vector2 uvs[4];
        for (int i = 0; i < n; ++i) {
            corners[i] = face->vertexIndices[i];
            uvs[i] = face->uvs[i];
        }
        for (int i = 0; i < n; ++i) {
            const qint32 c = face->vertexIndices[i];
            const int made = bevelSlidCorner(group, entry, c, slid[c]);
            if (made >= 0)
                corners[i] = made;
        }
        const int added = mesh->addFace(n, corners);
        if (added >= 0) {
            mesh->editFaceShader(added, face->shaderIndex);
            mesh->editFaceUVs(added, uvs);
        }
    }
}

// The quad of each edge, wound against its first face.
void bevelAddQuads(KZBevelGroup &group)
{
    KZMeshNode *mesh = group.mesh;
    for (KZBevelEdge &record : group.edges) {
        if (record.edge)
            mesh->clearEdgeFlags(record.edge, KZEdge::Selected);
        qint32 quad[4] = {record.newCorner[0], record.newCorner[1], record.newCorner[2], record.newCorner[3]};
        if (record.forward)
            std::swap(quad[1], quad[3]);
        if (quad[0] < 0 || quad[1] < 0 || quad[2] < 0 || quad[3] < 0)
            continue;
        const KZFace *first = faceOf(mesh, record.faces[0]);
        const int added = mesh->addFace(4, quad);
        if (added >= 0 && first)
            mesh->editFaceShader(added, first->shaderIndex);
    }
}

} // namespace

namespace kzedit {

std::vector<KZBevelGroup> collectBevelEdges(const QList<KZMeshNode *> &meshes)
{
    std::vector<KZBevelGroup> groups;
    for (KZMeshNode *mesh : meshes) {
        if (!mesh || mesh->isLocked())
            continue;
        KZBevelGroup group;
        group.mesh = mesh;
        for (KZEdge *edge : mesh->edges()) {
            KZBevelEdge record;
            if (bevelRecord(mesh, edge, record))
                group.edges.push_back(record);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

void setBevelAmount(std::vector<KZBevelGroup> &groups, float amount)
{
    for (KZBevelGroup &group : groups) {
        for (KZBevelEdge &record : group.edges) {
            for (int k = 0; k < 4; ++k)
                record.position[k] = record.base[k] + record.direction[k] * amount;
        }
    }
}

bool bevel(KZSolution *solution, std::vector<KZBevelGroup> &groups)
{
    bool any = false;
    for (const KZBevelGroup &group : groups)
        any = any || (group.mesh && !group.edges.empty());
    if (!any)
        return false;
    KZUndoMacro macro(solution, QCoreApplication::translate("KZToolBevel", "Bevel"));
    std::vector<QVector<BevelFace>> faces;
    for (KZBevelGroup &group : groups) {
        if (group.mesh)
            bevelKeepEdgeAttributes(group);
        faces.push_back(bevelFaces(group));
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].mesh)
            bevelReplaceFaces(groups[g], faces[g]);
    }
    for (KZBevelGroup &group : groups) {
        if (group.mesh)
            bevelAddQuads(group);
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        KZMeshNode *mesh = groups[g].mesh;
        if (!mesh || groups[g].edges.empty())
            continue;
        for (const BevelFace &entry : qAsConst(faces[g]))
            mesh->deleteFace(entry.face);
        mesh->buildEdge();
        mesh->setDirty(KZMeshNode::DirtyAll);
        mesh->gatherSelection();
    }
    groups.clear();
    return true;
}

} // namespace kzedit
