/*
 * Turns the difference between two meshes into per-vertex morph offsets and asks the owner mesh
 * for new geometry when the morph's value changes. A value set through setValue and a change
 * reported by the value node both end in refresh, which reaches the mesh through the owner tag.
 * Without a tag on a mesh, a change stays inside the morph.
 */
#include "rig/kzmorph.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagmorph.h"
#include "scene/kznodetype.h"
#include "scene/kzvariantnode.h"

#include <QTreeWidgetItem>

#include <cfloat>
#include <cmath>

namespace {

QVector<qint32> existingSlots(const KZMeshNode &mesh, int count)
{
    QVector<qint32> found;
    for (int i = 0; i < count; ++i) {
        if (mesh.vertexAt(i))
            found.append(i);
    }
    return found;
}

} // namespace

KZMorph::KZMorph()
    : m_value(std::make_unique<KZFloatNode>(this))
{
    setNodeType(N_MORPH);
    setName(tr("Morph"));
    m_value->setObjectName(QStringLiteral("KZMorph::Value"));
    m_value->setData(0.0f);
    addNodePort(m_value.get(), QStringLiteral("Value"));
    connect(m_value.get(), &KZVariantNode::refresh, this, &KZMorph::refresh);
}

KZMorph::~KZMorph() = default;

void KZMorph::setValue(float value)
{
    if (value > 1.0f)
        value = 1.0f;
    // The negated test also catches NaN, for which every comparison is false.
    if (!(value > 0.0f))
        value = 0.0f;
    m_value->setData(value);
    // The node that was set emits nothing itself; the morph follows its own change here.
    refresh(this);
}

float KZMorph::value() const
{
    return m_value->data();
}

KZMeshNode *KZMorph::ownerMesh() const
{
    KZNode *owner = m_tag ? m_tag->owner() : nullptr;
    return owner && owner->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(owner) : nullptr;
}

void KZMorph::setFromMeshes(const KZMeshNode &base, const KZMeshNode &shape, bool onlySelected, float ratio)
{
    const int n = qMin(base.vertexCount(), shape.vertexCount());
    // Pairing goes by rank, not by slot number: with base slots 0, 2, 3 and shape slots 0, 1, 3 in
    // use, base 2 is paired with shape 1.
    const QVector<qint32> a = existingSlots(base, n);
    const QVector<qint32> b = existingSlots(shape, n);
    const int pairs = qMin(a.size(), b.size());
    for (int k = 0; k < pairs; ++k) {
        const KZVertex *target = shape.vertexAt(b.at(k));
        if (onlySelected && !(target->flags & KZVertex::Selected))
            continue;
        // The ratio is applied before the epsilon test, so a small ratio can drop an offset
        // altogether.
        zvm::Vector3 d = (target->position - base.vertexAt(a.at(k))->position) * ratio;
        if (std::fabs(d.x) < FLT_EPSILON)
            d.x = 0.0f;
        if (std::fabs(d.y) < FLT_EPSILON)
            d.y = 0.0f;
        if (std::fabs(d.z) < FLT_EPSILON)
            d.z = 0.0f;
        if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
            continue;
        KZMorphOffset offset;
        offset.index = a.at(k);
        offset.length = d.length();
        // At least one component is nonzero here, so the division is defined: (0, 3, 4) gives
        // length 5 and direction (0, 0.6, 0.8).
        offset.direction = d / offset.length;
        m_offsets.append(offset);
    }
}

void KZMorph::refresh(KZNode *node)
{
    Q_UNUSED(node)
    KZMeshNode *mesh = ownerMesh();
    if (!mesh)
        return;
    const KZTagMorph *tag = ownerTag();
    QTreeWidgetItem *item = mesh->item();
    if (item && tag && tag->iconDrawn() != (tag->isEnabled() ? 1 : 0)) {
        // Two different texts in a row make the item report a change although the cell ends up
        // empty.
        item->setText(3, QStringLiteral(" "));
        item->setText(3, QString());
    }
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}
