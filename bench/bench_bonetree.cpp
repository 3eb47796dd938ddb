// Timings of the bone panel with a skeleton of 2,000 bones in chains of 20, two tags per bone:
// filling its tree (items placed as a read file places them, the hierarchy derived and the tag
// column sized), a plain click that selects one bone (one "Select Bone" step), an eye sweep over
// the 100 chain roots with its release (the visibility spreads to the 1,900 bones below them), and
// the undo of the click and of the sweep. Parallel loops are held to one thread.
//
//   QT_QPA_PLATFORM=offscreen bench_bonetree

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztagtext.h"
#include "scene/kznodetree.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzbonetreewidget.h"
#include "ui/kzbonewidget.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QUndoStack>

#include <memory>

using namespace bench;

namespace {

void send(KZBoneTreeWidget *tree, QEvent::Type type, const QPoint &point, Qt::MouseButton button,
          Qt::MouseButtons buttons)
{
    QMouseEvent event(type, point, tree->viewport()->mapToGlobal(point), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &event);
}

QPoint eyePoint(KZBoneTreeWidget *tree, const KZBone *bone)
{
    return QPoint(tree->header()->sectionViewportPosition(1) + tree->columnWidth(1) / 2,
                  tree->visualItemRect(bone->item()).center().y());
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    KZParallel::setMaxThreads(1);  // one-core figures
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    window->show();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();
    kzbonewidget *dock = window->boneWidget();
    dock->show();
    dock->resize(600, 2600);
    dock->setHeaderResizeMode(0);

    auto *container = new KZBoneContainer;
    project->addNode(container);
    dock->setCurrentNode(container);
    auto *tree = qobject_cast<KZBoneTreeWidget *>(container->boneTree());
    const int chains = 100;
    const int length = 20;
    QList<KZBone *> bones;
    bones.reserve(chains * length);
    for (int i = 0; i < chains * length; ++i) {
        KZBone *bone = container->createBone();
        bone->addTag(new KZTagText);
        bone->addTag(new KZTagRigidBody);
        bones.append(bone);
    }
    const double fill = ms(1, [&] {
        for (int c = 0; c < chains; ++c) {
            for (int k = 0; k < length; ++k) {
                KZBone *bone = bones.at(c * length + k);
                container->addBone(bone);
                QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
                bone->setItem(item);
                if (k == 0)
                    tree->addTopLevelItem(item);
                else
                    bones.at(c * length + k - 1)->item()->addChild(item);
            }
        }
        container->rebuildHierarchy();
        container->updateTagColumnWidth();
    });
    row("filling the tree of 2,000 bones (one core)", fill, "ms");
    // The chains collapsed: the 100 visible rows are their roots.
    tree->collapseAll();
    QApplication::processEvents();

    QUndoStack *stack = window->undoStack();
    const auto namePoint = [tree](const KZBone *bone) {
        return QPoint(tree->header()->sectionViewportPosition(0) + tree->columnWidth(0) - 30,
                      tree->visualItemRect(bone->item()).center().y());
    };
    // A first click builds the attribute panel's bone page; the timed one finds it built.
    send(tree, QEvent::MouseButtonPress, namePoint(bones.at(length)), Qt::LeftButton, Qt::LeftButton);
    send(tree, QEvent::MouseButtonRelease, namePoint(bones.at(length)), Qt::LeftButton, Qt::NoButton);
    // What every step costs this document whatever it holds: an empty macro, and the attribute
    // panel showing a bone (each "Select Bone" command shows its skeleton's current bone).
    row("an empty step (one core)", ms(3, [&] {
            solution->beginMacro(QStringLiteral("Empty"));
            solution->endMacro();
        }), "ms");
    row("the hub showing a bone (one core)", ms(3, [&] { solution->selectBone(bones.at(7)); }), "ms");
    KZBone *target = bones.at(3 * length);
    const QPoint name = namePoint(target);
    const int before = stack->count();
    const double click = ms(1, [&] {
        send(tree, QEvent::MouseButtonPress, name, Qt::LeftButton, Qt::LeftButton);
        send(tree, QEvent::MouseButtonRelease, name, Qt::LeftButton, Qt::NoButton);
    });
    row("plain click selecting one bone (one core)", click, "ms");
    if (stack->count() != before + 1 || !target->isSelected())
        std::printf("unexpected: the click did not record one step\n");
    row("undo of the click (one core)", ms(1, [&] { stack->undo(); }), "ms");

    // Over the 100 chain roots; the release hides the 1,900 bones below them.
    const double sweep = ms(1, [&] {
        send(tree, QEvent::MouseButtonPress, eyePoint(tree, bones.at(0)), Qt::LeftButton, Qt::LeftButton);
        for (int c = 1; c < chains; ++c)
            send(tree, QEvent::MouseMove, eyePoint(tree, bones.at(c * length)), Qt::NoButton, Qt::LeftButton);
        send(tree, QEvent::MouseButtonRelease, eyePoint(tree, bones.at((chains - 1) * length)), Qt::LeftButton,
             Qt::NoButton);
    });
    row("eye sweep over 100 rows with its release (one core)", sweep, "ms");
    int hidden = 0;
    for (KZBone *bone : qAsConst(bones))
        hidden += bone->isVisible() ? 0 : 1;
    std::printf("bones hidden by the sweep: %d\n", hidden);
    row("undo of the sweep (one core)", ms(1, [&] { stack->undo(); }), "ms");

    solution->clearUndoStack();
    window.reset();
    return 0;
}
