#pragma once

#include <QCompleter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyledItemDelegate>

class KZCodeSyntaxHighlighter;
class QCompleter;
class QTimer;
class LineNumberArea;

// The script editor: a plain-text edit with a line-number gutter that marks the line of the last
// uncaught exception, a band behind the cursor's line, an "[EOF]" marker after the last character,
// tab indentation (Enter follows braces, a typed "}" re-indents a tab-only line, Tab and Shift+Tab
// act on selected lines) and line comments. Keys of the dock around it (run, search, clear) are
// left unconsumed so that they reach the dock. With a completer attached, typing "." opens its
// popup over the list that the text before the cursor asks for (typeChanged names the list).
class KZCodeWidget : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit KZCodeWidget(QWidget *parent = nullptr);
    ~KZCodeWidget() override;

    int lineNumberAreaWidth() const;
    void lineNumberAreaPaintEvent(QPaintEvent *event);
    QWidget *lineNumberArea() const;

    // 1-based line marked red in the gutter; -1 clears the mark.
    void setErrorLine(int line);
    int errorLine() const { return m_errorLine; }

    // Attaches (true) or detaches (false) the highlighter from the document.
    void setHighlighting(bool on);
    KZCodeSyntaxHighlighter *highlighter() const { return m_highlighter; }

    // Line operations on the selected lines (one undo step); without a selection a given key event
    // is handled as typed and without one nothing happens.
    void indentLines(QKeyEvent *event, bool unindent);
    void commentLines(QKeyEvent *event, bool remove);

    void setCompleter(QCompleter *completer);
    QCompleter *completer() const { return m_completer; }
    QString textUnderCursor() const;
    // Works out the completion list for the cursor's context and emits typeChanged.
    void detectType();
    void showCompletionPopup();

signals:
    void typeChanged(const QString &type);
    void focusIn();

public slots:
    void updateLineNumberAreaWidth(int blockCount);
    void updateLineNumberArea(const QRect &rect, int dy);
    void highlightCurrentLine();
    void insertCompletion(const QString &completion);
    void completion();
    void onTimeout();

protected:
    bool event(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyFont(const QFont &font);
    void newLine();
    bool closeBrace();
    void selectLines(int first, int last);
    void completeAfterKey(QKeyEvent *event, bool shortcut);

    KZCodeSyntaxHighlighter *m_highlighter = nullptr;
    QPointer<QCompleter> m_completer;
    QTimer *m_completionTimer = nullptr;
    LineNumberArea *m_lineNumberArea = nullptr;
    int m_errorLine = -1;
};

// The gutter beside the editor: its width and painting come from the editor.
class LineNumberArea : public QWidget
{
    Q_OBJECT
public:
    explicit LineNumberArea(KZCodeWidget *editor);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KZCodeWidget *m_editor;
};

// Paints the rows of the completion popup: the application font, the text elided to the row, the
// current row in cyan on the window colour.
class CodePopupItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
