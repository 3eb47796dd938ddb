#pragma once

#include "math/zvm.h"

#include <QString>
#include <QVector>

class KZRecordReader;
class QDataStream;

// The tag records of the native model file: one plain value record per tag kind, each with a
// writer and a checked parser. Vertex and face indices are the owner mesh's compacted numbers;
// references to nodes and tags are stored ids (registry handles at saving time, 0 none).

// Selection tag: the four stored lists.
struct KZSelectionTagRecord
{
    QVector<qint32> vertices;
    QVector<qint32> faces;
    QVector<quint64> edges;    // higher << 32 | lower
    QVector<quint64> corners;  // face in the low 32 bits, upper 32 bits as stored
};

struct KZMorphOffsetRecord
{
    qint32 vertex = 0;
    float weight = 0.0f;
    zvm::Vector3 offset;
};

struct KZMorphTargetRecord
{
    quint64 id = 0;
    QString name;
    float value = 0.0f;
    qint32 panel = 0;
    QVector<KZMorphOffsetRecord> offsets;
};

struct KZNormalFaceRecord
{
    qint32 face = 0;
    quint8 flags[4] = {0, 0, 0, 0};
    zvm::Quaternion rotation[4];  // w, x, y, z as stored
};

struct KZNormalTagRecord
{
    QVector<qint32> creasePairs;  // lower, higher, lower, higher, ...
    QVector<KZNormalFaceRecord> faces;
};

struct KZBoneWeightEntryRecord
{
    quint64 bone = 0;
    qint32 vertex = 0;
    float weight = 0.0f;

    bool operator==(const KZBoneWeightEntryRecord &o) const
    {
        return bone == o.bone && vertex == o.vertex && weight == o.weight;
    }
};

struct KZBoneWeightTagRecord
{
    QVector<KZBoneWeightEntryRecord> entries;
    QVector<qint32> sdefVertices;
    qint32 sdefMethod = 0;
    qint32 sdefFlag = 0;
    float sdefBlend = 0.0f;
};

struct KZRigidBodyTagRecord
{
    quint64 id = 0;
    qint32 index = -1;
    qint32 shape = 0;
    zvm::Vector3 size{10.0f, 10.0f, 10.0f};
    float linearDamping = 0.9f;
    float angularDamping = 0.9f;
    float restitution = 0.5f;
    float friction = 0.0f;
    float mass = 1.0f;
    // Stored as a bool's byte: 0 Kinematic, nonzero physics (1 Physics, 2 PhysFix).
    quint8 rigidType = 1;
    quint32 group = 0;
    quint32 mask = 0;
    zvm::Vector3 scale{1.0f, 1.0f, 1.0f};
    zvm::Quaternion rotation;
    zvm::Vector3 position;
};

struct KZJointTagRecord
{
    quint64 id = 0;
    quint64 connectionA = 0;
    quint64 connectionB = 0;
    float values[28] = {};  // limits (12), springs (6), scale (3), rotation w x y z (4), position (3)
};

struct KZConstraintTagRecord
{
    qint32 type = 0;
    quint64 target = 0;
    float value = 0.0f;
    qint32 ikHierarchy = 0;
    float reserved = 0.0f;
    qint32 ikLoops = 0;
};

// One tag of a tag list: its type code, its name and the record of its kind (only the member of
// its kind is used). A normal or group tag of a file older than 4.0 reads as a text tag.
struct KZTagRecord
{
    quint32 type = 0;
    QString name;
    QString text;
    qint32 group = 0;
    KZSelectionTagRecord selection;
    QVector<KZMorphTargetRecord> morphs;
    KZNormalTagRecord normal;
    KZBoneWeightTagRecord boneWeight;
    KZRigidBodyTagRecord rigidBody;
    KZJointTagRecord joint;
    KZConstraintTagRecord constraint;
};

namespace kzrecord {

// The writers write exactly the fields a reader of the given file version reads. Below 4.0 (the
// version-1-compatible export writes 3.0) normal and group tags are left out and not counted, and
// rigid body sizes are stored divided by 4, which the reader's rule for such files multiplies
// back. Below 1.6 a file has no tag lists.
void writeTags(QDataStream &out, const QVector<KZTagRecord> &tags, float version);
// Reads a tag list (nothing before 1.6). An unknown type code fails: its record, if any, cannot
// be skipped.
bool parseTags(KZRecordReader &in, QVector<KZTagRecord> &tags);

void writeTag(QDataStream &out, const KZTagRecord &tag, float version);
bool parseTag(KZRecordReader &in, KZTagRecord &tag);

} // namespace kzrecord
