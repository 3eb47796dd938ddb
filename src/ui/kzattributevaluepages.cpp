// The value-node, connection, blueprint and project pages of the attribute panel. A value or
// blueprint edit reaches every selected node of the kind in one macro; the project page shows a
// snapshot of the active view, the project information and the model's counts.

#include "ui/kzattributewidget.h"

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
#include "widgets/kzimageddframe.h"
#include "widgets/kzplaintextedit.h"
#include "widgets/kzspinbox.h"
#include "scene/kzconnectionnode.h"
#include "schematic/kzschematicitems.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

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
    KZSolution *solution = KZSolution::instance();
    // The macro object lives until the function returns, so the pushes and the rebuild below all
    // run while it is open.
    KZUndoMacro macro(solution, title);
    for (KZNode *entry : selectedSameTypeNodes(node)) {
        // The cast drops entries of another class, and the edited node is left for the push after
        // the loop. With a new value of 5 and two other selected nodes holding 3 and 5, only the
        // one holding 3 gets a command.
        auto *other = qobject_cast<Node *>(entry);
        if (other && other != node && !same(other->data(), value))
            solution->pushCommand(new Command(other, value));
    }
    // The edited node is not compared with the value here, so a caller must first make sure that
    // there is a change; the int and float handlers use their caches for this.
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

// Goes through differs, the test by which FloatEditingFinished also decides whether there was an
// edit, so both agree on when two floats count as equal.
bool sameFloat(float a, float b)
{
    return !differs(a, b);
}

// A texture's name as the blueprint's texture list shows it: a blank, then the name as the shader
// page lists it.
QString blueprintTextureText(const QString &name)
{
    return QLatin1Char(' ') + kzattributewidget::textureItemText(name);
}

// Reads only the member of record that field selects: 0 texture, 1 projection, 2 draw order, 3
// blend mode, 4 opacity. The others may hold defaults. The numbers must match those that
// blueprintEditingFinished picks.
void editBluePrint(KZBluePrint *blueprint, const KZBluePrintParam &record, int field)
{
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit BluePrint"));
    for (KZNode *entry : selectedSameTypeNodes(blueprint)) {
        auto *other = qobject_cast<KZBluePrint *>(entry);
        if (!other)
            continue;
        // Each blueprint starts from its own parameters and takes over one member, so a selection
        // with different opacities keeps them when field 2 sets a common draw order.
        KZBluePrintParam param = other->param();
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

QTableWidgetItem *countItem(int value)
{
    return new QTableWidgetItem(QString::number(value));
}

} // namespace

// Needs the entries of m_pages and m_forms for these pages to exist already. The signals connected
// here lead to commands, so the refresh methods must set the widgets in ways that do not emit
// them.
void kzattributewidget::buildValuePages()
{
    addGeneralRows(PageBool, QStringLiteral("bool"), false, false);
    m_boolBox = addCheckRow(m_pages[PageBool], m_forms[PageBool], tr("Bool"), QStringLiteral("bool_bool"));
    // The clicked signal is not emitted by setChecked, so refreshBoolPage can set the box without
    // pushing a command.
    connect(m_boolBox, &QCheckBox::clicked, this, &kzattributewidget::boolBoolClicked);

    addGeneralRows(PageFloat, QStringLiteral("float"), false, false);
    // A stored value such as 2000 lies outside the box's range of -1024 to 1024, which is why
    // refreshFloatPage keeps the real value in m_floatCache.
    m_floatBox = addDoubleRow(PageFloat, tr("Float"), QStringLiteral("float_float"), -1024.0, 1024.0, 2);
    connect(m_floatBox, &QDoubleSpinBox::editingFinished, this, &kzattributewidget::FloatEditingFinished);

    // The int box takes every 32-bit value, so that leaving the field never rewrites a stored one.
    addGeneralRows(PageInt, QStringLiteral("int"), false, false);
    m_intBox = addIntRow(PageInt, tr("Int"), QStringLiteral("int_int"), std::numeric_limits<int>::min(),
                         std::numeric_limits<int>::max());
    connect(m_intBox, &QSpinBox::editingFinished, this, &kzattributewidget::IntEditingFinished);

    const char *ports[2] = {"conn_port1", "conn_port2"};
    const char *portLabels[2] = {QT_TR_NOOP("Node From"), QT_TR_NOOP("Node To")};
    for (int i = 0; i < 2; ++i) {
        m_connPort[i] = new QLineEdit(m_pages[PageConnection]);
        m_connPort[i]->setObjectName(QLatin1String(ports[i]));
        m_connPort[i]->setReadOnly(true);
        addRow(m_pages[PageConnection], m_forms[PageConnection], tr(portLabels[i]), m_connPort[i]);
    }

    // Blueprint.
    addGeneralRows(PageBluePrint, QStringLiteral("print"), true, false);
    const char *comboNames[4] = {"print_combo0", "print_combo1", "print_combo2", "print_combo3"};
    const char *comboLabels[4] = {QT_TR_NOOP("Texture"), QT_TR_NOOP("View Mode"), QT_TR_NOOP("Order"),
                                  QT_TR_NOOP("Blend Mode")};
    for (int i = 0; i < 4; ++i) {
        KZComboBox *combo = new KZComboBox(m_pages[PageBluePrint]);
        combo->setObjectName(QLatin1String(comboNames[i]));
        addRow(m_pages[PageBluePrint], m_forms[PageBluePrint], tr(comboLabels[i]), combo);
        // The combo is passed on as the sender, which blueprintEditingFinished compares with
        // m_printCombo to find the field. This signal also fires when code changes the index, so
        // filling a combo must hold it back.
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, combo] { blueprintEditingFinished(combo); });
        m_printCombo[i] = combo;
    }
    m_printAlpha = addDoubleRow(PageBluePrint, tr("Alpha"), QStringLiteral("print_alpha"), 0.0, 1.0, 2, 0.01);
    m_printAlpha->setValue(1.0);
    connect(m_printAlpha, &QDoubleSpinBox::editingFinished, this, [this] { blueprintEditingFinished(m_printAlpha); });

    // Project: name; the snapshot beside the information; the totals and the count table.
    addGeneralRows(PageProject, QStringLiteral("proj"), false, false);
    QWidget *page = m_pages[PageProject];
    auto *infoRow = new QWidget(page);
    auto *infoLayout = new QHBoxLayout(infoRow);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(12);
    auto *left = new QVBoxLayout;
    left->setSpacing(12);
    auto *infoLabel = new QLabel(tr("Info"), infoRow);
    left->addWidget(infoLabel);
    m_projImage = new KZImageddFrame(infoRow);
    m_projImage->setObjectName(QStringLiteral("proj_img"));
    m_projImage->setMinimumSize(64, 64);
    left->addWidget(m_projImage);
    infoLayout->addLayout(left);
    m_projInfo = new KZPlainTextEdit(infoRow);
    m_projInfo->setObjectName(QStringLiteral("proj_info"));
    m_projInfo->setMinimumHeight(60);
    infoLayout->addWidget(m_projInfo, 1);
    m_forms[PageProject]->addRow(infoRow);
    connect(m_projInfo, &KZPlainTextEdit::editingFinished, this, &kzattributewidget::projInfoEditingFinished);

    auto *counts = new QWidget(page);
    auto *countLayout = new QVBoxLayout(counts);
    countLayout->setContentsMargins(6, 6, 6, 0);
    m_projText = new QPlainTextEdit(counts);
    m_projText->setObjectName(QStringLiteral("proj_text"));
    m_projText->setReadOnly(true);
    countLayout->addWidget(m_projText, 1);
    m_projTable = new QTableWidget(counts);
    m_projTable->setObjectName(QStringLiteral("proj_table"));
    m_projTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_projTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_projTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_projTable->verticalHeader()->setVisible(false);
    countLayout->addWidget(m_projTable, 5);
    addPageBody(PageProject, counts, true);
}

// --- Value nodes ---------------------------------------------------------------------------------

void kzattributewidget::refreshBoolPage(KZNode *node)
{
    auto *value = qobject_cast<KZBoolNodeContainer *>(node);
    if (!value)
        return;
    fillGeneralRows(PageBool, value);
    m_boolBox->setChecked(value->data());
    showPage(PageBool);
}

void kzattributewidget::refreshIntPage(KZNode *node)
{
    auto *value = qobject_cast<KZIntNodeContainer *>(node);
    if (!value)
        return;
    fillGeneralRows(PageInt, value);
    // The cache holds the value of the last fill. IntEditingFinished compares with it but does not
    // renew it, so the page has to be filled again after an edit for the next comparison to hold.
    m_intCache = value->data();
    m_intBox->setValueSilently(m_intCache);
    showPage(PageInt);
}

void kzattributewidget::refreshFloatPage(KZNode *node)
{
    auto *value = qobject_cast<KZFloatNodeContainer *>(node);
    if (!value)
        return;
    fillGeneralRows(PageFloat, value);
    m_floatCache = value->data();
    fillBox(m_floatBox, double(m_floatCache));
    showPage(PageFloat);
}

void kzattributewidget::refreshConnectionPage(KZNode *node)
{
    m_shown = KZNodeRegistry::handleOf(node);
    // Both fields are emptied first because the loop below writes only the ends it can resolve; a
    // name from the connection shown before would otherwise remain.
    for (QLineEdit *port : m_connPort)
        port->clear();
    // The names of the nodes whose blocks the connection joins.
    auto *connectionNode = qobject_cast<KZConnectionNode *>(node);
    QNEConnection *connection = connectionNode ? connectionNode->connection() : nullptr;
    const QNEPort *ends[2] = {connection ? connection->port1() : nullptr, connection ? connection->port2() : nullptr};
    for (int i = 0; i < 2; ++i) {
        // The port, its block or the block's node may be missing, and that end then stays blank.
        // Index 0 is port1 under Node From, index 1 is port2 under Node To.
        auto *owner = ends[i] && ends[i]->block() ? qobject_cast<KZContainerNode *>(ends[i]->block()->node()) : nullptr;
        if (owner && m_connPort[i])
            m_connPort[i]->setText(owner->name());
    }
    showPage(PageConnection);
}

void kzattributewidget::boolBoolClicked()
{
    auto *node = currentOf<KZBoolNodeContainer>(N_BOOL);
    if (!node)
        return;
    node->setEditor(m_boolBox);
    setValues<KZBoolNodeContainer, setBoolBoolCommand>(node, m_boolBox->isChecked(), tr("Set Bool"), sameBool);
}

void kzattributewidget::IntEditingFinished()
{
    auto *node = currentOf<KZIntNodeContainer>(N_INT);
    if (!node)
        return;
    const int value = m_intBox->value();
    node->setEditor(m_intBox);
    // The signal also comes when the field merely loses focus. With 5 cached, leaving it at 5
    // pushes nothing, while typing 8 sends 8 to the selection; without this test a mere visit
    // would overwrite the other nodes' values.
    if (value != m_intCache)
        setValues<KZIntNodeContainer, setIntIntCommand>(node, value, tr("Set Int"), sameInt);
}

void kzattributewidget::FloatEditingFinished()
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

void kzattributewidget::refreshBluePrintPage(KZBluePrint *blueprint)
{
    if (!blueprint)
        return;
    fillGeneralRows(PageBluePrint, blueprint);
    const KZBluePrintParam param = blueprint->param();
    {
        // The project's live textures: an index always names the texture it is shown with.
        KZComboBox *combo = m_printCombo[0];
        // Clearing, adding the first item and setting the index can each change the current index
        // and so reach blueprintEditingFinished. The blocker keeps the mere display of a blueprint
        // from pushing edits, and the inner braces end it once this combo is filled.
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItem(QStringLiteral("none"), -1);
        const KZProject *project = KZProject::instance();
        for (int i = 0; project && i < project->textureCount(); ++i) {
            const KZTextureNode *texture = project->texture(i);
            // Skipping an empty slot shifts the rows but not the stored indices. With slot 1
            // empty, texture 2 stands in row 2, behind "none" and texture 0, and still carries 2
            // as its data; without the gap it would be in row 3.
            if (!texture)
                continue;
            QIcon icon;
            if (const KZTextureItem *tile = texture->textureItem(); tile && !tile->image().isNull())
                icon = QIcon(QPixmap::fromImage(tile->image()));
            combo->addItem(icon, blueprintTextureText(texture->name()), i);
        }
        // The row is found by its data and not by its text, so textures of the same name stay
        // apart. An index without a row gives -1, which leaves the combo with no selection.
        combo->setCurrentIndex(combo->findData(param.textureIndex));
    }
    kzattr::fillCombo(m_printCombo[1], {QStringLiteral("3D"), QStringLiteral("2.5D")}, param.projection);
    kzattr::fillCombo(m_printCombo[2], {tr("BackMost"), tr("TopMost")}, param.drawOrder);
    kzattr::fillCombo(m_printCombo[3], {tr("Normal"), tr("Additive"), tr("Multiply")}, param.blendMode);
    m_printAlpha->setValueSilently(double(param.opacity));
    showPage(PageBluePrint);
}

void kzattributewidget::blueprintEditingFinished(QObject *sender)
{
    auto *blueprint = currentOf<KZBluePrint>(N_BLUEPRINT);
    if (!blueprint)
        return;
    KZBluePrintParam record;
    int field = -1;
    for (int i = 0; i < 4; ++i) {
        // A combo without a current row reports -1, and its empty data would become 0 through
        // toInt and look like a real choice. Such a signal leaves field at -1, and the switch
        // below returns.
        if (sender == m_printCombo[i] && m_printCombo[i]->currentIndex() >= 0)
            field = i;
    }
    if (sender == m_printAlpha)
        field = 4;
    switch (field) {
    // The row's data counts, not its number: choosing the first row yields -1, not 0.
    case 0: record.textureIndex = m_printCombo[0]->currentData().toInt(); break;
    case 1: record.projection = m_printCombo[1]->currentData().toInt(); break;
    case 2: record.drawOrder = m_printCombo[2]->currentData().toInt(); break;
    case 3: record.blendMode = m_printCombo[3]->currentData().toInt(); break;
    case 4: record.opacity = float(m_printAlpha->value()); break;
    default: return;
    }
    editBluePrint(blueprint, record, field);
}

// --- Project -------------------------------------------------------------------------------------

void kzattributewidget::refreshProjectPage(KZProject *project)
{
    KZSolution *solution = KZSolution::instance();
    if (!project || !solution)
        return;
    fillGeneralRows(PageProject, project);
    m_projImage->setImage(m_snapshotSource ? m_snapshotSource() : solution->grabView());
    m_projInfo->clear();
    m_projInfo->appendPlainText(project->information());

    // Clearing removes the header labels along with the items but keeps the table's size. The
    // labels are therefore set again, and after the column count, since labels beyond the last
    // column are dropped.
    m_projTable->clear();
    m_projTable->setColumnCount(5);
    m_projTable->setHorizontalHeaderLabels({tr("Name"), tr("Vertex"), tr("Face"), tr("Tri"), QString()});
    QList<QTreeWidgetItem *> items;
    if (QTreeWidget *tree = solution->nodeTreeWidget())
        items = allTreeItems(tree);
    // Decides which nodes get a row. Modifiers count only when isLast holds, so a mesh with three
    // modifiers, one of them last, gives two rows: its own and one for the result.
    auto counted = [](KZContainerNode *node) {
        const quint32 code = node->nodeType();
        if (code == N_MESH || isPrimitive(code))
            return true;
        auto *modifier = qobject_cast<KZModifierNode *>(node);
        return modifier && modifier->isLast();
    };
    // The rows are counted first because setItem needs them to exist. This loop and the filling
    // loop must use the same test, or rows would stay blank or the totals would fall outside the
    // table. Four counted nodes give six rows: 0 to 3 for them, 4 and 5 for the totals.
    int rows = 0;
    for (QTreeWidgetItem *item : items) {
        KZContainerNode *node = containerFromItem(item);
        if (node && counted(node))
            ++rows;
    }
    m_projTable->setRowCount(rows + 2);
    int row = 0;
    int all = 0;
    int visible = 0;
    auto putCounts = [this](int r, const KZMeshNode *mesh) {
        m_projTable->setItem(r, 1, countItem(mesh->vertexCount()));
        m_projTable->setItem(r, 2, countItem(mesh->faceCount()));
        m_projTable->setItem(r, 3, countItem(mesh->triangleCount()));
    };
    for (QTreeWidgetItem *item : items) {
        KZContainerNode *node = containerFromItem(item);
        if (!node || !counted(node))
            continue;
        auto *name = new QTableWidgetItem;
        if (auto *mesh = qobject_cast<KZMeshNode *>(node); mesh && node->nodeType() == N_MESH) {
            name->setText(mesh->name());
            name->setForeground(QColor(224, 145, 0));
            putCounts(row, mesh);
            all += mesh->triangleCount();
            // A mesh with modifiers is left out of the visible total because its last modifier's
            // result is added instead. A visible mesh of 100 triangles whose last modifier yields
            // 400 adds 500 to all and 400 to visible.
            if (mesh->isVisible() && !mesh->hasModifiers())
                visible += mesh->triangleCount();
        } else if (auto *modifier = qobject_cast<KZModifierNode *>(node)) {
            name->setText(QStringLiteral("  ") + modifier->name());
            name->setForeground(QColor(246, 105, 134));
            const KZMeshNode *result = modifier->outputMesh();
            const KZMeshNode *source = modifier->sourceMesh();
            // With a hidden source or a missing mesh the row keeps its name but gets no counts,
            // and the result enters neither total. A hidden mesh of 100 triangles thus adds 100 to
            // all, and its modifier adds nothing.
            if (result && source && source->isVisible()) {
                putCounts(row, result);
                all += result->triangleCount();
                visible += result->triangleCount();
            }
        } else if (auto *primitive = qobject_cast<KZPrimitiveNode *>(node)) {
            name->setText(primitive->name());
            name->setForeground(QColor(97, 161, 227));
            // Unlike the result of a modifier on a hidden mesh, the mesh of a hidden primitive
            // still gets its counts and enters the total of all triangles.
            if (const KZMeshNode *result = primitive->outputMesh()) {
                putCounts(row, result);
                all += result->triangleCount();
                if (primitive->isVisible())
                    visible += result->triangleCount();
            }
        }
        // The item goes into the table before setSelected, since the selection belongs to the view
        // and an item outside a table has none to change. The table also takes ownership of it.
        m_projTable->setItem(row, 0, name);
        name->setSelected(node->isSelected());
        ++row;
    }
    // Here row equals rows, so the totals take the last two rows.
    m_projTable->setItem(row, 0, new QTableWidgetItem(tr("All Tri")));
    m_projTable->setItem(row, 3, countItem(all));
    m_projTable->setItem(row + 1, 0, new QTableWidgetItem(tr("Vis Tri")));
    m_projTable->setItem(row + 1, 3, countItem(visible));

    m_projText->clear();
    m_projText->appendPlainText(tr("All Tri") + QLatin1Char(':') + QString::number(all));
    m_projText->appendPlainText(tr("Vis Tri") + QLatin1Char(':') + QString::number(visible));

    for (int r = 0; r <= row + 1; ++r)
        m_projTable->setRowHeight(r, dpiScaled(18));
    QHeaderView *header = m_projTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    // Columns 0 to 3 fit their contents and the unlabelled fifth takes the remaining width, so the
    // counts stay close to the names.
    for (int c = 0; c < 4; ++c)
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    m_projTable->scrollToBottom();
    m_projTable->scrollToItem(m_projTable->item(row + 1, 3));
    showPage(PageProject);
}

void kzattributewidget::projInfoEditingFinished()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = solution ? KZProject::instance() : nullptr;
    // The text is taken only while the project is the shown object, so a late signal, after the
    // panel has moved on, changes nothing.
    if (!project || shownObject() != project)
        return;
    const QString text = m_projInfo->toPlainText();
    if (text != project->information())
        solution->pushCommand(new reinfoNodeCommand(project, text));
}
