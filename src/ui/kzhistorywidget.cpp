#include "ui/kzhistorywidget.h"

#include "ui_kzhistorywidget.h"

#include <QAbstractItemModel>
#include <QUndoView>

kzhistorywidget::kzhistorywidget(QWidget *parent)
    : KZDockWidget(parent)
    , m_form(new Ui::historyWidget)
{
    setGeometry(0, 0, 200, 200);
    m_form->setupUi(this);
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        widget->setFocusPolicy(Qt::ClickFocus);
}

kzhistorywidget::~kzhistorywidget() = default;

void kzhistorywidget::setUndoView(QUndoView *view)
{
    delete m_undoView;
    m_undoView = view;
    if (!view)
        return;
    m_form->verticalLayout->addWidget(view);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setItemDelegate(new historyDelegate(this));
}

QStringList kzhistorywidget::historyTexts() const
{
    QStringList rows;
    const QAbstractItemModel *model = m_undoView ? m_undoView->model() : nullptr;
    if (!model)
        return rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append(model->index(row, 0).data(Qt::DisplayRole).toString());
    return rows;
}

historyDelegate::historyDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

historyDelegate::~historyDelegate() = default;

QSize historyDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 2);
}
