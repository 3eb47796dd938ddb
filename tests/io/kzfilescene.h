#pragma once

// Documents for the native file tests, made through the model's own calls: a node of every kind the
// file builds in a hierarchy with materials, settings and current items (buildScene), the optional
// sections besides (buildSceneWithEverySection), and a saved scene that adds small meshes of every
// face shape, a modifier chain and a mesh large enough for the open's parallel build
// (buildSavedScene). Kept to calls that files saved by earlier builds were made with, so that such
// a build can make the same scene. Header-only.

#include "kzsamplemesh.h"
#include "kzscenefixture.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagselection.h"
#include "scene/kzblueprint.h"
#include "scene/kzcameranode.h"
#include "scene/kzcamerarecord.h"
#include "scene/kzdisplaynode.h"
#include "scene/kzenvironment.h"
#include "scene/kznullnode.h"
#include "scene/kzproctexturenode.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"
#include "schematic/kzgraphicsscene.h"
#include "schematic/kzschematicitems.h"
#include "undo/kzschematiccommands.h"

#include <QImage>
#include <QtTest/QtTest>

namespace kzfilescene {

using kzscene::Document;

template<typename Node>
inline Node *placed(Node *node, const QString &name, bool locked = false, bool visible = true)
{
    node->setName(name);
    node->setLocked(locked);
    node->setVisible(visible);
    node->setScale(zvm::Vector3(1.0f, 2.0f, 1.0f));
    node->setRotation(zvm::Quaternion(0.5f, 0.5f, -0.5f, 0.5f));
    node->setTranslation(zvm::Vector3(10.0f, -20.0f, 30.0f));
    return node;
}

inline KZBasicShaderNode *basicShader(const QString &name, int texture)
{
    auto *shader = new KZBasicShaderNode;
    shader->setName(name);
    shader->diffuse = QColor(10, 20, 30, 40);
    shader->ambient = QColor(50, 60, 70);
    shader->emissive = QColor(1, 2, 3);
    shader->specular = QColor(200, 100, 50);
    shader->shininess = 77;
    shader->diffuseTexture = texture;
    shader->sphereTexture = texture + 1;
    shader->multiTexture = texture;
    shader->multiBlend = 2;
    shader->outlineColor = QColor(9, 8, 7);
    shader->outline = true;
    shader->outlineWidth = 2.5f;
    shader->sphereMul = true;
    shader->option = 3;
    shader->shadingType = 2;
    return shader;
}

// Adds the node and gives it its name back (adding makes names unique with a counter).
template<typename Node>
inline Node *add(KZProject *project, Node *node, const QString &name)
{
    project->addNode(node);
    node->setName(name);
    return node;
}

// A document with a node of every kind the file builds, in a hierarchy, with materials, an
// embedded texture, a display frame, changed settings, a moved camera and current items.
inline void buildScene(Document &doc)
{
    KZProject *project = doc.project();
    KZSolution *solution = doc.solution();
    auto *fileTexture = new KZFileTextureNode;
    fileTexture->setFileName(QStringLiteral("missing/wood.png"));
    add(project, fileTexture, QStringLiteral("FileTex"));
    auto *embedded = new KZEmbeddedTextureNode;
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(12, 34, 56, 200));
    embedded->setImage(image);
    add(project, embedded, QStringLiteral("Embedded"));
    auto *procedural = new KZProcTextureNode;
    add(project, procedural, QStringLiteral("Noise"));
    KZBasicShaderNode *skin = basicShader(QStringLiteral("Skin"), 0);
    add(project, skin, QStringLiteral("Skin"));
    auto *metal = new KZPbrShaderNode;
    add(project, metal, QStringLiteral("Metal"));

    KZNullNode *root = doc.addNull(QStringLiteral("Root"));
    placed(root, QStringLiteral("Root"));
    KZMeshNode *body = kzio::sampleMeshNode();
    body->setName(QStringLiteral("Body"));
    KZMeshNode *mesh = doc.insert(root, body);
    doc.insert(root, placed(new KZNullNode, QStringLiteral("Hidden"), true, false));
    auto *cube = new KZPrimCubeNode;
    cube->setSize(zvm::Vector3(10.0f, 20.0f, 30.0f));
    cube->setShaderIndex(1);
    doc.insert(mesh, placed(cube, QStringLiteral("Box")));
    auto *sphere = new KZPrimSphereNode;
    sphere->setParameters(15.0f, 6, 8);
    add(project, placed(sphere, QStringLiteral("Ball")), QStringLiteral("Ball"));
    auto *cylinder = new KZPrimCylinderNode;
    cylinder->setParameters(40.0f, 5.0f, 2, 7);
    add(project, placed(cylinder, QStringLiteral("Pole")), QStringLiteral("Pole"));
    auto *torus = new KZPrimTorusNode;
    torus->setParameters(30.0f, 4.0f, 9, 5);
    add(project, placed(torus, QStringLiteral("Ring")), QStringLiteral("Ring"));
    auto *plane = new KZPrimPlaneNode;
    plane->setParameters(zvm::Vector2(50.0f, 60.0f), 3, 4);
    add(project, placed(plane, QStringLiteral("Floor")), QStringLiteral("Floor"));
    auto *bluePrint = new KZBluePrint;
    KZBluePrintParam param = bluePrint->param();
    param.textureIndex = 1;
    param.opacity = 0.5f;
    param.drawOrder = 1;
    bluePrint->setParam(param);
    add(project, placed(bluePrint, QStringLiteral("Plan")), QStringLiteral("Plan"));
    auto *flag = new KZBoolNodeContainer;
    flag->setData(true);
    add(project, flag, QStringLiteral("Flag"));
    auto *count = new KZIntNodeContainer;
    count->setData(-42);
    add(project, count, QStringLiteral("Count"));
    auto *ratio = new KZFloatNodeContainer;
    ratio->setData(0.125f);
    add(project, ratio, QStringLiteral("Ratio"));
    root->item()->setExpanded(true);
    mesh->item()->setExpanded(false);

    auto *frame = new KZDisplayNode;
    add(project, frame, QStringLiteral("Frame"));

    KZBoneContainer *skeleton = add(project, kzio::sampleSkeleton(), QStringLiteral("Skeleton"));
    kzio::addSkin(*body, *skeleton);
    KZBone *spine = skeleton->hierarchy().at(1);
    spine->partFlags = 0x07;
    spine->setSelected(true);
    solution->setCurrentBone(spine);

    KZEnvironment *environment = solution->environment();
    environment->setFlag(KZEnvironment::Flag(0), true);
    environment->setFlag(KZEnvironment::Flag(3), false);
    solution->setModifierFilter(true);
    solution->setSnapOptions(0x3);
    solution->setOutlineSize(150);
    solution->setLightColor(QColor(200, 180, 160));
    solution->setLightDirection(zvm::Vector3(0.0f, -0.6f, -0.8f));
    project->setName(QStringLiteral("Project"));
    project->setInformation(QStringLiteral("about the model"));
    project->setModelName(QStringLiteral("Model"));
    project->setCommentEnglish(QStringLiteral("A comment"));
    KZCameraNode *camera = project->camera(0);
    KZCameraRecord record = KZCameraRecord::capture(*camera);
    record.distance *= 2.0f;
    record.rotation = zvm::Vector3(10.0f, 20.0f, 0.0f);
    record.applyTo(*camera);

    solution->setCurrentNode(mesh);
    solution->setCurrentShader(skin);
    solution->setCurrentTexture(embedded);
}

// The project's first node of that name.
inline KZNode *sceneNode(Document &doc, const QString &name)
{
    const QList<KZNode *> nodes = doc.project()->allNodes();
    for (KZNode *node : nodes)
        if (auto *container = qobject_cast<KZContainerNode *>(node))
            if (container->name() == name)
                return node;
    return nullptr;
}

// buildScene with the optional sections filled as well: a display frame that lists a bone, and a
// schematic (kept by the caller, who makes it before the document so that it goes first) of two
// value blocks with their ports and a connection between them. The skeleton brings its keyed
// frames and its rigid bodies and joint.
inline void buildSceneWithEverySection(Document &doc, KZGraphicsScene &schematic)
{
    buildScene(doc);
    doc.project()->setSchematicScene(&schematic);
    auto *frame = qobject_cast<KZDisplayNode *>(sceneNode(doc, QStringLiteral("Frame")));
    auto *skeleton = qobject_cast<KZBoneContainer *>(sceneNode(doc, QStringLiteral("Skeleton")));
    QVERIFY(frame && skeleton);
    auto *item = new KZDisplayItem;
    item->node = skeleton->hierarchy().at(0);
    frame->addItem(item);
    KZNode *ratio = sceneNode(doc, QStringLiteral("Ratio"));
    KZNode *count = sceneNode(doc, QStringLiteral("Count"));
    doc.solution()->pushCommand(new addBlockCommand(&schematic, ratio, QPointF(0, 0)));
    doc.solution()->pushCommand(new addBlockCommand(&schematic, count, QPointF(300, 0)));
    QNEConnection wire;
    wire.setPort1(schematic.findBlock(ratio)->port(2));
    wire.setPort2(schematic.findBlock(count)->port(1));
    doc.solution()->pushCommand(new addConnectionCommand(&schematic, &wire));
    QCOMPARE(schematic.blockCount(), 2);
}

// A fan of eight triangles around a centre with UVs, one face slot emptied, a stored edge weight
// and a selection; a mesh of quads and triangles with corner colours under a modifier chain
// (symmetry, then subdivision).
inline void addSmallMeshes(Document &doc)
{
    KZNullNode *group = doc.addNull(QStringLiteral("Shapes"));
    auto *fan = new KZMeshNode;
    fan->setName(QStringLiteral("Fan"));
    fan->appendVertex({0.0f, 0.0f, 1.0f});
    const float rim[8][2] = {{2, 0}, {2, 2}, {0, 2}, {-2, 2}, {-2, 0}, {-2, -2}, {0, -2}, {2, -2}};
    for (const auto &at : rim)
        fan->appendVertex({at[0], at[1], 0.0f});
    for (int i = 0; i < 8; ++i) {
        const qint32 corners[3] = {0, 1 + i, 1 + (i + 1) % 8};
        const int f = fan->appendFace(3, corners);
        for (int c = 0; c < 3; ++c)
            fan->faceAt(f)->uvs[c] = {0.125f * float(i), 0.25f * float(c)};
        fan->faceAt(f)->shaderIndex = i % 2;
    }
    fan->removeFace(5);
    fan->rebuildEdges();
    fan->storeEdgeWeight(fan->findEdge(0, 1), 1.0f);
    fan->storeEdgeWeight(fan->findEdge(2, 3), 0.25f);
    auto *selection = new KZTagSelection;
    selection->setName(QStringLiteral("Picked"));
    selection->setStored({0, 3}, {2}, {KZEdge::makeKey(0, 2)}, {});
    fan->appendTag(selection);
    doc.insert(group, fan);

    auto *mixed = new KZMeshNode;
    mixed->setName(QStringLiteral("Mixed"));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            mixed->appendVertex({float(i), float(j), float((i + j) % 2)});
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            const qint32 corners[4] = {i + 4 * j, i + 4 * (j + 1), i + 1 + 4 * (j + 1), i + 1 + 4 * j};
            const int f = mixed->appendFace(i == 1 ? 3 : 4, corners);
            for (int c = 0; c < mixed->faceAt(f)->cornerCount; ++c)
                mixed->faceAt(f)->colors[c] = {0.25f * float(c), 0.5f, float(j), 1.0f};
        }
    }
    mixed->rebuildEdges();
    mixed->storeEdgeWeight(mixed->findEdge(1, 5), 0.5f);
    mixed->setSmoothAngle(60.0f);
    KZMeshNode *chained = doc.insert(group, mixed);
    doc.insert(chained, new KZModSymNode);
    auto *subdivision = new KZModSdvNode;
    subdivision->setLevel(2);
    doc.insert(chained, subdivision);
}

// A grid of columns x rows faces, quads with a triangle where (i + j) % 9 == 0, with UVs, shaders
// and vertex weights, every 211th face slot emptied, stored weights on some of its edges and a
// selection: 130 x 128 keeps more faces than the open builds side by side (16384).
inline KZMeshNode *addLargeGrid(Document &doc, int columns = 130, int rows = 128)
{
    KZMeshNode *mesh = doc.addMesh(QStringLiteral("Large"));
    const int width = columns + 1;
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= columns; ++i) {
            const int v = mesh->appendVertex({float(i), float(j), float((i * j) % 5) * 0.5f});
            mesh->vertexAt(v)->weight = float(v % 4) * 0.25f;
        }
    }
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const qint32 corners[4] = {i + width * j, i + width * (j + 1), i + 1 + width * (j + 1), i + 1 + width * j};
            const int f = mesh->appendFace((i + j) % 9 == 0 ? 3 : 4, corners);
            KZFace *face = mesh->faceAt(f);
            for (int c = 0; c < face->cornerCount; ++c)
                face->uvs[c] = {float(i + (c >= 2)) / 128.0f, float(j + (c == 1 || c == 2)) / 128.0f};
            face->shaderIndex = (i / 16) % 3 - 1;
        }
    }
    for (int f = 105; f < mesh->faceCount(); f += 211)
        mesh->removeFace(f);
    mesh->rebuildEdges();
    for (int j = 1; j < rows; j += 9)
        for (int i = 1; i < columns; i += 7)
            mesh->storeEdgeWeight(mesh->findEdge(i + width * j, i + 1 + width * j), 0.125f * float((i + j) % 8 + 1));
    auto *selection = new KZTagSelection;
    selection->setName(QStringLiteral("Band"));
    selection->setStored({width + 1, 2 * width + 3}, {500, 16000}, {KZEdge::makeKey(width + 1, width + 2)}, {});
    mesh->appendTag(selection);
    return mesh;
}

// buildSceneWithEverySection, the small meshes and the large grid.
inline void buildSavedScene(Document &doc, KZGraphicsScene &schematic)
{
    buildSceneWithEverySection(doc, schematic);
    addSmallMeshes(doc);
    addLargeGrid(doc);
}

} // namespace kzfilescene
