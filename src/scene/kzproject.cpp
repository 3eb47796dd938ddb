#include "scene/kzproject.h"

#include "scene/kzblueprint.h"
#include "scene/kzcameranode.h"
#include "scene/kzctrlnode.h"
#include "scene/kzdisplaynode.h"
#include "scene/kzdocumentservices.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kzstringnode.h"
#include "scene/kztagbase.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "scene/kztilepanel.h"
#include "scene/kzvaluecontainers.h"
#include "undo/kzundomacro.h"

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

// The classes of meshes, modifiers and primitives lie above the scene: the document services
// convert between them and the node base; every other kind is a class of the scene itself.
KZDocumentServices *projectServices()
{
    return KZDocumentServices::instance();
}

template <typename T>
KZContainerNode *containerOfListed(T *node)
{
    return node;
}

KZContainerNode *containerOfListed(KZMeshNode *node)
{
    KZDocumentServices *services = projectServices();
    return services ? services->containerOf(node) : nullptr;
}

KZContainerNode *containerOfListed(KZModifierNode *node)
{
    KZDocumentServices *services = projectServices();
    return services ? services->containerOf(node) : nullptr;
}

KZContainerNode *containerOfListed(KZPrimitiveNode *node)
{
    KZDocumentServices *services = projectServices();
    return services ? services->containerOf(node) : nullptr;
}

template <typename T>
T *kindOfNode(KZNode *node, T *)
{
    return qobject_cast<T *>(node);
}

KZMeshNode *kindOfNode(KZNode *node, KZMeshNode *)
{
    KZDocumentServices *services = projectServices();
    return services ? services->meshOf(node) : nullptr;
}

KZModifierNode *kindOfNode(KZNode *node, KZModifierNode *)
{
    KZDocumentServices *services = projectServices();
    return services ? services->modifierOf(node) : nullptr;
}

KZPrimitiveNode *kindOfNode(KZNode *node, KZPrimitiveNode *)
{
    KZDocumentServices *services = projectServices();
    return services ? services->primitiveOf(node) : nullptr;
}

template <typename T>
void collectNames(QStringList &names, const QList<T *> &nodes, bool liveOnly)
{
    for (T *listed : nodes) {
        const KZContainerNode *node = containerOfListed(listed);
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
    for (T *entry : listed) {
        KZContainerNode *node = containerOfListed(entry);
        if (KZNodeRegistry::isLive(node))
            delete node;
    }
}

template <typename T>
void appendTyped(QList<T *> &list, KZNode *node)
{
    if (T *typed = kindOfNode(node, static_cast<T *>(nullptr)))
        list.append(typed);
    else
        qWarning("KZProject: node of type 0x%x is not of its kind's class", node->nodeType());
}

template <typename T>
bool removeTyped(QList<T *> &list, KZNode *node)
{
    for (int i = 0; i < list.size(); ++i) {
        if (static_cast<KZNode *>(containerOfListed(list.at(i))) == node) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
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
    KZUndoMacro macro(solution, tr("Add Node"));
    addNodeOfKind(node);
    // Scene objects get their tree item through the command, materials and textures show their
    // tiles, display frames their row in the setup panel's frame list.
    KZDocumentServices *services = projectServices();
    if (isSceneNode(code) || code == N_DISPLAY || code == N_DISPLAYANCHOR) {
        solution->pushCommand(services ? services->addNodeCommand(node) : nullptr);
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
            solution->pushCommand(services ? services->addNodeCommand(shader) : nullptr);
        }
    } else if (isTexture(code)) {
        if (auto *texture = qobject_cast<KZTextureNode *>(node)) {
            if (KZTilePanel *panel = KZTilePanel::texturePanel()) {
                if (texture->textureItem())
                    panel->adoptTile(texture->textureItem());
                else
                    panel->makeTile(texture);
            }
            solution->pushCommand(services ? services->addNodeCommand(texture) : nullptr);
        }
    }
    m_allNodes.append(node);
    if (isSceneNode(code))
        updateSelection();
}

void KZProject::insertNode(QTreeWidgetItem *parentItem, KZNode *node, bool shown)
{
    KZSolution *solution = KZSolution::instance();
    KZDocumentServices *services = projectServices();
    if (!node || !solution || !services)
        return;
    solution->pushCommand(services->insertNodeCommand(parentItem, node, shown));
    appendToKindList(node);
    m_allNodes.append(node);
}

void KZProject::insertModifier(QTreeWidgetItem *parentItem, KZNode *node, bool shown)
{
    KZSolution *solution = KZSolution::instance();
    KZDocumentServices *services = projectServices();
    if (!node || !solution || !services || !isModifier(node->nodeType()))
        return;
    KZUndoMacro macro(solution, tr("Add Node"));
    uniqueName(qobject_cast<KZContainerNode *>(node));
    appendTyped(m_modifiers, node);
    solution->pushCommand(services->insertNodeCommand(parentItem, node, shown));
    updateSelection();
    m_allNodes.append(node);
}

bool KZProject::moveNode(int mode, KZNode *reference, KZNode *node, bool hidden)
{
    KZSolution *solution = KZSolution::instance();
    KZDocumentServices *services = projectServices();
    QUndoCommand *command = solution && services ? services->moveNodeCommand(mode, reference, node, hidden) : nullptr;
    if (!command)
        return false;
    solution->pushCommand(command);
    return true;
}

void KZProject::deleteNode(KZNode *node)
{
    if (KZDocumentServices *services = projectServices())
        services->deleteNode(this, node);
}

void KZProject::deleteBoneContainer(KZBoneContainer *container)
{
    if (KZDocumentServices *services = projectServices())
        services->deleteBoneContainer(this, container);
}

void KZProject::deleteShader(KZShaderNode *shader)
{
    if (KZDocumentServices *services = projectServices())
        services->deleteShader(this, shader);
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
    if (KZDocumentServices *services = projectServices())
        services->deleteTexture(this, texture);
}

void KZProject::deleteShaders(const QList<KZShaderNode *> &shaders)
{
    if (KZDocumentServices *services = projectServices())
        services->deleteShaders(this, shaders);
}

void KZProject::appendMesh(KZMeshNode *mesh)
{
    KZContainerNode *node = containerOfListed(mesh);
    if (!node)
        return;
    m_meshes.append(mesh);
    m_allNodes.append(node);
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
    // The schematic's blocks go first: their connections give the value nodes back their values.
    if (m_schematicScene)
        QMetaObject::invokeMethod(m_schematicScene.data(), "reset", Qt::DirectConnection);
    KZSolution *solution = KZSolution::instance();
    // Commands that own nodes free them now, and tell the project so.
    if (solution)
        solution->clearUndoStack();

    setName(tr("unnamed Project"));
    if (m_information)
        m_information->setData(tr("information"));
    m_animationFrame = 0;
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
    if (KZSolutionHost *window = solution ? solution->host() : nullptr) {
        window->clearSetupPanel();
        window->onNodeChanged(nullptr, 0);
    }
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
    KZDocumentServices *services = projectServices();
    if (!services)
        return;
    for (KZMeshNode *mesh : qAsConst(m_renderMeshes))
        services->setMeshChanged(mesh, 3);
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
    KZDocumentServices *services = projectServices();
    if (!services)
        return;
    for (KZCtrlNode *node : qAsConst(m_ctrlNodes)) {
        if (node->nodeType() == N_BONECONTAINER)
            services->poseSkeleton(node, frame);
    }
}

void KZProject::updateBoneReferences()
{
    KZDocumentServices *services = projectServices();
    if (!services)
        return;
    for (KZMeshNode *mesh : qAsConst(m_meshes)) {
        if (KZContainerNode *node = services->containerOf(mesh)) {
            for (KZTagBase *tag : node->tags())
                tag->cleanBoneReferences();
        }
    }
    for (KZModifierNode *modifier : qAsConst(m_modifiers))
        services->cleanUpModifier(modifier);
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
