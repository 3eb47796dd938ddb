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
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit FFDNode"));
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        auto *other = qobject_cast<KZModFFDNode *>(entry);
        if (!other || other == node)
            continue;
        KZFFDParams record = other->param();
        bool same = false;
        switch (code) {
        case 1: same = !differs(record.sizeX, param.sizeX); record.sizeX = param.sizeX; break;
        case 2: same = !differs(record.sizeY, param.sizeY); record.sizeY = param.sizeY; break;
        case 4: same = !differs(record.sizeZ, param.sizeZ); record.sizeZ = param.sizeZ; break;
        case 8: same = record.divisionsX == param.divisionsX; record.divisionsX = param.divisionsX; break;
        case 16: same = record.divisionsY == param.divisionsY; record.divisionsY = param.divisionsY; break;
        case 32: same = record.divisionsZ == param.divisionsZ; record.divisionsZ = param.divisionsZ; break;
        default: same = true; break;
        }
        if (!same)
            solution->pushCommand(new editModFFDCommand(other, record));
    }
    solution->pushCommand(new editModFFDCommand(node, param));
    rebuildChangedModifierStacks();
}

void editPipeNode(KZModPipeNode *node, const KZModPipeParam &old, int code)
{
    KZSolution *solution = KZSolution::instance();
    const KZModPipeParam now = node->param();
    KZUndoMacro macro(solution, QObject::tr("Edit PipeNode"));
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        auto *other = qobject_cast<KZModPipeNode *>(entry);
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
        default: record.cap = now.cap; break;
        }
        if (!differs(record.radius, before.radius) && record.sectors == before.sectors
            && !differs(record.offset, before.offset) && !differs(record.blend, before.blend)
            && record.mode == before.mode && record.cap == before.cap)
            continue;
        if (other->applyParam(record))
            solution->pushCommand(new editModPipeCommand(other, before));
    }
    solution->pushCommand(new editModPipeCommand(node, old));
    rebuildChangedModifierStacks();
}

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
        case 4: same = !differs(record.move, now.move); record.move = now.move; break;
        case 8: same = !differs(record.scale, now.scale); record.scale = now.scale; break;
        default: same = !differs(record.rotate, now.rotate); record.rotate = now.rotate; break;
        }
        if (!same && other->applyParam(record))
            solution->pushCommand(new editModClonerCommand(other, before));
    }
    solution->pushCommand(new editModClonerCommand(node, old));
    rebuildChangedModifierStacks();
}

// The FFD page's rows: the lattice size, then its divisions.
const KZFormRow kFfdRows[] = {
    {"ffd_height", QT_TRANSLATE_NOOP("kzattributewidget", "Height"), 0.1, 9999.0, 2, 1.0},
    {"ffd_width", QT_TRANSLATE_NOOP("kzattributewidget", "Width"), 0.1, 9999.0, 2, 1.0},
    {"ffd_depth", QT_TRANSLATE_NOOP("kzattributewidget", "Depth"), 0.1, 9999.0, 2, 1.0},
    {"ffd_x", "X", KZModFFDNode::MinDivisions, KZModFFDNode::MaxDivisions, 0, 1.0},
    {"ffd_y", "Y", KZModFFDNode::MinDivisions, KZModFFDNode::MaxDivisions, 0, 1.0},
    {"ffd_z", "Z", KZModFFDNode::MinDivisions, KZModFFDNode::MaxDivisions, 0, 1.0},
};

// The pipe page's spin rows.
const KZFormRow kPipeRows[] = {
    {"pipe_radius", QT_TRANSLATE_NOOP("kzattributewidget", "Radius"), 0.0, 9999.0, 2, 0.1},
    {"pipe_sectors", QT_TRANSLATE_NOOP("kzattributewidget", "Sectors"), KZModPipeNode::MinSectors, 99, 0, 1.0},
    {"pipe_offset", QT_TRANSLATE_NOOP("kzattributewidget", "Offset"), 0.0, 360.0, 2, 1.0},
    {"pipe_blend", QT_TRANSLATE_NOOP("kzattributewidget", "Blend"), 0.0, 1.0, 2, 0.01},
};

} // namespace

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
    const QList<QWidget *> boxes = addRows(this, form(), kFfdRows, 6);
    m_ffdHeight = static_cast<KZDoubleSpinBox *>(boxes.at(0));
    m_ffdWidth = static_cast<KZDoubleSpinBox *>(boxes.at(1));
    m_ffdDepth = static_cast<KZDoubleSpinBox *>(boxes.at(2));
    m_ffdX = static_cast<KZSpinBox *>(boxes.at(3));
    m_ffdY = static_cast<KZSpinBox *>(boxes.at(4));
    m_ffdZ = static_cast<KZSpinBox *>(boxes.at(5));
    for (KZDoubleSpinBox *box : {m_ffdHeight, m_ffdWidth, m_ffdDepth})
        box->setValue(50.0);
    for (QAbstractSpinBox *box : ffdBoxes())
        connect(box, &QAbstractSpinBox::editingFinished, this, &KZAttributeDeformerPage::modFFDEditingFinished);
}

void KZAttributeDeformerPage::buildPipePage()
{
    const QList<QWidget *> boxes = addRows(this, form(), kPipeRows, 4);
    m_pipeRadius = static_cast<KZDoubleSpinBox *>(boxes.at(0));
    m_pipeSectors = static_cast<KZSpinBox *>(boxes.at(1));
    m_pipeOffset = static_cast<KZDoubleSpinBox *>(boxes.at(2));
    m_pipeBlend = static_cast<KZDoubleSpinBox *>(boxes.at(3));
    m_pipeRadius->setValue(10.0);
    m_pipeBlend->setValue(0.5);
    m_pipeMode = new KZComboBox(this);
    m_pipeMode->setObjectName(QStringLiteral("pipe_mode"));
    fillCombo(m_pipeMode, {tr("0"), tr("1"), tr("2"), tr("3")}, 0);
    auto *modeLabel = new KZLabelNoMouse(this);
    modeLabel->setText(tr("Mode"));
    form()->addRow(modeLabel, m_pipeMode);
    m_pipeCap = new QCheckBox(this);
    m_pipeCap->setObjectName(QStringLiteral("pipe_cap"));
    auto *capLabel = new KZLabelNoMouse(this);
    capLabel->setText(tr("Fill Cap"));
    form()->addRow(capLabel, m_pipeCap);
    connect(m_pipeRadius, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &KZAttributeDeformerPage::modPipeValueChanged);
    connect(m_pipeOffset, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &KZAttributeDeformerPage::modPipeValueChanged);
    connect(m_pipeBlend, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &KZAttributeDeformerPage::modPipeValueChanged);
    connect(m_pipeSectors, QOverload<int>::of(&QSpinBox::valueChanged), this, &KZAttributeDeformerPage::modPipeValueChanged);
    for (QAbstractSpinBox *box : {static_cast<QAbstractSpinBox *>(m_pipeRadius), static_cast<QAbstractSpinBox *>(m_pipeSectors),
                                  static_cast<QAbstractSpinBox *>(m_pipeOffset), static_cast<QAbstractSpinBox *>(m_pipeBlend)})
        connect(box, &QAbstractSpinBox::editingFinished, this, &KZAttributeDeformerPage::modPipeEditingFinished);
    connect(m_pipeMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KZAttributeDeformerPage::modPipeEditingFinished);
    connect(m_pipeCap, &QAbstractButton::clicked, this, &KZAttributeDeformerPage::modPipeEditingFinished);
}

void KZAttributeDeformerPage::buildClonerPage()
{
    m_clonerMode = new KZComboBox(this);
    m_clonerMode->setObjectName(QStringLiteral("cloner_mode"));
    fillCombo(m_clonerMode, clonerModeTexts(), 0);
    auto *clonerModeLabel = new KZLabelNoMouse(this);
    clonerModeLabel->setText(tr("Mode"));
    form()->addRow(clonerModeLabel, m_clonerMode);
    m_clonerCount = addIntRow(tr("Count"), QStringLiteral("cloner_count"), 1, 99);
    const char *axes[] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a)
        m_clonerMove[a] = addDoubleRow(tr("Move %1").arg(QLatin1String(axes[a])),
                                       QStringLiteral("cloner_M%1").arg(QLatin1String(axes[a])), -9999.0, 9999.0, 2);
    for (int a = 0; a < 3; ++a)
        m_clonerRotate[a] = addDoubleRow(tr("Rotate %1").arg(QLatin1String(axes[a])),
                                         QStringLiteral("cloner_R%1").arg(QLatin1String(axes[a])), -9999.0, 9999.0, 2);
    for (int a = 0; a < 3; ++a) {
        m_clonerScale[a] = addDoubleRow(QString(), QStringLiteral("cloner_S%1").arg(QLatin1String(axes[a])),
                                        0.0, 99.0, 2, 0.01);
        m_clonerScale[a]->setValue(1.0);
    }
    m_clonerMove[2]->setValue(100.0);
    m_clonerRotate[1]->setValue(30.0);
    m_clonerCount->setValue(4);
    connect(m_clonerCount, QOverload<int>::of(&QSpinBox::valueChanged), this, &KZAttributeDeformerPage::modClonerValueChanged);
    connect(m_clonerCount, &QAbstractSpinBox::editingFinished, this, &KZAttributeDeformerPage::modClonerEditingFinished);
    for (int a = 0; a < 3; ++a) {
        for (KZDoubleSpinBox *box : {m_clonerMove[a], m_clonerRotate[a]})
            connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    &KZAttributeDeformerPage::modClonerValueChanged);
        for (KZDoubleSpinBox *box : {m_clonerMove[a], m_clonerRotate[a], m_clonerScale[a]})
            connect(box, &QAbstractSpinBox::editingFinished, this, &KZAttributeDeformerPage::modClonerEditingFinished);
    }
    connect(m_clonerMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KZAttributeDeformerPage::modClonerEditingFinished);
}

QList<QAbstractSpinBox *> KZAttributeDeformerPage::ffdBoxes() const
{
    return {m_ffdHeight, m_ffdWidth, m_ffdDepth, m_ffdX, m_ffdY, m_ffdZ};
}

QStringList KZAttributeDeformerPage::clonerModeTexts()
{
    return {tr("Move"), tr("Circle"), tr("Circle2"), tr("Spiral"), tr("Random")};
}

// --- FFD -----------------------------------------------------------------------------------------

void KZAttributeDeformerPage::fillFfd(KZNode *object)
{
    auto *node = qobject_cast<KZModFFDNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    const KZFFDParams param = node->param();
    m_ffdWidth->setValueSilently(double(param.sizeX));
    m_ffdHeight->setValueSilently(double(param.sizeY));
    m_ffdDepth->setValueSilently(double(param.sizeZ));
    m_ffdX->setValueSilently(param.divisionsX);
    m_ffdY->setValueSilently(param.divisionsY);
    m_ffdZ->setValueSilently(param.divisionsZ);
    m_ffdCache = param;
    for (QAbstractSpinBox *box : ffdBoxes())
        box->setEnabled(!node->isLocked());
    showSelf();
}

void KZAttributeDeformerPage::modFFDEditingFinished()
{
    auto *node = currentOf<KZModFFDNode>(N_MODFFD);
    if (!node || node->isLocked())
        return;
    KZFFDParams param;
    param.sizeX = float(m_ffdWidth->value());
    param.sizeY = float(m_ffdHeight->value());
    param.sizeZ = float(m_ffdDepth->value());
    param.divisionsX = m_ffdX->value();
    param.divisionsY = m_ffdY->value();
    param.divisionsZ = m_ffdZ->value();
    param.power = node->power();
    const KZFFDParams &c = m_ffdCache;
    int code = 0;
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
    editFFDNode(node, param, code);
    redraw();
}

// --- Pipe ----------------------------------------------------------------------------------------

void KZAttributeDeformerPage::fillPipe(KZNode *object)
{
    auto *node = qobject_cast<KZModPipeNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    const KZModPipeParam param = node->param();
    m_pipeRadius->setValueSilently(double(param.radius));
    m_pipeSectors->setValueSilently(param.sectors);
    m_pipeOffset->setValueSilently(double(param.offset));
    m_pipeBlend->setValueSilently(double(param.blend));
    fillCombo(m_pipeMode, {tr("0"), tr("1"), tr("2"), tr("3")}, param.mode);
    m_pipeCap->setChecked(param.cap);
    m_pipeCache = param;
    const bool enabled = !node->isLocked();
    for (QWidget *w : {static_cast<QWidget *>(m_pipeRadius), static_cast<QWidget *>(m_pipeSectors),
                       static_cast<QWidget *>(m_pipeOffset), static_cast<QWidget *>(m_pipeBlend),
                       static_cast<QWidget *>(m_pipeMode)})
        w->setEnabled(enabled);
    showSelf();
}

KZModPipeParam KZAttributeDeformerPage::pipeFromPage(const KZModPipeParam &base) const
{
    KZModPipeParam param = base;
    param.radius = float(m_pipeRadius->value());
    param.sectors = m_pipeSectors->value();
    param.offset = float(m_pipeOffset->value());
    param.blend = float(m_pipeBlend->value());
    param.mode = qMax(0, m_pipeMode->currentIndex());
    return param;
}

void KZAttributeDeformerPage::modPipeValueChanged()
{
    auto *node = currentOf<KZModPipeNode>(N_MODPIPE);
    if (!node)
        return;
    node->applyParam(pipeFromPage(node->param()));
    redraw();
}

void KZAttributeDeformerPage::modPipeEditingFinished()
{
    auto *node = currentOf<KZModPipeNode>(N_MODPIPE);
    if (!node)
        return;
    KZModPipeParam param = pipeFromPage(node->param());
    param.cap = m_pipeCap->isChecked();
    if (!node->applyParam(param))
        return;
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

void KZAttributeDeformerPage::fillCloner(KZNode *object)
{
    auto *node = qobject_cast<KZModClonerNode *>(object);
    if (!node)
        return;
    fillGeneralRows(node);
    const KZModClonerParam param = node->param();
    fillCombo(m_clonerMode, clonerModeTexts(), param.mode);
    m_clonerCount->setValueSilently(param.count);
    const float *move = &param.move.x, *scale = &param.scale.x, *rotate = &param.rotate.x;
    for (int a = 0; a < 3; ++a) {
        m_clonerMove[a]->setValueSilently(double(move[a]));
        m_clonerScale[a]->setValueSilently(double(scale[a]));
        m_clonerRotate[a]->setValueSilently(double(rotate[a]));
    }
    m_clonerCache = param;

    // The count stays usable on a locked node; the others follow the lock and the mode.
    const bool enabled = !node->isLocked();
    if (general().name)
        general().name->setEnabled(enabled);
    m_clonerMode->setEnabled(enabled);
    m_clonerCount->setEnabled(true);
    for (int a = 0; a < 3; ++a)
        for (KZDoubleSpinBox *box : {m_clonerMove[a], m_clonerScale[a], m_clonerRotate[a]})
            box->setEnabled(enabled);
    if (enabled) {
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
    showSelf();
}

KZModClonerParam KZAttributeDeformerPage::clonerFromPage() const
{
    KZModClonerParam param;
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

void KZAttributeDeformerPage::modClonerValueChanged()
{
    auto *node = currentOf<KZModClonerNode>(N_MODCLN);
    if (!node)
        return;
    node->applyParam(clonerFromPage());
    redraw();
}

void KZAttributeDeformerPage::modClonerEditingFinished()
{
    auto *node = currentOf<KZModClonerNode>(N_MODCLN);
    if (!node)
        return;
    const KZModClonerParam param = clonerFromPage();
    const KZModClonerParam &c = m_clonerCache;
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
    if (!code || !node->applyParam(param))
        return;
    editClonerNode(node, m_clonerCache, code);
    redraw();
}
