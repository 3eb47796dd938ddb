// Click, lasso, rectangle and brush selection of vertices, edges and faces, and unselect-all.
#include "mesh/kzmeshselection.h"

#include "app/kzkeyboard.h"
#include "app/kzmemory.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpickingutil.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzselectcommands.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QPolygonF>
#include <QRectF>

#include <algorithm>
#include <memory>
#include <vector>

using zvm::Vector2;
using zvm::Vector3;

namespace kzpicking {

QString macroTitle(const char *title)
{
    return QCoreApplication::translate("KZMeshNode", title);
}

RegionMode regionMode()
{
    const Qt::KeyboardModifiers held = KZKeyboard::modifiers();
    if (held & Qt::ControlModifier)
        return RegionMode::Remove;
    return (held & Qt::ShiftModifier) ? RegionMode::Add : RegionMode::Replace;
}

bool takesPart(const KZMeshNode *mesh)
{
    const auto *owner = mesh->owner() ? qobject_cast<const KZContainerNode *>(mesh->owner()) : mesh;
    return owner && owner->isSelected() && !mesh->isDeleted() && mesh->isVisible()
           && !mesh->isLocked();
}

void pushSelectFace(KZMeshNode *mesh, int f, bool select)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->pushCommand(new setSelectFaceCommand(mesh, f, select));
}

} // namespace kzpicking

namespace {

// The meshes of the node tree, then the own meshes of the modifiers that pass the filter.
template<typename Filter>
QList<KZMeshNode *> meshesAndAuxiliary(const QList<KZModifierNode *> &modifiers, bool withAuxiliary,
                                       Filter modifierPasses)
{
    KZProject *project = KZProject::instance();
    QList<KZMeshNode *> list = project ? project->treeMeshes() : QList<KZMeshNode *>();
    if (!withAuxiliary)
        return list;
    for (KZModifierNode *modifier : modifiers) {
        if (!modifierPasses(modifier))
            continue;
        for (int i = 0; i < modifier->attachedMeshCount(); ++i) {
            if (KZMeshNode *mesh = modifier->attachedMesh(i))
                list.append(mesh);
        }
    }
    return list;
}

bool hasShownFace(const KZMeshNode *mesh, const QVector<qint32> &faces)
{
    const int count = mesh->faceCount();
    for (qint32 f : faces) {
        const KZFace *face = f >= 0 && f < count ? mesh->faceAt(f) : nullptr;
        if (face && !(face->flags & KZFace::Hidden))
            return true;
    }
    return false;
}

// What a region operation reads of one mesh, gathered once before anything changes: which
// vertices lie inside (by screen point), which face slots hold a face that is not hidden, and
// the edge records in the order of their storage (a walk of them reads far less memory than one
// of the edge table).
struct RegionMesh
{
    KZMeshNode *mesh = nullptr;
    std::vector<char> inside;
    std::vector<char> shownFaces;
    std::vector<KZEdge *> edges;

    bool hasShownFace(const QVector<qint32> &faces) const
    {
        const size_t count = shownFaces.size();
        for (qint32 f : faces) {
            if (size_t(quint32(f)) < count && shownFaces[size_t(f)])
                return true;
        }
        return false;
    }
};

template<typename Contains>
RegionMesh regionMesh(KZMeshNode *mesh, const Contains &contains, bool withEdges)
{
    RegionMesh region;
    region.mesh = mesh;
    const int vertexCount = mesh->vertexCount();
    kzmemory::resizePopulated(region.inside, size_t(vertexCount));
    for (int v = 0; v < vertexCount; ++v) {
        if (const KZVertex *vertex = mesh->vertexAt(v))
            region.inside[size_t(v)] = contains(QPointF(vertex->screen.x, vertex->screen.y)) ? 1 : 0;
    }
    const int faceCount = mesh->faceCount();
    kzmemory::resizePopulated(region.shownFaces, size_t(faceCount));
    for (int f = 0; f < faceCount; ++f) {
        const KZFace *face = mesh->faceAt(f);
        region.shownFaces[size_t(f)] = face && !(face->flags & KZFace::Hidden) ? 1 : 0;
    }
    if (withEdges) {
        kzmemory::reservePopulated(region.edges, size_t(mesh->edgeCount()));
        mesh->edgeRecords(region.edges);
    }
    return region;
}

bool edgeInside(const KZMeshNode *mesh, const KZEdge *edge, const std::vector<char> &inside)
{
    const quint32 count = quint32(mesh->vertexCount());
    return edge->front && edge->lower < count && edge->higher < count
           && mesh->vertexAt(int(edge->lower)) && mesh->vertexAt(int(edge->higher))
           && inside[edge->lower] && inside[edge->higher];
}

bool faceInside(const KZMeshNode *mesh, const KZFace *face, const std::vector<char> &inside)
{
    if (!face->front)
        return false;
    const int n = qBound(0, face->cornerCount, 4);
    for (int c = 0; c < n; ++c) {
        const qint32 v = face->vertexIndices[c];
        if (!mesh->cornerVertex(face, c) || !inside[size_t(v)])
            return false;
    }
    return true;
}

// Whether anything the selection modes pick lies inside, before anything changes.
bool regionHasHit(const std::vector<RegionMesh> &candidates, const KZSelectionModes &modes)
{
    bool hit = false;
    for (size_t m = 0; m < candidates.size() && !hit; ++m) {
        const KZMeshNode *mesh = candidates[m].mesh;
        const std::vector<char> &in = candidates[m].inside;
        if (modes.vertex) {
            for (int v = 0; v < mesh->vertexCount() && !hit; ++v)
                hit = mesh->vertexAt(v) && mesh->vertexAt(v)->front && in[size_t(v)];
        }
        if (modes.edge && !hit) {
            for (const KZEdge *edge : candidates[m].edges) {
                if ((hit = edgeInside(mesh, edge, in)))
                    break;
            }
        }
        if (modes.face && !hit) {
            for (const KZFace *face : mesh->faces()) {
                if ((hit = face && !(face->flags & KZFace::Hidden) && faceInside(mesh, face, in)))
                    break;
            }
        }
    }
    return hit;
}

// Brings one element to the state the mode asks for: true, with the new state in to, when it
// has to change.
struct RegionDecision
{
    kzpicking::RegionMode mode;
    bool select;

    bool operator()(bool isInside, bool selected, bool &to) const
    {
        if (isInside && select != selected) {
            to = select;
            return true;
        }
        if (!isInside && mode == kzpicking::RegionMode::Replace && selected) {
            to = false;
            return true;
        }
        return false;
    }
};

// Adds to the step the change of every vertex, edge and face (as the modes ask) of the candidates
// whose state the decision changes. Only elements on a shown face take part.
void recordRegionChanges(const std::vector<RegionMesh> &candidates, const KZSelectionModes &modes,
                         const RegionDecision &decide, KZRegionSelectCommand &step)
{
    std::size_t most = 0;
    for (const RegionMesh &region : candidates) {
        most += modes.vertex ? size_t(region.mesh->vertexCount()) : 0;
        most += modes.edge ? region.edges.size() : 0;
        most += modes.face ? size_t(region.mesh->faceCount()) : 0;
    }
    step.reserve(most);
    bool to = false;
    if (modes.vertex) {
        for (const RegionMesh &region : candidates) {
            KZMeshNode *mesh = region.mesh;
            for (int v = 0; v < mesh->vertexCount(); ++v) {
                const KZVertex *vertex = mesh->vertexAt(v);
                if (!vertex || !vertex->front || !region.hasShownFace(vertex->faces))
                    continue;
                if (decide(region.inside[size_t(v)], vertex->flags & KZVertex::Selected, to))
                    step.selectVertex(mesh, v, to);
            }
        }
    }
    if (modes.edge) {
        for (const RegionMesh &region : candidates) {
            KZMeshNode *mesh = region.mesh;
            // Selecting changes flags only, so the records stay valid while commands run.
            for (KZEdge *edge : region.edges) {
                if (!region.hasShownFace(edge->faces))
                    continue;
                if (decide(edgeInside(mesh, edge, region.inside), edge->flags & KZEdge::Selected, to))
                    step.selectEdge(mesh, edge, to);
            }
        }
    }
    if (modes.face) {
        for (const RegionMesh &region : candidates) {
            KZMeshNode *mesh = region.mesh;
            for (int f = 0; f < mesh->faceCount(); ++f) {
                if (!region.shownFaces[size_t(f)])
                    continue;
                const KZFace *face = mesh->faceAt(f);
                if (decide(faceInside(mesh, face, region.inside), face->flags & KZFace::Selected, to))
                    step.selectFace(mesh, f, to);
            }
        }
    }
}

// The mean of the selection centroids of the candidates that hold a selection, each mesh counting
// once whatever its size; false when none does. A mesh whose selection was gathered after
// beforeClosing keeps that gathering.
bool regionCentre(const std::vector<RegionMesh> &candidates, quint64 beforeClosing, Vector3 &centre)
{
    Vector3 sum;
    int selectedMeshes = 0;
    for (const RegionMesh &region : candidates) {
        KZMeshNode *mesh = region.mesh;
        const Vector3 centroid = mesh->gatherStamp() > beforeClosing ? mesh->selectionCentroid()
                                                                     : mesh->gatherSelection();
        if (!mesh->selectedVertexSet().isEmpty()) {
            sum += centroid;
            ++selectedMeshes;
        }
    }
    centre = selectedMeshes > 0 ? sum * (1.0f / float(selectedMeshes)) : Vector3();
    return selectedMeshes > 0;
}

template<typename Contains>
bool regionSelect(const Contains &contains, const char *title, Vector3 &centre,
                  bool skipAuxiliaryMeshes)
{
    KZProject *project = KZProject::instance();
    if (!project)
        return false;
    const kzpicking::RegionMode mode = kzpicking::regionMode();
    const KZSelectionModes modes = kzpicking::selectionModes();
    std::vector<RegionMesh> candidates;
    for (KZMeshNode *mesh :
         meshesAndAuxiliary(project->modifiers(), !skipAuxiliaryMeshes, [](KZModifierNode *m) {
             return !m->isLocked() && !m->isDeleted() && m->isSelected();
         })) {
        if (kzpicking::takesPart(mesh))
            candidates.push_back(regionMesh(mesh, contains, modes.edge));
    }
    if (!regionHasHit(candidates, modes) && mode == kzpicking::RegionMode::Replace)
        return false;

    // Closing the step gathers the selection of the document's meshes (the undo-index handler);
    // a mesh it did not reach (no document, or a step inside an outer macro) is gathered after.
    quint64 beforeClosing = 0;
    {
        KZUndoMacro macro(kzpicking::macroTitle(title));
        // The element commands go into one command of the step (see KZRegionSelectCommand); as
        // with one push per element, nothing changes where the document takes no pushes.
        KZSolution *solution = KZSolution::instance();
        if (solution && solution->undoStack() && !solution->isApplyingCommand()) {
            auto step = std::make_unique<KZRegionSelectCommand>(QCoreApplication::translate("KZMeshNode", title));
            recordRegionChanges(candidates, modes, RegionDecision{mode, mode != kzpicking::RegionMode::Remove},
                                *step);
            if (step->elementCount() > 0)
                solution->pushCommand(step.release());
        }
        beforeClosing = KZMeshNode::gatherClock();
    }
    return regionCentre(candidates, beforeClosing, centre);
}

} // namespace

// --- Click selection ----------------------------------------------------------------------------

namespace {

enum class ClickAction { None, Select, Unselect, Replace };

// Shift adds (a selected element stays), Ctrl on a selected element removes it, anything else
// replaces the selection unless the element is already selected.
ClickAction clickAction(bool selected)
{
    const Qt::KeyboardModifiers held = KZKeyboard::modifiers();
    if (held & Qt::ShiftModifier)
        return selected ? ClickAction::None : ClickAction::Select;
    if ((held & Qt::ControlModifier) && selected)
        return ClickAction::Unselect;
    return selected ? ClickAction::None : ClickAction::Replace;
}

} // namespace

int KZMeshNode::clickSelectVertex(int v)
{
    if (isLocked())
        return -1;
    if (v < 0 || v >= m_vertices.size() || !m_vertices.at(v))
        return -1;
    const ClickAction action = clickAction(m_vertices.at(v)->flags & KZVertex::Selected);
    if (action == ClickAction::None)
        return 0;
    KZUndoMacro macro(kzpicking::macroTitle(action == ClickAction::Unselect
                                                ? QT_TR_NOOP("Unselect Vertex")
                                                : QT_TR_NOOP("Select Vertex")));
    if (action == ClickAction::Replace)
        unselectAll();
    selectVertex(v, action != ClickAction::Unselect);
    return 0;
}

int KZMeshNode::clickSelectEdge(KZEdge *edge)
{
    if (isLocked())
        return -1;
    if (!edge)
        return -1;
    const ClickAction action = clickAction(edge->flags & KZEdge::Selected);
    if (action == ClickAction::None)
        return 0;
    KZUndoMacro macro(kzpicking::macroTitle(action == ClickAction::Unselect
                                                ? QT_TR_NOOP("Unselect Edge")
                                                : QT_TR_NOOP("Select Edge")));
    if (action == ClickAction::Replace)
        unselectAll();
    const bool select = action != ClickAction::Unselect;
    // The line polygon on the same two vertices follows the edge.
    const int line = findLinePolygon(qint32(edge->lower), qint32(edge->higher));
    selectEdge(edge, select);
    if (line >= 0)
        kzpicking::pushSelectFace(this, line, select);
    return 0;
}

int KZMeshNode::clickSelectFace(int f)
{
    if (isLocked())
        return -1;
    if (f < 0 || f >= m_faces.size() || !m_faces.at(f))
        return -1;
    const ClickAction action = clickAction(m_faces.at(f)->flags & KZFace::Selected);
    if (action == ClickAction::None)
        return 0;
    KZUndoMacro macro(kzpicking::macroTitle(action == ClickAction::Unselect
                                                ? QT_TR_NOOP("Unselect Face")
                                                : QT_TR_NOOP("Select Face")));
    if (action == ClickAction::Replace)
        unselectAll();
    // Selecting refuses a hidden face.
    selectFace(f, action != ClickAction::Unselect);
    return 0;
}

// --- Region, brush and unselect-all ---------------------------------------------------------------

bool lassoSelect(const QPolygonF &lasso, Vector3 &centre, bool skipAuxiliaryMeshes)
{
    return regionSelect([&](const QPointF &p) { return lasso.containsPoint(p, Qt::WindingFill); },
                        QT_TR_NOOP("Lasso Select"), centre, skipAuxiliaryMeshes);
}

bool rectSelect(const QRectF &rect, Vector3 &centre, bool skipAuxiliaryMeshes)
{
    return regionSelect([&](const QPointF &p) { return rect.contains(p); },
                        QT_TR_NOOP("Rect Select"), centre, skipAuxiliaryMeshes);
}

namespace {

// The brush marking of one mesh: the cursor, the squared radius and whether faces are marked too.
struct BrushMark
{
    KZMeshNode *mesh;
    float x;
    float y;
    float r2;
    bool markFaces;
    KZPickStruct &pick;

    // A face that exists, was drawn facing the viewer and is not hidden.
    const KZFace *shownFace(qint32 f) const
    {
        const KZFace *face = f >= 0 && f < mesh->faceCount() ? mesh->faceAt(f) : nullptr;
        return face && face->front && !(face->flags & KZFace::Hidden) ? face : nullptr;
    }
    void markFace(int f)
    {
        mesh->setFaceFlags(f, KZFace::Hot);
        ++pick.hitCount;
    }
    // With faces marked, the shown ones of a marked vertex or edge.
    void markShownFaces(const QVector<qint32> &faces)
    {
        if (!markFaces)
            return;
        for (qint32 f : faces) {
            if (shownFace(f))
                markFace(f);
        }
    }
};

// Marks hot the front vertices on a shown face within the radius of the cursor.
void markVerticesNear(BrushMark &brush)
{
    KZMeshNode *mesh = brush.mesh;
    const int vertexCount = mesh->vertexCount();
    const float x = brush.x, y = brush.y, r2 = brush.r2;
    for (int v = 0; v < vertexCount; ++v) {
        const KZVertex *vertex = mesh->vertexAt(v);
        if (!vertex || !vertex->front || !hasShownFace(mesh, vertex->faces))
            continue;
        const float dx = vertex->screen.x - x;
        const float dy = vertex->screen.y - y;
        if (!(dx * dx + dy * dy < r2))
            continue;
        mesh->setVertexFlags(v, KZVertex::Hot);
        ++brush.pick.hitCount;
        brush.markShownFaces(vertex->faces);
    }
}

// Marks hot the front edges on a shown face within the radius of the cursor.
void markEdgesNear(BrushMark &brush)
{
    KZMeshNode *mesh = brush.mesh;
    const int vertexCount = mesh->vertexCount();
    const float r2 = brush.r2;
    const Vector3 cursor(brush.x, brush.y, 0.0f);
    const QList<KZEdge *> edges = mesh->edges().values();
    for (KZEdge *edge : edges) {
        if (!edge->front || edge->lower >= quint32(vertexCount) || edge->higher >= quint32(vertexCount))
            continue;
        const KZVertex *a = mesh->vertexAt(int(edge->lower));
        const KZVertex *b = mesh->vertexAt(int(edge->higher));
        if (!a || !b || !hasShownFace(mesh, edge->faces))
            continue;
        const float d = pointSegmentDistanceSquared(Vector3(a->screen.x, a->screen.y, 0.0f),
                                                    Vector3(b->screen.x, b->screen.y, 0.0f), cursor);
        if (!(d < r2))
            continue;
        mesh->setEdgeFlags(edge, KZEdge::Hot);
        ++brush.pick.hitCount;
        brush.markShownFaces(edge->faces);
    }
}

// Marks hot the shown faces under the cursor or with a corner or a side within the radius, and
// the edges of every hot one as hot through it.
void markFacesUnder(BrushMark &brush)
{
    KZMeshNode *mesh = brush.mesh;
    const int vertexCount = mesh->vertexCount();
    const float r2 = brush.r2;
    const Vector3 cursor(brush.x, brush.y, 0.0f);
    const Vector2 p(brush.x, brush.y);
    brush.pick.nearest = FLT_MAX;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = brush.shownFace(f);
        if (!face)
            continue;
        const int n = qBound(0, face->cornerCount, 4);
        const KZVertex *corner[4] = {};
        Vector2 q[4];
        for (int c = 0; c < n; ++c) {
            corner[c] = mesh->cornerVertex(face, c);
            if (corner[c])
                q[c] = Vector2(corner[c]->screen.x, corner[c]->screen.y);
        }
        const bool allCorners = corner[0] && corner[1] && corner[2];
        if (n >= 3 && allCorners && orientation2D(q[0], q[1], p) < 0 && orientation2D(q[1], q[2], p) < 0
            && orientation2D(q[2], q[0], p) < 0)
            brush.markFace(f);
        if (n == 4 && allCorners && corner[3] && orientation2D(q[0], q[2], p) < 0
            && orientation2D(q[2], q[3], p) < 0 && orientation2D(q[3], q[0], p) < 0)
            brush.markFace(f);
        auto isHot = [&] { return (face->flags & KZFace::Hot) != 0; };
        if (!isHot()) {
            // Near a corner or a side of its outline.
            for (int c = 0; c < n; ++c) {
                if (corner[c] && corner[c]->front && (q[c] - p).lengthSquared() < r2)
                    brush.markFace(f);
                if (isHot())
                    continue;
                const KZEdge *side = mesh->findEdge(face->vertexIndices[c], face->vertexIndices[(c + 1) % n]);
                const KZVertex *a = side && side->lower < quint32(vertexCount) ? mesh->vertexAt(int(side->lower))
                                                                               : nullptr;
                const KZVertex *b = side && side->higher < quint32(vertexCount) ? mesh->vertexAt(int(side->higher))
                                                                                : nullptr;
                if (a && b
                    && pointSegmentDistanceSquared(Vector3(a->screen.x, a->screen.y, 0.0f),
                                                   Vector3(b->screen.x, b->screen.y, 0.0f), cursor)
                           < r2)
                    brush.markFace(f);
            }
        }
        if (isHot()) {
            for (int c = 0; c < n; ++c) {
                if (KZEdge *side = mesh->findEdge(face->vertexIndices[c], face->vertexIndices[(c + 1) % n]))
                    mesh->setEdgeFlags(side, KZEdge::HotThroughFace);
            }
        }
    }
}

} // namespace

void pickHotElementsThrough(KZCameraNode *camera, float x, float y, KZPickStruct &pick)
{
    KZProject *project = KZProject::instance();
    if (!camera || !project)
        return;
    const KZViewOptions &view = *camera->viewOptions();
    const KZSelectionModes modes = kzpicking::selectionModes();
    const bool markVertices = pick.pickVertices && view.showVertices && modes.vertex;
    const bool markEdges = pick.pickEdges && view.showEdges && modes.edge;
    const bool markFaces = pick.pickFaces && view.showFaces && modes.face;
    const QList<KZMeshNode *> meshes =
        meshesAndAuxiliary(project->treeModifiers(), !pick.skipAuxiliaryMeshes, [](KZModifierNode *m) {
            return !m->isLocked() && !m->isDeleted() && m->isSelected();
        });
    for (KZMeshNode *mesh : meshes) {
        if (!kzpicking::takesPart(mesh))
            continue;
        BrushMark brush{mesh, x, y, pick.radius * pick.radius, markFaces, pick};
        if (markVertices)
            markVerticesNear(brush);
        if (markEdges)
            markEdgesNear(brush);
        if (markFaces)
            markFacesUnder(brush);
    }
}

bool hasSelectedElement(const KZMeshNode *mesh)
{
    for (const KZVertex *vertex : mesh->vertices()) {
        if (vertex && (vertex->flags & KZVertex::Selected))
            return true;
    }
    for (const KZFace *face : mesh->faces()) {
        if (face && (face->flags & KZFace::Selected))
            return true;
    }
    for (const KZEdge *edge : mesh->edges()) {
        if (edge->flags & KZEdge::Selected)
            return true;
    }
    return false;
}

void unselectAll()
{
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    QList<KZMeshNode *> meshes =
        meshesAndAuxiliary(project->treeModifiers(), true,
                           [](KZModifierNode *m) { return !m->isDeleted(); });
    meshes.erase(std::remove_if(meshes.begin(), meshes.end(),
                                [](const KZMeshNode *m) { return m->isLocked(); }),
                 meshes.end());
    if (std::none_of(meshes.begin(), meshes.end(), hasSelectedElement))
        return;
    KZUndoMacro macro(kzpicking::macroTitle(QT_TR_NOOP("UnSelectAll")));
    // One command for the whole change (see KZBulkSelectCommand); nothing changes where the
    // document takes no pushes, as with one push per element.
    KZSolution *solution = KZSolution::instance();
    if (!solution || !solution->undoStack() || solution->isApplyingCommand())
        return;
    auto step = std::make_unique<KZBulkSelectCommand>(kzpicking::macroTitle("UnSelectAll"), false);
    for (KZMeshNode *mesh : qAsConst(meshes))
        step->addMesh(mesh, true, true, true);
    if (step->elementCount() > 0)
        solution->pushCommand(step.release());
}
