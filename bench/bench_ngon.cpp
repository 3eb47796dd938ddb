// Times the n-gon builder on large star-shaped polygons, one "name: value unit" line per size
// (best of five runs, elapsed and processor time).
//
//   bench_ngon [corners...]     (defaults 100, 1000 and 10000)
#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "mesh/kzngon.h"
#include "shell/kzservices.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

void run(int corners)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> radius(5.0, 10.0);
    KZNGon ngon;
    for (int i = 0; i < corners; ++i) {
        const double a = 2.0 * 3.141592653589793 * i / corners;
        const double r = radius(rng);
        ngon.setPoint(i, zvm::Vector3(float(r * std::cos(a)), float(r * std::sin(a)), 0.0f));
        ngon.corners.append(i);
    }
    // The best of a few runs: the machine is shared.
    KZNGon::Status status = KZNGon::Status();
    double time = 0.0, cpu = 0.0;
    for (int r = 0; r < 5; ++r) {
        double elapsed = 0.0;
        const double processor = bench::cpuMs([&] {
            elapsed = bench::ms(1, [&] { status = ngon.triangulate(nullptr); });
        });
        time = r == 0 ? elapsed : std::min(time, elapsed);
        cpu = r == 0 ? processor : std::min(cpu, processor);
    }
    const std::string name = "n-gon of " + std::to_string(corners) + " corners";
    bench::row(name.c_str(), time, "ms");
    bench::row((name + ", processor time").c_str(), cpu, "ms");
    bench::row((name + ", triangles").c_str(), double(ngon.triangles.size() / 3), "triangles");
    bench::row((name + ", status").c_str(), double(int(status)), "");
}

} // namespace

int main(int argc, char **argv)
{
    kzmemory::useHugePageHeap(argv);
    QCoreApplication app(argc, argv);
    kzRegisterServices();
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        args << "100" << "1000" << "10000";
    for (const QString &arg : args)
        run(arg.toInt());
    return 0;
}
