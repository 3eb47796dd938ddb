#include "kztest.h"
#include "kzmodal.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzcustomtoolbar.h"
#include "ui/kzmainwidget.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>

#include <cmath>

using kzsession::entry;
using zvm::Vector3;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace

// The view keys in the real main window: F1 to F3 and their Shift variants turn the view in a
// short animation, F4 switches between perspective and orthographic, F5 glides the view onto the
// selected vertices of a polygonized cube, and 1 pops up custom panel 1, whose chosen command runs.
class tst_KZViewSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void viewKeysAndThePanelPopup()
    {
        kzsession::ShownWindow shown;
        shown.settings.autoOrtho = false;
        shown.settings.animateCamera = true;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZMeshNode *cube = kzsession::polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        KZOpenGLWidget *view = window.viewBox()->container()->activeView();
        KZCameraNode *camera = view->camera();
        QCOMPARE(camera->viewType(), int(KZCameraNode::Perspective));
        const auto key = [&window](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(&window, Qt::Key(k), modifiers);
        };

        // The six axis views, each a turn of at least 100 ms with repaints on the way.
        struct Turn
        {
            int key;
            Qt::KeyboardModifiers modifiers;
            Vector3 rotation;
        };
        const Turn turns[] = {{Qt::Key_F1, Qt::NoModifier, {0, 90, 0}},  {Qt::Key_F1, Qt::ShiftModifier, {0, -90, 0}},
                              {Qt::Key_F2, Qt::NoModifier, {-90, 0, 0}}, {Qt::Key_F2, Qt::ShiftModifier, {90, 0, 0}},
                              {Qt::Key_F3, Qt::NoModifier, {0, 0, 0}},   {Qt::Key_F3, Qt::ShiftModifier, {0, 180, 0}}};
        PaintCounter counter;
        view->installEventFilter(&counter);
        for (const Turn &turn : turns) {
            counter.paints = 0;
            QElapsedTimer clock;
            clock.start();
            key(turn.key, turn.modifiers);
            const qint64 took = clock.elapsed();
            const Vector3 r = camera->rotation();
            QVERIFY2(r == turn.rotation, qPrintable(QStringLiteral("%1 %2 %3").arg(r.x).arg(r.y).arg(r.z)));
            QVERIFY2(took >= 100 && took < 2000, qPrintable(QString::number(took)));
            QVERIFY(counter.paints > 1);
            QVERIFY(!camera->isOrtho());
        }
        view->removeEventFilter(&counter);

        // F4 twice: orthographic, then perspective again.
        key(Qt::Key_F4);
        QVERIFY(camera->isOrtho());
        key(Qt::Key_F4);
        QVERIFY(!camera->isOrtho());

        // F5 glides the view onto the mean of three selected vertices.
        key(Qt::Key_F1);
        for (int v : {0, 1, 2})
            cube->selectVertex(v, true);
        const Vector3 mean = (cube->vertexPosition(0) + cube->vertexPosition(1) + cube->vertexPosition(2)) / 3.0f;
        const Vector3 middle(float(int(camera->width()) / 2), float(int(camera->height()) / 2), 0.0f);
        const Vector3 before = camera->project(mean);
        QVERIFY(std::fabs(before.x - middle.x) > 5.0f || std::fabs(before.y - middle.y) > 5.0f);
        key(Qt::Key_F5);
        const Vector3 after = camera->project(mean);
        QVERIFY2(std::fabs(after.x - middle.x) < 0.5f && std::fabs(after.y - middle.y) < 0.5f,
                 qPrintable(QStringLiteral("%1 %2").arg(after.x).arg(after.y)));

        // 1 pops up custom panel 1's commands at the cursor; the chosen one runs.
        KZCustomToolbar *panel = window.customPanel(1);
        panel->clear();
        const QMenu *viewMenu = window.findChild<QMenu *>(QStringLiteral("menuView"));
        panel->addAction(entry(viewMenu, QStringLiteral("Front")));
        panel->addAction(entry(viewMenu, QStringLiteral("Top")));
        QStringList offered;
        kztest::onNextPopup([&offered](QMenu *menu) {
            QAction *top = nullptr;
            for (QAction *item : menu->actions()) {
                offered << item->text();
                if (item->text() == QLatin1String("Top"))
                    top = item;
            }
            if (top)
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(top).center());
            else
                menu->close();
        });
        key(Qt::Key_1);
        QCOMPARE(offered, QStringList({"Front", "Top"}));
        QCOMPARE(camera->rotation(), Vector3(-90, 0, 0));
    }
};

KZ_TEST(tst_KZViewSession)
#include "tst_kzviewsession.moc"
