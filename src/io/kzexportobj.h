#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

class KZMeshNode;
class QByteArray;

// Writes the document's meshes and primitive results as a Wavefront OBJ file with an MTL
// material library beside it ("model.obj" gets "model.mtl"): positions with optional axis
// reversals and a scale, the distinct texture coordinates of each mesh with an optional V flip,
// faces grouped by material with an optional winding reversal, one material block per shader used.
// Both files are written through checked save files and committed together, so a failure, a full
// disk included, leaves existing files as they were; failures are reported at level 1. Pushes no
// undo command.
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

    void writeMaterials(QByteArray &out, const QString &libraryName);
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
    qint64 m_vertexOffset = 0;
    qint64 m_uvOffset = 0;
    QList<int> m_materials;
};
