/*
 * Runs the morph actions: storing one mesh's shape as a morph of another, and removing, resetting,
 * editing or showing the morphs of the current morph tag. Apart from assigning, each action takes
 * its tag from currentMorphTag(), and those that need a single morph pass that tag to
 * selectedMorph(); a null from either ends the action. Assigning starts from the current mesh
 * instead and looks for its tag with liveMorphTags() on the mesh picked in a dialog. Checks and
 * dialogs come before an undo macro is opened here, so a refusal leaves no empty step.
 */
#include "commands/kzmorphcommand.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzmorphcommands.h"
#include "undo/kznodecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzmorphreoderdialog.h"
#include "widgets/kzsimpledialog.h"
#include "widgets/kzspinbox.h"
#include "schematic/kzgraphicsscene.h"
#include "undo/kzschematiccommands.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>

namespace {

// Written only when the assign dialog is accepted, and read to preset the box the next time. It is
// shared by the whole process, not kept per project.
bool s_onlySelected = false;

// Free functions have no tr(), so the context is passed by hand. It must match the context in the
// translation files; without a match Qt returns the source text.
QString translatedIn(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

// The current tag when it is a morph tag; otherwise the notice, and null.
KZTagMorph *currentMorphTag()
{
    KZSolution *solution = KZSolution::instance();
    // Without a solution there is nowhere to show the notice, so this case returns null silently.
    if (!solution)
        return nullptr;
    KZNode *tag = solution->currentTag();
    if (!tag || tag->nodeType() != N_TAGMORPH) {
        solution->message(translatedIn("KZMorphCommand", "MorphTag Not Selected."), 4);
        return nullptr;
    }
    return qobject_cast<KZTagMorph *>(tag);
}

// The first live, selected morph of the tag; otherwise the notice, and null.
KZMorph *selectedMorph(KZTagMorph *tag)
{
    for (KZMorph *morph : tag->morphs()) {
        if (morph && !morph->isDeleted() && morph->isSelected())
            return morph;
    }
    // The solution is not checked here because a tag from currentMorphTag() implies that there is
    // one. A caller that gets its tag in another way must make sure of that itself.
    KZSolution::instance()->message(translatedIn("KZMorphCommand", "MorphNode Not Selected."), 4);
    return nullptr;
}

// Accepts a null tag, and gives null for a tag without an owner or with an owner that is not a
// mesh, so callers need only test the result.
KZMeshNode *ownerMesh(const KZTagMorph *tag)
{
    KZNode *owner = tag ? tag->owner() : nullptr;
    return owner && owner->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(owner) : nullptr;
}

// Vertex slots that hold a vertex, and those of them some face uses.
void countVertices(const KZMeshNode &mesh, int &existing, int &used)
{
    // The counters are reset here, so the caller's old values do not matter. For slots A, empty, B
    // where only A belongs to a face, existing ends as 2 and used as 1.
    existing = 0;
    used = 0;
    for (const KZVertex *vertex : mesh.vertices()) {
        if (!vertex)
            continue;
        ++existing;
        if (!vertex->faces.isEmpty())
            ++used;
    }
}

QList<KZTagMorph *> liveMorphTags(const KZMeshNode &mesh)
{
    QList<KZTagMorph *> tags;
    for (KZTagBase *tag : mesh.tags()) {
        if (tag && !tag->isDeleted() && tag->nodeType() == N_TAGMORPH)
            tags << qobject_cast<KZTagMorph *>(tag);
    }
    // A failed cast leaves a null in the list. Dropping these here lets callers use the entries,
    // and the list size, without further checks.
    tags.removeAll(nullptr);
    return tags;
}

} // namespace

KZMorphCommand::KZMorphCommand(QObject *parent)
    : QAction(parent)
{
}

// --- Assign MorphNode --------------------------------------------------------------------------

MorphComAssignMorph::MorphComAssignMorph(QObject *parent)
    : KZMorphCommand(parent)
{
    setText(translatedIn("MorphComAssignMorph", "Assign MorphNode"));
    setObjectName(QStringLiteral("MorphComAssignMorph"));
}

bool MorphComAssignMorph::onlySelected()
{
    return s_onlySelected;
}

void MorphComAssignMorph::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    KZNode *current = solution->currentNode();
    auto *target = current && current->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(current) : nullptr;
    if (!target)
        return;
    int targetExisting = 0;
    int targetUsed = 0;
    countVertices(*target, targetExisting, targetUsed);

    // One entry per live morph tag of every other live mesh with as many used and existing
    // vertices (the offsets pair existing vertices, so loose ones must match as well).
    QList<KZMeshNode *> candidates;
    // The target itself is left out, since a mesh cannot be a morph of itself. A mesh with 8
    // existing and 8 used vertices matches only another 8 and 8; one with an extra loose vertex
    // counts 9 and 8 and is passed over.
    for (KZMeshNode *mesh : project->meshes()) {
        if (!mesh || mesh == target || mesh->isDeleted())
            continue;
        int existing = 0;
        int used = 0;
        countVertices(*mesh, existing, used);
        if (used != targetUsed || existing != targetExisting)
            continue;
        for (int i = 0; i < liveMorphTags(*mesh).size(); ++i)
            candidates << mesh;
    }
    if (candidates.isEmpty()) {
        solution->message(translatedIn("MorphComAssignMorph", "Not found a candidate meshs."), 4);
        return;
    }

    kzsimpledialog dialog;
    dialog.setWindowTitle(text());
    auto *baseBox = new KZComboBox;
    baseBox->setObjectName(QStringLiteral("BaseMesh"));
    // An editable box with a read-only line edit still shows the chosen name as text, but the user
    // can only pick from the list.
    baseBox->setEditable(true);
    baseBox->lineEdit()->setReadOnly(true);
    // The item carries the node's handle rather than its pointer, so the mesh can be looked up
    // again after the modal dialog has closed. The name is only for display; two meshes may share
    // it.
    for (KZMeshNode *mesh : qAsConst(candidates))
        baseBox->addItem(mesh->name(), QVariant::fromValue(mesh->handle()));
    auto *nameEdit = new QLineEdit(target->name());
    nameEdit->setObjectName(QStringLiteral("MorphName"));
    auto *onlySelectedBox = new QCheckBox;
    onlySelectedBox->setObjectName(QStringLiteral("OnlySelected"));
    onlySelectedBox->setChecked(s_onlySelected);
    auto *ratioBox = new KZDoubleSpinBox;
    ratioBox->setObjectName(QStringLiteral("Ratio"));
    ratioBox->setRange(0.0, 10.0);
    ratioBox->setSingleStep(0.1);
    ratioBox->setValue(1.0);
    // Labels and fields are matched by position: entry n of both arrays makes up row n, so a new
    // field needs an entry in each and a higher loop limit.
    const char *labels[4] = {"BaseMesh", "MorphName", "OnlySelected", "Ratio"};
    QWidget *fields[4] = {baseBox, nameEdit, onlySelectedBox, ratioBox};
    for (int row = 0; row < 4; ++row) {
        dialog.addWidget(new QLabel(translatedIn("MorphComAssignMorph", labels[row])), row, 0);
        dialog.addWidget(fields[row], row, 1);
    }
    if (KZDialogService::instance()->exec(dialog) != QDialog::Accepted)
        return;

    // Stored as soon as the dialog is accepted, so it is kept even if the replace question below
    // is then cancelled.
    s_onlySelected = onlySelectedBox->isChecked();
    auto *base = qobject_cast<KZMeshNode *>(KZNodeRegistry::resolve(baseBox->currentData().toULongLong()));
    // A handle that no longer resolves to a mesh gives an empty list, which ends the command in
    // the test below.
    const QList<KZTagMorph *> tags = base ? liveMorphTags(*base) : QList<KZTagMorph *>();
    if (tags.isEmpty() || base == target)
        return;
    KZTagMorph *tag = tags.first();
    const QString name = nameEdit->text();

    KZMorph *replaced = nullptr;
    // Names are compared exactly, including case, and the first live morph that matches is the one
    // to be replaced.
    for (KZMorph *morph : tag->liveMorphs()) {
        if (morph->name() == name) {
            replaced = morph;
            break;
        }
    }
    if (replaced) {
        KZDialogService::Message question;
        question.icon = QMessageBox::Question;
        question.title = text();
        question.text = QLatin1Char('"') + name
                        + translatedIn("MorphComAssignMorph", "\"\nalready exists.\nDo you want to replace it?");
        question.buttons = QMessageBox::Yes | QMessageBox::Cancel;
        question.defaultButton = QMessageBox::Yes;
        if (KZDialogService::instance()->ask(nullptr, question) != QMessageBox::Yes)
            return;
    }

    // Created only after the last early return, so no cancelled path has to free it.
    auto *morph = new KZMorph;
    morph->setName(name);
    // The base's tags are taken off while the offsets are measured and put back directly after.
    // The two calls must stay paired around setFromMeshes(), or deformation from the tags would be
    // mixed into the base shape.
    base->unapplyTags();
    morph->setFromMeshes(*base, *target, s_onlySelected, float(ratioBox->value()));
    base->applyTags();

    KZUndoMacro macro(solution, text());
    if (replaced) {
        // Only the offsets of the new morph are used here: the existing morph object stays in its
        // tag, and the temporary one is deleted. In the other branch the morph itself goes to the
        // command and must not be deleted.
        solution->pushCommand(new editMorphDataCommand(base, replaced, morph->offsets()));
        delete morph;
    } else {
        solution->pushCommand(new addMorphCommand(base, tag, morph));
    }
    // Hiding the source mesh belongs to the same macro, so one undo takes back the morph and shows
    // the mesh again.
    solution->pushCommand(new setVisibleCommand(target, false));
}

// --- Remove MorphMode --------------------------------------------------------------------------

MorphComRemoveMorph::MorphComRemoveMorph(QObject *parent)
    : KZMorphCommand(parent)
{
    setText(translatedIn("MorphComRemoveMorph", "Remove MorphMode"));
    setObjectName(QStringLiteral("MorphComRemoveMorph"));
}

void MorphComRemoveMorph::doCommand()
{
    KZTagMorph *tag = currentMorphTag();
    KZMorph *morph = tag ? selectedMorph(tag) : nullptr;
    if (!morph)
        return;
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, text());
    // The schematic block goes before the morph it stands for. Undo runs in reverse, so the morph
    // is back before its block is restored.
    pushSchematicBlockRemoval(morph);
    solution->pushCommand(new removeMorphCommand(ownerMesh(tag), tag, morph));
}

// --- Reset All MorphValue ----------------------------------------------------------------------

MorphComResetMorph::MorphComResetMorph(QObject *parent)
    : KZMorphCommand(parent)
{
    setText(translatedIn("MorphComResetMorph", "Reset All MorphValue"));
    setObjectName(QStringLiteral("MorphComResetMorph"));
}

void MorphComResetMorph::doCommand()
{
    if (KZTagMorph *tag = currentMorphTag())
        kzmorph::resetAllValues(tag, text());
}

// --- Regist SchematicView ----------------------------------------------------------------------

MorphComRegistSchematic::MorphComRegistSchematic(QObject *parent)
    : KZMorphCommand(parent)
{
    setText(translatedIn("MorphComRegistSchematic", "Regist SchematicView"));
    setObjectName(QStringLiteral("MorphComRegistSchematic"));
}

void MorphComRegistSchematic::doCommand()
{
    KZTagMorph *tag = currentMorphTag();
    KZMorph *morph = tag ? selectedMorph(tag) : nullptr;
    if (!morph)
        return;
    KZGraphicsScene *scene = projectSchematicScene();
    KZSolution *solution = KZSolution::instance();
    // A morph that already has a block is left alone, so running the command twice does not add a
    // second one.
    if (!scene || !solution || scene->findBlock(morph))
        return;
    solution->pushCommand(new addBlockCommand(scene, morph, QPointF(0, 0)));
}

// --- Select Affected Vertex --------------------------------------------------------------------

MorphComSelectVertex::MorphComSelectVertex(QObject *parent)
    : KZMorphCommand(parent)
{
    setText(translatedIn("MorphComSelectVertex", "Select Affected Vertex"));
    setObjectName(QStringLiteral("MorphComSelectVertex"));
}

void MorphComSelectVertex::doCommand()
{
    KZTagMorph *tag = currentMorphTag();
    KZMorph *morph = tag ? selectedMorph(tag) : nullptr;
    if (!morph)
        return;
    qDebug() << morph->name();
    KZMeshNode *mesh = ownerMesh(tag);
    // Tested before the macro opens, so a morph without offsets or a locked mesh adds no undo
    // step.
    if (morph->offsets().isEmpty() || !mesh || mesh->isLocked())
        return;
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, text());
    for (const KZMorphOffset &offset : morph->offsets()) {
        // Offsets refer to vertices by slot number, and a slot may be empty or out of range. With
        // 8 slots, an offset with index 8 is skipped. Vertices are only ever selected here, which
        // is why the earlier selection stays.
        if (offset.index >= 0 && offset.index < mesh->vertexCount() && mesh->vertexAt(offset.index))
            mesh->selectVertex(offset.index, true);
    }
}

// --- Edit Attribute ----------------------------------------------------------------------------

MorphComEditAttr::MorphComEditAttr(QObject *parent)
    : KZMorphCommand(parent)
{
    setText(translatedIn("MorphComEditAttr", "Edit Attribute"));
    setObjectName(QStringLiteral("MorphComEditAttr"));
}

void MorphComEditAttr::doCommand()
{
    KZTagMorph *tag = currentMorphTag();
    if (!tag || tag->morphs().isEmpty())
        return;
    kzmorphreoderdialog dialog;
    dialog.setWindowTitle(text());
    for (KZMorph *morph : tag->liveMorphs())
        dialog.addMorph(morph);
    // Called after the last morph is added and before the dialog opens, so that the recorded order
    // is the starting one. The changes are committed only on acceptance.
    dialog.recordOrder();
    if (KZDialogService::instance()->exec(dialog) == QDialog::Accepted)
        dialog.commit();
}
