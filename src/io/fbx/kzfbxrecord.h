#pragma once

// The record tree of an FBX file, binary or ASCII: named records with typed properties and child
// records. Property codes: Y int16, C bool, I int32, F float, D double, L int64, S string, R raw
// bytes; arrays f float, d double, l int64, i int32, b bool, c byte. Array elements are kept as raw
// little-endian bytes so that whole arrays move in bulk.

#include <QByteArray>
#include <QString>

#include <cstring>
#include <functional>
#include <vector>

class QIODevice;

struct KZFbxProperty
{
    char type = 0;
    qint64 integer = 0; // Y C I L
    double real = 0.0;  // F D
    QByteArray bytes;   // S R, and the elements of an array
    // An array produced only when it is written, from storage its maker keeps alive and unchanged:
    // generatedCount elements, of which fill(first, count, out) writes count from element first on.
    // bytes is empty then.
    std::function<void(std::size_t first, std::size_t count, char *out)> fill;
    std::size_t generatedCount = 0;

    static KZFbxProperty fromBool(bool v);
    static KZFbxProperty fromShort(qint16 v);
    static KZFbxProperty fromInt(qint32 v);
    static KZFbxProperty fromLong(qint64 v);
    static KZFbxProperty fromFloat(float v);
    static KZFbxProperty fromDouble(double v);
    static KZFbxProperty fromString(const QByteArray &v);
    static KZFbxProperty fromRaw(const QByteArray &v);
    template <typename T>
    static KZFbxProperty fromArray(char type, const T *data, std::size_t count)
    {
        KZFbxProperty p;
        p.type = type;
        p.bytes = QByteArray(reinterpret_cast<const char *>(data), int(count * sizeof(T)));
        return p;
    }
    template <typename T>
    static KZFbxProperty fromArray(char type, const std::vector<T> &v)
    {
        return fromArray(type, v.data(), v.size());
    }

    // Arrays over the caller's storage, which must outlive the property unchanged: no copy is made,
    // so a writer sends them out straight from where they live.
    template <typename T>
    static KZFbxProperty viewArray(char type, const T *data, std::size_t count)
    {
        KZFbxProperty p;
        p.type = type;
        p.bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(count * sizeof(T)));
        return p;
    }
    template <typename T>
    static KZFbxProperty viewArray(char type, const std::vector<T> &v)
    {
        return viewArray(type, v.data(), v.size());
    }
    // The first perItem elements of each of count items that lie stride bytes apart (x, y and z of
    // four-double vectors), generated when written.
    static KZFbxProperty viewStrided(char type, const void *items, std::size_t count, std::size_t stride, int perItem);
    static KZFbxProperty generated(char type, std::size_t count,
                                   std::function<void(std::size_t, std::size_t, char *)> fill)
    {
        KZFbxProperty p;
        p.type = type;
        p.generatedCount = count;
        p.fill = std::move(fill);
        return p;
    }

    bool isArray() const
    {
        return type == 'f' || type == 'd' || type == 'l' || type == 'i' || type == 'b' || type == 'c';
    }
    bool isNumber() const;
    bool isString() const { return type == 'S' || type == 'R'; }
    static int elementSize(char arrayType);
    std::size_t arrayCount() const
    {
        if (!isArray())
            return 0;
        return fill ? generatedCount : std::size_t(bytes.size()) / std::size_t(elementSize(type));
    }
    std::size_t arrayBytes() const { return arrayCount() * std::size_t(elementSize(type)); }
    // The elements as one block (made only for a generated array).
    QByteArray contiguousBytes() const;
    // Copies count elements from element first on into out, contiguously.
    void copyElements(std::size_t first, std::size_t count, char *out) const;

    double toDouble() const;
    qint64 toLong() const;
    // Array elements converted, or a single number as a one-element array; false for other types.
    bool toDoubles(std::vector<double> &out) const;
    // Calls put(i, value) for each element (or the single number) without an intermediate copy;
    // false for other types.
    template <typename Put>
    bool forEachDouble(Put put) const
    {
        if (type == 'd' && !fill) {
            const char *raw = bytes.constData();
            const std::size_t n = arrayCount();
            for (std::size_t i = 0; i < n; ++i) {
                double v;
                std::memcpy(&v, raw + i * 8, 8);
                put(i, v);
            }
            return true;
        }
        std::vector<double> values;
        if (!toDoubles(values))
            return false;
        for (std::size_t i = 0; i < values.size(); ++i)
            put(i, values[i]);
        return true;
    }
    // The element count forEachDouble gives.
    std::size_t doubleCount() const { return isNumber() ? 1 : arrayCount(); }
    // As toDoubles; false also when an element does not fit an int.
    bool toInts(std::vector<int> &out) const;
};

// Asks the system to back a fresh, not yet written block of at least 8 MiB with large pages, so that
// filling it from a file costs a few hundred page faults instead of many thousands. Only a hint:
// elsewhere, or for smaller blocks, it does nothing.
void kzFbxPreferLargePages(const void *block, std::size_t bytes);

// A vector sized to n elements, its storage hinted as above before it is first written.
template <typename T>
void kzFbxResizeFresh(std::vector<T> &v, std::size_t n)
{
    v.clear();
    v.reserve(n);
    kzFbxPreferLargePages(v.data(), n * sizeof(T));
    v.resize(n);
}

struct KZFbxRecord
{
    QByteArray name;
    std::vector<KZFbxProperty> properties;
    std::vector<KZFbxRecord> children;

    KZFbxRecord() = default;
    explicit KZFbxRecord(const QByteArray &n) : name(n) {}

    const KZFbxRecord *child(const char *childName) const;
    // A new child record with the given properties.
    KZFbxRecord &add(const QByteArray &childName, std::vector<KZFbxProperty> props = {});
    // The first property as a number or text, or the fallback when the child or property is missing.
    double childDouble(const char *childName, double fallback) const;
    qint64 childLong(const char *childName, qint64 fallback) const;
    QByteArray childString(const char *childName, const QByteArray &fallback = QByteArray()) const;
};

struct KZFbxRecordTree
{
    int version = 7400;
    bool binary = true;
    std::vector<KZFbxRecord> records;
    // The file a binary tree was read from: its uncompressed arrays view these bytes instead of
    // copying them, so they stay valid for as long as the tree (or a copy of it) lives.
    QByteArray source;

    const KZFbxRecord *find(const char *name) const;
};

// The first failure of a reader, as a one-line reason.
struct KZFbxFailure
{
    QString error;
    bool fail(const QString &message)
    {
        error = message;
        return false;
    }
};

// Where a writer puts its bytes: a growing byte array, or a device fed in large blocks from one
// buffer that is reused, so a file of any size passes through a few megabytes of memory. Large
// contiguous runs go to the device without a copy. Once the device refuses a block, or the byte
// limit (a test seam standing for a full disk) is reached, nothing more is written and ok() is false.
class KZFbxOutput
{
public:
    explicit KZFbxOutput(QByteArray &target);
    explicit KZFbxOutput(QIODevice &target, qint64 limit = -1);
    KZFbxOutput(const KZFbxOutput &) = delete;
    KZFbxOutput &operator=(const KZFbxOutput &) = delete;

    void write(const char *data, std::size_t n)
    {
        if (n <= m_buffer.size() - m_used) {
            std::memcpy(m_buffer.data() + m_used, data, n);
            m_used += n;
        } else {
            writeLarge(data, n);
        }
    }
    void write(const QByteArray &data) { write(data.constData(), std::size_t(data.size())); }
    void put(char c) { write(&c, 1); }
    // Room for n bytes (at most 64 KiB) written in place, then counted by commit(n).
    char *room(std::size_t n)
    {
        if (n > m_buffer.size() - m_used)
            flush();
        return m_buffer.data() + m_used;
    }
    void commit(std::size_t n) { m_used += n; }
    static constexpr std::size_t blockSize = std::size_t(1) << 22;

    // The array's elements; a generated array is produced block by block.
    void writeElements(const KZFbxProperty &p);
    // Bytes given so far, written or waiting in the buffer.
    qint64 size() const { return m_flushed + qint64(m_used); }
    bool flush();
    bool ok() const { return m_ok; }

private:
    void writeLarge(const char *data, std::size_t n);
    bool send(const char *data, std::size_t n);

    QByteArray *m_bytes = nullptr;
    QIODevice *m_device = nullptr;
    qint64 m_limit = -1;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    qint64 m_flushed = 0;
    bool m_ok = true;
};

namespace KZFbxRecordIO {

constexpr int maxDepth = 64;

bool isBinary(const QByteArray &data);
// Version from the header of a binary file or the comment line of an ASCII file; 0 when unknown.
int headerVersion(const QByteArray &data);
bool parseBinary(const QByteArray &data, KZFbxRecordTree &tree, QString *error);
bool parseAscii(const QByteArray &data, KZFbxRecordTree &tree, QString *error);
// Integer arrays of more than 128 bytes and up to 4 MiB are deflated when compress is set.
QByteArray writeBinary(const KZFbxRecordTree &tree, bool compress = true);
QByteArray writeAscii(const KZFbxRecordTree &tree);
// The same bytes into an output; false when the output failed (the reason is the device's).
bool writeBinary(const KZFbxRecordTree &tree, KZFbxOutput &out, bool compress = true);
bool writeAscii(const KZFbxRecordTree &tree, KZFbxOutput &out);

} // namespace KZFbxRecordIO
