/*
 * Tests the main window as the owner of the document and as the place where messages are shown.
 * Each test gets a new settings object and window; the window creates the KZSolution instance,
 * which the tests then reach through its static accessor. They cover the lifetime of that
 * instance, the view layout kept across two windows, closing with an auto-save waiting, and the
 * split of messages between status bar, snackbar and output panel. The dark theme rows change the
 * application-wide palette, so it is saved once and put back after every test.
 */
#include "kztest.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "app/kzmessagehandler.h"
#include "ui/kzmainwidget.h"
#include "ui/kzoutputwidget.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

class tst_KZMainWidget : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The settings exist before the window and outlive it, because a window is built and
        // closed against them; cleanup() keeps the reverse order.
        m_settings = std::make_unique<KZSettings>();
        m_window = std::make_unique<kzmainwidget>();
    }
    void cleanup()
    {
        // Done here and not in the test, because cleanup() also runs after a failed check has
        // returned early.
        QApplication::setPalette(m_lightPalette);
        m_window.reset();
        m_settings.reset();
    }
    void initTestCase() { m_lightPalette = QApplication::palette(); }

    void createsTheDocumentAndOwnsIt()
    {
        KZSolution *solution = KZSolution::instance();
        QVERIFY(solution);
        QCOMPARE(solution->mainWidget(), m_window.get());
        QCOMPARE(solution->undoStack(), m_window->undoStack());
        QCOMPARE(m_window->windowTitle(), QStringLiteral("KAZUV2 - [untitled]"));
        m_window.reset();
        // Destroying the window also destroys the solution, so pointers to it must not be used
        // after this.
        QVERIFY(!KZSolution::instance());
    }

    // The view layout and the splitter ratios come back with the next window.
    void viewLayoutSurvivesARestart()
    {
        QTemporaryDir dir;
        // The window from init() goes before the folder is changed, so both windows of this test
        // live entirely with the temporary folder.
        m_window.reset();
        m_settings->setFolder(dir.path());
        m_window = std::make_unique<kzmainwidget>();
        KZMainBox *box = m_window->viewBox();
        QVERIFY(box);
        QCOMPARE(box->viewLayout(), 0);
        box->setViewLayout(2);
        box->setSplitterRatio(0, false, 0.4);
        box->setSplitterRatio(1, true, 0.3);
        box->setSplitterRatio(2, true, 0.6);
        // The first window is closed and destroyed before the second is built, as in a real
        // restart. The new one must pick up layout 2 without being told.
        QVERIFY(m_window->close());
        m_window.reset();
        m_window = std::make_unique<kzmainwidget>();
        box = m_window->viewBox();
        QCOMPARE(box->viewLayout(), 2);
        QCOMPARE(box->container()->activeView(), box->container()->widget(4));
        QCOMPARE(box->splitterRatio(0, false), 0.4);
        QCOMPARE(box->splitterRatio(1, true), 0.3);
        QCOMPARE(box->splitterRatio(2, true), 0.6);
    }

    // Closing the window with a waiting auto-save neither saves nor asks.
    void closingDoesNotRunAWaitingAutoSave()
    {
        KZSolution *solution = KZSolution::instance();
        int writes = 0;
        // The writer only counts its calls and reports success, so the made-up file name never
        // reaches the disk.
        solution->setFileAccess({}, [&writes](const QString &, float) { ++writes; return true; });
        solution->setFileName(QStringLiteral("/models/a.kzm"));
        KZTool tool;
        solution->setCurrentTool(&tool);
        solution->beginMacro(QStringLiteral("Move Selection"));
        solution->endMacro();  // an empty step, so that closing clears a non-empty history
        solution->incrementChangeCount();
        // While the tool is editing, autoSave() is put off and stays pending. Editing then ends
        // without another autoSave() call, so the save is still waiting, with no edit to hold it
        // back, when the window goes.
        tool.setEditing(true);
        solution->autoSave();
        QVERIFY(solution->isAutoSavePending());
        tool.setEditing(false);
        // The window takes the solution with it while the local tool and the counter still exist,
        // so neither is used after its end.
        m_window.reset();
        QCOMPARE(writes, 0);
    }

    void statusMessages_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("statusStyle");
        QTest::addColumn<QColor>("notice");
        // Read before any dark row has run, so this is the text colour of the light palette.
        const QString text = QApplication::palette().color(QPalette::Text).name();
        // The last column also selects the branch of the test: an invalid colour means the status
        // bar is expected to show the message, a valid one means the snackbar. The style column is
        // not read for notices.
        QTest::newRow("error") << 1 << false << "QStatusBar{color: #ff0000;font-weight:bold;}" << QColor();
        QTest::newRow("plain") << 0 << false << QStringLiteral("QStatusBar{color: %1;font-weight:normal;}").arg(text)
                               << QColor();
        QTest::newRow("other level is plain") << 2 << false
                                              << QStringLiteral("QStatusBar{color: %1;font-weight:normal;}").arg(text)
                                              << QColor();
        QTest::newRow("notice") << 4 << false << QString() << QColor("#80ffff");
        QTest::newRow("error, dark theme") << 1 << true << "QStatusBar{color: #ff7f7f;font-weight:bold;}" << QColor();
        QTest::newRow("notice, dark theme") << 4 << true << QString() << QColor("#ffffff");
    }
    void statusMessages()
    {
        QFETCH(int, level);
        QFETCH(bool, dark);
        QFETCH(QString, statusStyle);
        QFETCH(QColor, notice);
        // The window already exists when the palette changes, so the colours must be chosen when
        // the message arrives. Darkening the Window colour alone is enough to get the dark
        // variants.
        if (dark) {
            QPalette palette = m_lightPalette;
            palette.setColor(QPalette::Window, QColor(40, 40, 40));
            QApplication::setPalette(palette);
        }
        QStatusBar *bar = m_window->statusBar();
        // Taken before the message is sent, to prove that a notice leaves the style alone.
        const QString styleBefore = bar->styleSheet();
        // Sent through the solution and not the window, so the link between the two is tested as
        // well.
        KZSolution::instance()->message(QStringLiteral("Vertex Selection not found."), level);
        QtMaterialSnackbar *snackbar = m_window->snackbar();
        if (!notice.isValid()) {
            QCOMPARE(bar->currentMessage(), QStringLiteral("Vertex Selection not found."));
            QCOMPARE(bar->styleSheet(), statusStyle);
            QVERIFY(snackbar->messages().isEmpty());
        } else {
            // A notice goes to the snackbar only; the status line is left alone.
            QVERIFY(bar->currentMessage() != QStringLiteral("Vertex Selection not found."));
            QCOMPARE(bar->styleSheet(), styleBefore);
            QCOMPARE(snackbar->messages(), QStringList("Vertex Selection not found."));
            QCOMPARE(snackbar->messageColor(), notice);
        }
    }

    // The snackbar holds at most three notices; a fourth is written to the output panel instead.
    void droppedNoticeGoesToTheOutput()
    {
        // The application's handler is installed while the notices are sent, and the former one is
        // put back before the output is read.
        const QtMessageHandler previous = qInstallMessageHandler(messageHandler);
        // All four texts differ, so none of them can pass for a repeat of the one before.
        for (const char *text : {"RootBone not found.", "one", "two"})
            m_window->showStatusMessage(QLatin1String(text), 4);
        QCOMPARE(m_window->snackbar()->messages().size(), 3);
        m_window->showStatusMessage(QStringLiteral("BoneNode doesn't exist."), 4);
        qInstallMessageHandler(previous);
        QCOMPARE(m_window->snackbar()->messages().size(), 3);
        QVERIFY(!m_window->snackbar()->messages().contains("BoneNode doesn't exist."));
        QVERIFY(m_window->outputWidget()->textView()->toPlainText().contains("BoneNode doesn't exist."));
        // A notice that found room in the snackbar is not written to the output as well.
        QVERIFY(!m_window->outputWidget()->textView()->toPlainText().contains("RootBone not found."));
    }

    void repeatedMessageIsIgnored()
    {
        m_window->showStatusMessage(QStringLiteral("file open error."), 1);
        // The same text with another level counts as a repeat, so the bold error style stays. The
        // next message has a new text at level 0 and does switch the style to normal, which shows
        // that the level alone was not the reason.
        m_window->showStatusMessage(QStringLiteral("file open error."), 0);
        QVERIFY(m_window->statusBar()->styleSheet().contains(QStringLiteral("bold")));
        m_window->showStatusMessage(QStringLiteral("value:3"), 0);
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("value:3"));
        QVERIFY(m_window->statusBar()->styleSheet().contains(QStringLiteral("normal")));
    }

private:
    // Declared before the window, so the settings would also be destroyed after it if cleanup()
    // did not run.
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;
    QPalette m_lightPalette;
};

KZ_TEST(tst_KZMainWidget)
#include "tst_kzmainwidget.moc"
