/*
 * Checks what KZStyle paints by reading single pixels of offscreen images. The data function
 * stores one closure per row; the test function builds a style fixture, passes its style to the
 * closure and gets back a Drawing, which pairs an image with the probes it must satisfy. The
 * element helpers, all but arrow(), go through drawFor, which makes the widget and the option,
 * lets the helper adjust them and then draws. Helpers with sub-controls write the rectangles out
 * through pointers during that adjustment, so a case can place its probes by the style's own
 * layout instead of by fixed coordinates.
 */
#include "kztest.h"

#include "kzstylefixture.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzstyle.h"

#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOption>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>
#include <QVariantAnimation>

#include <functional>

// The style's drawing rendered into images offscreen, one fixture widget per case, checked at the
// pixels whose colours the drawing rules fix. Every image starts magenta, so "draws nothing"
// shows as magenta.
namespace {

const QColor background(255, 0, 255);
// These values are what the probes expect, so they have to agree with the palette that the style
// fixture works with; a change of one needs the other.
const QColor window(58, 58, 58);
const QColor base(42, 42, 42);
const QColor button(74, 74, 74);
const QColor text(200, 200, 200);
const QColor bright(0, 224, 255);
const QColor darkRole(52, 52, 52);

// A pixel that must have a colour (each channel within the tolerance), found at the point or,
// with a search radius, somewhere within that many pixels of it.
struct Probe
{
    // In image pixels, with the origin at the top left. Most cases write only the point and the
    // colour and so get the default tolerance and radius.
    QPoint at;
    QColor color;
    // Two steps per channel absorb the rounding of blends and of lighter() and darker();
    // antialiased edges need a larger value.
    int tolerance = 2;
    // Counts in both directions, so a radius of 1 searches a square of 3 x 3 pixels and one
    // matching pixel is enough.
    int radius = 0;
};

struct Drawing
{
    QImage image;
    // Left empty by the drawing helpers and filled in by the case, which knows what to expect. A
    // drawing that still has none fails the test.
    QVector<Probe> probes;
};

using Case = std::function<Drawing(KZStyle &)>;

QImage blankImage(const QSize &size)
{
    // The format has no alpha channel, so translucent painting is mixed with the magenta at once
    // and a pixel reads back as the final opaque colour. A new QImage holds undefined pixels,
    // hence the fill.
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

// `over` painted on `under` at the alpha of `over`.
QColor composed(const QColor &over, const QColor &under)
{
    // Adding 0.5 before the cut to int rounds to the nearest value. White at alpha 20 on the
    // button grey 74 gives 255 * 0.078 + 74 * 0.922 = 88.2, so 88 in each channel.
    const double a = over.alphaF();
    return QColor(int(over.red() * a + under.red() * (1 - a) + 0.5), int(over.green() * a + under.green() * (1 - a) + 0.5),
                  int(over.blue() * a + under.blue() * (1 - a) + 0.5));
}

// Works on its own copy, so the shared colour constants can be passed in and stay opaque.
QColor alpha(QColor color, int value)
{
    color.setAlpha(value);
    return color;
}

// Compares channel by channel with the limit included: at tolerance 2, 74 matches 72 and 76 but
// not 77. Alpha takes no part.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// One element drawn for a fixture widget of the given size: the option is initialised from the
// widget and covers the image; `prepare` sets the case's fields, `draw` calls the style.
template <class Widget, class Option, class Prepare, class Draw>
Drawing drawFor(const QSize &size, Prepare prepare, Draw draw)
{
    // The widget is never shown; it serves as the source of the option's defaults and as the
    // widget argument of the style call. It has to be resized before initFrom reads it.
    Widget widget;
    widget.resize(size);
    Option option;
    option.initFrom(&widget);
    option.rect = QRect(QPoint(), size);
    // Runs after the defaults and the rectangle are set, so a case can override both, as branch()
    // does with the rectangle. Sub-control rectangles computed in here also depend on that
    // rectangle being in place.
    prepare(option, widget);
    Drawing drawing{blankImage(size), {}};
    {
        // The inner block ends the painter before the drawing is returned, as a painter must not
        // outlive or still be active on an image that is handed on.
        QPainter painter(&drawing.image);
        draw(option, &painter, &widget);
    }
    return drawing;
}

// --- Check boxes, radio buttons and buttons ------------------------------------------------------

template <class Widget>
Drawing indicator(KZStyle &style, QStyle::PrimitiveElement element, QStyle::State state)
{
    // The state is assigned, not added to, so whatever initFrom derived from the hidden widget is
    // dropped and only the enabled flag and the caller's flags count.
    return drawFor<Widget, QStyleOptionButton>(
        QSize(20, 20), [state](QStyleOptionButton &o, Widget &) { o.state = QStyle::State_Enabled | state; },
        [&style, element](QStyleOptionButton &o, QPainter *p, Widget *w) { style.drawPrimitive(element, &o, p, w); });
}

// The caller chooses the mark through State_On, State_Off or State_NoChange; without one of them
// the option would describe none of the three.
Drawing checkBox(KZStyle &style, QStyle::State state)
{
    return indicator<QCheckBox>(style, QStyle::PE_IndicatorCheckBox, state);
}

Drawing radioButton(KZStyle &style, QStyle::State state)
{
    return indicator<QRadioButton>(style, QStyle::PE_IndicatorRadioButton, state);
}

// Draws only the panel of a command button, without label or focus frame, so a probe in the middle
// meets the fill and not text.
Drawing pushButtonPanel(KZStyle &style, QStyleOptionButton::ButtonFeatures features, QStyle::State state)
{
    return drawFor<QPushButton, QStyleOptionButton>(
        QSize(60, 24),
        [=](QStyleOptionButton &o, QPushButton &) {
            o.features = features;
            o.state = QStyle::State_Enabled | state;
        },
        [&style](QStyleOptionButton &o, QPainter *p, QPushButton *w) {
            style.drawPrimitive(QStyle::PE_PanelButtonCommand, &o, p, w);
        });
}

// --- Spin boxes ---------------------------------------------------------------------------------

// The up and down sub-controls of the option and the inner points of their arrows.
struct SpinParts
{
    // Both rectangles come from subControlRect, in the coordinates of the image because the
    // option's rectangle starts at the origin.
    QRect up;
    QRect down;
    QPoint upArrow;
    QPoint downArrow;
};

// Fills `parts` while the option is being prepared, so the rectangles are ready when the function
// returns and the case can build its probes from them. `parts` must not be null. `active` names
// the button that the mouse flags in `state` refer to.
Drawing spinBox(KZStyle &style, QStyle::State state, QStyle::SubControl active, SpinParts *parts)
{
    return drawFor<QSpinBox, QStyleOptionSpinBox>(
        QSize(80, 40),
        [&](QStyleOptionSpinBox &o, QSpinBox &w) {
            o.state = QStyle::State_Enabled | state;
            o.frame = true;
            o.buttonSymbols = QAbstractSpinBox::UpDownArrows;
            // Both directions are enabled, so neither arrow is drawn as one at the end of its
            // range.
            o.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
            o.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame
                            | QStyle::SC_SpinBoxEditField;
            o.activeSubControls = active;
            // Asked only after the frame, the symbols and the sub-controls are set, since the
            // layout may depend on them and the drawing below uses the same option.
            parts->up = style.subControlRect(QStyle::CC_SpinBox, &o, QStyle::SC_SpinBoxUp, &w);
            parts->down = style.subControlRect(QStyle::CC_SpinBox, &o, QStyle::SC_SpinBoxDown, &w);
            // Inside the triangles: 60 % down the up arrow's rectangle, 40 % down the down arrow's.
            const QRect upArrow = parts->up.adjusted(1, 1, -1, -1);
            // The two adjustments add up to a shift of the button's top left corner by (1, 2); the
            // size is taken over from the up arrow, so both triangles are equally large.
            const QRect downArrow(parts->down.adjusted(1, 1, -1, 1).topLeft() + QPoint(0, 1), upArrow.size());
            // Both points sit on the middle axis, shifted toward the wide side of the triangle. In
            // a 10 x 10 rectangle the up arrow is probed 5 across and 6 down, the down arrow 5
            // across and 4 down, clear of the thin tips.
            parts->upArrow = QPoint(upArrow.x() + upArrow.width() / 2, upArrow.y() + upArrow.height() * 6 / 10);
            parts->downArrow = QPoint(downArrow.x() + downArrow.width() / 2, downArrow.y() + downArrow.height() * 4 / 10);
        },
        [&style](QStyleOptionSpinBox &o, QPainter *p, QSpinBox *w) { style.drawComplexControl(QStyle::CC_SpinBox, &o, p, w); });
}

// --- Sliders and scroll bars --------------------------------------------------------------------

Drawing slider(KZStyle &style, Qt::Orientation orientation, QStyle::State state, QRect *groove, QRect *handle)
{
    // The image follows the orientation: 100 pixels along the groove and 24 across it.
    const bool horizontal = orientation == Qt::Horizontal;
    return drawFor<QSlider, QStyleOptionSlider>(
        horizontal ? QSize(100, 24) : QSize(24, 100),
        [&](QStyleOptionSlider &o, QSlider &w) {
            o.orientation = orientation;
            // Unlike most helpers this one does not add State_Enabled, so that a case can draw the
            // disabled slider by passing State_None.
            o.state = state | (horizontal ? QStyle::State_Horizontal : QStyle::State_None);
            o.minimum = 0;
            o.maximum = 100;
            // Half of the range puts the handle in the middle of the groove, which leaves a filled
            // and an unfilled stretch to probe on its two sides.
            o.sliderPosition = o.sliderValue = 50;
            o.upsideDown = !horizontal;   // as QSlider sets it: the minimum at the bottom
            // Tick marks are left out, so nothing but groove and handle can colour a probed pixel.
            o.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
            *groove = style.subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderGroove, &w);
            *handle = style.subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, &w);
        },
        [&style](QStyleOptionSlider &o, QPainter *p, QSlider *w) { style.drawComplexControl(QStyle::CC_Slider, &o, p, w); });
}

// Returns the rectangles moved to where the style paints, not as subControlRect reports them. For
// the slider the two adjustments add up to one pixel more on the left, 5 off the top and 3 off the
// bottom: a rectangle from y 0 to 11 becomes y 5 to 8. The add-line button is moved one pixel left
// and one down. If the painting offsets in the style change, these must follow.
Drawing scrollBar(KZStyle &style, QStyle::State state, QStyle::SubControl active, QRect *sliderRect, QRect *addLine)
{
    return drawFor<QScrollBar, QStyleOptionSlider>(
        QSize(200, 12),
        [&](QStyleOptionSlider &o, QScrollBar &w) {
            o.orientation = Qt::Horizontal;
            o.state = QStyle::State_Enabled | QStyle::State_Horizontal | state;
            o.minimum = 0;
            o.maximum = 100;
            o.pageStep = 20;
            // The middle value keeps the slider away from the arrow buttons at the two ends.
            o.sliderPosition = o.sliderValue = 50;
            o.subControls = QStyle::SC_All;
            // Tells the style which part the mouse flags in `state` belong to; SC_None leaves only
            // the flags for the bar as a whole.
            o.activeSubControls = active;
            *sliderRect = style.subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, &w)
                              .adjusted(-1, 0, 0, 1)
                              .adjusted(0, 5, 0, -4);
            *addLine = style.subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarAddLine, &w).translated(-1, 1);
        },
        [&style](QStyleOptionSlider &o, QPainter *p, QScrollBar *w) {
            style.drawComplexControl(QStyle::CC_ScrollBar, &o, p, w);
        });
}

// --- Tree branches and tool bar grips ------------------------------------------------------------

// A branch cell at x 20 to 39 of a 40 x 20 image (cells at the left edge draw no lines).
Drawing branch(KZStyle &style, QStyle::State state)
{
    return drawFor<QTreeView, QStyleOptionViewItem>(
        QSize(40, 20),
        [state](QStyleOptionViewItem &o, QTreeView &) {
            // Replaces the full-image rectangle set by drawFor. Columns 0 to 19 stay outside the
            // cell, so a probe there shows whether the drawing keeps within its rectangle.
            o.rect = QRect(20, 0, 20, 20);
            o.state = QStyle::State_Enabled | state;
        },
        [&style](QStyleOptionViewItem &o, QPainter *p, QTreeView *w) { style.drawPrimitive(QStyle::PE_IndicatorBranch, &o, p, w); });
}

Drawing toolBarHandle(KZStyle &style)
{
    // The horizontal flag describes the tool bar, whose grip then stands upright; that is why the
    // image is narrow and tall.
    return drawFor<QToolBar, QStyleOption>(
        QSize(14, 40), [](QStyleOption &o, QToolBar &) { o.state = QStyle::State_Enabled | QStyle::State_Horizontal; },
        [&style](QStyleOption &o, QPainter *p, QToolBar *w) { style.drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &o, p, w); });
}

// --- Tabs and menus -----------------------------------------------------------------------------

Drawing tab(KZStyle &style, QStyle::State state)
{
    return drawFor<QTabBar, QStyleOptionTab>(
        QSize(80, 24), [state](QStyleOptionTab &o, QTabBar &) { o.state = QStyle::State_Enabled | state; },
        [&style](QStyleOptionTab &o, QPainter *p, QTabBar *w) { style.drawControl(QStyle::CE_TabBarTabShape, &o, p, w); });
}

// The state is passed on unchanged, so callers add State_Enabled themselves. The lambda may
// capture by reference because drawFor calls it before returning.
Drawing menuItem(KZStyle &style, QStyleOptionMenuItem::MenuItemType type, QStyle::State state, const QString &label)
{
    return drawFor<QMenu, QStyleOptionMenuItem>(
        QSize(200, 24),
        [&](QStyleOptionMenuItem &o, QMenu &) {
            o.menuItemType = type;
            o.text = label;
            o.state = state;
        },
        [&style](QStyleOptionMenuItem &o, QPainter *p, QMenu *w) { style.drawControl(QStyle::CE_MenuItem, &o, p, w); });
}

// drawArrow is static and needs neither a style object nor an option, so this helper paints
// directly instead of going through drawFor. The directions 0 to 3 are right, left, up and down.
Drawing arrow(int direction)
{
    Drawing drawing{blankImage(QSize(20, 20)), {}};
    {
        QPainter painter(&drawing.image);
        KZStyle::drawArrow(&painter, QRectF(0, 0, 20, 20), Qt::red, direction);
    }
    return drawing;
}


} // namespace

// Lets a std::function travel through a test data column and be fetched again. The macro
// specialises a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Case)

class tst_KZStyleDrawing : public QObject
{
    Q_OBJECT
private slots:
    // Rows hold closures and not finished images because no style exists yet at this point. They
    // run later, inside the test function, so whatever they use from here must be captured by
    // value.
    void drawsThePaletteColoursWhereTheRulesSay_data()
    {
        // The column name has to match the variable name in QFETCH.
        QTest::addColumn<Case>("drawCase");
        // 58 divided by 1.3, about 45: only slightly lighter than Base at 42.
        const QColor outline = window.darker(130);

        // Check boxes: the box is Base, pressed a 15 % mix toward the window text; the tick and
        // the partial mark are cyan.
        QTest::newRow("check box off") << Case([](KZStyle &s) {
            Drawing d = checkBox(s, QStyle::State_Off);
            // Two neighbouring pixels in the middle, where a tick or a partial mark would show.
            d.probes = {{QPoint(10, 10), base}, {QPoint(10, 11), base}};
            return d;
        });
        QTest::newRow("check box on") << Case([](KZStyle &s) {
            Drawing d = checkBox(s, QStyle::State_On);
            // The tick is an antialiased stroke, so its pixel gets a wide tolerance and one pixel
            // of play. The second point lies in the corner of the box that the tick leaves free.
            d.probes = {{QPoint(12, 11), bright, 12, 1}, {QPoint(4, 16), base}};
            return d;
        });
        QTest::newRow("check box partial") << Case([](KZStyle &s) {
            // Alpha 110 is the mean of 80 and 140. Cyan at that alpha over Base comes to about
            // (24, 121, 134); the tolerance of 10 allows for the probe being slightly off the
            // exact middle of the gradient.
            Drawing d = checkBox(s, QStyle::State_NoChange);
            // Halfway down the mark's gradient from alpha 80 to 140.
            d.probes = {{QPoint(10, 10), composed(alpha(bright, 110), base), 10}, {QPoint(2, 10), base}};
            return d;
        });
        QTest::newRow("check box sunken") << Case([](KZStyle &s) {
            Drawing d = checkBox(s, QStyle::State_Off | QStyle::State_Sunken);
            // From 42 toward the text's 200, 15 % of the difference of 158 is 23.7, so 65.7; the
            // tolerance covers rounding either way.
            d.probes = {{QPoint(10, 10), QColor(65, 65, 65)}};
            return d;
        });

        // Radio buttons: a Base disc; when on, a cyan ring and a cyan dot at alpha 200.
        QTest::newRow("radio button on") << Case([](KZStyle &s) {
            Drawing d = radioButton(s, QStyle::State_On);
            // The dot over Base works out at about (9, 185, 209). The ring is a thin antialiased
            // line at the very edge, so its pixel is part cyan, part surroundings and needs the
            // tolerance of 40.
            d.probes = {{QPoint(10, 10), composed(alpha(bright, 200), base), 3}, {QPoint(10, 1), bright, 40}};
            return d;
        });
        QTest::newRow("radio button off") << Case([](KZStyle &s) {
            Drawing d = radioButton(s, QStyle::State_Off);
            // The same edge pixel with the same wide tolerance still tells the two states apart:
            // Base and cyan differ by 42 in red, 182 in green and 213 in blue.
            d.probes = {{QPoint(10, 10), base}, {QPoint(10, 1), base, 40}};
            return d;
        });

        // Arrows fill their triangle; an unknown direction draws nothing.
        const struct
        {
            const char *name;
            int direction;
            // On the arrow's axis, toward its wide side.
            QPoint inside;
            // On the same axis but beyond the tip, where a filled square or an arrow reaching too
            // far would leave red.
            QPoint outside;
        } arrows[] = {{"arrow right", 0, {8, 10}, {16, 10}}, {"arrow left", 1, {12, 10}, {4, 10}},
                      {"arrow up", 2, {10, 12}, {10, 3}},     {"arrow down", 3, {10, 8}, {10, 17}}};
        for (const auto &a : arrows) {
            // Plain copies for the closure below, which runs after this function has returned and
            // the array is gone.
            const int direction = a.direction;
            const QPoint inside = a.inside;
            const QPoint outside = a.outside;
            QTest::newRow(a.name) << Case([=](KZStyle &) {
                Drawing d = arrow(direction);
                d.probes = {{inside, Qt::red}, {outside, background}};
                return d;
            });
        }
        QTest::newRow("arrow of an unknown direction") << Case([](KZStyle &) {
            // Four is the first value past the known directions. The point (8, 10) is the inside
            // of the right arrow, so a fallback to direction 0 would be noticed.
            Drawing d = arrow(4);
            d.probes = {{QPoint(10, 10), background}, {QPoint(8, 10), background}};
            return d;
        });

        // Spin boxes: Base field, outline colour separator; arrows light grey, cyan when active
        // or focused; a hovered button lightens, a pressed one darkens.
        QTest::newRow("spin box idle") << Case([outline](KZStyle &s) {
            SpinParts p;
            Drawing d = spinBox(s, QStyle::State_None, QStyle::SC_None, &p);
            // Taken from the style's own blending helper, so the case checks which colours are
            // mixed and not the mixing itself.
            const QColor arrowGrey = blendColor(window, text, 20);
            // The first probe is in the edit field, far from the buttons; the second takes the
            // bottom row of the up button, where the separator to the down button runs.
            d.probes = {{QPoint(10, 20), base},
                        {QPoint(p.up.left(), p.up.bottom()), outline},
                        {p.upArrow, arrowGrey, 3, 1},
                        {p.downArrow, arrowGrey, 3, 1}};
            return d;
        });
        QTest::newRow("spin box focused") << Case([](KZStyle &s) {
            SpinParts p;
            Drawing d = spinBox(s, QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange, QStyle::SC_None, &p);
            // The first probe sits on the left edge of the frame. Cyan darkened by 1.5 is about
            // (0, 149, 170), well apart from the outline colour of the idle frame.
            d.probes = {{QPoint(0, 20), bright.darker(150), 3}, {p.upArrow, bright, 3, 1}, {p.downArrow, bright, 3, 1}};
            return d;
        });
        QTest::newRow("spin box up button hovered") << Case([](KZStyle &s) {
            SpinParts p;
            Drawing d = spinBox(s, QStyle::State_MouseOver, QStyle::SC_SpinBoxUp, &p);
            const QColor arrowGrey = blendColor(window, text, 20);
            // Hovering lays white at alpha 20 over the button, which lifts 74 to 88. The down
            // button must keep its plain 74, and only the arrow of the hovered button turns cyan,
            // so the effect is tied to the active sub-control.
            d.probes = {{p.up.topLeft() + QPoint(2, 2), composed(QColor(255, 255, 255, 20), button), 2},
                        {p.down.bottomLeft() + QPoint(2, -2), button},
                        {p.upArrow, bright, 3, 1},
                        {p.downArrow, arrowGrey, 3, 1}};
            return d;
        });
        QTest::newRow("spin box down button pressed") << Case([](KZStyle &s) {
            SpinParts p;
            Drawing d = spinBox(s, QStyle::State_Sunken, QStyle::SC_SpinBoxDown, &p);
            // Two shades of the same pressed button: the face at 74 / 1.1, about 67, and its left
            // edge at 74 / 1.3, about 57. With a tolerance of 2 neither passes for the other.
            d.probes = {{p.down.bottomLeft() + QPoint(3, -2), button.darker(110)},
                        {QPoint(p.down.left() + 1, p.down.center().y()), button.darker(130)},
                        {p.downArrow, bright, 3, 1}};
            return d;
        });

        // Sliders: the groove is a light bar filled cyan up to the handle's centre; the handle is
        // a cyan disc, a Button disc when disabled.
        QTest::newRow("slider") << Case([](KZStyle &s) {
            QRect groove, handle;
            Drawing d = slider(s, Qt::Horizontal, QStyle::State_Enabled, &groove, &handle);
            const int y = groove.center().y();
            // Six pixels in from the ends stays clear of the rounded caps of the bar and, with the
            // handle in the middle, of the handle as well. The unfilled side is 58 * 1.6, about
            // 93.
            d.probes = {{QPoint(groove.left() + 6, y), bright, 3},
                        {QPoint(groove.right() - 6, y), window.lighter(160), 3},
                        {handle.center(), bright, 3}};
            return d;
        });
        QTest::newRow("slider disabled") << Case([](KZStyle &s) {
            QRect groove, handle;
            Drawing d = slider(s, Qt::Horizontal, QStyle::State_None, &groove, &handle);
            // The filled part loses its cyan together with the handle; both are expected in the
            // Button colour.
            d.probes = {{QPoint(groove.left() + 6, groove.center().y()), button, 3}, {handle.center(), button, 3}};
            return d;
        });
        QTest::newRow("vertical slider fills from the bottom") << Case([](KZStyle &s) {
            QRect groove, handle;
            Drawing d = slider(s, Qt::Vertical, QStyle::State_Enabled, &groove, &handle);
            const int x = groove.center().x();
            // The same three probes along the other axis. The bottom is the filled end because the
            // minimum lies there, so an inverted fill would swap the first two colours.
            d.probes = {{QPoint(x, groove.bottom() - 6), bright, 3},
                        {QPoint(x, groove.top() + 6), window.lighter(160), 3},
                        {handle.center(), bright, 3}};
            return d;
        });

        // Scroll bars: a window groove, a slightly lighter handle tinted toward cyan under the
        // mouse, grey arrows that turn cyan while pressed.
        QTest::newRow("scroll bar") << Case([](KZStyle &s) {
            QRect sliderRect, addLine;
            Drawing d = scrollBar(s, QStyle::State_None, QStyle::SC_None, &sliderRect, &addLine);
            // The handle at 58 * 1.2, about 70, stands out from the groove at 58 by more than the
            // tolerance. The second probe is in the same column near the top edge and shows that
            // the handle does not take the full height.
            d.probes = {{sliderRect.center(), window.lighter(120)},
                        {QPoint(sliderRect.center().x(), 1), window},
                        {addLine.center(), blendColor(window, text, 50), 3, 1}};
            return d;
        });
        QTest::newRow("scroll bar hovered") << Case([](KZStyle &s) {
            QRect sliderRect, addLine;
            Drawing d = scrollBar(s, QStyle::State_MouseOver, QStyle::SC_None, &sliderRect, &addLine);
            // Hover without an active sub-control is enough for the tint: it depends on the bar,
            // not on the mouse being over the handle itself.
            d.probes = {{sliderRect.center(), blendColor(window.lighter(120), bright, 70)}};
            return d;
        });
        QTest::newRow("scroll bar add line pressed") << Case([](KZStyle &s) {
            QRect sliderRect, addLine;
            Drawing d = scrollBar(s, QStyle::State_Sunken, QStyle::SC_ScrollBarAddLine, &sliderRect, &addLine);
            // Counterpart to the grey arrow in the idle case, at the same point and with the same
            // search radius.
            d.probes = {{addLine.center(), bright, 3, 1}};
            return d;
        });

        // Tabs: only the selected one is drawn, inset further while hovered.
        QTest::newRow("tab selected") << Case([](KZStyle &s) {
            Drawing d = tab(s, QStyle::State_Selected);
            // Fixes the inset at one pixel: column 0 is untouched and column 1 is filled.
            d.probes = {{QPoint(40, 12), window}, {QPoint(1, 12), window}, {QPoint(0, 12), background}};
            return d;
        });
        QTest::newRow("tab selected and hovered") << Case([](KZStyle &s) {
            Drawing d = tab(s, QStyle::State_Selected | QStyle::State_MouseOver);
            // Column 2 is still untouched and column 3 is filled, so hovering moves the edge in by
            // two more pixels.
            d.probes = {{QPoint(40, 12), window}, {QPoint(2, 12), background}, {QPoint(3, 12), window}};
            return d;
        });
        QTest::newRow("tab not selected") << Case([](KZStyle &s) {
            Drawing d = tab(s, QStyle::State_None);
            d.probes = {{QPoint(40, 12), background}};
            return d;
        });

        // Menu items: the selected one is filled half highlight, half window; a separator is a
        // Dark line through the middle.
        QTest::newRow("menu item selected") << Case([](KZStyle &s) {
            Drawing d = menuItem(s, QStyleOptionMenuItem::Normal, QStyle::State_Enabled | QStyle::State_Selected,
                                 QStringLiteral("Open"));
            // Column 190 is far to the right of the short label, so the probe meets the fill and
            // not a letter. Column 0 stays magenta because the fill keeps a margin at the side.
            d.probes = {{QPoint(190, 12), QColor(93, 93, 93)}, {QPoint(0, 12), background}};
            return d;
        });
        QTest::newRow("menu item while the ripple runs") << Case([](KZStyle &s) {
            QMenu hovered;
            // The hover slot needs a real menu with an action; the action belongs to the local
            // menu and goes away with it.
            s.onKZMenuHovered(&hovered, hovered.addAction(QStringLiteral("Open")));
            s.rippleAnimation()->setCurrentTime(160);   // about half way for OutQuart
            // Read at the time just set, as the expected colour follows from it. At a progress of
            // 0.5 the fill has alpha 127, which over magenta gives about (174, 46, 174).
            const double q = s.rippleProgress();
            // Stopping leaves the current time where it is, so the item is drawn at the progress
            // read above, and no animation is left running when the local menu is destroyed.
            s.rippleAnimation()->stop();
            Drawing d = menuItem(s, QStyleOptionMenuItem::Normal, QStyle::State_Enabled | QStyle::State_Selected,
                                 QStringLiteral("Open"));
            // Far from the circle, which grows from 48 pixels into the item.
            d.probes = {{QPoint(190, 12), composed(alpha(QColor(93, 93, 93), int(q * 255)), background), 3}};
            return d;
        });
        QTest::newRow("menu item not selected") << Case([](KZStyle &s) {
            Drawing d = menuItem(s, QStyleOptionMenuItem::Normal, QStyle::State_Enabled, QStringLiteral("Open"));
            // No fill at all, not even in the window colour: the item leaves what is under it
            // alone.
            d.probes = {{QPoint(190, 12), background}};
            return d;
        });
        QTest::newRow("menu separator") << Case([](KZStyle &s) {
            Drawing d = menuItem(s, QStyleOptionMenuItem::Separator, QStyle::State_Enabled, QString());
            // The line begins exactly at column 5, as columns 4 and 5 show, and six rows above it
            // nothing is painted.
            d.probes = {{QPoint(100, 12), darkRole}, {QPoint(5, 12), darkRole}, {QPoint(4, 12), background},
                        {QPoint(100, 6), background}};
            return d;
        });

        // Branch lines in the window colour: an L for the last item, a full line past a sibling.
        QTest::newRow("branch of the last item") << Case([](KZStyle &s) {
            Drawing d = branch(s, QStyle::State_Item);
            // The vertical stroke is at x 29, 9 pixels into the cell. It reaches the middle row,
            // turns right toward x 36 and stops, so below the bend the cell shows its Base fill.
            // The last point is left of the cell.
            d.probes = {{QPoint(29, 2), window}, {QPoint(36, 9), window}, {QPoint(29, 16), base}, {QPoint(10, 9), background}};
            return d;
        });
        QTest::newRow("branch past a sibling") << Case([](KZStyle &s) {
            Drawing d = branch(s, QStyle::State_Sibling);
            // Without State_Item the line runs on to the bottom and has no arm to the right, so x
            // 36 shows Base here.
            d.probes = {{QPoint(29, 2), window}, {QPoint(29, 16), window}, {QPoint(36, 9), base}};
            return d;
        });
        // The grip of a horizontal tool bar: two columns of 2 x 2 dots.
        QTest::newRow("tool bar handle") << Case([](KZStyle &s) {
            Drawing d = toolBarHandle(s);
            const QColor dot = window.lighter(140);
            // One dot from each column, then the gap between the columns at x 5 and the gap below
            // a dot at y 13. The dots are 58 * 1.4, about 81.
            d.probes = {{QPoint(3, 11), dot}, {QPoint(7, 27), dot}, {QPoint(5, 11), background}, {QPoint(3, 13), background}};
            return d;
        });

        // Flat frames and flat buttons draw nothing; a button panel is Button, lighter pressed.
        QTest::newRow("flat push button") << Case([](KZStyle &s) {
            Drawing d = pushButtonPanel(s, QStyleOptionButton::Flat, QStyle::State_None);
            // The middle and a corner, so neither a fill nor a frame can slip through.
            d.probes = {{QPoint(30, 12), background}, {QPoint(0, 0), background}};
            return d;
        });
        QTest::newRow("push button pressed") << Case([](KZStyle &s) {
            Drawing d = pushButtonPanel(s, QStyleOptionButton::None, QStyle::State_Sunken);
            // 74 * 1.1 is about 81, which the tolerance keeps apart from the 74 of a button that
            // ignores the pressed state.
            d.probes = {{QPoint(30, 12), button.lighter(110)}};
            return d;
        });
    }
    void drawsThePaletteColoursWhereTheRulesSay()
    {
        QFETCH(Case, drawCase);
        // Built anew for each row and kept until the probes are checked, so the style outlives the
        // closure that draws with it.
        widgettest::StyleFixture fixture;
        const Drawing drawing = drawCase(fixture.style());
        // The loop below would pass without checking anything if a case forgot its probes.
        QVERIFY(!drawing.probes.isEmpty());
        for (const Probe &probe : drawing.probes) {
            bool found = false;
            QColor seen;
            // Both loops stop at the first pixel that matches. With radius 0 they visit just the
            // probe's own point.
            for (int dy = -probe.radius; dy <= probe.radius && !found; ++dy) {
                for (int dx = -probe.radius; dx <= probe.radius && !found; ++dx) {
                    const QPoint p = probe.at + QPoint(dx, dy);
                    // Near the border part of the search square can lie outside the image. A probe
                    // that lies completely outside finds nothing and fails.
                    if (!drawing.image.rect().contains(p))
                        continue;
                    const QColor pixel = drawing.image.pixelColor(p);
                    // Kept for the message only. A failing probe has had its whole square visited,
                    // so the colour at its centre is known by then unless that point is outside
                    // the image.
                    if (dx == 0 && dy == 0)
                        seen = pixel;
                    found = near(pixel, probe.color, probe.tolerance);
                }
            }
            QVERIFY2(found, qPrintable(QString("at (%1, %2): %3 expected %4")
                                           .arg(probe.at.x())
                                           .arg(probe.at.y())
                                           .arg(seen.name(), probe.color.name())));
        }
    }
};

KZ_TEST(tst_KZStyleDrawing)
#include "tst_kzstyledrawing.moc"
