#pragma once

#include <QAction>
#include <QList>
#include <QObject>

#include <functional>

class QWidget;

// The container of a menu's command family: it creates the family's commands in menu order, adds
// them to its menu and registers each one. Registration puts the command into the application's
// action list (shortcuts, custom panels, signal blocking while a tool edits), adds it to the menu
// and connects its triggered() first to the command's own doCommand() (run so that running out of
// memory takes the command's steps back and reports it, see kzRunGuardingMemory) and then to the
// document's doCommand(), which remembers it for "Do Last Command" and refreshes the current tool.
//
// KZComContainer itself is the container of the Edit menu's commands; the other families derive
// from it for the shared registration. The container and its commands are children of the menu.
class KZComContainer : public QObject
{
    Q_OBJECT
public:
    explicit KZComContainer(QWidget *parent);

    // The family's commands in order of creation (not owned).
    QList<QAction *> commands() const { return m_commands; }
    // The first command with that object name, or null.
    QAction *findCommand(const QString &objectName) const;

protected:
    // For the other families, which create their own commands.
    struct FamilyOnly
    {
    };
    KZComContainer(QWidget *parent, FamilyOnly);

    // Registers a command with the container's menu (the parent widget).
    template <typename Command>
    void addCommand(Command *command)
    {
        addCommand(parentWidget(), command);
    }
    // Registers a command with the given menu instead (submenus).
    template <typename Command>
    void addCommand(QWidget *menu, Command *command)
    {
        // The command's own operation runs before the document's bookkeeping.
        connect(command, &QAction::triggered, command,
                [command] { runCommand(command, [command] { command->doCommand(); }); });
        registerCommand(menu, command);
    }

    QWidget *parentWidget() const;

private:
    void registerCommand(QWidget *menu, QAction *action);
    // Runs a command's operation; one that runs out of memory is taken back and reported.
    static void runCommand(QAction *action, const std::function<void()> &operation);

    QList<QAction *> m_commands;
};
