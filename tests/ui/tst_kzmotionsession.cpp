#include "io/kzmotionfixture.h"
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "ui/kzanimationpanel.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QAbstractButton>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

#include <cstdlib>

using namespace kzsession;

namespace {

// How many pixels differ clearly between the two pictures.
int motionSessionChangedPixels(const QImage &image, const QImage &reference)
{
    int count = 0;
    const QRect area = image.rect() & reference.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor a = image.pixelColor(x, y);
            const QColor b = reference.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60)
                ++count;
        }
    }
    return count;
}

bool motionSessionWrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// A motion and a pose as a user brings them in through the real main window on an X server:
// Create > RootBone and Bone > "Inset MMD Bone" make the standard skeleton, File > Import > .vmd
// gives it the motion's keys (posed at frame 0, and at other frames when the frame changes), a
// dropped .vpd poses it at the current frame, and Ctrl+Z takes the pose back.
class tst_KZMotionSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void motionAndPoseSession()
    {
        QTemporaryDir dir;
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());

        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        entry(createMenu, QStringLiteral("RootBone"))->trigger();
        auto *skeleton = qobject_cast<KZBoneContainer *>(solution->currentNode());
        QVERIFY(skeleton);
        const QMenu *boneMenu = window.findChild<QMenu *>(QStringLiteral("menuBone"));
        entry(boneMenu, QStringLiteral("Inset MMD Bone"))->trigger();
        QCOMPARE(skeleton->boneCount(), 62);
        const QImage rest = view->grabFramebuffer();

        // The left arm swings down by frame 0 and up by frame 30.
        kzmotion::VmdKey down = kzmotion::vmdKey(QStringLiteral("arm_L"), 0);
        const float downTurn[4] = {0, 0, 0.5f, 0.8660254f};
        std::copy(downTurn, downTurn + 4, down.rotation);
        kzmotion::VmdKey up = kzmotion::vmdKey(QStringLiteral("arm_L"), 30);
        const float upTurn[4] = {0, 0, -0.5f, 0.8660254f};
        std::copy(upTurn, upTurn + 4, up.rotation);
        const QString motion = dir.filePath(QStringLiteral("wave.vmd"));
        QVERIFY(motionSessionWrite(motion, kzmotion::vmdBytes({down, up})));
        dialogs.fileNames = QStringList(motion);
        const QMenu *importMenu = window.findChild<QMenu *>(QStringLiteral("menuImport"));
        QAction *importVmd = entry(importMenu, QStringLiteral(".vmd"));
        QVERIFY(importVmd && importVmd->isVisible() && importVmd->isEnabled());
        importVmd->trigger();
        QVERIFY(skeleton->animation()->track(QStringLiteral("arm_L")));
        QCOMPARE(solution->maxFrame(), 30u);
        QCOMPARE(window.undoStack()->count(), 0);
        const QImage atZero = view->grabFramebuffer();
        QVERIFY(motionSessionChangedPixels(atZero, rest) > 20);

        KZProject::instance()->setAnimationFrame(30);
        solution->updateViews(31);
        const QImage atThirty = view->grabFramebuffer();
        QVERIFY(motionSessionChangedPixels(atThirty, atZero) > 20);

        // A pose dropped on the window turns the right arm at the current frame; Ctrl+Z takes it back.
        const QString pose = dir.filePath(QStringLiteral("reach.vpd"));
        QVERIFY(motionSessionWrite(pose, "Vocaloid Pose Data file\n\nBone0{arm_R\n  0,0,0;\n  0,0,0.5,0.8660254;\n}\n"));
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(pose)});
        std::unique_ptr<QMimeData> owned(data);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QDropEvent drop(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QCOMPARE(window.undoStack()->count(), 1);
        KZBoneKey probe;
        probe.name = QStringLiteral("arm_R");
        probe.frameno = 30;
        QVERIFY(skeleton->animation()->hasKey(probe));
        const QImage posed = view->grabFramebuffer();
        QVERIFY(motionSessionChangedPixels(posed, atThirty) > 20);

        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!skeleton->animation()->hasKey(probe));
        QCOMPARE(motionSessionChangedPixels(view->grabFramebuffer(), atThirty), 0);
    }

    // The animation bar starts hidden; a motion imported from File > Import > .vmd shows it, its
    // step buttons pose the skeleton at other frames, and opening a document with bone keys shows
    // it again after the user has hidden it from the Panel menu.
    void anImportedMotionIsSteppedOnTheAnimationBar()
    {
        QTemporaryDir dir;
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        kzanimationpanel *bar = window.animationPanel();
        QVERIFY(!bar->isVisible());

        entry(window.findChild<QMenu *>(QStringLiteral("menuCreate")), QStringLiteral("RootBone"))->trigger();
        auto *skeleton = qobject_cast<KZBoneContainer *>(solution->currentNode());
        QVERIFY(skeleton);
        entry(window.findChild<QMenu *>(QStringLiteral("menuBone")), QStringLiteral("Inset MMD Bone"))->trigger();
        KZBone *arm = nullptr;
        for (int i = 0; i < skeleton->boneCount(); ++i) {
            if (skeleton->bone(i)->name() == QLatin1String("arm_L"))
                arm = skeleton->bone(i);
        }
        QVERIFY(arm);

        kzmotion::VmdKey down = kzmotion::vmdKey(QStringLiteral("arm_L"), 0);
        const float downTurn[4] = {0, 0, 0.5f, 0.8660254f};
        std::copy(downTurn, downTurn + 4, down.rotation);
        kzmotion::VmdKey up = kzmotion::vmdKey(QStringLiteral("arm_L"), 30);
        const float upTurn[4] = {0, 0, -0.5f, 0.8660254f};
        std::copy(upTurn, upTurn + 4, up.rotation);
        const QString motion = dir.filePath(QStringLiteral("wave.vmd"));
        QVERIFY(motionSessionWrite(motion, kzmotion::vmdBytes({down, up})));
        dialogs.fileNames = QStringList(motion);
        entry(window.findChild<QMenu *>(QStringLiteral("menuImport")), QStringLiteral(".vmd"))->trigger();
        QVERIFY(skeleton->animation()->track(QStringLiteral("arm_L")));
        QVERIFY(bar->isVisible());
        QMenu *panels = window.findChild<QMenu *>(QStringLiteral("menuPanel"));
        QAction *toggle = window.findChild<QAction *>(QStringLiteral("actionAnimationPanel"));
        QVERIFY(panels->actions().contains(toggle));
        emit panels->aboutToShow();
        QVERIFY(toggle->isVisible() && toggle->isEnabled() && toggle->isChecked());

        // Forward goes to the motion's last frame, Prev one frame back: each poses the arm anew.
        const zvm::Vector3 atZero = arm->tailPosition();
        auto *forward = bar->findChild<QAbstractButton *>(QStringLiteral("animForward"));
        auto *prev = bar->findChild<QAbstractButton *>(QStringLiteral("animPrev"));
        QVERIFY(forward && prev && forward->isVisible());
        QTest::mouseClick(forward, Qt::LeftButton);
        QCOMPARE(KZProject::instance()->animationFrame(), 30);
        const zvm::Vector3 atThirty = arm->tailPosition();
        QVERIFY((atThirty - atZero).length() > 1.0f);
        QTest::mouseClick(prev, Qt::LeftButton);
        QCOMPARE(KZProject::instance()->animationFrame(), 29);
        QVERIFY((arm->tailPosition() - atThirty).length() > 0.01f);

        // Hidden from the Panel menu, then shown by opening a document with the keys.
        toggle->trigger();
        QVERIFY(!bar->isVisible());
        const QString path = dir.filePath(QStringLiteral("waving.kzm"));
        QVERIFY(solution->saveAs(path));
        QVERIFY(!bar->isVisible());
        QVERIFY(solution->open(path));
        QVERIFY(bar->isVisible());
        emit panels->aboutToShow();
        QVERIFY(toggle->isChecked());
    }
};

KZ_TEST(tst_KZMotionSession)
#include "tst_kzmotionsession.moc"
