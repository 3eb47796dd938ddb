/*
 * Drives KZToolMagnet with simulated presses, moves and releases in a front view and compares the
 * resulting vertex positions, undo steps and handle state with expected ones. Several tests build
 * a row of known vertices, press on the pixel of one of them and derive the expected displacement
 * from the camera through planeDelta(). That helper measures on the plane through the camera's
 * orbit target, which a press on a vertex moves, so the time at which it is called matters. The
 * last test leaves the fixture's own tool aside and works with the one registered in the solution
 * and its option page.
 */
#include "kztest.h"
#include "mesh/kzmeshfixtures.h"
#include "kznear.h"
#include "kzfrontview.h"

#include "app/kzkeyboard.h"
#include "scene/kzselectionmodes.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolmagnet.h"
#include "tools/kztoolwidget.h"
#include "widgets/kzbeziercontrol.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Quaternion;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// One NaN or infinite component is enough to fail, since std::isfinite() is false for both.
bool finite(const Vector3 &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no test sees
// the mesh, radius or handle left by another. A slot ending in _data supplies the rows for the
// slot of the same name.
class tst_KZToolMagnet : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void falloffCurveShapesTheWeight();
    void vertexOnTheRadiusStaysAndPickedVertexFollows();
    void selectOnlyKeepsUnselectedVerticesStill();
    void altDragSetsTheRadiusSilently();
    void handleArrowConstrainsTheSecondDrag_data();
    void handleArrowConstrainsTheSecondDrag();
    void symmetryMovesTheMirrorSide_data();
    void symmetryMovesTheMirrorSide();
    void zeroDisplacementKeepsPositionsFinite();
    void panelReachesTheTool();

private:
    // A row of vertices along x at y = 0 (x = -20, -10, 0, 10, 20, plus offset), each the corner
    // of a thin triangle so that it is in use; the mesh node stands at (offset, 0, 0).
    KZMeshNode *buildRow(float offset = 0.0f);
    QPointF partPixel(KZToolHandle::PartMesh part) const;
    // Press, move past the threshold and on to the target, release.
    void drag(const QPointF &from, const QPointF &to);
    Vector3 planeDelta(const QPointF &from, const QPointF &to) const;
    // Counts undone commands as well, because QUndoStack::count() covers the whole stack and not
    // just the part below the current index.
    int steps() const { return m_front.doc->stack()->count(); }

    kzfront::FrontView m_front;
    // Owned here, while the front view holds the plain pointer given to open(). Members are
    // destroyed in reverse order, the tool before the view, so cleanup() has to close the view
    // first.
    std::unique_ptr<KZToolMagnet> m_tool;
};

void tst_KZToolMagnet::init()
{
    // The tool has to exist before open(), which is handed its raw pointer.
    m_tool = std::make_unique<KZToolMagnet>();
    QVERIFY(m_front.open(m_tool.get()));
}

void tst_KZToolMagnet::cleanup()
{
    // The symmetry tests switch the edit filter to 1. It is put back while the document can still
    // be reached, and the guard covers a view that has no document.
    if (m_front.doc)
        m_front.doc->solution()->editFilter()->symmetry = 0;
    // Closing comes before the reset so that the view is done with the tool's pointer by the time
    // the tool is destroyed.
    m_front.close();
    m_tool.reset();
}

// The offset goes into the node's translation and into the vertex coordinates too, so the row
// stays centred on the node. That lets the symmetry test tell a mirror plane through the node from
// one through the world origin.
KZMeshNode *tst_KZToolMagnet::buildRow(float offset)
{
    KZMeshNode *mesh = m_front.addMesh();
    mesh->translation = Vector3(offset, 0, 0);
    for (int k = -2; k <= 2; ++k) {
        // Three vertices are appended per step, so the row vertex for k has index 3 * (k + 2): x =
        // -20, -10, 0, 10, 20 become 0, 3, 6, 9 and 12. The tests use these indices directly.
        const int v = mesh->appendVertex({10.0f * k + offset, 0.0f, 0.0f});
        // The two upper corners stand 60 above the row, beyond the radii of 20, 15 and 5 used
        // around row vertices, so just the row itself can be caught by the sphere.
        const int a = mesh->appendVertex({10.0f * k + offset + 1.0f, 60.0f, 0.0f});
        const int b = mesh->appendVertex({10.0f * k + offset - 1.0f, 60.0f, 0.0f});
        const qint32 corners[3] = {v, a, b};
        mesh->appendFace(3, corners);
    }
    m_front.frame();
    return mesh;
}

QPointF tst_KZToolMagnet::partPixel(KZToolHandle::PartMesh part) const
{
    return kzfront::partPixel(m_tool->handle(), part);
}

// The step by (4, 4) does not add to the result: the expected displacement is the one from the
// press pixel to the last pixel, and the release happens where the last move ended.
void tst_KZToolMagnet::drag(const QPointF &from, const QPointF &to)
{
    viewtest::press(m_front.view, from, Qt::LeftButton);
    viewtest::move(m_front.view, from + QPointF(4, 4), Qt::LeftButton);
    viewtest::move(m_front.view, to, Qt::LeftButton);
    viewtest::release(m_front.view, to, Qt::LeftButton);
}

// World displacement between two pixels, both projected onto the plane through the current orbit
// target. The coordinates are cut to whole pixels first, so 412.7 counts as 412. Call it when the
// target is where the drag under test has it.
Vector3 tst_KZToolMagnet::planeDelta(const QPointF &from, const QPointF &to) const
{
    const Vector3 target = m_front.camera->target();
    return m_front.camera->screenToPlane(int(to.x()), int(to.y()), target)
           - m_front.camera->screenToPlane(int(from.x()), int(from.y()), target);
}

// --- Weights and plain drags -----------------------------------------------------------------------

void tst_KZToolMagnet::falloffCurveShapesTheWeight()
{
    m_tool->setRadius(20.0f);
    // The default curve: 1 at the centre, 0.5 halfway, 0 at the edge.
    QCOMPARE(m_tool->weight(Vector3(0, 0, 0), Vector3()), 1.0f);
    // Distance 10 of radius 20 is halfway along the curve.
    QVERIFY(kztest::near(m_tool->weight(Vector3(10, 0, 0), Vector3()), 0.5f, 1e-4f));
    // Editor points on the diagonal make the falloff linear.
    m_tool->setFalloffCurve(QPointF(1.0 / 3.0, 2.0 / 3.0), QPointF(2.0 / 3.0, 1.0 / 3.0));
    // Distance 5 is a quarter of the radius, so the linear falloff gives 1 - 5 / 20 = 0.75.
    QVERIFY(kztest::near(m_tool->weight(Vector3(5, 0, 0), Vector3()), 0.75f, 1e-3f));
    QCOMPARE(m_tool->weight(Vector3(0, 0, 0), Vector3()), 1.0f);
}

// Follows one drag from press to undo with radius 20, so that the row holds the picked vertex, two
// neighbours at half the radius and two vertices exactly on the edge.
void tst_KZToolMagnet::vertexOnTheRadiusStaysAndPickedVertexFollows()
{
    KZMeshNode *mesh = buildRow();
    m_tool->setRadius(20.0f);
    // The weights below are worked out from the positions before the drag, so they are copied
    // before the first press.
    const QVector<Vector3> before = kzmesh::vertexPositions(mesh);
    const int stepsBefore = steps();
    const QPointF from = m_front.pixelOf(Vector3(0, 0, 0));
    const QPointF to = from + QPointF(30, -20);
    viewtest::press(m_front.view, from, Qt::LeftButton);
    // The middle of the row, k = 0, has index 3 * (0 + 2) = 6.
    QCOMPARE(m_tool->pickedVertex(), 6);
    QVERIFY(m_tool->isEditing());
    // The camera's orbit target moved onto the vertex: the drag plane passes through it.
    QVERIFY(kztest::within(m_front.camera->target(), Vector3(), 1e-5f));
    // Taken after the press, because the press has just moved the orbit target and with it the
    // plane that planeDelta() measures on.
    const Vector3 d = planeDelta(from, to);
    viewtest::move(m_front.view, from + QPointF(4, 4), Qt::LeftButton);
    viewtest::move(m_front.view, to, Qt::LeftButton);
    viewtest::release(m_front.view, to, Qt::LeftButton);

    // The press, both moves and the release together make a single undo step.
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(m_front.doc->stack()->undoText(), QStringLiteral("Magnet"));
    QVERIFY(!m_tool->isEditing());
    // The picked vertex is at the centre of the sphere, where the weight is 1, so it takes the
    // full displacement.
    QVERIFY(kztest::within(mesh->vertexPosition(6), d, 1e-4f));
    // At 10: pulled part of the way; at 20 (on the radius) and beyond: still.
    QVERIFY(kztest::within(mesh->vertexPosition(9), before.at(9) + d * m_tool->weight(before.at(9), Vector3()), 1e-4f));
    // The comparison above would also hold for a weight of zero; this one shows that the neighbour
    // did move.
    QVERIFY(mesh->vertexPosition(9) != before.at(9));
    // Vertices 12 and 0 are 20 away on either side, where the curve has fallen to 0.
    QCOMPARE(mesh->vertexPosition(12), before.at(12));
    QCOMPARE(mesh->vertexPosition(0), before.at(0));
    // The handle stands on the dragged vertex.
    QVERIFY(m_tool->isHandleShown());
    QVERIFY(m_tool->handle()->isVisible());
    QVERIFY(kztest::within(m_tool->handle()->position(), d, 1e-4f));

    // Undo puts every vertex and the handle back.
    m_front.doc->stack()->undo();
    QCOMPARE(kzmesh::vertexPositions(mesh), before);
    QVERIFY(kztest::within(m_tool->handle()->position(), Vector3(), 1e-6f));

    // A press that misses every vertex hides the handle at its release.
    const QPointF empty = m_front.pixelOf(Vector3(0, -40, 0));
    viewtest::press(m_front.view, empty, Qt::LeftButton);
    viewtest::release(m_front.view, empty, Qt::LeftButton);
    QVERIFY(!m_tool->handle()->isVisible());
    // The undone drag is still on the stack and is still counted, hence the one step above the
    // baseline.
    QCOMPARE(steps(), stepsBefore + 1);
}

// Vertices 3 and 9 lie at half the radius and would follow the drag without the filter. Flagging
// just vertex 6 as selected must hold them in place.
void tst_KZToolMagnet::selectOnlyKeepsUnselectedVerticesStill()
{
    KZMeshNode *mesh = buildRow();
    m_tool->setRadius(20.0f);
    mesh->setVertexFlags(6, KZVertex::Selected);
    m_tool->setSelectOnly(true);
    const QVector<Vector3> before = kzmesh::vertexPositions(mesh);
    const QPointF from = m_front.pixelOf(Vector3(0, 0, 0));
    drag(from, from + QPointF(0, -30));
    QVERIFY(mesh->vertexPosition(6) != before.at(6));
    QCOMPARE(mesh->vertexPosition(3), before.at(3));
    QCOMPARE(mesh->vertexPosition(9), before.at(9));

    // A mesh whose only vertices inside the sphere are unselected still takes part, with empty
    // lists.
    KZMeshNode *other = buildRow(100.0f);
    // This sphere covers x = 95 to 105, which takes in the second row's middle vertex at 100 but
    // neither its neighbours at 90 and 110 nor the first row, which ends near 21.
    m_tool->gatherVertices(Vector3(100, 0, 0), 5.0f);
    QCOMPARE(m_tool->targets().size(), 1);
    QCOMPARE(m_tool->targets().first().mesh.data(), other);
    QVERIFY(m_tool->targets().first().direct.isEmpty());
}

// With Alt held, a drag sets the radius to the world distance from the press point. The spin box
// has to show the new value without emitting valueChanged.
void tst_KZToolMagnet::altDragSetsTheRadiusSilently()
{
    buildRow();
    KZDoubleSpinBox box;
    // Three decimals keep the box within 0.0005 of the radius it is given, which fits the 1e-3
    // tolerance further down.
    box.setDecimals(3);
    box.setRange(0.01, 1000.0);
    box.setValue(25.0);
    m_tool->setRadiusSpinBox(&box);
    // The spy is attached after the box has been set up, so it records changes made by the drag
    // and not the setValue(25.0) above.
    QSignalSpy changed(&box, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    KZKeyboard::Override alt(Qt::AltModifier);
    const QPointF from = m_front.pixelOf(Vector3(0, -40, 0));
    viewtest::press(m_front.view, from, Qt::LeftButton);
    // At the press the distance is still zero, so the radius drops from 25 to the floor of 0.01,
    // which is also the minimum of the box.
    QCOMPARE(m_tool->radius(), 0.01f);
    QCOMPARE(box.value(), 0.01);
    QVERIFY(m_tool->radiusCircle()->isVisible());
    // Moving onto the press pixel keeps the floor.
    viewtest::move(m_front.view, from, Qt::LeftButton);
    QCOMPARE(m_tool->radius(), 0.01f);
    const QPointF to = from + QPointF(40, 0);
    viewtest::move(m_front.view, to, Qt::LeftButton);
    const float expected = planeDelta(from, to).length();
    // Makes sure the drag is long enough to be told apart from the floor value.
    QVERIFY(expected > 1.0f);
    QVERIFY(kztest::near(m_tool->radius(), expected, 1e-4f));
    QVERIFY(std::fabs(box.value() - double(expected)) < 1e-3);
    viewtest::release(m_front.view, to, Qt::LeftButton);
    QVERIFY(!m_tool->radiusCircle()->isVisible());
    QVERIFY(!m_tool->isEditing());
    // A signal here could send the box's rounded value back into the tool in the middle of the
    // drag.
    QCOMPARE(changed.count(), 0);
}

void tst_KZToolMagnet::handleArrowConstrainsTheSecondDrag_data()
{
    QTest::addColumn<bool>("world");
    QTest::newRow("world") << true;
    QTest::newRow("local") << false;
}

// The first click puts the handle on the vertex, the second drag pulls one of its arrows. Vertex 6
// sits on the node's origin, so the rotation does not move it away from the pixel that is clicked.
void tst_KZToolMagnet::handleArrowConstrainsTheSecondDrag()
{
    QFETCH(bool, world);
    KZMeshNode *mesh = buildRow();
    // The node turned by 30 degrees about z: its Y axis leans towards -x.
    mesh->rotation.setRotate(0.0f, 0.0f, 1.0f, float(M_PI) / 6.0f);
    m_tool->setRadius(20.0f);
    m_tool->setWorldSpace(world);
    const QPointF from = m_front.pixelOf(Vector3(0, 0, 0));
    // A first drag that does not move leaves the handle on the vertex.
    viewtest::press(m_front.view, from, Qt::LeftButton);
    viewtest::release(m_front.view, from, Qt::LeftButton);
    QVERIFY(m_tool->handle()->isVisible());
    m_front.frame();
    // Multiplying a vector by a quaternion turns it. In local space the axis becomes (-sin 30, cos
    // 30, 0), about (-0.5, 0.866, 0).
    const Vector3 axis = world ? Vector3(0, 1, 0) : Vector3(0, 1, 0) * mesh->rotation;
    QVERIFY(kztest::within(Vector3(0, 1, 0) * m_tool->handle()->orientation(), axis, 1e-5f));

    const QPointF arrow = partPixel(KZToolHandle::ArrowYMesh);
    KZPickStruct hit;
    // Confirms that the pixel really lies on the Y arrow, so that a wrong result below cannot come
    // from aiming at another part.
    QVERIFY(m_tool->handle()->hitTest(float(arrow.x()), float(arrow.y()), hit));
    QCOMPARE(hit.handlePart, quint32(KZToolHandle::PartY));
    const QPointF to = arrow + QPointF(25, -35);
    // May be computed before this drag, since the first press has already put the orbit target on
    // the vertex.
    const Vector3 d = planeDelta(arrow, to);
    drag(arrow, to);
    const Vector3 moved = mesh->vertexPosition(6);
    // Only the component along the handle's Y axis.
    QVERIFY(kztest::within(moved, axis * d.dot(axis), 1e-3f));
    QVERIFY(moved.length() > 1.0f);
    QCOMPARE(m_front.doc->stack()->undoText(), QStringLiteral("Magnet"));
}

void tst_KZToolMagnet::symmetryMovesTheMirrorSide_data()
{
    QTest::addColumn<float>("offset");
    QTest::newRow("node at the origin") << 0.0f;
    QTest::newRow("node off the origin") << 35.0f;
}

// The mirror plane is the node's own x = 0 plane, so with offset 35 the vertex at 45 is paired
// with the one at 25. Both rows expect the same indices.
void tst_KZToolMagnet::symmetryMovesTheMirrorSide()
{
    QFETCH(float, offset);
    KZMeshNode *mesh = buildRow(offset);
    m_front.doc->solution()->editFilter()->symmetry = 1;
    // The sphere around x = 10 reaches the plane vertex at 0, and so does the mirror one.
    m_tool->setRadius(15.0f);
    const QVector<Vector3> before = kzmesh::vertexPositions(mesh);
    const int stepsBefore = steps();
    const QPointF from = m_front.pixelOf(Vector3(10.0f + offset, 0, 0));
    const QPointF to = from + QPointF(30, -15);
    viewtest::press(m_front.view, from, Qt::LeftButton);
    QCOMPARE(m_tool->pickedVertex(), 9);
    const KZMagnetTarget &target = m_tool->targets().first();
    // Relative to the node, the sphere around 10 covers -5 to 25 and the mirrored one -25 to 5.
    // The first holds the vertices at 0, 10 and 20, the second those at -20, -10 and 0; vertex 6
    // is in both and goes to the overlap list instead.
    QCOMPARE(target.direct, (QVector<qint32>{9, 12}));
    QCOMPARE(target.mirror, (QVector<qint32>{0, 3}));
    QCOMPARE(target.overlap, QVector<qint32>{6});
    // One marker for each listed vertex: 2 direct, 2 mirrored and 1 shared.
    QCOMPARE(m_tool->markerMesh()->vertexCount(), 5);
    const Vector3 d = planeDelta(from, to);
    viewtest::move(m_front.view, from + QPointF(4, 4), Qt::LeftButton);
    viewtest::move(m_front.view, to, Qt::LeftButton);
    viewtest::release(m_front.view, to, Qt::LeftButton);
    QCOMPARE(steps(), stepsBefore + 1);

    // Reflection in the node's plane turns round the x part and leaves y and z as they are.
    const Vector3 mirrored(-d.x, d.y, d.z);
    QVERIFY(kztest::within(mesh->vertexPosition(9), before.at(9) + d, 1e-3f));
    QVERIFY(kztest::within(mesh->vertexPosition(3), before.at(3) + mirrored, 1e-3f));
    // The plane vertex is pulled up by both sides and stays on the plane.
    QVERIFY(kztest::near(mesh->vertexPosition(6).x, offset, 1e-3f));
    QVERIFY(mesh->vertexPosition(6).y > 0.1f);

    // One undo gives back all three lists and puts the handle on the restored vertex.
    m_front.doc->stack()->undo();
    QCOMPARE(kzmesh::vertexPositions(mesh), before);
    QVERIFY(kztest::within(m_tool->handle()->position(), before.at(9), 1e-5f));
}

// Moves away and returns to the press pixel, so the displacement is zero while the edit is open. A
// zero vector has no direction, and dividing it by its length would give NaN. Symmetry is on so
// that mirrored and shared vertices take part as well.
void tst_KZToolMagnet::zeroDisplacementKeepsPositionsFinite()
{
    KZMeshNode *mesh = buildRow();
    m_front.doc->solution()->editFilter()->symmetry = 1;
    m_tool->setRadius(15.0f);
    const QVector<Vector3> before = kzmesh::vertexPositions(mesh);
    const QPointF from = m_front.pixelOf(Vector3(10, 0, 0));
    viewtest::press(m_front.view, from, Qt::LeftButton);
    viewtest::move(m_front.view, from + QPointF(5, 0), Qt::LeftButton);
    viewtest::move(m_front.view, from, Qt::LeftButton);
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        QVERIFY(finite(mesh->vertexPosition(v)));
        QVERIFY(kztest::within(mesh->vertexPosition(v), before.at(v), 1e-5f));
    }
    viewtest::release(m_front.view, from, Qt::LeftButton);
    // Checked again because the release does work of its own after the last move.
    for (int v = 0; v < mesh->vertexCount(); ++v)
        QVERIFY(finite(mesh->vertexPosition(v)));
}

// --- The main window's tool and option page --------------------------------------------------------

void tst_KZToolMagnet::panelReachesTheTool()
{
    // The tool registered in the solution, not m_tool. The cast gives null if another kind of tool
    // sits at this index.
    auto *magnet = qobject_cast<KZToolMagnet *>(m_front.doc->solution()->tool(11));
    QVERIFY(magnet);
    QVERIFY(magnet->isEnabled());
    QCOMPARE(magnet->shortcut(), QKeySequence(Qt::Key_G));
    kztoolwidget *panel = m_front.doc->window->findChild<kztoolwidget *>();
    QVERIFY(panel);
    QVERIFY(panel->page(QStringLiteral("toolMagnet"))->isEnabled());

    auto *spin = panel->findChild<KZDoubleSpinBox *>(QStringLiteral("magnet_spin"));
    spin->setValue(12.5);
    QCOMPARE(magnet->radius(), 12.5f);

    auto *selectOnly = panel->findChild<QAbstractButton *>(QStringLiteral("magnet_check1"));
    selectOnly->click();
    QVERIFY(magnet->selectOnly());

    auto *curve = panel->findChild<KZBezierControl *>(QStringLiteral("magnet_frame"));
    QVERIFY(curve);
    QVERIFY(curve->minimumHeight() >= 64);
    // Emits the control's signal directly in place of dragging its points with the mouse.
    emit curve->editingFinished(QPointF(1.0 / 3.0, 2.0 / 3.0), QPointF(2.0 / 3.0, 1.0 / 3.0));
    // The editor's y and the curve's y differ: the point with y = 2/3 arrives as y1 = 1/3, and the
    // one with y = 1/3 as y2 = 2/3.
    QVERIFY(kztest::near(magnet->falloffCurve().y1(), 1.0f / 3.0f, 1e-6f));
    QVERIFY(kztest::near(magnet->falloffCurve().y2(), 2.0f / 3.0f, 1e-6f));

    // Alt + drag shows the radius in the page's box without the box setting it back.
    m_front.doc->window->createToolGizmos();
    // Mouse input in the view has to reach the window's tool now, where init() had opened the view
    // with m_tool.
    m_front.doc->solution()->setCurrentTool(magnet);
    buildRow();
    // Created after setValue(12.5), so that change is not counted.
    QSignalSpy boxChanged(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    {
        KZKeyboard::Override alt(Qt::AltModifier);
        const QPointF from = m_front.pixelOf(Vector3(0, -40, 0));
        viewtest::press(m_front.view, from, Qt::LeftButton);
        viewtest::move(m_front.view, from + QPointF(33, 0), Qt::LeftButton);
        viewtest::release(m_front.view, from + QPointF(33, 0), Qt::LeftButton);
    }
    QCOMPARE(boxChanged.count(), 0);
    QVERIFY(std::fabs(spin->value() - double(magnet->radius())) < 0.01);
    // Gives the view back the tool that init() opened it with, before cleanup() takes both down.
    m_front.doc->solution()->setCurrentTool(m_tool.get());
}

KZ_TEST(tst_KZToolMagnet)
#include "tst_kztoolmagnet.moc"
