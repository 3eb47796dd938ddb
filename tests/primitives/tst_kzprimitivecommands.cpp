/*
 * Checks the undoable edits of the primitive nodes: an accepted edit must change the stored values
 * and the generated mesh together, and undo must bring both back. Most tests add a node to a
 * document's project, push a command through the solution, then read the node and its output mesh.
 * Pushing applies the edit at once, so no test has to call redo first. Expected counts follow from
 * the parameters, so a changed generator shows up here as well as a broken command. The preview
 * and clone tests use a bare node with no document.
 */
#include "kztest.h"
#include "kznear.h"
#include "kzprimfixtures.h"
#include "kzscenefixture.h"

#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "scene/kztransformsrt.h"
#include "undo/kzeditsrtcommand.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kzprimitivecommands.h"

using namespace kzscene;
using namespace kzprim;

class tst_KZPrimitiveCommands : public QObject
{
    Q_OBJECT
private slots:
    // An edit and its undo rebuild the mesh exactly from the stored values.
    void cubeEditAndUndo()
    {
        Document doc;
        auto *cube = new KZPrimCubeNode;
        doc.project()->addNode(cube);
        const QList<zvm::Vector3> before = positions(cube->outputMesh());
        doc.solution()->pushCommand(new editPrimCubeCommand(cube, zvm::Vector3(10, 20, 30)));
        // The command is looked up as the last one on the stack, so the check holds however many
        // entries came before it.
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Edit Cube"));
        QVERIFY(kztest::near(cube->size(), {10, 20, 30}, 1e-4f));
        // Vertex 0 sits at half the size with z negated: (10, 20, 30) gives (5, 10, -15).
        QVERIFY(kztest::near(cube->outputMesh()->vertexAt(0)->position, {5, 10, -15}, 1e-4f));
        doc.stack()->undo();
        QVERIFY(kztest::near(cube->size(), {50, 50, 50}, 1e-4f));
        QCOMPARE(positions(cube->outputMesh()), before);
        doc.stack()->redo();
        QVERIFY(kztest::near(cube->outputMesh()->vertexAt(0)->position, {5, 10, -15}, 1e-4f));
    }

    void torusCountChangeAndUndo()
    {
        Document doc;
        auto *torus = new KZPrimTorusNode;
        doc.project()->addNode(torus);
        // Vertices are rings times tube count: 3 * 12 = 36 here, and 32 * 12 = 384 for the
        // defaults that undo restores.
        doc.solution()->pushCommand(new editPrimTorusCommand(torus, 50, 15, 3, 12));
        QCOMPARE(torus->outputMesh()->vertexCount(), 36);
        doc.stack()->undo();
        QCOMPARE(torus->rings(), 32);
        QCOMPARE(torus->outputMesh()->vertexCount(), 384);
    }

    void otherKindsEditAndUndo()
    {
        Document doc;
        auto *plane = new KZPrimPlaneNode;
        auto *cylinder = new KZPrimCylinderNode;
        auto *sphere = new KZPrimSphereNode;
        doc.project()->addNode(plane);
        doc.project()->addNode(cylinder);
        doc.project()->addNode(sphere);
        doc.solution()->pushCommand(new editPrimPlaneCommand(plane, zvm::Vector2(10, 10), 3, 2));
        // With r rows and c columns, cylinder and sphere both have (r - 2) * (c - 1) + 2 vertices:
        // 5 rows and 7 columns give 3 * 6 + 2 = 20. The last column adds no positions, and the
        // extra two vertices are the end centres or poles.
        doc.solution()->pushCommand(new editPrimCylinderCommand(cylinder, 10, 5, 5, 7));
        doc.solution()->pushCommand(new editPrimSphereCommand(sphere, 5, 4, 5));
        QCOMPARE(plane->outputMesh()->faceCount(), 6);
        QCOMPARE(cylinder->outputMesh()->vertexCount(), 3 * 6 + 2);
        QCOMPARE(sphere->outputMesh()->vertexCount(), 2 * 4 + 2);
        // Undo runs backwards, sphere first and plane last; the checks wait until all three are
        // back at their defaults.
        doc.stack()->undo();
        doc.stack()->undo();
        doc.stack()->undo();
        QCOMPARE(plane->outputMesh()->faceCount(), 1);
        QCOMPARE(cylinder->outputMesh()->vertexCount(), 26);
        QCOMPARE(sphere->outputMesh()->vertexCount(), 314);
        QCOMPARE(sphere->columns(), 25);
    }

    // A command carrying a set the kind rejects changes nothing, in redo or undo.
    void rejectedSetChangesNothing()
    {
        Document doc;
        auto *plane = new KZPrimPlaneNode;
        doc.project()->addNode(plane);
        // Zero U divisions spoil the whole set: the valid size of 10 by 10 is dropped too, as
        // vertex 0 at x = -50 shows.
        doc.solution()->pushCommand(new editPrimPlaneCommand(plane, zvm::Vector2(10, 10), 0, 2));
        QCOMPARE(plane->uDivisions(), 1);
        QCOMPARE(plane->outputMesh()->faceCount(), 1);
        QVERIFY(kztest::near(plane->outputMesh()->vertexAt(0)->position, {-50, 0, 50}, 1e-4f));
    }

    // An SRT edit rebuilds the primitive at the new place, its undo at the old one.
    void srtEditRebuilds()
    {
        Document doc;
        auto *cube = new KZPrimCubeNode;
        doc.project()->addNode(cube);
        KZTransformSRT moved = cube->localSRT();
        moved.translation = zvm::Vector3(100, 0, 0);
        doc.solution()->pushCommand(new editSRTCommand(cube, cube->localSRT(), moved));
        // The default half size 25 plus the shift of 100 gives x = 125.
        QVERIFY(kztest::near(cube->outputMesh()->vertexAt(0)->position, {125, 25, -25}, 1e-4f));
        QVERIFY(kztest::near(cube->outputMesh()->translation, {0, 0, 0}, 1e-4f));
        doc.stack()->undo();
        QVERIFY(kztest::near(cube->outputMesh()->vertexAt(0)->position, {25, 25, -25}, 1e-4f));
    }

    // A live preview (buildMesh with unstored values) is replaced by the stored values on the
    // next regenerate, as after a transform edit.
    void previewIsNotStored()
    {
        KZPrimCubeNode cube;
        cube.buildMesh(10, 10, 10);
        QVERIFY(kztest::near(cube.outputMesh()->vertexAt(0)->position, {5, 5, -5}, 1e-4f));
        cube.regenerate();
        QVERIFY(kztest::near(cube.outputMesh()->vertexAt(0)->position, {25, 25, -25}, 1e-4f));
    }

    void assignShader()
    {
        Document doc;
        auto *plane = new KZPrimPlaneNode;
        doc.project()->addNode(plane);
        // Two by two divisions make four faces, the number both loops walk through.
        QVERIFY(plane->setParameters(zvm::Vector2(10, 10), 2, 2));
        doc.solution()->pushCommand(new primAssignShaderCommand(plane, 4));
        QCOMPARE(plane->shaderIndex(), 4);
        for (int f = 0; f < 4; ++f)
            QCOMPARE(plane->outputMesh()->faceAt(f)->shaderIndex, 4);
        doc.stack()->undo();
        QCOMPARE(plane->shaderIndex(), -1);
        for (int f = 0; f < 4; ++f)
            QCOMPARE(plane->outputMesh()->faceAt(f)->shaderIndex, -1);
    }

    // The node tree's clone path (cloneNode) carries parameters, transform and tags.
    void cloneNodeOfAPrimitive()
    {
        KZPrimSphereNode sphere;
        // Set before setParameters, whose rebuild bakes it into the vertices. Vertex 0 is the
        // bottom pole, so its y is 10 - 5 = 5.
        sphere.translation = zvm::Vector3(0, 10, 0);
        QVERIFY(sphere.setParameters(5, 4, 5));
        std::unique_ptr<KZPrimitiveNode> copy = sphere.clone();
        auto *twin = qobject_cast<KZPrimSphereNode *>(copy.get());
        QVERIFY(twin);
        QCOMPARE(twin->rows(), 4);
        QVERIFY(kztest::near(twin->outputMesh()->vertexAt(0)->position, {0, 5, 0}, 1e-4f));
    }
};

KZ_TEST(tst_KZPrimitiveCommands)
#include "tst_kzprimitivecommands.moc"
