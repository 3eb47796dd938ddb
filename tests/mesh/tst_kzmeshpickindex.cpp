#include "kztest.h"

#include "kzpickfixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpickindex.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "scene/kzcameranode.h"

#include <random>

using namespace kzpick;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// A grid of cols x rows cells of 5 units with jittered corners and depths, some cells split into
// triangles, some turned away from the eye, some emptied, and a few vertices without faces; seen
// by the front camera and given front flags as the renderer gives them.
std::unique_ptr<KZMeshNode> randomGrid(std::mt19937 &rng, int cols, int rows)
{
    std::uniform_real_distribution<float> jitter(-1.5f, 1.5f);
    std::uniform_real_distribution<float> depth(-5.0f, 5.0f);
    std::uniform_int_distribution<int> kind(0, 9);
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i)
            mesh->appendVertex({5.0f * i + jitter(rng), 5.0f * j + jitter(rng), depth(rng)});
    const int row = cols + 1;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            const qint32 a = i + j * row, b = i + 1 + j * row, c = i + 1 + (j + 1) * row,
                         d = i + (j + 1) * row;
            switch (kind(rng)) {
            case 0: {  // two triangles
                const qint32 t0[3] = {a, b, c};
                const qint32 t1[3] = {a, c, d};
                mesh->appendFace(3, t0);
                mesh->appendFace(3, t1);
                break;
            }
            case 1: {  // turned away
                const qint32 q[4] = {a, d, c, b};
                mesh->appendFace(4, q);
                break;
            }
            case 2:  // a hole
                break;
            default: {
                const qint32 q[4] = {a, b, c, d};
                mesh->appendFace(4, q);
                break;
            }
            }
        }
    }
    mesh->appendVertex({-20, -20, 0});
    mesh->appendVertex({60, -10, 0});
    return mesh;
}

struct Found
{
    KZMeshNode *mesh;
    qint32 vertex;
    qint32 face;
    KZEdge *edge;
    float nearest;
    Vector3 point;
};

Found found(const KZPickStruct &pick)
{
    return Found{pick.mesh, pick.vertexIndex, pick.faceIndex, pick.edge, pick.nearest, pick.point};
}

QString describe(const Found &f)
{
    return QStringLiteral("mesh %1 vertex %2 face %3 edge %4-%5 nearest %6 point %7")
        .arg(f.mesh ? QStringLiteral("set") : QStringLiteral("none"))
        .arg(f.vertex)
        .arg(f.face)
        .arg(f.edge ? qint64(f.edge->lower) : -1)
        .arg(f.edge ? qint64(f.edge->higher) : -1)
        .arg(double(f.nearest))
        .arg(QString::fromLatin1(zvm::describe(f.point)));
}

bool same(const Found &a, const Found &b)
{
    // Bit for bit: the nearest value and the point come from the same element by the same sums.
    return a.mesh == b.mesh && a.vertex == b.vertex && a.face == b.face && a.edge == b.edge
           && (a.nearest == b.nearest || (a.nearest != a.nearest && b.nearest != b.nearest))
           && a.point == b.point;
}

} // namespace

class tst_KZMeshPickIndex : public QObject
{
    Q_OBJECT
private slots:
    void indexedSearchesMatchTheWalks();
    void indexedSearchesFollowMovesByRefitting();
    void hoverPickMatchesTheWalks();
    void pendingUpdateOrUntrackedMarksFallBackToTheWalk();
};

// Random grids and random cursors (among them cursors exactly on vertices, where several edges
// tie): each indexed search gives the element, distance and point of the full walk.
void tst_KZMeshPickIndex::indexedSearchesMatchTheWalks()
{
    std::mt19937 rng(58);
    auto camera = frontCamera();
    std::uniform_real_distribution<float> world(-15.0f, 215.0f);
    std::uniform_real_distribution<float> radius(2.0f, 25.0f);
    int checked = 0;
    int hits = 0;
    for (int g = 0; g < 4; ++g) {
        auto mesh = randomGrid(rng, 40, 30);
        prepare(mesh.get(), camera.get());
        for (int c = 0; c < 100; ++c) {
            Vector2 cursor = pixel(camera.get(), {world(rng), world(rng) * 0.75f, 0.0f});
            if (c % 10 == 0) {
                const KZVertex *vertex = mesh->vertexAt(int(rng() % quint32(mesh->vertexCount())));
                cursor = Vector2(vertex->screen.x, vertex->screen.y);
            }
            const float r = radius(rng);
            const bool both = c % 3 == 0;
            auto run = [&](bool indexed, int kind) {
                KZPickStruct pick = request(kind == 0, kind == 1, kind == 2);
                pick.clearHot = false;
                pick.radius = r;
                pick.bothWindings = both;
                bool served = true;
                if (kind == 0)
                    served = indexed ? mesh->pickVertexIndexed(cursor.x, cursor.y, pick)
                                     : (mesh->pickVertex(cursor.x, cursor.y, pick), true);
                else if (kind == 1)
                    served = indexed ? mesh->pickEdgeIndexed(cursor.x, cursor.y, pick)
                                     : (mesh->pickEdge(cursor.x, cursor.y, pick), true);
                else
                    served = indexed ? mesh->pickFaceIndexed(cursor.x, cursor.y, pick)
                                     : (mesh->pickFace(cursor.x, cursor.y, pick), true);
                if (!served)
                    pick.mesh = reinterpret_cast<KZMeshNode *>(quintptr(1));
                return found(pick);
            };
            for (int kind = 0; kind < 3; ++kind) {
                const Found walk = run(false, kind);
                const Found index = run(true, kind);
                QVERIFY2(same(walk, index), qPrintable(QStringLiteral("grid %1 cursor %2 kind %3: walk %4, index %5")
                                                           .arg(g).arg(c).arg(kind)
                                                           .arg(describe(walk), describe(index))));
                ++checked;
                hits += index.mesh ? 1 : 0;
            }
        }
    }
    QCOMPARE(checked, 1200);
    QVERIFY2(hits > 600, qPrintable(QString::number(hits)));  // most cursors find something
}

// After vertices move or the camera changes and the mesh is projected again, the trees are
// refitted, not rebuilt, and still give what the walks give; a projection that changes no screen
// position leaves them as they are; a topology change rebuilds them.
void tst_KZMeshPickIndex::indexedSearchesFollowMovesByRefitting()
{
    std::mt19937 rng(7);
    auto camera = frontCamera();
    auto mesh = randomGrid(rng, 20, 20);
    prepare(mesh.get(), camera.get());
    const Vector2 cursor = pixel(camera.get(), {50.3f, 50.2f, 0.0f});
    auto compare = [&]() {
        for (int kind = 0; kind < 3; ++kind) {
            KZPickStruct walk = request(kind == 0, kind == 1, kind == 2);
            walk.clearHot = false;
            KZPickStruct index = walk;
            if (kind == 0) {
                mesh->pickVertex(cursor.x, cursor.y, walk);
                QVERIFY(mesh->pickVertexIndexed(cursor.x, cursor.y, index));
            } else if (kind == 1) {
                mesh->pickEdge(cursor.x, cursor.y, walk);
                QVERIFY(mesh->pickEdgeIndexed(cursor.x, cursor.y, index));
            } else {
                mesh->pickFace(cursor.x, cursor.y, walk);
                QVERIFY(mesh->pickFaceIndexed(cursor.x, cursor.y, index));
            }
            QVERIFY2(same(found(walk), found(index)),
                     qPrintable(describe(found(walk)) + QStringLiteral(" / ") + describe(found(index))));
        }
    };
    compare();
    const KZMeshPickIndex *index = mesh->pickIndex();
    QVERIFY(index);
    // Projected again under the same camera, as every frame projects: nothing to refit.
    mesh->projectVertices(camera.get());
    compare();
    for (int kind = 0; kind < KZMeshPickIndex::KindCount; ++kind) {
        QCOMPARE(index->builds(KZMeshPickIndex::Kind(kind)), 1);
        QCOMPARE(index->refits(KZMeshPickIndex::Kind(kind)), 0);
    }

    // The vertices near the cursor slide a cell over.
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        const Vector3 p = mesh->vertexPosition(v);
        if ((p - Vector3(50, 50, p.z)).length() < 12.0f)
            mesh->setVertexPosition(v, p + Vector3(4.0f, -3.0f, 1.0f));
    }
    prepare(mesh.get(), camera.get());
    compare();
    for (int kind = 0; kind < KZMeshPickIndex::KindCount; ++kind) {
        QCOMPARE(index->builds(KZMeshPickIndex::Kind(kind)), 1);
        QCOMPARE(index->refits(KZMeshPickIndex::Kind(kind)), 1);
    }

    // The unmoved mesh under a changed viewport: refitted again.
    camera->setViewportSize(600, 480);
    camera->updateMatrices();
    mesh->projectVertices(camera.get());
    compare();
    for (int kind = 0; kind < KZMeshPickIndex::KindCount; ++kind)
        QCOMPARE(index->refits(KZMeshPickIndex::Kind(kind)), 2);

    // A removed face: rebuilt.
    int removed = mesh->faceCount() / 2;
    while (!mesh->faceAt(removed))
        ++removed;
    mesh->removeFace(removed);
    mesh->setDirty(KZMeshNode::DirtyTopology);
    prepare(mesh.get(), camera.get());
    compare();
    QCOMPARE(index->builds(KZMeshPickIndex::Faces), 2);
}

// The hover pick over a document of two overlapping random grids gives the same element and the
// same hot marks through the index as through the walks (forced by a pending owner update, which
// the index does not serve), for a few hundred cursors in every element mode.
void tst_KZMeshPickIndex::hoverPickMatchesTheWalks()
{
    kzscene::Document doc(kzscene::Headless);
    auto camera = frontCamera();
    std::mt19937 rng(5858);
    QVector<KZMeshNode *> meshes;
    for (int m = 0; m < 2; ++m) {
        KZMeshNode *mesh = doc.addMesh();
        auto grid = randomGrid(rng, 24, 18);
        for (int v = 0; v < grid->vertexCount(); ++v)
            mesh->appendVertex(grid->vertexPosition(v) + Vector3(7.0f * m, 5.0f * m, 0.0f));
        for (int f = 0; f < grid->faceCount(); ++f) {
            const KZFace *face = grid->faceAt(f);
            mesh->appendFace(face->cornerCount, face->vertexIndices);
        }
        prepare(mesh, camera.get());
        meshes << mesh;
    }
    std::uniform_real_distribution<float> world(-10.0f, 140.0f);
    int hits = 0;
    for (int c = 0; c < 300; ++c) {
        const Vector2 cursor = pixel(camera.get(), {world(rng), world(rng) * 0.8f, 0.0f});
        const int mode = c % 4;
        auto hover = [&](bool walk) {
            for (KZMeshNode *mesh : qAsConst(meshes))
                mesh->setDirtyMask(walk ? quint32(KZMeshNode::DirtyOwner) : 0u);
            KZPickStruct pick = request(mode != 2, mode != 2 && mode != 0, mode >= 2);
            pick.allElementKinds = true;
            pick.bothWindings = c % 5 == 0;
            pickHotElement(camera.get(), cursor.x, cursor.y, pick);
            for (KZMeshNode *mesh : qAsConst(meshes))
                mesh->setDirtyMask(0);
            return found(pick);
        };
        const Found index = hover(false);
        const Found walk = hover(true);
        QVERIFY2(same(walk, index), qPrintable(QStringLiteral("cursor %1: walk %2, index %3")
                                                   .arg(c).arg(describe(walk), describe(index))));
        hits += index.mesh ? 1 : 0;
    }
    QVERIFY2(hits > 150, qPrintable(QString::number(hits)));
    for (KZMeshNode *mesh : qAsConst(meshes))
        QVERIFY(mesh->pickIndex() && mesh->pickIndex()->builds(KZMeshPickIndex::Faces) == 1);
}

void tst_KZMeshPickIndex::pendingUpdateOrUntrackedMarksFallBackToTheWalk()
{
    auto camera = frontCamera();
    std::mt19937 rng(1);
    auto mesh = randomGrid(rng, 4, 4);
    prepare(mesh.get(), camera.get());
    KZPickStruct pick = request(true, false, false);
    // A fresh mesh's marks are untracked until a clear walks it.
    QVERIFY(!mesh->pickVertexIndexed(10, 10, pick));
    pick.clearHot = false;
    QVERIFY(mesh->pickVertexIndexed(10, 10, pick));
    mesh->clearHotMarks();
    pick.clearHot = true;
    QVERIFY(mesh->pickVertexIndexed(10, 10, pick));
    mesh->setDirty(KZMeshNode::DirtyGeometry);
    QVERIFY(!mesh->pickVertexIndexed(10, 10, pick));
    QVERIFY(!mesh->pickFaceIndexed(10, 10, pick));
}

KZ_TEST(tst_KZMeshPickIndex)
#include "tst_kzmeshpickindex.moc"
