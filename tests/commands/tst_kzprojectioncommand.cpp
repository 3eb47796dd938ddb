/*
 * Triggers the main window's projection action on small hand-built meshes and checks where
 * vertices land, which ones stay, and what the undo stack and snackbar hold. A test first puts a
 * camera into the view with useCamera, then adds its meshes and prepares them for that camera, and
 * only then triggers the action. The document and view are shared members that are set up anew
 * around each test.
 */
#include "kztest.h"

#include "kzscenefixture.h"
#include "mesh/kzpickfixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QUndoStack>

#include <cmath>

using namespace kzscene;
using zvm::Vector3;

namespace {

// A target of two squares of the given size at depth z, one per winding, so that one faces
// whichever camera looks at it.
KZMeshNode *addTarget(Document &doc, const QString &name, float z, float half)
{
    auto *mesh = new KZMeshNode;
    mesh->setName(name);
    // With half = 3 the square runs from -3 to 3 in x and y.
    kzpick::addSquare(mesh, -half, -half, z, 2.0f * half);
    // The same four vertices in opposite order. The literal indices hold because the mesh is new,
    // so its square has vertices 0 to 3.
    const qint32 back[4] = {0, 3, 2, 1};
    mesh->appendFace(4, back);
    doc.project()->addNode(mesh);
    mesh->update(mesh->dirty());
    return mesh;
}

} // namespace

class tst_KZProjectionCommand : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so both projection rows
    // start from a new document.
    void init()
    {
        m_doc = std::make_unique<Document>();
        m_view = m_doc->window->viewBox()->container()->widget(0);
        m_view->setActive(true);
    }
    // m_view keeps its old value here and must not be used until init sets it again.
    void cleanup() { m_doc.reset(); }

    void projection_data()
    {
        QTest::addColumn<int>("viewKind");
        QTest::newRow("orthographic front") << int(KZCameraNode::Front);
        QTest::newRow("perspective") << int(KZCameraNode::Perspective);
    }

    // Vertices over the target land on its face along the view ray, seen at the same pixel;
    // one behind the camera and one over empty space stay; hidden meshes and meshes that feed a
    // modifier are never targets; one undo restores every vertex.
    void projection()
    {
        QFETCH(int, viewKind);
        KZCameraNode *camera = useCamera(viewKind);
        QVERIFY(camera);

        KZMeshNode *target = addTarget(*m_doc, QStringLiteral("Target"), 0.0f, 3.0f);
        // This square and the feeding one lie between the vertices (z -0.5 and -0.4) and the
        // target at z 0. Landing on either would give z -0.2 or -0.1 and fail the depth check
        // below.
        KZMeshNode *hidden = addTarget(*m_doc, QStringLiteral("Hidden"), -0.2f, 3.0f);
        hidden->setVisible(false);
        KZMeshNode *feeding = addTarget(*m_doc, QStringLiteral("Feeding"), -0.1f, 3.0f);
        auto *modifier = m_doc->insert(feeding, new TestModifier);
        if (!feeding->hasModifiers())
            feeding->appendModifierStackEntry({true, modifier});

        auto *mesh = new KZMeshNode;
        mesh->setName(QStringLiteral("Wrap"));
        const int over = mesh->appendVertex({0.1f, 0.2f, -0.5f});
        const int over2 = mesh->appendVertex({-0.3f, 0.1f, -0.4f});
        // Starts at the same position as the first vertex, so only the screen position written
        // below can make the outcome differ.
        const int empty = mesh->appendVertex({0.1f, 0.2f, -0.5f});
        const int behind = mesh->appendVertex({0.0f, 0.0f, -0.5f});
        const qint32 corners[3] = {over, over2, empty};
        mesh->appendFace(3, corners);
        m_doc->project()->addNode(mesh);
        mesh->update(mesh->dirty());
        for (int v : {over, over2, empty, behind})
            mesh->vertexAt(v)->flags |= KZVertex::Selected;
        m_doc->solution()->setCurrentNode(mesh);

        // Must come before the screen values are overwritten, because preparing fills those same
        // fields.
        for (KZMeshNode *m : {target, hidden, feeding, mesh})
            kzpick::prepare(m, camera);
        // Over empty space and behind the camera, as the screen projection would leave them.
        mesh->vertexAt(empty)->screen = Vector3(2.0f, 2.0f, mesh->vertexAt(empty)->screen.z);
        // x and y stay as prepared, so the negative depth alone sets this vertex apart.
        mesh->vertexAt(behind)->screen.z = -1.0f;
        const Vector3 screens[2] = {mesh->vertexAt(over)->screen, mesh->vertexAt(over2)->screen};
        QVERIFY(screens[0].z > 0.0f);
        const Vector3 before[4] = {mesh->vertexPosition(over), mesh->vertexPosition(over2),
                                   mesh->vertexPosition(empty), mesh->vertexPosition(behind)};

        const int steps = m_doc->stack()->count();
        projectionAction()->trigger();
        QCOMPARE(m_doc->stack()->count(), steps + 1);
        QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Projection"));
        for (int k = 0; k < 2; ++k) {
            const int v = k == 0 ? over : over2;
            const Vector3 p = mesh->vertexPosition(v);
            QVERIFY2(std::abs(p.z) < 1e-4f, qPrintable(QString::number(p.z)));
            // Pixels are compared rather than x and y, since in perspective a point moving along
            // its view ray can change both and still be seen at the same place.
            const Vector3 seen = camera->project(p);
            QVERIFY(std::abs(seen.x - screens[k].x) < 0.05f);
            QVERIFY(std::abs(seen.y - screens[k].y) < 0.05f);
        }
        QCOMPARE(mesh->vertexPosition(empty), before[2]);
        QCOMPARE(mesh->vertexPosition(behind), before[3]);

        m_doc->stack()->undo();
        QCOMPARE(mesh->vertexPosition(over), before[0]);
        QCOMPARE(mesh->vertexPosition(over2), before[1]);
    }

    // The UV view moves nothing; neither does a current mesh without selected vertices, which
    // says so.
    void refusals()
    {
        KZCameraNode *camera = useCamera(KZCameraNode::UV);
        QVERIFY(camera);
        KZMeshNode *target = addTarget(*m_doc, QStringLiteral("Target"), 0.0f, 3.0f);
        auto *mesh = new KZMeshNode;
        mesh->appendVertex({0.1f, 0.2f, -0.5f});
        m_doc->project()->addNode(mesh);
        m_doc->solution()->setCurrentNode(mesh);
        // Taken after the nodes are added, so the later comparisons cover just the triggers.
        const int steps = m_doc->stack()->count();
        projectionAction()->trigger();
        QCOMPARE(m_doc->window->snackbar()->messages(), QStringList("Vertex Selection not found."));
        // With a vertex selected, the missing selection can no longer be what stops the command;
        // the UV camera remains.
        mesh->vertexAt(0)->flags |= KZVertex::Selected;
        kzpick::prepare(target, camera);
        kzpick::prepare(mesh, camera);
        projectionAction()->trigger();
        QCOMPARE(m_doc->stack()->count(), steps);
        m_doc->solution()->setCurrentNode(target);
        target->setLocked(true);
        projectionAction()->trigger();
        m_doc->solution()->setCurrentNode(nullptr);
        projectionAction()->trigger();
        // Checks the latest message because the list already holds the vertex notice from the
        // first trigger.
        QCOMPARE(m_doc->window->snackbar()->messages().last(), QStringLiteral("Node Selection not found."));
        QCOMPARE(m_doc->stack()->count(), steps);
    }

private:
    QAction *projectionAction() const
    {
        return m_doc->window->findChild<QAction *>(QStringLiteral("NodeComProjection"));
    }
    // Activates the first camera of the given view type, or returns null if there is none, which
    // callers check with QVERIFY.
    KZCameraNode *useCamera(int viewKind)
    {
        for (KZCameraNode *c : m_doc->window->viewBox()->cameras()) {
            if (c && c->viewType() == viewKind) {
                m_view->setCamera(c);
                // The size is set before the matrices are updated, so that they are computed for a
                // fixed 640 by 480 viewport.
                c->setViewportSize(640, 480);
                c->updateMatrices();
                return c;
            }
        }
        return nullptr;
    }

    std::unique_ptr<Document> m_doc;
    KZOpenGLWidget *m_view = nullptr;
};

KZ_TEST(tst_KZProjectionCommand)
#include "tst_kzprojectioncommand.moc"
