// The hair modifier on a dome-shaped scalp of 100 x 100 quads carrying one guide per face (five
// vertices rising from the face centre along its normal), default parameters (level 2, Diamond,
// radius 10, no caps): 10,000 strands, 520,000 result vertices and 480,000 quads. Figures: the
// rebuild (target < 1 s), a full modify of every strand as a radius drag makes it (< 300 ms), the
// modify after moving one guide vertex (< 2 ms, one strand re-evaluated) and the heap the
// modifier's own records hold (guide points, strands, splines; < 50 MB). The modifier runs on the
// calling thread only. Run with QT_QPA_PLATFORM=offscreen.

#include "app/kzhugepageheap.h"
#include "benchreport.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodhairnode.h"
#include "shell/kzservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>

namespace {

double hairLoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    return file.readAll().split(' ').first().toDouble();
}

zvm::Vector3 domePoint(int i, int j, int n)
{
    // Longitude all round, latitude from the crown down to 60 degrees: a scalp-like cap.
    const double lon = 2.0 * M_PI * double(i) / double(n);
    const double lat = M_PI / 2.0 - (M_PI / 3.0) * (0.05 + 0.95 * double(j) / double(n));
    const double r = 100.0;
    return zvm::Vector3(float(r * std::cos(lat) * std::cos(lon)), float(r * std::sin(lat)),
                        float(r * std::cos(lat) * std::sin(lon)));
}

} // namespace

int main(int argc, char **argv)
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    constexpr int n = 100;
    KZMeshNode scalp;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            scalp.appendVertex(domePoint(i, j, n));
    int movedVertex = -1;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const qint32 c[4] = {j * (n + 1) + i, j * (n + 1) + i + 1, (j + 1) * (n + 1) + i + 1,
                                 (j + 1) * (n + 1) + i};
            scalp.appendFace(4, c);
            zvm::Vector3 centre;
            for (qint32 v : c)
                centre += scalp.vertexPosition(v);
            centre = centre * 0.25f;
            const zvm::Vector3 up = centre * (1.0f / centre.length());
            const int first = scalp.vertexCount();
            for (int k = 0; k < 5; ++k)
                scalp.appendVertex(centre + up * (6.0f * float(k)));
            for (int k = 0; k < 4; ++k) {
                const qint32 line[2] = {first + k, first + k + 1};
                scalp.appendFace(2, line);
            }
            if (i == n / 2 && j == n / 2)
                movedVertex = first + 3;
        }
    }
    scalp.update(KZMeshNode::DirtyAll);

    KZModHairNode hair;
    hair.setInput(&scalp, nullptr);
    KZMeshNode *result = hair.outputMesh();

    bench::row("load average (1 min)", hairLoadAverage(), "");
    const double heapBefore = bench::heapInUse();
    QElapsedTimer timer;
    timer.start();
    const double rebuildCpu = bench::cpuMs([&] { hair.rebuild(); });
    const double rebuildMs = double(timer.nsecsElapsed()) / 1e6;
    const double heapAfter = bench::heapInUse();
    bench::row("strands", hair.strandCount(), "");
    bench::row("result vertices", result->vertexCount(), "");
    bench::row("result faces", result->faceCount(), "");
    bench::row("rebuild, one core (target < 1000)", rebuildMs, "ms");
    bench::row("rebuild: processor time", rebuildCpu, "ms");

    double full = 0.0;
    const int fullRepeats = 5;
    for (int r = 0; r < fullRepeats; ++r) {
        hair.setRadius(10.0f + float(r + 1));
        hair.setForceUpdate(true);
        timer.restart();
        hair.modify();
        full += double(timer.nsecsElapsed()) / 1e6;
    }
    bench::row("full modify (radius drag), one core (target < 300)", full / fullRepeats, "ms");

    double one = 0.0;
    const int oneRepeats = 20;
    for (int r = 0; r < oneRepeats; ++r) {
        scalp.vertexAt(movedVertex)->position += zvm::Vector3(0.5f, 0.0f, 0.0f);
        timer.restart();
        hair.modify();
        one += double(timer.nsecsElapsed()) / 1e6;
    }
    int changed = 0;
    for (const KZHairStrand &s : hair.strands())
        changed += s.changed;
    bench::row("modify after moving one guide vertex, one core (target < 2)", one / oneRepeats, "ms");
    bench::row("strands re-evaluated by that modify", changed, "");

    // The records alone: the heap the rebuild took, less what the result mesh gives back.
    result->clear();
    const double heapRecords = bench::heapInUse();
    bench::row("heap taken by the rebuild (records and result)", (heapAfter - heapBefore) / 1048576.0, "MB");
    bench::row("modifier records on the heap (target < 50)", (heapRecords - heapBefore) / 1048576.0, "MB");
    bench::row("modifier records, counted", double(hair.recordBytes()) / 1048576.0, "MB");
    return 0;
}
