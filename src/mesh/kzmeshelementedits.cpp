// The undoable element edits of KZMeshNode: each builds one command of src/undo/ and pushes it
// through the solution (nothing happens without a document).

#include "mesh/kzmeshnode.h"

#include "mesh/kzmeshrecords.h"
#include "scene/kzsolution.h"
#include "undo/kzedgecommands.h"
#include "undo/kzfacecommands.h"
#include "undo/kzmeshcommands.h"
#include "undo/kzselectcommands.h"
#include "undo/kzvertexcommands.h"

#include <QtGlobal>

#include <utility>

namespace {

// The solution that takes the pushes, or null (with a warning) when there is no document.
KZSolution *meshEditTarget()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !solution->undoStack()) {
        qWarning("no undo stack; the edit is dropped");
        return nullptr;
    }
    return solution;
}

// The target is looked up before the command is built, so without a document no command is
// allocated. Nothing here keeps or frees the command once it is handed to pushCommand.
template<typename Command, typename... Args>
void pushMeshEdit(Args &&...args)
{
    if (KZSolution *solution = meshEditTarget())
        solution->pushCommand(new Command(std::forward<Args>(args)...));
}

// One "Edit Face Topology" step that gives the face's used corners the values (UVs or colours);
// nothing for an empty slot.
template<typename Value>
void pushFaceCornerValues(KZMeshNode *mesh, int f, Value (KZFace::*field)[4], const Value *values)
{
    const KZFace *face = f >= 0 && f < mesh->faceCount() ? mesh->faceAt(f) : nullptr;
    if (!face)
        return;
    // The edit works on a copy of the record, so the live face stays as it is until the command is
    // pushed.
    KZFace copy;
    copy.assign(*face);
    // Only the used corners are read from values: a face with cornerCount 3 takes values[0] to
    // values[2] and its fourth slot keeps what it had. The caller's array needs one entry per used
    // corner.
    for (int c = 0; c < qBound(0, copy.cornerCount, 4); ++c)
        (copy.*field)[c] = values[c];
    // The copy is local and ends with this call, so the command cannot rely on a reference to it.
    pushMeshEdit<editFaceTopologyCommand>(mesh, f, copy);
}

} // namespace

// Returns -1 when there is no document. Otherwise the index comes from the count after the push:
// with five slots before and one appended, the result is 5.
int KZMeshNode::addVertex(const zvm::Vector3 &position)
{
    KZSolution *solution = meshEditTarget();
    if (!solution)
        return -1;
    solution->pushCommand(new addVertexCommand(this, position));
    return vertexCount() - 1;
}

int KZMeshNode::addFace(int count, const qint32 *indices)
{
    KZSolution *solution = meshEditTarget();
    if (!solution)
        return -1;
    solution->pushCommand(new addFaceCommand(this, count, indices));
    return faceCount() - 1;
}

int KZMeshNode::addFace(int count, const qint32 *indices, const zvm::Vector2 *uvs, int shader)
{
    KZSolution *solution = meshEditTarget();
    if (!solution)
        return -1;
    solution->pushCommand(new addFaceCommand(this, count, indices, uvs, shader));
    return faceCount() - 1;
}

void KZMeshNode::deleteFace(int f)
{
    if (f < 0 || f >= faceCount() || !faceAt(f) || isTopologyLocked())
        return;
    pushMeshEdit<deleteFaceCommand>(this, f);
}

// Pushes one command for the vertex and then one for each face that used it. No macro is opened
// here, so a caller that wants a single undo step has to wrap the call.
void KZMeshNode::deleteVertex(int v)
{
    if (v < 0 || v >= vertexCount() || !vertexAt(v) || isTopologyLocked())
        return;
    KZSolution *solution = meshEditTarget();
    if (!solution)
        return;
    // The face list survives the vertex's deletion in this copy.
    KZVertex copy;
    copy.assign(*vertexAt(v));
    solution->pushCommand(new deleteVertexCommand(this, v));
    // Each face is looked up again just before its push, so a slot that is out of range or empty
    // by then gets no command.
    for (qint32 f : qAsConst(copy.faces)) {
        if (f >= 0 && f < faceCount() && faceAt(f))
            solution->pushCommand(new deleteFaceCommand(this, f));
    }
}

void KZMeshNode::buildEdge()
{
    pushMeshEdit<buildEdgeCommand>(this);
}

// The record replaces the face's state as a whole. To change one part of it, start from a copy of
// the current record, as editFaceColors does.
void KZMeshNode::editFaceTopology(int f, const KZFace &record)
{
    pushMeshEdit<editFaceTopologyCommand>(this, f, record);
}

void KZMeshNode::editVertexTopology(int v, const KZVertex &record)
{
    pushMeshEdit<editVertexTopologyCommand>(this, v, record);
}

// The old position is passed in because a drag may already have moved the vertex, in which case
// the mesh no longer holds the value undo has to restore.
void KZMeshNode::moveVertex(int v, const zvm::Vector3 &oldPosition,
                            const zvm::Vector3 &newPosition)
{
    pushMeshEdit<moveVertexCommand>(this, v, oldPosition, newPosition);
}

void KZMeshNode::editAllVertex()
{
    pushMeshEdit<editAllVertexCommand>(this);
}

void KZMeshNode::setVertexWeight(int v, float oldWeight, float newWeight)
{
    pushMeshEdit<setVertexWeightCommand>(this, v, oldWeight, newWeight);
}

void KZMeshNode::setEdgeWeight(const KZEdge *edge, float oldWeight, float newWeight)
{
    pushMeshEdit<setEdgeWeightCommand>(this, edge, oldWeight, newWeight);
}

// Pushes a weight command whose old and new values are both the current weight, for example 0.5 to
// 0.5.
void KZMeshNode::keepEdgeWeight(const KZEdge *edge)
{
    const float weight = edgeWeight(edge);
    setEdgeWeight(edge, weight, weight);
}

void KZMeshNode::selectVertex(int v, bool select)
{
    pushMeshEdit<setSelectVertexCommand>(this, v, select);
}

// selectEdgeLoop reads the edge's Selected flag straight after this call and ends its walk if the
// flag is not set, as happens when the push is dropped.
void KZMeshNode::selectEdge(const KZEdge *edge, bool select)
{
    pushMeshEdit<setSelectEdgeCommand>(this, edge, select);
}

void KZMeshNode::selectFace(int f, bool select)
{
    // Only selecting is refused for an empty slot or a hidden face. Unselecting goes through, so a
    // face hidden while selected can still lose its selection.
    if (select) {
        const KZFace *face = f >= 0 && f < faceCount() ? faceAt(f) : nullptr;
        if (!face || (face->flags & KZFace::Hidden))
            return;
    }
    pushMeshEdit<setSelectFaceCommand>(this, f, select);
}

void KZMeshNode::selectUV(int f, int corner, bool select)
{
    pushMeshEdit<setSelectUVCommand>(this, f, corner, select);
}

void KZMeshNode::lockUV(int f, int corner, bool lock)
{
    pushMeshEdit<setLockUVCommand>(this, f, corner, lock);
}

void KZMeshNode::hideFace(int f, bool hide)
{
    pushMeshEdit<setHideFaceCommand>(this, f, hide);
}

void KZMeshNode::editFaceShader(int f, int shader)
{
    const KZFace *face = f >= 0 && f < faceCount() ? faceAt(f) : nullptr;
    // An unchanged shader pushes nothing, which keeps steps without effect out of the undo
    // history.
    if (!face || face->shaderIndex == shader)
        return;
    pushMeshEdit<editFaceShaderCommand>(this, f, shader);
}

void KZMeshNode::editFaceUV(int f, int corner, const zvm::Vector2 &uv)
{
    const KZFace *face = f >= 0 && f < faceCount() ? faceAt(f) : nullptr;
    if (!face || corner < 0 || corner > 3 || face->uvs[corner] == uv)
        return;
    pushMeshEdit<editFaceUVCommand>(this, f, corner, uv);
}

// Unlike editFaceUV, this pushes even when the new values equal the old ones.
void KZMeshNode::editFaceUVs(int f, const zvm::Vector2 *uvs)
{
    pushFaceCornerValues(this, f, &KZFace::uvs, uvs);
}

void KZMeshNode::editFaceColors(int f, const zvm::Vector4 *colors)
{
    const KZFace *face = f >= 0 && f < faceCount() ? faceAt(f) : nullptr;
    if (!face)
        return;
    KZFace copy;
    copy.assign(*face);
    // Colours are written through setColor, one corner at a time, instead of through the array
    // member that pushFaceCornerValues expects. The same bound applies: a triangle reads colors[0]
    // to colors[2].
    for (int c = 0; c < qBound(0, copy.cornerCount, 4); ++c)
        copy.setColor(c, colors[c]);
    pushMeshEdit<editFaceTopologyCommand>(this, f, copy);
}

void KZMeshNode::forceUpdate()
{
    pushMeshEdit<forceMeshUpdateCommand>(this);
}
