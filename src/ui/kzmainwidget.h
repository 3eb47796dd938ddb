#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class KZNode;
class KZSolution;
class QAction;
class QLabel;
class QTimer;
class QUndoStack;

// The application's main window. It creates the document (the solution) and owns the undo stack
// the solution pushes to, shows the status messages and is the hub through which a change of the
// current node reaches the panels. The central area stays empty until the view box exists.
class kzmainwidget : public QMainWindow
{
    Q_OBJECT
public:
    explicit kzmainwidget(QWidget *parent = nullptr);
    ~kzmainwidget() override;

    QUndoStack *undoStack() const { return m_undoStack; }

    // The "Do Last Command" action; null until the command families register it.
    QAction *doLastCommandAction() const;
    void setDoLastCommandAction(QAction *action);

    // Shows a status message for 5,000 ms unless it equals the message shown. Level 1 is an error
    // (bold red in the status bar), level 4 a notice (light cyan in the notice area), other
    // levels plain text in the status bar.
    void showStatusMessage(const QString &text, int level);
    // The notice area that level 4 messages go to.
    QLabel *noticeLabel() const { return m_noticeLabel; }

    // Enters a file in the recent-file list (most recent first) and makes it the window's file
    // path; the recovery file "_backup_.kzm" is never entered.
    void addRecentFile(const QString &path);
    QStringList recentFiles() const { return m_recentFiles; }

    // Lets every tool create its overlay gizmos (the renderer exists now).
    void createToolGizmos();

public slots:
    // Makes a node current across the panels: type 0 a scene node, 5 a bone.
    void onNodeChanged(KZNode *node, int type);
    void onUndoIndexChanged(int index);

private:
    QUndoStack *m_undoStack = nullptr;
    QPointer<QAction> m_doLastCommand;
    QLabel *m_noticeLabel = nullptr;
    QTimer *m_noticeTimer = nullptr;
    QStringList m_recentFiles;
};
