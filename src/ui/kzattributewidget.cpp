#include "ui/kzattributewidget.h"

#include "app/kzutility.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzmorph.h"
#include "rig/kztaggroup.h"
#include "rig/kztagmorph.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "scene/kzblueprint.h"
#include "scene/kzcontainernode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "ui/kzcoodinatewidget.h"
#include "undo/kznodecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcoloredlabel.h"
#include "widgets/kzlabelnomouse.h"
#include "widgets/kzmodpushbutton.h"
#include "widgets/kzscrollarea.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace {

// The stack's pages in order: object name, heading, heading icon (empty for none).
struct PageRow
{
    const char *objectName;
    const char *heading;
    const char *icon;
};

const PageRow kPages[kzattributewidget::PageCount] = {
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

bool isTexturePage(int page)
{
    return page == kzattributewidget::PageFileTexture || page == kzattributewidget::PageEmbeddedTexture
           || page == kzattributewidget::PageProcTexture;
}

bool isShaderPage(int page)
{
    return page == kzattributewidget::PageBasicShader || page == kzattributewidget::PagePbrShader;
}

bool isTagPage(int page)
{
    return (page >= kzattributewidget::PageSelectionTag && page <= kzattributewidget::PageNormalTag)
           || page == kzattributewidget::PageGroupTag;
}

} // namespace

kzattributewidget::kzattributewidget(QWidget *parent)
    : KZDockWidget(parent)
    , m_modifierIcon(QStringLiteral(":/img/Resources/icon_mod.png"))
{
    buildForm();
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));
    showPage(PageNone);
    for (QWidget *child : findChildren<QWidget *>())
        child->setFocusPolicy(Qt::ClickFocus);
}

kzattributewidget::~kzattributewidget() = default;

void kzattributewidget::setCoordinateWidget(kzcoodinatewidget *widget)
{
    m_coordinate = widget;
}

void kzattributewidget::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("attributeWidget"));
    resize(323, 595);
    setMinimumSize(128, 119);
    setWindowTitle(tr("attributeWidget"));
    auto *contents = new QWidget(this);
    contents->setObjectName(QStringLiteral("dockWidgetContents"));
    contents->setMinimumWidth(128);
    auto *outer = new QVBoxLayout(contents);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new KZScrollArea(contents);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *scrollContents = new QWidget;
    scrollContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *inner = new QVBoxLayout(scrollContents);
    inner->setSpacing(0);
    inner->setContentsMargins(2, 2, 2, 2);
    m_stack = new QStackedWidget(scrollContents);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    inner->addWidget(m_stack);
    scroll->setWidget(scrollContents);
    outer->addWidget(scroll);
    setWidget(contents);
    buildPages();
}

QFormLayout *kzattributewidget::addPage(int index, const char *objectName, const char *heading, const char *icon)
{
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(objectName));
    auto *column = new QVBoxLayout(page);
    column->setSpacing(0);
    auto *title = new KZColoredLabel(page);
    title->setObjectName(QLatin1String(objectName) + QStringLiteral("_title"));
    title->setText(tr(heading));
    QFont font = title->font();
    font.setWeight(QFont::Bold);
    title->setFont(font);
    if (icon && *icon)
        title->setIcon(QPixmap(QStringLiteral(":/img/Resources/") + QLatin1String(icon)));
    column->addWidget(title);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(4);
    column->addLayout(form);
    column->addStretch(1);
    m_pages[index] = page;
    m_forms[index] = form;
    const int at = m_stack->addWidget(page);
    Q_ASSERT(at == index);
    Q_UNUSED(at)
    return form;
}

void kzattributewidget::buildPages()
{
    for (int i = 0; i < PageCount; ++i)
        addPage(i, kPages[i].objectName, kPages[i].heading, kPages[i].icon);

    addGeneralRows(PageNull, QStringLiteral("null"), false, false);
    addGeneralRows(PageRootBone, QStringLiteral("ctrl"), true, false);
    m_general[PageRootBone].lock->setObjectName(QStringLiteral("ctrl_enable"));
    addGeneralRows(PagePbrShader, QStringLiteral("pbrshader"), false, false);

    buildMeshPage();
    buildModifierPages();
    buildDeformerPages();
    buildAnchorPage();
    buildPrimitivePages();
    build3DTextPage();
    buildTagPages();
    buildPhysicsPages();
    buildBonePage();
    buildValuePages();
    buildShaderPage();
    buildTexturePages();
}

void kzattributewidget::addGeneralRows(int index, const QString &prefix, bool visibleAndLock, bool source)
{
    QFormLayout *form = m_forms[index];
    QWidget *page = m_pages[index];
    GeneralFields &fields = m_general[index];
    auto label = [page](const QString &text) {
        auto *l = new KZLabelNoMouse(page);
        l->setText(text);
        return l;
    };
    fields.name = new QLineEdit(page);
    fields.name->setObjectName(prefix + QStringLiteral("_name"));
    form->addRow(label(tr("Name")), fields.name);
    connect(fields.name, &QLineEdit::editingFinished, this, &kzattributewidget::nameEditingFinished);
    if (visibleAndLock) {
        // A toggle: with Qt's default auto-exclusive radio button a node could never be hidden here.
        auto *visible = new QRadioButton(page);
        visible->setObjectName(prefix + QStringLiteral("_visible"));
        visible->setAutoExclusive(false);
        visible->setCheckable(true);
        fields.visible = visible;
        form->addRow(label(tr("Visible")), visible);
        connect(visible, &QAbstractButton::clicked, this, &kzattributewidget::containerVisibleClicked);
        fields.lock = new QCheckBox(page);
        fields.lock->setObjectName(prefix + QStringLiteral("_lock"));
        form->addRow(label(tr("Lock")), fields.lock);
        connect(fields.lock, &QAbstractButton::clicked, this, &kzattributewidget::containerLockClicked);
    }
    if (source) {
        fields.parent = new KZModPushButton(page);
        fields.parent->setObjectName(prefix + QStringLiteral("_parent"));
        form->addRow(label(tr("Root Mesh")), fields.parent);
        connect(fields.parent, &KZModPushButton::doubleClicked, this, &kzattributewidget::modRootClicked);
        form->addRow(new QWidget(page));  // the spacer before the page's own rows
    }
}

KZDoubleSpinBox *kzattributewidget::addDoubleRow(int index, const QString &label, const QString &name, double min,
                                                 double max, int decimals, double step)
{
    auto *box = new KZDoubleSpinBox(m_pages[index]);
    box->setObjectName(name);
    box->setRange(min, max);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    auto *l = new KZLabelNoMouse(m_pages[index]);
    l->setText(label);
    m_forms[index]->addRow(l, box);
    return box;
}

KZSpinBox *kzattributewidget::addIntRow(int index, const QString &label, const QString &name, int min, int max)
{
    auto *box = new KZSpinBox(m_pages[index]);
    box->setObjectName(name);
    box->setRange(min, max);
    auto *l = new KZLabelNoMouse(m_pages[index]);
    l->setText(label);
    m_forms[index]->addRow(l, box);
    return box;
}

QWidget *kzattributewidget::page(int index) const
{
    return index >= 0 && index < PageCount ? m_pages[index] : nullptr;
}

QFormLayout *kzattributewidget::pageForm(int index) const
{
    return index >= 0 && index < PageCount ? m_forms[index] : nullptr;
}

int kzattributewidget::currentPage() const
{
    return m_stack->currentIndex();
}

KZNode *kzattributewidget::shownObject() const
{
    return KZNodeRegistry::resolve(m_shown);
}

void kzattributewidget::showPage(int index)
{
    m_stack->setCurrentIndex(index);
}

KZNode *kzattributewidget::selectedModifier() const
{
    return KZNodeRegistry::resolve(m_selectedModifier);
}

// --- Dispatch ------------------------------------------------------------------------------------

int kzattributewidget::pageForType(quint32 code)
{
    switch (code) {
    case N_MESH: return PageMesh;
    case N_FILETEXTURE: return PageFileTexture;
    case N_CONNECTIONNODE: return PageConnection;
    case N_BOOL: return PageBool;
    case N_FLOAT: return PageFloat;
    case N_INT: return PageInt;
    case N_BASICSHADER: return PageBasicShader;
    case N_CUBE: return PageCube;
    case N_BONECONTAINER: return PageRootBone;
    case N_PROJECT: return PageProject;
    case N_SPHERE: return PageSphere;
    case N_NULL: return PageNull;
    case N_MODSDV: return PageSdv;
    case N_MODSYM: return PageSym;
    case N_CYLINDER: return PageCylinder;
    case N_MODFFD: return PageFFD;
    case N_MODPIPE: return PagePipe;
    case N_PLANE: return PagePlane;
    case N_TAGSEL: return PageSelectionTag;
    case N_TAGTEXT: return PageTextTag;
    case N_TAGMORPH: return PageMorphTag;
    case N_MORPH: return PageMorphTag;
    case N_TAGBONEWEIGHT: return PageBoneWeightTag;
    case N_TAGRIGID: return PageRigidBodyTag;
    case N_TAGJOINT: return PageJointTag;
    case N_TAGCONST: return PageConstraintTag;
    case N_TAGNORMAL: return PageNormalTag;
    case N_BONE: return PageBone;
    case N_TORUS: return PageTorus;
    case N_MODSOL: return PageSolidify;
    case N_PTEXT: return Page3DText;
    case N_MODCLN: return PageCloner;
    case N_BLUEPRINT: return PageBluePrint;
    case N_MODBONE: return PageBoneDeform;
    case N_MODANCHOR: return PageAnchor;
    case N_MODHAIR: return PageHair;
    case N_PBRSHADER: return PagePbrShader;
    case N_EMBEDDEDTEXTURE: return PageEmbeddedTexture;
    case N_PROCTEXTURE: return PageProcTexture;
    case N_TAGGROUP: return PageGroupTag;
    default: return -1;
    }
}

void kzattributewidget::setCurrentNode(KZNode *object)
{
    if (m_updateLock)
        return;
    if (object && !KZNodeRegistry::isLive(object))
        object = nullptr;
    m_shown = KZNodeRegistry::handleOf(object);
    if (!object) {
        showPage(PageNone);
        if (m_coordinate)
            m_coordinate->clearFields();
        return;
    }
    const quint32 code = object->nodeType();
    // A morph shows the page of its morph tag.
    if (code == N_MORPH) {
        auto *morph = qobject_cast<KZMorph *>(object);
        KZNode *tag = morph ? morph->ownerTag() : nullptr;
        if (tag) {
            m_shown = KZNodeRegistry::handleOf(tag);
            fill(tag, PageMorphTag);
        }
    } else {
        // A kind without a page of its own shows "None": the general edits then act on nothing
        // that is not on screen.
        fill(object, qMax(0, pageForType(code)));
    }
    updateCoordinates(object);
}

void kzattributewidget::fill(KZNode *object, int index)
{
    switch (index) {
    case PageMesh: refreshMeshPage(qobject_cast<KZMeshNode *>(object)); return;
    case PageSdv: refreshSdvPage(object); return;
    case PageSym: refreshSymPage(object); return;
    case PageSolidify: refreshSolPage(object); return;
    case PageBoneDeform: refreshBoneDeformPage(object); return;
    case PageAnchor: refreshAnchorPage(object); return;
    case PageFFD: refreshFFDPage(object); return;
    case PagePipe: refreshPipePage(object); return;
    case PageCloner: refreshClonerPage(object); return;
    case PageHair: refreshHairPage(object); return;
    case PageBasicShader: refreshShaderPage(qobject_cast<KZBasicShaderNode *>(object)); return;
    case PageFileTexture: refreshFileTexturePage(object); return;
    case PageEmbeddedTexture: refreshEmbeddedTexturePage(object); return;
    case PageProcTexture: refreshProcTexturePage(object); return;
    case PageCube:
    case PageCylinder:
    case PagePlane:
    case PageSphere:
    case PageTorus:
        refreshPrimitivePage(object);
        return;
    case Page3DText: refresh3DTextPage(object); return;
    case PageSelectionTag: refreshSelectionTagPage(qobject_cast<KZTagSelection *>(object)); return;
    case PageTextTag: refreshTextTagPage(qobject_cast<KZTagText *>(object)); return;
    case PageMorphTag: refreshMorphTagPage(qobject_cast<KZTagMorph *>(object)); return;
    case PageNormalTag: refreshNormalTagPage(qobject_cast<KZTagBase *>(object)); return;
    case PageBoneWeightTag: refreshBoneWeightTagPage(qobject_cast<KZTagBoneWeight *>(object)); return;
    case PageConstraintTag: refreshConstraintTagPage(qobject_cast<KZTagConstraint *>(object)); return;
    case PageGroupTag: refreshGroupTagPage(qobject_cast<KZTagGroup *>(object)); return;
    case PageRigidBodyTag: refreshRigidBodyTagPage(qobject_cast<KZTagRigidBody *>(object)); return;
    case PageJointTag: refreshJointTagPage(qobject_cast<KZTagJoint *>(object)); return;
    case PageBone: refreshBonePage(qobject_cast<KZBone *>(object)); return;
    case PageBool: refreshBoolPage(object); return;
    case PageInt: refreshIntPage(object); return;
    case PageFloat: refreshFloatPage(object); return;
    case PageConnection: refreshConnectionPage(object); return;
    case PageBluePrint: refreshBluePrintPage(qobject_cast<KZBluePrint *>(object)); return;
    case PageProject: refreshProjectPage(qobject_cast<KZProject *>(object)); return;
    case PageNull:
    case PagePbrShader:
    case PageRootBone:
        fillNamePage(index, object);
        return;
    default:
        // Pages that later work fills show their heading (and the shared rows they have).
        if (m_general[index].name)
            fillGeneralRows(index, object);
        showPage(index);
        return;
    }
}

void kzattributewidget::fillNamePage(int index, KZNode *node)
{
    fillGeneralRows(index, node);
    showPage(index);
}

void kzattributewidget::fillGeneralRows(int index, KZNode *node)
{
    auto *container = qobject_cast<KZContainerNode *>(node);
    if (!container)
        return;
    m_shown = KZNodeRegistry::handleOf(node);
    const GeneralFields &fields = m_general[index];
    if (fields.name) {
        fields.name->setText(container->name());
        fields.name->setEnabled(!container->isLocked());
    }
    if (fields.visible)
        fields.visible->setChecked(container->isVisible());
    if (fields.lock)
        fields.lock->setChecked(container->isLocked());
    if (fields.parent)
        fillModifierSource(index, node);
}

void kzattributewidget::fillModifierSource(int index, KZNode *node)
{
    KZModPushButton *button = m_general[index].parent;
    auto *container = qobject_cast<KZContainerNode *>(node);
    QTreeWidgetItem *item = container ? container->item() : nullptr;
    KZContainerNode *source = item && item->parent() ? containerFromItem(item->parent()) : nullptr;
    if (source) {
        button->setNodeName(source->name());
        button->setProperty("kzSource", QVariant::fromValue(KZNodeRegistry::handleOf(source)));
        button->setEnabled(true);
    } else {
        button->setText(tr("none"));
        button->setProperty("kzSource", QVariant::fromValue(quint64(0)));
        button->setEnabled(false);
    }
}

void kzattributewidget::updateCoordinates(KZNode *object)
{
    if (!m_coordinate)
        return;
    const quint32 code = object->nodeType();
    if (isTag(code) || isTexture(code) || isShader(code))
        return;
    if (hasTransform(code))
        m_coordinate->refresh();
    else
        m_coordinate->clearFields();
}

void kzattributewidget::refreshFromDocument()
{
    const KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    const int page = currentPage();
    if (isTexturePage(page))
        setCurrentNode(solution->currentTexture());
    else if (isShaderPage(page))
        setCurrentNode(solution->currentShader());
    else if (isTagPage(page))
        setCurrentNode(solution->currentTag());
    else if (page == PageBone)
        setCurrentNode(solution->currentBone());
    else
        setCurrentNode(solution->currentNode());
}

// --- General edits -------------------------------------------------------------------------------

KZNode *kzattributewidget::editTarget() const
{
    const KZSolution *solution = KZSolution::instance();
    if (!solution)
        return nullptr;
    const int page = currentPage();
    KZNode *target = nullptr;
    if (isTexturePage(page))
        target = solution->currentTexture();
    else if (isShaderPage(page))
        target = solution->currentShader();
    else if (page == PageBone)
        target = solution->currentBone();
    else
        target = solution->currentNode();
    // Only the object on screen is edited (a kind without a page shows "None").
    return target && KZNodeRegistry::isLive(target) && target == shownObject() ? target : nullptr;
}

void kzattributewidget::nameEditingFinished()
{
    KZSolution *solution = KZSolution::instance();
    auto *target = qobject_cast<KZContainerNode *>(editTarget());
    const GeneralFields &fields = m_general[currentPage()];
    if (!solution || !target || !fields.name)
        return;
    target->setEditor(fields.name);
    const QString text = fields.name->text();
    if (text != target->name())
        solution->pushCommand(new renameNodeCommand(target, text));
}

void kzattributewidget::containerVisibleClicked()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *target = editTarget();
    const GeneralFields &fields = m_general[currentPage()];
    if (!solution || !target || !fields.visible)
        return;
    KZUndoMacro macro(solution, tr("Set Visible"));
    solution->pushCommand(new setVisibleCommand(target, fields.visible->isChecked()));
    if (isModifier(target->nodeType()))
        rebuildChangedModifierStacks();
    macro.end();
    solution->updateViews(31);
}

void kzattributewidget::containerLockClicked()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *target = editTarget();
    const GeneralFields &fields = m_general[currentPage()];
    if (!solution || !target || !fields.lock)
        return;
    solution->pushCommand(new setLockedCommand(target, fields.lock->isChecked()));
    solution->updateViews(31);
}

void kzattributewidget::modRootClicked()
{
    const GeneralFields &fields = m_general[currentPage()];
    if (!fields.parent)
        return;
    KZNode *source = KZNodeRegistry::resolve(fields.parent->property("kzSource").toULongLong());
    if (source && KZSolution::instance())
        KZSolution::instance()->selectNode(source);
}

// --- Lock ----------------------------------------------------------------------------------------

void kzattributewidget::setLocked(bool lock)
{
    const QList<QWidget *> children = findChildren<QWidget *>();
    if (lock) {
        m_lockMemory.clear();
        for (QWidget *child : children)
            m_lockMemory.insert(child, child->isEnabled());
        for (QWidget *child : children)
            child->setEnabled(false);
        return;
    }
    // Parents first would re-enable children they did not disable; restoring each widget's own
    // flag in any order gives the recorded states.
    for (QWidget *child : children) {
        auto it = m_lockMemory.constFind(child);
        if (it != m_lockMemory.constEnd())
            child->setEnabled(it.value());
    }
}

namespace {

// The lock and visible widgets of a kind, by page: (page index) or -1.
int flagPageForType(quint32 code)
{
    switch (code) {
    case N_MESH: case N_BLUEPRINT:
    case N_MODSDV: case N_MODSYM: case N_MODFFD: case N_MODPIPE: case N_MODSOL: case N_MODCLN:
    case N_MODBONE: case N_MODANCHOR: case N_MODHAIR:
    case N_CUBE: case N_SPHERE: case N_CYLINDER: case N_PLANE: case N_TORUS: case N_PTEXT:
    case N_BONECONTAINER: case N_BONE:
        return 1;
    default:
        return -1;
    }
}

} // namespace

void kzattributewidget::setLockChecked(KZNode *node, bool locked)
{
    if (!node || flagPageForType(node->nodeType()) < 0)
        return;
    if (QCheckBox *box = m_general[pageForType(node->nodeType())].lock)
        box->setChecked(locked);
}

void kzattributewidget::setVisibleChecked(KZNode *node, bool visible)
{
    if (!node || flagPageForType(node->nodeType()) < 0)
        return;
    if (QAbstractButton *button = m_general[pageForType(node->nodeType())].visible)
        button->setChecked(visible);
}
