/*
 * Runs the real main window over settings in a temporary folder and drives its bone trees with
 * synthetic events. A test calls start() first and stop() last, as the helpers between them use
 * the window or the current solution. Skeletons, bones and tags go in through the menu action or a
 * pushed command. The point helpers turn a bone into viewport pixels, which click() and
 * dragAndDrop() pass to send(). The text helpers at the end read trees and bones back as lists to
 * compare.
 */
#pragma once

// A shown main window with its bone panel open, skeletons made through Create > RootBone and bones
// added by commands, and scripted mouse input on the bone trees. Header-only.

#include "kzscripteddialogs.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznodetree.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kztagbase.h"
#include "ui/kzbonetreewidget.h"
#include "ui/kzbonewidget.h"
#include "ui/kzmainwidget.h"
#include "ui/kztreewidget.h"
#include "undo/kzbonecommands.h"
#include "undo/kzbonetagcommands.h"
#include "scene/kzdrag.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

namespace kzbones {

// The window is declared last, so it is destroyed first even when stop() was not called, while the
// dialogs, settings and folder it was built over still exist.
struct Fixture
{
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<KZSettings> settings;
    std::unique_ptr<KZScriptedDialogs> dialogs;
    std::unique_ptr<kzmainwidget> window;

    void openWindow()
    {
        window = std::make_unique<kzmainwidget>();
        window->resize(1280, 900);
        window->show();
        QApplication::setActiveWindow(window.get());
        // A failed wait is only logged, so the dock is still opened and the test goes on.
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("the window was not exposed");
        dock()->show();
        dock()->resize(520, 720);
    }
    // The folder is set before openWindow(), so the window is built over the temporary settings,
    // and the scripted dialogs are in place before it can ask a question.
    void start()
    {
        dir = std::make_unique<QTemporaryDir>();
        settings = std::make_unique<KZSettings>();
        settings->setFolder(dir->path());
        dialogs = std::make_unique<KZScriptedDialogs>();
        openWindow();
    }
    // Takes start() down in reverse. The drag runner is static and would outlive the fixture, and
    // the current tool is dropped while the window still exists.
    void stop()
    {
        KZTreeWidget::setDragRunner(nullptr);
        if (KZSolution *solution = KZSolution::instance())
            solution->setCurrentTool(nullptr);
        window.reset();
        dialogs.reset();
        settings.reset();
        dir.reset();
    }

    KZSolution *solution() const { return KZSolution::instance(); }
    kzbonewidget *dock() const { return window->boneWidget(); }
    QUndoStack *stack() const { return window->undoStack(); }
    // Looks the action up by object name, not by menu text; the result is null when the window has
    // no such action, and skeleton() triggers it unchecked.
    QAction *action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }

    // A new skeleton through Create > RootBone, shown on the panel with a fixed name column.
    KZBoneContainer *skeleton()
    {
        action("actionCreateRootBoneNode")->trigger();
        // The new skeleton is read back as the current node; the result is null when that node is
        // of another type.
        auto *container = qobject_cast<KZBoneContainer *>(solution()->currentNode());
        if (container) {
            dock()->setHeaderResizeMode(0);
            // namePoint() measures from the right edge of this column, so a set width keeps its
            // clicks on a known spot: 240 - 40 = 200 pixels into the column.
            tree(container)->setColumnWidth(0, 240);
        }
        return container;
    }
    static KZBoneTreeWidget *tree(const KZBoneContainer *container)
    {
        return qobject_cast<KZBoneTreeWidget *>(container->boneTree());
    }
    KZBone *bone(KZBoneContainer *container, const QString &name, KZBone *parent = nullptr)
    {
        // The container makes the bone, but the pushed command is what is given the parent. The
        // name is set before the push, so it is already there when the command gets the bone.
        KZBone *bone = container->createBone();
        bone->setName(name);
        solution()->pushCommand(new addBoneCommand(container, bone, parent));
        return bone;
    }
    // A tag of the kind on the bone, named, through its "Add Tag".
    template <typename Tag>
    Tag *tag(KZBone *bone, const QString &name, Tag *tag = new Tag)
    {
        // The default argument is evaluated at each call, so two calls without a tag get two
        // separate ones. The bone must already belong to a container, which the command takes from
        // it.
        bone->addTag(tag);
        tag->setName(name);
        solution()->pushCommand(
            new addTagBoneContainerCommand(qobject_cast<KZBoneContainer *>(bone->ctrlContainer()), bone, tag));
        return tag;
    }

    // Points of a bone's row, in its tree's viewport.
    static KZBoneTreeWidget *treeOf(const KZBone *bone)
    {
        // The bone needs a tree item here: the item is followed without a check, and the point
        // helpers below all come through this method.
        return qobject_cast<KZBoneTreeWidget *>(bone->item()->treeWidget());
    }
    // Qt gives an invalid rectangle for an item hidden under a collapsed parent, so the row must
    // be visible for its points to mean anything.
    static QRect row(const KZBone *bone) { return treeOf(bone)->visualItemRect(bone->item()); }
    static QPoint namePoint(const KZBone *bone)
    {
        KZBoneTreeWidget *t = treeOf(bone);
        return QPoint(t->header()->sectionViewportPosition(0) + t->columnWidth(0) - 40, row(bone).center().y());
    }
    static QPoint columnPoint(const KZBone *bone, int column)
    {
        KZBoneTreeWidget *t = treeOf(bone);
        return QPoint(t->header()->sectionViewportPosition(column) + t->columnWidth(1) / 2, row(bone).center().y());
    }
    // The middle of the bone's i-th live tag icon.
    static QPoint tagPoint(const KZBone *bone, int slot)
    {
        KZBoneTreeWidget *t = treeOf(bone);
        // Slots count from 0 and are 18 pixels apart, starting 2 pixels into column 3, with 8 more
        // to reach the middle: slot 0 is at 10, slot 2 at 2 + 36 + 8 = 46.
        return QPoint(t->header()->sectionViewportPosition(3) + 2 + slot * 18 + 8, row(bone).center().y());
    }

    static void send(KZBoneTreeWidget *tree, QEvent::Type type, const QPoint &point, Qt::MouseButton button,
                     Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The event goes straight to the viewport and is handled before sendEvent() returns, so a
        // test can check the result on its next line.
        QMouseEvent event(type, point, tree->viewport()->mapToGlobal(point), button, buttons, modifiers);
        QApplication::sendEvent(tree->viewport(), &event);
    }
    static void click(KZBoneTreeWidget *tree, const QPoint &point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(tree, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton, modifiers);
        // Qt reports the buttons still held after the event, so a release of the left button
        // carries NoButton as its state.
        send(tree, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    static void click(const KZBone *bone, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        click(treeOf(bone), namePoint(bone), modifiers);
    }
    // Presses at the point of the tree, and inside the drag that starts drops the drag's own data
    // (or the replacement) on the target tree at the drop point.
    static void dragAndDrop(KZBoneTreeWidget *tree, const QPoint &press, KZBoneTreeWidget *target, const QPoint &drop,
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier, QMimeData *replacement = nullptr)
    {
        send(tree, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        // Installed before the move below, because that move starts the drag and the runner is
        // called from inside it. The lambda copies what it needs, the target pointer included.
        KZTreeWidget::setDragRunner([target, drop, modifiers, replacement](KZDrag *drag) {
            QDragEnterEvent enter(drop, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, modifiers);
            QApplication::sendEvent(target->viewport(), &enter);
            QDragMoveEvent move(drop, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, modifiers);
            QApplication::sendEvent(target->viewport(), &move);
            // Enter and move above carry the drag's own data even when there is a replacement; the
            // drop alone gets the replacement, so the target first sees an ordinary drag.
            QDropEvent event(drop, Qt::MoveAction, replacement ? replacement : drag->mimeData(), Qt::LeftButton,
                             modifiers);
            QApplication::sendEvent(target->viewport(), &event);
        });
        // One pixel beyond the start distance makes the move count as a drag: with a distance of
        // 10 it goes 11 pixels down. A move has no button of its own, but the left one is still
        // held.
        send(tree, QEvent::MouseMove, press + QPoint(0, QApplication::startDragDistance() + 1), Qt::NoButton,
             Qt::LeftButton);
        KZTreeWidget::setDragRunner(nullptr);
        send(tree, QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
        // The function takes over the replacement, so it must come from new and must not be used
        // after the call. Deleting null does nothing.
        delete replacement;
    }
    static void dragAndDrop(KZBoneTreeWidget *tree, const QPoint &press, const QPoint &drop,
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier, QMimeData *replacement = nullptr)
    {
        dragAndDrop(tree, press, tree, drop, modifiers, replacement);
    }

    // The names of the top-level bones and, after ">", each bone's parent: "A B C" / "B>A".
    static QStringList names(const QList<KZBone *> &bones)
    {
        // The list keeps the order and the duplicates of its input and says nothing about parents;
        // outline() shows the nesting.
        QStringList list;
        for (const KZBone *bone : bones)
            list << bone->name();
        return list;
    }
    static QStringList outline(const KZBoneContainer *container)
    {
        QStringList lines;
        for (QTreeWidgetItem *item : allTreeItems(container->boneTree())) {
            // One dot for each ancestor item: A with child B and grandchild C gives "A", ".B",
            // "..C". A row whose node is not a bone shows "?" as its name.
            int depth = 0;
            for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
                ++depth;
            auto *bone = qobject_cast<KZBone *>(nodeFromItem(item));
            lines << QString(depth, QLatin1Char('.')) + (bone ? bone->name() : QStringLiteral("?"));
        }
        return lines;
    }
    static QStringList tagNames(const KZBone *bone)
    {
        QStringList list;
        for (const KZTagBase *tag : bone->tags()) {
            // A tag marked as deleted can still be in the bone's list, so it is skipped here to
            // leave the live ones.
            if (!tag->isDeleted())
                list << tag->name();
        }
        return list;
    }
    static QList<KZBone *> selected(const KZBoneContainer *container)
    {
        QList<KZBone *> bones;
        for (KZBone *bone : container->hierarchy()) {
            if (bone->isSelected())
                bones << bone;
        }
        return bones;
    }
};

} // namespace kzbones
