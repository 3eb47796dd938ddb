/*
 * Puts add-on packages on disk while no window is open, starts a window over the same settings
 * folder and checks what its Add-on menu offers and does. The tests share one session and run in
 * the order they are declared: the second and third begin by closing the window the one before
 * left open. Effects are read from the scene's null nodes and from the undo stack, where a run of
 * an add-on has to be a single step.
 */
#include "kzaddonfixture.h"
#include "kzimagefiles.h"
#include "kzscripteddialogs.h"
#include "kzscripttestbinding.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "script/addons/kzaddonlistdialog.h"
#include "script/kzscript.h"

#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>

#include <memory>

using kzsession::entry;

// A user drops an add-on folder into the application folder and starts the program again: the
// add-on is in the Add-on menu, choosing it changes the scene as one step that Ctrl+Z takes back,
// and Add-on > Add-on List shows it. A runaway add-on stops on Escape and keeps the document.
class tst_KZAddonSession : public QObject
{
    Q_OBJECT

    kzsession::RestartFolder m_session;
    // A reference to the session's own pointer, so m_session must be declared before it. Resetting
    // it destroys the session's window, and it follows each new window that start() makes.
    std::unique_ptr<kzmainwidget> &m_window = m_session.window;
    // The scene binding of the tests (the scene classes of the script API come later).
    kzscripttest::Installed m_binding;

    QMenu *addonMenu() const { return m_window->findChild<QMenu *>(QStringLiteral("menuAddon")); }
    QUndoStack *stack() const { return m_window->undoStack(); }

private slots:
    void initTestCase() { m_session.open(); }
    void cleanupTestCase()
    {
        // The window goes before the renderer is deleted, and the settings last. close() resets
        // the window pointer again, which does nothing by then.
        m_window.reset();
        delete KZRenderer::instance();
        m_session.close();
    }

    void anInstalledAddonRunsAsOneStepAfterARestart()
    {
        QVERIFY(m_session.start());
        // The entry must be missing before the package is written, or finding it later would prove
        // nothing about the restart.
        QVERIFY(!entry(addonMenu(), QStringLiteral("Two Nulls")));
        m_window->close();
        m_window.reset();

        kzaddontest::AddonFolder addons(m_session.dir.path());
        QVERIFY(addons.writeFile(QStringLiteral("nulls"), QStringLiteral("nulls.js"),
                                 "addNode('left');\naddNode('right');\nmoveNode('right', 3);"));
        QVERIFY(addons.writeConf(QStringLiteral("nulls"),
                                 kzaddontest::packageConf(QStringLiteral("Nulls"),
                                                          {kzaddontest::addonEntry(QStringLiteral("Two Nulls"),
                                                                                   QStringLiteral("nulls.js"))})));
        QVERIFY(m_session.start());
        QAction *addon = entry(addonMenu(), QStringLiteral("Two Nulls"));
        QVERIFY(addon && addon->isEnabled());

        addon->trigger();
        QVERIFY(kzscripttest::nullNamed(QStringLiteral("left")));
        QCOMPARE(kzscripttest::nullNamed(QStringLiteral("right"))->translation.x, 3.0f);
        // The script makes three calls, two adds and a move, yet the stack holds one step, which
        // carries the entry's text.
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("Two Nulls"));

        QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stack()->index(), 0);
        QVERIFY(!kzscripttest::nullNamed(QStringLiteral("left")));
        QVERIFY(!kzscripttest::nullNamed(QStringLiteral("right")));

        KZScriptedDialogs dialogs;
        QStringList listed;
        // Stands in for the user at each dialog: from the add-on list it notes columns 1 and 3 of
        // every row, joined by a slash, and then it answers Accepted.
        dialogs.onExec = [&listed](QDialog &dialog) {
            if (auto *list = qobject_cast<kzaddonlistdialog *>(&dialog)) {
                for (int i = 0; i < list->tree()->topLevelItemCount(); ++i)
                    listed << list->tree()->topLevelItem(i)->text(1) + QLatin1Char('/') + list->tree()->topLevelItem(i)->text(3);
            }
            return int(QDialog::Accepted);
        };
        QAction *list = entry(addonMenu(), QStringLiteral("Add-on List"));
        QVERIFY(list && list->isEnabled());
        list->trigger();
        QCOMPARE(listed, QStringList{QStringLiteral("Two Nulls/Nulls author")});
    }

    // Packages whose files are no regular files, or too large, are left out: the window shows
    // with the good package's entry and closes when asked.
    void hostilePackagesLeaveTheStartAlone()
    {
        m_window->close();
        m_window.reset();
        // Clears the package the previous test installed, so that the count of packages below
        // depends on this test's folders alone.
        QDir(QDir(m_session.dir.path()).filePath(QStringLiteral("addon"))).removeRecursively();
        kzaddontest::AddonFolder addons(m_session.dir.path());
        // Makes the package folder but not conf.json; it returns the path so that something other
        // than a regular file can be put there.
        const auto confOf = [&addons](const char *folder) {
            QDir().mkpath(addons.packagePath(QLatin1String(folder)));
            return QDir(addons.packagePath(QLatin1String(folder))).filePath(QStringLiteral("conf.json"));
        };
        // Opening a pipe to read blocks until a writer comes, and /dev/zero never ends, so a start
        // that simply read both files would not finish.
        kztest::Fifo fifo(confOf("fifo"));
        QVERIFY(fifo.made());
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), confOf("zero")));
        QVERIFY(addons.writeSimple(QStringLiteral("good"), "addNode('good')"));

        QVERIFY(m_session.start());
        QVERIFY(m_window->isVisible());
        QVERIFY(!fifo.rescued());
        QVERIFY(entry(addonMenu(), QStringLiteral("good")));
        // Three folders were made, and the good one alone is counted.
        QCOMPARE(m_session.settings->addonPackages.size(), 1);
        QVERIFY(m_window->close());
        QVERIFY(!m_window->isVisible());
        m_window.reset();
        QDir(addons.root).removeRecursively();
        // Leaves a window running over the emptied folder, because the next test starts by closing
        // one.
        QVERIFY(m_session.start());
    }

    void escapeStopsARunawayAddonAndKeepsTheDocument()
    {
        m_window->close();
        m_window.reset();
        kzaddontest::AddonFolder addons(m_session.dir.path());
        QVERIFY(addons.writeSimple(QStringLiteral("Loop"), "addNode('before');\nwhile (true) {}"));
        QVERIFY(m_session.start());
        // The count is taken after this node is added, so the checks below are relative and do not
        // depend on what was on the stack before.
        m_window->project()->addNode(new KZNullNode);
        const int earlier = stack()->count();

        QString refusal;
        // Set up before the trigger, which does not return until the script has stopped. The timer
        // fires while the loop runs, and the message is read before Escape can replace it.
        QTimer::singleShot(300, [this, &refusal] {
            // Undo is refused while the script runs; Escape stops it.
            QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
            refusal = m_window->statusBar()->currentMessage();
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
        });
        entry(addonMenu(), QStringLiteral("Loop"))->trigger();
        QVERIFY(!KZScript::isRunning());
        QCOMPARE(refusal, QStringLiteral("A script is running."));
        // Stopping the script does not roll it back: the node added before the loop stays, as one
        // step under the add-on's name.
        QCOMPARE(stack()->count(), earlier + 1);
        QCOMPARE(stack()->index(), earlier + 1);
        QCOMPARE(stack()->text(earlier), QStringLiteral("Loop"));
        QVERIFY(kzscripttest::nullNamed(QStringLiteral("before")));
        // A depth of 0 shows that the stopped run left no macro open, so the undo below can work.
        QCOMPARE(KZSolution::instance()->macroDepth(), 0);

        // The window answers again.
        QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stack()->index(), earlier);
        QVERIFY(!kzscripttest::nullNamed(QStringLiteral("before")));
    }
};

KZ_TEST(tst_KZAddonSession)
#include "tst_kzaddonsession.moc"
