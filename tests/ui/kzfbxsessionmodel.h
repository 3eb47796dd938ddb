/*
 * Builds a small model in memory and writes it to the given folder as panel.fbx, next to the
 * panel.png its material refers to. The document creates each object, and the links between them
 * make the scene: nodes under the root, the mesh on its node, the skin and morph on the mesh. The
 * result is false when the picture, the exporter's start or the export fails.
 */
#pragma once

// The FBX model the import and export sessions start from, written through the FBX layer.

#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"

#include <QImage>
#include <QString>

#include <memory>

// A skinned, textured quad panel with a morph, bound to a two-bone skeleton listed after it.
inline bool fbxSessionWriteModel(const QString &folder)
{
    QImage texture(8, 8, QImage::Format_RGB32);
    texture.fill(Qt::red);
    if (!texture.save(folder + QStringLiteral("/panel.png")))
        return false;
    KZFbxDocument doc;
    KZFbxNode *body = doc.create<KZFbxNode>("Panel");
    doc.rootNode()->addChild(body);
    auto *mesh = doc.create<KZFbxMesh>("PanelMesh");
    body->setNodeAttribute(mesh);
    // Nine points in rows of three, with index y * 3 + x: x runs over -50, 0, 50 and y over 0, 50,
    // 100. Index 4 is the middle, (0, 50).
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 2; ++x)
            mesh->controlPoints.emplace_back(x * 50.0 - 50.0, y * 50.0, 0.0, 1.0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            mesh->beginPolygon();
            // Counter-clockwise seen from +z: for x = 1, y = 0 the corners are 1, 2, 5, 4.
            for (int v : {y * 3 + x, y * 3 + x + 1, y * 3 + x + 4, y * 3 + x + 3})
                mesh->addPolygon(v);
            mesh->endPolygon();
        }
    auto *material = doc.create<KZFbxSurfacePhong>("Paint");
    auto *file = doc.create<KZFbxFileTexture>("PaintTexture");
    // The picture was saved in the model's folder, not here, so the relative name is the one that
    // leads to it.
    file->fileName = "C:/elsewhere/panel.png";
    file->relativeFileName = "panel.png";
    material->connectTexture(KZFbxMaterial::diffuseProperty, file);
    body->addMaterial(material);
    KZFbxLayer *layer = mesh->createLayer();
    layer->materials = std::make_unique<KZFbxLayerElementMaterial>();
    layer->materials->mapping = KZFbxMapping::AllSame;
    // With AllSame this one index gives all four quads material 0.
    layer->materials->index = {0};

    KZFbxNode *hips = doc.create<KZFbxNode>("Hips");
    doc.rootNode()->addChild(hips);
    hips->setNodeAttribute(doc.create<KZFbxSkeleton>("Hips"));
    KZFbxNode *spine = doc.create<KZFbxNode>("Spine");
    hips->addChild(spine);
    spine->setNodeAttribute(doc.create<KZFbxSkeleton>("Spine"));
    spine->lclTranslation = KZFbxVector4(0, 60, 0);
    auto *skin = doc.create<KZFbxSkin>("");
    for (KZFbxNode *link : {hips, spine}) {
        auto *cluster = doc.create<KZFbxCluster>("");
        cluster->link = link;
        // Both bones hold all nine points at 0.5, so each point's weights add up to 1.
        for (int v = 0; v < 9; ++v)
            cluster->addControlPointIndex(v, 0.5);
        skin->addCluster(cluster);
    }
    mesh->addDeformer(skin);
    auto *blendShape = doc.create<KZFbxBlendShape>("Morph");
    auto *channel = doc.create<KZFbxBlendShapeChannel>("Bulge");
    auto *shape = doc.create<KZFbxShape>("Bulge");
    shape->controlPoints = mesh->controlPoints;
    // The shape holds a full set of positions, and only the middle point differs from the mesh, by
    // 30 along z.
    shape->controlPoints[4][2] += 30.0;
    channel->addTargetShape(shape);
    blendShape->addChannel(channel);
    mesh->addDeformer(blendShape);

    KZFbxExporter exporter;
    return exporter.initialize(folder + QStringLiteral("/panel.fbx"), KZFbxExporter::BinaryFbx)
           && exporter.exportDocument(doc);
}
