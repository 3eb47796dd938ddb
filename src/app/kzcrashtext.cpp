/*
 * Keeps the newest bytes of a text in a ring, with one packed pair of counters selecting what
 * readers see. append() and set() load the pair, copy new bytes in after the end through copyIn()
 * and only then publish() the new pair, while clear() just moves the start up to the end. text()
 * and writeTo() load the pair once and take the range in up to two pieces.
 */
#include "app/kzcrashtext.h"

#include <QByteArray>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

quint32 startOf(quint64 state) { return quint32(state >> 32); }
quint32 endOf(quint64 state) { return quint32(state); }

} // namespace

bool writeAllBytes(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

KZCrashText::KZCrashText(char *storage, quint32 capacity, quint32 margin)
    : m_storage(storage)
    , m_capacity(capacity)
    , m_margin(margin)
{
    Q_ASSERT(capacity > 0 && (capacity & (capacity - 1)) == 0);
    Q_ASSERT(margin > 0 && margin <= capacity / 2);
}

void KZCrashText::publish(quint32 start, quint32 end)
{
    // Keep the visible text clear of the bytes the next write may fill.
    const quint32 longest = m_capacity - m_margin;
    // The counters run on past the capacity and wrap at 2^32, so the length is their unsigned
    // difference. With capacity 16 and margin 4, appending 4 bytes to [0, 12) gives length 16,
    // over the longest 12, so start becomes 4.
    if (end - start > longest)
        start = end - longest;
    m_state.store(quint64(start) << 32 | end, std::memory_order_release);
}

void KZCrashText::copyIn(quint32 position, const char *data, quint32 size)
{
    const quint32 offset = position & (m_capacity - 1);
    // A run that reaches the ring's end goes on at its beginning: with capacity 16, 5 bytes at
    // offset 14 put 2 there and 3 at index 0.
    const quint32 first = qMin(size, m_capacity - offset);
    std::memcpy(m_storage + offset, data, first);
    std::memcpy(m_storage, data + first, size - first);
}

void KZCrashText::append(const char *data, qsizetype size)
{
    while (size > 0) {
        const quint32 chunk = quint32(qMin<qsizetype>(size, m_margin));
        const quint64 state = m_state.load(std::memory_order_relaxed);
        copyIn(endOf(state), data, chunk);
        publish(startOf(state), endOf(state) + chunk);
        data += chunk;
        size -= chunk;
    }
}

void KZCrashText::append(const QByteArray &bytes)
{
    append(bytes.constData(), bytes.size());
}

void KZCrashText::set(const QByteArray &bytes)
{
    const quint64 state = m_state.load(std::memory_order_relaxed);
    const quint32 end = endOf(state);
    if (quint32(bytes.size()) <= m_margin) {
        copyIn(end, bytes.constData(), quint32(bytes.size()));
        publish(end, end + quint32(bytes.size()));
        return;
    }
    // Longer texts go through an empty one.
    publish(end, end);
    // A handler that interrupts between chunks finds the new text as far as it has been appended,
    // without any of the old.
    append(bytes);
}

void KZCrashText::clear()
{
    const quint32 end = endOf(m_state.load(std::memory_order_relaxed));
    publish(end, end);
}

qsizetype KZCrashText::size() const
{
    const quint64 state = m_state.load(std::memory_order_acquire);
    return qsizetype(endOf(state) - startOf(state));
}

QByteArray KZCrashText::text() const
{
    const quint64 state = m_state.load(std::memory_order_acquire);
    const quint32 start = startOf(state);
    const quint32 size = endOf(state) - start;
    QByteArray bytes(int(size), Qt::Uninitialized);
    const quint32 offset = start & (m_capacity - 1);
    const quint32 first = qMin(size, m_capacity - offset);
    std::memcpy(bytes.data(), m_storage + offset, first);
    std::memcpy(bytes.data() + first, m_storage, size - first);
    return bytes;
}

bool KZCrashText::writeTo(int fd) const
{
    const quint64 state = m_state.load(std::memory_order_acquire);
    const quint32 start = startOf(state);
    const quint32 size = endOf(state) - start;
    const quint32 offset = start & (m_capacity - 1);
    const quint32 first = qMin(size, m_capacity - offset);
    // When the range does not wrap, the second size is 0 and writeAllBytes() returns true without
    // a system call.
    return writeAllBytes(fd, m_storage + offset, first) && writeAllBytes(fd, m_storage, size - first);
}
