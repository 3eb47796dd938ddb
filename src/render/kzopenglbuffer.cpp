#include "render/kzopenglbuffer.h"

KZOpenGLBuffer::KZOpenGLBuffer(QOpenGLBuffer::Type type)
    : QOpenGLBuffer(type)
{
}

KZOpenGLBuffer::~KZOpenGLBuffer() = default;

bool KZOpenGLBuffer::createAndAllocate(const void *data, int count)
{
    if (!isCreated() && !create())
        return false;
    setUsagePattern(QOpenGLBuffer::DynamicDraw);
    bind();
    allocate(data, count);
    release();
    return true;
}
