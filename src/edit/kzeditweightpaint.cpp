/*
 * Paints bone weights onto mesh vertices through a stroke that is previewed first and stored
 * later. After start() empties the stroke, dab() and gradation() gather vertices under the brush
 * or ramp, keeping one entry per vertex with a strength and a preview colour, while the weight
 * tags stay untouched. Then commit() combines each strength with the stored weight, pushes the
 * results as commands in one macro and can give the parent bone the remainder. applyBoneWeight()
 * bypasses the stroke and writes one value to the selected vertices, and pickBoneWeight() reads a
 * stored weight at a screen position.
 */
#include "edit/kzeditweightpaint.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzboneweightcommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"

#include <QColor>

#include <cmath>

using zvm::Vector2;
using zvm::Vector3;
using zvm::Vector4;

namespace {

// The mesh's bone-weight tag, made and added inside the open macro when it has none.
KZTagBoneWeight *weightPaintEnsureTag(KZSolution *solution, KZMeshNode *mesh)
{
    // The first vertex written in a mesh adds the tag and later ones find it here, so the macro
    // gets one addTagCommand for that mesh.
    if (KZTagBoneWeight *tag = kzedit::boneWeightTagOf(mesh))
        return tag;
    auto *tag = new KZTagBoneWeight;
    mesh->addTag(tag);
    solution->pushCommand(new addTagCommand(mesh, tag));
    return tag;
}

// Edits the stored entry of (v, bone) to w, or adds it unless w is 0.
void weightPaintWrite(KZSolution *solution, KZMeshNode *mesh, KZTagBoneWeight *tag, int v, KZBone *bone, float w)
{
    KZBoneWeightEntry key;
    key.index = v;
    key.bone = bone;
    // An existing entry is edited even when w is 0 and then stays in the tag with weight 0. Only a
    // missing entry is left missing.
    if (const KZBoneWeightEntry *stored = tag->weight(key)) {
        key.weight = stored->weight;  // the undo value
        solution->pushCommand(new editBoneWeightCommand(mesh, tag, key, w));
    } else if (w != 0.0f) {
        key.weight = w;
        solution->pushCommand(new addBoneWeightCommand(mesh, tag, key));
    }
}

bool weightPaintLiveMesh(const KZMeshNode *mesh)
{
    return mesh && !mesh->isDeleted();
}

// The stored weight of (v, bone) in tag, 0 without tag, bone or entry.
float weightPaintStored(const KZTagBoneWeight *tag, int v, const KZBone *bone)
{
    if (!tag || !bone)
        return 0.0f;
    KZBoneWeightEntry key;
    key.index = v;
    // The entry type holds a non-const bone; the key is used for the lookup alone.
    key.bone = const_cast<KZBone *>(bone);
    const KZBoneWeightEntry *stored = tag->weight(key);
    return stored ? stored->weight : 0.0f;
}

bool weightPaintLiveVertex(const KZMeshNode *mesh, int v)
{
    return v >= 0 && v < mesh->vertexCount() && mesh->vertexAt(v);
}

} // namespace

namespace kzedit {

float boneWeightOperation(int operation, float w0, float s)
{
    // An operation other than AddWeight and SubWeight takes s itself. With w0 = 0.7 and s = 0.5,
    // adding gives 1.2, cut to 1, and subtracting gives 0.2. With w0 = 0.3, subtracting gives
    // -0.2, which ends at 0, as NaN does.
    float w = s;
    if (operation == AddWeight)
        w = w0 + s;
    else if (operation == SubWeight)
        w = w0 - s;
    if (!(w > 0.0f))
        return 0.0f;
    return w > 1.0f ? 1.0f : w;
}

Vector4 boneWeightColor(float weight)
{
    // NaN and infinities count as weight 0, so the hue below stays in the range setHsvF accepts.
    const float c = std::isfinite(weight) ? qBound(0.0f, weight, 1.0f) : 0.0f;
    QColor color;
    // The hue runs from 1/6 (yellow) at weight 0 through 1/12 (orange) at 0.5 to 0 (red) at 1.
    color.setHsvF((1.0 - double(c)) * 0.16666667, 1.0, 1.0, 1.0);
    return Vector4(float(color.redF()), float(color.greenF()), float(color.blueF()), 1.0f);
}

KZBone *liveParentBone(const KZBone *bone)
{
    if (!bone)
        return nullptr;
    // The cast gives null both for an absent parent and for one that is not a bone.
    auto *parent = qobject_cast<KZBone *>(bone->ctrlParent());
    return parent && !parent->isDeleted() ? parent : nullptr;
}

KZTagBoneWeight *boneWeightTagOf(const KZMeshNode *mesh)
{
    return mesh ? qobject_cast<KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT)) : nullptr;
}

// Unlike weightPaintStored(), this tells a stored 0 from a missing entry by its result; *weight is
// 0 whenever the result is false.
bool storedBoneWeight(const KZMeshNode *mesh, int v, const KZBone *bone, float *weight)
{
    *weight = 0.0f;
    const KZTagBoneWeight *tag = bone ? boneWeightTagOf(mesh) : nullptr;
    if (!tag)
        return false;
    KZBoneWeightEntry key;
    key.index = v;
    key.bone = const_cast<KZBone *>(bone);
    const KZBoneWeightEntry *stored = tag->weight(key);
    if (!stored)
        return false;
    *weight = stored->weight;
    return true;
}

// Evaluated anew on each call, so a mesh hidden, locked or deselected during a stroke takes no
// further dabs, while the entries it already has still reach commit().
QList<KZMeshNode *> weightPaintMeshes()
{
    QList<KZMeshNode *> meshes;
    const KZProject *project = KZProject::instance();
    if (!project)
        return meshes;
    for (KZMeshNode *mesh : project->meshes()) {
        if (mesh && mesh->isSelected() && mesh->isVisible() && !mesh->isLocked() && !mesh->isDeleted())
            meshes.append(mesh);
    }
    return meshes;
}

// --- Stroke ---------------------------------------------------------------------------------------

void BoneWeightStroke::start()
{
    // The points were given addresses of colours inside m_pointRecords, so they are cleared before
    // the records are.
    if (m_points) {
        m_points->clear();
        m_points->setDirty(KZMeshNode::DirtyAll);
        m_points->setVisible(true);
    }
    m_entries.clear();
    m_pointRecords.clear();
    m_links.clear();
}

BoneWeightStroke::MeshLinks &BoneWeightStroke::linksOf(KZMeshNode *mesh)
{
    MeshLinks &links = m_links[mesh];
    // A new record, or one whose mesh no longer matches its key, starts with an empty list, so
    // links from another mesh are not applied to this one.
    if (links.mesh != mesh) {
        links.mesh = mesh;
        links.links.clear();
    }
    // The list only grows, and the added elements are 0, meaning untouched.
    if (links.links.size() < mesh->vertexCount())
        links.links.resize(mesh->vertexCount());
    return links;
}

const KZWeightPaintStruct *BoneWeightStroke::entryOf(const KZMeshNode *mesh, int v) const
{
    const auto it = m_links.constFind(mesh);
    // A link holds the entry index plus one, which leaves 0 free for untouched: the first vertex
    // of a stroke gets entry 0 and link 1.
    if (it == m_links.constEnd() || v < 0 || v >= it->links.size() || it->links.at(v) == 0)
        return nullptr;
    return &m_entries.at(it->links.at(v) - 1);
}

// Entry and point record refer to each other by index, each taken as the size of the other's list
// before the append. The vertex must not be linked yet: a second call would leave two entries for
// it, and commit() would process both, so callers test the link first.
void BoneWeightStroke::touch(MeshLinks &links, int v, float strength, float preview)
{
    KZMeshNode *mesh = links.mesh;
    KZWeightPaintStruct entry;
    entry.strength = strength;
    entry.mesh = mesh;
    entry.index = v;
    entry.point = qint32(m_pointRecords.size());
    KZStrokePoint point;
    point.color = boneWeightColor(preview);
    point.entry = m_entries.size();
    point.index = v;
    point.mesh = mesh;
    m_pointRecords.push_back(point);
    if (m_points) {
        entry.pointVertex = m_points->appendVertex(mesh->vertexAt(v)->position);
        // The address of the record's colour is handed over, not its value; dab() and gradation()
        // later change the colour in the record alone.
        m_points->setPointColor(entry.pointVertex, &m_pointRecords.back().color);
    }
    m_entries.append(entry);
    links.links[v] = m_entries.size();
}

// A vertex keeps the greatest strength that the dabs gave it, so overlapping dabs do not add up.
// The result counts the newly touched vertices, not those made stronger.
int BoneWeightStroke::dab(float x, float y, float r, const KZBone *bone)
{
    if (!(r > 0.0f) || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    const float r2 = r * r;
    int added = 0;
    for (KZMeshNode *mesh : weightPaintMeshes()) {
        MeshLinks &links = linksOf(mesh);
        const KZTagBoneWeight *tag = boneWeightTagOf(mesh);
        const QVector<KZVertex *> &vertexSlots = mesh->vertices();
        // touch() writes an element of this list without resizing it, so the pointer holds through
        // the vertex loop.
        qint32 *link = links.links.data();
        const int count = vertexSlots.size();
        for (int i = 0; i < count; ++i) {
            const KZVertex *vertex = vertexSlots.at(i);
            if (!vertex || !vertex->front)
                continue;
            const float dx = vertex->screen.x - x;
            const float dy = vertex->screen.y - y;
            const float d2 = dx * dx + dy * dy;
            // A vertex exactly on the circle is outside, and the negated test also drops a NaN
            // distance.
            if (!(d2 < r2))
                continue;
            if (options.ignoreSelection && (vertex->flags & KZVertex::Selected))
                continue;
            // The falloff follows the squared distance: with value 0.8 and radius 10, a vertex at
            // distance 5 gets 0.8 * (1 - 25/100) = 0.6, and one at the centre gets the full 0.8.
            const float s = options.falloff ? options.value * (1.0f - d2 / r2) : options.value;
            // The stroke leaves the tag alone until commit(), so the preview is worked out from
            // the same stored weight that commit() will use.
            const float w0 = weightPaintStored(tag, i, bone);
            const float preview = boneWeightOperation(options.operation, w0, s);
            if (link[i] == 0) {
                touch(links, i, s, preview);
                ++added;
                continue;
            }
            KZWeightPaintStruct &entry = m_entries[link[i] - 1];
            KZStrokePoint &point = m_pointRecords[size_t(entry.point)];
            point.index = i;
            point.mesh = mesh;
            // Over a strength of 0.4, a dab of 0.6 takes over and one of 0.3 changes nothing. An
            // entry that gradation() set to -1 comes back with any strength from 0 up.
            if (s > entry.strength) {
                entry.strength = s;
                point.color = boneWeightColor(preview);
            }
        }
    }
    if (added && m_points)
        m_points->setDirty(KZMeshNode::DirtyAll);
    return added;
}

void BoneWeightStroke::gradationOutline(const Vector2 &p0, const Vector2 &p1, float halfWidth, bool limitWidth,
                                        Vector3 out[4])
{
    // Without a width limit both long sides fall on the line from p0 to p1.
    if (!limitWidth) {
        out[0] = out[2] = Vector3(p0.x, p0.y, 0.0f);
        out[1] = out[3] = Vector3(p1.x, p1.y, 0.0f);
        return;
    }
    const float dx = p1.x - p0.x;
    const float dy = p1.y - p0.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    Vector2 u(0.0f, 0.0f);
    if (length > 0.0f)
        u = Vector2(dx / length * halfWidth, dy / length * halfWidth);
    // This is u turned by 90 degrees, already scaled to halfWidth. For p0 = (0, 0), p1 = (10, 0)
    // and halfWidth 3 the corners are (0, 3), (10, 3), (0, -3) and (10, -3). With equal end points
    // it is zero and the four corners coincide.
    const Vector2 w(-u.y, u.x);
    out[0] = Vector3(p0.x + w.x, p0.y + w.y, 0.0f);
    out[1] = Vector3(p1.x + w.x, p1.y + w.y, 0.0f);
    out[2] = Vector3(p0.x - w.x, p0.y - w.y, 0.0f);
    out[3] = Vector3(p1.x - w.x, p1.y - w.y, 0.0f);
}

// Strengths are replaced on each call, not kept at their maximum as in dab(), so the end points
// can be moved repeatedly and the entries follow the latest ramp.
void BoneWeightStroke::gradation(const Vector2 &p0, const Vector2 &p1, float halfWidth, const KZBone *bone)
{
    const float dx = p1.x - p0.x;
    const float dy = p1.y - p0.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A ramp of no length (or not finite) has no inside: every touched vertex leaves it.
    const bool ramp = length > 0.0f && std::isfinite(length);
    const Vector2 n = ramp ? Vector2(dx / length, dy / length) : Vector2(0.0f, 0.0f);
    // The unit vector across the ramp; the product with it below is the signed distance from the
    // centre line.
    const Vector2 m(-n.y, n.x);
    for (KZMeshNode *mesh : weightPaintMeshes()) {
        MeshLinks &links = linksOf(mesh);
        const KZTagBoneWeight *tag = boneWeightTagOf(mesh);
        const QVector<KZVertex *> &vertexSlots = mesh->vertices();
        const int count = vertexSlots.size();
        for (int i = 0; i < count; ++i) {
            const KZVertex *vertex = vertexSlots.at(i);
            if (!vertex || !vertex->front)
                continue;
            if (options.ignoreSelection && (vertex->flags & KZVertex::Selected))
                continue;
            const float sx = vertex->screen.x - p0.x;
            const float sy = vertex->screen.y - p0.y;
            const float t = sx * n.x + sy * n.y;
            bool inside = ramp && t > 0.0f && t < length;
            if (inside && options.limitWidth) {
                const float across = sx * m.x + sy * m.y;
                inside = std::fabs(across) < halfWidth;
            }
            const qint32 link = links.links.at(i);
            // A vertex that leaves the ramp keeps its entry and link, but strength -1 makes
            // commit() skip it and w = 0 clears the colour's fourth component. If a later ramp
            // covers it again, the same entry is reused.
            if (!inside) {
                if (link) {
                    KZWeightPaintStruct &entry = m_entries[link - 1];
                    entry.strength = -1.0f;
                    m_pointRecords[size_t(entry.point)].color.w = 0.0f;
                }
                continue;
            }
            // The strength is greatest near p0 and falls towards 0 at p1: with value 0.8 and
            // length 100, a vertex at t = 25 gets 0.8 * 0.75 = 0.6.
            const float g = qBound(0.0f, options.value * (1.0f - t / length), 1.0f);
            const float w0 = weightPaintStored(tag, i, bone);
            const float preview = boneWeightOperation(options.operation, w0, g);
            if (!link) {
                touch(links, i, g, preview);
                continue;
            }
            KZWeightPaintStruct &entry = m_entries[link - 1];
            entry.strength = g;
            m_pointRecords[size_t(entry.point)].color = boneWeightColor(preview);
        }
    }
    if (m_points)
        m_points->setDirty(KZMeshNode::DirtyAll);
}

bool BoneWeightStroke::commit(KZSolution *solution, const QString &text, KZBone *bone, bool normalize)
{
    // The preview is removed before the checks, so it also disappears when nothing is committed.
    if (m_points) {
        m_points->clear();
        m_points->setDirty(KZMeshNode::DirtyAll);
        m_points->setVisible(false);
    }
    if (m_entries.isEmpty() || !solution || !bone || bone->isDeleted()) {
        m_entries.clear();
        return false;
    }
    {
        KZUndoMacro macro(solution, text);
        for (KZWeightPaintStruct &entry : m_entries) {
            if (entry.strength < 0.0f)
                continue;
            // entry.mesh serves only as the key here; the mesh itself is taken from the link
            // record and checked before use.
            const MeshLinks &links = m_links[entry.mesh];
            KZMeshNode *mesh = links.mesh;
            if (!weightPaintLiveMesh(mesh) || !weightPaintLiveVertex(mesh, entry.index)) {
                // The mark makes normalizeParent() pass over this entry as well.
                entry.strength = -1.0f;
                continue;
            }
            KZTagBoneWeight *tag = weightPaintEnsureTag(solution, mesh);
            KZBoneWeightEntry key;
            key.index = entry.index;
            key.bone = bone;
            if (const KZBoneWeightEntry *stored = tag->weight(key)) {
                const float w = boneWeightOperation(options.operation, stored->weight, entry.strength);
                entry.committedWeight = w;
                key.weight = stored->weight;  // the undo value
                // With 0.4 stored, subtracting 0.6 gives 0: the eraser deletes the entry, while
                // without it the entry is edited to 0 and stays.
                if (w == 0.0f && options.eraser)
                    solution->pushCommand(new deleteBoneWeightCommand(mesh, tag, key));
                else
                    solution->pushCommand(new editBoneWeightCommand(mesh, tag, key, w));
            } else {
                const float w = boneWeightOperation(options.operation, 0.0f, entry.strength);
                // Noted even when no entry is added, because normalizeParent() derives the
                // parent's weight from it.
                entry.committedWeight = w;
                if (w != 0.0f && !options.eraser) {
                    key.weight = w;
                    solution->pushCommand(new addBoneWeightCommand(mesh, tag, key));
                }
            }
        }
        // Runs inside the macro, so the parent's weights are undone in the same step, and before
        // m_entries is cleared, because it reads the committed weights from there.
        if (normalize && !options.eraser)
            normalizeParent(solution, bone);
    }
    m_entries.clear();
    return true;
}

void BoneWeightStroke::normalizeParent(KZSolution *solution, KZBone *bone)
{
    KZBone *parent = liveParentBone(bone);
    if (!parent)
        return;
    for (const KZWeightPaintStruct &entry : qAsConst(m_entries)) {
        if (entry.strength < 0.0f)
            continue;
        KZMeshNode *mesh = m_links.value(entry.mesh).mesh;
        KZTagBoneWeight *tag = weightPaintLiveMesh(mesh) ? boneWeightTagOf(mesh) : nullptr;
        if (!tag)
            continue;
        const float c = entry.committedWeight;
        KZBoneWeightEntry key;
        key.index = entry.index;
        key.bone = parent;
        if (const KZBoneWeightEntry *stored = tag->weight(key)) {
            key.weight = stored->weight;  // the undo value
            // The parent gets what the bone leaves of 1: a committed weight of 0.7 makes it 0.3,
            // whatever it held before. Other bones of the vertex are not changed.
            solution->pushCommand(new editBoneWeightCommand(mesh, tag, key, 1.0f - c));
        } else if (c != 1.0f) {
            key.weight = 1.0f - c;
            solution->pushCommand(new addBoneWeightCommand(mesh, tag, key));
        }
    }
}

// --- Apply and eyedropper -------------------------------------------------------------------------

bool hasWeightPaintSelection()
{
    for (const KZMeshNode *mesh : weightPaintMeshes()) {
        for (const KZVertex *vertex : mesh->vertices()) {
            if (vertex && (vertex->flags & KZVertex::Selected))
                return true;
        }
    }
    return false;
}

bool applyBoneWeight(KZSolution *solution, const QString &text, KZBone *bone, float v, bool normalize)
{
    // The selection is tested before the macro opens, so a refused call pushes nothing.
    if (!solution || !bone || bone->isDeleted() || std::isnan(v) || !hasWeightPaintSelection())
        return false;
    KZBone *parent = normalize ? liveParentBone(bone) : nullptr;
    KZUndoMacro macro(solution, text);
    for (KZMeshNode *mesh : weightPaintMeshes()) {
        bool any = false;
        const QVector<KZVertex *> &vertexSlots = mesh->vertices();
        for (const KZVertex *vertex : vertexSlots) {
            if (vertex && (vertex->flags & KZVertex::Selected)) {
                any = true;
                break;
            }
        }
        // Skipped before the tag is ensured, so a mesh without selected vertices does not gain
        // one.
        if (!any)
            continue;
        KZTagBoneWeight *tag = weightPaintEnsureTag(solution, mesh);
        for (int i = 0; i < vertexSlots.size(); ++i) {
            const KZVertex *vertex = vertexSlots.at(i);
            if (!vertex || !(vertex->flags & KZVertex::Selected))
                continue;
            weightPaintWrite(solution, mesh, tag, i, bone, v);
            // With v = 0.25 the parent gets 0.75. With v = 1 an existing parent entry is set to 0,
            // and a missing one is not added.
            if (parent)
                weightPaintWrite(solution, mesh, tag, i, parent, 1.0f - v);
        }
    }
    return true;
}

bool pickBoneWeight(KZCameraNode *camera, float x, float y, const KZBone *bone, float *weight)
{
    *weight = 0.0f;
    if (!camera || !bone || bone->isDeleted())
        return false;
    KZPickStruct pick;
    pick.pickVertices = true;
    pick.radius = 10.0f;
    pick.clearHot = true;
    pickHotElement(camera, x, y, pick);
    if (!pick.mesh || pick.vertexIndex < 0 || pick.mesh->isLocked())
        return false;
    // False here means the vertex has no entry for this bone, so a caller can tell that from a
    // picked weight of 0.
    return storedBoneWeight(pick.mesh, pick.vertexIndex, bone, weight);
}

} // namespace kzedit
