#include "tools/kztool.h"

KZTool::KZTool(QWidget *parent)
    : QToolButton(parent)
{
}

KZTool::~KZTool() = default;

void KZTool::activate() {}

void KZTool::updateHandle() {}

void KZTool::onCurrentTextureChanged() {}

void KZTool::onCurrentNodeChanged(KZNode *) {}

void KZTool::onUndoIndexChanged(int) {}

void KZTool::createGizmos() {}

void KZTool::setEditing(bool editing)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    emit enterEditing(editing);
}
