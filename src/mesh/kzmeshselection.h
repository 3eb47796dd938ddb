#pragma once

#include "math/zvm.h"

class KZCameraNode;
class KZMeshNode;
class QPolygonF;
class QRectF;
struct KZPickStruct;

// Selection of mesh elements and UV corners by region, brush and over the whole document. The
// operations walk the open document's meshes in node-tree order and take part only on meshes
// whose owner (the mesh itself, or the modifier that holds it) is selected and that are visible,
// unlocked and not deleted, unless an operation says otherwise. Every committed change is a set
// of select commands inside one undo macro; the brushes only set hot marks.
//
// The mode of a region comes from the live keyboard (KZKeyboard): replace (no modifier), add
// (Shift), remove (Ctrl; Ctrl wins over Shift). Elements count only when the draw pass showed them
// (their front flag); their screen positions are those of the last projection (pixels, y down).
// The click selections of single elements are KZMeshNode members.

// --- Elements (kzmeshselection.cpp) ---------------------------------------------------------------
// Selects the vertices, edges and faces inside the lasso (non-zero winding) or the rectangle
// (border included) as the selection modes' element switches allow: a vertex by its screen point,
// an edge or face when all its corners are inside. Vertices whose faces are all hidden, and hidden
// faces, are left alone. A replace that hits nothing changes nothing and returns false; otherwise
// one macro "Lasso Select" / "Rect Select". centre becomes the mean of the selection centroids of
// the meshes that have a selection afterwards; the result is whether any has one.
// skipAuxiliaryMeshes leaves the modifiers' own meshes out.
bool lassoSelect(const QPolygonF &lasso, zvm::Vector3 &centre, bool skipAuxiliaryMeshes);
bool rectSelect(const QRectF &rect, zvm::Vector3 &centre, bool skipAuxiliaryMeshes);
// Brush marking: marks hot, without commands and without clearing earlier marks, every shown
// element whose screen image lies within the record's radius of the cursor (depth does not
// matter), counting the marks in the record's hitCount.
void pickHotElementsThrough(KZCameraNode *camera, float x, float y, KZPickStruct &pick);
// Unselects every element of every unlocked mesh (the modifiers' own meshes included), selected
// node or not, in one macro "UnSelectAll"; nothing when nothing is selected.
void unselectAll();
// Whether any vertex, edge or face of the mesh is selected.
bool hasSelectedElement(const KZMeshNode *mesh);

// --- UV corners (kzmeshuvselection.cpp) -----------------------------------------------------------
// Positions are UV coordinates. Each changed face is committed as a whole-face edit; only faces of
// three or four corners take part, except in selectUVsAt.
// Click on corner c of face f: Shift adds an unselected corner, Ctrl removes a selected one (also
// with Shift), otherwise the UV selection is replaced; linked also changes every corner sharing
// the corner's exact UV. -1 when the mesh is locked or the face slot is empty, else 0.
int clickSelectUV(KZMeshNode *mesh, int f, int corner, bool linked);
// Sets or clears the UV-selected flag of every corner (of any face) whose UV equals uv exactly.
void selectUVsAt(const zvm::Vector2 &uv, bool select);
// Region selection of corners; a replace over empty UV space clears the UV selection. True when a
// corner lay inside.
bool lassoSelectUV(const QPolygonF &lasso);
bool rectSelectUV(const QRectF &rect);
// UV brush: marks hot every corner within the record's radius (UV units) of (u, v).
void pickHotUVsThrough(KZCameraNode *camera, float u, float v, KZPickStruct &pick);
// Clears the UV selection of every unlocked mesh in one macro "UnSelect All UV".
void unselectAllUV();
