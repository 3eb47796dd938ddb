/*
 * Runs the attribute panel through a table in which each row holds a factory for an object, the
 * page expected, the field names to find, and one edit with its undo text and a reader for the
 * stored value. One test body serves all the rows, so covering a further page takes a row and not
 * a new test. The body makes the object, checks the page, commits the edit and goes through undo
 * and redo, comparing stored with shown values on the way. A second test covers the pages that
 * have no edit and the numbering of the page stack.
 */
#include "kzattributefixture.h"
#include "kzmaterialfixture.h"
#include "kztest.h"

#include "modifiers/kzmodanchornode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodhairnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "primitives/kzprim3dtextnode.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztaggroup.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "scene/kzblueprint.h"
#include "scene/kzcontainernode.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"
#include "ui/kzattributepage.h"
#include "ui/kzattributewidget.h"
#include "ui/kzmainwidget.h"
#include "undo/kztagcommands.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QUndoStack>

#include <functional>

using namespace kzscene;

namespace {

using PagesPanel = kzattributewidget;
// Makes an object of one kind in the document and makes it the current one of its kind.
using PagesMakeObject = std::function<KZNode *(Document &, QWidget &tiles)>;
// The stored value that the edited field shows.
using PagesReadValue = std::function<QVariant(KZNode *)>;

// Containers and tags are reached through separate casts, so one reader serves the rename rows of
// both. Any other kind gives an invalid QVariant instead of a name.
QVariant pagesNameOf(KZNode *node)
{
    if (auto *container = qobject_cast<KZContainerNode *>(node))
        return container->name();
    if (auto *tag = qobject_cast<KZTagBase *>(node))
        return tag->name();
    return QVariant();
}

// The value a field shows, as the stored value reads.
QVariant pagesShownValue(QWidget *field)
{
    // The two spin box classes are siblings under QAbstractSpinBox, so neither cast can take the
    // other's widget. The double returned here is also what makes pagesSame compare with a
    // tolerance.
    if (auto *d = qobject_cast<QDoubleSpinBox *>(field))
        return d->value();
    if (auto *n = qobject_cast<QSpinBox *>(field))
        return n->value();
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return line->text();
    if (auto *check = qobject_cast<QCheckBox *>(field))
        return check->isChecked();
    // A widget of another kind gives an invalid QVariant, so a row can only edit a field of the
    // four kinds above.
    return QVariant();
}

// Whether a shown and a stored value agree: numbers to the boxes' rounding, others exactly.
bool pagesSame(const QVariant &a, const QVariant &b)
{
    // One double on either side is enough to choose the tolerance, so a float widened by a reader
    // can be held against a box's rounded value. For example 33.0 and 33.00005 agree, as they
    // differ by 0.00005, while 33.0 and 33.001 do not.
    if (a.userType() == QMetaType::Double || b.userType() == QMetaType::Double)
        return qAbs(a.toDouble() - b.toDouble()) < 1e-4;
    return a == b;
}

// Edits the field as a user commits it: types the value and leaves, or clicks the check box.
void pagesCommit(QWidget *field, const QVariant &value)
{
    if (auto *d = qobject_cast<QDoubleSpinBox *>(field)) {
        // setValue clamps to the box's range and rounds to its decimals, so a row's value has to
        // fit the box or the stored value will not match it later.
        d->setValue(value.toDouble());
        // setValue emits valueChanged but not editingFinished, which Qt sends on Enter or when the
        // focus leaves. The signal is emitted by hand to stand for that.
        emit d->editingFinished();
    } else if (auto *n = qobject_cast<QSpinBox *>(field)) {
        n->setValue(value.toInt());
        emit n->editingFinished();
    } else if (auto *line = qobject_cast<QLineEdit *>(field)) {
        // setText emits textChanged but not textEdited, so a page sees this edit through the
        // former or through the editingFinished below.
        line->setText(value.toString());
        emit line->editingFinished();
    } else if (auto *check = qobject_cast<QCheckBox *>(field)) {
        // A click toggles the box and the value is not looked at, so a row that edits a check box
        // has to give the opposite of the starting state.
        check->click();
    }
}

// A node added to the project and made current through the main window.
template <typename T>
PagesMakeObject pagesNode(std::function<void(T *)> setup = nullptr)
{
    // The setup is captured by copy because the returned factory is kept in the test table and
    // runs long after this call has returned.
    return [setup](Document &doc, QWidget &) -> KZNode * {
        auto *made = new T;
        // An empty std::function tests as false, so the default of nullptr skips this. A setup
        // runs before the node is added and selected, so the panel first shows the node with the
        // setup already applied.
        if (setup)
            setup(made);
        doc.project()->addNode(made);
        // Selecting is the only step here that can bring up the node's page, as this factory never
        // addresses the panel itself.
        doc.solution()->selectNode(made);
        return made;
    };
}

// A modifier stacked on a new mesh and made current.
template <typename T>
PagesMakeObject pagesModifier()
{
    return [](Document &doc, QWidget &) -> KZNode * {
        KZMeshNode *mesh = doc.addMesh();
        auto *made = new T;
        // The modifier is placed by the tree item of its mesh, which is why each modifier row
        // makes a mesh first.
        doc.project()->insertModifier(mesh->item(), made, true);
        // The modifier has to be the current node and not the mesh, or the panel would show the
        // wrong object and the body's shownObject check would fail.
        doc.solution()->selectNode(made);
        return made;
    };
}

// A tag put on a new mesh through "Add Tag" and made the current tag.
template <typename T>
PagesMakeObject pagesTag()
{
    return [](Document &doc, QWidget &) -> KZNode * {
        KZMeshNode *mesh = doc.addMesh();
        auto *made = new T;
        // A known name different from "Renamed" matters to the rename rows, whose starting and
        // typed values must not be equal.
        made->setName(QStringLiteral("Tag"));
        mesh->addTag(made);
        // This step is on the stack before the test body counts, so the edit is still measured as
        // one more step, and the body's single undo takes back the edit and leaves the tag in
        // place.
        doc.solution()->pushCommand(new addTagCommand(mesh, made));
        made->setSelected(true);
        // The solution's current tag and the object the panel shows are set by separate calls. The
        // node factories make do with selectNode instead.
        doc.solution()->setCurrentTag(made);
        doc.window->attributeWidget()->setCurrentNode(made);
        return made;
    };
}

} // namespace

// Qt Test keeps row values by meta type, so both function types must be declared before they can
// be used as columns. The macro specialises a Qt template and therefore has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(PagesMakeObject)
Q_DECLARE_METATYPE(PagesReadValue)

// Every page of the attribute panel from one table: the object of each kind shows its page with
// its fields, an edit of one field pushes one step with its text, and undo takes the stored value
// back with the panel showing it again.
class tst_KZAttributePages : public QObject, protected kzattribute::Fixture
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each row as well as before each plain test, so no object,
    // selection or undo step carries over from one row to the next.
    void init()
    {
        makeDocument();
        m_tiles = std::make_unique<QWidget>();
    }
    void cleanup()
    {
        // Undoes init in reverse order: the tiles widget, which two factories hand to addMaterial
        // and addTexture together with the document, goes while the document still exists.
        m_tiles.reset();
        dropDocument();
    }

    // Qt Test pairs this slot with the next one by the _data suffix and calls it first to fill the
    // table, so the two must be renamed together.
    void everyPageShowsEditsAndUndoes_data();
    void everyPageShowsEditsAndUndoes();
    void pagesOfNoEditShowTheirFields();

private:
    // The widget has no parent, so this pointer is what deletes it.
    std::unique_ptr<QWidget> m_tiles;
};

void tst_KZAttributePages::everyPageShowsEditsAndUndoes_data()
{
    // Each row streams its values in this column order, and the QFETCH lines of the body repeat
    // these names and types, so a change here has to be made in all three places.
    QTest::addColumn<PagesMakeObject>("make");
    QTest::addColumn<int>("page");
    // The list need not be complete: the body only checks that each widget named in it can be
    // found on the page.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<PagesReadValue>("stored");

    // A streamed value must have exactly the column's type. The plain function is converted here
    // for that reason, just as the rows wrap their lambdas and cast the page enumerators to int.
    const PagesReadValue name = pagesNameOf;
    const QVariant renamed = QStringLiteral("Renamed");
    // Renames are recorded under one text for nodes and another for tags. The shader and texture
    // rows use the node text.
    const QString renameNode = QStringLiteral("Rename Node");
    const QString renameTag = QStringLiteral("Rename Tag");
    // The angle is widened to double so that the comparison with 33.0 goes by tolerance and not by
    // exact equality.
    auto meshSmooth = [](KZNode *n) { return QVariant(double(qobject_cast<KZMeshNode *>(n)->smoothAngle())); };

    // The mesh comes from the document's addMesh, so this row has a factory of its own in place of
    // pagesNode, which creates the node with new.
    QTest::newRow("mesh") << PagesMakeObject([](Document &doc, QWidget &) -> KZNode * {
        KZMeshNode *mesh = doc.addMesh();
        doc.solution()->selectNode(mesh);
        return mesh;
    }) << int(PagesPanel::PageMesh) << QStringList{"mesh_name", "mesh_visible", "mesh_lock", "mesh_smooth", "mesh_list", "mesh_list2"}
                          << "mesh_smooth" << QVariant(33.0) << "Edit MeshNode" << PagesReadValue(meshSmooth);
    QTest::newRow("null") << pagesNode<KZNullNode>() << int(PagesPanel::PageNull) << QStringList{"null_name"} << "null_name"
                          << renamed << renameNode << name;
    // The page and field names do not follow the node's type here: a bone container is shown on
    // PageRootBone, and its fields start with "ctrl_".
    QTest::newRow("bone container") << pagesNode<KZBoneContainer>() << int(PagesPanel::PageRootBone)
                                    << QStringList{"ctrl_name", "ctrl_visible", "ctrl_enable"} << "ctrl_name"
                                    << renamed << renameNode << name;
    // Typing 120 into cube_x must arrive in size().x. Reading that one component makes the row
    // fail if the field is wired to another axis.
    QTest::newRow("cube") << pagesNode<KZPrimCubeNode>() << int(PagesPanel::PageCube)
                          << QStringList{"cube_name", "cube_visible", "cube_lock", "cube_x", "cube_y", "cube_z"}
                          << "cube_x" << QVariant(120.0) << "Edit Cube"
                          << PagesReadValue([](KZNode *n) { return QVariant(double(qobject_cast<KZPrimCubeNode *>(n)->size().x)); });
    QTest::newRow("cylinder") << pagesNode<KZPrimCylinderNode>() << int(PagesPanel::PageCylinder)
                              << QStringList{"cylinder_name", "cylinder_height", "cylinder_radius", "cylinder_rings",
                                             "cylinder_sectors"}
                              << "cylinder_height" << QVariant(77.0) << "Edit Cylinder"
                              << PagesReadValue([](KZNode *n) {
                                     return QVariant(double(qobject_cast<KZPrimCylinderNode *>(n)->height()));
                                 });
    QTest::newRow("plane") << pagesNode<KZPrimPlaneNode>() << int(PagesPanel::PagePlane)
                           << QStringList{"plane_name", "plane_x", "plane_y", "plane_u", "plane_v"} << "plane_name"
                           << renamed << renameNode << name;
    QTest::newRow("sphere") << pagesNode<KZPrimSphereNode>() << int(PagesPanel::PageSphere)
                            << QStringList{"sphere_name", "sphere_radius", "sphere_rings", "sphere_sectors"}
                            << "sphere_name" << renamed << renameNode << name;
    QTest::newRow("torus") << pagesNode<KZPrimTorusNode>() << int(PagesPanel::PageTorus)
                           << QStringList{"torus_name", "torus_radius", "torus_outerradius", "torus_rings",
                                          "torus_sectors"}
                           << "torus_name" << renamed << renameNode << name;
    // Text compares exactly, since neither side is a double, so "Hello" has to be stored without
    // any change of case or spacing.
    QTest::newRow("3D text") << pagesNode<KZPrim3DTextNode>() << int(PagesPanel::Page3DText)
                             << QStringList{"font_name", "font_text", "font_font", "font_bold", "font_italic",
                                            "font_segment", "font_align", "font_depth"}
                             << "font_text" << QVariant(QStringLiteral("Hello")) << "Edit 3DText"
                             << PagesReadValue([](KZNode *n) { return QVariant(qobject_cast<KZPrim3DTextNode *>(n)->text()); });
    // The level typed has to be one the box accepts and one the node does not start with.
    QTest::newRow("subdivision") << pagesModifier<KZModSdvNode>() << int(PagesPanel::PageSdv)
                                 << QStringList{"sdv_name", "sdv_parent", "sdv_level", "sdv_tri", "sdv_divtag",
                                                "sdv_interpolation"}
                                 << "sdv_level" << QVariant(3) << "Edit SdvNode"
                                 << PagesReadValue([](KZNode *n) { return QVariant(qobject_cast<KZModSdvNode *>(n)->param().level); });
    QTest::newRow("symmetry") << pagesModifier<KZModSymNode>() << int(PagesPanel::PageSym)
                              << QStringList{"sym_name", "sym_margin", "sym_crossing", "sym_combo0"} << "sym_margin"
                              << QVariant(1.5) << "Edit SymNode"
                              << PagesReadValue([](KZNode *n) { return QVariant(double(qobject_cast<KZModSymNode *>(n)->margin())); });
    // The negative thickness also checks the box's lower limit: if the box stopped at 0, the
    // stored value would be 0 and miss -2.0 by 2.
    QTest::newRow("solidify") << pagesModifier<KZModSolidNode>() << int(PagesPanel::PageSolidify)
                              << QStringList{"sol_name", "sol_thickness", "sol_mode"} << "sol_thickness"
                              << QVariant(-2.0) << "Edit SolidifyNode"
                              << PagesReadValue([](KZNode *n) {
                                     return QVariant(double(qobject_cast<KZModSolidNode *>(n)->thickness()));
                                 });
    QTest::newRow("ffd") << pagesModifier<KZModFFDNode>() << int(PagesPanel::PageFFD)
                         << QStringList{"ffd_name", "ffd_height", "ffd_width", "ffd_depth", "ffd_x", "ffd_y", "ffd_z"}
                         << "ffd_name" << renamed << renameNode << name;
    QTest::newRow("pipe") << pagesModifier<KZModPipeNode>() << int(PagesPanel::PagePipe)
                          << QStringList{"pipe_name", "pipe_radius", "pipe_sectors", "pipe_offset", "pipe_blend",
                                         "pipe_mode", "pipe_cap"}
                          << "pipe_name" << renamed << renameNode << name;
    QTest::newRow("cloner") << pagesModifier<KZModClonerNode>() << int(PagesPanel::PageCloner)
                            << QStringList{"cloner_name", "cloner_mode", "cloner_count", "cloner_MX", "cloner_RY",
                                           "cloner_SZ"}
                            << "cloner_name" << renamed << renameNode << name;
    QTest::newRow("hair") << pagesModifier<KZModHairNode>() << int(PagesPanel::PageHair) << QStringList{"hair_name", "hair_parent"}
                          << "hair_name" << renamed << renameNode << name;
    QTest::newRow("bone deform") << pagesModifier<KZModBoneDeformNode>() << int(PagesPanel::PageBoneDeform)
                                 << QStringList{"bonedef_name", "bonedef_parent"} << "bonedef_name" << renamed
                                 << renameNode << name;
    QTest::newRow("anchor") << pagesModifier<KZModAnchorNode>() << int(PagesPanel::PageAnchor)
                            << QStringList{"anchor_name", "anchor_combo0", "anchor_check0", "anchor_list0"}
                            << "anchor_name" << renamed << renameNode << name;
    // The commit toggles the check box, so expecting false relies on a new node holding true. The
    // body's check that the starting value differs stops the row if that ever changes.
    QTest::newRow("bool") << pagesNode<KZBoolNodeContainer>() << int(PagesPanel::PageBool) << QStringList{"bool_name", "bool_bool"}
                          << "bool_bool" << QVariant(false) << "Set Bool"
                          << PagesReadValue([](KZNode *n) { return QVariant(qobject_cast<KZBoolNodeContainer *>(n)->data()); });
    QTest::newRow("int") << pagesNode<KZIntNodeContainer>() << int(PagesPanel::PageInt) << QStringList{"int_name", "int_int"}
                         << "int_int" << QVariant(7) << "Set Int"
                         << PagesReadValue([](KZNode *n) { return QVariant(qobject_cast<KZIntNodeContainer *>(n)->data()); });
    // 3.5 has an exact binary form, so going from the box's double to the stored value and back to
    // double loses nothing.
    QTest::newRow("float") << pagesNode<KZFloatNodeContainer>() << int(PagesPanel::PageFloat)
                           << QStringList{"float_name", "float_float"} << "float_float" << QVariant(3.5) << "Set Float"
                           << PagesReadValue([](KZNode *n) {
                                  return QVariant(double(qobject_cast<KZFloatNodeContainer *>(n)->data()));
                              });
    QTest::newRow("blueprint") << pagesNode<KZBluePrint>() << int(PagesPanel::PageBluePrint)
                               << QStringList{"print_name", "print_combo0", "print_combo3", "print_alpha"}
                               << "print_name" << renamed << renameNode << name;
    // The tag rows start here. Their factory also makes a mesh to carry the tag, and a rename has
    // to be recorded with the tag text.
    QTest::newRow("selection tag") << pagesTag<KZTagSelection>() << int(PagesPanel::PageSelectionTag)
                                   << QStringList{"tagsel_name", "tagsel_btn0", "tagsel_btn1", "tagsel_btn2", "tagsel_edit"}
                                   << "tagsel_name" << renamed << renameTag << name;
    QTest::newRow("text tag") << pagesTag<KZTagText>() << int(PagesPanel::PageTextTag) << QStringList{"tagtext_name", "tagtext_edit"}
                              << "tagtext_edit" << QVariant(QStringLiteral("hello")) << "Edit Text"
                              << PagesReadValue([](KZNode *n) { return QVariant(qobject_cast<KZTagText *>(n)->text()); });
    QTest::newRow("morph tag") << pagesTag<KZTagMorph>() << int(PagesPanel::PageMorphTag)
                               << QStringList{"tagmorph_name", "morphContents"} << "tagmorph_name" << renamed << renameTag
                               << name;
    QTest::newRow("normal tag") << pagesTag<KZTagNormal>() << int(PagesPanel::PageNormalTag) << QStringList{"tagnormal_name"}
                                << "tagnormal_name" << renamed << renameTag << name;
    QTest::newRow("bone weight tag") << pagesTag<KZTagBoneWeight>() << int(PagesPanel::PageBoneWeightTag)
                                     << QStringList{"tagboneweight_name", "boneweight_check0", "boneweight_combo0",
                                                    "boneweight_spin0"}
                                     << "tagboneweight_name" << renamed << renameTag << name;
    QTest::newRow("constraint tag") << pagesTag<KZTagConstraint>() << int(PagesPanel::PageConstraintTag)
                                    << QStringList{"tagconst_name", "tagconst_combo0", "tagconst_spin0",
                                                   "tagconst_spin1", "tagconst_spin2", "tagconst_combo1"}
                                    << "tagconst_name" << renamed << renameTag << name;
    QTest::newRow("group tag") << pagesTag<KZTagGroup>() << int(PagesPanel::PageGroupTag) << QStringList{"taggroup_name", "taggroup_combo"}
                               << "taggroup_name" << renamed << renameTag << name;
    // Shaders and textures are not selected like other nodes: the solution has a current shader
    // and a current texture, and the panel is pointed at the object explicitly.
    QTest::newRow("basic shader") << PagesMakeObject([](Document &doc, QWidget &tiles) -> KZNode * {
        KZBasicShaderNode *shader = addMaterial(doc, tiles, QStringLiteral("Red"));
        doc.solution()->setCurrentShader(shader);
        doc.window->attributeWidget()->setCurrentNode(shader);
        return shader;
    }) << int(PagesPanel::PageBasicShader) << QStringList{"shader_name", "shader_icon", "shader_opt_combo"}
                                  << "shader_name" << renamed << renameNode << name;
    QTest::newRow("embedded texture") << PagesMakeObject([](Document &doc, QWidget &tiles) -> KZNode * {
        KZTextureNode *texture = addTexture(doc, tiles, QStringLiteral("Skin"));
        doc.solution()->setCurrentTexture(texture);
        doc.window->attributeWidget()->setCurrentNode(texture);
        return texture;
    }) << int(PagesPanel::PageEmbeddedTexture) << QStringList{"embedtex_name", "embedtexture_icon", "embedtex_text"}
                                      << "embedtex_name" << renamed << renameNode << name;
}

// Runs once for each row, and a failed check ends only that row.
void tst_KZAttributePages::everyPageShowsEditsAndUndoes()
{
    QFETCH(PagesMakeObject, make);
    QFETCH(int, page);
    QFETCH(QStringList, fields);
    QFETCH(QString, edited);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QFETCH(PagesReadValue, stored);

    KZNode *object = make(*m_doc, *m_tiles);
    QVERIFY(object);
    // The page number, the object and the widget on top of the stack are checked separately, since
    // the panel could have the number right and still show another object or leave an old page
    // visible.
    QCOMPARE(panel()->currentPage(), page);
    QCOMPARE(panel()->shownObject(), object);
    KZAttributePage *shown = panel()->page(page);
    QCOMPARE(panel()->stackedWidget()->currentWidget(), static_cast<QWidget *>(shown));
    // The search starts at the page and not at the panel, so a widget of the same name on another
    // page cannot satisfy it. The message gives the name that was not found.
    for (const QString &name : fields)
        QVERIFY2(shown->findChild<QWidget *>(name), qPrintable(name));

    auto *field = shown->findChild<QWidget *>(edited);
    QVERIFY(field);
    const QVariant before = stored(object);
    // An edit to the value already stored could pass the later comparisons without showing
    // anything, so such a row is rejected here.
    QVERIFY(before != value);
    QVERIFY(pagesSame(pagesShownValue(field), before));
    // The count is taken relative to what the factory has already pushed: with 1 step on the
    // stack, the edit must leave 2.
    const int steps = stack()->count();
    pagesCommit(field, value);
    // A spin box commit sends both valueChanged and editingFinished, yet the two together must
    // leave exactly one step.
    QCOMPARE(stack()->count(), steps + 1);
    QCOMPARE(stack()->undoText(), text);
    QVERIFY(pagesSame(stored(object), value));

    stack()->undo();
    QVERIFY(pagesSame(stored(object), before));
    QCOMPARE(panel()->currentPage(), page);
    // The same field pointer is read again after the undo, so this also relies on the panel
    // refreshing its widgets in place and not building the page anew.
    QVERIFY(pagesSame(pagesShownValue(field), before));
    // The redo has to bring back the stored value and the display without another commit from the
    // field.
    stack()->redo();
    QVERIFY(pagesSame(stored(object), value));
    QVERIFY(pagesSame(pagesShownValue(field), value));
}

void tst_KZAttributePages::pagesOfNoEditShowTheirFields()
{
    // Nothing current: "None"; the project shows its counts.
    panel()->setCurrentNode(nullptr);
    QCOMPARE(panel()->currentPage(), int(PagesPanel::PageNone));
    panel()->setCurrentNode(m_doc->project());
    QCOMPARE(panel()->currentPage(), int(PagesPanel::PageProject));
    for (const char *name : {"proj_name", "proj_img", "proj_info", "proj_text", "proj_table"})
        QVERIFY2(panel()->page(PagesPanel::PageProject)->findChild<QWidget *>(QLatin1String(name)), name);
    // Every page of the stack is a page of the panel at its own number.
    for (int i = 0; i < PagesPanel::PageCount; ++i) {
        // widget(i) returns null past the end of the stack, so a stack with fewer widgets than
        // PageCount shows up here as a mismatch.
        QCOMPARE(panel()->stackedWidget()->widget(i), static_cast<QWidget *>(panel()->page(i)));
        // The enumerators serve both as page numbers and as stack positions, so a page's own index
        // has to equal its place.
        QCOMPARE(panel()->page(i)->index(), i);
    }
}

// The .moc include comes after the class because the class with Q_OBJECT is defined in this source
// file and the generated code needs its full definition.
KZ_TEST(tst_KZAttributePages)
#include "tst_kzattributepages.moc"
