// The mesh page of the attribute panel: smooth angle, the modifiers stacked on the mesh and the
// materials its faces use.

#include "ui/kzattributemeshpage.h"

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
#include "app/kzparallel.h"
#include "app/kzutility.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "undo/kzmeshcommands.h"
#include "undo/kznodecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcustomlistwidget.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzlabelnomouse.h"
#include "widgets/kzspinbox.h"

#include <QApplication>
#include <QCursor>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QTreeWidgetItem>

#include <algorithm>
#include <vector>

namespace {

// Start value for the last index seen, one above the smallest 32-bit integer. Small negative
// indices such as -1 can occur in faces and must not be mistaken for it.
constexpr int kNoShader = -0x7fffffff;

// Makes the icon of a shader row. A shader that is not a basic one gets plain grey, a basic one
// its preview image if there is one, and otherwise a small square of its diffuse colour.
QPixmap shaderSwatch(const KZShaderNode *shader)
{
    const int side = dpiScaled(14);
    QPixmap swatch(side, side);
    auto *basic = qobject_cast<const KZBasicShaderNode *>(shader);
    if (!basic) {
        swatch.fill(QColor(128, 128, 128, 255));
        return swatch;
    }
    if (KZShaderItem *tile = basic->shaderItem()) {
        // The aspect ratio is kept, so the icon may be smaller than the square: at a scale of 1, a
        // preview of 200 by 100 becomes 14 by 7.
        if (!tile->previewImage().isNull())
            return QPixmap::fromImage(
                tile->previewImage().scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // A new pixmap has undefined contents, so it is filled before the square is drawn. The square
    // of 6 with an offset of 4 sits centred in the side of 14.
    swatch.fill(QApplication::palette().color(QPalette::Base));
    QPainter painter(&swatch);
    painter.fillRect(QRect(dpiScaled(4), dpiScaled(4), dpiScaled(6), dpiScaled(6)), basic->diffuse);
    return swatch;
}

// The shaders the mesh's faces of two or more corners use, ascending: read from the faces, since
// the mesh's own list waits for its next update (an Open or an add-on fills the page before that).
QVector<qint32> shadersOfFaces(const KZMeshNode *mesh)
{
    // A large mesh's faces are read in parallel slices, each listing its own shaders.
    const int count = mesh->faces().size();
    // The slices read through this raw pointer, so the face list must not change until
    // forEachSlice is done.
    const KZFace *const *faces = mesh->faces().constData();
    const int slices = KZParallel::slicesFor(count);
    // One list for each slice, sized in advance. Every job writes only to its own element, so no
    // lock is needed.
    std::vector<QVector<qint32>> found(static_cast<size_t>(slices));
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int job) {
        QVector<qint32> &used = found[size_t(job)];
        // Neighbouring faces often share a shader, and remembering the last one saves the search.
        // For faces with 3, 3, 3, 5, 3 the list is searched three times instead of five and ends
        // as 3, 5.
        qint32 last = kNoShader;
        for (int f = begin; f < end; ++f) {
            const KZFace *face = faces[f];
            if (!face || face->cornerCount < 2 || face->shaderIndex == last)
                continue;
            last = face->shaderIndex;
            if (!used.contains(last))
                used.append(last);
        }
    });
    // Slices can have found the same shader, so duplicates are dropped again while joining: 3, 5
    // and 5, 1 give 3, 5, 1, and the sort makes it 1, 3, 5.
    QVector<qint32> used;
    for (const QVector<qint32> &slice : found) {
        for (const qint32 shader : slice) {
            if (!used.contains(shader))
                used.append(shader);
        }
    }
    // Without the sort the order of the rows would follow the order of the faces.
    std::sort(used.begin(), used.end());
    return used;
}

} // namespace

KZAttributeMeshPage::KZAttributeMeshPage(KZAttributePanel *panel)
    : KZAttributePage(panel, KZAttributePanel::PageMesh)
    , m_modifierIcon(QStringLiteral(":/img/Resources/icon_mod.png"))
{
    addGeneralRows(QStringLiteral("mesh"), true, false);
    QFormLayout *form = this->form();
    form->setContentsMargins(6, 6, 6, 6);
    m_meshSmooth = addDoubleRow(tr("Smooth"), QStringLiteral("mesh_smooth"), 0.0, 180.0, 2);
    connect(m_meshSmooth, &QAbstractSpinBox::editingFinished, this, &KZAttributeMeshPage::meshEditingFinished);

    // Creates a list, puts it with its label on the form as a new row, and returns it for further
    // setup. Both lists select single rows, which meshItemSelectionChanged counts on.
    auto makeList = [this, form](const QString &name, const QString &label, int w, int h) {
        auto *list = new KZCustomListWidget(this);
        list->setObjectName(name);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setMaximumSize(dpiScaled(w), dpiScaled(h));
        auto *l = new KZLabelNoMouse(this);
        l->setText(label);
        form->addRow(l, list);
        return list;
    };
    m_meshModifiers = makeList(QStringLiteral("mesh_list2"), tr("Modifiers"), 120, 100);
    // Rows cannot be dragged, since that would reorder the list without moving the nodes in the
    // tree. The order changes through Up and Down in the context menu.
    m_meshModifiers->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_meshModifiers->setResizeMode(QListView::Fixed);
    m_meshShaders = makeList(QStringLiteral("mesh_list"), tr("Ref Shader"), 120, 80);

    connect(m_meshShaders, &QListWidget::itemDoubleClicked, this, &KZAttributeMeshPage::meshShaderItemDoubleClicked);
    connect(m_meshShaders, &QListWidget::itemSelectionChanged, this, &KZAttributeMeshPage::meshItemSelectionChanged);
    connect(m_meshShaders, &KZCustomListWidget::onContextMenu, this, &KZAttributeMeshPage::meshShaderContextMenuEvent);
    // The check box of a row reports through itemChanged, which also fires when code sets data on
    // a row. That is why fill blocks the signals of this list.
    connect(m_meshModifiers, &QListWidget::itemChanged, this, &KZAttributeMeshPage::meshItemChanged);
    connect(m_meshModifiers, &QListWidget::itemDoubleClicked, this,
            &KZAttributeMeshPage::meshModifierItemDoubleClicked);
    connect(m_meshModifiers, &QListWidget::itemSelectionChanged, this, &KZAttributeMeshPage::meshItemSelectionChanged);
    connect(m_meshModifiers, &KZCustomListWidget::onContextMenu, this, &KZAttributeMeshPage::meshModContextMenuEvent);
}

void KZAttributeMeshPage::fill(KZNode *object)
{
    auto *mesh = qobject_cast<KZMeshNode *>(object);
    if (!mesh)
        return;
    fillGeneralRows(mesh);
    m_meshSmooth->setValueSilently(double(mesh->smoothAngle()));
    // Kept as the old value for the undo command, because meshEditingFinished changes the mesh
    // before the command is made.
    m_smoothCache = mesh->smoothAngle();
    m_meshSmooth->setEnabled(!mesh->isLocked());

    {
        // Clearing and selecting rows would otherwise call meshItemSelectionChanged in the middle
        // of the fill.
        const QSignalBlocker block(m_meshShaders);
        m_meshShaders->clear();
        const KZProject *project = KZProject::instance();
        for (qint32 index : shadersOfFaces(mesh)) {
            // Only the upper bound is tested, so a negative index is passed on to the project as
            // well. An index that yields no shader gets no row.
            KZShaderNode *shader = project && index < project->shaderCount() ? project->shader(index) : nullptr;
            if (!shader)
                continue;
            auto *row = new QListWidgetItem(QIcon(shaderSwatch(shader)), shader->name(), m_meshShaders);
            row->setData(Qt::UserRole, index);
            if (index == m_selectedShaderIndex)
                row->setSelected(true);
        }
    }
    {
        // Without the block, setting the check state of each new row would run meshItemChanged and
        // push a visibility command just for showing the page.
        const QSignalBlocker block(m_meshModifiers);
        m_meshModifiers->clear();
        QTreeWidgetItem *item = mesh->item();
        bool remembered = false;
        // A mesh without a tree item gets an empty list. Children that are not modifiers are
        // skipped, so a row number here is not a position in the tree; modifierTreePlace asks the
        // tree for that.
        for (int i = 0; item && i < item->childCount(); ++i) {
            auto *modifier = qobject_cast<KZContainerNode *>(nodeFromItem(item->child(i)));
            if (!modifier || !isModifier(modifier->nodeType()))
                continue;
            auto *row = new QListWidgetItem(m_modifierIcon, modifier->name(), m_meshModifiers);
            row->setData(Qt::CheckStateRole, modifier->isVisible() ? Qt::Checked : Qt::Unchecked);
            // The row holds a handle and not a pointer. A row can outlive its node, and the slots
            // resolve the handle and test for null before they use it.
            row->setData(Qt::UserRole, QVariant::fromValue(KZNodeRegistry::handleOf(modifier)));
            if (m_selectedModifier && KZNodeRegistry::handleOf(modifier) == m_selectedModifier) {
                row->setSelected(true);
                remembered = true;
            }
        }
        // The remembered modifier is not among the children of this mesh, so it is forgotten. The
        // shader index is kept, since another mesh can use the same shader.
        if (!remembered)
            m_selectedModifier = 0;
    }
    showSelf();
}

void KZAttributeMeshPage::meshEditingFinished()
{
    KZSolution *solution = KZSolution::instance();
    auto *mesh = qobject_cast<KZMeshNode *>(solution ? solution->currentNode() : nullptr);
    if (!mesh || mesh->nodeType() != N_MESH)
        return;
    // The mesh takes the new angle first; editMeshNode then reads it from the mesh and gets the
    // old one from the cache.
    mesh->setSmoothAngle(float(m_meshSmooth->value()));
    editMeshNode(mesh, m_smoothCache);
}

// Spreads the angle of the mesh to the other selected meshes. With 40 shown, 60 entered and two
// others at 60 and 30, commands are pushed for the one at 30 and for the mesh itself.
void KZAttributeMeshPage::editMeshNode(KZMeshNode *mesh, float old)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !mesh)
        return;
    const float angle = mesh->smoothAngle();
    KZUndoMacro macro(solution, tr("Edit MeshNode"));
    for (KZNode *node : selectedSameTypeNodes(mesh)) {
        auto *other = qobject_cast<KZMeshNode *>(node);
        // Neither smaller nor larger means equal, and such a mesh needs no command.
        if (!other || other == mesh || !(other->smoothAngle() < angle || other->smoothAngle() > angle))
            continue;
        const float previous = other->smoothAngle();
        other->setSmoothAngle(angle);
        solution->pushCommand(new editMeshNodeCommand(other, previous));
    }
    // Leaving the box without a change pushes no command for the mesh, though meshes with another
    // angle have still been brought to its value above.
    if (old < angle || old > angle)
        solution->pushCommand(new editMeshNodeCommand(mesh, old));
}

void KZAttributeMeshPage::meshShaderItemDoubleClicked(QListWidgetItem *item)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !item)
        return;
    const int index = item->data(Qt::UserRole).toInt();
    auto *mesh = qobject_cast<KZMeshNode *>(solution->currentNode());
    if (mesh && mesh->nodeType() == N_MESH) {
        // Selects every face that uses the shader of the row. Faces already selected are skipped
        // and none is deselected, so the selection only grows.
        KZUndoMacro macro(solution, tr("Select Face"));
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (face && face->shaderIndex == index && !(face->flags & KZFace::Selected))
                mesh->selectFace(f, true);
        }
    }
    solution->updateViews(31);
}

void KZAttributeMeshPage::meshShaderContextMenuEvent(const QPoint &p)
{
    QListWidgetItem *row = m_meshShaders->itemAt(p);
    if (!row)
        return;
    // The index is copied out before the menu opens, so the row is not needed afterwards even if
    // the list is refilled meanwhile.
    const int index = row->data(Qt::UserRole).toInt();
    QMenu menu(this);
    QAction *select = nullptr;
    // A row with a negative index offers no action.
    if (index >= 0)
        select = menu.addAction(tr("Select Shader"));
    QAction *chosen = KZDialogService::instance()->execMenu(menu, QCursor::pos());
    // Both pointers can be null, when the menu was closed without a choice and no action was
    // added. Comparing them alone would then count as a match.
    if (chosen && chosen == select)
        meshShaderMenuSelectShader(index);
}

void KZAttributeMeshPage::meshShaderMenuSelectShader(int index)
{
    KZSolution *solution = KZSolution::instance();
    const KZProject *project = KZProject::instance();
    KZShaderNode *shader = project ? project->shader(index) : nullptr;
    if (!solution || !shader)
        return;
    solution->setCurrentShader(shader);
    solution->selectNode(shader);
    setFocus();
}

void KZAttributeMeshPage::meshItemChanged(QListWidgetItem *item)
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = item ? KZNodeRegistry::resolve(item->data(Qt::UserRole).toULongLong()) : nullptr;
    if (!solution || !node)
        return;
    // Any state but unchecked counts as visible.
    const bool visible = item->data(Qt::CheckStateRole).toInt() != Qt::Unchecked;
    KZUndoMacro macro(solution, tr("Set Visible"));
    solution->pushCommand(new setVisibleCommand(node, visible));
    rebuildChangedModifierStacks();
    // Ended by hand so that the undo step, including the rebuilt stacks, is complete before the
    // views are redrawn.
    macro.end();
    solution->updateViews(31);
}

void KZAttributeMeshPage::meshModifierItemDoubleClicked(QListWidgetItem *item)
{
    setFocus();
    KZNode *node = item ? KZNodeRegistry::resolve(item->data(Qt::UserRole).toULongLong()) : nullptr;
    if (node && KZSolution::instance())
        KZSolution::instance()->selectNode(node);
}

void KZAttributeMeshPage::meshItemSelectionChanged()
{
    // The shader is remembered by the index its faces use, not by the row.
    for (QListWidgetItem *row : m_meshShaders->selectedItems())
        m_selectedShaderIndex = row->data(Qt::UserRole).toInt();
    // An empty selection runs the loop zero times and so keeps the value remembered before.
    for (QListWidgetItem *row : m_meshModifiers->selectedItems())
        m_selectedModifier = row->data(Qt::UserRole).toULongLong();
}

// Finds the node's index among its siblings, their number and the parent node. The three results
// are written only on success. It fails for null, for a node outside the project and for one whose
// tree item has no parent node.
bool KZAttributeMeshPage::modifierTreePlace(KZNode *node, int *position, int *count, KZNode **parent) const
{
    const KZProject *project = KZProject::instance();
    auto *container = qobject_cast<KZContainerNode *>(node);
    if (!container || !project || !project->contains(node))
        return false;
    QTreeWidgetItem *item = container->item();
    QTreeWidgetItem *parentItem = item ? item->parent() : nullptr;
    KZNode *parentNode = parentItem ? nodeFromItem(parentItem) : nullptr;
    if (!parentNode)
        return false;
    *position = parentItem->indexOfChild(item);
    *count = parentItem->childCount();
    *parent = parentNode;
    // Position and count include children that are not modifiers, so a move by one step can pass a
    // sibling the list does not show.
    return true;
}

void KZAttributeMeshPage::meshModContextMenuEvent(const QPoint &p)
{
    QListWidgetItem *row = m_meshModifiers->itemAt(p);
    KZNode *node = row ? KZNodeRegistry::resolve(row->data(Qt::UserRole).toULongLong()) : nullptr;
    if (!node)
        return;
    QMenu menu(this);
    QAction *remove = menu.addAction(tr("Delete"));
    menu.addSeparator();
    QAction *up = menu.addAction(tr("Up"));
    QAction *down = menu.addAction(tr("Down"));
    int position = 0;
    int count = 0;
    KZNode *parent = nullptr;
    // If the place is not found, both actions stay enabled, but moveModifier looks it up again and
    // then returns without a move.
    if (modifierTreePlace(node, &position, &count, &parent)) {
        up->setEnabled(position > 0);
        down->setEnabled(position < count - 1);
    }
    const quint64 handle = KZNodeRegistry::handleOf(node);
    QAction *chosen = KZDialogService::instance()->execMenu(menu, QCursor::pos());
    // The node may have been deleted while the menu was open, so the old pointer is replaced by
    // what the handle resolves to now.
    node = KZNodeRegistry::resolve(handle);
    if (!chosen || !chosen->isEnabled() || !node)
        return;
    if (chosen == remove)
        meshModMenuDelete(node);
    else if (chosen == up)
        meshModMenuUp(node);
    else if (chosen == down)
        meshModMenuDown(node);
}

void KZAttributeMeshPage::meshModMenuDelete(KZNode *node)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    int position = 0;
    int count = 0;
    KZNode *parent = nullptr;
    // The parent must be found before the deletion, since it is selected afterwards and the node
    // can no longer lead to it.
    if (!solution || !project || !modifierTreePlace(node, &position, &count, &parent))
        return;
    // The lock keeps the panel from updating while the node is being deleted. It is lifted before
    // the parent is selected, so that this selection can update the panel again.
    panel()->setUpdateLocked(true);
    project->deleteNode(node);
    panel()->setUpdateLocked(false);
    solution->selectNode(parent);
}

void KZAttributeMeshPage::meshModMenuUp(KZNode *node)
{
    moveModifier(node, -1);
}

void KZAttributeMeshPage::meshModMenuDown(KZNode *node)
{
    moveModifier(node, 1);
}

// Moves the node by one place among its siblings; the sign of delta gives the direction, and at
// either end nothing happens.
void KZAttributeMeshPage::moveModifier(KZNode *node, int delta)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    int position = 0;
    int count = 0;
    KZNode *parent = nullptr;
    if (!solution || !project || !modifierTreePlace(node, &position, &count, &parent))
        return;
    if ((delta < 0 && position == 0) || (delta > 0 && position >= count - 1))
        return;
    auto *container = qobject_cast<KZContainerNode *>(node);
    QTreeWidgetItem *parentItem = container->item()->parent();
    // Read before the move and handed to the command, because the tree item is what holds the
    // hidden state.
    const bool hidden = container->item()->isHidden();
    panel()->setUpdateLocked(true);
    KZUndoMacro macro(solution, tr("Move Node"));
    // The command is given the sibling that is to follow the node. Going up, that is the one at
    // position - 1. Going down it is the one at position + 2, as position + 1 already follows.
    // With 4 children, position 1 targets child 3; position 2 has no such child, so the parent is
    // passed with the other code and the node goes last.
    if (delta < 0)
        solution->pushCommand(new moveNodeCommand(3, nodeFromItem(parentItem->child(position - 1)), node, hidden));
    else if (position + 2 >= count)
        solution->pushCommand(new moveNodeCommand(1, parent, node, hidden));
    else
        solution->pushCommand(new moveNodeCommand(3, nodeFromItem(parentItem->child(position + 2)), node, hidden));
    project->updateSelection();
    // The macro is closed and the panel unlocked before the parent is selected, so the panel is
    // refilled from the finished order.
    macro.end();
    panel()->setUpdateLocked(false);
    solution->selectNode(parent);
}
