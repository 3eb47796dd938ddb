#include "kzmodal.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "tools/kztool.h"
#include "widgets/kzkeysequenceedit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

using kzsession::entry;

// A user gives a tool a new key on the Shortcuts page of Help > Preferences, uses it, quits and
// starts again in the same application folder: the tool still answers the new key, not the old.
class tst_KZShortcutSession : public QObject
{
    Q_OBJECT

    kzsession::RestartFolder m_session;
    std::unique_ptr<kzmainwidget> &m_window = m_session.window;

    bool start()
    {
        return m_session.start([this](kzmainwidget *window) {
            // Start-up makes the hidden preferences dialog once the window exists.
            m_session.settings->createPreferences(window);
            window->resize(1280, 800);
        });
    }
    KZTool *tool(const QString &name) const { return m_window->findChild<KZTool *>(name); }
    // Presses the key in the window and waits for the tool it picks.
    static bool picks(QWidget *window, int key, Qt::KeyboardModifiers modifiers, KZTool *tool)
    {
        QTest::keyClick(window, Qt::Key(key), modifiers);
        return QTest::qWaitFor([tool] { return KZSolution::instance()->currentTool() == tool && !tool->isDown(); });
    }

private slots:
    void initTestCase() { m_session.open(); }
    void cleanupTestCase()
    {
        m_window.reset();
        delete KZRenderer::instance();
        m_session.close();
    }

    void aNewToolKeySurvivesARestart()
    {
        QVERIFY(start());
        // S picks the select tool; it is the tool to get the new key.
        const QString selectName = QStringLiteral("toolSelect");
        KZTool *select = tool(selectName);
        KZTool *universal = tool(QStringLiteral("toolUniversal"));
        QVERIFY(select && universal);
        QCOMPARE(select->shortcut(), QKeySequence(Qt::Key_S));
        QVERIFY(picks(m_window.get(), Qt::Key_S, Qt::NoModifier, select));

        QMenu *help = m_window->findChild<QMenu *>(QStringLiteral("menuHelp"));
        emit help->aboutToShow();
        QAction *preferences = entry(help, QStringLiteral("Preferences"));
        QVERIFY(preferences && preferences->isEnabled());
        QString status;
        kztest::onNextModal([&](QWidget *dialog) {
            auto *pages = dialog->findChild<QListWidget *>(QStringLiteral("listWidget"));
            pages->setCurrentItem(pages->findItems(QStringLiteral("Shortcuts"), Qt::MatchExactly).value(0));
            auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("action_tree"));
            const QList<QTreeWidgetItem *> rows =
                tree->findItems(selectName, Qt::MatchExactly | Qt::MatchRecursive, 2);
            if (!rows.isEmpty()) {
                tree->setCurrentItem(rows.first());
                QTest::keyClick(dialog->findChild<KZKeySequenceEdit *>(QStringLiteral("action_edit")), Qt::Key_J,
                                Qt::ControlModifier | Qt::AltModifier);
                status = dialog->findChild<QLabel *>(QStringLiteral("action_label"))->text();
            }
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        preferences->trigger();
        QCOMPARE(status, QString("OK"));
        QCOMPARE(select->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
        QVERIFY(select->toolTip().endsWith(QStringLiteral(" (Ctrl+Alt+J)")));

        // The new key picks the tool; the old one no longer does.
        QVERIFY(picks(m_window.get(), Qt::Key_V, Qt::NoModifier, universal));
        QVERIFY(picks(m_window.get(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier, select));
        QVERIFY(picks(m_window.get(), Qt::Key_V, Qt::NoModifier, universal));
        QTest::keyClick(m_window.get(), Qt::Key_S);
        QTest::qWait(100);
        QCOMPARE(KZSolution::instance()->currentTool(), universal);

        // Quit (the window writes its files) and start again in the same folder.
        QVERIFY(m_window->close());
        m_window.reset();
        QVERIFY(start());
        select = tool(selectName);
        universal = tool(QStringLiteral("toolUniversal"));
        QVERIFY(select && universal);
        QCOMPARE(select->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
        QVERIFY(picks(m_window.get(), Qt::Key_V, Qt::NoModifier, universal));
        QVERIFY(picks(m_window.get(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier, select));
    }
};

KZ_TEST(tst_KZShortcutSession)
#include "tst_kzshortcutsession.moc"
