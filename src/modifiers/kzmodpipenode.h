#pragma once

#include "math/zvm.h"
#include "modifiers/kzmodifiernode.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVector>

#include <memory>

class KZTagBoneWeight;

// The parameters of a pipe as the attribute panel and "Edit PipeNode" carry them. The seventh
// value travels with the record and is never applied.
struct KZModPipeParam
{
    qint32 sectors = 4;
    float radius = 10.0f;
    float offset = 0.0f;  // degrees
    float blend = 0.5f;
    qint32 mode = 0;
    bool cap = false;
    qint32 extra = 0;
};

// One input vertex on line polygons: a point of a chain, with the ring of result vertices placed
// around it and the quads from its ring to the next joint's.
struct KZPipeJoint
{
    KZPipeJoint *prev = nullptr;
    KZPipeJoint *next = nullptr;
    qint32 vertex = -1;
    zvm::Vector3 up;
    zvm::Vector3 target;
    zvm::Quaternion orientation;
    float segmentLength = 0.0f;
    QVector<qint32> ring;
    QVector<qint32> faces;
    qint32 chain = -1;     // index of its chain
    qint32 position = -1;  // place in its chain
};

// A connected run of line polygons: an open polyline or a closed loop.
struct KZPipeChain
{
    QList<KZPipeJoint *> joints;
    bool closed = false;
    zvm::Vector3 normal;
    KZPipeJoint *start = nullptr;
    QVector<zvm::Vector3> positions;
    qint32 startCap = -1;
    qint32 endCap = -1;
};

// Turns the line polygons (two-corner faces) of its input into tubes: a ring of S vertices at
// every joint, S quads along every segment taking the line's shader, and with "Fill Cap" a
// triangle fan at each end of an open chain. Joint modes: 0 mitres interior rings, 1 keeps them
// perpendicular to the averaged direction, 2 blends the two, 3 blends and tapers the radius from
// zero at the first joint. Other faces are ignored; a vertex on three or more line polygons
// empties the whole result. Moving input vertices re-places the rings without a rebuild.
class KZModPipeNode : public KZModifierNode
{
    Q_OBJECT
public:
    static constexpr int MinSectors = 3;

    KZModPipeNode();
    ~KZModPipeNode() override;

    KZModPipeParam param() const;
    // Writes the fields and marks the source mesh for a full update. Fewer than 3 sectors are
    // refused (false, nothing changed).
    bool applyParam(const KZModPipeParam &param);
    const QList<KZPipeChain *> &chains() const { return m_chains; }
    KZTagBoneWeight *ownBoneWeights() const { return m_weights; }

    void reset() override;
    void rebuild() override;
    bool modify() override;
    bool copyBoneWeights() override;
    std::unique_ptr<KZModifierNode> clone() const override;

protected:
    void abandonResult() override;

private:
    void clearChains();
    // The result's size for the chains found, counted before anything is made.
    struct ResultCount
    {
        qint64 vertices = 0;
        qint64 faces = 0;
    };
    ResultCount resultCount() const;
    void buildChains(const QVector<QPair<qint32, qint32>> &segments);
    // Steps for one input vertex v: fn(result vertex) for each ring vertex and cap centre of v.
    template<typename Fn>
    void forEachImage(qint32 v, Fn fn) const;

    KZModPipeParam m_param;
    QHash<qint32, KZPipeJoint *> m_jointOf;
    QHash<QPair<qint32, qint32>, qint32> m_segmentShader;
    QList<KZPipeJoint *> m_joints;  // owned
    QList<KZPipeChain *> m_chains;  // owned
    int m_resultVertices = 0;       // the result's counts at the last rebuild
    int m_resultFaces = 0;
    KZTagBoneWeight *m_weights = nullptr;  // owned by the result mesh
};
