/*
 * Edits the model's texts and the project's display frames with their bones and morphs. Selecting
 * a frame row runs refresh, which rebuilds the item list from that frame; selecting an item row
 * then fills the panel combo if the item is a morph. Rows hold only addresses, which are looked up
 * again among the project's frames or the current frame's records before use. Apart from creating
 * a frame, changes go to the solution as undo commands, and refresh brings the widgets back in
 * line with the project. The current frame, the current item and the frame being renamed are the
 * state these steps share.
 */
#include "ui/kzsetupwidget.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzdisplaycommands.h"
#include "undo/kzmorphcommands.h"
#include "undo/kznodecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzdraggedlistwidget.h"
#include "widgets/kzplaintextedit.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>

namespace {

// Turns a pointer into the number kept in a row's Qt::UserRole. It serves as a key to compare with
// and is not turned back into a pointer here, so a row that outlived its object simply finds no
// match.
quint64 setupAddressOf(const void *pointer)
{
    return quint64(quintptr(pointer));
}

void setupIllegalNodes()
{
    qDebug("illegal nodes.");
}

// A container node the project holds that is not flagged deleted.
bool setupHeldLive(const KZProject *project, const KZNode *node)
{
    // qobject_cast gives null for a null node as well as for another type, so callers may pass an
    // owner they have not tested.
    const auto *container = qobject_cast<const KZContainerNode *>(node);
    return project && container && project->contains(container) && !container->isDeleted();
}

// Whether an entry of a frame is shown in the item list: the record is in use and the bone's
// skeleton, or the morph's tag and its owner, still exist.
bool setupListable(const KZDisplayItem *record)
{
    if (!record || record->deleted || record->removed)
        return false;
    // A record can outlast its node; the cast then yields null and the record is left out of the
    // list.
    auto *node = qobject_cast<KZContainerNode *>(record->node.data());
    if (!node || node->isDeleted())
        return false;
    // A morph depends on two further objects, its tag and the tag's owner. Each is checked with
    // isLive before its deleted flag is read, because the registry can answer for a pointer whose
    // object is gone, while reading the flag needs a living one.
    if (node->nodeType() == N_MORPH) {
        const KZTagMorph *tag = static_cast<KZMorph *>(node)->ownerTag();
        if (!tag || !KZNodeRegistry::isLive(tag) || tag->isDeleted())
            return false;
        auto *owner = qobject_cast<KZContainerNode *>(tag->owner());
        return owner && KZNodeRegistry::isLive(owner) && !owner->isDeleted();
    }
    if (node->nodeType() == N_BONE) {
        auto *container = qobject_cast<KZContainerNode *>(static_cast<KZBone *>(node)->ctrlContainer());
        return container && KZNodeRegistry::isLive(container) && !container->isDeleted();
    }
    return true;
}

} // namespace

kzsetupwidget::kzsetupwidget(QWidget *parent)
    : KZDockWidget(parent)
{
    setObjectName(QStringLiteral("setupWidget"));
    // The title keeps the catalogue entry the bare dock had.
    setWindowTitle(QCoreApplication::translate("setupWidget", "setupWidget"));
    resize(416, 283);
    setMinimumSize(200, 122);
    buildForm();
    setTitleBarWidget(new KZDockWidgetTitleBar(this, true));
    setAcceptDrops(true);
    // Japanese is the language checked at the start, and the English fields lie in the same grid
    // cells, so they must begin hidden or the two would overlap.
    m_infoNameEnglish->hide();
    m_infoCommentEnglish->hide();
    m_renameByReturn = true;

    // Renaming in the frame list is followed through the delegate: commitData arrives for an
    // accepted edit only, closeEditor for a cancelled one too. That is why the rename sits in the
    // first slot and the clean-up in the second.
    auto *delegate = m_frames->itemDelegate();
    connect(delegate, &QAbstractItemDelegate::commitData, this, &kzsetupwidget::onCommitData);
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, &kzsetupwidget::onCloseEditor);
    connect(m_frames, &QListWidget::itemSelectionChanged, this, &kzsetupwidget::onItemSelectionChanged);
    connect(m_items, &QListWidget::itemSelectionChanged, this, &kzsetupwidget::onSubItemSelectionChanged);
    // Both lists share these slots, which use sender() to tell them apart. Calling the slots
    // directly, without a signal, would make them do nothing or take the wrong branch.
    for (KZDraggedListWidget *list : {m_frames, m_items}) {
        connect(list, &KZDraggedListWidget::onContextMenu, this, &kzsetupwidget::onContextMenu);
        connect(list, &KZDraggedListWidget::onDropEvent, this, &kzsetupwidget::onDropEvent);
    }
    connect(m_frames, &KZDraggedListWidget::onKeyPressEvent, this, &kzsetupwidget::onKeyPressEvent);
    connect(m_frames, &KZDraggedListWidget::onMousePressEvent, this, &kzsetupwidget::onMousePressEvent);
    connect(m_items, &KZDraggedListWidget::onDragEnterEvent, this, &kzsetupwidget::onDragEnterEvent);
    connect(m_items, &KZDraggedListWidget::onDragLeaveEvent, this, &kzsetupwidget::onDragLeaveEvent);
    connect(m_items, &KZDraggedListWidget::onDragMoveEvent, this, &kzsetupwidget::onDragMoveEvent);
    connect(m_frameName, &QLineEdit::editingFinished, this, &kzsetupwidget::onEditingFinished);
    // clicked is sent for user clicks only, so checking a radio button from code does not switch
    // the visible fields; such code has to call onLangChanged itself.
    connect(m_japanese, &QRadioButton::clicked, this, &kzsetupwidget::onLangChanged);
    connect(m_english, &QRadioButton::clicked, this, &kzsetupwidget::onLangChanged);
    connect(m_infoName, &QLineEdit::editingFinished, this, &kzsetupwidget::onInfoEditingFinished);
    connect(m_infoNameEnglish, &QLineEdit::editingFinished, this, &kzsetupwidget::onInfoEditingFinished);
    connect(m_infoComment, &KZPlainTextEdit::editingFinished, this, &kzsetupwidget::onInfoEditingFinished);
    connect(m_infoCommentEnglish, &KZPlainTextEdit::editingFinished, this, &kzsetupwidget::onInfoEditingFinished);
    connect(m_morphCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &kzsetupwidget::onCurrentIndexChanged);

    m_frameName->setText(tr("not selected."));
    m_frameName->setEnabled(false);
    m_morphCombo->setEnabled(false);
}

kzsetupwidget::~kzsetupwidget() = default;

void kzsetupwidget::buildForm()
{
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *contents = new QWidget(scroll);
    auto *outer = new QGridLayout(contents);
    outer->setContentsMargins(2, 2, 2, 2);

    m_tabs = new QTabWidget(contents);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    outer->addWidget(m_tabs, 0, 0);

    // Information page: the language switch and the two texts, each language in the same cells.
    auto *information = new QWidget(m_tabs);
    information->setObjectName(QStringLiteral("tabWidgetPage16"));
    auto *infoGrid = new QGridLayout(information);
    auto *langRow = new QHBoxLayout;
    m_japanese = new QRadioButton(tr("Japanese"), information);
    m_japanese->setObjectName(QStringLiteral("lang_radio0"));
    m_japanese->setChecked(true);
    m_english = new QRadioButton(tr("English"), information);
    m_english->setObjectName(QStringLiteral("lang_radio1"));
    langRow->addWidget(m_japanese);
    langRow->addWidget(m_english);
    langRow->addStretch();
    infoGrid->addLayout(langRow, 0, 0, 1, 2);
    infoGrid->addWidget(new QLabel(tr("ModelName"), information), 1, 0);
    m_infoName = new QLineEdit(information);
    m_infoName->setObjectName(QStringLiteral("info_Line0"));
    m_infoNameEnglish = new QLineEdit(information);
    m_infoNameEnglish->setObjectName(QStringLiteral("info_Line1"));
    infoGrid->addWidget(m_infoName, 1, 1);
    infoGrid->addWidget(m_infoNameEnglish, 1, 1);
    auto *commentLabel = new QLabel(tr("Comment"), information);
    commentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    infoGrid->addWidget(commentLabel, 2, 0);
    m_infoComment = new KZPlainTextEdit(information);
    m_infoComment->setObjectName(QStringLiteral("info_Text0"));
    m_infoCommentEnglish = new KZPlainTextEdit(information);
    m_infoCommentEnglish->setObjectName(QStringLiteral("info_Text1"));
    infoGrid->addWidget(m_infoComment, 2, 1);
    infoGrid->addWidget(m_infoCommentEnglish, 2, 1);
    infoGrid->setColumnStretch(1, 1);
    m_tabs->addTab(information, tr("Information"));

    // Display page: the frame name, the frame list and the item list of the current frame.
    auto *display = new QWidget(m_tabs);
    display->setObjectName(QStringLiteral("tabWidgetPage17"));
    auto *grid = new QGridLayout(display);
    auto *itemsLabel = new QLabel(tr("Items"), display);
    itemsLabel->setObjectName(QStringLiteral("label_3"));
    itemsLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(itemsLabel, 1, 1);
    m_frameName = new QLineEdit(display);
    m_frameName->setObjectName(QStringLiteral("disp_Line0"));
    grid->addWidget(m_frameName, 1, 2);
    auto *displayLabel = new QLabel(tr("Display"), display);
    displayLabel->setObjectName(QStringLiteral("label_4"));
    displayLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(displayLabel, 2, 0);
    m_frames = new KZDraggedListWidget(display);
    m_frames->setObjectName(QStringLiteral("disp_NodeList"));
    m_items = new KZDraggedListWidget(display);
    m_items->setObjectName(QStringLiteral("disp_ItemList"));
    for (KZDraggedListWidget *list : {m_frames, m_items}) {
        // With no edit triggers Qt opens no editor by itself. Renaming starts only in
        // openFrameEditor, which can then record the frame before the editor appears.
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setDragDropMode(QAbstractItemView::DropOnly);
        list->setDefaultDropAction(Qt::MoveAction);
        list->setAlternatingRowColors(false);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    m_frames->setDragEnabled(false);
    m_frames->setDragDropOverwriteMode(false);
    m_frames->setProperty("showDropIndicator", true);
    m_items->setSelectionRectVisible(false);
    grid->addWidget(m_frames, 2, 1);
    grid->addWidget(m_items, 2, 2);
    m_morphCombo = new KZComboBox(display);
    m_morphCombo->setObjectName(QStringLiteral("morph_combo"));
    grid->addWidget(m_morphCombo, 3, 2);
    grid->setRowStretch(2, 1);
    m_tabs->addTab(display, tr("Display"));
    m_tabs->setCurrentWidget(display);

    scroll->setWidget(contents);
    setWidget(scroll);
    // Has to follow the creation of all the form's widgets, since findChildren returns only those
    // present. The title bar is set after buildForm and is not reached.
    for (QWidget *child : findChildren<QWidget *>())
        child->setFocusPolicy(Qt::ClickFocus);
}

QListWidget *kzsetupwidget::displayNodeList() const
{
    return m_frames;
}

QListWidget *kzsetupwidget::displayItemList() const
{
    return m_items;
}

// The frame is remembered by handle and resolved on each call, so callers hold no frame pointer
// between events and must be ready for null.
KZDisplayNode *kzsetupwidget::currentFrame() const
{
    return KZNodeRegistry::resolveAs<KZDisplayNode>(m_currentFrame);
}

// Finds the frame by walking the project's own list, so a row whose frame has left the project
// gives null. A frame flagged deleted can still be returned; refresh and onMenuDelete test that
// flag themselves.
KZDisplayNode *kzsetupwidget::frameOfRow(const QListWidgetItem *row) const
{
    if (!row)
        return nullptr;
    const quint64 address = row->data(Qt::UserRole).toULongLong();
    if (const KZProject *project = KZProject::instance()) {
        for (KZDisplayNode *frame : project->displayNodes()) {
            if (frame && setupAddressOf(frame) == address && KZNodeRegistry::isLive(frame))
                return frame;
        }
    }
    return nullptr;
}

// Searches the records of the current frame only. m_currentFrame must therefore be set before item
// rows are added or selected, which is the order refresh keeps.
KZDisplayItem *kzsetupwidget::recordOfRow(const QListWidgetItem *row) const
{
    const KZDisplayNode *frame = currentFrame();
    if (!frame || !row)
        return nullptr;
    const quint64 address = row->data(Qt::UserRole).toULongLong();
    for (KZDisplayItem *record : frame->items()) {
        if (record && setupAddressOf(record) == address)
            return record;
    }
    return nullptr;
}

// Rebuilds the display page from the selected frame row and brings all texts up to date. It runs
// on each frame selection and also from pushed commands, so it must cope with frames and records
// that have just been deleted. While the project is clearing it does nothing, as the frames it
// would read are being taken down.
void kzsetupwidget::refresh()
{
    const KZProject *project = KZProject::instance();
    if (!project || project->isClearing())
        return;

    // The texts are compared first because setting them, even to the same value, would move the
    // cursor and drop the field's own undo history.
    if (m_infoName->text() != project->modelName())
        m_infoName->setText(project->modelName());
    if (m_infoComment->toPlainText() != project->comment())
        m_infoComment->setPlainText(project->comment());
    if (m_infoNameEnglish->text() != project->modelNameEnglish())
        m_infoNameEnglish->setText(project->modelNameEnglish());
    if (m_infoCommentEnglish->toPlainText() != project->commentEnglish())
        m_infoCommentEnglish->setPlainText(project->commentEnglish());

    // Reset before the item list is emptied, so that a selection signal sent by the clearing finds
    // no frame and no record.
    m_currentFrame = 0;
    QList<QListWidgetItem *> selected;
    // A hidden row can still be selected; it does not count, and if nothing else is selected the
    // page shows "not selected.".
    for (QListWidgetItem *row : m_frames->selectedItems()) {
        if (!row->isHidden())
            selected.append(row);
    }
    // With live signals: a selected item row resets the current item and the combo.
    m_items->clear();
    m_frameName->clear();

    if (selected.isEmpty()) {
        m_frameName->setText(tr("not selected."));
        m_frameName->setEnabled(false);
    } else {
        m_frameName->setEnabled(true);
        if (KZDisplayNode *frame = frameOfRow(selected.first()); frame && !frame->isDeleted()) {
            // Set before the first row is added: selecting a row below calls
            // onSubItemSelectionChanged, which needs the frame to find the record.
            m_currentFrame = frame->handle();
            m_frameName->setText(frame->name());
            for (int i = 0; i < frame->itemCount(); ++i) {
                KZDisplayItem *record = frame->item(i);
                // Skipped records make row numbers differ from record indexes. With records A, B
                // and C where B is deleted, the rows are A and C, so row 1 is C although item(1)
                // is B. Use the row's stored address, not its number.
                if (!setupListable(record))
                    continue;
                auto *row = new QListWidgetItem(static_cast<KZContainerNode *>(record->node.data())->name());
                row->setData(Qt::UserRole, QVariant::fromValue<quint64>(setupAddressOf(record)));
                m_items->addItem(row);
                // Matches only if m_currentItem survived the clearing above. With live signals a
                // selected row has reset it to null by now; onCurrentIndexChanged blocks the
                // list's signals so that its morph is selected again here.
                if (record == m_currentItem)
                    row->setSelected(true);
            }
        }
    }
    // m_currentItem is a plain pointer and is kept only while the current frame still lists the
    // record; otherwise it could point at one that no longer belongs to the frame.
    if (!currentFrame() || !currentFrame()->items().contains(m_currentItem))
        m_currentItem = nullptr;

    // Covers all rows, not just the selected one, since a rename or its undo may concern another
    // frame. Rows without a matching frame keep their text.
    for (int i = 0; i < m_frames->count(); ++i) {
        QListWidgetItem *row = m_frames->item(i);
        if (const KZDisplayNode *frame = frameOfRow(row); frame && row->text() != frame->name())
            row->setText(frame->name());
    }
}

void kzsetupwidget::clear()
{
    m_currentFrame = 0;
    m_currentItem = nullptr;
    // Forgetting the edited frame makes a late commit from an open row editor find no frame, so it
    // renames nothing.
    m_editedFrame = 0;
    {
        // With live signals, emptying a list with a selected frame would run refresh in the middle
        // of the clearing and write the project's texts back into the fields.
        const QSignalBlocker frames(m_frames);
        const QSignalBlocker items(m_items);
        m_frames->clear();
        m_items->clear();
    }
    {
        const QSignalBlocker combo(m_morphCombo);
        m_morphCombo->clear();
        m_morphCombo->setEnabled(false);
    }
    m_infoName->clear();
    m_infoNameEnglish->clear();
    m_infoComment->clear();
    m_infoCommentEnglish->clear();
    m_frameName->setText(tr("not selected."));
    m_frameName->setEnabled(false);
}

void kzsetupwidget::onItemSelectionChanged()
{
    refresh();
}

// Only a morph becomes the current item. For a bone, or with nothing selected, the combo stays
// empty and disabled and m_currentItem stays null.
void kzsetupwidget::onSubItemSelectionChanged()
{
    m_currentItem = nullptr;
    // Blocked because filling a combo changes its index. For a morph on panel 3, the first addItem
    // makes index 0 current, which would reach onCurrentIndexChanged and push a command moving the
    // morph to panel 0.
    m_morphCombo->blockSignals(true);
    m_morphCombo->clear();
    m_morphCombo->setEnabled(false);
    const QList<QListWidgetItem *> selected = m_items->selectedItems();
    KZDisplayItem *record = selected.isEmpty() ? nullptr : recordOfRow(selected.first());
    auto *morph = record ? qobject_cast<KZMorph *>(record->node.data()) : nullptr;
    if (!morph)
        return;
    // The order is the panel number itself: 0 is "NULL", 2 is "LeftTop", 4 is "RightBottom". The
    // index is set from panelNumber and handed back as the new number, so reordering the names
    // would reassign panels. QT_TR_NOOP marks the texts for translation, and tr translates them
    // when they are added.
    const char *const panels[] = {QT_TR_NOOP("NULL"), QT_TR_NOOP("LeftBottom"), QT_TR_NOOP("LeftTop"),
                                  QT_TR_NOOP("RightTop"), QT_TR_NOOP("RightBottom")};
    for (int i = 0; i < 5; ++i)
        m_morphCombo->addItem(tr(panels[i]), i);
    m_morphCombo->setCurrentIndex(morph->panelNumber());
    m_morphCombo->setEnabled(true);
    m_morphCombo->blockSignals(false);
    m_currentItem = record;
}

void kzsetupwidget::onContextMenu(QPoint p)
{
    // The menu lives on the stack and owns its actions. onMenuDelete reads its sender, so the
    // action has to be triggered before this function returns.
    QMenu menu(this);
    if (sender() == m_frames) {
        QAction *create = menu.addAction(tr("Create"));
        create->setObjectName(QStringLiteral("setupWidgetCreate"));
        connect(create, &QAction::triggered, this, &kzsetupwidget::onMenuCreate);
        if (m_frames->itemAt(p)) {
            QAction *remove = menu.addAction(tr("Delete"));
            remove->setObjectName(QStringLiteral("setupWidgetDelete"));
            // The action's data tells onMenuDelete which list was meant: true for frames, false
            // for items of the current frame.
            remove->setData(true);
            connect(remove, &QAction::triggered, this, &kzsetupwidget::onMenuDelete);
        }
    } else if (sender() == m_items) {
        if (!m_items->itemAt(p))
            return;
        QAction *remove = menu.addAction(tr("Delete"));
        remove->setObjectName(QStringLiteral("setupWidgetDelete"));
        remove->setData(false);
        connect(remove, &QAction::triggered, this, &kzsetupwidget::onMenuDelete);
    } else {
        return;
    }
    if (QAction *chosen = KZDialogService::instance()->execMenu(menu, QCursor::pos()))
        chosen->trigger();
}

// The frame is added to the project directly, with no command pushed here. Its row is looked up
// afterwards; selecting it already refreshes through the selection signal, and the closing refresh
// covers the case where no row was found.
void kzsetupwidget::onMenuCreate()
{
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    auto *frame = new KZDisplayNode;
    project->addNode(frame);
    if (QListWidgetItem *row = displayListItem(m_frames, frame))
        m_frames->setCurrentItem(row, QItemSelectionModel::ClearAndSelect);
    refresh();
}

void kzsetupwidget::onMenuDelete()
{
    auto *action = qobject_cast<QAction *>(sender());
    KZSolution *solution = KZSolution::instance();
    if (!action || !solution)
        return;
    if (action->data().toBool()) {
        // The frames are gathered before the first command is pushed, because a push can refresh
        // the lists and change the rows and the selection being walked.
        QList<KZDisplayNode *> frames;
        for (QListWidgetItem *row : m_frames->selectedItems()) {
            if (KZDisplayNode *frame = frameOfRow(row); frame && !frame->isDeleted())
                frames.append(frame);
        }
        if (frames.isEmpty())
            return;
        // The macro lasts until the return and groups one command per frame into one undo step.
        // The empty case has left before this point, so no empty step is recorded.
        KZUndoMacro macro(solution, tr("Remove DisplayNode"));
        for (KZDisplayNode *frame : frames)
            solution->pushCommand(new removeDisplayNodeCommand(frame));
        return;
    }
    KZDisplayNode *frame = currentFrame();
    // Records are collected instead of rows: a refresh during the first push clears the item list
    // and deletes its rows, while the loop below still needs the later entries.
    QList<KZDisplayItem *> records;
    for (QListWidgetItem *row : m_items->selectedItems()) {
        if (KZDisplayItem *record = recordOfRow(row))
            records.append(record);
    }
    if (!frame || records.isEmpty())
        return;
    KZUndoMacro macro(solution, tr("Remove DisplayItem"));
    for (KZDisplayItem *record : records)
        solution->pushCommand(new removeDisplayItemCommand(frame, record));
}

// Returns the dragged bone or morph if it may join a frame, else null. The bone format is tested
// first and decides alone, so data carrying both formats is never tried as a morph. Beyond the
// node itself, the container it hangs on must be held by the project and not deleted, which keeps
// out nodes that do not belong to this project.
KZNode *kzsetupwidget::droppableNode(const QMimeData *data)
{
    const KZProject *project = KZProject::instance();
    if (!data || !project)
        return nullptr;
    if (data->hasFormat(boneMimeType())) {
        auto *bone = qobject_cast<KZBone *>(nodeFromMimeData(data, boneMimeType()));
        if (bone && bone->nodeType() == N_BONE && !bone->isDeleted() && setupHeldLive(project, bone->ctrlContainer()))
            return bone;
        return nullptr;
    }
    if (data->hasFormat(morphMimeType())) {
        auto *morph = qobject_cast<KZMorph *>(nodeFromMimeData(data, morphMimeType()));
        if (!morph || morph->nodeType() != N_MORPH || morph->isDeleted())
            return nullptr;
        const KZTagMorph *tag = morph->ownerTag();
        if (!tag || !KZNodeRegistry::isLive(tag) || tag->isDeleted())
            return nullptr;
        return setupHeldLive(project, tag->owner()) ? morph : nullptr;
    }
    return nullptr;
}

// The node's type must match the format it was dropped as, and containsBone is asked for morphs as
// well as bones; if it reports the node as present, nothing is pushed. The record is created only
// after all tests have passed, so a refused drop leaves none behind.
void kzsetupwidget::dropNode(KZNode *node, int type)
{
    KZDisplayNode *frame = currentFrame();
    KZSolution *solution = KZSolution::instance();
    if (!frame || !solution || !node || int(node->nodeType()) != type || frame->containsBone(node))
        return;
    auto *record = new KZDisplayItem;
    record->node = node;
    solution->pushCommand(new addDisplayItemCommand(frame, record));
}

// Handles two kinds of drop. A node from elsewhere becomes a new record of the current frame,
// while a row moved within a list becomes a command carrying the list's new order.
void kzsetupwidget::onDropEvent(QDropEvent *event)
{
    const QMimeData *data = event ? event->mimeData() : nullptr;
    if (!data)
        return;
    const bool bone = data->hasFormat(boneMimeType());
    if (bone || data->hasFormat(morphMimeType())) {
        // Bones and morphs land on the item list only, and only on a frame.
        if (sender() != m_items || !currentFrame())
            return;
        KZNode *node = droppableNode(data);
        if (!node) {
            setupIllegalNodes();
            return;
        }
        dropNode(node, bone ? N_BONE : N_MORPH);
        return;
    }
    // A row moved inside one of the lists (the list has moved it already).
    auto *list = qobject_cast<KZDraggedListWidget *>(sender());
    KZSolution *solution = KZSolution::instance();
    KZDisplayNode *frame = currentFrame();
    // A current frame is required for reordering the frame list too, not just the item list.
    // isOwnPayload turns away rows that were dragged in from somewhere else.
    if (!list || !solution || !frame || !list->isOwnPayload(data))
        return;
    // The whole list is passed in its order after the move. Dragging C to the top of A, B, C gives
    // C, A, B, hidden rows included.
    QList<QListWidgetItem *> rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i));
    if (list == m_frames)
        solution->pushCommand(new moveDisplayNodeCommand(KZProject::instance(), rows));
    else
        solution->pushCommand(new moveDisplayItemCommand(frame, rows));
}

// Looks at the format only; whether the node itself is acceptable is decided at the drop, in
// droppableNode.
void kzsetupwidget::onDragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event ? event->mimeData() : nullptr;
    if (data && (data->hasFormat(boneMimeType()) || data->hasFormat(morphMimeType())))
        event->acceptProposedAction();
}

// Entering a drag stores nothing, so leaving has nothing to take back.
void kzsetupwidget::onDragLeaveEvent(QDragLeaveEvent *event)
{
    (void)event;
}

// Qt asks again as the drag moves, so the test made on entering is repeated here.
void kzsetupwidget::onDragMoveEvent(QDragMoveEvent *event)
{
    const QMimeData *data = event ? event->mimeData() : nullptr;
    if (data && (data->hasFormat(boneMimeType()) || data->hasFormat(morphMimeType())))
        event->acceptProposedAction();
}

// Accepts null, because onCloseEditor may find no row for the frame any more.
void kzsetupwidget::setFrameRowEditable(QListWidgetItem *row, bool editable)
{
    if (!row)
        return;
    const Qt::ItemFlags flags = row->flags();
    row->setFlags(editable ? flags | Qt::ItemIsEditable : flags & ~Qt::ItemIsEditable);
}

// The editable flag is set only while an editor is open, so finding it already set means this row
// is being edited and the call is ignored. It has to be set before editItem, since Qt refuses to
// edit a row without it; onCloseEditor removes it again.
void kzsetupwidget::openFrameEditor(QListWidgetItem *row)
{
    KZDisplayNode *frame = frameOfRow(row);
    if (!frame || (row->flags() & Qt::ItemIsEditable))
        return;
    m_editedFrame = frame->handle();
    setFrameRowEditable(row, true);
    m_frames->editItem(row);
}

// Only the main Return key without modifiers starts a rename; the keypad's Enter is a different
// key code in Qt and is ignored.
void kzsetupwidget::onKeyPressEvent(QKeyEvent *event)
{
    if (!m_renameByReturn || !event || event->key() != Qt::Key_Return || event->modifiers() != Qt::NoModifier)
        return;
    openFrameEditor(m_frames->currentItem());
}

void kzsetupwidget::onMousePressEvent(QMouseEvent *event)
{
    if (!event || event->button() != Qt::MiddleButton)
        return;
    // The row must have been selected before the click, so a middle click on another row opens no
    // editor.
    QListWidgetItem *row = m_frames->itemAt(event->pos());
    if (row && row->isSelected())
        openFrameEditor(row);
}

void kzsetupwidget::onCommitData(QWidget *editor)
{
    // The editor's text is taken only when the edit is accepted (Return, or the focus leaving);
    // Escape closes the editor without this call, so cancelling renames nothing.
    auto *line = qobject_cast<QLineEdit *>(editor);
    // Taken from the handle stored when the editor opened, not from currentFrame, as the selection
    // may have moved on by the time the edit is committed.
    auto *frame = KZNodeRegistry::resolveAs<KZDisplayNode>(m_editedFrame);
    KZSolution *solution = KZSolution::instance();
    if (!line || !frame || frame->isDeleted() || !solution || line->text() == frame->name())
        return;
    solution->pushCommand(new renameNodeCommand(frame, line->text()));
}

void kzsetupwidget::onCloseEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    (void)editor;
    (void)hint;
    // Resolved before the handle is reset, since the row is found through the frame. This slot is
    // the one place where an ended edit gives up the handle, which is why the commit must come
    // first.
    auto *frame = KZNodeRegistry::resolveAs<KZDisplayNode>(m_editedFrame);
    m_editedFrame = 0;
    QListWidgetItem *row = displayListItem(m_frames, frame);
    setFrameRowEditable(row, false);
    // A cancelled edit leaves the row's text as the frame's name.
    if (row && frame && row->text() != frame->name())
        row->setText(frame->name());
}

// editingFinished comes on Return and again when the focus leaves; after the first rename the
// names agree and the second call pushes nothing. Without a current frame it returns early, so the
// text "not selected." can never become a name.
void kzsetupwidget::onEditingFinished()
{
    KZDisplayNode *frame = currentFrame();
    KZSolution *solution = KZSolution::instance();
    if (!frame || frame->isDeleted() || !solution || frame->name() == m_frameName->text())
        return;
    solution->pushCommand(new renameDisplayNodeCommand(frame, m_frameName->text()));
}

// Only the visibility changes. The hidden fields keep their text, and refresh updates both
// languages, so switching needs no reload.
void kzsetupwidget::onLangChanged()
{
    const bool japanese = m_japanese->isChecked();
    m_infoName->setVisible(japanese);
    m_infoComment->setVisible(japanese);
    m_infoNameEnglish->setVisible(!japanese);
    m_infoCommentEnglish->setVisible(!japanese);
}

void kzsetupwidget::onInfoEditingFinished()
{
    KZProject *project = KZProject::instance();
    KZSolution *solution = KZSolution::instance();
    if (!project || !solution)
        return;
    QString text;
    QString current;
    // Tells the command which text to change: 0 is the name, 1 the comment, 2 the English name, 3
    // the English comment. It stays -1 for any other sender, and nothing is pushed.
    int which = -1;
    if (sender() == m_infoName) {
        which = 0;
        text = m_infoName->text();
        current = project->modelName();
    } else if (sender() == m_infoComment) {
        which = 1;
        text = m_infoComment->toPlainText();
        current = project->comment();
    } else if (sender() == m_infoNameEnglish) {
        which = 2;
        text = m_infoNameEnglish->text();
        current = project->modelNameEnglish();
    } else if (sender() == m_infoCommentEnglish) {
        which = 3;
        text = m_infoCommentEnglish->toPlainText();
        current = project->commentEnglish();
    }
    if (which < 0 || text == current)
        return;
    solution->pushCommand(new renameKZPNodeCommand(project, text, which));
}

// Pushes the panel chosen for the selected morph. For a morph on panel 1, choosing "RightTop"
// pushes index 3, while choosing its present panel again pushes nothing. An index of -1, sent when
// a combo becomes empty, is ignored.
void kzsetupwidget::onCurrentIndexChanged(int index)
{
    const QList<QListWidgetItem *> selected = m_items->selectedItems();
    KZDisplayItem *record = selected.isEmpty() ? nullptr : recordOfRow(selected.first());
    auto *morph = record ? qobject_cast<KZMorph *>(record->node.data()) : nullptr;
    KZSolution *solution = KZSolution::instance();
    if (!morph || !solution || index < 0 || morph->panelNumber() == index)
        return;
    // Blocked during the push: the refresh would otherwise clear the selected row with live
    // signals, and onSubItemSelectionChanged would reset the current item and empty the combo
    // whose change is still being handled.
    m_items->blockSignals(true);
    // The refresh the push runs keeps this record current and selects its row again.
    m_currentItem = record;
    solution->pushCommand(new editMorphTypeCommand(morph->ownerMesh(), morph, index));
    m_items->blockSignals(false);
    m_currentItem = record;
}
