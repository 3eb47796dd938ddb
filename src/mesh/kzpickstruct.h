#pragma once

#include "math/zvm.h"

#include <QtGlobal>

#include <cfloat>

class KZEdge;
class KZMeshNode;
class KZNode;

// Request and result of one pick: the hover pick and its per-mesh searches, the UV pick, the snap
// search and the tools' handle hit test. The caller makes one per pick as a local value, sets the
// switches it needs and reads the results; the members start at the values every tool begins
// with. Screen distances are compared squared, in pixels (UV units for the UV brush).
struct KZPickStruct
{
    // Mesh of the picked element; null after the pick means nothing was picked.
    KZMeshNode *mesh = nullptr;
    // Left out of the search when excludeNode is 1 (mesh or primitive node); not owned.
    KZNode *excludedNode = nullptr;
    // Parts of a tool handle that were hit; written by the handle hit test only.
    quint32 handlePart = 0;
    // Picked vertex, or -1; the UV pick stores the corner number (0 to 3) here.
    qint32 vertexIndex = -1;
    qint32 faceIndex = -1;
    KZEdge *edge = nullptr;
    // World position of the picked element (vertex, edge midpoint, face corner mean); (u, v, 0)
    // for the UV pick.
    zvm::Vector3 point;
    // Pixel position of point; written by the face ray cast of the snap search.
    zvm::Vector2 screenPoint;
    // Best score so far: squared pixels for vertices and edges, mean depth for faces.
    float nearest = FLT_MAX;
    bool pickVertices = false;
    bool pickEdges = false;
    bool pickFaces = false;
    // The auxiliary meshes of modifiers are not searched for vertices and edges.
    bool skipAuxiliaryMeshes = false;
    // The result meshes of modifiers are searched for faces.
    bool includeModifierOutputs = false;
    // Set by the handle hit test when the handle itself was hit.
    bool handleHit = false;
    // 1: skip excludedNode.
    quint8 excludeNode = 0;
    // Clear the hot marks of the previous pick while searching.
    bool clearHot = false;
    // Faces whose corners run clockwise on the screen (back faces) count as well.
    bool bothWindings = false;
    // Capture radius in pixels (UV units for the UV brush).
    float radius = 10.0f;
    // Elements marked by the brush marking.
    quint32 hitCount = 0;
    // The selection modes' element switches count as all on.
    bool allElementKinds = false;
    // The result meshes of primitives are searched for faces.
    bool includePrimitiveOutputs = false;
    // Only nodes whose selected flag is set are searched.
    bool selectedOnly = false;
};
