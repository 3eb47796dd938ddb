#pragma once

// The record tree of an FBX file, binary or ASCII: named records with typed properties and child
// records. Property codes: Y int16, C bool, I int32, F float, D double, L int64, S string, R raw
// bytes; arrays f float, d double, l int64, i int32, b bool, c byte. Array elements are kept as raw
// little-endian bytes so that whole arrays move in bulk.

#include <QByteArray>
#include <QString>

#include <cstring>
#include <vector>

struct KZFbxProperty
{
    char type = 0;
    qint64 integer = 0; // Y C I L
    double real = 0.0;  // F D
    QByteArray bytes;   // S R, and the elements of an array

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

    // An array of count elements left uninitialised, to be filled through arrayData.
    static KZFbxProperty uninitializedArray(char type, std::size_t count)
    {
        KZFbxProperty p;
        p.type = type;
        p.bytes = QByteArray(int(count * std::size_t(elementSize(type))), Qt::Uninitialized);
        return p;
    }
    template <typename T>
    T *arrayData()
    {
        return reinterpret_cast<T *>(bytes.data());
    }

    bool isArray() const
    {
        return type == 'f' || type == 'd' || type == 'l' || type == 'i' || type == 'b' || type == 'c';
    }
    bool isNumber() const;
    bool isString() const { return type == 'S' || type == 'R'; }
    static int elementSize(char arrayType);
    std::size_t arrayCount() const { return isArray() ? std::size_t(bytes.size()) / std::size_t(elementSize(type)) : 0; }

    double toDouble() const;
    qint64 toLong() const;
    // Array elements converted, or a single number as a one-element array; false for other types.
    bool toDoubles(std::vector<double> &out) const;
    // Calls put(i, value) for each element (or the single number) without an intermediate copy;
    // false for other types.
    template <typename Put>
    bool forEachDouble(Put put) const
    {
        if (type == 'd') {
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

namespace KZFbxRecordIO {

constexpr int maxDepth = 64;

bool isBinary(const QByteArray &data);
// Version from the header of a binary file or the comment line of an ASCII file; 0 when unknown.
int headerVersion(const QByteArray &data);
bool parseBinary(const QByteArray &data, KZFbxRecordTree &tree, QString *error);
bool parseAscii(const QByteArray &data, KZFbxRecordTree &tree, QString *error);
// Integer arrays of more than a few elements are deflated when compress is set.
QByteArray writeBinary(const KZFbxRecordTree &tree, bool compress = true);
QByteArray writeAscii(const KZFbxRecordTree &tree);

} // namespace KZFbxRecordIO
