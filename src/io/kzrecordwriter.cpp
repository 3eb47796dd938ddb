/*
 * Each helper appends a value to the caller's stream as bare numbers, without tag or length, so a
 * reader must take the fields in the same order and precision.
 */
#include "io/kzrecordwriter.h"

#include <QDataStream>
#include <QRectF>
#include <QTransform>

namespace kzrecord {

namespace {

// Runs the writes in double precision and restores the stream's precision.
template<typename Write>
void inDoublePrecision(QDataStream &out, Write write)
{
    const QDataStream::FloatingPointPrecision precision = out.floatingPointPrecision();
    // In single precision Qt would store even a double in 4 bytes; here each number takes 8.
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    write();
    out.setFloatingPointPrecision(precision);
}

} // namespace

void writeF64(QDataStream &out, double value)
{
    inDoublePrecision(out, [&] { out << value; });
}

void writeTransform(QDataStream &out, const QTransform &transform)
{
    inDoublePrecision(out, [&] { out << transform; });
}

void writeRect(QDataStream &out, const QRectF &rect)
{
    inDoublePrecision(out, [&] { out << rect; });
}

void writeVector(QDataStream &out, const zvm::Vector3 &v)
{
    // Takes 12 bytes in single precision, 24 in double.
    out << v.x << v.y << v.z;
}

void writeQuaternion(QDataStream &out, const zvm::Quaternion &q)
{
    out << q.w << q.x << q.y << q.z;
}

void prepareStream(QDataStream &stream)
{
    // Pinned so that a newer Qt keeps the same layout for its own types.
    stream.setVersion(QDataStream::Qt_5_4);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

} // namespace kzrecord
