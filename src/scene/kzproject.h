#pragma once

#include "scene/kzcontainernode.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTreeWidget>

#include <memory>

class KZBluePrint;
class KZBoneContainer;
class KZBoolNodeContainer;
class KZCameraNode;
class KZCtrlNode;
class KZDisplayNode;
class KZFloatNodeContainer;
class KZIntNodeContainer;
class KZMeshNode;
class KZModifierNode;
class KZNullNode;
class KZPrimitiveNode;
class KZShaderNode;
class KZStringNode;
class KZTextureNode;
class QImage;
class QTreeWidgetItem;

// The scene: every node of the open document in lists by kind, the preset materials, the model's
// descriptive texts, the current animation frame and the set of node ids in use. There is one
// project per document (instance()); the main window creates it and deletes it when it closes.
//
// Adding and deleting go through the project and are undoable: the commands inside the "Add Node"
// and "Delete Node" macros flip the node's deleted flag and its node-tree item.
//
// Lists. The per-kind lists keep nodes in order of addition, flagged deleted or not. The lists in
// tree order (meshes, render meshes, modifiers, primitives, control nodes) are rebuilt from a walk
// over the node tree whenever its rows have changed since the last walk (nodes deleted, moved or
// inserted; a node added as the last top-level row joins their ends), so they hold exactly the
// nodes that have an item in the tree. Unique names outside a batch come from an index kept from
// one addition to the next while no listed node's name changed otherwise. The live material and texture lists hold the nodes not flagged
// deleted; faces, primitives and materials refer to materials and textures by their position there.
//
// Ownership. A node in the scene belongs to its per-kind list and clear() deletes it. A node that an
// undo command keeps out of the scene (an undone addition, a deletion in effect) stays listed with
// its deleted flag set and belongs to the command, which calls removeNode before it frees the
// node. Materials and textures belong to their panel tiles. The presets, the cameras and the
// information node belong to the project and survive clear().
class KZProject : public KZContainerNode
{
    Q_OBJECT
public:
    KZProject();
    ~KZProject() override;

    // The document's project, or null.
    static KZProject *instance();

    // --- Adding --------------------------------------------------------------------------------
    // Adds a node of any kind (taking it over) as one undoable step, the macro "Add Node": a unique
    // name where its kind has one, its per-kind list, its command and, for scene objects, the
    // rebuild of changed modifier stacks and of the lists in tree order.
    void addNode(KZNode *node);
    // Pushes "Add Node" that makes the node's item the last child of the parent item (hidden when
    // shown is false), then enters the node in its per-kind list and the all-nodes list. No macro,
    // no renaming.
    void insertNode(QTreeWidgetItem *parentItem, KZNode *node, bool shown);
    // Adds a modifier below a parent item as one undoable step; anything else is ignored.
    void insertModifier(QTreeWidgetItem *parentItem, KZNode *node, bool shown);
    // Moves a node's item with its subtree as one undoable step ("Move Node"). Refused (false,
    // nothing pushed) when the move could leave the node outside the tree: see
    // moveNodeCommand::canMove.
    bool moveNode(int mode, KZNode *reference, KZNode *node, bool hidden);
    // Deletes a node with everything that hangs on it as one undoable step, the macro "Delete
    // Node": a scene object with its subtree in the node tree; a material or texture with the
    // renumbering of every reference to the ones after it (faces, primitives, texture slots); and
    // the schematic blocks of the deleted nodes.
    void deleteNode(KZNode *node);
    // The steps of deleteNode for a material, a texture and a skeleton (no macro of their own).
    // A material or texture that is not in its live list renumbers nothing.
    void deleteShader(KZShaderNode *shader);
    void deleteTexture(KZTextureNode *texture);
    // A new file texture with its tile, named after the file's base name, loaded from the path or
    // else from the document folder joined with it; the last of the live textures. True when its
    // image loaded. Without a texture panel the bare node is added and false returned.
    bool addFileTexture(const QString &path);
    // A new embedded texture holding a copy of the image, with its tile ("EmbeddedTex0", ...);
    // the last of the live textures. Without a texture panel the bare node is added.
    bool addEmbeddedTexture(const QImage &image);
    void deleteBoneContainer(KZBoneContainer *container);
    // Deletes several materials at once and renumbers the references: the remaining materials
    // keep their order, references to deleted ones become -1. Opens no macro (the caller holds
    // one); an empty list does nothing.
    void deleteShaders(const QList<KZShaderNode *> &shaders);

    // Renames the node so that its name is unique among the nodes of its kind: trailing digits cut
    // off, then the first free decimal counter from 0 appended (at most 1000 candidates).
    void uniqueName(KZContainerNode *node);

    // The per-kind step of addNode without command, macro, all-nodes list or rebuild (unique name
    // where its kind has one); for callers that push their own commands.
    void addNodeOfKind(KZNode *node);
    // Appends a mesh to the meshes and the all-nodes list; no command, no renaming.
    void appendMesh(KZMeshNode *mesh);
    // Unique name, then appends a Null node to the nulls and the all-nodes list; no command.
    void appendNull(KZNullNode *node);
    // Appends a preset material (taken over); returns the new number of presets.
    int addPresetShader(KZShaderNode *shader);
    // Appends a view camera (taken over).
    void addCamera(KZCameraNode *camera);

    // --- Removing ------------------------------------------------------------------------------
    // Forgets a node (the caller frees it): removes it from its per-kind list and every occurrence
    // from the all-nodes list. The lists in tree order and the live lists are left alone.
    void removeNode(KZNode *node);
    // Marks every display-frame entry that shows the node as removed (a bone or morph is being
    // destroyed).
    void removeFromDisplayNodes(const KZNode *node);
    // Empties the scene for a new document: clears the undo history first, then deletes every
    // scene node and every material and texture tile (with its node). Presets, cameras and the
    // information node stay; cameras are reset.
    void clear();
    // The scene's content set aside whole while an Open builds the file's document beside it: the
    // nodes in their lists, the node tree's items with their expanded, hidden and selected states
    // and the current one, the material and texture tiles, the display frames' rows, the ids in
    // use. Dropping it (the deleter) frees all of it as clear() would, once the history that owns
    // some of those nodes is gone.
    struct Content;
    struct ContentDeleter
    {
        void operator()(Content *content) const;
    };
    using ContentAside = std::unique_ptr<Content, ContentDeleter>;
    // Takes the content out untouched with the model's texts, leaving the lists, the tree, the
    // panels and the frame rows empty (cameras and the schematic stay: clear() resets them, the
    // caller keeps them).
    // All or nothing: running out of memory meanwhile throws std::bad_alloc with the content back
    // in place as it was.
    ContentAside takeContent();
    // Empties the project (clear(), history first, freeing what was built meanwhile) and puts the
    // content back as it was: the scene with the texts by exchanging pointers, then the rows and
    // tiles into the views. Throws nothing: a step that runs out of memory is tried again once
    // what it freed is returned. The content is left with the emptied scene of the build.
    void putContent(Content &content);
    // True while clear() or the destructor runs; panels skip their refresh meanwhile.
    bool isClearing() const { return m_clearing; }

    // The schematic's scene (a KZGraphicsScene, owned by its dock), or null. clear() resets it
    // through its reset() slot before any node goes.
    QObject *schematicScene() const { return m_schematicScene.data(); }
    void setSchematicScene(QObject *scene) { m_schematicScene = scene; }

    // --- Lists and lookups ---------------------------------------------------------------------
    bool contains(const KZNode *node) const { return m_scene->allNodesCount.contains(node); }
    QList<KZNode *> allNodes() const { return m_scene->allNodes; }
    QList<KZIntNodeContainer *> intValues() const { return m_scene->intValues; }
    QList<KZFloatNodeContainer *> floatValues() const { return m_scene->floatValues; }
    QList<KZBoolNodeContainer *> boolValues() const { return m_scene->boolValues; }
    QList<KZNullNode *> nulls() const { return m_scene->nulls; }
    QList<KZBluePrint *> bluePrints() const { return m_scene->bluePrints; }
    QList<KZDisplayNode *> displayNodes() const { return m_scene->displayNodes; }
    // Puts the display frames in a new order; false, and nothing changed, unless the list holds
    // exactly the frames of the project's list.
    bool reorderDisplayNodes(const QList<KZDisplayNode *> &order);
    QList<KZMeshNode *> meshes() const { return m_scene->meshes; }
    QList<KZModifierNode *> modifiers() const { return m_scene->modifiers; }
    QList<KZPrimitiveNode *> primitives() const { return m_scene->primitives; }
    QList<KZCtrlNode *> ctrlNodes() const { return m_scene->ctrlNodes; }
    QList<KZTextureNode *> textures() const { return m_scene->textures; }
    QList<KZShaderNode *> shaders() const { return m_scene->shaders; }

    // In tree order.
    QList<KZMeshNode *> treeMeshes() const { return m_scene->treeMeshes; }
    QList<KZMeshNode *> renderMeshes() const { return m_scene->renderMeshes; }
    QList<KZModifierNode *> treeModifiers() const { return m_scene->treeModifiers; }
    QList<KZPrimitiveNode *> treePrimitives() const { return m_scene->treePrimitives; }
    QList<KZCtrlNode *> treeCtrlNodes() const { return m_scene->treeCtrlNodes; }
    // Every mesh node of the node tree, selected or not (callers test the flags themselves).
    QList<KZMeshNode *> selectedNodes() const { return m_scene->treeMeshes; }

    int shaderCount() const { return m_scene->liveShaders.size(); }
    int textureCount() const { return m_scene->liveTextures.size(); }
    int presetShaderCount() const { return m_presetShaders.size(); }
    // i >= 0: live material i; i < 0: preset -i (so -8 .. -1 with the nine presets). Null for an
    // index outside the list it selects: face indices come from files.
    KZShaderNode *shader(int index) const;
    // Live texture i; null for an index outside the list.
    KZTextureNode *texture(int index) const;
    // Position in the live material or texture list; the list length when absent, so a caller
    // tests "not in the list" (index >= count), never "negative".
    int shaderIndex(const KZNode *shader) const;
    int textureIndex(const KZNode *texture) const;
    QList<KZShaderNode *> selectedShaders() const;
    QList<KZTextureNode *> selectedTextures() const;
    void rebuildShaderList();
    void rebuildTextureList();
    // After a material's or texture's deleted flag changed, or it was appended: the live list as
    // the rebuild makes it, in O(1) when the node is the last of its kind.
    void updateLiveShader(KZShaderNode *shader);
    void updateLiveTexture(KZTextureNode *texture);

    // The first camera of the view kind (1 perspective, 2 top, 4 front, 8 right, 16 UV), or null.
    KZCameraNode *findCamera(int viewKind) const;
    KZCameraNode *camera(int index) const;
    int cameraCount() const { return m_cameras.size(); }

    // Rebuilds the changed modifier stacks, then the lists in tree order.
    void updateSelection();
    // Rebuilds the lists in tree order only (no walk while they are in step with the tree).
    void collectSelection();
    // Whether the lists in tree order hold what a walk of the tree would give now.
    bool listsInStep() const { return m_scene->listsInStep; }
    // A node's item was added as the last top-level row (addNodeCommand): with the lists in step
    // before (inStepBefore), the node joins their ends, where a walk would put it; else they are
    // collected again.
    void collectAddedRow(KZNode *node, bool inStepBefore);
    // A row of the node tree, or the node of one of its items, changed: the lists are walked again
    // at the next collect.
    void treeRowsChanged();
    // Makes every drawn mesh refill its GPU data (the current tool changed).
    void invalidateRenderMeshes();

    // --- Adding in bulk ------------------------------------------------------------------------
    // Open, the imports, Paste, Clone and scripts add their nodes in a batch (undo/kznodebatch.h).
    // Meanwhile the node commands put items into the tree and take them out, but the tree's
    // current item, the lists in tree order (collectSelection) and the modifier-stack rebuilds
    // (updateSelection) wait for the batch's end, and unique names are looked up in an index of
    // the batch instead of being collected for every node. Batches nest; the outermost one's end
    // brings everything up to date once.
    bool isBatching() const { return m_scene->batchDepth > 0; }
    int batchDepth() const { return m_scene->batchDepth; }
    // Opens a level; the first one clears the tree's current item and selection, so that items
    // leaving the tree meanwhile move no current item.
    void openBatch();
    // Closes a level (with none open only the final step runs); the last one makes the node's
    // item current (none for null or a node without an item in the tree) and collects the lists
    // in tree order.
    // With a selection (nodes as registry handles) the tree's selection becomes exactly theirs
    // after that (the undo of a batch gives back the selection from before it).
    void closeBatch(KZNode *current, const QList<quint64> *selection = nullptr);
    // The node whose item becomes current at the batch's end (the last one set; at the start the
    // tree's current node).
    void setBatchCurrent(KZNode *node);
    KZNode *batchCurrent() const;
    // Inside a batch: the material (shader true) or texture whose tile becomes current at the
    // batch's end, when the panel also lays its tiles out once; null for none.
    void setBatchTile(bool shader, KZNode *node);
    // Whether an updateSelection was put off until the batch's end; clears the mark.
    bool takeBatchUpdate();
    // A node was renamed inside a batch (renameNodeCommand): the batch's name index learns the new
    // name, and the old one may be free again. A name freed otherwise inside the batch (a direct
    // setName, a deletion) is not handed out again before the batch ends; the importers rename
    // every node they add anyway.
    void noteNodeName(KZContainerNode *node, const QString &oldName);
    // How many entries of batch name indexes were looked at since the program started (tests
    // check that a lookup stays bounded however many nodes share the name).
    static quint64 nameLookups() { return s_nameLookups; }

    // --- Model texts ---------------------------------------------------------------------------
    QString modelName() const { return m_scene->modelName; }
    void setModelName(const QString &text) { m_scene->modelName = text; }
    QString modelNameEnglish() const { return m_scene->modelNameEnglish; }
    void setModelNameEnglish(const QString &text) { m_scene->modelNameEnglish = text; }
    QString comment() const { return m_scene->comment; }
    void setComment(const QString &text) { m_scene->comment = text; }
    QString commentEnglish() const { return m_scene->commentEnglish; }
    void setCommentEnglish(const QString &text) { m_scene->commentEnglish = text; }
    KZStringNode *informationNode() const { return m_information.get(); }
    QString information() const;
    void setInformation(const QString &text);

    // --- Animation and bones -------------------------------------------------------------------
    int animationFrame() const { return m_scene->animationFrame; }
    // frame >= 0: stores it and poses every skeleton at it; frame < 0: keeps the stored frame and
    // returns every skeleton to its rest pose.
    void setAnimationFrame(int frame);
    // After bones were added or removed: tags and modifiers drop references to bones that no
    // longer exist.
    void updateBoneReferences();
    // A bone is about to be freed for good: every other reference to it is dropped (bonePurged
    // tells the holders that keep their own, such as the bone-weight tags).
    void purgeBoneReferences(KZNode *bone);
    // A new id, not in use (a bone takes its node id from here), and its release.
    qint32 newNodeId();
    void releaseNodeId(qint32 id);
    bool isNodeIdInUse(qint32 id) const { return m_scene->nodeIds.contains(id); }

signals:
    // Sent by purgeBoneReferences, once per bone freed for good.
    void bonePurged(KZNode *bone);

private:
    void createPresetShaders();
    // Puts what of the content has left the views back into them, with its states; resumable.
    void showContent(Content &content);
    void appendToKindList(KZNode *node);
    // An index of names (of a batch, or kept between additions outside batches): for one group of
    // kinds (see uniqueName), each name with the nodes that had it when it was entered; an entry
    // counts only while its node is live, still has the name and still belongs to the group's list.
    using NameIndex = QHash<QString, QList<quint64>>;
    int nameGroup(quint32 code) const;
    bool countsInGroup(int group, const KZContainerNode *node) const;
    NameIndex &batchNames(int group);
    // Whether a node of the group other than self holds the name (see NameIndex).
    bool isNameTaken(int group, const QString &name, const KZContainerNode *self = nullptr);
    // A node joining its kind's list: marked listed and, outside a batch, entered into the index of
    // names when there is one.
    void indexListedName(KZNode *node);
    void finishBatchTiles();
    // Follows the rows of the tree the lists were collected from (see treeRowsChanged).
    void watchTreeRows(QTreeWidget *tree);
    struct BatchTile
    {
        bool pending = false;
        quint64 node = 0;
    };

    static KZProject *s_instance;
    static quint64 s_nameLookups;

    QList<KZShaderNode *> m_presetShaders;  // owned
    QList<KZCameraNode *> m_cameras;        // owned
    std::unique_ptr<KZStringNode> m_information;
    bool m_clearing = false;
    QPointer<QObject> m_schematicScene;
    QPointer<QTreeWidget> m_listsTree;
    QList<QMetaObject::Connection> m_listsConnections;

    // Adds the node to allNodes; takes one entry of it out again (every entry when it is there
    // more than once).
    void listNode(KZNode *node);
    void unlistNode(KZNode *node);

    // One document's scene: its nodes in their lists, the ids in use, the frame, the model's texts,
    // the name hints and the batch in progress. The project holds it by pointer, so that an Open
    // sets the whole of it aside and puts it back by exchanging pointers (takeContent, putContent):
    // whatever belongs to the document goes here, and nothing of it can stay behind.
    struct Scene
    {
        QList<KZNode *> allNodes;
        QHash<const KZNode *, int> allNodesCount;  // how often each node is in allNodes
        QList<KZIntNodeContainer *> intValues;
        QList<KZFloatNodeContainer *> floatValues;
        QList<KZBoolNodeContainer *> boolValues;
        QList<KZNullNode *> nulls;
        QList<KZMeshNode *> meshes;
        QList<KZMeshNode *> treeMeshes;
        QList<KZMeshNode *> renderMeshes;
        QList<KZModifierNode *> modifiers;
        QList<KZModifierNode *> treeModifiers;
        QList<KZPrimitiveNode *> primitives;
        QList<KZPrimitiveNode *> treePrimitives;
        QList<KZCtrlNode *> ctrlNodes;
        QList<KZCtrlNode *> treeCtrlNodes;
        QList<KZTextureNode *> textures;
        QList<KZTextureNode *> liveTextures;
        QList<KZShaderNode *> liveShaders;
        QList<KZShaderNode *> shaders;
        QList<KZDisplayNode *> displayNodes;
        QList<KZBluePrint *> bluePrints;
        QSet<qint32> nodeIds;
        // Set by a walk of the tree into the lists in tree order, cleared by any change of its rows.
        bool listsInStep = false;
        qint32 animationFrame = 0;
        QString modelName;
        QString modelNameEnglish;
        QString comment;
        QString commentEnglish;
        // The project's name and information live in its own text nodes: these keep them while the
        // scene is set aside.
        QString projectName;
        QString information;
        int batchDepth = 0;
        quint64 batchCurrent = 0;
        bool batchUpdate = false;
        // The index of names of a batch, or outside batches of the additions since namesStamp.
        QHash<int, NameIndex> batchNames;
        // KZStringNode::textChanges() when uniqueName last named a node outside a batch.
        quint64 namesStamp = 0;
        // For each group and name base, the counter below which every candidate was found taken
        // (uniqueName starts there); lowered when a name of that base may have become free.
        QHash<int, QHash<QString, int>> nameHints;
        BatchTile batchShader;
        BatchTile batchTexture;
    };
    std::unique_ptr<Scene> m_scene;
};
