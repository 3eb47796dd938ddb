/*
 * Builds settings and a main window over a scratch folder for each test, then checks the state
 * they come up in and what creating the preferences dialog starts. No action is triggered: the
 * tests read the widgets and the auto-save timer directly.
 */
#include "kzscratchfolder.h"
#include "kztest.h"

#include "app/kzapplication.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzhistorywidget.h"
#include "ui/kzmainwidget.h"
#include "ui/kzoutputwidget.h"
#include "ui/kzpreferenceswidget.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// What the start-up sequence asks of the main window: its docks and the preferences dialog (the
// recovery offer and the start-up action are tested with the file actions).
class tst_KZMainWidgetStartup : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<kztest::ScratchFolder>();
        m_settings = std::make_unique<KZSettings>();
        m_window = std::make_unique<kzmainwidget>();
    }
    void cleanup()
    {
        // Takes things down in the reverse order of init(). The fixture object lives on between
        // tests, so without this the next init() would replace the folder while the old window and
        // settings still existed.
        m_window.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void hasOutputAndHistoryDocks()
    {
        QVERIFY(m_window->outputWidget());
        QVERIFY(m_window->historyWidget());
        QCOMPARE(m_window->historyWidget()->historyTexts(), QStringList("<empty>"));
        QCOMPARE(m_window->windowTitle(), QString("KAZUV2 - [untitled]"));
    }

    void preferencesDialogIsAHiddenChildThatRunsAutoSave_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("interval");
        // Minutes become milliseconds: 60 * 60 * 1000 = 3600000. The -1 in the later rows is this
        // test's own mark for a timer that isn't running.
        QTest::newRow("every 60 minutes") << true << 60 << 3600000;
        QTest::newRow("every minute") << true << 1 << 60000;
        QTest::newRow("interval 0 runs nothing") << true << 0 << -1;
        QTest::newRow("disabled runs nothing") << false << 5 << -1;
    }
    void preferencesDialogIsAHiddenChildThatRunsAutoSave()
    {
        QFETCH(bool, enabled);
        QFETCH(int, minutes);
        QFETCH(int, interval);
        // Both values are set before createPreferences() because the timer is checked right after
        // it, with no later call to apply them.
        m_settings->enableAutoSave = enabled;
        m_settings->autoSaveInterval = minutes;
        m_settings->createPreferences(m_window.get());
        auto *dialog = static_cast<kzpreferenceswidget *>(m_settings->preferences());
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), m_window.get());
        QCOMPARE(m_settings->mainWindow(), m_window.get());
        QVERIFY(!m_settings->isPreferencesVisible());
        QTimer *timer = dialog->autoSaveTimer();
        // A missing timer and a stopped one both count as -1, so the test accepts either way of
        // running nothing.
        QCOMPARE(timer && timer->isActive() ? timer->interval() : -1, interval);
    }

private:
    std::unique_ptr<kztest::ScratchFolder> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;
};

KZ_TEST(tst_KZMainWidgetStartup)
#include "tst_kzmainwidgetstartup.moc"
