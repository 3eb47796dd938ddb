// Binary FBX: a 27-byte header (magic, version), records with end offsets (32-bit before 7500,
// 64-bit from 7500), a null record after each list of children, and the footer.

#include "io/fbx/kzfbxrecord.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

const char kzFbxBinaryMagic[] = "Kaydara FBX Binary  "; // 20 characters, then 0x00 0x1a 0x00
constexpr int kzFbxBinaryHeaderSize = 27;
// zlib cannot inflate more than about 1032 bytes per compressed byte; a declared size beyond
// that cannot be genuine and is refused before anything is allocated.
constexpr quint64 kzFbxMaxInflateRatio = 1040;
// What the compressed arrays of one file may inflate to together: a few times the file's size and
// a fixed allowance for small files. Coordinates and normals shrink by a quarter to a few times,
// index arrays a few times, so a real document stays well inside; a small file whose arrays declare
// more (a megabyte that would inflate to a gigabyte) is refused before the array is allocated.
constexpr quint64 kzFbxInflatePerFileByte = 8;
constexpr quint64 kzFbxInflateAllowance = quint64(16) << 20;
// The largest array the writer deflates.
constexpr std::size_t kzFbxMaxDeflatedArray = std::size_t(4) << 20;

class KZFbxBinaryParser : public KZFbxFailure
{
public:
    KZFbxBinaryParser(const QByteArray &data, int version)
        : m_data(reinterpret_cast<const unsigned char *>(data.constData())), m_size(quint64(data.size())),
          m_wide(version >= 7500), m_inflateBudget(quint64(data.size()) * kzFbxInflatePerFileByte + kzFbxInflateAllowance)
    {
    }

    bool parseList(quint64 &pos, quint64 end, std::vector<KZFbxRecord> &out, int depth, bool topLevel)
    {
        if (depth > KZFbxRecordIO::maxDepth)
            return fail(QStringLiteral("records nested deeper than %1 levels").arg(KZFbxRecordIO::maxDepth));
        while (pos < end) {
            quint64 endOffset = 0, propertyCount = 0, propertyBytes = 0;
            const quint64 headerSize = m_wide ? 25 : 13;
            if (end - pos < headerSize) {
                if (topLevel)
                    return true; // the footer follows the last top-level record
                return fail(QStringLiteral("a record header runs past its parent at byte %1").arg(pos));
            }
            if (m_wide) {
                endOffset = read64(pos);
                propertyCount = read64(pos + 8);
                propertyBytes = read64(pos + 16);
            } else {
                endOffset = read32(pos);
                propertyCount = read32(pos + 4);
                propertyBytes = read32(pos + 8);
            }
            const unsigned nameLength = m_data[pos + headerSize - 1];
            if (endOffset == 0 && propertyCount == 0 && propertyBytes == 0 && nameLength == 0) {
                pos += headerSize; // the null record closing this list
                return true;
            }
            const quint64 start = pos;
            pos += headerSize;
            // A record ends after its own header: an end inside the header would make every length
            // check below wrap round.
            if (endOffset < pos || endOffset > end)
                return fail(QStringLiteral("a record at byte %1 ends outside its parent").arg(start));
            if (nameLength > endOffset - pos)
                return fail(QStringLiteral("a record name at byte %1 runs past its record").arg(start));
            KZFbxRecord record(QByteArray(reinterpret_cast<const char *>(m_data + pos), int(nameLength)));
            pos += nameLength;
            if (propertyBytes > endOffset - pos || propertyCount > propertyBytes)
                return fail(QStringLiteral("the properties of \"%1\" run past their record")
                                .arg(QString::fromLatin1(record.name)));
            const quint64 propertiesEnd = pos + propertyBytes;
            record.properties.reserve(std::size_t(propertyCount));
            for (quint64 i = 0; i < propertyCount; ++i) {
                KZFbxProperty p;
                if (!parseProperty(pos, propertiesEnd, p, record.name))
                    return false;
                record.properties.push_back(std::move(p));
            }
            if (pos != propertiesEnd)
                return fail(QStringLiteral("the property list of \"%1\" has the wrong length")
                                .arg(QString::fromLatin1(record.name)));
            if (pos < endOffset && !parseList(pos, endOffset, record.children, depth + 1, false))
                return false;
            if (pos != endOffset)
                return fail(QStringLiteral("the record \"%1\" has the wrong length").arg(QString::fromLatin1(record.name)));
            out.push_back(std::move(record));
        }
        return true;
    }

private:

    quint64 read32(quint64 at) const
    {
        quint32 v;
        std::memcpy(&v, m_data + at, 4);
        return v;
    }
    quint64 read64(quint64 at) const
    {
        quint64 v;
        std::memcpy(&v, m_data + at, 8);
        return v;
    }

    bool parseProperty(quint64 &pos, quint64 end, KZFbxProperty &p, const QByteArray &owner)
    {
        const QString where = QString::fromLatin1(owner);
        if (pos >= end)
            return fail(QStringLiteral("a property of \"%1\" runs past its record").arg(where));
        p.type = char(m_data[pos++]);
        const quint64 left = end - pos;
        auto need = [&](quint64 n) {
            if (n > left)
                return fail(QStringLiteral("a property of \"%1\" runs past its record").arg(where));
            return true;
        };
        switch (p.type) {
        case 'Y': {
            if (!need(2)) return false;
            qint16 v;
            std::memcpy(&v, m_data + pos, 2);
            p.integer = v;
            pos += 2;
            return true;
        }
        case 'C':
            if (!need(1)) return false;
            p.integer = m_data[pos] != 0 ? 1 : 0;
            pos += 1;
            return true;
        case 'I': {
            if (!need(4)) return false;
            qint32 v;
            std::memcpy(&v, m_data + pos, 4);
            p.integer = v;
            pos += 4;
            return true;
        }
        case 'F': {
            if (!need(4)) return false;
            float v;
            std::memcpy(&v, m_data + pos, 4);
            p.real = v;
            pos += 4;
            return true;
        }
        case 'D': {
            if (!need(8)) return false;
            std::memcpy(&p.real, m_data + pos, 8);
            pos += 8;
            return true;
        }
        case 'L': {
            if (!need(8)) return false;
            qint64 v;
            std::memcpy(&v, m_data + pos, 8);
            p.integer = v;
            pos += 8;
            return true;
        }
        case 'S':
        case 'R': {
            if (!need(4)) return false;
            const quint64 length = read32(pos);
            pos += 4;
            if (length > left - 4)
                return fail(QStringLiteral("a text of \"%1\" runs past its record").arg(where));
            p.bytes = QByteArray(reinterpret_cast<const char *>(m_data + pos), int(length));
            pos += length;
            return true;
        }
        case 'f':
        case 'd':
        case 'l':
        case 'i':
        case 'b':
        case 'c':
            return parseArray(pos, left, p, where);
        default:
            return fail(QStringLiteral("unknown property type %1 in \"%2\"").arg(int(quint8(p.type))).arg(where));
        }
    }

    bool parseArray(quint64 &pos, quint64 left, KZFbxProperty &p, const QString &where)
    {
        if (left < 12)
            return fail(QStringLiteral("an array of \"%1\" runs past its record").arg(where));
        const quint64 count = read32(pos);
        const quint64 encoding = read32(pos + 4);
        const quint64 stored = read32(pos + 8);
        pos += 12;
        if (stored > left - 12)
            return fail(QStringLiteral("an array of \"%1\" runs past its record").arg(where));
        const quint64 bytes = count * quint64(KZFbxProperty::elementSize(p.type));
        if (bytes > quint64(std::numeric_limits<int>::max()))
            return fail(QStringLiteral("an array of \"%1\" is too large").arg(where));
        const unsigned char *source = m_data + pos;
        pos += stored;
        if (encoding == 0) {
            if (stored != bytes)
                return fail(QStringLiteral("an array of \"%1\" has the wrong length").arg(where));
            // A view into the file's bytes, which the tree keeps alive: no copy of the large arrays.
            p.bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(source), int(bytes));
            return true;
        }
        if (encoding != 1)
            return fail(QStringLiteral("an array of \"%1\" has the unknown encoding %2").arg(where).arg(encoding));
        if (bytes > stored * kzFbxMaxInflateRatio + 64)
            return fail(QStringLiteral("a compressed array of \"%1\" declares more than it can hold").arg(where));
        if (bytes > m_inflateBudget)
            return fail(QStringLiteral("the compressed arrays up to \"%1\" declare more than the file can hold: %2 MB "
                                       "from a file of %3 MB")
                            .arg(where)
                            .arg(double(m_inflated + bytes) / (1 << 20), 0, 'f', 1)
                            .arg(double(m_size) / (1 << 20), 0, 'f', 1));
        m_inflated += bytes;
        m_inflateBudget -= bytes;
        p.bytes = QByteArray(int(bytes), Qt::Uninitialized);
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return fail(QStringLiteral("cannot start decompression"));
        z.next_in = const_cast<unsigned char *>(source);
        z.avail_in = uInt(stored);
        z.next_out = reinterpret_cast<unsigned char *>(p.bytes.data());
        z.avail_out = uInt(bytes);
        int status = inflate(&z, Z_FINISH);
        // A stream that still has output to give after filling the array is longer than declared.
        unsigned char extra = 0;
        if (status == Z_BUF_ERROR && z.avail_out == 0) {
            z.next_out = &extra;
            z.avail_out = 1;
            status = inflate(&z, Z_FINISH);
            if (z.avail_out == 0)
                status = Z_DATA_ERROR;
        }
        const bool exact = status == Z_STREAM_END && z.total_out == bytes;
        inflateEnd(&z);
        if (!exact)
            return fail(QStringLiteral("a compressed array of \"%1\" does not inflate to its declared size").arg(where));
        return true;
    }

    const unsigned char *m_data;
    quint64 m_size;
    bool m_wide;
    quint64 m_inflateBudget;
    quint64 m_inflated = 0; // declared bytes of the arrays inflated so far
};

// ---- writer ----------------------------------------------------------------------------------

// Two passes over the tree. The first deflates the arrays that are compressed and measures every
// record, since a record's header holds its end offset before its properties and children; the
// second streams the records out, each array straight from where it is kept.
class KZFbxBinaryWriter
{
public:
    KZFbxBinaryWriter(KZFbxOutput &out, int version, bool compress)
        : m_out(out), m_wide(version >= 7500), m_compress(compress)
    {
    }

    void measureList(const std::vector<KZFbxRecord> &records)
    {
        for (const KZFbxRecord &r : records)
            measure(r);
    }

    void writeList(const std::vector<KZFbxRecord> &records)
    {
        for (const KZFbxRecord &r : records)
            writeRecord(r);
    }

    void writeNull()
    {
        static const char zeros[25] = {};
        m_out.write(zeros, nullSize());
    }

private:
    struct Measure
    {
        quint64 record = 0;     // the whole record with its children
        quint64 properties = 0; // its property list
    };
    struct Stored
    {
        bool deflated = false;
        QByteArray bytes; // the deflated elements
    };

    std::size_t nullSize() const { return m_wide ? 25 : 13; }
    static QByteArray nameOf(const KZFbxRecord &r) { return r.name.left(255); }

    quint64 measure(const KZFbxRecord &r)
    {
        const std::size_t slot = m_measures.size();
        m_measures.emplace_back();
        Measure m;
        for (const KZFbxProperty &p : r.properties)
            m.properties += measureProperty(p);
        m.record = (m_wide ? 24 : 12) + 1 + quint64(nameOf(r).size()) + m.properties;
        if (!r.children.empty()) {
            for (const KZFbxRecord &c : r.children)
                m.record += measure(c);
            m.record += nullSize();
        } else if (r.properties.empty()) {
            m.record += nullSize(); // an empty record still carries its closing null record
        }
        m_measures[slot] = m;
        return m.record;
    }

    quint64 measureProperty(const KZFbxProperty &p)
    {
        switch (p.type) {
        case 'Y': return 3;
        case 'C': return 2;
        case 'I': case 'F': return 5;
        case 'D': case 'L': return 9;
        case 'S': case 'R': return 5 + quint64(p.bytes.size());
        default:
            break;
        }
        // Index and flag arrays of up to a few megabytes are deflated: they shrink several times in a
        // few tens of milliseconds. Larger ones are stored raw, since deflate (some 70 MB/s on one
        // core) would take longer than storing the bytes it saves, and so are coordinates and
        // weights, whose measured values shrink by about a quarter at best.
        Stored stored;
        const bool integers = p.type == 'i' || p.type == 'l' || p.type == 'b' || p.type == 'c';
        const std::size_t bytes = p.arrayBytes();
        if (m_compress && integers && bytes > 128 && bytes <= kzFbxMaxDeflatedArray) {
            const QByteArray raw = p.contiguousBytes();
            uLongf length = compressBound(uLong(raw.size()));
            if (m_scratchSize < length) {
                m_scratch.reset(new Bytef[length]); // left uninitialised: zlib writes it
                m_scratchSize = length;
            }
            if (compress2(m_scratch.get(), &length, reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()),
                          Z_BEST_SPEED)
                    == Z_OK
                && length < uLongf(raw.size())) {
                stored.deflated = true;
                stored.bytes = QByteArray(reinterpret_cast<const char *>(m_scratch.get()), int(length));
            }
        }
        const quint64 size = 13 + (stored.deflated ? quint64(stored.bytes.size()) : quint64(p.arrayBytes()));
        m_stored.push_back(std::move(stored));
        return size;
    }

    void put32(quint32 v) { m_out.write(reinterpret_cast<const char *>(&v), 4); }
    void putOffset(quint64 v)
    {
        if (m_wide)
            m_out.write(reinterpret_cast<const char *>(&v), 8);
        else
            put32(quint32(v));
    }

    void writeRecord(const KZFbxRecord &r)
    {
        const Measure m = m_measures[m_nextMeasure++];
        putOffset(quint64(m_out.size()) + m.record);
        putOffset(quint64(r.properties.size()));
        putOffset(m.properties);
        const QByteArray name = nameOf(r);
        m_out.put(char(quint8(name.size())));
        m_out.write(name);
        for (const KZFbxProperty &p : r.properties)
            writeProperty(p);
        if (!r.children.empty()) {
            writeList(r.children);
            writeNull();
        } else if (r.properties.empty()) {
            writeNull();
        }
    }

    void writeProperty(const KZFbxProperty &p)
    {
        m_out.put(p.type);
        switch (p.type) {
        case 'Y': {
            const qint16 v = qint16(p.integer);
            m_out.write(reinterpret_cast<const char *>(&v), 2);
            break;
        }
        case 'C':
            m_out.put(char(p.integer ? 1 : 0));
            break;
        case 'I': {
            const qint32 v = qint32(p.integer);
            m_out.write(reinterpret_cast<const char *>(&v), 4);
            break;
        }
        case 'F': {
            const float v = float(p.real);
            m_out.write(reinterpret_cast<const char *>(&v), 4);
            break;
        }
        case 'D':
            m_out.write(reinterpret_cast<const char *>(&p.real), 8);
            break;
        case 'L':
            m_out.write(reinterpret_cast<const char *>(&p.integer), 8);
            break;
        case 'S':
        case 'R':
            put32(quint32(p.bytes.size()));
            m_out.write(p.bytes);
            break;
        default: { // arrays
            const Stored &stored = m_stored[m_nextStored++];
            put32(quint32(p.arrayCount()));
            if (stored.deflated) {
                put32(1);
                put32(quint32(stored.bytes.size()));
                m_out.write(stored.bytes);
            } else {
                put32(0);
                put32(quint32(p.arrayBytes()));
                m_out.writeElements(p);
            }
            break;
        }
        }
    }

    KZFbxOutput &m_out;
    bool m_wide;
    bool m_compress;
    std::vector<Measure> m_measures;
    std::size_t m_nextMeasure = 0;
    std::vector<Stored> m_stored;
    std::size_t m_nextStored = 0;
    std::unique_ptr<Bytef[]> m_scratch;
    uLongf m_scratchSize = 0;
};

} // namespace

namespace KZFbxRecordIO {

bool isBinary(const QByteArray &data)
{
    return data.size() >= kzFbxBinaryHeaderSize && std::memcmp(data.constData(), kzFbxBinaryMagic, 20) == 0;
}

bool parseBinary(const QByteArray &data, KZFbxRecordTree &tree, QString *error)
{
    auto fail = [error](const QString &m) {
        if (error)
            *error = m;
        return false;
    };
    if (!isBinary(data))
        return fail(QStringLiteral("not a binary FBX file"));
    quint32 version;
    std::memcpy(&version, data.constData() + 23, 4);
    if (version < 7100)
        return fail(QStringLiteral("FBX version %1 is not supported (FBX 7.1 or later is needed)").arg(version));
    if (version >= 8000)
        return fail(QStringLiteral("FBX version %1 is not supported").arg(version));
    KZFbxRecordTree result;
    result.version = int(version);
    result.binary = true;
    result.source = data;
    KZFbxBinaryParser parser(data, result.version);
    quint64 pos = kzFbxBinaryHeaderSize;
    if (!parser.parseList(pos, quint64(data.size()), result.records, 0, true))
        return fail(parser.error);
    tree = std::move(result);
    return true;
}

QByteArray writeBinary(const KZFbxRecordTree &tree, bool compress)
{
    QByteArray bytes;
    KZFbxOutput out(bytes);
    writeBinary(tree, out, compress);
    return bytes;
}

bool writeBinary(const KZFbxRecordTree &tree, KZFbxOutput &out, bool compress)
{
    KZFbxBinaryWriter writer(out, tree.version, compress);
    writer.measureList(tree.records);
    out.write(kzFbxBinaryMagic, 20);
    out.write("\0\x1a\0", 3);
    const quint32 version = quint32(tree.version);
    out.write(reinterpret_cast<const char *>(&version), 4);
    writer.writeList(tree.records);
    writer.writeNull();
    // Footer: an id block, padding to 16 bytes, the version, 120 zero bytes and the closing magic.
    static const unsigned char footerId[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                               0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
    static const unsigned char footerMagic[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                                  0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
    static const char zeros[120] = {};
    out.write(reinterpret_cast<const char *>(footerId), 16);
    out.write(zeros, 4);
    int pad = int(((out.size() + 15) & ~qint64(15)) - out.size());
    if (pad == 0)
        pad = 16;
    out.write(zeros, std::size_t(pad));
    out.write(reinterpret_cast<const char *>(&version), 4);
    out.write(zeros, 120);
    out.write(reinterpret_cast<const char *>(footerMagic), 16);
    return out.flush();
}

} // namespace KZFbxRecordIO
