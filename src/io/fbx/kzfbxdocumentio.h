#pragma once

// The FBX 7 object layer between a document and its record tree: the header extension with the
// document information, the global settings, Definitions, Objects and Connections.

#include "io/fbx/kzfbxrecord.h"

class KZFbxDocument;

namespace KZFbxDocumentIO {

// The records for a document; binary trees name objects "name\0\1Class", ASCII trees "Class::name".
// The large arrays are not copied: the tree refers to the document's own storage, so the document
// must outlive the tree unchanged.
KZFbxRecordTree toRecords(const KZFbxDocument &document, int version, bool binary);
// Builds the document from a record tree into a fresh document; on failure the document is left
// as it was and error holds a one-line reason.
bool fromRecords(const KZFbxRecordTree &tree, KZFbxDocument &document, QString *error);

} // namespace KZFbxDocumentIO
