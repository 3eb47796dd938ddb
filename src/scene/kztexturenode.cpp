#include "scene/kztexturenode.h"

KZTextureNode::KZTextureNode() = default;
