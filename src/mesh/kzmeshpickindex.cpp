/*
 * Keeps one box tree per element kind over a mesh's screen positions and returns the items whose
 * leaf box meets a rectangle. prepare compares two stamps and then calls build, refit or neither:
 * build sorts the pickable items by the Morton key of their box centre, while refit keeps that
 * order and renews the boxes. Both take the boxes from itemBox, fill the leaves and leave the
 * upper levels to fitUpperLevels. prepare has to run before candidates, which reads the tree as it
 * stands, and an edge item only has a meaning against the m_edges of the last edge build.
 */
#include "mesh/kzmeshpickindex.h"

#include "app/kzmemory.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

#include <cmath>
#include <limits>

namespace {

// Leaf k covers entries 8k to 8k + 7 of Tree::order and node k covers nodes 4k to 4k + 3 of the
// level below, so no child links are stored. build, refit and candidates must all use the same two
// sizes.
const int kLeafSize = 8;
const int kBranch = 4;
const float kInf = std::numeric_limits<float>::infinity();

using Box = KZMeshPickIndex::Box;

// An inverted box: the first point added replaces all four sides, and left as it is it meets no
// finite rectangle.
Box emptyBox()
{
    return Box{kInf, kInf, -kInf, -kInf};
}

// Grows box to hold the point; NaN coordinates are left out (no rule ever picks them).
inline void addPoint(Box &box, float x, float y)
{
    if (x < box.x0)
        box.x0 = x;
    // Not an else branch: the first point put into an empty box has to set both the low and the
    // high side.
    if (x > box.x1)
        box.x1 = x;
    if (y < box.y0)
        box.y0 = y;
    if (y > box.y1)
        box.y1 = y;
}

// Adding an empty box changes nothing, so a leaf without usable items does not widen its parents.
inline void addBox(Box &box, const Box &other)
{
    if (other.x0 < box.x0)
        box.x0 = other.x0;
    if (other.x1 > box.x1)
        box.x1 = other.x1;
    if (other.y0 < box.y0)
        box.y0 = other.y0;
    if (other.y1 > box.y1)
        box.y1 = other.y1;
}

inline bool meets(const Box &a, const Box &b)
{
    // Touching counts as meeting. A vertex box and the cursor rectangle of a face pick are single
    // points, which strict comparisons would never match.
    return a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0;
}

// Twice the signed screen area of a, b, c.
inline float screenCross(const zvm::Vector3 &a, const zvm::Vector3 &b, const zvm::Vector3 &c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Spreads the low 16 bits of v to the even bits.
inline quint32 spread(quint32 v)
{
    // Each step halves the groups of bits and opens a gap as wide as the group. For example binary
    // 1011 becomes 1000101.
    v &= 0xffffu;
    v = (v | (v << 8)) & 0x00ff00ffu;
    v = (v | (v << 4)) & 0x0f0f0f0fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// Sorts ids by keys (both permuted), least significant byte first.
void radixSort(std::vector<quint32> &keys, std::vector<qint32> &ids)
{
    const size_t n = keys.size();
    std::vector<quint32> keys2;
    std::vector<qint32> ids2;
    kzmemory::resizePopulated(keys2, n);
    kzmemory::resizePopulated(ids2, n);
    for (int shift = 0; shift < 32; shift += 8) {
        size_t counts[257] = {};
        // Counting one slot up makes the running sum give the first position of each byte value.
        // Bytes 2, 0, 2 end with counts[0] = 0 and counts[2] = 1, so the 0 goes to position 0 and
        // the two 2s to positions 1 and 2.
        for (size_t i = 0; i < n; ++i)
            ++counts[((keys[i] >> shift) & 0xffu) + 1];
        for (int b = 0; b < 256; ++b)
            counts[b + 1] += counts[b];
        // Walking forwards keeps equal bytes in their earlier order; the later passes rely on this
        // to preserve what the lower bytes sorted.
        for (size_t i = 0; i < n; ++i) {
            const size_t at = counts[(keys[i] >> shift) & 0xffu]++;
            keys2[at] = keys[i];
            ids2[at] = ids[i];
        }
        keys.swap(keys2);
        ids.swap(ids2);
    }
}

} // namespace

// Gives false for an item that can never be picked: a missing record or end, or a face without
// three or four corners. These reasons do not depend on screen positions, so a refit need not look
// again at items the build left out. On false the box may be half filled and must be ignored.
bool KZMeshPickIndex::itemBox(const KZMeshNode *mesh, Kind kind, qint32 item, Box &box) const
{
    box = emptyBox();
    switch (kind) {
    case Vertices: {
        const KZVertex *vertex = mesh->vertexAt(item);
        if (!vertex)
            return false;
        addPoint(box, vertex->screen.x, vertex->screen.y);
        return true;
    }
    case Edges: {
        // The item is a position in m_edges, not a key of the mesh's table, so build has to fill
        // m_edges before it asks for edge boxes.
        const KZEdge *edge = m_edges.at(size_t(item));
        const quint32 count = quint32(mesh->vertexCount());
        const KZVertex *a = edge->lower < count ? mesh->vertexAt(int(edge->lower)) : nullptr;
        const KZVertex *b = edge->higher < count ? mesh->vertexAt(int(edge->higher)) : nullptr;
        if (!a || !b)
            return false;
        addPoint(box, a->screen.x, a->screen.y);
        addPoint(box, b->screen.x, b->screen.y);
        return true;
    }
    case Faces: {
        const KZFace *face = mesh->faceAt(item);
        if (!face || face->cornerCount < 3 || face->cornerCount > 4)
            return false;
        const KZVertex *corner[4] = {};
        for (int c = 0; c < face->cornerCount; ++c) {
            corner[c] = mesh->cornerVertex(face, c);
            if (!corner[c])
                return false;
            addPoint(box, corner[c]->screen.x, corner[c]->screen.y);
        }
        // A half of no area counts its whole line as inside: such a face is met everywhere.
        const bool flat = screenCross(corner[0]->screen, corner[1]->screen, corner[2]->screen) == 0.0f
                          || (face->cornerCount == 4
                              && screenCross(corner[0]->screen, corner[2]->screen, corner[3]->screen) == 0.0f);
        if (flat) {
            // The centre of this box is -inf + inf, which is NaN; build gives such items a key of
            // their own.
            box = Box{-kInf, -kInf, kInf, kInf};
            return true;
        }
        // A little slack for the rounding of the inside tests near the corners.
        const float slack = 1e-3f + 1e-6f * std::fmax(std::fmax(std::fabs(box.x0), std::fabs(box.x1)),
                                                     std::fmax(std::fabs(box.y0), std::fabs(box.y1)));
        // With coordinates up to 1000 the slack is 0.001 + 0.001 = 0.002 on each side.
        box.x0 -= slack;
        box.y0 -= slack;
        box.x1 += slack;
        box.y1 += slack;
        return true;
    }
    default:
        return false;
    }
}

void KZMeshPickIndex::prepare(const KZMeshNode *mesh, Kind kind, quint32 topologyStamp,
                              quint32 screenStamp)
{
    // A topology change outranks a screen change: build reads the current screen positions too, so
    // it brings both stamps up to date and no refit follows.
    Tree &tree = m_trees[kind];
    if (!tree.built || tree.topologyStamp != topologyStamp) {
        build(mesh, kind, tree);
        tree.topologyStamp = topologyStamp;
        tree.screenStamp = screenStamp;
    } else if (tree.screenStamp != screenStamp) {
        refit(mesh, kind, tree);
        tree.screenStamp = screenStamp;
    }
}

void KZMeshPickIndex::build(const KZMeshNode *mesh, Kind kind, Tree &tree)
{
    ++tree.builds;
    tree.built = true;
    int count = 0;
    switch (kind) {
    case Vertices: count = mesh->vertexCount(); break;
    case Faces: count = mesh->faceCount(); break;
    case Edges:
        // The table order is copied so that an item number stays tied to one edge until the next
        // edge build. The records are not owned.
        m_edges.clear();
        kzmemory::reservePopulated(m_edges, size_t(mesh->edgeCount()));
        for (KZEdge *edge : mesh->edges())
            m_edges.push_back(edge);
        count = int(m_edges.size());
        break;
    default: break;
    }

    // The items that can ever be picked, with their boxes.
    std::vector<qint32> ids;
    std::vector<Box> boxes;
    // The buffers below are written whole: their pages are faulted in at once.
    kzmemory::reservePopulated(ids, size_t(count));
    kzmemory::reservePopulated(boxes, size_t(count));
    Box range = emptyBox();
    for (qint32 item = 0; item < count; ++item) {
        Box box;
        if (!itemBox(mesh, kind, item, box))
            continue;
        ids.push_back(item);
        boxes.push_back(box);
        // The range spans the centres, not the boxes, so that the keys use their full sixteen
        // bits. The NaN centre of a flat face is left out by addPoint.
        addPoint(range, 0.5f * (box.x0 + box.x1), 0.5f * (box.y0 + box.y1));
    }

    // Morton keys of the centres in the range, sixteen bits an axis; the positions in boxes go
    // along with the items so the leaves are bounded without reading the records again.
    const size_t n = ids.size();
    std::vector<quint32> keys;
    std::vector<qint32> place;
    kzmemory::resizePopulated(keys, n);
    kzmemory::resizePopulated(place, n);
    // A range of no width, or one with no finite centre, gets scale 0 instead of a division by
    // zero. For a range of 100 to 300 the scale is 327.675, and a centre at 200 lands in cell
    // 32767.
    const float sx = range.x1 > range.x0 ? 65535.0f / (range.x1 - range.x0) : 0.0f;
    const float sy = range.y1 > range.y0 ? 65535.0f / (range.y1 - range.y0) : 0.0f;
    for (size_t i = 0; i < n; ++i) {
        float cx = 0.5f * (boxes[i].x0 + boxes[i].x1);
        float cy = 0.5f * (boxes[i].y0 + boxes[i].y1);
        // Flat faces take the low corner of the range, so these boxes covering the whole plane
        // gather at the start of the order instead of spoiling leaves all over it.
        if (!std::isfinite(cx) || !std::isfinite(cy))
            cx = range.x0, cy = range.y0;
        const quint32 qx = quint32(qBound(0.0f, (cx - range.x0) * sx, 65535.0f));
        const quint32 qy = quint32(qBound(0.0f, (cy - range.y0) * sy, 65535.0f));
        // x takes the even bits and y the odd ones: cells 3 and 1 give 5 | 2 = 7.
        keys[i] = spread(qx) | (spread(qy) << 1);
        place[i] = qint32(i);
    }
    radixSort(keys, place);
    kzmemory::reservePopulated(tree.order, n);
    tree.order.resize(n);
    for (size_t i = 0; i < n; ++i)
        tree.order[i] = ids[size_t(place[i])];

    tree.levels.clear();
    // Both divisions round up. 100 items make 13 leaves, then 4 nodes, where the loop stops; no
    // items make a single level without nodes, which candidates walks as empty.
    size_t nodes = (n + kLeafSize - 1) / kLeafSize;
    tree.levels.emplace_back(nodes);
    while (nodes > size_t(kBranch)) {
        nodes = (nodes + kBranch - 1) / kBranch;
        tree.levels.emplace_back(nodes);
    }
    std::vector<Box> &leaves = tree.levels.front();
    for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
        Box box = emptyBox();
        const size_t end = qMin(n, (leaf + 1) * kLeafSize);
        for (size_t i = leaf * kLeafSize; i < end; ++i)
            addBox(box, boxes[size_t(place[i])]);
        leaves[leaf] = box;
    }
    fitUpperLevels(tree);
}

void KZMeshPickIndex::refit(const KZMeshNode *mesh, Kind kind, Tree &tree)
{
    // Items that moved far apart still share a leaf here, so boxes may grow and let more
    // candidates through, but no item is lost.
    ++tree.refits;
    if (tree.levels.empty())
        return;
    std::vector<Box> &leaves = tree.levels.front();
    const size_t n = tree.order.size();
    for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
        Box box = emptyBox();
        const size_t end = qMin(n, (leaf + 1) * kLeafSize);
        for (size_t i = leaf * kLeafSize; i < end; ++i) {
            Box item;
            if (itemBox(mesh, kind, tree.order[i], item))
                addBox(box, item);
        }
        leaves[leaf] = box;
    }
    fitUpperLevels(tree);
}

void KZMeshPickIndex::fitUpperLevels(Tree &tree)
{
    // Runs from the leaves towards the top, because each level is computed from the finished boxes
    // of the one below.
    for (size_t level = 1; level < tree.levels.size(); ++level) {
        const std::vector<Box> &below = tree.levels[level - 1];
        std::vector<Box> &nodes = tree.levels[level];
        for (size_t node = 0; node < nodes.size(); ++node) {
            Box box = emptyBox();
            const size_t end = qMin(below.size(), (node + 1) * kBranch);
            for (size_t child = node * kBranch; child < end; ++child)
                addBox(box, below[child]);
            nodes[node] = box;
        }
    }
}

void KZMeshPickIndex::candidates(Kind kind, const Box &rect, QVector<qint32> &out) const
{
    out.resize(0);
    const Tree &tree = m_trees[kind];
    if (tree.levels.empty())
        return;
    struct Entry
    {
        int level;
        int node;
    };
    // Depth-first: at most kBranch - 1 siblings wait per level, plus the top level's nodes.
    Entry stack[kBranch * 40];
    // A popped node is replaced by at most four children, so each level adds three entries at
    // most. Even 2^31 items give only 14 levels and 4 + 13 * 3 = 43 entries, well under the 160
    // available.
    int top = 0;
    const int topLevel = int(tree.levels.size()) - 1;
    for (int node = int(tree.levels.back().size()) - 1; node >= 0; --node)
        stack[top++] = Entry{topLevel, node};
    const size_t n = tree.order.size();
    while (top > 0) {
        const Entry entry = stack[--top];
        if (!meets(tree.levels[size_t(entry.level)][size_t(entry.node)], rect))
            continue;
        if (entry.level == 0) {
            // The whole leaf is handed over without testing its items one by one; the last leaf
            // may hold fewer than eight.
            const size_t end = qMin(n, size_t(entry.node + 1) * kLeafSize);
            for (size_t i = size_t(entry.node) * kLeafSize; i < end; ++i)
                out.append(tree.order[i]);
            continue;
        }
        const size_t below = tree.levels[size_t(entry.level) - 1].size();
        const int end = int(qMin(below, size_t(entry.node + 1) * kBranch));
        // Pushed last to first so that the lowest child is popped first.
        for (int child = end - 1; child >= entry.node * kBranch; --child)
            stack[top++] = Entry{entry.level - 1, child};
    }
}
