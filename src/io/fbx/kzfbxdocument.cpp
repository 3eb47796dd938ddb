/*
 * Builds and queries the scene model held in memory: polygon meshes with their edges, material
 * texture links, the node tree with its transforms, poses, and the document that holds the
 * objects. Polygons are entered between begin and end calls or set whole, and edges are stored as
 * corner numbers that a lazily rebuilt index maps back from vertex pairs. World matrices are
 * worked out from the topmost ancestor down at each call, with no caching. Nodes, poses and
 * materials link to other objects by bare pointers, so those links hold only while the document's
 * objects live.
 */
#include "io/fbx/kzfbxdocument.h"

#include <algorithm>

const char *const KZFbxMaterial::diffuseProperty = "DiffuseColor";

// ---- mesh ----------------------------------------------------------------------------------

void KZFbxMesh::beginPolygon(int material)
{
    // A polygon still open is closed first, so the count read below is the number of the polygon
    // now starting.
    if (m_open)
        endPolygon();
    m_open = true;
    // A material slot given here is the polygon's entry in layer 0's by-polygon material element.
    KZFbxLayer *first = layer(0);
    if (material < 0 || !first || !first->materials || first->materials->mapping != KZFbxMapping::ByPolygon)
        return;
    std::vector<int> &index = first->materials->index;
    const std::size_t p = std::size_t(polygonCount());
    // Polygons begun earlier without a material leave a gap, filled with -1: with 2 entries
    // present, a slot given for polygon 4 grows the list to 5 and entries 2 and 3 become -1.
    if (index.size() <= p)
        index.resize(p + 1, -1);
    index[p] = material;
}

void KZFbxMesh::addPolygon(int controlPoint)
{
    if (!m_open)
        return;
    m_vertices.push_back(controlPoint);
}

void KZFbxMesh::endPolygon()
{
    if (!m_open)
        return;
    m_open = false;
    if (int(m_vertices.size()) == m_starts.back())
        return; // an empty polygon is not kept
    // Each start is also the end of the polygon before it, so the list holds one more entry than
    // there are polygons and is never empty: a quad and then a triangle give 0, 4, 7.
    m_starts.push_back(int(m_vertices.size()));
}

// The starts must include the closing end, as endPolygon would leave them. An empty list becomes a
// single 0, which means no polygons and keeps the last entry readable.
void KZFbxMesh::setPolygons(std::vector<int> vertices, std::vector<int> starts)
{
    m_vertices = std::move(vertices);
    m_starts = std::move(starts);
    if (m_starts.empty())
        m_starts.push_back(0);
    m_open = false;
    // The edges themselves stay as they are, but their pairs may now name other control points, so
    // the index is dropped and the next lookup rebuilds it.
    m_edgeOfPair.clear();
    m_indexedEdges = 0;
}

KZFbxLayer *KZFbxMesh::createLayer()
{
    m_layers.push_back(std::make_unique<KZFbxLayer>());
    return m_layers.back().get();
}

namespace {

// Both directions of an edge get the same key, since the smaller control point goes in the low
// half: (3, 7) and (7, 3) both give 7 in the high 32 bits and 3 in the low ones.
quint64 kzFbxEdgeKey(int a, int b)
{
    const quint32 lo = quint32(std::min(a, b));
    const quint32 hi = quint32(std::max(a, b));
    return (quint64(hi) << 32) | lo;
}

} // namespace

// Each edge is stored as the corner where it is first met. Triangles 0 1 2 and 2 1 3 give corners
// 0, 1, 2, 4, 5: corner 3 runs from 2 to 1, which corner 1 already covers.
void KZFbxMesh::buildMeshEdgeArray()
{
    edges.clear();
    m_edgeOfPair.clear();
    m_indexedEdges = 0;
    for (int p = 0; p < polygonCount(); ++p) {
        const int start = m_starts[std::size_t(p)];
        const int size = polygonSize(p);
        for (int k = 0; k < size; ++k) {
            const int a = m_vertices[std::size_t(start + k)];
            const int b = m_vertices[std::size_t(start + (k + 1) % size)];
            const quint64 key = kzFbxEdgeKey(a, b);
            if (m_edgeOfPair.contains(key))
                continue;
            m_edgeOfPair.insert(key, int(edges.size()));
            edges.push_back(start + k);
        }
    }
    m_indexedEdges = edges.size();
}

// Fills the index from a const method, so a lookup may write to the mesh. It counts as current
// while the number of edges matches; for repeated pairs the first edge wins, as in
// buildMeshEdgeArray.
void KZFbxMesh::indexEdges() const
{
    if (m_indexedEdges == edges.size() && (edges.empty() || !m_edgeOfPair.isEmpty()))
        return;
    m_edgeOfPair.clear();
    for (std::size_t e = 0; e < edges.size(); ++e) {
        int a = 0, b = 0;
        if (meshEdgeVertices(int(e), a, b) && !m_edgeOfPair.contains(kzFbxEdgeKey(a, b)))
            m_edgeOfPair.insert(kzFbxEdgeKey(a, b), int(e));
    }
    m_indexedEdges = edges.size();
}

int KZFbxMesh::meshEdgeIndex(int v0, int v1) const
{
    indexEdges();
    return m_edgeOfPair.value(kzFbxEdgeKey(v0, v1), -1);
}

bool KZFbxMesh::meshEdgeVertices(int edge, int &v0, int &v1) const
{
    if (edge < 0 || std::size_t(edge) >= edges.size())
        return false;
    const int corner = edges[std::size_t(edge)];
    if (corner < 0 || corner >= polygonVertexCount())
        return false;
    // The polygon holding the corner: the last start not after it.
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), corner);
    // No polygon holds the corner, for instance when its polygon has not been ended yet and so has
    // no closing start.
    if (it == m_starts.begin() || it == m_starts.end())
        return false;
    const int start = *(it - 1);
    const int end = *it;
    v0 = m_vertices[std::size_t(corner)];
    // The last corner joins back to the first: with starts 0, 3, 7, corner 6 pairs with corner 3.
    v1 = m_vertices[std::size_t(corner + 1 < end ? corner + 1 : start)];
    return true;
}

// ---- materials -----------------------------------------------------------------------------

void KZFbxMaterial::connectTexture(const QByteArray &property, KZFbxFileTexture *texture)
{
    if (texture)
        m_textures.emplace_back(property, texture);
}

std::vector<KZFbxFileTexture *> KZFbxMaterial::textures(const QByteArray &property) const
{
    std::vector<KZFbxFileTexture *> out;
    for (const auto &link : m_textures)
        if (link.first == property)
            out.push_back(link.second);
    return out;
}

// ---- nodes ---------------------------------------------------------------------------------

void KZFbxNode::addChild(KZFbxNode *child)
{
    if (!child || child == this)
        return;
    if (!child->m_children.empty()) // only a node with children can be an ancestor of this one
        for (KZFbxNode *a = this; a; a = a->m_parent)
            if (a == child)
                return; // would make a cycle
    // A node has one parent at most, so it leaves the old list first. Adding it again to the same
    // parent moves it to the end.
    if (child->m_parent) {
        auto &siblings = child->m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    child->m_parent = this;
    m_children.push_back(child);
}

namespace {

KZFbxMatrix kzFbxNegatedTranslation(const KZFbxVector4 &v)
{
    return KZFbxMatrix::translation(KZFbxVector4(-v[0], -v[1], -v[2]));
}

} // namespace

// Read from right to left, as a point passes through it: scaling about its pivot, then rotation
// about its own pivot, then the translation. With a scaling pivot at x = 1 and a scale of 2, x = 3
// goes to 2, 4 and then 5, while x = 1 stays put.
KZFbxMatrix KZFbxNode::evaluateLocalTransform() const
{
    return KZFbxMatrix::translation(lclTranslation) * KZFbxMatrix::translation(rotationOffset)
           * KZFbxMatrix::translation(rotationPivot) * KZFbxMatrix::rotation(preRotation)
           * KZFbxMatrix::rotation(lclRotation, rotationOrder) * KZFbxMatrix::rotation(postRotation).inverse()
           * kzFbxNegatedTranslation(rotationPivot) * KZFbxMatrix::translation(scalingOffset)
           * KZFbxMatrix::translation(scalingPivot) * KZFbxMatrix::scaling(lclScaling)
           * kzFbxNegatedTranslation(scalingPivot);
}

KZFbxMatrix KZFbxNode::evaluateGlobalTransform() const
{
    // From the topmost ancestor down, without recursion: a file may chain any number of nodes.
    std::vector<const KZFbxNode *> chain;
    for (const KZFbxNode *n = this; n; n = n->m_parent)
        chain.push_back(n);
    // The topmost node's local matrix is its global one. It never goes through globalUnder, which
    // reads m_parent and needs one.
    KZFbxMatrix global = chain.back()->evaluateLocalTransform();
    for (std::size_t i = chain.size() - 1; i-- > 0;)
        global = chain[i]->globalUnder(global);
    return global;
}

KZFbxMatrix KZFbxNode::globalUnder(const KZFbxMatrix &parentGlobal) const
{
    const KZFbxMatrix local = evaluateLocalTransform();
    if (inheritType == KZFbxInheritType::RSrs)
        return parentGlobal * local;

    // Rotation and scale apart: the parent's world rotation, and its world rotation-scale with the
    // rotation taken out (which holds the parent's scaling, sheared where it is non-uniform).
    KZFbxMatrix parentRS = parentGlobal;
    parentRS.setT(KZFbxVector4());
    const KZFbxMatrix parentR = parentGlobal.rotationPart();
    // Taking the rotation out on the left leaves parentR * parentS equal to the parent's
    // rotation-scale, so the node's own rotation can be put between the two below.
    KZFbxMatrix parentS = parentR.inverse() * parentRS;
    const KZFbxMatrix localR = KZFbxMatrix::rotation(preRotation) * KZFbxMatrix::rotation(lclRotation, rotationOrder)
                               * KZFbxMatrix::rotation(postRotation).inverse();
    const KZFbxMatrix localS = KZFbxMatrix::scaling(lclScaling);
    if (inheritType == KZFbxInheritType::Rrs) {
        const KZFbxVector4 &ps = m_parent->lclScaling;
        // Rrs drops the direct parent's own scaling but keeps what came from further up: a parent
        // scale of 2 is cancelled by 0.5. A zero scale has no inverse, so 0 stands in and avoids a
        // division by zero.
        KZFbxVector4 inv(ps[0] != 0.0 ? 1.0 / ps[0] : 0.0, ps[1] != 0.0 ? 1.0 / ps[1] : 0.0,
                         ps[2] != 0.0 ? 1.0 / ps[2] : 0.0);
        parentS = parentS * KZFbxMatrix::scaling(inv);
    }
    const KZFbxMatrix globalRS = parentR * localR * parentS * localS;
    // The translation: the local matrix's (pivots and offsets included) taken through the parent.
    KZFbxMatrix global = globalRS;
    // The position still feels the parent's full scaling, whatever the inherit type: a local
    // offset of 10 under a parent scaled by 2 lands 20 from the parent's origin.
    global.setT(parentGlobal.multT(local.getT()));
    return global;
}

// ---- pose and document ---------------------------------------------------------------------

void KZFbxPose::add(KZFbxNode *node, const KZFbxMatrix &matrix, bool local, bool multiple)
{
    if (!node)
        return;
    // Unless multiple is set, a node already in the pose has its first entry overwritten in place,
    // keeping the order of entries.
    if (!multiple)
        for (Entry &e : entries)
            if (e.node == node) {
                e.matrix = matrix;
                e.local = local;
                return;
            }
    entries.push_back(Entry{node, matrix, local});
}

KZFbxDocument::KZFbxDocument()
{
    m_root = create<KZFbxNode>("RootNode");
}

KZFbxDocument::~KZFbxDocument() = default;

// Lists parents before their children and siblings in order, without the root. Children are pushed
// last to first so that the first is popped next: A with children B and C, followed by D, gives A,
// B, C, D. The explicit stack keeps deep trees from exhausting the call stack.
std::vector<KZFbxNode *> KZFbxDocument::allNodes() const
{
    std::vector<KZFbxNode *> out;
    std::vector<KZFbxNode *> stack;
    for (int i = m_root->childCount() - 1; i >= 0; --i)
        stack.push_back(m_root->child(i));
    while (!stack.empty()) {
        KZFbxNode *n = stack.back();
        stack.pop_back();
        out.push_back(n);
        for (int i = n->childCount() - 1; i >= 0; --i)
            stack.push_back(n->child(i));
    }
    return out;
}

void KZFbxDocument::clear()
{
    // This destroys the old root too, so a new one is made at the end, and node pointers kept by
    // callers are no longer valid.
    m_objects.clear();
    poses.clear();
    info = KZFbxDocumentInfo();
    m_root = create<KZFbxNode>("RootNode");
}

void KZFbxDocument::swap(KZFbxDocument &other)
{
    std::swap(m_objects, other.m_objects);
    std::swap(m_root, other.m_root);
    std::swap(info, other.info);
    std::swap(poses, other.poses);
    // The objects keep their addresses, so links between them survive, but each one's pointer back
    // to its document must follow it to the new holder.
    for (auto &o : m_objects)
        o->m_document = this;
    for (auto &o : other.m_objects)
        o->m_document = &other;
}
