/*
 * Gives the node its type, name and flags, and a mesh for outputMesh() to return.
 */
#include "primitives/kzprimsvgnode.h"

#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"

KZPrimSVGNode::KZPrimSVGNode()
{
    setNodeType(N_PSVG);
    setName(tr("SVG"));
    setVisible(true);
    setLocked(false);
    setOutputMesh(new KZMeshNode);
}

KZPrimSVGNode::~KZPrimSVGNode() = default;
