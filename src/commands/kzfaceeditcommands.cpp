/*
 * Edits the selected faces of the meshes that kzselcom::targetMeshes() returns. Each doCommand()
 * checks its conditions first and, when nothing suitable is selected, reports that and returns
 * before a KZUndoMacro is opened; otherwise the macro lives until the method ends and spans the
 * work on every mesh. Rotate Face and Reverse Face only collect face indices and packed corner
 * orders, which pushCornerOrders() turns into a single command per mesh. The other commands change
 * faces one at a time through the mesh's own methods.
 */
#include "commands/kzfaceeditcommands.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzfacecommands.h"
#include "undo/kzundomacro.h"

#include <QKeySequence>

#include <utility>


namespace {

// A null face counts as not selected, so callers may dereference the face once this has returned
// true.
bool isSelectedFace(const KZFace *face)
{
    return face && (face->flags & KZFace::Selected);
}

// The corner fields Reverse Face exchanges, and those Rotate Face turns (a quad's UV corner flags
// stay where they are).
const quint8 reversedCornerFields = permuteFaceCornersCommand::CornerVertices | permuteFaceCornersCommand::CornerUVs
                                    | permuteFaceCornersCommand::CornerColors
                                    | permuteFaceCornersCommand::CornerFlags;
const quint8 rotatedCornerFields = permuteFaceCornersCommand::CornerVertices | permuteFaceCornersCommand::CornerUVs
                                   | permuteFaceCornersCommand::CornerColors;

// Pushes one step that reorders the corners of the faces: orders holds one packed order per face,
// or is empty when every face takes sameOrder.
void pushCornerOrders(KZMeshNode *mesh, QVector<qint32> faces, QVector<quint8> orders, quint8 sameOrder,
                      quint8 fields)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // A filled list must run parallel to faces, and sameOrder is then ignored. With three faces
    // and no orders, the list becomes three copies of sameOrder. This has to happen before the
    // push below, which moves faces away.
    if (orders.isEmpty())
        orders.fill(sameOrder, faces.size());
    solution->pushCommand(new permuteFaceCornersCommand(mesh, std::move(faces), std::move(orders), fields));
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
    // The test covers all meshes together, so the loop below can still meet a mesh without a
    // selected face; its faces are then simply skipped.
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedFace).isEmpty()) {
        kzselcom::faceNotFound("SelComHideFace");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!isSelectedFace(face))
                continue;
            const int count = face->cornerCount;
            // Room for a quad. Both loops stop at the face's corner count, so a triangle's fourth
            // slot is never read.
            qint32 corners[4];
            mesh->faceVertexIndices(f, corners);
            for (int c = 0; c < count; ++c) {
                // A corner index outside the vertex list yields no vertex and is passed over
                // instead of being looked up.
                const KZVertex *vertex = corners[c] >= 0 && corners[c] < mesh->vertexCount()
                                             ? mesh->vertexAt(corners[c]) : nullptr;
                // Neighbours are not consulted: a corner shared with a face that stays visible is
                // deselected as well.
                if (vertex && (vertex->flags & KZVertex::Selected))
                    mesh->selectVertex(corners[c], false);
            }
            for (int c = 0; c < count; ++c) {
                // The modulo closes the outline: a triangle gives the sides 0-1, 1-2 and 2-0. A
                // side for which no edge is found is skipped.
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
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        // The triangles appended on the way are not visited.
        const int count = mesh->faceCount();
        // Stays false if triangulateQuad() refuses every selected face, and the mesh is then not
        // marked dirty.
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
    // Each quad's corners move one place back: new corner c is old corner c + 1.
    static const int turn[4] = {1, 2, 3, 0};
    // For example, a quad on vertices 10, 11, 12, 13 becomes 11, 12, 13, 10; four runs bring back
    // the first order.
    const quint8 turned = permuteFaceCornersCommand::packOrder(turn);
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        QVector<qint32> faces;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            // Selected triangles are left as they are, even in a selection that also holds quads.
            if (isSelectedFace(face) && face->cornerCount == 4)
                faces.append(f);
        }
        // The empty order list makes every collected quad take the same turn. A mesh without
        // selected quads gets no command.
        if (!faces.isEmpty())
            pushCornerOrders(mesh, std::move(faces), QVector<quint8>(), turned, rotatedCornerFields);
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
    // The 0 for a missing material is never assigned, because the next test rejects a null shader.
    // With three materials in the project, indices 0 to 2 pass and 3 or more ends in the notice.
    const int index = shader ? project->shaderIndex(shader) : 0;
    if (!shader || index >= project->shaderCount()) {
        kzselcom::notice("SelComAssignShader", "Shader Selection not found.");
        return;
    }
    // The list is filtered here, so the loop only visits meshes that have a selected face.
    const QList<KZMeshNode *> meshes =
        kzselcom::meshesWith(kzselcom::targetMeshes(), kzselcom::hasSelectedFace);
    if (meshes.isEmpty()) {
        kzselcom::faceNotFound("SelComAssignShader");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        mesh->forceUpdate();
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!isSelectedFace(face))
                continue;
            // The mesh's record is const here, so the new index is set on a copy filled from it,
            // and editFaceTopology() makes the change.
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
    // A quad exchanges corners 1 and 3, a triangle 1 and 2.
    static const int quadOrder[4] = {0, 3, 2, 1};
    // The packed order has four places, so a triangle's unused last one maps to itself. Vertices
    // 5, 6, 7 become 5, 7, 6, and a quad 5, 6, 7, 8 becomes 5, 8, 7, 6. Each order undoes itself
    // when applied twice.
    static const int triangleOrder[4] = {0, 2, 1, 3};
    const quint8 reversedQuad = permuteFaceCornersCommand::packOrder(quadOrder);
    const quint8 reversedTriangle = permuteFaceCornersCommand::packOrder(triangleOrder);
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        QVector<qint32> faces;
        QVector<quint8> orders;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            // Faces with fewer than three corners have no winding to turn and are left out.
            if (!isSelectedFace(face) || face->cornerCount < 3)
                continue;
            // Both lists grow together, so each order keeps the position of its face and one
            // command can hold triangles and quads mixed.
            faces.append(f);
            orders.append(face->cornerCount == 4 ? reversedQuad : reversedTriangle);
        }
        if (faces.isEmpty())
            continue;
        // The 0 is not used as an order, since the list passed here has an entry for each face.
        pushCornerOrders(mesh, std::move(faces), std::move(orders), 0, reversedCornerFields);
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
}
