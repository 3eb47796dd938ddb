#include "kztest.h"

#include "scene/kzsettings.h"
#include "widgets/kzscreenmanager.h"
#include "widgets/kzstyle.h"

#include <QApplication>
#include <QFont>

class tst_KZScreenManager : public QObject
{
    Q_OBJECT
private slots:
    void menuBarHeightsFollowTheFontPixelSize_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("minimumHeight");
        QTest::newRow("16 px") << 16 << 40 << 80;
        QTest::newRow("13 px truncates") << 13 << 32 << 65;
    }
    void menuBarHeightsFollowTheFontPixelSize()
    {
        QFETCH(int, pixelSize);
        QFETCH(int, height);
        QFETCH(int, minimumHeight);
        const QFont previous = QApplication::font();
        QFont font = previous;
        font.setPixelSize(pixelSize);
        QApplication::setFont(font);

        KZSettings settings;
        QVERIFY(KZSettings::instance() == &settings);
        KZScreenManager manager;
        manager.updateFontMetrics();
        QApplication::setFont(previous);
        QCOMPARE(settings.menuBarHeight(), height);
        QCOMPARE(settings.menuBarMinimumHeight(), minimumHeight);
    }

    void styleIsBuiltOverTheNamedBaseStyle()
    {
        KZStyle style(QStringLiteral("fusion"));
        QVERIFY(style.baseStyle() != nullptr);
        QCOMPARE(style.baseStyle()->objectName().toLower(), QString("fusion"));
    }
};

KZ_TEST(tst_KZScreenManager)
#include "tst_kzscreenmanager.moc"
