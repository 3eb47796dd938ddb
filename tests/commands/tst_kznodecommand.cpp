/*
 * Checks the Polygonize command, which replaces the current primitive with an editable mesh: how
 * it is registered and found by name, what the mesh takes over, when the command refuses, and that
 * the result can be picked and dragged in a view. The tests share m_doc, which init() creates
 * afresh before each test or data row and cleanup() destroys afterwards. Each test adds its node
 * to the project and makes it current before triggering, because the command works on the
 * solution's current node.
 */
#include "kztest.h"

#include "mesh/kzpickfixture.h"
#include "render/viewtestutil.h"

#include "commands/kznodecomcontainer.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimtorusnode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "tools/kztooluniv.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QMenu>
#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Any kind other than plane or torus gives a cube, so a misspelt row name would quietly test the
// cube. The node belongs to no project until the caller adds it.
KZPrimitiveNode *makePrimitive(const QString &kind)
{
    if (kind == QLatin1String("plane"))
        return new KZPrimPlaneNode;
    if (kind == QLatin1String("torus"))
        return new KZPrimTorusNode;
    return new KZPrimCubeNode;
}

} // namespace

class tst_KZNodeCommand : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds init() and cleanup() by name and calls them around every test function and
    // every data row, so renaming either would stop the calls.
    void init();
    void cleanup();
    void registration();
    void polygonize_data();
    void polygonize();
    void polygonizeRefused_data();
    void polygonizeRefused();
    void polygonizedCubeVertexSelectable();

private:
    QAction *polygonizeAction() const;
    QStringList notices() const { return m_doc->window->snackbar()->messages(); }

    std::unique_ptr<kzscene::Document> m_doc;
};

void tst_KZNodeCommand::init()
{
    m_doc = std::make_unique<kzscene::Document>();
}

void tst_KZNodeCommand::cleanup()
{
    // The vertex test leaves a tool current. It is put away while the document still exists,
    // before the reset destroys the solution.
    if (m_doc)
        m_doc->solution()->setCurrentTool(nullptr);
    m_doc.reset();
}

// Looks the action up on each call, because the window, and the action with it, is new for every
// test. Gives null if the container or the command is missing, which registration() checks.
QAction *tst_KZNodeCommand::polygonizeAction() const
{
    KZNodeComContainer *container = m_doc->window->nodeCommands();
    return container ? container->findCommand(QStringLiteral("NodeComPolygonize")) : nullptr;
}

// The command sits in the Nodes menu with its key, is in the application's action list, runs by
// object name for the node family only and becomes the last command.
void tst_KZNodeCommand::registration()
{
    QAction *command = polygonizeAction();
    QVERIFY(command);
    QCOMPARE(command->text(), QStringLiteral("Polygonize"));
    QCOMPARE(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    auto *menu = m_doc->window->findChild<QMenu *>(QStringLiteral("menuNodes"));
    QVERIFY(menu);
    QVERIFY(menu->actions().contains(command));
    QCOMPARE(m_doc->window->nodeCommands()->parent(), menu);
    QVERIFY(m_doc->settings->commandActions.contains(command));

    QAction doLast(QStringLiteral("Do Last Command"));
    // The window is given the address of a local action, so it has to be cleared again at the end
    // of this test; the window lives on until cleanup().
    m_doc->window->setDoLastCommandAction(&doLast);
    auto *cube = new KZPrimCubeNode;
    m_doc->project()->addNode(cube);
    m_doc->solution()->setCurrentNode(cube);
    const int steps = m_doc->stack()->count();
    // Neither call may run anything: the first has the right name with family 1, the second has
    // family 2 with an unknown name. The step count and the last command's text must both stay as
    // they were.
    m_doc->solution()->triggerCommand(QStringLiteral("NodeComPolygonize"), 1);
    m_doc->window->triggerCommand(QStringLiteral("NodeComNothing"), 2);
    QCOMPARE(m_doc->stack()->count(), steps);
    QCOMPARE(doLast.text(), QStringLiteral("Do Last Command"));

    // Name and family now agree, so the command runs once and becomes the last command.
    m_doc->solution()->triggerCommand(QStringLiteral("NodeComPolygonize"), 2);
    QCOMPARE(m_doc->stack()->count(), steps + 1);
    QCOMPARE(m_doc->solution()->lastCommand(), command);
    QCOMPARE(doLast.text(), QStringLiteral("Polygonize"));
    m_doc->window->setDoLastCommandAction(nullptr);
}

void tst_KZNodeCommand::polygonize_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("visible");
    QTest::newRow("cube at the origin") << "cube" << true;
    // A hidden primitive must give a hidden mesh.
    QTest::newRow("hidden plane") << "plane" << false;
    QTest::newRow("torus") << "torus" << true;
}

// The primitive's shape, name and transform go to a new mesh in its tree item, as one undo step.
void tst_KZNodeCommand::polygonize()
{
    QFETCH(QString, kind);
    QFETCH(bool, visible);
    KZPrimitiveNode *primitive = makePrimitive(kind);
    m_doc->project()->addNode(primitive);
    QTreeWidgetItem *item = primitive->item();
    QVERIFY(item);
    // The cube row keeps the default transform; the other rows use a different value on each scale
    // and translation axis, so a mixed-up axis would show.
    if (kind != QLatin1String("cube")) {
        primitive->setScale(Vector3(2.0f, 1.0f, 0.5f));
        // The scalar part comes first: cos 22.5° is 0.9238795 and sin 22.5° is 0.3826834, which
        // makes a 45° turn about Y.
        primitive->setRotation(Quaternion(0.9238795f, 0.0f, 0.3826834f, 0.0f));
        primitive->setTranslation(Vector3(5.0f, -3.0f, 1.0f));
        primitive->regenerate();
    }
    primitive->setVisible(visible);
    // This mesh is still read after the command has run, so the primitive must only be marked
    // deleted then, with its output left intact.
    const KZMeshNode *source = primitive->outputMesh();
    QVERIFY(source && source->vertexCount() > 0 && source->faceCount() > 0);
    m_doc->solution()->setCurrentNode(primitive);
    const int steps = m_doc->stack()->count();

    polygonizeAction()->trigger();

    QCOMPARE(m_doc->stack()->count(), steps + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Polygonize"));
    // The command makes the new mesh current, which is how the test gets hold of it.
    auto *mesh = qobject_cast<KZMeshNode *>(m_doc->solution()->currentNode());
    QVERIFY(mesh);
    // The cast would accept a class derived from KZMeshNode as well; the type value pins it to a
    // plain mesh.
    QCOMPARE(mesh->nodeType(), quint32(N_MESH));
    QVERIFY(m_doc->project()->meshes().contains(mesh));
    QVERIFY(m_doc->project()->treeMeshes().contains(mesh));
    // The mesh takes over the primitive's tree item instead of getting a new one, so the place in
    // the tree is kept and the primitive is left without an item.
    QCOMPARE(mesh->item(), item);
    QVERIFY(primitive->isDeleted());
    QVERIFY(!primitive->item());

    QCOMPARE(mesh->name(), primitive->name());
    QCOMPARE(mesh->isVisible(), visible);
    QVERIFY(!mesh->isLocked());
    QCOMPARE(mesh->scale, primitive->scale);
    QCOMPARE(mesh->rotation, primitive->rotation);
    QCOMPARE(mesh->translation, primitive->translation);
    QCOMPARE(mesh->smoothAngle(), source->smoothAngle());
    QCOMPARE(mesh->vertexCount(), source->vertexCount());
    QCOMPARE(mesh->faceCount(), source->faceCount());
    // Positions are copied as they are, index for index. The transform travels separately in the
    // scale, rotation and translation compared above.
    for (int i = 0; i < source->vertexCount(); ++i)
        QCOMPARE(mesh->vertexPosition(i), source->vertexPosition(i));
    for (int f = 0; f < source->faceCount(); ++f) {
        QCOMPARE(mesh->faceCornerCount(f), source->faceCornerCount(f));
        QCOMPARE(mesh->faceShaderIndex(f), source->faceShaderIndex(f));
        qint32 a[4], b[4];
        mesh->faceVertexIndices(f, a);
        source->faceVertexIndices(f, b);
        zvm::Vector2 ua[4], ub[4];
        mesh->faceUVs(f, ua);
        source->faceUVs(f, ub);
        // Runs to the corner count and not to four, since the fourth slot of a triangle holds
        // nothing to compare.
        for (int c = 0; c < source->faceCornerCount(f); ++c) {
            QCOMPARE(a[c], b[c]);
            QCOMPARE(ua[c].x, ub[c].x);
            QCOMPARE(ua[c].y, ub[c].y);
        }
    }
    // The edge table is built: the mesh can be edited at once.
    QVERIFY(!mesh->edges().isEmpty());

    // One undo brings the primitive back into its item.
    m_doc->window->undoAction()->trigger();
    // An undone command stays on the stack for redo, so the count remains steps + 1 while the
    // index falls back to steps.
    QCOMPARE(m_doc->stack()->count(), steps + 1);
    QCOMPARE(m_doc->stack()->index(), steps);
    QCOMPARE(primitive->item(), item);
    QVERIFY(!primitive->isDeleted());
    QVERIFY(mesh->isDeleted());
    QVERIFY(!m_doc->project()->treeMeshes().contains(mesh));
    QVERIFY(m_doc->project()->treePrimitives().contains(primitive));
    // Redo must bring back the same mesh object in the same item, not build another.
    m_doc->stack()->redo();
    QCOMPARE(mesh->item(), item);
    QVERIFY(primitive->isDeleted());
}

void tst_KZNodeCommand::polygonizeRefused_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("notice");
    QTest::newRow("nothing current") << "none" << "Primitive Selection not found.";
    QTest::newRow("mesh") << "mesh" << "Primitive Selection not found.";
    QTest::newRow("locked primitive") << "locked" << "";
}

// Anything but an unlocked primitive changes nothing and makes no undo step.
void tst_KZNodeCommand::polygonizeRefused()
{
    QFETCH(QString, current);
    QFETCH(QString, notice);
    // Stays null in the "none" row, which then clears the current node.
    KZNode *node = nullptr;
    if (current == QLatin1String("mesh")) {
        node = m_doc->addMesh();
    } else if (current == QLatin1String("locked")) {
        auto *cube = new KZPrimCubeNode;
        m_doc->project()->addNode(cube);
        cube->setLocked(true);
        node = cube;
    }
    m_doc->solution()->setCurrentNode(node);
    const int steps = m_doc->stack()->count();
    // Taken after the setup, so in the "mesh" row it already includes the mesh added above.
    const int meshes = m_doc->project()->meshes().size();

    polygonizeAction()->trigger();

    QCOMPARE(m_doc->stack()->count(), steps);
    QCOMPARE(m_doc->project()->meshes().size(), meshes);
    QCOMPARE(m_doc->solution()->currentNode(), node);
    // The whole list is compared: an empty column expects no notices, any other exactly one.
    QCOMPARE(notices(), notice.isEmpty() ? QStringList() : QStringList(notice));
    // A cast from null gives null, so the row without a node skips this check.
    if (auto *container = qobject_cast<KZContainerNode *>(node))
        QVERIFY(!container->isDeleted());
}

// Create > Cube, Polygonize, then the universal tool picks and moves one of the cube's vertices.
void tst_KZNodeCommand::polygonizedCubeVertexSelectable()
{
    // Filled in by useFrontCamera() with the view that receives the mouse events below.
    KZOpenGLWidget *view = nullptr;
    KZCameraNode *camera = viewtest::useFrontCamera(m_doc->window->viewBox(), &view);
    QVERIFY(camera);

    auto *cube = new KZPrimCubeNode;
    m_doc->project()->addNode(cube);
    m_doc->solution()->setCurrentNode(cube);
    polygonizeAction()->trigger();
    auto *mesh = qobject_cast<KZMeshNode *>(m_doc->solution()->currentNode());
    QVERIFY(mesh);
    QVERIFY(mesh->isSelected());

    auto *tool = qobject_cast<KZToolUniv *>(m_doc->solution()->tool(6));
    QVERIFY(tool);
    m_doc->window->createToolGizmos();
    m_doc->solution()->setCurrentTool(tool);
    // Take a vertex of the face nearest the front camera.
    kzpick::prepare(mesh, camera);
    tool->updateOverlay(view);
    // Finds the vertex with the smallest screen depth. The strict comparison keeps the lowest
    // index when several are equally near.
    int v = 0;
    for (int i = 1; i < mesh->vertexCount(); ++i) {
        if (mesh->vertexAt(i)->screen.z < mesh->vertexAt(v)->screen.z)
            v = i;
    }
    const Vector3 before = mesh->vertexPosition(v);
    // Rounded to whole pixels, which puts the pointer at most half a pixel from the vertex on each
    // axis.
    const QPointF at(std::round(mesh->vertexAt(v)->screen.x), std::round(mesh->vertexAt(v)->screen.y));
    // Press and release at one point make a click, which must select the vertex before the drag
    // can move it.
    viewtest::press(view, at, Qt::LeftButton);
    viewtest::release(view, at, Qt::LeftButton);
    QVERIFY(mesh->vertexAt(v)->flags & 0x08);

    // The click has changed the selection, so screen data and overlay are brought up to date
    // before the drag starts from the same point.
    kzpick::prepare(mesh, camera);
    tool->updateOverlay(view);
    viewtest::press(view, at, Qt::LeftButton);
    // The pointer goes 40 pixels right in two moves with the button held, so the tool sees a drag
    // and not a click.
    viewtest::move(view, at + QPointF(20, 0), Qt::LeftButton);
    viewtest::move(view, at + QPointF(40, 0), Qt::LeftButton);
    viewtest::release(view, at + QPointF(40, 0), Qt::LeftButton);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Move Selection"));
    // Only the direction is checked; how far 40 pixels carry the vertex depends on the camera.
    QVERIFY(mesh->vertexPosition(v).x > before.x);
}

KZ_TEST(tst_KZNodeCommand)
#include "tst_kznodecommand.moc"
