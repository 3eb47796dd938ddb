#pragma once

// The bridge to Assimp: files of the other formats read into a document (one node per Assimp
// node, one mesh per Assimp mesh with its vertices welded by position; a COLLADA file turned from
// its up axis and unit to y up in centimetres, as FBX files count), and a document written as
// COLLADA through Assimp's exporter, completed with what it does not write: each mesh whole (every
// point once, the corners' normals and UVs as inputs of their own), morph controllers for blend
// shapes, every bone of a skin's skeletons as a joint, and Blender's notes on bone tails.

#include <QByteArray>
#include <QString>

class KZFbxDocument;

namespace KZFbxAssimp {

// note, when given, gets a line on what the read left out (empty when nothing).
bool read(const QString &path, KZFbxDocument &document, QString *error, QString *note = nullptr);
// The COLLADA text of a document; empty with an error on failure.
QByteArray writeCollada(const KZFbxDocument &document, QString *error);

} // namespace KZFbxAssimp
