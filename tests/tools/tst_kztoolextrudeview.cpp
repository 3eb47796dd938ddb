/*
 * Feeds mouse presses, moves and releases to a view and checks what the main window's extrude tool
 * makes of them: selection, undo steps, the preview copy and the finished mesh. Before each test,
 * init() builds a new document with two square faces, takes the tool from the tool panel and makes
 * it current. The tests then turn world points into pixels with pixelOf() and send events there.
 * frame() prepares the mesh for picking and refreshes the tool's overlay, so tests that depend on
 * either call it again after changing flags or nodes.
 */
#include "kztest.h"
#include "kznear.h"

#include "mesh/kzpickfixture.h"
#include "render/viewtestutil.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "tools/kztoolextrude.h"
#include "tools/kztoolmesh.h"
#include "tools/kztoolwidget.h"
#include "widgets/kzspinbox.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Vector3;

// The extrude tool of the main window driven by mouse events in a view with a front camera: two
// squares of size 20 side by side, (-20, -10) to (20, 10), facing the camera.
class tst_KZToolExtrudeView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void clickWithoutMovingOnlySelects();
    void dragShowsTheCopyAndCommitsOnRelease();
    void altDragFlowSelects();
    void pressInEmptySpaceUnselectsAll();
    void applyMatchesADrag();
    void chosenAgainAdvancesTheMode();
    void symmetryPlaneShowsAtTheCurrentMesh();

private:
    void frame();
    QPointF pixelOf(const Vector3 &world) const;
    // The face must still be live: an extrusion leaves null in the source's slot, and this would
    // follow that null.
    QPointF facePixel(int f) const { return pixelOf(m_mesh->faceCenter(m_mesh->faceAt(f))); }
    // Uses the stack's index, not its count. When an undone step is replaced by a new one the
    // count stays the same, for example 3 before and after, while the index goes from 2 to 3.
    int steps() const { return m_doc->stack()->index(); }
    QString lastStep() const { return m_doc->stack()->undoText(); }
    // A removed face counts as not selected, so this can be asked after an extrusion has emptied
    // the slot.
    bool faceSelected(int f) const { return m_mesh->faceAt(f) && (m_mesh->faceAt(f)->flags & KZFace::Selected); }
    template <class T>
    T *control(const char *name) const
    {
        // The lookup is by object name and type together. A wrong name or a wrong T gives null,
        // which the callers use without testing.
        return m_doc->window->toolPanel()->findChild<T *>(QLatin1String(name));
    }

    // Owns the document. The view, camera and mesh pointers below are set again by each init() and
    // must not be used once cleanup() has destroyed it.
    std::unique_ptr<kzscene::Document> m_doc;
    KZToolExtrude *m_tool = nullptr;  // the main window's
    KZOpenGLWidget *m_view = nullptr;
    KZCameraNode *m_camera = nullptr;
    KZMeshNode *m_mesh = nullptr;
};

void tst_KZToolExtrudeView::init()
{
    m_doc = std::make_unique<kzscene::Document>();
    m_camera = viewtest::useFrontCamera(m_doc->window->viewBox(), &m_view);
    QVERIFY(m_camera);
    m_mesh = m_doc->addMesh();
    // Each square brings its own four vertices, although the two touch along x = 0: face 0 has
    // vertices 0 to 3 and face 1 has 4 to 7. The drag test counts on this order.
    kzpick::addSquare(m_mesh, -20.0f, -10.0f, 0.0f, 20.0f);
    kzpick::addSquare(m_mesh, 0.0f, -10.0f, 0.0f, 20.0f);
    m_mesh->setSelected(true);

    kztoolwidget *panel = m_doc->window->toolPanel();
    // The cast gives null if this panel index holds another kind of tool, and the check that
    // follows then stops the test before it runs.
    m_tool = qobject_cast<KZToolExtrude *>(panel->tool(14));
    QVERIFY(m_tool);
    QCOMPARE(m_doc->solution()->currentView(), m_view);
    m_tool->createGizmos();
    panel->setTool(m_tool, m_tool->objectName());
    m_doc->solution()->setCurrentTool(m_tool);
    // Has to come last, because it uses the mesh, the camera, the tool and its gizmos.
    frame();
}

void tst_KZToolExtrudeView::cleanup()
{
    // Qt Test calls cleanup() even when a check in init() has failed, so the document and the tool
    // are both tested first. The tool is released as current before its gizmos go, and those go
    // while the document still exists.
    if (m_doc)
        m_doc->solution()->setCurrentTool(nullptr);
    if (m_tool)
        m_tool->deleteGizmos();
    m_tool = nullptr;
    m_doc.reset();
}

void tst_KZToolExtrudeView::frame()
{
    kzpick::prepare(m_mesh, m_camera);
    m_tool->updateOverlay(m_view);
}

QPointF tst_KZToolExtrudeView::pixelOf(const Vector3 &world) const
{
    const Vector3 s = m_camera->project(world);
    // Whole pixels, so that an offset added to the result, such as the margin less one, is a whole
    // number of pixels too.
    return QPointF(std::round(s.x), std::round(s.y));
}

// A press on a face selects it and starts an extrusion at once. A release without movement ends
// that extrusion with no new geometry, so the selection is the one step left on the stack.
void tst_KZToolExtrudeView::clickWithoutMovingOnlySelects()
{
    const int before = steps();
    viewtest::press(m_view, facePixel(0), Qt::LeftButton);
    QVERIFY(m_tool->isExtruding());
    QVERIFY(m_tool->isEditing());
    viewtest::release(m_view, facePixel(0), Qt::LeftButton);
    QVERIFY(!m_tool->isExtruding());
    QVERIFY(!m_tool->isEditing());
    QVERIFY(faceSelected(0));
    QVERIFY(!faceSelected(1));
    QCOMPARE(steps(), before + 1);
    QVERIFY(lastStep() != QStringLiteral("Extrude"));
    QCOMPARE(m_mesh->faceCount(), 2);
    QVERIFY(!m_tool->workingMesh()->isVisible());
}

void tst_KZToolExtrudeView::dragShowsTheCopyAndCommitsOnRelease()
{
    QSignalSpy values(m_tool, &KZToolExtrude::onExtrudeValueChanged);
    const QPointF start = facePixel(1);
    const int margin = int(m_doc->settings->operationMargin);
    viewtest::press(m_view, start, Qt::LeftButton);
    // Just short of the margin nothing happens; at the margin the copy appears, still at value 0.
    viewtest::move(m_view, start + QPointF(margin - 1, 0), Qt::LeftButton);
    QVERIFY(!m_tool->isMoved());
    viewtest::move(m_view, start + QPointF(margin, 0), Qt::LeftButton);
    QVERIFY(m_tool->isMoved());
    KZMeshNode *working = m_tool->workingMesh();
    QVERIFY(working->isVisible());
    // The copy holds the pressed face alone, not the whole mesh. Its corners 0 to 3 match mesh
    // vertices 4 to 7 as long as the value is 0.
    QCOMPARE(working->faceCount(), 1);
    for (int k = 0; k < 4; ++k)
        QCOMPARE(working->vertexPosition(k), m_mesh->vertexPosition(4 + k));
    QCOMPARE(values.count(), 0);

    // Left of the press: a negative value, the copy moves against the normal (towards +z).
    viewtest::move(m_view, start - QPointF(40, 0), Qt::LeftButton);
    QCOMPARE(values.count(), 1);
    const float value = values.last().at(0).toFloat();
    QVERIFY(value < 0.0f);
    QCOMPARE(m_tool->value(), value);
    QVERIFY(kztest::near(control<KZDoubleSpinBox>("extrude_spin")->value(), double(value), 1e-3));
    // The face lies at z = 0 with normal -z, so a value of -2 would put the copy at z = 2.
    QVERIFY(kztest::near(working->vertexPosition(0).z, -value, 1e-4f));
    QCOMPARE(m_mesh->faceCount(), 2);  // the real mesh waits for the release

    // Read after the press, so only what the release pushes is counted.
    const int before = steps();
    viewtest::release(m_view, start - QPointF(40, 0), Qt::LeftButton);
    QCOMPARE(steps(), before + 1);
    QCOMPARE(lastStep(), QStringLiteral("Extrude"));
    QVERIFY(!working->isVisible());
    QVERIFY(!m_tool->isExtruding());
    // The source face is gone after the commit and its slot is null. The slots are not closed up,
    // which is why the loop below counts live faces rather than using faceCount().
    QVERIFY(!faceSelected(1) && !m_mesh->faceAt(1));
    int live = 0;
    for (const KZFace *face : m_mesh->faces())
        live += face ? 1 : 0;
    // The untouched square, the cap and four sides.
    QCOMPARE(live, 1 + 1 + 4);
    QVERIFY(kztest::near(m_mesh->vertexPosition(m_mesh->vertexCount() - 1).z, -value, 1e-4f));
}

void tst_KZToolExtrudeView::altDragFlowSelects()
{
    const int before = steps();
    {
        // The override covers the block, so the release is also handled with Alt down; the checks
        // after the block run without it.
        KZKeyboard::Override alt(Qt::AltModifier);
        viewtest::press(m_view, facePixel(0), Qt::LeftButton);
        QVERIFY(m_tool->isFlowSelecting());
        QVERIFY(!m_tool->isExtruding());
        // This point is on the line where the squares meet. The path over both faces still ends as
        // a single undo step.
        viewtest::move(m_view, pixelOf({0, 0, 0}), Qt::LeftButton);
        viewtest::move(m_view, facePixel(1), Qt::LeftButton);
        viewtest::release(m_view, facePixel(1), Qt::LeftButton);
    }
    QVERIFY(!m_tool->isFlowSelecting());
    QCOMPARE(steps(), before + 1);
    QCOMPARE(lastStep(), QStringLiteral("Flow Select"));
    QVERIFY(faceSelected(0));
    QVERIFY(faceSelected(1));
    QCOMPARE(m_mesh->faceCount(), 2);
}

void tst_KZToolExtrudeView::pressInEmptySpaceUnselectsAll()
{
    // Written straight to the flag, so no undo step is made and the one checked below comes from
    // the release.
    m_mesh->faceAt(0)->flags |= KZFace::Selected;
    const QPointF empty = pixelOf({100, 100, 0});
    viewtest::press(m_view, empty, Qt::LeftButton);
    QVERIFY(m_tool->isPendingUnselect());
    // The drag in between turns the camera; the release still clears the selection.
    viewtest::move(m_view, empty + QPointF(30, 0), Qt::LeftButton);
    viewtest::release(m_view, empty + QPointF(30, 0), Qt::LeftButton);
    QCOMPARE(lastStep(), QStringLiteral("UnSelectAll"));
    QVERIFY(!faceSelected(0));
    QVERIFY(!m_tool->isPendingUnselect());
}

void tst_KZToolExtrudeView::applyMatchesADrag()
{
    m_mesh->faceAt(0)->flags |= KZFace::Selected;
    frame();
    const QPointF start = facePixel(0);
    viewtest::press(m_view, start, Qt::LeftButton);
    viewtest::move(m_view, start + QPointF(10, 0), Qt::LeftButton);
    // Reaching the margin only shows the copy at value 0, so a second, longer move makes sure that
    // there is a value to compare.
    viewtest::move(m_view, start + QPointF(25, 0), Qt::LeftButton);
    viewtest::release(m_view, start + QPointF(25, 0), Qt::LeftButton);
    const float value = m_tool->value();
    QVERIFY(value > 0.0f);
    QVector<Vector3> dragged;
    // Removed vertices get a far-off placeholder instead of being skipped, which keeps the list as
    // long as the vertex array. The last four entries are then the last four vertices.
    for (const KZVertex *vertex : m_mesh->vertices())
        dragged.append(vertex ? vertex->position : Vector3(-1e9f, 0, 0));
    // Takes back the extrusion but not the selection, which Apply needs.
    m_doc->stack()->undo();

    // The typed value, applied: the same mesh in one step, the copy never shown.
    const int before = steps();
    control<KZDoubleSpinBox>("extrude_spin")->setValue(double(value));
    control<QAbstractButton>("extrude_apply")->click();
    QCOMPARE(steps(), before + 1);
    QCOMPARE(lastStep(), QStringLiteral("Extrude"));
    QVERIFY(!m_tool->workingMesh()->isVisible());
    int live = 0;
    for (const KZFace *face : m_mesh->faces())
        live += face ? 1 : 0;
    QCOMPARE(live, 1 + 1 + 4);
    // The new vertices sit where the drag put them (the spin box keeps three decimals).
    const int added = 4;
    // Both lists are read from their ends. With 12 entries the indices are 8 to 11, in the same
    // order for the drag and for Apply.
    for (int i = 0; i < added; ++i) {
        const Vector3 a = dragged.at(dragged.size() - added + i);
        const Vector3 b = m_mesh->vertexPosition(m_mesh->vertexCount() - added + i);
        QVERIFY2((a - b).length() < 1e-3f, zvm::describe(b).constData());
    }
}

void tst_KZToolExtrudeView::chosenAgainAdvancesTheMode()
{
    auto *check = control<QAbstractButton>("extrude_check0");
    QCOMPARE(m_tool->mode(), 0);
    check->click();
    QVERIFY(m_tool->perFaces());
    for (int mode = 1; mode <= 3; ++mode) {
        // A press with no event steps the mode on by one, and after 3 it goes back to 0.
        m_tool->mousePressEvent(nullptr);  // the tool bar button clicked again
        QCOMPARE(m_tool->mode(), mode);
        QVERIFY(control<QAbstractButton>(qPrintable(QStringLiteral("toolExtrude_sub%1").arg(mode)))->isChecked());
        // The box can be used in modes 0 and 1 only. Disabling it does not uncheck it, so its
        // setting lasts through the whole round.
        QCOMPARE(check->isEnabled(), mode < 2);
        QVERIFY(control<QAbstractButton>("extrude_apply")->isEnabled());
    }
    // Move Vertex with the box disabled but still checked: the per-face grouping stays.
    QVERIFY(check->isChecked());
    QVERIFY(m_tool->perFaces());
    m_tool->mousePressEvent(nullptr);
    QCOMPARE(m_tool->mode(), 0);
    QVERIFY(check->isEnabled());
}

// The plane needs both symmetry switched on and a current node; the test takes away one at a time.
// When shown it sits at the node's translation.
void tst_KZToolExtrudeView::symmetryPlaneShowsAtTheCurrentMesh()
{
    KZMeshNode *plane = m_tool->symmetryGrid()->mesh();
    m_mesh->translation = Vector3(5.0f, 0.0f, 0.0f);
    m_doc->solution()->setCurrentNode(m_mesh);
    frame();
    QVERIFY(!plane->isVisible());
    m_doc->solution()->editFilter()->symmetry = 1;
    frame();
    QVERIFY(plane->isVisible());
    QCOMPARE(m_tool->symmetryGrid()->translation(), Vector3(5.0f, 0.0f, 0.0f));
    m_doc->solution()->setCurrentNode(nullptr);
    frame();
    QVERIFY(!plane->isVisible());
}

KZ_TEST(tst_KZToolExtrudeView)
#include "tst_kztoolextrudeview.moc"
