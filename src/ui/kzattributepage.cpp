/*
 * Builds what the attribute pages have in common, a heading, a form and the shared rows for name,
 * visibility, lock and source mesh, and turns edits of those rows into undo commands. A page adds
 * its rows when it is constructed; fill() later copies an object into them, fillGeneralRows()
 * remembers that object's handle in m_filled, and showSelf() brings the page to the front. Edits
 * run the other way: a handler asks editTarget() for the object, which must be the document's
 * current one, the one on screen and the one last filled in, and then pushes a command. Without
 * such a target the edit is dropped.
 */
#include "ui/kzattributepage.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "app/kzutility.h"
#include "scene/kzcontainernode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "undo/kznodecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcoloredlabel.h"
#include "widgets/kzlabelnomouse.h"
#include "widgets/kzmodpushbutton.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace {

// The stack's pages in order: object name, heading, heading icon (empty for none).
struct PageRow
{
    // Also names the heading label, with "_title" added, as in MeshNode_title.
    const char *objectName;
    // Source text for translation; the constructor looks it up through panelText().
    const char *heading;
    // A page without an icon needs an empty string here, not null, because the constructor reads
    // the first character to decide.
    const char *icon;
};

// The page index selects the row directly, so the order has to match the page constants of
// KZAttributePanel. A row too many does not compile, but a row too few leaves null pointers at the
// end, which the constructor would dereference.
const PageRow kPages[KZAttributePanel::PageCount] = {
    {"None", QT_TRANSLATE_NOOP("kzattributewidget", "None"), ""},
    {"MeshNode", QT_TRANSLATE_NOOP("kzattributewidget", "MeshNode"), "icon_mesh.png"},
    {"FileTextureNode", QT_TRANSLATE_NOOP("kzattributewidget", "FileTextureNode"), "icon_tex.png"},
    {"Connection", QT_TRANSLATE_NOOP("kzattributewidget", "Connection"), ""},
    {"BoolNode", QT_TRANSLATE_NOOP("kzattributewidget", "BoolNode"), "icon_bool.png"},
    {"FloatNode", QT_TRANSLATE_NOOP("kzattributewidget", "FloatNode"), "icon_float.png"},
    {"IntNode", QT_TRANSLATE_NOOP("kzattributewidget", "IntNode"), "icon_int.png"},
    {"BasicShaderNode", QT_TRANSLATE_NOOP("kzattributewidget", "BasicShaderNode"), "icon_shader.png"},
    {"ModifierNode", QT_TRANSLATE_NOOP("kzattributewidget", "ModifierNode"), "icon_mod.png"},
    {"PrimCubeNode", QT_TRANSLATE_NOOP("kzattributewidget", "Cube Primitive"), "icon_prim.png"},
    {"RootBone", QT_TRANSLATE_NOOP("kzattributewidget", "RootBone"), "icon_ctrl.png"},
    {"ProjectNode", QT_TRANSLATE_NOOP("kzattributewidget", "ProjectNode"), ""},
    {"PrimSphereNode", QT_TRANSLATE_NOOP("kzattributewidget", "Sphere Primitive"), "icon_prim.png"},
    {"NullNode", QT_TRANSLATE_NOOP("kzattributewidget", "NullNode"), "icon_null.png"},
    {"SubdivisionNode", QT_TRANSLATE_NOOP("kzattributewidget", "SubdivisionNode"), "icon_mod.png"},
    {"SymmetryNode", QT_TRANSLATE_NOOP("kzattributewidget", "SymmetryNode"), "icon_mod.png"},
    {"Cylinder", QT_TRANSLATE_NOOP("kzattributewidget", "Cylinder Primitive"), "icon_prim.png"},
    {"InstanceNode", QT_TRANSLATE_NOOP("kzattributewidget", "InstanceNode"), ""},
    {"FFDNode", QT_TRANSLATE_NOOP("kzattributewidget", "FFDNode"), "icon_mod.png"},
    {"PipeNode", QT_TRANSLATE_NOOP("kzattributewidget", "PipeNode"), "icon_mod.png"},
    {"PrimPlaneNode", QT_TRANSLATE_NOOP("kzattributewidget", "Plane Primitive"), "icon_prim.png"},
    {"SelectionTag", QT_TRANSLATE_NOOP("kzattributewidget", "SelectionTag"), "tag_sel.png"},
    {"TextTag", QT_TRANSLATE_NOOP("kzattributewidget", "TextTag"), "tag_text.png"},
    {"MorphTag", QT_TRANSLATE_NOOP("kzattributewidget", "MorphTag"), "tag_morph.png"},
    {"BoneWeightTag", QT_TRANSLATE_NOOP("kzattributewidget", "BoneWeightTag"), "tag_boneweight.png"},
    {"RigidBodyTag", QT_TRANSLATE_NOOP("kzattributewidget", "RigidBodyTag"), "tag_rigid.png"},
    {"JointTag", QT_TRANSLATE_NOOP("kzattributewidget", "JointTag"), "tag_joint.png"},
    {"ConstraintTag", QT_TRANSLATE_NOOP("kzattributewidget", "ConstraintTag"), "tag_const.png"},
    {"NormalTag", QT_TRANSLATE_NOOP("kzattributewidget", "NormalTag"), "tag_normal.png"},
    {"BoneNode", QT_TRANSLATE_NOOP("kzattributewidget", "BoneNode"), "icon_ctrl.png"},
    {"Torus", QT_TRANSLATE_NOOP("kzattributewidget", "Torus Primitive"), "icon_prim.png"},
    {"SolidifyNode", QT_TRANSLATE_NOOP("kzattributewidget", "SolidifyNode"), "icon_mod.png"},
    {"CameraNode", QT_TRANSLATE_NOOP("kzattributewidget", "CameraNode"), ""},
    {"DTextNode", QT_TRANSLATE_NOOP("kzattributewidget", "3DTextNode"), "icon_prim.png"},
    {"ClonerNode", QT_TRANSLATE_NOOP("kzattributewidget", "ClonerNode"), "icon_mod.png"},
    {"BluePrintNode", QT_TRANSLATE_NOOP("kzattributewidget", "BluePrintNode"), "icon_print.png"},
    {"UnUsed", QT_TRANSLATE_NOOP("kzattributewidget", "Procedurals"), ""},
    {"BoneDeformNode", QT_TRANSLATE_NOOP("kzattributewidget", "BoneDeformNode"), "icon_mod.png"},
    {"AnchorNode", QT_TRANSLATE_NOOP("kzattributewidget", "AnchorNode"), "icon_mod.png"},
    {"HairNode", QT_TRANSLATE_NOOP("kzattributewidget", "HairNode"), "icon_mod.png"},
    {"PBRShaderNode", QT_TRANSLATE_NOOP("kzattributewidget", "PBRShaderNode"), "icon_shader.png"},
    {"EmbeddedTextureNode", QT_TRANSLATE_NOOP("kzattributewidget", "EmbeddedTextureNode"), "icon_tex.png"},
    {"ProcedualTextureNode", QT_TRANSLATE_NOOP("kzattributewidget", "ProcedualTextureNode"), ""},
    {"GroupTag", QT_TRANSLATE_NOOP("kzattributewidget", "GroupTag"), "tag_group.png"},
};

} // namespace

// The index is used on the table unchecked and has to lie between 0 and PageCount - 1. It also
// decides later which current object of the document belongs to the page.
KZAttributePage::KZAttributePage(KZAttributePanel *panel, int index)
    : m_panel(panel)
    , m_index(index)
{
    const PageRow &row = kPages[index];
    setObjectName(QLatin1String(row.objectName));
    // Passing this installs the column as the widget's layout, which is how addPageBody() finds it
    // again through layout().
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    auto *title = new KZColoredLabel(this);
    title->setObjectName(QLatin1String(row.objectName) + QStringLiteral("_title"));
    title->setText(KZAttributePage::panelText(row.heading));
    QFont font = title->font();
    font.setWeight(QFont::Bold);
    title->setFont(font);
    if (*row.icon)
        title->setIcon(QPixmap(QStringLiteral(":/img/Resources/") + QLatin1String(row.icon)));
    column->addWidget(title);
    // Created without a parent; addLayout() below hands it to the column.
    m_form = new QFormLayout;
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_form->setHorizontalSpacing(12);
    m_form->setVerticalSpacing(4);
    column->addLayout(m_form);
    // Takes the spare height so that the rows stay together at the top. addPageBody() relies on it
    // being the last item of the column.
    column->addStretch(1);
}

KZAttributePage::~KZAttributePage() = default;

// The context has to be the one used in the QT_TRANSLATE_NOOP entries, otherwise the untranslated
// source text comes back.
QString KZAttributePage::panelText(const char *source)
{
    return QCoreApplication::translate("kzattributewidget", source);
}

void KZAttributePage::fill(KZNode *object)
{
    // The name box exists once addGeneralRows() has run, so it tells whether the page has shared
    // rows. A page without them is simply shown.
    if (m_general.name)
        fillGeneralRows(object);
    showSelf();
}

void KZAttributePage::refresh()
{
    // Goes through the panel instead of filling this page directly. The object passed is null when
    // there is no solution.
    m_panel->setCurrentNode(documentObject());
}

KZNode *KZAttributePage::documentObject() const
{
    const KZSolution *solution = KZSolution::instance();
    if (!solution)
        return nullptr;
    using W = KZAttributePanel;
    // The solution keeps separate current objects for textures, shaders, bones, tags and nodes,
    // and the page index picks among them. A shader page therefore gets the current shader even
    // while a node is current too.
    switch (m_index) {
    case W::PageFileTexture:
    case W::PageEmbeddedTexture:
    case W::PageProcTexture:
        return solution->currentTexture();
    case W::PageBasicShader:
    case W::PagePbrShader:
        return solution->currentShader();
    case W::PageBone:
        return solution->currentBone();
    default:
        break;
    }
    // The range works because the tag pages from SelectionTag to NormalTag follow one another;
    // GroupTag stands at the end of the table and needs its own test. A tag page added outside the
    // range has to be named here, or it would get the current node instead.
    if ((m_index >= W::PageSelectionTag && m_index <= W::PageNormalTag) || m_index == W::PageGroupTag)
        return solution->currentTag();
    return solution->currentNode();
}

void KZAttributePage::showSelf()
{
    m_panel->showPage(m_index);
}

KZNode *KZAttributePage::shownObject() const
{
    return m_panel->shownObject();
}

// Rows that are not asked for leave their members of m_general unset, which is why the code using
// them tests for null. Call it before adding a page's own rows, since form rows appear in the
// order they are added.
void KZAttributePage::addGeneralRows(const QString &prefix, bool visibleAndLock, bool source)
{
    auto label = [this](const QString &text) {
        auto *l = new KZLabelNoMouse(this);
        l->setText(text);
        return l;
    };
    m_general.name = new QLineEdit(this);
    m_general.name->setObjectName(prefix + QStringLiteral("_name"));
    m_form->addRow(label(KZAttributePage::panelText("Name")), m_general.name);
    // Qt sends editingFinished on Enter and also when the box loses focus, so the handler has to
    // cope with a name that did not change.
    connect(m_general.name, &QLineEdit::editingFinished, this, &KZAttributePage::nameEditingFinished);
    if (visibleAndLock) {
        // A toggle: with Qt's default auto-exclusive radio button a node could never be hidden here.
        auto *visible = new QRadioButton(this);
        visible->setObjectName(prefix + QStringLiteral("_visible"));
        visible->setAutoExclusive(false);
        visible->setCheckable(true);
        m_general.visible = visible;
        m_form->addRow(label(KZAttributePage::panelText("Visible")), visible);
        // Connected to clicked, not toggled: clicked comes from the user and not from
        // setChecked(), so fillGeneralRows() can set the button without pushing a command. The
        // lock box below depends on the same thing.
        connect(visible, &QAbstractButton::clicked, this, &KZAttributePage::containerVisibleClicked);
        m_general.lock = new QCheckBox(this);
        m_general.lock->setObjectName(prefix + QStringLiteral("_lock"));
        m_form->addRow(label(KZAttributePage::panelText("Lock")), m_general.lock);
        connect(m_general.lock, &QAbstractButton::clicked, this, &KZAttributePage::containerLockClicked);
    }
    if (source) {
        m_general.parent = new KZModPushButton(this);
        m_general.parent->setObjectName(prefix + QStringLiteral("_parent"));
        m_form->addRow(label(KZAttributePage::panelText("Root Mesh")), m_general.parent);
        // A single click does nothing here; the double click selects the source mesh.
        connect(m_general.parent, &KZModPushButton::doubleClicked, this, &KZAttributePage::modRootClicked);
        m_form->addRow(new QWidget(this));  // the spacer before the page's own rows
    }
}

void KZAttributePage::fillGeneralRows(KZNode *node)
{
    // Stored before the cast, so an object that is not a container is remembered as well, although
    // its shared rows then stay as they were.
    m_filled = KZNodeRegistry::handleOf(node);
    auto *container = qobject_cast<KZContainerNode *>(node);
    if (!container)
        return;
    if (m_general.name) {
        m_general.name->setText(container->name());
        // The lock disables the name but not the lock box, which has to stay usable for unlocking
        // the node.
        m_general.name->setEnabled(!container->isLocked());
    }
    if (m_general.visible)
        m_general.visible->setChecked(container->isVisible());
    if (m_general.lock)
        m_general.lock->setChecked(container->isLocked());
    if (m_general.parent)
        fillModifierSource(node);
}

void KZAttributePage::fillModifierSource(KZNode *node)
{
    KZModPushButton *button = m_general.parent;
    auto *container = qobject_cast<KZContainerNode *>(node);
    QTreeWidgetItem *item = container ? container->item() : nullptr;
    // The source is the container one level up in the node tree. A node without a tree item, or an
    // item at the top level, has no source and takes the "none" branch.
    KZContainerNode *source = item && item->parent() ? containerFromItem(item->parent()) : nullptr;
    if (source) {
        button->setNodeName(source->name());
        // The handle, not the pointer, is kept on the button, and modRootClicked() resolves it at
        // the time of the double click.
        button->setProperty("kzSource", QVariant::fromValue(KZNodeRegistry::handleOf(source)));
        button->setEnabled(true);
    } else {
        button->setText(KZAttributePage::panelText("none"));
        // Clears the handle of an earlier fill, which would otherwise remain on the button
        // together with the text "none".
        button->setProperty("kzSource", QVariant::fromValue(quint64(0)));
        button->setEnabled(false);
    }
}

// The returned boxes are in row order, so box i belongs to rows[i]. The caller answers for count
// matching the array; with 0 the list is empty and the form unchanged.
QList<QWidget *> KZAttributePage::addRows(QWidget *parent, QFormLayout *form, const KZFormRow *rows, int count)
{
    QList<QWidget *> boxes;
    for (int i = 0; i < count; ++i) {
        QWidget *box = kzform::makeBox(parent, rows[i]);
        auto *l = new KZLabelNoMouse(parent);
        // Translated here, so the row tables hold source text. addDoubleRow() and addIntRow()
        // differ: they show the label exactly as passed.
        l->setText(KZAttributePage::panelText(rows[i].label));
        form->addRow(l, box);
        boxes.append(box);
    }
    return boxes;
}

// The name becomes the object name of the box and is used as given, without the prefix that the
// shared rows add.
KZDoubleSpinBox *KZAttributePage::addDoubleRow(const QString &label, const QString &name, double min, double max,
                                               int decimals, double step)
{
    auto *box = new KZDoubleSpinBox(this);
    box->setObjectName(name);
    box->setRange(min, max);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    auto *l = new KZLabelNoMouse(this);
    l->setText(label);
    m_form->addRow(l, box);
    return box;
}

// Puts the box on the page's own form, unlike addRows(), which works on whatever parent and form
// the caller passes.
KZSpinBox *KZAttributePage::addIntRow(const QString &label, const QString &name, int min, int max)
{
    auto *box = new KZSpinBox(this);
    box->setObjectName(name);
    box->setRange(min, max);
    auto *l = new KZLabelNoMouse(this);
    l->setText(label);
    m_form->addRow(l, box);
    return box;
}

void KZAttributePage::addPageBody(QWidget *widget, bool stretch)
{
    auto *column = qobject_cast<QVBoxLayout *>(layout());
    if (!column)
        return;
    // The page's trailing stretch stays last; a stretching body takes the spare height instead.
    const int at = column->count() - 1;
    // On a fresh column holding the title, the form and the stretch, the count is 3 and the body
    // goes in at 2, pushing the stretch to 3. A second body goes in at 3, so bodies keep the order
    // of the calls.
    column->insertWidget(at, widget, stretch ? 1 : 0);
    // The count has grown by one, so count - 1 is again the trailing stretch. At 0 it no longer
    // shares the spare height with the body, and it stays at 0 for bodies added later.
    if (stretch)
        column->setStretch(column->count() - 1, 0);
}

// --- Shared edits --------------------------------------------------------------------------------

KZNode *KZAttributePage::editTarget() const
{
    // Suppose the name box shows node A and the document has moved on to node B before the box
    // reports its edit. The target is then B while m_filled still means A, so null is returned and
    // B does not receive A's text. The null and live tests stand first, ahead of the comparisons.
    KZNode *target = documentObject();
    // Only the object on screen is edited (a kind without a page shows "None"), and only when the
    // fields show it.
    return target && KZNodeRegistry::isLive(target) && target == shownObject()
                   && target == KZNodeRegistry::resolve(m_filled)
               ? target
               : nullptr;
}

void KZAttributePage::nameEditingFinished()
{
    KZSolution *solution = KZSolution::instance();
    auto *target = qobject_cast<KZContainerNode *>(editTarget());
    if (!solution || !target || !m_general.name)
        return;
    // Done before the text is compared, so the target gets the name box as its editor even when no
    // rename follows.
    target->setEditor(m_general.name);
    const QString text = m_general.name->text();
    // Leaving the box without a change must not add an undo step.
    if (text != target->name())
        solution->pushCommand(new renameNodeCommand(target, text));
}

void KZAttributePage::containerVisibleClicked()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *target = editTarget();
    if (!solution || !target || !m_general.visible)
        return;
    // Groups the visibility change with whatever the rebuild below pushes, so that one undo covers
    // both.
    KZUndoMacro macro(solution, KZAttributePage::panelText("Set Visible"));
    solution->pushCommand(new setVisibleCommand(target, m_general.visible->isChecked()));
    // Runs after the command, so the rebuild sees the new visibility. Nodes that are not modifiers
    // skip it.
    if (isModifier(target->nodeType()))
        rebuildChangedModifierStacks();
    // Closed explicitly so that the macro is finished before the views are updated, not at the end
    // of the function.
    macro.end();
    solution->updateViews(31);
}

void KZAttributePage::containerLockClicked()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *target = editTarget();
    if (!solution || !target || !m_general.lock)
        return;
    // A single command needs no macro, and locking does not rebuild the modifier stacks.
    solution->pushCommand(new setLockedCommand(target, m_general.lock->isChecked()));
    solution->updateViews(31);
}

void KZAttributePage::modRootClicked()
{
    if (!m_general.parent)
        return;
    // The property is 0 when fillModifierSource() found no source. The resolved pointer is tested
    // before use, so a handle that yields no node leaves the selection as it is.
    KZNode *source = KZNodeRegistry::resolve(m_general.parent->property("kzSource").toULongLong());
    if (source && KZSolution::instance())
        KZSolution::instance()->selectNode(source);
}
