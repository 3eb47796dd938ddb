#pragma once

#include "io/kzdocumentrecords.h"

#include <QVector>

class KZContainerNode;
class KZNode;
class KZShaderNode;
class KZTextureNode;

// The compacted numbering of one mesh: per vertex and face slot its new index, -1 for an empty
// slot (or a face that is not written). Built once per mesh, so renumbering is linear.
struct KZSlotTable
{
    QVector<qint32> vertices;
    QVector<qint32> faces;

    qint32 vertex(qint64 slot) const { return slot >= 0 && slot < vertices.size() ? vertices.at(int(slot)) : -1; }
    qint32 face(qint64 slot) const { return slot >= 0 && slot < faces.size() ? faces.at(int(slot)) : -1; }
};

// Capture functions: a node's state as its value record. Ids are registry handles; a tree item's
// id is the handle of the node it carries, so the record's item id is the node's handle (the
// parent item id and the expanded flag are the node list's, filled in by its writer).
namespace kzrecord {

// Whether the kind has a capture function in this version.
bool canCapture(quint32 type);
// False (the record untouched) for a kind without one. A mesh's tags are taken off its positions
// while they are read and put back afterwards. With facesInPlace a mesh's faces are not copied:
// the record's face source encodes them from the mesh when the record is written, which must
// happen while the mesh stands as it was captured (a save writing at once).
bool captureNode(KZNode *node, KZNodeRecord &record, bool facesInPlace = false);
// The owner's tags that exist, are not deleted and whose kind can be captured, in list order;
// mesh indices renumbered through the table (null for a non-mesh owner).
QVector<KZTagRecord> captureTags(const KZContainerNode &owner, const KZSlotTable *table);

KZShaderEntryRecord captureShader(const KZShaderNode &shader);
KZTextureEntryRecord captureTexture(const KZTextureNode &texture);

} // namespace kzrecord
