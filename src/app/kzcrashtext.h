#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstddef>

class QByteArray;

// Async-signal-safe: writes all size bytes to fd with write(2), going on after interruptions.
// False when a write failed.
bool writeAllBytes(int fd, const char *data, size_t size);

// A text kept ready for the crash handler: a ring of preallocated bytes that the GUI thread
// updates as the text changes, and that a signal handler on the same thread can write to a file
// without allocating or locking.
//
// Layout: bytes live at ring positions (counter mod capacity); the visible text is the counters
// [start, end), published together in one lock-free atomic word, so a handler that interrupts an
// update sees either the old or the new text. An update writes its bytes past end before
// publishing them; it never writes more than `margin` bytes at once, and the visible text is kept
// at most capacity - margin bytes long (its oldest bytes go first), so the bytes being written
// never overlap the visible text.
class KZCrashText
{
public:
    // capacity: a power of two; margin: the largest single write, at most capacity / 2.
    KZCrashText(char *storage, quint32 capacity, quint32 margin);
    KZCrashText(const KZCrashText &) = delete;
    KZCrashText &operator=(const KZCrashText &) = delete;

    void append(const char *data, qsizetype size);
    void append(const QByteArray &bytes);
    // Replaces the text; a text of up to `margin` bytes is replaced in one step.
    void set(const QByteArray &bytes);
    void clear();

    // Whether the text exists at all, false at first (the history is written only while a history
    // dock exists).
    void setPresent(bool present) { m_present.store(present); }
    bool present() const { return m_present.load(); }

    QByteArray text() const;
    qsizetype size() const;
    // Async-signal-safe: writes the text to fd with write(2). False when a write failed.
    bool writeTo(int fd) const;

private:
    void publish(quint32 start, quint32 end);
    void copyIn(quint32 position, const char *data, quint32 size);

    char *m_storage;
    quint32 m_capacity;
    quint32 m_margin;
    std::atomic<quint64> m_state{0};   // start << 32 | end
    std::atomic<bool> m_present{false};
    static_assert(std::atomic<quint64>::is_always_lock_free, "the handler may not take a lock");
};
