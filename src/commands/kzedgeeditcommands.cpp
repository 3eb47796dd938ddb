#include "commands/kzedgeeditcommands.h"

#include "edit/kzeditcut.h"
#include "edit/kzeditpatch.h"
#include "mesh/kzmeshslots.h"
#include "mesh/kzedgeapartstruct.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzngon.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "undo/kzmeshcommand.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzsimpledialog.h"
#include "widgets/kzspinbox.h"

#include <QHash>
#include <QKeySequence>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <vector>

using zvm::Vector3;

namespace {

QVector<KZEdge *> selectedEdges(const KZMeshNode &mesh)
{
    QVector<KZEdge *> out;
    for (KZEdge *edge : mesh.edges()) {
        if (edge->flags & KZEdge::Selected)
            out.append(edge);
    }
    return out;
}

// True when the face has the corner a directly followed by the corner b.
bool runsFrom(const KZFace &face, qint32 a, qint32 b)
{
    const int count = qBound(0, face.cornerCount, 4);
    for (int c = 0; c < count; ++c) {
        if (face.vertexIndices[c] == a && face.vertexIndices[(c + 1) % count] == b)
            return true;
    }
    return false;
}

} // namespace

// --- Edge Extrude -------------------------------------------------------------------------------

SelComEdgeExtrude::SelComEdgeExtrude(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComEdgeExtrude", "Edge Extrude", QKeySequence(Qt::Key_N));
}

void SelComEdgeExtrude::doCommand()
{
    // Only edges drawn in the last frame take part: the user saw what is extruded.
    const QList<KZMeshNode *> meshes = kzselcom::meshesWith(kzselcom::targetMeshes(), [](const KZMeshNode &mesh) {
        for (const KZEdge *edge : mesh.edges()) {
            if ((edge->flags & KZEdge::Selected) && edge->front)
                return true;
        }
        return false;
    });
    if (meshes.isEmpty()) {
        kzselcom::edgeNotFound("SelComEdgeExtrude");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        if (!mesh->isSelected() || mesh->isLocked())
            continue;
        QVector<qint32> copyOf(mesh->vertexCount(), -1);
        QVector<QPair<qint32, qint32>> outer;
        const int faceCount = mesh->faceCount();
        for (int f = 0; f < faceCount; ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!face || face->cornerCount < 2)
                continue;
            const int count = qMin(face->cornerCount, 4);
            qint32 corners[4];
            mesh->faceVertexIndices(f, corners);
            bool extruded = false;
            for (int i = 0; i < count; ++i) {
                const qint32 a = corners[i];
                const qint32 b = corners[(i + 1) % count];
                if (a < 0 || b < 0 || a >= copyOf.size() || b >= copyOf.size())
                    continue;
                const KZEdge *edge = mesh->findEdge(a, b);
                if (!edge || !(edge->flags & KZEdge::Selected))
                    continue;
                // Deselected first, so that an edge of two faces is extruded once.
                mesh->selectEdge(edge, false);
                const KZFace *first = edge->faces.isEmpty() ? nullptr : kzmeshslots::faceOf(*mesh, edge->faces.first());
                const int shader = first ? first->shaderIndex : -1;
                if (copyOf.at(a) < 0)
                    copyOf[a] = mesh->addVertex(mesh->vertexPosition(a));
                if (copyOf.at(b) < 0)
                    copyOf[b] = mesh->addVertex(mesh->vertexPosition(b));
                const qint32 quad[4] = {copyOf.at(a), copyOf.at(b), b, a};
                if (quad[0] < 0 || quad[1] < 0)
                    continue;
                const int added = mesh->addFace(4, quad);
                if (added >= 0)
                    mesh->editFaceShader(added, shader);
                outer.append(qMakePair(quad[0], quad[1]));
                extruded = true;
            }
            // A line polygon's edge now belongs to the new quad.
            if (extruded && count == 2)
                mesh->deleteFace(f);
        }
        mesh->rebuildEdges();
        for (const auto &pair : qAsConst(outer)) {
            if (const KZEdge *edge = mesh->findEdge(pair.first, pair.second))
                mesh->selectEdge(edge, true);
        }
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
}

// --- Divide Edge --------------------------------------------------------------------------------

namespace {

// The ring cut and the vertex insertion of the edit operations, measured from the edge's lower
// vertex.
//
// A walk stops at hot edges, so every walk starts with none. Clearing them over the whole table
// for every walk would cost a pass per ring: once a pass has cleared the mesh, only the edges the
// walks since have marked can be hot, and those alone are cleared (the same marks go).
class EditCuts : public KZEdgeCuts
{
public:
    QVector<quint64> ringPath(KZMeshNode *mesh, KZEdge *edge, float ratio) override
    {
        Q_UNUSED(ratio)
        const quint64 key = edge->key();
        QVector<quint64> path{key};
        KZCutRing ring;
        if (collect(mesh, edge, ring)) {
            for (const auto &entry : ring.entries) {
                if (entry->key() != key)
                    path.append(entry->key());
            }
        }
        for (quint64 each : qAsConst(path))
            mesh->clearEdgeFlags(each, KZEdge::Hot);
        return path;
    }
    int cutRing(KZMeshNode *mesh, KZEdge *edge, float ratio) override
    {
        KZCutRing ring;
        if (!collect(mesh, edge, ring))
            return -1;
        KZRingCutPlace place;
        place.ratio = ratio;
        kzedit::placeRingCut(mesh, ring, place, nullptr);
        return kzedit::ringCut(KZSolution::instance(), mesh, ring, edge->key());
    }
    int splitEdge(KZMeshNode *mesh, KZEdge *edge, float ratio) override
    {
        return kzedit::insertVertex(KZSolution::instance(), mesh, edge, ratio);
    }
    void clearHot(KZMeshNode *mesh) override
    {
        // The bulk clearer does nothing while an update is pending.
        if (mesh->dirty())
            return;
        if (mesh != m_mesh || !m_hotClean || !m_throughClean) {
            mesh->clearAllEdgeFlags(KZEdge::Hot);
            track(mesh);
            m_throughClean = true;
            return;
        }
        const quint8 keep = quint8(~(KZEdge::Hot | KZEdge::HotThroughFace));
        for (quint64 key : qAsConst(m_marked)) {
            if (KZEdge *each = mesh->findEdgeByKey(key))
                each->flags &= keep;
        }
        m_marked.clear();
    }
    void start(KZMeshNode *mesh) override
    {
        Q_UNUSED(mesh)
        m_mesh = nullptr;
        m_marked.clear();
    }

private:
    // From now on no edge of the mesh is hot but those in m_marked.
    void track(KZMeshNode *mesh)
    {
        if (mesh != m_mesh)
            m_throughClean = false;
        m_mesh = mesh;
        m_hotClean = true;
        m_marked.clear();
    }

    // The ring across the edge's quads, else the fan around its pole; marks left by an earlier walk
    // are cleared first (one by one: the bulk clearer skips a mesh with pending changes).
    bool collect(KZMeshNode *mesh, KZEdge *edge, KZCutRing &ring)
    {
        if (!mesh || !edge)
            return false;
        if (mesh != m_mesh || !m_hotClean) {
            for (KZEdge *each : mesh->edges()) {
                if (each->flags & kzmeshslots::kHot)
                    mesh->clearEdgeFlags(each, kzmeshslots::kHot);
            }
            track(mesh);
        } else {
            for (quint64 key : qAsConst(m_marked)) {
                KZEdge *each = mesh->findEdgeByKey(key);
                if (each && (each->flags & kzmeshslots::kHot))
                    mesh->clearEdgeFlags(each, kzmeshslots::kHot);
            }
            m_marked.clear();
        }
        const quint64 key = edge->key();
        const bool found = kzedit::collectEdgeRing(mesh, edge, ring) || kzedit::collectEdgeFan(mesh, edge, ring);
        // Every edge the walks marked is an entry of the ring, but for the start edge when the
        // fan gave up before its walk.
        m_marked.append(key);
        for (const auto &entry : ring.entries)
            m_marked.append(entry->key());
        return found;
    }

    KZMeshNode *m_mesh = nullptr;  // the mesh whose marks are known, not owned
    bool m_hotClean = false;       // no edge of m_mesh is hot but those in m_marked
    bool m_throughClean = false;   // and none is marked hot through a face
    QVector<quint64> m_marked;
};

// Turns the mesh's edge tracking on where a step of many cuts begins and off where it ends, in
// both directions, so that each cut's edge rebuilds revisit only the faces it changed.
class TrackEdgesCommand : public KZMeshStepCommand
{
public:
    TrackEdgesCommand(KZMeshNode *mesh, bool opening)
        : KZMeshStepCommand(mesh)
        , m_opening(opening)
    {
        setText(QObject::tr("Track Edges"));
    }

protected:
    void step(KZMeshNode &mesh, bool forward) override { mesh.trackEdgeChanges(forward == m_opening); }

private:
    bool m_opening;
};

EditCuts s_editCuts;
KZEdgeCuts *s_cuts = &s_editCuts;

} // namespace

KZEdgeCuts::~KZEdgeCuts() = default;

void KZEdgeCuts::clearHot(KZMeshNode *mesh)
{
    mesh->clearAllEdgeFlags(KZEdge::Hot);
}

void KZEdgeCuts::start(KZMeshNode *)
{
}

SelComDivideEdge::SelComDivideEdge(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComDivideEdge", "Divide Edge", QKeySequence());
}

KZEdgeCuts *SelComDivideEdge::installCuts(KZEdgeCuts *cuts)
{
    KZEdgeCuts *previous = s_cuts;
    s_cuts = cuts;
    return previous;
}

KZEdgeCuts *SelComDivideEdge::cuts()
{
    return s_cuts;
}

QVector<QVector<quint64>> SelComDivideEdge::groups(KZMeshNode *mesh, KZEdgeCuts &cuts)
{
    // The selected keys in table order; each round starts from the first one left whose edge
    // exists and takes its path's keys off. Places taken off are flagged rather than removed, and
    // a cursor skips the ones at the front, so a round costs what its path holds.
    cuts.start(mesh);
    QVector<quint64> left;
    for (const KZEdge *edge : mesh->edges()) {
        if ((edge->flags & KZEdge::Selected) && edge->faces.size() <= 2)
            left.append(edge->key());
    }
    QHash<quint64, int> placeOf;
    placeOf.reserve(left.size());
    for (int i = 0; i < left.size(); ++i)
        placeOf.insert(left.at(i), i);
    std::vector<char> gone(size_t(left.size()), 0);
    auto takeOff = [&](quint64 key) {
        const auto it = placeOf.constFind(key);
        if (it != placeOf.constEnd())
            gone[size_t(it.value())] = 1;
    };
    QVector<QVector<quint64>> out;
    int front = 0;
    for (;;) {
        while (front < left.size() && gone[size_t(front)])
            ++front;
        KZEdge *first = nullptr;
        for (int i = front; i < left.size() && !first; ++i) {
            if (!gone[size_t(i)])
                first = mesh->findEdgeByKey(left.at(i));
        }
        if (!first)
            break;
        const quint64 key = first->key();
        const QVector<quint64> path = cuts.ringPath(mesh, first, 0.3f);
        cuts.clearHot(mesh);
        // A path that is the edge alone, or no path at all, makes a group of the edge alone, so
        // that every round takes at least the edge off the list.
        if (path.size() <= 1) {
            out.append(QVector<quint64>{key});
        } else {
            out.append(path);
            for (quint64 member : path)
                takeOff(member);
        }
        takeOff(key);
    }
    return out;
}

void SelComDivideEdge::divide(KZMeshNode *mesh, KZEdgeCuts &cuts, const QVector<quint64> &group, int n)
{
    if (group.isEmpty())
        return;
    KZEdge *edge = mesh->findEdgeByKey(group.first());
    for (int k = n; k >= 2; --k) {
        if (!edge)
            continue;
        const qint32 lower = qint32(edge->lower);
        const qint32 higher = qint32(edge->higher);
        const float ratio = 1.0f / float(k);
        int v = -1;
        if (group.size() > 1) {
            v = cuts.cutRing(mesh, edge, ratio);
            cuts.clearHot(mesh);
        } else {
            v = cuts.splitEdge(mesh, edge, ratio);
        }
        if (v < 0 || v >= mesh->vertexCount() || !mesh->vertexAt(v)) {
            edge = nullptr;
            continue;
        }
        // The next cut goes through the longer remaining piece.
        const Vector3 at = mesh->vertexPosition(v);
        const float toHigher = (mesh->vertexPosition(higher) - at).length();
        const float toLower = (mesh->vertexPosition(lower) - at).length();
        edge = mesh->findEdge(v, toHigher > toLower ? higher : lower);
    }
}

void SelComDivideEdge::doCommand()
{
    if (!s_cuts)
        return;
    const QList<KZMeshNode *> meshes = kzselcom::meshesWith(kzselcom::targetMeshes(), kzselcom::hasSelectedEdge);
    if (meshes.isEmpty()) {
        kzselcom::edgeNotFound("SelComDivideEdge");
        return;
    }
    KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    kzsimpledialog dialog(host ? host->hostWidget() : nullptr);
    dialog.setWindowTitle(text());
    auto *parts = new KZSpinBox;
    parts->setObjectName(QStringLiteral("division"));
    parts->setRange(2, 99);
    dialog.addWidget(new QLabel(tr("division")), 0, 0);
    dialog.addWidget(parts, 0, 1);
    if (KZDialogService::instance()->exec(dialog) != QDialog::Accepted)
        return;
    const int n = parts->value();
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        const QVector<QVector<quint64>> each = groups(mesh, *s_cuts);
        if (solution)
            solution->pushCommand(new TrackEdgesCommand(mesh, true));
        for (const QVector<quint64> &group : each)
            divide(mesh, *s_cuts, group, n);
        if (solution)
            solution->pushCommand(new TrackEdgesCommand(mesh, false));
    }
}

// --- Separate Edge ------------------------------------------------------------------------------

SelComSeparateEdge::SelComSeparateEdge(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComSeparateEdge", "Separate Edge", QKeySequence());
}

void SelComSeparateEdge::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::meshesWith(kzselcom::targetMeshes(), kzselcom::hasSelectedEdge);
    if (meshes.isEmpty()) {
        kzselcom::edgeNotFound("SelComSeparateEdge");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        mesh->separateEdges(KZEdge::Selected);
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
}

// --- Fill Hole ----------------------------------------------------------------------------------

SelComFillHole::SelComFillHole(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComFillHole", "Fill Hole", QKeySequence());
}

QVector<QVector<KZEdge *>> SelComFillHole::closedLoops(QVector<KZEdge *> edges)
{
    // Walks from the first edge left through the first edge left (in the given order) that shares
    // the current end; a walk that comes back to its start is a loop, any other run is dropped.
    // Each vertex lists its edges' places in order with a cursor past the ones taken, so every
    // step finds its edge without a search of the whole list.
    QVector<QVector<KZEdge *>> loops;
    edges.removeAll(nullptr);
    struct Ends
    {
        QVector<int> places;  // ascending
        int first = 0;        // every place before it is taken
    };
    QHash<quint32, Ends> byVertex;
    for (int i = 0; i < edges.size(); ++i) {
        byVertex[edges.at(i)->lower].places.append(i);
        if (edges.at(i)->higher != edges.at(i)->lower)
            byVertex[edges.at(i)->higher].places.append(i);
    }
    std::vector<char> taken(size_t(edges.size()), 0);
    auto firstLeftAt = [&](quint32 v) {
        auto it = byVertex.find(v);
        if (it == byVertex.end())
            return -1;
        Ends &ends = it.value();
        while (ends.first < ends.places.size() && taken[size_t(ends.places.at(ends.first))])
            ++ends.first;
        return ends.first < ends.places.size() ? ends.places.at(ends.first) : -1;
    };
    int next = 0;
    for (;;) {
        while (next < edges.size() && taken[size_t(next)])
            ++next;
        if (next == edges.size())
            break;
        taken[size_t(next)] = 1;
        QVector<KZEdge *> run{edges.at(next)};
        const quint32 start = run.first()->lower;
        quint32 current = run.first()->higher;
        while (current != start) {
            const int found = firstLeftAt(current);
            if (found < 0)
                break;
            taken[size_t(found)] = 1;
            KZEdge *edge = edges.at(found);
            current = edge->lower == current ? edge->higher : edge->lower;
            run.append(edge);
        }
        if (current == start && run.size() >= 3)
            loops.append(run);
    }
    return loops;
}

void SelComFillHole::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::meshesWith(kzselcom::targetMeshes(), [](const KZMeshNode &mesh) {
        return !closedLoops(selectedEdges(mesh)).isEmpty();
    });
    if (meshes.isEmpty()) {
        kzselcom::edgeNotFound("SelComFillHole");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        const QVector<KZEdge *> selected = selectedEdges(*mesh);
        QVector<qint32> triangles;
        for (QVector<KZEdge *> loop : closedLoops(selected)) {
            KZNGon ngon;
            QVector<qint32> corners;
            ngon.orderEdges(corners, loop);
            if (corners.isEmpty())
                continue;
            ngon.triangulate(mesh);
            triangles += ngon.triangles;
        }
        if (triangles.isEmpty())
            continue;

        // The winding follows the first face of three or more corners met along a side: the new
        // triangles run along the shared edge against it. The material is the last neighbour's.
        bool flip = true;
        bool decided = false;
        int shader = -1;
        for (int t = 0; t + 2 < triangles.size(); t += 3) {
            for (int k = 0; k < 3; ++k) {
                const qint32 a = triangles.at(t + k);
                const qint32 b = triangles.at(t + (k + 1) % 3);
                const KZEdge *edge = mesh->findEdge(a, b);
                if (!edge)
                    continue;
                const KZFace *face = nullptr;
                for (qint32 f : edge->faces) {
                    if ((face = kzmeshslots::faceOf(*mesh, f)))
                        break;
                }
                if (!face)
                    continue;
                shader = face->shaderIndex;
                if (!decided && face->cornerCount >= 3) {
                    decided = true;
                    const qint32 lower = qint32(edge->lower);
                    const qint32 higher = qint32(edge->higher);
                    const bool triangleRuns = (a == lower && b == higher);
                    flip = !runsFrom(*face, lower, higher) != triangleRuns;
                }
            }
        }
        for (int t = 0; t + 2 < triangles.size(); t += 3) {
            qint32 corners[3] = {triangles.at(t), triangles.at(t + 1), triangles.at(t + 2)};
            if (flip)
                std::swap(corners[1], corners[2]);
            const int added = mesh->addFace(3, corners);
            if (added >= 0)
                mesh->editFaceShader(added, shader);
        }
        // The new triangles are no line polygons: the lines are looked up once, before they go.
        const QHash<quint64, int> lines = mesh->linePolygonSlots();
        for (const KZEdge *edge : selected) {
            const int line = lines.value(KZEdge::makeKey(qint32(edge->lower), qint32(edge->higher)), -1);
            if (line >= 0)
                mesh->deleteFace(line);
        }
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
}

// --- Smooth Edge --------------------------------------------------------------------------------

SelComSmoothEdge::SelComSmoothEdge(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComSmoothEdge", "Smooth Edge", QKeySequence());
}

void SelComSmoothEdge::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::meshesWith(kzselcom::targetMeshes(), kzselcom::hasSelectedEdge);
    if (meshes.isEmpty()) {
        kzselcom::edgeNotFound("SelComSmoothEdge");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        KZEdgeApartStruct apart(mesh);
        for (KZEdge *edge : selectedEdges(*mesh))
            apart.addEdge(edge);
        apart.build();
        for (const KZEdgeApartChain &chain : qAsConst(apart.chains)) {
            const int count = chain.links.size();
            if (count < 3)
                continue;
            // An open chain moves every vertex but its ends, a closed one every vertex, each once,
            // in order; a moved vertex is seen at its new place by the following triples.
            const int triples = chain.closed ? count : count - 2;
            for (int i = 0; i < triples; ++i) {
                const qint32 ia = chain.links.at(i)->vertex;
                const qint32 ib = chain.links.at((i + 1) % count)->vertex;
                const qint32 ic = chain.links.at((i + 2) % count)->vertex;
                auto missing = [mesh](qint32 v) { return v < 0 || v >= mesh->vertexCount() || !mesh->vertexAt(v); };
                if (missing(ia) || missing(ib) || missing(ic))
                    break;
                const Vector3 a = mesh->vertexPosition(ia);
                const Vector3 b = mesh->vertexPosition(ib);
                const Vector3 c = mesh->vertexPosition(ic);
                const float ab = (b - a).length();
                const float bc = (c - b).length();
                const float ac = (c - a).length();
                if (ab * bc == 0.0f || ab == 0.0f || bc == 0.0f || ac == 0.0f)
                    continue;
                const float cosine = qBound(-1.0f, (b - a).dot(c - b) / (ab * bc), 1.0f);
                if (std::acos(cosine) == 0.0f)
                    continue;  // in line and in order
                const Vector3 chord = c - a;
                const Vector3 foot = a + chord * ((b - a).dot(chord) / chord.lengthSquared());
                const float fromA = (a - foot).length();
                const float t = fromA / ((foot - c).length() + fromA);
                const float height = (b - foot).length();
                const float lift = (t + (1.0f - t)) * t * 3.0f * (1.0f - t) * height * 0.5f;
                Vector3 away = b - foot;
                away = away.length() > 0.0f ? away.normalized() : Vector3();
                mesh->moveVertex(ib, b, b + away * lift);
            }
        }
    }
}
