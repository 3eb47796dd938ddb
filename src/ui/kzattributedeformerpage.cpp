// The FFD, pipe and cloner pages of the attribute panel. They follow the other modifier pages: a
// live edit (pipe, cloner) writes the widgets into the current node; a commit compares them with
// the record shown and pushes one macro with a command for the node and for every other selected
// node of its kind whose changed field differs (only the field of the change code spreads). The
// FFD page has no live edit; its command applies the record itself and keeps the lattice.

#include "ui/kzattributedeformerpage.h"

#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "ui/kzattributepagehelpers.h"
#include "ui/kzparamform.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kzmodparamcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzlabelnomouse.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

using kzattr::currentOf;
using kzattr::redraw;

// Must equal the context written in the QT_TRANSLATE_NOOP entries below, or the labels are not
// found in the translations and stay in the source language. The entries repeat it as a literal
// because the tool that collects the texts reads the source.
const char kDeformerContext[] = "kzattributewidget";

// The FFD page's rows: the lattice size, then its divisions. Each row's change code names the field
// an edit spreads to the other selected nodes.
const KZParamRow<KZFFDParams> kFfdRows[] = {
    {{"ffd_height", QT_TRANSLATE_NOOP("kzattributewidget", "Height"), 0.1, 9999.0, 2, 1.0}, &KZFFDParams::sizeY, 2},
    {{"ffd_width", QT_TRANSLATE_NOOP("kzattributewidget", "Width"), 0.1, 9999.0, 2, 1.0}, &KZFFDParams::sizeX, 1},
    {{"ffd_depth", QT_TRANSLATE_NOOP("kzattributewidget", "Depth"), 0.1, 9999.0, 2, 1.0}, &KZFFDParams::sizeZ, 4},
    {{"ffd_x", "X", KZModFFDNode::MinDivisions, KZModFFDNode::MaxDivisions, 0, 1.0}, &KZFFDParams::divisionsX, 8},
    {{"ffd_y", "Y", KZModFFDNode::MinDivisions, KZModFFDNode::MaxDivisions, 0, 1.0}, &KZFFDParams::divisionsY, 16},
    {{"ffd_z", "Z", KZModFFDNode::MinDivisions, KZModFFDNode::MaxDivisions, 0, 1.0}, &KZFFDParams::divisionsZ, 32},
};

// The pipe_mode row states the length of this array, 4, so a new mode has to be added in both
// places.
const char *const kPipeModes[] = {QT_TRANSLATE_NOOP("kzattributewidget", "0"), QT_TRANSLATE_NOOP("kzattributewidget", "1"),
                                  QT_TRANSLATE_NOOP("kzattributewidget", "2"), QT_TRANSLATE_NOOP("kzattributewidget", "3")};

// The order of the rows counts: PipeRow picks rows by position. The last number of each row is its
// change code, a separate bit per field, and modPipeEditingFinished lists the same six codes.
const KZParamRow<KZModPipeParam> kPipeRows[] = {
    {{"pipe_radius", QT_TRANSLATE_NOOP("kzattributewidget", "Radius"), 0.0, 9999.0, 2, 0.1}, &KZModPipeParam::radius, 1},
    {{"pipe_sectors", QT_TRANSLATE_NOOP("kzattributewidget", "Sectors"), KZModPipeNode::MinSectors, 99, 0, 1.0},
     &KZModPipeParam::sectors, 2},
    {{"pipe_offset", QT_TRANSLATE_NOOP("kzattributewidget", "Offset"), 0.0, 360.0, 2, 1.0}, &KZModPipeParam::offset, 4},
    {{"pipe_blend", QT_TRANSLATE_NOOP("kzattributewidget", "Blend"), 0.0, 1.0, 2, 0.01}, &KZModPipeParam::blend, 8},
    {{"pipe_mode", QT_TRANSLATE_NOOP("kzattributewidget", "Mode"), 0, 0, 0, 0, KZRowKind::Combo, kPipeModes, 4},
     &KZModPipeParam::mode, 16},
    {{"pipe_cap", QT_TRANSLATE_NOOP("kzattributewidget", "Fill Cap"), 0, 0, 0, 0, KZRowKind::Check},
     &KZModPipeParam::cap, 32},
};
// Positions in kPipeRows counted from 0, not change codes: the cap is row 5 but has code 32.
enum PipeRow { PipeMode = 4, PipeCap = 5 };

// The cloner_mode row gives the length of this list as 5, so the two must change together.
const char *const kClonerModes[] = {
    QT_TRANSLATE_NOOP("kzattributewidget", "Move"), QT_TRANSLATE_NOOP("kzattributewidget", "Circle"),
    QT_TRANSLATE_NOOP("kzattributewidget", "Circle2"), QT_TRANSLATE_NOOP("kzattributewidget", "Spiral"),
    QT_TRANSLATE_NOOP("kzattributewidget", "Random")};

// The cloner's rows: mode, count, then the move, rotate and scale vectors an axis a row (the three
// rows of a vector share its change code).
const KZParamRow<KZModClonerParam> kClonerRows[] = {
    {{"cloner_mode", QT_TRANSLATE_NOOP("kzattributewidget", "Mode"), 0, 0, 0, 0, KZRowKind::Combo, kClonerModes, 5},
     &KZModClonerParam::mode, 1},
    {{"cloner_count", QT_TRANSLATE_NOOP("kzattributewidget", "Count"), 1, 99, 0, 1.0}, &KZModClonerParam::count, 2},
    {{"cloner_MX", QT_TRANSLATE_NOOP("kzattributewidget", "Move X"), -9999.0, 9999.0, 2, 1.0}, {&KZModClonerParam::move, 0}, 4},
    {{"cloner_MY", QT_TRANSLATE_NOOP("kzattributewidget", "Move Y"), -9999.0, 9999.0, 2, 1.0}, {&KZModClonerParam::move, 1}, 4},
    {{"cloner_MZ", QT_TRANSLATE_NOOP("kzattributewidget", "Move Z"), -9999.0, 9999.0, 2, 1.0}, {&KZModClonerParam::move, 2}, 4},
    {{"cloner_RX", QT_TRANSLATE_NOOP("kzattributewidget", "Rotate X"), -9999.0, 9999.0, 2, 1.0},
     {&KZModClonerParam::rotate, 0}, 16},
    {{"cloner_RY", QT_TRANSLATE_NOOP("kzattributewidget", "Rotate Y"), -9999.0, 9999.0, 2, 1.0},
     {&KZModClonerParam::rotate, 1}, 16},
    {{"cloner_RZ", QT_TRANSLATE_NOOP("kzattributewidget", "Rotate Z"), -9999.0, 9999.0, 2, 1.0},
     {&KZModClonerParam::rotate, 2}, 16},
    {{"cloner_SX", "", 0.0, 99.0, 2, 0.01}, {&KZModClonerParam::scale, 0}, 8},
    {{"cloner_SY", "", 0.0, 99.0, 2, 0.01}, {&KZModClonerParam::scale, 1}, 8},
    {{"cloner_SZ", "", 0.0, 99.0, 2, 0.01}, {&KZModClonerParam::scale, 2}, 8},
};
// Positions in kClonerRows. For the vectors it is the row of the X axis, with Y and Z following,
// so ClonerRotate + 1 is row 6, Rotate Y. A row inserted in the table shifts every value after it.
enum ClonerRow { ClonerMode = 0, ClonerCount = 1, ClonerMove = 2, ClonerRotate = 5, ClonerScale = 8 };

} // namespace

// One class serves three pages. The index given here is fixed for the page's life and decides the
// rows built now and the filler used later; an index that is neither FFD nor pipe makes a cloner
// page.
KZAttributeDeformerPage::KZAttributeDeformerPage(KZAttributePanel *panel, int index)
    : KZAttributePage(panel, index)
{
    const char *prefix = index == KZAttributePanel::PageFFD ? "ffd" : (index == KZAttributePanel::PagePipe ? "pipe" : "cloner");
    addGeneralRows(QLatin1String(prefix), true, true);
    if (index == KZAttributePanel::PageFFD)
        buildFfdPage();
    else if (index == KZAttributePanel::PagePipe)
        buildPipePage();
    else
        buildClonerPage();
}

// Goes by the page's index and not by the node's type. Each filler casts the object itself and
// returns without showing the page when the type does not fit.
void KZAttributeDeformerPage::fill(KZNode *object)
{
    if (index() == KZAttributePanel::PageFFD)
        fillFfd(object);
    else if (index() == KZAttributePanel::PagePipe)
        fillPipe(object);
    else
        fillCloner(object);
}

void KZAttributeDeformerPage::buildFfdPage()
{
    // The three builders keep one order: build the rows, fill them with a default record, connect
    // last. That way the default values cannot reach a handler as if the user had typed them.
    m_ffd.build(this, form(), kFfdRows, kDeformerContext);
    m_ffd.fill(KZFFDParams());
    m_ffd.connect(this, [this] { modFFDEditingFinished(); });
}

void KZAttributeDeformerPage::buildPipePage()
{
    m_pipe.build(this, form(), kPipeRows, kDeformerContext);
    m_pipe.fill(KZModPipeParam());
    // The pipe hands over both a commit handler and a live one, so its rows preview while they are
    // being changed.
    m_pipe.connect(this, [this] { modPipeEditingFinished(); }, [this] { modPipeValueChanged(); });
}

void KZAttributeDeformerPage::buildClonerPage()
{
    m_cloner.build(this, form(), kClonerRows, kDeformerContext);
    m_cloner.fill(KZModClonerParam());
    // Only the commit handler covers all rows. The live handler is attached by hand to rows 1 to
    // 7, that is count, move and rotate, which leaves out the mode in row 0 and the scale in rows
    // 8 to 10.
    m_cloner.connect(this, [this] { modClonerEditingFinished(); });
    // The scale previews only with the commit.
    for (int i = ClonerCount; i < ClonerScale; ++i)
        kzform::onLive(m_cloner.field(i), kClonerRows[i].row, this, [this] { modClonerValueChanged(); });
}

// --- FFD -----------------------------------------------------------------------------------------

void KZAttributeDeformerPage::fillFfd(KZNode *object)
{
    auto *node = qobject_cast<KZModFFDNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    // Kept as the reference for the next commit, which compares the widgets with this record and
    // not with the node.
    m_ffdCache = node->param();
    m_ffd.fill(m_ffdCache);
    m_ffd.setEnabled(!node->isLocked());
    showSelf();
}

// Commits the lattice settings. The node is untouched until its command is pushed, so there is
// nothing to restore when the edit turns out to be empty.
void KZAttributeDeformerPage::modFFDEditingFinished()
{
    auto *node = currentOf<KZModFFDNode>(N_MODFFD);
    if (!node || node->isLocked())
        return;
    KZFFDParams shown;
    // The power has no row on this page, so it is taken from the node before read puts the row
    // values on top. Without this line the command would carry the default power.
    shown.power = node->power();
    shown = m_ffd.read(shown);
    const int code = m_ffd.changeOf(shown, m_ffdCache, {4, 2, 1, 32, 16, 8});
    // A power that has moved away from the cached one is committed too, although no row gives it a
    // change code.
    if (!code && !kzattr::differs(shown.power, m_ffdCache.power))
        return;
    // The FFD command applies the record it carries.
    KZUndoMacro macro(KZSolution::instance(), QObject::tr("Edit FFDNode"));
    // The first callback applies nothing and just accepts the node, since the command is built
    // from the record after the edit. The pipe and the cloner work the other way round: they apply
    // first and build their command from the record before.
    m_ffd.spreadToSelected(
        node, shown, code, [](KZModFFDNode *, const KZFFDParams &) { return true; },
        [](KZModFFDNode *other, const KZFFDParams &, const KZFFDParams &after) {
            return new editModFFDCommand(other, after);
        });
    KZSolution::instance()->pushCommand(new editModFFDCommand(node, shown));
    // Runs once, after every command has been pushed and while the macro is still open, so that it
    // sees all changed nodes together. The redraw waits until the macro is closed.
    rebuildChangedModifierStacks();
    macro.end();
    redraw();
}

// --- Pipe ----------------------------------------------------------------------------------------

void KZAttributeDeformerPage::fillPipe(KZNode *object)
{
    auto *node = qobject_cast<KZModPipeNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    // Stays at the values first shown while live edits change the node, so it is the state an undo
    // has to return to.
    m_pipeCache = node->param();
    m_pipe.fill(m_pipeCache);
    // The cap stays usable on a locked node.
    m_pipe.setEnabled(!node->isLocked());
    // Has to follow the setEnabled call above, which would otherwise switch the cap off again on a
    // locked node.
    m_pipe.field(PipeCap)->setEnabled(true);
    showSelf();
}

// The preview writes straight into the node and makes no undo step. It leaves m_pipeCache alone,
// because the commit needs the record from before the first preview.
void KZAttributeDeformerPage::modPipeValueChanged()
{
    auto *node = currentOf<KZModPipeNode>(N_MODPIPE);
    if (!node)
        return;
    node->applyParam(m_pipe.read(node->param()));
    redraw();
}

// Turns the previews into one undo step. The lock is not tested as it is for the FFD, because the
// cap can be edited on a locked node and its edits arrive here.
void KZAttributeDeformerPage::modPipeEditingFinished()
{
    auto *node = currentOf<KZModPipeNode>(N_MODPIPE);
    if (!node)
        return;
    const KZModPipeParam shown = m_pipe.read(node->param());
    // When the node does not accept the record, nothing is pushed and no other node is touched.
    if (!node->applyParam(shown))
        return;
    const int code = m_pipe.changeOf(shown, m_pipeCache, {8, 32, 2, 4, 1, 16});
    // Committed also without a change: one step whose redo and undo apply equal values.
    KZUndoMacro macro(KZSolution::instance(), QObject::tr("Edit PipeNode"));
    m_pipe.spreadToSelected(
        node, shown, code, [](KZModPipeNode *other, const KZModPipeParam &param) { return other->applyParam(param); },
        [](KZModPipeNode *other, const KZModPipeParam &before, const KZModPipeParam &) {
            return new editModPipeCommand(other, before);
        });
    // Given the cached record because the node already holds the new one. If the radius was shown
    // as 1.0 and dragged through 1.5 to 2.0, the node is at 2.0 and the command carries 1.0.
    // Passing node->param() here would make the undo do nothing.
    KZSolution::instance()->pushCommand(new editModPipeCommand(node, m_pipeCache));
    rebuildChangedModifierStacks();
    macro.end();
    redraw();
}

// --- Cloner --------------------------------------------------------------------------------------

void KZAttributeDeformerPage::fillCloner(KZNode *object)
{
    auto *node = qobject_cast<KZModClonerNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    m_clonerCache = node->param();
    m_cloner.fill(m_clonerCache);

    // The count stays usable on a locked node; the others follow the lock and the mode.
    const bool enabled = !node->isLocked();
    // The name field can be missing from the general rows, hence the test.
    if (general().name)
        general().name->setEnabled(enabled);
    // Switches all rows on or off first, which also brings back rows an earlier mode had disabled.
    // The count and the mode's exceptions must come after it.
    m_cloner.setEnabled(enabled);
    m_cloner.field(ClonerCount)->setEnabled(true);
    if (enabled) {
        // The mode switches off the rows that do not apply to it: Move loses the three rotate
        // rows, both circle modes lose Move X and Move Y but keep Move Z, and Spiral loses Move X
        // alone. Another mode keeps every row. On a locked node the switch is skipped, so it
        // cannot matter there.
        switch (m_clonerCache.mode) {
        case KZModClonerNode::Move:
            for (int a = 0; a < 3; ++a)
                m_cloner.field(ClonerRotate + a)->setEnabled(false);
            break;
        case KZModClonerNode::Circle:
        case KZModClonerNode::Circle2:
            m_cloner.field(ClonerMove)->setEnabled(false);
            m_cloner.field(ClonerMove + 1)->setEnabled(false);
            break;
        case KZModClonerNode::Spiral:
            m_cloner.field(ClonerMove)->setEnabled(false);
            break;
        default:
            break;
        }
    }
    showSelf();
}

void KZAttributeDeformerPage::modClonerValueChanged()
{
    auto *node = currentOf<KZModClonerNode>(N_MODCLN);
    if (!node)
        return;
    // Starts from a default record, not from the node's as the pipe does. A field added to
    // KZModClonerParam therefore needs a row in kClonerRows too, or every edit would set it back
    // to its default.
    node->applyParam(m_cloner.read(KZModClonerParam()));
    redraw();
}

void KZAttributeDeformerPage::modClonerEditingFinished()
{
    auto *node = currentOf<KZModClonerNode>(N_MODCLN);
    if (!node)
        return;
    // Read the same way as in the preview, so both produce the same record from the same widgets.
    const KZModClonerParam shown = m_cloner.read(KZModClonerParam());
    const int code = m_cloner.changeOf(shown, m_clonerCache, {16, 8, 4, 2, 1});
    // The code is tested first, so an edit that leaves the shown record as it was neither touches
    // the node nor adds an undo step. The pipe differs here and commits even then.
    if (!code || !node->applyParam(shown))
        return;
    KZUndoMacro macro(KZSolution::instance(), QObject::tr("Edit ClonerNode"));
    // Each selected node that qualifies gets the new value applied at once, and its command is
    // built from that node's own earlier record, so an undo returns every node to its own values.
    m_cloner.spreadToSelected(
        node, shown, code,
        [](KZModClonerNode *other, const KZModClonerParam &param) { return other->applyParam(param); },
        [](KZModClonerNode *other, const KZModClonerParam &before, const KZModClonerParam &) {
            return new editModClonerCommand(other, before);
        });
    // The previews have already changed the node, so the command takes the cached record. With
    // Move Y shown as 0 and raised to 5, the node holds 5, the cache still holds 0, and the change
    // code is 4.
    KZSolution::instance()->pushCommand(new editModClonerCommand(node, m_clonerCache));
    rebuildChangedModifierStacks();
    macro.end();
    redraw();
}
