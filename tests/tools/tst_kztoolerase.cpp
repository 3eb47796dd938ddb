#include "kztest.h"
#include "kzfrontview.h"
#include "kznear.h"

#include "mesh/kzmeshfixtures.h"
#include "scene/kzselectionmodes.h"
#include "tools/kztoolerase.h"
#include "tools/kztoolmesh.h"

#include <QAction>
#include <QUndoStack>

using zvm::Vector3;


namespace {

// A 4 x 4 grid of squares of size 20 from (-40, -40) to (40, 40), symmetric about x = 0: vertex
// i + 5 j at (-40 + 20 i, -40 + 20 j, 0), face i + 4 j. Face 16 is a square straddling x = 0
// above the grid (vertices 25 to 28); faces 17 and 18 are line polygons along the bottom edges
// 0-1 and 3-4, mirror images of each other.
void buildScene(KZMeshNode *mesh)
{
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i)
            mesh->appendVertex({-40.0f + 20.0f * float(i), -40.0f + 20.0f * float(j), 0.0f});
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            kzmesh::addFace(*mesh, {i + 5 * j, i + 1 + 5 * j, i + 1 + 5 * (j + 1), i + 5 * (j + 1)});
    kzpick::addSquare(mesh, -10.0f, 60.0f, 0.0f, 20.0f);
    kzmesh::addFace(*mesh, {0, 1});
    kzmesh::addFace(*mesh, {3, 4});
}

QSet<int> liveFaces(const KZMeshNode *mesh)
{
    QSet<int> out;
    for (int f = 0; f < mesh->faceCount(); ++f)
        if (mesh->faceAt(f))
            out.insert(f);
    return out;
}

QSet<int> liveVertices(const KZMeshNode *mesh)
{
    QSet<int> out;
    for (int v = 0; v < mesh->vertexCount(); ++v)
        if (mesh->vertexAt(v))
            out.insert(v);
    return out;
}

} // namespace

class tst_KZToolErase : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void clickDeletesWithMirror_data();
    void clickDeletesWithMirror();
    void heldButtonNeitherPicksNorNavigates();
    void ignoredPresses();
    void symmetryOverlayFollowsCurrentMesh();
    void mainWindowEraseTool();

private:
    kzfront::FrontView m_front;
    std::unique_ptr<KZToolErase> m_tool;
    KZMeshNode *m_mesh = nullptr;
};

void tst_KZToolErase::init()
{
    m_tool = std::make_unique<KZToolErase>();
    QVERIFY(m_front.open(m_tool.get()));
    m_mesh = m_front.addMesh();
    buildScene(m_mesh);
    m_front.doc->solution()->setCurrentNode(m_mesh);
}

void tst_KZToolErase::cleanup()
{
    m_front.close();
    m_tool.reset();
}

void tst_KZToolErase::clickDeletesWithMirror_data()
{
    QTest::addColumn<Vector3>("at");
    QTest::addColumn<bool>("symmetry");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QList<int>>("goneVertices");
    QTest::addColumn<QList<int>>("goneFaces");
    QTest::addColumn<int>("deletions");

    // Vertex 11 at (-20, 0) with its four faces; its mirror is vertex 13.
    QTest::newRow("vertex") << Vector3(-20, 0, 0) << false << "Delete Vertex" << QList<int>{11}
                            << QList<int>{4, 5, 8, 9} << 5;
    QTest::newRow("vertex, mirrored") << Vector3(-20, 0, 0) << true << "Delete Vertex" << QList<int>{11, 13}
                                      << QList<int>{4, 5, 8, 9, 6, 7, 10, 11} << 10;
    // On the plane the search skips the vertex itself and finds no other: only it goes.
    QTest::newRow("vertex on the plane") << Vector3(0, 0, 0) << true << "Delete Vertex" << QList<int>{12}
                                         << QList<int>{5, 6, 9, 10} << 5;
    QTest::newRow("face") << Vector3(-30, -10, 0) << false << "Delete Face" << QList<int>{} << QList<int>{4} << 1;
    QTest::newRow("face, mirrored") << Vector3(-30, -10, 0) << true << "Delete Face" << QList<int>{}
                                    << QList<int>{4, 7} << 2;
    // A face across the plane is its own mirror image.
    QTest::newRow("face on the plane") << Vector3(0, 70, 0) << true << "Delete Face" << QList<int>{}
                                       << QList<int>{16} << 1;
    // An edge carrying a line polygon loses only the line polygon (and its mirror).
    QTest::newRow("line polygon") << Vector3(-30, -40, 0) << false << "Delete Edge" << QList<int>{}
                                  << QList<int>{17} << 1;
    QTest::newRow("line polygon, mirrored") << Vector3(-30, -40, 0) << true << "Delete Edge" << QList<int>{}
                                            << QList<int>{17, 18} << 2;
    // Vertical edge 1-6 between faces 0 and 1, mirrored by the edge 3-8 between faces 3 and 2.
    QTest::newRow("edge") << Vector3(-20, -30, 0) << false << "Delete Edge" << QList<int>{}
                          << QList<int>{0, 1} << 2;
    QTest::newRow("edge, mirrored") << Vector3(-20, -30, 0) << true << "Delete Edge" << QList<int>{}
                                    << QList<int>{0, 1, 2, 3} << 4;
    // Edge 7-12 on the plane between faces 5 and 6, which mirror each other: the first pass takes
    // face 6 as the mirror of 5, the second pass face 5; two deletions in all.
    QTest::newRow("edge between mirror faces") << Vector3(0, -10, 0) << true << "Delete Edge" << QList<int>{}
                                               << QList<int>{5, 6} << 2;
}

void tst_KZToolErase::clickDeletesWithMirror()
{
    QFETCH(Vector3, at);
    QFETCH(bool, symmetry);
    QFETCH(QString, step);
    QFETCH(QList<int>, goneVertices);
    QFETCH(QList<int>, goneFaces);
    QFETCH(int, deletions);
    m_front.doc->solution()->editFilter()->symmetry = symmetry ? 1 : 0;
    const QSet<int> vertices = liveVertices(m_mesh);
    const QSet<int> faces = liveFaces(m_mesh);
    const int steps = m_front.steps();

    m_front.press(m_front.pixelOf(at));
    QVERIFY(m_tool->isEditing());
    m_front.release(m_front.pixelOf(at));
    QVERIFY(!m_tool->isEditing());

    QCOMPARE(m_front.steps(), steps + 1);
    QCOMPARE(m_front.lastStep(), step);
    QCOMPARE(m_front.lastStepSize(), deletions);
    QSet<int> expectedVertices = vertices;
    for (int v : goneVertices)
        expectedVertices.remove(v);
    QSet<int> expectedFaces = faces;
    for (int f : goneFaces)
        expectedFaces.remove(f);
    QCOMPARE(liveVertices(m_mesh), expectedVertices);
    QCOMPARE(liveFaces(m_mesh), expectedFaces);

    m_front.doc->stack()->undo();
    QCOMPARE(liveVertices(m_mesh), vertices);
    QCOMPARE(liveFaces(m_mesh), faces);
}

void tst_KZToolErase::heldButtonNeitherPicksNorNavigates()
{
    const QPointF at = m_front.pixelOf({-30, -10, 0});
    m_front.press(at);
    const Vector3 target = m_front.camera->target();
    const Vector3 rotation = m_front.camera->rotation();
    // Over vertex 0 with the button held: no hot mark, no orbit.
    m_front.move(m_front.pixelOf({-40, -40, 0}), Qt::LeftButton);
    m_front.move(m_front.pixelOf({-40, -40, 0}) + QPointF(30, 30), Qt::LeftButton);
    QVERIFY(!(m_mesh->vertexAt(0)->flags & KZVertex::Hot));
    QVERIFY(kztest::within(m_front.camera->target(), target, 1e-6f));
    QVERIFY(kztest::within(m_front.camera->rotation(), rotation, 1e-6f));
    m_front.release(at);
    // Hovering again marks what a click would take.
    m_front.move(m_front.pixelOf({-40, -40, 0}));
    QVERIFY(m_mesh->vertexAt(0)->flags & KZVertex::Hot);
}

void tst_KZToolErase::ignoredPresses()
{
    const int steps = m_front.steps();
    // Empty space.
    m_front.click(m_front.pixelOf({200, 0, 0}));
    // The right button.
    m_front.press(m_front.pixelOf({-30, -10, 0}), Qt::RightButton);
    m_front.release(m_front.pixelOf({-30, -10, 0}), Qt::RightButton);
    // A locked mesh.
    m_mesh->setLocked(true);
    m_front.click(m_front.pixelOf({-30, -10, 0}));
    QCOMPARE(m_front.steps(), steps);
    QVERIFY(m_mesh->faceAt(4));
    QVERIFY(!m_tool->isEditing());
}

void tst_KZToolErase::symmetryOverlayFollowsCurrentMesh()
{
    KZMeshNode *grid = m_tool->symmetryGrid()->mesh();
    m_mesh->translation = Vector3(5, 0, 0);
    m_front.doc->solution()->editFilter()->symmetry = 1;
    m_tool->updateOverlay(m_front.view);
    QVERIFY(grid->isVisible());
    QVERIFY(kztest::within(m_tool->symmetryGrid()->translation(), Vector3(5, 0, 0), 1e-6f));
    m_front.doc->solution()->editFilter()->symmetry = 0;
    m_tool->updateOverlay(m_front.view);
    QVERIFY(!grid->isVisible());
    m_front.doc->solution()->editFilter()->symmetry = 1;
    m_front.doc->solution()->setCurrentNode(nullptr);
    m_tool->updateOverlay(m_front.view);
    QVERIFY(!grid->isVisible());
}

void tst_KZToolErase::mainWindowEraseTool()
{
    auto *tool = qobject_cast<KZToolErase *>(m_front.doc->solution()->tool(5));
    QVERIFY(tool);
    QVERIFY(tool->isEnabled());
    QCOMPARE(tool->shortcut(), QKeySequence(Qt::Key_D));
    QCOMPARE(tool->objectName(), QStringLiteral("toolErase"));
    m_front.doc->window->createToolGizmos();
    tool->mousePressEvent(nullptr);
    QCOMPARE(m_front.doc->solution()->currentTool(), tool);
    m_front.tool = tool;
    m_front.click(m_front.pixelOf({-30, -10, 0}));
    QVERIFY(!m_mesh->faceAt(4));
    m_front.doc->window->undoAction()->trigger();
    QVERIFY(m_mesh->faceAt(4));
    m_front.doc->solution()->setCurrentTool(m_tool.get());
    m_front.tool = m_tool.get();
}

KZ_TEST(tst_KZToolErase)
#include "tst_kztoolerase.moc"
