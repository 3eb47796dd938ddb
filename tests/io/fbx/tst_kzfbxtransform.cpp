// Global transforms against points worked out by hand: each rotation order, pre- and
// post-rotation, pivots and offsets, and the three inherit types under a non-uniformly scaled
// parent; and the affine helpers (GetT, GetR, GetS, MultT, SetQ).

#include "kztest.h"

#include "io/fbx/kzfbxdocument.h"

#include <cmath>

// Doubles within a tolerance; a failure shows both values.
#define KZFBX_NEAR(actual, expected, tolerance)                                                   \
    QVERIFY2(std::fabs(double(actual) - double(expected)) <= (tolerance),                          \
             qPrintable(QStringLiteral("%1 != %2").arg(double(actual), 0, 'g', 17).arg(double(expected), 0, 'g', 17)))

struct KZFbxNodeSetup
{
    KZFbxVector4 translation, rotation, preRotation, postRotation;
    KZFbxVector4 rotationPivot, rotationOffset, scalingPivot, scalingOffset;
    KZFbxVector4 scaling{1, 1, 1};
    KZFbxRotationOrder order = KZFbxRotationOrder::XYZ;
    KZFbxInheritType inherit = KZFbxInheritType::RrSs;
    KZFbxVector4 parentScaling{1, 1, 1};
    KZFbxVector4 parentTranslation;
};
Q_DECLARE_METATYPE(KZFbxNodeSetup)
Q_DECLARE_METATYPE(KZFbxVector4)

class tst_KZFbxTransform : public QObject
{
    Q_OBJECT

private slots:
    void globalTransform_data();
    void globalTransform();
    void affineHelpers();
};

void tst_KZFbxTransform::globalTransform_data()
{
    QTest::addColumn<KZFbxNodeSetup>("setup");
    QTest::addColumn<KZFbxVector4>("probe");    // a point in the node's space
    QTest::addColumn<KZFbxVector4>("expected"); // where the global transform takes it

    // Quarter turns: X (x, y, z) -> (x, -z, y); Y -> (z, y, -x); Z -> (-y, x, z).
    const KZFbxVector4 p(1, 2, 3);
    const struct
    {
        const char *name;
        KZFbxRotationOrder order;
        KZFbxVector4 image; // of (1, 2, 3) under (90, 90, 90) in that order
    } orders[] = {
        {"order XYZ", KZFbxRotationOrder::XYZ, {3, 2, -1}},  {"order XZY", KZFbxRotationOrder::XZY, {2, 1, -3}},
        {"order YZX", KZFbxRotationOrder::YZX, {-2, 1, 3}},  {"order YXZ", KZFbxRotationOrder::YXZ, {-1, 3, 2}},
        {"order ZXY", KZFbxRotationOrder::ZXY, {1, -3, 2}},  {"order ZYX", KZFbxRotationOrder::ZYX, {3, -2, 1}},
    };
    for (const auto &o : orders) {
        KZFbxNodeSetup s;
        s.rotation = KZFbxVector4(90, 90, 90);
        s.order = o.order;
        s.translation = KZFbxVector4(10, 20, 30);
        QTest::newRow(o.name) << s << p << KZFbxVector4(o.image[0] + 10, o.image[1] + 20, o.image[2] + 30);
    }
    KZFbxNodeSetup pre;
    pre.rotation = KZFbxVector4(90, 0, 0);
    pre.preRotation = KZFbxVector4(0, 0, 90);
    QTest::newRow("pre-rotation after the rotation") << pre << p << KZFbxVector4(3, 1, 2);
    KZFbxNodeSetup post;
    post.rotation = KZFbxVector4(90, 0, 0);
    post.postRotation = KZFbxVector4(0, 0, 90);
    QTest::newRow("inverse post-rotation first") << post << p << KZFbxVector4(2, -3, -1);
    KZFbxNodeSetup pivot;
    pivot.rotation = KZFbxVector4(0, 0, 90);
    pivot.rotationPivot = KZFbxVector4(1, 0, 0);
    QTest::newRow("rotation pivot") << pivot << p << KZFbxVector4(-1, 0, 3);
    KZFbxNodeSetup offset;
    offset.rotation = KZFbxVector4(0, 0, 90);
    offset.rotationOffset = KZFbxVector4(5, 0, 0);
    QTest::newRow("rotation offset") << offset << p << KZFbxVector4(3, 1, 3);
    KZFbxNodeSetup sp;
    sp.scaling = KZFbxVector4(2, 2, 2);
    sp.scalingPivot = KZFbxVector4(1, 1, 1);
    QTest::newRow("scaling pivot") << sp << p << KZFbxVector4(1, 3, 5);
    KZFbxNodeSetup so;
    so.scaling = KZFbxVector4(2, 1, 1);
    so.scalingOffset = KZFbxVector4(0, 0, 7);
    QTest::newRow("scaling offset") << so << p << KZFbxVector4(2, 2, 10);

    // Under a parent scaled (2, 1, 1) and moved (0, 0, 5): a child turned a quarter about z at (1, 0, 0).
    const KZFbxVector4 x(1, 0, 0);
    for (KZFbxInheritType inherit : {KZFbxInheritType::RSrs, KZFbxInheritType::RrSs, KZFbxInheritType::Rrs}) {
        KZFbxNodeSetup s;
        s.parentScaling = KZFbxVector4(2, 1, 1);
        s.parentTranslation = KZFbxVector4(0, 0, 5);
        s.translation = KZFbxVector4(1, 0, 0);
        s.rotation = KZFbxVector4(0, 0, 90);
        s.inherit = inherit;
        // RSrs: child first, then the parent's scale: (0, 1, 0) + (1, 0, 0) -> (2, 1, 0).
        // RrSs: the parent's scale inside the child's rotation: (2, 0, 0) -> (0, 2, 0), plus (2, 0, 0).
        // Rrs: the parent's scale does not reach the child's axes: (0, 1, 0) plus (2, 0, 0).
        const KZFbxVector4 image = inherit == KZFbxInheritType::RSrs ? KZFbxVector4(2, 1, 5)
                                   : inherit == KZFbxInheritType::RrSs ? KZFbxVector4(2, 2, 5)
                                                                       : KZFbxVector4(2, 1, 5);
        const char *name = inherit == KZFbxInheritType::RSrs ? "inherit RSrs" : inherit == KZFbxInheritType::RrSs ? "inherit RrSs" : "inherit Rrs";
        QTest::newRow(name) << s << x << image;
    }
    KZFbxNodeSetup shear;
    shear.parentScaling = KZFbxVector4(2, 1, 1);
    shear.rotation = KZFbxVector4(0, 0, 45);
    shear.inherit = KZFbxInheritType::RSrs;
    // (1, 0, 0) turned 45 degrees is (s, s, 0), then stretched along the parent's x.
    const double h = std::sqrt(0.5);
    QTest::newRow("non-uniform parent shears the turned child") << shear << x << KZFbxVector4(2 * h, h, 0);
    KZFbxNodeSetup rrs2 = shear;
    rrs2.inherit = KZFbxInheritType::RrSs;
    // RrSs: the parent's x stretch applies along the child's own x before the turn.
    QTest::newRow("non-uniform parent along the child's axes") << rrs2 << x << KZFbxVector4(2 * h, 2 * h, 0);
}

void tst_KZFbxTransform::globalTransform()
{
    QFETCH(KZFbxNodeSetup, setup);
    QFETCH(KZFbxVector4, probe);
    QFETCH(KZFbxVector4, expected);
    KZFbxDocument doc;
    KZFbxNode *parent = doc.create<KZFbxNode>("parent");
    parent->lclScaling = setup.parentScaling;
    parent->lclTranslation = setup.parentTranslation;
    doc.rootNode()->addChild(parent);
    KZFbxNode *node = doc.create<KZFbxNode>("node");
    parent->addChild(node);
    node->lclTranslation = setup.translation;
    node->lclRotation = setup.rotation;
    node->lclScaling = setup.scaling;
    node->preRotation = setup.preRotation;
    node->postRotation = setup.postRotation;
    node->rotationPivot = setup.rotationPivot;
    node->rotationOffset = setup.rotationOffset;
    node->scalingPivot = setup.scalingPivot;
    node->scalingOffset = setup.scalingOffset;
    node->rotationOrder = setup.order;
    node->inheritType = setup.inherit;
    const KZFbxVector4 image = node->evaluateGlobalTransform().multT(probe);
    for (int k = 0; k < 3; ++k)
        QVERIFY2(std::fabs(image[k] - expected[k]) < 1e-9,
                 qPrintable(QStringLiteral("axis %1: %2 instead of %3").arg(k).arg(image[k]).arg(expected[k])));
}

void tst_KZFbxTransform::affineHelpers()
{
    const KZFbxVector4 t(1, -2, 3), r(30, -40, 50), s(2, 3, 0.5);
    const KZFbxMatrix m = KZFbxMatrix::fromTRS(t, r, s);
    for (int k = 0; k < 3; ++k) {
        KZFBX_NEAR(m.getT()[k], t[k], 1e-12);
        KZFBX_NEAR(m.getR()[k], r[k], 1e-9);
        KZFBX_NEAR(m.getS()[k], s[k], 1e-12);
    }
    const KZFbxVector4 moved = m.multT(KZFbxVector4(0, 0, 0));
    KZFBX_NEAR(moved[0], 1.0, 1e-12);
    KZFBX_NEAR(m.inverse().multT(m.multT(KZFbxVector4(4, 5, 6)))[2], 6.0, 1e-12);

    // SetQ from a quarter turn about z: GetR reads (0, 0, 90); the translation stays.
    KZFbxMatrix q = KZFbxMatrix::translation(t);
    q.setQ(KZFbxQuaternion(0, 0, std::sqrt(0.5), std::sqrt(0.5)));
    KZFBX_NEAR(q.getR()[2], 90.0, 1e-9);
    KZFBX_NEAR(q.getR()[0], 0.0, 1e-9);
    KZFBX_NEAR(q.getT()[1], -2.0, 1e-12);
    // A rotation at the gimbal lock (y = 90) still reads back as the same matrix.
    const KZFbxMatrix lock = KZFbxMatrix::rotation(KZFbxVector4(20, 90, 0));
    const KZFbxMatrix again = KZFbxMatrix::rotation(lock.getR());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            KZFBX_NEAR(again(i, j), lock(i, j), 1e-9);
    const KZFbxVector4 e = kzFbxQuaternionToEuler(KZFbxMatrix::rotation(r).getQ());
    for (int k = 0; k < 3; ++k)
        KZFBX_NEAR(e[k], r[k], 1e-9);
}

KZ_TEST(tst_KZFbxTransform)
#include "tst_kzfbxtransform.moc"
