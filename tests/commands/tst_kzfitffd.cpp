#include "kztest.h"

#include "kznear.h"
#include "kzscenefixture.h"
#include "kzscripteddialogs.h"
#include "modifiers/kzmodfixtures.h"

#include "modifiers/kzmodffdnode.h"

#include <QAction>
#include <QUndoStack>

#include <cmath>

using namespace kzscene;
using namespace kzmod;
using zvm::Vector3;

class tst_KZFitFFD : public QObject
{
    Q_OBJECT
private slots:
    // Fewer than three selected vertices: nothing. With three or more the lattice encloses them in
    // the mesh's frame with a margin of a ten-thousandth of the extent and 3 x 3 x 3 divisions, as
    // one step that undo reverses. On a mesh, and on an FFD outside a mesh, a message and nothing else.
    void fitsSelectedVertices()
    {
        Document doc;
        KZScriptedDialogs dialogs;
        KZMeshNode *mesh = doc.addMesh();
        const QVector<Vector3> points{{10, 0, 0}, {30, 20, 0}, {20, 5, -40}, {500, 500, 500}};
        for (const Vector3 &p : points)
            mesh->appendVertex(p);
        addFace(mesh, {0, 1});
        mesh->translation = Vector3(0, 100, 0);
        auto *ffd = new KZModFFDNode;
        KZFFDParams odd = ffd->param();
        odd.divisionsX = 5;
        ffd->setParam(odd);
        chain(doc, mesh, {ffd});
        QAction *fit = doc.window->findChild<QAction *>(QStringLiteral("NodeComFitFFD"));
        QVERIFY(fit && fit->isEnabled());

        doc.solution()->setCurrentNode(mesh);
        fit->trigger();
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages.last().text, QStringLiteral("Please Select FFDNode."));

        const int steps = doc.stack()->count();
        doc.solution()->setCurrentNode(ffd);
        mesh->setVertexFlags(0, KZVertex::Selected);
        mesh->setVertexFlags(1, KZVertex::Selected);
        fit->trigger();
        QCOMPARE(doc.stack()->count(), steps);
        QCOMPARE(ffd->divisions(0), 5);

        mesh->setVertexFlags(2, KZVertex::Selected);
        fit->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Fit FFD"));
        const KZFFDParams p = ffd->param();
        QCOMPARE(p.divisionsX, 3);
        QCOMPARE(p.divisionsY, 3);
        QCOMPARE(p.divisionsZ, 3);
        QVERIFY(kztest::near(p.sizeX, 20.0f * 1.0001f, 1e-4f));
        QVERIFY(kztest::near(p.sizeY, 20.0f * 1.0001f, 1e-4f));
        QVERIFY(kztest::near(p.sizeZ, 40.0f * 1.0001f, 1e-4f));
        // In the mesh's frame the points span x 10..30, y -100..-80, z -40..0.
        QVERIFY(kztest::near(ffd->translation.x, 20.0f, 1e-4f));
        QVERIFY(kztest::near(ffd->translation.y, 10.0f, 1e-4f));
        QVERIFY(kztest::near(ffd->translation.z, -20.0f, 1e-4f));
        for (int v = 0; v < 3; ++v) {
            const Vector3 d = points.at(v) - ffd->translation;
            QVERIFY(std::fabs(d.x) < p.sizeX / 2.0f && std::fabs(d.y) < p.sizeY / 2.0f && std::fabs(d.z) < p.sizeZ / 2.0f);
        }
        QVERIFY(kztest::near(ffd->latticeMesh()->vertexPosition(0).x, 20.0f - p.sizeX / 2.0f, 1e-3f));

        doc.stack()->undo();
        QCOMPARE(ffd->divisions(0), 5);
        QCOMPARE(ffd->param().sizeX, 50.0f);
        QCOMPARE(ffd->translation, Vector3());

        auto *loose = new KZModFFDNode;
        doc.project()->addNode(loose);
        doc.solution()->setCurrentNode(loose);
        fit->trigger();
        QCOMPARE(dialogs.messages.last().text, QStringLiteral("Please insert FFDNode in as a MeshNode child."));
    }
};

KZ_TEST(tst_KZFitFFD)
#include "tst_kzfitffd.moc"
