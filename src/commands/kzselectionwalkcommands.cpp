#include "commands/kzselectionwalkcommands.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "undo/kzundomacro.h"

#include <QHash>
#include <QVector>

#include <algorithm>


namespace {

bool isSelectedEdge(const KZEdge *edge)
{
    return edge && (edge->flags & KZEdge::Selected);
}

// The keys of the mesh's selected edges in ascending order, so that the history does not depend on
// hashing.
QVector<quint64> selectedEdgeKeys(const KZMeshNode &mesh)
{
    QVector<quint64> keys;
    for (const KZEdge *edge : mesh.edges()) {
        if (isSelectedEdge(edge))
            keys.append(edge->key());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The edge on side i of the face (corner i to the next), or null.
const KZEdge *sideOf(const KZMeshNode &mesh, const KZFace &face, int i)
{
    const int n = kzmeshslots::cornersOf(face);
    return mesh.findEdge(face.vertexIndices[i], face.vertexIndices[(i + 1) % n]);
}

// Whether the edge has exactly one face; a line polygon, listed once per direction, counts once.
bool isBorder(const KZEdge *edge)
{
    const QVector<qint32> &faces = edge->faces;
    return faces.size() == 1 || (faces.size() == 2 && faces.at(0) == faces.at(1));
}

bool hasSelectedFaceOfThreeCorners(const KZMeshNode &mesh)
{
    return std::any_of(mesh.faces().cbegin(), mesh.faces().cend(), [](const KZFace *face) {
        return face && face->cornerCount >= 3 && (face->flags & KZFace::Selected);
    });
}

bool hasSelectedVisibleFace(const KZMeshNode &mesh)
{
    return std::any_of(mesh.faces().cbegin(), mesh.faces().cend(), [](const KZFace *face) {
        return face && (face->flags & KZFace::Selected) && !(face->flags & KZFace::Hidden);
    });
}

bool hasUnselectedBorder(const KZMeshNode &mesh)
{
    return std::any_of(mesh.edges().cbegin(), mesh.edges().cend(),
                       [](const KZEdge *edge) { return !isSelectedEdge(edge) && isBorder(edge); });
}

// A line polygon whose pair is a selected edge (the lines looked up once, not per edge).
bool hasSelectedLinePolygonEdge(const KZMeshNode &mesh)
{
    const QHash<quint64, int> lines = mesh.linePolygonSlots();
    return !lines.isEmpty() && std::any_of(lines.keyBegin(), lines.keyEnd(), [&mesh](quint64 key) {
        return isSelectedEdge(mesh.findEdgeByKey(key));
    });
}

// Selects the vertex unless it is selected already (or its slot is empty): a vertex many selected
// elements share is pushed once, and a whole selected mesh pushes nothing.
void selectUnselectedVertex(KZMeshNode &mesh, qint32 v)
{
    const KZVertex *vertex = v >= 0 && v < mesh.vertexCount() ? mesh.vertexAt(v) : nullptr;
    if (vertex && !(vertex->flags & KZVertex::Selected))
        mesh.selectVertex(v, true);
}

QVector<qint32> selectedFaceIndices(const KZMeshNode &mesh, int minCorners)
{
    QVector<qint32> out;
    for (int f = 0; f < mesh.faceCount(); ++f) {
        const KZFace *face = mesh.faceAt(f);
        if (face && face->cornerCount >= minCorners && (face->flags & KZFace::Selected))
            out.append(f);
    }
    return out;
}

// The ring walk from edge start across quad f0: each step selects the side opposite the edge it
// came in by and crosses it into the next face; it stops at a selected side, at a face that is not a
// quad (after selecting the side leading into it) and at a border, where the next pass meets the
// side it came by, already selected. Every quad it stands on is appended to belt when given.
void ringWalk(KZMeshNode &mesh, quint64 start, qint32 f0, QVector<qint32> *belt)
{
    qint32 a = KZEdge::lowerOfKey(start);
    qint32 b = KZEdge::higherOfKey(start);
    qint32 current = f0;
    qint32 previous = -1;
    for (;;) {
        const KZFace *face = kzmeshslots::faceOf(mesh, current);
        if (!face || face->cornerCount != 4)
            return;
        // The two corners that are neither end of the incoming edge, in corner order.
        qint32 c1 = -1;
        qint32 c2 = -1;
        for (int c = 0; c < 4; ++c) {
            const qint32 v = face->vertexIndices[c];
            if (v == a || v == b)
                continue;
            if (c1 < 0)
                c1 = v;
            else if (c2 < 0 && v != c1)
                c2 = v;
        }
        const KZEdge *opposite = c2 >= 0 ? mesh.findEdge(c1, c2) : nullptr;
        if (!opposite)
            return;
        if (belt)
            belt->append(current);
        if (isSelectedEdge(opposite))
            return;
        mesh.selectEdge(opposite, true);
        // A refused push leaves the side unselected; stop rather than circle forever.
        if (!isSelectedEdge(opposite))
            return;
        for (qint32 g : opposite->faces) {
            if (kzmeshslots::faceOf(mesh, g) && g != current && g != previous) {
                previous = current;
                current = g;
            }
        }
        a = c1;
        b = c2;
    }
}

// Per target mesh with selected edges, its selected edge keys taken before anything changes.
QVector<QPair<KZMeshNode *, QVector<quint64>>> selectedEdgesByMesh(const QList<KZMeshNode *> &meshes)
{
    QVector<QPair<KZMeshNode *, QVector<quint64>>> out;
    for (KZMeshNode *mesh : meshes) {
        const QVector<quint64> keys = selectedEdgeKeys(*mesh);
        if (!keys.isEmpty())
            out.append(qMakePair(mesh, keys));
    }
    return out;
}

// Runs the ring walk from every collected edge across each of its quads (an edge between two quads
// is walked both ways). The walks select edges and change no face list, which is read in place.
void ringWalks(KZMeshNode &mesh, const QVector<quint64> &keys, QVector<qint32> *belt)
{
    for (quint64 key : keys) {
        const KZEdge *edge = mesh.findEdgeByKey(key);
        if (!edge)
            continue;
        for (qint32 f : edge->faces) {
            const KZFace *face = kzmeshslots::faceOf(mesh, f);
            if (face && face->cornerCount == 4)
                ringWalk(mesh, key, f, belt);
        }
    }
}

} // namespace

// --- Loops, rings and belts ----------------------------------------------------------------------

SelComLoopSelectEdge::SelComLoopSelectEdge(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComLoopSelectEdge", "Loop Select Edge", QKeySequence(Qt::Key_T));
}

void SelComLoopSelectEdge::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::meshesWith(kzselcom::targetMeshes(), kzselcom::hasSelectedEdge);
    if (meshes.isEmpty()) {
        kzselcom::edgeNotFound("SelComLoopSelectEdge");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        // Edges an earlier walk selected start walks of their own, which stop at once.
        QVector<quint64> keys = mesh->edges().keys().toVector();
        std::sort(keys.begin(), keys.end());
        for (quint64 key : keys) {
            KZEdge *edge = mesh->findEdgeByKey(key);
            if (!isSelectedEdge(edge))
                continue;
            mesh->selectEdgeLoop(edge, true, KZEdge::Selected);
            mesh->selectEdgeLoop(edge, false, KZEdge::Selected);
        }
    }
}

SelComRingSelectEdge::SelComRingSelectEdge(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComRingSelectEdge", "Ring Select Edge", QKeySequence());
}

void SelComRingSelectEdge::doCommand()
{
    const auto collected = selectedEdgesByMesh(kzselcom::targetMeshes());
    if (collected.isEmpty()) {
        kzselcom::edgeNotFound("SelComRingSelectEdge");
        return;
    }
    KZUndoMacro macro(text());
    for (const auto &entry : collected)
        ringWalks(*entry.first, entry.second, nullptr);
}

SelComBeltFace::SelComBeltFace(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComBeltFace", "Belt Sellect Face", QKeySequence());
}

void SelComBeltFace::doCommand()
{
    const auto collected = selectedEdgesByMesh(kzselcom::targetMeshes());
    if (collected.isEmpty()) {
        kzselcom::edgeNotFound("SelComBeltFace");
        return;
    }
    KZUndoMacro macro(text());
    for (const auto &entry : collected) {
        KZMeshNode &mesh = *entry.first;
        QVector<qint32> belt;
        ringWalks(mesh, entry.second, &belt);
        // No selected edge on a quad: the mesh stays as it was, its edges still selected.
        if (belt.isEmpty())
            continue;
        for (qint32 f : belt) {
            const KZFace *face = kzmeshslots::faceOf(mesh, f);
            if (face && !(face->flags & KZFace::Selected))
                mesh.selectFace(f, true);
        }
        for (quint64 key : selectedEdgeKeys(mesh))
            mesh.selectEdge(mesh.findEdgeByKey(key), false);
    }
}

SelComRidgeEdge::SelComRidgeEdge(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComRidgeEdge", "Select Ridge Edge", QKeySequence());
}

void SelComRidgeEdge::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, hasUnselectedBorder).isEmpty()) {
        kzselcom::edgeNotFound("SelComRidgeEdge");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        QVector<quint64> keys;
        for (const KZEdge *edge : mesh->edges()) {
            if (!isSelectedEdge(edge) && isBorder(edge))
                keys.append(edge->key());
        }
        std::sort(keys.begin(), keys.end());
        for (quint64 key : keys)
            mesh->selectEdge(mesh->findEdgeByKey(key), true);
    }
}

// --- Face floods ---------------------------------------------------------------------------------

namespace {

// The faces a flood from the seed reaches across the edges of their sides (with
// stopAtSelectedEdges never across a selected edge) that no earlier flood marked in reached, in
// ascending order; it marks them. Hidden and empty slots are reached too.
QVector<qint32> floodPiece(const KZMeshNode &mesh, qint32 seed, bool stopAtSelectedEdges, QVector<quint8> &reached)
{
    const int count = reached.size();
    QVector<qint32> piece{seed};
    reached[seed] = 1;
    for (int next = 0; next < piece.size(); ++next) {
        const KZFace *face = mesh.faceAt(piece.at(next));
        if (!face)
            continue;
        const int n = qBound(0, face->cornerCount, 4);
        for (int i = 0; i < n; ++i) {
            const KZEdge *side = mesh.findEdge(face->vertexIndices[i], face->vertexIndices[(i + 1) % n]);
            if (!side || (stopAtSelectedEdges && (side->flags & KZEdge::Selected)))
                continue;
            for (qint32 other : side->faces) {
                if (other >= 0 && other < count && !reached.at(other)) {
                    reached[other] = 1;
                    piece.append(other);
                }
            }
        }
    }
    std::sort(piece.begin(), piece.end());
    return piece;
}

// KZMeshNode::selectConnectedFaces from each seed in turn, with one mark per face for all of them:
// whatever a face reaches, an earlier flood that reached the face reached too (and selected), so a
// later flood stops there and every face is walked once. Each flood still pushes its faces in
// ascending order.
void floodFrom(KZMeshNode &mesh, const QVector<qint32> &seeds, bool stopAtSelectedEdges)
{
    if (mesh.isLocked())
        return;
    QVector<quint8> reached(mesh.faceCount(), 0);
    for (qint32 seed : seeds) {
        if (seed < 0 || seed >= reached.size() || reached.at(seed))
            continue;
        for (qint32 g : floodPiece(mesh, seed, stopAtSelectedEdges, reached)) {
            const KZFace *face = mesh.faceAt(g);
            if (face && !(face->flags & (KZFace::Selected | KZFace::Hidden)))
                mesh.selectFace(g, true);
        }
    }
}

// The flood from every selected face of every target mesh (each face walked once); with
// stopAtSelectedEdges it never crosses a selected edge.
void floodFromSelectedFaces(const QAction *command, const char *context, bool stopAtSelectedEdges)
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedFace).isEmpty()) {
        kzselcom::faceNotFound(context);
        return;
    }
    KZUndoMacro macro(command->text());
    for (KZMeshNode *mesh : meshes)
        floodFrom(*mesh, selectedFaceIndices(*mesh, 0), stopAtSelectedEdges);
}

} // namespace

SelComSurroundedFace::SelComSurroundedFace(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComSurroundedFace", "Select Surrounded By Edge", QKeySequence());
}

void SelComSurroundedFace::doCommand()
{
    floodFromSelectedFaces(this, "SelComSurroundedFace", true);
}

SelComChainedFace::SelComChainedFace(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComChainedFace", "Select Chained Face", QKeySequence());
}

void SelComChainedFace::doCommand()
{
    floodFromSelectedFaces(this, "SelComChainedFace", false);
}

// --- Conversions ---------------------------------------------------------------------------------

SelComEdgeToVertex::SelComEdgeToVertex(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComEdgeToVertex", "Edge To Vertex", QKeySequence());
}

void SelComEdgeToVertex::doCommand()
{
    const auto collected = selectedEdgesByMesh(kzselcom::targetMeshes());
    if (collected.isEmpty()) {
        kzselcom::edgeNotFound("SelComEdgeToVertex");
        return;
    }
    KZUndoMacro macro(text());
    for (const auto &entry : collected) {
        for (quint64 key : entry.second) {
            selectUnselectedVertex(*entry.first, KZEdge::lowerOfKey(key));
            selectUnselectedVertex(*entry.first, KZEdge::higherOfKey(key));
        }
    }
}

SelComEdgeToLinePolygon::SelComEdgeToLinePolygon(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComEdgeToLinePolygon", "Edge To LinePolygon", QKeySequence());
}

void SelComEdgeToLinePolygon::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::meshesWith(kzselcom::targetMeshes(), hasSelectedLinePolygonEdge);
    if (meshes.isEmpty()) {
        kzselcom::edgeNotFound("SelComEdgeToLinePolygon");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        const QHash<quint64, int> lines = mesh->linePolygonSlots();
        for (quint64 key : selectedEdgeKeys(*mesh)) {
            const int line = lines.value(KZEdge::makeKey(KZEdge::lowerOfKey(key), KZEdge::higherOfKey(key)), -1);
            if (line >= 0)
                mesh->selectFace(line, true);
        }
    }
}

namespace {

// For each selected visible face of the meshes that have one: visit(mesh, face).
template <typename Visit>
void convertVisibleFaces(const QAction *command, const char *context, Visit visit)
{
    const QList<KZMeshNode *> meshes = kzselcom::meshesWith(kzselcom::targetMeshes(), hasSelectedVisibleFace);
    if (meshes.isEmpty()) {
        kzselcom::faceNotFound(context);
        return;
    }
    KZUndoMacro macro(command->text());
    for (KZMeshNode *mesh : meshes) {
        for (qint32 f : selectedFaceIndices(*mesh, 0)) {
            const KZFace *face = mesh->faceAt(f);
            if (!(face->flags & KZFace::Hidden))
                visit(*mesh, *face);
        }
    }
}

} // namespace

SelComFaceToVertex::SelComFaceToVertex(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComFaceToVertex", "Face To Vertex", QKeySequence());
}

void SelComFaceToVertex::doCommand()
{
    convertVisibleFaces(this, "SelComFaceToVertex", [](KZMeshNode &mesh, const KZFace &face) {
        for (int c = 0; c < kzmeshslots::cornersOf(face); ++c)
            selectUnselectedVertex(mesh, face.vertexIndices[c]);
    });
}

SelComFaceToEdge::SelComFaceToEdge(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComFaceToEdge", "Face To Edge", QKeySequence());
}

void SelComFaceToEdge::doCommand()
{
    convertVisibleFaces(this, "SelComFaceToEdge", [](KZMeshNode &mesh, const KZFace &face) {
        for (int i = 0; i < kzmeshslots::cornersOf(face); ++i) {
            const KZEdge *side = sideOf(mesh, face, i);
            if (side && !isSelectedEdge(side))
                mesh.selectEdge(side, true);
        }
    });
}

// --- Growing -------------------------------------------------------------------------------------

SelComExpandVertSel::SelComExpandVertSel(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComExpandVertSel", "Expand Vertex Selection", QKeySequence());
}

void SelComExpandVertSel::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, kzselcom::hasSelectedVertex).isEmpty()) {
        kzselcom::vertexNotFound("SelComExpandVertSel");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        QVector<qint32> selected;
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            const KZVertex *vertex = mesh->vertexAt(v);
            if (vertex && (vertex->flags & KZVertex::Selected))
                selected.append(v);
        }
        // The neighbours are the other ends of the edges along the vertex's face sides: the edges
        // of the table that have it as an end, without scanning the whole table.
        for (qint32 v : selected) {
            const QVector<qint32> faces = mesh->vertexAt(v)->faces;
            for (qint32 f : faces) {
                const KZFace *face = kzmeshslots::faceOf(*mesh, f);
                if (!face)
                    continue;
                const int n = kzmeshslots::cornersOf(*face);
                for (int c = 0; c < n; ++c) {
                    if (face->vertexIndices[c] != v)
                        continue;
                    for (const qint32 other : {face->vertexIndices[(c + 1) % n], face->vertexIndices[(c + n - 1) % n]}) {
                        if (other == v || other < 0 || other >= mesh->vertexCount() || !mesh->findEdge(v, other))
                            continue;
                        const KZVertex *neighbour = mesh->vertexAt(other);
                        if (neighbour && !(neighbour->flags & KZVertex::Selected))
                            mesh->selectVertex(other, true);
                    }
                }
            }
        }
    }
}

SelComExpandFaceSel::SelComExpandFaceSel(QObject *parent)
    : KZSelectionCommand(parent)
{
    kzselcom::setUp(this, "SelComExpandFaceSel", "Expand Face Selection", QKeySequence());
}

void SelComExpandFaceSel::doCommand()
{
    const QList<KZMeshNode *> meshes = kzselcom::targetMeshes();
    if (kzselcom::meshesWith(meshes, hasSelectedFaceOfThreeCorners).isEmpty()) {
        kzselcom::faceNotFound("SelComExpandFaceSel");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        // Selecting changes no face list of an edge: the lists are read in place, not copied for
        // each side (a whole selected mesh then costs reads alone).
        for (qint32 f : selectedFaceIndices(*mesh, 3)) {
            const KZFace &face = *mesh->faceAt(f);
            for (int i = 0; i < kzmeshslots::cornersOf(face); ++i) {
                const KZEdge *side = sideOf(*mesh, face, i);
                if (!side)
                    continue;
                for (qint32 g : side->faces) {
                    const KZFace *other = kzmeshslots::faceOf(*mesh, g);
                    if (other && !(other->flags & KZFace::Selected))
                        mesh->selectFace(g, true);
                }
            }
        }
    }
}
