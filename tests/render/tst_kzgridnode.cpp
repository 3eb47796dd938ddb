/*
 * Checks the line grid's geometry, colours, setters, snap points and rebuilds without an OpenGL
 * context. A test configures a KZGridNode through its setters, calls updateBuffers() to turn those
 * values into vertices, and reads them back as positions, colours and lines through the small
 * helpers at the top. Setters alone leave the geometry as it was, so the build has to come before
 * the reading. The grid picks up its colours and snap margin from the live KZSettings object
 * without being handed it, which is why a fresh one exists around each test.
 */
#include "kztest.h"
#include "kzmetatypes.h"

#include "render/kzgridnode.h"
#include "scene/kzsettings.h"

#include <QColor>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using zvm::Vector3;

Vector3 positionOf(const KZGridNode &grid, int index)
{
    const KZLineVertex &v = grid.vertices().at(index);
    return {v.position[0], v.position[1], v.position[2]};
}

// Packs the four channels into a QVector so that one QCOMPARE covers a whole colour. QVector
// compares its floats with ==, without tolerance, so expected colours must be the very same float
// values.
QVector<float> colorOf(const KZGridNode &grid, int index)
{
    const KZLineVertex &v = grid.vertices().at(index);
    return {v.color[0], v.color[1], v.color[2], v.color[3]};
}

QVector<float> floatsOf(const QColor &color)
{
    return {float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF())};
}

// A line of the grid: the vertex pair (2k, 2k + 1).
struct Line
{
    Vector3 from;
    Vector3 to;
};

Line lineOf(const KZGridNode &grid, int line)
{
    return {positionOf(grid, 2 * line), positionOf(grid, 2 * line + 1)};
}

} // namespace


class tst_KZGridNode : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each data row but calls a _data function before
    // them, when m_settings is still empty. The data tables therefore carry colour indices, and
    // the test body looks the colours up.
    void init() { m_settings = std::make_unique<KZSettings>(); }
    void cleanup() { m_settings.reset(); }

    void newGrid();
    void settersRefuseInvalidValues_data();
    void settersRefuseInvalidValues();
    void groundGridOf32Cells();
    void planesAndAxisColours_data();
    void planesAndAxisColours();
    void oddCellCountShortensLinesOffTheOrigin();
    void uvGridOf16Cells();
    void uvSnapPointsFollowThePlane_data();
    void uvSnapPointsFollowThePlane();
    void snapping_data();
    void snapping();
    void noSnappingOnA3DGrid();
    void dirtyFlagAndRebuild();

private:
    std::unique_ptr<KZSettings> m_settings;
};

void tst_KZGridNode::newGrid()
{
    KZGridNode grid;
    QCOMPARE(grid.nodeType(), quint32(14));
    QCOMPARE(grid.cells(), 32);
    QCOMPARE(grid.spacing(), 25.0f);
    QCOMPARE(grid.plane(), int(KZGridNode::GroundPlane));
    QVERIFY(!grid.isUVGrid());
    QVERIFY(!grid.snapToCentres());
    // The flag is clear although nothing has been built, so a new grid does not announce that it
    // needs updateBuffers().
    QVERIFY(!grid.isDirty());
    QCOMPARE(grid.vertexCount(), 0);
    // This colour lasts until the first build, which replaces it with display colour 2, or 6 for a
    // UV grid.
    QCOMPARE(QVector<float>(grid.color(), grid.color() + 4), (QVector<float>{0.3f, 0.3f, 0.35f, 0.7f}));
    QVERIFY(grid.vertexBuffer() == nullptr);
}

void tst_KZGridNode::settersRefuseInvalidValues_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("accepted");
    // NaN and infinity go into spacing rows alone, because the test casts cells and plane values
    // to int, which is undefined for them.
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("cells 1") << "cells" << 1.0 << true;
    QTest::newRow("cells 1024") << "cells" << 1024.0 << true;
    QTest::newRow("cells 0") << "cells" << 0.0 << false;
    QTest::newRow("cells -4") << "cells" << -4.0 << false;
    QTest::newRow("cells 1025") << "cells" << 1025.0 << false;
    QTest::newRow("spacing 0.5") << "spacing" << 0.5 << true;
    QTest::newRow("spacing 0") << "spacing" << 0.0 << false;
    QTest::newRow("spacing -25") << "spacing" << -25.0 << false;
    QTest::newRow("spacing NaN") << "spacing" << std::nan("") << false;
    QTest::newRow("spacing infinity") << "spacing" << inf << false;
    QTest::newRow("plane 3") << "plane" << 3.0 << true;
    QTest::newRow("plane -1") << "plane" << -1.0 << false;
    QTest::newRow("plane 4") << "plane" << 4.0 << false;
}

void tst_KZGridNode::settersRefuseInvalidValues()
{
    QFETCH(QString, setting);
    QFETCH(double, value);
    QFETCH(bool, accepted);
    // A refused value must leave the old one in place. On this fresh grid that is the default, so
    // after setCells(1025) returns false, cells() is still 32.
    KZGridNode grid;
    if (setting == "cells") {
        QCOMPARE(grid.setCells(int(value)), accepted);
        QCOMPARE(grid.cells(), accepted ? int(value) : 32);
    } else if (setting == "spacing") {
        QCOMPARE(grid.setSpacing(float(value)), accepted);
        QCOMPARE(grid.spacing(), accepted ? float(value) : 25.0f);
    } else {
        QCOMPARE(grid.setPlane(int(value)), accepted);
        QCOMPARE(grid.plane(), accepted ? int(value) : 0);
    }
}

void tst_KZGridNode::groundGridOf32Cells()
{
    KZGridNode grid;
    grid.updateBuffers();
    // 33 steps of two lines make 33 * 4 = 132 vertices, and the two axis lines add 4, giving 136.
    QCOMPARE(grid.vertexCount(), 4 * 32 + 4 + 4);
    QCOMPARE(grid.vertices().size(), grid.vertexCount());
    QCOMPARE(grid.halfSize(), 400.0f);

    const QVector<float> base = floatsOf(m_settings->displayColor(2));
    QCOMPARE(QVector<float>(grid.color(), grid.color() + 4), base);

    // 33 lines each way, from -400 to 400 in steps of 25, all in the grid colour.
    for (int i = 0; i <= 32; ++i) {
        const float c = -400.0f + 25.0f * float(i);
        // At the middle step c is -400 + 25 * 16 = 0, and both lines start at 0 instead of 400.
        // The positive halves are left to the coloured axis lines, which would otherwise coincide
        // with lines in the grid colour.
        const float start = i == 16 ? 0.0f : 400.0f;
        const Line alongZ = lineOf(grid, 2 * i);
        const Line alongX = lineOf(grid, 2 * i + 1);
        QCOMPARE(alongZ.from, Vector3(c, 0, start));
        QCOMPARE(alongZ.to, Vector3(c, 0, -400));
        QCOMPARE(alongX.from, Vector3(start, 0, c));
        QCOMPARE(alongX.to, Vector3(-400, 0, c));
        for (int k = 0; k < 4; ++k)
            QCOMPARE(colorOf(grid, 4 * i + k), base);
    }
    // The positive Z and X half-axes in their axis colours, from the origin to 400.
    QCOMPARE(lineOf(grid, 66).from, Vector3(0, 0, 0));
    QCOMPARE(lineOf(grid, 66).to, Vector3(0, 0, 400));
    QCOMPARE(colorOf(grid, 132), floatsOf(m_settings->displayColor(5)));
    QCOMPARE(colorOf(grid, 133), floatsOf(m_settings->displayColor(5)));
    QCOMPARE(lineOf(grid, 67).from, Vector3(0, 0, 0));
    QCOMPARE(lineOf(grid, 67).to, Vector3(400, 0, 0));
    QCOMPARE(colorOf(grid, 135), floatsOf(m_settings->displayColor(3)));
    for (const KZLineVertex &v : grid.vertices())
        QCOMPARE(v.status, 0.0f);
}

void tst_KZGridNode::planesAndAxisColours_data()
{
    // A 2-cell grid of spacing 1: the first line runs at first coordinate -1 from +1 to -1 along
    // the second axis; the axis lines end at 1.
    QTest::addColumn<int>("plane");
    QTest::addColumn<Vector3>("firstFrom");
    QTest::addColumn<Vector3>("firstTo");
    QTest::addColumn<Vector3>("axis1");
    QTest::addColumn<int>("axis1Color");
    QTest::addColumn<Vector3>("axis2");
    QTest::addColumn<int>("axis2Color");
    // The ground plane stores the line of its second axis, Z, before that of X, while the other
    // planes store their first axis first.
    QTest::newRow("ground (X, Z)") << 0 << Vector3(-1, 0, 1) << Vector3(-1, 0, -1)
                                   << Vector3(0, 0, 1) << 5 << Vector3(1, 0, 0) << 3;
    QTest::newRow("front (X, Y)") << 2 << Vector3(-1, 1, 0) << Vector3(-1, -1, 0)
                                  << Vector3(1, 0, 0) << 3 << Vector3(0, 1, 0) << 4;
    // The first coordinate here is Z, so the line at -1 that starts at +1 along Y begins at (0, 1,
    // -1).
    QTest::newRow("side (Z, Y)") << 3 << Vector3(0, 1, -1) << Vector3(0, -1, -1)
                                 << Vector3(0, 0, 1) << 5 << Vector3(0, 1, 0) << 4;
    // Choosing the UV plane does not make a UV grid: without setUVGrid(true) the result matches
    // the front plane, axis lines included.
    QTest::newRow("UV plane drawn as a 3D grid (X, Y)") << 1 << Vector3(-1, 1, 0) << Vector3(-1, -1, 0)
                                                        << Vector3(1, 0, 0) << 3 << Vector3(0, 1, 0) << 4;
}

void tst_KZGridNode::planesAndAxisColours()
{
    QFETCH(int, plane);
    QFETCH(Vector3, firstFrom);
    QFETCH(Vector3, firstTo);
    QFETCH(Vector3, axis1);
    QFETCH(int, axis1Color);
    QFETCH(Vector3, axis2);
    QFETCH(int, axis2Color);

    KZGridNode grid;
    QVERIFY(grid.setPlane(plane));
    QVERIFY(grid.setCells(2));
    QVERIFY(grid.setSpacing(1.0f));
    grid.updateBuffers();
    QCOMPARE(grid.vertexCount(), 16);
    QCOMPARE(lineOf(grid, 0).from, firstFrom);
    QCOMPARE(lineOf(grid, 0).to, firstTo);
    QCOMPARE(lineOf(grid, 6).from, Vector3());
    QCOMPARE(lineOf(grid, 6).to, axis1);
    QCOMPARE(colorOf(grid, 13), floatsOf(m_settings->displayColor(axis1Color)));
    QCOMPARE(lineOf(grid, 7).from, Vector3());
    QCOMPARE(lineOf(grid, 7).to, axis2);
    QCOMPARE(colorOf(grid, 15), floatsOf(m_settings->displayColor(axis2Color)));
}

void tst_KZGridNode::oddCellCountShortensLinesOffTheOrigin()
{
    KZGridNode grid;
    QVERIFY(grid.setCells(3));
    QVERIFY(grid.setSpacing(10.0f));
    grid.updateBuffers();
    QCOMPARE(grid.vertexCount(), 4 * 3 + 8);
    // 3 * 10 / 2 = 15 puts the steps at -15, -5, 5 and 15, none of them on the origin.
    QCOMPARE(grid.halfSize(), 15.0f);
    // Step 3 / 2 = 1 lies at -5: its lines start on the other axis (0) but not at the origin.
    QCOMPARE(lineOf(grid, 2).from, Vector3(-5, 0, 0));
    QCOMPARE(lineOf(grid, 2).to, Vector3(-5, 0, -15));
    QCOMPARE(lineOf(grid, 3).from, Vector3(0, 0, -5));
    QCOMPARE(lineOf(grid, 3).to, Vector3(-15, 0, -5));
    // The other steps run the full width.
    QCOMPARE(lineOf(grid, 4).from, Vector3(5, 0, 15));
    QCOMPARE(lineOf(grid, 6).from, Vector3(15, 0, 15));
}

void tst_KZGridNode::uvGridOf16Cells()
{
    KZGridNode grid;
    QVERIFY(grid.setCells(16));
    QVERIFY(grid.setPlane(KZGridNode::UVPlane));
    grid.setUVGrid(true);
    grid.updateBuffers();

    QCOMPARE(grid.vertexCount(), 4 * 16 + 4);  // no axis lines
    // A built UV grid covers a 100 by 100 square whatever its cell count, and reports that width
    // as its spacing. The distance between its lines is 100 / 16 = 6.25.
    QCOMPARE(grid.spacing(), 100.0f);
    const QVector<float> uv = floatsOf(m_settings->displayColor(6));
    QCOMPARE(QVector<float>(grid.color(), grid.color() + 4), uv);
    for (int i = 0; i <= 16; ++i) {
        const float a = 6.25f * float(i);
        // The square starts at the origin instead of being centred on it, and the middle step
        // keeps its full length because no axis line takes over half of it.
        QCOMPARE(lineOf(grid, 2 * i).from, Vector3(a, 0, 0));
        QCOMPARE(lineOf(grid, 2 * i).to, Vector3(a, 100, 0));
        QCOMPARE(lineOf(grid, 2 * i + 1).from, Vector3(0, a, 0));
        QCOMPARE(lineOf(grid, 2 * i + 1).to, Vector3(100, a, 0));
    }
    QCOMPARE(colorOf(grid, 67), uv);

    // 16 cells have 17 points per side. Point (iu, iv) is stored at iu * 17 + iv, so index 17 is
    // the first point of the second u step.
    QCOMPARE(grid.intersections().size(), 17 * 17);
    QCOMPARE(grid.intersections().first(), Vector3(0, 0, 0));
    QCOMPARE(grid.intersections().at(1), Vector3(0, 6.25f, 0));   // v runs with the inner index
    QCOMPARE(grid.intersections().at(17), Vector3(6.25f, 0, 0));
    QCOMPARE(grid.intersections().last(), Vector3(100, 100, 0));
    // Centres lie half a step, 3.125, inside their cells and are stored in the same order, so
    // index 1 has v = 6.25 + 3.125 = 9.375.
    QCOMPARE(grid.centres().size(), 16 * 16);
    QCOMPARE(grid.centres().first(), Vector3(3.125f, 3.125f, 0));
    QCOMPARE(grid.centres().at(1), Vector3(3.125f, 9.375f, 0));
    QCOMPARE(grid.centres().last(), Vector3(96.875f, 96.875f, 0));
}

void tst_KZGridNode::uvSnapPointsFollowThePlane_data()
{
    // The intersection (u, v) = (1 step, 2 steps) of a 4-cell UV grid: u = 25, v = 50.
    QTest::addColumn<int>("plane");
    QTest::addColumn<Vector3>("stored");
    QTest::newRow("ground") << 0 << Vector3(25, 0, 50);
    QTest::newRow("UV") << 1 << Vector3(25, 50, 0);
    QTest::newRow("front") << 2 << Vector3(25, 50, 0);
    // On the side plane u goes to Z and v to Y, so (25, 50) is stored as (0, 50, 25).
    QTest::newRow("side") << 3 << Vector3(0, 50, 25);
}

void tst_KZGridNode::uvSnapPointsFollowThePlane()
{
    QFETCH(int, plane);
    QFETCH(Vector3, stored);
    KZGridNode grid;
    QVERIFY(grid.setCells(4));
    QVERIFY(grid.setPlane(plane));
    grid.setUVGrid(true);
    grid.updateBuffers();
    // Four cells have five points per u step, so (1, 2) is at index 7.
    QCOMPARE(grid.intersections().at(1 * 5 + 2), stored);
    // The lines themselves always lie in X and Y.
    QCOMPARE(lineOf(grid, 2).from, Vector3(25, 0, 0));
}

void tst_KZGridNode::snapping_data()
{
    QTest::addColumn<float>("margin");
    QTest::addColumn<bool>("centres");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<bool>("found");
    QTest::addColumn<Vector3>("point");
    const Vector3 none(-1, -1, -1);
    // The nearest point (6.25, 0) is 2.75 away in x and 1 in y, about 2.93 in all and just under
    // the margin.
    QTest::newRow("inside the margin") << 3.0f << false << 9.0f << 1.0f << true << Vector3(6.25f, 0, 0);
    // 9.25 - 6.25 is exactly 3, without rounding in float, so this row fixes the comparison as
    // strictly less than the margin.
    QTest::newRow("exactly at the margin") << 3.0f << false << 9.25f << 0.0f << false << none;
    QTest::newRow("beyond the margin") << 3.0f << false << 3.125f << 3.125f << false << none;
    // 0 and 6.25 are both 3.125 away. A later point that is only equally near must not replace the
    // earlier one.
    QTest::newRow("tie along u: first wins") << 5.0f << false << 3.125f << 0.0f << true << Vector3(0, 0, 0);
    QTest::newRow("tie along v: first wins") << 5.0f << false << 50.0f << 40.625f << true
                                              << Vector3(50, 37.5f, 0);
    // Points 0 and 6.25 are 4 and 2.25 away, both within 5, so the search may not stop at the
    // first point inside the margin.
    QTest::newRow("nearest of several") << 5.0f << false << 4.0f << 0.0f << true << Vector3(6.25f, 0, 0);
    QTest::newRow("cell centre") << 3.0f << true << 3.0f << 3.0f << true << Vector3(3.125f, 3.125f, 0);
    // The position is right on an intersection, but the nearest centre is about 4.42 away.
    QTest::newRow("centres ignore intersections") << 3.0f << true << 0.0f << 0.0f << false << none;
    QTest::newRow("outside the grid") << 3.0f << false << 101.0f << 101.0f << true << Vector3(100, 100, 0);
}

void tst_KZGridNode::snapping()
{
    QFETCH(float, margin);
    QFETCH(bool, centres);
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(bool, found);
    QFETCH(Vector3, point);

    m_settings->uvSnapMargin = margin;
    KZGridNode grid;
    QVERIFY(grid.setCells(16));
    QVERIFY(grid.setPlane(KZGridNode::UVPlane));
    grid.setUVGrid(true);
    grid.setSnapToCentres(centres);
    grid.updateBuffers();

    // A miss must leave the output argument unwritten, so it starts at a value that is no point of
    // this grid.
    const Vector3 untouched(-1, -1, -1);
    Vector3 out = untouched;
    QCOMPARE(grid.nearestSnapPoint(x, y, out), found);
    QCOMPARE(out, found ? point : untouched);
}

void tst_KZGridNode::noSnappingOnA3DGrid()
{
    KZGridNode grid;
    QVERIFY(grid.setCells(4));
    grid.setUVGrid(true);
    grid.updateBuffers();
    Vector3 out;
    // A hit here first shows that the later miss at the same position comes from the change to a
    // 3D grid.
    QVERIFY(grid.nearestSnapPoint(0, 0, out));

    // Turned into a 3D grid, it has no snap points any more.
    grid.setUVGrid(false);
    // The rebuild must leave both lists empty instead of keeping the 25 intersections and 16
    // centres of the UV grid.
    grid.updateBuffers();
    QVERIFY(grid.intersections().isEmpty());
    QVERIFY(grid.centres().isEmpty());
    QVERIFY(!grid.nearestSnapPoint(0, 0, out));
}

void tst_KZGridNode::dirtyFlagAndRebuild()
{
    KZGridNode grid;
    grid.updateBuffers();
    QCOMPARE(grid.vertexCount(), 136);

    // New settings wait for the next build.
    QVERIFY(grid.setCells(8));
    QVERIFY(grid.setSpacing(5.0f));
    grid.setDirty(1);
    QVERIFY(grid.isDirty());
    QCOMPARE(grid.vertexCount(), 136);
    grid.updateBuffers();
    QVERIFY(!grid.isDirty());
    // 4 * 8 + 8 = 40 vertices, and a half size of 8 * 5 / 2 = 20.
    QCOMPARE(grid.vertexCount(), 40);
    QCOMPARE(grid.halfSize(), 20.0f);
    QCOMPARE(lineOf(grid, 0).from, Vector3(-20, 0, 20));

    // The preferences' colours are read again at every build.
    m_settings->setDisplayColor(2, QColor(255, 0, 0, 255));
    // The dirty flag is already clear at this point, so updateBuffers() has to rebuild regardless
    // of it, or the new colour would not show.
    grid.updateBuffers();
    QCOMPARE(colorOf(grid, 0), (QVector<float>{1, 0, 0, 1}));

    // Without a context the geometry is kept for the first draw; no GPU buffer exists yet.
    QVERIFY(grid.vertexBuffer() == nullptr);
}

KZ_TEST(tst_KZGridNode)
#include "tst_kzgridnode.moc"
