#pragma once

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

// Parameter edits of the modifier kinds. The caller has already written the new values into the
// node: the command takes the previous record and reads the node's current values as the new
// one. Redo applies the new record, undo the previous one; applying marks the source mesh for a
// full update. The node is resolved through the registry, so a command outliving it does nothing.

class editModSymCommand : public KZValueCommand<KZModSymParam>
{
public:
    editModSymCommand(KZModSymNode *node, const KZModSymParam &previous);

private:
    void apply(const KZModSymParam &value) override;
};

class editModSolCommand : public KZValueCommand<KZModSolidParam>
{
public:
    editModSolCommand(KZModSolidNode *node, const KZModSolidParam &previous);

private:
    void apply(const KZModSolidParam &value) override;
};

class editModPipeCommand : public KZValueCommand<KZModPipeParam>
{
public:
    editModPipeCommand(KZModPipeNode *node, const KZModPipeParam &previous);

private:
    void apply(const KZModPipeParam &value) override;
};

class editModClonerCommand : public KZValueCommand<KZModClonerParam>
{
public:
    editModClonerCommand(KZModClonerNode *node, const KZModClonerParam &previous);

private:
    void apply(const KZModClonerParam &value) override;
};

// "Edit FFDNode": unlike the other parameter edits it takes the new record and applies it itself.
// Redo sets the record (the lattice returns to its grid); undo sets the old record and writes back
// the lattice positions taken at construction, so hand-moved control points come back (as many as
// the snapshot and the lattice both hold).
class editModFFDCommand : public KZValueCommand<KZFFDParams>
{
public:
    editModFFDCommand(KZModFFDNode *node, const KZFFDParams &param);

private:
    void apply(const KZFFDParams &param) override;

    QVector<zvm::Vector3> m_lattice;
};

class KZBone;
class KZBoneContainer;
class KZModAnchorNode;

// "Edit Anchor": adds a bone to an anchor modifier (its box revived, reset to the bone's box first
// when one exists) or removes it (its box hidden, kept for undo); undo does the opposite. The
// command's target is the bone container.
class modAnchorAddBoneCommand : public KZUndoCommand
{
public:
    modAnchorAddBoneCommand(KZModAnchorNode *anchor, KZBoneContainer *container, KZBone *bone, bool add);
    void redo() override;
    void undo() override;

private:
    void apply(bool add);
    quint64 m_anchor = 0;
    quint64 m_bone = 0;
    bool m_add = true;
};
