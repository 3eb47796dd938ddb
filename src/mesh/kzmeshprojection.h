#pragma once

#include <QList>

class KZMeshNode;

// Clears the hot marks (vertices, edges with their through-face marks, faces and their corners)
// of every mesh of the list that is selected, not deleted and visible. The views call it on each
// mouse press, before the current tool sees the press.
void clearHotFlags(const QList<KZMeshNode *> &meshes);
// The same for the meshes of the open document's node tree; nothing without a project.
void clearHotFlags();
