#include "ui/kzhistorywidget.h"

#include <QAbstractItemModel>
#include <QUndoView>

kzhistorywidget::kzhistorywidget(QUndoStack *stack, QWidget *parent)
    : QDockWidget(tr("History"), parent)
{
    setObjectName(QStringLiteral("historyDock"));
    m_view = new QUndoView(stack, this);
    m_view->setObjectName(QStringLiteral("historyView"));
    setWidget(m_view);
}

kzhistorywidget::~kzhistorywidget() = default;

QStringList kzhistorywidget::entries() const
{
    QStringList rows;
    const QAbstractItemModel *model = m_view->model();
    if (!model)
        return rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append(model->index(row, 0).data(Qt::DisplayRole).toString());
    return rows;
}
