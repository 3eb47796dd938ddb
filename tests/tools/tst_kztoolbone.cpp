/*
 * Exercises the bone tool through a front view: picking and selecting joints, dragging, snapping,
 * creating bones, the handle, dock drags, the option page and symmetric editing. Each test gets a
 * new tool and an empty bone container set as the current node, lays out bones with known ends,
 * then sends pointer events at projected pixels. It reads back joint positions, part flags and the
 * undo stack; laying out a bone is itself an undo step, so baseline counts are taken after the
 * setup. The symmetry tests compute the expected mirror image on their own in the container's
 * frame and compare the tool's partner bone with it.
 */
#include "kztest.h"
#include "kzmetatypes.h"

#include "kzfrontview.h"

#include "app/kzkeyboard.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"
#include "tools/kztoolbone.h"
#include "tools/kztoolwidget.h"
#include "ui/kzmainwidget.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolmesh.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickfixture.h"
#include "undo/kzbonecommands.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <memory>

using zvm::Vector3;

namespace {

using kzfront::toolMove;
using kzfront::toolPress;
using kzfront::toolRelease;

bool nearTo(const Vector3 &a, const Vector3 &b, float e)
{
    return (a - b).length() < e;
}

// Formats a position for failure messages, so that a missed tolerance shows where the joint really
// went.
QString text(const Vector3 &v)
{
    return QString::asprintf("(%.3f %.3f %.3f)", double(v.x), double(v.y), double(v.z));
}

} // namespace

class tst_KZToolBone : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The test owns the tool and deletes it in cleanup(). The container is added to the
        // project before it becomes current and is not deleted here.
        m_tool = new KZToolBone;
        QVERIFY(m_front.open(m_tool));
        m_container = new KZBoneContainer;
        m_front.doc->project()->addNode(m_container);
        m_front.doc->solution()->setCurrentNode(m_container);
        // The pixel length of one world unit at the front camera.
        const QPointF a = m_front.pixelOf(Vector3(0, 0, 0));
        const QPointF b = m_front.pixelOf(Vector3(100, 0, 0));
        // Pixels per world unit, taken over 100 units to lessen rounding: two points 50 pixels
        // apart would give 0.5. Tests divide by it to turn a pixel distance into a world distance.
        m_unit = float(b.x() - a.x()) / 100.0f;
        // Guards the fixture: above 0.2, a 100-unit bone covers more than 20 pixels, so its two
        // joints can be told apart on screen.
        QVERIFY(m_unit > 0.2f);
    }
    void cleanup()
    {
        // The view is closed while the tool still exists, because it was opened with that tool.
        m_front.close();
        delete m_tool;
        m_tool = nullptr;
    }

    void identityAndRegistration()
    {
        m_tool->setup();
        QCOMPARE(m_tool->toolId(), 16);
        QCOMPARE(m_tool->objectName(), QString("toolBone"));
        QCOMPARE(m_tool->shortcut(), QKeySequence(Qt::Key_B));
        QCOMPARE(m_tool->mask(), 8);
    }

    void clickPicksTailOverNearerHead()
    {
        // a's tail and b's head lie close together; the cursor is nearer b's head.
        KZBone *a = add("a", Vector3(-100, 0, 0), Vector3(0, 0, 0));
        // Dividing by m_unit places b's head 12 pixels right of a's tail at any zoom. The click at
        // 8 pixels is then 8 from the tail and 4 from the head, and the tail still wins.
        KZBone *b = add("b", Vector3(12 / m_unit, 0, 0), Vector3(100, 0, 0));
        const QPointF tail = m_front.pixelOf(Vector3(0, 0, 0));
        const QPointF at = tail + QPointF(8, 0);
        click(at);
        QVERIFY(a->isSelected());
        // In these tests the low three bits of partFlags read 2 for a picked tail, 5 for a picked
        // head and 7 for the whole bone.
        QCOMPARE(a->partFlags & 7, 2);
        QVERIFY(!b->isSelected());
    }

    void clickSelectionSteps()
    {
        KZBone *a = add("a", Vector3(-100, 0, 0), Vector3(-100, 100, 0));
        KZBone *b = add("b", Vector3(100, 0, 0), Vector3(100, 100, 0));
        // Set directly, without the tool, so b's selection adds no undo step.
        b->setSelected(true);
        b->partFlags = 7;
        // The handle sits on the selected joint and would take the clicks there.
        m_tool->setShowHandle(false);
        const int before = steps();
        // Picking a's head replaces the old selection, so b is dropped within the same single
        // step.
        click(m_front.pixelOf(a->headPosition()));
        QCOMPARE(steps(), before + 1);
        QCOMPARE(lastStep(), QString("Select Bone"));
        QCOMPARE(a->partFlags & 7, 5);
        QVERIFY(!b->isSelected());
        // Clicking what is already selected must not push a step.
        click(m_front.pixelOf(a->headPosition()));
        QCOMPARE(steps(), before + 1);
        click(m_front.pixelOf(a->tailPosition()));
        // The tail replaces the head: the flags go from 5 to 2 and are not merged to 7.
        QCOMPARE(a->partFlags & 7, 2);
        {
            // click() sends events without a modifier, so Ctrl reaches the tool through this
            // override alone. The block ends it before the checks.
            KZKeyboard::Override ctrl(Qt::ControlModifier);
            click(m_front.pixelOf(a->tailPosition()));
        }
        QCOMPARE(lastStep(), QString("Unselect Bone"));
        QVERIFY(!a->isSelected());
    }

    void rectangleOverNothing_data()
    {
        // The two rows share one gesture and differ in whether there is anything to unselect,
        // which decides if a step is pushed.
        QTest::addColumn<bool>("withSelection");
        QTest::newRow("with a selection") << true;
        QTest::newRow("without") << false;
    }
    void rectangleOverNothing()
    {
        QFETCH(bool, withSelection);
        KZBone *a = add("a", Vector3(-100, 0, 0), Vector3(-100, 100, 0));
        if (withSelection) {
            a->setSelected(true);
            a->partFlags = 5;
        }
        const int before = steps();
        // The rectangle starts at (100, -100) and grows right and down on screen, away from the
        // bone at x = -100.
        const QPointF from = m_front.pixelOf(Vector3(100, -100, 0));
        toolPress(m_tool, m_front.view, from, Qt::LeftButton, Qt::NoModifier);
        toolMove(m_tool, m_front.view, from + QPointF(30, 30), Qt::LeftButton, Qt::NoModifier);
        // The release is reported as handled in both rows, even when no step results.
        QVERIFY(toolRelease(m_tool, m_front.view, from + QPointF(30, 30), Qt::NoButton, Qt::NoModifier));
        QCOMPARE(steps(), before + (withSelection ? 1 : 0));
        if (withSelection)
            QCOMPARE(lastStep(), QString("Unselect Bone"));
        QVERIFY(!a->isSelected());
    }

    void brushStrokeSelectsBothWhole()
    {
        m_front.doc->solution()->editFilter()->shape = KZSelectionModes::BrushSelect;
        // At least 20 pixels lie between a bone's head and tail here, so a 10-pixel circle at the
        // heads does not reach the tails.
        m_tool->setRadius(10.0f);
        KZBone *a = add("a", Vector3(-100, 0, 0), Vector3(-100, 100, 0));
        KZBone *b = add("b", Vector3(100, 0, 0), Vector3(100, 100, 0));
        const QPointF from = m_front.pixelOf(Vector3(-100, -40, 0));
        const QPointF to = m_front.pixelOf(Vector3(100, -40, 0));
        toolPress(m_tool, m_front.view, from, Qt::LeftButton, Qt::NoModifier);
        // The press is 40 units below the heads, and the added offset lifts each move back up to
        // their level. Forty moves over 200 units advance 5 units at a time, so neither head is
        // jumped over.
        for (int i = 1; i <= 40; ++i)
            toolMove(m_tool, m_front.view, from + (to - from) * (i / 40.0) + QPointF(0, -40 * m_unit), Qt::LeftButton,
                     Qt::NoModifier);
        QVERIFY(toolRelease(m_tool, m_front.view, to, Qt::NoButton, Qt::NoModifier));
        QCOMPARE(lastStep(), QString("Select Bone"));
        // The circle passes over the heads, yet both bones end up whole: the three low bits are
        // set and 0x40 is clear.
        QCOMPARE(a->partFlags & 0x47, 7);
        QCOMPARE(b->partFlags & 0x47, 7);
    }

    void altResizesTheCircle()
    {
        m_front.doc->solution()->editFilter()->shape = KZSelectionModes::BrushSelect;
        add("a", Vector3(-100, 0, 0), Vector3(-100, 100, 0));
        QSignalSpy radius(m_tool, &KZToolBone::onRadiusChanged);
        const QPointF at = m_front.pixelOf(Vector3(100, -100, 0));
        KZKeyboard::Override alt(Qt::AltModifier);
        QVERIFY(toolPress(m_tool, m_front.view, at, Qt::LeftButton, Qt::AltModifier));
        // The radius is the distance from the press: an offset of (30, 40) gives the square root
        // of 900 + 1600, which is 50.
        toolMove(m_tool, m_front.view, at + QPointF(30, 40), Qt::LeftButton, Qt::AltModifier);
        QCOMPARE(radius.count(), 1);
        QCOMPARE(radius.first().first().toFloat(), 50.0f);
        QCOMPARE(m_tool->selectCircle()->radius(), 50.0f);
        QVERIFY(toolRelease(m_tool, m_front.view, at, Qt::NoButton, Qt::AltModifier));
    }

    void dragOfAHeadIsOneEditStep_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("commits");
        // Forty pixels must commit a step, and one pixel must count as a click that leaves the
        // bones alone.
        QTest::newRow("past the margin") << 40 << true;
        QTest::newRow("below the margin") << 1 << false;
    }
    void dragOfAHeadIsOneEditStep()
    {
        QFETCH(int, pixels);
        QFETCH(bool, commits);
        KZBone *a = add("a", Vector3(-100, 0, 0), Vector3(0, 0, 0));
        // b is added with a as its parent and starts at a's tail, so the two ends are one joint
        // that has to move together.
        KZBone *b = add("b", Vector3(0, 0, 0), Vector3(0, 100, 0), a);
        const QPointF head = m_front.pixelOf(b->headPosition());
        click(head);  // select b by its head
        // Taken after the click, so that its selection step is not counted with the drag.
        const int before = steps();
        toolPress(m_tool, m_front.view, head, Qt::LeftButton, Qt::NoModifier);
        // Integer division: 40 gives a first move of 20 pixels, while 1 gives 0, a move that goes
        // nowhere.
        toolMove(m_tool, m_front.view, head + QPointF(pixels / 2, 0), Qt::LeftButton, Qt::NoModifier);
        toolMove(m_tool, m_front.view, head + QPointF(pixels, 0), Qt::LeftButton, Qt::NoModifier);
        QVERIFY(toolRelease(m_tool, m_front.view, head + QPointF(pixels, 0), Qt::NoButton, Qt::NoModifier));
        QCOMPARE(steps(), before + (commits ? 1 : 0));
        if (!commits) {
            QVERIFY(nearTo(b->headPosition(), Vector3(0, 0, 0), 1e-4f));
            return;
        }
        QCOMPARE(lastStep(), QString("Edit Bone"));
        // Converts the drag to world units: at 0.5 pixels per unit, 40 pixels are 80 units. The
        // tolerance below is one and a half pixels in the same units.
        const Vector3 moved(pixels / m_unit, 0, 0);
        QVERIFY2(nearTo(b->headPosition(), moved, 1.5f / m_unit), qPrintable(text(b->headPosition())));
        // b's far end stays put, so b stretches, and a's tail follows the joint. One undo has to
        // take back both changes.
        QVERIFY(nearTo(b->tailPosition(), Vector3(0, 100, 0), 1e-3f));
        QVERIFY(nearTo(a->tailPosition(), b->headPosition(), 1e-3f));
        m_front.doc->stack()->undo();
        QVERIFY(nearTo(b->headPosition(), Vector3(0, 0, 0), 1e-3f));
        QVERIFY(nearTo(a->tailPosition(), Vector3(0, 0, 0), 1e-3f));
        // The handle went back to the head with the undo.
        QVERIFY(m_tool->isHandlePlaced());
        QVERIFY(nearTo(m_tool->handle()->position(), Vector3(0, 0, 0), 1e-3f));
    }

    void snapWithTheRightButtonAndStop()
    {
        m_front.doc->solution()->setSnapOptions(KZSolution::SnapVertex | KZSolution::SnapStop);
        KZBone *a = add("a", Vector3(-100, 0, 0), Vector3(-100, 100, 0));
        KZBone *gone = add("gone", Vector3(60, 0, 0), Vector3(60, 100, 0));
        // This head lies 2 units across and 2 up from the deleted bone's head, about 2.8 units
        // away. The pointer is aimed exactly at the deleted one, so snapping here proves that
        // deleted bones are ignored.
        KZBone *target = add("target", Vector3(62, 2, 0), Vector3(150, 100, 0));
        gone->setDeleted(true);
        const QPointF head = m_front.pixelOf(a->headPosition());
        click(head);
        const int before = steps();
        toolPress(m_tool, m_front.view, head, Qt::LeftButton, Qt::NoModifier);
        toolMove(m_tool, m_front.view, head + QPointF(20, 0), Qt::LeftButton, Qt::NoModifier);
        // Has to be registered before the move that logs the text. Qt Test also fails the test if
        // the message never arrives.
        QTest::ignoreMessage(QtDebugMsg, "bHitBone");
        toolMove(m_tool, m_front.view, m_front.pixelOf(Vector3(60, 0, 0)), Qt::LeftButton | Qt::RightButton,
                 Qt::NoModifier);
        QVERIFY(m_tool->isSnapped());
        QVERIFY2(nearTo(a->headPosition(), target->headPosition(), 1e-3f), qPrintable(text(a->headPosition())));
        // Stopped: further moves change nothing until both buttons are up.
        toolMove(m_tool, m_front.view, head + QPointF(-50, 30), Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
        QVERIFY(nearTo(a->headPosition(), target->headPosition(), 1e-3f));
        // The buttons passed are those still held. With the right one down the drag is not over,
        // so no step is pushed until the next release reports none.
        QVERIFY(toolRelease(m_tool, m_front.view, head, Qt::RightButton, Qt::NoModifier));
        QCOMPARE(steps(), before);
        QVERIFY(toolRelease(m_tool, m_front.view, head, Qt::NoButton, Qt::NoModifier));
        QCOMPARE(steps(), before + 1);
        QCOMPARE(lastStep(), QString("Edit Bone"));
    }

    void createChainsFromATail()
    {
        // Mode 1 creates bones, and mode 0 goes back to editing them.
        m_tool->setMode(1);
        const int before = steps();
        // From empty space: a floating bone on the view plane through the orbit target.
        const QPointF from = m_front.pixelOf(Vector3(0, 0, 0));
        drag(from, from + QPointF(0, -50));
        QCOMPARE(steps(), before + 1);
        QCOMPARE(lastStep(), QString("Create Bone"));
        QCOMPARE(m_container->hierarchy().size(), 1);
        KZBone *a = m_container->hierarchy().first();
        QVERIFY(a->floating);
        QVERIFY(!m_tool->preview()->isVisible());
        // The stored length is a hundredth of the real one, so a bone 100 units long has a
        // lengthScale of 1. add() uses the same rule.
        QVERIFY(std::fabs(a->lengthScale - (a->tailPosition() - a->headPosition()).length() * 0.01f) < 1e-5f);
        // From a's tail: b chained to a.
        const QPointF tail = m_front.pixelOf(a->tailPosition());
        drag(tail, tail + QPointF(40, -20));
        QCOMPARE(m_container->hierarchy().size(), 2);
        KZBone *b = m_container->hierarchy().at(1);
        QCOMPARE(b->ctrlParent(), a);
        QVERIFY(!b->floating);
        QVERIFY(nearTo(b->headPosition(), a->tailPosition(), 1e-3f));
        // A drag below the margin creates nothing.
        const int after = steps();
        // One pixel long, so the undo below still takes back the creation of b.
        drag(from + QPointF(100, 0), from + QPointF(101, 0));
        QCOMPARE(steps(), after);
        m_front.doc->stack()->undo();
        // Undoing the creation marks the bone as deleted and keeps the object, which is why b can
        // still be read here.
        QVERIFY(b->isDeleted());
    }

    void handleFollowsWorldOrLocal()
    {
        KZBone *a = add("a", Vector3(0, 0, 0), Vector3(100, 0, 0));
        a->setSelected(true);
        a->partFlags = 2;
        // The selection above was written directly and changed nothing on the undo stack, so the
        // tool is told by hand to place its handle again.
        m_tool->onUndoIndexChanged(0);
        QVERIFY(m_tool->isHandlePlaced());
        QVERIFY(nearTo(m_tool->handle()->position(), Vector3(100, 0, 0), 1e-3f));
        // In world space the handle keeps the default orientation. In local space it takes the
        // bone's rotation, after another refresh.
        QCOMPARE(m_tool->handle()->orientation(), zvm::Quaternion());
        m_tool->setWorldSpace(false);
        m_tool->onUndoIndexChanged(0);
        QCOMPARE(m_tool->handle()->orientation(), a->rotation);
        m_tool->setShowHandle(false);
        QVERIFY(!m_tool->handle()->isVisible());
    }

    void lockedOrMissingSkeletonPassesThePress()
    {
        KZBone *a = add("a", Vector3(0, 0, 0), Vector3(100, 0, 0));
        m_container->setLocked(true);
        const int before = steps();
        // A press on a locked container returns false, and so does the release, leaving the event
        // for others. The bone under the pointer stays unselected.
        QVERIFY(!toolPress(m_tool, m_front.view, m_front.pixelOf(a->headPosition()), Qt::LeftButton, Qt::NoModifier));
        QVERIFY(!toolRelease(m_tool, m_front.view, m_front.pixelOf(a->headPosition()), Qt::NoButton, Qt::NoModifier));
        QCOMPARE(steps(), before);
        QVERIFY(!a->isSelected());
    }

    void dockDragCommitsAfterTheMargin()
    {
        KZBone *a = add("a", Vector3(0, 0, 0), Vector3(100, 0, 0));
        a->setSelected(true);
        a->partFlags = 7;
        m_tool->onUndoIndexChanged(0);
        const int before = steps();
        QString readout;
        m_tool->navigationPressEvent(Qt::LeftButton, QPoint(10, 10), 7, 0, nullptr);
        // One pixel of travel stays below the margin and pushes nothing. The second drag covers 30
        // pixels and ends in a single step.
        m_tool->navigationMoveEvent(Qt::LeftButton, QPoint(11, 10), 7, 0, &readout);
        m_tool->navigationReleaseEvent(Qt::LeftButton, QPoint(11, 10), 7, 0, nullptr);
        QCOMPARE(steps(), before);
        m_tool->navigationPressEvent(Qt::LeftButton, QPoint(10, 10), 7, 0, nullptr);
        m_tool->navigationMoveEvent(Qt::LeftButton, QPoint(40, 10), 7, 0, &readout);
        QVERIFY(!readout.isEmpty());
        m_tool->navigationReleaseEvent(Qt::LeftButton, QPoint(40, 10), 7, 0, nullptr);
        QCOMPARE(steps(), before + 1);
        QCOMPARE(lastStep(), QString("Edit Bone"));
        QVERIFY(a->headPosition().x > 1.0f);
    }

    // The screen fields of the last frame may come from another view; the press reads the
    // skeleton through its own view.
    void clickReadsThePressedView()
    {
        KZBone *a = add("a", Vector3(-100, 0, 0), Vector3(-100, 100, 0));
        KZBone *b = add("b", Vector3(100, 0, 0), Vector3(100, 100, 0));
        // A second camera with its own viewport of 200 by 100. Projecting the bones' meshes
        // through it overwrites their screen positions with values that do not fit the view
        // clicked below.
        KZCameraNode other(KZCameraNode::Front);
        other.setViewportSize(200, 100);
        other.updateMatrices();
        for (KZBone *bone : {a, b}) {
            for (KZMeshNode *mesh : {bone->bodyMesh(), bone->headMarker(), bone->tailMarker()}) {
                mesh->update(mesh->dirty());
                mesh->projectVertices(&other);
            }
        }
        click(m_front.pixelOf(b->headPosition()));
        QVERIFY(b->isSelected());
        QVERIFY(!a->isSelected());
    }

    // Shift during a free move turns the drag into a uniform scale for the rest of it.
    void shiftTurnsAFreeMoveIntoAScale()
    {
        KZBone *a = add("a", Vector3(0, 0, 0), Vector3(0, 100, 0));
        // With the handle hidden, the press goes to the joint itself and starts a free move.
        m_tool->setShowHandle(false);
        const QPointF head = m_front.pixelOf(a->headPosition());
        click(head);
        toolPress(m_tool, m_front.view, head, Qt::LeftButton, Qt::NoModifier);
        toolMove(m_tool, m_front.view, head + QPointF(10, 0), Qt::LeftButton, Qt::NoModifier);
        {
            KZKeyboard::Override shift(Qt::ShiftModifier);
            toolMove(m_tool, m_front.view, head + QPointF(50, 0), Qt::LeftButton, Qt::ShiftModifier);
        }
        // Shift is up again, but the drag stays a scale.
        toolMove(m_tool, m_front.view, head + QPointF(50, 0), Qt::LeftButton, Qt::NoModifier);
        QCOMPARE(m_tool->readout(), QString("1.50"));
        // The head is back at its start, so the 10 pixels of free movement were undone when the
        // scale took over. At 50 pixels the factor is 1.50, and the 100-unit bone reaches y = 150.
        QVERIFY(nearTo(a->headPosition(), Vector3(0, 0, 0), 1e-3f));
        QVERIFY2(nearTo(a->tailPosition(), Vector3(0, 150, 0), 1e-2f), qPrintable(text(a->tailPosition())));
        toolRelease(m_tool, m_front.view, head + QPointF(50, 0), Qt::NoButton, Qt::NoModifier);
        QCOMPARE(lastStep(), QString("Edit Bone"));
    }

    void ringTurnStepsWithShift_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<QString>("readout");
        // With Shift held, the angle moves in whole steps: 44 pixels do not reach the first one,
        // and 60 pixels show 15.00.
        QTest::newRow("44 px") << 44 << "0.00";
        QTest::newRow("60 px") << 60 << "15.00";
    }
    void ringTurnStepsWithShift()
    {
        QFETCH(int, dx);
        QFETCH(QString, readout);
        KZBone *a = add("a", Vector3(0, 0, 0), Vector3(0, 100, 0));
        a->setSelected(true);
        a->partFlags = 7;
        m_tool->onUndoIndexChanged(0);
        KZKeyboard::Override shift(Qt::ShiftModifier);
        QString shown;
        // Part 0x40 is the turn; the symmetry test below uses the same code for it.
        m_tool->navigationPressEvent(Qt::LeftButton, QPoint(0, 0), 0x40, 0, nullptr);
        m_tool->navigationMoveEvent(Qt::LeftButton, QPoint(dx, 0), 0x40, 0, &shown);
        QCOMPARE(shown, readout);
        m_tool->navigationReleaseEvent(Qt::LeftButton, QPoint(dx, 0), 0x40, 0, nullptr);
    }

    // A mesh snap onto an edge draws the edge as a two-point line.
    void meshSnapOntoAnEdgeShowsTheLine()
    {
        m_front.doc->solution()->setSnapOptions(KZSolution::SnapAll | KZSolution::SnapEdge);
        KZMeshNode *mesh = m_front.addMesh();
        kzpick::addSquare(mesh, 100.0f, -100.0f, 0.0f, 200.0f);
        m_front.frame();
        KZBone *a = add("a", Vector3(-100, 0, 0), Vector3(-100, 100, 0));
        m_tool->setShowHandle(false);
        const QPointF head = m_front.pixelOf(a->headPosition());
        click(head);
        toolPress(m_tool, m_front.view, head, Qt::LeftButton, Qt::NoModifier);
        toolMove(m_tool, m_front.view, head + QPointF(20, 0), Qt::LeftButton, Qt::NoModifier);
        m_front.frame();
        // The right button joins the held left one to ask for a snap, as in the bone snap test.
        toolMove(m_tool, m_front.view, m_front.pixelOf(Vector3(100, 0, 0)), Qt::LeftButton | Qt::RightButton,
                 Qt::NoModifier);
        QVERIFY(m_tool->isSnapped());
        QVERIFY(m_tool->snapHighlight()->isVisible());
        QCOMPARE(m_tool->snapHighlight()->vertexCount(), 2);
        // The highlight is a mesh whose single line is stored as a face with two corners.
        QCOMPARE(m_tool->snapHighlight()->faceAt(0)->cornerCount, 2);
        // x alone is checked, as the snap has to bring the head onto the edge at x = 100.
        QVERIFY2(std::fabs(a->headPosition().x - 100.0f) < 1e-3f, qPrintable(text(a->headPosition())));
        // SnapStop is not set in this test, and one release with no button left ends the drag.
        QVERIFY(toolRelease(m_tool, m_front.view, head, Qt::NoButton, Qt::NoModifier));
        QCOMPARE(lastStep(), QString("Edit Bone"));
    }

    // The window's bone page is enabled and its own options reach the window's bone tool.
    void panelOptionsReachTheTool()
    {
        // This is the window's own bone tool, not m_tool, because the page's buttons act on that
        // one.
        auto *tool = qobject_cast<KZToolBone *>(m_front.doc->solution()->tool(KZTool::IdBone));
        QVERIFY(tool);
        QWidget *page = m_front.doc->window->toolPanel()->page(QStringLiteral("toolBone"));
        QVERIFY(page && page->isEnabled());
        auto *follow = page->findChild<QAbstractButton *>(QStringLiteral("toolBone_follow"));
        auto *circle = page->findChild<QAbstractButton *>(QStringLiteral("bone_check1"));
        QVERIFY(follow && circle);
        // The window makes the overlays with its first drawn view; without one the test does.
        if (!tool->handle())
            tool->createGizmos();
        QVERIFY(tool->isFollowing());
        follow->click();
        QVERIFY(!tool->isFollowing());
        // Comparing with the earlier state keeps the check independent of whether the circle
        // starts on or off.
        const bool before = tool->handleFlags() & KZToolHandle::RotateCircle;
        circle->click();
        QCOMPARE(bool(tool->handleFlags() & KZToolHandle::RotateCircle), !before);
    }

    // With symmetry on, the partner of an edited or created bone is its exact mirror image in the
    // skeleton's own frame (across the container's plane x = 0), however the container is placed.
    void symmetricEditsMirrorInTheContainersFrame_data()
    {
        QTest::addColumn<Vector3>("axis");
        QTest::addColumn<float>("degrees");
        QTest::addColumn<Vector3>("offset");
        QTest::addColumn<Vector3>("scale");
        QTest::addColumn<QString>("operation");
        const struct
        {
            const char *name;
            Vector3 axis;
            float degrees;
            Vector3 offset;
            Vector3 scale;
        } placements[] = {
            {"identity", Vector3(0, 1, 0), 0.0f, Vector3(0, 0, 0), Vector3(1, 1, 1)},
            {"turned 30 about y and moved", Vector3(0, 1, 0), 30.0f, Vector3(40, -10, 25), Vector3(1, 1, 1)},
            {"turned about a slanted axis and scaled", Vector3(0.2f, 0.3f, 1.0f), 40.0f, Vector3(-20, 15, 10),
             Vector3(1.5f, 0.8f, 1.2f)},
        };
        for (const auto &placement : placements) {
            // Three placements times four operations give twelve rows. The last placement has a
            // different scale on each axis, so a mirror taken in the wrong frame shows up.
            for (const char *operation : {"create", "drag tail", "turn", "scale"}) {
                QTest::addRow("%s, %s", placement.name, operation)
                    << placement.axis << placement.degrees << placement.offset << placement.scale
                    << QString(operation);
            }
        }
    }
    void symmetricEditsMirrorInTheContainersFrame()
    {
        QFETCH(Vector3, axis);
        QFETCH(float, degrees);
        QFETCH(Vector3, offset);
        QFETCH(Vector3, scale);
        QFETCH(QString, operation);
        // The slanted axis is not of unit length and is normalized first. Degrees become radians,
        // so 30 turns into about 0.524. The container must be placed before any bone is added, as
        // world() reads its placement.
        m_container->rotation.setRotate(axis.normalized(), degrees * float(M_PI) / 180.0f);
        m_container->translation = offset;
        m_container->scale = scale;
        m_front.doc->solution()->editFilter()->symmetry = 1;
        // Two legs, mirror images in the container's frame.
        KZBone *left = add("left", world(Vector3(30, 20, 10)), world(Vector3(45, -60, 25)));
        // Gives the bone an uneven roll about its length, so that a partner with correct ends but
        // a wrong roll is caught too.
        roll(left, Vector3(0.3f, 0.2f, 1.0f));
        // These ends are placeholders; placeMirror() replaces them with the reflection of left.
        KZBone *right = add("right", Vector3(), Vector3(0, 100, 0));
        placeMirror(right, left);
        // Checks the starting pair first, so that a later failure points at the tool and not at
        // the setup.
        QVERIFY2(mirrorError(left, right) < 1e-3f, qPrintable(QString::number(double(mirrorError(left, right)))));
        const Vector3 leftTail = left->tailPosition();
        const QPointF tail = m_front.pixelOf(leftTail);
        const int before = steps();

        KZBone *edited = left;
        KZBone *partner = right;
        if (operation == QLatin1String("create")) {
            m_tool->setMode(1);
            drag(tail, tail + QPointF(30, -40));
            QCOMPARE(lastStep(), QString("Create Bone"));
            QCOMPARE(m_container->hierarchy().size(), 4);
            // Bones are listed in the order they were added: left and right come first, then the
            // drawn bone and its partner.
            edited = m_container->bones().at(2);
            partner = m_container->bones().at(3);
            QCOMPARE(edited->ctrlParent(), left);
            QCOMPARE(partner->ctrlParent(), right);
        } else if (operation == QLatin1String("drag tail")) {
            // The press selects the tail and the drag edits it, which makes two steps. The other
            // operations push one each.
            drag(tail, tail + QPointF(25, -15));
            QCOMPARE(left->partFlags & 7, 2);
        } else {
            left->setSelected(true);
            left->partFlags = 7;
            m_tool->onUndoIndexChanged(0);
            const int part = operation == QLatin1String("turn") ? 0x40 : 0x8;
            QString readout;
            m_tool->navigationPressEvent(Qt::LeftButton, QPoint(10, 10), part, 0, nullptr);
            m_tool->navigationMoveEvent(Qt::LeftButton, QPoint(40, 10), part, 0, &readout);
            m_tool->navigationReleaseEvent(Qt::LeftButton, QPoint(40, 10), part, 0, nullptr);
        }
        QCOMPARE(steps(), before + (operation == QLatin1String("drag tail") ? 2 : 1));
        // Without this check a tool that did nothing would pass, since the untouched pair is
        // already mirrored.
        QVERIFY2(!nearTo(edited->tailPosition(), leftTail, 1.0f), qPrintable(text(edited->tailPosition())));
        QVERIFY2(mirrorError(edited, partner) < 1e-3f,
                 qPrintable(QString::number(double(mirrorError(edited, partner))) + text(edited->tailPosition())
                            + text(partner->tailPosition())));
    }

    // Legs drawn with symmetry on from the tail of a hip on the container's plane share their head,
    // which lies on neither side; both hang from the hip, they are partners, and dragging one leg's
    // tail moves the other's as its mirror image.
    void legsFromAJointOnThePlaneFollowEachOther_data()
    {
        QTest::addColumn<float>("degrees");
        QTest::addColumn<Vector3>("offset");
        QTest::newRow("identity") << 0.0f << Vector3(0, 0, 0);
        QTest::newRow("turned 30 about y and moved") << 30.0f << Vector3(-40, 10, 25);
        QTest::newRow("turned 60 about y and moved") << 60.0f << Vector3(40, -10, 25);
    }
    void legsFromAJointOnThePlaneFollowEachOther()
    {
        QFETCH(float, degrees);
        QFETCH(Vector3, offset);
        m_container->rotation.setRotate(Vector3(0, 1, 0), degrees * float(M_PI) / 180.0f);
        m_container->translation = offset;
        m_front.doc->solution()->editFilter()->symmetry = 1;
        // Both ends have x = 0 in the container's frame, so the hip is its own mirror image and
        // its tail can serve as the head of both legs.
        KZBone *hip = add("hip", world(Vector3(0, 140, 0)), world(Vector3(0, 100, 0)));
        m_tool->setMode(1);
        // The aimed point is just 12 units off the plane. Turned by 60 degrees about y, that
        // leaves 12 * 0.5 = 6 units across the front view.
        drag(m_front.pixelOf(hip->tailPosition()), m_front.pixelOf(world(Vector3(12, 60, 0))));
        // One drag adds two bones: the hip is at index 0, the drawn leg at 1 and its partner at 2.
        QCOMPARE(m_container->bones().size(), 3);
        KZBone *left = m_container->bones().at(1);
        KZBone *right = m_container->bones().at(2);
        QCOMPARE(left->ctrlParent(), hip);
        QCOMPARE(right->ctrlParent(), hip);
        QVERIFY(!right->floating);
        QVERIFY2(mirrorError(left, right) < 1e-3f, qPrintable(QString::number(double(mirrorError(left, right)))));

        m_tool->setMode(0);
        // Remembered so that the test can show the partner really moved, and is not merely still
        // mirrored from its creation.
        const Vector3 rightTail = right->tailPosition();
        const QPointF tail = m_front.pixelOf(left->tailPosition());
        drag(tail, tail + QPointF(25, -15));
        QCOMPARE(lastStep(), QString("Edit Bone"));
        QCOMPARE(left->symmetricBone, right);
        QVERIFY2(!nearTo(right->tailPosition(), rightTail, 1.0f), qPrintable(text(right->tailPosition())));
        QVERIFY2(mirrorError(left, right) < 1e-3f,
                 qPrintable(QString::number(double(mirrorError(left, right))) + text(left->tailPosition())
                            + text(right->tailPosition())));
    }

private:
    // The container's frame: a point of the skeleton's own space in the scene, and back.
    Vector3 world(const Vector3 &local) const
    {
        // Scale comes first, then rotation, then translation. With a scale of 1.5, no turn and no
        // offset, a local x of 30 lands at 45.
        const Vector3 s = m_container->scale;
        return Vector3(local.x * s.x, local.y * s.y, local.z * s.z) * m_container->rotation
               + m_container->translation;
    }
    Vector3 local(const Vector3 &p) const
    {
        // Undoes world() in reverse order. The conjugate is the inverse of a unit rotation, and no
        // scale component may be zero because of the divisions below.
        const Vector3 v = (p - m_container->translation) * m_container->rotation.conjugate();
        const Vector3 s = m_container->scale;
        return Vector3(v.x / s.x, v.y / s.y, v.z / s.z);
    }
    // A scene direction reflected across the container's plane x = 0.
    Vector3 mirrorDirection(const Vector3 &v) const
    {
        // Offset and scale are left out on purpose: a direction has no position, and skipping the
        // scale keeps a unit axis at unit length.
        const Vector3 u = v * m_container->rotation.conjugate();
        return Vector3(-u.x, u.y, u.z) * m_container->rotation;
    }
    Vector3 mirrorPoint(const Vector3 &p) const
    {
        // The point is flipped in local space, so container scale cancels out for x: it is divided
        // out, negated and multiplied back in. Applying this twice returns the starting point.
        const Vector3 u = local(p);
        return world(Vector3(-u.x, u.y, u.z));
    }
    static zvm::Quaternion fromAxes(const Vector3 &x, const Vector3 &y, const Vector3 &z)
    {
        // The axes fill the rows of the matrix, matching the vector * rotation order used here.
        // They must be perpendicular, of unit length and right-handed, or the matrix is no
        // rotation.
        zvm::Matrix4 m;
        m.m[0] = x.x; m.m[1] = x.y; m.m[2] = x.z;
        m.m[4] = y.x; m.m[5] = y.y; m.m[6] = y.z;
        m.m[8] = z.x; m.m[9] = z.y; m.m[10] = z.z;
        zvm::Quaternion q;
        q.setRotation(m);
        return q;
    }
    // Rolls the bone about its own length so that its up axis (0, 1, 0) leans towards up.
    static void roll(KZBone *bone, const Vector3 &up)
    {
        const Vector3 z = Vector3(0, 0, 1) * bone->rotation;
        // Removes the part of up that runs along the bone and normalizes the rest. With z = (0, 0,
        // 1), an up of (0.3, 0.2, 1) leaves (0.3, 0.2, 0), or about (0.83, 0.55, 0). An up
        // parallel to the bone would leave nothing to normalize.
        const Vector3 y = (up - z * up.dot(z)).normalized();
        // y cross z gives the x axis that completes a right-handed frame. z is unchanged, so the
        // bone keeps its direction.
        bone->rotation = fromAxes(y.cross(z), y, z);
        bone->updateShape();
    }
    // Gives the bone the mirror image of the source: ends reflected, the frame's y and z axes
    // reflected and its x axis turned round (a frame stays a rotation).
    void placeMirror(KZBone *bone, const KZBone *source) const
    {
        // Reflecting three axes yields a left-handed frame, which a quaternion cannot hold.
        // Negating x makes it right-handed again.
        bone->rotation = fromAxes(mirrorDirection(Vector3(1, 0, 0) * source->rotation) * -1.0f,
                                  mirrorDirection(Vector3(0, 1, 0) * source->rotation),
                                  mirrorDirection(Vector3(0, 0, 1) * source->rotation));
        // The translation is the head. The tail needs no setting, as it follows from the rotation
        // and the length, and a reflection keeps lengths.
        bone->translation = mirrorPoint(source->headPosition());
        bone->lengthScale = source->lengthScale;
        bone->updateShape();
    }
    // How far the bone is from the mirror image of the source: the largest distance of an end from
    // the reflected end, or of a frame axis from the reflected axis (scaled to the bone's length).
    float mirrorError(const KZBone *source, const KZBone *bone) const
    {
        float error = (bone->headPosition() - mirrorPoint(source->headPosition())).length();
        error = std::max(error, (bone->tailPosition() - mirrorPoint(source->tailPosition())).length());
        const Vector3 y = mirrorDirection(Vector3(0, 1, 0) * source->rotation);
        const Vector3 z = mirrorDirection(Vector3(0, 0, 1) * source->rotation);
        // The factor 100 puts axis errors on the scale of a 100-unit bone: a deviation of 0.00001
        // counts as 0.001, the limit the tests use. The x axis is not compared because y and z
        // already fix it in a rotation.
        error = std::max(error, (Vector3(0, 1, 0) * bone->rotation - y).length() * 100.0f);
        return std::max(error, (Vector3(0, 0, 1) * bone->rotation - z).length() * 100.0f);
    }
    KZBone *add(const QString &name, const Vector3 &head, const Vector3 &tail, KZBone *parent = nullptr)
    {
        KZBone *bone = m_container->createBone();
        bone->setName(name);
        zvm::Quaternion q;
        // An unrotated bone points along -z, so this turns it from there towards the tail. Head
        // and tail must differ, or there is no direction to normalize.
        q.setVectorToVector(Vector3(0, 0, -1), (tail - head).normalized());
        bone->rotation = q;
        bone->translation = head;
        bone->lengthScale = (tail - head).length() * 0.01f;
        bone->updateShape();
        // Goes through the solution's undo stack, so each bone added this way counts as a step.
        m_front.doc->solution()->pushCommand(new addBoneCommand(m_container, bone, parent));
        return bone;
    }
    void click(const QPointF &at)
    {
        // Press and release at one point with no move between, which the tool takes as a pick.
        toolPress(m_tool, m_front.view, at, Qt::LeftButton, Qt::NoModifier);
        toolRelease(m_tool, m_front.view, at, Qt::NoButton, Qt::NoModifier);
    }
    void drag(const QPointF &from, const QPointF &to)
    {
        toolPress(m_tool, m_front.view, from, Qt::LeftButton, Qt::NoModifier);
        // Moves to the midpoint first, then to the end, so a 40-pixel drag arrives as 20 and then
        // 40, more like a real pointer than a single jump.
        toolMove(m_tool, m_front.view, (from + to) / 2, Qt::LeftButton, Qt::NoModifier);
        toolMove(m_tool, m_front.view, to, Qt::LeftButton, Qt::NoModifier);
        toolRelease(m_tool, m_front.view, to, Qt::NoButton, Qt::NoModifier);
    }
    int steps() const { return m_front.doc->stack()->count(); }
    // The text of the step that would be undone next, which is the latest one pushed as long as
    // nothing has been undone.
    QString lastStep() const { return m_front.doc->stack()->undoText(); }

    kzfront::FrontView m_front;
    // Created in init() and deleted in cleanup(), after the view has closed.
    KZToolBone *m_tool = nullptr;
    KZBoneContainer *m_container = nullptr;
    float m_unit = 1.0f;
};

KZ_TEST(tst_KZToolBone)
#include "tst_kztoolbone.moc"
