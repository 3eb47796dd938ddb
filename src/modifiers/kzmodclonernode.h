#pragma once

#include "math/zvm.h"
#include "modifiers/kzmodifiernode.h"

#include <QVector>

class KZTagBoneWeight;

// The parameters of a cloner as the attribute panel and "Edit ClonerNode" carry them.
struct KZModClonerParam
{
    qint32 count = 4;
    zvm::Vector3 move{0.0f, 0.0f, 100.0f};
    zvm::Vector3 scale{1.0f, 1.0f, 1.0f};
    zvm::Vector3 rotate{0.0f, 30.0f, 0.0f};  // degrees per copy
    qint32 mode = 0;
};

// Repeats its input count times. Copy c holds result vertices c*V..c*V+V-1 and faces
// c*F..c*F+F-1 (V, F the input's live vertices and faces, compact, in slot order); every copy keeps
// the input's topology, shaders, UVs, weights and hidden faces, and only its positions differ:
// a row ("Move"), two kinds of circle, a spiral or fixed pseudo-random offsets, and finally the
// node's own transform over all copies. Selection reaches the first copy only.
class KZModClonerNode : public KZModifierNode
{
    Q_OBJECT
public:
    enum Mode { Move = 0, Circle = 1, Circle2 = 2, Spiral = 3, Random = 4 };

    KZModClonerNode();
    ~KZModClonerNode() override;

    KZModClonerParam param() const;
    // Writes the fields and marks the source mesh for a full update. A count below 1 is refused
    // (false, nothing changed).
    bool applyParam(const KZModClonerParam &param);
    int count() const { return m_count; }
    int mode() const { return m_mode; }
    const QVector<zvm::Vector3> &randomOffsets() const { return m_offsets; }
    KZTagBoneWeight *ownBoneWeights() const { return m_weights; }

    // The offsets mode "Random" gives the copies for a count and a move: drawn per axis from the
    // project's own generator, seeded 1, 2 and 3, the same on every platform.
    static QVector<zvm::Vector3> randomOffsetsFor(int count, const zvm::Vector3 &move);

    void reset() override;
    void rebuild() override;
    bool modify() override;
    void copyFaceFlags() override;
    bool copyVertexAttributes() override;
    bool copyUVs() override;
    bool copyBoneWeights() override;
    std::unique_ptr<KZModifierNode> clone() const override;

protected:
    void abandonResult() override;

private:
    void buildTopology();
    zvm::Vector3 placement(const zvm::Vector3 &p, int c) const;

    QVector<qint32> m_vertexMap;  // input slot -> index among the live vertices, -1 when empty
    QVector<qint32> m_faceMap;
    qint32 m_count = 4;
    zvm::Vector3 m_move{0.0f, 0.0f, 100.0f};
    zvm::Vector3 m_scale{1.0f, 1.0f, 1.0f};
    zvm::Vector3 m_rotate{0.0f, 30.0f, 0.0f};
    qint32 m_mode = 0;
    qint32 m_vertexCount = 0;  // V at the last rebuild
    qint32 m_faceCount = 0;    // F at the last rebuild
    QVector<zvm::Vector3> m_offsets;
    KZTagBoneWeight *m_weights = nullptr;  // owned by the result mesh
};
