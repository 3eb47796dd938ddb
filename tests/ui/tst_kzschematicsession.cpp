/*
 * Plays a user's session with two float nodes, from creating and wiring them to undo, redo, save
 * and reload, and checks the node values after each stage. The helpers turn scene points and tree
 * rows into viewport positions and send Qt events there, so the widgets run their own handlers.
 * The stages build on one another: the second node's own value 1 is set before the wire exists, so
 * that undoing the wire can be told from undoing the edit. After the reload, nodes are reached
 * through the loaded connection, not through the earlier pointers.
 */
#include "kztest.h"
#include "kzscripteddialogs.h"
#include "kzwindowsession.h"

#include "scene/kznodemimedata.h"
#include "scene/kzvaluecontainers.h"
#include "scene/kzvariantnode.h"
#include "schematic/kzgraphicsscene.h"
#include "schematic/kzschematicitems.h"
#include "ui/kzgraphicsview.h"
#include "ui/kzschematicwidget.h"
#include "ui/kzmainwidget.h"
#include "ui/kztreewidget.h"
#include "widgets/kzspinbox.h"

#include <QHeaderView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUndoStack>

namespace {

// The user's mouse on the schematic view: events at scene points, buttons held as given.
void viewMouse(KZGraphicsView *view, QEvent::Type type, const QPointF &scenePoint, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // Mouse input of a scroll area arrives at its viewport, so the point is mapped to viewport
    // coordinates and the event goes there, not to the view. sendEvent returns after delivery,
    // which lets the event live on the stack and the caller check the result at once.
    const QPoint at = view->mapFromScene(scenePoint);
    QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
}

// A node dragged from the node tree and dropped on the view at a scene point.
void dropNode(KZGraphicsView *view, KZNode *node, const QPointF &scenePoint)
{
    // The drag events only borrow the mime data, so this owner has to outlive all three of them.
    std::unique_ptr<QMimeData> data(createNodeMimeData(node));
    const QPoint at = view->mapFromScene(scenePoint);
    // Enter, move and drop follow the order of a real drag. All three are sent whether or not the
    // one before was accepted, so a refusal shows only in what the caller checks afterwards.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
}

// A click on the node's name in the node tree: the node becomes current and the attribute panel
// shows its page.
void clickNodeRow(kzmainwidget *window, KZContainerNode *node)
{
    KZTreeWidget *tree = window->nodeTreeWidget();
    QTreeWidgetItem *row = node->item();
    // Scrolling comes first because visualItemRect depends on the scroll position.
    tree->scrollToItem(row);
    // Clamping to the viewport keeps the click visible when the name column is wider. With a 400
    // pixel column at position 0 in a 200 pixel viewport, the click lands at 100; half the column
    // would be 200, just past the right edge.
    const int nameWidth = qMin(tree->header()->sectionSize(0), tree->viewport()->width());
    const QPoint at(tree->header()->sectionViewportPosition(0) + nameWidth / 2, tree->visualItemRect(row).center().y());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
}

// The float value typed into the current value node's page and committed with Return.
void typeFloatValue(kzmainwidget *window, const QString &text)
{
    // A failed QVERIFY leaves only this helper, not the test function, so callers compare the
    // node's value after the call.
    auto *box = window->findChild<KZDoubleSpinBox *>(QStringLiteral("float_float"));
    QVERIFY(box && box->isVisible() && box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    // With the old text selected, the typed text replaces it instead of being inserted into it.
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

} // namespace

// Two float value nodes wired in the schematic through the real main window.
class tst_KZSchematicSession : public QObject
{
    Q_OBJECT
private slots:
    void wireTwoValueNodes()
    {
        // Declared before the window, so the folder is removed only after the window has been
        // destroyed.
        QTemporaryDir folder;
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget *window = &shown.window;
        QUndoStack *stack = window->undoStack();
        KZSolution *solution = KZSolution::instance();

        auto *create = window->findChild<QAction *>(QStringLiteral("actionCreateFloatNode"));
        QVERIFY(create && create->isEnabled());
        // The node just created is read back as the current one, so the first must be fetched
        // before the second trigger replaces it.
        create->trigger();
        auto *first = qobject_cast<KZFloatNodeContainer *>(solution->currentNode());
        create->trigger();
        auto *second = qobject_cast<KZFloatNodeContainer *>(solution->currentNode());
        QVERIFY(first && second && first != second);
        clickNodeRow(window, second);
        typeFloatValue(window, QStringLiteral("1"));
        QCOMPARE(second->valueNode()->data(), 1.f);

        auto *panel = window->findChild<QAction *>(QStringLiteral("actionSchematicWidget"));
        QVERIFY(panel && panel->isEnabled());
        auto *dock = window->findChild<kzschematicwidget *>();
        // Triggered only while the dock is hidden, so a dock that is already showing stays as it
        // is.
        if (!dock->isVisible())
            panel->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(dock));
        KZGraphicsView *view = dock->view();
        KZGraphicsScene *scene = dock->scene();

        dropNode(view, first, QPointF(20, 20));
        dropNode(view, second, QPointF(220, 20));
        QCOMPARE(scene->blockCount(), 2);
        QNEBlock *a = scene->findBlock(first);
        QNEBlock *b = scene->findBlock(second);
        QVERIFY(a && b);

        // The port menu: the first's value output, the second's value input.
        KZScriptedDialogs dialogs;
        // The handler captures this string by reference, so one handler serves both menus: the
        // text set just before each right click decides the entry.
        QString choose;
        dialogs.onMenu = [&choose](QMenu &menu) -> QAction * {
            // Only entries inside a submenu can match. A submenu titled "Output" with an entry
            // "Float" gives "Output/Float"; without an exact match the answer is null.
            for (QAction *sub : menu.actions())
                if (sub->menu())
                    for (QAction *entry : sub->menu()->actions())
                        if (sub->menu()->title() + QLatin1Char('/') + entry->text() == choose)
                            return entry;
            return nullptr;
        };
        choose = QStringLiteral("Output/Float");
        viewMouse(view, QEvent::MouseButtonPress, a->sceneBoundingRect().center(), Qt::RightButton, Qt::RightButton);
        viewMouse(view, QEvent::MouseButtonRelease, a->sceneBoundingRect().center(), Qt::RightButton, Qt::NoButton);
        choose = QStringLiteral("Input/Float");
        viewMouse(view, QEvent::MouseButtonPress, b->sceneBoundingRect().center(), Qt::RightButton, Qt::RightButton);
        viewMouse(view, QEvent::MouseButtonRelease, b->sceneBoundingRect().center(), Qt::RightButton, Qt::NoButton);
        // The wire's end points are taken from these two ports, so both have to be showing before
        // the drag.
        QVERIFY(a->port(2)->isVisible());
        QVERIFY(b->port(1)->isVisible());

        // Wire the first's output into the second's input.
        const QPointF from = a->port(2)->scenePos();
        const QPointF to = b->port(1)->scenePos();
        // The held buttons follow a real drag: left on the press and both moves, none on the
        // release. The moves themselves name no button, since none changes state during them.
        viewMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        viewMouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        viewMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        viewMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(scene->connections().size(), 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Add Connection"));

        // The first's value typed in the attribute panel drives the second.
        clickNodeRow(window, first);
        typeFloatValue(window, QStringLiteral("2.5"));
        QCOMPARE(first->valueNode()->data(), 2.5f);
        QCOMPARE(second->valueNode()->data(), 2.5f);

        // Ctrl+Z with the node tree focused undoes each step: the edit, then the connection (the
        // second's own value back); Ctrl+Shift+Z redoes both.
        QVERIFY(kzsession::activate(window));
        // The click takes the focus out of the value box. It must add no undo step of its own, or
        // the first Ctrl+Z would take that back instead of the edit.
        clickNodeRow(window, first);
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        // The first returns to 0, its value before 2.5 was typed. The wire still stands, so the
        // second follows to 0 rather than to its own 1.
        QCOMPARE(first->valueNode()->data(), 0.f);
        QCOMPARE(second->valueNode()->data(), 0.f);
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(scene->connections().isEmpty());
        QCOMPARE(second->valueNode()->data(), 1.f);
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(scene->connections().size(), 1);
        QCOMPARE(second->valueNode()->data(), 2.5f);

        // File > Save as, File > New, File > Open: the wiring is there.
        const QMenu *fileMenu = window->findChild<QMenu *>(QStringLiteral("menuFile"));
        QVERIFY(fileMenu);
        dialogs.fileNames = QStringList(folder.filePath(QStringLiteral("wired.kzm")));
        // Saving precedes New, and no answer for a save prompt is scripted here.
        kzsession::entry(fileMenu, QStringLiteral("Save as"))->trigger();
        kzsession::entry(fileMenu, QStringLiteral("New"))->trigger();
        // With the scene empty, the blocks counted after Open can only come from the file.
        QCOMPARE(scene->blockCount(), 0);
        dialogs.fileNames = QStringList(folder.filePath(QStringLiteral("wired.kzm")));
        kzsession::entry(fileMenu, QStringLiteral("Open"))->trigger();
        QCOMPARE(scene->blockCount(), 2);
        QCOMPARE(scene->connections().size(), 1);
        QNEConnection *connection = scene->connections().first();
        auto *source = qobject_cast<KZFloatNodeContainer *>(connection->port1()->block()->node());
        auto *target = qobject_cast<KZFloatNodeContainer *>(connection->port2()->block()->node());
        QVERIFY(source && target);
        QCOMPARE(target->valueNode()->data(), 2.5f);

        // The source typed in the panel still drives the target.
        clickNodeRow(window, source);
        // 7 differs from the saved 2.5, so a match proves the loaded wire passes on new values.
        typeFloatValue(window, QStringLiteral("7"));
        QCOMPARE(target->valueNode()->data(), 7.f);
    }
};

// The moc output is included below because a class with Q_OBJECT is declared in a source file
// rather than a header.
KZ_TEST(tst_KZSchematicSession)
#include "tst_kzschematicsession.moc"
