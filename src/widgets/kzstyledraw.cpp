// The primitives and controls that the application style draws itself: flat frames, accent
// coloured check boxes and radio buttons, dot grips, flat tabs and headers, and menus whose
// selected item fades in with the ripple.
#include "widgets/kzstyle.h"

#include "app/kzutility.h"
#include "widgets/kzcolorutility.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFontInfo>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace {

// The half-opaque focus tint, 127 of 255, shared by the line edit frame, the check box and the
// radio button.
QColor focusColor(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::BrightText), 127);
}

// Both flags must be set, so a control that was focused by a mouse click shows no ring. The line
// edit frame does not use this test and reacts to State_HasFocus alone.
bool keyboardFocused(const QStyleOption *option)
{
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

// Square dots of 2 x 2 pixels at the offsets from the centre.
void drawDots(QPainter *painter, const QPoint &centre, std::initializer_list<int> xs, std::initializer_list<int> ys,
              const QColor &color)
{
    // Every x is combined with every y, so two columns and six rows give twelve dots. An offset
    // places the top left pixel of a dot, not its middle.
    for (int x : xs) {
        for (int y : ys)
            painter->fillRect(QRect(centre.x() + x, centre.y() + y, 2, 2), color);
    }
}

void drawFrameLineEdit(const QStyleOption *option, QPainter *painter)
{
    const QRect r = option->rect;
    const bool focus = option->state & QStyle::State_HasFocus;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Moves the one pixel pen onto pixel centres. With antialiasing on, whole coordinates would
    // smear the line over two rows or columns in a paler colour.
    painter->translate(0.5, 0.5);
    painter->setPen(focus ? focusColor(option->palette) : KZStyle::outlineColor(option->palette));
    painter->setBrush(option->palette.base());
    // An outline drawn with a one pixel pen covers one pixel more than the width and height of its
    // rectangle. A 100 x 24 field is therefore drawn as 99 x 23 to stay inside the option's
    // rectangle.
    painter->drawRect(r.adjusted(0, 0, -1, -1));
    // Focus adds a second, much fainter ring one pixel further in. The brush is cleared first so
    // that the base fill is not painted again over the inside.
    if (focus) {
        painter->setPen(withAlpha(option->palette.color(QPalette::BrightText), 40));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(1, 1, -2, -2));
    }
    painter->restore();
}

void drawTabBarBase(const QStyleOption *option, QPainter *painter, const QWidget *widget)
{
    const auto *base = qstyleoption_cast<const QStyleOptionTabBarBase *>(option);
    if (!base)
        return;
    const QRect r = option->rect;
    const QColor window = option->palette.color(QPalette::Window);
    // With a widget the background covers the whole widget, not just the option's rectangle, while
    // the line that follows is placed from the option's rectangle. The fill has to come first or
    // it would hide that line.
    painter->fillRect((widget ? widget->rect() : r).adjusted(1, 1, -1, -1), window.darker(112));
    switch (base->shape) {
    case QTabBar::RoundedNorth: painter->fillRect(QRect(r.left(), r.top(), r.width(), 2), window); break;
    // bottom() is the last row inside the rectangle, so the two pixel line starts one above it.
    // For a top of 0 and a height of 30, bottom() is 29 and the line fills rows 28 and 29. The
    // east case does the same with columns.
    case QTabBar::RoundedSouth: painter->fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), window); break;
    case QTabBar::RoundedWest: painter->fillRect(QRect(r.left(), r.top(), 2, r.height()), window); break;
    case QTabBar::RoundedEast: painter->fillRect(QRect(r.right() - 1, r.top(), 2, r.height()), window); break;
    default: break;   // triangular tabs get no line
    }
}

void drawTipLabel(const QStyleOption *option, QPainter *painter)
{
    // Pen and brush are the two painter settings changed here, and they are put back by hand at
    // the end instead of through save() and restore().
    const QPen pen = painter->pen();
    const QBrush brush = painter->brush();
    const QColor base = option->palette.color(QPalette::ToolTipBase);
    // Width 0 makes a cosmetic pen, which stays one pixel wide under a scaled painter. It has the
    // colour of the fill, so the tip shows no separate border.
    painter->setPen(QPen(base, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(base);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->setPen(pen);
    painter->setBrush(brush);
}

void drawButtonPanel(const QStyleOption *option, QPainter *painter)
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (!button)
        return;
    const QPalette &palette = option->palette;
    const QRect r = option->rect;
    // A checked button counts as pressed, so a flat button that is switched on still gets a filled
    // panel.
    const bool pressed = option->state & (QStyle::State_Sunken | QStyle::State_On);
    // A disabled default button loses its accent and is drawn like an ordinary one.
    const bool isDefault = (button->features & QStyleOptionButton::DefaultButton) && (option->state & QStyle::State_Enabled);
    // A flat button that is not pressed has no fill. It draws nothing at all unless it is the
    // default button, which gets the outline below.
    if ((button->features & QStyleOptionButton::Flat) && !pressed) {
        if (!isDefault)
            return;
        // The outline has clipped corners: the four sides stop two pixels short of each corner,
        // and a single point set one pixel in from both edges joins them diagonally.
        const QRect q = r.adjusted(0, 1, 0, -1);
        painter->save();
        painter->setPen(palette.color(QPalette::Base));
        painter->drawLine(q.left() + 2, q.top(), q.right() - 2, q.top());
        painter->drawLine(q.left() + 2, q.bottom(), q.right() - 2, q.bottom());
        painter->drawLine(q.left(), q.top() + 2, q.left(), q.bottom() - 2);
        painter->drawLine(q.right(), q.top() + 2, q.right(), q.bottom() - 2);
        painter->drawPoint(q.left() + 1, q.top() + 1);
        painter->drawPoint(q.right() - 1, q.top() + 1);
        painter->drawPoint(q.left() + 1, q.bottom() - 1);
        painter->drawPoint(q.right() - 1, q.bottom() - 1);
        painter->restore();
        return;
    }
    QColor color = palette.color(QPalette::Button);
    if (isDefault) {
        // The accent is mixed in steps: Dark with the button colour, that with Highlight, and a
        // lighter version of the result with the button colour again. The panel so follows the
        // palette and needs no colour of its own.
        const QColor light = blendColor(blendColor(palette.color(QPalette::Dark), color, 90),
                                        palette.color(QPalette::Highlight), 50);
        color = blendColor(color, light.lighter(130), 90);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::transparent);
    painter->setBrush(pressed ? color.lighter(110) : color);
    // Leaves the top row and the last column of the option's rectangle unpainted. The transparent
    // pen adds no visible edge.
    painter->drawRect(r.adjusted(0, 1, -1, 0));
    painter->restore();
}

void drawCheckBox(const QStyleOption *option, QPainter *painter)
{
    const QPalette &palette = option->palette;
    const QColor base = palette.color(QPalette::Base);
    const QColor bright = palette.color(QPalette::BrightText);
    painter->save();
    painter->translate(0.5, 0.5);
    // The inset leaves room for the pen, which is 1.2 wide and would otherwise reach past the
    // indicator's rectangle.
    const QRect b = option->rect.adjusted(1, 1, -1, -1);
    if (option->state & QStyle::State_Sunken) {
        painter->setBrush(blendColor(base, palette.color(QPalette::WindowText), 85));
    } else {
        // A shadow along the upper edge that has faded into the base colour 15% of the way down,
        // about 3 pixels in a box 20 pixels high. The pressed state uses one flat colour instead.
        QLinearGradient gradient(b.topLeft(), b.bottomLeft());
        gradient.setColorAt(0, base.darker(115));
        gradient.setColorAt(0.15, base);
        gradient.setColorAt(1, base);
        painter->setBrush(gradient);
    }
    painter->setPen(QPen(keyboardFocused(option) ? focusColor(palette) : base, 1.2));
    painter->drawRect(b);

    const int p = dpiScaled(3);
    // The undecided state is tested before State_On, so an option that carries both shows the
    // filled square and no tick.
    if (option->state & QStyle::State_NoChange) {
        const QRect mark = b.adjusted(p, p, -p, -p);
        QLinearGradient gradient(mark.topLeft(), mark.bottomLeft());
        gradient.setColorAt(0, withAlpha(bright, 80));
        gradient.setColorAt(1, withAlpha(bright, 140));
        painter->setBrush(gradient);
        painter->setPen(withAlpha(bright, 180));
        painter->drawRect(mark);
    } else if (option->state & QStyle::State_On) {
        const qreal w = b.width();
        const qreal h = b.height();
        QPainterPath tick;
        // The tick is laid out relative to the corner of the box, which is why the painter is
        // moved to b.topLeft() before drawing. For a 16 x 16 box and p = 3 it runs from (5, 8)
        // through (8, 13) to (12.5, 3).
        tick.moveTo(p + 2, h / 2);
        tick.lineTo(w / 2, h - p);
        tick.lineTo(w - p - 0.5, p);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(b.topLeft());
        painter->translate(-0.8, 0.5);
        // drawPath() fills an open path as if it were closed, so the gradient brush left from the
        // box would turn the tick into a filled triangle.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(bright, dpiScaled(2), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawPath(tick);
    }
    painter->restore();
}

void drawRadioButton(const QStyleOption *option, QPainter *painter)
{
    const QPalette &palette = option->palette;
    const QRect r = option->rect;
    const int w = r.width();
    // Even widths are raised to the next odd number before scaling: 16 gives 17 / 2.2 - 1, about
    // 6.7, and 15 gives 15 / 2.2 - 1, about 5.8. The height is not consulted, so the indicator is
    // expected to be square.
    const qreal radius = (w + (w + 1) % 2) / 2.2 - 1;
    // QRect::center() rounds down for even sizes. A 16 pixel square at the origin has its centre
    // at (7, 7), which becomes (8.5, 8) here.
    const QPointF centre(r.center().x() + 1 + 0.5, r.center().y() + 1);
    const bool on = option->state & QStyle::State_On;
    QColor outline = on ? palette.color(QPalette::BrightText) : palette.color(QPalette::Base);
    // Keyboard focus replaces the outline colour of both states, so a focused button that is on is
    // recognised by its inner dot.
    if (keyboardFocused(option))
        outline = focusColor(palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(1.0);
    painter->setBrush((option->state & QStyle::State_Sunken)
                          ? blendColor(palette.color(QPalette::Base), palette.color(QPalette::WindowText), 85)
                          : palette.color(QPalette::Base));
    painter->setPen(QPen(outline, dpiScaledF(1.5f)));
    painter->drawEllipse(centre, radius, radius);
    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(palette.color(QPalette::BrightText), 200));
        painter->drawEllipse(centre, radius / 2, radius / 2);
    }
    painter->restore();
}

void drawBranch(const QStyle *style, const QStyleOption *option, QPainter *painter, const QWidget *widget)
{
    const QRect r = option->rect;
    if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option)) {
        // The background of the branch column is painted here, before arrow and lines, so that it
        // matches plain and alternating rows. Without it the column could stand out from the rest
        // of the row.
        if (item->version >= 4) {
            const bool alternate = item->features & QStyleOptionViewItem::Alternate;
            painter->fillRect(r, option->palette.color(alternate ? QPalette::AlternateBase : QPalette::Base));
        }
    }
    const QStyle::State state = option->state;
    // An item with children gets an arrow and no connecting lines. The call goes back into
    // drawPrimitive(), where the arrow elements are not handled and fall through to QProxyStyle.
    if (state & QStyle::State_Children) {
        style->drawPrimitive((state & QStyle::State_Open) ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                             option, painter, widget);
        return;
    }
    // A cell that starts at or beyond the left edge, as in the outermost column, gets no lines.
    if (r.left() <= 0)
        return;
    const QPoint m = r.center();
    painter->save();
    painter->setPen(option->palette.color(QPalette::Window));
    // With a further sibling below, the vertical line runs through the full height, and a branch
    // to the right is added if the item itself is in this column. Without one, the line stops at
    // the middle and turns right, forming the last elbow.
    if (state & QStyle::State_Sibling) {
        painter->drawLine(m.x(), r.top(), m.x(), r.bottom());
        if (state & QStyle::State_Item)
            painter->drawLine(m, QPoint(r.right(), m.y()));
    } else if (state & QStyle::State_Item) {
        painter->drawLine(QPoint(m.x(), r.top()), m);
        painter->drawLine(m, QPoint(r.right(), m.y()));
    }
    painter->restore();
}

void drawPanelMenu(const QStyleOption *option, QPainter *painter)
{
    const QColor window = option->palette.color(QPalette::Window);
    painter->save();
    painter->setPen(window.darker(140));
    painter->setBrush(window);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void drawTabShape(const QStyleOption *option, QPainter *painter)
{
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    // Unselected tabs paint nothing and let whatever is behind them show. The version check guards
    // against older option structures.
    if (!tab || tab->version < 3 || !(option->state & QStyle::State_Selected))
        return;
    QRect rect = option->rect.adjusted(1, 1, -1, -2);
    // Hovering shrinks the selected tab by two more pixels on each side: an option of 100 x 30
    // gives a 98 x 27 patch, or 94 x 23 under the mouse.
    if (option->state & QStyle::State_MouseOver)
        rect.adjust(2, 2, -2, -2);
    painter->fillRect(rect, option->palette.color(QPalette::Window));
}

void drawHeader(const QStyle *style, const QStyleOption *option, QPainter *painter, const QWidget *widget)
{
    const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
    if (!header)
        return;
    const QRect r = option->rect;
    const QColor window = option->palette.color(QPalette::Window);
    painter->fillRect(r, window.lighter(105));
    // The divider takes the last two columns and stops four pixels short of top and bottom, so a
    // header 24 pixels high gets a line of 16.
    painter->fillRect(QRect(r.right() - 1, r.top() + 4, 2, r.height() - 8), window.lighter(140));
    const QRect label = style->subElementRect(QStyle::SE_HeaderLabel, option, widget);
    if (label.isValid()) {
        // The option is const, so a copy carries the label rectangle. The label then comes back
        // through drawControl() as CE_HeaderLabel, which adds its own left indent.
        QStyleOptionHeader copy = *header;
        copy.rect = label;
        style->drawControl(QStyle::CE_HeaderLabel, &copy, painter, widget);
    }
}

void drawHeaderSection(const QStyleOption *option, QPainter *painter)
{
    const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
    if (!header)
        return;
    const QRect r = option->rect;
    const QColor window = option->palette.color(QPalette::Window);
    const bool horizontal = header->orientation == Qt::Horizontal;
    if (horizontal) {
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, window.lighter(104));
        gradient.setColorAt(1, window);
        painter->fillRect(r, gradient);
    } else {
        painter->fillRect(r, window);
    }
    painter->save();
    painter->setPen(window);
    painter->drawLine(r.topLeft(), r.topRight());
    painter->setPen(KZStyle::outlineColor(option->palette));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    if (horizontal) {
        // The right edge is a dark line with a light one just to its left, giving an engraved
        // look. Both end one row early to keep the bottom outline intact, and the last or sole
        // section has no divider.
        if (header->position != QStyleOptionHeader::End && header->position != QStyleOptionHeader::OnlyOneSection) {
            painter->setPen(QColor(0, 0, 0, 64));
            painter->drawLine(r.topRight(), r.bottomRight() - QPoint(0, 1));
            painter->setPen(QColor(255, 255, 255, 20));
            painter->drawLine(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 1));
        }
    } else {
        // Still uses the outline colour set for the bottom line, so changing the pen above also
        // changes this edge.
        painter->drawLine(r.topRight(), r.bottomRight());
    }
    painter->restore();
}

void drawSplitter(const QStyleOption *option, QPainter *painter)
{
    const QRect r = option->rect;
    // A handle one pixel thick has no room for the 2 x 2 dots and is left blank.
    if (r.width() <= 1 || r.height() <= 1)
        return;
    const QColor color = option->palette.color(QPalette::Window).lighter(160);
    const QPoint c = r.center();
    // The offsets are three apart, so the two pixel dots have one pixel between them. A horizontal
    // splitter has an upright handle, hence dots stacked in a column.
    for (int offset : {-8, -5, -2, 1, 4, 7, 10, 13}) {
        if (option->state & QStyle::State_Horizontal)
            painter->fillRect(QRect(c.x() + 1, c.y() + offset, 2, 2), color);
        else
            painter->fillRect(QRect(c.x() + offset, c.y(), 2, 2), color);
    }
}

} // namespace

// Elements drawn here return at once, and the rest go on to QProxyStyle. Helpers that change the
// painter restore it themselves, since nothing is saved around the switch.
void KZStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                            const QWidget *widget) const
{
    switch (element) {
    // These return without drawing on purpose: if they reached the default case, the base style
    // would paint its frames and panels again.
    case PE_Frame:
    case PE_FrameDockWidget:
    case PE_FrameWindow:
    case PE_PanelMenuBar:
    case PE_PanelToolBar:
        return;
    case PE_FrameLineEdit: drawFrameLineEdit(option, painter); return;
    case PE_FrameTabBarBase: drawTabBarBase(option, painter, widget); return;
    case PE_PanelTipLabel: drawTipLabel(option, painter); return;
    case PE_PanelButtonCommand: drawButtonPanel(option, painter); return;
    case PE_IndicatorCheckBox: drawCheckBox(option, painter); return;
    case PE_IndicatorRadioButton: drawRadioButton(option, painter); return;
    case PE_IndicatorBranch: drawBranch(this, option, painter, widget); return;
    case PE_IndicatorToolBarHandle: {
        const QColor color = option->palette.color(QPalette::Window).lighter(140);
        // A horizontal tool bar has an upright grip of two columns by six rows; a vertical one
        // swaps the two lists.
        if (option->state & State_Horizontal)
            drawDots(painter, option->rect.center(), {-3, 0}, {-8, -5, -2, 1, 4, 7}, color);
        else
            drawDots(painter, option->rect.center(), {-6, -3, 0, 3, 6, 9}, {-3, 0}, color);
        return;
    }
    case PE_PanelMenu: drawPanelMenu(option, painter); return;
    default: QProxyStyle::drawPrimitive(element, option, painter, widget); return;
    }
}

// Works like drawPrimitive(): handled elements return, others go to QProxyStyle. Nested drawing
// goes through proxy(), so a style wrapped around this one can still override the parts.
void KZStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                          const QWidget *widget) const
{
    switch (element) {
    case CE_TabBarTabShape: drawTabShape(option, painter); return;
    case CE_MenuItem: drawMenuItem(option, painter, widget); return;
    // Menu margins, empty areas and the tool bar background are left unpainted, so whatever lies
    // behind them stays visible.
    case CE_MenuVMargin:
    case CE_MenuHMargin:
    case CE_MenuEmptyArea:
    case CE_ToolBar:
    case CE_MenuBarEmptyArea:
        return;
    case CE_MenuBarItem: drawMenuBarItem(option, painter, widget); return;
    case CE_Header: drawHeader(proxy(), option, painter, widget); return;
    case CE_HeaderSection: drawHeaderSection(option, painter); return;
    case CE_HeaderLabel:
        if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
            // The left edge moves in by a scaled 6 pixels while the right edge stays, so the text
            // has that much less room.
            proxy()->drawItemText(painter, option->rect.adjusted(dpiScaled(6), 0, 0, 0), int(header->textAlignment),
                                  option->palette, option->state & State_Enabled, header->text, QPalette::ButtonText);
        }
        return;
    case CE_Splitter: drawSplitter(option, painter); return;
    case CE_DockWidgetTitle:
        if (const auto *dock = qstyleoption_cast<const QStyleOptionDockWidget *>(option)) {
            // verticalTitleBar, read just below, needs version 2 of the option. Older options get
            // no title.
            if (dock->version < 2)
                return;
            QRect title = proxy()->subElementRect(SE_DockWidgetTitleBarText, option, widget);
            painter->save();
            if (dock->verticalTitleBar) {
                // Rotated about the title area, which is laid out as if the bar were horizontal.
                const QRect r = option->rect;
                // The origin goes to the bottom left corner before the quarter turn, so the text
                // reads from bottom to top. The last translate takes the rectangle's own offset
                // out again.
                painter->translate(r.left(), r.top() + r.height());
                painter->rotate(-90);
                painter->translate(-r.left(), -r.top());
                // Width and height change places to suit the turned painter: a title area of 20 x
                // 200 becomes 200 x 20. This must precede the eliding below, which would otherwise
                // cut the text to 20 pixels.
                title = QRect(r.left(), r.top(), title.height(), title.width());
            }
            const QString text = painter->fontMetrics().elidedText(dock->title, Qt::ElideRight, title.width());
            proxy()->drawItemText(painter, title, Qt::AlignCenter | Qt::TextShowMnemonic, option->palette,
                                  option->state & State_Enabled, text, QPalette::WindowText);
            painter->restore();
        }
        return;
    default: QProxyStyle::drawControl(element, option, painter, widget); return;
    }
}

void KZStyle::drawMenuBarItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item)
        return;
    // The application's palette is used in place of the option's, so colours set on a single menu
    // bar have no effect here.
    const QPalette palette = QApplication::palette();
    const QRect r = option->rect;
    const bool selected = option->state & State_Selected;
    const bool enabled = option->state & State_Enabled;
    // Only an item that is selected and held down or open gets a box. Plain hovering changes just
    // the text colour.
    if (selected && (option->state & State_Sunken)) {
        painter->save();
        painter->setPen(palette.color(QPalette::Window).darker(140));
        painter->setBrush(palette.color(QPalette::Window));
        painter->drawRect(r.adjusted(0, 0, -1, 0));
        painter->restore();
    }
    int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip;
    flags |= proxy()->styleHint(SH_UnderlineShortcut, option, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
    // Selection is tested before the enabled state, so a selected item takes BrightText even when
    // it is disabled.
    const QPalette::ColorRole role = selected ? QPalette::BrightText : enabled ? QPalette::Text : QPalette::HighlightedText;
    QString text = item->text;
    text.remove(QLatin1Char('&'));
    // Taking 1 pixel off the top and 3 off the bottom moves the centred text up by one pixel.
    proxy()->drawItemText(painter, r.adjusted(0, 1, 0, -3), flags, palette, enabled, text, role);
}

// Paints one item from back to front: selection fill and ripple, check mark or icon, label and
// shortcut, then the submenu arrow. Positions are worked out for left to right and mirrored with
// visualRect(). The painter is saved once, so both the separator exit and the normal end must
// restore it.
void KZStyle::drawMenuItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item)
        return;
    const QPalette &palette = option->palette;
    const QRect r = option->rect;
    const Qt::LayoutDirection direction = option->direction;
    const bool enabled = option->state & State_Enabled;
    const bool selected = option->state & State_Selected;
    const QColor window = palette.color(QPalette::Window);
    const QColor disabledText = blendColor(window, palette.color(QPalette::Text), 50);

    painter->save();
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        int textWidth = 0;
        if (!item->text.isEmpty()) {
            painter->setFont(item->font);
            proxy()->drawItemText(painter, r.adjusted(5, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter, palette, enabled,
                                  item->text, QPalette::Text);
            // The extra 5 pixels keep the line clear of the caption. Without a caption the width
            // stays 0 and the line runs across the item.
            textWidth = QFontMetrics(item->font).horizontalAdvance(item->text) + 5;
        }
        const bool leftToRight = direction == Qt::LeftToRight;
        const int y = r.center().y() + 1;
        painter->setPen(palette.color(QPalette::Dark));
        // The caption's space is taken from the left end in left to right layouts and from the
        // right end otherwise. In an item 200 pixels wide at x = 0, a caption 40 wide gives 45,
        // and the line runs from 50 to 194.
        painter->drawLine(r.left() + 5 + (leftToRight ? textWidth : 0), y, r.right() - 5 - (leftToRight ? 0 : textWidth), y);
        painter->restore();
        return;
    }

    // The fill of the selected item, faded in by the ripple while one runs.
    const QColor fill = blendColor(palette.color(QPalette::Highlight), window, 50);
    if (selected && enabled) {
        const QRect a = r.adjusted(1, 1, -1, -1);
        // The widget arrives const, but wireMenu() takes a modifiable menu. It is called on each
        // paint of a selected, enabled item, so it has to cope with being given the same menu
        // again.
        if (auto *menu = qobject_cast<QMenu *>(const_cast<QWidget *>(widget)))
            wireMenu(menu);
        if (m_currentMenu) {
            // One value drives both effects: as q goes from 0 to 1 the fill gains opacity while
            // the circle grows and fades. At q = 0.5 the fill is half opaque, and the circle has
            // half its final radius and an opacity of 0.1.
            const qreal q = rippleProgress();
            const QPoint cursor = widget ? widget->mapFromGlobal(QCursor::pos()) : a.center();
            painter->setOpacity(q);
            painter->fillRect(a, fill);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.brightText());
            painter->setOpacity((1.0 - q) * 0.2);
            const int radius = int(dpiScaled(64) * q);
            // The circle starts at the mouse if it is over the item. After a keyboard selection
            // the pointer is usually elsewhere, and a fixed point near the left edge is used.
            const QPoint centre = a.contains(cursor) ? cursor : QPoint(dpiScaled(48), a.center().y());
            painter->setRenderHint(QPainter::Antialiasing);
            painter->drawEllipse(centre, radius, radius);
            // Without this reset the icon and text would be drawn with the circle's opacity and
            // disappear as the ripple completes.
            painter->setOpacity(1.0);
        } else {
            painter->fillRect(a, fill);
        }
        // Submenu entries get the full fill on top of the ripple, so their selection appears at
        // once instead of fading in.
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
            painter->fillRect(a, fill);
    }

    // The icon column and the check indicator.
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    // A combo box popup is recognised by its widget or by a property on the style object. Its
    // entries have no check column, so without an icon the label moves to the left edge.
    const bool comboPopup = combo || (option->styleObject && option->styleObject->property("_q_isComboBoxPopupItem").toBool());
    const bool checked = item->checked;
    // Ordinary menus reserve at least 20 pixels before scaling, which keeps labels aligned whether
    // or not an item has an icon.
    int iconWidth = dpiScaled(qMax(item->maxIconWidth, 20));
    if (comboPopup) {
        iconWidth = item->icon.isNull() ? 0 : item->maxIconWidth;
    } else {
        const QRect k = visualRect(direction, r, QRect(r.left() + dpiScaled(7), r.center().y() - dpiScaled(6),
                                                        dpiScaled(14), dpiScaled(14)));
        if (item->checkType == QStyleOptionMenuItem::Exclusive) {
            // An exclusive item draws nothing while it is off. The dot is inset by 4 pixels on
            // each side, so a 14 pixel square leaves one of 6.
            if (checked || (option->state & State_Sunken)) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(palette.color(!enabled ? QPalette::Text
                                                : selected ? QPalette::HighlightedText
                                                           : QPalette::ButtonText));
                painter->setRenderHint(QPainter::Antialiasing);
                painter->drawEllipse(k.adjusted(4, 4, -4, -4));
            }
        } else if (item->checkType == QStyleOptionMenuItem::NonExclusive && item->icon.isNull()) {
            // An item with an icon does not come here; its checked state is shown by the panel
            // behind the icon. Without an icon the box is drawn for the unchecked state too.
            QStyleOptionButton box;
            box.QStyleOption::operator=(*option);
            box.rect = dpiScaled(72) > 72 ? k.adjusted(1, 1, -1, -1) : k;
            // The check box drawing reads State_On, while a menu item keeps its state in the
            // checked member, so the flags are rebuilt from that member.
            box.state = (option->state & ~(State_On | State_Off)) | (checked ? State_On : State_Off);
            proxy()->drawPrimitive(PE_IndicatorCheckBox, &box, painter, widget);
        }
    }

    if (!item->icon.isNull()) {
        const QRect iconRect = visualRect(direction, r, QRect(r.x() + 4, r.y(), iconWidth, r.height()));
        if (item->checkType != QStyleOptionMenuItem::NotCheckable && checked && !comboPopup) {
            QStyleOptionButton panel;
            panel.QStyleOption::operator=(*option);
            panel.rect = iconRect;
            panel.state |= State_Sunken;
            // The panel takes its fill from the Button role, so a selected item swaps in the
            // window colour to set the panel apart from the highlight.
            if (selected)
                panel.palette.setColor(QPalette::Button, window);
            proxy()->drawPrimitive(PE_PanelButtonCommand, &panel, painter, widget);
        }
        const int extent = combo ? combo->iconSize().width() : proxy()->pixelMetric(PM_SmallIconSize, option, widget);
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Active : QIcon::Normal;
        const QPixmap pixmap = item->icon.pixmap(combo ? combo->iconSize() : QSize(extent, extent), mode,
                                                 checked ? QIcon::On : QIcon::Off);
        // A pixmap for a high density screen has more pixels than it occupies: 32 x 32 at a ratio
        // of 2 takes up 16 x 16. Centring by the raw size would draw the icon too large.
        const QSize logical = pixmap.size() / pixmap.devicePixelRatio();
        QRect target(QPoint(), logical);
        target.moveCenter(iconRect.center());
        painter->drawPixmap(target, pixmap);
    }

    // The label and the shortcut after a tab.
    const QColor textColor = !enabled ? disabledText
                            : selected ? palette.color(QPalette::WindowText)
                                       : palette.color(QPalette::Text);
    const int xm = iconWidth + dpiScaled(3) + dpiScaled(2) + 2;
    // Leaves out the icon column, the shortcut column and 14 pixels of margin. Unscaled, an icon
    // width of 20 makes xm 27, so an item 200 wide with a tabWidth of 50 has 109 pixels for its
    // label.
    const QRect textRect(r.x() + xm, r.y() + dpiScaled(8), r.width() - xm - item->tabWidth - 14,
                         r.height() - 2 * dpiScaled(8));
    const QRect labelRect = visualRect(direction, r, textRect);
    int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
    flags |= proxy()->styleHint(SH_UnderlineShortcut, option, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
    const bool etched = !enabled && !selected && proxy()->styleHint(SH_EtchDisabledText, option, widget);
    const auto drawPart = [&](const QRect &rect, const QString &text) {
        // Only the horizontal alignment is mirrored for right to left layouts; the vertical
        // alignment and text flags are passed on unchanged.
        const int alignedFlags = int(visualAlignment(direction, Qt::Alignment(flags & Qt::AlignHorizontal_Mask)))
                                 | (flags & ~Qt::AlignHorizontal_Mask);
        // The light copy goes first, one pixel down and to the right, so that the real text lies
        // over it and looks engraved.
        if (etched) {
            painter->setPen(palette.color(QPalette::Light));
            painter->drawText(rect.translated(1, 1), alignedFlags, text);
        }
        painter->setPen(textColor);
        painter->drawText(rect, alignedFlags, text);
    };
    QString label = item->text;
    const int tab = label.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        painter->setFont(item->font);
        // Built from the unmirrored textRect and then mirrored as a whole. Starting from labelRect
        // would mirror it twice in right to left layouts.
        const QRect shortcutRect(textRect.topRight(), QPoint(r.right(), textRect.bottom()));
        drawPart(visualRect(direction, r, shortcutRect), label.mid(tab + 1));
        label = label.left(tab);
    }
    QFont font = item->font;
    // A font set by pixel size reports a point size of -1. QFontInfo supplies the size actually in
    // use, which is valid to set.
    font.setPointSize(QFontInfo(font).pointSize());
    // Bold is applied after the shortcut has been drawn, so the default item emphasises its label
    // alone.
    if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
        font.setBold(true);
    painter->setFont(font);
    drawPart(labelRect, label);

    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        // The arrow's square follows the item height: 28 pixels give d = 12, placed 3 pixels from
        // the right edge and starting 8 below the top.
        const int d = (r.height() - 4) / 2;
        QStyleOptionMenuItem arrow = *item;
        arrow.rect = visualRect(direction, r, QRect(r.left() + r.width() - 3 - d, r.top() + r.height() / 2 - d / 2, d, d));
        // The copied state is cut down to enabled or nothing, so selection and hover flags do not
        // reach the arrow. Selection is passed on through the palette instead.
        arrow.state = enabled ? State_Enabled : State_None;
        if (selected)
            arrow.palette.setColor(QPalette::WindowText, arrow.palette.color(QPalette::HighlightedText));
        proxy()->drawPrimitive(direction == Qt::RightToLeft ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight, &arrow,
                               painter, widget);
    }
    painter->restore();
}
