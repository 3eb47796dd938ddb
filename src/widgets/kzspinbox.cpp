#include "widgets/kzspinbox.h"

#include "app/kzutility.h"
#include "widgets/kzcolorutility.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

namespace {

// The drag counts once the pointer has left the press point by this Manhattan distance.
constexpr int DragThreshold = 3;

QString disabledTextRule(const char *selector)
{
    const QPalette palette = QApplication::palette();
    const QColor dimmed =
        blendColor(palette.color(QPalette::Window), palette.color(QPalette::Text), 70);
    return QStringLiteral("%1:disabled{color: %2;}")
        .arg(QLatin1String(selector), dimmed.name());
}

// Whole single steps dragged from the press point (up is positive). A drag starts once the
// pointer has left the press point by the threshold and then follows it back to the press point,
// where the value is the press value again.
bool dragSteps(const QPoint &pressPos, const QPoint &pos, bool *dragging, int *steps)
{
    const QPoint d = pressPos - pos;
    if (!*dragging && std::abs(d.x()) + std::abs(d.y()) < DragThreshold)
        return false;
    *dragging = true;
    *steps = (pressPos.y() - pos.y()) / 2;
    return true;
}

double modifierFactor(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        return 10.0;
    if (modifiers & Qt::ShiftModifier)
        return 0.1;
    return 1.0;
}

} // namespace

// --- KZSpinBox ------------------------------------------------------------------------------

KZSpinBox::KZSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    QString sheet = disabledTextRule("QSpinBox");
    if (dpiScaled(72) != 72)
        sheet += QStringLiteral("QSpinBox{padding: 0px %1px 0px 0px;}").arg(dpiScaled(4));
    setStyleSheet(sheet);
}

KZSpinBox::~KZSpinBox() = default;

void KZSpinBox::setValueSilently(int value)
{
    m_lastValue = value;
    const bool wasBlocked = blockSignals(true);
    setValue(value);
    blockSignals(wasBlocked);
}

void KZSpinBox::mousePressEvent(QMouseEvent *event)
{
    m_pressValue = value();
    m_pressPos = event->pos();
    m_dragging = false;
    QSpinBox::mousePressEvent(event);
}

void KZSpinBox::mouseMoveEvent(QMouseEvent *event)
{
    int steps = 0;
    if (dragSteps(m_pressPos, event->pos(), &m_dragging, &steps)) {
        // The integer box drops the fraction a Shift drag leaves (a tenth of few steps is 0).
        const double amount =
            std::trunc(double(singleStep()) * steps * modifierFactor(event->modifiers()));
        // Clamped before the conversion, so a long drag over a wide range cannot overflow.
        const double target = qBound(double(minimum()), m_pressValue + amount, double(maximum()));
        setValue(int(target));
    }
    QSpinBox::mouseMoveEvent(event);
}

void KZSpinBox::mouseReleaseEvent(QMouseEvent *event)
{
    QSpinBox::mouseReleaseEvent(event);
}

void KZSpinBox::wheelEvent(QWheelEvent *event)
{
    // Without the focus the wheel scrolls whatever lies beneath, never the value.
    if (hasFocus())
        QSpinBox::wheelEvent(event);
    else
        event->ignore();
}

// --- KZDoubleSpinBox ------------------------------------------------------------------------

KZDoubleSpinBox::KZDoubleSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    setStyleSheet(disabledTextRule("QDoubleSpinBox"));
}

KZDoubleSpinBox::~KZDoubleSpinBox() = default;

void KZDoubleSpinBox::setValueSilently(double value)
{
    m_lastValue = value;
    const bool wasBlocked = blockSignals(true);
    setValue(value);
    blockSignals(wasBlocked);
}

void KZDoubleSpinBox::mousePressEvent(QMouseEvent *event)
{
    m_pressValue = value();
    m_pressPos = event->pos();
    m_dragging = false;
    QDoubleSpinBox::mousePressEvent(event);
}

void KZDoubleSpinBox::mouseMoveEvent(QMouseEvent *event)
{
    int steps = 0;
    if (dragSteps(m_pressPos, event->pos(), &m_dragging, &steps)) {
        const double amount = singleStep() * steps * modifierFactor(event->modifiers());
        setValue(m_pressValue + amount);
    }
    QDoubleSpinBox::mouseMoveEvent(event);
}

void KZDoubleSpinBox::mouseReleaseEvent(QMouseEvent *event)
{
    QDoubleSpinBox::mouseReleaseEvent(event);
}

void KZDoubleSpinBox::wheelEvent(QWheelEvent *event)
{
    if (hasFocus())
        QDoubleSpinBox::wheelEvent(event);
    else
        event->ignore();
}
