#pragma once

#include "scene/kzundocommand.h"

#include <QVector>

class KZMeshNode;
class KZTagBoneWeight;
struct KZBoneWeightEntry;

// "Delete BoneWeight" of many entries at once: the entries at the given positions of the tag's
// list leave it in one pass, and undo puts each back at its old position, so the list is exactly
// as before (a per-pair removal would put the pairs back at the end). Mesh, tag and bones are kept
// as handles; a step whose mesh or tag is gone, or whose list no longer has the length it had,
// does nothing.
class removeBoneWeightEntriesCommand : public KZUndoCommand
{
public:
    // positions: ascending and within the tag's list.
    removeBoneWeightEntriesCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const QVector<int> &positions);
    ~removeBoneWeightEntriesCommand() override;
    void redo() override;
    void undo() override;

    int removedCount() const { return m_removed.size(); }

private:
    struct Held
    {
        int position = 0;
        qint32 index = -1;
        float weight = 0.0f;
        quint64 bone = 0;
    };

    quint64 m_mesh = 0;
    quint64 m_tag = 0;
    int m_countBefore = 0;
    QVector<Held> m_removed;
};

// "Edit BoneWeight" of many pairs at once: each (vertex, bone) pair written gets the weight of its
// last write, its stored entry edited when it has one and otherwise a new entry appended (pairs in
// the order of their first write). Undo gives the edited entries their weights back and removes
// the added ones. The same as one edit or addition command per write, without a command object
// per entry.
class writeBoneWeightsCommand : public KZUndoCommand
{
public:
    writeBoneWeightsCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const QVector<KZBoneWeightEntry> &writes);
    ~writeBoneWeightsCommand() override;
    void redo() override;
    void undo() override;

    int pairCount() const { return m_pairs.size(); }

private:
    struct Pair
    {
        qint32 index = -1;
        bool existed = false;
        float oldWeight = 0.0f;
        float newWeight = 0.0f;
        quint64 bone = 0;
    };

    quint64 m_mesh = 0;
    quint64 m_tag = 0;
    QVector<Pair> m_pairs;
};
