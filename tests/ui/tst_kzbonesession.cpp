/*
 * Plays one long session on the bone panel and checks each effect twice: in the bones and tree
 * items, and in pictures grabbed from the GL view. Small static helpers turn a bone and a column
 * into a viewport point and send mouse events there, while two image helpers compare a fresh grab
 * with an earlier one. The stages run in a fixed order, and each selection, hiding, locking,
 * renaming or moving is undone before the next stage, because later points and comparisons rely on
 * the starting state coming back.
 */
#include "kztest.h"
#include "kzwindowsession.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagrigidbody.h"
#include "scene/kznodetree.h"
#include "ui/kzattributewidget.h"
#include "ui/kzbonetreewidget.h"
#include "ui/kzbonewidget.h"
#include "ui/kztreewidget.h"
#include "scene/kzdrag.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QStackedWidget>
#include <QUndoStack>

#include <cstdlib>

using namespace kzsession;

namespace {

// Whether the picture differs from the reference somewhere in the 7 x 7 pixels around the point.
bool boneSessionChangedAround(const QImage &image, const QImage &reference, const QPoint &p)
{
    // The window of three pixels to each side absorbs the rounding of a projected point to whole
    // pixels. One differing pixel is enough, so the search stops at the first.
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            const QPoint q(p.x() + dx, p.y() + dy);
            // Positions off the image are skipped, so a point more than three pixels outside gives
            // false. Only image is tested here, which means the reference has to be of the same
            // size.
            if (!image.rect().contains(q))
                continue;
            const QColor a = image.pixelColor(q);
            const QColor b = reference.pixelColor(q);
            // The three channel differences are summed and must exceed 60: a change of 20 in each
            // channel makes 60 and is ignored, 21 in each makes 63 and counts.
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60)
                return true;
        }
    }
    return false;
}

// How many pixels of the rectangle differ clearly from the reference.
int boneSessionChangedPixels(const QImage &image, const QImage &reference, const QRect &rect)
{
    int count = 0;
    // Clipping to both images keeps every read in range. If nothing is left of the rectangle, the
    // loops don't run and the result is 0.
    const QRect area = rect & image.rect() & reference.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor a = image.pixelColor(x, y);
            const QColor b = reference.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60)
                ++count;
        }
    }
    return count;
}

} // namespace

// The bone panel as a user meets it through the real main window on an X server: Create > RootBone
// and Bone > "Inset MMD Bone" fill it; clicking, hiding, locking, renaming and dragging bones and
// adding a rigid body to the selected bones each show, and Ctrl+Z takes each back.
class tst_KZBoneSession : public QObject
{
    Q_OBJECT
private:
    // Delivers the event synchronously to the viewport, so its effect can be checked on the next
    // line. As in Qt, button is the one that caused the event and buttons is what is held
    // afterwards: a move passes NoButton with LeftButton held, a release passes NoButton as the
    // held state.
    static void send(KZBoneTreeWidget *tree, QEvent::Type type, const QPoint &point, Qt::MouseButton button,
                     Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, point, tree->viewport()->mapToGlobal(point), button, buttons, modifiers);
        QApplication::sendEvent(tree->viewport(), &event);
    }
    // Needs a row that is laid out, so the bone's ancestors must be expanded first.
    static QPoint point(KZBoneTreeWidget *tree, const KZBone *bone, int column)
    {
        const QRect row = tree->visualItemRect(bone->item());
        const int left = tree->header()->sectionViewportPosition(column);
        // Column 0 is hit 30 pixels left of its right edge; at the width of 200 set below that is
        // 170 pixels into the column. The other columns are hit in the middle.
        const int x = column == 0 ? left + tree->columnWidth(0) - 30 : left + tree->columnWidth(column) / 2;
        return QPoint(x, row.center().y());
    }
    static void click(KZBoneTreeWidget *tree, const QPoint &at, Qt::MouseButton button = Qt::LeftButton)
    {
        send(tree, QEvent::MouseButtonPress, at, button, button);
        send(tree, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }

private slots:
    // Qt Test calls this after the test function even when a failed check ended it early.
    void cleanup() { delete KZRenderer::instance(); }

    void bonePanelSession()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());

        // Widget > boneWidget opens the panel; Create > RootBone gives it an empty page.
        QAction *panelEntry = window.findChild<QAction *>(QStringLiteral("actionBoneWidget"));
        QVERIFY(panelEntry && panelEntry->isEnabled());
        panelEntry->trigger();
        kzbonewidget *dock = window.boneWidget();
        QVERIFY(dock->isVisible());
        dock->resize(420, 760);
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        entry(createMenu, QStringLiteral("RootBone"))->trigger();
        auto *container = qobject_cast<KZBoneContainer *>(solution->currentNode());
        QVERIFY(container);
        auto *tree = qobject_cast<KZBoneTreeWidget *>(dock->stack()->currentWidget());
        QVERIFY(tree && tree->isVisible());
        QCOMPARE(tree->container(), container);
        QCOMPARE(tree->topLevelItemCount(), 0);

        // Bone > "Inset MMD Bone" fills it.
        const QMenu *boneMenu = window.findChild<QMenu *>(QStringLiteral("menuBone"));
        entry(boneMenu, QStringLiteral("Inset MMD Bone"))->trigger();
        QCOMPARE(allTreeItems(tree).size(), 62);
        QVERIFY(tree->isVisible());
        dock->setHeaderResizeMode(0);
        tree->setColumnWidth(0, 200);

        // Takes the first bone in hierarchy order whose name begins with the prefix; later matches
        // are passed over because leg is already set.
        KZBone *leg = nullptr;
        for (KZBone *bone : container->hierarchy()) {
            if (!leg && bone->name().startsWith(QLatin1String("leg_")))
                leg = bone;
        }
        QVERIFY(leg);
        // value(0) yields null for a bone without children, so the next check fails instead of
        // reading out of range.
        KZBone *knee = leg->children.value(0);
        QVERIFY(knee);
        // Only the way down to the leg is open, so that empty space stays below the last row.
        tree->collapseAll();
        for (QTreeWidgetItem *up : itemAncestors(tree, leg->item()))
            up->setExpanded(true);
        // The leg's own item is opened too, since the knee needs a visible row to be clicked and
        // dragged.
        leg->item()->setExpanded(true);
        QApplication::processEvents();
        const qreal ratio = view->devicePixelRatioF();
        // Projects the middle of the bone's rest pose and scales it to device pixels, the unit of
        // the grabbed framebuffer. At a ratio of 2, a projected (100, 50) becomes (200, 100).
        const auto pixelOfBone = [&](const KZBone *bone) {
            const zvm::Vector3 middle = view->camera()->project((bone->restHead() + bone->restTail()) * 0.5f);
            return QPoint(int(middle.x * ratio), int(middle.y * ratio));
        };
        const QPoint legPixel = pixelOfBone(leg);
        const QPoint kneePixel = pixelOfBone(knee);
        // The reference picture, with nothing selected and everything visible. The checks after
        // each undo compare against it, so the camera and the view's size must not change from
        // here on.
        const QImage drawn = view->grabFramebuffer();
        // Sends the shortcut to the window instead of calling the stack, so that the key's route
        // to undo is tested as well.
        const auto undo = [&] { QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier); };

        // A click selects the bone: drawn in the selection colour, its page on the attribute panel.
        click(tree, point(tree, leg, 0));
        QVERIFY(leg->isSelected());
        QCOMPARE(window.attributePanelObject(), static_cast<KZNode *>(leg));
        QVERIFY(boneSessionChangedAround(view->grabFramebuffer(), drawn, legPixel));
        undo();
        QVERIFY(!leg->isSelected());
        QVERIFY(!boneSessionChangedAround(view->grabFramebuffer(), drawn, legPixel));

        // The eye hides the leg and, at the release, the bones below it.
        click(tree, point(tree, leg, 1));
        QVERIFY(!leg->isVisible() && !knee->isVisible());
        const QImage hidden = view->grabFramebuffer();
        QVERIFY(boneSessionChangedAround(hidden, drawn, legPixel));
        QVERIFY(boneSessionChangedAround(hidden, drawn, kneePixel));
        undo();
        QVERIFY(leg->isVisible() && knee->isVisible());
        QVERIFY(!boneSessionChangedAround(view->grabFramebuffer(), drawn, legPixel));

        // The lock.
        click(tree, point(tree, leg, 2));
        QVERIFY(leg->isLocked());
        QVERIFY(!knee->isLocked());
        QCOMPARE(leg->item()->checkState(2), Qt::Checked);
        undo();
        QVERIFY(!leg->isLocked());
        QCOMPARE(leg->item()->checkState(2), Qt::Unchecked);

        // Renaming with a middle click.
        const QString name = leg->name();
        click(tree, point(tree, leg, 0), Qt::MiddleButton);
        QLineEdit *editor = nullptr;
        // The tree may hold line edits that aren't showing, so the visible one is taken.
        for (QLineEdit *open : tree->findChildren<QLineEdit *>()) {
            if (open->isVisible())
                editor = open;
        }
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("thigh"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Polls, because the editor's text may reach the bone only after further events have run.
        QTRY_COMPARE(leg->name(), QStringLiteral("thigh"));
        QCOMPARE(leg->item()->text(0), QStringLiteral("thigh"));
        window.activateWindow();
        undo();
        QCOMPARE(leg->name(), name);
        undo();   // the middle click's selection
        QVERIFY(!leg->isSelected());

        // Dragging the knee below the last row makes it a root.
        KZBone *parent = static_cast<KZBone *>(knee->ctrlParent());
        QCOMPARE(parent, leg);
        const QPoint pressNow = point(tree, knee, 0);
        // 40 pixels into the name column and 3 above the viewport's bottom edge. The check that
        // follows proves that no row lies there.
        const QPoint drop(tree->header()->sectionViewportPosition(0) + 40, tree->viewport()->height() - 3);
        QVERIFY(!tree->itemAt(drop));
        send(tree, QEvent::MouseButtonPress, pressNow, Qt::LeftButton, Qt::LeftButton);
        // Stands in for the drag loop, which would otherwise wait for a real pointer. It must be
        // set before the move that starts the drag, and it sends the enter event before the drop,
        // as Qt does.
        KZTreeWidget::setDragRunner([tree, drop](KZDrag *drag) {
            QDragEnterEvent enter(drop, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &enter);
            QDropEvent event(drop, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &event);
        });
        // One pixel more than the start distance turns the press into a drag: with a distance of
        // 10, the move is 11 pixels.
        send(tree, QEvent::MouseMove, pressNow + QPoint(0, QApplication::startDragDistance() + 1), Qt::NoButton,
             Qt::LeftButton);
        // Removed at once, or a later drag would also be dropped at this point.
        KZTreeWidget::setDragRunner(nullptr);
        send(tree, QEvent::MouseButtonRelease, pressNow, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!knee->ctrlParent());
        QVERIFY(!knee->item()->parent());
        QCOMPARE(stack->undoText(), QStringLiteral("Move Node"));
        undo();
        QCOMPARE(knee->ctrlParent(), static_cast<KZCtrlNode *>(leg));
        QCOMPARE(knee->item()->parent(), leg->item());
        undo();   // the press's selection

        // A rigid body on each selected bone, drawn at the bone.
        click(tree, point(tree, knee, 0));
        // Control adds the leg to the selected knee. click() carries no modifiers, so both events
        // are sent by hand.
        send(tree, QEvent::MouseButtonPress, point(tree, leg, 0), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        send(tree, QEvent::MouseButtonRelease, point(tree, leg, 0), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
        QVERIFY(leg->isSelected() && knee->isSelected());
        // Rigid bodies are drawn while a bone tool is current: a stand-in with the bone tool's id.
        KZTool *previousTool = solution->currentTool();
        viewtest::RecordingTool boneTool(16);
        solution->setCurrentTool(&boneTool);
        // A second reference is needed, because the selection and the tool may alter the picture
        // compared with the first one.
        const QImage selected = view->grabFramebuffer();
        const QMenu *tagMenu = dock->findChild<QMenu *>(QStringLiteral("menu_Tag"));
        QVERIFY(tagMenu);
        entry(tagMenu, QStringLiteral("RigidBodyTag"))->trigger();
        QCOMPARE(stack->undoText(), QStringLiteral("Add Tag"));
        int bodies = 0;
        for (KZBone *bone : {leg, knee}) {
            // Deleted tags are left out of the count, since an undone tag can stay in the list
            // marked as deleted.
            for (KZTagBase *tag : bone->tags())
                bodies += qobject_cast<KZTagRigidBody *>(tag) && !tag->isDeleted() ? 1 : 0;
        }
        QCOMPARE(bodies, 2);
        // The bodies are drawn around the two bones.
        const QRect around = QRect(legPixel, kneePixel).normalized().adjusted(-60, -60, 60, 60);
        QVERIFY(boneSessionChangedPixels(view->grabFramebuffer(), selected, around) > 20);
        undo();
        bodies = 0;
        for (KZBone *bone : {leg, knee}) {
            for (KZTagBase *tag : bone->tags())
                bodies += qobject_cast<KZTagRigidBody *>(tag) && !tag->isDeleted() ? 1 : 0;
        }
        QCOMPARE(bodies, 0);
        // After the undo not one pixel may differ beyond the threshold, whereas the drawn bodies
        // had to change more than 20.
        QCOMPARE(boneSessionChangedPixels(view->grabFramebuffer(), selected, around), 0);
        // boneTool lives on this function's stack, so the solution gets its former tool back
        // before that goes out of scope.
        solution->setCurrentTool(previousTool);
    }
};

KZ_TEST(tst_KZBoneSession)
#include "tst_kzbonesession.moc"
