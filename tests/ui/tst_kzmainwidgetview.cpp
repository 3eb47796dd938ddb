/*
 * Drives the camera actions of a hidden main window and checks the cameras through their
 * rotations, view matrices and projected points. A test makes a view active with activate(),
 * changes the scene through the solution and project singletons, then triggers a menu action or
 * calls the window's own method. The checks read the camera straight after the call, without
 * running the event loop in between. The camera of the active view is given a fixed size, so the
 * pixel numbers in the centering tests hold on any screen.
 */
#include "kztest.h"

#include "kzhiddenwindow.h"
#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagselection.h"
#include "scene/kzcameranode.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include "undo/kzbonecommands.h"

#include <QAction>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using zvm::Vector3;

namespace {

// The situations centering is tried in. makeCurrent() builds the one asked for and returns the
// point expected in the middle of the view, so a new value needs a case there and a row in the
// centering data.
enum class Object {
    SelectedVertices,
    AllVertices,
    EmptyMesh,
    Modifier,
    Primitive,
    TagOfMesh,
    Bone,
    ContainerWithBone,
    ContainerWithoutBone,
};

// The centre of this size is pixel (200, 150), which the centering tests write out as numbers.
// Changing the size means changing those too.
const QSize ViewSize(400, 300);

} // namespace

// Lets QTest::addColumn and QFETCH carry the enum. The macro has to stand at global scope, so it
// comes after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Object)

// The View menu's camera actions on the main window: the axis views, the camera box of the views,
// Change View, Reset Camera, Auto Ortho and the centering glide of the active view.
class tst_KZMainWidgetView : public QObject
{
    Q_OBJECT
private:
    // Owns the window and its settings. m_window and m_settings point into it, so they are valid
    // only from init() until cleanup().
    std::unique_ptr<kzsession::HiddenWindow> m_hidden;
    kzmainwidget *m_window = nullptr;
    KZSettings *m_settings = nullptr;

    KZSolution *solution() const { return KZSolution::instance(); }
    KZProject *project() const { return KZProject::instance(); }
    QAction *action(const char *name) const { return m_hidden->action(name); }
    KZOpenGLContainer *views() const { return m_window->viewBox()->container(); }
    // Finds the camera by its type, so it gives the perspective camera whichever view is active.
    KZCameraNode *perspective() const { return project()->findCamera(KZCameraNode::Perspective); }
    // Makes view i active with a camera of the test size.
    KZCameraNode *activate(int view)
    {
        // Calls the handler directly instead of clicking into the view, as the window is hidden.
        views()->onActiveChanged(views()->widget(view));
        KZCameraNode *camera = views()->widget(view)->camera();
        // The matrices are recomputed after the size is set, so that projecting points and reading
        // the view work with 400 x 300.
        camera->setViewportSize(ViewSize.width(), ViewSize.height());
        camera->updateMatrices();
        return camera;
    }
    // A scene mesh of the project, up to date.
    KZMeshNode *addMesh(std::unique_ptr<KZMeshNode> made)
    {
        // The project gets a bare pointer, so the unique_ptr has to let go first. Otherwise the
        // mesh would be deleted at the end of this function while still in the scene.
        KZMeshNode *mesh = made.release();
        project()->addNode(mesh);
        kzmesh::updated(mesh);
        return mesh;
    }
    // Triggers a Create action and reads the new node back as the current one. It fits only
    // actions that leave their node current.
    KZNode *created(const char *actionName)
    {
        action(actionName)->trigger();
        return solution()->currentNode();
    }
    // Builds the object and makes it current; returns the point the view must centre.
    Vector3 makeCurrent(Object object)
    {
        switch (object) {
        case Object::SelectedVertices: {
            KZMeshNode *mesh = addMesh(kzmesh::grid(3));
            // Marks three vertices by hand, so the expected point is their mean and differs from
            // that of an unselected mesh. The flags are written directly, so the selection is
            // gathered afterwards, before the mesh becomes current.
            for (int v : {0, 5, 14})
                mesh->vertexAt(v)->flags |= KZVertex::Selected;
            mesh->gatherSelection();
            solution()->setCurrentNode(mesh);
            return (mesh->vertexPosition(0) + mesh->vertexPosition(5) + mesh->vertexPosition(14)) / 3.0f;
        }
        case Object::AllVertices: {
            KZMeshNode *mesh = addMesh(kzmesh::grid(2));
            // The translation is a decoy: the expected point is still (1, 1, 0), the mean of the
            // vertex positions alone. A view centred with the translation added would end up 40
            // units to the left and fail.
            mesh->translation = Vector3(-40, 0, 0);
            solution()->setCurrentNode(mesh);
            return Vector3(1, 1, 0);
        }
        case Object::EmptyMesh: {
            KZMeshNode *mesh = addMesh(std::make_unique<KZMeshNode>());
            // There are no vertices to average, so the node's translation is the expected point.
            mesh->translation = Vector3(30, -20, 10);
            solution()->setCurrentNode(mesh);
            return mesh->translation;
        }
        case Object::Modifier:
        case Object::Primitive: {
            // Both kinds are expected to be a KZNullNode and differ only in the action that makes
            // them. The action has already made the node current, so only its translation is set
            // here.
            auto *node = qobject_cast<KZNullNode *>(
                created(object == Object::Modifier ? "actionCreateSubdivisionNode" : "actionCreatePrimCube"));
            if (!node)
                return {};
            node->translation = Vector3(25, 15, -5);
            return node->translation;
        }
        case Object::TagOfMesh: {
            KZMeshNode *mesh = addMesh(std::make_unique<KZMeshNode>());
            mesh->translation = Vector3(-12, 8, 3);
            auto *tag = new KZTagSelection;
            mesh->appendTag(tag);
            // Clears the current node first, so that the tag alone can lead to the mesh that owns
            // it.
            solution()->setCurrentNode(nullptr);
            solution()->setCurrentTag(tag);
            return mesh->translation;
        }
        case Object::Bone:
        case Object::ContainerWithBone:
        case Object::ContainerWithoutBone: {
            auto *skeleton = new KZBoneContainer;
            project()->addNode(skeleton);
            // The skeleton and its bone get different places, so the result shows which of the two
            // was centred.
            skeleton->translation = Vector3(7, 7, 7);
            KZBone *bone = skeleton->createBone();
            solution()->pushCommand(new addBoneCommand(skeleton, bone, nullptr));
            bone->translation = Vector3(-30, 40, 5);
            // Runs after the translation is set and before headPosition() is read for the expected
            // point.
            bone->updateShape();
            // This flag separates the two container cases. With the bone selected its head is
            // expected, without it the container's own translation (7, 7, 7).
            bone->setSelected(object != Object::ContainerWithoutBone);
            skeleton->rebuildHierarchy();
            solution()->setCurrentNode(object == Object::Bone ? static_cast<KZNode *>(bone) : skeleton);
            return object == Object::ContainerWithoutBone ? skeleton->translation : bone->headPosition();
        }
        }
        // Reached only for a value outside the enumerators, since every case above returns.
        return {};
    }
    // True when both coordinates are less than half a pixel off: 200.4 matches 200, 200.5 does
    // not. Depth is ignored.
    static bool nearPixel(const Vector3 &pixel, float x, float y) { return std::fabs(pixel.x - x) < 0.5f && std::fabs(pixel.y - y) < 0.5f; }

private slots:
    void init()
    {
        // Runs before each test function and each data row, so no row sees nodes or camera changes
        // of another.
        m_hidden = std::make_unique<kzsession::HiddenWindow>();
        m_window = m_hidden->window.get();
        m_settings = &m_hidden->settings;
        m_settings->autoOrtho = false;
        m_settings->animateCamera = false;
    }
    void cleanup() { m_hidden.reset(); }

    // --- Axis views -----------------------------------------------------------------------------

    void axisViewsTurnThePerspectiveCamera_data()
    {
        // The box value is the number onCameraBoxClicked() takes for the same view as the named
        // action, so one row serves both ways in.
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<int>("boxValue");
        QTest::addColumn<Vector3>("rotation");
        QTest::newRow("Front, F3") << "actionCameraFront" << 1 << Vector3(0, 0, 0);
        QTest::newRow("Back, Shift+F3") << "actionCameraBack" << 2 << Vector3(0, 180, 0);
        QTest::newRow("Right, F1") << "actionCameraRight" << 3 << Vector3(0, 90, 0);
        QTest::newRow("Left, Shift+F1") << "actionCameraLeft" << 4 << Vector3(0, -90, 0);
        QTest::newRow("Top, F2") << "actionCameraTop" << 5 << Vector3(-90, 0, 0);
        QTest::newRow("Bottom, Shift+F2") << "actionCameraBottom" << 6 << Vector3(90, 0, 0);
    }
    void axisViewsTurnThePerspectiveCamera()
    {
        QFETCH(QString, actionName);
        QFETCH(int, boxValue);
        QFETCH(Vector3, rotation);
        // The quad layout with its front view active: the perspective camera turns all the same.
        m_window->viewBox()->setViewLayout(2);
        KZCameraNode *front = activate(5);
        QCOMPARE(front->viewType(), int(KZCameraNode::Front));
        // Kept to show that the active front view does not turn along with the perspective camera.
        const Vector3 frontRotation = front->rotation();
        KZCameraNode *camera = perspective();
        QAction *entry = action(qPrintable(actionName));
        QVERIFY(entry && entry->isEnabled());

        // The first pass uses the menu action, the second the camera box. The camera is turned to
        // (12, 34, 0) before each, so the second pass cannot succeed on what the first one left
        // behind.
        for (int way = 0; way < 2; ++way) {
            camera->setRotation({12, 34, 0});
            camera->updateOrbit();
            if (way == 0)
                entry->trigger();
            else
                m_window->onCameraBoxClicked(boxValue);
            QCOMPARE(camera->rotation(), rotation);
            QCOMPARE(front->rotation(), frontRotation);
            // Auto Ortho is off here, so turning to an axis must keep the perspective projection.
            QVERIFY(!camera->isOrtho());
        }
    }

    void otherCameraBoxValuesDoNothing()
    {
        activate(0);
        KZMeshNode *mesh = addMesh(kzmesh::grid(2));
        mesh->translation = Vector3(50, 0, 0);
        solution()->setCurrentNode(addMesh(std::make_unique<KZMeshNode>()));
        KZCameraNode *camera = perspective();
        camera->setRotation({12, 34, 0});
        camera->updateOrbit();
        const zvm::Matrix4 view = camera->view();
        // 0 and 7 lie next to the axis values 1 to 6, and 1023 and 1025 next to the centering
        // value 1024. A range check that is off by one would show here.
        for (int value : {0, 7, 14, 128, 512, 1023, 1025, -1}) {
            m_window->onCameraBoxClicked(value);
            QVERIFY2(camera->view() == view, qPrintable(QString::number(value)));
            QCOMPARE(camera->rotation(), Vector3(12, 34, 0));
        }
        // 1024 centres the current object.
        m_window->onCameraBoxClicked(1024);
        // Also shows that the comparison in the loop can fail: the same camera does move when a
        // known value arrives.
        QVERIFY(camera->view() != view);
    }

    // --- Change View, Reset Camera, Auto Ortho ----------------------------------------------------

    void changeViewSwitchesTheActiveCamera()
    {
        // One action serves all three cases below; what it does depends on the camera of the
        // active view at the time.
        QAction *change = action("actionCameraChange");
        QVERIFY(change->isEnabled());
        // Perspective: orthographic, then perspective again.
        KZCameraNode *camera = activate(0);
        change->trigger();
        QVERIFY(camera->isOrtho());
        change->trigger();
        QVERIFY(!camera->isOrtho());

        // Top: the bottom view, then the top view again.
        m_window->viewBox()->setViewLayout(2);
        KZCameraNode *top = activate(3);
        QCOMPARE(top->viewType(), int(KZCameraNode::Top));
        change->trigger();
        QVERIFY(top->isReverse());
        QCOMPARE(top->rotation(), KZCameraNode::homeRotation(KZCameraNode::Top, true));
        change->trigger();
        QVERIFY(!top->isReverse());
        QCOMPARE(top->rotation(), KZCameraNode::homeRotation(KZCameraNode::Top, false));

        // The UV camera stays as it is.
        m_window->viewBox()->setViewLayout(1);
        KZCameraNode *uv = activate(1);
        QCOMPARE(uv->viewType(), int(KZCameraNode::UV));
        // The matrix is compared as a whole, so a turn, a pan or a zoom of the UV camera would all
        // be noticed.
        const zvm::Matrix4 view = uv->view();
        const bool ortho = uv->isOrtho();
        change->trigger();
        QVERIFY(uv->view() == view);
        QCOMPARE(uv->isOrtho(), ortho);
        QVERIFY(!uv->isReverse());
    }

    void resetCameraRestoresTheActiveCamerasDefaults()
    {
        m_window->viewBox()->setViewLayout(2);
        KZCameraNode *right = activate(6);
        // A new camera of the same type serves as the source of the defaults, so none are written
        // out here. It needs the same viewport size, because the view matrices are compared for
        // equality.
        KZCameraNode fresh(KZCameraNode::Right);
        fresh.setViewportSize(ViewSize.width(), ViewSize.height());
        fresh.updateMatrices();
        // Moves several properties away from their defaults, then updates the orbit so that the
        // view matrix follows them before the reset.
        right->setReverse(true);
        right->setTarget({5, 6, 7});
        right->setPanOffset({10, 0, 0});
        right->setOrthoScale(right->orthoScale() * 3);
        right->updateOrbit();
        // Kept to show that the reset touches the active camera only.
        const zvm::Matrix4 perspectiveView = perspective()->view();

        QVERIFY(action("actionCameraReset")->isEnabled());
        action("actionCameraReset")->trigger();
        QVERIFY(!right->isReverse());
        QCOMPARE(right->rotation(), fresh.rotation());
        QCOMPARE(right->target(), fresh.target());
        QCOMPARE(right->panOffset(), fresh.panOffset());
        QCOMPARE(right->distance(), fresh.distance());
        QVERIFY(right->view() == fresh.view());
        QVERIFY(perspective()->view() == perspectiveView);
    }

    void autoOrthoIsThePreferenceTheTurnsRead()
    {
        QAction *autoOrtho = action("actionCameraAutoOrtho");
        QVERIFY(autoOrtho->isEnabled() && autoOrtho->isCheckable());
        KZCameraNode *camera = activate(0);
        m_settings->autoOrtho = false;
        // Triggering a checkable action flips its check mark, so mark and setting are both put to
        // off first. The trigger below then has to switch the preference on.
        autoOrtho->setChecked(false);
        autoOrtho->trigger();
        QVERIFY(m_settings->autoOrtho);
        action("actionCameraTop")->trigger();
        QVERIFY(camera->isOrtho());

        autoOrtho->trigger();
        QVERIFY(!m_settings->autoOrtho);
        // The camera is still orthographic from the turn to the top, and Change View brings it
        // back to perspective. Only then does the front turn show that the preference is no longer
        // applied.
        action("actionCameraChange")->trigger();
        QVERIFY(!camera->isOrtho());
        action("actionCameraFront")->trigger();
        QVERIFY(!camera->isOrtho());
    }

    // --- Centering --------------------------------------------------------------------------------

    void centeringPutsTheObjectUnderTheViewCentre_data()
    {
        QTest::addColumn<Object>("object");
        QTest::addColumn<bool>("animate");
        QTest::newRow("mesh: mean of three selected vertices") << Object::SelectedVertices << false;
        QTest::newRow("mesh, gliding") << Object::SelectedVertices << true;
        QTest::newRow("mesh without a selection: mean of all vertices") << Object::AllVertices << false;
        QTest::newRow("mesh without vertices: its translation") << Object::EmptyMesh << false;
        QTest::newRow("modifier: its translation") << Object::Modifier << false;
        QTest::newRow("primitive: its translation") << Object::Primitive << true;
        QTest::newRow("tag: its owner") << Object::TagOfMesh << false;
        QTest::newRow("bone: its head") << Object::Bone << false;
        QTest::newRow("skeleton: its current bone's head") << Object::ContainerWithBone << false;
        QTest::newRow("skeleton without a current bone: its translation") << Object::ContainerWithoutBone << false;
    }
    void centeringPutsTheObjectUnderTheViewCentre()
    {
        QFETCH(Object, object);
        QFETCH(bool, animate);
        m_settings->animateCamera = animate;
        KZCameraNode *camera = activate(0);
        const Vector3 point = makeCurrent(object);
        QVERIFY(!QTest::currentTestFailed());
        // The point must start away from the centre, or the test would pass without any movement.
        QVERIFY(!nearPixel(camera->project(point), 200, 150));
        const Vector3 rotation = camera->rotation();

        const int duration = m_window->centerActiveView();
        // The return value is the glide's length in milliseconds, from 5 to 500, or -1 when the
        // camera moves without animation.
        QVERIFY(animate ? duration >= 5 && duration <= 500 : duration == -1);
        QVERIFY2(nearPixel(camera->project(point), 200, 150),
                 qPrintable(QStringLiteral("%1 %2").arg(camera->project(point).x).arg(camera->project(point).y)));
        // The pixel check ignores depth, so this one makes sure the orbit target is the point
        // itself and not merely on the same line of sight.
        QVERIFY((camera->target() - point).length() < 1e-3f);
        // Centering has to move the camera without turning it.
        QCOMPARE(camera->rotation(), rotation);
    }

    void glideTakesTwiceTheWayInPixels_data()
    {
        // The duration is twice the distance, held between 5 and 500: 60 pixels give 120 and 180
        // give 360, while 0 is raised to 5 and 1000, which would give 2000, is cut to 500.
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("duration");
        QTest::newRow("already centred: at least 5 ms") << 0 << 5;
        QTest::newRow("60 pixels") << 60 << 120;
        QTest::newRow("far: at most 500 ms") << 180 << 360;
        QTest::newRow("very far: at most 500 ms") << 1000 << 500;
    }
    void glideTakesTwiceTheWayInPixels()
    {
        QFETCH(int, pixels);
        QFETCH(int, duration);
        KZCameraNode *camera = activate(0);
        // An empty mesh is centred on its translation, so placing that places the point. For 60
        // pixels it projects to x = 260; for 1000 it is at x = 1200, far outside the 400 pixel
        // wide view.
        KZMeshNode *mesh = addMesh(std::make_unique<KZMeshNode>());
        // The mesh's translation lies the given pixels right of the view centre, at the depth of
        // the orbit point.
        mesh->translation = camera->screenToPlane(200 + pixels, 150, camera->target());
        solution()->setCurrentNode(mesh);
        m_settings->animateCamera = true;
        const Vector3 eye = camera->eyePosition();

        const int taken = m_window->centerActiveView();
        // One millisecond of slack allows for rounding in the projected distance.
        QVERIFY2(std::abs(taken - duration) <= 1, qPrintable(QString::number(taken)));
        QVERIFY(nearPixel(camera->project(mesh->translation), 200, 150));
        // With nothing to travel the glide still reports 5 ms, but the eye has to stay where it
        // was.
        if (pixels == 0)
            QVERIFY((camera->eyePosition() - eye).length() < 1e-3f);
    }

    void centeringWithoutAnObjectDoesNothing()
    {
        KZCameraNode *camera = activate(0);
        const zvm::Matrix4 view = camera->view();
        solution()->setCurrentNode(nullptr);
        // 0 means there was nothing to centre, as distinct from -1 for a move without animation.
        QCOMPARE(m_window->centerActiveView(), 0);
        // A kind without a point of its own.
        solution()->setCurrentNode(created("actionCreateNullNode"));
        QCOMPARE(m_window->centerActiveView(), 0);
        // Checked once at the end, so it covers both calls.
        QVERIFY(camera->view() == view);
    }
};

// The moc file is included after the class because a Q_OBJECT class defined in a .cpp needs its
// generated code in the same file.
KZ_TEST(tst_KZMainWidgetView)
#include "tst_kzmainwidgetview.moc"
