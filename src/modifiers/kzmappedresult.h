#pragma once

#include <QVector>

class KZMeshNode;
class KZTagNormal;

// The result of a modifier whose elements correspond one to one to its input's live elements
// (anchor, bone deform, free-form deformation): the input's live vertices and faces copied into a
// compact result, with the maps from input slots to result indices, and the copies that carry
// later attribute changes of the input over. A modifier kind holds one and calls it from its
// rebuild and its copy hooks. None of the operations changes the input.
class KZMappedResult
{
public:
    // Input vertex slot -> result vertex, -1 for an empty slot.
    const QVector<qint32> &vertexMap() const { return m_vertexMap; }
    // Input face slot -> result face, -1 for an empty slot or a single-corner face.
    const QVector<qint32> &faceMap() const { return m_faceMap; }

    // Rebuilds the result from the input: name, positions and vertex weights, faces with shader
    // index, UVs and the hidden flag, edges with their weights. The own normal tag (may be null)
    // is emptied and flagged deleted, and shown again with the input's corner normals when the
    // input carries a live normal tag. The result is marked for a full update.
    //
    // Without edgesRead (nothing reads the result's edges before its own full update, which
    // builds the whole table anyway) and with no weighted input edge to carry over, the edge
    // table is left empty instead of being made twice; copyVertexAttributes makes it when it
    // finds it empty.
    void build(const KZMeshNode *input, KZMeshNode *result, KZTagNormal *ownNormalTag, bool edgesRead = true);

    // Each input edge's weight onto the result edge between the images of its vertices. With
    // freshResult (every result edge just made, weight 0) the input edges of weight 0 are passed
    // over: copying them changes nothing, and a big mesh's edges mostly carry none.
    void copyEdgeWeights(const KZMeshNode *input, KZMeshNode *result, bool freshResult = false) const;
    // The hot and selected flags of every mapped input face onto its image, through the result's
    // flag setters so that its change bits follow. Nothing when the result has no faces.
    static void copyFaceFlags(const KZMeshNode *input, KZMeshNode *result, const QVector<qint32> &faceMap);
    void copyFaceFlags(const KZMeshNode *input, KZMeshNode *result) const
    {
        copyFaceFlags(input, result, m_faceMap);
    }
    // Vertex and edge weights onto the images. Returns false.
    bool copyVertexAttributes(const KZMeshNode *input, KZMeshNode *result) const;
    // The corner texture coordinates of every input face with at least two corners. Returns false.
    bool copyUVs(const KZMeshNode *input, KZMeshNode *result) const;
    // The input normal tag's corner modes and rotations onto the own tag's records of the images.
    // Returns false (also when there is no input tag, no result face or no own tag).
    bool copyNormals(const KZMeshNode *input, KZMeshNode *result, KZTagNormal *ownNormalTag) const;

    // The input's normal tag when it has a live one.
    static KZTagNormal *liveNormalTag(const KZMeshNode *mesh);

private:
    QVector<qint32> m_vertexMap;
    QVector<qint32> m_faceMap;
};
