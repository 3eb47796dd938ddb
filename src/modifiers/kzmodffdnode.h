#pragma once

#include "math/zvm.h"
#include "modifiers/kzmappedresult.h"
#include "modifiers/kzmodifiernode.h"

#include <QVector>

#include <memory>

class KZFloatNode;
class KZTagBoneWeight;
class KZTagNormal;

// The parameters of a free-form deformation as the attribute panel, "Edit FFDNode", "Fit FFD" and
// the native file exchange them.
struct KZModFFDParam
{
    float sizeX = 50.0f;
    float sizeY = 50.0f;
    float sizeZ = 50.0f;
    qint32 divisionsX = 3;
    qint32 divisionsY = 3;
    qint32 divisionsZ = 3;
    float power = 1.0f;
};
using KZFFDParams = KZModFFDParam;

// Bends its input with a lattice: a box of nx x ny x nz control points, the vertices of an owned
// mesh that the ordinary selection and move tools edit. Every input vertex inside the undeformed
// box (placed by the node's transform) is carried to the trivariate Bernstein blend of the control
// points; "Power" scales the displacement. Vertices outside keep their positions. The result is
// an element-for-element copy of the input; only positions are recomputed when the source or the
// lattice moves. The lattice's topology is locked: its vertices are never deleted or added by the
// tools, and a lattice whose control points no longer name live vertices passes positions through.
class KZModFFDNode : public KZModifierNode
{
    Q_OBJECT
public:
    static constexpr int MinDivisions = 2;
    static constexpr int MaxDivisions = 9;

    KZModFFDNode();
    ~KZModFFDNode() override;

    KZModFFDParam param() const;
    // Stores divisions (clamped to 2..9), sizes and power, then rebuilds the lattice on the grid.
    // Refuses (false, nothing changed) sizes that are not finite and positive.
    bool setParam(const KZModFFDParam &param);
    // Places the control points on the regular grid of the current divisions and sizes, by the
    // node's transform; the lattice mesh takes the node's transform as its own.
    void buildLattice();

    KZMeshNode *latticeMesh() const { return m_lattice; }
    KZFloatNode *powerNode() const { return m_power.get(); }
    float power() const;
    int divisions(int axis) const { return m_divisions[qBound(0, axis, 2)]; }
    // The lattice vertex of control point (i, j, k).
    static int controlIndex(int i, int j, int k, int ny, int nz) { return (i * ny + j) * nz + k; }
    // True when every control point names a live lattice vertex.
    bool latticeIntact() const;
    KZTagBoneWeight *ownBoneWeights() const { return m_weights; }
    const QVector<qint32> &vertexImage() const { return m_map.vertexMap(); }

    void setInput(KZMeshNode *source, KZModifierNode *previous) override;
    void reset() override;
    void rebuild() override;
    bool modify() override;
    void copyFaceFlags() override;
    bool copyNormals() override;
    bool copyVertexAttributes() override;
    bool copyUVs() override;
    bool copyBoneWeights() override;
    std::unique_ptr<KZModifierNode> clone() const override;

public slots:
    // The power port changed: the result follows at once.
    void ffdrefresh(KZNode *node);

private:
    // The six planes of the placed lattice box, normals pointing inwards.
    void computeBoxPlanes();
    zvm::Vector3 deformed(const zvm::Vector3 &x, float power) const;
    // Places the result's image of input vertex slot v: the blended position inside the box (power
    // applied), the input's position outside it or while the lattice is not intact; nothing for an
    // empty slot or one without an image.
    void deformVertex(int v, float power, bool latticeIntact);

    KZMappedResult m_map;
    qint32 m_divisions[3] = {3, 3, 3};
    float m_size[3] = {50.0f, 50.0f, 50.0f};
    zvm::Vector3 m_origin;
    zvm::Vector3 m_s, m_t, m_u;
    zvm::Vector3 m_tu, m_su, m_st;   // T x U, S x U, S x T
    float m_inverse[3] = {0, 0, 0};  // reciprocals of (T x U).S, (S x U).T, (S x T).U
    QVector<qint32> m_controls;      // control point -> lattice vertex
    float m_planes[6][4] = {};       // d, nx, ny, nz
    std::unique_ptr<KZFloatNode> m_power;
    KZMeshNode *m_lattice = nullptr;       // owned through the owned-mesh list
    KZTagBoneWeight *m_weights = nullptr;  // owned by the result mesh
    KZTagNormal *m_normals = nullptr;      // owned by the result mesh
};
