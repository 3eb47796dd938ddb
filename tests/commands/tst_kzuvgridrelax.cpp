#include "kztest.h"
#include "kzuvcommandfixture.h"

#include <cmath>

using namespace kzuvfix;

namespace {

// uvGrid(n) with every vertex's UV moved by its own small offset (shared corners stay shared);
// vertex 0 moves left so that face 0 holds the smallest u.
std::unique_ptr<KZMeshNode> jitteredGrid(int n)
{
    auto mesh = uvGrid(n);
    for (int f = 0; f < mesh->faceCount(); ++f) {
        KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < 4; ++c) {
            const int v = face->vertexIndices[c];
            const float du = v == 0 ? -0.2f : 0.13f * std::sin(float(v) * 1.7f);
            const float dv = 0.11f * std::cos(float(v) * 2.3f);
            face->uvs[c] = Vector2(face->uvs[c].x + du, face->uvs[c].y + dv);
        }
    }
    return mesh;
}

// Quad i + j n of grid(n) covers the cell (i, j); its corners 0..3 sit at (i, j), (i, j + 1),
// (i + 1, j + 1), (i + 1, j).
int quadAt(int n, int i, int j)
{
    return i + j * n;
}

float distance(const Vector2 &a, const Vector2 &b)
{
    return (a - b).length();
}

void selectQuads(KZMeshNode *mesh, int n, std::initializer_list<std::pair<int, int>> cells)
{
    for (const auto &ij : cells) {
        for (int c = 0; c < 4; ++c)
            mesh->setCornerFlags(quadAt(n, ij.first, ij.second), c, KZFace::CornerSelected);
    }
}

bool anyGridMark(const KZMeshNode *mesh)
{
    for (const KZFace *face : mesh->faces()) {
        if (face && (face->flags & KZFace::GridMark))
            return true;
    }
    return false;
}

// The UV of the grid point (i, j) as every quad touching it has it; fails when they differ.
Vector2 gridPoint(const KZMeshNode *mesh, int n, int i, int j, const QVector<int> &faces)
{
    const int v = i + j * (n + 1);
    bool found = false;
    Vector2 uv;
    for (int f : faces) {
        const KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < 4; ++c) {
            if (face->vertexIndices[c] != v)
                continue;
            if (found && distance(uv, face->uvs[c]) > 1e-5f)
                return Vector2(NAN, NAN);
            uv = face->uvs[c];
            found = true;
        }
    }
    return uv;
}

} // namespace

// "Grid Relax" on hand-made patches of UV-selected quads.
class tst_KZUVGridRelax : public QObject
{
    Q_OBJECT
private slots:
    // An irregular 3 x 3 patch: columns as wide and rows as high as the means of their edges,
    // from the first quad's corner 0; one macro that also clears the UV selection. A second mesh
    // with only two selected quads is left as it is, and no face keeps the scratch mark.
    void irregularPatchBecomesAGrid()
    {
        const int n = 3;
        UVScene s;
        KZMeshNode *small = s.add(jitteredGrid(2), QStringLiteral("Small"));
        selectQuads(small, 2, {{0, 0}, {1, 0}});
        KZMeshNode *mesh = s.add(jitteredGrid(n));
        selectAllUVs(mesh);
        small->setSelected(true);
        const QString smallBefore = kzselfix::snapshot(small);

        // The expected widths (columns i, along u) and heights (rows j, along v).
        double width[n] = {}, height[n] = {};
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const KZFace *q = mesh->faceAt(quadAt(n, i, j));
                width[i] += (distance(q->uvs[0], q->uvs[3]) + distance(q->uvs[1], q->uvs[2])) / 2.0 / n;
                height[j] += (distance(q->uvs[0], q->uvs[1]) + distance(q->uvs[3], q->uvs[2])) / 2.0 / n;
            }
        }
        const Vector2 origin = mesh->faceAt(0)->uvs[0];
        const int steps = s.steps();
        s.run("UVComGridUV");
        QCOMPARE(s.steps(), steps + 1);
        QCOMPARE(s.lastStep(), QStringLiteral("Grid Relax"));

        QVector<int> all;
        for (int f = 0; f < n * n; ++f)
            all << f;
        double u = origin.x;
        for (int i = 0; i <= n; ++i) {
            double v = origin.y;
            for (int j = 0; j <= n; ++j) {
                const Vector2 uv = gridPoint(mesh, n, i, j, all);
                QVERIFY2(std::fabs(uv.x - u) < 1e-4 && std::fabs(uv.y - v) < 1e-4,
                         qPrintable(QStringLiteral("(%1, %2) at %3, %4").arg(i).arg(j).arg(uv.x).arg(uv.y)));
                if (j < n)
                    v += height[j];
            }
            if (i < n)
                u += width[i];
        }
        QCOMPARE(uvSelectedCount(mesh), 0);
        QCOMPARE(kzselfix::snapshot(small), smallBefore);
        QVERIFY(!anyGridMark(mesh));
        QVERIFY(!anyGridMark(small));
    }

    // An L whose start line (up from the first quad) holds one quad: the first traversal finds
    // the bottom row, the second, from the row's last cell, the column up the right side.
    void lShapedPatchGetsItsMissingCells()
    {
        const int n = 3;
        UVScene s;
        KZMeshNode *mesh = s.add(jitteredGrid(n));
        selectQuads(mesh, n, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}});
        const QVector<int> faces = {quadAt(n, 0, 0), quadAt(n, 1, 0), quadAt(n, 2, 0), quadAt(n, 2, 1),
                                    quadAt(n, 2, 2)};
        const Vector2 topBefore = mesh->faceAt(quadAt(n, 2, 2))->uvs[2];
        s.run("UVComGridUV");
        // Every corner of the five quads sits on one axis-aligned grid: u by column, v by row.
        QVector<double> us(n + 1, NAN), vs(n + 1, NAN);
        for (int f : faces) {
            const KZFace *face = mesh->faceAt(f);
            for (int c = 0; c < 4; ++c) {
                const int vertex = face->vertexIndices[c];
                const int i = vertex % (n + 1);
                const int j = vertex / (n + 1);
                if (std::isnan(us[i]))
                    us[i] = face->uvs[c].x;
                if (std::isnan(vs[j]))
                    vs[j] = face->uvs[c].y;
                QVERIFY(std::fabs(face->uvs[c].x - us[i]) < 1e-5);
                QVERIFY(std::fabs(face->uvs[c].y - vs[j]) < 1e-5);
            }
        }
        QVERIFY(distance(mesh->faceAt(quadAt(n, 2, 2))->uvs[2], topBefore) > 1e-3f);
        QCOMPARE(uvSelectedCount(mesh), 0);
        QVERIFY(!anyGridMark(mesh));
    }

    // Of two patches not joined in UV space, only the one with the smallest u moves; both lose
    // their UV selection.
    void onlyThePatchWithTheSmallestUMoves()
    {
        const int n = 3;
        UVScene s;
        KZMeshNode *mesh = s.add(jitteredGrid(n));
        selectQuads(mesh, n, {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}});
        QVector<Vector2> right;
        for (int j = 0; j < n; ++j) {
            for (int c = 0; c < 4; ++c)
                right << mesh->faceAt(quadAt(n, 2, j))->uvs[c];
        }
        const Vector2 leftBefore = mesh->faceAt(quadAt(n, 0, 1))->uvs[2];
        s.run("UVComGridUV");
        QVector<Vector2> rightAfter;
        for (int j = 0; j < n; ++j) {
            for (int c = 0; c < 4; ++c)
                rightAfter << mesh->faceAt(quadAt(n, 2, j))->uvs[c];
        }
        QCOMPARE(rightAfter, right);
        QVERIFY(distance(mesh->faceAt(quadAt(n, 0, 1))->uvs[2], leftBefore) > 1e-3f);
        QCOMPARE(uvSelectedCount(mesh), 0);
    }

    // Too few quads: two selected quads change nothing and make no macro; a quad with three of
    // its corners selected is no candidate (and alone it is no UV selection either).
    void tooFewQuadsChangeNothing_data()
    {
        QTest::addColumn<int>("quads");
        QTest::addColumn<bool>("threeCornerQuad");
        QTest::addColumn<QString>("notice");
        QTest::newRow("two quads") << 2 << false << "";
        QTest::newRow("two quads and three corners of a third") << 2 << true << "";
        QTest::newRow("three corners only") << 0 << true << "UV Selection not found.";
    }
    void tooFewQuadsChangeNothing()
    {
        QFETCH(int, quads);
        QFETCH(bool, threeCornerQuad);
        QFETCH(QString, notice);
        UVScene s;
        KZMeshNode *mesh = s.add(jitteredGrid(3));
        for (int f = 0; f < quads; ++f)
            selectUVs(mesh, {{f, 0}, {f, 1}, {f, 2}, {f, 3}});
        if (threeCornerQuad)
            selectUVs(mesh, {{4, 0}, {4, 1}, {4, 2}});
        const QString before = kzselfix::snapshot(mesh);
        const int steps = s.steps();
        s.run("UVComGridUV");
        QCOMPARE(s.steps(), steps);
        QCOMPARE(kzselfix::snapshot(mesh), before);
        QCOMPARE(s.notices().value(0), notice.isEmpty() ? QString() : notice);
    }

    // One undo brings the patch and its selection back.
    void undoRestoresThePatch()
    {
        UVScene s;
        KZMeshNode *mesh = s.add(jitteredGrid(3));
        selectAllUVs(mesh);
        const QString before = kzselfix::snapshot(mesh);
        s.run("UVComGridUV");
        QVERIFY(kzselfix::snapshot(mesh) != before);
        s.undo();
        QCOMPARE(kzselfix::snapshot(mesh), before);
    }
};

KZ_TEST(tst_KZUVGridRelax)
#include "tst_kzuvgridrelax.moc"
