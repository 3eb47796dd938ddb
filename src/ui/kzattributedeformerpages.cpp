// The FFD, pipe and cloner pages of the attribute panel. They follow the other modifier pages: a
// live edit (pipe, cloner) writes the widgets into the current node; a commit compares them with
// the record shown and pushes one macro with a command for the node and for every other selected
// node of its kind whose changed field differs (only the field of the change code spreads). The
// FFD page has no live edit; its command applies the record itself and keeps the lattice.

#include "ui/kzattributewidget.h"

#include "ui/kzattributepagehelpers.h"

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
using kzattr::differs;
using kzattr::fillCombo;
using kzattr::redraw;

// --- Edit functions: the other selected nodes get the field of the code, then the node itself ---

void editFFDNode(KZModFFDNode *node, const KZFFDParams &param, int code)
{
    // Nothing has been written to the node yet when this runs: param is the wanted record and the
    // commands carry it as the new value. The pipe and cloner functions below work the other way
    // round, with nodes already changed and commands that are given the earlier record.
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit FFDNode"));
    // Each other node keeps its own record apart from the field of the code. With code 1 and sizeX
    // going from 50 to 60, a selected node at 40 gets a command with 60 and its own sizeY, sizeZ
    // and divisions, while one already at 60 gets none.
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        auto *other = qobject_cast<KZModFFDNode *>(entry);
        // The edited node is left out here because it gets its full record in the last command of
        // the macro.
        if (!other || other == node)
            continue;
        KZFFDParams record = other->param();
        bool same = false;
        // The comparison has to come before the assignment in each case; after it the two values
        // would be equal and no command would ever be pushed. The codes are single values, not a
        // mask: a sum such as 3 would land in default.
        switch (code) {
        case 1: same = !differs(record.sizeX, param.sizeX); record.sizeX = param.sizeX; break;
        case 2: same = !differs(record.sizeY, param.sizeY); record.sizeY = param.sizeY; break;
        case 4: same = !differs(record.sizeZ, param.sizeZ); record.sizeZ = param.sizeZ; break;
        case 8: same = record.divisionsX == param.divisionsX; record.divisionsX = param.divisionsX; break;
        case 16: same = record.divisionsY == param.divisionsY; record.divisionsY = param.divisionsY; break;
        case 32: same = record.divisionsZ == param.divisionsZ; record.divisionsZ = param.divisionsZ; break;
        // Code 0 arrives here when only the power differs from the record shown. The other nodes
        // then stay as they are and just the edited node gets a command.
        default: same = true; break;
        }
        if (!same)
            solution->pushCommand(new editModFFDCommand(other, record));
    }
    solution->pushCommand(new editModFFDCommand(node, param));
    // One call after the last command serves all nodes changed above, and it runs while the macro
    // is still open.
    rebuildChangedModifierStacks();
}

// Expects a node that already holds the new values, put there by modPipeEditingFinished. The
// parameter old is the record shown when the page was last filled, so undo goes back past the live
// edits to that state.
void editPipeNode(KZModPipeNode *node, const KZModPipeParam &old, int code)
{
    KZSolution *solution = KZSolution::instance();
    // Read back from the node rather than from the widgets, so the other nodes receive the value
    // the node really holds.
    const KZModPipeParam now = node->param();
    KZUndoMacro macro(solution, QObject::tr("Edit PipeNode"));
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        auto *other = qobject_cast<KZModPipeNode *>(entry);
        // Code 0 means that no page field changed. Without this test it would fall into the
        // default case below and spread the cap to the whole selection.
        if (!other || other == node || code == 0)
            continue;
        const KZModPipeParam before = other->param();
        KZModPipeParam record = before;
        switch (code) {
        case 1: record.radius = now.radius; break;
        case 2: record.sectors = now.sectors; break;
        case 4: record.offset = now.offset; break;
        case 8: record.blend = now.blend; break;
        case 16: record.mode = now.mode; break;
        // Stands for code 32, the cap. A new field needs its own case above this one, or its code
        // would copy the cap instead.
        default: record.cap = now.cap; break;
        }
        // Only one field of the record can have changed, but testing them all saves a comparison
        // in every case above. A node that already has the value is passed over and gets no undo
        // command.
        if (!differs(record.radius, before.radius) && record.sectors == before.sectors
            && !differs(record.offset, before.offset) && !differs(record.blend, before.blend)
            && record.mode == before.mode && record.cap == before.cap)
            continue;
        // The node is changed first and the command is made only if applyParam accepts the record.
        // The command is given the earlier record, since the node itself now holds the new one.
        if (other->applyParam(record))
            solution->pushCommand(new editModPipeCommand(other, before));
    }
    solution->pushCommand(new editModPipeCommand(node, old));
    rebuildChangedModifierStacks();
}

// Same contract as editPipeNode: the node already holds the new record and old is the one shown
// before. There is no guard for code 0, which would copy the rotation through default, so the
// caller must return before this on an unchanged page.
void editClonerNode(KZModClonerNode *node, const KZModClonerParam &old, int code)
{
    KZSolution *solution = KZSolution::instance();
    const KZModClonerParam now = node->param();
    KZUndoMacro macro(solution, QObject::tr("Edit ClonerNode"));
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        auto *other = qobject_cast<KZModClonerNode *>(entry);
        if (!other || other == node)
            continue;
        const KZModClonerParam before = other->param();
        KZModClonerParam record = before;
        bool same = false;
        switch (code) {
        case 1: same = record.mode == now.mode; record.mode = now.mode; break;
        case 2: same = record.count == now.count; record.count = now.count; break;
        // Move, scale and rotate are compared and copied as whole vectors. Changing just Move Z on
        // the edited node therefore also gives the other nodes its X and Y.
        case 4: same = !differs(record.move, now.move); record.move = now.move; break;
        case 8: same = !differs(record.scale, now.scale); record.scale = now.scale; break;
        default: same = !differs(record.rotate, now.rotate); record.rotate = now.rotate; break;
        }
        // The test of same comes first, so applyParam is not called on a node that already has the
        // value.
        if (!same && other->applyParam(record))
            solution->pushCommand(new editModClonerCommand(other, before));
    }
    solution->pushCommand(new editModClonerCommand(node, old));
    rebuildChangedModifierStacks();
}

} // namespace

// Within the pipe and cloner blocks the default values are set before the signals are connected.
// In the other order each setValue would run a live edit while later widgets of the page are still
// null pointers.
void kzattributewidget::buildDeformerPages()
{
    // FFD.
    m_ffdHeight = addDoubleRow(PageFFD, tr("Height"), QStringLiteral("ffd_height"), 0.1, 9999.0, 2);
    m_ffdWidth = addDoubleRow(PageFFD, tr("Width"), QStringLiteral("ffd_width"), 0.1, 9999.0, 2);
    m_ffdDepth = addDoubleRow(PageFFD, tr("Depth"), QStringLiteral("ffd_depth"), 0.1, 9999.0, 2);
    for (KZDoubleSpinBox *box : {m_ffdHeight, m_ffdWidth, m_ffdDepth})
        box->setValue(50.0);
    // The limits come from the node class, so the page and the node cannot drift apart when the
    // range of divisions changes.
    m_ffdX = addIntRow(PageFFD, tr("X"), QStringLiteral("ffd_x"), KZModFFDNode::MinDivisions, KZModFFDNode::MaxDivisions);
    m_ffdY = addIntRow(PageFFD, tr("Y"), QStringLiteral("ffd_y"), KZModFFDNode::MinDivisions, KZModFFDNode::MaxDivisions);
    m_ffdZ = addIntRow(PageFFD, tr("Z"), QStringLiteral("ffd_z"), KZModFFDNode::MinDivisions, KZModFFDNode::MaxDivisions);
    // Only editingFinished is connected. Typing or stepping leaves the node alone until the user
    // presses Enter or the box loses focus.
    for (QAbstractSpinBox *box : ffdBoxes())
        connect(box, &QAbstractSpinBox::editingFinished, this, &kzattributewidget::modFFDEditingFinished);

    // Pipe.
    m_pipeRadius = addDoubleRow(PagePipe, tr("Radius"), QStringLiteral("pipe_radius"), 0.0, 9999.0, 2, 0.1);
    m_pipeRadius->setValue(10.0);
    m_pipeSectors = addIntRow(PagePipe, tr("Sectors"), QStringLiteral("pipe_sectors"), KZModPipeNode::MinSectors, 99);
    m_pipeOffset = addDoubleRow(PagePipe, tr("Offset"), QStringLiteral("pipe_offset"), 0.0, 360.0, 2);
    m_pipeBlend = addDoubleRow(PagePipe, tr("Blend"), QStringLiteral("pipe_blend"), 0.0, 1.0, 2, 0.01);
    m_pipeBlend->setValue(0.5);
    m_pipeMode = new KZComboBox(m_pages[PagePipe]);
    m_pipeMode->setObjectName(QStringLiteral("pipe_mode"));
    // The texts stand in the order of the mode values, because pipeFromPage takes the row index as
    // the mode. Inserting a text in the middle would shift the modes after it.
    fillCombo(m_pipeMode, {tr("0"), tr("1"), tr("2"), tr("3")}, 0);
    auto *modeLabel = new KZLabelNoMouse(m_pages[PagePipe]);
    modeLabel->setText(tr("Mode"));
    m_forms[PagePipe]->addRow(modeLabel, m_pipeMode);
    m_pipeCap = new QCheckBox(m_pages[PagePipe]);
    m_pipeCap->setObjectName(QStringLiteral("pipe_cap"));
    auto *capLabel = new KZLabelNoMouse(m_pages[PagePipe]);
    capLabel->setText(tr("Fill Cap"));
    m_forms[PagePipe]->addRow(capLabel, m_pipeCap);
    connect(m_pipeRadius, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &kzattributewidget::modPipeValueChanged);
    connect(m_pipeOffset, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &kzattributewidget::modPipeValueChanged);
    connect(m_pipeBlend, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &kzattributewidget::modPipeValueChanged);
    connect(m_pipeSectors, QOverload<int>::of(&QSpinBox::valueChanged), this, &kzattributewidget::modPipeValueChanged);
    // The boxes are of two types, and a braced list in a range-based for needs one common type,
    // hence the casts to the base class.
    for (QAbstractSpinBox *box : {static_cast<QAbstractSpinBox *>(m_pipeRadius), static_cast<QAbstractSpinBox *>(m_pipeSectors),
                                  static_cast<QAbstractSpinBox *>(m_pipeOffset), static_cast<QAbstractSpinBox *>(m_pipeBlend)})
        connect(box, &QAbstractSpinBox::editingFinished, this, &kzattributewidget::modPipeEditingFinished);
    // Mode and cap have no live step: one pick or click is a finished edit and goes straight to
    // the commit.
    connect(m_pipeMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &kzattributewidget::modPipeEditingFinished);
    // The signal clicked comes from the user only. With toggled, the setChecked call in
    // refreshPipePage would commit an edit each time the page is filled.
    connect(m_pipeCap, &QAbstractButton::clicked, this, &kzattributewidget::modPipeEditingFinished);

    // Cloner.
    m_clonerMode = new KZComboBox(m_pages[PageCloner]);
    m_clonerMode->setObjectName(QStringLiteral("cloner_mode"));
    // The entries are given as texts alone, so their place in clonerModeTexts ties them to the
    // modes. refreshClonerPage fills the combo from the same function, which keeps both lists
    // equal.
    fillCombo(m_clonerMode, clonerModeTexts(), 0);
    auto *clonerModeLabel = new KZLabelNoMouse(m_pages[PageCloner]);
    clonerModeLabel->setText(tr("Mode"));
    m_forms[PageCloner]->addRow(clonerModeLabel, m_clonerMode);
    m_clonerCount = addIntRow(PageCloner, tr("Count"), QStringLiteral("cloner_count"), 1, 99);
    const char *axes[] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a)
        m_clonerMove[a] = addDoubleRow(PageCloner, tr("Move %1").arg(QLatin1String(axes[a])),
                                       QStringLiteral("cloner_M%1").arg(QLatin1String(axes[a])), -9999.0, 9999.0, 2);
    for (int a = 0; a < 3; ++a)
        m_clonerRotate[a] = addDoubleRow(PageCloner, tr("Rotate %1").arg(QLatin1String(axes[a])),
                                         QStringLiteral("cloner_R%1").arg(QLatin1String(axes[a])), -9999.0, 9999.0, 2);
    for (int a = 0; a < 3; ++a) {
        // The scale rows get an empty label but still need the object name, here cloner_SX,
        // cloner_SY and cloner_SZ.
        m_clonerScale[a] = addDoubleRow(PageCloner, QString(), QStringLiteral("cloner_S%1").arg(QLatin1String(axes[a])),
                                        0.0, 99.0, 2, 0.01);
        m_clonerScale[a]->setValue(1.0);
    }
    // These values show only until refreshClonerPage loads a node's own record over them.
    m_clonerMove[2]->setValue(100.0);
    m_clonerRotate[1]->setValue(30.0);
    m_clonerCount->setValue(4);
    connect(m_clonerCount, QOverload<int>::of(&QSpinBox::valueChanged), this, &kzattributewidget::modClonerValueChanged);
    connect(m_clonerCount, &QAbstractSpinBox::editingFinished, this, &kzattributewidget::modClonerEditingFinished);
    for (int a = 0; a < 3; ++a) {
        // The scale boxes are left out of the live edit and appear only in the next loop, so a new
        // scale reaches the node at the commit.
        for (KZDoubleSpinBox *box : {m_clonerMove[a], m_clonerRotate[a]})
            connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    &kzattributewidget::modClonerValueChanged);
        for (KZDoubleSpinBox *box : {m_clonerMove[a], m_clonerRotate[a], m_clonerScale[a]})
            connect(box, &QAbstractSpinBox::editingFinished, this, &kzattributewidget::modClonerEditingFinished);
    }
    connect(m_clonerMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &kzattributewidget::modClonerEditingFinished);
}

// Gives the two kinds of boxes as one list of base pointers, so that connecting and locking cannot
// miss one. A new FFD box belongs in it.
QList<QAbstractSpinBox *> kzattributewidget::ffdBoxes() const
{
    return {m_ffdHeight, m_ffdWidth, m_ffdDepth, m_ffdX, m_ffdY, m_ffdZ};
}

QStringList kzattributewidget::clonerModeTexts()
{
    return {tr("Move"), tr("Circle"), tr("Circle2"), tr("Spiral"), tr("Random")};
}

// --- FFD -----------------------------------------------------------------------------------------

void kzattributewidget::refreshFFDPage(KZNode *object)
{
    auto *node = qobject_cast<KZModFFDNode *>(object);
    if (!node)
        return;
    fillGeneralRows(PageFFD, node);
    const KZFFDParams param = node->param();
    // Width is sizeX, height is sizeY and depth is sizeZ, although the page lists the height
    // first. modFFDEditingFinished has to read them back by the same pairing.
    m_ffdWidth->setValueSilently(double(param.sizeX));
    m_ffdHeight->setValueSilently(double(param.sizeY));
    m_ffdDepth->setValueSilently(double(param.sizeZ));
    m_ffdX->setValueSilently(param.divisionsX);
    m_ffdY->setValueSilently(param.divisionsY);
    m_ffdZ->setValueSilently(param.divisionsZ);
    // This copy is the base for the next commit: a field counts as changed if its box differs from
    // it.
    m_ffdCache = param;
    for (QAbstractSpinBox *box : ffdBoxes())
        box->setEnabled(!node->isLocked());
    showPage(PageFFD);
}

void kzattributewidget::modFFDEditingFinished()
{
    auto *node = currentOf<KZModFFDNode>(N_MODFFD);
    if (!node || node->isLocked())
        return;
    // A fresh record is built, so every field must be assigned below; one left out would be
    // written to the node with its default.
    KZFFDParams param;
    param.sizeX = float(m_ffdWidth->value());
    param.sizeY = float(m_ffdHeight->value());
    param.sizeZ = float(m_ffdDepth->value());
    param.divisionsX = m_ffdX->value();
    param.divisionsY = m_ffdY->value();
    param.divisionsZ = m_ffdZ->value();
    // The power has no box on this page, so the node's own value is carried over.
    param.power = node->power();
    const KZFFDParams &c = m_ffdCache;
    int code = 0;
    // The first difference found decides which field spreads to the other nodes, in the order Z,
    // Y, X for the sizes and then for the divisions. If both depth and width differ, the code is 4
    // and the others get only the depth, while the edited node gets both.
    if (differs(param.sizeZ, c.sizeZ))
        code = 4;
    else if (differs(param.sizeY, c.sizeY))
        code = 2;
    else if (differs(param.sizeX, c.sizeX))
        code = 1;
    else if (param.divisionsZ != c.divisionsZ)
        code = 32;
    else if (param.divisionsY != c.divisionsY)
        code = 16;
    else if (param.divisionsX != c.divisionsX)
        code = 8;
    else if (!differs(param.power, c.power))
        return;
    // The node still has its old values here; the command pushed by editFFDNode is what changes
    // it.
    editFFDNode(node, param, code);
    redraw();
}

// --- Pipe ----------------------------------------------------------------------------------------

void kzattributewidget::refreshPipePage(KZNode *object)
{
    auto *node = qobject_cast<KZModPipeNode *>(object);
    if (!node)
        return;
    fillGeneralRows(PagePipe, node);
    const KZModPipeParam param = node->param();
    // A plain setValue would emit valueChanged and run modPipeValueChanged while the remaining
    // boxes still show the previous node, writing those values into this one.
    m_pipeRadius->setValueSilently(double(param.radius));
    m_pipeSectors->setValueSilently(param.sectors);
    m_pipeOffset->setValueSilently(double(param.offset));
    m_pipeBlend->setValueSilently(double(param.blend));
    fillCombo(m_pipeMode, {tr("0"), tr("1"), tr("2"), tr("3")}, param.mode);
    m_pipeCap->setChecked(param.cap);
    // Live edits do not touch this copy. It keeps the values from before a drag, which the commit
    // needs both to find the change and to undo it.
    m_pipeCache = param;
    const bool enabled = !node->isLocked();
    for (QWidget *w : {static_cast<QWidget *>(m_pipeRadius), static_cast<QWidget *>(m_pipeSectors),
                       static_cast<QWidget *>(m_pipeOffset), static_cast<QWidget *>(m_pipeBlend),
                       static_cast<QWidget *>(m_pipeMode)})
        w->setEnabled(enabled);
    showPage(PagePipe);
}

// Starts from base so that whatever the boxes do not cover survives. The cap is not read here, so
// a live edit keeps the node's own cap and only the commit takes the check box.
KZModPipeParam kzattributewidget::pipeFromPage(const KZModPipeParam &base) const
{
    KZModPipeParam param = base;
    param.radius = float(m_pipeRadius->value());
    param.sectors = m_pipeSectors->value();
    param.offset = float(m_pipeOffset->value());
    param.blend = float(m_pipeBlend->value());
    // A combo without a current row reports -1, which becomes mode 0.
    param.mode = qMax(0, m_pipeMode->currentIndex());
    return param;
}

void kzattributewidget::modPipeValueChanged()
{
    auto *node = currentOf<KZModPipeNode>(N_MODPIPE);
    if (!node)
        return;
    // No command is pushed here. Stepping the radius from 10 to 12 may pass through many values,
    // and the commit later makes a single undo step from the record in m_pipeCache.
    node->applyParam(pipeFromPage(node->param()));
    redraw();
}

void kzattributewidget::modPipeEditingFinished()
{
    auto *node = currentOf<KZModPipeNode>(N_MODPIPE);
    if (!node)
        return;
    KZModPipeParam param = pipeFromPage(node->param());
    param.cap = m_pipeCap->isChecked();
    if (!node->applyParam(param))
        return;
    // The comparison must use the record shown and not the node, because the live edits and the
    // applyParam call above have already given the node the new values. One code is chosen, with
    // blend first and mode last.
    const KZModPipeParam &c = m_pipeCache;
    int code = 0;
    if (differs(param.blend, c.blend))
        code = 8;
    else if (param.cap != c.cap)
        code = 32;
    else if (param.sectors != c.sectors)
        code = 2;
    else if (differs(param.offset, c.offset))
        code = 4;
    else if (differs(param.radius, c.radius))
        code = 1;
    else if (param.mode != c.mode)
        code = 16;
    // Committed also without a change: one step whose redo and undo apply equal values.
    editPipeNode(node, m_pipeCache, code);
    redraw();
}

// --- Cloner --------------------------------------------------------------------------------------

void kzattributewidget::refreshClonerPage(KZNode *object)
{
    auto *node = qobject_cast<KZModClonerNode *>(object);
    if (!node)
        return;
    fillGeneralRows(PageCloner, node);
    const KZModClonerParam param = node->param();
    fillCombo(m_clonerMode, clonerModeTexts(), param.mode);
    m_clonerCount->setValueSilently(param.count);
    // Reads the vectors as arrays, which relies on x, y and z being three floats in a row in the
    // vector type. It lets the loop match the box arrays by axis index.
    const float *move = &param.move.x, *scale = &param.scale.x, *rotate = &param.rotate.x;
    for (int a = 0; a < 3; ++a) {
        m_clonerMove[a]->setValueSilently(double(move[a]));
        m_clonerScale[a]->setValueSilently(double(scale[a]));
        m_clonerRotate[a]->setValueSilently(double(rotate[a]));
    }
    m_clonerCache = param;

    // The count stays usable on a locked node; the others follow the lock and the mode.
    const bool enabled = !node->isLocked();
    if (m_general[PageCloner].name)
        m_general[PageCloner].name->setEnabled(enabled);
    m_clonerMode->setEnabled(enabled);
    m_clonerCount->setEnabled(true);
    for (int a = 0; a < 3; ++a)
        for (KZDoubleSpinBox *box : {m_clonerMove[a], m_clonerScale[a], m_clonerRotate[a]})
            box->setEnabled(enabled);
    if (enabled) {
        // The general lock state is set first and this only switches boxes off again. Move has no
        // use of the rotate boxes, both circles leave Move Z as the one usable move box, and
        // Spiral disables just Move X; other modes keep all boxes.
        switch (param.mode) {
        case KZModClonerNode::Move:
            for (KZDoubleSpinBox *box : m_clonerRotate)
                box->setEnabled(false);
            break;
        case KZModClonerNode::Circle:
        case KZModClonerNode::Circle2:
            m_clonerMove[0]->setEnabled(false);
            m_clonerMove[1]->setEnabled(false);
            break;
        case KZModClonerNode::Spiral:
            m_clonerMove[0]->setEnabled(false);
            break;
        default:
            break;
        }
    }
    showPage(PageCloner);
}

// Builds the record from the widgets alone, with no base as in pipeFromPage. A field added to the
// cloner record therefore needs a widget read here, or each edit would reset it to its default.
KZModClonerParam kzattributewidget::clonerFromPage() const
{
    KZModClonerParam param;
    // The mode is taken from the item data, not from the row index; an empty combo has no valid
    // data and gives mode 0.
    param.mode = m_clonerMode->currentData().isValid() ? m_clonerMode->currentData().toInt() : 0;
    param.count = m_clonerCount->value();
    param.move = zvm::Vector3(float(m_clonerMove[0]->value()), float(m_clonerMove[1]->value()),
                              float(m_clonerMove[2]->value()));
    param.scale = zvm::Vector3(float(m_clonerScale[0]->value()), float(m_clonerScale[1]->value()),
                               float(m_clonerScale[2]->value()));
    param.rotate = zvm::Vector3(float(m_clonerRotate[0]->value()), float(m_clonerRotate[1]->value()),
                                float(m_clonerRotate[2]->value()));
    return param;
}

void kzattributewidget::modClonerValueChanged()
{
    auto *node = currentOf<KZModClonerNode>(N_MODCLN);
    if (!node)
        return;
    node->applyParam(clonerFromPage());
    redraw();
}

void kzattributewidget::modClonerEditingFinished()
{
    auto *node = currentOf<KZModClonerNode>(N_MODCLN);
    if (!node)
        return;
    const KZModClonerParam param = clonerFromPage();
    const KZModClonerParam &c = m_clonerCache;
    // With a count of 4 shown and stepped to 7, the live edit has already put 7 into the node, but
    // the cache still says 4. The code becomes 2, and undo leads back to 4.
    int code = 0;
    if (differs(param.rotate, c.rotate))
        code = 16;
    else if (differs(param.scale, c.scale))
        code = 8;
    else if (differs(param.move, c.move))
        code = 4;
    else if (param.count != c.count)
        code = 2;
    else if (param.mode != c.mode)
        code = 1;
    // editingFinished also comes when a box merely loses focus. With no difference the code stays
    // 0 and no undo step is made, unlike on the pipe page.
    if (!code || !node->applyParam(param))
        return;
    editClonerNode(node, m_clonerCache, code);
    redraw();
}
