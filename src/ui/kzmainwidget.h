#pragma once

#include "scene/kzsolutionhost.h"
#include "tools/kzundotoolbar.h"
#include "ui/kzfileiooptions.h"

#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QStringList>

#include <memory>

class KZCameraNode;
class kzanimationpanel;
class kzbonewidget;
class kzsetupwidget;
class KZContainerNode;
class KZCustomToolbar;
class KZDockWidget;
class KZEnvToolBar;
class KZHelpWidget;
class KZMainBox;
class KZMorphComContainer;
class KZNodeComContainer;
class KZNode;
class KZProject;
class KZRecoveryWriter;
class KZSolution;
class KZTool;
class KZToolBar;
class KZTreeWidget;
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QPoint;
class QStyle;
class QSettings;
class QToolBar;
class TabletSupport;
class QListWidget;
class QTreeWidget;
class QUndoStack;
class QUndoView;
class QtMaterialDrawer;
class QtMaterialFilter;
class QtMaterialSnackbar;
class kzattributewidget;
class kzcoodinatewidget;
class kzhistorywidget;
class kznodewidget;
class kztoolwidget;
class kzoutputwidget;
class kzshaderwidget;
class kztexturewidget;

namespace Ui {
class KZMainWidgetClass;
}

// The application's single top-level window. Its constructor creates the document (the solution),
// every dock panel, the tool bars, the status line, the undo stack with its history view, the
// material snackbar, drawer and filter, and the menus of its designer form, so that the editor is
// wired when it returns. It is the hub through which a change of the current node reaches the
// panels, shows the status messages, asks to save a modified document when it closes, and at the
// end releases the singletons. The central area holds the view box.
class kzmainwidget : public QMainWindow, public KZSolutionHost
{
    Q_OBJECT
public:
    // style: the application style the start-up code made (not owned; may be null).
    explicit kzmainwidget(QStyle *style = nullptr, QWidget *parent = nullptr);
    ~kzmainwidget() override;

    // Deletes what is still alive of the project, the solution, the renderer and the settings, in
    // this order, clearing their instance pointers. Start-up calls it after the event loop.
    static void destroySingletons();

    Ui::KZMainWidgetClass *form() const { return m_form.get(); }
    QUndoStack *undoStack() const override { return m_undoStack; }
    QUndoView *undoView() const { return m_undoView; }
    QAction *undoAction() const { return m_undoAction; }
    QAction *redoAction() const { return m_redoAction; }
    QStyle *applicationStyle() const { return m_style; }
    kzoutputwidget *outputWidget() const { return m_outputWidget; }
    kzhistorywidget *historyWidget() const { return m_historyWidget; }
    kzattributewidget *attributeWidget() const { return m_attributeWidget; }
    kzshaderwidget *shaderWidget() const { return m_shaderWidget; }
    kztexturewidget *textureWidget() const { return m_textureWidget; }
    // The 13 docks in creation order: output, code editor, schematic, node, history, bone, tool
    // options, texture, shader, coordinate, attribute, animation, setup.
    QList<KZDockWidget *> dockWidgets() const { return m_docks; }
    // The central view box.
    KZMainBox *viewBox() const { return m_viewBox; }
    KZToolBar *toolBar() const { return m_toolBar; }
    kztoolwidget *toolPanel() const { return m_toolWidget; }
    KZEnvToolBar *envToolBar() const { return m_envToolBar; }
    KZUndoToolBar *undoToolBar() const { return m_undoToolBar; }
    kzanimationpanel *animationPanel() const { return m_animationPanel; }
    // Shows the animation bar when a skeleton of the document has bone keys (after a motion import
    // or the opening of a document), so that the keys can be stepped through.
    void showAnimationBarForKeys();
    kzsetupwidget *setupWidget() const { return m_setupWidget; }
    // Custom panel 1 to 4, or null.
    KZCustomToolbar *customPanel(int index) const;
    // The help window (a window of its own), made at start-up; null once the window closed.
    KZHelpWidget *helpWidget() const;

    // The arrangement kept from one run to the next (kzmainwidgetlayout.cpp): "geometry.ini"
    // (window, docks and tool bars, status bar, zen mode, view layout and ratios, help window,
    // button styles, node tree resize mode, tool option sections), the custom panels' commands in
    // "panel.ini" and the selection shape in "kazuv.ini", all in the application folder. Restored
    // at the end of construction, saved first when the window closes.
    void restoreLayout();
    // The default size, no larger than the screen's free area, centred on it (the first start,
    // without a stored geometry).
    void placeOnFirstStart(const QRect &available);
    void saveLayout();
    // "shortcuts.ini": the keys of the registered actions, the tools and the shortcut buttons, by
    // object name. A missing entry keeps the built-in key; an empty one clears it.
    void loadShortcuts();
    void saveShortcuts();
    // Every object whose key the shortcuts file keeps, in file order.
    QList<QObject *> shortcutObjects() const;
    QtMaterialSnackbar *snackbar() const { return m_snackbar; }
    QtMaterialDrawer *drawer() const { return m_drawer; }
    QtMaterialFilter *filter() const { return m_filter; }

    // Offers the recovery copies the recovery writer finds (copies left by a crash or a kill in
    // slots no live instance holds), one after the other, newest first, until one opens or none is
    // left; each offer names the document the copy holds and when it was written, and whether it
    // failed to open at an earlier start. Open loads it as a modified document under the name and
    // folder its side file records (untitled in the document folder of before when it has none)
    // and keeps the file until the document is saved or closed in order; Reset deletes it; Cancel
    // keeps it untouched for a later start (this run writes its own copies to a slot of its own).
    // True when a file was opened; a file that fails to open stays for a later start as with
    // Cancel, noted as failed. When the solution's build record shows that the program ended while
    // it built or first showed a document, the offer says so and adds Open without Modifiers (the
    // default), which opens the copy with its modifiers switched off and its node tree collapsed.
    // Without a copy (a kill, which no handler sees, while an open built it) the document the
    // record names is offered the same way instead.
    bool recoverFiles();
    // The owner of this run's recovery copy: its slot, its background writes, its crash-time path.
    KZRecoveryWriter *recoveryWriter() const { return m_recoveryWriter; }
    // The start-up action: reopens the most recent file. False when skipped (Shift held, or
    // Global/Startup is 0, "No Action"); true otherwise, also when the list is empty.
    bool runStartupAction();
    // What start-up opens once the window is shown: an accepted recovery file, else the first
    // file named on the command line (arguments without the program), else the start-up action.
    void openStartupDocument(const QStringList &arguments);
    // The node tree: the scene's hierarchy, shown by the node panel.
    KZTreeWidget *nodeTreeWidget() const override { return m_nodeTree; }
    QTreeWidget *nodeItemTree() const override;
    void announceNodeUpdate(KZNode *node) override;
    kznodewidget *nodeWidget() const { return m_nodeWidget; }
    // The bone panel: one bone tree per skeleton.
    kzbonewidget *boneWidget() const { return m_boneWidget; }
    KZNode *boneDockContainer() const override;
    void showBoneContainer(KZNode *container) override;
    // The document's scene, created after the solution.
    KZProject *project() const { return m_project.get(); }

    // The "Do Last Command" action; null until the command families register it.
    QAction *doLastCommandAction() const override;
    void setDoLastCommandAction(QAction *action);
    // The Nodes menu's command container (child of the menu).
    KZNodeComContainer *nodeCommands() const { return m_nodeCommands; }
    KZMorphComContainer *morphCommands() const { return m_morphCommands; }
    // Runs a command of a family by object name; only the node family (2) is served.
    void triggerCommand(const QString &name, int family) override;

    // Shows a status message for 5,000 ms unless it equals the message shown. Level 1 is an error
    // (bold red), level 4 a notice for the snackbar (never the status line), other levels plain.
    // A notice that the snackbar drops (three already queued) is written to the output panel.
    void showStatusMessage(const QString &text, int level) override;
    void showErrorMessage(const QString &text) override;
    void showInformationMessage(const QString &title, const QString &text) override;

    // Records a file opened or saved as the window's file and the front of the recent-file list
    // (nine entries, kept in "kazuv.ini"); a file named "_backup_.*" or "_backup_<n>.*" never enters.
    void setCurrentFile(const QString &path) override;
    // The recent-file list as stored, most recent first.
    QStringList recentFiles() const;
    // Refreshes File > Recent Files from the stored list.
    void updateRecentFileActions();
    // The nine entries of File > Recent Files and its "Clear Recent List".
    QList<QAction *> recentFileActions() const { return m_recentFileActions; }
    QAction *clearRecentFilesAction() const { return m_clearRecentFiles; }

    // The About box's picture: the splash scaled to fit 512 x 256 scaled pixels.
    static QImage aboutImage();

    // Turns the camera to the rotation (degrees about x, y, z): at once with Auto Ortho (which
    // also makes a perspective camera orthographic) or with the animation off; else in a short
    // animation of 100 to 500 ms that repaints the active view at each step.
    void animateCamera(KZCameraNode *camera, float x, float y, float z);
    // Glides the active view so that the object shown in the attribute panel (else the current
    // node; a tag stands for its owner) lies under the view centre, and makes it the orbit point:
    // a mesh's selected vertices' mean, else all its vertices' mean, else its translation; a
    // modifier's or primitive's translation; a bone's head; a bone container's current bone's
    // head, else its translation. Returns the glide's milliseconds (2 per projected pixel of the
    // way, 5 to 500), -1 when the view moved at once (animation off), 0 when nothing was centred.
    int centerActiveView();

    // Tag panels for the tag commands: the node tree's tag column width, the attribute panel's tag
    // page and the node panel's tag items.
    void updateTagColumnWidth() override;
    void showTagOnAttributePanel(KZNode *tag) override;
    void showEditOnAttributePanel(KZNode *node) override;
    void refreshTagItems(KZNode *tag, KZNode *otherTag) override;
    QImage grabActiveView() override;
    QVector<KZViewGridState> viewGrids() const override;
    void applyViewGrid(int view, int cells, float cellSize) override;
    // The attribute panel's visible control of the current node's kind follows the flag.
    void setAttributeVisibleCheck(bool visible) override;
    void setAttributeLockCheck(bool locked) override;
    KZNode *attributePanelObject() const override;
    // The setup panel's list of display frames (null without the panel).
    QListWidget *displayNodeList() const override;
    void clearSetupPanel() override;

    // Lets every tool create its overlay gizmos (the renderer exists now), refreshes the menus'
    // check marks and appends the shortcuts to the tool tips.
    void createToolGizmos() override;

    // The rest of the document's view of the window (KZSolutionHost).
    QWidget *hostWidget() override { return this; }
    kzmainwidget *hostMainWidget() override { return this; }
    void connectFlagPorts(KZContainerNode *node) override;
    bool historyTexts(QStringList *texts) const override;
    QList<KZTool *> tools() const override;
    void resetTool() override;

public slots:
    // File menu. New and Open first ask to save a modified document: Save saves it (Save as when
    // untitled) and ends the action, Discard goes on, Cancel ends it.
    void onMenuNew();
    void onMenuOpen();
    // Save as when the document is untitled.
    void onMenuSave();
    void onMenuSaveAs();
    // Adds the nodes of a native file to the document, scaled by the import dialog's value (kept
    // for the next import of this run).
    void onMenuImportKZM();
    // Writes the version-1-compatible native file; the document's name, title, modified state and
    // the recent list stay as they were.
    void onMenuExportKZMVer1();
    // Imports and exports of foreign formats (kzmainwidgetformats.cpp). Each asks for its options
    // (remembered for the run, one set per format and direction), then for the file, and hands
    // both to the format's reader or writer, which reports its own failures.
    void onMenuImportOBJ();
    void onMenuImportMQO();
    void onMenuImportVMD();
    void onMenuImportVPD();
    void onMenuImportFBX();
    void onMenuImportPMX();
    void onMenuImportGLTF();
    void onMenuImportVRM();
    void onMenuExportOBJ();
    void onMenuExportMQO();
    void onMenuExportSTL();
    void onMenuExportPMX();
    void onMenuExportFBX();
    void onMenuExportDAE();
    void onMenuExportDotX();
    // Opens a file of the recent list (after the save prompt).
    void openRecentFile(const QString &path);
    // Asks, then empties the recent list.
    void onClearRecentFile();

    // The hub: makes a node current across the panels. type 0 a scene node, 1 to 3 schematic
    // only, 4 a tag, material or morph, 5 a bone.
    void onNodeChanged(KZNode *node, int type) override;
    void showCoordinates(const KZTransformSRT &transform) override;
    void onUndoIndexChanged(int index);
    // A click on a view gizmo: faces 1 to 6 (front, back, right, left, top, bottom) turn the
    // perspective camera along their axis, 1024 centres the active view; others do nothing.
    void onCameraBoxClicked(int part);
    void onPaletteChanged();
    // Check marks of the Widget, View and Edit menus, and of the Panel menu.
    void onPreMenuWidget();
    void onPreMenuToolBar();
    // Shows or hides the dock (or the status bar) that the Widget-menu action names, by its check
    // state; the Panel-menu toggles do the same for the tool bars.
    void onToggleDockWidgets(QAction *action);
    void onToobarVisibleChanged(QAction *action);
    // Captions of custom panel index (1 to 4): its Panel-menu entries show the name.
    void onPanelNameChanged(const QString &name, int index);
    // Enters zen mode (docks, the undo and environment bars and the custom panels hidden, the
    // layout kept) or leaves it (the panels and the kept layout come back) by Zen's check.
    void onMenuZen();

    // Selection menu: the selected faces to and from the clipboard ("application/kzbuf"). Paste
    // adds them as a new mesh, Insert Paste into the current mesh, Mirror Paste into the current
    // mesh across its symmetry plane; Delete removes the selected vertices, edges and faces.
    void onMenuCopy();
    void onMenuPaste();
    void onMenuCut();
    void onMenuInsertPaste();
    void onMenuMirrorPaste();
    void onMenuSelectionDelete();

    // Help menu (kzmainwidgethelp.cpp). About: the splash within 512 x 256 scaled pixels with the
    // name, the version and a notice, fading in until clicked.
    void onMenuAbout();
    // Help > About Qt: the standard Qt information box.
    void onMenuAboutQt();
    // Shows the help window when hidden, hides it when shown.
    void onMenuHelpIndex();
    // Makes the project the current node, so the panels show its settings.
    void onMenuProject();
    // Runs the preferences dialog, then redraws the views.
    void onMenuPreferences();
    // A development aid: opens or closes the filter overlay with a numbered button.
    void onMenuDebug();
    // Lists the add-ons of the loaded packages in their dialog.
    void onMenuAddonList();
    // Pops up the commands of custom panel index (1 to 4) at the cursor; the chosen one runs.
    // Nothing when the panel holds no command.
    void onMenuShowPanel(int index);
    // Kept for the form's wiring; they do nothing.
    void onMenuCheckUpdate();
    void onMenuShowPanelDone();
    void onDockWidgetMoveOut();
    void onActiveChanged();
    void onDockLocationChanged(Qt::DockWidgetArea area);
    // View menu: one, two or four views; the other two layout actions lose their check.
    void onMenuSingleView();
    void onMenuDualView();
    void onMenuQuadView();
    // The six axis views of the perspective camera, whichever view is active (kzmainwidgetview.cpp).
    void onMenuCameraRight();
    void onMenuCameraLeft();
    void onMenuCameraTop();
    void onMenuCameraBottom();
    void onMenuCameraFront();
    void onMenuCameraBack();
    // Change View: the active view's perspective camera turns orthographic or back; a top, front
    // or right camera looks from the other side; the UV camera stays.
    void onMenuCameraOrtho();
    // The active view's camera back to its defaults.
    void onMenuCameraReset();
    // Auto Ortho's check becomes the preference the camera turns read.
    void onMenuCameraAutoOrtho();
    void onMenuCameraCentering();

    // Create menu: each adds one new node with default parameters to the scene as one undoable
    // "Add Node" step (the project makes its name unique).
    void onMenuCreateMeshNode();
    void onMenuCreateBoolNode();
    void onMenuCreateIntNode();
    void onMenuCreateFloatNode();
    void onMenuCreateNullNode();
    void onMenuCreateRootBoneNode();
    void onMenuCreateBluePrintNode();
    void onMenuCreateCubeNode();
    void onMenuCreateSphereNode();
    void onMenuCreateCylinderNode();
    void onMenuCreatePlaneNode();
    void onMenuCreateTorusNode();
    void onMenuCreate3DTextNode();
    void onMenuCreateSubdivisionNode();
    void onMenuCreateSymmetryNode();
    void onMenuCreateSolidifyNode();
    void onMenuCreateFFDNode();
    void onMenuCreatePipeNode();
    void onMenuCreateHairNode();
    void onMenuCreateClonerNode();
    void onMenuCreateBoneDeformNode();
    void onMenuCreateAnchorNode();
    // Create > BasicShaderNode: a new material tile in the material panel.
    void onMenuCreateShaderNode();

protected:
    // Application-wide: a click into a dock marks its title bar active and every other inactive;
    // shortcut keys typed into text fields stay there, other keys also reach the tool bar (tool
    // keys work while the bar is hidden); nothing is routed while the preferences are shown.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Asks to save a modified document (Cancel keeps the window open; so does a Save that fails or
    // whose Save As is cancelled), then shuts the document down and saves the preferences.
    void closeEvent(QCloseEvent *event) override;
    // Files: a .kzm opens (after the save prompt), an image becomes a texture; a material tile
    // dropped on a view is given to the whole mesh under the cursor. Only the first file counts.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Offers one recovery copy and carries out the answer; true when the copy opened.
    bool recoverCopy(const QString &path, bool stoppedInBuild, const QString &building);
    // The offer of a document whose open or first showing ended the program and left no copy.
    bool offerStoppedDocument(const QString &document);
    // The .glTF and .vrm imports: asks for a file with the filter and reads it with the glTF reader.
    void importGLTFFile(const QString &filter);
    // The FBX and COLLADA export of onMenuExportFBX and onMenuExportDAE.
    void exportFBXFile(bool collada);
    KZDockWidget *addDock(KZDockWidget *dock, Qt::DockWidgetArea area, bool floating, const QRect &geometry,
                          bool shown);
    void createDocks();
    // The tool options and the attributes docked one above the other: a page that needs more
    // height than its panel has takes it from the other panel's room to spare; the tool page in
    // use also takes room the attributes need, down to two fifths of the column.
    void giveRightPanelsTheirRoom();
    void createBars();
    void createOverlays();
    void registerMenuActions();
    void connectCreateActions();
    void setupActions();
    void setupToolBars();
    // Fills the tool bar with the tools in bar order and chooses the first.
    void createTools();
    void connectForm();
    // A morph chosen in the schematic: its morph tag becomes the current tag, marked in the node
    // panel, and the morph the only selected one of the tag's live morphs.
    void makeMorphCurrent(KZNode *node);
    // Disables the menu actions the program leaves out (hidden in their menus).
    void disableUnbuiltActions();
    QWidget *widgetOfToggle(const QString &actionName) const;
    QToolBar *toolBarOfToggle(const QString &actionName) const;
    // The save prompt of a modified document.
    enum class SavePrompt {
        Proceed,   // not modified, or the changes were discarded
        Saved,     // Save wrote the document
        Stop       // cancelled, or the save failed or its Save as was cancelled
    };
    SavePrompt askToSaveChanges();
    // Save, or Save as when untitled; true when the document was written.
    bool saveDocument();
    bool saveDocumentAs();
    // Before Save writes into the document's own file: a document opened with its modifiers
    // switched off would write them so; the user is asked once whether to go on. True to save.
    bool confirmSaveWithModifiersOff();
    void setupFileActions();
    // Connects the Import and Export entries of the foreign formats.
    void setupFormatActions();
    // New, Open, Save and the rest follow whether the document can be read and written.
    void updateFileActionsEnabled();
    void dropFile(const QString &path);
    void dropMaterial(KZNode *material, const QPoint &windowPos);
    void addTextureFromFile(const QString &path);
    void onDockFocusChanged();

    const std::unique_ptr<Ui::KZMainWidgetClass> m_form;
    QStyle *m_style = nullptr;
    kzoutputwidget *m_outputWidget = nullptr;
    KZDockWidget *m_codeEditorWidget = nullptr;
    kzhistorywidget *m_historyWidget = nullptr;
    kztexturewidget *m_textureWidget = nullptr;
    kzshaderwidget *m_shaderWidget = nullptr;
    KZDockWidget *m_schematicWidget = nullptr;
    kzattributewidget *m_attributeWidget = nullptr;
    kzcoodinatewidget *m_coodinateWidget = nullptr;
    kztoolwidget *m_toolWidget = nullptr;
    kznodewidget *m_nodeWidget = nullptr;
    kzbonewidget *m_boneWidget = nullptr;
    KZDockWidget *m_animationWidget = nullptr;
    kzsetupwidget *m_setupWidget = nullptr;
    KZToolBar *m_toolBar = nullptr;
    KZEnvToolBar *m_envToolBar = nullptr;
    KZUndoToolBar *m_undoToolBar = nullptr;
    kzanimationpanel *m_animationPanel = nullptr;
    QWidget *m_mainBox = nullptr;
    KZMainBox *m_viewBox = nullptr;   // the layout of m_mainBox
    TabletSupport *m_tablet = nullptr;  // child
    QUndoStack *m_undoStack = nullptr;
    QUndoView *m_undoView = nullptr;
    KZTreeWidget *m_nodeTree = nullptr;
    std::unique_ptr<KZProject> m_project;
    QPointer<QAction> m_doLastCommand;
    KZNodeComContainer *m_nodeCommands = nullptr;  // child of the Nodes menu
    KZMorphComContainer *m_morphCommands = nullptr;  // child of the Morph menu
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    QList<KZDockWidget *> m_docks;
    QList<QPair<QWidget *, QByteArray>> m_zenList;
    QByteArray m_zenState;
    QPointer<KZHelpWidget> m_helpWidget;
    QtMaterialSnackbar *m_snackbar = nullptr;
    QtMaterialDrawer *m_drawer = nullptr;
    QtMaterialFilter *m_filter = nullptr;
    QList<QAction *> m_recentFileActions;
    QAction *m_clearRecentFiles = nullptr;
    KZRecoveryWriter *m_recoveryWriter = nullptr;  // child
    // The document was opened with its modifiers switched off and not yet saved so.
    bool m_openedWithoutModifiers = false;
    // The native import's scale, kept for the run.
    float m_importScale = 1.0f;
    // The option values of the foreign formats, kept for the run.
    KZFileIOOptions m_objImportOptions{1.0f, false, false, true, false, true, false, true, false};
    float m_fbxImportScale = 1.0f;
    bool m_fbxImportNormals = false;
    // Reverse V on, as the import's off reads it: an OBJ imported and exported keeps its UVs.
    KZFileIOOptions m_objExportOptions{1.0f, false, false, true, true, false, false, true, false};
    KZFileIOOptions m_mqoExportOptions{1.0f, false, false, false, false, false, false, true, false};
    KZFileIOOptions m_stlExportOptions{1.0f, false, false, false, false, true, false, true, false};
    KZFileIOOptions m_dotXExportOptions{0.01f, false, false, false, false, false, true, true, true};
    KZFileIOOptions m_pmxImportOptions{10.0f, false, false, false, false, false, false, true, false, false};
    KZPmxExportOptions m_pmxExportOptions;
    KZFbxExportOptions m_fbxExportOptions;
};
