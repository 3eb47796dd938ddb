/*
 * Checks blendColor against hand-worked mixes, and that the ripple functions take a null ripple
 * and leave the image alone.
 */
#include "kztest.h"

#include "widgets/kzcolorutility.h"
#include "widgets/kzripple.h"

#include <QColor>
#include <QImage>
#include <QPoint>

class tst_KZColorUtility : public QObject
{
    Q_OBJECT
private slots:
    void blendColorTruncatesEachShare_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QColor>("expected");
        // 255 * 50 / 100 is 127.5, cut to 127 in red and in blue.
        QTest::newRow("half red, half blue") << QColor(255, 0, 0) << QColor(0, 0, 255) << 50
                                             << QColor(127, 0, 127);
        // 70 % of 53 is 37.1 and 30 % of 255 is 76.5; cut to 37 and 76 they add up to 113, where
        // rounding each share would give 114.
        QTest::newRow("70 % window, 30 % text") << QColor(53, 53, 53) << QColor(255, 255, 255)
                                                << 70 << QColor(113, 113, 113);
        QTest::newRow("alpha of the first colour stays")
            << QColor(10, 20, 30, 40) << QColor(0, 0, 0) << 100 << QColor(10, 20, 30, 40);
    }
    void blendColorTruncatesEachShare()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(int, percent);
        QFETCH(QColor, expected);
        QCOMPARE(blendColor(a, b, percent).rgba(), expected.rgba());
    }

    void rippleFunctionsAcceptNull()
    {
        startRippleAnimation(nullptr);
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The image starts transparent, so a pixel still 0 means that nothing was painted there.
        paintRipple(nullptr, &image, QPoint(4, 4));
        QCOMPARE(image.pixel(4, 4), 0u);
    }
};

KZ_TEST(tst_KZColorUtility)
#include "tst_kzcolorutility.moc"
