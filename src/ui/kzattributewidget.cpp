/*
 * Builds a dock with a stack of attribute pages and routes a node to the page for its type.
 * setCurrentNode stores the node's handle in m_shown, finds the page through pageForType, lets
 * that page fill itself and then brings the coordinate widget up to date. Edits take a second
 * path: showEditedNode collects handles in m_edited, and refreshFromDocument later empties that
 * list and picks one node to show. A page has the same index in m_pages and in the stack, and the
 * accessors cast pages to the classes that makePage chose for them.
 */
#include "ui/kzattributewidget.h"

#include "ui/kzattributepage.h"
#include "ui/kzattributemeshpage.h"
#include "ui/kzattributeshaderpage.h"
#include "ui/kzattributebonepage.h"
#include "ui/kzattributeanchorpage.h"
#include "ui/kzattributedeformerpage.h"
#include "ui/kzattributemodifierpage.h"
#include "ui/kzattribute3dtextpage.h"
#include "ui/kzattributeprimitivepage.h"
#include "ui/kzattributetexturepage.h"
#include "ui/kzattributeprojectpage.h"
#include "ui/kzattributevaluepage.h"

#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "ui/kzattributephysicspage.h"
#include "ui/kzattributetagpage.h"
#include "ui/kzcoodinatewidget.h"
#include "widgets/kzscrollarea.h"

#include <QCheckBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>


kzattributewidget::kzattributewidget(QWidget *parent)
    : KZDockWidget(parent)
{
    buildForm();
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));
    showPage(PageNone);
    // Runs last so that it reaches the title bar and the widgets built with the pages; widgets
    // created later keep their own policy. With ClickFocus the Tab key does not move into these
    // fields.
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
    // Lets the contents follow the size of the viewport; otherwise they would keep their own size
    // when the dock is resized.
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
    // The first page added becomes the current one without a call to showPage, so this call is
    // what first gives the pages their size policies.
    showPage(m_stack->currentIndex());
}

// The casts further down rely on the classes chosen here for PageMesh, PageHair, PageAnchor and
// PageMorphTag, so a change to one of these cases must be matched there. An index without a case
// gets a plain KZAttributePage.
KZAttributePage *kzattributewidget::makePage(int index)
{
    switch (index) {
    case PageBool:
    case PageInt:
    case PageFloat:
    case PageConnection:
    case PageBluePrint:
        return new KZAttributeValuePage(this, index);
    case PageProject: return new KZAttributeProjectPage(this);
    case PageFileTexture:
    case PageEmbeddedTexture:
    case PageProcTexture:
        return new KZAttributeTexturePage(this, index);
    case PageCube:
    case PageCylinder:
    case PagePlane:
    case PageSphere:
    case PageTorus:
        return new KZAttributePrimitivePage(this, index);
    case Page3DText:
        return new KZAttribute3DTextPage(this);
    case PageSdv:
    case PageSym:
    case PageSolidify:
    case PageHair:
    case PageBoneDeform:
        return new KZAttributeModifierPage(this, index);
    case PageFFD:
    case PagePipe:
    case PageCloner:
        return new KZAttributeDeformerPage(this, index);
    case PageAnchor:
        return new KZAttributeAnchorPage(this);
    case PageBone:
        return new KZAttributeBonePage(this);
    case PageBasicShader:
        return new KZAttributeShaderPage(this);
    case PageMesh:
        return new KZAttributeMeshPage(this);
    case PageSelectionTag:
    case PageTextTag:
    case PageMorphTag:
    case PageNormalTag:
    case PageBoneWeightTag:
    case PageConstraintTag:
    case PageGroupTag:
        return new KZAttributeTagPage(this, index);
    case PageRigidBodyTag:
    case PageJointTag:
        return new KZAttributePhysicsPage(this, index);
    default: return new KZAttributePage(this, index);
    }
}

void kzattributewidget::buildPages()
{
    for (int i = 0; i < PageCount; ++i) {
        m_pages[i] = makePage(i);
        // The stack must give the page the index i, because currentPage returns a stack index and
        // refreshFromDocument uses it in m_pages. Nothing else may therefore be added to the stack
        // before or between the pages.
        const int at = m_stack->addWidget(m_pages[i]);
        Q_ASSERT(at == i);
        Q_UNUSED(at)
    }

    // The pages that hold only the shared rows.
    m_pages[PageNull]->addGeneralRows(QStringLiteral("null"), false, false);
    m_pages[PageRootBone]->addGeneralRows(QStringLiteral("ctrl"), true, false);
    // The rename uses the lock box, so it has to follow addGeneralRows.
    m_pages[PageRootBone]->general().lock->setObjectName(QStringLiteral("ctrl_enable"));
    m_pages[PagePbrShader]->addGeneralRows(QStringLiteral("pbrshader"), false, false);

}

KZAttributePage *kzattributewidget::page(int index) const
{
    return index >= 0 && index < PageCount ? m_pages[index] : nullptr;
}

int kzattributewidget::currentPage() const
{
    return m_stack->currentIndex();
}

// Resolves the handle anew on each call, so callers must expect null when no node is shown or the
// node is gone.
KZNode *kzattributewidget::shownObject() const
{
    return KZNodeRegistry::resolve(m_shown);
}

void kzattributewidget::showPage(int index)
{
    // The panel is as tall as the page it shows, not as its tallest page, so that a short page
    // never scrolls; every page counts for the width, which stays the same from page to page.
    for (int i = 0; i < m_stack->count(); ++i) {
        // A stacked layout leaves the height of a vertically ignored page out of its size hint.
        // The policy is read first and only its vertical part is changed, so a page keeps its
        // horizontal one.
        QWidget *widget = m_stack->widget(i);
        QSizePolicy policy = widget->sizePolicy();
        policy.setVerticalPolicy(i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        widget->setSizePolicy(policy);
    }
    m_stack->setCurrentIndex(index);
}

KZNode *kzattributewidget::selectedModifier() const
{
    return KZNodeRegistry::resolve(static_cast<KZAttributeMeshPage *>(m_pages[PageMesh])->selectedModifierHandle());
}

// --- Dispatch ------------------------------------------------------------------------------------

int kzattributewidget::pageForType(quint32 code)
{
    // The codes listed in flagPageForType each need a case here, because setLockChecked and
    // setVisibleChecked use the result as an array index without testing for -1.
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
    // Liveness is tested before anything is read through the pointer; a node that is no longer
    // live is treated as null and empties the panel.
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
            // From here on shownObject returns the tag and not the morph, while updateCoordinates
            // below still gets the morph.
            m_shown = KZNodeRegistry::handleOf(tag);
            fillPage(PageMorphTag, tag);
        }
    } else {
        // A kind without a page of its own shows "None": the general edits then act on nothing
        // that is not on screen.
        fillPage(qMax(0, pageForType(code)), object);
    }
    updateCoordinates(object);
}

void kzattributewidget::fillPage(int index, KZNode *object)
{
    if (index >= 0 && index < PageCount)
        m_pages[index]->fill(object);
}

// Tags, textures and shaders leave the coordinate fields as they are, so selecting a tag keeps the
// values shown before. Other kinds refresh the fields or clear them. The object must not be null.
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
    // The list is emptied before the check for a solution, so old handles do not carry over into a
    // later refresh.
    const QVector<quint64> edited = std::exchange(m_edited, {});
    if (!KZSolution::instance())
        return;
    // The shown node when the step edited it, else the node the step edited last.
    KZNode *node = nullptr;
    // Keeps the last live node but stops at the shown one. With handles 3, 7 and 9 all live and 7
    // shown, it ends with 7; with only 3 and 9 it ends with 9. If none is live, the current page
    // is refreshed in place.
    for (const quint64 handle : edited) {
        if (KZNode *live = KZNodeRegistry::resolve(handle))
            node = live;
        if (node && handle == m_shown)
            break;
    }
    if (node)
        setCurrentNode(node);
    else
        m_pages[currentPage()]->refresh();
}

// Stores a handle and not the pointer, because the node may be gone by the time
// refreshFromDocument reads the list. While the update lock is set, nothing is recorded.
void kzattributewidget::showEditedNode(KZNode *node)
{
    if (!m_updateLock && node && KZNodeRegistry::isLive(node))
        m_edited.append(KZNodeRegistry::handleOf(node));
}

// --- Lock ----------------------------------------------------------------------------------------

void kzattributewidget::setLocked(bool lock)
{
    const QList<QWidget *> children = findChildren<QWidget *>();
    if (lock) {
        // Each lock starts the record anew from the current states, so an unlock has to come
        // between two locks.
        m_lockMemory.clear();
        for (QWidget *child : children)
            m_lockMemory.insert(child, child->isEnabled());
        // A separate loop is needed: a disabled parent makes its children report disabled too, so
        // recording and disabling in one pass would store false for children that were enabled.
        for (QWidget *child : children)
            child->setEnabled(false);
        return;
    }
    // Parents first would re-enable children they did not disable; restoring each widget's own
    // flag in any order gives the recorded states.
    for (QWidget *child : children) {
        // Only widgets that are children now are looked up. The record of a deleted one is passed
        // over, and one created during the lock has no record and keeps its state.
        auto it = m_lockMemory.constFind(child);
        if (it != m_lockMemory.constEnd())
            child->setEnabled(it.value());
    }
}

namespace {

// The lock and visible widgets of a kind, by page: (page index) or -1.
int flagPageForType(quint32 code)
{
    // The callers test only the sign of the result; the page itself comes from pageForType.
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
    // The pointer is tested because a page may have no lock box, in which case nothing happens.
    if (QCheckBox *box = m_pages[pageForType(node->nodeType())]->general().lock)
        box->setChecked(locked);
}

void kzattributewidget::setVisibleChecked(KZNode *node, bool visible)
{
    if (!node || flagPageForType(node->nodeType()) < 0)
        return;
    if (QAbstractButton *button = m_pages[pageForType(node->nodeType())]->general().visible)
        button->setChecked(visible);
}

// --- Page parts the tests and the main window reach ----------------------------------------------

KZHairPage *kzattributewidget::hairPage() const
{
    return static_cast<KZAttributeModifierPage *>(m_pages[PageHair])->hairPage();
}

void kzattributewidget::meshModContextMenuEvent(const QPoint &p)
{
    static_cast<KZAttributeMeshPage *>(m_pages[PageMesh])->meshModContextMenuEvent(p);
}

void kzattributewidget::modAnchorContextMenu(const QPoint &p)
{
    static_cast<KZAttributeAnchorPage *>(m_pages[PageAnchor])->modAnchorContextMenu(p);
}

void kzattributewidget::modAnchorMenuDone(QAction *action)
{
    static_cast<KZAttributeAnchorPage *>(m_pages[PageAnchor])->modAnchorMenuDone(action);
}

bool kzattributewidget::anchorClipboardPastable()
{
    return KZAttributeAnchorPage::anchorClipboardPastable();
}

kzmorphwidget *kzattributewidget::morphWidget() const
{
    return static_cast<KZAttributeTagPage *>(m_pages[PageMorphTag])->morphWidget();
}

QImage kzattributewidget::snapshot() const
{
    // A snapshot source takes precedence over grabbing the view. With neither a source nor a
    // solution the result is a null image.
    if (m_snapshotSource)
        return m_snapshotSource();
    KZSolution *solution = KZSolution::instance();
    return solution ? solution->grabView() : QImage();
}
