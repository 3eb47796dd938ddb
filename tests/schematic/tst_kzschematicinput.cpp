/*
 * Drives the schematic through synthetic mouse, wheel and drop events and checks the outcome:
 * connections in the scene, commands on the undo stack, values read from the nodes and the view's
 * transform. Link and move tests start from three unconnected blocks, while menu, drop and zoom
 * tests begin with a bare document and add what they need. A test that needs a document builds its
 * own, so no state passes from one to the next. Node values prove a link: a connected target reads
 * its source's value and goes back to its own when the link is removed.
 */
#include "kztest.h"
#include "kzmessagecatcher.h"
#include "kzscripteddialogs.h"
#include "kzschematicfixture.h"

#include "io/kzfilereader.h"
#include "io/kzfilewriter.h"
#include "scene/kznodemimedata.h"

#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>

using namespace kzschematic;

namespace {

// Two float blocks a (at 0, 0) and b (at 300, 0), plus an int block n (at 0, 300), all ports shown.
struct Wired : Schematic
{
    // Default member initializers run after the Schematic base is built and before the constructor
    // body, so the three nodes exist by the time their blocks are added. The start values differ
    // (4, 1 and 2), which lets a test tell from a value alone which node it came from.
    KZFloatNodeContainer *a = addFloat(QStringLiteral("A"), 4.f);
    KZFloatNodeContainer *b = addFloat(QStringLiteral("B"), 1.f);
    KZIntNodeContainer *n = addInt(QStringLiteral("N"), 2);
    Wired()
    {
        addBlock(a, QPointF(0, 0));
        addBlock(b, QPointF(300, 0));
        addBlock(n, QPointF(0, 300));
        // A braced list in a range-for needs one element type, hence the casts to KZNode. The
        // inner loop shows ports 1 and 2 of each node, its value input and output.
        for (KZNode *node : {static_cast<KZNode *>(a), static_cast<KZNode *>(b), static_cast<KZNode *>(n)})
            for (int i = 1; i < 3; ++i)
                showPort(node, i);
    }
};

// Asks the scene directly instead of sending a drag-enter event, so the answer can be checked
// without a drop and without changing the scene.
bool dragEnters(KZGraphicsScene *scene, QMimeData *data)
{
    return scene->acceptsDrag(data);
}

// Delivers a drop without a real drag session. sendEvent is synchronous, so the scene has dealt
// with the drop on return and the event can live on the stack. The event only points to the mime
// data, which remains the caller's to free.
void drop(KZGraphicsScene *scene, QMimeData *data, const QPointF &at)
{
    QGraphicsSceneDragDropEvent event(QEvent::GraphicsSceneDrop);
    event.setMimeData(data);
    event.setScenePos(at);
    event.setProposedAction(Qt::CopyAction);
    QApplication::sendEvent(scene, &event);
}

} // namespace

class tst_KZSchematicInput : public QObject
{
    Q_OBJECT
private slots:
    // One drag must give exactly one undo step. b starts at 1, reads a's 4 while connected and
    // returns to 1 on undo, so the link overrides b's own value without destroying it.
    void outputToInputConnectsAndUndoRestores()
    {
        Wired s;
        const int steps = s.doc.stack()->count();
        s.drag(s.portPos(s.a, ValueOut), s.portPos(s.b, ValueIn));
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Add Connection"));
        QCOMPARE(floatOf(s.b), 4.f);
        s.doc.stack()->undo();
        QCOMPARE(floatOf(s.b), 1.f);
    }

    // a starts at 4, so reading 1 from it shows that the direction of the drag decides the data
    // flow, not which port is an input or an output.
    void inputToOutputConnectsTheOtherWay()
    {
        Wired s;
        s.drag(s.portPos(s.b, ValueIn), s.portPos(s.a, ValueOut));
        QCOMPARE(s.scene->connections().size(), 1);
        // The drag's start feeds its end: b's value reaches a.
        QCOMPARE(floatOf(s.a), 1.f);
    }

    // Qt Test runs the slot of the same name without "_data" once for each row here. The number
    // selects the setup and the end points in that slot's conditions and switch, so the two must
    // be changed together.
    void refusedDragsCreateNothing_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("same block") << 0;
        QTest::newRow("another block of the same node") << 1;
        QTest::newRow("same side") << 2;
        QTest::newRow("other type") << 3;
        QTest::newRow("occupied input") << 4;
        QTest::newRow("second drag between the same ports") << 5;
        QTest::newRow("would close a cycle") << 6;
    }
    void refusedDragsCreateNothing()
    {
        QFETCH(int, fault);
        Wired s;
        // The fourth block serves the faults that need a link to exist already. Its ports are
        // shown one by one because Wired only shows those of its own three nodes.
        KZFloatNodeContainer *c = s.addFloat(QStringLiteral("C"), 0.f);
        s.addBlock(c, QPointF(300, 300));
        s.showPort(c, ValueIn);
        s.showPort(c, ValueOut);
        // Faults 4 and 5 first link c's output to b's input. Fault 4 then drags from a to that
        // taken input, using the default end points, while fault 5 repeats the very same drag.
        if (fault == 4 || fault == 5)
            s.drag(s.portPos(c, ValueOut), s.portPos(s.b, ValueIn));
        // With b feeding c, the later drag from c's output to b's input would make the loop b to c
        // to b.
        if (fault == 6)
            s.drag(s.portPos(s.b, ValueOut), s.portPos(c, ValueIn));
        // Counted after the preparing drags, so a link made on purpose for faults 4 to 6 is
        // already included and only the refused drag could change the number.
        const int connections = s.scene->connections().size();
        const int steps = s.doc.stack()->count();
        // The default pair, a's output to b's input, is a legal link on its own. A row changes
        // just the end that makes it illegal, so a refusal can be put down to that one fault.
        QPointF from = s.portPos(s.a, ValueOut), to = s.portPos(s.b, ValueIn);
        switch (fault) {
        case 0: to = s.portPos(s.a, ValueIn); break;
        case 1: {
            // A node may have more than one block. This puts a second block of a at (600, 600),
            // through a command, so the undo stack grows here.
            s.doc.solution()->pushCommand(new addBlockCommand(s.scene, s.a, QPointF(600, 600)));
            QNEBlock *first = nullptr, *second = nullptr;
            // The conditional yields one of the two pointers as an assignable target: the block at
            // (600, 600) goes to second and the other block of a to first.
            for (QNEBlock *block : s.scene->blocks())
                if (block->node() == s.a)
                    (block->pos() == QPointF(600, 600) ? second : first) = block;
            // The new block's ports are shown directly rather than by command, then the layout is
            // redone so that the port positions read below are those of the visible rows.
            second->port(ValueIn)->setVisible(true);
            second->port(ValueOut)->setVisible(true);
            second->updateLayout();
            from = first->port(ValueOut)->scenePos();
            to = second->port(ValueIn)->scenePos();
            break;
        }
        case 2: to = s.portPos(s.b, ValueOut); break;
        case 3: to = s.portPos(s.n, ValueIn); break;
        case 5: from = s.portPos(c, ValueOut); break;
        case 6: from = s.portPos(c, ValueOut); to = s.portPos(s.b, ValueIn); break;
        default: break;
        }
        // Taken after the switch because fault 1 pushes its own command there. The refused drag
        // itself has to leave the count as it stands now.
        const int pushed = s.doc.stack()->count();
        s.drag(from, to);
        QCOMPARE(s.scene->connections().size(), connections);
        QCOMPARE(s.doc.stack()->count(), pushed);
        Q_UNUSED(steps);
    }

    // A value set on the source after linking must reach both targets: 11 replaces the 4 that a
    // started with, in b and in c alike.
    void oneOutputFeedsSeveralInputs()
    {
        Wired s;
        KZFloatNodeContainer *c = s.addFloat(QStringLiteral("C"), 0.f);
        s.addBlock(c, QPointF(300, 300));
        s.showPort(c, ValueIn);
        s.drag(s.portPos(s.a, ValueOut), s.portPos(s.b, ValueIn));
        s.drag(s.portPos(s.a, ValueOut), s.portPos(c, ValueIn));
        QCOMPARE(s.scene->connections().size(), 2);
        s.a->valueNode()->setData(11.f);
        QCOMPARE(floatOf(s.b), 11.f);
        QCOMPARE(floatOf(c), 11.f);
    }

    // Only a change of the current node is announced. Two clicks on a give one signal, a click on
    // empty space gives a second one with a null node, and the next click on a gives a third,
    // since a is no longer current.
    void clicksAnnounceOnce()
    {
        Wired s;
        QList<QPair<KZNode *, int>> spy;
        // The dock as context object ends the connection when the dock is destroyed; the lambda
        // writes to a local list by reference.
        QObject::connect(s.dock, &kzschematicwidget::onNodeChanged, s.dock,
                         [&spy](KZNode *node, int type) { spy.append({node, type}); });
        const QPointF onA = s.scene->findBlock(s.a)->sceneBoundingRect().center();
        s.click(onA);
        s.click(onA);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).first, static_cast<KZNode *>(s.a));
        QCOMPARE(spy.at(0).second, 4);
        s.click(QPointF(-500, -500));
        s.click(onA);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(1).first, static_cast<KZNode *>(nullptr));
    }

    void dragsMoveBlocksInOneStep()
    {
        Wired s;
        QNEBlock *block = s.scene->findBlock(s.a);
        const QPointF start = block->pos();
        const QPointF grip = block->sceneBoundingRect().center();
        const int steps = s.doc.stack()->count();
        // A drag of one unit counts as a click: no step is pushed and the block stays put, so the
        // same grip point is still valid for the real drag below.
        s.drag(grip, grip + QPointF(1, 0));
        QCOMPARE(s.doc.stack()->count(), steps);
        QCOMPARE(block->pos(), start);
        s.drag(grip, grip + QPointF(40, 30));
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Move Block"));
        QCOMPARE(block->pos(), start + QPointF(40, 30));
        s.doc.stack()->undo();
        // The block is looked up again after the undo rather than reached through the earlier
        // pointer.
        QCOMPARE(s.scene->findBlock(s.a)->pos(), start);
    }

    void portMenuShowsAndToggles()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        KZFloatNodeContainer *b = s.addFloat(QStringLiteral("B"), 0.f);
        QNEBlock *block = s.addBlock(a, QPointF());
        s.addBlock(b, QPointF(300, 0));
        KZScriptedDialogs dialogs;
        QStringList checked;
        QString choose = QStringLiteral("Input/Float");
        // Stands in for the user at the context menu: it walks the submenus, notes the checked
        // entries as "title/text" keys and returns the entry whose key equals choose, or null if
        // there is none. The list is cleared at each call, so it describes the latest menu only.
        dialogs.onMenu = [&](QMenu &menu) -> QAction * {
            QAction *chosen = nullptr;
            checked.clear();
            for (QAction *sub : menu.actions()) {
                if (!sub->menu())
                    continue;
                for (QAction *entry : sub->menu()->actions()) {
                    const QString key = sub->menu()->title() + QLatin1Char('/') + entry->text();
                    if (entry->isChecked())
                        checked << key;
                    if (key == choose)
                        chosen = entry;
                }
            }
            return chosen;
        };
        // The point is measured while the block shows just its name and is used again after a port
        // row has been added.
        const QPointF onA = block->sceneBoundingRect().center();
        s.click(onA, Qt::RightButton);
        QVERIFY(checked.isEmpty());
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Add Port"));
        QVERIFY(block->port(ValueIn)->isVisibleTo(block));
        // A connected port's entry does nothing.
        s.showPort(b, ValueOut);
        // From here the "Input/Float" port is both visible and connected. The menu still returns
        // its entry, now checked, yet the undo count and the port's visibility must stay the same.
        s.connect(b, ValueOut, a, ValueIn);
        const int steps = s.doc.stack()->count();
        s.click(onA, Qt::RightButton);
        QCOMPARE(checked, QStringList{QStringLiteral("Input/Float")});
        QCOMPARE(s.doc.stack()->count(), steps);
        QVERIFY(block->port(ValueIn)->isVisibleTo(block));
        // No menu on a connection or on empty space.
        dialogs.asked.clear();
        s.click(QPointF(-400, -400), Qt::RightButton);
        QVERIFY(dialogs.asked.isEmpty());
    }

    // One payload is tested three times against a changing scene: accepted while a has no block,
    // refused once the drop has made one, and accepted again after that block is deleted.
    void nodeDropsAddBlocksOnce()
    {
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        std::unique_ptr<QMimeData> data(createNodeMimeData(a));
        QVERIFY(dragEnters(s.scene, data.get()));
        drop(s.scene, data.get(), QPointF(40, 50));
        QNEBlock *block = s.scene->findBlock(a);
        QVERIFY(block);
        QCOMPARE(block->pos(), QPointF(40, 50));
        QVERIFY(!dragEnters(s.scene, data.get()));
        // onMenuDelete works on the selection, so the block has to be selected first.
        s.scene->selectItem(block);
        s.dock->onMenuDelete();
        QVERIFY(dragEnters(s.scene, data.get()));
    }

    void illegalPayloadsAddNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("foreign process") << 0;
        QTest::newRow("freed node") << 1;
        QTest::newRow("deleted node") << 2;
    }
    // All three payloads have the right mime type, so each gets as far as the check of its
    // content. The drop must then add no block and report the nodes as illegal.
    void illegalPayloadsAddNothing()
    {
        QFETCH(int, kind);
        Schematic s;
        KZFloatNodeContainer *a = s.addFloat(QStringLiteral("A"), 0.f);
        std::unique_ptr<QMimeData> data;
        if (kind == 0) {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // The payload is the process token followed by the node's handle. The handle belongs
            // to a live node, so the token, off by one, is the sole reason for a refusal.
            out << quint64(KZNodeRegistry::processToken() + 1) << a->handle();
            data = std::make_unique<QMimeData>();
            data->setData(nodeMimeType(), bytes);
        } else if (kind == 1) {
            // The payload is made while the node is alive and the node is freed before the drop,
            // which leaves a handle that refers to nothing.
            auto *loose = new KZFloatNodeContainer;
            data.reset(createNodeMimeData(loose));
            delete loose;
        } else {
            data.reset(createNodeMimeData(a));
            s.doc.project()->deleteNode(a);
        }
        // Has to exist before the drop, as the message is issued while the drop is being handled.
        kztest::MessageCatcher catcher;
        drop(s.scene, data.get(), QPointF());
        QCOMPARE(s.scene->blockCount(), 0);
        QVERIFY(catcher.contains(QStringLiteral("illegal nodes.")));
    }

    // A freshly dragged connection is already the current item, so the delete command applies to
    // it with no click in between. b goes from 4 back to its own 1, and undo restores the link and
    // the 4.
    void deleteOnACurrentConnection()
    {
        Wired s;
        s.drag(s.portPos(s.a, ValueOut), s.portPos(s.b, ValueIn));
        QCOMPARE(floatOf(s.b), 4.f);
        QVERIFY(s.scene->currentItem());
        s.dock->onMenuDelete();
        QVERIFY(s.scene->connections().isEmpty());
        QCOMPARE(floatOf(s.b), 1.f);
        s.doc.stack()->undo();
        QCOMPARE(floatOf(s.b), 4.f);
    }

    // The expected starts are multiples of 64 at or below the edge: 100.5 gives 64 and 0 gives 0.
    // The row for -100 needs rounding down to -128; cutting towards zero would give -64, inside
    // the visible area.
    void gridFirstLine_data()
    {
        QTest::addColumn<qreal>("edge");
        QTest::addColumn<int>("first");
        QTest::newRow("100.5") << 100.5 << 64;
        QTest::newRow("-100") << -100.0 << -128;
        QTest::newRow("0") << 0.0 << 0;
    }
    void gridFirstLine()
    {
        QFETCH(qreal, edge);
        QFETCH(int, first);
        QCOMPARE(schematicGridStart(edge), first);
    }

    // One wheel notch (x1.12 / x0.88) or one zoom-drag step (x1.02 / x0.98) from a start scale;
    // "lands" rows pick the start so that the step lands exactly on that scale. The wheel takes
    // 0.1 <= scale < 2.0, the drag 0.1 < scale <= 2.0; reversed navigation swaps the directions.
    void wheelAndDragZoomLimits_data()
    {
        QTest::addColumn<bool>("drag");
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("lands");
        QTest::addColumn<bool>("up");
        QTest::addColumn<qreal>("factor");
        QTest::addColumn<bool>("taken");
        QTest::newRow("wheel 1.99 up refused") << false << false << 1.99 << 0.0 << true << 1.12 << false;
        QTest::newRow("wheel 1.5 up taken") << false << false << 1.5 << 0.0 << true << 1.12 << true;
        QTest::newRow("wheel 0.11 down refused") << false << false << 0.11 << 0.0 << false << 0.88 << false;
        QTest::newRow("wheel 0.2 down taken") << false << false << 0.2 << 0.0 << false << 0.88 << true;
        QTest::newRow("wheel lands on 0.1") << false << false << 0.0 << 0.1 << false << 0.88 << true;
        QTest::newRow("wheel lands on 2.0") << false << false << 0.0 << 2.0 << true << 1.12 << false;
        QTest::newRow("reversed wheel up zooms out") << false << true << 1.0 << 0.0 << true << 0.88 << true;
        QTest::newRow("reversed wheel down zooms in") << false << true << 1.0 << 0.0 << false << 1.12 << true;
        QTest::newRow("drag 1.95 up taken") << true << false << 1.95 << 0.0 << true << 1.02 << true;
        QTest::newRow("drag 1.97 up refused") << true << false << 1.97 << 0.0 << true << 1.02 << false;
        QTest::newRow("drag 0.102 down refused") << true << false << 0.102 << 0.0 << false << 0.98 << false;
        QTest::newRow("drag 0.2 down taken") << true << false << 0.2 << 0.0 << false << 0.98 << true;
        QTest::newRow("drag lands on 2.0") << true << false << 0.0 << 2.0 << true << 1.02 << true;
        QTest::newRow("drag lands on 0.1") << true << false << 0.0 << 0.1 << false << 0.98 << false;
        QTest::newRow("reversed drag down zooms in") << true << true << 1.0 << 0.0 << false << 1.02 << true;
        QTest::newRow("reversed drag up zooms out") << true << true << 1.0 << 0.0 << true << 0.98 << true;
    }
    void wheelAndDragZoomLimits()
    {
        QFETCH(bool, drag);
        QFETCH(bool, reversed);
        QFETCH(qreal, scale);
        QFETCH(qreal, lands);
        QFETCH(bool, up);
        QFETCH(qreal, factor);
        QFETCH(bool, taken);
        Schematic s;
        s.doc.settings->reverseW = reversed;
        KZGraphicsView *view = s.dock->view();
        // The step's factor exactly as the view forms it: the drag's literal, the wheel's from
        // the single-precision notch amount.
        qreal f = factor;
        if (!drag) {
            // One notch is 120 units, so amount is 1.2 in single precision, and with a ratio of 1
            // the factors are 1 + 0.1 x 1.2 = 1.12 and 1 - 0.12 = 0.88. Reversed navigation makes
            // amount negative, which swaps the two.
            float amount = std::fabs(float(up ? 120 : -120) * 0.01f);
            if (reversed)
                amount = -amount;
            const float ratio = s.doc.settings->zoomRatio;
            f = up ? 1.0 + ratio * 0.1 * amount : 1.0 - ratio * 0.1 * amount;
        }
        // Ties the computed factor to the one in the row. A tolerance is needed because the float
        // amount is not exactly 1.2.
        QVERIFY(qAbs(f - factor) < 1e-6);
        if (lands > 0.0) {
            // The start scale whose product with f is exactly the landing scale.
            scale = lands / f;
            // The division may round so that multiplying back misses the landing scale by a last
            // bit. Each pass moves scale to the neighbouring double, up if the product is too
            // small and down if it is too large, for at most 64 tries.
            for (int i = 0; i < 64 && scale * f != lands; ++i)
                scale = std::nextafter(scale, scale * f < lands ? 10.0 : 0.0);
            QCOMPARE(scale * f, lands);
        }
        view->setTransform(QTransform::fromScale(scale, scale));
        if (drag) {
            // Right button pressed, then the left one held with it while the mouse moves 10 up
            // (or down).
            const QPointF at(40, 40);
            const QPointF to = at + QPointF(0, up ? -10 : 10);
            QMouseEvent press(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &press);
            // A move event names no button of its own; the held buttons are given in the separate
            // buttons argument, here left and right together.
            QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
            QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &release);
        } else {
            QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
        }
        // Put back ahead of the check, since a failing QVERIFY2 leaves the function at once.
        s.doc.settings->reverseW = false;
        const qreal expected = taken ? scale * f : scale;
        // Compared with == because QCOMPARE treats nearly equal doubles as equal, and the limit
        // rows depend on the last bit. A refused step must leave the scale entirely unchanged.
        QVERIFY2(view->transform().m11() == expected,
                 qPrintable(QString::number(view->transform().m11(), 'g', 17) + QLatin1String(" != ")
                            + QString::number(expected, 'g', 17)));
    }

    void middleButtonWheelDoesNothingAndResetIsIdentity()
    {
        Schematic s;
        KZGraphicsView *view = s.dock->view();
        // The same notch that zooms elsewhere, but with the middle button held, has to leave the
        // transform at identity.
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::MiddleButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QCOMPARE(view->transform(), QTransform());
        view->setTransform(QTransform::fromScale(1.5, 1.5));
        s.dock->onMenuViewReset();
        QCOMPARE(view->transform(), QTransform());
    }

    // Saved with two wired value nodes and opened again: same blocks, ports and connection, and
    // the source still drives the target.
    void documentKeepsTheSchematic()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("wired.kzm"));
        {
            Wired s;
            s.drag(s.portPos(s.a, ValueOut), s.portPos(s.b, ValueIn));
            // Zooming and then resetting leaves an identity transform to be saved, which is what
            // the reopened view is compared with.
            s.dock->view()->setTransform(QTransform::fromScale(1.5, 1.5));
            s.dock->onMenuViewReset();
            QVERIFY(KZFileWriter().write(path, 440.f));
            // The file's transform, not the one left in the view, comes back.
            s.dock->view()->setTransform(QTransform::fromScale(0.5, 0.5));
            // The names are copied before the read because the loaded nodes are found through the
            // scene's blocks by name, not through s.a and s.b.
            const QString nameA = s.a->name(), nameB = s.b->name();
            KZFileReader reader;
            QVERIFY(reader.read(path));
            // Three and not six: reading replaces the blocks that were in the scene instead of
            // adding to them.
            QCOMPARE(s.scene->blockCount(), 3);
            QCOMPARE(s.scene->connections().size(), 1);
            QCOMPARE(s.dock->view()->transform(), QTransform());
            KZNode *a = nullptr, *b = nullptr;
            for (QNEBlock *block : s.scene->blocks()) {
                auto *node = static_cast<KZContainerNode *>(block->node());
                if (node->name() == nameA)
                    a = node;
                if (node->name() == nameB)
                    b = node;
                // The three ports are the name port and the value's input and output.
                QCOMPARE(block->ports().size(), 3);
                QVERIFY(block->port(ValueOut)->isVisibleTo(block));
            }
            QVERIFY(a && b);
            QCOMPARE(s.scene->findBlock(a)->pos(), QPointF(0, 0));
            QVERIFY(s.scene->findConnection(a, ValueOut, b, ValueIn));
            static_cast<KZFloatNodeContainer *>(a)->valueNode()->setData(21.f);
            QCOMPARE(floatOf(b), 21.f);
        }
    }
};

// The .moc include after this is needed because a Q_OBJECT class is defined in a .cpp file, where
// moc's output has to be compiled along with it.
KZ_TEST(tst_KZSchematicInput)
#include "tst_kzschematicinput.moc"
