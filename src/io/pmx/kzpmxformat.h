#pragma once

#include "io/pmx/kzpmxmeshdata.h"
#include "math/zvm.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The byte layout of a PMX 2.0/2.1 model, shared by the import and the export: little-endian
// numbers, texts as a u32 byte length and UTF-16LE or UTF-8 bytes, indices of 1, 2 or 4 bytes by
// kind, and the ten sections (vertices, faces, textures, materials, bones, morphs, display frames,
// rigid bodies, joints) in this order. Everything here is headless.

namespace kzpmx {

// The six index kinds in the order of the header's width bytes.
enum IndexKind { VertexIndex = 0, TextureIndex, MaterialIndex, BoneIndex, MorphIndex, RigidIndex };

constexpr float kPi = 3.1415927f;

// Whether a header width byte names a supported index width.
inline bool isIndexWidth(int width) { return width == 1 || width == 2 || width == 4; }

} // namespace kzpmx

struct KZPmxHeader
{
    QByteArray signature{"PMX "};
    float version = 2.0f;
    quint8 encoding = 0;       // 0 UTF-16LE, 1 UTF-8
    quint8 additionalUvs = 0;  // 0 to 4 extra vec4 per vertex
    quint8 widths[6] = {4, 4, 4, 4, 4, 4};  // by kzpmx::IndexKind
    QString name;
    QString nameEnglish;
    QString comment;
    QString commentEnglish;
};

// Reads the numbers, indices and texts of a PMX file from memory. Reading past the end yields
// zeros and marks the reader failed; nothing is read outside the bytes.
class KZPmxReader
{
public:
    KZPmxReader(const char *data, qint64 size) : m_data(data), m_size(size) {}

    bool ok() const { return !m_failed; }
    qint64 position() const { return m_position; }
    qint64 left() const { return m_size - m_position; }
    void setEncoding(quint8 encoding) { m_encoding = encoding; }

    quint8 u8();
    quint16 u16();
    qint32 i32();
    float f32();
    zvm::Vector2 vec2();
    zvm::Vector3 vec3();
    void floats(float *out, int count);
    // count vertex indices of one width in one read; a list reaching past the end reads as zeros
    // and fails the reader.
    void vertexIndices(qint32 *out, qint64 count, int width);
    void skip(qint64 bytes);

    // A texture, material, bone, morph or rigid-body index: width 1 and 2 are unsigned with the
    // largest value meaning none (-1), width 4 is signed with -1 none.
    qint32 readIndex(int width);
    // A vertex index: unsigned for width 1 and 2, signed for width 4; no "none" value.
    qint32 readVertexIndex(int width);
    // A u32 byte length and the text in the reader's encoding; 0xFFFFFFFF is empty. A length beyond
    // the end fails the reader. An odd UTF-16LE length drops the last byte, a UTF-8 text is read whole.
    QString readText();

private:
    const uchar *take(qint64 bytes);

    const char *m_data;
    qint64 m_size;
    qint64 m_position = 0;
    quint8 m_encoding = 0;
    bool m_failed = false;
};

// Writes an index of the given byte width through any writer with u8, u16 and i32; -1 is written
// as all ones of the width.
template<typename Writer>
void kzPmxWriteIndex(Writer &out, int width, qint32 value)
{
    switch (width) {
    case 1:
        out.u8(value < 0 ? 0xFF : quint8(value));
        break;
    case 2:
        out.u16(value < 0 ? 0xFFFF : quint16(value));
        break;
    default:
        out.i32(value);
        break;
    }
}

// Appends the numbers, indices and texts of a PMX file to a byte array.
class KZPmxWriter
{
public:
    explicit KZPmxWriter(QByteArray &out) : m_out(out) {}
    void setEncoding(quint8 encoding) { m_encoding = encoding; }

    void u8(quint8 value);
    void u16(quint16 value);
    void i32(qint32 value);
    void f32(float value);
    void vec2(const zvm::Vector2 &v);
    void vec3(const zvm::Vector3 &v);
    void floats(const float *values, int count);
    // -1 is written as all ones of the width.
    void writeIndex(int width, qint32 value);
    void writeVertexIndex(int width, qint32 value);
    void writeText(const QString &text);

private:
    QByteArray &m_out;
    quint8 m_encoding = 0;
};

struct KZPmxMaterial
{
    QString name;
    QString nameEnglish;
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[3] = {0.0f, 0.0f, 0.0f};
    float specularPower = 5.0f;
    float ambient[3] = {0.5f, 0.5f, 0.5f};
    quint8 flags = 0;  // 0x01 both faces, 0x02 ground shadow, 0x04/0x08 self shadow, 0x10 edge
    float edgeColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float edgeSize = 1.0f;
    qint32 texture = -1;
    qint32 sphereTexture = -1;
    quint8 sphereMode = 0;  // 0 none, 1 multiply, 2 add, 3 sub-texture
    quint8 toonShared = 0;  // 0 own toon texture, 1 shared toon
    qint32 toon = -1;       // the toon texture index, or the shared toon number 0 to 9
    QString memo;
    qint32 indexCount = 0;  // vertex indices of its faces, three per triangle
};

// An IK link's angle limits (radians) in the order of the bone's limit record.
struct KZPmxIkLimit
{
    float upperX = kzpmx::kPi;
    float lowerX = -kzpmx::kPi;
    float upperY = kzpmx::kPi;
    float lowerY = -kzpmx::kPi;
    float upperZ = kzpmx::kPi;
    float lowerZ = -kzpmx::kPi;
    quint8 enable = 0;
};

struct KZPmxIkLink
{
    qint32 bone = -1;
    bool limited = false;
    KZPmxIkLimit limit;
};

struct KZPmxBone
{
    enum Flag : quint16 {
        TailIsBone = 0x0001, Rotatable = 0x0002, Movable = 0x0004, Visible = 0x0008, Operable = 0x0010,
        IK = 0x0020, LocalGrant = 0x0080, GrantRotation = 0x0100, GrantTranslation = 0x0200,
        FixedAxis = 0x0400, LocalAxes = 0x0800, AfterPhysics = 0x1000, ExternalParent = 0x2000,
    };
    QString name;
    QString nameEnglish;
    zvm::Vector3 position;
    qint32 parent = -1;
    qint32 layer = 0;
    quint16 flags = 0;
    qint32 tailBone = -1;
    zvm::Vector3 tailOffset;
    qint32 grantParent = -1;
    float grantRate = 0.0f;
    zvm::Vector3 fixedAxis;
    zvm::Vector3 localX;
    zvm::Vector3 localZ;
    qint32 externalKey = 0;
    qint32 ikTarget = -1;
    qint32 ikLoopCount = 0;
    float ikAngle = 0.0f;  // radians per iteration
    QVector<KZPmxIkLink> ikLinks;
};

// A morph with its offsets of any kind: one index per offset and the offset's numbers, stride()
// floats each (a material offset's operation byte is its first number).
struct KZPmxMorph
{
    enum Kind : quint8 { Group = 0, Vertex = 1, Bone = 2, UV = 3, AdditionalUV4 = 7, Material = 8 };
    QString name;
    QString nameEnglish;
    quint8 panel = 4;
    quint8 kind = Vertex;
    QVector<qint32> indices;
    QVector<float> values;

    static int stride(int kind);
    int offsetCount() const { return indices.size(); }
};

struct KZPmxFrameItem
{
    quint8 type = 0;  // 0 bone, 1 morph
    qint32 target = -1;
};

struct KZPmxFrame
{
    QString name;
    QString nameEnglish;
    quint8 special = 0;
    QVector<KZPmxFrameItem> items;
};

struct KZPmxRigidBody
{
    QString name;
    QString nameEnglish;
    qint32 bone = -1;
    quint8 group = 0;
    quint16 noCollisionMask = 0;
    quint8 shape = 0;  // 0 sphere, 1 box, 2 capsule
    zvm::Vector3 size;
    zvm::Vector3 position;
    zvm::Vector3 rotation;  // Euler angles, radians
    float mass = 1.0f;
    float linearDamping = 0.5f;
    float angularDamping = 0.5f;
    float restitution = 0.0f;
    float friction = 0.5f;
    quint8 mode = 0;  // 0 follow bone, 1 physics, 2 physics with bone position
};

struct KZPmxJoint
{
    QString name;
    QString nameEnglish;
    quint8 type = 0;
    qint32 bodyA = -1;
    qint32 bodyB = -1;
    zvm::Vector3 position;
    zvm::Vector3 rotation;  // Euler angles, radians
    zvm::Vector3 translationLower;
    zvm::Vector3 translationUpper;
    zvm::Vector3 rotationLower;  // radians
    zvm::Vector3 rotationUpper;
    zvm::Vector3 springTranslation;
    zvm::Vector3 springRotation;
};

// A whole PMX file as read, in file units and file order. Vertex records keep the normal, UV,
// deform type, bones and weights. The face section is read into one flat list of triangles (no
// face records, which a million-triangle model could not afford), each file triangle (a, b, c)
// held as (a, c, b), the winding the scene uses. The writer writes the mesh's face records (as the
// exporters build them), then the triangles.
struct KZPmxModel
{
    KZPmxHeader header;
    KZPmxMeshData mesh;
    QVector<qint32> triangles;  // three vertex indices per triangle
    QStringList textures;
    QVector<KZPmxMaterial> materials;
    QVector<KZPmxBone> bones;
    QVector<KZPmxMorph> morphs;
    QVector<KZPmxFrame> frames;
    QVector<KZPmxRigidBody> bodies;
    QVector<KZPmxJoint> joints;
    // PMX 2.1 ends with soft bodies, which are not imported: only the count the section announces
    // is read, and whether the bytes after it could hold that many.
    quint32 softBodyCount = 0;
    bool softBodiesFit = true;
};

namespace kzpmx {

// Parses the whole file into the model. False, with a short reason naming the section, for a file
// that is not PMX 2.0/2.1, uses an unsupported encoding, index width, deform type or morph kind,
// announces a negative count or more records than its remaining bytes can hold, or ends early.
// Indices are not checked against their lists here. The soft-body section of a 2.1 file is not
// read beyond its count, which refuses nothing (see KZPmxModel).
bool readModel(const QByteArray &bytes, KZPmxModel &model, QString *error = nullptr);

// The file of the model in its header's encoding and index widths.
QByteArray writeModel(const KZPmxModel &model);

// One record of the bone, morph, display frame, rigid body or joint section, with the index widths
// of the file (widths by IndexKind for a morph).
void writeBone(KZPmxWriter &out, const KZPmxBone &bone, int boneWidth);
void writeMorph(KZPmxWriter &out, const KZPmxMorph &morph, const quint8 *widths);
void writeFrame(KZPmxWriter &out, const KZPmxFrame &frame, int boneWidth, int morphWidth);
void writeRigidBody(KZPmxWriter &out, const KZPmxRigidBody &body, int boneWidth);
void writeJoint(KZPmxWriter &out, const KZPmxJoint &joint, int rigidWidth);

} // namespace kzpmx
