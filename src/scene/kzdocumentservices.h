#pragma once

#include <QList>

class KZBoneContainer;
class KZContainerNode;
class KZMessageBox;
class KZMeshNode;
class KZModifierNode;
class KZNode;
class KZOpenGLContainer;
class KZOpenGLWidget;
class KZPrimitiveNode;
class KZProject;
class KZShaderNode;
class KZSolution;
class KZTextureNode;
class KZTool;
class QAbstractButton;
class QImage;
class QMessageBox;
class QObject;
class QString;
class QTreeWidget;
class QTreeWidgetItem;
class QUndoCommand;
class QWidget;

// What the document (solution, project, node tree) needs of the folders above the scene: the
// native file, the node classes of the geometry folders, the undo commands of its edits, the
// current tool, the views and the program's message box. The scene sees those classes only as
// forward declarations; the start-up code (kzRegisterServices in shell/) registers the one
// implementation, and so do the test and benchmark mains, so that a document behaves the same
// everywhere. Without a registration the document cannot read or write files, pushes no edits
// and leaves tools and views alone.
class KZDocumentServices
{
public:
    virtual ~KZDocumentServices();

    // The registered services, or null. Not owned.
    static KZDocumentServices *instance();
    static void setInstance(KZDocumentServices *services);

    // --- The native file ----------------------------------------------------------------------
    virtual bool canReadNativeFile() const = 0;
    virtual bool canWriteNativeFile() const = 0;
    // Reads the file as the document, or with import set adds its nodes scaled to the document.
    virtual bool readNativeFile(const QString &path, bool import, float scale) = 0;
    // Writes the document in the format version; a recovery copy is the crash handler's.
    virtual bool writeNativeFile(const QString &path, float version, bool recovery) = 0;

    // --- Node classes of the geometry folders -------------------------------------------------
    // The node as the scene's container class (a null node gives null).
    virtual KZContainerNode *containerOf(KZMeshNode *mesh) const = 0;
    virtual KZContainerNode *containerOf(KZModifierNode *modifier) const = 0;
    virtual KZContainerNode *containerOf(KZPrimitiveNode *primitive) const = 0;
    // The node as its class, or null when it is not one.
    virtual KZMeshNode *meshOf(KZNode *node) const = 0;
    virtual KZModifierNode *modifierOf(KZNode *node) const = 0;
    virtual KZPrimitiveNode *primitiveOf(KZNode *node) const = 0;
    // The mesh a modifier or primitive makes (drawn in its place); null for any other node.
    virtual KZMeshNode *resultMeshOf(KZNode *node) const = 0;
    // Sets change bits of a mesh (KZMeshNode::setChanged).
    virtual void setMeshChanged(KZMeshNode *mesh, unsigned bits) = 0;
    // A modifier drops its references to bones that no longer exist.
    virtual void cleanUpModifier(KZModifierNode *modifier) = 0;
    // A skeleton (bone container) poses at the frame, or at its rest pose for a negative frame;
    // any other node is left alone.
    virtual void poseSkeleton(KZNode *container, int frame) = 0;
    // The bone tree of a skeleton (bone container), or null.
    virtual QTreeWidget *boneTreeOf(KZNode *container) const = 0;
    // The meshes close the holes in their element lists after the history was cleared (every
    // mesh that needs it) or after an undo step (those no live command holds), and the meshes of
    // the node tree and of its modifiers gather their selection.
    virtual void compactMeshesAfterClearing(KZProject *project) = 0;
    virtual void tidyMeshesAfterUndoStep(KZProject *project, const KZSolution *solution) = 0;

    // --- Undoable edits of the project (the commands of undo/) --------------------------------
    // The command that adds a node of the scene, a material or a texture; null for other kinds.
    virtual QUndoCommand *addNodeCommand(KZNode *node) = 0;
    virtual QUndoCommand *insertNodeCommand(QTreeWidgetItem *parentItem, KZNode *node, bool shown) = 0;
    // Null when the move could leave the node outside the tree.
    virtual QUndoCommand *moveNodeCommand(int mode, KZNode *reference, KZNode *node, bool hidden) = 0;
    // The steps of KZProject's deletions, pushed into the open macro.
    virtual void deleteNode(KZProject *project, KZNode *node) = 0;
    virtual void deleteBoneContainer(KZProject *project, KZBoneContainer *container) = 0;
    virtual void deleteShader(KZProject *project, KZShaderNode *shader) = 0;
    virtual void deleteTexture(KZProject *project, KZTextureNode *texture) = 0;
    virtual void deleteShaders(KZProject *project, const QList<KZShaderNode *> &shaders) = 0;
    // Pushes "Build Modifier" for every mesh whose modifier stack changed.
    virtual void rebuildChangedModifierStacks() = 0;

    // --- The current tool ---------------------------------------------------------------------
    virtual QObject *objectOf(KZTool *tool) const = 0;
    virtual int toolId(const KZTool *tool) const = 0;
    virtual QImage toolIcon(const KZTool *tool) const = 0;
    virtual QAbstractButton *toolModeButton(const KZTool *tool, int index) const = 0;
    virtual bool isToolEditing(const KZTool *tool) const = 0;
    virtual void activateTool(KZTool *tool) = 0;
    virtual void toolUndoIndexChanged(KZTool *tool, int index) = 0;
    virtual void toolTextureChanged(KZTool *tool) = 0;
    virtual void updateToolHandle(KZTool *tool) = 0;

    // --- The views ----------------------------------------------------------------------------
    virtual QObject *objectOf(KZOpenGLContainer *container) const = 0;
    virtual void updateViews(KZOpenGLContainer *container, int flags) = 0;
    virtual KZOpenGLWidget *currentView(KZOpenGLContainer *container) const = 0;
    // The view box's tool icon and caption; nothing without a view box.
    virtual void showToolIcon(KZOpenGLContainer *container, const QImage &icon) = 0;
    virtual void showToolCaption(KZOpenGLContainer *container, const QString &text) = 0;

    // --- OpenGL -------------------------------------------------------------------------------
    // The renderer's share context becomes current (the previous context is kept) and is done
    // again; nothing while there is no renderer. The texture tiles upload their images in it.
    virtual void makeShareContextCurrent() = 0;
    virtual void doneShareContext() = 0;

    // --- Messages -----------------------------------------------------------------------------
    // A new message box of the program's style over the parent, also as a QMessageBox.
    virtual KZMessageBox *createMessageBox(QWidget *parent, QMessageBox **dialog) = 0;
};
