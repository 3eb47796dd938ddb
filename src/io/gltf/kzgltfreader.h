#pragma once

#include "io/gltf/kzgltfmodel.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace kzgltf {

// Reads a GLB container (a binary glTF 2.0 file; a VRM file is one too) held in memory into the
// model: images with their encoded bytes (decoded as well), materials with the images their
// textures use, the primitives of every mesh, the node hierarchy and the skins, with the bone
// marks. The bytes are untrusted: the container, the JSON and every index, range and count the
// import uses are checked here, so that the scene can be built from the model without further
// checks. Nothing outside the bytes is ever read: a resource named by an external URI reads as
// nothing (an image comes in empty, a buffer fails the whole document).
//
// True when the model is complete. False when the document is refused; the reason is then a short
// English text and the model is to be discarded.
bool readGLB(QByteArray bytes, ImportModel &model, QString *reason);

// The stored positions of a primitive mapped through a node's world transform (its parents'
// applied) into the document's space; false, with out unspecified, when a mapped value is not a
// finite number.
bool placePositions(const ImportNode &node, const std::vector<float> &stored, std::vector<float> *out);

// The part of text after its last slash or backslash; the whole text when it has neither.
std::string fileNameOf(const std::string &text);

} // namespace kzgltf
