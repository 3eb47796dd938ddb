#include "kztest.h"
#include "kzwindowsession.h"

#include "primitives/kzprimcubenode.h"
#include "render/kzrenderer.h"
#include "scene/kznodetree.h"
#include "scene/kzsolution.h"
#include "ui/kzattributewidget.h"
#include "ui/kzmainwidget.h"
#include "ui/kztreewidget.h"
#include "widgets/kzspinbox.h"

#include <QAbstractButton>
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
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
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
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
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
};

KZ_TEST(tst_KZAttributeSession)
#include "tst_kzattributesession.moc"
