#pragma once

#include <QSet>
#include <QtGlobal>

class KZCameraNode;
class KZMeshNode;
struct KZPickStruct;

// What lies under the cursor. The picks read the screen fields of the last projection and the
// front flags of the last draw pass, search the open document's meshes (the project's lists in
// node-tree order) and leave their result in a KZPickStruct. They change nothing but hot marks
// and push no undo command. Pixels run from the top left; x and y are float pixels.

// --- Hover pick (kzmeshpicking.cpp) ---------------------------------------------------------------
// The one element under the cursor, by the fixed priority vertex, edge, face, each kind only when
// the record, the view's options and the selection modes ask for it. Vertices and edges are taken
// by screen distance within the record's radius; faces by depth. With a face under the cursor
// (unless the "Overwrite Faces" filter is on) a vertex or edge behind it is refused unless it
// belongs to it, and only that face's own edges are candidates. The element found is marked hot
// (a face also marks its edges hot through the face); a face of a modifier's or primitive's
// result mesh is reported with faceIndex -1 and marked nothing. True when something was picked.
bool pickHotElement(KZCameraNode *camera, float x, float y, KZPickStruct &pick);

// --- UV pick (kzmeshpicking.cpp) ------------------------------------------------------------------
// (u, v) is the cursor in UV units. The nearest face corner within the "Operation/UVClickMargin"
// pixels of the UV view: on the current mesh first, then on the first other mesh in tree order that
// has one. The corner is marked hot (corner flag) and named by mesh, faceIndex and vertexIndex
// (the corner number); point is (u, v, 0) of the corner.
bool pickHotUV(KZCameraNode *camera, float u, float v, KZPickStruct &pick);
// The nearest corner of a selected mesh within the UV click margin, other than the corner named
// by excluded (mesh, faceIndex, corner in vertexIndex) and other than UV-selected corners; the
// corner the UV tool snaps a dragged corner to. Ties keep the first corner met.
bool findNearestUVCorner(KZCameraNode *camera, const KZPickStruct &excluded, KZPickStruct &result,
                         float u, float v);

// --- Snap targets and mirror partners (kzmeshsnapping.cpp) ----------------------------------------
// The vertex, edge or face the element being dragged (dragged.mesh, dragged.vertexIndex or -1)
// snaps to under the cursor, following the snap option bits (KZSolution::SnapOption): the first
// acceptable vertex within "Operation/SnapMargin" pixels, else the first acceptable edge, else the
// nearest face hit by the cursor ray. Targets behind the faces under the cursor are refused unless
// they lie on the face the ray hits, the "Overwrite Faces" filter is on or the view hides faces.
// The dragged mesh is read at its stored (pre-drag) positions. target's mesh, indices and edge are
// reset first; a target edge leaves both indices -1 and point on the edge under the cursor.
bool pickMeshAt(KZCameraNode *camera, const KZPickStruct &dragged, KZPickStruct &target, float x,
                float y, quint32 snapOptions);
// The nearest front face of the snap candidates that the cursor ray hits, skipping hidden faces
// and faces whose corners are all selected; fills mesh, faceIndex, point (the hit), screenPoint
// and nearest of pick and returns the hit's depth, FLT_MAX when none.
float rayPickFaces(KZCameraNode *camera, KZMeshNode *draggedMesh, float x, float y,
                   KZPickStruct &pick, quint32 snapOptions);
// The first front vertex of a selected mesh within the snap margin, other than the dragged one,
// that is not behind the dragged mesh's face under the cursor.
bool snapVertexAt(KZCameraNode *camera, const KZPickStruct &dragged, KZPickStruct &target, float x,
                  float y);
// Face pick on the mesh's stored positions, projected here: the nearest front face under the
// cursor (hidden faces and faces reaching behind the eye left out); its index, or -1. Sets nearest,
// mesh and faceIndex of the record.
int pickFaceStored(KZCameraNode *camera, KZMeshNode *mesh, float x, float y, KZPickStruct &pick);
