#pragma once

#include <QOpenGLBuffer>

#include <cstddef>

// A vertex or index buffer of the renderer and of the mesh mirrors. The virtual destructor lets
// every buffer be owned through this one type. Owners destroy() the GL object before deleting
// the wrapper, with a context of the share group current.
class KZOpenGLBuffer : public QOpenGLBuffer
{
public:
    explicit KZOpenGLBuffer(QOpenGLBuffer::Type type);
    virtual ~KZOpenGLBuffer();

    // The store may live in memory this wrapper owns: it is never shared.
    KZOpenGLBuffer(const KZOpenGLBuffer &) = delete;
    KZOpenGLBuffer &operator=(const KZOpenGLBuffer &) = delete;

    // Creates the GL object with usage GL_DYNAMIC_DRAW, binds it and uploads count bytes of
    // data (data may be null: the store is allocated zeroed); leaves it released.
    // False when the GL object cannot be created.
    //
    // With a software rasteriser the GL store is ordinary memory that the driver zeroes on one
    // thread when it allocates it, and for hundreds of MB that zeroing and its page faults are
    // most of a first frame. There a large store allocated without data is memory of this wrapper
    // handed to the driver (GL_AMD_pinned_memory): fresh zero pages on huge pages, faulted in by
    // whichever threads first write them, as the fills write in parallel slices.
    bool createAndAllocate(const void *data, int count);

    // The store is memory of this wrapper (see createAndAllocate).
    bool hasClientStore() const { return m_clientStore != nullptr; }

private:
    void freeClientStore();

    void *m_clientStore = nullptr;
    std::size_t m_clientBytes = 0;
};
