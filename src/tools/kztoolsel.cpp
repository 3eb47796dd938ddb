/*
 * Turns the mesh element under the cursor into a selection that follows the mesh's topology. A
 * cursor move and a press build the same kind of pick and run the same walk; the move leaves hot
 * marks, while the press turns the result into selection inside an undo macro. The path mode works
 * apart from the walks: it keeps a vertex graph, a start vertex and a two-point overlay between
 * events. The graph has to be built before a path is previewed, and the preview has to run before
 * the selection, which reads the path it left.
 */
#include "tools/kztoolsel.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshfaceparts.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "mesh/kzmeshslots.h"
#include "mesh/kzpickstruct.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"
#include "tools/kztooluniv.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>

#include <algorithm>

using zvm::Vector3;

namespace {

// Edge mark for the sides of a hot face, separate from kHot so that commitHotEdges, which collects
// kHot, does not take them for picked edges.
constexpr quint8 kHotThroughFace = 0x04;
constexpr int kPreview = 0x02;
constexpr int kCommit = 0x08;

bool ctrlHeld()
{
    return KZKeyboard::isCtrlHeld();
}

// The sides of face f as edges (corner i to corner i + 1, wrapping); null where the table has none.
template <typename Visit>
void forEachSide(KZMeshNode *mesh, const KZFace *face, Visit visit)
{
    const int n = qBound(0, int(face->cornerCount), 4);
    for (int i = 0; i < n; ++i) {
        if (KZEdge *side = mesh->findEdge(face->vertexIndices[i], face->vertexIndices[(i + 1) % n]))
            visit(side);
    }
}

// Visits the sides of the listed faces. A long list (a large part of the mesh) is served by one
// pass over the edge table instead of a table look-up per side; an edge may be visited twice.
template <typename Visit>
void forEachSideOfFaces(KZMeshNode *mesh, const QVector<int> &faces, Visit visit)
{
    // Weighs eight units of work per face against one per edge: in a mesh of 8000 edges, 999 faces
    // still use look-ups and 1000 take the table pass. The 64-bit product cannot overflow.
    if (qint64(faces.size()) * 8 < qint64(mesh->edgeCount())) {
        for (int f : faces) {
            if (const KZFace *face = kzmeshslots::faceOf(mesh, f))
                forEachSide(mesh, face, visit);
        }
        return;
    }
    QVector<quint8> listed(mesh->faceCount(), 0);
    for (int f : faces) {
        if (f >= 0 && f < listed.size())
            listed[f] = 1;
    }
    for (KZEdge *edge : mesh->edges()) {
        for (qint32 f : edge->faces) {
            if (f >= 0 && f < listed.size() && listed.at(f)) {
                visit(edge);
                break;
            }
        }
    }
}


} // namespace

KZToolSel::KZToolSel(QWidget *parent)
    : KZTool(parent)
    , m_parts(std::make_unique<KZMeshFaceParts>())
{
    setToolId(4);
}

KZToolSel::~KZToolSel() = default;

QString KZToolSel::modeText(int mode)
{
    static const char *const texts[] = {"Node", "Root Edge", "Chained Face", "Belt Face", "Loop Edge", "Ring Edge"};
    return mode >= 0 && mode <= RingEdge ? QCoreApplication::translate("KZToolSel", texts[mode]) : QString();
}

QString KZToolSel::macroText(int mode)
{
    static const char *const texts[] = {"", "Root Select", "Chained Select", "Belt Select", "Loop Select", "Ring Select"};
    return mode > NodeMode && mode <= RingEdge ? QCoreApplication::translate("KZToolSel", texts[mode]) : QString();
}

void KZToolSel::setup()
{
    setupFromEntry();
}

void KZToolSel::createGizmos()
{
    if (m_overlay)
        return;
    m_overlay = std::make_unique<KZMeshNode>();
    m_overlay->setOverlayDrawMask(0x1);
    m_overlay->setOverrideColor(KZToolMesh::PointColorOverride, {1.0f, 0.0f, 0.0f, 0.8f});
    m_overlay->setDirty(KZMeshNode::DirtyAll);
    m_overlay->setVisible(false);
    addPointGizmo(m_overlay.get());
}

void KZToolSel::deleteGizmos()
{
    m_overlay.reset();
}

// Ends a path without touching the graph: a start of -1 is what tells the handlers that no path is
// under way, and startPath rebuilds the graph anyway.
void KZToolSel::cancelPath()
{
    m_pathStart = -1;
    m_pathEnd = -1;
    if (m_overlay) {
        m_overlay->clear();
        m_overlay->setVisible(false);
    }
}

void KZToolSel::activate()
{
    m_pathStart = -1;
    m_pathEnd = -1;
}

void KZToolSel::onCurrentNodeChanged(KZNode *node)
{
    Q_UNUSED(node)
    activate();
}

void KZToolSel::deactivate()
{
    m_parts->clear();
    m_pathStart = -1;
    m_pathEnd = -1;
    if (m_overlay)
        m_overlay->setVisible(false);
}

void KZToolSel::setMode(int mode)
{
    // Set before the base call, so that code reached from there already reads the new mode through
    // mode().
    m_mode = mode;
    cancelPath();
    // The base keeps the mode for its name and tells whoever listens.
    KZTool::setMode(mode);
}

// --- Picking --------------------------------------------------------------------------------------

void KZToolSel::walk(KZMeshNode *mesh, const KZPickStruct &pick, int mark)
{
    switch (m_mode) {
    case ChainedFace:
        if (pick.faceIndex >= 0)
            chainedWalk(mesh, pick.faceIndex, mark);
        break;
    case BeltFace:
        if (pick.edge)
            beltWalk(mesh, pick.edge, mark);
        break;
    case LoopEdge:
        if (pick.edge)
            loopWalk(mesh, pick.edge, mark);
        break;
    case RingEdge:
        if (pick.edge)
            ringWalk(mesh, pick.edge, mark);
        break;
    default:
        break;
    }
}

KZPickStruct KZToolSel::pickRequest(bool press) const
{
    KZPickStruct pick = KZToolUniv::freshPick();
    // Each mode asks for one element kind: a vertex for paths, an edge for belts, loops and rings,
    // a face for chained faces and nodes.
    pick.pickVertices = m_mode == RootEdge;
    pick.pickEdges = m_mode == BeltFace || m_mode == LoopEdge || m_mode == RingEdge;
    pick.pickFaces = m_mode == NodeMode || m_mode == ChainedFace;
    pick.allElementKinds = true;
    pick.radius = 10.0f;
    if (press && m_mode == NodeMode) {
        pick.selectedOnly = false;
        pick.includePrimitiveOutputs = true;
        pick.includeModifierOutputs = true;
    }
    return pick;
}

bool KZToolSel::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!view || !view->camera() || event->buttons() != Qt::LeftButton)
        return false;
    KZCameraNode *camera = view->camera();
    KZPickStruct pick = pickRequest(true);
    pickHotElement(camera, float(event->pos().x()), float(event->pos().y()), pick);
    KZMeshNode *mesh = pick.mesh;
    // A press on empty space drops the path and the selection in each mode, with or without Ctrl.
    if (!mesh) {
        cancelPath();
        unselectAll();
        return false;
    }
    switch (m_mode) {
    case NodeMode:
        mesh->clearAllEdgeFlags(kzmeshslots::kHot);
        mesh->clearAllFaceFlags(kzmeshslots::kHot);
        makeMeshNodeCurrent(mesh);
        break;
    case RootEdge: {
        const int v = pick.vertexIndex;
        if (v < 0)
            break;
        // Path clicks chain: on an unlocked mesh, clicks on vertices 5, 9 and 12 store 5 as the
        // start, select 5 to 9 and then 9 to 12, because selectPath makes the goal the next start.
        // A click on the start itself ends the chain.
        if (m_pathStart < 0 && m_pathEnd < 0) {
            startPath(mesh, v);
        } else if (mesh != m_pathMesh || !pathVertexValid(v)) {
            // A vertex of another mesh (or one the graph does not know) starts a new path there.
            startPath(mesh, v);
        } else if (v == m_pathStart) {
            cancelPath();
        } else if (m_pathStart >= 0 && m_pathEnd < 0) {
            // The goal is stored first because selectPath moves it into the start, and previewPath
            // runs in between to fill m_path, which selectPath reads.
            m_pathEnd = v;
            previewPath(m_pathStart, v);
            selectPath();
            camera->setTarget(pick.point);
        }
        break;
    }
    default:
        walk(mesh, pick, kCommit);
        break;
    }
    return false;
}

bool KZToolSel::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!view || !view->camera())
        return false;
    KZPickStruct pick = pickRequest(false);
    pickHotElement(view->camera(), float(event->pos().x()), float(event->pos().y()), pick);
    KZMeshNode *mesh = pick.mesh;
    if (!mesh) {
        // Off the mesh there is no goal, so the overlay's goal point is laid onto the start. The
        // count test protects the access to vertex 1.
        if (m_mode == RootEdge && m_overlay && m_overlay->isVisible() && m_overlay->vertexCount() == 2) {
            m_overlay->vertexAt(1)->position = m_overlay->vertexPosition(0);
            m_overlay->setDirty(KZMeshNode::DirtyAll);
        }
        return false;
    }
    switch (m_mode) {
    case RootEdge: {
        const int v = pick.vertexIndex;
        if (v < 0 || m_pathStart < 0)
            break;
        // With a path under way, reaching another mesh moves the start to the hovered vertex
        // there, since a path cannot leave the mesh its graph was built for.
        if (mesh != m_pathMesh || !pathVertexValid(v)) {
            startPath(mesh, v);
            break;
        }
        if (!pathVertexValid(m_pathStart)) {
            cancelPath();
            break;
        }
        previewPath(m_pathStart, v);
        break;
    }
    default:
        walk(mesh, pick, kPreview);
        break;
    }
    return false;
}

bool KZToolSel::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    Q_UNUSED(event)
    Q_UNUSED(view)
    return false;
}

// --- Shortest path --------------------------------------------------------------------------------

bool KZToolSel::pathVertexValid(int v) const
{
    // Checks the graph against the mesh as it is now: the QPointer is null once the mesh is
    // deleted, vertices may have been removed since the graph was built, and a slot whose vertex
    // was missing then does not carry its own index.
    return m_pathMesh && v >= 0 && v < m_pathGraph.size() && v < m_pathMesh->vertexCount()
           && m_pathMesh->vertexAt(v) && m_pathGraph.at(v).vertex == v;
}

void KZToolSel::buildPathGraph(KZMeshNode *mesh)
{
    // Emptied before the graph, because its entries point into m_pathGraph.
    m_path.clear();
    m_pathGraph.clear();
    m_pathMesh = mesh;
    const int count = mesh->vertexCount();
    // Sized in full before any edge is added: neighbours hold addresses of elements, which a later
    // resize could leave dangling. Index i in the graph is vertex i in the mesh.
    m_pathGraph.resize(count);
    for (int i = 0; i < count; ++i) {
        if (const KZVertex *vertex = mesh->vertexAt(i)) {
            AStarNode &node = m_pathGraph[i];
            node.x = vertex->position.x;
            node.y = vertex->position.y;
            node.z = vertex->position.z;
            node.vertex = i;
        }
    }
    for (const KZEdge *edge : mesh->edges()) {
        // Widened so that an index beyond the int range fails the comparison with count instead of
        // turning negative.
        const qint64 a = qint64(edge->lower);
        const qint64 b = qint64(edge->higher);
        if (a >= count || b >= count || a == b || m_pathGraph.at(int(a)).vertex < 0
            || m_pathGraph.at(int(b)).vertex < 0)
            continue;
        m_pathGraph[int(a)].neighbours.append(&m_pathGraph[int(b)]);
        m_pathGraph[int(b)].neighbours.append(&m_pathGraph[int(a)]);
    }
}

void KZToolSel::startPath(KZMeshNode *mesh, int v)
{
    cancelPath();
    buildPathGraph(mesh);
    if (pathVertexValid(v))
        m_pathStart = v;
}

void KZToolSel::previewPath(int start, int goal)
{
    KZMeshNode *mesh = m_pathMesh;
    if (!mesh || !pathVertexValid(start) || !pathVertexValid(goal))
        return;
    // Costs and parents of the previous search would mislead the next one, and the loop below
    // follows parents.
    for (AStarNode &node : m_pathGraph) {
        node.g = 0.0f;
        node.h = 0.0f;
        node.parent = nullptr;
    }
    m_path.clear();
    AStar::search(m_path, &m_pathGraph[start], &m_pathGraph[goal]);
    // Each node stands for the edge to its parent; the start has none, so a path 5, 7, 9 marks two
    // edges, 5-7 and 7-9.
    for (const AStarNode *node : qAsConst(m_path)) {
        if (node->parent) {
            if (KZEdge *edge = mesh->findEdge(node->vertex, node->parent->vertex))
                mesh->setEdgeFlags(edge, kzmeshslots::kHot);
        }
    }
    if (m_overlay) {
        m_overlay->clear();
        // The start is vertex 0 and the goal vertex 1; viewMouseMoveEvent relies on that order
        // when it folds the line up.
        const qint32 ends[2] = {m_overlay->appendVertex(mesh->vertexPosition(start)),
                                m_overlay->appendVertex(mesh->vertexPosition(goal))};
        m_overlay->appendFace(2, ends);
        m_overlay->setDirty(KZMeshNode::DirtyAll);
        m_overlay->setVisible(true);
    }
}

void KZToolSel::selectPath()
{
    KZMeshNode *mesh = m_pathMesh;
    if (!mesh || mesh->isLocked())
        return;
    const bool ctrl = ctrlHeld();
    {
        KZUndoMacro macro(macroText(RootEdge));
        for (const AStarNode *node : qAsConst(m_path)) {
            if (!node->parent)
                continue;
            KZEdge *edge = mesh->findEdge(node->vertex, node->parent->vertex);
            if (!edge)
                continue;
            mesh->clearEdgeFlags(edge, kzmeshslots::kHot);
            const bool selected = edge->flags & KZEdge::Selected;
            // Edges already in the wanted state are passed over, so the macro records only real
            // changes.
            if (!ctrl && !selected)
                mesh->selectEdge(edge, true);
            else if (ctrl && selected)
                mesh->selectEdge(edge, false);
        }
    }
    m_pathStart = m_pathEnd;
    m_pathEnd = -1;
}

// --- Walks ----------------------------------------------------------------------------------------

void KZToolSel::commitHotEdges(KZMeshNode *mesh, const QString &text)
{
    // Read once, so that a key change midway cannot split the commit into adding and removing.
    const bool ctrl = ctrlHeld();
    QVector<KZEdge *> hot;
    for (KZEdge *edge : mesh->edges()) {
        if (edge->flags & kzmeshslots::kHot)
            hot.append(edge);
    }
    // Key order, so that the history does not depend on hashing.
    std::sort(hot.begin(), hot.end(), [](const KZEdge *a, const KZEdge *b) { return a->key() < b->key(); });
    KZUndoMacro macro(text);
    for (KZEdge *edge : qAsConst(hot)) {
        mesh->clearEdgeFlags(edge, kzmeshslots::kHot);
        const bool selected = edge->flags & KZEdge::Selected;
        if (!ctrl && !selected)
            mesh->selectEdge(edge, true);
        else if (ctrl && selected)
            mesh->selectEdge(edge, false);
    }
}

void KZToolSel::markFacesHot(KZMeshNode *mesh, const QVector<int> &faces)
{
    for (int f : faces) {
        if (kzmeshslots::faceOf(mesh, f))
            mesh->setFaceFlags(f, kzmeshslots::kHot);
    }
    forEachSideOfFaces(mesh, faces, [mesh](KZEdge *side) { mesh->setEdgeFlags(side, kHotThroughFace); });
}

void KZToolSel::commitFaces(KZMeshNode *mesh, const QVector<int> &faces, const QString &text)
{
    const bool ctrl = ctrlHeld();
    // Removes both marks from the sides, which also covers the rungs that walkAcross marked, since
    // they are sides of the crossed faces.
    forEachSideOfFaces(mesh, faces, [mesh](KZEdge *side) { mesh->clearEdgeFlags(side, kzmeshslots::kHot | kHotThroughFace); });
    KZUndoMacro macro(text);
    for (int f : faces) {
        const KZFace *face = kzmeshslots::faceOf(mesh, f);
        if (!face)
            continue;
        mesh->clearFaceFlags(f, kzmeshslots::kHot);
        const bool selected = face->flags & KZFace::Selected;
        if (!ctrl && !selected)
            mesh->selectFace(f, true);
        else if (ctrl && selected)
            mesh->selectFace(f, false);
    }
}

void KZToolSel::loopWalk(KZMeshNode *mesh, KZEdge *edge, int mark)
{
    if (!mesh || !edge || mesh->isLocked())
        return;
    // Passing the Hot flag makes both calls mark the loop instead of selecting it; commitHotEdges
    // then turns the marks into selection.
    mesh->selectEdgeLoop(edge, true, KZEdge::Hot);
    mesh->selectEdgeLoop(edge, false, KZEdge::Hot);
    if (mark == kCommit)
        commitHotEdges(mesh, macroText(LoopEdge));
}

QVector<int> KZToolSel::walkAcross(KZMeshNode *mesh, KZEdge *edge, bool belt)
{
    QVector<int> crossed;
    const QVector<qint32> starts = edge->faces;
    for (qint32 start : starts) {
        int current = start;
        int previous = -1;
        KZEdge *currentEdge = edge;
        for (;;) {
            const KZFace *face = kzmeshslots::faceOf(mesh, current);
            // Only faces with more than three corners have an opposite side, so a triangle ends
            // the walk.
            if (!face || face->cornerCount <= 3)
                break;
            // The side opposite the current edge: the first two corners that are not its ends.
            int ends[2] = {-1, -1};
            // Entering quad 4, 5, 6, 7 through edge 5-6 leaves corners 4 and 7, so the walk goes
            // on across edge 4-7.
            int found = 0;
            const int n = qBound(0, int(face->cornerCount), 4);
            for (int i = 0; i < n && found < 2; ++i) {
                const quint32 v = quint32(face->vertexIndices[i]);
                if (v != currentEdge->lower && v != currentEdge->higher)
                    ends[found++] = face->vertexIndices[i];
            }
            KZEdge *next = found == 2 ? mesh->findEdge(ends[0], ends[1]) : nullptr;
            if (!next)
                break;
            // Listed before the hot test, so the face is kept even where its far rung is already
            // marked. On a closed belt a face can therefore appear twice.
            if (belt)
                crossed.append(current);
            // The mark doubles as the visited test; without it a closed ring of quads would be
            // walked forever.
            if (next->flags & kzmeshslots::kHot)
                break;
            mesh->setEdgeFlags(next, kzmeshslots::kHot);
            currentEdge = next;
            // Steps to the face beyond the rung. At a border there is none, so current stays and
            // the next turn looks back across the same face, where a marked rung ends the walk.
            for (qint32 other : next->faces) {
                if (other != current && other != previous) {
                    previous = current;
                    current = other;
                }
            }
        }
    }
    return crossed;
}

void KZToolSel::ringWalk(KZMeshNode *mesh, KZEdge *edge, int mark)
{
    if (!mesh || !edge || mesh->isLocked())
        return;
    walkAcross(mesh, edge, false);
    if (mark == kCommit)
        commitHotEdges(mesh, macroText(RingEdge));
}

void KZToolSel::beltWalk(KZMeshNode *mesh, KZEdge *edge, int mark)
{
    if (!mesh || !edge || mesh->isLocked())
        return;
    const QVector<int> faces = walkAcross(mesh, edge, true);
    if (mark == kPreview)
        markFacesHot(mesh, faces);
    else if (mark == kCommit)
        commitFaces(mesh, faces, macroText(BeltFace));
}

void KZToolSel::chainedWalk(KZMeshNode *mesh, int face, int mark)
{
    if (!mesh || mesh->isLocked() || !kzmeshslots::faceOf(mesh, face))
        return;
    // The mesh's parts, labelled once while its topology stays as it is, serve every face of it;
    // a mesh they cannot serve (an update pending) is walked.
    if (m_parts->isCurrent(mesh) || m_parts->build(mesh)) {
        // The preview marks through the labels directly, while a commit needs the face list, as
        // commitFaces deals with Ctrl and undo for each face.
        if (mark == kPreview)
            m_parts->mark(mesh, face, kzmeshslots::kHot, kHotThroughFace);
        else if (mark == kCommit)
            commitFaces(mesh, m_parts->faces(face), macroText(ChainedFace));
        return;
    }
    const QVector<int> faces = KZMeshFaceParts::walk(mesh, face);
    if (mark == kPreview)
        markFacesHot(mesh, faces);
    else if (mark == kCommit)
        commitFaces(mesh, faces, macroText(ChainedFace));
}
