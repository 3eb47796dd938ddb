/*
 * Passes the base the name of its style menu and sends both tintedIcon overloads to
 * makeTintedIcon, the shorter one with the application's palette at the time of the call.
 */
#include "tools/kzundotoolbar.h"

#include "widgets/kzimageutility.h"

#include <QGuiApplication>
#include <QIcon>

KZUndoToolBar::KZUndoToolBar(QWidget *parent)
    : KZStyleMenuToolBar(QStringLiteral("undoStyleMenu"), parent)
{
    setObjectName(QStringLiteral("KZUndoToolBar"));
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
