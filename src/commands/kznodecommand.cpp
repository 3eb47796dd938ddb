/*
 * Carries out the node actions: turning primitives and modifier stacks into plain meshes, fitting
 * a deformation lattice, inverting selections, assigning a material and unhiding faces. Most start
 * from the solution's current node, check its type and lock, and then push their changes inside
 * one undo macro so that a single undo reverts them. Results that can fail are prepared before the
 * macro opens. Replacement nodes are first added to the project's lists and then swapped in by a
 * changeNodeCommand. The edits that change a mesh's shape or faces directly end by marking it
 * dirty.
 */
#include "commands/kznodecommand.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmergemap.h"
#include "modifiers/kzmodifierfreeze.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdialogservice.h"
#include "undo/kzmeshedit.h"
#include "undo/kzmodifierbake.h"
#include "undo/kzeditsrtcommand.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kzmodparamcommands.h"
#include "undo/kznodecommands.h"
#include "schematic/kzgraphicsscene.h"
#include "undo/kzschematiccommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVector>

#include <limits>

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
    // Maps source slots to new vertex numbers, with -1 for an empty slot. Slots A, empty, B give
    // 0, -1, 1, so a source face that uses slots 2 and 0 is written with 1 and 0.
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
            // Checked before the index is overwritten. One corner that is out of range or refers
            // to an empty slot rejects the whole face, rather than leaving it with fewer corners.
            valid = indices[c] >= 0 && indices[c] < newIndex.size() && newIndex.at(indices[c]) >= 0;
            if (valid)
                indices[c] = newIndex.at(indices[c]);
        }
        if (!valid)
            continue;
        const int face = mesh.appendFace(count, indices);
        zvm::Vector2 uvs[4];
        source.faceUVs(f, uvs);
        // UVs and material are set through the index that appendFace() returned, not through f,
        // because the two differ once a face has been skipped.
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
    // The SVG kind generates nothing: there is nothing to turn into a mesh, and nothing to say.
    if (primitive && primitive->nodeType() == N_PSVG)
        return;
    // The output mesh belongs to the primitive and is only read here. A node that is no primitive
    // and a primitive without an output mesh both end in the same notice.
    KZMeshNode *source = primitive ? primitive->outputMesh() : nullptr;
    if (!source) {
        solution->message(tr("Primitive Selection not found."), 4);
        return;
    }
    // A locked primitive is refused without a notice.
    if (primitive->isLocked())
        return;

    KZUndoMacro macro(solution, text());
    auto *mesh = new KZMeshNode;
    copyShape(*source, *mesh);
    mesh->setName(primitive->name());
    mesh->setVisible(primitive->isVisible());
    mesh->setLocked(primitive->isLocked());
    // The copied vertex positions are the source's, unchanged, so the transform is carried over
    // separately to keep the mesh where the primitive was.
    mesh->setScale(primitive->scale);
    mesh->setRotation(primitive->rotation);
    mesh->setTranslation(primitive->translation);
    mesh->setSmoothAngle(source->smoothAngle());

    // The mesh enters the lists here; the command puts it into the primitive's tree item and owns
    // whichever of the two is out of the scene.
    project->appendMesh(mesh);
    // The primitive's block goes in its own step.
    pushSchematicBlockRemoval(primitive);
    solution->pushCommand(new changeNodeCommand(primitive, mesh));
    solution->pushCommand(new buildModifierCommand(mesh));
    mesh->update(KZMeshNode::DirtyAll);
    mesh->setDirty(KZMeshNode::DirtyAll);
    // Ended by hand rather than at the end of the scope, so that the selection of the new mesh
    // comes after the macro is closed.
    macro.end();
    solution->selectNode(mesh);
}

// --- Shared checks ------------------------------------------------------------------------------

namespace {

// Accepts a null solution and then returns null without a notice. A locked mesh is returned like
// any other: currentPlainMesh() filters it out, while NodeComFreezeModifier uses it as it is.
KZMeshNode *currentMeshOrNotice(KZSolution *solution)
{
    KZNode *current = solution ? solution->currentNode() : nullptr;
    if (current && current->nodeType() == N_MESH) {
        auto *mesh = qobject_cast<KZMeshNode *>(current);
        if (mesh && !mesh->isDeleted())
            return mesh;
    }
    if (solution)
        solution->message(QCoreApplication::translate("KZNodeCommand", "Node Selection not found."), 4);
    return nullptr;
}

} // namespace

KZMeshNode *currentPlainMesh()
{
    KZMeshNode *mesh = currentMeshOrNotice(KZSolution::instance());
    return mesh && !mesh->isLocked() ? mesh : nullptr;
}

// --- Freeze Modifiier, Fit FFD ------------------------------------------------------------------

NodeComFreezeModifier::NodeComFreezeModifier(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComFreezeModifier", "Freeze Modifiier"));
    setObjectName(QStringLiteral("NodeComFreezeModifier"));
    installModifierBake();
}

void NodeComFreezeModifier::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    KZMeshNode *mesh = currentMeshOrNotice(solution);
    if (!mesh || !project)
        return;
    // The frozen mesh takes over the place of this one in the node tree, so a mesh without a tree
    // item in a tree widget cannot be replaced.
    if (!mesh->item() || !mesh->item()->treeWidget()) {
        solution->message(tr("invald items."), 4);
        return;
    }
    // Baked before the macro opens, so a failure leaves the undo stack and the scene's node lists
    // as they were.
    KZMeshNode *frozen = freezeModifierStack(mesh);
    if (!frozen) {
        solution->message(tr("faled mesh freeze."), 4);
        return;
    }

    // The order of the steps matters: the blocks go first, the tags are carried over while the old
    // mesh still holds them, then each modifier is dealt with, and the mesh is swapped last
    // because the loop reads its modifier stack.
    KZUndoMacro macro(solution, text());
    solution->pushCommand(new selectNodeCommand(mesh));
    // The mesh's morphs and the mesh lose their blocks.
    pushSchematicNodeMorphRemoval(mesh);
    pushSchematicBlockRemoval(mesh);
    project->appendMesh(frozen);
    KZMergeMap map;
    carryFrozenTags(map, frozen, mesh);
    for (const KZModifierStackEntry &entry : mesh->modifierStack()) {
        KZModifierNode *modifier = entry.modifier;
        if (!modifier || modifier->isDeleted())
            continue;
        QTreeWidgetItem *item = modifier->item();
        // Tree children decide what happens to a modifier. With two modifiers of which only the
        // first has a child node, the first is replaced by a null node and the second is deleted.
        if (!item || item->childCount() == 0) {
            project->deleteNode(modifier);
            continue;
        }
        // A modifier that still parents nodes leaves a null node in its place, which keeps them.
        auto *null = new KZNullNode;
        // The null takes the modifier's name and transform, so the children it now parents keep
        // the same parent frame.
        null->setName(modifier->name());
        null->setScale(modifier->scale);
        null->setRotation(modifier->rotation);
        null->setTranslation(modifier->translation);
        project->appendNull(null);
        solution->pushCommand(new changeNodeCommand(modifier, null));
    }
    // Last step of the macro, so undo brings the old mesh back first and its modifiers after it.
    solution->pushCommand(new changeNodeCommand(mesh, frozen));
}

NodeComFitFFD::NodeComFitFFD(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComFitFFD", "Fit FFD"));
    setObjectName(QStringLiteral("NodeComFitFFD"));
}

void NodeComFitFFD::doCommand()
{
    using zvm::Quaternion;
    using zvm::Vector3;
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // Refusals of this command appear in a message box rather than on the status line. The answer
    // is not used.
    const auto tell = [](const QString &text) {
        KZDialogService::Message message;
        message.icon = QMessageBox::Information;
        message.title = QCoreApplication::translate("NodeComFitFFD", "Fit FFD");
        message.text = text;
        KZDialogService::instance()->ask(QApplication::activeWindow(), message);
    };
    KZNode *current = solution->currentNode();
    auto *ffd = current && current->nodeType() == N_MODFFD ? qobject_cast<KZModFFDNode *>(current) : nullptr;
    if (!ffd) {
        tell(tr("Please Select FFDNode."));
        return;
    }
    // Null until the lattice has a mesh to work on, hence the request to insert it as a child of a
    // mesh.
    KZMeshNode *mesh = ffd->sourceMesh();
    if (!mesh) {
        tell(tr("Please insert FFDNode in as a MeshNode child."));
        return;
    }
    QVector<Vector3> points;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        const KZVertex *vertex = mesh->vertexAt(v);
        if (vertex && (vertex->flags & KZVertex::Selected))
            points.append(vertex->position);
    }
    // Fewer than three selected vertices end the command without a message.
    if (points.size() < 3)
        return;

    // Bounds in the mesh's frame: rotated back, the scale left in.
    const Vector3 s = mesh->scale;
    const Quaternion q = mesh->rotation;
    const Vector3 t = mesh->translation;
    const float largest = std::numeric_limits<float>::max();
    // The bounds start inside out, so the first point replaces both. For a first local x of 2,
    // lo.x and hi.x both become 2.
    Vector3 lo(largest, largest, largest), hi(-largest, -largest, -largest);
    for (const Vector3 &p : points) {
        // The conjugate undoes the rotation of a unit quaternion. With translation (1, 0, 0) and
        // no rotation, a point at (3, 0, 0) becomes (2, 0, 0). The scale is not divided out, so
        // the extents are already at scaled size.
        const Vector3 local = (p - t).mul(q.conjugate());
        lo = Vector3(qMin(lo.x, local.x), qMin(lo.y, local.y), qMin(lo.z, local.z));
        hi = Vector3(qMax(hi.x, local.x), qMax(hi.y, local.y), qMax(hi.z, local.z));
    }
    const Vector3 centre = (lo + hi) * 0.5f;
    // The small margin keeps the outermost points just inside the lattice instead of on its
    // border: an extent of 2 becomes 2.0002.
    const Vector3 size = (hi - lo) * 1.0001f;
    KZFFDParams param;
    param.sizeX = size.x;
    param.sizeY = size.y;
    param.sizeZ = size.z;
    param.divisionsX = param.divisionsY = param.divisionsZ = 3;
    param.power = 1.0f;

    // Gives 1, up to rounding, for any ordinary nonzero scale and 0 for a zero scale; the test
    // avoids dividing by zero. An offset of (2, 3, 4) with scale (1, 0, 5) becomes (2, 0, 4).
    const auto unit = [](float c) { return c != 0.0f ? c * (1.0f / c) : 0.0f; };
    // Turns the centre back from the mesh's frame with the rotation that the loop above removed;
    // adding the translation below completes the way back.
    Vector3 offset = Vector3(centre).mul(q);
    offset = Vector3(offset.x * unit(s.x), offset.y * unit(s.y), offset.z * unit(s.z));
    KZTransformSRT fitted;
    // The scale stays 1 because the measured size already contains the mesh's scale; applying it
    // here would count it twice.
    fitted.scale = Vector3(1.0f, 1.0f, 1.0f);
    fitted.rotation = q;
    fitted.translation = t + offset;

    KZUndoMacro macro(solution, text());
    // The command gets both the old and the new transform. It shares a macro with the parameter
    // change, so the lattice's place and size are undone together.
    solution->pushCommand(new editSRTCommand(ffd, ffd->localSRT(), fitted));
    solution->pushCommand(new editModFFDCommand(ffd, param));
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- Inverting the selection --------------------------------------------------------------------

NodeComInvertVertexSelection::NodeComInvertVertexSelection(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComInvertVertexSelection", "Invert Vertex Selection"));
    setObjectName(QStringLiteral("NodeComInvertVertexSelection"));
}

void NodeComInvertVertexSelection::doCommand()
{
    KZMeshNode *mesh = currentPlainMesh();
    if (!mesh)
        return;
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, text());
    // Each vertex is read just before it is changed and visited once, so no copy of the old
    // selection is needed. Empty slots are skipped.
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        if (const KZVertex *vertex = mesh->vertexAt(v))
            mesh->selectVertex(v, !(vertex->flags & KZVertex::Selected));
    }
}

NodeComInvertEdgeSelection::NodeComInvertEdgeSelection(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComInvertEdgeSelection", "Invert Edge Selection"));
    setObjectName(QStringLiteral("NodeComInvertEdgeSelection"));
}

void NodeComInvertEdgeSelection::doCommand()
{
    KZMeshNode *mesh = currentPlainMesh();
    if (!mesh)
        return;
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, text());
    // Edges live in a keyed container, not in numbered slots, so the loop runs over a list of its
    // values taken beforehand. Nothing in the loop may delete an edge, as the list holds plain
    // pointers.
    const QList<KZEdge *> table = mesh->edges().values();
    for (const KZEdge *edge : table) {
        if (edge)
            mesh->selectEdge(edge, !(edge->flags & KZEdge::Selected));
    }
}

NodeComInvertFaceSelection::NodeComInvertFaceSelection(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComInvertFaceSelection", "Invert Face Selection"));
    setObjectName(QStringLiteral("NodeComInvertFaceSelection"));
}

void NodeComInvertFaceSelection::doCommand()
{
    KZMeshNode *mesh = currentPlainMesh();
    if (!mesh)
        return;
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, text());
    // Goes by face index because selectFace() takes one; a face that has been removed leaves an
    // empty slot, which is skipped.
    for (int f = 0; f < mesh->faceCount(); ++f) {
        // Selecting skips hidden faces; a hidden selected face is unselected.
        if (const KZFace *face = mesh->faceAt(f))
            mesh->selectFace(f, !(face->flags & KZFace::Selected));
    }
}

// --- Assign Shader, View Hide Face --------------------------------------------------------------

NodeComAssignShader::NodeComAssignShader(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComAssignShader", "Assign Shader"));
    setObjectName(QStringLiteral("NodeComAssignShader"));
    setShortcut(QKeySequence(Qt::CTRL + Qt::Key_M));
}

void NodeComAssignShader::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    KZNode *shader = solution->currentShader();
    // The current material is kept as a pointer by the solution, so it is also checked against the
    // registry before it is used.
    if (!shader || !KZNodeRegistry::isLive(shader)) {
        solution->message(tr("Shader Selection not found."), 4);
        return;
    }
    // Faces and primitives refer to a material by its index in the project, not by pointer, so the
    // index is looked up once for both cases below.
    const int index = project->shaderIndex(shader);
    KZNode *current = solution->currentNode();
    if (!current) {
        solution->message(tr("Node Selection not found."), 4);
        return;
    }
    // A primitive has no faces of its own to edit here, so the index is assigned to it as a whole.
    // It returns before the mesh code whether or not it was locked.
    if (isPrimitive(current->nodeType())) {
        auto *primitive = qobject_cast<KZPrimitiveNode *>(current);
        if (primitive && !primitive->isLocked())
            assignPrimShader(primitive, index);
        return;
    }
    auto *mesh = current->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(current) : nullptr;
    if (!mesh || mesh->isLocked())
        return;
    KZUndoMacro macro(solution, text());
    for (int f = 0; f < mesh->faceCount(); ++f) {
        // Every face, also one that has the material already: one step per face.
        if (const KZFace *face = mesh->faceAt(f)) {
            // The record starts as a full copy of the face, and only the material differs, because
            // editFaceTopology() receives a whole face record. Corners and UVs left out of the
            // copy would be lost.
            KZFace record;
            record.assign(*face);
            record.shaderIndex = index;
            mesh->editFaceTopology(f, record);
        }
    }
    macro.end();
    mesh->setDirty(KZMeshNode::DirtyAll);
}

NodeComViewHideFace::NodeComViewHideFace(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComViewHideFace", "View Hide Face"));
    setObjectName(QStringLiteral("NodeComViewHideFace"));
    setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_H));
}

namespace {

// Stops at the first hidden face and skips empty slots.
bool hasHiddenFace(const KZMeshNode *mesh)
{
    for (const KZFace *face : mesh->faces()) {
        if (face && (face->flags & KZFace::Hidden))
            return true;
    }
    return false;
}

} // namespace

void NodeComViewHideFace::doCommand()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    // Works on the selected meshes of the tree rather than on the current node, so several can be
    // handled at once. Deleted and locked ones are left out.
    QList<KZMeshNode *> meshes;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (mesh && !mesh->isDeleted() && mesh->isSelected() && !mesh->isLocked())
            meshes.append(mesh);
    }
    // Looks for a hidden face before the macro opens, so that the command adds no undo step when
    // there is nothing to unhide. Once one is found, the remaining meshes are not searched.
    bool any = false;
    for (const KZMeshNode *mesh : qAsConst(meshes))
        any = any || hasHiddenFace(mesh);
    if (!any)
        return;
    KZUndoMacro macro(solution, text());
    for (KZMeshNode *mesh : qAsConst(meshes)) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (face && (face->flags & KZFace::Hidden))
                mesh->hideFace(f, false);
        }
        // Done once per mesh after its faces, and also for a selected mesh that had no hidden
        // face.
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
}
