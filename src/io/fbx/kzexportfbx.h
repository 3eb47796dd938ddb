#pragma once

#include "io/fbx/kzfbxmath.h"
#include "scene/kztransformsrt.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class KZBone;
class KZBoneContainer;
class KZExportImages;
class KZFbxDocument;
class KZFbxMaterial;
class KZFbxNode;
class KZFbxPose;
class KZFbxSurfacePhong;
class KZMeshNode;
class KZNode;
class KZShaderNode;
class KZTextureNode;
class QTreeWidgetItem;

// One exported node tree item: its node, the frozen copy written in its place, the FBX node made
// for it and its stored transform.
struct KZExportNodeRecord
{
    KZExportNodeRecord();
    ~KZExportNodeRecord();

    KZNode *node = nullptr;
    std::unique_ptr<KZMeshNode> frozen;
    KZFbxNode *fbxNode = nullptr;
    KZExportNodeRecord *parent = nullptr;
    QTreeWidgetItem *item = nullptr;
    QList<KZExportNodeRecord *> children;
    KZTransformSRT srt;
    int subdivisionLevel = -1; // the largest level of the subdivisions kept out of the freeze
    QString name;
};

// Writes the scene as an FBX file (7.1 to 7.5, ASCII or binary) or as COLLADA through the FBX
// layer: the node tree (nulls and meshes in their hierarchy), one Phong material per live shader
// (a texture held in the document is written beside the file as a PNG and named there, as the
// OBJ export does; a texture without any image leaves the material its colours),
// the chosen skeleton with its bind pose (each bone's node with its y axis along the limb, as
// other tools draw bones), skins, morphs as blend shapes, creases and subdivision levels (COLLADA
// has no creases: the status line names the meshes that lost theirs). With freeze on, every mesh
// is written from a copy on which its modifier chain ran, its skin carried through the chain (the
// status line and the log name a mesh whose chain could not carry it).
//
// Positions leave through the inverse of the import's mapping: (x, y, z) -> (x s, y s, -z s) with
// s the scale; rotations (w, x, y, z) become the Euler degrees of (-x, -y, z, w).
//
// The file is written completely or not at all: a refused path or a failed write is shown at
// level 1 with the layer's error and leaves an existing file untouched.
class KZExportFBX : public QObject
{
    Q_OBJECT
public:
    KZExportFBX();
    ~KZExportFBX() override;

    void setBoneContainer(KZBoneContainer *container) { m_boneContainer = container; }
    void setScale(float scale) { m_scale = scale; }
    void setNormals(bool on) { m_normals = on; }
    void setUVs(bool on) { m_uvs = on; }
    void setPostSubdivision(bool on) { m_postSubdivision = on; }
    void setEmbedMedia(bool on) { m_embedMedia = on; }
    void setFreeze(bool on) { m_freeze = on; }
    void setTextures(bool on) { m_textures = on; }
    void setTailEnd(int mode) { m_tailEnd = mode; }
    void setFileFormat(int format) { m_fileFormat = format; }
    void setUVReference(int mode) { m_uvReference = mode; }
    void setOptimize(bool on) { m_optimize = on; }
    void setVersion(const QByteArray &version) { m_version = version; }
    // Test seam: the write fails once this many bytes are written.
    void setWriteLimit(qint64 bytes) { m_writeLimit = bytes; }

    bool boneContainerSet() const { return m_boneContainer != nullptr; }
    int fileFormat() const { return m_fileFormat; }
    QByteArray version() const { return m_version; }
    float scale() const { return m_scale; }

    // True only when the file was committed.
    bool exportFile(const QString &path);
    QString errorString() const { return m_errorString; }
    // Morphs the freeze left out because they change the result's vertex slots.
    int leftOutMorphCount() const { return m_leftOutMorphs; }

    // The Euler degrees (XYZ) of an FBX rotation quaternion.
    static KZFbxVector4 toEulerDegrees(double x, double y, double z, double w);

private:
    void exportMaterial(KZShaderNode *shader);
    // A Phong material of the shader's colours and diffuse texture (the layer's defaults for a
    // shader that is not a basic one).
    KZFbxSurfacePhong *makeMaterial(KZShaderNode *shader);
    // The absolute path that names the texture's image: a file texture's file, or the image of
    // one held in the document, which joins m_images. Empty when there is none.
    QString texturePath(const KZTextureNode *texture);
    // The material of faces without one (made at its first use from the preset they are drawn with).
    KZFbxSurfacePhong *defaultMaterial();
    void exportNull(KZExportNodeRecord *record);
    bool exportMesh(KZExportNodeRecord *record);
    void exportSkeleton(KZBoneContainer *container);
    KZMeshNode *freezeMesh(KZExportNodeRecord *record);
    KZFbxVector4 mapPosition(const zvm::Vector3 &v) const;
    void releaseExport();
    void collectRecords();
    QStringList primitiveNotes(const QString &fileName) const;

    KZBoneContainer *m_boneContainer = nullptr;
    float m_scale = 1.0f;
    bool m_normals = true;
    bool m_uvs = true;
    bool m_postSubdivision = false;
    bool m_embedMedia = false;
    bool m_freeze = true;
    bool m_textures = true;
    int m_tailEnd = 2;
    int m_fileFormat = -1;
    int m_uvReference = 2;
    bool m_optimize = true;
    QByteArray m_version;
    qint64 m_writeLimit = -1;

    QString m_path;
    QString m_errorString;
    int m_leftOutMorphs = 0;
    QStringList m_lostSkins;  // the meshes whose freeze lost their skin
    QStringList m_leftOutPrimitives;  // primitives Optimize left out
    QStringList m_emptyPrimitives;    // primitives written as nodes without their shape
    std::unique_ptr<KZFbxDocument> m_document;
    std::unique_ptr<KZExportImages> m_images;  // the texture images written beside the file
    KZFbxPose *m_bindPose = nullptr;
    std::vector<KZFbxMaterial *> m_materials;
    KZFbxSurfacePhong *m_defaultMaterial = nullptr;
    std::vector<KZFbxNode *> m_boneNodes;
    std::vector<std::unique_ptr<KZExportNodeRecord>> m_records;
    QHash<const KZNode *, KZExportNodeRecord *> m_recordOfNode;
    QHash<const KZBone *, KZFbxNode *> m_boneNodeOf;
    QHash<const KZFbxNode *, KZBone *> m_boneOfNode;
};
