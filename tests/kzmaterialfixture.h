#pragma once

// Materials and textures for scene and command tests: a stand-in for the material and texture
// panels (a widget that parents the tiles) and helpers that add tiles to a document the way the
// panels do. Header-only.

#include "kzscenefixture.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznodetype.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <QImage>
#include <QStringList>
#include <QUndoCommand>
#include <QUndoStack>
#include <QWidget>

#include <initializer_list>

namespace kzscene {

// Adds a basic material in a new tile of the panel.
inline KZBasicShaderNode *addMaterial(Document &doc, QWidget &panel, const QString &name)
{
    auto *tile = new KZShaderItem(N_BASICSHADER, &panel);
    tile->setName(name);
    doc.project()->addNode(tile->node());
    return qobject_cast<KZBasicShaderNode *>(tile->node());
}

// Adds an embedded texture with a 4 x 4 image of one colour in a new tile of the panel.
inline KZTextureNode *addTexture(Document &doc, QWidget &panel, const QString &name,
                                 QRgb colour = qRgba(255, 255, 255, 255))
{
    auto *tile = new KZTextureItem(&panel);
    KZTextureNode *texture = tile->createTextureNode(N_EMBEDDEDTEXTURE);
    tile->setName(name);
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    tile->setImage(image);
    doc.project()->addNode(texture);
    return texture;
}

// A mesh of one triangle per shader index, each face using its index.
inline KZMeshNode *addMeshWithShaders(Document &doc, const QString &name, std::initializer_list<int> shaders)
{
    auto *mesh = new KZMeshNode;
    mesh->setName(name);
    const qint32 corners[3] = {0, 1, 2};
    mesh->appendVertex({0, 0, 0});
    mesh->appendVertex({0, 1, 0});
    mesh->appendVertex({1, 0, 0});
    for (int shader : shaders) {
        const int f = mesh->appendFace(3, corners);
        mesh->setFaceShaderIndex(f, shader);
    }
    doc.project()->addNode(mesh);
    return mesh;
}

// The shader index of every face slot (-100 for an empty slot).
inline QList<int> faceShaders(const KZMeshNode *mesh)
{
    QList<int> shaders;
    for (const KZFace *face : mesh->faces())
        shaders << (face ? face->shaderIndex : -100);
    return shaders;
}

// The texts of the children of the undo stack's newest step (its own text when it has none).
inline QStringList lastStepTexts(const Document &doc)
{
    QStringList texts;
    const QUndoStack *stack = doc.stack();
    if (stack->count() == 0)
        return texts;
    const QUndoCommand *step = stack->command(stack->count() - 1);
    if (step->childCount() == 0)
        return QStringList{step->text()};
    for (int i = 0; i < step->childCount(); ++i)
        texts << step->child(i)->text();
    return texts;
}

} // namespace kzscene
