#include "kztest.h"

#include "shell/kzstartup.h"
#include "scene/kzsettings.h"

#include <QFont>
#include <QLocale>
#include <QSurfaceFormat>

class tst_KZStartup : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { setShiftQuery(nullptr); }

    void surfaceFormatFollowsTheGlMode_data()
    {
        QTest::addColumn<int>("core");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("profile");
        QTest::addColumn<int>("samples");
        QTest::newRow("0: 2.1 compatibility") << 0 << false << 2 << 1 << int(QSurfaceFormat::CompatibilityProfile) << 8;
        QTest::newRow("1: 4.0 compatibility") << 1 << false << 4 << 0 << int(QSurfaceFormat::CompatibilityProfile) << 8;
        QTest::newRow("2: 4.0 core") << 2 << false << 4 << 0 << int(QSurfaceFormat::CoreProfile) << 8;
        QTest::newRow("5: 2.1 compatibility") << 5 << false << 2 << 1 << int(QSurfaceFormat::CompatibilityProfile) << 8;
        QTest::newRow("shift resets core") << 2 << true << 2 << 1 << int(QSurfaceFormat::CompatibilityProfile) << 0;
    }
    void surfaceFormatFollowsTheGlMode()
    {
        QFETCH(int, core);
        QFETCH(bool, shift);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, profile);
        QFETCH(int, samples);
        KZSettings settings;
        settings.glCore = core;
        settings.glSwapInterval = 1;
        const QSurfaceFormat format = startupSurfaceFormat(settings, shift);
        QCOMPARE(format.majorVersion(), major);
        QCOMPARE(format.minorVersion(), minor);
        QCOMPARE(int(format.profile()), profile);
        QCOMPARE(format.samples(), samples);
        QCOMPARE(format.swapInterval(), 1);
        QVERIFY(format.testOption(QSurfaceFormat::DeprecatedFunctions));
        QCOMPARE(format.renderableType(), QSurfaceFormat::OpenGL);
        // Shift is stored, so the reset survives into "kazuv.ini".
        QCOMPARE(settings.glCore, shift ? 0 : core);
        QCOMPARE(settings.glSamples, samples);
    }

    void shiftQueryCanBeReplaced()
    {
        setShiftQuery([] { return true; });
        QVERIFY(isShiftHeld());
        setShiftQuery([] { return false; });
        QVERIFY(!isShiftHeld());
    }

    void fontFaceDependsOnLocaleOnlyWhenNoneIsNamed_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("fontType");
        QTest::addColumn<QString>("family");
        QTest::newRow("japanese default") << int(QLocale::Japanese) << "" << "Meiryo UI";
        QTest::newRow("english default") << int(QLocale::English) << "" << "Tahoma";
        QTest::newRow("named under japanese") << int(QLocale::Japanese) << "DejaVu Sans" << "DejaVu Sans";
        QTest::newRow("named under english") << int(QLocale::English) << "DejaVu Sans" << "DejaVu Sans";
    }
    void fontFaceDependsOnLocaleOnlyWhenNoneIsNamed()
    {
        QFETCH(int, language);
        QFETCH(QString, fontType);
        QFETCH(QString, family);
        const QFont font = startupFont(QLocale(QLocale::Language(language), QLocale::AnyCountry), fontType, 11);
        QCOMPARE(font.family(), family);
        QCOMPARE(font.pointSize(), 11);
    }

    void linuxIsSupportedAndNamed()
    {
        bool supported = false;
        const QString name = operatingSystemName(&supported);
        QVERIFY(supported);
        QVERIFY(!name.isEmpty());
        QVERIFY(!name.startsWith('"'));
    }
};

KZ_TEST(tst_KZStartup)
#include "tst_kzstartup.moc"
