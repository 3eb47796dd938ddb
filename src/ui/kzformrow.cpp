/*
 * Turns rows of form data into input fields and gives them one common interface, with each value
 * carried as a double. The row's kind selects the widget in makeField, and the other functions
 * choose their casts by the same kind, so a field must be used with the row it was made from.
 * setValue fills a field without triggering the slots that onCommit attaches, which lets a page
 * load its values without reporting them as edits.
 */
#include "ui/kzformrow.h"

#include "widgets/kzcombobox.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <QtGlobal>

QWidget *kzform::makeBox(QWidget *parent, const KZFormRow &row)
{
    if (row.decimals > 0) {
        auto *box = new KZDoubleSpinBox(parent);
        box->setObjectName(QLatin1String(row.name));
        box->setRange(row.min, row.max);
        box->setDecimals(row.decimals);
        box->setSingleStep(row.step);
        return box;
    }
    auto *box = new KZSpinBox(parent);
    box->setObjectName(QLatin1String(row.name));
    // Fractions in the row's limits are cut off towards zero: 2.9 becomes 2.
    box->setRange(int(row.min), int(row.max));
    // A step below 1 would turn into 0 and stop the arrows from changing the value, so 0.5 counts
    // as 1.
    box->setSingleStep(qMax(1, int(row.step)));
    return box;
}

QWidget *kzform::makeField(QWidget *parent, const KZFormRow &row, const char *context)
{
    switch (row.kind) {
    case KZRowKind::Spin: return makeBox(parent, row);
    case KZRowKind::Check: {
        auto *box = new QCheckBox(parent);
        box->setObjectName(QLatin1String(row.name));
        return box;
    }
    case KZRowKind::Combo: {
        auto *combo = new KZComboBox(parent);
        combo->setObjectName(QLatin1String(row.name));
        // The data equals the index, so setValue and value work with the item's number and not its
        // translated text.
        for (int i = 0; i < row.itemCount; ++i)
            combo->addItem(QCoreApplication::translate(context, row.items[i]), i);
        return combo;
    }
    }
    return nullptr;
}

void kzform::setValue(QWidget *field, const KZFormRow &row, double value)
{
    switch (row.kind) {
    case KZRowKind::Spin:
        // The row's decimals decided which box was made, so the type is tested here. A
        // whole-number box gets the value cut off: 2.7 shows 2.
        if (auto *box = qobject_cast<KZDoubleSpinBox *>(field))
            box->setValueSilently(value);
        else if (auto *box = qobject_cast<KZSpinBox *>(field))
            box->setValueSilently(int(value));
        return;
    case KZRowKind::Check:
        // Check boxes are listened to through clicked(), which setChecked does not emit.
        static_cast<QCheckBox *>(field)->setChecked(value != 0.0);
        return;
    case KZRowKind::Combo: {
        auto *combo = static_cast<QComboBox *>(field);
        // onCommit listens to the index change, which also fires when code selects an item, so it
        // is silenced for this call.
        const QSignalBlocker block(combo);
        const int at = combo->findData(int(value));
        if (at >= 0)
            combo->setCurrentIndex(at);
        return;
    }
    }
}

double kzform::value(const QWidget *field, const KZFormRow &row)
{
    switch (row.kind) {
    case KZRowKind::Spin:
        if (auto *box = qobject_cast<const KZDoubleSpinBox *>(field))
            return box->value();
        if (auto *box = qobject_cast<const KZSpinBox *>(field))
            return box->value();
        return 0.0;
    case KZRowKind::Check: return static_cast<const QCheckBox *>(field)->isChecked() ? 1.0 : 0.0;
    case KZRowKind::Combo: {
        const QVariant data = static_cast<const QComboBox *>(field)->currentData();
        // A combo without a selection has no data and reads as 0, the same as its first item.
        return data.isValid() ? data.toInt() : 0;
    }
    }
    return 0.0;
}

void kzform::onCommit(QWidget *field, const KZFormRow &row, QObject *context, const std::function<void()> &slot)
{
    switch (row.kind) {
    case KZRowKind::Spin:
        // Both spin box classes share this base, so one connection serves either. The signal comes
        // on Enter or loss of focus, not at every step of typing.
        QObject::connect(static_cast<QAbstractSpinBox *>(field), &QAbstractSpinBox::editingFinished, context, slot);
        return;
    case KZRowKind::Check:
        QObject::connect(static_cast<QCheckBox *>(field), &QAbstractButton::clicked, context, slot);
        return;
    case KZRowKind::Combo:
        QObject::connect(static_cast<QComboBox *>(field), QOverload<int>::of(&QComboBox::currentIndexChanged), context,
                         slot);
        return;
    }
}

// The two boxes signal with different argument types, so each needs its own overload; the slot
// takes no argument and reads the field itself if it needs the value.
void kzform::onLive(QWidget *field, const KZFormRow &row, QObject *context, const std::function<void()> &slot)
{
    if (row.kind != KZRowKind::Spin)
        return;
    if (auto *box = qobject_cast<KZDoubleSpinBox *>(field))
        QObject::connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), context, slot);
    else if (auto *box = qobject_cast<KZSpinBox *>(field))
        QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), context, slot);
}
