#pragma once

// A small Quake MDL made for the tests of models read through Assimp. Header-only.

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

namespace kztest {

// A Quake MDL of one triangle and one frame with a skin of width x height palette indices (a
// pattern, so that its averages are not all one colour); Assimp expands the skin to RGBA.
inline QByteArray mdlBytes(qint32 width, qint32 height)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out.writeRawData("IDPO", 4);
    out << qint32(6);
    for (float f : {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f})
        out << f;  // scale, origin, radius, eye
    // skins, their size, vertices, triangles, frames, sync type, flags; then the size
    for (qint32 n : {1, width, height, 3, 1, 1, 0, 0})
        out << n;
    out << 1.0f;
    out << qint32(0);  // a single skin
    QByteArray skin(int(qint64(width) * height), '\0');
    for (int i = 0; i < skin.size(); i += 7)
        skin[i] = char(i % 251);
    out.writeRawData(skin.constData(), skin.size());
    const qint32 corners[3][2] = {{0, 0}, {width - 1, 0}, {0, height - 1}};
    for (const auto &st : corners)
        out << qint32(0) << st[0] << st[1];  // not on the seam
    out << qint32(1) << qint32(0) << qint32(1) << qint32(2);  // front-facing
    out << qint32(0);  // a simple frame: its bounds, its name, then its packed vertices
    const char bounds[8] = {0, 0, 0, 0, char(255), char(255), char(255), 0};
    const char name[16] = "frame";
    const char vertices[12] = {0, 0, 0, 0, char(255), 0, 0, 0, 0, char(255), 0, 0};
    out.writeRawData(bounds, sizeof bounds);
    out.writeRawData(name, sizeof name);
    out.writeRawData(vertices, sizeof vertices);
    return bytes;
}

} // namespace kztest
