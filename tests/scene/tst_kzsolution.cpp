/*
 * Drives the document object, KZSolution, through a real main window and checks what it does on
 * saving, opening, undo and macros, auto-save, selection, light and view options. The solution
 * comes and goes with the window, so each test gets a fresh pair from init(), and cleanup() checks
 * that nothing is left over. init() also replaces file access with two lambdas that log the paths
 * written and return results the test picks, so no model file has to exist. Table-driven tests
 * come in pairs: the function ending in _data fills the rows, and its namesake runs once for each
 * row. Several tables encode a sequence of steps as a string of letters, which the test body plays
 * back one by one.
 */
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "app/kzmessagehandler.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzcontainernode.h"
#include "scene/kzenvironment.h"
#include "scene/kznodefilter.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzundocommand.h"
#include "tools/kztool.h"
#include "tools/kztoolwidget.h"
#include "ui/kzhistorywidget.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzmessagebox.h"

#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// An undo command with no effect except on the solution's change count. QUndoStack runs redo() as
// part of a push, so pushing one of these already counts as one change, and undoing it takes that
// change back.
class CountingCommand : public KZUndoCommand
{
public:
    // The text matters: the crash report lists the history by command text, and dump_data()
    // expects this word in it.
    CountingCommand() { setText(QStringLiteral("Count")); }
    void redo() override { countRedo(); }
    void undo() override { countUndo(); }
};

// Counts the calls the solution makes to its current tool. The tests create it on the stack while
// the solution lives on until cleanup(), so a test that installs one has to call
// setCurrentTool(nullptr) before it returns.
class TestTool : public KZTool
{
public:
    void updateHandle() override { ++handleUpdates; }
    void onUndoIndexChanged(int) override { ++indexChanges; }
    void activate() override { ++activations; }
    int handleUpdates = 0;
    int indexChanges = 0;
    int activations = 0;
};

} // namespace

// Defined when AddressSanitizer's runtime is linked in (weak: null otherwise).
extern "C" int __asan_address_is_poisoned(void const volatile *address) __attribute__((weak));

// Qt Test runs the private slots in order of declaration, with init() before and cleanup() after
// each data row. Tests therefore share no state through the members, and may destroy or rebuild
// the window as they need.
class tst_KZSolution : public QObject
{
    Q_OBJECT
private slots:
    // The settings have to exist and be filled in before the window is built, because the window's
    // undo stack takes its limit from them at that moment.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<KZSettings>();
        m_settings->setFolder(m_dir->path());   // the recent-file list starts empty
        // With the question switched off, autoSave() writes at once. autoSavePrompt() turns it on
        // again for its own run.
        m_settings->autoSaveShowDialog = false;
        m_window = std::make_unique<kzmainwidget>();
        // The solution is borrowed, not owned: it exists as long as the window does, and both this
        // pointer and the stack below go stale when a test resets m_window.
        m_solution = KZSolution::instance();
        QVERIFY(m_solution);
        m_stack = m_solution->undoStack();
        m_writes.clear();
        m_writeResult = true;
        m_readResult = true;
        m_duringRead = nullptr;
        // Both lambdas read the result members at the time of the call, so a test can change the
        // outcome after init() by setting m_readResult or m_writeResult.
        m_solution->setFileAccess(
            // A reader resets the document only once the file has been checked.
            [this](const QString &) {
                // The hook runs before the result is decided, so a test can look at the solution
                // in the middle of an open, whether that open will succeed or not.
                if (m_duringRead)
                    m_duringRead();
                if (m_readResult)
                    m_solution->newDocument();
                return m_readResult;
            },
            [this](const QString &path, float version) {
                // The path is logged even when the write is about to fail, so m_writes counts
                // attempts, not successes.
                m_writes.append(path);
                m_writeVersion = version;
                return m_writeResult;
            });
    }
    void cleanup()
    {
        // Teardown runs in the reverse order of init(): the window was built on the settings and
        // the settings on the folder. Resetting a pointer that a test has already emptied does no
        // harm.
        m_window.reset();
        m_settings.reset();
        m_dir.reset();
        // A solution that outlived its window would be picked up by the next test through
        // instance(), together with its history and selection.
        QVERIFY(!KZSolution::instance());
    }

    // Pins the starting values that other tests rely on: open() expects the snap options 0x189
    // back after a successful read, and newResetsTheLightOfTheDocumentBefore() expects the outline
    // size 100.
    void newDocumentIsUntitled()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("KAZUV2 - [untitled]"));
        QCOMPARE(m_solution->changeCount(), 0);
        QVERIFY(!m_solution->isModified());
        QCOMPARE(m_solution->snapOptions(), 0x189u);
        QCOMPARE(m_solution->outlineSize(), 100);
        QCOMPARE(m_solution->currentDir(), QDir::home());
        QCOMPARE(m_stack->undoLimit(), 32);
    }

    void undoLimitComesFromSettings()
    {
        // The first window has to go before the second is made, since the solution is reached
        // through a single instance(). m_solution and m_stack are stale from here on, so the check
        // below asks instance() again.
        m_window.reset();
        m_settings->undoCount = 5;
        m_window = std::make_unique<kzmainwidget>();
        QCOMPARE(KZSolution::instance()->undoStack()->undoLimit(), 5);
    }

    // p push, u undo, r redo, s save, M a macro of one command.
    void changeCounterAndTitle_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("counter");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("title");
        // The name has two dots to show that the title drops just the last suffix: robot.arm.kzm
        // appears as robot.arm.
        const QString model = QStringLiteral("/models/robot.arm.kzm");
        QTest::newRow("push") << QString() << "p" << 1 << true << "KAZUV2 - [untitled*]";
        QTest::newRow("push undo") << QString() << "pu" << 0 << false << "KAZUV2 - [untitled]";
        QTest::newRow("push undo redo") << QString() << "pur" << 1 << true << "KAZUV2 - [untitled*]";
        QTest::newRow("saved at one") << model << "ps" << 1 << false << "KAZUV2 - [robot.arm]";
        // Modified means different from the saved state, not different from empty. The push takes
        // the count to 1, the save marks 1, and the undo goes back to 0, so the count is zero
        // while the document is modified.
        QTest::newRow("undo after save") << model << "psu" << 0 << true << "KAZUV2 - [robot.arm*]";
        QTest::newRow("undo redo after save") << model << "psur" << 1 << false << "KAZUV2 - [robot.arm]";
        // The push discards the saved state: equal counts no longer mean an unchanged document.
        QTest::newRow("push after undo after save") << model << "psup" << 1 << true << "KAZUV2 - [robot.arm*]";
        // After the save at count 1, the undo and the second push throw away the step that led to
        // the saved state. The last undo returns to 0, which was never saved, so no position in
        // the history is unmodified any more.
        QTest::newRow("push over saved state, undo") << model << "psupu" << 0 << true << "KAZUV2 - [robot.arm*]";
        QTest::newRow("macro over saved state") << model << "psuM" << 1 << true << "KAZUV2 - [robot.arm*]";
        // Without a file name save() returns false before the writer is called, so the change
        // stays unsaved and m_writes stays empty.
        QTest::newRow("untitled cannot save") << QString() << "ps" << 1 << true << "KAZUV2 - [untitled*]";
    }
    void changeCounterAndTitle()
    {
        QFETCH(QString, file);
        QFETCH(QString, steps);
        // The name is set first, as it decides both the title and whether the save steps can
        // succeed.
        m_solution->setFileName(file);
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            // The stack takes ownership of the command, so nothing here deletes it.
            case 'p': m_solution->pushCommand(new CountingCommand); break;
            case 'u': m_stack->undo(); break;
            case 'r': m_stack->redo(); break;
            // save() has to succeed exactly when the document has a name. A failed comparison
            // leaves the test function at once.
            case 's': QCOMPARE(m_solution->save(), !file.isEmpty()); break;
            case 'M':
                m_solution->beginMacro(QStringLiteral("Macro"));
                m_solution->pushCommand(new CountingCommand);
                m_solution->endMacro();
                break;
            }
        }
        // QTEST fetches the expected value with the type of its first argument, so the value is
        // cast to int to match the column.
        QTEST(int(m_solution->changeCount()), "counter");
        QTEST(m_solution->isModified(), "modified");
        QTEST(m_window->windowTitle(), "title");
        // Checks that each save step of a titled document reached the writer once and that those
        // of an untitled one did not reach it.
        QCOMPARE(m_writes.size(), file.isEmpty() ? 0 : steps.count(QLatin1Char('s')));
    }

    void saveWritesTheDocumentVersion()
    {
        m_solution->setFileName(QStringLiteral("/models/a.kzm"));
        QVERIFY(m_solution->save());
        QCOMPARE(m_writes, QStringList{QStringLiteral("/models/a.kzm")});
        QCOMPARE(m_writeVersion, 225.0f);
        // The list holds just this entry because init() pointed the settings at an empty folder. A
        // successful save is enough to enter a file there.
        QCOMPARE(m_window->recentFiles(), QStringList{QStringLiteral("/models/a.kzm")});
    }

    void saveAs_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("title");
        QTest::newRow("written") << true << "/models/b.kzm" << false << "KAZUV2 - [b]";
        // A failed Save As keeps the document's own name, so it stays titled and auto-saved.
        QTest::newRow("failed") << false << "/models/a.kzm" << true << "KAZUV2 - [a*]";
    }
    void saveAs()
    {
        QFETCH(bool, succeeds);
        m_solution->setFileName(QStringLiteral("/models/a.kzm"));
        // The pushed change makes the two rows differ in the modified flag: a successful Save As
        // clears it, a failed one leaves it.
        m_solution->pushCommand(new CountingCommand);
        m_writeResult = succeeds;
        QCOMPARE(m_solution->saveAs(QStringLiteral("/models/b.kzm")), succeeds);
        QTEST(m_solution->fileName(), "file");
        QTEST(m_solution->isModified(), "modified");
        QTEST(m_window->windowTitle(), "title");
        // The target enters the recent files only if it was written; otherwise the list would
        // offer a file that does not exist.
        QCOMPARE(m_window->recentFiles().contains(QStringLiteral("/models/b.kzm")), succeeds);
    }

    // The native writer into a folder that does not exist: the save fails and says why, in the
    // status line, in a message box and in the output.
    void nativeSaveIntoMissingFolderFails()
    {
        // Has to exist before the save, so that the message box is recorded in asked and messages
        // instead of waiting for a user.
        KZScriptedDialogs dialogs;
        // Two empty functions take away the lambdas from init(), which puts the solution back on
        // its native reader and writer.
        m_solution->setFileAccess({}, {});
        m_solution->setFileName(QStringLiteral("/no such folder/a.kzm"));
        m_solution->pushCommand(new CountingCommand);
        // These calls do more than silence the output: Qt Test fails the function if an announced
        // message does not arrive. They have to come before the save that prints the messages.
        QTest::ignoreMessage(QtDebugMsg, "file open error.");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not save .*a\\.kzm: ")));
        QVERIFY(!m_solution->save());
        QVERIFY(m_solution->isModified());
        QCOMPARE(m_solution->fileName(), QStringLiteral("/no such folder/a.kzm"));
        const QString status = m_window->statusBar()->currentMessage();
        QVERIFY2(status.startsWith(QStringLiteral("Could not save ")), qPrintable(status));
        // The box has to show the same text as the status line, and it has to be the one dialog
        // raised. The list comparison checks both at once.
        QCOMPARE(dialogs.asked, QStringList(QStringLiteral("message: ") + status));
        QCOMPARE(dialogs.messages.first().icon, QMessageBox::Critical);
    }

    // A new document hands the freed heap back to the system: freed pages between live blocks stay
    // resident otherwise.
    void newDocumentReturnsFreedMemory()
    {
        // Asked at run time: in the sanitizer lane only the library is compiled with the sanitizer.
        if (&__asan_address_is_poisoned != nullptr)
            QSKIP("the sanitizer's allocator keeps its own pages");
        // The second field of statm is the number of resident pages, so multiplying by the page
        // size gives bytes. A result of -1 means the file could not be opened, and the test is
        // then skipped.
        const auto resident = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            if (!statm.open(QIODevice::ReadOnly))
                return qint64(-1);
            return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
        };
        if (resident() < 0)
            QSKIP("no /proc/self/statm");
        // 256 MiB in small blocks; every sixteenth stays, so the freed runs lie between live ones.
        std::vector<char *> blocks(64 * 1024);
        for (char *&block : blocks) {
            block = static_cast<char *>(std::malloc(4000));
            // Writing to the block makes its pages resident. Memory that is allocated but
            // untouched would not show in the measurement.
            std::memset(block, 1, 4000);
        }
        // Frees 15 of every 16 blocks: 61440 blocks of 4000 bytes, about 234 MiB. Each freed run
        // is 60000 bytes long, more than a dozen whole pages of 4 KiB, yet a live block follows
        // it, so the heap cannot simply shrink from its end.
        for (size_t i = 0; i < blocks.size(); ++i)
            if (i % 16 != 0)
                std::free(blocks[i]);
        // Measured after the frees, so that whatever free() gave back by itself is not credited to
        // newDocument().
        const qint64 before = resident();
        m_solution->newDocument();
        const qint64 after = resident();
        // The remaining blocks go after the second measurement, because they are what keeps the
        // freed runs apart. They also go before the check, which leaves the function when it
        // fails.
        for (size_t i = 0; i < blocks.size(); i += 16)
            std::free(blocks[i]);
        // Asks for a drop of 128 MiB, a little more than half of what was freed, which leaves room
        // for pages that the allocator keeps or the new document uses.
        QVERIFY2(before - after > (128 << 20), qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    }

    // Clearing the history is no save: a modified document stays modified, an unmodified one
    // stays unmodified. An import or a recovered file marks the document modified until it is
    // saved, whatever undo and redo do.
    void clearingTheHistoryKeepsTheModifiedState_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("modified");
        QTest::newRow("unmodified") << 0 << false << false;
        QTest::newRow("one step") << 1 << false << true;
        // The change count is 0 here, so the modified state has to come from the mark alone.
        QTest::newRow("marked, nothing pushed") << 0 << true << true;
    }
    void clearingTheHistoryKeepsTheModifiedState()
    {
        QFETCH(int, steps);
        QFETCH(bool, marked);
        m_solution->setFileName(QStringLiteral("/models/a.kzm"));
        for (int i = 0; i < steps; ++i)
            m_solution->pushCommand(new CountingCommand);
        // The mark is set before the history is cleared, because the point is that clearBuffer()
        // carries it over.
        if (marked)
            m_solution->markModified();
        m_solution->clearBuffer();
        QTEST(m_solution->isModified(), "modified");
        // The title ends in an asterisk and a bracket exactly when the document is modified, so it
        // has to follow the clearing too.
        QCOMPARE(m_window->windowTitle().endsWith(QStringLiteral("*]")), m_solution->isModified());
        // Undo and redo of a new step never reach an unmodified state that was not saved.
        m_solution->pushCommand(new CountingCommand);
        // The undo returns to the bottom of the cleared history. That position counts as
        // unmodified just when the document was unmodified at the clearing, so the expected value
        // is the same as before.
        m_stack->undo();
        QTEST(m_solution->isModified(), "modified");
        QVERIFY(m_solution->save());
        // A real save ends both kinds of modified state, the one from lost steps and the one from
        // markModified().
        QVERIFY(!m_solution->isModified());
    }

    void open_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("read") << true << "/models/scene.kzm" << "KAZUV2 - [scene]";
        // A failed read leaves the open document as it was.
        QTest::newRow("unreadable") << false << "/models/old.kzm" << "KAZUV2 - [old*]";
    }
    // Gives each piece of document state a value that a new document does not have, then opens a
    // file. After a successful read every one is back at its default; after a failed read every
    // one is as it was set here.
    void open()
    {
        QFETCH(bool, readable);
        TestTool tool;
        KZContainerNode node;
        m_solution->setCurrentTool(&tool);
        m_solution->setFileName(QStringLiteral("/models/old.kzm"));
        m_solution->pushCommand(new CountingCommand);
        m_solution->setCurrentNode(&node);
        m_solution->setCurrentShader(&node);
        m_solution->setSnapOptions(0x3);
        m_solution->environment()->outline = false;
        m_solution->nodeFilter()->hideModifiers = true;
        m_readResult = readable;

        QCOMPARE(m_solution->open(QStringLiteral("/models/scene.kzm")), readable);

        QTEST(m_solution->fileName(), "file");
        QTEST(m_window->windowTitle(), "title");
        // A successful read leaves a clean document. In the failed case the step pushed above is
        // still there and still unsaved.
        QCOMPARE(m_solution->isModified(), !readable);
        QCOMPARE(m_solution->changeCount(), readable ? 0 : 1);
        QCOMPARE(m_stack->count(), readable ? 0 : 1);
        QCOMPARE(m_solution->liveCommandCount(), readable ? 0 : 1);
        // A successful open drops the selection, since it belongs to the document that was
        // replaced.
        KZNode *const current = readable ? nullptr : &node;
        QCOMPARE(m_solution->currentNode(), current);
        QCOMPARE(m_solution->currentShader(), current);
        QCOMPARE(m_solution->snapOptions(), readable ? 0x189u : 0x3u);
        QCOMPARE(m_solution->environment()->outline, readable);
        QCOMPARE(m_solution->nodeFilter()->hideModifiers, !readable);
        // The tool is activated once for the new document. The failed row expects 0, which also
        // shows that setCurrentTool() does not activate a tool by itself.
        QCOMPARE(tool.activations, readable ? 1 : 0);
        // The current folder follows a successful open. In the failed row it must not be /models
        // although setFileName() was given a path there, so naming a document does not move the
        // folder.
        QCOMPARE(m_solution->currentDir() == QDir(QStringLiteral("/models")), readable);
        QCOMPARE(m_window->recentFiles().contains(QStringLiteral("/models/scene.kzm")), readable);
        m_solution->setCurrentTool(nullptr);
    }

    // An open writes the record of its build before the reader starts (with the file's path) and
    // keeps it through the first showing: until the settle time after the first frame prepared
    // once the open has returned has passed in the event loop, whether the read succeeded or not.
    // A process that ends in between leaves it behind. An orderly end removes it.
    void anOpenIsRecordedThroughItsFirstShowing_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("modifiersOff");
        QTest::newRow("read") << true << false;
        // One flag drives both options, as modifiersOff selects the collapsed tree as well.
        QTest::newRow("read with modifiers switched off, tree collapsed") << true << true;
        QTest::newRow("unreadable") << false << false;
    }
    void anOpenIsRecordedThroughItsFirstShowing()
    {
        QFETCH(bool, readable);
        QFETCH(bool, modifiersOff);
        const QString record = m_dir->filePath(QStringLiteral("building.txt"));
        const QString file = m_dir->filePath(QStringLiteral("scene.kzm"));
        // The record goes into the test's own folder, and the path has to be set before open()
        // writes to it.
        m_solution->buildRecord().setPath(record);
        m_readResult = readable;
        QString recorded = QStringLiteral("<none>");
        bool modifiersOffInRead = false;
        bool treeCollapsedInRead = false;
        m_duringRead = [&] {
            KZBuildRecord::read(record, recorded);
            modifiersOffInRead = m_solution->opensWithModifiersOff();
            treeCollapsedInRead = m_solution->opensWithTreeCollapsed();
            // This frame must not start the settle time, as the open has not returned. The check
            // that the record still exists after the open depends on it.
            m_solution->buildRecord().framePrepared();   // a frame painted while the file is read
        };
        const auto modifiers = modifiersOff ? KZSolution::Modifiers::SwitchedOff : KZSolution::Modifiers::AsStored;
        const auto tree = modifiersOff ? KZSolution::Tree::Collapsed : KZSolution::Tree::AsStored;

        QCOMPARE(m_solution->open(file, modifiers, tree), readable);
        QCOMPARE(recorded, file);
        QCOMPARE(modifiersOffInRead, modifiersOff);
        QCOMPARE(treeCollapsedInRead, modifiersOff);
        // Both options hold for the one read and are off again once open() has returned, so they
        // cannot leak into the next file.
        QVERIFY(!m_solution->opensWithModifiersOff());
        QVERIFY(!m_solution->opensWithTreeCollapsed());
        QString left;
        QVERIFY(KZBuildRecord::read(record, left));
        QCOMPARE(left, file);
        // The frame starts the settle time; the layouts and docks that follow it are covered.
        m_solution->buildRecord().setSettleMilliseconds(50);
        m_solution->buildRecord().framePrepared();
        // Nothing has run the event loop since the frame, so the settle time cannot have ended yet
        // and the record has to be there still.
        QVERIFY(QFile::exists(record));
        // Runs the event loop until the record is gone, for at most five seconds. The settle time
        // of 50 ms keeps the usual wait short.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(record), 5000);
        // A later frame, with no open in between, must not bring the record back.
        m_solution->buildRecord().framePrepared();
        QVERIFY(!QFile::exists(record));

        // Without a prepared frame the record stays until the solution goes.
        m_duringRead = nullptr;
        // The result is ignored because this part holds for the unreadable row as well: any open
        // leaves a record.
        m_solution->open(file);
        QVERIFY(QFile::exists(record));
        // The solution goes with the window, which is the orderly end that removes the record.
        // cleanup() later finds the window pointer empty.
        m_window.reset();
        QVERIFY(!QFile::exists(record));
    }

    void clearBufferForgetsTheHistory()
    {
        KZContainerNode node;
        m_solution->setFileName(QStringLiteral("/models/imported.kzm"));
        m_solution->pushCommand(new CountingCommand);
        m_solution->pushCommand(new CountingCommand);
        m_solution->setCurrentNode(&node);
        m_solution->clearBuffer();
        QCOMPARE(m_stack->count(), 0);
        QCOMPARE(m_solution->liveCommandCount(), 0);
        // The count restarts at 0 along with the stack, so the modified state below cannot be
        // worked out from the count alone.
        QCOMPARE(m_solution->changeCount(), 0);
        // The two steps are gone but their changes are not saved: the document stays modified.
        QVERIFY(m_solution->isModified());
        // Clearing the history also drops the current node, even though the node itself is still
        // alive here.
        QVERIFY(!m_solution->currentNode());
        QCOMPARE(m_window->windowTitle(), QStringLiteral("KAZUV2 - [imported*]"));
    }

    // The crash report holds the output text, and the history with the report only when the
    // main window has a history dock.
    void dump_data()
    {
        QTest::addColumn<bool>("historyDock");
        QTest::addColumn<QString>("expected");
        // Without the dock the report text passed to dump() is left out too, so the file holds the
        // output text and a line break and nothing else.
        QTest::newRow("without history dock") << false << "Qt Version:5\nhello\n";
        // The line <empty> is the label that Qt's undo view gives to the state before the first
        // command, and Count is the pushed command. The report ends in one line break and the file
        // in two, as dump() adds one.
        QTest::newRow("with history dock")
            << true << "Qt Version:5\nhello\n\n\nHistory-------------------------------\n<empty>\nCount\n"
                       "\n\ncode:b flag:1 addr:0x10\nparams:0\n\n";
    }
    void dump()
    {
        QFETCH(bool, historyDock);
        QTemporaryDir dir;
        QPlainTextEdit output;
        output.setPlainText(QStringLiteral("Qt Version:5\nhello"));
        // The output view is shared by the whole program, so it is set back to null before the
        // local widget is destroyed.
        setOutputView(&output);
        // Deleting the widget is how this row gets a main window without a history dock.
        if (!historyDock)
            delete m_window->historyWidget();
        m_solution->pushCommand(new CountingCommand);
        const QString path = dir.filePath(QStringLiteral("dump.log"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than what the row without the dock writes, so in that row any old text would show
        // after the new if dump() did not truncate the file.
        old.write("an earlier report that is longer than the new one ......................");
        old.close();

        QVERIFY(m_solution->dump(path, QStringLiteral("\n\ncode:b flag:1 addr:0x10\nparams:0\n")));
        setOutputView(nullptr);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTEST(QString::fromUtf8(file.readAll()), "expected");
        // A path in a folder that does not exist makes dump() return false instead of creating the
        // folder.
        QVERIFY(!m_solution->dump(dir.filePath(QStringLiteral("missing/dump.log")), QString()));
    }

    // A nested macro becomes part of the outer one: the stack shows one step under the outer name,
    // while the change count still goes by the commands inside.
    void macrosNestAsOneStep()
    {
        m_solution->beginMacro(QStringLiteral("Add Node"));
        m_solution->pushCommand(new CountingCommand);
        m_solution->beginMacro(QStringLiteral("Edit SRT"));
        QCOMPARE(m_solution->macroDepth(), 2);
        m_solution->pushCommand(new CountingCommand);
        m_solution->endMacro();
        QCOMPARE(m_solution->macroDepth(), 1);
        m_solution->pushCommand(new CountingCommand);
        m_solution->endMacro();
        QCOMPARE(m_solution->macroDepth(), 0);

        QCOMPARE(m_stack->count(), 1);
        QCOMPARE(m_stack->text(0), QStringLiteral("Add Node"));
        // Three commands were pushed, one before, one inside and one after the inner macro. The
        // macros add nothing to the count, and the single undo below takes it from 3 to 0.
        QCOMPARE(m_solution->changeCount(), 3);
        m_stack->undo();
        QCOMPARE(m_solution->changeCount(), 0);
        QVERIFY(!m_solution->isModified());
        m_stack->redo();
        QCOMPARE(m_solution->changeCount(), 3);

        // An endMacro() with no matching beginMacro() warns and leaves the depth at 0; it must not
        // go negative.
        QTest::ignoreMessage(QtWarningMsg, "KZSolution::endMacro: no macro is open");
        m_solution->endMacro();
        QCOMPARE(m_solution->macroDepth(), 0);
    }

    // The last command and the "Do Last Command" action follow every menu command except
    // "Do Last Command" itself; the tool updates its handle after each.
    void doCommand_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<bool>("doLastRegistered");
        QTest::addColumn<bool>("remembered");
        // The sender's object name decides whether a command is remembered, so each row varies the
        // name or whether the window has a "Do Last Command" action.
        QTest::newRow("menu command") << "SelComBeltFace" << true << true;
        QTest::newRow("Do Last Command itself") << "ComDoLastCommand" << true << false;
        QTest::newRow("not an action") << QString() << true << false;
        // Without that action nothing is remembered at all, not even the earlier command, so the
        // expected last command is null.
        QTest::newRow("no Do Last Command action") << "SelComBeltFace" << false << false;
    }
    void doCommand()
    {
        QFETCH(QString, objectName);
        QFETCH(bool, doLastRegistered);
        QFETCH(bool, remembered);
        TestTool tool;
        m_solution->setCurrentTool(&tool);
        QAction doLast(QStringLiteral("Do Last Command"), nullptr);
        doLast.setObjectName(QStringLiteral("ComDoLastCommand"));
        // The window's own action is kept and put back at the end, because the replacement is a
        // local object that dies with this function.
        QAction *windowDoLast = m_window->doLastCommandAction();
        m_window->setDoLastCommandAction(doLastRegistered ? &doLast : nullptr);
        QAction earlier(QStringLiteral("Earlier"), nullptr);
        earlier.setObjectName(QStringLiteral("NodeComEarlier"));
        // Runs one ordinary command first, so that a row whose command is not remembered has a
        // definite value to fall back on.
        m_solution->doCommand(&earlier);

        QAction command(QStringLiteral("Belt Face"), nullptr);
        command.setObjectName(objectName);
        command.setToolTip(QStringLiteral("Selects a belt of faces"));
        // An empty name stands for a call without an action, and the special name sends the
        // registered action itself. Any other name sends the fresh command.
        QAction *sender = objectName.isEmpty() ? nullptr
                          : objectName == QLatin1String("ComDoLastCommand") ? &doLast : &command;
        m_solution->doCommand(sender);

        // For the row that sends "Do Last Command" itself, remembered is false and the action is
        // registered, so the earlier command has to be kept. Otherwise the action would end up
        // repeating itself.
        QAction *expected = remembered ? &command : (doLastRegistered ? &earlier : nullptr);
        QCOMPARE(m_solution->lastCommand(), expected);
        if (doLastRegistered) {
            QCOMPARE(doLast.text(), expected->text());
            QCOMPARE(doLast.toolTip(), expected->toolTip());
        }
        // Two calls to doCommand() were made, and each updates the handle, including the one
        // without an action.
        QCOMPARE(tool.handleUpdates, 2);
        m_solution->setCurrentTool(nullptr);
        m_window->setDoLastCommandAction(windowDoLast);
    }

    // p push, m begin macro, e end macro, a arm, d disarm.
    void addonFirstStack_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("signals");
        QTest::newRow("not armed") << "pmpe" << 0;
        QTest::newRow("armed, push first") << "appp" << 1;
        // The macro and the commands in it count as one start: the signal comes once, and the
        // pushes after the macro stay silent.
        QTest::newRow("armed, macro first") << "ampepp" << 1;
        QTest::newRow("armed again after a run") << "apdapp" << 2;
        QTest::newRow("disarmed before pushing") << "adpp" << 0;
        // Arming again is enough to get a second signal; no disarming is needed in between.
        // Traced: a arms, p signals, a arms again, p signals again.
        QTest::newRow("armed twice within one run") << "apap" << 2;
    }
    void addonFirstStack()
    {
        QFETCH(QString, steps);
        // The spy has to be connected before the first step, as it sees just the signals sent
        // after it was made.
        QSignalSpy spy(m_solution, &KZSolution::addonFirstStack);
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            case 'p': m_solution->pushCommand(new CountingCommand); break;
            case 'm': m_solution->beginMacro(QStringLiteral("Macro")); break;
            case 'e': m_solution->endMacro(); break;
            case 'a': m_solution->setScriptArmed(true); break;
            case 'd': m_solution->setScriptArmed(false); break;
            }
        }
        QTEST(int(spy.count()), "signals");
    }

    // The script runner opens its run's macro on the signal: the first command lands inside it.
    void firstPushLandsInTheScriptMacro()
    {
        // The slot runs directly inside pushCommand(), before the command reaches the stack. If
        // the signal came after the push, the first command would be a step of its own and the
        // count below would be 2.
        connect(m_solution, &KZSolution::addonFirstStack, m_solution,
                [this] { m_solution->beginMacro(QStringLiteral("Script")); });
        m_solution->setScriptArmed(true);
        m_solution->pushCommand(new CountingCommand);
        m_solution->pushCommand(new CountingCommand);
        // The one who opened the macro also closes it. Until then the two commands do not appear
        // as a finished step.
        m_solution->endMacro();
        m_solution->setScriptArmed(false);
        QCOMPARE(m_stack->count(), 1);
        QCOMPARE(m_stack->text(0), QStringLiteral("Script"));
        QCOMPARE(m_stack->command(0)->childCount(), 2);
    }

    // An auto-save tick while an edit is in progress waits; the next undo-index change runs it.
    void autoSaveWaitsForEdits_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::newRow("tool editing") << "tool";
        QTest::newRow("macro open") << "macro";
        QTest::newRow("drag in progress") << "drag";
    }
    void autoSaveWaitsForEdits()
    {
        QFETCH(QString, blocker);
        TestTool tool;
        m_solution->setCurrentTool(&tool);
        m_solution->setFileName(QStringLiteral("/models/a.kzm"));
        // Without an unsaved change there would be nothing to write, and the tick would not be
        // left pending.
        m_solution->pushCommand(new CountingCommand);

        if (blocker == QLatin1String("tool"))
            tool.setEditing(true);
        else if (blocker == QLatin1String("macro"))
            m_solution->beginMacro(QStringLiteral("Move Selection"));
        else
            m_solution->setDragging(true);

        // Stands for the timer's tick. It has to return without writing but remember that a save
        // is due.
        m_solution->autoSave();
        QVERIFY(m_solution->isAutoSavePending());
        QVERIFY(m_writes.isEmpty());

        if (blocker == QLatin1String("tool")) {
            tool.setEditing(false);
            // The push moves the undo index after the edit has ended, and that change is what runs
            // the waiting save.
            m_solution->pushCommand(new CountingCommand);
        } else if (blocker == QLatin1String("macro")) {
            m_solution->pushCommand(new CountingCommand);
            // A command inside an open macro must not run the save, or the file would hold half an
            // edit.
            QVERIFY(m_writes.isEmpty());
            m_solution->endMacro();  // the macro's own commit
        } else {
            m_solution->setDragging(false);
            m_solution->pushCommand(new CountingCommand);
        }
        // Comparing the whole list shows that the waiting save ran once, not again for later index
        // changes.
        QCOMPARE(m_writes, QStringList{QStringLiteral("/models/a.kzm")});
        QVERIFY(!m_solution->isAutoSavePending());
        // The save comes after the last step is on the stack, so that step is part of what was
        // saved.
        QVERIFY(!m_solution->isModified());
        m_solution->setCurrentTool(nullptr);
    }

    void autoSaveWritesOnlyModifiedTitledDocuments_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("written");
        QTest::newRow("modified, titled") << "/models/a.kzm" << true << true;
        QTest::newRow("unmodified") << "/models/a.kzm" << false << false;
        QTest::newRow("untitled") << QString() << true << false;
    }
    void autoSaveWritesOnlyModifiedTitledDocuments()
    {
        QFETCH(QString, file);
        QFETCH(bool, modified);
        QFETCH(bool, written);
        m_solution->setFileName(file);
        if (modified)
            m_solution->pushCommand(new CountingCommand);
        m_solution->autoSave();
        // An untitled document has no path to write to and an unmodified one has nothing new, so
        // neither reaches the writer.
        QCOMPARE(m_writes.size(), written ? 1 : 0);
        // A tick with nothing to write must not stay pending, or the next edit would trigger a
        // save out of turn.
        QVERIFY(!m_solution->isAutoSavePending());
    }

    void pendingAutoSaveWaitsWhileDisabled()
    {
        TestTool tool;
        m_solution->setCurrentTool(&tool);
        m_solution->setFileName(QStringLiteral("/models/a.kzm"));
        m_solution->pushCommand(new CountingCommand);
        tool.setEditing(true);
        m_solution->autoSave();
        tool.setEditing(false);
        // Auto-save is switched off after the tick was put off. The push below would normally run
        // the waiting save; now it must neither write nor forget it.
        m_settings->enableAutoSave = false;
        m_solution->pushCommand(new CountingCommand);
        QVERIFY(m_writes.isEmpty());
        QVERIFY(m_solution->isAutoSavePending());
        m_solution->setCurrentTool(nullptr);
    }

    // With the question enabled, the prompt asks Save or Cancel; it is discarded after any
    // answer, so a later tick asks again.
    void autoSavePrompt_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("Save") << int(QMessageBox::Save) << true;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
        // The value 0 is not one of the two buttons on offer. It has to count as a refusal, like
        // Cancel.
        QTest::newRow("closed otherwise") << 0 << false;
    }
    void autoSavePrompt()
    {
        QFETCH(int, answer);
        QFETCH(bool, written);
        m_settings->autoSaveShowDialog = true;
        m_solution->setFileName(QStringLiteral("/models/a.kzm"));
        m_solution->pushCommand(new CountingCommand);

        int prompts = 0;
        // The second round shows that a refused prompt comes back on the next tick. After Save the
        // loop ends early, as the document is no longer modified.
        for (int tick = 0; tick < 2; ++tick) {
            QString title;
            QMessageBox::StandardButtons buttons;
            bool saveIsDefault = false;
            int promptsDuringSecondTick = -1;
            // autoSave() blocks while the question is open, so the answer has to be queued
            // beforehand; the timer then fires in the prompt's own event loop. The locals captured
            // by reference are still alive, because autoSave() returns after the lambda has run.
            QTimer::singleShot(0, m_solution, [&] {
                KZMessageBox *prompt = m_solution->autoSavePrompt();
                // If no prompt is open, the title stays empty and the comparison after autoSave()
                // reports it.
                if (!prompt)
                    return;
                ++prompts;
                title = prompt->windowTitle();
                buttons = prompt->standardButtons();
                saveIsDefault = prompt->defaultButton() == prompt->button(QMessageBox::Save);
                // A tick while the question is open asks nothing more.
                m_solution->autoSave();
                // Starts at -1, so the value 1 shows both that this lambda ran and that the nested
                // tick added no second box.
                promptsDuringSecondTick = m_window->findChildren<KZMessageBox *>().size();
                prompt->done(answer);
            });
            m_solution->autoSave();
            QCOMPARE(title, QStringLiteral("AutoSave"));
            QCOMPARE(buttons, QMessageBox::Save | QMessageBox::Cancel);
            QVERIFY(saveIsDefault);
            QCOMPARE(promptsDuringSecondTick, 1);
            QVERIFY(!m_solution->autoSavePrompt());
            // The prompt has to be deleted after the answer, not just hidden, or every tick would
            // leave another box under the window.
            QCOMPARE(m_window->findChildren<KZMessageBox *>().size(), 0);
            if (written)
                break;
        }
        QCOMPARE(prompts, written ? 1 : 2);
        QCOMPARE(m_writes.size(), written ? 1 : 0);
        QCOMPARE(m_solution->isModified(), !written);
    }

    void currentNode_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("last");
        QTest::newRow("new node") << "ab" << "b" << "a";
        // Selecting the same node twice must not move it into the place of the last node. A plain
        // shift would give b here instead of a.
        QTest::newRow("same node again") << "abb" << "b" << "a";
        // Going to no node keeps the older predecessor: after a, b and none, the last node is
        // still a and not b.
        QTest::newRow("none keeps the last node") << "ab0" << "0" << "a";
        QTest::newRow("predecessor flagged deleted") << "aDb" << "b" << "0";
        // Here a is freed while it is the current node, so the solution must not hand out its old
        // address when b takes over.
        QTest::newRow("predecessor freed") << "aFb" << "b" << "0";
    }
    void currentNode()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, current);
        QFETCH(QString, last);
        auto a = std::make_unique<KZContainerNode>();
        auto b = std::make_unique<KZContainerNode>();
        // Looks the node up at the time of the call. Once a has been freed it yields null, as it
        // does for the letter 0.
        auto nodeOf = [&](QChar c) -> KZNode * {
            return c == QLatin1Char('a') ? a.get() : c == QLatin1Char('b') ? b.get() : nullptr;
        };
        for (const QChar step : scenario) {
            if (step == QLatin1Char('D'))
                a->setDeleted(true);
            else if (step == QLatin1Char('F'))
                a.reset();
            else
                m_solution->setCurrentNode(nodeOf(step));
        }
        QCOMPARE(m_solution->currentNode(), nodeOf(current.at(0)));
        QCOMPARE(m_solution->lastNode(), nodeOf(last.at(0)));
    }

    void selectNodeGoesThroughTheMainWindow()
    {
        KZContainerNode node, bone;
        m_solution->selectNode(&node);
        m_solution->selectBone(&bone);
        QCOMPARE(m_solution->currentNode(), &node);
        QCOMPARE(m_solution->currentBone(), &bone);
        // Null is a valid argument and clears the bone.
        m_solution->selectBone(nullptr);
        QVERIFY(!m_solution->currentBone());
    }

    // A new document is lit as the light editor starts: grey 154 from yaw 10, pitch -10, a light
    // mostly from the eye, a little from the upper right.
    void lightStartsAtTheEditorDefaults()
    {
        QCOMPARE(m_solution->lightColor(), QColor(154, 154, 154));
        QCOMPARE(m_solution->lightAngles()[0], 10.0f);
        QCOMPARE(m_solution->lightAngles()[1], -10.0f);
        // For yaw 10 and pitch -10 the components are x = sin 10 = 0.1736, y = cos 10 * sin 10 =
        // 0.1710 and z = -cos 10 * cos 10 = -0.9698.
        const zvm::Vector3 d = m_solution->lightDirection();
        QVERIFY2(qAbs(d.x - 0.1736482f) < 1e-5f && qAbs(d.y - 0.1710101f) < 1e-5f && qAbs(d.z + 0.9698463f) < 1e-5f,
                 qPrintable(QStringLiteral("(%1, %2, %3)").arg(d.x).arg(d.y).arg(d.z)));
    }

    // The light and the outline belong to the document (a file sets them): New starts again from
    // those of a fresh start, and the tool panel's environment page shows them. A dark light kept
    // from the document before drew every later mesh nearly black, its edges alone standing out.
    void newResetsTheLightOfTheDocumentBefore()
    {
        m_solution->setLightColor(QColor(8, 8, 8));
        m_solution->setLightDirection(zvm::Vector3(0.0f, -1.0f, 0.0f));
        m_solution->setOutlineSize(0);
        // Goes through the menu handler rather than newDocument(), because the tool panel has to
        // follow as well and is checked last.
        m_window->onMenuNew();
        QCOMPARE(m_solution->lightColor(), QColor(154, 154, 154));
        QCOMPARE(m_solution->lightAngles()[0], 10.0f);
        QCOMPARE(m_solution->lightAngles()[1], -10.0f);
        const zvm::Vector3 d = m_solution->lightDirection();
        QVERIFY2(qAbs(d.x - 0.1736482f) < 1e-5f && qAbs(d.y - 0.1710101f) < 1e-5f && qAbs(d.z + 0.9698463f) < 1e-5f,
                 qPrintable(QStringLiteral("(%1, %2, %3)").arg(d.x).arg(d.y).arg(d.z)));
        QCOMPARE(m_solution->outlineSize(), 100);
        QCOMPARE(m_window->toolPanel()->lightColor(), QColor(154, 154, 154));
    }

    // The views' display options belong to the document too (its file stores them per camera):
    // New brings back those the views start with, the UV view's without faces.
    void newBringsBackTheViewOptions()
    {
        KZOpenGLContainer *views = m_window->viewBox()->container();
        KZViewOptions *perspective = views->widget(0)->viewOptions();
        KZViewOptions *uv = views->widget(1)->viewOptions();
        // Each view needs options of its own; if the two were shared, the opposite settings for
        // faces below could not both hold.
        QVERIFY(perspective && uv && perspective != uv);
        // Each option is set to the opposite of its starting value, so a value that New left alone
        // would show.
        perspective->showFaces = false;
        perspective->frontMode = true;
        perspective->showVertices = false;
        uv->showFaces = true;
        m_window->onMenuNew();
        QVERIFY(perspective->showFaces && perspective->showVertices && perspective->showEdges);
        QVERIFY(!perspective->frontMode);
        QVERIFY(!uv->showFaces);
        QVERIFY(uv->showVertices && uv->showEdges);
    }

    // Direction = (0, 0, -1) turned by -angle0 about Y, then by -angle1 about X.
    void lightRotation_data()
    {
        QTest::addColumn<float>("yaw");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("z");
        QTest::newRow("straight") << 0.0f << 0.0f << 0.0f << 0.0f << -1.0f;
        QTest::newRow("yaw 90") << 90.0f << 0.0f << 1.0f << 0.0f << 0.0f;
        QTest::newRow("pitch 90") << 0.0f << 90.0f << 0.0f << -1.0f << 0.0f;
        QTest::newRow("pitch -90") << 0.0f << -90.0f << 0.0f << 1.0f << 0.0f;
        QTest::newRow("yaw 45") << 45.0f << 0.0f << 0.70710678f << 0.0f << -0.70710678f;
        // Worked out, x = sin 60 = 0.866, y = -cos 60 * sin 30 = -0.25 and z = -cos 60 * cos 30 =
        // -0.433.
        QTest::newRow("yaw 60 pitch 30") << 60.0f << 30.0f << 0.8660254f << -0.25f << -0.4330127f;
        // With a yaw beyond 90 the cosine turns negative and y and z change sign. This yaw lies
        // outside the range that is read back, so other angles have to describe the same
        // direction, such as yaw 60 with pitch -150.
        QTest::newRow("yaw 120 pitch 30") << 120.0f << 30.0f << 0.8660254f << 0.25f << 0.4330127f;
    }
    void lightRotation()
    {
        QFETCH(float, yaw);
        QFETCH(float, pitch);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, z);
        // The third angle has no part in the direction, but it has to be stored and read back
        // unchanged.
        const float angles[3] = {yaw, pitch, 12.0f};
        m_solution->setLightRotation(angles);
        const zvm::Vector3 d = m_solution->lightDirection();
        QVERIFY2(qAbs(d.x - x) < 1e-5f && qAbs(d.y - y) < 1e-5f && qAbs(d.z - z) < 1e-5f,
                 qPrintable(QStringLiteral("(%1, %2, %3)").arg(d.x).arg(d.y).arg(d.z)));
        QCOMPARE(m_solution->lightAngles()[2], 12.0f);

        // The angles read back from the direction (of any length) turn into it again; the yaw
        // stays within -90 … 90.
        float backYaw = 0.0f;
        float backPitch = 0.0f;
        QVERIFY(KZSolution::lightAnglesOf(d * 3.0f, &backYaw, &backPitch));
        QVERIFY(backYaw >= -90.0f && backYaw <= 90.0f);
        const float back[3] = {backYaw, backPitch, 0.0f};
        m_solution->setLightRotation(back);
        // Compares directions, not angles, since different pairs of angles can give the same
        // direction. At yaw 90, for instance, the pitch makes no difference.
        QVERIFY((m_solution->lightDirection() - d).length() < 1e-5f);
        // Sets the original angles again, so that the exact comparison with d below starts from
        // the same calculation.
        m_solution->setLightRotation(angles);

        // Restoring angles keeps the direction.
        const float other[3] = {10.0f, 20.0f, 30.0f};
        // Unlike setLightRotation(), this stores the angles without turning the light. Code that
        // restores both values can therefore set them independently.
        m_solution->setLightAngles(other);
        QCOMPARE(m_solution->lightAngles()[0], 10.0f);
        QCOMPARE(m_solution->lightDirection(), d);
    }

    void noLightAnglesOfANullOrBrokenVector()
    {
        // The starting values are arbitrary but recognisable: on failure both outputs have to be
        // left as the caller set them.
        float yaw = 7.0f;
        float pitch = 8.0f;
        QVERIFY(!KZSolution::lightAnglesOf(zvm::Vector3(), &yaw, &pitch));
        QVERIFY(!KZSolution::lightAnglesOf(zvm::Vector3(std::nanf(""), 0.0f, -1.0f), &yaw, &pitch));
        QVERIFY(!KZSolution::lightAnglesOf(zvm::Vector3(std::numeric_limits<float>::infinity(), 0.0f, 0.0f), &yaw, &pitch));
        QCOMPARE(yaw, 7.0f);
        QCOMPARE(pitch, 8.0f);
    }

    // An opened file sets the outline too: the value goes to the log, not to the status line.
    void outlineSizeIsLoggedOnly()
    {
        m_window->showStatusMessage(QStringLiteral("kept"), 0);
        // The announced message is also a requirement: the test fails if the value is not logged.
        QTest::ignoreMessage(QtDebugMsg, "value:40");
        m_solution->setOutlineSize(40);
        QCOMPARE(m_solution->outlineSize(), 40);
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("kept"));
    }

    void undoIndexChangeReachesTheTool()
    {
        TestTool tool;
        m_solution->setCurrentTool(&tool);
        m_solution->pushCommand(new CountingCommand);
        m_stack->undo();
        m_stack->redo();
        // The push, the undo and the redo each move the index, 0 to 1, back to 0 and to 1 again,
        // and the tool hears of every move.
        QCOMPARE(tool.indexChanges, 3);
        m_solution->setCurrentTool(nullptr);
    }

private:
    // These three are declared in the order they are built, so even without cleanup() the window
    // would be destroyed before the settings and the folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;
    KZSolution *m_solution = nullptr;
    QUndoStack *m_stack = nullptr;
    // Paths passed to the replaced writer, in order of the calls and including those that were
    // made to fail.
    QStringList m_writes;
    float m_writeVersion = 0.0f;
    bool m_writeResult = true;
    bool m_readResult = true;
    // Called at the start of each replaced read when it is set. It may capture a test's locals, so
    // it must not be called after that test returns; init() clears it.
    std::function<void()> m_duringRead;
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
KZ_TEST(tst_KZSolution)
#include "tst_kzsolution.moc"
