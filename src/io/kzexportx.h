#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <memory>
#include <vector>

class KZPmxMeshData;
class KZMeshNode;

// Writes the meshes of the export mesh collection (KZExportOBJ::collectMeshes) as a binary
// DirectX .x file ("xof 0303bin 0032": binary tokens, 32-bit floats). A root frame "KZDocument"
// holds only an identity transform; each mesh with a face of three or more corners follows as a
// frame of its own with positions, normals, texture coordinates and a material list. Vertices are
// split so that each carries exactly one texture coordinate, one normal and one material; corners
// are written in reverse order after the first (a, d, c, b). Names and texture paths are in the
// "ANSI" code page (CP932). The file is assembled in memory and written through a checked save
// file, so a failure, a full disk included (reported at level 1), leaves an existing file as it
// was.
class KZExportX
{
    Q_DECLARE_TR_FUNCTIONS(KZExportX)
public:
    // The attributes a splitting pass separates.
    enum class Attribute { UV, Normal, Material };

    KZExportX();
    ~KZExportX();

    void setScale(float scale) { m_scale = scale; }
    void setViewNodesOnly(bool on) { m_viewNodesOnly = on; }
    void setFreezeMods(bool on) { m_freezeMods = on; }
    // Absolute texture paths are written relative to the exported file's folder.
    void setRelativePath(bool on) { m_relativePath = on; }

    bool write(const QString &path);
    QString errorString() const { return m_errorString; }

    // The working copy of a mesh: live vertices in slot order, live faces of three or four corners
    // with their corners reversed after the first, then split by texture coordinate, normal and
    // material. Null when the mesh has no such face.
    static std::unique_ptr<KZPmxMeshData> buildWorkingMesh(const KZMeshNode *mesh);
    // One splitting pass: a vertex met again with a different value of the attribute is used
    // through a copy (the last copy made is reused while its value matches).
    static void splitVertices(KZPmxMeshData &mesh, Attribute attribute);
    // A texture path as written: relative to the folder when asked and the path is absolute.
    static QString texturePath(const QString &path, const QString &exportFolder, bool relative);

private:
    void writeHeader();
    void writeMesh(const KZPmxMeshData &mesh);
    void writeMaterial(int shaderIndex);
    void writeIdentityTransform();
    void writeWord(quint16 value);
    void writeDWord(quint32 value);
    void writeFloat(float value);
    void writeName(const QByteArray &text);
    void writeString(const QByteArray &text);
    void writeToken(quint16 token) { writeWord(token); }

    QString m_errorString;
    QString m_path;
    QByteArray m_buffer;
    float m_scale = 0.1f;
    bool m_viewNodesOnly = true;
    bool m_freezeMods = true;
    bool m_relativePath = true;
};
