// The MQO import of files it writes itself, each imported into a fresh main window in a process of
// its own, so that the wall time and the peak resident memory (ru_maxrss of the child) are that
// import's alone, the window's start included:
//   - a 64 MB file whose vertex list is one line of 32 million numbers (no vertex at all), which
//     must be imported or refused within 20 s at a peak of at most 600 MB;
//   - the same line as a face list's only line;
//   - a grid of 500 x 500 quads (251,001 vertices), an ordinary file for comparison.
//
//   QT_QPA_PLATFORM=offscreen bench_mqo

#include "app/kzhugepageheap.h"
#include "benchchild.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "io/kzimportmqo.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int LineNumbers = 32 * 1000 * 1000;

QByteArray head()
{
    return "Metasequoia Document\nFormat Text Ver 1.0\n\n";
}

// "1 " repeated: 2 bytes a number.
QByteArray numbersLine()
{
    QByteArray line = "\t\t";
    line += QByteArray("1 ").repeated(LineNumbers);
    line += '\n';
    return line;
}

QByteArray vertexLineFile()
{
    return head() + "Object \"line\" {\n\tvertex " + QByteArray::number(LineNumbers / 3) + " {\n" + numbersLine()
           + "\t}\n}\nEof\n";
}

QByteArray faceLineFile()
{
    return head() + "Object \"line\" {\n\tvertex 3 {\n\t\t0 0 0\n\t\t1 0 0\n\t\t0 1 0\n\t}\n\tface 1 {\n\t\t3 V(0 1 2) "
           + numbersLine() + "\t}\n}\nEof\n";
}

QByteArray gridFile(int side)
{
    QByteArray out = head() + "Object \"grid\" {\n\tvertex " + QByteArray::number((side + 1) * (side + 1)) + " {\n";
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
            out += "\t\t" + QByteArray::number(x) + ' ' + QByteArray::number(y) + " 0.5\n";
    out += "\t}\n\tface " + QByteArray::number(side * side) + " {\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int a = y * (side + 1) + x;
            out += "\t\t4 V(" + QByteArray::number(a) + ' ' + QByteArray::number(a + 1) + ' '
                   + QByteArray::number(a + side + 2) + ' ' + QByteArray::number(a + side + 1)
                   + ") UV(0 0 1 0 1 1 0 1)\n";
        }
    }
    out += "\t}\n}\nEof\n";
    return out;
}

// The child: imports one file into a fresh main window and prints what came in.
int importOne(int argc, char *argv[], const QString &file)
{
    QApplication app(argc, argv);
    const bench::BenchWindow window = bench::makeWindow(false);
    KZImportMQO reader;
    QElapsedTimer timer;
    timer.start();
    const bool imported = reader.importFile(file);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    qint64 vertices = 0;
    qint64 faces = 0;
    for (const KZMeshNode *mesh : KZProject::instance()->meshes()) {
        vertices += mesh->vertexCount();
        faces += mesh->faceCount();
    }
    std::printf("  import: %.1f ms, %s, %lld vertices, %lld faces: %s\n", elapsed, imported ? "imported" : "refused",
                vertices, faces, qPrintable(window->statusBar()->currentMessage().left(200)));
    std::fflush(stdout);
    return imported ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && std::strcmp(argv[1], "--import") == 0) {
        kzmemory::useHugePageHeap(argv);
        return importOne(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    struct Input
    {
        const char *name;
        QByteArray (*bytes)();
        bool bounded;  // held to 20 s and 600 MB
    };
    const Input inputs[] = {
        {"vertex list of one line of 32 million numbers", vertexLineFile, true},
        {"face list of one line of 32 million numbers", faceLineFile, true},
        {"grid of 500 x 500 quads", [] { return gridFile(500); }, false},
    };
    int failures = 0;
    for (const Input &input : inputs) {
        const QString path = folder.filePath(QStringLiteral("input.mqo"));
        if (!bench::writeInput(path, input.name, input.bytes()))
            return 1;
        const bench::ChildRun run = bench::runSelf(argv[0], "--import", path, "  process wall time (start, import, exit)");
        if (!run.started)
            return 1;
        if (input.bounded && (run.wallMs > 20000.0 || run.peakMb > 600.0)) {
            std::printf("  NOT IMPORTED OR REFUSED WITHIN 20 s AND 600 MB\n");
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
