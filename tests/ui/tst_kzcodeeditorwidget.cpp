/*
 * Tests the code editor dock without a main window: running scripts, searching, editing lines,
 * stopping an endless script and completing words. Script tests go through run(), which sets the
 * text and calls the dock's run slot, and then read pane(), the editor's error line and the
 * document's undo stack. Completion tests send keys to the editor until the popup opens, then to
 * the popup, and read the list through shownEntries(). The document, the binding and the dock are
 * built anew by init() for each test and each data row, so no text, mark or history passes from
 * one to the next.
 */
#include "kztest.h"

#include "kzscenefixture.h"
#include "kzscripttestbinding.h"

#include "script/kzscript.h"
#include "ui/kzcodeeditorwidget.h"
#include "ui/kzcodewidget.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QLineEdit>
#include <QStringListModel>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <memory>

// The code editor dock against a headless document with the test binding in the scene hook; the
// dock is shown so that the completion popup can open.
class tst_KZCodeEditorWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<kzscripttest::Installed> m_binding;
    // Declared after the document and the binding, so that even without cleanup() the dock would
    // be destroyed first.
    std::unique_ptr<kzcodeeditorwidget> m_dock;

    KZCodeWidget *editor() const { return m_dock->editor(); }
    QString pane() const { return m_dock->output()->toPlainText(); }
    // Null when no action has this object name. The tests use the result unchecked, so a name
    // passed here must match exactly.
    QAction *action(const char *name) const { return m_dock->findChild<QAction *>(QLatin1String(name)); }
    QAbstractItemView *popup() const { return m_dock->completer()->popup(); }
    // Reads the completer's filtered model and not the full list behind it, so the result shrinks
    // as letters are typed.
    QStringList shownEntries() const
    {
        QStringList entries;
        QAbstractItemModel *model = m_dock->completer()->completionModel();
        for (int row = 0; row < model->rowCount(); ++row)
            entries << model->index(row, 0).data().toString();
        return entries;
    }
    void run(const QString &program)
    {
        // Setting the plain text also clears the editor's own undo history and puts the cursor at
        // the start.
        editor()->setPlainText(program);
        m_dock->onMenuRun();
    }
    void select(int anchor, int position)
    {
        // The cursor is a copy, so the selection takes effect when it is handed back to the
        // editor. The position may lie before the anchor.
        QTextCursor cursor = editor()->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor()->setTextCursor(cursor);
    }

private slots:
    void init()
    {
        m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
        m_binding = std::make_unique<kzscripttest::Installed>();
        m_dock = std::make_unique<kzcodeeditorwidget>();
        m_dock->resize(500, 400);
        m_dock->show();
        // The popup and the key focus need a window that is really on the screen, so the dock must
        // be exposed and active before the editor takes the focus.
        QVERIFY(QTest::qWaitForWindowExposed(m_dock.get()));
        QApplication::setActiveWindow(m_dock.get());
        editor()->setFocus();
    }
    void cleanup()
    {
        // The reverse of the order in init(): the dock goes while the binding and the document it
        // was built on still exist.
        m_dock.reset();
        m_binding.reset();
        m_doc.reset();
    }

    void theRunShowsTheResult_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("shown");
        // Just the value of the last statement is shown, with six significant digits.
        QTest::newRow("one third") << "var a = 1;\n1/3" << "0.333333";
        QTest::newRow("sum") << "2 + 2" << "4";
        // Seven digits are more than the six that are shown, so the number turns to exponent form.
        QTest::newRow("large number") << "1000000" << "1e+06";
        // A declaration has no value of its own, and the pane says so instead of staying empty.
        QTest::newRow("declaration") << "var a = 2" << "undefined";
        QTest::newRow("string") << "'a' + 'b'" << "ab";
        // Were the output taken as rich text, the tags would vanish from the plain text and leave
        // x alone.
        QTest::newRow("printed markup as typed") << "print('<b>x</b>'); true" << "<b>x</b>\ntrue";
        // The line break after the printed x stays because no value follows an abort; compare the
        // next row, where it is gone.
        QTest::newRow("abort after print") << "print('x'); abort(); print('y')" << "x\n";
        // What print wrote is not repeated when it is also the script's last value.
        QTest::newRow("print last") << "print('x')" << "x";
        QTest::newRow("two prints") << "print('a'); print('b')" << "a\nb";
        // The doubled backslash reaches the script as an escaped line break, so the printed text
        // has two lines. The last value is equal to both lines together, and is still not
        // repeated.
        QTest::newRow("print of two lines last") << "print('a\\nb')" << "a\nb";
        QTest::newRow("print of a number last") << "print(1/3)" << "0.333333";
        // The value b is also the end of the printed ab, yet it gets a line of its own: a matching
        // end is not enough to count as a repetition.
        QTest::newRow("other value after print") << "print('ab'); 'b'" << "ab\nb";
    }
    void theRunShowsTheResult()
    {
        QFETCH(QString, program);
        QFETCH(QString, shown);
        run(program);
        QCOMPARE(pane(), shown);
        // No row may leave a marked line, not even the one that aborts.
        QCOMPARE(editor()->errorLine(), -1);
    }

    void anUncaughtExceptionShowsItsLineAndBacktraceAndMarksTheLine()
    {
        // The print comes before the error, so the pane must keep its line above the message and
        // the backtrace.
        run(QStringLiteral("print('x'); y.z;\nvar b = 1;"));
        const QStringList lines = pane().split(QLatin1Char('\n'));
        QVERIFY2(lines.size() >= 3, qPrintable(pane()));
        QCOMPARE(lines.at(0), QStringLiteral("x"));
        QCOMPARE(lines.at(1), QStringLiteral("uncaught exception at line 1 : ReferenceError: Can't find variable: y"));
        // The backtrace is worded by the script engine, so it just has to be there.
        QVERIFY(!lines.at(2).isEmpty());
        QCOMPARE(editor()->errorLine(), 1);

        // A good run replaces the pane's text and takes the mark of the failed one away.
        run(QStringLiteral("3"));
        QCOMPARE(pane(), QStringLiteral("3"));
        QCOMPARE(editor()->errorLine(), -1);
    }

    void aRunIsOneHistoryEntry()
    {
        // Three scene changes in one run must give one entry, so the single undo below has to
        // remove both nodes.
        run(QStringLiteral("addNode('a'); addNode('b'); moveNode('a', 2);"));
        QCOMPARE(m_doc->stack()->count(), 1);
        QCOMPARE(m_doc->stack()->text(0), QStringLiteral("code::Evaluate"));
        QVERIFY(kzscripttest::nullNamed(QStringLiteral("b")));
        m_doc->stack()->undo();
        QVERIFY(!kzscripttest::nullNamed(QStringLiteral("a")));
        QVERIFY(!kzscripttest::nullNamed(QStringLiteral("b")));
    }

    void escapeClearsThePaneAndTheMarkUnlessThePopupIsOpen()
    {
        run(QStringLiteral("print('x'); y.z"));
        QCOMPARE(editor()->errorLine(), 1);
        editor()->moveCursor(QTextCursor::End);
        QTest::keyClick(editor(), Qt::Key_Return);
        QTest::keyClicks(editor(), QStringLiteral("SYS."));
        QVERIFY(popup()->isVisible());
        // While the popup is open it receives the keys. This first Escape closes it and must leave
        // the pane and the mark alone; the second one, sent to the editor, clears both.
        QTest::keyClick(popup(), Qt::Key_Escape);
        QVERIFY(!popup()->isVisible());
        QVERIFY(!pane().isEmpty());
        QCOMPARE(editor()->errorLine(), 1);

        QTest::keyClick(editor(), Qt::Key_Escape);
        QVERIFY(pane().isEmpty());
        QCOMPARE(editor()->errorLine(), -1);
    }

    void searchFindsForwardsBackwardsAndWraps()
    {
        // The word stands at 0 to 2, 6 to 8 and 12 to 14; the numbers below are these places.
        editor()->setPlainText(QStringLiteral("ab xx ab yy ab"));
        m_dock->searchBox()->setText(QStringLiteral("ab"));
        const auto selection = [this] {
            return qMakePair(editor()->textCursor().selectionStart(), editor()->textCursor().selectionEnd());
        };
        QTest::keyClick(editor(), Qt::Key_F3);
        QCOMPARE(selection(), qMakePair(0, 2));
        QTest::keyClick(editor(), Qt::Key_F3);
        QCOMPARE(selection(), qMakePair(6, 8));
        // Two presses in a row: the first goes on to 12 to 14, the second finds nothing further
        // and starts again at the top.
        QTest::keyClick(editor(), Qt::Key_F3);
        QTest::keyClick(editor(), Qt::Key_F3);
        QCOMPARE(selection(), qMakePair(0, 2));  // wrapped
        QTest::keyClick(editor(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(selection(), qMakePair(12, 14));  // backwards, wrapped to the last
        QTest::keyClick(editor(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(selection(), qMakePair(6, 8));

        // A word that is not in the text must leave the selection as it was.
        select(3, 5);
        m_dock->searchBox()->setText(QStringLiteral("zz"));
        m_dock->onMenuSearch();
        QCOMPARE(selection(), qMakePair(3, 5));
        // The start and end of a selection are the same in both directions, so the position is
        // checked too: the cursor must still be at the far end.
        QCOMPARE(editor()->textCursor().position(), 5);
    }

    void ctrlFTakesTheSelectedWord()
    {
        editor()->setPlainText(QStringLiteral("mesh a mesh"));
        select(0, 4);
        // The key does two things: it copies the selected word to the search box and searches on
        // from there, so the selection moves from 0 to 4 on to the second mesh at 7 to 11.
        QTest::keyClick(editor(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(m_dock->searchBox()->text(), QStringLiteral("mesh"));
        QCOMPARE(editor()->textCursor().selectionStart(), 7);
        QCOMPARE(editor()->textCursor().selectionEnd(), 11);
        // The selected word would be overwritten if the key were also typed into the editor.
        QCOMPARE(editor()->toPlainText(), QStringLiteral("mesh a mesh"));
    }

    void undoAndRedoFollowTheEditor()
    {
        QVERIFY(!action("actionUndo")->isEnabled());
        QVERIFY(!action("actionRedo")->isEnabled());
        // Characters typed one after the other are joined into one undo step by the text document,
        // so a single undo removes both.
        QTest::keyClicks(editor(), QStringLiteral("ab"));
        QVERIFY(action("actionUndo")->isEnabled());
        action("actionUndo")->trigger();
        QVERIFY(editor()->toPlainText().isEmpty());
        QVERIFY(!action("actionUndo")->isEnabled());
        QVERIFY(action("actionRedo")->isEnabled());
        action("actionRedo")->trigger();
        QCOMPARE(editor()->toPlainText(), QStringLiteral("ab"));
        QVERIFY(!action("actionRedo")->isEnabled());
    }

    void lineButtonsActOnTheSelectionOnly()
    {
        editor()->setPlainText(QStringLiteral("a\nb"));
        // The cursor stands in a line but nothing is selected, so none of the four may change the
        // text.
        for (const char *name : {"actionComment", "actionCommentOut", "actionRight", "actionLeft"})
            action(name)->trigger();
        QCOMPARE(editor()->toPlainText(), QStringLiteral("a\nb"));
        editor()->selectAll();
        // The selection must survive each action, since the next one works on the same two lines.
        // Indenting puts the tab before the slashes, so the tab is taken off first on the way
        // back.
        action("actionComment")->trigger();
        action("actionRight")->trigger();
        QCOMPARE(editor()->toPlainText(), QStringLiteral("\t//a\n\t//b"));
        action("actionLeft")->trigger();
        action("actionCommentOut")->trigger();
        QCOMPARE(editor()->toPlainText(), QStringLiteral("a\nb"));
    }

    // A script that never ends is stopped by the Stop button or by Escape: the run so far is its
    // one step, the history before it is intact, and the next run works.
    void anEndlessRunStops_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Stop button") << true;
        QTest::newRow("Escape") << false;
    }
    void anEndlessRunStops()
    {
        QFETCH(bool, byButton);
        // Gives the history an entry from before the run, so that the test can tell whether the
        // stop or the undo reaches too far back.
        m_doc->addNull(QStringLiteral("earlier"));
        const int earlier = m_doc->stack()->count();
        QVERIFY(earlier > 0);
        editor()->setPlainText(QStringLiteral("addNode('before');\nwhile (true) {}"));
        QString shownText;
        // Queued before the click below, which does not return until the script has ended. The
        // caption is read first, while the script is still running.
        QTimer::singleShot(300, this, [this, byButton, &shownText] {
            shownText = m_dock->runButton()->text();
            if (byButton)
                QTest::mouseClick(m_dock->runButton(), Qt::LeftButton);
            else
                QTest::keyClick(editor(), Qt::Key_Escape);
        });
        // The same button starts and stops: this click starts the script, and in the button row
        // the timer's click ends it.
        QTest::mouseClick(m_dock->runButton(), Qt::LeftButton);
        QVERIFY(!KZScript::isRunning());
        QCOMPARE(shownText, QStringLiteral("Stop"));
        QCOMPARE(m_dock->runButton()->text(), QStringLiteral("Run"));
        QCOMPARE(pane(), QStringLiteral("The script was stopped."));
        QCOMPARE(editor()->toPlainText(), QStringLiteral("addNode('before');\nwhile (true) {}"));
        // What the script did before it was stopped is kept, as one entry on top of the earlier
        // one.
        QCOMPARE(m_doc->stack()->count(), earlier + 1);
        QCOMPARE(m_doc->stack()->text(earlier), QStringLiteral("code::Evaluate"));
        QVERIFY(kzscripttest::nullNamed(QStringLiteral("before")));
        m_doc->stack()->undo();
        QVERIFY(!kzscripttest::nullNamed(QStringLiteral("before")));
        // Undoing the stopped run goes back just as far as the earlier entry, which stays applied.
        QCOMPARE(m_doc->stack()->index(), earlier);

        run(QStringLiteral("1/3"));
        QCOMPARE(pane(), QStringLiteral("0.333333"));
    }

    void sysOpensTheSystemListAndLettersNarrowIt()
    {
        QTest::keyClicks(editor(), QStringLiteral("SYS."));
        QVERIFY(popup()->isVisible());
        QCOMPARE(m_dock->currentType(), QStringLiteral("System"));
        QCOMPARE(shownEntries().size(), 15);
        // The popup opens with its first row current, so Return could be pressed without an arrow
        // key.
        QCOMPARE(popup()->currentIndex().data().toString(), QStringLiteral("applicationPath"));
        // Sent to the popup and not to the editor, as the popup has the keyboard while it is open.
        // The letter narrows the fifteen entries to the two that begin with m.
        QTest::keyClick(popup(), Qt::Key_M);
        QVERIFY(popup()->isVisible());
        QCOMPARE(shownEntries(), QStringList({"meshAt", "meshCount"}));
        QTest::keyClick(popup(), Qt::Key_Down);
        QTest::keyClick(popup(), Qt::Key_Down);
        QTest::keyClick(popup(), Qt::Key_Down);
        QCOMPARE(popup()->currentIndex().row(), 1);  // Down on the last row stays
        QTest::keyClick(popup(), Qt::Key_Up);
        QTest::keyClick(popup(), Qt::Key_Return);
        QVERIFY(!popup()->isVisible());
        // The typed m is part of the completed word and must not appear twice.
        QCOMPARE(editor()->toPlainText(), QStringLiteral("SYS.meshAt"));
    }

    void theWordBeforeTheDotChoosesTheList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("first");
        // Four words that share one list without being declared in the text.
        for (const char *word : {"vert", "mesh", "poly", "edge"})
            QTest::newRow(word) << QString::fromLatin1(word) << "Mesh" << "valid";
        // The declaration stands two lines above the cursor, so the lines before the current one
        // must be looked through as well.
        QTest::newRow("declared Vector3") << "var p = Vector3(1, 2, 3);\nx = 1;\np" << "Vector3" << "add";
        QTest::newRow("declared new Vector3") << "var p = new Vector3(1, 2, 3);\np" << "new" << "break";
        QTest::newRow("line start") << "a\n" << "Global" << "break";
        QTest::newRow("after a bracket") << "f(" << "Global" << "break";
        QTest::newRow("undeclared") << "q" << "Global" << "break";
    }
    void theWordBeforeTheDotChoosesTheList()
    {
        QFETCH(QString, text);
        QFETCH(QString, list);
        QFETCH(QString, first);
        editor()->setPlainText(text);
        editor()->moveCursor(QTextCursor::End);
        // The popup is expected for each row, since a word that is not known falls back to the
        // Global list.
        QTest::keyClick(editor(), Qt::Key_Period, Qt::NoModifier);
        QVERIFY(popup()->isVisible());
        QCOMPARE(m_dock->currentType(), list);
        // Taking the value by index gives an empty string for an empty list, so the comparison
        // fails cleanly instead of reading past the end.
        QCOMPARE(shownEntries().value(0), first);
        if (list == QLatin1String("Vector3"))
            QCOMPARE(shownEntries().constLast(), QStringLiteral("z"));
    }

    void keysThatCloseOrDoNotOpenThePopup_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("typed");
        QTest::newRow("underscore") << int(Qt::Key_Underscore) << "_";
        QTest::newRow("capital M") << int(Qt::Key_M) << "M";
    }
    void keysThatCloseOrDoNotOpenThePopup()
    {
        QFETCH(int, key);
        QFETCH(QString, typed);
        QTest::keyClicks(editor(), QStringLiteral("SYS."));
        QVERIFY(popup()->isVisible());
        // Built by hand so that key, modifier and text agree, and sent straight to the open popup.
        QKeyEvent press(QEvent::KeyPress, key, typed == QLatin1String("M") ? Qt::ShiftModifier : Qt::NoModifier, typed);
        QApplication::sendEvent(popup(), &press);
        // Unlike a small letter, which narrows the list, these characters close it, and they must
        // still arrive in the editor.
        QVERIFY(!popup()->isVisible());
        QCOMPARE(editor()->toPlainText(), QStringLiteral("SYS.") + typed);
    }

    void typingAndCtrlSpaceOpenNothing()
    {
        QTest::keyClicks(editor(), QStringLiteral("SYS"));
        QVERIFY(!popup()->isVisible());
        QTest::keyClick(editor(), Qt::Key_Space, Qt::ControlModifier);
        // Leaves time for a popup that would be opened from a later event, so that the check does
        // not pass merely by being early.
        QTest::qWait(50);
        QVERIFY(!popup()->isVisible());
        QCOMPARE(editor()->toPlainText(), QStringLiteral("SYS"));
    }

    // The lists are stored with CR LF line ends; the entries carry none of them.
    void listsAreReadFromCrLfResources()
    {
        QFile file(QStringLiteral(":/txt/Resources/keywords/Vector3.txt"));
        // Opened without text mode, which could turn the line ends into plain line breaks and hide
        // what is tested.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("add\r\nangle\r\n"));
        // The test takes ownership of the returned model.
        std::unique_ptr<QStringListModel> list(
            kzcodeeditorwidget::loadCompletionList(QStringLiteral(":/txt/Resources/keywords/Vector3.txt")));
        QCOMPARE(list->stringList().size(), 16);
        // An entry that kept its carriage return would not be equal to the bare word. The last
        // entry also shows that the end of the file adds no empty one.
        QCOMPARE(list->stringList().constFirst(), QStringLiteral("add"));
        QCOMPARE(list->stringList().constLast(), QStringLiteral("z"));
    }

    void aMissingListGivesNoPopup()
    {
        std::unique_ptr<QStringListModel> empty(
            kzcodeeditorwidget::loadCompletionList(QStringLiteral(":/txt/Resources/keywords/Missing.txt")));
        // A missing resource gives a model without rows and not a null pointer, so it can be
        // passed to a completer as it is.
        QCOMPARE(empty->rowCount(), 0);
        QCompleter completer(empty.get());
        KZCodeWidget standalone;
        standalone.setCompleter(&completer);
        standalone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&standalone));
        QTest::keyClicks(&standalone, QStringLiteral("SYS."));
        QVERIFY(!completer.popup()->isVisible());
        QCOMPARE(standalone.toPlainText(), QStringLiteral("SYS."));
        // Detached while both objects are alive; the editor is then destroyed before the
        // completer, and the completer before its model.
        standalone.setCompleter(nullptr);
    }
};

KZ_TEST(tst_KZCodeEditorWidget)
#include "tst_kzcodeeditorwidget.moc"
