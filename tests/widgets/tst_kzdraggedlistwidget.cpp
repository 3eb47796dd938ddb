/*
 * Tests reordering the rows of a list by dragging, along with its drop marker and context menu
 * request. init() creates the document object and then a shown list with rows A to E.
 * startRowDrag() simulates a press and a move, which makes the list create a drag object; the
 * tests then hand events carrying that object's data to the handlers through DropList. The drag
 * object lives until deferred deletions are run, so a test that starts a drag runs them at its end
 * and announces the debug message that the deletion prints.
 */
#include "kztest.h"
#include "widgettestutil.h"

#include "app/kzutility.h"
#include "scene/kzdrag.h"
#include "scene/kzsolution.h"
#include "widgets/kzdraggedlistwidget.h"
#include "widgets/kzmarquee.h"

#include <QDataStream>
#include <QMimeData>
#include <QSignalSpy>

#include <memory>

// Lets a QVariant carry the item pointer, which is how the signal spy stores the argument of
// onPreDrag and how a test reads it back.
Q_DECLARE_METATYPE(QListWidgetItem *)

namespace {

// Hands drag events straight to the list's handlers. Qt routes synthetic drag events through its
// drag manager, which the offscreen platform never runs.
class DropList : public KZDraggedListWidget
{
public:
    // Returns whether the handler accepted the event. Any type other than enter, move and leave is
    // cast to a drop event, so only these four kinds may be passed.
    bool drag(QEvent *event)
    {
        // Cleared first so that the result comes from this call alone. An event sent a second time
        // would otherwise still be marked as accepted from the first.
        event->ignore();
        switch (event->type()) {
        case QEvent::DragEnter:
            dragEnterEvent(static_cast<QDragEnterEvent *>(event));
            break;
        case QEvent::DragMove:
            dragMoveEvent(static_cast<QDragMoveEvent *>(event));
            break;
        case QEvent::DragLeave:
            dragLeaveEvent(static_cast<QDragLeaveEvent *>(event));
            break;
        default:
            dropEvent(static_cast<QDropEvent *>(event));
            break;
        }
        return event->isAccepted();
    }
};

QStringList rowTexts(const QListWidget &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts.append(list.item(i)->text());
    return texts;
}

// The result is in viewport coordinates, which both the mouse events and the drop events expect.
QPoint rowCentre(const QListWidget &list, int row)
{
    return list.visualItemRect(list.item(row)).center();
}

// A point of the viewport below the last row.
QPoint belowTheRows(const QListWidget &list)
{
    // Needs at least one row, since the point is taken from the last one.
    const QRect last = list.visualItemRect(list.item(list.count() - 1));
    return QPoint(last.center().x(), last.bottom() + 10);
}

// Presses on the row and moves past the start distance, which starts the list's row drag. The
// offscreen platform ends a drag at once; the drag object lives on until deferred deletions run,
// which stands for the time the drag is in progress.
void startRowDrag(KZDraggedListWidget *list, int row)
{
    QWidget *viewport = list->viewport();
    const QPoint press = rowCentre(*list, row);
    widgettest::sendMouse(viewport, QEvent::MouseButtonPress, press);
    // One pixel more than the start distance, and sideways so that the pointer stays on the same
    // row.
    widgettest::sendMouse(viewport, QEvent::MouseMove,
                          press + QPoint(QApplication::startDragDistance() + 1, 0), Qt::NoButton);
}

bool dropOn(DropList *list, const QPoint &pos, const QMimeData *data)
{
    QDropEvent drop(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    return list->drag(&drop);
}

// Writes the address as a 64-bit number, so the payload has the same length whatever the pointer
// size. The tests use it to build data that names a list without coming from its drag.
QByteArray addressPayload(const QObject *object)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << quint64(quintptr(object));
    return bytes;
}

} // namespace

class tst_KZDraggedListWidget : public QObject
{
    Q_OBJECT
private slots:
    // Registered once before any test, as a QSignalSpy can record only argument types that the
    // meta-object system knows.
    void initTestCase() { qRegisterMetaType<QListWidgetItem *>(); }
    void init()
    {
        // The document comes first, because the drags started from the list report their state to
        // it.
        m_solution = std::make_unique<KZSolution>(nullptr);
        m_list = std::make_unique<DropList>();
        for (const char *text : {"A", "B", "C", "D", "E"})
            m_list->addItem(QString::fromLatin1(text));
        // The list has to be shown at a real size, since the row positions used by the tests come
        // from its layout.
        m_list->resize(160, 240);
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    }
    void cleanup()
    {
        // Torn down in reverse: a drag object still waiting for deletion goes first, then the
        // list, and the document last.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_list.reset();
        m_solution.reset();
    }

    void setUpForDropsOnly()
    {
        QVERIFY(m_list->hasMouseTracking());
        QVERIFY(m_list->acceptDrops());
        // DropOnly keeps the item view from starting drags of its own, so the drag that the list
        // creates is the only one.
        QCOMPARE(m_list->dragDropMode(), QAbstractItemView::DropOnly);
        QVERIFY(!m_list->showDropIndicator());
        QVERIFY(!m_list->alternatingRowColors());
        QVERIFY(m_list->marquee()->isHidden());
        // The marquee lies over the rows and must let mouse events through to them.
        QVERIFY(m_list->marquee()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void droppedRowLandsBeforeTheTargetRow_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto");   // -1: below the last row
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("index");
        // A is to land before D. Taking A out moves D from row 3 to row 2, so A ends at index 2
        // and not 3.
        QTest::newRow("row 0 onto row 3") << 0 << 3 << "BCADE" << 2;
        // Moving up needs no such correction, as the removed row lies below the target.
        QTest::newRow("row 3 onto row 0") << 3 << 0 << "DABCE" << 0;
        QTest::newRow("onto itself") << 2 << 2 << "ABCDE" << 2;
        // B dropped on C goes before C, which is where it already was: 2 less the removed row
        // gives 1.
        QTest::newRow("onto the next row stays") << 1 << 2 << "ABCDE" << 1;
        QTest::newRow("below the last row") << 1 << -1 << "ACDEB" << 4;
    }
    void droppedRowLandsBeforeTheTargetRow()
    {
        QFETCH(int, from);
        QFETCH(int, onto);
        QFETCH(QString, order);
        QFETCH(int, index);
        QSignalSpy preDrag(m_list.get(), &KZDraggedListWidget::onPreDrag);
        int dropped = 0;
        connect(m_list.get(), &KZDraggedListWidget::onDropEvent, this, [&] { ++dropped; });
        // The pointer is kept so that the checks after the drop can show that the same item moved,
        // rather than a copy of it.
        QListWidgetItem *moved = m_list->item(from);

        // Has to be announced before the drag starts; a test also fails if an announced message
        // never arrives.
        QTest::ignoreMessage(QtDebugMsg, "KZDrag::startEx");
        startRowDrag(m_list.get(), from);
        QCOMPARE(preDrag.count(), 1);
        QCOMPARE(preDrag.first().first().value<QListWidgetItem *>(), moved);
        KZDrag *drag = m_list->currentDrag();
        QVERIFY(drag);
        QVERIFY(m_solution->isDragging());
        QCOMPARE(drag->hotSpot(), QPoint(2, 6));
        QCOMPARE(drag->dragCursor(Qt::MoveAction).size(), QSize(6, 6));

        const QPoint target = onto < 0 ? belowTheRows(*m_list) : rowCentre(*m_list, onto);
        QVERIFY(dropOn(m_list.get(), target, drag->mimeData()));
        QCOMPARE(rowTexts(*m_list).join(QString()), order);
        QCOMPARE(m_list->row(moved), index);
        QCOMPARE(m_list->currentRow(), index);
        // The drop itself clears the dragged item, while the drag object is still alive.
        QVERIFY(!m_list->draggedItem());
        QCOMPARE(dropped, 1);

        QTest::ignoreMessage(QtDebugMsg, "Drag END");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Dragging ends for the document when the drag object is deleted, not at the drop.
        QVERIFY(!m_solution->isDragging());
    }

    void dropsOfOtherDragsChangeNothing()
    {
        DropList other;
        other.addItem(QStringLiteral("X"));
        other.addItem(QStringLiteral("Y"));
        other.resize(160, 120);
        other.show();
        QTest::ignoreMessage(QtDebugMsg, "KZDrag::startEx");
        startRowDrag(m_list.get(), 0);
        // Two lists start a drag, so two start messages are due here and two end messages below.
        QTest::ignoreMessage(QtDebugMsg, "KZDrag::startEx");
        startRowDrag(&other, 0);
        const QStringList before = rowTexts(*m_list);

        // Another list's row drag.
        QVERIFY(!dropOn(m_list.get(), rowCentre(*m_list, 3), other.currentDrag()->mimeData()));
        // Data naming this list, but not the data of its own drag.
        QMimeData forged;
        // Right type and right address, but a different data object, so the address alone must not
        // be enough for the list to accept it.
        forged.setData(KZDraggedListWidget::mimeType(), addressPayload(m_list.get()));
        QVERIFY(!dropOn(m_list.get(), rowCentre(*m_list, 3), &forged));
        QCOMPARE(rowTexts(*m_list), before);
        QCOMPARE(rowTexts(other), QStringList({"X", "Y"}));

        // Once its drag is over, even its own data is refused.
        const QMimeData *own = m_list->currentDrag()->mimeData();
        // A copy is needed because the drag object deletes its own mime data when it goes.
        QMimeData copy;
        copy.setData(KZDraggedListWidget::mimeType(), own->data(KZDraggedListWidget::mimeType()));
        QTest::ignoreMessage(QtDebugMsg, "Drag END");
        QTest::ignoreMessage(QtDebugMsg, "Drag END");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!m_list->currentDrag());
        // The bytes are those of the real drag, but the list no longer has a current drag to match
        // them with.
        QVERIFY(!dropOn(m_list.get(), rowCentre(*m_list, 3), &copy));
        QCOMPARE(rowTexts(*m_list), before);
    }

    void dragEnterAcceptsOnlyTheOwnDrag()
    {
        QTest::ignoreMessage(QtDebugMsg, "KZDrag::startEx");
        startRowDrag(m_list.get(), 1);
        int entered = 0;
        connect(m_list.get(), &KZDraggedListWidget::onDragEnterEvent, this, [&] { ++entered; });
        const QPoint pos = rowCentre(*m_list, 3);
        QDragEnterEvent own(pos, Qt::MoveAction, m_list->currentDrag()->mimeData(),
                            Qt::LeftButton, Qt::NoModifier);
        QVERIFY(m_list->drag(&own));

        QMimeData forged;
        forged.setData(KZDraggedListWidget::mimeType(), addressPayload(m_list.get()));
        QDragEnterEvent foreign(pos, Qt::MoveAction, &forged, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(!m_list->drag(&foreign));
        // The signal is emitted for the refused drag as well, so a receiver must not take it as a
        // sign of acceptance.
        QCOMPARE(entered, 2);
        QTest::ignoreMessage(QtDebugMsg, "Drag END");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void marqueeMarksTheTopOfTheRowUnderTheDrag()
    {
        QTest::ignoreMessage(QtDebugMsg, "KZDrag::startEx");
        startRowDrag(m_list.get(), 0);
        const QMimeData *data = m_list->currentDrag()->mimeData();
        QDragMoveEvent move(rowCentre(*m_list, 3), Qt::MoveAction, data, Qt::LeftButton,
                            Qt::NoModifier);
        QVERIFY(m_list->drag(&move));
        KZMarquee *marquee = m_list->marquee();
        QVERIFY(marquee->isVisible());
        // Item rectangles are relative to the viewport, while the marquee is placed in the
        // coordinates of the list. Adding the viewport's offset makes the two comparable.
        const QRect row = m_list->visualItemRect(m_list->item(3))
                              .translated(m_list->viewport()->geometry().topLeft());
        // A thin strip along the top edge of row 3, because a dropped row would land before that
        // row.
        QCOMPARE(marquee->geometry(), QRect(row.left(), row.top(), row.width(), dpiScaled(2)));

        QDragMoveEvent below(belowTheRows(*m_list), Qt::MoveAction, data, Qt::LeftButton,
                             Qt::NoModifier);
        // Still accepted, as a drop here moves the row to the end, but there is no row whose top
        // could be marked.
        QVERIFY(m_list->drag(&below));
        QVERIFY(marquee->isHidden());

        // Shows the marquee again, so that the leave event has something to hide.
        m_list->drag(&move);
        QVERIFY(marquee->isVisible());
        QDragLeaveEvent leave;
        m_list->drag(&leave);
        QVERIFY(marquee->isHidden());
        QTest::ignoreMessage(QtDebugMsg, "Drag END");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void clicksAndEmptySpaceStartNoDrag()
    {
        QSignalSpy preDrag(m_list.get(), &KZDraggedListWidget::onPreDrag);
        QWidget *viewport = m_list->viewport();
        const QPoint row = rowCentre(*m_list, 1);
        widgettest::sendMouse(viewport, QEvent::MouseButtonPress, row);
        widgettest::sendMouse(viewport, QEvent::MouseButtonRelease, row, Qt::LeftButton,
                              Qt::NoButton);
        QCOMPARE(m_list->currentRow(), 1);

        const QPoint empty = belowTheRows(*m_list);
        widgettest::sendMouse(viewport, QEvent::MouseButtonPress, empty);
        // The move is long enough for a drag, so it is the missing row under the press that
        // prevents one.
        widgettest::sendMouse(viewport, QEvent::MouseMove, empty + QPoint(40, 0), Qt::NoButton);
        QVERIFY(!m_list->draggedItem());
        // Covers the plain click on row 1 as well, since the spy was set up before it.
        QCOMPARE(preDrag.count(), 0);
        QVERIFY(!m_list->currentDrag());
    }

    void rightClickAsksForTheContextMenu()
    {
        QSignalSpy menu(m_list.get(), &KZDraggedListWidget::onContextMenu);
        int pressed = 0;
        connect(m_list.get(), &KZDraggedListWidget::onMousePressEvent, this, [&] { ++pressed; });
        QWidget *viewport = m_list->viewport();
        const QPoint at = rowCentre(*m_list, 2);
        widgettest::sendMouse(viewport, QEvent::MouseButtonPress, at, Qt::RightButton,
                              Qt::RightButton);
        // The request waits for the release of the button.
        QCOMPARE(menu.count(), 0);
        widgettest::sendMouse(viewport, QEvent::MouseButtonRelease, at + QPoint(5, 0),
                              Qt::RightButton, Qt::NoButton);
        QCOMPARE(menu.count(), 1);
        // The press point is reported, although the release came 5 pixels to the right of it.
        QCOMPARE(menu.first().first().toPoint(), at);
        QCOMPARE(pressed, 1);
        // A left click in between clears the pending request.
        widgettest::sendMouse(viewport, QEvent::MouseButtonPress, at, Qt::RightButton,
                              Qt::RightButton);
        widgettest::sendMouse(viewport, QEvent::MouseButtonPress, at);
        widgettest::sendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton,
                              Qt::NoButton);
        // Still the single request from the first click; the right press just before was cancelled
        // by the left one.
        QCOMPARE(menu.count(), 1);
    }

private:
    // Declared before the list so that, if cleanup() has not run, the list is still destroyed
    // first.
    std::unique_ptr<KZSolution> m_solution;
    std::unique_ptr<DropList> m_list;
};

KZ_TEST(tst_KZDraggedListWidget)
#include "tst_kzdraggedlistwidget.moc"
