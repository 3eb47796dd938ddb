/*
 * Turns one FBX mesh into scene mesh data, in two stages that share the MeshSource (mesh, global
 * matrix, scale and counters). First the file's arrays become plain per-point, per-polygon and
 * per-corner lists in file order, and buildFaces combines them into face records of at most four
 * corners. Then fillMesh writes those records into the mesh node, after which normals, creases,
 * skins and blend shapes are laid over it. That order matters, because the later steps look up
 * vertices, faces and edges that must exist already. Control point numbers are kept as vertex
 * numbers throughout, so weights and shape offsets need no remapping even where polygons are
 * dropped or split.
 */
#include "io/fbx/kzimportfbxmesh.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzngon.h"
#include "rig/kzbone.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "scene/kzsolution.h"
#include "undo/kzmorphcommands.h"
#include "undo/kztagcommands.h"

#include <QCoreApplication>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace kzfbximport {

namespace {

// A file normal in scene terms: through the inverse transpose of the global matrix's linear part
// (so that it stays at right angles to the surface under a non-uniform scale), then mirrored in z
// as the positions are, and made unit length (zero stays zero).
zvm::Vector3 sceneNormal(const KZFbxMatrix &inverseGlobal, const KZFbxVector4 &n)
{
    // With a global matrix that doubles x, the inverse holds 0.5 there, so the normal (0.707,
    // 0.707, 0) becomes (0.354, 0.707, 0) and, at unit length, (0.447, 0.894, 0). It leans away
    // from the stretched axis, as the surface's normal does.
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = inverseGlobal(0, i) * n[0] + inverseGlobal(1, i) * n[1] + inverseGlobal(2, i) * n[2];
    const zvm::Vector3 v(static_cast<float>(out[0]), static_cast<float>(out[1]), -static_cast<float>(out[2]));
    const float length = v.length();
    // The test avoids dividing by zero, and the zero vector it returns is what addNormalTag takes
    // to mean that the corner has no normal of its own.
    return length > 0.0f ? v * (1.0f / length) : zvm::Vector3();
}

// Reads an element by polygon vertex (direct or index to direct) into out, one value per corner,
// through convert; corners without a value, and every corner under another mapping, keep theirs.
template <typename T, typename Out, typename Convert>
void readByPolygonVertex(const KZFbxLayerElement<T> &element, std::vector<Out> &out, Convert convert)
{
    // Returning early leaves the caller's defaults in place, so out must be filled with usable
    // values before the call. Its size also sets how many corners are read.
    if (element.mapping != KZFbxMapping::ByPolygonVertex
        || (element.reference != KZFbxReference::Direct && element.reference != KZFbxReference::IndexToDirect))
        return;
    const bool indexed = element.reference == KZFbxReference::IndexToDirect;
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::size_t at = k;
        if (indexed) {
            const int index = k < element.index.size() ? element.index[k] : -1;
            // A missing or negative index is turned into the size of the direct array, so the
            // single range check below rejects it along with indices that are too large.
            at = index >= 0 ? std::size_t(index) : element.direct.size();
        }
        if (at < element.direct.size())
            out[k] = convert(element.direct[at]);
    }
}

// Appends one face of count corners to the record, its unused slots filled.
void appendFace(MeshFaces &faces, bool withNormals, int count, const int *indices, const zvm::Vector2 *uvs,
                const zvm::Vector3 *normals, int shader)
{
    // Every face takes four slots in corners and uvs (and in normals when present) whatever its
    // count, so corner k of face f is found at f * 4 + k. The count must not exceed four, or the
    // corners past the fourth would be lost. The normals pointer is read only when withNormals is
    // set and may be null otherwise.
    faces.counts.push_back(count);
    for (int k = 0; k < 4; ++k) {
        faces.corners.push_back(k < count ? qint32(indices[k]) : -1);
        faces.uvs.push_back(k < count ? uvs[k] : zvm::Vector2(0.0f, 0.0f));
        if (withNormals)
            faces.normals.push_back(k < count ? normals[k] : zvm::Vector3());
    }
    faces.shaders.push_back(shader);
}

// The triangles of one polygon of five or more corners, each corner taking the UV and normal of
// the polygon corner of its point.
void appendTriangulated(MeshFaces &faces, KZNGon &ngon, const std::vector<zvm::Vector3> &positions,
                        const MeshPolygons &polygons, const int *polygon, int n, std::size_t begin, int shader)
{
    // buildFaces passes the same polygon object for each large polygon, so the corners and points
    // of the previous one have to be emptied first. The vertex numbers index positions unchecked
    // here, which relies on keptPolygons having ruled out bad ones.
    ngon.corners.clear();
    ngon.points.clear();
    QHash<qint32, int> cornerOf;
    for (int k = n - 1; k >= 0; --k) {
        const int v = polygon[k];
        ngon.corners.append(v);
        ngon.setPoint(v, positions[std::size_t(v)]);
    }
    // The triangulation returns vertex numbers, while UVs and normals are stored by corner, so
    // this maps back from one to the other. If a polygon visits a point twice, the later corner
    // wins: for 4, 7, 9, 7, 2 point 7 maps to corner 3, and each triangle corner at point 7 uses
    // that corner's values.
    for (int k = 0; k < n; ++k)
        cornerOf.insert(polygon[k], k);
    ngon.triangulate(nullptr);
    for (int t = 0; t + 2 < ngon.triangles.size(); t += 3) {
        int triangle[3];
        zvm::Vector2 triangleUVs[3];
        zvm::Vector3 triangleNormals[3];
        for (int c = 0; c < 3; ++c) {
            triangle[c] = ngon.triangles.at(t + c);
            const std::size_t k = begin + std::size_t(cornerOf.value(triangle[c], 0));
            triangleUVs[c] = polygons.uvs[k];
            if (polygons.withNormals)
                triangleNormals[c] = polygons.normals[k];
        }
        appendFace(faces, polygons.withNormals, 3, triangle, triangleUVs, triangleNormals, shader);
    }
}

// A negative count is raised to zero before the conversion, since as an unsigned size it would
// become enormous and the loops and reservations built on it would follow.
std::size_t polygonTotal(const KZFbxMesh *fbx)
{
    return std::size_t(std::max(0, fbx->polygonCount()));
}

} // namespace

// With a scale of 2, the point (1, 2, 3) becomes (2, 4, -6). Mesh vertices and blend shape targets
// both go through here, so their difference is a true offset in the scene.
zvm::Vector3 scenePosition(const KZFbxVector4 &v, float scale)
{
    return zvm::Vector3(float(v[0]) * scale, float(v[1]) * scale, -(float(v[2]) * scale));
}

std::vector<zvm::Vector3> vertexPositions(const MeshSource &source)
{
    const KZFbxMesh *fbx = source.fbx;
    // The cap keeps the count within an int, which the vertex loops and the mesh use.
    const int pointCount = int(std::min<std::size_t>(fbx->controlPoints.size(), std::size_t(1) << 30));
    std::vector<zvm::Vector3> positions(static_cast<std::size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i)
        positions[std::size_t(i)] = scenePosition(source.global.multT(fbx->controlPoints[std::size_t(i)]), source.scale);
    return positions;
}

// Gives one flag per polygon. A single corner outside 0 to pointCount - 1 rejects the whole
// polygon, and it is counted once however many bad corners it has, because the scan stops at the
// first. Later steps index positions with these corners without checking again.
std::vector<char> keptPolygons(const MeshSource &source, int pointCount)
{
    // Corners of polygon p are corners[start[p] .. start[p + 1]).
    const KZFbxMesh *fbx = source.fbx;
    const std::vector<int> &fileCorners = fbx->polygonVertices();
    const std::size_t total = polygonTotal(fbx);
    std::vector<char> kept(total, 1);
    for (std::size_t p = 0; p < total; ++p) {
        const std::size_t begin = std::size_t(fbx->polygonStart(int(p))), end = begin + std::size_t(fbx->polygonSize(int(p)));
        for (std::size_t k = begin; k < end; ++k) {
            const int v = fileCorners[k];
            if (v < 0 || v >= pointCount) {
                kept[p] = 0;
                ++*source.skipped;
                break;
            }
        }
    }
    return kept;
}

// Resolves each polygon's material in two steps: the element gives a slot number, and slotShader
// gives the shader index for that slot. Polygons left without a usable value stay at -1.
std::vector<int> polygonShaders(const MeshSource &source, const std::vector<int> &slotShader)
{
    const KZFbxMesh *fbx = source.fbx;
    const std::size_t total = polygonTotal(fbx);
    std::vector<int> polygonShader(total, -1);
    for (int l = 0; l < fbx->layerCount(); ++l) {
        const KZFbxLayerElementMaterial *element = fbx->layer(l)->materials.get();
        if (!element)
            continue;
        // When all polygons share one material, entry 0 serves for each of them. Any other mapping
        // is read as one entry per polygon, and a polygon past the end of the list is counted as
        // skipped.
        const bool allSame = element->mapping == KZFbxMapping::AllSame;
        for (std::size_t p = 0; p < total; ++p) {
            const std::size_t at = allSame ? 0 : p;
            if (at >= element->index.size()) {
                ++*source.skipped; // no value for this polygon
                continue;
            }
            const int value = element->index[at];
            // A negative value leaves the polygon at -1 without being counted, whereas a slot
            // number past the list is counted as skipped.
            if (value >= 0 && std::size_t(value) < slotShader.size())
                polygonShader[p] = slotShader[std::size_t(value)];
            else if (value >= 0)
                ++*source.skipped;
        }
        // Only the first layer that has a material element is used; later ones are not merged in.
        break;
    }
    return polygonShader;
}

std::vector<zvm::Vector2> cornerUVs(const MeshSource &source)
{
    const KZFbxMesh *fbx = source.fbx;
    // The default (0, 1) is what a file UV of (0, 0) becomes after the vertical flip below, so
    // corners without a value match corners at the file's origin. The flip turns a file v of 0.25
    // into 0.75.
    std::vector<zvm::Vector2> uvs(fbx->polygonVertices().size(), zvm::Vector2(0.0f, 1.0f));
    for (int l = 0; l < fbx->layerCount(); ++l) {
        if (const KZFbxLayerElementUV *element = fbx->layer(l)->uvs.get()) {
            readByPolygonVertex(*element, uvs, [](const KZFbxVector2 &uv) {
                return zvm::Vector2(float(uv[0]), 1.0f - float(uv[1]));
            });
            break;
        }
    }
    return uvs;
}

// Names the UV maps that cornerUVs passes over, which are all but the first. Layers without UVs do
// not advance the count, so an unnamed second map is called "UV map 2" even if empty layers lie
// between. Whitespace is collapsed and long names are cut to 64 characters plus dots.
QStringList laterUVMaps(const KZFbxMesh *fbx)
{
    QStringList names;
    int count = 0;
    for (int l = 0; l < fbx->layerCount(); ++l) {
        const KZFbxLayerElementUV *element = fbx->layer(l)->uvs.get();
        if (!element || ++count == 1)
            continue;
        QString name = QString::fromUtf8(element->name).simplified();
        if (name.size() > 64)
            name = name.left(64) + QStringLiteral("...");
        names << (name.isEmpty() ? QCoreApplication::translate("KZImportFBX", "UV map %1").arg(count) : name);
    }
    return names;
}

// Picks the first normal element whatever its mapping; if cornerNormals cannot read that mapping,
// its result stays all zero. The pointer still belongs to the layer, so it must not outlive the
// mesh.
const KZFbxLayerElementNormal *normalElement(const KZFbxMesh *fbx)
{
    for (int l = 0; l < fbx->layerCount(); ++l)
        if (const KZFbxLayerElementNormal *element = fbx->layer(l)->normals.get())
            return element;
    return nullptr;
}

// The matrix is inverted once here rather than for each corner. The result follows the file's
// corner order, and a zero vector marks a corner without a value.
std::vector<zvm::Vector3> cornerNormals(const MeshSource &source, const KZFbxLayerElementNormal &element)
{
    std::vector<zvm::Vector3> normals(source.fbx->polygonVertices().size(), zvm::Vector3());
    const KZFbxMatrix inverseGlobal = source.global.inverse();
    readByPolygonVertex(element, normals, [&inverseGlobal](const KZFbxVector4 &n) {
        return sceneNormal(inverseGlobal, n);
    });
    return normals;
}

// Face numbers stop matching polygon numbers here, since rejected polygons vanish and large ones
// become several triangles. That is why shaders, UVs and normals are copied into the face records
// instead of being looked up by polygon later.
MeshFaces buildFaces(const MeshSource &source, const std::vector<zvm::Vector3> &positions,
                     const MeshPolygons &polygons)
{
    // Storage is sized once for the common case of no n-gons.
    const KZFbxMesh *fbx = source.fbx;
    const std::size_t total = polygonTotal(fbx);
    MeshFaces faces;
    faces.counts.reserve(total);
    faces.shaders.reserve(total);
    faces.corners.reserve(total * 4);
    faces.uvs.reserve(total * 4);
    if (polygons.withNormals)
        faces.normals.reserve(total * 4);
    const std::vector<int> &fileCorners = fbx->polygonVertices();
    KZNGon ngon;
    for (std::size_t p = 0; p < total; ++p) {
        const int n = fbx->polygonSize(int(p));
        // Polygons of fewer than two corners are dropped without being counted, while two-corner
        // ones are kept as faces with a count of 2.
        if (!polygons.kept[p] || n < 2)
            continue;
        const std::size_t begin = std::size_t(fbx->polygonStart(int(p)));
        const int *polygon = fileCorners.data() + begin;
        if (n <= 4) {
            const zvm::Vector3 *normals = polygons.withNormals ? polygons.normals.data() + begin : nullptr;
            appendFace(faces, polygons.withNormals, n, polygon, polygons.uvs.data() + begin, normals,
                       polygons.shaders[p]);
            continue;
        }
        appendTriangulated(faces, ngon, positions, polygons, polygon, n, begin, polygons.shaders[p]);
    }
    return faces;
}

// The faces are created first, because the vertices and faces filled in below exist only after
// that. Normals are updated last, once positions are final, and the edges rebuilt here are the
// ones importCreases searches.
void fillMesh(KZMeshNode *mesh, const std::vector<zvm::Vector3> &positions, const MeshFaces &faces)
{
    const int pointCount = int(positions.size());
    const int faceCount = int(faces.counts.size());
    mesh->buildFaces(pointCount, faceCount, faces.counts.data(), faces.corners.data());
    for (int v = 0; v < pointCount; ++v)
        mesh->vertexAt(v)->position = positions[std::size_t(v)];
    for (int f = 0; f < faceCount; ++f) {
        KZFace *face = mesh->faceAt(f);
        face->shaderIndex = faces.shaders[std::size_t(f)];
        for (int k = 0; k < 4; ++k)
            face->uvs[k] = faces.uvs[std::size_t(f) * 4 + std::size_t(k)];
    }
    mesh->rebuildEdges();
    mesh->setDirty(KZMeshNode::DirtyAll);
    mesh->updateNormals(0x7fff);
}

// Needs a mesh already filled from these same records, built with normals, because face f of the
// mesh is matched to record f. The mesh's rotation must also be settled beforehand, since its
// conjugate is used to bring the file's scene-space normals into the mesh's own space.
void addNormalTag(KZMeshNode *mesh, const MeshFaces &faces)
{
    auto *tag = new KZTagNormal;
    mesh->appendTag(tag);
    tag->setSelected(false);
    tag->rebuild();
    const zvm::Quaternion toLocal = mesh->rotation.conjugate();
    const int faceCount = int(faces.counts.size());
    for (int f = 0; f < faceCount; ++f) {
        const KZFace *face = mesh->faceAt(f);
        KZFaceNormalData *record = tag->faceNormal(f);
        if (!face || !record || face->cornerCount < 3)
            continue;
        for (int c = 0; c < face->cornerCount; ++c) {
            const zvm::Vector3 &to = faces.normals[std::size_t(f) * 4 + std::size_t(c)];
            // A zero normal means the file gave none for this corner, so it is left with the
            // computed one.
            if (to.lengthSquared() == 0.0f)
                continue;
            record->rotateCornerTo(c, to, toLocal, *face);
        }
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// Runs after fillMesh, since edge creases are matched against the mesh's edges. A vertex crease
// list of the wrong length clears creasesFit, which also stops the edge creases from being read; a
// vertex list under another mapping is merely ignored.
void importCreases(const MeshSource &source, KZMeshNode *mesh, int pointCount)
{
    const KZFbxMesh *fbx = source.fbx;
    bool creasesFit = true;
    for (int l = 0; l < fbx->layerCount() && creasesFit; ++l) {
        const KZFbxLayerElementCrease *element = fbx->layer(l)->vertexCrease.get();
        if (!element)
            continue;
        if (element->mapping == KZFbxMapping::ByControlPoint && element->reference == KZFbxReference::Direct) {
            if (element->direct.size() != std::size_t(pointCount))
                creasesFit = false;
            else
                for (int v = 0; v < pointCount; ++v)
                    mesh->vertexAt(v)->weight = float(element->direct[std::size_t(v)]);
        }
        break;
    }
    for (int l = 0; l < fbx->layerCount() && creasesFit; ++l) {
        const KZFbxLayerElementCrease *element = fbx->layer(l)->edgeCrease.get();
        if (!element)
            continue;
        // Edge creases are taken only if the file's list has exactly as many entries as the mesh
        // has edges. Each value is then placed by its edge's two vertices, so the two edge orders
        // need not agree, and an edge the mesh lacks is passed over.
        if (element->mapping == KZFbxMapping::ByEdge && element->reference == KZFbxReference::Direct
            && !element->direct.empty() && element->direct.size() == std::size_t(mesh->edgeCount())) {
            for (std::size_t e = 0; e < element->direct.size(); ++e) {
                int v0 = -1, v1 = -1;
                if (!fbx->meshEdgeVertices(int(e), v0, v1))
                    continue;
                if (KZEdge *edge = mesh->findEdge(v0, v1))
                    mesh->storeEdgeWeight(edge, float(element->direct[e]));
            }
        }
        break;
    }
}

// Works in two passes: the first gathers each skin's weights and the sums per vertex, the second
// writes the tags. A share can only be computed once all skins have been read. For example,
// weights 0.6 and 0.9 for one vertex in two skins sum to 1.5 and become 0.4 and 0.6.
bool importSkins(const MeshSource &source, KZMeshNode *mesh, const QHash<const KZFbxNode *, KZBone *> &boneMap,
                 int pointCount)
{
    KZSolution *solution = KZSolution::instance();
    // The entries of each skin, and per vertex the sum of the normalizing clusters' weights over
    // all the mesh's skins: the format deforms a vertex by all its skins together.
    std::vector<std::vector<KZBoneWeightEntry>> entriesOfSkin;
    std::vector<std::vector<bool>> normalizedOfSkin; // per entry: its cluster's link mode normalizes
    QHash<int, double> normalizedSum;
    for (const KZFbxSkin *skin : source.fbx->deformersOf<KZFbxSkin>()) {
        std::vector<KZBoneWeightEntry> &entries = entriesOfSkin.emplace_back();
        std::vector<bool> &normalized = normalizedOfSkin.emplace_back();
        for (const KZFbxCluster *cluster : skin->clusters) {
            // A cluster whose node did not become a bone adds neither entries nor sums, so the
            // vertex's remaining weights are shared out among the bones that exist.
            KZBone *bone = cluster && cluster->link ? boneMap.value(cluster->link, nullptr) : nullptr;
            if (!bone)
                continue;
            const bool normalize = cluster->linkMode == KZFbxCluster::LinkMode::Normalize;
            const std::size_t n = std::min(cluster->indices.size(), cluster->weights.size());
            for (std::size_t i = 0; i < n; ++i) {
                const int index = cluster->indices[i];
                if (index < 0 || index >= pointCount) {
                    ++*source.skipped;
                    continue;
                }
                KZBoneWeightEntry entry;
                entry.index = index;
                entry.weight = float(cluster->weights[i]);
                entry.bone = bone;
                entries.push_back(entry);
                // This list must grow in step with entries, because the second pass reads both
                // with the same index.
                normalized.push_back(normalize);
                if (normalize)
                    normalizedSum[index] += cluster->weights[i];
            }
        }
    }
    // A normalizing cluster's vertex follows its bones wholly: its weights become shares of their
    // sum. A sum at or below zero gives no shares; those weights stay as the file has them.
    for (auto it = normalizedSum.cbegin(); it != normalizedSum.cend(); ++it)
        if (!(it.value() > 0.0 && std::isfinite(it.value())) && source.unnormalized)
            ++*source.unnormalized;
    bool skinned = false;
    for (std::size_t s = 0; s < entriesOfSkin.size(); ++s) {
        auto *tag = new KZTagBoneWeight;
        mesh->appendTag(tag);
        solution->pushCommand(new addTagCommand(mesh, tag));
        tag->setSelected(false);
        std::vector<KZBoneWeightEntry> &entries = entriesOfSkin[s];
        for (std::size_t e = 0; e < entries.size(); ++e) {
            // Zero stands for "leave the weight alone" here, so entries of clusters that do not
            // normalize fall through the test below unchanged.
            const double sum = normalizedOfSkin[s][e] ? normalizedSum.value(entries[e].index) : 0.0;
            if (sum > 0.0 && std::isfinite(sum))
                entries[e].weight = float(double(entries[e].weight) / sum);
            tag->appendWeight(entries[e]);
        }
        // A skin without usable entries still gets a tag, but the result is true only if at least
        // one weight was stored.
        skinned = skinned || !entries.empty();
        tag->requestIndex();
    }
    return skinned;
}

namespace {

// One target shape's offsets from the mesh's vertices; points past the mesh's are counted.
QVector<KZMorphOffset> shapeOffsets(const MeshSource &source, const KZFbxShape &shape,
                                    const std::vector<zvm::Vector3> &positions)
{
    const std::size_t pointCount = positions.size();
    QVector<KZMorphOffset> offsets;
    const std::size_t n = shape.controlPoints.size();
    offsets.reserve(int(std::min(n, pointCount)));
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= pointCount) {
            ++*source.skipped;
            continue;
        }
        // A target holds whole positions rather than differences, so it goes through the same
        // matrix and scale as the mesh before the vertex is subtracted. A scene difference of (0,
        // 3, 4) is stored as length 5 and direction (0, 0.6, 0.8).
        const zvm::Vector3 d = scenePosition(source.global.multT(shape.controlPoints[i]), source.scale) - positions[i];
        KZMorphOffset offset;
        offset.index = qint32(i);
        offset.length = d.length();
        offset.direction = offset.length > 0.0f ? d * (1.0f / offset.length) : zvm::Vector3();
        // Points that do not move are stored too, with length zero, so entry i belongs to vertex
        // i. Vertices past the end of a shorter shape get no entry.
        offsets.append(offset);
    }
    return offsets;
}

} // namespace

// Makes one tag per blend shape and one morph per target. The channels' grouping is flattened, so
// a channel with three targets yields three separate morphs. The tag is added before its morphs
// because each morph command refers to it.
void importBlendShapes(const MeshSource &source, KZMeshNode *mesh, const std::vector<zvm::Vector3> &positions)
{
    KZSolution *solution = KZSolution::instance();
    for (const KZFbxBlendShape *blendShape : source.fbx->deformersOf<KZFbxBlendShape>()) {
        auto *tag = new KZTagMorph;
        mesh->appendTag(tag);
        solution->pushCommand(new addTagCommand(mesh, tag));
        tag->setSelected(false);
        for (const KZFbxBlendShapeChannel *channel : blendShape->channels) {
            if (!channel)
                continue;
            for (const KZFbxShape *shape : channel->targets) {
                if (!shape)
                    continue;
                auto *morph = new KZMorph;
                morph->setName(QString::fromUtf8(shape->name));
                morph->setOffsets(shapeOffsets(source, *shape, positions));
                solution->pushCommand(new addMorphCommand(mesh, tag, morph));
            }
        }
    }
}

} // namespace kzfbximport
