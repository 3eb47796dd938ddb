#pragma once

#include "io/kztexturefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QVector>

class KZMeshNode;
class KZModSdvNode;
class KZModSymNode;
class KZNode;
class QTextStream;

// One face line of an MQO file as read.
struct KZMQOFace
{
    int count = 0;
    QVector<qint32> indices;
    QVector<float> uvs;  // u, v per corner; empty when the line has none
    int material = -1;
    bool split = false;  // a triangle of a polygon of five or more corners
    QVector<float> creases;
};

// Reads a Metasequoia MQO text file (format version 1.0 or 1.1) into the open document: every
// material becomes a basic shader, every object a mesh node. The import adds to the scene inside
// one macro and then clears the undo history, so it cannot be undone.
//
// The file is untrusted input: lines are split on runs of spaces and tabs; an object without a
// quoted name is skipped; a face whose lists are shorter than its corner count or that names a
// vertex outside its object is dropped; weights and creases on vertices outside the object are
// ignored; a material index that names no shader becomes -1. A vertex or face list whose length
// differs from the count its header announces is read as it stands and named; a file that ends
// inside a chunk or lacks its closing "Eof" line is imported as far as it goes and reported as cut
// short. What was dropped is reported once, after the import.
class KZImportMQO
{
    Q_DECLARE_TR_FUNCTIONS(KZImportMQO)
public:
    void setScale(float scale) { m_scale = scale; }
    void setIgnoreSharp(bool on) { m_ignoreSharp = on; }
    void setIgnoreAnchor(bool on) { m_ignoreAnchor = on; }
    void setIgnoreElem(bool on) { m_ignoreElem = on; }
    // With this on, an object's "mirror" gives its mesh a symmetry modifier (margin 0.01, then
    // "mirror_dis") and a "patch" of 3 or more a subdivision modifier (level 1, then "segment"),
    // each made the mesh's first child in the node tree.
    void setAddMods(bool on) { m_addMods = on; }
    void setForceGray(bool on) { m_forceGray = on; }
    void setVisibleOnly(bool on) { m_visibleOnly = on; }

    // False when the file could not be opened (reported, nothing changed). A version above 1.1 is
    // reported and imports nothing after the format line.
    bool importFile(const QString &path);
    QString errorString() const { return m_errorString; }
    // Faces, weights, creases, objects and material indices dropped by the last import.
    int droppedCount() const { return m_dropped; }

private:
    void readMaterials(QTextStream &in);
    bool readObject(QTextStream &in, KZMeshNode *mesh);
    // The announced count is the list header's text, compared with what the list holds.
    void readVertices(QTextStream &in, KZMeshNode *mesh, const QString &announced);
    void readFaces(QTextStream &in, KZMeshNode *mesh, const QString &announced);
    void readVertexAttributes(QTextStream &in, KZMeshNode *mesh);
    void readWeights(QTextStream &in, KZMeshNode *mesh);
    int textureSlot(const QString &name);
    void addFirstChild(KZMeshNode *mesh, KZNode *modifier);
    // Reports the notes with the items dropped and, when the file was cut short or lacks its "Eof"
    // line, where it ends (last: the chunk begun last).
    void reportNotes(bool endMark, const QString &last);
    // Notes a list whose length is not the count its header announced.
    void checkAnnouncedCount(const KZMeshNode *mesh, const QString &announced, int listed, bool faces);

    QDir m_importDir;
    QString m_fileName;
    QString m_errorString;
    QStringList m_notes;      // what the import left out, one sentence each, reported at the end
    kzio::TextureMisses m_textureMisses;  // textures not there or not files, named before the notes
    bool m_cutShort = false;  // the file ended inside a chunk
    int m_shaderBase = 0;
    int m_dropped = 0;
    float m_scale = 1.0f;
    bool m_ignoreSharp = false;
    bool m_ignoreAnchor = false;
    bool m_ignoreElem = false;
    bool m_addMods = false;
    bool m_forceGray = false;
    bool m_visibleOnly = false;
};
