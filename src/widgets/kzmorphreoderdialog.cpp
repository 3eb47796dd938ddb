/*
 * Lets the user rename morphs, give them panel types and reorder them, without touching the morphs
 * until commit(). The caller adds the rows with addMorph(), then calls recordOrder(), and calls
 * commit() after the dialog is accepted. In between, the rows themselves hold the edits: the name
 * and handle in column 0, the panel type in column 1. commit() compares the rows with the live
 * morphs and with the recorded order, and turns the differences into undo commands.
 */
#include "widgets/kzmorphreoderdialog.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kznoderegistry.h"
#include "scene/kzsolution.h"
#include "undo/kzmorphcommands.h"
#include "undo/kznodecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzmorphdelegates.h"
#include "widgets/kzmorphtree.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The same role means different things by column: the morph's handle in column 0, its panel number
// in column 1.
constexpr int kReorderMorphRole = Qt::UserRole;

// Gives null when the handle no longer resolves to a morph, so callers have to check the result.
KZMorph *morphOf(const QTreeWidgetItem *item)
{
    return qobject_cast<KZMorph *>(KZNodeRegistry::resolve(item->data(0, kReorderMorphRole).toULongLong()));
}

} // namespace

kzmorphreoderdialog::kzmorphreoderdialog(QWidget *parent)
    : QDialog(parent)
{
    resize(312, 388);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);
    m_tree = new KZMorphTree(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    layout->addWidget(m_tree);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Selected as"), this));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("combo"));
    row->addWidget(m_combo, 1);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setObjectName(QStringLiteral("done"));
    row->addWidget(m_done);
    layout->addLayout(row);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_tree->setHeaderLabels({tr("Name"), tr("Type")});
    m_tree->setItemDelegate(new morphDialogDelegate(m_tree));
    m_tree->setCurrentItem(nullptr);
    m_tree->setColumnCount(2);
    m_tree->setColumnWidth(0, 180);
    m_tree->setColumnWidth(1, 80);
    m_tree->setRootIsDecorated(false);
    {
        const QSignalBlocker blocker(m_combo);
        // The number travels as item data because it differs from the combo index: index 0 is
        // number 1, and index 4 is number 0.
        for (int number : {1, 2, 3, 4, 0})
            m_combo->addItem(panelName(number), number);
    }
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &kzmorphreoderdialog::onItemDoubleClicked);
    connect(m_done, &QPushButton::clicked, this, &kzmorphreoderdialog::onDoneClicked);
}

kzmorphreoderdialog::~kzmorphreoderdialog() = default;

QString kzmorphreoderdialog::panelName(int number)
{
    switch (number) {
    case 1: return tr("LeftBottom");
    case 2: return tr("LeftTop");
    case 3: return tr("RightTop");
    case 4: return tr("RightBottom");
    default: return tr("NULL");
    }
}

void kzmorphreoderdialog::addMorph(KZMorph *morph)
{
    if (!morph)
        return;
    auto *item = new QTreeWidgetItem(m_tree);
    item->setText(0, morph->name());
    item->setData(0, kReorderMorphRole, QVariant::fromValue(morph->handle()));
    // Rows are never drop targets, so a dragged row lands between rows.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    // The text is for display only; commit() reads the number stored beside it.
    item->setText(1, panelName(morph->panelNumber()));
    item->setData(1, kReorderMorphRole, morph->panelNumber());
}

// Keeps a null entry for a row whose morph is gone, so that index i here is also row i of the
// tree; commit() relies on this.
QVector<KZMorph *> kzmorphreoderdialog::currentOrder() const
{
    QVector<KZMorph *> order;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        order << morphOf(m_tree->topLevelItem(i));
    return order;
}

// Has to run after the last addMorph() and before the user can drag, since commit() measures a
// changed order against this list.
void kzmorphreoderdialog::recordOrder()
{
    m_initialOrder.clear();
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        m_initialOrder << m_tree->topLevelItem(i)->data(0, kReorderMorphRole).toULongLong();
}

void kzmorphreoderdialog::onItemDoubleClicked(QTreeWidgetItem *item, int column)
{
    if (!item || column != 0)
        return;
    // Rows start without the editable flag, so the first double click on the name has to add it
    // before the editor can open.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_tree->editItem(item, 0);
}

void kzmorphreoderdialog::onDoneClicked()
{
    const int number = m_combo->currentData().toInt();
    // Only the rows change here, so Cancel discards the new types along with everything else.
    for (QTreeWidgetItem *item : m_tree->selectedItems()) {
        item->setText(1, panelName(number));
        item->setData(1, kReorderMorphRole, number);
    }
}

void kzmorphreoderdialog::commit()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    const QVector<KZMorph *> order = currentOrder();
    // Sizes are compared first, which keeps m_initialOrder.at(i) in range. A row whose morph is
    // gone counts as a changed order.
    bool orderChanged = order.size() != m_initialOrder.size();
    for (int i = 0; !orderChanged && i < order.size(); ++i)
        orderChanged = !order.at(i) || order.at(i)->handle() != m_initialOrder.at(i);
    bool changed = orderChanged;
    for (int i = 0; !changed && i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_tree->topLevelItem(i);
        const KZMorph *morph = order.at(i);
        changed = morph && (item->text(0) != morph->name() || item->data(1, kReorderMorphRole).toInt() != morph->panelNumber());
    }
    // Leaving before the macro is opened keeps an empty "Edit Attribute" step out of the undo
    // history.
    if (!changed)
        return;

    KZUndoMacro macro(solution, tr("Edit Attribute"));
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_tree->topLevelItem(i);
        KZMorph *morph = order.at(i);
        if (!morph)
            continue;
        // Each value is checked again for its own row, so a row with only a new name gets no type
        // command.
        if (item->text(0) != morph->name())
            solution->pushCommand(new renameNodeCommand(morph, item->text(0)));
        const int number = item->data(1, kReorderMorphRole).toInt();
        if (number != morph->panelNumber() && morph->ownerMesh())
            solution->pushCommand(new editMorphTypeCommand(morph->ownerMesh(), morph, number));
    }
    // The tag to reorder is taken from the top row, which assumes that all rows belong to one tag.
    KZMorph *first = order.isEmpty() ? nullptr : order.first();
    if (orderChanged && first && first->ownerTag()) {
        // The command gets the full order of the tag. With morphs A, B and C in the tag and the
        // rows C, A, the list becomes C, A, B.
        QList<KZMorph *> list;
        for (KZMorph *morph : order) {
            if (morph)
                list << morph;
        }
        // Morphs the dialog does not show (deleted ones) stay in the tag, behind the others.
        for (KZMorph *morph : first->ownerTag()->morphs()) {
            if (morph && !list.contains(morph))
                list << morph;
        }
        solution->pushCommand(new reorderMorphCommand(first->ownerMesh(), first->ownerTag(), list));
    }
}
