#include "ui/kzoutputwidget.h"

#include "app/kzmessagehandler.h"

#include <QPlainTextEdit>

kzoutputwidget::kzoutputwidget(QWidget *parent)
    : KZDockWidget(parent)
{
    setObjectName(QStringLiteral("outputWidget"));
    setWindowTitle(tr("outputWidget"));
    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("outputView"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    setWidget(m_view);
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));
    setOutputView(m_view);
}

kzoutputwidget::~kzoutputwidget()
{
    if (outputView() == m_view)
        setOutputView(nullptr);
}
