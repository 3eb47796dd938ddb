// Times the 3D text primitive's build, one "name: value unit" line per case (best of five runs,
// elapsed and processor time) with the number of outline points the text path gives: the default
// node, a 100-character line at "Segment" 200 and the same line at 999. Measured with the family
// "DejaVu Sans". Run with QT_QPA_PLATFORM=offscreen, on one core: taskset -c 0 bench_text
#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "mesh/kzmeshnode.h"
#include "primitives/kzprim3dtextnode.h"
#include "shell/kzservices.h"

#include <QGuiApplication>

#include <algorithm>
#include <string>

namespace {

void run(const char *name, const QString &text, int pixelSize)
{
    KZPrim3DTextNode node;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    int points = 0;
    for (const QPolygonF &outline : KZPrim3DTextNode::textOutlines(text, font))
        points += outline.size();
    double time = 0.0, cpu = 0.0;
    for (int r = 0; r < 5; ++r) {
        double elapsed = 0.0;
        const double processor = bench::cpuMs([&] {
            elapsed = bench::ms(1, [&] { node.buildMesh(text, font, 5.0f, 1); });
        });
        time = r == 0 ? elapsed : std::min(time, elapsed);
        cpu = r == 0 ? processor : std::min(cpu, processor);
    }
    const std::string label = std::string("3D text, ") + name;
    bench::row(label.c_str(), time, "ms");
    bench::row((label + ", processor time").c_str(), cpu, "ms");
    bench::row((label + ", outline points").c_str(), double(points), "points");
    bench::row((label + ", faces").c_str(), double(node.outputMesh()->faceCount()), "faces");
}

} // namespace

int main(int argc, char **argv)
{
    kzmemory::useHugePageHeap(argv);
    QGuiApplication app(argc, argv);
    kzRegisterServices();
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog; ");
    QString line;
    while (line.size() < 100)
        line += sentence;
    line.truncate(100);
    run("default node", QStringLiteral("3DText"), 20);
    run("100 characters at Segment 200", line, 200);
    run("100 characters at Segment 999", line, 999);
    return 0;
}
