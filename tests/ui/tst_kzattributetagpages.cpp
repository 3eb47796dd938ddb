/*
 * Runs the attribute panel's tag pages against a fresh document per test and checks tags, widgets
 * and undo steps together. A test typically adds tags, registers them with track, gives them
 * distinct values and calls show, which sets the selection and fills the page. It then edits a
 * field and checks that the shown tag and the other selected tags of its kind received just the
 * edited value, in one undo step whose children are the changed tags. Undo must bring back the
 * tags' old values, and in several tests the field's as well.
 */
#include "kztest.h"

#include "kzattributefixture.h"
#include "modifiers/kzmodfixtures.h"
#include "rig/kzrigfixture.h"

#include "mesh/kzmeshrecords.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztaggroup.h"
#include "rig/kztagjoint.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "ui/kzattributewidget.h"
#include "undo/kzbonecommands.h"
#include "undo/kztagcommands.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzmorphwidget.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <cmath>
#include <memory>

using namespace kzscene;
using kzrig::Rig;

// The tag pages of the attribute panel: renaming, the selection, text, morph, bone weight,
// constraint and group pages, and the rigid body and joint pages with their live preview.
class tst_KZAttributeTagPages : public QObject, protected kzattribute::Fixture
{
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test function, all on one object, so
    // whatever is kept in members must be reset here.
    void init() { makeDocument(); }
    void cleanup()
    {
        // The list holds plain pointers to tags of the document. Left filled, it would make show
        // in the next test touch tags of a document that is gone.
        m_all.clear();
        dropDocument();
    }

    void renameOnlyTheCurrentTag();
    void selectionMemoryRestoreAndLoad();
    void textReachesSelectedTextTags();
    void morphPageCurrentRow();
    void normalAndGroupPages();
    void boneWeightCalcMethodReachesBoth();
    void constraintFieldsTargetsAndKeptValues();

    void rigidShapeEnablesSizes();
    void rigidRotatePreviewsThenCommits();
    void rigidMassAndMaskReachSelected();
    void jointRotationCopiesOneAxis();

private:
    // Puts the tag on the mesh through "Add Tag" (it becomes selected and current).
    template <typename Tag>
    Tag *addTag(KZMeshNode *mesh, Tag *tag)
    {
        mesh->addTag(tag);
        // This puts a step on the undo stack, which is why tests take their step count after the
        // setup and compare with that.
        m_doc->solution()->pushCommand(new addTagCommand(mesh, tag));
        return tag;
    }
    // Makes the tag current with only the listed tags selected, and shows it.
    void show(KZTagBase *tag, const QList<KZTagBase *> &selected = {})
    {
        // Only tracked tags are deselected. A tag that was added but not tracked stays selected
        // and could receive edits meant for others.
        for (KZTagBase *t : m_all)
            t->setSelected(false);
        for (KZTagBase *t : selected)
            t->setSelected(true);
        tag->setSelected(true);
        m_doc->solution()->setCurrentTag(tag);
        // The panel comes last, so that the page is filled when the selection and the current tag
        // are already final.
        panel()->setCurrentNode(tag);
    }
    // Registers a tag for the deselection in show and hands it back, so that it can wrap the
    // creating call.
    template <typename Tag>
    Tag *track(Tag *tag)
    {
        m_all << tag;
        return tag;
    }

    // Not owned; filled by track and emptied in cleanup.
    QList<KZTagBase *> m_all;
};

void tst_KZAttributeTagPages::renameOnlyTheCurrentTag()
{
    KZMeshNode *mesh = m_doc->addMesh();
    auto *a = track(addTag(mesh, new KZTagText));
    auto *b = track(addTag(mesh, new KZTagText));
    a->setName(QStringLiteral("First"));
    b->setName(QStringLiteral("Second"));
    // The second tag is selected as well, to prove that a rename, unlike the text edit, ignores
    // the rest of the selection.
    show(a, {b});
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageTextTag));
    auto *name = field<QLineEdit>("tagtext_name");
    QCOMPARE(name->text(), QStringLiteral("First"));
    const int before = stack()->count();
    // Finishing with the name unchanged must not add a step.
    emit name->editingFinished();
    QCOMPARE(stack()->count(), before);

    type(name, QStringLiteral("Renamed"));
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->text(), QStringLiteral("Rename Tag"));
    QCOMPARE(a->name(), QStringLiteral("Renamed"));
    QCOMPARE(b->name(), QStringLiteral("Second"));
    stack()->undo();
    QCOMPARE(a->name(), QStringLiteral("First"));
    QCOMPARE(name->text(), QStringLiteral("First"));
}

void tst_KZAttributeTagPages::selectionMemoryRestoreAndLoad()
{
    KZMeshNode *mesh = m_doc->addMesh();
    // A 4 x 3 grid of 12 vertices with 6 quads; all vertices and 3 faces selected.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            mesh->appendVertex(zvm::Vector3(float(x), float(y), 0));
    // Corners run around each quad in a grid four vertices wide: x = 2, y = 1 gives 6, 7, 11, 10.
    // Faces are numbered 3 * y + x, so this one is face 5.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            kzmod::addFace(mesh, {4 * y + x, 4 * y + x + 1, 4 * y + x + 5, 4 * y + x + 4});
    kzmod::settle(mesh);
    auto *tag = track(addTag(mesh, new KZTagSelection));
    show(tag);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageSelectionTag));
    auto *info = field<QTextEdit>("tagsel_edit");
    // A new tag has nothing stored, so all four counts start at zero.
    QCOMPARE(info->toPlainText(), QStringLiteral("Vertex:0\nFace:0\nEdge:0\nUV:0"));
    for (int v = 0; v < 12; ++v)
        mesh->vertexAt(v)->flags |= KZVertex::Selected;
    for (int f = 0; f < 3; ++f)
        mesh->faceAt(f)->flags |= KZFace::Selected;
    const int before = stack()->count();
    // The first button stores the mesh's selection in the tag. That changes the counts shown but
    // adds no undo step.
    field<QPushButton>("tagsel_btn0")->click();
    QCOMPARE(info->toPlainText(), QStringLiteral("Vertex:12\nFace:3\nEdge:0\nUV:0"));
    QCOMPARE(stack()->count(), before);

    // Restore: the mesh's selection becomes the stored one, as one step.
    for (int v = 0; v < 12; ++v)
        mesh->vertexAt(v)->flags &= ~KZVertex::Selected;
    for (int f = 0; f < 6; ++f)
        mesh->faceAt(f)->flags &= ~KZFace::Selected;
    field<QPushButton>("tagsel_btn1")->click();
    QCOMPARE(stack()->count(), before + 1);
    QVERIFY(mesh->vertexAt(11)->flags & KZVertex::Selected);
    QVERIFY(mesh->faceAt(2)->flags & KZFace::Selected);
    // Face 3 is the first one outside the stored faces 0 to 2.
    QVERIFY(!(mesh->faceAt(3)->flags & KZFace::Selected));
    // Undo returns to the cleared flags from just before the restore, not to the selection that
    // was stored.
    stack()->undo();
    QVERIFY(!(mesh->vertexAt(11)->flags & KZVertex::Selected));
    // Load adds to what is selected, as one step.
    mesh->faceAt(5)->flags |= KZFace::Selected;
    field<QPushButton>("tagsel_btn2")->click();
    // Still one above the baseline: pushing the load discards the undone restore step and takes
    // its place.
    QCOMPARE(stack()->count(), before + 1);
    QVERIFY(mesh->faceAt(5)->flags & KZFace::Selected);
    QVERIFY(mesh->faceAt(0)->flags & KZFace::Selected);
    // The text counts the stored selection, not the mesh's: four faces are selected now (0, 1, 2
    // and 5), yet it still says 3.
    QCOMPARE(info->toPlainText(), QStringLiteral("Vertex:12\nFace:3\nEdge:0\nUV:0"));
}

void tst_KZAttributeTagPages::textReachesSelectedTextTags()
{
    KZMeshNode *mesh = m_doc->addMesh();
    auto *a = track(addTag(mesh, new KZTagText));
    auto *b = track(addTag(mesh, new KZTagText));
    auto *c = track(addTag(mesh, new KZTagText));
    // The shown tag and two other selected ones; one of those already holds the new text.
    a->setText(QStringLiteral("old"));
    b->setText(QStringLiteral("new"));
    c->setText(QStringLiteral("other"));
    show(a, {b, c});
    auto *text = field<QLineEdit>("tagtext_edit");
    QCOMPARE(text->text(), QStringLiteral("old"));
    const int before = stack()->count();
    // Leaving the field untouched must not spread "old" to the other two tags, even though their
    // texts differ.
    emit text->editingFinished();
    QCOMPARE(stack()->count(), before);
    type(text, QStringLiteral("new"));
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->text(), QStringLiteral("Edit Text"));
    // One child for each tag that changes: the shown one and the one with "other". The tag that
    // already holds "new" gets none.
    QCOMPARE(last()->childCount(), 2);
    QCOMPARE(a->text(), QStringLiteral("new"));
    QCOMPARE(c->text(), QStringLiteral("new"));
    stack()->undo();
    QCOMPARE(a->text(), QStringLiteral("old"));
    QCOMPARE(c->text(), QStringLiteral("other"));
    // This tag was not part of the step, so undo leaves its text alone.
    QCOMPARE(b->text(), QStringLiteral("new"));
    QCOMPARE(text->text(), QStringLiteral("old"));
}

void tst_KZAttributeTagPages::morphPageCurrentRow()
{
    KZMeshNode *mesh = m_doc->addMesh();
    for (int i = 0; i < 4; ++i)
        mesh->appendVertex(zvm::Vector3(float(i), 0, 0));
    kzmod::addFace(mesh, {0, 1, 2, 3});
    auto *tag = track(addTag(mesh, new KZTagMorph));
    auto *first = new KZMorph;
    first->setName(QStringLiteral("Smile"));
    tag->addMorph(first);
    auto *second = new KZMorph;
    second->setName(QStringLiteral("Blink"));
    tag->addMorph(second);
    show(tag);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageMorphTag));
    kzmorphwidget *list = panel()->morphWidget();
    QCOMPARE(list->objectName(), QStringLiteral("morphContents"));
    QCOMPARE(list->morphTag(), tag);
    QCOMPARE(list->topLevelItemCount(), 2);
    // No morph is selected yet, so the list has no current row.
    QVERIFY(!list->currentItem());

    second->setSelected(true);
    // The morph was selected behind the panel's back, so the page has to be filled again before
    // the list can show it.
    panel()->setCurrentNode(tag);
    QCOMPARE(list->morphOfRow(list->indexOfTopLevelItem(list->currentItem())), second);
    // A morph shows its tag's page.
    panel()->setCurrentNode(first);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageMorphTag));
    // Although a morph was passed in, the panel reports the tag that owns it as the shown object.
    QCOMPARE(panel()->shownObject(), tag);
}

void tst_KZAttributeTagPages::normalAndGroupPages()
{
    KZMeshNode *mesh = m_doc->addMesh();
    auto *normal = track(addTag(mesh, new KZTagNormal));
    normal->setName(QStringLiteral("Normals"));
    show(normal);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageNormalTag));
    QCOMPARE(field<QLineEdit>("tagnormal_name")->text(), QStringLiteral("Normals"));

    auto *a = track(addTag(mesh, new KZTagGroup));
    auto *b = track(addTag(mesh, new KZTagGroup));
    auto *c = track(addTag(mesh, new KZTagGroup));
    a->setGroup(11);  // outside 0..7: the first group shows
    b->setGroup(2);
    c->setGroup(5);
    show(a, {b, c});
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageGroupTag));
    auto *combo = field<QComboBox>("taggroup_combo");
    QCOMPARE(combo->count(), 8);
    // Labels count from 1 and the stored groups from 0, so the entry "6" stands for group 5.
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(combo->itemText(i), QString::number(i + 1));
        QCOMPARE(combo->itemData(i).toInt(), i);
    }
    QCOMPARE(combo->currentIndex(), 0);
    const int before = stack()->count();
    // Index 5 stores group 5 in the shown tag and in the selected ones that differ.
    combo->setCurrentIndex(5);
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->text(), QStringLiteral("Edit Group"));
    QCOMPARE(last()->childCount(), 2);  // b, then a; c already held 5
    QCOMPARE(a->group(), 5);
    QCOMPARE(b->group(), 5);
    stack()->undo();
    // The out-of-range 11 must come back unchanged, though the box can only show it as index 0.
    QCOMPARE(a->group(), 11);
    QCOMPARE(b->group(), 2);
    QCOMPARE(combo->currentIndex(), 0);
}

void tst_KZAttributeTagPages::boneWeightCalcMethodReachesBoth()
{
    KZMeshNode *first = m_doc->addMesh(QStringLiteral("A"));
    KZMeshNode *second = m_doc->addMesh(QStringLiteral("B"));
    auto *a = track(addTag(first, new KZTagBoneWeight));
    auto *b = track(addTag(second, new KZTagBoneWeight));
    // The three values are the calc method, the check box state and the blend value, as the widget
    // checks below show.
    a->setSettings({0, true, 25.0f});
    b->setSettings({2, false, 1000.0f});  // beyond the box's range
    show(a, {b});
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageBoneWeightTag));
    auto *calc = field<KZComboBox>("boneweight_combo0");
    auto *blend = field<KZDoubleSpinBox>("boneweight_spin0");
    QCOMPARE(calc->currentIndex(), 0);
    QVERIFY(field<QCheckBox>("boneweight_check0")->isChecked());
    QCOMPARE(blend->value(), 25.0);
    const int before = stack()->count();
    // The second tag's values differ from the page, but with no edit made nothing may be copied to
    // it.
    emit blend->editingFinished();
    QCOMPARE(stack()->count(), before);

    calc->setCurrentIndex(1);
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->text(), QStringLiteral("Edit BoneWeight"));
    QCOMPARE(last()->childCount(), 2);
    QCOMPARE(a->settings(), (KZBoneWeightSettings{1, true, 25.0f}));
    // Only the method is copied. The second tag keeps its own false and 1000, which the page would
    // show as 100.
    QCOMPARE(b->settings(), (KZBoneWeightSettings{1, false, 1000.0f}));
    stack()->undo();
    QCOMPARE(a->settings(), (KZBoneWeightSettings{0, true, 25.0f}));
    QCOMPARE(b->settings(), (KZBoneWeightSettings{2, false, 1000.0f}));

    // The other tag shown: its out-of-range blend value survives a commit of the calc method.
    show(b);
    // The box limits 1000 to its maximum of 100 for display.
    QCOMPARE(blend->value(), 100.0);
    // The unedited 100 must not count as a change, or merely leaving the field would overwrite the
    // stored 1000.
    emit blend->editingFinished();
    QCOMPARE(stack()->count(), before + 1);  // nothing new
    // The undo above put this tag's method back to 2, so choosing 0 is a real change.
    calc->setCurrentIndex(0);
    QCOMPARE(b->settings(), (KZBoneWeightSettings{0, false, 1000.0f}));
}

void tst_KZAttributeTagPages::constraintFieldsTargetsAndKeptValues()
{
    Rig rig(*m_doc);
    KZBone *root = rig.add(QStringLiteral("root"));
    KZBone *arm = rig.add(QStringLiteral("arm"), root);
    KZBone *gone = rig.add(QStringLiteral("gone"), root);
    // The bone object outlives its deletion and is only marked as deleted, so the target list has
    // to leave it out by that mark.
    m_doc->solution()->pushCommand(new deleteBoneCommand(rig.container, gone));
    QVERIFY(gone->isDeleted());
    Rig other(*m_doc);
    // This bone is live but belongs to a second skeleton in the same document, so it is left out
    // for another reason than the deleted one.
    KZBone *foreign = other.add(QStringLiteral("foreign"));

    auto *a = track(rig.addTag(arm, new KZTagConstraint));
    auto *b = track(rig.addTag(root, new KZTagConstraint));
    // The first tag points at the foreign bone on purpose, to see whether a target the box cannot
    // show survives edits of other fields.
    a->setConstraintData({foreign, 2.0f, 3, KZConstraintData::Translate, 5});
    b->setConstraintData({root, 7.0f, 1, KZConstraintData::IK, 2});
    show(a, {b});
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageConstraintTag));
    auto *kind = field<KZComboBox>("tagconst_combo0");
    auto *target = field<KZComboBox>("tagconst_combo1");
    auto *value = field<KZDoubleSpinBox>("tagconst_spin0");
    auto *loop = field<KZSpinBox>("tagconst_spin1");
    auto *ik = field<KZSpinBox>("tagconst_spin2");
    QCOMPARE(kind->count(), 6);
    QCOMPARE(kind->currentText(), QStringLiteral("Translate"));
    // Translate uses the value and the target; the two chain fields are for IK.
    QVERIFY(value->isEnabled() && target->isEnabled());
    QVERIFY(!loop->isEnabled() && !ik->isEnabled());
    // Live bones only; the target of another skeleton is not listed and "NULL" shows.
    QStringList names;
    for (int i = 0; i < target->count(); ++i)
        names << target->itemText(i);
    // Row 0 is the "NULL" entry, so root is row 1 and arm is row 2.
    QCOMPARE(names, QStringList({"NULL", "root", "arm"}));
    QCOMPARE(target->currentIndex(), 0);

    // Editing the value keeps the unlisted target; the other selected tag gets the value alone.
    const int before = stack()->count();
    type(value, 4.5);
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->text(), QStringLiteral("Edit Constraint"));
    QCOMPARE(last()->childCount(), 2);
    // The box shows "NULL" here. Writing the shown target back with the value would lose the
    // foreign bone.
    QCOMPARE(a->targetBone(), foreign);
    QCOMPARE(a->value(), 4.5f);
    QCOMPARE(b->constraintData(), (KZConstraintData{root, 4.5f, 1, KZConstraintData::IK, 2}));

    // Switching to IK commits the type and the refill enables the chain fields.
    kind->setCurrentIndex(kind->findData(int(KZConstraintData::IK)));
    QCOMPARE(stack()->count(), before + 2);
    QCOMPARE(a->constraintType(), int(KZConstraintData::IK));
    QCOMPARE(last()->childCount(), 1);  // b already was IK
    QVERIFY(loop->isEnabled() && ik->isEnabled());
    kind->setCurrentIndex(kind->findData(int(KZConstraintData::Twist)));
    // Twist uses none of the four fields, so the refill disables them all.
    QVERIFY(!value->isEnabled() && !loop->isEnabled() && !ik->isEnabled() && !target->isEnabled());

    // Choosing a listed target sets it on both.
    target->setCurrentIndex(2);
    QCOMPARE(a->targetBone(), arm);
    QCOMPARE(b->targetBone(), arm);
    stack()->undo();
    // Each tag gets its own earlier target back, including the foreign one that the list does not
    // offer.
    QCOMPARE(a->targetBone(), foreign);
    QCOMPARE(b->targetBone(), root);
}

// --- Rigid bodies and joints ---------------------------------------------------------------------

void tst_KZAttributeTagPages::rigidShapeEnablesSizes()
{
    Rig rig(*m_doc);
    KZBone *bone = rig.add(QStringLiteral("bone"));
    auto *body = track(rig.addTag(bone, new KZTagRigidBody));
    KZRigidBodyData data = body->rigidBodyData();
    data.shapeType = KZRigidBodyData::Sphere;
    body->setRigidBodyData(data, true);
    show(body);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageRigidBodyTag));
    auto *width = field<KZDoubleSpinBox>("rigid_spin_width");
    auto *height = field<KZDoubleSpinBox>("rigid_spin_height");
    auto *depth = field<KZDoubleSpinBox>("rigid_spin_depth");
    // A sphere needs a single size, which is entered as the width.
    QVERIFY(width->isEnabled() && !height->isEnabled() && !depth->isEnabled());
    const int before = stack()->count();
    // The enum value is used as the row, so the box must keep Box at the position of its enum
    // value.
    field<KZComboBox>("rigid_combo0")->setCurrentIndex(KZRigidBodyData::Box);
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->text(), QStringLiteral("Edit RigidBody"));
    QCOMPARE(body->shapeType(), int(KZRigidBodyData::Box));
    QVERIFY(width->isEnabled() && height->isEnabled() && depth->isEnabled());
}

void tst_KZAttributeTagPages::rigidRotatePreviewsThenCommits()
{
    Rig rig(*m_doc);
    KZBone *bone = rig.add(QStringLiteral("bone"));
    auto *body = track(rig.addTag(bone, new KZTagRigidBody));
    KZRigidBodyData data = body->rigidBodyData();
    data.shapeType = KZRigidBodyData::Box;
    data.size = zvm::Vector3(10, 2, 4);
    data.scale = zvm::Vector3(3, 2, 1);
    data.spareFlag = false;
    body->setRigidBodyData(data, true);
    // Builds the display mesh, so that there is a vertex whose position can be followed through
    // the preview.
    body->updateMesh();
    show(body);
    // Taken before the preview starts; undo has to lead back to exactly this state.
    const KZRigidBodyData before = body->rigidBodyData();
    KZMeshNode *shape = body->displayMesh();
    QVERIFY(shape && shape->vertexCount() > 0);
    const zvm::Vector3 corner = shape->vertexPosition(0);
    auto *rotY = field<KZDoubleSpinBox>("rigid_rot_y");
    const int steps = stack()->count();
    rotY->setValue(90.0);  // the drag's value change, before the field is left
    QVERIFY((shape->vertexPosition(0) - corner).length() > 1.0f);
    // The preview has moved the mesh but must not reach the undo stack, or one drag would leave a
    // trail of steps.
    QCOMPARE(stack()->count(), steps);
    emit rotY->editingFinished();
    QCOMPARE(stack()->count(), steps + 1);
    QCOMPARE(last()->text(), QStringLiteral("Edit RigidBody"));
    // The field is in degrees and the stored rotation in radians: 90 degrees is about 1.5707964.
    QVERIFY(std::fabs(body->rigidBodyData().rotation.toEuler().y - 1.5707964f) < 1e-4f);
    // Scale and flag, which the page does not show, are kept.
    QCOMPARE(body->rigidBodyData().scale, zvm::Vector3(3, 2, 1));
    QVERIFY(!body->rigidBodyData().spareFlag);
    stack()->undo();
    // The step must remember the state from before the preview. If it took the previewed rotation
    // as the old one, undo would leave the body turned.
    QVERIFY(body->rigidBodyData() == before);
    QVERIFY((shape->vertexPosition(0) - corner).length() < 1e-3f);
    QCOMPARE(rotY->value(), 0.0);
}

void tst_KZAttributeTagPages::rigidMassAndMaskReachSelected()
{
    Rig rig(*m_doc);
    KZBone *bone = rig.add(QStringLiteral("bone"));
    auto *a = track(rig.addTag(bone, new KZTagRigidBody));
    auto *b = track(rig.addTag(bone, new KZTagRigidBody));
    KZRigidBodyData da = a->rigidBodyData();
    da.mass = 1.0f;
    da.collisionMask = 0x3;
    da.position = zvm::Vector3(1, 2, 3);
    a->setRigidBodyData(da, true);
    KZRigidBodyData db = b->rigidBodyData();
    db.mass = 4.0f;
    // Shape, size and mask differ from the first body, so copying more than the edited mass would
    // show.
    db.shapeType = KZRigidBodyData::Capsule;
    db.size = zvm::Vector3(7, 8, 9);
    db.collisionMask = 0x100;
    b->setRigidBodyData(db, true);
    show(a, {b});
    const int before = stack()->count();
    type(field<KZDoubleSpinBox>("rigid_spin_mass"), 2.5);
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->childCount(), 2);
    QCOMPARE(a->rigidBodyData().mass, 2.5f);
    // The expected result is the second body's own data with nothing but the mass replaced.
    KZRigidBodyData expected = db;
    expected.mass = 2.5f;
    QVERIFY(b->rigidBodyData() == expected);
    QCOMPARE(a->rigidBodyData().position, zvm::Vector3(1, 2, 3));

    // Box 5 is bit 4: the whole shown mask reaches the other body.
    auto *box5 = field<QCheckBox>("rigid_check04");
    QCOMPARE(box5->text(), QStringLiteral("5"));
    box5->click();
    QCOMPARE(a->rigidBodyData().collisionMask, 0x13u);
    // The first mask becomes 0x3 + 0x10 = 0x13. The second's 0x100 is replaced by it, not merged,
    // which would have given 0x110.
    QCOMPARE(b->rigidBodyData().collisionMask, 0x13u);
    QCOMPARE(b->rigidBodyData().size, zvm::Vector3(7, 8, 9));
    stack()->undo();
    QCOMPARE(b->rigidBodyData().collisionMask, 0x100u);
    // The first undo took back the mask and this one the mass, so the second body equals its
    // starting data again.
    stack()->undo();
    QVERIFY(b->rigidBodyData() == db);
}

void tst_KZAttributeTagPages::jointRotationCopiesOneAxis()
{
    Rig rig(*m_doc);
    KZBone *bone = rig.add(QStringLiteral("bone"));
    // Not tracked, because it is never shown; it only serves as the joint's connection.
    auto *body = rig.addTag(bone, new KZTagRigidBody);
    body->setName(QStringLiteral("Body"));
    auto *a = track(rig.addTag(bone, new KZTagJoint));
    auto *b = track(rig.addTag(bone, new KZTagJoint));
    // The joint data holds radians and the fields show degrees.
    const float deg = 3.14159265f / 180.0f;
    KZJointData da = a->jointData();
    // An angle above 90 degrees is a hard case: with Y as the middle angle, 0, 120, 0 is the same
    // turn as 180, 60, 180. The field must still show 120.
    da.rotation.setEuler(0.0f, 120.0f * deg, 0.0f);
    da.scale = zvm::Vector3(5, 6, 7);
    da.connectionA = body;
    a->setJointData(da, false);
    KZJointData db = b->jointData();
    db.rotation.setEuler(10.0f * deg, 20.0f * deg, 30.0f * deg);
    b->setJointData(db, false);
    show(a, {b});
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageJointTag));
    auto *connection = field<KZComboBox>("joint_combo0");
    // The two entries are "NULL" and the one rigid body.
    QCOMPARE(connection->count(), 2);
    QCOMPARE(connection->currentText(), QStringLiteral("Body"));
    QCOMPARE(field<KZDoubleSpinBox>("joint_rot_y")->value(), 120.0);

    // A commit of another value keeps the rotation and the scale exactly.
    type(field<KZDoubleSpinBox>("linear_x_min"), -3.0);
    QCOMPARE(a->jointData().linearLimit[0], -3.0f);
    // Compared without tolerance, so the rotation has to be kept as stored and not rebuilt from
    // the rounded degrees on the page.
    QVERIFY(a->jointData().rotation == da.rotation);
    QCOMPARE(a->jointData().scale, zvm::Vector3(5, 6, 7));
    QCOMPARE(a->jointData().connectionA, body);
    QCOMPARE(b->jointData().linearLimit[0], -3.0f);
    QCOMPARE(field<KZDoubleSpinBox>("joint_rot_y")->value(), 120.0);

    // Rotating about X copies only the X angle.
    const int before = stack()->count();
    type(field<KZDoubleSpinBox>("joint_rot_x"), 45.0);
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(last()->text(), QStringLiteral("Edit Joint"));
    const zvm::Vector3 e = b->jointData().rotation.toEuler();
    // The second joint goes from 10, 20, 30 to 45, 20, 30 degrees. A tolerance is needed because
    // its rotation is rebuilt from angles.
    QVERIFY(std::fabs(e.x - 45.0f * deg) < 1e-4f);
    QVERIFY(std::fabs(e.y - 20.0f * deg) < 1e-4f);
    QVERIFY(std::fabs(e.z - 30.0f * deg) < 1e-4f);
    stack()->undo();
    // Undo puts the stored rotation back, so here the match is exact.
    QVERIFY(b->jointData().rotation == db.rotation);

    // A deleted rigid body is not offered; the joint pointing at it shows "NULL" and keeps it.
    m_doc->solution()->pushCommand(new deleteTagBoneContainerCommand(rig.container, bone, body));
    // Shown again to refill the connection list now that the body is deleted; only "NULL" is left.
    show(a, {b});
    QCOMPARE(connection->count(), 1);
    QCOMPARE(connection->currentText(), QStringLiteral("NULL"));
    // Committing another field must not write the displayed "NULL" over the joint's connection.
    type(field<KZDoubleSpinBox>("linear_y_max"), 2.0);
    QCOMPARE(a->jointData().connectionA, body);
}

KZ_TEST(tst_KZAttributeTagPages)
#include "tst_kzattributetagpages.moc"
