#pragma once

#include <QDialog>
#include <QHash>
#include <QPair>
#include <QPointer>

class QDialogButtonBox;
class QFormLayout;
class QGridLayout;
class QVBoxLayout;

// The dialog through which menu commands ask for a few parameters without a form of their own.
// The caller creates its labels, spin boxes, check boxes and buttons, places each into a cell of
// the dialog's grid, runs the dialog and reads its own widgets after OK. The widgets belong to the
// caller; placing one makes it a child of the dialog.
class kzsimpledialog : public QDialog
{
    Q_OBJECT
public:
    explicit kzsimpledialog(QWidget *parent = nullptr);
    ~kzsimpledialog() override;

    // Places the widget at (row, column); a later widget placed in the same cell is the one
    // widgetAt finds, though both stay in the grid.
    void addWidget(QWidget *widget, int row, int column, Qt::Alignment alignment = Qt::Alignment());
    // The widget last placed at (row, column), or null.
    QWidget *widgetAt(int row, int column) const;

    QGridLayout *gridLayout() const { return m_gridLayout; }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }

private:
    void setupUi();

    QVBoxLayout *m_verticalLayout = nullptr;
    QFormLayout *m_formLayout = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QHash<QPair<int, int>, QPointer<QWidget>> m_cells;
};
