#pragma once

#include "widgets/kzdockwidget.h"

class KZSyntaxHighlighter;
class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QVBoxLayout;

// The output panel: the program's log, one paragraph per logged line, with an Edit menu that
// copies the selection and clears the log. Constructing it makes its view the message handler's
// target; destroying it ends that, so later lines never reach the view.
//
// The view is a plain-text edit: it stays fast with long logs, and the message handler and the
// crash handler read its text.
class kzoutputwidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kzoutputwidget(QWidget *parent = nullptr);
    ~kzoutputwidget() override;

    QPlainTextEdit *textView() const { return m_textEdit; }
    QMenuBar *menuBar() const { return m_menuBar; }
    QAction *copyAction() const { return m_actionCopy; }
    QAction *clearAction() const { return m_actionClear; }

public slots:
    void onHovered(QAction *action);
    void onMenuCrear();
    void onMenuCopy();

private:
    QVBoxLayout *m_layout = nullptr;
    QPlainTextEdit *m_textEdit = nullptr;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_menuEdit = nullptr;
    QAction *m_actionClear = nullptr;
    QAction *m_actionCopy = nullptr;
    KZSyntaxHighlighter *m_highlighter = nullptr;
};
