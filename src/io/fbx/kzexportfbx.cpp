#include "io/fbx/kzexportfbx.h"

#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/kzexportimages.h"
#include "io/kzioreport.h"
#include "mesh/kzedgetable.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshtransform.h"
#include "mesh/kzuvindexmap.h"
#include "modifiers/kzmergemap.h"
#include "modifiers/kzmodifiernode.h"
#include "modifiers/kzmodsdvnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztexturenode.h"
#include "undo/kzmodifierbake.h"

#include <QDir>
#include <QFileInfo>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A scene position in file terms: (x, y, z) -> (x s, y s, -z s, 1) with s the export's scale.
KZFbxVector4 kzExportFbxPosition(const zvm::Vector3 &v, float scale)
{
    return KZFbxVector4(double(v.x * scale), double(v.y * scale), -double(v.z * scale), 1.0);
}

KZFbxVector4 kzExportFbxColor(const QColor &c)
{
    return KZFbxVector4(c.redF(), c.greenF(), c.blueF());
}

// A rotation through the export mapping: the FBX quaternion (-x, -y, z, w) as Euler degrees.
KZFbxVector4 kzExportFbxRotation(const zvm::Quaternion &q)
{
    return KZExportFBX::toEulerDegrees(-q.x, -q.y, q.z, q.w);
}

bool kzExportFbxIsSubdivision(const KZModifierNode *modifier)
{
    return modifier && modifier->nodeType() == N_MODSDV;
}

KZTagBoneWeight *kzExportFbxWeights(const KZMeshNode *mesh)
{
    auto *tag = mesh ? qobject_cast<KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT)) : nullptr;
    return tag && !tag->isDeleted() ? tag : nullptr;
}

KZTagMorph *kzExportFbxMorphs(const KZMeshNode *mesh)
{
    auto *tag = mesh ? qobject_cast<KZTagMorph *>(mesh->findTag(N_TAGMORPH)) : nullptr;
    return tag && !tag->isDeleted() ? tag : nullptr;
}

// The copy brought up to date: normals, compact numbering, edges, the skin's records.
void kzExportFbxRefresh(KZMeshNode *mesh)
{
    mesh->updateNormals(KZMeshNode::DirtyAll);
    if (mesh->needsCompaction())
        mesh->compact();
    mesh->rebuildEdges();
    mesh->flushPendingChange();
    if (KZTagBoneWeight *weights = kzExportFbxWeights(mesh))
        weights->onMeshChanged(0xffff);
}

// Whether any vertex or edge of the mesh carries a crease.
bool kzExportFbxHasCreases(const KZMeshNode *mesh)
{
    for (const KZVertex *v : mesh->vertices())
        if (v && v->weight != 0.0f)
            return true;
    for (const KZEdge *e : mesh->edges())
        if (e && mesh->edgeWeight(e) != 0.0f)
            return true;
    return false;
}

// The shortest turn that takes the unit vector from onto the unit vector to.
KZFbxMatrix kzExportFbxTurn(const KZFbxVector4 &from, const KZFbxVector4 &to)
{
    double axis[3] = {from[1] * to[2] - from[2] * to[1], from[2] * to[0] - from[0] * to[2],
                      from[0] * to[1] - from[1] * to[0]};
    double w = 1.0 + from[0] * to[0] + from[1] * to[1] + from[2] * to[2];
    if (w < 1e-9) {
        // Opposite directions: half a turn about any axis square to from.
        const bool useX = std::abs(from[0]) < 0.9;
        const double other[3] = {useX ? 1.0 : 0.0, useX ? 0.0 : 1.0, 0.0};
        axis[0] = from[1] * other[2] - from[2] * other[1];
        axis[1] = from[2] * other[0] - from[0] * other[2];
        axis[2] = from[0] * other[1] - from[1] * other[0];
        w = 0.0;
    }
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] + w * w);
    KZFbxMatrix turn;
    turn.setQ(KZFbxQuaternion(axis[0] / length, axis[1] / length, axis[2] / length, w / length));
    return turn;
}

// Unit length, or a zero vector when v is too short to give a direction.
KZFbxVector4 kzExportFbxUnit(const KZFbxVector4 &v, double shortest)
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > shortest) || !std::isfinite(length))
        return KZFbxVector4();
    return KZFbxVector4(v[0] / length, v[1] / length, v[2] / length);
}

// Where a bone's node stands in the world, in file terms. Other tools (Blender among them) draw a
// bone along its node's y axis, so y points along the bone's own tail; a point bone (its tail on its
// head) points at the head of its child bone nearest the tail, or without one continues its
// parent's direction (parentFrame, null for a root). The bone's roll is kept.
KZFbxMatrix kzExportFbxBoneFrame(const KZBone &bone, float scale, const KZFbxMatrix *parentFrame)
{
    const zvm::Quaternion &r = bone.rotation;
    KZFbxMatrix own; // the bone's axis is this frame's z
    own.setQ(KZFbxQuaternion(-r.x, -r.y, r.z, r.w));
    const KZFbxVector4 head = kzExportFbxPosition(bone.restHead(), scale);
    const KZFbxVector4 tail = kzExportFbxPosition(bone.restTail(), scale);
    const double shortest = 1e-6 * std::max(1.0, double(scale));
    KZFbxVector4 aim = kzExportFbxUnit(KZFbxVector4(tail[0] - head[0], tail[1] - head[1], tail[2] - head[2]), shortest);
    const bool point = aim == KZFbxVector4();
    float nearest = std::numeric_limits<float>::infinity();
    for (const KZBone *child : bone.children) {
        if (!point)
            break;
        if (!child || child->isDeleted())
            continue;
        const float apart = (child->restHead() - bone.restTail()).length();
        const KZFbxVector4 p = kzExportFbxPosition(child->restHead(), scale);
        const KZFbxVector4 d = kzExportFbxUnit(KZFbxVector4(p[0] - head[0], p[1] - head[1], p[2] - head[2]), shortest);
        if (apart < nearest && d != KZFbxVector4()) {
            nearest = apart;
            aim = d;
        }
    }
    KZFbxMatrix frame;
    if (aim != KZFbxVector4()) {
        const KZFbxVector4 axis = own.multT(KZFbxVector4(0.0, 0.0, 1.0));
        frame = kzExportFbxTurn(axis, aim) * own * KZFbxMatrix::rotation(KZFbxVector4(90.0, 0.0, 0.0));
    } else {
        frame = parentFrame ? parentFrame->rotationPart() : own * KZFbxMatrix::rotation(KZFbxVector4(90.0, 0.0, 0.0));
    }
    frame.setT(head);
    return frame;
}

} // namespace

KZExportNodeRecord::KZExportNodeRecord() = default;
KZExportNodeRecord::~KZExportNodeRecord() = default;

KZExportFBX::KZExportFBX() = default;

KZExportFBX::~KZExportFBX()
{
    releaseExport();
}

void KZExportFBX::releaseExport()
{
    m_records.clear(); // frees every frozen copy
    m_recordOfNode.clear();
    m_boneNodeOf.clear();
    m_boneOfNode.clear();
    m_boneNodes.clear();
    m_materials.clear();
    m_defaultMaterial = nullptr;
    m_bindPose = nullptr;
    m_document.reset();
    m_images.reset(); // cancels images not committed
}

KZFbxVector4 KZExportFBX::toEulerDegrees(double x, double y, double z, double w)
{
    KZFbxMatrix m;
    m.setQ(KZFbxQuaternion(x, y, z, w));
    return m.getR();
}

KZFbxVector4 KZExportFBX::mapPosition(const zvm::Vector3 &v) const
{
    return kzExportFbxPosition(v, m_scale);
}

bool KZExportFBX::exportFile(const QString &path)
{
    releaseExport();
    m_errorString.clear();
    m_leftOutMorphs = 0;
    m_lostSkins.clear();
    m_leftOutPrimitives.clear();
    m_emptyPrimitives.clear();
    m_path = path;
    KZProject *project = KZProject::instance();
    KZSolution *solution = KZSolution::instance();
    if (!project || !solution)
        return kzio::reportFailure(m_errorString, tr("There is no document to export."));
    qDebug("KZExportFBX::export()");
    qDebug("Autodesk FBX %s", KZFbxManager::versionText().constData());

    KZFbxManager manager;
    KZFbxIOSettings settings;
    if (m_embedMedia) {
        qDebug("EXP_FBX_EMBEDDED");
        settings.setBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", true);
        settings.setBoolProp("Export|AdvOptGrp|Fbx|Texture", true);
        settings.setBoolProp("Export|IncludeGrp|EmbedTextureGrp|EmbedTexture", true);
    }
    if (m_textures)
        settings.setBoolProp("Export|AdvOptGrp|Fbx|Texture", true);

    const QString fileName = QFileInfo(path).fileName();
    KZFbxExporter exporter;
    if (!exporter.initialize(path, m_fileFormat, manager.ioSettings())) {
        qDebug("Call to FbxExporter::Initialize() failed.");
        qDebug().noquote() << "Error returned:" << exporter.errorText();
        return kzio::reportFailure(m_errorString, tr("%1 cannot be exported: %2").arg(fileName, exporter.errorText()));
    }
    if (!m_version.isEmpty())
        exporter.setFileExportVersion(m_version);
    if (m_writeLimit >= 0)
        exporter.setWriteLimit(m_writeLimit);

    m_document = std::make_unique<KZFbxDocument>();
    m_images = std::make_unique<KZExportImages>(QFileInfo(path).absolutePath(), QFileInfo(path).completeBaseName());
    m_document->info.title = project->name().toUtf8();
    m_document->info.comment = project->information().toUtf8();

    // Materials: one per live shader, at the shader's index.
    for (int i = 0; i < project->shaderCount(); ++i)
        exportMaterial(project->shader(i));

    m_bindPose = m_document->create<KZFbxPose>("defaultPose");
    m_bindPose->bindPose = true;
    if (m_boneContainer)
        exportSkeleton(m_boneContainer);

    collectRecords();

    if (m_freeze)
        for (const auto &record : m_records)
            if (record->node->nodeType() == N_MESH)
                freezeMesh(record.get());

    int creased = 0; // meshes written with creases
    for (const auto &record : m_records) {
        const bool mesh = record->node->nodeType() == N_MESH;
        if (mesh && exportMesh(record.get())) {
            const KZMeshNode *written = record->frozen ? record->frozen.get() : qobject_cast<KZMeshNode *>(record->node);
            creased += kzExportFbxHasCreases(written) ? 1 : 0;
            continue;
        }
        if (hasTransform(record->node->nodeType()))
            exportNull(record.get());
    }
    m_document->addPose(m_bindPose);

    QStringList notes;
    if (m_leftOutMorphs > 0)
        notes << tr("%n morph(s) were left out: they change the vertices of the modifier result.", nullptr,
                    m_leftOutMorphs);
    if (!m_lostSkins.isEmpty())
        notes << tr("%1: the skin of %2 was left out: a modifier of its chain does not carry bone weights.", nullptr,
                    m_lostSkins.size())
                     .arg(fileName, QLatin1Char('"') + m_lostSkins.join(QStringLiteral("\", \"")) + QLatin1Char('"'));
    notes << primitiveNotes(fileName);
    // COLLADA has no creases: the file is written without them, and the user is told (with the
    // notes above when there are any, which the status line would otherwise lose).
    if (m_fileFormat == KZFbxExporter::Collada && creased > 0) {
        const QString creases =
            tr("%1: COLLADA has no creases; the creases of %n mesh(es) were left out.", nullptr, creased).arg(fileName);
        if (notes.isEmpty())
            solution->message(creases, 2);
        else
            notes << creases;
    }
    kzio::reportLeftOut(notes, 1);

    // The texture images beside the file replace their targets just before the file does.
    if (!m_images->write(m_errorString)) {
        releaseExport();
        return false;
    }
    bool imagesRefused = false;
    exporter.setBeforeCommit([this, &imagesRefused] {
        imagesRefused = !m_images->commit(m_errorString);
        return !imagesRefused;
    });
    manager.setIOSettings(&settings);
    const bool written = exporter.exportDocument(*m_document);
    releaseExport();
    if (imagesRefused)
        return false;
    if (!written) {
        qDebug("Call to FbxExporter::Export() failed.");
        return kzio::reportFailure(m_errorString, tr("%1 cannot be exported: %2").arg(fileName, exporter.errorText()));
    }
    return true;
}

// Records, one per tree item in tree order; with Optimize a leaf that is neither a mesh nor a bone
// container is left out. A primitive's shape is never written: the primitives left out, and those
// written as empty nodes, are kept for the notes.
void KZExportFBX::collectRecords()
{
    const QList<QTreeWidgetItem *> items = allTreeItems(documentNodeTree());
    for (QTreeWidgetItem *item : items) {
        KZNode *node = nodeFromItem(item);
        if (!node)
            continue;
        auto *container = qobject_cast<KZContainerNode *>(node);
        if (container && container->isDeleted())
            continue;
        const quint32 type = node->nodeType();
        if (m_optimize && item->childCount() == 0 && type != N_MESH && type != N_BONECONTAINER) {
            if (isPrimitive(type) && container)
                m_leftOutPrimitives << container->name();
            continue;
        }
        if (isPrimitive(type) && container)
            m_emptyPrimitives << container->name();
        auto record = std::make_unique<KZExportNodeRecord>();
        record->node = node;
        record->item = item;
        record->name = container ? container->name() : QString();
        record->fbxNode = m_document->create<KZFbxNode>(record->name.toUtf8());
        if (hasTransform(type))
            if (auto *null = qobject_cast<KZNullNode *>(node))
                record->srt = null->localSRT();
        m_recordOfNode.insert(node, record.get());
        m_records.push_back(std::move(record));
    }
    for (const auto &record : m_records) {
        // The nearest written ancestor is the parent (an item left out passes its children up).
        KZExportNodeRecord *parent = nullptr;
        for (QTreeWidgetItem *up = record->item->parent(); up && !parent; up = up->parent())
            parent = m_recordOfNode.value(nodeFromItem(up), nullptr);
        record->parent = parent;
        if (parent) {
            parent->children.append(record.get());
            parent->fbxNode->addChild(record->fbxNode);
        } else {
            m_document->rootNode()->addChild(record->fbxNode);
        }
    }
}

// What the notes say of the primitives whose shapes were not written.
QStringList KZExportFBX::primitiveNotes(const QString &fileName) const
{
    const auto quoted = [](const QStringList &names) {
        QStringList list;
        for (const QString &name : names)
            list << QLatin1Char('"') + name + QLatin1Char('"');
        return kzio::listedNames(list);
    };
    QStringList notes;
    if (!m_leftOutPrimitives.isEmpty())
        notes << tr("%1: the primitive(s) %2 were left out: they are not polygonized, and Optimize writes only meshes "
                    "and the nodes above them. Polygonize a primitive to export its shape.",
                    nullptr, m_leftOutPrimitives.size())
                     .arg(fileName, quoted(m_leftOutPrimitives));
    if (!m_emptyPrimitives.isEmpty())
        notes << tr("%1: the primitive(s) %2 were written as empty nodes: they are not polygonized. Polygonize a "
                    "primitive to export its shape.",
                    nullptr, m_emptyPrimitives.size())
                     .arg(fileName, quoted(m_emptyPrimitives));
    return notes;
}

void KZExportFBX::exportMaterial(KZShaderNode *shader)
{
    m_materials.push_back(makeMaterial(shader));
}

KZFbxSurfacePhong *KZExportFBX::defaultMaterial()
{
    if (!m_defaultMaterial) {
        m_defaultMaterial = makeMaterial(KZProject::instance()->shader(-1));
        if (m_defaultMaterial->name.isEmpty())
            m_defaultMaterial->name = "Default";
    }
    return m_defaultMaterial;
}

KZFbxSurfacePhong *KZExportFBX::makeMaterial(KZShaderNode *shader)
{
    auto *material = m_document->create<KZFbxSurfacePhong>(shader ? shader->name().toUtf8() : QByteArray());
    auto *basic = qobject_cast<KZBasicShaderNode *>(shader);
    if (!basic || basic->nodeType() != N_BASICSHADER)
        return material; // the layer's Phong defaults
    material->diffuse = kzExportFbxColor(basic->diffuse);
    material->ambient = kzExportFbxColor(basic->ambient);
    material->emissive = kzExportFbxColor(basic->emissive);
    material->specular = kzExportFbxColor(basic->specular);
    material->specularFactor = double(basic->shininess) * 0.01;
    if (basic->diffuseTexture < 0 || !m_textures)
        return material;
    const KZTextureNode *texture = KZProject::instance()->texture(basic->diffuseTexture);
    const QString absolute = texturePath(texture);
    // A texture named by no file would read as black in other programs: the colours stay alone.
    if (absolute.isEmpty())
        return material;
    auto *file = m_document->create<KZFbxFileTexture>(texture->name().toUtf8());
    // The file name is the texture's absolute path, the relative one is taken from the exported
    // file's folder.
    file->fileName = QDir::cleanPath(absolute).toUtf8();
    file->relativeFileName = QFileInfo(m_path).absoluteDir().relativeFilePath(absolute).toUtf8();
    material->connectTexture(KZFbxMaterial::diffuseProperty, file);
    return material;
}

QString KZExportFBX::texturePath(const KZTextureNode *texture)
{
    if (!texture)
        return QString();
    if (const auto *fileTexture = qobject_cast<const KZFileTextureNode *>(texture)) {
        const QString name = fileTexture->fileName();
        if (name.isEmpty() || QDir::isAbsolutePath(name))
            return name;
        return QDir(QFileInfo(KZSolution::instance()->fileName()).absolutePath()).absoluteFilePath(name);
    }
    const QString written = m_images->add(texture);
    return written.isEmpty() ? QString() : QFileInfo(m_path).absoluteDir().filePath(written);
}

void KZExportFBX::exportNull(KZExportNodeRecord *record)
{
    auto *null = m_document->create<KZFbxNull>(record->name.toUtf8());
    KZFbxNode *node = record->fbxNode;
    if (auto *container = qobject_cast<KZContainerNode *>(record->node))
        node->visibility = container->isVisible();
    node->lclTranslation = mapPosition(record->srt.translation);
    node->lclTranslation[3] = 0.0;
    node->lclScaling = KZFbxVector4(record->srt.scale.x, record->srt.scale.y, record->srt.scale.z);
    node->lclRotation = kzExportFbxRotation(record->srt.rotation);
    node->setNodeAttribute(null);
}

void KZExportFBX::exportSkeleton(KZBoneContainer *container)
{
    const QByteArray name = container->name().toUtf8();
    KZFbxNode *root = m_document->create<KZFbxNode>(name);
    root->setNodeAttribute(m_document->create<KZFbxSkeleton>(name));
    // No geometric rotation: a pivot turn meant for the destination pivot set is not part of the
    // file, and written as the node's GeometricRotation it would turn the whole skeleton in other
    // readers.
    m_document->rootNode()->addChild(root);
    const double s = double(m_scale);
    QHash<const KZBone *, KZFbxMatrix> frameOf; // each written bone's node in the world
    for (KZBone *bone : container->hierarchy()) {
        if (!bone || bone->isDeleted())
            continue;
        const QByteArray boneName = bone->name().toUtf8();
        KZFbxNode *node = m_document->create<KZFbxNode>(boneName);
        auto *skeleton = m_document->create<KZFbxSkeleton>(boneName);
        skeleton->skeletonType = KZFbxSkeleton::SkeletonType::LimbNode;
        skeleton->size = double(bone->lengthScale) * s;
        skeleton->tailLength = double((bone->restTail() - bone->restHead()).length()) * s;
        node->setNodeAttribute(skeleton);
        m_boneNodeOf.insert(bone, node);
        m_boneOfNode.insert(node, bone);
        m_boneNodes.push_back(node);
        auto *parent = qobject_cast<KZBone *>(bone->ctrlParent());
        KZFbxNode *parentNode = parent ? m_boneNodeOf.value(parent, nullptr) : nullptr;
        const auto parentFrame = parentNode ? frameOf.constFind(parent) : frameOf.constEnd();
        const KZFbxMatrix frame =
            kzExportFbxBoneFrame(*bone, m_scale, parentFrame != frameOf.constEnd() ? &parentFrame.value() : nullptr);
        frameOf.insert(bone, frame);
        const KZFbxMatrix local = parentNode ? parentFrame.value().inverse() * frame : frame;
        const KZFbxVector4 t = local.getT();
        node->lclTranslation = KZFbxVector4(t[0], t[1], t[2]);
        node->lclRotation = local.getR();
        (parentNode ? parentNode : root)->addChild(node);
        m_bindPose->add(node, node->evaluateGlobalTransform(), false, true);

        bool leaf = true;
        for (const KZBone *child : bone->children)
            leaf = leaf && (!child || child->isDeleted());
        if (!leaf || m_tailEnd == 0)
            continue;
        KZFbxNode *end = m_document->create<KZFbxNode>(boneName);
        if (m_tailEnd == 1) {
            end->setNodeAttribute(m_document->create<KZFbxNull>(boneName));
        } else {
            auto *limb = m_document->create<KZFbxSkeleton>(boneName);
            limb->skeletonType = KZFbxSkeleton::SkeletonType::LimbNode;
            end->setNodeAttribute(limb);
        }
        // Either kind stands on the tail, given in the bone's own (turned) frame.
        const KZFbxVector4 e = frame.inverse().multT(mapPosition(bone->restTail()));
        end->lclTranslation = KZFbxVector4(e[0], e[1], e[2]);
        node->addChild(end);
        m_bindPose->add(end, end->evaluateGlobalTransform(), false, true);
    }
}

KZMeshNode *KZExportFBX::freezeMesh(KZExportNodeRecord *record)
{
    auto *mesh = qobject_cast<KZMeshNode *>(record->node);
    if (!mesh)
        return nullptr;
    std::unique_ptr<KZMeshNode> frozen;
    if (mesh->hasModifiers()) {
        if (m_postSubdivision)
            for (const KZModifierStackEntry &entry : mesh->modifierStack())
                if (kzExportFbxIsSubdivision(entry.modifier))
                    if (auto *sdv = qobject_cast<KZModSdvNode *>(entry.modifier))
                        record->subdivisionLevel = std::max(record->subdivisionLevel, sdv->level());
        KZMergeMap map;
        QVector<KZDroppedMorph> dropped;
        frozen.reset(bakeModifierChain(map, mesh, &dropped, m_postSubdivision ? kzExportFbxIsSubdivision : nullptr));
        for (const KZDroppedMorph &morph : qAsConst(dropped))
            qDebug().noquote() << "FBX export: the morph" << morph.name << "changes the modifier result's vertices"
                               << morph.restSlots << "->" << morph.morphSlots << "and is left out";
        m_leftOutMorphs += dropped.size();
        if (bakeLostSkin(mesh, frozen.get()))
            m_lostSkins << mesh->name();
        if (!frozen)
            qDebug().noquote() << "mod size() == 0" << mesh->name();
    }
    if (!frozen)
        frozen = mesh->clone();
    frozen->setName(mesh->name());
    kzExportFbxRefresh(frozen.get());
    record->frozen = std::move(frozen);
    return record->frozen.get();
}

namespace {

// The steps of one mesh's export (KZExportFBX::exportMesh), in the order it runs them.

// The mesh written and what its steps share.
struct KZExportFbxMesh
{
    const KZMeshNode *source = nullptr; // the frozen copy, or the node itself
    KZTransformSRT own;                 // the record's stored transform: the node's frame
    float scale = 1.0f;
    std::vector<int> vertexMap;         // per vertex slot: its control point, -1 for an empty slot
    int pointCount = 0;
    std::vector<const KZFace *> faces;  // faces of two to four corners whose corners are all live
    std::size_t cornerTotal = 0;

    // The control point of a vertex slot, -1 for none (a slot out of range included).
    int pointOf(qint64 slot) const
    {
        return slot >= 0 && std::size_t(slot) < vertexMap.size() ? vertexMap[std::size_t(slot)] : -1;
    }
};

// Source mesh: numbers the live vertices and gathers the faces written. False when no face is.
bool kzExportFbxGather(const KZMeshNode *source, KZExportFbxMesh &mesh)
{
    mesh.source = source;
    const QVector<KZVertex *> &vertexSlots = source->vertices();
    mesh.vertexMap.assign(std::size_t(vertexSlots.size()), -1);
    for (int i = 0; i < vertexSlots.size(); ++i)
        if (vertexSlots.at(i))
            mesh.vertexMap[std::size_t(i)] = mesh.pointCount++;
    mesh.faces.reserve(std::size_t(source->faceCount()));
    for (const KZFace *face : source->faces()) {
        if (!face || face->cornerCount < 2 || face->cornerCount > 4)
            continue;
        bool live = true;
        for (int c = 0; c < face->cornerCount; ++c)
            live = live && mesh.pointOf(face->vertexIndices[c]) >= 0;
        if (live) {
            mesh.faces.push_back(face);
            mesh.cornerTotal += std::size_t(face->cornerCount);
        }
    }
    return !mesh.faces.empty();
}

// Local transform: the node's translation, scaling and rotation relative to the parent record.
void kzExportFbxLocalTransform(KZFbxNode *fbxNode, const KZExportNodeRecord &record, float scale)
{
    const KZTransformSRT &own = record.srt;
    KZTransformSRT local = own;
    if (record.parent) {
        const KZTransformSRT &p = record.parent->srt;
        local.rotation = p.rotation.conjugate() * own.rotation;
        local.scale = zvm::Vector3(p.scale.x != 0.0f ? own.scale.x / p.scale.x : 0.0f,
                                   p.scale.y != 0.0f ? own.scale.y / p.scale.y : 0.0f,
                                   p.scale.z != 0.0f ? own.scale.z / p.scale.z : 0.0f);
        worldToLocal(local.translation, p, own.translation);
    }
    fbxNode->lclTranslation = kzExportFbxPosition(local.translation, scale);
    fbxNode->lclTranslation[3] = 0.0;
    fbxNode->lclScaling = KZFbxVector4(local.scale.x, local.scale.y, local.scale.z);
    fbxNode->lclRotation = kzExportFbxRotation(local.rotation);
}

// Control points in the node's own frame.
void kzExportFbxControlPoints(const KZExportFbxMesh &mesh, KZFbxMesh *fbx)
{
    const QVector<KZVertex *> &vertexSlots = mesh.source->vertices();
    fbx->controlPoints.resize(std::size_t(mesh.pointCount));
    for (int i = 0; i < vertexSlots.size(); ++i) {
        const int k = mesh.vertexMap[std::size_t(i)];
        if (k < 0)
            continue;
        zvm::Vector3 p;
        worldToLocal(p, mesh.own, vertexSlots.at(i)->position);
        fbx->controlPoints[std::size_t(k)] = kzExportFbxPosition(p, mesh.scale);
    }
}

// Normals by polygon vertex, index to direct, turned into the node's frame.
std::unique_ptr<KZFbxLayerElementNormal> kzExportFbxNormals(const KZExportFbxMesh &mesh)
{
    auto normals = std::make_unique<KZFbxLayerElementNormal>();
    normals->name = "Normal";
    normals->mapping = KZFbxMapping::ByPolygonVertex;
    normals->reference = KZFbxReference::IndexToDirect;
    normals->direct.reserve(mesh.cornerTotal);
    normals->index.reserve(mesh.cornerTotal);
    const zvm::Quaternion inverse = mesh.own.rotation.conjugate();
    for (const KZFace *face : mesh.faces) {
        for (int c = 0; c < face->cornerCount; ++c) {
            zvm::Vector3 n = face->normals[c];
            n.mul(inverse);
            normals->index.push_back(int(normals->direct.size()));
            normals->direct.emplace_back(n.x, n.y, -n.z, 1.0);
        }
    }
    return normals;
}

// UVs by polygon vertex as (u, 1 - v): uvReference 0 direct, 1 index, 2 index to direct with equal
// UVs shared.
std::unique_ptr<KZFbxLayerElementUV> kzExportFbxUVs(const KZExportFbxMesh &mesh, int uvReference)
{
    auto uvs = std::make_unique<KZFbxLayerElementUV>();
    uvs->name = "UV";
    uvs->mapping = KZFbxMapping::ByPolygonVertex;
    if (uvReference == 2) {
        uvs->reference = KZFbxReference::IndexToDirect;
        KZUVIndexMap map;
        map.reserve(int(mesh.faces.size()), int(mesh.cornerTotal));
        for (const KZFace *face : mesh.faces)
            map.addUVs(face->cornerCount, face->uvs);
        uvs->direct.reserve(std::size_t(map.uvs().size()));
        for (const zvm::Vector2 &uv : map.uvs())
            uvs->direct.emplace_back(uv.x, 1.0 - double(uv.y));
        uvs->index.reserve(mesh.cornerTotal);
        for (const KZUVIndexRecord &r : map.records())
            for (int c = 0; c < r.cornerCount; ++c)
                uvs->index.push_back(r.indices[c]);
        return uvs;
    }
    uvs->reference = uvReference == 1 ? KZFbxReference::Index : KZFbxReference::Direct;
    uvs->direct.reserve(mesh.cornerTotal);
    for (const KZFace *face : mesh.faces)
        for (int c = 0; c < face->cornerCount; ++c)
            uvs->direct.emplace_back(face->uvs[c].x, 1.0 - double(face->uvs[c].y));
    if (uvReference == 1)
        for (std::size_t k = 0; k < mesh.cornerTotal; ++k)
            uvs->index.push_back(int(k));
    return uvs;
}

// Materials by polygon: the shaders used (below materialCount and held by the project), in order
// of first use, go to usedShaders; each polygon names its position there, -1 for none.
std::unique_ptr<KZFbxLayerElementMaterial> kzExportFbxMaterials(const KZExportFbxMesh &mesh,
                                                                std::size_t materialCount,
                                                                std::vector<int> &usedShaders)
{
    KZProject *project = KZProject::instance();
    QHash<int, int> positionOfShader;
    std::vector<int> facePosition(mesh.faces.size(), -1);
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const int shader = mesh.faces[f]->shaderIndex;
        if (shader < 0 || std::size_t(shader) >= materialCount || !project->shader(shader))
            continue;
        auto it = positionOfShader.constFind(shader);
        if (it == positionOfShader.constEnd()) {
            it = positionOfShader.insert(shader, int(usedShaders.size()));
            usedShaders.push_back(shader);
        }
        facePosition[f] = it.value();
    }
    auto materials = std::make_unique<KZFbxLayerElementMaterial>();
    materials->name = "Material";
    materials->mapping = KZFbxMapping::ByPolygon;
    materials->reference = KZFbxReference::IndexToDirect;
    materials->index = std::move(facePosition);
    return materials;
}

// Polygons: one per face written, corners numbered by control point.
void kzExportFbxPolygons(const KZExportFbxMesh &mesh, KZFbxMesh *fbx)
{
    std::vector<int> corners, starts;
    corners.reserve(mesh.cornerTotal);
    starts.reserve(mesh.faces.size() + 1);
    starts.push_back(0);
    for (const KZFace *face : mesh.faces) {
        for (int c = 0; c < face->cornerCount; ++c)
            corners.push_back(mesh.vertexMap[std::size_t(face->vertexIndices[c])]);
        starts.push_back(int(corners.size()));
    }
    fbx->setPolygons(std::move(corners), std::move(starts));
}

// Where a skin goes: the document, the mesh's node, the written skeleton and its bind pose.
struct KZExportFbxSkinTarget
{
    KZFbxDocument *document = nullptr;
    KZFbxNode *fbxNode = nullptr;
    const QHash<const KZBone *, KZFbxNode *> *boneNodeOf = nullptr;
    KZFbxPose *bindPose = nullptr;
};

// Skin: one cluster per bone of the written skeleton, in order of first use; none without a weight
// that names a live vertex and a written bone.
void kzExportFbxSkin(const KZExportFbxMesh &mesh, KZFbxMesh *fbx, const KZExportFbxSkinTarget &target)
{
    const KZTagBoneWeight *weights = kzExportFbxWeights(mesh.source);
    if (!weights)
        return;
    std::vector<KZBone *> bones;
    std::vector<std::vector<std::pair<int, double>>> groups;
    QHash<const KZBone *, int> groupOf;
    for (int i = 0; i < weights->entryCount(); ++i) {
        const KZBoneWeightEntry &entry = weights->entryAt(i);
        const int point = mesh.pointOf(entry.index);
        if (point < 0 || !entry.bone || entry.bone->isDeleted() || !target.boneNodeOf->contains(entry.bone))
            continue;
        auto it = groupOf.constFind(entry.bone);
        if (it == groupOf.constEnd()) {
            it = groupOf.insert(entry.bone, int(bones.size()));
            bones.push_back(entry.bone);
            groups.emplace_back();
        }
        groups[std::size_t(it.value())].emplace_back(point, double(entry.weight));
    }
    if (bones.empty())
        return;
    auto *skin = target.document->create<KZFbxSkin>();
    const KZFbxMatrix meshGlobal = target.fbxNode->evaluateGlobalTransform();
    for (std::size_t g = 0; g < bones.size(); ++g) {
        KZFbxNode *boneNode = target.boneNodeOf->value(bones[g]);
        auto *cluster = target.document->create<KZFbxCluster>();
        cluster->link = boneNode;
        cluster->transform = meshGlobal;
        cluster->transformLink = boneNode->evaluateGlobalTransform();
        cluster->indices.reserve(groups[g].size());
        cluster->weights.reserve(groups[g].size());
        for (const auto &w : groups[g])
            cluster->addControlPointIndex(w.first, w.second);
        skin->addCluster(cluster);
    }
    target.bindPose->add(target.fbxNode, meshGlobal, false, true);
    fbx->addDeformer(skin);
}

// Morphs as one blend shape, one channel per live morph; each shape starts from the control points.
void kzExportFbxBlendShape(const KZExportFbxMesh &mesh, KZFbxMesh *fbx, KZFbxDocument *document)
{
    const KZTagMorph *morphs = kzExportFbxMorphs(mesh.source);
    if (!morphs)
        return;
    const QVector<KZVertex *> &vertexSlots = mesh.source->vertices();
    auto *blendShape = document->create<KZFbxBlendShape>("Morph");
    for (const KZMorph *morph : morphs->liveMorphs()) {
        auto *channel = document->create<KZFbxBlendShapeChannel>(morphs->name().toUtf8());
        auto *shape = document->create<KZFbxShape>(morph->name().toUtf8());
        shape->controlPoints = fbx->controlPoints;
        for (const KZMorphOffset &offset : morph->offsets()) {
            const int point = mesh.pointOf(offset.index);
            if (point < 0)
                continue;
            zvm::Vector3 p;
            worldToLocal(p, mesh.own, vertexSlots.at(offset.index)->position + offset.direction * offset.length);
            shape->controlPoints[std::size_t(point)] = kzExportFbxPosition(p, mesh.scale);
        }
        channel->addTargetShape(shape, 100.0);
        blendShape->addChannel(channel);
    }
    fbx->addDeformer(blendShape);
}

// The subdivision level written: the one kept out of the freeze, or the first live subdivision of
// an unfrozen mesh; -1 for none.
int kzExportFbxSubdivisionLevel(const KZExportNodeRecord &record, const KZMeshNode *source)
{
    if (record.frozen)
        return record.subdivisionLevel;
    for (const KZModifierStackEntry &entry : source->modifierStack()) {
        auto *sdv = qobject_cast<KZModSdvNode *>(entry.modifier);
        if (sdv && !sdv->isDeleted() && kzExportFbxIsSubdivision(sdv))
            return sdv->level();
    }
    return record.subdivisionLevel;
}

// Creases by control point and by edge of the file's edge array (an edge the mesh's table lacks
// stays 0).
void kzExportFbxCreases(const KZExportFbxMesh &mesh, KZFbxMesh *fbx, KZFbxLayer *layer)
{
    const QVector<KZVertex *> &vertexSlots = mesh.source->vertices();
    auto vertexCrease = std::make_unique<KZFbxLayerElementCrease>();
    vertexCrease->name = "Crease";
    vertexCrease->mapping = KZFbxMapping::ByControlPoint;
    vertexCrease->reference = KZFbxReference::Direct;
    vertexCrease->direct.reserve(std::size_t(mesh.pointCount));
    for (const KZVertex *v : vertexSlots)
        if (v)
            vertexCrease->direct.push_back(double(v->weight));
    layer->vertexCrease = std::move(vertexCrease);
    fbx->buildMeshEdgeArray();
    auto edgeCrease = std::make_unique<KZFbxLayerElementCrease>();
    edgeCrease->name = "CreaseEdge";
    edgeCrease->mapping = KZFbxMapping::ByEdge;
    edgeCrease->reference = KZFbxReference::Direct;
    edgeCrease->direct.assign(fbx->edges.size(), 0.0);
    for (const KZEdge *edge : mesh.source->edges()) {
        if (!edge)
            continue;
        const qint32 a = qint32(edge->lower), b = qint32(edge->higher);
        if (a < 0 || b < 0)
            continue;
        const int va = mesh.pointOf(a), vb = mesh.pointOf(b);
        if (va < 0 || vb < 0)
            continue;
        const int e = fbx->meshEdgeIndex(va, vb);
        if (e >= 0 && std::size_t(e) < edgeCrease->direct.size())
            edgeCrease->direct[std::size_t(e)] = double(mesh.source->edgeWeight(edge));
    }
    layer->edgeCrease = std::move(edgeCrease);
}

// Subdivision settings for a level of 0 or more; creases go with them, and with any mesh that
// carries creases.
void kzExportFbxSubdivision(const KZExportFbxMesh &mesh, KZFbxMesh *fbx, KZFbxLayer *layer, int level)
{
    if (level >= 0) {
        fbx->displaySubdivisions = true;
        fbx->previewDivisionLevels = level;
        fbx->renderDivisionLevels = level;
        fbx->smoothness = KZFbxMesh::Smoothness::Fine;
    }
    if (level >= 0 || kzExportFbxHasCreases(mesh.source))
        kzExportFbxCreases(mesh, fbx, layer);
}

} // namespace

bool KZExportFBX::exportMesh(KZExportNodeRecord *record)
{
    auto *node = qobject_cast<KZMeshNode *>(record->node);
    const KZMeshNode *source = record->frozen ? record->frozen.get() : node;
    KZExportFbxMesh written;
    written.own = record->srt;
    written.scale = m_scale;
    if (!source || !kzExportFbxGather(source, written))
        return false;

    KZFbxMesh *mesh = m_document->create<KZFbxMesh>(source->name().toUtf8());
    KZFbxNode *fbxNode = record->fbxNode;
    fbxNode->visibility = source->isVisible();
    kzExportFbxLocalTransform(fbxNode, *record, m_scale);
    kzExportFbxControlPoints(written, mesh);

    KZFbxLayer *layer = mesh->createLayer();
    if (m_normals)
        layer->normals = kzExportFbxNormals(written);
    if (m_uvs)
        layer->uvs = kzExportFbxUVs(written, m_uvReference);
    std::vector<int> usedShaders;
    layer->materials = kzExportFbxMaterials(written, m_materials.size(), usedShaders);
    for (int shader : usedShaders)
        fbxNode->addMaterial(m_materials[std::size_t(shader)]);
    // COLLADA has no polygons without a material: those get the default material, in the colours
    // the program draws them with.
    std::vector<int> &slotOf = layer->materials->index;
    if (m_fileFormat == KZFbxExporter::Collada && std::find(slotOf.begin(), slotOf.end(), -1) != slotOf.end()) {
        std::replace(slotOf.begin(), slotOf.end(), -1, int(fbxNode->materials.size()));
        fbxNode->addMaterial(defaultMaterial());
    }
    kzExportFbxPolygons(written, mesh);
    fbxNode->setNodeAttribute(mesh);

    KZExportFbxSkinTarget skinTarget;
    skinTarget.document = m_document.get();
    skinTarget.fbxNode = fbxNode;
    skinTarget.boneNodeOf = &m_boneNodeOf;
    skinTarget.bindPose = m_bindPose;
    kzExportFbxSkin(written, mesh, skinTarget);
    kzExportFbxBlendShape(written, mesh, m_document.get());
    kzExportFbxSubdivision(written, mesh, layer, kzExportFbxSubdivisionLevel(*record, source));
    return true;
}
