#pragma once

#include "io/gltf/kzgltfmodel.h"

#include <QtGlobal>

#include <string>

// Imports a GLB file (binary glTF 2.0, or a VRM file, which is one) into the open document: one
// embedded texture per image, one basic shader per material (its base colour factor as the
// diffuse colour, its base-colour texture in the diffuse slot), one mesh node per mesh primitive
// and node that shows the mesh (centimetres, X mirrored, with UVs and shader; placed by the world
// transform of that node, as every glTF reader places it; a skinned mesh, or one no node shows,
// comes in once as stored) and, when the file has skins, one bone container with a bone per
// skeleton node (its hierarchy derived once, after the last bone). A primitive of a
// mesh that a node shows with a skin is bound to that skin's bones: its JOINTS_0 and WEIGHTS_0
// become a bone-weight tag and a bone-deform modifier follows, so that the mesh follows the posed
// bones. The import is one undo step; the history is kept. Morph targets and a mesh's second UV
// map (TEXCOORD_1) are not imported: the meshes that have them are named in the status line and
// the log, one message, and so are those whose base colour texture lies on the second map (it is
// shown on the first).
//
// path is UTF-8 and names the file; only that file is read. The whole document is read and checked
// before the scene changes: a refused file logs "Unknown Error." with the reason, shows and logs
// "<file name> cannot be imported: <reason>." and returns false with nothing added; so does a file
// whose meshes would not fit the memory budget, with a message that says so. A text glTF document (a .gltf file) is not read:
// it is refused with a message that says so and asks for the binary form. True when the scene was
// built.
bool importGLTF(const std::string &path);

// The bytes the scene takes for the model's meshes once built and drawn: every copy a node shows
// is a mesh node of its own, counted with its node, records, tree row, undo step and buffers for
// drawing. importGLTF refuses a file whose count does not fit the memory budget.
qint64 gltfImportBytes(const kzgltf::ImportModel &model);
// Of those, what the copies beyond each mesh's first take. importGLTF refuses a file whose copies
// would take more than gltfMostRepeatBytes, whatever memory is free: a small file never costs
// gigabytes by showing one mesh again and again.
qint64 gltfRepeatBytes(const kzgltf::ImportModel &model);
constexpr qint64 gltfMostRepeatBytes = qint64(2) << 30;
