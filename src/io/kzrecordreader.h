#pragma once

#include "math/zvm.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class QByteArray;
class QColor;
class QDataStream;
class QImage;
class QRectF;
class QTransform;

// Checked reading of a native model file (*.kzm): the boundary between untrusted bytes and the
// value records. Every read checks the stream status; every count is checked against the bytes
// left before anything is allocated for it; strings and images are read without trusting their
// length fields. The first failure is kept as a message naming the section, the record and the
// byte offset where the failing field starts; every read after it fails at once.
//
// Floats follow the stream's precision (8 bytes each in files older than 2.0); the version gates
// compare the file's version as a single-precision number with the thresholds.
class KZRecordReader
{
    Q_DECLARE_TR_FUNCTIONS(KZRecordReader)
public:
    // The stream must be positioned at the data to read; its device must know its size.
    explicit KZRecordReader(QDataStream &in, float version = 4.4f);

    QDataStream &stream() const { return m_in; }
    float version() const { return m_version; }
    // Sets the version and the stream's float precision with it (double below 2.0).
    void setVersion(float version);
    bool from(float threshold) const { return m_version >= threshold; }
    bool after(float threshold) const { return m_version > threshold; }
    // Bytes one stored f32 takes.
    int floatSize() const;

    // Context for the failure message.
    void setSection(const QString &section) { m_section = section; }
    void setRecord(const QString &record) { m_record = record; }
    QString section() const { return m_section; }

    bool ok() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // Records a failure at the offset where the current field started; returns false.
    bool fail(const QString &what);

    qint64 offset() const;
    qint64 bytesLeft() const;
    bool atEnd() const { return bytesLeft() <= 0; }

    bool readI32(qint32 &value, const char *field);
    bool readU32(quint32 &value, const char *field);
    bool readU64(quint64 &value, const char *field);
    bool readU8(quint8 &value, const char *field);
    bool readBool(bool &value, const char *field);
    bool readF32(float &value, const char *field);
    bool readF64(double &value, const char *field);
    bool readVector(zvm::Vector3 &value, const char *field);
    // Stored w, x, y, z.
    bool readQuaternion(zvm::Quaternion &value, const char *field);
    bool readString(QString &value, const char *field);
    bool readColor(QColor &value, const char *field);
    // An image stored as a marker and a PNG. It is decoded bounded (kzimage::read): a large one
    // comes scaled down, one too large to load is left out (value null, the PNG skipped); either
    // is noted with name (the field's name when empty). Data that is no PNG fails the read.
    // png (optional) receives the PNG's bytes as stored, also when the image came smaller or was
    // left out (empty for no image, or for a PNG of a gigabyte or more, which is not kept).
    bool readImage(QImage &value, const char *field, const QString &name = QString(), QByteArray *png = nullptr);
    // The same record passed over without decoding the image (an Open drops the thumbnail).
    bool skipImage(const char *field);
    // An Open has no use for the thumbnail: it is skipped, not decoded.
    void setSkipThumbnail(bool skip) { m_skipThumbnail = skip; }
    bool skipsThumbnail() const { return m_skipThumbnail; }
    // What the reads noted about images scaled down or left out, for the user.
    QStringList notes() const { return m_notes; }
    bool readTransform(QTransform &value, const char *field);
    bool readRect(QRectF &value, const char *field);
    // A count of items that take at least bytesPerItem bytes each: refused when negative or when
    // the bytes left cannot hold that many items.
    bool readCount(qint32 &count, qint64 bytesPerItem, const char *field);
    // A bounded value (a corner count, a division count, ...).
    bool readRange(qint32 &value, qint32 low, qint32 high, const char *field);
    // Exactly size bytes as they stand (for fields decoded in blocks).
    bool readBlock(char *data, qint64 size, const char *field);
    // The same size bytes, without a copy when the stream reads from memory: data points at them
    // where they lie (valid while the stream's bytes are), else at storage, which receives them.
    bool readBlockInPlace(const char *&data, qint64 size, QByteArray &storage, const char *field);

    // Arrays of records of varying size are decoded in place: inPlace() is the next unread byte
    // when the stream reads from memory (null otherwise), beginAt() starts a field at an offset
    // inside the bytes that follow, so that fail() names it, and skip() consumes the bytes decoded.
    const char *inPlace() const;
    void beginAt(qint64 offset) { m_fieldStart = offset; }
    bool skip(qint64 size, const char *field);
    // The bytes the stream reads from, when it reads from memory (shared, not copied); empty
    // otherwise. A record may keep them to decode a large block later (setLeaveBlocks).
    QByteArray bytesInPlace() const;
    // An Open leaves a large mesh's vertex and face blocks in the file's bytes, checked, for its
    // build to decode straight into the mesh (KZMeshRecord::blocks).
    void setLeaveBlocks(bool leave) { m_leaveBlocks = leave; }
    bool leavesBlocks() const { return m_leaveBlocks; }
    // The failure texts of the checks above, for callers decoding in place.
    static QString cutShortText(const char *field);
    static QString outsideRangeText(const char *field, qint32 value, qint32 low, qint32 high);
    // Everything up to the end of the stream.
    bool readRest(QByteArray &bytes, const char *field);

private:
    // A field of fixed size, read by the stream's own operator.
    template<typename T>
    bool readPlain(T &value, const char *field);
    bool begin();
    bool finish(const char *field);
    // Reads the image marker and checks the PNG signature; pngBytes gets the PNG's length (0 for
    // the marker of no image).
    bool beginImage(const char *field, qint64 &pngBytes);

    QDataStream &m_in;
    float m_version = 4.4f;
    qint64 m_fieldStart = 0;
    QString m_section;
    QString m_record;
    QString m_error;
    QStringList m_notes;
    bool m_skipThumbnail = false;
    bool m_leaveBlocks = false;
};
