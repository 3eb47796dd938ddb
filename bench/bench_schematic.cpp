// Timings of the schematic on 2,000 blocks of float value nodes (three ports each: name, input,
// output, all shown) wired by 2,000 connections: save to an undo snapshot, load of that snapshot
// over the live schematic and into an empty one, and "Add Block" with its undo (each block
// command snapshots the whole schematic). One thread.
//
//   QT_QPA_PLATFORM=offscreen bench_schematic [blocks]     (default 2000)

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzvaluecontainers.h"
#include "scene/kzvariantnode.h"
#include "schematic/kzgraphicsscene.h"
#include "schematic/kzschematicitems.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"
#include "ui/kzschematicwidget.h"
#include "undo/kzschematiccommands.h"

#include <QApplication>
#include <QUndoStack>

#include <memory>

using namespace bench;

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    KZParallel::setMaxThreads(1);
    const int n = argc > 1 ? QString(argv[1]).toInt() : 2000;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();
    KZGraphicsScene *scene = window->findChild<kzschematicwidget *>()->scene();

    QList<KZFloatNodeContainer *> nodes;
    for (int i = 0; i < n; ++i) {
        auto *node = new KZFloatNodeContainer;
        project->addNode(node);
        nodes.append(node);
        auto *block = new QNEBlock;
        block->setNode(node);
        scene->addBlock(block);
        block->setPos((i % 50) * 200, (i / 50) * 80);
        block->createPort(node->name(), false, QNEPort::NamePort, node);
        block->createPort(QStringLiteral("Float"), false, 0, node->valueNode());
        block->createPort(QStringLiteral("Float"), true, 0, node->valueNode());
    }
    // A chain through every block, and the first block also into the last.
    const auto wire = [scene](QNEBlock *from, QNEBlock *to) {
        auto *connection = new QNEConnection;
        connection->setPort1(from->port(2));
        connection->setPort2(to->port(1));
        connection->followPorts();
        connection->rebuildPath();
        scene->addConnection(connection);
    };
    for (int i = 0; i + 1 < n; ++i)
        wire(scene->block(i), scene->block(i + 1));
    wire(scene->block(0), scene->block(n - 1));
    row("blocks", scene->blockCount(), "");
    row("connections", scene->connections().size(), "");

    QByteArray snapshot;
    row("save to a snapshot, one core", ms(20, [&] { snapshot = schematicSnapshot(scene); }), "ms");
    row("snapshot size", snapshot.size() / 1024.0, "KiB");
    row("load of the snapshot, one core", ms(5, [&] { restoreSchematicSnapshot(scene, snapshot); }), "ms");
    // The same stream into an emptied schematic (as opening a file does): every item is built.
    double fresh = 0.0;
    for (int r = 0; r < 5; ++r) {
        scene->reset();
        fresh += ms(1, [&] { restoreSchematicSnapshot(scene, snapshot); });
    }
    row("load into an empty schematic, one core", fresh / 5, "ms");

    auto *extra = new KZFloatNodeContainer;
    project->addNode(extra);
    double add = 0.0, undo = 0.0;
    const int repeats = 5;
    for (int r = 0; r < repeats; ++r) {
        add += ms(1, [&] { solution->pushCommand(new addBlockCommand(scene, extra, QPointF(-300, -300))); });
        undo += ms(1, [&] { solution->undoStack()->undo(); });
    }
    row("Add Block, one core", add / repeats, "ms");
    row("Add Block undo, one core", undo / repeats, "ms");
    row("blocks after", scene->blockCount(), "");
    return 0;
}
