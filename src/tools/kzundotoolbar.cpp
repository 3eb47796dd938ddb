#include "tools/kzundotoolbar.h"

#include "widgets/kzimageutility.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>

KZUndoToolBar::KZUndoToolBar(QWidget *parent)
    : QToolBar(parent)
{
    setObjectName(QStringLiteral("KZUndoToolBar"));
    setContextMenuPolicy(Qt::NoContextMenu);
}

KZUndoToolBar::~KZUndoToolBar() = default;

QIcon KZUndoToolBar::tintedIcon(const QString &path)
{
    return makeTintedIcon(path, QGuiApplication::palette());
}

QIcon KZUndoToolBar::tintedIcon(const QString &path, const QPalette &palette)
{
    return makeTintedIcon(path, palette);
}

void KZUndoToolBar::mousePressEvent(QMouseEvent *event)
{
    m_menuPending = event->button() == Qt::RightButton || event->button() == Qt::BackButton;
}

void KZUndoToolBar::mouseReleaseEvent(QMouseEvent *)
{
    const bool pending = m_menuPending;
    m_menuPending = false;
    if (pending)
        showStyleMenu();
}

void KZUndoToolBar::mouseDoubleClickEvent(QMouseEvent *)
{
    if (!isFloating())
        return;
    setOrientation(orientation() == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal);
    resize(sizeHint());
}

void KZUndoToolBar::showStyleMenu()
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("undoStyleMenu"));
    const char *names[] = {QT_TR_NOOP("IconOnly"), QT_TR_NOOP("TextOnly"), QT_TR_NOOP("TextBesideIcon"),
                           QT_TR_NOOP("TextUnderIcon")};
    for (int style = 0; style < 4; ++style) {
        QAction *action = menu.addAction(tr(names[style]));
        action->setData(style);
        connect(action, &QAction::triggered, this, [this, action] { onContextMenuDone(action); });
    }
    menu.exec(QCursor::pos());
}

void KZUndoToolBar::onContextMenuDone(QAction *action)
{
    if (!action)
        return;
    const auto style = static_cast<Qt::ToolButtonStyle>(action->data().toInt());
    if (style == toolButtonStyle())
        return;
    setToolButtonStyle(style);
    resize(sizeHint());
}
