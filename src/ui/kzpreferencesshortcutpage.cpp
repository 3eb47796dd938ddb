// The Shortcuts page of the preferences dialog: every registered command action, shortcut button
// and tool-panel button in a tree under its group, with a key editor that gives the current row a
// new key sequence at once. Reserved and duplicate sequences are refused.

#include "ui/kzpreferenceswidget.h"

#include "scene/kzsettings.h"
#include "tools/kztool.h"
#include "ui/actiontreedelegate.h"
#include "ui/kzpreferencesform.h"
#include "widgets/kzkeysequenceedit.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Column 2's data: what kind of object the row's column-0 address names.
enum EntryKind { ButtonEntry = 0, ActionEntry = 1, PanelEntry = 2 };

QVariant addressData(const void *object)
{
    return QVariant::fromValue<quint64>(quint64(quintptr(object)));
}

// The arrows with Shift and Ctrl navigate the views, and Enter and Return confirm; none of them
// can be given to a command.
bool isReservedSequence(const QKeySequence &sequence)
{
    static const QList<QKeySequence> reserved = [] {
        QList<QKeySequence> keys;
        for (int modifiers : {0, int(Qt::SHIFT), int(Qt::CTRL), int(Qt::CTRL | Qt::SHIFT)}) {
            for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right})
                keys.append(QKeySequence(modifiers | key));
        }
        keys.append(QKeySequence(Qt::Key_Enter));
        keys.append(QKeySequence(Qt::Key_Return));
        return keys;
    }();
    return reserved.contains(sequence);
}

bool isGroupRow(const QTreeWidgetItem *item)
{
    return item && !item->parent();
}

// The shortcut buttons: the tool bar's tools, then the other registered buttons, each once.
QList<QAbstractButton *> shortcutButtons(const KZSettings &settings)
{
    QList<QAbstractButton *> buttons;
    for (const QPointer<KZTool> &tool : settings.tools) {
        if (tool && !buttons.contains(tool.data()))
            buttons.append(tool.data());
    }
    for (const QPointer<QAbstractButton> &button : settings.shortcutButtons) {
        if (button && !buttons.contains(button.data()))
            buttons.append(button.data());
    }
    return buttons;
}

} // namespace

void kzpreferenceswidget::setupShortcutPage()
{
    QWidget *page = m_form->page_shortcut;
    m_form->action_tree = new QTreeWidget(page);
    m_form->action_tree->setObjectName(QStringLiteral("action_tree"));
    m_form->action_tree->setItemDelegate(new actionTreeDelegate(m_form->action_tree));
    m_form->shortcutColumn->addWidget(m_form->action_tree);

    auto *row = new QHBoxLayout();
    m_form->action_edit = new KZKeySequenceEdit(page);
    m_form->action_edit->setObjectName(QStringLiteral("action_edit"));
    m_form->action_label = new QLabel(page);
    m_form->action_label->setObjectName(QStringLiteral("action_label"));
    m_form->action_clear = new QPushButton(tr("Clear"), page);
    m_form->action_clear->setObjectName(QStringLiteral("action_clear"));
    row->addWidget(m_form->action_edit, 1);
    row->addWidget(m_form->action_label);
    row->addWidget(m_form->action_clear);
    m_form->shortcutColumn->addLayout(row);

    connect(m_form->action_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { onActionsItemChanged(current); });
    connect(m_form->action_edit, &KZKeySequenceEdit::editingFinished, this,
            &kzpreferenceswidget::onKeySequenceChanged);
    connect(m_form->action_clear, &QPushButton::clicked, this, &kzpreferenceswidget::onKeySequenceClear);
}

void kzpreferenceswidget::loadShortcutPage()
{
    QTreeWidget *tree = m_form->action_tree;
    tree->clear();
    m_savedActionKeys.clear();
    m_savedButtonKeys.clear();
    m_groupItemOf.clear();   // its rows went with the old tree
    tree->setColumnCount(3);
    tree->setHeaderLabels({tr(" Name"), tr(" Key"), QString()});
    tree->setColumnWidth(0, 180);
    tree->setColumnWidth(1, 180);
    tree->setColumnWidth(2, 0);
    tree->setAlternatingRowColors(true);
    tree->setAnimated(true);

    const KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;

    // Group rows, in the settings' order; their column-0 data is the group object's address.
    QList<QTreeWidgetItem *> groups;
    QList<QObject *> groupObjects;
    for (const KZActionSource &source : settings->actionSources) {
        auto *item = new QTreeWidgetItem(tree);
        item->setText(0, source.name);
        item->setData(0, Qt::UserRole, addressData(source.owner.data()));
        groups.append(item);
        groupObjects.append(source.owner.data());
    }
    if (groups.isEmpty())
        return;

    const auto addEntry = [](QTreeWidgetItem *parent, const QString &text, const void *object,
                             const QKeySequence &key, const QString &name, int kind) {
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, text);
        item->setData(0, Qt::UserRole, addressData(object));
        item->setText(1, key.toString(QKeySequence::PortableText));
        item->setData(1, Qt::UserRole, key);
        item->setText(2, name);
        item->setData(2, Qt::UserRole, kind);
        return item;
    };

    // Actions go under the group whose object is their parent, else under the last group.
    for (const QPointer<QAction> &pointer : settings->commandActions) {
        QAction *action = pointer.data();
        if (!action)
            continue;
        const int index = groupObjects.indexOf(action->parent());
        QTreeWidgetItem *group = index >= 0 ? groups.at(index) : groups.last();
        addEntry(group, action->text(), action, action->shortcut(), action->objectName(), ActionEntry);
        m_savedActionKeys.insert(action, action->shortcut());
        m_groupItemOf.insert(action, group);
    }

    // Buttons go under the group whose object has their parent's name, else under the last group.
    QHash<QString, QTreeWidgetItem *> buttonRows;
    for (QAbstractButton *button : shortcutButtons(*settings)) {
        const QString parentName = button->parent() ? button->parent()->objectName() : QString();
        QTreeWidgetItem *group = groups.last();
        for (int i = 0; i < groups.size(); ++i) {
            if (groupObjects.at(i) && groupObjects.at(i)->objectName() == parentName) {
                group = groups.at(i);
                break;
            }
        }
        QTreeWidgetItem *row =
            addEntry(group, button->text(), button, button->shortcut(), button->objectName(), ButtonEntry);
        m_savedButtonKeys.insert(button, button->shortcut());
        m_groupItemOf.insert(button, group);
        buttonRows.insert(button->objectName(), row);
    }

    // Tool-panel buttons go under the button of their tool; a tool without a button has no rows.
    for (const KZShortcutItem &entry : settings->panelShortcutItems) {
        QAbstractButton *button = entry.button.data();
        QTreeWidgetItem *owner = buttonRows.value(entry.toolName);
        if (!button || !owner)
            continue;
        auto *item = new QTreeWidgetItem(owner);
        item->setText(0, entry.buttonText);
        item->setData(0, Qt::UserRole, addressData(button));
        item->setText(1, button->shortcut().toString(QKeySequence::PortableText));
        item->setData(1, Qt::UserRole, button->shortcut());
        item->setData(2, Qt::UserRole, int(PanelEntry));
        m_savedButtonKeys.insert(button, button->shortcut());
        m_groupItemOf.insert(button, owner);
    }
}

namespace {

// The live object a row names: its column-0 address is looked up among the registered actions and
// buttons, never dereferenced, so a row whose object has gone names nothing.
QObject *shortcutObjectOf(const QTreeWidgetItem *item)
{
    const KZSettings *settings = KZSettings::instance();
    if (!item || !settings)
        return nullptr;
    const quint64 address = item->data(0, Qt::UserRole).value<quint64>();
    if (address == 0)
        return nullptr;
    const auto matches = [address](const QObject *object) { return object && quint64(quintptr(object)) == address; };
    switch (item->data(2, Qt::UserRole).toInt()) {
    case ActionEntry:
        for (const QPointer<QAction> &action : settings->commandActions) {
            if (matches(action.data()))
                return action.data();
        }
        break;
    case ButtonEntry:
        for (QAbstractButton *button : shortcutButtons(*settings)) {
            if (matches(button))
                return button;
        }
        break;
    case PanelEntry:
        for (const KZShortcutItem &entry : settings->panelShortcutItems) {
            if (matches(entry.button.data()))
                return entry.button.data();
        }
        break;
    default:
        break;
    }
    return nullptr;
}

// Shows the sequence in the row and gives it to the row's object.
void setRowShortcut(QTreeWidgetItem *item, const QKeySequence &sequence)
{
    item->setText(1, sequence.toString(QKeySequence::PortableText));
    item->setData(1, Qt::UserRole, sequence);
    QObject *object = shortcutObjectOf(item);
    if (auto *action = qobject_cast<QAction *>(object))
        action->setShortcut(sequence);
    else if (auto *button = qobject_cast<QAbstractButton *>(object))
        button->setShortcut(sequence);
}

} // namespace

void kzpreferenceswidget::onActionsItemChanged(QTreeWidgetItem *current)
{
    if (!current)
        return;
    KZKeySequenceEdit *edit = m_form->action_edit;
    {
        const QSignalBlocker blocker(edit);
        if (isGroupRow(current)) {
            edit->setKeySequence(QKeySequence());
            edit->setFocus();
            edit->setEnabled(false);
        } else {
            edit->setEnabled(true);
            edit->setKeySequence(current->data(1, Qt::UserRole).value<QKeySequence>());
            edit->setFocus();
        }
    }
    m_form->action_label->clear();
}

void kzpreferenceswidget::onKeySequenceChanged()
{
    QTreeWidgetItem *current = m_form->action_tree->currentItem();
    const KZSettings *settings = KZSettings::instance();
    if (!current || isGroupRow(current) || !settings)
        return;
    const QKeySequence sequence = m_form->action_edit->keySequence();
    if (sequence.isEmpty()) {
        m_form->action_label->clear();
        return;
    }
    if (isReservedSequence(sequence)) {
        const QSignalBlocker blocker(m_form->action_edit);
        m_form->action_edit->clear();
        m_form->action_label->setText(tr("Invalid Keys"));
        return;
    }

    // Buttons, then actions, then tool-panel buttons: a later scan's match replaces an earlier
    // one, so a key both an action and a tool have is reported as the action's.
    QString conflict;
    QString conflictGroup;
    bool found = false;
    const auto take = [&](QObject *object, const QString &text) {
        found = true;
        conflict = text;
        const QTreeWidgetItem *group = m_groupItemOf.value(object);
        conflictGroup = group ? group->text(0) : QString();
    };
    for (QAbstractButton *button : shortcutButtons(*settings)) {
        if (button->shortcut() == sequence) {
            take(button, button->text());
            break;
        }
    }
    for (const QPointer<QAction> &action : settings->commandActions) {
        if (action && action->shortcut() == sequence) {
            take(action.data(), action->text());
            break;
        }
    }
    for (const KZShortcutItem &entry : settings->panelShortcutItems) {
        if (entry.button && entry.button->shortcut() == sequence) {
            take(entry.button.data(), entry.button->text());
            break;
        }
    }
    if (found) {
        m_form->action_label->setText(tr("duplicate: ") + conflictGroup + QStringLiteral(" - ") + conflict);
        return;
    }
    m_form->action_label->setText(tr("OK"));
    setRowShortcut(current, sequence);
}

void kzpreferenceswidget::onKeySequenceClear()
{
    QTreeWidgetItem *current = m_form->action_tree->currentItem();
    if (!current || isGroupRow(current))
        return;
    setRowShortcut(current, QKeySequence());
    {
        const QSignalBlocker blocker(m_form->action_edit);
        m_form->action_edit->clear();
        m_form->action_edit->setFocus();
    }
    m_form->action_label->clear();
}

void kzpreferenceswidget::restoreShortcutKeys()
{
    const KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    for (const QPointer<QAction> &action : settings->commandActions) {
        if (action && m_savedActionKeys.contains(action.data()))
            action->setShortcut(m_savedActionKeys.value(action.data()));
    }
    const auto restore = [this](QAbstractButton *button) {
        if (button && m_savedButtonKeys.contains(button))
            button->setShortcut(m_savedButtonKeys.value(button));
    };
    for (QAbstractButton *button : shortcutButtons(*settings))
        restore(button);
    for (const KZShortcutItem &entry : settings->panelShortcutItems)
        restore(entry.button.data());
}
