// The value-node, connection and blueprint pages of the attribute panel. A value or blueprint edit
// reaches every selected node of the kind in one macro.

#include "ui/kzattributevaluepage.h"
#include "ui/kzattributeshaderpage.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "app/kzutility.h"
#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kzblueprint.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"
#include "ui/kzattributepagehelpers.h"
#include "ui/kztreewidget.h"
#include "undo/kznodecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzspinbox.h"
#include "scene/kzconnectionnode.h"
#include "schematic/kzschematicitems.h"

#include <QFormLayout>
#include <QLineEdit>

#include <limits>

using kzattr::addCheckRow;
using kzattr::addRow;
using kzattr::currentOf;
using kzattr::differs;
using kzattr::editedOr;
using kzattr::fillBox;

namespace {

// Pushes the command for every other selected node of the kind whose value differs, then for the
// node itself, in one macro.
template <typename Node, typename Command, typename Value>
void setValues(Node *node, Value value, const QString &title, bool (*same)(Value, Value))
{
    // The macro object lives until the function returns, so every command pushed here and the
    // final rebuild of modifier stacks fall inside it, and one undo takes back the whole edit.
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, title);
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        auto *other = qobject_cast<Node *>(entry);
        // The edited node is left out of the loop and pushed once afterwards. Setting it to 5
        // while the others hold 5 and 7 gives two commands: one for the node with 7, then one for
        // the edited node. The node's own value is not compared here, so callers test for a real
        // change first where an unchanged value can arrive.
        if (other && other != node && !same(other->data(), value))
            solution->pushCommand(new Command(other, value));
    }
    solution->pushCommand(new Command(node, value));
    rebuildChangedModifierStacks();
}

bool sameBool(bool a, bool b)
{
    return a == b;
}

bool sameInt(int a, int b)
{
    return a == b;
}

// Uses the same differs test that floatEditingFinished applies to the edited node, so the whole
// selection shares one idea of an unchanged float.
bool sameFloat(float a, float b)
{
    return !differs(a, b);
}

// A texture's name as the blueprint's texture list shows it: a blank, then the name as the shader
// page lists it.
QString blueprintTextureText(const QString &name)
{
    return QLatin1Char(' ') + KZAttributeShaderPage::textureItemText(name);
}

// Applies a single member of record, chosen by field, to the selected blueprints. Each keeps its
// other settings because its own parameters are copied first: setting opacity to 0.5 on two
// blueprints with different blend modes leaves both modes alone. Unlike setValues, it has no
// separate push for the blueprint passed in, which is reached through the selection list.
void editBluePrint(KZBluePrint *blueprint, const KZBluePrintParam &record, int field)
{
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit BluePrint"));
    for (KZNode *entry : selectedSameTypeNodes(blueprint)) {
        auto *other = qobject_cast<KZBluePrint *>(entry);
        if (!other)
            continue;
        KZBluePrintParam param = other->param();
        // These numbers must match the ones blueprintEditingFinished assigns: 0 to 3 are positions
        // in m_printCombo and 4 is the alpha box.
        switch (field) {
        case 0: param.textureIndex = record.textureIndex; break;
        case 1: param.projection = record.projection; break;
        case 2: param.drawOrder = record.drawOrder; break;
        case 3: param.blendMode = record.blendMode; break;
        case 4: param.opacity = record.opacity; break;
        default: break;
        }
        solution->pushCommand(new blueprintSetParamCommand(other, param));
    }
}

} // namespace

// Builds the widgets for one page kind, so the members of the other kinds stay null. fill()
// switches on the same index and must cover each case added here.
KZAttributeValuePage::KZAttributeValuePage(KZAttributePanel *panel, int index)
    : KZAttributePage(panel, index)
{
    switch (index) {
    case KZAttributePanel::PageBool:
        addGeneralRows(QStringLiteral("bool"), false, false);
        m_boolBox = addCheckRow(this, form(), tr("Bool"), QStringLiteral("bool_bool"));
        // clicked comes from user action and not from setChecked, so fillBool can set the box
        // without starting an edit.
        connect(m_boolBox, &QCheckBox::clicked, this, &KZAttributeValuePage::boolBoolClicked);
        break;
    case KZAttributePanel::PageFloat:
        addGeneralRows(QStringLiteral("float"), false, false);
        m_floatBox = addDoubleRow(tr("Float"), QStringLiteral("float_float"), -1024.0, 1024.0, 2);
        connect(m_floatBox, &QDoubleSpinBox::editingFinished, this, &KZAttributeValuePage::floatEditingFinished);
        break;
    case KZAttributePanel::PageInt:
        // The int box takes every 32-bit value, so that leaving the field never rewrites a stored one.
        addGeneralRows(QStringLiteral("int"), false, false);
        m_intBox = addIntRow(tr("Int"), QStringLiteral("int_int"), std::numeric_limits<int>::min(),
                             std::numeric_limits<int>::max());
        connect(m_intBox, &QSpinBox::editingFinished, this, &KZAttributeValuePage::intEditingFinished);
        break;
    case KZAttributePanel::PageConnection:
        buildConnectionPage();
        break;
    case KZAttributePanel::PageBluePrint:
        buildBluePrintPage();
        break;
    default:
        break;
    }
}

// Both fields are read-only and have no connections, as this page only reports which nodes are
// joined. The labels are marked with QT_TR_NOOP in the table and translated by tr when each row is
// made.
void KZAttributeValuePage::buildConnectionPage()
{
    const char *ports[2] = {"conn_port1", "conn_port2"};
    const char *portLabels[2] = {QT_TR_NOOP("Node From"), QT_TR_NOOP("Node To")};
    for (int i = 0; i < 2; ++i) {
        m_connPort[i] = new QLineEdit(this);
        m_connPort[i]->setObjectName(QLatin1String(ports[i]));
        m_connPort[i]->setReadOnly(true);
        addRow(this, form(), tr(portLabels[i]), m_connPort[i]);
    }
}

void KZAttributeValuePage::buildBluePrintPage()
{
    addGeneralRows(QStringLiteral("print"), true, false);
    const char *comboNames[4] = {"print_combo0", "print_combo1", "print_combo2", "print_combo3"};
    const char *comboLabels[4] = {QT_TR_NOOP("Texture"), QT_TR_NOOP("View Mode"), QT_TR_NOOP("Order"),
                                  QT_TR_NOOP("Blend Mode")};
    for (int i = 0; i < 4; ++i) {
        KZComboBox *combo = new KZComboBox(this);
        combo->setObjectName(QLatin1String(comboNames[i]));
        addRow(this, form(), tr(comboLabels[i]), combo);
        // currentIndexChanged is also emitted when code changes the index, so whoever refills a
        // combo must keep it quiet or the refill is taken for an edit. The lambda passes the combo
        // along to let the handler find which field changed.
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, combo] { blueprintEditingFinished(combo); });
        m_printCombo[i] = combo;
    }
    m_printAlpha = addDoubleRow(tr("Alpha"), QStringLiteral("print_alpha"), 0.0, 1.0, 2, 0.01);
    m_printAlpha->setValue(1.0);
    connect(m_printAlpha, &QDoubleSpinBox::editingFinished, this, [this] { blueprintEditingFinished(m_printAlpha); });
}

void KZAttributeValuePage::fill(KZNode *object)
{
    switch (index()) {
    case KZAttributePanel::PageBool: fillBool(object); return;
    case KZAttributePanel::PageInt: fillInt(object); return;
    case KZAttributePanel::PageFloat: fillFloat(object); return;
    case KZAttributePanel::PageConnection: fillConnection(object); return;
    case KZAttributePanel::PageBluePrint: fillBluePrint(qobject_cast<KZBluePrint *>(object)); return;
    default: KZAttributePage::fill(object); return;
    }
}

// --- Value nodes ---------------------------------------------------------------------------------

void KZAttributeValuePage::fillBool(KZNode *node)
{
    auto *value = qobject_cast<KZBoolNodeContainer *>(node);
    if (!value)
        return;
    fillGeneralRows(value);
    m_boolBox->setChecked(value->data());
    showSelf();
}

// The value is kept in m_intCache as well as in the box. intEditingFinished compares against it,
// so leaving the field without a change pushes no command.
void KZAttributeValuePage::fillInt(KZNode *node)
{
    auto *value = qobject_cast<KZIntNodeContainer *>(node);
    if (!value)
        return;
    fillGeneralRows(value);
    m_intCache = value->data();
    m_intBox->setValueSilently(m_intCache);
    showSelf();
}

void KZAttributeValuePage::fillFloat(KZNode *node)
{
    auto *value = qobject_cast<KZFloatNodeContainer *>(node);
    if (!value)
        return;
    fillGeneralRows(value);
    // The cache holds the stored value itself, which the box may be unable to show: 2000 lies
    // outside its range of -1024 to 1024. floatEditingFinished needs it to tell an untouched field
    // from a typed value.
    m_floatCache = value->data();
    fillBox(m_floatBox, double(m_floatCache));
    showSelf();
}

// Clearing both fields first keeps names of an earlier connection from staying when an end has no
// owner. The page is shown even if the node has no connection, with both fields empty.
void KZAttributeValuePage::fillConnection(KZNode *node)
{
    for (QLineEdit *port : m_connPort)
        port->clear();
    // The names of the nodes whose blocks the connection joins.
    auto *connectionNode = qobject_cast<KZConnectionNode *>(node);
    QNEConnection *connection = connectionNode ? connectionNode->connection() : nullptr;
    const QNEPort *ends[2] = {connection ? connection->port1() : nullptr, connection ? connection->port2() : nullptr};
    for (int i = 0; i < 2; ++i) {
        // Each link from port to block to node may be missing, and the node must be a
        // KZContainerNode to supply a name. The two ends are resolved separately, so one can show
        // a name while the other stays blank.
        auto *owner = ends[i] && ends[i]->block() ? qobject_cast<KZContainerNode *>(ends[i]->block()->node()) : nullptr;
        if (owner && m_connPort[i])
            m_connPort[i]->setText(owner->name());
    }
    showSelf();
}

// Needs no comparison with a cached value, since a user's click on the box has already flipped its
// state.
void KZAttributeValuePage::boolBoolClicked()
{
    auto *node = currentOf<KZBoolNodeContainer>(N_BOOL);
    if (!node)
        return;
    node->setEditor(m_boolBox);
    setValues<KZBoolNodeContainer, setBoolBoolCommand>(node, m_boolBox->isChecked(), tr("Set Bool"), sameBool);
}

void KZAttributeValuePage::intEditingFinished()
{
    auto *node = currentOf<KZIntNodeContainer>(N_INT);
    if (!node)
        return;
    const int value = m_intBox->value();
    node->setEditor(m_intBox);
    if (value != m_intCache)
        setValues<KZIntNodeContainer, setIntIntCommand>(node, value, tr("Set Int"), sameInt);
}

// Works on the current float node and, through setValues, on the other selected ones. They receive
// the same value unless they already hold it, but nothing is pushed at all when the edited node's
// own value is unchanged.
void KZAttributeValuePage::floatEditingFinished()
{
    auto *node = currentOf<KZFloatNodeContainer>(N_FLOAT);
    if (!node)
        return;
    // A stored value outside the box's range stays unless the user typed another.
    const float value = editedOr(m_floatBox, m_floatCache);
    node->setEditor(m_floatBox);
    if (differs(value, m_floatCache))
        setValues<KZFloatNodeContainer, setFloatFloatCommand>(node, value, tr("Set Float"), sameFloat);
}

// --- Blueprint -----------------------------------------------------------------------------------

void KZAttributeValuePage::fillBluePrint(KZBluePrint *blueprint)
{
    if (!blueprint)
        return;
    fillGeneralRows(blueprint);
    // A copy of the parameters is taken once, and all five controls are filled from it.
    const KZBluePrintParam param = blueprint->param();
    {
        // The project's live textures: an index always names the texture it is shown with.
        KZComboBox *combo = m_printCombo[0];
        // clear, addItem and setCurrentIndex can each emit currentIndexChanged, which would reach
        // blueprintEditingFinished and write half-filled list states back to the blueprints.
        const QSignalBlocker block(combo);
        combo->clear();
        // Each row carries its project index as item data, with -1 for none, because rows and
        // indices differ. With live textures at 0 and 2 and a null at 1, the rows hold -1, 0 and
        // 2.
        combo->addItem(QStringLiteral("none"), -1);
        const KZProject *project = KZProject::instance();
        // Without a project the loop does not run and none is the sole entry. Null slots are
        // skipped but still use up their index, so the later textures keep their right numbers.
        for (int i = 0; project && i < project->textureCount(); ++i) {
            const KZTextureNode *texture = project->texture(i);
            if (!texture)
                continue;
            QIcon icon;
            if (const KZTextureItem *tile = texture->textureItem(); tile && !tile->image().isNull())
                icon = QIcon(tile->scaledPixmap());
            combo->addItem(icon, blueprintTextureText(texture->name()), i);
        }
        // The row is looked up by its data, so -1 selects none. An index with no row makes
        // findData return -1, which leaves the combo with no selection instead of showing a wrong
        // texture.
        combo->setCurrentIndex(combo->findData(param.textureIndex));
    }
    kzattr::fillCombo(m_printCombo[1], {QStringLiteral("3D"), QStringLiteral("2.5D")}, param.projection);
    kzattr::fillCombo(m_printCombo[2], {tr("BackMost"), tr("TopMost")}, param.drawOrder);
    kzattr::fillCombo(m_printCombo[3], {tr("Normal"), tr("Additive"), tr("Multiply")}, param.blendMode);
    m_printAlpha->setValueSilently(double(param.opacity));
    showSelf();
}

// Turns the sender into a field number and fills just that member of record; the rest keep their
// defaults and are ignored by editBluePrint. A sender that matches no control leaves field at -1
// and nothing is written.
void KZAttributeValuePage::blueprintEditingFinished(QObject *sender)
{
    auto *blueprint = currentOf<KZBluePrint>(N_BLUEPRINT);
    if (!blueprint)
        return;
    KZBluePrintParam record;
    int field = -1;
    for (int i = 0; i < 4; ++i) {
        // A combo with no selection must not count as an edit: its data is then invalid and toInt
        // would give 0, which for the first combo names the project's first texture.
        if (sender == m_printCombo[i] && m_printCombo[i]->currentIndex() >= 0)
            field = i;
    }
    if (sender == m_printAlpha)
        field = 4;
    switch (field) {
    // The item data is read, not the row: in the texture combo row 0 is none with data -1, and the
    // first texture sits one row further down.
    case 0: record.textureIndex = m_printCombo[0]->currentData().toInt(); break;
    case 1: record.projection = m_printCombo[1]->currentData().toInt(); break;
    case 2: record.drawOrder = m_printCombo[2]->currentData().toInt(); break;
    case 3: record.blendMode = m_printCombo[3]->currentData().toInt(); break;
    case 4: record.opacity = float(m_printAlpha->value()); break;
    default: return;
    }
    editBluePrint(blueprint, record, field);
}

