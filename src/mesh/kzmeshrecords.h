#pragma once

#include "app/kzlazyblock.h"
#include "math/zvm.h"
#include "mesh/kzindexlist.h"

#include <QVector>

#include <algorithm>
#include <cstring>
#include <vector>

// The element records of a mesh (KZMeshNode). Each record lives in its mesh's record pools (vertex
// and face slots, edge table), so that its address stays fixed while slots come and go; undo commands, tags and selections keep slot indices, never record pointers.
//
// A slot index is the position in the mesh's slot vector; deleting an element leaves a null slot
// until compaction renumbers everything. Fields are public: the renderer, the tools and the file
// readers read and write them directly.

// A vertex. Its face list names the faces that use it, each at most once, in registration order;
// a vertex with an empty list is not in use (not drawn, dropped by compaction).
class KZVertex
{
public:
    enum Flag : quint8 {
        Hot = 0x02,       // under the cursor or caught by a pick-through
        Selected = 0x08,
    };

    // The fields are ordered so that the record has no padding (a mesh holds millions).
    zvm::Vector3 position;
    // The vertex as last projected into a viewport: x and y in pixels from the left and top edges,
    // z the depth. Written by the screen projection, read by picking and area selection.
    zvm::Vector3 screen;
    // Per-vertex value (weight tools, native file, subdivision corner sharpness).
    float weight = 0.0f;
    // The vertex's own slot index, set by each update that finds it in use; -1 until then.
    qint32 index = -1;
    KZIndexList<4> faces;
    quint8 flags = 0;
    // 1 when one of the vertex's faces faced the viewer at the renderer's last pass.
    quint8 front = 0;

    KZVertex() = default;
    explicit KZVertex(const zvm::Vector3 &p) : position(p) {}

    bool hasFace(qint32 face) const { return faces.contains(face); }
    // Appends the face unless it is already listed.
    void addFace(qint32 face)
    {
        if (!faces.contains(face))
            faces.append(face);
    }
    void clearFaces() { faces.clear(); }

    // Copies every field but the index; the face list becomes the source's without duplicates, in
    // the source's order.
    void assign(const KZVertex &source)
    {
        const KZIndexList<4> sourceFaces = source.faces;  // the source may be this record
        position = source.position;
        screen = source.screen;
        flags = source.flags;
        front = source.front;
        weight = source.weight;
        faces.clear();
        // A long list (a vertex many faces were merged into) is checked for repeats at once:
        // face by face the check grows with the square of the list.
        if (sourceFaces.size() > kShortFaceList && !hasRepeats(sourceFaces)) {
            faces = sourceFaces;
            return;
        }
        for (qint32 face : sourceFaces)
            addFace(face);
    }

private:
    static constexpr int kShortFaceList = 16;
    // One look per face in a small open-addressing set of the faces seen.
    static bool hasRepeats(const KZIndexList<4> &list)
    {
        constexpr quint32 kEmpty = 0xffffffffu;
        size_t capacity = 64;
        while (capacity < size_t(list.size()) * 2)
            capacity <<= 1;
        std::vector<quint32> seen(capacity, kEmpty);
        bool emptySeen = false;
        for (qint32 face : list) {
            const quint32 key = quint32(face);
            if (key == kEmpty) {
                if (emptySeen)
                    return true;
                emptySeen = true;
                continue;
            }
            size_t slot = size_t(key * 2654435761u) & (capacity - 1);
            for (; seen[slot] != kEmpty; slot = (slot + 1) & (capacity - 1)) {
                if (seen[slot] == key)
                    return true;
            }
            seen[slot] = key;
        }
        return false;
    }
};

// A mesh holds about one vertex per face; an overlay mesh's point colours are kept by the mesh.
static_assert(sizeof(KZVertex) == 56, "KZVertex: 56 bytes without padding");

// An edge: one record per distinct vertex pair. The lower and higher vertex indices, read together
// as one 64-bit value, form the edge key higher << 32 | lower.
class KZEdge
{
public:
    enum Flag : quint8 {
        Hot = 0x02,
        HotThroughFace = 0x04,  // drawn hot because a hot face runs along it
        Selected = 0x08,
        Deleted = 0x80,         // its line polygon was deleted by the selection deletion
    };

    // The fields are ordered so that no padding falls between them (a mesh holds millions). The
    // crease weight, 0 on nearly every edge, is kept by the mesh (KZMeshNode::edgeWeight).
    quint32 lower = 0;
    quint32 higher = 0;
    // The faces running along the edge, as the edge rebuild recorded them; a face of two corners
    // is listed twice (once per direction).
    KZIndexList<2> faces;
    quint8 flags = 0;
    // 1 when a face of the edge faced the viewer at the renderer's last pass.
    quint8 front = 0;

    KZEdge() = default;
    // The two indices in either order; they are ordered by signed comparison.
    KZEdge(qint32 a, qint32 b)
        : lower(quint32(qMin(a, b)))
        , higher(quint32(qMax(a, b)))
    {
    }

    quint64 key() const { return (quint64(higher) << 32) | quint64(lower); }
    // The key of the pair {a, b} in either order.
    static quint64 makeKey(qint32 a, qint32 b)
    {
        return (quint64(quint32(qMax(a, b))) << 32) | quint64(quint32(qMin(a, b)));
    }
    static qint32 lowerOfKey(quint64 key) { return qint32(quint32(key & 0xffffffffu)); }
    static qint32 higherOfKey(quint64 key) { return qint32(quint32(key >> 32)); }

    // Copies the vertex pair and the face list; the flags stay.
    void assign(const KZEdge &source)
    {
        lower = source.lower;
        higher = source.higher;
        faces = source.faces;
    }
};
// A mesh holds about two edges per face; the renderer keeps the edges' GPU vertex numbers and the
// mesh their weights. The two flag bytes end the record: 22 bytes of fields, 24 with its tail.
static_assert(sizeof(KZEdge) == 24, "KZEdge: 24 bytes, weight kept by the mesh");

// One entry of a vertex-move list: a vertex slot with its position before and after a move.
struct KZVertexMoveRecord
{
    qint32 index = 0;
    zvm::Vector3 oldPosition;
    zvm::Vector3 newPosition;
};

// The RGBA colours of a face's four corners. Nearly every face keeps the default (all zero), so
// the colours live in a block of their own, made when a corner first takes another colour; a
// face without one reads the default. Reading through a const record or color() never makes the
// block; the writable operator[] does.
class KZFaceColors
{
public:
    const zvm::Vector4 &operator[](int c) const { return m_block.get() ? m_block.get()->colors[c] : s_none; }
    zvm::Vector4 &operator[](int c) { return block().colors[c]; }
    const zvm::Vector4 &at(int c) const { return (*this)[c]; }
    // Writes a corner's colour; the default on a face without a block makes none.
    void set(int c, const zvm::Vector4 &color)
    {
        if (m_block.get() || !isNone(color))
            block().colors[c] = color;
    }
    bool hasBlock() const { return m_block.get() != nullptr; }

private:
    struct Block
    {
        zvm::Vector4 colors[4];
    };
    // The default colour, bit for bit (a negative zero is a colour of its own).
    static bool isNone(const zvm::Vector4 &color)
    {
        quint32 bits[4];
        std::memcpy(bits, &color, sizeof bits);
        return (bits[0] | bits[1] | bits[2] | bits[3]) == 0;
    }
    Block &block() { return *m_block.make(); }

    static inline const zvm::Vector4 s_none = zvm::Vector4();
    KZLazyBlock<Block> m_block;
};

// A face of one to four corners. Two corners make a line polygon (an edge drawn without a
// surface); faces of one or two corners add no triangles and get no normals, and faces of one
// corner are not live. Corner data beyond the corner count is meaningless.
class KZFace
{
public:
    enum Flag : quint8 {
        Hot = 0x02,
        Selected = 0x08,
        Hidden = 0x20,    // not drawn, not picked, not selectable
        GridMark = 0x80,  // scratch mark of the UV grid relaxation
    };
    enum CornerFlag : quint8 {
        CornerHot = 0x02,       // hot UV corner in the UV view
        CornerSelected = 0x08,  // UV selected
        CornerLocked = 0x10,    // UV pinned for unwrapping and relaxing
    };

    // The fields are ordered so that the record has no padding: 128 bytes, two cache lines.
    qint32 cornerCount = 0;
    qint32 shaderIndex = -1;  // material in the project's shader list; -1 none
    // 1 when the face faced the viewer at the renderer's last screen pass.
    quint8 front = 1;
    quint8 flags = 0;
    quint8 cornerFlags[4] = {0, 0, 0, 0};
    // The corners of the face's two triangles, the first then a quad's second; copied by assign.
    quint8 triangleCorners[6] = {0, 1, 2, 0, 2, 3};
    // The face's own slot index, set by each update that finds it live; -1 until then.
    qint32 index = -1;
    qint32 vertexIndices[4] = {0, 0, 0, 0};
    zvm::Vector3 normals[4];
    zvm::Vector2 uvs[4];
    KZFaceColors colors;

    // The "after" record of a topology edit starts as a copy of the face: corner count, shader
    // index, front flag, flags and the triangle corners, and for each corner below
    // the source's count its vertex, normal, UV, colour and corner flags. Corners at or above the
    // source's count keep this record's values; the index stays.
    void assign(const KZFace &source)
    {
        const int count = qBound(0, source.cornerCount, 4);
        cornerCount = source.cornerCount;
        shaderIndex = source.shaderIndex;
        front = source.front;
        flags = source.flags;
        for (int c = 0; c < count; ++c) {
            vertexIndices[c] = source.vertexIndices[c];
            normals[c] = source.normals[c];
            uvs[c] = source.uvs[c];
            colors.set(c, source.colors[c]);
            cornerFlags[c] = source.cornerFlags[c];
        }
        for (int i = 0; i < 6; ++i)
            triangleCorners[i] = source.triangleCorners[i];
    }
    // A corner's colour (the default when the face has none); never makes a colour block.
    const zvm::Vector4 &color(int c) const { return colors.at(c); }
    void setColor(int c, const zvm::Vector4 &color) { colors.set(c, color); }

    // Copies only what defines the face's shape: corner count, shader index, flags, and for each
    // corner below the count its vertex and UV.
    void assignTopology(const KZFace &source)
    {
        const int count = qBound(0, source.cornerCount, 4);
        cornerCount = source.cornerCount;
        shaderIndex = source.shaderIndex;
        flags = source.flags;
        for (int c = 0; c < count; ++c) {
            vertexIndices[c] = source.vertexIndices[c];
            uvs[c] = source.uvs[c];
        }
    }
    // Corner dst takes corner src of the source: its vertex, UV, corner flags and colour (not its
    // normal).
    void copyCorner(int dst, const KZFace &source, int src)
    {
        vertexIndices[dst] = source.vertexIndices[src];
        uvs[dst] = source.uvs[src];
        cornerFlags[dst] = source.cornerFlags[src];
        colors.set(dst, source.colors.at(src));
    }
};
// The corner colours are a block pointer; the renderer keeps the faces' GPU vertex numbers itself,
// and the mesh the source faces of a work mesh.
static_assert(sizeof(KZFace) == 128, "KZFace: 128 bytes without padding");
