/*
 * Runs programs with KZScript against a headless document and checks what the runner guarantees
 * around them: one undo step per run that changes something, no macro left open, and a defined end
 * for programs that abort, throw, are stopped or run out of memory. The test binding gives scripts
 * simple changes such as addNode() and moveNode(), and the scene is then examined from C++. Tests
 * that only need the value use the helper run(); those that ask about output, stopping or refusal
 * make a KZScript of their own, because that state belongs to the runner. The output box and the
 * running state are static and shared by all runners, so the order of constructing and setting
 * matters.
 */
#include "kztest.h"

#include "kzscenefixture.h"
#include "kzscripteddialogs.h"
#include "kzscripttestbinding.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemorybudget.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "script/kzscript.h"

#include <QScriptEngine>
#include <QTextEdit>
#include <QTimer>
#include <QUndoStack>

#include <memory>

// The script runner against a headless document, with the test binding in the scene hook.
class tst_KZScript : public QObject
{
    Q_OBJECT

    std::unique_ptr<kzscene::Document> m_doc;
    // Declared after the document and so destroyed before it, the same order that cleanup()
    // follows.
    std::unique_ptr<kzscripttest::Installed> m_binding;

    QUndoStack *stack() const { return m_doc->stack(); }

    // The runner is gone when this returns, so wasStopped() or wasRefused() cannot be asked
    // afterwards. No output box is set.
    static QScriptValue run(QScriptEngine &engine, const QString &program, const QString &name = QString())
    {
        KZScript script;
        script.name = name;
        return script.evaluate(&engine, program);
    }

private slots:
    void init()
    {
        m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
        m_binding = std::make_unique<kzscripttest::Installed>();
    }
    void cleanup()
    {
        // The memory tests change settings that outlive the test object. A failed check returns
        // from the test at once, so they are put back here, where QtTest comes after a failure
        // too.
        kzmemory::failAllocationCheck(0);
        kzmemory::setExtraLimit(0);
        m_binding.reset();
        m_doc.reset();
    }

    void emptyProgramReturnsUndefinedAndLeavesNoEntry()
    {
        QScriptEngine engine;
        const QScriptValue result = run(engine, QString());
        QVERIFY(result.isUndefined());
        QCOMPARE(stack()->count(), 0);
        // The run prepares its undo step before anything changes. With no change made, that
        // preparation has to be withdrawn, or the next edit outside a script could be taken for
        // part of a run.
        QVERIFY(!m_doc->solution()->isScriptArmed());
    }

    void changesOfARunAreOneEntryWithTheFirstMacroNestedInside()
    {
        QScriptEngine engine;
        run(engine, QStringLiteral("addNode('n'); moveNode('n', 5);"));
        QCOMPARE(stack()->count(), 1);
        const QUndoCommand *entry = stack()->command(0);
        QCOMPARE(entry->text(), QStringLiteral("code::Evaluate"));
        // One child for each call, in the order made, under the entry that carries the run's
        // title. An unnamed run is titled "code::Evaluate".
        QCOMPARE(entry->childCount(), 2);
        QCOMPARE(entry->child(0)->text(), QStringLiteral("Add Node"));
        QCOMPARE(entry->child(1)->text(), QStringLiteral("Edit SRT"));
        KZNullNode *node = kzscripttest::nullNamed(QStringLiteral("n"));
        QVERIFY(node);
        QCOMPARE(node->translation.x, 5.0f);
        QCOMPARE(m_doc->solution()->macroDepth(), 0);

        stack()->undo();
        QVERIFY(!kzscripttest::nullNamed(QStringLiteral("n")));
        QCOMPARE(stack()->index(), 0);
    }

    void runIsTitledWithItsName()
    {
        QScriptEngine engine;
        run(engine, QStringLiteral("addNode('n')"), QStringLiteral("My Add-on"));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("My Add-on"));
    }

    // The columns are the undo entries the run leaves and the nodes that exist afterwards.
    // Stopping does not roll back: changes made before the call stay as one entry, and without any
    // there is no entry.
    void abortStopsWithoutException_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("nodes");
        QTest::newRow("abort first") << "abort(); addNode('b');" << 0 << QStringList();
        QTest::newRow("fin first") << "fin(); addNode('b');" << 0 << QStringList();
        QTest::newRow("abort with arguments") << "abort(1, 2); addNode('b');" << 0 << QStringList();
        QTest::newRow("abort after a change") << "addNode('a'); abort(); addNode('b');" << 1 << QStringList{"a"};
        // fin() called in a function ends the whole program, not just the function, so 'c' is not
        // added either.
        QTest::newRow("fin inside a function") << "function f() { addNode('a'); fin(); addNode('b'); }\nf(); addNode('c');"
                                               << 1 << QStringList{"a"};
    }
    void abortStopsWithoutException()
    {
        QFETCH(QString, program);
        QFETCH(int, entries);
        QFETCH(QStringList, nodes);
        QScriptEngine engine;
        const QScriptValue result = run(engine, program);
        // An aborted run returns an invalid value, which sets it apart from an empty program and
        // its undefined.
        QVERIFY(!result.isValid());
        QVERIFY(!engine.hasUncaughtException());
        QCOMPARE(stack()->count(), entries);
        QCOMPARE(m_doc->solution()->macroDepth(), 0);
        // Checks absence as well as presence: a node missing from the row's list must not exist.
        for (const char *name : {"a", "b", "c"})
            QCOMPARE(bool(kzscripttest::nullNamed(QLatin1String(name))), nodes.contains(QLatin1String(name)));
    }

    void failureKeepsEarlierChangesAsOneEntry_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("nodeKept");
        QTest::newRow("throw after changes") << "addNode('a');\nmoveNode('a', 2);\nthrow new Error('boom');" << 3 << 1 << true;
        QTest::newRow("binding error") << "addNode('a');\nmoveNode('missing', 2);" << 2 << 1 << true;
        QTest::newRow("syntax error on line 3") << "addNode('a');\nmoveNode('a', 2);\nvar = ;" << 3 << 0 << false;
        // The script opens a macro and throws before closing it. The runner has to close it, so
        // that the depth is 0 again and the changes form one entry.
        QTest::newRow("macro left open") << "addNode('a');\nopenMacro();\nmoveNode('a', 2);\nthrow 1;" << 4 << 1 << true;
    }
    void failureKeepsEarlierChangesAsOneEntry()
    {
        QFETCH(QString, program);
        QFETCH(int, line);
        QFETCH(int, entries);
        QFETCH(bool, nodeKept);
        // History from before the run stays.
        QScriptEngine first;
        // Puts one entry on the stack first, so the totals below are 1 + entries, and undoing the
        // failed run must leave this node alone.
        run(first, QStringLiteral("addNode('before')"));
        QScriptEngine engine;
        run(engine, program);
        QVERIFY(engine.hasUncaughtException());
        QCOMPARE(engine.uncaughtExceptionLineNumber(), line);
        QCOMPARE(m_doc->solution()->macroDepth(), 0);
        QCOMPARE(stack()->count(), 1 + entries);
        QCOMPARE(bool(kzscripttest::nullNamed(QStringLiteral("a"))), nodeKept);
        if (entries) {
            QCOMPARE(stack()->text(1), QStringLiteral("code::Evaluate"));
            stack()->undo();
            QVERIFY(!kzscripttest::nullNamed(QStringLiteral("a")));
            QVERIFY(kzscripttest::nullNamed(QStringLiteral("before")));
        }
    }

    void printWritesPlainParagraphs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("output");
        QTest::newRow("third") << "print(1/3)" << "0.333333";
        // Numbers are written with six significant digits, and with an exponent once the value
        // needs more: 100000 stays as it is, 1000000 becomes 1e+06.
        QTest::newRow("g form") << "print(1e6, 100000, 2.5)" << "1e+06 100000 2.5";
        QTest::newRow("several") << "print(2, 'a', true)" << "2 a true";
        // A call without arguments still writes a paragraph, an empty one, which shows as the
        // blank line between a and b.
        QTest::newRow("no arguments") << "print('a'); print(); print('b')" << "a\n\nb";
        QTest::newRow("registered type") << "print(point(1, 2))" << "Point(1 2)";
        QTest::newRow("unregistered type") << "print(opaque())" << "kzscripttest::Opaque";
        QTest::newRow("markup") << "print('<b>bold</b> <img src=\"x.png\">')" << "<b>bold</b> <img src=\"x.png\">";
        // An argument whose toString() throws is replaced by a word, and the remaining arguments
        // are still printed.
        QTest::newRow("throwing toString") << "print(1, {toString: function() { throw 'x'; }}, 3)" << "1 x Exception";
    }
    void printWritesPlainParagraphs()
    {
        QFETCH(QString, program);
        QFETCH(QString, output);
        QTextEdit box;
        QScriptEngine engine;
        KZScript script;
        KZScript::setOutput(&box);
        script.evaluate(&engine, program);
        QCOMPARE(box.toPlainText(), output);
        // The text has to go in as plain text: tags from a script are shown as typed and do not
        // format the box.
        QVERIFY(!box.toHtml().contains(QLatin1String("<b>bold")));
    }

    void printReturnsItsText()
    {
        QTextEdit box;
        QScriptEngine engine;
        KZScript script;
        KZScript::setOutput(&box);
        // With a box set, print() returns the line it wrote, the arguments joined by spaces.
        QCOMPARE(script.evaluate(&engine, QStringLiteral("print(1/4, 'x')")).toString(), QStringLiteral("0.25 x"));
    }

    void printWithoutOutputBoxWritesNothing()
    {
        QTextEdit box;
        // The box is set before the runner is constructed, the reverse of the tests above, so
        // print() finds none and returns undefined.
        KZScript::setOutput(&box);
        // A new runner forgets the box of an earlier one (an add-on run after the code editor's).
        QScriptEngine engine;
        KZScript script;
        const QScriptValue result = script.evaluate(&engine, QStringLiteral("print('x')"));
        QVERIFY(result.isUndefined());
        QVERIFY(box.toPlainText().isEmpty());
    }

    void stopEndsARunawayScriptKeepingItsChanges()
    {
        QScriptEngine before;
        run(before, QStringLiteral("addNode('earlier')"));
        QCOMPARE(stack()->count(), 1);

        bool stopped = false;
        // The loop below never gives control back by itself, so this timer can only fire if the
        // runner handles events while the script runs. stop() returns true when there was a run to
        // stop.
        QTimer::singleShot(50, [&stopped] { stopped = KZScript::stop(); });
        QScriptEngine engine;
        KZScript script;
        const QScriptValue result = script.evaluate(&engine, QStringLiteral("addNode('a'); moveNode('a', 4); while (true) {}"));
        QVERIFY(stopped);
        QVERIFY(script.wasStopped());
        QVERIFY(!result.isValid());
        // Being stopped is not an error of the script: as with abort(), there is no exception and
        // the value is invalid.
        QVERIFY(!engine.hasUncaughtException());
        QVERIFY(!KZScript::isRunning());
        QCOMPARE(m_doc->solution()->macroDepth(), 0);
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(stack()->text(1), QStringLiteral("code::Evaluate"));
        QVERIFY(kzscripttest::nullNamed(QStringLiteral("earlier")));
        QCOMPARE(kzscripttest::nullNamed(QStringLiteral("a"))->translation.x, 4.0f);

        QScriptEngine after;
        run(after, QStringLiteral("addNode('later')"));
        QCOMPARE(stack()->count(), 3);
        // With no run in progress there is nothing to stop, and the call says so with false.
        QVERIFY(!KZScript::stop());
    }

    void aRunPastTheMemoryBudgetStopsWithAMessage()
    {
        // The program grows 64 MB above the reserve at most; the script would take 160 MB. It is
        // stopped while it allocates, with a message, and keeps its changes so far; the next run
        // goes through.
        KZScriptedDialogs dialogs;
        const qint64 MB = qint64(1) << 20;
        kzmemory::setExtraLimit(kzmemory::residentBytes() + 48 * MB + 64 * MB);
        QScriptEngine engine;
        KZScript script;
        const QScriptValue result = script.evaluate(
            &engine, QStringLiteral("addNode('a'); var kept = [];"
                                    "for (var i = 0; i < 4000; ++i) kept.push(new Array(10000).join('xy'));"
                                    "'finished'"));
        // Lifted before the checks, so that neither they nor the next run work under the limit.
        kzmemory::setExtraLimit(0);
        QVERIFY(result.toString() != QLatin1String("finished"));
        QVERIFY(script.wasStopped());
        QVERIFY(!KZScript::isRunning());
        QVERIFY2(m_doc->status().startsWith(QStringLiteral("Not enough memory to run the script")),
                 qPrintable(m_doc->status()));
        // The user is told once, however many allocations failed on the way.
        QCOMPARE(dialogs.asked.filter(QStringLiteral("Not enough memory")).size(), 1);
        QCOMPARE(m_doc->solution()->macroDepth(), 0);
        QCOMPARE(stack()->count(), 1);
        QVERIFY(kzscripttest::nullNamed(QStringLiteral("a")));

        QScriptEngine after;
        QCOMPARE(run(after, QStringLiteral("addNode('b'); 'done'")).toString(), QStringLiteral("done"));
        QCOMPARE(stack()->count(), 2);
    }

    void outOfMemoryAtTheEndOfTheNodeBatchEndsTheRunWithAMessage()
    {
        // The batch's closing step is the run's last push; it runs out of memory as the run ends.
        KZScriptedDialogs dialogs;
        QScriptEngine engine;
        KZScript script;
        // The failure is armed by the last statement, so the script itself completes and the next
        // push, made by the runner as it closes the batch, is the one that fails.
        script.evaluate(&engine, QStringLiteral("addBatchedNode('a'); addBatchedNode('b'); failNextPush();"));
        QVERIFY(!KZScript::isRunning());
        QVERIFY2(m_doc->status().startsWith(QStringLiteral("Not enough memory to finish the script")),
                 qPrintable(m_doc->status()));
        QCOMPARE(dialogs.asked.filter(QStringLiteral("Not enough memory")).size(), 1);
        QCOMPARE(m_doc->solution()->macroDepth(), 0);
        // The batch has to count as ended although its closing step failed, or the project would
        // go on batching after the run. The nodes added before stay.
        QVERIFY(!KZProject::instance()->isBatching());
        QVERIFY(kzscripttest::nullNamed(QStringLiteral("a")));
        QVERIFY(kzscripttest::nullNamed(QStringLiteral("b")));

        // A later run batches again.
        QScriptEngine after;
        run(after, QStringLiteral("addBatchedNode('c')"));
        QVERIFY(kzscripttest::nullNamed(QStringLiteral("c")));
        QVERIFY(!KZProject::instance()->isBatching());
    }

    void secondRunWhileWaitingInAMessageBoxIsRefused()
    {
        KZScriptedDialogs dialogs;
        bool refused = false;
        QString status;
        // Called in place of showing the box, while the first script is still inside box.exec().
        // The second run therefore starts during the first, which is the case under test.
        dialogs.onExec = [&](QDialog &) {
            QScriptEngine engine;
            KZScript second;
            second.evaluate(&engine, QStringLiteral("addNode('second')"));
            refused = second.wasRefused();
            // Read at this moment, because the first run goes on afterwards and may set another
            // status.
            status = m_doc->status();
            return int(QMessageBox::Ok);
        };
        QScriptEngine engine;
        const QScriptValue result = run(engine, QStringLiteral(
            "addNode('a');\nvar box = new jsMessageBox();\nvar answer = box.exec();\nmoveNode('a', answer); answer"));
        QCOMPARE(dialogs.asked.size(), 1);
        QVERIFY(refused);
        QCOMPARE(status, QStringLiteral("A script is running."));
        QCOMPARE(result.toInt32(), int(QMessageBox::Ok));
        QVERIFY(!kzscripttest::nullNamed(QStringLiteral("second")));
        // The script moves the node by the answer it got, so the position shows that the first run
        // went on normally after the box closed.
        QCOMPARE(kzscripttest::nullNamed(QStringLiteral("a"))->translation.x, float(QMessageBox::Ok));
        QCOMPARE(stack()->count(), 1);
        // The two changes of the first run, adding and moving, and nothing from the refused one.
        QCOMPARE(stack()->command(0)->childCount(), 2);
        QCOMPARE(m_doc->solution()->macroDepth(), 0);
    }

    void convertersAreReplaced()
    {
        const auto first = [](const QVariant &) { return QStringLiteral("first"); };
        const auto second = [](const QVariant &) { return QStringLiteral("second"); };
        KZScript::registerConverter(QStringLiteral("kzscripttest::Test"), first);
        // Registering a name again replaces the earlier converter, and looking up a name that was
        // never registered gives an empty function, which must be tested before it is called.
        KZScript::registerConverter(QStringLiteral("kzscripttest::Test"), second);
        QCOMPARE(KZScript::converter(QStringLiteral("kzscripttest::Test"))(QVariant()), QStringLiteral("second"));
        QVERIFY(!KZScript::converter(QStringLiteral("kzscripttest::None")));
    }
};

KZ_TEST(tst_KZScript)
#include "tst_kzscript.moc"
