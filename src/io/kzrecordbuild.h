#pragma once

#include "io/kzdocumentrecords.h"

#include <memory>

class KZLoadContext;
class KZNode;
class KZShaderNode;
class KZTextureNode;

// Build functions: a fully parsed record turned into a node, given the load context (scale, shader
// and texture bases, id map). The node is made, filled and entered in the context's map under its
// stored id, but not added to the project: the file reader does that. A header-only item gives
// null.
namespace kzrecord {

// Bone containers, tags and the fix-ups of stored references are built by the file reader's stages
// (KZFileReader::readBoneContainer, readTags, resolveBoneWeights, ...).
std::unique_ptr<KZNode> buildNode(const KZNodeRecord &record, KZLoadContext &context);

// Shader slot indices and the shininess (1 to 1000) follow the reader's rules. A procedural
// texture entry builds a default procedural texture, so the entries after it keep their places.
std::unique_ptr<KZShaderNode> buildShader(const KZShaderEntryRecord &record, KZLoadContext &context);
std::unique_ptr<KZTextureNode> buildTexture(const KZTextureEntryRecord &record, KZLoadContext &context);

} // namespace kzrecord
