#pragma once

#include "ui/kzattributepanel.h"
#include "ui/kzformrow.h"

#include <QWidget>

class KZDoubleSpinBox;
class KZNode;
class KZSpinBox;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class KZModPushButton;

// One page of the attribute panel: a heading, a form of rows below it and the page's own body.
// The panel shows one page at a time in its stack; the page fills itself from an object of its
// kind (fill) and turns the edits made on it into undo commands. Fillers write values without
// running the edit slots (signals blocked, spin boxes set silently, check boxes listened to
// through clicked() only).
class KZAttributePage : public QWidget
{
    Q_OBJECT
public:
    // The shared rows of a node page; null where the page has none.
    struct GeneralFields
    {
        QLineEdit *name = nullptr;
        QAbstractButton *visible = nullptr;
        QCheckBox *lock = nullptr;
        KZModPushButton *parent = nullptr;
    };

    // A page of the panel's stack at the index: its object name, heading and icon come from the
    // panel's page table.
    KZAttributePage(KZAttributePanel *panel, int index);
    ~KZAttributePage() override;

    int index() const { return m_index; }
    // A text of the panel in its translation context ("kzattributewidget").
    static QString panelText(const char *source);
    QFormLayout *form() const { return m_form; }
    const GeneralFields &general() const { return m_general; }

    // Fills the page from the object (of the page's kind) and shows it. The base fills the shared
    // rows.
    virtual void fill(KZNode *object);
    // Fills the page again from the document's current object of the page's kind.
    virtual void refresh();
    // The document's current object of the page's kind: texture, shader, tag, bone or node.
    KZNode *documentObject() const;

    // Adds the shared rows (name, visible, lock, and for modifiers the source) with the object
    // names prefix_name, prefix_visible, prefix_lock and prefix_parent.
    void addGeneralRows(const QString &prefix, bool visibleAndLock, bool source);
    // Fills the shared rows from the node and enables its name field by the lock flag; the
    // shared edits then act on this node only.
    void fillGeneralRows(KZNode *node);

    // Adds the rows of a table to a form, each box with a label that lets mouse events through;
    // the boxes in table order.
    static QList<QWidget *> addRows(QWidget *parent, QFormLayout *form, const KZFormRow *rows, int count);

protected:
    KZAttributePanel *panel() const { return m_panel; }
    // Shows this page in the panel's stack.
    void showSelf();
    KZNode *shownObject() const;
    KZDoubleSpinBox *addDoubleRow(const QString &label, const QString &name, double min, double max, int decimals,
                                  double step = 1.0);
    KZSpinBox *addIntRow(const QString &label, const QString &name, int min, int max);
    // Adds a widget below the form, taking the page's spare height when stretch is set.
    void addPageBody(QWidget *widget, bool stretch);
    // The object the shared edits act on: the document's current object of the page's kind when
    // it is the one on screen and the one the shared rows were filled from (a field that loses the
    // focus as the page changes under it writes into nothing else).
    KZNode *editTarget() const;

private:
    void nameEditingFinished();
    void containerVisibleClicked();
    void containerLockClicked();
    void modRootClicked();
    void fillModifierSource(KZNode *node);

    KZAttributePanel *m_panel = nullptr;
    int m_index = 0;
    QFormLayout *m_form = nullptr;
    GeneralFields m_general;
    quint64 m_filled = 0;  // registry handle of the node the shared rows were filled from
};
