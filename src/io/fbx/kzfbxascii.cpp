// ASCII FBX: "Name: value, value {" records, ';' comments, arrays as "*count { a: v,v,... }".

#include "io/fbx/kzfbxrecord.h"

#include <QList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Turns ASCII FBX text into a tree of records and writes such a tree back as text. parseAscii runs
// the parser's parseList over the whole text; parseList and parseRecord call each other for nested
// braces, and parseRecord hands the values after a name to parseValue. These methods share one
// cursor, m_p, which moves forward through the text. The first failure returns false up through
// the callers, which stop at once. The writer walks the tree in the same recursive way and sends
// its text to a KZFbxOutput.
class KZFbxAsciiParser : public KZFbxFailure
{
public:
    explicit KZFbxAsciiParser(const QByteArray &data)
        : m_p(data.constData()), m_end(data.constData() + data.size()), m_begin(data.constData())
    {
    }

    // Reads records until the list ends, which depends on where it stands: the top level ends with
    // the text and refuses a '}', while a nested list must meet its '}' and consumes it. The depth
    // test comes first because each level of braces adds two stack frames, so a deeply nested file
    // fails with a message instead of exhausting the stack.
    bool parseList(std::vector<KZFbxRecord> &out, int depth, bool topLevel)
    {
        if (depth > KZFbxRecordIO::maxDepth)
            return fail(QStringLiteral("records nested deeper than %1 levels").arg(KZFbxRecordIO::maxDepth));
        for (;;) {
            skipSpace(true);
            if (m_p >= m_end) {
                if (topLevel)
                    return true;
                return fail(QStringLiteral("the file ends inside a record"));
            }
            if (*m_p == '}') {
                if (topLevel)
                    return fail(QStringLiteral("an unmatched '}' on line %1").arg(line()));
                ++m_p;
                return true;
            }
            KZFbxRecord record;
            if (!parseRecord(record, depth))
                return false;
            out.push_back(std::move(record));
        }
    }

private:

    // Counts the newlines from the start of the text up to the cursor, so the first line is 1. The
    // cost grows with the position, which is why it is called just for error messages and not kept
    // up to date while parsing.
    int line() const
    {
        int n = 1;
        for (const char *c = m_begin; c < m_p && c < m_end; ++c)
            n += *c == '\n';
        return n;
    }

    // Skips blanks and comments; newlines too when acrossLines is set.
    void skipSpace(bool acrossLines)
    {
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == ' ' || c == '\t' || c == '\r' || (acrossLines && c == '\n'))
                ++m_p;
            else if (c == ';')
                while (m_p < m_end && *m_p != '\n')
                    ++m_p;
            else
                break;
        }
    }

    // The set serves record names, bare words and, through isNumberTail, the test for where a
    // number ends, so a character added here changes all three.
    static bool isNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|'
               || c == '-' || c == '.';
    }

    bool parseRecord(KZFbxRecord &record, int depth)
    {
        // The ':' must follow the name directly, and an empty name is refused.
        const char *start = m_p;
        while (m_p < m_end && isNameChar(*m_p))
            ++m_p;
        if (m_p == start || m_p >= m_end || *m_p != ':')
            return fail(QStringLiteral("a record name is expected on line %1").arg(line()));
        record.name = QByteArray(start, int(m_p - start));
        ++m_p;
        // Values, separated by commas; a comma lets the list run on to the next line.
        skipSpace(false);
        bool first = true;
        // A newline, '{' or '}' ends the values and is left unread: parseList skips the newline
        // and consumes a '}' that closes the parent. An opening brace must therefore stand on the
        // line where the last value ends.
        while (m_p < m_end && *m_p != '\n' && *m_p != '{' && *m_p != '}') {
            if (!first) {
                if (*m_p != ',')
                    return fail(QStringLiteral("a ',' is expected on line %1").arg(line()));
                ++m_p;
                skipSpace(true);
            }
            first = false;
            KZFbxProperty p;
            if (!parseValue(p))
                return false;
            record.properties.push_back(std::move(p));
            skipSpace(false);
        }
        if (m_p < m_end && *m_p == '{') {
            ++m_p;
            return parseList(record.children, depth + 1, false);
        }
        return true;
    }

    // The first character picks the kind of value. A word that starts with a digit is taken as a
    // number and refused if it is not one, while a bare nan starts with a letter and becomes text.
    bool parseValue(KZFbxProperty &p)
    {
        if (m_p >= m_end)
            return fail(QStringLiteral("a value is expected at the end of the file"));
        const char c = *m_p;
        // The comma is not consumed, because parseRecord's loop expects it before the next value.
        // "Content: ," followed by a quoted text on the next line thus gives two properties, an
        // empty text and the quoted one.
        if (c == ',') { // an empty value, as in "Content: ," before embedded data
            p.type = 'S';
            return true;
        }
        if (c == '"') {
            const char *start = ++m_p;
            // The text runs to the next quote character, across newlines if need be. A backslash
            // does not escape anything; a quote inside the text has to come as &quot;.
            const char *close = static_cast<const char *>(std::memchr(m_p, '"', std::size_t(m_end - m_p)));
            if (!close)
                return fail(QStringLiteral("an unterminated text on line %1").arg(line()));
            p.type = 'S';
            p.bytes = unescape(QByteArray(start, int(close - start)));
            m_p = close + 1;
            return true;
        }
        if (c == '*')
            return parseArray(p);
        if (c == '-' || c == '+' || (c >= '0' && c <= '9') || c == '.')
            return parseNumber(p);
        // A bare word (such as T or Y for a flag) is kept as text.
        const char *start = m_p;
        while (m_p < m_end && isNameChar(*m_p))
            ++m_p;
        if (m_p == start)
            return fail(QStringLiteral("an unexpected character on line %1").arg(line()));
        p.type = 'S';
        p.bytes = QByteArray(start, int(m_p - start));
        return true;
    }

    // Undoes the one replacement writeScalar makes. Other entities, such as &amp;, stay as they
    // are.
    static QByteArray unescape(QByteArray text)
    {
        if (text.contains("&quot;"))
            text.replace("&quot;", "\"");
        return text;
    }

    // Tells that a number's text goes on after the parsed part. In "12.5" the integer scan stops
    // at '.', which is a tail character, so 12 is not accepted and the text is read again as a
    // double; in "12,5" it stops at ',' and 12 stands.
    static bool isNumberTail(char c) { return isNameChar(c) || c == '+' || c == '('; }

    // One number: an integer when it has no fraction or exponent. The text is read once: as an
    // integer first, and only when that stops inside the number, again as a double.
    bool scanNumber(bool &isInteger, qint64 &integer, double &real)
    {
        const char *start = m_p;
        // std::from_chars accepts a leading minus but no plus, so the plus is stepped over here.
        if (m_p < m_end && *m_p == '+')
            ++m_p;
        auto ri = std::from_chars(m_p, m_end, integer);
        // An integer outside 64 bits also fails this test and falls through to the double:
        // 9223372036854775808 is read as a real. A value too large for a double as well, such as
        // 1e999, is refused as malformed.
        if (ri.ec == std::errc() && (ri.ptr == m_end || !isNumberTail(*ri.ptr))) {
            isInteger = true;
            m_p = ri.ptr;
            return true;
        }
        auto rd = std::from_chars(m_p, m_end, real);
        // A double ends where the number's text ends; "nan(...)" is refused as the text it is.
        if (rd.ec == std::errc() && (rd.ptr == m_end || !isNumberTail(*rd.ptr))
            && (!std::isnan(real) || std::find(m_p, rd.ptr, '(') == rd.ptr)) {
            isInteger = false;
            m_p = rd.ptr;
            return true;
        }
        m_p = start;
        return fail(QStringLiteral("a malformed number on line %1").arg(line()));
    }

    // ASCII text carries no width for a scalar, so an integer becomes 'L' and anything else 'D',
    // whatever type the number had when it was written.
    bool parseNumber(KZFbxProperty &p)
    {
        bool isInteger = false;
        qint64 integer = 0;
        double real = 0.0;
        if (!scanNumber(isInteger, integer, real))
            return false;
        if (isInteger) {
            p.type = 'L';
            p.integer = integer;
        } else {
            p.type = 'D';
            p.real = real;
        }
        return true;
    }

    // "*count { a: v,v,... }": integers stay 64-bit integers unless a value has a fraction.
    bool parseArray(KZFbxProperty &p)
    {
        ++m_p;
        qint64 count = 0;
        const char *digitsEnd = m_p;
        // The digits are delimited first so that a sign is not taken as part of the count. With no
        // digits, as in "*{" or "*-3", from_chars gets an empty range and the count is refused.
        while (digitsEnd < m_end && *digitsEnd >= '0' && *digitsEnd <= '9')
            ++digitsEnd;
        auto rc = std::from_chars(m_p, digitsEnd, count);
        if (rc.ec != std::errc() || count < 0)
            return fail(QStringLiteral("a malformed array count on line %1").arg(line()));
        m_p = digitsEnd;
        // Every element takes at least one character, so the count is bounded by what remains.
        if (count > qint64(m_end - m_p))
            return fail(QStringLiteral("an array on line %1 declares more values than the file holds").arg(line()));
        skipSpace(true);
        if (m_p >= m_end || *m_p != '{')
            return fail(QStringLiteral("a '{' is expected after an array count on line %1").arg(line()));
        ++m_p;
        skipSpace(true);
        // The values go straight into the property's bytes: 32-bit integers while every value is
        // one, widened in place (back to front) to 64-bit integers or to doubles when a value needs
        // it. One buffer and no copies, and an index array touches only half of its eight bytes a
        // value: every page a large array touches costs time on first use.
        if (count > qint64(std::numeric_limits<int>::max() / 8))
            return fail(QStringLiteral("an array on line %1 is too large").arg(line()));
        // The limit above keeps count * 8 within an int: at most 268435455 values, or 2147483640
        // bytes. The bytes start unset, so the array may be handed on only when every slot was
        // filled, which the comparison of held with count ensures.
        QByteArray bytes(int(count * 8), Qt::Uninitialized);
        kzFbxPreferLargePages(bytes.constData(), std::size_t(bytes.size()));
        // This pointer is used by put and get until the last value is stored, so the array must
        // not be resized or copied before then.
        char *slots = bytes.data();
        // Values move through memcpy, slot i at byte i * sizeof value.
        const auto put = [slots](qint64 i, auto value) { std::memcpy(slots + i * qint64(sizeof value), &value, sizeof value); };
        // The second argument only selects the type to read; its value is overwritten.
        const auto get = [slots](qint64 i, auto value) {
            std::memcpy(&value, slots + i * qint64(sizeof value), sizeof value);
            return value;
        };
        // The storage moves only towards Real. Every value held so far has the width named here,
        // so widen must convert them all before the next one is stored.
        enum { Narrow, Wide, Real } stored = Narrow;
        const auto widen = [&](qint64 held, bool toReal) {
            // Going backwards keeps unread values intact. With three narrow values, the last moves
            // from bytes 8-11 to 16-23, then the middle one from 4-7 to 8-15, then the first from
            // 0-3 to 0-7; going forwards, the first would overwrite the second. Integers beyond
            // 2^53 may be rounded when they become doubles.
            for (qint64 i = held - 1; i >= 0; --i) {
                const qint64 v = stored == Narrow ? qint64(get(i, qint32())) : get(i, qint64());
                if (toReal)
                    put(i, double(v));
                else
                    put(i, v);
            }
            stored = toReal ? Real : Wide;
        };
        qint64 held = 0;
        // A body without "a:" leaves held at 0, so it passes only for a count of 0.
        if (m_p < m_end && *m_p == 'a') {
            ++m_p;
            skipSpace(true);
            if (m_p >= m_end || *m_p != ':')
                return fail(QStringLiteral("an 'a:' is expected in the array on line %1").arg(line()));
            ++m_p;
            for (;; ++held) {
                skipSpace(true);
                if (m_p < m_end && *m_p == '}')
                    break;
                if (held > 0) {
                    if (m_p >= m_end || *m_p != ',')
                        return fail(QStringLiteral("a ',' is expected in the array on line %1").arg(line()));
                    ++m_p;
                    skipSpace(true);
                }
                // This must come before the value is stored, since the buffer has room for exactly
                // count values.
                if (held >= count)
                    return fail(QStringLiteral("an array on line %1 holds more values than its count").arg(line()));
                bool isInteger = false;
                qint64 integer = 0;
                double real = 0.0;
                if (!scanNumber(isInteger, integer, real))
                    return false;
                // For "*4 { a: 1,2,2.5,3000000000 }" the values 1 and 2 are stored narrow, 2.5
                // turns both into doubles, and 3000000000 then goes in as a double. Without the
                // 2.5 it would exceed 2147483647 and widen the array to 64-bit integers instead.
                if (stored != Real && !isInteger)
                    widen(held, true);
                else if (stored == Narrow
                         && (integer < std::numeric_limits<qint32>::min() || integer > std::numeric_limits<qint32>::max()))
                    widen(held, false);
                switch (stored) {
                case Narrow: put(held, qint32(integer)); break;
                case Wide: put(held, integer); break;
                case Real: put(held, isInteger ? double(integer) : real); break;
                }
            }
        }
        skipSpace(true);
        if (m_p >= m_end || *m_p != '}')
            return fail(QStringLiteral("an array on line %1 is not closed").arg(line()));
        ++m_p;
        if (held != count)
            return fail(QStringLiteral("an array on line %1 holds %2 values instead of %3").arg(line()).arg(held).arg(count));
        p = KZFbxProperty();
        // Narrow values fill only the first half of the buffer, so the rest is cut off. The type
        // follows the values and not the field: an empty array, or coordinates that are all small
        // whole numbers, come out as 'i', and a reader of doubles must accept that.
        if (stored == Narrow) {
            bytes.truncate(int(count * 4));
            p.type = 'i';
        } else {
            p.type = stored == Wide ? 'l' : 'd';
        }
        p.bytes = std::move(bytes);
        return true;
    }

    // The three pointers look into the caller's bytes, which are not copied and must outlive the
    // parser. m_begin is kept for line().
    const char *m_p;
    const char *m_end;
    const char *m_begin;
};

// ---- writer ----------------------------------------------------------------------------------

class KZFbxAsciiWriter
{
public:
    explicit KZFbxAsciiWriter(KZFbxOutput &output) : out(output) {}
    KZFbxOutput &out;

    void append(const char *text) { out.write(text, std::strlen(text)); }
    void append(const QByteArray &text) { out.write(text); }
    void append(char c) { out.put(c); }

    void writeList(const std::vector<KZFbxRecord> &records, int depth)
    {
        for (const KZFbxRecord &r : records)
            writeRecord(r, depth);
    }

private:
    void indent(int depth)
    {
        for (int i = 0; i < depth; ++i)
            out.put('\t');
    }

    // to_chars without a precision gives the shortest text that reads back as the same double,
    // independent of the locale. A double takes at most 24 characters, so the 32 reserved suffice,
    // and only those used are committed.
    void number(double v)
    {
        char *at = out.room(32);
        auto r = std::to_chars(at, at + 32, v);
        out.commit(std::size_t(r.ptr - at));
    }
    // Floats have their own method because the shortest text depends on the type: 0.1f is written
    // as 0.1, but widened to double it would become 0.10000000149011612.
    void numberF(float v)
    {
        char *at = out.room(32);
        auto r = std::to_chars(at, at + 32, v);
        out.commit(std::size_t(r.ptr - at));
    }
    void integer(qint64 v)
    {
        char *at = out.room(32);
        auto r = std::to_chars(at, at + 32, v);
        out.commit(std::size_t(r.ptr - at));
    }

    void writeRecord(const KZFbxRecord &r, int depth)
    {
        indent(depth);
        append(r.name);
        append(": ");
        bool arrayRecord = false;
        for (std::size_t i = 0; i < r.properties.size(); ++i) {
            if (i > 0)
                append(", ");
            const KZFbxProperty &p = r.properties[i];
            if (p.isArray()) {
                writeArray(p, depth);
                arrayRecord = true;
            } else {
                writeScalar(p);
            }
        }
        // Braces are written for children, and also for a record with neither values nor children,
        // which becomes an empty block. The ": " after the name already ends in a space, so the
        // brace gets its own space only after values.
        if (!r.children.empty() || (r.properties.empty() && !arrayRecord)) {
            append(r.properties.empty() ? "{\n" : " {\n");
            writeList(r.children, depth + 1);
            indent(depth);
            append("}\n");
        } else {
            append('\n');
        }
    }

    void writeScalar(const KZFbxProperty &p)
    {
        switch (p.type) {
        case 'Y': case 'I': case 'L':
            integer(p.integer);
            break;
        // The flag is a bare T or F, which the parser reads back as text of type 'S', not as 'C'.
        case 'C':
            append(p.integer ? "T" : "F");
            break;
        case 'F':
            numberF(float(p.real));
            break;
        case 'D':
            number(p.real);
            break;
        // Other types are written as quoted bytes. A quote must be replaced, because the parser
        // ends a text at the first one it meets.
        default: {
            QByteArray text = p.bytes;
            text.replace('"', "&quot;");
            append('"');
            append(text);
            append('"');
            break;
        }
        }
    }

    void writeArray(const KZFbxProperty &p, int depth)
    {
        const std::size_t n = p.arrayCount();
        append('*');
        integer(qint64(n));
        append(" {\n");
        indent(depth + 1);
        append("a: ");
        // Elements are taken a block at a time, so a generated array is never made whole.
        constexpr std::size_t block = 4096;
        char raw[block * 8];
        const std::size_t size = std::size_t(KZFbxProperty::elementSize(p.type));
        for (std::size_t first = 0; first < n; first += block) {
            const std::size_t count = std::min(block, n - first);
            p.copyElements(first, count, raw);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t i = first + k;
                // The line breaks after every 64 values, behind the comma, where the parser skips
                // newlines. The test uses the index in the whole array, so a new block of 4096
                // still gets its separator.
                if (i > 0)
                    append(i % 64 == 0 ? ",\n" : ",");
                const char *at = raw + k * size;
                switch (p.type) {
                case 'f': {
                    float v;
                    std::memcpy(&v, at, 4);
                    numberF(v);
                    break;
                }
                case 'd': {
                    double v;
                    std::memcpy(&v, at, 8);
                    number(v);
                    break;
                }
                case 'i': {
                    qint32 v;
                    std::memcpy(&v, at, 4);
                    integer(v);
                    break;
                }
                case 'l': {
                    qint64 v;
                    std::memcpy(&v, at, 8);
                    integer(v);
                    break;
                }
                // Bytes are written unsigned, 0 to 255; the types left to the default become 0 or
                // 1.
                case 'c':
                    integer(quint8(*at));
                    break;
                default:
                    integer(*at != 0 ? 1 : 0);
                    break;
                }
            }
        }
        append('\n');
        indent(depth);
        append("} ");
    }
};

} // namespace

namespace KZFbxRecordIO {

int headerVersion(const QByteArray &data)
{
    if (isBinary(data)) {
        // A binary file holds its version as a 32-bit number at byte 23, after the signature. One
        // that does not fit an int is reported as 0, the value for an unknown version.
        quint32 version;
        std::memcpy(&version, data.constData() + 23, 4);
        return version > quint32(std::numeric_limits<int>::max()) ? 0 : int(version);
    }
    // "; FBX 7.4.0 project file" on the first lines
    const int at = data.left(4096).indexOf("; FBX ");
    if (at < 0)
        return 0;
    // Six is the length of "; FBX ". From "7.4.0 project file" the part before the first space is
    // split at the dots into 7, 4 and 0, which gives 7 * 1000 + 4 * 100 + 0 = 7400; "7.5" without
    // a revision gives 7500.
    const QByteArray text = data.mid(at + 6, 16);
    const QList<QByteArray> parts = text.split(' ').value(0).split('.');
    if (parts.size() < 2)
        return 0;
    bool ok1 = false, ok2 = false, ok3 = true;
    const int majorPart = parts[0].toInt(&ok1), minorPart = parts[1].toInt(&ok2);
    const int revision = parts.size() > 2 ? parts[2].toInt(&ok3) : 0;
    if (!ok1 || !ok2 || majorPart < 0 || majorPart > 99 || minorPart < 0 || minorPart > 9 || revision < 0 || revision > 99)
        return 0;
    return majorPart * 1000 + minorPart * 100 + (ok3 ? revision : 0);
}

// Parses into a local tree and moves it out only on success, so a failure leaves the caller's tree
// as it was. The error text is set only on failure, and error may be null.
bool parseAscii(const QByteArray &data, KZFbxRecordTree &tree, QString *error)
{
    KZFbxRecordTree result;
    result.binary = false;
    KZFbxAsciiParser parser(data);
    if (!parser.parseList(result.records, 0, true)) {
        if (error)
            *error = parser.error;
        return false;
    }
    // The version is the header extension's FBXVersion, else the comment line's.
    result.version = 0;
    if (const KZFbxRecord *header = result.find("FBXHeaderExtension"))
        result.version = int(qBound<qint64>(0, header->childLong("FBXVersion", 0), 100000));
    if (result.version == 0)
        result.version = headerVersion(data);
    tree = std::move(result);
    return true;
}

QByteArray writeAscii(const KZFbxRecordTree &tree)
{
    QByteArray bytes;
    KZFbxOutput out(bytes);
    // The other overload flushes before it returns, so bytes is complete when it is handed back.
    // Its result is dropped here.
    writeAscii(tree, out);
    return bytes;
}

// Writes the comment line in the form headerVersion reads: 7400 becomes 7.4.0. Results of single
// writes are not checked on the way, so the caller learns of a failure from the flush at the end.
bool writeAscii(const KZFbxRecordTree &tree, KZFbxOutput &out)
{
    KZFbxAsciiWriter writer(out);
    const int v = tree.version;
    writer.append("; FBX " + QByteArray::number(v / 1000) + '.' + QByteArray::number(v / 100 % 10) + '.'
                  + QByteArray::number(v % 100) + " project file\n");
    writer.append("; ----------------------------------------------------\n\n");
    writer.writeList(tree.records, 0);
    return out.flush();
}

} // namespace KZFbxRecordIO
