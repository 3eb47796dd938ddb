#include "tools/kztoolwidget.h"

#include "tools/kztool.h"

kztoolwidget::kztoolwidget(QWidget *parent)
    : KZDockWidget(parent)
{
    connect(this, &kztoolwidget::subToolChanged, this, &kztoolwidget::redrawToolString);
}

kztoolwidget::~kztoolwidget() = default;

void kztoolwidget::addTool(KZTool *tool)
{
    m_tools.append(tool);
}

void kztoolwidget::setTool(KZTool *tool, const QString &pageName)
{
    m_currentTool = tool;
    if (!tool)
        return;
    redrawToolString(tool);
    m_currentPage = pageName;
}

QList<KZTool *> kztoolwidget::tools() const
{
    QList<KZTool *> live;
    for (const QPointer<KZTool> &tool : m_tools) {
        if (tool)
            live.append(tool);
    }
    return live;
}

void kztoolwidget::redrawToolString(KZTool *) {}
