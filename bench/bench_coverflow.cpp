// Frames per second of the cover-flow browser's software renderer: a browser of 1280 x 400
// pixels holding 64 textures of 512 x 512 flips from the first slide to the last and back. Each
// frame is one animation tick and one full paint of the widget (buffer redraw and the smooth
// scale onto the widget). The first frame, which builds the slide strips, is timed on its own.
//
//   QT_QPA_PLATFORM=offscreen bench_coverflow

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "shell/kzservices.h"
#include "widgets/coverflow/pictureflow.h"
#include "widgets/coverflow/pictureflowmotion.h"
#include "widgets/coverflow/pictureflowsoftwarerenderer.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

using namespace bench;

namespace {

QImage texture(int index)
{
    QImage image(512, 512, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 512, 512);
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv((index * 37 + 120) % 360, 160, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 12));
    painter.drawEllipse(QPoint(256, 256), 180, 180);
    return image;
}

void run(const char *label, const QSize &slideSize, int reflection, const QVector<QImage> &textures)
{
    PictureFlow flow;
    flow.resize(1280, 400);
    flow.setSlideSize(slideSize);
    flow.setReflection(reflection);
    for (const QImage &image : textures)
        flow.addSlide(image);
    QImage target(flow.size(), QImage::Format_RGB32);
    const auto frame = [&]() {
        flow.render();
        flow.QWidget::render(&target);
    };

    std::string name = std::string(label) + ", first frame (builds the strips)";
    row(name.c_str(), ms(1, frame), "ms");

    // Flip to the last slide and back; every tick is drawn.
    int frames = 0;
    QElapsedTimer timer;
    timer.start();
    for (int target : {flow.slideCount() - 1, 0}) {
        flow.showSlide(target);
        while (flow.motion().isRunning()) {
            flow.updateAnimation();
            frame();
            ++frames;
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    name = std::string(label) + ", flip frames";
    row(name.c_str(), frames, "frames");
    name = std::string(label) + ", flip";
    row(name.c_str(), frames / seconds, "frames per second");
    name = std::string(label) + ", strips cached";
    row(name.c_str(), flow.renderer().cachedStripCount(), "strips");
}

} // namespace

int main(int argc, char **argv)
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    QVector<QImage> textures;
    for (int i = 0; i < 64; ++i)
        textures.append(texture(i));
    run("slides 150 x 200, blurred mirror", QSize(150, 200), 2, textures);
    run("slides 128 x 128, blurred mirror", QSize(128, 128), 2, textures);
    run("slides 128 x 128, no mirror", QSize(128, 128), 0, textures);
    return 0;
}
