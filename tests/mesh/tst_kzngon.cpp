#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzngon.h"

#include <QSet>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

using zvm::Vector2;
using zvm::Vector3;
using Outline = QVector<Vector2>;
using Indices = QVector<qint32>;

Q_DECLARE_METATYPE(KZNGon::Status)

namespace {

constexpr double kPi = 3.141592653589793;

// A plane to lay 2D outlines into: origin plus two orthonormal axes.
struct Frame
{
    Vector3 origin;
    Vector3 u;
    Vector3 v;

    Vector3 map(const Vector2 &p) const { return origin + u * p.x + v * p.y; }
};

Frame frameXY(float z = 0.0f) { return {{0, 0, z}, {1, 0, 0}, {0, 1, 0}}; }

// Frame whose plane has the given normal (any in-plane axes).
Frame frameWithNormal(Vector3 n, const Vector3 &origin)
{
    n.normalize();
    Vector3 helper = std::fabs(n.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
    Vector3 u = zvm::cross(n, helper);
    u.normalize();
    Vector3 v = zvm::cross(n, u);
    v.normalize();
    return {origin, u, v};
}

QVector<Vector3> layOut(const Outline &outline, const Frame &frame)
{
    QVector<Vector3> out;
    for (const Vector2 &p : outline)
        out << frame.map(p);
    return out;
}

// Newell's vector of a loop: its length is twice the area (exact for planar loops), its
// direction the right-hand normal of the net winding.
Vector3 newell(const QVector<Vector3> &points)
{
    double x = 0.0, y = 0.0, z = 0.0;
    for (int i = 0; i < points.size(); ++i) {
        const Vector3 &a = points[i], &b = points[(i + 1) % points.size()];
        x += (double(a.y) - b.y) * (double(a.z) + b.z);
        y += (double(a.z) - b.z) * (double(a.x) + b.x);
        z += (double(a.x) - b.x) * (double(a.y) + b.y);
    }
    return Vector3(float(x), float(y), float(z));
}

double polygonArea(const QVector<Vector3> &points) { return 0.5 * newell(points).length(); }

bool hasTriangleEdge(const Indices &tris, qint32 a, qint32 b)
{
    for (int t = 0; t + 2 < tris.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const qint32 u = tris[t + k], v = tris[t + (k + 1) % 3];
            if ((u == a && v == b) || (u == b && v == a))
                return true;
        }
    }
    return false;
}

// A polygon with vertex indices 100, 101, ... (so that indices and loop positions differ),
// positions given through setPoint.
struct Fixture
{
    KZNGon ngon;
    QVector<Vector3> positions;  // in corner order

    explicit Fixture(const QVector<Vector3> &loop, int rotation = 0)
    {
        const int n = loop.size();
        for (int i = 0; i < n; ++i) {
            const int k = (i + rotation) % n;
            ngon.setPoint(100 + k, loop[k]);
            ngon.corners << 100 + k;
            positions << loop[k];
        }
    }
    Vector3 position(qint32 index) const { return ngon.points.value(index); }
};

// A triangulation of a simple polygon: n - 2 triangles naming three distinct corners each,
// every polygon edge among their edges, each wound against the polygon (its normal opposite to
// the polygon's normal under the same convention), together covering the polygon's area.
void verifyTriangulation(const Fixture &f, const QString &row, bool slivers = false)
{
    const KZNGon &ngon = f.ngon;
    const int n = ngon.corners.size();
    const QByteArray what = row.toUtf8();
    QVERIFY2(ngon.triangles.size() == 3 * (n - 2),
             what + " triangles: " + QByteArray::number(ngon.triangles.size() / 3));
    QSet<QPair<qint32, qint32>> edges;
    for (int t = 0; t < ngon.triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const qint32 a = ngon.triangles[t + k], b = ngon.triangles[t + (k + 1) % 3];
            edges.insert(qMakePair(std::min(a, b), std::max(a, b)));
        }
    }
    for (int i = 0; i < n; ++i) {
        const qint32 a = ngon.corners[i], b = ngon.corners[(i + 1) % n];
        QVERIFY2(edges.contains(qMakePair(std::min(a, b), std::max(a, b))),
                 what + " edge " + QByteArray::number(i));
    }

    // The system's normal is the negated right-hand one. (polygonNormal gives the same for
    // these polygons, but near-duplicate corners at its extreme corner can mislead it.)
    const Vector3 polyNormal = -newell(f.positions).normalized();
    Vector3 lo = f.positions[0], hi = f.positions[0];
    for (const Vector3 &p : f.positions) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    const float mergeDistance = 5e-5f * (hi - lo).length();
    QSet<qint32> cornerSet;
    for (qint32 c : ngon.corners)
        cornerSet.insert(c);
    double area = 0.0;
    for (int t = 0; t < ngon.triangles.size(); t += 3) {
        const qint32 a = ngon.triangles[t], b = ngon.triangles[t + 1], c = ngon.triangles[t + 2];
        QVERIFY2(a != b && b != c && c != a, what);
        QVERIFY2(cornerSet.contains(a) && cornerSet.contains(b) && cornerSet.contains(c), what);
        Vector3 normal;
        triangleNormal(normal, f.position(a), f.position(b), f.position(c));
        const float tArea = triangleArea(f.position(a), f.position(b), f.position(c));
        // Next to near-duplicate corners a sliver may lie either way: one no thicker than twice
        // the merge distance (corners merged into one lie within it of the one kept).
        const float longest = std::max({(f.position(a) - f.position(b)).length(),
                                        (f.position(b) - f.position(c)).length(),
                                        (f.position(c) - f.position(a)).length()});
        if (!slivers || tArea > longest * mergeDistance)
            QVERIFY2(zvm::dot(normal, polyNormal) < -0.99f,
                     what + " triangle " + QByteArray::number(t / 3) + " not wound against the polygon");
        area += tArea;
    }
    // Slivers next to near-duplicates that lie the wrong way count twice.
    const double expected = polygonArea(f.positions);
    QVERIFY2(std::fabs(area - expected) <= (slivers ? 1e-3 : 1e-5) * expected,
             what + " area " + QByteArray::number(area) + " vs " + QByteArray::number(expected));
}

Outline regular(int n, float radius)
{
    Outline p;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * i / n;
        p << Vector2(float(radius * std::cos(a)), float(radius * std::sin(a)));
    }
    return p;
}

Outline reversed(Outline p)
{
    std::reverse(p.begin(), p.end());
    return p;
}

// Star-shaped loop around the origin, counter-clockwise, radii and angles drawn at random.
Outline randomStar(std::mt19937 &rng, int n, float rMin, float rMax)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QVector<double> angles;
    for (int i = 0; i < n; ++i)
        angles << (i + 0.1 + 0.8 * unit(rng)) * 2.0 * kPi / n;
    Outline p;
    for (double a : angles) {
        const double r = rMin + (rMax - rMin) * unit(rng);
        p << Vector2(float(r * std::cos(a)), float(r * std::sin(a)));
    }
    return p;
}

// A ring with one hole as a single loop: the outer outline counter-clockwise, a slit of
// half-angle gap at angle 0 into the hole, the hole clockwise, and back out.
Outline randomKeyhole(std::mt19937 &rng, int outerCount, int holeCount)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double gap = 0.02 + 0.05 * unit(rng);
    auto radius = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
    Outline p;
    for (int i = 0; i < outerCount; ++i) {
        const double a = gap + (2.0 * kPi - 2.0 * gap) * i / (outerCount - 1);
        const double r = radius(6.0, 10.0);
        p << Vector2(float(r * std::cos(a)), float(r * std::sin(a)));
    }
    for (int i = 0; i < holeCount; ++i) {
        const double a = 2.0 * kPi - gap - (2.0 * kPi - 2.0 * gap) * i / (holeCount - 1);
        const double r = radius(2.0, 4.5);
        p << Vector2(float(r * std::cos(a)), float(r * std::sin(a)));
    }
    return p;
}

// A rectangle of w x h whose sides carry n corners in all, each pushed off its side by up to
// offset (relative to the side): nearly collinear runs of corners.
Outline nearlyStraightRectangle(std::mt19937 &rng, int n, float w, float h, double offset)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Vector2 corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    Outline p;
    for (int side = 0; side < 4; ++side) {
        const Vector2 a = corners[side], b = corners[(side + 1) % 4];
        const Vector2 normal = Vector2(a.y - b.y, b.x - a.x);  // sides have lengths w and h
        const int count = std::max(1, n / 4 + (side < n % 4 ? 1 : 0));
        for (int i = 0; i < count; ++i) {
            const double t = (i + (i == 0 ? 0.0 : 0.25 + 0.5 * unit(rng))) / count;
            const double push = i == 0 ? 0.0 : offset * (2.0 * unit(rng) - 1.0);
            p << a + (b - a) * float(t) + normal * float(push);
        }
    }
    return p;
}

// A loop along the smooth curve r = 6 + 3 sin(3 angle + phase) whose corners come in tight
// clusters: many corners close together (most closer than the merge distance), far from the next
// cluster. Neighbours stay some float steps apart, so that rounding keeps the loop simple.
Outline clusteredLoop(std::mt19937 &rng, int n, int clusters)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double phase = 2.0 * kPi * unit(rng);
    QVector<double> angles;
    for (int c = 0; c < clusters; ++c) {
        const int count = (c + 1) * n / clusters - c * n / clusters;
        const double width = std::max(std::pow(10.0, -3.0 + 2.0 * unit(rng)), count * 2e-5);
        const double centre = 2.0 * kPi * (c + 0.5) / clusters;
        for (int i = 0; i < count; ++i)
            angles << centre + width * ((i + 0.5) / count - 0.5);
    }
    Outline p;
    for (double a : angles) {
        const double r = 6.0 + 3.0 * std::sin(3.0 * a + phase);
        p << Vector2(float(r * std::cos(a)), float(r * std::sin(a)));
    }
    return p;
}

} // namespace

class tst_KZNGon : public QObject
{
    Q_OBJECT
private slots:
    void simplePolygons_data();
    void simplePolygons();
    void notchTriangleDropped();
    void nearDegenerateCorners_data();
    void nearDegenerateCorners();
    void randomPolygons();
    void largeStars_data();
    void largeStars();
    void randomSimplePolygons_data();
    void randomSimplePolygons();
    void positionsFromMesh();
    void missingPointIsOrigin();
    void setPointReplaces();
    void badInput_data();
    void badInput();
    void selfIntersectingKeepsEnclosedTriangles();
    void pinchedLoop();
    void computeNormal();
    void orderEdges_data();
    void orderEdges();
    void orderEdgesStoresEdges();
};

void tst_KZNGon::simplePolygons_data()
{
    QTest::addColumn<QVector<Vector3>>("loop");
    const Outline L{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const Outline comb{{0, 0}, {9, 0}, {9, 5}, {8, 5}, {8, 1}, {7, 1}, {7, 5}, {6, 5}, {6, 1}, {5, 1},
                       {5, 5}, {4, 5}, {4, 1}, {3, 1}, {3, 5}, {2, 5}, {2, 1}, {1, 1}, {1, 5}, {0, 5}};
    const Outline spiral{{0, 0}, {6, 0}, {6, 6}, {1, 6}, {1, 2}, {4, 2}, {4, 4},
                         {3, 4}, {3, 3}, {2, 3}, {2, 5}, {5, 5}, {5, 1}, {0, 1}};
    const Outline keyhole{{0, 0}, {10, 0}, {10, 10}, {5.05f, 10}, {5.05f, 7}, {7, 7}, {7, 3},
                          {3, 3}, {3, 7}, {4.95f, 7}, {4.95f, 10}, {0, 10}};
    Outline star;
    for (int i = 0; i < 14; ++i) {
        const double a = kPi * i / 7.0;
        const float r = i % 2 ? 1.0f : 5.0f;
        star << Vector2(float(r * std::cos(a)), float(r * std::sin(a)));
    }

    QTest::newRow("triangle") << layOut({{0, 0}, {1, 0}, {0, 1}}, frameXY());
    QTest::newRow("quad") << layOut({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, frameXY());
    QTest::newRow("quad clockwise") << layOut({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, frameXY());
    QTest::newRow("pentagon") << layOut(regular(5, 3.0f), frameXY());
    QTest::newRow("pentagon clockwise in z = 5") << layOut(reversed(regular(5, 3.0f)), frameXY(5));
    QTest::newRow("32-gon") << layOut(regular(32, 0.5f), frameXY());
    QTest::newRow("L hexagon") << layOut(L, frameXY());
    QTest::newRow("L hexagon clockwise") << layOut(reversed(L), frameXY());
    QTest::newRow("comb") << layOut(comb, frameXY());
    QTest::newRow("spiral") << layOut(spiral, frameXY());
    QTest::newRow("star") << layOut(star, frameXY());
    QTest::newRow("square with hole through a slit") << layOut(keyhole, frameXY());
    // Two sides barely longer than the merge distance: as the triangulator's first corners they
    // look collinear, and pushing the middle one aside folded the outline (two triangles came out).
    QTest::newRow("short sides")
        << layOut({{0x1.86374ap+2f, 0x1.f7d86cp+1f}, {0x1.863814p+2f, 0x1.f7ef18p+1f},
                   {-0x1.97b028p+2f, 0x1.974902p+2f}, {-0x1.97ba38p+2f, 0x1.9751f2p+2f},
                   {-0x1.ea2974p-1f, -0x1.391f06p+1f}, {0x1.a123a4p+2f, -0x1.a21102p+1f}},
                  frameXY());
    // Projection: x spans 10 and y 2 in z = 5; y spans 10 and z 3 with x constant.
    QTest::newRow("wide in z = 5") << layOut({{0, 0}, {10, 0}, {10, 2}, {5, 1}, {0, 2}}, frameXY(5));
    QTest::newRow("in x = 2") << QVector<Vector3>{{2, 0, 0}, {2, 10, 0}, {2, 10, 3}, {2, 5, 1}, {2, 0, 3}};
    QTest::newRow("in y = -1") << layOut(L, {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}});
    // x and y span alike and z less: the bounding box alone would project onto a line.
    QTest::newRow("diagonal wall") << QVector<Vector3>{{0, 0, 0}, {8, 8, 0}, {8, 8, 1}, {4, 4, 0.5f}, {0, 0, 1}};
    QTest::newRow("wall at 30 degrees")
        << layOut({{0, 0}, {8, 0}, {8, 1}, {4, 0.5f}, {0, 1}}, {{1, 2, 3}, {0.8660254f, 0.5f, 0}, {0, 0, 1}});
    auto scaled = [](Outline o, float f, Vector2 offset = {}) {
        for (Vector2 &p : o)
            p = p * f + offset;
        return o;
    };
    QTest::newRow("tiny 32-gon") << layOut(regular(32, 0.004f), frameXY());
    QTest::newRow("tiny comb") << layOut(scaled(comb, 0.001f), frameXY());
    QTest::newRow("tiny spiral") << layOut(scaled(spiral, 0.0005f), frameXY());
    QTest::newRow("tiny star") << layOut(scaled(star, 0.0005f), frameXY());
    QTest::newRow("huge comb") << layOut(scaled(comb, 1000.0f), frameXY());
    QTest::newRow("comb far away") << layOut(scaled(comb, 1.0f, {30000, -20000}), frameXY());
    QTest::newRow("tilted L far away") << layOut(L, frameWithNormal({0.3f, -0.5f, 0.8f}, {-500, 200, 40}));
}

void tst_KZNGon::simplePolygons()
{
    // Every starting corner: the winding must not depend on whether the first corners turn
    // inward (a reflex first corner).
    QFETCH(QVector<Vector3>, loop);
    for (int rotation = 0; rotation < loop.size(); ++rotation) {
        Fixture f(loop, rotation);
        QCOMPARE(f.ngon.triangulate(nullptr), KZNGon::Status::Ok);
        verifyTriangulation(f, QString("start %1").arg(rotation));
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_KZNGon::notchTriangleDropped()
{
    // The triangulator also covers the L's notch; that triangle is dropped: four remain.
    Fixture f(layOut({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, frameXY()));
    f.ngon.triangles << 1 << 2 << 3;  // replaced, not appended to
    QCOMPARE(f.ngon.triangulate(nullptr), KZNGon::Status::Ok);
    QCOMPARE(f.ngon.triangles.size(), 12);
    for (int t = 0; t < 12; t += 3) {
        const Indices tri = f.ngon.triangles.mid(t, 3);
        QVERIFY(!(tri.contains(101) && tri.contains(103) && tri.contains(105)));
    }
}

void tst_KZNGon::nearDegenerateCorners_data()
{
    QTest::addColumn<QVector<Vector3>>("loop");
    QTest::newRow("collinear first corners")
        << layOut({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, frameXY());
    QTest::newRow("nearly collinear first corners")
        << layOut({{0, 0}, {1, 0.003f}, {2, 0}, {2, -2}, {0, -2}}, frameXY());
    QTest::newRow("many collinear corners")
        << layOut({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}},
                  frameXY());
    QTest::newRow("near-duplicate corners")
        << layOut({{0, 0}, {10, 0}, {10, 10}, {5.0001f, 10}, {5, 10}, {0, 10}}, frameXY());
    QTest::newRow("near-duplicate first corners")
        << layOut({{5.222267f, -7}, {10.11808f, -10.73586f}, {10.11809f, -10.73586f},
                   {5.930535f, -11.24561f}, {3.961341f, -14.91736f}, {-2.655329f, -8.393913f},
                   {-3.306432f, -1.412988f}, {4.113456f, 2.170137f}, {10.25277f, -3.193455f}},
                  frameXY());
    QTest::newRow("sliver") << layOut({{0, 0}, {1000, 0}, {1000, 0.01f}, {0, 0.01f}}, frameXY());
}

void tst_KZNGon::nearDegenerateCorners()
{
    // Near-collinear and near-duplicate corners still give a triangulation with every edge;
    // near-duplicates may leave a triangle of (almost) no area, which cannot be wound.
    QFETCH(QVector<Vector3>, loop);
    Fixture f(loop);
    QCOMPARE(f.ngon.triangulate(nullptr), KZNGon::Status::Ok);
    const int n = loop.size();
    QCOMPARE(f.ngon.triangles.size(), 3 * (n - 2));
    Vector3 polyNormal;
    polygonNormal(polyNormal, loop.constData(), n);
    double area = 0.0;
    for (int t = 0; t < f.ngon.triangles.size(); t += 3) {
        const Vector3 a = f.position(f.ngon.triangles[t]), b = f.position(f.ngon.triangles[t + 1]),
                      c = f.position(f.ngon.triangles[t + 2]);
        Vector3 normal;
        triangleNormal(normal, a, b, c);
        const float tArea = triangleArea(a, b, c);
        QVERIFY(zvm::dot(normal, polyNormal) < 0.0f || tArea < 1e-3f);
        area += tArea;
    }
    for (int i = 0; i < n; ++i)
        QVERIFY(hasTriangleEdge(f.ngon.triangles, f.ngon.corners[i], f.ngon.corners[(i + 1) % n]));
    const double expected = polygonArea(loop);
    QVERIFY2(std::fabs(area - expected) <= 1e-4 * expected, QByteArray::number(area));
}

void tst_KZNGon::randomPolygons()
{
    // Generated star-shaped polygons, rings with one hole, and star-shaped polygons with
    // near-duplicate corners (some merged for the triangulation, some just apart), at sizes
    // from 0.001 to 1000, in random planes, starting at random corners (often reflex ones).
    std::mt19937 rng(20240518);
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int iteration = 0; iteration < 600; ++iteration) {
        const int kind = iteration % 3;
        Outline outline;
        if (kind == 1) {
            outline = randomKeyhole(rng, 5 + int(rng() % 40), 3 + int(rng() % 20));
        } else {
            outline = randomStar(rng, 3 + int(rng() % 80), 1.0f, 10.0f);
        }
        if (kind == 2) {
            // A corner shortly after some corners, on the way to the next one: 1e-5 to 1e-3 of
            // the way, pushed a little inwards (the star runs counter-clockwise here), so that
            // the outline stays simple.
            Outline withDuplicates;
            for (int i = 0; i < outline.size(); ++i) {
                withDuplicates << outline[i];
                if (unit(rng) < 0.3) {
                    const Vector2 &a = outline[i], &b = outline[(i + 1) % outline.size()];
                    const double t = std::pow(10.0, -5.0 + 2.0 * unit(rng));
                    const Vector2 side(a.y - b.y, b.x - a.x);
                    withDuplicates << a + (b - a) * float(t) + side * float(0.01 * t * unit(rng));
                }
            }
            outline = withDuplicates;
        }
        if (iteration % 2)
            outline = reversed(outline);
        const float scale = float(std::pow(10.0, -3.0 + 6.0 * unit(rng)));
        for (Vector2 &p : outline)
            p = p * scale;
        Vector3 normal(coord(rng), coord(rng), coord(rng));
        if (normal.length() < 0.1f)
            normal = Vector3(0, 0, 1);
        const Vector3 origin = Vector3(coord(rng), coord(rng), coord(rng)) * (50.0f * scale);
        Fixture f(layOut(outline, frameWithNormal(normal, origin)), int(rng() % outline.size()));
        const QString row = QString("iteration %1 (%2 corners, %3, size %4)")
                                .arg(iteration)
                                .arg(outline.size())
                                .arg(QStringList{"star", "hole", "near-duplicates"}.at(kind))
                                .arg(scale);
        const KZNGon::Status status = f.ngon.triangulate(nullptr);
        QVERIFY2(status == KZNGon::Status::Ok, qPrintable(row + QString(": status %1").arg(int(status))));
        verifyTriangulation(f, row, kind == 2);
        if (QTest::currentTestFailed())
            return;
    }
}

// Thousands of corners: points are found by walking and segments recovered along their corridor.
void tst_KZNGon::largeStars_data()
{
    QTest::addColumn<int>("corners");
    QTest::addColumn<bool>("reverse");
    QTest::newRow("2000 corners") << 2000 << false;
    QTest::newRow("2000 corners, reversed") << 2000 << true;
    QTest::newRow("4000 corners") << 4000 << false;
}

void tst_KZNGon::largeStars()
{
    QFETCH(int, corners);
    QFETCH(bool, reverse);
    std::mt19937 rng(corners);
    Outline outline = randomStar(rng, corners, 5.0f, 10.0f);
    if (reverse)
        outline = reversed(outline);
    Fixture f(layOut(outline, frameXY()));
    QCOMPARE(f.ngon.triangulate(nullptr), KZNGon::Status::Ok);
    verifyTriangulation(f, QTest::currentDataTag());
}

void tst_KZNGon::randomSimplePolygons_data()
{
    QTest::addColumn<int>("kind");  // 0 star, 1 nearly straight sides, 2 clusters
    QTest::addColumn<int>("corners");
    const char *names[] = {"star", "nearly straight sides", "clusters"};
    for (int kind = 0; kind < 3; ++kind) {
        for (int corners : {3, 4, 7, 30, 300, 3000, 20000}) {
            if (kind == 1 && corners < 4)
                continue;
            QTest::addRow("%s, %d corners", names[kind], corners) << kind << corners;
        }
    }
}

void tst_KZNGon::randomSimplePolygons()
{
    // Seeded random simple polygons, in random planes and starting corners: a valid
    // triangulation of the outline (n - 2 triangles, every outline edge, one winding against the
    // polygon but for slivers at near-duplicate corners, areas adding up to the polygon's).
    QFETCH(int, kind);
    QFETCH(int, corners);
    std::mt19937 rng(uint(58 * corners + kind));
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int runs = corners >= 3000 ? 1 : 6;
    for (int run = 0; run < runs; ++run) {
        Outline outline;
        if (kind == 0)
            outline = randomStar(rng, corners, 1.0f + 4.0f * float(unit(rng)), 10.0f);
        else if (kind == 1)
            outline = nearlyStraightRectangle(rng, corners, 10.0f, 1.0f + 9.0f * float(unit(rng)),
                                              std::pow(10.0, -7.0 + 4.0 * unit(rng)));
        else
            outline = clusteredLoop(rng, corners, 3 + int(rng() % 5));
        if (run % 2)
            outline = reversed(outline);
        Vector3 normal(coord(rng), coord(rng), coord(rng));
        if (normal.length() < 0.1f)
            normal = Vector3(0, 0, 1);
        Fixture f(layOut(outline, frameWithNormal(normal, Vector3(coord(rng), coord(rng), coord(rng)) * 20.0f)),
                  int(rng() % outline.size()));
        const QString row = QString("run %1 (%2 corners)").arg(run).arg(outline.size());
        const KZNGon::Status status = f.ngon.triangulate(nullptr);
        QVERIFY2(status == KZNGon::Status::Ok, qPrintable(row + QString(": status %1").arg(int(status))));
        verifyTriangulation(f, row, true);
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_KZNGon::positionsFromMesh()
{
    // With a mesh, corner indices are its vertex slots; points are not used.
    KZMeshNode mesh;
    for (const Vector3 &p : layOut(regular(6, 2.0f), frameXY(1)))
        mesh.appendVertex(p);
    mesh.appendVertex({50, 50, 50});  // not a corner
    KZNGon ngon;
    ngon.setPoint(3, {99, 99, 99});
    ngon.corners = {5, 4, 3, 2, 1, 0};
    QCOMPARE(ngon.triangulate(&mesh), KZNGon::Status::Ok);
    QCOMPARE(ngon.triangles.size(), 12);
    double area = 0.0;
    for (int t = 0; t < 12; t += 3) {
        const Vector3 a = mesh.vertexPosition(ngon.triangles[t]),
                      b = mesh.vertexPosition(ngon.triangles[t + 1]),
                      c = mesh.vertexPosition(ngon.triangles[t + 2]);
        area += triangleArea(a, b, c);
        // The corners run clockwise seen from +z, so the polygon faces +z and the triangles -z.
        Vector3 normal;
        triangleNormal(normal, a, b, c);
        QVERIFY(normal.z < -0.99f);
    }
    QVERIFY(std::fabs(area - 6.0 * std::sqrt(3.0)) < 1e-4);
}

void tst_KZNGon::missingPointIsOrigin()
{
    KZNGon ngon;
    ngon.setPoint(1, {2, 0, 0});
    ngon.setPoint(2, {2, 2, 0});
    ngon.setPoint(3, {0, 2, 0});
    ngon.corners = {0, 1, 2, 3};
    QCOMPARE(ngon.triangulate(nullptr), KZNGon::Status::Ok);
    QCOMPARE(ngon.triangles.size(), 6);
    QVERIFY(ngon.triangles.contains(0));
    QVERIFY(ngon.points.contains(0));
    QCOMPARE(ngon.points.value(0), Vector3(0, 0, 0));
}

void tst_KZNGon::setPointReplaces()
{
    KZNGon ngon;
    Vector3 *first = ngon.setPoint(7, {1, 2, 3});
    QCOMPARE(*first, Vector3(1, 2, 3));
    Vector3 *second = ngon.setPoint(7, {4, 5, 6});
    QCOMPARE(ngon.points.size(), 1);
    QCOMPARE(*second, Vector3(4, 5, 6));
    second->x = 9;
    QCOMPARE(ngon.points.value(7), Vector3(9, 5, 6));
}

void tst_KZNGon::badInput_data()
{
    QTest::addColumn<Indices>("corners");
    QTest::addColumn<KZNGon::Status>("status");
    QTest::addColumn<int>("triangleCount");
    // Mesh vertices: 0..3 unit square, 4 on the square's bottom side, 5 coincides with 0,
    // 6 an empty slot, 7..8 on the line through 0 and 4.
    using S = KZNGon::Status;
    QTest::newRow("no corners") << Indices{} << S::TooFewCorners << 0;
    QTest::newRow("one corner") << Indices{2} << S::TooFewCorners << 0;
    QTest::newRow("two corners") << Indices{0, 1} << S::TooFewCorners << 0;
    QTest::newRow("two corners repeated") << Indices{0, 1, 0, 1} << S::TooFewCorners << 0;
    QTest::newRow("one corner thrice") << Indices{3, 3, 3} << S::TooFewCorners << 0;
    QTest::newRow("index past the end") << Indices{0, 1, 9} << S::MissingVertex << 0;
    QTest::newRow("negative index") << Indices{0, -1, 2, 3} << S::MissingVertex << 0;
    QTest::newRow("empty slot") << Indices{0, 1, 6} << S::MissingVertex << 0;
    QTest::newRow("coincident corners") << Indices{0, 5, 0, 5} << S::TooFewCorners << 0;
    QTest::newRow("two positions") << Indices{0, 5, 4} << S::Degenerate << 0;
    QTest::newRow("all on a line") << Indices{0, 4, 7, 8} << S::Degenerate << 0;
    QTest::newRow("repeated corner") << Indices{0, 1, 1, 2, 3} << S::Ok << 2;
    QTest::newRow("repeated corner across the end") << Indices{0, 1, 2, 3, 0} << S::Ok << 2;
    QTest::newRow("corner on a side") << Indices{0, 1, 2, 3, 4} << S::Ok << 3;
    QTest::newRow("duplicate position") << Indices{0, 1, 2, 3, 4, 5} << S::Ok << 4;
    QTest::newRow("bow tie") << Indices{0, 2, 1, 3} << S::SelfIntersecting << -1;
    QTest::newRow("spike back along a side") << Indices{0, 1, 2, 3, 7, 3} << S::SelfIntersecting << -1;
}

void tst_KZNGon::badInput()
{
    // A failure leaves no triangles (or, for a crossing outline, the enclosed ones); nothing
    // crashes, and no triangle names a vertex twice or a vertex that is not a corner.
    QFETCH(Indices, corners);
    QFETCH(KZNGon::Status, status);
    QFETCH(int, triangleCount);
    KZMeshNode mesh;
    for (const Vector3 &p : QVector<Vector3>{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                             {0.5f, 0, 0}, {0, 0, 0}, {7, 7, 7}, {2, 0, 0}, {3, 0, 0}})
        mesh.appendVertex(p);
    mesh.freeVertexSlot(6);

    KZNGon ngon;
    ngon.corners = corners;
    ngon.triangles = {1, 2, 3};
    QCOMPARE(ngon.triangulate(&mesh), status);
    if (triangleCount >= 0)
        QCOMPARE(ngon.triangles.size(), 3 * triangleCount);
    QCOMPARE(ngon.triangles.size() % 3, 0);
    for (int t = 0; t < ngon.triangles.size(); t += 3) {
        const qint32 a = ngon.triangles[t], b = ngon.triangles[t + 1], c = ngon.triangles[t + 2];
        QVERIFY(a != b && b != c && c != a);
        QVERIFY(corners.contains(a) && corners.contains(b) && corners.contains(c));
    }
    QCOMPARE(ngon.corners, corners);
}

void tst_KZNGon::selfIntersectingKeepsEnclosedTriangles()
{
    // A bow tie: reported, yet its two lobes (non-zero winding) are triangulated.
    Fixture f(layOut({{0, 0}, {2, 2}, {2, 0}, {0, 2}}, frameXY()));
    QCOMPARE(f.ngon.triangulate(nullptr), KZNGon::Status::SelfIntersecting);
    double area = 0.0;
    for (int t = 0; t < f.ngon.triangles.size(); t += 3)
        area += triangleArea(f.position(f.ngon.triangles[t]), f.position(f.ngon.triangles[t + 1]),
                             f.position(f.ngon.triangles[t + 2]));
    QVERIFY(area > 0.5);
    QVERIFY(area < 4.0);
}

void tst_KZNGon::pinchedLoop()
{
    // Two triangles meeting at vertex 0, as a hole's boundary edges chain through a vertex
    // used twice: reported as touching itself, yet both lobes are filled and no triangle names
    // vertex 0 twice.
    KZNGon ngon;
    ngon.setPoint(0, {0, 0, 0});
    ngon.setPoint(1, {2, 1, 0});
    ngon.setPoint(2, {2, -1, 0});
    ngon.setPoint(3, {-2, -1, 0});
    ngon.setPoint(4, {-2, 1, 0});
    ngon.corners = {0, 1, 2, 0, 3, 4};
    QCOMPARE(ngon.triangulate(nullptr), KZNGon::Status::SelfIntersecting);
    QCOMPARE(ngon.triangles.size(), 6);
    double area = 0.0;
    for (int t = 0; t < ngon.triangles.size(); t += 3) {
        const qint32 a = ngon.triangles[t], b = ngon.triangles[t + 1], c = ngon.triangles[t + 2];
        QVERIFY(a != b && b != c && c != a);
        area += triangleArea(ngon.points[a], ngon.points[b], ngon.points[c]);
    }
    QVERIFY(std::fabs(area - 4.0) < 1e-5);
}

void tst_KZNGon::computeNormal()
{
    KZMeshNode mesh;
    for (const Vector3 &p : QVector<Vector3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        mesh.appendVertex(p);
    KZNGon ngon;
    ngon.corners = {0, 1, 2, 3};
    Vector3 n;
    ngon.computeNormal(n, &mesh);
    QCOMPARE(n, Vector3(0, 0, -1));
    ngon.corners = {3, 2, 1, 0};
    ngon.computeNormal(n, &mesh);
    QCOMPARE(n, Vector3(0, 0, 1));

    // Without a mesh the positions come from points.
    ngon.setPoint(3, {0, 0, 0});
    ngon.setPoint(2, {0, 0, 1});
    ngon.setPoint(1, {0, 1, 1});
    ngon.setPoint(0, {0, 1, 0});
    ngon.computeNormal(n, nullptr);
    QCOMPARE(n, Vector3(1, 0, 0));

    ngon.corners = {0, 1, 12};
    n = Vector3(5, 5, 5);
    ngon.computeNormal(n, &mesh);
    QCOMPARE(n, Vector3(0, 0, 0));
}

void tst_KZNGon::orderEdges_data()
{
    using Pairs = QVector<QPair<int, int>>;
    QTest::addColumn<Pairs>("edges");
    QTest::addColumn<Indices>("loop");
    QTest::addColumn<int>("left");
    QTest::newRow("square") << Pairs{{7, 3}, {5, 7}, {3, 9}, {9, 5}} << Indices{3, 7, 5, 9} << 0;
    QTest::newRow("triangle") << Pairs{{2, 1}, {3, 1}, {2, 3}} << Indices{1, 2, 3} << 0;
    QTest::newRow("open chain") << Pairs{{1, 2}, {2, 3}} << Indices{} << 0;
    QTest::newRow("two triangles")
        << Pairs{{1, 2}, {2, 3}, {3, 1}, {4, 5}, {5, 6}, {6, 4}} << Indices{} << 3;
    QTest::newRow("single edge") << Pairs{{4, 8}} << Indices{} << 0;
    QTest::newRow("branch") << Pairs{{1, 2}, {2, 3}, {3, 1}, {3, 4}} << Indices{} << 1;
}

void tst_KZNGon::orderEdges()
{
    using Pairs = QVector<QPair<int, int>>;
    QFETCH(Pairs, edges);
    QFETCH(Indices, loop);
    QFETCH(int, left);
    std::vector<std::unique_ptr<KZEdge>> records;
    QVector<KZEdge *> list;
    for (const auto &e : edges) {
        records.push_back(std::make_unique<KZEdge>(e.first, e.second));
        list << records.back().get();
    }
    KZNGon ngon;
    ngon.corners = {42};
    Indices out{77};
    ngon.orderEdges(out, list);
    QCOMPARE(out, loop);
    QCOMPARE(ngon.corners, loop);
    QCOMPARE(list.size(), left);
}

void tst_KZNGon::orderEdgesStoresEdges()
{
    KZEdge a(1, 2), b(2, 3), c(3, 1);
    QVector<KZEdge *> list{&a, nullptr, &b, &c};
    KZNGon ngon;
    Indices loop;
    ngon.orderEdges(loop, list);
    QCOMPARE(loop, (Indices{1, 2, 3}));
    QCOMPARE(ngon.edges, (QVector<KZEdge *>{&a, &b, &c}));

    // An empty list clears the loop and keeps corners and edges.
    QVector<KZEdge *> none;
    loop = {5};
    ngon.orderEdges(loop, none);
    QVERIFY(loop.isEmpty());
    QCOMPARE(ngon.corners, (Indices{1, 2, 3}));
    QCOMPARE(ngon.edges.size(), 3);

    // The triangles of the loop, from the mesh's positions.
    KZMeshNode mesh;
    for (const Vector3 &p : QVector<Vector3>{{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}})
        mesh.appendVertex(p);
    QCOMPARE(ngon.triangulate(&mesh), KZNGon::Status::Ok);
    QCOMPARE(ngon.triangles.size(), 3);
}

KZ_TEST(tst_KZNGon)
#include "tst_kzngon.moc"
