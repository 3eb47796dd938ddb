/*
 * Checks the meshes that the five primitive nodes generate: vertex order, face corners, UVs,
 * winding, the baked transform, and which parameter sets are refused. A node builds its mesh on
 * construction and an accepted setParameters or setSize rebuilds it, while a new transform or
 * shader index takes effect at the next rebuild. The tests work on nodes alone, with no document
 * or undo stack. Tests that treat several kinds alike get their nodes from a factory column in a
 * data table. The expected numbers tie the default parameters to the generators' numbering, so a
 * change to either needs new numbers here.
 */
#include "kztest.h"
#include "kznear.h"
#include "kzprimfixtures.h"

#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "scene/kznodetype.h"

#include <QHash>

#include <cmath>
#include <functional>
#include <limits>

using namespace kzprim;

namespace {

using Factory = std::function<KZPrimitiveNode *()>;

// Wraps the construction of one node kind, so that a data row can hold it and the test can build a
// fresh node when it runs. The factory returns a raw pointer that the caller owns; the tests put
// it in a unique_ptr at once.
template <typename T>
Factory make()
{
    return [] { return new T; };
}

// NaN compares false with everything, so a plain test such as "radius < 0" lets it through; the
// rejection tests use it to show that the setters look for it.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

} // namespace

// Lets Qt Test store a Factory in a data column and fetch it again. The macro has to stand at
// global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(Factory)

class tst_KZPrimitives : public QObject
{
    Q_OBJECT
private slots:
    void defaults_data()
    {
        QTest::addColumn<Factory>("factory");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("vertices");
        QTest::addColumn<int>("triangles");
        QTest::addColumn<int>("quads");
        QTest::addColumn<float>("smoothAngle");
        // Read from a fresh mesh node, so the rows using it mean "the kind leaves the mesh default
        // alone" whatever that default is.
        const float plain = KZMeshNode().smoothAngle();
        QTest::newRow("cube") << make<KZPrimCubeNode>() << int(N_CUBE) << "Cube" << 8 << 0 << 6 << plain;
        QTest::newRow("plane") << make<KZPrimPlaneNode>() << int(N_PLANE) << "Plane" << 4 << 0 << 1 << plain;
        // The defaults are 4 rows and 13 columns, which place 12 vertices around: two rings of 12
        // plus two cap centres make 26 vertices, each cap has 12 triangles, and the side has 12
        // quads.
        QTest::newRow("cylinder") << make<KZPrimCylinderNode>() << int(N_CYLINDER) << "Cylinder" << 26 << 24 << 12
                                  << 89.0f;
        // 15 rows and 25 columns give 13 rings of 24 plus two poles, 314 vertices. The poles take
        // 2 * 24 triangles, and the 12 bands between the rings take 12 * 24 = 288 quads.
        QTest::newRow("sphere") << make<KZPrimSphereNode>() << int(N_SPHERE) << "Sphere" << 314 << 48 << 288
                                << 180.0f;
        QTest::newRow("torus") << make<KZPrimTorusNode>() << int(N_TORUS) << "Torus" << 384 << 0 << 384 << plain;
    }
    // A new primitive has its complete mesh before it is added anywhere.
    void defaults()
    {
        QFETCH(Factory, factory);
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(int, vertices);
        QFETCH(int, triangles);
        QFETCH(int, quads);
        QFETCH(float, smoothAngle);
        std::unique_ptr<KZPrimitiveNode> node(factory());
        QCOMPARE(int(node->nodeType()), type);
        QCOMPARE(node->name(), name);
        QVERIFY(node->isVisible());
        QVERIFY(!node->isLocked());
        QCOMPARE(node->shaderIndex(), -1);
        KZMeshNode *mesh = node->outputMesh();
        QVERIFY(mesh);
        // The cast is there because QCOMPARE wants both sides to have the same type.
        QCOMPARE(mesh->owner(), static_cast<KZNode *>(node.get()));
        QCOMPARE(mesh->vertexCount(), vertices);
        QCOMPARE(countFaces(mesh, 3), triangles);
        QCOMPARE(countFaces(mesh, 4), quads);
        // Triangles and quads together must account for the whole mesh, so a face with any other
        // corner count fails here.
        QCOMPARE(mesh->faceCount(), countFaces(mesh, 3) + countFaces(mesh, 4));
        QCOMPARE(mesh->smoothAngle(), smoothAngle);
        // The mask drops unrelated flags; the check passes when all the bits of DirtyAll are set
        // on the new mesh.
        QCOMPARE(mesh->dirty() & KZMeshNode::DirtyAll, quint32(KZMeshNode::DirtyAll));
        for (int f = 0; f < mesh->faceCount(); ++f)
            QCOMPARE(mesh->faceAt(f)->shaderIndex, -1);
    }

    void cubeVertexTable()
    {
        KZPrimCubeNode cube;
        const QList<zvm::Vector3> expected = {{25, 25, -25},  {25, -25, -25}, {-25, 25, -25}, {-25, -25, -25},
                                              {-25, 25, 25},  {-25, -25, 25}, {25, 25, 25},   {25, -25, 25}};
        const QList<zvm::Vector3> got = positions(cube.outputMesh());
        QCOMPARE(got.size(), 8);
        for (int i = 0; i < 8; ++i)
            QVERIFY2(kztest::near(got.at(i), expected.at(i), 1e-4f), qPrintable(QString::number(i) + str(got.at(i))));
        // Corners index the table above. Face 0, for example, takes vertices 0, 2, 3 and 1, which
        // are the four with z = -25. The order within a face also fixes its winding and which
        // corner gets which UV.
        const QList<QList<int>> faces = {{0, 2, 3, 1}, {2, 4, 5, 3}, {4, 6, 7, 5}, {6, 0, 1, 7}, {6, 4, 2, 0}, {1, 3, 5, 7}};
        for (int f = 0; f < 6; ++f) {
            QCOMPARE(corners(cube.outputMesh(), f), faces.at(f));
            const KZFace *face = cube.outputMesh()->faceAt(f);
            QVERIFY(kztest::near(face->uvs[0], {1, 0}, 1e-5f) && kztest::near(face->uvs[1], {0, 0}, 1e-5f) && kztest::near(face->uvs[2], {0, 1}, 1e-5f)
                    && kztest::near(face->uvs[3], {1, 1}, 1e-5f));
        }
    }

    void planeGrid()
    {
        KZPrimPlaneNode plane;
        KZMeshNode *mesh = plane.outputMesh();
        // The vertices run along z first, from +50 to -50, and then step in x. U follows x and V
        // follows falling z.
        const QList<zvm::Vector3> expected = {{-50, 0, 50}, {-50, 0, -50}, {50, 0, 50}, {50, 0, -50}};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(kztest::near(mesh->vertexAt(i)->position, expected.at(i), 1e-4f), qPrintable(str(mesh->vertexAt(i)->position)));
        QCOMPARE(corners(mesh, 0), (QList<int>{0, 1, 3, 2}));
        const KZFace *face = mesh->faceAt(0);
        QVERIFY(kztest::near(face->uvs[0], {0, 0}, 1e-5f) && kztest::near(face->uvs[1], {0, 1}, 1e-5f) && kztest::near(face->uvs[2], {1, 1}, 1e-5f)
                && kztest::near(face->uvs[3], {1, 0}, 1e-5f));

        // The mesh pointer fetched earlier is still used after this call, so the rebuild must
        // refill the same mesh object and not replace it.
        QVERIFY(plane.setParameters(zvm::Vector2(100, 100), 3, 2));
        QCOMPARE(mesh->vertexCount(), 12);
        QCOMPARE(mesh->faceCount(), 6);
        // With 2 V divisions a strip has 3 vertices, so the face at u = 2, v = 1 starts at 2 * 3 +
        // 1 = 7. Its neighbour along V is 8, and adding 3 to both gives 10 and 11 in the next
        // strip.
        QCOMPARE(corners(mesh, 5), (QList<int>{7, 8, 11, 10}));
    }

    void cylinderDetails()
    {
        KZPrimCylinderNode cylinder;
        KZMeshNode *mesh = cylinder.outputMesh();
        // Numbering goes from the bottom centre (0) through the bottom ring (1 to 12) and the top
        // ring (13 to 24) to the top centre (25).
        QVERIFY(kztest::near(mesh->vertexAt(0)->position, {0, -25, 0}, 1e-4f));
        QVERIFY(kztest::near(mesh->vertexAt(25)->position, {0, 25, 0}, 1e-4f));
        QVERIFY(kztest::near(mesh->vertexAt(1)->position, {25, -25, 0}, 1e-4f));
        // Face order: 12 bottom triangles, 12 side quads, 12 top triangles.
        for (int f = 0; f < 36; ++f)
            QCOMPARE(mesh->faceAt(f)->cornerCount, f >= 12 && f < 24 ? 4 : 3);
        QCOMPARE(corners(mesh, 0), (QList<int>{0, 2, 1}));
        const KZFace *first = mesh->faceAt(0);
        // The cap centre has no column of its own, so its U is the middle of the triangle's
        // column: half of 1/12 is 1/24. V falls by 1/3 per row, since 4 rows have 3 steps.
        QVERIFY(kztest::near(first->uvs[0], {1.0f / 24, 1}, 1e-5f));
        QVERIFY(kztest::near(first->uvs[1], {1.0f / 12, 1 - 1.0f / 3}, 1e-5f));
        QVERIFY(kztest::near(first->uvs[2], {0, 1 - 1.0f / 3}, 1e-5f));
        // The last side quad closes onto column 0 in positions, takes its UVs from the seam column.
        const KZFace *lastSide = mesh->faceAt(23);
        // Vertices 12 and 24 are column 11 of the two rings; 1 and 13 are column 0. With U = 0
        // from column 0, the quad would squeeze the texture backwards from 11/12 to 0, so its
        // closing corners carry U = 1.
        QCOMPARE(corners(mesh, 23), (QList<int>{12, 1, 13, 24}));
        QVERIFY(kztest::near(lastSide->uvs[0], {11.0f / 12, 1 - 1.0f / 3}, 1e-5f));
        QVERIFY(kztest::near(lastSide->uvs[1], {1, 1 - 1.0f / 3}, 1e-5f));
        QVERIFY(kztest::near(lastSide->uvs[2], {1, 1 - 2.0f / 3}, 1e-5f));
    }

    void sphereOfThreeRowsHasNoQuads()
    {
        KZPrimSphereNode sphere;
        // Three rows leave one ring between the poles. Nine columns place 8 vertices on it, so
        // there are 8 + 2 = 10 vertices and 8 triangles at either pole.
        QVERIFY(sphere.setParameters(10.0f, 3, 9));
        KZMeshNode *mesh = sphere.outputMesh();
        QCOMPARE(mesh->vertexCount(), 10);
        QCOMPARE(countFaces(mesh, 3), 16);
        QCOMPARE(countFaces(mesh, 4), 0);
        QVERIFY(kztest::near(mesh->vertexAt(0)->position, {0, -10, 0}, 1e-4f));
        QVERIFY(kztest::near(mesh->vertexAt(9)->position, {0, 10, 0}, 1e-4f));
        QVERIFY(kztest::near(mesh->vertexAt(1)->position, {10, 0, 0}, 1e-4f));
    }

    void torusDetails()
    {
        KZPrimTorusNode torus;
        KZMeshNode *mesh = torus.outputMesh();
        // Vertex 0 is the outermost point of ring 0: ring radius 50 plus tube radius 15. Three of
        // 12 steps further is a quarter turn around the tube, which leads to its top at y = 15.
        QVERIFY(kztest::near(mesh->vertexAt(0)->position, {0, 0, 65}, 1e-4f));
        QVERIFY(kztest::near(mesh->vertexAt(3)->position, {0, 15, 50}, 1e-4f));
        // Counts how many faces use a vertex. On a closed grid of quads that number is 4
        // throughout; a doubled seam vertex or a gap would give a lower count.
        QHash<int, int> uses;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            for (int v : corners(mesh, f))
                ++uses[v];
        }
        QCOMPARE(uses.size(), 384);
        for (int count : uses)
            QCOMPARE(count, 4);
        // Last column: v runs to 1; last row: u runs to 1 though its second edge reuses row 0.
        const int Q = 12;
        const KZFace *lastColumn = mesh->faceAt(Q - 1);
        QVERIFY(kztest::near(lastColumn->uvs[0].y, 11.0f / 12, 1e-5f) && lastColumn->uvs[1].y == 1.0f && lastColumn->uvs[2].y == 1.0f);
        // Faces are numbered row by row, Q to a row, so row 31 starts at 31 * 12 = 372. Its far
        // edge wraps round to vertices 0 and 1.
        const KZFace *lastRow = mesh->faceAt(31 * Q);
        QVERIFY(kztest::near(lastRow->uvs[0].x, 31.0f / 32, 1e-5f));
        QVERIFY(std::fabs(lastRow->uvs[2].x - 1.0f) < 1e-5f);
        QCOMPARE(corners(mesh, 31 * Q), (QList<int>{31 * Q, 31 * Q + 1, 1, 0}));
    }

    void windingPointsInwards_data()
    {
        QTest::addColumn<Factory>("factory");
        QTest::newRow("cube") << make<KZPrimCubeNode>();
        QTest::newRow("cylinder") << make<KZPrimCylinderNode>();
        QTest::newRow("sphere") << make<KZPrimSphereNode>();
        QTest::newRow("torus") << make<KZPrimTorusNode>();
        QTest::newRow("plane") << make<KZPrimPlaneNode>();
    }
    // (c1 - c0) x (c2 - c1) points into a closed primitive (into the tube for the torus) and to -y
    // for the plane.
    void windingPointsInwards()
    {
        QFETCH(Factory, factory);
        std::unique_ptr<KZPrimitiveNode> node(factory());
        const KZMeshNode *mesh = node->outputMesh();
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const zvm::Vector3 n = windingNormal(mesh, f);
            const zvm::Vector3 c = centre(mesh, f);
            zvm::Vector3 inwards;
            if (node->nodeType() == N_PLANE) {
                inwards = zvm::Vector3(0, -1, 0);
            } else if (node->nodeType() == N_TORUS) {
                // Moves the face centre out or in to the circle of radius 50 at y = 0, the middle
                // line of the default tube. A centre at (65, 0, 0) gives the target (50, 0, 0) and
                // so the direction (-15, 0, 0).
                const float r = std::sqrt(c.x * c.x + c.z * c.z);
                inwards = zvm::Vector3(c.x / r * 50.0f, 0.0f, c.z / r * 50.0f) - c;
            } else {
                // The other kinds are centred on the origin and convex, so the way back to the
                // origin leads inside.
                inwards = c * -1.0f;
            }
            // The comparison is strict, so a face without area, whose normal is zero, fails as
            // well.
            QVERIFY2(n.dot(inwards) > 0.0f, qPrintable(QStringLiteral("face %1").arg(f)));
        }
    }

    // The transform is baked into the vertices; the mesh's own transform stays the identity.
    void transformIsBaked()
    {
        KZPrimCubeNode cube;
        cube.translation = zvm::Vector3(10, 0, 0);
        // Half of 90 degrees is 45, whose cosine and sine are both the square root of 0.5; w comes
        // first and y third.
        const float h = std::sqrt(0.5f);
        cube.rotation = zvm::Quaternion(h, 0, h, 0);  // 90 degrees about y
        cube.scale = zvm::Vector3(2, 1, 1);
        // The transform was written straight into the node's fields, so the mesh takes it up here.
        // Scale comes first, then rotation, then translation: the final step moves x from -25 to
        // -15.
        cube.regenerate();
        KZMeshNode *mesh = cube.outputMesh();
        // Vertex 0: local (25, 25, -25) scaled to (50, 25, -25), turned about y to (-25, 25, -50).
        QVERIFY2(kztest::near(mesh->vertexAt(0)->position, {-15, 25, -50}, 1e-4f), qPrintable(str(mesh->vertexAt(0)->position)));
        QVERIFY(kztest::near(mesh->translation, {0, 0, 0}, 1e-4f));
        QVERIFY(kztest::near(mesh->scale, {1, 1, 1}, 1e-4f));
        QCOMPARE(mesh->rotation.w, 1.0f);
    }

    // A rejected parameter set keeps the stored values and the previous mesh; no formula writes NaN.
    void rejectedParameters()
    {
        KZPrimCylinderNode cylinder;
        const QList<zvm::Vector3> before = positions(cylinder.outputMesh());
        // The cylinder takes height, radius, rows and columns. The first two calls are one below
        // the least counts taken, 4 rows and 4 columns.
        QVERIFY(!cylinder.setParameters(50, 25, 3, 13));
        QVERIFY(!cylinder.setParameters(50, 25, 4, 3));
        QVERIFY(!cylinder.setParameters(50, -1, 4, 13));
        QVERIFY(!cylinder.setParameters(50, kNaN, 4, 13));
        QVERIFY(!cylinder.setParameters(kInf, 25, 4, 13));
        // buildMesh is called directly here, past the check in setParameters, so it has to refuse
        // the negative row count itself and leave the old mesh standing.
        cylinder.buildMesh(50, 25, -5, 13);
        QCOMPARE(positions(cylinder.outputMesh()).size(), before.size());
        QCOMPARE(cylinder.rows(), 4);
        QCOMPARE(cylinder.radius(), 25.0f);

        KZPrimSphereNode sphere;
        QVERIFY(!sphere.setParameters(25, 2, 25));
        QVERIFY(!sphere.setParameters(25, 15, 3));
        QVERIFY(!sphere.setParameters(kNaN, 15, 25));
        QCOMPARE(sphere.outputMesh()->vertexCount(), 314);

        KZPrimPlaneNode plane;
        QVERIFY(!plane.setParameters(zvm::Vector2(100, 100), 0, 1));
        QVERIFY(!plane.setParameters(zvm::Vector2(100, 100), 1, -1));
        QVERIFY(!plane.setParameters(zvm::Vector2(kNaN, 100), 1, 1));
        QCOMPARE(plane.uDivisions(), 1);
        QCOMPARE(plane.outputMesh()->faceCount(), 1);

        KZPrimTorusNode torus;
        QVERIFY(!torus.setParameters(50, 15, 2, 12));
        QVERIFY(!torus.setParameters(50, 15, 32, 0));
        QVERIFY(!torus.setParameters(50, kInf, 32, 12));
        QCOMPARE(torus.outputMesh()->vertexCount(), 384);

        KZPrimCubeNode cube;
        QVERIFY(!cube.setSize(zvm::Vector3(kNaN, 1, 1)));
        QVERIFY(allFinite(cube.outputMesh()));
        // Zero and negative sizes are accepted (coincident or mirrored vertices, never NaN).
        QVERIFY(cube.setSize(zvm::Vector3(0, -10, 5)));
        QVERIFY(allFinite(cube.outputMesh()));
        // The smallest counts with no height and no radius: a formula that divided by either
        // dimension would write NaN here.
        QVERIFY(cylinder.setParameters(0, 0, 4, 4));
        QVERIFY(allFinite(cylinder.outputMesh()));
    }

    // No count beyond what the kind's attribute page offers: the generators size their arrays from
    // the counts' product (huge counts would allocate gigabytes or wrap int). The largest offered
    // counts are taken.
    void countsBeyondThePageAreRejected_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("accepted");
        // The largest sets stay near ten thousand vertices: 99 * 99 + 2 = 9803 for this one, 100 *
        // 100 for the plane. The limits differ by kind: a cylinder may have 101 rows and 100
        // columns, a sphere 100 rows and 101 columns.
        QTest::newRow("cylinder, largest") << "cylinder" << 101 << 100 << true;
        // The other count is the default, so a refusal can come only from the count that is over.
        QTest::newRow("cylinder, a row over") << "cylinder" << 102 << 13 << false;
        QTest::newRow("cylinder, a column over") << "cylinder" << 4 << 101 << false;
        QTest::newRow("sphere, largest") << "sphere" << 100 << 101 << true;
        QTest::newRow("sphere, a row over") << "sphere" << 101 << 25 << false;
        QTest::newRow("sphere, a column over") << "sphere" << 15 << 102 << false;
        QTest::newRow("torus, largest") << "torus" << 99 << 99 << true;
        QTest::newRow("torus, a ring over") << "torus" << 100 << 12 << false;
        QTest::newRow("torus, a hundred thousand tube rings") << "torus" << 3 << 100000 << false;
        QTest::newRow("plane, largest") << "plane" << 99 << 99 << true;
        QTest::newRow("plane, a U division over") << "plane" << 100 << 1 << false;
        QTest::newRow("plane, a hundred thousand V divisions") << "plane" << 1 << 100000 << false;
    }
    void countsBeyondThePageAreRejected()
    {
        QFETCH(QString, kind);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, accepted);
        // setParameters has a different signature in each kind, so a branch calls it on the
        // concrete node and then hands the node over to this base pointer for the shared checks.
        std::unique_ptr<KZPrimitiveNode> node;
        bool taken = false;
        if (kind == QLatin1String("cylinder")) {
            auto cylinder = std::make_unique<KZPrimCylinderNode>();
            taken = cylinder->setParameters(50, 25, first, second);
            node = std::move(cylinder);
        } else if (kind == QLatin1String("sphere")) {
            auto sphere = std::make_unique<KZPrimSphereNode>();
            taken = sphere->setParameters(25, first, second);
            node = std::move(sphere);
        } else if (kind == QLatin1String("torus")) {
            auto torus = std::make_unique<KZPrimTorusNode>();
            taken = torus->setParameters(50, 15, first, second);
            node = std::move(torus);
        } else {
            auto plane = std::make_unique<KZPrimPlaneNode>();
            taken = plane->setParameters(zvm::Vector2(100, 100), first, second);
            node = std::move(plane);
        }
        QCOMPARE(taken, accepted);
        // Rejected: the default mesh stays (none of them has more than 400 vertices).
        QCOMPARE(node->outputMesh()->vertexCount() > 400, accepted);
    }

    // setShaderIndex alone leaves the faces; regenerate writes the index into every new face.
    void shaderIndex()
    {
        KZPrimSphereNode sphere;
        sphere.setShaderIndex(3);
        QCOMPARE(sphere.outputMesh()->faceAt(0)->shaderIndex, -1);
        sphere.regenerate();
        for (int f = 0; f < sphere.outputMesh()->faceCount(); ++f)
            QCOMPARE(sphere.outputMesh()->faceAt(f)->shaderIndex, 3);
    }

    // The parameters travel with the clone, the shader index does not.
    void cloneCarriesParametersAndTransform()
    {
        KZPrimTorusNode torus;
        torus.setName(QStringLiteral("Ring"));
        // Locking does not stop setParameters: the call below still has to succeed on the locked
        // node.
        torus.setLocked(true);
        torus.translation = zvm::Vector3(0, 5, 0);
        torus.setShaderIndex(2);
        QVERIFY(torus.setParameters(40, 10, 8, 6));
        std::unique_ptr<KZPrimitiveNode> copy = torus.clone();
        auto *twin = qobject_cast<KZPrimTorusNode *>(copy.get());
        QVERIFY(twin);
        QCOMPARE(twin->name(), QStringLiteral("Ring"));
        QVERIFY(twin->isLocked());
        QCOMPARE(twin->rings(), 8);
        QCOMPARE(twin->tubeRadius(), 10.0f);
        QCOMPARE(twin->shaderIndex(), -1);
        QCOMPARE(twin->outputMesh()->vertexCount(), 48);
        // Ring radius 40 plus tube radius 10 gives z = 50, and the copied translation gives y = 5,
        // so the clone's mesh was built with both.
        QVERIFY(kztest::near(twin->outputMesh()->vertexAt(0)->position, {0, 5, 50}, 1e-4f));
        // The copy needs a mesh of its own, or rebuilding one node would change the other.
        QVERIFY(twin->outputMesh() != torus.outputMesh());
    }
};

// The class has Q_OBJECT in a .cpp file, so moc's output must be included after it, as the next
// line does.
KZ_TEST(tst_KZPrimitives)
#include "tst_kzprimitives.moc"
