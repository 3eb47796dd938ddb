// The subdivision rows of the million-face benchmark: a 300 x 300 quad cage (90,000 quads, fewer
// when the grid side asked for is smaller) on a gently waved surface with UVs, refined to level 2
// (1.44M result quads). The rebuild is the topology change (conversion, refinement, stencil tables,
// result topology and the transfers), once on all cores and once on one core; the cage-vertex edit
// is one drag step of an inner cage vertex (the modifier's re-blend and the result's update, up to
// the point where the renderer can upload).

#include "million/millionrows.h"

#include "benchgrid.h"
#include "benchreport.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodsdvnode.h"

#include <QElapsedTimer>
#include <QString>

#include <cmath>
#include <memory>

#include <sys/resource.h>

namespace million {

namespace {

// The process's processor time so far (every thread, user and system), in ms: the work a rebuild
// does, which a loaded machine stretches less than its wall clock.
double subdivisionCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

void subdivisionRows(const Context &context)
{
    const int n = qMin(300, context.n);
    auto cage = benchGrid(n);
    for (KZVertex *vertex : cage->vertices())
        vertex->position.z = 2.0f * std::sin(vertex->position.x * 0.1f) * std::cos(vertex->position.y * 0.13f);
    cage->update(KZMeshNode::DirtyAll);
    bench::row("subdivision cage", double(cage->faceCount()), "quads");

    // Each rebuild on a node of its own, the previous one gone, as a topology change finds it. The
    // first (all cores) takes fresh memory from the system; the second finds part of it in the heap.
    std::unique_ptr<KZModSdvNode> sdv;
    for (bench::Cores cores : {bench::AllCores, bench::OneCore}) {
        sdv.reset();
        sdv = std::make_unique<KZModSdvNode>();
        sdv->setLevel(2);
        sdv->setInput(cage.get(), nullptr);
        double ms = 0.0;
        const double cpuBefore = subdivisionCpuMs();
        bench::withCores(cores, [&] { ms = bench::ms(1, [&] { sdv->rebuild(); }); });
        const double cpu = subdivisionCpuMs() - cpuBefore;
        const QByteArray name = QStringLiteral("subdivision 90k-quad cage to level 2 (rebuild), %1")
                                    .arg(QLatin1String(bench::coresName(cores)))
                                    .toUtf8();
        bench::row(name.constData(), ms, "ms");
        const QByteArray cpuName = QStringLiteral("subdivision rebuild, %1, processor time of all threads")
                                       .arg(QLatin1String(bench::coresName(cores)))
                                       .toUtf8();
        bench::row(cpuName.constData(), cpu, "ms");
    }
    KZMeshNode *result = sdv->outputMesh();
    bench::row("subdivision result", double(result->faceCount()), "quads");
    result->update(result->dirty());

    // Drag steps of an inner cage vertex, the way the frame drives them.
    constexpr int steps = 20;
    const int dragged = (n / 2) * (n + 1) + n / 2;
    double worst = 0.0;
    double total = 0.0;
    QElapsedTimer timer;
    for (int k = 0; k < steps; ++k) {
        cage->vertexAt(dragged)->position += zvm::Vector3(0.0f, 0.0f, 0.3f);
        timer.start();
        sdv->modify();
        result->update(result->dirty());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = qMax(worst, ms);
        total += ms;
    }
    bench::row("cage-vertex edit under subdivision, mean", total / steps, "ms");
    bench::row("cage-vertex edit under subdivision, worst", worst, "ms");
}

} // namespace million
