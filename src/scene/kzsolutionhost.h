#pragma once

#include <QList>
#include <QVector>

class KZContainerNode;
class KZNode;
class KZTool;
struct KZTransformSRT;
class KZTreeWidget;
class QAction;
class QImage;
class QListWidget;
class QTreeWidget;
class QString;
class QStringList;
class QUndoStack;
class QWidget;
class kzmainwidget;

// One view's grid as the native file stores it: its plane, its cell count and its cell size.
struct KZViewGridState
{
    int plane = 0;
    int cells = 32;
    float cellSize = 25.0f;
};

// What the document asks of the window around it: the undo stack, the node tree, the panels that
// follow the current node, the status line, the recent files, the tools and the menu commands. The
// main window implements it and hands itself to the solution; the rest of the system reaches the
// window through KZSolution::host(), so nothing below the user interface includes it.
class KZSolutionHost
{
public:
    virtual ~KZSolutionHost() = default;

    // The window itself: as a widget (dialog parent, title) and as its own type for the callers
    // in the user interface that need more.
    virtual QWidget *hostWidget() = 0;
    virtual kzmainwidget *hostMainWidget() = 0;

    virtual QUndoStack *undoStack() const = 0;
    // The node tree (receiver of the nodes' refresh signals), or null.
    virtual KZTreeWidget *nodeTreeWidget() const = 0;
    // The same node tree as the tree of items that holds the scene's hierarchy: the walks of
    // scene/kznodetree.h and the node commands read and change it through Qt's item interface
    // alone, below the user interface. Null without a node tree.
    virtual QTreeWidget *nodeItemTree() const = 0;
    // The node tree announces that a node (or, with null, the tree as a whole) changed.
    virtual void announceNodeUpdate(KZNode *node) = 0;
    // Wires a new node's visible and lock flags to the node tree.
    virtual void connectFlagPorts(KZContainerNode *node) = 0;
    // Makes the node current across the panels (type as for the solution's selectNode).
    virtual void onNodeChanged(KZNode *node, int type) = 0;
    // A file was opened or saved: it becomes the window's file and the front of the recent list.
    virtual void setCurrentFile(const QString &path) = 0;
    virtual void showStatusMessage(const QString &text, int level) = 0;
    // A failure the user has to acknowledge (a save that did not happen): a message box over the
    // window.
    virtual void showErrorMessage(const QString &text) { (void)text; }
    // Information the user reads before going on (an imported model's name and comment): a modal
    // message box over the window showing the text as plain text.
    virtual void showInformationMessage(const QString &title, const QString &text)
    {
        (void)title;
        (void)text;
    }
    // The steps of the history dock; false when the window has no history dock.
    virtual bool historyTexts(QStringList *texts) const = 0;
    // The window's tools, in creation order.
    virtual QList<KZTool *> tools() const = 0;
    // After an import: the tool bar's first tool is chosen as a click on it chooses it (the others
    // are switched off) and the tool panel shows it. Nothing without a tool bar.
    virtual void resetTool() {}
    virtual void triggerCommand(const QString &name, int family) = 0;
    virtual QAction *doLastCommandAction() const = 0;
    // The renderer is ready: the tools create their overlay gizmos.
    virtual void createToolGizmos() = 0;
    // Tag panels: the node tree recomputes its tag column width; the attribute panel shows the
    // tag (or nothing); the node panel repaints the tag items of the tags' owners.
    virtual void updateTagColumnWidth() = 0;
    virtual void showTagOnAttributePanel(KZNode *tag) = 0;
    virtual void refreshTagItems(KZNode *tag, KZNode *otherTag) = 0;
    // The attribute page's visible check box follows the current node's visibility.
    virtual void setAttributeVisibleCheck(bool visible) = 0;
    // An undo command applied an edit of the node: the attribute panel's refresh after the step
    // fills and shows the node's page (the document's current object of that kind may be another).
    virtual void showEditOnAttributePanel(KZNode *node) { (void)node; }
    // The object the attribute panel shows, or null (none, or no panel).
    virtual KZNode *attributePanelObject() const { return nullptr; }
    // The attribute page's lock check box follows the current node's lock flag.
    virtual void setAttributeLockCheck(bool locked) { (void)locked; }
    // The setup panel's list of display frames (one item per frame, the frame's address as user
    // data), or null.
    virtual QListWidget *displayNodeList() const = 0;
    // The document is being reset: the setup panel empties itself.
    virtual void clearSetupPanel() {}
    // The active view's frame buffer; a null image when no view has OpenGL.
    virtual QImage grabActiveView() = 0;
    // The grids of the views, in view order; applying one sets its cell count and size (the grid
    // refuses bad values) and marks it for rebuilding.
    virtual QVector<KZViewGridState> viewGrids() const = 0;
    virtual void applyViewGrid(int view, int cells, float cellSize) = 0;
    // The skeleton of the bone panel's current page, or null; the bone panel shows a skeleton.
    virtual KZNode *boneDockContainer() const { return nullptr; }
    virtual void showBoneContainer(KZNode *container) { (void)container; }
    // The coordinate panel shows the transform (while a transform tool edits a node).
    virtual void showCoordinates(const KZTransformSRT &transform) { (void)transform; }
};
