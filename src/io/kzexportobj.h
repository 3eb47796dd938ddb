#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class KZExportImages;
class KZMeshNode;
class QByteArray;

// Writes the document's meshes and primitive results as a Wavefront OBJ file with an MTL
// material library beside it ("model.obj" gets "model.mtl"): positions with optional axis
// reversals and a scale, the distinct texture coordinates of each mesh with an optional V flip,
// faces grouped by material with an optional winding reversal, one material block per shader used.
// A material's texture is named by a path that resolves from the MTL's folder: relative when the
// image lies in that folder or below it, else absolute; an image held in the document (embedded)
// is written beside the OBJ as "<model>_<texture>.png" and named so. Names are written in
// Shift-JIS, both files in UTF-8 instead when one of them cannot be held in it; a file name is
// always written as the bytes that name the file on disk. All files are written
// through checked save files and committed together, so a failure, a full disk included, leaves
// existing files as they were; failures are reported at level 1. Pushes no undo command.
class KZExportOBJ
{
    Q_DECLARE_TR_FUNCTIONS(KZExportOBJ)
public:
    KZExportOBJ();
    ~KZExportOBJ();

    void setScale(float scale) { m_scale = scale; }
    void setReverseX(bool on) { m_reverseX = on; }
    void setReverseY(bool on) { m_reverseY = on; }
    void setReverseZ(bool on) { m_reverseZ = on; }
    // Writes 1 - v instead of v.
    void setReverseV(bool on) { m_reverseV = on; }
    // Reverses the corner order of faces with 3 or 4 corners.
    void setReverseFace(bool on) { m_reverseFace = on; }
    void setViewNodesOnly(bool on) { m_viewNodesOnly = on; }
    void setFreezeMods(bool on) { m_freezeMods = on; }

    // True when both files were written.
    bool write(const QString &path);
    QString errorString() const { return m_errorString; }

    // The meshes an export writes, shared by the OBJ, STL and DirectX writers: the project's live
    // meshes in node-tree order (with freezeMods, a mesh with a modifier stack stands for its last
    // modifier's result, which must exist), then each live primitive's result mesh, which takes
    // the primitive's name. viewNodesOnly takes only visible ones (a result mesh by its own flag).
    static QList<KZMeshNode *> collectMeshes(bool viewNodesOnly, bool freezeMods);

private:
    struct Entry;
    class TextOut;

    // The map_Kd name of the material (a shader index), empty for none.
    QString mapName(int shaderIndex, const QString &folder);
    // Whether the files are written as UTF-8: when a name cannot be held in Shift-JIS, or a file
    // name's Shift-JIS bytes are not its bytes on disk.
    bool needsUtf8(const std::vector<Entry> &entries, const QString &libraryName, const QString &folder);
    // A mesh's or material's name in the files' encoding.
    void appendName(QByteArray &out, const QString &name) const;
    void writeMaterials(QByteArray &out, const QString &libraryName, const QString &folder);
    // The map_Kd name of the project's texture, relative to the folder of the MTL; an image held in
    // the document joins m_images. Empty when the texture names no image.
    QString texturePath(int index, const QString &folder);
    void writeMesh(TextOut &out, const Entry &entry);

    QString m_errorString;
    float m_scale = 1.0f;
    bool m_reverseX = false;
    bool m_reverseY = false;
    bool m_reverseZ = false;
    bool m_reverseV = false;
    bool m_reverseFace = false;
    bool m_viewNodesOnly = true;
    bool m_freezeMods = false;
    bool m_utf8 = false;  // during one write: names in UTF-8, else Shift-JIS
    qint64 m_vertexOffset = 0;
    qint64 m_uvOffset = 0;
    QList<int> m_materials;
    std::unique_ptr<KZExportImages> m_images;  // during one write
    QHash<int, QString> m_texturePaths;  // per texture index, during one write
};
