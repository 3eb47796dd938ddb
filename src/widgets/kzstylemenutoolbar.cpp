/*
 * Arms a flag on a right or back press and, on the next release, runs a modal menu of four button
 * styles whose pick restyles the bar. The menu hands its entry to a callback and a separate static
 * function sets the style, so a tool bar of another class can use both.
 */
#include "widgets/kzstylemenutoolbar.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>

KZStyleMenuToolBar::KZStyleMenuToolBar(const QString &menuName, QWidget *parent)
    : QToolBar(parent)
    , m_menuName(menuName)
{
    setContextMenuPolicy(Qt::NoContextMenu);
}

KZStyleMenuToolBar::~KZStyleMenuToolBar() = default;

void KZStyleMenuToolBar::execStyleMenu(QWidget *parent, const QString &menuName, const QString &styleSheet,
                                       const std::function<void(QAction *)> &chosen)
{
    QMenu menu(parent);
    if (!menuName.isEmpty())
        menu.setObjectName(menuName);
    if (!styleSheet.isEmpty())
        menu.setStyleSheet(styleSheet);
    const char *names[] = {QT_TR_NOOP("IconOnly"), QT_TR_NOOP("TextOnly"), QT_TR_NOOP("TextBesideIcon"),
                           QT_TR_NOOP("TextUnderIcon")};
    // The index doubles as the Qt::ToolButtonStyle value, 0 for icon only up to 3 for text under
    // icon, so the names must keep the enum's order.
    for (int style = 0; style < 4; ++style) {
        QAction *action = menu.addAction(tr(names[style]));
        action->setData(style);
        QObject::connect(action, &QAction::triggered, parent, [chosen, action] { chosen(action); });
    }
    // exec() blocks until the menu closes, so the stack menu and its actions outlive the callback.
    menu.exec(QCursor::pos());
}

void KZStyleMenuToolBar::applyStyleChoice(QToolBar *bar, QAction *action)
{
    if (!bar || !action)
        return;
    const auto style = static_cast<Qt::ToolButtonStyle>(action->data().toInt());
    if (style == bar->toolButtonStyle())
        return;
    bar->setToolButtonStyle(style);
    bar->resize(bar->sizeHint());
}

void KZStyleMenuToolBar::onContextMenuDone(QAction *action)
{
    applyStyleChoice(this, action);
}

void KZStyleMenuToolBar::mousePressEvent(QMouseEvent *event)
{
    m_menuPending = event->button() == Qt::RightButton || event->button() == Qt::BackButton;
}

void KZStyleMenuToolBar::mouseReleaseEvent(QMouseEvent *)
{
    const bool pending = m_menuPending;
    // Cleared before the menu's nested event loop runs, so no stale flag remains for a later
    // release.
    m_menuPending = false;
    if (pending)
        execStyleMenu(this, m_menuName, QString(), [this](QAction *action) { onContextMenuDone(action); });
}

void KZStyleMenuToolBar::mouseDoubleClickEvent(QMouseEvent *)
{
    if (!isFloating())
        return;
    setOrientation(orientation() == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal);
    resize(sizeHint());
}
