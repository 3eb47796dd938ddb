/*
 * Builds a small popup form with two spin boxes, OK and Cancel, and paints its own background. The
 * setters write into the spin boxes and the getters read from them, so the widgets are the only
 * store of the two values. Cancel does not put earlier values back; the result of the dialog has
 * to be checked before they are used. The constructor also starts the fade, which runs on its own
 * once events are processed.
 */
#include "widgets/kzgriddialog.h"

#include "widgets/kzspinbox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

kzgriddialog::kzgriddialog(QWidget *parent, bool disableSpace)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("GridDialog"));
    setWindowTitle(tr("Grid Settings"));
    resize(229, 133);
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));

    auto *rowsLabel = new QLabel(tr("grid row"), this);
    rowsLabel->setObjectName(QStringLiteral("label"));
    m_rows = new KZSpinBox(this);
    m_rows->setObjectName(QStringLiteral("spinBox"));
    // The range does not exclude odd numbers; the step of 2 only leads from 32 to 34 or 30. Code
    // that needs an even count must check it.
    m_rows->setRange(2, 1024);
    m_rows->setSingleStep(2);
    m_rows->setValue(32);
    form->addRow(rowsLabel, m_rows);

    auto *spaceLabel = new QLabel(tr("grid Space"), this);
    spaceLabel->setObjectName(QStringLiteral("label_2"));
    m_space = new KZDoubleSpinBox(this);
    m_space->setObjectName(QStringLiteral("doubleSpinBox"));
    m_space->setRange(1.0, 100.0);
    m_space->setValue(25.0);
    // A disabled field keeps its value: gridSpace() still returns 25 unless setGridSpace() has
    // changed it.
    m_space->setEnabled(!disableSpace);
    form->addRow(spaceLabel, m_space);
    outer->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // This replaces all window flags, and setWindowFlags() hides a visible widget, so it belongs
    // before the first show.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_NoSystemBackground);
    // Nothing fills a translucent window by itself, so paintEvent() has to cover the whole
    // rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    // Owned by the dialog: a dialog closed before the fade ends must not leave it behind.
    auto *fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(150);
    fade->setStartValue(0);
    fade->setEndValue(1);
    // InBack first runs below 0: t * t * (2.7 * t - 1.7) crosses zero near t = 0.63. The effect
    // clamps its opacity to 0..1, so the dialog stays invisible for about 94 of the 150 ms.
    fade->setEasingCurve(QEasingCurve::InBack);
    connect(fade, &QPropertyAnimation::finished, this, &kzgriddialog::onFadeInFinished);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

int kzgriddialog::gridRows() const
{
    return m_rows->value();
}

float kzgriddialog::gridSpace() const
{
    return float(m_space->value());
}

void kzgriddialog::setGridRows(int rows)
{
    m_rows->setValueSilently(rows);
}

void kzgriddialog::setGridSpace(float space)
{
    m_space->setValueSilently(double(space));
}

void kzgriddialog::onFadeInFinished() {}

void kzgriddialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette palette = QApplication::palette();
    painter.fillRect(rect(), palette.color(QPalette::Dark));
    // At 229 x 133 this fill covers 227 x 131 pixels from (1, 1), which leaves the dark fill
    // visible as the frame.
    painter.fillRect(rect().adjusted(1, 1, -1, -1), palette.color(QPalette::Window));
}
