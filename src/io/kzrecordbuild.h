#pragma once

#include "io/kzdocumentrecords.h"

#include <memory>

class KZBoneContainer;
class KZContainerNode;
class KZLoadContext;
class KZNode;
class KZShaderNode;
class KZTextureNode;

// Build functions: a fully parsed record turned into a node, given the load context (scale, shader
// and texture bases, id map). The node is made, filled and entered in the context's map under its
// stored id, but not added to the project: the file reader does that. A kind that cannot be built
// yet gives null and one warning per kind; a header-only item gives null without one.
namespace kzrecord {

bool canBuild(quint32 type);
std::unique_ptr<KZNode> buildNode(const KZNodeRecord &record, KZLoadContext &context);
// Appends the tags it can build to the owner (the owner's geometry must be built already).
void buildTags(const QVector<KZTagRecord> &tags, KZContainerNode &owner, KZLoadContext &context);

// The fix-ups. Bone weights after the node list: each tag read gets back the entries whose stored
// bone id names a bone of the read (the others are dropped). Bone links at the end of each bone
// container (buildNode calls it): the joints and constraints on its bones get the rigid bodies and
// the target bone their stored ids name, or none.
void resolveBoneWeights(KZLoadContext &context);
// The anchor meshes after the node list: a mesh whose stored bone id names a bone of the read gets
// that bone, which is added to its anchor; the others lose their bone (the anchor's clean-up
// deletes them). Each anchor then rebuilds its tables.
void resolveAnchors(KZLoadContext &context);
void resolveBoneLinks(KZLoadContext &context, const KZBoneContainer &container);

// Shader slot indices and the shininess (1 to 1000) follow the reader's rules. A procedural
// texture entry builds a default procedural texture, so the entries after it keep their places.
std::unique_ptr<KZShaderNode> buildShader(const KZShaderEntryRecord &record, KZLoadContext &context);
std::unique_ptr<KZTextureNode> buildTexture(const KZTextureEntryRecord &record, KZLoadContext &context);

} // namespace kzrecord
