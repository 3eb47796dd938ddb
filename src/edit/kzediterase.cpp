/*
 * Deletes a single vertex, face or edge of a mesh, together with its mirror image when a symmetry
 * camera is given. Each operation first checks that the mesh may change and that the element
 * exists, and only then opens its undo macro, so a refusal leaves no empty undo step. The macro
 * lasts until the function returns and so holds the mirror's deletion as well as the element's
 * own.
 */
#include "edit/kzediterase.h"

#include "edit/kzeditfaces.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QVector>

namespace {

QString eraseText(const char *text)
{
    return QCoreApplication::translate("KZToolErase", text);
}

// Deletes face f and, with a camera, its mirror face first.
void eraseFaceAndMirror(KZMeshNode *mesh, int f, const KZCameraNode *camera)
{
    // The mirror is looked up from f, so this has to happen while f still exists.
    if (camera) {
        const int mirror = mesh->findMirrorFace(camera, f);
        if (mirror >= 0)
            mesh->deleteFace(mirror);
    }
    mesh->deleteFace(f);
}

} // namespace

namespace kzedit {

bool erasable(const KZMeshNode *mesh)
{
    return mesh && !mesh->isLocked() && !mesh->isTopologyLocked();
}

bool eraseVertex(KZSolution *solution, KZMeshNode *mesh, int v, const KZCameraNode *symmetryCamera)
{
    if (!erasable(mesh) || !kzeditfaces::vertexExists(mesh, v))
        return false;
    KZUndoMacro macro(solution, eraseText("Delete Vertex"));
    if (symmetryCamera) {
        const int mirror = mesh->findCloseVertex(symmetryCamera, v, false);
        if (mirror >= 0)
            mesh->deleteVertex(mirror);
    }
    mesh->deleteVertex(v);
    return true;
}

bool eraseFace(KZSolution *solution, KZMeshNode *mesh, int f, const KZCameraNode *symmetryCamera)
{
    if (!erasable(mesh) || !kzeditfaces::faceOf(mesh, f))
        return false;
    KZUndoMacro macro(solution, eraseText("Delete Face"));
    eraseFaceAndMirror(mesh, f, symmetryCamera);
    return true;
}

bool eraseEdge(KZSolution *solution, KZMeshNode *mesh, qint32 a, qint32 b, const KZCameraNode *symmetryCamera)
{
    // The erasable test comes first because it also rejects a null mesh before findEdge is called.
    const KZEdge *edge = erasable(mesh) ? mesh->findEdge(a, b) : nullptr;
    if (!edge)
        return false;
    // The edge record may go with the faces; keep what is needed.
    const QVector<qint32> faces = edge->faces;
    KZUndoMacro macro(solution, eraseText("Delete Edge"));
    const int line = mesh->findLinePolygon(a, b);
    // A line polygon on the edge takes precedence: it goes alone with its mirror, and the function
    // returns before the loops over the edge's faces.
    if (line >= 0) {
        eraseFaceAndMirror(mesh, line, symmetryCamera);
        return true;
    }
    if (symmetryCamera) {
        for (qint32 f : faces) {
            const int mirror = mesh->findMirrorFace(symmetryCamera, f);
            if (mirror >= 0)
                mesh->deleteFace(mirror);
        }
    }
    for (qint32 f : faces)
        mesh->deleteFace(f);
    return true;
}

} // namespace kzedit
