/*
 * Builds one row of widgets per axis and keeps all values in those widgets, so the setters and
 * getters are thin wrappers over m_axes. The caller fills in bounds, values and ticks, runs the
 * dialog and reads the fields back. A bound lives only as the text of its button, and a click
 * parses that text into the field. When the user picks World or Local, onSetWorld hands out the
 * dialog itself, so that the receiver can refill it.
 */
#include "widgets/kzalignvertexdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

KZAlignVertexDialog::KZAlignVertexDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi();
}

KZAlignVertexDialog::~KZAlignVertexDialog() = default;

void KZAlignVertexDialog::setupUi()
{
    setObjectName(QStringLiteral("alignvertexDialog"));
    resize(339, 199);
    setWindowTitle(tr("Align Vertex"));
    auto *layout = new QVBoxLayout(this);

    auto *choice = new QHBoxLayout;
    m_world = new QRadioButton(tr("World"), this);
    m_world->setObjectName(QStringLiteral("radio_world"));
    m_world->setChecked(true);
    m_local = new QRadioButton(tr("Local"), this);
    m_local->setObjectName(QStringLiteral("radio_local"));
    choice->addWidget(m_world);
    choice->addWidget(m_local);
    choice->addStretch();
    layout->addLayout(choice);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Apply"), this), 0, 1);
    grid->addWidget(new QLabel(tr("Position"), this), 0, 2);
    grid->addWidget(new QLabel(tr("Min"), this), 0, 3);
    grid->addWidget(new QLabel(tr("Max"), this), 0, 4);
    const char *names[3] = {"X", "Y", "Z"};
    // The index a is 0 for X, 1 for Y and 2 for Z; the setters and getters below rely on this
    // order. Grid row 0 holds the headings, hence a + 1.
    for (int a = 0; a < 3; ++a) {
        const QString axis = QLatin1String(names[a]);
        auto *label = new QLabel(axis, this);
        label->setObjectName(QStringLiteral("label_") + axis);
        Axis &row = m_axes[a];
        row.check = new QCheckBox(this);
        row.check->setObjectName(QStringLiteral("chk_") + axis);
        row.spin = new QDoubleSpinBox(this);
        row.spin->setObjectName(QStringLiteral("spin_") + axis);
        // The field clamps to this range and keeps two decimals by default, so a value set from
        // outside may read back changed: 1.236 becomes 1.24.
        row.spin->setRange(-10000.0, 10000.0);
        row.min = new QPushButton(this);
        row.min->setObjectName(QStringLiteral("btn_min") + axis);
        row.max = new QPushButton(this);
        row.max->setObjectName(QStringLiteral("btn_max") + axis);
        grid->addWidget(label, a + 1, 0);
        grid->addWidget(row.check, a + 1, 1);
        grid->addWidget(row.spin, a + 1, 2);
        grid->addWidget(row.min, a + 1, 3);
        grid->addWidget(row.max, a + 1, 4);
        QPushButton *min = row.min;
        QPushButton *max = row.max;
        // The axis index and the button pointer are captured by value, because both are locals of
        // this loop pass and the click comes long after it.
        connect(min, &QPushButton::clicked, this, [this, a, min] { copyBound(a, min); });
        connect(max, &QPushButton::clicked, this, [this, a, max] { copyBound(a, max); });
    }
    layout->addLayout(grid);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The clicked signal comes from user action and not from setChecked, so filling the dialog
    // from code does not ask for another refill.
    connect(m_world, &QRadioButton::clicked, this, &KZAlignVertexDialog::onGeometryChanged);
    connect(m_local, &QRadioButton::clicked, this, &KZAlignVertexDialog::onGeometryChanged);
}

// The field gets the rounded number on the button, not the exact bound: a minimum of 1.236 shows
// as 1.24 and 1.24 is copied. A button that has no text yet fails to parse, and the field keeps
// its value.
void KZAlignVertexDialog::copyBound(int axis, const QPushButton *button)
{
    bool ok = false;
    const double value = button->text().toDouble(&ok);
    if (ok)
        m_axes[axis].spin->setValue(value);
}

void KZAlignVertexDialog::onGeometryChanged()
{
    // Both buttons lead here after their state has changed, so World's state alone tells the
    // choice: a click on Local sends false.
    if (!m_choiceHidden)
        emit onSetWorld(this, m_world->isChecked());
}

namespace {

QString bound(float value)
{
    return QString::asprintf("%.2f", double(value));
}

} // namespace

void KZAlignVertexDialog::setMinX(float value) { m_axes[0].min->setText(bound(value)); }
void KZAlignVertexDialog::setMinY(float value) { m_axes[1].min->setText(bound(value)); }
void KZAlignVertexDialog::setMinZ(float value) { m_axes[2].min->setText(bound(value)); }
void KZAlignVertexDialog::setMaxX(float value) { m_axes[0].max->setText(bound(value)); }
void KZAlignVertexDialog::setMaxY(float value) { m_axes[1].max->setText(bound(value)); }
void KZAlignVertexDialog::setMaxZ(float value) { m_axes[2].max->setText(bound(value)); }
void KZAlignVertexDialog::setValueX(float value) { m_axes[0].spin->setValue(double(value)); }
void KZAlignVertexDialog::setValueY(float value) { m_axes[1].spin->setValue(double(value)); }
void KZAlignVertexDialog::setValueZ(float value) { m_axes[2].spin->setValue(double(value)); }
void KZAlignVertexDialog::setCheckedX(bool checked) { m_axes[0].check->setChecked(checked); }
void KZAlignVertexDialog::setCheckedY(bool checked) { m_axes[1].check->setChecked(checked); }
void KZAlignVertexDialog::setCheckedZ(bool checked) { m_axes[2].check->setChecked(checked); }
// The value is returned whether or not the axis is ticked, so callers must also ask isCheckedX and
// its siblings.
float KZAlignVertexDialog::valueX() const { return float(m_axes[0].spin->value()); }
float KZAlignVertexDialog::valueY() const { return float(m_axes[1].spin->value()); }
float KZAlignVertexDialog::valueZ() const { return float(m_axes[2].spin->value()); }
bool KZAlignVertexDialog::isCheckedX() const { return m_axes[0].check->isChecked(); }
bool KZAlignVertexDialog::isCheckedY() const { return m_axes[1].check->isChecked(); }
bool KZAlignVertexDialog::isCheckedZ() const { return m_axes[2].check->isChecked(); }

// Still answers once the choice is hidden, with the last state set; World is the initial one.
bool KZAlignVertexDialog::isWorld() const
{
    return m_world->isChecked();
}

void KZAlignVertexDialog::setWorld(bool world)
{
    // Both buttons are blocked because checking one also unchecks the other, which would emit
    // toggled from each.
    const QSignalBlocker blockWorld(m_world);
    const QSignalBlocker blockLocal(m_local);
    m_world->setChecked(world);
    // Qt refuses to uncheck the checked button of an exclusive pair. For world = false the line
    // above therefore changes nothing, and it is checking Local that clears World.
    m_local->setChecked(!world);
}

void KZAlignVertexDialog::hideCoordinateChoice()
{
    m_world->hide();
    m_local->hide();
    // Nothing here resets the flag, so the choice stays hidden for the life of the dialog.
    m_choiceHidden = true;
}
