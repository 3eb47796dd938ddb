/*
 * Deforms a mesh by adding the weighted offsets of a tag's morphs straight onto the vertex
 * positions. apply sums them into one buffer of three floats per vertex slot and adds that buffer
 * to the mesh; unapply subtracts the same buffer. Neither checks whether the other ran first, so
 * the calls must alternate: a second apply without an unapply would leave the first displacement
 * in the positions for good. When vertices are renumbered, remapIndices takes the old displacement
 * off, rewrites the offsets, frees the morphs flagged deleted and applies again.
 */
#include "rig/kztagmorph.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzmorph.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"

#include <cfloat>
#include <cmath>

namespace {

// One handler serves every morph tag; as a function-local static it is constructed on first use,
// whichever caller comes first.
KZTagMorph::ResetHandler &resetHandler()
{
    static KZTagMorph::ResetHandler handler;
    return handler;
}

} // namespace

KZTagMorph::KZTagMorph()
{
    setNodeType(N_TAGMORPH);
    setName(tr("MorphTag"));
}

KZTagMorph::~KZTagMorph()
{
    // The member list is emptied before the first delete, so code reached during the frees finds
    // no dangling pointer through this tag.
    const QList<KZMorph *> morphs = m_morphs;
    m_morphs.clear();
    for (KZMorph *morph : morphs)
        freeMorph(morph);
}

void KZTagMorph::freeMorph(KZMorph *morph)
{
    if (!morph)
        return;
    // The morph leaves the project's display nodes while its pointer is still valid; after the
    // delete that list would hold a dangling one.
    if (KZProject *project = KZProject::instance())
        project->removeFromDisplayNodes(morph);
    delete morph;
}

int KZTagMorph::addMorph(KZMorph *morph)
{
    // The morph must not be null. The first one added gets position 0.
    morph->setOwnerTag(this);
    m_morphs.append(morph);
    return m_morphs.size() - 1;
}

QList<KZMorph *> KZTagMorph::liveMorphs() const
{
    QList<KZMorph *> live;
    for (KZMorph *morph : m_morphs) {
        if (morph && !morph->isDeleted())
            live.append(morph);
    }
    return live;
}

KZMeshNode *KZTagMorph::ownerMesh() const
{
    KZNode *node = owner();
    return node && node->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(node) : nullptr;
}

void KZTagMorph::apply()
{
    KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    // The cached count starts at -1, so the first apply sizes the buffer; later ones resize it
    // only when the vertex count has changed.
    if (mesh->vertexCount() != m_cachedCount) {
        m_cachedCount = mesh->vertexCount();
        m_applied.resize(3 * m_cachedCount);
    }
    m_applied.fill(0.0f);
    float *applied = m_applied.data();
    bool moved = false;
    for (const KZMorph *morph : qAsConst(m_morphs)) {
        if (!morph || morph->isDeleted())
            continue;
        // Exactly zero skips the morph. A negative value gets past this test but is clamped to
        // weight 0 below, and a value of 1.5 counts as 1. At value 0.25, an offset of length 2
        // along (0, 1, 0) adds 0.5 to the vertex's y.
        const float value = morph->value();
        if (value == 0.0f)
            continue;
        const float w = qMax(0.0f, qMin(value, 1.0f));
        for (const KZMorphOffset &r : morph->offsets()) {
            if (r.index < 0 || r.index >= m_cachedCount)
                continue;
            const float scale = w * r.length;
            applied[3 * r.index] += scale * r.direction.x;
            applied[3 * r.index + 1] += scale * r.direction.y;
            applied[3 * r.index + 2] += scale * r.direction.z;
            moved = true;
        }
    }
    // Without a contribution from any morph the vertices stay untouched and the tag ends up not
    // enabled.
    if (moved) {
        for (int i = 0; i < m_cachedCount; ++i) {
            KZVertex *vertex = mesh->vertexAt(i);
            if (!vertex)
                continue;
            float *a = applied + 3 * i;
            // Tiny sums are zeroed in the buffer itself, not just in the vertex, so that unapply
            // subtracts exactly what was added here.
            for (int k = 0; k < 3; ++k) {
                if (std::fabs(a[k]) < FLT_EPSILON)
                    a[k] = 0.0f;
            }
            vertex->position += zvm::Vector3(a[0], a[1], a[2]);
        }
    }
    m_enabled = moved;
}

void KZTagMorph::unapply()
{
    KZMeshNode *mesh = ownerMesh();
    if (!mesh || m_applied.isEmpty() || !m_enabled)
        return;
    // The mesh may have gained or lost vertices since apply; the smaller count keeps both the
    // buffer and the vertex slots in range.
    const int count = qMin(m_cachedCount, mesh->vertexCount());
    const float *applied = m_applied.constData();
    for (int i = 0; i < count; ++i) {
        if (KZVertex *vertex = mesh->vertexAt(i))
            vertex->position -= zvm::Vector3(applied[3 * i], applied[3 * i + 1], applied[3 * i + 2]);
    }
}

// Deleting and restoring take the same path. The buffer is zeroed once it has been subtracted, so
// a second call subtracts nothing; a restore does not add the displacement back here.
void KZTagMorph::onDelete(bool deleted)
{
    Q_UNUSED(deleted)
    KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    if (m_applied.size() == 3 * mesh->vertexCount()) {
        for (int i = 0; i < mesh->vertexCount(); ++i) {
            if (KZVertex *vertex = mesh->vertexAt(i))
                vertex->position -= zvm::Vector3(m_applied.at(3 * i), m_applied.at(3 * i + 1), m_applied.at(3 * i + 2));
        }
        m_applied.fill(0.0f);
    }
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}

void KZTagMorph::remapIndices()
{
    KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    // The list is rebuilt from a copy, in the same order but without null entries and deleted
    // morphs.
    const QList<KZMorph *> morphs = m_morphs;
    m_morphs.clear();
    for (KZMorph *morph : morphs) {
        if (!morph)
            continue;
        if (morph->isDeleted()) {
            freeMorph(morph);
            continue;
        }
        m_morphs.append(morph);
        QVector<KZMorphOffset> kept;
        kept.reserve(morph->offsets().size());
        for (KZMorphOffset offset : morph->offsets()) {
            // Offsets whose vertex is gone are dropped. If vertex 5 was removed and 7 became 6,
            // offsets at 5 and 7 shrink to a single one at 6.
            offset.index = offset.index >= 0 ? mesh->remappedVertexIndex(offset.index) : -1;
            if (offset.index >= 0)
                kept.append(offset);
        }
        morph->setOffsets(kept);
    }
    // The compaction moved the displaced positions; the displacement comes off them under their
    // new numbers.
    if (m_enabled && !isDeleted()) {
        // The buffer is still laid out by old vertex numbers, so i reads the buffer while the
        // remapped index picks the vertex. This has to happen before the buffer is refilled for
        // the new count below.
        for (int i = 0; i < m_cachedCount && 3 * i + 2 < m_applied.size(); ++i) {
            const qint32 index = mesh->remappedVertexIndex(i);
            if (index < 0 || index >= mesh->vertexCount())
                continue;
            if (KZVertex *vertex = mesh->vertexAt(index))
                vertex->position -= zvm::Vector3(m_applied.at(3 * i), m_applied.at(3 * i + 1), m_applied.at(3 * i + 2));
        }
    }
    m_cachedCount = mesh->vertexCount();
    m_applied.fill(0.0f, 3 * m_cachedCount);
    // A deleted tag adds nothing until it is brought back.
    if (isDeleted())
        m_enabled = false;
    else
        apply();
}

void KZTagMorph::doCommand()
{
    if (resetHandler())
        resetHandler()(this);
}

void KZTagMorph::setResetHandler(ResetHandler handler)
{
    // Replaces the handler for all tags; with an empty one doCommand does nothing.
    resetHandler() = std::move(handler);
}

std::unique_ptr<KZTagBase> KZTagMorph::clone(KZContainerNode *target) const
{
    // The copy's owner is not set here. Each cloned morph takes name, panel number and offsets but
    // not the current value, and keeps a link to its source as origin. Offsets survive only where
    // the target mesh has a vertex at that number; a target that is no mesh gets morphs without
    // offsets.
    auto copy = std::make_unique<KZTagMorph>();
    copy->setName(name());
    auto *mesh = target && target->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(target) : nullptr;
    for (const KZMorph *morph : m_morphs) {
        if (!morph || morph->isDeleted())
            continue;
        auto *clone = new KZMorph;
        copy->addMorph(clone);
        clone->setOrigin(const_cast<KZMorph *>(morph));
        clone->setName(morph->name());
        clone->setPanelNumber(morph->panelNumber());
        for (const KZMorphOffset &offset : morph->offsets()) {
            if (mesh && offset.index >= 0 && offset.index < mesh->vertexCount() && mesh->vertexAt(offset.index))
                clone->offsets().append(offset);
        }
    }
    return copy;
}
