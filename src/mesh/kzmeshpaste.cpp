// Copy and paste of mesh fragments through the clipboard, and the whole-mesh append.

#include "mesh/kzmeshpaste.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "mesh/kzmeshtopology.h"
#include "scene/kzmemoryguard.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"

#include <QByteArray>
#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QHash>
#include <QIODevice>
#include <QMimeData>
#include <QObject>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Smallest sizes in the stream, to bound the counts by the bytes left.
constexpr qint64 BlockHeaderBytes = 8 + 4 + 4;      // source mesh, face count, vertex count
// One corner takes 60 bytes. Each sum here must follow the fields that copySelectedFaces writes
// and readPayload reads. A sum that is too large refuses good payloads, and one that is too small
// only loosens the bound.
constexpr qint64 CornerBytes = 4 + 7 * 8;           // vertex index, u, v, rgba, side weight
// Comes to 16 + 2 * 60 = 136 bytes. Triangles and quads take more, so a count that passes this
// bound can still run out of data, which the stream status then catches.
constexpr qint64 FaceBytes = 4 + 4 + 8 + 2 * CornerBytes;  // a face has two corners at least
constexpr qint64 VertexBytes = 4 + 4 * 8 + 8;       // index, x, y, z, weight, point colour

// Preset materials are numbered -1 to -8.
constexpr int LowestPresetShader = -8;

struct PastedFace
{
    KZFace face;  // corner count, shader, corner vertices (source keys), UVs, colours
    // Entry c is the weight of the side from corner c to the next corner. It is kept beside the
    // face because weights belong to edges, which the target mesh has only after its edge table is
    // rebuilt.
    float sides[4] = {0, 0, 0, 0};
};

struct PastedVertex
{
    // The key the block's corners use, not a place in the vertices array; keys may have gaps and
    // come in any order.
    qint32 index = 0;
    zvm::Vector3 position;
    float weight = 0.0f;
};

struct PastedBlock
{
    QVector<PastedFace> faces;
    QVector<PastedVertex> vertices;
};

// Empty is a well-formed payload of no blocks and makes pasteMesh return quietly; Malformed makes
// it show an error message.
enum class Payload { Empty, Valid, Malformed };

// A float field; clears finite for a value that is not a finite float (NaN, an infinity, or a
// double beyond the float range, whose conversion would be undefined).
float readFloat(QDataStream &in, bool &finite)
{
    double value = 0.0;
    in >> value;
    // The two tests complement each other: NaN compares false with everything, so only isfinite
    // catches it, while 1e39 is a finite double but lies above the float maximum of about 3.4e38.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max())) {
        // The flag is only ever cleared, so the caller can read many fields and test it once
        // afterwards.
        finite = false;
        return 0.0f;
    }
    return float(value);
}

qint64 bytesLeft(QDataStream &in)
{
    return in.device() ? in.device()->bytesAvailable() : 0;
}

// Reads and checks the whole payload; nothing is built from a malformed one.
Payload readPayload(QDataStream &in, QVector<PastedBlock> &blocks)
{
    // Without a device the reads below would leave the count at 0 and the status Ok, and the
    // stream would pass for an empty payload.
    if (!in.device())
        return Payload::Malformed;
    qint32 blockCount = 0;
    in >> blockCount;
    if (in.status() != QDataStream::Ok || blockCount < 0)
        return Payload::Malformed;
    if (blockCount == 0)
        return Payload::Empty;
    // The constant is 64-bit, so the product cannot overflow for any qint32 count. Testing before
    // the resize keeps a forged count from allocating far more than the payload could fill: a
    // million blocks need at least 16,000,000 bytes left.
    if (blockCount * BlockHeaderBytes > bytesLeft(in))
        return Payload::Malformed;

    // On a later failure the array stays partly filled, so callers may use it only when the result
    // is Valid.
    blocks.resize(blockCount);
    bool finite = true;
    for (PastedBlock &block : blocks) {
        quint64 sourceMesh = 0;  // a reference into another process, maybe: never used
        qint32 faceCount = 0;
        in >> sourceMesh >> faceCount;
        // With a face count of 10, at least 1360 bytes must remain.
        if (in.status() != QDataStream::Ok || faceCount < 0 || faceCount * FaceBytes > bytesLeft(in))
            return Payload::Malformed;
        block.faces.resize(faceCount);
        for (PastedFace &entry : block.faces) {
            KZFace &face = entry.face;
            quint64 sourceFace = 0;  // a pasted face stands for no other face
            in >> face.cornerCount >> face.shaderIndex >> sourceFace;
            // Must come before the corner loop, which indexes arrays of four by this count. A read
            // past the end in the corners of one face shows up here for the next face, because the
            // stream keeps its first error status.
            if (in.status() != QDataStream::Ok || face.cornerCount < 2 || face.cornerCount > 4)
                return Payload::Malformed;
            for (int c = 0; c < face.cornerCount; ++c) {
                in >> face.vertexIndices[c];
                face.uvs[c].x = readFloat(in, finite);
                face.uvs[c].y = readFloat(in, finite);
                zvm::Vector4 color;
                color.x = readFloat(in, finite);
                color.y = readFloat(in, finite);
                color.z = readFloat(in, finite);
                color.w = readFloat(in, finite);
                face.setColor(c, color);
                entry.sides[c] = readFloat(in, finite);
            }
        }
        qint32 vertexCount = 0;
        in >> vertexCount;
        // The status test also covers the corners of the last face, which have no check of their
        // own.
        if (in.status() != QDataStream::Ok || vertexCount < 0
            || vertexCount * VertexBytes > bytesLeft(in))
            return Payload::Malformed;
        block.vertices.resize(vertexCount);
        for (PastedVertex &vertex : block.vertices) {
            // Read only to move the stream on to the next vertex; the value is dropped.
            quint64 pointColor = 0;
            in >> vertex.index;
            vertex.position.x = readFloat(in, finite);
            vertex.position.y = readFloat(in, finite);
            vertex.position.z = readFloat(in, finite);
            vertex.weight = readFloat(in, finite);
            in >> pointColor;
        }
        // One test serves all floats of the block, faces and vertices alike, since finite stays
        // false once cleared.
        if (in.status() != QDataStream::Ok || !finite)
            return Payload::Malformed;

        // Every corner names a vertex of its own block.
        QSet<qint32> keys;
        // A key that occurs twice is accepted. pasteMesh then adds both vertices, and the corners
        // go to the later one, whose entry replaces the first in its map.
        for (const PastedVertex &vertex : qAsConst(block.vertices))
            keys.insert(vertex.index);
        for (const PastedFace &entry : qAsConst(block.faces)) {
            for (int c = 0; c < entry.face.cornerCount; ++c) {
                if (!keys.contains(entry.face.vertexIndices[c]))
                    return Payload::Malformed;
            }
        }
    }
    return Payload::Valid;
}

// A material index from outside: a live material or a preset, else none.
int checkedShader(const KZProject *project, int index)
{
    // So -3 stays -3, while -9 and an index at or beyond the shader count both end as -1. A valid
    // index is only known to be live in this project; it is not matched with the material the
    // source used.
    if (index >= LowestPresetShader && index <= -1)
        return index;
    if (index >= 0 && index < project->shaderCount()) {
        const KZShaderNode *shader = project->shader(index);
        if (shader && !shader->isDeleted())
            return index;
    }
    return -1;
}

void writeFloat(QDataStream &out, float value)
{
    // Every finite float is exact as a double, so readFloat gets back the same value.
    out << double(value);
}

// The project's meshes, in its order, that have at least one selected face.
QList<KZMeshNode *> meshesWithSelectedFacesToCopy()
{
    QList<KZMeshNode *> meshes;
    KZProject *project = KZProject::instance();
    if (!project)
        return meshes;
    for (KZMeshNode *mesh : project->meshes()) {
        if (!mesh || mesh->isDeleted())
            continue;
        const QVector<KZFace *> &faces = mesh->faces();
        // Looks at the selection flag alone, not at the corner count, so a mesh can be listed
        // although copySelectedFaces writes none of its faces.
        if (std::any_of(faces.begin(), faces.end(), [](const KZFace *face) {
                return face && (face->flags & KZFace::Selected);
            }))
            meshes.append(mesh);
    }
    return meshes;
}

} // namespace

QByteArray copySelectedFaces()
{
    const QList<KZMeshNode *> meshes = meshesWithSelectedFacesToCopy();
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << qint32(meshes.size());
    for (KZMeshNode *mesh : qAsConst(meshes)) {
        QVector<int> faces;
        QVector<qint32> used;
        // The faces and vertices are gathered before anything is written for the mesh, because the
        // stream carries each count ahead of its items.
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            // Keeps to the corner counts readPayload accepts; one face outside them would make the
            // whole payload malformed. If no face is left, the block goes out with two zero
            // counts, which still reads as valid.
            if (!face || !(face->flags & KZFace::Selected) || face->cornerCount < 2
                || face->cornerCount > 4)
                continue;
            faces.append(f);
            for (int c = 0; c < face->cornerCount; ++c)
                used.append(face->vertexIndices[c]);
        }
        // Sorting brings equal indices together, which std::unique needs. Corners 7, 3, 5 and 3,
        // 5, 9 become 3, 5, 7, 9. These are the mesh's own slot numbers, not renumbered, so faces
        // and vertices agree on the keys.
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());

        // The node's handle rather than its address: nothing outside this process can use it.
        out << quint64(KZNodeRegistry::handleOf(mesh)) << qint32(faces.size());
        for (int f : qAsConst(faces)) {
            const KZFace *face = mesh->faceAt(f);
            const int count = face->cornerCount;
            out << qint32(count) << qint32(face->shaderIndex) << quint64(0);
            for (int c = 0; c < count; ++c) {
                // The modulo closes the ring: in a triangle, corner 2 is paired with corner 0. A
                // side without an edge is written with weight 0.
                const KZEdge *side =
                    mesh->findEdge(face->vertexIndices[c], face->vertexIndices[(c + 1) % count]);
                out << qint32(face->vertexIndices[c]);
                writeFloat(out, face->uvs[c].x);
                writeFloat(out, face->uvs[c].y);
                writeFloat(out, face->color(c).x);
                writeFloat(out, face->color(c).y);
                writeFloat(out, face->color(c).z);
                writeFloat(out, face->color(c).w);
                writeFloat(out, side ? mesh->edgeWeight(side) : 0.0f);
            }
        }
        out << qint32(used.size());
        for (qint32 v : qAsConst(used)) {
            // An index without a vertex is still written, at the zero vector with weight 0,
            // because readPayload refuses a block in which a corner names a missing key.
            const KZVertex *vertex = v >= 0 && v < mesh->vertexCount() ? mesh->vertexAt(v) : nullptr;
            const zvm::Vector3 p = vertex ? vertex->position : zvm::Vector3();
            out << qint32(v);
            writeFloat(out, p.x);
            writeFloat(out, p.y);
            writeFloat(out, p.z);
            writeFloat(out, vertex ? vertex->weight : 0.0f);
            out << quint64(0);
        }
    }
    return data;
}

bool pasteMesh(QDataStream &stream, bool asNewMesh, bool mirrored)
{
    QVector<PastedBlock> blocks;
    // The payload is read to its end before the scene is touched, so a refusal has nothing to take
    // back.
    const Payload payload = readPayload(stream, blocks);
    KZSolution *solution = KZSolution::instance();
    if (payload == Payload::Malformed) {
        if (solution)
            solution->message(QObject::tr("The clipboard holds no mesh that can be pasted."), 1);
        return false;
    }
    KZProject *project = KZProject::instance();
    if (payload == Payload::Empty || !solution || !solution->undoStack() || !project)
        return false;

    KZMeshNode *target = nullptr;
    if (!asNewMesh) {
        KZNode *current = solution->currentNode();
        if (!current || !KZNodeRegistry::isLive(current) || current->nodeType() != N_MESH)
            return false;
        target = qobject_cast<KZMeshNode *>(current);
        // A locked mesh takes no edits.
        if (!target || target->isLocked())
            return false;
    }

    // Opened after the last refusal, so none of the returns above leaves a step behind.
    KZUndoMacro macro(solution, QObject::tr("Paste Mesh"));
    if (asNewMesh) {
        // The node joins the project before it gets vertices, since addVertex can return a
        // negative index, which appendMesh takes for a missing document.
        target = new KZMeshNode;
        project->addNode(target);
    }
    unselectAll();  // the fragment becomes the only selection

    QVector<int> addedVertices;
    QVector<int> addedFaces;
    for (const PastedBlock &block : qAsConst(blocks)) {
        // Source indices are unique only within one mesh: two blocks may both have a vertex 0, and
        // a shared map would tie faces to the wrong one.
        QHash<qint32, int> map;  // source index -> new index, for this block only
        for (const PastedVertex &vertex : block.vertices) {
            const zvm::Vector3 position =
                mirrored ? mirrorPointAcrossNode(target, vertex.position) : vertex.position;
            const int added = target->addVertex(position);
            map.insert(vertex.index, added);
            addedVertices.append(added);
            target->setVertexWeight(added, 0.0f, vertex.weight);
        }

        // Holds the records with their new vertex indices, in the order of block.faces, so that
        // the weight loop can pair placed.at(i) with the sides of face i.
        QVector<KZFace> placed;
        placed.reserve(block.faces.size());
        for (const PastedFace &entry : block.faces) {
            KZFace record = entry.face;
            // value() would give 0 for an unknown key, but readPayload has checked that every
            // corner's key is among the block's vertices.
            for (int c = 0; c < record.cornerCount; ++c)
                record.vertexIndices[c] = map.value(record.vertexIndices[c]);
            const int added = target->addFace(record.cornerCount, record.vertexIndices);
            addedFaces.append(added);
            record.shaderIndex = checkedShader(project, record.shaderIndex);
            // Puts the UVs, colours and checked shader on the face, which addFace was given only
            // corners for.
            target->editFaceTopology(added, record);
            // Flipping comes after the record is written, because the record holds the corners in
            // source order.
            if (mirrored)
                target->flipFace(added);
            // Kept in source order even when the face was flipped. The side weights are found by
            // vertex pair, and reversing the winding leaves the same corners next to each other.
            placed.append(record);
        }

        // The side weights need the edges of the new faces.
        target->rebuildEdges();
        // A side shared by two pasted faces is set twice, and the later face's weight stays.
        for (int i = 0; i < placed.size(); ++i) {
            const KZFace &record = placed.at(i);
            const int count = record.cornerCount;
            for (int c = 0; c < count; ++c) {
                const KZEdge *edge = target->findEdge(record.vertexIndices[c],
                                                      record.vertexIndices[(c + 1) % count]);
                if (edge)
                    target->setEdgeWeight(edge, target->edgeWeight(edge), block.faces.at(i).sides[c]);
            }
        }
    }

    // Selecting waits until all blocks are in, so the lists span every block of the payload.
    for (int v : qAsConst(addedVertices))
        target->selectVertex(v, true);
    for (int f : qAsConst(addedFaces))
        target->selectFace(f, true);
    target->setDirty(KZMeshNode::DirtyAll);
    return true;
}

void KZMeshNode::appendMesh(const KZMeshNode &source)
{
    // Maps source slots to new indices. Empty source slots get no entry, which is how faces and
    // edges that touch them are recognised below.
    QHash<qint32, int> map;
    for (int v = 0; v < source.vertexCount(); ++v) {
        const KZVertex *vertex = source.vertexAt(v);
        if (!vertex)
            continue;
        const int added = addVertex(vertex->position);
        if (added < 0)
            return;  // no document
        map.insert(v, added);
        setVertexWeight(added, vertex->weight, vertex->weight);
    }
    for (int f = 0; f < source.faceCount(); ++f) {
        const KZFace *face = source.faceAt(f);
        // One-corner faces are taken here too, unlike on the clipboard, where two corners are the
        // least.
        if (!face || face->cornerCount < 1 || face->cornerCount > 4)
            continue;
        qint32 corners[4];
        bool complete = true;
        for (int c = 0; c < face->cornerCount; ++c) {
            // The default of -1 marks a corner whose vertex was not copied; the plain default of 0
            // would silently attach it to vertex 0.
            corners[c] = map.value(face->vertexIndices[c], -1);
            complete = complete && corners[c] >= 0;
        }
        if (!complete)
            continue;  // a corner on an empty vertex slot
        const int added = addFace(face->cornerCount, corners);
        KZFace record;
        // Starting from the face just added keeps its new corner indices; of the source face, only
        // the UVs are put in before the record is written back.
        record.assign(*faceAt(added));
        for (int c = 0; c < face->cornerCount; ++c)
            record.uvs[c] = face->uvs[c];
        editFaceTopology(added, record);
        // The shader is edited only when it differs from the one the new face already has.
        if (face->shaderIndex != faceAt(added)->shaderIndex)
            editFaceShader(added, face->shaderIndex);
    }
    // The edges must exist before the loop below looks them up to carry the weights over.
    buildEdge();
    for (const KZEdge *edge : source.edges()) {
        const int a = map.value(qint32(edge->lower), -1);
        const int b = map.value(qint32(edge->higher), -1);
        if (a < 0 || b < 0)
            continue;
        // A source edge may have no counterpart here, for instance when the faces it belonged to
        // were skipped; its weight is then dropped.
        if (const KZEdge *mine = findEdge(a, b)) {
            const float weight = source.edgeWeight(edge);
            setEdgeWeight(mine, weight, weight);
        }
    }
}

// --- Clipboard -----------------------------------------------------------------------------------

namespace {

void putOnClipboard(const QByteArray &data)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(KZMeshMimeType), data);
    clipboard->setMimeData(mime);  // the clipboard takes it over
}

} // namespace

void copySelectionToClipboard()
{
    putOnClipboard(copySelectedFaces());
}

void cutSelectionToClipboard()
{
    KZSolution *solution = KZSolution::instance();
    // Tested before the copy, so that this return leaves the clipboard as it was.
    if (!solution || !solution->undoStack())
        return;
    // Without a selected face there is nothing to cut: no step, and the clipboard keeps its content.
    if (meshesWithSelectedFacesToCopy().isEmpty())
        return;
    KZUndoMacro macro(solution, QObject::tr("Cut"));
    // The copy must come before the deletion, as it reads the selected faces from the meshes.
    putOnClipboard(copySelectedFaces());
    deleteSelection(DeleteFaces);
}

void pasteFromClipboard(bool asNewMesh, bool mirrored)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData() : nullptr;
    // Foreign clipboard content is ignored without a message; only a payload of the right type
    // that fails its checks is reported, by pasteMesh.
    if (!mime || !mime->hasFormat(QLatin1String(KZMeshMimeType)))
        return;
    // The lambda captures locals by reference, so it has to run before this function returns.
    // Fetching the bytes happens inside it too, which puts that allocation under the same guard as
    // the paste.
    kzRunGuardingMemory(KZSolution::instance(), QObject::tr("Not enough memory to paste."), [&] {
        const QByteArray data = mime->data(QLatin1String(KZMeshMimeType));
        QDataStream in(data);
        pasteMesh(in, asNewMesh, mirrored);
    });
}
