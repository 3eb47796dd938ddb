#include "commands/kzfaceeditcommands.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"

#include <QKeySequence>

#include <utility>

using kzselcom::Macro;

namespace {

bool isSelectedFace(const KZFace *face)
{
    return face && (face->flags & KZFace::Selected);
}

// Exchanges corners i and j with their vertex, UV, colour and corner flags.
void swapCorners(KZFace &face, int i, int j)
{
    std::swap(face.vertexIndices[i], face.vertexIndices[j]);
    std::swap(face.uvs[i], face.uvs[j]);
    std::swap(face.colors[i], face.colors[j]);
    std::swap(face.cornerFlags[i], face.cornerFlags[j]);
}

} // namespace

// --- Hide Face ----------------------------------------------------------------------------------

SelComHideFace::SelComHideFace(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComHideFace", "Hide Face", QKeySequence(Qt::CTRL + Qt::Key_H));
}

void SelComHideFace::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedFace).isEmpty()) {
        kzselcom::faceNotFound("SelComHideFace");
        return;
    }
    Macro macro(this);
    for (KZMeshNode *mesh : meshes) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!isSelectedFace(face))
                continue;
            const int count = face->cornerCount;
            qint32 corners[4];
            mesh->faceVertexIndices(f, corners);
            for (int c = 0; c < count; ++c) {
                const KZVertex *vertex = corners[c] >= 0 && corners[c] < mesh->vertexCount()
                                             ? mesh->vertexAt(corners[c]) : nullptr;
                if (vertex && (vertex->flags & KZVertex::Selected))
                    mesh->selectVertex(corners[c], false);
            }
            for (int c = 0; c < count; ++c) {
                const KZEdge *edge = mesh->findEdge(corners[c], corners[(c + 1) % count]);
                if (edge && (edge->flags & KZEdge::Selected))
                    mesh->selectEdge(edge, false);
            }
            mesh->selectFace(f, false);
            mesh->hideFace(f, true);
        }
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
}

// --- Triangulate --------------------------------------------------------------------------------

SelComTriangulate::SelComTriangulate(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComTriangulate", "Triangulate", QKeySequence());
}

void SelComTriangulate::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedQuad).isEmpty()) {
        kzselcom::faceNotFound("SelComTriangulate");
        return;
    }
    Macro macro(this);
    for (KZMeshNode *mesh : meshes) {
        // The triangles appended on the way are not visited.
        const int count = mesh->faceCount();
        bool split = false;
        for (int f = 0; f < count; ++f) {
            if (isSelectedFace(mesh->faceAt(f)) && mesh->triangulateQuad(f))
                split = true;
        }
        if (split)
            mesh->setDirty(KZMeshNode::DirtyAll);
    }
}

// --- Rotate Face --------------------------------------------------------------------------------

SelComRotateFace::SelComRotateFace(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComRotateFace", "Rotate Face", QKeySequence());
}

void SelComRotateFace::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedQuad).isEmpty()) {
        kzselcom::faceNotFound("SelComRotateFace");
        return;
    }
    Macro macro(this);
    for (KZMeshNode *mesh : meshes) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            if (isSelectedFace(mesh->faceAt(f)))
                mesh->rotateFace(f);
        }
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
}

// --- Assign Shader ------------------------------------------------------------------------------

SelComAssignShader::SelComAssignShader(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComAssignShader", "Assign Shader", QKeySequence(Qt::SHIFT + Qt::Key_M));
}

void SelComAssignShader::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    // A current material outside the live list (a preset, or one deleted meanwhile) has no index
    // a face could carry.
    const KZNode *shader = solution->currentShader();
    const int index = shader ? project->shaderIndex(shader) : 0;
    if (!shader || index >= project->shaderCount()) {
        kzselcom::notice("SelComAssignShader", "Shader Selection not found.");
        return;
    }
    const QList<KZMeshNode *> meshes =
        kzselcom::meshesWith(kzselcom::targetMeshes(), kzselcom::hasSelectedFace);
    if (meshes.isEmpty()) {
        kzselcom::faceNotFound("SelComAssignShader");
        return;
    }
    Macro macro(this);
    for (KZMeshNode *mesh : meshes) {
        mesh->forceUpdate();
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!isSelectedFace(face))
                continue;
            KZFace copy;
            copy.assign(*face);
            copy.shaderIndex = index;
            mesh->editFaceTopology(f, copy);
        }
        mesh->forceUpdate();
    }
}

// --- Reverse Face -------------------------------------------------------------------------------

SelComReverseFace::SelComReverseFace(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComReverseFace", "Reverse Face", QKeySequence(Qt::CTRL + Qt::Key_I));
}

void SelComReverseFace::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedFace).isEmpty()) {
        kzselcom::faceNotFound("SelComReverseFace");
        return;
    }
    Macro macro(this);
    for (KZMeshNode *mesh : meshes) {
        bool reversed = false;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!isSelectedFace(face) || face->cornerCount < 3)
                continue;
            KZFace copy;
            copy.assign(*face);
            if (copy.cornerCount == 4)
                swapCorners(copy, 1, 3);
            else
                swapCorners(copy, 1, 2);
            mesh->editFaceTopology(f, copy);
            reversed = true;
        }
        if (reversed)
            mesh->setDirty(KZMeshNode::DirtyAll);
    }
}
