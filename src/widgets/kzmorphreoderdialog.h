#pragma once

#include <QDialog>
#include <QVector>

class KZMorph;
class KZMorphTree;
class QComboBox;
class QDialogButtonBox;
class QPushButton;
class QTreeWidgetItem;

// The morph attribute dialog of "Edit Attribute": one row per morph with its name (edited in place
// after a double click) and its panel type; "Done" gives the selected rows the type chosen in
// "Selected as", and rows are reordered by dragging. Morphs are kept by registry handle, so a row
// of a morph that no longer exists is ignored.
class kzmorphreoderdialog : public QDialog
{
    Q_OBJECT
public:
    explicit kzmorphreoderdialog(QWidget *parent = nullptr);
    ~kzmorphreoderdialog() override;

    void addMorph(KZMorph *morph);
    // The rows' morphs, top to bottom, become the initial order.
    void recordOrder();
    // Pushes what changed as one "Edit Attribute" macro: renames, panel types, then the new order;
    // nothing when nothing changed. The command that runs the dialog calls it once it is accepted.
    void commit();

    KZMorphTree *treeWidget() const { return m_tree; }
    QComboBox *combo() const { return m_combo; }
    QPushButton *doneButton() const { return m_done; }
    // The panel type names, by number 0 to 4.
    static QString panelName(int number);

public slots:
    void onItemDoubleClicked(QTreeWidgetItem *item, int column);
    void onDoneClicked();

private:
    QVector<KZMorph *> currentOrder() const;

    KZMorphTree *m_tree = nullptr;
    QComboBox *m_combo = nullptr;
    QPushButton *m_done = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QVector<quint64> m_initialOrder;
};
