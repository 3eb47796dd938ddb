#pragma once

#include <QHash>
#include <QList>
#include <QToolBar>

class KZTool;
class QAbstractButton;
class QAction;
class QButtonGroup;
class QKeyEvent;
class kztoolwidget;

// The bar of tool buttons. Its exclusive button group keeps exactly one tool checked; choosing a
// tool by click, shortcut, view icon or programmatically runs onCommandChanged, which shows the
// tool's option page, makes it the current tool, activates it, deactivates every other tool and
// tells the views.
class KZToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit KZToolBar(QWidget *parent = nullptr);
    ~KZToolBar() override;

    // The option panel that shows the tools' pages; may stay null.
    void setToolPanel(kztoolwidget *panel);

    // Runs the tool's setup and adds it to the bar, the button group, the settings' tool list and
    // the option panel. Returns the tool.
    KZTool *addTool(KZTool *tool);
    // Connects the group, chooses the first tool and gives every child click focus.
    void finishSetup();
    // Chooses the first tool again (after a file was opened or imported).
    void resetTool();
    // Every tool's deleteGizmos, in bar order.
    void deleteAllGizmos();
    // Chooses the tool whose single-key shortcut the key press matches, for tools whose button
    // Qt cannot see (bar or button hidden). Never consumes the key: always false.
    bool dispatchShortcut(QKeyEvent *event);

    // A bar button shows and hides through its bar action (the bar's layout drives the widget's
    // own visibility).
    void setToolVisible(KZTool *tool, bool visible);
    bool isToolVisible(KZTool *tool) const;

    QList<KZTool *> tools() const { return m_tools; }
    QButtonGroup *buttonGroup() const { return m_buttonGroup; }

signals:
    void commandChanged(KZTool *tool);
    void onSpeech(const QString &text);

public slots:
    void onCommandChanged(QAbstractButton *button);
    // The style menu's choice: the action's data is the Qt::ToolButtonStyle value.
    void onContextMenuDone(QAction *action);
    void onToolButtonStyleChanged(Qt::ToolButtonStyle style);
    void onOrientationChanged(Qt::Orientation orientation);
    void onEnterEditing(bool editing);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showStyleMenu();

    QButtonGroup *m_buttonGroup = nullptr;  // owned through the Qt parent
    QList<KZTool *> m_tools;                // children of the bar
    QHash<KZTool *, QAction *> m_actions;   // the bar's action of each tool
    bool m_rightPressed = false;
    kztoolwidget *m_panel = nullptr;        // not owned
};
