#pragma once

#include <QtGlobal>

// Deletion of the selected elements of the scene's meshes. The face flip, quad rotation and split,
// edge separation and vertex merge are members of KZMeshNode (kzmeshtopology.cpp).

// What deleteSelection removes; any sum.
enum KZDeleteMask : quint32 {
    DeleteVertices = 1,  // selected vertices with every face that uses them
    DeleteEdges = 2,     // every face along a selected edge
    DeleteFaces = 4,     // selected faces, and the line faces of selected edges
};

// Deletes the selection of every selected, unlocked scene mesh that has a selected element (a mesh
// whose topology is locked is left alone), as
// one macro "Delete Selection Node" that also restores the edge table, its weights and its
// selection on undo. Nothing when no mesh qualifies.
void deleteSelection(quint32 mask);
