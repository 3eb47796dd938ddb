/*
 * Exercises bone editing on a small skeleton: picking parts by click, area and brush, dragging
 * joints, mirroring, snapping and creating bones. A test builds a BoneDoc, adds bones through
 * undoable commands and sets selection masks directly. Drag tests turn the selection into edit
 * records, pass those records to a translate, rotate or scale call that moves the bones at once,
 * and may then commit them as a single undo step. Since adding bones also fills the undo stack,
 * step counts are compared with a count taken just before the action.
 */
#include "kztest.h"
#include "kzeditfixture.h"
#include "kzmetatypes.h"

#include "edit/kzeditbone.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzselectionmodes.h"
#include "undo/kzbonecommands.h"

#include <QTreeWidgetItem>

#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// A skeleton of the edit document; bones are added by commands, then the stack is cleared so that
// every test counts its own steps.
struct BoneDoc
{
    BoneDoc()
    {
        // The container is handed to the project straight away and nothing in this struct deletes
        // it; the raw pointer is kept for access only.
        container = new KZBoneContainer;
        doc.project->addNode(container);
        camera = kzedittest::frontCamera();
    }
    // A bone from head to tail whose local up axis (0, 1, 0) turns towards up.
    KZBone *add(const QString &name, const Vector3 &head, const Vector3 &tail, KZBone *parent = nullptr,
                bool floating = false, const Vector3 &up = Vector3(0, 0, 1))
    {
        // Name, pose and floating flag are set before the command is pushed, so the bone is
        // complete when it joins the skeleton.
        KZBone *bone = container->createBone();
        bone->setName(name);
        place(bone, head, tail, up);
        bone->floating = floating;
        doc.solution->pushCommand(new addBoneCommand(container, bone, parent));
        return bone;
    }
    // Builds the rotation from the bone's direction and the part of up at right angles to it. For
    // head (0, 0, 0), tail (0, 100, 0) and up (0, 0, 1), dir is (0, 1, 0), y stays (0, 0, 1), z is
    // (0, -1, 0) and x = y cross z = (1, 0, 0). Head and tail must differ and up must not be
    // parallel to the bone, or a zero vector is left to normalize.
    static void place(KZBone *bone, const Vector3 &head, const Vector3 &tail, const Vector3 &up)
    {
        const Vector3 dir = (tail - head).normalized();
        const Vector3 y = (up - dir * up.dot(dir)).normalized();
        const Vector3 x = y.cross(dir * -1.0f);
        setAxes(bone, x, y, dir * -1.0f);
        bone->translation = head;
        // A length scale of 1 stands for 100 units, so a bone of 50 units gets 0.5.
        bone->lengthScale = (tail - head).length() * 0.01f;
        bone->updateShape();
    }
    // Rows: the images of the local axes (the bone's -z points from head to tail).
    static void setAxes(KZBone *bone, const Vector3 &x, const Vector3 &y, const Vector3 &z)
    {
        // The axes go into the first three entries of each row of four. They must be orthonormal
        // and right-handed, since a quaternion can't hold a reflection. Just the rotation is
        // written, so callers run updateShape() afterwards.
        zvm::Matrix4 m;
        m.m[0] = x.x; m.m[1] = x.y; m.m[2] = x.z;
        m.m[4] = y.x; m.m[5] = y.y; m.m[6] = y.z;
        m.m[8] = z.x; m.m[9] = z.y; m.m[10] = z.z;
        Quaternion q;
        q.setRotation(m);
        bone->rotation = q;
    }
    // Writes the selection without a command, so it adds no undo step. The mask bits are 1 for the
    // head, 2 for the tail and 4 for the body; 5 is head and body, 7 the whole bone. The
    // assignment replaces the whole flag byte, so other marks such as 0x40 must be set after this
    // call.
    void select(KZBone *bone, int mask)
    {
        bone->setSelected(mask != 0);
        bone->partFlags = quint8(mask);
    }
    // With following set, the list also takes in the neighbours that share joints with the
    // selected bones; without it, a single selected bone gives one record, plus its mirrored
    // partner when symmetry is on.
    QList<KZBoneEditRecord> records(bool following = true)
    {
        return kzedit::buildBoneEditRecords(container, camera.get(), following);
    }
    void setSymmetry(bool on) { doc.solution->editFilter()->symmetry = on ? 1 : 0; }
    QString lastText() const { return doc.stack()->undoText(); }
    // Counts the child commands of the step that undo would revert next. QUndoStack::command()
    // returns null for an index out of range, so an empty or fully undone stack gives -1.
    int lastSize() const
    {
        const QUndoCommand *last = doc.stack()->command(doc.stack()->index() - 1);
        return last ? last->childCount() : -1;
    }

    // Members are destroyed in reverse order, so the camera goes first and the document, which
    // clears its undo stack before dropping the project, goes last.
    kzedittest::EditDocument doc;
    KZBoneContainer *container = nullptr;
    std::unique_ptr<KZCameraNode> camera;
};

// Rotates the local up axis into the skeleton's surroundings. Head and tail positions can't show a
// bone's roll, so tests compare this vector as well.
Vector3 upOf(const KZBone *bone)
{
    return Vector3(0, 1, 0) * bone->rotation;
}

bool near(const Vector3 &a, const Vector3 &b, float e = 1e-3f)
{
    // A NaN coordinate makes this comparison false, so a broken position fails a plain near()
    // check; a negated check would let it through.
    return (a - b).length() < e;
}

// Text for the QVERIFY2 messages, since a bare near() failure would not show the position reached.
QString str(const Vector3 &v)
{
    return QString::asprintf("(%.4f %.4f %.4f)", double(v.x), double(v.y), double(v.z));
}

} // namespace

// Each test makes its own BoneDoc, so no skeleton, selection or undo history carries over from one
// test or data row to the next.
class tst_KZEditBone : public QObject
{
    Q_OBJECT
private slots:
    // --- Click selection -----------------------------------------------------------------------
    void clickRules_data()
    {
        QTest::addColumn<int>("startMask");  // of bone a; 0 unselected
        QTest::addColumn<bool>("otherSelected");
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("step");  // empty: nothing pushed
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("otherAfter");

        // The press on the head brings the body along: 1 + 4 = 5. The other bone starts with mask
        // 7 and loses its selection.
        QTest::newRow("plain head selects head and body, deselects others")
            << 0 << true << 1 << "" << "Select Bone" << true << 5 << false;
        // The pressed part is already held, so the click leaves the other bone selected too
        // instead of reducing the selection to this one.
        QTest::newRow("plain click on the selected head pushes nothing")
            << 5 << true << 1 << "" << "" << true << 5 << true;
        // A plain click on a part not yet held replaces the mask rather than adding to it: 5
        // becomes 2, not 7.
        QTest::newRow("plain tail of a head-selected bone switches to the tail")
            << 5 << false << 2 << "" << "Select Bone" << true << 2 << false;
        // Pressing the body takes the head with it, so this ends at the same mask as pressing the
        // head.
        QTest::newRow("plain body of an unselected bone")
            << 0 << false << 4 << "" << "Select Bone" << true << 5 << false;
        // Shift merges the part into the mask, 5 | 2 = 7, and leaves the other bone alone.
        QTest::newRow("shift adds the tail") << 5 << true << 2 << "shift" << "Select Bone" << true << 7 << true;
        QTest::newRow("shift on a held part pushes nothing") << 5 << true << 1 << "shift" << "" << true << 5 << true;
        // Ctrl takes the part away. Here 2 minus 2 leaves 0, so the bone itself becomes unselected
        // and the step is named after that; the next row still has 5 left and keeps the "Select
        // Bone" name.
        QTest::newRow("ctrl on the only selected part unselects")
            << 2 << true << 2 << "ctrl" << "Unselect Bone" << false << 0 << true;
        QTest::newRow("ctrl on the tail of a whole bone leaves head and body")
            << 7 << true << 2 << "ctrl" << "Select Bone" << true << 5 << true;
    }
    void clickRules()
    {
        QFETCH(int, startMask);
        QFETCH(bool, otherSelected);
        QFETCH(int, part);
        QFETCH(QString, keys);
        QFETCH(QString, step);
        QFETCH(bool, selected);
        QFETCH(int, mask);
        QFETCH(bool, otherAfter);
        BoneDoc d;
        KZBone *a = d.add("a", Vector3(0, 0, 0), Vector3(0, 100, 0));
        KZBone *b = d.add("b", Vector3(100, 0, 0), Vector3(100, 100, 0));
        d.select(a, startMask);
        d.select(b, otherSelected ? 7 : 0);
        // The two added bones have already pushed steps, so the click is measured against this
        // count.
        const int before = d.doc.steps();
        KZBonePick pick;
        pick.bone = a;
        pick.part = part;
        const bool pushed = kzedit::clickSelectBone(d.container, pick, keys == "shift", keys == "ctrl");
        QCOMPARE(pushed, !step.isEmpty());
        QCOMPARE(d.doc.steps(), before + (pushed ? 1 : 0));
        if (pushed)
            QCOMPARE(d.lastText(), step);
        QCOMPARE(a->isSelected(), selected);
        // Masking with 7 compares just the head, tail and body bits and ignores any other mark in
        // the byte.
        QCOMPARE(a->partFlags & 7, mask);
        QCOMPARE(b->isSelected(), otherAfter);
    }

    // Undoing an area selection gives every bone its mask back, so the next drag moves the joints
    // that were selected before.
    void regionSelectionUndoRestoresMasks()
    {
        BoneDoc d;
        KZBone *a = d.add("a", Vector3(0, 0, 0), Vector3(0, 100, 0));
        KZBone *b = d.add("b", Vector3(100, 0, 0), Vector3(100, 100, 0));
        d.select(a, 2);
        KZBonePick hit;
        hit.bone = b;
        hit.part = 7;
        // The area hits b alone and neither modifier is held, so a loses its tail selection in the
        // same step that selects b whole.
        QVERIFY(kzedit::regionSelectBones(d.container, {hit}, false, false));
        QCOMPARE(d.lastText(), QString("Select Bone"));
        QCOMPARE(a->isSelected(), false);
        QCOMPARE(a->partFlags & 7, 0);
        QCOMPARE(b->partFlags & 7, 7);
        d.doc.stack()->undo();
        QCOMPARE(a->isSelected(), true);
        QCOMPARE(a->partFlags & 7, 2);
        QCOMPARE(b->isSelected(), false);
        QCOMPARE(b->partFlags & 7, 0);
        // Records are built from the part masks, so after the undo the list must again hold a
        // alone, with its tail as the moving joint.
        const QList<KZBoneEditRecord> records = d.records(false);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().flags, int(KZBoneEditRecord::Tail));
    }

    void regionOverNothing_data()
    {
        QTest::addColumn<bool>("withSelection");
        QTest::newRow("with a selection") << true;
        QTest::newRow("without") << false;
    }
    void regionOverNothing()
    {
        QFETCH(bool, withSelection);
        BoneDoc d;
        KZBone *a = d.add("a", Vector3(0, 0, 0), Vector3(0, 100, 0));
        if (withSelection)
            d.select(a, 5);
        const int before = d.doc.steps();
        // An empty hit list without modifiers means unselecting. The call succeeds and pushes a
        // step when something was selected, and otherwise returns false and leaves the stack as it
        // was.
        QCOMPARE(kzedit::regionSelectBones(d.container, {}, false, false), withSelection);
        QCOMPARE(d.doc.steps(), before + (withSelection ? 1 : 0));
        if (withSelection)
            QCOMPARE(d.lastText(), QString("Unselect Bone"));
        QVERIFY(!a->isSelected());
    }

    void brushSelectsHotBonesWhole()
    {
        BoneDoc d;
        KZBone *a = d.add("a", Vector3(0, 0, 0), Vector3(0, 100, 0));
        KZBone *b = d.add("b", Vector3(100, 0, 0), Vector3(100, 100, 0));
        KZBone *c = d.add("c", Vector3(200, 0, 0), Vector3(200, 100, 0));
        d.select(c, 5);
        // The brush call gets no list of hits; it finds its bones by this mark. The mark is set
        // after the selection, because select() would overwrite it.
        a->partFlags |= 0x40;
        b->partFlags |= 0x40;
        QVERIFY(kzedit::brushSelectBones(d.container, 2, false, false));
        QCOMPARE(d.lastText(), QString("Select Bone"));
        // The whole byte is compared here, without the usual & 7, so this also checks that the
        // 0x40 mark is gone after the selection.
        QCOMPARE(a->partFlags, quint8(7));
        QCOMPARE(b->partFlags, quint8(7));
        QVERIFY(!c->isSelected());
    }

    // --- Edit records and drags ------------------------------------------------------------------
    void headMoveKeepsTailAndRollAndParentFollows()
    {
        BoneDoc d;
        // The joint at (0, 100, 0) is shared by the tail of a and the heads of b and s, while c
        // starts at the tail of b. Moving b's head therefore has to carry a and s along and leave
        // c in place.
        KZBone *a = d.add("a", Vector3(0, 0, 0), Vector3(0, 100, 0));
        KZBone *b = d.add("b", Vector3(0, 100, 0), Vector3(0, 200, 0), a);
        KZBone *s = d.add("s", Vector3(0, 100, 0), Vector3(80, 100, 0), a);
        KZBone *c = d.add("c", Vector3(0, 200, 0), Vector3(50, 250, 0), b);
        d.select(b, 5);
        const QList<KZBoneEditRecord> records = d.records();
        // One record for b and one for each of its neighbours: the parent a, the sibling s and the
        // child c, which is listed although its joints stay put in this drag.
        QCOMPARE(records.size(), 4);
        const Vector3 tail = b->tailPosition();
        const Vector3 up = upOf(b);
        const Vector3 cTail = c->tailPosition();
        const Vector3 sTail = s->tailPosition();
        kzedit::BoneDragHandle handle;
        handle.pivot = b->headPosition();
        QString readout;
        kzedit::translateBoneRecords(records, kzedit::boneMirror(d.container), handle, 7, Vector3(30, 0, 0), false,
                                     &readout);
        QCOMPARE(readout, QString("30.00"));
        QVERIFY2(near(b->headPosition(), Vector3(30, 100, 0)), qPrintable(str(b->headPosition())));
        QVERIFY(near(b->tailPosition(), tail));
        // The roll: the up axis stays in the plane it had with the bone's direction turned.
        QVERIFY(std::fabs(upOf(b).z - up.z) < 1e-3f);
        // The parent is stretched and turned rather than moved: its head stays at the origin while
        // its tail goes 30 sideways, so its length grows from 100 to about 104.4.
        QVERIFY2(near(a->tailPosition(), Vector3(30, 100, 0)), qPrintable(str(a->tailPosition())));
        QVERIFY(near(a->headPosition(), Vector3(0, 0, 0)));
        QVERIFY2(near(s->headPosition(), Vector3(30, 100, 0)), qPrintable(str(s->headPosition())));
        QVERIFY(near(s->tailPosition(), sTail));
        QVERIFY(near(c->tailPosition(), cTail));

        const int before = d.doc.steps();
        // The drag has already moved the bones. The commit turns the records into one step with a
        // child command per record, and undoing that step brings back the poses from before the
        // drag.
        QVERIFY(kzedit::commitBoneEdit(d.doc.solution.get(), d.container, records));
        QCOMPARE(d.doc.steps(), before + 1);
        QCOMPARE(d.lastText(), QString("Edit Bone"));
        QCOMPARE(d.lastSize(), records.size());
        d.doc.stack()->undo();
        QVERIFY(near(b->headPosition(), Vector3(0, 100, 0)));
        QVERIFY(near(a->tailPosition(), Vector3(0, 100, 0)));
        QVERIFY(near(s->headPosition(), Vector3(0, 100, 0)));
    }

    void dragCases_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("floatingSibling");
        QTest::addColumn<int>("part");
        QTest::addColumn<Vector3>("drag");
        QTest::addColumn<Vector3>("head");  // b's after the drag
        QTest::addColumn<Vector3>("tail");
        QTest::addColumn<Vector3>("aTail");
        QTest::addColumn<Vector3>("cHead");
        QTest::addColumn<Vector3>("cTail");

        const Vector3 cTail(50, 250, 0);
        // Only the tail is held, so b swings about its fixed head. The child's head follows to (0,
        // 200, 40) and its tail stays, which changes the child's direction and length.
        QTest::newRow("tail move re-aims the child, its tail stays")
            << 2 << false << 7 << Vector3(0, 0, 40) << Vector3(0, 100, 0) << Vector3(0, 200, 40)
            << Vector3(0, 100, 0) << Vector3(0, 200, 40) << cTail;
        // Both joints of b shift by 10, pulling the parent's tail and the child's head with them;
        // the far ends of the neighbours still hold.
        QTest::newRow("whole bone moves rigidly")
            << 7 << false << 7 << Vector3(10, 0, 0) << Vector3(10, 100, 0) << Vector3(10, 200, 0)
            << Vector3(10, 100, 0) << Vector3(10, 200, 0) << cTail;
        // The expected parent tail is still (0, 100, 0) while b's head goes to (10, 100, 0), so
        // the two bones come apart at that joint.
        QTest::newRow("a parent with a floating child does not follow")
            << 5 << true << 7 << Vector3(10, 0, 0) << Vector3(10, 100, 0) << Vector3(0, 200, 0)
            << Vector3(0, 100, 0) << Vector3(0, 200, 0) << cTail;
        // The part 0x38 has none of the low three bits set, so this row takes the scaling branch
        // of the test.
        QTest::newRow("scaling a tail-only record changes nothing")
            << 2 << false << 0x38 << Vector3(0, 0, 0) << Vector3(0, 100, 0) << Vector3(0, 200, 0)
            << Vector3(0, 100, 0) << Vector3(0, 200, 0) << cTail;
    }
    void dragCases()
    {
        QFETCH(int, mask);
        QFETCH(bool, floatingSibling);
        QFETCH(int, part);
        QFETCH(Vector3, drag);
        QFETCH(Vector3, head);
        QFETCH(Vector3, tail);
        QFETCH(Vector3, aTail);
        QFETCH(Vector3, cHead);
        QFETCH(Vector3, cTail);
        BoneDoc d;
        KZBone *a = d.add("a", Vector3(0, 0, 0), Vector3(0, 100, 0));
        KZBone *b = d.add("b", Vector3(0, 100, 0), Vector3(0, 200, 0), a);
        if (floatingSibling)
            d.add("f", Vector3(50, 50, 0), Vector3(80, 50, 0), a, true);
        KZBone *c = d.add("c", Vector3(0, 200, 0), Vector3(50, 250, 0), b);
        d.select(b, mask);
        const QList<KZBoneEditRecord> records = d.records();
        kzedit::BoneDragHandle handle;
        // Masks 5 and 7 contain the head bit and pivot at the head; mask 2 pivots at the tail.
        handle.pivot = mask & 1 ? b->headPosition() : b->tailPosition();
        const kzedit::BoneMirror mirror = kzedit::boneMirror(d.container);
        if (part & 7)
            kzedit::translateBoneRecords(records, mirror, handle, part, drag, false, nullptr);
        else
            kzedit::scaleBoneRecords(records, mirror, handle, part, drag, 80.0f, nullptr);
        QVERIFY2(near(b->headPosition(), head), qPrintable(str(b->headPosition())));
        QVERIFY2(near(b->tailPosition(), tail), qPrintable(str(b->tailPosition())));
        QVERIFY2(near(a->tailPosition(), aTail), qPrintable(str(a->tailPosition())));
        QVERIFY2(near(c->headPosition(), cHead), qPrintable(str(c->headPosition())));
        QVERIFY2(near(c->tailPosition(), cTail), qPrintable(str(c->tailPosition())));
        // The scaling row commits as well although its bones did not move: its record list is not
        // empty.
        QVERIFY(kzedit::commitBoneEdit(d.doc.solution.get(), d.container, records));
        d.doc.stack()->undo();
        QVERIFY(near(b->headPosition(), Vector3(0, 100, 0)));
        QVERIFY(near(b->tailPosition(), Vector3(0, 200, 0)));
        QVERIFY(near(c->headPosition(), Vector3(0, 200, 0)));
    }

    void noSelectionCommitsNothing()
    {
        BoneDoc d;
        d.add("a", Vector3(0, 0, 0), Vector3(0, 100, 0));
        const QList<KZBoneEditRecord> records = d.records();
        // With no bone selected there is nothing to record, and committing the empty list must
        // return false instead of pushing an empty step.
        QVERIFY(records.isEmpty());
        const int before = d.doc.steps();
        QVERIFY(!kzedit::commitBoneEdit(d.doc.solution.get(), d.container, records));
        QCOMPARE(d.doc.steps(), before);
    }

    void ringStepsOf15Degrees_data()
    {
        QTest::addColumn<float>("dx");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<float>("degrees");
        // The free row shows the rate: 60 px give 17.188734 degrees, which is 0.3 radians or 0.005
        // per pixel. So 44 px are about 12.6 degrees, and the step drops them to 0 where rounding
        // to the nearest would give 15.
        QTest::newRow("44 px stepped") << 44.0f << true << 0.0f;
        QTest::newRow("60 px stepped") << 60.0f << true << 15.0f;
        // -17.19 degrees become -15, not -30: steps are cut toward zero, so both directions of a
        // drag behave alike.
        QTest::newRow("-60 px stepped toward zero") << -60.0f << true << -15.0f;
        QTest::newRow("60 px free") << 60.0f << false << 17.188734f;
    }
    void ringStepsOf15Degrees()
    {
        QFETCH(float, dx);
        QFETCH(bool, shift);
        QFETCH(float, degrees);
        kzedit::BoneDragHandle handle;
        Vector3 axis;
        const float angle = kzedit::boneRingAngle(0x40, dx, handle, shift, &axis);
        // The angle comes back in radians; the factor is 180 / pi.
        QVERIFY(std::fabs(angle * 57.29577951308232f - degrees) < 1e-3f);
        QVERIFY(near(axis, Vector3(1, 0, 0)));
    }

    void scaleAlongXByTheHandleSize()
    {
        BoneDoc d;
        KZBone *a = d.add("a", Vector3(0, 0, 0), Vector3(100, 0, 0));
        d.select(a, 7);
        const QList<KZBoneEditRecord> records = d.records(false);
        kzedit::BoneDragHandle handle;
        // The drag below is as long as this handle scale, 20 units, and must scale the bone by
        // 3.5: its tail goes from 100 to 350 and its length scale from 1 to 3.5.
        handle.handleScale = 20.0f;
        QString readout;
        kzedit::scaleBoneRecords(records, kzedit::boneMirror(d.container), handle, 0x8, Vector3(20, 0, 0), 0.0f,
                                 &readout);
        QCOMPARE(readout, QString("3.50"));
        QVERIFY2(near(a->tailPosition(), Vector3(350, 0, 0)), qPrintable(str(a->tailPosition())));
        QCOMPARE(a->lengthScale, 3.5f);
    }

    // --- Symmetry ------------------------------------------------------------------------------
    void mirroredPartnerFollows_data()
    {
        QTest::addColumn<int>("kind");  // 0 move, 1 rotate, 2 scale
        QTest::addColumn<bool>("symmetry");
        QTest::newRow("move") << 0 << true;
        QTest::newRow("rotate") << 1 << true;
        QTest::newRow("scale") << 2 << true;
        QTest::newRow("move, symmetry off") << 0 << false;
    }
    void mirroredPartnerFollows()
    {
        QFETCH(int, kind);
        QFETCH(bool, symmetry);
        BoneDoc d;
        // The skeleton stands away from the origin, turned.
        d.container->translation = Vector3(40, -20, 15);
        Quaternion turn;
        turn.setRotate(Vector3(0.3f, 1.0f, 0.2f), 0.7f);
        d.container->rotation = turn;
        const kzedit::BoneMirror mirror = kzedit::boneMirror(d.container);
        const Vector3 head = d.container->translation + Vector3(30, 10, 5) * turn;
        const Vector3 tail = head + Vector3(40, 60, -10);
        KZBone *left = d.add("left", head, tail, nullptr, true, Vector3(0.2f, 0.1f, 1.0f));
        // The points are already mirrored, but the default up direction gives the wrong roll,
        // which the axes set below replace.
        KZBone *right = d.add("right", mirror.point(head), mirror.point(tail), nullptr, true);
        // The partner's frame is the mirror image: its up axis mirrors the left one's.
        const Vector3 dir = (tail - head).normalized();
        const Vector3 mdir = mirror.vector(dir);
        const Vector3 mup = mirror.vector(upOf(left));
        // A reflection flips handedness, so the three mirrored axes would not form a rotation. Up
        // and direction are mirrored and the third axis is rebuilt with a cross product. Mirroring
        // the x, y, z unit axes in x, for example, gives (-1, 0, 0) as the first axis, while y
        // cross z gives (1, 0, 0).
        BoneDoc::setAxes(right, mup.cross(mdir * -1.0f), mup, mdir * -1.0f);
        right->updateShape();
        QVERIFY(near(right->tailPosition(), mirror.point(tail)));
        d.setSymmetry(symmetry);
        d.select(left, 7);
        const QList<KZBoneEditRecord> records = d.records(false);
        // Just the left bone is selected; with symmetry on, the partner gets a record of its own.
        QCOMPARE(records.size(), symmetry ? 2 : 1);

        kzedit::BoneDragHandle handle;
        // The pivot lies off the joint and the handle is tilted, so the partner ends up right only
        // if the pivot and axes are mirrored along with the motion.
        handle.pivot = left->headPosition() + Vector3(5, -3, 2);
        Quaternion orientation;
        orientation.setRotate(Vector3(1, 0.5f, 0), 0.4f);
        handle.orientation = orientation;
        handle.handleScale = 30.0f;
        const Vector3 rightHead = right->headPosition();
        if (kind == 0) {
            kzedit::translateBoneRecords(records, mirror, handle, 7, Vector3(12, -7, 9), false, nullptr);
        } else if (kind == 1) {
            kzedit::rotateBoneRecords(records, mirror, handle, Vector3(0.2f, 0.9f, 0.4f), 0.8f);
        } else {
            kzedit::scaleBoneRecords(records, mirror, handle, 0x10, Vector3(3, 12, 4), 0.0f, nullptr);
        }
        // Guards the checks below: if the drag moved nothing, the bones would still mirror each
        // other and the test would pass without proving anything.
        QVERIFY(!near(left->headPosition(), head) || !near(left->tailPosition(), tail));
        if (!symmetry) {
            QVERIFY(near(right->headPosition(), rightHead));
            return;
        }
        QVERIFY2(near(right->headPosition(), mirror.point(left->headPosition()), 1e-4f),
                 qPrintable(str(right->headPosition()) + str(mirror.point(left->headPosition()))));
        QVERIFY2(near(right->tailPosition(), mirror.point(left->tailPosition()), 1e-4f),
                 qPrintable(str(right->tailPosition()) + str(mirror.point(left->tailPosition()))));
        // Compares the roll, which could be wrong even with both joints in the right place.
        QVERIFY2(near(upOf(right), mirror.vector(upOf(left)), 1e-4f),
                 qPrintable(str(upOf(right)) + str(mirror.vector(upOf(left)))));
    }

    // --- Snapping ------------------------------------------------------------------------------
    void snapJointSkipsDeletedBones()
    {
        BoneDoc d;
        KZBone *a = d.add("a", Vector3(0, 0, 0), Vector3(0, 100, 0));
        KZBone *gone = d.add("gone", Vector3(150, 0, 0), Vector3(150, 100, 0));
        // This head lies 2 units above the head of the bone that gets deleted. Both are within the
        // 12 pixel reach of the cursor point, so the nearer one wins until it is deleted.
        KZBone *live = d.add("live", Vector3(150, 2, 0), Vector3(250, 2, 0));
        d.select(a, 5);
        const QList<KZBoneEditRecord> records = d.records(false);
        const Vector3 s = d.camera->project(Vector3(150, 0, 0));
        Vector3 joint;
        QVERIFY(kzedit::findBoneSnapJoint(d.container, records, d.camera.get(), s.x, s.y, 12.0f, &joint));
        QVERIFY(near(joint, gone->headPosition()));
        gone->setDeleted(true);
        QVERIFY(kzedit::findBoneSnapJoint(d.container, records, d.camera.get(), s.x, s.y, 12.0f, &joint));
        QVERIFY(near(joint, live->headPosition()));
        // Snapping mode puts the head on the joint.
        kzedit::BoneDragHandle handle;
        // The pivot is the origin, so the target joint and the distance moved are the same vector,
        // and the returned offset can be compared with the joint itself.
        handle.pivot = a->headPosition();
        const Vector3 offset =
            kzedit::translateBoneRecords(records, kzedit::boneMirror(d.container), handle, 7, joint, true, nullptr);
        QVERIFY(near(a->headPosition(), joint));
        QVERIFY(near(offset, joint));
    }

    // --- Creation ------------------------------------------------------------------------------
    void createdBoneLandsOnPreviewAndChains()
    {
        BoneDoc d;
        const QVector<Vector3> first = kzedit::bonePreviewPoints(Vector3(0, 0, 0), Vector3(0, 100, 0), nullptr);
        // A bone's preview is five points, with its head at index 0 and its tail at index 4.
        QCOMPARE(first.size(), 5);
        QList<KZBone *> made = kzedit::createBonesFromPreview(d.doc.solution.get(), d.container, first, nullptr, nullptr);
        QCOMPARE(made.size(), 1);
        KZBone *a = made.first();
        QCOMPARE(d.lastText(), QString("Create Bone"));
        // Made without a parent, the bone floats; the next one is given a as its parent and is
        // connected to it instead.
        QVERIFY(a->floating);
        QVERIFY(near(a->headPosition(), first.at(0)));
        QVERIFY2(near(a->tailPosition(), first.at(4)), qPrintable(str(a->tailPosition())));
        QCOMPARE(a->lengthScale, 1.0f);
        const QVector<Vector3> second = kzedit::bonePreviewPoints(a->tailPosition(), Vector3(30, 140, 0), nullptr);
        KZBone *b = kzedit::createBonesFromPreview(d.doc.solution.get(), d.container, second, a, nullptr).first();
        QCOMPARE(b->ctrlParent(), a);
        QVERIFY(!b->floating);
        QVERIFY(near(b->headPosition(), a->tailPosition()));
        // From (0, 100, 0) to (30, 140, 0) is 30 across and 40 up, so 50 units long and a scale of
        // 0.5.
        QVERIFY(std::fabs(b->lengthScale - 0.5f) < 1e-5f);
    }

    void mirroredCreationIsOneStep()
    {
        BoneDoc d;
        d.setSymmetry(true);
        d.container->translation = Vector3(10, 0, 0);
        const kzedit::BoneMirror mirror = kzedit::boneMirror(d.container);
        KZBone *left = d.add("left", Vector3(40, 0, 0), Vector3(60, 50, 0));
        KZBone *right = d.add("right", mirror.point(Vector3(40, 0, 0)), mirror.point(Vector3(60, 50, 0)));
        const int before = d.doc.steps();
        const QVector<Vector3> points = kzedit::bonePreviewPoints(left->tailPosition(), Vector3(90, 80, 0), &mirror);
        // Passing the mirror doubles the preview: five points for the bone and five for its
        // reflection, which later become two bones.
        QCOMPARE(points.size(), 10);
        // The two parents go with the two halves in order, so the first bone chains to left and
        // the mirrored one to right.
        const QList<KZBone *> made = kzedit::createBonesFromPreview(d.doc.solution.get(), d.container, points, left, right);
        QCOMPARE(made.size(), 2);
        QCOMPARE(d.doc.steps(), before + 1);
        QCOMPARE(d.lastText(), QString("Create Bone"));
        QCOMPARE(made.at(0)->ctrlParent(), left);
        QCOMPARE(made.at(1)->ctrlParent(), right);
        QVERIFY(near(made.at(1)->headPosition(), right->tailPosition()));
        QVERIFY(near(made.at(1)->tailPosition(), mirror.point(Vector3(90, 80, 0))));
        d.doc.stack()->undo();
        // Undoing marks the new bones as deleted without freeing them, so the pointers in made can
        // still be read here.
        QVERIFY(made.at(0)->isDeleted());
        QVERIFY(made.at(1)->isDeleted());
    }
};

// The class declares Q_OBJECT inside a source file, so its generated moc code has to be included
// at the end, after the class definition.
KZ_TEST(tst_KZEditBone)
#include "tst_kzeditbone.moc"
