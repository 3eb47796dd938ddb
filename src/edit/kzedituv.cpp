/*
 * Moves the texture coordinates of face corners during a drag and turns the result into undoable
 * edits. Collecting records the selected corners with their starting UVs and, with symmetry on,
 * their mirror partners; translate, scale and rotate then write new UVs straight into the faces,
 * computed from those starting values. A commit puts the starting UVs back and repeats the change
 * through the mesh's edit command inside one undo macro. Records name their mesh by handle and are
 * checked again at each use, so one whose mesh or face has gone is skipped.
 */
#include "edit/kzedituv.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznoderegistry.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

using zvm::Vector2;

namespace kzedit {

namespace {

// A corner's key among the records of one list.
struct KZUVCornerKey
{
    quint64 mesh;
    qint32 face;
    qint32 corner;
    bool operator==(const KZUVCornerKey &o) const
    {
        return mesh == o.mesh && face == o.face && corner == o.corner;
    }
};

inline uint qHash(const KZUVCornerKey &k, uint seed = 0)
{
    // A corner is 0 to 3 and fits in the two low bits below the face index: face 5, corner 2 gives
    // 22.
    return ::qHash(k.mesh, seed) ^ ::qHash((quint64(quint32(k.face)) << 2) | quint32(k.corner), seed);
}

// Resolves the records' meshes, remembering the last one: records come grouped by mesh.
class KZUVMeshCache
{
public:
    KZMeshNode *get(quint64 handle)
    {
        // Caches live for a single step only, so a mesh pointer is not carried over to a later
        // step in which the mesh may be deleted.
        if (handle != m_handle) {
            m_handle = handle;
            m_mesh = uvCornerMesh(handle);
        }
        return m_mesh;
    }

private:
    quint64 m_handle = 0;
    KZMeshNode *m_mesh = nullptr;
};

// The face of a record when it still has the corner; null otherwise.
KZFace *uvRecordFace(KZMeshNode *mesh, const UVCornerRef &r)
{
    // The mesh may have changed since the record was made, so both indices are tested again.
    // Corner 3 of a face that is now a triangle gives null.
    if (!mesh || r.face < 0 || r.face >= mesh->faceCount() || r.corner < 0 || r.corner > 3)
        return nullptr;
    KZFace *face = mesh->faceAt(r.face);
    return face && r.corner < face->cornerCount ? face : nullptr;
}

// The corners of one mesh bucketed by UV cells of the margin's size, for the mirror search.
class KZUVCornerGrid
{
public:
    KZUVCornerGrid(const KZMeshNode *mesh, float cell)
        : m_cell(cell > 0.0f ? cell : 1.0f)
    {
        const QVector<KZFace *> &faces = mesh->faces();
        for (int f = 0; f < faces.size(); ++f) {
            const KZFace *face = faces.at(f);
            if (!face || face->cornerCount < 3)
                continue;
            for (int c = 0; c < face->cornerCount && c < 4; ++c)
                m_cells[key(face->uvs[c])].append(qMakePair(f, c));
        }
    }
    // Cells are as wide as the margin, so a corner within the margin lies at most one cell away
    // and nine cells are enough. With margin 0.25, u = 0.6 is in cell 2, and cells 1 to 3 cover
    // 0.25 to 1.0. The callback also gets corners beyond the margin and must test the distance
    // itself.
    template <class Fn> void near(const Vector2 &p, Fn fn) const
    {
        const qint64 cx = cellOf(p.x);
        const qint64 cy = cellOf(p.y);
        for (qint64 y = cy - 1; y <= cy + 1; ++y) {
            for (qint64 x = cx - 1; x <= cx + 1; ++x) {
                const auto it = m_cells.constFind(pack(x, y));
                if (it == m_cells.constEnd())
                    continue;
                for (const QPair<int, int> &corner : it.value())
                    fn(corner.first, corner.second);
            }
        }
    }

private:
    qint64 cellOf(float value) const
    {
        // Clamping keeps the cell number within the 32 bits that pack() gives each axis, and a UV
        // that is not finite falls into cell 0.
        const double c = std::floor(double(value) / double(m_cell));
        return std::isfinite(c) ? qint64(qBound(-1e9, c, 1e9)) : 0;
    }
    static quint64 pack(qint64 x, qint64 y) { return (quint64(x) << 32) ^ quint64(quint32(y)); }
    quint64 key(const Vector2 &p) const { return pack(cellOf(p.x), cellOf(p.y)); }

    float m_cell;
    QHash<quint64, QVector<QPair<int, int>>> m_cells;
};

} // namespace

KZMeshNode *uvCornerMesh(quint64 handle)
{
    KZMeshNode *mesh = KZNodeRegistry::resolveAs<KZMeshNode>(handle);
    return mesh && !mesh->isDeleted() ? mesh : nullptr;
}

QList<KZMeshNode *> UVDrag::editableMeshes()
{
    QList<KZMeshNode *> meshes;
    const KZProject *project = KZProject::instance();
    if (!project)
        return meshes;
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh && mesh->isSelected() && !mesh->isLocked() && !mesh->isDeleted())
            meshes.append(mesh);
    }
    return meshes;
}

void UVDrag::collect(const QList<KZMeshNode *> &meshes, bool symmetryOn, float symmetryMargin)
{
    symmetry = symmetryOn;
    margin = symmetryMargin;
    edited.clear();
    for (KZMeshNode *mesh : meshes) {
        if (!mesh || mesh->isLocked() || mesh->isDeleted())
            continue;
        const quint64 handle = KZNodeRegistry::handleOf(mesh);
        const QVector<KZFace *> &faces = mesh->faces();
        for (int f = 0; f < faces.size(); ++f) {
            const KZFace *face = faces.at(f);
            if (!face || face->cornerCount < 3)
                continue;
            for (int c = 0; c < face->cornerCount && c < 4; ++c) {
                if (face->cornerFlags[c] & KZFace::CornerSelected) {
                    UVCornerRef r;
                    r.mesh = handle;
                    r.face = f;
                    r.corner = c;
                    r.start = face->uvs[c];
                    edited.append(r);
                }
            }
        }
    }
    if (!symmetry || edited.isEmpty())
        return;

    // Holds every corner already in the list, so none is recorded twice and the growing walk below
    // comes to an end.
    QSet<KZUVCornerKey> listed;
    listed.reserve(edited.size());
    for (const UVCornerRef &r : qAsConst(edited))
        listed.insert({r.mesh, r.face, r.corner});
    QHash<quint64, KZUVCornerGrid *> grids;
    const float m2 = margin * margin;
    // The list grows while it is walked: partners are searched for partners too.
    for (int i = 0; i < edited.size(); ++i) {
        // Copied rather than referenced, because the append further down can move the list's
        // storage.
        const UVCornerRef r = edited.at(i);
        KZMeshNode *mesh = uvCornerMesh(r.mesh);
        if (!mesh)
            continue;
        KZUVCornerGrid *grid = grids.value(r.mesh);
        if (!grid) {
            grid = new KZUVCornerGrid(mesh, margin);
            grids.insert(r.mesh, grid);
        }
        // The mirror axis is u = 0.5: a corner at u = 0.3 looks for partners near 0.7. Searching
        // from such a partner leads back to 0.3, so unselected corners lying on the selected one
        // join the drag too.
        const Vector2 mirror(1.0f - r.start.x, r.start.y);
        QVector<QPair<int, int>> found;
        grid->near(mirror, [&](int f, int c) {
            const Vector2 uv = mesh->faceAt(f)->uvs[c];
            const float dx = uv.x - mirror.x;
            const float dy = uv.y - mirror.y;
            // The comparison is strict, so a margin of 0 finds no partners.
            if (dx * dx + dy * dy < m2)
                found.append(qMakePair(f, c));
        });
        // Face and corner order, as a walk over the mesh meets them.
        std::sort(found.begin(), found.end());
        for (const QPair<int, int> &fc : qAsConst(found)) {
            const KZUVCornerKey key{r.mesh, fc.first, fc.second};
            if (listed.contains(key))
                continue;
            listed.insert(key);
            UVCornerRef partner;
            partner.mesh = r.mesh;
            partner.face = fc.first;
            partner.corner = fc.second;
            partner.start = mesh->faceAt(fc.first)->uvs[fc.second];
            partner.mirrored = true;
            // A partner is always appended after the record it mirrors, so its index is larger;
            // apply() relies on that order.
            partner.partner = i;
            edited.append(partner);
        }
    }
    qDeleteAll(grids);
}

void UVDrag::collectAll(KZMeshNode *mesh)
{
    all.clear();
    prepared = 0;
    if (!mesh || mesh->isLocked() || mesh->isDeleted())
        return;
    // A non-zero `prepared` tells commitLive which mesh `all` covers completely.
    prepared = KZNodeRegistry::handleOf(mesh);
    const QVector<KZFace *> &faces = mesh->faces();
    for (int f = 0; f < faces.size(); ++f) {
        const KZFace *face = faces.at(f);
        if (!face || face->cornerCount < 3)
            continue;
        for (int c = 0; c < face->cornerCount && c < 4; ++c) {
            UVCornerRef r;
            r.mesh = prepared;
            r.face = f;
            r.corner = c;
            r.start = face->uvs[c];
            all.append(r);
        }
    }
}

template <class Fn> void UVDrag::apply(Fn transform)
{
    KZUVMeshCache meshes;
    KZMeshNode *marked = nullptr;
    // The UV each record took in this step, for the mirrored records that follow it (only
    // symmetry makes mirrored records).
    QVector<Vector2> now(symmetry ? edited.size() : 0);
    // Each step starts from r.start and not from the face's present UV, so repeated calls within a
    // drag replace one another instead of adding up.
    for (int i = 0; i < edited.size(); ++i) {
        const UVCornerRef &r = edited.at(i);
        Vector2 uv;
        if (r.mirrored && r.partner >= 0 && r.partner < i && symmetry)
            uv = Vector2(1.0f - now.at(r.partner).x, now.at(r.partner).y);
        else
            uv = transform(r.start);
        if (symmetry) {
            const float u0 = r.start.x;
            // A corner that started within the margin of the axis is held on it, and the two tests
            // after this stop the others from crossing. Moving a corner from u = 0.7 by -0.3 gives
            // 0.4, which becomes 0.5; its partner then also gets 0.5.
            if (0.5f - margin < u0 && u0 < 0.5f + margin)
                uv.x = 0.5f;
            if (u0 >= 0.5f && uv.x < 0.5f)
                uv.x = 0.5f;
            if (u0 < 0.5f && uv.x > 0.5f)
                uv.x = 0.5f;
            now[i] = uv;
        }
        KZMeshNode *mesh = meshes.get(r.mesh);
        if (KZFace *face = uvRecordFace(mesh, r)) {
            face->uvs[r.corner] = uv;
            if (mesh != marked) {
                mesh->setDirty(KZMeshNode::DirtyUVs);
                marked = mesh;
            }
        }
    }
}

void UVDrag::translate(float du, float dv)
{
    const Vector2 d(du, dv);
    apply([d](const Vector2 &s) { return Vector2(s.x + d.x, s.y + d.y); });
}

void UVDrag::scale(const Vector2 &pivot, float su, float sv, bool sameFactor)
{
    if (sameFactor)
        sv = su;
    // The arguments are changes, not factors: 0.5 enlarges to 1.5 times, 0 keeps the size and -1
    // collapses everything onto the pivot.
    const float fu = 1.0f + su;
    const float fv = 1.0f + sv;
    apply([=](const Vector2 &s) {
        return Vector2(pivot.x + (s.x - pivot.x) * fu, pivot.y + (s.y - pivot.y) * fv);
    });
}

void UVDrag::rotate(const Vector2 &pivot, float degrees, bool snap15)
{
    if (snap15) {
        // Bounding the angle keeps the conversion to int in range. Integer division drops the
        // remainder toward zero, so 44 snaps to 30 and -44 to -30.
        const int whole = std::isfinite(degrees) ? int(qBound(-1e6f, degrees, 1e6f)) : 0;
        degrees = float(whole / 15 * 15);
    }
    const double theta = double(degrees) * M_PI / 180.0;
    const float c = float(std::cos(theta));
    const float s = float(std::sin(theta));
    apply([=](const Vector2 &p) {
        const float u = p.x - pivot.x;
        const float v = p.y - pivot.y;
        return Vector2(pivot.x + u * c - v * s, pivot.y + u * s + v * c);
    });
}

Vector2 UVDrag::centre() const
{
    Vector2 sum;
    int count = 0;
    for (const UVCornerRef &r : edited) {
        // Partners are left out, since they would pull the centre toward the mirror axis. The
        // starting UVs are used, so the result does not move during the drag.
        if (r.mirrored)
            continue;
        sum = Vector2(sum.x + r.start.x, sum.y + r.start.y);
        ++count;
    }
    return count ? Vector2(sum.x / float(count), sum.y / float(count)) : Vector2();
}

namespace {

// Takes the drag's UVs out of the faces (the start UVs go back) and edits them in again as
// undoable steps.
void commitUVRecords(QVector<UVCornerRef *> &records, bool markDirty)
{
    // All starting UVs are restored before the first edit, so the edit command finds the state
    // from before the drag as its old value. A record whose face is gone gets handle 0, which
    // drops it from the second pass.
    KZUVMeshCache meshes;
    for (UVCornerRef *r : records) {
        KZMeshNode *mesh = meshes.get(r->mesh);
        KZFace *face = uvRecordFace(mesh, *r);
        if (!face) {
            r->mesh = 0;
            continue;
        }
        r->newUV = face->uvs[r->corner];
        face->uvs[r->corner] = r->start;
    }
    for (UVCornerRef *r : records) {
        KZMeshNode *mesh = meshes.get(r->mesh);
        if (!mesh)
            continue;
        mesh->editFaceUV(r->face, r->corner, r->newUV);
        if (markDirty)
            mesh->setDirty(KZMeshNode::DirtyUVs);
    }
}

} // namespace

void UVDrag::commit(KZSolution *solution, const QString &title)
{
    KZUndoMacro macro(solution, title);
    QVector<UVCornerRef *> records;
    records.reserve(edited.size());
    for (UVCornerRef &r : edited)
        records.append(&r);
    commitUVRecords(records, true);
}

void UVDrag::commitLive(KZSolution *solution, const QString &title)
{
    KZUndoMacro macro(solution, title);
    QVector<UVCornerRef *> records;
    records.reserve(all.size() + edited.size());
    for (UVCornerRef &r : all)
        records.append(&r);
    for (UVCornerRef &r : edited) {
        // Corners of the prepared mesh are already in `all`. Listed twice, the second record would
        // read the UV just restored as its new value, and the edit would be undone by its own
        // commit.
        if (r.mesh != prepared || !prepared)
            records.append(&r);
    }
    // Dirty marking is turned off here because the loop below does it for all records.
    commitUVRecords(records, false);
    // Each mesh's UVs changed for the renderer.
    KZUVMeshCache meshes;
    for (const UVCornerRef *r : qAsConst(records)) {
        if (KZMeshNode *mesh = meshes.get(r->mesh))
            mesh->setDirty(KZMeshNode::DirtyUVs);
    }
}

} // namespace kzedit
