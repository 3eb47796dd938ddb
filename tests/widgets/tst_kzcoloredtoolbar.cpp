/*
 * Grabs a tool bar and checks that a pixel of its bottom row has the window colour with its
 * brightness divided by 1.2, besides checking the object name.
 */
#include "kztest.h"

#include "widgets/kzcoloredtoolbar.h"

#include <QImage>

class tst_KZColoredToolBar : public QObject
{
    Q_OBJECT
private slots:
    void drawsADarkerLineAlongTheBottom()
    {
        KZColoredToolBar bar;
        QCOMPARE(bar.objectName(), QString("KZColoredToolBar"));
        bar.resize(200, 24);
        const QImage image = bar.grab().toImage();
        const QColor line = bar.palette().color(QPalette::Window).darker(120);
        QCOMPARE(image.pixelColor(100, image.height() - 1).rgb(), line.rgb());
    }
};

KZ_TEST(tst_KZColoredToolBar)
#include "tst_kzcoloredtoolbar.moc"
