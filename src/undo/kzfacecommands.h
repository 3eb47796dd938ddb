#pragma once

#include "math/zvm.h"
#include "mesh/kzmeshrecords.h"
#include "undo/kzcommandpool.h"
#include "undo/kzmeshcommand.h"
#include "undo/kzvaluecommand.h"

#include <QList>
#include <QPair>
#include <QVector>

// Undoable changes of the faces of one mesh, addressed by slot index. Every class marks the whole
// mesh changed (DirtyAll) in redo and undo.

// Face lists: taking a face out of its vertices' face lists notes where it stood in each, and
// bringing it back puts it there again, so undo and redo restore the lists in their order.

// "Add Face": the constructor appends the face and registers it with its vertices; undo unhooks it
// and empties the slot, redo refills the slot from the copy and registers it again.
class addFaceCommand : public KZMeshCommand
{
public:
    // Pushed once per face or vertex by cuts over whole meshes: kept in the command pool.
    static void *operator new(std::size_t size) { return KZCommandPool::allocate(size); }
    static void operator delete(void *block, std::size_t size) { KZCommandPool::release(block, size); }
    addFaceCommand(KZMeshNode *mesh, int count, const qint32 *indices);
    // The face made with the shader and, when uvs is given, the UVs of its corners.
    addFaceCommand(KZMeshNode *mesh, int count, const qint32 *indices, const zvm::Vector2 *uvs, int shader);
    void redo() override;
    void undo() override;

    int index() const { return m_index; }

private:
    KZFace m_copy;
    QVector<qint32> m_places;  // per corner, the place in its vertex's face list (-1 none)
    qint32 m_index = -1;
};

// "Delete Face": unhooks a face from its vertices and empties its slot; undo brings it back.
class deleteFaceCommand : public KZMeshCommand
{
public:
    // Pushed once per face or vertex by cuts over whole meshes: kept in the command pool.
    static void *operator new(std::size_t size) { return KZCommandPool::allocate(size); }
    static void operator delete(void *block, std::size_t size) { KZCommandPool::release(block, size); }
    deleteFaceCommand(KZMeshNode *mesh, int index);
    void redo() override;
    void undo() override;

    int index() const { return m_index; }

private:
    KZFace m_copy;
    QVector<qint32> m_places;
    qint32 m_index;
};

// "Edit Face Topology": replaces a face record in place (KZFace::assign); no vertex's face list
// follows it. Edge weights stay with their vertex pair: the constructor records the weight every
// side pair of the old and of the new face has (0 without an edge); redo writes the recorded
// weights of the new face's sides and undo those of the old face's sides and of the new face's,
// creating an edge for a side whose weight is not 0 when the pair has none (a rebuild may have
// dropped it). A flipped or rotated face thus keeps each crease on its own edge.
namespace kzfacecommands {
// A face record with the weight of each of its sides (by edge key).
struct Topology
{
    KZFace face;
    QVector<QPair<quint64, float>> sides;
};
} // namespace kzfacecommands

class editFaceTopologyCommand : public KZValueCommand<kzfacecommands::Topology, KZMeshCommand>
{
public:
    editFaceTopologyCommand(KZMeshNode *mesh, int index, const KZFace &record);

private:
    void apply(const kzfacecommands::Topology &topology) override;

    qint32 m_index;
};

// "Permute Face Corners": reorders the corners of many faces of one mesh in one step (Reverse Face
// and Rotate Face over a selection). It keeps only what changes, in arrays: each face's slot and
// its corner order packed in one byte, five bytes a face, where one edit per face kept two face
// records and their side weights (about 0.8 KB a face). The order moves the chosen corner fields;
// undo applies the inverse order. A reordering keeps a face's sides, so no edge or edge weight
// changes. Slots that are empty when it runs are passed over.
class permuteFaceCornersCommand : public KZMeshStepCommand
{
public:
    enum CornerField : quint8 {
        CornerVertices = 0x1,
        CornerUVs = 0x2,
        CornerColors = 0x4,
        CornerFlags = 0x8,
    };
    // The packed order in which new corner c takes old corner from[c] (a permutation of 0..3).
    static quint8 packOrder(const int from[4]);

    permuteFaceCornersCommand(KZMeshNode *mesh, QVector<qint32> faces, QVector<quint8> orders, quint8 fields);

private:
    void step(KZMeshNode &mesh, bool forward) override;

    QVector<qint32> m_faces;
    QVector<quint8> m_orders;
    quint8 m_fields;
};

// "Edit Face Shader": one face's shader index.
class editFaceShaderCommand : public KZValueCommand<qint32, KZMeshCommand>
{
public:
    editFaceShaderCommand(KZMeshNode *mesh, int index, int shader);

private:
    void apply(const qint32 &value) override;

    qint32 m_index;
};

// "Edit Face UV": the UV of one face corner.
class editFaceUVCommand : public KZValueCommand<zvm::Vector2, KZMeshCommand>
{
public:
    editFaceUVCommand(KZMeshNode *mesh, int index, int corner, const zvm::Vector2 &uv);

private:
    void apply(const zvm::Vector2 &value) override;

    qint32 m_index;
    qint32 m_corner;
};

// "SetShaderIndexList": every face's shader index from a list with one entry per face slot (-1
// recorded for an empty slot, which is never written).
class setFaceShaderListCommand : public KZValueCommand<QList<int>, KZMeshCommand>
{
public:
    setFaceShaderListCommand(KZMeshNode *mesh, QList<int> shaders);

private:
    void apply(const QList<int> &value) override;
};

// "Decrement ShaderIndex": every face's shader index one lower (undo: one higher).
class decrementShaderIndexCommand : public KZMeshStepCommand
{
public:
    explicit decrementShaderIndexCommand(KZMeshNode *mesh);

private:
    void step(KZMeshNode &mesh, bool forward) override;
};
