/*
 * Projects the selected vertices of the current mesh onto other visible meshes, along the current
 * view's lines of sight. Each vertex is matched on screen with a face of a target mesh, then slid
 * along its view ray to the plane of one triangle of that face. The moves are collected first and
 * applied afterwards in one undo macro, so every pick and ray is worked out before any vertex
 * moves. The redraw must stay ahead of the loop, which reads screen positions.
 */
#include "commands/kzprojectioncommand.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "modifiers/kzmodifiernode.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QVector>

NodeComProjection::NodeComProjection(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComProjection", "Projection"));
    setObjectName(QStringLiteral("NodeComProjection"));
}

namespace {

// Sign of p against the screen line a -> b.
float orientationSign(const zvm::Vector3 &a, const zvm::Vector3 &b, const zvm::Vector3 &p)
{
    // With a = (0, 0), b = (1, 0) and p = (0, 1) the terms are 0 + 0 + 1, so the sign is positive;
    // a point on the line gives 0.
    const float value = (a.y - b.y) * p.x + (b.y - p.y) * a.x + (p.y - a.y) * b.x;
    return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f);
}

// A pending move; the old position is kept because moveVertex takes both ends.
struct Move
{
    int vertex;
    zvm::Vector3 from;
    zvm::Vector3 target;
};

} // namespace

void NodeComProjection::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    KZNode *current = solution ? solution->currentNode() : nullptr;
    auto *mesh = current && current->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(current) : nullptr;
    if (!mesh || mesh->isDeleted() || !project) {
        if (solution)
            solution->message(tr("Node Selection not found."), 4);
        return;
    }
    if (mesh->isLocked())
        return;
    bool selected = false;
    for (const KZVertex *vertex : mesh->vertices())
        selected = selected || (vertex && (vertex->flags & KZVertex::Selected));
    if (!selected) {
        solution->message(tr("Vertex Selection not found."), 4);
        return;
    }

    // The other visible meshes as drawn, none that feeds a modifier; nothing at all for a mesh
    // that a modifier inside a chain works on.
    QList<KZMeshNode *> targets;
    auto *owner = qobject_cast<KZModifierNode *>(mesh->owner());
    if (!owner || owner->isLast()) {
        for (KZMeshNode *other : project->renderMeshes()) {
            if (other && other != mesh && other->isVisible() && !other->hasModifiers())
                targets.append(other);
        }
    }
    if (targets.isEmpty())
        return;
    KZOpenGLWidget *view = solution->currentView();
    KZCameraNode *camera = view ? view->camera() : nullptr;
    if (!camera || camera->viewType() == KZCameraNode::UV)
        return;
    // Screen positions as the view shows the scene now.
    view->redraw();

    QVector<Move> moves;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        const KZVertex *vertex = mesh->vertexAt(v);
        // The negated depth test skips a NaN depth as well as zero and negative ones.
        if (!vertex || !(vertex->flags & KZVertex::Selected) || !(vertex->screen.z > 0.0f))
            continue;
        KZPickStruct pick;
        pick.radius = 10.0f;
        // One pick is passed through all the targets, so after the loop it holds a single result
        // for this vertex.
        for (KZMeshNode *target : qAsConst(targets))
            target->pickFace(vertex->screen.x, vertex->screen.y, pick);
        if (!pick.mesh || pick.faceIndex < 0)
            continue;
        const KZFace *face = pick.mesh->faceAt(pick.faceIndex);
        if (!face || face->cornerCount < 3 || face->cornerCount > 4)
            continue;
        int corners[3] = {0, 1, 2};
        if (face->cornerCount == 4) {
            const zvm::Vector3 &s0 = pick.mesh->vertexAt(face->vertexIndices[0])->screen;
            const zvm::Vector3 &s2 = pick.mesh->vertexAt(face->vertexIndices[2])->screen;
            const zvm::Vector3 &s3 = pick.mesh->vertexAt(face->vertexIndices[3])->screen;
            const zvm::Vector3 &p = vertex->screen;
            // A quad is split along its 0-2 diagonal, and the second half is used only when the
            // point lies strictly inside it. With s0 = (0, 0), s2 = (1, 1), s3 = (0, 1) and p =
            // (0.25, 0.75) the values are 0.5, 0.25 and 0.25, so corners 2, 3, 0 are taken. A
            // point on an edge gives 0 and keeps 0, 1, 2.
            if (orientationSign(s0, s2, p) > 0.0f && orientationSign(s2, s3, p) > 0.0f
                && orientationSign(s3, s0, p) > 0.0f) {
                corners[0] = 2;
                corners[1] = 3;
                corners[2] = 0;
            }
        }
        const zvm::Vector3 a = pick.mesh->vertexPosition(face->vertexIndices[corners[0]]);
        const zvm::Vector3 b = pick.mesh->vertexPosition(face->vertexIndices[corners[1]]);
        const zvm::Vector3 c = pick.mesh->vertexPosition(face->vertexIndices[corners[2]]);
        zvm::Vector3 n;
        triangleNormal(n, a, b, c);
        normalizeVector3(n);
        const zvm::Vector3 centroid = (a + b + c) * 0.33333334f;
        // Plane offset: n · x + d is 0 for a point x on the triangle's plane.
        const float d = -(n.x * centroid.x + n.y * centroid.y + n.z * centroid.z);

        const zvm::Vector3 position = vertex->position;
        const zvm::Vector3 eye = camera->unproject(zvm::Vector3(vertex->screen.x, vertex->screen.y, 0.0f));
        const zvm::Vector3 u = eye - position;
        const float den = n.x * u.x + n.y * u.y + n.z * u.z;
        // Zero means the ray runs parallel to the plane or the normal is zero; the vertex stays
        // put and the division below is avoided.
        if (den == 0.0f)
            continue;
        // For the plane z = 0 with n = (0, 0, 1), a vertex at z = 2 and an eye point at z = 10
        // give den = 8 and t = 0.25, so the target is z = 2 - 8 * 0.25 = 0. A negative t moves the
        // vertex towards the eye point.
        const float t = (n.x * position.x + n.y * position.y + n.z * position.z + d) / den;
        moves.append({v, position, position - u * t});
    }

    // Without moves no macro is opened, but the views are still updated.
    if (!moves.isEmpty()) {
        KZUndoMacro macro(solution, text());
        for (const Move &move : qAsConst(moves))
            mesh->moveVertex(move.vertex, move.from, move.target);
        mesh->setDirty(KZMeshNode::DirtyGeometry);
    }
    solution->updateViews(31);
}
