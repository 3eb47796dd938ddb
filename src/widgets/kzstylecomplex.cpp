// The complex controls that the application style draws itself: flat spin boxes with small
// triangles, flat combo boxes, thin rounded scroll-bar handles and accent coloured sliders.
#include "widgets/kzstyle.h"

#include "app/kzutility.h"
#include "widgets/kzcolorutility.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QStyleOption>

// The corners are fractions of the rectangle, so the arrow grows with it and needs no rounding. In
// a 10 by 10 rectangle at the origin, direction 3 gives (2.5, 3), (7.5, 3) and (5, 7). An unknown
// direction returns before the painter is saved, which keeps save and restore paired.
void KZStyle::drawArrow(QPainter *painter, const QRectF &rect, const QColor &color, int direction)
{
    const qreal x = rect.x();
    const qreal y = rect.y();
    const qreal w = rect.width();
    const qreal h = rect.height();
    QPolygonF triangle;
    switch (direction) {
    case 0: triangle << QPointF(x + 0.3 * w, y + 0.25 * h) << QPointF(x + 0.7 * w, y + 0.5 * h) << QPointF(x + 0.3 * w, y + 0.75 * h); break;
    case 1: triangle << QPointF(x + 0.7 * w, y + 0.25 * h) << QPointF(x + 0.7 * w, y + 0.75 * h) << QPointF(x + 0.3 * w, y + 0.5 * h); break;
    case 2: triangle << QPointF(x + 0.5 * w, y + 0.3 * h) << QPointF(x + 0.75 * w, y + 0.7 * h) << QPointF(x + 0.25 * w, y + 0.7 * h); break;
    case 3: triangle << QPointF(x + 0.25 * w, y + 0.3 * h) << QPointF(x + 0.75 * w, y + 0.3 * h) << QPointF(x + 0.5 * w, y + 0.7 * h); break;
    default: return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(color);
    painter->setBrush(color);
    painter->drawPolygon(triangle);
    painter->restore();
}

// Sends each control to its own drawing method. Title bars are deliberately left blank, and
// anything not listed goes to the base style.
void KZStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                 const QWidget *widget) const
{
    switch (control) {
    case CC_SpinBox: drawSpinBox(option, painter, widget); return;
    case CC_ComboBox: drawComboBox(option, painter, widget); return;
    case CC_ScrollBar: drawScrollBar(option, painter, widget); return;
    case CC_Slider: drawSlider(option, painter, widget); return;
    case CC_TitleBar: return;
    default: QProxyStyle::drawComplexControl(control, option, painter, widget); return;
    }
}

// Paints in layers: the field and button background with its outline if the option asks for a
// frame, then the divider and the edges of a pressed button, and last the plus/minus or arrow
// symbols. The last two layers are drawn with or without a frame. An option of another type draws
// nothing.
void KZStyle::drawSpinBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
    if (!spin)
        return;
    const QPalette &palette = option->palette;
    const QColor button = palette.color(QPalette::Button);
    const QColor bright = palette.color(QPalette::BrightText);
    const QColor outline = outlineColor(palette);
    const bool enabled = option->state & State_Enabled;
    const bool focused = option->state & State_HasFocus;
    const bool sunken = option->state & State_Sunken;
    const bool upActive = spin->activeSubControls == SC_SpinBoxUp;
    const bool downActive = spin->activeSubControls == SC_SpinBoxDown;
    const bool upEnabled = spin->stepEnabled & QAbstractSpinBox::StepUpEnabled;
    const bool downEnabled = spin->stepEnabled & QAbstractSpinBox::StepDownEnabled;

    // The copy is moved to the origin and every rectangle below is derived from it, so the
    // painter's origin must be the top left corner of the control.
    QStyleOptionSpinBox local = *spin;
    local.rect = QRect(0, 0, option->rect.width(), option->rect.height());
    const QRect f = local.rect.adjusted(0, 1, 0, -1);
    const QRect u = proxy()->subControlRect(CC_SpinBox, &local, SC_SpinBoxUp, widget);
    const QRect d = proxy()->subControlRect(CC_SpinBox, &local, SC_SpinBoxDown, widget);

    if (spin->frame) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Half a pixel puts one-pixel antialiased lines on pixel centres; without it they would
        // smear over two rows or columns.
        painter->translate(0.5, 0.5);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.base());
        painter->drawRect(f.adjusted(0, 0, -1, -1));

        // One rectangle behind both buttons. With the up button on rows 2 to 11 and a down button
        // of height 10 right below it, it covers rows 0 to 22, one row past the lower button.
        const QRect b = u.adjusted(0, -2, 0, d.height() + 1);
        if ((option->state & State_MouseOver) && enabled) {
            painter->fillRect(b, button);
        } else {
            QLinearGradient gradient(b.topLeft(), b.bottomLeft());
            gradient.setColorAt(0, button);
            gradient.setColorAt(1, button.lighter(104));
            painter->fillRect(b, gradient);
        }
        const QColor pressedFill = button.darker(110);
        const QColor hoverFill(255, 255, 255, 20);
        // A button that cannot step, such as up at the maximum, gets neither fill. Pressed wins
        // over hover.
        if (upEnabled && upActive) {
            if (sunken)
                painter->fillRect(u.adjusted(0, -1, 0, 0), pressedFill);
            else if (option->state & State_MouseOver)
                painter->fillRect(u.adjusted(0, -1, 0, 0), hoverFill);
        }
        if (downEnabled && downActive) {
            if (sunken)
                painter->fillRect(d.adjusted(0, 0, 0, 1), pressedFill);
            else if (option->state & State_MouseOver)
                painter->fillRect(d.adjusted(0, 0, 0, 1), hoverFill);
        }
        painter->setBrush(Qt::NoBrush);
        painter->setPen(focused ? bright.darker(150) : outline);
        // A one-pixel pen reaches one pixel beyond the rectangle's width and height, hence the -1
        // on the right and bottom.
        painter->drawRect(f.adjusted(0, 0, -1, -1));
        if (focused) {
            // A faint second outline one pixel further in gives the focused box a soft glow.
            painter->setPen(withAlpha(bright, 40));
            painter->drawRect(f.adjusted(1, 1, -2, -2));
        }
        painter->restore();
    }

    painter->save();
    painter->setPen(outline);
    // The divider belongs on the side of the buttons that faces the text, which is their right
    // edge in a right-to-left layout.
    const int x = option->direction == Qt::RightToLeft ? u.right() : u.left();
    painter->drawLine(x, u.top() - 1, x, d.bottom() + 1);
    // The restore above ended the half-pixel shift and the antialiasing, so these edge lines use
    // whole pixel coordinates.
    if (sunken && upActive) {
        painter->setPen(button.darker(130));
        painter->drawLine(d.left() + 1, d.top(), d.right(), d.top());
        painter->drawLine(u.left() + 1, u.top(), u.left() + 1, u.bottom());
        painter->drawLine(u.left() + 1, u.top() - 1, u.right(), u.top() - 1);
    } else if (sunken && downActive) {
        painter->setPen(button.darker(130));
        painter->drawLine(d.left() + 1, d.top(), d.left() + 1, d.bottom() + 1);
        painter->drawLine(d.left() + 1, d.top(), d.right(), d.top());
        painter->setPen(button.darker(110));
        painter->drawLine(d.left() + 1, d.bottom() + 1, d.right(), d.bottom() + 1);
    }

    if (spin->buttonSymbols == QAbstractSpinBox::PlusMinus) {
        const QColor on = withAlpha(palette.color(QPalette::WindowText), 220);
        const QColor off = blendColor(on, button, 50);
        QPoint c = u.center();
        painter->setPen(upEnabled ? on : off);
        // The strokes run from 1 left to 3 right of the centre and 2 above to 2 below it, so the
        // plus is 5 pixels each way around c.x() + 1. The minus uses the same horizontal stroke to
        // line up with it.
        painter->drawLine(c.x() - 1, c.y(), c.x() + 3, c.y());
        painter->drawLine(c.x() + 1, c.y() - 2, c.x() + 1, c.y() + 2);
        c = d.center();
        painter->setPen(downEnabled ? on : off);
        painter->drawLine(c.x() - 1, c.y(), c.x() + 3, c.y());
    } else if (spin->buttonSymbols == QAbstractSpinBox::UpDownArrows) {
        const QColor window = palette.color(QPalette::Window);
        const QColor text = palette.color(QPalette::Text);
        const auto arrowColor = [&](bool active, bool stepEnabled) {
            // The accent is tested first, so focus colours both arrows, whatever the step state.
            if (active || focused)
                return bright;
            return enabled && stepEnabled ? blendColor(window, text, 20) : blendColor(window, text, 50);
        };
        const QRect upArrow = u.adjusted(1, 1, -1, -1);
        // Takes the up arrow's size instead of the down button's own, so both triangles match even
        // if the buttons differ in height.
        const QRect downArrow(d.adjusted(1, 1, -1, 1).topLeft() + QPoint(0, 1), upArrow.size());
        drawArrow(painter, upArrow, arrowColor(upActive, upEnabled), 2);
        drawArrow(painter, downArrow, arrowColor(downActive, downEnabled), 3);
    }
    painter->restore();
}

// Builds the box from other primitives drawn through the proxy. An editable box is a line edit
// frame with a button piece over the arrow area; a fixed one is a single button across the whole
// rectangle. The arrow goes on top in both cases.
void KZStyle::drawComboBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
    if (!combo)
        return;
    QStyleOptionComboBox local = *combo;
    local.rect = QRect(0, 0, option->rect.width(), option->rect.height());
    const QRect arrowRect = proxy()->subControlRect(CC_ComboBox, &local, SC_ComboBoxArrow, widget);
    // QComboBox sets State_On while its list is showing; below, that is turned into a pressed look
    // without hover.
    const bool popupOpen = option->state & State_On;

    if (combo->editable) {
        QStyleOptionFrame frame;
        // Assigning through the base class copies only the common fields, such as rectangle,
        // state, palette and direction. The frame's own fields keep their defaults.
        frame.QStyleOption::operator=(local);
        frame.state = (option->state & (State_Enabled | State_HasFocus | State_MouseOver)) | State_KeyboardFocusChange;
        if (popupOpen) {
            frame.state |= State_Sunken;
            frame.state &= ~State_MouseOver;
        }
        proxy()->drawPrimitive(PE_FrameLineEdit, &frame, painter, widget);
        QStyleOptionButton panel;
        panel.QStyleOption::operator=(frame);
        // The button starts 6 pixels beyond the arrow area on the text side, and the clip below
        // cuts that part off. Its border on that side is thus hidden and it appears joined to the
        // field.
        if (option->direction == Qt::RightToLeft)
            panel.rect.setRight(arrowRect.right() + 6);
        else
            panel.rect.setLeft(arrowRect.left() - 6);
        painter->save();
        painter->setClipRect(arrowRect.adjusted(0, 0, 1, -1));
        proxy()->drawPrimitive(PE_PanelButtonCommand, &panel, painter, widget);
        painter->restore();
    } else {
        QStyleOptionButton panel;
        panel.QStyleOption::operator=(local);
        panel.state = option->state & (State_Enabled | State_HasFocus | State_MouseOver | State_KeyboardFocusChange);
        if (popupOpen) {
            panel.state |= State_Sunken;
            panel.state &= ~State_MouseOver;
        }
        proxy()->drawPrimitive(PE_PanelButtonCommand, &panel, painter, widget);
    }
    if (combo->subControls & SC_ComboBoxArrow) {
        QStyleOption arrow = local;
        arrow.rect = arrowRect.adjusted(1, 1, -1, -1);
        proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    }
}

void KZStyle::drawScrollBar(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!bar)
        return;
    const QPalette &palette = option->palette;
    const QColor window = palette.color(QPalette::Window);
    const bool horizontal = bar->orientation == Qt::Horizontal;

    // The groove has the window colour, so only the handle and the arrows stand out.
    painter->fillRect(proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarGroove, widget), window);

    if (bar->subControls & SC_ScrollBarSlider) {
        QRect slider = proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
        // Thins the handle across the bar. At 96 dpi, a 12 pixel horizontal bar on rows 0 to 11 is
        // first extended to row 12 and then cut to rows 5 to 8; a vertical one keeps columns 4 to
        // 7. Both handles end up 4 pixels thick.
        if (horizontal)
            slider = slider.adjusted(-1, 0, 0, 1).adjusted(0, dpiScaled(5), 0, dpiScaled(-4));
        else
            slider = slider.adjusted(0, -1, 1, 0).adjusted(dpiScaled(4), dpiScaled(2), dpiScaled(-5), 0);
        const QColor handle = window.lighter(120);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // The hover state is that of the whole bar, so the handle lights up even when the pointer
        // is elsewhere on it.
        painter->setBrush((option->state & State_MouseOver) ? blendColor(handle, palette.color(QPalette::BrightText), 70)
                                                            : handle);
        painter->drawRoundedRect(slider, 2.0, 2.0);
        painter->restore();
    }

    const QPoint shift = horizontal ? QPoint(-1, 1) : QPoint(0, 1);
    const auto drawButton = [&](SubControl sub, int direction) {
        if (!(bar->subControls & sub))
            return;
        const QRect rect = proxy()->subControlRect(CC_ScrollBar, option, sub, widget).translated(shift);
        // A mixed grey when idle, full text colour for the active button, and the accent while it
        // is pressed. A button missing from the option's subcontrols is skipped.
        QColor color = blendColor(window, palette.color(QPalette::Text), 50);
        if (bar->activeSubControls & sub)
            color = palette.color((option->state & State_Sunken) ? QPalette::BrightText : QPalette::Text);
        drawArrow(painter, rect, color, direction);
    };
    // The button that steps back points left or up, the one that steps forward right or down.
    drawButton(SC_ScrollBarSubLine, horizontal ? 1 : 2);
    drawButton(SC_ScrollBarAddLine, horizontal ? 0 : 3);
}

void KZStyle::drawSlider(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!slider)
        return;
    const QPalette &palette = option->palette;
    const QColor window = palette.color(QPalette::Window);
    const bool horizontal = slider->orientation == Qt::Horizontal;
    const QRect groove = proxy()->subControlRect(CC_Slider, option, SC_SliderGroove, widget);
    const QRect handle = proxy()->subControlRect(CC_Slider, option, SC_SliderHandle, widget);

    // A thin bar along the groove, inset at both ends; vertical sliders get it upright.
    const int inset = dpiScaled(3) + dpiScaled(2);
    const int thickness = dpiScaled(3);
    // At 96 dpi the inset is 5 and the thickness 3. A horizontal groove 100 pixels wide from x = 0
    // with its centre at y = 10 gives a bar from x = 2 to 96 on rows 9 to 11.
    const QRect g = horizontal
                        ? QRect(groove.left() + inset / 2, groove.center().y() - thickness / 2, groove.width() - inset, thickness)
                        : QRect(groove.center().x() - thickness / 2, groove.top() + inset / 2, thickness, groove.height() - inset);

    // One colour serves both the filled part and the handle, so they change together when disabled
    // or hovered.
    QColor handleColor = palette.color(QPalette::BrightText);
    if (!(option->state & State_Enabled))
        handleColor = palette.color(QPalette::Button);
    else if (option->state & State_MouseOver)
        handleColor = handleColor.lighter(120);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if ((slider->subControls & SC_SliderGroove) && groove.isValid()) {
        painter->setPen(window);
        painter->setBrush(window.lighter(160));
        painter->drawRoundedRect(g, 1.0, 1.0);

        // The fill runs from the minimum's end to the handle's centre. With a bar from 2 to 96 and
        // the handle at 40 it covers 2 to 40, or 40 to 96 when upsideDown is set. QSlider sets
        // that flag for a normal vertical slider, whose minimum is at the bottom, so there the
        // part below the handle is filled.
        QRect filled = g;
        const QPoint centre = handle.center();
        if (horizontal) {
            if (slider->upsideDown)
                filled.setLeft(centre.x());
            else
                filled.setRight(centre.x());
        } else {
            if (slider->upsideDown)
                filled.setTop(centre.y());
            else
                filled.setBottom(centre.y());
        }
        painter->setBrush(handleColor);
        painter->drawRoundedRect(filled, 1.0, 1.0);
    }
    if (slider->subControls & SC_SliderHandle) {
        const QRect inner = handle.adjusted(2, 2, -2, -2);
        // The larger side sets the radius, so the handle is a circle even in a rectangle that is
        // not square. A 16 by 16 handle leaves 12 by 12 after the inset and gives a radius of 6.
        const qreal radius = qMax(inner.width(), inner.height()) / 2.0;
        painter->setPen(handleColor);
        painter->setBrush(handleColor);
        // The centre is taken in floating point, since the integer centre of an even-sized
        // rectangle would be half a pixel off.
        painter->drawEllipse(QRectF(inner).center(), radius, radius);
    }
    painter->restore();
}
