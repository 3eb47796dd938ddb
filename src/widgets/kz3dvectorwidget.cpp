/*
 * Keeps the light ball, the angle and colour spin boxes and the outline slider in step and passes
 * edits to the solution. The ball holds the current angles and colour. A typed angle goes to the
 * ball, whose signal then brings it back to the spins and on to the solution. A typed colour has
 * to be sent to the solution directly, because the ball's setColor emits nothing. The solution is
 * looked up at each use, and with no instance the controls still follow each other.
 */
#include "widgets/kz3dvectorwidget.h"

#include "scene/kzsolution.h"
#include "widgets/kz3dvectorcontrol.h"
#include "widgets/kzspinbox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The start value is set before the constructor makes its connections, so it does not run
// onUpdateColorSpin.
KZSpinBox *makeColorSpin(const QString &name, QWidget *parent)
{
    auto *spin = new KZSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, 255);
    spin->setValue(154);
    return spin;
}

KZDoubleSpinBox *makeAngleSpin(const QString &name, QWidget *parent)
{
    auto *spin = new KZDoubleSpinBox(parent);
    spin->setObjectName(name);
    // With no decimals the box rounds what it is given: a yaw of 11.5 from a drag is held here as
    // a whole degree, while the ball keeps the fraction.
    spin->setDecimals(0);
    spin->setRange(-180.0, 180.0);
    return spin;
}

} // namespace

KZ3DVectorWidget::KZ3DVectorWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("Frame"));
    m_ball = new KZ3DVectorControl(this);
    m_ball->setObjectName(QStringLiteral("frame"));
    m_spinY = makeAngleSpin(QStringLiteral("spin_Y"), this);
    m_spinX = makeAngleSpin(QStringLiteral("spin_X"), this);
    m_spinR = makeColorSpin(QStringLiteral("spin_R"), this);
    m_spinB = makeColorSpin(QStringLiteral("spin_B"), this);
    m_spinG = makeColorSpin(QStringLiteral("spin_G"), this);
    m_outline = new QSlider(Qt::Horizontal, this);
    m_outline->setObjectName(QStringLiteral("outline_slider"));
    m_outline->setRange(0, 499);
    m_outline->setValue(100);
    m_outline->setTickPosition(QSlider::TicksBelow);

    auto *angles = new QVBoxLayout;
    angles->addWidget(m_spinY);
    angles->addWidget(m_spinX);
    auto *top = new QHBoxLayout;
    top->addWidget(m_ball);
    top->addLayout(angles);
    auto *colors = new QGridLayout;
    const QList<QPair<QString, KZSpinBox *>> rows = {
        {QStringLiteral("R"), m_spinR}, {QStringLiteral("G"), m_spinG}, {QStringLiteral("B"), m_spinB}};
    // Each channel takes two columns of one row, so G (i = 1) has its label in column 2 and its
    // spin in column 3.
    for (int i = 0; i < rows.size(); ++i) {
        auto *label = new QLabel(rows.at(i).first, this);
        label->setObjectName(QStringLiteral("label_") + rows.at(i).first);
        colors->addWidget(label, 0, 2 * i);
        colors->addWidget(rows.at(i).second, 0, 2 * i + 1);
    }
    auto *outline = new QHBoxLayout;
    outline->addWidget(new QLabel(tr("OutLine"), this));
    outline->addWidget(m_outline);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addLayout(colors);
    layout->addLayout(outline);

    // Connected after the ranges and start values are set, so that building the widget sends
    // nothing to the solution.
    connect(m_ball, &KZ3DVectorControl::onUpdateVector, this, &KZ3DVectorWidget::onUpdateVector);
    connect(m_ball, &KZ3DVectorControl::onUpdateColor, this, &KZ3DVectorWidget::onUpdateColor);
    for (KZDoubleSpinBox *spin : {m_spinX, m_spinY})
        connect(spin, &QDoubleSpinBox::textChanged, this,
                &KZ3DVectorWidget::onUpdateSpin);
    for (KZSpinBox *spin : {m_spinR, m_spinG, m_spinB})
        connect(spin, &QSpinBox::textChanged, this,
                &KZ3DVectorWidget::onUpdateColorSpin);
    connect(m_outline, &QSlider::valueChanged, this, &KZ3DVectorWidget::onOutlineValueChanged);

    // The ball shows the spins' colour; the angle spins show the ball's angles.
    m_ball->setColor(QColor(m_spinR->value(), m_spinG->value(), m_spinB->value()));
    m_spinX->setValueSilently(m_ball->yaw());
    // The ball starts at pitch -10, which reads as 10 here.
    m_spinY->setValueSilently(-m_ball->pitch());
}

KZ3DVectorWidget::~KZ3DVectorWidget() = default;

// Takes the ball's (yaw, pitch, 0). For (10, -10, 0) both spins show 10, while the solution gets
// the unflipped 10, -10, 0.
void KZ3DVectorWidget::onUpdateVector(zvm::Vector3 *value)
{
    // A plain setValue would emit textChanged and send the angles round again through
    // onUpdateSpin.
    m_spinX->setValueSilently(value->x);
    m_spinY->setValueSilently(-value->y);
    m_spinX->update();
    m_spinY->update();
    if (KZSolution *solution = KZSolution::instance()) {
        const float angles[3] = {value->x, value->y, 0.0f};
        solution->setLightRotation(angles);
    }
}

void KZ3DVectorWidget::onUpdateSpin()
{
    // Both spins are read whichever one changed. The order is yaw, pitch, and the minus undoes the
    // flip made in onUpdateVector.
    const float angles[2] = {static_cast<float>(m_spinX->value()), static_cast<float>(-m_spinY->value())};
    // The ball's signal passes the angles on to the solution.
    m_ball->setAngles(angles);
}

void KZ3DVectorWidget::onUpdateColorSpin()
{
    const QColor color(m_spinR->value(), m_spinG->value(), m_spinB->value());
    m_ball->setColor(color);
    if (KZSolution *solution = KZSolution::instance()) {
        solution->setLightColor(color);
        solution->updateViews(31);
    }
}

// Runs when the ball itself changed colour, so only the spins and the solution need the new value.
void KZ3DVectorWidget::onUpdateColor(QColor col)
{
    m_spinR->setValueSilently(col.red());
    m_spinG->setValueSilently(col.green());
    m_spinB->setValueSilently(col.blue());
    if (KZSolution *solution = KZSolution::instance())
        solution->setLightColor(col);
}

void KZ3DVectorWidget::onOutlineValueChanged(int val)
{
    if (KZSolution *solution = KZSolution::instance()) {
        solution->setOutlineSize(val);
        solution->updateViews(31);
    }
}

void KZ3DVectorWidget::reset()
{
    setOutline(100);
    m_ball->reset();
}

// The spins take the three channels only; the ball receives the whole colour, alpha included.
void KZ3DVectorWidget::setColor(const QColor &color)
{
    m_spinR->setValueSilently(color.red());
    m_spinG->setValueSilently(color.green());
    m_spinB->setValueSilently(color.blue());
    m_ball->setColor(color);
}

// Only the ball is set here, and v.z is not used.
void KZ3DVectorWidget::setAngles(const zvm::Vector3 &v)
{
    const float angles[2] = {v.x, v.y};
    m_ball->setAngles(angles);
}

void KZ3DVectorWidget::setOutline(int size)
{
    // Without the blocker the slider would call onOutlineValueChanged and write the size back to
    // the solution. The slider clamps to its range, so 600 shows as 499.
    const QSignalBlocker blocker(m_outline);
    m_outline->setValue(size);
}

// This is the unit direction, not the degrees that setAngles takes, so the result cannot be handed
// back to setAngles.
zvm::Vector3 KZ3DVectorWidget::vector() const
{
    return m_ball->direction();
}

QColor KZ3DVectorWidget::color() const
{
    return m_ball->color();
}
