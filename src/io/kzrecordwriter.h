#pragma once

#include "math/zvm.h"

class QDataStream;
class QRectF;
class QTransform;

// Writing helpers of the native model file shared by the record writers. Floats follow the
// stream's precision; f64 fields (the version, transforms and rectangles) are written in double
// precision whatever the stream's precision is, which is restored afterwards.
namespace kzrecord {

void writeF64(QDataStream &out, double value);
void writeTransform(QDataStream &out, const QTransform &transform);
void writeRect(QDataStream &out, const QRectF &rect);
void writeVector(QDataStream &out, const zvm::Vector3 &v);
// w, x, y, z.
void writeQuaternion(QDataStream &out, const zvm::Quaternion &q);

// The stream version and precision the native file uses.
void prepareStream(QDataStream &stream);

} // namespace kzrecord
