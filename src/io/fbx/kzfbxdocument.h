#pragma once

// The in-memory FBX document: nodes with their attributes (null, skeleton, mesh), meshes with
// control points, polygons, layer elements and edges, skins and clusters, blend shapes with
// channels and target shapes, Lambert and Phong materials, file textures, poses and the document
// information. Every object belongs to its document and is released with it; the pointers between
// objects never own.

#include "io/fbx/kzfbxmath.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class KZFbxDocument;

class KZFbxObject
{
public:
    virtual ~KZFbxObject() = default;
    QByteArray name;
    KZFbxDocument *document() const { return m_document; }

private:
    friend class KZFbxDocument;
    KZFbxDocument *m_document = nullptr;
};

// ---- node attributes -----------------------------------------------------------------------

class KZFbxNodeAttribute : public KZFbxObject
{
public:
    enum class Type { Null, Skeleton, Mesh };
    virtual Type attributeType() const = 0;
};

class KZFbxNull : public KZFbxNodeAttribute
{
public:
    Type attributeType() const override { return Type::Null; }
};

class KZFbxSkeleton : public KZFbxNodeAttribute
{
public:
    enum class SkeletonType { Root, Limb, LimbNode, Effector };
    Type attributeType() const override { return Type::Skeleton; }
    SkeletonType skeletonType = SkeletonType::Root;
    double size = 100.0;      // the limb node size
    double limbLength = 1.0;  // the limb length
    // The length of the bone's tail along the node's y axis as the scene gives it, in file units;
    // 0 when not known. Not stored in the file: the COLLADA writer notes it for Blender.
    double tailLength = 0.0;
};

enum class KZFbxMapping { None, ByControlPoint, ByPolygonVertex, ByPolygon, ByEdge, AllSame };
enum class KZFbxReference { Direct, Index, IndexToDirect };

// One layer element: values in the direct array, and with an index reference an index array whose
// entries name direct entries. indexAt reports an entry that names no direct element as invalid.
template <typename T>
class KZFbxLayerElement
{
public:
    QByteArray name;
    KZFbxMapping mapping = KZFbxMapping::None;
    KZFbxReference reference = KZFbxReference::Direct;
    std::vector<T> direct;
    std::vector<int> index;

    // The value for mapping slot i (corner, polygon, point or edge by the mapping): false when the
    // slot or its index names nothing.
    bool valueAt(std::size_t i, T &out) const
    {
        std::size_t d = i;
        if (reference != KZFbxReference::Direct) {
            if (i >= index.size() || index[i] < 0)
                return false;
            d = std::size_t(index[i]);
        }
        if (d >= direct.size())
            return false;
        out = direct[d];
        return true;
    }
};

using KZFbxLayerElementNormal = KZFbxLayerElement<KZFbxVector4>;
using KZFbxLayerElementUV = KZFbxLayerElement<KZFbxVector2>;
using KZFbxLayerElementCrease = KZFbxLayerElement<double>;
// Materials use only the index array: entry p is the polygon's slot in its node's material list.
using KZFbxLayerElementMaterial = KZFbxLayerElement<int>;

struct KZFbxLayer
{
    std::unique_ptr<KZFbxLayerElementNormal> normals;
    std::unique_ptr<KZFbxLayerElementUV> uvs; // the diffuse texture channel
    std::unique_ptr<KZFbxLayerElementMaterial> materials;
    std::unique_ptr<KZFbxLayerElementCrease> vertexCrease;
    std::unique_ptr<KZFbxLayerElementCrease> edgeCrease;
};

class KZFbxDeformer;

class KZFbxMesh : public KZFbxNodeAttribute
{
public:
    enum class Smoothness { Hull, Rough, Medium, Fine };
    Type attributeType() const override { return Type::Mesh; }

    std::vector<KZFbxVector4> controlPoints;

    // Polygons: the corners of polygon p are polygonVertices[polygonStarts[p] .. polygonStarts[p+1]).
    void beginPolygon(int material = -1);
    void addPolygon(int controlPoint);
    void endPolygon();
    int polygonCount() const { return int(m_starts.size()) - 1; }
    int polygonSize(int p) const { return m_starts[std::size_t(p) + 1] - m_starts[std::size_t(p)]; }
    int polygonStart(int p) const { return m_starts[std::size_t(p)]; }
    int polygonVertex(int p, int corner) const { return m_vertices[std::size_t(m_starts[std::size_t(p)] + corner)]; }
    int polygonVertexCount() const { return int(m_vertices.size()); }
    const std::vector<int> &polygonVertices() const { return m_vertices; }
    // Replaces every polygon at once (the reader's bulk path): corners and the start of each polygon.
    void setPolygons(std::vector<int> vertices, std::vector<int> starts);

    KZFbxLayer *createLayer();
    int layerCount() const { return int(m_layers.size()); }
    KZFbxLayer *layer(int i) const { return i >= 0 && i < layerCount() ? m_layers[std::size_t(i)].get() : nullptr; }

    // Edges: entry e is the corner (index into polygonVertices) where edge e starts; the edge runs
    // to the next corner of its polygon.
    std::vector<int> edges;
    void buildMeshEdgeArray();
    int meshEdgeIndex(int v0, int v1) const; // -1 when no edge joins the two points
    bool meshEdgeVertices(int edge, int &v0, int &v1) const;

    bool displaySubdivisions = false;
    int previewDivisionLevels = 0;
    int renderDivisionLevels = 0;
    Smoothness smoothness = Smoothness::Hull;

    std::vector<KZFbxDeformer *> deformers;
    void addDeformer(KZFbxDeformer *deformer) { deformers.push_back(deformer); }
    template <typename T>
    std::vector<T *> deformersOf() const
    {
        std::vector<T *> out;
        for (KZFbxDeformer *d : deformers)
            if (T *t = dynamic_cast<T *>(d))
                out.push_back(t);
        return out;
    }

private:
    void indexEdges() const;

    std::vector<int> m_vertices;
    std::vector<int> m_starts{0};
    bool m_open = false;
    std::vector<std::unique_ptr<KZFbxLayer>> m_layers;
    mutable QHash<quint64, int> m_edgeOfPair; // unordered point pair -> edge, built on demand
    mutable std::size_t m_indexedEdges = 0;
};

// ---- deformers -----------------------------------------------------------------------------

class KZFbxNode;

class KZFbxDeformer : public KZFbxObject
{
};

class KZFbxCluster : public KZFbxObject
{
public:
    enum class LinkMode { Normalize, Additive, TotalOne };
    KZFbxNode *link = nullptr;
    LinkMode linkMode = LinkMode::Normalize;
    std::vector<int> indices;
    std::vector<double> weights;
    // The mesh's global matrix at binding time. The file stores it relative to the link
    // (TransformLink^-1 x Transform); the reader and writer convert.
    KZFbxMatrix transform;
    KZFbxMatrix transformLink; // the bone's global matrix at binding time
    void addControlPointIndex(int index, double weight)
    {
        indices.push_back(index);
        weights.push_back(weight);
    }
};

class KZFbxSkin : public KZFbxDeformer
{
public:
    std::vector<KZFbxCluster *> clusters;
    void addCluster(KZFbxCluster *cluster) { clusters.push_back(cluster); }
};

// A target shape: absolute control points (as many as the mesh has, or fewer).
class KZFbxShape : public KZFbxObject
{
public:
    std::vector<KZFbxVector4> controlPoints;
};

class KZFbxBlendShapeChannel : public KZFbxObject
{
public:
    double deformPercent = 0.0;
    std::vector<KZFbxShape *> targets;
    std::vector<double> fullWeights;
    void addTargetShape(KZFbxShape *shape, double fullWeight = 100.0)
    {
        targets.push_back(shape);
        fullWeights.push_back(fullWeight);
    }
};

class KZFbxBlendShape : public KZFbxDeformer
{
public:
    std::vector<KZFbxBlendShapeChannel *> channels;
    void addChannel(KZFbxBlendShapeChannel *channel) { channels.push_back(channel); }
};

// ---- materials and textures ----------------------------------------------------------------

class KZFbxFileTexture : public KZFbxObject
{
public:
    enum class TextureUse { Standard, ShadowMap, LightMap, SphericalReflectionMap, SphereReflectionMap, BumpNormalMap };
    enum class MappingType { Null, Planar, Spherical, Cylindrical, Box, Face, UV, Environment };
    enum class MaterialUse { ModelMaterial, DefaultMaterial };
    QByteArray fileName;
    QByteArray relativeFileName;
    // The image the file holds itself (its media's content), empty when it only names a file: the
    // bytes of an image file, of the kind contentFormat names ("png", "tga"; empty when unknown).
    QByteArray content;
    QByteArray contentFormat;
    // The name is that of an image the file holds (Assimp's "*0"), not of a file: a texture whose
    // image was left out is not looked for on disk.
    bool embedded = false;
    TextureUse textureUse = TextureUse::Standard;
    MappingType mappingType = MappingType::UV;
    MaterialUse materialUse = MaterialUse::ModelMaterial;
    bool swapUV = false;
    KZFbxVector2 translation;
    KZFbxVector2 scale{1.0, 1.0};
    KZFbxVector4 rotation;
};

// A Lambert material; a Phong material adds the specular terms.
class KZFbxMaterial : public KZFbxObject
{
public:
    static const char *const diffuseProperty; // "DiffuseColor"

    virtual bool isPhong() const { return false; }
    KZFbxVector4 diffuse{0.8, 0.8, 0.8};
    KZFbxVector4 ambient{0.2, 0.2, 0.2};
    KZFbxVector4 emissive{0.0, 0.0, 0.0};
    double diffuseFactor = 1.0;
    double transparencyFactor = 0.0;

    // Textures connected as sources of a property, in connection order.
    void connectTexture(const QByteArray &property, KZFbxFileTexture *texture);
    std::vector<KZFbxFileTexture *> textures(const QByteArray &property) const;
    const std::vector<std::pair<QByteArray, KZFbxFileTexture *>> &textureLinks() const { return m_textures; }

private:
    std::vector<std::pair<QByteArray, KZFbxFileTexture *>> m_textures;
};

class KZFbxSurfacePhong : public KZFbxMaterial
{
public:
    bool isPhong() const override { return true; }
    KZFbxVector4 specular{0.2, 0.2, 0.2};
    double specularFactor = 1.0;
    double shininess = 20.0;
    double reflectionFactor = 1.0;
};

// ---- nodes ---------------------------------------------------------------------------------

enum class KZFbxInheritType { RrSs, RSrs, Rrs };

class KZFbxNode : public KZFbxObject
{
public:
    KZFbxNode *parent() const { return m_parent; }
    int childCount() const { return int(m_children.size()); }
    KZFbxNode *child(int i) const { return m_children[std::size_t(i)]; }
    void addChild(KZFbxNode *child); // moves the child from its former parent

    KZFbxNodeAttribute *attribute = nullptr;
    void setNodeAttribute(KZFbxNodeAttribute *a) { attribute = a; }
    KZFbxMesh *mesh() const { return dynamic_cast<KZFbxMesh *>(attribute); }
    KZFbxSkeleton *skeleton() const { return dynamic_cast<KZFbxSkeleton *>(attribute); }
    KZFbxNull *null() const { return dynamic_cast<KZFbxNull *>(attribute); }

    std::vector<KZFbxMaterial *> materials;
    void addMaterial(KZFbxMaterial *m) { materials.push_back(m); }

    bool visibility = true;
    KZFbxVector4 lclTranslation;
    KZFbxVector4 lclRotation; // Euler degrees in rotationOrder
    KZFbxVector4 lclScaling{1.0, 1.0, 1.0};
    KZFbxVector4 rotationOffset, rotationPivot, preRotation, postRotation;
    KZFbxVector4 scalingOffset, scalingPivot;
    KZFbxVector4 geometricTranslation, geometricRotation;
    KZFbxVector4 geometricScaling{1.0, 1.0, 1.0};
    KZFbxRotationOrder rotationOrder = KZFbxRotationOrder::XYZ;
    KZFbxInheritType inheritType = KZFbxInheritType::RrSs;

    // T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1 from the property values.
    KZFbxMatrix evaluateLocalTransform() const;
    // The node's world matrix (the geometric transform excluded), following the inherit type.
    KZFbxMatrix evaluateGlobalTransform() const;

private:
    KZFbxMatrix globalUnder(const KZFbxMatrix &parentGlobal) const; // needs a parent

    KZFbxNode *m_parent = nullptr;
    std::vector<KZFbxNode *> m_children;
};

class KZFbxPose : public KZFbxObject
{
public:
    struct Entry
    {
        KZFbxNode *node = nullptr;
        KZFbxMatrix matrix;
        bool local = false;
    };
    bool bindPose = false;
    std::vector<Entry> entries;
    // Adds the node's matrix; unless multiple entries are allowed, a node's second add replaces it.
    void add(KZFbxNode *node, const KZFbxMatrix &matrix, bool local = false, bool multiple = true);
};

struct KZFbxDocumentInfo
{
    QByteArray title, subject, author, keywords, revision, comment;
};

class KZFbxDocument
{
public:
    KZFbxDocument();
    ~KZFbxDocument();
    KZFbxDocument(const KZFbxDocument &) = delete;
    KZFbxDocument &operator=(const KZFbxDocument &) = delete;

    template <typename T>
    T *create(const QByteArray &name = QByteArray())
    {
        auto object = std::make_unique<T>();
        T *raw = object.get();
        raw->name = name;
        raw->m_document = this;
        m_objects.push_back(std::move(object));
        return raw;
    }

    KZFbxNode *rootNode() const { return m_root; }
    KZFbxDocumentInfo info;
    std::vector<KZFbxPose *> poses;
    void addPose(KZFbxPose *pose) { poses.push_back(pose); }

    // Every node below the root (the root excluded), parents before children.
    std::vector<KZFbxNode *> allNodes() const;
    const std::vector<std::unique_ptr<KZFbxObject>> &objects() const { return m_objects; }

    // Releases every object and starts again with a bare root node.
    void clear();
    // Takes other's objects, info and poses; other is left with a bare root.
    void swap(KZFbxDocument &other);

private:
    std::vector<std::unique_ptr<KZFbxObject>> m_objects;
    KZFbxNode *m_root = nullptr;
};
