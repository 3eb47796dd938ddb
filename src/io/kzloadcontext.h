#pragma once

#include "io/kztagrecords.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QVector>

class KZNode;

// What building records into nodes needs to know about one read: the file's version, the reader's
// scale factor, the shader and texture bases S0 and T0 (the counts the project held before the
// read) with the counts at the moment, and the map from stored ids to the objects built so far.
// Stored ids are only looked up here, never turned into pointers; an id that names nothing is a
// dangling reference and is dropped by whoever holds it.
class KZLoadContext
{
    Q_DECLARE_TR_FUNCTIONS(KZLoadContext)
public:
    float version = 4.4f;
    float scale = 1.0f;
    int shaderBase = 0;
    int textureBase = 0;
    // The project's shader and texture counts at the moment (the bases plus what the read added).
    int shaderCount = 0;
    int textureCount = 0;

    // Stored id -> built node, bone, morph, shader, texture or tag (not owned).
    void enter(quint64 id, KZNode *node);
    KZNode *find(quint64 id) const { return m_nodes.value(id, nullptr); }
    // Every stored id with its built object.
    QMap<quint64, KZNode *> nodeMap() const
    {
        QMap<quint64, KZNode *> map;
        for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }

    // A face's shader index: shifted by S0, -1 when the result is not a shader of the project or
    // the stored index is negative.
    int faceShader(int stored) const;
    // A primitive's shader index: shifted by S0 when not negative (a negative index names a
    // preset and is kept); -1 when the shifted index is not a shader of the project.
    int primitiveShader(int stored) const;
    // A texture index of a blueprint or a shader slot: shifted by T0 when not negative, -1 when
    // the result is not a texture of the project.
    int textureIndex(int stored) const;

    QStringList warnings() const { return m_warnings; }
    // A value of the file that was clamped, refused or repaired; the log (the Output dock) shows it
    // at once, the status line once the file is read.
    void warn(const QString &message);

    // References by stored id that the fix-ups resolve once the objects they name are built: the
    // bone ids of a bone-weight tag's entries (after the node list), the rigid bodies of a joint
    // and the target bone of a constraint (at the end of the bone container of the tag's bone).
    // The tags are held by guarded pointers; a tag that is gone is skipped. The bones of the anchor
    // meshes (after the node list) likewise.
    struct PendingWeights
    {
        QPointer<KZNode> tag;
        QVector<KZBoneWeightEntryRecord> entries;
    };
    struct PendingLink
    {
        QPointer<KZNode> tag;
        QPointer<KZNode> owner;
        quint64 first = 0;   // connection A, or the constraint's target bone
        quint64 second = 0;  // connection B
    };
    // The anchor meshes of an anchor modifier with the stored ids of their bones, resolved after
    // the node list.
    struct PendingAnchor
    {
        QPointer<KZNode> anchor;
        QVector<QPair<QPointer<KZNode>, quint64>> meshes;
    };
    QVector<PendingWeights> pendingWeights;
    QVector<PendingLink> pendingLinks;
    QVector<PendingAnchor> pendingAnchors;

private:
    QHash<quint64, KZNode *> m_nodes;
    QStringList m_warnings;
};
