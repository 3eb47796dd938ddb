#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

class KZNode;
class KZProject;
class KZSolution;
class KZTreeWidget;
class QAction;
class QCloseEvent;
class QLabel;
class QStyle;
class QTimer;
class QUndoStack;
class kzhistorywidget;
class kzoutputwidget;

// The application's main window. It creates the document (the solution) and owns the undo stack
// the solution pushes to, shows the status messages and is the hub through which a change of the
// current node reaches the panels. The central area stays empty until the view box exists; the
// output and history docks are there from the start.
class kzmainwidget : public QMainWindow
{
    Q_OBJECT
public:
    // style: the application style the start-up code made (not owned; may be null).
    explicit kzmainwidget(QStyle *style = nullptr, QWidget *parent = nullptr);
    ~kzmainwidget() override;

    QUndoStack *undoStack() const { return m_undoStack; }
    QStyle *applicationStyle() const { return m_style; }
    kzoutputwidget *outputWidget() const { return m_outputWidget; }
    kzhistorywidget *historyWidget() const { return m_historyWidget; }

    // Offers the recovery file "_backup_.kzm" of the application folder, left by a crash: Open
    // loads it as an untitled document (then asks whether to remove it), Reset deletes it, Cancel
    // keeps it. True when it was opened.
    bool recoverFiles();
    // The start-up action: reopens the most recent file unless Shift is held or Global/Startup
    // is 0 ("No Action").
    void runStartupAction();
    // The node tree: the scene's hierarchy. It waits for its dock; until then it is a hidden child.
    KZTreeWidget *nodeTreeWidget() const { return m_nodeTree; }
    // The document's scene, created after the solution.
    KZProject *project() const { return m_project.get(); }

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
    // A custom panel was renamed in the preferences (no custom panels yet).
    void onPanelNameChanged(const QString &name, int index);

protected:
    // Asks to save a modified document (Cancel keeps the window open), then saves the preferences.
    void closeEvent(QCloseEvent *event) override;

private:
    // Save prompt for a modified document; false when the window is to stay open.
    bool maybeSave();

    QStyle *m_style = nullptr;
    kzoutputwidget *m_outputWidget = nullptr;
    kzhistorywidget *m_historyWidget = nullptr;
    QUndoStack *m_undoStack = nullptr;
    KZTreeWidget *m_nodeTree = nullptr;
    std::unique_ptr<KZProject> m_project;
    QPointer<QAction> m_doLastCommand;
    QLabel *m_noticeLabel = nullptr;
    QTimer *m_noticeTimer = nullptr;
    QStringList m_recentFiles;
};

// Deletes what outlives the main window, in this order: the document (when the main window did
// not take it along) and the settings, clearing their global pointers. Runs after the event loop.
void releaseSingletons();
