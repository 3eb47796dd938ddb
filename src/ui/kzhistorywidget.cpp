/*
 * Hosts the undo view in a dock and keeps a text copy of its rows for the crash handler. The
 * constructor marks that copy present and the destructor withdraws it. In between, each change
 * signal from the view's model makes mirrorHistory() rebuild the whole text from historyTexts().
 */
#include "ui/kzhistorywidget.h"

#include "ui_kzhistorywidget.h"

#include "app/kzcrashhandler.h"
#include "app/kzcrashtext.h"

#include <QAbstractItemModel>
#include <QUndoView>

kzhistorywidget::kzhistorywidget(QWidget *parent)
    : KZDockWidget(parent)
    , m_form(new Ui::historyWidget)
{
    setGeometry(0, 0, 200, 200);
    m_form->setupUi(this);
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));
    // Covers the widgets that exist now, from the form and the title bar. The undo view arrives
    // later and keeps its own focus policy.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        widget->setFocusPolicy(Qt::ClickFocus);
    crashHistoryText().clear();
    crashHistoryText().setPresent(true);
}

kzhistorywidget::~kzhistorywidget()
{
    crashHistoryText().setPresent(false);
    crashHistoryText().clear();
}

void kzhistorywidget::setUndoView(QUndoView *view)
{
    // Deleting null is harmless, so the first call needs no check.
    delete m_undoView;
    m_undoView = view;
    if (!view) {
        crashHistoryText().clear();
        return;
    }
    m_form->verticalLayout->addWidget(view);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setItemDelegate(new historyDelegate(this));

    // The crash handler's copy of the rows follows every change of the list.
    QAbstractItemModel *model = view->model();
    connect(model, &QAbstractItemModel::modelReset, this, &kzhistorywidget::mirrorHistory);
    connect(model, &QAbstractItemModel::rowsInserted, this, &kzhistorywidget::mirrorHistory);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &kzhistorywidget::mirrorHistory);
    connect(model, &QAbstractItemModel::dataChanged, this, &kzhistorywidget::mirrorHistory);
    connect(model, &QAbstractItemModel::layoutChanged, this, &kzhistorywidget::mirrorHistory);
    // The signals report only later changes, so the rows already there are copied once by hand.
    mirrorHistory();
}

void kzhistorywidget::mirrorHistory()
{
    // Each row ends in a line break: rows "A" and "B" give "A\nB\n".
    QByteArray text;
    const QStringList rows = historyTexts();
    for (const QString &row : rows)
        text += row.toUtf8() + '\n';
    crashHistoryText().set(text);
}

QStringList kzhistorywidget::historyTexts() const
{
    QStringList rows;
    const QAbstractItemModel *model = m_undoView ? m_undoView->model() : nullptr;
    if (!model)
        return rows;
    // Without a view the list stays empty.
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
