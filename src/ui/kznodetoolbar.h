#pragma once

#include <QList>
#include <QToolBar>

class KZNodeToolButton;
class KZNodeToolButtonDroped;
class QAbstractButton;

// The row of small buttons above the node tree. The buttons carry no logic: a click becomes one
// code for the node panel (1 menu, 2 left, 4 right, 8 up, 16 down, 32 bring back, 64 trash,
// 128 clone, 256 toggle expand, 512 freeze), and the panel decides which are enabled.
class KZNodeToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit KZNodeToolBar(QWidget *parent = nullptr);
    ~KZNodeToolBar() override;

    // 1 enables Menu, Clone (and Trash, always on), 2 Left, 4 Right, 8 Up, 16 Down, 32 Bring Back.
    void setButtonFlags(int flags);
    int buttonFlags() const { return m_flags; }
    void setFreezeEnabled(bool enabled);
    // Up, Down, Toggle Expand and Toggle Mod, for the shortcut list.
    QList<QAbstractButton *> shortcutButtons() const;

    KZNodeToolButtonDroped *trashButton() const { return m_trash; }
    KZNodeToolButton *modButton() const { return m_mod; }
    KZNodeToolButton *button(int code) const;

signals:
    void toolBarCliked(int type);
    void modButtonCliked();

private:
    KZNodeToolButton *m_left = nullptr;
    KZNodeToolButton *m_right = nullptr;
    KZNodeToolButton *m_up = nullptr;
    KZNodeToolButton *m_down = nullptr;
    KZNodeToolButton *m_bring = nullptr;
    KZNodeToolButton *m_menu = nullptr;
    KZNodeToolButton *m_clone = nullptr;
    KZNodeToolButton *m_tree = nullptr;
    KZNodeToolButton *m_freeze = nullptr;
    KZNodeToolButton *m_mod = nullptr;
    KZNodeToolButtonDroped *m_trash = nullptr;
    int m_flags = 0;
};
