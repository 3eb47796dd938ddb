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
#include "ui/kzparamform.h"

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

using kzattr::currentOf;

// The mask is the caller's choice of dirty bits: subdivision passes DirtyAll, solidify the single
// bit 0x1. A modifier without a source mesh marks nothing, but the views are still updated, and a
// missing solution skips just the update.
void markSource(KZModifierNode *node, quint32 mask)
{
    if (KZMeshNode *source = node->sourceMesh())
        source->setDirty(mask);
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

} // namespace

// The base constructor has already made the heading and the form, so rows can be added at once.
// The shared rows go in first and therefore stand above the page's own.
KZAttributeModifierPage::KZAttributeModifierPage(KZAttributePanel *panel, int index)
    : KZAttributePage(panel, index)
{
    // The prefixes become the start of the widgets' object names, so "sdv" gives sdv_name,
    // sdv_visible, sdv_lock and sdv_parent.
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
    // Bone deform has no case here because it consists of the shared rows alone. An index missing
    // from the table above gets neither shared nor own rows, and fill() then leaves it to the base
    // class.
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

// The page index picks the filler, not the type of the object. The fillers for subdivision,
// symmetry, solidify and hair cast the object themselves and return without showing the page when
// it is of another kind.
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

namespace {

// The combo row in kSdvRows repeats the length of this array as a plain 6, so adding or removing a
// mode means changing that number too.
const char *const kSdvModes[] = {QT_TRANSLATE_NOOP("kzattributewidget", "NONE"),
                                 QT_TRANSLATE_NOOP("kzattributewidget", "CORNERS_ONLY"),
                                 QT_TRANSLATE_NOOP("kzattributewidget", "CORNERS_PLUS1"),
                                 QT_TRANSLATE_NOOP("kzattributewidget", "CORNERS_PLUS2"),
                                 QT_TRANSLATE_NOOP("kzattributewidget", "BOUNDARIES"),
                                 QT_TRANSLATE_NOOP("kzattributewidget", "ALL")};
const char *const kSymAxes[] = {"-X", "+X", "-Y", "+Y", "-Z", "+Z"};
const char *const kSolModes[] = {"0", "1"};

// Each row's change code names the field an edit spreads to the other selected nodes.
const KZParamRow<KZModSdvParam> kSdvRows[] = {
    {{"sdv_level", QT_TRANSLATE_NOOP("kzattributewidget", "Level"), 0, 5, 0, 1}, &KZModSdvParam::level, 1},
    {{"sdv_tri", QT_TRANSLATE_NOOP("kzattributewidget", "Smooth Tri"), 0, 0, 0, 0, KZRowKind::Check},
     &KZModSdvParam::smoothTri, 2},
    {{"sdv_divtag", QT_TRANSLATE_NOOP("kzattributewidget", "Subdiv Tag"), 0, 0, 0, 0, KZRowKind::Check},
     &KZModSdvParam::divTag, 4},
    {{"sdv_interpolation", QT_TRANSLATE_NOOP("kzattributewidget", "Interpolaion"), 0, 0, 0, 0, KZRowKind::Combo,
      kSdvModes, 6},
     &KZModSdvParam::interpolation, 8},
};

// The rows are addressed by position elsewhere: field 0 has to stay the margin, a double box, for
// buildSymPage. The codes 1, 2 and 4 are listed again in modSymEditingFinished, where the code of
// a new row has to be added as well.
const KZParamRow<KZModSymParam> kSymRows[] = {
    {{"sym_margin", QT_TRANSLATE_NOOP("kzattributewidget", "Margin"), 0.0, 99.99, 3, 1.0}, &KZModSymParam::margin, 1},
    {{"sym_crossing", QT_TRANSLATE_NOOP("kzattributewidget", "Crossing"), 0, 0, 0, 0, KZRowKind::Check},
     &KZModSymParam::crossing, 2},
    {{"sym_combo0", QT_TRANSLATE_NOOP("kzattributewidget", "Symmety Axis"), 0, 0, 0, 0, KZRowKind::Combo, kSymAxes, 6},
     &KZModSymParam::axis, 4},
};

// The change code is not the row number: thickness is row 0 with code 2, the mode is row 1 with
// code 1. The calls to field(0) and fieldAs(0) mean the row, the list given to changeOf means the
// codes.
const KZParamRow<KZModSolidParam> kSolRows[] = {
    {{"sol_thickness", QT_TRANSLATE_NOOP("kzattributewidget", "Thickeness"), -999.99, 999.99, 2, 1.0},
     &KZModSolidParam::thickness, 2},
    {{"sol_mode", "", 0, 0, 0, 0, KZRowKind::Combo, kSolModes, 2}, &KZModSolidParam::mode, 1},
};

// This has to equal the context in the QT_TRANSLATE_NOOP entries above, since Qt finds a
// translation by context and source text together.
const char kPanelContext[] = "kzattributewidget";

} // namespace

void KZAttributeModifierPage::buildSdvPage()
{
    m_sdv.build(this, form(), kSdvRows, kPanelContext);
    // Row 1 is the Smooth Tri check box. The default is set before the handlers are connected, so
    // building the page does not run an edit.
    m_sdv.fieldAs<QCheckBox>(1)->setChecked(true);
    // The level is the one field with a live handler here; the commit handler is attached through
    // the form below.
    connect(m_sdv.fieldAs<QSpinBox>(0), QOverload<int>::of(&QSpinBox::valueChanged), this,
            &KZAttributeModifierPage::modSdvValueChanged);
    m_sdv.connect(this, [this] { modSdvEditingFinished(); });
}

void KZAttributeModifierPage::buildSymPage()
{
    m_sym.build(this, form(), kSymRows, kPanelContext);
    // Set ahead of the connections for the same reason as on the subdivision page: the starting
    // margin must not arrive as an edit of the current node.
    m_sym.fieldAs<QDoubleSpinBox>(0)->setValue(0.5);
    connect(m_sym.fieldAs<QDoubleSpinBox>(0), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &KZAttributeModifierPage::modSymValueChanged);
    m_sym.connect(this, [this] { modSymEditingFinished(); });
}

void KZAttributeModifierPage::buildSolPage()
{
    m_sol.build(this, form(), kSolRows, kPanelContext);
    // This starting thickness stays until fillSol puts a node's own value in the box.
    m_sol.fieldAs<QDoubleSpinBox>(0)->setValue(-5.0);
    connect(m_sol.fieldAs<QDoubleSpinBox>(0), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &KZAttributeModifierPage::modSolValueChanged);
    m_sol.connect(this, [this] { modSolEditingFinished(); });
}

void KZAttributeModifierPage::fillHair(KZNode *object)
{
    // No record is cached for hair, since the tabs receive the node itself and this class has no
    // commit handler for them.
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
    // This copy is the "before" state of the next commit: changeOf compares with it, and the undo
    // command receives it. The live handler must leave it alone.
    m_sdvCache = node->param();
    m_sdv.fill(m_sdvCache);
    m_sdv.setEnabled(!node->isLocked());
    showSelf();
}

void KZAttributeModifierPage::modSdvValueChanged(int)
{
    auto *node = currentOf<KZModSdvNode>(N_MODSDV);
    if (!node)
        return;
    // The whole form is written, with the node's present record as the base, while m_sdvCache
    // keeps the old values. If the level goes from 1 to 3, the node holds 3 at once and the cache
    // still 1, so the commit can still see the change and hand 1 to the undo command.
    node->setParam(m_sdv.read(node->param()));
    markSource(node, KZMeshNode::DirtyAll);
}

void KZAttributeModifierPage::modSdvEditingFinished()
{
    auto *node = currentOf<KZModSdvNode>(N_MODSDV);
    if (!node)
        return;
    const KZModSdvParam shown = m_sdv.read(KZModSdvParam());
    // Written before the comparison, so the node agrees with the widgets even when the function
    // returns early for want of a change.
    node->setParam(shown);
    // The list repeats the change codes of kSdvRows. A result of 0 means no difference from the
    // record shown, and returning here avoids opening a macro with nothing in it.
    const int code = m_sdv.changeOf(shown, m_sdvCache, {8, 4, 2, 1});
    if (!code)
        return;
    // Opened before the spread, so that the commands for the other selected nodes and the one for
    // this node form a single undo step.
    KZUndoMacro macro(KZSolution::instance(), QObject::tr("Edit SdvNode"));
    m_sdv.spreadToSelected(
        node, shown, code,
        [](KZModSdvNode *other, const KZModSdvParam &param) {
            // The other node gets its new values here, and the second function then builds its
            // command from the record it had before. That command takes no new record, which is
            // why its last parameter is unnamed.
            other->setParam(param);
            return true;
        },
        [](KZModSdvNode *other, const KZModSdvParam &before, const KZModSdvParam &) { return new editModSdvCommand(other, before); });
    // The "before" state has to come from the cache: the node itself already holds the new values.
    KZSolution::instance()->pushCommand(new editModSdvCommand(node, m_sdvCache));
    rebuildChangedModifierStacks();
}

// --- Symmetry ------------------------------------------------------------------------------------

namespace {

// Shared by the edited node and the nodes the edit spreads to. A field added to the record needs
// its setter here, or a commit would not write it.
void setSymParam(KZModSymNode *node, const KZModSymParam &param)
{
    node->setMargin(param.margin);
    node->setCrossing(param.crossing);
    node->setAxis(param.axis);
}

} // namespace

void KZAttributeModifierPage::fillSym(KZNode *object)
{
    auto *node = qobject_cast<KZModSymNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    // Keeps the margin from before any live edit, which modSymValueChanged writes straight into
    // the node.
    m_symCache = node->param();
    m_sym.fill(m_symCache);
    m_sym.setEnabled(!node->isLocked());
    showSelf();
}

void KZAttributeModifierPage::modSymValueChanged(double value)
{
    // The margin alone, without redraw: the views change only with the commit.
    if (auto *node = currentOf<KZModSymNode>(N_MODSYM))
        node->setMargin(float(value));
}

void KZAttributeModifierPage::modSymEditingFinished()
{
    auto *node = currentOf<KZModSymNode>(N_MODSYM);
    if (!node)
        return;
    // The record shown is the base for the read, not the node, whose margin a live edit may have
    // changed already.
    const KZModSymParam shown = m_sym.read(m_symCache);
    const int code = m_sym.changeOf(shown, m_symCache, {1, 2, 4});
    if (!code)
        return;
    setSymParam(node, shown);
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit SymNode"));
    m_sym.spreadToSelected(
        node, shown, code,
        [](KZModSymNode *other, const KZModSymParam &param) {
            setSymParam(other, param);
            return true;
        },
        [](KZModSymNode *other, const KZModSymParam &before, const KZModSymParam &) { return new editModSymCommand(other, before); });
    // Goes into the same macro ahead of the node's own command. Without a source mesh it is left
    // out and the parameter edit is still recorded.
    if (KZMeshNode *source = node->sourceMesh())
        solution->pushCommand(new memoryVertexCommand(source));
    solution->pushCommand(new editModSymCommand(node, m_symCache));
}

// --- Solidify ------------------------------------------------------------------------------------

namespace {

// Writes both fields through their setters, for the edited node and for those reached by the
// spread.
void setSolParam(KZModSolidNode *node, const KZModSolidParam &param)
{
    node->setThickness(param.thickness);
    node->setMode(param.mode);
}

} // namespace

void KZAttributeModifierPage::fillSol(KZNode *object)
{
    auto *node = qobject_cast<KZModSolidNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    m_solCache = node->param();
    m_sol.fill(m_solCache);
    // The mode stays usable on a locked node.
    m_sol.field(0)->setEnabled(!node->isLocked());
    showSelf();
}

void KZAttributeModifierPage::modSolValueChanged(double value)
{
    auto *node = currentOf<KZModSolidNode>(N_MODSOL);
    if (!node)
        return;
    // Touches the thickness alone; the mode waits for the commit. m_solCache is not updated, so
    // the commit still knows the earlier thickness.
    node->setThickness(float(value));
    markSource(node, 0x1);
}

void KZAttributeModifierPage::modSolEditingFinished()
{
    auto *node = currentOf<KZModSolidNode>(N_MODSOL);
    if (!node)
        return;
    const KZModSolidParam shown = m_sol.read(m_solCache);
    // Changing the thickness from -5 to 3 yields its code 2, so the other selected solidify nodes
    // take the thickness and keep their own mode.
    const int code = m_sol.changeOf(shown, m_solCache, {1, 2});
    if (!code)
        return;
    setSolParam(node, shown);
    KZUndoMacro macro(KZSolution::instance(), QObject::tr("Edit SolidifyNode"));
    m_sol.spreadToSelected(
        node, shown, code,
        [](KZModSolidNode *other, const KZModSolidParam &param) {
            setSolParam(other, param);
            return true;
        },
        [](KZModSolidNode *other, const KZModSolidParam &before, const KZModSolidParam &) { return new editModSolCommand(other, before); });
    // Pushed after the spread and before the rebuild, so the rebuild comes when the edited nodes
    // hold their new values.
    KZSolution::instance()->pushCommand(new editModSolCommand(node, m_solCache));
    rebuildChangedModifierStacks();
}

// --- Bone deform ---------------------------------------------------------------------------------

void KZAttributeModifierPage::fillBoneDeform(KZNode *node)
{
    // There is no cast to a bone deform type, so a null check is the whole test here.
    if (!node)
        return;
    fillGeneralRows(node);
    // Has to follow fillGeneralRows, which disables the name of a locked node; on this page the
    // name stays editable regardless.
    general().name->setEnabled(true);
    showSelf();
}
