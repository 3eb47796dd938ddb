#pragma once

#include "app/kzmemory.h"
#include "app/kzparallel.h"
#include "io/kztagrecords.h"
#include "math/zvm.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <QVector>

#include <cstring>
#include <memory>
#include <vector>

class KZRecordReader;
class QDataStream;

// The node records of the native model file: the item header of the node list and one plain value
// record per record layout, each with a writer and a checked parser. Lengths are stored as the
// node holds them; the reader's scale, index shifts and fix-ups are applied when a record is built
// (kzrecordbuild.h), never while parsing.

// The transform prefix of every node derived from the Null node.
struct KZPrefixRecord
{
    QString name;
    bool locked = false;
    bool visible = true;
    zvm::Vector3 scale{1.0f, 1.0f, 1.0f};
    zvm::Quaternion rotation;
    zvm::Vector3 translation;
};

struct KZMeshVertexRecord
{
    zvm::Vector3 position;
    float weight = 0.0f;
};

struct KZMeshCornerRecord
{
    qint32 vertex = 0;
    zvm::Vector2 uv;
    zvm::Vector4 color;
};

struct KZMeshFaceRecord
{
    qint32 count = 0;  // 1 to 4
    KZMeshCornerRecord corners[4];
    qint32 shader = -1;
};

struct KZMeshEdgeRecord
{
    qint32 lower = 0;
    qint32 higher = 0;
    float weight = 0.0f;
};

// Writes a mesh's face block (the face count, then the faces) from where the faces live instead
// of from a record's array: a save encodes a large mesh's faces straight from the mesh, without
// copying them first. Written only at single precision (file version 2.0 on).
class KZMeshFaceSource
{
public:
    virtual ~KZMeshFaceSource() = default;
    virtual void writeFaces(QDataStream &out) const = 0;
};

// A large mesh's vertex and face blocks as an Open's parse leaves them in the file's bytes
// (single precision, checked as the records would be): the build decodes them straight into the
// mesh's records. Vertices take 16 bytes (position, weight); a face its corner count, its corners
// of 28 bytes (vertex, UV, colour) and its shader, all big-endian.
struct KZMeshBlocks
{
    QByteArray file;  // keeps the bytes
    const char *vertices = nullptr;
    const char *faces = nullptr;
    int vertexCount = 0;
    int faceCount = 0;
    // The faces in slices of near equal counts (KZParallel::forEachSlice with as many slices):
    // where each slice's first face starts, from faces.
    std::vector<qint64> sliceStart;
};

// A mesh in its compacted numbering: live vertices and faces renumbered in slot order.
struct KZMeshRecord
{
    QVector<KZMeshVertexRecord> vertices;
    QVector<KZMeshFaceRecord> faces;
    std::shared_ptr<const KZMeshBlocks> blocks;  // when set, vertices and faces are empty
    std::shared_ptr<const KZMeshFaceSource> faceSource;  // when set, it writes the faces (faces is empty)
    QVector<KZMeshEdgeRecord> edges;
    float smoothAngle = 0.0f;

    int vertexCount() const { return blocks ? blocks->vertexCount : vertices.size(); }
    int faceCount() const { return blocks ? blocks->faceCount : faces.size(); }
};

struct KZBluePrintRecord
{
    qint32 texture = -1;
    qint32 projection = 0;
    qint32 drawOrder = 0;
    qint32 blendMode = 0;
    float opacity = 1.0f;
};

struct KZClonerRecord
{
    qint32 mode = 0;
    qint32 count = 4;
    zvm::Vector3 move{0.0f, 0.0f, 100.0f};
    zvm::Vector3 scale{1.0f, 1.0f, 1.0f};
    zvm::Vector3 rotation{0.0f, 30.0f, 0.0f};
};

struct KZSubdivisionRecord
{
    qint32 level = 2;
    bool smoothTriangles = true;
    bool tagFlag = false;
    // The interpolation mode; stored as mode + 1, except mode 5, which is stored as 0 and so
    // reads back as the default 0.
    qint32 interpolation = 0;
};

struct KZSymmetryRecord
{
    float margin = 0.1f;
    qint32 mode = 0;
    bool crossing = true;
    bool secondFlag = false;
};

struct KZFFDRecord
{
    qint32 divisions[3] = {3, 3, 3};
    zvm::Vector3 size{50.0f, 50.0f, 50.0f};
    QVector<zvm::Vector3> points;
};

struct KZPipeRecord
{
    float radius = 10.0f;
    qint32 sectors = 4;
    float offset = 0.0f;
    qint32 mode = 0;
    // Stored in hundredths, truncated toward zero: 0.555 is stored as 55 and reads 0.55.
    float blend = 0.5f;
    bool cap = false;
};

struct KZSolidifyRecord
{
    float thickness = 0.0f;
    qint32 option = 0;
};

struct KZHairRecord
{
    float radius = 10.0f;
    float ratio = 0.5f;
    bool lengthFlag = false;
    bool cap = false;
    qint32 section = 0;
    qint32 level = 2;
    QVector<zvm::Vector2> profile;  // (position, value)
    float start = 0.0f;
    float rotate = 0.0f;
    qint32 sameUV = 0;
};

struct KZAnchorFaceRecord
{
    qint32 count = 0;
    qint32 vertices[4] = {0, 0, 0, 0};
};

struct KZAnchorMeshRecord
{
    quint64 bone = 0;
    KZPrefixRecord prefix;
    QVector<zvm::Vector3> vertices;
    QVector<KZAnchorFaceRecord> faces;
};

struct KZAnchorRecord
{
    qint32 mode = 0;
    bool flag = false;
    QVector<KZAnchorMeshRecord> meshes;
};

// The fields of the six primitive records: lengths and counts in record order (sphere: radius;
// rings, sectors. cube: size x, y, z. cylinder: height, radius; rings, sectors. torus: radius,
// outer radius; rings, sectors. plane: size x, y; divisions u, v. 3D text: depth, then its text
// fields).
struct KZPrimitiveRecord
{
    qint32 shader = -1;
    float lengths[3] = {0.0f, 0.0f, 0.0f};
    qint32 counts[2] = {0, 0};
    QString text;
    QString fontFamily;
    bool bold = false;
    bool italic = false;
    qint32 pixelSize = 0;
    qint32 alignment = 1;
};

struct KZBoneKeyRecord
{
    QString boneName;
    quint32 frame = 0;
    zvm::Vector3 translation;
    zvm::Vector3 translationKept;  // the second copy, the one a reader keeps
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    // The key's interpolation table as held in memory; stored as sixteen floats, each the
    // little-endian image of one group of four bytes, so that every pattern comes back.
    quint8 interpolation[64] = {};
};

struct KZBoneTrackRecord
{
    QString boneName;
    quint64 bone = 0;
    QVector<KZBoneKeyRecord> keys;
};

struct KZBoneAnimationRecord
{
    quint8 format = 1;
    quint64 id = 0;
    QVector<KZBoneTrackRecord> tracks;
};

struct KZBoneRecord
{
    quint64 id = 0;
    quint64 itemId = 0;
    quint64 parentItemId = 0;
    bool expanded = false;
    KZPrefixRecord prefix;
    float length = 0.0f;
    quint64 parentBone = 0;
    qint32 viewType = 0;
    bool movable = false;
    bool secondFlag = false;
    bool limitsEnabled = false;
    float limits[6];  // heading, pitch, bank: minimum, maximum
    // 1 + the bone's place among the written bones in the container's bone list (the records go
    // in tree order); 0 where the file does not say (older files write 0 in its slot).
    qint32 listPosition = 0;
    QVector<KZTagRecord> tags;

    KZBoneRecord();
};

// One item of the node list: the item header and the record its type code selects (only the
// members of that layout are used). A type code without a record is the header alone.
struct KZNodeRecord
{
    quint32 type = 0;
    quint64 id = 0;
    quint64 itemId = 0;
    quint64 parentItemId = 0;
    bool expanded = false;

    // Value containers.
    QString valueName;
    bool boolValue = false;
    qint32 intValue = 0;
    float floatValue = 0.0f;

    KZPrefixRecord prefix;
    QVector<KZTagRecord> tags;

    KZMeshRecord mesh;
    KZBluePrintRecord bluePrint;
    KZClonerRecord cloner;
    KZSubdivisionRecord subdivision;
    KZSymmetryRecord symmetry;
    KZFFDRecord ffd;
    KZPipeRecord pipe;
    KZSolidifyRecord solidify;
    KZHairRecord hair;
    KZAnchorRecord anchor;
    KZPrimitiveRecord primitive;
    QVector<KZBoneRecord> bones;
    KZBoneAnimationRecord animation;
};

namespace kzrecord {

// The numbers of a block as the stream stores them (big-endian), read where they lie.
inline qint32 blockI32(const char *at)
{
    return qint32(qFromBigEndian<quint32>(at));
}

inline float blockF32(const char *at)
{
    const quint32 bits = qFromBigEndian<quint32>(at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Calls fn(face, bytes) for each face of the blocks, bytes at its corner count, in the blocks'
// slices side by side.
template<typename Fn>
void forEachFaceBlock(const KZMeshBlocks &blocks, Fn fn)
{
    KZParallel::forEachSlice(blocks.faceCount, int(blocks.sliceStart.size()), [&](int begin, int end, int slice) {
        const char *at = blocks.faces + blocks.sliceStart[size_t(slice)];
        for (int f = begin; f < end; ++f) {
            fn(f, at);
            at += 8 + 28 * blockI32(at);
        }
    });
}

// Whether the type code has a record; any other code is a header-only item.
bool hasNodeRecord(quint32 type);

void writePrefix(QDataStream &out, const KZPrefixRecord &prefix);
bool parsePrefix(KZRecordReader &in, KZPrefixRecord &prefix);

// The item header and the record, with exactly the fields a reader of that file version reads.
void writeNodeItem(QDataStream &out, const KZNodeRecord &node, float version);
bool parseNodeItem(KZRecordReader &in, KZNodeRecord &node);

// Sizes an array of records to count default records. A large mesh's arrays are a hundred
// megabytes and more: their pages are asked for before the records are made (in 2 MB pages
// where the system allows, side by side on several threads, which share the system's zeroing of
// fresh pages), instead of faulting in 4 KB at a time as they are written.
template<typename T>
void resizeRecords(QVector<T> &records, int count)
{
    records = QVector<T>();
    records.reserve(count);
    const std::size_t bytes = std::size_t(records.capacity()) * sizeof(T);
    kzmemory::adviseHugePages(records.data(), bytes);
    KZParallel::populate(records.data(), bytes);
    records.resize(count);
}

} // namespace kzrecord
