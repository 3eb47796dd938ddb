#pragma once

// The bridge to Assimp: files of the other formats read into a document (one node per Assimp
// node, one mesh per Assimp mesh with its vertices welded by position; a COLLADA file turned from
// its up axis and unit to y up in centimetres, as FBX files count), and a document written as
// COLLADA through Assimp's exporter, completed with what it does not write: each mesh whole (every
// point once, the corners' normals and UVs as inputs of their own), morph controllers for blend
// shapes, every bone of a skin's skeletons as a joint, and Blender's notes on bone tails.

#include <QByteArray>
#include <QString>

#include <functional>

class KZFbxDocument;

namespace KZFbxAssimp {

// What a read may take. room, when set, gives the bytes the memory left allows (negative: no
// limit). A file whose reading would not fit (readBytes) is refused before Assimp reads it; an
// embedded image of raw texels is copied scaled down to at most imageSide a side and to what
// fits, or left out when it would not fit at leastSide a side.
struct Limits
{
    std::function<qint64()> room;
    int imageSide = 8192;
    int leastSide = 64;
};

// What a read of the file at path, of that size, holds at its peak: Assimp's copy of the file and
// the scene it builds, with the document made of that scene beside it (for a glTF text, of the
// files it names too). Counted per format as Assimp chooses it (by the name's extension, else by
// the content; binary and text STL and PLY apart) at a measured multiple of the size.
qint64 readBytes(const QString &path, qint64 size);

// note, when given, gets a line on what the read left out (empty when nothing).
bool read(const QString &path, KZFbxDocument &document, QString *error, QString *note = nullptr,
          const Limits &limits = Limits());
// The COLLADA text of a document; empty with an error on failure.
QByteArray writeCollada(const KZFbxDocument &document, QString *error);

} // namespace KZFbxAssimp
