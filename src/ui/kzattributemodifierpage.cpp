// The modifier pages of the attribute panel: subdivision, symmetry, solidify and bone deform (FFD,
// pipe and cloner: KZAttributeDeformerPage).
// A live edit writes the widgets into the current node and redraws; a commit compares them with
// the record shown and pushes one macro with a command for the node and for every other selected
// node of its kind whose changed field differs (only the field of the change code spreads).

#include "ui/kzattributemodifierpage.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "ui/kzattributepagehelpers.h"
#include "ui/kzhairpage.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kzmodparamcommands.h"
#include "undo/kzundomacro.h"
#include "undo/kzvertexcommands.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzlabelnomouse.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

using kzattr::addCheckRow;
using kzattr::currentOf;
using kzattr::differs;
using kzattr::selectByData;

void markSource(KZModifierNode *node, quint32 mask)
{
    if (KZMeshNode *source = node->sourceMesh())
        source->setDirty(mask);
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

} // namespace

KZAttributeModifierPage::KZAttributeModifierPage(KZAttributePanel *panel, int index)
    : KZAttributePage(panel, index)
{
    const struct
    {
        int page;
        const char *prefix;
    } modifiers[] = {{KZAttributePanel::PageSdv, "sdv"}, {KZAttributePanel::PageSym, "sym"},
                     {KZAttributePanel::PageSolidify, "sol"}, {KZAttributePanel::PageHair, "hair"},
                     {KZAttributePanel::PageBoneDeform, "bonedef"}};
    for (const auto &m : modifiers) {
        if (m.page == index)
            addGeneralRows(QLatin1String(m.prefix), true, true);
    }
    switch (index) {
    case KZAttributePanel::PageSdv: buildSdvPage(); break;
    case KZAttributePanel::PageSym: buildSymPage(); break;
    case KZAttributePanel::PageSolidify: buildSolPage(); break;
    case KZAttributePanel::PageHair:
        // Hair: its own tabs below the shared rows.
        m_hairPage = new KZHairPage(this);
        form()->addRow(m_hairPage);
        break;
    default: break;
    }
}

void KZAttributeModifierPage::fill(KZNode *object)
{
    switch (index()) {
    case KZAttributePanel::PageSdv: fillSdv(object); return;
    case KZAttributePanel::PageSym: fillSym(object); return;
    case KZAttributePanel::PageSolidify: fillSol(object); return;
    case KZAttributePanel::PageHair: fillHair(object); return;
    case KZAttributePanel::PageBoneDeform: fillBoneDeform(object); return;
    default: KZAttributePage::fill(object); return;
    }
}

void KZAttributeModifierPage::buildSdvPage()
{
    m_sdvLevel = addIntRow(tr("Level"), QStringLiteral("sdv_level"), 0, 5);
    m_sdvTri = addCheckRow(this, form(), tr("Smooth Tri"), QStringLiteral("sdv_tri"));
    m_sdvTri->setChecked(true);
    m_sdvDivTag = addCheckRow(this, form(), tr("Subdiv Tag"), QStringLiteral("sdv_divtag"));
    m_sdvInterpolation = new KZComboBox(this);
    m_sdvInterpolation->setObjectName(QStringLiteral("sdv_interpolation"));
    m_sdvInterpolation->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    const char *modes[] = {QT_TR_NOOP("NONE"), QT_TR_NOOP("CORNERS_ONLY"), QT_TR_NOOP("CORNERS_PLUS1"),
                           QT_TR_NOOP("CORNERS_PLUS2"), QT_TR_NOOP("BOUNDARIES"), QT_TR_NOOP("ALL")};
    for (int i = 0; i < 6; ++i)
        m_sdvInterpolation->addItem(tr(modes[i]), i);
    auto *interpolationLabel = new KZLabelNoMouse(this);
    interpolationLabel->setText(tr("Interpolaion"));
    form()->addRow(interpolationLabel, m_sdvInterpolation);
    connect(m_sdvLevel, QOverload<int>::of(&QSpinBox::valueChanged), this, &KZAttributeModifierPage::modSdvValueChanged);
    connect(m_sdvLevel, &QAbstractSpinBox::editingFinished, this, &KZAttributeModifierPage::modSdvEditingFinished);
    connect(m_sdvTri, &QAbstractButton::clicked, this, &KZAttributeModifierPage::modSdvEditingFinished);
    connect(m_sdvDivTag, &QAbstractButton::clicked, this, &KZAttributeModifierPage::modSdvEditingFinished);
    connect(m_sdvInterpolation, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KZAttributeModifierPage::modSdvEditingFinished);
}

void KZAttributeModifierPage::buildSymPage()
{
    m_symMargin = addDoubleRow(tr("Margin"), QStringLiteral("sym_margin"), 0.0, 99.99, 3);
    m_symMargin->setValue(0.5);
    m_symCrossing = addCheckRow(this, form(), tr("Crossing"), QStringLiteral("sym_crossing"));
    m_symAxis = new QComboBox(this);
    m_symAxis->setObjectName(QStringLiteral("sym_combo0"));
    m_symAxis->setEditable(false);
    const char *axes[] = {"-X", "+X", "-Y", "+Y", "-Z", "+Z"};
    for (int i = 0; i < 6; ++i)
        m_symAxis->addItem(QLatin1String(axes[i]), i);
    auto *axisLabel = new KZLabelNoMouse(this);
    axisLabel->setText(tr("Symmety Axis"));
    form()->addRow(axisLabel, m_symAxis);
    connect(m_symMargin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &KZAttributeModifierPage::modSymValueChanged);
    connect(m_symMargin, &QAbstractSpinBox::editingFinished, this, &KZAttributeModifierPage::modSymEditingFinished);
    connect(m_symCrossing, &QAbstractButton::clicked, this, &KZAttributeModifierPage::modSymEditingFinished);
    connect(m_symAxis, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KZAttributeModifierPage::modSymEditingFinished);
}

void KZAttributeModifierPage::buildSolPage()
{
    m_solThickness = addDoubleRow(tr("Thickeness"), QStringLiteral("sol_thickness"), -999.99, 999.99, 2);
    m_solThickness->setValue(-5.0);
    m_solMode = new KZComboBox(this);
    m_solMode->setObjectName(QStringLiteral("sol_mode"));
    m_solMode->addItem(QStringLiteral("0"), 0);
    m_solMode->addItem(QStringLiteral("1"), 1);
    form()->addRow(new KZLabelNoMouse(this), m_solMode);
    connect(m_solThickness, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &KZAttributeModifierPage::modSolValueChanged);
    connect(m_solThickness, &QAbstractSpinBox::editingFinished, this, &KZAttributeModifierPage::modSolEditingFinished);
    connect(m_solMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KZAttributeModifierPage::modSolEditingFinished);
}

void KZAttributeModifierPage::fillHair(KZNode *object)
{
    auto *node = qobject_cast<KZModHairNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    m_hairPage->fill(node);
    showSelf();
}

// --- Subdivision ---------------------------------------------------------------------------------

void KZAttributeModifierPage::fillSdv(KZNode *object)
{
    auto *node = qobject_cast<KZModSdvNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    const KZModSdvParam param = node->param();
    m_sdvLevel->setValueSilently(param.level);
    m_sdvTri->setChecked(param.smoothTri);
    m_sdvDivTag->setChecked(param.divTag);
    {
        const QSignalBlocker block(m_sdvInterpolation);
        if (param.interpolation >= 0 && param.interpolation < m_sdvInterpolation->count())
            m_sdvInterpolation->setCurrentIndex(param.interpolation);
    }
    m_sdvCache = param;
    const bool enabled = !node->isLocked();
    for (QWidget *w : {static_cast<QWidget *>(m_sdvLevel), static_cast<QWidget *>(m_sdvTri),
                       static_cast<QWidget *>(m_sdvDivTag), static_cast<QWidget *>(m_sdvInterpolation)})
        w->setEnabled(enabled);
    showSelf();
}

namespace {

KZModSdvParam sdvFromPage(int level, bool tri, bool divTag, int interpolation)
{
    KZModSdvParam param;
    param.level = level;
    param.smoothTri = tri;
    param.divTag = divTag;
    param.interpolation = interpolation;
    return param;
}

void editSdvNode(KZModSdvNode *node, const KZModSdvParam &old, int code)
{
    KZSolution *solution = KZSolution::instance();
    const KZModSdvParam now = node->param();
    KZUndoMacro macro(solution, QObject::tr("Edit SdvNode"));
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        auto *other = qobject_cast<KZModSdvNode *>(entry);
        if (!other || other == node)
            continue;
        const KZModSdvParam before = other->param();
        if (code == 8) {
            if (before.interpolation == now.interpolation)
                continue;
            other->setInterpolation(now.interpolation);
        } else if (code == 4) {
            if (before.divTag == now.divTag)
                continue;
            other->setDivTag(now.divTag);
        } else if (code == 2) {
            if (before.smoothTri == now.smoothTri)
                continue;
            other->setSmoothTri(now.smoothTri);
        } else {
            if (before.level == now.level)
                continue;
            other->setLevel(now.level);
        }
        solution->pushCommand(new editModSdvCommand(other, before));
    }
    solution->pushCommand(new editModSdvCommand(node, old));
    rebuildChangedModifierStacks();
}

} // namespace

void KZAttributeModifierPage::modSdvValueChanged(int)
{
    auto *node = currentOf<KZModSdvNode>(N_MODSDV);
    if (!node)
        return;
    node->setLevel(m_sdvLevel->value());
    node->setSmoothTri(m_sdvTri->isChecked());
    node->setDivTag(m_sdvDivTag->isChecked());
    node->setInterpolation(m_sdvInterpolation->currentData().toInt());
    markSource(node, KZMeshNode::DirtyAll);
}

void KZAttributeModifierPage::modSdvEditingFinished()
{
    auto *node = currentOf<KZModSdvNode>(N_MODSDV);
    if (!node)
        return;
    const KZModSdvParam shown = sdvFromPage(m_sdvLevel->value(), m_sdvTri->isChecked(), m_sdvDivTag->isChecked(),
                                            m_sdvInterpolation->currentData().toInt());
    node->setLevel(shown.level);
    node->setSmoothTri(shown.smoothTri);
    node->setDivTag(shown.divTag);
    node->setInterpolation(shown.interpolation);
    int code = 0;
    if (shown.interpolation != m_sdvCache.interpolation)
        code = 8;
    else if (shown.divTag != m_sdvCache.divTag)
        code = 4;
    else if (shown.smoothTri != m_sdvCache.smoothTri)
        code = 2;
    else if (shown.level != m_sdvCache.level)
        code = 1;
    if (!code)
        return;
    editSdvNode(node, m_sdvCache, code);
}

// --- Symmetry ------------------------------------------------------------------------------------

void KZAttributeModifierPage::fillSym(KZNode *object)
{
    auto *node = qobject_cast<KZModSymNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    m_symMargin->setValueSilently(double(node->margin()));
    m_symCrossing->setChecked(node->crossing());
    selectByData(m_symAxis, node->axis());
    m_symCache = node->param();
    const bool enabled = !node->isLocked();
    m_symMargin->setEnabled(enabled);
    m_symCrossing->setEnabled(enabled);
    m_symAxis->setEnabled(enabled);
    showSelf();
}

void KZAttributeModifierPage::modSymValueChanged(double value)
{
    // The margin alone, without redraw: the views change only with the commit.
    if (auto *node = currentOf<KZModSymNode>(N_MODSYM))
        node->setMargin(float(value));
}

namespace {

void editSymNode(KZModSymNode *node, const KZModSymParam &old, int code)
{
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit SymNode"));
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        auto *other = qobject_cast<KZModSymNode *>(entry);
        if (!other || other == node)
            continue;
        const KZModSymParam before = other->param();
        if (code == 1) {
            if (!differs(before.margin, node->margin()))
                continue;
            other->setMargin(node->margin());
        } else if (code == 2) {
            if (before.crossing == node->crossing())
                continue;
            other->setCrossing(node->crossing());
        } else {
            if (before.axis == node->axis())
                continue;
            other->setAxis(node->axis());
        }
        solution->pushCommand(new editModSymCommand(other, before));
    }
    if (KZMeshNode *source = node->sourceMesh())
        solution->pushCommand(new memoryVertexCommand(source));
    solution->pushCommand(new editModSymCommand(node, old));
}

} // namespace

void KZAttributeModifierPage::modSymEditingFinished()
{
    auto *node = currentOf<KZModSymNode>(N_MODSYM);
    if (!node)
        return;
    const float margin = float(m_symMargin->value());
    const bool crossing = m_symCrossing->isChecked();
    const int axis = m_symAxis->currentData().toInt();
    int code = 0;
    if (differs(margin, m_symCache.margin))
        code = 1;
    else if (crossing != m_symCache.crossing)
        code = 2;
    else if (axis != m_symCache.axis)
        code = 4;
    if (!code)
        return;
    node->setMargin(margin);
    node->setCrossing(crossing);
    node->setAxis(axis);
    editSymNode(node, m_symCache, code);
}

// --- Solidify ------------------------------------------------------------------------------------

void KZAttributeModifierPage::fillSol(KZNode *object)
{
    auto *node = qobject_cast<KZModSolidNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    m_solThickness->setValueSilently(double(node->thickness()));
    {
        const QSignalBlocker block(m_solMode);
        if (node->mode() >= 0 && node->mode() < m_solMode->count())
            m_solMode->setCurrentIndex(node->mode());
    }
    m_solCache = node->param();
    // The mode stays usable on a locked node.
    m_solThickness->setEnabled(!node->isLocked());
    showSelf();
}

void KZAttributeModifierPage::modSolValueChanged(double value)
{
    auto *node = currentOf<KZModSolidNode>(N_MODSOL);
    if (!node)
        return;
    node->setThickness(float(value));
    markSource(node, 0x1);
}

namespace {

void editSolidifyNode(KZModSolidNode *node, const KZModSolidParam &old, int code)
{
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit SolidifyNode"));
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        auto *other = qobject_cast<KZModSolidNode *>(entry);
        if (!other || other == node)
            continue;
        const KZModSolidParam before = other->param();
        if (code == 1) {
            if (before.mode == node->mode())
                continue;
            other->setMode(node->mode());
        } else {
            if (!differs(before.thickness, node->thickness()))
                continue;
            other->setThickness(node->thickness());
        }
        solution->pushCommand(new editModSolCommand(other, before));
    }
    solution->pushCommand(new editModSolCommand(node, old));
    rebuildChangedModifierStacks();
}

} // namespace

void KZAttributeModifierPage::modSolEditingFinished()
{
    auto *node = currentOf<KZModSolidNode>(N_MODSOL);
    if (!node)
        return;
    const float thickness = float(m_solThickness->value());
    const int mode = m_solMode->currentIndex();
    int code = 0;
    if (mode != m_solCache.mode)
        code = 1;
    else if (differs(thickness, m_solCache.thickness))
        code = 2;
    if (!code)
        return;
    node->setThickness(thickness);
    node->setMode(mode);
    editSolidifyNode(node, m_solCache, code);
}

// --- Bone deform ---------------------------------------------------------------------------------

void KZAttributeModifierPage::fillBoneDeform(KZNode *node)
{
    if (!node)
        return;
    fillGeneralRows(node);
    general().name->setEnabled(true);
    showSelf();
}
