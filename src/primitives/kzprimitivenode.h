#pragma once

#include "scene/kznullnode.h"

#include <memory>

class KZMeshNode;

// The base of the primitive nodes, which generate a mesh from a handful of numbers. The primitive
// owns its result mesh, which is in no project list; the generators bake the node's transform into
// the result's vertex positions. No primitive kind is built yet.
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
    // Takes the result mesh over (a kind creates it in its constructor) and becomes its owner.
    void setOutputMesh(KZMeshNode *mesh);

private:
    std::unique_ptr<KZMeshNode> m_outputMesh;
    qint32 m_shaderIndex = -1;
};
