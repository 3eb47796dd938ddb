#pragma once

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
#include "widgets/kzdockwidget.h"

#include <functional>

#include <QHash>
#include <QIcon>
#include <QPointer>

class KZBluePrint;
class KZBasicShaderNode;
class KZCheckableComboBox;
class KZColoredFrame;
class KZComboBox;
class KZFontComboBox;
class KZHairPage;
class KZPrim3DTextNode;
class QFont;
class KZImageddFrame;
class KZPlainTextEdit;
class KZProject;
class KZTagBase;
class KZTagGroup;
class KZTagMorph;
class KZTagSelection;
class KZTagText;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class kzmorphwidget;
class KZCustomListWidget;
class KZDoubleSpinBox;
class KZMeshNode;
class KZModPushButton;
class KZNode;
class KZShaderIcon;
class KZTextureIcon;
class KZSpinBox;
class KZTextureNode;
class QAbstractButton;
class QAbstractSpinBox;
class QAction;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QListWidgetItem;
class QStackedWidget;
class kzcoodinatewidget;

// The attribute panel: shows the current node, tag, shader or texture on a page made for its kind
// and turns every edit made there into undo commands pushed through the solution.
//
// The pages sit in one stack in a fixed order (Page); kinds without a page of their own show
// "None". Fillers write values without running the edit slots (signals blocked, spin boxes set
// silently, check boxes listened to through clicked() only); edit slots act on the document's
// current object of the page's kind and push one macro per commit. After every change of the undo
// stack's index the main window refills the page from the document (refreshFromDocument), so the
// page always shows what the scene holds.
class kzattributewidget : public KZDockWidget
{
    Q_OBJECT
public:
    enum Page {
        PageNone = 0,
        PageMesh = 1,
        PageFileTexture = 2,
        PageConnection = 3,
        PageBool = 4,
        PageFloat = 5,
        PageInt = 6,
        PageBasicShader = 7,
        PageModifier = 8,
        PageCube = 9,
        PageRootBone = 10,
        PageProject = 11,
        PageSphere = 12,
        PageNull = 13,
        PageSdv = 14,
        PageSym = 15,
        PageCylinder = 16,
        PageInstance = 17,
        PageFFD = 18,
        PagePipe = 19,
        PagePlane = 20,
        PageSelectionTag = 21,
        PageTextTag = 22,
        PageMorphTag = 23,
        PageBoneWeightTag = 24,
        PageRigidBodyTag = 25,
        PageJointTag = 26,
        PageConstraintTag = 27,
        PageNormalTag = 28,
        PageBone = 29,
        PageTorus = 30,
        PageSolidify = 31,
        PageCamera = 32,
        Page3DText = 33,
        PageCloner = 34,
        PageBluePrint = 35,
        PageUnused = 36,
        PageBoneDeform = 37,
        PageAnchor = 38,
        PageHair = 39,
        PagePbrShader = 40,
        PageEmbeddedTexture = 41,
        PageProcTexture = 42,
        PageGroupTag = 43,
        PageCount = 44
    };

    // The shared rows of a node page; null where the page has none.
    struct GeneralFields
    {
        QLineEdit *name = nullptr;
        QAbstractButton *visible = nullptr;
        QCheckBox *lock = nullptr;
        KZModPushButton *parent = nullptr;
    };

    explicit kzattributewidget(QWidget *parent = nullptr);
    ~kzattributewidget() override;

    // Shows and fills the page of the object's kind; null (or a node no longer alive) shows
    // "None". Does nothing while the update lock is set.
    void setCurrentNode(KZNode *object);
    // Refills the panel from the document's current object of the shown page's kind (after every
    // change of the undo stack's index): the current texture, shader, tag or bone on their pages,
    // else the current node.
    void refreshFromDocument();
    // Locks the whole panel (every widget disabled) or restores each widget's enabled state
    // recorded at the lock.
    void setLocked(bool lock);
    // The lock or visible control of the node's kind follows the flag, without an edit.
    void setLockChecked(KZNode *node, bool locked);
    void setVisibleChecked(KZNode *node, bool visible);

    int currentPage() const;
    // The object last passed to setCurrentNode (null when none or no longer alive).
    KZNode *shownObject() const;
    bool isUpdateLocked() const { return m_updateLock; }
    void setUpdateLocked(bool locked) { m_updateLock = locked; }
    // The coordinate panel that the dispatch fills (not owned).
    void setCoordinateWidget(kzcoodinatewidget *widget);

    QStackedWidget *stackedWidget() const { return m_stack; }
    QWidget *page(int index) const;
    // The form of a page, below its heading: later pages add their rows here.
    QFormLayout *pageForm(int index) const;
    const GeneralFields &generalFields(int index) const { return m_general[index]; }
    // Adds the shared rows (name, visible, lock, and for modifiers the source) to a page, with the
    // object names prefix_name, prefix_visible, prefix_lock and prefix_parent, connected to the
    // general edit slots.
    void addGeneralRows(int index, const QString &prefix, bool visibleAndLock, bool source);
    // Fills the shared rows of a page from the node and enables its name field by the lock flag.
    void fillGeneralRows(int index, KZNode *node);

    // Page fillers, each for its kind: they record the node, fill the page and show it.
    void refreshMeshPage(KZMeshNode *mesh);
    void refreshSdvPage(KZNode *node);
    void refreshSymPage(KZNode *node);
    void refreshSolPage(KZNode *node);
    void refreshBoneDeformPage(KZNode *node);
    void refreshAnchorPage(KZNode *node);
    void refreshFFDPage(KZNode *node);
    void refreshPipePage(KZNode *node);
    void refreshClonerPage(KZNode *node);
    // The hair page: the shared rows and the hair modifier's own tabs.
    void refreshHairPage(KZNode *node);
    KZHairPage *hairPage() const { return m_hairPage; }
    // The cube, cylinder, plane, sphere and torus pages.
    void refreshPrimitivePage(KZNode *node);
    // The 3D text page.
    void refresh3DTextPage(KZNode *node);
    // One "Edit 3DText" macro: the node gets the new values, every other selected 3D text the one
    // value the change code names (1 text, 2 family, 4 bold, 8 italic, 16 pixel size, 32 depth,
    // 64 alignment) where its own differs.
    void edit3DText(KZPrim3DTextNode *node, const QString &text, const QFont &font, float depth, int alignment,
                    int code);

    // The shader page: fills it from a basic material and shows it.
    void refreshShaderPage(KZBasicShaderNode *shader);
    // Applies the value that the bit names (taken from values) to every selected basic material
    // as one macro; of the export flags only those in optionMask.
    void editShaderNode(const KZBasicShaderNode &values, int bit, int optionMask = 0);
    // The texture pages: fill them from a file, embedded or procedural texture and show them.
    void refreshFileTexturePage(KZNode *node);
    void refreshEmbeddedTexturePage(KZNode *node);
    void refreshProcTexturePage(KZNode *node);
    // A texture's name as the shader page lists it: names of 8 characters or more are cut to 6 and
    // "...".
    static QString textureItemText(const QString &name);

    // Commits a smooth-angle edit of the mesh (already set) against the angle shown before.
    void editMeshNode(KZMeshNode *mesh, float old);

    // The mesh page's remembered shader (its index as faces use it, or none) and modifier.
    int selectedShaderIndex() const { return m_selectedShaderIndex; }
    KZNode *selectedModifier() const;

    // The anchor page's context menu for the Relations item at the position (a point of the list's
    // viewport); the chosen action is carried out. Public for the tests' scripted menus.
    void modAnchorContextMenu(const QPoint &p);
    // Carries out one action of the anchor menu.
    void modAnchorMenuDone(QAction *action);
    // Whether the clipboard holds anchor geometry that can be pasted: exactly eight finite points.
    static bool anchorClipboardPastable();

    // Tag pages: each records the tag as the shown object, fills its page and shows it.
    void refreshSelectionTagPage(KZTagSelection *tag);
    void refreshTextTagPage(KZTagText *tag);
    void refreshMorphTagPage(KZTagMorph *tag);
    void refreshNormalTagPage(KZTagBase *tag);
    void refreshBoneWeightTagPage(KZTagBoneWeight *tag);
    void refreshConstraintTagPage(KZTagConstraint *tag);
    void refreshGroupTagPage(KZTagGroup *tag);
    void refreshRigidBodyTagPage(KZTagRigidBody *tag);
    void refreshJointTagPage(KZTagJoint *tag);
    // The bone, value-node, connection, blueprint and project pages.
    void refreshBonePage(KZBone *bone);
    void refreshBoolPage(KZNode *node);
    void refreshIntPage(KZNode *node);
    void refreshFloatPage(KZNode *node);
    void refreshConnectionPage(KZNode *node);
    void refreshBluePrintPage(KZBluePrint *blueprint);
    void refreshProjectPage(KZProject *project);
    kzmorphwidget *morphWidget() const { return m_morphWidget; }
    // Where the project page takes its snapshot from (the active view when unset).
    using SnapshotSource = std::function<QImage()>;
    void setSnapshotSource(SnapshotSource source) { m_snapshotSource = std::move(source); }

public slots:
    void nameEditingFinished();
    void modRootClicked();
    void containerVisibleClicked();
    void containerLockClicked();

    void meshEditingFinished();
    void meshShaderItemDoubleClicked(QListWidgetItem *item);
    void meshItemChanged(QListWidgetItem *item);
    void meshModifierItemDoubleClicked(QListWidgetItem *item);
    void meshItemSelectionChanged();
    void meshShaderContextMenuEvent(const QPoint &p);
    void meshModContextMenuEvent(const QPoint &p);
    void meshModMenuDelete(KZNode *node);
    void meshModMenuUp(KZNode *node);
    void meshModMenuDown(KZNode *node);
    void meshShaderMenuSelectShader(int index);

    void modSdvValueChanged(int value);
    void modSdvEditingFinished();
    void modSymValueChanged(double value);
    void modSymEditingFinished();
    void modSolValueChanged(double value);
    void modSolEditingFinished();
    void modFFDEditingFinished();
    void modPipeValueChanged();
    void modPipeEditingFinished();
    void modClonerValueChanged();
    void modClonerEditingFinished();

    // Tag pages; the senders are passed by the connections.
    void tagNameEditingFinished(QLineEdit *sender);
    void tagSelButtonClicked(QObject *sender);
    void tagTextEditingFinished(QLineEdit *sender);
    void tagBoneWeightEditingFinished();
    void tagConstraintEditingFinished(QObject *sender);
    void tagGroupEditingFinished();
    void tagRigidBodyValueChanged();
    void tagRigidBodyEditingFinished(QObject *sender);
    void tagJointValueChanged();
    void tagJointEditingFinished(QObject *sender);

    // Bone page.
    void boneCurrentIndexChanged(int index);
    void boneViewTypeIndexChanged(int index);
    void boneFloatChanged();
    void boneMovableChanged();
    void boneLimitEditingFinished(QObject *sender);

    // Value, blueprint and project pages.
    void boolBoolClicked();
    void IntEditingFinished();
    void FloatEditingFinished();
    void blueprintEditingFinished(QObject *sender);
    void projInfoEditingFinished();
    // Commits the shader page's value that the bit names, when the page differs from the material.
    void shaderEditingFinished(int bit);
    // The file texture page: commits the typed file name when its image loads (else says so and
    // puts the stored name back), rewrites an absolute name relative to the document's folder,
    // and lets the user choose a file.
    void textureEditingFinished();
    void textureButtonClicked();
    void textureLoadButtonClicked();
    // The 3D text page: the live preview of "Segment" and "Depth", and the commit.
    void prim3DTextValueChanged(const QString &text);
    void prim3DTextEditingFinished();
    // The SVG primitive has no page; these do nothing.
    void primSVGEditingFinished();
    void primSVGLoadButtonClicked();


private:
    void buildForm();
    void buildPages();
    void buildMeshPage();
    void buildModifierPages();
    void buildAnchorPage();
    void buildDeformerPages();
    QList<QAbstractSpinBox *> ffdBoxes() const;
    static QStringList clonerModeTexts();
    // The pipe values of the page over the base record (the cap and the seventh value kept).
    KZModPipeParam pipeFromPage(const KZModPipeParam &base) const;
    KZModClonerParam clonerFromPage() const;
    void buildPrimitivePages();
    void build3DTextPage();
    void buildTagPages();
    void buildPhysicsPages();
    void buildBonePage();
    void buildValuePages();
    // Adds a widget below a page's form, taking the page's spare height when stretch is set.
    void addPageBody(int index, QWidget *widget, bool stretch);
    // A tag page's Name row ("<prefix>_name"), connected to the tag rename.
    QLineEdit *addTagNameRow(int index, const QString &objectName);
    void buildShaderPage();
    void buildTexturePages();
    // The textures the shader page offers, in the texture panel's tile order.
    QList<KZTextureNode *> offeredTextures() const;
    int shaderPageOptions() const;
    QFormLayout *addPage(int index, const char *objectName, const char *heading, const char *icon);
    KZDoubleSpinBox *addDoubleRow(int index, const QString &label, const QString &name, double min,
                                  double max, int decimals, double step = 1.0);
    KZSpinBox *addIntRow(int index, const QString &label, const QString &name, int min, int max);
    void showPage(int index);
    // The page index for a type code; -1 when the kind has no page.
    static int pageForType(quint32 code);
    void fill(KZNode *object, int index);
    void fillNamePage(int index, KZNode *node);
    void updateCoordinates(KZNode *object);
    // The object the general edits act on: by the kind of page shown.
    KZNode *editTarget() const;
    void fillModifierSource(int index, KZNode *node);
    KZNode *currentOfType(quint32 code) const;
    // The mesh page's modifier menu: the tree position of the node among its parent's children.
    bool modifierTreePlace(KZNode *node, int *position, int *count, KZNode **parent) const;
    void moveModifier(KZNode *node, int delta);

    QStackedWidget *m_stack = nullptr;
    QWidget *m_pages[PageCount] = {};
    QFormLayout *m_forms[PageCount] = {};
    GeneralFields m_general[PageCount];
    quint64 m_shown = 0;  // registry handle of the shown object
    bool m_updateLock = false;
    QHash<QWidget *, bool> m_lockMemory;
    QIcon m_modifierIcon;
    QPointer<kzcoodinatewidget> m_coordinate;

    // Mesh page.
    KZDoubleSpinBox *m_meshSmooth = nullptr;
    KZCustomListWidget *m_meshShaders = nullptr;
    KZCustomListWidget *m_meshModifiers = nullptr;
    float m_smoothCache = 0.0f;
    int m_selectedShaderIndex = -0x7fffffff;  // none
    quint64 m_selectedModifier = 0;

    // Modifier pages and their caches of the values shown.
    KZSpinBox *m_sdvLevel = nullptr;
    QCheckBox *m_sdvTri = nullptr;
    QCheckBox *m_sdvDivTag = nullptr;
    KZComboBox *m_sdvInterpolation = nullptr;
    KZDoubleSpinBox *m_symMargin = nullptr;
    QCheckBox *m_symCrossing = nullptr;
    QComboBox *m_symAxis = nullptr;
    KZDoubleSpinBox *m_solThickness = nullptr;
    KZComboBox *m_solMode = nullptr;
    KZModSdvParam m_sdvCache;
    KZModSymParam m_symCache;
    KZModSolidParam m_solCache;

    // FFD, pipe and cloner pages.
    KZDoubleSpinBox *m_ffdHeight = nullptr;
    KZDoubleSpinBox *m_ffdWidth = nullptr;
    KZDoubleSpinBox *m_ffdDepth = nullptr;
    KZSpinBox *m_ffdX = nullptr;
    KZSpinBox *m_ffdY = nullptr;
    KZSpinBox *m_ffdZ = nullptr;
    KZDoubleSpinBox *m_pipeRadius = nullptr;
    KZSpinBox *m_pipeSectors = nullptr;
    KZDoubleSpinBox *m_pipeOffset = nullptr;
    KZDoubleSpinBox *m_pipeBlend = nullptr;
    KZComboBox *m_pipeMode = nullptr;
    QCheckBox *m_pipeCap = nullptr;
    KZComboBox *m_clonerMode = nullptr;
    KZHairPage *m_hairPage = nullptr;  // the hair modifier's tabs, on the hair page
    KZSpinBox *m_clonerCount = nullptr;
    KZDoubleSpinBox *m_clonerMove[3] = {};
    KZDoubleSpinBox *m_clonerScale[3] = {};
    KZDoubleSpinBox *m_clonerRotate[3] = {};
    KZFFDParams m_ffdCache;
    KZModPipeParam m_pipeCache;
    KZModClonerParam m_clonerCache;

    // Anchor page.
    QLabel *m_anchorMethodLabel = nullptr;
    KZComboBox *m_anchorMethod = nullptr;
    QLabel *m_anchorOverwriteLabel = nullptr;
    QCheckBox *m_anchorOverwrite = nullptr;
    KZCustomListWidget *m_anchorList = nullptr;

    // Shader page (texture slots in the material's field order: diffuse, sphere, normal, toon,
    // multiple).
    KZShaderIcon *m_shaderIcon = nullptr;
    KZColoredFrame *m_shaderDiffuse = nullptr;
    KZColoredFrame *m_shaderAmbient = nullptr;
    KZColoredFrame *m_shaderEmissive = nullptr;
    KZColoredFrame *m_shaderSpecular = nullptr;
    KZColoredFrame *m_shaderOutlineColor = nullptr;
    KZSpinBox *m_shaderShininess = nullptr;
    KZComboBox *m_shaderShading = nullptr;
    KZComboBox *m_shaderTextures[5] = {};
    KZComboBox *m_shaderComposition = nullptr;
    QCheckBox *m_shaderMultiply = nullptr;
    QCheckBox *m_shaderOutline = nullptr;
    KZDoubleSpinBox *m_shaderOutlineSize = nullptr;
    KZCheckableComboBox *m_shaderOptions = nullptr;

    // Texture pages.
    KZTextureIcon *m_fileTextureIcon = nullptr;
    QLineEdit *m_textureFileName = nullptr;
    QPushButton *m_textureLoad = nullptr;
    QPushButton *m_textureToRelative = nullptr;
    QPlainTextEdit *m_textureInfo = nullptr;
    KZTextureIcon *m_embeddedTextureIcon = nullptr;
    QPlainTextEdit *m_embeddedTextureInfo = nullptr;

    // Primitive pages: the parameter boxes of each page in the order of the stored parameters.
    QList<QAbstractSpinBox *> m_primitiveBoxes[PageCount];
    QLineEdit *m_textText = nullptr;
    KZFontComboBox *m_textFont = nullptr;
    QCheckBox *m_textBold = nullptr;
    QCheckBox *m_textItalic = nullptr;
    KZSpinBox *m_textSegment = nullptr;
    KZComboBox *m_textAlign = nullptr;
    KZDoubleSpinBox *m_textDepth = nullptr;

    // Tag pages: the Name field of each and the caches of the records shown.
    QLineEdit *m_tagName[PageCount] = {};
    QTextEdit *m_selInfo = nullptr;
    QLineEdit *m_tagText = nullptr;
    kzmorphwidget *m_morphWidget = nullptr;
    QCheckBox *m_bwNormalize = nullptr;
    KZComboBox *m_bwCalc = nullptr;
    KZDoubleSpinBox *m_bwBlend = nullptr;
    KZComboBox *m_constType = nullptr;
    KZSpinBox *m_constIk = nullptr;
    KZDoubleSpinBox *m_constValue = nullptr;
    KZSpinBox *m_constLoop = nullptr;
    KZComboBox *m_constTarget = nullptr;
    QComboBox *m_groupCombo = nullptr;
    KZBoneWeightSettings m_boneWeightCache;
    KZConstraintData m_constraintCache;

    // Rigid body and joint pages.
    KZDoubleSpinBox *m_rigidMove[3] = {};
    KZDoubleSpinBox *m_rigidRotate[3] = {};
    KZDoubleSpinBox *m_rigidSize[3] = {};
    KZComboBox *m_rigidShape = nullptr;
    KZComboBox *m_rigidType = nullptr;
    KZComboBox *m_rigidGroup = nullptr;
    KZDoubleSpinBox *m_rigidLinearDamping = nullptr;
    KZDoubleSpinBox *m_rigidAngularDamping = nullptr;
    KZDoubleSpinBox *m_rigidRestitution = nullptr;
    KZDoubleSpinBox *m_rigidFriction = nullptr;
    KZDoubleSpinBox *m_rigidMass = nullptr;
    QCheckBox *m_rigidMask[16] = {};
    KZComboBox *m_jointConnection[2] = {};
    KZDoubleSpinBox *m_jointMove[3] = {};
    KZDoubleSpinBox *m_jointRotate[3] = {};
    KZDoubleSpinBox *m_jointLinear[6] = {};
    KZDoubleSpinBox *m_jointAngular[6] = {};
    KZDoubleSpinBox *m_jointLinearSpring[3] = {};
    KZDoubleSpinBox *m_jointAngularSpring[3] = {};
    KZRigidBodyData m_rigidCache;
    KZJointData m_jointCache;

    // Bone page.
    KZComboBox *m_boneParent = nullptr;
    KZComboBox *m_boneView = nullptr;
    QCheckBox *m_boneFloat = nullptr;
    QCheckBox *m_boneMovable = nullptr;
    QCheckBox *m_boneLimit = nullptr;
    KZDoubleSpinBox *m_boneAngles[6] = {};  // min H, max H, min P, max P, min B, max B
    KZBoneLimitHPB m_boneLimitCache;

    // Value, connection, blueprint and project pages.
    QCheckBox *m_boolBox = nullptr;
    KZSpinBox *m_intBox = nullptr;
    KZDoubleSpinBox *m_floatBox = nullptr;
    QLineEdit *m_connPort[2] = {};
    int m_intCache = 0;
    float m_floatCache = 0.0f;
    KZComboBox *m_printCombo[4] = {};  // texture, view mode, order, blend mode
    KZDoubleSpinBox *m_printAlpha = nullptr;
    KZImageddFrame *m_projImage = nullptr;
    KZPlainTextEdit *m_projInfo = nullptr;
    QPlainTextEdit *m_projText = nullptr;
    QTableWidget *m_projTable = nullptr;
    SnapshotSource m_snapshotSource;
};
