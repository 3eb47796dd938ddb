/*
 * Builds a skinned, keyed document in code, saves and reopens it, then works on it with synthetic
 * mouse and key events. The animation part compares pose, vertex position and picture at frame 0
 * with those after the scroll bar drag, and expects no undo step from it. The setup part then
 * counts on that empty undo stack: each action adds to it, and the closing Ctrl+Z presses walk
 * back down it. Dialog menus and the drag loop are replaced by hooks, which are set just before
 * use and cleared after it.
 */
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kzdisplaynode.h"
#include "scene/kzdrag.h"
#include "scene/kzproject.h"
#include "ui/kzanimationpanel.h"
#include "ui/kzbonetreewidget.h"
#include "ui/kzsetupwidget.h"
#include "ui/kztreewidget.h"
#include "widgets/kzdraggedlistwidget.h"
#include "widgets/kzscrollbar.h"
#include "widgets/kzspinbox.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cstdlib>

using namespace kzsession;

namespace {

// Counts the pixels whose red, green and blue differences add up to more than 60. Grey 100 against
// grey 120 gives exactly 60 and is not counted; against 121 it gives 63 and is.
int setupSessionChangedPixels(const QImage &image, const QImage &reference)
{
    int count = 0;
    // Only the area common to both pictures is read, so differing sizes cause no access outside
    // either. The loops run up to and including bottom and right, which for a QRect are the last
    // row and column; an empty overlap gives 0.
    const QRect area = image.rect() & reference.rect();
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

KZBone *setupSessionBone(const KZBoneContainer *skeleton, const QString &name)
{
    // The first bone with the name wins; null means there is none. The lookup is repeated after
    // the document is reopened, since bones found earlier belong to the old one.
    for (KZBone *bone : skeleton->hierarchy()) {
        if (bone->name() == name)
            return bone;
    }
    return nullptr;
}

void setupSessionMouse(QWidget *target, QEvent::Type type, const QPoint &point, Qt::MouseButton button,
                       Qt::MouseButtons buttons)
{
    // The button is the one that changes with this event, the buttons are those held after it: a
    // press passes left for both, a move passes none and left, a release passes left and none.
    QMouseEvent event(type, point, target->mapToGlobal(point), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Character work through the real main window on an X server: a document holding a keyed
// standard skeleton that skins a cube through a bone-deform modifier is opened, the animation bar's
// scroll bar is dragged (the arm and the cube move in the view), and in the setup dock a frame is
// created, a bone dragged into it from the bone dock and the frame renamed, each step undone by
// Ctrl+Z.
class tst_KZSetupSession : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test function, also after a failed one. The window is a local of that
    // function, so it is already gone when the renderer is deleted.
    void cleanup() { delete KZRenderer::instance(); }

    void animationBarAndDisplayFrames()
    {
        QTemporaryDir dir;
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());

        // The document: a cube skinned to arm_L, the arm keyed down at 0 and up at 30.
        KZMeshNode *cube = polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        entry(createMenu, QStringLiteral("RootBone"))->trigger();
        auto *skeleton = qobject_cast<KZBoneContainer *>(solution->currentNode());
        QVERIFY(skeleton);
        entry(window.findChild<QMenu *>(QStringLiteral("menuBone")), QStringLiteral("Inset MMD Bone"))->trigger();
        KZBone *arm = setupSessionBone(skeleton, QStringLiteral("arm_L"));
        QVERIFY(arm);
        auto *skin = new KZTagBoneWeight;
        cube->appendTag(skin);
        // Each vertex gets the full weight 1.0 for the one bone, so the whole cube follows the
        // arm.
        for (int v = 0; v < cube->vertexCount(); ++v)
            skin->addWeight({v, 1.0f, arm});
        KZProject::instance()->insertModifier(cube->item(), new KZModBoneDeformNode, true);
        for (quint32 frame : {0u, 30u}) {
            KZBoneKey key;
            key.name = QStringLiteral("arm_L");
            key.frameno = frame;
            // Frame 0 counts as false and takes -0.8, frame 30 takes 0.8. The turns about z are
            // opposite, so the two ends of the bar show clearly different poses.
            key.rotation.setRotate(zvm::Vector3(0, 0, 1), frame ? 0.8f : -0.8f);
            skeleton->animation()->addKey(key);
        }
        // Keys refer to their bone by name only, so the binding comes after both the bones and the
        // keys exist.
        skeleton->animation()->bindBones();
        const QString path = dir.filePath(QStringLiteral("skinned.kzm"));
        QVERIFY(solution->saveAs(path));

        QVERIFY(solution->open(path));
        // The opened document starts with an empty undo stack, which the later checks for 0 and 1
        // steps build on.
        QCOMPARE(window.undoStack()->count(), 0);
        KZBoneContainer *opened = nullptr;
        // Keeps the first bone container found; the later ones leave it unchanged.
        for (KZCtrlNode *node : KZProject::instance()->ctrlNodes())
            opened = opened ? opened : qobject_cast<KZBoneContainer *>(node);
        QVERIFY(opened && opened->animation()->track(QStringLiteral("arm_L")));
        KZBone *openedArm = setupSessionBone(opened, QStringLiteral("arm_L"));
        QVERIFY(openedArm);

        // Dragging the bar's scroll bar poses the arm and the skinned cube.
        kzanimationpanel *bar = window.animationPanel();
        bar->show();
        // The range ends at the last key, and frame 0 is the starting point that the picture, the
        // vertex and the arm's pose below are taken from.
        bar->setMaxFrame(30);
        bar->setFrame(0);
        // The handle and groove are measured from the bar's real size, so the event loop runs
        // until the layout has given it a usable width.
        QTRY_VERIFY(bar->frameScrollBar()->width() > 40);
        const QImage atZero = view->grabFramebuffer();
        QVERIFY(KZProject::instance()->modifiers().size() == 1);
        KZMeshNode *skinned = KZProject::instance()->modifiers().first()->outputMesh();
        QVERIFY(skinned && skinned->vertexCount() > 0);
        const zvm::Vector3 cornerAtZero = skinned->vertexPosition(0);
        // This is the pose at frame 0, which already includes the key there, and not an unposed
        // arm.
        const zvm::Quaternion restTurn = openedArm->poseSRT().rotation;
        KZScrollBar *scroll = bar->frameScrollBar();
        // The slider is grabbed and pulled to the far end of its groove.
        QStyleOptionSlider option;
        // QScrollBar keeps its own option setup protected, so the fields the style needs to place
        // the handle are filled in by hand.
        option.initFrom(scroll);
        option.orientation = Qt::Horizontal;
        option.minimum = scroll->minimum();
        option.maximum = scroll->maximum();
        option.sliderPosition = scroll->sliderPosition();
        option.sliderValue = scroll->value();
        option.pageStep = scroll->pageStep();
        option.singleStep = scroll->singleStep();
        const QRect handle = scroll->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, scroll);
        const QRect groove = scroll->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, scroll);
        QVERIFY(!handle.isEmpty());
        const QPoint from = handle.center();
        // The target lies 20 pixels past the groove, so the slider is pulled against its end
        // wherever the handle was gripped. For a groove ending at 200, the drag ends at 220.
        const QPoint to(groove.right() + 20, from.y());
        setupSessionMouse(scroll, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        setupSessionMouse(scroll, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        setupSessionMouse(scroll, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        setupSessionMouse(scroll, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QTRY_VERIFY(scroll->value() > 20);
        // The spin box has to show the frame the drag chose, whichever value above 20 that is.
        QCOMPARE(bar->frameSpinBox()->value(), scroll->value());
        QVERIFY(!(openedArm->poseSRT().rotation == restTurn));
        const QImage moved = view->grabFramebuffer();
        QVERIFY(setupSessionChangedPixels(moved, atZero) > 20);
        QVERIFY((skinned->vertexPosition(0) - cornerAtZero).length() > 1e-3f);
        // Moving through the frames only poses the scene: it must neither add an undo step nor
        // mark the document as changed.
        QCOMPARE(window.undoStack()->count(), 0);
        QVERIFY(!solution->isModified());

        // The setup dock: a frame made from its menu, a bone dragged in from the bone dock, a rename.
        kzsetupwidget *setup = window.setupWidget();
        QAction *showSetup = window.findChild<QAction *>(QStringLiteral("actionSetupWidget"));
        QVERIFY(showSetup && showSetup->isEnabled());
        showSetup->trigger();
        QTRY_VERIFY(setup->isVisible());
        auto *frames = qobject_cast<KZDraggedListWidget *>(setup->displayNodeList());
        auto *items = qobject_cast<KZDraggedListWidget *>(setup->displayItemList());
        dialogs.onMenu = [](QMenu &menu) -> QAction * {
            for (QAction *action : menu.actions()) {
                if (action->text() == QLatin1String("Create"))
                    return action;
            }
            return nullptr;
        };
        // The frame list is still empty, so a point near its lower edge meets no row: in a
        // viewport 200 pixels high, y is 195.
        const QPoint empty(10, frames->viewport()->height() - 5);
        setupSessionMouse(frames->viewport(), QEvent::MouseButtonPress, empty, Qt::RightButton, Qt::RightButton);
        setupSessionMouse(frames->viewport(), QEvent::MouseButtonRelease, empty, Qt::RightButton, Qt::NoButton);
        // Cleared so that this handler answers no later menu.
        dialogs.onMenu = nullptr;
        KZDisplayNode *frame = setup->currentFrame();
        QVERIFY(frame);
        QCOMPARE(window.undoStack()->count(), 1);
        QCOMPARE(window.undoStack()->undoText(), QStringLiteral("Add Node"));

        QAction *showBones = window.findChild<QAction *>(QStringLiteral("actionBoneWidget"));
        showBones->trigger();
        // The tree is reached through the bone's own row, so the drag surely starts in the widget
        // that shows this bone.
        auto *tree = qobject_cast<KZBoneTreeWidget *>(openedArm->item()->treeWidget());
        QVERIFY(tree);
        QTRY_VERIFY(tree->isVisible());
        tree->scrollToItem(openedArm->item());
        // The width is fixed before the press point is worked out: the press lands 240 - 40 = 200
        // pixels from the column's left edge.
        tree->setColumnWidth(0, 240);
        const QRect row = tree->visualItemRect(openedArm->item());
        const QPoint press(tree->header()->sectionViewportPosition(0) + tree->columnWidth(0) - 40, row.center().y());
        // The runner gets the drag the tree has built and delivers enter, move and drop to the
        // item list itself, so no real drag loop has to wait for a user's pointer.
        KZTreeWidget::setDragRunner([items](KZDrag *drag) {
            QWidget *target = items->viewport();
            const QPoint at = target->rect().center();
            QDragEnterEvent enter(at, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDragMoveEvent move(at, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QDropEvent drop(at, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
        });
        setupSessionMouse(tree->viewport(), QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        // One pixel more than Qt's drag threshold, so the move counts as a drag: a threshold of 10
        // gives 11 pixels. The runner works inside this call, so the drop is done when it returns.
        setupSessionMouse(tree->viewport(), QEvent::MouseMove, press + QPoint(0, QApplication::startDragDistance() + 1),
                          Qt::NoButton, Qt::LeftButton);
        // The hook is static and would outlast this drag, so it is removed at once.
        KZTreeWidget::setDragRunner(nullptr);
        setupSessionMouse(tree->viewport(), QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(window.undoStack()->undoText(), QStringLiteral("Add DisplayItem"));
        QCOMPARE(items->count(), 1);
        QCOMPARE(items->item(0)->text(), QStringLiteral("arm_L"));

        auto *name = setup->findChild<QLineEdit *>(QStringLiteral("disp_Line0"));
        name->setText(QStringLiteral("Arms"));
        // Setting the text from code does not count as the user's edit; the Return key is what
        // commits the new name.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(frame->name(), QStringLiteral("Arms"));
        QCOMPARE(frames->item(0)->text(), QStringLiteral("Arms"));
        QCOMPARE(window.undoStack()->undoText(), QStringLiteral("Rename DisplayNode"));

        // Ctrl+Z takes back the rename, the item and the frame, one at a time.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(frame->name(), QStringLiteral("Disp"));
        QCOMPARE(frames->item(0)->text(), QStringLiteral("Disp"));
        QCOMPARE(items->count(), 1);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(items->count(), 0);
        // Then the bone click's own step, and the frame.
        for (int i = 0; i < 4 && window.undoStack()->index() > 0; ++i)
            QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        // The undone frame's row is hidden, not removed, and the node is only marked as deleted,
        // so both can still be read here. The loop above ends after four presses at the latest,
        // even if a press undoes nothing.
        QVERIFY(frames->item(0)->isHidden());
        QVERIFY(frame->isDeleted());
    }
};

KZ_TEST(tst_KZSetupSession)
#include "tst_kzsetupsession.moc"
