#pragma once

#include "widgets/kzdockwidget.h"

class KZGraphicsScene;
class KZGraphicsView;
class KZNode;
class QAction;
class QMenu;
class QMenuBar;
class QNEBlock;
class QNodesEditor;
class QStackedWidget;
class QVBoxLayout;

// The schematic dock: a small menu bar (Edit: "Delete Block"; View: "Reset") over the view of the
// schematic scene, with the connection editor on the scene. It passes the scene's current node on
// to the main window (change type 4) and shows the port menu of a right-clicked block.
class kzschematicwidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kzschematicwidget(QWidget *parent = nullptr);
    ~kzschematicwidget() override;

    KZGraphicsScene *scene() const { return m_scene; }
    KZGraphicsView *view() const { return m_view; }
    QNodesEditor *editor() const { return m_editor; }
    void setCurrentNode(KZNode *node);

signals:
    void onNodeChanged(KZNode *node, int type);

public slots:
    void onHovered(QAction *action);
    void onMenuDelete();
    void onMenuViewReset();
    void NodeChanged(KZNode *node, int type);
    void showPortMenu(QNEBlock *block);

private:
    QVBoxLayout *m_layout = nullptr;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_editMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_resetAction = nullptr;
    QStackedWidget *m_stack = nullptr;
    KZGraphicsView *m_view = nullptr;
    KZGraphicsScene *m_scene = nullptr;
    QNodesEditor *m_editor = nullptr;
};
