/*
 * Builds one in-memory document, turns it into file bytes, compares two documents field by field,
 * and derives damaged or very large files from fixed recipes. The bytes come from the document by
 * way of a record tree, so a caller can read them back and hand both documents to the comparison.
 * The comparison descends from document to nodes, then to meshes and materials, and passes the
 * first non-empty message back up. The mutation and zero-array helpers work on raw bytes and do
 * not need a document. The only randomness is seeded with a constant, so a failing case can be
 * repeated.
 */
#pragma once

// A small FBX document that carries every kind of object the layer writes, and a comparison that
// names the first difference between two documents.

#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxdocumentio.h"
#include "io/fbx/kzfbxrecord.h"

#include <QString>
#include <QStringList>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace kzfbxtest {

// The mesh: a triangle, a quad, a pentagon and a two-corner polygon over nine control points.
inline KZFbxDocument *buildRichDocument(KZFbxDocument &doc)
{
    // Fills the caller's document and returns its address; no new document is made. The steps
    // below depend on each other: global transforms need finished parent chains, shapes need the
    // control points, and edge creases need the edge array.
    doc.info.title = "Rich";
    doc.info.subject = "Subject";
    doc.info.author = "Author";
    doc.info.keywords = "a b";
    doc.info.revision = "3";
    // In ASCII FBX a quote ends a string and a semicolon starts a comment, so this text only
    // survives a round trip if the writer and reader handle both inside a string.
    doc.info.comment = "A comment with \"quotes\" and ; semicolons";
    KZFbxNode *root = doc.rootNode();

    KZFbxNode *null = doc.create<KZFbxNode>("Empty");
    null->setNodeAttribute(doc.create<KZFbxNull>("Empty"));
    null->lclTranslation = KZFbxVector4(1.25, -2.5, 3.0);
    null->visibility = false;
    root->addChild(null);

    KZFbxNode *skeletonRoot = doc.create<KZFbxNode>("Skeleton");
    skeletonRoot->setNodeAttribute(doc.create<KZFbxSkeleton>("Skeleton"));
    skeletonRoot->geometricRotation = KZFbxVector4(39, 93, 39);
    root->addChild(skeletonRoot);
    // Each limb becomes the child of the one before it, giving the path
    // Skeleton/Limb1/Limb2/Limb3, so every global transform below combines the whole chain above
    // it.
    KZFbxNode *parent = skeletonRoot;
    KZFbxNode *limbs[3] = {};
    for (int i = 0; i < 3; ++i) {
        limbs[i] = doc.create<KZFbxNode>("Limb" + QByteArray::number(i + 1));
        auto *s = doc.create<KZFbxSkeleton>(limbs[i]->name);
        s->skeletonType = KZFbxSkeleton::SkeletonType::LimbNode;
        // Sizes such as 0.1 * 3 and lengths such as 1/3 have no short decimal form. The comparison
        // uses exact inequality on both, so a writer that rounds them shows up as a difference.
        s->size = 0.1 * (i + 1);
        s->limbLength = 1.0 / 3.0 + i;
        limbs[i]->setNodeAttribute(s);
        limbs[i]->lclTranslation = KZFbxVector4(0.0, 1.0 + i, 0.1);
        limbs[i]->lclRotation = KZFbxVector4(10.0 * i, 0.3, -45.0);
        parent->addChild(limbs[i]);
        parent = limbs[i];
    }

    KZFbxNode *meshNode = doc.create<KZFbxNode>("Body");
    meshNode->lclTranslation = KZFbxVector4(0.5, 0.25, -1.0);
    meshNode->lclScaling = KZFbxVector4(2.0, 1.0, 0.5);
    root->addChild(meshNode);
    auto *mesh = doc.create<KZFbxMesh>("BodyMesh");
    meshNode->setNodeAttribute(mesh);
    for (int i = 0; i < 9; ++i)
        mesh->controlPoints.emplace_back(i * 1.5, (i % 3) * 0.75 + 0.1, -0.125 * i * i, 1.0);
    // The sizes 3, 4, 5 and 2 give 14 corners. The triangle and quad share the edge 1-2, the quad
    // and pentagon share point 4, and the last polygon is a bare line from 0 to 8.
    const std::vector<std::vector<int>> polygons{{0, 1, 2}, {1, 3, 4, 2}, {4, 5, 6, 7, 8}, {0, 8}};
    const std::vector<int> materialSlots{0, 1, 0, 1};

    // The material element is in place before the first polygon begins, and the slot passed to
    // beginPolygon is the only source of material indices here; none is pushed by hand.
    KZFbxLayer *layer0 = mesh->createLayer();
    layer0->materials = std::make_unique<KZFbxLayerElementMaterial>();
    layer0->materials->name = "Material";
    layer0->materials->mapping = KZFbxMapping::ByPolygon;
    layer0->materials->reference = KZFbxReference::IndexToDirect;
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        mesh->beginPolygon(materialSlots[p]);
        for (int v : polygons[p])
            mesh->addPolygon(v);
        mesh->endPolygon();
    }
    // Read only after the last endPolygon, because the per-corner loops below use it to size their
    // data; polygons added later would leave those elements too short.
    const int corners = mesh->polygonVertexCount();

    layer0->uvs = std::make_unique<KZFbxLayerElementUV>();
    layer0->uvs->name = "UV";
    layer0->uvs->mapping = KZFbxMapping::ByPolygonVertex;
    layer0->uvs->reference = KZFbxReference::IndexToDirect;
    // Three shared values serve all 14 corners through the index, which cycles 0, 1, 2. The second
    // layer instead stores one value per corner with no index, so both reference modes occur for
    // texture coordinates.
    layer0->uvs->direct = {{0.0, 0.0}, {1.0, 0.0}, {0.5, 1.0 / 3.0}};
    for (int c = 0; c < corners; ++c)
        layer0->uvs->index.push_back(c % 3);

    layer0->normals = std::make_unique<KZFbxLayerElementNormal>();
    layer0->normals->name = "Normal";
    layer0->normals->mapping = KZFbxMapping::ByPolygonVertex;
    layer0->normals->reference = KZFbxReference::Direct;
    // Even corners get (0, 0.6, 0.8) and odd ones (0, 1, 0), both of unit length, so neighbouring
    // corners differ and a shifted or reordered array is noticed.
    for (int c = 0; c < corners; ++c)
        layer0->normals->direct.emplace_back(0.0, c % 2 ? 1.0 : 0.6, c % 2 ? 0.0 : 0.8, 1.0);

    layer0->vertexCrease = std::make_unique<KZFbxLayerElementCrease>();
    layer0->vertexCrease->name = "Crease";
    layer0->vertexCrease->mapping = KZFbxMapping::ByControlPoint;
    for (int i = 0; i < 9; ++i)
        layer0->vertexCrease->direct.push_back(i == 4 ? 0.7 : 0.0);

    // Must run after all polygons are closed and before the edge creases, since the loop below
    // pushes one value for each entry of mesh->edges. With no edges built it would push nothing.
    mesh->buildMeshEdgeArray();
    layer0->edgeCrease = std::make_unique<KZFbxLayerElementCrease>();
    layer0->edgeCrease->name = "CreaseEdge";
    layer0->edgeCrease->mapping = KZFbxMapping::ByEdge;
    for (std::size_t e = 0; e < mesh->edges.size(); ++e)
        layer0->edgeCrease->direct.push_back(e == 2 ? 1.0 : 0.1 * double(e));

    KZFbxLayer *layer1 = mesh->createLayer();
    layer1->uvs = std::make_unique<KZFbxLayerElementUV>();
    layer1->uvs->name = "Second";
    layer1->uvs->mapping = KZFbxMapping::ByPolygonVertex;
    layer1->uvs->reference = KZFbxReference::Direct;
    for (int c = 0; c < corners; ++c)
        layer1->uvs->direct.emplace_back(c * 0.1, 1.0 - c * 0.05);

    mesh->displaySubdivisions = true;
    mesh->previewDivisionLevels = 2;
    mesh->renderDivisionLevels = 2;
    mesh->smoothness = KZFbxMesh::Smoothness::Fine;

    auto *red = doc.create<KZFbxSurfacePhong>("Red");
    red->diffuse = KZFbxVector4(1.0, 0.0, 0.0);
    red->ambient = KZFbxVector4(0.1, 0.0, 0.0);
    red->emissive = KZFbxVector4(0.0, 0.0, 0.05);
    red->specular = KZFbxVector4(0.9, 0.9, 0.9);
    red->specularFactor = 0.5;
    red->shininess = 42.0;
    auto *texture = doc.create<KZFbxFileTexture>("Bricks");
    texture->fileName = "/textures/bricks.png";
    texture->relativeFileName = "textures/bricks.png";
    red->connectTexture(KZFbxMaterial::diffuseProperty, texture);
    // Created as the base material rather than the Phong one, so the node carries two different
    // material classes.
    auto *blue = doc.create<KZFbxMaterial>("Blue");
    blue->diffuse = KZFbxVector4(0.0, 0.0, 1.0);
    // The order of these two calls fixes the slots: red is 0 and blue is 1. With the slots chosen
    // above, the triangle and pentagon are red, the quad and the line blue. Swapping the calls
    // would recolour the mesh.
    meshNode->addMaterial(red);
    meshNode->addMaterial(blue);

    auto *skin = doc.create<KZFbxSkin>("");
    // Only the first two limbs drive the skin. Their global transforms are taken here, after all
    // local transforms and parents are set; changing a limb later would leave the stored matrices
    // stale.
    for (int i = 0; i < 2; ++i) {
        auto *cluster = doc.create<KZFbxCluster>("");
        cluster->link = limbs[i];
        cluster->transform = meshNode->evaluateGlobalTransform();
        cluster->transformLink = limbs[i]->evaluateGlobalTransform();
        // The first cluster takes the even points and the second the odd ones, and point 4 goes
        // into both at 0.5. The weights of every point therefore add up to 1, and each cluster
        // holds five entries.
        for (int v = 0; v < 9; ++v)
            if ((v + i) % 2 == 0 || v == 4)
                cluster->addControlPointIndex(v, v == 4 ? 0.5 : 1.0);
        skin->addCluster(cluster);
    }
    mesh->addDeformer(skin);

    auto *blendShape = doc.create<KZFbxBlendShape>("Morph");
    for (int c = 0; c < 2; ++c) {
        auto *channel = doc.create<KZFbxBlendShapeChannel>(c == 0 ? "Smile" : "Blink");
        auto *shape = doc.create<KZFbxShape>(c == 0 ? "SmileShape" : "BlinkShape");
        // A shape holds full positions, not offsets, so it starts as a copy of the mesh's points.
        // Smile then moves points 1 and 5, Blink points 2 and 6; all others stay equal to the
        // base.
        shape->controlPoints = mesh->controlPoints;
        shape->controlPoints[std::size_t(c + 1)][1] += 0.5;
        shape->controlPoints[std::size_t(c + 5)][2] -= 2.0;
        channel->addTargetShape(shape);
        blendShape->addChannel(channel);
    }
    mesh->addDeformer(blendShape);

    auto *pose = doc.create<KZFbxPose>("defaultPose");
    pose->bindPose = true;
    // Covers the skeleton, its limbs and the skinned mesh node; the node named Empty is left out.
    // The order matters, because pose entries are compared by position.
    for (KZFbxNode *n : {skeletonRoot, limbs[0], limbs[1], limbs[2], meshNode})
        pose->add(n, n->evaluateGlobalTransform());
    doc.addPose(pose);
    return &doc;
}

// Seventeen significant digits identify a double uniquely, so two values that compare unequal also
// print differently in a message.
inline QString vec(const KZFbxVector4 &v)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(v[0], 0, 'g', 17).arg(v[1], 0, 'g', 17).arg(v[2], 0, 'g', 17).arg(v[3], 0, 'g', 17);
}

// Walks up to the top and prepends each name, stopping before the node that has no parent. The
// root's own name is therefore left out, and both the root and a null pointer give an empty
// string. Paths let nodes of two documents be matched, where pointers would never be equal.
inline QString nodePath(const KZFbxNode *n)
{
    QStringList names;
    for (; n && n->parent(); n = n->parent())
        names.prepend(QString::fromUtf8(n->name));
    return names.join(QLatin1Char('/'));
}

// Equal matrices within rounding (relative to the larger element).
inline bool nearMatrix(const KZFbxMatrix &a, const KZFbxMatrix &b)
{
    // Starting at 1 keeps the tolerance at 1e-12 for matrices of small elements instead of
    // shrinking it towards zero. With a largest element of 200 it grows to 2e-10. The scale is
    // taken from the first matrix alone.
    double largest = 1.0;
    for (int i = 0; i < 16; ++i)
        largest = std::max(largest, std::abs(a.data()[i]));
    for (int i = 0; i < 16; ++i)
        if (std::abs(a.data()[i] - b.data()[i]) > 1e-12 * largest)
            return false;
    return true;
}

// Two absent elements are equal, and an absent one never equals a present one, even an empty one.
// Values and indices must match exactly and in order, so the same data expressed with another
// reference mode counts as different.
template <typename T>
bool sameElement(const KZFbxLayerElement<T> *a, const KZFbxLayerElement<T> *b)
{
    if (!a || !b)
        return !a && !b;
    return a->name == b->name && a->mapping == b->mapping && a->reference == b->reference && a->direct == b->direct
           && a->index == b->index;
}

// Returns an empty string for equal meshes, otherwise a short description of the first difference.
// Each count is compared before the loop that indexes both sides with it; moving a loop above its
// count check could read past the end of the second mesh.
inline QString compareMesh(const KZFbxMesh *a, const KZFbxMesh *b)
{
    if (a->name != b->name)
        return QStringLiteral("mesh name");
    if (a->controlPoints.size() != b->controlPoints.size())
        return QStringLiteral("control point count");
    for (std::size_t i = 0; i < a->controlPoints.size(); ++i)
        if (!a->controlPoints[i].sameXYZ(b->controlPoints[i]))
            return QStringLiteral("control point %1: %2 vs %3").arg(i).arg(vec(a->controlPoints[i]), vec(b->controlPoints[i]));
    if (a->polygonVertices() != b->polygonVertices() || a->polygonCount() != b->polygonCount())
        return QStringLiteral("polygons");
    // The flat vertex list and the polygon count do not settle where polygons start: seven corners
    // could be split 3 + 4 or 4 + 3 with both equal. The sizes decide it.
    for (int p = 0; p < a->polygonCount(); ++p)
        if (a->polygonSize(p) != b->polygonSize(p))
            return QStringLiteral("polygon %1 size").arg(p);
    // Compared in order, since the by-edge creases refer to edges by their position in this array.
    if (a->edges != b->edges)
        return QStringLiteral("edges");
    if (a->layerCount() != b->layerCount())
        return QStringLiteral("layer count %1 vs %2").arg(a->layerCount()).arg(b->layerCount());
    for (int l = 0; l < a->layerCount(); ++l) {
        const KZFbxLayer *x = a->layer(l), *y = b->layer(l);
        if (!sameElement(x->normals.get(), y->normals.get()))
            return QStringLiteral("layer %1 normals").arg(l);
        if (!sameElement(x->uvs.get(), y->uvs.get()))
            return QStringLiteral("layer %1 uvs").arg(l);
        if (!sameElement(x->materials.get(), y->materials.get()))
            return QStringLiteral("layer %1 materials").arg(l);
        if (!sameElement(x->vertexCrease.get(), y->vertexCrease.get()))
            return QStringLiteral("layer %1 vertex crease").arg(l);
        if (!sameElement(x->edgeCrease.get(), y->edgeCrease.get()))
            return QStringLiteral("layer %1 edge crease").arg(l);
    }
    if (a->displaySubdivisions != b->displaySubdivisions || a->previewDivisionLevels != b->previewDivisionLevels
        || a->renderDivisionLevels != b->renderDivisionLevels || a->smoothness != b->smoothness)
        return QStringLiteral("subdivision settings");
    // Deformers are fetched by type, so the order among skins matters but the order of a skin
    // relative to a blend shape does not.
    const auto skinsA = a->deformersOf<KZFbxSkin>(), skinsB = b->deformersOf<KZFbxSkin>();
    if (skinsA.size() != skinsB.size())
        return QStringLiteral("skin count");
    for (std::size_t s = 0; s < skinsA.size(); ++s) {
        if (skinsA[s]->clusters.size() != skinsB[s]->clusters.size())
            return QStringLiteral("cluster count");
        for (std::size_t c = 0; c < skinsA[s]->clusters.size(); ++c) {
            const KZFbxCluster *x = skinsA[s]->clusters[c], *y = skinsB[s]->clusters[c];
            // A missing link must be caught before the paths are compared, because nodePath gives
            // an empty string for null, and two clusters without links would otherwise pass as
            // equal.
            if (!x->link || !y->link || nodePath(x->link) != nodePath(y->link))
                return QStringLiteral("cluster %1 link").arg(c);
            if (x->indices != y->indices || x->weights != y->weights)
                return QStringLiteral("cluster %1 weights").arg(c);
            // The file stores Transform relative to TransformLink: back in the document, it may
            // differ in the last bits.
            if (!nearMatrix(x->transform, y->transform) || x->transformLink != y->transformLink)
                return QStringLiteral("cluster %1 matrices").arg(c);
            if (x->linkMode != y->linkMode)
                return QStringLiteral("cluster %1 link mode").arg(c);
        }
    }
    const auto shapesA = a->deformersOf<KZFbxBlendShape>(), shapesB = b->deformersOf<KZFbxBlendShape>();
    if (shapesA.size() != shapesB.size())
        return QStringLiteral("blend shape count");
    for (std::size_t s = 0; s < shapesA.size(); ++s) {
        if (shapesA[s]->name != shapesB[s]->name || shapesA[s]->channels.size() != shapesB[s]->channels.size())
            return QStringLiteral("blend shape %1").arg(s);
        for (std::size_t c = 0; c < shapesA[s]->channels.size(); ++c) {
            const KZFbxBlendShapeChannel *x = shapesA[s]->channels[c], *y = shapesB[s]->channels[c];
            if (x->name != y->name || x->fullWeights != y->fullWeights || x->targets.size() != y->targets.size()
                || x->deformPercent != y->deformPercent)
                return QStringLiteral("channel %1").arg(c);
            for (std::size_t t = 0; t < x->targets.size(); ++t) {
                if (x->targets[t]->name != y->targets[t]->name)
                    return QStringLiteral("shape name");
                const auto &pa = x->targets[t]->controlPoints, &pb = y->targets[t]->controlPoints;
                if (pa.size() != pb.size())
                    return QStringLiteral("shape point count %1 vs %2").arg(pa.size()).arg(pb.size());
                for (std::size_t i = 0; i < pa.size(); ++i)
                    if (!pa[i].sameXYZ(pb[i]))
                        return QStringLiteral("shape point %1").arg(i);
            }
        }
    }
    return QString();
}

// The first check establishes that both materials are of the same kind, which the casts below rely
// on. Of the textures, only those connected to the diffuse property are compared.
inline QString compareMaterial(const KZFbxMaterial *a, const KZFbxMaterial *b)
{
    if (a->name != b->name || a->isPhong() != b->isPhong())
        return QStringLiteral("material %1 kind").arg(QString::fromUtf8(a->name));
    if (!a->diffuse.sameXYZ(b->diffuse) || !a->ambient.sameXYZ(b->ambient) || !a->emissive.sameXYZ(b->emissive)
        || a->diffuseFactor != b->diffuseFactor || a->transparencyFactor != b->transparencyFactor)
        return QStringLiteral("material %1 colours").arg(QString::fromUtf8(a->name));
    if (a->isPhong()) {
        auto *x = static_cast<const KZFbxSurfacePhong *>(a);
        auto *y = static_cast<const KZFbxSurfacePhong *>(b);
        if (!x->specular.sameXYZ(y->specular) || x->specularFactor != y->specularFactor || x->shininess != y->shininess)
            return QStringLiteral("material %1 specular").arg(QString::fromUtf8(a->name));
    }
    const auto ta = a->textures(KZFbxMaterial::diffuseProperty), tb = b->textures(KZFbxMaterial::diffuseProperty);
    if (ta.size() != tb.size())
        return QStringLiteral("material %1 texture count").arg(QString::fromUtf8(a->name));
    for (std::size_t i = 0; i < ta.size(); ++i)
        if (ta[i]->name != tb[i]->name || ta[i]->fileName != tb[i]->fileName
            || ta[i]->relativeFileName != tb[i]->relativeFileName || ta[i]->mappingType != tb[i]->mappingType
            || ta[i]->textureUse != tb[i]->textureUse || ta[i]->scale != tb[i]->scale)
            return QStringLiteral("material %1 texture").arg(QString::fromUtf8(a->name));
    return QString();
}

// Empty when the documents hold the same content.
inline QString compareDocuments(const KZFbxDocument &a, const KZFbxDocument &b)
{
    const KZFbxDocumentInfo &ia = a.info, &ib = b.info;
    // The message quotes the comments whichever field differs, so two identical texts in it mean
    // that the title, subject, author, keywords or revision is the cause.
    if (ia.title != ib.title || ia.subject != ib.subject || ia.author != ib.author || ia.keywords != ib.keywords
        || ia.revision != ib.revision || ia.comment != ib.comment)
        return QStringLiteral("document information: \"%1\" vs \"%2\"").arg(QString::fromUtf8(ia.comment), QString::fromUtf8(ib.comment));
    // Nodes are paired by their position in the two lists, then checked by path, so the same nodes
    // in another order are reported as a difference.
    const std::vector<KZFbxNode *> na = a.allNodes(), nb = b.allNodes();
    if (na.size() != nb.size())
        return QStringLiteral("node count %1 vs %2").arg(na.size()).arg(nb.size());
    for (std::size_t i = 0; i < na.size(); ++i) {
        const KZFbxNode *x = na[i], *y = nb[i];
        const QString path = nodePath(x);
        if (path != nodePath(y))
            return QStringLiteral("node %1 vs %2").arg(path, nodePath(y));
        // One message serves every field tested here but prints only the rotations. If the two
        // printed vectors agree, look at the translation, scaling, geometric rotation, visibility,
        // rotation order or inherit type.
        if (!x->lclTranslation.sameXYZ(y->lclTranslation) || !x->lclRotation.sameXYZ(y->lclRotation)
            || !x->lclScaling.sameXYZ(y->lclScaling) || !x->geometricRotation.sameXYZ(y->geometricRotation)
            || x->visibility != y->visibility || x->rotationOrder != y->rotationOrder || x->inheritType != y->inheritType)
            return QStringLiteral("node %1 transform: %2 vs %3").arg(path, vec(x->lclRotation), vec(y->lclRotation));
        if (bool(x->attribute) != bool(y->attribute))
            return QStringLiteral("node %1 attribute").arg(path);
        if (x->attribute) {
            // The types are compared first, so the skeleton and mesh branches below can use the
            // second node's attribute as the same type as the first's.
            if (x->attribute->attributeType() != y->attribute->attributeType() || x->attribute->name != y->attribute->name)
                return QStringLiteral("node %1 attribute type").arg(path);
            if (x->skeleton()
                && (x->skeleton()->skeletonType != y->skeleton()->skeletonType || x->skeleton()->size != y->skeleton()->size
                    || x->skeleton()->limbLength != y->skeleton()->limbLength))
                return QStringLiteral("node %1 skeleton").arg(path);
            if (x->mesh()) {
                const QString m = compareMesh(x->mesh(), y->mesh());
                if (!m.isEmpty())
                    return QStringLiteral("node %1: %2").arg(path, m);
            }
        }
        if (x->materials.size() != y->materials.size())
            return QStringLiteral("node %1 material count").arg(path);
        for (std::size_t m = 0; m < x->materials.size(); ++m) {
            const QString d = compareMaterial(x->materials[m], y->materials[m]);
            if (!d.isEmpty())
                return d;
        }
    }
    if (a.poses.size() != b.poses.size())
        return QStringLiteral("pose count");
    for (std::size_t p = 0; p < a.poses.size(); ++p) {
        const KZFbxPose *x = a.poses[p], *y = b.poses[p];
        if (x->name != y->name || x->bindPose != y->bindPose || x->entries.size() != y->entries.size())
            return QStringLiteral("pose %1").arg(p);
        // Pose matrices must match exactly, unlike a cluster's transform, which is allowed
        // rounding.
        for (std::size_t e = 0; e < x->entries.size(); ++e)
            if (nodePath(x->entries[e].node) != nodePath(y->entries[e].node) || x->entries[e].matrix != y->entries[e].matrix
                || x->entries[e].local != y->entries[e].local)
                return QStringLiteral("pose entry %1").arg(e);
    }
    return QString();
}

// The rich document as a binary (7100 to 7500) or ASCII file.
inline QByteArray richFile(bool binary, int version)
{
    KZFbxDocument doc;
    buildRichDocument(doc);
    // The binary flag goes into the record tree as well as choosing the writer, so the two must
    // stay in agreement.
    const KZFbxRecordTree tree = KZFbxDocumentIO::toRecords(doc, version, binary);
    return binary ? KZFbxRecordIO::writeBinary(tree) : KZFbxRecordIO::writeAscii(tree);
}

// The seeded mutation corpus of a file: truncations, single-byte flips, multi-byte flips, and
// corrupted length fields (in a binary file every 32-bit word that could be an offset or a count;
// in an ASCII file every array count). share divides the number of each kind (1: 300 truncations,
// 600 single flips, 400 multi flips, 800 binary length fields or 400 ASCII counts).
inline void forEachMutation(const QByteArray &original, int share,
                            const std::function<void(const QByteArray &, const char *)> &run)
{
    // The standard fixes the output of mt19937 for a given seed, and the plain modulo below avoids
    // library distributions, whose results may vary. All loops draw from this one generator, so
    // changing share, a loop count or the input size also changes the mutations that follow.
    std::mt19937 random(20261215u);
    // Gives 0 to n - 1, and n must be positive. The input must therefore be longer than 8 bytes,
    // or longer than 31 if it is binary. The share must not be zero; being an integer divisor, one
    // above 300 yields no truncations.
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    const int size = original.size();
    // The length is at most size - 1, so the result is always shorter than the input and may be
    // empty.
    for (int i = 0; i < 300 / share; ++i)
        run(original.left(pick(size)), "truncation");
    for (int i = 0; i < 600 / share; ++i) {
        QByteArray bytes = original;
        const int at = pick(size);
        // The mask runs from 1 to 255 and is never zero, so the byte is certain to change.
        bytes[at] = char(bytes.at(at) ^ char(1 + pick(255)));
        run(bytes, "single flip");
    }
    for (int i = 0; i < 400 / share; ++i) {
        QByteArray bytes = original;
        // Overwrites 2 to 8 bytes. The start is at most size - 9, so even eight bytes end at size
        // - 2, inside the buffer.
        const int at = pick(size - 8), count = 2 + pick(7);
        for (int k = 0; k < count; ++k)
            bytes[at + k] = char(random());
        run(bytes, "multi flip");
    }
    // Extreme values and values right at the file's size. Both branches below choose with pick(7),
    // so that number must follow the length of this list.
    const quint32 values[] = {0u, 1u, 0x7fffffffu, 0xffffffffu, quint32(size), quint32(size) + 1u, 0x10000000u};
    if (KZFbxRecordIO::isBinary(original)) {
        for (int i = 0; i < 800 / share; ++i) {
            QByteArray bytes = original;
            // Skips the 27-byte header, which is the 23-byte signature and the version. The last
            // possible start is size - 5, so four bytes always fit. The position need not be
            // aligned, hence the memcpy.
            const int at = 27 + pick(size - 31);
            quint32 word;
            std::memcpy(&word, bytes.constData() + at, 4);
            // Odd rounds put in a listed value, even rounds shift the existing word by -4 to +4.
            // The arithmetic is unsigned and wraps, so 0 can become 0xfffffffc; a shift of 0
            // leaves the file unchanged.
            const quint32 v = i % 2 ? values[pick(7)] : word + quint32(pick(9)) - 4u;
            std::memcpy(bytes.data() + at, &v, 4);
            run(bytes, "length field");
        }
    } else {
        // In ASCII FBX an array's element count follows an asterisk, so each entry is the position
        // just after one.
        std::vector<int> counts;
        for (int at = original.indexOf('*'); at >= 0; at = original.indexOf('*', at + 1))
            counts.push_back(at + 1);
        // The emptiness test keeps pick from being called with 0 when the file has no asterisk.
        for (int i = 0; i < 400 / share && !counts.empty(); ++i) {
            QByteArray bytes = original;
            const int at = counts[std::size_t(pick(int(counts.size())))];
            int end = at;
            while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9')
                ++end;
            // Replaces the whole number, so the file may grow or shrink. Odd rounds use a listed
            // value, widened so that 0xffffffff is written as 4294967295. Even rounds shift the
            // count by -2 to +2, so a count of 1 can become -1.
            bytes.replace(at, end - at, QByteArray::number(i % 2 ? qint64(values[pick(7)]) : bytes.mid(at, end - at).toLongLong() + pick(5) - 2));
            run(bytes, "array count");
        }
    }
}

// A binary FBX 7.4 file of one top-level record "Values" that holds one compressed integer array of
// zeros inflating to the given number of mebibytes (and nothing else: no Objects). The stream is one
// fully flushed mebibyte of zeros repeated, so that a gigabyte's stream takes milliseconds to make.
inline QByteArray zeroArrayFile(quint32 mebibytes)
{
    const uInt chunk = 1u << 20;
    // The output buffer exceeds the worst-case bound with room for the flush marker, so a single
    // deflate call can take all the input and finish the flush.
    std::vector<unsigned char> zeros(chunk), deflated(compressBound(chunk) + 64);
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    z.next_in = zeros.data();
    z.avail_in = chunk;
    z.next_out = deflated.data();
    z.avail_out = uInt(deflated.size());
    deflate(&z, Z_FULL_FLUSH); // byte-aligned blocks that refer to nothing before them
    const int made = int(deflated.size() - z.avail_out);
    // The stream was never finished, so the bytes made so far contain neither a final block nor a
    // checksum. That is what allows the blocks to be repeated; both are added by hand below.
    deflateEnd(&z);
    const char *d = reinterpret_cast<const char *>(deflated.data());
    QByteArray stream(d, 2); // the zlib header
    const QByteArray blocks(d + 2, made - 2);
    // The six extra bytes are the two of the final block and the four of the checksum.
    stream.reserve(2 + blocks.size() * int(mebibytes) + 6);
    for (quint32 i = 0; i < mebibytes; ++i)
        stream += blocks;
    // Read from the lowest bit, 0x03 sets the final flag and selects fixed Huffman codes; the
    // seven zero bits after that are the end-of-block code. The length is passed because the
    // second byte is zero.
    stream.append("\x03\x00", 2); // an empty final block
    // Adler-32 of n zeros: the low sum stays 1, the high sum is n.
    const quint64 inflated = quint64(mebibytes) << 20;
    // For one mebibyte, 1048576 % 65521 is 240, so the checksum is 0x00f00001. The loop writes its
    // highest byte first, as zlib requires, while the FBX fields below are little-endian.
    const quint32 adler = quint32(inflated % 65521) << 16 | 1u;
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.append(char(adler >> shift));

    // Copies the value in the machine's own byte order, which gives the little-endian form FBX
    // uses on a little-endian host.
    auto put32 = [](QByteArray &b, quint32 v) { b.append(reinterpret_cast<const char *>(&v), 4); };
    // The explicit length keeps the zero bytes inside and at the end of the signature; without it
    // the text would stop at the first one.
    QByteArray bytes("Kaydara FBX Binary  \0\x1a\0", 23);
    put32(bytes, 7400);
    // One byte for the type code, twelve for the element count, encoding and compressed length,
    // then the stream itself.
    const quint32 propertyBytes = 1 + 12 + quint32(stream.size());
    // Counted from the start of the file: 27 bytes of header, 13 of record header (three 32-bit
    // fields and the name's length byte), 6 for the name, then the property. A longer name would
    // change both the 6 here and the length byte below.
    put32(bytes, quint32(27 + 13 + 6) + propertyBytes); // the record's end
    put32(bytes, 1);
    put32(bytes, propertyBytes);
    bytes.append(char(6));
    bytes.append("Values");
    bytes.append('i');
    // The count is in 32-bit elements, not bytes: one mebibyte gives 262144. It has to agree with
    // what the stream inflates to.
    put32(bytes, quint32(inflated / 4));
    put32(bytes, 1); // deflated
    put32(bytes, quint32(stream.size()));
    bytes += stream;
    bytes.append(QByteArray(13, '\0')); // the null record closing the top level
    return bytes;
}

} // namespace kzfbxtest
