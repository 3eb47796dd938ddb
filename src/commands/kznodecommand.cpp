#include "commands/kznodecommand.h"

#include "mesh/kzmeshnode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kznodecommands.h"

#include <QCoreApplication>
#include <QVector>

KZNodeCommand::KZNodeCommand(QObject *parent)
    : QAction(parent)
{
}

// --- Polygonize ---------------------------------------------------------------------------------

NodeComPolygonize::NodeComPolygonize(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComPolygonize", "Polygonize"));
    setObjectName(QStringLiteral("NodeComPolygonize"));
    setShortcut(QKeySequence(Qt::CTRL + Qt::Key_E));
}

namespace {

// Copies the source's positions and faces (corners, UVs, shader indices) into the empty mesh; normals,
// colours and flags are not taken over. Generated meshes have no empty slots, so vertex and face
// indices are the source's; an empty slot would simply be left out.
void copyShape(const KZMeshNode &source, KZMeshNode &mesh)
{
    QVector<qint32> newIndex(source.vertexCount(), -1);
    for (int i = 0; i < source.vertexCount(); ++i) {
        if (source.vertexAt(i))
            newIndex[i] = mesh.appendVertex(source.vertexPosition(i));
    }
    for (int f = 0; f < source.faceCount(); ++f) {
        if (!source.faceAt(f))
            continue;
        const int count = source.faceCornerCount(f);
        qint32 indices[4];
        source.faceVertexIndices(f, indices);
        bool valid = count >= 1 && count <= 4;
        for (int c = 0; valid && c < count; ++c) {
            valid = indices[c] >= 0 && indices[c] < newIndex.size() && newIndex.at(indices[c]) >= 0;
            if (valid)
                indices[c] = newIndex.at(indices[c]);
        }
        if (!valid)
            continue;
        const int face = mesh.appendFace(count, indices);
        zvm::Vector2 uvs[4];
        source.faceUVs(f, uvs);
        mesh.setFaceUVs(face, uvs);
        mesh.setFaceShaderIndex(face, source.faceShaderIndex(f));
    }
}

} // namespace

void NodeComPolygonize::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    KZNode *current = solution->currentNode();
    auto *primitive = current && isPrimitive(current->nodeType()) ? qobject_cast<KZPrimitiveNode *>(current) : nullptr;
    KZMeshNode *source = primitive ? primitive->outputMesh() : nullptr;
    if (!source) {
        solution->message(tr("Primitive Selection not found."), 4);
        return;
    }
    if (primitive->isLocked())
        return;

    solution->beginMacro(text());
    auto *mesh = new KZMeshNode;
    copyShape(*source, *mesh);
    mesh->setName(primitive->name());
    mesh->setVisible(primitive->isVisible());
    mesh->setLocked(primitive->isLocked());
    mesh->setScale(primitive->scale);
    mesh->setRotation(primitive->rotation);
    mesh->setTranslation(primitive->translation);
    mesh->setSmoothAngle(source->smoothAngle());

    // The mesh enters the lists here; the command puts it into the primitive's tree item and owns
    // whichever of the two is out of the scene.
    project->appendMesh(mesh);
    solution->pushCommand(new changeNodeCommand(primitive, mesh));
    // (The schematic view has no blocks yet, so there is no block of the primitive to remove.)
    solution->pushCommand(new buildModifierCommand(mesh));
    mesh->update(KZMeshNode::DirtyAll);
    mesh->setDirty(KZMeshNode::DirtyAll);
    solution->endMacro();
    solution->selectNode(mesh);
}
