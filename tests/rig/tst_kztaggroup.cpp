/*
 * Checks the group tag, which ties nodes together by number, and the cloning of three simple tag
 * types. Scene tests build a document with meshes, attach tags and then read the members or run
 * the tag's command with simulated modifier keys. The outcome of a command is compared as one line
 * of text over the whole tree, together with the undo stack, so a change to an unrelated node also
 * fails the test.
 */
#include "kztest.h"

#include "kzscenefixture.h"

#include "app/kzkeyboard.h"
#include "rig/kztagfloatvalue.h"
#include "rig/kztaggroup.h"
#include "rig/kztagtext.h"

#include <QUndoStack>

namespace {

QStringList nodeNames(const QList<KZContainerNode *> &nodes)
{
    QStringList names;
    for (const KZContainerNode *node : nodes)
        names << node->name();
    return names;
}

// The number is set before the node receives the tag. The pointer is returned so that a caller can
// change the tag further, for instance mark it deleted.
KZTagGroup *addGroupTag(KZContainerNode *node, int group)
{
    auto *tag = new KZTagGroup;
    tag->setGroup(group);
    node->appendTag(tag);
    return tag;
}

} // namespace

class tst_KZTagGroup : public QObject
{
    Q_OBJECT
private slots:
    void membersShareTheNumber();
    void doubleClickShowsTheGroup_data();
    void doubleClickShowsTheGroup();
    void clonesKeepNameAndData_data();
    void clonesKeepNameAndData();
};

void tst_KZTagGroup::membersShareTheNumber()
{
    kzscene::Document doc;
    KZMeshNode *a = doc.addMesh();
    KZMeshNode *b = doc.addMesh();
    KZMeshNode *c = doc.addMesh();
    KZMeshNode *d = doc.addMesh();
    KZTagGroup *tagA = addGroupTag(a, 0);
    addGroupTag(b, 0);
    KZTagGroup *tagC = addGroupTag(c, 1);
    addGroupTag(d, 0)->setDeleted(true);
    // Two nodes with the default number form one group; a deleted tag makes no member.
    QCOMPARE(nodeNames(tagA->members()), (QStringList{"Mesh0", "Mesh1"}));
    QCOMPARE(nodeNames(tagC->members()), QStringList{"Mesh2"});
    // This tag was never appended to a node, so it belongs to no scene in which members could be
    // found; the answer has to be an empty list.
    KZTagGroup orphan;
    QVERIFY(orphan.members().isEmpty());
}

void tst_KZTagGroup::doubleClickShowsTheGroup_data()
{
    // Tree: Mesh0 (group 0) with a hidden modifier child, Mesh1 (group 0, hidden), Mesh2
    // (group 1), Mesh3 (deleted group tag 0), Null0 (no visible flag, never hidden); the tag of
    // Mesh0 is double-clicked.
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("after");
    // Each word is a line of the outline, with a dot per level of depth and + or - for visible or
    // not. Compared with the start, Mesh1 and the modifier under Mesh0 are switched on, and Mesh2
    // and Mesh3 go off as outsiders.
    QTest::newRow("plain") << "" << "Mesh0+ .Subdivision+ Mesh1+ Mesh2- Mesh3- Null0-";
    // Shift leaves the nodes outside the group as they were, so Mesh2 and Mesh3 stay on.
    QTest::newRow("shift") << "shift" << "Mesh0+ .Subdivision+ Mesh1+ Mesh2+ Mesh3+ Null0-";
    // Ctrl ends with the double-clicked node itself hidden, while its modifier child and the other
    // member are still shown.
    QTest::newRow("ctrl") << "ctrl" << "Mesh0- .Subdivision+ Mesh1+ Mesh2- Mesh3- Null0-";
    QTest::newRow("shift ctrl") << "shift ctrl" << "Mesh0- .Subdivision+ Mesh1+ Mesh2+ Mesh3+ Null0-";
}

void tst_KZTagGroup::doubleClickShowsTheGroup()
{
    QFETCH(QString, held);
    QFETCH(QString, after);
    kzscene::Document doc;
    KZMeshNode *mesh0 = doc.addMesh();
    auto *modifier = doc.insert(mesh0, new kzscene::TestModifier);
    KZMeshNode *mesh1 = doc.addMesh();
    KZMeshNode *mesh2 = doc.addMesh();
    KZMeshNode *mesh3 = doc.addMesh();
    doc.addNull();
    KZTagGroup *tag = addGroupTag(mesh0, 0);
    addGroupTag(mesh1, 0);
    addGroupTag(mesh2, 1);
    addGroupTag(mesh3, 0)->setDeleted(true);
    modifier->setVisible(false);
    mesh1->setVisible(false);

    // The dots are stripped to get the name, and the name is looked up among the tree items. Names
    // must therefore be unique in the scene, and each outline line needs a matching item, because
    // node is used right after the search.
    const auto visibility = [&doc] {
        QStringList out;
        for (const QString &line : doc.outline()) {
            QString name = line;
            while (name.startsWith(QLatin1Char('.')))
                name.remove(0, 1);
            KZContainerNode *node = nullptr;
            for (QTreeWidgetItem *item : allTreeItems(doc.tree())) {
                if (containerFromItem(item)->name() == name)
                    node = containerFromItem(item);
            }
            out << line + (node->isVisible() ? QLatin1Char('+') : QLatin1Char('-'));
        }
        return out.join(QLatin1Char(' '));
    };
    const QString before = visibility();
    QCOMPARE(before, QStringLiteral("Mesh0+ .Subdivision- Mesh1- Mesh2+ Mesh3+ Null0-"));

    const int steps = doc.stack()->count();
    {
        // The override sits in a block of its own so that the simulated keys cover the command and
        // nothing after it.
        KZKeyboard::Override keyboard(kzscene::heldKeys(held));
        tag->doCommand();
    }
    QCOMPARE(visibility(), after);
    // However many nodes change, the command must add exactly one step. Stack positions start at
    // 0, so the old count is the position of the new step, and a macro depth of 0 shows that the
    // macro was closed. One undo then has to restore the whole line.
    QCOMPARE(doc.stack()->count(), steps + 1);
    QCOMPARE(doc.stack()->text(steps), QStringLiteral("TagGroup Done"));
    QCOMPARE(doc.solution()->macroDepth(), 0);
    doc.stack()->undo();
    QCOMPARE(visibility(), before);
}

void tst_KZTagGroup::clonesKeepNameAndData_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << 0 << "Note: hello";
    QTest::newRow("float value") << 1 << "Marker";
    QTest::newRow("group") << 2 << "Set #7";
}

void tst_KZTagGroup::clonesKeepNameAndData()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    // The source is held through the base type, so the clone call below goes through the common
    // interface for all three kinds.
    std::unique_ptr<KZTagBase> source;
    if (kind == 0) {
        auto text = std::make_unique<KZTagText>();
        text->setName(QStringLiteral("Note"));
        text->setText(QStringLiteral("hello"));
        source = std::move(text);
    } else if (kind == 1) {
        source = std::make_unique<KZTagFloatValue>();
        source->setName(QStringLiteral("Marker"));
    } else {
        auto group = std::make_unique<KZTagGroup>();
        group->setName(QStringLiteral("Set"));
        group->setGroup(7);
        source = std::move(group);
    }
    // The target is declared before the copy and so is destroyed after it; the copy refers to it
    // as its owner.
    KZNullNode target;
    std::unique_ptr<KZTagBase> copy = source->clone(&target);
    QVERIFY(copy);
    QCOMPARE(copy->nodeType(), source->nodeType());
    QCOMPARE(copy->owner(), &target);
    // The description starts with the name and adds what the type carries, giving "Note: hello" or
    // "Set #7". A float value tag adds nothing, so its row rests on name, node type and owner.
    QString described = copy->name();
    if (auto *text = qobject_cast<KZTagText *>(copy.get()))
        described += QStringLiteral(": ") + text->text();
    if (auto *group = qobject_cast<KZTagGroup *>(copy.get()))
        described += QStringLiteral(" #%1").arg(group->group());
    QCOMPARE(described, expected);
}

KZ_TEST(tst_KZTagGroup)
#include "tst_kztaggroup.moc"
