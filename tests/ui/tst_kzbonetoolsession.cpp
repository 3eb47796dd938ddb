#include "kztest.h"
#include "kzwindowsession.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcameranode.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"
#include "tools/kztoolbone.h"
#include "ui/kzmainwidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QUndoStack>

using zvm::Vector3;

namespace {

void boneSessionKey(kzmainwidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, key, modifiers);
}

bool boneSessionNear(const Vector3 &a, const Vector3 &b, float e)
{
    return (a - b).length() < e;
}

} // namespace

// Building a skeleton by hand in the real main window: after Create > RootBone, B picks the bone
// tool; in Create mode two drags in the front view draw a chained pair of bones; in Adjust mode a
// click selects a head and a drag of the handle moves it; with symmetry on a drag draws a mirrored
// pair in one step and moving one bone moves its partner as its mirror image; Ctrl+Z undoes each
// step.
class tst_KZBoneToolSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void drawAdjustAndMirrorASkeleton()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();

        KZBoneContainer *skeleton = kzsession::newSkeleton(window, false);
        QVERIFY(skeleton);

        KZOpenGLWidget *view = kzsession::activeFrontView(window);
        QVERIFY(view);
        solution->setCurrentNode(skeleton);

        boneSessionKey(window, Qt::Key_B);
        QTRY_VERIFY(qobject_cast<KZToolBone *>(solution->currentTool()));
        auto *tool = qobject_cast<KZToolBone *>(solution->currentTool());
        auto *create = window.findChild<QAbstractButton *>(QStringLiteral("toolBone_sub1"));
        auto *adjust = window.findChild<QAbstractButton *>(QStringLiteral("toolBone_sub0"));
        QVERIFY(create && create->isEnabled() && adjust);
        create->click();
        QCOMPARE(tool->mode(), 1);

        // Create: a drag from empty space, then one from the new bone's tail.
        const QPointF centre = QPointF(view->rect().center());
        KZCameraNode *camera = view->camera();
        view->grabFramebuffer();
        kzsession::drag(view, centre + QPointF(0, 60), centre);
        QCOMPARE(stack->undoText(), QStringLiteral("Create Bone"));
        QCOMPARE(skeleton->hierarchy().size(), 1);
        KZBone *a = skeleton->hierarchy().first();
        QVERIFY(a->floating);
        view->grabFramebuffer();
        const QPointF aTail = kzsession::pixelOf(camera, a->tailPosition());
        kzsession::drag(view, aTail, aTail + QPointF(50, -40));
        QCOMPARE(skeleton->hierarchy().size(), 2);
        KZBone *b = skeleton->hierarchy().at(1);
        QCOMPARE(b->ctrlParent(), a);
        QVERIFY(boneSessionNear(b->headPosition(), a->tailPosition(), 1e-3f));
        boneSessionKey(window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(b->isDeleted());
        QVERIFY(kzsession::typeRedoKey(window, QApplication::focusWidget()));
        QVERIFY(!b->isDeleted());

        // Adjust: a click selects b's tail, a drag of the handle on it moves the tail.
        adjust->click();
        QCOMPARE(tool->mode(), 0);
        view->grabFramebuffer();
        const QPointF bTail = kzsession::pixelOf(camera, b->tailPosition());
        kzsession::click(view, bTail);
        QCOMPARE(stack->undoText(), QStringLiteral("Select Bone"));
        QVERIFY(b->isSelected());
        QCOMPARE(b->partFlags & 7, 2);
        QVERIFY(tool->isHandlePlaced());
        const Vector3 tailBefore = b->tailPosition();
        view->grabFramebuffer();
        kzsession::drag(view, bTail, bTail + QPointF(30, 20));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit Bone"));
        QVERIFY(!boneSessionNear(b->tailPosition(), tailBefore, 1.0f));
        QVERIFY(boneSessionNear(b->headPosition(), a->tailPosition(), 1e-3f));
        boneSessionKey(window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(boneSessionNear(b->tailPosition(), tailBefore, 1e-3f));

        // Symmetry: a drag off the mirror plane draws a pair in one step; a move of one bone
        // moves the other as its mirror image.
        solution->editFilter()->symmetry = 1;
        create->click();
        const int bones = skeleton->hierarchy().size();
        const int steps = stack->index();
        view->grabFramebuffer();
        const QPointF side = kzsession::pixelOf(camera, Vector3(40, -40, 0));
        kzsession::drag(view, side, side + QPointF(60, 30));
        QCOMPARE(stack->index(), steps + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Create Bone"));
        QCOMPARE(skeleton->hierarchy().size(), bones + 2);
        KZBone *left = skeleton->hierarchy().at(bones);
        KZBone *right = skeleton->hierarchy().at(bones + 1);
        QVERIFY(boneSessionNear(right->headPosition(),
                                Vector3(-left->headPosition().x, left->headPosition().y, left->headPosition().z),
                                1e-3f));
        adjust->click();
        view->grabFramebuffer();
        const QPointF leftHead = kzsession::pixelOf(camera, left->headPosition());
        kzsession::click(view, leftHead);
        view->grabFramebuffer();
        kzsession::drag(view, leftHead, leftHead + QPointF(20, -25));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit Bone"));
        const Vector3 l = left->headPosition();
        QVERIFY2(boneSessionNear(right->headPosition(), Vector3(-l.x, l.y, l.z), 1e-3f),
                 qPrintable(QString::asprintf("%f %f %f", double(right->headPosition().x),
                                              double(right->headPosition().y), double(right->headPosition().z))));
        boneSessionKey(window, Qt::Key_Z, Qt::ControlModifier);
        boneSessionKey(window, Qt::Key_Z, Qt::ControlModifier);
        boneSessionKey(window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(left->isDeleted());
        QVERIFY(right->isDeleted());
        solution->editFilter()->symmetry = 0;
    }

    // The standard skeleton's lower body ends on the skeleton's mirror plane. With symmetry on, a
    // drag from its tail draws two legs that hang from that joint; dragging one leg's tail then moves
    // the other's as its mirror image.
    void legsDrawnFromTheLowerBodyFollowEachOther()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();

        KZBoneContainer *skeleton = kzsession::newSkeleton(window, true);
        QVERIFY(skeleton);
        KZBone *lowerBody = nullptr;
        for (KZBone *bone : skeleton->hierarchy()) {
            if (bone->name() == QLatin1String("lower body"))
                lowerBody = bone;
        }
        QVERIFY(lowerBody);
        const int bones = skeleton->bones().size();

        KZOpenGLWidget *view = kzsession::activeFrontView(window);
        QVERIFY(view);
        KZCameraNode *camera = view->camera();
        solution->setCurrentNode(skeleton);
        auto *symmetry = window.findChild<QAbstractButton *>(QStringLiteral("envSymmetry"));
        QVERIFY(symmetry);
        symmetry->click();
        QVERIFY(solution->editFilter()->symmetry);
        boneSessionKey(window, Qt::Key_B);
        QTRY_VERIFY(qobject_cast<KZToolBone *>(solution->currentTool()));
        auto *create = window.findChild<QAbstractButton *>(QStringLiteral("toolBone_sub1"));
        auto *adjust = window.findChild<QAbstractButton *>(QStringLiteral("toolBone_sub0"));
        QVERIFY(create && adjust);

        create->click();
        view->grabFramebuffer();
        const QPointF hip = kzsession::pixelOf(camera, lowerBody->tailPosition());
        kzsession::drag(view, hip, hip + QPointF(40, 60));
        QCOMPARE(stack->undoText(), QStringLiteral("Create Bone"));
        QCOMPARE(skeleton->bones().size(), bones + 2);
        KZBone *left = skeleton->bones().at(bones);
        KZBone *right = skeleton->bones().at(bones + 1);
        QCOMPARE(left->ctrlParent(), lowerBody);
        QCOMPARE(right->ctrlParent(), lowerBody);

        adjust->click();
        view->grabFramebuffer();
        const QPointF tail = kzsession::pixelOf(camera, left->tailPosition());
        const Vector3 rightTail = right->tailPosition();
        kzsession::drag(view, tail, tail + QPointF(-20, 15));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit Bone"));
        QVERIFY(!boneSessionNear(right->tailPosition(), rightTail, 1.0f));
        const Vector3 l = left->tailPosition();
        QVERIFY2(boneSessionNear(right->tailPosition(), Vector3(-l.x, l.y, l.z), 1e-3f),
                 qPrintable(QString::asprintf("%f %f %f", double(right->tailPosition().x),
                                              double(right->tailPosition().y), double(right->tailPosition().z))));
        symmetry->click();
    }
};

KZ_TEST(tst_KZBoneToolSession)
#include "tst_kzbonetoolsession.moc"
