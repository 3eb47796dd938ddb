/*
 * Tests the editor widget by itself: its gutter, zoom, indentation, comment and brace handling,
 * the keys it leaves to its dock, and the painting of popup rows. Editing tests set a text, place
 * the cursor with placeCursor(), send a key and compare the text and often the cursor positions.
 * Painting tests grab an image and look at pixels, partly through drawsIn(), which compares them
 * with the background that is expected there. The expected colours come from the application's
 * palette, so they follow the style in use.
 */
#include "kztest.h"

#include "app/kzutility.h"
#include "ui/kzcodewidget.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStringListModel>
#include <QTextBlock>
#include <QWheelEvent>

namespace {

// Places the cursor at the position, or selects from anchor to position.
void placeCursor(KZCodeWidget &editor, int anchor, int position)
{
    // The cursor is a copy, so it has to be set again at the end. With equal anchor and position
    // there is no selection.
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// True when some pixel of the rectangle differs from the colour.
bool drawsIn(const QImage &image, const QRect &rect, const QColor &background)
{
    // Cut to the image because pixels outside it cannot be read. A rectangle wholly outside leaves
    // nothing to loop over and gives false, so a check that nothing is drawn would pass without
    // looking at a pixel.
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Compares red, green and blue and leaves the transparency out.
            if (image.pixelColor(x, y).rgb() != background.rgb())
                return true;
        }
    }
    return false;
}

// Sends one wheel event per step, upwards for a positive count and downwards for a negative one;
// 120 is one notch of a common wheel.
void zoom(KZCodeWidget &editor, int steps)
{
    for (int i = 0; i < qAbs(steps); ++i) {
        const int delta = steps < 0 ? -120 : 120;
        // Control is held down, which makes the wheel change the font size instead of scrolling.
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor.viewport(), &wheel);
    }
}

} // namespace

// Each test builds its own editor, so the tests share no state and do not depend on their order.
class tst_KZCodeWidget : public QObject
{
    Q_OBJECT
private slots:
    void anEmptyDocumentShowsLineOneAndTheEndMarkerAtItsStart()
    {
        KZCodeWidget editor;
        editor.resize(300, 200);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The gutter has a least width, so a single digit does not make it narrower than this.
        QVERIFY(editor.lineNumberAreaWidth() >= dpiScaled(36));
        const QImage gutter = editor.lineNumberArea()->grab().toImage();
        const int lineHeight = editor.fontMetrics().height();
        // Must be the same shade that the gutter is filled with; otherwise each pixel would count
        // as drawn and the check for an empty second row would fail.
        const QColor gutterBack = QApplication::palette().color(QPalette::Base).lighter(110);
        QVERIFY(drawsIn(gutter, QRect(0, 0, gutter.width(), lineHeight), gutterBack));
        // One block means one number, so the row below must be plain. The gap of 2 pixels keeps
        // the lower edge of the first row out.
        QVERIFY(!drawsIn(gutter, QRect(0, lineHeight + 2, gutter.width(), lineHeight), gutterBack));

        const QImage view = editor.viewport()->grab().toImage();
        const QRect start = editor.cursorRect(editor.textCursor());
        const int eofWidth = QFontMetrics(editor.font()).boundingRect(QStringLiteral("[EOF]")).width();
        // The cursor's line is filled with this colour, so it and not the base colour is the
        // background around the marker.
        const QColor band = QApplication::palette().color(QPalette::AlternateBase);
        // Starts 2 pixels in, so that the bar of the text cursor is not taken for the marker.
        QVERIFY(drawsIn(view, QRect(start.left() + 2, start.top(), eofWidth - 2, start.height()), band));
        QVERIFY(!drawsIn(view, QRect(start.left() + eofWidth + 4, start.top(), 40, start.height()), band));
    }

    void theGutterGrowsByOneDigitFrom99To100Lines()
    {
        KZCodeWidget editor;
        zoom(editor, 18);  // 30 px: two digits are wider than the least gutter
        // One pixel per step: at a scale of 1 the size goes from 12 to 30.
        QCOMPARE(editor.font().pixelSize(), dpiScaled(12) + 18);
        // 98 line breaks separate 99 lines, the last number with two digits.
        editor.setPlainText(QString(98, QLatin1Char('\n')));
        QCOMPARE(editor.blockCount(), 99);
        const int before = editor.lineNumberAreaWidth();
        QVERIFY(before > dpiScaled(36));
        // The viewport has to begin where the gutter ends, or the numbers would cover the text.
        QCOMPARE(editor.viewport()->x() - editor.contentsRect().left(), before);
        editor.moveCursor(QTextCursor::End);
        editor.insertPlainText(QStringLiteral("\n"));
        QCOMPARE(editor.lineNumberAreaWidth(), before + editor.fontMetrics().horizontalAdvance(QLatin1Char('9')));
        QCOMPARE(editor.viewport()->x() - editor.contentsRect().left(), editor.lineNumberAreaWidth());
    }

    void zoomStaysWithinItsLimits()
    {
        KZCodeWidget editor;
        // 40 steps down would take the size below zero; it stops at 6. The 100 steps up then start
        // from there and stop at 72.
        zoom(editor, -40);
        QCOMPARE(editor.font().pixelSize(), 6);
        zoom(editor, 100);
        QCOMPARE(editor.font().pixelSize(), 72);
    }

    void tabIndentsTheSelectedLinesAsOneStep()
    {
        KZCodeWidget editor;
        editor.setPlainText(QStringLiteral("a\nbb\nccc\nd"));
        // Without a selection Tab is an ordinary character, put in at the cursor and not at the
        // start of the line.
        placeCursor(editor, 1, 1);
        QTest::keyClick(&editor, Qt::Key_Tab);
        QCOMPARE(editor.toPlainText(), QStringLiteral("a\t\nbb\nccc\nd"));
        editor.undo();

        placeCursor(editor, 1, 7);  // from inside line 1 to inside line 3
        QTest::keyClick(&editor, Qt::Key_Tab);
        QCOMPARE(editor.toPlainText(), QStringLiteral("\ta\n\tbb\n\tccc\nd"));
        // The selection is widened to whole lines: three characters for the first with its line
        // break, four for the second and four for the third make 11.
        QCOMPARE(editor.textCursor().anchor(), 0);
        QCOMPARE(editor.textCursor().position(), 11);  // end of "\tccc"
        QTest::keyClick(&editor, Qt::Key_Backtab);
        QCOMPARE(editor.toPlainText(), QStringLiteral("a\nbb\nccc\nd"));
        // Two undo calls for two key presses: each press changed three lines but counts as one
        // step.
        editor.undo();
        QCOMPARE(editor.toPlainText(), QStringLiteral("\ta\n\tbb\n\tccc\nd"));
        editor.undo();
        QCOMPARE(editor.toPlainText(), QStringLiteral("a\nbb\nccc\nd"));
    }

    void shiftTabLeavesSpaceIndentedLinesAlone()
    {
        KZCodeWidget editor;
        editor.setPlainText(QStringLiteral("  a\n    b"));
        // Selects the whole text, nine characters with the line break.
        placeCursor(editor, 0, 9);
        QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(editor.toPlainText(), QStringLiteral("  a\n    b"));
        // A key press that changes nothing must not leave an empty step in the history either.
        QVERIFY(!editor.document()->isUndoAvailable());
    }

    void commentsAreAddedAndRemovedLineByLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("expected");
        // The slashes go behind the leading white space, so the indentation is kept.
        QTest::newRow("after a leading tab") << "\tx = 1;" << false << "\t//x = 1;";
        QTest::newRow("empty line") << "a\n\nb" << false << "//a\n//\n//b";
        QTest::newRow("white space only") << "a\n \t" << false << "//a\n \t//";
        // Slashes that follow code are a remark and not a line taken out, so removing must leave
        // them.
        QTest::newRow("code before //") << "x = 1; // note" << true << "x = 1; // note";
        QTest::newRow("spaces before //") << "  //x = 1;" << true << "  x = 1;";
        QTest::newRow("tab before //") << "\t//x\n//y" << true << "\tx\ny";
        // A line shorter than the two slashes, where a look at the second character would go past
        // the end.
        QTest::newRow("one character") << "/" << true << "/";
    }
    void commentsAreAddedAndRemovedLineByLine()
    {
        QFETCH(QString, text);
        QFETCH(bool, remove);
        QFETCH(QString, expected);
        KZCodeWidget editor;
        editor.setPlainText(text);
        editor.selectAll();
        editor.commentLines(nullptr, remove);
        QCOMPARE(editor.toPlainText(), expected);
        // The selection still covers the whole changed text, so another line command would work on
        // the same lines.
        QCOMPARE(editor.textCursor().selectionStart(), 0);
        QCOMPARE(editor.textCursor().selectionEnd(), expected.size());
    }

    void lineButtonsDoNothingWithoutASelection()
    {
        KZCodeWidget editor;
        editor.setPlainText(QStringLiteral("\ta\nb"));
        // Both commands are tried in both directions; the first line has a tab that could be
        // removed, so doing nothing is a real result.
        editor.commentLines(nullptr, false);
        editor.commentLines(nullptr, true);
        editor.indentLines(nullptr, false);
        editor.indentLines(nullptr, true);
        QCOMPARE(editor.toPlainText(), QStringLiteral("\ta\nb"));
    }

    void enterKeepsTheIndentationAndFollowsBraces_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        // One tab is carried over and the open brace adds another.
        QTest::newRow("ends in {") << "\tif (a) {" << 9 << "\tif (a) {\n\t\t";
        // The braces balance, so the new line gets just the one tab that is carried over.
        QTest::newRow("holds { and }") << "\tf() { x }" << 10 << "\tf() { x }\n\t";
        // The brace counts although it stands to the right of the cursor and moves to the new
        // line, so that line begins with two tabs.
        QTest::newRow("cursor mid-line") << "\tif (a) {" << 2 << "\ti\n\t\tf (a) {";
        // Tabs are carried over and spaces are not, so the new line starts at the margin.
        QTest::newRow("spaces not carried") << "    x" << 5 << "    x\n";
    }
    void enterKeepsTheIndentationAndFollowsBraces()
    {
        QFETCH(QString, line);
        QFETCH(int, position);
        QFETCH(QString, expected);
        KZCodeWidget editor;
        editor.setPlainText(line);
        placeCursor(editor, position, position);
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(editor.toPlainText(), expected);
    }

    void aClosingBraceReindentsOnlyATabOnlyLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("cursor");
        // A block opened at one tab with its content at two; a closing brace belongs at one tab.
        const QString above = QStringLiteral("\tif (a) {\n\t\tb();\n");
        // The two tabs become one tab and the brace, so the text keeps its length and the cursor
        // stays 2 behind the start of the line.
        QTest::newRow("tab-only line") << above + "\t\t" << above.size() + 2 << above + "\t}" << above.size() + 2;
        // The result is the same as above: the tab to the right of the cursor does not stay behind
        // the brace.
        QTest::newRow("cursor between the tabs") << above + "\t\t" << above.size() + 1 << above + "\t}" << above.size() + 2;
        QTest::newRow("line with code") << above + "\t\tx" << above.size() + 3 << above + "\t\tx}" << above.size() + 4;
        // With nothing to close there is no indentation to take over, so the brace is typed as it
        // is.
        QTest::newRow("no open brace") << QString("a();\n\t\t") << 7 << QString("a();\n\t\t}") << 8;
        // An empty line has no tabs to replace, and none are added: the brace lands at the margin.
        QTest::newRow("empty line") << above << above.size() << above + "}" << above.size() + 1;
    }
    void aClosingBraceReindentsOnlyATabOnlyLine()
    {
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(QString, expected);
        QFETCH(int, cursor);
        KZCodeWidget editor;
        editor.setPlainText(text);
        placeCursor(editor, position, position);
        QTest::keyClicks(&editor, QStringLiteral("}"));
        QCOMPARE(editor.toPlainText(), expected);
        QCOMPARE(editor.textCursor().position(), cursor);
    }

    void keysOfTheDockTypeNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier);
        QTest::newRow("Ctrl+F") << int(Qt::Key_F) << int(Qt::ControlModifier);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0;
        QTest::newRow("F7") << int(Qt::Key_F7) << 0;
    }
    void keysOfTheDockTypeNothing()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        KZCodeWidget editor;
        editor.setPlainText(QStringLiteral("abc"));
        // Built by hand so that its accepted flag can be read after sending. Ctrl+F carries a
        // control character as its text, which must not get into the document.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers),
                        key == Qt::Key_F ? QStringLiteral("\x06") : QString());
        QApplication::sendEvent(&editor, &press);
        // A key event starts out accepted, so the editor has to ignore it actively; that is what
        // lets the key go on to the parent widget.
        QVERIFY(!press.isAccepted());
        QCOMPARE(editor.toPlainText(), QStringLiteral("abc"));
    }

    // The current popup row is cyan text on the window colour; other rows get no fill.
    void aSelectedPopupRowIsCyanOnTheWindowColour()
    {
        QStringListModel model({QStringLiteral("meshAt")});
        CodePopupItemDelegate delegate;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 120, 24);
        // Measured against a plain delegate, so the check holds for any font: 38 pixels wider and
        // 4 higher.
        QCOMPARE(delegate.sizeHint(option, model.index(0, 0)),
                 QStyledItemDelegate().sizeHint(option, model.index(0, 0)) + QSize(38, 4));
        const auto render = [&](bool selected) {
            QImage image(120, 24, QImage::Format_ARGB32);
            // Starts fully transparent, so a pixel that was never painted can be told by its zero
            // alpha.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setPen(Qt::black);
            option.state = selected ? QStyle::State_Selected : QStyle::State_None;
            delegate.paint(&painter, option, model.index(0, 0));
            return image;
        };
        const QImage selected = render(true);
        // This point is near the right end, away from the text, so it shows the fill of the row.
        QCOMPARE(selected.pixelColor(110, 2).rgb(), QApplication::palette().color(QPalette::Window).rgb());
        QVERIFY(drawsIn(selected, QRect(4, 0, 60, 24), QApplication::palette().color(QPalette::Window)));
        bool cyan = false;
        // Smoothed letter edges mix the text colour with the background, so one pixel of pure cyan
        // is enough, and the loops end at the first.
        for (int y = 0; y < 24 && !cyan; ++y) {
            for (int x = 4; x < 80 && !cyan; ++x)
                cyan = selected.pixelColor(x, y).rgb() == QColor(0, 255, 255).rgb();
        }
        QVERIFY(cyan);
        QCOMPARE(render(false).pixelColor(110, 2).alpha(), 0);
    }

    void theErrorLineIsMarkedRed()
    {
        KZCodeWidget editor;
        editor.resize(300, 200);
        editor.setPlainText(QStringLiteral("a\nb\nc\nd"));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setErrorLine(3);
        const int lineHeight = editor.fontMetrics().height();
        const QRect third = editor.cursorRect(QTextCursor(editor.document()->findBlockByNumber(2)));
        const QImage gutter = editor.lineNumberArea()->grab().toImage();
        QCOMPARE(gutter.pixelColor(1, third.top() + 1), QColor(255, 0, 0));
        QCOMPARE(gutter.pixelColor(1, third.top() + lineHeight - 1), QColor(255, 0, 0));
        QVERIFY(gutter.pixelColor(1, third.top() - 2) != QColor(255, 0, 0));
        // The value -1 stands for no error line, and the gutter must be repainted without the
        // mark.
        editor.setErrorLine(-1);
        QVERIFY(editor.lineNumberArea()->grab().toImage().pixelColor(1, third.top() + 1) != QColor(255, 0, 0));
    }
};

KZ_TEST(tst_KZCodeWidget)
#include "tst_kzcodewidget.moc"
