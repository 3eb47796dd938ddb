#pragma once

#include <QtGlobal>

#include <functional>

class QObject;
class QWidget;

// The kind of field a form row holds.
enum class KZRowKind : quint8 {
    Spin,   // a KZDoubleSpinBox for decimals > 0, else a KZSpinBox
    Check,  // a QCheckBox
    Combo,  // a KZComboBox of the row's items, item i carrying i as its data
};

// One uniform form row: object name, label (untranslated source text), range, decimals (0 for a
// whole-number box), step, and for other kinds than a spin box the kind and a combo's item texts
// (untranslated). The attribute pages and the preferences form build their rows from small tables
// of these, so that a row is one line of data.
struct KZFormRow
{
    const char *name;
    const char *label;
    double min;
    double max;
    int decimals;
    double step;
    KZRowKind kind = KZRowKind::Spin;
    const char *const *items = nullptr;
    int itemCount = 0;
};

namespace kzform {

// The row's spin box on the parent, without a label: a KZDoubleSpinBox for decimals > 0, else a
// KZSpinBox.
QWidget *makeBox(QWidget *parent, const KZFormRow &row);
// The row's field of any kind on the parent, without a label; item texts are translated in the
// context.
QWidget *makeField(QWidget *parent, const KZFormRow &row, const char *context);
// Shows a value in the row's field without running its edit slots: a spin box's value, a check
// box's state (non-zero is checked), a combo's item carrying the value (none: the selection stays).
void setValue(QWidget *field, const KZFormRow &row, double value);
// The value the row's field shows.
double value(const QWidget *field, const KZFormRow &row);
// Calls the slot, while the context lives, when the user commits the field: a spin box's
// editingFinished, a check box's clicked, a combo's index change.
void onCommit(QWidget *field, const KZFormRow &row, QObject *context, const std::function<void()> &slot);
// Calls the slot on every value change of a spin box row (live previews); other kinds: nothing.
void onLive(QWidget *field, const KZFormRow &row, QObject *context, const std::function<void()> &slot);

} // namespace kzform
