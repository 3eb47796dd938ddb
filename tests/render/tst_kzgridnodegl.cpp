#include "kztest.h"

#include "kzgltestutil.h"
#include "render/kzgridnode.h"
#include "render/kzopenglbuffer.h"
#include "render/kzopenglshaderprogram.h"
#include "render/kzrenderer.h"
#include "render/kzvertexformats.h"
#include "scene/kzsettings.h"

#include <QImage>
#include <QOpenGLFramebufferObject>

#include <cstring>

using namespace gltest;

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The colour of the pixel (x, y) (y from the top) or of one of its neighbours across a line
// that may rasterise on either side of a pixel boundary.
bool nearPixelIs(const QImage &image, int x, int y, bool vertical, QRgb color)
{
    for (int d = -1; d <= 1; ++d) {
        const QPoint p = vertical ? QPoint(x + d, y) : QPoint(x, y + d);
        if (image.pixel(p) == color)
            return true;
    }
    return false;
}

} // namespace

class tst_KZGridNodeGL : public QObject
{
    Q_OBJECT
private slots:
    void modes_data() { addModeRows(); }

    void buffersHoldTheGeometry_data() { modes_data(); }
    void buffersHoldTheGeometry()
    {
        QFETCH(int, mode);
        KZSettings settings;
        GLContext gl(mode);
        KZ_REQUIRE_GL(gl);
        KZGridNode grid;
        grid.updateBuffers();
        QVERIFY(grid.vertexBuffer() && grid.vertexBuffer()->isCreated());

        const QByteArray vertices = readBuffer(grid.vertexBuffer());
        QCOMPARE(vertices.size(), grid.vertexCount() * 32);
        QVERIFY(std::memcmp(vertices.constData(), grid.vertices().constData(), size_t(vertices.size())) == 0);
        const QVector<quint32> indices = readArray<quint32>(grid.indexBuffer());
        QCOMPARE(indices.size(), grid.vertexCount());
        for (int i = 0; i < indices.size(); ++i)
            QCOMPARE(indices.at(i), quint32(i));

        // A rebuild replaces both buffers with ones of the new size.
        QVERIFY(grid.setCells(4));
        grid.updateBuffers();
        QCOMPARE(readBuffer(grid.vertexBuffer()).size(), (4 * 4 + 8) * 32);
        QCOMPARE(readArray<quint32>(grid.indexBuffer()).size(), 4 * 4 + 8);
    }

    // A front grid of 2 cells of 0.5 drawn with identity matrices into 64 x 64 pixels: lines at
    // -0.5, 0 and 0.5; the centre lines only on the negative side in the grid colour, the
    // positive half-axes in the axis colours. Built before any context exists, so the first draw
    // copies it to the GPU.
    void drawsLinesInTheirColours_data() { modes_data(); }
    void drawsLinesInTheirColours()
    {
        QFETCH(int, mode);
        KZSettings settings;
        settings.setDisplayColor(2, QColor(255, 0, 0));
        settings.setDisplayColor(3, QColor(0, 255, 0));
        settings.setDisplayColor(4, QColor(0, 0, 255));
        KZGridNode grid;
        QVERIFY(grid.setPlane(KZGridNode::FrontPlane));
        QVERIFY(grid.setCells(2));
        QVERIFY(grid.setSpacing(0.5f));
        grid.updateBuffers();
        QVERIFY(grid.vertexBuffer() == nullptr);

        GLContext gl(mode);
        KZ_REQUIRE_GL(gl);
        KZRenderer renderer;
        renderer.initialize(nullptr);
        KZOpenGLShaderProgram *program = renderer.program(KZRenderer::LineProgram);
        QVERIFY(program && program->isLinked());

        QOpenGLFramebufferObject target(64, 64);
        QVERIFY(target.bind());
        renderer.bindVertexArray();
        renderer.glViewport(0, 0, 64, 64);
        renderer.glClearColor(0, 0, 0, 1);
        renderer.glClear(GL_COLOR_BUFFER_BIT);
        renderer.glDisable(GL_DEPTH_TEST);
        renderer.glDisable(GL_BLEND);
        QVERIFY(program->bindLinked());
        program->setProjMatrix(kIdentity);
        program->setMvMatrix(kIdentity);
        grid.draw(program);
        program->release();
        const QImage image = target.toImage();
        target.release();
        QVERIFY(grid.vertexBuffer() != nullptr);

        const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
        // Pixel 16 is x = -0.5, 32 the origin, 48 x = +0.5 (rows count from the top).
        QVERIFY(nearPixelIs(image, 16, 40, true, red));    // line x = -0.5
        QVERIFY(nearPixelIs(image, 48, 24, true, red));    // line x = +0.5
        QVERIFY(nearPixelIs(image, 24, 32, false, red));   // centre line, negative X half
        QVERIFY(nearPixelIs(image, 40, 32, false, green)); // +X axis
        QVERIFY(nearPixelIs(image, 32, 40, true, red));    // centre line, negative Y half
        QVERIFY(nearPixelIs(image, 32, 24, true, blue));   // +Y axis
        QCOMPARE(image.pixel(8, 8), qRgb(0, 0, 0));         // outside the grid
        QCOMPARE(image.pixel(40, 40), qRgb(0, 0, 0));       // inside a cell

        renderer.release();
    }
};

KZ_TEST(tst_KZGridNodeGL)
#include "tst_kzgridnodegl.moc"
