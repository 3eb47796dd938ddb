/*
 * Writes a small script add-on to disk, starts the main window, runs the add-on from its menu and
 * compares project, undo stack and picture before and after. The window belongs to the session
 * folder object, and the helpers reach it through a reference, so they work only once the session
 * has started. The counts and the picture taken before the trigger are the baseline for both the
 * result and its undo.
 */
#include "kzaddonfixture.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"

#include <QUndoStack>

#include <memory>

using kzsession::entry;

// An add-on builds a mesh from vertices and polygons with the scene classes and gives it a new
// basic material: the views show it at once, and Ctrl+Z takes mesh and material back in one step.
class tst_KZScriptBindingSession : public QObject
{
    Q_OBJECT

    kzsession::RestartFolder m_session;
    // A reference to the session's own pointer, so it follows whatever window is put there later.
    // It must stay below m_session, because members are initialised in the order of their
    // declaration.
    std::unique_ptr<kzmainwidget> &m_window = m_session.window;

    QMenu *addonMenu() const { return m_window->findChild<QMenu *>(QStringLiteral("menuAddon")); }
    QUndoStack *stack() const { return m_window->undoStack(); }

    static KZMeshNode *meshNamed(KZProject *project, const QString &name)
    {
        // Deleted meshes are skipped because a mesh can remain in the project's list after an
        // undo, marked as deleted. The null result is what the undo check relies on.
        for (KZMeshNode *mesh : project->meshes()) {
            if (!mesh->isDeleted() && mesh->name() == name)
                return mesh;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { m_session.open(); }
    void cleanupTestCase()
    {
        // The window is destroyed first, then the renderer, and the session is closed last.
        m_window.reset();
        delete KZRenderer::instance();
        m_session.close();
    }

    void anAddonBuildsAShadedMeshThatOneUndoRemoves()
    {
        kzaddontest::AddonFolder addons(m_session.dir.path());
        // The script is written before the session starts. Its corners form a 2 by 2 square around
        // the origin, and the second polygon lists them in reverse, so the two faces point in
        // opposite directions.
        QVERIFY(addons.writeSimple(QStringLiteral("Build Quad"),
                                   "var m = SYS.addMesh();\n"
                                   "m.setName('Scripted');\n"
                                   "m.addVertex(new Vector3(-1, -1, 0));\n"
                                   "m.addVertex(new Vector3(1, -1, 0));\n"
                                   "m.addVertex(new Vector3(1, 1, 0));\n"
                                   "m.addVertex(new Vector3(-1, 1, 0));\n"
                                   "var s = SYS.addBasicShader();\n"
                                   "s.setName('Scripted Shader');\n"
                                   "m.addPolygon([0, 1, 2, 3]).setShader(s);\n"
                                   "m.addPolygon([3, 2, 1, 0]).setShader(s);\n"));
        QVERIFY(m_session.start());
        KZOpenGLWidget *view = kzsession::activeFrontView(*m_window);
        QVERIFY(view && view->camera());
        KZProject *project = m_window->project();
        const int shaders = project->shaderCount();
        const QImage before = view->grabFramebuffer();
        // The origin is the middle of the square, so pixels around this point should change when
        // it appears.
        const QPoint centre = kzsession::pixelOf(view->camera(), zvm::Vector3(0, 0, 0)).toPoint();

        QAction *addon = entry(addonMenu(), QStringLiteral("Build Quad"));
        QVERIFY(addon && addon->isEnabled());
        addon->trigger();
        KZMeshNode *mesh = meshNamed(project, QStringLiteral("Scripted"));
        QVERIFY(mesh);
        QCOMPARE(kzsession::liveVertices(mesh), 4);
        QCOMPARE(kzsession::liveFaces(mesh), 2);
        QCOMPARE(project->shaderCount(), shaders + 1);
        // The old count is the index of the new material: with 3 before, the new one is at index 3
        // and the count becomes 4.
        KZShaderNode *shader = project->shader(shaders);
        QCOMPARE(shader->name(), QStringLiteral("Scripted Shader"));
        QCOMPARE(mesh->faceShaderIndex(0), shaders);
        // The mesh, its vertices, the material and both polygons have to arrive as one undo step,
        // named after the add-on.
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("Build Quad"));
        QVERIFY(kzsession::changedPixelsAround(view->grabFramebuffer(), before, centre) > 40);

        QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stack()->index(), 0);
        QVERIFY(!meshNamed(project, QStringLiteral("Scripted")));
        QCOMPARE(project->shaderCount(), shaders);
        // Compared with the picture taken before the add-on ran, so nothing of the mesh may be
        // left in the view.
        QCOMPARE(kzsession::changedPixelsAround(view->grabFramebuffer(), before, centre), 0);
    }
};

KZ_TEST(tst_KZScriptBindingSession)
#include "tst_kzscriptbindingsession.moc"
