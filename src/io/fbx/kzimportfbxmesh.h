#pragma once

#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmath.h"
#include "math/zvm.h"

#include <QHash>
#include <QStringList>
#include <QtGlobal>

#include <vector>

class KZBone;
class KZMeshNode;

// The steps of one FBX mesh's import (KZImportFBX::importMesh), in the order it runs them:
// vertices, polygons, material assignment, UVs, normals, faces, the mesh itself, its normal tag,
// creases, skins and blend shapes. Entries of the file that name nothing are skipped and counted.
namespace kzfbximport {

// A file position in scene terms: (x, y, z) -> (x s, y s, -z s) with s the import's scale.
zvm::Vector3 scenePosition(const KZFbxVector4 &v, float scale);

// What every step reads: the file mesh, its node's global matrix and the import's scale; skipped
// counts the file entries that name nothing.
struct MeshSource
{
    const KZFbxMesh *fbx = nullptr;
    KZFbxMatrix global;
    float scale = 1.0f;
    int *skipped = nullptr;
    int *unnormalized = nullptr; // vertices whose normalizing weights sum to zero or less
};

// Per polygon and per polygon corner, what the faces are built from.
struct MeshPolygons
{
    std::vector<char> kept;             // per polygon: 0 when it names a missing control point
    std::vector<int> shaders;           // per polygon: shader index, -1 for none
    std::vector<zvm::Vector2> uvs;      // per corner, stored as (u, 1 - v)
    std::vector<zvm::Vector3> normals;  // per corner, in scene terms; with the file's normals only
    bool withNormals = false;
};

// The mesh's faces, four corner slots each, in the order the mesh builds them.
struct MeshFaces
{
    std::vector<qint32> counts;
    std::vector<qint32> corners;        // -1 past a face's corner count
    std::vector<int> shaders;
    std::vector<zvm::Vector2> uvs;
    std::vector<zvm::Vector3> normals;  // with the file's normals only; zero where the file has none
};

// Vertices: control point i through the global matrix is vertex i (at most 2^30 of them).
std::vector<zvm::Vector3> vertexPositions(const MeshSource &source);

// Polygons: a polygon naming a control point outside [0, pointCount) is marked dropped.
std::vector<char> keptPolygons(const MeshSource &source, int pointCount);

// Material assignment from the first layer with a material element: slotShader maps the node's
// material slots to shader indices. A polygon without a value, or with a slot that names nothing,
// keeps -1.
std::vector<int> polygonShaders(const MeshSource &source, const std::vector<int> &slotShader);

// UVs by polygon vertex (direct or index to direct) from the first layer with a UV element;
// any other mapping gives (0, 1) at every corner.
std::vector<zvm::Vector2> cornerUVs(const MeshSource &source);

// The names of the UV elements after the first one cornerUVs reads, which the import leaves out:
// each as the file names it (at most 64 characters), or by its number when it has none.
QStringList laterUVMaps(const KZFbxMesh *fbx);

// The first layer's normal element, or null.
const KZFbxLayerElementNormal *normalElement(const KZFbxMesh *fbx);

// Normals by polygon vertex, through the inverse transpose of the global matrix, mirrored in z
// and made unit length; any other mapping gives zero normals.
std::vector<zvm::Vector3> cornerNormals(const MeshSource &source, const KZFbxLayerElementNormal &element);

// Faces: two to four corners as they are, more triangulated on the positions (corners in reverse
// order), each triangle corner taking the UV (and normal) of the polygon corner of its point (the
// last one when a point repeats). Dropped polygons and those of fewer than two corners make none.
MeshFaces buildFaces(const MeshSource &source, const std::vector<zvm::Vector3> &positions,
                     const MeshPolygons &polygons);

// The mesh's vertices and faces with their shaders and UVs, then its edges and normals.
void fillMesh(KZMeshNode *mesh, const std::vector<zvm::Vector3> &positions, const MeshFaces &faces);

// The file's normals as a normal tag: each corner of a face of three or four corners turns its
// computed normal onto the imported one; a zero normal leaves the corner as computed.
void addNormalTag(KZMeshNode *mesh, const MeshFaces &faces);

// Creases: the first vertex crease element by control point, then the first edge crease element
// by edge; a vertex element of the wrong length skips both.
void importCreases(const MeshSource &source, KZMeshNode *mesh, int pointCount);

// Skins: one bone-weight tag each (an undo step); a cluster whose link has no bone is passed over.
// The weights of normalizing clusters become shares of each vertex's sum over all the skins; a
// vertex whose sum is zero or less keeps its weights and is counted in unnormalized. True when a
// tag got a weight.
bool importSkins(const MeshSource &source, KZMeshNode *mesh, const QHash<const KZFbxNode *, KZBone *> &boneMap,
                 int pointCount);

// Blend shapes: one morph tag each, one morph per target shape (undo steps). Offsets follow the
// global matrix as the vertices do.
void importBlendShapes(const MeshSource &source, KZMeshNode *mesh, const std::vector<zvm::Vector3> &positions);

} // namespace kzfbximport
