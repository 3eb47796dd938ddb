#pragma once

#include "widgets/kzdockwidget.h"

#include <QAbstractItemDelegate>
#include <QPoint>

class KZComboBox;
class KZDisplayNode;
class KZDraggedListWidget;
class KZNode;
class KZPlainTextEdit;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMimeData;
class QMouseEvent;
class QRadioButton;
class QTabWidget;
struct KZDisplayItem;

// The model-information panel: the model's name and comment in Japanese and English, and its
// display frames with their bones and morphs. Every edit is pushed as an undo command; the panel
// keeps no document state besides the current frame and item and is rebuilt by refresh() after
// every change of the undo stack's index.
//
// The frame list's rows carry their frame's address, the item list's rows their record's; both
// are only compared with live frames and records, never followed. Bones and morphs dropped on the
// item list resolve through the registry of live nodes.
class kzsetupwidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kzsetupwidget(QWidget *parent = nullptr);
    ~kzsetupwidget() override;

    // The frame list, kept in step by the display-frame commands.
    QListWidget *displayNodeList() const;
    QListWidget *displayItemList() const;

    // Rebuilds the texts, the current frame and its items from the document.
    void refresh();
    // Empties the panel (the document is being reset).
    void clear();

    KZDisplayNode *currentFrame() const;
    KZDisplayItem *currentItem() const { return m_currentItem; }

    // The bone or morph a payload names when it may join a frame: a live bone of a skeleton the
    // project holds, or a live morph whose tag's owner the project holds. Null otherwise.
    static KZNode *droppableNode(const QMimeData *data);

private slots:
    void onItemSelectionChanged();
    void onSubItemSelectionChanged();
    void onContextMenu(QPoint p);
    void onDropEvent(QDropEvent *event);
    void onKeyPressEvent(QKeyEvent *event);
    void onMousePressEvent(QMouseEvent *event);
    void onDragEnterEvent(QDragEnterEvent *event);
    void onDragLeaveEvent(QDragLeaveEvent *event);
    void onDragMoveEvent(QDragMoveEvent *event);
    void onEditingFinished();
    void onLangChanged();
    void onInfoEditingFinished();
    void onCurrentIndexChanged(int index);
    void onMenuCreate();
    void onMenuDelete();
    void onCommitData(QWidget *editor);
    void onCloseEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);

private:
    void buildForm();
    void openFrameEditor(QListWidgetItem *row);
    void setFrameRowEditable(QListWidgetItem *row, bool editable);
    KZDisplayItem *recordOfRow(const QListWidgetItem *row) const;
    KZDisplayNode *frameOfRow(const QListWidgetItem *row) const;
    void dropNode(KZNode *node, int type);

    QTabWidget *m_tabs = nullptr;
    QRadioButton *m_japanese = nullptr;
    QRadioButton *m_english = nullptr;
    QLineEdit *m_infoName = nullptr;
    QLineEdit *m_infoNameEnglish = nullptr;
    KZPlainTextEdit *m_infoComment = nullptr;
    KZPlainTextEdit *m_infoCommentEnglish = nullptr;
    QLineEdit *m_frameName = nullptr;
    KZDraggedListWidget *m_frames = nullptr;
    KZDraggedListWidget *m_items = nullptr;
    KZComboBox *m_morphCombo = nullptr;

    quint64 m_currentFrame = 0;           // registry handle; 0 without a selected frame
    KZDisplayItem *m_currentItem = nullptr;  // a record of the current frame, or null
    quint64 m_editedFrame = 0;            // the frame whose row the inline editor renames
    bool m_renameByReturn = false;
};
