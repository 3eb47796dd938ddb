/*
 * Exercises the attribute panel as a whole: which page it picks for a node, how the widgets follow
 * that node and what a commit pushes on the undo stack. A typical test builds nodes, makes one
 * current, works a field found by its object name and compares node, widgets and stack, often
 * across undo and redo. Edits that spread over a selection are read as the children of one stack
 * step, with the edited node last. Context menus run through scripted dialogs whose callback picks
 * the action, and anchor geometry travels through the system clipboard. Each test function and
 * each data row works on its own document, made in init() and dropped in cleanup().
 */
#include "kztest.h"
#include "kznear.h"

#include "kzattributefixture.h"
#include "kzmaterialfixture.h"
#include "kzscripteddialogs.h"
#include "modifiers/kzmodfixtures.h"

#include "modifiers/kzmodanchornode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "rig/kztagselection.h"
#include "scene/kzcameranode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzshadernode.h"
#include "scene/kzundocommand.h"
#include "scene/kzvaluecontainers.h"
#include "tools/kztool.h"
#include "ui/kzattributewidget.h"
#include "ui/kzbonewidget.h"
#include "ui/kzcoodinatewidget.h"
#include "ui/kzmainwidget.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kzmodparamcommands.h"
#include "undo/kzprimitivecommands.h"
#include "undo/kzshadercommands.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzcustomlistwidget.h"
#include "widgets/kzmodpushbutton.h"
#include "widgets/kzspinbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDataStream>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace kzscene;
using namespace kzmod;
using zvm::Vector3;
using kzattribute::childTargets;
using kzattribute::childTexts;

namespace {

// Builds the clipboard format byte by byte: a 32-bit count, then three doubles for each point.
// QDataStream writes big-endian by default, so eight points give 4 + 8 * 24 = 196 bytes starting
// with 00 00 00 08. The count is written as given and is not checked against the number of points.
QByteArray boxPayload(qint32 count, const QVector<Vector3> &points)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << count;
    for (const Vector3 &p : points)
        out << double(p.x) << double(p.y) << double(p.z);
    return bytes;
}

// The clipboard takes ownership of the mime data, so it is neither kept nor deleted here.
void setClipboardPayload(const QByteArray &bytes)
{
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("application/kzvec3array"), bytes);
    QApplication::clipboard()->setMimeData(mime);
}

// Every point differs from the others and no x is zero, so a swapped pair or a negated x can't go
// unnoticed. Index 3, for instance, gives (4, 6, 6).
QVector<Vector3> eightPoints()
{
    QVector<Vector3> points;
    for (int i = 0; i < 8; ++i)
        points << Vector3(float(i + 1), float(2 * i), float(3 + i));
    return points;
}

using MakeNode = std::function<KZNode *(kzscene::Document &)>;
// Adds a node (its tiles, if any, on the widget) and pushes one edit of it; returns the node.
using EditNode = std::function<KZNode *(kzscene::Document &, QWidget &)>;

} // namespace

// QTest::addColumn() and QFETCH pass values through the meta-type system, which has to be told
// about these function types.
Q_DECLARE_METATYPE(MakeNode)
Q_DECLARE_METATYPE(EditNode)

class tst_KZAttributeWidget : public QObject, protected kzattribute::Fixture
{
    Q_OBJECT
private slots:
    // QtTest calls init() and cleanup() around each test function, and around each row of a
    // data-driven one, so rows can't see one another's nodes or undo steps.
    void init();
    void cleanup();

    void stackHoldsPagesInOrder();
    void dispatchPicksPageByKind_data();
    void dispatchPicksPageByKind();
    void dispatchNullAndUpdateLock();
    void tagsLeaveCoordinatesAlone();
    void attributeNodeIsTheShownObject();

    void renamePushesOnlyChanges();
    void visibleTogglesAndLockPushes();
    void modifierVisibleMacroHoldsRebuild();
    void wholePanelLockRestoresStates();

    void meshSmoothSpreadsToSelectedMeshes();
    void meshShaderRowSelectsRemainingFaces();
    void meshShadersListedAfterOpen_data();
    void meshShadersListedAfterOpen();
    void meshModifierRowsHideAndMove();
    void meshRememberedRowsAfterUndo();
    void lockedMeshDisablesNameAndSmooth();

    void sdvLiveThenCommitRestoresFirstLevel();
    void sdvCommitSpreadsToSelected();
    void symCommitSpreadsOnlyMargin();
    void symAxisWithoutItemKeepsCombo();
    void lockedSolidifyCommitsMode();
    void boneDeformShowsSharedRows();

    void cubeTypingFollowsAndCommitsOnce();
    void countOffsetsAndNewValues();
    void torusUndoRefillsPage();
    void undoAndRedoShowTheEditedNode_data();
    void undoAndRedoShowTheEditedNode();

    void anchorCopyAndPasteReflect();
    void anchorBoneMenuAddsAndDeletes();
    void anchorBoneMenuOffersTheBonePanelsSkeleton();
    void lockedAnchorShowsNothing();
    void malformedPayloadsDisablePaste_data();
    void malformedPayloadsDisablePaste();

private:
    // Hangs the modifier below the mesh's tree item and returns it with its own type, so that
    // callers can go on using it without a cast.
    template <typename T>
    T *addUnder(KZMeshNode *mesh, T *modifier)
    {
        m_doc->project()->insertModifier(mesh->item(), modifier, true);
        return modifier;
    }
};

void tst_KZAttributeWidget::init()
{
    makeDocument();
}

void tst_KZAttributeWidget::cleanup()
{
    dropDocument();
}

void tst_KZAttributeWidget::stackHoldsPagesInOrder()
{
    // The names are compared position by position after the count has been checked. A page
    // inserted in the middle moves each later name by one and fails here, as does a page added at
    // the end without a matching PageCount.
    QStackedWidget *stack = panel()->stackedWidget();
    QCOMPARE(stack->count(), int(kzattributewidget::PageCount));
    QCOMPARE(stack->objectName(), QStringLiteral("stackedWidget"));
    const QStringList names = {"None", "MeshNode", "FileTextureNode", "Connection", "BoolNode", "FloatNode",
                               "IntNode", "BasicShaderNode", "ModifierNode", "PrimCubeNode", "RootBone",
                               "ProjectNode", "PrimSphereNode", "NullNode", "SubdivisionNode", "SymmetryNode",
                               "Cylinder", "InstanceNode", "FFDNode", "PipeNode", "PrimPlaneNode", "SelectionTag",
                               "TextTag", "MorphTag", "BoneWeightTag", "RigidBodyTag", "JointTag", "ConstraintTag",
                               "NormalTag", "BoneNode", "Torus", "SolidifyNode", "CameraNode", "DTextNode",
                               "ClonerNode", "BluePrintNode", "UnUsed", "BoneDeformNode", "AnchorNode", "HairNode",
                               "PBRShaderNode", "EmbeddedTextureNode", "ProcedualTextureNode", "GroupTag"};
    for (int i = 0; i < stack->count(); ++i)
        QCOMPARE(stack->widget(i)->objectName(), names.at(i));
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageNone));
    QCOMPARE(panel()->objectName(), QStringLiteral("attributeWidget"));
    // The panel is the window's attribute dock.
    QCOMPARE(m_doc->window->findChildren<kzattributewidget *>().size(), 1);
}

void tst_KZAttributeWidget::dispatchPicksPageByKind_data()
{
    QTest::addColumn<MakeNode>("make");
    QTest::addColumn<int>("page");
    using Make = std::function<KZNode *(Document &)>;
    // Rows hold factories and not nodes, because the data function runs before init() has made the
    // document for a row. The factory creates the node, adds it to the row's own project and
    // returns it as a plain KZNode.
    auto added = [](auto make) {
        return Make([make](Document &doc) -> KZNode * {
            KZNode *node = make();
            doc.project()->addNode(node);
            return node;
        });
    };
// Turns a type name into such a factory; it is undefined again after the last row so that the name
// stays local to the table.
#define KZ_NEW(T) added([] { return new T; })
    QTest::newRow("mesh") << Make([](Document &doc) -> KZNode * { return doc.addMesh(); })
                          << int(kzattributewidget::PageMesh);
    QTest::newRow("null") << Make([](Document &doc) -> KZNode * { return doc.addNull(); })
                          << int(kzattributewidget::PageNull);
    QTest::newRow("bone container") << KZ_NEW(KZBoneContainer) << int(kzattributewidget::PageRootBone);
    QTest::newRow("cube") << KZ_NEW(KZPrimCubeNode) << int(kzattributewidget::PageCube);
    QTest::newRow("cylinder") << KZ_NEW(KZPrimCylinderNode) << int(kzattributewidget::PageCylinder);
    QTest::newRow("plane") << KZ_NEW(KZPrimPlaneNode) << int(kzattributewidget::PagePlane);
    QTest::newRow("sphere") << KZ_NEW(KZPrimSphereNode) << int(kzattributewidget::PageSphere);
    QTest::newRow("torus") << KZ_NEW(KZPrimTorusNode) << int(kzattributewidget::PageTorus);
    QTest::newRow("subdivision") << KZ_NEW(KZModSdvNode) << int(kzattributewidget::PageSdv);
    QTest::newRow("symmetry") << KZ_NEW(KZModSymNode) << int(kzattributewidget::PageSym);
    QTest::newRow("solidify") << KZ_NEW(KZModSolidNode) << int(kzattributewidget::PageSolidify);
    QTest::newRow("bone deform") << KZ_NEW(KZModBoneDeformNode) << int(kzattributewidget::PageBoneDeform);
    QTest::newRow("anchor") << KZ_NEW(KZModAnchorNode) << int(kzattributewidget::PageAnchor);
    QTest::newRow("float value") << KZ_NEW(KZFloatNodeContainer) << int(kzattributewidget::PageFloat);
#undef KZ_NEW
}

void tst_KZAttributeWidget::dispatchPicksPageByKind()
{
    QFETCH(MakeNode, make);
    QFETCH(int, page);
    // A mesh first, so that a kind without a page shows "None" rather than the page before.
    makeCurrent(m_doc->addMesh(QStringLiteral("Before")));
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageMesh));
    KZNode *node = make(*m_doc);
    // The node goes to the panel directly, while the project's current node may still be the mesh
    // from above. This checks the choice of page by itself.
    panel()->setCurrentNode(node);
    QCOMPARE(panel()->currentPage(), page);
    QCOMPARE(panel()->shownObject(), node);

    // The PBR shader shows its name; a camera has no page and shows "None".
    KZPbrShaderNode shader;
    // The name is set before the panel sees the shader, because the page reads it when it is
    // filled.
    shader.setName(QStringLiteral("Metal"));
    panel()->setCurrentNode(&shader);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PagePbrShader));
    QCOMPARE(field<QLineEdit>("pbrshader_name")->text(), QStringLiteral("Metal"));
    // The PBR page is showing at this point, so "None" proves that a kind without a page replaces
    // the page before it.
    KZCameraNode camera(1);
    panel()->setCurrentNode(&camera);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageNone));
}

void tst_KZAttributeWidget::dispatchNullAndUpdateLock()
{
    auto *cube = new KZPrimCubeNode;
    m_doc->project()->addNode(cube);
    makeCurrent(cube);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageCube));

    // While updates are locked, even a null node is ignored: both the page and the shown object
    // stay with the cube.
    panel()->setUpdateLocked(true);
    panel()->setCurrentNode(nullptr);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageCube));
    QCOMPARE(panel()->shownObject(), cube);
    panel()->setUpdateLocked(false);

    kzcoodinatewidget *coordinates = m_doc->window->findChild<kzcoodinatewidget *>();
    QVERIFY(coordinates);
    // Gives the coordinate field a state that clearing must change. Enabled and at 12, it has to
    // end up disabled and at 0 once the panel receives null; without this step the last two checks
    // could pass by themselves.
    coordinates->field(0)->setEnabled(true);
    coordinates->field(0)->setValue(12.0);
    panel()->setCurrentNode(nullptr);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageNone));
    QVERIFY(!panel()->shownObject());
    QCOMPARE(coordinates->field(0)->value(), 0.0);
    QVERIFY(!coordinates->field(0)->isEnabled());
}

void tst_KZAttributeWidget::tagsLeaveCoordinatesAlone()
{
    KZMeshNode *mesh = m_doc->addMesh();
    makeCurrent(mesh);
    kzcoodinatewidget *coordinates = m_doc->window->findChild<kzcoodinatewidget *>();
    // The 7 is a marker put straight into the widget. If showing a tag or a shader refilled the
    // coordinates, the marker would be overwritten.
    coordinates->field(1)->setValue(7.0);
    KZTagSelection tag;
    panel()->setCurrentNode(&tag);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageSelectionTag));
    QCOMPARE(coordinates->field(1)->value(), 7.0);
    KZBasicShaderNode shader;
    // The same marker is checked a second time, now with a material, which has no position in the
    // scene either.
    panel()->setCurrentNode(&shader);
    QCOMPARE(coordinates->field(1)->value(), 7.0);
}

void tst_KZAttributeWidget::attributeNodeIsTheShownObject()
{
    KZMeshNode *mesh = m_doc->addMesh();
    makeCurrent(mesh);
    QCOMPARE(m_doc->solution()->attributeNode(), mesh);
    // A material picked in its dock: the panel shows it, and it is what the panel's node is.
    KZPbrShaderNode shader;
    m_doc->solution()->setCurrentShader(&shader);
    // Both calls are needed for the case: the solution has to hold the shader as its current one,
    // and the panel has to show it.
    panel()->setCurrentNode(&shader);
    QCOMPARE(m_doc->solution()->attributeNode(), &shader);
    // An object the document does not hold as current is not taken from the panel.
    KZNullNode loose;
    // The panel now shows a node that is neither the current node nor the current shader, so
    // attributeNode() falls back to the document's current mesh.
    panel()->setCurrentNode(&loose);
    QCOMPARE(m_doc->solution()->attributeNode(), mesh);
    // The shader is a local object. The solution has to let go of it before the function returns,
    // or it would keep a pointer to a destroyed shader.
    m_doc->solution()->setCurrentShader(nullptr);
}

void tst_KZAttributeWidget::renamePushesOnlyChanges()
{
    KZNullNode *node = m_doc->addNull();
    makeCurrent(node);
    const QString first = node->name();
    const int before = stack()->count();
    QLineEdit *name = field<QLineEdit>("null_name");
    QCOMPARE(name->text(), first);
    // QLineEdit also emits this signal when the field just loses focus, so a commit with an
    // unchanged name must not add a step.
    emit name->editingFinished();
    QCOMPARE(stack()->count(), before);
    name->setText(QStringLiteral("Pivot"));
    emit name->editingFinished();
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(stack()->undoText(), QStringLiteral("Rename Node"));
    QCOMPARE(node->name(), QStringLiteral("Pivot"));
    stack()->undo();
    QCOMPARE(node->name(), first);
    // Undo changes the node and refills the field too; otherwise the next loss of focus would
    // commit the old text again.
    QCOMPARE(name->text(), first);
}

void tst_KZAttributeWidget::visibleTogglesAndLockPushes()
{
    auto *cube = new KZPrimCubeNode;
    m_doc->project()->addNode(cube);
    makeCurrent(cube);
    auto *visible = field<QAbstractButton>("cube_visible");
    auto *lock = field<QCheckBox>("cube_lock");
    QVERIFY(visible->isChecked());
    visible->click();
    QVERIFY(!cube->isVisible());
    QCOMPARE(stack()->undoText(), QStringLiteral("Set Visible"));
    QVERIFY(!visible->isChecked());
    // Two clicks make two steps: hidden, then visible. The undo below takes back just the second
    // one, so the cube is hidden again, and redo shows it once more. The button has to follow each
    // time without being clicked.
    visible->click();
    QVERIFY(cube->isVisible());
    stack()->undo();
    QVERIFY(!cube->isVisible());
    QVERIFY(!visible->isChecked());
    stack()->redo();
    QVERIFY(visible->isChecked());

    // Locking has to disable the other widgets of the page at once, and undo has to enable them
    // again. The checks take the name and one size field as samples.
    lock->click();
    QCOMPARE(stack()->undoText(), QStringLiteral("Set Lock"));
    QVERIFY(cube->isLocked());
    QVERIFY(!field<QLineEdit>("cube_name")->isEnabled());
    QVERIFY(!field<KZDoubleSpinBox>("cube_x")->isEnabled());
    stack()->undo();
    QVERIFY(!cube->isLocked());
    QVERIFY(!lock->isChecked());
    QVERIFY(field<KZDoubleSpinBox>("cube_x")->isEnabled());
}

void tst_KZAttributeWidget::modifierVisibleMacroHoldsRebuild()
{
    KZMeshNode *mesh = m_doc->addMesh();
    auto *sdv = new KZModSdvNode;
    chain(*m_doc, mesh, {sdv});
    makeCurrent(sdv);
    QCOMPARE(field<KZModPushButton>("sdv_parent")->text(), QStringLiteral(":: ") + mesh->name());
    field<QAbstractButton>("sdv_visible")->click();
    QVERIFY(!sdv->isVisible());
    QCOMPARE(stack()->undoText(), QStringLiteral("Set Visible"));
    // Hiding a modifier changes the mesh built from it, so the rebuild sits in the same step and
    // one undo covers both. The visibility change must be the first child; value(0) returns an
    // empty string when there are no children, which fails the comparison without an assertion.
    const QStringList children = childTexts(stack());
    QCOMPARE(children.value(0), QStringLiteral("Set Visible"));
    QVERIFY2(children.contains(QStringLiteral("Build Modifier")), qPrintable(children.join(',')));
}

// Two locks overlap here: that of the mesh, which disables the name and smooth fields, and that of
// the panel, which disables the lock box as well. Lifting the panel's lock must bring back the
// states from before it, not enable everything.
void tst_KZAttributeWidget::wholePanelLockRestoresStates()
{
    KZMeshNode *mesh = m_doc->addMesh();
    mesh->setLocked(true);
    makeCurrent(mesh);
    auto *name = field<QLineEdit>("mesh_name");
    auto *smooth = field<KZDoubleSpinBox>("mesh_smooth");
    QVERIFY(!name->isEnabled());
    panel()->setLocked(true);
    QVERIFY(!smooth->isEnabled());
    QVERIFY(!field<QCheckBox>("mesh_lock")->isEnabled());
    // Enabling a widget while the panel is locked must have no lasting effect: unlocking returns
    // the name field to the disabled state it had when the lock was set.
    name->setEnabled(true);
    panel()->setLocked(false);
    QVERIFY(!name->isEnabled());
    QVERIFY(smooth->isEnabled() == false);  // disabled by the mesh's lock at the time
    QVERIFY(field<QCheckBox>("mesh_lock")->isEnabled());
}

void tst_KZAttributeWidget::meshSmoothSpreadsToSelectedMeshes()
{
    KZMeshNode *a = m_doc->addMesh(QStringLiteral("A"));
    KZMeshNode *b = m_doc->addMesh(QStringLiteral("B"));
    KZMeshNode *c = m_doc->addMesh(QStringLiteral("C"));
    // B already has the angle that will be typed, so the commit has nothing to change there and
    // must leave it out of the step.
    b->setSmoothAngle(30.0f);
    makeCurrent(a);
    for (KZMeshNode *m : {a, b, c})
        m->setSelected(true);
    const int before = stack()->count();
    type(field<KZDoubleSpinBox>("mesh_smooth"), 30.0);
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(stack()->undoText(), QStringLiteral("Edit MeshNode"));
    // The other selected mesh comes first and the edited one last; B is missing because its value
    // was already 30.
    QCOMPARE(childTargets(stack()), (QList<KZNode *>{c, a}));
    QCOMPARE(c->smoothAngle(), 30.0f);
    stack()->undo();
    QVERIFY(a->smoothAngle() != 30.0f);
    // B was not part of the step, so undoing it must leave its 30 in place while A goes back to
    // its earlier angle.
    QCOMPARE(b->smoothAngle(), 30.0f);
    QCOMPARE(field<KZDoubleSpinBox>("mesh_smooth")->value(), double(a->smoothAngle()));
}

void tst_KZAttributeWidget::meshShaderRowSelectsRemainingFaces()
{
    KZMeshNode *mesh = m_doc->addMesh();
    makeCube(mesh);
    auto *shader = new KZBasicShaderNode;
    shader->setName(QStringLiteral("Red"));
    m_doc->project()->addNode(shader);
    const int index = m_doc->project()->shaderIndex(shader);
    QVERIFY(index < m_doc->project()->shaderCount());
    // Three faces carry the shader, each for one case: face 0 is plain, face 1 is already selected
    // and face 2 is hidden. Face 3 keeps its earlier shader and serves as the counter-check.
    for (int f : {0, 1, 2})
        mesh->faceAt(f)->shaderIndex = index;
    mesh->faceAt(1)->flags |= KZFace::Selected;
    mesh->faceAt(2)->flags |= KZFace::Hidden;
    // The face fields were written directly, so the mesh is marked dirty and updated by hand
    // before the page reads it.
    mesh->setDirty(KZMeshNode::DirtyAll);
    mesh->update(mesh->dirty());
    makeCurrent(mesh);
    auto *list = field<KZCustomListWidget>("mesh_list");
    QListWidgetItem *row = nullptr;
    for (int i = 0; i < list->count(); ++i) {
        // The row carries the shader's index as user data. Looking it up by index and not by text
        // keeps the search independent of names and of other rows.
        if (list->item(i)->data(Qt::UserRole).toInt() == index)
            row = list->item(i);
    }
    QVERIFY(row);
    QCOMPARE(row->text(), QStringLiteral("Red"));
    // The selection grows to the visible faces with this shader: face 0 is added, face 1 stays
    // selected, and the hidden face 2 is passed over.
    emit list->itemDoubleClicked(row);
    QCOMPARE(stack()->undoText(), QStringLiteral("Select Face"));
    QVERIFY(mesh->faceAt(0)->flags & KZFace::Selected);
    QVERIFY(mesh->faceAt(1)->flags & KZFace::Selected);
    QVERIFY(!(mesh->faceAt(2)->flags & KZFace::Selected));
    QVERIFY(!(mesh->faceAt(3)->flags & KZFace::Selected));
}

// A document opened from its file shows the mesh's shaders on its page at once, before the views
// have drawn (and so updated) the mesh: each once, in shader order, also from a mesh large enough
// to be read in parallel slices, whose shaders lie in different slices.
void tst_KZAttributeWidget::meshShadersListedAfterOpen_data()
{
    // The side length also picks the shape: 150 gives 150 * 150 = 22,500 faces over 151 * 151
    // vertices.
    QTest::addColumn<int>("side");  // 0: a cube, else a side x side grid
    QTest::newRow("cube") << 0;
    QTest::newRow("grid of 22,500 faces") << 150;
}

void tst_KZAttributeWidget::meshShadersListedAfterOpen()
{
    QFETCH(int, side);
    KZMeshNode *mesh = m_doc->addMesh(QStringLiteral("Painted"));
    // These are the values for the cube: red on the first two faces and no blue at all, so the
    // list must not show a blue row there. The grid branch replaces both lists.
    QVector<int> redFaces{0, 1}, blueFaces;
    if (side == 0) {
        makeCube(mesh);
    } else {
        for (int j = 0; j <= side; ++j)
            for (int i = 0; i <= side; ++i)
                mesh->appendVertex({float(i), float(j), 0.0f});
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i) {
                // Vertices lie row by row, side + 1 to a row, so b is the vertex one row above a.
                // With side 150, i = 0 and j = 1 this gives a = 151, b = 302 and the corners 151,
                // 302, 303, 152.
                const qint32 a = i + j * (side + 1), b = a + side + 1;
                const qint32 corners[4] = {a, b, b + 1, a + 1};
                mesh->appendFace(4, corners);
            }
        }
        // Red lies on the first and the last face, 0 and 22,499, and blue on two in the middle,
        // 11,250 and 11,251. Red is thus found at both ends of the mesh and still has to be listed
        // once.
        redFaces = {0, mesh->faceCount() - 1};
        blueFaces = {mesh->faceCount() / 2, mesh->faceCount() / 2 + 1};
    }
    auto *red = new KZBasicShaderNode;
    red->setName(QStringLiteral("Red"));
    m_doc->project()->addNode(red);
    auto *blue = new KZBasicShaderNode;
    blue->setName(QStringLiteral("Blue"));
    m_doc->project()->addNode(blue);
    for (int f : redFaces)
        mesh->faceAt(f)->shaderIndex = m_doc->project()->shaderIndex(red);
    for (int f : blueFaces)
        mesh->faceAt(f)->shaderIndex = m_doc->project()->shaderIndex(blue);
    // Done before saving, because the test expects the same mesh to be the current node once the
    // file has been opened.
    makeCurrent(mesh);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("painted.kzm"));
    QVERIFY(m_doc->solution()->saveAs(file));
    // Replaces the document before the file is read, so that the rows below can't be left over
    // from the mesh just painted. The old node pointers must not be used from here on.
    m_doc->solution()->newDocument();
    QVERIFY(m_doc->solution()->open(file));
    // The opened mesh has not been updated yet: its own list of used shaders is still empty.
    auto *opened = qobject_cast<KZMeshNode *>(m_doc->solution()->currentNode());
    // Guards the premise of the test: if the mesh had been updated already, a filled list would
    // prove nothing about the panel's own reading of the faces.
    QVERIFY(opened && opened->usedShaders().isEmpty());
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageMesh));
    auto *list = field<KZCustomListWidget>("mesh_list");
    QStringList rows;
    QVector<int> indices;
    for (int i = 0; i < list->count(); ++i) {
        rows << list->item(i)->text();
        indices << list->item(i)->data(Qt::UserRole).toInt();
    }
    QCOMPARE(rows.count(QStringLiteral("Red")), 1);
    QCOMPARE(rows.count(QStringLiteral("Blue")), blueFaces.isEmpty() ? 0 : 1);
    // Sorted with no equal neighbours means strictly ascending: 0, 1, 2 passes, while 0, 1, 1
    // fails on the repeated shader and 1, 0 fails on the order.
    QVERIFY2(std::is_sorted(indices.begin(), indices.end()) && std::adjacent_find(indices.begin(), indices.end()) == indices.end(),
             qPrintable(rows.join(QLatin1Char(','))));
}

void tst_KZAttributeWidget::meshModifierRowsHideAndMove()
{
    KZMeshNode *mesh = m_doc->addMesh();
    auto *sdv = new KZModSdvNode;
    auto *sym = new KZModSymNode;
    chain(*m_doc, mesh, {sdv, sym});
    // The null is a third child of the mesh but no modifier. It gets no row in the list, yet it
    // counts as a position when rows are moved: the tree holds sdv, sym, null.
    KZNullNode *child = m_doc->insert(mesh, new KZNullNode);
    makeCurrent(mesh);
    auto *list = field<KZCustomListWidget>("mesh_list2");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);

    list->item(0)->setCheckState(Qt::Unchecked);
    QVERIFY(!sdv->isVisible());
    QCOMPARE(stack()->undoText(), QStringLiteral("Set Visible"));
    stack()->undo();
    QVERIFY(sdv->isVisible());

    // The menu offers Up and Down by the tree positions, the null child included.
    KZScriptedDialogs dialogs;
    QStringList seen;
    QString choose;
    // The callback holds seen and choose by reference, so one handler serves all three menus
    // below. It notes each action with "+" or "-" for its enabled state, and returns null when no
    // text matches, which stands for closing the menu.
    dialogs.onMenu = [&](QMenu &menu) -> QAction * {
        QAction *chosen = nullptr;
        for (QAction *action : menu.actions()) {
            if (action->isSeparator())
                continue;
            seen << action->text() + (action->isEnabled() ? "+" : "-");
            if (action->text() == choose)
                chosen = action;
        }
        return chosen;
    };
    auto rowRect = [list](int row) { return list->visualItemRect(list->item(row)).center(); };
    choose = QStringLiteral("Down");
    // The last row of the list can still move down, because the null sits below it in the tree.
    // The order becomes sdv, null, sym, which is why sym is then found at child 2.
    panel()->meshModContextMenuEvent(rowRect(1));  // sym: position 1 of 3
    QCOMPARE(seen, (QStringList{"Delete+", "Up+", "Down+"}));
    QCOMPARE(mesh->item()->child(2), sym->item());
    QCOMPARE(m_doc->solution()->currentNode(), mesh);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageMesh));
    QCOMPARE(stack()->undoText(), QStringLiteral("Move Node"));

    // seen gathers entries over all calls, so it is cleared before each menu.
    seen.clear();
    choose = QStringLiteral("Up");
    panel()->meshModContextMenuEvent(rowRect(0));  // sdv: the first child
    // Up is disabled for the first child. The callback picks it all the same, and the modifier
    // must stay where it is.
    QCOMPARE(seen, (QStringList{"Delete+", "Up-", "Down+"}));
    QCOMPARE(mesh->item()->child(0), sdv->item());

    seen.clear();
    choose = QStringLiteral("Delete");
    panel()->meshModContextMenuEvent(rowRect(0));
    // Deleting by the menu leaves the mesh current and its page showing, so the list drops to one
    // row without another makeCurrent().
    QVERIFY(sdv->isDeleted());
    QCOMPARE(m_doc->solution()->currentNode(), mesh);
    QCOMPARE(list->count(), 1);
    stack()->undo();
    QVERIFY(!sdv->isDeleted());
    // Makes sure that the mesh is the shown node again before its rows are counted.
    makeCurrent(mesh);
    QCOMPARE(list->count(), 2);
    Q_UNUSED(child)
}

void tst_KZAttributeWidget::meshRememberedRowsAfterUndo()
{
    KZMeshNode *mesh = m_doc->addMesh();
    auto *sdv = new KZModSdvNode;
    auto *sym = new KZModSymNode;
    chain(*m_doc, mesh, {sdv, sym});
    makeCurrent(mesh);
    auto *list = field<KZCustomListWidget>("mesh_list2");
    // Selects the second row and then toggles the first, so the remembered row is not simply the
    // one last touched.
    list->item(1)->setSelected(true);
    QCOMPARE(panel()->selectedModifier(), sym);
    list->item(0)->setCheckState(Qt::Unchecked);
    stack()->undo();
    // The selection is asked for afresh and compared by name, because item pointers taken before
    // the undo may no longer be valid once the list has been refilled.
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->selectedItems().first()->text(), sym->name());
}

void tst_KZAttributeWidget::lockedMeshDisablesNameAndSmooth()
{
    KZMeshNode *mesh = m_doc->addMesh();
    mesh->setLocked(true);
    makeCurrent(mesh);
    QVERIFY(!field<QLineEdit>("mesh_name")->isEnabled());
    QVERIFY(!field<KZDoubleSpinBox>("mesh_smooth")->isEnabled());
    // The lock box has to stay usable on a locked mesh, since it is the way to unlock it from this
    // page.
    QVERIFY(field<QCheckBox>("mesh_lock")->isEnabled());
    QVERIFY(field<QCheckBox>("mesh_lock")->isChecked());
}

void tst_KZAttributeWidget::sdvLiveThenCommitRestoresFirstLevel()
{
    KZMeshNode *mesh = m_doc->addMesh();
    makeCube(mesh);
    auto *sdv = new KZModSdvNode;
    chain(*m_doc, mesh, {sdv});
    makeCurrent(sdv);
    const int first = sdv->level();
    auto *level = field<KZSpinBox>("sdv_level");
    QCOMPARE(level->value(), first);
    const int before = stack()->count();
    // Picks a level that differs from the present one, whatever the default is, so that the live
    // change can be seen.
    level->setValue(first == 3 ? 1 : 3);
    QCOMPARE(sdv->level(), level->value());  // live
    QCOMPARE(stack()->count(), before);
    // A second live value before the commit. The node has already moved on from its first level,
    // so the step must remember the level from before the whole edit and not the one just before
    // the commit.
    level->setValue(4);
    emit level->editingFinished();
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(stack()->undoText(), QStringLiteral("Edit SdvNode"));
    QCOMPARE(sdv->level(), 4);
    stack()->undo();
    // Back to the level from before the first change, not to the value in between.
    QCOMPARE(sdv->level(), first);
    QCOMPARE(level->value(), first);
    // An unchanged commit pushes nothing.
    emit level->editingFinished();
    QCOMPARE(stack()->count(), before + 1);
}

void tst_KZAttributeWidget::sdvCommitSpreadsToSelected()
{
    QList<KZModSdvNode *> nodes;
    for (int i = 0; i < 3; ++i) {
        KZMeshNode *mesh = m_doc->addMesh();
        nodes << addUnder(mesh, new KZModSdvNode);
    }
    // The second modifier already has the level to be typed, so it must not appear in the step.
    nodes[1]->setLevel(4);
    makeCurrent(nodes[0]);
    for (KZModSdvNode *n : nodes)
        n->setSelected(true);
    type(field<KZSpinBox>("sdv_level"), 4);
    QCOMPARE(stack()->undoText(), QStringLiteral("Edit SdvNode"));
    QList<KZNode *> targets = childTargets(stack());
    // Entries without a node are dropped before the positions are compared, so other commands in
    // the same step don't shift them.
    targets.removeAll(nullptr);
    const QStringList texts = childTexts(stack());
    QCOMPARE(texts.count(QStringLiteral("Edit SdvNode")), 2);
    // The third modifier was changed along with the edited one and comes before it; the edited one
    // is last, as on the mesh page.
    QCOMPARE(targets.value(0), nodes[2]);
    QCOMPARE(targets.value(1), nodes[0]);
    QCOMPARE(nodes[2]->level(), 4);
}

void tst_KZAttributeWidget::symCommitSpreadsOnlyMargin()
{
    auto *a = new KZModSymNode;
    auto *b = new KZModSymNode;
    addUnder(m_doc->addMesh(), a);
    addUnder(m_doc->addMesh(), b);
    makeCurrent(a);
    a->setSelected(true);
    b->setSelected(true);
    const int axisB = b->axis();
    const float marginBefore = a->margin();
    auto *margin = field<KZDoubleSpinBox>("sym_margin");
    auto *axis = field<QComboBox>("sym_combo0");
    const int before = stack()->count();
    margin->setValue(2.5);
    QCOMPARE(stack()->count(), before);  // dragging commits nothing
    {
        // Changes the axis box without its signal, so that no commit of its own runs. The modulo
        // keeps the new axis between 0 and 5: an axis of 5 goes on to 0.
        const QSignalBlocker block(axis);
        axis->setCurrentIndex(axis->findData((a->axis() + 1) % 6));
    }
    // The commit started by the margin box reads the whole page. The edited node takes both margin
    // and axis, while the other selected one takes the margin and keeps its axis.
    emit margin->editingFinished();
    QCOMPARE(stack()->undoText(), QStringLiteral("Edit SymNode"));
    QCOMPARE(a->margin(), 2.5f);
    QCOMPARE(b->margin(), 2.5f);
    QCOMPARE(a->axis(), axis->currentData().toInt());
    QCOMPARE(b->axis(), axisB);
    // One undo returns the margin of both nodes, which shows that they were changed in the same
    // step.
    stack()->undo();
    QCOMPARE(a->margin(), marginBefore);
    QCOMPARE(b->margin(), marginBefore);
}

void tst_KZAttributeWidget::symAxisWithoutItemKeepsCombo()
{
    auto *sym = new KZModSymNode;
    addUnder(m_doc->addMesh(), sym);
    makeCurrent(sym);
    auto *axis = field<QComboBox>("sym_combo0");
    // Removing the item makes 4 an axis that the box can't show. The box is then put on row 1 with
    // its signals blocked, so nothing is committed to the node by this preparation.
    axis->removeItem(axis->findData(4));
    {
        const QSignalBlocker block(axis);
        axis->setCurrentIndex(1);
    }
    sym->setAxis(4);
    panel()->setCurrentNode(sym);
    // A failed lookup must leave the row as it was and not clear the box to -1.
    QCOMPARE(axis->currentIndex(), 1);
}

void tst_KZAttributeWidget::lockedSolidifyCommitsMode()
{
    auto *sol = new KZModSolidNode;
    addUnder(m_doc->addMesh(), sol);
    sol->setLocked(true);
    makeCurrent(sol);
    QVERIFY(!field<KZDoubleSpinBox>("sol_thickness")->isEnabled());
    auto *mode = field<KZComboBox>("sol_mode");
    // The mode box is not covered by the modifier's lock: it stays enabled, and a change in it is
    // still committed, unlike the thickness field, which is disabled.
    QVERIFY(mode->isEnabled());
    // Flips between the two modes: 0 becomes 1 and 1 becomes 0, so the change is real whatever the
    // default.
    mode->setCurrentIndex(1 - sol->mode());
    QCOMPARE(stack()->undoText(), QStringLiteral("Edit SolidifyNode"));
    QCOMPARE(sol->mode(), mode->currentIndex());
}

void tst_KZAttributeWidget::boneDeformShowsSharedRows()
{
    KZMeshNode *mesh = m_doc->addMesh(QStringLiteral("Body"));
    auto *deform = addUnder(mesh, new KZModBoneDeformNode);
    // The name, parent, visible and lock widgets work as on the other modifier pages; the parent
    // button shows the mesh's name after ":: ".
    makeCurrent(deform);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageBoneDeform));
    QCOMPARE(field<QLineEdit>("bonedef_name")->text(), deform->name());
    QCOMPARE(field<KZModPushButton>("bonedef_parent")->text(), QStringLiteral(":: ") + mesh->name());
    QVERIFY(field<QAbstractButton>("bonedef_visible")->isChecked());
    QVERIFY(field<QCheckBox>("bonedef_lock"));
}

void tst_KZAttributeWidget::cubeTypingFollowsAndCommitsOnce()
{
    auto *cube = new KZPrimCubeNode;
    auto *other = new KZPrimCubeNode;
    m_doc->project()->addNode(cube);
    m_doc->project()->addNode(other);
    // Three different sizes, so that a commit writing more than y to the other cube would show up
    // in x or z.
    other->setSize(Vector3(10, 20, 30));
    makeCurrent(cube);
    cube->setSelected(true);
    other->setSelected(true);
    auto *y = field<KZDoubleSpinBox>("cube_y");
    QCOMPARE(y->value(), 50.0);
    const int before = stack()->count();
    // Highest y of the built mesh, which shows the preview, whereas cube->size() shows the stored
    // value.
    auto extentY = [cube] {
        float top = -1e9f;
        const KZMeshNode *mesh = cube->outputMesh();
        for (int v = 0; v < mesh->vertexCount(); ++v)
            top = std::max(top, mesh->vertexPosition(v).y);
        return top;
    };
    const float startTop = extentY();
    // The values a spin box passes through while "200" is typed digit by digit. Each one may
    // change the mesh, but the stored size stays at 50 and no step is pushed.
    for (int v : {2, 20, 200})
        y->setValue(v);
    QVERIFY(extentY() > startTop);  // the mesh follows the keystrokes
    QCOMPARE(cube->size().y, 50.0f);
    QCOMPARE(stack()->count(), before);
    emit y->editingFinished();
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(stack()->undoText(), QStringLiteral("Edit Cube"));
    QCOMPARE(cube->size(), Vector3(50, 200, 50));
    // Of the edited size just y is passed on: (10, 20, 30) becomes (10, 200, 30).
    QCOMPARE(other->size(), Vector3(10, 200, 30));
    // A second commit finds the node already at 200 and must not add a step, as happens when Enter
    // is followed by a loss of focus.
    emit y->editingFinished();
    QCOMPARE(stack()->count(), before + 1);
    stack()->undo();
    QCOMPARE(cube->size().y, 50.0f);
    QCOMPARE(y->value(), 50.0);
}

void tst_KZAttributeWidget::countOffsetsAndNewValues()
{
    auto *cylinder = new KZPrimCylinderNode;
    m_doc->project()->addNode(cylinder);
    makeCurrent(cylinder);
    QCOMPARE(field<KZDoubleSpinBox>("cylinder_height")->value(), 50.0);
    QCOMPARE(field<KZDoubleSpinBox>("cylinder_radius")->value(), 25.0);
    QCOMPARE(field<KZSpinBox>("cylinder_rings")->value(), 2);
    QCOMPARE(field<KZSpinBox>("cylinder_sectors")->value(), 12);
    // Set on the node directly, so the page has to be filled again by the next line before the new
    // counts can be read.
    QVERIFY(cylinder->setParameters(50, 25, 5, 13));
    panel()->setCurrentNode(cylinder);
    // The page shows two rings fewer than the cylinder has rows: 5 rows appear as 3, and typing 4
    // stores 6. Filling and committing must use the same offset, or each commit would change the
    // count.
    QCOMPARE(field<KZSpinBox>("cylinder_rings")->value(), 3);
    type(field<KZSpinBox>("cylinder_rings"), 4);
    QCOMPARE(cylinder->rows(), 6);
    QCOMPARE(stack()->undoText(), QStringLiteral("Edit Cylinder"));

    auto *sphere = new KZPrimSphereNode;
    m_doc->project()->addNode(sphere);
    makeCurrent(sphere);
    QCOMPARE(field<KZDoubleSpinBox>("sphere_radius")->value(), 25.0);
    QCOMPARE(field<KZSpinBox>("sphere_rings")->value(), 15);
    QCOMPARE(field<KZSpinBox>("sphere_sectors")->value(), 24);
    QVERIFY(sphere->setParameters(25, 15, 13));
    panel()->setCurrentNode(sphere);
    // The sphere's offset is one: a third parameter of 13 is shown as 12 sectors.
    QCOMPARE(field<KZSpinBox>("sphere_sectors")->value(), 12);
}

void tst_KZAttributeWidget::torusUndoRefillsPage()
{
    auto *torus = new KZPrimTorusNode;
    m_doc->project()->addNode(torus);
    makeCurrent(torus);
    auto *outer = field<KZDoubleSpinBox>("torus_outerradius");
    auto *rings = field<KZSpinBox>("torus_rings");
    QCOMPARE(outer->value(), 15.0);
    // The "outer radius" field holds the radius of the tube, so it is compared with tubeRadius().
    type(outer, 20.0);
    type(rings, 40);
    QCOMPARE(torus->tubeRadius(), 20.0f);
    QCOMPARE(torus->rings(), 40);
    // Each typed value was a step of its own, so two undos are needed to reach the defaults, 15
    // and 32. The page has to stay on the torus and show them again.
    stack()->undo();
    stack()->undo();
    QCOMPARE(torus->tubeRadius(), 15.0f);
    QCOMPARE(torus->rings(), 32);
    QCOMPARE(outer->value(), 15.0);
    QCOMPARE(rings->value(), 32);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageTorus));
}

void tst_KZAttributeWidget::undoAndRedoShowTheEditedNode_data()
{
    QTest::addColumn<EditNode>("edit");
    QTest::addColumn<int>("page");
    // Goes through the solution and not straight to the stack. The rows capture this function by
    // value, because they run after the data function has returned.
    const auto push = [](Document &doc, QUndoCommand *command) { doc.solution()->pushCommand(command); };
    QTest::newRow("symmetry") << EditNode([push](Document &doc, QWidget &) -> KZNode * {
        auto *sym = new KZModSymNode;
        doc.project()->addNode(sym);
        // Taken before the change, since the command receives the earlier parameters while the
        // node already holds the new ones.
        const KZModSymParam previous = sym->param();
        sym->applyParam({2.0f, previous.crossing, previous.axis});
        push(doc, new editModSymCommand(sym, previous));
        return sym;
    }) << int(kzattributewidget::PageSym);
    QTest::newRow("subdivision") << EditNode([push](Document &doc, QWidget &) -> KZNode * {
        auto *sdv = new KZModSdvNode;
        doc.project()->addNode(sdv);
        const KZModSdvParam previous = sdv->param();
        KZModSdvParam next = previous;
        next.level = 3;
        sdv->setParam(next);
        push(doc, new editModSdvCommand(sdv, previous));
        return sdv;
    }) << int(kzattributewidget::PageSdv);
    QTest::newRow("cube") << EditNode([push](Document &doc, QWidget &) -> KZNode * {
        auto *cube = new KZPrimCubeNode;
        doc.project()->addNode(cube);
        push(doc, new editPrimCubeCommand(cube, Vector3(3, 3, 3)));
        return cube;
    }) << int(kzattributewidget::PageCube);
    QTest::newRow("material") << EditNode([push](Document &doc, QWidget &tiles) -> KZNode * {
        KZBasicShaderNode *material = addMaterial(doc, tiles, QStringLiteral("Paint"));
        KZBasicShaderNode values;
        // Starts from a copy of the material's values, so that the edit differs from it in the
        // diffuse colour alone.
        values.assignValues(*material);
        values.diffuse = Qt::red;
        push(doc, new editShaderNodeCommand(material, &values));
        return material;
    }) << int(kzattributewidget::PageBasicShader);
    QTest::newRow("file texture") << EditNode([push](Document &doc, QWidget &tiles) -> KZNode * {
        auto *tile = new KZTextureItem(&tiles);
        // A texture node is created by its tile, and the tile sits on the widget passed in, so
        // that widget must outlive the edit.
        KZTextureNode *texture = tile->createTextureNode(N_FILETEXTURE);
        doc.project()->addNode(texture);
        push(doc, new editTextureFilenameCommand(qobject_cast<KZFileTextureNode *>(texture),
                                                 QStringLiteral("/nowhere/missing.png")));
        return texture;
    }) << int(kzattributewidget::PageFileTexture);
    QTest::newRow("embedded texture") << EditNode([push](Document &doc, QWidget &tiles) -> KZNode * {
        KZTextureNode *texture = addTexture(doc, tiles, QStringLiteral("Skin"));
        QImage image(2, 2, QImage::Format_ARGB32);
        image.fill(Qt::green);
        push(doc, new remakeEmbeddedTextureCommand(qobject_cast<KZEmbeddedTextureNode *>(texture), image));
        return texture;
    }) << int(kzattributewidget::PageEmbeddedTexture);
}

// Undo and redo of a node's edit show that node's page, also while the panel showed another node
// (and the document's current node is that other one).
void tst_KZAttributeWidget::undoAndRedoShowTheEditedNode()
{
    QFETCH(EditNode, edit);
    QFETCH(int, page);
    // Holds the tiles of the material and texture rows; it is declared out here so that it lasts
    // through both the undo and the redo.
    QWidget tiles;
    KZMeshNode *other = m_doc->addMesh(QStringLiteral("Other"));
    KZNode *node = edit(*m_doc, tiles);
    // Undo comes first, since there is nothing to redo before it. The other mesh is made current
    // before each of the two, so the page really has to change both times.
    for (const bool undo : {true, false}) {
        makeCurrent(other);
        QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageMesh));
        if (undo)
            stack()->undo();
        else
            stack()->redo();
        QCOMPARE(panel()->currentPage(), page);
        QCOMPARE(panel()->shownObject(), node);
    }
}

namespace {

// A mesh with an anchor modifier over two bones, B being the child of A. The containers are
// created by the member initialisers, which run before the constructor's body, so the body can use
// them at once. The order in the body matters: bones first, then the anchor's bone list, then the
// anchor below the mesh, and updateAnchors() last, after which the tests can fetch a box for each
// bone.
struct AnchorScene
{
    explicit AnchorScene(Document &doc)
    {
        mesh = doc.addMesh();
        doc.project()->addNode(skeleton);
        a = addBone(skeleton, QStringLiteral("A"), Vector3());
        b = addBone(skeleton, QStringLiteral("B"), Vector3(0, 0, -100), 1.0f, a);
        anchor->addBone(a, false);
        anchor->addBone(b, false);
        chain(doc, mesh, {anchor});
        anchor->updateAnchors();
    }
    KZMeshNode *mesh = nullptr;
    KZBoneContainer *skeleton = new KZBoneContainer;
    KZBone *a = nullptr;
    KZBone *b = nullptr;
    KZModAnchorNode *anchor = new KZModAnchorNode;
};

// Runs the anchor menu on the row and chooses the action with that object name (and, for "Add",
// that text); returns the menu's actions (sub-menu included) as "name:text" with a "-" when
// disabled.
QStringList runAnchorMenu(kzattributewidget *panel, int row, const QString &name, const QString &text = QString())
{
    KZScriptedDialogs dialogs;
    QStringList seen;
    dialogs.onMenu = [&](QMenu &menu) -> QAction * {
        QAction *chosen = nullptr;
        QList<QAction *> actions = menu.actions();
        // Runs by index because the list grows inside the loop: the entries of a sub-menu are
        // appended and visited later, so they come after the top-level ones in the result. The
        // entry that opens the sub-menu is itself not recorded.
        for (int i = 0; i < actions.size(); ++i) {
            QAction *action = actions.at(i);
            if (action->menu()) {
                actions += action->menu()->actions();
                continue;
            }
            seen << action->objectName() + QLatin1Char(':') + action->text() + (action->isEnabled() ? "" : "-");
            if (action->objectName() == name && (text.isEmpty() || action->text() == text))
                chosen = action;
        }
        return chosen;
    };
    auto *list = panel->findChild<KZCustomListWidget *>(QStringLiteral("anchor_list0"));
    // A row outside the list, such as -1, becomes a point left of and above the items, which
    // stands for a click beside the rows.
    const QPoint p = row >= 0 && row < list->count() ? list->visualItemRect(list->item(row)).center()
                                                      : QPoint(-5, -5);
    panel->modAnchorContextMenu(p);
    return seen;
}

} // namespace

void tst_KZAttributeWidget::anchorCopyAndPasteReflect()
{
    AnchorScene scene(*m_doc);
    makeCurrent(scene.anchor);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageAnchor));
    auto *list = field<KZCustomListWidget>("anchor_list0");
    QCOMPARE(list->count(), 2);
    QVERIFY(!field<KZComboBox>("anchor_combo0")->isEnabled());
    QVERIFY(field<QCheckBox>("anchor_check0")->isHidden());

    KZMeshNode *boxA = scene.anchor->anchorMesh(scene.a);
    KZMeshNode *boxB = scene.anchor->anchorMesh(scene.b);
    QVERIFY(boxA && boxB);
    QCOMPARE(boxA->vertexCount(), 8);
    // Copy A: the payload is the count and the eight corners.
    runAnchorMenu(panel(), 0, QStringLiteral("CopyGeometry"));
    const QByteArray payload = QApplication::clipboard()->mimeData()->data(QStringLiteral("application/kzvec3array"));
    // The count takes 4 bytes and each of the eight corners 3 doubles, 24 bytes: 4 + 192 = 196.
    // The first four bytes are the count in big-endian order.
    QCOMPARE(payload.size(), 196);
    QCOMPARE(payload.left(4), QByteArray::fromHex("00000008"));

    // Paste reflected onto B: pairs swapped, x negated; one "Paste" of eight "Move Vertex".
    const QVector<Vector3> points = eightPoints();
    setClipboardPayload(boxPayload(8, points));
    const QStringList seen = runAnchorMenu(panel(), 1, QStringLiteral("PasteReflect"));
    QVERIFY2(seen.contains(QStringLiteral("PasteReflect:Paste Reflect")), qPrintable(seen.join(',')));
    QCOMPARE(stack()->undoText(), QStringLiteral("Paste"));
    QCOMPARE(childTexts(stack()), QStringList(QVector<QString>(8, QStringLiteral("Move Vertex")).toList()));
    for (int i = 0; i < 8; ++i) {
        // i ^ 1 swaps neighbours: 0 with 1, 2 with 3 and so on. Corner 0 takes point 1, (2, 2, 4),
        // and with x negated ends up at (-2, 2, 4).
        const Vector3 from = points.at(i ^ 1);
        QCOMPARE(boxB->vertexPosition(i), Vector3(-from.x, from.y, from.z));
    }
    // The same clipboard content pasted plainly: the corners take the points in order, and nothing
    // of the reflected paste remains.
    runAnchorMenu(panel(), 1, QStringLiteral("PasteGeometry"));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(boxB->vertexPosition(i), points.at(i));
}

void tst_KZAttributeWidget::anchorBoneMenuAddsAndDeletes()
{
    AnchorScene scene(*m_doc);
    KZBone *c = addBone(scene.skeleton, QStringLiteral("C"), Vector3(50, 0, 0));
    makeCurrent(scene.anchor);
    auto *list = field<KZCustomListWidget>("anchor_list0");
    QStringList seen = runAnchorMenu(panel(), 0, QStringLiteral("Delete"));
    // The action's text already contains "Delete:A" and the helper puts the object name in front,
    // hence the doubled word.
    QCOMPARE(seen.first(), QStringLiteral("Delete:Delete:A"));
    // The Add sub-menu lists bones of the skeleton that the anchor does not have yet: C is
    // offered, B is not.
    QVERIFY(seen.contains(QStringLiteral("Add:C")));
    QVERIFY(!seen.contains(QStringLiteral("Add:B")));
    QCOMPARE(stack()->undoText(), QStringLiteral("Edit Anchor"));
    QVERIFY(!scene.anchor->hasBone(scene.a));
    QCOMPARE(list->count(), 1);
    // Undo has to bring back the bone and its row, and it leaves the anchor with A and B for the
    // second half of the test.
    stack()->undo();
    QVERIFY(scene.anchor->hasBone(scene.a));
    QCOMPARE(list->count(), 2);

    // Away from a row only the Add sub-menu is offered.
    seen = runAnchorMenu(panel(), -1, QStringLiteral("Add"), QStringLiteral("C"));
    QCOMPARE(seen, QStringList{QStringLiteral("Add:C")});
    // Adding C makes three rows: A, B and C.
    QVERIFY(scene.anchor->hasBone(c));
    QCOMPARE(list->count(), 3);
}

void tst_KZAttributeWidget::anchorBoneMenuOffersTheBonePanelsSkeleton()
{
    AnchorScene scene(*m_doc);
    auto *other = new KZBoneContainer;
    m_doc->project()->addNode(other);
    addBone(other, QStringLiteral("Z"), Vector3(50, 0, 0));
    m_doc->window->boneWidget()->setCurrentNode(other);
    // The current bone belongs to the anchor's skeleton; the bone panel's page comes first.
    m_doc->solution()->setCurrentBone(scene.a);
    makeCurrent(scene.anchor);
    // No action has this text, so nothing is chosen and the call just collects what the menu
    // offers.
    const QStringList seen = runAnchorMenu(panel(), -1, QStringLiteral("Add"), QStringLiteral("nothing"));
    QCOMPARE(seen, QStringList{QStringLiteral("Add:Z")});
}

void tst_KZAttributeWidget::lockedAnchorShowsNothing()
{
    AnchorScene scene(*m_doc);
    scene.anchor->setLocked(true);
    makeCurrent(scene.anchor);
    // A locked anchor lists no bones even though the scene gave it two, and its menu must not open
    // at all: the scripted dialogs record no question.
    QCOMPARE(field<KZCustomListWidget>("anchor_list0")->count(), 0);
    KZScriptedDialogs dialogs;
    panel()->modAnchorContextMenu(QPoint(1, 1));
    QVERIFY(dialogs.asked.isEmpty());
}

void tst_KZAttributeWidget::malformedPayloadsDisablePaste_data()
{
    QTest::addColumn<QByteArray>("payload");
    const QVector<Vector3> points = eightPoints();
    // Cut to 100 of 196 bytes, in the middle of the points.
    QTest::newRow("short") << boxPayload(8, points).left(100);
    // One point's worth of bytes too many: 196 + 24 = 220, while the count still says 8.
    QTest::newRow("long") << boxPayload(8, points) + QByteArray(24, '\0');
    QVector<Vector3> seven = points;
    seven.removeLast();
    // Consistent in itself, 4 + 7 * 24 = 172 bytes for a count of 7, but a box has eight corners.
    QTest::newRow("count 7") << boxPayload(7, seven);
    QByteArray wrongCount = boxPayload(8, points);
    // Byte 3 is the lowest byte of the big-endian count, so this turns 8 into 7 and leaves the
    // size at 196. A check of the size alone would accept it.
    wrongCount[3] = 7;
    QTest::newRow("count 7 with eight points") << wrongCount;
    QVector<Vector3> nan = points;
    // Size and count are right in this row and in the infinite one, so they can be refused just by
    // looking at the coordinates.
    nan[3].y = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("NaN coordinate") << boxPayload(8, nan);
    QVector<Vector3> inf = points;
    inf[5].z = std::numeric_limits<float>::infinity();
    QTest::newRow("infinite coordinate") << boxPayload(8, inf);
}

void tst_KZAttributeWidget::malformedPayloadsDisablePaste()
{
    QFETCH(QByteArray, payload);
    AnchorScene scene(*m_doc);
    makeCurrent(scene.anchor);
    KZMeshNode *boxB = scene.anchor->anchorMesh(scene.b);
    // Copies the corners beforehand, so that a paste that moved vertices without pushing a step
    // would be noticed too.
    QVector<Vector3> before;
    for (int i = 0; i < boxB->vertexCount(); ++i)
        before << boxB->vertexPosition(i);
    setClipboardPayload(payload);
    QVERIFY(!kzattributewidget::anchorClipboardPastable());
    const int steps = stack()->count();
    // The helper returns the paste action although it is disabled; what counts are the "-" marks
    // in the list it collected.
    const QStringList seen = runAnchorMenu(panel(), 1, QStringLiteral("PasteGeometry"));
    QVERIFY(seen.contains(QStringLiteral("PasteGeometry:Paste Geometry-")));
    QVERIFY(seen.contains(QStringLiteral("PasteReflect:Paste Reflect-")));
    // The handler itself refuses the payload too.
    QAction forced;
    forced.setObjectName(QStringLiteral("PasteReflect"));
    // The handler finds its bone through the handle stored in the action. Giving it a valid one
    // for B leaves the payload as the reason for refusing.
    forced.setData(QVariant::fromValue(KZNodeRegistry::handleOf(scene.b)));
    panel()->modAnchorMenuDone(&forced);
    // Neither the choice from the menu nor the direct call may have added a step.
    QCOMPARE(stack()->count(), steps);
    for (int i = 0; i < boxB->vertexCount(); ++i)
        QCOMPARE(boxB->vertexPosition(i), before.at(i));
}

KZ_TEST(tst_KZAttributeWidget)
#include "tst_kzattributewidget.moc"
