/*
 * Checks the undo commands for the tags of a mesh: adding, deleting, moving, renaming, editing
 * their content, creasing edges and changing normals. init() builds a fresh document with a grid
 * mesh and three tags before every test, and state() condenses what the commands may change into
 * one line of text, so a table row can hold the expected result of a step. A deleted tag stays in
 * the mesh's list with a flag until the command holding it is destroyed, and several tests follow
 * that lifetime through discarded and cleared history.
 */
#include "kztest.h"

#include "kzscenefixture.h"
#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagfloatvalue.h"
#include "rig/kztaggroup.h"
#include "rig/kztagnormal.h"
#include "rig/kztagtext.h"
#include "scene/kznoderegistry.h"
#include "undo/kztagcommands.h"

#include <QLineEdit>
#include <QPointer>
#include <QUndoStack>

#include <algorithm>

namespace {

// Picks the command that a row of stepAndUndo builds; the table stores it as an int and the switch
// casts it back.
enum Kind { Add, Delete, Move, Rename, EditText, EditGroup, Crease, EditNormal, Redraw };

// One word per tag in list order: name, "~" when flagged deleted, "*" when selected, "=text" for
// a text tag, "#n" for a group tag.
QString describeTags(const KZContainerNode *node)
{
    QStringList words;
    for (const KZTagBase *tag : node->tags()) {
        QString word = tag->name();
        if (tag->isDeleted())
            word += QLatin1Char('~');
        if (tag->isSelected())
            word += QLatin1Char('*');
        if (auto *text = qobject_cast<const KZTagText *>(tag))
            word += QLatin1Char('=') + text->text();
        if (auto *group = qobject_cast<const KZTagGroup *>(tag))
            word += QStringLiteral("#%1").arg(group->group());
        words << word;
    }
    return words.join(QLatin1Char(' '));
}

// The digits are the modes of corners 0 to 3, followed by x of corner 0's value alone. With corner
// 0 Fixed, corner 2 Rotated and x = 5 the text is 1020 x5.
QString describeRecord(const KZFaceNormalData &r)
{
    return QStringLiteral("%1%2%3%4 x%5")
        .arg(r.cornerMode[0])
        .arg(r.cornerMode[1])
        .arg(r.cornerMode[2])
        .arg(r.cornerMode[3])
        .arg(double(r.cornerValue[0].x));
}

} // namespace

class tst_KZTagCommands : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void stepAndUndo_data();
    void stepAndUndo();
    void undoneAddIsFreedOnceDiscarded();
    void appliedDeleteIsFreedWithTheHistory();
    void meshAndTagUndoneThenHistoryCleared();
    void reorderMovesOnlyLiveTags_data();
    void reorderMovesOnlyLiveTags();
    void renameAndTextFollowTheLineEdit();
    void creaseOnMissingEdgeStillMarksTheMesh();
    void oneUndoRestoresAnEditNormalMacro();
    void normalEditOnFaceWithoutRecordChangesNothing();

private:
    // Everything the commands can change: "tags | creases | face 1's record | current tag".
    QString state() const;
    int steps() const { return m_doc->stack()->count(); }
    void push(QUndoCommand *command) { m_doc->solution()->pushCommand(command); }

    std::unique_ptr<kzscene::Document> m_doc;
    // A 2 x 2 grid with the tags Normal, Text ("old") and Group (0), in that order.
    KZMeshNode *m_mesh = nullptr;
    KZTagNormal *m_normal = nullptr;
    KZTagText *m_text = nullptr;
    KZTagGroup *m_group = nullptr;
};

void tst_KZTagCommands::init()
{
    m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
    m_mesh = m_doc->addMesh();
    std::unique_ptr<KZMeshNode> grid = kzmesh::grid(2);
    for (int v = 0; v < grid->vertexCount(); ++v)
        m_mesh->appendVertex(grid->vertexPosition(v));
    for (int f = 0; f < grid->faceCount(); ++f)
        m_mesh->appendFace(4, grid->faceAt(f)->vertexIndices);
    m_normal = new KZTagNormal;
    m_text = new KZTagText;
    m_text->setText(QStringLiteral("old"));
    m_group = new KZTagGroup;
    m_mesh->appendTag(m_normal);
    m_mesh->appendTag(m_text);
    m_mesh->appendTag(m_group);
    // Done after faces and tags are in, so that the normal tag ends up with a record for each of
    // the four faces; state() dereferences the one of face 1.
    m_mesh->setDirty(KZMeshNode::DirtyAll);
    kzmesh::updated(m_mesh);
}

void tst_KZTagCommands::cleanup()
{
    m_doc.reset();
}

QString tst_KZTagCommands::state() const
{
    // Sorted so that the order in which the container returns its keys cannot change the text.
    QList<quint64> creases = m_normal->creaseEdges().values();
    std::sort(creases.begin(), creases.end());
    QStringList edges;
    // The lower vertex comes first, whichever way round the crease was given: the crease row asks
    // for 4 and 1 and expects 1-4.
    for (quint64 key : creases)
        edges << QStringLiteral("%1-%2").arg(KZEdge::lowerOfKey(key)).arg(KZEdge::higherOfKey(key));
    const auto *current = qobject_cast<KZTagBase *>(m_doc->solution()->currentTag());
    // One arg() call with four strings fills all places in a single pass, so a percent sign inside
    // a tag's text is not taken for a placeholder.
    return QStringLiteral("%1 | creases %2 | f1 %3 | current %4")
        .arg(describeTags(m_mesh), edges.join(QLatin1Char(' ')),
             describeRecord(*m_normal->faceNormal(1)),
             current ? current->name() : QStringLiteral("-"));
}

void tst_KZTagCommands::stepAndUndo_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("afterRedo");
    QTest::addColumn<QString>("afterUndo");
    const QString initial = QStringLiteral("Normal Text=old Group#0 | creases  | f1 0000 x0 | current -");
    // The added tag becomes selected and current. Undo does not lead back to the initial text: the
    // tag stays at the end of the list, flagged deleted, where redo can revive it.
    QTest::newRow("add") << int(Add) << "Add Tag"
                         << "Normal Text=old Group#0 FloatValue* | creases  | f1 0000 x0 | current FloatValue"
                         << "Normal Text=old Group#0 FloatValue~ | creases  | f1 0000 x0 | current -";
    // Undoing a deletion makes the tag current although nothing was current before, so this row
    // too needs its own text after undo.
    QTest::newRow("delete") << int(Delete) << "Delete Tag"
                            << "Normal Text~=old Group#0 | creases  | f1 0000 x0 | current -"
                            << "Normal Text=old Group#0 | creases  | f1 0000 x0 | current Text";
    QTest::newRow("move") << int(Move) << "Move Tag"
                          << "Group#0 Normal Text=old | creases  | f1 0000 x0 | current -" << initial;
    QTest::newRow("rename") << int(Rename) << "Rename Tag"
                            << "Normal Renamed=old Group#0 | creases  | f1 0000 x0 | current -" << initial;
    QTest::newRow("edit text") << int(EditText) << "Edit Tag"
                               << "Normal Text=new Group#0 | creases  | f1 0000 x0 | current -" << initial;
    QTest::newRow("edit group") << int(EditGroup) << "Edit Group"
                                << "Normal Text=old Group#3 | creases  | f1 0000 x0 | current -" << initial;
    QTest::newRow("crease") << int(Crease) << "Edit Normal"
                            << "Normal Text=old Group#0 | creases 1-4 | f1 0000 x0 | current -" << initial;
    QTest::newRow("edit normal") << int(EditNormal) << "Edit Normal"
                                 << "Normal Text=old Group#0 | creases  | f1 1020 x5 | current -" << initial;
    // The described state stays the same throughout, but the step still has to raise the change
    // count like the others.
    QTest::newRow("redraw") << int(Redraw) << "Redraw Tag" << initial << initial;
}

void tst_KZTagCommands::stepAndUndo()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, afterRedo);
    QFETCH(QString, afterUndo);

    QUndoCommand *command = nullptr;
    switch (Kind(kind)) {
    case Add: {
        auto *tag = new KZTagFloatValue;
        // The tag goes into the list before the command is made; the command does not append it a
        // second time.
        m_mesh->appendTag(tag);
        command = new addTagCommand(m_mesh, tag);
        break;
    }
    case Delete:
        command = new deleteTagCommand(m_mesh, m_text);
        break;
    case Move:
        command = new moveTagCommand(m_mesh, m_group, 0);
        break;
    case Rename:
        command = new renameTagCommand(m_mesh, m_text, QStringLiteral("Renamed"));
        break;
    case EditText:
        command = new editTagTextCommand(m_mesh, m_text, QStringLiteral("new"));
        break;
    case EditGroup:
        command = new editTagGroupCommand(m_mesh, m_group, 3);
        break;
    case Crease:
        command = new creaseNormalCommand(m_mesh, m_normal, 4, 1, true);
        break;
    case EditNormal: {
        // Starts as a copy of the current record, so corners 1 and 3 keep their modes and values.
        KZFaceNormalData after = *m_normal->faceNormal(1);
        after.cornerMode[0] = KZFaceNormalData::Fixed;
        after.cornerMode[2] = KZFaceNormalData::Rotated;
        // The first argument is w, so the 5 lands in x, the part that describeRecord() prints.
        after.cornerValue[0] = zvm::Quaternion(0.0f, 5.0f, 0.0f, 0.0f);
        command = new editNormalCommand(m_mesh, m_normal, *m_normal->faceNormal(1), after);
        break;
    }
    case Redraw:
        command = new redrawTagCommand(m_mesh);
        break;
    }
    QCOMPARE(command->text(), text);
    QCOMPARE(static_cast<KZUndoCommand *>(command)->targetNode(), m_mesh);

    // Taken as a base because init() has already put a mesh into the document. Push and redo must
    // add one to it, and undo must return to it.
    const qint64 changes = m_doc->solution()->changeCount();
    push(command);
    QCOMPARE(state(), afterRedo);
    QCOMPARE(m_doc->solution()->changeCount(), changes + 1);
    m_doc->stack()->undo();
    QCOMPARE(state(), afterUndo);
    QCOMPARE(m_doc->solution()->changeCount(), changes);
    m_doc->stack()->redo();
    QCOMPARE(state(), afterRedo);
    QCOMPARE(m_doc->solution()->changeCount(), changes + 1);
}

void tst_KZTagCommands::undoneAddIsFreedOnceDiscarded()
{
    auto *added = new KZTagFloatValue;
    m_mesh->appendTag(added);
    QPointer<KZTagBase> watch(added);
    push(new addTagCommand(m_mesh, added));
    m_doc->stack()->undo();
    // The undone command still holds the tag, as redo would need it. The next push makes the stack
    // delete that command, and the tag goes with it.
    QVERIFY(watch);
    push(new renameTagCommand(m_mesh, m_text, QStringLiteral("Renamed")));
    QVERIFY(!watch);
    QCOMPARE(describeTags(m_mesh), QStringLiteral("Normal Renamed=old Group#0"));
    QVERIFY(!m_doc->solution()->currentTag());

    // An add that is still applied keeps its tag when the history goes.
    auto *kept = new KZTagFloatValue;
    m_mesh->appendTag(kept);
    push(new addTagCommand(m_mesh, kept));
    m_doc->solution()->clearBuffer();
    QCOMPARE(describeTags(m_mesh), QStringLiteral("Normal Renamed=old Group#0 FloatValue*"));
}

// Just the first of the two deletions is still applied when the history goes. So Text is freed,
// while Group, brought back by the undo, stays in the list and is current.
void tst_KZTagCommands::appliedDeleteIsFreedWithTheHistory()
{
    QPointer<KZTagBase> text(m_text);
    push(new deleteTagCommand(m_mesh, m_text));
    push(new deleteTagCommand(m_mesh, m_group));
    m_doc->stack()->undo();
    m_doc->solution()->clearBuffer();
    QVERIFY(!text);
    QCOMPARE(describeTags(m_mesh), QStringLiteral("Normal Group#0"));
    QCOMPARE(m_doc->solution()->currentTag(), static_cast<KZNode *>(m_group));
}

void tst_KZTagCommands::meshAndTagUndoneThenHistoryCleared()
{
    const int live = KZNodeRegistry::liveCount();
    QPointer<KZMeshNode> mesh(m_doc->addMesh());
    auto *tag = new KZTagText;
    mesh->appendTag(tag);
    QPointer<KZTagBase> watch(tag);
    push(new addTagCommand(mesh, tag));
    // The first undo takes back the tag, the second the mesh. Both commands now hold something
    // that is to be freed, and since the tag sits in that mesh it must be freed just once.
    m_doc->stack()->undo();
    m_doc->stack()->undo();
    m_doc->solution()->clearBuffer();
    QVERIFY(!mesh);
    QVERIFY(!watch);
    QCOMPARE(KZNodeRegistry::liveCount(), live);
}

void tst_KZTagCommands::reorderMovesOnlyLiveTags_data()
{
    // Tags A, B, C, D with B deleted by a command; the named tag moves to the index.
    QTest::addColumn<QString>("moved");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("after");
    // The index counts deleted tags too, but B keeps slot 1 and the live tags share slots 0, 2 and
    // 3. Moving A to index 2 therefore makes it second among the live ones, C, A, D, which gives C
    // B~ A D. Index 3 makes it last.
    QTest::newRow("last to front") << "D" << 0 << "D B~ A C";
    QTest::newRow("first to end") << "A" << 3 << "C B~ D A";
    QTest::newRow("first past the deleted tag") << "A" << 2 << "C B~ A D";
    // This row combines a deleted tag with an index past the end: the order stays as it was
    // through push, undo and redo.
    QTest::newRow("beyond the list") << "B" << 9 << "A B~ C D";
}

void tst_KZTagCommands::reorderMovesOnlyLiveTags()
{
    QFETCH(QString, moved);
    QFETCH(int, index);
    QFETCH(QString, after);
    KZMeshNode *mesh = m_doc->addMesh();
    QMap<QString, KZTagBase *> tags;
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}) {
        auto *tag = new KZTagFloatValue;
        tag->setName(name);
        mesh->appendTag(tag);
        tags.insert(name, tag);
    }
    push(new deleteTagCommand(mesh, tags.value("B")));
    push(new moveTagCommand(mesh, tags.value(moved), index));
    QCOMPARE(describeTags(mesh), after);
    m_doc->stack()->undo();
    QCOMPARE(describeTags(mesh), QStringLiteral("A B~ C D"));
    m_doc->stack()->redo();
    QCOMPARE(describeTags(mesh), after);

    // Clearing the history frees the deleted tag; the move command held no pointer to it.
    m_doc->solution()->clearBuffer();
    QCOMPARE(describeTags(mesh), QString(after).remove(QStringLiteral("B~ ")));
}

void tst_KZTagCommands::renameAndTextFollowTheLineEdit()
{
    // One line edit serves for the name and for the text in turn; each command writes the string
    // it has just set into it, on undo as well.
    QLineEdit editor;
    m_text->setEditor(&editor);
    editor.setText(m_text->name());
    push(new renameTagCommand(m_mesh, m_text, QStringLiteral("Renamed")));
    QCOMPARE(editor.text(), QStringLiteral("Renamed"));
    m_doc->stack()->undo();
    QCOMPARE(m_text->name(), QStringLiteral("Text"));
    QCOMPARE(editor.text(), QStringLiteral("Text"));

    push(new editTagTextCommand(m_mesh, m_text, QStringLiteral("new")));
    QCOMPARE(editor.text(), QStringLiteral("new"));
    m_doc->stack()->undo();
    QCOMPARE(m_text->text(), QStringLiteral("old"));
    QCOMPARE(editor.text(), QStringLiteral("old"));

    // A line edit that is gone is left alone.
    push(new renameTagCommand(m_mesh, m_text, QStringLiteral("Again")));
    {
        // Destroyed at the end of this block, before the undo. The tag must notice that its editor
        // is gone, and the name has to change back all the same.
        QLineEdit shortLived;
        m_text->setEditor(&shortLived);
    }
    m_doc->stack()->undo();
    QCOMPARE(m_text->name(), QStringLiteral("Text"));
}

void tst_KZTagCommands::creaseOnMissingEdgeStillMarksTheMesh()
{
    // Vertices 0 and 8 are opposite corners of the nine-vertex grid, so no edge joins them. No
    // crease is stored, yet push and undo both mark the whole mesh.
    QVERIFY(!m_mesh->findEdge(0, 8));
    push(new creaseNormalCommand(m_mesh, m_normal, 0, 8, true));
    QCOMPARE(m_mesh->dirty(), quint32(KZMeshNode::DirtyAll));
    QVERIFY(m_normal->creaseEdges().isEmpty());
    kzmesh::updated(m_mesh);
    m_doc->stack()->undo();
    QCOMPARE(m_mesh->dirty(), quint32(KZMeshNode::DirtyAll));
}

void tst_KZTagCommands::oneUndoRestoresAnEditNormalMacro()
{
    // As the normal tool does: the records change in place during the drag, then one command per
    // face records before and after.
    QStringList initial;
    for (int f = 0; f < 4; ++f)
        initial << describeRecord(*m_normal->faceNormal(f));
    m_doc->solution()->beginMacro(QStringLiteral("Edit Normal"));
    for (int f = 0; f < 4; ++f) {
        // A copy, unlike the pointer below, so it keeps the old values while the record is changed
        // in place.
        const KZFaceNormalData before = *m_normal->faceNormal(f);
        KZFaceNormalData *record = m_normal->faceNormal(f);
        for (int c = 0; c < 4; ++c) {
            record->cornerMode[c] = KZFaceNormalData::Rotated;
            record->cornerValue[c] = zvm::Quaternion(0.5f, float(f + c), 1.0f, 0.0f);
        }
        push(new editNormalCommand(m_mesh, m_normal, before, *record));
    }
    m_doc->solution()->endMacro();
    // Set after the commands were given their records, so neither before nor after contains it.
    // Undo must put back modes and values alone, since copying a whole record would wipe the mark.
    m_normal->faceNormal(2)->cornerSelected[3] = 1;

    m_doc->stack()->undo();
    for (int f = 0; f < 4; ++f) {
        const KZFaceNormalData *record = m_normal->faceNormal(f);
        QCOMPARE(describeRecord(*record), initial.at(f));
        // describeRecord() leaves out w, y and the values of corners 1 to 3, so they are checked
        // here; an unedited value has w = 1 and y = 0.
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(record->cornerValue[c].w, 1.0f);
            QCOMPARE(record->cornerValue[c].y, 0.0f);
        }
    }
    // The selection marks are display state, not undone.
    QCOMPARE(int(m_normal->faceNormal(2)->cornerSelected[3]), 1);
    m_doc->stack()->redo();
    // Face 3, corner 2 was given x = 3 + 2 = 5 in the loop above.
    QCOMPARE(m_normal->faceNormal(3)->cornerValue[2].x, 5.0f);
    QCOMPARE(int(m_normal->faceNormal(3)->cornerMode[1]), int(KZFaceNormalData::Rotated));
}

void tst_KZTagCommands::normalEditOnFaceWithoutRecordChangesNothing()
{
    // A face added since the last rebuild has no record.
    const qint32 corners[3] = {0, 1, 4};
    const int added = m_mesh->appendFace(3, corners);
    // The grid has four faces, so the new one gets index 4 while records exist for 0 to 3. The
    // command must neither append a record for it nor mark the mesh, on push as on undo.
    QCOMPARE(m_normal->faceRecordCount(), added);
    KZFaceNormalData before;
    before.faceIndex = added;
    KZFaceNormalData after = before;
    after.cornerMode[0] = KZFaceNormalData::Fixed;
    m_mesh->setDirtyMask(0);
    push(new editNormalCommand(m_mesh, m_normal, before, after));
    QCOMPARE(m_normal->faceRecordCount(), added);
    QCOMPARE(m_mesh->dirty(), quint32(0));
    m_doc->stack()->undo();
    QCOMPARE(m_normal->faceRecordCount(), added);
    QCOMPARE(m_mesh->dirty(), quint32(0));
}

KZ_TEST(tst_KZTagCommands)
#include "tst_kztagcommands.moc"
