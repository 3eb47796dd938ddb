#include "kztest.h"
#include "kzmetatypes.h"

#include "kzfrontview.h"

#include "app/kzkeyboard.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"
#include "tools/kztoolanimation.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolwidget.h"
#include "ui/kzmainwidget.h"
#include "undo/kzbonecommands.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QUndoStack>

#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

using kzfront::toolMove;
using kzfront::toolPress;
using kzfront::toolRelease;

bool animNear(const Vector3 &a, const Vector3 &b, float e)
{
    return (a - b).length() < e;
}

QString animText(const Vector3 &v)
{
    return QString::asprintf("(%.4f %.4f %.4f)", double(v.x), double(v.y), double(v.z));
}

// The angle between two rotations.
float animApart(const Quaternion &p, const Quaternion &q)
{
    const float d = std::fabs(p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z);
    return 2.0f * std::acos(qMin(1.0f, d));
}

} // namespace

class tst_KZToolAnimation : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_tool = new KZToolAnimation;
        QVERIFY(m_front.open(m_tool));
        m_container = new KZBoneContainer;
        m_front.doc->project()->addNode(m_container);
        m_front.doc->solution()->setCurrentNode(m_container);
        m_front.doc->project()->setAnimationFrame(4);
        const QPointF o = m_front.pixelOf(Vector3(0, 0, 0));
        const QPointF x = m_front.pixelOf(Vector3(100, 0, 0));
        m_unit = float(x.x() - o.x()) / 100.0f;
        QVERIFY(m_unit > 0.2f);
        // An arm along +x: shoulder a, elbow b, hand c.
        m_a = add("a", Vector3(-150, 0, 0), Vector3(-50, 0, 0));
        m_b = add("b", Vector3(-50, 0, 0), Vector3(50, 0, 0), m_a);
        m_c = add("c", Vector3(50, 0, 0), Vector3(150, 0, 0), m_b);
        m_front.doc->stack()->clear();
    }
    void cleanup()
    {
        m_front.close();
        delete m_tool;
        m_tool = nullptr;
    }

    void identityAndPanel()
    {
        m_tool->setup();
        QCOMPARE(m_tool->toolId(), 18);
        QCOMPARE(m_tool->objectName(), QString("toolAnimation"));
        QCOMPARE(m_tool->shortcut(), QKeySequence(Qt::Key_A));
        QCOMPARE(m_tool->mask(), 8);
        // The window's own animation tool has its page enabled and connected.
        auto *tool = qobject_cast<KZToolAnimation *>(m_front.doc->solution()->tool(KZTool::IdAnimation));
        QVERIFY(tool);
        QWidget *page = m_front.doc->window->toolPanel()->page(QStringLiteral("toolAnimation"));
        QVERIFY(page && page->isEnabled());
        if (!tool->handle())
            tool->createGizmos();
        auto *circle = page->findChild<QAbstractButton *>(QStringLiteral("anim_check1"));
        QVERIFY(circle);
        const bool before = tool->handleFlags() & KZToolHandle::RotateCircle;
        circle->click();
        QCOMPARE(bool(tool->handleFlags() & KZToolHandle::RotateCircle), !before);
        // "Erase Key" reaches the tool: a selected bone makes a step even without a key.
        select(m_b, 5);
        auto *erase = page->findChild<QAbstractButton *>(QStringLiteral("anim_button0"));
        QVERIFY(erase);
        const int steps0 = steps();
        erase->click();
        QCOMPARE(steps(), steps0 + 1);
        QCOMPARE(lastStep(), QString("Edit Bonekey"));
    }

    void ringDrags_data()
    {
        QTest::addColumn<int>("sphere");
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("world");
        QTest::addColumn<bool>("bentParent");
        QTest::addColumn<Vector3>("axis");  // the world axis of the ring, before the handle frame
        QTest::addColumn<float>("angle");
        QTest::addColumn<QString>("message");
        const int x = KZToolHandle::SphereXMesh, y = KZToolHandle::SphereYMesh;
        QTest::newRow("x ring, 60 px") << x << QPoint(60, 0) << false << true << false << Vector3(1, 0, 0) << 0.3f
                                       << "Rotate:17.189";
        QTest::newRow("y ring, 60 px left") << y << QPoint(-60, 0) << false << true << false << Vector3(0, 1, 0)
                                            << -0.3f << "Rotate:-17.189";
        QTest::newRow("shift snaps toward zero") << x << QPoint(60, 0) << true << true << false << Vector3(1, 0, 0)
                                                 << float(M_PI / 12) << "Rotate:15.000";
        QTest::newRow("vertical turns nothing") << y << QPoint(0, 60) << false << true << false << Vector3(0, 1, 0)
                                                << 0.0f << "Rotate:0.000";
        QTest::newRow("local axes") << y << QPoint(60, 0) << false << false << false << Vector3(0, 1, 0) << 0.3f
                                    << "Rotate:17.189";
        QTest::newRow("under a bent parent") << y << QPoint(60, 0) << false << true << true << Vector3(0, 1, 0) << 0.3f
                                             << "Rotate:17.189";
    }
    void ringDrags()
    {
        QFETCH(int, sphere);
        QFETCH(QPoint, move);
        QFETCH(bool, shift);
        QFETCH(bool, world);
        QFETCH(bool, bentParent);
        QFETCH(Vector3, axis);
        QFETCH(float, angle);
        QFETCH(QString, message);
        if (bentParent) {
            KZTransformSRT bent = m_a->keySRT();
            bent.rotation.setRotate(Vector3(0, 0, 1), 0.5f);
            m_a->setKeySRT(bent);
            m_a->setPoseSRT(bent);
            m_container->animation()->updateAllPoses();
        }
        m_tool->setWorldSpace(world);
        select(m_b, 5);
        m_front.frame();
        const Quaternion frame = m_tool->handle()->orientation();
        QCOMPARE(frame, world ? Quaternion() : kzedit::bonePoseFrame(m_b));
        const Vector3 worldAxis = axis * frame;
        const Quaternion parent = m_a->worldPoseSRT().rotation;
        const QPointF from = kzfront::partPixel(m_tool->handle(), KZToolHandle::PartMesh(sphere));
        KZKeyboard::Override keys(shift ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY(toolPress(m_tool, m_front.view, from, Qt::LeftButton, Qt::NoModifier));
        toolMove(m_tool, m_front.view, from + QPointF(move) * 0.5, Qt::LeftButton, Qt::NoModifier);
        toolMove(m_tool, m_front.view, from + QPointF(move), Qt::LeftButton, Qt::NoModifier);
        QCOMPARE(m_front.doc->window->statusBar()->currentMessage(), message);
        Quaternion want;
        want.setRotate(worldAxis * parent.conjugate(), angle);
        QVERIFY2(animApart(m_b->keySRT().rotation, want) < 1e-4f, qPrintable(QString::number(double(animApart(m_b->keySRT().rotation, want)))));
        // The head stays, the child follows.
        QVERIFY(animNear(m_b->headPosition(), m_a->tailPosition(), 1e-3f));
        QVERIFY(animNear(m_c->headPosition(), m_b->tailPosition(), 1e-3f));
        // Every move starts again from the keys of the press.
        toolMove(m_tool, m_front.view, from + QPointF(0, 1), Qt::LeftButton, Qt::NoModifier);
        QVERIFY(animApart(m_b->keySRT().rotation, Quaternion()) < 1e-5f);
        toolMove(m_tool, m_front.view, from + QPointF(move), Qt::LeftButton, Qt::NoModifier);
        QVERIFY(toolRelease(m_tool, m_front.view, from + QPointF(move), Qt::NoButton, Qt::NoModifier));
        QCOMPARE(lastStep(), QString("Edit BoneKey"));
    }

    void bodyDragTurnsAboutTheViewAxis()
    {
        m_tool->setShowHandle(false);
        // Press on b's body halfway along it; the handle centre is b's head.
        const QPointF centre = m_front.pixelOf(m_b->headPosition());
        const QPointF body = m_front.pixelOf(Vector3(0, 0, 0));
        QVERIFY(!toolPress(m_tool, m_front.view, body, Qt::LeftButton, Qt::NoModifier));
        QVERIFY(m_b->isSelected());
        QCOMPARE(m_b->partFlags & 7, 5);
        const float r = float(body.x() - centre.x());
        toolMove(m_tool, m_front.view, body + QPointF(0, -10), Qt::LeftButton, Qt::NoModifier);
        // A quarter turn counterclockwise on screen.
        toolMove(m_tool, m_front.view, centre + QPointF(0, -r), Qt::LeftButton, Qt::NoModifier);
        const Vector3 arm = (m_b->tailPosition() - m_b->headPosition()).normalized();
        QVERIFY2(animNear(arm, Vector3(0, 1, 0), 2e-2f), qPrintable(animText(arm)));
        const QString shown = m_front.doc->window->statusBar()->currentMessage();
        QVERIFY2(shown.startsWith("Rotate:") && std::fabs(shown.mid(7).toDouble() - 90.0) < 1.0, qPrintable(shown));
        QVERIFY(toolRelease(m_tool, m_front.view, centre + QPointF(0, -r), Qt::NoButton, Qt::NoModifier));
        QCOMPARE(lastStep(), QString("Edit BoneKey"));
    }

    void translations_data()
    {
        QTest::addColumn<bool>("movable");
        QTest::addColumn<int>("pickPart");  // 1 head, 2 tail
        QTest::addColumn<bool>("direct");
        QTest::newRow("movable bone by its head") << true << 1 << true;
        QTest::newRow("movable bone by its tail") << true << 2 << false;
        QTest::newRow("fixed bone by its head") << false << 1 << false;
    }
    void translations()
    {
        QFETCH(bool, movable);
        QFETCH(int, pickPart);
        QFETCH(bool, direct);
        // d hangs off b's tail with a gap, so that its head can be picked.
        KZBone *d = add("d", Vector3(50, 60, 0), Vector3(150, 60, 0), m_b);
        d->movable = movable;
        m_tool->setShowHandle(false);
        m_front.doc->window->statusBar()->clearMessage();
        const Vector3 picked = pickPart == 1 ? d->headPosition() : d->tailPosition();
        const QPointF from = m_front.pixelOf(picked);
        toolPress(m_tool, m_front.view, from, Qt::LeftButton, Qt::NoModifier);
        QCOMPARE(d->partFlags & 7, pickPart == 1 ? 5 : 2);
        const QPointF to = from + QPointF(-20, -40);
        toolMove(m_tool, m_front.view, from + QPointF(-10, -20), Qt::LeftButton, Qt::NoModifier);
        // Each move runs its passes from the keys the last one left; a held cursor converges.
        for (int i = 0; i < 100; ++i)
            toolMove(m_tool, m_front.view, to, Qt::LeftButton, Qt::NoModifier);
        // Where the cursor meets the view plane through the picked point.
        const Vector3 target = m_front.camera->screenToPlane(int(to.x()), int(to.y()), picked);
        const QString shown = m_front.doc->window->statusBar()->currentMessage();
        if (direct) {
            QVERIFY(shown.isEmpty());
            QVERIFY2(animNear(d->headPosition(), target, 1e-3f), qPrintable(animText(d->headPosition())));
            QVERIFY(animNear(m_b->tailPosition(), Vector3(50, 0, 0), 1e-3f));
        } else {
            QVERIFY2(shown.startsWith("X:"), qPrintable(shown));
            // IK pulls the chain's end to the handle (the picked point plus the drag).
            QVERIFY2(animNear(d->tailPosition(), target, 1e-4f), qPrintable(animText(d->tailPosition()) + animText(target)));
        }
        QVERIFY(toolRelease(m_tool, m_front.view, to, Qt::NoButton, Qt::NoModifier));
        QCOMPARE(lastStep(), QString("Edit BoneKey"));
        // One key per chain bone at the current frame; undo re-poses from the keys before.
        QCOMPARE(m_front.lastStepSize(), 4 + 3);
        const Vector3 posed = d->tailPosition();
        m_front.doc->stack()->undo();
        QVERIFY(animNear(d->tailPosition(), Vector3(150, 60, 0), 1e-3f));
        m_front.doc->stack()->redo();
        QVERIFY2(animNear(d->tailPosition(), posed, 1e-2f), qPrintable(animText(d->tailPosition())));
    }

    // A Ctrl press that removed the last selected bone leaves an empty chain: the drag does nothing
    // and the release writes no key.
    void emptyChainWritesNothing()
    {
        m_tool->setShowHandle(false);
        select(m_c, 2);
        const QPointF from = m_front.pixelOf(m_c->tailPosition());
        {
            KZKeyboard::Override ctrl(Qt::ControlModifier);
            toolPress(m_tool, m_front.view, from, Qt::LeftButton, Qt::ControlModifier);
        }
        QVERIFY(!m_c->isSelected());
        QVERIFY(m_tool->chain().records.isEmpty());
        const int before = steps();
        toolMove(m_tool, m_front.view, from + QPointF(20, 0), Qt::LeftButton, Qt::NoModifier);
        toolMove(m_tool, m_front.view, from + QPointF(40, 0), Qt::LeftButton, Qt::NoModifier);
        QVERIFY(toolRelease(m_tool, m_front.view, from + QPointF(40, 0), Qt::NoButton, Qt::NoModifier));
        QCOMPARE(steps(), before);
        QVERIFY(animNear(m_c->tailPosition(), Vector3(150, 0, 0), 1e-4f));
    }

    void shiftRightClearsEveryKeyInOneStep()
    {
        for (int frame : {0, 4, 8}) {
            KZBoneKey key;
            key.name = "b";
            key.frameno = quint32(frame);
            key.rotation.setRotate(Vector3(0, 0, 1), 0.2f);
            m_container->animation()->addKey(key);
        }
        KZKeyboard::Override shift(Qt::ShiftModifier);
        KZMouseEvent event(m_front.pixelOf(Vector3(0, 100, 0)), Qt::RightButton, Qt::RightButton, Qt::ShiftModifier);
        QVERIFY(!m_tool->viewMousePressEvent(&event, m_front.view));
        QCOMPARE(steps(), 1);
        QCOMPARE(lastStep(), QString("Clear BoneKey"));
        QVERIFY(m_container->animation()->track("b") == nullptr
                || m_container->animation()->track("b")->keys().isEmpty());
        QVERIFY(m_front.doc->solution()->isModified());
        m_front.doc->stack()->undo();
        QCOMPARE(m_container->animation()->track("b")->keys().size(), 3);
    }

    void areaSelections_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("withSelection");
        QTest::addColumn<bool>("overBones");
        QTest::addColumn<QString>("step");
        QTest::newRow("square over nothing") << int(KZSelectionModes::SquareSelect) << true << false << "Unselect Bone";
        QTest::newRow("square over nothing, none selected") << int(KZSelectionModes::SquareSelect) << false << false << "";
        QTest::newRow("lasso over nothing") << int(KZSelectionModes::LassoSelect) << true << false << "Unselect Bone";
        QTest::newRow("square over a and b") << int(KZSelectionModes::SquareSelect) << true << true << "Select Bone";
        QTest::newRow("brush over a and b") << int(KZSelectionModes::BrushSelect) << false << true << "Select Bone";
    }
    void areaSelections()
    {
        QFETCH(int, shape);
        QFETCH(bool, withSelection);
        QFETCH(bool, overBones);
        QFETCH(QString, step);
        m_tool->setShowHandle(false);
        m_front.doc->solution()->editFilter()->shape = shape;
        m_tool->setRadius(12.0f);
        if (withSelection)
            select(m_c, 2);
        const QList<int> before = masks();
        const int steps0 = steps();
        // Along a band below the skeleton (nothing) or across a and b.
        const float y = overBones ? 0.0f : -80.0f;
        const QPointF from = m_front.pixelOf(Vector3(-170, y, 0)) + QPointF(0, overBones ? -15 : 0);
        const QPointF to = m_front.pixelOf(Vector3(20, y, 0)) + QPointF(0, overBones ? 15 : 0);
        const bool consumed = toolPress(m_tool, m_front.view, from, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(!consumed);
        for (int i = 1; i <= 30; ++i) {
            const double t = i / 30.0;
            QPointF at = from + (to - from) * t;
            if (shape == KZSelectionModes::BrushSelect)
                at.setY(m_front.pixelOf(Vector3(0, 0, 0)).y() + 5);
            else if (shape == KZSelectionModes::LassoSelect)
                at.setY(from.y() + std::sin(t * M_PI) * 40);
            toolMove(m_tool, m_front.view, at, Qt::LeftButton, Qt::NoModifier);
        }
        QVERIFY(toolRelease(m_tool, m_front.view, to, Qt::NoButton, Qt::NoModifier));
        QCOMPARE(steps(), steps0 + (step.isEmpty() ? 0 : 1));
        if (step.isEmpty())
            return;
        QCOMPARE(lastStep(), step);
        if (overBones) {
            QVERIFY(m_a->isSelected() && m_b->isSelected());
            if (shape == KZSelectionModes::BrushSelect)
                QCOMPARE(m_a->partFlags & 7, 7);
        } else {
            QVERIFY(!m_c->isSelected());
        }
        m_front.doc->stack()->undo();
        QCOMPARE(masks(), before);
    }

    void clicksSelectAndPassThePress_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("mask");
        QTest::newRow("tail") << 2 << 2;
        QTest::newRow("head") << 1 << 5;
    }
    void clicksSelectAndPassThePress()
    {
        QFETCH(int, part);
        QFETCH(int, mask);
        m_tool->setShowHandle(false);
        select(m_a, 5);
        // c's tail stands alone; its head lies on b's tail, and tails win.
        const QPointF at = m_front.pixelOf(part == 2 ? m_c->tailPosition() : m_a->headPosition());
        KZBone *bone = part == 2 ? m_c : m_a;
        if (part == 1)
            select(m_a, 2);
        QVERIFY(!toolPress(m_tool, m_front.view, at, Qt::LeftButton, Qt::NoModifier));
        QVERIFY(toolRelease(m_tool, m_front.view, at, Qt::NoButton, Qt::NoModifier));
        QCOMPARE(bone->partFlags & 7, mask);
        QCOMPARE(lastStep(), QString("Select Bone"));
        QCOMPARE(m_a->isSelected(), bone == m_a);
        // The same click again pushes nothing.
        const int steps0 = steps();
        toolPress(m_tool, m_front.view, at, Qt::LeftButton, Qt::NoModifier);
        toolRelease(m_tool, m_front.view, at, Qt::NoButton, Qt::NoModifier);
        QCOMPARE(steps(), steps0);
    }

    void handlePlacement()
    {
        select(m_b, 2);
        select(m_c, 5);
        QVERIFY(m_tool->isHandleShown());
        // The first selected bone in tree order, on its tail without the head bit.
        QVERIFY(animNear(m_tool->handle()->position(), Vector3(50, 0, 0), 1e-3f));
        select(m_b, 5);
        QVERIFY(animNear(m_tool->handle()->position(), Vector3(-50, 0, 0), 1e-3f));
        QCOMPARE(m_tool->chain().records.size(), 0);  // built by presses only
        m_tool->setWorldSpace(false);
        QCOMPARE(m_tool->handle()->orientation(), kzedit::bonePoseFrame(m_b));
        m_tool->setWorldSpace(true);
        QCOMPARE(m_tool->handle()->orientation(), Quaternion());
        m_tool->setShowHandle(false);
        QVERIFY(!m_tool->handle()->isVisible());
        m_tool->setShowHandle(true);
        QVERIFY(m_tool->handle()->isVisible());
        m_b->setSelected(false);
        m_c->setSelected(false);
        m_tool->onUndoIndexChanged(0);
        QVERIFY(!m_tool->isHandleShown());
        QVERIFY(!m_tool->handle()->isVisible());
    }

    void lockedOrMissingSkeletonPassesThePress_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked") << true;
        QTest::newRow("no skeleton") << false;
    }
    void lockedOrMissingSkeletonPassesThePress()
    {
        QFETCH(bool, locked);
        if (locked)
            m_container->setLocked(true);
        else
            m_container->setDeleted(true);  // as after Delete: the document has no live skeleton
        const QPointF at = m_front.pixelOf(m_b->headPosition());
        QVERIFY(!toolPress(m_tool, m_front.view, at, Qt::LeftButton, Qt::NoModifier));
        toolMove(m_tool, m_front.view, at + QPointF(30, 0), Qt::LeftButton, Qt::NoModifier);
        QVERIFY(!toolRelease(m_tool, m_front.view, at + QPointF(30, 0), Qt::NoButton, Qt::NoModifier));
        QCOMPARE(steps(), 0);
        QVERIFY(!m_b->isSelected());
    }

private:
    KZBone *add(const QString &name, const Vector3 &head, const Vector3 &tail, KZBone *parent = nullptr)
    {
        KZBone *bone = m_container->createBone();
        bone->setName(name);
        Quaternion q;
        q.setVectorToVector(Vector3(0, 0, -1), (tail - head).normalized());
        bone->rotation = q;
        bone->translation = head;
        bone->lengthScale = (tail - head).length() * 0.01f;
        bone->updateShape();
        m_front.doc->solution()->pushCommand(new addBoneCommand(m_container, bone, parent));
        return bone;
    }
    void select(KZBone *bone, int mask)
    {
        bone->setSelected(mask != 0);
        bone->partFlags = quint8(mask);
        m_tool->onUndoIndexChanged(0);
    }
    QList<int> masks() const
    {
        QList<int> all;
        for (const KZBone *bone : {m_a, m_b, m_c})
            all << ((bone->partFlags & 7) | (bone->isSelected() ? 0x100 : 0));
        return all;
    }
    int steps() const { return m_front.doc->stack()->count(); }
    QString lastStep() const { return m_front.doc->stack()->undoText(); }

    kzfront::FrontView m_front;
    KZToolAnimation *m_tool = nullptr;
    KZBoneContainer *m_container = nullptr;
    KZBone *m_a = nullptr;
    KZBone *m_b = nullptr;
    KZBone *m_c = nullptr;
    float m_unit = 1.0f;
};

KZ_TEST(tst_KZToolAnimation)
#include "tst_kztoolanimation.moc"
