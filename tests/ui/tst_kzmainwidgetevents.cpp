/*
 * Sends synthetic drag, drop, key and mouse events to the main window and checks what becomes of
 * the project, the undo stack, the dialogs asked and the camera. A fresh window with its own
 * temporary folder and settings is built before each test and torn down in a fixed order after it.
 * Project files are not really read or written: two callbacks record the names and report success.
 * Scripted dialogs supply the answers to prompts, so no test waits for a user. Tests that depend
 * on focus or on real view sizes show and activate the window first; the others work on the hidden
 * one.
 */
#include "kztest.h"
#include "io/kzmotionfixture.h"

#include "mesh/kzpickfixture.h"

#include "app/kzapplication.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzpreferenceseditor.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "scene/kzundocommand.h"
#include "ui/kzmainwidget.h"
#include "ui/kzpreferenceswidget.h"
#include "ui/kzshaderwidget.h"
#include "ui/kztexturewidget.h"
#include "widgets/kzdockwidget.h"

#include "kzscripteddialogs.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// A step that changes no data and merely reports its redo and undo to the base class. Pushing it,
// which makes QUndoStack call redo() at once, is how a test gets a modified document.
class ChangeCommand : public KZUndoCommand
{
public:
    ChangeCommand() { setText(QStringLiteral("Change")); }
    void redo() override { countRedo(); }
    void undo() override { countUndo(); }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the watched widget still paints as usual.
        return false;
    }
};

} // namespace

// What the main window does with dropped files and material tiles, with shortcut keys while a
// text field has the focus, with clicks into docks, and how it turns the camera.
class tst_KZMainWidgetEvents : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Keeps its files in m_dir's folder, so the folder has to be created before it and removed
    // after it.
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;
    std::unique_ptr<KZScriptedDialogs> m_dialogs;
    std::unique_ptr<QWidget> m_panel;   // stands in for the material panel
    // Bare file names, in call order, of what the window asked to have opened; m_writes does the
    // same for saving.
    QStringList m_reads;
    QStringList m_writes;

    KZSolution *solution() const { return KZSolution::instance(); }
    KZProject *project() const { return KZProject::instance(); }
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Needed before tests on focus, since QApplication::focusWidget() reports a widget only in an
    // active window. A failed wait marks the test as failed but returns from this helper alone, so
    // the caller still runs on.
    void showWindow()
    {
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    // Takes ownership of the data and frees it on return. Both events are sent synchronously, so
    // they may live on the stack and borrow the data. The position is in main window coordinates.
    void drop(QMimeData *data, const QPoint &position = QPoint(10, 10))
    {
        std::unique_ptr<QMimeData> owned(data);
        // A drop reaches the widget that accepted the drag's entry.
        QDragEnterEvent enter(position, Qt::CopyAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &enter);
        QDropEvent event(position, Qt::CopyAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &event);
    }
    // Puts all names into one drop, in the given order, because the window's choice depends on
    // which comes first. The files need not exist.
    void dropFiles(const QStringList &names)
    {
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QString &name : names)
            urls << QUrl::fromLocalFile(path(name));
        data->setUrls(urls);
        drop(data);
    }
    void writeImage(const QString &name)
    {
        // A new QImage has undefined pixels, hence the fill. The 8 by 8 size is what the texture
        // test later expects of the tile's image.
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path(name), "PNG"));
    }
    // The tile is a child of m_panel and goes away with it. The node handed back belongs to the
    // tile, so it must not be deleted by the caller.
    KZShaderNode *addMaterial()
    {
        auto *tile = new KZShaderItem(N_BASICSHADER, m_panel.get());
        project()->addNode(tile->node());
        return qobject_cast<KZShaderNode *>(tile->node());
    }
    KZOpenGLWidget *activeView() const { return m_window->viewBox()->container()->activeView(); }

private slots:
    // Builds the fixture in order of need: folder, settings, dialogs, then the window. Both lists
    // are emptied too, because QTest uses the same object for all tests and data rows.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<KZSettings>();
        m_settings->setFolder(m_dir->path());
        m_dialogs = std::make_unique<KZScriptedDialogs>();
        m_window = std::make_unique<kzmainwidget>();
        m_panel = std::make_unique<QWidget>();
        m_reads.clear();
        m_writes.clear();
        // Replaces file reading and writing for the solution. The reader still starts a new
        // document, as an opened file would replace the old one, and both return true so that the
        // window takes the success path.
        solution()->setFileAccess(
            [this](const QString &file) {
                m_reads << QFileInfo(file).fileName();
                solution()->newDocument();
                return true;
            },
            [this](const QString &file, float) {
                m_writes << QFileInfo(file).fileName();
                return true;
            });
    }
    // The window goes first, while the settings, dialogs and folder it may use are still there;
    // the folder goes last.
    void cleanup()
    {
        m_window.reset();
        m_panel.reset();
        m_dialogs.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // --- Dropped files ----------------------------------------------------------------------------

    void droppedFiles_data()
    {
        // The answer matters in the modified rows alone. The others carry Cancel, so a prompt that
        // wrongly appeared would also stop the file from opening.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<int>("textures");
        QTest::addColumn<QString>("message");
        const QStringList none;
        // Kept as int because that type needs no metatype declaration for a data column; the test
        // casts it back to a button.
        const int save = QMessageBox::Save, discard = QMessageBox::Discard, cancel = QMessageBox::Cancel;
        QTest::newRow("a .kzm opens") << QStringList{"b.kzm"} << false << cancel << QStringList{"b.kzm"} << none << 0 << "";
        QTest::newRow("only the first of several counts")
            << QStringList{"b.kzm", "c.kzm", "t.png"} << false << cancel << QStringList{"b.kzm"} << none << 0 << "";
        // Save writes the current document under its own name, a.kzm, and the dropped b.kzm is
        // then left unopened.
        QTest::newRow("modified, Save saves and does not open")
            << QStringList{"b.kzm"} << true << save << none << QStringList{"a.kzm"} << 0 << "";
        QTest::newRow("modified, Discard opens") << QStringList{"b.kzm"} << true << discard << QStringList{"b.kzm"}
                                                 << none << 0 << "";
        QTest::newRow("modified, Cancel stops") << QStringList{"b.kzm"} << true << cancel << none << none << 0 << "";
        // The first name decides here as well: t.png comes before b.kzm, so one texture is added
        // and nothing is read.
        QTest::newRow("an image becomes a texture") << QStringList{"t.png", "b.kzm"} << false << cancel << none << none
                                                    << 1 << "";
        QTest::newRow("a pose file without a skeleton does nothing")
            << QStringList{"pose.vpd"} << false << cancel << none << none << 0 << "";
        QTest::newRow("upper-case .VPD is no pose file and no image")
            << QStringList{"pose.VPD"} << false << cancel << none << none << 0 << "";
        QTest::newRow("a file that is no image does nothing") << QStringList{"notes.txt"} << false << cancel << none
                                                              << none << 0 << "";
    }
    void droppedFiles()
    {
        // The read and written columns are not fetched here, since QTEST looks them up by name
        // when it compares.
        QFETCH(QStringList, files);
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(int, textures);
        QFETCH(QString, message);
        writeImage("t.png");
        // All three get the same text, which is neither a pose nor an image. The .kzm files are
        // not created at all, because the recording reader needs no more than the name.
        for (const char *name : {"pose.vpd", "pose.VPD", "notes.txt"}) {
            QFile file(path(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not an image");
        }
        // Gives Save a target, so that it can write without asking for a name.
        solution()->setFileName(path("a.kzm"));
        if (modified)
            solution()->pushCommand(new ChangeCommand);
        m_dialogs->savePromptAnswers = {QMessageBox::StandardButton(answer)};
        // Counted after the optional ChangeCommand, so the texture's own step is the sole
        // difference measured later.
        const int steps = solution()->undoStack()->count();
        m_window->statusBar()->clearMessage();

        dropFiles(files);

        QTEST(m_reads, "read");
        QTEST(m_writes, "written");
        // A prompt must appear exactly when the document was modified, and no other dialog may be
        // asked.
        QCOMPARE(m_dialogs->asked, modified ? QStringList("save prompt") : QStringList());
        QCOMPARE(project()->textureCount(), textures);
        QCOMPARE(m_window->statusBar()->currentMessage(), message);
        if (textures) {
            // One undoable step that brings a file texture.
            QCOMPARE(solution()->undoStack()->count(), steps + 1);
            auto *texture = qobject_cast<KZFileTextureNode *>(project()->texture(0));
            QVERIFY(texture);
            QCOMPARE(texture->fileName(), path("t.png"));
            // Its tile, with the image, in the texture panel.
            QVERIFY(m_window->textureWidget()->tiles().contains(texture->textureItem()));
            QVERIFY(!texture->textureItem()->isHidden());
            QCOMPARE(texture->textureItem()->image().size(), QSize(8, 8));
            solution()->undoStack()->undo();
            QCOMPARE(project()->textureCount(), 0);
        }
    }

    // A dropped pose file poses the current skeleton at the current frame, as one undoable step.
    void droppedPoseIsOneStep()
    {
        KZBoneContainer *skeleton = kzmotion::addSkeleton(project(), {QStringLiteral("arm")});
        solution()->setCurrentNode(skeleton);
        // The pose is expected as a key at the current frame, so 6 turns up again in "arm@6"
        // below.
        project()->setAnimationFrame(6);
        QFile file(path("pose.vpd"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One bone entry: its name, a translation of (0, 1, 0) and an identity rotation. The
        // import scales positions by ten, so 1 in the file becomes 10 in both the key and the
        // bone's pose.
        file.write("Bone0{arm\n0,1,0;\n0,0,0,1;\n}\n");
        // Closing flushes the text to disk before the drop makes the window read it.
        file.close();
        const int steps = solution()->undoStack()->count();
        dropFiles({"pose.vpd"});
        QCOMPARE(solution()->undoStack()->count(), steps + 1);
        QCOMPARE(kzmotion::keyLines(skeleton), QStringList("arm@6:0,10,0"));
        QCOMPARE(skeleton->bone(0)->poseSRT().translation, zvm::Vector3(0, 10, 0));
        // One undo has to take back the key and the pose the bone is in, not just one of them.
        solution()->undoStack()->undo();
        QCOMPARE(kzmotion::keyLines(skeleton), QStringList());
        QCOMPARE(skeleton->bone(0)->poseSRT().translation, zvm::Vector3());
    }

    void dragEnterAcceptsFilesAndLiveMaterials()
    {
        KZShaderNode *material = addMaterial();
        // Reports whether the window took the drag. The action is set to Ignore beforehand, so
        // finding Copy afterwards proves that the window's handler set it.
        const auto accepted = [this](QMimeData *data) {
            std::unique_ptr<QMimeData> owned(data);
            QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, owned.get(), Qt::LeftButton, Qt::NoModifier);
            event.setDropAction(Qt::IgnoreAction);
            QApplication::sendEvent(m_window.get(), &event);
            return event.dropAction() == Qt::CopyAction;
        };
        auto *files = new QMimeData;
        files->setUrls({QUrl::fromLocalFile(path("a.kzm"))});
        QVERIFY(accepted(files));
        QVERIFY(accepted(createNodeMimeData(material)));
        // A live node of this process, but no material, so its kind is the one reason to refuse
        // it.
        auto *mesh = new KZMeshNode;
        project()->addNode(mesh);
        QVERIFY(!accepted(createNodeMimeData(mesh)));
    }

    // --- Dropped material tiles ---------------------------------------------------------------

    void droppedMaterial_data()
    {
        // The payload word selects how the test builds the mime data. Any word it doesn't compare
        // against, here "mesh", falls through to the last branch.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("onView");
        QTest::addColumn<bool>("assigned");
        QTest::newRow("a material on a view is assigned") << "material" << true << true;
        QTest::newRow("a material elsewhere does nothing") << "material" << false << false;
        QTest::newRow("a deleted material does nothing") << "deleted" << true << false;
        QTest::newRow("a node of another process does nothing") << "foreign" << true << false;
        QTest::newRow("a node that is gone does nothing") << "stale" << true << false;
        QTest::newRow("a node that is no material does nothing") << "mesh" << true << false;
    }
    void droppedMaterial()
    {
        QFETCH(QString, payload);
        QFETCH(bool, onView);
        QFETCH(bool, assigned);
        showWindow();
        // An extra material goes in first so that the dropped one does not get the first index. A
        // face that already held that first index could otherwise pass for assigned.
        addMaterial();
        KZShaderNode *material = addMaterial();
        // Read now, because the "deleted" row removes the material before the drop.
        const int index = project()->shaderIndex(material);

        // A square facing the view's camera around the drop point, in both windings.
        KZOpenGLWidget *view = activeView();
        QVERIFY(view && view->camera());
        KZCameraNode *camera = view->camera();
        // The camera is brought in line with the view's size by hand, so that unproject works in
        // this view's pixels.
        camera->setViewportSize(view->width(), view->height());
        camera->updateMatrices();
        const QPoint at(view->width() / 2, view->height() / 2);
        auto *mesh = new KZMeshNode;
        // In an 800 by 600 view the centre is (400, 300) and the corners run from (370, 270) to
        // (430, 330). Giving them all the same depth makes the square parallel to the screen.
        for (const QPoint &corner : {QPoint(-30, -30), QPoint(30, -30), QPoint(30, 30), QPoint(-30, 30)}) {
            const QPoint p = at + corner;
            mesh->appendVertex(camera->unproject({float(p.x()), float(p.y()), 0.5f}));
        }
        // The same four vertices in opposite orders, so one of the two faces looks at the camera
        // whichever winding counts as front.
        const qint32 ccw[4] = {0, 1, 2, 3};
        const qint32 cw[4] = {3, 2, 1, 0};
        mesh->appendFace(4, ccw);
        mesh->appendFace(4, cw);
        project()->addNode(mesh);
        // Done last, when the mesh has its faces and belongs to the project and the camera is
        // final.
        kzpick::prepare(mesh, camera);

        QMimeData *data = nullptr;
        if (payload == QLatin1String("material")) {
            data = createNodeMimeData(material);
        } else if (payload == QLatin1String("deleted")) {
            data = createNodeMimeData(material);
            project()->deleteShader(material);
        } else if (payload == QLatin1String("foreign")) {
            QByteArray bytes;
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            // The payload is the process token followed by the node's handle. Flipping the lowest
            // bit gives a token that surely differs, 6 becoming 7 for instance. The handle is
            // still a live one, so the token alone must cause the refusal.
            stream << (KZNodeRegistry::processToken() ^ 1) << KZNodeRegistry::handleOf(material);
            data = new QMimeData;
            data->setData(QStringLiteral("application/kznode"), bytes);
        } else if (payload == QLatin1String("stale")) {
            // The data is made while the node exists and the tile is deleted afterwards, which
            // leaves a handle to a node that is gone.
            auto *gone = new KZShaderItem(N_BASICSHADER);
            data = createNodeMimeData(gone->node());
            delete gone;
        } else {
            data = createNodeMimeData(mesh);
        }
        // Counted after the payload is ready, so a step pushed while preparing it is not mistaken
        // for the drop's.
        const int steps = solution()->undoStack()->count();
        // The drop is sent to the main window, so a point inside a child must be mapped to the
        // window first. The status bar serves as a place that is no view.
        const QPoint position = onView ? view->mapTo(m_window.get(), at) : m_window->statusBar()->mapTo(m_window.get(), QPoint(5, 5));
        drop(data, position);

        QCOMPARE(solution()->undoStack()->count(), assigned ? steps + 1 : steps);
        // Both faces are checked, so an assignment has to reach the whole mesh and a refused drop
        // must leave it all alone.
        for (int f = 0; f < mesh->faceCount(); ++f)
            QCOMPARE(mesh->faceAt(f)->shaderIndex == index, assigned);
    }

    // --- Keys and focus -------------------------------------------------------------------------

    void shortcutKeysStayInTextFields_data()
    {
        QTest::addColumn<bool>("inSpinBox");
        QTest::addColumn<bool>("preferencesShown");
        QTest::addColumn<bool>("fired");
        QTest::newRow("in a spin box the key stays there") << true << false << false;
        QTest::newRow("over a view the command runs") << false << false << true;
        // The focus is in the spin box as in the first row, yet the command runs, so the
        // preferences being visible is what makes the difference.
        QTest::newRow("nothing is routed while the preferences show") << true << true << true;
    }
    void shortcutKeysStayInTextFields()
    {
        QFETCH(bool, inSpinBox);
        QFETCH(bool, preferencesShown);
        QFETCH(bool, fired);
        auto *command = new QAction(m_window.get());
        command->setShortcut(Qt::Key_F8);
        // With application context the shortcut can fire wherever the focus is, so a key that
        // stays in the spin box must have been held back on purpose.
        command->setShortcutContext(Qt::ApplicationShortcut);
        m_window->addAction(command);
        QSignalSpy triggered(command, &QAction::triggered);
        KZDockWidget *dock = m_window->findChild<KZDockWidget *>("attributeWidget");
        // A child of the dock's content, which owns it; it becomes visible once the window is
        // shown.
        auto *spin = new QSpinBox(dock->widget());
        spin->show();
        showWindow();
        if (preferencesShown) {
            m_settings->createPreferences(m_window.get());
            m_settings->preferences()->dialog()->show();
            QVERIFY(m_settings->isPreferencesVisible());
            // Showing the dialog may take the activation away, and the focus check below needs the
            // main window active.
            QApplication::setActiveWindow(m_window.get());
        }
        // The cast gives both branches of the conditional a common type, as a spin box and a view
        // pointer don't convert to each other.
        QWidget *target = inSpinBox ? static_cast<QWidget *>(spin) : activeView();
        target->setFocus(Qt::MouseFocusReason);
        // Makes sure the focus really arrived, since the key's routing depends on it.
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_F8);
        QCOMPARE(triggered.count(), fired ? 1 : 0);
        // Closed again here, before cleanup destroys the window and the settings.
        if (preferencesShown)
            m_settings->preferences()->dialog()->hide();
    }

    // The mark must follow the last click, moving from one dock to the other. The clicks go to
    // fields placed inside the docks, so the window has to find the dock around the clicked
    // widget.
    void aClickIntoADockMarksItsTitleBar()
    {
        showWindow();
        const auto titleBar = [this](const char *name) {
            return qobject_cast<KZDockWidgetTitleBar *>(
                m_window->findChild<KZDockWidget *>(QLatin1String(name))->titleBarWidget());
        };
        const auto fieldIn = [this](const char *name) {
            auto *field = new QLineEdit(m_window->findChild<KZDockWidget *>(QLatin1String(name))->widget());
            field->show();
            return field;
        };
        QLineEdit *attributes = fieldIn("attributeWidget");
        QLineEdit *nodes = fieldIn("nodeWidget");
        QTest::mouseClick(attributes, Qt::LeftButton);
        QVERIFY(titleBar("attributeWidget")->isActive());
        QVERIFY(!titleBar("nodeWidget")->isActive());
        QTest::mouseClick(nodes, Qt::LeftButton);
        QVERIFY(!titleBar("attributeWidget")->isActive());
        QVERIFY(titleBar("nodeWidget")->isActive());
        // Adds up the marked title bars over all docks, so a third dock left marked would show as
        // 2.
        int active = 0;
        for (KZDockWidget *dock : m_window->dockWidgets())
            active += qobject_cast<KZDockWidgetTitleBar *>(dock->titleBarWidget())->isActive() ? 1 : 0;
        QCOMPARE(active, 1);
        // Focus that does not come from a click changes nothing.
        attributes->setFocus(Qt::TabFocusReason);
        QVERIFY(titleBar("nodeWidget")->isActive());
    }

    // --- Camera turn ----------------------------------------------------------------------------

    void cameraTurn_data()
    {
        QTest::addColumn<bool>("autoOrtho");
        QTest::addColumn<bool>("animate");
        QTest::addColumn<bool>("ortho");
        QTest::addColumn<bool>("painted");   // the active view repainted on the spot
        // No paint is expected during the call in the first two rows; a repaint that is merely
        // scheduled does not count, because no events are processed before the counter is read.
        QTest::newRow("auto ortho: orthographic at once") << true << true << true << false;
        QTest::newRow("animation off: a jump") << false << false << false << false;
        QTest::newRow("animated") << false << true << false << true;
    }
    void cameraTurn()
    {
        QFETCH(bool, autoOrtho);
        QFETCH(bool, animate);
        QFETCH(bool, painted);
        m_settings->autoOrtho = autoOrtho;
        m_settings->animateCamera = animate;
        showWindow();
        KZCameraNode *camera = project()->findCamera(KZCameraNode::Perspective);
        QVERIFY(camera && !camera->isOrtho());
        // Starts with both x and y away from the goal of (-90, 0, 0), so a turn that missed one
        // axis would be noticed.
        camera->setRotation({20, 30, 0});
        camera->setTarget({1, 2, 3});
        camera->updateOrbit();
        // Read back after updateOrbit, so the comparison uses what the camera holds and not what
        // was passed in.
        const zvm::Vector3 target = camera->target();
        // Lives on the stack; Qt drops an event filter when its object is destroyed. It is
        // installed after the window is shown, so earlier paints are not counted.
        PaintCounter counter;
        activeView()->installEventFilter(&counter);

        m_window->animateCamera(camera, -90, 0, 0);

        QTEST(camera->isOrtho(), "ortho");
        // Checked straight after the call in all rows, so the animated turn too must have reached
        // its end when animateCamera returns.
        QCOMPARE(camera->rotation().x, -90.0f);
        QCOMPARE(camera->rotation().y, 0.0f);
        QCOMPARE(camera->rotation().z, 0.0f);
        // The target is compared just for the rows that stay in perspective.
        if (!autoOrtho) {
            QCOMPARE(camera->target().x, target.x);
            QCOMPARE(camera->target().y, target.y);
            QCOMPARE(camera->target().z, target.z);
        }
        QCOMPARE(counter.paints > 0, painted);
    }

    // With both settings off a click is a plain jump, so the angles can be read at once and the
    // window needn't be shown. Face 3 gives y = 90. Face 5 then gives x = -90 and must also bring
    // y back to 0, which shows that a face sets the whole direction and does not add to the last
    // one.
    void gizmoFacesTurnThePerspectiveCamera()
    {
        m_settings->autoOrtho = false;
        m_settings->animateCamera = false;
        KZCameraNode *camera = project()->findCamera(KZCameraNode::Perspective);
        m_window->onCameraBoxClicked(3);
        QCOMPARE(camera->rotation().y, 90.0f);
        m_window->onCameraBoxClicked(5);
        QCOMPARE(camera->rotation().x, -90.0f);
        QCOMPARE(camera->rotation().y, 0.0f);
        QVERIFY(!camera->isOrtho());
    }
};

// As the Q_OBJECT class lives in this .cpp file, the moc output is included after it.
KZ_TEST(tst_KZMainWidgetEvents)
#include "tst_kzmainwidgetevents.moc"
