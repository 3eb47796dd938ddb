// Opening hostile native files: small files it writes itself whose primitive counts would make the
// generators allocate gigabytes or multiply past int, a camera whose viewport is beyond int, and a
// file cut inside its last schematic record. Each file is opened by File > Open's path (the
// solution of a main window) in a process of its own, so that the wall time and the peak resident
// memory (ru_maxrss of the child) are that open's alone, the window's start included. Each must be
// refused with a message within 10 s and 600 MB.
//
//   QT_QPA_PLATFORM=offscreen bench_hostile             the figures
//   bench_hostile --write <folder>                      the files alone (the fuzz corpus keeps them)

#include "app/kzhugepageheap.h"
#include "benchchild.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "io/kzdocumentrecords.h"
#include "io/kzrecordwriter.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bench;

namespace {

struct HostileFile
{
    const char *name;
    QByteArray bytes;
};

QByteArray written(const KZDocumentRecord &document)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::writeDocument(out, document);
    return bytes;
}

// A document of one primitive with the two counts.
QByteArray primitiveFile(quint32 type, qint32 first, qint32 second)
{
    KZDocumentRecord d;
    KZNodeRecord node;
    node.type = type;
    node.id = 1;
    node.itemId = 2;
    node.prefix.name = QStringLiteral("Primitive");
    node.primitive.lengths[0] = 50.0f;
    node.primitive.lengths[1] = 25.0f;
    node.primitive.counts[0] = first;
    node.primitive.counts[1] = second;
    d.nodes.append(node);
    return written(d);
}

QByteArray cameraFile()
{
    KZDocumentRecord d;
    KZCameraRecord camera;
    camera.nodeType = qint32(N_CAMERA);
    camera.width = 3.0e9f;
    camera.height = 480.0f;
    camera.fieldOfView = 45.0f;
    camera.distance = 100.0f;
    camera.orthoScale = 1.0f;
    d.cameras.append(camera);
    return written(d);
}

// A float value node with a schematic block of its three ports, without the last byte.
QByteArray cutSchematicFile()
{
    KZDocumentRecord d;
    KZNodeRecord node;
    node.type = N_FLOAT;
    node.id = 1;
    node.itemId = 2;
    node.valueName = QStringLiteral("Value");
    d.nodes.append(node);
    QBuffer buffer(&d.schematic);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::prepareStream(out);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << qint32(0x10003) << false << quint64(1) << 10.0f << 20.0f << qint32(3);
    const char *names[] = {"Value", "value", "value"};
    for (int i = 0; i < 3; ++i)
        out << quint64(100 + i) << QString::fromLatin1(names[i]) << (i == 2) << qint32(i == 0 ? 1 : 0) << (i == 0)
            << quint64(1);
    buffer.close();
    QByteArray bytes = written(d);
    bytes.chop(1);
    return bytes;
}

QVector<HostileFile> hostileFiles()
{
    return {
        {"cylinder-grid-of-30-million-cells.kzm", primitiveFile(N_CYLINDER, 30000, 1000)},
        {"torus-counts-past-int.kzm", primitiveFile(N_TORUS, 50000, 50000)},
        {"sphere-counts-past-int.kzm", primitiveFile(N_SPHERE, 50000, 50000)},
        {"plane-huge-divisions.kzm", primitiveFile(N_PLANE, 20000, 20000)},
        {"camera-viewport-3e9.kzm", cameraFile()},
        {"schematic-cut-in-last-record.kzm", cutSchematicFile()},
    };
}

// The child: opens one file in a fresh main window and prints what happened.
int openOne(int argc, char *argv[], const QString &file)
{
    QApplication app(argc, argv);
    const bench::BenchWindow window = bench::makeWindow(false);
    KZSolution *solution = KZSolution::instance();
    QElapsedTimer timer;
    timer.start();
    const bool opened = solution->open(file);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    const QString message = window->statusBar()->currentMessage();
    std::printf("  open: %.1f ms, %s: %s\n", elapsed, opened ? "OPENED" : "refused", qPrintable(message));
    std::fflush(stdout);
    return opened ? 2 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && std::strcmp(argv[1], "--open") == 0) {
        kzmemory::useHugePageHeap(argv);
        return openOne(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    if (argc > 2 && std::strcmp(argv[1], "--write") == 0) {
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        for (const HostileFile &file : hostileFiles()) {
            QFile out(folder.filePath(QString::fromLatin1(file.name)));
            if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size())
                return 1;
        }
        return 0;
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    int failures = 0;
    for (const HostileFile &file : hostileFiles()) {
        const QString path = folder.filePath(QString::fromLatin1(file.name));
        if (!bench::writeInput(path, file.name, file.bytes))
            return 1;
        const bench::ChildRun run = bench::runSelf(argv[0], "--open", path, "  process wall time (start, open, exit)");
        if (!run.started)
            return 1;
        if (!run.exitedZero || run.wallMs > 10000.0 || run.peakMb > 600.0) {
            std::printf("  NOT REFUSED WITHIN 10 s AND 600 MB\n");
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
