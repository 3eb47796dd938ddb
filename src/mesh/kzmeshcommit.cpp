// Selection commits, the drag snapshot and commit, vertex snapping and the selection queries.
#include "mesh/kzmeshcommit.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpickingutil.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "mesh/kzselectionpair.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"
#include "undo/kzvertexcommands.h"

#include <algorithm>

using zvm::Vector3;

namespace {

// True when the mesh is the own mesh of a selected modifier.
bool ownedBySelectedModifier(const KZMeshNode *mesh)
{
    const KZNode *owner = mesh->owner();
    if (!owner || !isModifier(owner->nodeType()))
        return false;
    // An owner that is not a container gives null here and counts as unselected.
    const auto *container = qobject_cast<const KZContainerNode *>(owner);
    return container && container->isSelected();
}

// The project's meshes, then the own meshes of the modifiers that pass the filter.
template<typename Filter>
QList<KZMeshNode *> meshesWithAuxiliary(bool withAuxiliary, Filter modifierPasses)
{
    KZProject *project = KZProject::instance();
    if (!project)
        return {};
    QList<KZMeshNode *> list = project->meshes();
    if (!withAuxiliary)
        return list;
    for (KZModifierNode *modifier : project->modifiers()) {
        // Null modifiers are dropped before the filter runs, so a filter may dereference its
        // argument. Null entries in the project's own mesh list are passed on, which is why the
        // callers test each mesh.
        if (!modifier || !modifierPasses(modifier))
            continue;
        for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
            if (KZMeshNode *mesh = modifier->attachedMesh(i))
                list.append(mesh);
        }
    }
    return list;
}

bool occupiedVertex(const KZMeshNode *mesh, qint32 v)
{
    // A slot inside the vertex range can be empty, so the range check alone does not make an index
    // usable.
    return v >= 0 && v < mesh->vertexCount() && mesh->vertexAt(v);
}

} // namespace

QList<KZMeshNode *> editableMeshes()
{
    // The filter looks at the modifier's lock, not the mesh's: locked meshes stay in the result.
    // gatherSelections() needs them there to drop their old snapshot, and transformSelection()
    // skips them itself.
    const QList<KZMeshNode *> candidates = meshesWithAuxiliary(true, [](KZModifierNode *modifier) {
        return !modifier->isLocked() && !modifier->isDeleted();
    });
    QList<KZMeshNode *> list;
    for (KZMeshNode *mesh : candidates) {
        if (mesh && (mesh->isSelected() || ownedBySelectedModifier(mesh)))
            list.append(mesh);
    }
    return list;
}

// --- Hot elements -------------------------------------------------------------------------------

void selectHotElements(KZPickStruct &pick, bool select)
{
    // Works in three passes whose order matters: the hot marks decide what to select, then they
    // are cleared, then the new selection is gathered for the handle position. Unlike
    // editableMeshes(), the filter also requires the modifier to be selected.
    const QList<KZMeshNode *> meshes
        = meshesWithAuxiliary(!pick.skipAuxiliaryMeshes, [](KZModifierNode *modifier) {
              return !modifier->isLocked() && !modifier->isDeleted() && modifier->isSelected();
          });

    // Only a change of state is pushed: selecting a selected element or unselecting an unselected
    // one would be an empty step.
    auto wanted = [select](quint8 flags, quint8 selectedBit) {
        // With select true and the bit already set this is true != true, so the element is
        // skipped.
        return select != ((flags & selectedBit) != 0);
    };
    for (KZMeshNode *mesh : meshes) {
        if (!mesh || !kzpicking::takesPart(mesh))
            continue;
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            const KZVertex *vertex = mesh->vertexAt(v);
            if (vertex && (vertex->flags & KZVertex::Hot) && wanted(vertex->flags, KZVertex::Selected))
                mesh->selectVertex(v, select);
        }
        // The select commands leave the edge table as it is, so the walk stays valid.
        for (const KZEdge *edge : mesh->edges()) {
            if ((edge->flags & KZEdge::Hot) && wanted(edge->flags, KZEdge::Selected))
                mesh->selectEdge(edge, select);
        }
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!face || !(face->flags & KZFace::Hot) || !wanted(face->flags, KZFace::Selected))
                continue;
            // Hidden faces cannot be selected this way, but one that is already selected can still
            // be unselected.
            if (select && (face->flags & KZFace::Hidden))
                continue;
            mesh->selectFace(f, select);
        }
    }

    // A separate loop with a looser test: being visible and not deleted is enough, so marks also
    // go from meshes that the selection loop passed over.
    for (KZMeshNode *mesh : meshes) {
        if (mesh && !mesh->isDeleted() && mesh->isVisible())
            mesh->clearHotMarks();
    }

    // The tool places its handle at the mean centre of the selections.
    Vector3 sum;
    int counted = 0;
    for (KZMeshNode *mesh : meshes) {
        if (!mesh || !kzpicking::takesPart(mesh))
            continue;
        // Gathers again because the selection has just changed; the set and the centroid read
        // below come from this gather.
        mesh->gatherSelection();
        if (!mesh->selectedVertexSet().isEmpty()) {
            sum += mesh->selectionCentroid();
            // Each mesh weighs the same however many vertices it has selected: centroids at x = 0
            // and x = 4 give 2, even with 1 vertex against 99.
            ++counted;
        }
    }
    // With nothing selected the handle point falls back to the origin, which also avoids dividing
    // by 0.
    pick.point = counted > 0 ? sum / float(counted) : Vector3();
}

void selectHotUVs(KZPickStruct &pick, bool select)
{
    Q_UNUSED(pick)
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    // Walks the project's meshes only; the own meshes of modifiers are not included here.
    for (KZMeshNode *mesh : project->meshes()) {
        if (!mesh || mesh->isDeleted() || !mesh->isVisible() || !mesh->isSelected()
            || mesh->isLocked())
            continue;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!face || face->cornerCount < 3)
                continue;
            // At most four corner flags are read per face, whatever its corner count says.
            const int corners = std::min<int>(face->cornerCount, 4);
            for (int c = 0; c < corners; ++c) {
                const quint8 flags = face->cornerFlags[c];
                const bool selected = flags & KZFace::CornerSelected;
                // As in selectHotElements(), only a corner whose state would change is passed on.
                if ((flags & KZFace::CornerHot) && select != selected)
                    mesh->selectUV(f, c, select);
            }
        }
    }
}

// --- Queries ------------------------------------------------------------------------------------

bool KZMeshNode::hasSelection(bool vertices, bool edges, bool faces) const
{
    // Reads the element flags directly, so the answer does not depend on an earlier
    // gatherSelection(). Vertex and face slots may be null and are tested; the edge walk expects
    // none. With the three arguments false the result is false.
    if (vertices) {
        for (const KZVertex *vertex : m_vertices) {
            if (vertex && (vertex->flags & KZVertex::Selected))
                return true;
        }
    }
    if (faces) {
        for (const KZFace *face : m_faces) {
            if (face && (face->flags & KZFace::Selected))
                return true;
        }
    }
    if (edges) {
        for (const KZEdge *edge : m_edges) {
            if (edge->flags & KZEdge::Selected)
                return true;
        }
    }
    return false;
}

void collectSelectedMeshes(QSet<KZMeshNode *> &out, bool vertices, bool edges, bool faces,
                           qint32 tagType)
{
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    for (KZMeshNode *mesh : project->meshes()) {
        // out is added to, never cleared, so several calls can build one set; a mesh already in it
        // is not scanned again.
        if (!mesh || !mesh->isSelected() || mesh->isLocked() || out.contains(mesh))
            continue;
        // A negative tagType turns the tag filter off. The sign is tested before the cast, which
        // would otherwise turn -1 into a huge unsigned tag.
        if (tagType >= 0 && !mesh->findTag(quint32(tagType)))
            continue;
        if (mesh->hasSelection(vertices, edges, faces))
            out.insert(mesh);
    }
}

// --- Drag snapshot and commit -------------------------------------------------------------------

void KZMeshNode::clearGatheredSelection()
{
    m_selectedVertices.clear();
    m_selectedFaces.clear();
    // With no positions left, moveVertexTo() rejects any index until the next gather.
    m_selectionPositions.clear();
    m_selectionCentroid = Vector3();
    m_gatherStamp = 0;
}

// Takes the snapshot that transformSelection() later reads as the start positions, so it has to
// run before the vertices are dragged; gathering afterwards would record the moved positions as
// the start.
void gatherSelections()
{
    for (KZMeshNode *mesh : editableMeshes()) {
        // A locked mesh keeps nothing from an earlier gather that a commit could write back.
        if (mesh->isLocked())
            mesh->clearGatheredSelection();
        else
            mesh->gatherSelection();
    }
}

// Commits a drag whose result already stands in the vertices: the records pair the snapshot
// position with the current one. mode only chooses the undo title, and values other than 1 and 2
// read as a move.
void transformSelection(int mode, const QVector<KZSelectionPair> &pairs)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !solution->undoStack()) {
        qWarning("no undo stack; the transform is not committed");
        return;
    }
    const char *title = mode == 1 ? "Scale Selection" : mode == 2 ? "Rotate Selection"
                                                                  : "Move Selection";
    // Lives until the function returns, so the commands for the meshes and for the mirrored pairs
    // are pushed within its scope.
    KZUndoMacro macro(kzpicking::macroTitle(title));

    for (KZMeshNode *mesh : editableMeshes()) {
        if (mesh->isLocked())
            continue;
        const QVector<qint32> indices = mesh->selectedVertexSet();
        QVector<KZVertexMoveRecord> moves;
        moves.reserve(indices.size());
        for (qint32 v : qAsConst(indices)) {
            // The snapshot is indexed by vertex number, not by place in the selection. A vertex
            // beyond its end has no start position to return to and is left out.
            if (!occupiedVertex(mesh, v) || v >= mesh->selectedPositionCount())
                continue;
            // A vertex 7 dragged from x = 0 to x = 2 is recorded as 7, the position at 0, the
            // position at 2.
            moves.append({v, mesh->selectedPosition(v), mesh->vertexPosition(v)});
        }
        solution->pushCommand(new moveVertexArrayCommand(mesh, moves));
    }

    const KZMeshNode *planeMesh = nullptr;
    zvm::Matrix4 reflection;
    for (const KZSelectionPair &pair : pairs) {
        KZMeshNode *mesh = pair.mesh;
        // Only the target needs a snapshot entry, since only the target is moved here; the source
        // just supplies its current position.
        if (!mesh || !occupiedVertex(mesh, pair.source) || !occupiedVertex(mesh, pair.target)
            || pair.target >= mesh->selectedPositionCount())
            continue;
        // The reflection is kept while consecutive pairs name the same mesh, so pairs grouped by
        // mesh cost one matrix per group.
        if (mesh != planeMesh) {
            float plane[4];
            nodeMirrorPlane(mesh, plane);
            zvm::mirrorMatrix(reflection, plane);
            planeMesh = mesh;
        }
        const Vector3 mirrored = mesh->vertexPosition(pair.source) * reflection;
        mesh->setVertexPosition(pair.target, mirrored);
        // The start position comes from the snapshot, because the line above has already
        // overwritten the current one.
        solution->pushCommand(new moveVertexCommand(mesh, pair.target,
                                                    mesh->selectedPosition(pair.target), mirrored));
    }
}

void snapVertex(const KZPickStruct &source, const KZPickStruct &target,
                const QVector<KZSelectionPair> &pairs)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !solution->undoStack()) {
        qWarning("no undo stack; the snap is not committed");
        return;
    }
    KZUndoMacro macro(kzpicking::macroTitle("Snap Vertex"));
    // Mode 0 titles the inner step as a move. Its macro opens inside this one and has ended before
    // any merge begins.
    transformSelection(0, pairs);

    const quint32 mergeBits = KZSolution::SnapVertex | KZSolution::SnapMerge;
    // Merging needs both option bits, so the masked value is compared with the whole mask; a test
    // for non-zero would accept either bit alone. Source and target must also share a mesh, and
    // the target must name a vertex.
    const bool merge = target.mesh && target.mesh == source.mesh && target.vertexIndex >= 0
                       && (solution->snapOptions() & mergeBits) == mergeBits;
    if (merge) {
        target.mesh->mergeVertex(source.vertexIndex, target.vertexIndex);
        target.mesh->setDirty(KZMeshNode::DirtyAll);
        return;
    }
    if (source.mesh)
        source.mesh->setDirty(KZMeshNode::DirtyGeometry);
    if (target.mesh)
        target.mesh->setDirty(KZMeshNode::DirtyGeometry);
}

// --- Single and whole-mesh moves ----------------------------------------------------------------

void KZMeshNode::moveVertexTo(int i, const Vector3 &position)
{
    if (i < 0 || i >= m_selectionPositions.size() || !occupiedVertex(this, i))
        return;
    // The old position handed over is the one in the snapshot, not the current one, so
    // intermediate drag positions do not become the start of the move.
    moveVertex(i, m_selectionPositions.at(i), position);
}

void KZMeshNode::translateStored(const Vector3 &offset)
{
    // Vertices beyond the stored positions stay where they are.
    const int count = std::min(m_vertices.size(), storedPositionCount());
    for (int i = 0; i < count; ++i) {
        // Starts from the stored position, so repeated calls during a drag do not add up: stored x
        // = 1 with offset 2 and then 3 ends at 4, not 6. No undo command is pushed here.
        if (KZVertex *vertex = m_vertices.at(i))
            vertex->position = storedPosition(i) + offset;
    }
    setDirty(DirtyGeometry);
}

void KZMeshNode::rotateStored(const Vector3 &offset, const Vector3 &centre,
                              const zvm::Quaternion &rotation)
{
    const int count = std::min(m_vertices.size(), storedPositionCount());
    for (int i = 0; i < count; ++i) {
        // The offset is applied first, then the turn about centre, so centre refers to the shifted
        // position. With stored x = 2, offset 1, centre x = 1 and a half turn about z: 3 - 1 = 2,
        // turned to -2, plus 1 gives -1.
        if (KZVertex *vertex = m_vertices.at(i))
            vertex->position = (storedPosition(i) + offset - centre) * rotation + centre;
    }
    setDirty(DirtyGeometry);
}
