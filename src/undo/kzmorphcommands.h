#pragma once

#include "rig/kzmorph.h"
#include "scene/kzundocommand.h"

#include <QList>
#include <QVector>

class KZMeshNode;
class KZTagMorph;

// The undoable edits of a mesh's morphs. The mesh that owns the morph tag is every command's target
// node, so it is not compacted while a command holds offset indices. Mesh, tag and morphs are kept
// as registry handles and resolved at each step; a step whose nodes are gone does nothing. No
// command frees a morph: adding and removing flip its deleted flag.

// "Add MorphNode": the constructor appends the morph to the tag; redo clears its deleted flag, undo
// sets it.
class addMorphCommand : public KZUndoCommand
{
public:
    addMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, KZMorph *morph);
    ~addMorphCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(bool deleted);

    quint64 m_mesh = 0;
    quint64 m_morph = 0;
};

// "Remove MorphNode": the morph is flagged deleted between unapplying and applying the mesh's
// tags, so the positions follow at once; undo clears the flag the same way.
class removeMorphCommand : public KZUndoCommand
{
public:
    removeMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, KZMorph *morph);
    ~removeMorphCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(bool deleted);

    quint64 m_mesh = 0;
    quint64 m_morph = 0;
};

// "Edit MorphNode": the morph's value (clamped by KZMorph::setValue).
class editMorphValueCommand : public KZUndoCommand
{
public:
    editMorphValueCommand(KZMeshNode *mesh, KZMorph *morph, float oldValue, float newValue);
    ~editMorphValueCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(float value);

    quint64 m_mesh = 0;
    quint64 m_morph = 0;
    float m_old = 0.0f;
    float m_new = 0.0f;
};

// "Edit MorphNode": the morph's panel type.
class editMorphTypeCommand : public KZUndoCommand
{
public:
    editMorphTypeCommand(KZMeshNode *mesh, KZMorph *morph, qint32 type);
    ~editMorphTypeCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(qint32 type);

    quint64 m_morph = 0;
    qint32 m_old = 0;
    qint32 m_new = 0;
};

// "Edit MorphNode": the morph's offset list replaced by a copy of the new one; undo puts back the
// list it had at construction. The mesh recomputes its positions at the next update.
class editMorphDataCommand : public KZUndoCommand
{
public:
    editMorphDataCommand(KZMeshNode *mesh, KZMorph *morph, const QVector<KZMorphOffset> &offsets);
    ~editMorphDataCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(const QVector<KZMorphOffset> &offsets);

    quint64 m_mesh = 0;
    quint64 m_morph = 0;
    QVector<KZMorphOffset> m_old;
    QVector<KZMorphOffset> m_new;
};

// "Reorder MorphNode": the tag's morph list becomes the new order; undo writes back the list at
// construction (null entries left out). Both show the tag on the attribute panel.
class reorderMorphCommand : public KZUndoCommand
{
public:
    reorderMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, const QList<KZMorph *> &order);
    ~reorderMorphCommand() override;
    void redo() override;
    void undo() override;

private:
    void apply(const QVector<quint64> &order);

    quint64 m_mesh = 0;
    quint64 m_tag = 0;
    QVector<quint64> m_old;
    QVector<quint64> m_new;
};

namespace kzmorph {

// "Reset All MorphValue" of a tag as one macro titled text: one value command per live morph, even
// at 0, between two tag redraws. Nothing without a solution or an owner mesh.
void resetAllValues(KZTagMorph *tag, const QString &text);

} // namespace kzmorph
