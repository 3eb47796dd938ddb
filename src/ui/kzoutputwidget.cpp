#include "ui/kzoutputwidget.h"

#include "app/kzmessagehandler.h"

#include <QPlainTextEdit>

kzoutputwidget::kzoutputwidget(QWidget *parent)
    : QDockWidget(tr("Output"), parent)
{
    setObjectName(QStringLiteral("outputDock"));
    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("outputView"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    setWidget(m_view);
    setOutputView(m_view);
}

kzoutputwidget::~kzoutputwidget()
{
    if (outputView() == m_view)
        setOutputView(nullptr);
}
