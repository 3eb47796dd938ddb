#pragma once

#include "math/zvm.h"
#include "modifiers/kzmodifiernode.h"

#include <QHash>
#include <QVector>

class KZTagBoneWeight;

// The parameters of a solidify modifier as the attribute panel and "Edit SolidifyNode" carry them.
struct KZModSolidParam
{
    float thickness = 5.0f;
    qint32 mode = 0;
};

// Gives a surface a thickness. The result holds the input's triangles and quads (the front shell:
// vertices 0..V-1, faces 0..F-1), a copy offset behind the front side by |thickness| along the
// averaged vertex normals with reversed winding (the back shell: vertices V..2V-1, faces F..2F-1)
// and a rim quad along every open border; with a positive thickness every face is reversed.
// Vertices used by lines or points only are left out. Weights, UVs, colours, shaders, hidden faces
// and bone weights reach both shells. Moving the input only moves vertices; a change of the
// thickness's sign rebuilds.
class KZModSolidNode : public KZModifierNode
{
    Q_OBJECT
public:
    KZModSolidNode();
    ~KZModSolidNode() override;

    float thickness() const { return m_thickness; }
    // Stores the thickness; a change of sign (or to or from zero) marks the source mesh for a full
    // update, so that the chain rebuilds.
    void setThickness(float thickness);
    // Kept with the node and its record; the solidify itself does not read it.
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

    KZModSolidParam param() const { return {m_thickness, m_mode}; }
    // Thickness (through setThickness) and mode, then the source mesh is marked for a full update.
    void applyParam(const KZModSolidParam &param);

    void reset() override;
    void rebuild() override;
    void copyFaceFlags() override;
    bool modify() override;
    bool copyVertexAttributes() override;
    bool copyUVs() override;
    bool copyBoneWeights() override;
    std::unique_ptr<KZModifierNode> clone() const override;

protected:
    void abandonResult() override;

private:
    struct SolidVertex
    {
        zvm::Vector3 direction;  // the offset direction, sign included
        qint32 inputSlot = -1;
        qint32 back = -1;
        QVector<qint32> faces;   // front faces around the vertex
        bool border = false;
    };
    struct SolidFace
    {
        qint32 inputSlot = -1;
        qint32 back = -1;
        zvm::Vector3 normal;
    };

    // Makes the result; false when the result limit refused it (the result is left empty).
    bool build();
    // Counts the result from the input before anything is made and asks the result limit.
    bool admitShells(const KZMeshNode *input);
    // Face normals from the input faces (their winding, whatever the result's), then every front
    // vertex's offset direction.
    void updateDirections(const KZMeshNode *input);
    void emptyState();

    float m_thickness = -5.0f;
    qint32 m_mode = 0;
    KZTagBoneWeight *m_weights = nullptr;  // owned by the result mesh
    QVector<SolidVertex> m_vertices;       // per front vertex
    QVector<SolidFace> m_faces;            // per front face
    QVector<qint32> m_vertexMap;           // input slot -> front vertex, -1 when not copied
    QVector<qint32> m_faceMap;             // input slot -> front face, -1 when not copied
    QVector<quint64> m_frontEdges;         // edge keys of the front shell
};
