#pragma once

#include "rig/kztagboneweight.h"
#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

#include <QVector>

class KZMeshNode;

// The undoable edits of a mesh's skin: single weight entries, the SDEF vertex set and the tag's
// settings. The mesh is every command's target node (it is not compacted while a command holds
// vertex indices); mesh, tag and bones are kept as registry handles and resolved at each step, and
// a step whose mesh or tag is gone does nothing. Every step ends by telling the mesh that its
// weights changed (pending bone-weight code and the geometry bit), so that the tag's records and
// the skinning follow at the next update.

// One (vertex, bone, weight) entry as a command keeps it: the bone by handle.
struct KZHeldWeightEntry
{
    qint32 index = -1;
    float weight = 0.0f;
    quint64 bone = 0;
};

namespace kzboneweight {

// The add and the delete of a (vertex, bone) pair's entry: redo adds or removes the entry, undo
// puts back exactly the entries the pair had when the command was made.
class PairCommand : public KZUndoCommand
{
public:
    void redo() override;
    void undo() override;

protected:
    PairCommand(const QString &text, KZMeshNode *mesh, KZTagBoneWeight *tag, const KZBoneWeightEntry &entry, bool adds);

private:
    quint64 m_mesh = 0;
    quint64 m_tag = 0;
    KZHeldWeightEntry m_entry;
    QVector<KZHeldWeightEntry> m_before;
    bool m_adds;
};

} // namespace kzboneweight

// "Add BoneWeight": adds the entry. Undo removes every entry of its (vertex, bone) pair and puts
// back exactly the entries the pair had when the command was made.
class addBoneWeightCommand : public kzboneweight::PairCommand
{
public:
    addBoneWeightCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const KZBoneWeightEntry &entry);
};

// "Delete BoneWeight": removes every entry of the pair; undo puts back the entries it had when the
// command was made, with their weights.
class deleteBoneWeightCommand : public kzboneweight::PairCommand
{
public:
    deleteBoneWeightCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const KZBoneWeightEntry &entry);
};

// "Edit BoneWeight": the stored entry of the pair gets the new weight (undo: the entry's weight as
// passed). A pair without a stored entry changes nothing and sends no notification.
class editBoneWeightCommand : public KZValueCommand<float>
{
public:
    editBoneWeightCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const KZBoneWeightEntry &entry, float weight);

private:
    // Redo reports a pair without a stored entry.
    void apply(const float &value) override;

    quint64 m_tag = 0;
    KZHeldWeightEntry m_entry;
};

// "Set Sdef Flag" and "Remove Sdef Flag": every listed vertex enters (leaves) the SDEF set; undo
// gives each listed vertex back the membership it had when the command was made.
class setSdefFlagCommand : public KZUndoCommand
{
public:
    setSdefFlagCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const QVector<qint32> &vertices);
    ~setSdefFlagCommand() override;
    void redo() override;
    void undo() override;

protected:
    setSdefFlagCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const QVector<qint32> &vertices, bool set);

private:
    quint64 m_mesh = 0;
    quint64 m_tag = 0;
    QVector<qint32> m_vertices;
    QVector<bool> m_wasSet;
    bool m_set = true;
};

class removeSdefFlagCommand : public setSdefFlagCommand
{
public:
    removeSdefFlagCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const QVector<qint32> &vertices);
};

// "Edit BoneWeight" of the tag's settings, the caller-applies-first way: the caller changes the
// tag and passes the settings it read before; the tag's settings at construction are the after
// state.
class editTagBoneWeightCommand : public KZUndoCommand
{
public:
    editTagBoneWeightCommand(KZMeshNode *mesh, KZTagBoneWeight *tag, const KZBoneWeightSettings &before);
    ~editTagBoneWeightCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(const KZBoneWeightSettings &settings);

    quint64 m_mesh = 0;
    quint64 m_tag = 0;
    KZBoneWeightSettings m_before;
    KZBoneWeightSettings m_after;
};
