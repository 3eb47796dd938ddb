/*
 * Drives the bone geometry menu commands end to end and checks where the bones finish. A test
 * builds a small skeleton or edge mesh in a Scene, selects parts of it, fires a command by its
 * action name, then compares rest heads and tails, names, undo step counts and notices with values
 * worked out by hand. Set-up leaves undo steps of its own, so a test that counts steps clears the
 * stack just before the trigger. Commands that open a dialog need an Answer object alive before
 * the trigger, because the dialog runs inside that call. The tests with a _data slot run once per
 * row, with a newly built Scene.
 */
#include "kznear.h"
#include "kztest.h"
#include "kzbonemenufixture.h"
#include "mesh/kzmeshfixtures.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "undo/kzbonecommands.h"
#include "widgets/kzalignvertexdialog.h"

#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <functional>

using kzbonemenu::Answer;
using kzbonemenu::Scene;
using kztest::near;
using zvm::Quaternion;
using zvm::Vector3;

namespace {

using Points = QVector<Vector3>;

// Rejects NaN as well as infinity. The tests with zero lengths and coincident vertices use it,
// since scaling or normalising by a zero length is where such values would arise.
bool finite(const Vector3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A selected mesh whose line polygons join the vertices in the given runs (a run that repeats its
// first vertex at the end is a ring); every edge selected and drawn.
KZMeshNode *edgeMesh(Scene &s, const Points &positions, const QVector<QVector<int>> &runs)
{
    KZMeshNode *mesh = s.doc.addMesh();
    for (const Vector3 &p : positions)
        mesh->appendVertex(p);
    for (const QVector<int> &run : runs) {
        // A run of n vertices gives n - 1 two-vertex faces, so {0, 1, 2, 0} gives 0-1, 1-2 and
        // 2-0. A run of one vertex adds nothing.
        for (int i = 0; i + 1 < run.size(); ++i)
            kzmesh::addFace(*mesh, {run.at(i), run.at(i + 1)});
    }
    // The update has to come between the two passes over the runs: faces are added first, and
    // findEdge is asked for their edges only once the mesh has been brought up to date.
    mesh->update(mesh->dirty());
    for (const QVector<int> &run : runs) {
        for (int i = 0; i + 1 < run.size(); ++i)
            mesh->setEdgeFlags(mesh->findEdge(run.at(i), run.at(i + 1)), KZEdge::Selected);
    }
    for (KZEdge *edge : mesh->edges())
        edge->front = 1;
    mesh->setSelected(true);
    return mesh;
}

// The bone chains of the skeleton as lists of (head, tail), roots first, each chain in order.
QList<QList<QPair<Vector3, Vector3>>> chainsOf(const Scene &s)
{
    // Relies on live() listing a parent before its children and finishing one chain before
    // starting the next. Order A, A1, B with roots A and B gives [[A, A1], [B]]. A skeleton that
    // forks would end up in one flat list, so this suits unbranched chains only.
    QList<QList<QPair<Vector3, Vector3>>> chains;
    for (KZBone *bone : s.live()) {
        if (!bone->ctrlParent())
            chains.append(QList<QPair<Vector3, Vector3>>());
        // The first live bone must be a root, otherwise last() is called on an empty list.
        chains.last().append({bone->restHead(), bone->restTail()});
    }
    return chains;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name plus
// _data, which fills its table. A slot added without its row columns matching the QFETCH names and
// types fails at run time, not at build time.
class tst_KZBoneGeometryCommands : public QObject
{
    Q_OBJECT

private slots:
    // --- Create Symmetry Bone --------------------------------------------------------------------

    void symmetryBoneNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mirrored");
        QTest::newRow("right word") << "armRight" << "armLeft";
        QTest::newRow("left word") << "armLeft" << "armRight";
        // Both occurrences of the word change, not just the first or the last one.
        QTest::newRow("every occurrence") << "RightArmRight" << "LeftArmLeft";
        // Only one direction is applied to a name. Right becomes Left and the Left already there
        // stays, giving LeftLeft; swapping both words would give RightLeft, and running both
        // replacements in turn would give RightRight.
        QTest::newRow("right before left") << "LeftRight" << "LeftLeft";
        QTest::newRow("no side word") << "spine" << "spine";
        // The match is case sensitive, so the name is kept. The bone is still made, and two bones
        // then share one name, as in the row without a side word.
        QTest::newRow("case counts") << "rightarm" << "rightarm";
    }
    void symmetryBoneNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, mirrored);
        Scene s;
        KZBone *bone = s.bone(name, Vector3(10, 5, 0), Vector3(20, 5, 3));
        Scene::select({bone});
        // Making the bone pushed an undo step of its own; clearing here makes the count below
        // cover the command alone.
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComCreateSymBone"));
        QCOMPARE(s.steps(), 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Create Symmetry Bone"));
        QCOMPARE(s.live().size(), 2);
        // The new bone is expected at the end of the live list, after its source.
        KZBone *made = s.live().last();
        QCOMPARE(made->name(), mirrored);
        QVERIFY(near(made->restHead(), Vector3(-10, 5, 0), 1e-5f));
        QVERIFY(near(made->restTail(), Vector3(-20, 5, 3), 1e-4f));
        // The copy must not join the selection, or a second trigger would mirror the copies too.
        QVERIFY(!made->isSelected());
        s.doc.stack()->undo();
        QCOMPARE(s.live().size(), 1);
    }

    // Limits: the x and z pairs swap and change sign, y stays; parents follow the selection.
    void symmetryBonesMirrorLimitsAndParents()
    {
        Scene s;
        KZBone *root = s.bone(QStringLiteral("hipRight"), Vector3(5, 0, 0), Vector3(5, 10, 0));
        KZBone *child = s.bone(QStringLiteral("kneeRight"), Vector3(5, 10, 0), Vector3(6, 20, 0), root);
        KZBone *lone = s.bone(QStringLiteral("toeRight"), Vector3(6, 20, 0), Vector3(6, 22, 4), child);
        KZBoneLimitHPB limit;
        // Three pairs for x, y and z, each with the upper limit first. All six magnitudes differ,
        // so a swapped or misplaced entry shows up in the comparison.
        const float values[6] = {0.5f, -0.2f, 0.7f, -0.6f, 0.3f, -0.1f};
        std::copy(values, values + 6, limit.limits);
        limit.enabled = true;
        child->setLimitHPB(limit);
        child->movable = true;
        child->setViewType(KZBone::ViewLine);
        Scene::select({root, child, lone});
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComCreateSymBone"));
        KZBone *hipLeft = s.find(QStringLiteral("hipLeft"));
        KZBone *kneeLeft = s.find(QStringLiteral("kneeLeft"));
        KZBone *toeLeft = s.find(QStringLiteral("toeLeft"));
        QVERIFY(hipLeft && kneeLeft && toeLeft);
        // The copies must hang from each other: a kneeLeft attached to hipRight would have the
        // right placement and still fail here.
        QVERIFY(!hipLeft->ctrlParent());
        QCOMPARE(kneeLeft->ctrlParent(), hipLeft);
        QCOMPARE(toeLeft->ctrlParent(), kneeLeft);
        const KZBoneLimitHPB mirrored = kneeLeft->limitHPB();
        // A mirrored pair (hi, lo) becomes (-lo, -hi), which keeps the larger value first: x goes
        // from (0.5, -0.2) to (0.2, -0.5) and z from (0.3, -0.1) to (0.1, -0.3).
        const float expected[6] = {0.2f, -0.5f, 0.7f, -0.6f, 0.1f, -0.3f};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(mirrored.limits[i], expected[i]);
        QVERIFY(mirrored.enabled);
        QVERIFY(kneeLeft->movable);
        QCOMPARE(kneeLeft->viewType(), int(KZBone::ViewLine));

        // A child whose parent is not selected becomes a root.
        s.doc.stack()->undo();
        // Only toeRight stays selected, while its parent kneeRight is not. The undo before this
        // matters: with the first copies still present, the lookup by name could return the
        // earlier toeLeft, which does have a parent.
        root->setSelected(false);
        child->setSelected(false);
        s.trigger(QStringLiteral("BoneComCreateSymBone"));
        QVERIFY(!s.find(QStringLiteral("toeLeft"))->ctrlParent());
    }

    // A moved and turned skeleton mirrors about its own plane: positions and rotations agree.
    void symmetryFollowsAMovedAndTurnedContainer_data()
    {
        QTest::addColumn<QString>("command");
        // Both commands share the expectations below, so creating a mirror bone and moving an
        // existing partner must arrive at the same placement.
        QTest::newRow("create") << "BoneComCreateSymBone";
        QTest::newRow("align reflect") << "BoneComAlignReflectBone";
    }
    void symmetryFollowsAMovedAndTurnedContainer()
    {
        QFETCH(QString, command);
        Scene s;
        s.container()->translation = Vector3(50, 0, 0);
        s.container()->rotation.setRotate(Vector3(0, 1, 0), 30.0f * kzmesh::kDeg);
        KZBone *source = s.bone(QStringLiteral("armRight"), Vector3(70, 10, 5), Vector3(90, 14, -7));
        // The extra turn of 0.4 radians keeps the bone's own axes away from any tidy position, so
        // an error in the mirrored roll cannot hide. The rotation is written directly, hence the
        // updateShape before the ends are read.
        source->rotation = source->rotation * Quaternion().setRotate(Vector3(0, 0, 1), 0.4f);
        source->updateShape();
        // This partner exists for both rows. The align command moves it, while the create command
        // ignores it and adds another bone of the same name.
        KZBone *partner = s.bone(QStringLiteral("armLeft"), Vector3(0, 0, 0), Vector3(0, 1, 0));
        Scene::select({source});
        s.doc.stack()->clear();
        s.trigger(command);
        // For the create row the result is the newest live bone. If nothing had been made, this
        // would pick the untouched partner and the placement checks would fail.
        KZBone *made = command == QLatin1String("BoneComAlignReflectBone") ? partner : s.live().last();
        QCOMPARE(made->name(), QStringLiteral("armLeft"));

        // The mirror plane passes through the container's translation t, with the container's
        // turned x axis as its unit normal n. A point moves by twice its signed distance to the
        // plane. Without the turn, x = 70 would lie 20 beyond t.x = 50 and land at 70 - 2 * 20 =
        // 30.
        const Vector3 n = Vector3(1, 0, 0) * s.container()->rotation;
        const Vector3 t = s.container()->translation;
        const auto reflect = [&](const Vector3 &p) { return p - n * (2.0f * n.dot(p - t)); };
        // Axes are directions, so the plane's offset t must not enter here.
        const auto reflectVector = [&](const Vector3 &v) { return v - n * (2.0f * n.dot(v)); };
        QVERIFY(near(made->restHead(), reflect(source->restHead()), 1e-4f));
        QVERIFY(near(made->restTail(), reflect(source->restTail()), 1e-3f));
        // The bone's y and z axes are the mirrored axes; x turns round so the frame stays a rotation.
        QVERIFY(near(Vector3(0, 1, 0) * made->rotation, reflectVector(Vector3(0, 1, 0) * source->rotation), 1e-5f));
        QVERIFY(near(Vector3(0, 0, 1) * made->rotation, reflectVector(Vector3(0, 0, 1) * source->rotation), 1e-5f));
        QVERIFY(near(Vector3(1, 0, 0) * made->rotation, reflectVector(Vector3(1, 0, 0) * source->rotation) * -1.0f,
                     1e-5f));
    }

    // --- Symmetrize --------------------------------------------------------------------------------

    void symmetrizeMeetsAtTheAverageDistance_data()
    {
        QTest::addColumn<Vector3>("headA");
        QTest::addColumn<Vector3>("headB");
        QTest::addColumn<Vector3>("expectedA");
        QTest::addColumn<bool>("changes");
        // The distances from the plane x = 0 are averaged and each head keeps its own side: (3 +
        // 9) / 2 = 6 puts a at 6 and b at -6.
        QTest::newRow("3 and -9") << Vector3(3, 0, 0) << Vector3(-9, 0, 0) << Vector3(6, 0, 0) << true;
        QTest::newRow("12 and -8") << Vector3(12, 0, 0) << Vector3(-8, 0, 0) << Vector3(10, 0, 0) << true;
        // The x distance is again (3 + 9) / 2 = 6, on the negative side for a. The expected y is
        // 0, not the mean height of -2: the line from (-3, 2) to (9, -6) crosses x = 0 a quarter
        // of the way along, at 2 - 0.25 * 8 = 0.
        QTest::newRow("-3 and 9, off the axis") << Vector3(-3, 2, 0) << Vector3(9, -6, 0) << Vector3(-6, 0, 0)
                                                << true;
        // Two heads on the same side have no plane crossing between them, so nothing moves and no
        // undo step appears.
        QTest::newRow("one side") << Vector3(3, 0, 0) << Vector3(9, 0, 0) << Vector3(3, 0, 0) << false;
        // A head exactly on the plane belongs to neither side, so the pair is left as it is.
        QTest::newRow("a head on the plane") << Vector3(0, 0, 0) << Vector3(9, 0, 0) << Vector3(0, 0, 0) << false;
    }
    void symmetrizeMeetsAtTheAverageDistance()
    {
        QFETCH(Vector3, headA);
        QFETCH(Vector3, headB);
        QFETCH(Vector3, expectedA);
        QFETCH(bool, changes);
        Scene s;
        KZBone *a = s.bone(QStringLiteral("a"), headA, headA + Vector3(0, 10, 0));
        KZBone *b = s.bone(QStringLiteral("b"), headB, headB + Vector3(0, 10, 0));
        Scene::select({a, b});
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComSymmetrize"));
        // Doing nothing is silent here: the rows without a change expect zero steps and no notice
        // either.
        QVERIFY(s.notices().isEmpty());
        QCOMPARE(s.steps(), changes ? 1 : 0);
        QVERIFY(near(a->restHead(), expectedA, 1e-4f));
        if (!changes)
            return;
        // b is checked against the mirror image of a's expected head, which also requires both
        // bones to end at the same y and z.
        const Vector3 mirroredA(-expectedA.x, expectedA.y, expectedA.z);
        QVERIFY(near(b->restHead(), mirroredA, 1e-4f));
        const Vector3 tailA = a->restTail();
        QVERIFY(near(b->restTail(), Vector3(-tailA.x, tailA.y, tailA.z), 1e-4f));
        // Both bones start parallel to the plane and must stay so: the tail is as far from the
        // plane as the head.
        QVERIFY(std::fabs(std::fabs(tailA.x) - std::fabs(expectedA.x)) < 1e-4f);
        s.doc.stack()->undo();
        QVERIFY(near(a->restHead(), headA, 1e-5f));
        QVERIFY(near(b->restHead(), headB, 1e-5f));
    }

    // --- Align a ReflectBone -----------------------------------------------------------------------

    // A selected pair is processed in hierarchy order: the earlier stays, the later mirrors it.
    void alignReflectBoneWorksInHierarchyOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // The same geometry runs with the names exchanged. In both rows the first bone made must
        // stay put, which shows that the order and not the side word picks the source.
        QTest::newRow("right first") << "legRight" << "legLeft";
        QTest::newRow("left first") << "legLeft" << "legRight";
    }
    void alignReflectBoneWorksInHierarchyOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        Scene s;
        KZBone *a = s.bone(first, Vector3(10, 0, 0), Vector3(10, -20, 0));
        // The second bone differs from the mirror image in position, direction and length, so all
        // three have to be corrected.
        KZBone *b = s.bone(second, Vector3(-12, 1, 0), Vector3(-15, -20, 2));
        Scene::select({a, b});
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComAlignReflectBone"));
        QCOMPARE(s.steps(), 1);
        QVERIFY(near(a->restHead(), Vector3(10, 0, 0), 1e-5f));
        QVERIFY(near(a->restTail(), Vector3(10, -20, 0), 1e-4f));
        QVERIFY(near(b->restHead(), Vector3(-10, 0, 0), 1e-5f));
        QVERIFY(near(b->restTail(), Vector3(-10, -20, 0), 1e-4f));
    }

    // Without a side word every other live bone of the same name takes the mirror placement.
    void alignReflectBoneWithoutASideWord()
    {
        Scene s;
        KZBone *source = s.bone(QStringLiteral("spine"), Vector3(4, 0, 0), Vector3(4, 10, 0));
        KZBone *twin = s.bone(QStringLiteral("spine"), Vector3(0, 50, 0), Vector3(0, 60, 0));
        KZBone *gone = s.bone(QStringLiteral("spine"), Vector3(0, 70, 0), Vector3(0, 80, 0));
        // Deleting marks the bone instead of destroying it, so its ends can still be read below to
        // show that the command passed over it.
        s.doc.solution()->pushCommand(new deleteBoneCommand(s.container(), gone));
        QVERIFY(gone->isDeleted());
        Scene::select({source});
        s.trigger(QStringLiteral("BoneComAlignReflectBone"));
        QVERIFY(near(twin->restHead(), Vector3(-4, 0, 0), 1e-5f));
        QVERIFY(near(source->restHead(), Vector3(4, 0, 0), 1e-5f));
        QVERIFY(near(gone->restHead(), Vector3(0, 70, 0), 1e-5f));
    }

    // --- Align Position ----------------------------------------------------------------------------

    void alignPositionPreselectsTheSmallestExtent_data()
    {
        QTest::addColumn<Points>("heads");
        QTest::addColumn<int>("axis");
        // The extents of the three heads are 3, 0 and 9 in x, y and z, so y is ticked.
        QTest::newRow("flat in y") << Points{{1, 5, 0}, {2, 5, 3}, {4, 5, 9}} << 1;
        QTest::newRow("flat in z") << Points{{1, 0, 2}, {2, 3, 2}, {4, 9, 2}} << 2;
        QTest::newRow("flat in x") << Points{{1, 0, 2}, {1, 3, 5}, {1, 9, 7}} << 0;
        QTest::newRow("tie goes to x") << Points{{0, 0, 0}, {1, 1, 1}} << 0;
        // The extents are 5, 1 and 1. Neither y nor z is strictly the smallest, so the choice
        // falls back to x although its extent is the largest.
        QTest::newRow("y and z tie") << Points{{0, 0, 0}, {5, 1, 1}} << 0;
    }
    void alignPositionPreselectsTheSmallestExtent()
    {
        QFETCH(Points, heads);
        QFETCH(int, axis);
        Scene s;
        for (const Vector3 &head : heads) {
            // The tails lie 30 below the heads in z and are not selected. If they were counted,
            // the z extent would be at least 30 and the row that is flat in z would fail.
            KZBone *bone = s.bone(QStringLiteral("b"), head, head + Vector3(0, 0, -30));
            // Mask 0x01 selects the head end and 0x02 the tail end. Repeated calls add to the
            // selection, so the loop finishes with all the heads selected.
            Scene::select({bone}, 0x01);
        }
        Answer answer(-1, -1, false);
        QList<int> checked;
        // Runs while the dialog is open, the only time its check boxes can be read. A failing
        // QVERIFY leaves just this lambda; the list then stays empty and the comparison after the
        // trigger fails as well.
        answer.extra = [&](QDialog &dialog) {
            auto *align = qobject_cast<KZAlignVertexDialog *>(&dialog);
            QVERIFY(align);
            checked = {align->isCheckedX(), align->isCheckedY(), align->isCheckedZ()};
        };
        s.trigger(QStringLiteral("BoneComAlignPosition"));
        QCOMPARE(answer.titles, QStringList("Align Position"));
        QList<int> expected = {0, 0, 0};
        expected[axis] = 1;
        QCOMPARE(checked, expected);
        // The stack was not cleared, so these are the steps from making the bones, one each. The
        // command itself must add none.
        QCOMPARE(s.steps(), heads.size());
    }

    // Ticked axes of the selected ends take the value; the other ends and axes stay.
    void alignPositionWritesOnlyTickedAxesOfSelectedEnds()
    {
        Scene s;
        const Points heads{{1, 0, 0}, {2, 1, 5}, {4, 2, 3}};
        QList<KZBone *> bones;
        for (const Vector3 &head : heads) {
            bones << s.bone(QStringLiteral("b"), head, head + Vector3(0, 20, 0));
            Scene::select({bones.last()}, 0x01);
        }
        KZBone *tailOnly = s.bone(QStringLiteral("t"), Vector3(9, 9, 9), Vector3(7, 0, 1));
        Scene::select({tailOnly}, 0x02);
        // The tails are noted before the command because moving a head alone changes the bone's
        // direction and length, and the free end must still come out where it was.
        QList<Vector3> tails;
        for (KZBone *bone : bones)
            tails << bone->restTail();
        s.doc.stack()->clear();
        Answer answer;
        float shownValue = 0.0f;
        answer.extra = [&](QDialog &dialog) {
            auto *align = qobject_cast<KZAlignVertexDialog *>(&dialog);
            shownValue = align->valueX();
            // All three boxes are set by hand because the dialog opens with one ticked. The
            // extents here are 6, 2 and 5, so y would be on and would be written too.
            align->setCheckedX(true);
            align->setCheckedY(false);
            align->setCheckedZ(false);
        };
        s.trigger(QStringLiteral("BoneComAlignPosition"));
        // The proposed value is the middle of the range, (1 + 7) / 2 = 4. The mean of the four
        // selected ends would be 3.5.
        QCOMPARE(shownValue, 4.0f);  // x from 1 to 7 (the tail of t)
        QCOMPARE(s.steps(), 1);
        for (int i = 0; i < bones.size(); ++i) {
            QVERIFY(near(bones.at(i)->restHead(), Vector3(4.0f, heads.at(i).y, heads.at(i).z), 1e-4f));
            QVERIFY(near(bones.at(i)->restTail(), tails.at(i), 1e-4f));
        }
        QVERIFY(near(tailOnly->restHead(), Vector3(9, 9, 9), 1e-4f));
        QVERIFY(near(tailOnly->restTail(), Vector3(4, 0, 1), 1e-4f));
        s.doc.stack()->undo();
        QVERIFY(near(bones.first()->restHead(), heads.first(), 1e-5f));
    }

    // --- Align UpVector / Convert Axis ---------------------------------------------------------------

    void alignUpVectorOnlyRolls_data()
    {
        // The index is the answer given to the command's choice of direction: 0 to 2 are the
        // positive axes, 3 to 5 the negative ones.
        QTest::addColumn<int>("index");
        QTest::addColumn<Vector3>("up");
        QTest::newRow("+X") << 0 << Vector3(1, 0, 0);
        QTest::newRow("+Y") << 1 << Vector3(0, 1, 0);
        QTest::newRow("+Z") << 2 << Vector3(0, 0, 1);
        QTest::newRow("-X") << 3 << Vector3(-1, 0, 0);
        QTest::newRow("-Y") << 4 << Vector3(0, -1, 0);
        QTest::newRow("-Z") << 5 << Vector3(0, 0, -1);
    }
    void alignUpVectorOnlyRolls()
    {
        QFETCH(int, index);
        QFETCH(Vector3, up);
        Scene s;
        // The direction (30, 20, 10) is parallel to none of the six up vectors. A parallel one
        // would have no part square to the bone, and the roll would be undefined.
        KZBone *bone = s.bone(QStringLiteral("b"), Vector3(1, 2, 3), Vector3(31, 22, 13));
        // Starts the bone with a roll of 1.1 radians so that it has to be turned to pass.
        bone->rotation = bone->rotation * Quaternion().setRotate(Vector3(0, 0, 1), 1.1f);
        bone->updateShape();
        const Vector3 head = bone->restHead();
        const Vector3 tail = bone->restTail();
        const float length = bone->lengthScale;
        Scene::select({bone});
        s.doc.stack()->clear();
        Answer answer(index);
        s.trigger(QStringLiteral("BoneComAlignUpVector"));
        QCOMPARE(s.steps(), 1);
        QVERIFY(near(bone->restHead(), head, 1e-5f));
        QVERIFY(near(bone->restTail(), tail, 1e-4f));
        QCOMPARE(bone->lengthScale, length);
        // The bone's local y axis leans toward the up vector, square to the bone.
        const Vector3 y = Vector3(0, 1, 0) * bone->rotation;
        const Vector3 dir = (head - tail).normalized();
        // Three conditions pin down y: square to the bone, on the side of up, and, as the last
        // check shows, within the plane spanned by the bone and up. Only the normalised part of up
        // that is square to the bone meets them all.
        QVERIFY(std::fabs(y.dot(dir)) < 1e-5f);
        QVERIFY(y.dot(up) > 0.0f);
        QVERIFY(std::fabs(y.dot(dir.cross(up))) < 1e-5f);
    }

    void convertAxisTurnsOntoTheOldAxis_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<Vector3>("axis");
        QTest::newRow("+X") << 0 << Vector3(1, 0, 0);
        QTest::newRow("+Y") << 1 << Vector3(0, 1, 0);
        QTest::newRow("+Z") << 2 << Vector3(0, 0, 1);
        QTest::newRow("-X") << 3 << Vector3(-1, 0, 0);
        QTest::newRow("-Y") << 4 << Vector3(0, -1, 0);
    }
    void convertAxisTurnsOntoTheOldAxis()
    {
        QFETCH(int, index);
        QFETCH(Vector3, axis);
        Scene s;
        KZBone *bone = s.bone(QStringLiteral("b"), Vector3(1, 2, 3), Vector3(31, 22, 13));
        // The expected direction is the chosen local axis under the rotation the bone had before,
        // so the rotation must be copied before the trigger.
        const Quaternion old = bone->rotation;
        const Vector3 head = bone->restHead();
        const float length = (bone->restTail() - head).length();
        Scene::select({bone});
        s.doc.stack()->clear();
        Answer answer(index);
        s.trigger(QStringLiteral("BoneComConvertAxis"));
        QCOMPARE(s.steps(), 1);
        QVERIFY(near(bone->restHead(), head, 1e-5f));
        const Vector3 now = bone->restTail() - head;
        QVERIFY(std::fabs(now.length() - length) < 1e-4f);
        // Dividing by the old length gives a unit vector, comparable with the turned axis. For +Y
        // the bone must now point where its local y axis used to point.
        QVERIFY(near(now * (1.0f / length), axis * old, 1e-5f));
        s.doc.stack()->undo();
        QCOMPARE(bone->rotation, old);
    }

    // --- Linearize ---------------------------------------------------------------------------------

    // Lengths 100, 100, 200 and a span of 300: the joints land at 300 * 1/4 and 300 * 2/4.
    void linearizeSplitsByLengthRatios()
    {
        Scene s;
        KZBone *a = s.bone(QStringLiteral("a"), Vector3(0, 0, 0), Vector3(0, 100, 0));
        KZBone *b = s.bone(QStringLiteral("b"), Vector3(0, 100, 0), Vector3(0, 100, 100), a);
        // The head of c is deliberately not at b's tail (0, 100, 100). The gap does not count: the
        // ratios come from the bones' own lengths, and the span runs from a's head to c's tail.
        KZBone *c = s.bone(QStringLiteral("c"), Vector3(0, 0, 100), Vector3(0, 0, 300), b);
        KZBone *point = s.bone(QStringLiteral("p"), Vector3(0, 0, 300), Vector3(0, 0, 310), c);
        // A bone shown as a point is selected but left out of the chain. Counting it would make
        // the span 310 and the total length 410, with the first joint near 75.6 instead of 75.
        point->setViewType(KZBone::ViewPoint);
        Scene::select({a, b, c, point});
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComLinearize"));
        QCOMPARE(s.steps(), 1);
        const Vector3 expected[4] = {{0, 0, 0}, {0, 0, 75}, {0, 0, 150}, {0, 0, 300}};
        const KZBone *chain[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            QVERIFY(near(chain[k]->restHead(), expected[k], 1e-3f));
            QVERIFY(near(chain[k]->restTail(), expected[k + 1], 1e-3f));
        }
        // A scale of 1 corresponds to a length of 100, so the new lengths 75 and 150 give 0.75 and
        // 1.5.
        QVERIFY(std::fabs(b->lengthScale - 0.75f) < 1e-5f);
        QVERIFY(std::fabs(c->lengthScale - 1.5f) < 1e-5f);
    }

    void linearizeLeavesWhatIsNotOneChain_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("notice");
        // The second column is the notice, and an empty one means the command stops silently. Too
        // few usable bones give a notice, while a selection with a gap in the hierarchy or without
        // a span does not.
        QTest::newRow("not parent and child") << "ac" << QString();
        QTest::newRow("one bone") << "a" << QStringLiteral("Bone Selection not found.");
        QTest::newRow("zero lengths") << "zero" << QStringLiteral("Bone Selection not found.");
        QTest::newRow("first head on last tail") << "loop" << QString();
    }
    void linearizeLeavesWhatIsNotOneChain()
    {
        QFETCH(QString, selection);
        QFETCH(QString, notice);
        Scene s;
        KZBone *a = s.bone(QStringLiteral("a"), Vector3(0, 0, 0), Vector3(0, 100, 0));
        KZBone *b = s.bone(QStringLiteral("b"), Vector3(0, 100, 0), Vector3(0, 100, 100), a);
        KZBone *c = s.bone(QStringLiteral("c"), Vector3(0, 0, 100), Vector3(0, 0, 300), b);
        if (selection == QLatin1String("ac"))
            Scene::select({a, c});
        else if (selection == QLatin1String("a"))
            Scene::select({a});
        else if (selection == QLatin1String("zero")) {
            // Both selected bones have no length, so the sum that the ratios are divided by would
            // be zero.
            Scene::place(a, Vector3(0, 0, 0), Vector3(0, 0, 0));
            Scene::place(b, Vector3(0, 0, 10), Vector3(0, 0, 10));
            Scene::select({a, b});
        } else {
            // b now ends at a's head. The lengths are fine, but the span from first head to last
            // tail is zero and gives no direction to lay the bones along.
            Scene::place(b, Vector3(0, 100, 0), Vector3(0, 0, 0));
            Scene::select({a, b});
        }
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComLinearize"));
        QCOMPARE(s.steps(), 0);
        QCOMPARE(s.notices(), notice.isEmpty() ? QStringList() : QStringList(notice));
        // Zero steps alone would not reveal positions spoilt by a division by zero, so the ends
        // are checked too, including those of c when it is not selected.
        for (const KZBone *bone : {a, b, c})
            QVERIFY(finite(bone->restHead()) && finite(bone->restTail()));
    }

    // --- Fit To Parent / Fit To First Children ---------------------------------------------------------

    void fitJoinsEndsAndSkipsBonesWithoutTheNeighbour_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<Vector3>("head");
        QTest::addColumn<Vector3>("tail");
        // The child's head goes to the parent's tail at (0, 10, 0) while its own tail stays. In
        // the other row the parent's tail goes to the first child's head at (1, 12, 0), and the
        // second child at x = 3 plays no part.
        QTest::newRow("to parent") << "BoneComFitToParent" << "child" << Vector3(0, 10, 0) << Vector3(1, 20, 0);
        QTest::newRow("to first child") << "BoneComFitToFirstChildren" << "parent" << Vector3(0, 0, 0)
                                        << Vector3(1, 12, 0);
    }
    void fitJoinsEndsAndSkipsBonesWithoutTheNeighbour()
    {
        QFETCH(QString, command);
        QFETCH(QString, moved);
        QFETCH(Vector3, head);
        QFETCH(Vector3, tail);
        Scene s;
        KZBone *parent = s.bone(QStringLiteral("parent"), Vector3(0, 0, 0), Vector3(0, 10, 0));
        KZBone *child = s.bone(QStringLiteral("child"), Vector3(1, 12, 0), Vector3(1, 20, 0), parent);
        s.bone(QStringLiteral("second"), Vector3(3, 12, 0), Vector3(3, 20, 0), parent);
        KZBone *loner = s.bone(QStringLiteral("loner"), Vector3(5, 0, 0), Vector3(5, 10, 0));
        const KZTransformSRT lonerBefore = loner->localSRT();
        // The fitted bone plus one that lacks the neighbour (a root, or a bone without children).
        Scene::select({moved == QLatin1String("child") ? child : parent, loner});
        // Adds a second bone without children to the selection. It has to be skipped without
        // stopping the parent from being fitted.
        if (moved == QLatin1String("parent"))
            Scene::select({child});
        s.doc.stack()->clear();
        const Vector3 childHead = child->restHead();
        s.trigger(command);
        QCOMPARE(s.steps(), 1);
        KZBone *bone = s.find(moved);
        QVERIFY(near(bone->restHead(), head, 1e-4f));
        QVERIFY(near(bone->restTail(), tail, 1e-4f));
        QCOMPARE(loner->localSRT().translation, lonerBefore.translation);
        QCOMPARE(loner->localSRT().rotation, lonerBefore.rotation);
        // Moving the parent's tail must not carry the child along, or the two ends would part
        // again.
        if (moved == QLatin1String("parent"))
            QVERIFY(near(child->restHead(), childHead, 1e-6f));
        // Alone, the bone without the neighbour is refused.
        s.doc.stack()->undo();
        // Selecting only adds, so the earlier selection has to be cleared by hand before one bone
        // is tried alone.
        for (KZBone *b : s.live())
            b->setSelected(false);
        // The loner has no parent, and the child has no children, so each lacks what its command
        // needs.
        Scene::select({moved == QLatin1String("child") ? loner : child});
        s.trigger(command);
        QCOMPARE(s.notices(), QStringList("Bone Selection not found."));
    }

    // --- BoneFromEdge --------------------------------------------------------------------------------

    void bonesFromEdges_data()
    {
        QTest::addColumn<Points>("positions");
        QTest::addColumn<QVector<QVector<int>>>("runs");
        QTest::addColumn<QList<int>>("chainLengths");
        // One set of points serves several rows; vertices outside the listed runs have no edge and
        // must yield no bone.
        const Points line{{0, 0, 0}, {0, 10, 0}, {0, 20, 5}, {0, 30, 5}, {40, 0, 0}, {40, 10, 0}, {40, 20, 0}};
        QTest::newRow("one edge") << line << QVector<QVector<int>>{{0, 1}} << QList<int>{1};
        QTest::newRow("path of four") << line << QVector<QVector<int>>{{0, 1, 2, 3}} << QList<int>{3};
        QTest::newRow("two paths") << line << QVector<QVector<int>>{{0, 1, 2, 3}, {4, 5, 6}} << QList<int>{3, 2};
        // A closed ring has no end to start a chain from, so no bones are expected.
        QTest::newRow("ring") << line << QVector<QVector<int>>{{0, 1, 2, 0}} << QList<int>();
        // Vertices 0 and 1 share a position. Their edge still becomes a bone, of zero length, so
        // two bones are expected and their ends must be finite.
        QTest::newRow("coincident vertices")
            << Points{{0, 0, 0}, {0, 0, 0}, {0, 10, 0}} << QVector<QVector<int>>{{0, 1, 2}} << QList<int>{2};
    }
    void bonesFromEdges()
    {
        QFETCH(Points, positions);
        QFETCH(QVector<QVector<int>>, runs);
        QFETCH(QList<int>, chainLengths);
        for (const bool shift : {false, true}) {
            Scene s;
            edgeMesh(s, positions, runs);
            s.doc.stack()->clear();
            // Stays in force until the end of this pass, so it covers the trigger.
            KZKeyboard::Override held(shift ? Qt::ShiftModifier : Qt::NoModifier);
            s.trigger(QStringLiteral("BoneComBoneFromEdge"));
            QVERIFY(s.notices().isEmpty());
            // A ring leaves at most an empty step.
            QVERIFY(chainLengths.isEmpty() ? s.steps() <= 1 : s.steps() == 1);
            const auto chains = chainsOf(s);
            QList<int> lengths;
            for (const auto &chain : chains)
                lengths << chain.size();
            // The order in which the chains are built is left open, so the lengths are sorted
            // longest first, the way the rows list them.
            std::sort(lengths.begin(), lengths.end(), std::greater<int>());
            QCOMPARE(lengths, chainLengths);
            for (const auto &chain : chains) {
                // Each bone runs along one selected edge; each tail is the next head.
                for (int k = 0; k < chain.size(); ++k) {
                    QVERIFY(finite(chain.at(k).first) && finite(chain.at(k).second));
                    if (k + 1 < chain.size())
                        QVERIFY(near(chain.at(k).second, chain.at(k + 1).first, 1e-4f));
                }
            }
            if (runs == QVector<QVector<int>>{{0, 1, 2, 3}}) {
                // Shift keeps the builder's direction, plain reverses it: the two runs are opposite.
                static Vector3 firstHead;
                // The static above outlives the pass that sets it. The pass without Shift comes
                // first and stores its head; the pass with Shift must then start at the other end
                // of the path, (0, 0, 0) against (0, 30, 5).
                const Vector3 head = chains.first().first().first;
                QVERIFY(near(head, positions.at(0), 1e-6f) || near(head, positions.at(3), 1e-6f));
                if (!shift)
                    firstHead = head;
                else
                    QVERIFY(!near(head, firstHead, 1e-3f));
            }
            for (KZBone *bone : s.live())
                QVERIFY(!bone->isSelected());
            // The ring may leave no step at all, in which case there is nothing to take back.
            if (s.steps() > 0)
                s.doc.stack()->undo();
            QVERIFY(s.live().isEmpty());
        }
    }

    // Vertex positions are stored where the mesh is drawn and bones are drawn at their rest values:
    // the bones lie on the edges also under a moved and turned skeleton.
    void bonesFromEdgesLieOnTheEdgesUnderAMovedSkeleton()
    {
        Scene s;
        // If the command applied the container's offset or turn to the vertices, the bone would
        // miss the edge by a wide margin.
        s.container()->translation = Vector3(50, 0, 0);
        s.container()->rotation.setRotate(Vector3(0, 1, 0), 30.0f * kzmesh::kDeg);
        edgeMesh(s, {{1, 2, 3}, {4, 12, 3}}, {{0, 1}});
        s.doc.stack()->clear();
        KZKeyboard::Override held(Qt::ShiftModifier);
        s.trigger(QStringLiteral("BoneComBoneFromEdge"));
        QCOMPARE(s.live().size(), 1);
        const KZBone *bone = s.live().first();
        // Either end of the edge may become the head, so the tail is compared with whichever end
        // is left.
        const bool forward = near(bone->restHead(), Vector3(1, 2, 3), 1e-5f);
        QVERIFY(forward || near(bone->restHead(), Vector3(4, 12, 3), 1e-5f));
        QVERIFY(near(bone->restTail(), forward ? Vector3(4, 12, 3) : Vector3(1, 2, 3), 1e-4f));
    }

    void bonesFromEdgesSkipLockedMeshes()
    {
        Scene s;
        KZMeshNode *locked = edgeMesh(s, {{0, 0, 0}, {0, 10, 0}}, {{0, 1}});
        // The edge keeps its selected flag; only the lock makes the command see no edges.
        locked->setLocked(true);
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComBoneFromEdge"));
        QCOMPARE(s.notices(), QStringList("Edge Selection not found."));
        QCOMPARE(s.steps(), 0);
        // The locked mesh stays in the document with its edge at x = 0, so a single bone at x = 5
        // proves that it is skipped while the other mesh is used.
        edgeMesh(s, {{5, 0, 0}, {5, 10, 0}}, {{0, 1}});
        s.doc.stack()->clear();
        s.trigger(QStringLiteral("BoneComBoneFromEdge"));
        QCOMPARE(s.live().size(), 1);
        QCOMPARE(s.live().first()->restHead().x, 5.0f);
    }
};

// The moc include after this is needed because a class with Q_OBJECT is defined in a source file,
// and its meta-object code must be compiled in the same unit.
KZ_TEST(tst_KZBoneGeometryCommands)
#include "tst_kzbonegeometrycommands.moc"
