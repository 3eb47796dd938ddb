#pragma once

#include "math/zvm.h"
#include "math/zvmspline.h"
#include "modifiers/kzmodifiernode.h"

#include <QHash>
#include <QVector>

#include <array>
#include <memory>
#include <vector>

class KZModHairNode;
class KZTagBoneWeight;

// The parameters of a hair modifier as the attribute panel, "Edit HairNode" and the native file
// carry them. The record holds no interpolation count: the node derives it from the level.
struct KZModHairParam
{
    float radius = 10.0f;
    float aspectRatio = 0.5f;
    bool fillCap = false;
    bool useCtrlLength = false;
    qint32 section = 0;
    qint32 level = 2;
    QVector<zvm::Vector2> sideCurve;  // the profile: (position along the strand, width factor)
    float startRatio = 0.0f;
    float rotation = 0.0f;  // degrees
    qint32 uvAssign = 0;

    KZModHairParam();
    // Filled from a node, exactly its five profile points.
    explicit KZModHairParam(const KZModHairNode &node);

    // Any field differs (floats compared with ==, the profile point by point and by count).
    bool operator!=(const KZModHairParam &o) const;
    bool operator==(const KZModHairParam &o) const { return !(*this != o); }

    static QVector<zvm::Vector2> defaultSideCurve();
};

// One guide vertex of a strand, or one of the interpolated points between two guide vertices.
// A point's ring (its result vertices, one per section point), its side quads (one per section
// edge, towards the ring of its following point) and its cap triangles are consecutive in the
// result, so a point keeps the first index of each run; the counts are the node's.
struct KZHairPoint
{
    KZHairPoint *prev = nullptr;       // towards the root
    KZHairPoint *next = nullptr;       // towards the tip
    KZHairPoint *beforeTip = nullptr;  // on the tip only: the point whose ring precedes the tip's
    KZHairPoint *following = nullptr;  // the point whose ring comes next; null on the tip
    qint32 vertex = -1;                // input vertex, -1 for an interpolated point
    zvm::Quaternion frame;
    float t = 0.0f;
    float width = 0.0f;
    float arcLength = 0.0f;
    zvm::Vector3 position;
    qint32 ringStart = -1;      // first ring vertex, -1 without a ring
    qint32 sideFaceStart = -1;  // first side quad, -1 without
    qint32 capFaceStart = -1;   // first cap triangle, -1 without
    qint32 strand = -1;         // index of its strand in the node's list (guide points)
    qint32 index = -1;          // index among its strand's guide points
    // The interpolated points towards next. Only the spans that carry rings (from the second guide
    // point to the one before the tip) hold them: elsewhere they would be placed nowhere.
    std::vector<KZHairPoint> interpolated;
};

// One chain of line faces of the input.
struct KZHairStrand
{
    QVector<KZHairPoint *> points;  // root to tip, not owned
    bool closed = false;
    zvm::Vector3 controlVector;
    KZHairPoint *root = nullptr;
    QVector<zvm::Vector3> storedPositions;
    QVector<zvm::Vector3> splinePoints;
    bool enabled = false;
    bool degenerate = false;
    bool changed = false;
    float length = 0.0f;
    qint32 startCapVertex = -1;
    qint32 endCapVertex = -1;
    std::shared_ptr<zvm::NaturalSpline<zvm::Vector3>> spline;
};

// Grows hair strands along the guide polylines of its input: every open chain of four or more
// line faces' vertices becomes a tube of the chosen section along a smooth curve through its
// vertices from the second on (the first two form the control segment that orients the section),
// shaped by the profile, optionally twisted and capped. The result holds only the strands; face
// shaders and bone weights come from the guides, UVs are laid out anew. Rebuild makes the
// topology; modify re-places only the strands whose guide vertices moved unless forceUpdate is set.
class KZModHairNode : public KZModifierNode
{
    Q_OBJECT
public:
    enum Section { Diamond = 0, Rounded = 0x400000, OneSide = 0x200000, Custom = 0x80 };
    enum UVLayout { UVDefault = 0, UVPolygon = 1, UVHair = 2 };

    KZModHairNode();
    ~KZModHairNode() override;

    KZModHairParam param() const;
    // Copies every field and derives the interpolation count; neither rebuilds nor marks.
    void setParam(KZModHairParam param);
    // setParam, then marks the source mesh for a full update (the edit command's apply).
    void applyParam(const KZModHairParam &param);

    float radius() const { return m_radius; }
    void setRadius(float r) { m_radius = r; }
    float aspectRatio() const { return m_aspectRatio; }
    void setAspectRatio(float r) { m_aspectRatio = r; }
    bool fillCap() const { return m_fillCap; }
    void setFillCap(bool on) { m_fillCap = on; }
    bool useCtrlLength() const { return m_useCtrlLength; }
    void setUseCtrlLength(bool on) { m_useCtrlLength = on; }
    int section() const { return m_section; }
    void setSection(int section) { m_section = section; }
    int level() const { return m_level; }
    // Sets the level and the interpolation count 2^level - 1.
    void setLevel(int level);
    int interpolationCount() const { return m_interpolationCount; }
    float startRatio() const { return m_startRatio; }
    void setStartRatio(float r) { m_startRatio = r; }
    float twistRotation() const { return m_rotation; }
    void setTwistRotation(float degrees) { m_rotation = degrees; }
    int uvAssign() const { return m_uvAssign; }
    void setUvAssign(int layout) { m_uvAssign = layout; }
    const std::array<zvm::Vector2, 5> &sideCurve() const { return m_sideCurve; }
    // Copies min(count, 5) points into the profile's first slots.
    void setSideCurve(const zvm::Vector2 *points, int count);
    bool forceUpdate() const { return m_forceUpdate; }
    void setForceUpdate(bool on) { m_forceUpdate = on; }

    int sectionCount() const { return m_sectionCount; }
    int strandCount() const { return m_strandCount; }
    const QVector<zvm::Vector3> &sectionPoints() const { return m_sectionPoints; }
    const QVector<float> &sectionEdgeRatios() const { return m_sectionEdgeRatios; }
    const std::vector<KZHairStrand> &strands() const { return m_strands; }
    int pointCount() const { return int(m_points.size()); }
    KZHairPoint *pointOfVertex(int v) const { return m_pointByVertex.value(v, nullptr); }
    const KZHairStrand *customLoop() const { return m_customLoop; }
    KZTagBoneWeight *ownBoneWeights() const { return m_weights; }
    // Number of section edges: the outline's points, one fewer for "OneSide".
    int sectionEdgeCount() const;

    // The twist at strand position s (0 root, 1 tip), in radians.
    float twistAngle(float s) const;
    // Bytes held by the guide records, strands and splines (a rough count for the benchmark).
    qint64 recordBytes() const;

    void reset() override;
    void rebuild() override;
    bool modify() override;
    bool copyBoneWeights() override;
    std::unique_ptr<KZModifierNode> clone() const override;

protected:
    void abandonResult() override;

private:
    struct FaceLists;

    void clearRecords();
    void setOutline(int section);
    // The rebuild's stages, in the order it runs them. Each reads the records the previous ones
    // left and fills the next of them.
    // Lists the input's line faces in slot order and records their shaders by corner pair.
    QVector<qint32> gatherLineFaces(const KZMeshNode *input);
    // One guide point per vertex of the line faces, in order of first appearance.
    void collectGuidePoints(const KZMeshNode *input, const QVector<qint32> &lineFaces);
    // Sets every guide point's next, then its previous neighbour along the line faces.
    void linkGuidePoints(const KZMeshNode *input);
    // Groups the linked points into strands: open chains first, then closed loops.
    void gatherChains();
    // Finds each strand's root and closed flag and turns its links to run from root to tip.
    void orientStrands();
    // Enables the open strands of four or more points and takes the Custom loop; false when no
    // strand is enabled.
    bool enableStrands(const KZMeshNode *input);
    // Numbers the guide points, marks degenerate strands and lists each strand's spline points.
    void prepareSplines(const KZMeshNode *input);
    // The section's outline (unless the Custom loop gave it) and its edge length ratios.
    void takeSectionOutline();
    // The result's vertices and faces for the strands and section taken, counted before anything
    // is made.
    QPair<qint64, qint64> resultCount() const;
    // Gives each ring its first vertex index; returns the number of ring vertices.
    qint64 placeRings();
    // Fills faces with every strand's side quads and caps, the cap centres numbered after the
    // ringVertices ring vertices; returns the result's vertex count.
    qint64 appendFaces(qint64 ringVertices, FaceLists &faces);
    // The side quads of the span from guide point j to j + 1 and the cap that ends there, if any.
    void appendSpanFaces(KZHairStrand &strand, int j, qint64 &vertexTotal, FaceLists &faces);
    void evaluateStrand(KZHairStrand &strand, const zvm::NaturalSpline<zvm::Vector2> &profile, const KZMeshNode *input);
    void placeStrand(KZHairStrand &strand, float u0, float w);
    void collapseStrand(KZHairStrand &strand);

    QHash<qint32, KZHairPoint *> m_pointByVertex;
    QHash<quint64, qint32> m_lineFaceShaders;  // (first corner << 32 | second corner) -> shader
    std::vector<std::unique_ptr<KZHairPoint>> m_points;
    std::vector<KZHairStrand> m_strands;
    qint32 m_sectionCount = 4;
    float m_radius = 10.0f;
    bool m_fillCap = false;
    qint32 m_interpolationCount = 3;
    qint32 m_level = 2;
    bool m_useCtrlLength = false;
    float m_aspectRatio = 0.5f;
    qint32 m_section = Diamond;
    qint32 m_strandCount = 0;
    float m_startRatio = 0.0f;
    float m_rotation = 0.0f;
    bool m_forceUpdate = false;
    qint32 m_uvAssign = UVDefault;
    QVector<zvm::Vector3> m_sectionPoints;
    QVector<float> m_sectionEdgeRatios;
    std::vector<float> m_segmentSums;  // evaluateStrand's running segment lengths, kept to spare allocations
    std::array<zvm::Vector2, 5> m_sideCurve;
    KZHairStrand *m_customLoop = nullptr;  // one of m_strands
    KZTagBoneWeight *m_weights = nullptr;  // owned by the result mesh
};
