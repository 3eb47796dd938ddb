#pragma once

#include "math/zvm.h"

#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

class KZMeshNode;
class KZSolution;

namespace kzedit {

// One face corner whose UV a UV drag changes. The mesh is named by its node-registry handle, so a
// mesh freed or flagged deleted during the drag is skipped instead of written.
struct UVCornerRef
{
    quint64 mesh = 0;
    qint32 face = -1;
    qint32 corner = -1;
    zvm::Vector2 start;  // the UV when the record was made
    zvm::Vector2 newUV;  // filled by the commit
    // A mirrored record follows its partner (an earlier record of the same list) across u = 0.5.
    bool mirrored = false;
    qint32 partner = -1;
};

// A drag of UV corners: the corners it edits, each step recomputed from their start UVs (steps
// never accumulate) and written straight into the faces without undo, then one undo macro at the
// end. Symmetry keeps the corners on their side of u = 0.5 and their mirrored partners at
// 1 - u; margin (UV units) decides which corners lie on the line and which corners are partners.
class UVDrag
{
public:
    // The meshes a drag edits: the project's meshes that are selected, unlocked and not deleted,
    // in list order.
    static QList<KZMeshNode *> editableMeshes();

    // Rebuilds the edited corners: every UV-selected corner of a face of three or more corners of
    // the meshes, in mesh, face and corner order; with symmetry, then every corner of a record's
    // mesh lying closer than the margin to the record's mirror point (1 - u, v), not yet listed,
    // as a mirrored record (searched again itself).
    void collect(const QList<KZMeshNode *> &meshes, bool symmetry, float margin);
    // Rebuilds the all-corners list of the mesh prepared for the live relax: every corner of its
    // faces of three or more corners. Nothing for a locked mesh.
    void collectAll(KZMeshNode *mesh);

    // The steps; (du, dv) and the pivot in UV units.
    void translate(float du, float dv);
    // Factors (1 + su, 1 + sv) about the pivot; sameFactor uses 1 + su on both axes.
    void scale(const zvm::Vector2 &pivot, float su, float sv, bool sameFactor);
    // Degrees counter-clockwise (from u towards v) about the pivot; snap15 truncates the angle to
    // whole degrees and then to a multiple of 15 towards zero.
    void rotate(const zvm::Vector2 &pivot, float degrees, bool snap15);

    // The mean of the start UVs of the records that are not mirrored; (0, 0) without any.
    zvm::Vector2 centre() const;

    // One macro with the title: the edited corners go back to their start UVs and are then edited
    // to the UVs the drag left (a command only where a UV differs), each mesh marked as having
    // changed UVs. With no records the macro is opened and closed empty.
    void commit(KZSolution *solution, const QString &title);
    // The commit of a live drag: the all-corners list of the prepared mesh and the edited corners
    // of every other mesh, commands only for the corners the drag changed.
    void commitLive(KZSolution *solution, const QString &title);

    bool symmetry = false;
    float margin = 0.0f;
    QVector<UVCornerRef> edited;
    QVector<UVCornerRef> all;
    // The handle of the mesh the all-corners list belongs to; 0 when none is prepared.
    quint64 prepared = 0;

private:
    // Writes the records' UVs from f(start) with mirrors and the symmetry clamp.
    template <class Fn> void apply(Fn transform);
};

// The live mesh a record names; null when it is gone, deleted or not a mesh.
KZMeshNode *uvCornerMesh(quint64 handle);

} // namespace kzedit
