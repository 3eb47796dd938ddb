/*
 * Keeps a mesh's crease edges and hand-set corner normals in step with its edges and faces. The
 * crease keys are the primary data: the split face pairs are derived from them and are built again
 * whenever vertices or faces are renumbered or the tag is cloned. Corner records are found by face
 * slot, so rebuild must follow a change in face count before new faces have one.
 */
#include "rig/kztagnormal.h"

#include "app/kzmemory.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznodetype.h"

#include <QDebug>

KZTagNormal::KZTagNormal()
{
    setNodeType(N_TAGNORMAL);
    setName(tr("Normal"));
}

KZTagNormal *KZTagNormal::of(const KZMeshNode *mesh)
{
    return mesh ? qobject_cast<KZTagNormal *>(mesh->findTag(N_TAGNORMAL)) : nullptr;
}

void KZTagNormal::addCreaseEdge(const KZEdge *edge)
{
    if (!edge)
        return;
    // An edge with faces 4, 9, 2 yields the pairs (4, 9) and (4, 2), but not (9, 2). A border edge
    // with one face is marked as a crease and yields no pair.
    for (int j = 1; j < edge->faces.size(); ++j)
        m_splitFacePairs.insert(facePairKey(edge->faces.at(0), edge->faces.at(j)));
    m_creaseEdges.insert(edge->key());
}

bool KZTagNormal::removeCreaseEdge(const KZEdge *edge)
{
    if (!edge)
        return false;
    // The pairs come from the edge's faces as they are now, so call this before the face list
    // changes; pairs of faces no longer listed would stay in the set.
    for (int j = 1; j < edge->faces.size(); ++j)
        m_splitFacePairs.remove(facePairKey(edge->faces.at(0), edge->faces.at(j)));
    return m_creaseEdges.remove(edge->key());
}

void KZTagNormal::clear()
{
    m_splitFacePairs.clear();
    m_faceRecords.clear();
    m_creaseEdges.clear();
}

const zvm::Vector3 &KZFaceNormalData::automaticNormal(int c, const KZFace &face) const
{
    // A block can be younger than the last normal pass; its known marks are then 0 and the face's
    // own normal answers. c must be 0 to 3.
    const KZFaceNormalValues::Block *block = cornerValue.m_block.get();
    return block && block->known[c] ? block->normals[c] : face.normals[c];
}

void KZFaceNormalData::rotateCornerTo(int c, const zvm::Vector3 &to, const zvm::Quaternion &toLocal, const KZFace &face)
{
    zvm::Quaternion arc;
    // Turning (0, 0, 1) onto (1, 0, 0) gives a quarter turn about the y axis.
    arc.setVectorToVector(automaticNormal(c, face), to);
    zvm::Vector3 axis;
    float angle = 0.0f;
    arc.toAxisAngle(axis, angle);
    axis.normalize();
    axis.mul(toLocal);
    cornerMode[c] = Rotated;
    // The value is not a unit quaternion: w holds the angle itself and x, y, z the axis. This
    // write makes the record's block if it had none.
    cornerValue[c] = zvm::Quaternion(angle, axis.x, axis.y, axis.z);
}

KZFaceNormalData *KZTagNormal::faceNormal(int face)
{
    if (face < 0 || face >= m_faceRecords.size())
        return nullptr;
    // The pointer goes stale as soon as the record vector is resized or rebuilt.
    return &m_faceRecords[face];
}

void KZTagNormal::resizeRecords(int count)
{
    // Below a few huge pages the advice gains nothing.
    constexpr int kHugeRecords = int((size_t(8) << 20) / sizeof(KZFaceNormalData));
    // With 24-byte records the threshold is 349525. Reserving first lets the advice reach the new
    // buffer before resize writes to its pages; if the capacity already suffices there is no new
    // buffer to advise on.
    if (count > m_faceRecords.capacity() && count >= kHugeRecords) {
        m_faceRecords.reserve(count);
        kzmemory::adviseHugePages(m_faceRecords.data(), sizeof(KZFaceNormalData) * size_t(m_faceRecords.capacity()));
    }
    m_faceRecords.resize(count);
}

KZMeshNode *KZTagNormal::ownerMesh() const
{
    return qobject_cast<KZMeshNode *>(owner());
}

void KZTagNormal::rebuild()
{
    const KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    // Resizing keeps the records of the first faces and appends defaults; the storage stays in
    // place while the face count does.
    const int count = mesh->faceCount();
    // New records start with face index -1, which is why the loop below numbers them all.
    resizeRecords(count);
    for (int f = 0; f < count; ++f)
        m_faceRecords[f].faceIndex = f;
}

void KZTagNormal::remapIndices()
{
    const KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    // Each crease is looked up again by its new vertex numbers, so the mesh must already be
    // compacted. A crease that lost an end is skipped, and one whose edge no longer exists comes
    // back as null, which addCreaseEdge ignores.
    const QSet<quint64> creases = m_creaseEdges;
    m_creaseEdges.clear();
    m_splitFacePairs.clear();
    for (quint64 key : creases) {
        const qint32 lower = mesh->remappedVertexIndex(KZEdge::lowerOfKey(key));
        const qint32 higher = mesh->remappedVertexIndex(KZEdge::higherOfKey(key));
        if (lower < 0 || higher < 0)
            continue;
        addCreaseEdge(mesh->findEdge(lower, higher));
    }

    // Survivors are appended in their old order, so a record's place matches its new face index as
    // long as the renumbering keeps that order: with face 1 of four removed, 0, 2, 3 become 0, 1,
    // 2.
    const QVector<KZFaceNormalData> old = m_faceRecords;
    m_faceRecords.clear();
    for (int i = 0; i < old.size(); ++i) {
        const qint32 renumbered = mesh->remappedFaceIndex(i);
        if (renumbered < 0)
            continue;
        KZFaceNormalData record = old.at(i);
        record.faceIndex = renumbered;
        m_faceRecords.append(record);
    }
}

void KZTagNormal::markOwnerChanged()
{
    KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void KZTagNormal::onAdd(bool added)
{
    Q_UNUSED(added)
    markOwnerChanged();
}

void KZTagNormal::onDelete(bool deleted)
{
    Q_UNUSED(deleted)
    if (!ownerMesh())
        return;
    markOwnerChanged();
    // Faces may have come or gone since the last rebuild, so the records are fitted to the current
    // count on delete and on restore alike.
    rebuild();
}

void KZTagNormal::doCommand()
{
    qDebug() << "KZTagNormal::doCommand(void)";
}

std::unique_ptr<KZTagBase> KZTagNormal::clone(KZContainerNode *target) const
{
    auto copy = std::make_unique<KZTagNormal>();
    copy->setName(name());
    // The owner has to be set before rebuild, which reads the face count from it. If the target is
    // no mesh, the copy is returned with its name and owner only.
    copy->setOwner(target);
    copy->rebuild();
    auto *mesh = qobject_cast<KZMeshNode *>(target);
    if (!mesh)
        return copy;
    // Without crease edges a walk over the copy's million edges would find none.
    if (!m_creaseEdges.isEmpty()) {
        // The walk covers the target's edges, because the split pairs must name the target's
        // faces. Matching by key relies on both meshes numbering their vertices alike.
        for (const KZEdge *edge : mesh->edges()) {
            if (int(edge->lower) >= mesh->vertexCount() || int(edge->higher) >= mesh->vertexCount())
                continue;
            if (!mesh->vertexAt(int(edge->lower)) || !mesh->vertexAt(int(edge->higher)))
                continue;
            if (m_creaseEdges.contains(edge->key()))
                copy->addCreaseEdge(edge);
        }
    }
    const int count = qMin(mesh->faceCount(), m_faceRecords.size());
    for (int f = 0; f < count; ++f) {
        if (!mesh->faceAt(f))
            continue;
        const KZFaceNormalData &from = m_faceRecords.at(f);
        KZFaceNormalData &to = copy->m_faceRecords[f];
        // Going through setCorner keeps records with default values free of a block. Selection
        // marks and stored automatic normals are not carried over.
        for (int c = 0; c < 4; ++c)
            to.setCorner(c, from.cornerMode[c], from.cornerValue[c]);
        to.faceIndex = f;
    }
    return copy;
}
