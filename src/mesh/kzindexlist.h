#pragma once

#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

// A list of element indices that keeps up to N of them inside itself and only longer lists on
// the heap: the face list of a vertex or an edge. A mesh holds millions of these, nearly all of
// two (edges) or four (vertices) entries, and a heap block each would cost more than the record.
//
// Only 4-byte aligned (the heap pointer is copied in and out of the inline room), so that a
// record can place it between its own 4-byte fields without padding. The heap block starts with
// its capacity, followed by the entries. A list is on the heap exactly while it holds more than
// N entries.
//
// The interface is the part of QVector<qint32> the mesh code uses; toVector() (or the implicit
// conversion) gives a QVector copy.
template<int N>
class KZIndexList
{
    static_assert(N * sizeof(qint32) >= sizeof(qint32 *), "the inline room must hold a pointer");

public:
    using value_type = qint32;
    using iterator = qint32 *;
    using const_iterator = const qint32 *;
    // Entries kept inside the list before it moves to the heap.
    static constexpr int inlineCapacity = N;

    KZIndexList() = default;
    KZIndexList(std::initializer_list<qint32> values) { assign(values.begin(), int(values.size())); }
    KZIndexList(const QVector<qint32> &values) { assign(values.constData(), values.size()); }
    KZIndexList(const KZIndexList &other) { assign(other.constData(), other.size()); }
    KZIndexList(KZIndexList &&other) noexcept
    {
        std::memcpy(m_local, other.m_local, sizeof(m_local));
        m_size = other.m_size;
        other.m_size = 0;
    }
    ~KZIndexList() { release(); }

    KZIndexList &operator=(const KZIndexList &other)
    {
        if (this != &other)
            assign(other.constData(), other.size());
        return *this;
    }
    KZIndexList &operator=(KZIndexList &&other) noexcept
    {
        if (this != &other) {
            release();
            std::memcpy(m_local, other.m_local, sizeof(m_local));
            m_size = other.m_size;
            other.m_size = 0;
        }
        return *this;
    }
    KZIndexList &operator=(std::initializer_list<qint32> values)
    {
        assign(values.begin(), int(values.size()));
        return *this;
    }
    KZIndexList &operator=(const QVector<qint32> &values)
    {
        assign(values.constData(), values.size());
        return *this;
    }

    int size() const { return m_size; }
    int count() const { return m_size; }
    int length() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    bool empty() const { return m_size == 0; }
    int capacity() const { return onHeap() ? heap()[-1] : N; }

    const qint32 *constData() const { return onHeap() ? heap() : m_local; }
    const qint32 *data() const { return constData(); }
    qint32 *data() { return onHeap() ? heap() : m_local; }
    const_iterator begin() const { return constData(); }
    const_iterator end() const { return constData() + m_size; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    iterator begin() { return data(); }
    iterator end() { return data() + m_size; }

    qint32 at(int i) const
    {
        Q_ASSERT(i >= 0 && i < m_size);
        return constData()[i];
    }
    qint32 operator[](int i) const { return at(i); }
    qint32 &operator[](int i)
    {
        Q_ASSERT(i >= 0 && i < m_size);
        return data()[i];
    }
    qint32 value(int i, qint32 fallback = 0) const { return i >= 0 && i < m_size ? at(i) : fallback; }
    qint32 first() const { return at(0); }
    qint32 last() const { return at(m_size - 1); }
    qint32 constFirst() const { return first(); }
    qint32 constLast() const { return last(); }
    qint32 front() const { return first(); }
    qint32 back() const { return last(); }

    int indexOf(qint32 value, int from = 0) const
    {
        const qint32 *d = constData();
        for (int i = qMax(0, from); i < m_size; ++i) {
            if (d[i] == value)
                return i;
        }
        return -1;
    }
    bool contains(qint32 value) const { return indexOf(value) >= 0; }
    int count(qint32 value) const { return int(std::count(begin(), end(), value)); }

    void append(qint32 value)
    {
        if (m_size < N && !onHeap()) {
            m_local[m_size++] = value;
            return;
        }
        grow(m_size + 1)[m_size] = value;
        ++m_size;
    }
    void push_back(qint32 value) { append(value); }
    KZIndexList &operator<<(qint32 value)
    {
        append(value);
        return *this;
    }
    void insert(int i, qint32 value)
    {
        Q_ASSERT(i >= 0 && i <= m_size);
        append(value);
        qint32 *d = data();
        std::memmove(d + i + 1, d + i, sizeof(qint32) * size_t(m_size - 1 - i));
        d[i] = value;
    }
    void removeAt(int i)
    {
        Q_ASSERT(i >= 0 && i < m_size);
        qint32 *d = data();
        std::memmove(d + i, d + i + 1, sizeof(qint32) * size_t(m_size - 1 - i));
        shrinkTo(m_size - 1);
    }
    void remove(int i) { removeAt(i); }
    bool removeOne(qint32 value)
    {
        const int i = indexOf(value);
        if (i < 0)
            return false;
        removeAt(i);
        return true;
    }
    int removeAll(qint32 value)
    {
        qint32 *d = data();
        qint32 *kept = std::remove(d, d + m_size, value);
        const int removed = int(d + m_size - kept);
        if (removed)
            shrinkTo(m_size - removed);
        return removed;
    }

    void clear()
    {
        release();
        m_size = 0;
    }
    // New entries are zero.
    void resize(int n)
    {
        Q_ASSERT(n >= 0);
        if (n <= m_size) {
            shrinkTo(n);
            return;
        }
        qint32 *d = n > N ? grow(n) : m_local;
        std::fill(d + m_size, d + n, 0);
        m_size = n;
    }
    // Room for n entries; only a list already on the heap takes it (a shorter one stays inline).
    void reserve(int n)
    {
        if (onHeap() && n > capacity())
            grow(n);
    }
    void squeeze() {}

    QVector<qint32> toVector() const
    {
        QVector<qint32> out(m_size);
        std::copy(begin(), end(), out.begin());
        return out;
    }
    operator QVector<qint32>() const { return toVector(); }

    bool operator==(const KZIndexList &other) const
    {
        return m_size == other.m_size && std::equal(begin(), end(), other.begin());
    }
    bool operator!=(const KZIndexList &other) const { return !(*this == other); }
    bool operator==(const QVector<qint32> &other) const
    {
        return m_size == other.size() && std::equal(begin(), end(), other.constBegin());
    }
    bool operator!=(const QVector<qint32> &other) const { return !(*this == other); }

private:
    bool onHeap() const { return m_size > N; }
    qint32 *heap() const
    {
        qint32 *p;
        std::memcpy(&p, m_local, sizeof(p));
        return p;
    }
    void setHeap(qint32 *p) { std::memcpy(m_local, &p, sizeof(p)); }

    // Heap blocks: the capacity, then the entries.
    static qint32 *allocate(int capacity)
    {
        auto *block = static_cast<qint32 *>(std::malloc(sizeof(qint32) * (size_t(capacity) + 1)));
        if (!block)
            throw std::bad_alloc();
        block[0] = capacity;
        return block + 1;
    }
    static void deallocate(qint32 *entries) { std::free(entries - 1); }

    void release()
    {
        if (onHeap())
            deallocate(heap());
    }

    void assign(const qint32 *values, int n)
    {
        if (n > N && onHeap() && capacity() >= n) {
            std::memmove(heap(), values, sizeof(qint32) * size_t(n));
            m_size = n;
            return;
        }
        if (n > N) {
            qint32 *entries = allocate(n);
            std::memcpy(entries, values, sizeof(qint32) * size_t(n));
            release();
            setHeap(entries);
        } else {
            qint32 local[N];
            std::copy(values, values + n, local);  // values may lie in this list
            release();
            std::copy(local, local + n, m_local);
        }
        m_size = n;
    }

    // Makes room for n entries (n > N) on the heap, moving the list there or to a larger block,
    // and returns the entries. The size is left to the caller, who raises it past N at once
    // (until then the list would read its inline room).
    qint32 *grow(int n)
    {
        Q_ASSERT(n > N);
        if (onHeap() && capacity() >= n)
            return heap();
        const int wanted = qMax(n, qMax(2 * N, onHeap() ? 2 * capacity() : 0));
        qint32 *entries = allocate(wanted);
        std::memcpy(entries, constData(), sizeof(qint32) * size_t(m_size));
        release();
        setHeap(entries);
        return entries;
    }

    // Drops entries from the end; back to the inline room when n fits there.
    void shrinkTo(int n)
    {
        if (onHeap() && n <= N) {
            qint32 *entries = heap();
            qint32 local[N];
            std::copy(entries, entries + n, local);
            deallocate(entries);
            std::copy(local, local + n, m_local);
        }
        m_size = n;
    }

    qint32 m_local[N] = {};
    qint32 m_size = 0;
};
