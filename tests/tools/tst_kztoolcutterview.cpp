/*
 * Drives a KZToolCutter in a front view with simulated mouse events and checks what it leaves
 * behind. Each test gets a new document, camera and tool; the helpers turn world positions into
 * pixels and hand presses, moves and releases straight to the tool. Tests then read the tool's own
 * state, the mesh and the number of undo steps, so a cut counts as done once exactly one step was
 * added. A mesh has to be built before its vertices can be aimed at. The panel test differs in
 * using the tools that belong to the main window.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzfrontview.h"
#include "mesh/kzpickfixture.h"
#include "render/viewtestutil.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"
#include "tools/kztoolbevel.h"
#include "tools/kztoolcutter.h"
#include "tools/kztoolwidget.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzspinbox.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QSlider>
#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Vector3;

// The cutter driven by view events in a front view: the line gesture's snapping, hovering with its
// fixed ratio and sticky edge, the commit's report to the panel and the mirrored cut.
class tst_KZToolCutterView : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, and for each data row, so no
    // test sees the mesh or tool state of another.
    void init();
    void cleanup();

    void shiftSnapsTheLine_data();
    void shiftSnapsTheLine();
    void rightButtonKeepsSnapping();
    void fixedRatioMirrorsOnEitherHalf();
    void freehandCommitReportsItsRatio();
    void stickyEdgeHoldsWithinEightPixels();
    void symmetryCutsTheMirrorRing();
    void knifeDragCutsThePlane();
    void panelDrivesTheMainWindowsTools();

private:
    // A grid of n x n cells of `cell` pixels centred on the view's centre (the world origin).
    KZMeshNode *makeGrid(int n, float cell);
    void frame();
    QPointF pixel(const Vector3 &world) const;
    QPointF along(int a, int b, float t) const;
    // The result is the tool's own answer: a press that starts a knife line gives false, one that
    // commits a ring cut gives true. `buttons` is the whole set held after the event, so pressing
    // the right button during a left drag passes both, and letting it go passes the left one
    // alone.
    bool press(const QPointF &at, Qt::MouseButtons buttons = Qt::LeftButton);
    bool move(const QPointF &at, Qt::MouseButtons buttons = Qt::NoButton);
    bool release(const QPointF &at, Qt::MouseButtons buttons = Qt::NoButton);
    int steps() const { return m_doc->stack()->count(); }

    // The tool is declared after the document, so it is also destroyed before it. The plain
    // pointers below are borrowed from the document; m_mesh means something only after makeGrid or
    // the test itself has assigned it.
    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<KZToolCutter> m_tool;
    KZOpenGLWidget *m_view = nullptr;
    KZCameraNode *m_camera = nullptr;
    KZMeshNode *m_mesh = nullptr;
};

void tst_KZToolCutterView::init()
{
    m_doc = std::make_unique<kzscene::Document>();
    m_camera = viewtest::useFrontCamera(m_doc->window->viewBox(), &m_view);
    QVERIFY(m_camera);
    m_tool = std::make_unique<KZToolCutter>();
    m_tool->createGizmos();
    m_doc->solution()->setCurrentTool(m_tool.get());
}

// The order matters: the solution lets go of the tool while it still exists, then the gizmos go,
// then the tool, and the document last. Symmetry is reset here and not in the test that sets it,
// because a failed check returns from the test early while cleanup still runs.
void tst_KZToolCutterView::cleanup()
{
    m_doc->solution()->editFilter()->symmetry = 0;
    m_doc->solution()->setCurrentTool(nullptr);
    m_tool->deleteGizmos();
    m_tool.reset();
    m_doc.reset();
}

KZMeshNode *tst_KZToolCutterView::makeGrid(int n, float cell)
{
    // Projecting the origin and a point one unit along x gives the pixels per world unit, which
    // turns `cell` into a world size. At 2 pixels per unit, a cell of 60 pixels becomes 30 units.
    const Vector3 origin = m_camera->project(Vector3());
    const float perUnit = m_camera->project(Vector3(1, 0, 0)).x - origin.x;
    const float size = cell / perUnit;
    m_mesh = m_doc->addMesh();
    const auto source = kzmesh::grid(n);
    // The source grid starts at the origin with cells of size 1, so taking off n / 2 centres it:
    // for n = 4 the coordinates run from -2 to 2 before scaling. The symmetry test relies on this
    // centring about x = 0.
    const Vector3 shift(float(n) * 0.5f, float(n) * 0.5f, 0.0f);
    for (int v = 0; v < source->vertexCount(); ++v)
        m_mesh->appendVertex((source->vertexPosition(v) - shift) * size);
    // The source's corner indices can be used unchanged because its vertices were appended in the
    // same order to an empty mesh.
    for (int f = 0; f < source->faceCount(); ++f)
        m_mesh->appendFace(4, source->faceAt(f)->vertexIndices);
    m_mesh->setSelected(true);
    frame();
    return m_mesh;
}

void tst_KZToolCutterView::frame()
{
    kzfront::faceTheCamera(m_mesh, m_camera);
}

QPointF tst_KZToolCutterView::pixel(const Vector3 &world) const
{
    const Vector3 p = m_camera->project(world);
    return QPointF(double(p.x), double(p.y));
}

// The point at t from vertex a towards vertex b, in pixels.
QPointF tst_KZToolCutterView::along(int a, int b, float t) const
{
    const Vector3 pa = m_mesh->vertexPosition(a);
    return pixel(pa + (m_mesh->vertexPosition(b) - pa) * t);
}

bool tst_KZToolCutterView::press(const QPointF &at, Qt::MouseButtons buttons)
{
    return kzfront::toolPress(m_tool.get(), m_view, at, buttons, KZKeyboard::modifiers());
}

bool tst_KZToolCutterView::move(const QPointF &at, Qt::MouseButtons buttons)
{
    return kzfront::toolMove(m_tool.get(), m_view, at, buttons, KZKeyboard::modifiers());
}

bool tst_KZToolCutterView::release(const QPointF &at, Qt::MouseButtons buttons)
{
    return kzfront::toolRelease(m_tool.get(), m_view, at, buttons, KZKeyboard::modifiers());
}

// --- The knife line -------------------------------------------------------------------------------

void tst_KZToolCutterView::shiftSnapsTheLine_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QPoint>("end");
    // 50 degrees drops to 45, and 100 * cos 45 is 70.7. The end is therefore (170.7, 170.7) below
    // and (170.7, 29.3) above, with the fractions cut off rather than rounded.
    QTest::newRow("50 degrees below") << 50.0 << QPoint(170, 170);
    QTest::newRow("50 degrees above") << -50.0 << QPoint(170, 29);
}

// Shift snaps the line down to a multiple of 15 degrees on the cursor's side, keeping its length.
void tst_KZToolCutterView::shiftSnapsTheLine()
{
    QFETCH(double, degrees);
    QFETCH(QPoint, end);
    const QPointF start(100, 100);
    QVERIFY(!press(start));
    QVERIFY(m_tool->isLineDragging());
    QVERIFY(m_tool->isEditing());
    const double a = degrees * M_PI / 180.0;
    const QPointF cursor = start + QPointF(100.0 * std::cos(a), 100.0 * std::sin(a));
    {
        // The move helper reads the modifiers from KZKeyboard, so the override has to be alive
        // during the call. The block ends it, and the next move at the same cursor must follow the
        // cursor freely, rounded by toPoint: (164.3, 176.6) gives (164, 177).
        const KZKeyboard::Override shift(Qt::ShiftModifier);
        QVERIFY(move(cursor, Qt::LeftButton));
    }
    QCOMPARE(m_tool->currentPoint(), end);
    QVERIFY(move(cursor, Qt::LeftButton));
    QCOMPARE(m_tool->currentPoint(), cursor.toPoint());
    QVERIFY(release(cursor));
    QVERIFY(!m_tool->isLineDragging());
    QVERIFY(!m_tool->isEditing());
}

// The right button pressed during the drag snaps for the rest of it, also once it is let go.
void tst_KZToolCutterView::rightButtonKeepsSnapping()
{
    const QPointF start(100, 100);
    press(start);
    press(start, Qt::LeftButton | Qt::RightButton);
    QVERIFY(m_tool->isSnapHeld());
    // The left button is still held, so this release must end neither the drag nor the snapping.
    // No Shift is set in the move that follows; the 45 degrees come from the held snap alone.
    release(start, Qt::LeftButton);
    QVERIFY(m_tool->isSnapHeld());
    QVERIFY(m_tool->isLineDragging());
    const double a = 50.0 * M_PI / 180.0;
    move(start + QPointF(100.0 * std::cos(a), 100.0 * std::sin(a)), Qt::LeftButton);
    QCOMPARE(m_tool->currentPoint(), QPoint(170, 170));
    // With no button left the line ends, and the snap hold goes with it, so the next line starts
    // unsnapped.
    release(start);
    QVERIFY(!m_tool->isSnapHeld());
    QVERIFY(!m_tool->isLineDragging());
}

void tst_KZToolCutterView::knifeDragCutsThePlane()
{
    makeGrid(4, 60.0f);
    // Vertex 5 is the left end of the second row from the bottom. The line starts 90 pixels
    // outside the grid, where the press finds no edge to ring cut, and runs level through the
    // middle of the bottom row, 30 pixels being half a cell. It ends halfway across the last
    // column.
    const QPointF from = pixel(m_mesh->vertexPosition(5)) + QPointF(-90, 30);
    const QPointF to = from + QPointF(300, 0);
    QVERIFY(!press(from));
    move(to, Qt::LeftButton);
    m_tool->updateOverlay(m_view);
    QVERIFY(m_tool->lineOverlay()->isVisible());
    const int start = steps();
    QVERIFY(release(to));
    QCOMPARE(steps(), start + 1);
    // The step name tells a knife cut from a ring cut, which is called "Cut Serial Edge". The
    // overlay checked next must be hidden by the release itself, as updateOverlay is not called
    // again.
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Cut Edge"));
    QVERIFY(!m_tool->lineOverlay()->isVisible());
}

// --- Hovering and the ring cut ----------------------------------------------------------------------

// Fix Ratio 0.25: hovering either half of an edge puts the cut 25 % from the nearer end.
void tst_KZToolCutterView::fixedRatioMirrorsOnEitherHalf()
{
    makeGrid(4, 60.0f);
    m_tool->setMode(KZToolCutter::FixRatio);
    m_tool->setFixedRatio(0.25f);
    const float x0 = m_mesh->vertexPosition(1).x;
    const float x1 = m_mesh->vertexPosition(2).x;
    // Vertices 1 and 2 lie at -60 and 0 pixels from the centre. Hovering at 0.3 must give 0.25, or
    // -45 pixels, and hovering at 0.7 must give 0.75, or -15 pixels. The ring has 5 entries, one
    // for each row of vertices, all at the same x.
    for (const float t : {0.3f, 0.7f}) {
        move(along(1, 2, t));
        QCOMPARE(m_tool->hoveredEdge(), KZEdge::makeKey(1, 2));
        QVERIFY(m_tool->preview()->isVisible());
        QCOMPARE(int(m_tool->ring().size()), 5);
        const float expected = x0 + (x1 - x0) * (t < 0.5f ? 0.25f : 0.75f);
        for (const auto &entry : m_tool->ring())
            QVERIFY(kztest::near(entry->cutPosition.x, expected, 1e-3f * std::fabs(x1 - x0)));
    }
}

// A freehand click cuts at the hovered point and reports that ratio; the fixed ratio takes it.
void tst_KZToolCutterView::freehandCommitReportsItsRatio()
{
    makeGrid(4, 60.0f);
    QSignalSpy values(m_tool.get(), &KZToolCutter::onCutterValueChanged);
    const QPointF at = along(1, 2, 0.3f);
    move(at);
    const int start = steps();
    // The cut is committed by the press; no release is sent before the checks.
    QVERIFY(press(at));
    QCOMPARE(steps(), start + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Cut Serial Edge"));
    QCOMPARE(values.size(), 1);
    // The signal carries the ratio in ten-thousandths, so 0.3 arrives as 3000. The slack of 30 is
    // 0.003 of the edge, the same as allowed for fixedRatio below.
    QVERIFY(std::abs(values.last().at(0).toInt() - 3000) <= 30);
    QVERIFY(kztest::near(m_tool->fixedRatio(), 0.3f, 0.003f));
    int quads = 0;
    for (const KZFace *face : m_mesh->faces())
        quads += face && face->cornerCount == 4 ? 1 : 0;
    // The ring splits the 4 faces of one column in two: 16 - 4 + 8 = 20. Empty slots in faces()
    // are skipped.
    QCOMPARE(quads, 20);
    QVERIFY(!m_tool->preview()->isVisible());
}

// Within 8 pixels of the previewed edge the ring holds even where another edge is nearer.
void tst_KZToolCutterView::stickyEdgeHoldsWithinEightPixels()
{
    // Rows only 10 pixels apart.
    m_mesh = m_doc->addMesh();
    // Unprojecting at the origin's depth puts the vertices on one plane at exact pixel positions:
    // row r has vertices 2r and 2r + 1 at y = 190 + 10r.
    const float depth = m_camera->project(Vector3()).z;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 2; ++column)
            m_mesh->appendVertex(m_camera->unproject(Vector3(100.0f + 200.0f * float(column), 190.0f + 10.0f * float(row), depth)));
    }
    for (int row = 0; row < 3; ++row) {
        // The corners go round the cell, 0, 1, 3, 2 for the first row; plain counting order would
        // make the quad cross itself.
        const qint32 quad[4] = {2 * row, 2 * row + 1, 2 * row + 3, 2 * row + 2};
        m_mesh->appendFace(4, quad);
    }
    m_mesh->setSelected(true);
    frame();
    const quint64 a = KZEdge::makeKey(2, 3);  // y = 200
    const quint64 b = KZEdge::makeKey(4, 5);  // y = 210
    // The moves build on each other. At 201 edge a is nearest and gets previewed; at 206 it is 6
    // pixels away and holds although b is only 4 away; at 209 it is 9 pixels away, past the limit,
    // and b takes over.
    move(QPointF(200, 201));
    QCOMPARE(m_tool->hoveredEdge(), a);
    move(QPointF(200, 206));
    QCOMPARE(m_tool->hoveredEdge(), a);
    move(QPointF(200, 209));
    QCOMPARE(m_tool->hoveredEdge(), b);
}

// With symmetry on, a cut in the right half is repeated on the mirror ring in the same step.
void tst_KZToolCutterView::symmetryCutsTheMirrorRing()
{
    makeGrid(4, 60.0f);
    m_doc->solution()->editFilter()->symmetry = 1;
    // Vertices 3 and 4 are the bottom edge of the rightmost column.
    const QPointF at = along(3, 4, 0.3f);
    move(at);
    QCOMPARE(m_tool->hoveredEdge(), KZEdge::makeKey(3, 4));
    const int start = steps();
    press(at);
    QCOMPARE(steps(), start + 1);
    int quads = 0;
    for (const KZFace *face : m_mesh->faces())
        quads += face && face->cornerCount == 4 ? 1 : 0;
    // Both outer columns are split, 4 faces each: 16 + 4 + 4 = 24.
    QCOMPARE(quads, 24);
    const float right = m_mesh->vertexPosition(3).x + (m_mesh->vertexPosition(4).x - m_mesh->vertexPosition(3).x) * 0.3f;
    const float cell = m_mesh->vertexPosition(4).x - m_mesh->vertexPosition(3).x;
    int mirrored = 0;
    int own = 0;
    // The grid's own vertices take indices 0 to 24, so those the cut adds start at 25. The cut
    // lies at 60 + 0.3 * 60 = 78 pixels right of the centre and its mirror at -78, with 5 new
    // vertices on each side.
    for (int v = 25; v < m_mesh->vertexCount(); ++v) {
        if (!m_mesh->vertexAt(v))
            continue;
        own += kztest::near(m_mesh->vertexPosition(v).x, right, 0.01f * cell) ? 1 : 0;
        mirrored += kztest::near(m_mesh->vertexPosition(v).x, -right, 0.01f * cell) ? 1 : 0;
    }
    QCOMPARE(own, 5);
    QCOMPARE(mirrored, 5);
    // One undo has to bring back the edges on both sides, since both cuts belong to the same step.
    m_doc->stack()->undo();
    QCOMPARE(m_mesh->findEdge(3, 4) != nullptr, true);
    QCOMPARE(m_mesh->findEdge(0, 1) != nullptr, true);
}

// The option panel's cutter and bevel pages reach the main window's own tools and show what they
// report back.
void tst_KZToolCutterView::panelDrivesTheMainWindowsTools()
{
    kztoolwidget *panel = m_doc->window->toolPanel();
    // The numbers are the tools' places in the panel. A different tool there makes the cast give
    // null, which the checks below catch before the pointers are used.
    auto *cutter = qobject_cast<KZToolCutter *>(panel->tool(7));
    auto *bevel = qobject_cast<KZToolBevel *>(panel->tool(15));
    QVERIFY(cutter);
    QVERIFY(bevel);
    QVERIFY(cutter->isEnabled());
    QVERIFY(panel->page(QStringLiteral("toolCutter"))->isEnabled());
    QVERIFY(panel->page(QStringLiteral("toolBevel"))->isEnabled());
    QCOMPARE(cutter->shortcut(), QKeySequence(Qt::Key_K));
    QCOMPARE(bevel->shortcut(), QKeySequence(Qt::Key_L));

    panel->findChild<QAbstractButton *>(QStringLiteral("cutter_check1"))->click();
    QCOMPARE(cutter->mode(), int(KZToolCutter::FixRatio));
    auto *slider = panel->findChild<QSlider *>(QStringLiteral("cutter_slider"));
    auto *distance = panel->findChild<KZDoubleSpinBox *>(QStringLiteral("cutter_spin1"));
    // The slider counts in ten-thousandths like the signal, so 2500 is 0.25. The button then swaps
    // the ratio for its complement, 1 - 0.25 = 0.75.
    slider->setValue(2500);
    QCOMPARE(cutter->fixedRatio(), 0.25f);
    panel->findChild<QAbstractButton *>(QStringLiteral("cutter_btn"))->click();
    QCOMPARE(cutter->fixedRatio(), 0.75f);
    // Emitting the signal by hand stands in for a commit: the ratio must reach the slider and the
    // tool, 1200 becoming 0.12, while the distance only reaches the spin box.
    emit cutter->onCutterValueChanged(1200, 3.5f);
    QCOMPARE(slider->value(), 1200);
    QCOMPARE(distance->value(), 3.5);
    QVERIFY(kztest::near(cutter->fixedRatio(), 0.12f, 1e-6f));
    // The distance shown is not fed back; typing one sets it.
    QCOMPARE(cutter->distance(), 10.0f);
    panel->findChild<QAbstractButton *>(QStringLiteral("cutter_check2"))->click();
    QCOMPARE(cutter->mode(), int(KZToolCutter::FixValue));
    distance->setValue(4.5);
    QCOMPARE(cutter->distance(), 4.5f);

    m_mesh = m_doc->addMesh();
    const auto box = kzmesh::cube();
    for (int v = 0; v < box->vertexCount(); ++v)
        m_mesh->appendVertex(box->vertexPosition(v));
    for (int f = 0; f < box->faceCount(); ++f)
        m_mesh->appendFace(4, box->faceAt(f)->vertexIndices);
    m_mesh->setSelected(true);
    // The update comes after the last face and before the edge lookup, whose result is used
    // directly to select the edge that the bevel will work on.
    m_mesh->update(m_mesh->dirty());
    m_mesh->findEdge(2, 3)->flags |= KZEdge::Selected;
    emit bevel->onBevelValueChanged(0.25f);
    auto *amount = panel->findChild<KZDoubleSpinBox *>(QStringLiteral("bevel_spin"));
    QCOMPARE(amount->value(), 0.25);
    const int start = steps();
    panel->findChild<QAbstractButton *>(QStringLiteral("bevel_apply"))->click();
    QCOMPARE(steps(), start + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Bevel"));
}

KZ_TEST(tst_KZToolCutterView)
#include "tst_kztoolcutterview.moc"
