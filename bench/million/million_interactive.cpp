// The interactive mesh-core rows of the million-face benchmark. They come from the benchmarks
// that own them, run as they are from the folder of this executable; only the rows named here
// are passed on, each under its benchmark's name.

#include "benchreport.h"
#include "million/millionrows.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>

namespace million {

namespace {

struct InteractiveSource
{
    const char *program;
    QStringList arguments;
    QStringList rows;  // leading parts of the row names to pass on
};

void passRows(const InteractiveSource &source)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(source.program));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, source.arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::printf("%s: did not run (%s)\n", source.program, qPrintable(process.errorString()));
        return;
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        for (const QString &name : source.rows) {
            if (line.startsWith(name.toUtf8())) {
                std::printf("%s: %s\n", source.program, line.constData());
                break;
            }
        }
    }
    std::fflush(stdout);
}

} // namespace

void interactiveRows(const Context &context)
{
    const QString n = QString::number(context.n);
    const InteractiveSource sources[] = {
        {"bench_mesh", {n, QStringLiteral("1")},
         {QStringLiteral("move 1 % of vertices, then update with normals"), QStringLiteral("full normal pass"),
          QStringLiteral("drag of one vertex"), QStringLiteral("projectVertices"), QStringLiteral("rebuildEdges")}},
        {"bench_picking", {n},
         {QStringLiteral("first hover pick"), QStringLiteral("rect select half, all element kinds, one undo step:"),
          QStringLiteral("undo of the rect select half:")}},
        {"bench_ngon", {QStringLiteral("10000")}, {QStringLiteral("n-gon")}},
        {"bench_cleanup", {n}, {QStringLiteral("Merge Closed Vertex, one core")}},
    };
    for (const InteractiveSource &source : sources)
        passRows(source);
}

} // namespace million
