#pragma once

#include "scene/kzcontainernode.h"

// An image of the scene that materials refer to by its index in the project's live texture list.
// The node's item is its tile in the texture panel, which owns it. The kinds (file, embedded,
// procedural) set their own type codes.
class KZTextureNode : public KZContainerNode
{
    Q_OBJECT
public:
    // True once the image was read successfully.
    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }

protected:
    KZTextureNode();

private:
    bool m_loaded = false;
};
