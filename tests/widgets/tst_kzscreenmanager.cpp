#include "kztest.h"

#include "kzmessagecatcher.h"
#include "scene/kzsettings.h"
#include "widgets/kzscreenmanager.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

// The application font at a pixel size for the life of the object.
class FontScope
{
public:
    explicit FontScope(int pixelSize)
        : m_previous(QApplication::font())
    {
        QFont font = m_previous;
        font.setPixelSize(pixelSize);
        QApplication::setFont(font);
    }
    ~FontScope() { QApplication::setFont(m_previous); }

private:
    QFont m_previous;
};

// The three lines logged for one display, as a debug stream writes them (a space after each item).
QStringList displayLines(int index, const QScreen *screen)
{
    QStringList lines;
    lines << QString("Display  %1 \n").arg(index);
    lines << QString("Width: %1  Heigt: %2 \n").arg(screen->geometry().width()).arg(screen->geometry().height());
    lines << QString("ppi: %1  refreshRate: %2 Hz \n")
                 .arg(QString::number(screen->physicalDotsPerInch()), QString::number(screen->refreshRate()));
    return lines;
}

} // namespace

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
        FontScope font(pixelSize);
        kztest::MessageCatcher quiet;
        KZSettings settings;
        QVERIFY(KZSettings::instance() == &settings);
        KZScreenManager manager;
        manager.screenStatusChanged();
        QCOMPARE(settings.menuBarHeight(), height);
        QCOMPARE(settings.menuBarMinimumHeight(), minimumHeight);
    }

    // One display: a blank line, then its size, density and refresh rate; nothing is infinite or
    // undefined on the offscreen screen.
    void constructionLogsTheDisplay()
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 1);
        QScreen *screen = screens.first();
        kztest::MessageCatcher catcher;
        KZScreenManager manager;
        QStringList expected;
        expected << "\n" << displayLines(0, screen);
        QCOMPARE(catcher.lines(), expected);
        QCOMPARE(manager.screens(), screens);
        QVERIFY(std::isfinite(screen->physicalDotsPerInch()));
        QVERIFY(std::isfinite(screen->refreshRate()));
    }

    // An attached or detached display is logged, the list is written again and the metrics stay.
    void screenChangesRelistTheDisplaysAndKeepTheMetrics_data()
    {
        QTest::addColumn<bool>("added");
        QTest::newRow("added") << true;
        QTest::newRow("removed") << false;
    }
    void screenChangesRelistTheDisplaysAndKeepTheMetrics()
    {
        QFETCH(bool, added);
        kztest::MessageCatcher quiet;   // the construction's listing
        KZSettings settings;
        FontScope font(13);
        KZScreenManager manager;
        manager.screenStatusChanged();
        QApplication::setFont(QFont(QApplication::font().family(), 30));
        QScreen *screen = QGuiApplication::primaryScreen();
        kztest::MessageCatcher catcher;
        if (added)
            manager.screenAdded(screen);
        else
            manager.screenRemoved(screen);
        QStringList expected;
        expected << (added ? "screenAdded()" : "screenRemoved()") << "\n" << displayLines(0, screen);
        QCOMPARE(catcher.lines(), expected);
        QCOMPARE(settings.menuBarHeight(), 32);
        QCOMPARE(settings.menuBarMinimumHeight(), 65);
    }

    // A density change of a known display recomputes the metrics; after a relist, once.
    void densityChangeRecomputesTheMetrics()
    {
        kztest::MessageCatcher quiet;
        KZSettings settings;
        KZScreenManager manager;
        QScreen *screen = QGuiApplication::primaryScreen();
        manager.screenAdded(screen);   // disconnects and connects the list anew
        FontScope font(16);
        emit screen->logicalDotsPerInchChanged(120.0);
        QCOMPARE(settings.menuBarHeight(), 40);
        QCOMPARE(settings.menuBarMinimumHeight(), 80);
        settings.setMenuBarHeight(0);
        emit screen->physicalDotsPerInchChanged(120.0);
        QCOMPARE(settings.menuBarHeight(), 40);
    }

    void withoutSettingsNothingIsStored()
    {
        QVERIFY(!KZSettings::instance());
        kztest::MessageCatcher quiet;
        KZScreenManager manager;
        manager.screenStatusChanged();   // must not crash
    }
};

KZ_TEST(tst_KZScreenManager)
#include "tst_kzscreenmanager.moc"
