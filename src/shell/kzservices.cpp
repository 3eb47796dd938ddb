/*
 * Implements the KZDocumentServices interface by passing each call on to the concrete readers,
 * writers, nodes, undo commands, tools and views. The one object holds no data of its own, so a
 * call depends only on its arguments and on the state of the objects it reaches.
 * kzRegisterServices hands that object to the interface, and has to run before callers can reach
 * these methods through it. Methods that create an undo command return it without pushing it, and
 * some return null when there is nothing to do.
 */
#include "shell/kzservices.h"

#include "io/kzfilereader.h"
#include "io/kzfilewriter.h"
#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzrenderer.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzdocumentservices.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"
#include "tools/kztool.h"
#include "scene/kzdisplaynode.h"
#include "undo/kzdisplaycommands.h"
#include "undo/kznodecommands.h"
#include "undo/kzprojectedits.h"
#include "undo/kzshadercommands.h"
#include "widgets/kzmessagebox.h"

namespace {

class KZShellServices final : public KZDocumentServices
{
public:
    bool canReadNativeFile() const override { return KZFileReader::isAvailable(); }
    bool canWriteNativeFile() const override { return KZFileWriter::isAvailable(); }

    bool readNativeFile(const QString &path, bool import, float scale) override
    {
        // A new reader for each call keeps the settings of an import from reaching the next file
        // that is opened.
        KZFileReader reader;
        // The scale counts only for an import; an ordinary open ignores it. The two switches of
        // the solution are the reverse: an import skips them, and an open without a solution
        // leaves the reader at its defaults.
        if (import) {
            reader.setSectionMask(KZFileReader::ImportMask);
            reader.setScale(scale);
        } else if (const KZSolution *solution = KZSolution::instance()) {
            reader.setModifiersSwitchedOff(solution->opensWithModifiersOff());
            reader.setTreeCollapsed(solution->opensWithTreeCollapsed());
        }
        return reader.read(path);
    }

    bool writeNativeFile(const QString &path, float version, bool recovery) override
    {
        KZFileWriter writer;
        if (recovery)
            writer.setRecoveryMode(true);
        return writer.write(path, version);
    }

    // These three need no cast because the node classes derive from KZContainerNode, which the
    // compiler can see only with their full headers included. Null stays null.
    KZContainerNode *containerOf(KZMeshNode *mesh) const override { return mesh; }
    KZContainerNode *containerOf(KZModifierNode *modifier) const override { return modifier; }
    KZContainerNode *containerOf(KZPrimitiveNode *primitive) const override { return primitive; }
    // The casts down the node classes give null both for a null node and for a node of another
    // class, so callers can use them as a type test.
    KZMeshNode *meshOf(KZNode *node) const override { return qobject_cast<KZMeshNode *>(node); }
    KZModifierNode *modifierOf(KZNode *node) const override { return qobject_cast<KZModifierNode *>(node); }
    KZPrimitiveNode *primitiveOf(KZNode *node) const override { return qobject_cast<KZPrimitiveNode *>(node); }

    // Gives the mesh that a modifier or primitive puts out. A plain mesh node is neither of these
    // and gives null, as does a null node; meshOf is the call for the mesh node itself.
    KZMeshNode *resultMeshOf(KZNode *node) const override
    {
        if (auto *modifier = qobject_cast<KZModifierNode *>(node))
            return modifier->outputMesh();
        if (auto *primitive = qobject_cast<KZPrimitiveNode *>(node))
            return primitive->outputMesh();
        return nullptr;
    }

    void setMeshChanged(KZMeshNode *mesh, unsigned bits) override
    {
        if (mesh)
            mesh->setChanged(bits);
    }

    void cleanUpModifier(KZModifierNode *modifier) override
    {
        if (modifier)
            modifier->cleanUp();
    }

    void poseSkeleton(KZNode *container, int frame) override
    {
        auto *skeleton = qobject_cast<KZBoneContainer *>(container);
        if (!skeleton)
            return;
        // Frame 0 is a real frame; any negative number means no frame and resets the animation.
        // The test must come before the cast to unsigned, which would turn -1 into 4294967295.
        if (frame >= 0)
            skeleton->setAnimationFrame(quint32(frame));
        else
            skeleton->resetAnimation();
    }

    QTreeWidget *boneTreeOf(KZNode *container) const override
    {
        auto *skeleton = qobject_cast<KZBoneContainer *>(container);
        return skeleton ? skeleton->boneTree() : nullptr;
    }

    // The leading :: selects the free function. Without it the name would find this method first,
    // and it would call itself without end. The next method needs it for the same reason.
    void compactMeshesAfterClearing(KZProject *project) override { ::compactMeshesAfterClearing(project); }
    void tidyMeshesAfterUndoStep(KZProject *project, const KZSolution *solution) override
    {
        ::tidyMeshesAfterUndoStep(project, solution);
    }

    // Picks the command class by the kind of node. Null means that the node is null or of a kind
    // with no add command, so the caller must test the result before pushing it. A command that is
    // returned belongs to the caller until an undo stack takes it over.
    QUndoCommand *addNodeCommand(KZNode *node) override
    {
        if (!node)
            return nullptr;
        const quint32 code = node->nodeType();
        // The scene test goes by the type code and comes first; only nodes it turns down are tried
        // as shader, texture and display node. The :: is needed because this method hides the
        // command class of the same name.
        if (isSceneNode(code))
            return new ::addNodeCommand(node);
        if (auto *shader = qobject_cast<KZShaderNode *>(node))
            return new addShaderNodeCommand(shader);
        if (auto *texture = qobject_cast<KZTextureNode *>(node))
            return new addTextureNodeCommand(texture);
        if (auto *frame = qobject_cast<KZDisplayNode *>(node))
            return new addDisplayNodeCommand(frame);
        return nullptr;
    }

    QUndoCommand *insertNodeCommand(QTreeWidgetItem *parentItem, KZNode *node, bool shown) override
    {
        return new ::insertNodeCommand(parentItem, node, shown);
    }

    QUndoCommand *moveNodeCommand(int mode, KZNode *reference, KZNode *node, bool hidden) override
    {
        // The move is checked before a command exists, so a move that is not allowed returns null
        // and leaves nothing to delete or undo.
        if (!::moveNodeCommand::canMove(mode, reference, node))
            return nullptr;
        return new ::moveNodeCommand(mode, reference, node, hidden);
    }

    // Unlike the add, insert and move methods, the deletions return no command: the functions
    // called here do the whole job, and the caller has nothing to push.
    void deleteNode(KZProject *project, KZNode *node) override { deleteProjectNode(project, node); }
    void deleteBoneContainer(KZProject *project, KZBoneContainer *container) override
    {
        deleteProjectBoneContainer(project, container);
    }
    void deleteShader(KZProject *project, KZShaderNode *shader) override { deleteProjectShader(project, shader); }
    void deleteTexture(KZProject *project, KZTextureNode *texture) override
    {
        deleteProjectTexture(project, texture);
    }
    void deleteShaders(KZProject *project, const QList<KZShaderNode *> &shaders) override
    {
        deleteProjectShaders(project, shaders);
    }
    void rebuildChangedModifierStacks() override { pushChangedModifierStacks(); }

    QObject *objectOf(KZTool *tool) const override { return tool; }
    // The tool methods from here on use the pointer without a test, so the tool must not be null.
    // objectOf above only converts the pointer and lets null through.
    int toolId(const KZTool *tool) const override { return tool->toolId(); }
    QImage toolIcon(const KZTool *tool) const override { return tool->iconImage(); }
    QAbstractButton *toolModeButton(const KZTool *tool, int index) const override
    {
        return tool->modeButton(index);
    }
    bool isToolEditing(const KZTool *tool) const override { return tool->isEditing(); }
    void activateTool(KZTool *tool) override { tool->activate(); }
    void toolUndoIndexChanged(KZTool *tool, int index) override { tool->onUndoIndexChanged(index); }
    void toolTextureChanged(KZTool *tool) override { tool->onCurrentTextureChanged(); }
    void updateToolHandle(KZTool *tool) override { tool->updateHandle(); }

    QObject *objectOf(KZOpenGLContainer *container) const override { return container; }
    void updateViews(KZOpenGLContainer *container, int flags) override { container->updateViews(flags); }
    KZOpenGLWidget *currentView(KZOpenGLContainer *container) const override
    {
        return container->currentView();
    }
    void showToolIcon(KZOpenGLContainer *container, const QImage &icon) override
    {
        // A container without a view box drops the icon silently, and the caption below is treated
        // alike. The container itself must not be null.
        if (KZMainBox *box = container->viewBox())
            box->showToolIcon(icon);
    }
    void showToolCaption(KZOpenGLContainer *container, const QString &text) override
    {
        if (KZMainBox *box = container->viewBox())
            box->showToolCaption(text);
    }

    // Both calls are static, so no renderer object has to be at hand. Code that makes the shared
    // context current should release it with doneShareContext when its work is finished.
    void makeShareContextCurrent() override { KZRenderer::makeShareContextCurrent(); }
    void doneShareContext() override { KZRenderer::doneShareContext(); }

    KZMessageBox *createMessageBox(QWidget *parent, QMessageBox **dialog) override
    {
        auto *box = new KZMessageBox(parent);
        // The same object is handed out twice, as KZMessageBox and as its base QMessageBox, so
        // that a caller can use the dialog without knowing the derived class. It must be deleted
        // through one of the two pointers at most. Callers with no need of the base pointer pass
        // null.
        if (dialog)
            *dialog = box;
        return box;
    }
};

} // namespace

void kzRegisterServices()
{
    // Being static, the object is built on the first call and lives until the program ends, so the
    // registered address stays valid. A repeated call registers the same object again.
    static KZShellServices services;
    KZDocumentServices::setInstance(&services);
}
