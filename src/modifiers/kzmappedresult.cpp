/*
 * Copies a mesh's live vertices and faces into a gapless result and later carries attribute
 * changes across to it. build numbers the live input slots in order, keeps the numbers in two maps
 * and creates the result's faces in one call; the copy functions then find each element's image
 * through these maps. The maps describe the input as it was at the last build, so the copy
 * functions check their indices against the current sizes before writing.
 */
#include "modifiers/kzmappedresult.h"

#include "app/kzmemory.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"

#include <cmath>

KZTagNormal *KZMappedResult::liveNormalTag(const KZMeshNode *mesh)
{
    auto *tag = mesh ? qobject_cast<KZTagNormal *>(mesh->findTag(N_TAGNORMAL)) : nullptr;
    // The own tag is switched off by flagging it deleted rather than by removing it, so a tag that
    // is found must still be tested for the flag.
    return tag && !tag->isDeleted() ? tag : nullptr;
}

void KZMappedResult::build(const KZMeshNode *input, KZMeshNode *result, KZTagNormal *ownNormalTag, bool edgesRead)
{
    if (!result)
        return;
    result->clear();
    if (ownNormalTag) {
        ownNormalTag->faceRecords().clear();
        ownNormalTag->splitFacePairs().clear();
        ownNormalTag->setDeleted(true);
    }
    m_vertexMap.clear();
    m_faceMap.clear();
    // The result and both maps are already empty here, so losing the input leaves nothing of the
    // former one behind.
    if (!input) {
        result->setDirty(KZMeshNode::DirtyAll);
        return;
    }
    result->setName(input->name());

    // Live slots are numbered without gaps and empty ones keep -1: live, empty, live, live gives
    // 0, -1, 1, 2.
    m_vertexMap.fill(-1, input->vertexCount());
    int vertices = 0;
    for (int v = 0; v < input->vertexCount(); ++v) {
        if (input->vertexAt(v))
            m_vertexMap[v] = vertices++;
    }

    // The face map and the result's corners in one walk over the input faces; the result's
    // records are then made in one go from those corners.
    m_faceMap.fill(-1, input->faceCount());
    std::vector<qint32, kzmemory::HugePageAllocator<qint32>> counts;
    std::vector<qint32, kzmemory::HugePageAllocator<qint32>> corners;
    counts.reserve(size_t(input->faceCount()));
    corners.reserve(size_t(input->faceCount()) * 4);
    int faces = 0;
    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        if (!face || face->cornerCount == 1)
            continue;
        // The face number and the entry in counts advance together, so counts[image] is the corner
        // count of result face image. A skipped face moves neither.
        m_faceMap[f] = faces++;
        const int count = qBound(0, face->cornerCount, 4);
        counts.push_back(count);
        // Each face takes exactly four entries, so the corners of result face k start at 4k. With
        // the vertex map 0, -1, 1, 2, a triangle on slots 0, 2, 3 is stored as 0, 1, 2, 0. A
        // corner on an empty or out-of-range slot becomes -1.
        for (int c = 0; c < 4; ++c) {
            qint32 image = 0;  // an unused corner
            if (c < count) {
                const qint32 v = face->vertexIndices[c];
                image = v >= 0 && v < m_vertexMap.size() ? m_vertexMap.at(v) : -1;
            }
            corners.push_back(image);
        }
    }
    result->buildFaces(vertices, faces, counts.data(), corners.data());
    for (int v = 0; v < input->vertexCount(); ++v) {
        const KZVertex *source = input->vertexAt(v);
        if (!source)
            continue;
        // The image needs no range test: the map gave a number to each slot that passes the same
        // live test, and the result was built with that many vertices.
        KZVertex *image = result->vertexAt(m_vertexMap.at(v));
        image->position = source->position;
        image->weight = source->weight;
    }
    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        const int image = m_faceMap.at(f);
        if (image < 0)
            continue;
        KZFace *copy = result->faceAt(image);
        copy->shaderIndex = face->shaderIndex;
        for (int c = 0; c < counts[size_t(image)]; ++c)
            copy->uvs[c] = face->uvs[c];
        // The hidden flag is carried over here and not by copyFaceFlags, which handles the hot and
        // selected flags.
        if (face->flags & KZFace::Hidden)
            result->setFaceFlags(image, KZFace::Hidden);
    }
    // A weight can only be stored on an edge that the result already has, so the edge table is
    // made before the weights are copied.
    if (edgesRead || input->hasEdgeWeights()) {
        result->resetEdges();
        copyEdgeWeights(input, result, true);
    }

    if (KZTagNormal *source = ownNormalTag ? liveNormalTag(input) : nullptr) {
        // Each record is written once: its face, then the corner modes and rotations of the
        // input face it is the image of (as copyNormals would carry them over).
        ownNormalTag->resizeRecords(faces);
        KZFaceNormalData *records = ownNormalTag->faceRecords().data();
        const KZFaceNormalData *from = source->faceRecords().constData();
        const int sourceRecords = source->faceRecordCount();
        for (int f = 0; f < input->faceCount(); ++f) {
            const int image = m_faceMap.at(f);
            if (image < 0)
                continue;
            KZFaceNormalData &to = records[image];
            to.faceIndex = image;
            // A face beyond the source's records, or with fewer than three corners, gets its face
            // index but keeps the corner data that resizeRecords left in the record.
            if (f >= sourceRecords || counts[size_t(image)] < 3)
                continue;
            for (int c = 0; c < 4; ++c)
                to.setCorner(c, from[f].cornerMode[c], from[f].cornerValue[c]);
        }
        ownNormalTag->setDeleted(false);
    }
    result->setDirty(KZMeshNode::DirtyAll);
}

void KZMappedResult::copyEdgeWeights(const KZMeshNode *input, KZMeshNode *result, bool freshResult) const
{
    if (!input || !result)
        return;
    for (auto it = input->edges().cbegin(); it != input->edges().cend(); ++it) {
        const KZEdge *edge = it.value();
        const float weight = edge ? input->edgeWeight(edge) : 0.0f;
        // The comparison with 0 also holds for -0, so the sign bit is tested as well: a negative
        // zero differs from the plain 0 of a new edge and is still copied.
        if (!edge || (freshResult && weight == 0.0f && !std::signbit(weight)))
            continue;
        const qint32 a = KZEdge::lowerOfKey(it.key());
        const qint32 b = KZEdge::higherOfKey(it.key());
        if (a < 0 || b < 0 || a >= m_vertexMap.size() || b >= m_vertexMap.size())
            continue;
        const qint32 ia = m_vertexMap.at(a);
        const qint32 ib = m_vertexMap.at(b);
        if (ia < 0 || ib < 0)
            continue;
        // Two linked vertices can have images without an edge between them in the result; such a
        // weight is dropped.
        if (KZEdge *image = result->findEdge(ia, ib))
            result->storeEdgeWeight(image, weight);
    }
}

void KZMappedResult::copyFaceFlags(const KZMeshNode *input, KZMeshNode *result, const QVector<qint32> &faceMap)
{
    if (!input || !result || result->faceCount() == 0)
        return;
    const int n = qMin(input->faceCount(), faceMap.size());
    for (int f = 0; f < n; ++f) {
        const qint32 image = faceMap.at(f);
        const KZFace *face = input->faceAt(f);
        if (image < 0 || image >= result->faceCount() || !face || !result->faceAt(image))
            continue;
        // Both flags are cleared as well as set, so a face deselected in the input does not stay
        // selected in the result.
        for (const quint8 bit : {quint8(KZFace::Hot), quint8(KZFace::Selected)}) {
            if (face->flags & bit)
                result->setFaceFlags(image, bit);
            else
                result->clearFaceFlags(image, bit);
        }
    }
}

bool KZMappedResult::copyVertexAttributes(const KZMeshNode *input, KZMeshNode *result) const
{
    if (!input || !result || result->vertexCount() == 0)
        return false;
    const int n = qMin(input->vertexCount(), m_vertexMap.size());
    for (int v = 0; v < n; ++v) {
        const KZVertex *source = input->vertexAt(v);
        const qint32 image = m_vertexMap.at(v);
        if (!source || image < 0 || image >= result->vertexCount() || !result->vertexAt(image))
            continue;
        result->vertexAt(image)->weight = source->weight;
    }
    // A result built without its edge table gets it before the weights are carried over.
    if (result->edgeCount() == 0 && result->faceCount() > 0)
        result->resetEdges();
    // freshResult stays false here: the result's edges may hold earlier weights, and an input
    // weight that has gone back to 0 must overwrite them.
    copyEdgeWeights(input, result);
    return false;
}

bool KZMappedResult::copyUVs(const KZMeshNode *input, KZMeshNode *result) const
{
    if (!input || !result || result->vertexCount() == 0)
        return false;
    const int n = qMin(input->faceCount(), m_faceMap.size());
    for (int f = 0; f < n; ++f) {
        const KZFace *face = input->faceAt(f);
        const qint32 image = m_faceMap.at(f);
        // The input face may have changed since the build, so its corner count is tested again
        // although a single-corner face got no image then.
        if (!face || face->cornerCount < 2 || image < 0 || image >= result->faceCount())
            continue;
        KZFace *copy = result->faceAt(image);
        if (!copy)
            continue;
        for (int c = 0; c < qMin(face->cornerCount, 4); ++c)
            copy->uvs[c] = face->uvs[c];
    }
    return false;
}

bool KZMappedResult::copyNormals(const KZMeshNode *input, KZMeshNode *result, KZTagNormal *ownNormalTag) const
{
    KZTagNormal *source = liveNormalTag(input);
    if (!source || !result || result->faceCount() == 0 || !ownNormalTag)
        return false;
    // The source tag can have fewer records than the input has faces: with 10 faces, 10 map
    // entries and 6 records the loop ends after face 5.
    const int n = qMin(qMin(input->faceCount(), m_faceMap.size()), source->faceRecordCount());
    for (int f = 0; f < n; ++f) {
        const KZFace *face = input->faceAt(f);
        const qint32 image = m_faceMap.at(f);
        // The image is checked against the own tag's records and not the result's faces, because
        // the records are what is written.
        if (!face || face->cornerCount < 3 || image < 0 || image >= ownNormalTag->faceRecordCount())
            continue;
        const KZFaceNormalData *from = source->faceNormal(f);
        KZFaceNormalData *to = ownNormalTag->faceNormal(image);
        for (int c = 0; c < 4; ++c)
            to->setCorner(c, from->cornerMode[c], from->cornerValue[c]);
    }
    return false;
}
