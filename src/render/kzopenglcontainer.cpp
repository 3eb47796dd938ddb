#include "render/kzopenglcontainer.h"

KZOpenGLContainer::KZOpenGLContainer(QWidget *parent)
    : QWidget(parent)
{
}

KZOpenGLContainer::~KZOpenGLContainer() = default;

void KZOpenGLContainer::updateViews(int)
{
    update();
}

KZOpenGLWidget *KZOpenGLContainer::currentView() const
{
    return nullptr;
}
