#pragma once

// Live sample nodes for the native file tests: a placed transform, a group tag and a mesh of two
// quads carrying one tag of every kind the file builds. Header-only.

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagfloatvalue.h"
#include "rig/kztaggroup.h"
#include "rig/kztagnormal.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"

namespace kzio {

inline void addGroupTag(KZContainerNode &node, const QString &name, int group)
{
    auto *tag = new KZTagGroup;
    tag->setName(name);
    tag->setGroup(group);
    node.appendTag(tag);
}

template<typename Node>
inline Node *prefixed(Node *node, const QString &name)
{
    node->setName(name);
    node->setLocked(true);
    node->setVisible(false);
    node->setScale(zvm::Vector3(2.0f, 3.0f, 4.0f));
    node->setRotation(zvm::Quaternion(0.5f, 0.5f, -0.5f, 0.5f));
    node->setTranslation(zvm::Vector3(10.0f, -20.0f, 30.5f));
    return node;
}

// Two quads over six vertices, with a vertex weight, UVs, colours, shaders and edge weights.
inline KZMeshNode *sampleMeshNode()
{
    auto *mesh = prefixed(new KZMeshNode, QStringLiteral("mesh"));
    for (int i = 0; i < 6; ++i)
        mesh->appendVertex({float(i % 3), float(i / 3), 0.5f});
    mesh->vertexAt(4)->weight = 0.75f;
    const qint32 quads[2][4] = {{0, 3, 4, 1}, {1, 4, 5, 2}};
    for (const auto &quad : quads)
        mesh->appendFace(4, quad);
    for (int c = 0; c < 4; ++c) {
        mesh->faceAt(0)->uvs[c] = {0.25f * c, 0.5f};
        mesh->faceAt(1)->colors[c] = {1.0f, 0.5f, 0.25f, 1.0f};
    }
    mesh->faceAt(1)->shaderIndex = 0;
    mesh->rebuildEdges();
    mesh->findEdge(1, 4)->weight = 0.5f;
    mesh->setSmoothAngle(30.0f);
    addGroupTag(*mesh, QStringLiteral("Group"), 3);
    auto *text = new KZTagText;
    text->setName(QStringLiteral("Note"));
    text->setText(QStringLiteral("a note"));
    mesh->appendTag(text);
    auto *marker = new KZTagFloatValue;
    marker->setName(QStringLiteral("Float"));
    mesh->appendTag(marker);
    auto *selection = new KZTagSelection;
    selection->setName(QStringLiteral("Sel"));
    selection->setStored({1, 5}, {1}, {KZEdge::makeKey(1, 4)}, {KZTagSelection::uvCornerKey(1, 2)});
    mesh->appendTag(selection);
    auto *normal = new KZTagNormal;
    normal->setName(QStringLiteral("Normal"));
    mesh->appendTag(normal);
    normal->addCreaseEdge(mesh->findEdge(1, 4));
    normal->rebuild();
    normal->faceNormal(1)->cornerMode[2] = KZFaceNormalData::Fixed;
    normal->faceNormal(1)->cornerValue[2] = zvm::Quaternion(0.0f, 0.0f, 1.0f, 0.0f);
    return mesh;
}

} // namespace kzio
