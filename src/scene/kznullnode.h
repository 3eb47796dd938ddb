#pragma once

#include "scene/kzcontainernode.h"
#include "scene/kztransformsrt.h"

#include <memory>

// A scene object with a local transform and no geometry of its own: the Null node a user adds as
// an empty transform, and the base of every 3D object (meshes, modifiers, primitives, blueprints,
// bones, bone containers). It adds no ports and leaves visible and lock false; subclasses add and
// set them.
//
// The transform fields are read directly by the renderer, the tools, the file writers and the undo
// commands; their order (scale, rotation, translation) is relied on.
class KZNullNode : public KZContainerNode
{
    Q_OBJECT
public:
    KZNullNode();

    zvm::Vector3 scale{1.0f, 1.0f, 1.0f};
    zvm::Quaternion rotation;  // w first, identity
    zvm::Vector3 translation;

    KZTransformSRT localSRT() const { return {scale, rotation, translation}; }
    void setScale(float s) { scale = zvm::Vector3(s, s, s); }
    void setScale(const zvm::Vector3 &s) { scale = s; }
    // Stored as given, without normalisation.
    void setRotation(const zvm::Quaternion &q) { rotation = q; }
    void setTranslation(const zvm::Vector3 &t) { translation = t; }

    // A new Null node with this node's name, visible and lock values, transform and clones of its
    // live tags. It has no tree item and no origin and is in no project list until its caller adds it.
    std::unique_ptr<KZNullNode> clone() const;
};
