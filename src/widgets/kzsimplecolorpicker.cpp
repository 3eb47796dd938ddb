/*
 * Keeps the swatch, the four rows and m_color on one colour. A colour from outside enters through
 * setColorInternal, which moves the sliders; a changed slider sets its spin box, and that change
 * runs onUpdate, which rebuilds m_color from the four spin boxes, recolours the swatch and emits
 * ColorChanged. Typing in a spin box joins the same path there. m_mode decides whether the first
 * three rows are read as RGB or HSV, so it is set before the ranges change. The dialog wraps one
 * picker in a popup and forwards to it.
 */
#include "widgets/kzsimplecolorpicker.h"

#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "widgets/kzcoloredframe.h"
#include "widgets/kzgradientslider.h"
#include "widgets/kzspinbox.h"

#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

KZSimpleColorPicker::KZSimpleColorPicker(QWidget *parent)
    : QWidget(parent)
{
    // The form: the swatch column and the grid of rows side by side.
    setObjectName(QStringLiteral("SimpleColorPicker"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_2"));
    auto *inner = new QHBoxLayout();
    inner->setObjectName(QStringLiteral("horizontalLayout"));
    outer->addLayout(inner);
    auto *column = new QVBoxLayout();
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setContentsMargins(2, 2, 2, 2);
    inner->addLayout(column);
    auto *grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout"));
    inner->addLayout(grid);
    static const char *const texts[RowCount] = {"R", "G", "B", "A"};
    for (int i = 0; i < RowCount; ++i) {
        const QString number = QString::number(i + 1);
        m_labels[i] = new QLabel(tr(texts[i]), this);
        m_labels[i]->setObjectName(QStringLiteral("label_") + number);
        m_spinBoxes[i] = new KZSpinBox(this);
        m_spinBoxes[i]->setObjectName(QStringLiteral("spinBox_") + number);
        m_sliders[i] = new KZGradientSlider(this);
        m_sliders[i]->setObjectName(QStringLiteral("horizontalSlider_") + number);
        m_sliders[i]->setOrientation(Qt::Horizontal);
        grid->addWidget(m_labels[i], i, 0);
        grid->addWidget(m_spinBoxes[i], i, 1);
        grid->addWidget(m_sliders[i], i, 2, 1, 2);
        // Slider and spin box set each other. The loop ends because setValue emits nothing when
        // the value is already the same.
        connect(m_spinBoxes[i], QOverload<int>::of(&QSpinBox::valueChanged), m_sliders[i], &QSlider::setValue);
        connect(m_sliders[i], &QSlider::valueChanged, m_spinBoxes[i], &QSpinBox::setValue);
        // Connected after the slider, and slots run in connection order, so the slider already
        // matches a typed value when onUpdate runs.
        connect(m_spinBoxes[i], QOverload<int>::of(&QSpinBox::valueChanged), this, &KZSimpleColorPicker::onUpdate);
    }
    for (int i = 0; i + 1 < RowCount; ++i)
        setTabOrder(m_spinBoxes[i], m_spinBoxes[i + 1]);
    setTabOrder(m_spinBoxes[RowCount - 1], m_sliders[0]);
    for (int i = 0; i + 1 < RowCount; ++i)
        setTabOrder(m_sliders[i], m_sliders[i + 1]);

    resize(dpiScaled(304), dpiScaled(124));
    if (const KZSettings *settings = KZSettings::instance(); settings && settings->useHsv)
        m_mode = 1;

    for (int i = 0; i < RowCount; ++i) {
        m_spinBoxes[i]->setRange(0, 255);
        m_sliders[i]->setMaximum(255);
    }
    // Comes after the ranges, since a smaller maximum would clamp 255. The change already reaches
    // onUpdate, while m_swatch is still null, and leaves m_color an opaque black.
    m_sliders[3]->setValue(255);

    m_sliders[0]->setColors(Qt::black, Qt::red);
    m_sliders[1]->setColors(Qt::black, Qt::green);
    m_sliders[2]->setColors(Qt::black, Qt::blue);
    m_sliders[3]->setColors(Qt::black, QColor(0, 0, 0, 0));

    m_spinBoxes[3]->hide();
    m_sliders[3]->hide();
    m_labels[3]->hide();

    m_swatch = new KZColoredFrame(this);
    m_swatch->setAlphaEnabled(m_alphaEnabled);
    column->addWidget(m_swatch);
    connect(m_swatch, &KZColoredFrame::ColorChanged, this, &KZSimpleColorPicker::setColorInternal);

    m_modeSelector = new QComboBox(this);
    // Filled before the connection below, because the first item added becomes current and would
    // otherwise call currentIndexChanged during construction.
    m_modeSelector->addItem(tr("RGB"));
    m_modeSelector->addItem(tr("HSV"));
    column->addWidget(m_modeSelector);
    column->setStretch(0, 1);
    column->setStretch(1, 5);
    connect(m_modeSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KZSimpleColorPicker::currentIndexChanged);
    // Runs currentIndexChanged, which gives the rows their HSV labels, ranges and gradients. RGB
    // needs no such call: index 0 is already current and the rows were set up for it above.
    if (m_mode == 1)
        m_modeSelector->setCurrentIndex(1);
}

KZSimpleColorPicker::~KZSimpleColorPicker() = default;

// Rows count from 1, the array from 0; a row outside 1 to 4 gives null.
KZSpinBox *KZSimpleColorPicker::spinBox(int row) const
{
    return row >= 1 && row <= RowCount ? m_spinBoxes[row - 1] : nullptr;
}

KZGradientSlider *KZSimpleColorPicker::slider(int row) const
{
    return row >= 1 && row <= RowCount ? m_sliders[row - 1] : nullptr;
}

QLabel *KZSimpleColorPicker::label(int row) const
{
    return row >= 1 && row <= RowCount ? m_labels[row - 1] : nullptr;
}

void KZSimpleColorPicker::setColorInternal(QColor color)
{
    // Each slider passes its value on to its spin box, which reads the colour back; so the last
    // ColorChanged carries the whole colour.
    if (m_mode == 1) {
        // Set directly as well, because when the rows already hold these values no signal fires
        // and onUpdate does not run. The rows are filled from the parameter, not from m_color,
        // which onUpdate overwrites with a mix of new and old rows on the way: going from (255, 0,
        // 0) to (0, 0, 255) reports (0, 0, 0) first.
        m_color = color.toHsv();
        // Qt gives greys a hue of -1; the spin box, whose range starts at 0, ends up at 0.
        m_sliders[0]->setValue(color.hsvHue());
        m_sliders[1]->setValue(color.hsvSaturation());
        m_sliders[2]->setValue(color.value());
    } else {
        m_color = color.toRgb();
        m_sliders[0]->setValue(color.red());
        m_sliders[1]->setValue(color.green());
        m_sliders[2]->setValue(color.blue());
    }
    m_sliders[3]->setValue(color.alpha());
    update();
}

void KZSimpleColorPicker::onUpdate()
{
    // Read from the row even while it is hidden, so the colour keeps its alpha when the row is not
    // shown.
    const int alpha = m_spinBoxes[3]->value();
    if (m_mode == 1) {
        const int hue = m_spinBoxes[0]->value();
        // The saturation gradient ends in the current hue at full strength: hue 120 makes it run
        // from black to green.
        m_sliders[1]->setColors(Qt::black, QColor::fromHsv(hue, 255, 255, alpha));
        m_sliders[1]->update();
        m_color = QColor::fromHsv(hue, m_spinBoxes[1]->value(), m_spinBoxes[2]->value(), alpha);
    } else {
        m_color = QColor(m_spinBoxes[0]->value(), m_spinBoxes[1]->value(), m_spinBoxes[2]->value(), alpha);
    }
    // The constructor sets row values before it creates the swatch.
    if (m_swatch)
        m_swatch->setColor(m_color);
    emit ColorChanged(m_color);
}

void KZSimpleColorPicker::currentIndexChanged(int index)
{
    // Taken first: narrowing the first row's range below may clamp its value, which reads a
    // clipped colour back into m_color before it is re-expressed in the new mode.
    const QColor current = m_color;
    m_mode = index;
    KZSettings *settings = KZSettings::instance();
    if (index == 0) {
        m_labels[0]->setText(tr("R"));
        m_labels[1]->setText(tr("G"));
        m_labels[2]->setText(tr("B"));
        // A hue of 300 drops to 255 here, and onUpdate, already in RGB mode, takes it for red. The
        // final setColorInternal puts the saved colour back.
        m_spinBoxes[0]->setMaximum(255);
        m_sliders[0]->setMaximum(255);
        m_sliders[0]->setHueMode(false);
        m_sliders[0]->setColors(Qt::black, Qt::red);
        m_sliders[1]->setColors(Qt::black, Qt::green);
        m_sliders[2]->setColors(Qt::black, Qt::blue);
        if (settings)
            settings->useHsv = false;
    } else if (index == 1) {
        m_labels[0]->setText(tr("H"));
        m_labels[1]->setText(tr("S"));
        m_labels[2]->setText(tr("V"));
        // Hue is an angle in degrees, and QColor::fromHsv rejects 360 and above.
        m_spinBoxes[0]->setMaximum(359);
        m_sliders[0]->setMaximum(359);
        m_sliders[0]->setHueMode(true);
        m_sliders[1]->setColors(Qt::black, Qt::red);
        m_sliders[2]->setColors(Qt::black, Qt::white);
        if (settings)
            settings->useHsv = true;
    }
    for (KZGradientSlider *slider : m_sliders)
        slider->update();
    setColorInternal(current);
}

void KZSimpleColorPicker::setColor(const QColor &color)
{
    // Blocks the picker's own signals, not those of its children, so the rows and the swatch still
    // follow the colour.
    const bool blocked = blockSignals(true);
    setColorInternal(color);
    blockSignals(blocked);
}

void KZSimpleColorPicker::setSwatchReadOnly(bool readOnly)
{
    m_swatch->setReadOnly(readOnly);
}

void KZSimpleColorPicker::setAlphaEnabled(bool enabled)
{
    m_alphaEnabled = enabled;
    // Changes visibility and not the value. The height becomes 72 pixels with alpha and 54
    // without.
    m_spinBoxes[3]->setVisible(enabled);
    m_sliders[3]->setVisible(enabled);
    m_labels[3]->setVisible(enabled);
    // Unscaled on purpose: the rows keep 18 pixels on every screen.
    setGeometry(x(), y(), width(), m_rowHeight * (enabled ? 4 : 3));
}

void KZSimpleColorPicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_modeSelector->update();
}

KZSimpleColorDialog::KZSimpleColorDialog(QWidget *parent)
    : QDialog(parent)
{
    m_layout = new QHBoxLayout();
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setLayout(m_layout);
    m_picker = new KZSimpleColorPicker();
    // The layout is already installed on the dialog, so this makes the dialog the picker's parent
    // and owner.
    m_layout->addWidget(m_picker);
    setWindowFlags(Qt::Popup);
    // The size hint counts the picker because it is in the layout by now. The pointer is read
    // once, at construction, so the dialog should be created at the moment it is to open.
    move(popupPosition(QCursor::pos(), sizeHint()));
}

KZSimpleColorDialog::~KZSimpleColorDialog() = default;

QPoint KZSimpleColorDialog::popupPosition(const QPoint &p, const QSize &size)
{
    // For a size of 304 by 124, a pointer at (500, 400) gives (196, 276). At (100, 400) the left
    // edge would be -204, so the popup starts at the pointer's x: (100, 276).
    if (p.x() - size.width() < 0)
        return QPoint(p.x(), p.y() - size.height());
    return QPoint(p.x() - size.width(), p.y() - size.height());
}

void KZSimpleColorDialog::setColor(const QColor &color)
{
    // Blocks the picker and not the dialog, since ColorChanged is the picker's signal.
    const bool blocked = m_picker->blockSignals(true);
    m_picker->setColorInternal(color);
    m_picker->blockSignals(blocked);
}

QColor KZSimpleColorDialog::color() const
{
    return m_picker->color();
}

void KZSimpleColorDialog::setSwatchReadOnly(bool readOnly)
{
    m_picker->setSwatchReadOnly(readOnly);
}

void KZSimpleColorDialog::setAlphaEnabled(bool enabled)
{
    m_picker->setAlphaEnabled(enabled);
}
