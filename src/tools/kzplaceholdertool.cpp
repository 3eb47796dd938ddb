#include "tools/kzplaceholdertool.h"

KZPlaceholderTool::KZPlaceholderTool(int toolId, QWidget *parent)
    : KZTool(parent)
{
    setToolId(toolId);
}

void KZPlaceholderTool::setup()
{
    setupFromEntry();
    setEnabled(false);
}

void KZPlaceholderTool::mousePressEvent(QMouseEvent *)
{
    // Not available: the current tool stays.
}
