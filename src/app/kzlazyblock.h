#pragma once

// The owning pointer of a block of values that a record makes only when it first needs one: most
// records of a large mesh keep their defaults and cost one pointer. Copies are deep, moves take the
// block along.
template<typename Block>
class KZLazyBlock
{
public:
    KZLazyBlock() = default;
    KZLazyBlock(const KZLazyBlock &other) : m_block(other.m_block ? new Block(*other.m_block) : nullptr) {}
    KZLazyBlock(KZLazyBlock &&other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    KZLazyBlock &operator=(const KZLazyBlock &other)
    {
        if (this == &other)
            return *this;
        if (!other.m_block) {
            delete m_block;
            m_block = nullptr;
        } else if (m_block) {
            *m_block = *other.m_block;
        } else {
            m_block = new Block(*other.m_block);
        }
        return *this;
    }
    KZLazyBlock &operator=(KZLazyBlock &&other) noexcept
    {
        if (this != &other) {
            delete m_block;
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }
    ~KZLazyBlock() { delete m_block; }

    // The block, or null before the first write.
    Block *get() const { return m_block; }
    // The block, made (with default values) if there is none yet.
    Block *make()
    {
        if (!m_block)
            m_block = new Block();
        return m_block;
    }
    // As get() and make(), for jobs that may reach one record at once: the first to make the block
    // publishes it, the others use that one.
    Block *getShared() const { return __atomic_load_n(&m_block, __ATOMIC_ACQUIRE); }
    Block *makeShared()
    {
        Block *seen = getShared();
        if (seen)
            return seen;
        Block *made = new Block();
        if (__atomic_compare_exchange_n(&m_block, &seen, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return made;
        delete made;
        return seen;
    }

private:
    Block *m_block = nullptr;
};
