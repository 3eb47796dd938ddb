#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>

// One option-panel button whose keyboard shortcut the user can set: the button, the tool whose
// page holds it, and the names copied when the item is made (the preferences' key tree and the
// shortcut file key on them). Neither object is owned.
struct KZShortcutItem
{
    KZShortcutItem() = default;
    KZShortcutItem(QAbstractButton *aButton, QObject *aTool)
        : button(aButton)
        , tool(aTool)
        , toolName(aTool ? aTool->objectName() : QString())
        , buttonText(aButton ? aButton->text() : QString())
        , buttonName(aButton ? aButton->objectName() : QString())
    {
    }

    QPointer<QAbstractButton> button;
    QPointer<QObject> tool;
    QString toolName;
    QString buttonText;
    QString buttonName;
};
