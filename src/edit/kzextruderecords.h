#pragma once

#include "math/zvm.h"

#include <QHash>
#include <QVector>

#include <memory>
#include <vector>

class KZFace;
class KZMeshNode;

// The records the extrude operation builds its working copy from (KZExtrude, kzeditextrude.h).
//
// A group is one region extruded as a unit: the faces of one mesh that share cap vertices. Its
// vertex list names every mesh vertex its faces use, once each, in order of first appearance; the
// working copy holds one working vertex per (group, mesh vertex), so a mesh vertex used by two
// groups (Per Faces) has two working vertices. A working face keeps its source face's corner order.

// One face taking part.
struct KZExtrudeFace
{
    KZMeshNode *mesh = nullptr;  // not owned
    KZFace *face = nullptr;      // the mesh's record at build time; not owned
    int faceIndex = -1;
    int workingFace = -1;        // -1 until the working copy holds it
    zvm::Vector3 normal;         // from the working positions
    zvm::Vector3 centre;
    // 0 for a face the user selected, 1 for a symmetry partner (its cap is not selected).
    quint8 mirrored = 0;
};

struct KZExtrudeGroup
{
    KZMeshNode *mesh = nullptr;  // not owned
    std::vector<std::unique_ptr<KZExtrudeFace>> faces;
    QVector<qint32> vertices;
    QHash<qint32, qint32> workingMap;  // mesh vertex -> working vertex
    QHash<qint32, qint32> sourceMap;   // working vertex -> mesh vertex
    QHash<qint32, qint32> newMap;      // mesh vertex -> the cap vertex the commit added

    bool holds(const KZMeshNode *m, int f) const
    {
        for (const auto &record : faces) {
            if (record->mesh == m && record->faceIndex == f)
                return true;
        }
        return false;
    }
};

// Offset mode: an edge of the working copy that belongs to exactly one working face.
struct KZExtrudeBorderEdge
{
    quint64 key = 0;      // working-mesh edge key (higher << 32 | lower)
    zvm::Vector3 first;   // position of the lower-indexed end at build time
    zvm::Vector3 second;
    zvm::Vector3 movedFirst;
    zvm::Vector3 movedSecond;
    // Unit (or zero), in the face plane, from the edge towards its face's centre.
    zvm::Vector3 inward;
};
