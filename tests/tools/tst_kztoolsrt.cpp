/*
 * Checks the transform tool at three levels: target collection and applySRT() called directly,
 * single drag rules through dragHandle(), and complete mouse drags through the view with undo.
 * Direct tests follow a fixed order: place() makes the node current and activates the tool, then
 * collectTargets() and refreshTargets() set up the nodes to change, and then the change is
 * applied. Results are compared with node frames, vertex positions and the undo stack, where a
 * committed transform appears as one step with child commands.
 */
#include "kztest.h"
#include "mesh/kzmeshfixtures.h"
#include "kznear.h"

#include "kzfrontview.h"
#include "mesh/kzpickfixture.h"
#include "render/viewtestutil.h"

#include "app/kzkeyboard.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolsrt.h"

#include <QAction>
#include <QUndoCommand>
#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// A square of size 20 centred on (cx, cy, 0), facing the front camera.
void buildSquare(KZMeshNode *mesh, float cx, float cy)
{
    // addSquare() takes the lower left corner and the side length, so half of 20 is subtracted
    // from the centre.
    kzpick::addSquare(mesh, cx - 10.0f, cy - 10.0f, 0.0f, 20.0f);
}

// Lists the direct children of a macro step in the order they were added, without going deeper. A
// null command gives an empty list, so a missing step shows up as a failed comparison and not as a
// crash.
QStringList childTexts(const QUndoCommand *command)
{
    QStringList texts;
    for (int i = 0; command && i < command->childCount(); ++i)
        texts << command->child(i)->text();
    return texts;
}

Quaternion turnZ(float degrees)
{
    // setRotate() takes the axis and an angle in radians. Applied as vector * quaternion, a turn
    // of 90 degrees takes +x to +y.
    Quaternion q;
    q.setRotate(0.0f, 0.0f, 1.0f, degrees * float(M_PI) / 180.0f);
    return q;
}

} // namespace

// Fixture with a document, a front camera and one selected square mesh at the origin. The view,
// camera and mesh pointers are borrowed, while m_doc and m_tool own their objects.
class tst_KZToolSRT : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void lockedNodesEndTheTargetWalk();
    void geometryOffMovesOnlyTheFrame();
    void scaleFactors_data();
    void scaleFactors();
    void shiftSnapsRingRotation_data();
    void shiftSnapsRingRotation();
    void shortClickCommitsNothing();
    void childrenTurnAboutThePivot();
    void dragThroughViewAndUndo();
    void mainWindowTransformTool();

private:
    void frame();
    void place(KZNode *node);
    QPointF partPixel(KZToolHandle::PartMesh part) const;
    // count() includes steps that have been undone, so it does not fall after an undo. lastStep()
    // and lastCommand() follow the stack's index instead and refer to the step the next undo would
    // take back. With nothing applied, lastCommand() is null.
    int steps() const { return m_doc->stack()->count(); }
    QString lastStep() const { return m_doc->stack()->undoText(); }
    const QUndoCommand *lastCommand() const { return m_doc->stack()->command(m_doc->stack()->index() - 1); }

    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<KZToolSRT> m_tool;
    KZOpenGLWidget *m_view = nullptr;
    KZCameraNode *m_camera = nullptr;
    KZMeshNode *m_mesh = nullptr;
};

void tst_KZToolSRT::init()
{
    m_doc = std::make_unique<kzscene::Document>();
    m_camera = viewtest::useFrontCamera(m_doc->window->viewBox(), &m_view);
    QVERIFY(m_camera);
    m_mesh = m_doc->addMesh();
    buildSquare(m_mesh, 0.0f, 0.0f);
    m_mesh->setSelected(true);
    m_tool = std::make_unique<KZToolSRT>();
    // The handle's parts are created before the tool becomes current, so they exist when it is
    // first shown.
    m_tool->createGizmos();
    m_doc->solution()->setCurrentTool(m_tool.get());
}

void tst_KZToolSRT::cleanup()
{
    // Takes things down in the reverse order of init(): the tool stops being current, its gizmos
    // go while the document still exists, then the tool and the document. m_tool stays null when
    // the camera check in init() returns early, and the null tests cover that state.
    if (m_doc)
        m_doc->solution()->setCurrentTool(nullptr);
    if (m_tool)
        m_tool->deleteGizmos();
    m_tool.reset();
    m_doc.reset();
}

void tst_KZToolSRT::frame()
{
    // Prepares the mesh for picking and then lets the tool lay out its handle for this view. Part
    // positions on screen are read from that layout, so place() has to come before partPixel().
    kzpick::prepare(m_mesh, m_camera);
    m_tool->updateOverlay(m_view);
}

void tst_KZToolSRT::place(KZNode *node)
{
    // The node must be current before activate(), since the pivot and handle read afterwards
    // belong to it.
    m_doc->solution()->setCurrentNode(node);
    m_tool->activate();
    frame();
}

QPointF tst_KZToolSRT::partPixel(KZToolHandle::PartMesh part) const
{
    return kzfront::partPixel(m_tool->handle(), part);
}

// --- Targets --------------------------------------------------------------------------------------

void tst_KZToolSRT::lockedNodesEndTheTargetWalk()
{
    KZNullNode *parent = m_doc->addNull(QStringLiteral("Parent"));
    KZNullNode *a = m_doc->insert(parent, new KZNullNode);
    KZNullNode *locked = m_doc->insert(parent, new KZNullNode);
    KZNullNode *after = m_doc->insert(parent, new KZNullNode);
    KZNullNode *grandchild = m_doc->insert(a, new KZNullNode);
    locked->setLocked(true);
    Q_UNUSED(after)

    m_tool->setChildren(true);
    m_tool->collectTargets(parent);
    // The walk goes depth first: parent, a, then a's grandchild. It ends at the locked sibling, so
    // the unlocked node after it is left out as well, which gives 3 targets and not 4.
    QCOMPARE(m_tool->targets().size(), 3);
    QCOMPARE(m_tool->targets().at(0)->node, parent);
    QCOMPARE(m_tool->targets().at(1)->node, a);
    QCOMPARE(m_tool->targets().at(2)->node, grandchild);

    m_tool->setChildren(false);
    m_tool->collectTargets(parent);
    QCOMPARE(m_tool->targets().size(), 1);

    parent->setLocked(true);
    m_tool->setChildren(true);
    m_tool->collectTargets(parent);
    // A locked root gives no target at all, even with children switched on.
    QVERIFY(m_tool->targets().isEmpty());
}

void tst_KZToolSRT::geometryOffMovesOnlyTheFrame()
{
    place(m_mesh);
    const QVector<Vector3> before = kzmesh::vertexPositions(m_mesh);
    m_tool->setGeometry(false);
    m_tool->collectTargets(m_mesh);
    m_tool->refreshTargets();
    QCOMPARE(m_tool->targets().size(), 1);
    // With geometry off the target carries no mesh. The step therefore has a single child for the
    // frame, and the vertices stay where they were while the node's translation changes.
    QVERIFY(!m_tool->targets().first()->mesh);
    m_tool->applySRT({Vector3(1, 1, 1), Quaternion(), Vector3(5, 0, 0)}, false);
    QCOMPARE(lastStep(), QStringLiteral("Edit SRT"));
    QCOMPARE(childTexts(lastCommand()), QStringList{QStringLiteral("Edit SRT")});
    QVERIFY(kztest::within(m_mesh->translation, Vector3(5, 0, 0), 1e-6f));
    QCOMPARE(kzmesh::vertexPositions(m_mesh), before);

    m_tool->setGeometry(true);
    m_tool->collectTargets(m_mesh);
    m_tool->refreshTargets();
    // applySRT() is called here without a drag before it, so the test moves the vertices itself,
    // from their stored positions. With geometry on, the step then gains a second child for the
    // vertices, after the one for the frame.
    m_mesh->translateStored(Vector3(5, 0, 0));
    m_tool->applySRT({Vector3(1, 1, 1), Quaternion(), Vector3(5, 0, 0)}, false);
    QCOMPARE(childTexts(lastCommand()), (QStringList{QStringLiteral("Edit SRT"), QStringLiteral("Edit All Vertex")}));
}

// --- Drag rules -----------------------------------------------------------------------------------

void tst_KZToolSRT::scaleFactors_data()
{
    QTest::addColumn<quint32>("part");
    QTest::addColumn<float>("handleSizes");
    QTest::addColumn<float>("pixels");
    QTest::addColumn<Vector3>("scale");
    QTest::addColumn<QString>("text");
    QTest::newRow("x box, one handle size") << quint32(0x8) << 1.0f << 0.0f << Vector3(3.5f, 1, 1) << "3.50";
    // In the uniform rows the pixel distance counts: 100 pixels change the factor by 1, so right
    // gives 1 + 1 = 2 and left gives 1 - 1 = 0. The x box row uses the distance in space instead
    // and leaves y and z at 1.
    QTest::newRow("uniform, 100 px right") << quint32(0x38) << 0.0f << 100.0f << Vector3(2, 2, 2) << "2.00";
    QTest::newRow("uniform, 100 px left") << quint32(0x38) << 0.0f << -100.0f << Vector3(0, 0, 0) << "0.00";
}

void tst_KZToolSRT::scaleFactors()
{
    QFETCH(quint32, part);
    QFETCH(float, handleSizes);
    QFETCH(float, pixels);
    QFETCH(Vector3, scale);
    QFETCH(QString, text);
    place(m_mesh);
    m_tool->collectTargets(m_mesh);
    m_tool->refreshTargets();
    KZPickStruct pick;
    pick.handlePart = part;
    // The distance is given in handle sizes and multiplied by the current scale, so the expected
    // factor does not depend on the zoom or the view size.
    const float size = m_tool->handle()->handleScale();
    m_tool->dragHandle(m_view, pick, Vector3(handleSizes * size, 0.0f, 0.0f), pixels);
    QVERIFY(kztest::within(m_tool->handle()->dragScale(), scale, 1e-4f));
    QVERIFY(kztest::within(m_mesh->scale, scale, 1e-4f));
    QCOMPARE(m_tool->displayText(), text);
}

void tst_KZToolSRT::shiftSnapsRingRotation_data()
{
    QTest::addColumn<float>("pixels");
    QTest::addColumn<QString>("text");
    // 74 pixels make 0.37 rad, or 0.005 rad per pixel. That is about 21.2 degrees, which Shift
    // snaps to 15. The negative row checks the symmetry: -21.2 must become -15, while rounding
    // down in steps of 15 would give -30.
    QTest::newRow("+0.37 rad") << 74.0f << "15.00";
    QTest::newRow("-0.37 rad") << -74.0f << "-15.00";
}

void tst_KZToolSRT::shiftSnapsRingRotation()
{
    QFETCH(float, pixels);
    QFETCH(QString, text);
    place(m_mesh);
    m_tool->collectTargets(m_mesh);
    m_tool->refreshTargets();
    KZKeyboard::Override shift(Qt::ShiftModifier);
    KZPickStruct pick;
    pick.handlePart = KZToolHandle::PartRotateX;
    m_tool->dragHandle(m_view, pick, Vector3(), pixels);
    QCOMPARE(m_tool->displayText(), text);
    Vector3 axis;
    float angle = 0.0f;
    m_mesh->rotation.toAxisAngle(axis, angle);
    QVERIFY(std::fabs(angle - 15.0f * float(M_PI) / 180.0f) < 1e-4f);
    // The angle comes out positive in both rows, so the direction of the turn shows in the axis:
    // +x for the positive drag and -x for the negative one.
    QVERIFY(kztest::within(axis, Vector3(pixels > 0 ? 1.0f : -1.0f, 0, 0), 1e-4f));
}

void tst_KZToolSRT::shortClickCommitsNothing()
{
    place(m_mesh);
    QVERIFY(m_tool->handle()->isVisible());
    const int before = steps();
    const QPointF at = partPixel(KZToolHandle::CentreMesh);
    viewtest::press(m_view, at, Qt::LeftButton);
    // The press alone starts a drag. A move of one pixel each way is too short to count, so the
    // release has to end both the drag and the edit without leaving a step.
    QVERIFY(m_tool->isDragging());
    viewtest::move(m_view, at + QPointF(1, 1), Qt::LeftButton);
    viewtest::release(m_view, at + QPointF(1, 1), Qt::LeftButton);
    QVERIFY(!m_tool->isDragging());
    QCOMPARE(steps(), before);
    QVERIFY(!m_tool->isEditing());
}

void tst_KZToolSRT::childrenTurnAboutThePivot()
{
    KZNullNode *parent = m_doc->addNull(QStringLiteral("Parent"));
    parent->setTranslation(Vector3(10, 20, 0));
    parent->setVisible(true);
    KZMeshNode *child = m_doc->insert(parent, new KZMeshNode);
    // The child's translation and vertex are in the same space as the pivot, not relative to the
    // parent. The child starts 1 unit to the right of the pivot (10, 20, 0) and its vertex 2
    // units.
    child->setTranslation(Vector3(11, 20, 0));
    const int v = child->appendVertex({12.0f, 20.0f, 0.0f});
    place(parent);
    QVERIFY(kztest::within(m_tool->pivotFrame().translation, Vector3(10, 20, 0), 1e-6f));
    m_tool->setChildren(true);
    m_tool->collectTargets(parent);
    m_tool->refreshTargets();
    QCOMPARE(m_tool->targets().size(), 2);
    const Quaternion turn = turnZ(90.0f);
    // Moves the child's vertices from their stored positions before applySRT() records the result.
    // The turn takes the offset (1, 0) to (0, 1) and (2, 0) to (0, 2), so the frame ends at (10,
    // 21, 0) and the vertex at (10, 22, 0). The parent sits on the pivot and changes in rotation
    // alone.
    child->rotateFromStoredByQuaternion(Vector3(10, 20, 0), turn);
    m_tool->applySRT({Vector3(1, 1, 1), turn, Vector3()}, false);

    QVERIFY(kztest::within(child->translation, Vector3(10, 21, 0), 1e-5f));
    QVERIFY(kztest::within(Vector3(1, 0, 0) * child->rotation, Vector3(0, 1, 0), 1e-5f));
    QVERIFY(kztest::within(Vector3(1, 0, 0) * parent->rotation, Vector3(0, 1, 0), 1e-5f));
    QVERIFY(kztest::within(child->vertexPosition(v), Vector3(10, 22, 0), 1e-5f));

    // One undo restores every frame and vertex.
    m_doc->stack()->undo();
    QVERIFY(kztest::within(child->translation, Vector3(11, 20, 0), 1e-6f));
    QVERIFY(child->rotation == Quaternion());
    QVERIFY(parent->rotation == Quaternion());
    QVERIFY(kztest::within(child->vertexPosition(v), Vector3(12, 20, 0), 1e-6f));
}

// --- Through the view ---------------------------------------------------------------------------

void tst_KZToolSRT::dragThroughViewAndUndo()
{
    place(m_mesh);
    const QVector<Vector3> before = kzmesh::vertexPositions(m_mesh);
    const int stepsBefore = steps();
    const QPointF at = partPixel(KZToolHandle::CentreMesh);
    const QPointF to = at + QPointF(40, 0);
    // The expected shift is worked out before the drag, on the plane through the camera's target,
    // from the same whole pixels as the start and end of the drag.
    const Vector3 expected = m_camera->screenToPlane(int(to.x()), int(to.y()), m_camera->target())
                             - m_camera->screenToPlane(int(at.x()), int(at.y()), m_camera->target());
    viewtest::press(m_view, at, Qt::LeftButton);
    viewtest::move(m_view, at + QPointF(20, 0), Qt::LeftButton);
    // The second move ends 40 pixels from the press. The result must match those 40 and not the
    // sum 20 + 40, so moves are not added up, and the whole drag becomes one step.
    viewtest::move(m_view, to, Qt::LeftButton);
    viewtest::release(m_view, to, Qt::LeftButton);
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(lastStep(), QStringLiteral("Edit SRT"));
    // Guards the comparisons below: with an expected shift near zero they would hold even if the
    // drag did nothing.
    QVERIFY(expected.x > 1.0f);
    QVERIFY(kztest::within(m_mesh->translation, expected, 1e-3f));
    for (int v = 0; v < m_mesh->vertexCount(); ++v)
        QVERIFY(kztest::within(m_mesh->vertexPosition(v), before.at(v) + expected, 1e-3f));
    // The handle sits on the node's new frame.
    QVERIFY(kztest::within(m_tool->handle()->position(), expected, 1e-3f));

    m_doc->stack()->undo();
    QVERIFY(kztest::within(m_mesh->translation, Vector3(), 1e-6f));
    QCOMPARE(kzmesh::vertexPositions(m_mesh), before);
    // Undo has to bring the handle back too, not just the node and its vertices. The camera's
    // target is still at the origin, so the drag did not move the view.
    QVERIFY(kztest::within(m_tool->handle()->position(), Vector3(), 1e-6f));
    QVERIFY(kztest::within(m_camera->target(), Vector3(), 1e-6f));
}

void tst_KZToolSRT::mainWindowTransformTool()
{
    auto *tool = qobject_cast<KZToolSRT *>(m_doc->solution()->tool(8));
    QVERIFY(tool);
    QVERIFY(tool->isEnabled());
    QCOMPARE(tool->shortcut(), QKeySequence(Qt::Key_R));
    // The window's tool is a separate object from m_tool and needs its own gizmos before it can
    // show a handle. The node is announced before the tool is chosen, and the tool then takes it
    // as its target.
    m_doc->window->createToolGizmos();
    m_doc->window->onNodeChanged(m_mesh, 0);
    tool->mousePressEvent(nullptr);
    QCOMPARE(m_doc->solution()->currentTool(), tool);
    QVERIFY(tool->handle()->isVisible());
    QCOMPARE(tool->targetNode(), m_mesh);

    // frame() updates the fixture's tool, so the same two steps are done here for the window's
    // tool. Without the overlay update the screen positions read below would not belong to this
    // view.
    kzpick::prepare(m_mesh, m_camera);
    tool->updateOverlay(m_view);
    const KZMeshNode *box = tool->handle()->part(KZToolHandle::CentreMesh);
    Vector3 sum;
    for (const KZVertex *vertex : box->vertices())
        sum += vertex->screen;
    // The average of the projected vertices is the middle of the centre box, rounded to a whole
    // pixel so that the press lands on it.
    const QPointF at(std::round(sum.x / float(box->vertexCount())), std::round(sum.y / float(box->vertexCount())));
    const QVector<Vector3> before = kzmesh::vertexPositions(m_mesh);
    viewtest::press(m_view, at, Qt::LeftButton);
    viewtest::move(m_view, at + QPointF(30, 10), Qt::LeftButton);
    viewtest::release(m_view, at + QPointF(30, 10), Qt::LeftButton);
    QCOMPARE(lastStep(), QStringLiteral("Edit SRT"));
    QVERIFY(kzmesh::vertexPositions(m_mesh) != before);
    m_doc->window->undoAction()->trigger();
    QCOMPARE(kzmesh::vertexPositions(m_mesh), before);
    QVERIFY(kztest::within(m_mesh->translation, Vector3(), 1e-6f));
    // Makes the fixture's tool current again, as init() left it, so cleanup() starts from the
    // usual state.
    m_doc->solution()->setCurrentTool(m_tool.get());
}

KZ_TEST(tst_KZToolSRT)
#include "tst_kztoolsrt.moc"
