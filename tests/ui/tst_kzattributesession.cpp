#include "kztest.h"
#include "kzscripteddialogs.h"
#include "kzwindowsession.h"

#include "primitives/kzprim3dtextnode.h"
#include "primitives/kzprimcubenode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "rig/kztagtext.h"
#include "scene/kzblueprint.h"
#include "scene/kzproject.h"
#include "scene/kzvaluecontainers.h"
#include "render/kzrenderer.h"
#include "scene/kznodetree.h"
#include "scene/kzsolution.h"
#include "ui/kzattributewidget.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzmorphwidget.h"
#include "ui/kztreewidget.h"
#include "widgets/kzspinbox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidgetItem>
#include <QUndoStack>

#include <algorithm>

using kzsession::entry;

namespace {

float topOf(const KZPrimCubeNode *cube)
{
    float top = -1e9f;
    const KZMeshNode *mesh = cube->outputMesh();
    for (int v = 0; v < mesh->vertexCount(); ++v)
        top = std::max(top, mesh->vertexPosition(v).y);
    return top;
}

// The node tree row of the node, or null.
QTreeWidgetItem *rowOf(KZTreeWidget *tree, const KZNode *node)
{
    for (QTreeWidgetItem *item : allTreeItems(tree)) {
        if (containerFromItem(item) == node)
            return item;
    }
    return nullptr;
}

// The middle of the row's name; the name column may be wider than the tree.
QPoint nameOf(KZTreeWidget *tree, QTreeWidgetItem *row)
{
    const int nameWidth = qMin(tree->header()->sectionSize(0), tree->viewport()->width());
    return QPoint(tree->header()->sectionViewportPosition(0) + nameWidth / 2, tree->visualItemRect(row).center().y());
}

// A click on the node's row in the node tree.
bool clickRow(KZTreeWidget *tree, const KZNode *node)
{
    QTreeWidgetItem *row = rowOf(tree, node);
    if (!row)
        return false;
    tree->scrollToItem(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, nameOf(tree, row));
    return true;
}

template <typename T>
T *lastNodeOf(KZProject *project)
{
    T *found = nullptr;
    for (KZNode *node : project->allNodes()) {
        if (auto *t = qobject_cast<T *>(node))
            found = t;
    }
    return found;
}

} // namespace

// The attribute panel in the real main window: Create > Primitive > Cube, a click on its row
// shows the cube's page, typing a new size reshapes it live and Enter commits it, Ctrl+Z restores
// it, and the visible control hides and shows it.
class tst_KZAttributeSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void cubePageEditsTheCube()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        QUndoStack *stack = window.undoStack();
        kzattributewidget *panel = window.attributeWidget();
        QVERIFY(panel && panel->isVisible());

        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        QAction *primitives = entry(createMenu, QStringLiteral("Primitive"));
        QVERIFY(primitives && primitives->menu());
        entry(primitives->menu(), QStringLiteral("Cube"))->trigger();
        KZTreeWidget *tree = window.nodeTreeWidget();
        KZPrimCubeNode *cube = nullptr;
        QTreeWidgetItem *row = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !cube; ++i) {
            row = tree->topLevelItem(i);
            cube = qobject_cast<KZPrimCubeNode *>(containerFromItem(row));
        }
        QVERIFY(cube);

        // Show another page first, then click the cube's row.
        panel->setCurrentNode(nullptr);
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageNone));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, nameOf(tree, row));
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageCube));

        auto *y = panel->findChild<KZDoubleSpinBox *>(QStringLiteral("cube_y"));
        QVERIFY(y && y->isVisible());
        QCOMPARE(y->value(), 50.0);
        const float startTop = topOf(cube);
        const int before = stack->count();
        QTest::mouseClick(y, Qt::LeftButton);
        y->selectAll();
        QTest::keyClicks(y, QStringLiteral("200"));
        QVERIFY(topOf(cube) > startTop);  // the mesh follows the keystrokes
        QCOMPARE(stack->count(), before);
        QTest::keyClick(y, Qt::Key_Return);
        QCOMPARE(stack->count(), before + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Edit Cube"));
        QCOMPARE(cube->size().y, 200.0f);

        // Ctrl+Z with the node tree focused.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, nameOf(tree, row));
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(cube->size().y, 50.0f);
        QCOMPARE(y->value(), 50.0);
        QVERIFY(std::abs(topOf(cube) - startTop) < 1e-4f);

        auto *visible = panel->findChild<QAbstractButton *>(QStringLiteral("cube_visible"));
        QVERIFY(visible->isChecked());
        // The button's indicator, at its left end.
        const QPoint indicator(visible->height() / 2, visible->height() / 2);
        QTest::mouseClick(visible, Qt::LeftButton, {}, indicator);
        QVERIFY(!cube->isVisible());
        QVERIFY(!visible->isChecked());
        QTest::mouseClick(visible, Qt::LeftButton, {}, indicator);
        QVERIFY(cube->isVisible());
        QVERIFY(visible->isChecked());
    }

    // Create > Primitive > 3DText adds the word "3DText"; typing a new text and a new depth on its
    // page reshapes it, one step each, and Ctrl+Z undoes each commit.
    void textPageEditsTheText()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        QUndoStack *stack = window.undoStack();
        kzattributewidget *panel = window.attributeWidget();
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        QAction *primitives = entry(createMenu, QStringLiteral("Primitive"));
        QVERIFY(primitives && primitives->menu());
        QAction *create = entry(primitives->menu(), QStringLiteral("3DText"));
        QVERIFY(create && create->isEnabled() && create->isVisible());
        create->trigger();
        auto *text = lastNodeOf<KZPrim3DTextNode>(window.project());
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("3DText"));
        QVERIFY(text->outputMesh()->faceCount() > 0);
        KZTreeWidget *tree = window.nodeTreeWidget();
        QVERIFY(clickRow(tree, text));
        QCOMPARE(panel->currentPage(), int(kzattributewidget::Page3DText));

        const int before = stack->count();
        const int faces = text->outputMesh()->faceCount();
        auto *line = panel->findChild<QLineEdit *>(QStringLiteral("font_text"));
        QVERIFY(line && line->isVisible());
        QTest::mouseClick(line, Qt::LeftButton);
        line->selectAll();
        QTest::keyClicks(line, QStringLiteral("Hello world"));
        QTest::keyClick(line, Qt::Key_Return);
        QCOMPARE(stack->count(), before + 1);
        QCOMPARE(text->text(), QStringLiteral("Hello world"));
        QVERIFY(text->outputMesh()->faceCount() != faces);

        auto *depth = panel->findChild<KZDoubleSpinBox *>(QStringLiteral("font_depth"));
        QTest::mouseClick(depth, Qt::LeftButton);
        depth->selectAll();
        QTest::keyClicks(depth, QStringLiteral("20"));
        QCOMPARE(text->depth(), 5.0f);
        QTest::keyClick(depth, Qt::Key_Return);
        QCOMPARE(stack->count(), before + 2);
        QCOMPARE(text->depth(), 20.0f);

        QVERIFY(clickRow(tree, text));
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text->depth(), 5.0f);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text->text(), QStringLiteral("3DText"));
        QCOMPARE(text->outputMesh()->faceCount(), faces);
        QCOMPARE(line->text(), QStringLiteral("3DText"));
    }

    // Selecting a bone, a tag, a value node, a blueprint and the project shows each one's page;
    // an edit there is undone by Ctrl+Z.
    void pagesOfBonesTagsValuesBlueprintsAndProject()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        QUndoStack *stack = window.undoStack();
        kzattributewidget *panel = window.attributeWidget();
        KZTreeWidget *tree = window.nodeTreeWidget();
        KZProject *project = window.project();
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        auto undo = [&] {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(2, tree->viewport()->height() - 2));
            QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        };

        // A value node: Create > BoolNode, its row, a click on its box.
        entry(createMenu, QStringLiteral("BoolNode"))->trigger();
        auto *flag = lastNodeOf<KZBoolNodeContainer>(project);
        QVERIFY(flag);
        QVERIFY(clickRow(tree, flag));
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageBool));
        auto *box = panel->findChild<QCheckBox *>(QStringLiteral("bool_bool"));
        const bool start = flag->data();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
        QCOMPARE(flag->data(), !start);
        QCOMPARE(stack->undoText(), QStringLiteral("Set Bool"));
        undo();
        QCOMPARE(flag->data(), start);
        QCOMPARE(box->isChecked(), start);

        // A blueprint: its blend mode.
        entry(createMenu, QStringLiteral("BluePrintNode"))->trigger();
        auto *print = lastNodeOf<KZBluePrint>(project);
        QVERIFY(print);
        QVERIFY(clickRow(tree, print));
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageBluePrint));
        auto *blend = panel->findChild<QComboBox *>(QStringLiteral("print_combo3"));
        blend->setFocus();
        QTest::keyClick(blend, Qt::Key_Down);
        QCOMPARE(print->blendMode(), 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Edit BluePrint"));
        undo();
        QCOMPARE(print->blendMode(), 0);
        QCOMPARE(blend->currentIndex(), 0);

        // The project node (no row of its own in the node tree: picked as the schematic view will).
        KZSolution::instance()->selectNode(project);
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageProject));
        auto *info = panel->findChild<QWidget *>(QStringLiteral("proj_info"));
        QTest::mouseClick(info, Qt::LeftButton);
        QTest::keyClicks(info, QStringLiteral("Notes"));
        QTest::keyClick(info, Qt::Key_Return, Qt::AltModifier);
        QVERIFY(project->information().contains(QStringLiteral("Notes")));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit Info"));
        undo();
        QVERIFY(!project->information().contains(QStringLiteral("Notes")));

        // A tag: a mesh's Tag > TextTag in the node panel makes the new tag current; its text.
        KZMeshNode *mesh = kzsession::polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(mesh);
        QVERIFY(clickRow(tree, mesh));
        auto *tagMenu = window.findChild<QMenu *>(QStringLiteral("menu_Tag"));
        QVERIFY(tagMenu);
        QAction *textTag = entry(tagMenu, QStringLiteral("TextTag"));
        QVERIFY(textTag && textTag->isEnabled());
        textTag->trigger();
        auto *tag = mesh->getTagCount() ? qobject_cast<KZTagText *>(mesh->getTag(mesh->getTagCount() - 1)) : nullptr;
        QVERIFY(tag);
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageTextTag));
        auto *text = panel->findChild<QLineEdit *>(QStringLiteral("tagtext_edit"));
        QTest::mouseClick(text, Qt::LeftButton);
        QTest::keyClicks(text, QStringLiteral("hello"));
        QTest::keyClick(text, Qt::Key_Return);
        QCOMPARE(tag->text(), QStringLiteral("hello"));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit Text"));
        text->clearFocus();  // the field's own Ctrl+Z would undo its typing
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(tag->text(), QString());
        QCOMPARE(text->text(), QString());

        // A bone: Create > RootBone, Bone > Inset MMD Bone, a bone picked as the view's pick
        // does; its Movable flag.
        entry(createMenu, QStringLiteral("RootBone"))->trigger();
        auto *skeleton = lastNodeOf<KZBoneContainer>(project);
        QVERIFY(skeleton);
        QVERIFY(clickRow(tree, skeleton));
        const QMenu *boneMenu = window.findChild<QMenu *>(QStringLiteral("menuBone"));
        entry(boneMenu, QStringLiteral("Inset MMD Bone"))->trigger();
        QVERIFY(skeleton->boneCount() > 2);
        KZBone *bone = skeleton->bone(2);
        KZSolution::instance()->selectBone(bone);
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageBone));
        auto *movable = panel->findChild<QCheckBox *>(QStringLiteral("bone_movable"));
        const bool wasMovable = bone->movable;
        QCOMPARE(movable->isChecked(), wasMovable);
        QTest::mouseClick(movable, Qt::LeftButton, {}, QPoint(movable->height() / 2, movable->height() / 2));
        QCOMPARE(bone->movable, !wasMovable);
        QCOMPARE(stack->undoText(), QStringLiteral("Set Movable"));
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(bone->movable, wasMovable);
        QCOMPARE(movable->isChecked(), wasMovable);
    }

    // A field keeps the focus while the pages change under it: a plane's U AxisDiv typed and
    // entered, Nodes > Polygonize, Create > Modifiers > SubdivisionNode, then the tool bar's Undo.
    // Whatever field the focus leaves or ends in writes nothing into the node shown next.
    void fieldWritesOnlyIntoItsOwnNode()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        QUndoStack *stack = window.undoStack();
        kzattributewidget *panel = window.attributeWidget();
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        entry(entry(createMenu, QStringLiteral("Primitive"))->menu(), QStringLiteral("Plane"))->trigger();
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PagePlane));
        auto *u = panel->findChild<KZSpinBox *>(QStringLiteral("plane_u"));
        QVERIFY(u && u->isVisible());
        QTest::mouseClick(u, Qt::LeftButton);
        u->selectAll();
        QTest::keyClicks(u, QStringLiteral("5"));
        QTest::keyClick(u, Qt::Key_Return);
        QCOMPARE(stack->undoText(), QStringLiteral("Edit Plane"));

        QAction *polygonize = entry(window.findChild<QMenu *>(QStringLiteral("menuNodes")), QStringLiteral("Polygonize"));
        QVERIFY(polygonize && polygonize->isEnabled());
        polygonize->trigger();
        auto *mesh = qobject_cast<KZMeshNode *>(KZSolution::instance()->currentNode());
        QVERIFY(mesh);
        const QString name = mesh->name();
        QAction *subdivision = entry(window.findChild<QMenu *>(QStringLiteral("menuModifiers")), QStringLiteral("SubdivisionNode"));
        QVERIFY(subdivision && subdivision->isEnabled());
        subdivision->trigger();
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageSdv));
        // The mesh page's name field, which the focus left as the page changed, named nothing.
        auto *added = qobject_cast<KZContainerNode *>(KZSolution::instance()->currentNode());
        QVERIFY(added && added != mesh);
        QCOMPARE(added->name(), QStringLiteral("Subdivision0"));
        QCOMPARE(mesh->name(), name);
        const int afterSubdivision = stack->index();

        auto *undo = qobject_cast<QAbstractButton *>(window.undoToolBar()->widgetForAction(window.undoAction()));
        QVERIFY(undo && undo->isVisible());
        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(stack->index(), afterSubdivision - 1);
        QCOMPARE(KZSolution::instance()->currentNode(), mesh);
        QCOMPARE(mesh->name(), name);
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageMesh));
        // The mesh page's fields, left by the focus, still write nothing.
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        QCOMPARE(mesh->name(), name);
        QCOMPARE(stack->index(), afterSubdivision - 1);
    }

    // The morph tag page: a mesh gets a morph tag from the node panel's Tag menu, Morph > Assign
    // MorphNode makes a morph from a second mesh, the tag's page lists it, and Ctrl+Z takes it back.
    void morphTagPageShowsAnAssignedMorph()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZScriptedDialogs dialogs;
        dialogs.onExec = [](QDialog &dialog) {
            if (auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("MorphName")))
                name->setText(QStringLiteral("Smile"));
            return int(QDialog::Accepted);
        };
        kzattributewidget *panel = window.attributeWidget();
        KZTreeWidget *tree = window.nodeTreeWidget();
        KZMeshNode *base = kzsession::polygonizedPrimitive(window, QStringLiteral("Cube"));
        KZMeshNode *shape = kzsession::polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(base && shape && base != shape);
        shape->setVertexPosition(2, shape->vertexPosition(2) + zvm::Vector3(0, 0, 30));

        QVERIFY(clickRow(tree, base));
        auto *tagMenu = window.findChild<QMenu *>(QStringLiteral("menu_Tag"));
        entry(tagMenu, QStringLiteral("MorphTag"))->trigger();
        KZTagMorph *tag = nullptr;
        for (KZTagBase *t : base->tags())
            tag = tag ? tag : qobject_cast<KZTagMorph *>(t);
        QVERIFY(tag);
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageMorphTag));
        QCOMPARE(panel->morphWidget()->topLevelItemCount(), 0);

        QVERIFY(clickRow(tree, shape));
        const QMenu *morphMenu = window.findChild<QMenu *>(QStringLiteral("menuMorph"));
        entry(morphMenu, QStringLiteral("Assign MorphNode"))->trigger();
        QCOMPARE(tag->liveMorphs().size(), 1);
        KZMorph *morph = tag->liveMorphs().first();
        QCOMPARE(morph->name(), QStringLiteral("Smile"));
        QCOMPARE(window.undoStack()->undoText(), QStringLiteral("Assign MorphNode"));
        window.nodeTreeWidget()->setFocus();
        KZSolution::instance()->setCurrentTag(tag);
        panel->setCurrentNode(tag);
        QCOMPARE(panel->morphWidget()->topLevelItemCount(), 1);
        QCOMPARE(panel->morphWidget()->morphOfRow(0), morph);

        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(morph->isDeleted());
        QVERIFY(tag->liveMorphs().isEmpty());
        panel->setCurrentNode(tag);
        QCOMPARE(panel->morphWidget()->topLevelItemCount(), 0);
    }
};

KZ_TEST(tst_KZAttributeSession)
#include "tst_kzattributesession.moc"
