#pragma once

#include "widgets/kzdockwidget.h"

#include <QList>
#include <QPointer>
#include <QString>

class KZTool;

// The tool option panel: one page of options per tool. This build keeps the panel's part of the
// tool bar's protocol (the tools it was given and the tool whose page shows); the option pages
// themselves are not built yet, so the panel shows no controls.
class kztoolwidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kztoolwidget(QWidget *parent = nullptr);
    ~kztoolwidget() override;

    void addTool(KZTool *tool);
    // Called by the tool bar before the tool becomes the solution's current tool.
    void setTool(KZTool *tool, const QString &pageName);

    QList<KZTool *> tools() const;
    KZTool *currentTool() const { return m_currentTool; }
    QString currentPage() const { return m_currentPage; }

signals:
    void subToolChanged(KZTool *tool);

public slots:
    // Shows the tool's caption; there is no header or caption label to show it in yet.
    void redrawToolString(KZTool *tool);

private:
    QList<QPointer<KZTool>> m_tools;
    QPointer<KZTool> m_currentTool;
    QString m_currentPage;
};
