/*
 * Drives the attribute panel's fields in code and checks what reaches the nodes and the undo
 * stack. Each test starts from a fresh document, adds its own bones or nodes and shows one of them
 * in the panel. The editing tests then change a field or emit its editingFinished signal, and
 * compare the number of undo steps, the last step's text and child count, and the stored values
 * before and after undo. With several nodes selected, an edit is expected to make one step that
 * carries the changed member alone, with a child command for each node whose value differs. The
 * remaining tests check what the panel lists: parent rows, triangle counts and the project image.
 */
#include "kztest.h"

#include "kzmaterialfixture.h"
#include "kzattributefixture.h"
#include "modifiers/kzmodfixtures.h"
#include "rig/kzrigfixture.h"

#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsymnode.h"
#include "scene/kzblueprint.h"
#include "scene/kznoderegistry.h"
#include "scene/kzproject.h"
#include "scene/kzvaluecontainers.h"
#include "ui/kzattributewidget.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzimageddframe.h"
#include "widgets/kzplaintextedit.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <cmath>
#include <memory>

using namespace kzscene;
using kzrig::Rig;

// The bone, value-node, blueprint and project pages of the attribute panel.
class tst_KZAttributeBonePages : public QObject, protected kzattribute::Fixture
{
    Q_OBJECT
private slots:
    // Qt Test runs init before and cleanup after each test function, also when a check in it has
    // failed, so no bones, nodes or undo steps carry over between tests.
    void init() { makeDocument(); }
    void cleanup() { dropDocument(); }

    void boneLimitReachesSelectedBones();
    void boneViewFloatAndParent();
    void boneParentRowsFollowEachShownBone();
    void boolIntAndFloatValues();
    void blueprintMemberReachesSelected();
    void projectCountsRows();
    void projectInfoAndSnapshot();

private:
    // Makes the bone current in the solution first and then hands it to the panel. The tests also
    // call this for a bone that is already shown, to have the fields filled again after its data
    // was changed directly.
    void showBone(KZBone *bone)
    {
        m_doc->solution()->setCurrentBone(bone);
        panel()->setCurrentNode(bone);
    }

};

// Edits one limit angle with three bones selected. The fields are in degrees and the stored limits
// in radians, so both the conversion and the spread to the other bones are checked.
void tst_KZAttributeBonePages::boneLimitReachesSelectedBones()
{
    Rig rig(*m_doc);
    KZBone *a = rig.add(QStringLiteral("a"));
    KZBone *b = rig.add(QStringLiteral("b"), a);
    KZBone *c = rig.add(QStringLiteral("c"), a);
    KZBoneLimitHPB limit;
    limit.enabled = true;
    limit.limits[2] = 0.5f;  // pitch max: no whole number of degrees
    for (KZBone *bone : {a, b, c}) {
        bone->setLimitHPB(limit);
        bone->setSelected(true);
    }
    // c differs from a and b in one member. If an edit copied a's whole limit to the selection,
    // this 1.0 would be lost, which the checks on c below would show.
    KZBoneLimitHPB other = limit;
    other.limits[4] = 1.0f;
    c->setLimitHPB(other);
    showBone(a);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageBone));
    auto *minH = field<KZDoubleSpinBox>("bone_minH");
    QCOMPARE(minH->value(), -180.0);
    QVERIFY(minH->isEnabled());

    // Nothing changed: nothing pushed, though 0.5 rad is shown rounded.
    const int before = stack()->count();
    // The commit is emitted without an edit. Converting the rounded degrees back would give a
    // slightly different radian value, so the panel must not take that difference for a change.
    emit field<KZDoubleSpinBox>("bone_maxP")->editingFinished();
    QCOMPARE(stack()->count(), before);

    type(minH, -90.0);
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->text(), QStringLiteral("Edit Bone"));
    // One step holds a child command per bone, so a single undo puts back all three.
    QCOMPARE(last()->childCount(), 3);
    // Degrees are divided by 180 first and then multiplied by pi: -90 becomes -0.5 and then about
    // -1.5708. The value is negative, as it is the lower heading limit.
    const float halfPi = float(double(-90.0f * 0.0055555557f) * 3.141592653589793);
    QCOMPARE(a->limitHPB().limits[1], halfPi);
    QCOMPARE(b->limitHPB().limits[1], halfPi);
    QCOMPARE(c->limitHPB().limits[1], halfPi);
    QCOMPARE(c->limitHPB().limits[4], 1.0f);  // its own bank max stays
    QCOMPARE(a->limitHPB().limits[2], 0.5f);
    stack()->undo();
    QVERIFY(c->limitHPB() == other);
    QVERIFY(a->limitHPB() == limit);

    // 180 is pi as a float; -180 is -pi.
    auto *maxB = field<KZDoubleSpinBox>("bone_maxB");
    // Typing 179 in between makes the last 180 a real change, so the value checked below comes
    // from the conversion and not from what the bone held before.
    type(maxB, 180.0);
    type(maxB, 179.0);
    type(maxB, 180.0);
    QCOMPARE(a->limitHPB().limits[4], 3.1415927f);

    // The enable flag turns the fields off after the refill.
    field<QCheckBox>("bone_limitHPB")->click();
    QVERIFY(!a->limitEnabled());
    QVERIFY(!minH->isEnabled());
}

// Covers the parent box, the view type and the two flags with a, b and c selected. Each edit is
// made while a is shown, and the child counts tell which bones really needed a change.
void tst_KZAttributeBonePages::boneViewFloatAndParent()
{
    Rig rig(*m_doc);
    KZBone *a = rig.add(QStringLiteral("a"));
    KZBone *b = rig.add(QStringLiteral("b"), a);
    KZBone *c = rig.add(QStringLiteral("c"), a);
    KZBone *gone = rig.add(QStringLiteral("gone"), a);
    // The deletion goes through the undo stack as a command. The deleted bone must then be missing
    // from the parent rows.
    m_doc->solution()->pushCommand(new deleteBoneCommand(rig.container, gone));
    a->setViewType(KZBone::ViewLine);
    c->setViewType(KZBone::ViewPoint);
    for (KZBone *bone : {a, b, c})
        bone->setSelected(true);
    showBone(a);
    auto *parent = field<KZComboBox>("bone_combo0");
    // a has no parent, so its box is disabled and stands on "null", yet its rows are still filled
    // in.
    QVERIFY(!parent->isEnabled());
    QStringList names;
    for (int i = 0; i < parent->count(); ++i)
        names << parent->itemText(i);
    QCOMPARE(names, QStringList({"null", "b", "c"}));
    QCOMPARE(parent->currentIndex(), 0);
    showBone(b);
    QCOMPARE(parent->currentText(), QStringLiteral("a"));
    // Back to a, since the view type and flag edits below start from the values a holds.
    showBone(a);

    auto *view = field<KZComboBox>("bone_view");
    QCOMPARE(view->currentText(), QStringLiteral("line"));
    const int before = stack()->count();
    // "line" is already the current row, so choosing it again must not add a step.
    view->setCurrentIndex(view->findData(int(KZBone::ViewLine)));
    QCOMPARE(stack()->count(), before);
    view->setCurrentIndex(view->findData(int(KZBone::ViewPoint)));
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->childCount(), 2);  // b, then a; c already was a point
    QCOMPARE(b->viewType(), int(KZBone::ViewPoint));
    QCOMPARE(a->viewType(), int(KZBone::ViewPoint));

    // Floating: one step even when every selected bone already holds the state.
    a->floating = true;
    showBone(a);
    auto *floating = field<QCheckBox>("bone_float");
    QVERIFY(floating->isChecked());
    floating->click();
    QCOMPARE(last()->text(), QStringLiteral("Set Float"));
    // Of the three bones a alone was floating, so clearing the flag needs a single child command.
    QCOMPARE(last()->childCount(), 1);
    QVERIFY(!a->floating && !b->floating && !c->floating);
    field<QCheckBox>("bone_movable")->click();
    QCOMPARE(last()->text(), QStringLiteral("Set Movable"));
    // None of the bones was movable, so this time all three get a child command.
    QCOMPARE(last()->childCount(), 3);
    QVERIFY(a->movable && b->movable && c->movable);
    stack()->undo();
    QVERIFY(!a->movable && !b->movable && !c->movable);
}

// The parent box after each showing, whatever was shown before: every other live bone once, in
// skeleton order, each row's data naming its bone, and the bone's parent current.
void tst_KZAttributeBonePages::boneParentRowsFollowEachShownBone()
{
    Rig rig(*m_doc);
    KZBone *a = rig.add(QStringLiteral("a"));
    KZBone *b = rig.add(QStringLiteral("b"), a);
    KZBone *c = rig.add(QStringLiteral("c"), a);
    KZBone *d = rig.add(QStringLiteral("d"), c);
    KZBone *e = rig.add(QStringLiteral("e"));
    // Each row's text; "?" where the row's data names no bone of that name.
    const auto rows = [this] {
        auto *box = field<KZComboBox>("bone_combo0");
        QStringList names;
        for (int i = 0; i < box->count(); ++i) {
            // Row data is a node registry handle, not a pointer. It is resolved back to a bone
            // here, which catches rows whose text and data have got out of step.
            const quint64 handle = box->itemData(i).toULongLong();
            auto *bone = qobject_cast<KZBone *>(KZNodeRegistry::resolve(handle));
            // Row 0 is the "null" entry and must carry handle 0. The other rows must resolve to a
            // live bone whose name equals the row's text.
            const bool named = i == 0 ? handle == 0 : bone && bone->name() == box->itemText(i);
            names << (named ? box->itemText(i) : QStringLiteral("?"));
        }
        return names;
    };
    struct Step
    {
        KZBone *bone;
        QStringList names;
        QString parent;
    };
    // The order matters, because each showing starts from the rows the one before left behind.
    // Going from a to e, a's row must come back in its skeleton place and e's must go; showing c
    // twice must change nothing. Just the shown bone is left out, so c still lists its own child
    // d.
    const Step steps[] = {
        {a, {"null", "b", "c", "d", "e"}, "null"},
        {e, {"null", "a", "b", "c", "d"}, "null"},
        {a, {"null", "b", "c", "d", "e"}, "null"},
        {d, {"null", "a", "b", "c", "e"}, "c"},
        {c, {"null", "a", "b", "d", "e"}, "a"},
        {c, {"null", "a", "b", "d", "e"}, "a"},
    };
    for (const Step &step : steps) {
        showBone(step.bone);
        QCOMPARE(rows(), step.names);
        QCOMPARE(field<KZComboBox>("bone_combo0")->currentText(), step.parent);
    }
    // A renamed bone's row follows; a deleted bone's row goes.
    b->setName(QStringLiteral("bb"));
    showBone(d);
    QCOMPARE(rows(), QStringList({"null", "a", "bb", "c", "e"}));
    m_doc->solution()->pushCommand(new deleteBoneCommand(rig.container, e));
    showBone(a);
    QCOMPARE(rows(), QStringList({"null", "bb", "c", "d"}));
    // b is now left out under its new name, and the deleted e must not come back when the rows
    // change again.
    showBone(b);
    QCOMPARE(rows(), QStringList({"null", "a", "c", "d"}));
    QCOMPARE(field<KZComboBox>("bone_combo0")->currentText(), QStringLiteral("a"));
}

// Takes the three value pages in turn: a check box spread over a selection, then an integer and a
// float that are edited alone.
void tst_KZAttributeBonePages::boolIntAndFloatValues()
{
    auto *a = new KZBoolNodeContainer;
    auto *b = new KZBoolNodeContainer;
    auto *c = new KZBoolNodeContainer;
    for (KZBoolNodeContainer *node : {a, b, c})
        m_doc->project()->addNode(node);
    a->setData(false);
    b->setData(false);
    c->setData(true);
    m_doc->solution()->selectNode(a);
    for (KZBoolNodeContainer *node : {a, b, c})
        node->setSelected(true);
    // The panel is not told about a here; selecting the node in the solution is enough to bring up
    // its page.
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageBool));
    auto *box = field<QCheckBox>("bool_bool");
    QVERIFY(!box->isChecked());
    const int before = stack()->count();
    box->click();
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->text(), QStringLiteral("Set Bool"));
    // c was already true, so a and b alone get child commands. The undo must therefore leave c
    // true instead of clearing all three.
    QCOMPARE(last()->childCount(), 2);
    QVERIFY(a->data() && b->data() && c->data());
    stack()->undo();
    QVERIFY(!a->data() && !b->data() && c->data());
    QVERIFY(!box->isChecked());

    auto *number = new KZIntNodeContainer;
    m_doc->project()->addNode(number);
    number->setData(5);
    m_doc->solution()->selectNode(number);
    auto *intBox = field<KZSpinBox>("int_int");
    QCOMPARE(intBox->value(), 5);
    const int steps = stack()->count();
    emit intBox->editingFinished();
    QCOMPARE(stack()->count(), steps);
    type(intBox, 5000);
    QCOMPARE(number->data(), 5000);
    QCOMPARE(last()->text(), QStringLiteral("Set Int"));
    // A second commit after the edit must leave 5000 in the box and not cut it down.
    emit intBox->editingFinished();
    QCOMPARE(intBox->value(), 5000);
    type(intBox, -7);
    QCOMPARE(number->data(), -7);

    auto *real = new KZFloatNodeContainer;
    m_doc->project()->addNode(real);
    real->setData(5000.0f);  // beyond the box's range
    m_doc->solution()->selectNode(real);
    auto *floatBox = field<KZDoubleSpinBox>("float_float");
    const int floats = stack()->count();
    // The box cannot show 5000, so an untouched commit must not write the box's own value over the
    // stored one.
    emit floatBox->editingFinished();
    QCOMPARE(stack()->count(), floats);
    QCOMPARE(real->data(), 5000.0f);
    type(floatBox, 2.5);
    QCOMPARE(real->data(), 2.5f);
    QCOMPARE(last()->text(), QStringLiteral("Set Float"));
}

// Checks the texture rows and that editing one member leaves the rest of each selected blueprint
// alone.
void tst_KZAttributeBonePages::blueprintMemberReachesSelected()
{
    QWidget tiles;
    KZTextureNode *shortName = addTexture(*m_doc, tiles, QStringLiteral("Sky"));
    KZTextureNode *longName = addTexture(*m_doc, tiles, QStringLiteral("Background"));
    m_doc->project()->rebuildTextureList();
    QList<KZBluePrint *> prints;
    for (int i = 0; i < 3; ++i) {
        auto *print = new KZBluePrint;
        m_doc->project()->addNode(print);
        KZBluePrintParam param;
        // The three prints get texture and projection 0, 1, 0 and opacities 0.25, 0.5 and 0.75, so
        // a copy of the first print's whole parameter set would be noticed.
        param.textureIndex = i % 2;
        param.projection = i % 2;
        param.drawOrder = 1;
        param.opacity = 0.25f * float(i + 1);
        print->setParam(param);
        prints << print;
    }
    m_doc->solution()->selectNode(prints[0]);
    for (KZBluePrint *print : prints)
        print->setSelected(true);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageBluePrint));
    auto *texture = field<KZComboBox>("print_combo0");
    // Row 0 is "none", so a texture's row is its project index plus one. Names get a leading
    // space, and the ten letters of "Background" are cut to six and three dots. The row's data
    // holds the texture index itself, here 0 for the first print.
    QCOMPARE(texture->count(), 3);
    QCOMPARE(texture->itemText(0), QStringLiteral("none"));
    QCOMPARE(texture->itemText(m_doc->project()->textureIndex(shortName) + 1), QStringLiteral(" Sky"));
    QCOMPARE(texture->itemText(m_doc->project()->textureIndex(longName) + 1), QStringLiteral(" Backgr..."));
    QCOMPARE(texture->currentData().toInt(), 0);

    QList<KZBluePrintParam> before;
    for (KZBluePrint *print : prints)
        before << print->param();
    const int steps = stack()->count();
    auto *blend = field<KZComboBox>("print_combo3");
    blend->setCurrentIndex(blend->findData(2));
    QCOMPARE(stack()->count(), steps + 1);
    QCOMPARE(last()->text(), QStringLiteral("Edit BluePrint"));
    QCOMPARE(last()->childCount(), 3);
    // The expected value is each print's own earlier set with just the blend mode replaced.
    for (int i = 0; i < 3; ++i) {
        KZBluePrintParam expected = before[i];
        expected.blendMode = 2;
        QVERIFY(prints[i]->param() == expected);
    }
    texture->setCurrentIndex(0);
    for (KZBluePrint *print : prints)
        QCOMPARE(print->textureIndex(), -1);
    // Two steps are taken back in reverse order, first the texture and then the blend mode.
    stack()->undo();
    stack()->undo();
    for (int i = 0; i < 3; ++i)
        QVERIFY(prints[i]->param() == before[i]);
}

// Column 0 of the table holds the name and column 3 the triangle count. The two totals come last
// and are repeated in the text box, and an empty project shows those two rows alone.
void tst_KZAttributeBonePages::projectCountsRows()
{
    KZProject *project = m_doc->project();
    panel()->setSnapshotSource([] { return QImage(); });
    panel()->setCurrentNode(project);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageProject));
    auto *table = field<QTableWidget>("proj_table");
    auto *text = field<QPlainTextEdit>("proj_text");
    QCOMPARE(table->columnCount(), 5);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("All Tri"));
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("0"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Vis Tri"));
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("0"));
    QCOMPARE(text->toPlainText(), QStringLiteral("All Tri:0\nVis Tri:0"));

    // Two quads and a triangle feeding a subdivision.
    KZMeshNode *fed = m_doc->addMesh(QStringLiteral("Fed"));
    // Integer division lays the vertices out in rows of three: 0 to 2 at y 0, 3 to 5 at y 1, and 6
    // at (0, 2).
    for (int i = 0; i < 7; ++i)
        fed->appendVertex(zvm::Vector3(float(i % 3), float(i / 3), 0));
    kzmod::addFace(fed, {0, 1, 4, 3});
    kzmod::addFace(fed, {1, 2, 5, 4});
    kzmod::addFace(fed, {3, 4, 6});
    auto *sdv = new KZModSdvNode;
    kzmod::chain(*m_doc, fed, {sdv});
    // Two triangles for each quad and one for the triangle face make 5.
    QCOMPARE(fed->triangleCount(), 5);
    const int result = sdv->outputMesh()->triangleCount();
    QVERIFY(result > 5);
    // A hidden mesh of one quad.
    KZMeshNode *hidden = m_doc->addMesh(QStringLiteral("Hidden"));
    kzmod::makeQuad(hidden);
    kzmod::settle(hidden);
    hidden->setVisible(false);
    // A chain of two: only its last modifier gets a row.
    KZMeshNode *second = m_doc->addMesh(QStringLiteral("Second"));
    kzmod::makeQuad(second);
    auto *middle = new KZModSdvNode;
    auto *end = new KZModSymNode;
    kzmod::chain(*m_doc, second, {middle, end});
    QVERIFY(!middle->isLast() && end->isLast());
    // Without an output mesh the last modifier counts as 0 triangles.
    const int endCount = end->outputMesh() ? end->outputMesh()->triangleCount() : 0;

    // Showing the project again refills the table, which still held the rows of the empty project.
    panel()->setCurrentNode(project);
    QStringList names;
    for (int r = 0; r < table->rowCount(); ++r)
        names << (table->item(r, 0) ? table->item(r, 0)->text() : QString());
    QCOMPARE(names, QStringList({fed->name(), QStringLiteral("  ") + sdv->name(), hidden->name(), second->name(),
                                 QStringLiteral("  ") + end->name(), "All Tri", "Vis Tri"}));
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("5"));
    QCOMPARE(table->item(1, 3)->text(), QString::number(result));
    QCOMPARE(table->item(2, 3)->text(), QStringLiteral("2"));
    // The total takes in the base meshes, the hidden one too, and the output of each chain's last
    // modifier. The middle modifier's output is left out, as it has no row.
    const int all = 5 + result + 2 + 2 + endCount;
    // A base mesh that feeds a modifier does not count as visible; its chain's result does. The
    // hidden quad drops out as well, which leaves the two chain results.
    const int visible = result + endCount;
    QCOMPARE(table->item(5, 3)->text(), QString::number(all));
    QCOMPARE(table->item(6, 3)->text(), QString::number(visible));
    QCOMPARE(text->toPlainText(), QStringLiteral("All Tri:%1\nVis Tri:%2").arg(all).arg(visible));
}

// Checks that the page takes its picture from the snapshot source and that the information text is
// committed as one undoable step.
void tst_KZAttributeBonePages::projectInfoAndSnapshot()
{
    KZProject *project = m_doc->project();
    project->setInformation(QStringLiteral("before"));
    // The image's pixels are never set; the test looks at its size alone.
    panel()->setSnapshotSource([] { return QImage(40, 40, QImage::Format_ARGB32); });
    m_doc->solution()->selectNode(project);
    panel()->setCurrentNode(project);
    auto *frame = field<KZImageddFrame>("proj_img");
    QCOMPARE(frame->image().size(), QSize(40, 40));
    auto *info = field<KZPlainTextEdit>("proj_info");
    QCOMPARE(info->toPlainText(), QStringLiteral("before"));
    const int steps = stack()->count();
    emit info->editingFinished();
    QCOMPARE(stack()->count(), steps);
    // Setting the text is not the commit; the step is made when editingFinished is emitted.
    info->setPlainText(QStringLiteral("after"));
    emit info->editingFinished();
    QCOMPARE(stack()->count(), steps + 1);
    QCOMPARE(last()->text(), QStringLiteral("Edit Info"));
    QCOMPARE(project->information(), QStringLiteral("after"));
    stack()->undo();
    QCOMPARE(project->information(), QStringLiteral("before"));
    QCOMPARE(info->toPlainText(), QStringLiteral("before"));

    // A square image in a 100 x 60 frame: 45 x 45, centred.
    QCOMPARE(KZImageddFrame::imageRect(QSize(100, 60), QSize(200, 200)), QRect(28, 8, 45, 45));
    // In the case above, the spare 55 and 15 pixels halve to 27.5 and 7.5, which round up to 28
    // and 8. A default QSize is -1 by -1, so there is no image to place and the rectangle must be
    // a null one.
    QCOMPARE(KZImageddFrame::imageRect(QSize(100, 60), QSize()), QRect());
}

KZ_TEST(tst_KZAttributeBonePages)
#include "tst_kzattributebonepages.moc"
