/*
 * Checks that mouse gestures and handle drags on the UV tool give the expected UVs, corner flags
 * and undo steps. init opens a window with the tool, fixes the scale of its UV camera and builds a
 * one-quad mesh; cleanup takes this down again. Most tests turn UVs into pixels with pixelOfUV,
 * send press, move and release through the view, then read the mesh, the tool's state and the undo
 * stack. Held keys are simulated by a KZKeyboard::Override that lives as long as the gesture needs
 * it. Tests that work in a 3D view repoint m_view or m_camera first.
 */
#include "kztest.h"

#include "kzfrontview.h"

#include "app/kzkeyboard.h"
#include "render/kzgridnode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "scene/kzselectionmodes.h"
#include "tools/kztoolmesh.h"
#include "tools/kztooluv.h"
#include "tools/kztoolwidget.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Vector2;
using zvm::Vector3;

namespace {

// 1e-4 of a UV unit is a hundredth of a pixel at the scale set in init, so the tolerance absorbs
// float rounding but not an error of one pixel.
bool uvNear(const Vector2 &a, const Vector2 &b)
{
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f;
}

QByteArray uvText(const Vector2 &v)
{
    return QByteArray::number(double(v.x)) + ", " + QByteArray::number(double(v.y));
}

} // namespace

// The UV tool driven through a view's mouse events: the first view looks through the document's
// UV camera at 100 pixels per UV unit (one pixel per world unit, v growing downwards) over 640 x 480
// pixels; a mesh
// holds a quad whose UVs are (0.2, 0.2), (0.4, 0.2), (0.4, 0.4), (0.2, 0.4).
class tst_KZToolUV : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init before and cleanup after each data row, not just each test function, so no
    // row sees the selection or UVs left by another.
    void init();
    void cleanup();

    void dragsFromThePressedCorner_data();
    void dragsFromThePressedCorner();
    void shortDragCommitsNothing();
    void dragBackToStartLeavesUVs();
    void gridSnapPutsPressedCornerOnCrossing_data();
    void gridSnapPutsPressedCornerOnCrossing();
    void ctrlSnapsOntoNearestCornerAndFreezes();
    void symmetryStopsAtTheLine();
    void liveDragCommitsLiveStep();
    void lockedCornerStartsSelection();
    void handleOperations_data();
    void handleOperations();
    void handleNeedsUVView();
    void brushStroke_data();
    void brushStroke();
    void regionSelectsCornersInside_data();
    void regionSelectsCornersInside();
    void altResizesBothBrushes();
    void pressDuringGestureIsConsumed();
    void hoverMarksCorner();
    void clicksIn3DView_data();
    void clicksIn3DView();
    void flowStrokeSelectsOnlyFaces();

private:
    // Rounding gives whole pixels, so a UV that falls between two is met with an error of up to
    // half a pixel. The result is valid only while m_camera is the UV camera.
    QPointF pixelOfUV(const Vector2 &uv) const
    {
        const Vector3 s = m_camera->project(Vector3(uv.x * 100.0f, uv.y * 100.0f, 0.0f));
        return QPointF(std::round(s.x), std::round(s.y));
    }
    Vector2 uv(int c) const { return m_mesh->faceAt(0)->uvs[c]; }
    // Sets the flag bit directly, past the tool and the undo stack, so preparing a selection adds
    // no step to the counts. Corners that are already selected stay so.
    void selectCorners(std::initializer_list<int> corners)
    {
        for (int c : corners)
            m_mesh->faceAt(0)->cornerFlags[c] |= KZFace::CornerSelected;
    }
    bool cornerSelected(int c) const { return m_mesh->faceAt(0)->cornerFlags[c] & KZFace::CornerSelected; }
    // Chooses what a press on empty UV space starts: a brush stroke, a rectangle or a lasso.
    void setShape(int shape) { m_front.doc->solution()->editFilter()->shape = shape; }
    // A left-button drag through a point past the start threshold.
    void drag(const QPointF &from, const QPointF &to)
    {
        viewtest::press(m_view, from, Qt::LeftButton);
        // This move passes the threshold and the next goes to the real end. The expected UVs
        // contain no trace of these 10 pixels, because the offset counts from the press point.
        viewtest::move(m_view, from + QPointF(0, 10), Qt::LeftButton);
        viewtest::move(m_view, to, Qt::LeftButton);
        viewtest::release(m_view, to, Qt::LeftButton);
    }

    kzfront::FrontView m_front;
    // Owned by the test: created in init, deleted in cleanup. The view, camera and mesh below are
    // not deleted here.
    KZToolUV *m_tool = nullptr;
    KZOpenGLWidget *m_view = nullptr;
    KZCameraNode *m_camera = nullptr;
    KZMeshNode *m_mesh = nullptr;
};

// A failing QVERIFY returns from init and Qt Test then skips the test body, so the tests can use
// m_view, m_camera and m_mesh without null checks.
void tst_KZToolUV::init()
{
    m_tool = new KZToolUV;
    m_tool->setup();
    QVERIFY(m_front.open(m_tool));
    m_view = m_front.view;
    KZCameraNode *uvCamera = nullptr;
    for (KZCameraNode *camera : m_front.doc->window->viewBox()->cameras()) {
        if (camera && camera->viewType() == KZCameraNode::UV)
            uvCamera = camera;
    }
    QVERIFY(uvCamera);
    m_view->setCamera(uvCamera);
    m_view->setActive(true);
    // Fixed size and scale keep pixel distances independent of the real window. The matrices are
    // updated after both are set and before the first project or unproject, which depend on them.
    uvCamera->setViewportSize(640, 480);
    uvCamera->setOrthoScale(2000.0f / 640.0f);
    uvCamera->updateMatrices();
    m_view->updateGrid();
    m_camera = uvCamera;
    // Two points 40 pixels apart across and 20 down must come back 40 and 20 world units apart.
    // The tests lean on this: a drag of 40 pixels reads as 0.4 in UV.
    const Vector3 a = m_camera->unproject(Vector3(100, 100, 0));
    const Vector3 b = m_camera->unproject(Vector3(140, 120, 0));
    // The UV camera shows u growing to the right and v growing downwards.
    QVERIFY2(std::fabs((b - a).x - 40.0f) < 1e-2f && std::fabs((b - a).y - 20.0f) < 1e-2f,
             zvm::describe(b - a));

    m_mesh = m_front.addMesh();
    kzpick::addSquare(m_mesh, -100, -100, 0, 200);
    const Vector2 uvs[4] = {{0.2f, 0.2f}, {0.4f, 0.2f}, {0.4f, 0.4f}, {0.2f, 0.4f}};
    m_mesh->setFaceUVs(0, uvs);
    m_mesh->update(m_mesh->dirty());
    m_front.doc->solution()->setCurrentNode(m_mesh);
    // A press on empty UV space therefore starts a brush stroke unless a test calls setShape
    // again.
    setShape(KZSelectionModes::BrushSelect);
}

void tst_KZToolUV::cleanup()
{
    // The window was opened with the tool, so it is closed while the tool still exists.
    m_front.close();
    delete m_tool;
    m_tool = nullptr;
}

// --- Drags ------------------------------------------------------------------------------------------

void tst_KZToolUV::dragsFromThePressedCorner_data()
{
    // Corner 0 is the one pressed and the fixed point of rotation and scaling. Corner 1 lies 0.2
    // from it along u and corner 3 lies 0.2 along v, so they show the two axes separately.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<Vector2>("corner1");
    QTest::addColumn<Vector2>("corner3");
    // One pixel sideways is one degree. At 45 degrees sine and cosine are equal, so c45 serves for
    // both components; at 30 the sine part is 0.2 * 0.5 = 0.1, hence the plain 0.3 and 0.1 in that
    // row.
    const float c45 = 0.2f * std::cos(float(M_PI) / 4.0f);
    const float c30 = 0.2f * std::cos(float(M_PI) / 6.0f);
    QTest::newRow("move") << 0 << "" << QPoint(40, 20) << Vector2(0.8f, 0.4f) << Vector2(0.6f, 0.6f);
    // Shift keeps the component with the larger absolute offset: (40, 20) moves by 0.4 in u, while
    // (10, -30) moves by -0.3 in v.
    QTest::newRow("move, Shift keeps the larger") << 0 << "shift" << QPoint(40, 20) << Vector2(0.8f, 0.2f) << Vector2(0.6f, 0.4f);
    QTest::newRow("move, Shift, v larger") << 0 << "shift" << QPoint(10, -30) << Vector2(0.4f, -0.1f) << Vector2(0.2f, 0.1f);
    QTest::newRow("rotate 45") << 2 << "" << QPoint(45, 0) << Vector2(0.2f + c45, 0.2f + c45) << Vector2(0.2f - c45, 0.2f + c45);
    QTest::newRow("rotate 44, Shift gives 30") << 2 << "shift" << QPoint(44, 0) << Vector2(0.2f + c30, 0.3f) << Vector2(0.1f, 0.2f + c30);
    QTest::newRow("rotate -14, Shift gives 0") << 2 << "shift" << QPoint(-14, 0) << Vector2(0.4f, 0.2f) << Vector2(0.2f, 0.4f);
    // The factors are 1 + 50/100 = 1.5 in u and 1 + 20/100 = 1.2 in v, where dragging up enlarges.
    // Corner 3 goes from 0.2 to 0.24 off the pressed corner; with Shift the u factor serves both
    // axes and it goes to 0.3.
    QTest::newRow("scale") << 1 << "" << QPoint(50, -20) << Vector2(0.5f, 0.2f) << Vector2(0.2f, 0.44f);
    QTest::newRow("scale, Shift takes u") << 1 << "shift" << QPoint(50, -20) << Vector2(0.5f, 0.2f) << Vector2(0.2f, 0.5f);
}

void tst_KZToolUV::dragsFromThePressedCorner()
{
    QFETCH(int, mode);
    QFETCH(QString, held);
    QFETCH(QPoint, offset);
    QFETCH(Vector2, corner1);
    QFETCH(Vector2, corner3);
    m_tool->setMode(mode);
    selectCorners({0, 1, 3});
    const int steps = m_front.steps();
    const QPointF from = pixelOfUV(uv(0));
    {
        // The keys are held for the press as well as the moves, and the block ends the override
        // before the undo and redo below.
        KZKeyboard::Override keys(kzscene::heldKeys(held));
        drag(from, from + QPointF(offset));
    }
    QVERIFY2(uvNear(uv(1), corner1), uvText(uv(1)));
    QVERIFY2(uvNear(uv(3), corner3), uvText(uv(3)));
    // However many moves a drag has, it leaves one step, which undo and redo then take back and
    // repeat as a whole.
    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Edit UV"));
    m_front.doc->stack()->undo();
    QCOMPARE(uv(1), Vector2(0.4f, 0.2f));
    QCOMPARE(uv(3), Vector2(0.2f, 0.4f));
    m_front.doc->stack()->redo();
    QVERIFY(uvNear(uv(1), corner1));
    QVERIFY(!m_tool->isEditing());
}

void tst_KZToolUV::shortDragCommitsNothing()
{
    selectCorners({0});
    const int steps = m_front.steps();
    const QPointF from = pixelOfUV(uv(0));
    viewtest::press(m_view, from, Qt::LeftButton);
    // One pixel each way stays under the start threshold. As the count was taken before the press,
    // this also shows that pressing an already selected corner adds no selection step.
    viewtest::move(m_view, from + QPointF(1, 1), Qt::LeftButton);
    viewtest::release(m_view, from + QPointF(1, 1), Qt::LeftButton);
    QCOMPARE(m_front.steps(), steps);
    QCOMPARE(uv(0), Vector2(0.2f, 0.2f));
}

void tst_KZToolUV::dragBackToStartLeavesUVs()
{
    selectCorners({0, 2});
    const QPointF from = pixelOfUV(uv(0));
    viewtest::press(m_view, from, Qt::LeftButton);
    viewtest::move(m_view, from + QPointF(30, 30), Qt::LeftButton);
    viewtest::move(m_view, from + QPointF(60, 10), Qt::LeftButton);
    // Proves that the drag did start; otherwise the comparisons at the end would pass without
    // testing anything.
    QVERIFY(uv(2) != Vector2(0.4f, 0.4f));
    // Back at the press point the offset is zero, so the UVs must be the first ones again,
    // whatever path the cursor took.
    viewtest::move(m_view, from, Qt::LeftButton);
    viewtest::release(m_view, from, Qt::LeftButton);
    QCOMPARE(uv(0), Vector2(0.2f, 0.2f));
    QCOMPARE(uv(2), Vector2(0.4f, 0.4f));
}

void tst_KZToolUV::gridSnapPutsPressedCornerOnCrossing_data()
{
    QTest::addColumn<bool>("centre");
    QTest::addColumn<Vector2>("target");
    // The UV grid has 16 cells a side: crossings every 0.0625, cell centres half a cell off.
    QTest::newRow("crossing") << false << Vector2(0.5f, 0.25f);
    // In cells of 0.0625, the crossing above is (8, 4) and this centre is (6.5, 2.5).
    QTest::newRow("cell centre") << true << Vector2(0.40625f, 0.15625f);
}

void tst_KZToolUV::gridSnapPutsPressedCornerOnCrossing()
{
    QFETCH(bool, centre);
    QFETCH(Vector2, target);
    m_tool->setSnapGrid(true);
    m_tool->setSnapCenter(centre);
    selectCorners({0, 1});
    Vector3 point;
    // The grid is asked directly first, in world units (UV * 100). If this fails, the fault lies
    // in the expected target or the grid and not in the drag.
    m_view->grid()->setSnapToCentres(centre);
    QVERIFY(m_view->grid()->nearestSnapPoint(target.x * 100.0f, target.y * 100.0f, point));
    QVERIFY(uvNear(Vector2(point.x * 0.01f, point.y * 0.01f), target));
    // The cursor one pixel off the snap point.
    drag(pixelOfUV(uv(0)), pixelOfUV(target) + QPointF(1, 0));
    // The pressed corner lands on the snap point itself, without the cursor's extra pixel. Half a
    // cell is 3.125 pixels, so one pixel plus rounding can't reach the next point. Corner 1 isn't
    // snapped on its own; it keeps its distance of 0.2.
    QCOMPARE(uv(0), target);
    QVERIFY(uvNear(uv(1), Vector2(target.x + 0.2f, target.y)));
}

void tst_KZToolUV::ctrlSnapsOntoNearestCornerAndFreezes()
{
    // A second face with an unselected corner at (0.7, 0.7).
    const int f = kzpick::addSquare(m_mesh, 20, 0, 0, 10);
    const Vector2 uvs[4] = {{0.7f, 0.7f}, {0.9f, 0.7f}, {0.9f, 0.9f}, {0.7f, 0.9f}};
    m_mesh->setFaceUVs(f, uvs);
    m_mesh->update(m_mesh->dirty());
    selectCorners({0, 1});
    const int steps = m_front.steps();
    const QPointF from = pixelOfUV(uv(0));
    viewtest::press(m_view, from, Qt::LeftButton);
    // Ctrl is taken after the press (held at the press it would unselect the corner).
    KZKeyboard::Override keys(Qt::ControlModifier);
    viewtest::move(m_view, from + QPointF(10, 0), Qt::LeftButton);
    // The cursor stops 2 pixels right of and 1 above the corner at (0.7, 0.7), so a plain drag
    // would give (0.72, 0.69). Corner 0 takes the other corner's UV instead, and corner 1 follows
    // by the same shift of 0.5 on both axes.
    viewtest::move(m_view, pixelOfUV(Vector2(0.72f, 0.69f)), Qt::LeftButton);
    QVERIFY(m_tool->isDragSnapped());
    QVERIFY(uvNear(uv(0), Vector2(0.7f, 0.7f)));
    QVERIFY(uvNear(uv(1), Vector2(0.9f, 0.7f)));
    // Once snapped, the drag stops following the cursor: this move far from the snap target
    // changes nothing, and the release commits the snapped UVs.
    viewtest::move(m_view, from + QPointF(5, 5), Qt::LeftButton);
    QVERIFY(uvNear(uv(0), Vector2(0.7f, 0.7f)));
    viewtest::release(m_view, from + QPointF(5, 5), Qt::LeftButton);
    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Edit UV"));
    QVERIFY(!m_tool->isDragSnapped());
}

void tst_KZToolUV::symmetryStopsAtTheLine()
{
    // Corner 0 at u = 0.4 (selected), its partner corner 1 at u = 0.6; corner 3 on the line.
    const Vector2 uvs[4] = {{0.4f, 0.2f}, {0.6f, 0.2f}, {0.6f, 0.4f}, {0.5f, 0.4f}};
    m_mesh->setFaceUVs(0, uvs);
    selectCorners({0, 3});
    m_front.doc->solution()->editFilter()->symmetry = 1;
    const QPointF from = pixelOfUV(uv(0));
    // A shift of 0.3 would carry corner 0 to u = 0.7, across the mirror line at 0.5, so it is held
    // on the line and its partner meets it there from the other side.
    drag(from, from + QPointF(30, 0));
    // Corners 0 and 3 plus the unselected partner 1. The list can still be read after the release.
    QCOMPARE(m_tool->drag().edited.size(), 3);
    QCOMPARE(uv(0).x, 0.5f);
    QCOMPARE(uv(1).x, 0.5f);
    QCOMPARE(uv(3).x, 0.5f);
    // Undone first, so that the drag without symmetry starts from u = 0.4 again and reaches 0.7
    // unhindered.
    m_front.doc->stack()->undo();
    m_front.doc->solution()->editFilter()->symmetry = 0;
    drag(pixelOfUV(uv(0)), pixelOfUV(uv(0)) + QPointF(30, 0));
    QCOMPARE(m_tool->drag().edited.size(), 2);
    QVERIFY(uvNear(uv(0), Vector2(0.7f, 0.2f)));
    QCOMPARE(uv(1).x, 0.6f);
}

void tst_KZToolUV::liveDragCommitsLiveStep()
{
    // A second selected mesh with one selected corner: the Live commit covers it too.
    KZMeshNode *second = m_front.addMesh();
    kzpick::addSquare(second, 30, 0, 0, 10);
    const Vector2 uvs[4] = {{0.6f, 0.6f}, {0.8f, 0.6f}, {0.8f, 0.8f}, {0.6f, 0.8f}};
    second->setFaceUVs(0, uvs);
    second->faceAt(0)->cornerFlags[2] |= KZFace::CornerSelected;
    second->update(second->dirty());
    // Adding a node selects it alone.
    m_mesh->setSelected(true);
    m_tool->setMode(KZToolUV::Live);
    selectCorners({0, 1});
    const QPointF from = pixelOfUV(uv(0));

    // The 20 pixels add 0.2 to u on both meshes: 0.2 becomes 0.4 on the first and 0.8 becomes 1.0
    // on the second.
    drag(from, from + QPointF(20, 0));
    QCOMPARE(m_front.lastStep(), QStringLiteral("Edit UV Live"));
    QVERIFY(uvNear(uv(0), Vector2(0.4f, 0.2f)));
    QVERIFY(uvNear(second->faceAt(0)->uvs[2], Vector2(1.0f, 0.8f)));
    // The unpinned corners were laid out again around the two pinned ones: moved, and the
    // square's side kept.
    QVERIFY(uv(2) != Vector2(0.4f, 0.4f));
    QVERIFY(uv(3) != Vector2(0.2f, 0.4f));
    QVERIFY2(std::fabs((uv(2) - uv(3)).length() - 0.2f) < 1e-3f, uvText(uv(2)) + " " + uvText(uv(3)));
    // One command per changed corner, on both meshes.
    QCOMPARE(m_front.lastStepSize(), 5);
    // The five commands, four corners on the first mesh and one on the second, form a single step,
    // so one undo restores both meshes.
    m_front.doc->stack()->undo();
    QCOMPARE(uv(0), Vector2(0.2f, 0.2f));
    QCOMPARE(uv(1), Vector2(0.4f, 0.2f));
    QCOMPARE(second->faceAt(0)->uvs[2], Vector2(0.8f, 0.8f));
}

void tst_KZToolUV::lockedCornerStartsSelection()
{
    // A corner of a locked mesh can't be dragged, so the press is treated like one on empty space
    // and, with the brush shape from init, starts a stroke.
    m_mesh->setLocked(true);
    const QPointF from = pixelOfUV(uv(0));
    viewtest::press(m_view, from, Qt::LeftButton);
    QVERIFY(!m_tool->isUVDragging());
    QVERIFY(m_tool->isBrushSelecting());
    viewtest::release(m_view, from, Qt::LeftButton);
}

// --- Navigation handle ------------------------------------------------------------------------------

void tst_KZToolUV::handleOperations_data()
{
    // The part is a bit mask: 1 and 2 are the arrows, and uniform scaling sets 8, 16 and 32
    // together.
    QTest::addColumn<int>("part");
    QTest::addColumn<Vector2>("corner0");
    QTest::addColumn<Vector2>("corner2");
    // Corners 0 and 2 selected: the centre is (0.3, 0.3). The handle moves 20 pixels right, 10 down.
    QTest::newRow("u arrow") << 1 << Vector2(0.4f, 0.2f) << Vector2(0.6f, 0.4f);
    QTest::newRow("v arrow") << 2 << Vector2(0.2f, 0.3f) << Vector2(0.4f, 0.5f);
    // The 20 pixels to the right give a factor of 1.2. Corner 0 lies 0.1 from the centre on each
    // axis, which becomes 0.12, so it goes to 0.3 - 0.12 = 0.18.
    QTest::newRow("uniform scale") << (8 | 16 | 32) << Vector2(0.18f, 0.18f) << Vector2(0.42f, 0.42f);
}

void tst_KZToolUV::handleOperations()
{
    QFETCH(int, part);
    QFETCH(Vector2, corner0);
    QFETCH(Vector2, corner2);
    selectCorners({0, 2});
    const int steps = m_front.steps();
    // This point has no relation to the corners; the expected UVs follow from the offset between
    // press and move.
    const QPoint at(300, 300);
    m_tool->navigationPressEvent(Qt::LeftButton, at, part, 0, nullptr);
    // The pivot is set by the press already, midway between the two selected corners.
    QVERIFY(uvNear(m_tool->pivot(), Vector2(0.3f, 0.3f)));
    m_tool->navigationMoveEvent(Qt::LeftButton, at + QPoint(20, 10), part, 0, nullptr);
    m_tool->navigationReleaseEvent(Qt::LeftButton, at + QPoint(20, 10), part, 0, nullptr);
    QVERIFY2(uvNear(uv(0), corner0), uvText(uv(0)));
    QVERIFY2(uvNear(uv(2), corner2), uvText(uv(2)));
    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Edit UV"));
    QVERIFY(!m_tool->isEditing());
}

void tst_KZToolUV::handleNeedsUVView()
{
    selectCorners({0, 2});
    // A full u arrow drag of 40 pixels, which would add 0.4 to u if the tool accepted it.
    const auto run = [this] {
        m_tool->navigationPressEvent(Qt::LeftButton, QPoint(300, 300), 1, 0, nullptr);
        m_tool->navigationMoveEvent(Qt::LeftButton, QPoint(340, 300), 1, 0, nullptr);
        m_tool->navigationReleaseEvent(Qt::LeftButton, QPoint(340, 300), 1, 0, nullptr);
    };
    // Not a mesh as the current node.
    m_front.doc->solution()->setCurrentNode(m_front.doc->addNull());
    // Counted after the null node is added, so that any step from adding it isn't blamed on the
    // handle. The check after the second run covers the first one too.
    const int steps = m_front.steps();
    run();
    QCOMPARE(uv(0), Vector2(0.2f, 0.2f));
    // No UV selection.
    m_front.doc->solution()->setCurrentNode(m_mesh);
    // Writing 0 clears the whole flag set of both corners, so the last case has to select them
    // again.
    m_mesh->faceAt(0)->cornerFlags[0] = m_mesh->faceAt(0)->cornerFlags[2] = 0;
    run();
    QCOMPARE(m_front.steps(), steps);
    // A 3D view active.
    selectCorners({0, 2});
    viewtest::useFrontCamera(m_front.doc->window->viewBox(), &m_view);
    run();
    QCOMPARE(uv(0), Vector2(0.2f, 0.2f));
    QCOMPARE(m_front.steps(), steps);
    QCOMPARE(m_front.doc->status(), QStringLiteral("Please activate UVView."));
}

// --- Selection --------------------------------------------------------------------------------------

void tst_KZToolUV::brushStroke_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("touch");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("step");
    // Corner 3 starts selected; the stroke runs along v = 0.2 over corners 0 and 1.
    QTest::newRow("replace") << "" << true << "0,1" << "Brush Select";
    QTest::newRow("Shift adds") << "shift" << true << "0,1,3" << "Brush Select";
    QTest::newRow("Ctrl removes") << "ctrl" << true << "3" << "Brush Select";
    QTest::newRow("nothing touched clears") << "" << false << "" << "UnSelect All UV";
}

void tst_KZToolUV::brushStroke()
{
    QFETCH(QString, held);
    QFETCH(bool, touch);
    QFETCH(QString, selected);
    QFETCH(QString, step);
    // Corner 3 stands for the earlier selection. Ctrl needs corners 0 and 1 selected beforehand as
    // well, or there would be nothing to remove.
    selectCorners({3});
    if (held == QLatin1String("ctrl"))
        selectCorners({0, 1, 3});
    m_tool->setRadius(5.0f);
    // At v = 0.2 corner 3 is 20 pixels from the stroke, well outside the radius of 5. At v = 0.7
    // even the lowest corners are 30 pixels away, so that stroke touches none.
    const float v = touch ? 0.2f : 0.7f;
    // The press lands just off corner 0 (outside its click margin) and the stroke passes over
    // the corners.
    const QPointF from = pixelOfUV(Vector2(0.02f, v));
    KZKeyboard::Override keys(kzscene::heldKeys(held));
    viewtest::press(m_view, from, Qt::LeftButton);
    QVERIFY(m_tool->isBrushSelecting());
    // Steps of 5 pixels match the radius, so the stroke can't jump over a corner. The release
    // names 0.45 again, so the end point doesn't depend on whether float rounding lets the loop
    // reach it.
    for (float u = 0.05f; u <= 0.45f; u += 0.05f)
        viewtest::move(m_view, pixelOfUV(Vector2(u, v)), Qt::LeftButton);
    viewtest::release(m_view, pixelOfUV(Vector2(0.45f, v)), Qt::LeftButton);
    QStringList got;
    for (int c = 0; c < 4; ++c) {
        if (cornerSelected(c))
            got << QString::number(c);
    }
    QCOMPARE(got.join(QLatin1Char(',')), selected);
    QCOMPARE(m_front.lastStep(), step);
    QVERIFY(!m_tool->isBrushSelecting());
}

void tst_KZToolUV::regionSelectsCornersInside_data()
{
    QTest::addColumn<int>("shape");
    QTest::newRow("rectangle") << int(KZSelectionModes::SquareSelect);
    QTest::newRow("lasso") << int(KZSelectionModes::LassoSelect);
}

void tst_KZToolUV::regionSelectsCornersInside()
{
    QFETCH(int, shape);
    setShape(shape);
    // Around corners 1 and 2 (u = 0.4), from empty space.
    const QList<Vector2> path = {{0.3f, 0.05f}, {0.5f, 0.05f}, {0.5f, 0.5f}, {0.3f, 0.5f}};
    viewtest::press(m_view, pixelOfUV(path.first()), Qt::LeftButton);
    QVERIFY(shape == KZSelectionModes::SquareSelect ? m_tool->isRectSelecting() : m_tool->isLassoSelecting());
    for (const Vector2 &p : path)
        viewtest::move(m_view, pixelOfUV(p), Qt::LeftButton);
    // The loop leaves the cursor at (0.3, 0.5), straight below the start, where a rectangle would
    // have no width, so it is moved to the diagonal point (0.5, 0.5). The lasso is closed by
    // returning to its first point.
    const QPointF end = shape == KZSelectionModes::SquareSelect ? pixelOfUV(path.at(2)) : pixelOfUV(path.first());
    viewtest::move(m_view, end, Qt::LeftButton);
    viewtest::release(m_view, end, Qt::LeftButton);
    QVERIFY(!cornerSelected(0));
    QVERIFY(cornerSelected(1));
    QVERIFY(cornerSelected(2));
    QVERIFY(!cornerSelected(3));
}

void tst_KZToolUV::altResizesBothBrushes()
{
    QSignalSpy spy(m_tool, &KZToolUV::onRadiusChanged);
    const QPointF from = pixelOfUV(Vector2(0.8f, 0.8f));
    KZKeyboard::Override keys(Qt::AltModifier);
    viewtest::press(m_view, from, Qt::LeftButton);
    QVERIFY(m_tool->isBrushResizing());
    // The radius is the distance from the press point, but at least 1: no movement gives 1, and
    // (30, 40) gives the square root of 900 + 1600, which is 50.
    viewtest::move(m_view, from, Qt::LeftButton);
    QCOMPARE(m_tool->uvBrush()->radius(), 1.0f);
    viewtest::move(m_view, from + QPointF(30, 40), Qt::LeftButton);
    viewtest::release(m_view, from + QPointF(30, 40), Qt::LeftButton);
    QCOMPARE(m_tool->uvBrush()->radius(), 50.0f);
    QCOMPARE(m_tool->viewBrush()->radius(), 50.0f);
    // One signal for each of the two moves, although two brushes are resized.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).toFloat(), 50.0f);
    QVERIFY(!m_tool->isBrushResizing());
}

void tst_KZToolUV::pressDuringGestureIsConsumed()
{
    const QPointF from = pixelOfUV(Vector2(0.8f, 0.8f));
    viewtest::press(m_view, from, Qt::LeftButton);
    QVERIFY(m_tool->isBrushSelecting());
    // Handed to the tool directly, because its return value is what shows that the press was
    // consumed. It lies on corner 0, so a drag would have something to start on.
    KZMouseEvent again(pixelOfUV(uv(0)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(m_tool->viewMousePressEvent(&again, m_view));
    QVERIFY(!m_tool->isUVDragging());
    viewtest::release(m_view, from, Qt::LeftButton);
}

void tst_KZToolUV::hoverMarksCorner()
{
    viewtest::move(m_view, pixelOfUV(uv(2)), Qt::NoButton);
    QVERIFY(m_mesh->faceAt(0)->cornerFlags[2] & KZFace::CornerHot);
    // Leaving the corner for empty space must also clear the mark, not just fail to set a new one.
    viewtest::move(m_view, pixelOfUV(Vector2(0.8f, 0.8f)), Qt::NoButton);
    QVERIFY(!(m_mesh->faceAt(0)->cornerFlags[2] & KZFace::CornerHot));
}

void tst_KZToolUV::clicksIn3DView_data()
{
    QTest::addColumn<QString>("element");
    QTest::newRow("vertex moves the target") << "vertex";
    QTest::newRow("edge keeps the target") << "edge";
}

void tst_KZToolUV::clicksIn3DView()
{
    QFETCH(QString, element);
    // The camera now belongs to the 3D view, so pixels come from m_front.pixelOf from here on and
    // not from pixelOfUV.
    m_camera = viewtest::useFrontCamera(m_front.doc->window->viewBox(), &m_view);
    QVERIFY(m_camera);
    kzfront::faceTheCamera(m_mesh, m_camera);
    const Vector3 targetBefore = m_camera->target();
    const bool vertex = element == QLatin1String("vertex");
    // The middle of the edge is 100 units from both its vertices, which keeps that click from
    // landing on a vertex.
    const Vector3 at = vertex ? m_mesh->vertexPosition(2)
                              : (m_mesh->vertexPosition(0) + m_mesh->vertexPosition(1)) * 0.5f;
    if (vertex) {
        // Hovering marks the vertex under the cursor.
        m_front.move(m_front.pixelOf(at));
        QVERIFY(m_mesh->vertexAt(2)->flags & KZVertex::Hot);
    }
    m_front.click(m_front.pixelOf(at));
    if (vertex) {
        QVERIFY(m_mesh->vertexAt(2)->flags & KZVertex::Selected);
        QVERIFY((m_camera->target() - at).length() < 1e-3f);
    } else {
        QCOMPARE(kzmesh::selectedEdgeCount(m_mesh), 1);
        QCOMPARE(m_camera->target(), targetBefore);
    }
}

void tst_KZToolUV::flowStrokeSelectsOnlyFaces()
{
    // This square starts at x = 100, where the first one ends, so a stroke between the centres at
    // x = 0 and x = 200 crosses their common border.
    const int second = kzpick::addSquare(m_mesh, 100, -100, 0, 200);
    m_camera = viewtest::useFrontCamera(m_front.doc->window->viewBox(), &m_view);
    QVERIFY(m_camera);
    kzfront::faceTheCamera(m_mesh, m_camera);
    const QPointF first = m_front.pixelOf({0, 0, 0});
    const QPointF next = m_front.pixelOf({200, 0, 0});
    // Alt with the left button starts a flow selection in a 3D view, whereas in the UV view it
    // resizes the brush.
    KZKeyboard::Override keys(Qt::AltModifier);
    m_front.press(first);
    QVERIFY(m_tool->isFlowSelecting());
    m_front.move((first + next) / 2, Qt::LeftButton);
    m_front.move(next, Qt::LeftButton);
    m_front.release(next);
    QVERIFY(!m_tool->isFlowSelecting());
    QCOMPARE(m_front.lastStep(), QStringLiteral("Flow Select"));
    QVERIFY(m_mesh->faceAt(0)->flags & KZFace::Selected);
    QVERIFY(m_mesh->faceAt(second)->flags & KZFace::Selected);
    // The stroke crossed the border between the squares, so zero counts show that edges and
    // vertices on its way are not picked up.
    QCOMPARE(kzmesh::selectedVertexCount(m_mesh), 0);
    QCOMPARE(kzmesh::selectedEdgeCount(m_mesh), 0);
}

// Q_OBJECT stands in a .cpp file here, so the moc output is included at the end to compile the
// class's meta-object code.
KZ_TEST(tst_KZToolUV)
#include "tst_kztooluv.moc"
