#pragma once

#include <QOpenGLBuffer>

// A vertex or index buffer of the renderer and of the mesh mirrors. The virtual destructor lets
// every buffer be owned through this one type. Owners destroy() the GL object before deleting
// the wrapper, with a context of the share group current.
class KZOpenGLBuffer : public QOpenGLBuffer
{
public:
    explicit KZOpenGLBuffer(QOpenGLBuffer::Type type);
    virtual ~KZOpenGLBuffer();

    // Creates the GL object with usage GL_DYNAMIC_DRAW, binds it and uploads count bytes of
    // data (data may be null: the store is allocated uninitialised); leaves it released.
    // False when the GL object cannot be created.
    bool createAndAllocate(const void *data, int count);
};
