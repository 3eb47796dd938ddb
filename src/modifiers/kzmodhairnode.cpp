/*
 * Grows tubes along the chains of two-corner faces of an input mesh. rebuild() turns those faces
 * into linked guide points, orders them into strands running from root to tip, numbers a ring of
 * vertices for each point that carries one, and builds the side quads and caps from these numbers.
 * modify() then only moves vertices and writes UVs: it fits a spline through each strand that
 * changed, looks up ring widths from the side curve and carries a frame from ring to ring. The
 * records shared by these steps hold vertex and face numbers of the result, so they are cleared
 * whenever the result is and are valid only for the input that the last rebuild read.
 * copyBoneWeights() uses the same records to spread the weights of a guide vertex over its ring.
 */
#include "modifiers/kzmodhairnode.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiertags.h"
#include "rig/kztagboneweight.h"
#include "scene/kznodetype.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Compared with a squared length, so two points count as coincident when they lie closer than
// about 0.000345 units.
const float kHairCoincident = 1.1920929e-07f;

// The outlines lie in the xy plane at unit scale; placeStrand applies radius and aspect ratio. The
// point order matters, because the side quads join point k to point k + 1.
QVector<zvm::Vector3> hairOutline(int section)
{
    switch (section) {
    case KZModHairNode::Rounded:
        // A diamond whose four corners are each cut by a short edge 0.0702 wide, which gives eight
        // edges.
        return {{0.0351f, -1.0f, 0.0f}, {-0.0351f, -1.0f, 0.0f}, {-1.0f, -0.0351f, 0.0f}, {-1.0f, 0.0351f, 0.0f},
                {-0.0351f, 1.0f, 0.0f}, {0.0351f, 1.0f, 0.0f},   {1.0f, 0.0351f, 0.0f},   {1.0f, -0.0351f, 0.0f}};
    case KZModHairNode::OneSide:
        // An open outline: sectionEdgeCount leaves out the edge from the last point back to the
        // first, so the hair is a strip folded along its middle.
        return {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    default:
        // Diamond, and the fallback of "Custom" without a loop and of any unknown value.
        return {{0.0f, -1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    }
}

// A loop's positions centred and scaled so that x spans -1 .. 1 (z dropped).
QVector<zvm::Vector3> hairCustomOutline(QVector<zvm::Vector3> points)
{
    if (points.isEmpty())
        return points;
    float minX = points.first().x, maxX = minX, minY = points.first().y, maxY = minY;
    for (const zvm::Vector3 &p : qAsConst(points)) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Both axes are divided by half the x span, which keeps the loop's proportions. With x from 2
    // to 6 and y from 0 to 2, the centre is (4, 1) and h is 2, so the point (6, 2) becomes (1,
    // 0.5).
    const float midX = (minX + maxX) * 0.5f, midY = (minY + maxY) * 0.5f;
    const float h = (maxX - minX) * 0.5f;
    for (zvm::Vector3 &p : points) {
        // A loop without any extent in x would divide by zero; its points are all reset instead,
        // and their count stays the same.
        if (h == 0.0f) {
            p = zvm::Vector3();
            continue;
        }
        p = zvm::Vector3((p.x - midX) * (1.0f / h), (p.y - midY) * (1.0f / h), 0.0f);
    }
    return points;
}

bool hairCoincident(const zvm::Vector3 &a, const zvm::Vector3 &b)
{
    const float d = (b - a).lengthSquared();
    return (d < kHairCoincident && d > -kHairCoincident) || d == 0.0f;
}

// A vector of zero length gives a default vector rather than a division by zero.
zvm::Vector3 hairUnit(const zvm::Vector3 &v)
{
    const float l = v.length();
    return l > 0.0f ? v * (1.0f / l) : zvm::Vector3();
}

// Exact on purpose of change detection: there is no tolerance, so the smallest move counts, and a
// NaN component compares as changed every time.
bool hairDiffers(const zvm::Vector3 &a, const zvm::Vector3 &b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// The key depends on the order: (1, 2) gives 0x0000000100000002 and (2, 1) another value, so a
// lookup has to try both. Casting through quint32 first stops a negative index from sign-extending
// over the other half.
quint64 hairPairKey(qint32 a, qint32 b)
{
    return (quint64(quint32(a)) << 32) | quint64(quint32(b));
}

} // namespace

// --- Parameters ----------------------------------------------------------------------------------

QVector<zvm::Vector2> KZModHairParam::defaultSideCurve()
{
    // Five points, the number that param() and the node's own curve array count on. In
    // evaluateStrand x is compared with the fraction of the strand's length and y becomes the
    // ring's width, so this curve is zero at both ends and reaches 0.5 at 0.3.
    return {{0.0f, 0.0f}, {0.1f, 0.25f}, {0.3f, 0.5f}, {0.75f, 0.25f}, {1.0f, 0.0f}};
}

KZModHairParam::KZModHairParam()
    : sideCurve(defaultSideCurve())
{
}

KZModHairParam::KZModHairParam(const KZModHairNode &node)
    : KZModHairParam(node.param())
{
}

bool KZModHairParam::operator!=(const KZModHairParam &o) const
{
    // The curve sizes are compared here, before any point is, so the loop below can index both
    // curves by the same i.
    if (radius != o.radius || aspectRatio != o.aspectRatio || fillCap != o.fillCap || useCtrlLength != o.useCtrlLength
        || section != o.section || level != o.level || uvAssign != o.uvAssign || sideCurve.size() != o.sideCurve.size())
        return true;
    for (int i = 0; i < sideCurve.size(); ++i)
        if (sideCurve.at(i).x != o.sideCurve.at(i).x || sideCurve.at(i).y != o.sideCurve.at(i).y)
            return true;
    return startRatio != o.startRatio || rotation != o.rotation;
}

// --- Node ----------------------------------------------------------------------------------------

KZModHairNode::KZModHairNode()
{
    setNodeType(N_MODHAIR);
    setName(tr("Hair"));
    // The tag is handed to the result mesh, while m_weights keeps pointing at it so that later
    // copies refill this tag instead of appending another.
    m_weights = new KZTagBoneWeight;
    m_weights->setDeleted(true);
    auto *result = new KZMeshNode;
    setOutputMesh(result);
    result->appendTag(m_weights);
    const QVector<zvm::Vector2> curve = KZModHairParam::defaultSideCurve();
    std::copy(curve.begin(), curve.end(), m_sideCurve.begin());
}

KZModHairNode::~KZModHairNode() = default;

KZModHairParam KZModHairNode::param() const
{
    KZModHairParam p;
    p.radius = m_radius;
    p.aspectRatio = m_aspectRatio;
    p.fillCap = m_fillCap;
    p.useCtrlLength = m_useCtrlLength;
    p.section = m_section;
    p.level = m_level;
    // Writes by index, which needs the five points that the default constructor of KZModHairParam
    // has already put into sideCurve.
    for (int i = 0; i < 5; ++i)
        p.sideCurve[i] = m_sideCurve[size_t(i)];
    p.startRatio = m_startRatio;
    p.rotation = m_rotation;
    p.uvAssign = m_uvAssign;
    return p;
}

void KZModHairNode::setParam(KZModHairParam param)
{
    // Only stores values and marks nothing dirty. Section, level and caps decide how many vertices
    // and faces there are, so a change of these takes effect through a rebuild; applyParam asks
    // for one by dirtying the source.
    m_radius = param.radius;
    m_aspectRatio = param.aspectRatio;
    m_fillCap = param.fillCap;
    m_useCtrlLength = param.useCtrlLength;
    m_section = param.section;
    setLevel(param.level);
    setSideCurve(param.sideCurve.constData(), param.sideCurve.size());
    m_startRatio = param.startRatio;
    m_rotation = param.rotation;
    m_uvAssign = param.uvAssign;
}

void KZModHairNode::applyParam(const KZModHairParam &param)
{
    setParam(param);
    if (KZMeshNode *source = sourceMesh())
        source->setDirty(KZMeshNode::DirtyAll);
}

void KZModHairNode::setLevel(int level)
{
    // The count is the number of extra rings between two guide points, 2^level - 1: level 0 gives
    // none, level 1 gives one and level 3 gives seven.
    m_level = level;
    // A level no page offers (a file, a script) must not overflow the count.
    m_interpolationCount = qint32(std::pow(2.0, double(qBound(0, level, 16)))) - 1;
}

void KZModHairNode::setSideCurve(const zvm::Vector2 *points, int count)
{
    // A null pointer changes nothing, a shorter list leaves the remaining points as they were, and
    // points beyond the fifth are ignored.
    for (int i = 0; points && i < std::min(count, 5); ++i)
        m_sideCurve[size_t(i)] = points[i];
}

int KZModHairNode::sectionEdgeCount() const
{
    // A closed outline has as many edges as points, an open one has one fewer: four diamond points
    // give four edges, three OneSide points give two. An empty outline gives zero, not -1.
    const int s = m_sectionPoints.size();
    return m_section == OneSide ? std::max(0, s - 1) : s;
}

float KZModHairNode::twistAngle(float s) const
{
    // s is the fraction of the spline parameter from the first ring to the tip. Up to m_startRatio
    // the clamp yields zero, so that part of the strand is not twisted.
    float c = s - m_startRatio;
    c = std::min(c, 1.0f);
    c = std::max(c, 0.0f);
    // The factor is 1/180, so m_rotation is in degrees. The cosine makes the twist set in gently
    // and keeps it below the full value: with rotation 180, start 0 and s = 1, (1 - cos 1) is 0.46
    // and the angle is about 1.44 radians, or 83 degrees.
    const float factor = m_rotation * 0.0055555557f;
    return float(double(1.0f - std::cos(c)) * double(factor) * M_PI);
}

qint64 KZModHairNode::recordBytes() const
{
    // An estimate of the memory held by the records. It uses capacities rather than sizes, because
    // reserved space is occupied too; the vertices and faces of the result mesh are not part of
    // it.
    qint64 bytes = qint64(sizeof(KZModHairNode));
    for (const auto &p : m_points)
        bytes += qint64(sizeof(KZHairPoint)) + qint64(p->interpolated.capacity() * sizeof(KZHairPoint));
    bytes += qint64(m_points.capacity() * sizeof(void *));
    bytes += qint64(m_pointByVertex.size()) * 32;  // hash node and bucket, roughly
    bytes += qint64(m_lineFaceShaders.size()) * 32;
    for (const KZHairStrand &s : m_strands) {
        bytes += qint64(sizeof(KZHairStrand));
        bytes += qint64(s.points.capacity()) * qint64(sizeof(void *));
        bytes += qint64(s.storedPositions.capacity() + s.splinePoints.capacity()) * qint64(sizeof(zvm::Vector3));
        // The spline exists only once evaluateStrand has run for the strand.
        if (s.spline) {
            const auto &d = s.spline->data();
            bytes += qint64(sizeof(*s.spline)) + qint64(s.spline->points().capacity()) * qint64(sizeof(zvm::Vector3))
                     + qint64(d.records.capacity()) * qint64(2 * sizeof(zvm::Vector3))
                     + qint64(d.knots.capacity()) * qint64(sizeof(float));
        }
    }
    return bytes;
}

void KZModHairNode::clearRecords()
{
    // The map and the strands hold plain pointers into the records that m_points owns, so they go
    // first. m_customLoop points into m_strands and would dangle if it were kept.
    m_pointByVertex.clear();
    m_strands.clear();
    m_points.clear();
    m_customLoop = nullptr;
}

void KZModHairNode::reset()
{
    // The records name vertices of the input being let go and slots of the result being cleared,
    // so all of them are dropped together.
    KZModifierNode::setInput(nullptr, nullptr);
    outputMesh()->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    clearRecords();
}

void KZModHairNode::setOutline(int section)
{
    m_sectionPoints = hairOutline(section);
    m_sectionCount = m_sectionPoints.size();
}

// --- Rebuild -------------------------------------------------------------------------------------

namespace {

// The line faces of a vertex, in slot order, from its own face list (which may still name faces
// that no longer use it). out is cleared first; a vertex index without a vertex gives none.
void hairLineFacesOf(const KZMeshNode *input, qint32 v, QVector<qint32> &out)
{
    out.clear();
    const KZVertex *vertex = v >= 0 && v < input->vertexCount() ? input->vertexAt(v) : nullptr;
    if (!vertex)
        return;
    // The corners are checked as well as the index, since a stale entry may name a face that now
    // belongs to other vertices.
    for (qint32 f : vertex->faces) {
        const KZFace *face = f >= 0 && f < input->faceCount() ? input->faceAt(f) : nullptr;
        if (!face || face->cornerCount != 2 || (face->vertexIndices[0] != v && face->vertexIndices[1] != v))
            continue;
        if (!out.contains(f))
            out.append(f);
    }
    // linkGuidePoints takes the first face that fits, so sorting makes the links depend on the
    // face slots and not on the order of the vertex's own list.
    std::sort(out.begin(), out.end());
}

// True when a vertex of the input lies on more than two line faces (a branch).
bool hairHasBranch(const KZMeshNode *input)
{
    QVector<qint32> around;
    for (int v = 0; v < input->vertexCount(); ++v) {
        if (!input->vertexAt(v))
            continue;
        hairLineFacesOf(input, v, around);
        if (around.size() > 2)
            return true;
    }
    return false;
}

} // namespace

// The result's faces as flat lists for KZMeshNode::buildFaces: per face its corner count, four
// corner slots (unused ones 0) and its shader.
struct KZModHairNode::FaceLists
{
    std::vector<qint32> counts, corners, shaders;

    // Appends a face of count corners and returns its index.
    int add(int count, std::initializer_list<qint32> c, qint32 shader)
    {
        counts.push_back(count);
        corners.insert(corners.end(), c.begin(), c.end());
        // Pads to a fixed stride of four slots per face: a cap triangle 9, 0, 1 is stored as 9, 0,
        // 1, 0. More than four corners would wrap the unsigned difference, so count must stay at
        // four or less.
        corners.insert(corners.end(), 4 - c.size(), 0);
        shaders.push_back(shader);
        return int(counts.size()) - 1;
    }
};

void KZModHairNode::rebuild()
{
    // With neither a source nor a previous modifier, the existing result and records are left
    // untouched.
    if (!sourceMesh() && !previousModifier())
        return;
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    // The result is cleared along with the tag and the records that refer to its vertices and
    // faces, so that no early exit below leaves numbers pointing into an emptied mesh.
    result->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    clearRecords();
    m_lineFaceShaders.clear();
    m_sectionPoints.clear();
    m_sectionEdgeRatios.clear();
    // Every exit without hair comes through here, so the result is still marked dirty and the
    // geometry shown before goes away.
    auto finishEmpty = [&] {
        clearRecords();
        result->setDirty(KZMeshNode::DirtyAll);
    };
    if (!input || input->vertexCount() == 0 || input->faceCount() == 0)
        return finishEmpty();
    const QVector<qint32> lineFaces = gatherLineFaces(input);
    // A single branching vertex anywhere in the input empties the whole result, not just the chain
    // it lies on: a guide point has room for only two links.
    if (lineFaces.isEmpty() || hairHasBranch(input))
        return finishEmpty();

    // The order is fixed: linking needs a record for every guide vertex, chains follow the links,
    // orientation needs complete chains, and enabling needs the closed flag that orientation sets.
    // enableStrands may also fill in the Custom outline that takeSectionOutline measures.
    collectGuidePoints(input, lineFaces);
    linkGuidePoints(input);
    gatherChains();
    orientStrands();
    if (!enableStrands(input))
        return finishEmpty();
    prepareSplines(input);
    takeSectionOutline();
    // Strands x points x level (and the section's points), counted before anything is made. The
    // tubes are new geometry, drawn whole, not a finer form of the guides: neither the guides nor a
    // Custom outline's loop lend them growth, so a hair builds at most the million of any chain
    // (10,000 strands of five points at level 4 would hold two million vertices, past 2 GB once
    // drawn).
    const QPair<qint64, qint64> count = resultCount();
    if (!admitResult(count.first, count.second, 0)) {
        abandonResult();
        return finishEmpty();
    }

    // Ring vertices are numbered first, over all strands, and the cap centres follow after them.
    // appendFaces therefore needs every ringStart set before it runs.
    const qint64 ringVertices = placeRings();
    FaceLists faces;
    const qint64 vertexTotal = appendFaces(ringVertices, faces);
    result->buildFaces(int(vertexTotal), int(faces.counts.size()), faces.counts.data(), faces.corners.data());
    // buildFaces receives no shaders here, so they are set afterwards. The index that
    // FaceLists::add returned is used as the face's slot in the result, here and for the UVs.
    for (int f = 0; f < int(faces.shaders.size()); ++f)
        result->faceAt(f)->shaderIndex = faces.shaders[size_t(f)];
    result->rebuildEdges();
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyAll);
    // buildFaces got counts and corners but no positions; this call puts the vertices in place and
    // writes the UVs.
    modify();
    copyBoneWeights();
}

QVector<qint32> KZModHairNode::gatherLineFaces(const KZMeshNode *input)
{
    QVector<qint32> lineFaces;
    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        if (!face || face->cornerCount != 2)
            continue;
        lineFaces.append(f);
        // Stored under the face's own corner order. If two faces have the same corners in the same
        // order, the later one's shader replaces the earlier one's.
        m_lineFaceShaders.insert(hairPairKey(face->vertexIndices[0], face->vertexIndices[1]), face->shaderIndex);
    }
    return lineFaces;
}

void KZModHairNode::collectGuidePoints(const KZMeshNode *input, const QVector<qint32> &lineFaces)
{
    // A corner naming no vertex cannot be a guide.
    for (qint32 f : lineFaces) {
        const KZFace *face = input->faceAt(f);
        for (int c = 0; c < 2; ++c) {
            const qint32 v = face->vertexIndices[c];
            // Neighbouring line faces share a vertex; the lookup in the map gives each vertex one
            // record only.
            if (v < 0 || v >= input->vertexCount() || !input->vertexAt(v) || m_pointByVertex.contains(v))
                continue;
            // Each record has its own heap allocation, so pointers to it in the map, the links and
            // the strands stay valid while m_points grows.
            m_points.push_back(std::make_unique<KZHairPoint>());
            KZHairPoint *p = m_points.back().get();
            p->vertex = v;
            m_pointByVertex.insert(v, p);
        }
    }
}

void KZModHairNode::linkGuidePoints(const KZMeshNode *input)
{
    // The links follow face slots, not yet a direction along the hair. For faces (5, 6) and (6, 7)
    // in slot order, vertex 5 gets next 6, vertex 6 gets next 5 and prev 7, and vertex 7 gets next
    // 6. orientStrands turns them round later.
    QVector<qint32> around;
    // Next links: the first line face (in slot order) that names another vertex.
    for (const auto &owned : m_points) {
        KZHairPoint *p = owned.get();
        hairLineFacesOf(input, p->vertex, around);
        for (qint32 f : qAsConst(around)) {
            // A face that names one vertex twice fails the a != b test and makes no link.
            const qint32 a = input->faceAt(f)->vertexIndices[0], b = input->faceAt(f)->vertexIndices[1];
            if (p->vertex == a && a != b)
                p->next = m_pointByVertex.value(b, nullptr);
            else if (p->vertex == b && a != b)
                p->next = m_pointByVertex.value(a, nullptr);
            if (p->next)
                break;
        }
    }
    // Previous links: the first one that names a vertex other than the next one's.
    for (const auto &owned : m_points) {
        KZHairPoint *p = owned.get();
        hairLineFacesOf(input, p->vertex, around);
        // Excluding the next vertex keeps a doubled line face from linking a point to the same
        // neighbour both ways; such a point stays an open end. -1 matches no vertex, since every
        // record has a valid index.
        const qint32 nextVertex = p->next ? p->next->vertex : -1;
        for (qint32 f : qAsConst(around)) {
            const qint32 a = input->faceAt(f)->vertexIndices[0], b = input->faceAt(f)->vertexIndices[1];
            if (p->vertex == b && a != b && a != nextVertex)
                p->prev = m_pointByVertex.value(a, nullptr);
            else if (p->vertex == a && a != b && b != nextVertex)
                p->prev = m_pointByVertex.value(b, nullptr);
            if (p->prev)
                break;
        }
    }
}

void KZModHairNode::gatherChains()
{
    // Open chains first (each from its end collected first), then the closed loops.
    const int n = int(m_points.size());
    // Marks points by their slot in m_points; the hash below leads from a record back to that
    // slot.
    std::vector<char> placed(size_t(n), 0);
    QHash<const KZHairPoint *, int> order;
    order.reserve(n);
    for (int i = 0; i < n; ++i)
        order.insert(m_points[size_t(i)].get(), i);
    auto unplaced = [&](KZHairPoint *p) { return p && !placed[size_t(order.value(p))]; };
    int openCursor = 0, anyCursor = 0, left = n;
    while (left > 0) {
        // Looks for an unplaced point that lacks a link, which is the end of an open chain. The
        // cursor need not go back, because links do not change here and a placed point stays
        // placed.
        while (openCursor < n
               && (placed[size_t(openCursor)]
                   || (m_points[size_t(openCursor)]->prev && m_points[size_t(openCursor)]->next)))
            ++openCursor;
        int start = openCursor;
        // No open end is left, so the remaining points all lie on closed loops, and any unplaced
        // one can start the walk. left > 0 guarantees that there is one.
        if (start >= n) {
            while (anyCursor < n && placed[size_t(anyCursor)])
                ++anyCursor;
            start = anyCursor;
        }
        KZHairStrand strand;
        KZHairPoint *current = m_points[size_t(start)].get();
        while (current) {
            strand.points.append(current);
            placed[size_t(order.value(current))] = 1;
            --left;
            // The links are not oriented yet, so the way onward may be either one. Placed points
            // are refused, which keeps the walk from turning back and ends it when a loop comes
            // round to its start.
            current = unplaced(current->next) ? current->next : unplaced(current->prev) ? current->prev : nullptr;
        }
        m_strands.push_back(std::move(strand));
    }
}

void KZModHairNode::orientStrands()
{
    // Root, closed flag and the links turned to run from root to tip.
    for (KZHairStrand &strand : m_strands) {
        // Closed until a point with a missing link is found. An open strand has its root at the
        // first such point, a closed one simply at the first point gathered.
        strand.closed = true;
        strand.root = strand.points.first();
        for (KZHairPoint *p : qAsConst(strand.points)) {
            if (!p->prev || !p->next) {
                strand.root = p;
                strand.closed = false;
                break;
            }
        }
        KZHairPoint *root = strand.root;
        // A root whose only link is prev gets it moved to next, so that the walk below can leave
        // it.
        if (!root->next) {
            root->next = root->prev;
            root->prev = nullptr;
        }
        QVector<KZHairPoint *> chain;
        chain.reserve(strand.points.size());
        QSet<const KZHairPoint *> members;
        for (KZHairPoint *p : qAsConst(strand.points))
            members.insert(p);
        chain.append(root);
        members.remove(root);
        KZHairPoint *current = root;
        while (current->next && members.contains(current->next)) {
            KZHairPoint *p = current->next;
            // Continuing the chain 5, 6, 7 from root 5: vertex 6 had prev 7 and next 5 and is
            // swapped to prev 5 and next 7; vertex 7 had only next 6 and is swapped to prev 6 with
            // no next. An empty next then marks the tip, which placeStrand and copyBoneWeights
            // test for.
            if (p->prev != current)
                std::swap(p->prev, p->next);
            chain.append(p);
            // Taking visited points out of the set ends the walk on a closed loop, whose last
            // point links back to the root.
            members.remove(p);
            current = p;
        }
        strand.points = chain;
    }
}

bool KZModHairNode::enableStrands(const KZMeshNode *input)
{
    // Open chains of four or more points grow hair; the first such closed loop is a Custom outline.
    bool anyEnabled = false;
    for (KZHairStrand &strand : m_strands) {
        // The first point only gives the control direction and carries no ring, so four points are
        // the least that leave three for the spline and two spans for the caps.
        if (strand.points.size() <= 3)
            continue;
        if (!strand.closed) {
            strand.enabled = true;
            anyEnabled = true;
        } else if (m_section == Custom && !m_customLoop) {
            // A pointer into m_strands, valid because no strand is added after gatherChains.
            m_customLoop = &strand;
            QVector<zvm::Vector3> loop;
            for (const KZHairPoint *p : qAsConst(strand.points))
                loop.append(input->vertexAt(p->vertex)->position);
            m_sectionPoints = hairCustomOutline(loop);
            m_sectionCount = m_sectionPoints.size();
        }
    }
    // False when the input has only loops or short chains; rebuild then leaves the result empty.
    return anyEnabled;
}

void KZModHairNode::prepareSplines(const KZMeshNode *input)
{
    m_strandCount = 0;
    for (int si = 0; si < int(m_strands.size()); ++si) {
        KZHairStrand &strand = m_strands[size_t(si)];
        for (int j = 0; j < strand.points.size(); ++j) {
            // Back references from a guide point to its place in the strand; copyBoneWeights
            // starts from a vertex and needs them to find the strand and to recognise its ends.
            strand.points[j]->strand = si;
            strand.points[j]->index = j;
        }
        if (!strand.enabled)
            continue;
        for (int j = 0; j + 1 < strand.points.size(); ++j) {
            if (hairCoincident(input->vertexAt(strand.points[j]->vertex)->position,
                               input->vertexAt(strand.points[j + 1]->vertex)->position)) {
                strand.degenerate = true;
                break;
            }
        }
        for (int j = 1; j < strand.points.size(); ++j)
            strand.splinePoints.append(input->vertexAt(strand.points[j]->vertex)->position);
        // The spline itself is made by the modify that follows, from the same points.
        ++m_strandCount;
    }
}

void KZModHairNode::takeSectionOutline()
{
    // Custom without a usable loop goes through setOutline too, which falls back to the diamond.
    if (!(m_section == Custom && m_customLoop))
        setOutline(m_section);
    const int s = m_sectionPoints.size();
    const int e = sectionEdgeCount();
    float total = 0.0f;
    QVector<float> lengths;
    for (int k = 0; k < e; ++k) {
        // The modulo closes the outline on its last edge; an open outline stops one edge earlier
        // and never wraps.
        lengths.append((m_sectionPoints.at((k + 1) % s) - m_sectionPoints.at(k)).length());
        total += lengths.last();
    }
    for (float l : qAsConst(lengths))
        m_sectionEdgeRatios.append(total != 0.0f ? l / total : 0.0f);
}

QPair<qint64, qint64> KZModHairNode::resultCount() const
{
    // As placeRings and appendFaces number them: a ring at every guide point from the second on
    // and at the interpolated points of every span but the last, side quads along every span
    // from the second point on, and a cap centre and fan at each end.
    const qint64 s = m_sectionPoints.size();
    const qint64 m = m_interpolationCount;
    const qint64 e = sectionEdgeCount();
    qint64 vertices = 0, faces = 0;
    for (const KZHairStrand &strand : m_strands) {
        if (!strand.enabled)
            continue;
        // For a strand of five points, a four-point closed outline, level 1 and caps, there are
        // three spans: 4 * 4 + 3 * 1 * 4 + 2 = 30 vertices and 3 * 2 * 4 + 2 * 4 = 32 faces. The
        // sums are 64-bit so that a large level or input can be refused before it is narrowed to
        // the qint32 ring numbers.
        const qint64 spans = qMax(0, strand.points.size() - 2);
        vertices += (strand.points.size() - 1) * s + spans * m * s + (m_fillCap ? 2 : 0);
        faces += spans * (m + 1) * e + (m_fillCap ? 2 * e : 0);
    }
    return {vertices, faces};
}

void KZModHairNode::abandonResult()
{
    // The weights and records refer to vertices of the result that is being given up, so they go
    // with it.
    KZModifierNode::abandonResult();
    kzmodtags::emptyBoneWeights(m_weights);
    clearRecords();
}

qint64 KZModHairNode::placeRings()
{
    // Every guide point from the second on carries a ring, and so do the interpolated points of
    // every span but the last.
    const int s = m_sectionPoints.size();
    const int m = m_interpolationCount;
    qint64 vertexTotal = 0;
    for (KZHairStrand &strand : m_strands) {
        if (!strand.enabled)
            continue;
        // All slots start out equal, while neighbouring points of a strand that is not degenerate
        // differ. So at least one point compares as moved in the first modify after a rebuild, and
        // the strand gets placed.
        strand.storedPositions = QVector<zvm::Vector3>(strand.points.size());
        const int n = strand.points.size();
        // With a four-point outline, level 1 and four guide points, the second point's ring starts
        // at 0, its interpolated one at 4, the third point's at 8 and 12, and the tip's at 16,
        // which makes 20 vertices.
        for (int j = 1; j < n; ++j) {
            KZHairPoint *p = strand.points[j];
            p->ringStart = qint32(vertexTotal);
            vertexTotal += s;
            if (j == n - 1)
                continue;
            // Sized once, here: the following and beforeTip pointers set later point into this
            // vector, so resizing it afterwards would leave them dangling.
            p->interpolated.resize(size_t(m));
            for (KZHairPoint &q : p->interpolated) {
                q.ringStart = qint32(vertexTotal);
                vertexTotal += s;
            }
        }
    }
    return vertexTotal;
}

qint64 KZModHairNode::appendFaces(qint64 ringVertices, FaceLists &faces)
{
    const int m = m_interpolationCount;
    const int e = sectionEdgeCount();
    qint64 faceTotal = 0;
    // Only sizes the reservations; it has to follow the same count as resultCount and
    // appendSpanFaces.
    for (const KZHairStrand &strand : m_strands)
        if (strand.enabled)
            faceTotal += qint64(qMax(0, strand.points.size() - 2)) * (m + 1) * e + (m_fillCap ? 2 * e : 0);
    faces.counts.reserve(size_t(faceTotal));
    faces.corners.reserve(size_t(faceTotal) * 4);
    faces.shaders.reserve(size_t(faceTotal));
    qint64 vertexTotal = ringVertices;
    for (KZHairStrand &strand : m_strands) {
        if (!strand.enabled)
            continue;
        const int n = strand.points.size();
        for (int j = 1; j <= n - 2; ++j)
            appendSpanFaces(strand, j, vertexTotal, faces);
        KZHairPoint *last = strand.points.last();
        KZHairPoint *before = last->prev;
        // The ring just before the tip: the last interpolated one, or the guide point itself at
        // level 0. The tip has no segment of its own after it, so its frame and its cap's UVs are
        // taken from here. It reads prev, which is right only after orientStrands.
        last->beforeTip = before ? (m > 0 && !before->interpolated.empty() ? &before->interpolated.back() : before) : nullptr;
    }
    return vertexTotal;
}

void KZModHairNode::appendSpanFaces(KZHairStrand &strand, int j, qint64 &vertexTotal, FaceLists &faces)
{
    const int s = m_sectionPoints.size();
    const int m = m_interpolationCount;
    const int e = sectionEdgeCount();
    const int n = strand.points.size();
    KZHairPoint *P = strand.points[j];
    KZHairPoint *N = strand.points[j + 1];
    qint32 shader = m_lineFaceShaders.value(hairPairKey(P->vertex, N->vertex), -1);
    // The line face may have been stored in either corner order. The first result serves as the
    // default of the second lookup, so -1 remains only when neither order is known.
    shader = m_lineFaceShaders.value(hairPairKey(N->vertex, P->vertex), shader);
    // The side quads, from P through its interpolated points to N.
    for (int i = 0; i <= m; ++i) {
        KZHairPoint *A = i == 0 ? P : &P->interpolated[size_t(i - 1)];
        KZHairPoint *B = i < m ? &P->interpolated[size_t(i)] : N;
        // Joins the rings into one list from the second guide point to the tip, guide and
        // interpolated points alike; evaluateStrand and placeStrand walk along it.
        A->following = B;
        for (int k = 0; k < e; ++k) {
            // With rings starting at 0 and 4 and a closed four-point outline, k = 3 gives the
            // corners 3, 7, 4, 0: the modulo leads back to the first point and closes the tube.
            const int f = faces.add(4, {A->ringStart + k, B->ringStart + k, B->ringStart + (k + 1) % s,
                                        A->ringStart + (k + 1) % s}, shader);
            // The faces of one ring are added in a row, so the face of edge k is found later as
            // sideFaceStart + k.
            if (k == 0)
                A->sideFaceStart = f;
        }
    }
    // The caps: a fan round a new centre vertex at the strand's first and last ring.
    if (m_fillCap && j == 1) {
        strand.startCapVertex = qint32(vertexTotal++);
        for (int k = 0; k < e; ++k) {
            const int f = faces.add(3, {strand.startCapVertex, P->ringStart + k, P->ringStart + (k + 1) % s}, shader);
            if (k == 0)
                P->capFaceStart = f;
        }
    } else if (m_fillCap && j == n - 2) {
        strand.endCapVertex = qint32(vertexTotal++);
        for (int k = 0; k < e; ++k) {
            // The ring corners run in the opposite order to those of the start cap, so that the
            // two fans face away from each other.
            const int f = faces.add(3, {strand.endCapVertex, N->ringStart + (k + 1) % s, N->ringStart + k}, shader);
            if (k == 0)
                N->capFaceStart = f;
        }
    }
}

// --- Modify --------------------------------------------------------------------------------------

void KZModHairNode::evaluateStrand(KZHairStrand &strand, const zvm::NaturalSpline<zvm::Vector2> &profile,
                                   const KZMeshNode *input)
{
    // Recomputes everything about a strand that does not depend on its frames: guide positions,
    // spline, parameters, arc lengths and ring widths. placeStrand relies on these values, so it
    // runs after this for the same strand.
    const int n = strand.points.size();
    // The number of steps from one guide point to the next, one more than the number of
    // interpolated points.
    const float d = float(std::pow(2.0, double(m_level)));
    // The first guide point stays out of the spline; its position serves the control vector and
    // the control length only.
    strand.points.first()->position = input->vertexAt(strand.points.first()->vertex)->position;
    strand.splinePoints.resize(0);
    for (int j = 1; j < n; ++j) {
        KZHairPoint *p = strand.points[j];
        p->position = input->vertexAt(p->vertex)->position;
        strand.splinePoints.append(p->position);
    }
    strand.spline = std::make_shared<zvm::NaturalSpline<zvm::Vector3>>(strand.splinePoints, true, 0.5f, 0);
    const zvm::NaturalSpline<zvm::Vector3> &spline = *strand.spline;
    // Arc lengths from the start: the whole segments before t come from running sums, added in
    // the order lengthBetween(0, t) adds them, so each length is the same to the last bit.
    const int firstSegment = spline.segmentIndexAt(0.0f);
    // Entry i holds the length of the first i whole segments, so a length query needs only one
    // partial segment on top instead of a new sum from the start.
    m_segmentSums.resize(0);
    m_segmentSums.push_back(0.0f);
    for (int i = firstSegment; i < spline.segmentTotal(); ++i) {
        const float from = i == firstSegment ? 0.0f : spline.segmentStartAt(i);
        const float piece = spline.segmentLengthBetween(i, from, spline.segmentStartAt(i + 1));
        m_segmentSums.push_back(i == firstSegment ? piece : m_segmentSums.back() + piece);
    }
    auto lengthTo = [&](float t) {
        if (t <= 0.0f)
            return spline.lengthBetween(0.0f, t);
        const int last = spline.segmentIndexAt(t);
        if (last == firstSegment)
            return spline.segmentLengthBetween(firstSegment, 0.0f, t);
        // A segment index beyond the stored sums falls back to the direct computation rather than
        // reading past the end.
        if (last - firstSegment >= int(m_segmentSums.size()))
            return spline.lengthBetween(0.0f, t);
        return m_segmentSums[size_t(last - firstSegment)] + spline.segmentLengthBetween(last, spline.segmentStartAt(last), t);
    };
    strand.length = lengthTo(spline.maxT());
    const QVector<float> &knots = spline.data().knots;
    // The spline begins at the second guide point, so knot j - 1 belongs to point j.
    for (int j = 1; j < n; ++j)
        strand.points[j]->t = j - 1 < knots.size() ? knots.at(j - 1) : 0.0f;
    for (int j = 1; j < n - 1; ++j) {
        KZHairPoint *P = strand.points[j];
        const KZHairPoint *N = P->next;
        if (!N)
            continue;
        int k = 1;
        for (KZHairPoint &q : P->interpolated) {
            // Spaced evenly in the spline parameter, not in length. Between t = 0.2 and t = 0.6,
            // level 1 (d = 2) puts its single point at 0.4.
            q.t = P->t + float(k++) * (N->t - P->t) / d;
            q.position = spline.pointAt(q.t);
        }
    }

    // Normalised arc lengths, then the profile looked up in one sweep over its samples.
    struct Entry
    {
        float value;
        KZHairPoint *point;
        bool alive;
    };
    std::vector<Entry> list;
    std::vector<std::pair<float, KZHairPoint *>> table;
    list.reserve(size_t(n) * size_t(m_interpolationCount + 1));
    for (KZHairPoint *p = strand.points[1]; p; p = p->following) {
        p->arcLength = lengthTo(p->t);
        // The fraction of the strand's length, held in width until the sweep below replaces it.
        // Testing for zero first keeps a zero length from giving 0 / 0.
        p->width = p->arcLength != 0.0f ? p->arcLength / strand.length : 0.0f;
        list.push_back({p->width, p, true});
        // Fractions are matched exactly, here and in the sweep; this works because the list and
        // the table store the same float.
        auto it = std::find_if(table.begin(), table.end(), [&](const auto &e) { return e.first == p->width; });
        if (it != table.end())
            it->second = p;
        else
            table.emplace_back(p->width, p);
    }
    // Has to come after the loop, which would overwrite it with the fraction. The strict
    // comparison in the sweep leaves a tip at fraction 1 with this value as long as no sample's x
    // exceeds 1.
    strand.points.last()->width = m_sideCurve[4].y;
    const int steps = (n - 2) * (m_interpolationCount + 1);
    // Eight samples per ring step and eight more: five guide points at level 1 have 6 steps and so
    // 56 samples, taken at 0/56 to 55/56 of the profile.
    const int K = 8 * steps + 8;
    const float step = 1.0f / float(K);
    const float profileMax = profile.maxT();
    size_t head = 0;
    for (int q = 0; q < K && head < list.size(); ++q) {
        const float u = std::min(std::max(float(q) * step, 0.0f), 1.0f);
        const zvm::Vector2 xy = profile.pointAt(u * profileMax);
        for (size_t i = head; i < list.size(); ++i) {
            Entry &entry = list[i];
            // An entry takes the width of the first sample whose x lies beyond its fraction. One
            // that no sample passes keeps the width it already has.
            if (!entry.alive || !(entry.value < xy.x))
                continue;
            entry.alive = false;
            auto it = std::find_if(table.begin(), table.end(), [&](const auto &e) { return e.first == entry.value; });
            if (it != table.end()) {
                it->second->width = xy.y;
                table.erase(it);
            }
        }
        // Rings are listed from root to tip, so finished entries gather at the front; skipping
        // them shortens the later passes and ends the sweep once all are done.
        while (head < list.size() && !list[head].alive)
            ++head;
    }
    if (m_useCtrlLength) {
        // The control segment scales the whole strand: a length of 20 between the first two guide
        // points doubles every width, and a length of 10 leaves it unchanged.
        const float c = 0.1f * (strand.points[1]->position - strand.points[0]->position).length();
        for (int j = 1; j < n; ++j) {
            strand.points[j]->width *= c;
            for (KZHairPoint &q : strand.points[j]->interpolated)
                q.width *= c;
        }
    }
}

void KZModHairNode::collapseStrand(KZHairStrand &strand)
{
    // Used for a strand with coincident neighbours, which modify does not evaluate. The positions
    // are therefore the ones the records already hold, and the rings at the guide points
    // themselves are not moved.
    KZMeshNode *result = outputMesh();
    const int s = m_sectionPoints.size();
    for (int j = 1; j < strand.points.size() - 1; ++j)
        for (const KZHairPoint &q : strand.points[j]->interpolated)
            for (int k = 0; k < s; ++k)
                result->vertexAt(q.ringStart + k)->position = q.position;
    if (m_fillCap && strand.startCapVertex >= 0)
        result->vertexAt(strand.startCapVertex)->position = strand.points[1]->position;
    if (m_fillCap && strand.endCapVertex >= 0)
        result->vertexAt(strand.endCapVertex)->position = strand.points.last()->position;
}

void KZModHairNode::placeStrand(KZHairStrand &strand, float u0, float w)
{
    // Needs evaluateStrand to have run for this strand. u0 is where the strand begins in u and w
    // is its width there; only the layout shared between strands uses w.
    KZMeshNode *result = outputMesh();
    const KZMeshNode *input = inputMesh();
    const int n = strand.points.size();
    const int s = m_sectionPoints.size();
    const int e = sectionEdgeCount();
    for (int j = 0; j < n; ++j)
        strand.storedPositions[j] = input->vertexAt(strand.points[j]->vertex)->position;
    strand.controlVector = strand.points[1]->position - strand.points[0]->position;

    // Frames carried along the strand from the control segment.
    KZHairPoint *first = strand.points[1];
    if (first->following)
        first->frame.setDirection(first->position - first->following->position, strand.controlVector);
    for (KZHairPoint *q = first, *p = first->following; p; q = p, p = p->following) {
        // The tip has no outgoing segment to turn towards, so it keeps the frame of the ring
        // before it.
        if (!p->following) {
            p->frame = q->frame;
            continue;
        }
        const zvm::Vector3 d1 = hairUnit(p->position - q->position);
        const zvm::Vector3 d2 = hairUnit(p->following->position - p->position);
        zvm::Quaternion r;
        // The rotation from the incoming to the outgoing direction is applied on top of the
        // previous frame, so the section turns only as far as the strand bends. Twist is added
        // separately, in placeRing.
        r.setVectorToVector(d1, d2);
        p->frame = r * q->frame;
    }

    QVector<zvm::Vector3> section(s);
    for (int k = 0; k < s; ++k) {
        const zvm::Vector3 &o = m_sectionPoints.at(k);
        // The aspect ratio affects y only: with radius 2 and aspect ratio 0.5, the diamond's point
        // (1, 0) goes to x = 2 and its point (0, 1) to y = 1.
        section[k] = zvm::Vector3(m_radius * o.x, m_radius * m_aspectRatio * o.y, m_radius * o.z);
    }
    const float tMax = strand.spline->maxT();
    auto placeRing = [&](const KZHairPoint &p, const zvm::Quaternion &frame) {
        zvm::Quaternion twist;
        // The twist must come before the frame: here z is still the section's own axis, whereas
        // after the frame the outline would be turned about the mesh's z axis instead.
        twist.setRotate(0.0f, 0.0f, 1.0f, twistAngle(p.t / tMax));
        for (int k = 0; k < s; ++k) {
            zvm::Vector3 v = section.at(k);
            v.mul(twist);
            v = v * p.width;
            v.mul(frame);
            result->vertexAt(p.ringStart + k)->position = v + p.position;
        }
    };
    for (int j = 1; j < n; ++j) {
        const KZHairPoint *P = strand.points[j];
        const bool tip = !P->next;
        placeRing(*P, tip && P->beforeTip ? P->beforeTip->frame : P->frame);
        if (tip)
            continue;
        for (const KZHairPoint &q : P->interpolated)
            placeRing(q, q.frame);
    }
    if (m_fillCap) {
        if (strand.startCapVertex >= 0)
            result->vertexAt(strand.startCapVertex)->position = strand.points[1]->position;
        if (strand.endCapVertex >= 0)
            result->vertexAt(strand.endCapVertex)->position = strand.points.last()->position;
    }

    // UVs: v in spline parameter from the second guide vertex to the tip, u by the layout.
    for (const KZHairPoint *A = first; A && A->following; A = A->following) {
        const KZHairPoint *B = A->following;
        // v runs from 0 at the first ring to 1 at the tip, by spline parameter and not by length.
        const float va = A->t / tMax, vb = B->t / tMax;
        float u = u0;
        for (int k = 0; k < e; ++k) {
            const float ek = m_sectionEdgeRatios.value(k);
            zvm::Vector2 uv[4];
            if (m_uvAssign == UVPolygon) {
                uv[0] = {0.0f, va};
                uv[1] = {0.0f, vb};
                uv[2] = {1.0f, vb};
                uv[3] = {1.0f, va};
            } else {
                // UVHair lets each strand use the full width from 0 to 1, so strands overlap in
                // the texture; the remaining layout scales the edges by w, so a strand stays
                // within its own column.
                const float du = m_uvAssign == UVHair ? ek : w * ek;
                uv[0] = {u, va};
                uv[1] = {u, vb};
                uv[2] = {u + du, vb};
                uv[3] = {u + du, va};
                u += du;
            }
            KZFace *face = result->faceAt(A->sideFaceStart + k);
            std::copy(uv, uv + 4, face->uvs);
        }
    }
    // The caps copy from the side quads, so they have to come after them. The corner order follows
    // each fan: centre, k, k + 1 at the start and centre, k + 1, k at the end. The centre takes
    // the midpoint of the edge, separately for each triangle.
    if (m_fillCap) {
        const KZHairPoint *last = strand.points.last();
        const KZHairPoint *beforeTip = last->beforeTip;
        for (int k = 0; k < e; ++k) {
            if (first->capFaceStart >= 0) {
                const zvm::Vector2 *side = result->faceAt(first->sideFaceStart + k)->uvs;
                zvm::Vector2 *cap = result->faceAt(first->capFaceStart + k)->uvs;
                cap[0] = (side[0] + side[3]) * 0.5f;
                cap[1] = side[0];
                cap[2] = side[3];
            }
            if (last->capFaceStart >= 0 && beforeTip && beforeTip->sideFaceStart >= 0) {
                const zvm::Vector2 *side = result->faceAt(beforeTip->sideFaceStart + k)->uvs;
                zvm::Vector2 *cap = result->faceAt(last->capFaceStart + k)->uvs;
                cap[0] = (side[1] + side[2]) * 0.5f;
                cap[1] = side[2];
                cap[2] = side[1];
            }
        }
    }
}

bool KZModHairNode::modify()
{
    // Moves vertices and writes UVs without touching the topology, in two passes: the first finds
    // and evaluates the changed strands, the second places them. It returns false on every path,
    // so the return value does not tell whether anything moved.
    if (!sourceMesh())
        return false;
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!input)
        return false;
    QVector<zvm::Vector2> curve(m_sideCurve.begin(), m_sideCurve.end());
    const zvm::NaturalSpline<zvm::Vector2> profile(curve, true, 0.5f, 0);
    const int count = m_strandCount;
    // Several strands share 0.8 of the u range and the gaps between them share 0.2. Four strands
    // get a width of 0.2 and gaps of 0.0667, so they start at 0, 0.267, 0.533 and 0.8, and the
    // last one ends at 1. A single strand takes the whole range.
    const float w = count == 1 ? 1.0f : (count > 0 ? 0.8f / float(count) : 0.0f);
    const float g = count > 1 ? (1.0f - 0.8f) / float(count - 1) : 0.0f;

    bool sectionChanged = false;
    if (m_section == Custom && m_customLoop) {
        QVector<zvm::Vector3> loop;
        for (const KZHairPoint *p : qAsConst(m_customLoop->points)) {
            const KZVertex *v = p->vertex < input->vertexCount() ? input->vertexAt(p->vertex) : nullptr;
            loop.append(v ? v->position : zvm::Vector3());
        }
        loop = hairCustomOutline(loop);
        // The outline follows its loop when the loop's vertices move. Every strand uses it, so one
        // changed point makes all strands that are not degenerate be evaluated again.
        for (int k = 0; k < loop.size() && k < m_sectionPoints.size(); ++k) {
            if (hairDiffers(loop.at(k), m_sectionPoints.at(k))) {
                sectionChanged = true;
                m_sectionPoints[k] = loop.at(k);
            }
        }
    }

    // The records describe the input of the last rebuild; an input that lost vertices since then
    // waits for the rebuild its change asks for.
    for (const auto &p : m_points)
        if (p->vertex >= input->vertexCount() || !input->vertexAt(p->vertex))
            return false;

    bool anyPlaced = false;
    for (KZHairStrand &strand : m_strands) {
        if (!strand.enabled)
            continue;
        // Tested afresh on each call, since guide points can meet or part without a rebuild.
        strand.degenerate = false;
        const int n = strand.points.size();
        for (int j = 0; j + 1 < n; ++j) {
            if (hairCoincident(input->vertexAt(strand.points[j]->vertex)->position,
                               input->vertexAt(strand.points[j + 1]->vertex)->position)) {
                strand.degenerate = true;
                break;
            }
        }
        if (strand.degenerate) {
            qDebug("KZModHairNode::modify(void) Wrong mesh data.");
            continue;
        }
        bool changed = m_forceUpdate || sectionChanged;
        // Compares with the positions from the last placement; the loop stops at the first point
        // that moved.
        for (int j = 0; !changed && j < n; ++j)
            changed = hairDiffers(input->vertexAt(strand.points[j]->vertex)->position, strand.storedPositions.at(j));
        strand.changed = changed;
        if (changed)
            evaluateStrand(strand, profile, input);
    }
    float u0 = 0.0f;
    for (KZHairStrand &strand : m_strands) {
        if (m_uvAssign == UVHair)
            u0 = 0.0f;
        if (!strand.enabled)
            continue;
        if (strand.degenerate) {
            collapseStrand(strand);
            anyPlaced = true;
        } else if (strand.changed) {
            placeStrand(strand, u0, w);
            anyPlaced = true;
        }
        // Advances for unchanged and degenerate strands as well, so a strand that moves alone gets
        // the same u start as when all are placed.
        u0 += g + w;
    }
    result->setSmoothAngle(input->smoothAngle());
    // UVs are reported as changed only when a strand was handled in this pass.
    result->setDirty(KZMeshNode::DirtyGeometry | (anyPlaced ? quint32(KZMeshNode::DirtyUVs) : 0u));
    m_forceUpdate = false;
    return false;
}

// --- Bone weights --------------------------------------------------------------------------------

bool KZModHairNode::copyBoneWeights()
{
    KZMeshNode *result = outputMesh();
    if (result->vertexCount() == 0)
        return false;
    const KZMeshNode *input = inputMesh();
    KZTagBoneWeight *source = kzmodtags::beginWeightCopy(input, m_weights);
    // Without source weights there is nothing to spread, and the settings further down are not
    // copied either.
    if (!source || source->entryCount() == 0)
        return false;
    const float d = float(std::pow(2.0, double(m_level)));
    const int s = m_sectionPoints.size();
    auto ringOf = [&](const KZHairPoint &p, const std::function<void(qint32)> &each) {
        // The first guide point of a strand has no ring and no interpolated points, so weights on
        // its vertex reach nothing in the result.
        if (p.ringStart < 0)
            return;
        for (int k = 0; k < s; ++k)
            each(p.ringStart + k);
    };
    auto strandPoint = [&](qint32 v) -> KZHairPoint * {
        if (v < 0 || v >= input->vertexCount() || !input->vertexAt(v))
            return nullptr;
        KZHairPoint *p = m_pointByVertex.value(v, nullptr);
        // Gives nothing for vertices outside the line faces and for those on loops or short
        // chains, which have no rings to weight.
        if (!p || p->strand < 0 || !m_strands[size_t(p->strand)].enabled)
            return nullptr;
        return p;
    };
    for (int i = 0; i < source->entryCount(); ++i) {
        const KZBoneWeightEntry entry = source->entryAt(i);
        KZHairPoint *p = strandPoint(entry.index);
        if (!p)
            continue;
        const KZHairStrand &strand = m_strands[size_t(p->strand)];
        const int n = strand.points.size();
        // As the next point of the one before the tip, the end cap comes first.
        if (m_fillCap && p->index == n - 1 && n >= 2 && strand.endCapVertex >= 0)
            m_weights->addWeight({strand.endCapVertex, entry.weight, entry.bone});
        ringOf(*p, [&](qint32 v) { m_weights->addWeight({v, entry.weight, entry.bone}); });
        if (p->next) {
            // Points between two guide points are blended only for a bone that both of them carry.
            const KZBoneWeightEntry *other = source->weight({p->next->vertex, 0.0f, entry.bone});
            if (other) {
                int k = 1;
                for (const KZHairPoint &q : p->interpolated) {
                    // Linear between the two guide weights, in the same even steps as the spline
                    // parameter. From 0.2 to 0.6 at level 2 the three rings get 0.3, 0.4 and 0.5.
                    const float value = qBound(0.0f, entry.weight + float(k++) * (other->weight - entry.weight) / d, 1.0f);
                    ringOf(q, [&](qint32 v) { m_weights->addWeight({v, value, entry.bone}); });
                }
            }
        }
        // The cap centre sits at the first ring's point and takes the same weights, so it moves
        // along with that ring.
        if (m_fillCap && p->index == 1 && strand.startCapVertex >= 0)
            m_weights->addWeight({strand.startCapVertex, entry.weight, entry.bone});
    }
    for (const qint32 v : source->sdefVertices()) {
        KZHairPoint *p = strandPoint(v);
        if (!p)
            continue;
        const KZHairStrand &strand = m_strands[size_t(p->strand)];
        const int n = strand.points.size();
        if (m_fillCap && p->index == n - 1 && strand.endCapVertex >= 0)
            m_weights->insertSdefVertex(strand.endCapVertex);
        ringOf(*p, [&](qint32 r) { m_weights->insertSdefVertex(r); });
        // Unlike the weights, the mark passes to the interpolated rings from the guide point on
        // the root side alone, whether or not the next guide vertex has it.
        if (p->next)
            for (const KZHairPoint &q : p->interpolated)
                ringOf(q, [&](qint32 r) { m_weights->insertSdefVertex(r); });
        if (m_fillCap && p->index == 1 && strand.startCapVertex >= 0)
            m_weights->insertSdefVertex(strand.startCapVertex);
    }
    m_weights->setSettings(source->settings());
    m_weights->onMeshChanged(0);
    return false;
}

std::unique_ptr<KZModifierNode> KZModHairNode::clone() const
{
    auto copy = std::make_unique<KZModHairNode>();
    copyNodeStateTo(*copy);
    // Goes through setParam so that the copy works out its interpolation count itself. Strands and
    // ring numbers are not passed on here, since they refer to this node's own result.
    copy->setParam(param());
    cloneTags(copy.get());
    return copy;
}
