/*
 * Lets a mesh's morphs be added, removed, edited and reordered in undoable steps. A constructor
 * records an old and a new value, and the base class hands one of them to apply(), so the same
 * code serves undo and redo. Nodes are looked up again by handle inside apply() before they are
 * touched. Steps that change the shape mark the mesh's geometry dirty; removal and offset edits
 * also take the mesh's tags off first and put them back afterwards. resetAllValues() bundles
 * several such steps into one macro.
 */
#include "undo/kzmorphcommands.h"

#include "mesh/kzmeshnode.h"
#include "rig/kztagmorph.h"
#include "scene/kznoderegistry.h"
#include "scene/kzsolution.h"
#include "undo/kzhandles.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"

#include <QObject>

namespace {

using kzundo::resolve;
using kzundo::handleOf;

} // namespace

// --- addMorphCommand ---------------------------------------------------------------------------

addMorphCommand::addMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, KZMorph *morph)
    : KZValueCommand(QObject::tr("Add MorphNode"), morph, mesh, true, false)
    , m_mesh(handleOf(mesh))
{
    // The append happens once, here and not in apply(): undo and redo then flip the deleted flag
    // while the morph keeps its place in the tag's list.
    if (tag && morph)
        tag->addMorph(morph);
}

void addMorphCommand::apply(const bool &deleted)
{
    if (auto *morph = target<KZMorph>())
        morph->setDeleted(deleted);
    if (auto *mesh = resolve<KZMeshNode>(m_mesh))
        mesh->setDirty(KZMeshNode::DirtyGeometry);
}

// --- removeMorphCommand ------------------------------------------------------------------------

removeMorphCommand::removeMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, KZMorph *morph)
    : KZValueCommand(QObject::tr("Remove MorphNode"), morph, mesh, false, true)
    , m_mesh(handleOf(mesh))
{
    // The tag's list is left alone, so a removed morph keeps its position and undo has no index to
    // restore.
    Q_UNUSED(tag)
}

void removeMorphCommand::apply(const bool &deleted)
{
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *morph = target<KZMorph>();
    // Both nodes are needed before anything starts, because tags taken off below must be put back
    // on the same mesh.
    if (!mesh || !morph)
        return;
    mesh->unapplyTags();
    morph->setDeleted(deleted);
    mesh->applyTags();
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}

// --- editMorphValueCommand ---------------------------------------------------------------------

editMorphValueCommand::editMorphValueCommand(KZMeshNode *mesh, KZMorph *morph, float oldValue, float newValue)
    : KZValueCommand(QObject::tr("Edit MorphNode"), mesh, oldValue, newValue)
    , m_morph(handleOf(morph))
{
}

void editMorphValueCommand::apply(const float &value)
{
    // The old value was handed in by the caller, not read from the morph, so undo returns to that
    // number even if the morph had already changed when the command was built.
    if (auto *morph = resolve<KZMorph>(m_morph))
        morph->setValue(value);
    if (auto *mesh = target<KZMeshNode>())
        mesh->setDirty(KZMeshNode::DirtyGeometry);
}

// --- editMorphTypeCommand ----------------------------------------------------------------------

editMorphTypeCommand::editMorphTypeCommand(KZMeshNode *mesh, KZMorph *morph, qint32 type)
    : KZValueCommand(QObject::tr("Edit MorphNode"), morph, mesh, morph ? morph->panelNumber() : 0, type)
{
}

void editMorphTypeCommand::apply(const qint32 &type)
{
    if (auto *morph = target<KZMorph>())
        morph->setPanelNumber(type);
}

// --- editMorphDataCommand ----------------------------------------------------------------------

editMorphDataCommand::editMorphDataCommand(KZMeshNode *mesh, KZMorph *morph, const QVector<KZMorphOffset> &offsets)
    : KZValueCommand(QObject::tr("Edit MorphNode"), mesh, morph ? morph->offsets() : QVector<KZMorphOffset>(),
                     offsets)
    , m_morph(handleOf(morph))
{
}

void editMorphDataCommand::apply(const QVector<KZMorphOffset> &offsets)
{
    auto *mesh = target<KZMeshNode>();
    auto *morph = resolve<KZMorph>(m_morph);
    // Only the morph is required. With the mesh gone the offsets are still written, just without
    // the tag steps.
    if (!morph)
        return;
    // The tags come off before the offsets change, so that the mesh keeps its base shape.
    if (mesh)
        mesh->unapplyTags();
    morph->setOffsets(offsets);
    if (mesh) {
        mesh->applyTags();
        mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
}

// --- reorderMorphCommand -----------------------------------------------------------------------

reorderMorphCommand::reorderMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, const QList<KZMorph *> &order)
    : KZValueCommand(QObject::tr("Reorder MorphNode"), tag, mesh,
                     tag ? handles(tag->morphs(), true) : QVector<quint64>(), handles(order, false))
{
}

QVector<quint64> reorderMorphCommand::handles(const QList<KZMorph *> &morphs, bool skipNull)
{
    QVector<quint64> out;
    for (KZMorph *morph : morphs) {
        if (morph || !skipNull)
            out.append(handleOf(morph));
    }
    return out;
}

void reorderMorphCommand::apply(const QVector<quint64> &order)
{
    auto *tag = target<KZTagMorph>();
    if (!tag)
        return;
    // The list is rebuilt from nothing, so the order of the addMorph() calls becomes the list
    // order. Handles that no longer resolve are passed over: for A, B, C with B freed, A and C are
    // added.
    tag->clearMorphs();
    for (quint64 handle : order) {
        if (auto *morph = resolve<KZMorph>(handle))
            tag->addMorph(morph);
    }
    if (KZSolution *solution = KZSolution::instance())
        solution->showTagOnAttributePanel(tag);
}

// --- Reset -------------------------------------------------------------------------------------

void kzmorph::resetAllValues(KZTagMorph *tag, const QString &text)
{
    KZSolution *solution = KZSolution::instance();
    KZMeshNode *mesh = tag ? qobject_cast<KZMeshNode *>(tag->owner()) : nullptr;
    // A tag whose owner is not a mesh stops here, before the macro opens, so no empty macro is
    // left behind.
    if (!solution || !mesh)
        return;
    KZUndoMacro macro(solution, text);
    solution->pushCommand(new redrawTagCommand(mesh));
    mesh->unapplyTags();
    // value() is read before the push writes 0, which gives undo its old number. Two live morphs
    // at 0.5 and 0 make four steps: redraw, 0.5 to 0, 0 to 0, redraw.
    for (KZMorph *morph : tag->liveMorphs())
        solution->pushCommand(new editMorphValueCommand(mesh, morph, morph->value(), 0.0f));
    mesh->applyTags();
    solution->pushCommand(new redrawTagCommand(mesh));
}
