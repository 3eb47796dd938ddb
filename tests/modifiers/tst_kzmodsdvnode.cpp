#include "kznear.h"
#include "kzscenefixture.h"
#include "kztest.h"

#include "app/kzparallel.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodsdvnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagnormal.h"
#include "scene/kzvariantnode.h"
#include "undo/kzmodifiercommands.h"

#include <QSet>
#include <QStringList>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

// Two floats within tolerance.
#define QVERIFY_CLOSE(actual, expected, tolerance)                                                \
    QVERIFY2(qAbs(float(actual) - float(expected)) <= (tolerance),                                \
             qPrintable(QStringLiteral("%1 != %2").arg(double(actual)).arg(double(expected))))

namespace {

// A cube of edge 2 about the origin: 8 vertices, 6 outward quads, every face with the UVs
// (0,0) (1,0) (1,1) (0,1), so corners of different faces share UV values.
std::unique_ptr<KZMeshNode> makeCube(bool triangles = false)
{
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->setName(QStringLiteral("Cube"));
    for (int i = 0; i < 8; ++i)
        mesh->appendVertex(zvm::Vector3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    const qint32 quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const zvm::Vector2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto &q : quads) {
        if (triangles) {
            const qint32 a[3] = {q[0], q[1], q[2]};
            const qint32 b[3] = {q[0], q[2], q[3]};
            const zvm::Vector2 ua[4] = {uv[0], uv[1], uv[2], {}};
            const zvm::Vector2 ub[4] = {uv[0], uv[2], uv[3], {}};
            mesh->setFaceUVs(mesh->appendFace(3, a), ua);
            mesh->setFaceUVs(mesh->appendFace(3, b), ub);
        } else {
            mesh->setFaceUVs(mesh->appendFace(4, q), uv);
        }
    }
    mesh->rebuildEdges();
    return mesh;
}

// An n x n grid of unit quads in the z = 0 plane, UVs spanning the unit square.
std::unique_ptr<KZMeshNode> makeGrid(int n)
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->appendVertex(zvm::Vector3(float(i), float(j), 0.0f));
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const qint32 c[4] = {j * (n + 1) + i, j * (n + 1) + i + 1, (j + 1) * (n + 1) + i + 1, (j + 1) * (n + 1) + i};
            zvm::Vector2 uvs[4];
            for (int k = 0; k < 4; ++k)
                uvs[k] = zvm::Vector2(mesh->vertexAt(c[k])->position.x / n, mesh->vertexAt(c[k])->position.y / n);
            mesh->setFaceUVs(mesh->appendFace(4, c), uvs);
        }
    }
    mesh->rebuildEdges();
    return mesh;
}

// A seeded n x n cage of jittered quads and triangles (a cell split along either diagonal) with
// holes (cells apart from one another, so no vertex is left without a face), semi-sharp and
// sharp creases and weighted corners: irregular valences, boundaries and crease rules.
std::unique_ptr<KZMeshNode> makeRandomCage(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    std::uniform_int_distribution<int> percent(0, 99);
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->appendVertex(zvm::Vector3(float(i) + jitter(rng), float(j) + jitter(rng), 2.0f * jitter(rng)));
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            if (i % 2 == 1 && j % 2 == 1 && i < n - 1 && j < n - 1 && percent(rng) < 30)
                continue;
            const qint32 c[4] = {j * (n + 1) + i, j * (n + 1) + i + 1, (j + 1) * (n + 1) + i + 1, (j + 1) * (n + 1) + i};
            const zvm::Vector2 uv[4] = {{float(i) / n, float(j) / n}, {float(i + 1) / n, float(j) / n},
                                        {float(i + 1) / n, float(j + 1) / n}, {float(i) / n, float(j + 1) / n}};
            const int kind = percent(rng);
            if (kind < 15) {
                const qint32 a[3] = {c[0], c[1], c[2]};
                const qint32 b[3] = {c[0], c[2], c[3]};
                const zvm::Vector2 ua[4] = {uv[0], uv[1], uv[2], {}};
                const zvm::Vector2 ub[4] = {uv[0], uv[2], uv[3], {}};
                mesh->setFaceUVs(mesh->appendFace(3, a), ua);
                mesh->setFaceUVs(mesh->appendFace(3, b), ub);
            } else if (kind < 30) {
                const qint32 a[3] = {c[0], c[1], c[3]};
                const qint32 b[3] = {c[1], c[2], c[3]};
                const zvm::Vector2 ua[4] = {uv[0], uv[1], uv[3], {}};
                const zvm::Vector2 ub[4] = {uv[1], uv[2], uv[3], {}};
                mesh->setFaceUVs(mesh->appendFace(3, a), ua);
                mesh->setFaceUVs(mesh->appendFace(3, b), ub);
            } else {
                mesh->setFaceUVs(mesh->appendFace(4, c), uv);
            }
        }
    }
    mesh->rebuildEdges();
    const float creases[4] = {0.5f, 1.0f, 2.5f, 10.0f};
    for (KZEdge *edge : mesh->edges()) {
        if (percent(rng) < 8)
            mesh->storeEdgeWeight(edge, creases[percent(rng) % 4]);
    }
    for (KZVertex *v : mesh->vertices()) {
        if (percent(rng) < 3)
            v->weight = creases[percent(rng) % 4];
    }
    return mesh;
}

struct Sdv
{
    explicit Sdv(KZMeshNode *input, int level = 2)
    {
        node.setLevel(level);
        node.setInput(input, nullptr);
    }
    KZMeshNode *result() const { return node.outputMesh(); }
    KZModSdvNode node;
};

QVector<zvm::Vector3> positionsOf(const KZMeshNode *mesh)
{
    QVector<zvm::Vector3> list;
    for (const KZVertex *v : mesh->vertices())
        list.append(v ? v->position : zvm::Vector3());
    return list;
}

int quadCount(const KZMeshNode *mesh)
{
    int quads = 0;
    for (const KZFace *f : mesh->faces())
        quads += f && f->cornerCount == 4;
    return quads;
}

// The entries of a skin tag, per vertex: bone -> weight.
QHash<qint32, QHash<KZBone *, float>> entriesByVertex(const KZTagBoneWeight *tag)
{
    QHash<qint32, QHash<KZBone *, float>> map;
    for (int i = 0; i < tag->entryCount(); ++i)
        map[tag->entryAt(i).index][tag->entryAt(i).bone] = tag->entryAt(i).weight;
    return map;
}

} // namespace

class tst_KZModSdvNode : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KZModSdvNode::setInjectedRefusal(false); }

    void cubeCounts_data();
    void cubeCounts();
    void setterClamps_data();
    void setterClamps();
    void levelsCompose_data();
    void levelsCompose();
    void dragMatchesRebuild_data();
    void dragMatchesRebuild();
    void parallelMatchesOneThread();
    void parallelStencilsOnRandomCages_data();
    void parallelStencilsOnRandomCages();
    void looseEdgeKeepsCounts();
    void creaseWithoutRebuild();
    void weightedCornerStaysPointed();
    void linesAndPointsOnly();
    void faceInheritance();
    void uvInterpolation();
    void uvEditKeepsSharing();
    void normalsCarried();
    void boneWeightsCarried();
    void boneWeightsNotCarried();
    void levelZeroCopy();
    void refusal();
    void editCommand();
    void bonePurge();
    void cloneKeepsParameters();
};

void tst_KZModSdvNode::cubeCounts_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("triangles");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("faces");
    QTest::newRow("level 1") << 1 << false << 26 << 24;
    QTest::newRow("level 2") << 2 << false << 98 << 96;
    QTest::newRow("level 3") << 3 << false << 386 << 384;
    // 12 triangles: each splits into three quads, then four per level.
    QTest::newRow("triangles level 1") << 1 << true << 8 + 18 + 12 << 36;
    QTest::newRow("triangles level 2") << 2 << true << -1 << 144;
}

void tst_KZModSdvNode::cubeCounts()
{
    QFETCH(int, level);
    QFETCH(bool, triangles);
    QFETCH(int, vertices);
    QFETCH(int, faces);
    auto cube = makeCube(triangles);
    Sdv sdv(cube.get(), level);
    sdv.node.rebuild();
    QVERIFY(sdv.node.refinementValid());
    QCOMPARE(sdv.result()->faceCount(), faces);
    QCOMPARE(quadCount(sdv.result()), faces);
    if (vertices >= 0)
        QCOMPARE(sdv.result()->vertexCount(), vertices);
    QCOMPARE(sdv.result()->name(), QStringLiteral("Cube"));
    QCOMPARE(sdv.result()->dirty(), quint32(KZMeshNode::DirtyAll));
    // The surface is smooth: every result vertex lies inside the cage.
    for (const zvm::Vector3 &p : positionsOf(sdv.result()))
        QVERIFY(qAbs(p.x) <= 1.0f && qAbs(p.y) <= 1.0f && qAbs(p.z) <= 1.0f);
}

void tst_KZModSdvNode::setterClamps_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    QTest::newRow("level 7") << "level" << 7 << 5;
    QTest::newRow("level -3") << "level" << -3 << 0;
    QTest::newRow("level 0") << "level" << 0 << 0;
    QTest::newRow("level 3") << "level" << 3 << 3;
    QTest::newRow("port refresh of level 0") << "refresh" << 0 << 1;
    QTest::newRow("port refresh of level 4") << "refresh" << 4 << 4;
    QTest::newRow("interpolation 9") << "interpolation" << 9 << 5;
    QTest::newRow("interpolation -1") << "interpolation" << -1 << 0;
    QTest::newRow("interpolation 2") << "interpolation" << 2 << 2;
}

void tst_KZModSdvNode::setterClamps()
{
    QFETCH(QString, what);
    QFETCH(int, value);
    QFETCH(int, stored);
    KZModSdvNode node;
    QCOMPARE(node.level(), 2);
    QCOMPARE(node.interpolation(), 5);
    QVERIFY(node.smoothTri());
    QVERIFY(!node.divTag());
    if (what == QLatin1String("interpolation")) {
        node.setInterpolation(value);
        QCOMPARE(node.interpolation(), stored);
        return;
    }
    node.setLevel(value);
    if (what == QLatin1String("refresh")) {
        QVERIFY(!node.isChanged());
        node.sdvrefresh(&node);
        QVERIFY(node.isChanged());
    }
    QCOMPARE(node.level(), stored);
}

void tst_KZModSdvNode::levelsCompose_data()
{
    QTest::addColumn<QString>("cage");
    QTest::addColumn<int>("level");
    QTest::newRow("cube, level 2") << QStringLiteral("cube") << 2;
    QTest::newRow("cube, level 3") << QStringLiteral("cube") << 3;
    QTest::newRow("triangles, level 2") << QStringLiteral("triangles") << 2;
    QTest::newRow("open waved grid, level 3") << QStringLiteral("grid") << 3;
}

// The stencils of the last level are kept in terms of the cage: refining to level n gives the
// points that refining the level-1 result again to level n - 1 gives (the rules compose for a
// cage without semi-sharp creases).
void tst_KZModSdvNode::levelsCompose()
{
    QFETCH(QString, cage);
    QFETCH(int, level);
    std::unique_ptr<KZMeshNode> input;
    if (cage == QLatin1String("grid")) {
        input = makeGrid(3);
        for (KZVertex *v : input->vertices())
            v->position.z = 0.3f * v->position.x * v->position.x - 0.5f * v->position.y;
    } else {
        input = makeCube(cage == QLatin1String("triangles"));
    }
    Sdv direct(input.get(), level);
    direct.node.rebuild();
    Sdv first(input.get(), 1);
    first.node.rebuild();
    std::unique_ptr<KZMeshNode> levelOne = first.result()->clone();
    Sdv second(levelOne.get(), level - 1);
    second.node.rebuild();

    const QVector<zvm::Vector3> expected = positionsOf(second.result());
    const QVector<zvm::Vector3> actual = positionsOf(direct.result());
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(direct.result()->faceCount(), second.result()->faceCount());
    float worst = 0.0f;
    for (const zvm::Vector3 &p : actual) {
        float best = 1e9f;
        for (const zvm::Vector3 &q : expected)
            best = qMin(best, (p - q).length());
        worst = qMax(worst, best);
    }
    QVERIFY2(worst < 1e-5f, qPrintable(QString::number(double(worst))));
}

void tst_KZModSdvNode::dragMatchesRebuild_data()
{
    QTest::addColumn<unsigned>("seed");  // 0: a 6 x 6 grid, else a random 16 x 16 cage
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("moved");      // vertices moved per drag step, -1 every vertex
    QTest::addColumn<int>("steps");
    QTest::newRow("grid, one vertex (partial re-blend)") << 0u << 2 << 1 << 1;
    QTest::newRow("grid, every vertex (full re-blend)") << 0u << 2 << 49 << 1;
    QTest::newRow("cage 11, one vertex, three steps") << 11u << 2 << 1 << 3;
    QTest::newRow("cage 12, five vertices, level 3") << 12u << 3 << 5 << 2;
    QTest::newRow("cage 13, thirty vertices (partial)") << 13u << 2 << 30 << 2;
    QTest::newRow("cage 14, every vertex (full re-blend)") << 14u << 2 << -1 << 2;
    QTest::newRow("cage 15, one vertex, level 1") << 15u << 1 << 1 << 2;
}

// A drag re-blends the kept stencils: counts and topology stay, and the result is that of a fresh
// rebuild of the moved cage, to the bit (positions, corners, UVs, face lists), whether only the
// touched stencils or all of them are blended, on grids and on random cages with triangles, holes,
// creases and weighted corners.
void tst_KZModSdvNode::dragMatchesRebuild()
{
    QFETCH(unsigned, seed);
    QFETCH(int, level);
    QFETCH(int, moved);
    QFETCH(int, steps);
    auto cage = seed == 0 ? makeGrid(6) : makeRandomCage(16, seed);
    Sdv sdv(cage.get(), level);
    sdv.node.setSmoothTri(seed % 2 == 0);
    sdv.node.rebuild();
    QVERIFY(sdv.node.refinementValid());
    KZMeshNode *result = sdv.result();
    const int vertices = result->vertexCount();
    const int faces = result->faceCount();
    KZFace *firstFace = result->faceAt(0);
    const QVector<zvm::Vector3> before = positionsOf(result);

    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> offset(-0.6f, 0.6f);
    QVector<qint32> order;
    for (int v = 0; v < cage->vertexCount(); ++v)
        order.append(v);
    for (int step = 0; step < steps; ++step) {
        QVector<qint32> dragged;
        if (seed == 0) {
            for (int v = 0; v < moved; ++v)
                dragged.append(v == 0 ? 24 : v);
        } else {
            std::shuffle(order.begin(), order.end(), rng);
            dragged = moved < 0 ? order : order.mid(0, moved);
        }
        const zvm::Vector3 by = seed == 0 ? zvm::Vector3(0.25f, -0.5f, 1.5f)
                                          : zvm::Vector3(offset(rng), offset(rng), offset(rng));
        for (qint32 v : qAsConst(dragged))
            cage->vertexAt(v)->position += by;
        QVERIFY(!sdv.node.modify());
    }
    QCOMPARE(result->vertexCount(), vertices);
    QCOMPARE(result->faceCount(), faces);
    QCOMPARE(result->faceAt(0), firstFace);  // no rebuild
    QVERIFY(positionsOf(result) != before);
    QVERIFY(result->dirty() & KZMeshNode::DirtyGeometry);

    Sdv fresh(cage.get(), level);
    fresh.node.setSmoothTri(seed % 2 == 0);
    fresh.node.rebuild();
    const KZMeshNode *expected = fresh.result();
    QCOMPARE(expected->vertexCount(), vertices);
    QCOMPARE(expected->faceCount(), faces);
    const QVector<zvm::Vector3> actual = positionsOf(result);
    for (int i = 0; i < vertices; ++i) {
        const zvm::Vector3 &p = expected->vertexAt(i)->position;
        QCOMPARE(actual.at(i).x, p.x);
        QCOMPARE(actual.at(i).y, p.y);
        QCOMPARE(actual.at(i).z, p.z);
        QCOMPARE(result->vertexAt(i)->faces, expected->vertexAt(i)->faces);
    }
    for (int f = 0; f < faces; ++f) {
        const KZFace *x = result->faceAt(f);
        const KZFace *y = expected->faceAt(f);
        QCOMPARE(x->cornerCount, y->cornerCount);
        QCOMPARE(x->flags, y->flags);
        for (int c = 0; c < x->cornerCount; ++c) {
            QCOMPARE(x->vertexIndices[c], y->vertexIndices[c]);
            QVERIFY(x->uvs[c].x == y->uvs[c].x && x->uvs[c].y == y->uvs[c].y);
        }
    }
    if (seed == 0 && moved == 1) {
        // Only the neighbourhood of the moved vertex changed.
        int changed = 0;
        for (int i = 0; i < vertices; ++i)
            changed += actual.at(i) != before.at(i);
        QVERIFY(changed > 0 && changed < vertices / 2);
    }
}

// A rebuild runs its independent parts side by side (refinement and the result's records, the
// stencil tables and the result's topology): one thread or several give the same result to the
// bit, and the same partial re-blend of a drag.
void tst_KZModSdvNode::parallelMatchesOneThread()
{
    auto grid = makeGrid(50);  // 40,401 result vertices at level 2
    for (KZVertex *v : grid->vertices())
        v->position.z = std::sin(v->position.x * 0.3f) * std::cos(v->position.y * 0.2f);
    grid->storeEdgeWeight(grid->findEdge(0, 1), 1.5f);
    grid->storeEdgeWeight(grid->findEdge(600, 601), 0.5f);
    grid->vertexAt(1300)->weight = 3.0f;
    grid->faceAt(7)->shaderIndex = 3;
    grid->faceAt(99)->flags |= KZFace::Hidden;
    const int previous = KZParallel::maxThreads();
    KZParallel::setMaxThreads(1);
    Sdv single(grid.get(), 2);
    single.node.rebuild();
    KZParallel::setMaxThreads(4);
    Sdv several(grid.get(), 2);
    several.node.rebuild();

    auto compare = [](const KZMeshNode *a, const KZMeshNode *b) {
        QCOMPARE(a->vertexCount(), b->vertexCount());
        QCOMPARE(a->faceCount(), b->faceCount());
        for (int v = 0; v < a->vertexCount(); ++v) {
            const KZVertex *x = a->vertexAt(v);
            const KZVertex *y = b->vertexAt(v);
            QVERIFY(x->position.x == y->position.x && x->position.y == y->position.y
                    && x->position.z == y->position.z);
            QCOMPARE(x->faces, y->faces);
        }
        for (int f = 0; f < a->faceCount(); ++f) {
            const KZFace *x = a->faceAt(f);
            const KZFace *y = b->faceAt(f);
            QCOMPARE(x->cornerCount, 4);
            QCOMPARE(x->cornerCount, y->cornerCount);
            QCOMPARE(x->shaderIndex, y->shaderIndex);
            QCOMPARE(x->flags, y->flags);
            for (int c = 0; c < 4; ++c) {
                QCOMPARE(x->vertexIndices[c], y->vertexIndices[c]);
                QVERIFY(x->uvs[c].x == y->uvs[c].x && x->uvs[c].y == y->uvs[c].y);
            }
        }
    };
    compare(single.result(), several.result());
    if (QTest::currentTestFailed()) {
        KZParallel::setMaxThreads(previous);
        return;
    }
    QCOMPARE(single.result()->vertexCount(), 201 * 201);

    // A drag: each node re-blends only what its index names.
    grid->vertexAt(1275)->position += zvm::Vector3(0.2f, 0.1f, 0.7f);
    KZParallel::setMaxThreads(1);
    single.node.modify();
    KZParallel::setMaxThreads(4);
    several.node.modify();
    KZParallel::setMaxThreads(previous);
    compare(single.result(), several.result());
}

void tst_KZModSdvNode::parallelStencilsOnRandomCages_data()
{
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("threads");
    QTest::newRow("seed 1, level 2, 3 threads") << 1u << 2 << 3;
    QTest::newRow("seed 2, level 3, 4 threads") << 2u << 3 << 4;
    QTest::newRow("seed 3, level 3, 6 threads") << 3u << 3 << 6;
}

// Large levels of vertex stencils are written by several writers side by side, each its own share
// (the next level reading stencils from every share): on random cages with triangles, holes and
// creases the positions equal those of the one writer of a single thread to the bit, after a
// rebuild and after a drag's partial re-blend.
void tst_KZModSdvNode::parallelStencilsOnRandomCages()
{
    QFETCH(unsigned, seed);
    QFETCH(int, level);
    QFETCH(int, threads);
    auto cage = makeRandomCage(32, seed);
    const int previous = KZParallel::maxThreads();
    auto build = [&](int maxThreads) {
        KZParallel::setMaxThreads(maxThreads);
        auto sdv = std::make_unique<Sdv>(cage.get(), level);
        sdv->node.setSmoothTri(seed % 2 == 1);
        sdv->node.rebuild();
        KZParallel::setMaxThreads(previous);
        return sdv;
    };
    auto same = [](const KZMeshNode *a, const KZMeshNode *b) {
        if (a->vertexCount() != b->vertexCount() || a->vertexCount() == 0)
            return false;
        for (int v = 0; v < a->vertexCount(); ++v) {
            const zvm::Vector3 &x = a->vertexAt(v)->position;
            const zvm::Vector3 &y = b->vertexAt(v)->position;
            if (!(x.x == y.x && x.y == y.y && x.z == y.z))
                return false;
        }
        return true;
    };
    const auto plain = build(1);
    const auto shared = build(threads);
    QVERIFY(plain->node.refinementValid());
    QVERIFY(plain->result()->vertexCount() > 16384);
    QVERIFY(same(plain->result(), shared->result()));

    cage->vertexAt(17 * 33 + 16)->position += zvm::Vector3(0.4f, -0.2f, 0.9f);
    KZParallel::setMaxThreads(1);
    plain->node.modify();
    KZParallel::setMaxThreads(threads);
    shared->node.modify();
    KZParallel::setMaxThreads(previous);
    QVERIFY(same(plain->result(), shared->result()));
}

// An input edge no listed face has (a line) is not refined: the result's counts are those of the
// faces alone.
void tst_KZModSdvNode::looseEdgeKeepsCounts()
{
    auto cube = makeCube();
    Sdv plain(cube.get(), 1);
    plain.node.rebuild();
    const qint32 diagonal[2] = {0, 7};
    cube->appendFace(2, diagonal);
    cube->rebuildEdges();
    Sdv withLine(cube.get(), 1);
    withLine.node.rebuild();
    QCOMPARE(withLine.result()->vertexCount(), 26);
    QCOMPARE(quadCount(withLine.result()), 24);
    QCOMPARE(positionsOf(withLine.result()), positionsOf(plain.result()));
}

// An edge weight going from 0 to 2 pulls the surface towards the edge, through a new refinement
// of the same topology: the result keeps its records.
void tst_KZModSdvNode::creaseWithoutRebuild()
{
    auto cube = makeCube();
    Sdv sdv(cube.get(), 2);
    sdv.node.rebuild();
    KZMeshNode *result = sdv.result();
    KZFace *firstFace = result->faceAt(0);
    const zvm::Vector3 mid(1.0f, -1.0f, 0.0f);  // the middle of the edge between vertices 1 and 5
    auto nearest = [&] {
        float best = 1e9f;
        for (const zvm::Vector3 &p : positionsOf(result))
            best = qMin(best, (p - mid).length());
        return best;
    };
    const float smooth = nearest();
    KZEdge *edge = cube->findEdge(1, 5);
    QVERIFY(edge);
    cube->storeEdgeWeight(edge, 2.0f);
    cube->appendModifierStackEntry({true, &sdv.node});
    cube->update(KZMeshNode::DirtyAttributes);
    QCOMPARE(result->faceAt(0), firstFace);
    QCOMPARE(result->faceCount(), 96);
    const float creased = nearest();
    QVERIFY2(creased < smooth - 0.05f, qPrintable(QStringLiteral("%1 -> %2").arg(smooth).arg(creased)));

    // Back to 0: the smooth surface again.
    cube->storeEdgeWeight(edge, 0.0f);
    cube->update(KZMeshNode::DirtyAttributes);
    QVERIFY_CLOSE(nearest(), smooth, 1e-5f);
    cube->clearModifierStack();
}

void tst_KZModSdvNode::weightedCornerStaysPointed()
{
    auto cube = makeCube();
    Sdv smooth(cube.get(), 2);
    smooth.node.rebuild();
    // Result vertex 0 continues input vertex 0 (vertices first in every level).
    QVERIFY((smooth.result()->vertexAt(0)->position - zvm::Vector3(-1, -1, -1)).length() > 0.2f);
    cube->vertexAt(0)->weight = 10.0f;
    Sdv pointed(cube.get(), 2);
    pointed.node.rebuild();
    QVERIFY_CLOSE((pointed.result()->vertexAt(0)->position - zvm::Vector3(-1, -1, -1)).length(), 0.0f, 1e-5f);
    // The same through the weight transfer of the smooth node.
    smooth.node.copyVertexAttributes();
    QVERIFY_CLOSE((smooth.result()->vertexAt(0)->position - zvm::Vector3(-1, -1, -1)).length(), 0.0f, 1e-5f);
}

void tst_KZModSdvNode::linesAndPointsOnly()
{
    KZMeshNode input;
    for (int i = 0; i < 3; ++i)
        input.appendVertex(zvm::Vector3(float(i), 0, 0));
    const qint32 line[2] = {0, 1};
    const qint32 point[1] = {2};
    input.appendFace(2, line);
    input.appendFace(1, point);
    Sdv sdv(&input, 2);
    const int marker = sdv.result()->appendVertex(zvm::Vector3(7, 7, 7));
    sdv.node.rebuild();
    QCOMPARE(sdv.result()->vertexCount(), 1);
    QCOMPARE(sdv.result()->vertexAt(marker)->position, zvm::Vector3(7, 7, 7));
    // The transfers find nothing to carry.
    input.vertexAt(0)->position = zvm::Vector3(3, 3, 3);
    sdv.node.modify();
    sdv.node.copyUVs();
    sdv.node.copyVertexAttributes();
    sdv.node.copyBoneWeights();
    QCOMPARE(sdv.result()->vertexCount(), 1);
    QCOMPARE(sdv.result()->vertexAt(marker)->position, zvm::Vector3(7, 7, 7));
}

void tst_KZModSdvNode::faceInheritance()
{
    auto cube = makeCube();
    for (int f = 0; f < 6; ++f)
        cube->faceAt(f)->shaderIndex = 10 + f;
    cube->faceAt(3)->flags |= KZFace::Hidden;
    Sdv sdv(cube.get(), 2);
    sdv.node.rebuild();
    QHash<int, int> perShader;
    int hidden = 0;
    for (const KZFace *face : sdv.result()->faces()) {
        ++perShader[face->shaderIndex];
        if (face->flags & KZFace::Hidden) {
            ++hidden;
            QCOMPARE(face->shaderIndex, 13);
        }
    }
    QCOMPARE(hidden, 16);
    for (int f = 0; f < 6; ++f)
        QCOMPARE(perShader.value(10 + f), 16);
}

// With "ALL" UVs are interpolated linearly (a cage corner keeps its UV); with "NONE" they are
// smoothed across the layout. The grid has a seam: its right column is a UV island of its own.
void tst_KZModSdvNode::uvInterpolation()
{
    auto grid = makeGrid(3);
    const zvm::Vector2 moved(0.45f, 0.3f);
    // Vertex 5 (1, 1) is inner; its corners take a bent UV.
    for (KZFace *face : grid->faces()) {
        for (int c = 0; c < 4; ++c) {
            if (face->vertexIndices[c] == 5)
                face->uvs[c] = moved;
            if (face->vertexIndices[0] % 4 == 2)  // right column
                face->uvs[c] += zvm::Vector2(0.5f, 0.0f);
        }
    }
    auto cornerUVOf = [](const KZMeshNode *mesh, int vertex, QSet<QPair<float, float>> *all) {
        zvm::Vector2 uv(-1, -1);
        for (const KZFace *face : mesh->faces())
            for (int c = 0; c < 4; ++c)
                if (face->vertexIndices[c] == vertex) {
                    uv = face->uvs[c];
                    if (all)
                        all->insert({uv.x, uv.y});
                }
        return uv;
    };
    Sdv all(grid.get(), 1);
    all.node.setInterpolation(5);
    all.node.rebuild();
    QCOMPARE(cornerUVOf(all.result(), 5, nullptr), moved);
    Sdv none(grid.get(), 1);
    none.node.setInterpolation(0);
    none.node.rebuild();
    const zvm::Vector2 smoothed = cornerUVOf(none.result(), 5, nullptr);
    QVERIFY(smoothed != moved);
    QVERIFY((smoothed - zvm::Vector2(1.0f / 3, 1.0f / 3)).length() < (moved - zvm::Vector2(1.0f / 3, 1.0f / 3)).length());
    // The seam stays a seam: vertex 2 (on it) has two distinct UVs in both modes.
    for (KZMeshNode *result : {all.result(), none.result()}) {
        QSet<QPair<float, float>> uvs;
        cornerUVOf(result, 2, &uvs);
        QCOMPARE(uvs.size(), 2);
    }
}

// A UV edit that keeps which corners share a value is carried without a rebuild; the shared value
// takes the UV of the last corner (in face order) that uses it.
void tst_KZModSdvNode::uvEditKeepsSharing()
{
    auto cube = makeCube();
    Sdv sdv(cube.get(), 1);
    sdv.node.setInterpolation(5);
    sdv.node.rebuild();
    KZMeshNode *result = sdv.result();
    KZFace *firstFace = result->faceAt(0);
    cube->appendModifierStackEntry({true, &sdv.node});
    auto uvsOf = [&] {
        QVector<zvm::Vector2> list;
        for (const KZFace *face : result->faces())
            for (int c = 0; c < 4; ++c)
                list.append(face->uvs[c]);
        return list;
    };
    const QVector<zvm::Vector2> before = uvsOf();

    // (0, 0) is shared by every face's corner 0: an edit of the first face only is overwritten by
    // the later faces' unchanged corners.
    cube->faceAt(0)->uvs[0] = zvm::Vector2(-1, -1);
    cube->update(KZMeshNode::DirtyUVs);
    QCOMPARE(uvsOf(), before);

    // The same edit on the last face's corner reaches every corner that shares the value.
    cube->faceAt(5)->uvs[0] = zvm::Vector2(-1, -1);
    cube->update(KZMeshNode::DirtyUVs);
    QCOMPARE(result->faceAt(0), firstFace);
    int atNewValue = 0;
    for (const zvm::Vector2 &uv : uvsOf())
        atNewValue += uv == zvm::Vector2(-1, -1);
    QCOMPARE(atNewValue, 6);  // the cage corner of each face's four children at corner 0
    cube->clearModifierStack();
}

// Custom normals travel with subdivide tags on; with it off the result computes its own normals
// under a default normal tag.
void tst_KZModSdvNode::normalsCarried()
{
    auto grid = makeGrid(2);
    auto *tag = new KZTagNormal;
    grid->appendTag(tag);
    tag->rebuild();
    const zvm::Vector3 up(0.0f, 0.6f, 0.8f);
    for (KZFace *face : grid->faces())
        for (int c = 0; c < 4; ++c)
            face->normals[c] = up;

    Sdv on(grid.get(), 2);
    on.node.setDivTag(true);
    on.node.rebuild();
    QVERIFY(on.result()->normalsFrozen());
    QVERIFY(!on.node.resultNormals()->isDeleted());
    QCOMPARE(on.node.resultNormals()->faceRecordCount(), on.result()->faceCount());
    for (int f = 0; f < on.result()->faceCount(); ++f) {
        const KZFaceNormalData *record = on.node.resultNormals()->faceNormal(f);
        for (int c = 0; c < 4; ++c) {
            QVERIFY_CLOSE((on.result()->faceAt(f)->normals[c] - up).length(), 0.0f, 1e-5f);
            QCOMPARE(int(record->cornerMode[c]), 1);
            QVERIFY_CLOSE(record->cornerValue[c].y, up.y, 1e-5f);
        }
    }

    Sdv off(grid.get(), 2);
    off.node.rebuild();
    QVERIFY(!off.result()->normalsFrozen());
    QVERIFY(!off.node.resultNormals()->isDeleted());
    QVERIFY(off.node.resultNormals()->creaseEdges().isEmpty());
    for (int f = 0; f < off.result()->faceCount(); ++f)
        for (int c = 0; c < 4; ++c)
            QCOMPARE(int(off.node.resultNormals()->faceNormal(f)->cornerMode[c]), 0);
}

void tst_KZModSdvNode::boneWeightsCarried()
{
    // A strip of two quads: the left column on bone A, the right column on bone B, the middle on
    // both; vertex 0 is an SDEF vertex.
    auto grid = makeGrid(2);
    KZBone a, b, c;
    a.index = 1;
    b.index = 0;
    c.index = 2;
    auto *skin = new KZTagBoneWeight;
    grid->appendTag(skin);
    for (int v = 0; v < grid->vertexCount(); ++v) {
        const int column = v % 3;
        if (column < 2)
            skin->addWeight({v, column == 0 ? 1.0f : 0.5f, &a});
        if (column > 0)
            skin->addWeight({v, column == 2 ? 1.0f : 0.5f, &b});
    }
    skin->insertSdefVertex(0);
    Sdv sdv(grid.get(), 1);
    sdv.node.setDivTag(true);
    sdv.node.rebuild();
    KZTagBoneWeight *out = sdv.node.resultBoneWeights();
    QVERIFY(!out->isDeleted());
    const auto byVertex = entriesByVertex(out);
    // Every result vertex carries weights; somewhere between the columns both bones meet, and the
    // outer columns keep one bone.
    int both = 0;
    for (int v = 0; v < sdv.result()->vertexCount(); ++v) {
        QVERIFY(byVertex.contains(v));
        both += byVertex.value(v).size() == 2;
        float sum = 0.0f;
        for (float w : byVertex.value(v))
            sum += w;
        QVERIFY_CLOSE(sum, 1.0f, 1e-5f);
    }
    QVERIFY(both > 0);
    // (Result vertex i < 9 continues input vertex i; the middle of each outer column sees only
    // its own column along the boundary.)
    QCOMPARE(byVertex.value(3).keys(), QList<KZBone *>{&a});
    QCOMPARE(byVertex.value(5).keys(), QList<KZBone *>{&b});
    // SDEF spreads to what vertex 0 influences, not to the far column.
    QVERIFY(out->isSdefVertex(0));
    QVERIFY(!out->isSdefVertex(8));
    QVERIFY(out->sdefVertices().size() > 1);

    // A weight change for the same bones is carried without a rebuild.
    const float before = byVertex.value(0).value(&a);
    skin->weight({0, 0.0f, &a})->weight = 0.25f;
    grid->setDirtyMask(0);
    QVERIFY(!sdv.node.weightsChanged());
    // Vertex 0's stencil gives its own input weight 6/8 (a boundary vertex).
    QCOMPARE(entriesByVertex(out).value(0).value(&a), before - 0.75f * 0.75f);
    QCOMPARE(grid->dirty(), 0u);

    // A new bone asks for a rebuild.
    skin->addWeight({4, 0.1f, &c});
    QVERIFY(sdv.node.copyBoneWeights());
    QCOMPARE(grid->dirty(), quint32(KZMeshNode::DirtyAll));
    sdv.node.rebuild();
    bool hasC = false;
    for (int i = 0; i < out->entryCount(); ++i)
        hasC |= out->entryAt(i).bone == &c;
    QVERIFY(hasC);
}

// Subdivide tags off: every result vertex carries one entry of weight 1 for the first entry's
// bone, and the whole result is SDEF when the input has an SDEF vertex.
void tst_KZModSdvNode::boneWeightsNotCarried()
{
    auto grid = makeGrid(2);
    KZBone a, b;
    auto *skin = new KZTagBoneWeight;
    grid->appendTag(skin);
    skin->addWeight({3, 0.5f, &b});
    skin->addWeight({0, 1.0f, &a});
    skin->insertSdefVertex(0);
    Sdv sdv(grid.get(), 1);
    sdv.node.rebuild();
    KZTagBoneWeight *out = sdv.node.resultBoneWeights();
    QCOMPARE(out->entryCount(), sdv.result()->vertexCount());
    for (int i = 0; i < out->entryCount(); ++i) {
        QCOMPARE(out->entryAt(i).bone, &b);
        QCOMPARE(out->entryAt(i).weight, 1.0f);
    }
    QCOMPARE(out->sdefVertices().size(), sdv.result()->vertexCount());
}

// Level 0 is an exact copy: one-corner faces dropped, hidden faces kept hidden, other face flags
// cleared, the crease edges of the normal tag carried.
void tst_KZModSdvNode::levelZeroCopy()
{
    auto cube = makeCube();
    const qint32 point[1] = {3};
    cube->appendFace(1, point);
    cube->faceAt(1)->flags |= KZFace::Hidden | KZFace::Selected;
    cube->faceAt(2)->flags |= KZFace::Selected;
    cube->faceAt(4)->shaderIndex = 7;
    cube->vertexAt(6)->weight = 0.5f;
    auto *tag = new KZTagNormal;
    cube->appendTag(tag);
    cube->rebuildEdges();
    tag->rebuild();
    tag->addCreaseEdge(cube->findEdge(0, 1));
    Sdv sdv(cube.get(), 0);
    sdv.node.rebuild();
    KZMeshNode *result = sdv.result();
    QCOMPARE(result->vertexCount(), 8);
    QCOMPARE(result->faceCount(), 6);
    for (int f = 0; f < 6; ++f) {
        const KZFace *in = cube->faceAt(f);
        const KZFace *out = result->faceAt(f);
        QCOMPARE(out->cornerCount, 4);
        QCOMPARE(out->shaderIndex, in->shaderIndex);
        QCOMPARE(out->flags, quint8(f == 1 ? KZFace::Hidden : 0));
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(out->vertexIndices[c], in->vertexIndices[c]);
            QCOMPARE(out->uvs[c], in->uvs[c]);
        }
    }
    QCOMPARE(positionsOf(result), positionsOf(cube.get()));
    QCOMPARE(result->vertexAt(6)->weight, 0.5f);
    QVERIFY(!sdv.node.resultNormals()->isDeleted());
    QCOMPARE(sdv.node.resultNormals()->creaseEdges(), QSet<quint64>{KZEdge::makeKey(0, 1)});

    // Drags and attribute edits pass straight through.
    cube->vertexAt(2)->position = zvm::Vector3(0, 5, 0);
    cube->faceAt(0)->uvs[1] = zvm::Vector2(0.5f, 0.5f);
    cube->storeEdgeWeight(cube->findEdge(2, 3), 3.0f);
    sdv.node.modify();
    sdv.node.copyUVs();
    sdv.node.copyVertexAttributes();
    QCOMPARE(result->vertexAt(2)->position, zvm::Vector3(0, 5, 0));
    QCOMPARE(result->faceAt(0)->uvs[1], zvm::Vector2(0.5f, 0.5f));
    QCOMPARE(result->edgeWeight(result->findEdge(2, 3)), 3.0f);
}

// A refused topology: one message, an empty result, and nothing done by the transfers until a
// rebuild succeeds.
void tst_KZModSdvNode::refusal()
{
    QStringList shown;
    KZModSdvNode::setRefusalReporter([&shown](const QString &text) { shown << text; });
    auto cube = makeCube();
    Sdv sdv(cube.get(), 2);
    sdv.node.setName(QStringLiteral("Smooth"));
    sdv.node.rebuild();
    QCOMPARE(sdv.result()->faceCount(), 96);

    KZModSdvNode::setInjectedRefusal(true);
    sdv.node.rebuild();
    QVERIFY(!sdv.node.refinementValid());
    QCOMPARE(sdv.result()->vertexCount(), 0);
    QCOMPARE(sdv.result()->faceCount(), 0);
    QVERIFY(sdv.node.resultBoneWeights()->isDeleted());
    QVERIFY(sdv.node.resultNormals()->isDeleted());
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith(QStringLiteral("Far::TopologyRefinerFactory::Create failed.")));
    QVERIFY(shown.first().contains(QStringLiteral("\nsdvname:Smooth")));
    QVERIFY(shown.first().contains(QStringLiteral("\nrootname:Cube")));

    // Later edits do nothing, and a second refusal is not shown again.
    cube->vertexAt(0)->position = zvm::Vector3(5, 5, 5);
    cube->faceAt(0)->uvs[0] = zvm::Vector2(3, 3);
    cube->storeEdgeWeight(cube->findEdge(0, 1), 2.0f);
    QVERIFY(!sdv.node.modify());
    QVERIFY(!sdv.node.copyUVs());
    QVERIFY(!sdv.node.copyVertexAttributes());
    QVERIFY(!sdv.node.copyBoneWeights());
    QCOMPARE(sdv.result()->vertexCount(), 0);
    sdv.node.rebuild();
    QCOMPARE(shown.size(), 1);

    KZModSdvNode::setInjectedRefusal(false);
    sdv.node.rebuild();
    QVERIFY(sdv.node.refinementValid());
    QCOMPARE(sdv.result()->faceCount(), 96);

    // A refusal while crease weights are carried over is handled the same way.
    KZModSdvNode::setInjectedRefusal(true);
    cube->storeEdgeWeight(cube->findEdge(0, 1), 1.0f);
    QVERIFY(!sdv.node.copyVertexAttributes());
    QVERIFY(!sdv.node.refinementValid());
    QCOMPARE(sdv.result()->vertexCount(), 0);
    QCOMPARE(shown.size(), 2);
    KZModSdvNode::setRefusalReporter(nullptr);
}

// "Edit SdvNode": the caller applied the new level first; undo and redo restore the levels and
// rebuild the chain.
void tst_KZModSdvNode::editCommand()
{
    kzscene::Document doc;
    KZMeshNode *mesh = doc.addMesh(QStringLiteral("Body"));
    auto cube = makeCube();
    mesh->appendMesh(*cube);
    auto *sdv = doc.insert(mesh, new KZModSdvNode);
    doc.stack()->push(new buildModifierCommand(mesh));
    mesh->update(mesh->dirty());
    QCOMPARE(sdv->outputMesh()->faceCount(), 96);

    const KZModSdvParam before = sdv->param();
    sdv->setLevel(3);
    doc.stack()->push(new editModSdvCommand(sdv, before));
    QCOMPARE(doc.stack()->undoText(), QStringLiteral("Edit SdvNode"));
    QCOMPARE(sdv->level(), 3);
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAll));
    mesh->update(mesh->dirty());
    QCOMPARE(sdv->outputMesh()->faceCount(), 384);

    doc.stack()->undo();
    QCOMPARE(sdv->level(), 2);
    QCOMPARE(sdv->interpolation(), 5);  // the node's own value, not the record's default
    mesh->update(mesh->dirty());
    QCOMPARE(sdv->outputMesh()->faceCount(), 96);
    doc.stack()->redo();
    mesh->update(mesh->dirty());
    QCOMPARE(sdv->outputMesh()->faceCount(), 384);
}

// A purged bone leaves the groups, and the chain is rebuilt without it.
void tst_KZModSdvNode::bonePurge()
{
    kzscene::Document doc;
    auto grid = makeGrid(1);
    auto *a = new KZBone;
    auto *b = new KZBone;
    auto *skin = new KZTagBoneWeight;
    grid->appendTag(skin);
    for (int v = 0; v < 4; ++v)
        skin->addWeight({v, 1.0f, v < 2 ? a : b});
    Sdv sdv(grid.get(), 1);
    sdv.node.setDivTag(true);
    sdv.node.rebuild();
    grid->setDirtyMask(0);
    doc.project()->purgeBoneReferences(a);
    QCOMPARE(grid->dirty(), quint32(KZMeshNode::DirtyAll));
    QCOMPARE(skin->entryCount(), 2);
    sdv.node.rebuild();
    for (int i = 0; i < sdv.node.resultBoneWeights()->entryCount(); ++i)
        QCOMPARE(sdv.node.resultBoneWeights()->entryAt(i).bone, b);
    delete a;
    delete b;
}

void tst_KZModSdvNode::cloneKeepsParameters()
{
    KZModSdvNode node;
    node.setName(QStringLiteral("Smooth"));
    node.setParam({4, false, true, 1});
    node.setVisible(false);
    node.translation = zvm::Vector3(1, 2, 3);
    std::unique_ptr<KZModifierNode> copy = node.clone();
    auto *sdv = qobject_cast<KZModSdvNode *>(copy.get());
    QVERIFY(sdv);
    QCOMPARE(sdv->name(), QStringLiteral("Smooth"));
    QCOMPARE(sdv->level(), 4);
    QVERIFY(!sdv->smoothTri());
    QVERIFY(sdv->divTag());
    QCOMPARE(sdv->interpolation(), 1);
    QVERIFY(!sdv->isVisible());
    QCOMPARE(sdv->translation, zvm::Vector3(1, 2, 3));
    QVERIFY(!sdv->sourceMesh());
}

KZ_TEST(tst_KZModSdvNode)
#include "tst_kzmodsdvnode.moc"
