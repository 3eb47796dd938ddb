#include "io/kzrecordbuild.h"

#include "io/kzloadcontext.h"
#include "io/kzrecordcapture.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "rig/kztagfloatvalue.h"
#include "rig/kztaggroup.h"
#include "rig/kztagnormal.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "scene/kzblueprint.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzproctexturenode.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"

#include <algorithm>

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
    default:
        // Kinds without a tag class yet: skipped. Unknown codes have no record and no tag.
        if (isTag(r.type) && r.type > N_TAG && r.type <= N_TAGGROUP)
            context.warnNotBuilt(r.type);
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
        for (int c = 0; c < 4; ++c) {
            face->cornerMode[c] = r.faces.at(i).flags[c];
            face->cornerValue[c] = r.faces.at(i).rotation[c];
        }
    }
}

std::unique_ptr<KZMeshNode> buildMesh(const KZNodeRecord &r, KZLoadContext &context)
{
    auto mesh = std::make_unique<KZMeshNode>();
    applyPrefix(*mesh, r.prefix, context);
    const KZMeshRecord &m = r.mesh;
    mesh->allocateVertices(m.vertices.size());
    for (int v = 0; v < m.vertices.size(); ++v) {
        KZVertex *vertex = mesh->vertexAt(v);
        vertex->position = m.vertices.at(v).position * context.scale;
        vertex->weight = m.vertices.at(v).weight;
    }
    mesh->allocateFaces(m.faces.size());
    for (int f = 0; f < m.faces.size(); ++f) {
        const KZMeshFaceRecord &record = m.faces.at(f);
        qint32 indices[4] = {0, 0, 0, 0};
        for (int c = 0; c < record.count; ++c)
            indices[c] = record.corners[c].vertex;
        KZFace *face = mesh->setFaceTopology(f, record.count, indices);
        for (int c = 0; c < record.count; ++c) {
            face->uvs[c] = record.corners[c].uv;
            face->colors[c] = record.corners[c].color;
        }
        face->shaderIndex = context.faceShader(record.shader);
    }
    // The edge table follows the faces; stored edges give their weights to the edges that exist.
    mesh->rebuildEdges();
    for (const KZMeshEdgeRecord &e : m.edges)
        if (KZEdge *edge = mesh->findEdge(e.lower, e.higher))
            edge->weight = e.weight;
    mesh->setSmoothAngle(m.smoothAngle);
    buildTags(r.tags, *mesh, context);
    mesh->setDirty(KZMeshNode::DirtyAll);
    mesh->addPendingChange(KZMeshNode::PendingBoneWeights);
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
    buildTags(r.tags, *node, context);
    return node;
}

} // namespace

bool canBuild(quint32 type)
{
    // A kind comes with its capture and its build function together.
    return canCapture(type);
}

std::unique_ptr<KZNode> buildNode(const KZNodeRecord &r, KZLoadContext &context)
{
    if (!hasNodeRecord(r.type))
        return nullptr;
    if (!canBuild(r.type)) {
        context.warnNotBuilt(r.type);
        return nullptr;
    }
    std::unique_ptr<KZNode> node;
    switch (r.type) {
    case N_BOOL: {
        auto value = std::make_unique<KZBoolNodeContainer>();
        value->setName(r.valueName);
        value->setData(r.boolValue);
        buildTags(r.tags, *value, context);
        node = std::move(value);
        break;
    }
    case N_INT: {
        auto value = std::make_unique<KZIntNodeContainer>();
        value->setName(r.valueName);
        value->setData(r.intValue);
        buildTags(r.tags, *value, context);
        node = std::move(value);
        break;
    }
    case N_FLOAT: {
        auto value = std::make_unique<KZFloatNodeContainer>();
        value->setName(r.valueName);
        value->setData(r.floatValue);
        buildTags(r.tags, *value, context);
        node = std::move(value);
        break;
    }
    case N_NULL: {
        auto null = std::make_unique<KZNullNode>();
        applyPrefix(*null, r.prefix, context);
        buildTags(r.tags, *null, context);
        node = std::move(null);
        break;
    }
    case N_MESH:
        node = buildMesh(r, context);
        break;
    case N_BLUEPRINT: {
        auto bluePrint = std::make_unique<KZBluePrint>();
        applyPrefix(*bluePrint, r.prefix, context);
        buildTags(r.tags, *bluePrint, context);
        KZBluePrintParam param;
        param.textureIndex = context.textureIndex(r.bluePrint.texture);
        param.projection = r.bluePrint.projection;
        param.drawOrder = r.bluePrint.drawOrder;
        param.blendMode = r.bluePrint.blendMode;
        param.opacity = r.bluePrint.opacity;
        bluePrint->setParam(param);
        node = std::move(bluePrint);
        break;
    }
    default:
        node = buildPrimitive(r, context);
        break;
    }
    context.enter(r.id, node.get());
    return node;
}

void buildTags(const QVector<KZTagRecord> &tags, KZContainerNode &owner, KZLoadContext &context)
{
    for (const KZTagRecord &record : tags) {
        std::unique_ptr<KZTagBase> tag = buildTag(record, owner, context);
        if (!tag)
            continue;
        tag->setName(record.name);
        KZTagBase *attached = tag.release();
        owner.appendTag(attached);
        if (record.type == N_TAGNORMAL)
            finishNormal(static_cast<KZTagNormal &>(*attached), record.normal, owner);
    }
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
        embedded->setImage(r.image);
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
