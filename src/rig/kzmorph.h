#pragma once

#include "math/zvm.h"
#include "scene/kzcontainernode.h"

#include <QVector>

#include <memory>

class KZFloatNode;
class KZMeshNode;
class KZTagMorph;

// One per-vertex offset of a morph at value 1: the vertex, the length and the unit direction.
struct KZMorphOffset
{
    qint32 index = -1;
    float length = 0.0f;
    zvm::Vector3 direction;

    bool operator==(const KZMorphOffset &o) const
    {
        return index == o.index && length == o.length && direction == o.direction;
    }
};

// A morph target of a mesh: a value between 0 and 1 (the port "Value") and per-vertex offsets.
// It belongs to one morph tag, which blends it into the tag's owner mesh by its value.
class KZMorph : public KZContainerNode
{
    Q_OBJECT
public:
    KZMorph();
    ~KZMorph() override;

    // Above 1 becomes 1; anything not above 0 (NaN included) becomes 0. The owner mesh is marked
    // for a geometry update.
    void setValue(float value);
    float value() const;
    KZFloatNode *valueNode() const { return m_value.get(); }

    // The value from before a running edit of the morph panel.
    float savedValue() const { return m_savedValue; }
    void setSavedValue(float value) { m_savedValue = value; }
    // The panel type: 0 none, 1 left bottom, 2 left top, 3 right top, 4 right bottom.
    qint32 panelNumber() const { return m_panel; }
    void setPanelNumber(qint32 number) { m_panel = number; }

    const QVector<KZMorphOffset> &offsets() const { return m_offsets; }
    QVector<KZMorphOffset> &offsets() { return m_offsets; }
    void setOffsets(const QVector<KZMorphOffset> &offsets) { m_offsets = offsets; }

    KZTagMorph *ownerTag() const { return m_tag; }
    void setOwnerTag(KZTagMorph *tag) { m_tag = tag; }
    // The owner tag's owner mesh, or null.
    KZMeshNode *ownerMesh() const;

    // Appends offsets from the shape mesh's positions minus the base mesh's, times ratio: the k-th
    // existing vertices of the two are paired (among the first min(count) slots); with onlySelected
    // only selected shape vertices count. Components below the float epsilon are dropped, and an
    // offset left without any makes no record.
    void setFromMeshes(const KZMeshNode &base, const KZMeshNode &shape, bool onlySelected, float ratio);

public slots:
    // The value changed: the owner mesh's row repaints and its geometry is recomputed.
    void refresh(KZNode *node);

private:
    std::unique_ptr<KZFloatNode> m_value;
    float m_savedValue = 0.0f;
    qint32 m_panel = 0;
    QVector<KZMorphOffset> m_offsets;
    KZTagMorph *m_tag = nullptr;
};
