#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <string>
#include <vector>

// What a glTF import takes out of a GLB file, filled by the reading passes (kzgltfreader.h) and
// turned into scene objects by importGLTF (kzimportgltf.h). Every index below is the one the glTF
// document uses for the same object; node records are shifted by one behind a synthetic root.
namespace kzgltf {

struct ImportImage
{
    std::string name;   // UTF-8, the file-name part of the glTF name; later named by its users
    QByteArray bytes;   // the encoded image as stored
    QImage image;       // decoded from bytes; null when nothing could be decoded

    void reset()
    {
        name.clear();
        bytes.clear();
    }
};

struct ImportMaterial
{
    std::string name;
    int baseColorImage = -1;
    int baseColorUVs = 0;  // the UV map (TEXCOORD_n) the base colour texture lies on
    int normalImage = -1;
    int emissiveImage = -1;
    int metallicRoughnessImage = -1;
    int occlusionImage = -1;
    // The base colour factor (red, green, blue, alpha), each in 0 .. 1.
    float baseColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

struct ImportPrimitive
{
    std::string name;                // the name of the glTF mesh holding the primitive
    std::vector<float> positions;    // x, y, z per vertex, as stored (in the mesh's own space)
    std::vector<float> uv0;          // u, v per vertex (TEXCOORD_0), as stored
    // A triangle list, each index below the vertex count; without an index accessor the
    // vertices in order.
    std::vector<quint32> indices;
    int material = -1;               // the glTF material, -1 none
    // The skin (JOINTS_0 and WEIGHTS_0): four joints and four weights per vertex, each weight
    // finite and not negative, each joint of a weight above 0 a position in the joint list of the
    // mesh's skin; both empty when the primitive has no usable skin.
    std::vector<quint32> joints;
    std::vector<float> weights;

    int vertexCount() const { return int(positions.size() / 3); }
    int uvCount() const { return int(uv0.size() / 2); }
    bool hasSkin() const { return !joints.empty(); }

    void reset() { *this = ImportPrimitive(); }
};

struct ImportMesh
{
    std::string name;
    std::vector<ImportPrimitive> primitives;
    // The skin the mesh is bound to: that of the first node, in document order, that shows the
    // mesh with a skin; -1 none.
    int skin = -1;
    // Whether a primitive of the mesh has morph targets, which are not imported (the import names
    // such meshes).
    bool hasMorphTargets = false;
    // Whether a primitive of the mesh has a second UV map (TEXCOORD_1), which is not imported
    // (the import names such meshes).
    bool hasSecondUVs = false;
    // The node records that each show a copy of the mesh, placed by the node's world transform,
    // in document order. Empty for a skinned mesh, which comes in once as stored (in the pose its
    // skin was bound in), and for a mesh no node shows, which comes in once as stored too.
    std::vector<int> nodes;

    // How many copies of the mesh the scene gets.
    int copies() const { return nodes.empty() ? 1 : int(nodes.size()); }
};

struct ImportNode
{
    std::string name;
    int index = -1;        // own position in the node list; -1 for the root
    int mesh = -1;
    int skin = -1;         // the glTF skin of the node, -1 none
    int nextSibling = -1;
    int firstChild = -1;
    int parent = -1;       // 0 for top-level nodes, -1 for the root itself
    float translation[3] = {0.0f, 0.0f, 0.0f};
    // The node's origin in the document's space: its parents' transforms applied.
    float position[3] = {0.0f, 0.0f, 0.0f};
    // The node's transform in the document's space (its parents' applied), column by column.
    float world[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // A joint's origin in the pose its skin was bound in (the inverse of its inverse bind matrix),
    // when the skin gives one; the mesh is stored in that pose.
    bool hasBindPosition = false;
    float bindPosition[3] = {0.0f, 0.0f, 0.0f};
    bool isBone = false;

    void reset() { *this = ImportNode(); }
};

struct ImportSkin
{
    std::string name;
    std::vector<int> joints;  // glTF node indices, in the skin's order

    void reset()
    {
        name.clear();
        joints.clear();
    }
};

struct ImportModel
{
    std::string path;
    std::vector<ImportNode> nodes;  // 0 the root "root", i + 1 the document's node i (empty without nodes)
    std::vector<ImportMaterial> materials;
    std::vector<ImportMesh> meshes;
    std::vector<ImportImage> images;
    std::vector<ImportSkin> skins;

    // From the document as a whole, for the log.
    std::string assetExtras;    // the asset's extras as JSON text, empty when none
    bool vrm = false;           // "VRM" is among the extensions used
    int extensionCount = 0;     // entries of the document's root extensions

    int addMesh()
    {
        meshes.emplace_back();
        return int(meshes.size()) - 1;
    }
    ImportMesh &mesh(int index) { return meshes[size_t(index)]; }
};

} // namespace kzgltf
