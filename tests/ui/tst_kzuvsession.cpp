#include "kztest.h"
#include "kzwindowsession.h"

#include "app/kzkeyboard.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "tools/kztoolbar.h"
#include "tools/kztooluv.h"

#include <QAbstractButton>
#include <QUndoStack>

using namespace kzsession;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// Every corner UV of the mesh, face by face.
QVector<Vector2> uvSessionUVs(const KZMeshNode *mesh)
{
    QVector<Vector2> uvs;
    for (const KZFace *face : mesh->faces()) {
        for (int c = 0; face && c < face->cornerCount; ++c)
            uvs << face->uvs[c];
    }
    return uvs;
}

int uvSessionChanged(const QVector<Vector2> &a, const QVector<Vector2> &b)
{
    int changed = 0;
    for (int i = 0; i < a.size() && i < b.size(); ++i)
        changed += (a.at(i) - b.at(i)).length() > 1e-5f ? 1 : 0;
    return changed;
}

} // namespace

// The UV tool as a user reaches it in the real main window on an X server: a polygonized plane
// (one UV island) is selected, U picks the tool, corners are selected and dragged in the UV view
// of the dual layout, Live mode relaxes the island around the selected corners, and Ctrl+Z takes
// each drag back in one step.
class tst_KZUVSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void uvToolSession()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();

        KZMeshNode *plane = polygonizedPrimitive(window, QStringLiteral("Plane"));
        QVERIFY(plane);
        plane->setSelected(true);

        QTest::keyClick(&window, Qt::Key_U);
        QTRY_VERIFY(solution->currentTool() && solution->currentTool()->toolId() == KZTool::IdUV);
        auto *tool = qobject_cast<KZToolUV *>(solution->currentTool());
        QVERIFY(tool);
        QVERIFY(tool->isEnabled());
        QCOMPARE(tool->toolId(), int(KZTool::IdUV));

        window.viewBox()->setViewLayout(1);
        KZOpenGLWidget *view = window.viewBox()->container()->widget(1);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QCoreApplication::processEvents();
        KZCameraNode *camera = view->camera();
        QCOMPARE(camera->viewType(), int(KZCameraNode::UV));
        const auto pixel = [camera](const Vector2 &uv) {
            const Vector3 s = camera->project(Vector3(uv.x * 100.0f, uv.y * 100.0f, 0.0f));
            return QPoint(int(std::round(s.x)), int(std::round(s.y)));
        };
        // The view's own mouse events: the middle of the way starts the drag, the end moves it.
        const auto dragIn = [view](const QPoint &from, const QPoint &to) { drag(view, from, to); };

        // The first face's corners 0 and 2 (diagonal): a click selects one, Shift+click adds.
        const KZFace *face = plane->faceAt(0);
        const Vector2 a = face->uvs[0];
        const Vector2 b = face->uvs[2];
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, pixel(a));
        {
            // The test server reports no keyboard state: the held key is stated.
            KZKeyboard::Override shift(Qt::ShiftModifier);
            QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, pixel(b));
        }
        QVERIFY(face->cornerFlags[0] & KZFace::CornerSelected);
        QVERIFY(face->cornerFlags[2] & KZFace::CornerSelected);

        // Move: both selected corners (and every corner on their UVs) follow the cursor.
        const QVector<Vector2> start = uvSessionUVs(plane);
        const int steps = stack->index();
        dragIn(pixel(a), pixel(a) + QPoint(30, 0));
        QCOMPARE(stack->index(), steps + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Edit UV"));
        QVERIFY(plane->faceAt(0)->uvs[0].x > a.x);
        QVERIFY(plane->faceAt(0)->uvs[2].x > b.x);
        const QVector<Vector2> moved = uvSessionUVs(plane);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(uvSessionUVs(plane), start);

        // Live: the other corners of the island relax around the two pinned ones.
        auto *live = window.findChild<QAbstractButton *>(QStringLiteral("toolUV_sub3"));
        QVERIFY(live);
        QCOMPARE(live->text(), QStringLiteral(" Live"));
        QVERIFY(live->isEnabled());
        live->click();
        QCOMPARE(tool->mode(), int(KZToolUV::Live));
        dragIn(pixel(a), pixel(a) + QPoint(30, 0));
        QCOMPARE(stack->index(), steps + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Edit UV Live"));
        const QVector<Vector2> relaxed = uvSessionUVs(plane);
        // More corners changed than the move alone changed.
        QVERIFY(uvSessionChanged(start, relaxed) > uvSessionChanged(start, moved));
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stack->index(), steps);
        const QVector<Vector2> back = uvSessionUVs(plane);
        QCOMPARE(uvSessionChanged(start, back), 0);
    }
};

KZ_TEST(tst_KZUVSession)
#include "tst_kzuvsession.moc"
