#pragma once

#include <QDialog>

#include <memory>

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
namespace Ui {
class kzaddonlistdialog;
}

// Lists the enabled add-ons of the loaded packages (name, display name, author, description) and
// shows the name, licence and readme of the current row. It only informs: its check boxes, OK and
// Cancel change nothing. Every outside text is shown as plain text.
class kzaddonlistdialog : public QDialog
{
    Q_OBJECT
public:
    explicit kzaddonlistdialog(QWidget *parent = nullptr);
    ~kzaddonlistdialog() override;

    QTreeWidget *tree() const;
    QPlainTextEdit *details() const;

public slots:
    void onCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);

private:
    void fillTree();

    const std::unique_ptr<Ui::kzaddonlistdialog> m_form;
};
