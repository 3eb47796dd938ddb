/*
 * Runs the bone weight menu's commands on small hand-built scenes and checks the stored weights,
 * the selection and the undo stack. A test builds a WeightScene, adds bones and weight entries to
 * it, picks the page and the selection, and triggers an action by object name; the result is then
 * read back from the tag or the mesh. Commands that open a dialog need a DialogAnswer alive while
 * they run. Scenes are local to a test, but the blur values are static and outlive them, so init()
 * resets them before each run.
 */
#include "kznear.h"
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "modifiers/kzmodfixtures.h"
#include "rig/kzrigfixture.h"

#include "app/kzkeyboard.h"
#include "commands/kzboneweightcommand.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "rig/kztagboneweight.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QMenu>
#include <QUndoStack>

#include <cmath>

using kzmod::addFace;

namespace {

using Weights = QVector<float>;

// A document with one selected, weighted mesh and a skeleton whose page the bone panel shows.
struct WeightScene
{
    // The declaration order matters: members are built from top to bottom, and the rig takes the
    // document as its argument.
    kzscene::Document doc;
    kzrig::Rig rig{doc};
    KZMeshNode *mesh = nullptr;
    KZTagBoneWeight *tag = nullptr;

    // The test host has no bone panel: no page is ever current.
    explicit WeightScene(kzscene::Host host = kzscene::Host::Window)
        : doc(host)
    {
        mesh = doc.addMesh(QStringLiteral("Skin"));
        mesh->setSelected(true);
        tag = kzmod::addWeights(mesh);
    }
    // Needs a document with a window; on a headless one the solution still reports no current
    // container afterwards.
    void showPage() { doc.solution()->showBoneContainer(rig.container); }
    void vertices(std::initializer_list<zvm::Vector3> positions)
    {
        for (const zvm::Vector3 &p : positions)
            mesh->appendVertex(p);
    }
    void select(std::initializer_list<int> vertices)
    {
        // Adds to the selection by writing the flag straight into the vertices, so no undo step is
        // made and vertices selected earlier stay selected.
        for (int v : vertices)
            mesh->vertexAt(v)->flags |= KZVertex::Selected;
    }
    bool selected(int v) const { return mesh->vertexAt(v)->flags & KZVertex::Selected; }
    // The stored weight of the pair, or -1 without one.
    float weight(int v, KZBone *bone) const
    {
        // The tag looks up by vertex and bone; the 0.0f only fills the weight field of the key and
        // does not have to match the stored weight. A negative result alone does not mean "no
        // entry", since Fit To Children can store -0.2; only -1 is the mark.
        const KZBoneWeightEntry *e = tag->weight({v, 0.0f, bone});
        return e ? e->weight : -1.0f;
    }
    QString entries() const
    {
        // Lists the entries in the tag's own order, so comparing two of these strings also checks
        // positions. Weights print with six significant digits: 0.4f gives "0.4" and 1.0f gives
        // "1".
        QStringList list;
        for (int i = 0; i < tag->entryCount(); ++i) {
            const KZBoneWeightEntry &e = tag->entryAt(i);
            list << QStringLiteral("%1:%2:%3").arg(e.index).arg(e.bone ? e.bone->name() : QStringLiteral("-")).arg(e.weight);
        }
        return list.join(QLatin1Char(' '));
    }
    QAction *action(const char *name) const
    {
        // Searches by object name because the shown text can differ from it: the action
        // BoneWeightComTransfer reads "Tranefer".
        auto *menu = doc.window->findChild<QMenu *>(QStringLiteral("menuBoneWeight"));
        for (QAction *a : menu->actions()) {
            if (a->objectName() == QLatin1String(name))
                return a;
        }
        return nullptr;
    }
    // The name must be one from the menu, as action() returns null for others.
    void trigger(const char *name) { action(name)->trigger(); }
};

// Answers the command's dialog: sets the named spin box (and the check box) and accepts, or
// cancels; records each title.
struct DialogAnswer
{
    KZScriptedDialogs dialogs;
    QStringList titles;
    // A negative value or check leaves that widget as the dialog set it up, so by default the
    // dialog is simply accepted.
    explicit DialogAnswer(double value = -1.0, int check = -1, bool accept = true)
    {
        // The callback captures this to fill titles, so the object must stay where it is while
        // dialogs can run. It takes the first spin box and check box it finds. Values are entered
        // even when the answer is Rejected, which is how a test sees that Cancel drops them.
        dialogs.onExec = [this, value, check, accept](QDialog &dialog) {
            titles << dialog.windowTitle();
            if (auto *spin = dialog.findChild<KZDoubleSpinBox *>(); spin && value >= 0.0)
                spin->setValue(value);
            if (auto *box = dialog.findChild<QCheckBox *>(); box && check >= 0)
                box->setChecked(check == 1);
            return accept ? QDialog::Accepted : QDialog::Rejected;
        };
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class tst_KZBoneWeightCommand : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. Without it a blur test would
    // start with the threshold and limit area accepted by the one before, not with 1 % and off.
    void init() { BoneWeightComBlur::resetRemembered(); }

    void theMenuListsTheSeventeenEntries()
    {
        WeightScene s;
        auto *menu = s.doc.window->findChild<QMenu *>(QStringLiteral("menuBoneWeight"));
        QVERIFY(menu);
        QStringList layout;
        // Twenty actions are expected: the seventeen commands and three separators, which enter
        // the list as "-" so that their places are checked too.
        for (QAction *a : menu->actions()) {
            layout << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (!a->isSeparator()) {
                // The scene has no page, no vertices and no bones here, so the entries are enabled
                // even with nothing to work on; the commands find that out when they run.
                QVERIFY(a->isEnabled());
                QVERIFY(a->shortcut().isEmpty());
                QVERIFY(qobject_cast<KZBoneWeightCommand *>(a));
            }
        }
        // Texts are compared letter for letter, and some come back as undo texts and dialog titles
        // in the tests below.
        QCOMPARE(layout, QStringList({"Normalize", "Fit To Children", "-", "Set Sdef Flag", "Remove Sdef Flag",
                                      "Select Sdef Vertex", "-", "Remove Invalid Weigt", "Select Over Three Vertex",
                                      "Select Over Five Vertex", "Select Affected Bone", "Select Vertex From Bone",
                                      "Erase From Selected Vertex", "Select White Vertex", "Tranefer", "Blur",
                                      "Transfer As Other", "-", "Enable All BoneMod", "Disable All BoneMod"}));
        QVERIFY(s.action("BoneWeightComRemoveInvalidWeight"));
        QVERIFY(s.action("BoneWeightComTransfer"));
    }

    // Which skeleton the commands address: the panel's page, else the current bone's skeleton,
    // else the current node; a locked one gives none.
    void editedBoneContainerResolves_data()
    {
        QTest::addColumn<bool>("page");
        QTest::addColumn<bool>("pageLocked");
        QTest::addColumn<bool>("currentBoneInOther");
        QTest::addColumn<bool>("currentNodeIsPage");
        QTest::addColumn<int>("expected");  // 0 none, 1 the page's skeleton, 2 the other
        QTest::newRow("page wins") << true << false << true << false << 1;
        // The current bone sits in another, unlocked skeleton here. The result is still none: a
        // locked page ends the search and does not pass it on to the next candidate.
        QTest::newRow("locked page gives none") << true << true << true << false << 0;
        // The current node is set as well, to the first skeleton, so the result 2 shows that the
        // current bone is asked before the current node.
        QTest::newRow("current bone's skeleton") << false << false << true << true << 2;
        QTest::newRow("current node") << false << false << false << true << 1;
        QTest::newRow("locked current node") << false << true << false << true << 0;
        QTest::newRow("nothing") << false << false << false << false << 0;
    }
    void editedBoneContainerResolves()
    {
        QFETCH(bool, page);
        QFETCH(bool, pageLocked);
        QFETCH(bool, currentBoneInOther);
        QFETCH(bool, currentNodeIsPage);
        QFETCH(int, expected);
        // A headless document has no bone panel, which is how a row gets the "no page" case
        // although showBoneContainer() is called either way.
        WeightScene s(page ? kzscene::Host::Window : kzscene::Headless);
        KZBone *own = s.rig.add(QStringLiteral("A"));
        kzrig::Rig other(s.doc);
        KZBone *foreign = other.add(QStringLiteral("B"));
        KZSolution *solution = s.doc.solution();
        s.doc.solution()->showBoneContainer(s.rig.container);
        // Checks the premise of the row before the lookup itself is tested.
        QCOMPARE(solution->currentBoneContainer(), page ? static_cast<KZNode *>(s.rig.container) : nullptr);
        s.rig.container->setLocked(pageLocked);
        // Both values are set in every row, to null where unused, so that the row alone decides
        // the state and not what building the rigs left behind.
        solution->setCurrentBone(currentBoneInOther ? foreign : nullptr);
        solution->setCurrentNode(currentNodeIsPage ? static_cast<KZNode *>(s.rig.container) : nullptr);
        KZBoneContainer *wanted = expected == 1 ? s.rig.container : expected == 2 ? other.container : nullptr;
        QCOMPARE(KZBoneWeightCommand::editedBoneContainer(), wanted);
        Q_UNUSED(own)
    }

    // The current weight bone is the page's first selected live bone, whatever the document's
    // current bone; the lock does not matter.
    void currentWeightBoneResolves()
    {
        {
            // The bone is both selected and current, yet without a page there is no weight bone.
            // The block ends this document before the next one is made, as the static lookup takes
            // no document.
            WeightScene headless(kzscene::Headless);
            KZBone *a = headless.rig.add(QStringLiteral("A"));
            a->setSelected(true);
            headless.doc.solution()->setCurrentBone(a);
            QCOMPARE(KZBoneWeightCommand::currentWeightBone(), nullptr);
        }
        WeightScene s;
        KZBone *a = s.rig.add(QStringLiteral("A"));
        KZBone *b = s.rig.add(QStringLiteral("B"));
        // The current bone and the selected bone differ on purpose: getting b shows that the
        // selection decides.
        s.doc.solution()->setCurrentBone(a);
        b->setSelected(true);
        s.showPage();
        QCOMPARE(KZBoneWeightCommand::currentWeightBone(), b);
        // This differs from editedBoneContainer(), which gives none for a locked page.
        s.rig.container->setLocked(true);
        QCOMPARE(KZBoneWeightCommand::currentWeightBone(), b);
        // Bone a is still the document's current bone, but it is no fallback once nothing is
        // selected.
        b->setSelected(false);
        QCOMPARE(KZBoneWeightCommand::currentWeightBone(), nullptr);
    }

    // Two triangles (0 1 2) and (0 2 3): vertex 0's ring is 1, 2 and 3, vertex 3's is 0 and 2.
    void blurSmoothsAndSpreads_data()
    {
        QTest::addColumn<int>("limitArea");
        QTest::addColumn<double>("shownThreshold");
        QTest::addColumn<float>("spread");  // vertex 3's new weight, -1 for none
        // The threshold of 1 % would let vertex 3's average of 0.2 through; limit area alone keeps
        // it from getting an entry.
        QTest::newRow("limit area") << 1 << 1.0 << -1.0f;
        // Vertex 3 has no entry for the bone and counts as 0. Its average is taken from the
        // already smoothed weights of 0 and 2: (0 + 0.3 + 0.3) / 3 = 0.2, which is above 0.19. The
        // old weights 0.6 and 0.3 would give 0.3 instead.
        QTest::newRow("below the average") << 0 << 19.0 << 0.2f;
        // 20.01 % is 0.2001, just above the average of 0.2, so nothing is added.
        QTest::newRow("above the average") << 0 << 20.01 << -1.0f;
        QTest::newRow("threshold 100") << 0 << 100.0 << -1.0f;
    }
    void blurSmoothsAndSpreads()
    {
        QFETCH(int, limitArea);
        QFETCH(double, shownThreshold);
        QFETCH(float, spread);
        WeightScene s;
        s.vertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        addFace(s.mesh, {0, 1, 2});
        addFace(s.mesh, {0, 2, 3});
        KZBone *bone = s.rig.add(QStringLiteral("Arm"));
        KZBone *other = s.rig.add(QStringLiteral("Body"));
        bone->setSelected(true);
        s.showPage();
        KZBoneWeightSettings settings = s.tag->settings();
        // The blur must leave this setting on and still not normalize: vertex 0 ends with 0.3 and
        // 0.4, a sum of 0.7.
        settings.normalize = true;
        s.tag->setSettings(settings);
        s.tag->addWeight({0, 0.6f, bone});
        s.tag->addWeight({1, 0.3f, bone});
        s.tag->addWeight({2, 0.3f, bone});
        s.tag->addWeight({0, 0.4f, other});
        // Gives vertex 3 an entry for another bone only, so the test sees that spreading adds an
        // entry beside it and leaves the 0.9 alone.
        s.tag->addWeight({3, 0.9f, other});
        const QString before = s.entries();
        const int steps = s.doc.stack()->count();

        // The dialog takes the threshold in percent while the command remembers a fraction, hence
        // the factor 0.01 in the check below.
        DialogAnswer answer(shownThreshold, limitArea);
        s.trigger("BoneWeightComBlur");
        QCOMPARE(answer.titles, QStringList("Blur"));
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Blur"));
        // Smoothing is the mean of the vertex and its ring, read from the weights before the blur;
        // a vertex without an entry counts as 0.
        QVERIFY(kztest::near(s.weight(0, bone), 0.3f, 1e-6f));   // (0.6 + 0.3 + 0.3 + 0) / 4
        QVERIFY(kztest::near(s.weight(2, bone), 0.3f, 1e-6f));   // (0.3 + 0.6 + 0.3 + 0) / 4
        QCOMPARE(s.weight(0, other), 0.4f);
        QCOMPARE(s.weight(3, other), 0.9f);
        if (spread < 0.0f)
            QCOMPARE(s.weight(3, bone), -1.0f);
        else
            QVERIFY(kztest::near(s.weight(3, bone), spread, 1e-6f));
        QVERIFY(s.tag->settings().normalize);
        QCOMPARE(BoneWeightComBlur::limitArea(), limitArea == 1);
        QVERIFY(kztest::near(BoneWeightComBlur::threshold(), float(shownThreshold) * 0.01f, 1e-6f));

        s.doc.stack()->undo();
        QCOMPARE(s.entries(), before);
    }

    // Shift runs with the remembered values and no dialog; Cancel keeps them.
    void blurRemembersItsValues()
    {
        WeightScene s;
        s.vertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        addFace(s.mesh, {0, 1, 2});
        KZBone *bone = s.rig.add(QStringLiteral("Arm"));
        bone->setSelected(true);
        s.showPage();
        s.tag->addWeight({0, 0.9f, bone});
        {
            // Enters 50 % and a checked box, then cancels; none of it may reach the remembered
            // values or the weights.
            DialogAnswer cancel(50.0, 1, false);
            s.trigger("BoneWeightComBlur");
            QCOMPARE(cancel.titles.size(), 1);
        }
        QCOMPARE(BoneWeightComBlur::limitArea(), false);
        QCOMPARE(BoneWeightComBlur::threshold(), 0.01f);
        QCOMPARE(s.weight(0, bone), 0.9f);
        {
            DialogAnswer accept(50.0, 1);
            s.trigger("BoneWeightComBlur");
        }
        QCOMPARE(BoneWeightComBlur::limitArea(), true);
        // (0.9 + 0 + 0) / 3, the two neighbours having no entry.
        QVERIFY(kztest::near(s.weight(0, bone), 0.3f, 1e-6f));
        {
            // Still installed although no dialog is expected: it would record the title if one
            // opened, and its different values would then show in the checks below.
            DialogAnswer unused(1.0, 0);
            KZKeyboard::Override shift(Qt::ShiftModifier);
            s.trigger("BoneWeightComBlur");
            QVERIFY(unused.titles.isEmpty());
        }
        QCOMPARE(BoneWeightComBlur::limitArea(), true);
        QVERIFY(kztest::near(BoneWeightComBlur::threshold(), 0.5f, 1e-6f));
        // The second blur starts from the first one's result: (0.3 + 0 + 0) / 3 = 0.1.
        QVERIFY(kztest::near(s.weight(0, bone), 0.1f, 1e-6f));
        QCOMPARE(s.weight(1, bone), -1.0f);
    }

    // Normalize on vertex 0 (selected) with one entry per listed weight; a bone marked deleted
    // keeps its weight and does not count.
    void normalize_data()
    {
        QTest::addColumn<Weights>("weights");
        QTest::addColumn<QVector<bool>>("deleted");
        QTest::addColumn<bool>("currentBone");
        QTest::addColumn<Weights>("expected");
        const QVector<bool> none(3, false);
        // Each weight is divided by the sum: 0.2 / 0.8 = 0.25 and 0.4 / 0.8 = 0.5.
        QTest::newRow("0.2 0.2 0.4") << Weights{0.2f, 0.2f, 0.4f} << none << true << Weights{0.25f, 0.25f, 0.5f};
        QTest::newRow("0.2 0.6") << Weights{0.2f, 0.6f} << none << true << Weights{0.25f, 0.75f};
        QTest::newRow("single") << Weights{0.3f} << none << true << Weights{1.0f};
        // A sum of zero cannot be scaled, so the bones share 1 equally. The last value is written
        // as what the first two leave over.
        QTest::newRow("three zeros") << Weights{0.0f, 0.0f, 0.0f} << none << true
                                     << Weights{1.0f / 3.0f, 1.0f / 3.0f, 1.0f - 2.0f / 3.0f};
        // Only 0.2 and 0.6 are summed: 0.2 / 0.8 = 0.25 and 0.6 / 0.8 = 0.75. The deleted bone's
        // 0.5 comes on top, so all three entries add up to 1.5.
        QTest::newRow("deleted bone") << Weights{0.2f, 0.5f, 0.6f} << QVector<bool>{false, true, false} << true
                                      << Weights{0.25f, 0.5f, 0.75f};
        // Without a selected bone on the page the command does nothing and pushes no step, even
        // though the weights do not sum to 1.
        QTest::newRow("no current bone") << Weights{0.2f, 0.2f} << none << false << Weights{0.2f, 0.2f};
    }
    void normalize()
    {
        QFETCH(Weights, weights);
        QFETCH(QVector<bool>, deleted);
        QFETCH(bool, currentBone);
        QFETCH(Weights, expected);
        WeightScene s;
        s.vertices({{0, 0, 0}, {1, 0, 0}});
        s.select({0});
        QList<KZBone *> bones;
        for (int i = 0; i < weights.size(); ++i) {
            bones << s.rig.add(QStringLiteral("B%1").arg(i));
            s.tag->addWeight({0, weights.at(i), bones.last()});
            // Vertex 1 is not selected; its 0.7 per bone must come through unchanged.
            s.tag->addWeight({1, 0.7f, bones.last()});
        }
        // The bones are marked only after their weights are stored, so the tag holds entries whose
        // bone is deleted.
        for (int i = 0; i < weights.size(); ++i)
            bones.at(i)->setDeleted(deleted.at(i));
        bones.first()->setSelected(currentBone);
        s.showPage();
        const int steps = s.doc.stack()->count();
        s.trigger("BoneWeightComNormalize");
        QCOMPARE(s.doc.stack()->count(), steps + (currentBone ? 1 : 0));
        for (int i = 0; i < weights.size(); ++i) {
            QVERIFY2(kztest::near(s.weight(0, bones.at(i)), expected.at(i), 1e-6f), qPrintable(s.entries()));
            QCOMPARE(s.weight(1, bones.at(i)), 0.7f);
        }
    }

    void normalizePushesAStepWhenTheSumIsAlreadyOne()
    {
        WeightScene s;
        s.vertices({{0, 0, 0}});
        s.select({0});
        KZBone *a = s.rig.add(QStringLiteral("A"));
        KZBone *b = s.rig.add(QStringLiteral("B"));
        a->setSelected(true);
        s.showPage();
        s.tag->addWeight({0, 0.5f, a});
        s.tag->addWeight({0, 0.5f, b});
        const int steps = s.doc.stack()->count();
        s.trigger("BoneWeightComNormalize");
        // Normalize pushes its step even when no weight changes, unlike Remove Invalid Weigt,
        // which pushes none when it finds nothing to remove.
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Normalize"));
    }

    // The current bone P with children C1 and C2 (and C1's child G) on the selected vertex 0.
    void fitToChildren_data()
    {
        QTest::addColumn<float>("c1");
        QTest::addColumn<float>("c2");
        QTest::addColumn<float>("own");  // -1: no entry
        QTest::addColumn<float>("expected");  // -1: no entry
        // The parent gets what its direct children leave of 1: 1 - (0.1 + 0.4) = 0.5.
        QTest::newRow("0.1 0.4, added") << 0.1f << 0.4f << -1.0f << 0.5f;
        QTest::newRow("0.3 0.5, edited") << 0.3f << 0.5f << 0.9f << 0.2f;
        // Nothing is left, and the parent's entry is removed rather than kept with weight 0.
        QTest::newRow("sum 1 deletes") << 0.5f << 0.5f << 0.3f << -1.0f;
        QTest::newRow("sum 1 adds nothing") << 0.5f << 0.5f << -1.0f << -1.0f;
        // The rest is not clamped: 1 - 1.2 is stored as -0.2.
        QTest::newRow("sum 1.2") << 0.6f << 0.6f << 0.1f << -0.2f;
    }
    void fitToChildren()
    {
        QFETCH(float, c1);
        QFETCH(float, c2);
        QFETCH(float, own);
        QFETCH(float, expected);
        WeightScene s;
        s.vertices({{0, 0, 0}, {1, 0, 0}});
        s.select({0});
        KZBone *parent = s.rig.add(QStringLiteral("P"));
        KZBone *first = s.rig.add(QStringLiteral("C1"), parent);
        KZBone *second = s.rig.add(QStringLiteral("C2"), parent);
        KZBone *grandchild = s.rig.add(QStringLiteral("G"), first);
        parent->setSelected(true);
        s.showPage();
        s.tag->addWeight({0, c1, first});
        s.tag->addWeight({0, c2, second});
        // The grandchild must not count. If it did, the first row would give 1 - 0.75 = 0.25
        // instead of 0.5.
        s.tag->addWeight({0, 0.25f, grandchild});
        if (own >= 0.0f)
            s.tag->addWeight({0, own, parent});
        s.trigger("BoneWeightComFitToChildren");
        if (expected == -1.0f)
            QCOMPARE(s.tag->hasWeight({0, 0.0f, parent}), false);
        else
            QVERIFY2(kztest::near(s.weight(0, parent), expected, 1e-6f), qPrintable(s.entries()));
        QCOMPARE(s.tag->hasWeight({1, 0.0f, parent}), false);
    }

    void fitToChildrenNeedsACurrentBone()
    {
        WeightScene s;
        s.vertices({{0, 0, 0}});
        s.select({0});
        KZBone *parent = s.rig.add(QStringLiteral("P"));
        KZBone *child = s.rig.add(QStringLiteral("C"), parent);
        // Makes the parent the document's current bone without selecting it. The command goes by
        // the bone selected on the page, so it finds none.
        s.doc.solution()->setCurrentBone(parent);
        s.showPage();
        s.tag->addWeight({0, 0.4f, child});
        const int steps = s.doc.stack()->count();
        s.trigger("BoneWeightComFitToChildren");
        QCOMPARE(s.doc.stack()->count(), steps);
        QVERIFY(!s.tag->hasWeight({0, 0.0f, parent}));
        // A run with nothing to do stays the last command.
        QCOMPARE(s.doc.solution()->lastCommand(), s.action("BoneWeightComFitToChildren"));
    }

    // Entries as "vertex:bone:weight" with bones A, B and D (D deleted).
    void removeInvalidWeight_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The zero entry goes and does not count as the first of its pair, so the later 0.4
        // survives. The remaining entries keep their order.
        QTest::newRow("zero first, then 0.4") << "0:A:0 1:A:0.5 0:A:0.4" << "1:A:0.5 0:A:0.4";
        // Of two valid entries for one vertex and bone the first stays, although the later weight
        // is larger; weights are neither added nor compared.
        QTest::newRow("two valid keep the first") << "0:A:0.3 0:B:0.2 0:A:0.6" << "0:A:0.3 0:B:0.2";
        QTest::newRow("deleted bone and zero go") << "0:A:0.3 0:D:0.5 1:B:0 1:A:1" << "0:A:0.3 1:A:1";
        QTest::newRow("only a duplicate") << "0:A:0.5 1:A:0.5 0:A:0.5" << "0:A:0.5 1:A:0.5";
        QTest::newRow("nothing to do") << "0:A:0.5 1:B:0.5" << "0:A:0.5 1:B:0.5";
    }
    void removeInvalidWeight()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        WeightScene s;
        s.vertices({{0, 0, 0}, {1, 0, 0}});
        QHash<QString, KZBone *> bones;
        for (const char *name : {"A", "B", "D"})
            bones.insert(QLatin1String(name), s.rig.add(QLatin1String(name)));
        bones.value(QStringLiteral("D"))->setDeleted(true);
        for (const QString &item : input.split(QLatin1Char(' '))) {
            const QStringList parts = item.split(QLatin1Char(':'));
            // addWeight() stores zero weights, repeated pairs and deleted bones as given, which
            // lets a row set up the invalid entries.
            s.tag->addWeight({parts.at(0).toInt(), parts.at(2).toFloat(), bones.value(parts.at(1))});
        }
        const QString before = s.entries();
        const int steps = s.doc.stack()->count();
        s.trigger("BoneWeightComRemoveInvalidWeight");
        QCOMPARE(s.entries(), expected);
        // A run that removes nothing must leave the undo stack alone.
        QCOMPARE(s.doc.stack()->count(), steps + (input == expected ? 0 : 1));
        if (input != expected) {
            QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Remove Invalid Weigt"));
            s.doc.stack()->undo();
            QCOMPARE(s.entries(), before);
            s.doc.stack()->redo();
            QCOMPARE(s.entries(), expected);
        }
    }

    void eraseRemovesOnlyTheSelectedVertices()
    {
        WeightScene s;
        s.vertices({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
        KZBone *a = s.rig.add(QStringLiteral("A"));
        KZBone *b = s.rig.add(QStringLiteral("B"));
        // No bone is selected: erasing needs no current weight bone and takes the entries of all
        // bones from the selected vertices.
        s.showPage();
        s.select({0, 2});
        s.tag->addWeight({0, 0.5f, a});
        s.tag->addWeight({1, 0.5f, a});
        s.tag->addWeight({0, 0.5f, b});
        s.tag->addWeight({2, 1.0f, b});
        s.tag->addWeight({1, 0.5f, b});
        // The erased entries lie between the kept ones, so undo has to put them back in their old
        // places to match.
        const QString before = s.entries();
        s.trigger("BoneWeightComEraseWeightFromVertex");
        QCOMPARE(s.entries(), QStringLiteral("1:A:0.5 1:B:0.5"));
        s.doc.stack()->undo();
        QCOMPARE(s.entries(), before);
    }

    // A mesh turned a quarter about y and moved: its mirror plane is z = 3 in its own
    // coordinates. The selected vertex 0 at z = 4 mirrors to (0, 0, 2).
    void traneferMirrorsWithinTheMargin()
    {
        WeightScene s;
        s.mesh->rotation = zvm::Quaternion(std::sqrt(0.5f), 0.0f, std::sqrt(0.5f), 0.0f);
        s.mesh->translation = zvm::Vector3(5.0f, 2.0f, 3.0f);
        // The distances from the mirrored point (0, 0, 2) are 0.019 for vertex 1, 0.021 for vertex
        // 2 and 0.01 for vertex 4. Vertex 3 lies on the plane.
        s.vertices({{0, 0, 4}, {0.019f, 0, 2}, {0, 0.021f, 2}, {0, 1, 3}, {0.01f, 0, 2}});
        s.select({0, 3});
        KZBone *left = s.rig.add(QStringLiteral("L"));
        KZBone *right = s.rig.add(QStringLiteral("R"));
        KZBone *middle = s.rig.add(QStringLiteral("M"));
        KZBone *lonely = s.rig.add(QStringLiteral("X"));
        // L and R mirror each other across x = 0 and M is its own partner. X has no bone at -30,
        // so its weight must not be carried over.
        for (auto [bone, x] : {std::pair<KZBone *, float>{left, 10.0f}, {right, -10.0f}, {middle, 0.0f},
                               {lonely, 30.0f}}) {
            bone->translation = zvm::Vector3(x, 5.0f, 0.0f);
            bone->updateShape();
        }
        s.showPage();
        s.doc.solution()->setCurrentBone(left);
        s.tag->addWeight({0, 0.7f, left});
        s.tag->addWeight({0, 0.2f, lonely});
        s.tag->addWeight({4, 0.1f, right});
        s.tag->addWeight({3, 0.5f, middle});
        const QString before = s.entries();

        // The margin is compared with the squared distance: 0.019 squared is 0.000361 and within
        // it, 0.021 squared is 0.000441 and outside. The limit is thus 0.02 units. Both vertices
        // within it receive the weight, not just the nearest.
        DialogAnswer answer(0.0004);
        s.trigger("BoneWeightComTransfer");
        QCOMPARE(answer.titles, QStringList("Tranefer"));
        // The test never sets this partner; the command finds it from the bones' positions and
        // stores it on the bone.
        QCOMPARE(left->symmetricBone, right);
        QCOMPARE(s.weight(1, right), 0.7f);   // 0.019 away: added
        QCOMPARE(s.weight(4, right), 0.7f);   // edited
        QCOMPARE(s.weight(2, right), -1.0f);  // 0.021 away
        QCOMPARE(s.weight(3, middle), 0.5f);  // on the plane: its own target, its own partner
        // Four entries before and one added, on vertex 1. The weight of X added none.
        QCOMPARE(s.tag->entryCount(), 5);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Tranefer"));
        s.doc.stack()->undo();
        QCOMPARE(s.entries(), before);
    }

    void transferAsOther_data()
    {
        QTest::addColumn<bool>("otherSelected");
        QTest::addColumn<float>("source");
        QTest::addColumn<float>("existing");  // -1: none
        QTest::addColumn<float>("expected");  // -1: none
        QTest::newRow("replaces") << true << 0.6f << 0.3f << 0.6f;
        QTest::newRow("adds") << true << 0.6f << -1.0f << 0.6f;
        // A source weight of 0 makes no new entry, but in the next row it overwrites an existing
        // 0.3 and the entry stays with weight 0.
        QTest::newRow("zero adds nothing") << true << 0.0f << -1.0f << -1.0f;
        QTest::newRow("zero replaces") << true << 0.0f << 0.3f << 0.0f;
        QTest::newRow("no other bone") << false << 0.6f << 0.3f << 0.3f;
    }
    void transferAsOther()
    {
        QFETCH(bool, otherSelected);
        QFETCH(float, source);
        QFETCH(float, existing);
        QFETCH(float, expected);
        WeightScene s;
        s.vertices({{0, 0, 0}, {1, 0, 0}});
        s.select({0});
        KZBone *current = s.rig.add(QStringLiteral("C"));
        KZBone *other = s.rig.add(QStringLiteral("O"));
        KZBone *later = s.rig.add(QStringLiteral("Later"));
        current->setSelected(true);
        other->setSelected(otherSelected);
        // A third selected bone shows that only the first selected bone besides the current one
        // receives weights. It is deselected again below for the row that needs no other bone at
        // all.
        later->setSelected(true);
        s.showPage();
        s.doc.solution()->setCurrentBone(current);
        if (!otherSelected)
            later->setSelected(false);
        s.tag->addWeight({0, source, current});
        // Vertex 1 has a source weight but is not selected, so nothing may be copied for it.
        s.tag->addWeight({1, 0.9f, current});
        if (existing >= 0.0f)
            s.tag->addWeight({0, existing, other});
        const QString before = s.entries();
        s.trigger("BoneWeightComTransferOther");
        QCOMPARE(s.weight(0, other), expected);
        QCOMPARE(s.weight(1, other), -1.0f);
        QCOMPARE(s.weight(0, later), -1.0f);
        if (!otherSelected) {
            QCOMPARE(s.doc.status(), QStringLiteral("Other Bone Not Found."));
        } else if (expected != existing) {
            // Rows whose weight stays as it was skip the undo, having no change to take back.
            s.doc.stack()->undo();
            QCOMPARE(s.entries(), before);
        }
    }

    // Vertices 0..5 with 3, 5, 2, 0 entries, a zero-weight entry and a deleted bone's entries.
    void selections_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");  // the selected vertices afterwards
        // Vertex 0 has three live entries and is taken; vertex 2 has one live entry beside two of
        // a deleted bone and is not.
        QTest::newRow("over three") << "BoneWeightComSelectOverThreeVertex" << "0 1 5";
        // Vertex 1 has exactly five entries, so the bound includes five.
        QTest::newRow("over five") << "BoneWeightComSelectOverFiveVertex" << "1 5";
        // Vertex 4 is not taken: an entry with weight 0 still counts as an entry.
        QTest::newRow("white") << "BoneWeightComSelectWhiteVertex" << "3 5";
        QTest::newRow("sdef") << "BoneWeightComSelectSdefVertex" << "2 5";
        QTest::newRow("from bone") << "BoneWeightComSelVertFromBone" << "1 2 5";
    }
    void selections()
    {
        QFETCH(QString, command);
        QFETCH(QString, expected);
        WeightScene s;
        s.vertices({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}});
        // Selected beforehand to show that the commands add to the selection; vertex 5 is
        // therefore expected in every row and must still be selected after undo.
        s.select({5});
        QList<KZBone *> bones;
        for (int i = 0; i < 6; ++i)
            bones << s.rig.add(QStringLiteral("B%1").arg(i));
        KZBone *gone = s.rig.add(QStringLiteral("Gone"));
        gone->setDeleted(true);
        bones.at(4)->setSelected(true);
        s.showPage();
        for (int k = 0; k < 3; ++k)
            s.tag->addWeight({0, 0.2f, bones.at(k)});
        s.tag->addWeight({0, 0.2f, gone});
        for (int k = 0; k < 5; ++k)
            s.tag->addWeight({1, 0.2f, bones.at(k)});
        s.tag->addWeight({2, 0.5f, bones.at(4)});
        s.tag->addWeight({2, 0.5f, gone});
        s.tag->addWeight({2, 0.5f, gone});
        s.tag->addWeight({4, 0.0f, bones.at(0)});
        s.tag->insertSdefVertex(2);
        // There is no vertex 9 in this mesh of six; the Sdef selection has to pass over such an
        // index.
        s.tag->insertSdefVertex(9);
        s.trigger(command.toLatin1().constData());
        QStringList selected;
        for (int v = 0; v < s.mesh->vertexCount(); ++v) {
            if (s.selected(v))
                selected << QString::number(v);
        }
        QCOMPARE(selected.join(QLatin1Char(' ')), expected);
        s.doc.stack()->undo();
        for (int v = 0; v < 5; ++v)
            QVERIFY(!s.selected(v));
        QVERIFY(s.selected(5));
    }

    void selectAffectedBoneListsEachNameOnce()
    {
        WeightScene s;
        s.vertices({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
        s.select({0, 1});
        KZBone *a = s.rig.add(QStringLiteral("A"));
        KZBone *b = s.rig.add(QStringLiteral("B"));
        KZBone *c = s.rig.add(QStringLiteral("C"));
        KZBone *d = s.rig.add(QStringLiteral("D"));
        a->setSelected(true);
        s.showPage();
        s.tag->addWeight({0, 0.5f, b});
        s.tag->addWeight({0, 0.5f, a});
        // The second entry of B, on the other selected vertex, must not print its name again. C is
        // only on the unselected vertex 2.
        s.tag->addWeight({1, 0.5f, b});
        s.tag->addWeight({2, 0.5f, c});
        s.tag->addWeight({1, 0.5f, d});
        QStringList lines;
        // Installing null returns the handler in place, which is kept to be restored later.
        const QtMessageHandler previous = qInstallMessageHandler(nullptr);
        // A message handler is a plain function pointer, so the lambda cannot capture the list and
        // reaches it through this static pointer.
        static QStringList *sink = nullptr;
        sink = &lines;
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { *sink << text; });
        s.trigger("BoneWeightComSelectAffectedBone");
        // Restored before the checks, so that their output goes to the test's own handler again
        // and not into the list.
        qInstallMessageHandler(previous);
        // An empty line comes first, then the names in the order of the tag's entries; the quotes
        // are those QDebug puts around a QString.
        QCOMPARE(lines, QStringList({"", "\"B\"", "\"A\"", "\"D\""}));
        QVERIFY(a->isSelected() && b->isSelected() && d->isSelected());
        QVERIFY(!c->isSelected());
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Select Affected Bone"));
        s.doc.stack()->undo();
        QVERIFY(a->isSelected() && !b->isSelected() && !d->isSelected());
    }

    void sdefFlagsChangeOnlyTheSet_data()
    {
        QTest::addColumn<bool>("set");
        QTest::newRow("set") << true;
        QTest::newRow("remove") << false;
    }
    void sdefFlagsChangeOnlyTheSet()
    {
        QFETCH(bool, set);
        WeightScene s;
        s.vertices({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
        KZBone *a = s.rig.add(QStringLiteral("A"));
        s.tag->addWeight({0, 1.0f, a});
        // Vertex 1 is in the set and selected, vertex 2 is in the set but not selected, and vertex
        // 0 is selected but not in the set.
        s.tag->insertSdefVertex(1);
        s.tag->insertSdefVertex(2);
        s.select({0, 1});
        s.trigger(set ? "BoneWeightComSetSdefFlag" : "BoneWeightComRemoveSdefFlag");
        // Setting adds 0 and does not repeat 1, with the list in ascending order; removing takes
        // out 1, ignores the absent 0 and leaves the unselected 2.
        QCOMPARE(s.tag->sdefVertices(), set ? QVector<qint32>({0, 1, 2}) : QVector<qint32>({2}));
        QCOMPARE(s.entries(), QStringLiteral("0:A:1"));
        s.doc.stack()->undo();
        QCOMPARE(s.tag->sdefVertices(), QVector<qint32>({1, 2}));
    }

    // Every bone-deform modifier goes hidden, also under an unselected or locked mesh; one undo
    // shows them all; a second Disable has nothing to do.
    void disableAllBoneModHidesEveryOne()
    {
        WeightScene s;
        kzmod::makeQuad(s.mesh);
        KZMeshNode *locked = s.doc.addMesh(QStringLiteral("Locked"));
        kzmod::makeQuad(locked);
        auto *first = new KZModBoneDeformNode;
        auto *second = new KZModBoneDeformNode;
        kzmod::chain(s.doc, s.mesh, {first});
        kzmod::chain(s.doc, locked, {second});
        locked->setLocked(true);
        locked->setSelected(false);
        QVERIFY(first->isVisible() && second->isVisible());
        // Uses index() and not count(), because an undone step still counts in the stack until
        // another is pushed; only the index moves back.
        const int steps = s.doc.stack()->index();
        s.trigger("BoneWeightComDisableAllBoneMod");
        QVERIFY(!first->isVisible() && !second->isVisible());
        QCOMPARE(s.doc.stack()->index(), steps + 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Disable All BoneMod"));
        s.trigger("BoneWeightComDisableAllBoneMod");
        QCOMPARE(s.doc.stack()->index(), steps + 1);
        s.doc.stack()->undo();
        QVERIFY(first->isVisible() && second->isVisible());
        s.trigger("BoneWeightComEnableAllBoneMod");
        // After the undo both modifiers are visible again, so enabling them has nothing to do and
        // pushes no step.
        QCOMPARE(s.doc.stack()->index(), steps);
    }
};

// The class has Q_OBJECT but lives in a .cpp file, so its moc output has to be included here,
// after the class definition.
KZ_TEST(tst_KZBoneWeightCommand)
#include "tst_kzboneweightcommand.moc"
