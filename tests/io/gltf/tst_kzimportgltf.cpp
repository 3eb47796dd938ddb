#include "kzglbbuilder.h"
#include "kzimagefiles.h"
#include "kzmessagecatcher.h"
#include "kznear.h"
#include "kzscenefixture.h"
#include "kzscripteddialogs.h"
#include "kzblender.h"
#include "kztest.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "io/fbx/kzexportfbx.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/gltf/kzgltfreader.h"
#include "io/gltf/kzimportgltf.h"
#include "io/kzimportvpd.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshtransform.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodfixtures.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kzmemoryguard.h"
#include "scene/kzshadernode.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QMatrix4x4>
#include <QQuaternion>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

using kztest::GlbBuilder;

namespace {

// A point of three numbers in a JSON array.
zvm::Vector3 jsonPoint(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    return zvm::Vector3(float(a.at(0).toDouble()), float(a.at(1).toDouble()), float(a.at(2).toDouble()));
}

QString pointText(const zvm::Vector3 &v)
{
    return QStringLiteral("(%1, %2, %3)").arg(double(v.x)).arg(double(v.y)).arg(double(v.z));
}

const QVector<float> quadPositions{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const QVector<float> quadUVs{0, 0, 1, 0, 1, 1, 0, 1};
const QVector<quint32> quadIndices{0, 1, 2, 0, 2, 3};

// Two primitives of mesh "Body" (the first textured by material "Skin"), three images, a skin
// whose three joints are chained under a mesh node.
QByteArray fixtureGlb(bool vrm = false)
{
    GlbBuilder b;
    const int skin = b.addPngImage(QStringLiteral("textures/skin.png"), QSize(4, 2));
    b.addPngImage(QString(), QSize(2, 2), Qt::blue);
    b.addPngImage(QString(), QSize(1, 1), Qt::green);
    b.addMaterial(QStringLiteral("Skin"), b.addTexture(skin));
    b.addMaterial(QStringLiteral("Cloth"), b.addTexture(1));
    b.addMesh(QStringLiteral("Body"),
              QJsonArray{b.primitive(quadPositions, quadUVs, quadIndices, 0),
                         b.primitive({0, 0, 1, 1, 0, 1, 0, 1, 1}, {0.25f, 0.75f, 1, 0, 0, 1}, {0, 1, 2}, 1)});
    b.json["nodes"] = QJsonArray{
        QJsonObject{{"name", "body"}, {"mesh", 0}, {"children", QJsonArray{1}}},
        QJsonObject{{"name", "hips"}, {"translation", QJsonArray{0, 1, 0}}, {"children", QJsonArray{2}}},
        QJsonObject{{"name", "spine"}, {"translation", QJsonArray{0, 0.5, 0}}, {"children", QJsonArray{3}}},
        QJsonObject{{"name", "head"}, {"translation", QJsonArray{0, 0.5, 0}}},
    };
    b.json["skins"] = QJsonArray{QJsonObject{{"name", "skin"}, {"joints", QJsonArray{1, 2, 3}}}};
    if (vrm) {
        b.json["extensionsUsed"] = QJsonArray{"VRM"};
        b.json["extensions"] = QJsonObject{{"VRM", QJsonObject{{"specVersion", "0.0"}}}};
    }
    return b.glb();
}

// A three-level skeleton below a moved armature node, its parents rotated and scaled, with the
// inverse bind matrices an exporter writes: the inverse of each joint's transform in the document.
// The nodes carry their transforms as translation, rotation and scale or as matrices, or none
// (a skin bound in another pose than the nodes are in).
struct SkeletonJoint
{
    QString name;
    QVector3D translation;
    QQuaternion rotation;
    float scale;

    QMatrix4x4 local(const QQuaternion &posed = QQuaternion()) const
    {
        QMatrix4x4 m;
        m.translate(translation);
        m.rotate(rotation * posed);
        m.scale(scale);
        return m;
    }
};

// The skeleton's joints, each the child of the one before, below an armature node at (0, 0, -1).
const SkeletonJoint skeletonJoints[] = {
    {QStringLiteral("Root"), {0.5f, 1.0f, 1.0f}, QQuaternion::fromAxisAndAngle(0, 0, 1, 90), 1.0f},
    {QStringLiteral("Mid"), {1.0f, 0.0f, 0.0f}, QQuaternion::fromAxisAndAngle(1, 0, 0, 90), 2.0f},
    {QStringLiteral("Tip"), {0.0f, 0.5f, 0.0f}, QQuaternion(), 1.0f},
};

// The joints' world matrices, the one at posedJoint (-1 none) turned by posed in its own frame.
QVector<QMatrix4x4> skeletonWorlds(int posedJoint = -1, const QQuaternion &posed = QQuaternion())
{
    QVector<QMatrix4x4> worlds;
    QMatrix4x4 world;
    world.translate(0, 0, -1);
    for (int j = 0; j < 3; ++j) {
        world = world * skeletonJoints[j].local(j == posedJoint ? posed : QQuaternion());
        worlds << world;
    }
    return worlds;
}

QByteArray rotatedSkeletonGlb(const QString &nodeForm, bool inverseBindMatrices)
{
    const SkeletonJoint *joints = skeletonJoints;
    GlbBuilder b;
    b.addMesh(QStringLiteral("Body"), QJsonArray{b.primitive({0.5f, 1, 0, 0.5f, 2, 0, 0.5f, 2, 1}, {}, {0, 1, 2})});
    QJsonObject armature{{"name", "Armature"}, {"children", QJsonArray{1, 4}}};
    if (nodeForm != QLatin1String("none"))
        armature["translation"] = QJsonArray{0, 0, -1};
    QJsonArray nodes{armature};
    QMatrix4x4 world;
    world.translate(0, 0, -1);
    QVector<float> inverseBind;
    for (int j = 0; j < 3; ++j) {
        const SkeletonJoint &joint = joints[j];
        QMatrix4x4 local;
        local.translate(joint.translation);
        local.rotate(joint.rotation);
        local.scale(joint.scale);
        world = world * local;
        const QMatrix4x4 inverse = world.inverted();
        inverseBind += QVector<float>(inverse.constData(), inverse.constData() + 16);
        QJsonObject node{{"name", joint.name}};
        if (nodeForm == QLatin1String("matrices")) {
            QJsonArray matrix;
            for (int k = 0; k < 16; ++k)
                matrix.append(local.constData()[k]);
            node["matrix"] = matrix;
        } else if (nodeForm == QLatin1String("trs")) {
            const QVector3D t = joint.translation;
            const QQuaternion r = joint.rotation;
            node["translation"] = QJsonArray{t.x(), t.y(), t.z()};
            node["rotation"] = QJsonArray{r.x(), r.y(), r.z(), r.scalar()};
            node["scale"] = QJsonArray{joint.scale, joint.scale, joint.scale};
        }
        if (j < 2)
            node["children"] = QJsonArray{j + 2};
        nodes.append(node);
    }
    nodes.append(QJsonObject{{"name", "body"}, {"mesh", 0}, {"skin", 0}});
    b.json["nodes"] = nodes;
    QJsonObject skin{{"joints", QJsonArray{1, 2, 3}}};
    if (inverseBindMatrices)
        skin["inverseBindMatrices"] = b.addFloats(inverseBind, QStringLiteral("MAT4"), 16);
    b.json["skins"] = QJsonArray{skin};
    return b.glb();
}

// A vertex of skinnedSkeletonGlb: its place in metres and its four joints and weights.
struct SkinnedVertex
{
    QVector3D position;
    quint32 joints[4];
    float weights[4];
};

const SkinnedVertex skinnedVertices[] = {
    {{0.6f, 1.2f, 0.0f}, {0, 0, 0, 0}, {1, 0, 0, 0}},  // Root only
    {{0.4f, 1.8f, 0.1f}, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}},
    {{0.5f, 2.2f, 0.3f}, {1, 7, 0, 0}, {1, 0, 0, 0}},  // Mid only: the empty slot names no joint
    {{0.7f, 2.1f, 0.8f}, {1, 2, 0, 0}, {0.25f, 0.75f, 0, 0}},
    {{0.5f, 2.0f, 1.4f}, {2, 0, 0, 0}, {1, 0, 0, 0}},  // Tip only
    {{0.5f, 2.3f, 1.2f}, {2, 2, 0, 0}, {0.6f, 0.4f, 0, 0}},  // Tip named twice
};
const int skinnedVertexCount = int(sizeof(skinnedVertices) / sizeof(skinnedVertices[0]));
// The bone-weight entries of skinnedVertices (see weightLines).
const QStringList skinnedWeightLines{"0 Root 1.00", "1 Root 0.50", "1 Mid 0.50", "2 Mid 1.00",
                                     "3 Mid 0.25",  "3 Tip 0.75",  "4 Tip 1.00", "5 Tip 1.00"};

// The weights as a file stores them: floats, or normalized unsigned bytes or shorts whose four add
// up to the largest value. Returns the weights they stand for, four per vertex.
QVector<float> encodeWeights(int componentType, QByteArray *bytes)
{
    QVector<float> decoded;
    const quint32 top = componentType == kztest::GlbUByte ? 255 : 65535;
    for (const SkinnedVertex &v : skinnedVertices) {
        quint32 left = top;
        for (int k = 0; k < 4; ++k) {
            if (componentType == kztest::GlbFloat) {
                bytes->append(GlbBuilder::bytesOf(QVector<float>{v.weights[k]}));
                decoded << v.weights[k];
                continue;
            }
            const bool last = k == 3 || v.weights[k + 1] == 0.0f;
            const quint32 value =
                v.weights[k] == 0.0f ? 0 : last ? left : quint32(std::lround(v.weights[k] * float(top)));
            left -= value;
            if (componentType == kztest::GlbUByte)
                bytes->append(char(value));
            else
                bytes->append(GlbBuilder::bytesOf(QVector<quint16>{quint16(value)}));
            decoded << float(value) / float(top);
        }
    }
    return decoded;
}

QByteArray jointBytes(int componentType, const std::function<quint32(int v, int k)> &joint)
{
    QByteArray bytes;
    for (int v = 0; v < skinnedVertexCount; ++v) {
        for (int k = 0; k < 4; ++k) {
            if (componentType == kztest::GlbUByte)
                bytes.append(char(joint(v, k)));
            else if (componentType == kztest::GlbUShort)
                bytes.append(GlbBuilder::bytesOf(QVector<quint16>{quint16(joint(v, k))}));
            else
                bytes.append(GlbBuilder::bytesOf(QVector<float>{float(joint(v, k))}));
        }
    }
    return bytes;
}

// Changes a primitive's attributes (adding to the file what they need) before it is written.
using SkinEdit = std::function<void(GlbBuilder &, QJsonObject &attributes)>;

// The skeleton of skeletonJoints, its nodes in the pose the skin was bound in, and a mesh "Body"
// of six vertices skinned to its three joints (JOINTS_0 and WEIGHTS_0 of the component types
// given, the weights' decoded values in weights), shown by a node with the skin.
QByteArray skinnedSkeletonGlb(int jointType, int weightType, QVector<float> *weights = nullptr,
                              const SkinEdit &edit = {})
{
    GlbBuilder b;
    QVector<float> positions;
    for (const SkinnedVertex &v : skinnedVertices)
        positions << v.position.x() << v.position.y() << v.position.z();
    QJsonObject prim = b.primitive(positions, {}, {0, 1, 2, 1, 3, 2, 3, 4, 5});
    QJsonObject attributes = prim["attributes"].toObject();
    attributes["JOINTS_0"] = b.addAccessor(
        b.addView(jointBytes(jointType, [](int v, int k) { return skinnedVertices[v].joints[k]; })), jointType,
        skinnedVertexCount, "VEC4");
    QByteArray weightData;
    const QVector<float> decoded = encodeWeights(weightType, &weightData);
    if (weights)
        *weights = decoded;
    const int weightAccessor = b.addAccessor(b.addView(weightData), weightType, skinnedVertexCount, "VEC4");
    if (weightType != kztest::GlbFloat) {
        QJsonArray accessors = b.json["accessors"].toArray();
        QJsonObject a = accessors[weightAccessor].toObject();
        a["normalized"] = true;
        accessors[weightAccessor] = a;
        b.json["accessors"] = accessors;
    }
    attributes["WEIGHTS_0"] = weightAccessor;
    if (edit)
        edit(b, attributes);
    prim["attributes"] = attributes;
    b.addMesh(QStringLiteral("Body"), QJsonArray{prim});

    QJsonArray nodes{QJsonObject{
        {"name", "Armature"}, {"translation", QJsonArray{0, 0, -1}}, {"children", QJsonArray{1, 4}}}};
    QVector<float> inverseBind;
    const QVector<QMatrix4x4> worlds = skeletonWorlds();
    for (int j = 0; j < 3; ++j) {
        const SkeletonJoint &joint = skeletonJoints[j];
        const QVector3D t = joint.translation;
        const QQuaternion r = joint.rotation;
        QJsonObject node{{"name", joint.name},
                         {"translation", QJsonArray{t.x(), t.y(), t.z()}},
                         {"rotation", QJsonArray{r.x(), r.y(), r.z(), r.scalar()}},
                         {"scale", QJsonArray{joint.scale, joint.scale, joint.scale}}};
        if (j < 2)
            node["children"] = QJsonArray{j + 2};
        nodes.append(node);
        const QMatrix4x4 inverse = worlds[j].inverted();
        inverseBind += QVector<float>(inverse.constData(), inverse.constData() + 16);
    }
    nodes.append(QJsonObject{{"name", "body"}, {"mesh", 0}, {"skin", 0}});
    b.json["nodes"] = nodes;
    const int inverseBindAccessor = b.addFloats(inverseBind, QStringLiteral("MAT4"), 16);
    b.json["skins"] = QJsonArray{
        QJsonObject{{"joints", QJsonArray{1, 2, 3}}, {"inverseBindMatrices", inverseBindAccessor}}};
    return b.glb();
}

// A humanoid skeleton whose Head, forearms and shins are leaves (no child joint), skinning a box
// "Body" wholly to its hips, and a box "Blob" of half a metre at (-2, 0.3, 0) beside it, on a node
// of its own. Heads in metres, y up, each joint's parent named.
QByteArray humanoidGlb()
{
    struct Joint
    {
        const char *name;
        float head[3];
        int parent;
    };
    const Joint joints[] = {{"Hips", {0, 1, 0}, -1},           {"Spine", {0, 1.2f, 0}, 0},
                            {"Neck", {0, 1.5f, 0}, 1},         {"Head", {0, 1.6f, 0}, 2},
                            {"UpperArm.L", {0.2f, 1.45f, 0}, 1}, {"Forearm.L", {0.45f, 1.45f, 0}, 4},
                            {"UpperArm.R", {-0.2f, 1.45f, 0}, 1}, {"Forearm.R", {-0.45f, 1.45f, 0}, 6},
                            {"Thigh.L", {0.1f, 0.95f, 0}, 0},  {"Shin.L", {0.1f, 0.5f, 0}, 8},
                            {"Thigh.R", {-0.1f, 0.95f, 0}, 0}, {"Shin.R", {-0.1f, 0.5f, 0}, 10}};
    const int count = int(sizeof(joints) / sizeof(joints[0]));
    auto box = [](float cx, float cy, float cz, float sx, float sy, float sz) {
        QVector<float> p;
        for (int k = 0; k < 8; ++k)
            p << cx + (k & 1 ? sx : -sx) << cy + (k & 2 ? sy : -sy) << cz + (k & 4 ? sz : -sz);
        return p;
    };
    const QVector<quint32> boxIndices{0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                      2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    GlbBuilder b;
    QJsonObject body = b.primitive(box(0, 0.9f, 0, 0.25f, 0.9f, 0.15f), {}, boxIndices);
    QJsonObject attributes = body["attributes"].toObject();
    attributes["JOINTS_0"] = b.addAccessor(b.addView(GlbBuilder::bytesOf(QVector<quint16>(32, 0))), kztest::GlbUShort, 8, "VEC4");
    QVector<float> weights;
    for (int v = 0; v < 8; ++v)
        weights << 1 << 0 << 0 << 0;
    attributes["WEIGHTS_0"] = b.addFloats(weights, QStringLiteral("VEC4"), 4);
    body["attributes"] = attributes;
    b.addMesh(QStringLiteral("Body"), QJsonArray{body});
    b.addMesh(QStringLiteral("Blob"), QJsonArray{b.primitive(box(0, 0, 0, 0.25f, 0.25f, 0.25f), {}, boxIndices)});
    QJsonArray nodes, jointNodes;
    for (int j = 0; j < count; ++j) {
        const Joint &joint = joints[j];
        const float *above = joint.parent >= 0 ? joints[joint.parent].head : nullptr;
        QJsonObject node{{"name", joint.name},
                         {"translation", QJsonArray{joint.head[0] - (above ? above[0] : 0.0f), joint.head[1] - (above ? above[1] : 0.0f),
                                                    joint.head[2] - (above ? above[2] : 0.0f)}}};
        QJsonArray children;
        for (int c = 0; c < count; ++c)
            if (joints[c].parent == j)
                children.append(c);
        if (!children.isEmpty())
            node["children"] = children;
        nodes.append(node);
        jointNodes.append(j);
    }
    nodes.append(QJsonObject{{"name", "Body"}, {"mesh", 0}, {"skin", 0}});
    nodes.append(QJsonObject{{"name", "Blob"}, {"mesh", 1}, {"translation", QJsonArray{-2, 0.3, 0}}});
    b.json["nodes"] = nodes;
    b.json["skins"] = QJsonArray{QJsonObject{{"joints", jointNodes}}};
    b.json["scenes"] = QJsonArray{QJsonObject{{"nodes", QJsonArray{0, count, count + 1}}}};
    return b.glb();
}

zvm::Vector3 scenePoint(const QVector3D &p)
{
    return zvm::Vector3(-100.0f * p.x(), 100.0f * p.y(), 100.0f * p.z());
}

// The JSON and the buffers of a glTF file: a GLB's chunks, or a text file whose buffers are all
// data: URIs. Empty when the file is neither.
bool readGltfDocument(const QString &path, QJsonObject *json, QVector<QByteArray> *buffers)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QByteArray bin;
    if (bytes.startsWith("glTF")) {
        const auto word = [&bytes](int at) {
            quint32 v = 0;
            std::memcpy(&v, bytes.constData() + at, 4);
            return int(v);
        };
        const int jsonLength = word(12);
        *json = QJsonDocument::fromJson(bytes.mid(20, jsonLength)).object();
        if (bytes.size() >= 28 + jsonLength)
            bin = bytes.mid(28 + jsonLength, word(20 + jsonLength));
    } else {
        *json = QJsonDocument::fromJson(bytes).object();
    }
    for (const QJsonValue &buffer : json->value("buffers").toArray()) {
        const QString uri = buffer.toObject().value("uri").toString();
        if (uri.isEmpty())
            *buffers << bin;
        else if (uri.startsWith(QLatin1String("data:")) && uri.contains(QLatin1String(";base64,")))
            *buffers << QByteArray::fromBase64(uri.section(QLatin1Char(','), 1).toLatin1());
        else
            return false;
    }
    return !json->isEmpty();
}

// The inverse bind matrices of a skin (tightly packed floats, as the format requires).
QVector<QMatrix4x4> inverseBindMatricesOf(const QJsonObject &json, const QVector<QByteArray> &buffers,
                                          const QJsonObject &skin)
{
    QVector<QMatrix4x4> matrices;
    if (!skin.contains("inverseBindMatrices"))
        return matrices;
    const QJsonObject accessor = json["accessors"].toArray().at(skin["inverseBindMatrices"].toInt()).toObject();
    const QJsonObject view = json["bufferViews"].toArray().at(accessor["bufferView"].toInt()).toObject();
    const QByteArray buffer = buffers.value(view["buffer"].toInt());
    const int start = view["byteOffset"].toInt() + accessor["byteOffset"].toInt();
    for (int i = 0; i < accessor["count"].toInt() && start + (i + 1) * 64 <= buffer.size(); ++i) {
        QMatrix4x4 m;
        std::memcpy(m.data(), buffer.constData() + start + i * 64, 64);
        matrices << m;
    }
    return matrices;
}

// The elements of an accessor of a glTF document as floats, components after components, read
// through its view's stride; integer components as their values, or scaled when normalized.
// Empty when the data is not all there.
QVector<float> accessorValues(const QJsonObject &json, const QVector<QByteArray> &buffers, int index)
{
    const QJsonObject accessor = json["accessors"].toArray().at(index).toObject();
    const QJsonObject view = json["bufferViews"].toArray().at(accessor["bufferView"].toInt()).toObject();
    const QByteArray buffer = buffers.value(view["buffer"].toInt());
    const QHash<QString, int> widths{{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
    const int components = widths.value(accessor["type"].toString());
    const int type = accessor["componentType"].toInt();
    const int size = type == kztest::GlbFloat || type == kztest::GlbUInt ? 4 : type == kztest::GlbUShort ? 2 : 1;
    const int stride = view["byteStride"].toInt(components * size);
    const int start = view["byteOffset"].toInt() + accessor["byteOffset"].toInt();
    const bool normalized = accessor["normalized"].toBool();
    QVector<float> values;
    for (int i = 0; i < accessor["count"].toInt(); ++i) {
        for (int c = 0; c < components; ++c) {
            const int at = start + i * stride + c * size;
            if (at < 0 || at + size > buffer.size())
                return {};
            const char *p = buffer.constData() + at;
            float f = 0.0f;
            quint16 s = 0;
            quint32 u = 0;
            switch (type) {
            case kztest::GlbFloat:
                std::memcpy(&f, p, 4);
                break;
            case kztest::GlbUInt:
                std::memcpy(&u, p, 4);
                f = float(u);
                break;
            case kztest::GlbUShort:
                std::memcpy(&s, p, 2);
                f = normalized ? float(s) / 65535.0f : float(s);
                break;
            default:
                f = normalized ? float(quint8(*p)) / 255.0f : float(quint8(*p));
            }
            values << f;
        }
    }
    return values;
}

} // namespace

Q_DECLARE_METATYPE(SkinEdit)

// The GLB and VRM import: images, materials, meshes and bones from GLB files the tests write;
// refusals; the real glTF files of assimp's test models; mutated files.
class tst_KZImportGLTF : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<kzscene::Document> m_doc;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(bytes);
        return path;
    }
    bool import(const QString &path) { return importGLTF(path.toStdString()); }
    // A mesh of the given triangles (no index list) shown by the given number of nodes side by side.
    static QByteArray copiesGlb(int triangles, int copies)
    {
        GlbBuilder b;
        QVector<float> points;
        for (int v = 0; v < 3 * triangles; ++v)
            points << float(v % 7) << float(v % 11) << float(v % 13);
        b.addMesh(QStringLiteral("Rivet"),
                  QJsonArray{QJsonObject{{"attributes", QJsonObject{{"POSITION", b.addFloats(points, "VEC3", 3)}}}}});
        QJsonArray nodes;
        for (int n = 0; n < copies; ++n)
            nodes.append(QJsonObject{{"mesh", 0}, {"translation", QJsonArray{n, 0, 0}}});
        b.json["nodes"] = nodes;
        return b.glb();
    }

    // A grid of side x side quads cut into triangles (indexed) shown by the given number of nodes,
    // side by side or each the child of the one before ("chained").
    static QByteArray gridCopiesGlb(int side, int copies, bool chained)
    {
        GlbBuilder b;
        QVector<float> positions;
        QVector<quint32> indices;
        for (int j = 0; j <= side; ++j)
            for (int i = 0; i <= side; ++i)
                positions << float(i) * 0.01f << float(j) * 0.01f << 0.0f;
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const quint32 a = quint32(i + j * (side + 1));
                const quint32 up = a + quint32(side + 1);
                indices << a << a + 1 << up + 1 << a << up + 1 << up;
            }
        b.addMesh(QStringLiteral("Piece"), QJsonArray{b.primitive(positions, {}, indices)});
        QJsonArray nodes;
        for (int n = 0; n < copies; ++n) {
            QJsonObject node{{"mesh", 0}, {"translation", QJsonArray{chained ? 0.02 : n * 0.02, 0, 0}}};
            if (chained && n + 1 < copies)
                node["children"] = QJsonArray{n + 1};
            nodes.append(node);
        }
        b.json["nodes"] = nodes;
        b.json["scenes"] = QJsonArray{QJsonObject{{"nodes", chained ? QJsonArray{0} : QJsonArray()}}};
        return b.glb();
    }

    // Poses the named bone of the container at the current frame through a VPD import: the turn
    // in the document's axes, given as the file writes it (the scene's with X mirrored).
    bool poseThroughVpd(KZBoneContainer *container, const QString &bone, const QQuaternion &turn)
    {
        const QString pose = QStringLiteral("Bone0{%1\n0,0,0;\n%2,%3,%4,%5;\n}\n")
                                 .arg(bone)
                                 .arg(double(turn.x()), 0, 'g', 9)
                                 .arg(double(-turn.y()), 0, 'g', 9)
                                 .arg(double(-turn.z()), 0, 'g', 9)
                                 .arg(double(turn.scalar()), 0, 'g', 9);
        m_doc->solution()->setCurrentNode(container);
        KZImportVPD vpd;
        return vpd.importFile(write(QStringLiteral("pose.vpd"), pose.toLatin1()));
    }
    QList<KZMeshNode *> meshes() const
    {
        QList<KZMeshNode *> live;
        for (KZMeshNode *mesh : m_doc->project()->meshes())
            if (!mesh->isDeleted())
                live << mesh;
        return live;
    }
    QList<KZBoneContainer *> containers() const
    {
        QList<KZBoneContainer *> list;
        for (KZNode *node : m_doc->project()->allNodes())
            if (auto *c = qobject_cast<KZBoneContainer *>(node))
                if (!c->isDeleted())
                    list << c;
        return list;
    }
    // "name:parent name" per live bone of the container, in tree order.
    static QStringList boneOutline(KZBoneContainer *container)
    {
        QStringList lines;
        container->rebuildHierarchy();
        for (KZBone *bone : container->hierarchy()) {
            if (bone->isDeleted())
                continue;
            const KZBone *parent = qobject_cast<KZBone *>(bone->ctrlParent());
            lines << bone->name() + QLatin1Char(':') + (parent ? parent->name() : QString());
        }
        return lines;
    }
    // Counts of what an import adds, to see that a refusal adds nothing.
    QString sceneCounts() const
    {
        return QStringLiteral("%1 textures, %2 shaders, %3 meshes, %4 skeletons, %5 steps")
            .arg(m_doc->project()->textureCount())
            .arg(m_doc->project()->shaderCount())
            .arg(meshes().size())
            .arg(containers().size())
            .arg(m_doc->stack()->count());
    }
    QString statusText() const { return m_doc->status(); }
    // Blender's reading of FBX and COLLADA files, in one run: per file, "bones" (per bone its head
    // and tail in the world and its parent's name) and "blobs" (the centres of the meshes named
    // like "Blob"). False, with Blender's output in the log, when it gives nothing.
    bool readInBlender(const QString &blender, const QStringList &files, QJsonObject *all)
    {
        const QString measured = m_dir->filePath(QStringLiteral("measured.json"));
        const QString script = QStringLiteral(
            "import bpy, sys, json\n"
            "argv = sys.argv[sys.argv.index('--') + 1:]\n"
            "res = {}\n"
            "for path in argv[1:]:\n"
            "    bpy.ops.wm.read_factory_settings(use_empty=True)\n"
            "    if path.endswith('.fbx'):\n"
            "        bpy.ops.import_scene.fbx(filepath=path)\n"
            "    else:\n"
            "        bpy.ops.wm.collada_import(filepath=path)\n"
            "    bpy.context.view_layer.update()\n"
            "    bones, blobs = {}, []\n"
            "    for o in bpy.data.objects:\n"
            "        if o.type == 'ARMATURE':\n"
            "            for b in o.data.bones:\n"
            "                bones[b.name] = [list(o.matrix_world @ b.head_local), list(o.matrix_world @ b.tail_local),\n"
            "                                 b.parent.name if b.parent else '']\n"
            "        elif o.type == 'MESH' and 'Blob' in o.name:\n"
            "            pts = [o.matrix_world @ v.co for v in o.data.vertices]\n"
            "            blobs.append([(min(p[i] for p in pts) + max(p[i] for p in pts)) / 2 for i in range(3)])\n"
            "    res[path] = {'bones': bones, 'blobs': blobs}\n"
            "json.dump(res, open(argv[0], 'w'))\n");
        const kzblender::Run ran = kzblender::run(blender, QStringLiteral("--python-expr"), script, QStringList{measured} + files);
        if (!kzblender::readObject(measured, all)) {
            qWarning().noquote() << ran.output;
            return false;
        }
        return true;
    }
    // "vertex bone weight" per entry of a bone-weight tag, the weight to two decimals.
    static QStringList weightLines(const KZTagBoneWeight *tag)
    {
        QStringList lines;
        for (int i = 0; i < tag->entryCount(); ++i) {
            const KZBoneWeightEntry &e = tag->entryAt(i);
            lines << QStringLiteral("%1 %2 %3").arg(e.index).arg(e.bone->name()).arg(double(e.weight), 0, 'f', 2);
        }
        return lines;
    }

    // Imports the glTF file at path (a text file put into a GLB first) and checks that every bone
    // of a joint a skin binds has its head at the origin of the joint's bind pose (the inverse of
    // its inverse bind matrix), within a thousandth of the model's size. Sets *checked unless no
    // skin of the file has inverse bind matrices.
    void checkBoundHeads(const QString &path, bool *checked)
    {
        *checked = false;
        QJsonObject json;
        QVector<QByteArray> buffers;
        if (!readGltfDocument(path, &json, &buffers) || json["skins"].toArray().isEmpty())
            return;
        // Joint name -> heads in scene space its skins bind it at.
        QMultiHash<QString, zvm::Vector3> heads;
        const QJsonArray nodes = json["nodes"].toArray();
        for (const QJsonValue &skinValue : json["skins"].toArray()) {
            const QJsonObject skin = skinValue.toObject();
            const QVector<QMatrix4x4> inverseBind = inverseBindMatricesOf(json, buffers, skin);
            const QJsonArray joints = skin["joints"].toArray();
            for (int j = 0; j < joints.size() && j < inverseBind.size(); ++j) {
                const QVector3D origin = inverseBind[j].inverted().column(3).toVector3D();
                heads.insert(nodes.at(joints.at(j).toInt()).toObject()["name"].toString(), scenePoint(origin));
            }
        }
        if (heads.isEmpty())
            return;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray glb = bytes.startsWith("glTF") ? bytes : GlbBuilder::container(bytes, {});
        QVERIFY2(import(write(QStringLiteral("real.glb"), glb)), qPrintable(path));
        zvm::Vector3 low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
        for (KZMeshNode *mesh : meshes())
            for (int v = 0; v < mesh->vertexCount(); ++v) {
                const zvm::Vector3 p = mesh->vertexAt(v)->position;
                low = zvm::Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
                high = zvm::Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
            }
        const float tolerance = 1e-3f * std::max(1.0f, (high - low).length());
        const QList<KZBoneContainer *> list = containers();
        QCOMPARE(list.size(), 1);
        int bound = 0;
        for (KZBone *bone : list.first()->hierarchy()) {
            const QList<zvm::Vector3> candidates = heads.values(bone->name());
            if (candidates.isEmpty())
                continue;  // a group node between joints
            ++bound;
            bool found = false;
            for (const zvm::Vector3 &head : candidates)
                found = found || kztest::near(bone->translation, head, tolerance);
            QVERIFY2(found, qPrintable(QStringLiteral("%1 %2 at %3 %4 %5")
                                           .arg(path, bone->name())
                                           .arg(bone->translation.x)
                                           .arg(bone->translation.y)
                                           .arg(bone->translation.z)));
        }
        QVERIFY2(bound >= heads.uniqueKeys().size(), qPrintable(path));
        *checked = true;
    }

    // What checkPosedSkin found: the number of joints above the one it turned (-1 when it checked
    // nothing), the vertices the turn moved, and those weighted only to joints it did not move.
    struct PosedSkin
    {
        int depth = -1;
        int moved = 0;
        int still = 0;
    };

    // Imports the glTF file at path with its nodes renamed node<index>, turns a joint about its head
    // with a VPD pose (the first with minDepth joints or more above it, else the deepest) and
    // checks that the meshes the file shows skinned move as its own skinning does, each joint's
    // posed bind matrix times its inverse bind matrix weighted by the vertex's shares, within a
    // thousandth of the model's size.
    void checkPosedSkin(const QString &path, int minDepth, PosedSkin *found)
    {
        *found = PosedSkin();
        QJsonObject json;
        QVector<QByteArray> buffers;
        if (!readGltfDocument(path, &json, &buffers) || json["skins"].toArray().isEmpty())
            return;
        QJsonArray nodes = json["nodes"].toArray();
        QList<int> shown;  // the nodes showing a skinned mesh
        for (int i = 0; i < nodes.size(); ++i)
            if (nodes.at(i).toObject().contains("mesh") && nodes.at(i).toObject().contains("skin"))
                shown << i;
        if (shown.isEmpty())
            return;
        const QJsonArray skins = json["skins"].toArray();
        const QJsonObject firstSkin = skins.at(nodes.at(shown.first())["skin"].toInt()).toObject();
        const QJsonArray joints = firstSkin["joints"].toArray();
        const QVector<QMatrix4x4> firstBinds = inverseBindMatricesOf(json, buffers, firstSkin);
        if (joints.isEmpty() || firstBinds.size() != joints.size())
            return;
        QHash<int, int> parentOf;
        for (int i = 0; i < nodes.size(); ++i)
            for (const QJsonValue &child : nodes.at(i).toObject()["children"].toArray())
                parentOf.insert(child.toInt(), i);
        QSet<int> jointNodes;
        for (const QJsonValue &joint : joints)
            jointNodes.insert(joint.toInt());
        int posedJoint = -1;
        for (int j = 0; j < joints.size(); ++j) {
            int depth = 0;
            for (int n = parentOf.value(joints.at(j).toInt(), -1); n >= 0; n = parentOf.value(n, -1))
                depth += jointNodes.contains(n);
            if (depth > found->depth) {
                posedJoint = j;
                found->depth = depth;
            }
            if (depth >= minDepth)
                break;
        }
        const int posed = joints.at(posedJoint).toInt();  // the node turned
        QSet<int> below;  // the nodes the turn moves
        for (int i = 0; i < nodes.size(); ++i)
            for (int n = i; n >= 0; n = parentOf.value(n, -1))
                if (n == posed)
                    below.insert(i);

        // Every node named, so that the pose finds its bone.
        for (int i = 0; i < nodes.size(); ++i) {
            QJsonObject node = nodes.at(i).toObject();
            node["name"] = QStringLiteral("node%1").arg(i);
            nodes[i] = node;
        }
        QJsonObject named = json;
        named["nodes"] = nodes;
        const QByteArray bin = path.endsWith(QLatin1String(".glb")) ? buffers.value(0) : QByteArray();
        const QByteArray glb = GlbBuilder::container(QJsonDocument(named).toJson(), bin);
        QVERIFY2(import(write(QStringLiteral("real.glb"), glb)), qPrintable(path));
        KZBoneContainer *container = containers().value(0);
        QVERIFY(container);

        const QVector3D head = firstBinds[posedJoint].inverted().column(3).toVector3D();
        const QQuaternion turn = QQuaternion::fromAxisAndAngle(QVector3D(0.3f, 1.0f, 0.2f).normalized(), 40.0f);
        QMatrix4x4 about;
        about.translate(head);
        about.rotate(turn);
        about.translate(-head);
        QVERIFY(poseThroughVpd(container, QStringLiteral("node%1").arg(posed), turn));

        const QJsonArray meshList = json["meshes"].toArray();
        QSet<int> meshesSeen;
        for (int shownNode : shown) {
            // A mesh's primitives are mesh nodes after those of the meshes before it.
            const int mesh = nodes.at(shownNode)["mesh"].toInt();
            if (meshesSeen.contains(mesh))
                continue;
            meshesSeen.insert(mesh);
            const QJsonObject skin = skins.at(nodes.at(shownNode)["skin"].toInt()).toObject();
            const QJsonArray skinJoints = skin["joints"].toArray();
            const QVector<QMatrix4x4> inverseBind = inverseBindMatricesOf(json, buffers, skin);
            QCOMPARE(inverseBind.size(), skinJoints.size());
            int first = 0;
            for (int m = 0; m < mesh; ++m)
                first += meshList.at(m)["primitives"].toArray().size();
            const QJsonArray primitives = meshList.at(mesh)["primitives"].toArray();
            for (int p = 0; p < primitives.size(); ++p) {
                const QJsonObject attributes = primitives.at(p)["attributes"].toObject();
                if (!attributes.contains("JOINTS_0") || !attributes.contains("WEIGHTS_0"))
                    continue;
                KZMeshNode *node = meshes().value(first + p);
                QVERIFY(node);
                QCOMPARE(node->modifierStack().size(), 1);
                KZMeshNode *result = node->modifierStack().first().modifier->outputMesh();
                kzmod::refreshPositions(node);
                const QVector<float> positions = accessorValues(json, buffers, attributes["POSITION"].toInt());
                const QVector<float> jointValues = accessorValues(json, buffers, attributes["JOINTS_0"].toInt());
                const QVector<float> weights = accessorValues(json, buffers, attributes["WEIGHTS_0"].toInt());
                const int count = positions.size() / 3;
                QCOMPARE(jointValues.size(), count * 4);
                QCOMPARE(weights.size(), count * 4);
                QCOMPARE(result->vertexCount(), count);
                zvm::Vector3 low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
                for (int v = 0; v < count; ++v) {
                    const zvm::Vector3 q =
                        scenePoint(QVector3D(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]));
                    low = zvm::Vector3(std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z));
                    high = zvm::Vector3(std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z));
                }
                const float tolerance = 1e-3f * std::max(1.0f, (high - low).length());
                for (int v = 0; v < count; ++v) {
                    const QVector3D position(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]);
                    QVector3D expected;
                    float sum = 0.0f;
                    bool turned = false;
                    for (int k = 0; k < 4; ++k) {
                        const int j = int(jointValues[4 * v + k]);
                        if (weights[4 * v + k] == 0.0f)
                            continue;  // an empty slot, whatever joint it names
                        QVERIFY(j < skinJoints.size());
                        const bool moves = below.contains(skinJoints.at(j).toInt());
                        turned = turned || moves;
                        const QMatrix4x4 posedBind =
                            moves ? about * inverseBind[j].inverted() : inverseBind[j].inverted();
                        expected += weights[4 * v + k] * (posedBind * inverseBind[j]).map(position);
                        sum += weights[4 * v + k];
                    }
                    // Weights that do not add up to one count as their shares; a vertex without
                    // any stays where it is.
                    expected = sum > 0.0f ? expected / sum : position;
                    const zvm::Vector3 got = result->vertexPosition(v);
                    QVERIFY2(kztest::near(got, scenePoint(expected), tolerance),
                             qPrintable(QStringLiteral("%1 vertex %2 at %3 %4 %5")
                                            .arg(path).arg(v).arg(got.x).arg(got.y).arg(got.z)));
                    if (!turned) {
                        QVERIFY2(kztest::near(got, scenePoint(position), tolerance),
                                 qPrintable(QStringLiteral("%1 vertex %2 moved").arg(path).arg(v)));
                        ++found->still;
                    }
                    found->moved += (got - scenePoint(position)).length() > 10.0f * tolerance;
                }
            }
        }
    }

    // Calls check(path) for every glTF 2.0 file of assimp's test models, each in a fresh document,
    // until a check fails; false when the models are not installed.
    template <typename Check>
    bool eachAssimpGltfModel(Check check)
    {
        const QString root = QStringLiteral("/usr/share/assimp/models/glTF2");
        if (!QDir(root).exists())
            return false;
        QDirIterator it(root, {"*.glb", "*.gltf"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && !QTest::currentTestFailed()) {
            const QString path = it.next();
            cleanup();
            init();
            check(path);
        }
        return true;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
    }
    void cleanup()
    {
        m_doc.reset();
        m_dir.reset();
    }

    void imageNames_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("file part of the name")
            << QByteArray(R"({"images":[{"name":"textures/skin.png","uri":"a.png"},{"name":"a\\b.jpg","uri":"b.jpg"}]})")
            << QStringList{"skin.png", "b.jpg"};
        QTest::newRow("base colour of Body")
            << QByteArray(R"({"images":[{"uri":"a.png"}],"textures":[{"source":0}],
                 "materials":[{"name":"Body","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}]})")
            << QStringList{"Body_baseColor"};
        QTest::newRow("metallic-roughness and occlusion")
            << QByteArray(R"({"images":[{"uri":"a.png"}],"textures":[{"source":0}],
                 "materials":[{"name":"Suit","occlusionTexture":{"index":0},
                               "pbrMetallicRoughness":{"metallicRoughnessTexture":{"index":0}}}]})")
            << QStringList{"Suit_occlusionRoughnessMetallic"};
        QTest::newRow("first material names, unused third is image_2")
            << QByteArray(R"({"images":[{"uri":"a.png"},{"uri":"b.png"},{"uri":"c.png"}],
                 "textures":[{"source":0},{"source":1}],
                 "materials":[{"name":"A","emissiveTexture":{"index":0}},
                              {"name":"B","normalTexture":{"index":1},
                               "pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}]})")
            << QStringList{"A_emissive", "B_normal", "image_2"};
        QTest::newRow("unnamed material") << QByteArray(
            R"({"images":[{"uri":"a.png"}],"textures":[{"source":0}],"materials":[{"emissiveTexture":{"index":0}}]})")
                                          << QStringList{"image_0"};
        QTest::newRow("refused image is named by its user")
            << QByteArray(R"({"images":[{"name":"kept.png"}],"textures":[{"source":0}],
                 "materials":[{"name":"M","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}]})")
            << QStringList{"M_baseColor"};
        QTest::newRow("no images") << QByteArray(R"({"materials":[{"name":"M"}]})") << QStringList{};
    }
    void imageNames()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, names);
        QJsonObject document = QJsonDocument::fromJson(json).object();
        QVERIFY(!document.isEmpty());
        document["asset"] = QJsonObject{{"version", "2.0"}};
        QImage(2, 2, QImage::Format_RGB32).save(m_dir->filePath(QStringLiteral("a.png")));
        const QString path = write(QStringLiteral("names.glb"),
                                   GlbBuilder::container(QJsonDocument(document).toJson(), QByteArray()));
        QVERIFY(import(path));
        QStringList textures;
        for (int i = 0; i < m_doc->project()->textureCount(); ++i) {
            auto *texture = qobject_cast<KZEmbeddedTextureNode *>(m_doc->project()->texture(i));
            QVERIFY(texture);
            textures << texture->name();
            // External files are never read, even when they exist beside the file.
            QVERIFY(texture->image().isNull());
        }
        QCOMPARE(textures, names);
    }

    void imagesBecomeTexturesAndShadersUseThem()
    {
        // The imported textures get their tiles from the window's texture panel.
        m_doc.reset();
        m_doc = std::make_unique<kzscene::Document>(kzscene::Host::Window);
        GlbBuilder b;
        b.addPngImage(QStringLiteral("skin.png"), QSize(4, 2));
        b.append("images", QJsonObject{{"uri", "data:image/png;base64," + [] {
                                            QByteArray png;
                                            QBuffer buffer(&png);
                                            buffer.open(QIODevice::WriteOnly);
                                            QImage(3, 3, QImage::Format_RGB32).save(&buffer, "PNG");
                                            return QString::fromLatin1(png.toBase64());
                                        }()}});
        b.append("images", QJsonObject{{"name", "broken"}, {"uri", "data:image/png;base64,"}});
        b.addMaterial(QStringLiteral("Skin"), b.addTexture(0));
        b.addMaterial(QStringLiteral("Plain"));
        b.addMaterial(QStringLiteral("Inline"), b.addTexture(1));
        const QString path = write(QStringLiteral("t.glb"), b.glb());
        m_doc->project()->addNode(new KZEmbeddedTextureNode);
        QVERIFY(import(path));
        QVERIFY(import(path));
        KZProject *project = m_doc->project();
        QCOMPARE(project->textureCount(), 7);
        QCOMPARE(project->shaderCount(), 6);
        const QList<QSize> sizes{QSize(4, 2), QSize(3, 3), QSize(0, 0)};
        for (int run = 0; run < 2; ++run) {
            const int textureBase = 1 + 3 * run;
            for (int i = 0; i < 3; ++i) {
                auto *texture = qobject_cast<KZEmbeddedTextureNode *>(project->texture(textureBase + i));
                QCOMPARE(texture->image().size(), sizes.at(i));
                QCOMPARE(texture->textureItem()->name(), texture->name());
            }
            QCOMPARE(project->texture(textureBase)->name(), QStringLiteral("skin.png"));
            QCOMPARE(project->texture(textureBase + 2)->name(), QStringLiteral("image_2"));
            const auto shader = [&](int i) { return qobject_cast<KZBasicShaderNode *>(project->shader(3 * run + i)); };
            QCOMPARE(shader(0)->name(), QStringLiteral("Skin"));
            QCOMPARE(shader(0)->diffuseTexture, textureBase);
            QCOMPARE(shader(1)->diffuseTexture, -1);
            QCOMPARE(shader(2)->diffuseTexture, textureBase + 1);
        }
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // The images inside a GLB are read bounded: one wider than the load limit comes scaled down,
    // one whose header declares 100000 x 100000 pixels is left out before anything is decoded;
    // both are named in the status line and the log, and the rest of the file comes in.
    void largeImagesAreBounded()
    {
        GlbBuilder b;
        QByteArray wide;
        {
            QBuffer buffer(&wide);
            buffer.open(QIODevice::WriteOnly);
            QImage image(9000, 20, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            image.save(&buffer, "PNG");
        }
        b.append("images", QJsonObject{{"bufferView", b.addView(wide)}, {"mimeType", "image/png"}, {"name", "wide.png"}});
        b.append("images", QJsonObject{{"bufferView", b.addView(kztest::pngHeaderOnly(100000, 100000))},
                                       {"mimeType", "image/png"}, {"name", "huge.png"}});
        b.addMaterial(QStringLiteral("Wide"), b.addTexture(0));
        b.addMaterial(QStringLiteral("Huge"), b.addTexture(1));
        kztest::MessageCatcher log;
        QVERIFY(import(write(QStringLiteral("large.glb"), b.glb())));
        KZProject *project = m_doc->project();
        QCOMPARE(project->textureCount(), 2);
        QCOMPARE(qobject_cast<KZEmbeddedTextureNode *>(project->texture(0))->image().size(), QSize(8192, 18));
        QVERIFY(qobject_cast<KZEmbeddedTextureNode *>(project->texture(1))->image().isNull());
        QCOMPARE(project->shaderCount(), 2);
        QVERIFY(log.contains(QStringLiteral("wide.png is 9000 x 20 pixels: loaded scaled down to 8192 x 18 pixels")));
        const QString refused = QStringLiteral("huge.png was not loaded: it is 100000 x 100000 pixels, too large");
        QVERIFY(log.contains(refused));
        QVERIFY2(m_doc->status().contains(refused), qPrintable(m_doc->status()));
    }

    void meshesFromPrimitives()
    {
        GlbBuilder b;
        QVector<float> positions{1, 2, 3, 0, 0, 0, 0, 1, 0, 5, 5, 5};
        QJsonObject bare = b.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2});
        bare["mode"] = 1;  // lines, read as triangles
        b.addMesh(QStringLiteral("Body"),
                  QJsonArray{b.primitive(positions, {0.25f, 0.75f, 0, 0, 0, 1, 1, 1}, {0, 1, 2, 1, 2, 3, 0}, 2), bare});
        b.addMesh(QStringLiteral("Unused"), QJsonArray{b.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2})});
        for (int i = 0; i < 3; ++i)
            b.addMaterial(QStringLiteral("m%1").arg(i));
        // Two nodes use "Body": each places a copy of both its primitives.
        b.json["nodes"] = QJsonArray{QJsonObject{{"mesh", 0}, {"translation", QJsonArray{10, 0, 0}}},
                                     QJsonObject{{"mesh", 0}, {"scale", QJsonArray{2, 2, 2}}}};
        for (int i = 0; i < 5; ++i)
            m_doc->project()->addNode(new KZBasicShaderNode);
        QVERIFY(import(write(QStringLiteral("m.glb"), b.glb())));

        const QList<KZMeshNode *> list = meshes();
        QCOMPARE(list.size(), 5);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(list.at(i)->name(), QStringLiteral("Body"));
        QCOMPARE(list.at(4)->name(), QStringLiteral("Unused"));
        QCOMPARE(list.at(2)->vertexPosition(0), zvm::Vector3(-200, 400, 600));
        QCOMPARE(list.at(3)->faceCount(), 1);
        KZMeshNode *body = list.at(0);
        QCOMPARE(body->vertexCount(), 4);
        QCOMPARE(body->vertexPosition(0), zvm::Vector3(-1100, 200, 300));
        QCOMPARE(body->vertexPosition(3), zvm::Vector3(-1500, 500, 500));
        QCOMPARE(body->faceCount(), 2);  // the seventh index is dropped
        QCOMPARE(body->faceAt(1)->vertexIndices[2], 3);
        QCOMPARE(body->faceAt(0)->uvs[0], zvm::Vector2(0.25f, 0.75f));
        QCOMPARE(body->faceAt(1)->uvs[2], zvm::Vector2(1.0f, 1.0f));
        for (int f = 0; f < 2; ++f)
            QCOMPARE(body->faceShaderIndex(f), 7);  // material 2 after five shaders
        QCOMPARE(list.at(1)->faceCount(), 1);
        QCOMPARE(list.at(1)->faceShaderIndex(0), -1);
        QCOMPARE(list.at(1)->faceAt(0)->uvs[1], zvm::Vector2(0.0f, 0.0f));
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // A mesh that several nodes show comes in once per node, each copy where that node's world
    // transform puts it (its parents' transforms applied) and with the node's transform as its
    // own; the copies are meshes of their own, and the import is one undo step.
    void meshShownByEveryNode()
    {
        GlbBuilder b;
        b.addMaterial(QStringLiteral("Steel"));
        b.addMesh(QStringLiteral("Bolt"), QJsonArray{b.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2}, 0)});
        const double h = std::sqrt(0.5);
        b.json["nodes"] = QJsonArray{
            QJsonObject{{"name", "left"}, {"mesh", 0}, {"translation", QJsonArray{-1, 0, 0}}},
            QJsonObject{{"name", "arm"}, {"translation", QJsonArray{0, 2, 0}}, {"children", QJsonArray{2}}},
            QJsonObject{{"name", "turned"}, {"mesh", 0}, {"rotation", QJsonArray{0, 0, h, h}},
                        {"scale", QJsonArray{2, 2, 2}}},
            QJsonObject{{"name", "right"}, {"mesh", 0}, {"translation", QJsonArray{1, 0, 3}}},
        };
        const int steps = m_doc->stack()->count();
        QVERIFY(import(write(QStringLiteral("three.glb"), b.glb())));
        const QList<KZMeshNode *> list = meshes();
        QCOMPARE(list.size(), 3);
        // Per copy: where (0, 0, 0), (1, 0, 0) and (0, 1, 0) of the mesh land, in metres.
        const QVector<QVector<QVector3D>> expected{
            {{-1, 0, 0}, {0, 0, 0}, {-1, 1, 0}},
            // Turned 90 degrees about z and doubled below the arm raised by 2.
            {{0, 2, 0}, {0, 4, 0}, {-2, 2, 0}},
            {{1, 0, 3}, {2, 0, 3}, {1, 1, 3}},
        };
        const zvm::Vector3 stored[3] = {{0, 0, 0}, {-100, 0, 0}, {0, 100, 0}};
        for (int copy = 0; copy < 3; ++copy) {
            KZMeshNode *mesh = list.at(copy);
            QCOMPARE(mesh->name(), QStringLiteral("Bolt"));
            QCOMPARE(mesh->faceCount(), 1);
            QCOMPARE(mesh->faceShaderIndex(0), 0);
            for (int v = 0; v < 3; ++v) {
                const zvm::Vector3 want = scenePoint(expected[copy][v]);
                QVERIFY2(kztest::near(mesh->vertexPosition(v), want, 1e-3f),
                         qPrintable(QStringLiteral("copy %1 vertex %2 at %3").arg(copy).arg(v).arg(pointText(mesh->vertexPosition(v)))));
                QVERIFY2(kztest::near(localToWorld(mesh->localSRT(), stored[v]), want, 1e-3f),
                         qPrintable(QStringLiteral("copy %1 vertex %2").arg(copy).arg(v)));
            }
        }
        QCOMPARE(m_doc->stack()->count(), steps + 1);  // the shader and three meshes in one step
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // A primitive without indices: its vertices in order make the triangles (a remainder of one or
    // two vertices makes none), whatever its mode, as the indexed primitives are read.
    void primitiveWithoutIndices_data()
    {
        QTest::addColumn<int>("positions");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("faces");
        QTest::newRow("six positions, two triangles") << 6 << -1 << 2;
        QTest::newRow("mode triangles given") << 6 << 4 << 2;
        QTest::newRow("eight positions, the last two left") << 8 << -1 << 2;
        QTest::newRow("lines, read as triangles") << 6 << 1 << 2;
        QTest::newRow("two positions") << 2 << -1 << 0;
    }
    void primitiveWithoutIndices()
    {
        QFETCH(int, positions);
        QFETCH(int, mode);
        QFETCH(int, faces);
        GlbBuilder b;
        QVector<float> points;
        QVector<float> uvs;
        for (int v = 0; v < positions; ++v) {
            points << float(v) << float(v % 3 == 1) << float(v % 3 == 2);
            uvs << float(v) * 0.1f << 0.5f;
        }
        QJsonObject prim{{"attributes", QJsonObject{{"POSITION", b.addFloats(points, "VEC3", 3)},
                                                    {"TEXCOORD_0", b.addFloats(uvs, "VEC2", 2)}}}};
        if (mode >= 0)
            prim["mode"] = mode;
        b.addMesh(QStringLiteral("Soup"), QJsonArray{prim});
        b.json["nodes"] = QJsonArray{QJsonObject{{"mesh", 0}}};
        QVERIFY(import(write(QStringLiteral("soup.glb"), b.glb())));
        QCOMPARE(meshes().size(), 1);
        KZMeshNode *mesh = meshes().first();
        QCOMPARE(mesh->vertexCount(), positions);
        QCOMPARE(mesh->faceCount(), faces);
        for (int f = 0; f < faces; ++f) {
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(mesh->faceAt(f)->vertexIndices[c], 3 * f + c);
                QCOMPARE(mesh->faceAt(f)->uvs[c], zvm::Vector2(float(3 * f + c) * 0.1f, 0.5f));
            }
        }
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // Each mesh stands where its node's world transform puts it: translation, rotation and scale
    // of a parent and a matrix of its own, in centimetres with X mirrored; the mesh node's own
    // transform says the same. Each shader takes its material's base colour factor (white, the
    // format's default, without one); a textured material keeps its texture, which the view
    // multiplies by the colour.
    void meshesAndColoursFromTheirNodesAndMaterials()
    {
        GlbBuilder b;
        b.addPngImage(QStringLiteral("wood.png"));
        b.addMaterial(QStringLiteral("Orange"));
        b.addMaterial(QStringLiteral("Stained"), b.addTexture(0));
        b.addMaterial(QStringLiteral("Plain"));
        QJsonArray materials = b.json.value("materials").toArray();
        for (int m : {0, 1}) {
            QJsonObject material = materials.at(m).toObject();
            QJsonObject pbr = material.value("pbrMetallicRoughness").toObject();
            pbr["baseColorFactor"] = m == 0 ? QJsonArray{1.0, 0.5, 0.0, 1.0} : QJsonArray{0.5, 0.5, 0.5, 0.25};
            material["pbrMetallicRoughness"] = pbr;
            materials[m] = material;
        }
        b.json["materials"] = materials;
        b.addMesh(QStringLiteral("Hand"), QJsonArray{b.primitive({1, 0, 0, 0, 0, 1, 0, 0, 0}, {}, {0, 1, 2}, 0)});
        b.addMesh(QStringLiteral("Free"), QJsonArray{b.primitive({1, 0, 0, 0, 1, 0, 0, 0, 0}, {}, {0, 1, 2}, 1)});
        const double h = std::sqrt(0.5);
        // Arm: moved, turned 90 degrees about y, scaled by 2; Hand below it, raised 1 by a matrix.
        b.json["nodes"] = QJsonArray{
            QJsonObject{{"name", "Arm"}, {"translation", QJsonArray{1, 2, 3}}, {"rotation", QJsonArray{0, h, 0, h}},
                        {"scale", QJsonArray{2, 2, 2}}, {"children", QJsonArray{1}}},
            QJsonObject{{"name", "Hand"}, {"mesh", 0},
                        {"matrix", QJsonArray{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}}},
            QJsonObject{{"name", "Free"}, {"mesh", 1}},
        };
        QVERIFY(import(write(QStringLiteral("placed.glb"), b.glb())));
        const QList<KZMeshNode *> list = meshes();
        QCOMPARE(list.size(), 2);
        KZMeshNode *hand = list.at(0);
        // (1, 0, 0) -> raised (1, 1, 0) -> scaled (2, 2, 0) -> turned (0, 2, -2) -> moved (1, 4, 1).
        QVERIFY2(kztest::near(hand->vertexPosition(0), zvm::Vector3(-100, 400, 100), 1e-3f), qPrintable(pointText(hand->vertexPosition(0))));
        // (0, 0, 1) -> (0, 1, 1) -> (0, 2, 2) -> (2, 2, 0) -> (3, 4, 3).
        QVERIFY2(kztest::near(hand->vertexPosition(1), zvm::Vector3(-300, 400, 300), 1e-3f), qPrintable(pointText(hand->vertexPosition(1))));
        QVERIFY(kztest::near(hand->vertexPosition(2), zvm::Vector3(-100, 400, 300), 1e-3f));
        // The node's transform takes the stored points, mapped, to the same places.
        const zvm::Vector3 stored[3] = {{-100, 0, 0}, {0, 0, 100}, {0, 0, 0}};
        for (int v = 0; v < 3; ++v)
            QVERIFY2(kztest::near(localToWorld(hand->localSRT(), stored[v]), hand->vertexPosition(v), 1e-3f),
                     qPrintable(pointText(localToWorld(hand->localSRT(), stored[v]))));
        QVERIFY(kztest::near(list.at(1)->vertexPosition(1), zvm::Vector3(0, 100, 0), 1e-4f));

        KZProject *project = m_doc->project();
        QCOMPARE(project->shaderCount(), 3);
        const auto shader = [&](int i) { return qobject_cast<KZBasicShaderNode *>(project->shader(i)); };
        QCOMPARE(shader(0)->diffuse.rgba(), QColor::fromRgbF(1.0, 0.5, 0.0).rgba());
        QCOMPARE(shader(0)->diffuseTexture, -1);
        QCOMPARE(shader(1)->diffuse.rgba(), QColor::fromRgbF(0.5, 0.5, 0.5, 0.25).rgba());
        QCOMPARE(shader(1)->diffuseTexture, 0);
        QCOMPARE(shader(2)->diffuse.rgba(), QColor(255, 255, 255).rgba());
    }

    void numbersAsWritten_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<float>("value");
        QTest::newRow("zero, large exponent") << QByteArray("0.000e200") << 0.0f;
        QTest::newRow("zero, exponent 126") << QByteArray("0e126") << 0.0f;
        QTest::newRow("minus zero, exponent 300") << QByteArray("-0E300") << 0.0f;
        QTest::newRow("two, long form") << QByteArray("0.0000000000000000000000002e25") << 2.0f;
        QTest::newRow("integer") << QByteArray("3") << 3.0f;
    }
    // A number is read as its text says, however it is written: the mesh is moved along x by
    // the node's translation (a zero with a large exponent once read as 7.7e53).
    void numbersAsWritten()
    {
        QFETCH(QByteArray, text);
        QFETCH(float, value);
        GlbBuilder b;
        b.addMesh(QStringLiteral("Moved"), QJsonArray{b.primitive({1, 0, 0, 0, 1, 0, 0, 0, 0}, {}, {0, 1, 2})});
        b.json["nodes"] = QJsonArray{QJsonObject{{"name", "Moved"}, {"mesh", 0}, {"translation", QJsonArray{1234.5, 0, 0}}}};
        b.addPngImage(QStringLiteral("wood.png"));  // the images make the reader rewrite the document
        QJsonObject document = b.json;
        document["buffers"] = QJsonArray{QJsonObject{{"byteLength", b.bin.size()}}};
        QByteArray json = QJsonDocument(document).toJson(QJsonDocument::Compact);
        QVERIFY(json.contains("1234.5"));
        json.replace("1234.5", text);
        QVERIFY(import(write(QStringLiteral("numbers.glb"), GlbBuilder::container(json, b.bin))));
        const QList<KZMeshNode *> list = meshes();
        QCOMPARE(list.size(), 1);
        // (1, 0, 0) moved by (value, 0, 0), in centimetres with x mirrored.
        const zvm::Vector3 got = list.at(0)->vertexPosition(0);
        QVERIFY2(kztest::near(got, zvm::Vector3(-100.0f * (1.0f + value), 0, 0), 1e-3f), qPrintable(pointText(got)));
    }

    // A GLB written by Blender: a turned, moved and scaled cube with an orange material, a cube
    // parented to it with a transform of its own, and a turned cube on its own. Each mesh comes in
    // where Blender shows it (Blender's z up is the file's y, in metres) and the material orange.
    void blenderSceneComesInPlaced()
    {
        const QString blender = kzblender::program();
        if (blender.isEmpty())
            QSKIP("Blender is not installed");
        const QString script = m_dir->filePath(QStringLiteral("scene.py"));
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"PY(
import bpy, bmesh, sys, json
argv = sys.argv[sys.argv.index('--') + 1:]
glb, out = argv[0], argv[1]
bpy.ops.wm.read_factory_settings(use_empty=True)
mat = bpy.data.materials.new('Orange')
mat.use_nodes = True
mat.node_tree.nodes['Principled BSDF'].inputs['Base Color'].default_value = (1.0, 0.3, 0.0, 1.0)
def cube(name, size):
    me = bpy.data.meshes.new(name)
    bm = bmesh.new()
    bmesh.ops.create_cube(bm, size=size)
    bm.to_mesh(me)
    bm.free()
    ob = bpy.data.objects.new(name, me)
    bpy.context.scene.collection.objects.link(ob)
    return ob
parent = cube('Parent', 1.0)
parent.location = (1, 2, 3)
parent.rotation_euler = (0.3, 0.5, 0.7)
parent.scale = (1.5, 1.5, 1.5)
parent.data.materials.append(mat)
child = cube('Child', 0.5)
child.parent = parent
child.location = (2, 0, 0)
child.rotation_euler = (0, 0, 0.8)
child.scale = (1, 2, 1)
lone = cube('Lone', 1.0)
lone.location = (-3, 0, 1)
lone.rotation_euler = (1.0, 0, 0)
bpy.context.view_layer.update()
json.dump({o.name: [list(o.matrix_world @ v.co) for v in o.data.vertices] for o in (parent, child, lone)}, open(out, 'w'))
bpy.ops.export_scene.gltf(filepath=glb, export_format='GLB')
)PY");
        }
        const QString glb = m_dir->filePath(QStringLiteral("scene.glb"));
        const QString shown = m_dir->filePath(QStringLiteral("shown.json"));
        const kzblender::Run ran = kzblender::run(blender, QStringLiteral("--python"), script, {glb, shown});
        QVERIFY2(ran.succeeded(), ran.output.constData());
        if (!QFileInfo::exists(glb) && ran.output.contains("No module named 'numpy'"))
            QSKIP("Blender's glTF exporter needs numpy (python3-numpy), which is not installed");
        QJsonObject places;
        QVERIFY(kzblender::readObject(shown, &places));
        QCOMPARE(places.size(), 3);

        QVERIFY(import(glb));
        const QList<KZMeshNode *> list = meshes();
        QCOMPARE(list.size(), 3);
        for (KZMeshNode *mesh : list) {
            const QJsonArray points = places.value(mesh->name()).toArray();
            QVERIFY2(points.size() == 8, qPrintable(mesh->name()));
            // Blender's (x, y, z) is the file's (x, z, -y): (-100 x, 100 z, -100 y) in the scene.
            QVector<zvm::Vector3> expected;
            for (const QJsonValue &p : points) {
                const QJsonArray a = p.toArray();
                expected << zvm::Vector3(float(-100.0 * a.at(0).toDouble()), float(100.0 * a.at(2).toDouble()),
                                         float(-100.0 * a.at(1).toDouble()));
            }
            QSet<int> met;
            for (int v = 0; v < mesh->vertexCount(); ++v) {
                int nearest = -1;
                for (int e = 0; e < expected.size(); ++e)
                    if ((expected[e] - mesh->vertexPosition(v)).length() < 0.05f)
                        nearest = e;
                QVERIFY2(nearest >= 0, qPrintable(mesh->name() + pointText(mesh->vertexPosition(v))));
                met.insert(nearest);
            }
            QCOMPARE(met.size(), 8);
        }
        auto *orange = qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(0));
        QVERIFY(orange);
        QCOMPARE(orange->name(), QStringLiteral("Orange"));
        QCOMPARE(orange->diffuse.red(), 255);
        QVERIFY2(std::abs(orange->diffuse.green() - 77) <= 1, qPrintable(orange->diffuse.name()));
        QCOMPARE(orange->diffuse.blue(), 0);
    }

    // Index widths and an interleaved view with a stride give the same mesh.
    void accessorLayouts_data()
    {
        QTest::addColumn<int>("indexType");
        QTest::addColumn<bool>("interleaved");
        QTest::newRow("u8") << int(kztest::GlbUByte) << false;
        QTest::newRow("u16") << int(kztest::GlbUShort) << false;
        QTest::newRow("u32") << int(kztest::GlbUInt) << false;
        QTest::newRow("u16, interleaved") << int(kztest::GlbUShort) << true;
    }
    void accessorLayouts()
    {
        QFETCH(int, indexType);
        QFETCH(bool, interleaved);
        GlbBuilder b;
        QJsonObject attributes;
        if (interleaved) {
            QVector<float> both;
            for (int v = 0; v < 4; ++v)
                both << quadPositions.mid(3 * v, 3) << quadUVs.mid(2 * v, 2);
            const int view = b.addView(GlbBuilder::bytesOf(both), 20);
            attributes["POSITION"] = b.addAccessor(view, kztest::GlbFloat, 4, "VEC3");
            attributes["TEXCOORD_0"] = b.addAccessor(view, kztest::GlbFloat, 4, "VEC2", 12);
        } else {
            attributes["POSITION"] = b.addFloats(quadPositions, "VEC3", 3);
            attributes["TEXCOORD_0"] = b.addFloats(quadUVs, "VEC2", 2);
        }
        b.addMesh("Quad", QJsonArray{QJsonObject{{"attributes", attributes},
                                                 {"indices", b.addIndices(quadIndices, indexType)}}});
        QVERIFY(import(write(QStringLiteral("q.glb"), b.glb())));
        KZMeshNode *mesh = meshes().value(0);
        QVERIFY(mesh);
        QCOMPARE(mesh->vertexCount(), 4);
        QCOMPARE(mesh->vertexPosition(2), zvm::Vector3(-100, 100, 0));
        QCOMPARE(mesh->faceCount(), 2);
        for (int f = 0; f < 2; ++f) {
            for (int c = 0; c < 3; ++c) {
                const int v = mesh->faceAt(f)->vertexIndices[c];
                QCOMPARE(v, int(quadIndices.at(3 * f + c)));
                QCOMPARE(mesh->faceAt(f)->uvs[c], zvm::Vector2(quadUVs.at(2 * v), quadUVs.at(2 * v + 1)));
            }
        }
    }

    void bonesFromSkins_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("bones");  // "name:parent" in tree order; empty: no container
        QTest::addColumn<QVector<float>>("translation");  // of the last bone
        const QByteArray chain = R"("nodes":[{"name":"n0"},{"name":"n1"},{"name":"n2","children":[3]},
                                   {"name":"n3","children":[4]},{"name":"n4","translation":[0.1,1.2,-0.05]}])";
        QTest::newRow("chained joints") << "{" + chain + R"(,"skins":[{"joints":[2,3,4]}]})"
                                        << QStringList{"n2:", "n3:n2", "n4:n3"} << QVector<float>{-10, 120, -5};
        QTest::newRow("no skins") << "{" + chain + "}" << QStringList{} << QVector<float>{};
        QTest::newRow("group node between joints")
            << QByteArray(R"({"nodes":[{"name":"a","children":[1]},{"name":"group","children":[2]},{"name":"b"}],
                 "skins":[{"joints":[0,2]}]})")
            << QStringList{"a:", "group:a", "b:group"} << QVector<float>{0, 0, 0};
        QTest::newRow("mesh node between joints")
            << QByteArray(R"({"meshes":[{"name":"m","primitives":[]}],
                 "nodes":[{"name":"a","children":[1]},{"name":"body","mesh":0,"children":[2]},{"name":"b"}],
                 "skins":[{"joints":[0,2]}]})")
            << QStringList{"a:", "b:"} << QVector<float>{0, 0, 0};
        QTest::newRow("matrix gives the placement")
            << QByteArray(R"({"nodes":[{"name":"a","children":[1]},
                 {"name":"b","matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,1,0,1]}],"skins":[{"joints":[0,1]}]})")
            << QStringList{"a:", "b:a"} << QVector<float>{0, 100, 0};
        QTest::newRow("child listed before its parent")
            << QByteArray(R"({"nodes":[{"name":"b"},{"name":"a","children":[0]}],"skins":[{"joints":[0,1]}]})")
            << QStringList{"a:", "b:a"} << QVector<float>{0, 0, 0};
        QTest::newRow("skin without joints")
            << QByteArray(R"({"nodes":[{"name":"a"}],"skins":[{"joints":[]}]})") << QStringList{} << QVector<float>{};
    }
    void bonesFromSkins()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, bones);
        QFETCH(QVector<float>, translation);
        QJsonObject document = QJsonDocument::fromJson(json).object();
        QVERIFY(!document.isEmpty());
        document["asset"] = QJsonObject{{"version", "2.0"}};
        QVERIFY(import(write(QStringLiteral("b.glb"), GlbBuilder::container(QJsonDocument(document).toJson(), {}))));
        const QList<KZBoneContainer *> list = containers();
        if (bones.isEmpty()) {
            QVERIFY(list.isEmpty());
            return;
        }
        QCOMPARE(list.size(), 1);
        QCOMPARE(boneOutline(list.first()), bones);
        KZBone *last = nullptr;
        for (KZBone *bone : list.first()->bones())
            if (bone && bone->name() == bones.last().section(QLatin1Char(':'), 0, 0))
                last = bone;
        QVERIFY(last);
        QVERIFY(kztest::near(last->translation, zvm::Vector3(translation[0], translation[1], translation[2]), 1e-4f));
    }

    // The file gives no tails: a bone with child joints points at the centre of their heads, as
    // long as the way to the nearest (one child joint: its tail on that joint's head); a bone
    // without one (a head, a forearm, a shin) continues its parent bone at the parent's length,
    // in the bone's data and as the view draws it. Children on opposite sides give no centre, and
    // a root bone without child joints keeps the default shape (along -z, 100 long). Expected:
    // "name: direction x y z, length" in scene terms (x mirrored, centimetres).
    void boneTailsAsBlenderPlacesThem_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("chain")
            << QByteArray(R"({"nodes":[{"name":"a","children":[1],"translation":[0,1,0]},)"
                          R"({"name":"b","children":[2],"translation":[0.5,0,0]},)"
                          R"({"name":"c","translation":[0,0,0.25]}],"skins":[{"joints":[0,1,2]}]})")
            << QStringList{"a: -1 0 0, 50", "b: 0 0 1, 25", "c: 0 0 1, 25"};
        QTest::newRow("fork")
            << QByteArray(R"({"nodes":[{"name":"a","children":[1,2],"translation":[0,1,0]},)"
                          R"({"name":"b","translation":[0.5,0,0]},{"name":"c","translation":[0,-0.25,0]}],)"
                          R"("skins":[{"joints":[0,1,2]}]})")
            << QStringList{"a: -0.894427 -0.447214 0, 25", "b: -0.894427 -0.447214 0, 25", "c: -0.894427 -0.447214 0, 25"};
        QTest::newRow("children on opposite sides")
            << QByteArray(R"({"nodes":[{"name":"a","children":[1,2],"translation":[0,1,0]},)"
                          R"({"name":"b","translation":[0.5,0,0]},{"name":"c","translation":[-0.5,0,0]}],)"
                          R"("skins":[{"joints":[0,1,2]}]})")
            << QStringList{"a: 0 0 -1, 100", "b: 0 0 -1, 100", "c: 0 0 -1, 100"};
        QTest::newRow("group between joints")
            << QByteArray(R"({"nodes":[{"name":"a","children":[1],"translation":[0,1,0]},)"
                          R"({"name":"g","children":[2],"translation":[0,0,-0.5]},)"
                          R"({"name":"b","translation":[0,0.5,0]}],"skins":[{"joints":[0,2]}]})")
            << QStringList{"a: 0 0 -1, 50", "g: 0 1 0, 50", "b: 0 1 0, 50"};
        QTest::newRow("leaf listed before its parent")
            << QByteArray(R"({"nodes":[{"name":"b","translation":[0,0,0.3]},{"name":"a","children":[2]},)"
                          R"({"name":"m","children":[0],"translation":[0,0.3,0]}],"skins":[{"joints":[0,1,2]}]})")
            << QStringList{"a: 0 1 0, 30", "m: 0 0 1, 30", "b: 0 0 1, 30"};
        QTest::newRow("lone root") << QByteArray(R"({"nodes":[{"name":"a","translation":[0,1,0]}],"skins":[{"joints":[0]}]})")
                                   << QStringList{"a: 0 0 -1, 100"};
    }
    void boneTailsAsBlenderPlacesThem()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, expected);
        QJsonObject document = QJsonDocument::fromJson(json).object();
        QVERIFY(!document.isEmpty());
        document["asset"] = QJsonObject{{"version", "2.0"}};
        QVERIFY(import(write(QStringLiteral("t.glb"), GlbBuilder::container(QJsonDocument(document).toJson(), {}))));
        const QList<KZBoneContainer *> list = containers();
        QCOMPARE(list.size(), 1);
        QHash<QString, KZBone *> bones;
        for (KZBone *bone : list.first()->bones())
            bones.insert(bone->name(), bone);
        QCOMPARE(bones.size(), expected.size());
        for (const QString &line : expected) {
            const QString name = line.section(QLatin1Char(':'), 0, 0);
            const QStringList numbers = line.section(QLatin1Char(':'), 1).split(QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts);
            QCOMPARE(numbers.size(), 4);
            const zvm::Vector3 direction(numbers[0].toFloat(), numbers[1].toFloat(), numbers[2].toFloat());
            const KZBone *bone = bones.value(name);
            QVERIFY2(bone, qPrintable(name));
            const zvm::Vector3 tail = bone->restHead() + direction * numbers[3].toFloat();
            QVERIFY2(kztest::near(bone->restTail(), tail, 0.01f),
                     qPrintable(name + QStringLiteral(": tail ") + pointText(bone->restTail()) + QStringLiteral(" for ") + pointText(tail)));
            QVERIFY2(kztest::near(bone->tailPosition(), tail, 0.01f), qPrintable(name + QStringLiteral(" as drawn")));
        }
    }

    // Each bone's head is its joint's place in scene space, its parents' transforms applied (the
    // pose its skin was bound in when the skin says so), where the mesh has it.
    void skeletonHeadsInSceneSpace_data()
    {
        QTest::addColumn<QString>("nodeForm");
        QTest::addColumn<bool>("inverseBindMatrices");
        QTest::newRow("rotated and scaled parents") << QStringLiteral("trs") << true;
        QTest::newRow("transforms as matrices") << QStringLiteral("matrices") << true;
        QTest::newRow("without inverse bind matrices") << QStringLiteral("trs") << false;
        QTest::newRow("nodes away from the bind pose") << QStringLiteral("none") << true;
    }
    void skeletonHeadsInSceneSpace()
    {
        QFETCH(QString, nodeForm);
        QFETCH(bool, inverseBindMatrices);
        QVERIFY(import(write(QStringLiteral("s.glb"), rotatedSkeletonGlb(nodeForm, inverseBindMatrices))));
        const QList<KZBoneContainer *> list = containers();
        QCOMPARE(list.size(), 1);
        QCOMPARE(boneOutline(list.first()), (QStringList{"Root:", "Mid:Root", "Tip:Mid"}));
        // The mesh's corners lie on the heads: (0.5, 1, 0), (0.5, 2, 0) and (0.5, 2, 1) in metres.
        const QHash<QString, zvm::Vector3> expected{{"Root", {-50, 100, 0}}, {"Mid", {-50, 200, 0}},
                                                   {"Tip", {-50, 200, 100}}};
        KZMeshNode *mesh = meshes().value(0);
        QVERIFY(mesh);
        for (KZBone *bone : list.first()->hierarchy()) {
            const zvm::Vector3 head = expected.value(bone->name());
            QVERIFY2(kztest::near(bone->translation, head, 0.01f), qPrintable(bone->name()));
            int corner = 0;
            for (; corner < 3 && !kztest::near(mesh->vertexAt(corner)->position, head, 0.01f); ++corner) {
            }
            QVERIFY2(corner < 3, qPrintable(bone->name()));
        }
    }

    // The skinned files of assimp's test models: every bone's head is the origin of its joint's
    // bind pose (the inverse of its inverse bind matrix), within a thousandth of the model's size.
    void skinnedRealFiles()
    {
        int checked = 0;
        const bool installed = eachAssimpGltfModel([&](const QString &path) {
            bool fileChecked = false;
            checkBoundHeads(path, &fileChecked);
            checked += fileChecked;
        });
        if (!installed)
            QSKIP("assimp-testmodels is not installed");
        if (QTest::currentTestFailed())
            return;
        if (checked == 0)
            QSKIP("no skinned glTF 2.0 file among assimp's test models");
        qInfo("%d skinned files checked", checked);
    }

    // The skinned files of assimp's test models: turning a joint (the first below another joint)
    // about its head with a VPD pose moves the skin as the file's own skinning does.
    void skinnedRealFilesFollowAPose()
    {
        int checked = 0;
        const bool installed = eachAssimpGltfModel([&](const QString &path) {
            PosedSkin found;
            checkPosedSkin(path, 1, &found);
            if (QTest::currentTestFailed() || found.depth < 0)
                return;
            QVERIFY2(found.moved > 0, qPrintable(path));
            ++checked;
        });
        if (!installed)
            QSKIP("assimp-testmodels is not installed");
        if (QTest::currentTestFailed())
            return;
        if (checked == 0)
            QSKIP("no skinned glTF 2.0 file among assimp's test models");
        qInfo("%d skinned files posed", checked);
    }

    // Skinned models other modellers made, their skeletons three levels deep and more, written as
    // GLB by Assimp's glTF exporter: every bone's head is where the skin binds its joint, and
    // turning a bone with two or more bones above it moves the skin as the GLB's own skinning does
    // and leaves the vertices weighted only to other bones in place.
    void skinsOfOtherModellers_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("FBX huesitos") << QStringLiteral("FBX/huesitos.fbx");
        QTest::newRow("FBX animation_with_skeleton") << QStringLiteral("FBX/animation_with_skeleton.fbx");
        QTest::newRow("X Testwuson") << QStringLiteral("X/Testwuson.X");
        QTest::newRow("X BCN_Epileptic") << QStringLiteral("X/BCN_Epileptic.X");
    }
    void skinsOfOtherModellers()
    {
        QFETCH(QString, model);
        const QString source = QStringLiteral("/usr/share/assimp/models/") + model;
        if (!QFile::exists(source))
            QSKIP("assimp-testmodels is not installed");
        Assimp::Importer importer;
        // At most four weights a vertex, as JOINTS_0 and WEIGHTS_0 hold.
        const aiScene *scene =
            importer.ReadFile(source.toStdString(), aiProcess_Triangulate | aiProcess_LimitBoneWeights);
        QVERIFY2(scene, importer.GetErrorString());
        QTemporaryDir out;
        const QString glb = out.filePath(QStringLiteral("model.glb"));
        Assimp::Exporter exporter;
        if (exporter.Export(scene, "glb2", glb.toStdString()) != aiReturn_SUCCESS)
            QSKIP(qPrintable(QStringLiteral("Assimp's glTF exporter cannot write %1: %2")
                                 .arg(model, QString::fromUtf8(exporter.GetErrorString()))));

        bool checked = false;
        checkBoundHeads(glb, &checked);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(checked, "the GLB binds no joint");
        cleanup();
        init();
        PosedSkin found;
        checkPosedSkin(glb, 2, &found);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(found.depth >= 2, qPrintable(QStringLiteral("the deepest joint has %1 above it").arg(found.depth)));
        QVERIFY(found.moved > 0);
        QVERIFY(found.still > 0);
    }

    // A skinned mesh comes in bound to its bones: posing one with a VPD pose moves the vertices
    // weighted to it (and to the bones below it) as the glTF's own skinning does, each joint's
    // posed world matrix times its inverse bind matrix, and leaves the others in place. Undo takes
    // the binding back with the rest of the import.
    void skinFollowsPosedBones_data()
    {
        QTest::addColumn<int>("jointType");
        QTest::addColumn<int>("weightType");
        QTest::addColumn<int>("posed");  // the joint turned
        QTest::newRow("float weights, Mid turned") << int(kztest::GlbUByte) << int(kztest::GlbFloat) << 1;
        QTest::newRow("float weights, Root turned") << int(kztest::GlbUByte) << int(kztest::GlbFloat) << 0;
        QTest::newRow("float weights, Tip turned") << int(kztest::GlbUShort) << int(kztest::GlbFloat) << 2;
        QTest::newRow("normalized byte weights") << int(kztest::GlbUShort) << int(kztest::GlbUByte) << 1;
        QTest::newRow("normalized short weights") << int(kztest::GlbUByte) << int(kztest::GlbUShort) << 1;
    }
    void skinFollowsPosedBones()
    {
        QFETCH(int, jointType);
        QFETCH(int, weightType);
        QFETCH(int, posed);
        QVector<float> weights;
        const int before = m_doc->stack()->count();
        QVERIFY(import(write(QStringLiteral("skin.glb"), skinnedSkeletonGlb(jointType, weightType, &weights))));
        KZMeshNode *mesh = meshes().value(0);
        KZBoneContainer *container = containers().value(0);
        QVERIFY(mesh && container);
        QCOMPARE(mesh->vertexCount(), skinnedVertexCount);
        auto *tag = qobject_cast<KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT));
        QVERIFY(tag);
        QCOMPARE(mesh->modifierStack().size(), 1);
        auto *deform = qobject_cast<KZModBoneDeformNode *>(mesh->modifierStack().first().modifier);
        QVERIFY(deform);

        // One entry per vertex and bone, the weight as stored (a bone named twice gets the sum).
        QCOMPARE(weightLines(tag), skinnedWeightLines);

        // At rest the skin is the mesh as stored.
        kzmod::refreshPositions(mesh);
        KZMeshNode *result = deform->outputMesh();
        QVERIFY(result);
        QCOMPARE(result->vertexCount(), skinnedVertexCount);
        for (int v = 0; v < skinnedVertexCount; ++v)
            QVERIFY2(kztest::near(result->vertexPosition(v), scenePoint(skinnedVertices[v].position), 1e-3f),
                     qPrintable(QString::number(v)));

        // The joint turned in its own frame, as an animation of the file would; for the bone, the
        // same turn in the scene's axes (the document's with X mirrored).
        const QQuaternion turn = QQuaternion::fromAxisAndAngle(QVector3D(0.3f, 1.0f, 0.2f).normalized(), 40.0f);
        QQuaternion frame;
        for (int j = 0; j <= posed; ++j)
            frame = frame * skeletonJoints[j].rotation;
        const QQuaternion world = frame * turn * frame.inverted();
        QVERIFY(poseThroughVpd(container, skeletonJoints[posed].name, world));
        kzmod::refreshPositions(mesh);

        const QVector<QMatrix4x4> bind = skeletonWorlds();
        const QVector<QMatrix4x4> posedWorlds = skeletonWorlds(posed, turn);
        const float tolerance = 1e-3f * 200.0f;  // the mesh spans about two metres
        for (int v = 0; v < skinnedVertexCount; ++v) {
            const SkinnedVertex &vertex = skinnedVertices[v];
            QVector3D expected;
            bool follows = false;
            for (int k = 0; k < 4; ++k) {
                const float w = weights[v * 4 + k];
                if (w == 0.0f)
                    continue;
                const int j = int(vertex.joints[k]);
                expected += w * (posedWorlds[j] * bind[j].inverted()).map(vertex.position);
                follows = follows || j >= posed;  // the posed joint or one below it
            }
            const zvm::Vector3 rest = scenePoint(vertex.position);
            const zvm::Vector3 got = result->vertexPosition(v);
            QVERIFY2(kztest::near(got, scenePoint(expected), tolerance),
                     qPrintable(QStringLiteral("vertex %1 at %2 %3 %4").arg(v).arg(got.x).arg(got.y).arg(got.z)));
            if (follows)
                QVERIFY2((got - rest).length() > 1.0f, qPrintable(QString::number(v)));
            else
                QVERIFY2(kztest::near(got, rest, 1e-3f), qPrintable(QString::number(v)));
        }

        // The pose and then the import undone: nothing of it is left; redone, the mesh is bound.
        const int after = m_doc->stack()->count();
        while (m_doc->stack()->index() > before)
            m_doc->stack()->undo();
        QCOMPARE(meshes().size(), 0);
        QCOMPARE(containers().size(), 0);
        QCOMPARE(m_doc->listsOutOfStep(), QString());
        while (m_doc->stack()->index() < after)
            m_doc->stack()->redo();
        QCOMPARE(meshes().value(0), mesh);
        QVERIFY(!tag->isDeleted());
        QCOMPARE(mesh->modifierStack().size(), 1);
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // Running out of memory at any undo step of a skinned import takes the whole import back, the
    // binding included: no half-bound mesh is left. Given enough, the import ends with the mesh
    // bound.
    // Weights that do not add up to one come in as their shares of their sum, large ones too.
    void weightsAsShares_data()
    {
        QTest::addColumn<float>("scale");
        QTest::newRow("halved") << 0.5f;
        QTest::newRow("a third more") << 1.33f;
        QTest::newRow("near the largest float") << std::numeric_limits<float>::max();
    }
    void weightsAsShares()
    {
        QFETCH(float, scale);
        const SkinEdit scaled = [scale](GlbBuilder &b, QJsonObject &attributes) {
            QVector<float> weights;
            for (const SkinnedVertex &v : skinnedVertices)
                for (float w : v.weights)
                    weights << w * scale;
            attributes["WEIGHTS_0"] = b.addFloats(weights, QStringLiteral("VEC4"), 4);
        };
        const QByteArray glb = skinnedSkeletonGlb(kztest::GlbUByte, kztest::GlbFloat, nullptr, scaled);
        QVERIFY(import(write(QStringLiteral("skin.glb"), glb)));
        KZMeshNode *mesh = meshes().value(0);
        QVERIFY(mesh);
        auto *tag = qobject_cast<KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT));
        QVERIFY(tag);
        QCOMPARE(weightLines(tag), skinnedWeightLines);
    }

    void outOfMemoryLeavesNoHalfBoundMesh()
    {
        KZScriptedDialogs dialogs;
        const QString path = write(QStringLiteral("skin.glb"), skinnedSkeletonGlb(kztest::GlbUByte, kztest::GlbFloat));
        const QString counts = sceneCounts();
        bool finished = false;
        int failures = 0;
        for (int n = 1; n < 100 && !finished; ++n) {
            kzmemory::failAllocationCheck(n);
            finished = kzRunGuardingMemory(m_doc->solution(), QStringLiteral("Not enough memory."),
                                           [&] { import(path); });
            kzmemory::failAllocationCheck(0);
            if (finished)
                break;
            ++failures;
            QCOMPARE(sceneCounts(), counts);
            QCOMPARE(m_doc->listsOutOfStep(), QString());
            for (KZMeshNode *mesh : m_doc->project()->meshes())
                QVERIFY(mesh->isDeleted() || (!mesh->findTag(N_TAGBONEWEIGHT) && mesh->modifierStack().isEmpty()));
        }
        QVERIFY(finished);
        // The tag and the modifier are the last two steps: the runs before failed at each of them.
        QVERIFY(failures >= 2);
        KZMeshNode *mesh = meshes().value(0);
        QVERIFY(mesh && mesh->findTag(N_TAGBONEWEIGHT));
        QCOMPARE(mesh->modifierStack().size(), 1);
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // A skin that does not fit its mesh is dropped with a line in the log (the mesh and the
    // skeleton come in unbound); an accessor that breaks the document refuses it as a whole.
    void badSkinWeights_data()
    {
        QTest::addColumn<SkinEdit>("edit");
        QTest::addColumn<bool>("refused");
        const auto weightAccessor = [](float bad) {
            return SkinEdit([bad](GlbBuilder &b, QJsonObject &attributes) {
                QVector<float> weights;
                for (const SkinnedVertex &v : skinnedVertices)
                    weights << v.weights[0] << v.weights[1] << v.weights[2] << v.weights[3];
                weights[13] = bad;
                attributes["WEIGHTS_0"] = b.addFloats(weights, "VEC4", 4);
            });
        };
        const auto accessorCount = [](const char *attribute, int count) {
            return SkinEdit([attribute, count](GlbBuilder &b, QJsonObject &attributes) {
                const int index = attributes[attribute].toInt();
                QJsonArray accessors = b.json["accessors"].toArray();
                QJsonObject a = accessors[index].toObject();
                a["count"] = count;
                accessors[index] = a;
                b.json["accessors"] = accessors;
            });
        };
        QTest::newRow("joint past the skin's joints") << SkinEdit([](GlbBuilder &b, QJsonObject &attributes) {
            const auto joint = [](int v, int k) { return v == 3 && k == 1 ? 3u : skinnedVertices[v].joints[k]; };
            attributes["JOINTS_0"] = b.addAccessor(b.addView(jointBytes(kztest::GlbUByte, joint)), kztest::GlbUByte,
                                                   skinnedVertexCount, "VEC4");
        }) << false;
        QTest::newRow("fewer weights than positions") << accessorCount("WEIGHTS_0", skinnedVertexCount - 1) << false;
        QTest::newRow("fewer joints than positions") << accessorCount("JOINTS_0", skinnedVertexCount - 2) << false;
        QTest::newRow("weight not a number") << weightAccessor(qQNaN()) << false;
        QTest::newRow("infinite weight") << weightAccessor(qInf()) << false;
        QTest::newRow("negative weight") << weightAccessor(-0.5f) << false;
        QTest::newRow("joints as floats") << SkinEdit([](GlbBuilder &b, QJsonObject &attributes) {
            const auto joint = [](int v, int k) { return skinnedVertices[v].joints[k]; };
            attributes["JOINTS_0"] = b.addAccessor(b.addView(jointBytes(kztest::GlbFloat, joint)), kztest::GlbFloat,
                                                   skinnedVertexCount, "VEC4");
        }) << false;
        QTest::newRow("weights without joints") << SkinEdit([](GlbBuilder &, QJsonObject &attributes) {
            attributes.remove("JOINTS_0");
        }) << false;
        QTest::newRow("weights past their view") << accessorCount("WEIGHTS_0", skinnedVertexCount + 1) << true;
        QTest::newRow("joints naming no accessor") << SkinEdit([](GlbBuilder &, QJsonObject &attributes) {
            attributes["JOINTS_0"] = 99;
        }) << true;
    }
    void badSkinWeights()
    {
        QFETCH(SkinEdit, edit);
        QFETCH(bool, refused);
        m_doc->addMesh(QStringLiteral("Before"));
        const QString counts = sceneCounts();
        kztest::MessageCatcher log;
        const QByteArray glb = skinnedSkeletonGlb(kztest::GlbUByte, kztest::GlbFloat, nullptr, edit);
        const bool imported = import(write(QStringLiteral("bad.glb"), glb));
        QCOMPARE(imported, !refused);
        if (refused) {
            QVERIFY2(log.contains(QStringLiteral("Unknown Error.")), qPrintable(log.lines().join('\n')));
            QVERIFY2(statusText().startsWith(QStringLiteral("bad.glb cannot be imported: accessor ")), qPrintable(statusText()));
            QCOMPARE(sceneCounts(), counts);
            return;
        }
        QVERIFY2(log.contains(QStringLiteral("skin weights of mesh \"Body\" dropped")), qPrintable(log.lines().join('\n')));
        KZMeshNode *body = nullptr;
        for (KZMeshNode *mesh : meshes())
            body = mesh->name() == QLatin1String("Body") ? mesh : body;
        QVERIFY(body);
        QCOMPARE(body->vertexCount(), skinnedVertexCount);
        QVERIFY(!body->findTag(N_TAGBONEWEIGHT));
        QVERIFY(body->modifierStack().isEmpty());
        QCOMPARE(boneOutline(containers().value(0)), (QStringList{"Root:", "Mid:Root", "Tip:Mid"}));
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // A skin's chain of joints: the skeleton's hierarchy is derived once for the whole import,
    // not once per bone, and comes out as the file says; undoing and redoing the import, one
    // step, brings the whole hierarchy back.
    void skinChainBuildsTheHierarchyOnce()
    {
        constexpr int n = 40;
        GlbBuilder b;
        QJsonArray nodes;
        QJsonArray joints;
        for (int i = 0; i < n; ++i) {
            QJsonObject node{{"name", QStringLiteral("j%1").arg(i)}, {"translation", QJsonArray{0, 0.1, 0}}};
            if (i + 1 < n)
                node["children"] = QJsonArray{i + 1};
            nodes.append(node);
            joints.append(i);
        }
        b.json["nodes"] = nodes;
        b.json["skins"] = QJsonArray{QJsonObject{{"joints", joints}}};
        QVERIFY(import(write(QStringLiteral("chain.glb"), b.glb())));
        QCOMPARE(containers().size(), 1);
        KZBoneContainer *container = containers().first();
        QVERIFY2(container->hierarchyRebuilds() <= 2, qPrintable(QString::number(container->hierarchyRebuilds())));
        QVERIFY(!container->isHierarchyHeld());
        QCOMPARE(m_doc->stack()->text(m_doc->stack()->count() - 1), QStringLiteral("Import glTF"));
        const auto checkChain = [&](int live) {
            const QList<KZBone *> hierarchy = container->hierarchy();
            QCOMPARE(hierarchy.size(), live);
            for (int k = 0; k < live; ++k) {
                KZBone *bone = hierarchy.at(k);
                QCOMPARE(bone->name(), QStringLiteral("j%1").arg(k));
                QCOMPARE(bone->index, k);
                QCOMPARE(bone->depth, k);
                QCOMPARE(bone->ctrlParent(), k ? hierarchy.at(k - 1) : nullptr);
                QCOMPARE(bone->children.size(), k + 1 < live ? 1 : 0);
            }
        };
        checkChain(n);
        m_doc->stack()->undo();
        QVERIFY(containers().isEmpty());
        m_doc->stack()->redo();
        checkChain(n);
    }

    // A skinned mesh that a node shows without its skin, or whose skin weights nothing, stays
    // unbound; a mesh of two skinned nodes takes the first node's skin.
    void skinsOfNodes()
    {
        GlbBuilder b;
        QByteArray joints;
        QVector<float> weights;
        for (int v = 0; v < 3; ++v) {
            joints += QByteArray("\x00\x01\x00\x00", 4);
            weights << 0.25f << 0.75f << 0 << 0;
        }
        const auto skinned = [&](const QVector<float> &w) {
            QJsonObject prim = b.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2});
            QJsonObject attributes = prim["attributes"].toObject();
            attributes["JOINTS_0"] = b.addAccessor(b.addView(joints), kztest::GlbUByte, 3, "VEC4");
            attributes["WEIGHTS_0"] = b.addFloats(w, "VEC4", 4);
            prim["attributes"] = attributes;
            return prim;
        };
        b.addMesh(QStringLiteral("Shared"), QJsonArray{skinned(weights)});
        b.addMesh(QStringLiteral("Plain"), QJsonArray{skinned(weights)});
        b.addMesh(QStringLiteral("Weightless"), QJsonArray{skinned(QVector<float>(12, 0.0f))});
        b.json["nodes"] = QJsonArray{
            QJsonObject{{"name", "a"}}, QJsonObject{{"name", "b"}}, QJsonObject{{"name", "c"}},
            QJsonObject{{"mesh", 0}, {"skin", 1}}, QJsonObject{{"mesh", 0}, {"skin", 0}},
            QJsonObject{{"mesh", 1}}, QJsonObject{{"mesh", 2}, {"skin", 0}}};
        b.json["skins"] = QJsonArray{QJsonObject{{"joints", QJsonArray{0, 1}}}, QJsonObject{{"joints", QJsonArray{2, 1}}}};
        QVERIFY(import(write(QStringLiteral("n.glb"), b.glb())));
        QHash<QString, KZMeshNode *> byName;
        for (KZMeshNode *mesh : meshes())
            byName.insert(mesh->name(), mesh);
        auto *shared = qobject_cast<KZTagBoneWeight *>(byName.value("Shared")->findTag(N_TAGBONEWEIGHT));
        QVERIFY(shared);
        QStringList entries;
        for (int i = 0; i < shared->entryCount(); ++i)
            entries << QStringLiteral("%1 %2").arg(shared->entryAt(i).index).arg(shared->entryAt(i).bone->name());
        QCOMPARE(entries, (QStringList{"0 c", "0 b", "1 c", "1 b", "2 c", "2 b"}));
        QCOMPARE(byName.value("Shared")->modifierStack().size(), 1);
        for (const char *name : {"Plain", "Weightless"}) {
            QVERIFY2(!byName.value(name)->findTag(N_TAGBONEWEIGHT), name);
            QVERIFY2(byName.value(name)->modifierStack().isEmpty(), name);
        }
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // The VRM file imports as the same content in a GLB; the import is one undo step, which one
    // undo takes back whole and one redo brings back.
    void vrmImportsAsGlbAndUndoesWhole()
    {
        const QString glb = write(QStringLiteral("f.glb"), fixtureGlb(false));
        const QString vrm = write(QStringLiteral("f.vrm"), fixtureGlb(true));
        QString glbCounts;
        {
            kztest::MessageCatcher log;
            QVERIFY(import(glb));
            QVERIFY(log.lines().contains(QStringLiteral("GLB")));
            glbCounts = sceneCounts();
        }
        m_doc.reset();
        m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
        const QString before = sceneCounts();
        {
            kztest::MessageCatcher log;
            QVERIFY(import(vrm));
            QVERIFY(log.lines().contains(QStringLiteral("VRM")));
            QVERIFY(log.lines().contains(QStringLiteral("extensions  1")));
        }
        QCOMPARE(sceneCounts(), glbCounts);
        QCOMPARE(sceneCounts(), QStringLiteral("3 textures, 2 shaders, 2 meshes, 1 skeletons, 1 steps"));
        QCOMPARE(boneOutline(containers().first()), (QStringList{"hips:", "spine:hips", "head:spine"}));
        QCOMPARE(m_doc->listsOutOfStep(), QString());

        // The counts of the scene, the undone step aside.
        const auto scene = [this] { return sceneCounts().section(QStringLiteral(", "), 0, 3); };
        m_doc->stack()->undo();
        QCOMPARE(scene(), before.section(QStringLiteral(", "), 0, 3));
        QVERIFY(!m_doc->stack()->canUndo());
        QCOMPARE(m_doc->listsOutOfStep(), QString());
        m_doc->stack()->redo();
        QCOMPARE(sceneCounts(), glbCounts);
        QCOMPARE(boneOutline(containers().first()), (QStringList{"hips:", "spine:hips", "head:spine"}));
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // An import that runs out of memory on the way is taken back whole, however many nodes it had
    // added and whatever the undo stack's limit (the window keeps 32 steps by default), and one
    // that succeeds is one step: one undo removes every node it added.
    void outOfMemoryTakesTheWholeImportBack()
    {
        m_doc->stack()->setUndoLimit(32);
        GlbBuilder b;
        b.addMesh(QStringLiteral("Chip"), QJsonArray{b.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2})});
        QJsonArray nodes;
        for (int n = 0; n < 100; ++n)
            nodes.append(QJsonObject{{"mesh", 0}, {"translation", QJsonArray{n, 0, 0}}});
        b.json["nodes"] = nodes;
        const QString path = write(QStringLiteral("chips.glb"), b.glb());
        m_doc->addMesh(QStringLiteral("Before"));
        const QString counts = sceneCounts();
        KZScriptedDialogs dialogs;
        kzmemory::failAllocationCheck(90);
        const bool finished = kzRunGuardingMemory(m_doc->solution(), QStringLiteral("Not enough memory."),
                                                  [&] { import(path); });
        kzmemory::failAllocationCheck(0);
        QVERIFY(!finished);
        QCOMPARE(sceneCounts(), counts);
        QCOMPARE(m_doc->listsOutOfStep(), QString());

        QVERIFY(import(path));
        QCOMPARE(meshes().size(), 101);
        m_doc->stack()->undo();
        QCOMPARE(sceneCounts().section(QStringLiteral(", "), 0, 3), counts.section(QStringLiteral(", "), 0, 3));
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // Morph targets are not imported: the meshes that have them are named in the status line and
    // the log, and the rest of the file comes in.
    void morphTargetsAreNamed()
    {
        GlbBuilder b;
        const auto morphed = [&b] {
            QJsonObject prim = b.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2});
            prim["targets"] = QJsonArray{QJsonObject{{"POSITION", b.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3)}}};
            return prim;
        };
        b.addMesh(QStringLiteral("Face"), QJsonArray{morphed()});
        b.addMesh(QStringLiteral("Plain"), QJsonArray{b.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2})});
        b.addMesh(QString(), QJsonArray{morphed()});
        const QString path = write(QStringLiteral("morphs.glb"), b.glb());
        kztest::MessageCatcher log;
        QVERIFY(import(path));
        QCOMPARE(meshes().size(), 3);
        const QString note = QStringLiteral("morphs.glb: the morph targets of \"Face\", mesh 2 were left out: glTF morph "
                                            "targets are not imported.");
        QVERIFY2(log.contains(note), qPrintable(log.lines().join('\n')));
        QCOMPARE(statusText(), note);

        // A file without morph targets says nothing of them.
        kztest::MessageCatcher quiet;
        QVERIFY(import(write(QStringLiteral("plain.glb"), fixtureGlb())));
        QVERIFY2(!quiet.contains(QStringLiteral("morph")), qPrintable(quiet.lines().join('\n')));
    }

    // Only the first UV map of a mesh comes in: the meshes with a second one are named in the
    // status line and the log, and so are those whose base colour texture lies on the second map
    // (it is shown on the first), in one message with the morph targets' note; the rest of the
    // file comes in.
    void secondUVMapsAreNamed()
    {
        GlbBuilder b;
        const int decal = b.addMaterial(QStringLiteral("Decal"), b.addTexture(b.addPngImage(QStringLiteral("paint"))));
        const int painted = b.addMaterial(QStringLiteral("Painted"), b.addTexture(b.addPngImage(QStringLiteral("wood"))));
        QJsonArray materials = b.json["materials"].toArray();
        QJsonObject material = materials[decal].toObject();
        material["pbrMetallicRoughness"] =
            QJsonObject{{"baseColorTexture", QJsonObject{{"index", decal}, {"texCoord", 1}}}};
        materials[decal] = material;
        b.json["materials"] = materials;
        const QVector<float> corners{0, 0, 0, 1, 0, 0, 0, 1, 0};
        const QVector<float> uvs{0, 0, 1, 0, 0, 1};
        const auto twoMaps = [&](int material, bool morphed) {
            QJsonObject prim = b.primitive(corners, uvs, {0, 1, 2}, material);
            QJsonObject attributes = prim["attributes"].toObject();
            attributes["TEXCOORD_1"] = b.addFloats(uvs, "VEC2", 2);
            prim["attributes"] = attributes;
            if (morphed)
                prim["targets"] = QJsonArray{QJsonObject{{"POSITION", b.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3)}}};
            return prim;
        };
        b.addMesh(QStringLiteral("Sticker"), QJsonArray{twoMaps(decal, false)});
        b.addMesh(QStringLiteral("Baked"), QJsonArray{twoMaps(painted, true)});
        b.addMesh(QStringLiteral("Plain"), QJsonArray{b.primitive(corners, uvs, {0, 1, 2}, painted)});
        const QString path = write(QStringLiteral("uvs.glb"), b.glb());
        kztest::MessageCatcher log;
        QVERIFY(import(path));
        QCOMPARE(meshes().size(), 3);
        const QStringList notes{
            QStringLiteral("uvs.glb: the morph targets of \"Baked\" were left out: glTF morph targets are not imported."),
            QStringLiteral("uvs.glb: the second UV map of \"Sticker\", \"Baked\" was left out: glTF meshes come in with "
                           "their first UV map only."),
            QStringLiteral("uvs.glb: the base colour texture of \"Sticker\" lies on the second UV map and is shown on the "
                           "first.")};
        for (const QString &note : notes)
            QVERIFY2(log.contains(note), qPrintable(log.lines().join('\n')));
        QCOMPARE(statusText(), notes.join(QLatin1Char(' ')));

        // A file with one UV map says nothing of them.
        kztest::MessageCatcher quiet;
        QVERIFY(import(write(QStringLiteral("plain.glb"), fixtureGlb())));
        QVERIFY2(!quiet.contains(QStringLiteral("UV map")), qPrintable(quiet.lines().join('\n')));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // What the status line and the log say after the file's name (empty: not compared).
        QTest::addColumn<QString>("reason");
        const auto withJson = [](const QByteArray &json) {
            QJsonObject document = QJsonDocument::fromJson(json).object();
            document["asset"] = QJsonObject{{"version", "2.0"}};
            return GlbBuilder::container(QJsonDocument(document).toJson(), {});
        };
        const auto quad = [](const std::function<void(GlbBuilder &, QJsonObject &)> &edit) {
            GlbBuilder b;
            QJsonObject prim = b.primitive(quadPositions, quadUVs, quadIndices);
            edit(b, prim);
            b.addMesh("Quad", QJsonArray{prim});
            return b.glb();
        };
        QTest::newRow("missing file") << "" << QByteArray() << QString("");
        QTest::newRow("empty path") << "-" << QByteArray() << QString("");
        QTest::newRow("GLB version 1") << "v1.glb" << GlbBuilder().glb(1) << QString("GLB version 1 is not supported.");
        QTest::newRow("malformed JSON") << "j.glb" << GlbBuilder::container(R"({"asset":{"version":"2.0"})", {}) << QString("the JSON chunk is malformed.");
        QTest::newRow("deep JSON") << "d.glb" << GlbBuilder::container(QByteArray(100000, '['), {}) << QString("the JSON is nested too deeply.");
        QTest::newRow("external buffer")
            << "e.glb" << withJson(R"({"buffers":[{"uri":"e.bin","byteLength":4}],"bufferViews":[{"buffer":0,"byteLength":4}]})") << QString("");
        QTest::newRow("accessor past its view") << "a.glb" << quad([](GlbBuilder &b, QJsonObject &) {
            QJsonArray accessors = b.json["accessors"].toArray();
            QJsonObject a = accessors[0].toObject();
            a["count"] = 5;
            accessors[0] = a;
            b.json["accessors"] = accessors;
        }) << QString("accessor 0 reaches past its view.");
        QTest::newRow("index naming no vertex") << "i.glb" << quad([](GlbBuilder &b, QJsonObject &prim) {
            prim["indices"] = b.addIndices({0, 1, 4});
        }) << QString("index 4 names no vertex of mesh \"Quad\".");
        QTest::newRow("texture source naming no image")
            << "s.glb"
            << withJson(R"({"textures":[{"source":0}],"materials":[{"name":"M","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}]})") << QString("");
        QTest::newRow("node its own ancestor")
            << "n.glb" << withJson(R"({"nodes":[{"children":[1]},{"children":[0]}]})") << QString("");
        QTest::newRow("child listed twice")
            << "c.glb" << withJson(R"({"nodes":[{"children":[2]},{"children":[2]},{}]})") << QString("node 2 is a child twice.");
        QTest::newRow("skin joint past the nodes")
            << "k.glb" << withJson(R"({"nodes":[{}],"skins":[{"joints":[0,1]}]})") << QString("skin \"\" names joint 1, which is no node.");
        QTest::newRow("joint placed beyond any float")
            << "f.glb"
            << withJson(R"({"nodes":[{"translation":[1e39,0,0],"children":[1]},{}],"skins":[{"joints":[0,1]}]})") << QString("");
        {
            // A mesh of 2^20 positions shown by 257 nodes: past the bound before any is mapped.
            GlbBuilder b;
            b.addMesh("Big", QJsonArray{QJsonObject{
                                 {"attributes", QJsonObject{{"POSITION", b.addFloats(QVector<float>(3 << 20, 0.5f), "VEC3", 3)}}}}});
            QJsonArray nodes;
            for (int n = 0; n < 257; ++n)
                nodes.append(QJsonObject{{"mesh", 0}});
            b.json["nodes"] = nodes;
            QTest::newRow("copies past the bound")
                << "x.glb" << b.glb()
                << QString("its nodes show 269484032 vertices in all, more than 268435456 can be imported.");
        }
        QTest::newRow("sparse accessor") << "p.glb" << quad([](GlbBuilder &b, QJsonObject &) {
            QJsonArray accessors = b.json["accessors"].toArray();
            QJsonObject a = accessors[0].toObject();
            a["sparse"] = QJsonObject{{"count", 1},
                                      {"indices", QJsonObject{{"bufferView", 2}, {"componentType", 5125}}},
                                      {"values", QJsonObject{{"bufferView", 0}}}};
            accessors[0] = a;
            b.json["accessors"] = accessors;
        }) << QString("accessor 0 is sparse.");
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        m_doc->addMesh(QStringLiteral("Before"));
        const QString counts = sceneCounts();
        QString path;
        if (name == QLatin1String("-"))
            path = QString();
        else if (name.isEmpty())
            path = m_dir->filePath(QStringLiteral("missing.glb"));
        else
            path = write(name, bytes);
        kztest::MessageCatcher log;
        QVERIFY(!import(path));
        // The status line and the log name the file and say what was wrong with it; the log keeps
        // its "Unknown Error." line for a file that was read.
        const QString said = name.isEmpty()  ? QStringLiteral("Could not read missing.glb: ")
                             : name == "-"   ? QStringLiteral("No glTF file was given to import.")
                                             : name + QStringLiteral(" cannot be imported: ");
        QVERIFY2(log.contains(said + reason), qPrintable(log.lines().join('\n')));
        QVERIFY2(statusText().startsWith(said + reason), qPrintable(statusText()));
        QVERIFY2(statusText().size() > said.size() || name == "-", qPrintable(statusText()));
        QVERIFY2(!name.endsWith(".glb") || log.contains(QStringLiteral("Unknown Error.")), qPrintable(log.lines().join('\n')));
        QCOMPARE(sceneCounts(), counts);
    }

    // A small file can show one mesh through many nodes: the copies are counted against the memory
    // budget before anything is built, each with what a mesh node of its own costs beside its
    // geometry. 2,000 copies of 1,000 triangles need about 1 GB, 3,000 copies of one triangle
    // some 15 MB; the room left above the reserve is smaller.
    void copiesBeyondTheBudgetAreRefused_data()
    {
        QTest::addColumn<int>("triangles");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("roomMb");
        QTest::newRow("2,000 copies of 1,000 triangles") << 1000 << 2000 << 56;
        QTest::newRow("3,000 copies of one triangle") << 1 << 3000 << 6;
    }
    void copiesBeyondTheBudgetAreRefused()
    {
        QFETCH(int, triangles);
        QFETCH(int, copies);
        QFETCH(int, roomMb);
        const QString path = write(QStringLiteral("many.glb"), copiesGlb(triangles, copies));
        m_doc->addMesh(QStringLiteral("Before"));
        const QString counts = sceneCounts();
        KZScriptedDialogs dialogs;
        kzmemory::returnFreeMemory();
        kzmemory::setExtraLimit(kzmemory::residentBytes() + 48 * (qint64(1) << 20) + roomMb * (qint64(1) << 20));
        const bool imported = import(path);
        kzmemory::setExtraLimit(0);
        QVERIFY(!imported);
        // An error the user must see: a message box as well.
        QCOMPARE(dialogs.asked.size(), 1);
        QVERIFY2(dialogs.asked.first().startsWith(QStringLiteral("message: Not enough memory to import many.glb.")),
                 qPrintable(dialogs.asked.first()));
        QVERIFY2(statusText().startsWith(QStringLiteral("Not enough memory to import many.glb. It needs about ")),
                 qPrintable(statusText()));
        QCOMPARE(sceneCounts(), counts);
    }

    // A small file whose nodes show a large mesh again and again is refused whatever memory is
    // free: 1,000 copies of 20,000 triangles (a file of some 700 KB) would take gigabytes, and so
    // would 335 copies of a grid of 20,000 triangles (a 250 KB file), side by side or chained: each
    // copy is counted at what a shown copy of that size takes, not at what its records alone do.
    void copiesThatWouldTakeGigabytesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("1,000 copies of 20,000 triangles") << copiesGlb(20000, 1000);
        QTest::newRow("335 copies of a 20,000-triangle grid") << gridCopiesGlb(100, 335, false);
        QTest::newRow("335 chained copies of a 20,000-triangle grid") << gridCopiesGlb(100, 335, true);
    }
    void copiesThatWouldTakeGigabytesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        {
            // Counted past the bound before any import is tried (one that is not refused would
            // build gigabytes).
            kzgltf::ImportModel model;
            QString reason;
            QVERIFY2(kzgltf::readGLB(bytes, model, &reason), qPrintable(reason));
            QVERIFY2(gltfRepeatBytes(model) > gltfMostRepeatBytes, qPrintable(QString::number(gltfRepeatBytes(model) >> 20)));
        }
        const QString path = write(QStringLiteral("chain.glb"), bytes);
        m_doc->addMesh(QStringLiteral("Before"));
        const QString counts = sceneCounts();
        KZScriptedDialogs dialogs;
        QVERIFY(!import(path));
        QCOMPARE(dialogs.asked.size(), 1);
        QVERIFY2(statusText().startsWith(QStringLiteral("chain.glb is not imported: its nodes show its meshes again and "
                                                        "again, and the copies would take about ")),
                 qPrintable(statusText()));
        QVERIFY2(statusText().endsWith(QStringLiteral("more than the 2,048 MB an import may spend on copies.")),
                 qPrintable(statusText()));
        QCOMPARE(sceneCounts(), counts);
    }

    // A text glTF document is refused by name, with the binary form to use instead; the scene stays.
    void textGltfIsRefusedByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray document = R"({"asset":{"version":"2.0"},"buffers":[{"uri":"t.bin","byteLength":4}]})";
        QTest::newRow(".gltf") << "t.gltf" << document;
        QTest::newRow("after a byte-order mark and blank lines") << "t.gltf" << "\xEF\xBB\xBF\r\n  \n" + document;
        QTest::newRow("named .glb") << "t.glb" << document;
    }
    void textGltfIsRefusedByName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        m_doc->addMesh(QStringLiteral("Before"));
        const QString counts = sceneCounts();
        kztest::MessageCatcher log;
        QVERIFY(!import(write(name, bytes)));
        const QString message = name + " is a text glTF file, which is not read: save the model as binary glTF "
                                       "(.glb) and import that.";
        QCOMPARE(statusText(), message);
        QVERIFY2(log.contains(message), qPrintable(log.lines().join('\n')));
        QCOMPARE(sceneCounts(), counts);
    }

    // Every glTF model of assimp's test files imports or is refused; none crashes.
    void realFiles()
    {
        const QString root = QStringLiteral("/usr/share/assimp/models");
        if (!QDir(root + QStringLiteral("/glTF2")).exists())
            QSKIP("assimp-testmodels is not installed");
        int imported = 0;
        int refused = 0;
        for (const QString &folder : {QStringLiteral("/glTF"), QStringLiteral("/glTF2")}) {
            QDirIterator it(root + folder, {"*.glb", "*.gltf", "*.vrm"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString counts = sceneCounts();
                kztest::MessageCatcher log;
                if (import(path)) {
                    ++imported;
                } else {
                    ++refused;
                    const bool text = log.contains(QStringLiteral("is a text glTF file, which is not read"));
                    QVERIFY2(text || log.contains(QStringLiteral("Unknown Error.")), qPrintable(path));
                    QVERIFY2(text || !path.endsWith(QLatin1String(".gltf")), qPrintable(path));
                    QCOMPARE(sceneCounts(), counts);
                    // The binary glTF 2.0 files all import but the one with infinite positions.
                    QVERIFY2(!path.endsWith(QLatin1String(".glb")) || !path.contains(QLatin1String("glTF2/"))
                                 || path.contains(QLatin1String("Infinites")),
                             qPrintable(path + QLatin1Char(' ') + log.lines().join(' ')));
                }
            }
        }
        qInfo("%d imported, %d refused", imported, refused);
        QVERIFY(imported > 0);
        QVERIFY(refused > 0);  // the text files
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // Assimp's engine shows 29 meshes through 67 nodes (115 primitives, 84,657 vertices in all):
    // every node's part comes in, and our binary FBX of it reaches Blender with every part.
    void engineComesInWithEveryPart()
    {
        const QString engine =
            QStringLiteral("/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb");
        if (!QFileInfo::exists(engine))
            QSKIP("assimp-testmodels is not installed");
        QVERIFY(import(engine));
        const QList<KZMeshNode *> list = meshes();
        qint64 vertices = 0;
        QSet<QString> places;
        for (KZMeshNode *mesh : list) {
            vertices += mesh->vertexCount();
            places.insert(pointText(mesh->translation));
        }
        QCOMPARE(list.size(), 115);
        QCOMPARE(vertices, qint64(84657));
        QVERIFY2(places.size() > 29, qPrintable(QString::number(places.size())));

        const QString blender = kzblender::program();
        if (blender.isEmpty())
            QSKIP("Blender is not installed");
        const QString fbx = m_dir->filePath(QStringLiteral("engine.fbx"));
        {
            KZExportFBX writer;
            writer.setFileFormat(-1);  // binary: Blender reads no ASCII FBX
            writer.setVersion("FBX201900");
            QVERIFY2(writer.exportFile(fbx), qPrintable(writer.errorString()));
        }
        const QString counted = m_dir->filePath(QStringLiteral("counted.txt"));
        const QString script = QStringLiteral("import bpy, sys\n"
                                              "argv = sys.argv[sys.argv.index('--') + 1:]\n"
                                              "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                                              "bpy.ops.import_scene.fbx(filepath=argv[0])\n"
                                              "meshes = [o for o in bpy.data.objects if o.type == 'MESH']\n"
                                              "open(argv[1], 'w').write('%d %d' % (len(meshes), "
                                              "sum(len(o.data.vertices) for o in meshes)))\n");
        const kzblender::Run ran = kzblender::run(blender, QStringLiteral("--python-expr"), script, {fbx, counted});
        QVERIFY(ran.finished);
        QFile file(counted);
        QVERIFY2(file.open(QIODevice::ReadOnly), ran.output.constData());
        QCOMPARE(QString::fromLatin1(file.readAll()), QStringLiteral("115 84657"));
    }

    // The humanoid's FBX and COLLADA as Blender reads them: every leaf bone (Head, forearms,
    // shins) points along its parent, and the Blob stands where the GLB has it, Blender's z up
    // being the file's y and x and z turned half about y as the scene writes them: its centre at
    // (2, 0, 0.3) metres in both files. Assimp reads the COLLADA's Blob at (2, 0.3, 0), y up.
    void blenderReadsTheHumanoidsExports()
    {
        QVERIFY(import(write(QStringLiteral("humanoid.glb"), humanoidGlb())));
        QCOMPARE(containers().size(), 1);
        const QString fbx = m_dir->filePath(QStringLiteral("humanoid.fbx"));
        const QString dae = m_dir->filePath(QStringLiteral("humanoid.dae"));
        for (const QString &path : {fbx, dae}) {
            KZExportFBX writer;
            writer.setBoneContainer(containers().first());
            writer.setFileFormat(path == fbx ? -1 : 8);
            writer.setVersion("FBX201900");
            writer.setScale(path == fbx ? 1.0f : 0.01f);  // FBX counts in centimetres, COLLADA in metres
            QVERIFY2(writer.exportFile(path), qPrintable(writer.errorString()));
        }
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(dae.toStdString(), 0);
        QVERIFY2(scene, importer.GetErrorString());
        const aiNode *blobNode = nullptr;
        std::function<void(const aiNode *)> find = [&](const aiNode *n) {
            if (QByteArray(n->mName.C_Str()).contains("Blob") && n->mNumMeshes > 0)
                blobNode = n;
            for (unsigned c = 0; c < n->mNumChildren; ++c)
                find(n->mChildren[c]);
        };
        find(scene->mRootNode);
        QVERIFY(blobNode);
        aiMatrix4x4 world;
        for (const aiNode *n = blobNode; n; n = n->mParent)
            world = n->mTransformation * world;
        aiVector3D low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
        for (unsigned i = 0; i < blobNode->mNumMeshes; ++i) {
            const aiMesh *m = scene->mMeshes[blobNode->mMeshes[i]];
            for (unsigned v = 0; v < m->mNumVertices; ++v) {
                const aiVector3D p = world * m->mVertices[v];
                low = aiVector3D(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
                high = aiVector3D(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
            }
        }
        const aiVector3D centre = (low + high) * 0.5f;
        QVERIFY2(kztest::near(zvm::Vector3(centre.x, centre.y, centre.z), zvm::Vector3(2, 0.3f, 0), 1e-3f),
                 qPrintable(pointText(zvm::Vector3(centre.x, centre.y, centre.z))));

        const QString blender = kzblender::program();
        if (blender.isEmpty())
            QSKIP("Blender is not installed");
        QJsonObject all;
        QVERIFY(readInBlender(blender, {fbx, dae}, &all));
        auto unit = [](const zvm::Vector3 &v) { return v * (1.0f / std::max(v.length(), 1e-9f)); };
        for (const QString &path : {fbx, dae}) {
            const QString format = QFileInfo(path).suffix();
            const QJsonObject bones = all.value(path).toObject().value(QStringLiteral("bones")).toObject();
            int leaves = 0;
            for (const char *name : {"Head", "Forearm.L", "Forearm.R", "Shin.L", "Shin.R"}) {
                const QString leaf = QString::fromLatin1(name);
                const QJsonArray bone = bones.value(leaf).toArray();
                const QJsonArray parent = bones.value(bone.at(2).toString()).toArray();
                QVERIFY2(!bone.isEmpty() && !parent.isEmpty(), qPrintable(format + QStringLiteral(": ") + leaf));
                const zvm::Vector3 along = unit(jsonPoint(bone.at(1)) - jsonPoint(bone.at(0)));
                const zvm::Vector3 parentAlong = unit(jsonPoint(parent.at(1)) - jsonPoint(parent.at(0)));
                QVERIFY2(along.dot(parentAlong) > 0.999f,
                         qPrintable(format + QStringLiteral(": ") + leaf + QStringLiteral(" points ") + pointText(along)
                                    + QStringLiteral(", its parent ") + pointText(parentAlong)));
                ++leaves;
            }
            QCOMPARE(leaves, 5);
            const QJsonArray blobs = all.value(path).toObject().value(QStringLiteral("blobs")).toArray();
            QCOMPARE(blobs.size(), 1);
            QVERIFY2(kztest::near(jsonPoint(blobs.at(0)), zvm::Vector3(2, 0, 0.3f), 1e-3f),
                     qPrintable(format + QStringLiteral(": the Blob at ") + pointText(jsonPoint(blobs.at(0)))));
        }
    }

    // The exports write the tails the import placed, not tails of their own: the fork's root "a"
    // (its children b and c 50 and 25 away) points at the centre of their heads, 25 long. Its FBX
    // node's y axis runs along that tail (readers draw a bone along its node's y axis), and its
    // COLLADA joint carries the tail, 0.25 m long, joined to neither child. Blender reads the
    // COLLADA's tail where the document has it, and the FBX's bone along it (the length is
    // Blender's own there: the mean of the ways to the children). A triangle skinned to "a" makes
    // the bones joints for the readers.
    void exportsWriteTheDocumentsTails()
    {
        GlbBuilder builder;
        QJsonObject prim = builder.primitive({0, 1, 0, 0.1f, 1, 0, 0, 1.1f, 0}, {}, {0, 1, 2});
        QJsonObject attributes = prim["attributes"].toObject();
        attributes["JOINTS_0"] = builder.addAccessor(builder.addView(GlbBuilder::bytesOf(QVector<quint16>(12, 0))),
                                                     kztest::GlbUShort, 3, "VEC4");
        attributes["WEIGHTS_0"] = builder.addFloats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, QStringLiteral("VEC4"), 4);
        prim["attributes"] = attributes;
        builder.addMesh(QStringLiteral("Skin"), QJsonArray{prim});
        builder.json["nodes"] = QJsonArray{
            QJsonObject{{"name", "a"}, {"children", QJsonArray{1, 2}}, {"translation", QJsonArray{0, 1, 0}}},
            QJsonObject{{"name", "b"}, {"translation", QJsonArray{0.5, 0, 0}}},
            QJsonObject{{"name", "c"}, {"translation", QJsonArray{0, -0.25, 0}}},
            QJsonObject{{"name", "Skin"}, {"mesh", 0}, {"skin", 0}}};
        builder.json["skins"] = QJsonArray{QJsonObject{{"joints", QJsonArray{0, 1, 2}}}};
        builder.json["scenes"] = QJsonArray{QJsonObject{{"nodes", QJsonArray{0, 3}}}};
        QVERIFY(import(write(QStringLiteral("fork.glb"), builder.glb())));
        QCOMPARE(containers().size(), 1);
        QHash<QString, KZBone *> bones;
        for (KZBone *bone : containers().first()->bones())
            bones.insert(bone->name(), bone);
        KZBone *a = bones.value(QStringLiteral("a"));
        QVERIFY(a && bones.contains(QStringLiteral("b")) && bones.contains(QStringLiteral("c")));
        const zvm::Vector3 head = a->restHead(), tail = a->restTail();
        const zvm::Vector3 centre = (bones.value(QStringLiteral("b"))->restHead() + bones.value(QStringLiteral("c"))->restHead()) * 0.5f;
        const zvm::Vector3 along = (centre - head) * (1.0f / (centre - head).length());
        QVERIFY2(kztest::near(tail, head + along * 25.0f, 0.01f), qPrintable(pointText(tail)));

        const QString fbx = m_dir->filePath(QStringLiteral("fork.fbx"));
        const QString dae = m_dir->filePath(QStringLiteral("fork.dae"));
        for (const QString &path : {fbx, dae}) {
            KZExportFBX writer;
            writer.setBoneContainer(containers().first());
            writer.setFileFormat(path == fbx ? -1 : 8);
            writer.setVersion("FBX201900");
            writer.setScale(path == fbx ? 1.0f : 0.01f);
            QVERIFY2(writer.exportFile(path), qPrintable(writer.errorString()));
        }
        // The FBX node's y axis, in file terms (z mirrored).
        KZFbxDocument read;
        KZFbxImporter importer;
        QVERIFY(importer.initialize(fbx, 0) && importer.import(read));
        const KZFbxNode *node = nullptr;
        for (const auto &object : read.objects())
            if (auto *n = dynamic_cast<const KZFbxNode *>(object.get()))
                if (n->name == "a" && n->skeleton() && !node)
                    node = n;
        QVERIFY(node);
        const KZFbxMatrix global = node->evaluateGlobalTransform();
        const zvm::Vector3 y = zvm::Vector3(float(global(0, 1)), float(global(1, 1)), float(global(2, 1)));
        const zvm::Vector3 wanted(along.x, along.y, -along.z);
        QVERIFY2(y.dot(wanted) / y.length() > 0.9999f, qPrintable(pointText(y) + QStringLiteral(" for ") + pointText(wanted)));
        // The COLLADA joints' notes for Blender: a's tip, and no child joined to it.
        QFile file(dae);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QStringList open;
        QHash<QString, zvm::Vector3> tipOf;
        QSet<QString> connected;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("node"))
                open << xml.attributes().value(QLatin1String("name")).toString();
            else if (xml.isEndElement() && xml.name() == QLatin1String("node") && !open.isEmpty())
                open.removeLast();
            else if (xml.isStartElement() && xml.name() == QLatin1String("connect") && open.size() >= 2)
                connected.insert(open.at(open.size() - 2) + QLatin1Char('/') + open.last());
            else if (xml.isStartElement() && xml.name().startsWith(QLatin1String("tip_")) && !open.isEmpty()) {
                const QChar axis = xml.name().at(4);
                const float value = xml.readElementText().toFloat();
                zvm::Vector3 &tip = tipOf[open.last()];
                (axis == QLatin1Char('x') ? tip.x : axis == QLatin1Char('y') ? tip.y : tip.z) = value;
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY2(std::abs(tipOf.value(QStringLiteral("a")).length() - 0.25f) < 1e-4f,
                 qPrintable(pointText(tipOf.value(QStringLiteral("a")))));
        QVERIFY2(!connected.contains(QStringLiteral("a/b")) && !connected.contains(QStringLiteral("a/c")),
                 qPrintable(QStringList(connected.values()).join(QLatin1Char(' '))));

        const QString blender = kzblender::program();
        if (blender.isEmpty())
            QSKIP("Blender is not installed");
        QJsonObject all;
        QVERIFY(readInBlender(blender, {fbx, dae}, &all));
        // Blender's z up is the scene's y; its y the scene's z; a centimetre is 0.01.
        const auto inBlender = [](const zvm::Vector3 &p) { return zvm::Vector3(p.x, p.z, p.y) * 0.01f; };
        for (const QString &path : {fbx, dae}) {
            const QJsonArray ends = all.value(path).toObject().value(QStringLiteral("bones")).toObject().value(QStringLiteral("a")).toArray();
            QVERIFY2(ends.size() == 3, qPrintable(path));
            const zvm::Vector3 readHead = jsonPoint(ends.at(0)), readTail = jsonPoint(ends.at(1));
            QVERIFY2(kztest::near(readHead, inBlender(head), 1e-4f), qPrintable(path + pointText(readHead)));
            const zvm::Vector3 way = readTail - readHead;
            const zvm::Vector3 wantedWay = inBlender(tail) - inBlender(head);
            QVERIFY2(way.dot(wantedWay) / (way.length() * wantedWay.length()) > 0.9999f,
                     qPrintable(path + QStringLiteral(": tail ") + pointText(readTail) + QStringLiteral(" for ") + pointText(inBlender(tail))));
            if (path == dae)
                QVERIFY2(kztest::near(readTail, inBlender(tail), 1e-4f), qPrintable(pointText(readTail)));
        }
    }

    // Truncations and byte flips of the fixture: a complete import or a clean refusal.
    void mutatedFiles()
    {
        const QByteArray original = fixtureGlb();
        QRandomGenerator random(93);
        const QString path = m_dir->filePath(QStringLiteral("mutant.glb"));
        int imported = 0;
        for (int run = 0; run < 400; ++run) {
            QByteArray bytes = original;
            const int kind = run % 3;
            if (kind == 0) {
                bytes.truncate(random.bounded(bytes.size()));
            } else {
                const int flips = kind == 1 ? 1 : 2 + random.bounded(8);
                for (int i = 0; i < flips; ++i)
                    bytes[random.bounded(bytes.size())] = char(random.bounded(256));
            }
            write(QStringLiteral("mutant.glb"), bytes);
            const QString counts = sceneCounts();
            kztest::MessageCatcher log;
            if (import(path)) {
                ++imported;
                QVERIFY(sceneCounts() != counts);
            } else {
                QCOMPARE(sceneCounts(), counts);
                QVERIFY(log.contains(QStringLiteral("Unknown Error.")));
            }
        }
        QVERIFY(imported > 0);
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }
};

KZ_TEST(tst_KZImportGLTF)
#include "tst_kzimportgltf.moc"
