#include "io/kzrecordbuild.h"

#include "app/kzparallel.h"

#include "io/kzfilereader.h"
#include "io/kzloadcontext.h"
#include "io/kzrecordcapture.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodanchornode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodhairnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "primitives/kzprim3dtextnode.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagfloatvalue.h"
#include "rig/kztaggroup.h"
#include "rig/kztagjoint.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "scene/kzblueprint.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzproctexturenode.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"

#include <QTreeWidget>
#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace kzrecord {

namespace {

void applyPrefix(KZNullNode &node, const KZPrefixRecord &p, const KZLoadContext &context)
{
    node.setName(p.name);
    node.setLocked(p.locked);
    node.setVisible(p.visible);
    node.setScale(p.scale);
    node.setRotation(p.rotation);
    node.setTranslation(p.translation * context.scale);
}

void finishNormal(KZTagNormal &tag, const KZNormalTagRecord &r, KZContainerNode &owner);

// Each morph is entered in the id map; its offsets come as stored (the vertex numbers are the owner
// mesh's, and the tag skips offsets beyond its vertices).
std::unique_ptr<KZTagBase> buildMorphs(const QVector<KZMorphTargetRecord> &morphs, KZLoadContext &context)
{
    auto tag = std::make_unique<KZTagMorph>();
    for (const KZMorphTargetRecord &m : morphs) {
        auto *morph = new KZMorph;
        morph->setName(m.name);
        morph->setValue(m.value);
        morph->setPanelNumber(m.panel);
        QVector<KZMorphOffset> offsets;
        offsets.reserve(m.offsets.size());
        for (const KZMorphOffsetRecord &o : m.offsets)
            offsets.append({o.vertex, o.weight, o.offset});
        morph->setOffsets(offsets);
        tag->addMorph(morph);
        context.enter(m.id, morph);
    }
    return tag;
}

// The entries wait for their bones (resolveBoneWeights); the SDEF set and settings are set now.
std::unique_ptr<KZTagBase> buildBoneWeights(const KZBoneWeightTagRecord &r)
{
    auto tag = std::make_unique<KZTagBoneWeight>();
    for (qint32 v : r.sdefVertices)
        if (v >= 0)
            tag->insertSdefVertex(v);
    KZBoneWeightSettings settings;
    settings.calcMethod = r.sdefMethod;
    settings.normalize = r.sdefFlag != 0;
    settings.blendValue = r.sdefBlend;
    tag->setSettings(settings);
    return tag;
}

KZRigidBodyData rigidBodyData(const KZRigidBodyTagRecord &r)
{
    KZRigidBodyData d;
    d.shapeType = r.shape;
    d.rigidType = r.rigidType;
    d.size = r.size;
    d.linearDamping = r.linearDamping;
    d.angularDamping = r.angularDamping;
    d.restitution = r.restitution;
    d.friction = r.friction;
    d.mass = r.mass;
    d.group = r.group;
    d.collisionMask = r.mask;
    d.scale = r.scale;
    d.rotation = r.rotation;
    d.position = r.position;
    return d;
}

// The connections stay empty until the bone container resolves them.
std::unique_ptr<KZTagBase> buildJoint(const KZJointTagRecord &r)
{
    KZJointData d;
    const float *v = r.values;
    for (float *limit : {d.linearLimit, d.angularLimit}) {
        for (int axis = 0; axis < 3; ++axis) {
            limit[2 * axis] = v[axis];
            limit[2 * axis + 1] = v[3 + axis];
        }
        v += 6;
    }
    for (zvm::Vector3 *vector : {&d.linearSpring, &d.angularSpring, &d.scale}) {
        *vector = zvm::Vector3(v[0], v[1], v[2]);
        v += 3;
    }
    d.rotation = zvm::Quaternion(v[0], v[1], v[2], v[3]);
    d.position = zvm::Vector3(v[4], v[5], v[6]);
    auto tag = std::make_unique<KZTagJoint>();
    tag->setJointData(d, false);
    return tag;
}

std::unique_ptr<KZTagBase> buildConstraint(const KZConstraintTagRecord &r)
{
    KZConstraintData d;
    d.constraintType = r.type;
    d.value = r.value;
    d.ikHierarchy = r.ikHierarchy;
    d.loopCount = r.ikLoops;
    auto tag = std::make_unique<KZTagConstraint>();
    tag->setConstraintData(d);
    return tag;
}

// What a tag needs once it is attached to its owner: the normal tag's records, the rigid body's
// display shape and id, and the references the fix-ups resolve later.
void finishTag(const KZTagRecord &r, KZTagBase &tag, KZContainerNode &owner, KZLoadContext &context)
{
    switch (r.type) {
    case N_TAGNORMAL:
        finishNormal(static_cast<KZTagNormal &>(tag), r.normal, owner);
        break;
    case N_TAGBONEWEIGHT:
        context.pendingWeights.append({&tag, r.boneWeight.entries});
        break;
    case N_TAGRIGID:
        static_cast<KZTagRigidBody &>(tag).setExportNumber(r.rigidBody.index);
        static_cast<KZTagRigidBody &>(tag).setRigidBodyData(rigidBodyData(r.rigidBody), true);
        context.enter(r.rigidBody.id, &tag);
        break;
    case N_TAGJOINT:
        context.pendingLinks.append({&tag, &owner, r.joint.connectionA, r.joint.connectionB});
        break;
    case N_TAGCONST:
        if (r.constraint.target)
            context.pendingLinks.append({&tag, &owner, r.constraint.target, 0});
        break;
    default:
        break;
    }
}

std::unique_ptr<KZTagBase> buildTag(const KZTagRecord &r, KZContainerNode &owner, KZLoadContext &context)
{
    Q_UNUSED(owner)
    switch (r.type) {
    case N_TAGGROUP: {
        auto tag = std::make_unique<KZTagGroup>();
        tag->setGroup(r.group);
        return tag;
    }
    case N_TAGTEXT: {
        auto tag = std::make_unique<KZTagText>();
        tag->setText(r.text);
        return tag;
    }
    case N_TAGFLOAT:
        return std::make_unique<KZTagFloatValue>();
    case N_TAGSEL: {
        auto tag = std::make_unique<KZTagSelection>();
        tag->setStored(r.selection.vertices, r.selection.faces, r.selection.edges, r.selection.corners);
        return tag;
    }
    case N_TAGNORMAL:
        return std::make_unique<KZTagNormal>();
    case N_TAGMORPH:
        return buildMorphs(r.morphs, context);
    case N_TAGBONEWEIGHT:
        return buildBoneWeights(r.boneWeight);
    case N_TAGRIGID:
        return std::make_unique<KZTagRigidBody>();
    case N_TAGJOINT:
        return buildJoint(r.joint);
    case N_TAGCONST:
        return buildConstraint(r.constraint);
    default:
        // Unknown codes have no record and no tag.
        return nullptr;
    }
}

// A stored crease pair that is no longer an edge of the mesh is dropped; the i-th stored face
// record goes to the tag's face record i, and records beyond the tag's are dropped.
void finishNormal(KZTagNormal &tag, const KZNormalTagRecord &r, KZContainerNode &owner)
{
    auto *mesh = qobject_cast<KZMeshNode *>(&owner);
    if (!mesh)
        return;
    for (int i = 0; i + 1 < r.creasePairs.size(); i += 2)
        tag.addCreaseEdge(mesh->findEdge(r.creasePairs.at(i), r.creasePairs.at(i + 1)));
    tag.rebuild();
    for (int i = 0; i < r.faces.size(); ++i) {
        KZFaceNormalData *face = tag.faceNormal(i);
        if (!face)
            break;
        face->faceIndex = r.faces.at(i).face;
        for (int c = 0; c < 4; ++c)
            face->setCorner(c, r.faces.at(i).flags[c], r.faces.at(i).rotation[c]);
    }
}

// The stored edges' keys, and whether a weight needs entering: one that is not +0, or any weight
// once the keys stop ascending (a later pair may then name an earlier edge again).
struct StoredEdges
{
    std::unique_ptr<quint64[]> keys;
    bool weighted = false;
};

StoredEdges storedEdgeKeys(const QVector<KZMeshEdgeRecord> &edges)
{
    StoredEdges out;
    const int count = edges.size();
    out.keys.reset(new quint64[size_t(qMax(1, count))]);
    quint64 *keys = out.keys.get();
    const KZMeshEdgeRecord *records = edges.constData();
    std::atomic<bool> weighted{false};
    KZParallel::forEachSlice(count, KZParallel::slicesFor(count), [&](int begin, int end, int) {
        bool any = false;
        for (int k = begin; k < end; ++k) {
            keys[k] = KZEdge::makeKey(records[k].lower, records[k].higher);
            quint32 bits;
            std::memcpy(&bits, &records[k].weight, 4);
            any = any || bits != 0 || (k > 0 && keys[k] <= KZEdge::makeKey(records[k - 1].lower, records[k - 1].higher));
        }
        if (any)
            weighted.store(true, std::memory_order_relaxed);
    });
    out.weighted = weighted.load();
    return out;
}

// The faces' corner counts and corners, four a face (0 past its count), from the records or the
// file's blocks; written whole in parallel slices, with no zeroing first.
void faceCorners(const KZMeshRecord &m, qint32 *counts, qint32 *corners)
{
    if (m.blocks) {
        forEachFaceBlock(*m.blocks, [&](int f, const char *at) {
            const qint32 count = blockI32(at);
            counts[f] = count;
            for (int c = 0; c < 4; ++c)
                corners[size_t(f) * 4 + size_t(c)] = c < count ? blockI32(at + 4 + 28 * c) : 0;
        });
        return;
    }
    const int faceCount = m.faces.size();
    KZParallel::forEachSlice(faceCount, KZParallel::slicesFor(faceCount), [&](int begin, int end, int) {
        for (int f = begin; f < end; ++f) {
            const KZMeshFaceRecord &record = m.faces.at(f);
            counts[f] = record.count;
            for (int c = 0; c < 4; ++c)
                corners[size_t(f) * 4 + size_t(c)] = c < record.count ? record.corners[c].vertex : 0;
        }
    });
}

// The built records take their stored values: positions (scaled) and weights, the faces' UVs,
// colours and shaders. Each slice fills its own records.
void fillMeshRecords(const KZMeshRecord &m, KZMeshNode &mesh, const KZLoadContext &context)
{
    const int vertexCount = m.vertexCount();
    KZParallel::forEachSlice(vertexCount, KZParallel::slicesFor(vertexCount), [&](int begin, int end, int) {
        for (int v = begin; v < end; ++v) {
            KZVertex *vertex = mesh.vertexAt(v);
            if (m.blocks) {
                const char *at = m.blocks->vertices + 16 * size_t(v);
                vertex->position = zvm::Vector3(blockF32(at), blockF32(at + 4), blockF32(at + 8)) * context.scale;
                vertex->weight = blockF32(at + 12);
            } else {
                vertex->position = m.vertices.at(v).position * context.scale;
                vertex->weight = m.vertices.at(v).weight;
            }
        }
    });
    if (m.blocks) {
        forEachFaceBlock(*m.blocks, [&](int f, const char *at) {
            KZFace *face = mesh.faceAt(f);
            const int count = blockI32(at);
            const char *corner = at + 4;
            for (int c = 0; c < count; ++c, corner += 28) {
                face->uvs[c] = zvm::Vector2(blockF32(corner + 4), blockF32(corner + 8));
                face->setColor(c, zvm::Vector4(blockF32(corner + 12), blockF32(corner + 16), blockF32(corner + 20),
                                               blockF32(corner + 24)));
            }
            face->shaderIndex = context.faceShader(blockI32(corner));
        });
        return;
    }
    const int faceCount = m.faces.size();
    const KZMeshFaceRecord *faces = m.faces.constData();
    KZParallel::forEachSlice(faceCount, KZParallel::slicesFor(faceCount), [&](int begin, int end, int) {
        for (int f = begin; f < end; ++f) {
            const KZMeshFaceRecord &record = faces[f];
            KZFace *face = mesh.faceAt(f);
            for (int c = 0; c < record.count; ++c) {
                face->uvs[c] = record.corners[c].uv;
                face->setColor(c, record.corners[c].color);
            }
            face->shaderIndex = context.faceShader(record.shader);
        }
    });
}

std::unique_ptr<KZMeshNode> buildMesh(const KZNodeRecord &r, KZLoadContext &context)
{
    auto mesh = std::make_unique<KZMeshNode>();
    applyPrefix(*mesh, r.prefix, context);
    const KZMeshRecord &m = r.mesh;
    // The records are built in one go; then each takes its stored values, just before the edge
    // table, which comes with the faces from the same arrays, takes its records.
    const int faceCount = m.faceCount();
    const int vertexCount = m.vertexCount();
    std::unique_ptr<qint32[]> counts(new qint32[size_t(qMax(1, faceCount))]);
    std::unique_ptr<qint32[]> corners(new qint32[size_t(qMax(1, faceCount)) * 4]);
    faceCorners(m, counts.get(), corners.get());
    KZMeshNode *built = mesh.get();
    const auto fill = [&] { fillMeshRecords(m, *built, context); };
    // The stored edges, in the key order the writer keeps, become the edge table when they name
    // exactly the faces' sides; else the table is built from the faces.
    const StoredEdges stored = storedEdgeKeys(m.edges);
    mesh->buildFaces(vertexCount, faceCount, counts.get(), corners.get(), true, fill,
                     {stored.keys.get(), m.edges.size()});
    // Stored edges give their weights to the edges that exist. A new edge's weight is +0, so a
    // stored +0 (most of them) needs no look-up while the stored edges name each pair once, as
    // they do in the key order the writer keeps.
    if (stored.weighted) {
        const quint64 *keys = stored.keys.get();
        bool ascending = true;
        for (int k = 0; k < m.edges.size(); ++k) {
            const KZMeshEdgeRecord &e = m.edges.at(k);
            ascending = ascending && (k == 0 || keys[k] > keys[k - 1]);
            quint32 bits;
            std::memcpy(&bits, &e.weight, 4);
            if (ascending && bits == 0)
                continue;
            if (KZEdge *edge = mesh->findEdgeByKey(keys[k]))
                mesh->storeEdgeWeight(edge, e.weight);
        }
    }
    mesh->setSmoothAngle(m.smoothAngle);
    KZFileReader::readTags(r.tags, *mesh, context);
    // The stored positions are without the tags' offsets (morphs): the tags add them now.
    mesh->applyTags();
    mesh->setDirty(KZMeshNode::DirtyAll);
    mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
    // The first full update finds the edge table built from these faces already.
    mesh->keepEdgesForNextUpdate();
    return mesh;
}

std::unique_ptr<KZPrimitiveNode> buildPrimitive(const KZNodeRecord &r, KZLoadContext &context)
{
    const KZPrimitiveRecord &p = r.primitive;
    const float s = context.scale;
    std::unique_ptr<KZPrimitiveNode> node;
    switch (r.type) {
    case N_SPHERE: {
        auto sphere = std::make_unique<KZPrimSphereNode>();
        sphere->setParameters(p.lengths[0] * s, p.counts[0], p.counts[1]);
        node = std::move(sphere);
        break;
    }
    case N_CUBE: {
        auto cube = std::make_unique<KZPrimCubeNode>();
        cube->setSize(zvm::Vector3(p.lengths[0], p.lengths[1], p.lengths[2]) * s);
        node = std::move(cube);
        break;
    }
    case N_CYLINDER: {
        auto cylinder = std::make_unique<KZPrimCylinderNode>();
        cylinder->setParameters(p.lengths[0] * s, p.lengths[1] * s, p.counts[0], p.counts[1]);
        node = std::move(cylinder);
        break;
    }
    case N_TORUS: {
        auto torus = std::make_unique<KZPrimTorusNode>();
        torus->setParameters(p.lengths[0] * s, p.lengths[1] * s, p.counts[0], p.counts[1]);
        node = std::move(torus);
        break;
    }
    case N_PTEXT: {
        auto text = std::make_unique<KZPrim3DTextNode>();
        // Named before its first build, so that a refusal names it.
        text->setName(r.prefix.name);
        // The page offers pixel sizes 12 to 999; a size outside would make the build useless or
        // endless.
        const int pixelSize = qBound(12, int(p.pixelSize), 999);
        if (pixelSize != p.pixelSize)
            context.warn(QObject::tr("A 3D text's font size %1 was replaced by %2.").arg(p.pixelSize).arg(pixelSize));
        QFont font(p.fontFamily);
        font.setPixelSize(pixelSize);
        font.setBold(p.bold);
        font.setItalic(p.italic);
        const float depth = std::isfinite(p.lengths[0]) ? p.lengths[0] * s : text->depth();
        text->setParameters(p.text, font, depth, p.alignment);
        node = std::move(text);
        break;
    }
    case N_PLANE: {
        auto plane = std::make_unique<KZPrimPlaneNode>();
        plane->setParameters(zvm::Vector2(p.lengths[0] * s, p.lengths[1] * s), p.counts[0], p.counts[1]);
        node = std::move(plane);
        break;
    }
    default:
        return nullptr;
    }
    applyPrefix(*node, r.prefix, context);
    node->setShaderIndex(context.primitiveShader(p.shader));
    node->regenerate();
    KZFileReader::readTags(r.tags, *node, context);
    return node;
}

KZBoneKey buildKey(const KZBoneKeyRecord &k)
{
    KZBoneKey key;
    key.name = k.boneName;
    key.frameno = k.frame;
    key.position = k.translationKept;
    key.rotation = zvm::Quaternion(k.rotation[3], k.rotation[0], k.rotation[1], k.rotation[2]);
    // The record has no place for the spare values.
    key.spare = zvm::Vector3(1.0f, 0.0f, 0.0f);
    for (int i = 0; i < 16; ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(k.interpolation + 4 * i);
        std::memcpy(&key.interpolation[i], &bits, 4);
    }
    return key;
}

// The anchor meshes are made as stored (their corners were checked by the parser) and wait for
// their bones (resolveAnchors).
std::unique_ptr<KZModAnchorNode> buildAnchor(const KZNodeRecord &r, KZLoadContext &context)
{
    auto anchor = std::make_unique<KZModAnchorNode>();
    applyPrefix(*anchor, r.prefix, context);
    anchor->setStoredInt(r.anchor.mode);
    anchor->setStoredFlag(r.anchor.flag);
    KZLoadContext::PendingAnchor pending;
    pending.anchor = anchor.get();
    for (const KZAnchorMeshRecord &m : r.anchor.meshes) {
        auto *mesh = new KZMeshNode;
        applyPrefix(*mesh, m.prefix, context);
        for (const zvm::Vector3 &v : m.vertices)
            mesh->appendVertex(v * context.scale);
        for (const KZAnchorFaceRecord &f : m.faces)
            mesh->appendFace(f.count, f.vertices);
        KZModAnchorNode::markAnchorMesh(mesh);
        anchor->takeAnchorMesh(mesh);
        pending.meshes.append({mesh, m.bone});
    }
    context.pendingAnchors.append(pending);
    KZFileReader::readTags(r.tags, *anchor, context);
    return anchor;
}

// A value node (bool, int or float) with its name and value.
template <typename Container, typename Value>
std::unique_ptr<KZNode> buildValue(const KZNodeRecord &r, const Value &data, KZLoadContext &context)
{
    auto value = std::make_unique<Container>();
    value->setName(r.valueName);
    value->setData(data);
    KZFileReader::readTags(r.tags, *value, context);
    return value;
}

// A null node.
std::unique_ptr<KZNode> buildNull(const KZNodeRecord &r, KZLoadContext &context)
{
    auto null = std::make_unique<KZNullNode>();
    applyPrefix(*null, r.prefix, context);
    KZFileReader::readTags(r.tags, *null, context);
    return null;
}

// A blueprint with its texture, projection, drawing order, blend mode and opacity.
std::unique_ptr<KZNode> buildBluePrint(const KZNodeRecord &r, KZLoadContext &context)
{
    auto bluePrint = std::make_unique<KZBluePrint>();
    applyPrefix(*bluePrint, r.prefix, context);
    KZFileReader::readTags(r.tags, *bluePrint, context);
    KZBluePrintParam param;
    param.textureIndex = context.textureIndex(r.bluePrint.texture);
    param.projection = r.bluePrint.projection;
    param.drawOrder = r.bluePrint.drawOrder;
    param.blendMode = r.bluePrint.blendMode;
    param.opacity = r.bluePrint.opacity;
    bluePrint->setParam(param);
    return bluePrint;
}

// A subdivision with its level, triangle smoothing, tag flag and interpolation.
std::unique_ptr<KZNode> buildSubdivision(const KZNodeRecord &r, KZLoadContext &context)
{
    auto subdivision = std::make_unique<KZModSdvNode>();
    applyPrefix(*subdivision, r.prefix, context);
    // The node's own values, with the stored ones over them (the setters clamp).
    KZModSdvParam param = subdivision->param();
    param.level = r.subdivision.level;
    param.smoothTri = r.subdivision.smoothTriangles;
    param.divTag = r.subdivision.tagFlag;
    param.interpolation = r.subdivision.interpolation;
    subdivision->setParam(param);
    KZFileReader::readTags(r.tags, *subdivision, context);
    return subdivision;
}

// A bone deformer.
std::unique_ptr<KZNode> buildBoneDeform(const KZNodeRecord &r, KZLoadContext &context)
{
    auto deform = std::make_unique<KZModBoneDeformNode>();
    applyPrefix(*deform, r.prefix, context);
    KZFileReader::readTags(r.tags, *deform, context);
    return deform;
}

// A symmetry with its margin (scaled), axis and crossing.
std::unique_ptr<KZNode> buildSymmetry(const KZNodeRecord &r, KZLoadContext &context)
{
    auto sym = std::make_unique<KZModSymNode>();
    applyPrefix(*sym, r.prefix, context);
    sym->setMargin(r.symmetry.margin * context.scale);
    sym->setAxis(r.symmetry.mode);
    sym->setCrossing(r.symmetry.crossing);
    KZFileReader::readTags(r.tags, *sym, context);
    return sym;
}

// A solidify with its thickness and mode.
std::unique_ptr<KZNode> buildSolidify(const KZNodeRecord &r, KZLoadContext &context)
{
    auto solid = std::make_unique<KZModSolidNode>();
    applyPrefix(*solid, r.prefix, context);
    solid->setThickness(r.solidify.thickness);
    solid->setMode(r.solidify.option);
    KZFileReader::readTags(r.tags, *solid, context);
    return solid;
}

// A cloner; a count below 1 is replaced by the default, with a warning.
std::unique_ptr<KZNode> buildCloner(const KZNodeRecord &r, KZLoadContext &context)
{
    auto cloner = std::make_unique<KZModClonerNode>();
    applyPrefix(*cloner, r.prefix, context);
    KZModClonerParam param = cloner->param();
    param.mode = r.cloner.mode;
    param.count = r.cloner.count;
    param.move = r.cloner.move * context.scale;
    param.scale = r.cloner.scale;
    param.rotate = r.cloner.rotation;
    if (param.count < 1) {
        context.warn(QObject::tr("A cloner count below 1 was replaced by %1.").arg(cloner->count()));
        param.count = cloner->count();
    }
    cloner->applyParam(param);
    KZFileReader::readTags(r.tags, *cloner, context);
    return cloner;
}

// An FFD lattice with its size (scaled), divisions and points.
std::unique_ptr<KZNode> buildFfd(const KZNodeRecord &r, KZLoadContext &context)
{
    auto ffd = std::make_unique<KZModFFDNode>();
    applyPrefix(*ffd, r.prefix, context);
    KZFFDParams param;
    param.sizeX = r.ffd.size.x * context.scale;
    param.sizeY = r.ffd.size.y * context.scale;
    param.sizeZ = r.ffd.size.z * context.scale;
    param.divisionsX = r.ffd.divisions[0];
    param.divisionsY = r.ffd.divisions[1];
    param.divisionsZ = r.ffd.divisions[2];
    param.power = 1.0f;
    // Divisions are clamped; a lattice size that is not finite and positive is refused and the
    // lattice keeps its default box (its stored points belong to the refused one).
    if (ffd->setParam(param)) {
        KZMeshNode *lattice = ffd->latticeMesh();
        const int count = qMin(lattice->vertexCount(), r.ffd.points.size());
        for (int v = 0; v < count; ++v)
            if (lattice->vertexAt(v))
                lattice->vertexAt(v)->position = r.ffd.points.at(v) * context.scale;
        lattice->setDirty(KZMeshNode::DirtyGeometry);
    } else {
        context.warn(QObject::tr("An FFD lattice size that is not positive was replaced by the default."));
    }
    KZFileReader::readTags(r.tags, *ffd, context);
    return ffd;
}

// A pipe; fewer than the least sectors are replaced by the default, with a warning.
std::unique_ptr<KZNode> buildPipe(const KZNodeRecord &r, KZLoadContext &context)
{
    auto pipe = std::make_unique<KZModPipeNode>();
    applyPrefix(*pipe, r.prefix, context);
    KZModPipeParam param = pipe->param();
    param.radius = r.pipe.radius * context.scale;
    param.sectors = r.pipe.sectors;
    param.offset = r.pipe.offset;
    param.mode = r.pipe.mode;
    param.blend = r.pipe.blend;
    param.cap = r.pipe.cap;
    if (param.sectors < KZModPipeNode::MinSectors) {
        context.warn(QObject::tr("A pipe with fewer than 3 sectors was given %1.").arg(pipe->param().sectors));
        param.sectors = pipe->param().sectors;
    }
    pipe->applyParam(param);
    KZFileReader::readTags(r.tags, *pipe, context);
    return pipe;
}

// Hair with its strand shape, profile and level (held to 0 .. 4, with a warning).
std::unique_ptr<KZNode> buildHair(const KZNodeRecord &r, KZLoadContext &context)
{
    // The radius is kept as stored: strands are sized by their guides, not by the import scale.
    // The profile keeps its five slots: a record with more points gives its first five, one
    // with fewer leaves the rest at their defaults.
    auto hair = std::make_unique<KZModHairNode>();
    applyPrefix(*hair, r.prefix, context);
    KZModHairParam param = hair->param();
    param.radius = r.hair.radius;
    param.aspectRatio = r.hair.ratio;
    param.useCtrlLength = r.hair.lengthFlag;
    param.fillCap = r.hair.cap;
    param.section = r.hair.section;
    param.level = r.hair.level;
    if (param.level < 0 || param.level > 4) {
        // Each level doubles every strand's rings: a level no page offers is held to the range.
        param.level = qBound(0, param.level, 4);
        context.warn(QObject::tr("A hair level out of range was replaced by %1.").arg(param.level));
    }
    for (int i = 0; i < param.sideCurve.size() && i < r.hair.profile.size(); ++i)
        param.sideCurve[i] = r.hair.profile.at(i);
    param.startRatio = r.hair.start;
    param.rotation = r.hair.rotate;
    param.uvAssign = r.hair.sameUV;
    hair->setParam(param);
    KZFileReader::readTags(r.tags, *hair, context);
    return hair;
}

// The bone list's order of a container's bone records: record indices by their list positions
// when these number every record once, else the records' own order (files without positions).
QVector<int> boneListOrder(const QVector<KZBoneRecord> &bones)
{
    const int count = bones.size();
    QVector<int> order(count, -1);
    for (int i = 0; i < count; ++i) {
        const qint32 position = bones.at(i).listPosition;
        if (position < 1 || position > count || order.at(position - 1) >= 0) {
            // Not a place for every bone (an older file, or damaged): the records' order.
            for (int k = 0; k < count; ++k)
                order[k] = k;
            return order;
        }
        order[position - 1] = i;
    }
    return order;
}

} // namespace

std::unique_ptr<KZNode> buildNode(const KZNodeRecord &r, KZLoadContext &context)
{
    if (!hasNodeRecord(r.type))
        return nullptr;
    std::unique_ptr<KZNode> node;
    switch (r.type) {
    case N_BOOL:
        node = buildValue<KZBoolNodeContainer>(r, r.boolValue, context);
        break;
    case N_INT:
        node = buildValue<KZIntNodeContainer>(r, r.intValue, context);
        break;
    case N_FLOAT:
        node = buildValue<KZFloatNodeContainer>(r, r.floatValue, context);
        break;
    case N_NULL:
        node = buildNull(r, context);
        break;
    case N_MESH:
        node = buildMesh(r, context);
        break;
    case N_BONECONTAINER:
        node = KZFileReader::readBoneContainer(r, context);
        break;
    case N_BLUEPRINT:
        node = buildBluePrint(r, context);
        break;
    case N_MODSDV:
        node = buildSubdivision(r, context);
        break;
    case N_MODBONE:
        node = buildBoneDeform(r, context);
        break;
    case N_MODSYM:
        node = buildSymmetry(r, context);
        break;
    case N_MODSOL:
        node = buildSolidify(r, context);
        break;
    case N_MODANCHOR:
        node = buildAnchor(r, context);
        break;
    case N_MODCLN:
        node = buildCloner(r, context);
        break;
    case N_MODFFD:
        node = buildFfd(r, context);
        break;
    case N_MODPIPE:
        node = buildPipe(r, context);
        break;
    case N_MODHAIR:
        node = buildHair(r, context);
        break;
    default:
        node = buildPrimitive(r, context);
        break;
    }
    context.enter(r.id, node.get());
    return node;
}

std::unique_ptr<KZShaderNode> buildShader(const KZShaderEntryRecord &r, KZLoadContext &context)
{
    std::unique_ptr<KZShaderNode> shader;
    if (quint32(r.type) == N_BASICSHADER) {
        auto basic = std::make_unique<KZBasicShaderNode>();
        basic->diffuse = r.diffuse;
        basic->ambient = r.ambient;
        basic->emissive = r.emissive;
        basic->specular = r.specular;
        basic->shininess = qBound(1, r.shininess, 1000);
        qint32 *textureSlots[5] = {&basic->diffuseTexture, &basic->sphereTexture, &basic->toonTexture,
                            &basic->normalTexture, &basic->multiTexture};
        for (int i = 0; i < 5; ++i)
            *textureSlots[i] = context.textureIndex(r.textures[i]);
        basic->multiBlend = r.multiBlend;
        basic->outlineColor = r.outlineColor;
        basic->outline = r.outline;
        basic->outlineWidth = r.outlineWidth;
        basic->sphereMul = r.sphereMul;
        basic->option = r.option;
        basic->shadingType = r.shadingType;
        shader = std::move(basic);
    } else {
        shader = std::make_unique<KZPbrShaderNode>();
    }
    shader->setName(r.name);
    context.enter(r.id, shader.get());
    return shader;
}

std::unique_ptr<KZTextureNode> buildTexture(const KZTextureEntryRecord &r, KZLoadContext &context)
{
    std::unique_ptr<KZTextureNode> texture;
    switch (quint32(r.type)) {
    case N_FILETEXTURE: {
        auto file = std::make_unique<KZFileTextureNode>();
        file->setFileName(r.path);
        texture = std::move(file);
        break;
    }
    case N_EMBEDDEDTEXTURE: {
        auto embedded = std::make_unique<KZEmbeddedTextureNode>();
        embedded->setStoredImage(r.image, r.png);
        embedded->setLoaded(!r.image.isNull());
        texture = std::move(embedded);
        break;
    }
    default:
        texture = std::make_unique<KZProcTextureNode>();
        break;
    }
    texture->setName(r.name);
    context.enter(r.id, texture.get());
    return texture;
}

} // namespace kzrecord

// --- Building stages of the file reader ------------------------------------------------------

bool KZFileReader::readTags(const QVector<KZTagRecord> &tags, KZContainerNode &owner, KZLoadContext &context)
{
    for (const KZTagRecord &record : tags) {
        std::unique_ptr<KZTagBase> tag = kzrecord::buildTag(record, owner, context);
        if (!tag)
            continue;
        tag->setName(record.name);
        KZTagBase *attached = tag.release();
        owner.appendTag(attached);
        kzrecord::finishTag(record, *attached, owner, context);
    }
    return true;
}

// The key store's tracks: each bound by the skeleton's own rule (the bone of the track's name);
// a track whose stored bone is not in the file is logged. Posed at frame 0, with the animation
// range ending at the last keyed frame (0 without keys), so that every key can be reached.
bool KZFileReader::readBoneAnimation(const KZBoneAnimationRecord &a, KZBoneContainer &container, const KZLoadContext &context)
{
    KZBoneAnimation *animation = container.animation();
    quint32 lastFrame = 0;
    for (const KZBoneTrackRecord &t : a.tracks) {
        if (!qobject_cast<KZBone *>(context.find(t.bone)))
            qDebug("bone not found.");
        auto track = std::make_unique<KZBoneKeyTrack>(t.boneName);
        for (const KZBoneKeyRecord &k : t.keys) {
            track->addKey(kzrecord::buildKey(k));
            lastFrame = std::max(lastFrame, k.frame);
        }
        // A second track of a name gives its keys to the first.
        if (KZBoneKeyTrack *registered = animation->registerTrack(track))
            for (const KZBoneKey &key : track->keys())
                registered->addKey(key);
    }
    animation->bindBones();
    animation->setFrame(0);
    if (KZSolution *solution = KZSolution::instance())
        solution->setMaxFrame(lastFrame);
    return true;
}

std::unique_ptr<KZBone> KZFileReader::readBone(const KZBoneRecord &b, KZLoadContext &context)
{
    auto bone = std::make_unique<KZBone>();
    kzrecord::applyPrefix(*bone, b.prefix, context);
    bone->lengthScale = b.length * context.scale;
    bone->setViewType(b.viewType >= KZBone::ViewPolygon && b.viewType <= KZBone::ViewLine ? b.viewType
                                                                                            : KZBone::ViewPolygon);
    bone->movable = b.movable;
    bone->floating = b.secondFlag;
    if (context.version >= 2.6f) {
        KZBoneLimitHPB limit;
        limit.enabled = b.limitsEnabled;
        for (int axis = 0; axis < 3; ++axis) {
            limit.limits[2 * axis] = b.limits[2 * axis + 1];
            limit.limits[2 * axis + 1] = b.limits[2 * axis];
        }
        bone->setLimitHPB(limit);
    }
    KZFileReader::readTags(b.tags, *bone, context);
    bone->updateShape();
    return bone;
}

// The bones enter the bone tree at the top level and move under the item of their stored parent
// when it was read before them; expanded states are set once the tree is complete. The bone list
// takes the order the file gives it (kzrecord::boneListOrder).
std::unique_ptr<KZBoneContainer> KZFileReader::readBoneContainer(const KZNodeRecord &r, KZLoadContext &context)
{
    auto container = std::make_unique<KZBoneContainer>();
    kzrecord::applyPrefix(*container, r.prefix, context);
    KZFileReader::readTags(r.tags, *container, context);
    QTreeWidget *tree = container->boneTree();
    QHash<quint64, QTreeWidgetItem *> items;
    QVector<QPair<QTreeWidgetItem *, bool>> expanded;
    int orphans = 0;
    for (const KZBoneRecord &b : r.bones) {
        KZBone *bone = readBone(b, context).release();
        QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
        bone->setItem(item);
        container->addBone(bone);
        if (QTreeWidgetItem *parent = b.parentItemId ? items.value(b.parentItemId, nullptr) : nullptr)
            parent->addChild(item);
        else
            tree->addTopLevelItem(item);
        orphans += b.parentItemId && !item->parent() ? 1 : 0;
        if (b.itemId)
            items.insert(b.itemId, item);
        context.enter(b.id, bone);
        expanded.append({item, context.version >= 1.7f && b.expanded});
    }
    const QVector<int> order = kzrecord::boneListOrder(r.bones);
    const QList<KZBone *> read = container->bones();
    for (int i = 0; i < order.size(); ++i)
        container->setBone(i, read.at(order.at(i)));
    if (orphans > 0)
        context.warn(tr("%1: %n bone(s) whose parent is missing from the file or lies below them were placed at the "
                        "top level.", nullptr, orphans)
                         .arg(container->name()));
    resolveBoneLinks(context, *container);
    container->rebuildHierarchy();
    container->updateTagColumnWidth();
    for (auto it = expanded.crbegin(); it != expanded.crend(); ++it)
        if (it->first->childCount() > 0)
            it->first->setExpanded(it->second);
    if (context.version >= 2.4f)
        readBoneAnimation(r.animation, *container, context);
    return container;
}

bool KZFileReader::resolveAnchors(KZLoadContext &context)
{
    for (const KZLoadContext::PendingAnchor &pending : qAsConst(context.pendingAnchors)) {
        auto *anchor = qobject_cast<KZModAnchorNode *>(pending.anchor.data());
        if (!anchor)
            continue;
        for (const auto &entry : pending.meshes) {
            auto *mesh = qobject_cast<KZMeshNode *>(entry.first.data());
            if (!mesh)
                continue;
            auto *bone = qobject_cast<KZBone *>(context.find(entry.second));
            mesh->setAnchorBone(bone);
            if (bone)
                anchor->addBone(bone, false);
        }
        anchor->updateAnchors();
    }
    context.pendingAnchors.clear();
    return true;
}

bool KZFileReader::resolveBoneLinks(KZLoadContext &context, const KZBoneContainer &container)
{
    QVector<KZLoadContext::PendingLink> left;
    for (const KZLoadContext::PendingLink &link : qAsConst(context.pendingLinks)) {
        auto *bone = qobject_cast<KZBone *>(link.owner.data());
        if (!link.tag || !bone || bone->ctrlContainer() != &container) {
            if (link.tag)
                left.append(link);
            continue;
        }
        if (auto *joint = qobject_cast<KZTagJoint *>(link.tag.data())) {
            joint->setConnectionA(qobject_cast<KZTagRigidBody *>(context.find(link.first)));
            joint->setConnectionB(qobject_cast<KZTagRigidBody *>(context.find(link.second)));
        } else if (auto *constraint = qobject_cast<KZTagConstraint *>(link.tag.data())) {
            constraint->setTargetBone(qobject_cast<KZBone *>(context.find(link.first)));
        }
    }
    context.pendingLinks = left;
    return true;
}

bool KZFileReader::resolveBoneWeights(KZLoadContext &context)
{
    for (const KZLoadContext::PendingWeights &pending : qAsConst(context.pendingWeights)) {
        auto *tag = qobject_cast<KZTagBoneWeight *>(pending.tag.data());
        if (!tag)
            continue;
        tag->clear();
        for (const KZBoneWeightEntryRecord &e : pending.entries)
            if (auto *bone = qobject_cast<KZBone *>(context.find(e.bone)))
                tag->addWeight({e.vertex, e.weight, bone});
    }
    context.pendingWeights.clear();
    return true;
}
