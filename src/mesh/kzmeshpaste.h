#pragma once

#include <QtGlobal>

class QByteArray;
class QDataStream;

// Mesh fragments on the clipboard, under the MIME type below: a Qt data stream (Qt 5's default
// version, big-endian) of
//   block count (qint32), then per block: the source mesh (quint64, a node handle, never read
//   back), face count (qint32), per face: corner count (qint32, 2 to 4), shader index (qint32),
//   source face (quint64, always 0), per corner: vertex index (qint32), u, v, r, g, b, a and the
//   weight of the side to the next corner (doubles); vertex count (qint32), per vertex: index
//   (qint32, the key the faces use), x, y, z, weight (doubles), point colour (quint64, always 0).
// The clipboard is shared with other programs, so the paste checks the whole payload before it
// changes anything.
inline constexpr char KZMeshMimeType[] = "application/kzbuf";

// The payload of the selected faces (at least two corners, slot order) of the scene's meshes: one
// block per mesh with a selected face, in the project's mesh order, each used vertex once. A block
// count of 0 when no mesh has a selected face.
QByteArray copySelectedFaces();

// Reads a payload from the stream's position and adds it, selected alone, as one macro "Paste
// Mesh": into the current mesh (which must be an unlocked mesh node), mirrored across that
// node's symmetry plane (positions reflected, windings reversed), or into a new mesh node.
// A malformed payload (bad stream, a corner count outside 2 to 4, a count larger than the bytes
// left could hold, a face naming a vertex its block lacks, a position, UV, colour or weight that
// is not a finite float) is refused with an error message, and
// nothing changes. True when something was pasted.
bool pasteMesh(QDataStream &stream, bool asNewMesh, bool mirrored);

// The main window's clipboard actions: copy (with no face selected, a payload of no blocks that
// still replaces what the clipboard held); cut ("Cut": copy, then delete the selected faces; nothing without a selected
// face); paste from the clipboard when it holds a mesh payload (a paste that runs out of memory is
// taken back and reported).
void copySelectionToClipboard();
void cutSelectionToClipboard();
void pasteFromClipboard(bool asNewMesh, bool mirrored);
