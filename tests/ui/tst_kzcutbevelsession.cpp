#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "scene/kzcameranode.h"
#include "scene/kzsolution.h"
#include "tools/kztoolbevel.h"
#include "tools/kztoolcutter.h"
#include "ui/kzmainwidget.h"

#include <QUndoStack>

#include <cfloat>
#include <cmath>

using zvm::Vector3;

using kzsession::liveFaces;
using kzsession::liveVertices;

namespace {

// The side edge of the cylinder (its ends one above the other) whose middle is nearest the eye:
// its ends, lower index first; false when there is none.
bool nearestSideEdge(const KZMeshNode *mesh, const KZCameraNode *camera, qint32 *a, qint32 *b)
{
    const Vector3 eye = camera->eyePosition();
    float best = FLT_MAX;
    for (const KZFace *face : mesh->faces()) {
        if (!face)
            continue;
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 p = face->vertexIndices[c];
            const qint32 q = face->vertexIndices[(c + 1) % face->cornerCount];
            const Vector3 from = mesh->vertexPosition(p);
            const Vector3 to = mesh->vertexPosition(q);
            const Vector3 flat(to.x - from.x, 0.0f, to.z - from.z);
            if (flat.length() > 1e-4f || std::fabs(to.y - from.y) < 1e-4f)
                continue;
            const float d = ((from + to) * 0.5f - eye).length();
            if (d < best) {
                best = d;
                *a = std::min(p, q);
                *b = std::max(p, q);
            }
        }
    }
    return best < FLT_MAX;
}

} // namespace

// The cutter and the bevel through the shown main window: K chooses the cutter, hovering a side
// edge of a polygonized cylinder previews the loop around it and a click cuts it; L chooses the
// bevel, a drag on a selected side edge chamfers it; Ctrl+Z undoes each and the redo key brings it
// back.
class tst_KZCutBevelSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void cutterCutsALoopAndBevelChamfersAnEdge()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        KZMeshNode *cylinder = kzsession::polygonizedPrimitive(window, QStringLiteral("Cylinder"));
        QVERIFY(cylinder);
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera() && view->isVisible());
        KZCameraNode *camera = view->camera();
        const int faces = liveFaces(cylinder);
        const int vertices = liveVertices(cylinder);
        qint32 a = -1;
        qint32 b = -1;
        QVERIFY(nearestSideEdge(cylinder, camera, &a, &b));
        const Vector3 lower = cylinder->vertexPosition(a);
        const Vector3 upper = cylinder->vertexPosition(b);
        // The side quads around the cylinder at that edge's height: the loop cuts each in two.
        int around = 0;
        for (const KZFace *face : cylinder->faces()) {
            if (!face || face->cornerCount != 4)
                continue;
            float top = -FLT_MAX;
            float bottom = FLT_MAX;
            for (int c = 0; c < 4; ++c) {
                top = std::max(top, cylinder->vertexPosition(face->vertexIndices[c]).y);
                bottom = std::min(bottom, cylinder->vertexPosition(face->vertexIndices[c]).y);
            }
            const float low = std::min(lower.y, upper.y);
            const float high = std::max(lower.y, upper.y);
            around += std::fabs(top - high) < 1e-4f && std::fabs(bottom - low) < 1e-4f ? 1 : 0;
        }
        QVERIFY(around >= 3);

        // K: the cutter. Hovering the middle of the edge previews the ring around the cylinder.
        QTest::keyClick(&window, Qt::Key_K);
        QTRY_VERIFY(qobject_cast<KZToolCutter *>(solution->currentTool()));
        auto *cutter = qobject_cast<KZToolCutter *>(solution->currentTool());
        view->grabFramebuffer();
        const QPointF middle = kzsession::pixelOf(camera, (lower + upper) * 0.5f);
        viewtest::move(view, middle, Qt::NoButton);
        QCOMPARE(cutter->hoveredEdge(), KZEdge::makeKey(a, b));
        QVERIFY(cutter->preview()->isVisible());
        QCOMPARE(int(cutter->ring().size()), around);
        view->grabFramebuffer();

        // A click cuts the loop in one step: every quad of the ring in two.
        const int before = stack->index();
        kzsession::click(view, middle);
        QCOMPARE(stack->undoText(), QStringLiteral("Cut Serial Edge"));
        QCOMPARE(stack->index(), before + 1);
        QCOMPARE(liveFaces(cylinder), faces + around);
        QVERIFY(!cutter->preview()->isVisible());
        cylinder->update(cylinder->dirty());
        QVERIFY(!cylinder->findEdge(a, b));
        const QVector<Vector3> cut = kzmesh::livePositions(cylinder);
        view->grabFramebuffer();

        // Ctrl+Z: the cylinder as it was; the redo key cuts the loop again, Ctrl+Z undoes it.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stack->index(), before);
        QCOMPARE(liveFaces(cylinder), faces);
        cylinder->update(cylinder->dirty());
        QVERIFY(cylinder->findEdge(a, b));
        view->grabFramebuffer();
        QVERIFY(kzsession::typeRedoKey(window));
        QCOMPARE(stack->index(), before + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Cut Serial Edge"));
        QCOMPARE(liveFaces(cylinder), faces + around);
        QCOMPARE(kzmesh::livePositions(cylinder), cut);
        cylinder->update(cylinder->dirty());
        QVERIFY(!cylinder->findEdge(a, b));
        view->grabFramebuffer();
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stack->index(), before);
        QCOMPARE(liveFaces(cylinder), faces);
        cylinder->update(cylinder->dirty());
        QVERIFY(cylinder->findEdge(a, b));

        // L: the bevel. A click selects the edge; a sideways drag on it chamfers it.
        QTest::keyClick(&window, Qt::Key_L);
        QTRY_VERIFY(qobject_cast<KZToolBevel *>(solution->currentTool()));
        auto *bevel = qobject_cast<KZToolBevel *>(solution->currentTool());
        view->grabFramebuffer();
        kzsession::click(view, middle);
        cylinder->update(cylinder->dirty());
        QVERIFY(cylinder->findEdge(a, b) && (cylinder->findEdge(a, b)->flags & KZEdge::Selected));
        view->grabFramebuffer();
        const int selected = stack->index();
        kzsession::drag(view, middle, middle + QPointF(12, 0));
        QCOMPARE(stack->undoText(), QStringLiteral("Bevel"));
        QCOMPARE(stack->index(), selected + 1);
        QVERIFY(bevel->amount() > 0.0f);
        // The edge became a quad of four slid corners: one face more, the old edge gone.
        QCOMPARE(liveFaces(cylinder), faces + 1);
        QCOMPARE(liveVertices(cylinder), vertices + 4);
        cylinder->update(cylinder->dirty());
        QVERIFY(!cylinder->findEdge(a, b));
        const QVector<Vector3> bevelled = kzmesh::livePositions(cylinder);
        view->grabFramebuffer();

        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stack->index(), selected);
        QCOMPARE(liveFaces(cylinder), faces);
        cylinder->update(cylinder->dirty());
        QVERIFY(cylinder->findEdge(a, b));
        QVERIFY(cylinder->findEdge(a, b)->flags & KZEdge::Selected);
        view->grabFramebuffer();

        // The redo key: the chamfer again, corner for corner.
        QVERIFY(kzsession::typeRedoKey(window));
        QCOMPARE(stack->index(), selected + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Bevel"));
        QCOMPARE(liveFaces(cylinder), faces + 1);
        QCOMPARE(liveVertices(cylinder), vertices + 4);
        QCOMPARE(kzmesh::livePositions(cylinder), bevelled);
        cylinder->update(cylinder->dirty());
        QVERIFY(!cylinder->findEdge(a, b));
        solution->setCurrentTool(nullptr);
    }
};

KZ_TEST(tst_KZCutBevelSession)
#include "tst_kzcutbevelsession.moc"
