#include "scene/kzproject.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "render/kzcameranode.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagbase.h"
#include "scene/kzblueprint.h"
#include "scene/kzctrlnode.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzstringnode.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"
#include "ui/kzmainwidget.h"
#include "undo/kznodecommands.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTreeWidget>

#include <limits>

KZProject *KZProject::s_instance = nullptr;

namespace {

const int maxNameCandidates = 1000;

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
        solution->resetDocument();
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
    for (int i = 0; i < maxNameCandidates; ++i) {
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
    // Scene objects get their tree item through the command; materials, textures and display
    // frames are shown by their panels, which push their own commands.
    if (isSceneNode(code))
        solution->pushCommand(new addNodeCommand(node));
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
    // Scene objects of the node tree only: materials, textures and display frames leave the scene
    // through their panels' commands, bones through their skeleton's.
    if (!isSceneNode(node->nodeType()) || node->nodeType() == N_BONE || !container->item())
        return;
    solution->beginMacro(tr("Delete Node"));
    solution->pushCommand(new deleteNodeCommand(node));
    updateSelection();
    solution->endMacro();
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
        if (isTexture(code))
            removeTyped(m_textures, node);
        else if (isModifier(code))
            removeTyped(m_modifiers, node);
        else if (isPrimitive(code))
            removeTyped(m_primitives, node);
        else if (isCtrl(code))
            removeTyped(m_ctrlNodes, node);
        break;
    }
    m_allNodes.removeAll(node);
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

    m_nodeIds.clear();
    m_textures.clear();
    m_shaders.clear();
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
    if (solution && solution->mainWidget())
        solution->mainWidget()->onNodeChanged(nullptr, 0);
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
