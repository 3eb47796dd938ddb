#pragma once

class QWidget;

// One uniform form row: object name, label (untranslated source text), range, decimals (0 for a
// whole-number box) and step. The attribute pages and the preferences form build their spin-box
// rows from small tables of these, so that a row is one line of data.
struct KZFormRow
{
    const char *name;
    const char *label;
    double min;
    double max;
    int decimals;
    double step;
};

namespace kzform {

// The row's spin box on the parent, without a label: a KZDoubleSpinBox for decimals > 0, else a
// KZSpinBox.
QWidget *makeBox(QWidget *parent, const KZFormRow &row);

} // namespace kzform
