/*
 * Drives the node tree and its dock inside a real main window and checks the result on three
 * sides: the node flags, the tree rows and the undo stack. Tests build a scene with the window's
 * own create actions or with commands, compute viewport points from the current row and column
 * geometry, and send synthetic mouse, key and drop events there. Menus, drags and modal dialogs
 * would wait for a user, so runner callbacks and scripted answers stand in for them and must be
 * installed before the event that opens them. Most checks take the stack's count first and compare
 * it afterwards, which tells one step from none. The window and settings are rebuilt around each
 * test, so no scene state carries over.
 */
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagconstraint.h"
#include "rig/kztaggroup.h"
#include "rig/kztagjoint.h"
#include "rig/kztagmorph.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztagtext.h"
#include "scene/kzdrag.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include "ui/kznodetoolbar.h"
#include "ui/kznodetoolbutton.h"
#include "ui/kznodetoolbuttondroped.h"
#include "ui/kznodewidget.h"
#include "ui/kztreewidget.h"
#include "undo/kzbonecommands.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kzmorphcommands.h"
#include "undo/kztagcommands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QUndoStack>

#include <functional>
#include <memory>

// The node tree and its dock through the real main window: mouse and key input on the rows, the
// modifier menu, drops (driven from inside the tree's own drag through its drag seam), the trash
// and the dock's node and tag operations. Every change is one undo step.
class tst_KZNodeTree : public QObject
{
    Q_OBJECT
private:
    // Declared before the window so that it is created first and, as members are destroyed in
    // reverse order, also outlives it. init() and cleanup() keep the same order by hand.
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;

    // The singletons and the window's parts are looked up on each call instead of being stored,
    // because init() replaces the window for every test and a stored pointer would dangle.
    KZSolution *solution() const { return KZSolution::instance(); }
    KZProject *project() const { return KZProject::instance(); }
    KZTreeWidget *tree() const { return m_window->nodeTreeWidget(); }
    kznodewidget *dock() const { return m_window->nodeWidget(); }
    QUndoStack *stack() const { return m_window->undoStack(); }
    QWidget *viewport() const { return tree()->viewport(); }
    // Null when nothing is current and also when the current node is not a container, so callers
    // can test one value for both cases.
    KZContainerNode *current() const { return qobject_cast<KZContainerNode *>(solution()->currentNode()); }

    // Triggers the main window action with that object name and returns the node that is current
    // afterwards, which relies on creation making the new node current. Returns null when the
    // action is missing or disabled, so a renamed action shows up as a null node.
    KZContainerNode *create(const char *action)
    {
        QAction *entry = m_window->findChild<QAction *>(QLatin1String(action));
        if (!entry || !entry->isEnabled())
            return nullptr;
        entry->trigger();
        return current();
    }
    KZMeshNode *mesh() { return qobject_cast<KZMeshNode *>(create("actionCreateMeshNode")); }
    // Adds a modifier of that kind below the node through the tree's modifier menu.
    KZContainerNode *addModifier(KZContainerNode *node, const QString &kind)
    {
        // The runner receives the menu in place of a user, so it has to be set before the right
        // click that opens it. It is cleared straight afterwards so that a later right click does
        // not add the same modifier again.
        KZTreeWidget::setMenuRunner([kind](QMenu *menu) {
            // Entries are matched by object name, not by their visible text, so translation does
            // not matter. A kind that matches no entry triggers nothing.
            for (QAction *action : menu->actions()) {
                if (action->objectName() == kind)
                    action->trigger();
            }
        });
        rightClick(node);
        KZTreeWidget::setMenuRunner(nullptr);
        QTreeWidgetItem *item = node->item();
        // The new modifier is read back as the last child row, so the result depends on modifiers
        // being appended. A node without child rows gives null, for example when no entry matched
        // on a fresh mesh.
        return item && item->childCount() ? containerFromItem(item->child(item->childCount() - 1)) : nullptr;
    }

    // The rectangle is in viewport coordinates and belongs to the present layout. Qt returns an
    // empty one for a hidden row or a row under a collapsed parent, so tests call expandAll()
    // before they aim at a child row.
    QRect row(const KZContainerNode *node) const { return tree()->visualItemRect(node->item()); }
    QPoint namePoint(const KZContainerNode *node) const
    {
        // The point lies 12 pixels inside the right edge of the name column, at the row's middle
        // height. With the column at x 0 and 200 wide that is x = 188, clear of the indentation
        // and expander on the left.
        const QRect r = row(node);
        return QPoint(tree()->header()->sectionViewportPosition(0) + tree()->columnWidth(0) - 12, r.center().y());
    }
    // Middle of a cell. The tests use column 1 for the eye, 2 for the lock and 3 for the tags.
    QPoint columnPoint(const KZContainerNode *node, int column) const
    {
        const int x = tree()->header()->sectionViewportPosition(column) + tree()->columnWidth(column) / 2;
        return QPoint(x, row(node).center().y());
    }
    // Delivers the event straight to the viewport and returns once it has been handled, so a test
    // can check the outcome on the next line. The button is the one that caused the event and
    // buttons are those still held: a drag move passes NoButton with LeftButton held, a release
    // passes LeftButton with none held.
    void send(QEvent::Type type, const QPoint &point, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, point, viewport()->mapToGlobal(point), button, buttons, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }
    void click(const QPoint &point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton, modifiers);
        send(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    // The node must have a visible row, since the point comes from its rectangle. Any menu the
    // click opens goes to the runner set at that moment.
    void rightClick(KZContainerNode *node)
    {
        send(QEvent::MouseButtonPress, namePoint(node), Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, namePoint(node), Qt::RightButton, Qt::NoButton);
    }
    // Presses the node's name (or the point), and inside the drag that starts drops the drag's own
    // data, or the replacement data, at the point.
    void dragAndDrop(KZContainerNode *node, const QPoint &drop, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     QMimeData *replacement = nullptr, const QPoint *press = nullptr)
    {
        // A caller passes its own press point to grab a tag icon instead of the name, or to use a
        // position measured earlier.
        const QPoint from = press ? *press : namePoint(node);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // The runner is set between the press and the move because the drag starts inside the move
        // event. The lambda therefore runs, and the drop is finished, before the send() of that
        // move returns.
        KZTreeWidget::setDragRunner([this, drop, modifiers, replacement](KZDrag *drag) {
            // Qt hands a drop only to the widget that accepted the drag's entry.
            QDragEnterEvent enter(drop, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, modifiers);
            QApplication::sendEvent(viewport(), &enter);
            // The enter event carries the drag's own data and only the drop carries the
            // replacement. The tree thus accepts a genuine drag first, and the check made at the
            // drop itself is what gets tested.
            const QMimeData *data = replacement ? replacement : drag->mimeData();
            QDropEvent event(drop, Qt::MoveAction, data, Qt::LeftButton, modifiers);
            QApplication::sendEvent(viewport(), &event);
        });
        // The move has to exceed Qt's start distance or no drag begins. With a distance of 10 the
        // pointer moves 12 pixels down.
        send(QEvent::MouseMove, from + QPoint(0, QApplication::startDragDistance() + 2), Qt::NoButton,
             Qt::LeftButton);
        KZTreeWidget::setDragRunner(nullptr);
        // Ends the press that began the drag, so the next test action does not start with a button
        // still held.
        send(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
        // The helper owns the replacement from the call on, so a caller must not use or free it
        // afterwards. Deleting null is harmless when there is none.
        delete replacement;
    }
    // Drops the data on the dock's trash button, then frees it.
    void trashDrop(QMimeData *data)
    {
        // The events go to the button itself, so the point is the centre of its own rectangle and
        // not a viewport position. No tree drag is involved, which lets a test send a payload that
        // the tree would not produce.
        KZNodeToolButtonDroped *trash = dock()->toolBar()->trashButton();
        QDragEnterEvent enter(trash->rect().center(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(trash, &enter);
        QDropEvent event(trash->rect().center(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(trash, &event);
        delete data;
    }
    // The flagged nodes of the tree's rows, in tree order; fails unless every row's node is flagged
    // exactly when its row is selected (hidden rows included).
    QList<KZContainerNode *> selection() const
    {
        // Nodes and rows hold their selection separately, so this reads both and reports the node
        // side only when they agree.
        QList<KZContainerNode *> nodes;
        for (QTreeWidgetItem *item : allTreeItems(tree())) {
            KZContainerNode *node = containerFromItem(item);
            if (!node || node->isSelected() != item->isSelected()) {
                qWarning("row %s: node flag and row selection differ", qPrintable(item->text(0)));
                // A list holding one null pointer is the failure sign. It cannot equal a list of
                // real nodes, and callers that care only about agreement test for it with
                // contains(nullptr).
                return {nullptr};
            }
            if (node->isSelected())
                nodes << node;
        }
        return nodes;
    }
    // Gives the top-level nodes from top to bottom, so comparing it with a list checks order and
    // nesting at once: a node moved under another one drops out of it.
    static QList<KZContainerNode *> topLevel(QTreeWidget *tree)
    {
        QList<KZContainerNode *> nodes;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            nodes << containerFromItem(tree->topLevelItem(i));
        return nodes;
    }

private slots:
    // Qt Test calls this before each test function and before each data row, so every case begins
    // with a new window. The settings come first because the window is built while they exist.
    void init()
    {
        m_settings = std::make_unique<KZSettings>();
        m_window = std::make_unique<kzmainwidget>();
        m_window->resize(1280, 900);
        m_window->show();
        // Key clicks, inline editors and shortcuts depend on the window being active. Waiting for
        // it here keeps the later focus changes from racing the window system.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Fixed columns (a first start sizes the name column to its contents).
        tree()->setResizeMode(0);
        // A known width keeps the points from namePoint() and the fixed offsets inside the name
        // column, whatever the nodes are called.
        tree()->setColumnWidth(0, 200);
    }
    // Runs after a failed test as well, since a failing check only returns from the test function.
    // Some tests leave a runner installed that captures their local variables by reference, so
    // both runners are dropped here before anything else can call them.
    void cleanup()
    {
        KZTreeWidget::setDragRunner(nullptr);
        KZTreeWidget::setMenuRunner(nullptr);
        // The current tool is released while the window still exists. The solution is tested for
        // null because cleanup also runs when init() did not get through.
        if (solution())
            solution()->setCurrentTool(nullptr);
        // Reverse of the creation order: the window goes while the settings are still there.
        m_window.reset();
        m_settings.reset();
    }

    // One sweep down the eye column covers a mesh, its modifier and two more meshes. The second
    // mesh is hidden beforehand, to show that undo restores earlier values and does not simply
    // show everything.
    void eyeSweepHidesVisibleRowsAndTheGeometryBelowInOneStep()
    {
        KZMeshNode *a = mesh();
        KZContainerNode *modifier = addModifier(a, QStringLiteral("SubdivisionNode"));
        QVERIFY(modifier && isModifier(modifier->nodeType()));
        KZMeshNode *b = mesh();
        KZMeshNode *c = mesh();
        // Row and node are set together, directly and without a command, so they agree before the
        // sweep and the step count taken below is not affected.
        b->item()->setCheckState(1, Qt::Unchecked);
        b->setVisible(false);
        tree()->expandAll();
        const int steps = stack()->count();

        send(QEvent::MouseButtonPress, columnPoint(a, 1), Qt::LeftButton, Qt::LeftButton);
        // The casts give the list a single element type, which the braces need to form a range.
        // The order follows the rows from top to bottom, as a real pointer would cross them.
        for (KZContainerNode *node : {modifier, static_cast<KZContainerNode *>(b), static_cast<KZContainerNode *>(c)})
            send(QEvent::MouseMove, columnPoint(node, 1), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, columnPoint(c, 1), Qt::LeftButton, Qt::NoButton);

        // Four rows were crossed under one held button, so the count must rise by 1 and not by 4.
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Set Visible"));
        QVERIFY(!a->isVisible());
        QVERIFY(!modifier->isVisible());
        QVERIFY(!b->isVisible());
        QVERIFY(!c->isVisible());
        stack()->undo();
        QVERIFY(a->isVisible());
        QVERIFY(modifier->isVisible());
        // Still hidden after the undo, because it was hidden before the sweep.
        QVERIFY(!b->isVisible());
        QVERIFY(c->isVisible());
    }

    // Counterpart of the eye sweep: a press on a parent's lock cell locks that node and leaves the
    // modifier below it unlocked, even though its row is expanded and visible.
    void lockSweepStaysOnTheSweptRows()
    {
        KZMeshNode *a = mesh();
        KZContainerNode *modifier = addModifier(a, QStringLiteral("SymmetryNode"));
        QVERIFY(modifier);
        tree()->expandAll();
        send(QEvent::MouseButtonPress, columnPoint(a, 2), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, columnPoint(a, 2), Qt::LeftButton, Qt::NoButton);
        QVERIFY(a->isLocked());
        QVERIFY(!modifier->isLocked());
        QCOMPARE(stack()->undoText(), QStringLiteral("Set Lock"));
    }

    // The node kinds whose eye and lock cells must not react; each row is the name of a create
    // action.
    void valueAndNullRowsHaveNoWorkingFlags_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("null") << "actionCreateNullNode";
        QTest::newRow("bool") << "actionCreateBoolNode";
        QTest::newRow("float") << "actionCreateFloatNode";
    }
    // Presses both flag cells of such a node. Neither may push a step, and a press that opens a
    // macro must close it again.
    void valueAndNullRowsHaveNoWorkingFlags()
    {
        QFETCH(QString, action);
        KZContainerNode *node = create(qPrintable(action));
        QVERIFY(node);
        const int steps = stack()->count();
        for (int column : {1, 2}) {
            send(QEvent::MouseButtonPress, columnPoint(node, column), Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, columnPoint(node, column), Qt::LeftButton, Qt::NoButton);
        }
        QCOMPARE(stack()->count(), steps);
        // An open macro would not show in the step count yet, but it would swallow the commands
        // that follow. Depth 0 rules that out.
        QCOMPARE(solution()->macroDepth(), 0);
    }

    // The plain click on the first mesh replaces the selection and sets the start of the range, so
    // the Shift click on the third selects rows one to three and leaves the fourth alone. A
    // Control click then takes the middle one out again.
    void shiftAndControlClicks()
    {
        KZMeshNode *a = mesh();
        KZMeshNode *b = mesh();
        KZMeshNode *c = mesh();
        KZMeshNode *d = mesh();
        click(namePoint(d));
        click(namePoint(a));
        QVERIFY(a->isSelected() && !d->isSelected());
        click(namePoint(c), Qt::ShiftModifier);
        QVERIFY(a->isSelected() && b->isSelected() && c->isSelected());
        QVERIFY(!d->isSelected());

        // Connected only now, so the list holds just the signals of the Control click that
        // follows.
        QList<QTreeWidgetItem *> reported;
        connect(tree(), &QTreeWidget::itemClicked, this,
                [&reported](QTreeWidgetItem *item, int) { reported << item; });
        click(namePoint(b), Qt::ControlModifier);
        QVERIFY(!b->isSelected());
        QVERIFY(!b->item()->isSelected());
        // Deselecting a row still emits itemClicked, exactly once, but with a null item. Slots
        // connected to this signal must therefore accept null.
        QCOMPARE(reported, QList<QTreeWidgetItem *>({nullptr}));
        QVERIFY(a->isSelected() && c->isSelected());
    }

    // Keyboard and middle button access to one row: Space toggles its selection, while Return and
    // a middle click open the inline name editor. Keys go to the tree, so it needs the focus
    // first.
    void spaceReturnAndMiddleClickRename()
    {
        KZMeshNode *a = mesh();
        click(namePoint(a));
        tree()->setFocus();
        QVERIFY(a->item()->isSelected());
        QTest::keyClick(tree(), Qt::Key_Space);
        QVERIFY(!a->item()->isSelected());
        QTest::keyClick(tree(), Qt::Key_Space);
        QVERIFY(a->item()->isSelected());

        QTest::keyClick(tree(), Qt::Key_Return);
        auto *editor = tree()->findChild<QLineEdit *>();
        QVERIFY(editor && editor->isVisible());
        // The same name pushes nothing.
        const int steps = stack()->count();
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor commits and closes on the next pass of the event loop.
        QPointer<QLineEdit> closing = editor;
        QTRY_VERIFY(!closing || !closing->isVisible());
        QCOMPARE(stack()->count(), steps);

        // The closed editor can stay a child of the tree until Qt deletes it later. It is
        // remembered through a QPointer, which turns null if it is destroyed, and excluded from
        // the search for the new editor.
        QPointer<QLineEdit> old = editor;
        send(QEvent::MouseButtonPress, namePoint(a), Qt::MiddleButton, Qt::MiddleButton);
        send(QEvent::MouseButtonRelease, namePoint(a), Qt::MiddleButton, Qt::NoButton);
        editor = nullptr;
        for (QLineEdit *open : tree()->findChildren<QLineEdit *>()) {
            if (open != old && open->isVisible())
                editor = open;
        }
        QVERIFY(editor);
        editor->setText(QStringLiteral("renamed"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Polls, because the editor commits through the event loop and the name is still the old
        // one right after the key press.
        QTRY_COMPARE(a->name(), QStringLiteral("renamed"));
        QCOMPARE(stack()->count(), steps + 1);
        stack()->undo();
        QVERIFY(a->name() != QStringLiteral("renamed"));
    }

    // Records what the menu offers instead of choosing from it. The right click on the null node
    // must not reach the runner at all, which the empty name list proves.
    void modifierMenuOnlyOnMeshes()
    {
        KZMeshNode *a = mesh();
        KZContainerNode *null = create("actionCreateNullNode");
        QStringList names;
        QList<bool> enabled;
        KZTreeWidget::setMenuRunner([&](QMenu *menu) {
            for (QAction *action : menu->actions()) {
                names << action->objectName();
                enabled << action->isEnabled();
            }
        });
        rightClick(null);
        QVERIFY(names.isEmpty());
        rightClick(a);
        // Compares names in menu order, so adding, removing or moving an entry has to be reflected
        // here and in the list of enabled flags, which has one value per entry.
        QCOMPARE(names, QStringList({"SubdivisionNode", "SymmetryNode", "FFDNode", "PipeNode", "HairNode",
                                     "SolidifyNode", "ClonerNode", "BoneDeformNode", "AnchorNode"}));
        QCOMPARE(enabled, QList<bool>({true, true, true, true, true, true, true, true, true}));
        // Positions 7 and 8, counted from 0, are BoneDeformNode and AnchorNode in the list above.
        QCOMPARE(enabled.at(7), true);
        QCOMPARE(enabled.at(8), true);
    }

    // The expected text lists the top-level names in order; a part ">A" means that A ended up
    // below another node. "B C>A" thus stands for B and C at the top with A under C.
    void dropPositions_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("expected");  // top-level order / the parent of the moved node
        QTest::newRow("empty space") << "empty" << "B C A";
        QTest::newRow("top strip of a top-level row") << "top of C" << "B A C";
        QTest::newRow("lower name area") << "name of C" << "B C>A";
        QTest::newRow("top strip of a child row") << "top of child" << "B C>A";
    }
    // Drags the first of three meshes to different heights of a row or below the rows. Where the
    // pointer is within the row decides between inserting before it and making the node its child.
    void dropPositions()
    {
        QFETCH(QString, where);
        QFETCH(QString, expected);
        KZMeshNode *a = mesh();
        a->setName(QStringLiteral("A"));
        KZMeshNode *b = mesh();
        b->setName(QStringLiteral("B"));
        KZMeshNode *c = mesh();
        c->setName(QStringLiteral("C"));
        KZContainerNode *child = nullptr;
        // Only this case needs a child row to aim at, and it must be expanded or its rectangle
        // would be empty.
        if (where == QLatin1String("top of child")) {
            child = addModifier(c, QStringLiteral("SubdivisionNode"));
            tree()->expandAll();
        }
        // Drop points lie 40 pixels into the name column. A point 1 pixel below a row's top hits
        // the insert strip, 1 pixel above its bottom hits the name area, and 5 pixels above the
        // viewport's bottom is below the last row.
        QPoint drop;
        const int x = tree()->header()->sectionViewportPosition(0) + 40;
        if (where == QLatin1String("empty"))
            drop = QPoint(x, viewport()->height() - 5);
        else if (where == QLatin1String("top of C"))
            drop = QPoint(x, row(c).top() + 1);
        else if (where == QLatin1String("name of C"))
            drop = QPoint(x, row(c).bottom() - 1);
        else
            drop = QPoint(x, row(child).top() + 1);
        const int steps = stack()->count();
        dragAndDrop(a, drop);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Move Node"));
        QStringList order;
        for (KZContainerNode *node : topLevel(tree()))
            order << node->name();
        // With A below another node the top level reads "B C", and adding ">A" gives "B C>A". A
        // row that stayed at the top is compared by the plain order.
        if (a->item()->parent())
            QCOMPARE(order.join(' ') + ">" + "A", expected.startsWith("B C>") ? QStringLiteral("B C>A") : expected);
        else
            QCOMPARE(order.join(' '), expected);
        // The top strip of a child row inserts before that child under the same parent, so A takes
        // index 0 and the modifier moves to 1.
        if (child) {
            QCOMPARE(a->item()->parent(), c->item());
            QCOMPARE(c->item()->indexOfChild(a->item()), 0);
        }
        stack()->undo();
        QCOMPARE(topLevel(tree()), QList<KZContainerNode *>({a, b, c}));
    }

    // Drops that would change nothing, break the tree or come from a wrong payload. Each must
    // leave the step count as it was, and the final order check confirms that no row moved without
    // a step.
    void refusedDrops()
    {
        KZMeshNode *a = mesh();
        KZContainerNode *modifier = addModifier(a, QStringLiteral("SubdivisionNode"));
        KZMeshNode *b = mesh();
        tree()->expandAll();
        const int steps = stack()->count();
        const int x = tree()->header()->sectionViewportPosition(0) + 40;
        // The only child onto its parent.
        dragAndDrop(modifier, QPoint(x, row(a).bottom() - 1));
        QCOMPARE(stack()->count(), steps);
        // A node onto its own descendant.
        dragAndDrop(a, QPoint(x, row(modifier).bottom() - 1));
        QCOMPARE(stack()->count(), steps);
        // Asks the position logic directly: a row dropped on itself has no valid place, and -1
        // says so.
        QCOMPARE(tree()->dropPosition(modifier->item(), QPoint(x, row(modifier).bottom() - 1), Qt::NoModifier), -1);

        // A payload naming another node than the dragged row, a deleted one or a foreign process.
        QTest::ignoreMessage(QtDebugMsg, "illegal nodes.");
        dragAndDrop(a, QPoint(x, viewport()->height() - 5), Qt::NoModifier, createNodeMimeData(b));
        QCOMPARE(stack()->count(), steps);
        auto *foreign = new QMimeData;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            // Same layout as a node payload, a process token followed by a handle. The handle is a
            // real one of this process and only the token is off by one, so the token alone must
            // cause the refusal.
            stream << quint64(KZNodeRegistry::processToken() + 1) << quint64(KZNodeRegistry::handleOf(a));
        }
        foreign->setData(QStringLiteral("application/kznode"), bytes);
        QTest::ignoreMessage(QtDebugMsg, "illegal nodes.");
        dragAndDrop(a, QPoint(x, viewport()->height() - 5), Qt::NoModifier, foreign);
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(topLevel(tree()), QList<KZContainerNode *>({a, b}));
    }

    // The source gets one vertex of its own so that the merge has a countable effect on the
    // target. The same Control drop is made twice, first answered with Cancel and then with Ok.
    void controlDropMergesMeshesAfterTheQuestion()
    {
        KZMeshNode *a = mesh();
        const zvm::Vector3 p(0, 0, 0);
        a->addVertex(p);
        KZMeshNode *b = mesh();
        const int before = b->vertexCount();
        const int steps = stack()->count();
        const int x = tree()->header()->sectionViewportPosition(0) + 40;
        KZScriptedDialogs dialogs;
        // Answers are used up in order, one per question. The object must exist before the first
        // drop, since the question is asked while the drop is being handled.
        dialogs.messageAnswers = {QMessageBox::Cancel, QMessageBox::Ok};
        dragAndDrop(a, QPoint(x, row(b).bottom() - 1), Qt::ControlModifier);
        QCOMPARE(stack()->count(), steps);
        QVERIFY(!a->isDeleted());
        dragAndDrop(a, QPoint(x, row(b).bottom() - 1), Qt::ControlModifier);
        QCOMPARE(dialogs.asked, QStringList({"message: Are you sure to merge?", "message: Are you sure to merge?"}));
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Merge Node"));
        QVERIFY(a->isDeleted());
        // The target gains exactly the one vertex of the source.
        QCOMPARE(b->vertexCount(), before + 1);
        stack()->undo();
        QVERIFY(!a->isDeleted());
    }

    // With the modifier filter on, a modifier row that lands under a mesh must be hidden again,
    // while one that lands at the top level stays visible. Both drops run with the filter still
    // on.
    void filteredModifierDropsEndHidden()
    {
        KZMeshNode *a = mesh();
        KZContainerNode *modifier = addModifier(a, QStringLiteral("SubdivisionNode"));
        KZMeshNode *b = mesh();
        tree()->expandAll();
        const int x = tree()->header()->sectionViewportPosition(0) + 40;
        // Measured while the row is visible, since a hidden row has no rectangle to take a point
        // from.
        const QPoint press = namePoint(modifier);
        dock()->toolBar()->modButton()->click();
        QVERIFY(solution()->modifierFilter());
        QVERIFY(modifier->item()->isHidden());
        // Shown again only to be able to press it.
        modifier->item()->setHidden(false);
        dragAndDrop(modifier, QPoint(x, row(b).bottom() - 1), Qt::NoModifier, nullptr, &press);
        QCOMPARE(modifier->item()->parent(), b->item());
        QVERIFY(modifier->item()->isHidden());
        // The drop hid the row under its new parent. It has to be shown and that parent expanded
        // before the row can be pressed at its new place.
        modifier->item()->setHidden(false);
        tree()->expandAll();
        dragAndDrop(modifier, QPoint(x, row(a).top() + 1));
        QVERIFY(!modifier->item()->parent());
        QVERIFY(!modifier->item()->isHidden());
        dock()->toolBar()->modButton()->click();
        QVERIFY(!solution()->modifierFilter());
    }

    // Three tags on one mesh, with the first one dragged by its icon onto itself, onto the third
    // icon and beside the icons.
    void tagDropsMoveWithinTheRow()
    {
        KZMeshNode *a = mesh();
        QList<KZTagBase *> tags;
        for (int i = 0; i < 3; ++i) {
            auto *tag = new KZTagText;
            a->addTag(tag);
            solution()->pushCommand(new addTagCommand(a, tag));
            tags << tag;
        }
        // Narrowing the name column from 200 to 60 pixels brings the tag column further into the
        // viewport, so that the scan below can find the icons.
        tree()->setColumnWidth(0, 60);
        tree()->updateTagColumnWidth();
        QRect first, third;
        const int y = row(a).center().y();
        const int left = tree()->header()->sectionViewportPosition(3);
        // Finds the icons by asking for the tag at each pixel across the column, so the test does
        // not depend on the icon size or spacing.
        for (int x = left; x < viewport()->width(); ++x) {
            QRect r;
            const int i = tree()->tagIndexAt(a->item(), QPoint(x, y), &r);
            if (i == 0)
                first = r;
            if (i == 2)
                third = r;
        }
        QVERIFY(first.isValid() && third.isValid());
        const QPoint press = first.center();
        const int steps = stack()->count();
        // On its own icon: nothing.
        dragAndDrop(a, first.center(), Qt::NoModifier, nullptr, &press);
        QCOMPARE(stack()->count(), steps);
        // On the third icon: its place counted without itself.
        dragAndDrop(a, third.center(), Qt::NoModifier, nullptr, &press);
        QCOMPARE(stack()->count(), steps + 1);
        // Dropped on index 2, the tag is taken out first, which leaves two tags and turns its
        // target into index 1. Tags 0, 1, 2 therefore become 1, 0, 2.
        QCOMPARE(a->tags(), QList<KZTagBase *>({tags[1], tags[0], tags[2]}));
        // Puts the dragged tag back in the first slot, so the same press point grabs it again.
        stack()->undo();
        // Beside the icons: to the end.
        dragAndDrop(a, QPoint(third.right() + 6, y), Qt::NoModifier, nullptr, &press);
        // A drop 6 pixels to the right of the last icon hits no tag and appends: 0, 1, 2 becomes
        // 1, 2, 0.
        QCOMPARE(a->tags(), QList<KZTagBase *>({tags[1], tags[2], tags[0]}));
    }

    // Starts the drag directly after a press, without the mouse move, and only inspects it. The
    // payload must offer a single format, name the pressed node and come with a picture.
    void dragStartPayloads()
    {
        KZMeshNode *a = mesh();
        QStringList formats;
        KZNode *named = nullptr;
        bool hasPixmap = false;
        send(QEvent::MouseButtonPress, namePoint(a), Qt::LeftButton, Qt::LeftButton);
        KZTreeWidget::setDragRunner([&](KZDrag *drag) {
            formats = drag->mimeData()->formats();
            named = nodeFromMimeData(drag->mimeData());
            hasPixmap = !drag->pixmap().isNull();
        });
        tree()->startNodeDrag();
        QCOMPARE(formats, QStringList({"application/kznode"}));
        QCOMPARE(named, static_cast<KZNode *>(a));
        QVERIFY(hasPixmap);
    }

    // The trash must check both the format and the object named by the payload. Accepted drops add
    // one step each, refused ones add none and print the message.
    void trashDrops()
    {
        KZMeshNode *a = mesh();
        KZMeshNode *b = mesh();
        auto *tag = new KZTagText;
        b->addTag(tag);
        solution()->pushCommand(new addTagCommand(b, tag));
        const auto drop = [this](QMimeData *data) { trashDrop(data); };
        const int steps = stack()->count();
        // A tag sent as a node, and a node of another process.
        QTest::ignoreMessage(QtDebugMsg, "illegal nodes.");
        // Without a format argument the payload is sent as a node, so the tag inside it does not
        // match.
        drop(createNodeMimeData(tag));
        QCOMPARE(stack()->count(), steps);
        drop(createNodeMimeData(tag, QStringLiteral("application/kztag")));
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Delete Tag"));
        QVERIFY(tag->isDeleted());
        // A deleted tag again is refused.
        QTest::ignoreMessage(QtDebugMsg, "illegal nodes.");
        drop(createNodeMimeData(tag, QStringLiteral("application/kztag")));
        QCOMPARE(stack()->count(), steps + 1);
        drop(createNodeMimeData(a));
        QCOMPARE(stack()->count(), steps + 2);
        QVERIFY(a->isDeleted());
        stack()->undo();
        QVERIFY(!a->isDeleted());

        // A trash click with no current row does nothing.
        tree()->setCurrentItem(nullptr);
        // One step was just undone, so the stack has count steps + 2 and index steps + 1. A new
        // command would replace the undone one and leave the count unchanged, which is why the
        // index is checked as well.
        dock()->toolBar()->trashButton()->click();
        QCOMPARE(stack()->count(), steps + 2);
        QCOMPARE(stack()->index(), steps + 1);
    }

    // Clones a mesh with two modifiers, the second of them hidden. The whole copy is one step, so
    // a single undo removes all three new rows.
    void cloneKeepsTheSubtreeAndItsHiddenRows()
    {
        KZMeshNode *a = mesh();
        KZContainerNode *m1 = addModifier(a, QStringLiteral("SubdivisionNode"));
        KZContainerNode *m2 = addModifier(a, QStringLiteral("SymmetryNode"));
        QVERIFY(m1 && m2);
        // Hidden through the row itself and not by the filter, so the copy can match only if the
        // hidden state is carried over row by row.
        m2->item()->setHidden(true);
        dock()->setCurrentNode(a);
        const int steps = stack()->count();
        dock()->findChild<QAction *>(QStringLiteral("nodeWidgetCloneChildren"))->trigger();
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Clone"));
        QCOMPARE(tree()->topLevelItemCount(), 2);
        QTreeWidgetItem *copy = tree()->topLevelItem(1);
        QCOMPARE(copy->childCount(), 2);
        QVERIFY(!copy->child(0)->isHidden());
        QVERIFY(copy->child(1)->isHidden());
        QSet<QString> names;
        for (QTreeWidgetItem *item : allTreeItems(tree()))
            names.insert(containerFromItem(item)->name());
        // Three originals and three copies give six different names, so the clone must not reuse a
        // name.
        QCOMPARE(names.size(), 6);
        QCOMPARE(tree()->currentItem(), copy);
        stack()->undo();
        QCOMPARE(tree()->topLevelItemCount(), 1);
    }

    // Checks which tool bar buttons are offered for the first, middle and last row, and what they
    // do. The flags are bits that also address the buttons: below, button 16 moves the current row
    // one place down and button 8 one place up.
    void upDownAndBringBack()
    {
        KZMeshNode *a = mesh();
        KZMeshNode *b = mesh();
        KZMeshNode *c = mesh();
        KZNodeToolBar *bar = dock()->toolBar();
        QAction *bringBack = dock()->findChild<QAction *>(QStringLiteral("nodeWidgetBringBack"));
        // Bring back with the last row current does nothing.
        click(namePoint(c));
        QCOMPARE(bar->buttonFlags(), 1 | 8);
        const int steps = stack()->count();
        bringBack->trigger();
        QCOMPARE(stack()->count(), steps);
        click(namePoint(b));
        QCOMPARE(bar->buttonFlags(), 1 | 8 | 16 | 32);
        bringBack->trigger();
        QCOMPARE(stack()->count(), steps + 1);
        // Bring back takes the last row and puts it under the current one, so the top level
        // shrinks from three rows to two.
        QCOMPARE(c->item()->parent(), b->item());
        // With the last row as the current row's only child: nothing.
        click(namePoint(b));
        bringBack->trigger();
        QCOMPARE(stack()->count(), steps + 1);

        click(namePoint(a));
        QCOMPARE(bar->buttonFlags(), 1 | 16 | 32);
        bar->button(16)->click();
        // The third mesh is now below the second, so only two rows remain at the top and moving
        // the first down swaps them.
        QCOMPARE(topLevel(tree()), QList<KZContainerNode *>({b, a}));
        QCOMPARE(stack()->undoText(), QStringLiteral("Move Node"));
        // The row is clicked again so that it is the current one at its new position before it is
        // moved back.
        click(namePoint(a));
        bar->button(8)->click();
        QCOMPARE(topLevel(tree()), QList<KZContainerNode *>({a, b}));
    }

    // Each node added one at a time is the current row and the only selected one: rows chosen
    // before (by clicks, hidden ones too) and their nodes leave the selection; deleting and its
    // undo keep flags and rows agreeing. The tool bar's moves follow the current row.
    void selectionFollowsAddsDeletesAndUndo()
    {
        using Nodes = QList<KZContainerNode *>;
        // Added through the project and not through a window action, so the selection change comes
        // from adding the node itself.
        auto *a = new KZNullNode;
        project()->addNode(a);
        auto *b = new KZNullNode;
        project()->addNode(b);
        QCOMPARE(tree()->currentItem(), b->item());
        // Comparing with an exact list checks two things: which nodes are flagged, and that flags
        // and rows agree.
        QCOMPARE(selection(), Nodes({b}));

        click(namePoint(a));
        click(namePoint(b), Qt::ControlModifier);
        QCOMPARE(selection(), Nodes({a, b}));
        auto *c = new KZNullNode;
        project()->addNode(c);
        QCOMPARE(tree()->currentItem(), c->item());
        QCOMPARE(selection(), Nodes({c}));
        QCOMPARE(current(), static_cast<KZContainerNode *>(c));

        // A hidden selected row is no longer selected once another row is made current.
        tree()->clearSelection();
        // The row is hidden and then selected through its item, a state that clicks cannot reach.
        // The node's flag must still follow it.
        a->item()->setHidden(true);
        a->item()->setSelected(true);
        QCOMPARE(selection(), Nodes({a}));
        auto *d = new KZNullNode;
        project()->addNode(d);
        QCOMPARE(selection(), Nodes({d}));
        a->item()->setHidden(false);

        KZNodeToolBar *bar = dock()->toolBar();
        QCOMPARE(bar->buttonFlags(), 1 | 8);
        // A row whose subtree holds the last row still goes to the back.
        auto *child = new KZNullNode;
        project()->insertNode(d->item(), child, true);
        project()->updateSelection();
        dock()->setCurrentNode(d);
        // Compared with the check above, only bit 32 is new. Bit 16 stays off because no row
        // follows at the same level.
        QCOMPARE(bar->buttonFlags(), 1 | 8 | 32);
        dock()->setCurrentNode(c);
        QCOMPARE(bar->buttonFlags(), 1 | 8 | 16 | 32);
        dock()->setCurrentNode(child);
        // A single child has no sibling above or below, and it is the last row, so none of the
        // moving bits remain.
        QCOMPARE(bar->buttonFlags(), 1);
        dock()->setCurrentNode(a);
        QCOMPARE(bar->buttonFlags(), 1 | 16 | 32);
        QCOMPARE(selection(), Nodes({a}));

        dock()->setCurrentNode(d);
        dock()->findChild<QAction *>(QStringLiteral("nodeWidgetDelete"))->trigger();
        QVERIFY(d->isDeleted());
        // Which node is selected after a deletion is left open here; the test asks only that flags
        // and rows do not contradict each other.
        QVERIFY(!selection().contains(nullptr));
        stack()->undo();
        QVERIFY(!d->isDeleted());
        QVERIFY(!selection().contains(nullptr));
        auto *e = new KZNullNode;
        project()->addNode(e);
        QCOMPARE(selection(), Nodes({e}));
        stack()->undo();
        QVERIFY(!selection().contains(nullptr));
        // Undoing the add takes the row away while the node object lives on, ready for the redo.
        // Code that holds such a node must expect a null item.
        QVERIFY(!e->item());
        stack()->redo();
        QCOMPARE(selection(), Nodes({e}));
    }

    // Creates tags through the dock's actions on the current selection. Qualifying nodes share one
    // step, and a request without any of them leaves no empty step behind.
    void tagMenu()
    {
        KZMeshNode *a = mesh();
        KZMeshNode *b = mesh();
        KZContainerNode *null = create("actionCreateNullNode");
        click(namePoint(a));
        dock()->findChild<QAction *>(QStringLiteral("nodeWidgetCreateTagMorph"))->trigger();
        QCOMPARE(a->liveTagCount(), 1);
        click(namePoint(b), Qt::ControlModifier);
        QVERIFY(a->isSelected() && b->isSelected());
        const int steps = stack()->count();
        dock()->findChild<QAction *>(QStringLiteral("nodeWidgetCreateTagMorph"))->trigger();
        QCOMPARE(stack()->count(), steps + 1);
        // Both meshes were selected, but the first already had a morph tag and does not get a
        // second one. The repeat further down finds both supplied and pushes nothing.
        QCOMPARE(a->liveTagCount(), 1);
        QCOMPARE(b->liveTagCount(), 1);
        // No qualifying mesh: no history entry.
        dock()->findChild<QAction *>(QStringLiteral("nodeWidgetCreateTagMorph"))->trigger();
        QCOMPARE(stack()->count(), steps + 1);

        // SelectionTag with a null node current does nothing.
        click(namePoint(null));
        dock()->findChild<QAction *>(QStringLiteral("nodeWidgetCreateTagSel"))->trigger();
        QCOMPARE(stack()->count(), steps + 1);

        // GroupTag asks and skips nodes without a visibility flag.
        click(namePoint(a));
        click(namePoint(null), Qt::ControlModifier);
        KZScriptedDialogs dialogs;
        // Plays the user's part in the modal dialog: it picks the entry at index 2 in the combo
        // box and accepts. Set before the action is triggered, because the dialog runs inside
        // trigger().
        dialogs.onExec = [](QDialog &dialog) {
            dialog.findChild<QComboBox *>()->setCurrentIndex(2);
            return int(QDialog::Accepted);
        };
        dock()->findChild<QAction *>(QStringLiteral("nodeWidgetCreateTagGroup"))->trigger();
        QCOMPARE(dialogs.asked, QStringList({"dialog: Add Tag"}));
        QCOMPARE(null->liveTagCount(), 0);
        QCOMPARE(a->liveTagCount(), 2);
        // The morph tag came first and has index 0, so the group tag is the second at index 1.
        QCOMPARE(a->getTag(1)->nodeType(), quint32(N_TAGGROUP));
    }

    // The two header actions exclude each other. Their check marks are brought up to date by
    // onPreMenuHeader(), which is called by hand here because no menu is opened.
    void headerModesAndMenuMarks()
    {
        auto *fixed = dock()->findChild<QAction *>(QStringLiteral("nodeWidgetFixedHeader"));
        auto *automatic = dock()->findChild<QAction *>(QStringLiteral("nodeWidgetAutoResizeHeader"));
        automatic->trigger();
        dock()->onPreMenuHeader();
        QVERIFY(automatic->isChecked() && !fixed->isChecked());
        QCOMPARE(tree()->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);
        fixed->trigger();
        dock()->onPreMenuHeader();
        QVERIFY(!automatic->isChecked() && fixed->isChecked());
        QCOMPARE(tree()->header()->sectionResizeMode(0), QHeaderView::Interactive);
    }

    // Sets the filter on the solution and not with the button, the way round that loading needs.
    // The button and the rows must both follow.
    void readingAFilteredDocumentHidesModifierRows()
    {
        KZMeshNode *a = mesh();
        KZContainerNode *modifier = addModifier(a, QStringLiteral("SubdivisionNode"));
        solution()->setModifierFilter(true);
        QVERIFY(dock()->toolBar()->modButton()->isChecked());
        QVERIFY(modifier->item()->isHidden());
    }

    // A user session on the node dock: rename, hide, lock, drag under another row and drop on the
    // trash; Ctrl+Z in the main window takes each step back in turn.
    void sessionStepsUndoOneByOneWithCtrlZ()
    {
        // The undo checks at the end run in reverse of the five actions below, so a new action
        // added here needs its undo check at the mirrored place.
        KZMeshNode *a = mesh();
        KZMeshNode *b = mesh();
        const QString oldName = a->name();
        const int x = tree()->header()->sectionViewportPosition(0) + 40;

        send(QEvent::MouseButtonPress, namePoint(a), Qt::MiddleButton, Qt::MiddleButton);
        send(QEvent::MouseButtonRelease, namePoint(a), Qt::MiddleButton, Qt::NoButton);
        QLineEdit *editor = nullptr;
        for (QLineEdit *open : tree()->findChildren<QLineEdit *>()) {
            if (open->isVisible())
                editor = open;
        }
        QVERIFY(editor);
        editor->setText(QStringLiteral("body"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Waits for the rename to be committed, as the next click would otherwise compete with the
        // open editor and could change the order of the steps.
        QTRY_COMPARE(a->name(), QStringLiteral("body"));
        click(columnPoint(a, 1));
        QVERIFY(!a->isVisible());
        click(columnPoint(b, 2));
        QVERIFY(b->isLocked());
        // The target is locked at this point, which prevents neither the drop on it nor its
        // deletion afterwards.
        dragAndDrop(a, QPoint(x, row(b).bottom() - 1));
        QCOMPARE(a->item()->parent(), b->item());
        KZNodeToolButtonDroped *trash = dock()->toolBar()->trashButton();
        std::unique_ptr<QMimeData> data(createNodeMimeData(b));
        QDragEnterEvent enter(trash->rect().center(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(trash, &enter);
        QDropEvent drop(trash->rect().center(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(trash, &drop);
        QVERIFY(b->isDeleted());

        // The shortcut belongs to the main window, so the focus is taken away from the tree and
        // its editor before Ctrl+Z is sent.
        m_window->setFocus();
        const auto undo = [this] { QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier); };
        undo();
        QVERIFY(!b->isDeleted());
        undo();
        QVERIFY(!a->item()->parent());
        undo();
        QVERIFY(!b->isLocked());
        undo();
        QVERIFY(a->isVisible());
        undo();
        QCOMPARE(a->name(), oldName);
    }

    // Reads pixels of a rendered viewport: the current row must show its bar, and the selected
    // name must be drawn in a colour that the other name lacks.
    void paintingShowsSelectionAndGroupColours()
    {
        KZMeshNode *other = mesh();
        KZMeshNode *a = mesh();
        click(namePoint(a));
        QVERIFY(a->isSelected() && !other->isSelected());
        // A bright text colour that differs from the base, so its pixels can be told apart.
        const QPalette saved = QApplication::palette();
        QPalette contrast = saved;
        const QColor bright(20, 40, 160);
        contrast.setColor(QPalette::BrightText, bright);
        // The palette is application wide. It is restored directly after the grab, before any
        // check can return early, so that a failure does not pass it on to later tests.
        QApplication::setPalette(contrast);
        const QImage image = viewport()->grab().toImage();
        QApplication::setPalette(saved);
        // The current-row bar at the right of the name column, in the bright text colour.
        const int x = tree()->header()->sectionViewportPosition(0) + tree()->columnWidth(0) - 4;
        bool bar = false;
        for (int dx = -4; dx <= 2; ++dx)
            bar |= image.pixelColor(x + dx, row(a).center().y()) == bright;
        QVERIFY(bar);
        // The selected node's name is drawn in the bright text colour, the other's is not.
        const auto brightInk = [&](const KZContainerNode *node) {
            int count = 0;
            for (int px = tree()->header()->sectionViewportPosition(0); px < x - 8; ++px)
                for (int py = row(node).top(); py <= row(node).bottom(); ++py)
                    count += image.pixelColor(px, py) == bright;
            return count;
        };
        QVERIFY(brightInk(a) > 10);
        QCOMPARE(brightInk(other), 0);
    }

    // Bones, bone tags and morph targets sent to the trash: each is deleted in one step that undo
    // reverses; the same payload again, now naming a deleted object, is refused.
    void trashDropsOfBonesBoneTagsAndMorphs()
    {
        auto *skeleton = qobject_cast<KZBoneContainer *>(create("actionCreateRootBoneNode"));
        QVERIFY(skeleton);
        KZBone *bone = skeleton->createBone();
        bone->setName(QStringLiteral("arm"));
        solution()->pushCommand(new addBoneCommand(skeleton, bone, nullptr));
        auto *constraint = new KZTagConstraint;
        // Marked as deleted before the command is pushed, so the check after it shows that the
        // command itself brings the tag to life.
        constraint->setDeleted(true);
        bone->appendTag(constraint);
        solution()->pushCommand(new addTagBoneContainerCommand(skeleton, bone, constraint));
        QVERIFY(!constraint->isDeleted());
        KZMeshNode *body = mesh();
        auto *morphs = new KZTagMorph;
        body->addTag(morphs);
        solution()->pushCommand(new addTagCommand(body, morphs));
        auto *morph = new KZMorph;
        morph->setName(QStringLiteral("smile"));
        solution()->pushCommand(new addMorphCommand(body, morphs, morph));
        QVERIFY(!morph->isDeleted());

        // One row per kind of object. The deletion state is read through a function that captures
        // the concrete object, and a null step name skips the check of the undo text. The bone
        // comes last because the constraint sits on it.
        const struct {
            KZNode *object;
            const char *mime;
            const char *step;
            std::function<bool()> deleted;
        } cases[] = {
            {constraint, "application/kzbonetag", nullptr, [constraint] { return constraint->isDeleted(); }},
            {morph, "application/kzmorph", "Delete Morph", [morph] { return morph->isDeleted(); }},
            {bone, "application/kzbone", "Delete Node", [bone] { return bone->isDeleted(); }},
        };
        for (const auto &c : cases) {
            const int steps = stack()->count();
            trashDrop(createNodeMimeData(c.object, QLatin1String(c.mime)));
            QCOMPARE(stack()->count(), steps + 1);
            if (c.step)
                QCOMPARE(stack()->undoText(), QLatin1String(c.step));
            QVERIFY(c.deleted());
            stack()->undo();
            QVERIFY(!c.deleted());
            // Deletes the object again, so the second payload names a deleted object and must be
            // refused.
            stack()->redo();
            QTest::ignoreMessage(QtDebugMsg, "illegal nodes.");
            trashDrop(createNodeMimeData(c.object, QLatin1String(c.mime)));
            QCOMPARE(stack()->count(), steps + 1);
        }
        // A bone sent as a morph, and a morph sent as a node, are refused.
        stack()->undo();
        stack()->undo();
        const int steps = stack()->count();
        QTest::ignoreMessage(QtDebugMsg, "illegal nodes.");
        trashDrop(createNodeMimeData(bone, QStringLiteral("application/kzmorph")));
        QTest::ignoreMessage(QtDebugMsg, "illegal nodes.");
        trashDrop(createNodeMimeData(morph));
        // Two undone steps are still on the stack. A new command would drop them and add one, so
        // the count would change in that case too.
        QCOMPARE(stack()->count(), steps);
        QVERIFY(!bone->isDeleted() && !morph->isDeleted());
    }

    // A skeleton Control-dropped on a skeleton asks first; Cancel changes nothing, Ok moves its
    // bones into the target and deletes it in one "Merge RootBone" step that undo reverses.
    void controlDropMergesSkeletonsAfterTheQuestion()
    {
        auto *from = qobject_cast<KZBoneContainer *>(create("actionCreateRootBoneNode"));
        QVERIFY(from);
        KZBone *hand = from->createBone();
        hand->setName(QStringLiteral("hand"));
        solution()->pushCommand(new addBoneCommand(from, hand, nullptr));
        auto *into = qobject_cast<KZBoneContainer *>(create("actionCreateRootBoneNode"));
        QVERIFY(into && into != from);
        // A skeleton's list can hold null entries and deleted bones, so the names are collected
        // from live bones only. Comparing the raw list would count bones that a merge or an undo
        // has retired.
        const auto liveBones = [](const KZBoneContainer *skeleton) {
            QStringList names;
            for (const KZBone *bone : skeleton->bones())
                if (bone && !bone->isDeleted())
                    names << bone->name();
            return names;
        };
        QCOMPARE(liveBones(into), QStringList());
        const int steps = stack()->count();
        const int x = tree()->header()->sectionViewportPosition(0) + 40;
        KZScriptedDialogs dialogs;
        // The first drop uses up Cancel and the second Ok, so the same gesture is tested with both
        // outcomes.
        dialogs.messageAnswers = {QMessageBox::Cancel, QMessageBox::Ok};
        dragAndDrop(from, QPoint(x, row(into).bottom() - 1), Qt::ControlModifier);
        QCOMPARE(stack()->count(), steps);
        QVERIFY(!from->isDeleted());
        dragAndDrop(from, QPoint(x, row(into).bottom() - 1), Qt::ControlModifier);
        QCOMPARE(dialogs.asked.size(), 2);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Merge RootBone"));
        QVERIFY(from->isDeleted());
        QCOMPARE(liveBones(into), QStringList({"hand"}));
        stack()->undo();
        QVERIFY(!from->isDeleted());
        // Undo must return the bone to its first skeleton and also take it out of the target;
        // checking one side alone would miss a bone that is live in both.
        QCOMPARE(liveBones(from), QStringList({"hand"}));
        QCOMPARE(liveBones(into), QStringList());
    }

    // A tag dragged from its icon carries "application/kztag" naming the current tag, with the
    // tag's icon as the drag picture; rigid body, joint, constraint and float value tags drag
    // without a picture.
    void tagDragCarriesTheCurrentTagAndItsIcon_data()
    {
        // The second column says whether the drag is expected to have a picture.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("pixmap");
        QTest::newRow("text") << QStringLiteral("text") << true;
        QTest::newRow("morph") << QStringLiteral("morph") << true;
        QTest::newRow("joint") << QStringLiteral("joint") << false;
        QTest::newRow("rigid body") << QStringLiteral("rigid") << false;
    }
    // Attaches one tag of the given kind, finds its icon and drags it with real press and move
    // events, while the runner records the drag without dropping it.
    void tagDragCarriesTheCurrentTagAndItsIcon()
    {
        QFETCH(QString, kind);
        QFETCH(bool, pixmap);
        KZMeshNode *a = mesh();
        KZTagBase *tag = nullptr;
        if (kind == QLatin1String("text"))
            tag = new KZTagText;
        else if (kind == QLatin1String("morph"))
            tag = new KZTagMorph;
        else if (kind == QLatin1String("joint"))
            tag = new KZTagJoint;
        else
            tag = new KZTagRigidBody;
        a->addTag(tag);
        solution()->pushCommand(new addTagCommand(a, tag));
        tree()->setColumnWidth(0, 60);
        tree()->updateTagColumnWidth();
        const int y = row(a).center().y();
        QRect icon;
        // Stops at the first pixel that belongs to tag 0; the rectangle returned there covers the
        // whole icon, so its centre is a sound press point.
        for (int x = tree()->header()->sectionViewportPosition(3); x < viewport()->width() && !icon.isValid(); ++x) {
            QRect r;
            if (tree()->tagIndexAt(a->item(), QPoint(x, y), &r) == 0)
                icon = r;
        }
        QVERIFY(icon.isValid());
        QStringList formats;
        KZNode *named = nullptr;
        bool hasPixmap = false;
        // Tells a drag that never began from one with wrong contents, which would otherwise both
        // show up as an empty format list.
        bool started = false;
        KZTreeWidget::setDragRunner([&](KZDrag *drag) {
            started = true;
            formats = drag->mimeData()->formats();
            named = nodeFromMimeData(drag->mimeData(), QStringLiteral("application/kztag"));
            hasPixmap = !drag->pixmap().isNull();
        });
        send(QEvent::MouseButtonPress, icon.center(), Qt::LeftButton, Qt::LeftButton);
        // The press alone makes the tag current. This has to hold before the move, because the
        // drag takes its payload from the current tag.
        QCOMPARE(solution()->currentTag(), static_cast<KZNode *>(tag));
        send(QEvent::MouseMove, icon.center() + QPoint(0, QApplication::startDragDistance() + 2), Qt::NoButton,
             Qt::LeftButton);
        KZTreeWidget::setDragRunner(nullptr);
        send(QEvent::MouseButtonRelease, icon.center(), Qt::LeftButton, Qt::NoButton);
        QVERIFY(started);
        QCOMPARE(formats, QStringList({"application/kztag"}));
        QCOMPARE(named, static_cast<KZNode *>(tag));
        QCOMPARE(hasPixmap, pixmap);
    }

    // The tags column: a deleted tag leaves no gap, so a group tag after it draws its square in its
    // theme colour in the first slot; a selected tag gets a strip behind its slot. A null node's eye
    // and lock are drawn faint.
    void paintingOfTagsAndFaintFlags()
    {
        KZMeshNode *a = mesh();
        auto *gone = new KZTagText;
        a->addTag(gone);
        solution()->pushCommand(new addTagCommand(a, gone));
        auto *group = new KZTagGroup;
        group->setGroup(2);
        a->addTag(group);
        solution()->pushCommand(new addTagCommand(a, group));
        // The tag is marked as deleted but keeps its place in the list. The group tag therefore
        // still has index 1, although it is drawn in the first slot.
        solution()->pushCommand(new deleteTagCommand(a, gone));
        QVERIFY(gone->isDeleted());
        KZContainerNode *null = create("actionCreateNullNode");
        QVERIFY(null);
        tree()->setColumnWidth(0, 60);
        tree()->updateTagColumnWidth();
        // Locks the mesh, so that its lock cell is drawn at full strength for the comparison with
        // the null node.
        click(columnPoint(a, 2));
        QVERIFY(a->isLocked());

        const int y = row(a).center().y();
        QRect slot;
        for (int x = tree()->header()->sectionViewportPosition(3); x < viewport()->width() && !slot.isValid(); ++x) {
            QRect r;
            if (tree()->tagIndexAt(a->item(), QPoint(x, y), &r) == 1)
                slot = r;
        }
        // The group tag, second in the list, takes the first slot.
        QVERIFY(slot.isValid());
        // Half a slot of tolerance at the column's left edge: with a slot 20 pixels wide, a left
        // edge fewer than 10 pixels in passes, while the second slot would start about 20 in and
        // fail.
        QVERIFY(slot.left() < tree()->header()->sectionViewportPosition(3) + slot.width() / 2);
        // The colour index is one above the group number, so group 2 uses theme colour 3.
        const QColor theme = KZSettings::themeColor(group->group() + 1);
        // The selected strip blends the base colour towards the bright text colour: make them differ.
        const QPalette saved = QApplication::palette();
        QPalette contrast = saved;
        contrast.setColor(QPalette::BrightText, QColor(20, 40, 160));
        QApplication::setPalette(contrast);
        // The same row is rendered twice, first with the tag unselected and then selected.
        // Everything else stays the same, so a pixel that differs comes from the selection strip.
        group->setSelected(false);
        const QImage plain = viewport()->grab().toImage();
        bool square = false;
        for (int x = slot.left(); x <= slot.right(); ++x)
            for (int py = row(a).top(); py <= row(a).bottom(); ++py)
                square |= plain.pixelColor(x, py) == theme;
        QVERIFY(square);

        group->setSelected(true);
        viewport()->update();
        const QImage selected = viewport()->grab().toImage();
        QApplication::setPalette(saved);
        // Between the row's top and the square: only the strip can change it.
        const QPoint stripPoint(slot.center().x(), row(a).top() + 1);
        QVERIFY(selected.pixelColor(stripPoint) != plain.pixelColor(stripPoint));

        // Ink of the eye column's square against the row's background.
        const auto ink = [&](const QImage &image, const KZContainerNode *node, int column) {
            const QPoint c = columnPoint(node, column);
            const QColor base = image.pixelColor(tree()->header()->sectionViewportPosition(column) + 1, c.y());
            int sum = 0;
            for (int dy = -5; dy <= 5; ++dy)
                for (int dx = -5; dx <= 5; ++dx) {
                    const QColor p = image.pixelColor(c + QPoint(dx, dy));
                    sum += qAbs(p.red() - base.red()) + qAbs(p.green() - base.green()) + qAbs(p.blue() - base.blue());
                }
            return sum;
        };
        for (int column : {1, 2}) {
            const int strong = ink(selected, a, column);
            const int faint = ink(selected, null, column);
            // Faint means less than a quarter of the strong ink: with 4000 for the mesh, the null
            // node must stay below 1000. Requiring strong ink above 0 keeps two blank cells from
            // passing.
            QVERIFY2(strong > 0 && faint * 4 < strong, qPrintable(QStringLiteral("column %1: %2 vs %3")
                                                                      .arg(column).arg(faint).arg(strong)));
        }
    }

    // A morph tag records which of its two icons the row drew; toggling its flag switches the
    // icon at the next repaint.
    void morphTagRecordsTheIconItDrew()
    {
        KZMeshNode *a = mesh();
        a->addVertex(zvm::Vector3(0, 0, 0));
        auto *morphs = new KZTagMorph;
        a->addTag(morphs);
        solution()->pushCommand(new addTagCommand(a, morphs));
        auto *morph = new KZMorph;
        // Describes a shift of vertex 0 by length 1 along x, so the morph has a real vertex to
        // move once its value is set.
        KZMorphOffset offset;
        offset.index = 0;
        offset.length = 1.0f;
        offset.direction = zvm::Vector3(1, 0, 0);
        morph->setOffsets({offset});
        solution()->pushCommand(new addMorphCommand(a, morphs, morph));
        tree()->setColumnWidth(0, 60);
        tree()->updateTagColumnWidth();
        // -1 stands for a row that has not been drawn with this tag yet. No event loop pass has
        // run since the tag was added, so nothing has painted it.
        QCOMPARE(morphs->iconDrawn(), -1);
        // Grabbing renders at once, which runs the row's painting without waiting for a paint
        // event. The recorded icon changes at the paint and not when the flag changes.
        viewport()->grab();
        QVERIFY(!morphs->isEnabled());
        QCOMPARE(morphs->iconDrawn(), 0);
        // A value that moves the vertex enables the tag.
        morph->setValue(1.0f);
        // The pair takes the morph's earlier effect out and applies the new value; the enabled
        // state is checked only after both.
        morphs->unapply();
        morphs->apply();
        QVERIFY(morphs->isEnabled());
        viewport()->grab();
        QCOMPARE(morphs->iconDrawn(), 1);
    }
};

// The class is defined in a source file and has Q_OBJECT, so the generated moc file has to be
// included after it or the test's meta object would be missing at link time.
KZ_TEST(tst_KZNodeTree)
#include "tst_kznodetree.moc"
