/*
 * Holds the typed values of FBX properties, converts them to doubles and ints, looks up and
 * appends records in the tree, and buffers the bytes a writer sends out. Array elements live
 * either in a property's byte block or behind its fill callback, and copyElements hides which of
 * the two it is. Output collects in one buffer that goes to a byte array or device through send.
 * Bytes still in the buffer reach the target only with a flush, so a writer must end with one.
 */
#include "io/fbx/kzfbxrecord.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include <limits>

// Elements are copied between raw bytes and native numbers with plain memcpy and no byte swapping,
// which is right only on a little-endian host.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "FBX arrays are kept as little-endian raw bytes");

namespace {

KZFbxProperty kzFbxScalar(char type, qint64 integer, double real)
{
    KZFbxProperty p;
    p.type = type;
    p.integer = integer;
    p.real = real;
    return p;
}

} // namespace

KZFbxProperty KZFbxProperty::fromBool(bool v) { return kzFbxScalar('C', v ? 1 : 0, 0.0); }
KZFbxProperty KZFbxProperty::fromShort(qint16 v) { return kzFbxScalar('Y', v, 0.0); }
KZFbxProperty KZFbxProperty::fromInt(qint32 v) { return kzFbxScalar('I', v, 0.0); }
KZFbxProperty KZFbxProperty::fromLong(qint64 v) { return kzFbxScalar('L', v, 0.0); }
KZFbxProperty KZFbxProperty::fromFloat(float v) { return kzFbxScalar('F', 0, double(v)); }
KZFbxProperty KZFbxProperty::fromDouble(double v) { return kzFbxScalar('D', 0, v); }

KZFbxProperty KZFbxProperty::fromString(const QByteArray &v)
{
    KZFbxProperty p;
    p.type = 'S';
    p.bytes = v;
    return p;
}

KZFbxProperty KZFbxProperty::fromRaw(const QByteArray &v)
{
    KZFbxProperty p;
    p.type = 'R';
    p.bytes = v;
    return p;
}

// The callback keeps only the base pointer, so the items must outlive the property. Positions
// count elements, not items: with perItem 3, a request for 4 elements from element 4 starts in
// item 1 at offset 1, takes 2 there, then 2 from the start of item 2.
KZFbxProperty KZFbxProperty::viewStrided(char type, const void *items, std::size_t count, std::size_t stride,
                                         int perItem)
{
    const char *base = static_cast<const char *>(items);
    const std::size_t size = std::size_t(elementSize(type)), width = std::size_t(perItem);
    return generated(type, count * width, [base, size, width, stride](std::size_t first, std::size_t n, char *out) {
        const char *item = base + first / width * stride;
        std::size_t offset = first % width;
        while (n > 0) {
            const std::size_t take = std::min(width - offset, n);
            std::memcpy(out, item + offset * size, take * size);
            out += take * size;
            n -= take;
            item += stride;
            offset = 0;
        }
    });
}

// Without a callback the result shares the stored bytes, so for a view over foreign storage it is
// valid only as long as that storage.
QByteArray KZFbxProperty::contiguousBytes() const
{
    if (!fill)
        return bytes;
    QByteArray out(int(arrayBytes()), Qt::Uninitialized);
    copyElements(0, arrayCount(), out.data());
    return out;
}

// Positions and counts are in elements, not bytes, and are not checked here: the caller keeps
// first + count within arrayCount().
void KZFbxProperty::copyElements(std::size_t first, std::size_t count, char *out) const
{
    if (fill)
        fill(first, count, out);
    else
        std::memcpy(out, bytes.constData() + first * std::size_t(elementSize(type)), count * std::size_t(elementSize(type)));
}

// Case matters: upper-case codes are single numbers, while lower-case f, d, i and l are arrays.
bool KZFbxProperty::isNumber() const
{
    return type == 'Y' || type == 'C' || type == 'I' || type == 'L' || type == 'F' || type == 'D';
}

// Byte arrays of type c take the default. The result is never 0, so arrayCount() can divide by it.
int KZFbxProperty::elementSize(char arrayType)
{
    switch (arrayType) {
    case 'f': case 'i': return 4;
    case 'd': case 'l': return 8;
    case 'b': return 1;
    default: return 1;
    }
}

double KZFbxProperty::toDouble() const
{
    if (type == 'F' || type == 'D')
        return real;
    if (isNumber())
        return double(integer);
    return 0.0;
}

qint64 KZFbxProperty::toLong() const
{
    if (type == 'F' || type == 'D') {
        // The largest qint64 becomes 2^63 as a double, one too many, hence the strict comparison.
        // The negated form also sends NaN to 0, as casting such values would be undefined.
        if (!(real > double(std::numeric_limits<qint64>::min()) && real < double(std::numeric_limits<qint64>::max())))
            return 0;
        return qint64(real);
    }
    if (isNumber())
        return integer;
    return 0;
}

namespace {

// Reads p.bytes directly, so a generated array, whose bytes are empty, must be made contiguous
// first. Types i, b and c skip convert because their values fit either output type; f, d and l
// pass through it as doubles.
template <typename Out, typename Convert>
void kzFbxConvertArray(const KZFbxProperty &p, std::vector<Out> &out, Convert convert)
{
    const std::size_t n = p.arrayCount();
    out.resize(n);
    const char *raw = p.bytes.constData();
    switch (p.type) {
    case 'f':
        for (std::size_t i = 0; i < n; ++i) {
            // memcpy rather than a pointer cast, since the bytes may view a file's data at an
            // address not aligned for the type.
            float v;
            std::memcpy(&v, raw + i * 4, 4);
            out[i] = convert(double(v));
        }
        break;
    case 'd':
        for (std::size_t i = 0; i < n; ++i) {
            double v;
            std::memcpy(&v, raw + i * 8, 8);
            out[i] = convert(v);
        }
        break;
    case 'i':
        for (std::size_t i = 0; i < n; ++i) {
            qint32 v;
            std::memcpy(&v, raw + i * 4, 4);
            out[i] = Out(v);
        }
        break;
    case 'l':
        for (std::size_t i = 0; i < n; ++i) {
            qint64 v;
            std::memcpy(&v, raw + i * 8, 8);
            out[i] = convert(double(v));
        }
        break;
    case 'b':
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Out(raw[i] != 0 ? 1 : 0);
        break;
    case 'c':
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Out(quint8(raw[i]));
        break;
    default:
        break;
    }
}

} // namespace

void kzFbxPreferLargePages(const void *block, std::size_t bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t large = std::uintptr_t(2) << 20;
    if (!block || bytes < 4 * large)
        return;
    // Only whole large pages inside the block.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + large - 1) & ~(large - 1);
    // The start is rounded up and the end down: a 9 MiB block at address 3 MiB is advised from 4
    // MiB to 12 MiB, so memory outside the block is never touched.
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(large - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(block);
    Q_UNUSED(bytes);
#endif
}

bool KZFbxProperty::toDoubles(std::vector<double> &out) const
{
    if (isNumber()) {
        out.assign(1, toDouble());
        return true;
    }
    if (!isArray())
        return false;
    if (type == 'd') { // the common case: one bulk copy
        kzFbxResizeFresh(out, arrayCount());
        if (!out.empty())
            copyElements(0, out.size(), reinterpret_cast<char *>(out.data()));
        return true;
    }
    // The copy made here has no callback, so the nested call goes straight to the conversion and
    // the recursion ends after one step.
    if (fill)
        return fromArray(type, contiguousBytes().constData(), arrayBytes()).toDoubles(out);
    kzFbxConvertArray(*this, out, [](double v) { return v; });
    return true;
}

bool KZFbxProperty::toInts(std::vector<int> &out) const
{
    if (isNumber()) {
        const qint64 v = toLong();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return false;
        out.assign(1, int(v));
        return true;
    }
    if (!isArray())
        return false;
    if (type == 'i') {
        kzFbxResizeFresh(out, arrayCount());
        if (!out.empty())
            copyElements(0, out.size(), reinterpret_cast<char *>(out.data()));
        return true;
    }
    if (fill) // generated arrays are written, never read
        return fromArray(type, contiguousBytes().constData(), arrayBytes()).toInts(out);
    // The conversion runs to the end even after a misfit, storing 0 for that element, so out is
    // already overwritten when false is returned. Fractions are cut off towards zero and do not
    // count as misfits.
    bool fits = true;
    kzFbxConvertArray(*this, out, [&fits](double v) {
        if (!(v >= double(std::numeric_limits<int>::min()) && v <= double(std::numeric_limits<int>::max()))) {
            fits = false;
            return 0;
        }
        return int(v);
    });
    if (type == 'l') { // exact check: doubles lose nothing below 2^53, but be strict
        const char *raw = bytes.constData();
        for (std::size_t i = 0; i < out.size(); ++i) {
            qint64 v;
            std::memcpy(&v, raw + i * 8, 8);
            if (v != out[i])
                return false;
        }
    }
    return fits;
}

// The first match in file order wins when several children share a name. The pointer is
// invalidated when the children vector reallocates.
const KZFbxRecord *KZFbxRecord::child(const char *childName) const
{
    for (const KZFbxRecord &c : children)
        if (c.name == childName)
            return &c;
    return nullptr;
}

// The reference holds only until the next add to the same parent, which may move the children;
// fill in one child before adding its sibling.
KZFbxRecord &KZFbxRecord::add(const QByteArray &childName, std::vector<KZFbxProperty> props)
{
    children.emplace_back(childName);
    children.back().properties = std::move(props);
    return children.back();
}

double KZFbxRecord::childDouble(const char *childName, double fallback) const
{
    const KZFbxRecord *c = child(childName);
    // A property of another type, such as text or an array, gives the fallback too.
    if (!c || c->properties.empty() || !c->properties[0].isNumber())
        return fallback;
    return c->properties[0].toDouble();
}

qint64 KZFbxRecord::childLong(const char *childName, qint64 fallback) const
{
    const KZFbxRecord *c = child(childName);
    if (!c || c->properties.empty() || !c->properties[0].isNumber())
        return fallback;
    return c->properties[0].toLong();
}

QByteArray KZFbxRecord::childString(const char *childName, const QByteArray &fallback) const
{
    const KZFbxRecord *c = child(childName);
    if (!c || c->properties.empty() || !c->properties[0].isString())
        return fallback;
    return c->properties[0].bytes;
}

const KZFbxRecord *KZFbxRecordTree::find(const char *name) const
{
    for (const KZFbxRecord &r : records)
        if (r.name == name)
            return &r;
    return nullptr;
}

// ---- output ----------------------------------------------------------------------------------

KZFbxOutput::KZFbxOutput(QByteArray &target) : m_bytes(&target), m_buffer(std::size_t(1) << 16) {}

// A negative limit means none.
KZFbxOutput::KZFbxOutput(QIODevice &target, qint64 limit) : m_device(&target), m_limit(limit), m_buffer(blockSize) {}

// With a limit of 100 and 90 bytes flushed, a block of 30 writes 10 and then marks the output
// failed. Failure is permanent: later calls return at once.
bool KZFbxOutput::send(const char *data, std::size_t n)
{
    if (!m_ok)
        return false;
    if (m_bytes) {
        m_bytes->append(data, int(n));
    } else {
        qint64 allowed = qint64(n);
        if (m_limit >= 0)
            allowed = qMin(allowed, qMax<qint64>(0, m_limit - m_flushed));
        if (allowed > 0 && m_device->write(data, allowed) != allowed)
            m_ok = false;
        if (allowed < qint64(n))
            m_ok = false;
    }
    // Counts the whole block even when it was cut short, so after a failure size() tells what was
    // given, not what the device holds.
    m_flushed += qint64(n);
    return m_ok;
}

bool KZFbxOutput::flush()
{
    if (m_used > 0) {
        send(m_buffer.data(), m_used);
        // Emptied even when sending failed, so that write and room always find space in the
        // buffer.
        m_used = 0;
    }
    return m_ok;
}

// Reached when the data exceeds the free space. Flushing first keeps the byte order; data smaller
// than the whole buffer then fits at its start, and anything larger bypasses it.
void KZFbxOutput::writeLarge(const char *data, std::size_t n)
{
    flush();
    if (n >= m_buffer.size()) {
        send(data, n);
        return;
    }
    std::memcpy(m_buffer.data(), data, n);
    m_used = n;
}

void KZFbxOutput::writeElements(const KZFbxProperty &p)
{
    if (!p.fill) {
        write(p.bytes);
        return;
    }
    const std::size_t size = std::size_t(KZFbxProperty::elementSize(p.type));
    // Whole elements only, and never more than the buffer holds, so room() can always provide the
    // space by flushing. With the 4 MiB buffer, 1,200,000 doubles go out as 524,288, 524,288 and
    // 151,424.
    const std::size_t perBlock = m_buffer.size() / size;
    const std::size_t total = p.arrayCount();
    for (std::size_t first = 0; first < total && m_ok; first += perBlock) {
        const std::size_t count = std::min(perBlock, total - first);
        char *at = room(count * size);
        p.copyElements(first, count, at);
        commit(count * size);
    }
}
