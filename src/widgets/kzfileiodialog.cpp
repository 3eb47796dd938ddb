/*
 * Gives callers a plain interface to the options of a generated form. Getters and setters go
 * straight to the form's controls, which are the only place the values are held, so a value set
 * before the dialog runs is what the user sees and what is read back unless edited. Rows can be
 * hidden or added before the dialog is shown, and adding one may raise the fixed height.
 */
#include "widgets/kzfileiodialog.h"

#include "ui_kzfileiodialog.h"

#include "app/kzutility.h"

#include <QLabel>

kzfileiodialog::kzfileiodialog(QWidget *parent)
    : QDialog(parent)
    , m_form(new Ui::KZIODialog)
{
    m_form->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Has to follow setupUi, since the size being scaled is the one the form sets.
    setFixedSize(dpiScaled(width()), dpiScaled(height()));
}

kzfileiodialog::~kzfileiodialog() = default;

void kzfileiodialog::prependTitle(const QString &text)
{
    // Works on the current title, so a second call puts its text in front of the first one.
    setWindowTitle(text + QLatin1Char(' ') + windowTitle());
}

void kzfileiodialog::addRow(const QString &text, QWidget *widget)
{
    if (!widget)
        return;
    auto *label = new QLabel(text, this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QGridLayout *grid = m_form->gridLayout;
    // Rows count from 0, so the row count is the index of the first free row: with 9 rows the new
    // one gets index 9.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(widget, row, 1);
    m_rowLabels.insert(widget, label);
    fitHeight();
}

// Only ever grows the dialog. If the layout needs 420 and the height is 380 it becomes 420, while
// a need of 300 changes nothing.
void kzfileiodialog::fitHeight()
{
    // The size is fixed; callers with many rows of their own still get every row at its height.
    const int needed = layout()->minimumSize().height();
    if (needed > height())
        setFixedHeight(needed);
}

QLabel *kzfileiodialog::labelOf(const QWidget *widget) const
{
    // The widget serves only as a lookup key and is not accessed.
    return m_rowLabels.value(widget, nullptr);
}

float kzfileiodialog::scale() const
{
    return float(m_form->spin_scale->value());
}

void kzfileiodialog::setScale(double scale)
{
    // The spin box limits the value to its own range, so scale() can return something other than
    // what was set.
    m_form->spin_scale->setValue(scale);
}

bool kzfileiodialog::reverseX() const
{
    return m_form->X_checkBox->isChecked();
}

void kzfileiodialog::setReverseX(bool on)
{
    m_form->X_checkBox->setChecked(on);
}

bool kzfileiodialog::reverseY() const
{
    return m_form->Y_checkBox->isChecked();
}

void kzfileiodialog::setReverseY(bool on)
{
    m_form->Y_checkBox->setChecked(on);
}

bool kzfileiodialog::reverseZ() const
{
    return m_form->Z_checkBox->isChecked();
}

void kzfileiodialog::setReverseZ(bool on)
{
    m_form->Z_checkBox->setChecked(on);
}

bool kzfileiodialog::reverseV() const
{
    return m_form->V_checkBox->isChecked();
}

void kzfileiodialog::setReverseV(bool on)
{
    m_form->V_checkBox->setChecked(on);
}

bool kzfileiodialog::reverseFace() const
{
    return m_form->check_revFace->isChecked();
}

void kzfileiodialog::setReverseFace(bool on)
{
    m_form->check_revFace->setChecked(on);
}

bool kzfileiodialog::freezeMods() const
{
    return m_form->check_freeze->isChecked();
}

void kzfileiodialog::setFreezeMods(bool on)
{
    m_form->check_freeze->setChecked(on);
}

bool kzfileiodialog::viewNodesOnly() const
{
    return m_form->check_viewonly->isChecked();
}

void kzfileiodialog::setViewNodesOnly(bool on)
{
    m_form->check_viewonly->setChecked(on);
}

// Hiding a row does not reset it: scale() still returns the value of the hidden spin box. The same
// holds for the other rows, so a caller that hides one should not read it as a choice of the user.
void kzfileiodialog::showScale(bool show)
{
    m_form->label_scale->setVisible(show);
    m_form->spin_scale->setVisible(show);
}

void kzfileiodialog::showReverseX(bool show)
{
    m_form->label_x->setVisible(show);
    m_form->X_checkBox->setVisible(show);
}

void kzfileiodialog::showReverseY(bool show)
{
    m_form->label_y->setVisible(show);
    m_form->Y_checkBox->setVisible(show);
}

void kzfileiodialog::showReverseZ(bool show)
{
    m_form->label_z->setVisible(show);
    m_form->Z_checkBox->setVisible(show);
}

void kzfileiodialog::showReverseV(bool show)
{
    m_form->label_v->setVisible(show);
    m_form->V_checkBox->setVisible(show);
}

void kzfileiodialog::showReverseFace(bool show)
{
    m_form->label_rev->setVisible(show);
    m_form->check_revFace->setVisible(show);
}

void kzfileiodialog::showUndoWarning(bool show)
{
    // This row is a label alone, with no control and no value to read.
    m_form->label_alert->setVisible(show);
}

void kzfileiodialog::hideNodeOptions()
{
    // The casts give labels and check boxes one common type, which the braced list needs. The
    // check boxes keep their state while hidden.
    for (QWidget *widget : {static_cast<QWidget *>(m_form->label_freeze), static_cast<QWidget *>(m_form->label_visible),
                            static_cast<QWidget *>(m_form->check_freeze),
                            static_cast<QWidget *>(m_form->check_viewonly)})
        widget->setVisible(false);
}
