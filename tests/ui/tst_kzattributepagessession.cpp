/*
 * Plays one session in the real main window, with most input sent as mouse and key events so that
 * focus, menus and shortcuts take part. A cube is made from the menu, resized on its page and
 * restored by Ctrl+Z, then a colour is changed in the modal preferences dialog and cancelled. The
 * steps depend on their order, since the stack count taken before the cube edit is used again at
 * the end to show that the dialog added nothing.
 */
#include "kzmodal.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "primitives/kzprimcubenode.h"
#include "render/kzrenderer.h"
#include "scene/kznodetree.h"
#include "scene/kzsettings.h"
#include "ui/kzattributewidget.h"
#include "ui/kzmainwidget.h"
#include "ui/kzpreferenceswidget.h"
#include "ui/kztreewidget.h"
#include "widgets/kzcoloredlistwidget.h"
#include "widgets/kzsimplecolorpicker.h"
#include "widgets/kzspinbox.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QUndoStack>

using kzsession::entry;

namespace {

// The middle of the row's name cell in the node tree.
QPoint pagesSessionNameOf(KZTreeWidget *tree, QTreeWidgetItem *row)
{
    // Takes the visible part of a wide column: with a section of 500 in a viewport of 200, half
    // the section would be 250 and outside the view, while the minimum gives 100.
    const int nameWidth = qMin(tree->header()->sectionSize(0), tree->viewport()->width());
    return QPoint(tree->header()->sectionViewportPosition(0) + nameWidth / 2, tree->visualItemRect(row).center().y());
}

// Copies every display colour slot, so the later comparison also notices a change written to a
// slot other than the edited one.
QList<QColor> pagesSessionColors(const KZSettings &settings)
{
    QList<QColor> colors;
    for (int slot = 0; slot < KZSettings::DisplayColorCount; ++slot)
        colors << settings.displayColor(slot);
    return colors;
}

} // namespace

// The attribute panel's pages and the preferences form, both built from row tables, in the real
// main window: a cube's size typed on its page and taken back, then a display colour changed in
// Help > Preferences and cancelled.
class tst_KZAttributePagesSession : public QObject
{
    Q_OBJECT
private slots:
    // Runs after the test function has returned, so the window held by its local variable is
    // destroyed before the renderer is deleted.
    void cleanup() { delete KZRenderer::instance(); }

    void cubeSizeUndoThenPreferencesColourCancel()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        QUndoStack *stack = window.undoStack();
        kzattributewidget *panel = window.attributeWidget();

        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        QAction *primitives = entry(createMenu, QStringLiteral("Primitive"));
        QVERIFY(primitives && primitives->menu());
        entry(primitives->menu(), QStringLiteral("Cube"))->trigger();
        KZTreeWidget *tree = window.nodeTreeWidget();
        KZPrimCubeNode *cube = nullptr;
        QTreeWidgetItem *row = nullptr;
        // The loop ends as soon as a cube is found, before row is set again, so row still points
        // at the cube's item for the clicks below.
        for (int i = 0; i < tree->topLevelItemCount() && !cube; ++i) {
            row = tree->topLevelItem(i);
            cube = qobject_cast<KZPrimCubeNode *>(containerFromItem(row));
        }
        QVERIFY(cube);
        // Clears the panel first, so that only the click on the row can account for the cube page
        // being shown.
        panel->setCurrentNode(nullptr);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, pagesSessionNameOf(tree, row));
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageCube));

        // Width 120 typed and committed: one "Edit Cube" step.
        auto *x = panel->findChild<KZDoubleSpinBox *>(QStringLiteral("cube_x"));
        QVERIFY(x && x->isVisible());
        QCOMPARE(x->value(), 50.0);
        const int before = stack->count();
        QTest::mouseClick(x, Qt::LeftButton);
        // Without the selection the typed digits would be inserted into the existing number
        // instead of replacing it.
        x->selectAll();
        QTest::keyClicks(x, QStringLiteral("120"));
        QTest::keyClick(x, Qt::Key_Return);
        QCOMPARE(stack->count(), before + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Edit Cube"));
        QCOMPARE(cube->size().x, 120.0f);

        // Ctrl+Z with the node tree focused: the cube and its page are back at 50.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, pagesSessionNameOf(tree, row));
        // The click above takes the focus off the spin box, whose line edit has a Ctrl+Z of its
        // own.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(cube->size().x, 50.0f);
        QCOMPARE(x->value(), 50.0);

        // Help > Preferences, View Color: a colour changed in the list, then Cancel writes nothing.
        shown.settings.createPreferences(&window);
        const QList<QColor> colours = pagesSessionColors(shown.settings);
        const QMenu *help = window.findChild<QMenu *>(QStringLiteral("menuHelp"));
        QAction *preferences = help ? entry(help, QStringLiteral("Preferences")) : nullptr;
        QVERIFY(preferences && preferences->isEnabled());
        // Set inside the callback and checked after the dialog has closed, because a failing
        // QVERIFY in the lambda would leave only the lambda.
        bool edited = false;
        // Must be registered before the action is triggered, since the callback works on the
        // dialog while it is open.
        kztest::onNextModal([&edited](QWidget *modal) {
            auto *dialog = qobject_cast<kzpreferenceswidget *>(modal);
            auto *pages = modal->findChild<QListWidget *>(QStringLiteral("listWidget"));
            auto *list = modal->findChild<KZColoredListWidget *>(QStringLiteral("dp_color_list"));
            const QList<QListWidgetItem *> page =
                pages ? pages->findItems(QStringLiteral("View Color"), Qt::MatchExactly) : QList<QListWidgetItem *>();
            const QList<QListWidgetItem *> slot =
                list ? list->findItems(QStringLiteral("Selected Face"), Qt::MatchExactly) : QList<QListWidgetItem *>();
            if (dialog && page.size() == 1 && slot.size() == 1) {
                QTest::mouseClick(pages->viewport(), Qt::LeftButton, {},
                                  pages->visualItemRect(page.first()).center());
                // The item's rectangle is in viewport coordinates, so the list is scrolled before
                // the rectangle is used for the click.
                list->scrollToItem(slot.first());
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(slot.first()).center());
                const QColor shownBefore = slot.first()->data(Qt::DecorationRole).value<QColor>();
                KZSpinBox *green = dialog->colorPicker()->spinBox(1);
                QTest::mouseClick(green, Qt::LeftButton);
                green->selectAll();
                // Always types a value different from the present one: 128 becomes 3, and 3
                // becomes 4.
                QTest::keyClicks(green, QString::number(green->value() == 3 ? 4 : 3));
                QTest::keyClick(green, Qt::Key_Tab);  // Return would press the default OK
                // The swatch must have changed inside the dialog, or Cancel would have nothing to
                // discard and the comparison afterwards would prove nothing.
                edited = slot.first()->data(Qt::DecorationRole).value<QColor>() != shownBefore;
            }
            // Stands outside the condition so that the dialog is closed even when the page or the
            // colour was not found.
            modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        });
        preferences->trigger();
        QVERIFY(edited);
        QCOMPARE(pagesSessionColors(shown.settings), colours);
        // The cancelled dialog left no step behind.
        QCOMPARE(stack->count(), before + 1);
        // The count alone could not reveal a new step: a push drops the undone cube edit, so the
        // count would again be before + 1. The index would move from before to before + 1.
        QCOMPARE(stack->index(), before);
    }
};

KZ_TEST(tst_KZAttributePagesSession)
#include "tst_kzattributepagessession.moc"
