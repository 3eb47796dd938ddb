/*
 * Runs the insertion of the standard skeleton through its menu action and checks what arrives in
 * the bone container: hierarchy, rest positions, flags, constraint tags, undo and redo, and which
 * container is chosen. Each test starts in init() with a new document, one empty selected
 * container and a cleared undo history. Most checks then trigger the action through insert(), read
 * the live bones in hierarchy order and look them up by name. Because a second insertion repeats
 * the names, tests with more than one set first separate the sets by pointer or position.
 */
#include "kztest.h"
#include "kznear.h"
#include "kzscenefixture.h"

#include "commands/kzbonecommand.h"
#include "commands/kzbonemmdtemplate.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagconstraint.h"
#include "undo/kzbonecommands.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QSet>
#include <QMenu>
#include <QTreeWidget>
#include <QUndoStack>

#include <memory>

using kztest::near;
using zvm::Vector3;

namespace {

QStringList names(const QList<KZBone *> &bones)
{
    QStringList list;
    for (const KZBone *bone : bones)
        list << bone->name();
    return list;
}

// The live bones of a container in hierarchy order.
QList<KZBone *> liveBones(const KZBoneContainer *container)
{
    // An undone insertion leaves its bones in existence but marked as deleted, so counting without
    // this filter could include bones that the user no longer has.
    QList<KZBone *> bones;
    for (KZBone *bone : container->hierarchy()) {
        if (bone && !bone->isDeleted())
            bones << bone;
    }
    return bones;
}

// Returns the first match in list order, or null. Names repeat once a skeleton is inserted twice,
// so callers pass a list narrowed to one set; those that dereference the result rely on the name
// being in it.
KZBone *findBone(const QList<KZBone *> &bones, const QString &name)
{
    for (KZBone *bone : bones) {
        if (bone->name() == name)
            return bone;
    }
    return nullptr;
}

// A bone without a parent gives an empty string. The cast relies on the control parent of a bone
// being a bone too.
QString parentName(const KZBone *bone)
{
    auto *parent = static_cast<const KZBone *>(bone->ctrlParent());
    return parent ? parent->name() : QString();
}

// Tags of other kinds fail the qobject_cast and are left out, as are deleted constraints, so the
// result is empty for a bone whose insertion was undone.
QList<KZTagConstraint *> constraints(const KZBone *bone)
{
    QList<KZTagConstraint *> tags;
    for (KZTagBase *tag : bone->tags()) {
        if (auto *constraint = qobject_cast<KZTagConstraint *>(tag); constraint && !constraint->isDeleted())
            tags << constraint;
    }
    return tags;
}

} // namespace

class tst_KZBoneCommand : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_doc = std::make_unique<kzscene::Document>();
        m_container = new KZBoneContainer;
        m_doc->project()->addNode(m_container);
        // Makes the new container the target of the menu commands; targetContainer() below tests
        // that rule by itself.
        m_doc->solution()->selectNode(m_container);
        // Drops whatever the preparation put on the stack, so tests can compare step counts from
        // zero.
        m_doc->stack()->clear();
    }
    void cleanup() { m_doc.reset(); }

    // Twenty-one entries with two separators, every one a bone command of its own object name.
    void theBoneMenuHoldsItsCommandsInOrder()
    {
        const auto *menu = m_doc->window->findChild<QMenu *>(QStringLiteral("menuBone"));
        QVERIFY(menu);
        QStringList layout;
        QSet<QString> objectNames;
        for (QAction *action : menu->actions()) {
            // Separators go into the list as "-", so the comparison below fixes their places as
            // well as the order of the texts.
            layout << (action->isSeparator() ? QStringLiteral("-") : action->text());
            // Separators aren't bone commands, so they leave the loop before the checks that an
            // entry must pass.
            if (action->isSeparator())
                continue;
            QVERIFY(action->isEnabled());
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(qobject_cast<KZBoneCommand *>(action));
            objectNames.insert(action->objectName());
        }
        QCOMPARE(layout, QStringList({"Select All Bone", "UnSelect All Bone", "Insert Bone", "Clone",
                                      "Create Symmetry Bone", "Hide Selected Bone", "Show All Bone",
                                      "Delete Selected Bone", "Edit ViewMode", "-", "Align UpVector",
                                      "Align Position", "Linearize", "Symmetrize", "Fit To Parent",
                                      "Fit To First Children", "Align a ReflectBone", "Convert Axis", "-",
                                      "BoneFromEdge", "Make RigidBody", "Make Side Joint", "Inset MMD Bone"}));
        // The set drops duplicates, so 21 names for 23 entries less two separators means that no
        // two commands share a name. insertAction() depends on this, as it finds its action by
        // object name.
        QCOMPARE(objectNames.size(), 21);
        QVERIFY(qobject_cast<BoneComInsertMMDBone *>(menu->actions().last()));
    }

    void insertingBuildsTheStandardSkeleton()
    {
        insert();
        const QList<KZBone *> bones = liveBones(m_container);
        QCOMPARE(bones.size(), 62);
        QCOMPARE(m_container->boneCount(), 62);
        QCOMPARE(names(bones).mid(0, 6),
                 QStringList({"root", "center", "upper body", "upper body2", "neck", "head"}));
        int roots = 0;
        // Counts bones without a parent: of the 62, one may stand alone and the other 61 must hang
        // below another bone.
        for (const KZBone *bone : bones)
            roots += bone->ctrlParent() ? 0 : 1;
        QCOMPARE(roots, 1);
        QCOMPARE(parentName(findBone(bones, "lower body")), QStringLiteral("center"));
        // The leg IK bones hang on the root rather than on the leg: below the chain that they
        // steer, they would be moved by their own effect.
        QCOMPARE(parentName(findBone(bones, "leg IK_L")), QStringLiteral("root"));
        QCOMPARE(parentName(findBone(bones, "leg IK_R")), QStringLiteral("root"));
        QCOMPARE(parentName(findBone(bones, "toe_R")), QStringLiteral("ankle_R"));
        QCOMPARE(parentName(findBone(bones, "little3_R")), QStringLiteral("little2_R"));
        QCOMPARE(findBone(bones, "little3_R")->depth, 12);
        QCOMPARE(m_container->boneTree()->topLevelItemCount(), 1);

        // Shared heads.
        const Vector3 waist(0.0f, 119.1549f, -2.7093f);
        QVERIFY(near(findBone(bones, "upper body")->restHead(), waist, 1e-4f));
        QVERIFY(near(findBone(bones, "lower body")->restHead(), waist, 1e-4f));
        // An IK bone starts at the joint it targets: the leg IK at the ankle, the toe IK at the
        // toe. constraintTagsFollowTheNewBones() checks the matching targets.
        QVERIFY(near(findBone(bones, "leg IK_L")->restHead(), findBone(bones, "ankle_L")->restHead(), 1e-4f));
        QVERIFY(near(findBone(bones, "toe IK_L")->restHead(), findBone(bones, "toe_L")->restHead(), 1e-4f));
        // The negative x also fixes which side _R is on.
        QVERIFY(near(findBone(bones, "arm_R")->restHead(), Vector3(-11.61f, 155.88f, 3.0f), 1e-4f));

        // Flags: exactly six movable bones, limited knees, point toes.
        QStringList movable;
        for (const KZBone *bone : bones) {
            if (bone->movable)
                movable << bone->name();
        }
        // The names were collected in hierarchy order, so this compares the order as well as the
        // set of movable bones.
        QCOMPARE(movable, QStringList({"root", "center", "leg IK_L", "toe IK_L", "leg IK_R", "toe IK_R"}));
        for (const char *name : {"knee_L", "knee_R"}) {
            const KZBoneLimitHPB limit = findBone(bones, name)->limitHPB();
            QVERIFY(limit.enabled);
            // The limits are in radians: -0.5 degrees is about -0.0087, and the next entry is -180
            // degrees.
            QVERIFY(near(limit.limits[0], -0.5f / 180.0f * 3.1415927f, 1e-6f));
            QVERIFY(near(limit.limits[1], -3.1415927f, 1e-6f));
            // The remaining four entries must be exactly zero: the tolerance of QCOMPARE for
            // floats is relative, so it vanishes against zero.
            for (int i = 2; i < 6; ++i)
                QCOMPARE(limit.limits[i], 0.0f);
        }
        QVERIFY(!findBone(bones, "ankle_L")->limitEnabled());
        for (const KZBone *bone : bones) {
            const bool toe = bone->name() == QLatin1String("toe_L") || bone->name() == QLatin1String("toe_R");
            // The two toes are drawn as points and the other 60 bones as polygons, so a wrong view
            // type on any bone fails here.
            QCOMPARE(bone->viewType(), toe ? int(KZBone::ViewPoint) : int(KZBone::ViewPolygon));
        }
        QVERIFY(findBone(bones, "root")->floating);
        QVERIFY(!findBone(bones, "upper body2")->floating);
        QVERIFY(near(findBone(bones, "knee_L")->lengthScale, 0.491493f, 1e-6f));
    }

    // The table's rest rotations aim each bone at the next joint: a parent's tail meets its
    // child's head (four-decimal quaternions, so within a tenth of a unit).
    void tailsMeetTheNextJoint_data()
    {
        QTest::addColumn<QString>("bone");
        QTest::addColumn<QString>("next");
        // Each pair names a bone and the one whose head its tail should meet. The first pair runs
        // backwards: root comes before center in the hierarchy, and the tail of center ends at the
        // head of root.
        const char *pairs[][2] = {{"center", "root"},           {"upper body", "upper body2"},
                                  {"upper body2", "neck"},      {"neck", "head"},
                                  {"shoulder_L", "arm_L"},      {"arm_L", "arm twist_L"},
                                  {"elbow_R", "wrist twist_R"}, {"wrist twist_L", "wrist_L"},
                                  {"thumb1_L", "thumb2_L"},     {"middle2_R", "middle3_R"},
                                  {"leg_L", "knee_L"},          {"knee_R", "ankle_R"},
                                  {"ankle_L", "toe_L"}};
        // The first name doubles as the row's name, so a bone should stand on the left of one pair
        // only.
        for (const auto &pair : pairs)
            QTest::newRow(pair[0]) << QString(pair[0]) << QString(pair[1]);
    }
    void tailsMeetTheNextJoint()
    {
        QFETCH(QString, bone);
        QFETCH(QString, next);
        // init() runs again for each row, so the container is empty here and the names are unique.
        insert();
        const QList<KZBone *> bones = liveBones(m_container);
        const Vector3 tail = findBone(bones, bone)->restTail();
        const Vector3 head = findBone(bones, next)->restHead();
        QVERIFY2(near(tail, head, 0.1f), qPrintable(QStringLiteral("%1 %2 %3 / %4 %5 %6")
                                                         .arg(tail.x).arg(tail.y).arg(tail.z)
                                                         .arg(head.x).arg(head.y).arg(head.z)));
    }

    void constraintTagsFollowTheNewBones()
    {
        // An older "eyes" must not become the target of the new eyes.
        KZBone *older = m_container->createBone();
        older->setName(QStringLiteral("eyes"));
        m_doc->solution()->pushCommand(new addBoneCommand(m_container, older, nullptr));
        insert();
        const QList<KZBone *> bones = liveBones(m_container);
        // The 62 inserted bones plus the older one, which keeps its place at the front of the
        // hierarchy. That position is what lets mid(1) below cut it off.
        QCOMPARE(bones.size(), 63);
        QCOMPARE(bones.first(), older);

        // One row per expected tag. A null target means that the constraint has no target bone;
        // the last three fields are compared with value(), loopCount() and ikHierarchy().
        struct Expected
        {
            const char *bone;
            int type;
            const char *target;
            float value;
            int loops;
            int chain;
        };
        const Expected expected[] = {
            {"eye_L", KZConstraintData::Rotate, "eyes", 0.5f, 0, 0},
            {"eye_R", KZConstraintData::Rotate, "eyes", 0.5f, 0, 0},
            {"arm twist_L", KZConstraintData::Twist, nullptr, 0.0f, 0, 0},
            {"arm twist_R", KZConstraintData::Twist, nullptr, 0.0f, 0, 0},
            {"wrist twist_L", KZConstraintData::Twist, nullptr, 0.0f, 0, 0},
            {"wrist twist_R", KZConstraintData::Twist, nullptr, 0.0f, 0, 0},
            {"leg IK_L", KZConstraintData::IK, "ankle_L", 120.0f, 40, 2},
            {"leg IK_R", KZConstraintData::IK, "ankle_R", 120.0f, 40, 2},
            {"toe IK_L", KZConstraintData::IK, "toe_L", 230.0f, 3, 1},
            {"toe IK_R", KZConstraintData::IK, "toe_R", 230.0f, 3, 1},
        };
        // Leaves out the older bone, so a lookup of "eyes" finds the inserted one and the target
        // comparison below can tell the two apart.
        const QList<KZBone *> inserted = bones.mid(1);
        int tagged = 0;
        for (const KZBone *bone : inserted)
            tagged += constraints(bone).size();
        // Ten tags in total, with exactly one found on each of the ten listed bones, leaves none
        // for the other 52.
        QCOMPARE(tagged, 10);
        for (const Expected &e : expected) {
            const KZBone *bone = findBone(inserted, e.bone);
            const QList<KZTagConstraint *> tags = constraints(bone);
            QCOMPARE(tags.size(), 1);
            const KZTagConstraint *tag = tags.first();
            // The tag's name must begin with the bone's name; what follows is left open.
            QVERIFY(tag->name().startsWith(QLatin1String(e.bone)));
            QCOMPARE(tag->constraintType(), e.type);
            // Compares pointers, not names: a constraint aimed at the older "eyes" would have the
            // right name and still fail.
            QCOMPARE(tag->targetBone(), e.target ? findBone(inserted, e.target) : nullptr);
            QCOMPARE(tag->value(), e.value);
            QCOMPARE(tag->loopCount(), e.loops);
            QCOMPARE(tag->ikHierarchy(), e.chain);
        }
        QVERIFY(findBone(inserted, "eye_L") != older);
    }

    void insertingTwiceGivesTwoSetsAndOneUndoRemovesOne()
    {
        insert();
        // Kept as pointers, so the comparisons after undo and redo prove that the same bone
        // objects are back, in the same order.
        const QList<KZBone *> first = liveBones(m_container);
        insert();
        QCOMPARE(m_doc->stack()->count(), 2);
        const QList<KZBone *> all = liveBones(m_container);
        QCOMPARE(all.size(), 124);
        QList<KZBone *> second;
        for (KZBone *bone : all) {
            // Both sets use the same names, so the second can be told from the first by pointer
            // alone.
            if (!first.contains(bone))
                second << bone;
        }
        QCOMPARE(second.size(), 62);
        QCOMPARE(m_container->boneTree()->topLevelItemCount(), 2);
        for (const KZBone *bone : second) {
            // The root of the second set has no parent and is skipped. For the others, a parent
            // from the first set would mean that the insertion linked bones by name across sets.
            if (auto *parent = static_cast<KZBone *>(bone->ctrlParent()))
                QVERIFY2(second.contains(parent), qPrintable(bone->name()));
        }
        // Each eye must follow the eyes of its own set, also after the second insertion has added
        // another bone of that name.
        QCOMPARE(constraints(findBone(second, "eye_L")).first()->targetBone(), findBone(second, "eyes"));
        QCOMPARE(constraints(findBone(first, "eye_L")).first()->targetBone(), findBone(first, "eyes"));

        m_doc->stack()->undo();
        QCOMPARE(liveBones(m_container), first);
        for (const KZBone *bone : second) {
            // The bones can still be read after the undo because the undone step stays in the
            // history; they are marked as deleted instead of freed.
            QVERIFY(bone->isDeleted());
            QVERIFY(constraints(bone).isEmpty());
        }
        m_doc->stack()->undo();
        QVERIFY(liveBones(m_container).isEmpty());
        QCOMPARE(m_container->boneTree()->topLevelItemCount(), 0);
        // Both insertions are undone by now, so one redo restores the first. The checks below make
        // sure that tags, limits and view types return with the bones.
        m_doc->stack()->redo();
        QCOMPARE(liveBones(m_container), first);
        int tagged = 0;
        for (const KZBone *bone : first)
            tagged += constraints(bone).size();
        QCOMPARE(tagged, 10);
        QVERIFY(findBone(first, "knee_L")->limitEnabled());
        QCOMPARE(findBone(first, "toe_L")->viewType(), int(KZBone::ViewPoint));

        // Undone insertions are freed with the history (the sanitizer lane checks the memory).
        m_doc->stack()->setIndex(0);
        // With every step undone, clearing the stack frees the bones of both insertions, so the
        // pointers in first and second must not be used after this line. boneCount() then shows
        // that no deleted bones linger in the container.
        m_doc->stack()->clear();
        QCOMPARE(m_container->boneCount(), 0);
    }

    void targetContainer()
    {
        auto *other = new KZBoneContainer;
        m_doc->project()->addNode(other);
        KZBone *bone = other->createBone();
        m_doc->solution()->pushCommand(new addBoneCommand(other, bone, nullptr));
        // Selected again after the second container was filled, so the current bone set next
        // belongs to a different skeleton than the page shows.
        m_doc->solution()->selectNode(m_container);

        // The skeleton on the bone panel's page wins over the current bone's and the current node.
        m_doc->solution()->setCurrentBone(bone);
        QCOMPARE(KZBoneCommand::targetContainer(), m_container);
        m_doc->solution()->selectNode(other);
        // Without a current bone, the answer has to come from the skeleton shown on the page.
        m_doc->solution()->setCurrentBone(nullptr);
        QCOMPARE(KZBoneCommand::targetContainer(), other);
        // A mesh made current leaves the page: its skeleton stays the target.
        KZMeshNode *mesh = m_doc->addMesh();
        m_doc->solution()->selectNode(mesh);
        QCOMPARE(KZBoneCommand::targetContainer(), other);
        // Taken after the preparation, which pushed steps of its own, so the locked case can show
        // that it added none.
        const int steps = m_doc->stack()->count();
        QVERIFY(notices().isEmpty());

        // A locked skeleton: the notice, nothing else.
        m_container->setLocked(true);
        m_doc->solution()->selectNode(m_container);
        // Triggered directly because insert() demands a new undo step, and a locked skeleton must
        // not produce one.
        insertAction()->trigger();
        QCOMPARE(m_doc->stack()->count(), steps);
        QVERIFY(notices().contains(QStringLiteral("RootBone Selection not found.")));
        QCOMPARE(m_container->boneCount(), 0);
    }

    void theTreeKeepsItsVisibility()
    {
        // The panel's tree is shown as it was before the insertion: a hidden page stays hidden.
        m_container->boneTree()->hide();
        insert();
        // isHidden() reports the state set on the widget itself. isVisible() would also depend on
        // the window around it and could be false in both halves of the test.
        QVERIFY(m_container->boneTree()->isHidden());
        m_container->boneTree()->show();
        insert();
        QVERIFY(!m_container->boneTree()->isHidden());
    }

private:
    QAction *insertAction() const
    {
        return m_doc->window->findChild<QAction *>(QStringLiteral("BoneComInsertMMDBone"));
    }
    // For tests that expect the insertion to work: however many bones and tags arrive, the history
    // must grow by exactly one step that carries the text of the menu entry. A single undo
    // therefore removes a whole skeleton.
    void insert()
    {
        QAction *action = insertAction();
        QVERIFY(action);
        const int steps = m_doc->stack()->count();
        action->trigger();
        QCOMPARE(m_doc->stack()->count(), steps + 1);
        QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Inset MMD Bone"));
    }
    QStringList notices() const { return m_doc->window->snackbar()->messages(); }

    std::unique_ptr<kzscene::Document> m_doc;
    // Replaced by init() together with m_doc, so no test works on a container from an earlier
    // document.
    KZBoneContainer *m_container = nullptr;
};

KZ_TEST(tst_KZBoneCommand)
#include "tst_kzbonecommand.moc"
