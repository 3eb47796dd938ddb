#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "tools/kztoolanimation.h"
#include "tools/kztoolextrude.h"
#include "ui/kzanimationpanel.h"
#include "widgets/kzspinbox.h"
#include "tools/kztoolhandle.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QStatusBar>
#include <QUndoStack>

#include <cmath>

using zvm::Vector3;

namespace {

void animSessionKey(kzmainwidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, key, modifiers);
}

bool animSessionNear(const Vector3 &a, const Vector3 &b, float e)
{
    return (a - b).length() < e;
}

QString animSessionText(const Vector3 &v)
{
    return QString::asprintf("(%.3f %.3f %.3f)", double(v.x), double(v.y), double(v.z));
}

KZBone *animSessionBone(const KZBoneContainer *skeleton, const QString &name)
{
    for (KZBone *bone : skeleton->hierarchy()) {
        if (bone && bone->name() == name)
            return bone;
    }
    return nullptr;
}

bool animSessionKeyed(const KZBoneContainer *skeleton, const KZBone *bone, int frame)
{
    KZBoneKey probe;
    probe.name = bone->name();
    probe.frameno = quint32(frame);
    return skeleton->animation()->hasKey(probe);
}

} // namespace

// Posing a skeleton in the real main window: after Create > RootBone and Bone > "Inset MMD Bone",
// A picks the animation tool; dragging a ring turns the left arm, dragging the hand pulls the arm
// chain by inverse kinematics, each release keys the pose at the current frame, and Ctrl+Z takes it
// back.
class tst_KZAnimationToolSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void poseAndKeyTheArm()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();

        KZBoneContainer *skeleton = kzsession::newSkeleton(window, true);
        QVERIFY(skeleton);
        KZBone *arm = animSessionBone(skeleton, QStringLiteral("arm_L"));
        KZBone *elbow = animSessionBone(skeleton, QStringLiteral("elbow_L"));
        KZBone *wrist = animSessionBone(skeleton, QStringLiteral("wrist_L"));
        QVERIFY(arm && elbow && wrist);

        KZOpenGLWidget *view = kzsession::activeFrontView(window);
        QVERIFY(view);
        solution->setCurrentNode(skeleton);
        KZCameraNode *camera = view->camera();
        // Close up on the left arm.
        // The elbow in the middle of the view.
        camera->restoreState(camera->isOrtho(), Vector3(), elbow->headPosition(), Vector3(), camera->rotation(),
                             camera->fieldOfView(), camera->distance());
        for (int i = 0; i < 30; ++i) {
            const float length = float((kzsession::pixelOf(camera, wrist->tailPosition())
                                        - kzsession::pixelOf(camera, arm->headPosition())).manhattanLength());
            if (length > 260.0f)
                break;
            if (camera->isOrtho())
                camera->setOrthoScale(camera->orthoScale() * 1.25f);
            else
                camera->setDistance(camera->distance() * 0.8f);
            camera->updateMatrices();
        }
        view->update();

        animSessionKey(window, Qt::Key_A);
        QTRY_VERIFY(qobject_cast<KZToolAnimation *>(solution->currentTool()));
        auto *tool = qobject_cast<KZToolAnimation *>(solution->currentTool());
        const int frame = KZProject::instance()->animationFrame();

        // A click on the elbow's body selects it; the handle stands on its head.
        view->grabFramebuffer();
        const QPointF elbowBody = kzsession::pixelOf(camera, (elbow->headPosition() + elbow->tailPosition()) * 0.5f);
        kzsession::click(view, elbowBody);
        QCOMPARE(stack->undoText(), QStringLiteral("Select Bone"));
        QVERIFY(elbow->isSelected());
        QVERIFY(tool->isHandleShown());
        QVERIFY(animSessionNear(tool->handle()->position(), elbow->headPosition(), 1e-3f));

        // A drag of the handle's Y ring turns the forearm about the vertical.
        view->grabFramebuffer();
        const Vector3 wristBefore = wrist->tailPosition();
        const Vector3 elbowHead = elbow->headPosition();
        const QPointF ring = kzfrontPartPixel(tool->handle(), KZToolHandle::SphereYMesh);
        kzsession::drag(view, ring, ring + QPointF(60, 0));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit BoneKey"));
        QVERIFY(animSessionKeyed(skeleton, elbow, frame));
        QVERIFY2(!animSessionNear(wrist->tailPosition(), wristBefore, 1.0f), qPrintable(animSessionText(wrist->tailPosition())));
        QVERIFY2(window.statusBar()->currentMessage().startsWith(QStringLiteral("Rotate:")),
                 qPrintable(window.statusBar()->currentMessage()));
        QVERIFY(animSessionNear(elbow->headPosition(), elbowHead, 1e-3f));
        const Vector3 turned = wrist->tailPosition();

        // A drag of the hand's tip pulls the arm chain by IK; the release keys every chain bone.
        view->grabFramebuffer();
        const QPointF tip = kzsession::pixelOf(camera, wrist->tailPosition());
        const Vector3 elbowBefore = elbow->headPosition();
        kzsession::drag(view, tip, tip + QPointF(-40, -50));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit BoneKey"));
        QVERIFY(wrist->isSelected());
        QCOMPARE(wrist->partFlags & 7, 2);
        QVERIFY(animSessionKeyed(skeleton, wrist, frame));
        QVERIFY(animSessionKeyed(skeleton, arm, frame));
        QVERIFY(!animSessionNear(wrist->tailPosition(), turned, 1.0f));
        QVERIFY(!animSessionNear(elbow->headPosition(), elbowBefore, 1e-2f));

        // Ctrl+Z takes the pull back (and the hand's selection), then the turn.
        animSessionKey(window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY2(animSessionNear(wrist->tailPosition(), turned, 1e-2f), qPrintable(animSessionText(wrist->tailPosition())));
        QVERIFY(!animSessionKeyed(skeleton, wrist, frame));
        QVERIFY(animSessionKeyed(skeleton, arm, frame));
        animSessionKey(window, Qt::Key_Z, Qt::ControlModifier);
        animSessionKey(window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!animSessionKeyed(skeleton, arm, frame));
        QVERIFY2(animSessionNear(wrist->tailPosition(), wristBefore, 1e-2f), qPrintable(animSessionText(wrist->tailPosition())));
        QVERIFY(!animSessionKeyed(skeleton, elbow, frame));
    }

    // A frame typed into the animation bar's box and entered: the skeletons go to it and the tool
    // keys answer at once, without a click into the view.
    void enteredFrameHandsKeysBackToTheView()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        kzanimationpanel *bar = window.animationPanel();
        bar->show();
        bar->setMaxFrame(100);
        KZSpinBox *box = bar->frameSpinBox();
        QTRY_VERIFY(box->isVisible());
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), box);
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("12"));
        animSessionKey(window, Qt::Key_Return);
        QCOMPARE(KZProject::instance()->animationFrame(), 12);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(solution->currentView()));
        animSessionKey(window, Qt::Key_E);
        QTRY_VERIFY(qobject_cast<KZToolExtrude *>(solution->currentTool()));
        QCOMPARE(box->value(), 12);
    }

private:
    // The screen centre of a handle part as the view last drew it.
    static QPointF kzfrontPartPixel(const KZToolHandle *handle, KZToolHandle::PartMesh part)
    {
        const KZMeshNode *mesh = handle->part(part);
        Vector3 sum;
        for (const KZVertex *vertex : mesh->vertices())
            sum += vertex->screen;
        sum = sum * (1.0f / float(mesh->vertexCount()));
        return QPointF(std::round(sum.x), std::round(sum.y));
    }
};

KZ_TEST(tst_KZAnimationToolSession)
#include "tst_kzanimationtoolsession.moc"
