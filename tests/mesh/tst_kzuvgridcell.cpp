#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzuvgridcell.h"

#include <cmath>

using namespace kzmesh;

namespace {

// grid(n) with each corner's UV equal to its vertex's (x, y). Quad i + j n over the mesh cell
// (i, j) has its corners at (i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j): from corner 0, the
// walk's x runs along the mesh's y and the walk's y along the mesh's x.
std::unique_ptr<KZMeshNode> uvGrid(int n)
{
    auto mesh = grid(n);
    for (int f = 0; f < mesh->faceCount(); ++f) {
        KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < 4; ++c) {
            const zvm::Vector3 p = mesh->vertexPosition(face->vertexIndices[c]);
            face->uvs[c] = zvm::Vector2(p.x, p.y);
        }
    }
    return mesh;
}

QList<KZFace *> allBut(const KZMeshNode *mesh, int f)
{
    QList<KZFace *> faces;
    for (int g = 0; g < mesh->faceCount(); ++g) {
        if (g != f)
            faces << mesh->faceAt(g);
    }
    return faces;
}

KZUVGridCell cellOf(KZMeshNode *mesh, int f, int firstCorner, int x, int y)
{
    KZUVGridCell cell;
    cell.faceIndex = f;
    cell.face = mesh->faceAt(f);
    cell.firstCorner = firstCorner;
    cell.gridX = x;
    cell.gridY = y;
    return cell;
}

using Walk = KZUVGridCell (*)(const KZMeshNode *, const KZUVGridCell &, QList<KZFace *> &);

Walk walkNamed(const QString &name)
{
    if (name == QLatin1String("right"))
        return uvCellRight;
    if (name == QLatin1String("left"))
        return uvCellLeft;
    if (name == QLatin1String("above"))
        return uvCellAbove;
    return uvCellBelow;
}

} // namespace

class tst_KZUVGridCell : public QObject
{
    Q_OBJECT
private slots:
    void neighbour_data();
    void neighbour();
    void eachFaceOnce();
    void triangleCells();
    void cross();
    void indexedWalkMatchesTheScan_data();
    void indexedWalkMatchesTheScan();
};

void tst_KZUVGridCell::neighbour_data()
{
    QTest::addColumn<QString>("walk");
    QTest::addColumn<int>("firstCorner");
    QTest::addColumn<QString>("layout");  // "" plain, "seam": quads 2, 5 and 8 moved by 10 in u,
                                          // "rounding": quad 5's UVs off by one float step
    QTest::addColumn<int>("face");        // expected; -1 for no cell
    QTest::addColumn<int>("corner");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    // From quad 4 of a 3 x 3 grid at cell (5, 5).
    QTest::newRow("right") << "right" << 0 << "" << 7 << 0 << 6 << 5;
    QTest::newRow("left") << "left" << 0 << "" << 1 << 0 << 4 << 5;
    QTest::newRow("above") << "above" << 0 << "" << 5 << 0 << 5 << 6;
    QTest::newRow("below") << "below" << 0 << "" << 3 << 0 << 5 << 4;
    QTest::newRow("turned start right") << "right" << 1 << "" << 5 << 1 << 6 << 5;
    QTest::newRow("turned start below") << "below" << 1 << "" << 7 << 1 << 5 << 4;
    QTest::newRow("across a seam") << "above" << 0 << "seam" << -1 << -1 << -1 << -1;
    QTest::newRow("along the seam") << "right" << 0 << "seam" << 7 << 0 << 6 << 5;
    QTest::newRow("rounding") << "above" << 0 << "rounding" << -1 << -1 << -1 << -1;
}

void tst_KZUVGridCell::neighbour()
{
    QFETCH(QString, walk);
    QFETCH(int, firstCorner);
    QFETCH(QString, layout);
    QFETCH(int, face);
    QFETCH(int, corner);
    QFETCH(int, x);
    QFETCH(int, y);
    auto mesh = uvGrid(3);
    if (layout == QLatin1String("seam")) {
        for (int f : {2, 5, 8}) {
            for (int c = 0; c < 4; ++c)
                mesh->faceAt(f)->uvs[c].x += 10.0f;
        }
    } else if (layout == QLatin1String("rounding")) {
        for (int c = 0; c < 4; ++c)
            mesh->faceAt(5)->uvs[c].x = std::nextafter(mesh->faceAt(5)->uvs[c].x, 100.0f);
    }
    QList<KZFace *> candidates = allBut(mesh.get(), 4);

    const KZUVGridCell cell = walkNamed(walk)(mesh.get(), cellOf(mesh.get(), 4, firstCorner, 5, 5), candidates);

    QCOMPARE(cell.faceIndex, face);
    QCOMPARE(cell.face, face >= 0 ? mesh->faceAt(face) : nullptr);
    QCOMPARE(cell.firstCorner, corner);
    QCOMPARE(cell.gridX, x);
    QCOMPARE(cell.gridY, y);
    QCOMPARE(cell.extentA, 0.0f);
    QCOMPARE(cell.extentB, 0.0f);
    QVERIFY(cell.column.isEmpty());
    QCOMPARE(candidates.size(), face >= 0 ? 7 : 8);
    if (face >= 0)
        QVERIFY(!candidates.contains(mesh->faceAt(face)));
}

// A face reached once is not reached again: after a walk to the right, the same walk from the
// same cell finds nothing, and a walk from the neighbour back to the left does not return.
void tst_KZUVGridCell::eachFaceOnce()
{
    auto mesh = uvGrid(3);
    QList<KZFace *> candidates = allBut(mesh.get(), 4);
    candidates << mesh->faceAt(4);  // even the start face may be a candidate
    const KZUVGridCell start = cellOf(mesh.get(), 4, 0, 0, 0);

    const KZUVGridCell right = uvCellRight(mesh.get(), start, candidates);
    QCOMPARE(right.faceIndex, 7);
    QVERIFY(!uvCellRight(mesh.get(), start, candidates).isValid());
    QCOMPARE(uvCellLeft(mesh.get(), right, candidates).faceIndex, 4);
    QVERIFY(!uvCellLeft(mesh.get(), right, candidates).isValid());
    QCOMPARE(candidates.size(), 7);
}

// Corner arithmetic runs modulo the face's own corner count.
void tst_KZUVGridCell::triangleCells()
{
    KZMeshNode mesh;
    for (const zvm::Vector3 &p : {zvm::Vector3(0, 0, 0), zvm::Vector3(0, 1, 0), zvm::Vector3(1, 1, 0),
                                  zvm::Vector3(1, 0, 0), zvm::Vector3(2, 0.5f, 0)})
        mesh.appendVertex(p);
    addFace(mesh, {0, 1, 2, 3});
    addFace(mesh, {3, 2, 4});
    for (int f = 0; f < 2; ++f) {
        KZFace *face = mesh.faceAt(f);
        for (int c = 0; c < face->cornerCount; ++c) {
            const zvm::Vector3 p = mesh.vertexPosition(face->vertexIndices[c]);
            face->uvs[c] = zvm::Vector2(p.x, p.y);
        }
    }
    QList<KZFace *> candidates{mesh.faceAt(1)};

    const KZUVGridCell triangle = uvCellAbove(&mesh, cellOf(&mesh, 0, 0, 0, 0), candidates);
    QCOMPARE(triangle.faceIndex, 1);
    QCOMPARE(triangle.firstCorner, 0);
    QCOMPARE(triangle.gridY, 1);

    candidates = {mesh.faceAt(0)};
    const KZUVGridCell back = uvCellBelow(&mesh, triangle, candidates);
    QCOMPARE(back.faceIndex, 0);
    QCOMPARE(back.firstCorner, 0);
    QCOMPARE(back.gridY, 0);

    // Start corner 2 of the triangle: cell corners 1 and 0 are its corners 0 and 2, so the walk
    // down looks for the UV edge (1, 0) to (2, 0.5), which the quad does not have.
    candidates = {mesh.faceAt(0)};
    QVERIFY(!uvCellBelow(&mesh, cellOf(&mesh, 1, 2, 0, 1), candidates).isValid());
}

void tst_KZUVGridCell::cross()
{
    auto mesh = uvGrid(4);
    QList<KZFace *> candidates = allBut(mesh.get(), 5);
    QList<KZUVGridCell> out;

    collectUVCellCross(mesh.get(), cellOf(mesh.get(), 5, 0, 0, 0), candidates, out);

    QStringList cells;
    for (const KZUVGridCell &cell : out)
        cells << QStringLiteral("%1@%2,%3").arg(cell.faceIndex).arg(cell.gridX).arg(cell.gridY);
    QCOMPARE(cells, (QStringList{"4@0,-1", "1@-1,0", "9@1,0", "13@2,0", "6@0,1", "7@0,2"}));
    QCOMPARE(candidates.size(), 15 - 6);
}

void tst_KZUVGridCell::indexedWalkMatchesTheScan_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<bool>("collapse");
    for (int seed = 1; seed <= 6; ++seed) {
        QTest::newRow(qPrintable(QStringLiteral("patch %1").arg(seed))) << seed << false;
        QTest::newRow(qPrintable(QStringLiteral("patch %1 with collapsed UVs").arg(seed))) << seed << true;
    }
}

// On irregular patches (moved UVs, cut seams, quads left out, some quads' UVs collapsed onto one
// point so that several quads run the same UV edge), walking in all four directions from every
// quad gives the same cells through the edge index as through the scan of the mesh.
void tst_KZUVGridCell::indexedWalkMatchesTheScan()
{
    QFETCH(int, seed);
    QFETCH(bool, collapse);
    const int n = 6;
    auto mesh = uvGrid(n);
    quint32 state = quint32(seed) * 2654435761u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    QVector<qint32> candidates;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < 4; ++c) {
            const int v = face->vertexIndices[c];
            face->uvs[c] += zvm::Vector2(0.01f * float(v % 7), -0.02f * float(v % 5));
        }
        if (next() % 9 == 0) {
            // A seam: this quad's corner 0 gets a UV of its own.
            face->uvs[0] += zvm::Vector2(0.5f, 0.0f);
        }
        if (collapse && next() % 7 == 0) {
            for (int c = 0; c < 4; ++c)
                face->uvs[c] = zvm::Vector2(0.0f, 0.0f);
        }
        if (next() % 5 != 0)
            candidates << f;
    }
    auto describe = [](const KZUVGridCell &c) {
        return QStringLiteral("%1/%2@%3,%4").arg(c.faceIndex).arg(c.firstCorner).arg(c.gridX).arg(c.gridY);
    };
    for (qint32 start : qAsConst(candidates)) {
        QList<KZFace *> scanList;
        for (qint32 f : qAsConst(candidates))
            scanList << mesh->faceAt(f);
        KZUVGridIndex index(mesh.get(), candidates);
        for (int first = 0; first < 4; ++first) {
            const KZUVGridCell origin = cellOf(mesh.get(), start, first, 0, 0);
            QStringList scanned, indexed;
            for (int direction = 0; direction < 4; ++direction) {
                const char *names[4] = {"right", "left", "above", "below"};
                const Walk walk = walkNamed(QLatin1String(names[direction]));
                for (KZUVGridCell c = walk(mesh.get(), origin, scanList); c.isValid(); c = walk(mesh.get(), c, scanList))
                    scanned << describe(c);
                auto step = [&index, direction](const KZUVGridCell &c) {
                    switch (direction) {
                    case 0: return index.right(c);
                    case 1: return index.left(c);
                    case 2: return index.above(c);
                    default: return index.below(c);
                    }
                };
                for (KZUVGridCell c = step(origin); c.isValid(); c = step(c))
                    indexed << describe(c);
            }
            QCOMPARE(indexed, scanned);
        }
        // After a refill every candidate is there again.
        index.refill();
        for (qint32 f : qAsConst(candidates))
            QVERIFY(index.isAvailable(f));
    }
}

KZ_TEST(tst_KZUVGridCell)
#include "tst_kzuvgridcell.moc"
