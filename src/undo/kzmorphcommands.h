#pragma once

#include "rig/kzmorph.h"
#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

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
class addMorphCommand : public KZValueCommand<bool>
{
public:
    addMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, KZMorph *morph);

private:
    // The value is the morph's deleted flag.
    void apply(const bool &deleted) override;

    quint64 m_mesh = 0;
};

// "Remove MorphNode": the morph is flagged deleted between unapplying and applying the mesh's
// tags, so the positions follow at once; undo clears the flag the same way.
class removeMorphCommand : public KZValueCommand<bool>
{
public:
    removeMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, KZMorph *morph);

private:
    // The value is the morph's deleted flag.
    void apply(const bool &deleted) override;

    quint64 m_mesh = 0;
};

// "Edit MorphNode": the morph's value (clamped by KZMorph::setValue).
class editMorphValueCommand : public KZValueCommand<float>
{
public:
    editMorphValueCommand(KZMeshNode *mesh, KZMorph *morph, float oldValue, float newValue);

private:
    void apply(const float &value) override;

    quint64 m_morph = 0;
};

// "Edit MorphNode": the morph's panel type.
class editMorphTypeCommand : public KZValueCommand<qint32>
{
public:
    editMorphTypeCommand(KZMeshNode *mesh, KZMorph *morph, qint32 type);

private:
    void apply(const qint32 &value) override;
};

// "Edit MorphNode": the morph's offset list replaced by a copy of the new one; undo puts back the
// list it had at construction. The mesh recomputes its positions at the next update.
class editMorphDataCommand : public KZValueCommand<QVector<KZMorphOffset>>
{
public:
    editMorphDataCommand(KZMeshNode *mesh, KZMorph *morph, const QVector<KZMorphOffset> &offsets);

private:
    void apply(const QVector<KZMorphOffset> &value) override;

    quint64 m_morph = 0;
};

// "Reorder MorphNode": the tag's morph list becomes the new order; undo writes back the list at
// construction (null entries left out). Both show the tag on the attribute panel.
class reorderMorphCommand : public KZValueCommand<QVector<quint64>>
{
public:
    reorderMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, const QList<KZMorph *> &order);

private:
    // The handles of the morphs in order; skipNull leaves out empty places.
    static QVector<quint64> handles(const QList<KZMorph *> &morphs, bool skipNull);
    void apply(const QVector<quint64> &order) override;
};

namespace kzmorph {

// "Reset All MorphValue" of a tag as one macro titled text: one value command per live morph, even
// at 0, between two tag redraws. Nothing without a solution or an owner mesh.
void resetAllValues(KZTagMorph *tag, const QString &text);

} // namespace kzmorph
