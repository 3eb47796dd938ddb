#pragma once

// The node and tag classes the pages show, for the files that reach them through the panel.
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
#include "ui/kzattributepanel.h"
#include "widgets/kzdockwidget.h"

#include <functional>

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QVector>

class KZAttributePage;
class KZHairPage;
class KZNode;
class QAction;
class QStackedWidget;
class kzcoodinatewidget;
class kzmorphwidget;

// The attribute panel: shows the current node, tag, shader or texture on a page made for its kind
// and turns every edit made there into undo commands pushed through the solution.
//
// The panel is a facade over a stack of pages (KZAttributePage and its subclasses, one file each
// family), in a fixed order (Page); kinds without a page of their own show "None". Each page fills
// itself from an object of its kind and pushes one macro per commit. After every change of the
// undo stack's index the main window refills the page from the document (refreshFromDocument), so
// the page always shows what the scene holds.
class kzattributewidget : public KZDockWidget, public KZAttributePanel
{
    Q_OBJECT
public:

    explicit kzattributewidget(QWidget *parent = nullptr);
    ~kzattributewidget() override;

    // Shows and fills the page of the object's kind; null (or a node no longer alive) shows
    // "None". Does nothing while the update lock is set.
    void setCurrentNode(KZNode *object) override;
    // Refills the panel from the document's current object of the shown page's kind (after every
    // change of the undo stack's index): the current texture, shader, tag or bone on their pages,
    // else the current node. When commands applied edits of nodes since the last refresh
    // (showEditedNode), it shows the page of the shown node if they edited it, else of the node
    // they edited last, as setCurrentNode does.
    void refreshFromDocument();
    // An undo command applied an edit of the node: the refresh after the step shows its page (not
    // at once, so that a page pushing edits of several nodes is not refilled half-way).
    void showEditedNode(KZNode *node);
    // Locks the whole panel (every widget disabled) or restores each widget's enabled state
    // recorded at the lock.
    void setLocked(bool lock);
    // The lock or visible control of the node's kind follows the flag, without an edit.
    void setLockChecked(KZNode *node, bool locked);
    void setVisibleChecked(KZNode *node, bool visible);

    int currentPage() const;
    // The object last passed to setCurrentNode (null when none or no longer alive).
    KZNode *shownObject() const override;
    bool isUpdateLocked() const { return m_updateLock; }
    void setUpdateLocked(bool locked) override { m_updateLock = locked; }
    // The coordinate panel that the dispatch fills (not owned).
    void setCoordinateWidget(kzcoodinatewidget *widget);

    QStackedWidget *stackedWidget() const { return m_stack; }
    KZAttributePage *page(int index) const;
    // Shows the page at the index (a page calls it when it is filled).
    void showPage(int index) override;

    // The page fillers: each fills its page from the object and shows it.
    void fillPage(int index, KZNode *object);
    void refreshMeshPage(KZNode *node) { fillPage(PageMesh, node); }
    void refreshSdvPage(KZNode *node) { fillPage(PageSdv, node); }
    void refreshSymPage(KZNode *node) { fillPage(PageSym, node); }
    void refreshSolPage(KZNode *node) { fillPage(PageSolidify, node); }
    void refreshFFDPage(KZNode *node) { fillPage(PageFFD, node); }
    void refreshPipePage(KZNode *node) { fillPage(PagePipe, node); }
    void refreshClonerPage(KZNode *node) { fillPage(PageCloner, node); }
    void refreshHairPage(KZNode *node) { fillPage(PageHair, node); }
    void refresh3DTextPage(KZNode *node) { fillPage(Page3DText, node); }
    void refreshShaderPage(KZNode *node) { fillPage(PageBasicShader, node); }
    void refreshFileTexturePage(KZNode *node) { fillPage(PageFileTexture, node); }
    void refreshEmbeddedTexturePage(KZNode *node) { fillPage(PageEmbeddedTexture, node); }

    // The mesh page's remembered modifier, and its modifier list's context menu at the position (a
    // point of the list's viewport). Public for the tests' scripted menus.
    KZNode *selectedModifier() const;
    void meshModContextMenuEvent(const QPoint &p);
    // The anchor page's context menu for the Relations item at the position (a point of the list's
    // viewport); the chosen action is carried out. Public for the tests' scripted menus.
    void modAnchorContextMenu(const QPoint &p);
    // Carries out one action of the anchor menu.
    void modAnchorMenuDone(QAction *action);
    // Whether the clipboard holds anchor geometry that can be pasted: exactly eight finite points.
    static bool anchorClipboardPastable();
    // The hair modifier's tabs, on the hair page, and the morph panel, on the morph tag page.
    KZHairPage *hairPage() const;
    kzmorphwidget *morphWidget() const;

    // Where the project page takes its snapshot from (the active view when unset).
    using SnapshotSource = std::function<QImage()>;
    void setSnapshotSource(SnapshotSource source) { m_snapshotSource = std::move(source); }
    QImage snapshot() const override;

private:
    void buildForm();
    void buildPages();
    KZAttributePage *makePage(int index);
    // The page index for a type code; -1 when the kind has no page.
    static int pageForType(quint32 code);
    void updateCoordinates(KZNode *object);

    QStackedWidget *m_stack = nullptr;
    KZAttributePage *m_pages[PageCount] = {};
    quint64 m_shown = 0;  // registry handle of the shown object
    QVector<quint64> m_edited;  // the nodes commands edited since the last refresh, in order
    bool m_updateLock = false;
    QHash<QWidget *, bool> m_lockMemory;
    QPointer<kzcoodinatewidget> m_coordinate;
    SnapshotSource m_snapshotSource;
};
