// The option slots of the tool option panel's pages and their connections.
#include "tools/kztoolwidget.h"

#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolextrude.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolmagnet.h"
#include "tools/kztoolnormal.h"
#include "tools/kztoolsrt.h"
#include "tools/kztooluniv.h"
#include "widgets/kzbeziercontrol.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzgradcolorframe.h"
#include "widgets/kzgradhueframe.h"
#include "widgets/kzpushbutton.h"
#include "widgets/kzspinbox.h"

#include <QFrame>
#include <QPalette>
#include <QRadioButton>
#include <QtDebug>

namespace {

// The name must belong to an existing button below root, because the lookup result is used without
// a null test. It reads the checked state whether or not the button is enabled, so a greyed-out
// option still reports its last choice.
bool isOn(const QWidget *root, const char *name)
{
    return kztoolwidget::named<QAbstractButton>(root, name)->isChecked();
}

// Solo rule of the three Move / Rotate / Scale toggles: with the other two off, all three come
// on; otherwise only the clicked one stays on.
void soloToggle(QAbstractButton *clicked, const QList<QAbstractButton *> &toggles)
{
    // With Move, Rotate and Scale on, a right click on Rotate leaves only Rotate on. A second
    // right click there finds the other two off and turns the three on again.
    bool othersOff = true;
    for (QAbstractButton *toggle : toggles) {
        if (toggle != clicked && toggle->isChecked())
            othersOff = false;
    }
    // setChecked does not emit clicked, so the option slot does not run for the single toggles.
    // The callers run it once afterwards, when the whole set is final.
    for (QAbstractButton *toggle : toggles)
        toggle->setChecked(othersOff || toggle == clicked);
}

} // namespace

// Binds a group of buttons to one slot without telling it which was clicked. The slots therefore
// read the page's state afresh, which works because Qt updates the checked state before it emits
// clicked. Checking a button from code does not emit clicked, so such changes do not reach these
// slots.
void kztoolwidget::connectClicks(std::initializer_list<const char *> names, void (kztoolwidget::*slot)())
{
    for (const char *name : names)
        connect(named<QAbstractButton>(this, name), &QAbstractButton::clicked, this, slot);
}

// Needs the finished pages and filled m_subButtons lists: the steps look controls up by object
// name and use the result directly, and a sub-mode list that is still empty would leave its
// buttons unconnected without notice.
void kztoolwidget::connectPages()
{
    connectTransformPages();
    connectModellingPages();
    connectMagnetPages();
    connectRigPages();
}

// Universal, SRT, Move, Scale, Rotate and Select.
void kztoolwidget::connectTransformPages()
{
    connectClicks({"univ_check1", "univ_move", "univ_rotate", "univ_scale", "univ_check", "univ_world", "univ_local"},
                  &kztoolwidget::onUnivOptionChanged);
    // The three toggles are connected twice: a normal click sends the page as it stands, while a
    // right click first applies the solo rule. The lambda passes on the button, which the rule
    // needs to know.
    for (const char *name : {"univ_move", "univ_rotate", "univ_scale"}) {
        auto *toggle = named<KZRPushButton>(this, name);
        connect(toggle, &KZRPushButton::rightClicked, this, [this, toggle] { onUnivOptionChangedByRightClick(toggle); });
    }
    connectClicks({"srt_move", "srt_rotate", "srt_scale", "srt_check0", "srt_check1"}, &kztoolwidget::onSRTOptionChanged);
    for (const char *name : {"srt_move", "srt_rotate", "srt_scale"}) {
        auto *toggle = named<KZRPushButton>(this, name);
        connect(toggle, &KZRPushButton::rightClicked, this, [this, toggle] { onSRTOptionChangedByRightClick(toggle); });
    }
    connectClicks({"move_check", "move_world", "move_local"}, &kztoolwidget::onMoveOptionChanged);
    connectClicks({"scale_check", "scale_world", "scale_local"}, &kztoolwidget::onScaleOptionChanged);
    connectClicks({"rotate_check", "rotate_world", "rotate_local"}, &kztoolwidget::onRotateOptionChanged);
    for (QAbstractButton *button : m_subButtons.value(KZTool::IdSelect))
        connect(button, &QAbstractButton::clicked, this, &kztoolwidget::onSelBtnClicked);
}

// Cutter, Patch, Extrude and UV.
void kztoolwidget::connectModellingPages()
{
    // Cutter
    connectClicks({"cutter_check0", "cutter_check1", "cutter_check2"}, &kztoolwidget::onCutterModeBtnClicked);
    // Unlike clicked, valueChanged is also emitted when code calls setValue with a different
    // number. The paired sliders and spin boxes rely on this: moving one from code brings the
    // other along.
    connect(named<KZSlider>(this, "cutter_slider"), &QSlider::valueChanged, this,
            &kztoolwidget::onCutterSliderValueChanged);
    connect(named<KZDoubleSpinBox>(this, "cutter_spin"), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &kztoolwidget::onCutterPacentSpinValueChanged);
    connect(named<KZDoubleSpinBox>(this, "cutter_spin1"), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &kztoolwidget::onCutterValueSpinValueChanged);
    // activated reports a choice by the user, even of the entry already shown. A preset can thus
    // be applied again after the slider has been moved away from it, which currentIndexChanged
    // would not report.
    connect(named<KZComboBox>(this, "cutter_combo"), QOverload<int>::of(&QComboBox::activated), this,
            &kztoolwidget::onCutterIndexChanged);
    connectClicks({"cutter_btn"}, &kztoolwidget::onCutterBtnClicked);

    for (QAbstractButton *button : m_subButtons.value(KZTool::IdPatch))
        connect(button, &QAbstractButton::clicked, this, &kztoolwidget::onPatchBtnPressed);

    // Extrude
    for (QAbstractButton *button : m_subButtons.value(KZTool::IdExtrude))
        connect(button, &QAbstractButton::clicked, this, &kztoolwidget::onExtrudeBtnPressed);
    // The check box shares the slot of the extrude sub-mode buttons, so toggling it also sets the
    // mode again and announces it through subToolChanged.
    connectClicks({"extrude_check0"}, &kztoolwidget::onExtrudeBtnPressed);
    connect(named<KZSlider>(this, "extrude_slider"), &QSlider::valueChanged, this,
            &kztoolwidget::onExtrudeSliderValueChanged);
    connect(named<KZDoubleSpinBox>(this, "extrude_spin"), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &kztoolwidget::onExtrudeSpinValueChanged);
    connectClicks({"extrude_apply"}, &kztoolwidget::onExtrudeApply);

    for (QAbstractButton *button : m_subButtons.value(KZTool::IdUV))
        connect(button, &QAbstractButton::clicked, this, &kztoolwidget::onUVBtnClicked);
    connectClicks({"uv_check0", "uv_check1", "uv_check2"}, &kztoolwidget::onUVBtnClicked);
}

// Magnet, Weight, Pen and Bevel.
void kztoolwidget::connectMagnetPages()
{
    // Magnet
    connectClicks({"magnet_check", "magnet_world", "magnet_local"}, &kztoolwidget::onMagnetOptionChanged);
    auto *magnetSpin = named<KZDoubleSpinBox>(this, "magnet_spin");
    // textChanged follows the typing and editingFinished delivers the value once the entry is
    // complete. Their arguments differ, so the slot takes none and reads the box itself.
    connect(magnetSpin, &QDoubleSpinBox::textChanged, this,
            &kztoolwidget::onMagnetValueChanged);
    connect(magnetSpin, &QAbstractSpinBox::editingFinished, this, &kztoolwidget::onMagnetValueChanged);
    connectClicks({"magnet_check1"}, &kztoolwidget::onMagnetOptionSelectChanged);
    connect(named<KZBezierControl>(this, "magnet_frame"), &KZBezierControl::editingFinished, this,
            &kztoolwidget::onMagnetBezierEditingFinished);

    // Weight, pen, bevel
    connect(named<KZSlider>(this, "weight_slider"), &QSlider::valueChanged, this,
            &kztoolwidget::onWeightSliderValueChanged);
    connect(named<KZDoubleSpinBox>(this, "weight_spin"), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &kztoolwidget::onWeightSpinValueChanged);
    connectClicks({"weight_apply"}, &kztoolwidget::onWeightApply);
    for (QAbstractButton *button : m_subButtons.value(KZTool::IdPen))
        connect(button, &QAbstractButton::clicked, this, &kztoolwidget::onPenBtnPressed);
    connect(named<KZSlider>(this, "bevel_slider"), &QSlider::valueChanged, this,
            &kztoolwidget::onBevelSliderValueChanged);
    connect(named<KZDoubleSpinBox>(this, "bevel_spin"), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &kztoolwidget::onBevelSpinValueChanged);
    connectClicks({"bevel_apply"}, &kztoolwidget::onBevelApply);
}

// Bone, Bone weight, Animation, Normal and 3D paint.
void kztoolwidget::connectRigPages()
{
    // Bone and bone weight
    connectClicks({"toolBone_sub0", "toolBone_sub1", "toolBone_follow", "bone_local", "bone_world", "bone_check",
            "bone_check1"},
                  &kztoolwidget::onBoneOptionChanged);
    connect(named<KZSlider>(this, "boneweight_slider"), &QSlider::valueChanged, this,
            &kztoolwidget::onBoneWeightSliderValueChanged);
    connect(named<KZDoubleSpinBox>(this, "boneweight_spin"), QOverload<double>::of(&QDoubleSpinBox::valueChanged),
            this, &kztoolwidget::onBoneWeightSpinValueChanged);
    // currentIndexChanged also reports a change made from code, but stays quiet when the current
    // entry is chosen again.
    connect(named<KZComboBox>(this, "boneweight_combo0"), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &kztoolwidget::onBoneWeightPaintOptionChanged);
    connectClicks({"boneweight_apply"}, &kztoolwidget::onBoneWeightApply);
    for (QAbstractButton *button : m_subButtons.value(KZTool::IdBoneWeight))
        connect(button, &QAbstractButton::clicked, this, &kztoolwidget::onBoneWeightOptionChanged);
    connectClicks({"boneweight_check0", "boneweight_check1", "boneweight_check2", "boneweight_check3"},
                  &kztoolwidget::onBoneWeightOptionChanged);

    // Animation and normal
    connectClicks({"anim_world", "anim_local", "anim_check1", "anim_check"}, &kztoolwidget::onAnimOptionChanged);
    connectClicks({"anim_button0"}, &kztoolwidget::onAnimEraseKey);
    connectClicks({"anim_button1"}, &kztoolwidget::onAnimDefaultPose);
    connectClicks({"normal_world", "normal_local", "normal_check1", "normal_check"}, &kztoolwidget::onNormalOptionChanged);
    connect(named<KZSlider>(this, "normal_slider"), &QSlider::valueChanged, this,
            &kztoolwidget::onNormalSliderValueChanged);

    // 3D paint
    for (QAbstractButton *button : m_subButtons.value(KZTool::Id3DPaint))
        connect(button, &QAbstractButton::clicked, this, &kztoolwidget::on3DPaintOptionChanged);
    for (const char *name : {"paint_spinR", "paint_spinG", "paint_spinB", "paint_spinA"}) {
        auto *spin = named<KZSpinBox>(this, name);
        // The lambda outlives this loop pass, so it keeps its own copy of the name.
        // on3DPaintUpdate compares that text to decide which part of the colour to take from the
        // boxes.
        const QString senderName = QLatin1String(name);
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
                [this, senderName] { on3DPaintUpdate(senderName); });
        connect(spin, &QAbstractSpinBox::editingFinished, this, &kztoolwidget::on3DColorChanged);
    }
    auto *square = named<KZGradColorFrame>(this, "paint_color");
    auto *hue = named<KZGradHueFrame>(this, "paint_hue");
    // Colour controls have two stages: their change signals refresh the panel through
    // on3DPaintUpdate, and their editingFinished signals send the colour to the tool through
    // on3DColorChanged. Dragging therefore does not send a colour for each step.
    connect(square, &KZGradColorFrame::colorSelected, this, &kztoolwidget::on3DPaintSetColorInternal);
    connect(square, &KZGradColorFrame::editingFinished, this, &kztoolwidget::on3DColorChanged);
    connect(hue, &KZGradHueFrame::updateHue, this, [this] { on3DPaintUpdate(QStringLiteral("paint_hue")); });
    connect(hue, &KZGradHueFrame::editingFinished, this, &kztoolwidget::on3DColorChanged);
}

// --- Universal, SRT, Move, Scale, Rotate, Select --------------------------------------------------

void kztoolwidget::onUnivOptionChanged()
{
    // Only the World button is read; when it is off, false is passed on, which stands for Local.
    // The other transform pages work the same way.
    applyWorld(isOn(this, "univ_world"));
    const bool rotate = isOn(this, "univ_rotate");
    // Bit by bit: 0x1 move, 0x2 rotate, 0x4 scale, 0x8 for univ_check1 and 0x10 for univ_check.
    // Bit 0x8 is set only together with rotate. Move, rotate, univ_check1 and univ_check on with
    // scale off give 0x1 + 0x2 + 0x8 + 0x10 = 0x1b; switching rotate off as well leaves 0x11.
    quint32 flags = (isOn(this, "univ_move") ? 0x1u : 0u) | (rotate ? 0x2u : 0u) | (isOn(this, "univ_scale") ? 0x4u : 0u)
                    | (isOn(this, "univ_check1") && rotate ? 0x8u : 0u) | (isOn(this, "univ_check") ? 0x10u : 0u);
    // qobject_cast returns null for a null pointer as well as for another type, so this one test
    // also covers a tool that was not added. The shared state below is still applied then.
    if (auto *univ = qobject_cast<KZToolUniv *>(tool(KZTool::IdUniversal)))
        univ->setHandleFlags(flags);
    applyHandle(isOn(this, "univ_check"));
    repaint31();
}

// Settles the three toggles first and then takes the same path as a normal click, so the flags are
// built from the final combination.
void kztoolwidget::onUnivOptionChangedByRightClick(QAbstractButton *clicked)
{
    soloToggle(clicked, {named<QAbstractButton>(this, "univ_move"), named<QAbstractButton>(this, "univ_rotate"),
                         named<QAbstractButton>(this, "univ_scale")});
    onUnivOptionChanged();
}

void kztoolwidget::onSRTOptionChanged()
{
    // Here 0x10 is set whatever the page shows, and rotate brings 0x8 with it, where the Universal
    // page has separate check boxes for both. Move alone gives 0x11; the three toggles together
    // give 0x1f.
    const quint32 flags = 0x10u | (isOn(this, "srt_move") ? 0x1u : 0u) | (isOn(this, "srt_rotate") ? 0x2u | 0x8u : 0u)
                          | (isOn(this, "srt_scale") ? 0x4u : 0u);
    const bool geometry = isOn(this, "srt_check0");
    const bool children = isOn(this, "srt_check1");
    if (auto *srt = qobject_cast<KZToolSRT *>(tool(KZTool::IdSRT))) {
        srt->setHandleFlags(flags);
        srt->setGeometry(geometry);
        srt->setChildren(children);
    }
    // The coordinate panel and the coordinate paste read them here.
    if (KZSettings *settings = KZSettings::instance()) {
        settings->srtGeometry = geometry;
        settings->srtChildren = children;
    }
    repaint31();
}

void kztoolwidget::onSRTOptionChangedByRightClick(QAbstractButton *clicked)
{
    soloToggle(clicked, {named<QAbstractButton>(this, "srt_move"), named<QAbstractButton>(this, "srt_rotate"),
                         named<QAbstractButton>(this, "srt_scale")});
    onSRTOptionChanged();
}

// Sends nothing of its own to the Move tool: the page has just the shared World and Handle states,
// which applyWorld and applyHandle pass on. Scale and Rotate follow the same pattern.
void kztoolwidget::onMoveOptionChanged()
{
    applyWorld(isOn(this, "move_world"));
    applyHandle(isOn(this, "move_check"));
    repaint31();
}

void kztoolwidget::onScaleOptionChanged()
{
    applyWorld(isOn(this, "scale_world"));
    applyHandle(isOn(this, "scale_check"));
    repaint31();
}

void kztoolwidget::onRotateOptionChanged()
{
    applyWorld(isOn(this, "rotate_world"));
    applyHandle(isOn(this, "rotate_check"));
    repaint31();
}

void kztoolwidget::onSelBtnClicked()
{
    KZTool *select = tool(KZTool::IdSelect);
    if (!select)
        return;
    // The mode is the position of the checked button in the list, so the list order must match the
    // tool's mode numbers. With no button checked the mode becomes 0.
    select->setMode(checkedIndex(m_subButtons.value(KZTool::IdSelect)));
    // Emitted after setMode, so a receiver that asks the tool for its mode gets the new one. The
    // other sub-mode slots keep this order too.
    emit subToolChanged(select);
    repaint31();
}

// --- Cutter ----------------------------------------------------------------------------------------

void kztoolwidget::onCutterModeBtnClicked()
{
    // Mode 0 is the fallback: it results whenever neither cutter_check1 nor cutter_check2 is on,
    // without looking at cutter_check0.
    setCutterMode(isOn(this, "cutter_check1") ? 1 : isOn(this, "cutter_check2") ? 2 : 0);
}

// Serves the page's own clicks as well as callers that hand in a mode. Checking the button here
// does not emit clicked, so onCutterModeBtnClicked is not entered again.
void kztoolwidget::setCutterMode(int mode)
{
    if (mode >= 0 && mode <= 2) {
        const char *radios[] = {"cutter_check0", "cutter_check1", "cutter_check2"};
        named<QAbstractButton>(this, radios[mode])->setChecked(true);
        // Mode 1 works with the ratio controls and mode 2 with the value box. In mode 0 both
        // groups are disabled.
        for (const char *name : {"cutter_slider", "cutter_spin", "cutter_combo", "cutter_btn"})
            child(name)->setEnabled(mode == 1);
        child("cutter_spin1")->setEnabled(mode == 2);
    }
    if (KZTool *cutter = tool(KZTool::IdCutter))
        cutter->setMode(mode);
}

// The slider counts hundredths of a percent, so 5000 shows as 50 in the box and goes out as the
// ratio 0.5. Setting the box runs its own slot, which writes 5000 back; the slider already has
// that value and emits nothing, so the exchange ends there.
void kztoolwidget::onCutterSliderValueChanged(int value)
{
    named<KZDoubleSpinBox>(this, "cutter_spin")->setValue(value * 0.01);
    sendToTool(KZTool::IdCutter, QStringLiteral("cutRatio"), static_cast<float>(value * 0.0001));
}

// Counterpart of the slider slot: percent times 100 gives slider units and percent times 0.01 the
// ratio. For 25 the slider goes to 2500 and the tool gets 0.25. The ratio may go out more than
// once for one edit, because the slider's slot sends it too.
void kztoolwidget::onCutterPacentSpinValueChanged(double percent)
{
    named<KZSlider>(this, "cutter_slider")->setValue(static_cast<int>(percent * 100));
    sendToTool(KZTool::IdCutter, QStringLiteral("cutRatio"), static_cast<float>(percent * 0.01));
}

void kztoolwidget::onCutterValueSpinValueChanged(double value)
{
    sendToTool(KZTool::IdCutter, QStringLiteral("cutValue"), value);
}

void kztoolwidget::onCutterIndexChanged(int index)
{
    // The position is the combo box index, so the entries must stay in this order. Index 2 gives
    // 75, a slider position of 7500 and a ratio of 0.75. An index outside the table, such as -1,
    // gives 0.
    const double percents[] = {50.0, 33.33, 75.0, 25.0};
    const double percent = index >= 0 && index < 4 ? percents[index] : 0.0;
    named<KZSlider>(this, "cutter_slider")->setValue(static_cast<int>(percent * 100));
    // Sent explicitly because a slider that already stands at the preset emits nothing, and the
    // tool would then not hear of the choice.
    sendToTool(KZTool::IdCutter, QStringLiteral("cutRatio"), static_cast<float>(percent * 0.01));
}

void kztoolwidget::onCutterBtnClicked()
{
    auto *slider = named<KZSlider>(this, "cutter_slider");
    // Mirrors the cut position: 2500 (25 %) becomes 7500 (75 %). The slider's signal updates the
    // box and sends the ratio. At 5000 the position is its own mirror, so nothing is emitted.
    slider->setValue(10000 - slider->value());
}

// Takes what the cutter reports back. Despite its name, percent is in slider units: 2500 means 25
// %. The value box is not written with setValue, whose valueChanged would send the number back as
// cutValue.
void kztoolwidget::onCutterValueChanged(int percent, float value)
{
    named<KZSlider>(this, "cutter_slider")->setValue(percent);
    named<KZDoubleSpinBox>(this, "cutter_spin1")->setValueSilently(value);
}

// --- Patch, extrude, UV ------------------------------------------------------------------------------

void kztoolwidget::onPatchBtnPressed()
{
    KZTool *patch = tool(KZTool::IdPatch);
    if (!patch)
        return;
    patch->setMode(checkedIndex(m_subButtons.value(KZTool::IdPatch)));
    emit subToolChanged(patch);
    repaint31();
}

void kztoolwidget::onExtrudeBtnPressed()
{
    const int mode = checkedIndex(m_subButtons.value(KZTool::IdExtrude));
    // Available in modes 0 and 1. This comes before the tool test, so the page is right even
    // without an extrude tool. Disabling does not uncheck the box, so its state is still passed on
    // below in the higher modes.
    child("extrude_check0")->setEnabled(mode < 2);
    KZTool *extrude = tool(KZTool::IdExtrude);
    if (!extrude)
        return;
    extrude->setMode(mode);
    if (auto *own = qobject_cast<KZToolExtrude *>(extrude))
        own->setPerFaces(isOn(this, "extrude_check0"));
    sendToTool(KZTool::IdExtrude, QStringLiteral("perFaces"), isOn(this, "extrude_check0"));
    emit subToolChanged(extrude);
}

// Changes only the panel. Slider and box send nothing to the tool while they move; the number goes
// out in onExtrudeApply.
void kztoolwidget::onExtrudeSliderValueChanged(int value)
{
    named<KZDoubleSpinBox>(this, "extrude_spin")->setValue(value);
}

void kztoolwidget::onExtrudeSpinValueChanged(double value)
{
    // The slider follows silently: its echo would cut the spin box's value to a whole number.
    auto *slider = named<KZSlider>(this, "extrude_slider");
    // With 2.75 in the box the slider goes to 2. Unblocked, it would emit 2 and
    // onExtrudeSliderValueChanged would replace the 2.75.
    const QSignalBlocker blocker(slider);
    slider->setValue(static_cast<int>(value));
}

// A value from the tool enters through the spin box because that can hold fractions; the slider
// then follows through the box's own slot.
void kztoolwidget::onExtrudeValueChanged(float value)
{
    named<KZDoubleSpinBox>(this, "extrude_spin")->setValue(value);
}

void kztoolwidget::onExtrudeApply()
{
    const double value = named<KZDoubleSpinBox>(this, "extrude_spin")->value();
    if (auto *extrude = qobject_cast<KZToolExtrude *>(tool(KZTool::IdExtrude)))
        extrude->applyValue(float(value));
    sendToTool(KZTool::IdExtrude, QStringLiteral("applyExtrude"), value);
}

void kztoolwidget::onUVBtnClicked()
{
    // uv_check1 can be changed only while uv_check0 is on. It keeps its check mark when disabled,
    // so snapCenter can go out as true together with a false snapGrid.
    child("uv_check1")->setEnabled(isOn(this, "uv_check0"));
    KZTool *uv = tool(KZTool::IdUV);
    if (!uv)
        return;
    uv->setMode(checkedIndex(m_subButtons.value(KZTool::IdUV)));
    sendToTool(KZTool::IdUV, QStringLiteral("snapGrid"), isOn(this, "uv_check0"));
    sendToTool(KZTool::IdUV, QStringLiteral("snapCenter"), isOn(this, "uv_check1"));
    sendToTool(KZTool::IdUV, QStringLiteral("selectNear"), isOn(this, "uv_check2"));
    emit subToolChanged(uv);
    repaint31();
}

// --- Magnet, weight, pen, bevel ------------------------------------------------------------------------

void kztoolwidget::onMagnetOptionChanged()
{
    applyWorld(isOn(this, "magnet_world"));
    applyHandle(isOn(this, "magnet_check"));
}

// Runs for text changes as well as at the end of an edit, so the same radius may be set twice in a
// row.
void kztoolwidget::onMagnetValueChanged()
{
    if (KZTool *magnet = tool(KZTool::IdMagnet))
        magnet->setRadius(static_cast<float>(named<KZDoubleSpinBox>(this, "magnet_spin")->value()));
}

void kztoolwidget::onMagnetOptionSelectChanged()
{
    if (auto *magnet = qobject_cast<KZToolMagnet *>(tool(KZTool::IdMagnet)))
        magnet->setSelectOnly(isOn(this, "magnet_check1"));
}

void kztoolwidget::onMagnetBezierEditingFinished(QPointF p1, QPointF p2)
{
    if (auto *magnet = qobject_cast<KZToolMagnet *>(tool(KZTool::IdMagnet)))
        magnet->setFalloffCurve(p1, p2);
}

// The slider holds hundredths of the box's unit: 250 shows as 2.5, and the box's slot turns that
// back into 250. The slider is already there, so the exchange stops.
void kztoolwidget::onWeightSliderValueChanged(int value)
{
    named<KZDoubleSpinBox>(this, "weight_spin")->setValue(value * 0.01);
}

void kztoolwidget::onWeightSpinValueChanged(double value)
{
    named<KZSlider>(this, "weight_slider")->setValue(static_cast<int>(value * 100));
}

// The reported value is in slider units, 250 for 2.5. Setting the slider is enough, since its slot
// fills the box.
void kztoolwidget::onWeightValueChanged(int value)
{
    named<KZSlider>(this, "weight_slider")->setValue(value);
}

void kztoolwidget::onWeightApply()
{
    // The number goes out as the box shows it, without the factor 0.01 that the bone weight page
    // applies. Moving the slider or editing the box sends nothing before this.
    sendToTool(KZTool::IdWeight, QStringLiteral("applyWeight"), named<KZDoubleSpinBox>(this, "weight_spin")->value());
}

void kztoolwidget::onPenBtnPressed()
{
    KZTool *pen = tool(KZTool::IdPen);
    if (!pen)
        return;
    pen->setMode(checkedIndex(m_subButtons.value(KZTool::IdPen)));
    emit subToolChanged(pen);
}

void kztoolwidget::onBevelSliderValueChanged(int value)
{
    named<KZDoubleSpinBox>(this, "bevel_spin")->setValue(value);
}

void kztoolwidget::onBevelSpinValueChanged(double value)
{
    named<KZSlider>(this, "bevel_slider")->setValue(static_cast<int>(value));
}

void kztoolwidget::onBevelValueChanged(float value)
{
    named<KZDoubleSpinBox>(this, "bevel_spin")->setValue(value);
}

void kztoolwidget::onBevelApply()
{
    // The bevel amount leaves the panel here alone; the slider and spin box slots just update each
    // other.
    sendToTool(KZTool::IdBevel, QStringLiteral("applyBevel"), named<KZDoubleSpinBox>(this, "bevel_spin")->value());
}

// --- Bone, bone weight ------------------------------------------------------------------------------------

void kztoolwidget::onBoneOptionChanged()
{
    // The shared states are applied before the tool test, so they reach the other pages and tools
    // even when no bone tool was added.
    applyWorld(isOn(this, "bone_world"));
    applyHandle(isOn(this, "bone_check"));
    const bool create = isOn(this, "toolBone_sub1");
    // Following can be changed only outside mode 1. The check mark survives the disabling and is
    // still sent below as "following".
    child("toolBone_follow")->setEnabled(!create);
    KZTool *bone = tool(KZTool::IdBone);
    if (!bone)
        return;
    // Options go out before the mode, so a receiver that handles them at once has the current
    // options when setMode runs.
    sendToTool(KZTool::IdBone, QStringLiteral("rotateCircle"), isOn(this, "bone_check1"));
    sendToTool(KZTool::IdBone, QStringLiteral("following"), isOn(this, "toolBone_follow"));
    bone->setMode(create ? 1 : 0);
    emit subToolChanged(bone);
}

void kztoolwidget::onBoneWeightSliderValueChanged(int value)
{
    auto *spin = named<KZDoubleSpinBox>(this, "boneweight_spin");
    spin->setValue(value);
    // The value is read back from the box, so its range and rounding apply. The panel works in
    // percent and the tool gets a fraction: 40 goes out as 0.4.
    sendToTool(KZTool::IdBoneWeight, QStringLiteral("weight"), spin->value() * 0.01);
}

void kztoolwidget::onBoneWeightSpinValueChanged(double value)
{
    // The slider takes whole numbers. If 12.5 moves it to 12, its slot sets the box to 12 and
    // sends 0.12 before control returns here.
    named<KZSlider>(this, "boneweight_slider")->setValue(static_cast<int>(value));
    auto *spin = named<KZDoubleSpinBox>(this, "boneweight_spin");
    {
        // Puts back the fraction the slider's echo may have cut off, 12.5 in the example above.
        // Signals are blocked so that this does not start the exchange anew.
        const QSignalBlocker blocker(spin);
        spin->setValue(value);
    }
    // Must stay last: an echo may already have sent the whole-number weight, and this message
    // replaces it with the full one, 0.125 for 12.5.
    sendToTool(KZTool::IdBoneWeight, QStringLiteral("weight"), spin->value() * 0.01);
}

void kztoolwidget::onBoneWeightPaintOptionChanged(int index)
{
    // The index is passed on unchanged, so the order of the combo box entries defines the
    // operation numbers the tool receives.
    sendToTool(KZTool::IdBoneWeight, QStringLiteral("paintOperation"), index);
}

void kztoolwidget::onBoneWeightApply()
{
    sendToTool(KZTool::IdBoneWeight, QStringLiteral("applyWeight"), named<KZDoubleSpinBox>(this, "boneweight_spin")->value() * 0.01);
}

namespace {

// Enabled states of the bone weight controls by mode: Apply, Falloff, PNormalize, Ignore Select,
// Limit Width, combo.
struct BoneWeightEnables
{
    // The tables below fill these fields by position. Changing the order here would silently move
    // the enabled states to other controls.
    bool apply, falloff, normalize, ignore, limit, combo;
};

// With withIgnore false, boneweight_check2 keeps its current state and the row's ignore field has
// no effect.
void applyBoneWeightEnables(const QWidget *root, const BoneWeightEnables &e, bool withIgnore)
{
    kztoolwidget::named<QWidget>(root, "boneweight_apply")->setEnabled(e.apply);
    kztoolwidget::named<QWidget>(root, "boneweight_check0")->setEnabled(e.falloff);
    kztoolwidget::named<QWidget>(root, "boneweight_check1")->setEnabled(e.normalize);
    if (withIgnore)
        kztoolwidget::named<QWidget>(root, "boneweight_check2")->setEnabled(e.ignore);
    kztoolwidget::named<QWidget>(root, "boneweight_check3")->setEnabled(e.limit);
    kztoolwidget::named<QWidget>(root, "boneweight_combo0")->setEnabled(e.combo);
}

} // namespace

void kztoolwidget::onBoneWeightOptionChanged()
{
    // One row per mode, in the order of the sub-mode buttons. Row 3, for example, leaves just
    // Apply and PNormalize usable, and row 2 disables the six controls.
    static const BoneWeightEnables table[] = {
        {false, true, true, true, false, true},     {false, false, true, true, true, true},
        {false, false, false, false, false, false}, {true, false, true, false, false, false},
        {false, true, false, true, false, false}};
    const int mode = checkedIndex(m_subButtons.value(KZTool::IdBoneWeight));
    // The mode indexes the table directly, so the button list must not grow beyond its five rows.
    // With no button checked, row 0 is used.
    applyBoneWeightEnables(this, table[mode], true);
    KZTool *boneWeight = tool(KZTool::IdBoneWeight);
    if (!boneWeight)
        return;
    // The check boxes are sent by their check marks, whether or not the mode has them enabled, and
    // before the tool gets the new mode.
    sendToTool(KZTool::IdBoneWeight, QStringLiteral("falloff"), isOn(this, "boneweight_check0"));
    sendToTool(KZTool::IdBoneWeight, QStringLiteral("normalize"), isOn(this, "boneweight_check1"));
    sendToTool(KZTool::IdBoneWeight, QStringLiteral("ignoreSelection"), isOn(this, "boneweight_check2"));
    sendToTool(KZTool::IdBoneWeight, QStringLiteral("limitWidth"), isOn(this, "boneweight_check3"));
    boneWeight->setMode(mode);
    emit subToolChanged(boneWeight);
    repaint31();
}

// Sets the mode from code. Checking the button does not emit clicked, so onBoneWeightOptionChanged
// does not run, and this method has to set the enabled states, pass on the mode and announce it
// itself. It does not send the option check boxes again.
void kztoolwidget::setBoneWeightMode(int mode)
{
    // The repeated choice's table differs from the buttons' in the Eyedropper row and leaves
    // Ignore Select alone.
    static const BoneWeightEnables table[] = {
        {false, true, true, false, false, true},  {false, false, true, false, true, true},
        {false, true, false, false, false, true}, {true, false, true, false, false, false},
        {false, true, false, false, false, false}};
    const QList<QAbstractButton *> buttons = m_subButtons.value(KZTool::IdBoneWeight);
    // The bound is the number of buttons, so the table needs a row for each of them. The ignore
    // column is false throughout and goes unused, as the call passes false for withIgnore.
    if (mode >= 0 && mode < buttons.size()) {
        buttons.at(mode)->setChecked(true);
        applyBoneWeightEnables(this, table[mode], false);
    }
    if (KZTool *boneWeight = tool(KZTool::IdBoneWeight)) {
        boneWeight->setMode(mode);
        emit subToolChanged(boneWeight);
    }
}

// --- Animation, normal ---------------------------------------------------------------------------------

void kztoolwidget::onAnimOptionChanged()
{
    // Unlike on the Move or Bone page, a missing tool stops the slot before the shared states are
    // applied.
    if (!tool(KZTool::IdAnimation))
        return;
    applyWorld(isOn(this, "anim_world"));
    applyHandle(isOn(this, "anim_check"));
    sendToTool(KZTool::IdAnimation, QStringLiteral("rotateCircle"), isOn(this, "anim_check1"));
}

// A command rather than a state: the option goes out without a value, so its arrival alone is the
// request. The default pose button works the same way.
void kztoolwidget::onAnimEraseKey()
{
    if (tool(KZTool::IdAnimation))
        sendToTool(KZTool::IdAnimation, QStringLiteral("eraseKey"));
}

void kztoolwidget::onAnimDefaultPose()
{
    if (tool(KZTool::IdAnimation))
        sendToTool(KZTool::IdAnimation, QStringLiteral("defaultPose"));
}

void kztoolwidget::onNormalOptionChanged()
{
    if (!tool(KZTool::IdNormal))
        return;
    applyWorld(isOn(this, "normal_world"));
    auto *normal = qobject_cast<KZToolNormal *>(tool(KZTool::IdNormal));
    // A missing tool and a tool without a handle both end up null here. Just the flag step is
    // skipped then; the shared handle state and the repaint still follow.
    if (const KZToolHandle *handle = normal ? normal->handle() : nullptr) {
        const quint32 flags = handle->flags();
        // Changes bit 0x8 alone and keeps the handle's other bits: 0x12 becomes 0x1a when the box
        // is checked and returns to 0x12 when it is cleared. The flags are read after applyWorld,
        // so a change made there is not overwritten.
        normal->setHandleFlags(isOn(this, "normal_check1") ? flags | 0x8u : flags & ~0x8u);
    }
    applyHandle(isOn(this, "normal_check"));
    repaint31();
}

void kztoolwidget::onNormalSliderValueChanged(int value)
{
    // The length is kept in the settings, unscaled, and not sent to the tool, so the slider works
    // without a normal tool.
    if (KZSettings *settings = KZSettings::instance())
        settings->normalLength = static_cast<float>(value);
    repaint31();
}

// --- 3D paint ----------------------------------------------------------------------------------------

void kztoolwidget::on3DPaintOptionChanged()
{
    KZTool *paint = tool(KZTool::Id3DPaint);
    if (!paint)
        return;
    paint->setMode(checkedIndex(m_subButtons.value(KZTool::Id3DPaint)));
    emit subToolChanged(paint);
    repaint31();
}

// The colour chosen in the square is stored first; the sender name passed on then matches no
// branch of on3DPaintUpdate, so the colour stays as it is and just the spin boxes and the square
// are refreshed.
void kztoolwidget::on3DPaintSetColorInternal(const QColor &color)
{
    m_paintColor = color;
    on3DPaintUpdate(QString());
}

// m_paintColor is the reference: the control that changed is worked into it first, and the boxes
// and the square are then filled from it. The tool is not told here; that waits for
// on3DColorChanged.
void kztoolwidget::on3DPaintUpdate(const QString &senderName)
{
    const auto value = [this](const char *name) { return named<KZSpinBox>(this, name)->value(); };
    if (senderName == QLatin1String("paint_spinR") || senderName == QLatin1String("paint_spinG")
        || senderName == QLatin1String("paint_spinB"))
        m_paintColor = QColor(value("paint_spinR"), value("paint_spinG"), value("paint_spinB"), value("paint_spinA"));
    else if (senderName == QLatin1String("paint_spinA"))
        m_paintColor.setAlpha(value("paint_spinA"));
    else if (senderName == QLatin1String("paint_hue"))
        m_paintColor = QColor::fromHsv(named<KZGradHueFrame>(this, "paint_hue")->hue(), m_paintColor.hsvSaturation(),
                                       m_paintColor.value(), m_paintColor.alpha());
    update3DPaintSpinVal();
    setPaintColorFrame(m_paintColor);
}

void kztoolwidget::update3DPaintSpinVal()
{
    // Plain setValue calls would emit valueChanged while the boxes are half filled. Going from red
    // to blue, setting R to 0 would rebuild m_paintColor from the boxes as (0, 0, 0), and the blue
    // of 255 would be lost before its box is reached.
    named<KZSpinBox>(this, "paint_spinR")->setValueSilently(m_paintColor.red());
    named<KZSpinBox>(this, "paint_spinG")->setValueSilently(m_paintColor.green());
    named<KZSpinBox>(this, "paint_spinB")->setValueSilently(m_paintColor.blue());
    named<KZSpinBox>(this, "paint_spinA")->setValueSilently(m_paintColor.alpha());
}

void kztoolwidget::on3DColorChanged()
{
    update3DPaintSpinVal();
    qDebug("on3DColorChanged");
    // The colour is taken from the square, which on3DPaintUpdate has filled from m_paintColor. It
    // is sent at the end of an edit even if the colour did not change.
    if (tool(KZTool::Id3DPaint))
        sendToTool(KZTool::Id3DPaint, QStringLiteral("paintColor"), named<KZGradColorFrame>(this, "paint_color")->mainColor());
}

void kztoolwidget::setPaintColorFrame(const QColor &color)
{
    auto *square = named<KZGradColorFrame>(this, "paint_color");
    square->setMainColor(color);
    square->update();
}
