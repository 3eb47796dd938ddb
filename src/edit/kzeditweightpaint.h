#pragma once

#include "math/zvm.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>

#include <deque>

class KZBone;
class KZCameraNode;
class KZMeshNode;
class KZSolution;
class KZTagBoneWeight;

// The colour record of one point of a stroke preview: the colour the point is drawn in (the point
// vertex of the preview mesh points at it), the entry it shows and the vertex it stands for.
struct KZStrokePoint
{
    zvm::Vector4 color{0.0f, 0.0f, 0.0f, 1.0f};
    qint32 entry = -1;
    qint32 index = -1;
    KZMeshNode *mesh = nullptr;
};

// One vertex touched by the running stroke.
struct KZWeightPaintStruct
{
    // The strength the stroke reached on the vertex (a brush keeps its largest dab, a gradation
    // its current ramp value); -1 marks a vertex that left the gradation band.
    float strength = 0.0f;
    // The weight the commit gave the bone, read by the parent normalisation.
    float committedWeight = 0.0f;
    // The vertex of the preview mesh that shows the entry.
    qint32 pointVertex = -1;
    KZMeshNode *mesh = nullptr;
    qint32 index = -1;
    qint32 point = -1;
};

namespace kzedit {

// The stroke operations on a stored weight w0 with strength s.
enum BoneWeightOperation { OverWrite = 0, AddWeight = 1, SubWeight = 2 };

// OverWrite s, Add w0 + s, Sub w0 - s, clamped to [0, 1]; anything not above 0 (a NaN as well)
// gives 0.
float boneWeightOperation(int operation, float w0, float s);
// The preview colour of a weight: yellow at 0 through orange to red at 1, alpha 1.
zvm::Vector4 boneWeightColor(float weight);
// The bone's parent when it is a live bone, else null.
KZBone *liveParentBone(const KZBone *bone);
// The first live bone-weight tag of the mesh, or null.
KZTagBoneWeight *boneWeightTagOf(const KZMeshNode *mesh);
// The stored weight of (v, bone) in the mesh's tag; false (and 0) without bone, tag or entry.
bool storedBoneWeight(const KZMeshNode *mesh, int v, const KZBone *bone, float *weight);

// The meshes strokes and Apply work on: the project's meshes that are selected, visible, not
// locked and not deleted, in list order.
QList<KZMeshNode *> weightPaintMeshes();

// A bone-weight stroke: the vertices a brush or a gradation touches, previewed as coloured points
// of a point mesh, without touching the document until the commit makes one undo step.
//
// Each touched vertex has an entry and a point; a side table per mesh maps a vertex to its entry,
// so whether a vertex is touched is answered without a search. The considered vertices are those
// of weightPaintMeshes() that are live and drawn facing the viewer at the last frame, and not
// selected with ignoreSelection; positions are their screen fields (view pixels).
class BoneWeightStroke
{
public:
    struct Options
    {
        int operation = OverWrite;
        bool falloff = true;
        float value = 1.0f;
        bool ignoreSelection = false;
        bool limitWidth = false;
        // The Eraser: deletes entries reaching 0, adds none, never normalises.
        bool eraser = false;
    };

    // The preview mesh (not owned); may be null (no preview points are made then).
    void setPointMesh(KZMeshNode *points) { m_points = points; }
    KZMeshNode *pointMesh() const { return m_points; }

    // Forgets the last stroke and shows the empty preview.
    void start();
    // One brush dab at (x, y) of radius r: every considered vertex closer than r. bone may be null
    // (stored weights read as 0). Answers the number of vertices newly touched.
    int dab(float x, float y, float r, const KZBone *bone);
    // The linear ramp from p0 (value) to p1 (0): every considered vertex strictly between the
    // start and end lines, with limitWidth only inside the band of halfWidth on each side.
    // Touched vertices that left the band are dropped (strength -1, hidden point). A ramp whose
    // ends coincide touches nothing.
    void gradation(const zvm::Vector2 &p0, const zvm::Vector2 &p1, float halfWidth, const KZBone *bone);
    // The outline of the gradation band (four points, faces (0,1), (2,3), (0,2), (1,3)).
    static void gradationOutline(const zvm::Vector2 &p0, const zvm::Vector2 &p1, float halfWidth,
                                 bool limitWidth, zvm::Vector3 out[4]);

    // Hides and clears the preview, then writes the entries whose strength is not negative to the
    // live bone as one "Edit BoneWeight" step (title text), creating missing tags inside it; with
    // normalize (and not eraser) the parent bone gets the complement. The entries are gone
    // afterwards. False when nothing was touched or the bone is not live; then nothing is pushed.
    bool commit(KZSolution *solution, const QString &text, KZBone *bone, bool normalize);

    bool isEmpty() const { return m_entries.isEmpty(); }
    const QVector<KZWeightPaintStruct> &entries() const { return m_entries; }
    const std::deque<KZStrokePoint> &points() const { return m_pointRecords; }
    // The entry of a touched vertex, or null.
    const KZWeightPaintStruct *entryOf(const KZMeshNode *mesh, int v) const;

    Options options;

private:
    struct MeshLinks
    {
        QPointer<KZMeshNode> mesh;
        // Entry number + 1 per vertex slot; 0 untouched.
        QVector<qint32> links;
    };
    MeshLinks &linksOf(KZMeshNode *mesh);
    // Appends an entry and its point for vertex v.
    void touch(MeshLinks &links, int v, float strength, float preview);
    void normalizeParent(KZSolution *solution, KZBone *bone);

    KZMeshNode *m_points = nullptr;
    QVector<KZWeightPaintStruct> m_entries;
    // A deque keeps the colours in place while points are added: the preview vertices point at them.
    std::deque<KZStrokePoint> m_pointRecords;
    QHash<const KZMeshNode *, MeshLinks> m_links;
};

// The Set mode's Apply: every selected vertex of weightPaintMeshes() gets the weight v for the
// bone (an existing entry is edited, also to 0; a missing one is added unless v is 0) and, with
// normalize and a live parent, the parent gets 1 - v the same way; missing tags are created. One
// undo step titled text. False (nothing pushed) without a live bone or a selected vertex, or for
// a v that is not a number.
bool applyBoneWeight(KZSolution *solution, const QString &text, KZBone *bone, float v, bool normalize);
// Whether a mesh of weightPaintMeshes() has a selected vertex.
bool hasWeightPaintSelection();

// The eyedropper: the vertex of an unlocked mesh under (x, y) (radius 10, vertices only, the
// selection modes respected) and its stored weight for the bone. False when nothing is there.
bool pickBoneWeight(KZCameraNode *camera, float x, float y, const KZBone *bone, float *weight);

} // namespace kzedit
