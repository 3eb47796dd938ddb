#pragma once

#include <QHash>

// Where each element of a source mesh went in a destination mesh, for one freeze or merge: source
// vertex slot -> destination vertex, source face slot -> destination face.
struct KZMergeMap
{
    QHash<int, int> vertices;
    QHash<int, int> faces;

    // -1 for a slot that is not in the table.
    int vertex(int i) const { return vertices.value(i, -1); }
    int face(int f) const { return faces.value(f, -1); }
};
