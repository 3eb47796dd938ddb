/*
 * Builds a PMX model in memory from small record builders and turns it into file bytes. The
 * model() function fills the lists of one record and returns it by value, so a caller can alter
 * its own copy before handing it to bytes(), which writes whatever it is given. Records refer to
 * each other by position in their lists, so inserting or reordering a vertex, texture, bone, morph
 * or body shifts the numbers that later records hold. The builders check nothing, so those numbers
 * and the counts have to be kept consistent by hand.
 */
#pragma once

// What the PMX tests, the fuzz corpus and the benchmark share: a small model that uses every
// section, every deform type and every morph kind, built as records and written through the format
// layer. Header-only.

#include "io/pmx/kzpmxformat.h"

#include <QString>

namespace kzpmxfixture {

// The normal is the same for every vertex. The lists are copied without a bounds check, so they
// must fit the record's arrays, and slots past their end keep the record's defaults.
inline KZPmxVertex vertex(const zvm::Vector3 &position, const zvm::Vector2 &uv, quint8 deform,
                          std::initializer_list<qint32> bones, std::initializer_list<float> weights)
{
    KZPmxVertex v;
    v.position = position;
    v.normal = zvm::Vector3(0.0f, 0.0f, -1.0f);
    v.uv = uv;
    v.deformType = deform;
    int k = 0;
    for (qint32 b : bones)
        v.bones[k++] = b;
    // The counter serves both arrays and has to restart, as the weight list may be shorter than
    // the bone list.
    k = 0;
    for (float w : weights)
        v.weights[k++] = w;
    return v;
}

// A file triangle (a, b, c), stored as the reader stores it.
inline KZPmxFace triangle(qint32 a, qint32 b, qint32 c)
{
    KZPmxFace face;
    face.vertices[0] = a;
    face.vertices[1] = c;
    face.vertices[2] = b;
    return face;
}

// The values form one flat run, with a fixed number of floats for each index that depends on the
// kind; the caller must supply matching lengths.
inline KZPmxMorph morph(const QString &name, quint8 kind, const QVector<qint32> &indices, const QVector<float> &values)
{
    KZPmxMorph m;
    m.name = name;
    m.nameEnglish = name + QStringLiteral("_en");
    m.kind = kind;
    m.panel = 2;
    m.indices = indices;
    m.values = values;
    return m;
}

// Sets only what all bones share. Fields that a flag calls for, such as the tail bone or the grant
// parent, are left to the caller.
inline KZPmxBone bone(const QString &name, const zvm::Vector3 &position, qint32 parent, quint16 flags)
{
    KZPmxBone b;
    b.name = name;
    b.nameEnglish = name + QStringLiteral("_en");
    b.position = position;
    b.parent = parent;
    b.flags = flags;
    return b;
}

// Four bones (a root, a child with both grants, an IK bone with two links, a twist bone with local
// axes), four vertices of every deform type in two triangles of two materials, two textures, a
// vertex morph, an all-zero vertex morph and one morph of every other kind, two display frames,
// three rigid bodies (one on no bone) and three joints.
inline KZPmxModel model()
{
    KZPmxModel m;
    m.header.name = QStringLiteral("ミク");
    m.header.nameEnglish = QStringLiteral("Miku");
    m.header.comment = QStringLiteral("line one\r\n<b>line two</b>");
    m.header.commentEnglish = QStringLiteral("English\r\ncomment");
    m.mesh.appendVertex(vertex({0, 0, 0}, {0.0f, 0.0f}, 0, {0}, {1.0f}));
    // With two bones only the first weight is given and the second bone takes the rest: 0.25 on
    // bone 0 leaves 0.75 on bone 1.
    m.mesh.appendVertex(vertex({1, 0, 0}, {1.0f, 0.0f}, 1, {0, 1}, {0.25f}));
    // Bone 1 is listed twice at 0.5, so it carries the whole weight, while bones 2 and 3 are named
    // with no influence.
    m.mesh.appendVertex(vertex({0, 1, 0}, {0.0f, 1.0f}, 2, {1, 1, 2, 3}, {0.5f, 0.5f, 0.0f, 0.0f}));
    m.mesh.appendVertex(vertex({1, 1, 0}, {1.0f, 1.0f}, 3, {1, 2}, {0.5f}));
    m.mesh.appendFace(triangle(0, 1, 2));
    m.mesh.appendFace(triangle(1, 3, 2));
    m.textures << QStringLiteral("tex\\skin.png") << QStringLiteral("sphere.png");

    KZPmxMaterial skin;
    skin.name = QStringLiteral("skin");
    skin.specularPower = 0.5f;
    skin.flags = 0x11;
    skin.texture = 0;
    skin.sphereTexture = 1;
    skin.sphereMode = 2;
    skin.toonShared = 1;
    skin.toon = 3;
    skin.memo = QStringLiteral("memo");
    // Materials take consecutive runs of face corners, so the counts must add up to three per
    // triangle: 3 + 3 for the two faces, the first in skin and the second in cloth.
    skin.indexCount = 3;
    KZPmxMaterial cloth;
    cloth.name = QStringLiteral("cloth");
    cloth.specularPower = 37.9f;
    cloth.sphereTexture = 1;
    cloth.sphereMode = 1;
    cloth.toon = 1;
    cloth.indexCount = 3;
    m.materials << skin << cloth;

    KZPmxBone root = bone(QStringLiteral("center"), {0, 1, 0}, -1, KZPmxBone::Movable | KZPmxBone::Visible);
    root.tailOffset = zvm::Vector3(0, 0, 8);
    KZPmxBone granted = bone(QStringLiteral("arm"), {1, 1, 0}, 0,
                             KZPmxBone::TailIsBone | KZPmxBone::GrantRotation | KZPmxBone::GrantTranslation);
    // Points ahead to the IK bone, which is appended third.
    granted.tailBone = 2;
    granted.grantParent = 0;
    granted.grantRate = 0.5f;
    KZPmxBone ik = bone(QStringLiteral("leg IK"), {0, 0, 1}, 0, KZPmxBone::IK | KZPmxBone::ExternalParent);
    ik.externalKey = 7;
    ik.ikTarget = 1;
    ik.ikLoopCount = 40;
    ik.ikAngle = 0.5f;
    KZPmxIkLink limited;
    limited.bone = 1;
    limited.limited = true;
    limited.limit.lowerX = -0.5f;
    limited.limit.upperX = 0.25f;
    // Equal lower and upper limits leave this axis no range, unlike X and Z.
    limited.limit.lowerY = 0.0f;
    limited.limit.upperY = 0.0f;
    limited.limit.lowerZ = -0.1f;
    limited.limit.upperZ = 0.1f;
    KZPmxIkLink free;
    free.bone = 0;
    ik.ikLinks << limited << free;
    KZPmxBone twist = bone(QStringLiteral("twist"), {2, 1, 0}, 1, KZPmxBone::FixedAxis | KZPmxBone::LocalAxes);
    twist.fixedAxis = zvm::Vector3(1, 0, 0);
    twist.localX = zvm::Vector3(1, 0, 0);
    twist.localZ = zvm::Vector3(0, 0, 1);
    twist.tailOffset = zvm::Vector3(1, 0, 0);
    m.bones << root << granted << ik << twist;

    // Three floats go to each vertex here: vertex 0 moves by (0.1, 0, 0), vertex 1 stays put and
    // vertex 3 moves by (0, 0.2, 0).
    m.morphs << morph(QStringLiteral("smile"), KZPmxMorph::Vertex, {0, 1, 3}, {0.1f, 0, 0, 0, 0, 0, 0, 0.2f, 0})
             << morph(QStringLiteral("still"), KZPmxMorph::Vertex, {2}, {0, 0, 0})
             << morph(QStringLiteral("group"), KZPmxMorph::Group, {0}, {1.0f})
             << morph(QStringLiteral("pose"), KZPmxMorph::Bone, {1}, {0, 1, 0, 0, 0, 0, 1})
             << morph(QStringLiteral("uv"), KZPmxMorph::UV, {2}, {0.5f, 0, 0, 0})
             << morph(QStringLiteral("uv1"), 4, {3}, {0, 0.5f, 0, 0})
             << morph(QStringLiteral("paint"), KZPmxMorph::Material, {0}, QVector<float>(29, 0.25f));
    // Relies on the material morph being the last one appended; the other 28 values stay 0.25.
    m.morphs.last().values[0] = 1.0f;

    KZPmxFrame rootFrame;
    rootFrame.name = QStringLiteral("Root");
    rootFrame.special = 1;
    rootFrame.items << KZPmxFrameItem{0, 0};
    KZPmxFrame faces;
    faces.name = QStringLiteral("Exp");
    faces.special = 1;
    // The first number picks the list, 0 for bones and 1 for morphs, and the second is the
    // position in it. {1, 6} is the seventh morph, paint, and {0, 1} puts the arm bone between
    // morphs.
    faces.items << KZPmxFrameItem{1, 0} << KZPmxFrameItem{1, 2} << KZPmxFrameItem{1, 6} << KZPmxFrameItem{0, 1}
                << KZPmxFrameItem{1, 1};
    m.frames << rootFrame << faces;

    KZPmxRigidBody head;
    head.name = QStringLiteral("head");
    head.bone = 0;
    head.group = 3;
    head.noCollisionMask = 0x0001;
    head.shape = 1;
    head.size = zvm::Vector3(1, 2, 3);
    head.position = zvm::Vector3(0, 1, 0);
    head.mass = 2.0f;
    head.mode = 1;
    KZPmxRigidBody loose;
    loose.name = QStringLiteral("loose");
    loose.size = zvm::Vector3(1, 1, 1);
    KZPmxRigidBody arm;
    arm.name = QStringLiteral("arm body");
    arm.bone = 1;
    arm.shape = 2;
    arm.size = zvm::Vector3(0.5f, 1, 0);
    arm.position = zvm::Vector3(1, 1, 0);
    // The joints below count on this order: head is 0, loose is 1 and arm is 2.
    m.bodies << head << loose << arm;

    KZPmxJoint hanging;
    hanging.name = QStringLiteral("hanging");
    hanging.bodyA = 1;
    hanging.bodyB = 0;
    hanging.position = zvm::Vector3(0, 1, 0);
    hanging.translationLower = zvm::Vector3(-1, -2, -3);
    hanging.translationUpper = zvm::Vector3(1, 2, 3);
    hanging.rotationLower = zvm::Vector3(-0.1f, -0.2f, -0.3f);
    hanging.rotationUpper = zvm::Vector3(0.1f, 0.2f, 0.3f);
    hanging.springTranslation = zvm::Vector3(1, 2, 3);
    hanging.springRotation = zvm::Vector3(4, 5, 6);
    KZPmxJoint adrift;
    adrift.name = QStringLiteral("adrift");
    // Both ends name the same body, the one without a bone.
    adrift.bodyA = 1;
    adrift.bodyB = 1;
    KZPmxJoint linked;
    linked.name = QStringLiteral("linked");
    linked.bodyA = 0;
    linked.bodyB = 2;
    m.joints << hanging << adrift << linked;
    return m;
}

inline QByteArray bytes(const KZPmxModel &m)
{
    return kzpmx::writeModel(m);
}

} // namespace kzpmxfixture
