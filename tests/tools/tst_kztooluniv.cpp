/*
 * Drives the universal transform tool with mouse events, held keys and direct calls, and checks
 * what it leaves in the mesh, the handle and the undo stack. The fixture builds a fresh document
 * with a front camera and one flat grid mesh, and tears it down again in a fixed order. Tests aim
 * at pixels found by projecting world points, send events to the view, then read positions, undo
 * step names and tool state. Aiming relies on projected coordinates, so once geometry, selection
 * or camera has changed, the mesh has to be projected and the handle refitted before the next
 * event.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzfrontview.h"
#include "mesh/kzpickfixture.h"
#include "modifiers/kzmodfixtures.h"
#include "render/viewtestutil.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshcommit.h"
#include "modifiers/kzmodanchornode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "scene/kzselectionmodes.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolmesh.h"
#include "tools/kztoolmove.h"
#include "tools/kztoolrotate.h"
#include "tools/kztoolscale.h"
#include "tools/kztooluniv.h"

#include <QAction>
#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Quaternion;
using zvm::Vector3;

// Qt Test calls init() before and cleanup() after a test function, and again for each row of its
// _data() function, so a test never sees the selection, undo steps or camera target left by
// another.
class tst_KZToolUniv : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void clickSelectsAndDragMoves_data();
    void clickSelectsAndDragMoves();
    void clickLeavingNoSelectionDoesNotArm();
    void shortDragCommitsNothing();
    void regionSelection_data();
    void regionSelection();
    void emptyClickClearsSelection();
    void flowSelectionKeepsFirstKind();
    void altClickElsewhereAdjustsRadius();
    void handleDrag_data();
    void handleDrag();
    void sphereShiftSnapsTo15Degrees_data();
    void sphereShiftSnapsTo15Degrees();
    void snapMergesOntoVertex();
    void symmetryPartnerFollows();
    void symmetryStaysInTheDraggedMesh();
    void restrictedToolsCommitByPart_data();
    void restrictedToolsCommitByPart();
    void hover_data();
    void hover();
    void rotationCircleTurnsAboutViewAxis();
    void zSphereAxisFollowsZRev_data();
    void zSphereAxisFollowsZRev();
    void singleVertexDetection_data();
    void singleVertexDetection();
    void undoReplacesHandleButKeepsDragPick();
    void navigationRotationCommitsMove();
    void numericTransforms_data();
    void numericTransforms();
    void mainWindowToolMovesAndUndoes();
    void anchorBoxMovesAndReweights();

private:
    // Takes ownership of the tool passed in; the previous one is detached and destroyed first.
    void useTool(KZToolUniv *tool);
    // Projects the meshes as a frame would and refits the handle to the view.
    void frame();
    // Gives whole pixels, since tests later cast the coordinates to int.
    QPointF pixelOf(const Vector3 &world) const;
    QPointF vertexPixel(int v) const { return pixelOf(m_mesh->vertexPosition(v)); }
    // The screen centre of a handle part as the view shows it.
    QPointF partPixel(KZToolHandle::PartMesh part) const;
    // An empty held string means no modifier key. The key stays held through the whole gesture,
    // including the refit at its end.
    void click(const QPointF &at, const QString &held = QString());
    void drag(const QPointF &from, const QPointF &to, const QString &held = QString());
    void selectVertices(std::initializer_list<int> vertices);
    int steps() const { return m_doc->stack()->count(); }
    QString lastStep() const { return m_doc->stack()->undoText(); }
    QVector<Vector3> positions() const;

    // The document and the tool are owned here. The raw pointers below are merely borrowed: init()
    // sets them afresh, and they must not be used once cleanup() has destroyed the document.
    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<KZToolUniv> m_tool;
    KZOpenGLWidget *m_view = nullptr;
    KZCameraNode *m_camera = nullptr;
    KZMeshNode *m_mesh = nullptr;
};

// A failed check returns from init() early, before a tool exists, which is why cleanup() tests
// both pointers for null.
void tst_KZToolUniv::init()
{
    m_doc = std::make_unique<kzscene::Document>();
    m_camera = viewtest::useFrontCamera(m_doc->window->viewBox(), &m_view);
    QVERIFY(m_camera);
    m_mesh = m_doc->addMesh();
    // A 3 x 3 grid centred on the origin: vertex i + 4 j at (-30 + 20 i, -30 + 20 j, 0).
    kzfront::addGrid(m_mesh, 3, -30.0f, -30.0f);
    m_mesh->setSelected(true);
    useTool(new KZToolUniv);
}

// The order matters: the solution lets go of the tool, the tool deletes its gizmos while the
// document still exists, then the tool is destroyed and the document last. Resetting the document
// first would leave the tool working on destroyed objects.
void tst_KZToolUniv::cleanup()
{
    if (m_doc)
        m_doc->solution()->setCurrentTool(nullptr);
    if (m_tool)
        m_tool->deleteGizmos();
    m_tool.reset();
    m_doc.reset();
}

void tst_KZToolUniv::useTool(KZToolUniv *tool)
{
    // A test may swap the tool that init() installed, for example for the rotate tool. The old one
    // has to stop being current before it is deleted, or the solution would keep a dangling
    // pointer.
    if (m_tool) {
        m_doc->solution()->setCurrentTool(nullptr);
        m_tool->deleteGizmos();
    }
    m_tool.reset(tool);
    QCOMPARE(m_doc->solution()->currentView(), m_view);
    // The gizmos are created before the tool becomes current, because the frame() call at the end
    // already refits the handle.
    m_tool->createGizmos();
    m_doc->solution()->setCurrentTool(m_tool.get());
    frame();
}

void tst_KZToolUniv::frame()
{
    // Only m_mesh is projected here. A test that adds another mesh or an anchor box has to call
    // kzpick::prepare() on it itself, or events aimed at it would find no up-to-date screen
    // positions.
    kzpick::prepare(m_mesh, m_camera);
    m_tool->updateOverlay(m_view);
}

QPointF tst_KZToolUniv::pixelOf(const Vector3 &world) const
{
    const Vector3 s = m_camera->project(world);
    // Rounding keeps the later int() casts from shifting the point: a projected 319.7 becomes 320
    // here, whereas a bare cast would give 319 and put the expected motion a pixel off.
    return QPointF(std::round(s.x), std::round(s.y));
}

QPointF tst_KZToolUniv::partPixel(KZToolHandle::PartMesh part) const
{
    return kzfront::partPixel(m_tool->handle(), part);
}

void tst_KZToolUniv::click(const QPointF &at, const QString &held)
{
    KZKeyboard::Override keyboard(kzfront::heldKeys(held));
    viewtest::click(m_view, at);
    frame();
}

void tst_KZToolUniv::drag(const QPointF &from, const QPointF &to, const QString &held)
{
    KZKeyboard::Override keyboard(kzfront::heldKeys(held));
    viewtest::drag(m_view, from, to);
    frame();
}

void tst_KZToolUniv::selectVertices(std::initializer_list<int> vertices)
{
    // The first click starts a new selection and the following ones add to it with Shift. The
    // handle ends up on the vertex clicked last, so the order of the list matters: {5, 6} leaves
    // it on vertex 6.
    bool first = true;
    for (int v : vertices) {
        click(vertexPixel(v), first ? QString() : QStringLiteral("shift"));
        first = false;
    }
}

QVector<Vector3> tst_KZToolUniv::positions() const
{
    // A deleted vertex gets a default Vector3 as a placeholder, so that list index and vertex
    // index stay equal. Welding can leave such a gap.
    QVector<Vector3> out;
    for (int v = 0; v < m_mesh->vertexCount(); ++v)
        out.append(m_mesh->vertexAt(v) ? m_mesh->vertexPosition(v) : Vector3());
    return out;
}

// --- Click selection and element drags --------------------------------------------------------------

void tst_KZToolUniv::clickSelectsAndDragMoves_data()
{
    QTest::addColumn<bool>("onFace");
    QTest::addColumn<QString>("selectStep");
    QTest::addColumn<QVector<int>>("moved");
    // The selected face moves all of its corners, so the second row expects four vertices to shift
    // while the rest of the grid stays put.
    QTest::newRow("vertex") << false << "Select Vertex" << QVector<int>{5};
    QTest::newRow("face") << true << "Select Face" << QVector<int>{5, 6, 9, 10};
}

void tst_KZToolUniv::clickSelectsAndDragMoves()
{
    QFETCH(bool, onFace);
    QFETCH(QString, selectStep);
    QFETCH(QVector<int>, moved);
    // Vertex 5 is (-10, -10); the middle face 4 spans vertices 5, 6, 10, 9.
    const QPointF at = onFace ? pixelOf({0.0f, 0.0f, 0.0f}) : vertexPixel(5);
    const QVector<Vector3> before = positions();

    click(at);
    QCOMPARE(lastStep(), selectStep);
    QVERIFY(m_tool->isHandleShown());
    QVERIFY(m_tool->handle()->isVisible());
    QVERIFY(!m_tool->isDragging());
    QVERIFY(!m_tool->isEditing());
    // The camera now orbits about the clicked point.
    QVERIFY(kztest::within(m_camera->target(), onFace ? Vector3(0, 0, 0) : Vector3(-10, -10, 0), 1e-3f));

    const int stepsBefore = steps();
    const QPointF to = at + QPointF(40, 0);
    // The expected motion is the difference between two points on the plane through the camera
    // target. The click has just put the target on the picked point, so that plane lies at the
    // depth of the dragged element and the pixel distance converts correctly.
    const Vector3 expected = m_camera->screenToPlane(int(to.x()), int(to.y()), m_camera->target())
                             - m_camera->screenToPlane(int(at.x()), int(at.y()), m_camera->target());
    drag(at, to);
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(lastStep(), QStringLiteral("Move Selection"));
    // Guards the comparison below: with a motion near zero, a drag that did nothing would pass as
    // well.
    QVERIFY(expected.x > 1.0f);
    for (int v = 0; v < m_mesh->vertexCount(); ++v) {
        const Vector3 want = moved.contains(v) ? before.at(v) + expected : before.at(v);
        QVERIFY2(kztest::within(m_mesh->vertexPosition(v), want, 1e-3f), qPrintable(QString::number(v)));
    }
    QVERIFY(!m_tool->isEditing());
    // The handle sits where the drag left it.
    QVERIFY(kztest::within(m_tool->handle()->offset(), Vector3(), 1e-3f));

    // One undo has to restore the positions from before the drag. The selection step made by the
    // click stays on the stack.
    m_doc->stack()->undo();
    QCOMPARE(positions(), before);
}

void tst_KZToolUniv::clickLeavingNoSelectionDoesNotArm()
{
    // Without the handle the press reaches the vertex under it.
    m_tool->setHandleFlags(0x7);
    click(vertexPixel(5));
    // Counted after the first click, so the single extra step expected below is the unselection. A
    // move step from the same drag would make it two.
    const int stepsBefore = steps();
    const QVector<Vector3> before = positions();
    // Ctrl on the selected vertex unselects it: nothing is left to drag.
    drag(vertexPixel(5), vertexPixel(5) + QPointF(40, 0), QStringLiteral("ctrl"));
    QCOMPARE(lastStep(), QStringLiteral("Unselect Vertex"));
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(positions(), before);
    QVERIFY(!m_tool->isHandleShown());
    QVERIFY(!m_tool->isEditing());
}

void tst_KZToolUniv::shortDragCommitsNothing()
{
    click(vertexPixel(5));
    // Read after the click, whose selection step must not be counted against the drag.
    const int stepsBefore = steps();
    const QVector<Vector3> before = positions();
    // On the handle's centre, which stands on the clicked vertex: manhattan 2 < margin 3.
    drag(vertexPixel(5), vertexPixel(5) + QPointF(1, 1));
    QCOMPARE(steps(), stepsBefore);
    QVERIFY(!m_tool->isEditing());
    QCOMPARE(positions(), before);
}

// --- Region selections ------------------------------------------------------------------------------

void tst_KZToolUniv::regionSelection_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QString>("step");
    QTest::newRow("rectangle") << int(KZSelectionModes::SquareSelect) << "Rect Select";
    QTest::newRow("lasso") << int(KZSelectionModes::LassoSelect) << "Lasso Select";
    QTest::newRow("brush") << int(KZSelectionModes::BrushSelect) << "Brush Select";
}

void tst_KZToolUniv::regionSelection()
{
    QFETCH(int, shape);
    QFETCH(QString, step);
    // The edit filter picks the region shape. Edges and faces are switched off so that the region
    // works on vertices, which are what the flags below are checked for.
    m_doc->solution()->editFilter()->shape = shape;
    m_doc->solution()->editFilter()->edge = 0;
    m_doc->solution()->editFilter()->face = 0;
    m_tool->setRadius(5.0f);
    // Around vertices 0 and 1 (the lower left corner), from outside the mesh.
    const QPointF a = vertexPixel(0) + QPointF(-15, 15);
    const QPointF b = vertexPixel(1) + QPointF(15, -15);
    const QPointF bottomRight(b.x(), a.y());
    const QPointF topLeft(a.x(), b.y());
    viewtest::press(m_view, bottomRight, Qt::LeftButton);
    QVERIFY(m_tool->isRectSelecting() || m_tool->isLassoSelecting() || m_tool->isBrushSelecting());
    // Another button while the shape is open is swallowed.
    KZMouseEvent second(bottomRight, Qt::RightButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    QVERIFY(m_tool->viewMousePressEvent(&second, m_view));
    // The brush has to pass over the vertices themselves, the lasso has to go round them, and the
    // rectangle needs just its opposite corner.
    if (shape == KZSelectionModes::BrushSelect) {
        viewtest::move(m_view, vertexPixel(0), Qt::LeftButton);
        viewtest::move(m_view, vertexPixel(1), Qt::LeftButton);
    } else if (shape == KZSelectionModes::LassoSelect) {
        viewtest::move(m_view, b, Qt::LeftButton);
        viewtest::move(m_view, topLeft, Qt::LeftButton);
        viewtest::move(m_view, a, Qt::LeftButton);
    } else {
        // From the bottom right to the top left.
        viewtest::move(m_view, topLeft, Qt::LeftButton);
    }
    // The lasso takes its points from the moves and the release, not from the press.
    viewtest::release(m_view, shape == KZSelectionModes::LassoSelect ? bottomRight : topLeft,
                      Qt::LeftButton);
    frame();
    QCOMPARE(lastStep(), step);
    QVERIFY(m_mesh->vertexAt(0)->flags & KZVertex::Selected);
    QVERIFY(m_mesh->vertexAt(1)->flags & KZVertex::Selected);
    QVERIFY(!(m_mesh->vertexAt(5)->flags & KZVertex::Selected));
    QVERIFY(m_tool->isHandleShown());
    QVERIFY(!m_tool->isEditing());
    QVERIFY(!m_tool->isRectSelecting() && !m_tool->isLassoSelecting() && !m_tool->isBrushSelecting());
    // With no clicked element to stand on, the handle goes to the middle of the selection:
    // vertices 0 at (-30, -30) and 1 at (-10, -30) give (-20, -30).
    QVERIFY(kztest::within(m_tool->handle()->position(), Vector3(-20, -30, 0), 1e-3f));
}

void tst_KZToolUniv::emptyClickClearsSelection()
{
    click(vertexPixel(5));
    QVERIFY(m_tool->isHandleShown());
    // The grid ends at 30 in x and y, so (100, 100) hits neither the mesh nor the handle that
    // stands on vertex 5.
    click(pixelOf({100, 100, 0}));
    QCOMPARE(lastStep(), QStringLiteral("UnSelectAll"));
    QVERIFY(!m_tool->isHandleShown());
    QVERIFY(!(m_mesh->vertexAt(5)->flags & KZVertex::Selected));
}

void tst_KZToolUniv::flowSelectionKeepsFirstKind()
{
    // Alt stays held until the function returns. Pressing on an element with Alt starts a flow
    // selection, and the first element, here vertex 0, decides which kind the stroke collects.
    KZKeyboard::Override alt(Qt::AltModifier);
    viewtest::press(m_view, vertexPixel(0), Qt::LeftButton);
    QVERIFY(m_tool->isFlowSelecting());
    // Along the bottom row and over the middle of a face: only vertices become hot.
    viewtest::move(m_view, vertexPixel(1), Qt::LeftButton);
    // (-20, -20) is the centre of the face between vertices 0, 1, 5 and 4. It would be picked here
    // if the stroke accepted faces, and the loop over the faces below shows that it was not.
    viewtest::move(m_view, pixelOf({-20, -20, 0}), Qt::LeftButton);
    viewtest::move(m_view, vertexPixel(2), Qt::LeftButton);
    viewtest::release(m_view, vertexPixel(2), Qt::LeftButton);
    QCOMPARE(lastStep(), QStringLiteral("Flow Select"));
    for (int v : {0, 1, 2})
        QVERIFY(m_mesh->vertexAt(v)->flags & KZVertex::Selected);
    QVERIFY(!(m_mesh->vertexAt(3)->flags & KZVertex::Selected));
    for (const KZFace *face : m_mesh->faces())
        QVERIFY(!(face->flags & KZFace::Selected));
    QVERIFY(!m_tool->isFlowSelecting());
}

void tst_KZToolUniv::altClickElsewhereAdjustsRadius()
{

    QSignalSpy radius(m_tool.get(), &KZToolUniv::onRadiusChanged);
    KZKeyboard::Override alt(Qt::AltModifier);
    // The same Alt press on empty space adjusts the brush radius instead of starting a flow
    // selection.
    const QPointF at = pixelOf({100, 100, 0});
    viewtest::press(m_view, at, Qt::LeftButton);
    QVERIFY(m_tool->isRadiusAdjusting());
    viewtest::move(m_view, at + QPointF(30, 40), Qt::LeftButton);
    QCOMPARE(radius.count(), 1);
    // The radius is the pointer's distance from the press point: a move by (30, 40) gives sqrt(900
    // + 1600) = 50. The press itself sends no signal, so the single move accounts for the count of
    // one.
    QCOMPARE(radius.last().at(0).toFloat(), 50.0f);
    QCOMPARE(m_tool->brushCircle()->radius(), 50.0f);
    viewtest::release(m_view, at + QPointF(30, 40), Qt::LeftButton);
    QVERIFY(!m_tool->isRadiusAdjusting());
}

// --- Handle drags -----------------------------------------------------------------------------------

void tst_KZToolUniv::handleDrag_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QPoint>("motion");
    QTest::addColumn<QString>("step");
    QTest::newRow("X arrow") << int(KZToolHandle::ArrowXMesh) << "" << QPoint(30, 25) << "Move Selection";
    QTest::newRow("centre") << int(KZToolHandle::CentreMesh) << "" << QPoint(30, 25) << "Move Selection";
    QTest::newRow("centre, shift") << int(KZToolHandle::CentreMesh) << "shift" << QPoint(50, 0) << "Scale Selection";
    // 283 pixels correspond to about one handle unit at this camera, which makes the scale factor
    // about 1 + 2.5 = 3.5. The 34 pixels of the next row give about 1 + 2.5 * 34 / 283 = 1.30,
    // which Shift snaps to 1.25.
    QTest::newRow("X box") << int(KZToolHandle::BoxXMesh) << "" << QPoint(283, 0) << "Scale Selection";
    QTest::newRow("X box, shift") << int(KZToolHandle::BoxXMesh) << "shift" << QPoint(34, 0) << "Scale Selection";
    QTest::newRow("Y sphere") << int(KZToolHandle::SphereYMesh) << "" << QPoint(60, 0) << "Rotate Selection";
}

void tst_KZToolUniv::handleDrag()
{
    QFETCH(int, part);
    QFETCH(QString, held);
    QFETCH(QPoint, motion);
    QFETCH(QString, step);
    // Vertices 5 and 6 selected; the last click left the handle on vertex 6 (10, -10, 0).
    selectVertices({5, 6});
    const Vector3 centre(10.0f, -10.0f, 0.0f);
    QVERIFY(kztest::within(m_tool->handle()->position(), centre, 1e-3f));
    const QVector<Vector3> before = positions();
    const float unit = m_tool->handle()->handleScale();
    const QPointF from = partPixel(KZToolHandle::PartMesh(part));
    const QPointF to = from + motion;
    // Both points are taken on the plane through the camera target, which the last click moved to
    // vertex 6, so this is the motion at the depth of the handle. It must be computed before the
    // drag.
    const Vector3 world = m_camera->screenToPlane(int(to.x()), int(to.y()), m_camera->target())
                          - m_camera->screenToPlane(int(from.x()), int(from.y()), m_camera->target());

    drag(from, to, held);
    QCOMPARE(lastStep(), step);

    // What the part should have done to vertex 5.
    const Vector3 r = before.at(5) - centre;
    Vector3 want;
    switch (part) {
    case KZToolHandle::ArrowXMesh:
        // The arrow drops the motion off its axis: the 25 pixels of vertical movement in this row
        // must have no effect.
        want = before.at(5) + Vector3(world.x, 0.0f, 0.0f);
        break;
    case KZToolHandle::CentreMesh:
        if (held.isEmpty()) {
            want = before.at(5) + world;
        } else {
            // With Shift the centre scales evenly by 0.01 per pixel. 50 pixels give u = 1.5, so
            // vertex 5 goes from 20 to 30 units left of the centre, to x = -20.
            const float u = 1.0f + 0.01f * float(motion.x());
            want = centre + r * u;
        }
        break;
    case KZToolHandle::BoxXMesh: {
        float f = 1.0f + 2.5f * world.x / unit;
        if (!held.isEmpty()) {
            // Makes sure that the raw factor lies strictly between two steps. If it already were
            // 1.25, the row would pass without any snapping.
            QVERIFY(f > 1.25f && f < 1.5f);
            f = 1.25f;
        } else {
            // Checks the test's own numbers rather than the tool: 283 pixels have to amount to one
            // handle unit, or the camera or the handle size has changed.
            QVERIFY(std::fabs(f - 3.5f) < 0.02f);
        }
        want = centre + Vector3(r.x * f, r.y, r.z);
        break;
    }
    case KZToolHandle::SphereYMesh: {
        Quaternion q;
        // The sphere turns by 0.005 radians per pixel of horizontal motion, so 60 pixels give 0.3
        // radians, about 17 degrees.
        q.setRotate(0.0f, 1.0f, 0.0f, 0.005f * float(motion.x()));
        want = r;
        want.mul(q);
        want += centre;
        break;
    }
    }
    QVERIFY2(kztest::within(m_mesh->vertexPosition(5), want, 0.01f),
             zvm::describe(m_mesh->vertexPosition(5)) + " != " + zvm::describe(want));
    // Vertex 0 is not selected and must stay where it was whichever part is dragged.
    QVERIFY(kztest::within(m_mesh->vertexPosition(0), before.at(0), 1e-3f));
    m_doc->stack()->undo();
    QCOMPARE(positions(), before);
}

void tst_KZToolUniv::sphereShiftSnapsTo15Degrees_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<float>("degrees");
    // At 0.005 radians per pixel, 44 pixels are 0.22 radians or 12.6 degrees, and 53 pixels are
    // 0.265 radians or 15.2 degrees. The first row shows that the angle is cut down to a full step
    // and not rounded, since 12.6 is nearer to 15 than to 0.
    QTest::newRow("44 px: 12.6 degrees, none") << 44 << 0.0f;
    QTest::newRow("53 px: 15.2 degrees, 15") << 53 << 15.0f;
}

void tst_KZToolUniv::sphereShiftSnapsTo15Degrees()
{
    QFETCH(int, pixels);
    QFETCH(float, degrees);
    selectVertices({5, 6});
    const Vector3 centre(10.0f, -10.0f, 0.0f);
    const Vector3 before = m_mesh->vertexPosition(5);
    const QPointF from = partPixel(KZToolHandle::SphereYMesh);
    drag(from, from + QPointF(pixels, 0), QStringLiteral("shift"));
    Quaternion q;
    q.setRotate(0.0f, 1.0f, 0.0f, degrees * float(M_PI) / 180.0f);
    Vector3 want = before - centre;
    want.mul(q);
    want += centre;
    QVERIFY2(kztest::within(m_mesh->vertexPosition(5), want, 0.01f),
             zvm::describe(m_mesh->vertexPosition(5)) + " != " + zvm::describe(want));
}

// --- Snapping and symmetry --------------------------------------------------------------------------

void tst_KZToolUniv::snapMergesOntoVertex()
{
    click(vertexPixel(5));
    const QVector<Vector3> before = positions();
    const int stepsBefore = steps();
    const QPointF from = vertexPixel(5);
    const QPointF target = vertexPixel(6);
    {
        KZKeyboard::Override ctrl(Qt::ControlModifier);
        // The handle stands on vertex 5 and takes this press, so Ctrl does not unselect the vertex
        // as it does in clickLeavingNoSelectionDoesNotArm(), where the handle is out of the way.
        viewtest::press(m_view, from, Qt::LeftButton);
    }
    // The first step moves; with Ctrl the next one snaps onto vertex 6.
    viewtest::move(m_view, from + QPointF(8, 0), Qt::LeftButton);
    {
        KZKeyboard::Override ctrl(Qt::ControlModifier);
        // The pointer is a little off vertex 6 on purpose. The dragged vertex must still land on
        // the position of vertex 6 and not under the pointer.
        viewtest::move(m_view, target + QPointF(2, 1), Qt::LeftButton);
        QVERIFY(m_tool->isSnapping());
        // Snap Stop: the pointer is not followed any more.
        viewtest::move(m_view, target + QPointF(30, 30), Qt::LeftButton);
        QVERIFY(kztest::within(m_mesh->vertexPosition(5), before.at(6), 1e-3f));
        viewtest::release(m_view, target + QPointF(30, 30), Qt::LeftButton);
    }
    // The move, the snap and the weld share one undo step, so the single undo below has to bring
    // back both the vertex and its position.
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(lastStep(), QStringLiteral("Snap Vertex"));
    QVERIFY(!m_tool->isSnapping());
    QVERIFY(!m_tool->isEditing());
    // Welded: vertex 5 is gone.
    QVERIFY(!m_mesh->vertexAt(5));
    m_doc->stack()->undo();
    QVERIFY(m_mesh->vertexAt(5));
    QCOMPARE(positions(), before);
}

void tst_KZToolUniv::symmetryPartnerFollows()
{
    // Symmetry must be on before the click, because the click gathers the mirror pairs that the
    // drag then uses.
    m_doc->solution()->editFilter()->symmetry = 1;
    // Vertex 6 (10, -10) is the mirror partner of vertex 5 (-10, -10) across x = 0.
    click(vertexPixel(5));
    QCOMPARE(m_tool->symmetryPairs().size(), 1);
    QCOMPARE(m_tool->symmetryPairs().first().target, 6);
    const QVector<Vector3> before = positions();
    drag(vertexPixel(5), vertexPixel(5) + QPointF(-20, -30));
    QCOMPARE(lastStep(), QStringLiteral("Move Selection"));
    const Vector3 moved = m_mesh->vertexPosition(5);
    QVERIFY(!kztest::within(moved, before.at(5), 1e-3f));
    // The partner copies y and z and negates x. The check that vertex 5 moved at all keeps this
    // from passing on the unmoved, already symmetric grid.
    QVERIFY(kztest::within(m_mesh->vertexPosition(6), Vector3(-moved.x, moved.y, moved.z), 1e-3f));
    m_doc->stack()->undo();
    QCOMPARE(positions(), before);
}

void tst_KZToolUniv::symmetryStaysInTheDraggedMesh()
{
    m_doc->solution()->editFilter()->symmetry = 1;
    // A click on vertex 5 gathers this mesh; then it is unselected and another mesh is dragged.
    click(vertexPixel(5));
    KZMeshNode *other = m_doc->addMesh(QStringLiteral("Other"));
    // The first two vertices mirror each other across x = 0, so dragging vertex 0 has to take
    // vertex 1 along.
    other->appendVertex({-50, 50, 0});
    other->appendVertex({50, 50, 0});
    other->appendVertex({0, 80, 0});
    kzmesh::addFace(*other, {0, 1, 2});
    other->setSelected(true);
    // frame() does not project this mesh, so it is done here before the press. The press and
    // release below go straight to the view for a plain selecting click.
    kzpick::prepare(other, m_camera);
    m_mesh->setSelected(false);
    const QVector<Vector3> before = positions();
    viewtest::press(m_view, pixelOf({-50, 50, 0}), Qt::LeftButton);
    viewtest::release(m_view, pixelOf({-50, 50, 0}), Qt::LeftButton);
    QCOMPARE(lastStep(), QStringLiteral("Select Vertex"));
    // Pairs of the first mesh, gathered by the earlier click, must have been replaced. An empty
    // list would pass this loop too; the partner's motion checked at the end proves that a pair
    // was there.
    for (const KZSelectionPair &pair : m_tool->symmetryPairs())
        QCOMPARE(pair.mesh, other);
    drag(pixelOf({-50, 50, 0}), pixelOf({-50, 50, 0}) + QPointF(0, -20));
    QCOMPARE(lastStep(), QStringLiteral("Move Selection"));
    QCOMPARE(positions(), before);
    QVERIFY(other->vertexPosition(1).y > 50.5f);  // the partner of the dragged vertex
}

// --- Move, rotate and scale tools -------------------------------------------------------------------

void tst_KZToolUniv::restrictedToolsCommitByPart_data()
{
    QTest::addColumn<int>("toolId");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("step");
    // The value that the handle's flags must have as soon as the tool is installed, before
    // anything is selected or dragged.
    QTest::addColumn<quint32>("flags");
    QTest::newRow("move, centre") << 1 << "" << "Move Selection" << 17u;
    QTest::newRow("move, centre with shift") << 1 << "shift" << "Scale Selection" << 17u;
    QTest::newRow("rotate, centre") << 2 << "" << "Rotate Selection" << 26u;
    QTest::newRow("scale, centre") << 3 << "" << "Scale Selection" << 20u;
    QTest::newRow("scale, centre with shift") << 3 << "shift" << "Scale Selection" << 20u;
}

void tst_KZToolUniv::restrictedToolsCommitByPart()
{
    QFETCH(int, toolId);
    QFETCH(QString, held);
    QFETCH(QString, step);
    QFETCH(quint32, flags);
    // The casts give the branches of the conditional operator a common type, as pointers to
    // sibling classes do not convert to one another. useTool() takes ownership of the result.
    useTool(toolId == 1 ? static_cast<KZToolUniv *>(new KZToolMove)
                        : toolId == 2 ? static_cast<KZToolUniv *>(new KZToolRotate)
                                      : static_cast<KZToolUniv *>(new KZToolScale));
    QCOMPARE(m_tool->toolId(), toolId);
    QCOMPARE(m_tool->handle()->flags(), flags);
    selectVertices({5, 6});
    const QVector<Vector3> before = positions();
    const QPointF from = partPixel(KZToolHandle::CentreMesh);
    // The same centre part is dragged by the same amount in every row, so the differing step names
    // come from the tool and the Shift key alone.
    drag(from, from + QPointF(40, 30), held);
    QCOMPARE(lastStep(), step);
    QVERIFY(positions() != before);
    m_doc->stack()->undo();
    QCOMPARE(positions(), before);
}

// --- Hovering -----------------------------------------------------------------------------------------

void tst_KZToolUniv::hover_data()
{
    QTest::addColumn<QString>("over");
    QTest::newRow("vertex") << "vertex";
    QTest::newRow("handle") << "handle";
    QTest::newRow("vertex in a UV view") << "uv";
}

void tst_KZToolUniv::hover()
{
    QFETCH(QString, over);
    click(vertexPixel(5));
    // Vertex 0 is marked hot by hand as a leftover from earlier hovering. A hover that is handled
    // clears it, even over the handle; in the UV view the move is ignored and the mark stays.
    m_mesh->setVertexFlags(0, KZVertex::Hot);
    const QPointF at = over == QLatin1String("handle") ? partPixel(KZToolHandle::ArrowXMesh)
                                                       : vertexPixel(1);
    // The view kind changes after the pixel has been computed, so the pointer goes to the same
    // place as in the vertex row.
    if (over == QLatin1String("uv"))
        m_camera->setViewKind(KZCameraNode::UV);
    viewtest::move(m_view, at, Qt::NoButton);
    const bool vertexHot = m_mesh->vertexAt(1)->flags & KZVertex::Hot;
    const bool oldHot = m_mesh->vertexAt(0)->flags & KZVertex::Hot;
    const KZFace *arrow = m_tool->handle()->part(KZToolHandle::ArrowXMesh)->faceAt(0);
    // A hovered part is recognised by its colour: the red component of the arrow's first face
    // rises above 0.5.
    const bool arrowTinted = arrow->colors[0].x > 0.5f;
    QCOMPARE(vertexHot, over == QLatin1String("vertex"));
    QCOMPARE(oldHot, over == QLatin1String("uv"));
    QCOMPARE(arrowTinted, over == QLatin1String("handle"));
}

// --- More handle parts ------------------------------------------------------------------------------

void tst_KZToolUniv::rotationCircleTurnsAboutViewAxis()
{
    useTool(new KZToolRotate);
    selectVertices({5, 6});
    const Vector3 centre = m_tool->handle()->position();
    const Vector3 before = m_mesh->vertexPosition(5);
    const KZMeshNode *circle = m_tool->handle()->part(KZToolHandle::CircleMesh);
    QVERIFY(circle->isVisible());
    // Vertex 0 of the circle is its topmost point on screen, so c.y - top.y below is the radius in
    // pixels. With the centre at (400, 300) and the top at (400, 200), the drag would end at (500,
    // 300), the rightmost point.
    const Vector3 top = circle->vertexAt(0)->screen;
    const QPointF from(std::round(top.x), std::round(top.y));
    // A quarter turn around the centre, clockwise on screen.
    const Vector3 c = m_camera->project(centre);
    const QPointF to(std::round(c.x + (c.y - top.y)), std::round(c.y));
    drag(from, to);
    QCOMPARE(lastStep(), QStringLiteral("Rotate Selection"));
    const Vector3 after = m_mesh->vertexPosition(5);
    // A turn about the viewing axis keeps both the depth and the distance from the centre; these
    // two checks rule out a turn about another axis and a scaling.
    QVERIFY(std::fabs(after.z - before.z) < 1e-3f);
    QVERIFY(std::fabs((after - centre).length() - (before - centre).length()) < 1e-3f);
    // (-10, -10) about (10, -10): a quarter turn brings it above or below the centre.
    QVERIFY(std::fabs(after.x - centre.x) < 0.5f);
}

void tst_KZToolUniv::zSphereAxisFollowsZRev_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::newRow("-Z") << false;
    QTest::newRow("+Z with HandleZRev") << true;
}

void tst_KZToolUniv::zSphereAxisFollowsZRev()
{
    QFETCH(bool, reversed);
    m_tool->handle()->onZRevChanged(reversed);
    selectVertices({5, 6});
    const Vector3 centre = m_tool->handle()->position();
    gatherSelections();
    // The drag is applied directly, without mouse events, so the pick is filled in by hand. The
    // part alone tells applyDrag() what to do.
    KZPickStruct pick = KZToolUniv::freshPick();
    pick.handlePart = KZToolHandle::PartRotateZ;
    m_tool->applyDrag(m_view, pick, Vector3(), 100.0f);  // 0.5 radians
    Quaternion q;
    // The sign of the axis is all that differs between the rows: the same 100 pixels turn the
    // other way when the handle's z direction is reversed.
    q.setRotate(0.0f, 0.0f, reversed ? 1.0f : -1.0f, 0.5f);
    Vector3 want = Vector3(-10, -10, 0) - centre;
    want.mul(q);
    want += centre;
    QVERIFY2(kztest::within(m_mesh->vertexPosition(5), want, 1e-3f),
             zvm::describe(m_mesh->vertexPosition(5)) + " != " + zvm::describe(want));
    // 0.5 radians are 28.65 degrees. Both rows expect the same text, so the status shows the angle
    // without regard to the direction of the axis.
    QCOMPARE(m_tool->statusText(), QStringLiteral("28.65"));
}

void tst_KZToolUniv::singleVertexDetection_data()
{
    QTest::addColumn<bool>("second");
    QTest::newRow("one mesh with one vertex: it can snap") << false;
    QTest::newRow("two meshes with one vertex each: no snapping") << true;
}

void tst_KZToolUniv::singleVertexDetection()
{
    QFETCH(bool, second);
    click(vertexPixel(5));
    if (second) {
        KZMeshNode *other = m_doc->addMesh(QStringLiteral("Other"));
        // The square lies well away from the grid, so it cannot get in the way of the press on the
        // handle. Its vertex is flagged directly and not clicked, which is why the handle has to
        // be updated by hand.
        kzpick::addSquare(other, 100.0f, 100.0f, 0.0f, 10.0f);
        other->setSelected(true);
        m_mesh->setSelected(true);  // adding Other left only that one selected
        kzpick::prepare(other, m_camera);
        other->setVertexFlags(0, KZVertex::Selected);
        // The handle follows the selection of both meshes again.
        m_tool->updateHandle();
        frame();
    }
    viewtest::press(m_view, partPixel(KZToolHandle::CentreMesh), Qt::LeftButton);
    QVERIFY(m_tool->isDragging());
    // Pressing the handle names a mesh and vertex in the pick when exactly one vertex is selected
    // overall. With two, the mesh is null and the index -1, and there is nothing to snap.
    QCOMPARE(m_tool->dragPick().mesh, second ? nullptr : m_mesh);
    QCOMPARE(m_tool->dragPick().vertexIndex, second ? -1 : 5);
    viewtest::release(m_view, partPixel(KZToolHandle::CentreMesh), Qt::LeftButton);
}

void tst_KZToolUniv::undoReplacesHandleButKeepsDragPick()
{
    m_doc->solution()->setCurrentNode(m_mesh);
    selectVertices({5, 6});
    QCOMPARE(m_tool->dragPick().vertexIndex, 6);
    m_doc->stack()->undo();  // vertex 6 unselected: the handle goes to vertex 5
    QVERIFY(kztest::within(m_tool->handle()->position(), Vector3(-10, -10, 0), 1e-3f));
    // Undo moves the handle but leaves the drag pick on vertex 6, although that vertex is no
    // longer selected. Code that reads the pick after an undo must not take it for the current
    // selection.
    QCOMPARE(m_tool->dragPick().vertexIndex, 6);
    m_tool->updateHandle();
    QCOMPARE(m_tool->dragPick().mesh, m_mesh);
    // An explicit handle update resets the vertex index to -1 but keeps the mesh in the pick.
    QCOMPARE(m_tool->dragPick().vertexIndex, -1);
}

void tst_KZToolUniv::navigationRotationCommitsMove()
{
    m_doc->solution()->setCurrentNode(m_mesh);
    selectVertices({5, 6});
    const Vector3 centre = m_tool->handle()->position();
    const QVector<Vector3> before = positions();
    const int rotateAll = 0x40 | 0x80 | 0x100;
    const QPoint press(50, 50);
    QString status;
    // The three navigation calls form one edit and have to come in this order: the press opens it,
    // the move turns the selection, and the release closes it and commits the step.
    m_tool->navigationPressEvent(Qt::LeftButton, press, rotateAll, 0, nullptr);
    QVERIFY(m_tool->isEditing());
    m_tool->navigationMoveEvent(Qt::LeftButton, press + QPoint(30, 0), rotateAll, 0, &status);
    QVERIFY(m_tool->isHandleDragging());
    m_tool->navigationReleaseEvent(Qt::LeftButton, press + QPoint(30, 0), rotateAll, 0, nullptr);
    QVERIFY(!m_tool->isEditing());
    // Although the selection is rotated, a navigation edit is recorded under the name of a move.
    QCOMPARE(lastStep(), QStringLiteral("Move Selection"));
    // About the viewing axis by -0.005 per pixel.
    Quaternion viewRotation;
    viewRotation.setRotation(m_camera->view());
    Vector3 axis(0.0f, 0.0f, 1.0f);
    // The axis is z in view space. The conjugate of the view rotation takes it into world space,
    // where the vertices are, so the test holds for any camera orientation.
    axis.mul(viewRotation.conjugate());
    Quaternion q;
    // 30 pixels at -0.005 radians each give -0.15.
    q.setRotate(axis, -0.15f);
    Vector3 want = before.at(5) - centre;
    want.mul(q);
    want += centre;
    QVERIFY2(kztest::within(m_mesh->vertexPosition(5), want, 1e-3f),
             zvm::describe(m_mesh->vertexPosition(5)) + " != " + zvm::describe(want));
    m_doc->stack()->undo();
    QCOMPARE(positions(), before);
}

void tst_KZToolUniv::numericTransforms_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("step");
    QTest::addColumn<Vector3>("expected");  // vertex 5 afterwards, the handle at (10, -10, 0)
    // The vertex starts at (-10, -10, 0), 20 units left of the handle. Moving adds (5, 0, 2); a
    // half turn puts it 20 units to the right, at x = 30; doubling x puts it 40 units to the left,
    // at x = -30.
    QTest::newRow("move") << 0 << "Move Selection" << Vector3(-5, -10, 2);
    QTest::newRow("rotate a half turn about z") << 2 << "Rotate Selection" << Vector3(30, -10, 0);
    QTest::newRow("scale x by 2") << 1 << "Scale Selection" << Vector3(-30, -10, 0);
}

void tst_KZToolUniv::numericTransforms()
{
    QFETCH(int, kind);
    QFETCH(QString, step);
    QFETCH(Vector3, expected);
    selectVertices({5, 6});
    // Nothing runs unless the current node is a selected mesh (the mesh added is current).
    m_doc->solution()->setCurrentNode(nullptr);
    const int stepsBefore = steps();
    // Without a current node the call must be ignored and add no undo step. The selection is in
    // place at this point, so the missing node is the sole reason.
    m_tool->applyTypedTranslation(Vector3(5, 0, 2));
    QCOMPARE(steps(), stepsBefore);
    m_doc->solution()->setCurrentNode(m_mesh);
    if (kind == 0)
        m_tool->applyTypedTranslation(Vector3(5, 0, 2));
    else if (kind == 2)
        m_tool->applyTypedRotation(Vector3(0, 0, float(M_PI)));
    else
        m_tool->applyTypedScale(Vector3(2, 1, 1));
    QCOMPARE(lastStep(), step);
    QVERIFY2(kztest::within(m_mesh->vertexPosition(5), expected, 1e-3f),
             zvm::describe(m_mesh->vertexPosition(5)) + " != " + zvm::describe(expected));
}

// --- The main window's own tool ----------------------------------------------------------------------

void tst_KZToolUniv::mainWindowToolMovesAndUndoes()
{
    // The bar's first tool is the universal tool, chosen at start.
    auto *tool = qobject_cast<KZToolUniv *>(m_doc->solution()->tool(6));
    QVERIFY(tool);
    QVERIFY(tool->isChecked());
    // The handle is asked for and used after this call, so the gizmos have to be created before
    // the tool is made current.
    m_doc->window->createToolGizmos();
    QVERIFY(tool->handle());
    m_doc->solution()->setCurrentTool(tool);
    const QVector<Vector3> before = positions();
    const QPointF at = vertexPixel(5);
    // The events are sent directly instead of through click() and drag(), because those end in
    // frame(), which refits the handle of m_tool and not that of the window's tool.
    viewtest::press(m_view, at, Qt::LeftButton);
    viewtest::release(m_view, at, Qt::LeftButton);
    kzpick::prepare(m_mesh, m_camera);
    tool->updateOverlay(m_view);
    viewtest::press(m_view, at, Qt::LeftButton);
    viewtest::move(m_view, at + QPointF(20, 0), Qt::LeftButton);
    viewtest::move(m_view, at + QPointF(40, -10), Qt::LeftButton);
    viewtest::release(m_view, at + QPointF(40, -10), Qt::LeftButton);
    QCOMPARE(lastStep(), QStringLiteral("Move Selection"));
    QVERIFY(positions() != before);
    // Ctrl+Z.
    QVERIFY(m_doc->window->undoAction()->isEnabled());
    m_doc->window->undoAction()->trigger();
    QCOMPARE(positions(), before);
    // Makes the fixture's tool current again, the state in which cleanup() finds it after the
    // other tests.
    m_doc->solution()->setCurrentTool(m_tool.get());
}

// The boxes of a selected anchor are picked and moved like meshes; the move reaches the anchor
// through the box's update (the owner bit of the move command), which recomputes the weights.
void tst_KZToolUniv::anchorBoxMovesAndReweights()
{
    // The grid would otherwise still be selected and lie at the origin, in the middle of the box
    // that is to be picked.
    m_mesh->setSelected(false);
    // Bone A from the origin down -z (box x, y within 37.5, z from -125 to 25), seen end-on by the
    // front camera; bone B has no box. The skinned vertex lies just right of the box.
    auto *skeleton = new KZBoneContainer;
    m_doc->project()->addNode(skeleton);
    KZBone *a = kzmod::addBone(skeleton, QStringLiteral("A"), Vector3());
    KZBone *b = kzmod::addBone(skeleton, QStringLiteral("B"), Vector3(200, 0, 0));
    KZMeshNode *skin = m_doc->addMesh(QStringLiteral("Skin"));
    skin->appendVertex({45.0f, 0.0f, -50.0f});
    skin->appendVertex({0.0f, 0.0f, -50.0f});
    skin->appendVertex({0.0f, 10.0f, -50.0f});
    kzmod::addFace(skin, {0, 1, 2});
    KZTagBoneWeight *weights = kzmod::addWeights(skin);
    // All three vertices start with full weight on B, so any weight on A found later must come
    // from the anchor's box.
    for (int v = 0; v < 3; ++v)
        weights->addWeight({v, 1.0f, b});
    auto *anchor = new KZModAnchorNode;
    KZMeshNode *box = anchor->addBone(a, false);
    kzmod::chain(*m_doc, skin, {anchor});
    anchor->updateAnchors();
    // Returns the weight in the anchor's output mesh, -1 if the vertex has no entry for the bone,
    // or -2 if the mesh has no weight tag. Both lie outside the range of real weights, so a
    // missing entry cannot be mistaken for a weight of zero.
    const auto weightOf = [&](int v, const KZBone *bone) {
        const auto *own = qobject_cast<KZTagBoneWeight *>(anchor->outputMesh()->findTag(N_TAGBONEWEIGHT));
        return own ? kzmod::weightsOf(own).value(qMakePair(v, bone), -1.0f) : -2.0f;
    };
    // Vertex 0 at x = 45 lies outside the box's half width of 37.5 and keeps B. Vertex 1 on the
    // axis lies inside and has gone to A.
    QCOMPARE(weightOf(0, b), 1.0f);
    QCOMPARE(weightOf(1, a), 1.0f);
    skin->setSelected(false);
    anchor->setSelected(true);
    // Does for the box what frame() does for the grid. click() and drag() refresh the grid alone,
    // so this has to follow them before the box is aimed at again.
    const auto project = [&] {
        kzpick::prepare(box, m_camera);
        m_tool->updateOverlay(m_view);
    };
    project();

    // A click on the right side of the box's outline takes the edge of an end of the box there.
    const QPointF at = pixelOf({37.5f, 0.0f, 25.0f});
    click(at);
    project();
    QCOMPARE(lastStep(), QStringLiteral("Select Edge"));
    QVector<int> picked;
    for (const KZEdge *edge : box->edges())
        if (edge->flags & KZEdge::Selected)
            picked << int(edge->lower) << int(edge->higher);
    // Two entries mean that one edge was selected, as an edge adds its two vertex indices. The
    // checks below place both on the right side and at the same end of the box.
    QCOMPARE(picked.size(), 2);
    for (int v : picked)
        QCOMPARE(box->vertexPosition(v).x, 37.5f);
    QCOMPARE(box->vertexPosition(picked.first()).z, box->vertexPosition(picked.last()).z);

    // Dragged right, that end widens and the box takes in the skinned vertex halfway along it,
    // which now belongs to A alone.
    const QPointF to = pixelOf({67.5f, 0.0f, 25.0f});
    const Vector3 expected = m_camera->screenToPlane(int(to.x()), int(to.y()), m_camera->target())
                             - m_camera->screenToPlane(int(at.x()), int(at.y()), m_camera->target());
    // Halfway along the box the side moves by half the drag. More than 20 units puts it beyond
    // 37.5 + 10 = 47.5, enough to take in the vertex at x = 45 and z = -50, the middle between
    // -125 and 25.
    QVERIFY(expected.x > 20.0f);
    const Vector3 before = box->vertexPosition(picked.first());
    drag(at, to);
    QCOMPARE(lastStep(), QStringLiteral("Move Selection"));
    QVERIFY(kztest::within(box->vertexPosition(picked.first()), before + expected, 1e-3f));
    project();
    QCOMPARE(weightOf(0, a), 1.0f);
    // -1 means that the entry for B is gone, not merely set to zero.
    QCOMPARE(weightOf(0, b), -1.0f);
    QCOMPARE(weightOf(1, a), 1.0f);

    // Undo moves the box back, and the weights follow again.
    m_doc->stack()->undo();
    project();
    QVERIFY(kztest::within(box->vertexPosition(picked.first()), before, 1e-3f));
    QCOMPARE(weightOf(0, b), 1.0f);
    QCOMPARE(weightOf(0, a), -1.0f);
}

// The class with Q_OBJECT is declared in this .cpp file, so moc's output has to be included at the
// end of it. Without that include its meta-object code would be missing and the program would not
// link.
KZ_TEST(tst_KZToolUniv)
#include "tst_kztooluniv.moc"
