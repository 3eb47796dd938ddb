#pragma once

#include "io/kznoderecords.h"
#include "math/zvm.h"
#include "scene/kzcamerarecord.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVector>

class KZEnvironment;
class KZRecordReader;
class KZShaderNode;
class KZTextureNode;
class QDataStream;

// The document sections of the native model file as plain value records, in file order, with
// their writers and checked parsers. The header is in double precision; everything after it in
// single precision from file version 2.0 on (8 bytes per float below).

// Section 4: the outline size and the edit-environment flags.
struct KZEnvironmentRecord
{
    qint32 outlineSize = 100;
    bool flags[11] = {false, true, true, true, true, false, false, true, true, true, true};
    bool modifierFilter = false;
    qint32 snapOptions = 393;

    static KZEnvironmentRecord capture(const KZEnvironment &environment, int outlineSize, bool modifierFilter,
                                       quint32 snapOptions);
    void applyTo(KZEnvironment &environment) const;
};

// Section 7: the grid of one view. A reader applies the axis flag, the cell count and the cell
// size truncated toward zero through the grid's setters, which refuse bad values; the stored
// plane is not applied.
struct KZGridRecord
{
    qint32 plane = 0;
    bool axisLinesOff = false;
    qint32 cells = 32;
    float cellSize = 25.0f;

};

// Section 8: one texture entry (file, embedded or procedural).
struct KZTextureEntryRecord
{
    qint32 type = 0x10000001;
    quint64 id = 0;
    QString name;
    QString path;  // file texture
    QImage image;  // embedded texture
    // Embedded texture: the PNG as read (or kept since); when set it is written in place of the
    // image, byte for byte.
    QByteArray png;
};

// Section 9: one shader entry; the fields of a basic shader in file order.
struct KZShaderEntryRecord
{
    qint32 type = 0x8000001;
    quint64 id = 0;
    QString name;
    QColor diffuse;
    QColor ambient;
    QColor emissive;
    QColor specular;
    qint32 shininess = 50;
    qint32 textures[5] = {-1, -1, -1, -1, -1};  // diffuse, sphere, toon, normal, multi
    qint32 multiBlend = 0;
    QColor outlineColor{0, 0, 0};
    bool outline = false;
    float outlineWidth = 1.0f;
    bool sphereMul = false;
    qint32 option = 14;
    qint32 shadingType = 0;
};

// The tile order of the texture or shader panel.
struct KZTileOrderRecord
{
    qint32 sizeMode = 0;
    QVector<quint64> tiles;
};

struct KZDisplayItemRecord
{
    qint32 type = 0;
    quint64 id = 0;
    QString name;
};

struct KZDisplayFrameRecord
{
    qint32 type = 0x200006;
    quint64 id = 0;
    QString name;
    QVector<KZDisplayItemRecord> items;
};

// A whole file.
struct KZDocumentRecord
{
    QString magic = QStringLiteral("kzm");
    double version = double(4.4f);

    QString projectName;
    QString information;
    QImage thumbnail;
    QColor lightColor;
    zvm::Vector3 lightVector;
    QString modelName;
    QString modelNameEnglish;
    QString comment;
    QString commentEnglish;
    KZEnvironmentRecord environment;
    QVector<KZCameraRecord> cameras;
    QVector<KZGridRecord> grids;
    QVector<KZTextureEntryRecord> textures;
    KZTileOrderRecord textureTiles;
    QVector<KZShaderEntryRecord> shaders;
    KZTileOrderRecord shaderTiles;
    QVector<KZNodeRecord> nodes;
    QVector<KZDisplayFrameRecord> displayFrames;
    quint64 currentNode = 0;
    quint64 currentShader = 0;
    quint64 currentTexture = 0;
    quint64 currentBone = 0;
    quint64 currentBoneContainer = 0;
    QTransform schematicTransform;
    QRectF sceneRect;
    QRectF viewSceneRect;
    QByteArray schematic;  // the schematic stream, to the end of the file
    // Set by the parse: the leading bytes of the schematic stream that form whole records. The
    // rest is not part of the document.
    qint64 schematicWholeBytes = 0;
    // Set by the parse: the embedded images it scaled down or left out, one line each.
    QStringList imageNotes;
};

namespace kzrecord {

// Sets up the stream (version 16, big-endian, double precision), writes the magic and the
// version, and switches to single precision from version 2.0 on. The section writers write
// exactly the fields a reader of the given file version reads (4.4 for saves, 3.0 for the
// version-1-compatible export).
void writeHeader(QDataStream &out, double version);
// Reads the header; the reader takes the version (and the float precision with it).
bool parseHeader(KZRecordReader &in, QString &magic, double &version);

void writeEnvironment(QDataStream &out, const KZEnvironmentRecord &environment, float version);
bool parseEnvironment(KZRecordReader &in, KZEnvironmentRecord &environment);

// Section 6: the camera record with the fields its version holds; the parser refuses what the
// record's own reader refuses (KZCameraRecord::valueFault).
void writeCamera(QDataStream &out, const KZCameraRecord &camera, float version);
bool parseCamera(KZRecordReader &in, KZCameraRecord &camera);

void writeTextureEntry(QDataStream &out, const KZTextureEntryRecord &texture, float version);
bool parseTextureEntry(KZRecordReader &in, KZTextureEntryRecord &texture);
void writeShaderEntry(QDataStream &out, const KZShaderEntryRecord &shader, float version);
bool parseShaderEntry(KZRecordReader &in, KZShaderEntryRecord &shader);

// The whole layout at the record's version (3.0 for the version-1-compatible export, which so
// leaves out exactly the fields a reader takes only from 4.0 on).
void writeDocument(QDataStream &out, const KZDocumentRecord &document);
// Parses a whole file into the record. False with the reader's message on the first fault.
bool parseDocument(KZRecordReader &in, KZDocumentRecord &document);

} // namespace kzrecord
