/*
 * Builds the hair modifier's editor tabs and moves values between them and the hair modifier.
 * fill() copies a node into the widgets and keeps its record in m_cache as the state before the
 * next edit. While a value is being dragged, the live slots write straight into the current
 * modifier and mark its source mesh dirty, without touching undo. The commit slot reads the whole
 * page into a record, compares it with m_cache and lets editHairNode() push the undo commands.
 * Only fill() replaces m_cache, so the page has to be filled again after a commit before the next
 * one can be compared correctly.
 */
#include "ui/kzhairpage.h"

#include "ui/kzattributepagehelpers.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "undo/kzmodparamcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzlabelnomouse.h"
#include "widgets/kzresizedwidget.h"
#include "widgets/kzspinbox.h"
#include "widgets/kzsplinectrlwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The dirty mask goes to the modifier's source mesh, not to the modifier itself. A modifier
// without a source mesh marks nothing, but the views are still asked to update.
void hairMarkSource(KZModifierNode *node, quint32 mask)
{
    if (KZMeshNode *source = node->sourceMesh())
        source->setDirty(mask);
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

// The object name is passed in because these boxes are built in code and get no name from a form.
// Two decimals are enough for the finest step used on this page, 0.01.
KZDoubleSpinBox *hairDoubleBox(QWidget *parent, const char *name, double min, double max, double step)
{
    auto *box = new KZDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    box->setDecimals(2);
    box->setSingleStep(step);
    return box;
}

// The label takes the field's parent, so both belong to the same tab page.
void hairAddRow(QGridLayout *grid, int row, const QString &text, QWidget *field)
{
    auto *label = new KZLabelNoMouse(field->parentWidget());
    label->setText(text);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
}

} // namespace

KZHairPage::KZHairPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("hair_tab"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setAutoHide(false);
    layout->addWidget(m_tabs);

    // Basic.
    auto *basic = new KZResizedWidget;
    basic->setObjectName(QStringLiteral("hair_page0"));
    auto *basicGrid = new QGridLayout(basic);
    basicGrid->setVerticalSpacing(4);
    // Column 0 takes the spare width, so the labels stretch and the fields keep their natural
    // size.
    basicGrid->setColumnStretch(0, 1);
    m_radius = hairDoubleBox(basic, "hair_radius", 0.0, 9999.99, 1.0);
    m_ratio = hairDoubleBox(basic, "hair_ratio", 0.0, 1.0, 0.01);
    m_length = new QCheckBox(basic);
    m_length->setObjectName(QStringLiteral("hair_length"));
    m_cap = new QCheckBox(basic);
    m_cap->setObjectName(QStringLiteral("hair_cap"));
    m_uv = new QComboBox(basic);
    m_uv->setObjectName(QStringLiteral("hair_sameUV"));
    // The number stored with each item is what the node keeps. pageRecord() reads it through
    // currentData(), so items can be reordered or translated without changing saved values.
    m_uv->addItem(tr("Default"), 0);
    m_uv->addItem(tr("Polygon"), 1);
    m_uv->addItem(tr("Hair"), 2);
    m_section = new QComboBox(basic);
    m_section->setObjectName(QStringLiteral("hair_section"));
    m_section->addItem(tr("Diamond"), int(KZModHairNode::Diamond));
    m_section->addItem(tr("Rounded"), int(KZModHairNode::Rounded));
    m_section->addItem(tr("OneSide"), int(KZModHairNode::OneSide));
    m_section->addItem(tr("Custom"), int(KZModHairNode::Custom));
    m_level = new KZSpinBox(basic);
    m_level->setObjectName(QStringLiteral("hair_level"));
    m_level->setRange(1, 4);
    hairAddRow(basicGrid, 0, tr("Radius"), m_radius);
    hairAddRow(basicGrid, 1, tr("Aspect Ratio"), m_ratio);
    hairAddRow(basicGrid, 2, tr("Use Ctrl Length"), m_length);
    hairAddRow(basicGrid, 3, tr("Fill Cap"), m_cap);
    hairAddRow(basicGrid, 4, tr(" UV Assign"), m_uv);
    hairAddRow(basicGrid, 5, tr("Section"), m_section);
    hairAddRow(basicGrid, 6, tr("Level"), m_level);
    m_tabs->addTab(basic, tr("Basic"));

    // Side Curve.
    auto *curve = new KZResizedWidget;
    curve->setObjectName(QStringLiteral("hair_page1"));
    auto *curveLayout = new QVBoxLayout(curve);
    m_ctrl = new KZSplineCtrlWidget(curve);
    m_ctrl->setObjectName(QStringLiteral("hair_ctrl"));
    m_ctrl->setMinimumHeight(64);
    curveLayout->addWidget(m_ctrl);
    m_tabs->addTab(curve, tr("Side Curve"));

    // Twist.
    auto *twist = new KZResizedWidget;
    twist->setObjectName(QStringLiteral("hair_page2"));
    auto *twistGrid = new QGridLayout(twist);
    twistGrid->setHorizontalSpacing(8);
    m_start = hairDoubleBox(twist, "hair_start", 0.0, 1.0, 0.01);
    m_rotate = hairDoubleBox(twist, "hair_rotate", -9999.0, 9999.0, 1.0);
    hairAddRow(twistGrid, 0, tr("Start Ratio"), m_start);
    hairAddRow(twistGrid, 1, tr("Rotation"), m_rotate);
    m_tabs->addTab(twist, tr("Twist"));
    m_tabs->setCurrentIndex(0);

    // These starting values are set before the connections below, so they run no edit slot.
    m_radius->setValue(10.0);
    m_ratio->setValue(0.5);
    m_level->setValue(2);
    QVector<QVector2D> points;
    for (const zvm::Vector2 &p : KZModHairParam::defaultSideCurve())
        points.append(QVector2D(p.x, p.y));
    m_ctrl->setPoints(points);

    // These four boxes share one live slot and one commit slot. The level has its own live slot
    // because it needs the full rebuild.
    for (KZDoubleSpinBox *box : {m_ratio, m_radius, m_start, m_rotate}) {
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &KZHairPage::modHairValueChanged);
        connect(box, &QAbstractSpinBox::editingFinished, this, &KZHairPage::modHairEditingFinished);
    }
    connect(m_level, QOverload<int>::of(&QSpinBox::valueChanged), this, &KZHairPage::modHairValueChangedRemake);
    connect(m_level, &QAbstractSpinBox::editingFinished, this, &KZHairPage::modHairEditingFinished);
    connect(m_ctrl, &KZSplineCtrlWidget::valueChanged, this, &KZHairPage::modHairCtrlValueChanged);
    connect(m_ctrl, &KZSplineCtrlWidget::editingFinished, this, &KZHairPage::modHairEditingFinished);
    // clicked() comes only from the user, not from setChecked(). A check box has no live phase, so
    // a click commits at once.
    connect(m_length, &QAbstractButton::clicked, this, &KZHairPage::modHairEditingFinished);
    connect(m_cap, &QAbstractButton::clicked, this, &KZHairPage::modHairEditingFinished);
    // Unlike clicked(), currentIndexChanged() also fires when code changes the index, so code that
    // sets these combos must keep them silent or it would commit an edit.
    for (QComboBox *combo : {m_uv, m_section})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &KZHairPage::modHairEditingFinished);
}

KZHairPage::~KZHairPage() = default;

// Null returns before anything is touched, so the page, its cache and its remembered node stay as
// they were.
void KZHairPage::fill(KZModHairNode *node)
{
    if (!node)
        return;
    // A handle is kept instead of a pointer, so that refresh() can look the node up again after it
    // may have been deleted.
    m_shown = KZNodeRegistry::handleOf(node);
    // This copy is the "before" side of the next commit and becomes the old record of its undo
    // command.
    m_cache = node->param();
    m_ratio->setValueSilently(double(node->aspectRatio()));
    m_radius->setValueSilently(double(node->radius()));
    m_level->setValueSilently(node->level());
    m_start->setValueSilently(double(node->startRatio()));
    m_rotate->setValueSilently(double(node->twistRotation()));
    {
        const QSignalBlocker blockLength(m_length), blockCap(m_cap);
        m_length->setChecked(node->useCtrlLength());
        m_cap->setChecked(node->fillCap());
    }
    // A value with no item (a damaged file) leaves the combo as it is.
    kzattr::selectByData(m_uv, node->uvAssign());
    kzattr::selectByData(m_section, node->section());
    {
        // With signals blocked, setting the points cannot reach modHairCtrlValueChanged(), which
        // would write them back into the node. The repaint is requested explicitly.
        const QSignalBlocker block(m_ctrl);
        QVector<QVector2D> points;
        for (const zvm::Vector2 &p : node->sideCurve())
            points.append(QVector2D(p.x, p.y));
        m_ctrl->setPoints(points);
        m_ctrl->update();
    }
    // A locked node still shows its values; only the editing widgets are disabled.
    const bool enabled = !node->isLocked();
    for (QWidget *w : std::initializer_list<QWidget *>{m_radius, m_level, m_ratio, m_section, m_length, m_start,
                                                       m_rotate, m_cap, m_uv, m_ctrl})
        w->setEnabled(enabled);
}

// When the handle no longer leads to a hair modifier, fill() gets null and leaves the page alone.
void KZHairPage::refresh()
{
    fill(KZNodeRegistry::resolveAs<KZModHairNode>(m_shown));
}

// Starts from the node's own record, so whatever the page does not show survives. That includes
// profile points beyond those in the editor: with 5 in the record and 3 in the editor, points 3
// and 4 keep the node's values.
KZModHairParam KZHairPage::pageRecord(const KZModHairNode &node) const
{
    KZModHairParam p = node.param();
    p.radius = float(m_radius->value());
    p.aspectRatio = float(m_ratio->value());
    p.startRatio = float(m_start->value());
    p.rotation = float(m_rotate->value());
    p.level = m_level->value();
    p.section = m_section->currentData().toInt();
    p.useCtrlLength = m_length->isChecked();
    p.fillCap = m_cap->isChecked();
    p.uvAssign = m_uv->currentData().toInt();
    const QVector<QVector2D> &points = m_ctrl->points();
    for (int i = 0; i < p.sideCurve.size() && i < points.size(); ++i)
        p.sideCurve[i] = zvm::Vector2(points.at(i).x(), points.at(i).y());
    return p;
}

// Writes all four values, whichever box changed. Nothing is pushed to undo and m_cache is left
// alone, so a drag through many values ends as one step when editing finishes.
void KZHairPage::modHairValueChanged()
{
    auto *node = kzattr::currentOf<KZModHairNode>(N_MODHAIR);
    if (!node)
        return;
    node->setRadius(float(m_radius->value()));
    node->setAspectRatio(float(m_ratio->value()));
    node->setStartRatio(float(m_start->value()));
    node->setTwistRotation(float(m_rotate->value()));
    node->setForceUpdate(true);
    hairMarkSource(node, KZMeshNode::DirtyGeometry);
}

// Same as the live slot above, but with the level added and DirtyAll in place of DirtyGeometry,
// since a new level cannot be shown by moving existing points.
void KZHairPage::modHairValueChangedRemake()
{
    auto *node = kzattr::currentOf<KZModHairNode>(N_MODHAIR);
    if (!node)
        return;
    node->setRadius(float(m_radius->value()));
    node->setAspectRatio(float(m_ratio->value()));
    node->setLevel(m_level->value());
    node->setStartRatio(float(m_start->value()));
    node->setTwistRotation(float(m_rotate->value()));
    hairMarkSource(node, KZMeshNode::DirtyAll);
}

// Uses at most the first five points: a count of 7 still gives five, and a null array is ignored.
void KZHairPage::modHairCtrlValueChanged(int count, const QVector2D *points)
{
    auto *node = kzattr::currentOf<KZModHairNode>(N_MODHAIR);
    if (!node || !points)
        return;
    node->setForceUpdate(true);
    QVector<zvm::Vector2> profile;
    for (int i = 0; i < count && i < 5; ++i)
        profile.append(zvm::Vector2(points[i].x(), points[i].y()));
    node->setSideCurve(profile.constData(), profile.size());
    hairMarkSource(node, KZMeshNode::DirtyGeometry);
}

// The first difference found decides, so there is one code even when several fields differ. A
// level going from 2 to 3 together with a radius from 10 to 12 gives 32, and editHairNode() then
// spreads only the level.
int KZHairPage::changeCode(const KZModHairParam &old, const KZModHairParam &now)
{
    bool profile = old.sideCurve.size() != now.sideCurve.size();
    // Profiles of different length count as changed straight away; the loop runs only for equal
    // lengths, so one index is valid in both.
    for (int i = 0; !profile && i < old.sideCurve.size(); ++i)
        profile = old.sideCurve.at(i).x != now.sideCurve.at(i).x || old.sideCurve.at(i).y != now.sideCurve.at(i).y;
    if (profile)
        return 512;
    if (old.uvAssign != now.uvAssign)
        return 256;
    if (old.rotation != now.rotation)
        return 128;
    if (old.startRatio != now.startRatio)
        return 64;
    if (old.level != now.level)
        return 32;
    if (old.section != now.section)
        return 16;
    if (old.useCtrlLength != now.useCtrlLength)
        return 8;
    if (old.fillCap != now.fillCap)
        return 4;
    if (old.aspectRatio != now.aspectRatio)
        return 2;
    if (old.radius != now.radius)
        return 1;
    return 0;
}

// Expects the node to hold the new record already: the values to spread are read from the node,
// while its old state comes in as a parameter.
void KZHairPage::editHairNode(KZModHairNode *node, const KZModHairParam &old, int code)
{
    KZSolution *solution = KZSolution::instance();
    if (!node || !solution)
        return;
    const KZModHairParam now = node->param();
    KZUndoMacro macro(solution, QObject::tr("Edit HairNode"));
    // The edited node is skipped here, because its own command is pushed last with the record from
    // before the edit.
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        auto *other = qobject_cast<KZModHairNode *>(entry);
        if (!other || other == node)
            continue;
        // Taken before setParam(), as the undo command needs the state it has to return to.
        const KZModHairParam before = other->param();
        KZModHairParam record = before;
        switch (code) {
        case 512:
            // As many points as both profiles hold.
            for (int i = 0; i < record.sideCurve.size() && i < now.sideCurve.size(); ++i)
                record.sideCurve[i] = now.sideCurve.at(i);
            break;
        case 256: record.uvAssign = now.uvAssign; break;
        case 128: record.rotation = now.rotation; break;
        case 64: record.startRatio = now.startRatio; break;
        case 32: record.level = now.level; break;
        case 16: record.section = now.section; break;
        case 8: record.useCtrlLength = now.useCtrlLength; break;
        case 4: record.fillCap = now.fillCap; break;
        case 2: record.aspectRatio = now.aspectRatio; break;
        default: record.radius = now.radius; break;
        }
        // A modifier that already has the value gets no command, so undo does not list a change
        // that did nothing.
        if (!(record != before))
            continue;
        other->setParam(record);
        solution->pushCommand(new editModHairCommand(other, before));
    }
    solution->pushCommand(new editModHairCommand(node, old));
}

// Also runs when a spin box merely loses focus. The record then equals m_cache and no command is
// pushed, though the mesh is still marked. setParam() must come before editHairNode(), which reads
// the new values back from the node.
void KZHairPage::modHairEditingFinished()
{
    auto *node = kzattr::currentOf<KZModHairNode>(N_MODHAIR);
    if (!node)
        return;
    const KZModHairParam now = pageRecord(*node);
    node->setParam(now);
    if (m_cache != now) {
        const int code = changeCode(m_cache, now);
        editHairNode(node, m_cache, code);
    }
    hairMarkSource(node, KZMeshNode::DirtyAll);
}
