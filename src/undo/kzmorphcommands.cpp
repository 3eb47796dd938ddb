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
    : m_mesh(handleOf(mesh))
    , m_morph(handleOf(morph))
{
    setText(QObject::tr("Add MorphNode"));
    setTargetNode(mesh);
    if (tag && morph)
        tag->addMorph(morph);
}

addMorphCommand::~addMorphCommand() = default;

void addMorphCommand::apply(bool deleted)
{
    if (auto *morph = resolve<KZMorph>(m_morph))
        morph->setDeleted(deleted);
    if (auto *mesh = resolve<KZMeshNode>(m_mesh))
        mesh->setDirty(KZMeshNode::DirtyGeometry);
}

void addMorphCommand::redo()
{
    countRedo();
    apply(false);
}

void addMorphCommand::undo()
{
    countUndo();
    apply(true);
}

// --- removeMorphCommand ------------------------------------------------------------------------

removeMorphCommand::removeMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, KZMorph *morph)
    : m_mesh(handleOf(mesh))
    , m_morph(handleOf(morph))
{
    Q_UNUSED(tag)
    setText(QObject::tr("Remove MorphNode"));
    setTargetNode(mesh);
}

removeMorphCommand::~removeMorphCommand() = default;

void removeMorphCommand::apply(bool deleted)
{
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *morph = resolve<KZMorph>(m_morph);
    if (!mesh || !morph)
        return;
    mesh->unapplyTags();
    morph->setDeleted(deleted);
    mesh->applyTags();
    mesh->setDirty(KZMeshNode::DirtyGeometry);
}

void removeMorphCommand::redo()
{
    countRedo();
    apply(true);
}

void removeMorphCommand::undo()
{
    countUndo();
    apply(false);
}

// --- editMorphValueCommand ---------------------------------------------------------------------

editMorphValueCommand::editMorphValueCommand(KZMeshNode *mesh, KZMorph *morph, float oldValue, float newValue)
    : m_mesh(handleOf(mesh))
    , m_morph(handleOf(morph))
    , m_old(oldValue)
    , m_new(newValue)
{
    setText(QObject::tr("Edit MorphNode"));
    setTargetNode(mesh);
}

editMorphValueCommand::~editMorphValueCommand() = default;

void editMorphValueCommand::apply(float value)
{
    if (auto *morph = resolve<KZMorph>(m_morph))
        morph->setValue(value);
    if (auto *mesh = resolve<KZMeshNode>(m_mesh))
        mesh->setDirty(KZMeshNode::DirtyGeometry);
}

void editMorphValueCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editMorphValueCommand::undo()
{
    countUndo();
    apply(m_old);
}

// --- editMorphTypeCommand ----------------------------------------------------------------------

editMorphTypeCommand::editMorphTypeCommand(KZMeshNode *mesh, KZMorph *morph, qint32 type)
    : m_morph(handleOf(morph))
    , m_old(morph ? morph->panelNumber() : 0)
    , m_new(type)
{
    setText(QObject::tr("Edit MorphNode"));
    setTargetNode(mesh);
}

editMorphTypeCommand::~editMorphTypeCommand() = default;

void editMorphTypeCommand::apply(qint32 type)
{
    if (auto *morph = resolve<KZMorph>(m_morph))
        morph->setPanelNumber(type);
}

void editMorphTypeCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editMorphTypeCommand::undo()
{
    countUndo();
    apply(m_old);
}

// --- editMorphDataCommand ----------------------------------------------------------------------

editMorphDataCommand::editMorphDataCommand(KZMeshNode *mesh, KZMorph *morph, const QVector<KZMorphOffset> &offsets)
    : m_mesh(handleOf(mesh))
    , m_morph(handleOf(morph))
    , m_new(offsets)
{
    setText(QObject::tr("Edit MorphNode"));
    setTargetNode(mesh);
    if (morph)
        m_old = morph->offsets();
}

editMorphDataCommand::~editMorphDataCommand() = default;

void editMorphDataCommand::apply(const QVector<KZMorphOffset> &offsets)
{
    auto *mesh = resolve<KZMeshNode>(m_mesh);
    auto *morph = resolve<KZMorph>(m_morph);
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

void editMorphDataCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editMorphDataCommand::undo()
{
    countUndo();
    apply(m_old);
}

// --- reorderMorphCommand -----------------------------------------------------------------------

reorderMorphCommand::reorderMorphCommand(KZMeshNode *mesh, KZTagMorph *tag, const QList<KZMorph *> &order)
    : m_mesh(handleOf(mesh))
    , m_tag(handleOf(tag))
{
    setText(QObject::tr("Reorder MorphNode"));
    setTargetNode(mesh);
    for (KZMorph *morph : order)
        m_new.append(handleOf(morph));
    if (tag) {
        for (KZMorph *morph : tag->morphs()) {
            if (morph)
                m_old.append(handleOf(morph));
        }
    }
}

reorderMorphCommand::~reorderMorphCommand() = default;

void reorderMorphCommand::apply(const QVector<quint64> &order)
{
    auto *tag = resolve<KZTagMorph>(m_tag);
    if (!tag)
        return;
    tag->clearMorphs();
    for (quint64 handle : order) {
        if (auto *morph = resolve<KZMorph>(handle))
            tag->addMorph(morph);
    }
    if (KZSolution *solution = KZSolution::instance())
        solution->showTagOnAttributePanel(tag);
}

void reorderMorphCommand::redo()
{
    countRedo();
    apply(m_new);
}

void reorderMorphCommand::undo()
{
    countUndo();
    apply(m_old);
}

// --- Reset -------------------------------------------------------------------------------------

void kzmorph::resetAllValues(KZTagMorph *tag, const QString &text)
{
    KZSolution *solution = KZSolution::instance();
    KZMeshNode *mesh = tag ? qobject_cast<KZMeshNode *>(tag->owner()) : nullptr;
    if (!solution || !mesh)
        return;
    KZUndoMacro macro(solution, text);
    solution->pushCommand(new redrawTagCommand(mesh));
    mesh->unapplyTags();
    for (KZMorph *morph : tag->liveMorphs())
        solution->pushCommand(new editMorphValueCommand(mesh, morph, morph->value(), 0.0f));
    mesh->applyTags();
    solution->pushCommand(new redrawTagCommand(mesh));
}
