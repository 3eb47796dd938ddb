#include "kztest.h"

#include "app/kzapplication.h"
#include "app/kzstartup.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzhistorywidget.h"
#include "ui/kzmainwidget.h"
#include "ui/kzoutputwidget.h"
#include "ui/kzpreferenceswidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// Presses the buttons with these texts on the message boxes that open next, one each.
void answerBoxes(const QStringList &answers)
{
    if (answers.isEmpty())
        return;
    QTimer::singleShot(0, [answers] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return answerBoxes(answers);
        answerBoxes(answers.mid(1));
        for (QAbstractButton *button : box->buttons()) {
            if (button->text().remove('&') == answers.first()) {
                button->click();
                return;
            }
        }
        box->reject();
    });
}

} // namespace

// What the start-up sequence asks of the main window: its docks, the recovery offer, the start-up
// action and the preferences dialog.
class tst_KZMainWidgetStartup : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        setApplicationFolder(m_dir->path());
        m_settings = std::make_unique<KZSettings>();
        m_window = std::make_unique<kzmainwidget>();
    }
    void cleanup()
    {
        m_window.reset();
        m_settings.reset();
        setApplicationFolder(QString());
        setShiftQuery(nullptr);
    }

    void hasOutputAndHistoryDocks()
    {
        QVERIFY(m_window->outputWidget());
        QVERIFY(m_window->historyWidget());
        QCOMPARE(m_window->historyWidget()->historyTexts(), QStringList("<empty>"));
        QCOMPARE(m_window->windowTitle(), QString("KAZUV2 - [untitled]"));
    }

    void recoveryOffer_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("kept");
        QTest::newRow("reset deletes the file") << QStringList{"Reset"} << true << false << false;
        QTest::newRow("cancel keeps it") << QStringList{"Cancel"} << true << false << true;
        QTest::newRow("open, then remove") << QStringList{"Open", "Yes"} << true << true << false;
        QTest::newRow("open, then keep") << QStringList{"Open", "No"} << true << true << true;
        QTest::newRow("open that fails keeps it") << QStringList{"Open"} << false << false << true;
    }
    void recoveryOffer()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, readable);
        QFETCH(bool, opened);
        QFETCH(bool, kept);
        const QString path = m_dir->filePath("_backup_.kzm");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("scene");
        file.close();

        KZSolution::instance()->setFileAccess([readable](const QString &) { return readable; }, nullptr);
        answerBoxes(answers);
        QCOMPARE(m_window->recoverFiles(), opened);
        QCOMPARE(QFile::exists(path), kept);
        // A recovered scene is untitled.
        QVERIFY(KZSolution::instance()->fileName().isEmpty());
        QCOMPARE(m_window->windowTitle(), QString("KAZUV2 - [untitled]"));
    }

    void noRecoveryFileAsksNothing()
    {
        QVERIFY(!m_window->recoverFiles());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void startupActionReopensTheLastFileOnlyWhenAsked_data()
    {
        QTest::addColumn<int>("startup");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("opened");
        QTest::newRow("no action") << 0 << false << false;
        QTest::newRow("load last file") << 1 << false << true;
        QTest::newRow("shift skips it") << 1 << true << false;
    }
    void startupActionReopensTheLastFileOnlyWhenAsked()
    {
        QFETCH(int, startup);
        QFETCH(bool, shift);
        QFETCH(bool, opened);
        m_settings->startup = startup;
        setShiftQuery(shift ? [] { return true; } : [] { return false; });
        m_window->addRecentFile(m_dir->filePath("last.kzm"));
        QStringList reads;
        KZSolution::instance()->setFileAccess(
            [&reads](const QString &path) { reads.append(path); return true; }, nullptr);
        m_window->runStartupAction();
        QCOMPARE(reads, opened ? QStringList(m_dir->filePath("last.kzm")) : QStringList());
    }

    void preferencesDialogIsAHiddenChildThatRunsAutoSave_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("interval");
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
        m_settings->enableAutoSave = enabled;
        m_settings->autoSaveInterval = minutes;
        m_settings->createPreferences(m_window.get());
        auto *dialog = static_cast<kzpreferenceswidget *>(m_settings->preferences());
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), m_window.get());
        QCOMPARE(m_settings->mainWindow(), m_window.get());
        QVERIFY(!m_settings->isPreferencesVisible());
        QCOMPARE(dialog->autoSaveTimer()->isActive() ? dialog->autoSaveTimer()->interval() : -1, interval);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;
};

KZ_TEST(tst_KZMainWidgetStartup)
#include "tst_kzmainwidgetstartup.moc"
