#include "scene/kzproject.h"

#include "app/kzallocationcheck.h"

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

#include <QAbstractItemModel>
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
quint64 KZProject::s_nameLookups = 0;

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

// The base with the first counter from first on that the test does not call taken (the last
// candidate when all are).
template <typename Taken>
QString projectUniqueCandidate(const QString &base, int first, Taken taken)
{
    QString candidate = QStringLiteral("%1%2").arg(base).arg(KZContainerNode::MaxNameCandidates - 1);
    for (int i = first; i < KZContainerNode::MaxNameCandidates; ++i) {
        candidate = QStringLiteral("%1%2").arg(base).arg(i);
        if (!taken(candidate))
            break;
    }
    return candidate;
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

// The index of the entry for which matches is true, searched from both ends at once, so that a
// node near either end (the newest, or the oldest) is found in a few steps; -1 when none is.
template <typename T, typename Matches>
int indexFromEitherEnd(const QList<T> &list, Matches matches)
{
    for (int low = 0, high = list.size() - 1; low <= high; ++low, --high) {
        if (matches(list.at(high)))
            return high;
        if (matches(list.at(low)))
            return low;
    }
    return -1;
}

template <typename T>
bool removeTyped(QList<T *> &list, KZNode *node)
{
    const int at = indexFromEitherEnd(list, [node](T *listed) { return static_cast<KZNode *>(containerOfListed(listed)) == node; });
    if (at < 0)
        return false;
    list.removeAt(at);
    return true;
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
    , m_scene(std::make_unique<Scene>())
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
    const int group = nameGroup(code);
    if (group == 0)
        return node->setName(projectUniqueCandidate(base, 0, [](const QString &) { return false; }));
    // Inside a batch the names come from its index, and the search starts where the last one of
    // the same base ended: collecting the names, or trying the same taken candidates again, for
    // every node would make adding n nodes cost n * n.
    if (isBatching()) {
        const int first = m_scene->nameHints[group].value(base, 0);
        const QString oldName = node->name();
        int found = first;
        node->setName(projectUniqueCandidate(base, first, [this, group, &found](const QString &name) {
            const bool taken = isNameTaken(group, name);
            found += taken ? 1 : 0;
            return taken;
        }));
        // The candidate found is taken now; the node's old name (or another one renamed
        // meanwhile, which lowered the hint) may be free again.
        bool number = false;
        const int oldCounter = oldName.mid(base.size()).toInt(&number);
        int next = number && oldCounter < found + 1 ? oldCounter : found + 1;
        int &hint = m_scene->nameHints[group][base];
        if (hint < first)
            next = qMin(next, hint);
        hint = next;
        batchNames(group)[node->name()].append(KZNodeRegistry::handleOf(node));
        return;
    }
    // Outside a batch the index of names stays from one addition to the next while no name was
    // set otherwise meanwhile (the additions enter it as they join their lists); then the first
    // free candidate costs at most one look per candidate, where collecting the group's names
    // for every addition made adding n nodes one at a time cost n * n.
    if (m_scene->namesStamp != KZStringNode::textChanges())
        m_scene->batchNames.clear();
    node->setName(projectUniqueCandidate(base, 0, [this, group, node](const QString &name) {
        return isNameTaken(group, name, node);
    }));
    m_scene->namesStamp = KZStringNode::textChanges();
}

void KZProject::indexListedName(KZNode *node)
{
    auto *container = qobject_cast<KZContainerNode *>(node);
    if (container)
        container->setListed(true);
    if (isBatching())
        return;
    const int group = container ? nameGroup(node->nodeType()) : 0;
    auto found = group != 0 ? m_scene->batchNames.find(group) : m_scene->batchNames.end();
    if (found != m_scene->batchNames.end())
        (*found)[container->name()].append(KZNodeRegistry::handleOf(container));
}

// The kinds whose names are unique among each other: the value containers, nulls, blueprints and
// meshes each by their code, then textures, primitives, modifiers and control nodes; 0 for a kind
// without unique names.
int KZProject::nameGroup(quint32 code) const
{
    switch (code) {
    case N_BOOL:
    case N_INT:
    case N_FLOAT:
    case N_NULL:
    case N_BLUEPRINT:
    case N_MESH:
        return int(code);
    default:
        break;
    }
    if (isTexture(code))
        return 1;
    if (isPrimitive(code))
        return 2;
    if (isModifier(code))
        return 3;
    if (isCtrl(code))
        return 4;
    return 0;
}

// Whether a node's name counts for its group: meshes, primitives and modifiers while they have an
// item in the tree, control nodes always, the others (value containers, nulls, blueprints,
// textures) while not flagged deleted.
bool KZProject::countsInGroup(int group, const KZContainerNode *node) const
{
    switch (group) {
    case 2:
    case 3:
    case int(N_MESH):
        return node->item() && node->item()->treeWidget();
    case 4:
        return true;
    default:
        return !node->isDeleted();
    }
}

KZProject::NameIndex &KZProject::batchNames(int group)
{
    auto found = m_scene->batchNames.find(group);
    if (found != m_scene->batchNames.end())
        return *found;
    NameIndex &index = m_scene->batchNames[group];
    // Seeded from the per-kind lists: the lists in tree order wait for the batch's end.
    QList<KZContainerNode *> nodes;
    const auto add = [&nodes](const auto &list) {
        for (auto *listed : list) {
            if (KZContainerNode *member = containerOfListed(listed))
                nodes.append(member);
        }
    };
    switch (group) {
    case int(N_BOOL): add(m_scene->boolValues); break;
    case int(N_INT): add(m_scene->intValues); break;
    case int(N_FLOAT): add(m_scene->floatValues); break;
    case int(N_NULL): add(m_scene->nulls); break;
    case int(N_BLUEPRINT): add(m_scene->bluePrints); break;
    case int(N_MESH): add(m_scene->meshes); break;
    case 1: add(m_scene->textures); break;
    case 2: add(m_scene->primitives); break;
    case 3: add(m_scene->modifiers); break;
    case 4: add(m_scene->ctrlNodes); break;
    default: break;
    }
    for (KZContainerNode *member : qAsConst(nodes))
        index[member->name()].append(KZNodeRegistry::handleOf(member));
    return index;
}

bool KZProject::isNameTaken(int group, const QString &name, const KZContainerNode *self)
{
    NameIndex &index = batchNames(group);
    const auto found = index.find(name);
    if (found == index.end())
        return false;
    // Entries of nodes that are gone or renamed since go (each at most once), so that a name handed
    // out and renamed again and again (a reader's) keeps a short list. The first entry that counts
    // answers and moves to the back, where the next lookup of the name starts: a name held by many
    // nodes (the last candidate, once all are taken) costs one look per lookup, not one per holder.
    QList<quint64> &handles = *found;
    bool taken = false;
    for (int i = handles.size() - 1; i >= 0; --i) {
        s_nameLookups += 1;
        auto *member = qobject_cast<KZContainerNode *>(KZNodeRegistry::resolve(handles.at(i)));
        if (!member || member->name() != name) {
            handles.swapItemsAt(i, handles.size() - 1);
            handles.removeLast();
        } else if (member != self && countsInGroup(group, member)) {
            handles.swapItemsAt(i, handles.size() - 1);
            taken = true;
            break;
        }
    }
    if (handles.isEmpty())
        index.erase(found);
    return taken;
}

void KZProject::noteNodeName(KZContainerNode *node, const QString &oldName)
{
    if (!node || !isBatching())
        return;
    const int group = nameGroup(node->nodeType());
    if (group == 0)
        return;
    auto found = m_scene->batchNames.find(group);
    if (found != m_scene->batchNames.end())
        (*found)[node->name()].append(KZNodeRegistry::handleOf(node));
    // The old name may be free again: the search for its base starts at its counter at the latest.
    const QString base = nameBase(oldName);
    bool number = false;
    const int counter = oldName.mid(base.size()).toInt(&number);
    auto hints = m_scene->nameHints.find(group);
    if (hints == m_scene->nameHints.end())
        return;
    auto hint = hints->find(base);
    if (hint != hints->end() && number && counter < *hint)
        *hint = counter;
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
    indexListedName(node);
    const quint32 code = node->nodeType();
    switch (code) {
    case N_MESH:
        appendTyped(m_scene->meshes, node);
        return;
    case N_BLUEPRINT:
        appendTyped(m_scene->bluePrints, node);
        return;
    case N_BASICSHADER:
    case N_PBRSHADER:
        appendTyped(m_scene->shaders, node);
        updateLiveShader(qobject_cast<KZShaderNode *>(node));
        return;
    case N_NULL:
        appendTyped(m_scene->nulls, node);
        return;
    case N_DISPLAY:
        appendTyped(m_scene->displayNodes, node);
        return;
    case N_BOOL:
        appendTyped(m_scene->boolValues, node);
        return;
    case N_INT:
        appendTyped(m_scene->intValues, node);
        return;
    case N_FLOAT:
        appendTyped(m_scene->floatValues, node);
        return;
    default:
        break;
    }
    if (isTexture(code)) {
        appendTyped(m_scene->textures, node);
        updateLiveTexture(qobject_cast<KZTextureNode *>(node));
    } else if (isModifier(code)) {
        appendTyped(m_scene->modifiers, node);
    } else if (isPrimitive(code)) {
        appendTyped(m_scene->primitives, node);
    } else if (isCtrl(code)) {
        appendTyped(m_scene->ctrlNodes, node);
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
    listNode(node);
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
    listNode(node);
}

void KZProject::insertModifier(QTreeWidgetItem *parentItem, KZNode *node, bool shown)
{
    KZSolution *solution = KZSolution::instance();
    KZDocumentServices *services = projectServices();
    if (!node || !solution || !services || !isModifier(node->nodeType()))
        return;
    KZUndoMacro macro(solution, tr("Add Node"));
    uniqueName(qobject_cast<KZContainerNode *>(node));
    indexListedName(node);
    appendTyped(m_scene->modifiers, node);
    solution->pushCommand(services->insertNodeCommand(parentItem, node, shown));
    updateSelection();
    listNode(node);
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
    indexListedName(node);
    m_scene->meshes.append(mesh);
    listNode(node);
}

void KZProject::appendNull(KZNullNode *node)
{
    if (!node)
        return;
    uniqueName(node);
    indexListedName(node);
    m_scene->nulls.append(node);
    listNode(node);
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

void KZProject::listNode(KZNode *node)
{
    m_scene->allNodes.append(node);
    ++m_scene->allNodesCount[node];
}

void KZProject::unlistNode(KZNode *node)
{
    const auto count = m_scene->allNodesCount.find(node);
    if (count == m_scene->allNodesCount.end())
        return;
    // Nodes go newest first (a history's releases) or oldest first: found from the nearer end.
    if (count.value() > 1) {
        m_scene->allNodes.removeAll(node);
    } else {
        const int at = indexFromEitherEnd(m_scene->allNodes, [node](KZNode *listed) { return listed == node; });
        if (at >= 0)
            m_scene->allNodes.removeAt(at);
    }
    m_scene->allNodesCount.erase(count);
}

void KZProject::removeNode(KZNode *node)
{
    if (!node)
        return;
    // A node out of its list no longer holds its name, though it may live on: the index of names
    // kept between additions is seeded again.
    if (auto *container = qobject_cast<KZContainerNode *>(node))
        container->setListed(false);
    if (!isBatching())
        m_scene->batchNames.clear();
    const quint32 code = node->nodeType();
    switch (code) {
    case N_MESH:
        removeTyped(m_scene->meshes, node);
        break;
    case N_BLUEPRINT:
        removeTyped(m_scene->bluePrints, node);
        break;
    case N_BASICSHADER:
    case N_PBRSHADER:
        removeTyped(m_scene->shaders, node);
        if (KZTilePanel *panel = KZTilePanel::shaderPanel())
            panel->removeTile(node);
        break;
    case N_NULL:
        removeTyped(m_scene->nulls, node);
        break;
    case N_DISPLAY:
        removeTyped(m_scene->displayNodes, node);
        break;
    case N_BOOL:
        removeTyped(m_scene->boolValues, node);
        break;
    case N_INT:
        removeTyped(m_scene->intValues, node);
        break;
    case N_FLOAT:
        removeTyped(m_scene->floatValues, node);
        break;
    default:
        if (isTexture(code)) {
            removeTyped(m_scene->textures, node);
            if (KZTilePanel *panel = KZTilePanel::texturePanel())
                panel->removeTile(node);
        } else if (isModifier(code))
            removeTyped(m_scene->modifiers, node);
        else if (isPrimitive(code))
            removeTyped(m_scene->primitives, node);
        else if (isCtrl(code))
            removeTyped(m_scene->ctrlNodes, node);
        break;
    }
    unlistNode(node);
}

bool KZProject::reorderDisplayNodes(const QList<KZDisplayNode *> &order)
{
    QList<KZDisplayNode *> sortedOld = m_scene->displayNodes;
    QList<KZDisplayNode *> sortedNew = order;
    std::sort(sortedOld.begin(), sortedOld.end(), std::less<KZDisplayNode *>());
    std::sort(sortedNew.begin(), sortedNew.end(), std::less<KZDisplayNode *>());
    if (sortedOld != sortedNew)
        return false;
    m_scene->displayNodes = order;
    return true;
}

void KZProject::removeFromDisplayNodes(const KZNode *node)
{
    if (!node)
        return;
    for (KZDisplayNode *display : qAsConst(m_scene->displayNodes)) {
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
    // An emptied document has no batch open: one left open by a step that failed at its first mark
    // (an Open out of memory, whose history is dropped rather than undone) would keep the lists
    // and panels from ever following a change again.
    m_scene->batchDepth = 0;
    m_scene->batchCurrent = 0;
    m_scene->batchUpdate = false;
    m_scene->batchNames.clear();
    m_scene->nameHints.clear();
    m_scene->batchShader.pending = false;
    m_scene->batchTexture.pending = false;

    setName(tr("unnamed Project"));
    if (m_information)
        m_information->setData(tr("information"));
    m_scene->animationFrame = 0;
    m_scene->modelName.clear();
    m_scene->modelNameEnglish.clear();
    m_scene->comment.clear();
    m_scene->commentEnglish.clear();

    if (QTreeWidget *tree = documentNodeTree()) {
        // Where emptying the scene first allocates (tests make an Open's taking back fail here).
        kzmemory::allocationCheck(kzmemory::CheckSite::Aside);
        for (QTreeWidgetItem *item : allTreeItems(tree)) {
            if (KZContainerNode *node = containerFromItem(item))
                node->setItem(nullptr);
        }
        clearNodeTree(tree);
    }

    deleteListed(m_scene->displayNodes);
    deleteListed(m_scene->intValues);
    deleteListed(m_scene->floatValues);
    deleteListed(m_scene->boolValues);
    deleteListed(m_scene->nulls);
    deleteListed(m_scene->ctrlNodes);
    deleteListed(m_scene->bluePrints);
    deleteListed(m_scene->meshes);
    deleteListed(m_scene->modifiers);
    deleteListed(m_scene->primitives);

    // Deleting a tile deletes its node; the panels drop the tiles they lose.
    if (solution) {
        solution->setCurrentShader(nullptr);
        solution->setCurrentTexture(nullptr);
    }
    const QList<KZTextureNode *> textures = m_scene->textures;
    const QList<KZShaderNode *> shaders = m_scene->shaders;
    m_scene->textures.clear();
    m_scene->shaders.clear();
    m_scene->liveTextures.clear();
    m_scene->liveShaders.clear();
    for (KZTextureNode *texture : textures) {
        if (KZNodeRegistry::isLive(texture))
            deleteWithTile(texture, texture->textureItem());
    }
    for (KZShaderNode *shader : shaders) {
        if (KZNodeRegistry::isLive(shader))
            deleteWithTile(shader, shader->shaderItem());
    }

    m_scene->nodeIds.clear();
    m_scene->liveTextures.clear();
    m_scene->liveShaders.clear();
    m_scene->treeMeshes.clear();
    m_scene->renderMeshes.clear();
    m_scene->treeModifiers.clear();
    m_scene->treePrimitives.clear();
    m_scene->treeCtrlNodes.clear();
    m_scene->allNodes.clear();
    m_scene->allNodesCount.clear();

    // The views' display options come back with the cameras: a document's file sets its own, and
    // a view left without faces by it must not draw the next document's meshes as bare edges.
    for (KZCameraNode *camera : qAsConst(m_cameras)) {
        camera->reset();
        camera->resetViewOptions();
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
        return index < m_scene->liveShaders.size() ? m_scene->liveShaders.at(index) : nullptr;
    // -index cannot overflow for any index above INT_MIN, which is out of range anyway.
    if (index == std::numeric_limits<int>::min())
        return nullptr;
    const int preset = -index;
    return preset < m_presetShaders.size() ? m_presetShaders.at(preset) : nullptr;
}

KZTextureNode *KZProject::texture(int index) const
{
    return index >= 0 && index < m_scene->liveTextures.size() ? m_scene->liveTextures.at(index) : nullptr;
}

int KZProject::shaderIndex(const KZNode *shader) const
{
    for (int i = 0; i < m_scene->liveShaders.size(); ++i) {
        if (m_scene->liveShaders.at(i) == shader)
            return i;
    }
    return m_scene->liveShaders.size();
}

int KZProject::textureIndex(const KZNode *texture) const
{
    for (int i = 0; i < m_scene->liveTextures.size(); ++i) {
        if (m_scene->liveTextures.at(i) == texture)
            return i;
    }
    return m_scene->liveTextures.size();
}

QList<KZShaderNode *> KZProject::selectedShaders() const
{
    QList<KZShaderNode *> selected;
    for (KZShaderNode *shader : m_scene->liveShaders) {
        if (shader->isSelected())
            selected.append(shader);
    }
    return selected;
}

QList<KZTextureNode *> KZProject::selectedTextures() const
{
    QList<KZTextureNode *> selected;
    for (KZTextureNode *texture : m_scene->liveTextures) {
        if (texture->isSelected())
            selected.append(texture);
    }
    return selected;
}

void KZProject::rebuildShaderList()
{
    m_scene->liveShaders.clear();
    for (KZShaderNode *shader : qAsConst(m_scene->shaders)) {
        if (!shader->isDeleted())
            m_scene->liveShaders.append(shader);
    }
}

namespace {

// Keeps a live list as its rebuild from the full list would make it when the node that changed
// is the last of the full list (the one an addition and its undo change): appended or taken off
// in O(1). False for any other node: the caller rebuilds.
template <typename T>
bool projectUpdateLastLive(const QList<T *> &all, QList<T *> &live, T *node)
{
    if (!node || all.isEmpty() || all.last() != node)
        return false;
    const bool listed = !live.isEmpty() && live.last() == node;
    if (!node->isDeleted() && !listed)
        live.append(node);
    else if (node->isDeleted() && listed)
        live.removeLast();
    return true;
}

} // namespace

void KZProject::updateLiveShader(KZShaderNode *shader)
{
    if (!projectUpdateLastLive(m_scene->shaders, m_scene->liveShaders, shader))
        rebuildShaderList();
}

void KZProject::updateLiveTexture(KZTextureNode *texture)
{
    if (!projectUpdateLastLive(m_scene->textures, m_scene->liveTextures, texture))
        rebuildTextureList();
}

void KZProject::rebuildTextureList()
{
    m_scene->liveTextures.clear();
    for (KZTextureNode *texture : qAsConst(m_scene->textures)) {
        if (!texture->isDeleted())
            m_scene->liveTextures.append(texture);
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
    if (isBatching()) {
        m_scene->batchUpdate = true;
        return;
    }
    rebuildChangedModifierStacks();
    collectSelection();
}

void KZProject::collectSelection()
{
    if (isBatching())
        return;
    QTreeWidget *tree = documentNodeTree();
    // The lists follow the tree's rows: while no row and no item's node changed since the last
    // walk, they hold what a walk would give, and adding nodes one at a time walks no tree.
    if (m_scene->listsInStep && tree && tree == m_listsTree)
        return;
    watchTreeRows(tree);
    collectSceneObjects(tree, m_scene->treeMeshes, m_scene->treePrimitives, m_scene->treeModifiers,
                        m_scene->treeCtrlNodes, m_scene->renderMeshes);
    m_scene->listsInStep = tree != nullptr;
}

void KZProject::collectAddedRow(KZNode *node, bool inStepBefore)
{
    // A walk since the row came (a handler of the insertion) holds it already.
    if (isBatching() || m_scene->listsInStep)
        return;
    if (!inStepBefore || documentNodeTree() != m_listsTree)
        return collectSelection();
    appendSceneObject(node, m_scene->treeMeshes, m_scene->treePrimitives, m_scene->treeModifiers,
                      m_scene->treeCtrlNodes, m_scene->renderMeshes);
    m_scene->listsInStep = true;
}

void KZProject::treeRowsChanged()
{
    m_scene->listsInStep = false;
}

void KZProject::watchTreeRows(QTreeWidget *tree)
{
    if (tree == m_listsTree)
        return;
    for (const QMetaObject::Connection &connection : qAsConst(m_listsConnections))
        disconnect(connection);
    m_listsConnections.clear();
    m_listsTree = tree;
    QAbstractItemModel *model = tree ? tree->model() : nullptr;
    if (!model)
        return;
    const auto changed = [this] { treeRowsChanged(); };
    m_listsConnections << connect(model, &QAbstractItemModel::rowsInserted, this, changed)
                       << connect(model, &QAbstractItemModel::rowsRemoved, this, changed)
                       << connect(model, &QAbstractItemModel::rowsMoved, this, changed)
                       << connect(model, &QAbstractItemModel::modelReset, this, changed)
                       << connect(model, &QAbstractItemModel::layoutChanged, this, changed);
}

void KZProject::openBatch()
{
    if (m_scene->batchDepth++ > 0)
        return;
    m_scene->batchUpdate = false;
    m_scene->batchNames.clear();
    m_scene->nameHints.clear();
    QTreeWidget *tree = documentNodeTree();
    m_scene->batchCurrent = KZNodeRegistry::handleOf(tree ? nodeFromItem(tree->currentItem()) : nullptr);
    if (tree) {
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
    }
}

void KZProject::closeBatch(KZNode *current, const QList<quint64> *selection)
{
    if (m_scene->batchDepth > 0 && --m_scene->batchDepth > 0)
        return;
    m_scene->batchNames.clear();
    m_scene->nameHints.clear();
    m_scene->batchCurrent = 0;
    finishBatchTiles();
    QTreeWidget *tree = documentNodeTree();
    auto *node = qobject_cast<KZContainerNode *>(current);
    QTreeWidgetItem *item = node && KZNodeRegistry::isLive(node) ? node->item() : nullptr;
    if (tree) {
        tree->setCurrentItem(nullptr);
        if (item && item->treeWidget() == tree)
            tree->setCurrentItem(item);
        if (selection) {
            tree->clearSelection();
            QList<QTreeWidgetItem *> items;
            for (quint64 handle : *selection) {
                auto *member = qobject_cast<KZContainerNode *>(KZNodeRegistry::resolve(handle));
                if (member && member->item())
                    items.append(member->item());
            }
            // One change of the selection: item by item, each would reach the selection's
            // listeners with the whole selection.
            selectTreeItems(tree, items);
        }
    }
    collectSelection();
}

void KZProject::setBatchCurrent(KZNode *node)
{
    m_scene->batchCurrent = KZNodeRegistry::handleOf(node);
}

KZNode *KZProject::batchCurrent() const
{
    return KZNodeRegistry::resolve(m_scene->batchCurrent);
}

void KZProject::setBatchTile(bool shader, KZNode *node)
{
    BatchTile &tile = shader ? m_scene->batchShader : m_scene->batchTexture;
    tile.pending = true;
    tile.node = KZNodeRegistry::handleOf(node);
}

// The material and texture panels lay their tiles out once and make the batch's last current
// tile current (without a panel the document's current material or texture follows alone).
void KZProject::finishBatchTiles()
{
    KZSolution *solution = KZSolution::instance();
    for (bool shader : {true, false}) {
        BatchTile &tile = shader ? m_scene->batchShader : m_scene->batchTexture;
        if (!tile.pending)
            continue;
        tile.pending = false;
        KZNode *node = KZNodeRegistry::resolve(tile.node);
        auto *material = shader ? qobject_cast<KZShaderNode *>(node) : nullptr;
        auto *texture = shader ? nullptr : qobject_cast<KZTextureNode *>(node);
        KZTilePanel *panel = shader ? KZTilePanel::shaderPanel() : KZTilePanel::texturePanel();
        if (panel) {
            panel->relayout(!(solution && solution->isLoading()));
            QWidget *widget = material ? static_cast<QWidget *>(material->shaderItem())
                                       : texture ? static_cast<QWidget *>(texture->textureItem()) : nullptr;
            panel->setCurrentTile(widget);
        } else if (solution && shader) {
            solution->setCurrentShader(material);
        } else if (solution) {
            solution->setCurrentTexture(texture);
        }
    }
}

bool KZProject::takeBatchUpdate()
{
    const bool update = m_scene->batchUpdate;
    m_scene->batchUpdate = false;
    return update;
}

void KZProject::invalidateRenderMeshes()
{
    KZDocumentServices *services = projectServices();
    if (!services)
        return;
    for (KZMeshNode *mesh : qAsConst(m_scene->renderMeshes))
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
        m_scene->animationFrame = frame;
    KZDocumentServices *services = projectServices();
    if (!services)
        return;
    for (KZCtrlNode *node : qAsConst(m_scene->ctrlNodes)) {
        if (node->nodeType() == N_BONECONTAINER)
            services->poseSkeleton(node, frame);
    }
}

void KZProject::updateBoneReferences()
{
    KZDocumentServices *services = projectServices();
    if (!services)
        return;
    for (KZMeshNode *mesh : qAsConst(m_scene->meshes)) {
        if (KZContainerNode *node = services->containerOf(mesh)) {
            for (KZTagBase *tag : node->tags())
                tag->cleanBoneReferences();
        }
    }
    for (KZModifierNode *modifier : qAsConst(m_scene->modifiers))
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
    } while (m_scene->nodeIds.contains(id));
    m_scene->nodeIds.insert(id);
    return id;
}

void KZProject::releaseNodeId(qint32 id)
{
    m_scene->nodeIds.remove(id);
}
