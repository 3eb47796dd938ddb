#pragma once

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QToolBar>

class QAction;
class QMenu;
class QMouseEvent;

// One of the four custom panels of the main window ("customPanel1" to "customPanel4"): a tool bar
// that the user fills with registered menu commands. A right (or back) click opens the edit menu,
// which moves or removes the command under the cursor and inserts any menu command after it.
// While floating, the bar draws its own frame and handle strip with a grip and, in vertical
// orientation, a close square, and moves itself when dragged by the strip. The main window fills
// the panels at start-up and stores their commands at close ("panel.ini").
class KZCustomToolbar : public QToolBar
{
    Q_OBJECT
public:
    explicit KZCustomToolbar(QWidget *parent = nullptr);
    ~KZCustomToolbar() override;

    // Fills the edit menu for the bar point: the move and remove entries of the action there (if
    // any), then one submenu per menu command group. Entries carry their target action in data.
    void fillEditMenu(QMenu *menu, const QPoint &barPos);
    // Runs the edit menu modally at the cursor.
    void showEditMenu();
    QAction *actionUnderCursor() const { return m_actionUnderCursor; }

    // The zones of the floating frame, in the bar's coordinates.
    QRect gripZone() const;
    QRect closeSquare() const;   // empty in horizontal orientation
    QRect handleArea() const;
    bool isGripHovered() const { return m_gripHovered; }

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    // Each takes the edit-menu entry that was chosen.
    void onUpActionDone(QAction *entry);
    void onDownActionDone(QAction *entry);
    void onInsertActionDone(QAction *entry);
    void onRemoveActionDone(QAction *entry);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool handlePress(QMouseEvent *event);
    // The entry's target when it is one of this bar's actions (the menu's data is only trusted
    // for live actions of the bar or the registered commands).
    QAction *barActionOf(const QAction *entry) const;
    void shrinkToContents();

    QPointer<QAction> m_actionUnderCursor;
    bool m_dragging = false;
    bool m_menuRequested = false;
    bool m_closePressed = false;
    QPoint m_pressGlobalPos;
    QPoint m_startPos;
    QIcon m_gripIcon;
    QIcon m_closeIcon;
    bool m_gripHovered = false;
    bool m_dark = false;
};
