#include "render/kzopenglbuffer.h"

#include "app/kzmemory.h"
#include "app/kzparallel.h"

#include <QByteArray>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <atomic>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr GLenum kExternalVirtualMemoryBuffer = 0x9160;  // GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD
// Stores from this size up live in the wrapper's memory where that is allowed.
constexpr int kClientStoreMin = 4 << 20;
constexpr std::size_t kClientStoreAlign = std::size_t(2) << 20;

// Whether the current context's driver rasterises in software and takes client memory as a
// buffer store; decided once for the process (one GL implementation).
bool clientStoresAllowed()
{
#if defined(__linux__)
    static std::atomic<int> decided{-1};
    int allowed = decided.load(std::memory_order_relaxed);
    if (allowed >= 0)
        return allowed == 1;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return false;
    const auto *renderer = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray name = renderer ? QByteArray(renderer) : QByteArray();
    allowed = context->hasExtension(QByteArrayLiteral("GL_AMD_pinned_memory"))
                      && (name.contains("llvmpipe") || name.contains("softpipe"))
                  ? 1
                  : 0;
    decided.store(allowed, std::memory_order_relaxed);
    return allowed == 1;
#else
    return false;
#endif
}

// Fresh zeroed pages starting on a 2 MB boundary, advised onto huge pages and faulted in side by
// side; null on failure.
void *mapZeroedStore(std::size_t bytes)
{
#if defined(__linux__)
    const std::size_t padded = bytes + kClientStoreAlign;
    void *raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kClientStoreAlign - 1) & ~std::uintptr_t(kClientStoreAlign - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    if (start + padded > end)
        munmap(reinterpret_cast<void *>(end), start + padded - end);
    void *store = reinterpret_cast<void *>(aligned);
    kzmemory::adviseHugePages(store, bytes);
    KZParallel::populate(store, bytes);
    return store;
#else
    (void)bytes;
    return nullptr;
#endif
}

void unmapStore(void *store, std::size_t bytes)
{
#if defined(__linux__)
    munmap(store, bytes);
#else
    (void)store;
    (void)bytes;
#endif
}

} // namespace

KZOpenGLBuffer::KZOpenGLBuffer(QOpenGLBuffer::Type type)
    : QOpenGLBuffer(type)
{
}

KZOpenGLBuffer::~KZOpenGLBuffer()
{
    freeClientStore();
}

void KZOpenGLBuffer::freeClientStore()
{
    if (m_clientStore)
        unmapStore(m_clientStore, m_clientBytes);
    m_clientStore = nullptr;
    m_clientBytes = 0;
}

bool KZOpenGLBuffer::createAndAllocate(const void *data, int count)
{
    if (!isCreated() && !create())
        return false;
    setUsagePattern(QOpenGLBuffer::DynamicDraw);
    if (!data && count >= kClientStoreMin && clientStoresAllowed()) {
        const std::size_t bytes = (std::size_t(count) + 4095) & ~std::size_t(4095);
        if (void *store = mapZeroedStore(bytes)) {
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            while (gl->glGetError() != GL_NO_ERROR) {
            }
            gl->glBindBuffer(kExternalVirtualMemoryBuffer, bufferId());
            gl->glBufferData(kExternalVirtualMemoryBuffer, count, store, GL_DYNAMIC_DRAW);
            gl->glBindBuffer(kExternalVirtualMemoryBuffer, 0);
            if (gl->glGetError() == GL_NO_ERROR) {
                // The driver reads the new store from now on: the old one can go.
                freeClientStore();
                m_clientStore = store;
                m_clientBytes = bytes;
                return true;
            }
            unmapStore(store, bytes);
        }
    }
    bind();
    allocate(data, count);
    release();
    freeClientStore();
    return true;
}
