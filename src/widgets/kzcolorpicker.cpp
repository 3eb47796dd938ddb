/*
 * Edits one colour, m_current, through boxes, a square, a hue bar and a screen pick. Every edit
 * ends in updateFrom, which reads the control that changed, writes the result to the controls and
 * the "after" swatch, and emits ColorChanged. Controls are told apart by name strings, which must
 * match those compared in updateFrom. A screen pick grabs mouse and keyboard for the dialog and
 * works through the dialog's event filter until a mouse button is released.
 */
#include "widgets/kzcolorpicker.h"

#include "app/kzutility.h"
#include "widgets/kzcoloredframe.h"
#include "widgets/kzgradcolorframe.h"
#include "widgets/kzgradhueframe.h"
#include "widgets/kzspinbox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The three arrays and m_boxes share one index order, 0 red to 6 value, and updateFrom uses these
// indexes as plain numbers. A name changed here must change there too, or edits in that box would
// be overwritten with the held colour.
const char *const kBoxNames[7] = {"spinBox_R", "spinBox_G", "spinBox_B", "spinBox_A",
                                  "spinBox_H", "spinBox_S", "spinBox_V"};
const char *const kBoxLabels[7] = {"R", "G", "B", "A", "H", "S", "V"};
// Grid rows of the boxes: an empty row between alpha and hue.
const int kBoxRows[7] = {1, 2, 3, 4, 6, 7, 8};

} // namespace

KZColorPicker::KZColorPicker(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("kzcolorpicker"));
    setWindowTitle(tr("Select Color"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    outer->addLayout(grid);

    m_square = new KZGradColorFrame(this);
    m_square->setObjectName(QStringLiteral("frame"));
    m_square->setFrameShape(QFrame::StyledPanel);
    m_square->setFrameShadow(QFrame::Sunken);
    grid->addWidget(m_square, 0, 0);
    m_hue = new KZGradHueFrame(this);
    m_hue->setObjectName(QStringLiteral("hue_frame"));
    m_hue->setFrameShape(QFrame::StyledPanel);
    m_hue->setFrameShadow(QFrame::Sunken);
    grid->addWidget(m_hue, 0, 1);
    auto *swatches = new QVBoxLayout;
    swatches->setObjectName(QStringLiteral("verticalLayout"));
    m_before = new KZColoredFrame(this);
    m_before->setObjectName(QStringLiteral("frame_pre"));
    m_after = new KZColoredFrame(this);
    m_after->setObjectName(QStringLiteral("frame_post"));
    swatches->addWidget(m_before);
    swatches->addWidget(m_after);
    grid->addLayout(swatches, 0, 2);

    auto *boxes = new QGridLayout;
    boxes->setObjectName(QStringLiteral("gridLayout_2"));
    boxes->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
    for (int i = 0; i < 7; ++i) {
        auto *label = new QLabel(QLatin1String(kBoxLabels[i]), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *box = new KZSpinBox(this);
        box->setObjectName(QLatin1String(kBoxNames[i]));
        // Index 4 is the hue, in degrees from 0 to 359; the other boxes run to 255.
        box->setRange(0, i == 4 ? 359 : 255);
        boxes->addWidget(label, kBoxRows[i], 0);
        boxes->addWidget(box, kBoxRows[i], 1);
        m_boxes[i] = box;
        if (i == 3)
            m_alphaLabel = label;
        const QString name = QLatin1String(kBoxNames[i]);
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, [this, name] { updateFrom(name); });
    }
    boxes->addWidget(new QLabel(this), 5, 1);
    boxes->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 9, 0);
    grid->addLayout(boxes, 0, 3);

    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    m_pick = new KZPickedButon(this);
    m_pick->setObjectName(QStringLiteral("pushButton"));
    m_pick->setText(tr("Pick Display Color"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    row->addWidget(m_pick);
    row->addWidget(buttons);
    outer->addLayout(row);
    for (int i = 0; i < 6; ++i)
        setTabOrder(m_boxes[i], m_boxes[i + 1]);
    setTabOrder(m_boxes[6], m_pick);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected to pressed, not clicked, so the grab begins while the button is still down. The
    // user can drag to a point on the screen, and letting go there ends the pick.
    connect(m_pick, &QPushButton::pressed, this, &KZColorPicker::grabScreenStart);

    resize(dpiScaled(400), dpiScaled(260));
    m_square->setFixedSize(dpiScaled(192), dpiScaled(192));
    m_hue->setMinimumWidth(dpiScaled(32));
    m_hue->setMaximumSize(dpiScaled(32), dpiScaled(192));
    m_before->setMinimumWidth(dpiScaled(18));
    m_after->setMinimumWidth(dpiScaled(18));
    // Fixes the dialog at the size just set, so it must come after the resize.
    setFixedSize(size());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Needs the alpha box and its label, which the loop above creates.
    setAlphaEnabled(true);
    m_initial = m_current = QColor(255, 0, 0, 255);
    m_square->setMainColor(m_current);
    connect(m_square, &KZGradColorFrame::colorSelected, this, &KZColorPicker::setColorInternal);
    connect(m_hue, &KZGradHueFrame::updateHue, this, [this] { updateFrom(QStringLiteral("hue_frame")); });
    for (KZColoredFrame *swatch : {m_before, m_after}) {
        swatch->setColor(m_initial);
        // Read-only swatches open no editor of their own when clicked inside the picker.
        swatch->setReadOnly(true);
        swatch->setBorderVisible(false);
    }
    onUpdate();
    setFocus();
}

KZColorPicker::~KZColorPicker()
{
    // Mouse and keyboard must not stay grabbed when the dialog is destroyed in the middle of a
    // pick.
    if (m_picking)
        grabScreenEnd();
}

void KZColorPicker::setColor(const QColor &color)
{
    m_initial = m_current = color;
    m_before->setColor(m_initial);
    m_after->setColor(m_initial);
    // Blocks only the dialog's own signals, so ColorChanged stays silent while the controls are
    // brought up to date. m_initial keeps the exact colour given, while m_current is rounded by
    // updateFrom and may differ slightly.
    const QSignalBlocker block(this);
    onUpdate();
    update();
}

// Only greys out the box and its label. The box still holds the alpha of the current colour, and
// updateFrom goes on using it.
void KZColorPicker::setAlphaEnabled(bool enabled)
{
    m_alphaEnabled = enabled;
    m_boxes[3]->setEnabled(enabled);
    m_alphaLabel->setEnabled(enabled);
}

// Unlike setColor, this leaves the initial colour and the "before" swatch alone and does emit
// ColorChanged.
void KZColorPicker::setColorInternal(QColor color)
{
    m_current = color;
    onUpdate();
    update();
}

void KZColorPicker::onUpdate()
{
    // With no control named, updateFrom skips its reading step and spreads m_current as it stands.
    updateFrom(QString());
}

void KZColorPicker::updateFrom(const QString &control)
{
    auto value = [this](int i) { return m_boxes[i]->value(); };
    if (control == QLatin1String("spinBox_R") || control == QLatin1String("spinBox_G")
        || control == QLatin1String("spinBox_B")) {
        // The alpha box is read along with the others, because a QColor built without it would
        // turn opaque.
        m_current = QColor(value(0), value(1), value(2), value(3));
    } else if (control == QLatin1String("spinBox_H") || control == QLatin1String("spinBox_S")
               || control == QLatin1String("spinBox_V")) {
        m_current = QColor::fromHsv(value(4), value(5), value(6), value(3)).toRgb();
    } else if (control == QLatin1String("spinBox_A")) {
        m_current.setAlpha(value(3));
    } else if (control == QLatin1String("hue_frame")) {
        // Only the hue comes from the bar; saturation and value are kept from their boxes.
        m_current = QColor::fromHsv(m_hue->hue(), value(5), value(6), value(3)).toRgb();
    }
    m_boxes[0]->setValueSilently(m_current.red());
    m_boxes[1]->setValueSilently(m_current.green());
    m_boxes[2]->setValueSilently(m_current.blue());
    // QColor reports a hue of -1 for greys, which lies outside the box's range of 0 to 359.
    m_boxes[4]->setValueSilently(m_current.hsvHue());
    m_boxes[5]->setValueSilently(m_current.hsvSaturation());
    m_boxes[6]->setValueSilently(m_current.value());
    m_boxes[3]->setValueSilently(m_current.alpha());
    m_hue->setHue(m_current.hsvHue());
    // Rebuilds the colour from the whole numbers in the boxes, so it can shift a little. Red 255,
    // green 1, blue 0 has a hue of about 0.2 degrees, which becomes 0, and the colour held is then
    // 255, 0, 0.
    m_current = QColor::fromHsv(value(4), value(5), value(6), value(3)).toRgb();
    m_square->setMainColor(m_current);
    m_after->setColor(m_current);
    emit ColorChanged(m_current);
}

QColor KZColorPicker::pickScreenColor(const QPoint &globalPos)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QColor();
    // Window id 0 stands for the whole screen; a single pixel is copied. A failed grab gives a
    // null image and so an invalid colour.
    const QImage image = screen->grabWindow(0, globalPos.x(), globalPos.y(), 1, 1).toImage();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return QColor();
    QColor colour = image.pixelColor(0, 0);
    colour.setAlpha(255);
    return colour;
}

void KZColorPicker::takeScreenColor(const QPoint &globalPos)
{
    // Where the platform gives no image of the screen the colour stays as it was.
    const QColor picked = pickScreenColor(globalPos);
    if (!picked.isValid())
        return;
    // The picked colour is opaque, so a pick also sets the alpha to 255.
    m_current = picked;
    onUpdate();
    update();
}

void KZColorPicker::grabScreenStart()
{
    m_picking = true;
    // Without tracking, moves arrive only while a button is held; with it the colour follows the
    // free pointer too.
    setMouseTracking(true);
    grabMouse(Qt::CrossCursor);
    grabKeyboard();
    m_pick->setEnabled(false);
    // The dialog filters its own events, so eventFilter sees them before the normal handlers do.
    installEventFilter(this);
}

// Undoes each step of grabScreenStart; the destructor relies on it as well.
void KZColorPicker::grabScreenEnd()
{
    m_picking = false;
    m_pick->setEnabled(true);
    releaseMouse();
    releaseKeyboard();
    setMouseTracking(false);
    removeEventFilter(this);
    setFocus();
}

bool KZColorPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && m_picking) {
        // The release of any mouse button takes the colour under the pointer and ends the pick.
        if (event->type() == QEvent::MouseButtonRelease) {
            takeScreenColor(static_cast<QMouseEvent *>(event)->globalPos());
            grabScreenEnd();
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            // Moving already changes the colour, so ColorChanged is emitted during the pick and
            // not just at its end.
            takeScreenColor(static_cast<QMouseEvent *>(event)->globalPos());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
