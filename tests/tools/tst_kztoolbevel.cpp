/*
 * Drives the bevel tool over a cube and a two-by-two grid and checks the resulting geometry, undo
 * steps and selection. Each test starts with a new document, front camera and tool, then adds one
 * mesh that the helpers share through a member. The geometry tests set edge flags directly and
 * apply a number, while the gesture tests turn the mesh to the camera, convert world points to
 * pixels and send press, move and release. Results are judged by vertex position, by face counts
 * and by how far the undo stack has grown.
 */
#include "kztest.h"
#include "mesh/kzmeshfixtures.h"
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
#include "scene/kzsolution.h"
#include "tools/kztoolbevel.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <memory>

using zvm::Vector3;

namespace {

// The live vertices at p.
QVector<int> verticesAt(const KZMeshNode *mesh, const Vector3 &p)
{
    // Returning the indices instead of a yes or no lets a test ask for size 1, which proves both
    // that the point exists and that it was not made twice. Empty vertex slots are skipped.
    QVector<int> out;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        if (mesh->vertexAt(v) && kztest::within(mesh->vertexPosition(v), p, 1e-5f))
            out.append(v);
    }
    return out;
}

int facesWith(const KZMeshNode *mesh, int v)
{
    // Counts face corners that refer to v, which equals the number of faces as long as no face
    // names v twice. Null entries in the face list are passed over.
    int n = 0;
    for (const KZFace *face : mesh->faces()) {
        if (!face)
            continue;
        for (int c = 0; c < face->cornerCount; ++c)
            n += face->vertexIndices[c] == v ? 1 : 0;
    }
    return n;
}

void select(KZMeshNode *mesh, std::initializer_list<std::pair<int, int>> edges, float weight = 0.0f)
{
    // Writes the flag and weight straight into the edge record instead of going through the tool.
    // A missing edge fails the running test and ends this helper early.
    for (const auto &pair : edges) {
        KZEdge *edge = mesh->findEdge(pair.first, pair.second);
        QVERIFY(edge);
        edge->flags |= KZEdge::Selected;
        mesh->storeEdgeWeight(edge, weight);
    }
}

} // namespace

class tst_KZToolBevel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boxEdgeLeavesTriangularOpenings();
    void twoEdgesOfOneQuadMeetInAnInsetCorner();
    void slidPointIsSharedAlongOneSide();
    void zeroAmountAndUndo();
    void verticalDragLeavesTheAmountAtZero();
    void altDragFlowSelectsEdges();
    void clickOnEmptySpaceUnselects();

private:
    KZMeshNode *makeMesh(const KZMeshNode &source, float scale = 1.0f);
    void frame();
    QPoint pixel(const Vector3 &world) const;
    void press(const QPoint &at, Qt::KeyboardModifiers held = Qt::NoModifier);
    void move(const QPoint &at, Qt::MouseButtons buttons = Qt::LeftButton);
    void release(const QPoint &at);
    // QUndoStack::count() also includes steps that were undone, so it shows what was pushed and
    // does not drop after an undo. Tests compare it with a count they took earlier.
    int steps() const { return m_doc->stack()->count(); }

    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<KZToolBevel> m_tool;
    // The raw pointers are never deleted by the test. They are set again for each test and must
    // not be used after cleanup() has dropped the document.
    KZOpenGLWidget *m_view = nullptr;
    KZCameraNode *m_camera = nullptr;
    KZMeshNode *m_mesh = nullptr;
};

void tst_KZToolBevel::init()
{
    // Qt Test runs this before each test function. The gizmos are created before the tool becomes
    // current, so the solution is handed a tool that already has them.
    m_doc = std::make_unique<kzscene::Document>();
    m_camera = viewtest::useFrontCamera(m_doc->window->viewBox(), &m_view);
    QVERIFY(m_camera);
    m_tool = std::make_unique<KZToolBevel>();
    m_tool->createGizmos();
    m_doc->solution()->setCurrentTool(m_tool.get());
}

void tst_KZToolBevel::cleanup()
{
    // Teardown runs in the opposite order to init(): the solution lets go of the tool first, then
    // the gizmos and the tool go, and the document they were used with goes last.
    m_doc->solution()->setCurrentTool(nullptr);
    m_tool->deleteGizmos();
    m_tool.reset();
    m_doc.reset();
}

KZMeshNode *tst_KZToolBevel::makeMesh(const KZMeshNode &source, float scale)
{
    // Remembers the mesh in m_mesh, which frame() works on, so frame() has to come after this
    // call. The scale multiplies the source's unit-sized shape, so a grid cell becomes 60 units
    // wide at 60.
    m_mesh = m_doc->addMesh();
    kzmesh::copyInto(m_mesh, source, scale);
    m_mesh->setSelected(true);
    m_mesh->update(m_mesh->dirty());
    return m_mesh;
}

void tst_KZToolBevel::frame()
{
    // The grids are wound away from the front camera: turn every face towards it.
    kzfront::faceTheCamera(m_mesh, m_camera);
}

QPoint tst_KZToolBevel::pixel(const Vector3 &world) const
{
    const Vector3 p = m_camera->project(world);
    // Rounds to the nearest pixel, so the result can be off by up to half a pixel in each
    // direction.
    return QPoint(int(std::lround(p.x)), int(std::lround(p.y)));
}

void tst_KZToolBevel::press(const QPoint &at, Qt::KeyboardModifiers held)
{
    // The override lives until the end of this function, so a held key applies to the press alone.
    // The later move() and release() report no modifier.
    const KZKeyboard::Override keys(held);
    kzfront::toolPress(m_tool.get(), m_view, at, Qt::LeftButton, held);
}

void tst_KZToolBevel::move(const QPoint &at, Qt::MouseButtons buttons)
{
    kzfront::toolMove(m_tool.get(), m_view, at, buttons, Qt::NoModifier);
}

void tst_KZToolBevel::release(const QPoint &at)
{
    kzfront::toolRelease(m_tool.get(), m_view, at, Qt::NoButton, Qt::NoModifier);
}

// --- Geometry -------------------------------------------------------------------------------------

// One edge of a box by 0.2: both faces narrow by 0.2 along their sides, a quad joins them, and the
// side faces keep the old corner, so a triangular opening stays at each end.
void tst_KZToolBevel::boxEdgeLeavesTriangularOpenings()
{
    KZMeshNode *mesh = makeMesh(*kzmesh::cube());
    select(mesh, {{2, 3}});
    const int start = steps();
    m_tool->applyAmount(0.2f);
    QCOMPARE(steps(), start + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Bevel"));
    // The cube's six faces plus the one joining quad.
    QCOMPARE(kzmesh::liveFaceCount(mesh), 7);
    // The edge from vertex 2 to 3 lies at y = 1, z = -1. The face at z = -1 is cut back to y = 1 -
    // 0.2 = 0.8, and the face at y = 1 to z = -0.8.
    const Vector3 corners[4] = {{-1, 0.8f, -1}, {1, 0.8f, -1}, {-1, 1, -0.8f}, {1, 1, -0.8f}};
    for (const Vector3 &p : corners)
        QCOMPARE(verticesAt(mesh, p).size(), 1);
    // The joining quad uses exactly the four new corners.
    int joining = 0;
    for (const KZFace *face : mesh->faces()) {
        if (!face || face->cornerCount != 4)
            continue;
        int onNew = 0;
        // The cube fills indices 0 to 7, so 8 and above are vertices the bevel added. A narrowed
        // face has two of them and the joining quad has four.
        for (int c = 0; c < 4; ++c)
            onNew += face->vertexIndices[c] >= 8 ? 1 : 0;
        joining += onNew == 4 ? 1 : 0;
    }
    QCOMPARE(joining, 1);
    // The side faces still meet at the old corners 2 and 3, which the bevelled faces left.
    QCOMPARE(facesWith(mesh, 2), 1);
    QCOMPARE(facesWith(mesh, 3), 1);
    QVERIFY(!mesh->findEdge(2, 3));
}

void tst_KZToolBevel::twoEdgesOfOneQuadMeetInAnInsetCorner()
{
    KZMeshNode *mesh = makeMesh(*kzmesh::grid(2));
    // Both edges belong to the quad 0, 1, 4, 3 and meet at vertex 4, at (1, 1). Moving each edge
    // inwards by 0.2 puts the shared corner at (0.8, 0.8).
    select(mesh, {{1, 4}, {3, 4}});
    m_tool->applyAmount(0.2f);
    const QVector<int> inset = verticesAt(mesh, Vector3(0.8f, 0.8f, 0.0f));
    QCOMPARE(inset.size(), 1);
    // The inner quad and both bevel quads.
    QCOMPARE(facesWith(mesh, inset.first()), 3);
}

void tst_KZToolBevel::slidPointIsSharedAlongOneSide()
{
    KZMeshNode *mesh = makeMesh(*kzmesh::grid(2));
    // The two edges form one straight line at x = 1 through the middle vertex 4, so the two quads
    // on either side must use the same moved point there.
    select(mesh, {{1, 4}, {4, 7}});
    m_tool->applyAmount(0.2f);
    QCOMPARE(verticesAt(mesh, Vector3(0.8f, 1.0f, 0.0f)).size(), 1);
    QCOMPARE(verticesAt(mesh, Vector3(1.2f, 1.0f, 0.0f)).size(), 1);
    int live = 0;
    for (const KZVertex *vertex : mesh->vertices())
        live += vertex ? 1 : 0;
    // Nine grid vertices stay. Four quads touch the line with two corners each, which would make 8
    // new points, but sharing one at the middle on each side leaves 6.
    QCOMPARE(live, 9 + 6);
}

// Apply with 0 changes nothing; undo of a bevel restores the edge with its selection and weight.
void tst_KZToolBevel::zeroAmountAndUndo()
{
    KZMeshNode *mesh = makeMesh(*kzmesh::cube());
    select(mesh, {{2, 3}}, 0.5f);
    const int start = steps();
    m_tool->applyOption(15, QStringLiteral("applyBevel"), 0.0);
    QCOMPARE(steps(), start);
    // The sign is dropped: -0.3 bevels by 0.3 and pushes a step, whereas the 0.0 above pushed
    // none.
    m_tool->applyOption(15, QStringLiteral("applyBevel"), -0.3);
    QCOMPARE(steps(), start + 1);
    QCOMPARE(m_tool->amount(), 0.3f);
    m_doc->stack()->undo();
    QCOMPARE(kzmesh::liveFaceCount(mesh), 6);
    const KZEdge *edge = mesh->findEdge(2, 3);
    QVERIFY(edge);
    QVERIFY(edge->flags & KZEdge::Selected);
    QCOMPARE(mesh->edgeWeight(edge), 0.5f);
}

// --- Gestures -------------------------------------------------------------------------------------

// Only the world x distance of the drag counts: straight up in a front view bevels by 0.
void tst_KZToolBevel::verticalDragLeavesTheAmountAtZero()
{
    KZMeshNode *mesh = makeMesh(*kzmesh::grid(2), 60.0f);
    frame();
    const QPoint at = pixel(Vector3(60, 30, 0));  // the middle of edge (1, 4)
    QSignalSpy amounts(m_tool.get(), &KZToolBevel::onBevelValueChanged);
    press(at);
    QVERIFY(mesh->findEdge(1, 4)->flags & KZEdge::Selected);
    move(at + QPoint(0, -20));
    QVERIFY(m_tool->isDragging());
    // The preview holds one face for the one selected edge.
    QCOMPARE(m_tool->preview()->faceCount(), 1);
    move(at + QPoint(0, -60));
    // Two moves have produced one signal between them. QCOMPARE on floats is relative, so the
    // comparison with 0 below passes for exactly 0 alone.
    QCOMPARE(amounts.size(), 1);
    QCOMPARE(amounts.last().at(0).toFloat(), 0.0f);
    move(at + QPoint(30, -60));
    QVERIFY(amounts.last().at(0).toFloat() > 0.0f);
    // Read just before the release, so the step counted below is the bevel itself and not the
    // selection made by the press.
    const int start = steps();
    release(at + QPoint(30, -60));
    QCOMPARE(steps(), start + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Bevel"));
    QVERIFY(!mesh->findEdge(1, 4));
}

// Alt-drag paints the edges passed under the circle into the selection, as one step.
void tst_KZToolBevel::altDragFlowSelectsEdges()
{
    KZMeshNode *mesh = makeMesh(*kzmesh::grid(2), 60.0f);
    frame();
    const int start = steps();
    // The path crosses the middles of three edges: (60, 30) on edge (1, 4), (90, 60) on (4, 5) and
    // (120, 90) on (5, 8). Alt is down for the press alone, so flow selection must outlast the
    // key.
    press(pixel(Vector3(60, 30, 0)), Qt::AltModifier);
    QVERIFY(m_tool->isFlowSelecting());
    move(pixel(Vector3(90, 60, 0)));
    move(pixel(Vector3(120, 90, 0)));
    release(pixel(Vector3(120, 90, 0)));
    QCOMPARE(steps(), start + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Flow Select"));
    for (const auto &pair : {std::make_pair(1, 4), std::make_pair(4, 5), std::make_pair(5, 8)})
        QVERIFY(mesh->findEdge(pair.first, pair.second)->flags & KZEdge::Selected);
    // Edge (0, 3) runs along x = 0, 60 units from the nearest point of the path, and shows that
    // the stroke does not select everything.
    QVERIFY(!(mesh->findEdge(0, 3)->flags & KZEdge::Selected));
}

void tst_KZToolBevel::clickOnEmptySpaceUnselects()
{
    KZMeshNode *mesh = makeMesh(*kzmesh::grid(2), 60.0f);
    select(mesh, {{1, 4}, {0, 3}});
    frame();
    // The grid spans 0 to 120 in x and y, so this point is well outside it.
    const QPoint empty = pixel(Vector3(-200, -200, 0));
    press(empty);
    release(empty);
    for (const KZEdge *edge : mesh->edges())
        QVERIFY(!(edge->flags & KZEdge::Selected));
}

KZ_TEST(tst_KZToolBevel)
#include "tst_kztoolbevel.moc"
