/*
 * Fills the Edit menu and wires up what happens when a command is triggered. Each addCommand call
 * ends in registerCommand, which skips the settings, menu or solution if it is null at that
 * moment. On a trigger, runCommand wraps the operation in the memory guard.
 */
#include "commands/kzcomcontainer.h"

#include "commands/kzglobalcommand.h"

#include "scene/kzmemoryguard.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

KZComContainer::KZComContainer(QWidget *parent)
    : QObject(parent)
{
    // The menu already holds Undo and Redo.
    auto *menu = qobject_cast<QMenu *>(parent);
    // Null when the parent is no QMenu; the commands are still added, just without separators.
    if (menu)
        menu->addSeparator();
    addCommand(new ComDoLastCommand(parent));
    addCommand(new ComSelectLastNode(parent));
    addCommand(new ComSelectAll(parent));
    addCommand(new ComUnselectAll(parent));
    addCommand(new ComShowCurrentOnly(parent));
    addCommand(new ComShowAll(parent));
    addCommand(new ComHideAll(parent));
    addCommand(new ComDeleteCurrentNode(parent));
    addCommand(new ComDeleteUnusedShader(parent));
    addCommand(new ComDeleteUnusedTexture(parent));
    addCommand(new ComDeleteNull(parent));
    if (menu)
        menu->addSeparator();
    addCommand(new ComClearBuffer(parent));
}

// The tag selects this empty constructor, so a derived family doesn't also get the Edit commands.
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
    // Qt calls slots in connection order, so this runs after the operation connected in
    // addCommand; the solution as context ends the connection when it is destroyed.
    if (KZSolution *solution = KZSolution::instance())
        connect(action, &QAction::triggered, solution, [solution, action] { solution->doCommand(action); });
    m_commands.append(action);
}

void KZComContainer::runCommand(QAction *action, const std::function<void()> &operation)
{
    // Strips mnemonic markers from a copy, so "&Blur" is reported as "Blur" and the action keeps
    // its text.
    const QString name = action->text().remove(QLatin1Char('&'));
    kzRunGuardingMemory(KZSolution::instance(), tr("Not enough memory to run \"%1\".").arg(name), operation);
}
