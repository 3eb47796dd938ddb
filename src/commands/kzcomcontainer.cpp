#include "commands/kzcomcontainer.h"

#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <QAction>
#include <QWidget>

KZComContainer::KZComContainer(QWidget *parent)
    : QObject(parent)
{
    // The Edit menu's own commands come with their family; none is created yet.
}

KZComContainer::KZComContainer(QWidget *parent, FamilyOnly)
    : QObject(parent)
{
}

QAction *KZComContainer::findCommand(const QString &objectName) const
{
    for (QAction *action : m_commands) {
        if (action->objectName() == objectName)
            return action;
    }
    return nullptr;
}

QWidget *KZComContainer::parentWidget() const
{
    return qobject_cast<QWidget *>(parent());
}

void KZComContainer::registerCommand(QWidget *menu, QAction *action)
{
    if (KZSettings *settings = KZSettings::instance())
        settings->commandActions.append(action);
    if (menu)
        menu->addAction(action);
    if (KZSolution *solution = KZSolution::instance())
        connect(action, &QAction::triggered, solution, [solution, action] { solution->doCommand(action); });
    m_commands.append(action);
}
