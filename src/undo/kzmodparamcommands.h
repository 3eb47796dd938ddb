#pragma once

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodhairnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

#include <QObject>

// Parameter edits of the modifier kinds. The caller has already written the new values into the
// node: the command takes the previous record and reads the node's current values as the new
// one. Redo applies the new record, undo the previous one; applying marks the source mesh for a
// full update and shows the node's page on the attribute panel. The node is resolved through the
// registry, so a command outliving it does nothing.

namespace kzmodparam {

// The shape the four kinds share: the node's record before the edit and as it stands now; apply
// hands a record to the node (which marks its source mesh).
template <typename Node, typename Param>
class ParamEdit : public KZValueCommand<Param>
{
protected:
    ParamEdit(const QString &text, Node *node, const Param &previous)
        : KZValueCommand<Param>(text, node, previous, node ? node->param() : Param())
    {
    }

private:
    void apply(const Param &param) override
    {
        if (auto *node = this->template target<Node>()) {
            node->applyParam(param);
            KZUndoCommand::showOnAttributePanel(node);
        }
    }
};

} // namespace kzmodparam

// "Edit SymNode"
class editModSymCommand : public kzmodparam::ParamEdit<KZModSymNode, KZModSymParam>
{
public:
    editModSymCommand(KZModSymNode *node, const KZModSymParam &previous)
        : ParamEdit(QObject::tr("Edit SymNode"), node, previous) {}
};

// "Edit SolidifyNode"
class editModSolCommand : public kzmodparam::ParamEdit<KZModSolidNode, KZModSolidParam>
{
public:
    editModSolCommand(KZModSolidNode *node, const KZModSolidParam &previous)
        : ParamEdit(QObject::tr("Edit SolidifyNode"), node, previous) {}
};

// "Edit PipeNode"
class editModPipeCommand : public kzmodparam::ParamEdit<KZModPipeNode, KZModPipeParam>
{
public:
    editModPipeCommand(KZModPipeNode *node, const KZModPipeParam &previous)
        : ParamEdit(QObject::tr("Edit PipeNode"), node, previous) {}
};

// "Edit ClonerNode"
class editModClonerCommand : public kzmodparam::ParamEdit<KZModClonerNode, KZModClonerParam>
{
public:
    editModClonerCommand(KZModClonerNode *node, const KZModClonerParam &previous)
        : ParamEdit(QObject::tr("Edit ClonerNode"), node, previous) {}
};

// "Edit HairNode": the whole record, profile included.
class editModHairCommand : public kzmodparam::ParamEdit<KZModHairNode, KZModHairParam>
{
public:
    editModHairCommand(KZModHairNode *node, const KZModHairParam &previous)
        : ParamEdit(QObject::tr("Edit HairNode"), node, previous) {}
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
class modAnchorAddBoneCommand : public KZValueCommand<bool>
{
public:
    modAnchorAddBoneCommand(KZModAnchorNode *anchor, KZBoneContainer *container, KZBone *bone, bool add);

private:
    // The value: the bone is one of the anchor's.
    void apply(const bool &added) override;

    quint64 m_bone = 0;
};
