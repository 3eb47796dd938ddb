/*
 * Paints one of three pictures: a cross when disabled, a spinning dashed circle, or an arc for the
 * value. A looping animation group writes dash length, dash offset and angle into the delegate,
 * whose setters each ask the widget to repaint; paintEvent then reads them back and scales the
 * dash numbers by the ring size. The group starts in the constructor and runs in either mode, so
 * switching the mode needs only a repaint.
 */
#include "widgets/material/qtmaterialcircularprogress.h"

#include "widgets/material/qtmaterialstyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

struct QtMaterialCircularProgressPrivate
{
    QtMaterialCircularProgressDelegate *delegate = nullptr;
    int progressType = QtMaterialCircularProgress::IndeterminateProgress;
    // Invalid until setColor() stores one, which makes color() fall back to the theme.
    QColor color;
    qreal penWidth = 6.25;
    int size = 64;
    bool useThemeColors = true;
};

QtMaterialCircularProgressDelegate::QtMaterialCircularProgressDelegate(QtMaterialCircularProgress *parent)
    : QObject(parent)
    , m_progress(parent)
{
}

void QtMaterialCircularProgressDelegate::setDashOffset(qreal offset)
{
    m_dashOffset = offset;
    m_progress->update();
}

void QtMaterialCircularProgressDelegate::setDashLength(qreal length)
{
    m_dashLength = length;
    m_progress->update();
}

void QtMaterialCircularProgressDelegate::setAngle(int angle)
{
    m_angle = angle;
    m_progress->update();
}

QtMaterialCircularProgress::QtMaterialCircularProgress(QWidget *parent)
    : QProgressBar(parent)
    , d(std::make_unique<QtMaterialCircularProgressPrivate>())
{
    d->delegate = new QtMaterialCircularProgressDelegate(this);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    auto *group = new QParallelAnimationGroup(this);
    group->setLoopCount(-1);
    const auto animate = [&](const char *property, QEasingCurve::Type easing,
                             std::initializer_list<std::pair<qreal, QVariant>> keys) {
        auto *animation = new QPropertyAnimation(d->delegate, property, group);
        animation->setEasingCurve(easing);
        animation->setDuration(2050);
        for (const auto &key : keys)
            animation->setKeyValueAt(key.first, key.second);
        group->addAnimation(animation);
    };
    // The dash grows from a dot to 20 units, then holds that length while the offset carries it to
    // the end of the circle, so the loop restarts with almost nothing visible.
    animate("dashLength", QEasingCurve::InOutQuad, {{0, 0.1}, {0.15, 0.2}, {0.6, 20.0}, {0.7, 20.0}, {1, 20.0}});
    animate("dashOffset", QEasingCurve::InOutSine, {{0, 0.0}, {0.15, 0.0}, {0.6, -7.0}, {0.7, -7.0}, {1, -25.0}});
    // 720 would be two full turns and look the same as 0, so ending at 719 avoids showing one
    // angle twice at the restart.
    animate("angle", QEasingCurve::Linear, {{0, 0}, {1, 719}});
    group->start();
}

QtMaterialCircularProgress::~QtMaterialCircularProgress() = default;

QtMaterialCircularProgressDelegate *QtMaterialCircularProgress::delegate() const
{
    return d->delegate;
}

int QtMaterialCircularProgress::progressMode() const
{
    return d->progressType;
}

void QtMaterialCircularProgress::setProgressMode(int mode)
{
    d->progressType = mode;
    update();
}

bool QtMaterialCircularProgress::themeColorsEnabled() const
{
    return d->useThemeColors;
}

void QtMaterialCircularProgress::setThemeColorsEnabled(bool value)
{
    if (d->useThemeColors == value)
        return;
    // The stored colour is kept, so turning theme colours off again brings it back.
    d->useThemeColors = value;
    update();
}

QColor QtMaterialCircularProgress::color() const
{
    if (!d->useThemeColors && d->color.isValid())
        return d->color;
    return QtMaterialStyle::instance().themeColor(QStringLiteral("primary1"));
}

void QtMaterialCircularProgress::setColor(const QColor &color)
{
    d->color = color;
    d->useThemeColors = false;
    update();
}

qreal QtMaterialCircularProgress::lineWidth() const
{
    return d->penWidth;
}

void QtMaterialCircularProgress::setLineWidth(qreal width)
{
    d->penWidth = width;
    update();
    updateGeometry();
}

int QtMaterialCircularProgress::size() const
{
    return d->size;
}

void QtMaterialCircularProgress::setSize(int size)
{
    d->size = size;
    update();
    updateGeometry();
}

QSize QtMaterialCircularProgress::sizeHint() const
{
    // The stroke is centred on the circle and sticks out half a pen width on each side; 8 more
    // pixels leave a margin. With the defaults, 64 + 6.25 + 8 gives 78.
    const int s = int(d->size + d->penWidth + 8);
    return QSize(s, s);
}

void QtMaterialCircularProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen;
    pen.setCapStyle(Qt::RoundCap);
    pen.setWidthF(d->penWidth);

    if (!isEnabled()) {
        pen.setColor(QtMaterialStyle::instance().themeColor(QStringLiteral("border")));
        painter.setPen(pen);
        const QPointF c = QRectF(rect()).center();
        painter.drawLine(c - QPointF(20, 20), c + QPointF(20, 20));
        painter.drawLine(c + QPointF(-20, 20), c + QPointF(20, -20));
        return;
    }

    pen.setColor(color());
    if (d->progressType == IndeterminateProgress) {
        painter.translate(width() / 2, height() / 2);
        painter.rotate(d->delegate->angle());
        // Qt counts dashes in pen widths. At size 64 and pen 6.25 the longest dash is 20 * 64 *
        // 0.02 = 25.6 widths, or 160 pixels of a 201 pixel circle. The gap is 38 widths, or 237
        // pixels, longer than the circle, so no second dash shows.
        pen.setDashPattern({d->delegate->dashLength() * d->size * 0.02, qreal(d->size * 30 / 50)});
        pen.setDashOffset(d->delegate->dashOffset() * d->size * 0.02);
        painter.setPen(pen);
        const int r = d->size / 2;
        painter.drawEllipse(QPoint(0, 0), r, r);
        return;
    }

    // An empty range, or a reset bar (value below the minimum), has no share to show.
    if (maximum() == minimum() || value() < minimum())
        return;
    painter.setPen(pen);
    const int x = (width() - d->size) / 2;
    const int y = (height() - d->size) / 2;
    // A range of 0 to 100 with value 25 gives 90 degrees; the division drops fractions of a
    // degree. Qt's angle 0 is at three o'clock and a positive sweep runs counter-clockwise.
    const int sweep = (value() - minimum()) * 360 / (maximum() - minimum());
    QPainterPath path;
    // Without this move arcTo() would join the path's origin to the arc with a line.
    path.arcMoveTo(x, y, d->size, d->size, 0);
    path.arcTo(x, y, d->size, d->size, 0, sweep);
    painter.drawPath(path);
}
