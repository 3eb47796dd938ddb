#pragma once

#include "math/zvm.h"
#include "scene/kzbuildrecord.h"
#include "scene/kzcontainernode.h"

#include <QColor>
#include <QDir>
#include <QHash>
#include <QVector>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class KZEnvironment;
class KZMessageBox;
class KZNodeFilter;
class KZOpenGLContainer;
class KZOpenGLWidget;
class KZSelectionModes;
class KZSolutionHost;
class KZTool;
class KZUndoCommand;
class QAbstractButton;
class KZTreeWidget;
class QAction;
class QImage;
class QMessageBox;
class QUndoCommand;
class QUndoStack;
class QWidget;
class kzmainwidget;

// The open document and the hub through which the rest of the system reaches it: the front end of
// the main window's undo stack (pushes, macros, the set of live commands, the change counter), the
// current tool and current nodes, the view and light settings, auto-save, opening and saving the
// native file, the window title, status messages and view repaints.
//
// There is one solution per process (instance()); the main window creates it and is its host
// (KZSolutionHost), the seam through which the document reaches the window.
class KZSolution : public KZContainerNode
{
    Q_OBJECT
public:
    // Readers and writers of the document file; replaceable so that the document logic can be
    // exercised without the native file format (see setFileAccess).
    // A reader checks the whole file before it changes anything; only then does it reset the
    // document (newDocument) and build the scene, so a failed read leaves the document as it was.
    // An import reader adds the file's nodes, scaled, to the open document.
    using ReadFunction = std::function<bool(const QString &path)>;
    using ImportFunction = std::function<bool(const QString &path, float scale)>;
    using WriteFunction = std::function<bool(const QString &path, float version)>;

    // Snap option bits (view box Snap menu, snapping of the drag tools).
    enum SnapOption : quint32 {
        SnapVertex = 0x001,
        SnapEdge = 0x002,
        SnapFace = 0x004,
        SnapSelf = 0x008,
        SnapAll = 0x020,
        SnapModifier = 0x040,
        SnapMerge = 0x080,
        SnapStop = 0x100,
        DefaultSnapOptions = SnapVertex | SnapSelf | SnapMerge | SnapStop  // 0x189
    };

    explicit KZSolution(KZSolutionHost *host);
    ~KZSolution() override;

    // The process-wide solution, or null when none exists.
    static KZSolution *instance();

    // --- Undo front end ---------------------------------------------------------------------
    // Records the command as live and pushes it; the undo stack takes it over and runs its redo.
    void pushCommand(QUndoCommand *command);
    // Macros nest; commands pushed between beginMacro and endMacro form one undo step.
    void beginMacro(const QString &text);
    void endMacro();
    int macroDepth() const { return m_document->macroDepth; }
    // Forgets a command; every undo command's destructor calls it.
    void removeCommand(QUndoCommand *command);
    int liveCommandCount() const { return m_document->liveCount + m_document->livePlainCommands.size(); }
    bool isLiveCommand(QUndoCommand *command) const;
    // A pushed undo command stays live until it is destroyed or the history is cleared. Undo
    // commands carry the mark themselves (KZUndoCommand), so pushing and forgetting one is O(1).
    static bool isLiveCommand(const KZUndoCommand *command);
    // Clears the undo history after a file was read or imported: forgets every command, clears the
    // current node and the stack, and resets both change counters.
    void clearBuffer();
    // Only clears the undo stack (the project does so before it empties the scene).
    void clearUndoStack();
    // The undo stack of the main window (while a document is set aside, the stack of the document
    // being built); null without one.
    QUndoStack *undoStack() const;

    // An Open builds the file's document beside the one open now, which it sets aside whole and
    // untouched: the project's content (KZProject::takeContent), the current objects, the history
    // with its counters, the file name and the modified state. Meanwhile the steps go to a stack of
    // their own. Dropping the aside (its deleter) frees the document set aside, its history first
    // (the build has become the document); takeBack() empties what was built instead and puts the
    // document back as it was, history included, with its light and animation range (the project's
    // content brings its texts). Cameras, environment and schematic are the caller's to keep.
    // Both run when memory is short: setAside() is all or nothing (a shortage throws
    // std::bad_alloc with the document in place), and takeBack() frees the build before it puts
    // the document's state and scene back by exchanging pointers, so that a shortage there costs
    // at most some of the views' rows, never the document, its name or its history.
    struct Aside;
    struct AsideDeleter
    {
        void operator()(Aside *aside) const;
    };
    using DocumentAside = std::unique_ptr<Aside, AsideDeleter>;
    DocumentAside setAside();
    void takeBack(DocumentAside aside);

    // Change counter: +1 by every redo, -1 by every undo. The document is modified when the
    // counter differs from its value at the last save or open, or when a new step discarded the
    // undone steps that held the saved state.
    void incrementChangeCount() { ++m_document->changeCount; }
    void decrementChangeCount() { --m_document->changeCount; }
    qint64 changeCount() const { return m_document->changeCount; }
    bool isModified() const { return m_document->changeCount != m_document->savedChangeCount; }
    // Makes the document modified until its next save, whatever undo and redo do (an import, a
    // recovered document).
    void markModified();

    // The nodes no compaction may touch: the target node and the held nodes of every live command
    // that has a target node. Kept as a count of holds per node, updated as commands come, go and
    // change what they hold.
    QSet<KZNode *> nodesHeldByCommands() const;
    bool isHeldByCommands(KZNode *node) const { return m_document->holdCounts.contains(node); }
    // Adds (+1) or takes away (-1) the holds of a live undo command: its target node and, with a
    // target, its held nodes.
    void countHolds(const KZUndoCommand *command, int delta);
    // Adds (+1) or takes away (-1) one hold on one node (a live command with a target holding one
    // more or one less node).
    void countHold(KZNode *node, int delta);

    // Runs after every change of the undo stack's index (push, undo, redo, macro end).
    void onUndoIndexChanged(int index);

    // Frees handed over by destroyed commands (KZUndoCommand::releaseLater); they run once the
    // stack has finished destroying commands, the newest command's first.
    void releaseLater(quint64 commandSerial, std::function<void()> release);
    int pendingReleaseCount() const { return m_pendingReleases.size(); }
    void runPendingReleases();

    // Script runs: arming clears the first-push mark, so that the run's first push or macro emits
    // addonFirstStack once.
    void setScriptArmed(bool armed);
    bool isScriptArmed() const { return m_scriptArmed; }

    // Set while a file reader or importer builds the scene.
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading) { m_loading = loading; }
    // Set while a drag started through KZDrag is in progress.
    bool isDragging() const { return m_dragging; }
    void setDragging(bool dragging) { m_dragging = dragging; }
    // Set while open() runs: the document may be replaced for now and come back if the open fails.
    bool isOpening() const { return m_opening; }
    // Whether the document stands still and may be captured whole: no macro is open, no drag, file
    // read, open or command is in progress, and the current tool is not editing.
    bool isQuiescent() const;

    // --- Document ----------------------------------------------------------------------------
    QString fileName() const { return m_document->fileName; }
    // Stores the path and sets the window title without the modification mark.
    void setFileName(const QString &path);
    QDir currentDir() const { return m_currentDir; }
    void setCurrentDir(const QDir &dir) { m_currentDir = dir; }

    // How an open builds the file's modifiers: as stored, or every one switched off (hidden, so
    // that no modifier result is built), for a recovery copy whose build ended the program.
    enum class Modifiers { AsStored, SwitchedOff };
    // How an open shows the node tree and the bone trees: with the file's expanded rows, or with
    // every row collapsed, for a copy whose first showing ended the program.
    enum class Tree { AsStored, Collapsed };
    // Reads the file as the document; on success it is the document's file and folder. A failed
    // read leaves the document as it was. The build record notes the open and its first showing.
    bool open(const QString &path, Modifiers modifiers = Modifiers::AsStored, Tree tree = Tree::AsStored);
    // Whether the open in progress switches the file's modifiers off (asked by the reader).
    bool opensWithModifiersOff() const { return m_modifiersOff; }
    // Whether the open in progress collapses every row of the file's trees (asked by the reader).
    bool opensWithTreeCollapsed() const { return m_treeCollapsed; }
    // The record of an open's build and first showing (see KZBuildRecord); the renderer reports its
    // prepared frames to it.
    KZBuildRecord &buildRecord() { return m_buildRecord; }
    // Saves into the document's own file; false at once for an untitled document.
    bool save();
    // Saves under a new name; on failure the previous name and title stay.
    bool saveAs(const QString &path);
    // Adds the nodes of a native file, scaled, to the open document; name and title stay.
    bool importFile(const QString &path, float scale);
    // Writes the document in the given format version without touching its name, title or
    // modified state.
    bool exportFile(const QString &path, float version);
    // Writes the document to path with the native writer and nothing more: name, title and recent
    // files stay (the crash handler's recovery copy, written in a child process).
    bool writeRecoveryCopy(const QString &path);
    // Starts an empty untitled document at frame 0 (the file name is left empty, the title untouched).
    void newDocument();
    // Writes the crash report file anew: the output dock's text and, when the main window has a
    // history dock, its steps followed by the report. False when the file cannot be written.
    bool dump(const QString &path, const QString &report) const;
    // The title the window should show: "KAZUV2 - [name]", "*" after the name when modified.
    QString windowTitle(bool withModificationMark) const;

    // Replaces the document reader and writer; empty functions restore the native file format.
    void setFileAccess(ReadFunction read, WriteFunction write, ImportFunction import = {});
    // Whether files can be read (open, import) and written at all.
    bool canReadFiles() const;
    bool canWriteFiles() const;

    // Pending auto-save: a tick came while it had to wait.
    bool isAutoSavePending() const { return m_autoSavePending; }
    // The open auto-save question, or null.
    KZMessageBox *autoSavePrompt() const;

    // --- Current items -----------------------------------------------------------------------
    KZTool *currentTool() const;
    // Stores the tool; a tool (not null) shows its icon in the view box.
    void setCurrentTool(KZTool *tool);
    // The main window's tool with that id, or null.
    KZTool *tool(int toolId) const;
    // Mode button number index of the tool with that id; null when there is no such tool or the
    // index is not below its mode button count.
    QAbstractButton *modeButton(int toolId, int index) const;
    KZNode *currentNode() const { return m_document->currentNode; }
    KZNode *lastNode() const { return m_document->lastNode; }
    void setCurrentNode(KZNode *node);
    // Makes the node current through the main window (every panel follows).
    void selectNode(KZNode *node);
    KZNode *currentBone() const { return m_document->currentBone; }
    void setCurrentBone(KZNode *bone) { m_document->currentBone = bone; }
    void selectBone(KZNode *bone);
    // The skeleton shown on the bone panel's current page (null: none, no panel, or a skeleton
    // flagged deleted). Bone commands, the anchor page and the renderer take it first.
    KZNode *currentBoneContainer() const;
    // The bone panel shows the skeleton's page (when the node is one).
    void showBoneContainer(KZNode *container);
    KZNode *currentShader() const { return m_document->currentShader; }
    void setCurrentShader(KZNode *shader) { m_document->currentShader = shader; }
    KZNode *currentTexture() const { return m_document->currentTexture; }
    // Also tells the current tool.
    void setCurrentTexture(KZNode *texture);
    KZNode *currentTag() const { return m_document->currentTag; }
    void setCurrentTag(KZNode *tag) { m_document->currentTag = tag; }
    // The node the attribute panel shows ("Delete Node" decides by its kind) when it is one of the
    // document's current objects; otherwise (no panel, or the panel shows nothing of the document)
    // the current tag when one is current, else the current node.
    KZNode *attributeNode() const;
    // The last menu command run, for "Do Last Command".
    QAction *lastCommand() const;
    // Runs a menu command by object name through the main window (family 2: node commands).
    void triggerCommand(const QString &name, int family);

    // --- Views, light, messages --------------------------------------------------------------
    KZEnvironment *environment() const { return m_environment.get(); }
    KZSelectionModes *editFilter() const { return m_selectionModes.get(); }
    KZNodeFilter *nodeFilter() const { return m_nodeFilter.get(); }

    // The view box registers its view container here.
    void setViewContainer(KZOpenGLContainer *container);
    KZOpenGLContainer *viewContainer() const;
    // Schedules a repaint of the views; only the sign of flags matters (callers pass 31).
    void updateViews(int flags);
    // The active 3D view, or null.
    KZOpenGLWidget *currentView() const;

    // The active view's frame buffer (the native file's thumbnail); a null image without OpenGL.
    QImage grabView() const;

    // The animation range's last frame (1000 until a loaded motion or document sets it). Setting it
    // emits maxFrameChanged, which the animation bar follows, putting its position back at 0; the
    // project's frame and the pose are left to the caller.
    quint32 maxFrame() const { return m_document->maxFrame; }
    void setMaxFrame(quint32 frames);

    // The node panel's modifier filter (modifiers hidden from the node tree).
    bool modifierFilter() const;
    void setModifierFilter(bool on);

    quint32 snapOptions() const { return m_snapOptions; }
    void setSnapOptions(quint32 options) { m_snapOptions = options; }

    // Shows the text in the view box's caption label, which fades out over 3 s.
    void showToolCaption(const QString &text);
    // Status message through the main window: level 1 error, 4 notice, other levels plain.
    void message(const QString &text, int level);
    // A failure the user must not miss (a save that did not happen): logged in the output, shown
    // at level 1 and in a message box over the window.
    void reportError(const QString &text);

    // The light colour, direction and outline size: each setter emits lightChanged, which the
    // environment editor follows (its own edits come back unchanged).
    QColor lightColor() const { return m_document->lightColor; }
    void setLightColor(const QColor &color);
    // Unit vector of the light; the environment editor's initial direction at construction.
    zvm::Vector3 lightDirection() const { return m_document->lightDirection; }
    const float *lightAngles() const { return m_document->lightAngles; }
    // Stores the angles (degrees) and recomputes the light direction from the first two.
    void setLightRotation(const float angles[3]);
    // Stores the angles without recomputing the direction (the native reader restores them).
    void setLightAngles(const float angles[3]);
    // Stores the direction as it stands (the native reader restores the stored vector).
    void setLightDirection(const zvm::Vector3 &direction);
    // The yaw and pitch (degrees, yaw within -90 … 90) that setLightRotation turns into the
    // direction; false for a zero or non-finite vector.
    static bool lightAnglesOf(const zvm::Vector3 &direction, float *yaw, float *pitch);
    // Called last by the main window's constructor: sets the first window title.
    void initLightFromPanel();
    int outlineSize() const { return m_document->outlineSize; }
    void setOutlineSize(int size);

    // The renderer calls it once its OpenGL initialisation is done.
    void onRendererReady();

    // The window around the document, or null (tests, or once the window is gone).
    KZSolutionHost *host() const;

    // Tag panels, reached through the host; each does nothing while its panel is missing.
    // The node tree recomputes the width of its tag column.
    void updateTagColumnWidth();
    // The attribute panel shows the tag, or nothing for null.
    void showTagOnAttributePanel(KZNode *tag);
    // An undo command applied an edit of the node: the attribute panel shows the node's page.
    void showEditOnAttributePanel(KZNode *node);
    // The node panel repaints the tag items of the tags' owners and lays its tag column out again.
    void refreshTagItems(KZNode *tag, KZNode *otherTag);

    kzmainwidget *mainWidget() const;
    // The node tree of the main window (receiver of the nodes' refresh signals), or null.
    KZTreeWidget *nodeTreeWidget() const;
    // Wires a new node's visible and lock flags to the node tree, when there is one.
    void connectFlagPorts(KZContainerNode *node);

    // Set while a command's redo or undo updates a panel widget whose signals fire. A push or macro
    // that a panel slot starts in reaction meanwhile is refused (with a warning), so the undo stack
    // is never re-entered while it runs a command.
    bool isApplyingCommand() const { return m_applyingCommand > 0; }
    void beginApplyingCommand() { ++m_applyingCommand; }
    void endApplyingCommand() { --m_applyingCommand; }

signals:
    // Emitted once per armed script run, at its first push or macro.
    void addonFirstStack();
    // The reader or writer was replaced (canReadFiles and canWriteFiles may have changed).
    void fileAccessChanged();
    // The light colour, the light direction or the outline size was set.
    void lightChanged();
    // The animation range's last frame was set.
    void maxFrameChanged(quint32 frames);
    // A document file was opened in place of the current document.
    void documentOpened();
    // The document or its saved state changed: a step was done, undone or redone, the history was
    // cleared, the document was marked modified, saved, opened or replaced by a new one.
    void documentChanged();

public slots:
    // Would speak the text; there is no speech output, so it does nothing.
    void speech(const QString &text);
    // Runs after a menu command. Registered commands connect with themselves as the argument
    // (connect(action, &QAction::triggered, solution, [=] { solution->doCommand(action); })); it
    // remembers the command for "Do Last Command" and lets the current tool update its handle.
    void doCommand(QAction *action = nullptr);
    // Saves a modified, titled document into its own file, or waits while an edit is in progress.
    void autoSave();

private:
    // The light colour, direction and outline size of a fresh start.
    void resetLight();
    void signalFirstPush();
    void forgetDiscardedSavedState(QUndoStack *stack);
    void updateWindowTitle(bool withModificationMark);
    void documentSaved(const QString &path, bool beep);
    bool autoSaveEnabled() const;
    bool autoSaveShowsDialog() const;
    bool readFile(const QString &path);
    bool writeFile(const QString &path, float version);

    static KZSolution *s_instance;

    // One document's own state: its change counters, its file name, its current objects, its open
    // macros, the live commands of its history with the holds they count, its light and outline and
    // its animation range. The solution holds
    // it by pointer, so that setAside() and takeBack() exchange the whole of it without allocating:
    // whatever belongs to the document goes here, and nothing of it can stay behind.
    struct DocumentState
    {
        qint64 changeCount = 0;
        qint64 savedChangeCount = 0;
        QString fileName;
        KZNode *currentNode = nullptr;
        KZNode *lastNode = nullptr;
        KZNode *currentBone = nullptr;
        KZNode *currentShader = nullptr;
        KZNode *currentTexture = nullptr;
        KZNode *currentTag = nullptr;
        int macroDepth = 0;
        // Live commands: undo commands carry a mark of the clearing they were pushed after
        // (KZUndoCommand::m_liveGeneration) and are counted; other QUndoCommands are listed.
        int liveCount = 0;
        QSet<QUndoCommand *> livePlainCommands;
        QHash<KZNode *, int> holdCounts;
        quint32 maxFrame = 1000;
        zvm::Vector3 lightDirection;
        float lightAngles[3] = {0.0f, 0.0f, 0.0f};
        QColor lightColor;
        int outlineSize = 100;
    };
    std::unique_ptr<DocumentState> m_document = std::make_unique<DocumentState>();

    QDir m_currentDir;
    // The current tool, valid while its object lives.
    KZTool *m_currentTool = nullptr;
    QPointer<QObject> m_currentToolObject;
    KZSolutionHost *m_host = nullptr;
    QPointer<QWidget> m_hostWidget;  // guards m_host
    QPointer<QAction> m_lastCommand;
    std::unique_ptr<KZEnvironment> m_environment;
    std::unique_ptr<KZSelectionModes> m_selectionModes;
    std::unique_ptr<KZNodeFilter> m_nodeFilter;
    // The view container, valid while its object lives.
    KZOpenGLContainer *m_viewContainer = nullptr;
    QPointer<QObject> m_viewContainerObject;
    quint32 m_snapOptions = DefaultSnapOptions;
    int m_applyingCommand = 0;
    bool m_loading = false;
    bool m_opening = false;
    bool m_modifiersOff = false;
    bool m_treeCollapsed = false;
    KZBuildRecord m_buildRecord;
    // The history of the document being built while another is set aside.
    std::unique_ptr<QUndoStack> m_buildStack;
    bool m_scriptArmed = false;
    bool m_firstPushSignalled = false;
    bool m_dragging = false;
    // The open auto-save question, valid while its dialog lives.
    KZMessageBox *m_autoSavePrompt = nullptr;
    QPointer<QMessageBox> m_autoSavePromptDialog;
    bool m_autoSavePending = false;

    // Frees handed over by destroyed commands, in the order they came.
    struct PendingRelease
    {
        quint64 commandSerial;
        std::function<void()> release;
    };
    QVector<PendingRelease> m_pendingReleases;
    bool m_runningReleases = false;
    ReadFunction m_readFile;
    WriteFunction m_writeFile;
    ImportFunction m_importFile;
};
