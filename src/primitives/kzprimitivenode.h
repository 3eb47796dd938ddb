#pragma once

#include "math/zvm.h"
#include "scene/kznullnode.h"

#include <functional>
#include <memory>

class KZMeshNode;

// The base of the primitive nodes, which generate a mesh from a handful of numbers. The primitive
// owns its result mesh, which is in no project list; the generators bake the node's transform into
// the result's vertex positions (the result mesh's own transform stays the identity), so every
// change of parameters, transform or shader rebuilds or rewrites the whole mesh.
//
// Each kind has a public buildMesh taking its parameter values: the attribute panel's live preview
// and the kind's edit command call it with values that are not (yet) stored. A generator rejects
// counts below the kind's minimum and non-finite sizes silently and keeps its previous mesh.
class KZPrimitiveNode : public KZNullNode
{
    Q_OBJECT
public:
    KZPrimitiveNode();
    ~KZPrimitiveNode() override;

    // The generated mesh; null until a kind creates it.
    virtual KZMeshNode *outputMesh() const { return m_outputMesh.get(); }
    // Rebuilds the result mesh from the stored parameters, the transform and the shader index.
    virtual void regenerate() {}
    // Stores the material index (-1 the default); neither touches the result nor rebuilds it.
    virtual void setShaderIndex(int index) { m_shaderIndex = index; }
    virtual int shaderIndex() const { return m_shaderIndex; }
    // A deep copy of the node, or null (the base is not cloned).
    virtual std::unique_ptr<KZPrimitiveNode> clone() const { return nullptr; }

protected:
    // The scene position of a point in the node's local frame: scaled component by component,
    // rotated by the node's rotation, moved by its translation.
    zvm::Vector3 placeVertex(const zvm::Vector3 &local) const;
    // Copies name, flags and transform into the clone, regenerates it and clones the tags into it
    // (the kind has copied its parameters already). The shader index is not copied.
    void finishClone(KZPrimitiveNode *copy) const;

    // The revolved grid of the cylinder and sphere: R rows from the bottom pole to the top pole, S
    // columns around local y with a seam column repeating the first; the pole rows collapse into
    // single vertices. `position(i, j)` gives the local position of row i, column j. The counts
    // must have been checked (R >= 3, S >= 4).
    void buildLathe(int rows, int columns, float smoothAngle,
                    const std::function<zvm::Vector3(int, int)> &position);

    // Takes the result mesh over (a kind creates it in its constructor) and becomes its owner.
    void setOutputMesh(KZMeshNode *mesh);

private:
    std::unique_ptr<KZMeshNode> m_outputMesh;
    qint32 m_shaderIndex = -1;
};
