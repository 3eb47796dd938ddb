#pragma once

#include "io/fbx/kzfbxmath.h"
#include "io/kztexturefile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class KZBone;
class KZBoneContainer;
class KZFbxDocument;
class KZFbxFileTexture;
class KZFbxMaterial;
class KZFbxNode;
class KZMeshNode;
class KZContainerNode;
class KZShaderNode;

// Imports an FBX file (or an OBJ, 3DS, DXF or COLLADA file through the FBX layer's registry; a
// COLLADA file comes in turned and scaled from its up axis and unit as the FBX file of the same
// scene would) into the open document. The whole file is read into a layer document first: a file that cannot be opened or
// read is reported and changes nothing. Then, inside the macro "Import FBX", null nodes keep their
// hierarchy, skeleton nodes become bones of one bone container where the skins were bound to them
// (a cluster's link matrix or the bind pose; a bone the file binds nowhere follows its node), and
// each mesh node becomes a mesh whose vertex i is control point i (quads kept, larger polygons
// triangulated) with its materials as basic shaders, UVs, creases, skin weights (with a
// bone-deform modifier) and blend shapes.
// The undo history is cleared afterwards: an FBX import cannot be undone.
//
// Positions map from FBX as (x, y, z) -> (x s, y s, -z s) with s the scale; scalings are taken
// unchanged; Euler rotations (rx, ry, rz) become the quaternion of (-rx, -ry, rz).
//
// The file is untrusted: corners, material indices, cluster and shape indices that name nothing
// are skipped and counted, and the count is reported once after the import. An image the file
// holds itself comes in as an embedded texture; a texture file is looked for as
// kzio::TextureLookup says, and one that is not found is named after the import.
class KZImportFBX : public QObject
{
    Q_OBJECT
public:
    KZImportFBX();
    ~KZImportFBX() override;

    void setScale(float scale) { m_scale = scale; }
    // Imports the meshes' normals (the first normal element, by polygon vertex) as a normal tag
    // whose corners turn the computed normals onto them; on unless set off.
    void setNormals(bool on) { m_normals = on; }

    // True only when the scene was built.
    bool importFile(const QString &path);
    QString errorString() const { return m_errorString; }
    // Corners, material indices, cluster and shape entries skipped by the last import.
    int skippedCount() const { return m_skipped; }

private:
    void collectNodes(const KZFbxNode *node);
    void importNull(const KZFbxNode *node);
    void importBone(const KZFbxNode *node);
    // The binding matrices the file gives for skeleton nodes: a skin cluster's link matrix, else a
    // bind pose's entry.
    void collectBindMatrices();
    // Where a bone stands: its binding matrix, else its node's place under its parent's binding
    // place, else its node's global matrix.
    KZFbxMatrix bonePlacement(const KZFbxNode *node);
    void importMesh(const KZFbxNode *node);
    void finishBones();
    void place(const KZFbxNode *node, KZContainerNode *made);
    int shaderSlot(const KZFbxMaterial *material);
    int textureSlot(const KZFbxMaterial *material);
    // The slot of the embedded texture holding the image the file holds for the texture (one for
    // all textures holding the same bytes); -1 when it holds none or it does not load (said in the
    // log).
    int embeddedTextureSlot(const KZFbxFileTexture *texture);

    float m_scale = 1.0f;
    bool m_normals = true;
    QString m_folder;
    kzio::TextureLookup m_textures;  // the texture files, and those that named no readable image
    QString m_errorString;
    int m_skipped = 0;
    int m_unnormalized = 0; // vertices whose skin weights could not be made shares
    std::unique_ptr<KZFbxDocument> m_document;
    KZBoneContainer *m_boneContainer = nullptr;
    std::vector<const KZFbxNode *> m_nodes;
    QHash<const KZFbxNode *, KZContainerNode *> m_nodeMap;
    QHash<const KZFbxNode *, KZBone *> m_boneMap;
    QHash<const KZFbxNode *, KZFbxMatrix> m_bindOf;
    QHash<const KZFbxNode *, KZFbxMatrix> m_placed;
    QHash<const KZFbxMaterial *, KZShaderNode *> m_materialMap;
    QHash<QByteArray, int> m_embeddedSlots;       // the slot each embedded image took, by its bytes
    QHash<const char *, int> m_embeddedByData;    // the same, by where the bytes lie (shared bytes)
    QString m_fileName;                           // the file being imported, for messages
    QStringList m_laterUVMaps;                    // per mesh with more than one UV map: it and the maps left out
    bool m_thirdUVMap = false;                    // whether a mesh had more than two
    QList<KZMeshNode *> m_meshes;
};
