/*
 * Checks material tiles: the node a tile creates and owns, the preview picture it shades in
 * software, its sizes and mouse signals, and the drag data and icon that refer to its node. Most
 * preview tests change a public field of the node, call updatePreview() because the picture is
 * stored, and then read single pixels. The expected greys follow from ambient 64, diffuse 160 and
 * a light along (1, -1, 1), with y pointing down. Drag data and icons outlive the tile in some
 * tests, and must then give no node instead of a stale pointer.
 */
#include "kztest.h"

#include "kzscenefixture.h"
#include "app/kzutility.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <QApplication>
#include <QDataStream>
#include <QFontMetrics>
#include <QMimeData>
#include <QSignalSpy>

#include <memory>

namespace {

// Gives -1 when the channels differ, so a tinted pixel fails a comparison with any grey level.
int grey(const QImage &image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) ? qRed(p) : -1;
}

// Null for a tile whose node is of another type or missing. The callers use the result unchecked,
// so they pass only tiles made with N_BASICSHADER.
KZBasicShaderNode *basic(KZShaderItem &tile)
{
    return qobject_cast<KZBasicShaderNode *>(tile.node());
}

} // namespace

class tst_KZShaderItem : public QObject
{
    Q_OBJECT
private slots:
    // A node type of 0 in a row means that the tile must have no node. Such a tile still keeps its
    // name.
    void tileCreatesTheNodeOfItsTypeCode_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<quint32>("nodeType");
        QTest::newRow("basic") << quint32(N_BASICSHADER) << quint32(N_BASICSHADER);
        QTest::newRow("physically based") << quint32(N_PBRSHADER) << quint32(N_PBRSHADER);
        QTest::newRow("other code") << quint32(N_FILETEXTURE) << 0u;
    }
    void tileCreatesTheNodeOfItsTypeCode()
    {
        QFETCH(quint32, code);
        QFETCH(quint32, nodeType);
        quint64 handle = 0;
        {
            KZShaderItem tile(code);
            tile.setName(QStringLiteral("Skin"));
            QCOMPARE(tile.name(), QStringLiteral("Skin"));
            if (!nodeType) {
                QVERIFY(!tile.node());
                return;
            }
            QVERIFY(tile.node());
            QCOMPARE(tile.node()->nodeType(), nodeType);
            QCOMPARE(tile.node()->shaderItem(), &tile);
            QCOMPARE(tile.node()->name(), QStringLiteral("Skin"));
            tile.setSelected(true);
            QVERIFY(tile.node()->isSelected());
            // The handle is taken while the node lives. Afterwards only the registry is asked
            // about it, so the deleted node is never touched.
            handle = tile.node()->handle();
        }
        QVERIFY(!KZNodeRegistry::isLive(handle));  // the tile owns its node
    }

    // The default material: checkerboard of 16-pixel cells around a lit grey sphere.
    void defaultPreviewHasCheckerboardAndLitCentre()
    {
        KZShaderItem tile(N_BASICSHADER);
        const QImage &preview = tile.previewImage();
        // The 96 pixels make six cells a side. Cells whose column and row add up to an even number
        // are 128, the others 96: pixel (95, 95) lies in cell (5, 5), sum 10, so 128, and (95, 0)
        // in cell (5, 0), so 96.
        QCOMPARE(preview.size(), QSize(96, 96));
        QCOMPARE(grey(preview, 0, 0), 128);
        QCOMPARE(grey(preview, 16, 0), 96);
        QCOMPARE(grey(preview, 0, 16), 96);
        QCOMPARE(grey(preview, 16, 16), 128);
        QCOMPARE(grey(preview, 95, 95), 128);
        QCOMPARE(grey(preview, 95, 0), 96);
        // Centre: ambient 64 + diffuse 160 / sqrt(3), the highlight (specular 8, exponent 50)
        // vanishing there.
        QCOMPARE(grey(preview, 48, 48), 156);
        // The side facing the light (upper right) is brighter than the far side, and the
        // highlight adds a little near the light's direction.
        QVERIFY(grey(preview, 66, 30) > grey(preview, 48, 48));
        QVERIFY(grey(preview, 30, 66) < grey(preview, 48, 48));
        // With the normal pointing straight at the light, the full diffuse part and nearly all of
        // the highlight count, 232 at most. Rounding errors may leave it just below, and cutting
        // the fraction then gives 231.
        const QColor atLight = KZShaderItem::shadePreviewPixel(basic(tile), 1 / std::sqrt(3.0), -1 / std::sqrt(3.0), 1 / std::sqrt(3.0));
        QVERIFY(atLight.red() >= 64 + 160 + 8 - 1 && atLight.red() <= 64 + 160 + 8);  // truncated
        // Every pixel is opaque.
        QCOMPARE(qAlpha(preview.pixel(48, 48)), 255);
        QCOMPARE(qAlpha(preview.pixel(0, 0)), 255);
    }

    // The four points lie on the lit side, the far side and between them; all must show the plain
    // sum 224.
    void flatShadingHasNoLightOrHighlight()
    {
        KZShaderItem tile(N_BASICSHADER);
        basic(tile)->shadingType = 1;
        tile.updatePreview();
        const QImage &preview = tile.previewImage();
        for (const QPoint &p : {QPoint(48, 48), QPoint(66, 30), QPoint(30, 66), QPoint(20, 48)})
            QCOMPARE(grey(preview, p.x(), p.y()), 64 + 160);
    }

    void diffuseAlphaBlendsOverTheCheckerboard_data()
    {
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("centre");
        QTest::newRow("transparent") << 0 << 128;
        // The expected value blends by hand: 156 * 128 + 128 * 127 = 36224, divided by 255 gives
        // 142. The background at the centre is 128, as pixel (48, 48) lies in cell (3, 3).
        QTest::newRow("half") << 128 << (156 * 128 + 128 * 127) / 255;
        QTest::newRow("opaque") << 255 << 156;
    }
    void diffuseAlphaBlendsOverTheCheckerboard()
    {
        QFETCH(int, alpha);
        QFETCH(int, centre);
        KZShaderItem tile(N_BASICSHADER);
        basic(tile)->diffuse.setAlpha(alpha);
        tile.updatePreview();
        QCOMPARE(grey(tile.previewImage(), 48, 48), centre);
        // The centre's background is a light cell, so a second point in a dark one, cell (3, 2),
        // shows that the pattern itself comes through and not one flat colour.
        if (alpha == 0)
            QCOMPARE(grey(tile.previewImage(), 60, 40), 96);  // only the checkerboard
    }

    // The sphere is (0, 0, 0) for a physically based material but (1, 1, 1) without a node, so the
    // exact colours are compared. The corner pixel shows that the checkerboard is drawn around the
    // black sphere too.
    void physicallyBasedPreviewsBlackAndNoNodeNearlyBlack()
    {
        KZShaderItem pbr(N_PBRSHADER);
        QCOMPARE(pbr.previewImage().pixel(48, 48), qRgba(0, 0, 0, 255));
        QCOMPARE(grey(pbr.previewImage(), 0, 0), 128);
        KZShaderItem none(0);
        QCOMPARE(none.previewImage().pixel(48, 48), qRgba(1, 1, 1, 255));
    }

    // Shininess values a file may hold never make the preview undefined.
    void extremeShininessSaturates_data()
    {
        QTest::addColumn<int>("shininess");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
        QTest::newRow("huge") << 1000000;
    }
    void extremeShininessSaturates()
    {
        QFETCH(int, shininess);
        KZShaderItem tile(N_BASICSHADER);
        basic(tile)->shininess = shininess;
        tile.updatePreview();
        const QRgb centre = tile.previewImage().pixel(48, 48);
        // 156 is ambient plus diffuse without a highlight. The highlight may add to it up to 255,
        // but must never darken the pixel or wrap around.
        QVERIFY(qRed(centre) >= 156 && qRed(centre) <= 255);
        QCOMPARE(qAlpha(centre), 255);
    }

    // The texture multiplies the shaded colour. Ambient is tinted as well: if it were not, its 64
    // would remain in green and blue instead of 0.
    void diffuseTextureTintsThePreview()
    {
        kzscene::Document doc;
        QWidget panel;
        auto *textureTile = new KZTextureItem(&panel);
        textureTile->createTextureNode(N_EMBEDDEDTEXTURE);
        QImage red(8, 8, QImage::Format_ARGB32);
        red.fill(qRgba(255, 0, 0, 255));
        textureTile->setImage(red);
        doc.project()->addNode(textureTile->node());
        QCOMPARE(doc.project()->textureCount(), 1);

        KZShaderItem tile(N_BASICSHADER);
        basic(tile)->diffuseTexture = 0;
        tile.updatePreview();
        QCOMPARE(tile.previewImage().pixel(48, 48), qRgba(156, 0, 0, 255));

        // An index the project does not have leaves the preview untextured.
        basic(tile)->diffuseTexture = 5;
        tile.updatePreview();
        QCOMPARE(grey(tile.previewImage(), 48, 48), 156);
        // The panel was declared after the document, so it is destroyed first and takes the
        // texture tile with it. Clearing here lets the project drop the node while the tile still
        // exists.
        doc.project()->clear();
    }

    // Cloning brings the shininess into 1 to 1000, so 0 becomes 1 and 5000 becomes 1000. The other
    // values are copied as they are.
    void cloneLimitsShininessAndKeepsValues_data()
    {
        QTest::addColumn<int>("shininess");
        QTest::addColumn<int>("cloned");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("in range") << 50 << 50;
        QTest::newRow("above") << 5000 << 1000;
    }
    void cloneLimitsShininessAndKeepsValues()
    {
        QFETCH(int, shininess);
        QFETCH(int, cloned);
        KZBasicShaderNode material;
        material.setName(QStringLiteral("Metal"));
        material.diffuse = QColor(1, 2, 3, 4);
        material.ambient = QColor(5, 6, 7, 8);
        material.emissive = QColor(9, 10, 11, 12);
        material.specular = QColor(13, 14, 15, 16);
        material.shininess = shininess;
        // Each slot gets a number of its own, so two slots swapped in the copy would be noticed.
        for (int slot = 0; slot < KZBasicShaderNode::TextureSlotCount; ++slot)
            *material.textureSlot(slot) = slot + 3;
        material.multiBlend = 2;
        material.option = 9;
        material.shadingType = 2;
        material.outlineColor = QColor(20, 21, 22, 23);
        material.outline = true;
        material.outlineWidth = 2.5f;
        material.sphereMul = true;

        const std::unique_ptr<KZBasicShaderNode> copy = material.clone();
        QCOMPARE(copy->shininess, cloned);
        // Undoes the limit so that hasSameValues() can compare all the rest in the rows where the
        // shininess was changed. The copy still differs in name and belongs to no tile.
        copy->shininess = material.shininess;
        QVERIFY(copy->hasSameValues(material));
        QVERIFY(copy->name() != material.name());
        QVERIFY(!copy->shaderItem());
    }

    void tileSizesFollowTheMode()
    {
        KZShaderItem tile(N_BASICSHADER);
        const int lineHeight = QFontMetrics(QApplication::font()).height();
        // Mode 0 is a bare square. The larger modes add a name area of one text line plus 3 below
        // the square: 54 + 3 = 57 and 102 + 3 = 105, scaled together with the line height.
        QCOMPARE(tile.setItemSize(0), QSize(dpiScaled(30), dpiScaled(30)));
        QCOMPARE(tile.setItemSize(1), QSize(dpiScaled(54), dpiScaled(lineHeight + 57)));
        QCOMPARE(tile.setItemSize(2), QSize(dpiScaled(102), dpiScaled(lineHeight + 105)));
        QCOMPARE(tile.size(), tile.itemSize());
        // The scaled preview fills the top square less two pixels on each side.
        QCOMPARE(tile.previewPixmap().width(), dpiScaled(102) - 4);
        tile.setItemSize(0);
        QCOMPARE(tile.previewPixmap().width(), dpiScaled(30) - 4);
        tile.grab();  // a small tile paints without a name area
    }

    // Press and release are sent separately to show which one raises which signal. A left click
    // selects as well but never asks for the context menu.
    void rightClickSelectsOnPressAndAsksForContextOnRelease()
    {
        KZShaderItem tile(N_BASICSHADER);
        QSignalSpy selected(&tile, &KZShaderItem::onSelect);
        QSignalSpy context(&tile, &KZShaderItem::onContext);
        QTest::mousePress(&tile, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(context.count(), 0);
        QTest::mouseRelease(&tile, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(context.count(), 1);
        QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(selected.count(), 2);
        QCOMPARE(context.count(), 1);
    }

    // Drags carry the node's registry reference, never its address.
    void dragPayloadResolvesOnlyLiveNodesOfThisProcess()
    {
        std::unique_ptr<QMimeData> data;
        {
            KZShaderItem tile(N_BASICSHADER);
            data.reset(createNodeMimeData(tile.node()));
            QCOMPARE(nodeFromMimeData(data.get()), static_cast<KZNode *>(tile.node()));
        }
        QVERIFY(!nodeFromMimeData(data.get()));  // the material is gone

        KZBasicShaderNode node;
        QByteArray foreign;
        {
            QDataStream stream(&foreign, QIODevice::WriteOnly);
            // The data is the process token followed by the handle. The node is alive and its
            // handle right, so only the wrong token can be the reason for the refusal.
            stream << quint64(KZNodeRegistry::processToken() + 1) << quint64(node.handle());
        }
        QMimeData other;
        other.setData(QStringLiteral("application/kznode"), foreign);
        QVERIFY(!nodeFromMimeData(&other));
        // A single byte is too short for the two 64-bit numbers, so reading must fail without
        // using a half-read handle.
        other.setData(QStringLiteral("application/kznode"), QByteArray("\x01", 1));
        QVERIFY(!nodeFromMimeData(&other));
        QVERIFY(!nodeFromMimeData(nullptr));
    }

    // The icon only refers to the material and does not keep it alive. Once the tile has gone and
    // taken its node along, shader() has to return null.
    void iconShowsTheTilePreviewOfALiveMaterial()
    {
        KZShaderIcon icon;
        QCOMPARE(icon.size(), QSize(64, 64));
        {
            KZShaderItem tile(N_BASICSHADER);
            icon.setShader(tile.node());
            QCOMPARE(icon.shader(), tile.node());
            const QImage shot = icon.grab().toImage();
            // The icon shows the 96-pixel preview scaled to 64, so the same smooth scaling is
            // applied here before comparing the centre.
            QCOMPARE(qRed(shot.pixel(32, 32)), qRed(tile.previewImage().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation).pixel(32, 32)));
        }
        QVERIFY(!icon.shader());
        icon.grab();  // paints without the material
    }
};

KZ_TEST(tst_KZShaderItem)
#include "tst_kzshaderitem.moc"
