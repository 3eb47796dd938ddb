#include "kztest.h"
#include "kzwindowsession.h"

#include "app/kzkeyboard.h"
#include "commands/kzuvcommand.h"
#include "kzscripteddialogs.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "tools/kztoolbar.h"
#include "tools/kztooluv.h"

#include <QAbstractButton>
#include <QImageReader>
#include <QMenu>
#include <QTemporaryDir>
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
    // The UV menu as a user drives it: a polygonized cube with its seam edges selected is unwrapped
    // with Ctrl+U into islands in the UV view, two corners picked in the UV view are pinned from
    // the menu and moved (Flip UVs U), Shift+U relaxes the island around them, "UV Image to File"
    // saves the layout as a PNG, and Ctrl+Z undoes each step.
    void uvMenuSession()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        auto *menu = window.findChild<QMenu *>(QStringLiteral("menuUV"));
        QVERIFY(menu);

        KZMeshNode *cube = polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        cube->setSelected(true);
        // Every edge is a seam: each face becomes an island of its own.
        for (KZEdge *edge : cube->edges())
            cube->setEdgeFlags(edge, KZEdge::Selected);
        window.viewBox()->setViewLayout(1);
        KZOpenGLWidget *view = window.viewBox()->container()->widget(1);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QCoreApplication::processEvents();

        QList<QVector<Vector2>> states{uvSessionUVs(cube)};
        QList<int> indices{stack->index()};
        auto stepped = [&](const QString &title) {
            if (stack->index() != indices.last() + 1 || stack->undoText() != title)
                return false;
            states << uvSessionUVs(cube);
            indices << stack->index();
            return true;
        };

        QTest::keyClick(&window, Qt::Key_U, Qt::ControlModifier);
        QVERIFY(stepped(QStringLiteral("LSCM Unwrap")));
        // Six islands in the unit square whose boxes do not overlap.
        QList<QRectF> boxes;
        for (const KZFace *face : cube->faces()) {
            if (!face)
                continue;
            float u0 = 1e9f, v0 = 1e9f, u1 = -1e9f, v1 = -1e9f;
            for (int c = 0; c < face->cornerCount; ++c) {
                u0 = std::min(u0, face->uvs[c].x);
                v0 = std::min(v0, face->uvs[c].y);
                u1 = std::max(u1, face->uvs[c].x);
                v1 = std::max(v1, face->uvs[c].y);
            }
            QVERIFY(u0 >= -1e-4f && v0 >= -1e-4f && u1 <= 1.0001f && v1 <= 1.0001f);
            QVERIFY(u1 - u0 > 0.05f && v1 - v0 > 0.05f);
            const QRectF box(u0 + 1e-4, v0 + 1e-4, u1 - u0 - 2e-4, v1 - v0 - 2e-4);
            for (const QRectF &other : qAsConst(boxes))
                QVERIFY(!box.intersects(other));
            boxes << box;
        }
        QCOMPARE(boxes.size(), 6);

        // Two corners of the first face, picked in the UV view with the UV tool.
        QTest::keyClick(&window, Qt::Key_U);
        QTRY_VERIFY(solution->currentTool() && solution->currentTool()->toolId() == KZTool::IdUV);
        KZCameraNode *camera = view->camera();
        QCOMPARE(camera->viewType(), int(KZCameraNode::UV));
        const auto pixel = [camera](const Vector2 &uv) {
            const Vector3 s = camera->project(Vector3(uv.x * 100.0f, uv.y * 100.0f, 0.0f));
            return QPoint(int(std::round(s.x)), int(std::round(s.y)));
        };
        const int f = [cube] {
            for (int i = 0; i < cube->faceCount(); ++i) {
                if (cube->faceAt(i))
                    return i;
            }
            return -1;
        }();
        const KZFace *face = cube->faceAt(f);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, pixel(face->uvs[0]));
        {
            KZKeyboard::Override shift(Qt::ShiftModifier);
            QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, pixel(face->uvs[2]));
        }
        QVERIFY(face->cornerFlags[0] & KZFace::CornerSelected);
        QVERIFY(face->cornerFlags[2] & KZFace::CornerSelected);
        // The picks are steps of their own.
        states << uvSessionUVs(cube);
        indices << stack->index();

        QAction *pin = entry(menu, QStringLiteral("Pinned"));
        QVERIFY(pin && pin->isEnabled());
        pin->trigger();
        QVERIFY(stepped(QStringLiteral("Pinned")));
        QVERIFY(face->cornerFlags[0] & KZFace::CornerLocked);
        QVERIFY(face->cornerFlags[2] & KZFace::CornerLocked);

        entry(menu, QStringLiteral("Flip UVs U"))->trigger();
        QVERIFY(stepped(QStringLiteral("Flip UVs U")));
        const Vector2 pinA = face->uvs[0];
        const Vector2 pinB = face->uvs[2];
        const Vector2 freeCorner = face->uvs[1];

        solution->setCurrentNode(cube);
        QTest::keyClick(&window, Qt::Key_U, Qt::ShiftModifier);
        QVERIFY(stepped(QStringLiteral("LSCM Relax")));
        QCOMPARE(face->uvs[0], pinA);
        QCOMPARE(face->uvs[2], pinB);
        QVERIFY((face->uvs[1] - freeCorner).length() > 1e-3f);

        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("layout.png"));
        {
            KZScriptedDialogs dialogs;
            dialogs.fileNames << file;
            entry(menu, QStringLiteral("UV Image to File"))->trigger();
        }
        QImageReader reader(file);
        QCOMPARE(reader.format(), QByteArray("png"));
        const int side = KZUVCommand::layoutImageSide();
        QCOMPARE(reader.size(), QSize(side, side));
        QCOMPARE(stack->index(), indices.last());

        // Ctrl+Z takes the steps back one by one (the two picks may be one step each).
        for (int i = states.size() - 2; i >= 0; --i) {
            for (int presses = 0; presses < 2 && stack->index() > indices.at(i); ++presses)
                QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(stack->index(), indices.at(i));
            QCOMPARE(uvSessionUVs(cube), states.at(i));
        }
        QVERIFY(!(face->cornerFlags[0] & KZFace::CornerLocked));
    }
};

KZ_TEST(tst_KZUVSession)
#include "tst_kzuvsession.moc"
