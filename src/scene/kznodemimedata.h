#pragma once

#include <QString>

class KZNode;
class QMimeData;

// The payload of a node dragged inside the program ("application/kznode"): the node's reference
// as the node stream operators write it (process token and registry handle, never an address).

// New mime data carrying the node; the caller (usually a QDrag) takes it over.
QMimeData *createNodeMimeData(const KZNode *node);
// The live node the data names, or null: no node payload, a node of another process or one that
// no longer exists. A node flagged deleted is returned as well; callers check that flag.
KZNode *nodeFromMimeData(const QMimeData *data);

// The same payload under another of the in-process types ("application/kztag", "application/kzbone",
// "application/kzbonetag", "application/kzmorph").
QMimeData *createNodeMimeData(const KZNode *node, const QString &mimeType);
KZNode *nodeFromMimeData(const QMimeData *data, const QString &mimeType);

// The in-process drag types.
inline QString nodeMimeType() { return QStringLiteral("application/kznode"); }
inline QString tagMimeType() { return QStringLiteral("application/kztag"); }
inline QString boneMimeType() { return QStringLiteral("application/kzbone"); }
inline QString boneTagMimeType() { return QStringLiteral("application/kzbonetag"); }
inline QString morphMimeType() { return QStringLiteral("application/kzmorph"); }
