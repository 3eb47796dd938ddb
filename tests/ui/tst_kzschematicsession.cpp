#include "kztest.h"
#include "kzscripteddialogs.h"
#include "kzwindowsession.h"

#include "io/kzfilereader.h"
#include "io/kzfilewriter.h"
#include "scene/kznodemimedata.h"
#include "scene/kzvaluecontainers.h"
#include "scene/kzvariantnode.h"
#include "schematic/kzgraphicsscene.h"
#include "schematic/kzschematicitems.h"
#include "ui/kzgraphicsview.h"
#include "ui/kzschematicwidget.h"
#include "widgets/kzspinbox.h"

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUndoStack>

namespace {

// The user's mouse on the schematic view: events at scene points, buttons held as given.
void viewMouse(KZGraphicsView *view, QEvent::Type type, const QPointF &scenePoint, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPoint at = view->mapFromScene(scenePoint);
    QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
}

// A node dragged from the node tree and dropped on the view at a scene point.
void dropNode(KZGraphicsView *view, KZNode *node, const QPointF &scenePoint)
{
    std::unique_ptr<QMimeData> data(createNodeMimeData(node));
    const QPoint at = view->mapFromScene(scenePoint);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
}

} // namespace

// Two float value nodes wired in the schematic through the real main window.
class tst_KZSchematicSession : public QObject
{
    Q_OBJECT
private slots:
    void wireTwoValueNodes()
    {
        QTemporaryDir folder;
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget *window = &shown.window;
        QUndoStack *stack = window->undoStack();
        KZSolution *solution = KZSolution::instance();

        auto *create = window->findChild<QAction *>(QStringLiteral("actionCreateFloatNode"));
        QVERIFY(create && create->isEnabled());
        create->trigger();
        auto *first = qobject_cast<KZFloatNodeContainer *>(solution->currentNode());
        create->trigger();
        auto *second = qobject_cast<KZFloatNodeContainer *>(solution->currentNode());
        QVERIFY(first && second && first != second);
        second->valueNode()->setData(1.f);

        auto *panel = window->findChild<QAction *>(QStringLiteral("actionSchematicWidget"));
        QVERIFY(panel && panel->isEnabled());
        auto *dock = window->findChild<kzschematicwidget *>();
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
        QString choose;
        dialogs.onMenu = [&choose](QMenu &menu) -> QAction * {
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
        QVERIFY(a->port(2)->isVisible());
        QVERIFY(b->port(1)->isVisible());

        // Wire the first's output into the second's input.
        const QPointF from = a->port(2)->scenePos();
        const QPointF to = b->port(1)->scenePos();
        viewMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        viewMouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        viewMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        viewMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(scene->connections().size(), 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Add Connection"));

        // The first's value in the attribute panel drives the second.
        solution->selectNode(first);
        window->onNodeChanged(first, 1);
        auto *box = window->findChild<KZDoubleSpinBox *>(QStringLiteral("float_float"));
        QVERIFY(box);
        box->setValue(2.5);
        emit box->editingFinished();
        QCOMPARE(first->valueNode()->data(), 2.5f);
        QCOMPARE(second->valueNode()->data(), 2.5f);

        // Ctrl+Z undoes each step: the edit, then the connection (the second's own value back).
        QVERIFY(kzsession::activate(window));
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(first->valueNode()->data(), 0.f);
        QCOMPARE(second->valueNode()->data(), 0.f);
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(scene->connections().isEmpty());
        QCOMPARE(second->valueNode()->data(), 1.f);
        stack->redo();
        stack->redo();
        QCOMPARE(second->valueNode()->data(), 2.5f);

        // Saved and opened again, the wiring is there.
        const QString path = folder.filePath(QStringLiteral("wired.kzm"));
        QVERIFY(KZFileWriter().write(path, 440.f));
        QVERIFY(KZFileReader().read(path));
        QCOMPARE(scene->blockCount(), 2);
        QCOMPARE(scene->connections().size(), 1);
        QNEConnection *connection = scene->connections().first();
        auto *source = qobject_cast<KZFloatNodeContainer *>(connection->port1()->block()->node());
        auto *target = qobject_cast<KZFloatNodeContainer *>(connection->port2()->block()->node());
        QVERIFY(source && target);
        QCOMPARE(target->valueNode()->data(), 2.5f);
        source->valueNode()->setData(7.f);
        QCOMPARE(target->valueNode()->data(), 7.f);
    }
};

KZ_TEST(tst_KZSchematicSession)
#include "tst_kzschematicsession.moc"
