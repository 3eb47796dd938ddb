#pragma once

#include "io/pmx/kzpmxformat.h"
#include "io/pmx/kzpmxmeshdata.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class KZBone;
class KZExportImages;
class KZBoneContainer;
class KZMeshNode;
class KZMorph;
class KZPmxWriter;
class KZTagBoneWeight;
class KZTagRigidBody;
class QTextStream;

// An exported vertex: one position with exactly one normal, UV and material (shader index), the
// vertex slot of the mesh it came from and that mesh, whose skin (rebuilt aside by its entry, else
// its bone-weight tag) holds its weights.
struct KZPmxExportVertex
{
    zvm::Vector3 position;
    zvm::Vector3 normal;
    zvm::Vector2 uv;
    qint32 source = -1;
    qint32 material = -1;
    KZMeshNode *mesh = nullptr;  // not owned
};

// An exported triangle: three vertices of its entry, its shader index, and the mesh face and half
// it was cut from (0: corners a, c, b; 1: corners c, a, d), where its corner normals and UVs are
// read.
struct KZPmxExportTriangle
{
    qint32 vertices[3] = {0, 0, 0};
    qint32 material = -1;
    qint32 face = -1;
    qint32 half = 0;
};

// One exported mesh: the scene mesh it stands for, the private working copy that is written, and
// its flat mesh data (vertices with one position, normal, UV and material each; triangles).
struct KZPmxExportEntry
{
    KZMeshNode *source = nullptr;       // scene mesh, modifier or primitive result; null for a bake
    std::unique_ptr<KZMeshNode> copy;   // the working copy; none when the source is read as it is
    // The skin records a working copy would hold, built aside when a skinned source is read as it is.
    std::unique_ptr<KZTagBoneWeight> weights;
    // The same for a skin without SDEF, flat: the bones and weights of vertex slot v are those from
    // skinStart[v] up to skinEnd[v]. Used instead of the side tag when skinStart is not empty.
    std::vector<qint32> skinStart;
    std::vector<qint32> skinEnd;
    std::vector<KZBone *> skinBones;
    std::vector<float> skinWeights;
    std::vector<KZPmxExportVertex> vertices;
    std::vector<KZPmxExportTriangle> faces;

    KZPmxExportEntry();
    ~KZPmxExportEntry();
    KZPmxExportEntry(KZPmxExportEntry &&) noexcept;
    KZPmxExportEntry &operator=(KZPmxExportEntry &&) noexcept;
    // The mesh the export reads: the working copy, or the source when it needs none.
    KZMeshNode *mesh() const { return copy ? copy.get() : source; }
};

// One PMX vertex morph: the morphs of every exported mesh that carry its name, and their offsets on
// the combined vertices (already scaled), ordered by vertex.
struct KZPmxMorphRecord
{
    QString name;
    QList<KZMorph *> morphs;  // not owned
    QVector<QPair<qint32, zvm::Vector3>> offsets;
    qint32 panel = -1;
};

// Writes the scene as a PMX 2.0 model (UTF-16LE texts): the visible meshes and primitive results,
// optionally through their frozen modifier chains with the morphs baked through them, merged into
// one vertex list (split until every vertex has one UV, normal and material) and one triangle list
// grouped by material, the basic materials the faces use in material panel order and the textures
// they name; the skeleton of the root bone container as bones (deform layers, grants, twist and
// local axes, IK chains), the meshes' morphs merged by name, the display frames and the rigid
// bodies and joints on the skeleton's bones. Bones and rigid bodies are numbered by maps of the
// exporter: anything outside the exported skeleton has no number.
//
// The whole file is assembled in memory and written through a checked save file: it is written
// completely or not at all, an existing file stays as it was on failure, and the failure is shown
// at level 1. The system beep sounds only after the file was committed. The working copies belong
// to the exporter. The scene is changed only where the ordinary freeze asks for it: a primitive's
// result takes the primitive's name, and a chain ending in a bone deform modifier passes its input's
// weights to the modifier's result.
class KZExportPMX
{
    Q_DECLARE_TR_FUNCTIONS(KZExportPMX)
public:
    // Asked before a converted texture copy replaces an existing file; true overwrites it.
    using OverwriteQuestion = std::function<bool(const QString &target)>;

    KZExportPMX();
    ~KZExportPMX();
    KZExportPMX(const KZExportPMX &) = delete;
    KZExportPMX &operator=(const KZExportPMX &) = delete;

    void setScale(float scale) { m_scale = scale; }
    // Multiplies every material's edge size.
    void setOutlineFactor(float factor) { m_outlineFactor = factor; }
    void setViewNodesOnly(bool on) { m_viewNodesOnly = on; }
    void setFreezeMods(bool on) { m_freezeMods = on; }
    void setSkipHiddenFaces(bool on) { m_skipHiddenFaces = on; }
    void setDontConfirmOverwrite(bool on) { m_dontConfirmOverwrite = on; }
    void setRelativeTexturePaths(bool on) { m_relativePaths = on; }
    void setConvertPsdToPng(bool on) { m_psdToPng = on; }
    void setConvertOperationAxis(bool on) { m_convertOperationAxis = on; }
    void setSkipPhysics(bool on) { m_skipPhysics = on; }
    void setRootContainer(KZBoneContainer *container) { m_root = container; }
    void setOverwriteQuestion(OverwriteQuestion question) { m_overwriteQuestion = std::move(question); }

    // True only when the whole file was written. Without a root bone container nothing is touched.
    bool exportFile(const QString &path);
    QString errorString() const { return m_errorString; }
    // The morphs the last export left out of their baked meshes.
    int leftOutMorphs() const { return m_leftOutMorphs; }
    // The grant and IK constraints the last export wrote without their target, which lies outside
    // the exported skeleton.
    int leftOutTargets() const { return m_leftOutTargets; }

    // Builds everything the sections need (called by exportFile): entries, working copies, mesh
    // data, materials, textures, the combined vertices and grouped triangles, the index widths.
    void prepare();

    // --- What prepare built, for the writers and for tests --------------------------------------
    const std::vector<KZPmxExportEntry> &entries() const { return m_entries; }
    const std::vector<KZPmxExportVertex> &vertices() const { return m_vertices; }
    // Three combined vertex indices per triangle, grouped by material, in the mesh data's corner order.
    const QVector<qint32> &triangles() const { return m_triangles; }
    const QList<int> &materials() const { return m_materials; }         // shader indices
    const QList<int> &materialTriangles() const { return m_materialTriangles; }
    const QList<int> &textures() const { return m_textures; }           // texture indices
    int indexWidth(int kind) const { return m_widths[kind]; }
    // The exported bones in hierarchy order (parents before children); a bone's number is its position.
    const QList<KZBone *> &boneList() const { return m_boneList; }
    const QList<KZPmxMorphRecord> &morphRecords() const { return m_morphRecords; }
    // The first morph record with exactly this name, or -1.
    int morphIndex(const QString &name) const;

    // --- Writer pieces ----------------------------------------------------------------------------
    // 1 below 128, 2 below 32768, else 4.
    static int indexWidthFor(int count);
    // A null text becomes an empty one, so it is written with length 0.
    static QString nonEmptyText(const QString &text);
    // Every line feed written as carriage return and line feed.
    static QString commentText(const QString &text);
    // The name table of "pmx.csv": per line, the first comma-separated part maps to the second;
    // lines of fewer than two parts are skipped, a later key replaces an earlier one.
    static QHash<QString, QString> parseNameTable(QTextStream &in);
    // Reads "pmx.csv" from the application folder's "translations" folder, then from the one
    // beside the executable; a missing table leaves the table empty.
    void readNameTable();
    void setNameTable(const QHash<QString, QString> &table) { m_names = table; }
    // The table's value, else the name when it is ASCII letters and digits only, else empty.
    QString englishName(const QString &name) const;
    // The deform type and data of combined vertex i, bones numbered by the map (a bone not in it is
    // -1; with an empty map "bone 0" is -1 as well).
    void writeDeform(KZPmxWriter &out, int vertex, const QHash<const KZBone *, qint32> &numbering) const;
    // The texture path as written, making the PNG copy of a PSD or CLIP image when asked. An image
    // held in the document is written beside the file as "<model>_<texture>.png" and named so.
    QString texturePath(int texture, const QString &pmxFolder);
    // The file's bytes; prepare must have run.
    QByteArray fileBytes();

private:
    void collectEntries();
    // The entry whose flat skin the vertices of this mesh are written with, or null.
    const KZPmxExportEntry *flatSkinOf(const KZMeshNode *mesh) const;
    // The weight tag whose records the vertices of this mesh are written with, or null.
    KZTagBoneWeight *weightTag(const KZMeshNode *mesh) const;
    bool bakeThroughModifiers(KZMeshNode *mesh);
    void makeWorkingCopies();
    void buildMeshData(KZPmxExportEntry &entry) const;
    void dropLooseVertices(KZPmxExportEntry &entry) const;
    void splitVertices(KZPmxExportEntry &entry, int pass) const;
    void collectMaterials();
    void collectTextures();
    void combineMeshes();
    void buildMorphs();
    void numberBones();
    void numberPhysics();
    KZPmxBone boneRecord(const KZBone *bone);
    void placement(const KZBone *bone, const zvm::Quaternion &rotation, const zvm::Vector3 &position,
                   zvm::Vector3 &outPosition, zvm::Vector3 &outRotation) const;
    void writeHeader(KZPmxWriter &out) const;
    void writeVertices(QByteArray &bytes) const;
    void writeFaces(QByteArray &bytes) const;
    void writeTextures(KZPmxWriter &out);
    void writeMaterials(KZPmxWriter &out) const;
    void writeBones(KZPmxWriter &out) const;
    void writeMorphs(KZPmxWriter &out) const;
    void writeDisplayFrames(KZPmxWriter &out) const;
    void writeRigidBodies(KZPmxWriter &out) const;
    void writeJoints(KZPmxWriter &out) const;

    float m_scale = 1.0f;
    float m_outlineFactor = 1.0f;
    bool m_viewNodesOnly = true;
    bool m_freezeMods = false;
    bool m_skipHiddenFaces = false;
    bool m_dontConfirmOverwrite = false;
    bool m_relativePaths = false;
    bool m_psdToPng = false;
    bool m_convertOperationAxis = true;
    bool m_skipPhysics = true;
    KZBoneContainer *m_root = nullptr;  // not owned
    OverwriteQuestion m_overwriteQuestion;

    QString m_path;
    QString m_errorString;
    int m_leftOutMorphs = 0;
    QStringList m_lostSkins;  // the baked meshes that lost their skin
    QHash<QString, QString> m_names;
    std::vector<KZPmxExportEntry> m_entries;
    std::vector<KZPmxExportVertex> m_vertices;
    QVector<qint32> m_triangles;
    QList<int> m_materials;
    QHash<int, int> m_materialOf;  // shader index to material index
    QList<int> m_materialTriangles;
    QList<int> m_textures;
    QHash<int, int> m_textureOf;   // texture index to PMX texture index
    QStringList m_texturePaths;    // as written, filled while writing
    std::unique_ptr<KZExportImages> m_images;  // the images written beside the file, while writing
    QList<KZBone *> m_boneList;
    QVector<KZPmxBone> m_boneRecords;
    QHash<const KZBone *, qint32> m_boneNumbers;
    QList<KZPmxMorphRecord> m_morphRecords;
    QHash<const KZTagRigidBody *, qint32> m_rigidNumbers;
    int m_leftOutTargets = 0;
    int m_boneCount = 0;
    int m_rigidCount = 0;
    int m_jointCount = 0;
    int m_widths[6] = {1, 1, 1, 1, 1, 1};
};
