#include "kztest.h"
#include "kznear.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/viewtestutil.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetree.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "tools/kztooluniv.h"
#include "ui/kzmainwidget.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QUndoStack>

#include <cfloat>
#include <cmath>

using kzsession::entry;
using kzsession::liveFaces;
using zvm::Vector3;

namespace {

struct Bounds
{
    Vector3 low{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    Vector3 size() const { return high - low; }
};

Bounds boundsOf(const KZMeshNode *mesh)
{
    Bounds b;
    for (const KZVertex *v : mesh->vertices()) {
        if (!v)
            continue;
        b.low = Vector3(qMin(b.low.x, v->position.x), qMin(b.low.y, v->position.y), qMin(b.low.z, v->position.z));
        b.high = Vector3(qMax(b.high.x, v->position.x), qMax(b.high.y, v->position.y), qMax(b.high.z, v->position.z));
    }
    return b;
}

bool hasVertexNear(const KZMeshNode *mesh, const Vector3 &p)
{
    for (const KZVertex *v : mesh->vertices())
        if (v && (v->position - p).length() < 1e-3f)
            return true;
    return false;
}

} // namespace

// Half a model completed by a mirror in the real main window: a polygonized cube loses its -X
// face (picked in the right view turned round to look from -X), Create > Modifiers > SymmetryNode
// moved under it shows the whole cube, a dragged vertex is followed by its mirror image; a
// polygonized plane gets a SolidifyNode; Nodes > Freeze Modifiier turns the symmetric cube into a
// plain mesh; Ctrl+Z undoes the steps one by one.
class tst_KZSymmetrySession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void halfCubeMirrorSolidifyFreeze()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        // A polygonized cube.
        KZMeshNode *cube = kzsession::polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        QCOMPARE(stack->undoText(), QStringLiteral("Polygonize"));
        QCOMPARE(liveFaces(cube), 6);
        const QString cubeName = cube->name();
        const Bounds whole = boundsOf(cube);
        const float half = whole.high.x;
        QVERIFY(half > 1.0f);
        QVERIFY(kztest::near(whole.low.x, -half, 1e-3f));

        // The quad layout's right view, turned with the Camera button to look from -X, shows the
        // -X face in front: a click picks it and Selection > Delete removes it.
        KZMainBox *box = window.viewBox();
        box->setViewLayout(2);
        KZOpenGLWidget *side = box->container()->widget(6);
        QVERIFY(side && side->camera() && side->camera()->viewType() == KZCameraNode::Right);
        kzsession::click(side, QPointF(5, 5));
        QVERIFY(side->isActive());
        auto *cameraButton = window.findChild<QPushButton *>(QStringLiteral("boxCamera"));
        QVERIFY(cameraButton);
        cameraButton->click();
        QVERIFY(side->camera()->isReverse());
        side->grabFramebuffer();
        const Vector3 middle = (whole.low + whole.high) * 0.5f;
        kzsession::click(side, kzsession::pixelOf(side->camera(), Vector3(-half, middle.y, middle.z)));
        QCOMPARE(stack->undoText(), QStringLiteral("Select Face"));
        const QMenu *editMenu = window.findChild<QMenu *>(QStringLiteral("menuSelection"));
        QVERIFY(editMenu);
        QAction *erase = entry(editMenu, QStringLiteral("Delete"));
        QVERIFY(erase && erase->isEnabled());
        erase->trigger();
        QCOMPARE(liveFaces(cube), 5);
        for (int f = 0; f < cube->faceCount(); ++f) {
            const KZFace *face = cube->faceAt(f);
            if (!face)
                continue;
            float x = 0.0f;
            for (int c = 0; c < face->cornerCount; ++c)
                x += cube->vertexPosition(face->vertexIndices[c]).x;
            QVERIFY(x / float(face->cornerCount) > -half + 1e-3f);
        }
        const int halved = stack->index();

        // Create > Modifiers > SymmetryNode, moved under the cube as a drop in the node tree would.
        auto *sym = kzsession::modifierUnder<KZModSymNode>(window, QStringLiteral("SymmetryNode"), cube);
        QVERIFY(sym);
        QVERIFY(cube->hasModifiers());
        KZOpenGLWidget *view = box->container()->widget(4);
        QVERIFY(view && view->camera());
        view->grabFramebuffer();
        // The -X side's corners are welded onto the mirror plane: the result is the whole cube,
        // closed, half as wide again on each side of the plane.
        KZMeshNode *mirrored = sym->outputMesh();
        QCOMPARE(liveFaces(mirrored), 10);
        QVERIFY(kztest::near(boundsOf(mirrored).low.x, -half, 1e-3f));
        QVERIFY(kztest::near(boundsOf(mirrored).high.x, half, 1e-3f));

        // A vertex of the kept half dragged with the universal tool: its mirror image follows.
        solution->selectNode(cube);
        auto *tool = qobject_cast<KZToolUniv *>(solution->currentTool());
        QVERIFY(tool);
        kzsession::click(view, QPointF(5, 5));
        view->grabFramebuffer();
        KZCameraNode *camera = view->camera();
        int nearest = -1;
        for (int v = 0; v < cube->vertexCount(); ++v) {
            if (cube->vertexPosition(v).x > 0.0f
                && (nearest < 0
                    || (cube->vertexPosition(v) - camera->eyePosition()).length()
                           < (cube->vertexPosition(nearest) - camera->eyePosition()).length()))
                nearest = v;
        }
        QVERIFY(nearest >= 0);
        const Vector3 start = cube->vertexPosition(nearest);
        kzsession::click(view, kzsession::pixelOf(camera, start));
        QVERIFY(cube->vertexAt(nearest)->flags & KZVertex::Selected);
        view->grabFramebuffer();
        const QPointF from = kzsession::handleCentre(tool);
        kzsession::drag(view, from, from + QPointF(30, -20));
        view->grabFramebuffer();
        const Vector3 moved = cube->vertexPosition(nearest);
        QVERIFY((moved - start).length() > 1.0f);
        QVERIFY(hasVertexNear(mirrored, moved));
        QVERIFY(hasVertexNear(mirrored, sym->mirrorPoint(moved)));
        QVERIFY(!hasVertexNear(mirrored, sym->mirrorPoint(start)));
        const int dragged = stack->index();

        // A polygonized plane under a SolidifyNode gets a thickness.
        KZMeshNode *plane = kzsession::polygonizedPrimitive(window, QStringLiteral("Plane"));
        QVERIFY(plane && plane != cube);
        const Bounds flat = boundsOf(plane);
        auto *solid = kzsession::modifierUnder<KZModSolidNode>(window, QStringLiteral("SolidifyNode"), plane);
        QVERIFY(solid);
        view->grabFramebuffer();
        const Bounds thick = boundsOf(solid->outputMesh());
        const float thickness = qAbs(solid->thickness());
        QVERIFY(thickness > 0.0f);
        const Vector3 grown = thick.size() - flat.size();
        QVERIFY2(kztest::near(grown.x + grown.y + grown.z, thickness, 1e-3f),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(grown.x).arg(grown.y).arg(grown.z)));
        // One quad: front and back shells and four rims.
        QCOMPARE(liveFaces(plane), 1);
        QCOMPARE(liveFaces(solid->outputMesh()), 6);

        // Nodes > Freeze Modifiier on the cube: a plain mesh of the same name holding the whole cube.
        solution->selectNode(cube);
        solution->setCurrentNode(cube);
        QTreeWidgetItem *item = cube->item();
        const QMenu *nodesMenu = window.findChild<QMenu *>(QStringLiteral("menuNodes"));
        QVERIFY(nodesMenu);
        QAction *freeze = entry(nodesMenu, QStringLiteral("Freeze Modifiier"));
        QVERIFY(freeze && freeze->isEnabled());
        const int beforeFreeze = stack->index();
        freeze->trigger();
        QCOMPARE(stack->undoText(), QStringLiteral("Freeze Modifiier"));
        auto *frozen = qobject_cast<KZMeshNode *>(nodeFromItem(item));
        QVERIFY(frozen && frozen != cube);
        QCOMPARE(frozen->name(), cubeName);
        QVERIFY(!frozen->hasModifiers());
        QCOMPARE(liveFaces(frozen), 10);
        QVERIFY(hasVertexNear(frozen, sym->mirrorPoint(moved)));
        view->grabFramebuffer();

        // Ctrl+Z, step by step: the modifiers' cube, the plane without its solidify, the drag,
        // the symmetry, the deleted face.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(nodeFromItem(item), cube);
        QVERIFY(cube->hasModifiers() && !sym->isDeleted());
        QCOMPARE(stack->index(), beforeFreeze);
        QCOMPARE(liveFaces(cube), 5);
        while (stack->index() > dragged)
            QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        view->grabFramebuffer();
        QVERIFY(plane->isDeleted() && solid->isDeleted());
        QVERIFY(cube->hasModifiers());
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        view->grabFramebuffer();
        QVERIFY((cube->vertexPosition(nearest) - start).length() < 1e-3f);
        QVERIFY(hasVertexNear(mirrored, sym->mirrorPoint(start)));
        while (stack->index() > halved)
            QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        view->grabFramebuffer();
        QVERIFY(!cube->hasModifiers());
        QCOMPARE(liveFaces(cube), 5);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(liveFaces(cube), 6);
        solution->setCurrentTool(nullptr);
    }
};

KZ_TEST(tst_KZSymmetrySession)
#include "tst_kzsymmetrysession.moc"
