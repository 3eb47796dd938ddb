/*
 * Drives the coordinate panel of a main window with each transform tool and checks what its nine
 * fields show, when they are enabled and what Apply does to the mesh or node. Qt Test runs init
 * before every test function and cleanup after it, so each test starts with a new document, one
 * selected triangle and an empty panel state. A test sets up geometry or node values, makes a tool
 * current, enters values and presses Apply. The result is read from the vertices, the node and the
 * undo stack, whose count and top text tell whether an edit became a step.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzscenefixture.h"
#include "mesh/kzmeshfixtures.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kztransformsrt.h"
#include "tools/kztool.h"
#include "tools/kztoolbar.h"
#include "tools/kztoolsrt.h"
#include "ui/kzcoodinatewidget.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzspinbox.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QPushButton>
#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// The values are passed as indices to the panel's field(), so their order must match the panel's:
// move, scale, then rotation, each as X, Y, Z, from MX = 0 to RZ = 8.
enum Field { MX, MY, MZ, SX, SY, SZ, RX, RY, RZ };

} // namespace

class tst_KZCoodinateWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void titleFollowsTransformTools();
    void moveToolMovesSelection();
    void scaleToolShowsOneAndScalesByOne();
    void srtShowsAndAppliesNodeValues();
    void srtAngleOnTurnedNodeReadsBack();
    void srtFarNodeKeepsPositionAndGeometry();
    void srtZeroScaleAxisRefused();
    void srtChildrenTurnAboutTheNode();
    void boneToolLeavesFieldsDisabled();
    void openedAtDefaultSizeShowsApplyAndEnterApplies();

private:
    // Makes a tool current through its own press handler and checks that both the solution and the
    // panel took it over.
    void choose(int toolId);
    KZDoubleSpinBox *field(Field f) const { return m_panel->field(int(f)); }
    // Sets the value directly, without key events, and does not apply it.
    void type(Field f, double value) { field(f)->setValue(value); }
    // Counts the commands on the stack, including undone ones; no test here undoes, so a
    // difference of one means one new step.
    int steps() const { return m_doc->stack()->count(); }
    QString lastStep() const { return m_doc->stack()->undoText(); }

    std::unique_ptr<kzscene::Document> m_doc;
    kzcoodinatewidget *m_panel = nullptr;
    KZMeshNode *m_mesh = nullptr;
};

void tst_KZCoodinateWidget::init()
{
    m_doc = std::make_unique<kzscene::Document>();
    m_panel = m_doc->window->findChild<kzcoodinatewidget *>();
    QVERIFY(m_panel);
    m_doc->window->createToolGizmos();
    m_mesh = m_doc->addMesh();
    // Vertex 0 lies on X, vertex 1 on Y and vertex 2 at the origin, so a move or turn of any one
    // of them can be told from its coordinates.
    m_mesh->appendVertex({1.0f, 0.0f, 0.0f});
    m_mesh->appendVertex({0.0f, 1.0f, 0.0f});
    m_mesh->appendVertex({0.0f, 0.0f, 0.0f});
    kzmesh::addFace(*m_mesh, {0, 1, 2});
    m_mesh->update(m_mesh->dirty());
    m_mesh->setSelected(true);
    // Tells the window about the mesh, as the selection flag was set directly on the node.
    m_doc->window->onNodeChanged(m_mesh, 0);
}

void tst_KZCoodinateWidget::cleanup()
{
    // The panel was found inside the document's window, so m_panel must not be used after this;
    // init looks it up again.
    m_doc.reset();
}

void tst_KZCoodinateWidget::choose(int toolId)
{
    KZTool *tool = m_doc->solution()->tool(toolId);
    QVERIFY(tool);
    tool->mousePressEvent(nullptr);
    QCOMPARE(m_doc->solution()->currentTool(), tool);
    QCOMPARE(m_panel->tool(), tool);
}

void tst_KZCoodinateWidget::titleFollowsTransformTools()
{
    // Suffixes are expected on this saved title, not on the current one: Scale after Move gives
    // "(Scale)" alone.
    const QString base = m_panel->savedTitle();
    QCOMPARE(base, QStringLiteral("coodinateWidget"));
    choose(1);
    QCOMPARE(m_panel->windowTitle(), base + QStringLiteral("(Move)"));
    choose(3);
    QCOMPARE(m_panel->windowTitle(), base + QStringLiteral("(Scale)"));
    choose(2);
    QCOMPARE(m_panel->windowTitle(), base + QStringLiteral("(Rotate)"));
    choose(8);
    QCOMPARE(m_panel->windowTitle(), base + QStringLiteral("(SRT)"));
    // Tools 6 and 4 get no suffix, so coming from SRT also checks that the old one is removed.
    choose(6);
    QCOMPARE(m_panel->windowTitle(), base);
    QVERIFY(!m_panel->applyButton()->isEnabled());
    choose(4);
    QCOMPARE(m_panel->windowTitle(), base);
}

void tst_KZCoodinateWidget::moveToolMovesSelection()
{
    m_mesh->selectVertex(0, true);
    m_mesh->gatherSelection();
    choose(1);
    // For the move tool the fields are offsets, so they start at 0 and not at the position of the
    // selected vertex.
    for (Field f : {MX, MY, MZ}) {
        QVERIFY(field(f)->isEnabled());
        QCOMPARE(field(f)->value(), 0.0);
    }
    QVERIFY(!field(SX)->isEnabled() && !field(RX)->isEnabled());
    const int before = steps();
    type(MX, 1.0);
    QCOMPARE(steps(), before);  // typing alone changes nothing
    m_panel->applyButton()->click();
    QCOMPARE(steps(), before + 1);
    QCOMPARE(lastStep(), QStringLiteral("Move Selection"));
    // The offset is added to the selected vertex: 1 + 1 = 2 on X. Vertex 1 is not selected and
    // stays.
    QVERIFY(kztest::within(m_mesh->vertexPosition(0), Vector3(2, 0, 0), 1e-6f));
    QVERIFY(kztest::within(m_mesh->vertexPosition(1), Vector3(0, 1, 0), 1e-6f));
}

void tst_KZCoodinateWidget::scaleToolShowsOneAndScalesByOne()
{
    m_mesh->selectVertex(0, true);
    m_mesh->selectVertex(1, true);
    m_mesh->gatherSelection();
    choose(3);
    for (Field f : {SX, SY, SZ}) {
        QVERIFY(field(f)->isEnabled());
        QCOMPARE(field(f)->text(), QStringLiteral("1.000"));
    }
    const Vector3 v0 = m_mesh->vertexPosition(0);
    // Scale fields are factors, so applying the untouched 1.000 leaves the vertices in place, yet
    // it still records a step.
    m_panel->applyButton()->click();
    QCOMPARE(lastStep(), QStringLiteral("Scale Selection"));
    QVERIFY(kztest::within(m_mesh->vertexPosition(0), v0, 1e-6f));
}

void tst_KZCoodinateWidget::srtShowsAndAppliesNodeValues()
{
    m_mesh->setTranslation(Vector3(1.5f, -2.0f, 3.0f));
    m_mesh->setScale(Vector3(2.0f, 2.0f, 2.0f));
    choose(8);
    // With the SRT tool the fields hold the node's own values, not offsets or factors.
    QCOMPARE(field(MX)->value(), 1.5);
    QCOMPARE(field(MY)->value(), -2.0);
    QCOMPARE(field(SX)->value(), 2.0);
    for (int i = 0; i < 9; ++i)
        QVERIFY(m_panel->field(i)->isEnabled());
    const int before = steps();
    // Nothing was edited, so Apply must add no step here, unlike the scale tool.
    m_panel->applyButton()->click();
    QCOMPARE(steps(), before);

    const Vector3 v0 = m_mesh->vertexPosition(0);
    type(RZ, 30.0);
    m_panel->applyButton()->click();
    QCOMPARE(steps(), before + 1);
    QCOMPARE(lastStep(), QStringLiteral("Edit SRT"));
    Quaternion turn;
    turn.setRotate(0.0f, 0.0f, 1.0f, float(M_PI) / 6.0f);
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1.
    QVERIFY(std::fabs(m_mesh->rotation.dot(turn)) > 1.0f - 1e-6f);
    // The geometry turned about the node's own origin.
    const Vector3 origin(1.5f, -2.0f, 3.0f);
    // Only the change since the last values reaches the vertices, so the scale of 2 is not applied
    // again. For v0 = (1, 0, 0) the offset (-0.5, 2, -3) turns by 30 degrees to about (-1.433,
    // 1.482, -3), giving about (0.067, -0.518, 0).
    QVERIFY(kztest::within(m_mesh->vertexPosition(0), origin + (v0 - origin) * turn, 1e-4f));
    QVERIFY(kztest::within(m_mesh->translation, origin, 1e-6f));
    QCOMPARE(field(RZ)->value(), 30.0);
}

void tst_KZCoodinateWidget::srtAngleOnTurnedNodeReadsBack()
{
    Quaternion q;
    // setEuler takes radians while the fields show degrees, hence the conversion.
    q.setEuler(float(40.0 * M_PI / 180.0), 0.0f, 0.0f);
    m_mesh->setRotation(q);
    choose(8);
    QCOMPARE(field(RX)->value(), 40.0);
    type(RY, 25.0);
    m_panel->applyButton()->click();
    QCOMPARE(lastStep(), QStringLiteral("Edit SRT"));
    // Shown again from the node itself.
    m_panel->refresh();
    // The angles are recovered from the node's rotation and must come back as entered, not as
    // another triple for the same turn.
    QCOMPARE(field(RX)->value(), 40.0);
    QCOMPARE(field(RY)->value(), 25.0);
    QCOMPARE(field(RZ)->value(), 0.0);
}

void tst_KZCoodinateWidget::srtFarNodeKeepsPositionAndGeometry()
{
    m_mesh->setTranslation(Vector3(12345.0f, 0.0f, 0.0f));
    // setTranslation leaves the vertex positions alone, so they are shifted by hand to keep their
    // offsets from the node's origin.
    for (int v = 0; v < 3; ++v)
        m_mesh->vertexAt(v)->position += Vector3(12345.0f, 0.0f, 0.0f);
    choose(8);
    // The field stops at 10000 while the node is at 12345. Applying a change to RZ must not write
    // this limited value back to the node.
    QCOMPARE(field(MX)->value(), 10000.0);
    type(RZ, 90.0);
    m_panel->applyButton()->click();
    QCOMPARE(lastStep(), QStringLiteral("Edit SRT"));
    QCOMPARE(m_mesh->translation.x, 12345.0f);
    // Vertex (12346, 0, 0) turned a quarter about the node's origin.
    QVERIFY(kztest::within(m_mesh->vertexPosition(0), Vector3(12345.0f, 1.0f, 0.0f), 2e-3f));
    // This vertex sits on the node's origin, so the turn leaves it there. Floats near 12345 are
    // about 0.001 apart, which is why the tolerance is wider than in the other tests.
    QVERIFY(kztest::within(m_mesh->vertexPosition(2), Vector3(12345.0f, 0.0f, 0.0f), 2e-3f));
}

void tst_KZCoodinateWidget::srtZeroScaleAxisRefused()
{
    m_mesh->setScale(Vector3(1.0f, 0.0f, 1.0f));
    choose(8);
    const int before = steps();
    // No factor turns a scale of 0 into 2, so the edit is refused: no step, the scale unchanged
    // and a message in the snackbar.
    type(SY, 2.0);
    m_panel->applyButton()->click();
    QCOMPARE(steps(), before);
    QVERIFY(m_mesh->scale == Vector3(1.0f, 0.0f, 1.0f));
    QVERIFY(!m_doc->window->snackbar()->messages().isEmpty());
}

void tst_KZCoodinateWidget::srtChildrenTurnAboutTheNode()
{
    KZNullNode *parent = m_doc->addNull(QStringLiteral("Parent"));
    parent->setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    KZNullNode *child = m_doc->insert(parent, new KZNullNode);
    child->setTranslation(Vector3(12.0f, 0.0f, 0.0f));
    m_doc->settings->srtChildren = true;
    // Switches the window from the mesh that init announced to the parent, so the edit goes to the
    // parent.
    m_doc->window->onNodeChanged(parent, 0);
    choose(8);
    type(RZ, 90.0);
    m_panel->applyButton()->click();
    QCOMPARE(lastStep(), QStringLiteral("Edit SRT"));
    QVERIFY(kztest::within(parent->translation, Vector3(10, 0, 0), 1e-5f));
    // The child's translation is not relative to its parent: its offset (2, 0, 0) from the parent
    // turns to (0, 2, 0), giving (10, 2, 0).
    QVERIFY(kztest::within(child->translation, Vector3(10, 2, 0), 1e-4f));
}

void tst_KZCoodinateWidget::boneToolLeavesFieldsDisabled()
{
    KZTool *bone = m_doc->solution()->tool(16);
    QVERIFY(bone);
    // The tool is set on the solution and the panel directly, not through choose().
    m_doc->solution()->setCurrentTool(bone);
    m_panel->setCurrentTool(bone);
    m_mesh->setTranslation(Vector3(3.0f, 0.0f, 0.0f));
    m_panel->setTransform(m_mesh->localSRT());
    // Values are still shown while the fields are disabled.
    QCOMPARE(field(MX)->value(), 3.0);
    for (int i = 0; i < 9; ++i)
        QVERIFY(!m_panel->field(i)->isEnabled());
    QVERIFY(!m_panel->applyButton()->isEnabled());
}

// Opened from the Widget menu in the window at its first size, the docked panel shows Apply whole,
// and Enter in a field applies as Apply does.
void tst_KZCoodinateWidget::openedAtDefaultSizeShowsApplyAndEnterApplies()
{
    kzmainwidget *window = m_doc->window.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(m_panel->isHidden());
    auto *entry = window->findChild<QAction *>(QStringLiteral("actionCoodinateWidget"));
    QVERIFY(entry && entry->isEnabled());
    entry->trigger();
    QTRY_VERIFY(m_panel->isVisible());
    QVERIFY(!m_panel->isFloating());

    const QPushButton *apply = m_panel->applyButton();
    // Showing and laying out the dock may take several event loop turns, so this check is retried.
    QTRY_VERIFY(apply->isVisible() && !apply->visibleRegion().isEmpty());
    // The visible region equals the full rectangle only if no parent or sibling clips the button.
    QCOMPARE(apply->visibleRegion().boundingRect(), apply->rect());
    QVERIFY(m_panel->rect().contains(QRect(apply->mapTo(m_panel, QPoint(0, 0)), apply->size())));
    for (int i = 0; i < 9; ++i)
        QCOMPARE(m_panel->field(i)->visibleRegion().boundingRect(), m_panel->field(i)->rect());

    m_mesh->selectFace(0, true);
    m_mesh->gatherSelection();
    choose(1);
    const int before = steps();
    KZDoubleSpinBox *y = field(MY);
    QVERIFY(y->isEnabled());
    y->setFocus();
    // The typed 2 must replace the shown text, not be inserted into it.
    y->selectAll();
    QTest::keyClicks(y, QStringLiteral("2"));
    QCOMPARE(steps(), before);  // typing alone changes nothing
    QTest::keyClick(y, Qt::Key_Return);
    QCOMPARE(steps(), before + 1);
    QCOMPARE(lastStep(), QStringLiteral("Move Selection"));
    // The whole face moved up by 2.
    QVERIFY(kztest::within(m_mesh->vertexPosition(0), Vector3(1, 2, 0), 1e-6f));
    QVERIFY(kztest::within(m_mesh->vertexPosition(1), Vector3(0, 3, 0), 1e-6f));
    QVERIFY(kztest::within(m_mesh->vertexPosition(2), Vector3(0, 2, 0), 1e-6f));
}

// The include that follows brings in the moc output, needed because the Q_OBJECT class is defined
// in a .cpp file.
KZ_TEST(tst_KZCoodinateWidget)
#include "tst_kzcoodinatewidget.moc"
