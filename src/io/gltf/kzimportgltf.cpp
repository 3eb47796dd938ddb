#include "io/gltf/kzimportgltf.h"

#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "app/kzregularfile.h"
#include "io/gltf/kzgltfreader.h"
#include "io/kzioreport.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "undo/kznodebatch.h"
#include "undo/kzbonecommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMatrix3x3>
#include <QMatrix4x4>
#include <QQuaternion>
#include <QStringList>
#include <QVector3D>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

QString gltfText(const std::string &text)
{
    return QString::fromStdString(text);
}

// A text glTF document (JSON, with its buffers beside it) rather than a binary container: after an
// optional byte-order mark and white space the text opens an object.
bool isTextGltf(const QByteArray &bytes)
{
    int at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size() && (bytes.at(at) == ' ' || bytes.at(at) == '\t' || bytes.at(at) == '\r'
                                 || bytes.at(at) == '\n'))
        ++at;
    return at < bytes.size() && bytes.at(at) == '{';
}

// Reads the file into the model; false with the reason when it is refused, with textGltf set when
// the file is a text glTF document, which is not read.
bool readGltfFile(const std::string &path, kzgltf::ImportModel &model, QString *reason, bool *textGltf,
                  bool *unreadable)
{
    if (path.empty()) {
        *reason = QStringLiteral("no file was given");
        return false;
    }
    QFile file(gltfText(path));
    if (!kzOpenRegularFile(file, reason)) {
        *unreadable = true;
        return false;
    }
    if (file.size() >= qint64(std::numeric_limits<int>::max())) {
        *reason = QStringLiteral("the file is too large");
        return false;
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (isTextGltf(bytes)) {
        *textGltf = true;
        *reason = QStringLiteral("a text glTF document");
        return false;
    }
    return kzgltf::readGLB(std::move(bytes), model, reason);
}

// A refusal's reason as one sentence of the message: its lines joined, bounded in length (it
// may quote names from the file), closed by a full stop.
QString refusalText(const QString &reason)
{
    QString text = reason.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral("; ")).simplified();
    constexpr int longest = 240;
    if (text.size() > longest)
        text = text.left(longest) + QStringLiteral("...");
    if (text.isEmpty())
        text = QStringLiteral("the file could not be read");
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// Refuses, before anything changes, a file whose meshes (each copy a node shows) would not fit the
// memory budget; true when refused, with the message shown.
bool refuseGltfForBudget(const kzgltf::ImportModel &model, const std::string &path)
{
    const qint64 MB = qint64(1) << 20;
    const QLocale locale;
    const QString name = QFileInfo(gltfText(path)).fileName();
    const qint64 bytes = gltfImportBytes(model);
    const qint64 repeated = gltfRepeatBytes(model);
    QString text;
    if (repeated > gltfMostRepeatBytes) {
        // A small file whose nodes show a large mesh many times never costs gigabytes, however
        // much memory is free.
        text = QCoreApplication::translate("KZImportGLTF", "%1 is not imported: its nodes show its meshes again and again, "
                                                           "and the copies would take about %2 MB, more than the %3 MB "
                                                           "an import may spend on copies.")
                   .arg(name, locale.toString(repeated / MB), locale.toString(gltfMostRepeatBytes / MB));
    } else if (kzmemory::hasRoomFor(bytes)) {
        return false;
    } else {
        text = QCoreApplication::translate("KZImportGLTF", "Not enough memory to import %1. It needs about %2 MB, and %3 MB are left.")
                   .arg(name, locale.toString(bytes / MB), locale.toString(qMax<qint64>(0, kzmemory::roomLeft()) / MB));
    }
    kzmemory::returnFreeMemory();
    if (KZSolution *solution = KZSolution::instance())
        solution->reportError(text);
    return true;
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
        // The base colour factor is the diffuse colour; the view multiplies the texture by it.
        shader->diffuse = QColor::fromRgbF(double(material.baseColor[0]), double(material.baseColor[1]),
                                           double(material.baseColor[2]), double(material.baseColor[3]));
        if (material.baseColorImage >= 0)
            shader->diffuseTexture = textureBase + material.baseColorImage;
        project->addNode(shader);
        tile->updatePreview();
    }
}

// A placed mesh's node transform in scene terms: the world matrix of the glTF node that placed it
// taken apart into translation (centimetres, X mirrored), rotation and scale.
void placeGltfMeshNode(KZMeshNode *node, const kzgltf::ImportNode &placer)
{
    QMatrix4x4 world;
    std::copy(placer.world, placer.world + 16, world.data());
    QVector3D axes[3];
    float scale[3];
    for (int c = 0; c < 3; ++c) {
        axes[c] = world.column(c).toVector3D();
        scale[c] = axes[c].length();
    }
    // A mirroring matrix keeps its mirror in the x scale.
    if (QVector3D::dotProduct(QVector3D::crossProduct(axes[0], axes[1]), axes[2]) < 0.0f)
        scale[0] = -scale[0];
    QMatrix3x3 rotation;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            rotation(r, c) = scale[c] != 0.0f ? axes[c][r] / scale[c] : (r == c ? 1.0f : 0.0f);
    const QQuaternion q = QQuaternion::fromRotationMatrix(rotation).normalized();
    node->translation = zvm::Vector3(-100.0f * world(0, 3), 100.0f * world(1, 3), 100.0f * world(2, 3));
    if (std::isfinite(q.scalar()) && std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()))
        node->rotation = zvm::Quaternion(q.scalar(), q.x(), -q.y(), -q.z());
    node->scale = zvm::Vector3(scale[0], scale[1], scale[2]);
}

// The mesh node of one primitive: its positions (placed, or as stored) in centimetres with X
// mirrored, its triangles with their UVs and the shader of its material.
KZMeshNode *gltfMeshNode(const kzgltf::ImportPrimitive &prim, const std::vector<float> &positions, int shaderBase,
                         std::vector<qint32> &counts, std::vector<qint32> &corners)
{
    const int vertexCount = prim.vertexCount();
    const int faceCount = int(prim.indices.size() / 3);
    counts.assign(size_t(faceCount), 3);
    corners.assign(size_t(faceCount) * 4, 0);
    for (int f = 0; f < faceCount; ++f)
        for (int c = 0; c < 3; ++c)
            corners[size_t(f) * 4 + size_t(c)] = qint32(prim.indices[size_t(f) * 3 + size_t(c)]);

    auto *node = new KZMeshNode;
    node->buildFaces(vertexCount, faceCount, counts.data(), corners.data());
    const float *p = positions.data();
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
    return node;
}

// One mesh node per primitive of each copy of a mesh (one copy per node that shows it, placed by
// that node; one as stored for a skinned mesh or one no node shows), listed in made in the
// model's order: mesh by mesh, copy by copy. Returns the number of triangles.
qint64 buildGltfMeshes(const kzgltf::ImportModel &model, KZProject *project, int shaderBase,
                       std::vector<KZMeshNode *> &made)
{
    qDebug() << "meshes.size" << int(model.meshes.size());
    qint64 triangles = 0;
    std::vector<qint32> counts;
    std::vector<qint32> corners;
    std::vector<float> placed;
    for (const kzgltf::ImportMesh &mesh : model.meshes) {
        for (int copy = 0; copy < mesh.copies(); ++copy) {
            const kzgltf::ImportNode *placer = mesh.nodes.empty() ? nullptr : &model.nodes[size_t(mesh.nodes[size_t(copy)])];
            for (const kzgltf::ImportPrimitive &prim : mesh.primitives) {
                qDebug() << "prim.vertices.size()" << prim.vertexCount();
                qDebug() << "prim.uv0.size()" << prim.uvCount();
                // The reader checked that every placement is finite.
                if (placer)
                    kzgltf::placePositions(*placer, prim.positions, &placed);
                KZMeshNode *node = gltfMeshNode(prim, placer ? placed : prim.positions, shaderBase, counts, corners);
                triangles += node->faceCount();
                if (placer)
                    placeGltfMeshNode(node, *placer);
                node->rebuildEdges();
                node->setDirty(KZMeshNode::DirtyAll);
                project->addNode(node);
                node->setName(gltfText(prim.name));
                made.push_back(node);
            }
        }
    }
    return triangles;
}

// Turns a bone to point from its head the way of to (away from its head), its tail length away;
// false when that gives no direction.
bool aimGltfBone(KZBone *bone, const zvm::Vector3 &to, float length)
{
    const float norm = to.length();
    if (!(norm > 0.0f) || !std::isfinite(norm) || !(length > 0.0f) || !std::isfinite(length))
        return false;
    zvm::Quaternion r;
    r.setDirection(to * (-1.0f / norm), zvm::Vector3(0.0f, 0.0f, -1.0f));
    if (!std::isfinite(r.w) || !std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z))
        return false;
    bone->rotation = r;
    bone->lengthScale = length * 0.01f;
    return true;
}

// The file gives no tails; they are placed as Blender places a glTF skeleton's: a bone with child
// joints points at the centre of their heads, as long as the way to the nearest (with one child
// joint, its tail is on that joint's head); a bone without (a head, a hand, a foot) continues its
// parent bone's direction at its parent's length. A root bone without child joints keeps the
// default shape. Parents are placed before their children.
void aimGltfBoneTails(const kzgltf::ImportModel &model, const QHash<int, KZBone *> &boneOfNode)
{
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const kzgltf::ImportNode &node = model.nodes[size_t(stack.back())];
        stack.pop_back();
        KZBone *bone = boneOfNode.value(node.index);
        zvm::Vector3 sum;
        float nearest = std::numeric_limits<float>::infinity();
        for (int c = node.firstChild; c >= 0; c = model.nodes[size_t(c)].nextSibling) {
            stack.push_back(c);
            const KZBone *child = bone ? boneOfNode.value(c) : nullptr;
            const zvm::Vector3 way = child ? child->translation - bone->translation : zvm::Vector3();
            const float length = way.length();
            if (length > 0.0f && std::isfinite(length)) {
                sum += way;
                nearest = std::min(nearest, length);
            }
        }
        if (!bone)
            continue;
        // A centre of the heads on the bone's own head (children on opposite sides) gives no way.
        bool aimed = std::isfinite(nearest) && sum.length() > 1e-3f * nearest && aimGltfBone(bone, sum, nearest);
        const KZBone *parent = node.parent >= 1 ? boneOfNode.value(node.parent) : nullptr;
        if (!aimed && parent) {
            bone->rotation = parent->rotation;
            bone->lengthScale = parent->lengthScale;
            aimed = true;
        }
        if (aimed)
            bone->updateShape();
    }
}

// Holds a skeleton's hierarchy while bones are added in bulk; the release derives it once.
class HierarchyHold
{
public:
    explicit HierarchyHold(KZBoneContainer *container) : m_container(container) { m_container->holdHierarchy(); }
    // The bones are all added: derives the hierarchy (running out of memory here fails the step).
    void release()
    {
        KZBoneContainer *container = m_container;
        m_container = nullptr;
        container->releaseHierarchy();
    }
    ~HierarchyHold()
    {
        if (!m_container)
            return;
        // A step that failed on the way unwinds: running out of memory again here must not end
        // the program. The step's bones are taken back, and each undo derives the hierarchy.
        try {
            m_container->releaseHierarchy();
        } catch (const std::bad_alloc &) {
        }
    }
    HierarchyHold(const HierarchyHold &) = delete;
    HierarchyHold &operator=(const HierarchyHold &) = delete;

private:
    KZBoneContainer *m_container;
};

// The bones of the skeleton nodes under one container; returns the bone of each node position.
QHash<int, KZBone *> buildGltfBones(const kzgltf::ImportModel &model, KZProject *project, KZSolution *solution)
{
    qDebug() << "nodes.size" << int(model.nodes.size());
    std::vector<int> boneNodes;
    for (const kzgltf::ImportNode &node : model.nodes)
        if (node.isBone)
            boneNodes.push_back(int(&node - model.nodes.data()));
    qDebug() << "bones.size" << int(boneNodes.size());
    QHash<int, KZBone *> boneOfNode;
    if (boneNodes.empty())
        return boneOfNode;

    auto *container = new KZBoneContainer;
    project->addNode(container);
    // The hierarchy is derived once, after the last bone, instead of once per added bone; each
    // bone is a step of the import's macro.
    HierarchyHold hold(container);
    // A bone is the step's own until its command hands it to the container: a step that fails
    // before (out of memory) frees those it still holds.
    std::unordered_map<int, std::unique_ptr<KZBone>> pending;
    for (int position : boneNodes) {
        const kzgltf::ImportNode &node = model.nodes[size_t(position)];
        std::unique_ptr<KZBone> owned(new KZBone);
        KZBone *bone = owned.get();
        pending[node.index] = std::move(owned);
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
    aimGltfBoneTails(model, boneOfNode);
    // Parents before children, so that each bone is added under its parent's bone.
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        const kzgltf::ImportNode &node = model.nodes[size_t(n)];
        if (KZBone *bone = boneOfNode.value(n)) {
            KZBone *parent = node.parent >= 1 ? boneOfNode.value(node.parent) : nullptr;
            auto *command = new addBoneCommand(container, bone, parent);
            pending[n].release();  // the container's now
            solution->pushCommand(command);
        }
        std::vector<int> children;
        for (int c = node.firstChild; c >= 0; c = model.nodes[size_t(c)].nextSibling)
            children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    hold.release();
    return boneOfNode;
}

// The weights of one skinned primitive as entries of its mesh node: each vertex's weights above 0
// with the bones of their joints (a bone named twice by a vertex gets the sum), as shares of
// their sum. The format wants a vertex's weights to add up to one; files written from other
// formats' skins often miss by a few percent or more, and the deform would then move such
// vertices by that much more or less than their bones. jointBones holds the bone of each joint of
// the skin.
std::vector<KZBoneWeightEntry> gltfWeightEntries(const kzgltf::ImportPrimitive &prim,
                                                 const std::vector<KZBone *> &jointBones)
{
    std::vector<KZBoneWeightEntry> entries;
    const int vertexCount = prim.vertexCount();
    for (int v = 0; v < vertexCount; ++v) {
        // The vertex's bones and their weights, summed in double so that four large finite
        // weights cannot overflow.
        KZBone *bones[4] = {};
        double weights[4] = {};
        int count = 0;
        double sum = 0.0;
        for (size_t k = size_t(v) * 4; k < size_t(v) * 4 + 4; ++k) {
            const float weight = prim.weights[k];
            KZBone *bone = prim.joints[k] < jointBones.size() ? jointBones[prim.joints[k]] : nullptr;
            if (!(weight > 0.0f) || !bone)
                continue;
            int e = 0;
            while (e < count && bones[e] != bone)
                ++e;
            bones[e] = bone;
            weights[e] += double(weight);
            count = std::max(count, e + 1);
            sum += double(weight);
        }
        for (int e = 0; e < count; ++e) {
            KZBoneWeightEntry entry;
            entry.index = v;
            entry.weight = float(weights[e] / sum);
            entry.bone = bones[e];
            entries.push_back(entry);
        }
    }
    return entries;
}

// Binds every mesh node of a skinned primitive to the bones of its skin as the other rigged
// imports do: a bone-weight tag with the primitive's weights (vertex k of the node is position k
// of the primitive), then a bone-deform modifier, so that the mesh follows the posed skeleton.
// Each is a step of the import's macro.
void bindGltfSkins(const kzgltf::ImportModel &model, KZProject *project, KZSolution *solution,
                   const std::vector<KZMeshNode *> &made, const QHash<int, KZBone *> &boneOfNode)
{
    size_t next = 0;
    for (const kzgltf::ImportMesh &mesh : model.meshes) {
        std::vector<KZBone *> jointBones;
        if (mesh.skin >= 0) {
            for (int joint : model.skins[size_t(mesh.skin)].joints)
                jointBones.push_back(boneOfNode.value(joint + 1));
        }
        // A skinned mesh comes in as one copy; every copy of another is left unbound.
        if (mesh.skin < 0) {
            next += size_t(mesh.copies()) * mesh.primitives.size();
            continue;
        }
        for (const kzgltf::ImportPrimitive &prim : mesh.primitives) {
            KZMeshNode *node = made[next++];
            if (!prim.hasSkin())
                continue;
            const std::vector<KZBoneWeightEntry> entries = gltfWeightEntries(prim, jointBones);
            if (entries.empty())
                continue;
            auto *tag = new KZTagBoneWeight;
            node->appendTag(tag);
            solution->pushCommand(new addTagCommand(node, tag));
            tag->setSelected(false);
            tag->reserveEntries(int(entries.size()));
            for (const KZBoneWeightEntry &entry : entries)
                tag->appendWeight(entry);
            tag->requestIndex();
            project->insertModifier(node->item(), new KZModBoneDeformNode, true);
        }
    }
}

// Whether a primitive of the mesh has a base colour texture on its second UV map (or a later one).
bool gltfTextureOnSecondUVs(const kzgltf::ImportModel &model, const kzgltf::ImportMesh &mesh)
{
    for (const kzgltf::ImportPrimitive &prim : mesh.primitives) {
        const kzgltf::ImportMaterial *material =
            prim.material >= 0 && size_t(prim.material) < model.materials.size() ? &model.materials[size_t(prim.material)] : nullptr;
        if (material && material->baseColorImage >= 0 && material->baseColorUVs >= 1)
            return true;
    }
    return false;
}

// The meshes for which chosen is true, as the notes name them ("Face", mesh 2, 3 more); empty for none.
QString gltfMeshNames(const kzgltf::ImportModel &model, const std::function<bool(const kzgltf::ImportMesh &)> &chosen)
{
    QStringList names;
    int count = 0;
    constexpr int named = 8;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        const kzgltf::ImportMesh &mesh = model.meshes[m];
        if (!chosen(mesh))
            continue;
        if (++count > named)
            continue;
        // The names come from the file: bounded, and a mesh without one by its index.
        QString name = gltfText(mesh.name).simplified();
        if (name.size() > 64)
            name = name.left(64) + QStringLiteral("...");
        names << (name.isEmpty() ? QStringLiteral("mesh %1").arg(m) : QLatin1Char('"') + name + QLatin1Char('"'));
    }
    if (count > named)
        names << QCoreApplication::translate("KZImportGLTF", "%n more", nullptr, count - named);
    return names.join(QStringLiteral(", "));
}

// Names the meshes whose morph targets or second UV map were left out, and those whose base
// colour texture lies on that map, in the status line and the log.
void reportGltfLeftOut(const kzgltf::ImportModel &model, const std::string &path)
{
    const QString file = QFileInfo(gltfText(path)).fileName();
    QStringList notes;
    const QString morphed = gltfMeshNames(model, [](const kzgltf::ImportMesh &mesh) { return mesh.hasMorphTargets; });
    if (!morphed.isEmpty())
        notes << QCoreApplication::translate("KZImportGLTF", "%1: the morph targets of %2 were left out: glTF morph "
                                                             "targets are not imported.")
                     .arg(file, morphed);
    const QString mapped = gltfMeshNames(model, [](const kzgltf::ImportMesh &mesh) { return mesh.hasSecondUVs; });
    if (!mapped.isEmpty())
        notes << QCoreApplication::translate("KZImportGLTF", "%1: the second UV map of %2 was left out: glTF meshes "
                                                             "come in with their first UV map only.")
                     .arg(file, mapped);
    const QString textured = gltfMeshNames(
        model, [&model](const kzgltf::ImportMesh &mesh) { return gltfTextureOnSecondUVs(model, mesh); });
    if (!textured.isEmpty())
        notes << QCoreApplication::translate("KZImportGLTF", "%1: the base colour texture of %2 lies on the second UV "
                                                             "map and is shown on the first.")
                     .arg(file, textured);
    kzio::reportLeftOut(notes, 1);
}

} // namespace

namespace {

// What one copy of the mesh costs once imported and drawn, at the import's peak: what its records
// take (kzresultlimit::bytesFor) is about half of it. Measured in the window (bench_gltf
// --copies-run, the peak resident memory of 80 copies less that of 20): a 20,000-triangle grid of
// 10,201 vertices took 9.2 MB a copy and a strip of 20,000 vertices and 19,998 triangles 10.7 MB,
// some 164 bytes a vertex and 398 a face (the records, edges and normals, the arrays drawn and the
// positions placed meanwhile); 20,000 mesh nodes of one triangle took about 13 KB a node (the
// node with its records' first blocks, its tree row, its undo command and its drawing record).
qint64 gltfCopyBytes(const kzgltf::ImportMesh &mesh)
{
    constexpr qint64 nodeBytes = 12 * 1024;
    constexpr qint64 vertexBytes = 168;
    constexpr qint64 faceBytes = 408;
    qint64 bytes = 0;
    for (const kzgltf::ImportPrimitive &prim : mesh.primitives)
        bytes += nodeBytes + vertexBytes * prim.vertexCount() + faceBytes * qint64(prim.indices.size() / 3);
    return bytes;
}

} // namespace

qint64 gltfImportBytes(const kzgltf::ImportModel &model)
{
    qint64 bytes = 0;
    for (const kzgltf::ImportMesh &mesh : model.meshes)
        bytes += qint64(mesh.copies()) * gltfCopyBytes(mesh);
    return bytes;
}

qint64 gltfRepeatBytes(const kzgltf::ImportModel &model)
{
    qint64 bytes = 0;
    for (const kzgltf::ImportMesh &mesh : model.meshes)
        bytes += qint64(mesh.copies() - 1) * gltfCopyBytes(mesh);
    return bytes;
}

bool importGLTF(const std::string &path)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return false;

    if (path.empty()) {
        const QString text = QCoreApplication::translate("KZImportGLTF", "No glTF file was given to import.");
        qWarning().noquote() << text;
        solution->message(text, 1);
        return false;
    }
    kzgltf::ImportModel model;
    model.path = path;
    QString reason;
    bool textGltf = false;
    bool unreadable = false;
    if (!readGltfFile(path, model, &reason, &textGltf, &unreadable)) {
        if (unreadable) {
            // Missing, unreadable or not a regular file: named, rather than an unknown error.
            const QString text = QCoreApplication::translate("KZImportGLTF", "Could not read %1: %2")
                                     .arg(QFileInfo(gltfText(path)).fileName(), reason);
            qWarning().noquote() << text;
            solution->message(text, 1);
            return false;
        }
        if (textGltf) {
            const QString text = QCoreApplication::translate("KZImportGLTF",
                                                             "%1 is a text glTF file, which is not read: save the model "
                                                             "as binary glTF (.glb) and import that.")
                                     .arg(QFileInfo(gltfText(path)).fileName());
            qWarning().noquote() << text;
            solution->message(text, 1);
            return false;
        }
        qDebug().noquote() << "Unknown Error." << reason;
        const QString text = QCoreApplication::translate("KZImportGLTF", "%1 cannot be imported: %2")
                                 .arg(QFileInfo(gltfText(path)).fileName(), refusalText(reason));
        qWarning().noquote() << text;
        solution->message(text, 1);
        return false;
    }
    if (refuseGltfForBudget(model, path))
        return false;
    qDebug().noquote() << gltfText(model.assetExtras);
    qDebug() << "Finished.";
    qDebug() << (model.vrm ? "VRM" : "GLB");
    qDebug() << "extensions " << model.extensionCount;

    // The import is one undo step: one undo takes it back whole, and a step that runs out of
    // memory on the way is taken back whole (the stack's limit would drop the oldest of many
    // steps of their own). The batch keeps the tree's work to its end.
    KZUndoMacro macro(solution, QCoreApplication::translate("KZImportGLTF", "Import glTF"));
    auto batch = std::make_unique<KZNodeBatch>();
    const int textureBase = project->textureCount();
    buildGltfTextures(model, project);
    const int shaderBase = project->shaderCount();
    buildGltfShaders(model, project, textureBase);
    std::vector<KZMeshNode *> meshNodes;
    const qint64 triangles = buildGltfMeshes(model, project, shaderBase, meshNodes);
    const QHash<int, KZBone *> boneOfNode = buildGltfBones(model, project, solution);
    bindGltfSkins(model, project, solution, meshNodes, boneOfNode);
    batch->end();
    macro.end();
    qDebug() << "totalTriCount" << triangles;
    qDebug() << "loaded.";

    if (KZSolutionHost *host = solution->host()) {
        host->resetTool();
        host->onNodeChanged(nullptr, 0);
    }
    reportGltfLeftOut(model, path);
    project->setAnimationFrame(0);
    solution->updateViews(-1);
    return true;
}
