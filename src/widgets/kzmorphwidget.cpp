/*
 * Shows the live morphs of one tag as rows of editors and turns what the user does there into
 * morph changes and undo commands. setMorphTag() either refreshes the rows or has rebuild() make
 * new ones and connect their editors. Each editor signal carries its own editor, and m_editors
 * leads from that to the morph. A value edit runs in two stages: onValueChanged() writes values
 * directly and gathers the other affected morphs in m_running, then onSpinEditingFinished()
 * records everything as commands and empties that list. Mouse presses on a name start a rename or
 * a drag.
 */
#include "widgets/kzmorphwidget.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kzdrag.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kzsolution.h"
#include "undo/kzmorphcommands.h"
#include "undo/kznodecommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzmorphdelegates.h"
#include "widgets/kzmorphlineedit.h"
#include "widgets/kzspinbox.h"
#include "schematic/kzgraphicsscene.h"

#include <QApplication>
#include <QDataStream>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Column 0 stores the morph's handle under this role; morphOfRow() and the panel's delegate both
// read it from there.
constexpr int kMorphRole = Qt::UserRole;

KZMeshNode *ownerMeshOf(const KZMorph *morph)
{
    return morph ? morph->ownerMesh() : nullptr;
}

} // namespace

kzmorphwidget::kzmorphwidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(3);
    setHeaderHidden(true);
    setMouseTracking(true);
    // With this policy Qt leaves context menu handling to the parent widget.
    setContextMenuPolicy(Qt::NoContextMenu);
    // No indentation is kept for a tree level, so the marker bar starts at the left edge of the
    // row.
    setIndentation(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameStyle(0);
    setLineWidth(0);
    setMinimumWidth(0);
    setColumnWidth(0, 20);
    setColumnWidth(1, 80);
    setColumnWidth(2, 80);
    setUniformRowHeights(true);
    setStyleSheet(QStringLiteral("QTreeWidget{background-color:") + palette().color(QPalette::Window).name()
                  + QStringLiteral(";}"));
    const int line = fontMetrics().height();
    header()->setDefaultSectionSize(line);
    header()->setMinimumSectionSize(line);
    header()->setMinimumWidth(line);
    // The marker column keeps its width while the name and value columns share what is left.
    header()->setSectionResizeMode(0, QHeaderView::Fixed);
    header()->setSectionResizeMode(1, QHeaderView::Stretch);
    header()->setSectionResizeMode(2, QHeaderView::Stretch);
    setItemDelegate(new morphWidgetDelegate(this));
    connect(this, &QTreeWidget::currentItemChanged, this, &kzmorphwidget::onCurrentItemChanged);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &kzmorphwidget::onItemDoubleClicked);
    connect(this, &QTreeWidget::itemClicked, this, &kzmorphwidget::onItemClicked);
}

kzmorphwidget::~kzmorphwidget() = default;

KZTagMorph *kzmorphwidget::morphTag() const
{
    return m_tag.data();
}

// Null both for a row out of range and for a row whose handle no longer resolves to a morph.
KZMorph *kzmorphwidget::morphOfRow(int row) const
{
    QTreeWidgetItem *item = topLevelItem(row);
    return item ? qobject_cast<KZMorph *>(KZNodeRegistry::resolve(item->data(0, kMorphRole).toULongLong())) : nullptr;
}

QLineEdit *kzmorphwidget::nameEditor(int row) const
{
    QTreeWidgetItem *item = topLevelItem(row);
    return item ? qobject_cast<QLineEdit *>(itemWidget(item, 1)) : nullptr;
}

KZDoubleSpinBox *kzmorphwidget::valueEditor(int row) const
{
    QTreeWidgetItem *item = topLevelItem(row);
    return item ? qobject_cast<KZDoubleSpinBox *>(itemWidget(item, 2)) : nullptr;
}

KZDoubleSpinBox *kzmorphwidget::spinBoxOf(const KZMorph *morph) const
{
    return m_spinBoxes.value(morph, nullptr);
}

// An unknown editor yields null, and so does one whose morph has been destroyed, because the map
// holds QPointers.
KZMorph *kzmorphwidget::morphOf(QObject *editor) const
{
    return m_editors.value(editor).data();
}

void kzmorphwidget::setMorphTag(KZTagMorph *tag)
{
    if (!tag) {
        // m_tag is reset last, so a current item change raised by clear() can still deselect the
        // old tag's morphs.
        clear();
        m_editors.clear();
        m_spinBoxes.clear();
        viewport()->update();
        m_tag = nullptr;
        return;
    }
    const QList<KZMorph *> live = tag->liveMorphs();
    // The rows are kept only if the tag, the number of live morphs and their order all match; one
    // swapped pair is enough for a rebuild.
    bool same = tag == m_tag && live.size() == topLevelItemCount();
    for (int i = 0; same && i < live.size(); ++i)
        same = morphOfRow(i) == live.at(i);
    if (!same) {
        rebuild(tag);
        return;
    }
    // Updating in place keeps the editors and the current row. Both are set without signals, so a
    // refresh is not taken for an edit by the user.
    for (int i = 0; i < live.size(); ++i) {
        KZMorph *morph = live.at(i);
        if (QLineEdit *edit = nameEditor(i); edit && edit->text() != morph->name()) {
            const QSignalBlocker blocker(edit);
            edit->setText(morph->name());
        }
        if (KZDoubleSpinBox *spin = spinBoxOf(morph))
            spin->setValueSilently(double(morph->value()));
    }
}

void kzmorphwidget::rebuild(KZTagMorph *tag)
{
    // While the panel's own signals are blocked, onCurrentItemChanged() does not run, neither for
    // clear() nor for the setCurrentItem() at the end. The selected flags are therefore reset by
    // hand in the loop.
    const QSignalBlocker blocker(this);
    clear();
    m_editors.clear();
    m_spinBoxes.clear();
    setMinimumWidth(3);
    for (KZMorph *morph : tag->liveMorphs()) {
        morph->setSelected(false);
        auto *item = new QTreeWidgetItem;
        item->setData(0, kMorphRole, QVariant::fromValue(morph->handle()));
        addTopLevelItem(item);

        auto *name = new KZMorphLineEdit;
        {
            const QSignalBlocker nameBlocker(name);
            name->setText(morph->name());
        }
        name->setFrame(false);
        // A disabled editor lets mouse events through to the tree, which is what makes clicks,
        // double clicks and drags on the name work. beginRename() enables it for the length of one
        // edit.
        name->setEnabled(false);
        name->setReadOnly(true);
        setItemWidget(item, 1, name);
        m_editors.insert(name, morph);
        connect(name, &QLineEdit::editingFinished, this, [this, name] { onNameEditingFinished(name); });

        auto *spin = new KZDoubleSpinBox;
        spin->setFrame(true);
        spin->setMinimumWidth(0);
        spin->setRange(0.0, 1.0);
        spin->setSingleStep(0.01);
        // Set before valueChanged is connected and without signals, so filling the row does not
        // count as the first step of an edit.
        spin->setValueSilently(double(morph->value()));
        setItemWidget(item, 2, spin);
        // Both editors of a row lead to the same morph; the spin box is also stored the other way
        // round for spinBoxOf().
        m_editors.insert(spin, morph);
        m_spinBoxes.insert(morph, spin);
        connect(spin, &QAbstractSpinBox::editingFinished, this, [this, spin] { onSpinEditingFinished(spin); });
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, spin](double d) { onValueChanged(spin, d); });
    }
    // Widgets inside the panel take the focus by a click only, not by tabbing. This has to follow
    // the loop so that the new editors are included.
    for (QWidget *child : findChildren<QWidget *>())
        child->setFocusPolicy(Qt::ClickFocus);
    setCurrentItem(nullptr);
    m_tag = tag;
}

// The selection logic runs through currentItemChanged, so asking for the row that is already
// current changes nothing. A morph without a row ends up as no current row.
void kzmorphwidget::setCurrentMorph(KZMorph *morph)
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (morph && morphOfRow(i) == morph) {
            setCurrentItem(topLevelItem(i));
            return;
        }
    }
    setCurrentItem(nullptr);
}

void kzmorphwidget::onCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    // Clearing every live morph of the tag first leaves the current row's morph as the only one
    // selected among them.
    if (m_tag) {
        for (KZMorph *morph : m_tag->liveMorphs())
            morph->setSelected(false);
    }
    if (current) {
        if (KZMorph *morph = morphOfRow(indexOfTopLevelItem(current))) {
            morph->setSelected(true);
            // The morph's block becomes current in the schematic.
            if (KZGraphicsScene *scene = projectSchematicScene())
                scene->setCurrentNode(morph);
        }
        // Column 0 is painted from the morph's selected flag, which the view does not watch. Two
        // different texts in a row make sure the item's data changes, and that repaints the
        // marker.
        current->setText(0, QStringLiteral(" "));
        current->setText(0, QString());
    }
    if (previous && previous != current) {
        if (KZMorph *morph = morphOfRow(indexOfTopLevelItem(previous)))
            morph->setSelected(false);
    }
}

void kzmorphwidget::onItemClicked(QTreeWidgetItem *item, int column)
{
    if (item && column == 1)
        setCurrentItem(item);
}

void kzmorphwidget::beginRename(QTreeWidgetItem *item)
{
    auto *edit = qobject_cast<QLineEdit *>(itemWidget(item, 1));
    if (!edit)
        return;
    // The editor has to be enabled before setFocus(), as a disabled widget cannot take the focus.
    edit->setEnabled(true);
    edit->setReadOnly(false);
    edit->setFocus();
}

void kzmorphwidget::onItemDoubleClicked(QTreeWidgetItem *item, int column)
{
    if (item && column == 1)
        beginRename(item);
}

void kzmorphwidget::onNameEditingFinished(QLineEdit *editor)
{
    KZMorph *morph = morphOf(editor);
    // After Return the editor still has the focus, and losing it here can report the end of the
    // edit again and re-enter this method. Comparing the text with the name below keeps a rename
    // that is already done from being pushed twice.
    editor->clearFocus();
    editor->setEnabled(false);
    editor->setReadOnly(true);
    KZSolution *solution = KZSolution::instance();
    if (morph && solution && editor->text() != morph->name())
        solution->pushCommand(new renameNodeCommand(morph, editor->text()));
}

void kzmorphwidget::onValueChanged(KZDoubleSpinBox *spin, double d)
{
    KZMorph *morph = morphOf(spin);
    if (!morph)
        return;
    const float value = float(d);
    // Morphs destroyed since the last step have become null entries and are dropped.
    m_running.removeAll(nullptr);
    // A filled list means the edit is under way: the gathered morphs just follow the new value and
    // their saved values stay as they were.
    if (!m_running.isEmpty()) {
        for (KZMorph *other : qAsConst(m_running)) {
            if (KZMeshNode *mesh = ownerMeshOf(other)) {
                other->setValue(value);
                mesh->setDirty(KZMeshNode::DirtyGeometry);
            }
        }
    } else if (morph->ownerTag()) {
        // The first step of an edit picks up the same-named morphs of the other selected morph tags.
        for (KZNode *node : selectedSameTypeNodes(morph->ownerTag())) {
            auto *tag = qobject_cast<KZTagMorph *>(node);
            if (!tag || tag->isDeleted())
                continue;
            bool changed = false;
            for (KZMorph *other : tag->liveMorphs()) {
                if (other->name() != morph->name() || m_running.contains(other))
                    continue;
                // The saved value must be taken before the new one is written, as it becomes the
                // old value of the undo command. If another morph goes from 0.2 over 0.3 to 0.5,
                // the commit records 0.2 to 0.5.
                other->setSavedValue(other->value());
                other->setValue(value);
                m_running << other;
                changed = true;
            }
            // The mesh is marked once per tag, and only if one of its morphs was changed.
            if (KZMeshNode *mesh = qobject_cast<KZMeshNode *>(tag->owner()); changed && mesh)
                mesh->setDirty(KZMeshNode::DirtyGeometry);
        }
    }
    morph->setValue(value);
    if (KZMeshNode *mesh = ownerMeshOf(morph))
        mesh->setDirty(KZMeshNode::DirtyGeometry);
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

void kzmorphwidget::onSpinEditingFinished(KZDoubleSpinBox *spin)
{
    KZMorph *morph = morphOf(spin);
    KZMeshNode *mesh = ownerMeshOf(morph);
    KZSolution *solution = KZSolution::instance();
    if (!morph || !mesh || !solution)
        return;
    // The edited morph takes its old value from the spin box, while the gathered ones use the
    // value saved at the first step.
    const float newValue = float(spin->value());
    const float oldValue = float(spin->lastValue());
    KZUndoMacro macro(solution, tr("Edit MorphNode"));
    m_running.removeAll(nullptr);
    for (KZMorph *other : qAsConst(m_running)) {
        KZMeshNode *otherMesh = ownerMeshOf(other);
        if (!otherMesh)
            continue;
        // The value command stands between two redraw commands, so one of them follows it in
        // either direction, as undo takes the steps backwards.
        solution->pushCommand(new redrawTagCommand(otherMesh));
        solution->pushCommand(new editMorphValueCommand(otherMesh, other, other->savedValue(), newValue));
        solution->pushCommand(new redrawTagCommand(otherMesh));
        otherMesh->setDirty(KZMeshNode::DirtyGeometry);
    }
    solution->pushCommand(new redrawTagCommand(mesh));
    solution->pushCommand(new editMorphValueCommand(mesh, morph, oldValue, newValue));
    solution->pushCommand(new redrawTagCommand(mesh));
    macro.end();
    mesh->setDirty(KZMeshNode::DirtyGeometry);
    // An empty list makes the next value change gather the morphs afresh, with new saved values.
    m_running.clear();
    // The committed value is the spin box's new starting point.
    spin->setValueSilently(double(morph->value()));
}

void kzmorphwidget::mousePressEvent(QMouseEvent *event)
{
    QTreeWidgetItem *item = itemAt(event->pos());
    const bool onName = item && columnAt(event->pos().x()) == 1;
    // Any press forgets the previous one, so only a left press on a name can lead to a drag.
    m_pressPos = QPoint();
    m_pressedItem = nullptr;
    if (onName && event->button() == Qt::LeftButton) {
        m_pressPos = event->pos();
        m_pressedItem = item;
    } else if (onName && event->button() == Qt::MiddleButton) {
        beginRename(item);
    }
    // The base still gets the press, so a drag or rename does not replace its normal handling.
    QTreeWidget::mousePressEvent(event);
}

void kzmorphwidget::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && m_pressedItem && !m_pressPos.isNull()
        && (event->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        KZMorph *morph = morphOfRow(indexOfTopLevelItem(m_pressedItem));
        // The press is forgotten before the drag starts, so later moves cannot start a second one
        // from it.
        m_pressPos = QPoint();
        m_pressedItem = nullptr;
        if (morph)
            startDrag(morph);
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void kzmorphwidget::startDrag(KZMorph *morph)
{
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        // The cast selects the stream operator for a node pointer, so the receiving side has to
        // read a node and cast it to a morph itself.
        stream << static_cast<const KZNode *>(morph);
    }
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("application/kzmorph"), payload);
    auto *drag = new KZDrag(this);
    drag->setMimeData(mime);

    QFont bold = font();
    bold.setBold(true);
    const QRect bounds = QFontMetrics(bold).boundingRect(morph->name());
    // An empty name can give an empty rectangle; at least one pixel each way keeps the pixmap
    // valid for the painter.
    QPixmap pixmap(qMax(1, bounds.width()), qMax(1, bounds.height()));
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the drag.
        QPainter painter(&pixmap);
        painter.setFont(bold);
        QColor color = palette().color(QPalette::BrightText);
        color.setAlpha(224);
        painter.setPen(color);
        painter.drawText(pixmap.rect(), Qt::AlignLeft | Qt::AlignTop, morph->name());
    }
    drag->setPixmap(pixmap);
    QPixmap cursor(6, 6);
    cursor.fill(Qt::transparent);
    drag->setDragCursor(cursor, Qt::CopyAction);
    drag->setHotSpot(QPoint(2, 6));
    m_drag = drag;
    runDrag(drag);
}

void kzmorphwidget::runDrag(KZDrag *drag)
{
    drag->startEx(Qt::MoveAction);
}
