#pragma once

#include "widgets/kzdockwidget.h"

#include <QHash>
#include <QTextEdit>

class KZCodeWidget;
class QAction;
class QCompleter;
class QLineEdit;
class QMenu;
class QSplitter;
class QStringListModel;
class QToolBar;
class QToolButton;
class QVBoxLayout;

// The read-only pane under the script editor: what a script prints, its result or its uncaught
// exception with the backtrace. Everything is appended as plain text.
class KZCodeDebugWidget : public QTextEdit
{
    Q_OBJECT
public:
    explicit KZCodeDebugWidget(QWidget *parent = nullptr);
};

// The code editor dock: a tool bar over the script editor and its output pane. Run hands the whole
// text to the script runner as one undoable step and shows the output; while a run is in progress
// Run becomes Stop. The dock owns the completion lists and the completer of the editor.
class kzcodeeditorwidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kzcodeeditorwidget(QWidget *parent = nullptr);
    ~kzcodeeditorwidget() override;

    KZCodeWidget *editor() const { return m_editor; }
    KZCodeDebugWidget *output() const { return m_output; }
    QLineEdit *searchBox() const { return m_searchBox; }
    QToolBar *toolBar() const { return m_toolBar; }
    QCompleter *completer() const { return m_completer; }
    QString currentType() const { return m_currentType; }
    // The tool bar's button of the Run action (it reads "Stop" during a run).
    QToolButton *runButton() const;

    // A string-list model of the resource's lines; an empty model when it cannot be opened.
    static QStringListModel *loadCompletionList(const QString &path);

signals:
    // A run started (true) or ended (false).
    void runningChanged(bool running);

public slots:
    void onMenuMenu();
    void onMenuUndo();
    void onMenuRedo();
    void onMenuRun();
    void onMenuClear();
    void onMenuComment();
    void onMenuCommentOut();
    void onMenuIndentRight();
    void onMenuIndentLeft();
    void onMenuSearch();
    void onMenuHighlight();
    void onUpdateUndo(bool flag);
    void onUpdateRedo(bool flag);
    void onFocus();
    void searchText();
    void onChangeType(const QString &type);
    void setCompModel(const QString &type);

protected:
    // The dock's keys (run, search) reach it from the search box too, even where the main window
    // binds them.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildToolBar();
    QAction *makeAction(const char *name, const char *icon, const QString &text);
    void createCompleter(const QString &type);
    void appendParagraph(const QString &text);

    QWidget *m_contents = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_actionUndo = nullptr;
    QAction *m_actionRedo = nullptr;
    QAction *m_actionRun = nullptr;
    QAction *m_actionClear = nullptr;
    QAction *m_actionComment = nullptr;
    QAction *m_actionCommentOut = nullptr;
    QAction *m_actionRight = nullptr;
    QAction *m_actionLeft = nullptr;
    QAction *m_actionSearch = nullptr;
    QAction *m_actionHighlight = nullptr;
    QLineEdit *m_searchBox = nullptr;
    QToolBar *m_toolBar = nullptr;
    KZCodeWidget *m_editor = nullptr;
    KZCodeDebugWidget *m_output = nullptr;
    QSplitter *m_splitter = nullptr;
    QCompleter *m_completer = nullptr;
    QHash<QString, QStringListModel *> m_completionModels;
    QString m_currentType;
    bool m_running = false;

    static bool highlightEnabled;
};
