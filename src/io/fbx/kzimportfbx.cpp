#include "io/fbx/kzimportfbx.h"

#include "app/kzmemorybudget.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzimportfbxmesh.h"
#include "io/kzioreport.h"
#include "io/kztexturefile.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzngon.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "scene/kzimageload.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "undo/kznodebatch.h"
#include "undo/kzbonecommands.h"
#include "undo/kzmorphcommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTreeWidgetItem>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double kzImportFbxDegrees = 3.14159265358979323846 / 180.0;

zvm::Vector3 kzImportFbxPosition(const KZFbxVector4 &v, float scale)
{
    return kzfbximport::scenePosition(v, scale);
}

zvm::Quaternion kzImportFbxRotation(const KZFbxVector4 &degrees)
{
    zvm::Quaternion q;
    q.setEulerZYX(float(-degrees[0] * kzImportFbxDegrees), float(-degrees[1] * kzImportFbxDegrees),
                  float(degrees[2] * kzImportFbxDegrees));
    return q;
}

// A colour channel: the integer part of value x 255, limited to 0 .. 255.
int kzImportFbxChannel(double value)
{
    const double scaled = value * 255.0;
    if (!(scaled > 0.0))
        return 0;
    return scaled >= 255.0 ? 255 : int(scaled);
}

QColor kzImportFbxColor(const KZFbxVector4 &v)
{
    return QColor(kzImportFbxChannel(v[0]), kzImportFbxChannel(v[1]), kzImportFbxChannel(v[2]), 255);
}

bool kzImportFbxFinite(const KZFbxMatrix &m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.data()[i]))
            return false;
    return true;
}

// Sets a scene node's transform from an FBX global matrix.
template <typename Node>
void kzImportFbxTransform(Node *node, const KZFbxMatrix &global, float scale)
{
    node->translation = kzImportFbxPosition(global.getT(), scale);
    const KZFbxVector4 s = global.getS();
    node->scale = zvm::Vector3(float(s[0]), float(s[1]), float(s[2]));
    node->rotation = kzImportFbxRotation(global.getR());
}

} // namespace

KZImportFBX::KZImportFBX() = default;
KZImportFBX::~KZImportFBX() = default;

bool KZImportFBX::importFile(const QString &path)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    m_errorString.clear();
    m_skipped = 0;
    m_unnormalized = 0;
    m_embeddedSlots.clear();
    m_embeddedByData.clear();
    m_laterUVMaps.clear();
    m_thirdUVMap = false;
    m_fileName = QFileInfo(path).fileName();
    if (!solution || !project)
        return kzio::reportFailure(m_errorString, tr("There is no document to import into."));

    // Read the whole file before anything in the scene changes.
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        qDebug("file open error.");
        return kzio::reportFailure(m_errorString, tr("file open error.") + QLatin1Char(' ') + info.fileName());
    }
    KZFbxManager manager;
    int readerIndex = -1;
    const QString suffix = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1);
    if (path.contains(QLatin1Char('.')) && suffix != QLatin1String("fbx")) {
        readerIndex = manager.readerIndexOf(suffix);
        if (readerIndex >= 0)
            qDebug().noquote() << readerIndex << manager.readerDescription(readerIndex) << ":"
                               << manager.readerExtension(readerIndex);
    }
    KZFbxImporter importer;
    KZFbxAssimp::Limits limits;
    limits.room = [] { return kzmemory::roomLeft(); };
    limits.imageSide = kzimage::LoadSide;
    limits.leastSide = kzimage::FitSide;
    importer.setAssimpLimits(limits);
    m_document = std::make_unique<KZFbxDocument>();
    if (!importer.initialize(path, readerIndex) || !importer.import(*m_document)) {
        m_document.reset();
        return kzio::reportFailure(m_errorString, tr("%1 cannot be imported: %2").arg(info.fileName(), importer.errorText()));
    }
    const QString leftOut = importer.noteText();
    int major = 0, minor = 0, revision = 0;
    importer.fileVersion(major, minor, revision);
    qDebug("Fbx vertion %d.%d.%d", major, minor, revision);
    m_folder = QDir::cleanPath(info.absolutePath());
    m_textures = kzio::TextureLookup(m_folder);

    solution->setLoading(true);
    KZUndoMacro macro(solution, tr("Import FBX"));
    auto batch = std::make_unique<KZNodeBatch>();
    m_nodes.clear();
    const KZFbxNode *root = m_document->rootNode();
    m_nodes.push_back(root);
    for (int i = 0; i < root->childCount(); ++i)
        collectNodes(root->child(i));
    // Nulls and bones in the walk's order, then the meshes, so that every skin finds its bones
    // whatever the order of the file's tree. Bones stand where the skins were bound to them.
    collectBindMatrices();
    for (const KZFbxNode *node : m_nodes) {
        if (node->null()) {
            importNull(node);
        } else if (node->skeleton()) {
            if (!m_boneContainer) {
                m_boneContainer = new KZBoneContainer;
                project->addNode(m_boneContainer);
            }
            importBone(node);
        }
    }
    for (const KZFbxNode *node : m_nodes)
        if (node->mesh())
            importMesh(node);
    finishBones();
    m_document.reset();
    batch->end();

    rebuildChangedModifierStacks();
    KZSolutionHost *host = solution->host();
    if (host)
        host->onNodeChanged(nullptr, 0);
    macro.end();
    solution->clearBuffer();
    // The history is gone, but the imported nodes are a change the next New or Quit must ask about.
    solution->markModified();
    solution->setLoading(false);
    // Only the bone container, when there is one, is selected after the import.
    QList<KZContainerNode *> made = m_nodeMap.values();
    if (m_boneContainer)
        made.append(m_boneContainer);
    for (KZContainerNode *node : qAsConst(made)) {
        node->setSelected(false);
        if (QTreeWidgetItem *item = node->item())
            item->setSelected(false);
    }
    solution->selectNode(m_boneContainer);
    if (host)
        host->resetTool();
    project->setAnimationFrame(0);
    solution->setCurrentNode(nullptr);
    solution->updateViews(-1);
    // Textures that did not load are named in the status line and the log; what the file held that
    // could not come in, and damaged items, the graver news, come last.
    QStringList notes = m_textures.misses().notes();
    if (!m_laterUVMaps.isEmpty())
        notes << (m_thirdUVMap ? tr("%1: the UV maps after the first of %2 were left out: FBX meshes come in with "
                                    "their first UV map only.")
                               : tr("%1: the second UV map of %2 was left out: FBX meshes come in with their first "
                                    "UV map only."))
                     .arg(info.fileName(), kzio::listedNames(m_laterUVMaps));
    kzio::reportLeftOut(notes, 2);
    if (!leftOut.isEmpty())
        kzio::reportLeftOut({info.fileName() + QStringLiteral(": ") + leftOut}, 2);
    if (m_unnormalized > 0)
        kzio::reportLeftOut({tr("%1: the skin weights of %n vertex(es) add up to zero or less; they were kept as the "
                                "file gives them.",
                                nullptr, m_unnormalized)
                                 .arg(info.fileName())},
                            2);
    if (m_skipped > 0)
        kzio::reportLeftOut({tr("%1: %n damaged or out-of-range item(s) were left out.", nullptr, m_skipped)
                                 .arg(info.fileName())},
                            1);
    return true;
}

void KZImportFBX::collectNodes(const KZFbxNode *node)
{
    m_nodes.push_back(node);
    for (int i = 0; i < node->childCount(); ++i)
        collectNodes(node->child(i));
}

void KZImportFBX::place(const KZFbxNode *node, KZContainerNode *made)
{
    KZProject *project = KZProject::instance();
    KZContainerNode *parent = node->parent() ? m_nodeMap.value(node->parent(), nullptr) : nullptr;
    if (parent && parent->item())
        project->insertNode(parent->item(), made, true);
    else
        project->addNode(made);
}

void KZImportFBX::importNull(const KZFbxNode *node)
{
    if (!node->null())
        return;
    // The FBX transform of a null node is not imported: it stays at the identity.
    auto *null = new KZNullNode;
    m_nodeMap.insert(node, null);
    place(node, null);
    null->setName(QString::fromUtf8(node->name));
}

void KZImportFBX::collectBindMatrices()
{
    m_bindOf.clear();
    m_placed.clear();
    for (const KZFbxNode *node : m_nodes) {
        const KZFbxMesh *mesh = node->mesh();
        if (!mesh)
            continue;
        const KZFbxMatrix global = node->evaluateGlobalTransform();
        for (const KZFbxSkin *skin : mesh->deformersOf<KZFbxSkin>())
            for (const KZFbxCluster *c : skin->clusters) {
                if (!c || !c->link || !c->link->skeleton() || m_bindOf.contains(c->link))
                    continue;
                // The link's binding matrix moved with the mesh from where it was bound to where
                // its node stands (the same matrix when the mesh has not moved since).
                const KZFbxMatrix bind = global * c->transform.inverse() * c->transformLink;
                if (kzImportFbxFinite(bind))
                    m_bindOf.insert(c->link, bind);
            }
    }
    for (const KZFbxPose *pose : m_document->poses) {
        if (!pose || !pose->bindPose)
            continue;
        for (const KZFbxPose::Entry &e : pose->entries)
            if (e.node && e.node->skeleton() && !e.local && !m_bindOf.contains(e.node) && kzImportFbxFinite(e.matrix))
                m_bindOf.insert(e.node, e.matrix);
    }
}

KZFbxMatrix KZImportFBX::bonePlacement(const KZFbxNode *node)
{
    const KZFbxMatrix global = node->evaluateGlobalTransform();
    KZFbxMatrix placed = global;
    const auto bind = m_bindOf.constFind(node);
    const KZFbxNode *parent = node->parent();
    if (bind != m_bindOf.constEnd()) {
        placed = bind.value();
    } else if (parent && m_placed.contains(parent)) {
        // No binding matrix of its own: where its node stands under its parent's binding place.
        placed = m_placed.value(parent) * parent->evaluateGlobalTransform().inverse() * global;
    }
    m_placed.insert(node, placed);
    return placed;
}

void KZImportFBX::importBone(const KZFbxNode *node)
{
    auto *bone = new KZBone;
    m_boneMap.insert(node, bone);
    bone->setName(QString::fromUtf8(node->name));
    kzImportFbxTransform(bone, bonePlacement(node), m_scale);
    KZBone *parent = node->parent() ? m_boneMap.value(node->parent(), nullptr) : nullptr;
    KZSolution::instance()->pushCommand(new addBoneCommand(m_boneContainer, bone, parent));
}

void KZImportFBX::finishBones()
{
    if (!m_boneContainer)
        return;
    m_boneContainer->rebuildHierarchy();
    for (KZBone *bone : m_boneContainer->hierarchy()) {
        if (bone->children.isEmpty()) {
            bone->setViewType(KZBone::ViewPoint);
        } else {
            // The tail lies 100 x lengthScale from the head: as far as the first child's head.
            const zvm::Vector3 toChild = bone->children.first()->translation - bone->translation;
            bone->lengthScale = 0.01f * toChild.length();
            // The body points along the bone's -z, which a file's bone frame need not have along
            // the bone: the rotation turns the shortest way so that it points at the first child.
            zvm::Vector3 axis(0.0f, 0.0f, -1.0f);
            axis.mul(bone->rotation);
            if (toChild.length() > 0.0f && std::isfinite(toChild.length())) {
                zvm::Quaternion aim;
                aim.setVectorToVector(axis, toChild * (1.0f / toChild.length()));
                bone->rotation = aim * bone->rotation;
            }
        }
        bone->updateShape();
    }
}

int KZImportFBX::embeddedTextureSlot(const KZFbxFileTexture *texture)
{
    if (texture->content.isEmpty())
        return -1;
    // One image for every texture that holds the same bytes (textures naming one file share its
    // video's bytes; equal bytes in several videos are compared once each).
    const auto shared = m_embeddedByData.constFind(texture->content.constData());
    if (shared != m_embeddedByData.constEnd())
        return shared.value();
    const auto equal = m_embeddedSlots.constFind(texture->content);
    if (equal != m_embeddedSlots.constEnd()) {
        m_embeddedByData.insert(texture->content.constData(), equal.value());
        return equal.value();
    }
    // Named after the file it came from, as the texture panel shows it.
    QString name = QString::fromUtf8(texture->relativeFileName.isEmpty() ? texture->fileName : texture->relativeFileName);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        name = QString::fromUtf8(texture->name);
    QByteArray bytes = texture->content;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // An image named by Assimp's "*n" is called the file's embedded texture in what is said of it.
    const QString said = texture->embedded ? tr("the embedded texture %1 of %2").arg(name, m_fileName) : name;
    const kzimage::Loaded loaded = kzimage::read(&buffer, said, texture->contentFormat, textureImageRoom());
    reportImageLoad(loaded);
    int slot = -1;
    if (!loaded.image.isNull()) {
        KZProject *project = KZProject::instance();
        auto *node = new KZEmbeddedTextureNode;
        node->setImage(loaded.image);
        node->setLoaded(true);
        project->addNode(node);
        KZTextureNode *added = project->texture(project->textureCount() - 1);
        if (added == node) {
            slot = project->textureCount() - 1;
            if (KZTextureItem *tile = node->textureItem())
                tile->setName(name);
            else
                node->setName(name);
        }
    }
    m_embeddedSlots.insert(texture->content, slot);
    m_embeddedByData.insert(texture->content.constData(), slot);
    return slot;
}

int KZImportFBX::textureSlot(const KZFbxMaterial *material)
{
    const std::vector<KZFbxFileTexture *> textures = material->textures(KZFbxMaterial::diffuseProperty);
    if (textures.empty() || !textures.front())
        return -1;
    const KZFbxFileTexture *texture = textures.front();
    // The image the file holds, when it holds one that loads: it is the texture as the file was
    // made, wherever the file it names lies now.
    const int embedded = embeddedTextureSlot(texture);
    if (embedded >= 0 || texture->embedded)
        return embedded;
    // The relative name (from the file's folder), then the stored file name as it stands.
    const QString stored = QString::fromUtf8(texture->fileName);
    const QString candidate = m_textures.imagePath({QString::fromUtf8(texture->relativeFileName), stored});
    if (candidate.isEmpty())
        return -1;
    KZProject *project = KZProject::instance();
    for (int i = 0; i < project->textureCount(); ++i) {
        auto *file = qobject_cast<KZFileTextureNode *>(project->texture(i));
        if (file && file->fileName() == candidate)
            return i;
    }
    const int before = project->textureCount();
    project->addFileTexture(candidate);
    return project->textureCount() > before ? project->textureCount() - 1 : -1;
}

int KZImportFBX::shaderSlot(const KZFbxMaterial *material)
{
    KZProject *project = KZProject::instance();
    if (!material)
        return -1;
    if (KZShaderNode *made = m_materialMap.value(material, nullptr))
        return project->shaderIndex(made);
    // Adding the shader puts its tile into the material panel.
    auto *tile = new KZShaderItem(N_BASICSHADER);
    tile->setName(QString::fromUtf8(material->name));
    auto *shader = qobject_cast<KZBasicShaderNode *>(tile->node());
    shader->diffuseTexture = textureSlot(material);
    shader->diffuse = kzImportFbxColor(material->diffuse);
    shader->ambient = kzImportFbxColor(material->ambient);
    shader->emissive = kzImportFbxColor(material->emissive);
    if (material->isPhong()) {
        const auto *phong = static_cast<const KZFbxSurfacePhong *>(material);
        shader->specular = kzImportFbxColor(phong->specular);
        const double shininess = phong->specularFactor * 100.0;
        shader->shininess = shininess >= 1000.0 ? 1000 : (shininess > 1.0 ? int(shininess) : 1);
    }
    project->addNode(shader);
    tile->updatePreview();
    m_materialMap.insert(material, shader);
    return project->shaderIndex(shader);
}

void KZImportFBX::importMesh(const KZFbxNode *node)
{
    const KZFbxMesh *fbx = node->mesh();
    if (!fbx)
        return;
    auto *mesh = new KZMeshNode;
    m_nodeMap.insert(node, mesh);
    place(node, mesh);
    mesh->setName(QString::fromUtf8(node->name));
    kzfbximport::MeshSource source;
    source.fbx = fbx;
    source.global = node->evaluateGlobalTransform();
    source.scale = m_scale;
    source.skipped = &m_skipped;
    source.unnormalized = &m_unnormalized;
    kzImportFbxTransform(mesh, source.global, m_scale);

    const std::vector<zvm::Vector3> positions = kzfbximport::vertexPositions(source);
    const int pointCount = int(positions.size());
    kzfbximport::MeshPolygons polygons;
    polygons.kept = kzfbximport::keptPolygons(source, pointCount);
    // Every material slot becomes a shader (a material met before keeps its shader).
    std::vector<int> slotShader;
    for (const KZFbxMaterial *material : node->materials)
        slotShader.push_back(shaderSlot(material));
    polygons.shaders = kzfbximport::polygonShaders(source, slotShader);
    polygons.uvs = kzfbximport::cornerUVs(source);
    const QStringList laterUVs = kzfbximport::laterUVMaps(fbx);
    if (!laterUVs.isEmpty()) {
        QString name = mesh->name().simplified();
        if (name.size() > 64)
            name = name.left(64) + QStringLiteral("...");
        m_laterUVMaps << QStringLiteral("\"%1\" (%2)").arg(name, laterUVs.join(QStringLiteral(", ")));
        m_thirdUVMap = m_thirdUVMap || laterUVs.size() > 1;
    }
    // Normals with the option on only.
    const KZFbxLayerElementNormal *normals = m_normals ? kzfbximport::normalElement(fbx) : nullptr;
    polygons.withNormals = normals != nullptr;
    if (normals)
        polygons.normals = kzfbximport::cornerNormals(source, *normals);
    const kzfbximport::MeshFaces faces = kzfbximport::buildFaces(source, positions, polygons);
    polygons = kzfbximport::MeshPolygons();

    kzfbximport::fillMesh(mesh, positions, faces);
    if (normals)
        kzfbximport::addNormalTag(mesh, faces);
    kzfbximport::importCreases(source, mesh, pointCount);
    const bool skinned = kzfbximport::importSkins(source, mesh, m_boneMap, pointCount);
    kzfbximport::importBlendShapes(source, mesh, positions);
    // A bone-deform modifier makes a skinned mesh follow the posed skeleton, as the other rigged
    // imports do.
    if (skinned)
        KZProject::instance()->insertModifier(mesh->item(), new KZModBoneDeformNode, true);
    if (!node->visibility)
        mesh->setVisible(false);
    m_meshes.append(mesh);
}
