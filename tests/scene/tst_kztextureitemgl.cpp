/*
 * Uploads images through a texture item into a live GL context, then reads the texture back and
 * compares size, filters and pixels with the source. The tile is handed neither the context nor
 * the settings, so the settings fields are filled in before the image is set. With a context
 * current, setting an image makes the texture at once; without one, the texture waits until it is
 * asked for. The extra memory limit is state shared by the tests and goes back to 0 after each
 * one.
 */
#include "kztest.h"

#include "kzgltestutil.h"
#include "app/kzmemorybudget.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <QFile>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <QPainter>
#include <QTemporaryDir>

using namespace gltest;

namespace {

// The pixels of a texture's first level as RGBA, read through a framebuffer.
QImage readTexture(QOpenGLTexture *texture)
{
    QOpenGLFunctions *f = QOpenGLContext::currentContext()->functions();
    const int w = texture->width();
    const int h = texture->height();
    GLuint framebuffer = 0;
    f->glGenFramebuffers(1, &framebuffer);
    f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->textureId(), 0);
    // Four bytes a pixel keep the rows packed at any width, which matches GL's default pack
    // alignment of 4, so glReadPixels can write straight into the image.
    QImage image(w, h, QImage::Format_RGBA8888);
    // An incomplete framebuffer gives a null image, so the caller's pixel checks fail instead of
    // comparing uninitialised memory.
    if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        f->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    else
        image = QImage();
    // The context's default framebuffer need not be object 0, so it is asked for by name before
    // the temporary one is deleted.
    f->glBindFramebuffer(GL_FRAMEBUFFER, QOpenGLContext::currentContext()->defaultFramebufferObject());
    f->glDeleteFramebuffers(1, &framebuffer);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Left half red, right half blue.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(qRgba(255, 0, 0, 255));
    // An odd width gives the extra column to blue: width 5 has red at 0 and 1, blue at 2 to 4.
    // Rows are all alike, so a pixel check depends on x alone. The temporary painter ends with
    // this statement, before the image is returned.
    QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, QColor(0, 0, 255));
    return image;
}

} // namespace

class tst_KZTextureItemGL : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test row, also when a check has left the test early, so a lowered limit
    // cannot reach the next one.
    void cleanup() { kzmemory::setExtraLimit(0); }
    void modes_data() { addModeRows(); }

    void firstImageCreatesAMipmappedTexture_data() { modes_data(); }
    void firstImageCreatesAMipmappedTexture()
    {
        QFETCH(int, mode);
        KZSettings settings;
        GLContext gl(mode);
        KZ_REQUIRE_GL(gl);
        KZTextureItem tile;
        tile.createTextureNode(N_FILETEXTURE);
        tile.setImage(halves(16, 8));
        // existingTexture() only reports and does not create, so a texture here shows that
        // setImage() made it.
        QOpenGLTexture *texture = tile.existingTexture();
        QVERIFY(texture && texture->isCreated());
        QCOMPARE(QSize(texture->width(), texture->height()), QSize(16, 8));
        // The mipmapped minification filter checked next needs the smaller levels; 16x8 can have
        // five, from 16 down to 1.
        QVERIFY(texture->mipLevels() > 1);
        QCOMPARE(texture->minificationFilter(), QOpenGLTexture::LinearMipMapLinear);
        QCOMPARE(texture->magnificationFilter(), QOpenGLTexture::Linear);
        const QImage pixels = readTexture(texture);
        QCOMPARE(pixels.pixel(1, 1), qRgba(255, 0, 0, 255));
        QCOMPARE(pixels.pixel(14, 6), qRgba(0, 0, 255, 255));

        // A second image keeps the texture as it is; a release destroys it.
        tile.setImage(halves(4, 4).mirrored(true, false));
        QCOMPARE(tile.existingTexture(), texture);
        // The mirrored image has blue on its left, so red at (1, 1) shows that the old contents
        // were not overwritten.
        QCOMPARE(readTexture(texture).pixel(1, 1), qRgba(255, 0, 0, 255));
        tile.releaseImage();
        QVERIFY(!tile.existingTexture());
        QVERIFY(tile.image().isNull());
        // With the image gone, even the call that creates on demand has nothing to upload and
        // returns null.
        QVERIFY(!tile.glTexture());
    }

    void withoutSmoothingTheFiltersAreNearest()
    {
        KZSettings settings;
        settings.smoothTexture = 0;
        GLContext gl(0);
        KZ_REQUIRE_GL(gl);
        KZTextureItem tile;
        tile.setImage(halves(8, 8));
        QCOMPARE(tile.glTexture()->minificationFilter(), QOpenGLTexture::NearestMipMapNearest);
        QCOMPARE(tile.glTexture()->magnificationFilter(), QOpenGLTexture::Nearest);
    }

    // An image beyond GL/MaxTextureSize is uploaded scaled down; the tile shows the source.
    void largeImageIsUploadedScaledDown_data() { modes_data(); }
    void largeImageIsUploadedScaledDown()
    {
        QFETCH(int, mode);
        KZSettings settings;
        settings.maxTextureSize = 64;
        GLContext gl(mode);
        KZ_REQUIRE_GL(gl);
        KZTextureItem tile;
        tile.setImage(halves(256, 128));
        QOpenGLTexture *texture = tile.glTexture();
        QVERIFY(texture);
        // The sides shrink by the same factor: 256 / 4 = 64 and 128 / 4 = 32. The colour border
        // moves from x = 128 to 32, which puts x = 10 in red and x = 50 in blue.
        QCOMPARE(QSize(texture->width(), texture->height()), QSize(64, 32));
        QCOMPARE(tile.image().size(), QSize(256, 128));
        const QImage pixels = readTexture(texture);
        QCOMPARE(pixels.pixel(10, 10), qRgba(255, 0, 0, 255));
        QCOMPARE(pixels.pixel(50, 10), qRgba(0, 0, 255, 255));

        // Painting into the large source uploads a copy scaled to the texture's size.
        tile.editableImage().fill(qRgba(0, 255, 0, 255));
        QPainter(&tile.editableImage()).fillRect(0, 0, 128, 128, QColor(255, 255, 0));
        // Painting changes only the source image; this call carries it into the texture. The
        // yellow columns 0 to 127 land on 0 to 31.
        tile.uploadTexture();
        QCOMPARE(tile.glTexture(), texture);
        const QImage painted = readTexture(texture);
        QCOMPARE(painted.pixel(10, 10), qRgba(255, 255, 0, 255));
        QCOMPARE(painted.pixel(50, 20), qRgba(0, 255, 0, 255));
        QOpenGLFunctions *f = gl.context()->functions();
        // GL keeps an error flag until it is read, so this also covers the uploads and readbacks
        // above.
        QCOMPARE(f->glGetError(), GLenum(GL_NO_ERROR));
    }

    // Where the memory left does not hold the upload at the size limit (the texture, its smaller
    // levels and the converted copy: 2.3 MB at 512), it is made at half the side until it does;
    // the tile keeps the source.
    void uploadFitsTheMemoryLeft()
    {
        KZSettings settings;
        GLContext gl(0);
        KZ_REQUIRE_GL(gl);
        KZTextureItem tile;
        // Built before the resident size is measured, so that its own megabyte is already counted.
        const QImage source = halves(512, 512);
        // About 1 MB left (the budget keeps back a sixteenth of its limit, at least 48 MB).
        constexpr qint64 MB = qint64(1) << 20;
        const qint64 resident = kzmemory::residentBytes();
        // The larger term leaves 1 MB whichever reserve applies. With 200 MB resident the limit is
        // 249, less 48 and 200. With 1499 MB resident it is 1600, less a sixteenth (100) and 1499.
        // A 256 upload needs about 0.58 MB and fits.
        kzmemory::setExtraLimit(qMax(resident + 49 * MB, (resident + MB) * 16 / 15));
        tile.setImage(source);
        kzmemory::setExtraLimit(0);
        QOpenGLTexture *texture = tile.existingTexture();
        QVERIFY(texture && texture->isCreated());
        QCOMPARE(QSize(texture->width(), texture->height()), QSize(256, 256));
        QCOMPARE(tile.image().size(), QSize(512, 512));
        QCOMPARE(readTexture(texture).pixel(200, 10), qRgba(0, 0, 255, 255));
    }

    void textureIsMadeOnDemandForATileFilledWithoutContext()
    {
        KZSettings settings;
        // Declared before the context and so destroyed after it, which is why the texture has to
        // be released by hand below.
        KZTextureItem tile;
        tile.setImage(halves(8, 8));
        QVERIFY(!tile.existingTexture());
        GLContext gl(0);
        KZ_REQUIRE_GL(gl);
        QOpenGLTexture *texture = tile.glTexture();
        QVERIFY(texture && texture->isCreated());
        QCOMPARE(readTexture(texture).pixel(7, 0), qRgba(0, 0, 255, 255));
        tile.releaseTexture();  // while the context lives
        // Only the texture goes; releaseImage() would have dropped the image as well.
        QVERIFY(!tile.existingTexture());
        QCOMPARE(tile.image().size(), QSize(8, 8));
    }

    void reloadReplacesTheTexture()
    {
        KZSettings settings;
        GLContext gl(0);
        KZ_REQUIRE_GL(gl);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.png"));
        QVERIFY(halves(8, 8).save(path));
        KZTextureItem tile;
        tile.createTextureNode(N_FILETEXTURE);
        tile.setImage(QImage(path));
        tile.watchFile(path);
        QImage green(4, 4, QImage::Format_ARGB32);
        green.fill(qRgba(0, 255, 0, 255));
        QVERIFY(green.save(path));
        // Called directly, so the test need not wait for a file system notification.
        tile.handleFileChanged(path);
        QOpenGLTexture *texture = tile.glTexture();
        QVERIFY(texture);
        // A reload takes the new file's size, whereas a second setImage() keeps the old texture.
        QCOMPARE(QSize(texture->width(), texture->height()), QSize(4, 4));
        QCOMPARE(readTexture(texture).pixel(0, 0), qRgba(0, 255, 0, 255));
    }
};

KZ_TEST(tst_KZTextureItemGL)
#include "tst_kztextureitemgl.moc"
