// Every figure of a million-quad grid in one run: files, subdivision, whole-mesh selection, the
// frame and the interactive mesh-core rows. Each line is "name: value unit". Needs an OpenGL
// context for the frame rows: run it under Xvfb, or scripts/bench-million.sh.
//
//   bench_million [n] [groups]     (default n 1000; groups a comma list of obj, native,
//                                   subdivision, selection, frame, interactive; default all)

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "million/millionrows.h"
#include "shell/kzservices.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <sched.h>

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    million::Context context;
    context.n = argc > 1 ? qMax(2, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    context.folder = folder.path();
    const QStringList groups = argc > 2 ? QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','))
                                        : QStringList{QStringLiteral("obj"), QStringLiteral("native"),
                                                      QStringLiteral("subdivision"), QStringLiteral("selection"),
                                                      QStringLiteral("frame"), QStringLiteral("interactive")};
    bench::row("grid", double(context.n) * context.n, "quads");
    // The cores this process may run on (taskset), not the machine's.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : QThread::idealThreadCount();
    bench::row("cores", cores, "cores");
    using Group = void (*)(const million::Context &);
    const std::pair<const char *, Group> table[] = {
        {"obj", million::objRows},
        {"native", million::nativeRows},
        {"subdivision", million::subdivisionRows},
        {"selection", million::selectionRows},
        {"frame", million::frameRows},
        {"interactive", million::interactiveRows},
    };
    for (const auto &[name, run] : table) {
        if (groups.contains(QLatin1String(name)))
            run(context);
    }
    return 0;
}
