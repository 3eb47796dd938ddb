/*
 * Checks the vector, quaternion and matrix types against each other, mostly by turning known
 * vectors and comparing results within a tolerance. Vectors stand on the left of a product, as in
 * v * m. The two kinds of product run in opposite orders: a matrix product applies its left factor
 * first, a quaternion product its right factor first, and many expectations here rest on that.
 * Angles are in radians, and quaternions list w first. Where q and -q are equally good answers the
 * tests compare rotations; where the sign is part of the result they compare components.
 */
#include "kztest.h"
#include "kzmetatypes.h"
#include "kznear.h"

#include "math/zvm.h"

#include <QDebug>
#include <QString>

#include <cmath>

using zvm::Matrix4;
using zvm::Quaternion;
using zvm::Vector3;


namespace {

// The nearest float lies slightly above pi, so the cosine of kPi / 2 comes out near -4e-8 instead
// of 0. Quarter and half turns therefore need a tolerance.
const float kPi = 3.14159265358979f;

// The same rotation: q or -q.
bool sameRotation(const Quaternion &a, const Quaternion &b, float tol = 1e-5f)
{
    // A rotation uses its quaternion twice, so the sign cancels and both describe the same turn.
    return kztest::near(a, b, tol) || kztest::near(a, -b, tol);
}

// The temporary QDebug is destroyed at the end of its statement, so s is complete before it is
// read. trimmed() removes any space QDebug puts after an item.
QString str(const Vector3 &v) { QString s; QDebug(&s) << v; return s.trimmed(); }
QString str(const Quaternion &q) { QString s; QDebug(&s) << q; return s.trimmed(); }

// The axis need not have unit length: rows below pass (1, 2, -3) and (0, 0, 2).
Quaternion axisAngle(float x, float y, float z, float a)
{
    Quaternion q;
    q.setRotate(x, y, z, a);
    return q;
}

// A new matrix is the identity, so the result has no translation.
Matrix4 rotationMatrix(const Quaternion &q)
{
    Matrix4 m;
    m.setRotation(q);
    return m;
}

} // namespace

class tst_ZVM : public QObject
{
    Q_OBJECT
private slots:
    void rotationAboutZTurnsXIntoY();
    void productOrders();
    void matrixProductAppliesLeftFirst();
    void quaternionMatrixRoundTrip_data();
    void quaternionMatrixRoundTrip();
    void setEulerNearZeroIsExactIdentity_data();
    void setEulerNearZeroIsExactIdentity();
    void eulerConventions();
    void toEulerRoundTrip_data();
    void toEulerRoundTrip();
    void toEulerAtPoleNeverNaN();
    void toEulerZYXRoundTrip();
    void toEulerYZXPoleThreshold();
    void setVectorToVector_data();
    void setVectorToVector();
    void setVectorToVectorOpposite_data();
    void setVectorToVectorOpposite();
    void setVectorToVectorYZTurnsAboutX();
    void slerp();
    void slerpAntipodalStaysUnit();
    void invert();
    void invertRotationIsTranspose();
    void isIdentity();
    void setDirectionMatrixMatchesQuaternion_data();
    void setDirectionMatrixMatchesQuaternion();
    void mirrorMatrixReflects();
    void conversionsAndTranslation();
    void toAxisAngle_data();
    void toAxisAngle();
    void printers();
};

void tst_ZVM::rotationAboutZTurnsXIntoY()
{
    const Quaternion q = axisAngle(0, 0, 1, kPi / 2);
    // The quaternion holds half the angle: a quarter turn about Z is (cos 45, 0, 0, sin 45) in
    // degrees, about (0.707, 0, 0, 0.707).
    QVERIFY(kztest::near(q, Quaternion(std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)), 1e-5f));

    Vector3 v(1, 0, 0);
    v.mul(q);
    QVERIFY2(kztest::near(v, Vector3(0, 1, 0), 1e-5f), qPrintable(str(v)));
    QVERIFY(kztest::near(Vector3(1, 0, 0) * q, Vector3(0, 1, 0), 1e-5f));
    QVERIFY(kztest::near(Vector3(1, 0, 0) * rotationMatrix(q), Vector3(0, 1, 0), 1e-5f));

    // Post-multiplying an identity by a quaternion yields its rotation matrix.
    Matrix4 m;
    m *= q;
    QVERIFY(kztest::near(m, rotationMatrix(q), 1e-5f));
}

void tst_ZVM::productOrders()
{
    const Quaternion qa = axisAngle(0, 0, 1, kPi / 2); // +90 about Z
    const Quaternion qb = axisAngle(1, 0, 0, kPi / 2); // +90 about X

    // M(qa * qb) == M(qb) * M(qa).
    QVERIFY(kztest::near(rotationMatrix(qa * qb), rotationMatrix(qb) * rotationMatrix(qa), 1e-5f));
    // Guards the check above, which would prove nothing if the two turns commuted. In this order Y
    // goes to -X by the Z turn and stays there under the X turn, while the right order takes Y to
    // Z.
    QVERIFY(!kztest::near(rotationMatrix(qa * qb), rotationMatrix(qa) * rotationMatrix(qb), 1e-5f));

    // qa * qb applies qb first: Y --X90--> Z --Z90--> Z.
    const Vector3 v = Vector3(0, 1, 0) * (qa * qb);
    QVERIFY2(kztest::near(v, Vector3(0, 0, 1), 1e-5f), qPrintable(str(v)));
    QVERIFY(kztest::near((Vector3(0, 1, 0) * qb) * qa, v, 1e-5f));

    // In-place mul is the same product.
    Quaternion q = qa;
    q.mul(qb);
    QVERIFY(kztest::near(q, qa * qb, 1e-5f));

    // Quaternion * Matrix4 multiplies by the matrix's quaternion on the right.
    QVERIFY(sameRotation(qa * rotationMatrix(qb), qa * qb));
    // Matrix4 * Quaternion: the existing transform first, then the rotation.
    Matrix4 t;
    t.setTranslation(Vector3(1, 0, 0));
    // The origin moves to (1, 0, 0) and the quarter turn takes it to (0, 1, 0). Turning first
    // would leave it at (1, 0, 0).
    QVERIFY(kztest::near(Vector3(0, 0, 0) * (t * qa), Vector3(0, 1, 0), 1e-5f));
}

void tst_ZVM::matrixProductAppliesLeftFirst()
{
    Matrix4 translate;
    translate.setTranslation(Vector3(1, 0, 0));
    const Matrix4 rotate = rotationMatrix(axisAngle(0, 0, 1, kPi / 2));

    // Translate then rotate: origin -> (1,0,0) -> (0,1,0).
    QVERIFY(kztest::near(Vector3(0, 0, 0) * translate.mul(rotate), Vector3(0, 1, 0), 1e-5f));
    // The static form must take its factors in the same order as the member.
    QVERIFY(kztest::near(Vector3(0, 0, 0) * Matrix4::mul(translate, rotate), Vector3(0, 1, 0), 1e-5f));
    // Rotate then translate: origin stays, then moves to (1,0,0).
    QVERIFY(kztest::near(Vector3(0, 0, 0) * rotate.mul(translate), Vector3(1, 0, 0), 1e-5f));
}

void tst_ZVM::quaternionMatrixRoundTrip_data()
{
    QTest::addColumn<Quaternion>("q");
    QTest::newRow("identity") << Quaternion();
    QTest::newRow("z90") << axisAngle(0, 0, 1, kPi / 2);
    // The half turns have w = 0 and a rotation trace of 1 - 1 - 1 = -1, so w cannot serve as the
    // divisor when the quaternion is read back. Each of the three rows makes a different diagonal
    // element the largest, so that each has to be handled.
    QTest::newRow("x180 (m0 largest)") << axisAngle(1, 0, 0, kPi);
    QTest::newRow("y180 (m5 largest)") << axisAngle(0, 1, 0, kPi);
    QTest::newRow("z180 (m10 largest)") << axisAngle(0, 0, 1, kPi);
    QTest::newRow("oblique 170") << axisAngle(1, 2, -3, 170.0f * kPi / 180.0f);
    QTest::newRow("oblique 30") << axisAngle(-0.3f, 0.5f, 0.8f, 0.5f);
}

void tst_ZVM::quaternionMatrixRoundTrip()
{
    QFETCH(Quaternion, q);
    Quaternion r;
    r.setRotation(rotationMatrix(q));
    // The matrix of q is also that of -q, so the sign cannot be recovered and either one is
    // accepted.
    QVERIFY2(sameRotation(r, q), qPrintable(str(r) + " vs " + str(q)));
}

void tst_ZVM::setEulerNearZeroIsExactIdentity_data()
{
    QTest::addColumn<Vector3>("angles");
    QTest::newRow("zero") << Vector3(0, 0, 0);
    QTest::newRow("below 2 eps") << Vector3(1.5f * zvm::kEpsilon, -1.9f * zvm::kEpsilon, 1e-9f);
}

void tst_ZVM::setEulerNearZeroIsExactIdentity()
{
    QFETCH(Vector3, angles);
    // Starts from a quaternion that is not the identity, so that a setEuler() which skips tiny
    // angles without writing a result fails.
    Quaternion q(0.3f, 0.1f, 0.2f, 0.4f);
    q.setEuler(angles);
    QCOMPARE(q.w, 1.0f);
    QCOMPARE(q.x, 0.0f);
    QCOMPARE(q.y, 0.0f);
    QCOMPARE(q.z, 0.0f);
}

void tst_ZVM::eulerConventions()
{
    // The three angles differ in size and sign, so a swapped axis, a wrong order or a lost sign
    // changes the result.
    const float ax = 0.3f, ay = -0.7f, az = 1.1f;
    const Quaternion qx = axisAngle(1, 0, 0, ax), qy = axisAngle(0, 1, 0, ay),
                     qz = axisAngle(0, 0, 1, az);

    // Panel convention: qy * qx * qz (Z applied first, then X, then Y).
    Quaternion e;
    e.setEuler(ax, ay, az);
    QVERIFY(kztest::near(e, qy * qx * qz, 1e-5f));
    // Interchange convention: qz * qy * qx (X first, then Y, then Z).
    Quaternion ezyx;
    ezyx.setEulerZYX(ax, ay, az);
    QVERIFY(kztest::near(ezyx, qz * qy * qx, 1e-5f));

    // +90 about Z turns +X into +Y through both conventions and through the matrix.
    Quaternion z90;
    z90.setEuler(0, 0, kPi / 2);
    QVERIFY(kztest::near(Vector3(1, 0, 0) * z90, Vector3(0, 1, 0), 1e-5f));
    QVERIFY(kztest::near(Vector3(1, 0, 0) * rotationMatrix(z90), Vector3(0, 1, 0), 1e-5f));
    z90.setEulerZYX(0, 0, kPi / 2);
    QVERIFY(kztest::near(Vector3(1, 0, 0) * z90, Vector3(0, 1, 0), 1e-5f));
}

void tst_ZVM::toEulerRoundTrip_data()
{
    // Only angles that come back unchanged belong here: x within +-pi/2, y and z within +-pi.
    // Beyond that, toEuler() could return another triple for the same rotation. The row near the
    // pole stops about 0.02 short of pi/2.
    QTest::addColumn<Vector3>("angles");
    QTest::newRow("x only") << Vector3(0.4f, 0, 0);
    QTest::newRow("y only") << Vector3(0, 2.5f, 0);
    QTest::newRow("z only") << Vector3(0, 0, -2.0f);
    QTest::newRow("mixed") << Vector3(0.3f, -0.7f, 1.1f);
    QTest::newRow("x near pole") << Vector3(1.55f, 0.2f, -0.4f);
    QTest::newRow("negative x") << Vector3(-1.2f, 3.0f, 0.5f);
}

void tst_ZVM::toEulerRoundTrip()
{
    QFETCH(Vector3, angles);
    Quaternion q;
    q.setEuler(angles);
    const Vector3 e = q.toEuler();
    // The tolerance is wider than elsewhere because asin is steep near its ends: at x = 1.55 an
    // error in its argument grows by 1 / cos(1.55), about 48 times.
    QVERIFY2(kztest::near(e, angles, 1e-4f), qPrintable(str(e)));
    // Non-unit quaternions are normalised by their squared length.
    QVERIFY(kztest::near((q * 2.0f).toEuler(), angles, 1e-4f));
}

void tst_ZVM::toEulerAtPoleNeverNaN()
{
    // At x = +-pi/2 the turn about the vertical is reported in y and z is 0, and the angles
    // rebuild the same rotation (y - z at +pi/2, y + z at -pi/2); rounding that pushes the
    // asin argument past 1 must not give NaN.
    for (float sign : {1.0f, -1.0f}) {
        for (float y : {0.0f, 0.3f, -1.0f}) {
            for (float z : {0.0f, 0.5f, 2.0f}) {
                Quaternion q;
                q.setEuler(sign * kPi / 2, y, z);
                const Vector3 e = q.toEuler();
                QVERIFY2(!std::isnan(e.x) && !std::isnan(e.y) && !std::isnan(e.z),
                         qPrintable(str(e)));
                // The angles describe the same rotation.
                Quaternion back;
                back.setEuler(e);
                // Compares rotations, not angles, because y and z are merged at the pole. The
                // tolerance is loose since asin loses precision there: an argument 1e-7 short of 1
                // already moves the angle by sqrt(2e-7), about 4.5e-4.
                QVERIFY2(sameRotation(back, q, 2e-3f), qPrintable(str(e)));
            }
        }
    }
    Quaternion pole;
    pole.setEuler(kPi / 2, 0.25f, 0.0f);
    Vector3 e = pole.toEuler();
    QVERIFY(kztest::near(e.x, kPi / 2, 1e-3f));
    // Comparing with 0 allows no rounding, so z has to be set to 0 at the pole, not computed.
    QCOMPARE(e.z, 0.0f);
    QVERIFY2(kztest::near(e.y, 0.25f, 1e-3f), qPrintable(str(e)));
    pole.setEuler(-kPi / 2, 0.25f, 0.5f);
    e = pole.toEuler();
    QVERIFY(kztest::near(e.x, -kPi / 2, 1e-3f));
    QCOMPARE(e.z, 0.0f);
    // At -pi/2 the turns add up: 0.25 + 0.5 = 0.75 is reported in y.
    QVERIFY2(kztest::near(e.y, 0.75f, 1e-3f), qPrintable(str(e)));
}

void tst_ZVM::toEulerZYXRoundTrip()
{
    const Vector3 angles(0.3f, -0.7f, 1.1f);
    Quaternion q;
    q.setEulerZYX(angles);
    QVERIFY(kztest::near(q.toEulerZYX(), angles, 1e-5f));
    // The clamp keeps the pole finite.
    q.setEulerZYX(0.0f, kPi / 2, 0.0f);
    // Only y is checked here: at the pole x and z turn about the same line, so neither has a value
    // of its own.
    const Vector3 e = q.toEulerZYX();
    QVERIFY(!std::isnan(e.y));
    QVERIFY(kztest::near(e.y, kPi / 2, 1e-3f));
}

void tst_ZVM::toEulerYZXPoleThreshold()
{
    // General case: inverse of qy * qz * qx.
    const float X = 0.4f, Y = -0.9f, Z = 0.6f;
    const Quaternion q = axisAngle(0, 1, 0, Y) * axisAngle(0, 0, 1, Z) * axisAngle(1, 0, 0, X);
    // The vector holds the angles by axis (x, y, z), not in the order in which they are applied.
    QVERIFY(kztest::near(q.toEulerYZX(), Vector3(X, Y, Z), 1e-5f));

    // For a pure Z turn, xy + zw = sin(Z)/2: the pole formula takes over above 0.499 of the
    // squared length (Z beyond about 86.4 degrees), not only at 0.5.
    const float deg = kPi / 180.0f;
    // sin(86 degrees) / 2 = 0.4988 stays below the threshold and the angle comes back as it is.
    // sin(87 degrees) / 2 = 0.4993 is above it, so 87 degrees is reported as a full 90, and -87 as
    // -90.
    QVERIFY(kztest::near(axisAngle(0, 0, 1, 86.0f * deg).toEulerYZX(), Vector3(0, 0, 86.0f * deg), 1e-5f));
    QVERIFY(kztest::near(axisAngle(0, 0, 1, 87.0f * deg).toEulerYZX(), Vector3(0, 0, kPi / 2), 1e-5f));
    QVERIFY(kztest::near(axisAngle(0, 0, 1, -87.0f * deg).toEulerYZX(), Vector3(0, 0, -kPi / 2), 1e-5f));
}

void tst_ZVM::setVectorToVector_data()
{
    QTest::addColumn<Vector3>("a");
    QTest::addColumn<Vector3>("b");
    QTest::addColumn<Quaternion>("expected");
    const float h = std::sqrt(0.5f);
    QTest::newRow("x to y is +90 about z") << Vector3(1, 0, 0) << Vector3(0, 1, 0)
                                           << Quaternion(h, 0, 0, h);
    QTest::newRow("lengths do not matter") << Vector3(3, 0, 0) << Vector3(0, 0.5f, 0)
                                           << Quaternion(h, 0, 0, h);
    QTest::newRow("y to z is +90 about x") << Vector3(0, 1, 0) << Vector3(0, 0, 1)
                                           << Quaternion(h, h, 0, 0);
    QTest::newRow("parallel") << Vector3(1, 2, 3) << Vector3(2, 4, 6) << Quaternion();
    QTest::newRow("zero a") << Vector3(0, 0, 0) << Vector3(0, 1, 0) << Quaternion();
    QTest::newRow("zero b") << Vector3(1, 0, 0) << Vector3(0, 0, 0) << Quaternion();
}

void tst_ZVM::setVectorToVector()
{
    QFETCH(Vector3, a);
    QFETCH(Vector3, b);
    QFETCH(Quaternion, expected);
    // This start value is a valid rotation other than the identity, so the parallel and zero rows
    // pass only if the identity is really written.
    Quaternion q(0.5f, 0.5f, 0.5f, 0.5f);
    q.setVectorToVector(a, b);
    QVERIFY2(kztest::near(q, expected, 1e-5f), qPrintable(str(q)));
}

void tst_ZVM::setVectorToVectorOpposite_data()
{
    QTest::addColumn<Vector3>("a");
    // The cross product of a and -a is zero and gives no axis, so one has to be chosen. The rows
    // lie along different axes because a fixed helper axis would itself be parallel to some input.
    QTest::newRow("x") << Vector3(1, 0, 0);
    QTest::newRow("-y") << Vector3(0, -1, 0);
    QTest::newRow("z long") << Vector3(0, 0, 2);
    QTest::newRow("oblique") << Vector3(1, 2, -3);
}

void tst_ZVM::setVectorToVectorOpposite()
{
    // Opposite vectors get a half turn about an axis perpendicular to a, not the identity
    // (which would leave a pointing away from b).
    QFETCH(Vector3, a);
    Quaternion q;
    q.setVectorToVector(a, -a);
    QVERIFY2(kztest::near(q.length(), 1.0f, 1e-5f), qPrintable(str(q)));
    // A half turn has w = cos(90 degrees) = 0. The vector part is then the turning axis, which the
    // next check requires to be perpendicular to a.
    QVERIFY(kztest::near(q.w, 0.0f, 1e-5f));
    QVERIFY(kztest::near(Vector3(q).dot(a), 0.0f, 1e-5f));
    QVERIFY2(kztest::near(a * q, -a, 1e-5f), qPrintable(str(a * q)));
}

void tst_ZVM::setVectorToVectorYZTurnsAboutX()
{
    Quaternion q;
    // The x parts 5 and -2 must be ignored: what remains is Y to Z, a quarter turn about X. Using
    // the full vectors would tilt the axis.
    q.setVectorToVectorYZ(Vector3(5, 1, 0), Vector3(-2, 0, 1));
    const float h = std::sqrt(0.5f);
    QVERIFY2(kztest::near(q, Quaternion(h, h, 0, 0), 1e-5f), qPrintable(str(q)));
}

void tst_ZVM::slerp()
{
    const Quaternion a;
    const Quaternion b = axisAngle(0, 0, 1, kPi / 2);

    Quaternion q = a;
    q.slerp(b, 0.5f);
    QVERIFY2(kztest::near(q, axisAngle(0, 0, 1, kPi / 4), 1e-5f), qPrintable(str(q)));
    q = a;
    q.slerp(b, 1.0f);
    QVERIFY(kztest::near(q, b, 1e-5f));

    // Angle below 0.01: unchanged, whatever t is.
    const Quaternion c = axisAngle(0, 0, 1, 0.01f);
    q = a;
    q.slerp(c, 1.0f);
    // The angle between two quaternions is half the turn between them, here 0.005. With t = 1 a
    // normal interpolation would end on c, so getting a back shows that the step was skipped.
    QCOMPARE(q, a);

    // No sign flip: towards -b the path is the longer arc.
    q = a;
    q.slerp(-b, 0.5f);
    // b lies 45 degrees from a as a quaternion, so -b lies 135 degrees away on the other side.
    // Half of that is 67.5 degrees, which is a turn of 135 degrees backwards: -3 * pi / 4.
    QVERIFY2(kztest::near(q, axisAngle(0, 0, 1, -3 * kPi / 4), 1e-5f) || kztest::near(q, -axisAngle(0, 0, 1, -3 * kPi / 4), 1e-5f),
             qPrintable(str(q)));
}

void tst_ZVM::slerpAntipodalStaysUnit()
{
    // Antipodal inputs (dot = -1) would average to the zero quaternion; the interpolation
    // takes a perpendicular great circle instead and stays unit length all the way.
    const Quaternion a = axisAngle(1, 2, 3, 0.7f);
    const Quaternion b = -a;
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        Quaternion q = a;
        q.slerp(b, t);
        QVERIFY2(kztest::near(q.length(), 1.0f, 1e-5f), qPrintable(QString::number(t) + " " + str(q)));
    }
    Quaternion q = a;
    q.slerp(b, 1.0f);
    // At t = 1 the result must be b itself. Its negative, which is a, would be the same rotation
    // but the wrong end of the path.
    QVERIFY(kztest::near(q, b, 1e-5f));
    q = a;
    q.slerp(b, 0.5f);
    // Halfway between opposite quaternions lies 90 degrees from both, hence a dot product of 0.
    QVERIFY(kztest::near(q.dot(a), 0.0f, 1e-5f));
}

void tst_ZVM::invert()
{
    Matrix4 m = rotationMatrix(axisAngle(1, 1, 0, 0.8f));
    // Uneven scaling makes the matrix more than a rotation with a translation, so transposing the
    // rotation part would not invert it.
    m.m[0] *= 2.0f;
    m.m[5] *= 0.5f;
    m.setTranslation(Vector3(3, -2, 7));
    Matrix4 inv = m;
    QVERIFY(inv.invert());
    QVERIFY(kztest::near(m * inv, Matrix4(), 1e-5f));
    QVERIFY(kztest::near(inv * m, Matrix4(), 1e-5f));

    // Singular: reported, and the matrix is left as it was.
    Matrix4 s;
    // A zero on the diagonal of the identity makes the determinant 1 * 0 * 1 * 1 = 0.
    s.m[5] = 0.0f;
    s.setTranslation(Vector3(1, 2, 3));
    const Matrix4 before = s;
    QCOMPARE(s.determinant(), 0.0f);
    QVERIFY(!s.invert());
    QCOMPARE(s, before);
}

void tst_ZVM::invertRotationIsTranspose()
{
    Matrix4 m = rotationMatrix(axisAngle(1, -2, 0.5f, 1.3f));
    Matrix4 t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t.m[4 * i + j] = m.m[4 * j + i];
    // The translation is set after t was filled, so t has none: invertRotation() must drop the
    // translation, not invert it along with the rotation.
    m.setTranslation(Vector3(4, 5, 6));
    m.invertRotation();
    QVERIFY(kztest::near(m, t, 1e-5f));
}

void tst_ZVM::isIdentity()
{
    QVERIFY(Quaternion().isIdentity());
    QVERIFY(Quaternion(-1, 0, 0, 0).isIdentity());
    // The test is exact apart from the sign of w: neither 1e-20 in x nor the largest float below 1
    // in w counts as the identity.
    QVERIFY(!Quaternion(1, 1e-20f, 0, 0).isIdentity());
    QVERIFY(!Quaternion(0.99999994f, 0, 0, 0).isIdentity());
}

void tst_ZVM::setDirectionMatrixMatchesQuaternion_data()
{
    QTest::addColumn<Vector3>("dir");
    QTest::addColumn<Vector3>("up");
    // No row has up parallel to dir, as such a pair spans no plane and leaves the turn about dir
    // open. Neither needs unit length, and up need not be perpendicular to dir.
    QTest::newRow("z, up y") << Vector3(0, 0, 1) << Vector3(0, 1, 0);
    QTest::newRow("x, up y") << Vector3(1, 0, 0) << Vector3(0, 1, 0);
    QTest::newRow("y, up z") << Vector3(0, 1, 0) << Vector3(0, 0, 1);
    QTest::newRow("oblique") << Vector3(1, 2, 3) << Vector3(0, 1, 0);
    QTest::newRow("oblique, tilted up") << Vector3(-2, 0.5f, 1) << Vector3(0.3f, 1, -0.2f);
}

void tst_ZVM::setDirectionMatrixMatchesQuaternion()
{
    QFETCH(Vector3, dir);
    QFETCH(Vector3, up);
    Quaternion q;
    q.setDirection(dir, up);
    Matrix4 m;
    m.setDirection(dir, up);
    QVERIFY(kztest::near(m, rotationMatrix(q), 1e-5f));
    // The Z axis is turned onto the direction.
    QVERIFY2(kztest::near(Vector3(0, 0, 1) * m, dir.normalized(), 1e-5f), qPrintable(str(Vector3(0, 0, 1) * m)));
    // The Y axis ends up in the plane of direction and up, on the up side.
    const Vector3 yAxis = Vector3(0, 1, 0) * q;
    QVERIFY(kztest::near(yAxis.dot(dir.cross(up)), 0.0f, 1e-5f));
    // The plane check above also holds for an upside-down Y axis; only the sign of this product
    // tells them apart.
    QVERIFY(yAxis.dot(up) > 0.0f);
}

void tst_ZVM::mirrorMatrixReflects()
{
    // Plane x = 2: n = (1, 0, 0), d = -2.
    Matrix4 m;
    zvm::mirrorMatrix(m, -2.0f, 1.0f, 0.0f, 0.0f);
    // The signed distance is 5 - 2 = 3, and the point moves back by twice that: 5 - 6 = -1.
    QVERIFY(kztest::near(Vector3(5, 1, 1) * m, Vector3(-1, 1, 1), 1e-5f));
    // The array holds d first and then the normal, so this is the plane y = 0. Read with the
    // normal first, it would flip z instead. Reusing m also shows that the earlier shift along x
    // is overwritten.
    const float plane[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    zvm::mirrorMatrix(m, plane);
    QVERIFY(kztest::near(Vector3(1, 2, 3) * m, Vector3(1, -2, 3), 1e-5f));
}

void tst_ZVM::conversionsAndTranslation()
{
    Matrix4 m;
    m.setTranslation(Vector3(1, 2, 3));
    m += Vector3(1, 1, 1);
    QCOMPARE(Vector3(m), Vector3(2, 3, 4));
    m -= Vector3(2, 3, 4);
    QCOMPARE(m, Matrix4());
    QCOMPARE(Vector3(Quaternion(9, 1, 2, 3)), Vector3(1, 2, 3));
    QCOMPARE(Quaternion(Vector3(1, 2, 3)), Quaternion(0, 1, 2, 3));
    QCOMPARE(Vector3(zvm::Vector2(1, 2)), Vector3(1, 2, 0));

    // Points are transformed with the translation; a scaled quaternion also scales.
    m.setTranslation(Vector3(10, 0, 0));
    QCOMPARE(Vector3(1, 2, 3) * m, Vector3(11, 2, 3));
    // Rotating with a quaternion that is not of unit length scales by its squared length: 2 * 2 =
    // 4. A pure rotation needs a normalized one.
    QVERIFY(kztest::near(Vector3(1, 0, 0) * (Quaternion() * 2.0f), Vector3(4, 0, 0), 1e-5f));

    // Vector2 is ordered by x first and by y only when x is equal. Equal vectors are not less than
    // each other, which sorting and ordered containers require.
    QVERIFY(zvm::Vector2(1, 5) < zvm::Vector2(2, 0));
    QVERIFY(zvm::Vector2(1, 0) < zvm::Vector2(1, 5));
    QVERIFY(zvm::Vector2(1, 5) > zvm::Vector2(1, 0));
    QVERIFY(!(zvm::Vector2(1, 5) < zvm::Vector2(1, 5)));
}

void tst_ZVM::toAxisAngle_data()
{
    QTest::addColumn<Quaternion>("q");
    QTest::addColumn<Vector3>("axis");
    QTest::addColumn<float>("angle");
    // No turn has no axis of its own, so the Y axis is reported with angle 0.
    QTest::newRow("identity") << Quaternion() << Vector3(0, 1, 0) << 0.0f;
    QTest::newRow("z 90") << axisAngle(0, 0, 2, kPi / 2) << Vector3(0, 0, 1) << kPi / 2;
    QTest::newRow("x 180") << axisAngle(1, 0, 0, kPi) << Vector3(1, 0, 0) << kPi;
    // A negated quaternion names the same rotation as the long way round.
    QTest::newRow("negated z 90") << -axisAngle(0, 0, 1, kPi / 2) << Vector3(0, 0, -1)
                                  << 1.5f * kPi;
}

void tst_ZVM::toAxisAngle()
{
    QFETCH(Quaternion, q);
    QFETCH(Vector3, axis);
    QFETCH(float, angle);
    Vector3 a;
    // Starts at a value no row expects, so that the identity row fails if the angle is left
    // unwritten.
    float t = -1.0f;
    q.toAxisAngle(a, t);
    // For the negated row w is -0.707, so the angle is 2 * acos(-0.707) = 270 degrees. Dividing z
    // = -0.707 by sin(135 degrees) = 0.707 gives the axis (0, 0, -1).
    QVERIFY2(kztest::near(a, axis, 1e-5f), qPrintable(str(a)));
    QVERIFY2(kztest::near(t, angle, 1e-4f), qPrintable(QString::number(t)));
    // The pair rebuilds the same rotation.
    QVERIFY(sameRotation(axisAngle(a.x, a.y, a.z, t), q, 1e-4f));
}

void tst_ZVM::printers()
{
    QCOMPARE(str(Vector3(1, 2.5f, -3)), QStringLiteral("Vector3(1, 2.5, -3)"));
    QCOMPARE(str(Quaternion(1, 0, 0, 0)), QStringLiteral("Quaternion(1, 0, 0, 0)"));
    QString s;
    QDebug(&s) << zvm::Vector2(1, 2) << zvm::Vector4(1, 2, 3, 4);
    QCOMPARE(s.trimmed(), QStringLiteral("Vector2(1, 2) Vector4(1, 2, 3, 4)"));

    Matrix4 m;
    m.setTranslation(Vector3(7, 8, 9));
    QString ms;
    QDebug(&ms) << m;
    const QStringList lines = ms.split('\n');
    // An opening line and four matrix rows make at least five lines; checking this first keeps the
    // at() calls below in range.
    QVERIFY2(lines.size() >= 5, qPrintable(ms));
    QCOMPARE(lines.at(0), QStringLiteral("Matrix4("));
    for (int i = 0; i < 3; ++i) {
        // Padding leaves runs of spaces between the numbers, and skipping empty parts reduces each
        // row to its four cells. The translation is printed as the last column, 7, 8 and 9 from
        // top to bottom.
        const QStringList cells = lines.at(1 + i).split(' ', Qt::SkipEmptyParts);
        QCOMPARE(cells.size(), 4);
        QCOMPARE(cells.at(3), QString::number(7 + i));
    }
    // Each number is right-aligned in ten characters.
    QCOMPARE(lines.at(1), QStringLiteral("         1         0         0         7"));
}

KZ_TEST(tst_ZVM)
#include "tst_zvm.moc"
