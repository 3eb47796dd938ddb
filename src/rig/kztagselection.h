#pragma once

#include "scene/kztagbase.h"

#include <QVector>

class KZMeshNode;

// Keeps a snapshot of its mesh's selection (vertices, edges, faces and UV corners) to bring it
// back later, added to the current selection or in place of it, as one undo step each.
//
// Stored as slot indices: vertices and faces ascending, edges as edge keys (higher << 32 | lower)
// in edge table order, UV corners as corner << 32 | face. Compaction renumbers them; indices that
// no longer name an element are skipped when the selection is brought back.
class KZTagSelection : public KZTagBase
{
    Q_OBJECT
public:
    KZTagSelection();

    const QVector<qint32> &vertices() const { return m_vertices; }
    const QVector<qint32> &faces() const { return m_faces; }
    const QVector<quint64> &edges() const { return m_edges; }
    const QVector<quint64> &uvCorners() const { return m_uvCorners; }
    static quint64 uvCornerKey(qint32 face, int corner)
    {
        return (quint64(quint32(corner)) << 32) | quint64(quint32(face));
    }
    bool isEmpty() const;
    // Replaces the snapshot with stored lists (a file's); records no undo step.
    void setStored(const QVector<qint32> &vertices, const QVector<qint32> &faces, const QVector<quint64> &edges,
                   const QVector<quint64> &uvCorners)
    {
        m_vertices = vertices;
        m_faces = faces;
        m_edges = edges;
        m_uvCorners = uvCorners;
    }

    // Replaces the snapshot with the owner mesh's current selection; records no undo step.
    void storeSelection();
    // Adds the stored selection to the mesh's ("Load Selection"); nothing when the snapshot is
    // empty or the mesh is locked.
    void loadSelection();
    // Replaces the mesh's selection by the stored one ("Restore Selection"); same guards.
    void restoreSelection();

    void doCommand() override;
    void remapIndices() override;
    std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const override;

private:
    KZMeshNode *ownerMesh() const;
    // Selects what is stored and not yet selected, inside an open macro.
    void selectStored(KZMeshNode *mesh) const;

    QVector<qint32> m_vertices;
    QVector<qint32> m_faces;
    QVector<quint64> m_edges;
    QVector<quint64> m_uvCorners;
};
