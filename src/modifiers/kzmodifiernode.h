#pragma once

#include "scene/kznullnode.h"

#include <QList>
#include <QString>

#include <memory>

class KZMeshNode;

// The base of the modifier nodes, which derive a result mesh from a source mesh and never change
// their input. The visible, live modifier children of a mesh in the node tree, in tree order, form
// the mesh's modifier chain: the first reads the mesh (the source mesh), every later one the
// result of the one before it, and only the result of the last one is drawn. The base's hooks do
// nothing; each kind overrides them. A kind's rebuild and modify do nothing (modify returns false)
// while it has neither a source mesh nor a previous modifier.
//
// Ownership: the modifier owns its result mesh and the meshes of its owned-mesh list (the meshes
// a user edits to steer it, such as a lattice). The chain links are not owned.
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
    // The mesh this modifier reads: the previous modifier's result when there is a previous
    // modifier, else the source mesh; null outside every chain.
    KZMeshNode *inputMesh() const;
    // Leaves the chain: forgets the links, clears the result and releases cached data (per kind).
    virtual void reset() {}
    // The result mesh, null until a kind creates it.
    virtual KZMeshNode *outputMesh() const { return m_outputMesh.get(); }

    // The meshes attached to the modifier besides its result (it owns them).
    virtual int attachedMeshCount() const { return m_ownedMeshes.size(); }
    // Null out of range.
    virtual KZMeshNode *attachedMesh(int index) const;
    // Takes the mesh over.
    virtual void addOwnedMesh(KZMeshNode *mesh);
    // Gives the mesh back to the caller; true when it was in the list.
    virtual bool removeOwnedMesh(KZMeshNode *mesh);

    virtual void setLast(bool last) { m_last = last; }
    virtual bool isLast() const { return m_last; }
    // Set when a parameter changed and the modifier's stack must be rebuilt; read and cleared by
    // the stack check.
    virtual void setChanged(bool changed) { m_changed = changed; }
    virtual bool isChanged() const { return m_changed; }

    // Hooks the source mesh's update calls (see KZMeshNode::update).
    virtual void rebuild() {}
    // Runs rebuild as the chain does: running out of memory inside it ends in failBuild instead
    // of leaving the update.
    void runRebuild();
    // The build failed (out of memory while building or uploading the result): the result and
    // whatever the kind kept of it are dropped, and the text is reported.
    void failBuild(const QString &text);
    // Why the last rebuild built no result (refused by the result limit, or failed); empty after a
    // rebuild that built its result.
    QString buildProblem() const { return m_problem; }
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
    // Drops references to bones that no longer exist.
    virtual void cleanUp() {}

    // A new, unattached modifier of the same kind, or null (the base is not cloned).
    virtual std::unique_ptr<KZModifierNode> clone() const { return nullptr; }

public slots:
    // A port of the modifier changed: its stack must be rebuilt.
    void refresh(KZNode *node);

protected:
    // Takes the result mesh over (a kind creates it in its constructor) and becomes its owner.
    void setOutputMesh(KZMeshNode *mesh);
    // A clone's share of this node: name, visible and locked flags, local transform.
    void copyNodeStateTo(KZModifierNode &copy) const;
    // Whether a result of that many vertices and faces, counted before anything is made, may be
    // built in this chain (modifiers/kzresultlimit.h). When not, the kind builds nothing and the
    // refusal is reported (once until a rebuild builds again).
    bool admitResult(qint64 vertices, qint64 faces);
    // The same for a kind that grows only part of its input (a pipe its line joints; a hair, whose
    // tubes are new geometry, nothing): the chain's source counts for no more than that part's
    // grownElements, so that a large part the kind does not grow lends it no growth.
    bool admitResult(qint64 vertices, qint64 faces, qint64 grownElements);
    // Empties the result and drops what the kind kept of the last build (its maps, tables and own
    // tags), so that the other hooks find nothing to carry.
    virtual void abandonResult();
    // Notes the problem and shows it in the output and the status line, unless it is the one shown
    // last and no rebuild has built since.
    void reportProblem(const QString &text);

private:
    std::unique_ptr<KZMeshNode> m_outputMesh;
    QList<KZMeshNode *> m_ownedMeshes;  // owned
    KZMeshNode *m_source = nullptr;
    KZModifierNode *m_previous = nullptr;
    KZModifierNode *m_next = nullptr;
    bool m_last = false;
    bool m_changed = false;
    QString m_problem;  // of the last rebuild
    QString m_shown;    // the problem shown last, until a rebuild builds
};
