#include "scene/kzproject.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzblueprint.h"
#include "scene/kzcameranode.h"
#include "scene/kzctrlnode.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztilepanel.h"
#include "scene/kzsolutionhost.h"
#include "scene/kzstringnode.h"
#include "scene/kztagbase.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"
#include "undo/kzbonecommands.h"
#include "undo/kzfacecommands.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kznodecommands.h"
#include "undo/kzschematiccommands.h"
#include "undo/kzshadercommands.h"

#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QRandomGenerator>
#include <QStringList>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <limits>

KZProject *KZProject::s_instance = nullptr;

namespace {

// The name without its trailing run of the digits 0 to 9.
QString nameBase(const QString &name)
{
    int end = name.size();
    while (end > 0 && name.at(end - 1) >= QLatin1Char('0') && name.at(end - 1) <= QLatin1Char('9'))
        --end;
    return name.left(end);
}

template <typename T>
void collectNames(QStringList &names, const QList<T *> &nodes, bool liveOnly)
{
    for (const T *node : nodes) {
        if (node && !(liveOnly && node->isDeleted()))
            names.append(node->name());
    }
}

// Deletes the nodes of a per-kind list that still exist and empties it.
template <typename T>
void deleteListed(QList<T *> &nodes)
{
    const QList<T *> listed = nodes;
    nodes.clear();
    for (T *node : listed) {
        if (KZNodeRegistry::isLive(node))
            delete node;
    }
}

template <typename T>
void appendTyped(QList<T *> &list, KZNode *node)
{
    if (T *typed = qobject_cast<T *>(node))
        list.append(typed);
    else
        qWarning("KZProject: node of type 0x%x is not of its kind's class", node->nodeType());
}

template <typename T>
bool removeTyped(QList<T *> &list, KZNode *node)
{
    for (int i = 0; i < list.size(); ++i) {
        if (static_cast<KZNode *>(list.at(i)) == node) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

// The scene of the schematic view, whose blocks show nodes. The schematic is not built yet: there
// is no scene and no node has a block.
KZGraphicsScene *schematicScene()
{
    return nullptr;
}

// Deletes a material's or texture's tile, which deletes the node; a node without a tile directly.
template <typename Node>
void deleteWithTile(Node *node, QWidget *tile)
{
    if (tile)
        delete tile;
    else
        delete node;
}

// The index a reference to a material or texture gets when the one at position removed goes:
// references to it become -1, those after it move down by one, all others stay.
int renumberedIndex(int index, int removed)
{
    if (index == removed)
        return -1;
    return index > removed ? index - 1 : index;
}

struct PresetShader {
    const char *name;
    QColor diffuse;
    QColor ambient;
    QColor emissive;
};

} // namespace

KZProject::KZProject()
    : m_information(std::make_unique<KZStringNode>(this))
{
    setNodeType(N_PROJECT);
    setName(tr("unnamed Project"));
    m_information->setData(tr("information"));
    createPresetShaders();
    if (!s_instance)
        s_instance = this;
}

KZProject::~KZProject()
{
    m_clearing = true;
    // Resetting the document clears the project; without a document clear it directly.
    if (KZSolution *solution = KZSolution::instance())
        solution->newDocument();
    clear();
    m_clearing = true;
    qDeleteAll(m_cameras);
    m_cameras.clear();
    qDeleteAll(m_presetShaders);
    m_presetShaders.clear();
    m_information.reset();
    m_clearing = false;
    if (s_instance == this)
        s_instance = nullptr;
}

KZProject *KZProject::instance()
{
    return s_instance;
}

void KZProject::createPresetShaders()
{
    const KZBasicShaderNode defaults;
    const PresetShader presets[] = {
        {"Default", defaults.diffuse, defaults.ambient, defaults.emissive},
        {"Default", QColor(160, 172, 216, 255), QColor(64, 64, 64, 255), QColor(16, 16, 32, 255)},
        {"Orange", QColor(255, 160, 0, 255), defaults.ambient, defaults.emissive},
        {"Red", QColor(200, 0, 32, 255), defaults.ambient, defaults.emissive},
        {"Green", QColor(0, 140, 32, 255), defaults.ambient, defaults.emissive},
        {"Blue", QColor(0, 0, 200, 255), QColor(96, 96, 128, 255), defaults.emissive},
        {"BoneGreen", QColor(60, 100, 100, 200), defaults.ambient, defaults.emissive},
        {"AlphaGray", QColor(128, 128, 128, 32), defaults.ambient, defaults.emissive},
        {"clear", QColor(0, 0, 0, 0), defaults.ambient, defaults.emissive},
    };
    for (const PresetShader &preset : presets) {
        auto *shader = new KZBasicShaderNode;
        shader->setName(QString::fromLatin1(preset.name));
        shader->diffuse = preset.diffuse;
        shader->ambient = preset.ambient;
        shader->emissive = preset.emissive;
        addPresetShader(shader);
    }
}

// --- Adding ----------------------------------------------------------------------------------

void KZProject::uniqueName(KZContainerNode *node)
{
    if (!node)
        return;
    const QString base = nameBase(node->name());
    const quint32 code = node->nodeType();

    QStringList names;
    switch (code) {
    case N_BOOL:
        collectNames(names, m_boolValues, true);
        break;
    case N_INT:
        collectNames(names, m_intValues, true);
        break;
    case N_FLOAT:
        collectNames(names, m_floatValues, true);
        break;
    case N_NULL:
        collectNames(names, m_nulls, true);
        break;
    case N_BLUEPRINT:
        collectNames(names, m_bluePrints, true);
        break;
    case N_MESH:
        collectNames(names, m_treeMeshes, false);
        break;
    default:
        break;
    }
    if (isTexture(code))
        collectNames(names, m_liveTextures, false);
    else if (isPrimitive(code))
        collectNames(names, m_treePrimitives, false);
    else if (isModifier(code))
        collectNames(names, m_treeModifiers, false);
    else if (isCtrl(code))
        collectNames(names, m_ctrlNodes, false);

    QString candidate;
    for (int i = 0; i < KZContainerNode::MaxNameCandidates; ++i) {
        candidate = QStringLiteral("%1%2").arg(base).arg(i);
        if (!names.contains(candidate))
            break;
    }
    node->setName(candidate);
}

void KZProject::addNodeOfKind(KZNode *node)
{
    if (!node)
        return;
    const quint32 code = node->nodeType();
    auto *container = qobject_cast<KZContainerNode *>(node);
    switch (code) {
    case N_MESH:
    case N_BLUEPRINT:
    case N_NULL:
    case N_BOOL:
    case N_INT:
    case N_FLOAT:
        uniqueName(container);
        break;
    default:
        if (code == N_PROCTEXTURE || (!isTexture(code) && (isModifier(code) || isPrimitive(code) || isCtrl(code))))
            uniqueName(container);
        break;
    }
    appendToKindList(node);
}

void KZProject::appendToKindList(KZNode *node)
{
    const quint32 code = node->nodeType();
    switch (code) {
    case N_MESH:
        appendTyped(m_meshes, node);
        return;
    case N_BLUEPRINT:
        appendTyped(m_bluePrints, node);
        return;
    case N_BASICSHADER:
    case N_PBRSHADER:
        appendTyped(m_shaders, node);
        rebuildShaderList();
        return;
    case N_NULL:
        appendTyped(m_nulls, node);
        return;
    case N_DISPLAY:
        appendTyped(m_displayNodes, node);
        return;
    case N_BOOL:
        appendTyped(m_boolValues, node);
        return;
    case N_INT:
        appendTyped(m_intValues, node);
        return;
    case N_FLOAT:
        appendTyped(m_floatValues, node);
        return;
    default:
        break;
    }
    if (isTexture(code)) {
        appendTyped(m_textures, node);
        rebuildTextureList();
    } else if (isModifier(code)) {
        appendTyped(m_modifiers, node);
    } else if (isPrimitive(code)) {
        appendTyped(m_primitives, node);
    } else if (isCtrl(code)) {
        appendTyped(m_ctrlNodes, node);
    }
}

void KZProject::addNode(KZNode *node)
{
    if (!node)
        return;
    KZSolution *solution = KZSolution::instance();
    if (!solution) {
        qWarning("KZProject::addNode: no document");
        return;
    }
    const quint32 code = node->nodeType();
    solution->beginMacro(tr("Add Node"));
    addNodeOfKind(node);
    // Scene objects get their tree item through the command, materials and textures show their
    // tiles. Display frames wait for their command.
    if (isSceneNode(code)) {
        solution->pushCommand(new addNodeCommand(node));
    } else if (code == N_BASICSHADER || code == N_PBRSHADER) {
        if (auto *shader = qobject_cast<KZShaderNode *>(node)) {
            // A tile made outside the panel (an importer) joins it first; a bare node (a file
            // reader's) gets a tile there.
            if (KZTilePanel *panel = KZTilePanel::shaderPanel()) {
                if (shader->shaderItem())
                    panel->adoptTile(shader->shaderItem());
                else
                    panel->makeTile(shader);
            }
            solution->pushCommand(new addShaderNodeCommand(shader));
        }
    } else if (isTexture(code)) {
        if (auto *texture = qobject_cast<KZTextureNode *>(node)) {
            if (KZTilePanel *panel = KZTilePanel::texturePanel()) {
                if (texture->textureItem())
                    panel->adoptTile(texture->textureItem());
                else
                    panel->makeTile(texture);
            }
            solution->pushCommand(new addTextureNodeCommand(texture));
        }
    }
    m_allNodes.append(node);
    if (isSceneNode(code))
        updateSelection();
    solution->endMacro();
}

void KZProject::insertNode(QTreeWidgetItem *parentItem, KZNode *node, bool shown)
{
    KZSolution *solution = KZSolution::instance();
    if (!node || !solution)
        return;
    solution->pushCommand(new insertNodeCommand(parentItem, node, shown));
    appendToKindList(node);
    m_allNodes.append(node);
}

void KZProject::insertModifier(QTreeWidgetItem *parentItem, KZNode *node, bool shown)
{
    KZSolution *solution = KZSolution::instance();
    if (!node || !solution || !isModifier(node->nodeType()))
        return;
    solution->beginMacro(tr("Add Node"));
    uniqueName(qobject_cast<KZContainerNode *>(node));
    appendTyped(m_modifiers, node);
    solution->pushCommand(new insertNodeCommand(parentItem, node, shown));
    updateSelection();
    m_allNodes.append(node);
    solution->endMacro();
}

bool KZProject::moveNode(int mode, KZNode *reference, KZNode *node, bool hidden)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !moveNodeCommand::canMove(mode, reference, node))
        return false;
    solution->pushCommand(new moveNodeCommand(mode, reference, node, hidden));
    return true;
}

void KZProject::deleteNode(KZNode *node)
{
    KZSolution *solution = KZSolution::instance();
    auto *container = qobject_cast<KZContainerNode *>(node);
    if (!solution || !container)
        return;
    const quint32 code = node->nodeType();
    // A node already out of the document (or a scene object not in the node tree) has nothing to
    // take out; a second command would claim it a second time.
    if (container->isDeleted())
        return;
    if (isSceneNode(code) && !(container->item() && container->item()->treeWidget()))
        return;
    KZGraphicsScene *scene = schematicScene();
    solution->beginMacro(tr("Delete Node"));

    if (isShader(code)) {
        if (auto *shader = qobject_cast<KZShaderNode *>(node))
            deleteShader(shader);
    } else if (isTexture(code)) {
        if (auto *texture = qobject_cast<KZTextureNode *>(node))
            deleteTexture(texture);
    }

    if (!isSceneNode(code)) {
        solution->pushCommand(new deleteBlockCommand(scene, node));
        solution->endMacro();
        return;
    }

    // The subtree in pre-order, read before anything is taken out.
    QList<QTreeWidgetItem *> items;
    appendTreeItems(items, container->item());
    QList<KZNode *> subtree;
    for (QTreeWidgetItem *item : qAsConst(items)) {
        if (KZNode *member = nodeFromItem(item))
            subtree.append(member);
    }

    // The morph nodes of the subtree's meshes would lose their blocks here; morph tags are not
    // built yet, and without a schematic no morph has a block.

    if (code == N_BONE) {
        auto *bone = qobject_cast<KZBone *>(node);
        if (auto *skeleton = bone ? qobject_cast<KZBoneContainer *>(bone->ctrlContainer()) : nullptr)
            solution->pushCommand(new deleteBoneCommand(skeleton, bone));
    } else if (code == N_BONECONTAINER) {
        if (auto *skeleton = qobject_cast<KZBoneContainer *>(node))
            deleteBoneContainer(skeleton);
    } else {
        solution->pushCommand(new deleteNodeCommand(node));
        updateSelection();
    }

    for (KZNode *member : qAsConst(subtree))
        solution->pushCommand(new deleteBlockCommand(scene, member));
    solution->endMacro();
}

void KZProject::deleteBoneContainer(KZBoneContainer *container)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !container)
        return;
    // Bones have no schematic blocks while there is no schematic.
    // The live bones as they stand now: a bone taken out with its parent still gets its (empty)
    // step.
    QList<KZBone *> bones;
    for (KZBone *bone : container->bones()) {
        if (bone && !bone->isDeleted())
            bones.append(bone);
    }
    for (KZBone *bone : qAsConst(bones)) {
        solution->pushCommand(new deleteBoneCommand(container, bone));
    }
    solution->pushCommand(new deleteNodeCommand(container));
    updateSelection();
}

void KZProject::deleteShader(KZShaderNode *shader)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !shader)
        return;
    const int removed = shaderIndex(shader);
    // A material outside the live list has no references to renumber.
    if (removed < m_liveShaders.size()) {
        for (KZMeshNode *mesh : qAsConst(m_meshes)) {
            bool uses = false, above = false, below = false;
            int faces = 0;
            for (const KZFace *face : mesh->faces()) {
                if (!face)
                    continue;
                ++faces;
                uses |= face->shaderIndex == removed;
                above |= face->shaderIndex > removed;
                below |= face->shaderIndex < removed;
            }
            if (faces == 0)
                continue;
            if (above && !uses && !below) {
                solution->pushCommand(new decrementShaderIndexCommand(mesh));
            } else {
                for (int f = 0; f < mesh->faceCount(); ++f) {
                    if (const KZFace *face = mesh->faceAt(f))
                        mesh->editFaceShader(f, renumberedIndex(face->shaderIndex, removed));
                }
            }
            mesh->setDirty(KZMeshNode::DirtyAll);
        }
        for (KZPrimitiveNode *primitive : qAsConst(m_primitives)) {
            const int index = renumberedIndex(primitive->shaderIndex(), removed);
            if (index != primitive->shaderIndex())
                solution->pushCommand(new primAssignShaderCommand(primitive, index));
        }
    }
    solution->pushCommand(new deleteShaderNodeCommand(shader));
}

bool KZProject::addFileTexture(const QString &path)
{
    if (KZTilePanel *panel = KZTilePanel::texturePanel())
        return panel->addTexture(path) == 1;
    auto *texture = new KZFileTextureNode;
    texture->setFileName(path);
    texture->setName(QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).baseName());
    addNode(texture);
    return false;
}

bool KZProject::addEmbeddedTexture(const QImage &image)
{
    if (KZTilePanel *panel = KZTilePanel::texturePanel())
        return panel->addEmbeddedTexture(image);
    auto *texture = new KZEmbeddedTextureNode;
    texture->setImage(image.copy());
    texture->setName(QStringLiteral("EmbeddedTex"));
    addNode(texture);
    return true;
}

void KZProject::deleteTexture(KZTextureNode *texture)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !texture)
        return;
    const int removed = textureIndex(texture);
    QList<KZShaderNode *> changed;
    if (removed < m_liveTextures.size()) {
        for (KZShaderNode *shader : qAsConst(m_shaders)) {
            auto *basic = qobject_cast<KZBasicShaderNode *>(shader);
            if (!basic || shader->nodeType() != N_BASICSHADER)
                continue;
            // Only the texture slots change; every other value is kept as it is.
            KZBasicShaderNode values;
            values.assignValues(*basic);
            bool any = false;
            for (int slot = 0; slot < KZBasicShaderNode::TextureSlotCount; ++slot) {
                qint32 *index = values.textureSlot(slot);
                const int renumbered = renumberedIndex(*index, removed);
                any |= renumbered != *index;
                *index = renumbered;
            }
            if (any) {
                solution->pushCommand(new editShaderNodeCommand(basic, &values));
                changed.append(shader);
            }
        }
        // Blueprints show textures by the same index.
        for (KZBluePrint *blueprint : qAsConst(m_bluePrints)) {
            KZBluePrintParam param = blueprint->param();
            param.textureIndex = renumberedIndex(param.textureIndex, removed);
            if (param != blueprint->param())
                solution->pushCommand(new blueprintSetParamCommand(blueprint, param));
        }
    }
    solution->pushCommand(new deleteTextureNodeCommand(texture));
    // The previews showed the texture that is gone.
    for (KZShaderNode *shader : qAsConst(changed)) {
        if (KZShaderItem *tile = shader->shaderItem())
            tile->updatePreview();
    }
}

void KZProject::deleteShaders(const QList<KZShaderNode *> &shaders)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || shaders.isEmpty())
        return;
    const int count = m_liveShaders.size();
    // Positions of the deleted materials; a material outside the live list has none.
    QSet<int> deleted;
    for (KZShaderNode *shader : shaders) {
        const int index = shaderIndex(shader);
        if (index < count)
            deleted.insert(index);
    }
    // New indices: the remaining materials close up in order, the deleted ones become -1, any
    // other index (-1, presets, indices a file gave beyond the list) stays.
    QHash<int, int> renumbered;
    int next = 0;
    for (int i = 0; i < count; ++i)
        renumbered.insert(i, deleted.contains(i) ? -1 : next++);
    const int lowest = deleted.isEmpty() ? count : *std::min_element(deleted.cbegin(), deleted.cend());
    auto newIndex = [&](int index) { return renumbered.value(index, index); };

    for (KZShaderNode *shader : shaders)
        solution->pushCommand(new deleteShaderNodeCommand(shader));
    if (deleted.isEmpty())
        return;

    for (KZMeshNode *mesh : qAsConst(m_meshes)) {
        bool affected = false;
        QList<int> indices;
        indices.reserve(mesh->faceCount());
        for (const KZFace *face : mesh->faces()) {
            if (!face) {
                indices.append(-1);
                continue;
            }
            affected |= face->shaderIndex >= lowest;
            indices.append(newIndex(face->shaderIndex));
        }
        if (affected)
            solution->pushCommand(new setFaceShaderListCommand(mesh, indices));
    }
    for (KZPrimitiveNode *primitive : qAsConst(m_primitives)) {
        if (primitive->shaderIndex() >= lowest)
            solution->pushCommand(new primAssignShaderCommand(primitive, newIndex(primitive->shaderIndex())));
    }
}

void KZProject::appendMesh(KZMeshNode *mesh)
{
    if (!mesh)
        return;
    m_meshes.append(mesh);
    m_allNodes.append(mesh);
}

void KZProject::appendNull(KZNullNode *node)
{
    if (!node)
        return;
    uniqueName(node);
    m_nulls.append(node);
    m_allNodes.append(node);
}

int KZProject::addPresetShader(KZShaderNode *shader)
{
    if (shader)
        m_presetShaders.append(shader);
    return m_presetShaders.size();
}

void KZProject::addCamera(KZCameraNode *camera)
{
    if (camera)
        m_cameras.append(camera);
}

// --- Removing --------------------------------------------------------------------------------

void KZProject::removeNode(KZNode *node)
{
    if (!node)
        return;
    const quint32 code = node->nodeType();
    switch (code) {
    case N_MESH:
        removeTyped(m_meshes, node);
        break;
    case N_BLUEPRINT:
        removeTyped(m_bluePrints, node);
        break;
    case N_BASICSHADER:
    case N_PBRSHADER:
        removeTyped(m_shaders, node);
        if (KZTilePanel *panel = KZTilePanel::shaderPanel())
            panel->removeTile(node);
        break;
    case N_NULL:
        removeTyped(m_nulls, node);
        break;
    case N_DISPLAY:
        removeTyped(m_displayNodes, node);
        break;
    case N_BOOL:
        removeTyped(m_boolValues, node);
        break;
    case N_INT:
        removeTyped(m_intValues, node);
        break;
    case N_FLOAT:
        removeTyped(m_floatValues, node);
        break;
    default:
        if (isTexture(code)) {
            removeTyped(m_textures, node);
            if (KZTilePanel *panel = KZTilePanel::texturePanel())
                panel->removeTile(node);
        } else if (isModifier(code))
            removeTyped(m_modifiers, node);
        else if (isPrimitive(code))
            removeTyped(m_primitives, node);
        else if (isCtrl(code))
            removeTyped(m_ctrlNodes, node);
        break;
    }
    m_allNodes.removeAll(node);
}

bool KZProject::reorderDisplayNodes(const QList<KZDisplayNode *> &order)
{
    QList<KZDisplayNode *> sortedOld = m_displayNodes;
    QList<KZDisplayNode *> sortedNew = order;
    std::sort(sortedOld.begin(), sortedOld.end(), std::less<KZDisplayNode *>());
    std::sort(sortedNew.begin(), sortedNew.end(), std::less<KZDisplayNode *>());
    if (sortedOld != sortedNew)
        return false;
    m_displayNodes = order;
    return true;
}

void KZProject::removeFromDisplayNodes(const KZNode *node)
{
    if (!node)
        return;
    for (KZDisplayNode *display : qAsConst(m_displayNodes)) {
        for (KZDisplayItem *item : display->items()) {
            if (item && item->node == node)
                item->removed = 1;
        }
    }
}

void KZProject::clear()
{
    m_clearing = true;
    KZSolution *solution = KZSolution::instance();
    // Commands that own nodes free them now, and tell the project so.
    if (solution)
        solution->clearUndoStack();

    setName(tr("unnamed Project"));
    if (m_information)
        m_information->setData(tr("information"));
    m_modelName.clear();
    m_modelNameEnglish.clear();
    m_comment.clear();
    m_commentEnglish.clear();

    if (QTreeWidget *tree = documentNodeTree()) {
        for (QTreeWidgetItem *item : allTreeItems(tree)) {
            if (KZContainerNode *node = containerFromItem(item))
                node->setItem(nullptr);
        }
        tree->clear();
    }

    deleteListed(m_displayNodes);
    deleteListed(m_intValues);
    deleteListed(m_floatValues);
    deleteListed(m_boolValues);
    deleteListed(m_nulls);
    deleteListed(m_ctrlNodes);
    deleteListed(m_bluePrints);
    deleteListed(m_meshes);
    deleteListed(m_modifiers);
    deleteListed(m_primitives);

    // Deleting a tile deletes its node; the panels drop the tiles they lose.
    if (solution) {
        solution->setCurrentShader(nullptr);
        solution->setCurrentTexture(nullptr);
    }
    const QList<KZTextureNode *> textures = m_textures;
    const QList<KZShaderNode *> shaders = m_shaders;
    m_textures.clear();
    m_shaders.clear();
    m_liveTextures.clear();
    m_liveShaders.clear();
    for (KZTextureNode *texture : textures) {
        if (KZNodeRegistry::isLive(texture))
            deleteWithTile(texture, texture->textureItem());
    }
    for (KZShaderNode *shader : shaders) {
        if (KZNodeRegistry::isLive(shader))
            deleteWithTile(shader, shader->shaderItem());
    }

    m_nodeIds.clear();
    m_liveTextures.clear();
    m_liveShaders.clear();
    m_treeMeshes.clear();
    m_renderMeshes.clear();
    m_treeModifiers.clear();
    m_treePrimitives.clear();
    m_treeCtrlNodes.clear();
    m_allNodes.clear();

    for (KZCameraNode *camera : qAsConst(m_cameras)) {
        camera->reset();
        camera->updateMatrices();
    }

    m_clearing = false;
    if (KZSolutionHost *window = solution ? solution->host() : nullptr)
        window->onNodeChanged(nullptr, 0);
}

// --- Lists and lookups -----------------------------------------------------------------------

KZShaderNode *KZProject::shader(int index) const
{
    if (index >= 0)
        return index < m_liveShaders.size() ? m_liveShaders.at(index) : nullptr;
    // -index cannot overflow for any index above INT_MIN, which is out of range anyway.
    if (index == std::numeric_limits<int>::min())
        return nullptr;
    const int preset = -index;
    return preset < m_presetShaders.size() ? m_presetShaders.at(preset) : nullptr;
}

KZTextureNode *KZProject::texture(int index) const
{
    return index >= 0 && index < m_liveTextures.size() ? m_liveTextures.at(index) : nullptr;
}

int KZProject::shaderIndex(const KZNode *shader) const
{
    for (int i = 0; i < m_liveShaders.size(); ++i) {
        if (m_liveShaders.at(i) == shader)
            return i;
    }
    return m_liveShaders.size();
}

int KZProject::textureIndex(const KZNode *texture) const
{
    for (int i = 0; i < m_liveTextures.size(); ++i) {
        if (m_liveTextures.at(i) == texture)
            return i;
    }
    return m_liveTextures.size();
}

QList<KZShaderNode *> KZProject::selectedShaders() const
{
    QList<KZShaderNode *> selected;
    for (KZShaderNode *shader : m_liveShaders) {
        if (shader->isSelected())
            selected.append(shader);
    }
    return selected;
}

QList<KZTextureNode *> KZProject::selectedTextures() const
{
    QList<KZTextureNode *> selected;
    for (KZTextureNode *texture : m_liveTextures) {
        if (texture->isSelected())
            selected.append(texture);
    }
    return selected;
}

void KZProject::rebuildShaderList()
{
    m_liveShaders.clear();
    for (KZShaderNode *shader : qAsConst(m_shaders)) {
        if (!shader->isDeleted())
            m_liveShaders.append(shader);
    }
}

void KZProject::rebuildTextureList()
{
    m_liveTextures.clear();
    for (KZTextureNode *texture : qAsConst(m_textures)) {
        if (!texture->isDeleted())
            m_liveTextures.append(texture);
    }
}

KZCameraNode *KZProject::findCamera(int viewKind) const
{
    for (KZCameraNode *camera : m_cameras) {
        if (camera->viewType() == viewKind)
            return camera;
    }
    return nullptr;
}

KZCameraNode *KZProject::camera(int index) const
{
    return index >= 0 && index < m_cameras.size() ? m_cameras.at(index) : nullptr;
}

void KZProject::updateSelection()
{
    rebuildChangedModifierStacks();
    collectSelection();
}

void KZProject::collectSelection()
{
    collectSceneObjects(documentNodeTree(), m_treeMeshes, m_treePrimitives, m_treeModifiers,
                        m_treeCtrlNodes, m_renderMeshes);
}

void KZProject::invalidateRenderMeshes()
{
    for (KZMeshNode *mesh : qAsConst(m_renderMeshes))
        mesh->setChanged(3);
}

// --- Model texts -----------------------------------------------------------------------------

QString KZProject::information() const
{
    return m_information ? m_information->data() : QString();
}

void KZProject::setInformation(const QString &text)
{
    if (m_information)
        m_information->setData(text);
}

// --- Animation and bones ---------------------------------------------------------------------

void KZProject::setAnimationFrame(int frame)
{
    if (frame >= 0)
        m_animationFrame = frame;
    for (KZCtrlNode *node : qAsConst(m_ctrlNodes)) {
        if (node->nodeType() != N_BONECONTAINER)
            continue;
        auto *container = qobject_cast<KZBoneContainer *>(node);
        if (!container)
            continue;
        if (frame >= 0)
            container->setAnimationFrame(quint32(frame));
        else
            container->resetAnimation();
    }
}

void KZProject::updateBoneReferences()
{
    for (KZMeshNode *mesh : qAsConst(m_meshes)) {
        for (KZTagBase *tag : mesh->tags())
            tag->cleanBoneReferences();
    }
    for (KZModifierNode *modifier : qAsConst(m_modifiers))
        modifier->cleanUp();
}

void KZProject::purgeBoneReferences(KZNode *bone)
{
    if (!bone)
        return;
    removeFromDisplayNodes(bone);
    emit bonePurged(bone);
}

qint32 KZProject::newNodeId()
{
    qint32 id = 0;
    do {
        id = QRandomGenerator::global()->bounded(std::numeric_limits<qint32>::max());
    } while (m_nodeIds.contains(id));
    m_nodeIds.insert(id);
    return id;
}

void KZProject::releaseNodeId(qint32 id)
{
    m_nodeIds.remove(id);
}
