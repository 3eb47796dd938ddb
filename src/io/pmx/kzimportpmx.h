#pragma once

#include "io/kztexturefile.h"
#include "io/pmx/kzpmxformat.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVector>

class KZBone;
class KZBoneContainer;
class KZMeshNode;
class KZMorph;
class KZProject;
class KZSolution;
class KZTagRigidBody;

// Brings one PMX model into the open document: the model's texts, its textures and materials
// (basic shaders), a bone container with the skeleton and its constraint tags, one mesh of
// triangles with UVs, skin weights and vertex morphs under a bone-deform modifier, the display
// frames, and the rigid bodies and joints as tags on the bones.
//
// The whole file is parsed and checked first (kzpmx::readModel); a file that does not parse is
// refused with a level-1 message and changes nothing, and so is one whose model would not fit the
// memory budget (its bones counted with what a shown window adds to draw them). A parsed file is
// built inside one undo macro whose history is then cleared: the import cannot be undone. Indices
// naming nothing are skipped (faces, weight entries, morph offsets, frame elements) or become
// "none" (parents, grant, IK and link bones, joint bodies); the number skipped is logged once. The soft bodies of a PMX 2.1 file
// are not imported: the status line names them (or the damaged section that announces them).
class KZImportPMX
{
    Q_DECLARE_TR_FUNCTIONS(KZImportPMX)
public:
    KZImportPMX();
    ~KZImportPMX();

    // Every position, size and offset of the file is multiplied by the scale (10 by default).
    float scale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    // Whether the mesh gets a normal tag (default true; the main window passes its remembered
    // value, off at start).
    bool normals() const { return m_normals; }
    void setNormals(bool normals) { m_normals = normals; }

    // True only when the model was built.
    bool importFile(const QString &path);
    QString errorString() const { return m_errorString; }

    // What the last import built (null before, or after a refusal).
    KZMeshNode *mesh() const { return m_mesh; }
    KZBoneContainer *boneContainer() const { return m_container; }
    // The elements the last import left out for indices naming nothing.
    int skippedCount() const { return m_skipped; }

    // Parses the bytes of a PMX file; needs no document.
    static bool parse(const QByteArray &bytes, KZPmxModel &model, QString *error = nullptr);

private:
    struct Body
    {
        KZTagRigidBody *tag = nullptr;  // null for a body on no bone (not built)
        KZBone *bone = nullptr;
    };

    // Refuses, with a level-1 message and the error text, a model of about needed bytes that
    // does not fit the memory budget; true when refused.
    bool refuseForBudget(const QString &fileName, qint64 needed);
    void buildTexts();
    void buildTextures(const QString &folder);
    void buildMaterials();
    void buildBones();
    void buildConstraints();
    void buildMesh();
    void buildWeights();
    void buildMorphs();
    void buildFrames();
    void buildBodies();
    void buildJoints();
    KZBone *boneAt(qint32 index) const;
    // The placement of a body or joint relative to its bone.
    void boneLocal(const KZBone *bone, zvm::Vector3 &position, zvm::Quaternion &rotation) const;
    void finish();

    float m_scale = 10.0f;
    bool m_normals = true;
    QString m_errorString;

    KZSolution *m_solution = nullptr;
    KZProject *m_project = nullptr;
    KZPmxModel m_model;
    int m_textureBase = 0;
    int m_shaderBase = 0;
    QVector<qint32> m_textureSlots;   // file texture -> project texture, -1 when not loaded
    QVector<KZBone *> m_bones;        // by file index
    QVector<KZMorph *> m_morphs;      // by file index; null for morphs of kinds other than vertex
    QVector<Body> m_bodies;           // by file index
    KZMeshNode *m_mesh = nullptr;
    KZBoneContainer *m_container = nullptr;
    int m_skipped = 0;
    kzio::TextureLookup m_textures;  // the texture files, and those that named no readable image
};
