#pragma once

#include <QList>
#include <QSet>
#include <QVector>

class KZMeshNode;
struct KZPickStruct;
struct KZSelectionPair;

// Turning the transient state of the tools into undo steps: hot elements into selected ones, and
// vertices a drag moved directly into one "Move Vertex" command per mesh inside the macro "Move
// Selection", "Scale Selection" or "Rotate Selection". Also the snapshot that starts a drag and the
// selection queries the tools and commands ask before they act.
//
// The editable meshes are the meshes of the project's mesh list, in list order, then the own
// meshes of every modifier of the project's modifier list that is neither locked nor deleted; a
// candidate counts when it is selected itself or its owner is a selected modifier. Locked meshes
// among them never move: the gather empties their sets and the commit leaves them out.

// The editable meshes (locked ones included; callers test the lock).
QList<KZMeshNode *> editableMeshes();

// Commits the hot vertices, edges and faces of every mesh whose owner (or itself) is selected and
// that is visible, unlocked and not deleted: select commands for hot elements not yet selected
// (hidden faces are never selected), or with select false unselect commands for hot elements that
// are selected. No macro: the caller wraps it. Then clears the hot marks of every visible mesh,
// gathers the selections of the meshes that took part and writes the mean of their selection
// centroids into pick.point (zero when none has a selection). pick.skipAuxiliaryMeshes leaves the
// modifiers' own meshes out.
void selectHotElements(KZPickStruct &pick, bool select);
// The same for the hot UV corners of the faces of three or four corners of every selected,
// visible, unlocked, live mesh; hot marks are kept. The record is not read.
void selectHotUVs(KZPickStruct &pick, bool select);
// Inserts every selected, unlocked mesh of the project's mesh list that has a selected element of
// an asked kind; with tagType >= 0 only meshes holding a live tag of that type.
void collectSelectedMeshes(QSet<KZMeshNode *> &out, bool vertices, bool edges, bool faces,
                           qint32 tagType);

// The snapshot before a drag: gathers the selection of every editable unlocked mesh and empties
// the gathered selection of the locked ones.
void gatherSelections();
// Commits a drag: one macro titled "Scale Selection" (mode 1), "Rotate Selection" (mode 2) or
// "Move Selection" (any other mode) holding one "Move Vertex" command per editable unlocked mesh
// (gathered position to current position of each gathered vertex, pushed even when empty) and one
// per pair (the target goes from its gathered position to the reflection of its source).
void transformSelection(int mode, const QVector<KZSelectionPair> &pairs);
// Commits a vertex drag that ended on target: the macro "Snap Vertex" around transformSelection(0).
// When target is another vertex of the dragged vertex's mesh and the snap options hold both Snap
// Vertex and Snap Merge, the dragged vertex is welded into it.
void snapVertex(const KZPickStruct &source, const KZPickStruct &target,
                const QVector<KZSelectionPair> &pairs);
