#include "io/fbx/kzimportfbx.h"

#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/kzioreport.h"
#include "io/kztexturefile.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzngon.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztexturenode.h"
#include "undo/kzbonecommands.h"
#include "undo/kzmorphcommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"

#include <QDir>
#include <QFileInfo>
#include <QTreeWidgetItem>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kzImportFbxDegrees = 3.14159265358979323846 / 180.0;

zvm::Vector3 kzImportFbxPosition(const KZFbxVector4 &v, float scale)
{
    return zvm::Vector3(float(v[0]) * scale, float(v[1]) * scale, -(float(v[2]) * scale));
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

// Sets a scene node's transform from an FBX global matrix.
template <typename Node>
void kzImportFbxTransform(Node *node, const KZFbxMatrix &global, float scale)
{
    node->translation = kzImportFbxPosition(global.getT(), scale);
    const KZFbxVector4 s = global.getS();
    node->scale = zvm::Vector3(float(s[0]), float(s[1]), float(s[2]));
    node->rotation = kzImportFbxRotation(global.getR());
}

// A file normal in scene terms: through the inverse transpose of the global matrix's linear part
// (so that it stays at right angles to the surface under a non-uniform scale), then mirrored in z
// as the positions are, and made unit length (zero stays zero).
zvm::Vector3 kzImportFbxNormal(const KZFbxMatrix &inverseGlobal, const KZFbxVector4 &n)
{
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = inverseGlobal(0, i) * n[0] + inverseGlobal(1, i) * n[1] + inverseGlobal(2, i) * n[2];
    const zvm::Vector3 v(static_cast<float>(out[0]), static_cast<float>(out[1]), -static_cast<float>(out[2]));
    const float length = v.length();
    return length > 0.0f ? v * (1.0f / length) : zvm::Vector3();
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
    m_missingTextures.clear();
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
    m_document = std::make_unique<KZFbxDocument>();
    if (!importer.initialize(path, readerIndex) || !importer.import(*m_document)) {
        m_document.reset();
        return kzio::reportFailure(m_errorString, tr("%1 cannot be imported: %2").arg(info.fileName(), importer.errorText()));
    }
    int major = 0, minor = 0, revision = 0;
    importer.fileVersion(major, minor, revision);
    qDebug("Fbx vertion %d.%d.%d", major, minor, revision);
    m_folder = QDir::cleanPath(info.absolutePath());

    solution->setLoading(true);
    KZUndoMacro macro(solution, tr("Import FBX"));
    m_nodes.clear();
    const KZFbxNode *root = m_document->rootNode();
    m_nodes.push_back(root);
    for (int i = 0; i < root->childCount(); ++i)
        collectNodes(root->child(i));
    // Nulls and bones in the walk's order, then the meshes, so that every skin finds its bones
    // whatever the order of the file's tree.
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
    if (host) {
        const QList<KZTool *> tools = host->tools();
        if (!tools.isEmpty())
            solution->setCurrentTool(tools.first());
    }
    project->setAnimationFrame(0);
    solution->setCurrentNode(nullptr);
    solution->updateViews(-1);
    // Missing textures are named in the status line; damaged items, the graver news, come last.
    if (!m_missingTextures.isEmpty())
        solution->message(kzio::missingTexturesText(m_missingTextures), 2);
    if (m_skipped > 0)
        solution->message(tr("%1: %n damaged or out-of-range item(s) were left out.", nullptr, m_skipped)
                              .arg(info.fileName()),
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

void KZImportFBX::importBone(const KZFbxNode *node)
{
    auto *bone = new KZBone;
    m_boneMap.insert(node, bone);
    bone->setName(QString::fromUtf8(node->name));
    kzImportFbxTransform(bone, node->evaluateGlobalTransform(), m_scale);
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
            bone->lengthScale = 0.01f * (bone->children.first()->translation - bone->translation).length();
        }
        bone->updateShape();
    }
}

int KZImportFBX::textureSlot(const KZFbxMaterial *material)
{
    const std::vector<KZFbxFileTexture *> textures = material->textures(KZFbxMaterial::diffuseProperty);
    if (textures.empty() || !textures.front())
        return -1;
    const KZFbxFileTexture *texture = textures.front();
    // The relative name (from the file's folder), then the stored file name as it stands.
    const QString stored = QString::fromUtf8(texture->fileName);
    const QString candidate =
        kzio::textureImagePath(m_folder, {QString::fromUtf8(texture->relativeFileName), stored});
    if (candidate.isEmpty()) {
        qWarning().noquote() << QStringLiteral("FBX import: the texture \"%1\" was not found or is not an image.")
                                    .arg(stored);
        const QString name = stored.isEmpty() ? QString::fromUtf8(texture->relativeFileName) : stored;
        if (!name.isEmpty() && !m_missingTextures.contains(name))
            m_missingTextures << name;
        return -1;
    }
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
    KZSolution *solution = KZSolution::instance();
    auto *mesh = new KZMeshNode;
    m_nodeMap.insert(node, mesh);
    place(node, mesh);
    mesh->setName(QString::fromUtf8(node->name));
    const KZFbxMatrix global = node->evaluateGlobalTransform();
    kzImportFbxTransform(mesh, global, m_scale);

    // Vertices: control point i, through the global matrix, is vertex i.
    const int pointCount = int(std::min<std::size_t>(fbx->controlPoints.size(), std::size_t(1) << 30));
    std::vector<zvm::Vector3> positions(static_cast<std::size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i)
        positions[std::size_t(i)] = kzImportFbxPosition(global.multT(fbx->controlPoints[std::size_t(i)]), m_scale);

    // Polygons straight from the layer's arrays: corners of polygon p are corners[start[p] ..
    // start[p + 1]); a polygon naming a missing control point is dropped.
    const std::vector<int> &fileCorners = fbx->polygonVertices();
    const std::size_t polygonTotal = std::size_t(std::max(0, fbx->polygonCount()));
    const std::size_t cornerTotal = fileCorners.size();
    std::vector<char> kept(polygonTotal, 1);
    for (std::size_t p = 0; p < polygonTotal; ++p) {
        const std::size_t begin = std::size_t(fbx->polygonStart(int(p))), end = begin + std::size_t(fbx->polygonSize(int(p)));
        for (std::size_t k = begin; k < end; ++k) {
            const int v = fileCorners[k];
            if (v < 0 || v >= pointCount) {
                kept[p] = 0;
                ++m_skipped;
                break;
            }
        }
    }

    // Materials: every slot becomes a shader (a material met before keeps its shader).
    std::vector<int> slotShader;
    for (const KZFbxMaterial *material : node->materials)
        slotShader.push_back(shaderSlot(material));
    std::vector<int> polygonShader(polygonTotal, -1);
    for (int l = 0; l < fbx->layerCount(); ++l) {
        const KZFbxLayerElementMaterial *element = fbx->layer(l)->materials.get();
        if (!element)
            continue;
        const bool allSame = element->mapping == KZFbxMapping::AllSame;
        for (std::size_t p = 0; p < polygonTotal; ++p) {
            const std::size_t at = allSame ? 0 : p;
            if (at >= element->index.size()) {
                ++m_skipped; // no value for this polygon
                continue;
            }
            const int value = element->index[at];
            if (value >= 0 && std::size_t(value) < slotShader.size())
                polygonShader[p] = slotShader[std::size_t(value)];
            else if (value >= 0)
                ++m_skipped;
        }
        break;
    }

    // UVs by polygon vertex, stored as (u, 1 - v); any other mapping gives (0, 1).
    std::vector<zvm::Vector2> cornerUVs(cornerTotal, zvm::Vector2(0.0f, 1.0f));
    for (int l = 0; l < fbx->layerCount(); ++l) {
        const KZFbxLayerElementUV *element = fbx->layer(l)->uvs.get();
        if (!element)
            continue;
        if (element->mapping == KZFbxMapping::ByPolygonVertex
            && (element->reference == KZFbxReference::Direct || element->reference == KZFbxReference::IndexToDirect)) {
            const bool indexed = element->reference == KZFbxReference::IndexToDirect;
            for (std::size_t k = 0; k < cornerTotal; ++k) {
                std::size_t at = k;
                if (indexed) {
                    const int index = k < element->index.size() ? element->index[k] : -1;
                    at = index >= 0 ? std::size_t(index) : element->direct.size();
                }
                if (at < element->direct.size())
                    cornerUVs[k] = zvm::Vector2(float(element->direct[at][0]), 1.0f - float(element->direct[at][1]));
            }
        }
        break;
    }

    // Normals, with the option on: the first layer's normal element, by polygon vertex (direct or
    // index to direct); any other mapping gives zero normals, which leave the corners as computed.
    const KZFbxLayerElementNormal *normalElement = nullptr;
    if (m_normals)
        for (int l = 0; l < fbx->layerCount() && !normalElement; ++l)
            normalElement = fbx->layer(l)->normals.get();
    std::vector<zvm::Vector3> cornerNormals;
    if (normalElement) {
        cornerNormals.assign(cornerTotal, zvm::Vector3());
        const KZFbxMatrix inverseGlobal = global.inverse();
        if (normalElement->mapping == KZFbxMapping::ByPolygonVertex
            && (normalElement->reference == KZFbxReference::Direct
                || normalElement->reference == KZFbxReference::IndexToDirect)) {
            const bool indexed = normalElement->reference == KZFbxReference::IndexToDirect;
            for (std::size_t k = 0; k < cornerTotal; ++k) {
                std::size_t at = k;
                if (indexed) {
                    const int index = k < normalElement->index.size() ? normalElement->index[k] : -1;
                    at = index >= 0 ? std::size_t(index) : normalElement->direct.size();
                }
                if (at < normalElement->direct.size())
                    cornerNormals[k] = kzImportFbxNormal(inverseGlobal, normalElement->direct[at]);
            }
        }
    }

    // Faces: two to four corners as they are, more triangulated (corners in reverse order), each
    // triangle corner taking the UV (and normal) of the polygon corner of its point (the last one
    // when a point repeats). Storage for the faces is sized once for the common case of no n-gons.
    std::vector<qint32> counts, corners;
    std::vector<int> shaders;
    std::vector<zvm::Vector2> uvs;
    std::vector<zvm::Vector3> faceNormals; // four per face, with the file's normals only
    counts.reserve(polygonTotal);
    shaders.reserve(polygonTotal);
    corners.reserve(polygonTotal * 4);
    uvs.reserve(polygonTotal * 4);
    if (normalElement)
        faceNormals.reserve(polygonTotal * 4);
    auto addFace = [&](int count, const int *indices, const zvm::Vector2 *faceUVs, const zvm::Vector3 *normals,
                       int shader) {
        counts.push_back(count);
        for (int k = 0; k < 4; ++k) {
            corners.push_back(k < count ? qint32(indices[k]) : -1);
            uvs.push_back(k < count ? faceUVs[k] : zvm::Vector2(0.0f, 0.0f));
            if (normalElement)
                faceNormals.push_back(k < count ? normals[k] : zvm::Vector3());
        }
        shaders.push_back(shader);
    };
    KZNGon ngon;
    for (std::size_t p = 0; p < polygonTotal; ++p) {
        const int n = fbx->polygonSize(int(p));
        if (!kept[p] || n < 2)
            continue;
        const std::size_t begin = std::size_t(fbx->polygonStart(int(p)));
        const int *polygon = fileCorners.data() + begin;
        const zvm::Vector3 *polygonNormals = normalElement ? cornerNormals.data() + begin : nullptr;
        if (n <= 4) {
            addFace(n, polygon, cornerUVs.data() + begin, polygonNormals, polygonShader[p]);
            continue;
        }
        ngon.corners.clear();
        ngon.points.clear();
        QHash<qint32, int> cornerOf;
        for (int k = n - 1; k >= 0; --k) {
            const int v = polygon[k];
            ngon.corners.append(v);
            ngon.setPoint(v, positions[std::size_t(v)]);
        }
        for (int k = 0; k < n; ++k)
            cornerOf.insert(polygon[k], k);
        ngon.triangulate(nullptr);
        for (int t = 0; t + 2 < ngon.triangles.size(); t += 3) {
            int triangle[3];
            zvm::Vector2 triangleUVs[3];
            zvm::Vector3 triangleNormals[3];
            for (int c = 0; c < 3; ++c) {
                triangle[c] = ngon.triangles.at(t + c);
                const std::size_t k = begin + std::size_t(cornerOf.value(triangle[c], 0));
                triangleUVs[c] = cornerUVs[k];
                if (normalElement)
                    triangleNormals[c] = cornerNormals[k];
            }
            addFace(3, triangle, triangleUVs, triangleNormals, polygonShader[p]);
        }
    }
    cornerUVs = std::vector<zvm::Vector2>();
    cornerNormals = std::vector<zvm::Vector3>();
    const int faceCount = int(counts.size());
    mesh->buildFaces(pointCount, faceCount, counts.data(), corners.data());
    for (int v = 0; v < pointCount; ++v)
        mesh->vertexAt(v)->position = positions[std::size_t(v)];
    for (int f = 0; f < faceCount; ++f) {
        KZFace *face = mesh->faceAt(f);
        face->shaderIndex = shaders[std::size_t(f)];
        for (int k = 0; k < 4; ++k)
            face->uvs[k] = uvs[std::size_t(f) * 4 + std::size_t(k)];
    }
    mesh->rebuildEdges();
    mesh->setDirty(KZMeshNode::DirtyAll);
    mesh->updateNormals(0x7fff);

    // The file's normals as a normal tag: each corner of a face of three or four corners turns its
    // computed normal onto the imported one. A zero normal (no value in the file) leaves the
    // corner as computed.
    if (normalElement) {
        auto *tag = new KZTagNormal;
        mesh->appendTag(tag);
        tag->setSelected(false);
        tag->rebuild();
        const zvm::Quaternion toLocal = mesh->rotation.conjugate();
        for (int f = 0; f < faceCount; ++f) {
            const KZFace *face = mesh->faceAt(f);
            KZFaceNormalData *record = tag->faceNormal(f);
            if (!face || !record || face->cornerCount < 3)
                continue;
            for (int c = 0; c < face->cornerCount; ++c) {
                const zvm::Vector3 &to = faceNormals[std::size_t(f) * 4 + std::size_t(c)];
                if (to.lengthSquared() == 0.0f)
                    continue;
                record->rotateCornerTo(c, to, toLocal, *face);
            }
        }
        mesh->setDirty(KZMeshNode::DirtyAll);
    }

    // Creases: the first vertex crease element by control point, then the first edge crease
    // element by edge; a vertex element of the wrong length skips both.
    bool creasesFit = true;
    for (int l = 0; l < fbx->layerCount() && creasesFit; ++l) {
        const KZFbxLayerElementCrease *element = fbx->layer(l)->vertexCrease.get();
        if (!element)
            continue;
        if (element->mapping == KZFbxMapping::ByControlPoint && element->reference == KZFbxReference::Direct) {
            if (element->direct.size() != std::size_t(pointCount))
                creasesFit = false;
            else
                for (int v = 0; v < pointCount; ++v)
                    mesh->vertexAt(v)->weight = float(element->direct[std::size_t(v)]);
        }
        break;
    }
    for (int l = 0; l < fbx->layerCount() && creasesFit; ++l) {
        const KZFbxLayerElementCrease *element = fbx->layer(l)->edgeCrease.get();
        if (!element)
            continue;
        if (element->mapping == KZFbxMapping::ByEdge && element->reference == KZFbxReference::Direct
            && !element->direct.empty() && element->direct.size() == std::size_t(mesh->edgeCount())) {
            for (std::size_t e = 0; e < element->direct.size(); ++e) {
                int v0 = -1, v1 = -1;
                if (!fbx->meshEdgeVertices(int(e), v0, v1))
                    continue;
                if (KZEdge *edge = mesh->findEdge(v0, v1))
                    mesh->storeEdgeWeight(edge, float(element->direct[e]));
            }
        }
        break;
    }

    // Skins: one bone-weight tag each; a cluster without a bone is passed over.
    for (const KZFbxSkin *skin : fbx->deformersOf<KZFbxSkin>()) {
        auto *tag = new KZTagBoneWeight;
        mesh->appendTag(tag);
        solution->pushCommand(new addTagCommand(mesh, tag));
        tag->setSelected(false);
        for (const KZFbxCluster *cluster : skin->clusters) {
            KZBone *bone = cluster && cluster->link ? m_boneMap.value(cluster->link, nullptr) : nullptr;
            if (!bone)
                continue;
            const std::size_t n = std::min(cluster->indices.size(), cluster->weights.size());
            for (std::size_t i = 0; i < n; ++i) {
                const int index = cluster->indices[i];
                if (index < 0 || index >= pointCount) {
                    ++m_skipped;
                    continue;
                }
                KZBoneWeightEntry entry;
                entry.index = index;
                entry.weight = float(cluster->weights[i]);
                entry.bone = bone;
                tag->appendWeight(entry);
            }
        }
    }

    // Blend shapes: one morph tag each, one morph per target shape. Offsets follow the node's
    // global matrix as the vertices do, then the mapping.
    for (const KZFbxBlendShape *blendShape : fbx->deformersOf<KZFbxBlendShape>()) {
        auto *tag = new KZTagMorph;
        mesh->appendTag(tag);
        solution->pushCommand(new addTagCommand(mesh, tag));
        tag->setSelected(false);
        for (const KZFbxBlendShapeChannel *channel : blendShape->channels) {
            if (!channel)
                continue;
            for (const KZFbxShape *shape : channel->targets) {
                if (!shape)
                    continue;
                auto *morph = new KZMorph;
                morph->setName(QString::fromUtf8(shape->name));
                QVector<KZMorphOffset> offsets;
                const std::size_t n = shape->controlPoints.size();
                offsets.reserve(int(std::min(n, std::size_t(pointCount))));
                for (std::size_t i = 0; i < n; ++i) {
                    if (i >= std::size_t(pointCount)) {
                        ++m_skipped;
                        continue;
                    }
                    const zvm::Vector3 d = kzImportFbxPosition(global.multT(shape->controlPoints[i]), m_scale)
                                           - positions[i];
                    KZMorphOffset offset;
                    offset.index = qint32(i);
                    offset.length = d.length();
                    offset.direction = offset.length > 0.0f ? d * (1.0f / offset.length) : zvm::Vector3();
                    offsets.append(offset);
                }
                morph->setOffsets(offsets);
                solution->pushCommand(new addMorphCommand(mesh, tag, morph));
            }
        }
    }

    if (!node->visibility)
        mesh->setVisible(false);
    m_meshes.append(mesh);
}
