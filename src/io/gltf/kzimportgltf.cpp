#include "io/gltf/kzimportgltf.h"

#include "io/gltf/kzgltfreader.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "undo/kzbonecommands.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QtDebug>

#include <limits>

namespace {

QString gltfText(const std::string &text)
{
    return QString::fromStdString(text);
}

bool readGltfFile(const std::string &path, kzgltf::ImportModel &model, QString *reason)
{
    if (path.empty()) {
        *reason = QStringLiteral("no file was given");
        return false;
    }
    QFile file(gltfText(path));
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    if (file.size() >= qint64(std::numeric_limits<int>::max())) {
        *reason = QStringLiteral("the file is too large");
        return false;
    }
    QByteArray bytes = file.readAll();
    file.close();
    return kzgltf::readGLB(std::move(bytes), model, reason);
}

void buildGltfTextures(const kzgltf::ImportModel &model, KZProject *project)
{
    const int base = project->textureCount();
    for (size_t i = 0; i < model.images.size(); ++i) {
        const kzgltf::ImportImage &image = model.images[i];
        auto *texture = new KZEmbeddedTextureNode;
        texture->setImage(image.image);
        texture->setLoaded(!image.image.isNull());
        project->addNode(texture);
        KZTextureNode *added = project->texture(base + int(i));
        const QString name = gltfText(image.name);
        if (KZTextureItem *tile = added ? added->textureItem() : nullptr)
            tile->setName(name);
        else if (added)
            added->setName(name);
    }
}

void buildGltfShaders(const kzgltf::ImportModel &model, KZProject *project, int textureBase)
{
    for (const kzgltf::ImportMaterial &material : model.materials) {
        // The tile joins the material panel when the node is added.
        auto *tile = new KZShaderItem(N_BASICSHADER);
        tile->setName(gltfText(material.name));
        auto *shader = qobject_cast<KZBasicShaderNode *>(tile->node());
        if (material.baseColorImage >= 0)
            shader->diffuseTexture = textureBase + material.baseColorImage;
        project->addNode(shader);
        tile->updatePreview();
    }
}

// One mesh node per primitive; returns the number of triangles.
qint64 buildGltfMeshes(const kzgltf::ImportModel &model, KZProject *project, int shaderBase)
{
    qDebug() << "meshes.size" << int(model.meshes.size());
    qint64 triangles = 0;
    std::vector<qint32> counts;
    std::vector<qint32> corners;
    for (const kzgltf::ImportMesh &mesh : model.meshes) {
        for (const kzgltf::ImportPrimitive &prim : mesh.primitives) {
            qDebug() << "prim.vertices.size()" << prim.vertexCount();
            qDebug() << "prim.uv0.size()" << prim.uvCount();
            const int vertexCount = prim.vertexCount();
            const int faceCount = int(prim.indices.size() / 3);
            triangles += faceCount;
            counts.assign(size_t(faceCount), 3);
            corners.assign(size_t(faceCount) * 4, 0);
            for (int f = 0; f < faceCount; ++f)
                for (int c = 0; c < 3; ++c)
                    corners[size_t(f) * 4 + size_t(c)] = qint32(prim.indices[size_t(f) * 3 + size_t(c)]);

            auto *node = new KZMeshNode;
            node->buildFaces(vertexCount, faceCount, counts.data(), corners.data());
            const float *p = prim.positions.data();
            for (int v = 0; v < vertexCount; ++v, p += 3)
                node->vertexAt(v)->position = zvm::Vector3(-100.0f * p[0], 100.0f * p[1], 100.0f * p[2]);
            const int uvCount = prim.uvCount();
            const int shader = prim.material >= 0 ? shaderBase + prim.material : -1;
            for (int f = 0; f < faceCount; ++f) {
                KZFace *face = node->faceAt(f);
                for (int c = 0; c < 3; ++c) {
                    const int v = corners[size_t(f) * 4 + size_t(c)];
                    face->uvs[c] = v < uvCount ? zvm::Vector2(prim.uv0[size_t(v) * 2], prim.uv0[size_t(v) * 2 + 1])
                                               : zvm::Vector2(0.0f, 0.0f);
                }
                face->shaderIndex = shader;
            }
            node->rebuildEdges();
            node->setDirty(KZMeshNode::DirtyAll);
            project->addNode(node);
            node->setName(gltfText(prim.name));
        }
    }
    return triangles;
}

void buildGltfBones(const kzgltf::ImportModel &model, KZProject *project, KZSolution *solution)
{
    qDebug() << "nodes.size" << int(model.nodes.size());
    std::vector<int> boneNodes;
    for (const kzgltf::ImportNode &node : model.nodes)
        if (node.isBone)
            boneNodes.push_back(int(&node - model.nodes.data()));
    qDebug() << "bones.size" << int(boneNodes.size());
    if (boneNodes.empty())
        return;

    auto *container = new KZBoneContainer;
    project->addNode(container);
    QHash<int, KZBone *> boneOfNode;
    for (int position : boneNodes) {
        const kzgltf::ImportNode &node = model.nodes[size_t(position)];
        auto *bone = new KZBone;
        bone->setName(gltfText(node.name));
        // The head in scene space: where the skin was bound when the file says so, else the node's
        // origin with its parents' transforms applied. Metres to centimetres, X mirrored as the
        // mesh vertices are.
        const float *head = node.hasBindPosition ? node.bindPosition : node.position;
        bone->translation = zvm::Vector3(-100.0f * head[0], 100.0f * head[1], 100.0f * head[2]);
        bone->updateShape();
        boneOfNode.insert(node.index, bone);
        if (node.index != position)
            qDebug() << "!!!!!!!!!!!!!!!!!!!!" << node.index << position;
        qDebug() << gltfText(node.name) << node.index;
    }
    // Parents before children, so that each bone is added under its parent's bone.
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        const kzgltf::ImportNode &node = model.nodes[size_t(n)];
        if (KZBone *bone = boneOfNode.value(n)) {
            KZBone *parent = node.parent >= 1 ? boneOfNode.value(node.parent) : nullptr;
            solution->pushCommand(new addBoneCommand(container, bone, parent));
        }
        std::vector<int> children;
        for (int c = node.firstChild; c >= 0; c = model.nodes[size_t(c)].nextSibling)
            children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

} // namespace

bool importGLTF(const std::string &path)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return false;

    kzgltf::ImportModel model;
    model.path = path;
    QString reason;
    if (!readGltfFile(path, model, &reason)) {
        qDebug().noquote() << "Unknown Error." << reason;
        solution->message(QCoreApplication::translate("KZImportGLTF", "Unknown Error."), 1);
        return false;
    }
    qDebug().noquote() << gltfText(model.assetExtras);
    qDebug() << "Finished.";
    qDebug() << (model.vrm ? "VRM" : "GLB");
    qDebug() << "extensions " << model.extensionCount;

    const int textureBase = project->textureCount();
    buildGltfTextures(model, project);
    const int shaderBase = project->shaderCount();
    buildGltfShaders(model, project, textureBase);
    const qint64 triangles = buildGltfMeshes(model, project, shaderBase);
    buildGltfBones(model, project, solution);
    qDebug() << "totalTriCount" << triangles;
    qDebug() << "loaded.";

    if (KZSolutionHost *host = solution->host()) {
        const QList<KZTool *> tools = host->tools();
        if (!tools.isEmpty())
            solution->setCurrentTool(tools.first());
        host->onNodeChanged(nullptr, 0);
    }
    project->setAnimationFrame(0);
    solution->updateViews(-1);
    return true;
}
