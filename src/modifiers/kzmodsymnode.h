#pragma once

#include "math/zvm.h"
#include "modifiers/kzmodifiernode.h"

#include <QHash>
#include <QVector>

class KZBone;
class KZTagBoneWeight;
class KZTagNormal;

// The parameters of a symmetry modifier as the attribute panel and "Edit SymNode" carry them.
struct KZModSymParam
{
    float margin = 0.5f;
    bool crossing = false;
    qint32 axis = 0;
};

// Completes a half-modelled mesh: the result holds the input (vertices 0..L-1, faces 0..F-1) and
// its mirror image (vertices L..2L-1, faces F..2F-1, winding reversed) across the plane through the
// node's translation whose normal is the node's rotation applied to the axis. Vertices within the
// margin of the plane (with crossing off also those beyond it) are moved onto the plane and welded
// to their mirror image; the weld follows the input at every modify and is undone when a vertex
// leaves the margin. Weights, UVs, bone weights (left and right bones paired across the
// skeleton's plane) and custom normals are mirrored with the geometry.
class KZModSymNode : public KZModifierNode
{
    Q_OBJECT
public:
    enum Axis { MinusX = 0, PlusX, MinusY, PlusY, MinusZ, PlusZ };

    KZModSymNode();
    ~KZModSymNode() override;

    float margin() const { return m_margin; }
    void setMargin(float margin) { m_margin = margin; }
    bool crossing() const { return m_crossing; }
    void setCrossing(bool crossing) { m_crossing = crossing; }
    int axis() const { return m_axis; }
    // Out-of-range values are clamped to the six axes.
    void setAxis(int axis);

    KZModSymParam param() const { return {m_margin, m_crossing, m_axis}; }
    // Writes the three fields and marks the source mesh for a full update.
    void applyParam(const KZModSymParam &param);

    // The mirror plane's unit normal and a point of it (the node's translation).
    zvm::Vector3 planeNormal() const;
    // p reflected across the mirror plane.
    zvm::Vector3 mirrorPoint(const zvm::Vector3 &p) const;
    // A direction reflected with the linear part of the reflection only.
    zvm::Vector3 mirrorDirection(const zvm::Vector3 &v) const;

    // Whether result vertex k (of the first half) is welded to the plane.
    bool isWelded(int k) const { return k >= 0 && k < m_welded.size() && m_welded.at(k); }

    void setInput(KZMeshNode *source, KZModifierNode *previous) override;
    void reset() override;
    void rebuild() override;
    void copyFaceFlags() override;
    bool modify() override;
    bool copyNormals() override;
    bool copyVertexAttributes() override;
    bool copyUVs() override;
    bool copyBoneWeights() override;
    std::unique_ptr<KZModifierNode> clone() const override;

protected:
    void abandonResult() override;

private:
    // Makes the result; false when the result limit refused it (the result is left empty).
    bool build();
    void copyEdgeWeights(const KZMeshNode *input);
    // The result image of vertex k's mirror: k itself while welded.
    qint32 mirrorOf(qint32 k) const;
    void emptyState();

    float m_margin = 0.1f;
    bool m_crossing = false;
    qint32 m_axis = MinusX;
    KZTagBoneWeight *m_weights = nullptr;  // owned by the result mesh
    KZTagNormal *m_normals = nullptr;      // owned by the result mesh
    QVector<qint32> m_vertexMap;  // input slot -> result vertex (first half); 0 for empty slots
    QVector<qint32> m_faceMap;    // input slot -> copied face, -1 when not copied
    QVector<qint32> m_mirrorFace; // input slot -> mirror face, -1 when not copied
    QVector<bool> m_welded;       // per first-half vertex
    // The mirror faces a welded vertex took over from its mirror vertex.
    QHash<qint32, QVector<qint32>> m_weldedFaces;
};
