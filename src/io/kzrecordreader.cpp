/*
 * Reads the fields of a binary record from a QDataStream and turns the first failure into a
 * message that names the section, the record and the byte where the field began. Most reads run
 * through begin(), which notes that byte and asks ok(), then the stream, then finish(), which
 * turns a bad stream status into an error. Lengths and counts from the file are held against
 * bytesLeft(). The stream's position and float precision are shared state: code that works on the
 * device directly, or switches precision, must leave both as the next field expects them.
 */
#include "io/kzrecordreader.h"

#include "scene/kzimageload.h"
#include "scene/kztextureitem.h"

#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QRectF>
#include <QTransform>
#include <QtEndian>

#include <cmath>
#include <limits>

KZRecordReader::KZRecordReader(QDataStream &in, float version)
    : m_in(in)
{
    setVersion(version);
}

// The precision decides how many bytes each float takes in the stream, whatever the C++ type: in a
// version 1.5 file readF32() consumes 8 bytes, from 2.0 on it consumes 4. A wrong version
// therefore shifts every field after the first float.
void KZRecordReader::setVersion(float version)
{
    m_version = version;
    m_in.setFloatingPointPrecision(version >= 2.0f ? QDataStream::SinglePrecision
                                                   : QDataStream::DoublePrecision);
}

int KZRecordReader::floatSize() const
{
    return m_in.floatingPointPrecision() == QDataStream::SinglePrecision ? 4 : 8;
}

qint64 KZRecordReader::offset() const
{
    return m_in.device() ? m_in.device()->pos() : 0;
}

// Zero without a device, so a length check against it then refuses anything but zero.
qint64 KZRecordReader::bytesLeft() const
{
    const QIODevice *device = m_in.device();
    return device ? device->size() - device->pos() : 0;
}

// Keeps only the first error, since later ones tend to follow from it. The result is false in both
// cases, so callers can write "return fail(...)". The byte reported is the start of the field, not
// the place where reading stopped.
bool KZRecordReader::fail(const QString &what)
{
    if (!m_error.isEmpty())
        return false;
    QString where = m_section;
    if (!m_record.isEmpty())
        where += QStringLiteral(", ") + m_record;
    m_error = tr("Damaged file (%1) at byte %2: %3.").arg(where).arg(m_fieldStart).arg(what);
    return false;
}

template<typename T>
bool KZRecordReader::readPlain(T &value, const char *field)
{
    if (!begin())
        return false;
    m_in >> value;
    return finish(field);
}

// Must run before the field's first byte is taken, because fail() reports the position stored
// here.
bool KZRecordReader::begin()
{
    m_fieldStart = offset();
    return ok();
}

// The stream's status stays bad once set, so one check after several reads covers them all.
bool KZRecordReader::finish(const char *field)
{
    if (m_in.status() != QDataStream::Ok)
        return fail(cutShortText(field));
    return true;
}

QString KZRecordReader::cutShortText(const char *field)
{
    return tr("%1 cut short").arg(QLatin1String(field));
}

QString KZRecordReader::outsideRangeText(const char *field, qint32 value, qint32 low, qint32 high)
{
    return tr("%1 %2 is outside %3 to %4").arg(QLatin1String(field)).arg(value).arg(low).arg(high);
}

// The pointer leads into the buffer's own array and holds only while that array is neither changed
// nor freed. Null means the caller has to read through the stream instead. A position exactly at
// the end still gives a pointer, which suits a block of zero bytes.
const char *KZRecordReader::inPlace() const
{
    // A buffer's bytes are all in memory, and the stream keeps none of its own, so the buffer's
    // position is the stream's.
    const auto *buffer = qobject_cast<const QBuffer *>(m_in.device());
    if (!buffer || !buffer->isOpen() || m_in.status() != QDataStream::Ok)
        return nullptr;
    const qint64 pos = buffer->pos();
    return pos >= 0 && pos <= buffer->data().size() ? buffer->data().constData() + pos : nullptr;
}

// Gives the whole array from its first byte, not from the current position. The QByteArray is
// implicitly shared, so holding it keeps the bytes alive without a copy.
QByteArray KZRecordReader::bytesInPlace() const
{
    const auto *buffer = qobject_cast<const QBuffer *>(m_in.device());
    return buffer && buffer->isOpen() ? buffer->data() : QByteArray();
}

bool KZRecordReader::skip(qint64 size, const char *field)
{
    if (!ok())
        return false;
    QIODevice *device = m_in.device();
    // The size is tested before the seek because a negative one would move backwards, and some
    // devices accept a position beyond their end.
    if (size < 0 || size > bytesLeft() || !device || !device->seek(device->pos() + size)) {
        m_in.setStatus(QDataStream::ReadPastEnd);
        return fail(cutShortText(field));
    }
    return true;
}

// On a memory buffer, data points into the buffer and storage is left alone; otherwise storage is
// filled and data points into it. The caller must keep both the buffer and storage alive and
// unchanged while it uses data.
bool KZRecordReader::readBlockInPlace(const char *&data, qint64 size, QByteArray &storage, const char *field)
{
    const char *at = inPlace();
    if (!at) {
        storage = QByteArray(int(qBound<qint64>(0, size, std::numeric_limits<int>::max())), Qt::Uninitialized);
        // The array is new and unshared, so storage.data() below does not detach from it and data
        // stays the address that is filled.
        data = storage.constData();
        return readBlock(storage.data(), size, field);
    }
    if (!begin())
        return false;
    data = at;
    if (size < 0 || size > bytesLeft()) {
        m_in.setStatus(QDataStream::ReadPastEnd);
        return fail(cutShortText(field));
    }
    return skip(size, field);
}

bool KZRecordReader::readBlock(char *data, qint64 size, const char *field)
{
    if (!begin())
        return false;
    // The int limit comes first because readRawData() takes an int, and a larger size would be cut
    // by the cast.
    if (size < 0 || size > bytesLeft() || size > qint64(std::numeric_limits<int>::max())
        || m_in.readRawData(data, int(size)) != int(size)) {
        m_in.setStatus(QDataStream::ReadPastEnd);
        return fail(cutShortText(field));
    }
    return finish(field);
}

bool KZRecordReader::readI32(qint32 &value, const char *field)
{
    return readPlain(value, field);
}

bool KZRecordReader::readU32(quint32 &value, const char *field)
{
    return readPlain(value, field);
}

bool KZRecordReader::readU64(quint64 &value, const char *field)
{
    return readPlain(value, field);
}

bool KZRecordReader::readU8(quint8 &value, const char *field)
{
    return readPlain(value, field);
}

bool KZRecordReader::readBool(bool &value, const char *field)
{
    return readPlain(value, field);
}

bool KZRecordReader::readF32(float &value, const char *field)
{
    return readPlain(value, field);
}

// Takes 8 bytes in every file version. The precision is put back before finish(), so a failed read
// cannot leave the stream at double width for the fields after it.
bool KZRecordReader::readF64(double &value, const char *field)
{
    if (!begin())
        return false;
    const QDataStream::FloatingPointPrecision precision = m_in.floatingPointPrecision();
    m_in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    m_in >> value;
    m_in.setFloatingPointPrecision(precision);
    return finish(field);
}

// Takes 12 or 24 bytes, depending on the precision setVersion() chose.
bool KZRecordReader::readVector(zvm::Vector3 &value, const char *field)
{
    if (!begin())
        return false;
    m_in >> value.x >> value.y >> value.z;
    return finish(field);
}

bool KZRecordReader::readQuaternion(zvm::Quaternion &value, const char *field)
{
    if (!begin())
        return false;
    // The scalar part comes first in the stream.
    m_in >> value.w >> value.x >> value.y >> value.z;
    return finish(field);
}

// The layout is Qt's own for QString: a byte length, then big-endian UTF-16, so a length of 6
// gives 3 characters. The value is assigned only on success.
bool KZRecordReader::readString(QString &value, const char *field)
{
    if (!begin())
        return false;
    quint32 length = 0;
    m_in >> length;
    if (!finish(field))
        return false;
    // This length marks a null string and has no characters after it; a length of 0 below gives an
    // empty but non-null one, so the two stay distinct.
    if (length == 0xffffffffu) {
        value = QString();
        return true;
    }
    // The length is taken from the file: check it before allocating anything for it.
    if (length % 2 != 0)
        return fail(tr("%1 has an odd byte length").arg(QLatin1String(field)));
    if (qint64(length) > bytesLeft())
        return fail(tr("%1 is longer than the bytes left").arg(QLatin1String(field)));
    if (length == 0) {
        value = QLatin1String("");
        return true;
    }
    QByteArray bytes(int(length), Qt::Uninitialized);
    if (m_in.readRawData(bytes.data(), int(length)) != int(length))
        return fail(tr("%1 cut short").arg(QLatin1String(field)));
    QString text(int(length / 2), Qt::Uninitialized);
    const uchar *source = reinterpret_cast<const uchar *>(bytes.constData());
    for (int i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromBigEndian<quint16>(source + 2 * i));
    value = text;
    return true;
}

bool KZRecordReader::readColor(QColor &value, const char *field)
{
    // The colour record is a spec byte and five 16-bit values. Qt would store any spec byte in the
    // colour as it stands, so the byte is checked before the record is handed to Qt.
    if (!begin())
        return false;
    char bytes[11];
    if (m_in.readRawData(bytes, int(sizeof(bytes))) != int(sizeof(bytes))) {
        m_in.setStatus(QDataStream::ReadPastEnd);
        return finish(field);
    }
    // The signed type turns bytes from 0x80 up into negative numbers, so 0xff becomes -1 and falls
    // below the lowest model.
    const qint8 spec = qint8(bytes[0]);
    if (spec < QColor::Invalid || spec > QColor::ExtendedRgb)
        return fail(tr("%1 has an unknown colour model %2").arg(QLatin1String(field)).arg(int(spec)));
    // The stream reads the local bytes without copying them, and takes the outer stream's version
    // so that both decode the record alike.
    QDataStream record(QByteArray::fromRawData(bytes, int(sizeof(bytes))));
    record.setVersion(m_in.version());
    record >> value;
    return record.status() == QDataStream::Ok || fail(tr("%1 is not a colour").arg(QLatin1String(field)));
}

namespace {

// The length of the PNG at the device's position, found by walking its chunks to IEND without
// reading their data; 0 when the chunks run past the end or the device cannot seek.
qint64 recordPngLength(QIODevice *device)
{
    if (!device || device->isSequential())
        return 0;
    const qint64 start = device->pos();
    const qint64 end = device->size();
    // Chunks start after the 8-byte signature. Each has 12 bytes around its data: length, type and
    // checksum, 4 each. An IHDR with 13 data bytes thus moves the position from start + 8 to start
    // + 33.
    qint64 at = start + 8;
    qint64 length = 0;
    while (at + 12 <= end) {
        if (!device->seek(at))
            break;
        const QByteArray chunk = device->peek(8);
        if (chunk.size() < 8)
            break;
        const quint32 dataBytes = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(chunk.constData()));
        if (dataBytes > 0x7fffffffu || at + 12 + qint64(dataBytes) > end)
            break;
        // Advancing before the type is tested makes the length include the IEND chunk itself.
        at += 12 + qint64(dataBytes);
        if (chunk.mid(4, 4) == QByteArrayLiteral("IEND")) {
            length = at - start;
            break;
        }
    }
    // Back to the signature on success and failure alike, since the callers read or skip the PNG
    // from there.
    device->seek(start);
    return length;
}

} // namespace

// True has two meanings, told apart by pngBytes: 0 is a field without an image, with the device
// just after the marker; a positive value is the PNG's length, with the device on its first byte.
bool KZRecordReader::beginImage(const char *field, qint64 &pngBytes)
{
    pngBytes = 0;
    if (!begin())
        return false;
    qint32 marker = 0;
    m_in >> marker;
    if (!finish(field))
        return false;
    if (marker == 0)
        return true;
    if (marker != 1)
        return fail(tr("%1 has an unknown image marker").arg(QLatin1String(field)));
    // Look at the PNG header before decoding: the signature and the IHDR chunk's width and height.
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Peeking leaves the position alone. The 24 bytes are the signature (8), the chunk's length
    // and type (4 each), then width at offset 16 and height at offset 20.
    const QByteArray head = m_in.device()->peek(24);
    if (head.size() < 24 || memcmp(head.constData(), signature, 8) != 0
        || head.mid(12, 4) != QByteArrayLiteral("IHDR"))
        return fail(tr("%1 is not a PNG image").arg(QLatin1String(field)));
    const uchar *h = reinterpret_cast<const uchar *>(head.constData());
    if (qFromBigEndian<quint32>(h + 16) == 0 || qFromBigEndian<quint32>(h + 20) == 0)
        return fail(tr("%1 has no pixels").arg(QLatin1String(field)));
    pngBytes = recordPngLength(m_in.device());
    if (pngBytes <= 0)
        return fail(tr("%1 is cut short").arg(QLatin1String(field)));
    return true;
}

bool KZRecordReader::readImage(QImage &value, const char *field, const QString &name, QByteArray *png)
{
    value = QImage();
    if (png)
        png->clear();
    qint64 pngBytes = 0;
    if (!beginImage(field, pngBytes))
        return false;
    if (pngBytes == 0)
        return true;
    QIODevice *device = m_in.device();
    const qint64 start = device->pos();
    // A PNG that is kept is read once, then decoded from memory.
    constexpr qint64 MostKeptBytes = qint64(1) << 30;
    QByteArray stored;
    QBuffer storedDevice(&stored);
    QIODevice *source = device;
    // A PNG of 1 GiB or more is decoded straight from the device, and the caller's png stays empty
    // although the read succeeds.
    if (png && pngBytes < MostKeptBytes) {
        stored = device->read(pngBytes);
        if (stored.size() != pngBytes)
            return fail(tr("%1 is cut short").arg(QLatin1String(field)));
        storedDevice.open(QIODevice::ReadOnly);
        source = &storedDevice;
    }
    const kzimage::Loaded loaded =
        kzimage::read(source, name.isEmpty() ? QLatin1String(field) : name, "png", textureImageRoom());
    // The next record starts after the PNG, however far the decoder read.
    device->seek(start + pngBytes);
    // A null image with refused set is not a failure: reading goes on with a null value, and any
    // message from the loader goes to the notes.
    if (loaded.image.isNull() && !loaded.refused)
        return fail(tr("%1 cannot be decoded").arg(QLatin1String(field)));
    if (!loaded.message.isEmpty())
        m_notes << loaded.message;
    value = loaded.image;
    if (png)
        *png = stored;
    return true;
}

// Makes the same header and chunk checks as readImage() but decodes nothing.
bool KZRecordReader::skipImage(const char *field)
{
    qint64 pngBytes = 0;
    if (!beginImage(field, pngBytes))
        return false;
    return pngBytes == 0 || m_in.device()->seek(m_in.device()->pos() + pngBytes);
}

// Nine doubles, 72 bytes in every file version, hence the same precision switch as in readF64().
bool KZRecordReader::readTransform(QTransform &value, const char *field)
{
    if (!begin())
        return false;
    const QDataStream::FloatingPointPrecision precision = m_in.floatingPointPrecision();
    m_in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    m_in >> value;
    m_in.setFloatingPointPrecision(precision);
    return finish(field);
}

bool KZRecordReader::readRect(QRectF &value, const char *field)
{
    if (!begin())
        return false;
    const QDataStream::FloatingPointPrecision precision = m_in.floatingPointPrecision();
    m_in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    m_in >> value;
    m_in.setFloatingPointPrecision(precision);
    return finish(field);
}

// Lets a caller reserve room for the items without trusting the file: 1000 items of 12 bytes need
// 12000 bytes left. The product is 64-bit, so it cannot wrap, and an item size below 1 counts as
// 1, so the count stays bounded. Zero passes.
bool KZRecordReader::readCount(qint32 &count, qint64 bytesPerItem, const char *field)
{
    if (!readI32(count, field))
        return false;
    if (count < 0)
        return fail(tr("%1 is negative (%2)").arg(QLatin1String(field)).arg(count));
    if (qint64(count) * qMax<qint64>(bytesPerItem, 1) > bytesLeft())
        return fail(tr("%1 (%2) is more than the bytes left can hold")
                        .arg(QLatin1String(field)).arg(count));
    return true;
}

// Both limits are inclusive. On a range error the value read is already in the output, so callers
// must go by the result.
bool KZRecordReader::readRange(qint32 &value, qint32 low, qint32 high, const char *field)
{
    if (!readI32(value, field))
        return false;
    if (value < low || value > high)
        return fail(outsideRangeText(field, value, low, high));
    return true;
}

bool KZRecordReader::readRest(QByteArray &bytes, const char *field)
{
    if (!begin())
        return false;
    // Nothing left is a success with an empty array. The stream stands at the end afterwards, so
    // this has to be the last field read.
    bytes = m_in.device()->readAll();
    Q_UNUSED(field)
    return true;
}
