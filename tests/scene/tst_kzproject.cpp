/*
 * Checks what a project keeps consistent while nodes are added, moved, deleted, undone and
 * cleared: unique names, lists by kind, tree rows, selection, materials, cameras and node ids.
 * Every test function builds its own Document, changes the project through it, and then compares
 * the project's lists with the tree and the undo stack. A node taken out by an undo leaves the
 * tree at once but stays alive, owned by the history, until a new step or a cleared stack frees
 * it. For that reason tests save a handle or a QPointer before the step that may free a node.
 * listsOutOfStep gives an empty text while lists and tree agree, and its text serves as the
 * failure message.
 */
#include "kztest.h"
#include "kzscenefixture.h"

#include "rig/kzbonecontainer.h"
#include "scene/kzcameranode.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzstringnode.h"
#include "scene/kztagbase.h"
#include "scene/kzvaluecontainers.h"
#include "ui/kzshaderwidget.h"

#include <QPointer>
#include <QSet>

using namespace kzscene;

namespace {

// Counts its calls, so a test can tell being reached once from being skipped or reached twice.
class CountingTag : public KZTagBase
{
public:
    void cleanBoneReferences() override { ++cleanups; }
    int cleanups = 0;
};

// Does for modifiers what CountingTag does for tags; the hook counted here is cleanUp, not
// cleanBoneReferences.
class CleaningModifier : public TestModifier
{
public:
    void cleanUp() override { ++cleanups; }
    int cleanups = 0;
};

// One line per item: depth dots, name, "+" when expanded with children, "h" when hidden.
QStringList treeState(const Document &doc, bool withExpanded = true)
{
    // Comparing two of these lists compares order, nesting, names and row states at once. A child
    // "Arm" under an expanded top-level "Group0" gives "Group0+" and ".Arm".
    QStringList lines;
    for (QTreeWidgetItem *item : allTreeItems(doc.tree())) {
        int depth = 0;
        // The depth is the number of ancestors, so a top-level row gets no dots.
        for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
            ++depth;
        KZContainerNode *node = containerFromItem(item);
        // A row without a container shows as "?" instead of dereferencing null. The child count is
        // checked as well because an expanded flag on a childless row has no visible effect and
        // must not make two states differ.
        lines << QString(depth, QLatin1Char('.')) + (node ? node->name() : QStringLiteral("?"))
                     + (withExpanded && item->isExpanded() && item->childCount() ? QStringLiteral("+") : QString())
                     + (item->isHidden() ? QStringLiteral("h") : QString());
    }
    return lines;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table, and the slot of
// the same name then runs once per row, here with a fresh Document each time.
class tst_KZProject : public QObject
{
    Q_OBJECT
private slots:
    void uniqueNameCutsDigitsAndFillsGaps_data()
    {
        // The rule behind the rows: cut the trailing ASCII digits from the wanted name, then
        // append the lowest number, from 0, that gives a name not yet taken.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first") << QStringList() << "Null" << "Null0";
        QTest::newRow("next") << QStringList{"Null0"} << "Null" << "Null1";
        // "Null2" is cut to "Null"; 0 is taken, so the result is Null1 although Null2 itself was
        // free.
        QTest::newRow("trailing digits cut") << QStringList{"Null0"} << "Null2" << "Null1";
        QTest::newRow("gap filled") << QStringList{"Null0", "Null2"} << "Null" << "Null1";
        // Cutting "123" leaves an empty base, so the number alone becomes the name.
        QTest::newRow("only digits") << QStringList() << "123" << "0";
        QTest::newRow("inner digits kept") << QStringList() << "Nu1l5" << "Nu1l0";
        // U+0663 is a digit in Unicode but not in ASCII, so it stays part of the base. The escape
        // takes exactly four hex digits, which makes the last 0 of the expected text the appended
        // number.
        QTest::newRow("other scripts' digits kept") << QStringList() << QString::fromUtf8("N\u0663")
                                                   << QString::fromUtf8("N\u06630");
        QTest::newRow("exact comparison") << QStringList{"null0"} << "Null" << "Null0";
        // "Null1" is cut to "Null" too. Null10 occupies only number 10 of that base, so 0 is still
        // free.
        QTest::newRow("other bases free") << QStringList{"Null10"} << "Null1" << "Null0";
    }
    void uniqueNameCutsDigitsAndFillsGaps()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        Document doc;
        // setName replaces the numbered name that adding gave and does not number it again, so the
        // row alone decides which names are taken.
        for (const QString &existingName : existing)
            doc.addNull()->setName(existingName);
        QCOMPARE(doc.addNull(name)->name(), expected);
    }

    void addingMeshesCountsFromZero()
    {
        Document doc;
        KZMeshNode *first = doc.addMesh(QStringLiteral("Mesh"));
        KZMeshNode *second = doc.addMesh(QStringLiteral("Mesh"));
        QCOMPARE(first->name(), QStringLiteral("Mesh0"));
        QCOMPARE(second->name(), QStringLiteral("Mesh1"));
        // A copy of Mesh0 counts from the same base.
        QCOMPARE(doc.addMesh(first->name())->name(), QStringLiteral("Mesh2"));
        // Nulls and meshes name apart.
        QCOMPARE(doc.addNull(QStringLiteral("Mesh"))->name(), QStringLiteral("Mesh0"));
    }

    // Added one at a time, outside a batch, nodes take their names from an index kept from one
    // addition to the next; a name changed, taken or freed any other way in between counts all the
    // same, and the tree's lists stay in step with the tree.
    void namesBetweenAdditionsFollowEveryChange()
    {
        // Names in use are traced below by their numbers; each expected name is the lowest number
        // free at that moment.
        Document doc;
        KZProject *project = doc.project();
        // Goes straight to addNode with an unnamed node, so every call is an addition of its own
        // and gets the default base "Null".
        const auto add = [project] {
            auto *node = new KZNullNode;
            project->addNode(node);
            return node;
        };
        QList<KZNullNode *> nulls;
        for (int i = 0; i < 4; ++i)
            nulls << add();
        QCOMPARE(nulls.last()->name(), QStringLiteral("Null3"));
        // Renamed through its value node (the schematic's way): its old name is free again.
        nulls.at(1)->nameNode()->setData(QStringLiteral("Kept"));
        // Null0, Null2 and Null3 are taken and the second node is now "Kept", which leaves 1 as
        // the lowest gap.
        QCOMPARE(add()->name(), QStringLiteral("Null1"));
        // Renamed directly onto the next free name: taken.
        nulls.at(0)->setName(QStringLiteral("Null4"));
        // The rename to Null4 freed 0, so the first addition fills that. Then 0 to 4 are all taken
        // and the next one has to skip to 5.
        QCOMPARE(add()->name(), QStringLiteral("Null0"));
        QCOMPARE(add()->name(), QStringLiteral("Null5"));
        // Deleted: free; undone, the addition's name is free again as well.
        project->deleteNode(nulls.at(2));
        QCOMPARE(add()->name(), QStringLiteral("Null2"));
        // Takes back only the last addition, not the deletion before it, so number 2 is free once
        // more.
        doc.stack()->undo();
        QCOMPARE(add()->name(), QStringLiteral("Null2"));
        // Inserted under a node with the name it has: taken.
        auto *inserted = new KZNullNode;
        // The name is set before the insert and kept by it. With 0 to 6 then in use, the next
        // addition must get 7.
        inserted->setName(QStringLiteral("Null6"));
        doc.insert(nulls.at(3), inserted);
        QCOMPARE(add()->name(), QStringLiteral("Null7"));
        QStringList names;
        // The deleted node is still listed and still called Null2, like the live node that took
        // over its name, so deleted nodes have to be left out of the duplicate check.
        for (KZNullNode *node : project->nulls())
            if (!node->isDeleted())
                names << node->name();
        QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
        QVERIFY2(doc.listsOutOfStep().isEmpty(), qPrintable(doc.listsOutOfStep()));
        // A mesh added after a move of rows joins the lists where the tree has it.
        QVERIFY(project->moveNode(2, nulls.at(3), doc.addMesh(), false));
        doc.addMesh();
        QVERIFY2(doc.listsOutOfStep().isEmpty(), qPrintable(doc.listsOutOfStep()));
    }

    void deletedNodesReserveNamesByKind()
    {
        // The two halves differ only in the kind of node, yet the second node gets number 0 in one
        // and number 1 in the other.
        Document doc;
        // A value node flagged deleted frees its name ...
        auto *flag = new KZBoolNodeContainer;
        flag->setName(QStringLiteral("Flag"));
        doc.project()->addNode(flag);
        doc.project()->deleteNode(flag);
        QVERIFY(flag->isDeleted());
        auto *flag2 = new KZBoolNodeContainer;
        flag2->setName(QStringLiteral("Flag"));
        doc.project()->addNode(flag2);
        // Had the deleted node still held its name, this would be Flag1.
        QCOMPARE(flag2->name(), QStringLiteral("Flag0"));
        // ... a control node flagged deleted keeps it.
        auto *root = new KZBoneContainer;
        doc.project()->addNode(root);
        QCOMPARE(root->name(), QStringLiteral("RootBone0"));
        doc.project()->deleteNode(root);
        QVERIFY(root->isDeleted());
        auto *root2 = new KZBoneContainer;
        doc.project()->addNode(root2);
        QCOMPARE(root2->name(), QStringLiteral("RootBone1"));
        QVERIFY(doc.listsOutOfStep().isEmpty());
    }

    void addingFillsListsAndTree()
    {
        Document doc;
        KZNullNode *null = doc.addNull();
        KZMeshNode *mesh = doc.addMesh();
        // One node of each of four kinds, so that a node landing in another kind's list would show
        // up below.
        auto *primitive = new TestPrimitive;
        doc.project()->addNode(primitive);
        auto *value = new KZIntNodeContainer;
        value->setName(QStringLiteral("Value"));
        doc.project()->addNode(value);

        QCOMPARE(doc.project()->nulls(), QList<KZNullNode *>{null});
        QCOMPARE(doc.project()->meshes(), QList<KZMeshNode *>{mesh});
        QCOMPARE(doc.project()->primitives(), QList<KZPrimitiveNode *>{primitive});
        QCOMPARE(doc.project()->intValues(), QList<KZIntNodeContainer *>{value});
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        QCOMPARE(doc.project()->allNodes(), (QList<KZNode *>{null, mesh, primitive, value}));
        // Holds the mesh even though the value node is the only selected one by now, so this list
        // must not be read as the current selection.
        QCOMPARE(doc.project()->selectedNodes(), QList<KZMeshNode *>{mesh});
        // A primitive is drawn through its output mesh, which is listed here but not in meshes().
        QCOMPARE(doc.project()->renderMeshes(),
                 (QList<KZMeshNode *>{mesh, primitive->outputMesh()}));
        QCOMPARE(doc.outline(), (QStringList{"Null0", "Mesh0", "Cube0", "Value0"}));
        // The node added last is the current one, and the only selected one.
        QVERIFY(value->isSelected());
        QVERIFY(!mesh->isSelected() && !null->isSelected() && !primitive->isSelected());
        QCOMPARE(doc.tree()->currentItem(), value->item());
        // QCOMPARE wants the same type on both sides, hence the cast to the base class.
        QCOMPARE(doc.solution()->currentNode(), static_cast<KZNode *>(value));
        QVERIFY(doc.listsOutOfStep().isEmpty());
    }

    void oneUndoRemovesTheLastAdd()
    {
        Document doc;
        KZNullNode *first = doc.addNull();
        KZMeshNode *second = doc.addMesh();
        doc.stack()->undo();
        // The undone node is flagged and loses its tree row, but the object is still there to be
        // asked.
        QVERIFY(second->isDeleted());
        QVERIFY(!second->item());
        QCOMPARE(doc.outline(), QStringList{"Null0"});
        QVERIFY(!first->isDeleted());
        // treeMeshes follows the tree, while meshes also keeps nodes that only the history holds.
        QVERIFY(doc.project()->treeMeshes().isEmpty());
        // Still listed by kind until the command that owns it goes.
        QVERIFY(doc.project()->meshes().contains(second));
        QVERIFY(doc.listsOutOfStep().isEmpty());

        doc.stack()->redo();
        QCOMPARE(doc.outline(), (QStringList{"Null0", "Mesh0"}));
        QVERIFY(doc.listsOutOfStep().isEmpty());

        // A new step after an undo frees the undone node and forgets it.
        doc.stack()->undo();
        // The handle is read while the node still lives. Afterwards the pointer must not be
        // followed, but the registry can still be asked about the number.
        const quint64 handle = second->handle();
        // Pushing a step discards the undone one, and the mesh that step owned goes with it. The
        // two nodes left are the first null and this one.
        doc.addNull();
        QVERIFY(!KZNodeRegistry::isLive(handle));
        QVERIFY(doc.project()->meshes().isEmpty());
        QCOMPARE(doc.project()->allNodes().size(), 2);
    }

    // Every step of a session of adds, inserts, moves and deletes keeps the lists in step with the
    // tree, and undoing and redoing every step brings back the same tree, states included.
    void listsFollowTheTreeThroughUndoAndRedo()
    {
        Document doc;
        KZProject *project = doc.project();
        // states.at(i) is the tree after i steps, beginning with the empty tree at 0. Both loops
        // below rely on this numbering.
        QList<QStringList> states{treeState(doc)};
        // A failing QVERIFY2 returns from the lambda only, not from the test. The state is then
        // not appended, so the size check further down fails as well.
        auto step = [&] {
            QVERIFY2(doc.listsOutOfStep().isEmpty(), qPrintable(doc.listsOutOfStep()));
            states.append(treeState(doc));
        };

        KZNullNode *group = doc.addNull(QStringLiteral("Group"));
        step();
        KZMeshNode *body = doc.addMesh(QStringLiteral("Body"));
        step();
        // Name and expansion are set before step() takes its snapshot because they push no
        // command: an undo will not take them back.
        doc.insert(group, new KZMeshNode)->setName(QStringLiteral("Arm"));
        group->item()->setExpanded(true);
        step();
        KZMeshNode *leg = doc.insert(group, new KZMeshNode, false);
        leg->setName(QStringLiteral("Leg"));
        step();
        auto *modifier = new TestModifier;
        // The macro makes one stack entry of whatever insertModifier pushes, keeping one entry for
        // each recorded state.
        doc.solution()->beginMacro(QStringLiteral("Modifier"));
        project->insertModifier(body->item(), modifier, true);
        doc.solution()->endMacro();
        step();
        QCOMPARE(project->treeModifiers(), QList<KZModifierNode *>{modifier});
        // Position 2 places the mesh beside the group, not inside it, so it survives when the
        // group is deleted below. Position 1 in the next move makes Leg a child of the mesh.
        QVERIFY(project->moveNode(2, group, body, false));
        step();
        QVERIFY(project->moveNode(1, body, leg, false));
        step();
        project->deleteNode(group);
        step();
        // Arm went with its group; Leg had been moved out in time and stays under Body0.
        QCOMPARE(doc.outline(), (QStringList{"Body0", ".Subdivision0", ".Leg"}));

        const int steps = doc.stack()->count();
        // Eight steps give nine states. An operation that pushed two entries, or none, would shift
        // every comparison that follows.
        QCOMPARE(states.size(), steps + 1);
        // Undoing entry i leads back to the state before it, states.at(i), down to the empty tree
        // at 0.
        for (int i = steps - 1; i >= 0; --i) {
            doc.stack()->undo();
            QVERIFY2(doc.listsOutOfStep().isEmpty(), qPrintable(doc.listsOutOfStep()));
            QCOMPARE(treeState(doc), states.at(i));
        }
        // Redoing an add makes a new item, which has not been expanded by hand.
        auto collapsed = [](QStringList lines) {
            for (QString &line : lines)
                line.remove(QLatin1Char('+'));
            return lines;
        };
        // Redoing the i-th entry leads to states.at(i). Expansion is left out on both sides of the
        // comparison.
        for (int i = 1; i <= steps; ++i) {
            doc.stack()->redo();
            QVERIFY2(doc.listsOutOfStep().isEmpty(), qPrintable(doc.listsOutOfStep()));
            QCOMPARE(treeState(doc, false), collapsed(states.at(i)));
        }

        // With everything undone, the history owns every node; clearing it frees them all, the
        // children of a parent before the parent.
        QList<quint64> handles;
        // Handles are collected while the nodes are alive, including those the last step deleted.
        for (KZNode *node : project->allNodes())
            handles.append(node->handle());
        // Clearing the history frees only what is out of the document, so everything has to be
        // undone first.
        while (doc.stack()->canUndo())
            doc.stack()->undo();
        doc.solution()->clearUndoStack();
        for (quint64 handle : qAsConst(handles))
            QVERIFY(!KZNodeRegistry::isLive(handle));
        QVERIFY(project->allNodes().isEmpty());
        QVERIFY(project->meshes().isEmpty() && project->nulls().isEmpty());
        QVERIFY(project->modifiers().isEmpty());
    }

    void clearKeepsCamerasAndPresets()
    {
        Document doc;
        KZProject *project = doc.project();
        // The main window's view box made the five view cameras.
        QCOMPARE(project->cameraCount(), 5);
        // Camera kind 1 is moved away from its home distance, so that the reset by clear() can be
        // seen.
        KZCameraNode *perspective = project->findCamera(1);
        const float homeDistance = perspective->distance();
        perspective->setDistance(homeDistance * 3.0f);

        // A QPointer turns null when its object is destroyed. The three cover a node in the tree,
        // a child of it, and a node held only by an undone command.
        QPointer<KZNullNode> null = doc.addNull();
        QPointer<KZMeshNode> child = doc.insert(null.data(), new KZMeshNode);
        QPointer<KZMeshNode> undone = doc.addMesh();
        doc.stack()->undo();
        project->setModelName(QStringLiteral("model"));
        project->setComment(QStringLiteral("comment"));
        project->setInformation(QStringLiteral("info"));
        const qint32 id = project->newNodeId();
        // Must empty document, history and used ids together, yet leave the five cameras and nine
        // presets in place.
        project->clear();

        QVERIFY(!null && !child && !undone);
        QVERIFY(project->allNodes().isEmpty());
        QVERIFY(project->nulls().isEmpty() && project->meshes().isEmpty());
        QVERIFY(project->treeMeshes().isEmpty() && project->renderMeshes().isEmpty());
        QCOMPARE(doc.tree()->topLevelItemCount(), 0);
        QCOMPARE(doc.stack()->count(), 0);
        QCOMPARE(project->cameraCount(), 5);
        QCOMPARE(perspective->distance(), homeDistance);
        QCOMPARE(project->presetShaderCount(), 9);
        QVERIFY(project->modelName().isEmpty() && project->comment().isEmpty());
        // Not every text is reset to empty: information and name go back to fixed default texts.
        QCOMPARE(project->information(), QStringLiteral("information"));
        QCOMPARE(project->name(), QStringLiteral("unnamed Project"));
        QVERIFY(!project->isNodeIdInUse(id));
        QVERIFY(!project->isClearing());
    }

    void findCameraByViewKind()
    {
        Document doc;
        // The view box's cameras (kinds 1, 2, 4, 8, 16) come first; the first of a kind is found.
        const int first = doc.project()->cameraCount();
        for (int kind : {1, 2, 4, 8, 16})
            doc.project()->addCamera(new KZCameraNode(kind));
        // Kind 4 is third in the list, at index 2; the added camera of that kind sits at index 7
        // and must not be found.
        QCOMPARE(doc.project()->findCamera(4), doc.project()->camera(2));
        QVERIFY(doc.project()->findCamera(4) != doc.project()->camera(first + 2));
        QCOMPARE(doc.project()->findCamera(16)->viewType(), 16);
        // 3 equals 1 | 2 but matches neither: kinds are compared as whole values, not as bit
        // masks.
        QVERIFY(!doc.project()->findCamera(3));
        QVERIFY(!doc.project()->findCamera(0));
        // Index 10 is one past the end and gives null.
        QVERIFY(!doc.project()->camera(first + 5));
    }

    void presetMaterials_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("diffuse");
        QTest::addColumn<QColor>("ambient");
        QTest::addColumn<QColor>("emissive");
        // Shared by most rows; preset 1 has its own emissive colour and preset 5 its own ambient.
        const QColor ambient(64, 64, 64, 255);
        const QColor emissive(0, 0, 0, 255);
        QTest::newRow("0") << 0 << "Default" << QColor(160, 160, 160, 255) << ambient << emissive;
        QTest::newRow("1") << 1 << "Default" << QColor(160, 172, 216, 255) << ambient << QColor(16, 16, 32, 255);
        QTest::newRow("2") << 2 << "Orange" << QColor(255, 160, 0, 255) << ambient << emissive;
        QTest::newRow("5") << 5 << "Blue" << QColor(0, 0, 200, 255) << QColor(96, 96, 128, 255) << emissive;
        QTest::newRow("6") << 6 << "BoneGreen" << QColor(60, 100, 100, 200) << ambient << emissive;
        QTest::newRow("8") << 8 << "clear" << QColor(0, 0, 0, 0) << ambient << emissive;
    }
    void presetMaterials()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QColor, diffuse);
        QFETCH(QColor, ambient);
        QFETCH(QColor, emissive);
        Document doc;
        QCOMPARE(doc.project()->presetShaderCount(), 9);
        // Presets are addressed by negative indices, so preset 5 is shader(-5). There is no
        // negative zero, which is why row 0 asks the empty live list.
        auto *preset = qobject_cast<KZBasicShaderNode *>(doc.project()->shader(-index));
        if (index == 0) {
            // Index 0 is a live material; preset 0 is reachable by no index.
            QVERIFY(!preset);
            return;
        }
        QVERIFY(preset);
        QCOMPARE(preset->name(), name);
        QCOMPARE(preset->diffuse, diffuse);
        QCOMPARE(preset->ambient, ambient);
        QCOMPARE(preset->emissive, emissive);
        QCOMPARE(preset->specular, QColor(8, 8, 8, 255));
        QCOMPARE(preset->shininess, 50);
    }

    void materialAndTextureIndicesAreChecked()
    {
        Document doc;
        KZProject *project = doc.project();
        // Indices from 0 up address live materials and -1 to -8 the presets; anything outside both
        // ranges gives null.
        QVERIFY(!project->shader(0));
        QVERIFY(!project->shader(-9));
        // The smallest int has no positive counterpart, so negating it before checking the range
        // would overflow.
        QVERIFY(!project->shader(std::numeric_limits<int>::min()));
        QVERIFY(project->shader(-8));
        // Textures have no presets, so -1 finds nothing here.
        QVERIFY(!project->texture(0));
        QVERIFY(!project->texture(-1));

        // The added material belongs to the tile the material panel gives it.
        auto *material = new KZBasicShaderNode;
        project->addNode(material);
        QVERIFY(material->shaderItem());
        QCOMPARE(project->shaderCount(), 1);
        QCOMPARE(project->shader(0), material);
        QVERIFY(!project->shader(1));
        QCOMPARE(project->shaderIndex(material), 0);
        // Absent: the list length, not a negative value.
        KZShaderNode *preset = project->shader(-1);
        // One material is listed, so 1 means "not found", and for the empty texture list 0 means
        // the same. Callers have to compare with the count, not test for a negative index.
        QCOMPARE(project->shaderIndex(preset), 1);
        QCOMPARE(project->textureIndex(preset), 0);

        // The flag alone is not relied on to update the live list; the rebuild drops the material
        // from it.
        material->setDeleted(true);
        project->rebuildShaderList();
        QCOMPARE(project->shaderCount(), 0);
        // Here 0 means absent, since the count is 0; the same value above was a real position.
        QCOMPARE(project->shaderIndex(material), 0);
        // Fetched first, because the tile has to be deleted by hand once the project has forgotten
        // the material.
        KZShaderItem *tile = material->shaderItem();
        project->removeNode(material);
        QVERIFY(project->shaders().isEmpty());
        QVERIFY(!project->contains(material));
        QVERIFY(!doc.window->shaderWidget()->tiles().contains(tile));
        delete tile;  // and the material with it
    }

    void animationFrameKeepsFrameOnReset()
    {
        Document doc;
        doc.project()->addNode(new KZBoneContainer);
        QCOMPARE(doc.project()->animationFrame(), 0);
        doc.project()->setAnimationFrame(12);
        QCOMPARE(doc.project()->animationFrame(), 12);
        // A negative frame leaves the current one as it is, while 0 below is an ordinary frame and
        // is stored.
        doc.project()->setAnimationFrame(-1);
        QCOMPARE(doc.project()->animationFrame(), 12);
        doc.project()->setAnimationFrame(0);
        QCOMPARE(doc.project()->animationFrame(), 0);
    }

    void boneReferencesReachTagsAndModifiers()
    {
        Document doc;
        KZMeshNode *mesh = doc.addMesh();
        auto *tag = new CountingTag;
        mesh->appendTag(tag);
        auto *modifier = new CleaningModifier;
        doc.project()->insertModifier(mesh->item(), modifier, true);
        // One call has to reach the mesh's tag and the modifier in the tree once each.
        doc.project()->updateBoneReferences();
        QCOMPARE(tag->cleanups, 1);
        QCOMPARE(modifier->cleanups, 1);
    }

    void displayEntriesOfADestroyedNodeAreMarked()
    {
        Document doc;
        auto *display = new KZDisplayNode;
        doc.project()->addNode(display);
        QCOMPARE(doc.project()->displayNodes(), QList<KZDisplayNode *>{display});
        // These nodes never join the project; the entries are matched by the pointer they hold.
        KZNullNode shown;
        KZNullNode other;
        auto *entry = new KZDisplayItem;
        entry->node = &shown;
        auto *otherEntry = new KZDisplayItem;
        otherEntry->node = &other;
        display->addItem(entry);
        display->addItem(otherEntry);
        doc.project()->removeFromDisplayNodes(&shown);
        // The entry is marked and stays in place, so it can still be read here. The cast gives
        // both sides of QCOMPARE the type quint8.
        QCOMPARE(entry->removed, quint8(1));
        QCOMPARE(otherEntry->removed, quint8(0));
    }

    void nodeIdsAreUniqueAndReleased()
    {
        Document doc;
        QSet<qint32> ids;
        for (int i = 0; i < 100; ++i) {
            const qint32 id = doc.project()->newNodeId();
            // 0 is a valid id; only negative values are ruled out.
            QVERIFY(id >= 0);
            QVERIFY(!ids.contains(id));
            ids.insert(id);
        }
        // QSet has no order, so this is an arbitrary one of the hundred.
        const qint32 id = *ids.begin();
        QVERIFY(doc.project()->isNodeIdInUse(id));
        doc.project()->releaseNodeId(id);
        QVERIFY(!doc.project()->isNodeIdInUse(id));
    }

    void removeNodeForgetsWithoutFreeing()
    {
        Document doc;
        KZNullNode *null = doc.addNull();
        // After the undo the command owns the node, so removeNode can drop it from the lists
        // without leaking it.
        doc.stack()->undo();
        doc.project()->removeNode(null);
        QVERIFY(doc.project()->nulls().isEmpty());
        QVERIFY(!doc.project()->contains(null));
        QVERIFY(KZNodeRegistry::isLive(null));
        // The undone command still owns it and frees it with the history.
        const quint64 handle = null->handle();
        doc.solution()->clearUndoStack();
        QVERIFY(!KZNodeRegistry::isLive(handle));
    }

    void unnamedKindsEnterOnlyTheAllNodesList()
    {
        Document doc;
        // The test keeps ownership of this node through the unique_ptr.
        auto node = std::make_unique<KZContainerNode>();
        const int steps = doc.stack()->count();
        doc.project()->addNode(node.get());
        // The addition is still one undoable step, even though it makes no tree row.
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(doc.project()->allNodes(), QList<KZNode *>{node.get()});
        QCOMPARE(doc.tree()->topLevelItemCount(), 0);
        // Locals are destroyed in reverse order, so the node dies before the document. It must
        // leave the project's list first, or a dangling pointer would remain there.
        doc.project()->removeNode(node.get());
    }
};

KZ_TEST(tst_KZProject)
#include "tst_kzproject.moc"
