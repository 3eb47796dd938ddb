/*
 * Drives the attribute panel's page for 3D text nodes through its widgets and checks what reaches
 * the nodes, the undo stack and the built mesh. A test adds nodes directly, makes one current so
 * that the page fills, edits a field and reads the result back. Spin box changes are a preview
 * until a commit; a commit is one undo step that may also reach the other selected text nodes. The
 * document and its stack are shared through the fixture and made anew for each test, so node
 * pointers must not be kept from one test to the next.
 */
#include "kztest.h"

#include "kzattributefixture.h"

#include "io/kznoderecords.h"
#include "io/kzrecordcapture.h"
#include "mesh/kzmeshnode.h"
#include "primitives/kzprim3dtextnode.h"
#include "scene/kznodetype.h"
#include "ui/kzattributewidget.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>

using namespace kzattribute;

namespace {

const QString kFamily = QStringLiteral("DejaVu Sans");

QFont fontOf(const QString &family, int pixelSize, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Right edge of the built geometry, read from the output mesh and not from the parameters. A mesh
// without vertices gives -1e30, far from the width of real text.
float maxX(const KZPrim3DTextNode *node)
{
    float x = -1e30f;
    const KZMeshNode *mesh = node->outputMesh();
    for (int v = 0; v < mesh->vertexCount(); ++v)
        x = std::max(x, mesh->vertexAt(v)->position.x);
    return x;
}

} // namespace

class tst_KZAttributeTextPage : public QObject, public Fixture
{
    Q_OBJECT
private slots:
    // Runs once, before the first init(), so the application font is already set when a document
    // is made.
    void initTestCase() { QGuiApplication::setFont(QFont(kFamily)); }
    void init() { makeDocument(); }
    void cleanup() { dropDocument(); }

    void fillShowsTheStoredValues();
    void textCommitSpreadsTheTextOnly();
    void segmentAndDepthSpreadTheDepthOnly();
    void centerStoresFour();
    void showingPushesNothing();
    void unlistedFamilyIsKept();
    void unofferedAlignmentIsKept();
    void lockedNodeDisablesTheWidgets();
    void undoRedoRebuildsAndRefills();

private:
    // The parameters go straight to the node, after it has joined the project, and not through a
    // command. Text, depth and alignment keep the node's defaults, which the first test shows as
    // "3DText", 5.0 and "Left".
    KZPrim3DTextNode *addText(const QFont &font = fontOf(kFamily, 20))
    {
        auto *node = new KZPrim3DTextNode;
        m_doc->project()->addNode(node);
        node->setParameters(node->text(), font, node->depth(), node->alignment());
        return node;
    }
};

void tst_KZAttributeTextPage::fillShowsTheStoredValues()
{
    KZPrim3DTextNode *node = addText(fontOf(kFamily, 30, true));
    makeCurrent(node);
    QCOMPARE(panel()->currentPage(), int(kzattributewidget::Page3DText));
    QCOMPARE(field<QLineEdit>("font_name")->text(), node->name());
    QCOMPARE(field<QLineEdit>("font_text")->text(), QStringLiteral("3DText"));
    QCOMPARE(field<KZFontComboBox>("font_font")->currentData().toString(), kFamily);
    QVERIFY(field<QCheckBox>("font_bold")->isChecked());
    QVERIFY(!field<QCheckBox>("font_italic")->isChecked());
    // "Segment" shows the font's pixel size, hence the 30 passed to fontOf().
    QCOMPARE(field<KZSpinBox>("font_segment")->value(), 30);
    QCOMPARE(field<KZDoubleSpinBox>("font_depth")->value(), 5.0);
    auto *align = field<KZComboBox>("font_align");
    QCOMPARE(align->count(), 3);
    QCOMPARE(align->currentText(), QStringLiteral("Left"));
}

// Enter in the text box: one "Edit 3DText" step; the other selected 3D text gets the text and
// keeps its own font.
void tst_KZAttributeTextPage::textCommitSpreadsTheTextOnly()
{
    KZPrim3DTextNode *node = addText();
    KZPrim3DTextNode *other = addText(fontOf(kFamily, 50, true));
    makeCurrent(node);
    node->setSelected(true);
    other->setSelected(true);
    const int before = stack()->count();
    type(field<QLineEdit>("font_text"), QStringLiteral("Hello"));
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(stack()->undoText(), QStringLiteral("Edit 3DText"));
    // One child for each of the two selected nodes, both inside the single step counted above.
    QCOMPARE(childTexts(stack()), QStringList({"Edit 3DText", "Edit 3DText"}));
    QCOMPARE(node->text(), QStringLiteral("Hello"));
    QCOMPARE(other->text(), QStringLiteral("Hello"));
    QCOMPARE(other->font(), fontOf(kFamily, 50, true));
    QCOMPARE(node->font(), fontOf(kFamily, 20));
}

// "Segment" and "Depth" changed before one commit: code 32, so the other 3D text receives only
// the depth; the edited one both.
void tst_KZAttributeTextPage::segmentAndDepthSpreadTheDepthOnly()
{
    KZPrim3DTextNode *node = addText();
    KZPrim3DTextNode *other = addText(fontOf(kFamily, 50));
    makeCurrent(node);
    node->setSelected(true);
    other->setSelected(true);
    auto *segment = field<KZSpinBox>("font_segment");
    auto *depth = field<KZDoubleSpinBox>("font_depth");
    const int before = stack()->count();
    const int vertices = node->outputMesh()->vertexCount();
    segment->setValue(60);
    QVERIFY(node->outputMesh()->vertexCount() > vertices);  // the preview follows
    depth->setValue(12.0);
    // The new values wait in the widgets: the node still holds 5.0 and the stack has not grown.
    QCOMPARE(node->depth(), 5.0f);
    QCOMPARE(stack()->count(), before);
    // One commit reads both boxes, although the signal comes from the depth box alone.
    emit depth->editingFinished();
    QCOMPARE(stack()->count(), before + 1);
    QCOMPARE(node->depth(), 12.0f);
    QCOMPARE(node->font().pixelSize(), 60);
    QCOMPARE(other->depth(), 12.0f);
    QCOMPARE(other->font().pixelSize(), 50);
}

// What is stored is the item's own value, not its row: with three rows the index is 2 at most, yet
// the node must hold 4.
void tst_KZAttributeTextPage::centerStoresFour()
{
    KZPrim3DTextNode *node = addText();
    makeCurrent(node);
    const float width = maxX(node);
    auto *align = field<KZComboBox>("font_align");
    align->setCurrentIndex(align->findText(QStringLiteral("Center")));
    QCOMPARE(node->alignment(), 4);
    QCOMPARE(stack()->undoText(), QStringLiteral("Edit 3DText"));
    // Left-aligned text starts at x = 0, so its right edge equals its width; centred text runs
    // from -width/2 to width/2. A width of 80 would give a right edge of 40.
    QVERIFY(std::fabs(maxX(node) - width / 2) < 1e-3f);  // centred on x = 0
}

// Filling the page runs no commit, whatever the font box showed before.
void tst_KZAttributeTextPage::showingPushesNothing()
{
    KZPrim3DTextNode *a = addText(fontOf(kFamily, 20));
    KZPrim3DTextNode *b = addText(fontOf(QStringLiteral("No Such Family"), 20));
    KZPrim3DTextNode *c = addText(fontOf(QStringLiteral("DejaVu Sans Mono"), 20));
    const int before = stack()->count();
    // Each step changes the family to be shown, and the last one returns from another family to
    // the first node.
    for (KZPrim3DTextNode *node : {a, b, c, a})
        makeCurrent(node);
    QCOMPARE(stack()->count(), before);
}

// A family the box does not list (a document from another machine) stays stored through a text
// commit and a save.
void tst_KZAttributeTextPage::unlistedFamilyIsKept()
{
    const QString missing = QStringLiteral("No Such Family");
    KZPrim3DTextNode *node = addText(fontOf(missing, 24));
    makeCurrent(node);
    // With no row selected, the commit below has to take the family from the node and not from the
    // box.
    QCOMPARE(field<KZFontComboBox>("font_font")->currentIndex(), -1);
    type(field<QLineEdit>("font_text"), QStringLiteral("Moved"));
    QCOMPARE(node->text(), QStringLiteral("Moved"));
    QCOMPARE(node->font().family(), missing);
    QCOMPARE(node->font().pixelSize(), 24);
    KZNodeRecord record;
    QVERIFY(kzrecord::captureNode(node, record));
    QCOMPARE(record.primitive.fontFamily, missing);
}

// An alignment the box does not offer (3) shows "Left" and stays through a depth commit.
void tst_KZAttributeTextPage::unofferedAlignmentIsKept()
{
    KZPrim3DTextNode *node = addText();
    // Set on the node directly, since the box has no row that could produce a 3.
    node->setParameters(node->text(), node->font(), node->depth(), 3);
    makeCurrent(node);
    QCOMPARE(field<KZComboBox>("font_align")->currentText(), QStringLiteral("Left"));
    type(field<KZDoubleSpinBox>("font_depth"), 9.0);
    QCOMPARE(node->depth(), 9.0f);
    QCOMPARE(node->alignment(), 3);
}

void tst_KZAttributeTextPage::lockedNodeDisablesTheWidgets()
{
    KZPrim3DTextNode *node = addText();
    node->setLocked(true);
    makeCurrent(node);
    // The widgets are looked up by object name, and a failure reports the name of the one left
    // enabled.
    for (const char *name : {"font_name", "font_text", "font_font", "font_bold", "font_italic", "font_segment",
                             "font_align", "font_depth"})
        QVERIFY2(!panel()->findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);
    // The lock is changed on the node itself, so the page is refilled by hand before the enabled
    // state is read.
    node->setLocked(false);
    panel()->setCurrentNode(node);
    QVERIFY(field<QLineEdit>("font_text")->isEnabled());
}

void tst_KZAttributeTextPage::undoRedoRebuildsAndRefills()
{
    KZPrim3DTextNode *node = addText();
    makeCurrent(node);
    const float width = maxX(node);
    type(field<QLineEdit>("font_text"), QStringLiteral("3DText 3DText"));
    const float longer = maxX(node);
    QVERIFY(longer > width);
    stack()->undo();
    QCOMPARE(node->text(), QStringLiteral("3DText"));
    // Undo has to rebuild the mesh as well as restore the string: the same text in the same font
    // gives the same width again.
    QCOMPARE(maxX(node), width);
    QCOMPARE(field<QLineEdit>("font_text")->text(), QStringLiteral("3DText"));
    stack()->redo();
    QCOMPARE(maxX(node), longer);
    QCOMPARE(field<QLineEdit>("font_text")->text(), QStringLiteral("3DText 3DText"));
}

// The class has Q_OBJECT inside a .cpp file, so the generated .moc has to be included here after
// the class.
KZ_TEST(tst_KZAttributeTextPage)
#include "tst_kzattributetextpage.moc"
