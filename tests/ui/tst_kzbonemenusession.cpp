/*
 * Drives the entries of one menu in a single long Qt test and checks both the result and the undo
 * of each. Nearly all entries go through the step lambda, which triggers the action, expects one
 * new undo step, runs the caller's check, sends Ctrl+Z and runs a second check. The stages share
 * one window, bone container and selection, so their order matters: each relies on the previous
 * one having been undone. The helpers at the top count or find only bones and tags that are not
 * flagged deleted.
 */
#include "kztest.h"
#include "kzscripteddialogs.h"
#include "kzwindowsession.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "ui/kzbonewidget.h"
#include "undo/kzbonecommands.h"

#include <QComboBox>
#include <QUndoStack>

using namespace kzsession;
using zvm::Vector3;

namespace {

int liveBoneCount(const KZBoneContainer *container)
{
    int count = 0;
    for (const KZBone *bone : container->bones())
        count += bone && !bone->isDeleted() ? 1 : 0;
    return count;
}

// Returns the first live match in hierarchy order, or nullptr, so callers must check. Names need
// not be unique: the symmetry step expects a second bone with the arm's name.
KZBone *boneNamed(const KZBoneContainer *container, const QString &name)
{
    for (KZBone *bone : container->hierarchy()) {
        if (bone && !bone->isDeleted() && bone->name() == name)
            return bone;
    }
    return nullptr;
}

int liveTagCount(const KZBone *bone)
{
    int count = 0;
    for (const KZTagBase *tag : bone->tags())
        count += tag && !tag->isDeleted() ? 1 : 0;
    return count;
}

} // namespace

// The Bone menu through the real main window on an X server: after Bone > "Inset MMD Bone" its
// commands select, clone, mirror, align and give rigid bodies to the standard skeleton's bones,
// selected mesh edges drawn in the view become a bone chain, and one Ctrl+Z takes each step back.
class tst_KZBoneMenuSession : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after the test function returns, when the local ShownWindow has already
    // been destroyed. Deleting a null instance does nothing.
    void cleanup() { delete KZRenderer::instance(); }

    void boneMenuSession()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        // A reference into shown, which must therefore outlive every use of the window, its stack
        // and its view.
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());

        window.findChild<QAction *>(QStringLiteral("actionBoneWidget"))->trigger();
        entry(window.findChild<QMenu *>(QStringLiteral("menuCreate")), QStringLiteral("RootBone"))->trigger();
        auto *container = qobject_cast<KZBoneContainer *>(solution->currentNode());
        QVERIFY(container);
        QCOMPARE(solution->currentBoneContainer(), container);
        const QMenu *boneMenu = window.findChild<QMenu *>(QStringLiteral("menuBone"));
        entry(boneMenu, QStringLiteral("Inset MMD Bone"))->trigger();
        // The baseline for later counts: two selected bones give 62 + 2 = 64, three edges give 62
        // + 3 = 65.
        QCOMPARE(liveBoneCount(container), 62);

        const auto undo = [&] { QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier); };
        // Runs the entry: one more step on the stack, checked; Ctrl+Z takes it back, checked.
        const auto step = [&](const QString &text, const std::function<void()> &done,
                              const std::function<void()> &undone) {
            // A failed check returns only from the lambda it stands in, so Ctrl+Z is still sent
            // after a failure inside done().
            QAction *action = entry(boneMenu, text);
            QVERIFY2(action && action->isEnabled(), qPrintable(text));
            // The index is compared, not the count, because an undone command stays on a
            // QUndoStack for redo while the index drops back.
            const int steps = stack->index();
            action->trigger();
            QCOMPARE(stack->index(), steps + 1);
            QCOMPARE(stack->undoText(), text);
            done();
            undo();
            QCOMPARE(stack->index(), steps);
            undone();
        };

        // Select All Bone, then Ctrl+Z.
        step(QStringLiteral("Select All Bone"),
             [&] {
                 for (const KZBone *bone : container->hierarchy())
                     QVERIFY(bone->isSelected());
             },
             [&] {
                 for (const KZBone *bone : container->hierarchy())
                     QVERIFY(!bone->isSelected());
             });

        // The left arm and its first child selected as the bone tool selects them.
        KZBone *arm = boneNamed(container, QStringLiteral("arm_L"));
        QVERIFY(arm);
        // value(0) yields a null pointer for an empty list, where at(0) would assert.
        KZBone *elbow = arm->children.value(0);
        QVERIFY(elbow);
        // Pushed outside step, so no Ctrl+Z takes this selection back and the following entries
        // act on both bones.
        for (KZBone *bone : {arm, elbow})
            solution->pushCommand(new selectBoneCommand(container, bone, true, 7));

        step(QStringLiteral("Clone"), [&] { QCOMPARE(liveBoneCount(container), 64); },
             [&] { QCOMPARE(liveBoneCount(container), 62); });

        const Vector3 armHead = arm->restHead();
        step(QStringLiteral("Create Symmetry Bone"),
             [&] {
                 QCOMPARE(liveBoneCount(container), 64);
                 const QList<KZBone *> bones = container->hierarchy();
                 bool mirrored = false;
                 for (const KZBone *bone : bones) {
                     // The mirrored bone shares the arm's name, so the arm itself is excluded by
                     // pointer. Mirroring negates x, so the two heads must sum to about zero: 3
                     // and -3, for example.
                     if (bone != arm && bone->name() == arm->name() && !bone->isDeleted())
                         mirrored = std::fabs(bone->restHead().x + armHead.x) < 1e-4f;
                 }
                 QVERIFY(mirrored);
             },
             [&] { QCOMPARE(liveBoneCount(container), 62); });

        const Vector3 elbowHead = elbow->restHead();
        step(QStringLiteral("Fit To First Children"),
             [&] { QVERIFY((arm->restTail() - elbow->restHead()).length() < 1e-3f); },
             [&] { QVERIFY((elbow->restHead() - elbowHead).length() < 1e-6f); });

        {
            KZScriptedDialogs dialogs;
            // Accepts the dialog without changing its values. The object stays in scope for both
            // steps below.
            dialogs.onExec = [](QDialog &) { return QDialog::Accepted; };
            const Vector3 elbowTail = elbow->restTail();
            step(QStringLiteral("Align Position"),
                 [&] { QVERIFY(dialogs.asked.contains(QStringLiteral("dialog: Align Position"))); },
                 [&] { QVERIFY((elbow->restTail() - elbowTail).length() < 1e-5f); });

            // Counts are taken beforehand because the bones may already carry tags; only the
            // increase of two per bone is checked.
            const int armTags = liveTagCount(arm);
            const int elbowTags = liveTagCount(elbow);
            step(QStringLiteral("Make RigidBody"),
                 [&] {
                     QCOMPARE(liveTagCount(arm), armTags + 2);
                     QCOMPARE(liveTagCount(elbow), elbowTags + 2);
                 },
                 [&] {
                     QCOMPARE(liveTagCount(arm), armTags);
                     QCOMPARE(liveTagCount(elbow), elbowTags);
                 });
        }

        // A mesh with a path of three selected edges, drawn once so that the view marks them.
        auto *mesh = new KZMeshNode;
        mesh->setName(QStringLiteral("Path"));
        const Vector3 path[4] = {{0, 0, 0}, {0, 40, 0}, {20, 80, 0}, {20, 120, 0}};
        for (const Vector3 &p : path)
            mesh->appendVertex(p);
        // Two-corner faces join neighbouring points: 0-1, 1-2 and 2-3.
        for (qint32 i = 0; i < 3; ++i) {
            const qint32 corners[2] = {i, i + 1};
            mesh->appendFace(2, corners);
        }
        window.project()->addNode(mesh);
        mesh->update(mesh->dirty());
        mesh->setSelected(true);
        for (qint32 i = 0; i < 3; ++i)
            mesh->setEdgeFlags(mesh->findEdge(i, i + 1), KZEdge::Selected);
        // The selection flags were set after update(), so the mesh is marked dirty again before
        // the frame is drawn.
        mesh->setDirty(KZMeshNode::DirtyAll);
        view->grabFramebuffer();
        // Retries while processing events until the edge is marked as front or the timeout
        // expires.
        QTRY_VERIFY(mesh->findEdge(0, 1)->front);
        solution->showBoneContainer(container);
        // New bones are recognised by pointer against this snapshot, so their names don't matter.
        const QList<KZBone *> before = container->hierarchy();
        step(QStringLiteral("BoneFromEdge"),
             [&] {
                 QCOMPARE(liveBoneCount(container), 65);
                 QList<KZBone *> made;
                 for (KZBone *bone : container->hierarchy()) {
                     if (!before.contains(bone))
                         made << bone;
                 }
                 QCOMPARE(made.size(), 3);
                 // Relies on hierarchy order listing a parent before its child: the first new bone
                 // is the root and each later one hangs from the one before.
                 QVERIFY(!made.at(0)->ctrlParent());
                 QCOMPARE(made.at(1)->ctrlParent(), made.at(0));
                 QCOMPARE(made.at(2)->ctrlParent(), made.at(1));
                 QVERIFY((made.at(0)->restTail() - made.at(1)->restHead()).length() < 1e-4f);
                 // The chain may start at either end of the path, so a root head at (20, 120, 0)
                 // or at (0, 0, 0) passes.
                 QVERIFY((made.at(0)->restHead() - path[3]).length() < 1e-4f
                         || (made.at(0)->restHead() - path[0]).length() < 1e-4f);
             },
             [&] { QCOMPARE(liveBoneCount(container), 62); });
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a source file, not a
// header.
KZ_TEST(tst_KZBoneMenuSession)
#include "tst_kzbonemenusession.moc"
