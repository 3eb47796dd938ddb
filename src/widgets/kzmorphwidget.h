#pragma once

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QTreeWidget>

class KZDoubleSpinBox;
class KZDrag;
class KZMorph;
class KZTagMorph;
class QLineEdit;

// The morph panel of a morph tag's attribute page: one row per live morph with a marker bar, its
// name (renamed after a double click or a middle click) and a value spin box. Turning a value moves
// the mesh live, together with the same-named morphs of the other selected morph tags, and commits
// one "Edit MorphNode" macro when the edit ends. The current row's morph is the tag's selected
// morph; a morph is dragged out by its name as "application/kzmorph".
//
// The panel keeps its own maps from editors to morphs and from morphs to spin boxes; morphs are
// watched, so a row whose morph is gone does nothing.
class kzmorphwidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit kzmorphwidget(QWidget *parent = nullptr);
    ~kzmorphwidget() override;

    // Fills the panel for the tag, refreshes it in place when the tag and its live morphs are
    // unchanged, or empties it for null.
    void setMorphTag(KZTagMorph *tag);
    KZTagMorph *morphTag() const;
    // Makes the morph's row current (null: none), with the selection logic.
    void setCurrentMorph(KZMorph *morph);

    KZMorph *morphOfRow(int row) const;
    QLineEdit *nameEditor(int row) const;
    KZDoubleSpinBox *valueEditor(int row) const;
    // The spin box of the morph's row, or null.
    KZDoubleSpinBox *spinBoxOf(const KZMorph *morph) const;

public slots:
    void onItemDoubleClicked(QTreeWidgetItem *item, int column);
    void onItemClicked(QTreeWidgetItem *item, int column);
    void onCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    // The editor is passed by the connection (the panel reads no sender).
    void onNameEditingFinished(QLineEdit *editor);
    void onSpinEditingFinished(KZDoubleSpinBox *spin);
    void onValueChanged(KZDoubleSpinBox *spin, double d);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Runs the prepared drag (through KZDrag::startEx with the move action); tests replace it.
    virtual void runDrag(KZDrag *drag);

private:
    void rebuild(KZTagMorph *tag);
    void startDrag(KZMorph *morph);
    KZMorph *morphOf(QObject *editor) const;
    void beginRename(QTreeWidgetItem *item);

    QHash<QObject *, QPointer<KZMorph>> m_editors;
    QHash<const KZMorph *, KZDoubleSpinBox *> m_spinBoxes;
    QPointer<KZTagMorph> m_tag;
    QPoint m_pressPos;
    QTreeWidgetItem *m_pressedItem = nullptr;
    QPointer<KZDrag> m_drag;
    QList<QPointer<KZMorph>> m_running;
};
