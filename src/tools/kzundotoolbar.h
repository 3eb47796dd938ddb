#pragma once

#include <QPalette>
#include <QToolBar>

class QIcon;

// The small bar of Undo, Redo and "Do Last Command". A right (or back) press followed by the
// release opens the button-style menu; a double-click on the floating bar swaps its orientation.
// Qt's own context menu is off, so the bar's press and release replace it.
class KZUndoToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit KZUndoToolBar(QWidget *parent = nullptr);
    ~KZUndoToolBar() override;

    // The shape of the image file in the palette's text colour, bright text while active and a
    // half-and-half blend of window and text while disabled.
    static QIcon tintedIcon(const QString &path);
    static QIcon tintedIcon(const QString &path, const QPalette &palette);

    bool isMenuPending() const { return m_menuPending; }

public slots:
    // The chosen action's data is the Qt::ToolButtonStyle value.
    void onContextMenuDone(QAction *action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void showStyleMenu();

    bool m_menuPending = false;
};
