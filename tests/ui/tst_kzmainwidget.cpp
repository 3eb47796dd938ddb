#include "kztest.h"

#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

#include <memory>

class tst_KZMainWidget : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_settings = std::make_unique<KZSettings>();
        m_window = std::make_unique<kzmainwidget>();
    }
    void cleanup()
    {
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
        QVERIFY(!KZSolution::instance());
    }

    // Closing the window with a waiting auto-save neither saves nor asks.
    void closingDoesNotRunAWaitingAutoSave()
    {
        KZSolution *solution = KZSolution::instance();
        int writes = 0;
        solution->setFileAccess({}, [&writes](const QString &, float) { ++writes; return true; });
        solution->setFileName(QStringLiteral("/models/a.kzm"));
        KZTool tool;
        solution->setCurrentTool(&tool);
        solution->beginMacro(QStringLiteral("Move Selection"));
        solution->endMacro();  // an empty step, so that closing clears a non-empty history
        solution->incrementChangeCount();
        tool.setEditing(true);
        solution->autoSave();
        QVERIFY(solution->isAutoSavePending());
        tool.setEditing(false);
        m_window.reset();
        QCOMPARE(writes, 0);
    }

    void statusMessages_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("statusStyle");
        QTest::addColumn<QString>("notice");
        const QString text = QApplication::palette().color(QPalette::Text).name();
        QTest::newRow("error") << 1 << false << "QStatusBar{color: #ff0000;font-weight:bold;}" << QString();
        QTest::newRow("plain") << 0 << false << QStringLiteral("QStatusBar{color: %1;font-weight:normal;}").arg(text)
                               << QString();
        QTest::newRow("other level is plain") << 2 << false
                                              << QStringLiteral("QStatusBar{color: %1;font-weight:normal;}").arg(text)
                                              << QString();
        QTest::newRow("notice") << 4 << false << QString() << "QLabel{color: #80ffff;}";
        QTest::newRow("error, dark theme") << 1 << true << "QStatusBar{color: #ff7f7f;font-weight:bold;}" << QString();
        QTest::newRow("notice, dark theme") << 4 << true << QString() << "QLabel{color: #ffffff;}";
    }
    void statusMessages()
    {
        QFETCH(int, level);
        QFETCH(bool, dark);
        QFETCH(QString, statusStyle);
        QFETCH(QString, notice);
        if (dark) {
            QPalette palette = m_lightPalette;
            palette.setColor(QPalette::Window, QColor(40, 40, 40));
            QApplication::setPalette(palette);
        }
        KZSolution::instance()->message(QStringLiteral("Vertex Selection not found."), level);
        QStatusBar *bar = m_window->statusBar();
        if (notice.isEmpty()) {
            QCOMPARE(bar->currentMessage(), QStringLiteral("Vertex Selection not found."));
            QCOMPARE(bar->styleSheet(), statusStyle);
            QVERIFY(m_window->noticeLabel()->text().isEmpty());
        } else {
            QVERIFY(bar->currentMessage().isEmpty());
            QCOMPARE(m_window->noticeLabel()->text(), QStringLiteral("Vertex Selection not found."));
            QCOMPARE(m_window->noticeLabel()->styleSheet(), notice);
        }
    }

    void repeatedMessageIsIgnored()
    {
        m_window->showStatusMessage(QStringLiteral("file open error."), 1);
        m_window->showStatusMessage(QStringLiteral("file open error."), 0);
        QVERIFY(m_window->statusBar()->styleSheet().contains(QStringLiteral("bold")));
        m_window->showStatusMessage(QStringLiteral("value:3"), 0);
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("value:3"));
        QVERIFY(m_window->statusBar()->styleSheet().contains(QStringLiteral("normal")));
    }

    void recentFiles()
    {
        m_window->addRecentFile(QStringLiteral("/models/a.kzm"));
        m_window->addRecentFile(QStringLiteral("/models/b.kzm"));
        m_window->addRecentFile(QStringLiteral("/models/a.kzm"));
        m_window->addRecentFile(QStringLiteral("/app/_backup_.kzm"));
        QCOMPARE(m_window->recentFiles(),
                 (QStringList{QStringLiteral("/models/a.kzm"), QStringLiteral("/models/b.kzm")}));
        QCOMPARE(m_window->windowFilePath(), QStringLiteral("/models/a.kzm"));
    }

private:
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;
    QPalette m_lightPalette;
};

KZ_TEST(tst_KZMainWidget)
#include "tst_kzmainwidget.moc"
