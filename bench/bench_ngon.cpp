// Times the n-gon builder on large star-shaped polygons. Usage: bench_ngon [corners...]
#include "mesh/kzngon.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <random>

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
    QElapsedTimer timer;
    timer.start();
    const KZNGon::Status status = ngon.triangulate(nullptr);
    const qint64 ms = timer.elapsed();
    std::printf("n-gon of %d corners: %d triangles, status %d, %lld ms\n", corners,
                int(ngon.triangles.size() / 3), int(status), static_cast<long long>(ms));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        args << "100" << "1000" << "10000";
    for (const QString &arg : args)
        run(arg.toInt());
    return 0;
}
