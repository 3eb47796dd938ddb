/*
 * Checks the procedural texture node and the noise generator under it against fixed pixel values.
 * The node keeps its last generated image, and changing the size has no effect until something
 * generates again, either generateImage() or a new parameter. The noise function is also called
 * directly to test its alpha output and its limits.
 */
#include "kztest.h"

#include "scene/kznodetype.h"
#include "scene/kzproctexturenode.h"
#include "scene/kztextureitem.h"

class tst_KZProcTextureNode : public QObject
{
    Q_OBJECT
private slots:
    void generatedImageIsTheGreyNoisePattern()
    {
        KZProcTextureNode node;
        const QImage image = node.generatedImage();
        // The pattern has eight cells across, so at 512 pixels a cell is 64 wide, which is the
        // step of the loops below.
        QCOMPARE(image.size(), QSize(512, 512));
        QCOMPARE(node.imageSize(), 512);
        QCOMPARE(node.parameter(), 0);
        // Every 64 pixels lies a noise lattice point at every octave: grey 127.
        for (int y = 0; y < 512; y += 64)
            for (int x = 0; x < 512; x += 64)
                QCOMPARE(image.pixel(x, y), qRgba(127, 127, 127, 255));
        // Values of an independent implementation of the same noise.
        QCOMPARE(image.pixel(32, 32), qRgba(159, 159, 159, 255));
        QCOMPARE(image.pixel(100, 200), qRgba(72, 72, 72, 255));
        QCOMPARE(image.pixel(511, 511), qRgba(133, 133, 133, 255));
        QCOMPARE(image.pixel(37, 450), qRgba(165, 165, 165, 255));
    }

    void everyProceduralTextureShowsTheSamePattern()
    {
        KZProcTextureNode first;
        KZProcTextureNode second;
        QCOMPARE(first.generatedImage(), second.generatedImage());
        // Generating again gives the same pixels, so the noise does not depend on earlier calls.
        QCOMPARE(first.generateImage(), second.generatedImage());
    }

    void imageSizeTakesEffectAtTheNextGeneration()
    {
        KZProcTextureNode node;
        node.setImageSize(64);
        QCOMPARE(node.generatedImage().width(), 512);
        const QImage image = node.generateImage();
        QCOMPARE(image.size(), QSize(64, 64));
        // generateImage() both returns the new image and keeps it as the node's current one.
        QCOMPARE(node.generatedImage(), image);
        // Still eight noise cells across: the lattice points are 8 pixels apart.
        QCOMPARE(image.pixel(8, 16), qRgba(127, 127, 127, 255));
        node.setImageSize(0);
        QVERIFY(node.generateImage().isNull());
    }

    void settingTheParameterRefreshesTheTile()
    {
        KZTextureItem tile;
        auto *node = qobject_cast<KZProcTextureNode *>(tile.createTextureNode(N_PROCTEXTURE));
        QVERIFY(node);
        tile.setImage(node->generateImage());
        // The new size serves as a tracer: the tile can only become 32 x 32 if setParameter()
        // generates an image and hands it on.
        node->setImageSize(32);
        node->setParameter(3);
        QCOMPARE(node->parameter(), 3);
        QCOMPARE(tile.image().size(), QSize(32, 32));
    }

    void noiseImageWritesNoiseIntoAlpha()
    {
        const QImage image = makeNoiseImage(64, 32, 4.0f, 3, 1);
        QCOMPARE(image.size(), QSize(64, 32));
        // The sum is 0 only if all three colour channels are 0, so the noise is in alpha alone.
        QCOMPARE(qRed(image.pixel(5, 7)) + qGreen(image.pixel(5, 7)) + qBlue(image.pixel(5, 7)), 0);
        // Frequency 4 divides 64 x 32 pixels into cells of 16 x 8, so (16, 8) is a cell corner.
        QCOMPARE(qAlpha(image.pixel(16, 8)), 127);  // a lattice point (16 x 8 pixel cells)
        // Out-of-range frequency and octaves are limited.
        QCOMPARE(makeNoiseImage(16, 16, 1000.0f, 0, 2), makeNoiseImage(16, 16, 64.0f, 1, 2));
        // The two comparisons show the limits: frequency stays within 0.1 to 64 and octaves within
        // 1 to 16.
        QCOMPARE(makeNoiseImage(16, 16, 0.0f, 99, 2), makeNoiseImage(16, 16, 0.1f, 16, 2));
        QVERIFY(makeNoiseImage(0, 16, 4.0f, 3, 1).isNull());
    }
};

KZ_TEST(tst_KZProcTextureNode)
#include "tst_kzproctexturenode.moc"
