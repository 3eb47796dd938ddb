// The 3D paint tool on a 4096 x 4096 embedded texture over a 316 x 316 quad grid (about 100,000
// faces) in a document (main window), seen through a front camera: a 200-move brush stroke at
// size 50 and a 200-sample pen stroke at size 10, each move picking the texel under the cursor
// and painting it. Targets on one core: under 4 ms per move for pick and paint together, and the
// bytes uploaded per move bounded by the dabs' rectangle, not the image (64 MiB).
//
//   QT_QPA_PLATFORM=offscreen taskset -c 0 bench_paint

#include "app/kzhugepageheap.h"
#include "benchgrid.h"
#include "benchreport.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "shell/kzservices.h"
#include "tools/kzmouseevent.h"
#include "tools/kztool3dpaint.h"
#include "ui/kzmainwidget.h"

#include <QApplication>

#include <cmath>
#include <memory>

// Builds a whole document around one mesh and one texture, then drives the paint tool by handing
// it made-up mouse events directly, with no event loop involved. The order of the setup matters:
// the texture is made current and the camera fitted before the tool is activated, and the strokes
// start only once the tool reports a bound texture item. Both strokes share one path, camera and
// image, so the pen paints over what the brush left. Each stroke reads the tool's upload counters
// around its moves, which turns them into figures per move. A missing front camera or texture item
// ends the run with exit code 1.
int main(int argc, char **argv)
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    constexpr int n = 316;
    constexpr int side = 4096;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();

    KZMeshNode *mesh = benchGrid(n).release();
    project->addNode(mesh);
    mesh->update(mesh->dirty());
    mesh->setSelected(true);
    bench::row("grid faces", mesh->faceCount(), "");

    auto *tile = new KZTextureItem;
    auto *texture = qobject_cast<KZEmbeddedTextureNode *>(tile->createTextureNode(N_EMBEDDEDTEXTURE));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    texture->setImage(image);
    // The deep copy gives the tile pixels of its own. Plain assignment would share the 64 MiB
    // buffer with the local image, and the first write to it would then copy all of it.
    tile->setImage(image.copy());
    project->addNode(texture);
    solution->setCurrentTexture(texture);

    // The first view looks through the front camera at the grid, filling 1000 x 1000 pixels.
    KZOpenGLWidget *view = window->viewBox()->container()->widget(0);
    KZCameraNode *camera = nullptr;
    for (KZCameraNode *each : window->viewBox()->cameras()) {
        // There is no break, so the last front camera in the list is the one used.
        if (each && each->viewType() == KZCameraNode::Front)
            camera = each;
    }
    if (!camera) {
        bench::row("no front camera", 0, "");
        return 1;
    }
    view->setCamera(camera);
    // With the grid's centre as the target, 1024 pixels leave a margin of about 12 around a grid
    // 1000 pixels wide.
    camera->setViewportSize(1024, 1024);
    camera->setTarget(zvm::Vector3(n * 0.5f, n * 0.5f, 0.0f));
    camera->updateMatrices();
    // At 2 pixels per unit the grid spans 632 pixels, so the scale is multiplied by 0.632; the
    // goal is 1000 / 316, about 3.16 pixels per unit. Once that is met the factor is 1 and further
    // passes change nothing. The matrices are updated in each pass because the next one measures
    // through them.
    for (int pass = 0; pass < 3; ++pass) {
        const float perUnit = std::fabs(camera->project({1, 0, 0}).x - camera->project({0, 0, 0}).x);
        camera->setOrthoScale(camera->orthoScale() * perUnit * float(n) / 1000.0f);
        camera->updateMatrices();
    }
    // Comes after the last change of scale, so that the projected vertices match the view the
    // strokes use.
    mesh->projectVertices(camera);
    for (int f = 0; f < mesh->faceCount(); ++f)
        mesh->faceAt(f)->front = 1;
    bench::row("pixels per grid unit", std::fabs(camera->project({1, 0, 0}).x - camera->project({0, 0, 0}).x), "");

    KZTool3DPaint tool;
    tool.setup();
    tool.createGizmos();
    solution->setCurrentTool(&tool);
    tool.activate();
    if (!tool.textureItem()) {
        bench::row("texture not bound", 0, "");
        return 1;
    }

    const zvm::Vector3 origin = camera->project({0, 0, 0});
    const zvm::Vector3 far = camera->project({float(n), float(n), 0});
    // Maps s from 0 to 1 onto the diagonal. With the grid 1000 pixels wide, 200 moves cover 800
    // pixels on each axis, 4 per move.
    const auto at = [&](double s) {
        // Along the grid's diagonal, from 10 % to 90 %.
        const double k = 0.1 + 0.8 * s;
        return QPointF(origin.x + (far.x - origin.x) * k, origin.y + (far.y - origin.y) * k);
    };

    bench::withCores(bench::OneCore, [&] {
        for (int pass = 0; pass < 2; ++pass) {
            const bool brush = pass == 0;
            tool.setMode(brush ? 1 : 0);
            const int moves = 200;
            KZMouseEvent press(at(0.0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 1.0);
            const double pressMs = bench::ms(1, [&] { tool.viewMousePressEvent(&press, view); });
            // Read after the press, so that the average covers the moves alone.
            const qint64 before = tool.uploadedBytes();
            qint64 largest = 0;
            const double moveMs = bench::ms(1, [&] {
                for (int k = 1; k <= moves; ++k) {
                    // The last argument swings between 0.5 and 1: about 0.5 at k = 1 and nearly 1
                    // at k = 16.
                    KZMouseEvent move(at(double(k) / moves), Qt::NoButton, Qt::LeftButton, Qt::NoModifier,
                                      0.5 + 0.5 * std::sin(k * 0.1) * std::sin(k * 0.1));
                    tool.viewMouseMoveEvent(&move, view);
                    const QRect r = tool.lastUploadRect();
                    // Four bytes per pixel; an empty rectangle counts as 0.
                    largest = qMax(largest, qint64(r.width()) * r.height() * 4);
                }
            });
            KZMouseEvent release(at(1.0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier, 1.0);
            tool.viewMouseReleaseEvent(&release, view);
            const char *name = brush ? "brush, size 50" : "pen, size 10";
            bench::row(qPrintable(QStringLiteral("%1: press (pick, first dab), one core").arg(name)), pressMs, "ms");
            bench::row(qPrintable(QStringLiteral("%1: move (pick and paint), one core").arg(name)), moveMs / moves,
                       "ms");
            bench::row(qPrintable(QStringLiteral("%1: bytes uploaded per move").arg(name)),
                       double(tool.uploadedBytes() - before) / moves, "B");
            bench::row(qPrintable(QStringLiteral("%1: largest upload of a move").arg(name)), double(largest), "B");
        }
        bench::row("whole image", double(side) * side * 4, "B");
    });

    // The tool is a local object, so the solution has to let go of it before it is deactivated and
    // goes out of scope.
    solution->setCurrentTool(nullptr);
    tool.deactivate();
    tool.deleteGizmos();
    solution->clearBuffer();
    // The window goes before the settings it was created after, and while the detached tool still
    // exists.
    window.reset();
    settings.reset();
    return 0;
}
