#include "kztest.h"
#include "kzfrontview.h"
#include "kzmaterialfixture.h"
#include "kznear.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshfixtures.h"
#include "scene/kzselectionmodes.h"
#include "tools/kztoolpen.h"
#include "tools/kztoolwidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QStatusBar>
#include <QUndoStack>

#include <algorithm>

using zvm::Vector3;

namespace {

QVector<qint32> cornersOf(const KZMeshNode *mesh, int f)
{
    const KZFace *face = mesh->faceAt(f);
    return QVector<qint32>(face->vertexIndices, face->vertexIndices + face->cornerCount);
}

// The live face whose sorted corners are these, or -1.
int findFace(const KZMeshNode *mesh, QVector<qint32> corners)
{
    std::sort(corners.begin(), corners.end());
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (!mesh->faceAt(f))
            continue;
        QVector<qint32> own = cornersOf(mesh, f);
        std::sort(own.begin(), own.end());
        if (own == corners)
            return f;
    }
    return -1;
}

// The front view shows about two pixels per unit: a clicked point is within half a unit of the
// point aimed at.
constexpr float kClickTolerance = 0.5f;

// The vertex at p (as near as a click gets), or -1.
int vertexAt(const KZMeshNode *mesh, const Vector3 &p)
{
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        if (mesh->vertexAt(v) && (mesh->vertexPosition(v) - p).length() < kClickTolerance)
            return v;
    }
    return -1;
}

} // namespace

class tst_KZToolPen : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void triangleClicksAddReversedFace();
    void duplicateIsRefused();
    void quadModeClosesOnFirstAndIgnoresRepeats();
    void otherMeshVertexBecomesNewVertex();
    void neighbourShaderReachesFaceAndMirror();
    void lineAlongNewFaceGoesInTheSameStep();
    void triangleOnThePlaneHasNoMirror();
    void lineChainsAndMirrors();
    void shortSecondPressStartsNewLine();
    void drawingEndsOnCancel_data();
    void drawingEndsOnCancel();
    void assignShaderPaintsFacesAndMirrors();
    void assignShaderWithoutShaderChangesNothing();
    void panelButtonsSetTheMode();

    void edgeDragShapes_data();
    void edgeDragShapes();
    void hotEdgesSharingAVertexShareTheNewVertex();
    void edgeSnapWeldsAndRemovesDuplicates();
    void vertexSnapWeldsOneCorner();
    void selfMirrorEdgeHasNoMirrorRecord();
    void mirroredHotEdgesLeaveNoDuplicateQuads();
    void snapOnAnotherMeshIsIgnored();
    void pressOnNothingClearsSelection();

private:
    void setMode(int mode) { m_tool->setMode(mode); }
    void clickAt(const Vector3 &world) { m_front.click(m_front.pixelOf(world)); }
    // A press at the world point after a move there (the pen's hover runs first, as in a view).
    void pressAt(const Vector3 &world)
    {
        m_front.move(m_front.pixelOf(world));
        m_front.press(m_front.pixelOf(world));
    }
    void dragEdge(const Vector3 &from, const Vector3 &to, Qt::KeyboardModifiers held = Qt::NoModifier);
    // Presses the top edge of the square (-10..10) at (0, 10) and drags it up to (0, y), holding
    // Ctrl on the last move; the button stays down. Returns the last cursor position.
    QPointF dragTopEdgeWithCtrl(float y);
    KZMeshNode *addGridMesh();

    kzfront::FrontView m_front;
    std::unique_ptr<KZToolPen> m_tool;
    KZMeshNode *m_mesh = nullptr;
};

void tst_KZToolPen::init()
{
    m_tool = std::make_unique<KZToolPen>();
    QVERIFY(m_front.open(m_tool.get()));
    m_mesh = m_front.addMesh();
    m_front.doc->solution()->setCurrentNode(m_mesh);
}

void tst_KZToolPen::cleanup()
{
    m_front.close();
    m_tool.reset();
}

// Two squares side by side from (-20, -10) to (20, 10), mirror images of each other: vertices
// 0 (-20,-10), 1 (0,-10), 2 (20,-10), 3 (-20,10), 4 (0,10), 5 (20,10); faces 0 (left), 1 (right).
KZMeshNode *tst_KZToolPen::addGridMesh()
{
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            m_mesh->appendVertex({-20.0f + 20.0f * float(i), -10.0f + 20.0f * float(j), 0.0f});
    kzmesh::addFace(*m_mesh, {0, 1, 4, 3});
    kzmesh::addFace(*m_mesh, {1, 2, 5, 4});
    return m_mesh;
}

// --- Triangles and quads --------------------------------------------------------------------------

void tst_KZToolPen::triangleClicksAddReversedFace()
{
    setMode(KZToolPen::TriPolygon);
    const Vector3 p[3] = {{-50, -50, 0}, {50, -50, 0}, {0, 50, 0}};
    const int steps = m_front.steps();
    clickAt(p[0]);
    QVERIFY(m_tool->isEditing());
    clickAt(p[1]);
    QCOMPARE(m_front.steps(), steps);
    clickAt(p[2]);
    QVERIFY(!m_tool->isEditing());
    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Add Polygon"));
    QCOMPARE(m_mesh->faceCount(), 1);
    const QVector<qint32> corners = cornersOf(m_mesh, 0);
    QCOMPARE(corners.size(), 3);
    QVERIFY(kztest::within(m_mesh->vertexPosition(corners.at(0)), p[0], kClickTolerance));
    QVERIFY(kztest::within(m_mesh->vertexPosition(corners.at(1)), p[2], kClickTolerance));
    QVERIFY(kztest::within(m_mesh->vertexPosition(corners.at(2)), p[1], kClickTolerance));
    QVERIFY(m_tool->points().isEmpty());
    m_front.doc->stack()->undo();
    QCOMPARE(kzmesh::liveFaceCount(m_mesh), 0);
}

void tst_KZToolPen::duplicateIsRefused()
{
    addGridMesh();
    kzmesh::addFace(*m_mesh, {0, 1, 3});
    setMode(KZToolPen::TriPolygon);
    const int steps = m_front.steps();
    const int index = m_front.doc->stack()->index();
    clickAt({-20, -10, 0});
    clickAt({-20, 10, 0});
    clickAt({0, -10, 0});
    QCOMPARE(m_front.steps(), steps);
    QCOMPARE(m_front.doc->stack()->index(), index);
    QCOMPARE(m_front.doc->window->statusBar()->currentMessage(), QStringLiteral("duplicated"));
    QCOMPARE(m_mesh->faceCount(), 3);
    QVERIFY(m_tool->points().isEmpty());
    QVERIFY(!m_tool->isEditing());
}

void tst_KZToolPen::quadModeClosesOnFirstAndIgnoresRepeats()
{
    // The left square of the grid, and a line polygon 2-5 on its right.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            m_mesh->appendVertex({-20.0f + 20.0f * float(i), -10.0f + 20.0f * float(j), 0.0f});
    kzmesh::addFace(*m_mesh, {0, 1, 4, 3});
    const int line = kzmesh::addFace(*m_mesh, {2, 5});
    setMode(KZToolPen::QuadPolygon);
    // Closing on the first vertex gives the triangle of the first three.
    clickAt({-20, -10, 0});
    clickAt({0, -10, 0});
    clickAt({0, 10, 0});
    clickAt({-20, -10, 0});
    QCOMPARE(m_front.lastStep(), QStringLiteral("Add Polygon"));
    QCOMPARE(cornersOf(m_mesh, 2), (QVector<qint32>{0, 4, 1}));

    // A repeat of the second or third vertex waits for another point.
    const int steps = m_front.steps();
    clickAt({0, -10, 0});
    clickAt({20, -10, 0});
    clickAt({20, 10, 0});
    clickAt({20, -10, 0});
    clickAt({20, 10, 0});
    QCOMPARE(m_tool->points().size(), 3);
    QCOMPARE(m_front.steps(), steps);
    clickAt({0, 10, 0});
    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(cornersOf(m_mesh, 3), (QVector<qint32>{1, 4, 5, 2}));
    // The line polygon along its side went in the same step.
    QVERIFY(!m_mesh->faceAt(line));
}

void tst_KZToolPen::otherMeshVertexBecomesNewVertex()
{
    KZMeshNode *other = m_front.addMesh();
    kzpick::addSquare(other, 30, 30, 0, 20);
    const int otherVertices = other->vertexCount();
    m_front.doc->solution()->setCurrentNode(m_mesh);
    setMode(KZToolPen::TriPolygon);
    clickAt({30, 30, 0});
    QCOMPARE(m_tool->points().at(0).vertexIndex, 0);  // provisional
    QCOMPARE(m_tool->newPointCount(), 1);
    clickAt({-40, 0, 0});
    clickAt({0, -40, 0});
    QCOMPARE(m_mesh->vertexCount(), 3);
    QCOMPARE(m_mesh->faceCount(), 1);
    QVERIFY(vertexAt(m_mesh, {30, 30, 0}) >= 0);
    QCOMPARE(other->vertexCount(), otherVertices);
    QCOMPARE(other->faceCount(), 1);
}

void tst_KZToolPen::neighbourShaderReachesFaceAndMirror()
{
    addGridMesh();
    m_mesh->setFaceShaderIndex(0, 2);
    m_mesh->setFaceShaderIndex(1, 2);
    m_front.doc->solution()->editFilter()->symmetry = 1;
    setMode(KZToolPen::TriPolygon);
    // Below the left square, on its bottom edge 0-1.
    clickAt({-20, -10, 0});
    clickAt({0, -10, 0});
    clickAt({-10, -30, 0});
    QCOMPARE(m_front.lastStep(), QStringLiteral("Add Polygon"));
    const int tip = vertexAt(m_mesh, {-10, -30, 0});
    const int mirrorTip = vertexAt(m_mesh, {10, -30, 0});
    QVERIFY(tip >= 0 && mirrorTip >= 0);
    const int f = findFace(m_mesh, {0, 1, tip});
    const int g = findFace(m_mesh, {2, 1, mirrorTip});
    QVERIFY(f >= 0 && g >= 0);
    QCOMPARE(m_mesh->faceAt(f)->shaderIndex, 2);
    QCOMPARE(m_mesh->faceAt(g)->shaderIndex, 2);
    // The mirror runs the other way round.
    QCOMPARE(cornersOf(m_mesh, f), (QVector<qint32>{0, tip, 1}));
    QCOMPARE(cornersOf(m_mesh, g), (QVector<qint32>{2, 1, mirrorTip}));
}

void tst_KZToolPen::lineAlongNewFaceGoesInTheSameStep()
{
    addGridMesh();
    const int line = kzmesh::addFace(*m_mesh, {0, 1});
    setMode(KZToolPen::TriPolygon);
    clickAt({-20, -10, 0});
    clickAt({0, -10, 0});
    clickAt({-10, -30, 0});
    QVERIFY(!m_mesh->faceAt(line));
    QCOMPARE(m_front.lastStep(), QStringLiteral("Add Polygon"));
    m_front.doc->stack()->undo();
    QVERIFY(m_mesh->faceAt(line));
}

void tst_KZToolPen::triangleOnThePlaneHasNoMirror()
{
    // Seen from the front the plane x = 0 is a line; turn the mesh so that its plane faces the
    // camera: a quarter turn about y maps local x to -z.
    m_mesh->rotation.setRotate(0.0f, 1.0f, 0.0f, float(M_PI) / 2.0f);
    m_front.doc->solution()->editFilter()->symmetry = 1;
    setMode(KZToolPen::TriPolygon);
    clickAt({-30, -30, 0});
    clickAt({30, -30, 0});
    clickAt({0, 30, 0});
    QCOMPARE(m_front.lastStep(), QStringLiteral("Add Polygon"));
    QCOMPARE(kzmesh::liveFaceCount(m_mesh), 1);
}

// --- Lines ----------------------------------------------------------------------------------------

void tst_KZToolPen::lineChainsAndMirrors()
{
    m_mesh->appendVertex({20, 0, 0});
    m_mesh->appendVertex({40, 0, 0});
    kzmesh::addFace(*m_mesh, {0, 1});
    m_front.doc->solution()->editFilter()->symmetry = 1;
    // Clicked points land within half a unit of the aim: the mirror search must reach as far.
    m_front.doc->settings->symmetryMargin = 2000.0f;
    setMode(KZToolPen::LinePolygon);
    const QPointF a = m_front.pixelOf({-20, -20, 0});
    m_front.press(a);
    m_front.release(a);
    m_front.move(a + QPointF(10, 0));
    // To a new point whose mirror vertex (20, 0) exists.
    const int steps = m_front.steps();
    pressAt({-20, 0, 0});
    m_front.release(m_front.pixelOf({-20, 0, 0}));
    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Add Edge Polygon"));
    const int va = vertexAt(m_mesh, {-20, -20, 0});
    const int vb = vertexAt(m_mesh, {-20, 0, 0});
    const int ma = vertexAt(m_mesh, {20, -20, 0});
    QVERIFY(va >= 0 && vb >= 0 && ma >= 0);
    QVERIFY(m_mesh->findLinePolygon(va, vb) >= 0);
    QVERIFY(m_mesh->findLinePolygon(ma, 0) >= 0);
    // One vertex at the mirror point, and no line joins a vertex to itself.
    QCOMPARE(m_mesh->vertexCount(), 5);
    for (const KZFace *face : m_mesh->faces())
        QVERIFY(face->cornerCount != 2 || face->vertexIndices[0] != face->vertexIndices[1]);

    // The next line goes on from b.
    m_front.move(m_front.pixelOf({-30, 10, 0}));
    pressAt({-40, 20, 0});
    m_front.release(m_front.pixelOf({-40, 20, 0}));
    const int vc = vertexAt(m_mesh, {-40, 20, 0});
    QVERIFY(vc >= 0);
    QVERIFY(m_mesh->findLinePolygon(vb, vc) >= 0);
    QVERIFY(m_tool->isDrawing());

    // A line along the plane is its own mirror.
    m_front.press(m_front.pixelOf({0, -50, 0}), Qt::RightButton);
    m_front.release(m_front.pixelOf({0, -50, 0}), Qt::RightButton);
    QVERIFY(!m_tool->isDrawing());
    const int faces = m_mesh->faceCount();
    m_front.click(m_front.pixelOf({0, -50, 0}));
    m_front.move(m_front.pixelOf({0, -60, 0}));
    pressAt({0, -70, 0});
    QCOMPARE(m_mesh->faceCount(), faces + 1);
}

void tst_KZToolPen::shortSecondPressStartsNewLine()
{
    setMode(KZToolPen::LinePolygon);
    const QPointF a = m_front.pixelOf({-20, -20, 0});
    const int steps = m_front.steps();
    m_front.click(a);
    m_front.move(a + QPointF(1, 1));
    m_front.click(a + QPointF(1, 1));
    QCOMPARE(m_front.steps(), steps);
    QVERIFY(m_tool->isDrawing());
    QVERIFY(!m_tool->isDragging());
    QCOMPARE(m_mesh->faceCount(), 0);
}

void tst_KZToolPen::drawingEndsOnCancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("right click") << "right";
    QTest::newRow("deactivation") << "deactivate";
    QTest::newRow("undo") << "undo";
    QTest::newRow("current node") << "node";
    QTest::newRow("mode") << "mode";
}

void tst_KZToolPen::drawingEndsOnCancel()
{
    QFETCH(QString, how);
    addGridMesh();
    // A step to undo.
    m_front.doc->solution()->beginMacro(QStringLiteral("Earlier"));
    m_mesh->addVertex({100, 100, 0});
    m_front.doc->solution()->endMacro();
    setMode(KZToolPen::TriPolygon);
    clickAt({-20, -10, 0});
    clickAt({-50, -50, 0});
    QVERIFY(m_tool->isEditing());
    QVERIFY(m_front.doc->window->undoAction()->signalsBlocked());
    if (how == "right") {
        m_front.press(m_front.pixelOf({0, 0, 0}), Qt::RightButton);
        m_front.release(m_front.pixelOf({0, 0, 0}), Qt::RightButton);
    } else if (how == "deactivate") {
        m_tool->deactivate();
    } else if (how == "undo") {
        m_front.doc->stack()->undo();
    } else if (how == "node") {
        m_front.doc->window->onNodeChanged(nullptr, 0);
    } else {
        setMode(KZToolPen::QuadPolygon);
    }
    QVERIFY(!m_tool->isEditing());
    QVERIFY(!m_tool->isDrawing());
    QVERIFY(m_tool->points().isEmpty());
    QCOMPARE(m_tool->newPointCount(), 0);
    QVERIFY(!m_tool->polygonOverlay()->isVisible());
    QVERIFY(!m_front.doc->window->undoAction()->signalsBlocked());
}

// --- Assign Shader --------------------------------------------------------------------------------

void tst_KZToolPen::assignShaderPaintsFacesAndMirrors()
{
    QWidget panel;
    kzscene::addMaterial(*m_front.doc, panel, QStringLiteral("First"));
    KZNode *shader = kzscene::addMaterial(*m_front.doc, panel, QStringLiteral("Second"));
    const int index = m_front.doc->project()->shaderIndex(shader);
    QVERIFY(index >= 0);
    m_front.doc->solution()->setCurrentShader(shader);
    // A strip of four squares from (-40, 0) to (40, 20): bottom row 0-4, top row 5-9.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i)
            m_mesh->appendVertex({-40.0f + 20.0f * float(i), 20.0f * float(j), 0.0f});
    for (int i = 0; i < 4; ++i)
        kzmesh::addFace(*m_mesh, {i, i + 1, i + 6, i + 5});
    m_front.doc->solution()->editFilter()->symmetry = 1;
    setMode(KZToolPen::AssignShader);
    const int steps = m_front.steps();
    m_front.press(m_front.pixelOf({-30, 10, 0}));
    m_front.move(m_front.pixelOf({-10, 10, 0}), Qt::LeftButton);
    m_front.release(m_front.pixelOf({-10, 10, 0}));
    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Assign Shader"));
    for (int f = 0; f < 4; ++f)
        QCOMPARE(m_mesh->faceAt(f)->shaderIndex, index);
    QVERIFY(!m_tool->isEditing());
    m_front.doc->stack()->undo();
    for (int f = 0; f < 4; ++f)
        QCOMPARE(m_mesh->faceAt(f)->shaderIndex, -1);
}

void tst_KZToolPen::assignShaderWithoutShaderChangesNothing()
{
    kzpick::addSquare(m_mesh, -10, -10, 0, 20);
    m_front.doc->solution()->setCurrentShader(nullptr);
    setMode(KZToolPen::AssignShader);
    const int steps = m_front.steps();
    m_front.click(m_front.pixelOf({0, 0, 0}));
    QCOMPARE(m_front.steps(), steps);
    QCOMPARE(m_mesh->faceAt(0)->shaderIndex, -1);
    QVERIFY(!m_tool->isEditing());
}

void tst_KZToolPen::panelButtonsSetTheMode()
{
    auto *pen = qobject_cast<KZToolPen *>(m_front.doc->solution()->tool(13));
    QVERIFY(pen);
    QVERIFY(pen->isEnabled());
    QCOMPARE(pen->shortcut(), QKeySequence(Qt::Key_F));
    kztoolwidget *panel = m_front.doc->window->toolPanel();
    QVERIFY(panel->page(QStringLiteral("toolPen"))->isEnabled());
    for (int mode = 4; mode >= 0; --mode) {
        auto *button = panel->findChild<QAbstractButton *>(QStringLiteral("toolPen_sub%1").arg(mode));
        QVERIFY(button->isEnabled());
        button->click();
        QCOMPARE(pen->mode(), mode);
    }
    QVERIFY(!panel->findChild<QAbstractButton *>(QStringLiteral("toolPen_sub5"))->isEnabled());
}

// --- Edge to Polygon ------------------------------------------------------------------------------

void tst_KZToolPen::dragEdge(const Vector3 &from, const Vector3 &to, Qt::KeyboardModifiers held)
{
    const QPointF a = m_front.pixelOf(from);
    const QPointF b = m_front.pixelOf(to);
    KZKeyboard::Override keys(held);
    m_front.move(a);
    m_front.press(a);
    m_front.move((a + b) / 2, Qt::LeftButton);
    m_front.move(b, Qt::LeftButton);
    m_front.release(b);
}

QPointF tst_KZToolPen::dragTopEdgeWithCtrl(float y)
{
    const QPointF a = m_front.pixelOf({0, 10, 0});
    const QPointF b = m_front.pixelOf({0, y, 0});
    m_front.move(a);
    m_front.press(a);
    m_front.move((a + b) / 2, Qt::LeftButton);
    KZKeyboard::Override ctrl(Qt::ControlModifier);
    m_front.move(b, Qt::LeftButton);
    return b;
}

void tst_KZToolPen::edgeDragShapes_data()
{
    QTest::addColumn<Vector3>("to");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<Vector3>("far0");
    QTest::addColumn<Vector3>("far1");
    const float h = 10.0f * std::sqrt(0.5f);
    // The top edge of the square (-10..10) is pressed at its middle (0, 10).
    QTest::newRow("sideways") << Vector3(0, 50, 0) << false << Vector3(-10, 50, 0) << Vector3(10, 50, 0);
    QTest::newRow("slanted keeps length, across the drag") << Vector3(30, 40, 0) << false
                                                          << Vector3(30 - h, 40 + h, 0) << Vector3(30 + h, 40 - h, 0);
    QTest::newRow("slanted with Alt translates") << Vector3(30, 40, 0) << true << Vector3(20, 40, 0)
                                                 << Vector3(40, 40, 0);
    QTest::newRow("along the edge translates") << Vector3(40, 10, 0) << false << Vector3(30, 10, 0)
                                               << Vector3(50, 10, 0);
}

void tst_KZToolPen::edgeDragShapes()
{
    QFETCH(Vector3, to);
    QFETCH(bool, alt);
    QFETCH(Vector3, far0);
    QFETCH(Vector3, far1);
    kzpick::addSquare(m_mesh, -10, -10, 0, 20);  // 0 (-10,-10), 1 (10,-10), 2 (10,10), 3 (-10,10)
    setMode(KZToolPen::EdgeToPolygon);
    const int steps = m_front.steps();
    dragEdge({0, 10, 0}, to, alt ? Qt::AltModifier : Qt::NoModifier);
    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Fix QuadPolygon"));
    QVERIFY(!m_tool->isEditing());
    QCOMPARE(kzmesh::liveFaceCount(m_mesh), 2);
    QCOMPARE(m_mesh->vertexCount(), 6);
    // Vertex 4 is the copy of the lower end (2), vertex 5 of the higher (3).
    QVERIFY(kztest::within(m_mesh->vertexPosition(5), far0, 2 * kClickTolerance));
    QVERIFY(kztest::within(m_mesh->vertexPosition(4), far1, 2 * kClickTolerance));
    const int quad = findFace(m_mesh, {2, 3, 4, 5});
    QVERIFY(quad >= 0);
    // Wound as its neighbour across the pressed edge (where the quad has an area).
    const Vector3 normal = m_mesh->faceNormal(m_mesh->faceAt(quad));
    QVERIFY(normal.lengthSquared() == 0.0f || normal.dot(m_mesh->faceNormal(m_mesh->faceAt(0))) > 0.0f);
    m_front.doc->stack()->undo();
    QCOMPARE(kzmesh::liveFaceCount(m_mesh), 1);
}

void tst_KZToolPen::hotEdgesSharingAVertexShareTheNewVertex()
{
    kzpick::addSquare(m_mesh, -10, -10, 0, 20);
    setMode(KZToolPen::EdgeToPolygon);
    const QPointF a = m_front.pixelOf({0, 10, 0});
    const QPointF b = m_front.pixelOf({0, 40, 0});
    m_front.move(a);
    m_front.press(a);
    // The right edge 1-2 is hot as well: both are dragged.
    m_mesh->setEdgeFlags(m_mesh->findEdge(1, 2), KZEdge::Hot);
    m_tool->beginEdgeDrag(m_front.camera);
    m_front.move(b, Qt::LeftButton);
    m_front.release(b);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Fix QuadPolygon"));
    // Three new vertices (copies of 1, 2 and 3), the copy of 2 shared by both quads.
    QCOMPARE(m_mesh->vertexCount(), 7);
    QCOMPARE(kzmesh::liveFaceCount(m_mesh), 3);
    // Copies: 4 of 1, 5 of 2, 6 of 3.
    QVERIFY(findFace(m_mesh, {1, 2, 4, 5}) >= 0);
    QVERIFY(findFace(m_mesh, {2, 3, 5, 6}) >= 0);
    int shared = -1;
    for (int v = 4; v < 7; ++v) {
        int uses = 0;
        for (int f = 1; f < m_mesh->faceCount(); ++f)
            uses += m_mesh->faceAt(f) && cornersOf(m_mesh, f).contains(v) ? 1 : 0;
        if (uses == 2)
            shared = v;
    }
    QCOMPARE(shared, 5);
}

void tst_KZToolPen::edgeSnapWeldsAndRemovesDuplicates()
{
    // Two squares with a gap: the top edge 2-3 of the lower one is dragged onto the bottom edge
    // 4-5 of the upper one; the quad between them is welded in.
    kzpick::addSquare(m_mesh, -10, -10, 0, 20);
    kzpick::addSquare(m_mesh, -10, 30, 0, 20);  // 4 (-10,30), 5 (10,30), 6 (10,50), 7 (-10,50)
    setMode(KZToolPen::EdgeToPolygon);
    const QPointF b = dragTopEdgeWithCtrl(30);
    QVERIFY(m_tool->isFrozen());
    QCOMPARE(m_tool->snaps().size(), 2);
    // Frozen: further moves change nothing.
    m_front.move(b + QPointF(40, 40), Qt::LeftButton);
    const int steps = m_front.steps();
    m_front.release(b + QPointF(40, 40));
    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Fix QuadPolygon"));
    const int bridge = findFace(m_mesh, {2, 3, 4, 5});
    QVERIFY(bridge >= 0);
    QCOMPARE(kzmesh::liveFaceCount(m_mesh), 3);
    m_front.doc->stack()->undo();
    QCOMPARE(kzmesh::liveFaceCount(m_mesh), 2);
}

void tst_KZToolPen::vertexSnapWeldsOneCorner()
{
    kzpick::addSquare(m_mesh, -10, -10, 0, 20);
    m_mesh->appendVertex({14, 40, 0});  // 4, a lone vertex line-bound to 5
    m_mesh->appendVertex({60, 60, 0});
    kzmesh::addFace(*m_mesh, {4, 5});
    setMode(KZToolPen::EdgeToPolygon);
    // The far end of 2 comes to (10, 40), within reach of vertex 4.
    const QPointF b = dragTopEdgeWithCtrl(40);
    QVERIFY(m_tool->isFrozen());
    QCOMPARE(m_tool->snaps().size(), 1);
    m_front.release(b);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Fix QuadPolygon"));
    QVERIFY(findFace(m_mesh, {2, 3, 4, 7}) >= 0 || findFace(m_mesh, {2, 3, 4, 6}) >= 0);
    // The other corner stays a free new vertex at (-10, 40).
    QVERIFY(vertexAt(m_mesh, {-10, 40, 0}) >= 6);
}

void tst_KZToolPen::selfMirrorEdgeHasNoMirrorRecord()
{
    kzpick::addSquare(m_mesh, -10, -10, 0, 20);
    kzpick::addSquare(m_mesh, 20, -10, 0, 20);  // 4 (20,-10), 5 (40,-10), 6 (40,10), 7 (20,10)
    kzpick::addSquare(m_mesh, -40, -10, 0, 20); // 8 (-40,-10), 9 (-20,-10), 10 (-20,10), 11 (-40,10)
    m_front.doc->solution()->editFilter()->symmetry = 1;
    setMode(KZToolPen::EdgeToPolygon);
    // The top edge 2-3 of the middle square is its own mirror.
    m_front.move(m_front.pixelOf({0, 10, 0}));
    m_front.press(m_front.pixelOf({0, 10, 0}));
    QCOMPARE(m_tool->edgeGroups().size(), 1);
    QCOMPARE(m_tool->edgeGroups().first()->records.size(), 1);
    m_front.release(m_front.pixelOf({0, 10, 0}));
    // The top edge 6-7 of the right square has the left square's 10-11 as its mirror.
    dragEdge({30, 10, 0}, {30, 40, 0});
    QCOMPARE(m_tool->edgeGroups().first()->records.size(), 2);
    QVERIFY(vertexAt(m_mesh, {20, 40, 0}) >= 0 && vertexAt(m_mesh, {40, 40, 0}) >= 0);
    QVERIFY(vertexAt(m_mesh, {-20, 40, 0}) >= 0 && vertexAt(m_mesh, {-40, 40, 0}) >= 0);
    QCOMPARE(kzmesh::liveFaceCount(m_mesh), 5);
}

void tst_KZToolPen::mirroredHotEdgesLeaveNoDuplicateQuads()
{
    // Mirror squares left and right of the plane; the right top edge 2-3 is pressed and the left
    // top edge 6-7, its mirror, is hot as well: each gets a record of its own and one as the
    // other's mirror, and the release keeps one quad per edge.
    kzpick::addSquare(m_mesh, 20, -10, 0, 20);   // 0 (20,-10), 1 (40,-10), 2 (40,10), 3 (20,10)
    kzpick::addSquare(m_mesh, -40, -10, 0, 20);  // 4 (-40,-10), 5 (-20,-10), 6 (-20,10), 7 (-40,10)
    m_front.doc->solution()->editFilter()->symmetry = 1;
    setMode(KZToolPen::EdgeToPolygon);
    const QPointF a = m_front.pixelOf({30, 10, 0});
    const QPointF b = m_front.pixelOf({30, 40, 0});
    m_front.move(a);
    m_front.press(a);
    m_mesh->setEdgeFlags(m_mesh->findEdge(6, 7), KZEdge::Hot);
    m_tool->beginEdgeDrag(m_front.camera);
    QCOMPARE(m_tool->edgeGroups().first()->records.size(), 4);
    m_front.move((a + b) / 2, Qt::LeftButton);
    m_front.move(b, Qt::LeftButton);
    const int steps = m_front.steps();
    m_front.release(b);
    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(m_front.lastStep(), QStringLiteral("Fix QuadPolygon"));
    QCOMPARE(kzmesh::liveFaceCount(m_mesh), 4);
    QVERIFY(vertexAt(m_mesh, {-40, 40, 0}) >= 0 && vertexAt(m_mesh, {20, 40, 0}) >= 0);
}

void tst_KZToolPen::snapOnAnotherMeshIsIgnored()
{
    kzpick::addSquare(m_mesh, -10, -10, 0, 20);
    KZMeshNode *other = m_front.addMesh();
    kzpick::addSquare(other, -10, 30, 0, 20);
    m_front.doc->solution()->setCurrentNode(m_mesh);
    QVERIFY(other->isSelected());
    m_mesh->setSelected(true);
    setMode(KZToolPen::EdgeToPolygon);
    const QPointF b = dragTopEdgeWithCtrl(30);
    QVERIFY(!m_tool->isFrozen());
    QVERIFY(m_tool->snaps().isEmpty());
    m_front.release(b);
    QCOMPARE(m_mesh->vertexCount(), 6);
    QCOMPARE(other->vertexCount(), 4);
}

void tst_KZToolPen::pressOnNothingClearsSelection()
{
    kzpick::addSquare(m_mesh, -10, -10, 0, 20);
    m_mesh->setFaceFlags(0, KZFace::Selected);
    m_mesh->gatherSelection();
    setMode(KZToolPen::EdgeToPolygon);
    m_front.press(m_front.pixelOf({100, 100, 0}));
    QVERIFY(m_mesh->faceAt(0)->flags & KZFace::Selected);
    m_front.release(m_front.pixelOf({100, 100, 0}));
    QVERIFY(!(m_mesh->faceAt(0)->flags & KZFace::Selected));
    QCOMPARE(kzmesh::liveFaceCount(m_mesh), 1);
}

KZ_TEST(tst_KZToolPen)
#include "tst_kztoolpen.moc"
