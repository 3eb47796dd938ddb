#pragma once

#include <QToolBar>

#include <functional>

class QAction;

// A tool bar whose right (or back) press followed by the release opens the button-style menu, and
// whose double-click swaps the orientation while it floats. Qt's own context menu is off, so the
// bar's press and release replace it. The environment and undo bars are of this kind; the tool bar
// shares the menu only.
class KZStyleMenuToolBar : public QToolBar
{
    Q_OBJECT
public:
    // menuName: the style menu's object name.
    explicit KZStyleMenuToolBar(const QString &menuName, QWidget *parent = nullptr);
    ~KZStyleMenuToolBar() override;

    bool isMenuPending() const { return m_menuPending; }

    // Runs the style menu at the cursor: IconOnly, TextOnly, TextBesideIcon and TextUnderIcon, each
    // entry's data the Qt::ToolButtonStyle value. The triggered entry goes to `chosen`.
    static void execStyleMenu(QWidget *parent, const QString &menuName, const QString &styleSheet,
                              const std::function<void(QAction *)> &chosen);
    // Gives the bar the style in the action's data and fits the bar to it; the style in use does
    // nothing.
    static void applyStyleChoice(QToolBar *bar, QAction *action);

public slots:
    // The chosen style-menu entry: its data is the Qt::ToolButtonStyle value.
    void onContextMenuDone(QAction *action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString m_menuName;
    bool m_menuPending = false;
};
