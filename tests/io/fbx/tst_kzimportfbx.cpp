// The FBX import into the scene: nodes and bones, meshes, materials, skins and blend shapes from
// files the layer writes; bad indices skipped and counted; unreadable files refused with nothing
// changed; the real models of assimp's test set.

#include "kzimagefiles.h"
#include "kzmessagecatcher.h"
#include "kzmetatypes.h"
#include "kznear.h"
#include "kzscenefixture.h"
#include "kztest.h"

#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzimportfbx.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "scene/kzimageload.h"
#include "scene/kznullnode.h"
#include "scene/kzshadernode.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <QUndoStack>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

KZFbxNode *kzTestNode(KZFbxDocument &doc, KZFbxNode *parent, const QByteArray &name, KZFbxNodeAttribute *attribute)
{
    KZFbxNode *node = doc.create<KZFbxNode>(name);
    (parent ? parent : doc.rootNode())->addChild(node);
    node->setNodeAttribute(attribute);
    return node;
}

KZFbxNode *kzTestBone(KZFbxDocument &doc, KZFbxNode *parent, const QByteArray &name, const KZFbxVector4 &t)
{
    KZFbxNode *node = kzTestNode(doc, parent, name, doc.create<KZFbxSkeleton>(name));
    node->lclTranslation = t;
    return node;
}

// A mesh node of the given control points and polygons.
KZFbxMesh *kzTestMesh(KZFbxDocument &doc, KZFbxNode *parent, const QByteArray &name,
                      const std::vector<KZFbxVector4> &points, const std::vector<std::vector<int>> &polygons,
                      KZFbxNode **made = nullptr)
{
    auto *mesh = doc.create<KZFbxMesh>(name + "Mesh");
    KZFbxNode *node = kzTestNode(doc, parent, name, mesh);
    mesh->controlPoints = points;
    for (const std::vector<int> &polygon : polygons) {
        mesh->beginPolygon();
        for (int v : polygon)
            mesh->addPolygon(v);
        mesh->endPolygon();
    }
    if (made)
        *made = node;
    return mesh;
}

const std::vector<KZFbxVector4> kzTestQuadPoints{{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};

// A COLLADA file of one triangle with the points (1, 2, 3), (1, 2, 4) and (1, 3, 3) on a node
// "Tri"; %1 is its unit in metres and %2 its up axis.
const char *const kzTestTriangleDae = R"DAE(<?xml version='1.0' encoding='utf-8'?>
<COLLADA xmlns='http://www.collada.org/2005/11/COLLADASchema' version='1.4.1'>
<asset><unit name='unit' meter='%1'/><up_axis>%2</up_axis></asset>
<library_geometries><geometry id='tri' name='tri'><mesh>
<source id='tri-positions'><float_array id='tri-positions-array' count='9'>1 2 3 1 2 4 1 3 3</float_array>
<technique_common><accessor source='#tri-positions-array' count='3' stride='3'>
<param name='X' type='float'/><param name='Y' type='float'/><param name='Z' type='float'/></accessor></technique_common></source>
<vertices id='tri-vertices'><input semantic='POSITION' source='#tri-positions'/></vertices>
<triangles count='1'><input semantic='VERTEX' source='#tri-vertices' offset='0'/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_visual_scenes><visual_scene id='scene' name='scene'>
<node id='Tri' name='Tri' type='NODE'><instance_geometry url='#tri'/></node>
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url='#scene'/></scene>
</COLLADA>
)DAE";

// The box around points: (lowest, highest) in each axis.
struct KZBox
{
    zvm::Vector3 lo{1e30f, 1e30f, 1e30f};
    zvm::Vector3 hi{-1e30f, -1e30f, -1e30f};
    void add(const zvm::Vector3 &p)
    {
        lo = zvm::Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = zvm::Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
};

KZBox kzBoxOf(const KZMeshNode *mesh)
{
    KZBox box;
    for (int v = 0; v < mesh->vertexCount(); ++v)
        box.add(mesh->vertexPosition(v));
    return box;
}

// The box around a scene's points as Assimp reads it, through its nodes' transforms; withRoot
// false leaves out the root's, where Assimp puts its turn to y up and its unit.
KZBox kzAssimpBox(const aiScene *scene, bool withRoot)
{
    KZBox box;
    std::function<void(const aiNode *, const aiMatrix4x4 &)> visit = [&](const aiNode *n, const aiMatrix4x4 &above) {
        const aiMatrix4x4 world = n == scene->mRootNode && !withRoot ? aiMatrix4x4() : above * n->mTransformation;
        for (unsigned i = 0; i < n->mNumMeshes; ++i) {
            const aiMesh *m = scene->mMeshes[n->mMeshes[i]];
            for (unsigned v = 0; v < m->mNumVertices; ++v) {
                const aiVector3D p = world * m->mVertices[v];
                box.add(zvm::Vector3(p.x, p.y, p.z));
            }
        }
        for (unsigned c = 0; c < n->mNumChildren; ++c)
            visit(n->mChildren[c], world);
    };
    visit(scene->mRootNode, aiMatrix4x4());
    return box;
}

} // namespace

class tst_KZImportFBX : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<kzscene::Document> m_doc;

    QString write(const KZFbxDocument &doc, const QString &name = QStringLiteral("model.fbx"))
    {
        const QString path = m_dir->filePath(name);
        KZFbxExporter exporter;
        if (!exporter.initialize(path, KZFbxExporter::BinaryFbx) || !exporter.exportDocument(doc))
            return QString();
        return path;
    }
    bool import(const QString &path, float scale = 1.0f, int *skipped = nullptr, bool normals = true)
    {
        KZImportFBX reader;
        reader.setScale(scale);
        reader.setNormals(normals);
        const bool ok = reader.importFile(path);
        if (skipped)
            *skipped = reader.skippedCount();
        return ok;
    }
    QList<KZMeshNode *> meshes() const
    {
        QList<KZMeshNode *> live;
        for (KZMeshNode *mesh : m_doc->project()->meshes())
            if (!mesh->isDeleted())
                live << mesh;
        return live;
    }
    KZMeshNode *mesh(const QString &name) const
    {
        for (KZMeshNode *m : meshes())
            if (m->name() == name)
                return m;
        return nullptr;
    }
    QList<KZBoneContainer *> containers() const
    {
        QList<KZBoneContainer *> list;
        for (KZNode *node : m_doc->project()->allNodes())
            if (auto *c = qobject_cast<KZBoneContainer *>(node))
                if (!c->isDeleted())
                    list << c;
        return list;
    }
    KZBone *bone(const QString &name) const
    {
        for (KZBoneContainer *c : containers())
            for (KZBone *b : c->bones())
                if (b->name() == name && !b->isDeleted())
                    return b;
        return nullptr;
    }
    QString sceneCounts() const
    {
        return QStringLiteral("%1 nodes, %2 shaders, %3 textures, %4 steps")
            .arg(m_doc->project()->allNodes().size())
            .arg(m_doc->project()->shaderCount())
            .arg(m_doc->project()->textureCount())
            .arg(m_doc->stack()->count());
    }
    template <typename T>
    static QList<T *> tagsOf(const KZMeshNode *m)
    {
        QList<T *> out;
        for (KZTagBase *tag : m->tags())
            if (auto *t = qobject_cast<T *>(tag))
                out << t;
        return out;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
    }
    void cleanup()
    {
        m_doc.reset();
        m_dir.reset();
    }

    // Skeleton nodes under two roots make one container; a mesh below a skeleton node lands at the
    // top level; a null keeps its children at the identity; bones sit at their global positions.
    void nodesAndBones()
    {
        KZFbxDocument doc;
        KZFbxNode *group = kzTestNode(doc, nullptr, "Group", doc.create<KZFbxNull>("Group"));
        group->lclTranslation = KZFbxVector4(5, 0, 0);
        kzTestMesh(doc, group, "Inner", kzTestQuadPoints, {{0, 1, 2, 3}});
        KZFbxNode *hips = kzTestBone(doc, nullptr, "Hips", KZFbxVector4(1, 2, 3));
        hips->lclScaling = KZFbxVector4(2, 2, 2);
        KZFbxNode *spine = kzTestBone(doc, hips, "Spine", KZFbxVector4(0, 1, 0));
        kzTestMesh(doc, spine, "UnderBone", kzTestQuadPoints, {{0, 1, 2, 3}});
        kzTestBone(doc, nullptr, "Other", KZFbxVector4(0, 0, 1));
        const QString path = write(doc);
        QVERIFY(!path.isEmpty());
        const QString nameBefore = m_doc->solution()->fileName();

        QVERIFY(import(path, 2.0f));
        QCOMPARE(containers().size(), 1);
        KZBoneContainer *container = containers().first();
        KZBone *hipsBone = bone(QStringLiteral("Hips"));
        KZBone *spineBone = bone(QStringLiteral("Spine"));
        KZBone *otherBone = bone(QStringLiteral("Other"));
        QVERIFY(hipsBone && spineBone && otherBone);
        QVERIFY(kztest::near(hipsBone->translation, zvm::Vector3(2, 4, -6), 1e-4f));
        QVERIFY(kztest::near(hipsBone->scale, zvm::Vector3(2, 2, 2), 1e-4f)); // scaling not multiplied
        // Spine at global (1, 2 + 2, 3): under the parent's scaling of 2.
        QVERIFY(kztest::near(spineBone->translation, zvm::Vector3(2, 8, -6), 1e-4f));
        container->rebuildHierarchy();
        QCOMPARE(hipsBone->children, QList<KZBone *>{spineBone});
        QVERIFY(otherBone->children.isEmpty());
        QCOMPARE(spineBone->viewType(), int(KZBone::ViewPoint));
        QCOMPARE(otherBone->viewType(), int(KZBone::ViewPoint));
        QVERIFY(hipsBone->viewType() != KZBone::ViewPoint);
        QVERIFY(qAbs(hipsBone->lengthScale - 0.04f) < 1e-5f);
        QCOMPARE(container->isSelected(), true);

        // The null at the identity with its mesh under it; the mesh under a bone at the top level.
        KZNullNode *null = nullptr;
        for (KZNode *node : m_doc->project()->allNodes())
            if (auto *n = qobject_cast<KZNullNode *>(node))
                if (n->name() == QLatin1String("Group"))
                    null = n;
        QVERIFY(null);
        QVERIFY(kztest::near(null->translation, zvm::Vector3(), 1e-4f));
        KZMeshNode *inner = mesh(QStringLiteral("Inner"));
        QVERIFY(inner && inner->item());
        QCOMPARE(inner->item()->parent(), null->item());
        KZMeshNode *underBone = mesh(QStringLiteral("UnderBone"));
        QVERIFY(underBone && underBone->item());
        QVERIFY(!underBone->item()->parent());

        QCOMPARE(m_doc->stack()->count(), 0);
        QCOMPARE(m_doc->solution()->fileName(), nameBefore);
        QCOMPARE(m_doc->project()->animationFrame(), 0);
    }

    void noSkeletonMakesNoContainer()
    {
        KZFbxDocument doc;
        kzTestMesh(doc, nullptr, "Plain", kzTestQuadPoints, {{0, 1, 2, 3}});
        QVERIFY(import(write(doc)));
        QVERIFY(containers().isEmpty());
        QCOMPARE(meshes().size(), 1);
        QVERIFY(!meshes().first()->isSelected());
    }

    // Positions, corner order, triangulation with UVs by control point, shared materials.
    void meshes_()
    {
        KZFbxDocument doc;
        KZFbxNode *node = nullptr;
        // A quad, then a pentagon repeating no point, over points 0..7; point 8 for scale.
        std::vector<KZFbxVector4> points = kzTestQuadPoints;
        points.insert(points.end(), {{3, 0, 0, 1}, {4, 0, 0, 1}, {4.5, 1, 0, 1}, {3.5, 2, 0, 1}, {2.5, 1, 0, 1}, {1, 0, 2, 1}});
        KZFbxMesh *fbx = kzTestMesh(doc, nullptr, "Shape", points, {{0, 1, 2, 3}, {4, 5, 6, 7, 8}, {1, 9}}, &node);
        KZFbxLayer *layer0 = fbx->createLayer();
        layer0->materials = std::make_unique<KZFbxLayerElementMaterial>();
        layer0->materials->mapping = KZFbxMapping::ByPolygon;
        layer0->materials->reference = KZFbxReference::IndexToDirect;
        layer0->materials->index = {1, 0, 0};
        KZFbxLayer *layer1 = fbx->createLayer();
        layer1->uvs = std::make_unique<KZFbxLayerElementUV>();
        layer1->uvs->mapping = KZFbxMapping::ByPolygonVertex;
        layer1->uvs->reference = KZFbxReference::IndexToDirect;
        for (std::size_t v = 0; v < points.size(); ++v)
            layer1->uvs->direct.emplace_back(v * 0.1, 0.25);
        layer1->uvs->index = {0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 9};
        auto *red = doc.create<KZFbxSurfacePhong>("Red");
        red->diffuse = KZFbxVector4(1.5, -0.2, 0.5);
        red->specularFactor = 20.0;
        auto *matte = doc.create<KZFbxMaterial>("Matte");
        node->addMaterial(red);
        node->addMaterial(matte);
        KZFbxNode *second = nullptr;
        kzTestMesh(doc, nullptr, "Second", kzTestQuadPoints, {{0, 1, 2, 3}}, &second);
        second->addMaterial(red);

        QVERIFY(import(write(doc), 10.0f));
        KZMeshNode *shape = mesh(QStringLiteral("Shape"));
        QVERIFY(shape);
        QCOMPARE(shape->vertexCount(), int(points.size()));
        QVERIFY(kztest::near(shape->vertexAt(9)->position, zvm::Vector3(10, 0, -20), 1e-4f));
        // The quad as it was, the pentagon as three triangles, the pair as a line polygon.
        QCOMPARE(shape->faceCount(), 5);
        const KZFace *quad = shape->faceAt(0);
        QCOMPARE(quad->cornerCount, 4);
        QCOMPARE((QVector<qint32>{quad->vertexIndices[0], quad->vertexIndices[1], quad->vertexIndices[2], quad->vertexIndices[3]}),
                 (QVector<qint32>{0, 1, 2, 3}));
        for (int f = 1; f <= 3; ++f) {
            const KZFace *triangle = shape->faceAt(f);
            QCOMPARE(triangle->cornerCount, 3);
            for (int c = 0; c < 3; ++c) {
                const int v = triangle->vertexIndices[c];
                QVERIFY(v >= 4 && v <= 8);
                QVERIFY(kztest::near(triangle->uvs[c], zvm::Vector2(float(v * 0.1), 0.75f), 1e-4f));
            }
        }
        QCOMPARE(shape->faceAt(4)->cornerCount, 2);
        // Two materials, one shared by both meshes: two shaders.
        QCOMPARE(m_doc->project()->shaderCount(), 2);
        // Slots are made into shaders in slot order: Red, then Matte; the quad names slot 1.
        const int redIndex = shape->faceAt(1)->shaderIndex;
        auto *redShader = qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(redIndex));
        QVERIFY(redShader);
        QCOMPARE(redShader->name(), QStringLiteral("Red"));
        QCOMPARE(quad->shaderIndex, redIndex + 1);
        QCOMPARE(mesh(QStringLiteral("Second"))->faceAt(0)->shaderIndex, -1); // no material element
        QCOMPARE(redShader->diffuse, QColor(255, 0, 127, 255));
        QCOMPARE(redShader->shininess, 1000);
    }

    // UV maps after the first are left out, and named with their meshes in the status line and
    // the log; a mesh with one map, or none, is not named.
    void laterUVMapsAreNamed_data()
    {
        QTest::addColumn<QStringList>("maps");   // the UV maps of "Creature", in their layers
        QTest::addColumn<QString>("note");       // what the status line says of them; empty for nothing
        const QString zweite = QString::fromUtf8("Zweite_\xe4\xba\x8c");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("one") << QStringList{"UVMap"} << QString();
        QTest::newRow("two") << QStringList{"UVMap", zweite}
                             << QStringLiteral("model.fbx: the second UV map of \"Creature\" (%1) was left out").arg(zweite);
        QTest::newRow("three, one unnamed")
            << QStringList{"UVMap", zweite, QString()}
            << QStringLiteral("model.fbx: the UV maps after the first of \"Creature\" (%1, UV map 3) were left out").arg(zweite);
    }
    void laterUVMapsAreNamed()
    {
        QFETCH(QStringList, maps);
        QFETCH(QString, note);
        KZFbxDocument doc;
        KZFbxMesh *fbx = kzTestMesh(doc, nullptr, "Creature", kzTestQuadPoints, {{0, 1, 2, 3}});
        for (int m = 0; m < maps.size(); ++m) {
            KZFbxLayer *layer = fbx->createLayer();
            layer->uvs = std::make_unique<KZFbxLayerElementUV>();
            layer->uvs->name = maps.at(m).toUtf8();
            layer->uvs->mapping = KZFbxMapping::ByPolygonVertex;
            layer->uvs->reference = KZFbxReference::Direct;
            for (int c = 0; c < 4; ++c)
                layer->uvs->direct.emplace_back(0.25 * (m + 1), 0.125 * c);
        }
        kztest::MessageCatcher log;
        QVERIFY(import(write(doc)));
        KZMeshNode *creature = mesh(QStringLiteral("Creature"));
        QVERIFY(creature);
        // The first map is the one read.
        if (!maps.isEmpty())
            QVERIFY(kztest::near(creature->faceAt(0)->uvs[1], zvm::Vector2(0.25f, 0.875f), 1e-5f));
        if (note.isEmpty()) {
            QVERIFY2(!m_doc->status().contains(QStringLiteral("UV map")), qPrintable(m_doc->status()));
            QVERIFY(!log.contains(QStringLiteral("UV map")));
        } else {
            QVERIFY2(m_doc->status().contains(note), qPrintable(m_doc->status()));
            QVERIFY2(log.contains(note), qPrintable(log.lines().join('\n')));
        }
    }

    // So does a COLLADA file's second UV map, which comes in through Assimp.
    void colladaLaterUVMapIsNamed()
    {
        const QByteArray dae = R"DAE(<?xml version='1.0' encoding='utf-8'?>
<COLLADA xmlns='http://www.collada.org/2005/11/COLLADASchema' version='1.4.1'>
<asset><unit name='meter' meter='1'/><up_axis>Z_UP</up_axis></asset>
<library_geometries><geometry id='tri' name='tri'><mesh>
<source id='p'><float_array id='pa' count='9'>0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source='#pa' count='3' stride='3'>
<param name='X' type='float'/><param name='Y' type='float'/><param name='Z' type='float'/></accessor></technique_common></source>
<source id='uv0'><float_array id='uv0a' count='6'>0 0 1 0 0 1</float_array>
<technique_common><accessor source='#uv0a' count='3' stride='2'>
<param name='S' type='float'/><param name='T' type='float'/></accessor></technique_common></source>
<source id='uv1'><float_array id='uv1a' count='6'>0.5 0.5 1 0.5 0.5 1</float_array>
<technique_common><accessor source='#uv1a' count='3' stride='2'>
<param name='S' type='float'/><param name='T' type='float'/></accessor></technique_common></source>
<vertices id='v'><input semantic='POSITION' source='#p'/></vertices>
<triangles count='1'><input semantic='VERTEX' source='#v' offset='0'/>
<input semantic='TEXCOORD' source='#uv0' offset='0' set='0'/><input semantic='TEXCOORD' source='#uv1' offset='0' set='1'/>
<p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_visual_scenes><visual_scene id='scene' name='scene'>
<node id='Creature' name='Creature' type='NODE'><instance_geometry url='#tri'/></node>
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url='#scene'/></scene>
</COLLADA>
)DAE";
        const QString path = m_dir->filePath(QStringLiteral("creature.dae"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(dae);
        file.close();
        kztest::MessageCatcher log;
        QVERIFY(import(path));
        QCOMPARE(meshes().size(), 1);
        const QString note = QStringLiteral("the UV maps after the first of \"Creature\"");
        QVERIFY2(m_doc->status().contains(note), qPrintable(m_doc->status()));
        QVERIFY2(log.contains(note), qPrintable(log.lines().join('\n')));
    }

    void shininess_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("shininess");
        QTest::newRow("zero") << 0.0 << 1;
        QTest::newRow("half") << 0.5 << 50;
        QTest::newRow("twenty") << 20.0 << 1000;
    }
    void shininess()
    {
        QFETCH(double, factor);
        QFETCH(int, shininess);
        KZFbxDocument doc;
        KZFbxNode *node = nullptr;
        kzTestMesh(doc, nullptr, "M", kzTestQuadPoints, {{0, 1, 2, 3}}, &node);
        auto *phong = doc.create<KZFbxSurfacePhong>("P");
        phong->specularFactor = factor;
        node->addMaterial(phong);
        QVERIFY(import(write(doc)));
        auto *shader = qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(0));
        QVERIFY(shader);
        QCOMPARE(shader->shininess, shininess);
    }

    // Creases: vertex values by control point; edge values by edge onto the mesh edge of the same
    // two points; a vertex element of the wrong length skips both.
    void creases_data()
    {
        QTest::addColumn<int>("vertexValues");
        QTest::addColumn<bool>("applied");
        QTest::newRow("fitting") << 4 << true;
        QTest::newRow("count mismatch") << 3 << false;
    }
    void creases()
    {
        QFETCH(int, vertexValues);
        QFETCH(bool, applied);
        KZFbxDocument doc;
        KZFbxMesh *fbx = kzTestMesh(doc, nullptr, "C", kzTestQuadPoints, {{0, 1, 2, 3}});
        fbx->buildMeshEdgeArray();
        KZFbxLayer *layer = fbx->createLayer();
        layer->vertexCrease = std::make_unique<KZFbxLayerElementCrease>();
        layer->vertexCrease->mapping = KZFbxMapping::ByControlPoint;
        layer->vertexCrease->reference = KZFbxReference::Direct;
        for (int v = 0; v < vertexValues; ++v)
            layer->vertexCrease->direct.push_back(0.25 * (v + 1));
        layer->edgeCrease = std::make_unique<KZFbxLayerElementCrease>();
        layer->edgeCrease->mapping = KZFbxMapping::ByEdge;
        layer->edgeCrease->reference = KZFbxReference::Direct;
        for (std::size_t e = 0; e < fbx->edges.size(); ++e)
            layer->edgeCrease->direct.push_back(e == 0 ? 0.5 : 0.0);
        int v0 = -1, v1 = -1;
        QVERIFY(fbx->meshEdgeVertices(0, v0, v1));
        QVERIFY(import(write(doc)));
        KZMeshNode *m = meshes().first();
        QCOMPARE(m->vertexAt(3)->weight, applied ? 1.0f : 0.0f);
        KZEdge *edge = m->findEdge(v0, v1);
        QVERIFY(edge);
        QCOMPARE(m->edgeWeight(edge), applied ? 0.5f : 0.0f);
    }

    // A mesh listed before its skeleton keeps its weights; each skin is a tag; each target shape
    // a morph whose offsets follow the scale and the node's rotation.
    void skinsAndShapes()
    {
        KZFbxDocument doc;
        KZFbxNode *node = nullptr;
        std::vector<KZFbxVector4> points = kzTestQuadPoints;
        points[1] = KZFbxVector4(1, 0, 2, 1);
        KZFbxMesh *fbx = kzTestMesh(doc, nullptr, "Skinned", points, {{0, 1, 2, 3}}, &node);
        KZFbxNode *root = kzTestBone(doc, nullptr, "Root", KZFbxVector4());
        KZFbxNode *tip = kzTestBone(doc, root, "Tip", KZFbxVector4(0, 1, 0));
        for (KZFbxNode *link : {root, tip}) {
            auto *skin = doc.create<KZFbxSkin>("");
            auto *cluster = doc.create<KZFbxCluster>("");
            cluster->link = link;
            cluster->addControlPointIndex(link == root ? 0 : 1, 0.75);
            cluster->addControlPointIndex(2, 0.25);
            skin->addCluster(cluster);
            fbx->addDeformer(skin);
        }
        auto *blendShape = doc.create<KZFbxBlendShape>("Morph");
        auto *channel = doc.create<KZFbxBlendShapeChannel>("Lift");
        for (const char *name : {"Up", "Out"}) {
            auto *shape = doc.create<KZFbxShape>(name);
            shape->controlPoints = points;
            shape->controlPoints[1] = KZFbxVector4(1, 0, 3, 1);
            channel->addTargetShape(shape);
        }
        blendShape->addChannel(channel);
        fbx->addDeformer(blendShape);

        QVERIFY(import(write(doc), 10.0f));
        KZMeshNode *m = mesh(QStringLiteral("Skinned"));
        QVERIFY(m);
        const QList<KZTagBoneWeight *> skins = tagsOf<KZTagBoneWeight>(m);
        QCOMPARE(skins.size(), 2);
        QCOMPARE(skins[0]->entryCount(), 2);
        QCOMPARE(skins[0]->entryAt(0).bone, bone(QStringLiteral("Root")));
        QCOMPARE(skins[0]->entryAt(0).index, 0);
        // Alone in its (normalizing) skin, the vertex follows its bone wholly.
        QCOMPARE(skins[0]->entryAt(0).weight, 1.0f);
        QCOMPARE(skins[1]->entryAt(0).bone, bone(QStringLiteral("Tip")));
        const QList<KZTagMorph *> morphTags = tagsOf<KZTagMorph>(m);
        QCOMPARE(morphTags.size(), 1);
        QCOMPARE(morphTags[0]->morphs().size(), 2);
        const KZMorph *up = morphTags[0]->morphs().first();
        QCOMPARE(up->name(), QStringLiteral("Up"));
        bool found = false;
        for (const KZMorphOffset &offset : up->offsets()) {
            if (offset.index != 1)
                continue;
            found = true;
            QVERIFY(qAbs(offset.length - 10.0f) < 1e-4f);
            QVERIFY(kztest::near(offset.direction, zvm::Vector3(0, 0, -1), 1e-4f));
        }
        QVERIFY(found);
    }

    // A vertex weighted by two skins of one mesh (normalizing clusters) gets shares of its weights
    // over both skins, as the format deforms it; a sum at or below zero keeps the file's weights
    // and is named in the status line.
    void weightsAreSharesOverAllSkins_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<float>("firstShare");
        QTest::addColumn<float>("secondShare");
        QTest::addColumn<bool>("warned");
        QTest::newRow("half each") << 0.5 << 0.5 << 0.5f << 0.5f << false;
        QTest::newRow("unequal, summing below one") << 0.2 << 0.6 << 0.25f << 0.75f << false;
        QTest::newRow("summing to zero") << 0.5 << -0.5 << 0.5f << -0.5f << true;
        QTest::newRow("summing below zero") << -0.25 << -0.5 << -0.25f << -0.5f << true;
    }
    void weightsAreSharesOverAllSkins()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(float, firstShare);
        QFETCH(float, secondShare);
        QFETCH(bool, warned);
        KZFbxDocument doc;
        KZFbxMesh *fbx = kzTestMesh(doc, nullptr, "Skinned", kzTestQuadPoints, {{0, 1, 2, 3}});
        KZFbxNode *root = kzTestBone(doc, nullptr, "Root", KZFbxVector4());
        KZFbxNode *tip = kzTestBone(doc, root, "Tip", KZFbxVector4(0, 1, 0));
        for (KZFbxNode *link : {root, tip}) {
            auto *skin = doc.create<KZFbxSkin>("");
            auto *cluster = doc.create<KZFbxCluster>("");
            cluster->link = link;
            cluster->addControlPointIndex(2, link == root ? first : second);
            skin->addCluster(cluster);
            fbx->addDeformer(skin);
        }
        QVERIFY(import(write(doc)));
        KZMeshNode *m = mesh(QStringLiteral("Skinned"));
        QVERIFY(m);
        const QList<KZTagBoneWeight *> skins = tagsOf<KZTagBoneWeight>(m);
        QCOMPARE(skins.size(), 2);
        QCOMPARE(skins[0]->entryCount(), 1);
        QCOMPARE(skins[1]->entryCount(), 1);
        QCOMPARE(skins[0]->entryAt(0).bone, bone(QStringLiteral("Root")));
        QCOMPARE(skins[1]->entryAt(0).bone, bone(QStringLiteral("Tip")));
        QVERIFY2(qAbs(skins[0]->entryAt(0).weight - firstShare) < 1e-6f, qPrintable(QString::number(skins[0]->entryAt(0).weight)));
        QVERIFY2(qAbs(skins[1]->entryAt(0).weight - secondShare) < 1e-6f, qPrintable(QString::number(skins[1]->entryAt(0).weight)));
        QCOMPARE(m_doc->status().contains(QStringLiteral("zero or less")), warned);
    }

    // On a node turned 90 degrees about y, a morph at value 1 puts the vertex at the shape point's
    // global position, mapped.
    void morphFollowsNodeRotation()
    {
        KZFbxDocument doc;
        KZFbxNode *node = nullptr;
        KZFbxMesh *fbx = kzTestMesh(doc, nullptr, "Turned", kzTestQuadPoints, {{0, 1, 2, 3}}, &node);
        node->lclRotation = KZFbxVector4(0, 90, 0);
        auto *blendShape = doc.create<KZFbxBlendShape>("B");
        auto *channel = doc.create<KZFbxBlendShapeChannel>("C");
        auto *shape = doc.create<KZFbxShape>("S");
        shape->controlPoints = kzTestQuadPoints;
        shape->controlPoints[1] = KZFbxVector4(1, 0, 1, 1);
        channel->addTargetShape(shape);
        blendShape->addChannel(channel);
        fbx->addDeformer(blendShape);
        const zvm::Vector3 expected(float(node->evaluateGlobalTransform().multT(shape->controlPoints[1])[0]),
                                    float(node->evaluateGlobalTransform().multT(shape->controlPoints[1])[1]),
                                    -float(node->evaluateGlobalTransform().multT(shape->controlPoints[1])[2]));
        QVERIFY(import(write(doc)));
        KZMeshNode *m = meshes().first();
        const KZMorph *morph = tagsOf<KZTagMorph>(m).first()->morphs().first();
        zvm::Vector3 moved = m->vertexAt(1)->position;
        for (const KZMorphOffset &offset : morph->offsets())
            if (offset.index == 1)
                moved = moved + offset.direction * offset.length;
        QVERIFY2(kztest::near(moved, expected, 1e-4f), qPrintable(QStringLiteral("%1 %2 %3").arg(moved.x).arg(moved.y).arg(moved.z)));
    }

    // Normals by polygon vertex reach the corners only with the option on, turned with the node
    // and mirrored in z as positions are; a triangulated polygon's triangles take the normals of
    // their points' corners.
    void normals_data()
    {
        QTest::addColumn<bool>("option");
        QTest::addColumn<double>("yaw");
        QTest::addColumn<double>("scaleX");
        QTest::addColumn<zvm::Vector3>("quadNormal");
        QTest::addColumn<zvm::Vector3>("pentagonNormal");
        QTest::newRow("option off") << false << 0.0 << 1.0 << zvm::Vector3() << zvm::Vector3();
        QTest::newRow("option on") << true << 0.0 << 1.0 << zvm::Vector3(0.6f, 0.0f, -0.8f) << zvm::Vector3(0.0f, 0.6f, -0.8f);
        // Turned 90 degrees about y: (x, y, z) -> (z, y, -x), then z mirrored.
        QTest::newRow("node turned about y") << true << 90.0 << 1.0 << zvm::Vector3(0.8f, 0.0f, 0.6f)
                                             << zvm::Vector3(0.8f, 0.6f, 0.0f);
        // Scaled (2, 1, 1): the inverse transpose halves x before the normal is made unit length.
        QTest::newRow("node scaled in x") << true << 0.0 << 2.0 << zvm::Vector3(0.3f, 0.0f, -0.8f).normalized()
                                          << zvm::Vector3(0.0f, 0.6f, -0.8f);
    }
    void normals()
    {
        QFETCH(bool, option);
        QFETCH(double, yaw);
        QFETCH(double, scaleX);
        QFETCH(zvm::Vector3, quadNormal);
        QFETCH(zvm::Vector3, pentagonNormal);
        KZFbxDocument doc;
        KZFbxNode *node = nullptr;
        std::vector<KZFbxVector4> points = kzTestQuadPoints;
        points.insert(points.end(), {{3, 0, 0, 1}, {4, 0, 0, 1}, {4.5, 1, 0, 1}, {3.5, 2, 0, 1}, {2.5, 1, 0, 1}});
        KZFbxMesh *fbx = kzTestMesh(doc, nullptr, "Lit", points, {{0, 1, 2, 3}, {4, 5, 6, 7, 8}}, &node);
        node->lclRotation = KZFbxVector4(0, yaw, 0);
        node->lclScaling = KZFbxVector4(scaleX, 1, 1);
        KZFbxLayer *layer = fbx->createLayer();
        layer->normals = std::make_unique<KZFbxLayerElementNormal>();
        layer->normals->mapping = KZFbxMapping::ByPolygonVertex;
        layer->normals->reference = KZFbxReference::IndexToDirect;
        layer->normals->direct = {KZFbxVector4(0.6, 0, 0.8, 1), KZFbxVector4(0, 0.6, 0.8, 1)};
        layer->normals->index = {0, 0, 0, 0, 1, 1, 1, 1, 1};

        QVERIFY(import(write(doc), 1.0f, nullptr, option));
        KZMeshNode *m = mesh(QStringLiteral("Lit"));
        QVERIFY(m);
        QCOMPARE(m->faceCount(), 4); // the quad and three triangles
        KZTagNormal *tag = KZTagNormal::of(m);
        QCOMPARE(bool(tag), option);
        if (!option)
            return;
        QCOMPARE(tag->faceRecordCount(), m->faceCount());
        m->updateNormals(0x7fff);
        for (int f = 0; f < m->faceCount(); ++f) {
            const KZFace *face = m->faceAt(f);
            for (int c = 0; c < face->cornerCount; ++c)
                QVERIFY2(kztest::near(face->normals[c], f == 0 ? quadNormal : pentagonNormal, 1e-3f),
                         qPrintable(QStringLiteral("face %1 corner %2: %3 %4 %5")
                                        .arg(f).arg(c).arg(face->normals[c].x).arg(face->normals[c].y).arg(face->normals[c].z)));
        }
    }

    // Bad indices: the import completes with the item skipped and counted.
    void badIndices_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("corner past the points") << 0;
        QTest::newRow("material 7 of 2") << 1;
        QTest::newRow("empty material array") << 2;
        QTest::newRow("cluster index past the points") << 3;
        QTest::newRow("shape index past the points") << 4;
    }
    void badIndices()
    {
        QFETCH(int, fault);
        // The faults are made in the document the importer reads, as a damaged file gives them.
        KZFbxDocument doc;
        KZFbxNode *node = nullptr;
        KZFbxMesh *fbx = kzTestMesh(doc, nullptr, "Bad", kzTestQuadPoints, {{0, 1, 2}, {0, 2, 3}}, &node);
        node->addMaterial(doc.create<KZFbxMaterial>("A"));
        node->addMaterial(doc.create<KZFbxMaterial>("B"));
        KZFbxLayer *layer = fbx->createLayer();
        layer->materials = std::make_unique<KZFbxLayerElementMaterial>();
        layer->materials->mapping = KZFbxMapping::ByPolygon;
        layer->materials->index = {0, 1};
        KZFbxNode *root = kzTestBone(doc, nullptr, "Root", KZFbxVector4());
        auto *skin = doc.create<KZFbxSkin>("");
        auto *cluster = doc.create<KZFbxCluster>("");
        cluster->link = root;
        cluster->addControlPointIndex(0, 1.0);
        skin->addCluster(cluster);
        fbx->addDeformer(skin);
        auto *blendShape = doc.create<KZFbxBlendShape>("B");
        auto *channel = doc.create<KZFbxBlendShapeChannel>("C");
        auto *shape = doc.create<KZFbxShape>("S");
        shape->controlPoints = kzTestQuadPoints;
        channel->addTargetShape(shape);
        blendShape->addChannel(channel);
        fbx->addDeformer(blendShape);
        switch (fault) {
        case 0: {
            std::vector<int> corners = fbx->polygonVertices();
            corners[1] = 9;
            fbx->setPolygons(corners, {0, 3, 6});
            break;
        }
        case 1: layer->materials->index[1] = 7; break;
        case 2: layer->materials->index.clear(); break;
        case 3: cluster->addControlPointIndex(4, 1.0); break;
        case 4: shape->controlPoints.emplace_back(5, 5, 5, 1); break;
        }
        // The layer's own reader checks what a file carries; the importer checks the rest, so the
        // document is handed over as the reader would give it.
        const QString path = m_dir->filePath(QStringLiteral("bad.fbx"));
        KZFbxExporter exporter;
        QVERIFY(exporter.initialize(path, KZFbxExporter::AsciiFbx));
        QVERIFY(exporter.exportDocument(doc));
        int skipped = 0;
        const bool imported = import(path, 1.0f, &skipped);
        if (!imported) {
            // The layer refused the file itself: a clean refusal with nothing added.
            QCOMPARE(meshes().size(), 0);
            return;
        }
        KZMeshNode *m = mesh(QStringLiteral("Bad"));
        QVERIFY(m);
        QVERIFY(skipped >= 1);
        QVERIFY(m_doc->status().contains(QStringLiteral("left out")));
        for (int f = 0; f < m->faceCount(); ++f)
            for (int c = 0; c < m->faceAt(f)->cornerCount; ++c)
                QVERIFY(m->faceAt(f)->vertexIndices[c] < m->vertexCount());
        if (fault == 1 || fault == 2)
            QCOMPARE(m->faceAt(1)->shaderIndex, -1);
    }

    // A file that cannot be read changes nothing and says so.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << true;
        QByteArray fbx6("Kaydara FBX Binary  \0\x1a\0", 23);
        const quint32 version = 6100;
        fbx6.append(reinterpret_cast<const char *>(&version), 4);
        fbx6.append(QByteArray(200, '\0'));
        QTest::newRow("FBX 6") << fbx6 << true;
        // Not FBX to this reader, so it goes to Assimp, whose FBX parser drops what it had built when
        // it stops at the open string (a leak inside Assimp: the sanitizer lane suppresses it).
        QTest::newRow("not FBX, through Assimp") << QByteArray("A: {\n\tB: 1\n\tC: \"x") << true;
        KZFbxDocument doc;
        kzTestMesh(doc, nullptr, "Cut", kzTestQuadPoints, {{0, 1, 2, 3}});
        KZFbxExporter exporter;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("whole.fbx"));
        exporter.initialize(path, KZFbxExporter::BinaryFbx);
        exporter.exportDocument(doc);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QTest::newRow("truncated") << file.readAll().left(600) << true;
    }
    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        m_doc->addMesh(QStringLiteral("Existing"));
        const QString before = sceneCounts();
        const QString path = m_dir->filePath(QStringLiteral("refused.fbx"));
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        KZImportFBX reader;
        QVERIFY(!reader.importFile(path));
        QVERIFY(!reader.errorString().isEmpty());
        QCOMPARE(sceneCounts(), before);
        QVERIFY(!m_doc->status().isEmpty());
    }

    // Every FBX, OBJ, 3DS, DXF and COLLADA model of assimp's test set imports or is refused with a
    // message; none crashes.
    void realFiles()
    {
        const QString root = QStringLiteral("/usr/share/assimp/models");
        if (!QDir(root).exists())
            QSKIP("assimp-testmodels is not installed");
        int files = 0;
        for (const char *folder : {"FBX", "OBJ", "3DS", "DXF", "Collada"}) {
            QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString suffix = QFileInfo(path).suffix().toLower();
                if (suffix != QLatin1String("fbx") && suffix != QLatin1String("obj") && suffix != QLatin1String("3ds")
                    && suffix != QLatin1String("dxf") && suffix != QLatin1String("dae"))
                    continue;
                KZImportFBX reader;
                if (!reader.importFile(path))
                    QVERIFY2(!reader.errorString().isEmpty(), qPrintable(path));
                ++files;
            }
        }
        QVERIFY(files > 0);
    }

    // A COLLADA file's up axis and unit are honoured: its points come in as those of an FBX file
    // (y up, centimetres) would, whatever axis is up and whatever unit it counts in.
    void colladaUpAxisAndUnit_data()
    {
        QTest::addColumn<QString>("upAxis");
        QTest::addColumn<QString>("meter");
        QTest::addColumn<zvm::Vector3>("expected"); // where the file's point (1, 2, 3) comes in
        QTest::newRow("z up, metres") << QStringLiteral("Z_UP") << QStringLiteral("1") << zvm::Vector3(100, 300, 200);
        QTest::newRow("y up, centimetres") << QStringLiteral("Y_UP") << QStringLiteral("0.01") << zvm::Vector3(1, 2, -3);
        QTest::newRow("x up, inches") << QStringLiteral("X_UP") << QStringLiteral("0.0254") << zvm::Vector3(-5.08f, 2.54f, -7.62f);
    }
    void colladaUpAxisAndUnit()
    {
        QFETCH(QString, upAxis);
        QFETCH(QString, meter);
        QFETCH(zvm::Vector3, expected);
        const QString text = QString::fromLatin1(kzTestTriangleDae).arg(meter, upAxis);
        const QString path = m_dir->filePath(QStringLiteral("tri.dae"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0);
        file.close();
        QVERIFY(import(path));
        KZMeshNode *tri = mesh(QStringLiteral("Tri"));
        QVERIFY(tri);
        bool found = false;
        for (int v = 0; v < tri->vertexCount(); ++v)
            found = found || kztest::near(tri->vertexPosition(v), expected, 1e-3f);
        QVERIFY2(found, qPrintable(QStringLiteral("(%1, %2, %3)")
                                       .arg(double(tri->vertexPosition(0).x))
                                       .arg(double(tri->vertexPosition(0).y))
                                       .arg(double(tri->vertexPosition(0).z))));
    }

    // One scene as Blender writes it to COLLADA (z up, metres) and to FBX with its defaults comes
    // in at the same place and size: each mesh's bounds agree within 1 % of the scene's size. The
    // files were written by Blender 3.4 with tests/data/io/blender_scene.py. Assimp's teapots
    // (z up, centimetres) stand upright: their height along y is the file's extent along z.
    void colladaComesInAsItsFbx()
    {
        auto boundsOf = [this](const QString &path, QHash<QString, QPair<zvm::Vector3, zvm::Vector3>> &bounds) {
            m_doc.reset();
            m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
            if (!import(path))
                return false;
            for (KZMeshNode *m : meshes()) {
                const KZBox box = kzBoxOf(m);
                bounds.insert(m->name(), qMakePair(box.lo, box.hi));
            }
            return true;
        };
        const QString data = QStringLiteral(KZ_TEST_DATA_DIR "/io/");
        QHash<QString, QPair<zvm::Vector3, zvm::Vector3>> fbx, dae;
        QVERIFY(boundsOf(data + QStringLiteral("blender_scene.fbx"), fbx));
        QVERIFY(boundsOf(data + QStringLiteral("blender_scene.dae"), dae));
        QCOMPARE(QStringList(dae.keys()).size(), 2);
        float size = 0.0f;
        for (const auto &b : qAsConst(fbx))
            size = std::max(size, (b.second - b.first).length());
        QVERIFY(size > 100.0f); // centimetres: the scene is a few metres across
        for (auto it = fbx.cbegin(); it != fbx.cend(); ++it) {
            QVERIFY2(dae.contains(it.key()), qPrintable(QStringList(dae.keys()).join(QLatin1Char(' '))));
            const auto &ours = dae.value(it.key());
            for (const auto &pair : {qMakePair(ours.first, it.value().first), qMakePair(ours.second, it.value().second)})
                QVERIFY2((pair.first - pair.second).length() < 0.01f * size,
                         qPrintable(it.key() + QStringLiteral(": (%1, %2, %3) against (%4, %5, %6)")
                                                   .arg(double(pair.first.x)).arg(double(pair.first.y)).arg(double(pair.first.z))
                                                   .arg(double(pair.second.x)).arg(double(pair.second.y)).arg(double(pair.second.z))));
        }

        const QString teapots = QStringLiteral("/usr/share/assimp/models/Collada/teapots.DAE");
        if (!QFile::exists(teapots))
            QSKIP("assimp-testmodels is not installed: the teapots are not checked");
        QHash<QString, QPair<zvm::Vector3, zvm::Vector3>> pots;
        QVERIFY(boundsOf(teapots, pots));
        QVERIFY(!pots.isEmpty());
        KZBox ours;
        for (const auto &b : qAsConst(pots)) {
            ours.add(b.first);
            ours.add(b.second);
        }
        // The file's height: its extent along its up axis (z) in the world, which Assimp turns to
        // y and counts in metres.
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(teapots.toStdString(), 0);
        QVERIFY(scene);
        const KZBox file = kzAssimpBox(scene, true);
        const float height = ours.hi.y - ours.lo.y, fileHeight = (file.hi.y - file.lo.y) * 100.0f; // Assimp counts in metres
        QVERIFY2(std::abs(height - fileHeight) < 0.01f * fileHeight,
                 qPrintable(QStringLiteral("%1 against %2").arg(double(height)).arg(double(fileHeight))));
    }

    // 3DS and DXF files count z up; Assimp turns their scene y up at its root, and the file comes
    // in turned as well: the model's height along y is its extent along the file's z, its depth
    // the file's y.
    void zUpFilesStandUpright_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("3ds cubes") << QStringLiteral("3DS/cubes_with_alpha.3DS");
        QTest::newRow("3ds rock") << QStringLiteral("3DS/fels.3ds");
        QTest::newRow("dxf egg") << QStringLiteral("DXF/PinkEggFromLW.dxf");
    }
    void zUpFilesStandUpright()
    {
        QFETCH(QString, file);
        const QString path = QStringLiteral("/usr/share/assimp/models/") + file;
        if (!QFile::exists(path))
            QSKIP("assimp-testmodels is not installed");
        QVERIFY(import(path));
        KZBox box;
        for (KZMeshNode *m : meshes()) {
            const KZBox part = kzBoxOf(m);
            box.add(part.lo);
            box.add(part.hi);
        }
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(path.toStdString(), 0);
        QVERIFY(scene && scene->mRootNode);
        // The file's own extents: Assimp's turn at the root left out.
        const KZBox inFile = kzAssimpBox(scene, false);
        const zvm::Vector3 ours = box.hi - box.lo;
        const zvm::Vector3 extent = inFile.hi - inFile.lo;
        const zvm::Vector3 expected(extent.x, extent.z, extent.y);
        QVERIFY2(kztest::near(ours, expected, 0.01f * expected.length()),
                 qPrintable(QStringLiteral("(%1, %2, %3) against (%4, %5, %6)")
                                .arg(double(ours.x)).arg(double(ours.y)).arg(double(ours.z))
                                .arg(double(expected.x)).arg(double(expected.y)).arg(double(expected.z))));
    }

    // The COLLADA duck's diffuse texture is a TGA file. As shipped (raw, with the version 2.0
    // footer), run-length compressed and without the footer (the two forms Qt's TGA plugin
    // refuses), it is found beside the model and loads as its 512 x 512 image into the texture
    // panel, the same pixels each time.
    void colladaDuckLoadsItsTgaTexture_data()
    {
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<bool>("rle");
        QTest::addColumn<bool>("footer");
        QTest::newRow("as shipped") << false << false << true;
        QTest::newRow("run-length") << true << true << true;
        QTest::newRow("no footer") << true << false << false;
    }
    void colladaDuckLoadsItsTgaTexture()
    {
        QFETCH(bool, rewritten);
        QFETCH(bool, rle);
        QFETCH(bool, footer);
        const QString shipped = QStringLiteral("/usr/share/assimp/models/Collada/duck.dae");
        if (!QFile::exists(shipped))
            QSKIP("assimp-testmodels is not installed");
        const QImage original = kzimage::readFile(QStringLiteral("/usr/share/assimp/models/Collada/duckCM.tga")).image;
        QCOMPARE(original.size(), QSize(512, 512));
        QTemporaryDir dir;
        QString duck = shipped;
        if (rewritten) {
            duck = dir.filePath(QStringLiteral("duck.dae"));
            QVERIFY(QFile::copy(shipped, duck));
            kztest::TgaOptions options;
            options.rle = rle;
            options.footer = footer;
            const QByteArray bytes = kztest::tgaBytes(original, options);
            QCOMPARE(bytes.endsWith(QByteArray("TRUEVISION-XFILE.", 17) + '\0'), footer);
            QVERIFY(kztest::writeBytes(dir.filePath(QStringLiteral("duckCM.tga")), bytes));
        }
        m_doc.reset();
        m_doc = std::make_unique<kzscene::Document>();  // the window, with its texture panel
        KZImportFBX reader;
        QVERIFY2(reader.importFile(duck), qPrintable(reader.errorString()));
        QVERIFY2(!m_doc->status().contains(QStringLiteral("Texture")), qPrintable(m_doc->status()));
        QCOMPARE(m_doc->project()->textureCount(), 1);
        KZTextureNode *texture = m_doc->project()->texture(0);
        auto *file = qobject_cast<KZFileTextureNode *>(texture);
        QVERIFY(file);
        QCOMPARE(QFileInfo(file->fileName()).absolutePath(), QFileInfo(duck).absolutePath());
        QCOMPARE(QFileInfo(file->fileName()).fileName(), QStringLiteral("duckCM.tga"));
        QVERIFY(texture->isLoaded());
        QVERIFY(texture->textureItem());
        const QImage shown = texture->textureItem()->image();
        QCOMPARE(shown.size(), QSize(512, 512));
        QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), original.convertToFormat(QImage::Format_RGB32));
        auto *shader = qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(0));
        QVERIFY(shader);
        QCOMPARE(shader->diffuseTexture, 0);
    }

    // An STL file names no object: its mesh node is named after the file (ASCII, whose solid name
    // other programs do not use either, and binary); several solids after the file and their
    // number. An OBJ file's object before any "o" or "g" line is named after the file too, and so
    // are a PLY file's object and material, which it leaves unnamed.
    void unnamedObjectIsNamedAfterTheFile_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("obj");  // written as the model when not empty
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("materials");  // not checked when empty
        const QString ply = QStringLiteral("/usr/share/assimp/models/PLY/");
        QTest::newRow("ASCII PLY") << ply + "cube.ply" << QByteArray() << QStringList{"cube"} << QStringList{"cube"};
        QTest::newRow("binary PLY") << ply + "cube_binary.ply" << QByteArray() << QStringList{"cube_binary"}
                                    << QStringList{"cube_binary"};
        const QString folder = QStringLiteral("/usr/share/assimp/models/STL/");
        QTest::newRow("ASCII STL") << folder + "triangle.stl" << QByteArray() << QStringList{"triangle"} << QStringList();
        QTest::newRow("binary STL") << folder + "Wuson.stl" << QByteArray() << QStringList{"Wuson"} << QStringList();
        QTest::newRow("two solids") << folder + "triangle_with_two_solids.stl" << QByteArray()
                                    << QStringList{"triangle_with_two_solids_1", "triangle_with_two_solids_2"} << QStringList();
        const QByteArray triangle = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
        QTest::newRow("OBJ without o or g") << "plain.obj" << triangle << QStringList{"plain"} << QStringList();
        QTest::newRow("OBJ with o") << "named.obj" << "o Box\n" + triangle << QStringList{"Box"} << QStringList();
    }
    void unnamedObjectIsNamedAfterTheFile()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, obj);
        QFETCH(QStringList, names);
        QFETCH(QStringList, materials);
        if (!obj.isEmpty()) {
            model = m_dir->filePath(model);
            QFile file(model);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(obj);
        } else if (!QFile::exists(model)) {
            QSKIP("assimp-testmodels is not installed");
        }
        KZImportFBX reader;
        QVERIFY2(reader.importFile(model), qPrintable(reader.errorString()));
        QStringList got;
        for (const KZMeshNode *mesh : m_doc->project()->meshes())
            got << mesh->name();
        QCOMPARE(got, names);
        if (materials.isEmpty())
            return;
        QStringList shaders;
        for (int i = 0; i < m_doc->project()->shaderCount(); ++i)
            shaders << m_doc->project()->shader(i)->name();
        QCOMPARE(shaders, materials);
    }
};

KZ_TEST(tst_KZImportFBX)
#include "tst_kzimportfbx.moc"
