#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QToolBar>

class KZTool;
class QAbstractButton;
class QAction;
class QButtonGroup;
class QShortcut;
class kztoolwidget;

// The bar of tool buttons. Its exclusive button group keeps exactly one tool checked; choosing a
// tool by click, shortcut, view icon or programmatically runs onCommandChanged, which shows the
// tool's option page, makes it the current tool, activates it, deactivates every other tool and
// tells the views.
// A tool's key works whether or not its button is shown: Qt answers the key of a shown button
// only, so each tool has a window shortcut mirroring its button's key, enabled while the button is
// not shown (bar hidden, button hidden, or pushed into the bar's overflow). The button's key stays
// the source of truth; the mirrors follow it before each key is matched.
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
    // Brings every tool's mirror shortcut in step with its button: the button's key, enabled while
    // the bar is enabled and the button not shown. Runs before each key is matched.
    void syncShortcuts();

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
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showStyleMenu();

    QButtonGroup *m_buttonGroup = nullptr;  // owned through the Qt parent
    QList<KZTool *> m_tools;                // children of the bar
    QHash<KZTool *, QAction *> m_actions;   // the bar's action of each tool
    // Each tool's mirror shortcut, a child of the window the bar sits in.
    QHash<KZTool *, QPointer<QShortcut>> m_mirrors;
    bool m_rightPressed = false;
    kztoolwidget *m_panel = nullptr;        // not owned
};
