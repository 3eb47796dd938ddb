/*
 * Draws a caption box and a clickable section header by hand, both with the application palette's
 * colours. The header's open flag is the shared state: showSection copies it to the section
 * widgets, and paintEvent turns it into the direction of the triangle. A left press only arms the
 * header and starts the ripple; the release that follows flips the flag, emits clicked, updates
 * the widgets and restarts the fade. The section widgets belong to others and are held by
 * QPointer, so they may be destroyed before the header.
 */
#include "widgets/kzcoloredlabel.h"

#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "widgets/kzripple.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

// --- KZColoredLabel -------------------------------------------------------------------------

KZColoredLabel::KZColoredLabel(QWidget *parent)
    : QLabel(parent)
{
    // Qt fills the widget with its background before paintEvent runs, so the corners outside the
    // rounded box are covered too.
    setAutoFillBackground(true);
    setMargin(3);
}

KZColoredLabel::~KZColoredLabel() = default;

void KZColoredLabel::setIcon(const QPixmap &pixmap)
{
    const int size = dpiScaled(16);
    // When dpiScaled(16) is 16 the pixmap is stored at its own size, even if that is not 16
    // pixels. A null pixmap is stored as it is and removes the icon.
    if (size != 16 && !pixmap.isNull())
        m_icon = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation);
    else
        m_icon = pixmap;
    update();
}

void KZColoredLabel::paintEvent(QPaintEvent *)
{
    const QPalette palette = QApplication::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QRect r = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::AlternateBase).lighter(120));
    const int radius = dpiScaled(3);
    painter.drawRoundedRect(r, radius, radius);

    if (!m_icon.isNull()) {
        // Centred vertically: a 16 pixel icon in a label 24 high is drawn at y = 12 - 8 = 4.
        painter.drawPixmap(radius, r.height() / 2 - m_icon.height() / 2 + r.top(), m_icon);
        r.setLeft(r.left() + m_icon.width());
    }

    painter.setPen(palette.color(QPalette::Text));
    painter.setBrush(Qt::NoBrush);
    // With a radius of 3 and a 16 pixel icon the icon covers x 3 to 18 and the text starts at 0 +
    // 16 + 6 = 22; without an icon it starts at 6.
    r.setLeft(r.left() + 2 * radius);
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- KZColoredHeaderLabel -------------------------------------------------------------------

KZColoredHeaderLabel::KZColoredHeaderLabel(QWidget *parent)
    : QLabel(parent)
{
    setMargin(3);
    m_ripple = createRippleAnimation(this);
}

KZColoredHeaderLabel::~KZColoredHeaderLabel() = default;

// A QPointer turns null when its widget is destroyed, so the tests cover a deleted widget as well
// as one never set.
void KZColoredHeaderLabel::showSection()
{
    if (m_sectionWidget)
        m_sectionWidget->setVisible(m_open);
    if (m_secondWidget)
        m_secondWidget->setVisible(m_open);
}

// Unlike a click, this emits no clicked signal and does not restart the fade.
void KZColoredHeaderLabel::setOpen(bool open)
{
    m_open = open;
    showSection();
    update();
}

void KZColoredHeaderLabel::setFadeWidget(QWidget *widget)
{
    m_sectionWidget = widget;
    const KZSettings *settings = KZSettings::instance();
    // Without a settings object the fade is set up as if animation were on.
    if (widget == nullptr || (settings != nullptr && !settings->animateGui))
        return;
    auto *effect = new QGraphicsOpacityEffect(widget);
    // The widget takes ownership of the effect and deletes one set earlier; the animation itself
    // belongs to the header.
    widget->setGraphicsEffect(effect);
    m_fadeAnimation = std::make_unique<QPropertyAnimation>(effect, "opacity");
    m_fadeAnimation->setDuration(1000);
    m_fadeAnimation->setStartValue(0.0);
    m_fadeAnimation->setEndValue(1.0);
    m_fadeAnimation->setEasingCurve(QEasingCurve::OutExpo);
    connect(m_fadeAnimation.get(), &QAbstractAnimation::finished, this,
            &KZColoredHeaderLabel::onFadeFinished);
    m_fadeAnimation->setCurrentTime(1000);
    // Starting a stopped animation rewinds it to time 0, so the section also fades in once when it
    // is attached.
    m_fadeAnimation->start();
}

void KZColoredHeaderLabel::setSecondWidget(QWidget *widget)
{
    m_secondWidget = widget;
}

// The value is not needed here: the repaint passes m_ripple itself to paintRipple.
void KZColoredHeaderLabel::onRipValueChanged(const QVariant &)
{
    update();
}

void KZColoredHeaderLabel::onFadeFinished()
{
    if (m_sectionWidget) {
        m_sectionWidget->setWindowOpacity(1.0);
        m_sectionWidget->update();
    }
    if (QWidget *parent = parentWidget())
        parent->update();
}

void KZColoredHeaderLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_pressPoint = event->pos();
    startRippleAnimation(m_ripple);
}

void KZColoredHeaderLabel::mouseReleaseEvent(QMouseEvent *)
{
    if (m_pressed) {
        m_open = !m_open;
        // The flag is already flipped when the signal goes out, so isOpen agrees with the
        // argument. A directly connected slot may call setOpen, because showSection reads the flag
        // afterwards.
        emit clicked(m_open);
        showSection();
        // The effect dies with the section widget; a fade without it has nothing to animate.
        if (m_fadeAnimation && m_fadeAnimation->targetObject() != nullptr) {
            // start does nothing on a running animation, so a second click within the 1000 ms
            // needs the stop to fade in from the beginning.
            m_fadeAnimation->stop();
            m_fadeAnimation->start();
        }
    }
    m_pressed = false;
    update();
}

void KZColoredHeaderLabel::paintEvent(QPaintEvent *)
{
    const QPalette palette = QApplication::palette();
    {
        // The block destroys this painter before paintRipple is given the widget, since a widget
        // can have only one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRect r = rect();
        QRect square = r;
        // The triangle sits in a square as wide as the header is high. At height 24 it covers x 0
        // to 23, and with a gap of 4 the text starts at 27.
        square.setWidth(r.height());
        QRect textRect = r;
        textRect.setLeft(square.right() + dpiScaled(4));

        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(QPalette::Window));
        const int radius = dpiScaled(2);
        painter.drawRoundedRect(r, radius, radius);

        const float w = square.width();
        const float h = square.height();
        const float x0 = square.x();
        const float y0 = square.y();
        QPolygonF triangle;
        // Open points down, closed points right. In a 20 pixel square the corners are (5, 7), (15,
        // 7), (10, 14) when open and (7, 5), (14, 10), (7, 15) when closed.
        if (m_open) {
            triangle << QPointF(x0 + 0.25f * w, y0 + 0.35f * h)
                     << QPointF(x0 + 0.75f * w, y0 + 0.35f * h)
                     << QPointF(x0 + 0.5f * w, y0 + 0.7f * h);
        } else {
            triangle << QPointF(x0 + 0.35f * w, y0 + 0.25f * h)
                     << QPointF(x0 + 0.7f * w, y0 + 0.5f * h)
                     << QPointF(x0 + 0.35f * w, y0 + 0.75f * h);
        }
        painter.setBrush(palette.color(QPalette::Text));
        painter.drawPolygon(triangle, Qt::OddEvenFill);

        painter.setPen(palette.color(QPalette::ButtonText));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    paintRipple(m_ripple, this, m_pressPoint);
}
