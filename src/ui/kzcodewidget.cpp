/*
 * Edits script text beside a line number gutter, with automatic indents, line comments and a
 * completion popup. A key press first goes past the popup, then the type before the nearest dot is
 * worked out and emitted so that the owner can change the completer's list, and only then is the
 * text edited or the key left to the parent. The completer is borrowed and may be null, so the
 * code checks for it before use. Font, viewport margin and gutter width depend on each other and
 * are renewed together, and the gutter widget hands its painting back to the editor.
 */
#include "ui/kzcodewidget.h"

#include "app/kzutility.h"
#include "script/kzsyntaxhighlighter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

namespace kzcodeedit {

// Smallest and largest pixel size a zoom step reaches.
constexpr int minimumPixelSize = 6;
constexpr int maximumPixelSize = 72;

// Counts tabs up to the first other character, so a line indented with spaces counts as 0.
int leadingTabs(const QString &line)
{
    int count = 0;
    while (count < line.size() && line.at(count) == QLatin1Char('\t'))
        ++count;
    return count;
}

// Only ASCII letters and digits count. An underscore or an accented letter ends the word when
// detectType walks back from a dot.
bool isWordCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

} // namespace kzcodeedit

KZCodeWidget::KZCodeWidget(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // The fixed-pitch font of the system at the editor's pixel size.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(dpiScaled(12));
    setLineWrapMode(QPlainTextEdit::NoWrap);

    // The gutter must exist before applyFont, which sets its geometry by way of
    // updateLineNumberAreaWidth.
    m_lineNumberArea = new LineNumberArea(this);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &KZCodeWidget::updateLineNumberAreaWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &KZCodeWidget::updateLineNumberArea);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &KZCodeWidget::highlightCurrentLine);
    applyFont(font);

    m_highlighter = new KZCodeSyntaxHighlighter(document());
    m_completionTimer = new QTimer(this);
    // Single shot, so each start gives at most one timeout and a further key simply starts the
    // wait anew.
    m_completionTimer->setSingleShot(true);
    connect(m_completionTimer, &QTimer::timeout, this, &KZCodeWidget::onTimeout);
}

// Stops and disconnects the timer first, so that no timeout can reach an editor that is being torn
// down.
KZCodeWidget::~KZCodeWidget()
{
    m_completionTimer->stop();
    m_completionTimer->disconnect();
    delete m_completionTimer;
    m_completionTimer = nullptr;
}

// Whoever changes the font must come through here, because cursor width, tab stops and gutter are
// all measured from it. The cursor covers one average character and a tab four.
void KZCodeWidget::applyFont(const QFont &font)
{
    setFont(font);
    const QFontMetricsF metrics(font);
    const qreal average = metrics.averageCharWidth();
    setCursorWidth(qMax(1, qRound(average)));
    setTabStopDistance(4 * average);
    updateLineNumberAreaWidth(0);
}

QWidget *KZCodeWidget::lineNumberArea() const
{
    return m_lineNumberArea;
}

// Divides the line count by ten to get its digits: 1234 goes to 123, 12 and 1, which makes 4. With
// digits 7 pixels wide and no scaling that is 4 * 7 + 8 = 36, just the minimum, so the gutter
// starts to grow at 10000 lines, where it needs 43.
int KZCodeWidget::lineNumberAreaWidth() const
{
    int digits = 1;
    int count = qMax(1, blockCount());
    while (count >= 10) {
        count /= 10;
        ++digits;
    }
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits + dpiScaled(8);
    return qMax(width, dpiScaled(36));
}

void KZCodeWidget::updateLineNumberAreaWidth(int)
{
    // The left margin keeps the text clear of the gutter, which lies over that strip and is not
    // part of the viewport.
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
    // The gutter follows a change of digits or of the font at once, not only on the next resize.
    const QRect contents = contentsRect();
    m_lineNumberArea->setGeometry(QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
}

// Keeps the gutter in step with the text: a scroll by dy moves its pixels along, and any other
// update repaints only the strip at the same height.
void KZCodeWidget::updateLineNumberArea(const QRect &rect, int dy)
{
    if (dy != 0)
        m_lineNumberArea->scroll(0, dy);
    else
        m_lineNumberArea->update(0, rect.y(), m_lineNumberArea->width(), rect.height());
    // A repaint of the whole viewport can follow a larger change, so the width is measured again.
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

void KZCodeWidget::highlightCurrentLine()
{
    // The band is drawn by paintEvent.
}

// No layout manages the gutter, so after the base class has dealt with the new size it is fitted
// to the full height by hand.
void KZCodeWidget::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect contents = contentsRect();
    m_lineNumberArea->setGeometry(QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
}

// Draws the numbers of the blocks that touch the area to repaint, walking down from the first
// visible one.
void KZCodeWidget::lineNumberAreaPaintEvent(QPaintEvent *event)
{
    QPainter painter(m_lineNumberArea);
    const QPalette palette = QApplication::palette();
    painter.fillRect(event->rect(), palette.color(QPalette::Base).lighter(110));

    QTextBlock block = firstVisibleBlock();
    // Blocks count from 0 and the numbers shown from 1, so block 41 is labelled 42. m_errorLine
    // uses the shown numbering.
    int number = block.blockNumber() + 1;
    // Block geometry is in document coordinates, and the content offset turns it into the
    // viewport's, which the gutter shares vertically.
    int top = static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + static_cast<int>(blockBoundingRect(block).height());
    const int height = fontMetrics().height();
    const int width = m_lineNumberArea->width();
    while (block.isValid() && top <= event->rect().bottom()) {
        // Blocks that are hidden or above the area are not drawn, but they still advance the
        // position and the number below.
        if (block.isVisible() && bottom >= event->rect().top()) {
            if (number == m_errorLine) {
                painter.fillRect(QRect(0, top, width, height), QColor(255, 0, 0));
                painter.setPen(QColor(255, 255, 255));
            } else {
                painter.setPen(palette.color(QPalette::ButtonText).darker(200));
            }
            painter.setFont(font());
            painter.drawText(QRect(0, top, width - dpiScaled(4), height), Qt::AlignRight, QString::number(number));
        }
        block = block.next();
        // The next block starts where this one ends, so only its height has to be asked for.
        top = bottom;
        bottom = top + static_cast<int>(blockBoundingRect(block).height());
        ++number;
    }
}

// Paints the band of the current line and the end mark first, so that the text drawn by the base
// class lies on top of them.
void KZCodeWidget::paintEvent(QPaintEvent *event)
{
    {
        // The enclosing scope ends this painter before the base class opens its own, as only one
        // painter may be active on a widget at a time.
        QPainter painter(viewport());
        painter.save();
        const QPalette palette = QApplication::palette();
        const QRect viewportRect = viewport()->rect();
        // The cursor's rectangle gives the height and position of the line. Stretching it to both
        // edges makes the band.
        QRect band = cursorRect(textCursor());
        band.setLeft(viewportRect.left());
        band.setRight(viewportRect.right());
        painter.fillRect(band, palette.color(QPalette::AlternateBase));

        if (placeholderText().isEmpty()) {
            // This cursor is a copy, so moving it to the end of the document leaves the user's
            // cursor where it is.
            QTextCursor end = textCursor();
            end.movePosition(QTextCursor::End);
            QRect marker = cursorRect(end);
            const QString eof = QStringLiteral("[EOF]");
            // The rectangle is only as wide as the text cursor, so it is widened to hold the whole
            // mark.
            marker.setWidth(QFontMetrics(font()).boundingRect(eof).width());
            painter.setFont(font());
            painter.setPen(palette.color(QPalette::ButtonText).darker(200));
            painter.drawText(marker, Qt::AlignVCenter, eof);
        }
        painter.restore();
    }
    QPlainTextEdit::paintEvent(event);
}

// Takes the number as the gutter shows it, from 1. A value such as -1 matches no line and removes
// the mark.
void KZCodeWidget::setErrorLine(int line)
{
    m_errorLine = line;
    m_lineNumberArea->update();
}

void KZCodeWidget::setHighlighting(bool on)
{
    // Without a document the highlighter clears its colours but stays alive, so it can be attached
    // again later.
    m_highlighter->setDocument(on ? document() : nullptr);
}

// Selects whole lines, given by block numbers from 0, with both ends included.
void KZCodeWidget::selectLines(int first, int last)
{
    QTextCursor cursor = textCursor();
    const QTextBlock firstBlock = document()->findBlockByNumber(first);
    const QTextBlock lastBlock = document()->findBlockByNumber(last);
    cursor.setPosition(firstBlock.position());
    // A block's length counts its line separator, hence the -1: a block at 10 with the text "abc"
    // has length 4 and ends at 13. A selection that reached over the separator would take in the
    // next line at the next indent.
    cursor.setPosition(lastBlock.position() + lastBlock.length() - 1, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

// Shifts each line the selection touches by one tab. The event is the key press behind the call,
// or null from the tool bar. Without a selection the key acts as usual, so Tab just types a tab.
void KZCodeWidget::indentLines(QKeyEvent *event, bool unindent)
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        if (event)
            QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Line numbers are kept instead of positions, because each inserted or removed tab moves the
    // positions of the text behind it while the numbers stay the same.
    const int first = document()->findBlock(cursor.selectionStart()).blockNumber();
    const int last = document()->findBlock(cursor.selectionEnd()).blockNumber();
    // The edit block makes the change of all lines one undo step.
    cursor.beginEditBlock();
    for (int line = first; line <= last; ++line) {
        const QTextBlock block = document()->findBlockByNumber(line);
        cursor.setPosition(block.position());
        if (!unindent) {
            cursor.insertText(QStringLiteral("\t"));
        } else if (!block.text().isEmpty() && block.text().at(0) == QLatin1Char('\t')) {
            // At most one tab goes per call, and a line that starts with anything else stays as it
            // is.
            cursor.deleteChar();
        }
    }
    cursor.endEditBlock();
    selectLines(first, last);
}

// Adds or removes // on each line the selection touches, as one undo step, and selects the lines
// again. As in indentLines, a null event means there is no key to pass on when nothing is
// selected.
void KZCodeWidget::commentLines(QKeyEvent *event, bool remove)
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        if (event)
            QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const int first = document()->findBlock(cursor.selectionStart()).blockNumber();
    const int last = document()->findBlock(cursor.selectionEnd()).blockNumber();
    cursor.beginEditBlock();
    for (int line = first; line <= last; ++line) {
        const QTextBlock block = document()->findBlockByNumber(line);
        const QString text = block.text();
        if (!remove) {
            int blanks = 0;
            while (blanks < text.size() && (text.at(blanks) == QLatin1Char('\t') || text.at(blanks) == QLatin1Char(' ')))
                ++blanks;
            // The marks go behind the indent, so a tab followed by "foo" becomes a tab followed by
            // "//foo".
            cursor.setPosition(block.position() + blanks);
            cursor.insertText(QStringLiteral("//"));
        } else {
            // Looks for the marks behind leading blanks only: "  //a" becomes "  a", while "x //a"
            // is left alone because the x ends the search. The bound keeps the look at the next
            // character inside the text.
            for (int i = 0; i + 1 < text.size(); ++i) {
                const QChar c = text.at(i);
                if (c == QLatin1Char('/') && text.at(i + 1) == QLatin1Char('/')) {
                    cursor.setPosition(block.position() + i);
                    cursor.setPosition(block.position() + i + 2, QTextCursor::KeepAnchor);
                    cursor.removeSelectedText();
                    break;
                }
                if (c != QLatin1Char('\t') && c != QLatin1Char(' '))
                    break;
            }
        }
    }
    cursor.endEditBlock();
    selectLines(first, last);
}

// Starts a line with the tabs of the current one, plus one when that line opens more braces than
// it closes. One tab and "if (a) {" give two tabs, while "} else {" is balanced and keeps its
// indent. Several open braces still add just one tab.
void KZCodeWidget::newLine()
{
    const QString line = textCursor().block().text();
    const int tabs = kzcodeedit::leadingTabs(line);
    const int balance = line.count(QLatin1Char('{')) - line.count(QLatin1Char('}'));
    const int count = balance >= 1 ? tabs + 1 : tabs;
    insertPlainText(QStringLiteral("\n") + QString(count, QLatin1Char('\t')));
}

// Puts a closing brace at the indent of the line whose brace is still open. It returns false
// without changing anything when it does not apply, and the caller then types the brace normally.
bool KZCodeWidget::closeBrace()
{
    QTextCursor cursor = textCursor();
    // The text has one line per block, so a block number serves as an index into the list.
    const QStringList lines = toPlainText().split(QLatin1Char('\n'));
    const int current = cursor.blockNumber();
    int indent = -1;
    int balance = 0;
    // Walks upwards and sums opening minus closing braces until the sum is positive. From below
    // the lines "{", "if (a) {", "b();" and "}" it goes -1, -1, 0 and 1, so the inner pair cancels
    // out and the first line gives the indent.
    for (int i = current - 1; i >= 0; --i) {
        const QString &line = lines.at(i);
        balance += line.count(QLatin1Char('{')) - line.count(QLatin1Char('}'));
        if (balance > 0) {
            const int brace = line.indexOf(QLatin1Char('{'));
            indent = line.left(brace).count(QLatin1Char('\t'));
            break;
        }
    }
    const QString text = cursor.block().text();
    // Only a line made of nothing but tabs is rewritten, so text already typed there is not lost.
    if (indent < 0 || text.isEmpty() || text.count(QLatin1Char('\t')) != text.size())
        return false;
    const int start = cursor.block().position();
    // Replacing the tabs and adding the brace can be undone in one step.
    cursor.beginEditBlock();
    cursor.setPosition(start);
    cursor.setPosition(start + text.size(), QTextCursor::KeepAnchor);
    cursor.insertText(QString(indent, QLatin1Char('\t')) + QLatin1Char('}'));
    cursor.endEditBlock();
    setTextCursor(cursor);
    return true;
}

bool KZCodeWidget::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The keys of the dock (run, search) must reach it even where the main window binds them
        // (Alt+Return is Zen there, F3 the front view): they come to the editor as key presses.
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool alt = key->modifiers() & Qt::AltModifier;
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        if (((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && alt) || key->key() == Qt::Key_F3 ||
            (key->key() == Qt::Key_F && ctrl)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void KZCodeWidget::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // While the popup is open these keys belong to it. Ignoring them lets the completer accept the
    // chosen entry or close the list, instead of the editor indenting or breaking the line.
    if (m_completer && m_completer->popup()->isVisible()) {
        switch (key) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->ignore();
            return;
        default:
            break;
        }
    }
    // Runs before the key is handled, so the completer has the list for the place where the cursor
    // stands now.
    detectType();
    switch (key) {
    case Qt::Key_Backtab:
        indentLines(event, true);
        return;
    case Qt::Key_Tab:
        indentLines(event, false);
        return;
    case Qt::Key_BraceRight:
        if (!closeBrace())
            QPlainTextEdit::keyPressEvent(event);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ensureCursorVisible();
        // Alt+Return is left to the parent dock, which runs the script, so no line break may be
        // inserted here.
        if (event->modifiers() & Qt::AltModifier) {
            event->ignore();
            return;
        }
        newLine();
        return;
    // Left to the parent, where Escape stops a run or clears the output.
    case Qt::Key_Escape:
        event->ignore();
        return;
    case Qt::Key_F:
        if (event->modifiers() & Qt::ControlModifier) {
            event->ignore();
            return;
        }
        break;
    case Qt::Key_F3:
    case Qt::Key_F5:
    case Qt::Key_F7:
        event->ignore();
        return;
    case Qt::Key_Period:
        if (m_completer) {
            // The dot has to be in the text before the type is worked out, as detectType searches
            // for it. Only then is the list of the right type in place, and the empty prefix shows
            // all its entries with the first one chosen.
            QPlainTextEdit::keyPressEvent(event);
            detectType();
            m_completer->setCompletionPrefix(QString());
            m_completer->popup()->setCurrentIndex(m_completer->completionModel()->index(0, 0));
            showCompletionPopup();
            return;
        }
        break;
    default:
        break;
    }
    // With a completer set, Ctrl+Space is taken as a request for completion and types nothing.
    const bool shortcut = (event->modifiers() & Qt::ControlModifier) && key == Qt::Key_Space;
    if (!m_completer || !shortcut)
        QPlainTextEdit::keyPressEvent(event);
    if (m_completer)
        completeAfterKey(event, shortcut);
}

// Brings the completer in line with the word at the cursor after a key was handled, and closes the
// popup when that word has ended. It needs a completer, which the caller checks.
void KZCodeWidget::completeAfterKey(QKeyEvent *event, bool shortcut)
{
    const bool ctrlOrShift = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    // A bare Ctrl or Shift is only the start of a combination and must not close the popup.
    if (ctrlOrShift && event->text().isEmpty())
        return;
    const bool otherModifier = (event->modifiers() != Qt::NoModifier) && !ctrlOrShift;
    const QString prefix = textUnderCursor();
    static const QString endOfWord = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?,./;'[]\\-= ");
    QAbstractItemView *popup = m_completer->popup();
    // Keys without text such as the arrows, another modifier, or a character that ends a word
    // close the list. After "Vec" the list stays, and a ")" typed next closes it. Ctrl+Space skips
    // this test.
    if (!shortcut && (otherModifier || event->text().isEmpty() || prefix.isEmpty() ||
                      endOfWord.contains(event->text().right(1)))) {
        popup->hide();
        m_completionTimer->stop();
        return;
    }
    if (m_completer->completionCount() == 0) {
        popup->hide();
        m_completionTimer->stop();
    }
    // Filtering again only for a changed prefix keeps the row the user has moved to.
    if (prefix != m_completer->completionPrefix()) {
        m_completer->setCompletionPrefix(prefix);
        popup->setCurrentIndex(m_completer->completionModel()->index(0, 0));
        if (m_completer->completionCount() == 0) {
            popup->hide();
            m_completionTimer->stop();
        }
    }
    m_completionTimer->stop();
    if (!popup->isVisible())
        m_completionTimer->start(shortcut ? 0 : 300);
}

void KZCodeWidget::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // The editor's font is pixel-sized: a step is one pixel.
        QFont zoomed = font();
        const int step = event->angleDelta().y() < 0 ? -1 : 1;
        const int size = qBound(kzcodeedit::minimumPixelSize, zoomed.pixelSize() + step, kzcodeedit::maximumPixelSize);
        // At a limit the size does not change, for example 72 + 1 is bounded to 72, and the new
        // measuring is skipped. The sum needs a font set in pixels, since pixelSize() is -1 for
        // one set in points.
        if (size != zoomed.pixelSize()) {
            zoomed.setPixelSize(size);
            applyFont(zoomed);
        }
    }
    QPlainTextEdit::wheelEvent(event);
}

void KZCodeWidget::focusInEvent(QFocusEvent *event)
{
    // A completer serves one widget at a time, so the editor that gets the focus claims it.
    if (m_completer)
        m_completer->setWidget(this);
    if (event->gotFocus())
        emit focusIn();
    QPlainTextEdit::focusInEvent(event);
}

// Does not take ownership. The previous completer must still be alive here, as it is disconnected
// so that its choices no longer reach this editor. Null leaves the editor without completion.
void KZCodeWidget::setCompleter(QCompleter *completer)
{
    if (m_completer)
        m_completer->disconnect(this);
    m_completer = completer;
    if (!m_completer)
        return;
    // A view does not own its delegate, so making it a child of the popup lets it be deleted along
    // with the popup.
    m_completer->popup()->setItemDelegate(new CodePopupItemDelegate(m_completer->popup()));
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    connect(m_completer, QOverload<const QString &>::of(&QCompleter::activated), this,
            &KZCodeWidget::insertCompletion);
}

QString KZCodeWidget::textUnderCursor() const
{
    QTextCursor cursor = textCursor();
    // At the start of a line nothing stands before the cursor, while selecting the word there
    // would pick up the one that follows.
    if (cursor.atBlockStart())
        return QString();
    cursor.select(QTextCursor::WordUnderCursor);
    return cursor.selectedText();
}

// Works out which completion list fits the cursor from the word before the nearest dot to its left
// on the line. Fixed names map directly, other names are looked up in the var declarations above,
// and "Global" is the answer when nothing fits.
void KZCodeWidget::detectType()
{
    const QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    const int p = cursor.positionInBlock();
    QString word;
    int dot = -1;
    for (int i = p - 1; i >= 0; --i) {
        if (line.at(i) == QLatin1Char('.')) {
            dot = i;
            break;
        }
    }
    if (dot >= 0) {
        // Walks back from the dot over word characters. In "  pos.x" the dot is at 5 and the start
        // at 2, which gives "pos". A dot behind a bracket gives an empty word.
        int start = dot;
        while (start > 0 && kzcodeedit::isWordCharacter(line.at(start - 1)))
            --start;
        word = line.mid(start, dot - start);
    }
    QString type;
    if (word == QLatin1String("SYS")) {
        type = QStringLiteral("System");
    } else if (word == QLatin1String("mesh") || word == QLatin1String("vert") || word == QLatin1String("poly") ||
               word == QLatin1String("edge")) {
        type = QStringLiteral("Mesh");
    } else if (word.isEmpty()) {
        type = QStringLiteral("Global");
    } else {
        type = QStringLiteral("Global");
        static const QRegularExpression separators(QStringLiteral("[\t ()]"));
        bool found = false;
        // Searches upwards from the line above the cursor and stops at the first hit, so the
        // nearest declaration wins.
        for (QTextBlock block = cursor.block().previous(); block.isValid() && !found; block = block.previous()) {
            const QStringList tokens = block.text().split(separators, Qt::SkipEmptyParts);
            // The bound keeps i + 3 inside the list, and a line with fewer than four tokens is not
            // searched at all.
            for (int i = 0; i < tokens.size() - 3; ++i) {
                if (tokens.at(i) == QLatin1String("var") && tokens.at(i + 1) == word) {
                    // The type is the third token after var: "var v = Vector3(1)" splits into var,
                    // v, =, Vector3 and 1, which gives Vector3.
                    type = tokens.at(i + 3);
                    found = true;
                    break;
                }
            }
        }
    }
    // Emitted on every call, changed or not. The receiver has to drop repeats and deal with names
    // that have no list.
    emit typeChanged(type);
}

void KZCodeWidget::showCompletionPopup()
{
    m_completionTimer->stop();
    QAbstractItemView *popup = m_completer->popup();
    if (popup->isVisible())
        return;
    QRect r = cursorRect();
    // Makes the popup as wide as its widest entry, with room for a scroll bar.
    r.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    popup->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_completer->complete(r);
    // complete() places the popup itself, so the move must come after it. The cursor's rectangle
    // is in viewport coordinates, so the gutter's width is added to reach those of the editor.
    popup->move(mapToGlobal(QPoint(r.left() + lineNumberAreaWidth() + 1, r.bottom() + 1)));
}

void KZCodeWidget::insertCompletion(const QString &completion)
{
    // The completer may have been claimed by another widget, and then the choice is not meant for
    // this editor.
    if (!m_completer || m_completer->widget() != this)
        return;
    const QString prefix = m_completer->completionPrefix();
    // With the prefix "Ve" the choice "Vector3" has 7 - 2 = 5 characters left, so "ctor3" is
    // inserted. With no prefix the whole entry goes in.
    const int extra = completion.length() - prefix.length();
    QTextCursor cursor = textCursor();
    if (!prefix.isEmpty()) {
        // After typed letters only the missing rest goes in, at the end of the word.
        if (!cursor.atBlockStart())
            cursor.movePosition(QTextCursor::Left);
        // The step to the left puts the cursor inside the typed word, so that the end found is
        // that of this word and not of the next one.
        cursor.movePosition(QTextCursor::EndOfWord);
    }
    cursor.insertText(completion.right(extra));
    setTextCursor(cursor);
}

void KZCodeWidget::completion()
{
    m_completionTimer->stop();
    if (m_completer && !m_completer->popup()->isVisible())
        showCompletionPopup();
}

void KZCodeWidget::onTimeout()
{
    // The popup opens only after "."; the timer's expiry has no effect.
}

// As a child of the editor the gutter is deleted with it, so the pointer stays valid for as long
// as the gutter exists.
LineNumberArea::LineNumberArea(KZCodeWidget *editor)
    : QWidget(editor)
    , m_editor(editor)
{
}

QSize LineNumberArea::sizeHint() const
{
    // Only the width carries meaning, as the editor sets the height together with the geometry.
    return QSize(m_editor->lineNumberAreaWidth(), 0);
}

void LineNumberArea::paintEvent(QPaintEvent *event)
{
    m_editor->lineNumberAreaPaintEvent(event);
}

// Draws the whole row without the base class, so the look depends on the application's font and
// palette alone. Text too long for the row is shortened with dots at its right end.
void CodePopupItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view uses one painter for many rows, so the font and pen set here must not carry over to
    // the next one.
    painter->save();
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const QString text = metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, option.rect.width());
    painter->setFont(font);
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, QApplication::palette().color(QPalette::Window));
        painter->setPen(QColor(0, 255, 255));
    }
    painter->drawText(option.rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

// The 38 extra pixels of width also widen the popup, because showCompletionPopup takes its width
// from the size hints of the rows.
QSize CodePopupItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QStyledItemDelegate::sizeHint(option, index) + QSize(38, 4);
}
