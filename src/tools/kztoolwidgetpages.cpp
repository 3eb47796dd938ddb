// The pages of the tool option panel: their controls and the connections to the panel's slots.
#include "tools/kztoolwidget.h"

#include "tools/kztool.h"
#include "widgets/kzbeziercontrol.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzgradcolorframe.h"
#include "widgets/kzgradhueframe.h"
#include "widgets/kzpushbutton.h"
#include "widgets/kzspinbox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Builds the controls of one page, one row after another.
class PageBuilder
{
public:
    // The layout is created on the page, so it becomes that page's layout and the page owns it.
    // The builder owns nothing itself and can go out of scope once the page is filled.
    explicit PageBuilder(QWidget *page)
        : m_page(page)
        , m_layout(new QVBoxLayout(page))
    {
        m_layout->setContentsMargins(4, 4, 4, 4);
        m_layout->setSpacing(2);
    }

    // Starts a row of side-by-side controls; the next controls go into it until endRow.
    void row()
    {
        // The row joins the page's layout before any control goes into it, so the controls find
        // their page at once. m_row is only a borrowed pointer that tells place where to put the
        // next control. Calling row while another row is open simply switches to a new one, and
        // the 3D paint page relies on that.
        m_row = new QHBoxLayout;
        m_layout->addLayout(m_row);
    }
    // Only forgets the pointer. The row and its controls stay in the page's layout.
    void endRow() { m_row = nullptr; }
    // Starts a grid of the given number of columns, filled row by row until endGrid: short
    // controls two a row keep a page low enough for the panel's share of a small screen.
    void grid(int columns)
    {
        // Both counters start again with each grid, so the first control lands in row 0, column 0.
        // The number of columns must be above zero, because place divides by it.
        m_grid = new QGridLayout;
        m_grid->setHorizontalSpacing(4);
        m_grid->setVerticalSpacing(2);
        m_gridColumns = columns;
        m_gridCount = 0;
        m_layout->addLayout(m_grid);
    }
    // Does no harm when no grid is open, which addSubButtons relies on when it is called without
    // columns.
    void endGrid() { m_grid = nullptr; }

    // Names the control, places it and hands back the same typed pointer, so a caller can chain a
    // call such as setEnabled(false). Placing also makes the control a child of the page, because
    // a Qt layout reparents what is added to it. That is why controls created with the stack as
    // their parent still end up on the right page.
    template <class T>
    T *add(T *widget, const QString &name)
    {
        widget->setObjectName(name);
        place(widget);
        return widget;
    }
    // The text and state are set before the button joins its group. With a null group the radio is
    // left to Qt's automatic exclusion among ungrouped radios of the same parent, so a caller that
    // wants it independent must turn that off.
    KZRadioButton *radio(const QString &name, const QString &text, QButtonGroup *group, bool on = false)
    {
        auto *button = add(new KZRadioButton(m_page), name);
        button->setText(text);
        button->setChecked(on);
        if (group)
            group->addButton(button);
        return button;
    }
    // A set of exclusive radios of their own.
    QButtonGroup *group() { return new QButtonGroup(m_page); }
    KZCheckBox *check(const QString &name, const QString &text, bool on = false)
    {
        auto *box = add(new KZCheckBox(m_page), name);
        box->setText(text);
        box->setChecked(on);
        return box;
    }
    // Toggles join no group, so several can be on at the same time, and each starts out checked.
    // The width is fitted last because it is measured from the text.
    KZRPushButton *toggle(const QString &name, const QString &text)
    {
        auto *button = add(new KZRPushButton(m_page), name);
        button->setText(text);
        button->setCheckable(true);
        button->setFlat(true);
        button->setChecked(true);
        fitToText(button);
        return button;
    }
    KZPushButton *button(const QString &name, const QString &text)
    {
        auto *button = add(new KZPushButton(m_page), name);
        button->setText(text);
        fitToText(button);
        return button;
    }
    // The range must come before the value, since Qt clamps a value to the range in force. The
    // cutter page's 5000 would be cut to 99 under a QSlider's default range of 0 to 99.
    KZSlider *slider(const QString &name, int minimum, int maximum, int value)
    {
        auto *slider = add(new KZSlider(m_page), name);
        slider->setOrientation(Qt::Horizontal);
        slider->setRange(minimum, maximum);
        slider->setValue(value);
        return slider;
    }
    // Decimals come first because a Qt double spin box rounds its limits and its value to the
    // current precision. The range comes before the value so that the value isn't clamped to the
    // default limits.
    KZDoubleSpinBox *doubleSpin(const QString &name, double minimum, double maximum, double value, int decimals = 2)
    {
        auto *spin = add(new KZDoubleSpinBox(m_page), name);
        spin->setDecimals(decimals);
        spin->setRange(minimum, maximum);
        spin->setValue(value);
        return spin;
    }
    // The range is fixed at 0 to 255, one 8-bit colour channel, so this suits the paint page's R,
    // G, B and A boxes but not a general number.
    KZSpinBox *spin(const QString &name, int value)
    {
        auto *spin = add(new KZSpinBox(m_page), name);
        spin->setRange(0, 255);
        spin->setValue(value);
        return spin;
    }
    // Goes straight to place instead of through add, so a label has no object name and can't be
    // found by one.
    QLabel *label(const QString &text)
    {
        auto *label = new QLabel(text, m_page);
        place(label);
        return label;
    }
    // The stretch takes up the spare height and keeps the controls together at the top. It has to
    // come last, as a control given a row of its own afterwards would sit below the gap.
    void finish() { m_layout->addStretch(1); }

private:
    // Into the open grid, else the open row, else a row of its own.
    void place(QWidget *widget)
    {
        // An open grid wins over an open row. The running count gives the cell: with two columns,
        // the third control has count 2 and goes to row 2 / 2 = 1, column 2 % 2 = 0.
        if (m_grid) {
            m_grid->addWidget(widget, m_gridCount / m_gridColumns, m_gridCount % m_gridColumns);
            ++m_gridCount;
        } else if (m_row) {
            m_row->addWidget(widget);
        } else {
            m_layout->addWidget(widget);
        }
    }

    // The style gives a push button with text a minimum width of its own; a row of them in a
    // narrow panel may share the room down to what their texts need.
    static void fitToText(QPushButton *button)
    {
        // Twice the style's margin covers both sides of the text. A text 30 pixels wide with a
        // margin of 6 gives 30 + 12 + 4 = 46. The width is measured once, so a later change of
        // text or font needs another call.
        const int margin = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + margin + 4);
    }

    QWidget *m_page;
    QVBoxLayout *m_layout;
    // A null m_row or m_grid means that none is open. With both null, place gives each control a
    // line of its own.
    QHBoxLayout *m_row = nullptr;
    QGridLayout *m_grid = nullptr;
    int m_gridColumns = 1;
    int m_gridCount = 0;
};

// Handle check box, then World and Local radios of their own group.
void addSharedOptions(PageBuilder &b, const QString &prefix, const QString &handleName,
                      QList<QAbstractButton *> *handles, QList<QAbstractButton *> *worlds,
                      QList<QAbstractButton *> *locals)
{
    // The check box takes handleName as it stands, while the radios build their names from the
    // prefix. For the Move page that gives move_check, move_world and move_local.
    handles->append(b.check(handleName, kztoolwidget::tr("Handle"), true));
    // World and Local need a group of their own, because a page can also hold mode radios. On the
    // Bone page, choosing Local must not clear Adjust or Create.
    QButtonGroup *space = b.group();
    b.row();
    worlds->append(b.radio(prefix + QStringLiteral("_world"), kztoolwidget::tr("World"), space, true));
    locals->append(b.radio(prefix + QStringLiteral("_local"), kztoolwidget::tr("Local"), space));
    b.endRow();
}

// The mode radios of a tool's page, the first checked, into the tool's list; with columns, in a
// grid of that many columns.
void addSubButtons(PageBuilder &b, QList<QAbstractButton *> &list, const QString &prefix, const QStringList &texts,
                   int columns = 0)
{
    QButtonGroup *modes = b.group();
    // Without columns no grid is opened, and each radio falls through place to a line of its own.
    if (columns > 0)
        b.grid(columns);
    // Radios are appended in the order of the texts, so a radio's position in the list matches the
    // number in its object name, provided the list starts empty. On the Select page, "Node" is
    // toolSelect_sub0 and entry 0.
    for (int i = 0; i < texts.size(); ++i)
        list.append(b.radio(prefix + QString::number(i), texts.at(i), modes, i == 0));
    b.endGrid();
}

} // namespace

// The shared Handle, World and Local controls of the pages that have them, in the order
// Universal, Move, Scale, Rotate, Magnet, Bone, Animation, Normal.
struct kztoolwidget::SharedButtons
{
    // Count must stay last, since it sizes the arrays below and ends the loop in createPages. The
    // order of the values is also the order of the panel's three shared groups, so moving one
    // changes the position of its buttons there.
    enum { Univ, Move, Scale, Rotate, Magnet, Bone, Anim, Normal, Count };
    // A slot stays null until add fills it. createPages copies every slot without checking, so
    // each value before Count needs a page that calls add with it.
    QAbstractButton *handles[Count] = {};
    QAbstractButton *worlds[Count] = {};
    QAbstractButton *locals[Count] = {};

    void add(PageBuilder &b, int index, const QString &prefix, const QString &handleName)
    {
        // The lists are new for each call, so their first entries are the three buttons just made.
        // They only adapt addSharedOptions, which appends to lists, to the fixed slots here.
        QList<QAbstractButton *> h, w, l;
        addSharedOptions(b, prefix, handleName, &h, &w, &l);
        handles[index] = h.first();
        worlds[index] = w.first();
        locals[index] = l.first();
    }
};

// A page's position in the stack follows from the order of the addPage calls. The stack takes
// ownership of the page, so m_stack must exist before any page is built.
QWidget *kztoolwidget::addPage(const QString &name)
{
    auto *page = new QWidget(m_stack);
    page->setObjectName(name);
    m_stack->addWidget(page);
    return page;
}

void kztoolwidget::createPages()
{
    // The pages come in stack order, so the shared groups are filled by index.
    SharedButtons shared;
    // The order of these three calls fixes the stack positions. Counted from the first page added
    // here, the modelling pages take 0 to 8, the transform pages 9 to 15 and the rig pages 16 to
    // 21. A page inserted in the middle shifts all those after it.
    createModellingPages(shared);
    createTransformPages(shared);
    createRigPages(shared);
    // This runs after all pages are built, when every slot is filled. The three groups grow
    // together, so one index means the same page in each of them.
    for (int i = 0; i < SharedButtons::Count; ++i) {
        m_handleGroup.append(shared.handles[i]);
        m_worldGroup.append(shared.worlds[i]);
        m_localGroup.append(shared.locals[i]);
    }
}

// Universal, Select, Cutter, SRT, none, Patch, Extrude, UV and Erase.
void kztoolwidget::createModellingPages(SharedButtons &shared)
{
    {   // Universal
        PageBuilder b(addPage(QStringLiteral("toolUniversal")));
        b.check(QStringLiteral("univ_check1"), tr("Show Rotate Circle"));
        b.row();
        // The three toggles are independent of each other, so any mix of Move, Rotate and Scale
        // can be on.
        b.toggle(QStringLiteral("univ_move"), tr("Move"));
        b.toggle(QStringLiteral("univ_rotate"), tr("Rotate"));
        b.toggle(QStringLiteral("univ_scale"), tr("Scale"));
        b.endRow();
        shared.add(b, SharedButtons::Univ, QStringLiteral("univ"), QStringLiteral("univ_check"));
        b.finish();
    }
    {   // Select
        PageBuilder b(addPage(QStringLiteral("toolSelect")));
        // The index into m_subButtons is not the page's stack position: this page is at position 1
        // but uses list 4. Check both numbers when adding or moving a page.
        addSubButtons(b, m_subButtons[4], QStringLiteral("toolSelect_sub"),
                   {tr("Node"), tr("Root Edge"), tr("Chained Face"), tr("Belt Face"), tr("Loop Edge"), tr("Ring Edge")});
        b.finish();
    }
    {   // Cutter
        PageBuilder b(addPage(QStringLiteral("toolCutter")));
        // These radios are exclusive among themselves but go into none of the m_subButtons lists,
        // so code that walks those lists doesn't reach them.
        QButtonGroup *modes = b.group();
        b.radio(QStringLiteral("cutter_check0"), tr("Freehand"), modes, true);
        b.radio(QStringLiteral("cutter_check1"), tr("Fix Ratio"), modes);
        b.radio(QStringLiteral("cutter_check2"), tr("Fix Value"), modes);
        // Start and upper limit line up with the percent box below at 100 slider units to one
        // percent: 5000 stands beside 50.00 and 9999 beside 99.99.
        KZSlider *slider = b.slider(QStringLiteral("cutter_slider"), 1, 9999, 5000);
        slider->setSingleStep(200);
        slider->setPageStep(100);
        // Freehand is the checked radio at the start, and every control below the radios begins
        // disabled.
        slider->setEnabled(false);
        b.row();
        KZDoubleSpinBox *percent = b.doubleSpin(QStringLiteral("cutter_spin"), 1.0, 99.99, 50.0);
        percent->setSuffix(QStringLiteral("%"));
        percent->setEnabled(false);
        b.doubleSpin(QStringLiteral("cutter_spin1"), 0.0, 9999.99, 10.0)->setEnabled(false);
        b.endRow();
        b.row();
        // The builder keeps its page private, so the combo box is created on the stack. Placing it
        // in the row's layout then moves it to the page.
        auto *combo = b.add(new KZComboBox(m_stack), QStringLiteral("cutter_combo"));
        combo->addItems({QStringLiteral("50%"), QStringLiteral("33.33%"), QStringLiteral("75%"), QStringLiteral("25%")});
        combo->setEnabled(false);
        b.button(QStringLiteral("cutter_btn"), tr("Reverse"))->setEnabled(false);
        b.endRow();
        b.finish();
    }
    {   // SRT
        PageBuilder b(addPage(QStringLiteral("toolSRT")));
        b.row();
        b.toggle(QStringLiteral("srt_move"), tr("Move"));
        b.toggle(QStringLiteral("srt_rotate"), tr("Rotate"));
        b.toggle(QStringLiteral("srt_scale"), tr("Scale"));
        b.endRow();
        b.check(QStringLiteral("srt_check0"), tr("Geometry"), true);
        b.check(QStringLiteral("srt_check1"), tr("Children"), true);
        b.finish();
    }
    // A page without controls that still takes up stack position 4. Leaving it out would move
    // Patch and every page after it down by one.
    addPage(QStringLiteral("none"));
    {   // Patch
        PageBuilder b(addPage(QStringLiteral("toolPatch")));
        addSubButtons(b, m_subButtons[9], QStringLiteral("toolPatch_sub"),
                   {tr("Single Patch"), tr("Serial Patch"), tr("Triangulate"), tr("Spin Edge"), tr("Add Vertex")});
        b.finish();
    }
    {   // Extrude
        PageBuilder b(addPage(QStringLiteral("toolExtrude")));
        addSubButtons(b, m_subButtons[14], QStringLiteral("toolExtrude_sub"), {tr("Default"), tr("Offset"), tr("Solidify"), tr("Move Vertex")});
        b.check(QStringLiteral("extrude_check0"), tr("Per Faces"));
        b.slider(QStringLiteral("extrude_slider"), -500, 500, 0);
        b.row();
        // The box covers the slider's range of -500 to 500. It asks for three decimals because
        // doubleSpin gives two by default.
        b.doubleSpin(QStringLiteral("extrude_spin"), -500.0, 500.0, 0.0, 3);
        b.button(QStringLiteral("extrude_apply"), tr("Apply"));
        b.endRow();
        b.finish();
    }
    {   // UV
        PageBuilder b(addPage(QStringLiteral("toolUV")));
        // Two columns put the first two modes in the upper row and the last two in the lower. The
        // leading spaces belong to the shown texts only; the object names are built from the
        // prefix and the number.
        addSubButtons(b, m_subButtons[10], QStringLiteral("toolUV_sub"), {tr(" Move"), tr(" Scale"), tr(" Rotate"), tr(" Live")},
                      2);
        // addSubButtons has closed its own grid, so the check boxes need a new one, which starts
        // again at its first cell. The last check box comes after endGrid and gets a full line.
        b.grid(2);
        b.check(QStringLiteral("uv_check0"), tr("Snap Grid"));
        b.check(QStringLiteral("uv_check1"), tr("Snap Center"))->setEnabled(false);
        b.endGrid();
        b.check(QStringLiteral("uv_check2"), tr("Select with Near"), true);
        b.finish();
    }
    // Another page without controls, there to hold its place in the stack.
    addPage(QStringLiteral("toolErase"));
}

// Move, Scale, Rotate, Magnet, Weight, Pen and Bevel.
void kztoolwidget::createTransformPages(SharedButtons &shared)
{
    {   // Move, Scale, Rotate
        // The three pages differ only in these names and indices. The order of the entries is the
        // stack order, so Move, Scale and Rotate must stay in this sequence even though their
        // shared buttons are stored by index.
        const struct { const char *page; const char *prefix; int index; } plain[] = {
            {"toolMove", "move", SharedButtons::Move}, {"toolScale", "scale", SharedButtons::Scale},
            {"toolRotate", "rotate", SharedButtons::Rotate}};
        for (const auto &p : plain) {
            PageBuilder b(addPage(QLatin1String(p.page)));
            shared.add(b, p.index, QLatin1String(p.prefix), QLatin1String(p.prefix) + QStringLiteral("_check"));
            b.finish();
        }
    }
    {   // Magnet
        PageBuilder b(addPage(QStringLiteral("toolMagnet")));
        shared.add(b, SharedButtons::Magnet, QStringLiteral("magnet"), QStringLiteral("magnet_check"));
        b.doubleSpin(QStringLiteral("magnet_spin"), 0.01, 1000.0, 25.0);
        b.check(QStringLiteral("magnet_check1"), tr("Select Only"));
        // The minimum height keeps the curve control from being squeezed flat when the panel is
        // short.
        b.add(new KZBezierControl(m_stack), QStringLiteral("magnet_frame"))->setMinimumHeight(64);
        b.finish();
    }
    {   // Weight
        PageBuilder b(addPage(QStringLiteral("toolWeight")));
        // The two ranges line up at 100 slider units to 1.0, with 500 beside 5.0.
        b.slider(QStringLiteral("weight_slider"), 0, 500, 0);
        b.row();
        KZDoubleSpinBox *spin = b.doubleSpin(QStringLiteral("weight_spin"), 0.0, 5.0, 0.0, 3);
        spin->setSingleStep(0.1);
        b.button(QStringLiteral("weight_apply"), tr("Apply"));
        b.endRow();
        b.finish();
    }
    {   // Pen
        PageBuilder b(addPage(QStringLiteral("toolPen")));
        addSubButtons(b, m_subButtons[13], QStringLiteral("toolPen_sub"),
                   {tr("Line Polygon"), tr("Tri Polygon"), tr("Quad Polygon"), tr("Edge to Polygon"), tr("Assign Shader")});
        // Not a mode of the pen tool: shown, disabled and connected to nothing.
        auto *freeHand = b.radio(QStringLiteral("toolPen_sub5"), tr("FreeHand"), nullptr);
        // The radio has no group, so Qt would treat it as exclusive with other ungrouped radios on
        // the page. It is also left out of m_subButtons[13], although its name continues the
        // numbering of the five modes.
        freeHand->setAutoExclusive(false);
        freeHand->setEnabled(false);
        b.finish();
    }
    {   // Bevel
        PageBuilder b(addPage(QStringLiteral("toolBevel")));
        b.slider(QStringLiteral("bevel_slider"), 0, 500, 0);
        b.row();
        // Here the box has the same 0 to 500 range as the slider, unlike the Weight page, where
        // the slider's numbers are a hundred times larger.
        b.doubleSpin(QStringLiteral("bevel_spin"), 0.0, 500.0, 0.0)->setSingleStep(0.1);
        b.button(QStringLiteral("bevel_apply"), tr("Apply"));
        b.endRow();
        b.finish();
    }
}

// Bone, Bone weight, Animation, Normal, 3D paint and Sculpt.
void kztoolwidget::createRigPages(SharedButtons &shared)
{
    {   // Bone
        PageBuilder b(addPage(QStringLiteral("toolBone")));
        // This page holds two exclusive sets, Adjust and Create here and World and Local further
        // down. Each has its own button group, so one choice doesn't disturb the other.
        addSubButtons(b, m_subButtons[16], QStringLiteral("toolBone_sub"), {tr("Adjust"), tr("Create")});
        b.check(QStringLiteral("toolBone_follow"), tr("Following"), true);
        shared.add(b, SharedButtons::Bone, QStringLiteral("bone"), QStringLiteral("bone_check"));
        b.check(QStringLiteral("bone_check1"), tr("Rotate Circle"));
        b.finish();
    }
    {   // Bone weight
        // Two controls a row where they are short, so that the page, Apply included, stays whole
        // beside the attributes of a skinned mesh on a 1280 x 800 screen.
        PageBuilder b(addPage(QStringLiteral("toolBoneWeight")));
        b.row();
        b.slider(QStringLiteral("boneweight_slider"), 0, 100, 100);
        b.doubleSpin(QStringLiteral("boneweight_spin"), 0.0, 100.0, 100.0)->setSuffix(QStringLiteral("%"));
        b.endRow();
        // Five modes in two columns fill three rows, which leaves Eraser alone in the last one.
        addSubButtons(b, m_subButtons[17], QStringLiteral("boneweight_sub"),
                      {tr("Paint"), tr("Gradation"), tr("Eyedropper"), tr("Set"), tr("Eraser")}, 2);
        b.grid(2);
        b.check(QStringLiteral("boneweight_check0"), tr("Falloff"), true);
        b.check(QStringLiteral("boneweight_check1"), tr("PNormalize"), true);
        b.check(QStringLiteral("boneweight_check2"), tr("Ignore Select"));
        b.check(QStringLiteral("boneweight_check3"), tr("Limit Width"))->setEnabled(false);
        b.endGrid();
        b.row();
        auto *operation = b.add(new KZComboBox(m_stack), QStringLiteral("boneweight_combo0"));
        // The order of the entries fixes their indices: OverWrite is 0, Add is 1 and Sub is 2.
        operation->addItems({tr("OverWrite"), tr("Add"), tr("Sub")});
        b.button(QStringLiteral("boneweight_apply"), tr("Apply"))->setEnabled(false);
        b.endRow();
        b.finish();
    }
    {   // Animation
        PageBuilder b(addPage(QStringLiteral("toolAnimation")));
        b.check(QStringLiteral("anim_check1"), tr("Show Rotate Circle"));
        shared.add(b, SharedButtons::Anim, QStringLiteral("anim"), QStringLiteral("anim_check"));
        b.row();
        b.button(QStringLiteral("anim_button0"), tr("Erase Key"));
        b.button(QStringLiteral("anim_button1"), tr("DefaultPose"));
        b.endRow();
        b.finish();
    }
    {   // Normal
        PageBuilder b(addPage(QStringLiteral("toolNormal")));
        b.check(QStringLiteral("normal_check1"), tr("Show Rotate Circle"));
        shared.add(b, SharedButtons::Normal, QStringLiteral("normal"), QStringLiteral("normal_check"));
        b.row();
        b.label(tr("Length"));
        b.slider(QStringLiteral("normal_slider"), 0, 100, 10);
        b.endRow();
        b.finish();
    }
    {   // 3D paint
        PageBuilder b(addPage(QStringLiteral("tool3DPaint")));
        QButtonGroup *modes = b.group();
        // These are plain QRadioButtons, which the builder's radio method doesn't make, so the
        // loop does the work of addSubButtons itself. It keeps the same rules: the first is
        // checked, all share one group, and list order matches the number in the name.
        QList<QAbstractButton *> &list = m_subButtons[20];
        const QStringList texts = {tr("Pen"), tr("Brush"), tr("WaterBrush"), tr("Bucket"), tr("Eraser"), tr("Select")};
        b.grid(2);
        for (int i = 0; i < texts.size(); ++i) {
            auto *radio = b.add(new QRadioButton(texts.at(i), m_stack), QStringLiteral("paint_sub") + QString::number(i));
            radio->setChecked(i == 0);
            modes->addButton(radio);
            list.append(radio);
        }
        b.endGrid();
        b.row();
        auto *color = b.add(new KZGradColorFrame(m_stack), QStringLiteral("paint_color"));
        color->setMinimumSize(60, 60);
        auto *hue = b.add(new KZGradHueFrame(m_stack), QStringLiteral("paint_hue"));
        hue->setMinimumSize(32, 60);
        b.endRow();
        // The starting values give an opaque red: R and A at 255, G and B at 0.
        const struct { const char *name; const char *label; int value; } spins[] = {
            {"paint_spinR", "R", 255}, {"paint_spinG", "G", 0}, {"paint_spinB", "B", 0}, {"paint_spinA", "A", 255}};
        // Two channels a row, so that the page fits the panel's default width.
        for (int i = 0; i < 4; ++i) {
            // A new row opens at i = 0 and i = 2, which puts R and G in one row and B and A in the
            // next. No endRow is needed in between, because row replaces the open one.
            if (i % 2 == 0)
                b.row();
            b.label(QLatin1String(spins[i].label));
            b.spin(QLatin1String(spins[i].name), spins[i].value);
        }
        b.endRow();
        b.finish();
    }
    // The last page in the stack, also without controls.
    addPage(QStringLiteral("toolSculpt"));
}
