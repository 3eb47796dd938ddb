#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <memory>

// Reads a Wavefront OBJ file, with the MTL library it names, into the open document: every
// material becomes a new basic shader, every shape a new mesh node (n-gons split into triangles).
// The import adds to the scene and then clears the undo history, so it cannot be undone. Names
// are read as UTF-8 from a file whose bytes are well-formed UTF-8, else as Shift-JIS; the
// material library is judged by its own bytes.
//
// The file is read as tinyobjloader reads it (kzobjparser), in pieces side by side, and each
// mesh is built in one go. The file is untrusted input. Before anything changes, the parse result
// is checked: no polygon may have more than 255 corners (the limit files were always held to)
// and the file must hold something to import; a refused
// file changes nothing and is reported. A face naming a position or texture coordinate outside
// the file's lists (an index beyond int's range among them), or one whose value is not a finite
// number, is skipped and counted, and the counts are reported after the import.
class KZImportOBJ
{
    Q_DECLARE_TR_FUNCTIONS(KZImportOBJ)
public:
    KZImportOBJ();
    ~KZImportOBJ();
    KZImportOBJ(const KZImportOBJ &) = delete;
    KZImportOBJ &operator=(const KZImportOBJ &) = delete;

    // Factor on every position.
    void setScale(float scale) { m_scale = scale; }
    // Each negates that coordinate of every position.
    void setReverseX(bool on) { m_reverseX = on; }
    void setReverseY(bool on) { m_reverseY = on; }
    void setReverseZ(bool on) { m_reverseZ = on; }
    // Off flips v (1 - v); on keeps v as in the file.
    void setReverseV(bool on) { m_reverseV = on; }
    // Off reverses the corner order of triangles and quads; on keeps it as in the file.
    void setReverseFace(bool on) { m_reverseFace = on; }

    // True when the file was read and the scene built. False when the file was refused: nothing
    // changed, and errorString() says why (it was also shown at level 1).
    bool importOBJ(const QString &fileName);
    QString errorString() const { return m_errorString; }
    // Faces left out because they named a position or texture coordinate outside the lists, or
    // one that is not a finite number (the second count alone).
    int skippedFaceCount() const { return m_skippedFaces + m_nonFiniteFaces; }
    int nonFiniteFaceCount() const { return m_nonFiniteFaces; }

private:
    struct Parsed;

    bool parse();
    bool check();
    void createShaders();
    void createMeshes();

    std::unique_ptr<Parsed> m_parsed;
    QString m_fileName;
    QString m_errorString;
    float m_scale = 1.0f;
    bool m_reverseX = false;
    bool m_reverseY = false;
    bool m_reverseZ = false;
    bool m_reverseV = false;
    bool m_reverseFace = false;
    int m_shaderBase = 0;
    int m_skippedFaces = 0;
    int m_nonFiniteFaces = 0;
    QStringList m_unreadLibraries;  // material libraries named by the file but not read
};
