/*
 * Runs one-line and multi-line texts through the two highlighters and checks the formats they
 * leave on each block's layout. The formats are read from the layout because a highlighter stores
 * its colours there and not in the document's own character formats. Each test builds its own
 * document and highlighter, so the tests share only constants and the application palette. Right
 * after construction the colours are read without an event loop pass, while a later attach or a
 * followed edit needs pending events handled first.
 */
#include "kztest.h"

#include "script/kzsyntaxhighlighter.h"

#include <QGuiApplication>
#include <QPalette>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// The format the highlighter gave the character at position in block.
QTextCharFormat highlightAt(const QTextBlock &block, int position)
{
    const QVector<QTextLayout::FormatRange> ranges = block.layout()->formats();
    for (const QTextLayout::FormatRange &range : ranges) {
        // The range is half open: one that starts at 4 with length 4 covers positions 4 to 7, and
        // 8 is already outside.
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    }
    return QTextCharFormat();
}

QColor colourAt(const QTextBlock &block, int position)
{
    const QTextCharFormat format = highlightAt(block, position);
    // An unset foreground would come back as a default brush, whose colour is a valid black, so
    // the property is tested first and "no colour" becomes an invalid QColor.
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor();
}

// Expected colours are written out as numbers, so changing one in the code highlighter fails here
// until both agree.
const QColor numberColour(224, 180, 255);
const QColor calledColour(140, 223, 255);
const QColor keywordColour(235, 190, 72);
const QColor classColour(139, 223, 79);
const QColor systemColour(255, 160, 32);
const QColor operatorColour(255, 128, 149);
const QColor quoteColour(0, 255, 128);
const QColor commentColour(128, 128, 128);

} // namespace

class tst_KZSyntaxHighlighter : public QObject
{
    Q_OBJECT
private slots:
    // One line each; the character at the given position must carry the colour (an invalid
    // colour: no colour at all).
    void codeLinesAreColouredByTheLastMatchingRule_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("position");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("digit inside a word") << "x2 = 1" << 1 << QColor();
        QTest::newRow("3.14 first digit") << "a = 3.14" << 4 << numberColour;
        QTest::newRow("3.14 point") << "a = 3.14" << 5 << numberColour;
        QTest::newRow("3.14 last digit") << "a = 3.14" << 7 << numberColour;
        QTest::newRow("keyword before blank and (") << "if (a) b" << 0 << keywordColour;
        QTest::newRow("keyword right before (") << "while(a) b" << 0 << keywordColour;
        QTest::newRow("called name") << "foo(1)" << 0 << calledColour;
        QTest::newRow("script class") << "var v = Vector3" << 9 << classColour;
        QTest::newRow("SYS") << "SYS.meshAt" << 0 << systemColour;
        // Position 2 is the first S of the SYS within MYSYSTEM, so a match that ignores word
        // boundaries would colour it.
        QTest::newRow("SYS inside a word") << "MYSYSTEM = 1" << 2 << QColor();
        QTest::newRow("for inside format") << "format = 1" << 0 << QColor();
        QTest::newRow("minus") << "a - b" << 2 << QColor();
        QTest::newRow("star") << "a * b" << 2 << operatorColour;
        QTest::newRow("plus") << "a + b" << 2 << operatorColour;
        QTest::newRow("keyword inside quotes") << "x = \"if while\"" << 5 << quoteColour;
        QTest::newRow("quoted // before the slashes") << "s = \"a // b\"" << 5 << quoteColour;
        // Position 7 is the first slash. The comment rule overrides the quote colour from there
        // on, even over the closing quote at 11.
        QTest::newRow("quoted // from the slashes") << "s = \"a // b\"" << 7 << commentColour;
        QTest::newRow("quoted // to the end") << "s = \"a // b\"" << 11 << commentColour;
        // Position 7 is the x between the two strings: the quote run reaches from the first quote
        // to the last one on the line.
        QTest::newRow("two quotes one run") << "f(\"a\", x, \"b\")" << 7 << quoteColour;
        QTest::newRow("single quotes") << "s = 'abc'" << 5 << quoteColour;
        QTest::newRow("line comment") << "a = 1 // if 2" << 9 << commentColour;
    }
    void codeLinesAreColouredByTheLastMatchingRule()
    {
        QFETCH(QString, line);
        QFETCH(int, position);
        QFETCH(QColor, colour);
        QTextDocument document(line);
        // Declared after the document, so it is destroyed before it.
        KZCodeSyntaxHighlighter highlighter(&document);
        QCOMPARE(colourAt(document.firstBlock(), position), colour);
    }

    void aBlockCommentSpansLinesUntilItsEnd()
    {
        QTextDocument document(QStringLiteral("a = 1 /* one\ntwo\nthree\nfour */ b = 2\nc = 3\nd = 4"));
        document.documentLayout();  // a document reports its edits once it has a layout, as in the editor
        KZCodeSyntaxHighlighter highlighter(&document);
        // Attaching leaves a whole-document pass for the event loop; edits are followed after it.
        QCoreApplication::processEvents();
        // Looks the block up afresh on each call, so the checks after the edit don't rely on a
        // block fetched before it.
        const auto block = [&document](int n) { return document.findBlockByNumber(n); };
        QCOMPARE(colourAt(block(0), 4), numberColour);
        QCOMPARE(colourAt(block(0), 6), commentColour);
        QCOMPARE(colourAt(block(1), 0), commentColour);
        QCOMPARE(colourAt(block(2), 4), commentColour);
        QCOMPARE(colourAt(block(3), 6), commentColour);
        QCOMPARE(colourAt(block(3), 12), numberColour);
        QCOMPARE(colourAt(block(4), 4), numberColour);

        // Without its end the comment runs to the end of the document.
        QTextCursor cursor(block(3));
        // Cursor positions count from the start of the document, hence the block's own offset.
        // Columns 5 and 6 hold the end mark; KeepAnchor selects both.
        cursor.setPosition(block(3).position() + 5);
        cursor.setPosition(block(3).position() + 7, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        QCOMPARE(block(3).text(), QStringLiteral("four  b = 2"));
        // The 2 moved from column 12 to 10 with the removal. Blocks 4 and 5 were not edited
        // themselves; they change colour only because the open comment is carried from block to
        // block.
        QCOMPARE(colourAt(block(3), 10), commentColour);
        QCOMPARE(colourAt(block(4), 4), commentColour);
        QCOMPARE(colourAt(block(5), 0), commentColour);
    }

    void detachingRemovesEveryColourAndAttachingRestoresThem()
    {
        QTextDocument document(QStringLiteral("var a = 3;\n/* c */ SYS"));
        KZCodeSyntaxHighlighter highlighter(&document);
        QVERIFY(!document.firstBlock().layout()->formats().isEmpty());
        highlighter.setDocument(nullptr);
        for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
            QVERIFY(block.layout()->formats().isEmpty());
        highlighter.setDocument(&document);
        // Attaching again only queues the pass, so the colours are back once the events have run.
        QCoreApplication::processEvents();
        QCOMPARE(colourAt(document.firstBlock(), 0), keywordColour);
        QCOMPARE(colourAt(document.lastBlock(), 8), systemColour);
    }

    // The output view: message kinds and the program's names bold in the bright text colour.
    void logLinesShowKindsAndNamesBold()
    {
        QTextDocument document(QStringLiteral("Warning: KZMeshNode failed in kzmainwidget"));
        KZSyntaxHighlighter highlighter(&document);
        const QTextBlock block = document.firstBlock();
        const QColor bright = QGuiApplication::palette().brightText().color();
        // Starts of the message kind, the class name and the lower-case name: "Warning" at 0,
        // "KZMeshNode" at 9, "kzmainwidget" at 30.
        for (int position : {0, 9, 30}) {
            QCOMPARE(highlightAt(block, position).fontWeight(), int(QFont::Bold));
            QCOMPARE(colourAt(block, position), bright);
        }
        QVERIFY(highlightAt(block, 21).fontWeight() != QFont::Bold);  // "failed"
        QVERIFY(highlightAt(block, 7).fontWeight() != QFont::Bold);   // the colon
    }

    void aDarkPaletteShowsQuotesAndCalledNamesInCyan()
    {
        const QPalette before = QGuiApplication::palette();
        QPalette dark = before;
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::Highlight, QColor(10, 80, 200));
        QGuiApplication::setPalette(dark);
        QTextDocument document(QStringLiteral("load(\"a.png\") // note"));
        KZSyntaxHighlighter highlighter(&document);
        // Restored before the first check, because a failing check returns from the function and
        // would leave the dark palette to later tests. The cyan must therefore have been chosen
        // while the highlighter was being built.
        QGuiApplication::setPalette(before);
        const QTextBlock block = document.firstBlock();
        QCOMPARE(colourAt(block, 0), QColor(0, 255, 255));
        QVERIFY(highlightAt(block, 0).fontItalic());
        QCOMPARE(colourAt(block, 6), QColor(0, 255, 255));
        // Position 15 is the second slash of the comment, which is red here and not the grey of
        // the code highlighter.
        QCOMPARE(colourAt(block, 15), QColor(255, 0, 0));
    }
};

// A Q_OBJECT class defined in a .cpp file needs its generated moc code included after the class.
KZ_TEST(tst_KZSyntaxHighlighter)
#include "tst_kzsyntaxhighlighter.moc"
