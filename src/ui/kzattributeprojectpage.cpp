// The project page of the attribute panel: a snapshot of the active view, the project
// information and the model's counts.

#include "ui/kzattributeprojectpage.h"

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
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "ui/kztreewidget.h"
#include "undo/kznodecommands.h"
#include "widgets/kzimageddframe.h"
#include "widgets/kzplaintextedit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace {

// The item has no owner until setItem hands it to the table, which then deletes it.
QTableWidgetItem *projectCountItem(int value)
{
    return new QTableWidgetItem(QString::number(value));
}

} // namespace

KZAttributeProjectPage::KZAttributeProjectPage(KZAttributePanel *panel)
    : KZAttributePage(panel, KZAttributePanel::PageProject)
{
    // Project: name; the snapshot beside the information; the totals and the count table.
    addGeneralRows(QStringLiteral("proj"), false, false);
    QWidget *page = this;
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
    // The stretch of 1 gives the spare width to the text, leaving the snapshot column at its
    // natural size.
    infoLayout->addWidget(m_projInfo, 1);
    form()->addRow(infoRow);
    // The text is committed when editing ends rather than on each keystroke, so one session of
    // typing makes at most one command.
    connect(m_projInfo, &KZPlainTextEdit::editingFinished, this, &KZAttributeProjectPage::projInfoEditingFinished);

    auto *counts = new QWidget(page);
    auto *countLayout = new QVBoxLayout(counts);
    countLayout->setContentsMargins(6, 6, 6, 0);
    m_projText = new QPlainTextEdit(counts);
    m_projText->setObjectName(QStringLiteral("proj_text"));
    // The text is output that fillCounts rewrites on each fill, so typed changes would be lost;
    // the table below has its edit triggers off for the same reason.
    m_projText->setReadOnly(true);
    countLayout->addWidget(m_projText, 1);
    m_projTable = new QTableWidget(counts);
    m_projTable->setObjectName(QStringLiteral("proj_table"));
    m_projTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_projTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_projTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_projTable->verticalHeader()->setVisible(false);
    // With stretches of 5 here and 1 for the text above, the table gets about five sixths of the
    // shared height.
    countLayout->addWidget(m_projTable, 5);
    addPageBody(counts, true);
}


// --- Project -------------------------------------------------------------------------------------

void KZAttributeProjectPage::fill(KZNode *object)
{
    // The cast gives null both for a null object and for a node that is no project; the page then
    // keeps its contents and is not shown.
    auto *project = qobject_cast<KZProject *>(object);
    KZSolution *solution = KZSolution::instance();
    if (!project || !solution)
        return;
    fillGeneralRows(project);
    m_projImage->setImage(panel()->snapshot());
    m_projInfo->clear();
    m_projInfo->appendPlainText(project->information());
    fillCounts(solution);
    showSelf();
}

// Goes over the same item list twice, first to size the table and then to fill it. Both passes
// must use the same test, or rows would be left blank or written past the end.
void KZAttributeProjectPage::fillCounts(KZSolution *solution)
{
    // Clearing drops the items and the header texts but keeps the table's dimensions, so the
    // headers are set again here and the row count further down.
    m_projTable->clear();
    m_projTable->setColumnCount(5);
    m_projTable->setHorizontalHeaderLabels({tr("Name"), tr("Vertex"), tr("Face"), tr("Tri"), QString()});
    QList<QTreeWidgetItem *> items;
    // Without a tree the list stays empty, and the table ends up with just the two total rows,
    // both 0.
    if (QTreeWidget *tree = solution->nodeTreeWidget())
        items = allTreeItems(tree);
    // Meshes and primitives get a row each. Of the modifiers, those reporting isLast() do, so the
    // intermediate results of a stack are not added to the totals.
    auto counted = [](KZContainerNode *node) {
        const quint32 code = node->nodeType();
        if (code == N_MESH || isPrimitive(code))
            return true;
        auto *modifier = qobject_cast<KZModifierNode *>(node);
        return modifier && modifier->isLast();
    };
    int rows = 0;
    for (QTreeWidgetItem *item : items) {
        KZContainerNode *node = containerFromItem(item);
        if (node && counted(node))
            ++rows;
    }
    // Two extra rows hold the totals: five counted nodes make seven rows, with the totals in rows
    // 5 and 6.
    m_projTable->setRowCount(rows + 2);
    int row = 0;
    int all = 0;
    int visible = 0;
    auto putCounts = [this](int r, const KZMeshNode *mesh) {
        m_projTable->setItem(r, 1, projectCountItem(mesh->vertexCount()));
        m_projTable->setItem(r, 2, projectCountItem(mesh->faceCount()));
        m_projTable->setItem(r, 3, projectCountItem(mesh->triangleCount()));
    };
    for (QTreeWidgetItem *item : items) {
        KZContainerNode *node = containerFromItem(item);
        if (!node || !counted(node))
            continue;
        auto *name = new QTableWidgetItem;
        // The type code is tested besides the cast so that a node which is a KZMeshNode by class
        // but has another code can still reach the branches below.
        if (auto *mesh = qobject_cast<KZMeshNode *>(node); mesh && node->nodeType() == N_MESH) {
            name->setText(mesh->name());
            name->setForeground(QColor(224, 145, 0));
            putCounts(row, mesh);
            all += mesh->triangleCount();
            // A mesh with modifiers is left out of the visible sum because its last modifier adds
            // the result instead. A visible mesh of 100 triangles whose modifier outputs 400 gives
            // 500 in all and 400 visible.
            if (mesh->isVisible() && !mesh->hasModifiers())
                visible += mesh->triangleCount();
        } else if (auto *modifier = qobject_cast<KZModifierNode *>(node)) {
            name->setText(QStringLiteral("  ") + modifier->name());
            name->setForeground(QColor(246, 105, 134));
            const KZMeshNode *result = modifier->outputMesh();
            const KZMeshNode *source = modifier->sourceMesh();
            // With a hidden source the modifier's row keeps its name but gets no numbers and adds
            // to neither total, whereas a hidden mesh or primitive still adds to the overall one.
            if (result && source && source->isVisible()) {
                putCounts(row, result);
                all += result->triangleCount();
                visible += result->triangleCount();
            }
        } else if (auto *primitive = qobject_cast<KZPrimitiveNode *>(node)) {
            name->setText(primitive->name());
            name->setForeground(QColor(97, 161, 227));
            // A primitive without an output mesh is listed by name alone, its count cells staying
            // empty.
            if (const KZMeshNode *result = primitive->outputMesh()) {
                putCounts(row, result);
                all += result->triangleCount();
                if (primitive->isVisible())
                    visible += result->triangleCount();
            }
        }
        m_projTable->setItem(row, 0, name);
        // Selection goes through the table that holds the item, so this has to follow setItem;
        // before that it would have no effect.
        name->setSelected(node->isSelected());
        ++row;
    }
    // After the loop row equals the number of counted nodes, which makes it the first of the two
    // reserved rows.
    m_projTable->setItem(row, 0, new QTableWidgetItem(tr("All Tri")));
    m_projTable->setItem(row, 3, projectCountItem(all));
    m_projTable->setItem(row + 1, 0, new QTableWidgetItem(tr("Vis Tri")));
    m_projTable->setItem(row + 1, 3, projectCountItem(visible));

    m_projText->clear();
    m_projText->appendPlainText(tr("All Tri") + QLatin1Char(':') + QString::number(all));
    m_projText->appendPlainText(tr("Vis Tri") + QLatin1Char(':') + QString::number(visible));

    for (int r = 0; r <= row + 1; ++r)
        m_projTable->setRowHeight(r, dpiScaled(18));
    QHeaderView *header = m_projTable->horizontalHeader();
    // Sets the mode for the whole header first, then overrides the four data columns to fit their
    // contents. The untitled fifth column keeps stretching and absorbs the spare width.
    header->setSectionResizeMode(QHeaderView::Stretch);
    for (int c = 0; c < 4; ++c)
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    m_projTable->scrollToBottom();
    m_projTable->scrollToItem(m_projTable->item(row + 1, 3));
}

void KZAttributeProjectPage::projInfoEditingFinished()
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = solution ? KZProject::instance() : nullptr;
    // Editing can also end through loss of focus once the panel shows something else; the text is
    // then dropped instead of being written to the project.
    if (!project || shownObject() != project)
        return;
    const QString text = m_projInfo->toPlainText();
    // Ending an edit without a change pushes nothing, which keeps empty steps off the undo stack.
    if (text != project->information())
        solution->pushCommand(new reinfoNodeCommand(project, text));
}
