#pragma once

#include "scene/kznullnode.h"

#include <memory>

class KZMeshNode;

// The base of the modifier nodes, which derive a result mesh from a source mesh. So far only the
// protocol through which a source mesh drives the modifiers of its stack exists: the hooks do
// nothing, the base has no result mesh, and no modifier kind is built yet.
//
// Chain links: the source mesh heads the chain, the previous and next modifiers are the
// neighbours in it. None of them is owned.
class KZModifierNode : public KZNullNode
{
    Q_OBJECT
public:
    KZModifierNode();
    ~KZModifierNode() override;

    // Stores the chain links.
    virtual void setInput(KZMeshNode *source, KZModifierNode *previous);
    virtual KZMeshNode *sourceMesh() const { return m_source; }
    virtual KZModifierNode *previousModifier() const { return m_previous; }
    virtual KZModifierNode *nextModifier() const { return m_next; }
    virtual void setNextModifier(KZModifierNode *next) { m_next = next; }
    // The result mesh, null before the first build (and always in the base).
    virtual KZMeshNode *outputMesh() const { return nullptr; }

    // Hooks the source mesh's update calls (see KZMeshNode::update).
    virtual void rebuild() {}
    virtual bool modify() { return false; }
    virtual void copyFaceFlags() {}
    virtual bool copyNormals() { return false; }
    virtual bool weightsChanged() { return false; }
    virtual bool copyVertexAttributes() { return false; }
    virtual bool copyUVs() { return false; }
    virtual bool copyBoneWeights() { return false; }
    // Empties the result mesh when there is one.
    virtual void invalidate();
    // A mesh this modifier owns reported DirtyOwner.
    virtual void ownedMeshChanged(KZMeshNode *mesh) { Q_UNUSED(mesh) }
    // The source mesh was compacted.
    virtual void onMeshCompacted() {}

    // A new, unattached modifier of the same kind, or null (the base is not cloned).
    virtual std::unique_ptr<KZModifierNode> clone() const { return nullptr; }

private:
    KZMeshNode *m_source = nullptr;
    KZModifierNode *m_previous = nullptr;
    KZModifierNode *m_next = nullptr;
};
