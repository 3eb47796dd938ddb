#include "tools/kztool.h"

#include <QMouseEvent>

KZTool::KZTool(QWidget *parent)
    : QToolButton(parent)
{
    setCheckable(true);
}

KZTool::~KZTool() = default;

void KZTool::activate() {}

void KZTool::updateHandle() {}

void KZTool::onCurrentTextureChanged() {}

void KZTool::onCurrentNodeChanged(KZNode *) {}

void KZTool::onUndoIndexChanged(int) {}

void KZTool::createGizmos() {}

void KZTool::updateOverlay(KZOpenGLWidget *) {}

bool KZTool::viewEnterEvent(QEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewLeaveEvent(QEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewKeyPressEvent(QKeyEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewKeyReleaseEvent(QKeyEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewMousePressEvent(KZMouseEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewMouseMoveEvent(KZMouseEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewMouseReleaseEvent(KZMouseEvent *, KZOpenGLWidget *)
{
    return false;
}

void KZTool::setMode(int mode)
{
    m_mode = mode;
    emit modeChanged(mode);
}

void KZTool::addModeButton(QAbstractButton *button)
{
    m_modeButtons.append(button);
}

QAbstractButton *KZTool::modeButton(int index) const
{
    return index >= 0 && index < m_modeButtons.size() ? m_modeButtons.at(index).data() : nullptr;
}

void KZTool::setEditing(bool editing)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    emit enterEditing(editing);
}

void KZTool::mousePressEvent(QMouseEvent *)
{
    setChecked(!isChecked());
    emit toolClicked(this);
}
