// The FBX and COLLADA export, read back through the FBX layer: the node tree, the mapping of
// positions and transforms, meshes with their layer elements, the skeleton, skins and blend shapes,
// the freeze of modifier chains, round trips through the FBX import, and failures that keep an
// existing file.

#include "../gltf/kzglbbuilder.h"
#include "kzimagefiles.h"
#include "kzmessagecatcher.h"
#include "kznear.h"
#include "kzrigfixture.h"
#include "kzscenefixture.h"
#include "kzblender.h"
#include "kztest.h"
#include "modifiers/kzmodfixtures.h"

#include "io/fbx/kzexportfbx.h"
#include "io/fbx/kzfbxassimp.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzimportfbx.h"
#include "io/gltf/kzimportgltf.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "scene/kznullnode.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>
#include <QXmlStreamReader>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <memory>

using namespace kzscene;
using namespace kzmod;

namespace {

KZFbxNode *kzExpTestFind(const KZFbxDocument &doc, const QByteArray &name)
{
    for (KZFbxNode *node : doc.allNodes())
        if (node->name == name)
            return node;
    return nullptr;
}

bool kzExpTestNear(const KZFbxVector4 &a, const KZFbxVector4 &b, double tolerance = 1e-5)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// Column c of a matrix's rotation part, unit length.
KZFbxVector4 kzfbxUnitColumn(const KZFbxMatrix &m, int c)
{
    const double length = std::sqrt(m(0, c) * m(0, c) + m(1, c) * m(1, c) + m(2, c) * m(2, c));
    return KZFbxVector4(m(0, c) / length, m(1, c) / length, m(2, c) / length);
}

QByteArray kzExpTestText(const KZFbxVector4 &v)
{
    return QByteArray::number(v[0]) + ", " + QByteArray::number(v[1]) + ", " + QByteArray::number(v[2]);
}

KZMorph *kzExpTestMorph(KZMeshNode *mesh, const QString &name, const QVector<KZMorphOffset> &offsets)
{
    auto *tag = qobject_cast<KZTagMorph *>(mesh->findTag(N_TAGMORPH));
    if (!tag) {
        tag = new KZTagMorph;
        mesh->appendTag(tag);
    }
    auto *morph = new KZMorph;
    morph->setName(name);
    morph->setOffsets(offsets);
    tag->addMorph(morph);
    return morph;
}

// What Blender makes of the material of each file it imports (one run for them all): whether the
// base colour of the first mesh's first material comes from an image, and that image's size
// (0 x 0 when its file was not found).
const char *const kzExpTestBlenderMaterials = R"PY(
import bpy, sys, json
argv = sys.argv[sys.argv.index('--') + 1:]
out, paths = argv[0], argv[1:]
res = {}
for path in paths:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    if path.lower().endswith('.fbx'):
        bpy.ops.import_scene.fbx(filepath=path)
    else:
        bpy.ops.wm.collada_import(filepath=path)
    entry = {'linked': False, 'size': [0, 0]}
    for o in bpy.data.objects:
        mat = o.material_slots[0].material if o.type == 'MESH' and o.material_slots else None
        bsdf = mat.node_tree.nodes.get('Principled BSDF') if mat and mat.node_tree else None
        if not bsdf:
            continue
        colour = bsdf.inputs['Base Color']
        entry['colour'] = list(colour.default_value)[:3]
        node = colour.links[0].from_node if colour.is_linked else None
        if node and node.type == 'TEX_IMAGE' and node.image:
            entry['linked'] = True
            entry['size'] = list(node.image.size)
            entry['file'] = bpy.path.abspath(node.image.filepath)
        break
    res[path] = entry
json.dump(res, open(out, 'w'))
)PY";

KZBasicShaderNode *kzExpTestShader(KZProject *project, const QString &name, int shininess)
{
    auto *tile = new KZShaderItem(N_BASICSHADER);
    tile->setName(name);
    auto *shader = qobject_cast<KZBasicShaderNode *>(tile->node());
    shader->shininess = shininess;
    project->addNode(shader);
    return shader;
}

// Keeps the input's vertices with x >= 0, without faces: its vertex count follows the positions.
class KZExpTestFilter : public KZModifierNode
{
public:
    KZExpTestFilter()
    {
        setNodeType(N_MODSYM);
        setName(QStringLiteral("Filter"));
        setOutputMesh(new KZMeshNode);
    }
    void reset() override { KZModifierNode::setInput(nullptr, nullptr); }
    void rebuild() override
    {
        outputMesh()->clear();
        if (!inputMesh())
            return;
        for (int v = 0; v < inputMesh()->vertexCount(); ++v)
            if (inputMesh()->vertexAt(v) && inputMesh()->vertexPosition(v).x >= 0.0f)
                outputMesh()->appendVertex(inputMesh()->vertexPosition(v));
    }
    bool modify() override
    {
        if (!inputMesh())
            return false;
        int kept = 0, k = 0;
        for (int v = 0; v < inputMesh()->vertexCount(); ++v)
            kept += inputMesh()->vertexAt(v) && inputMesh()->vertexPosition(v).x >= 0.0f;
        if (kept != outputMesh()->vertexCount())
            return true;
        for (int v = 0; v < inputMesh()->vertexCount(); ++v)
            if (inputMesh()->vertexAt(v) && inputMesh()->vertexPosition(v).x >= 0.0f)
                outputMesh()->vertexAt(k++)->position = inputMesh()->vertexPosition(v);
        return false;
    }
    std::unique_ptr<KZModifierNode> clone() const override { return std::make_unique<KZExpTestFilter>(); }
};

// Copies its input's vertices (with their creases) and faces but none of its tags: a skin does not
// come through it.
class KZExpTestBare : public KZModifierNode
{
public:
    KZExpTestBare()
    {
        setNodeType(N_MODSYM);
        setName(QStringLiteral("Bare"));
        setOutputMesh(new KZMeshNode);
    }
    void reset() override { KZModifierNode::setInput(nullptr, nullptr); }
    void rebuild() override
    {
        KZMeshNode *result = outputMesh();
        result->clear();
        const KZMeshNode *input = inputMesh();
        if (!input)
            return;
        for (int v = 0; v < input->vertexCount(); ++v) {
            result->appendVertex(input->vertexAt(v) ? input->vertexPosition(v) : zvm::Vector3());
            result->vertexAt(v)->weight = input->vertexAt(v) ? input->vertexAt(v)->weight : 0.0f;
        }
        for (const KZFace *face : input->faces())
            if (face)
                result->appendFace(face->cornerCount, face->vertexIndices);
    }
    std::unique_ptr<KZModifierNode> clone() const override { return std::make_unique<KZExpTestBare>(); }
};

// What a COLLADA file holds per geometry: its positions, its first primitive element (polylist or
// triangles) with the inputs by semantic (source id and offset), the corner counts and the index
// list, and every float array of its sources by source id.
struct KZExpTestGeometry
{
    int positions = 0;
    QHash<QString, QPair<QString, int>> inputs;
    QVector<int> counts, indices;
    QHash<QString, QVector<float>> arrays;
    int stride() const
    {
        int most = 0;
        for (const auto &input : inputs)
            most = std::max(most, input.second + 1);
        return most;
    }
};

struct KZExpTestDae
{
    QHash<QString, KZExpTestGeometry> geometries;
    QHash<QString, int> weightedOf; // a skin's source geometry -> its vertex_weights count
    QHash<QString, QString> idOfName; // geometries by name
    QStringList joints;                // every skin's joint list
    QSet<QString> sids, nodeNames;     // of the scene's nodes
    QString error;

    explicit KZExpTestDae(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot open");
            return;
        }
        QXmlStreamReader xml(&file);
        QString geometry, source, skin;
        bool primitive = false, primitiveDone = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && (xml.name() == QLatin1String("polylist") || xml.name() == QLatin1String("triangles")))
                primitiveDone = true;
            if (!xml.isStartElement())
                continue;
            const QXmlStreamAttributes at = xml.attributes();
            const QStringRef name = xml.name();
            if (name == QLatin1String("geometry")) {
                geometry = at.value(QLatin1String("id")).toString();
                idOfName.insert(at.value(QLatin1String("name")).toString(), geometry);
                primitiveDone = false;
            } else if (name == QLatin1String("skin")) {
                skin = at.value(QLatin1String("source")).toString().mid(1);
                geometry.clear();
            } else if (name == QLatin1String("vertex_weights") && !skin.isEmpty()) {
                weightedOf.insert(skin, at.value(QLatin1String("count")).toInt());
            } else if (name == QLatin1String("node")) {
                sids.insert(at.value(QLatin1String("sid")).toString());
                nodeNames.insert(at.value(QLatin1String("name")).toString());
            } else if (name == QLatin1String("Name_array")) {
                joints << xml.readElementText().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            } else if (name == QLatin1String("source")) {
                source = at.value(QLatin1String("id")).toString();
            } else if (name == QLatin1String("float_array") && !geometry.isEmpty()) {
                QVector<float> values;
                for (const QString &v : xml.readElementText().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    values << v.toFloat();
                if (source.endsWith(QLatin1String("-positions")))
                    geometries[geometry].positions = values.size() / 3;
                geometries[geometry].arrays.insert(source, values);
            } else if ((name == QLatin1String("polylist") || name == QLatin1String("triangles")) && !geometry.isEmpty()) {
                primitive = !primitiveDone;
                if (primitive && name == QLatin1String("triangles"))
                    geometries[geometry].counts.fill(3, at.value(QLatin1String("count")).toInt());
            } else if (name == QLatin1String("input") && primitive && !primitiveDone && !geometry.isEmpty()) {
                geometries[geometry].inputs.insert(at.value(QLatin1String("semantic")).toString(),
                                                   qMakePair(at.value(QLatin1String("source")).toString().mid(1),
                                                             at.value(QLatin1String("offset")).toInt()));
            } else if ((name == QLatin1String("vcount") || name == QLatin1String("p")) && primitive && !primitiveDone
                       && !geometry.isEmpty()) {
                QVector<int> &list = name == QLatin1String("p") ? geometries[geometry].indices : geometries[geometry].counts;
                for (const QString &v : xml.readElementText().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    list << v.toInt();
            }
        }
        if (xml.hasError())
            error = xml.errorString();
    }
};

} // namespace

class tst_KZExportFBX : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Document> m_doc;

    // Exports with the given setup and reads the file back through the layer.
    bool exportAndRead(KZFbxDocument &read, const std::function<void(KZExportFBX &)> &setup = {},
                       const QString &name = QStringLiteral("out.fbx"), int *version = nullptr)
    {
        KZExportFBX writer;
        writer.setFileFormat(-1);
        writer.setVersion("FBX201900");
        if (setup)
            setup(writer);
        const QString path = m_dir->filePath(name);
        if (!writer.exportFile(path))
            return false;
        KZFbxImporter importer;
        if (!importer.initialize(path, 0) || !importer.import(read))
            return false;
        if (version) {
            int major = 0, minor = 0, revision = 0;
            importer.fileVersion(major, minor, revision);
            *version = major * 1000 + minor * 100 + revision;
        }
        return true;
    }

    // Builds a rigged scene through the FBX import: a skeleton Hips > Spine, a quad mesh "Body"
    // weighted to both with a morph "Raise".
    void importRig(float scale = 1.0f)
    {
        KZFbxDocument doc;
        KZFbxNode *hips = doc.create<KZFbxNode>("Hips");
        auto *hipsAttr = doc.create<KZFbxSkeleton>("Hips");
        hipsAttr->skeletonType = KZFbxSkeleton::SkeletonType::LimbNode;
        hips->setNodeAttribute(hipsAttr);
        hips->lclTranslation = KZFbxVector4(0, 1, 0);
        doc.rootNode()->addChild(hips);
        KZFbxNode *spine = doc.create<KZFbxNode>("Spine");
        auto *spineAttr = doc.create<KZFbxSkeleton>("Spine");
        spineAttr->skeletonType = KZFbxSkeleton::SkeletonType::LimbNode;
        spine->setNodeAttribute(spineAttr);
        spine->lclTranslation = KZFbxVector4(0, 1, 0);
        hips->addChild(spine);
        KZFbxNode *body = doc.create<KZFbxNode>("Body");
        body->lclTranslation = KZFbxVector4(0.5, 0.25, -1.0);
        body->lclRotation = KZFbxVector4(0, 30, 0);
        body->lclScaling = KZFbxVector4(2, 2, 2);
        doc.rootNode()->addChild(body);
        auto *mesh = doc.create<KZFbxMesh>("Body");
        body->setNodeAttribute(mesh);
        mesh->controlPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1}};
        KZFbxLayer *layer = mesh->createLayer();
        layer->materials = std::make_unique<KZFbxLayerElementMaterial>();
        layer->materials->mapping = KZFbxMapping::ByPolygon;
        layer->materials->reference = KZFbxReference::IndexToDirect;
        layer->materials->index = {0, 1};
        for (const std::vector<int> &polygon : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{1, 4, 5, 2}}) {
            mesh->beginPolygon();
            for (int v : polygon)
                mesh->addPolygon(v);
            mesh->endPolygon();
        }
        body->addMaterial(doc.create<KZFbxSurfacePhong>("Red"));
        body->addMaterial(doc.create<KZFbxSurfacePhong>("Blue"));
        auto *skin = doc.create<KZFbxSkin>();
        for (KZFbxNode *bone : {hips, spine}) {
            auto *cluster = doc.create<KZFbxCluster>();
            cluster->link = bone;
            cluster->transform = body->evaluateGlobalTransform();
            cluster->transformLink = bone->evaluateGlobalTransform();
            for (int v = 0; v < 6; ++v)
                cluster->addControlPointIndex(v, bone == hips ? 0.25 : 0.75);
            skin->addCluster(cluster);
        }
        mesh->addDeformer(skin);
        auto *blend = doc.create<KZFbxBlendShape>("Morph");
        auto *channel = doc.create<KZFbxBlendShapeChannel>("Raise");
        auto *shape = doc.create<KZFbxShape>("Raise");
        shape->controlPoints = mesh->controlPoints;
        shape->controlPoints[2] = KZFbxVector4(1, 1, 0.5, 1);
        channel->addTargetShape(shape);
        blend->addChannel(channel);
        mesh->addDeformer(blend);
        const QString path = m_dir->filePath(QStringLiteral("rig.fbx"));
        KZFbxExporter exporter;
        QVERIFY(exporter.initialize(path, KZFbxExporter::BinaryFbx) && exporter.exportDocument(doc));
        KZImportFBX reader;
        reader.setScale(scale);
        QVERIFY(reader.importFile(path));
    }

    // Imports a GLB of one quad textured by material "Painted", whose base colour texture is the
    // embedded PNG "grain" (64 x 32, orange), as a GLB from another program brings it.
    bool importTexturedGlb()
    {
        kztest::GlbBuilder b;
        const int image = b.addPngImage(QStringLiteral("grain"), QSize(64, 32), QColor(230, 120, 30));
        const int material = b.addMaterial(QStringLiteral("Painted"), b.addTexture(image));
        b.addMesh(QStringLiteral("Quad"), QJsonArray{b.primitive({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 0, 1, 1, 0, 1},
                                                                 {0, 1, 2, 0, 2, 3}, material)});
        b.json["nodes"] = QJsonArray{QJsonObject{{"name", "quad"}, {"mesh", 0}}};
        const QString glb = m_dir->filePath(QStringLiteral("quad.glb"));
        return kztest::writeBytes(glb, b.glb()) && importGLTF(glb.toStdString());
    }
    // Writes the document as name in the format (-1 binary FBX, 8 COLLADA); false with the message
    // in the log when it fails.
    bool exportAs(const QString &name, int format)
    {
        KZExportFBX writer;
        writer.setFileFormat(format);
        writer.setVersion("FBX201900");
        const bool written = writer.exportFile(m_dir->filePath(name));
        if (!written)
            qWarning().noquote() << writer.errorString();
        return written;
    }

    KZBoneContainer *container() const
    {
        for (KZNode *node : m_doc->project()->allNodes())
            if (auto *c = qobject_cast<KZBoneContainer *>(node))
                if (!c->isDeleted())
                    return c;
        return nullptr;
    }
    KZMeshNode *meshNamed(const QString &name) const
    {
        for (KZMeshNode *m : m_doc->project()->meshes())
            if (!m->isDeleted() && m->name() == name)
                return m;
        return nullptr;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_doc = std::make_unique<Document>(Headless);
    }
    void cleanup()
    {
        m_doc.reset();
        m_dir.reset();
    }

    // Optimize leaves out childless nulls and keeps a null with children; a mesh without a face of
    // two corners is a null; a null keeps its own stored transform under a transformed parent;
    // materials and the document information.
    void sceneStructure_data()
    {
        QTest::addColumn<bool>("optimize");
        QTest::newRow("optimize") << true;
        QTest::newRow("everything") << false;
    }
    void sceneStructure()
    {
        QFETCH(bool, optimize);
        KZProject *project = m_doc->project();
        project->setName(QStringLiteral("Scene"));
        project->setInformation(QStringLiteral("About the scene"));
        KZNullNode *lone = m_doc->addNull(QStringLiteral("Lone"));
        KZNullNode *group = m_doc->addNull(QStringLiteral("Group"));
        group->translation = zvm::Vector3(5, 0, 0);
        group->scale = zvm::Vector3(2, 2, 2);
        auto *inner = m_doc->insert(group, new KZNullNode);
        inner->setName(QStringLiteral("Inner"));
        inner->translation = zvm::Vector3(1, 2, 3);
        auto *leaf = m_doc->insert(inner, new KZNullNode);
        leaf->setName(QStringLiteral("Leaf"));
        KZMeshNode *point = m_doc->addMesh(QStringLiteral("Point"));
        point->appendVertex(zvm::Vector3(1, 1, 1));
        addFace(point, {0});
        KZMeshNode *quad = m_doc->addMesh(QStringLiteral("Quad"));
        makeQuad(quad);
        KZBasicShaderNode *shiny = kzExpTestShader(project, QStringLiteral("Shiny"), 50);
        shiny->diffuse = QColor(255, 0, 0);
        quad->faceAt(0)->shaderIndex = project->shaderIndex(shiny);
        auto *pbr = new KZPbrShaderNode;
        pbr->setName(QStringLiteral("Pbr"));
        project->addNode(pbr);

        KZFbxDocument read;
        QVERIFY(exportAndRead(read, [&](KZExportFBX &w) {
            w.setOptimize(optimize);
            w.setScale(1.0f);
        }));
        QCOMPARE(read.info.title, QByteArray("Scene"));
        QCOMPARE(read.info.comment, QByteArray("About the scene"));
        QCOMPARE(kzExpTestFind(read, lone->name().toUtf8()) != nullptr, !optimize);
        QCOMPARE(kzExpTestFind(read, leaf->name().toUtf8()) != nullptr, !optimize);
        KZFbxNode *g = kzExpTestFind(read, group->name().toUtf8());
        QVERIFY(g);
        QCOMPARE(g->childCount(), 1);
        KZFbxNode *in = g->child(0);
        QVERIFY(in->null());
        QVERIFY2(kzExpTestNear(in->lclTranslation, KZFbxVector4(1, 2, -3)), kzExpTestText(in->lclTranslation));
        KZFbxNode *pointNode = kzExpTestFind(read, point->name().toUtf8());
        QVERIFY(pointNode && pointNode->null() && !pointNode->mesh());
        KZFbxNode *quadNode = kzExpTestFind(read, quad->name().toUtf8());
        QVERIFY(quadNode && quadNode->mesh());
        QCOMPARE(int(quadNode->materials.size()), 1);
        auto *phong = dynamic_cast<KZFbxSurfacePhong *>(quadNode->materials[0]);
        QVERIFY(phong);
        QVERIFY(std::abs(phong->specularFactor - 0.5) < 1e-9);
        QVERIFY(kzExpTestNear(phong->diffuse, KZFbxVector4(1, 0, 0)));
        // The physically based shader gives a default Phong.
        bool defaultPhong = false;
        for (const auto &object : read.objects())
            if (auto *m = dynamic_cast<KZFbxSurfacePhong *>(object.get()))
                defaultPhong = defaultPhong
                               || (m->name == "Pbr" && m->diffuse == KZFbxSurfacePhong().diffuse
                                   && m->specularFactor == KZFbxSurfacePhong().specularFactor);
        QVERIFY(defaultPhong);
    }

    // A primitive not yet polygonized has no shape to write: Optimize leaves out such a leaf, and
    // one with children (or any, without Optimize) is written as an empty node; both are named,
    // with why, in the status line and the log.
    void unpolygonizedPrimitivesAreNamed_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("optimize");
        QTest::addColumn<QStringList>("notes");
        const QString leftOut = QStringLiteral(": the primitive(s) \"Cube\" were left out: they are not polygonized, "
                                               "and Optimize writes only meshes and the nodes above them.");
        const QString empty = QStringLiteral(": the primitive(s) %1 were written as empty nodes: they are not "
                                             "polygonized.");
        QTest::newRow("FBX, Optimize") << -1 << true << QStringList{leftOut, empty.arg("\"Sphere\"")};
        QTest::newRow("COLLADA, Optimize") << 8 << true << QStringList{leftOut, empty.arg("\"Sphere\"")};
        QTest::newRow("FBX, everything") << -1 << false << QStringList{empty.arg("\"Cube\", \"Sphere\"")};
    }
    void unpolygonizedPrimitivesAreNamed()
    {
        QFETCH(int, format);
        QFETCH(bool, optimize);
        QFETCH(QStringList, notes);
        KZMeshNode *quad = m_doc->addMesh(QStringLiteral("Quad"));
        makeQuad(quad);
        const QString name = format == 8 ? QStringLiteral("scene.dae") : QStringLiteral("scene.fbx");
        KZExportFBX writer;
        writer.setFileFormat(format);
        writer.setOptimize(optimize);
        // Meshes only: nothing is said.
        {
            kztest::MessageCatcher quiet;
            QVERIFY(writer.exportFile(m_dir->filePath(name)));
            QVERIFY(!quiet.contains(QStringLiteral("primitive")));
        }
        auto *cube = new kzscene::TestPrimitive;
        m_doc->project()->addNode(cube);
        cube->setName(QStringLiteral("Cube"));
        auto *sphere = new kzscene::TestPrimitive;
        m_doc->project()->addNode(sphere);
        sphere->setName(QStringLiteral("Sphere"));
        m_doc->insert(sphere, new KZNullNode)->setName(QStringLiteral("Hat"));
        kztest::MessageCatcher log;
        QVERIFY(writer.exportFile(m_dir->filePath(name)));
        for (const QString &note : notes) {
            QVERIFY2(m_doc->status().contains(name + note), qPrintable(m_doc->status()));
            QVERIFY2(log.contains(name + note), qPrintable(log.lines().join(QLatin1Char('\n'))));
        }
        QCOMPARE(m_doc->status().contains(QStringLiteral("left out")), optimize);
    }

    // A file texture is named by its absolute path, and relative to the exported file's folder.
    void textureNames()
    {
        KZProject *project = m_doc->project();
        const QString absolute = m_dir->filePath(QStringLiteral("textures/wood.png"));
        auto *texture = new KZFileTextureNode;
        texture->setFileName(absolute);
        texture->setName(QStringLiteral("Wood"));
        project->addNode(texture);
        KZBasicShaderNode *shader = kzExpTestShader(project, QStringLiteral("Wooden"), 20);
        shader->diffuseTexture = project->textureIndex(texture);
        KZMeshNode *quad = m_doc->addMesh(QStringLiteral("Quad"));
        makeQuad(quad);
        quad->faceAt(0)->shaderIndex = project->shaderIndex(shader);
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("out")));

        KZFbxDocument read;
        QVERIFY(exportAndRead(read, {}, QStringLiteral("out/scene.fbx")));
        KZFbxNode *node = kzExpTestFind(read, quad->name().toUtf8());
        QVERIFY(node && node->materials.size() == 1);
        const std::vector<KZFbxFileTexture *> textures = node->materials[0]->textures(KZFbxMaterial::diffuseProperty);
        QCOMPARE(int(textures.size()), 1);
        QCOMPARE(textures[0]->fileName, absolute.toUtf8());
        QCOMPARE(textures[0]->relativeFileName, QByteArray("../textures/wood.png"));
    }

    // A texture held in the document (the embedded image of a GLB) is written beside the file as
    // "<model>_<texture>.png" and named there, in FBX and in COLLADA: Assimp finds the image the
    // material names. A texture without any image (left out when read) leaves the material its
    // colour: no texture of no file, which other programs draw black.
    void texturesHeldInTheDocumentGoBesideTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::newRow("binary FBX") << "model.fbx" << -1;
        QTest::newRow("COLLADA") << "model.dae" << 8;
    }
    void texturesHeldInTheDocumentGoBesideTheFile()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QVERIFY(importTexturedGlb());
        KZProject *project = m_doc->project();
        auto *empty = new KZEmbeddedTextureNode;
        empty->setName(QStringLiteral("LeftOut"));
        project->addNode(empty);
        KZBasicShaderNode *red = kzExpTestShader(project, QStringLiteral("Red"), 20);
        red->diffuse = QColor(255, 0, 0);
        red->diffuseTexture = project->textureIndex(empty);
        KZMeshNode *plain = m_doc->addMesh(QStringLiteral("Plain"));
        makeQuad(plain);
        plain->faceAt(0)->shaderIndex = project->shaderIndex(red);
        QVERIFY(exportAs(name, format));
        const QString image = m_dir->filePath(QStringLiteral("model_grain.png"));
        QCOMPARE(QImage(image).size(), QSize(64, 32));
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("model_*")}), QStringList{QStringLiteral("model_grain.png")});

        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(m_dir->filePath(name).toStdString(), 0);
        QVERIFY2(scene, importer.GetErrorString());
        QStringList textured, coloured;
        for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
            const aiMaterial *material = scene->mMaterials[i];
            aiString file;
            if (material->GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS) {
                QString path = QString::fromUtf8(file.C_Str());
                if (path.startsWith(QLatin1String("file://")))
                    path = QUrl(path).toLocalFile();
                const QString resolved = QDir(m_dir->path()).absoluteFilePath(path);
                QVERIFY2(QFileInfo(resolved).isFile(), qPrintable(path));
                textured << QFileInfo(resolved).canonicalFilePath();
                continue;
            }
            aiColor3D diffuse(0, 0, 0);
            if (material->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS && diffuse.r > 0.99f && diffuse.g < 0.01f)
                coloured << QString::fromUtf8(material->GetName().C_Str());
        }
        QCOMPARE(textured, QStringList{QFileInfo(image).canonicalFilePath()});
        QCOMPARE(coloured.size(), 1);
    }

    // Blender 3.4 reads the textured GLB's binary FBX and COLLADA with the image found (its pixels
    // loaded) and the material's base colour taken from it, not black.
    void blenderFindsTheTextureBesideTheFile()
    {
        const QString blender = kzblender::program();
        if (blender.isEmpty())
            QSKIP("Blender is not installed");
        QVERIFY(importTexturedGlb());
        QVERIFY(exportAs(QStringLiteral("model.fbx"), -1));
        QVERIFY(exportAs(QStringLiteral("model.dae"), 8));
        const QString measured = m_dir->filePath(QStringLiteral("materials.json"));
        const kzblender::Run ran = kzblender::run(
            blender, QStringLiteral("--python-expr"), QString::fromLatin1(kzExpTestBlenderMaterials),
            {measured, m_dir->filePath(QStringLiteral("model.fbx")), m_dir->filePath(QStringLiteral("model.dae"))});
        QVERIFY(ran.finished);
        QJsonObject all;
        QVERIFY2(kzblender::readObject(measured, &all), ran.output.constData());
        for (const QString &file : {QStringLiteral("model.fbx"), QStringLiteral("model.dae")}) {
            const QJsonObject material = all.value(m_dir->filePath(file)).toObject();
            const QString text = file + QLatin1Char(' ') + QString::fromUtf8(QJsonDocument(material).toJson(QJsonDocument::Compact));
            qInfo().noquote() << "Blender:" << text;
            QVERIFY2(material.value(QStringLiteral("linked")).toBool(), qPrintable(text));
            const QJsonArray size = material.value(QStringLiteral("size")).toArray();
            QVERIFY2(size.size() == 2 && size.at(0).toInt() == 64 && size.at(1).toInt() == 32, qPrintable(text));
        }
    }

    // A model whose texture lies in another folder comes back with it through the import; once the
    // image is gone, the import names it in the status line and leaves the material untextured.
    void aTextureInAnotherFolderComesBackThroughTheImport()
    {
        const QString image = m_dir->filePath(QStringLiteral("textures/wood.png"));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("textures")));
        QImage wood(4, 4, QImage::Format_RGB32);
        wood.fill(Qt::darkYellow);
        QVERIFY(wood.save(image, "PNG"));
        KZProject *project = m_doc->project();
        auto *texture = new KZFileTextureNode;
        texture->setFileName(image);
        texture->setName(QStringLiteral("Wood"));
        project->addNode(texture);
        KZBasicShaderNode *shader = kzExpTestShader(project, QStringLiteral("Wooden"), 20);
        shader->diffuseTexture = project->textureIndex(texture);
        KZMeshNode *quad = m_doc->addMesh(QStringLiteral("Quad"));
        makeQuad(quad);
        quad->faceAt(0)->shaderIndex = project->shaderIndex(shader);
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("out")));
        KZFbxDocument read;
        QVERIFY(exportAndRead(read, {}, QStringLiteral("out/scene.fbx")));
        const QString exported = m_dir->filePath(QStringLiteral("out/scene.fbx"));

        const auto importedTexture = [this](const QString &path, QString *status) {
            m_doc.reset();
            m_doc = std::make_unique<Document>(Headless);
            KZImportFBX reader;
            if (!reader.importFile(path))
                return QStringLiteral("refused");
            *status = m_doc->status();
            KZProject *imported = m_doc->project();
            for (int i = 0; i < imported->shaderCount(); ++i) {
                const auto *basic = qobject_cast<KZBasicShaderNode *>(imported->shader(i));
                if (!basic || basic->diffuseTexture < 0)
                    continue;
                const auto *file = qobject_cast<KZFileTextureNode *>(imported->texture(basic->diffuseTexture));
                return file ? file->fileName() : QStringLiteral("no file texture");
            }
            return QString();
        };
        QString status;
        QCOMPARE(importedTexture(exported, &status), image);
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("out/wood.png"))));
        QVERIFY(QFile::remove(image));
        QCOMPARE(importedTexture(exported, &status), QString());
        QVERIFY2(status.contains(QStringLiteral("wood.png")), qPrintable(status));
    }

    // Positions, translations and scales through the mapping, with the scale option.
    void mapping()
    {
        KZNullNode *parent = m_doc->addNull(QStringLiteral("Parent"));
        parent->scale = zvm::Vector3(2, 0, 1);
        KZMeshNode *child = m_doc->insert(parent, new KZMeshNode);
        child->setName(QStringLiteral("Child"));
        makeQuad(child);
        child->scale = zvm::Vector3(3, 4, 5);
        KZMeshNode *top = m_doc->addMesh(QStringLiteral("Top"));
        top->appendVertex(zvm::Vector3(10, 0, 20));
        top->appendVertex(zvm::Vector3(0, 0, 0));
        top->appendVertex(zvm::Vector3(0, 10, 0));
        addFace(top, {0, 1, 2});
        KZMeshNode *moved = m_doc->addMesh(QStringLiteral("Moved"));
        makeQuad(moved);
        moved->translation = zvm::Vector3(1, 2, 3);

        KZFbxDocument read;
        QVERIFY(exportAndRead(read, [](KZExportFBX &w) { w.setScale(0.1f); }));
        const KZFbxMesh *t = kzExpTestFind(read, top->name().toUtf8())->mesh();
        QVERIFY(t);
        QVERIFY2(kzExpTestNear(t->controlPoints[0], KZFbxVector4(1, 0, -2)), kzExpTestText(t->controlPoints[0]));
        const KZFbxNode *c = kzExpTestFind(read, child->name().toUtf8());
        QVERIFY2(kzExpTestNear(c->lclScaling, KZFbxVector4(1.5, 0, 5)), kzExpTestText(c->lclScaling));

        KZFbxDocument half;
        QVERIFY(exportAndRead(half, [](KZExportFBX &w) { w.setScale(0.5f); }, QStringLiteral("half.fbx")));
        const KZFbxNode *m = kzExpTestFind(half, moved->name().toUtf8());
        QVERIFY2(kzExpTestNear(m->lclTranslation, KZFbxVector4(0.5, 1, -1.5)), kzExpTestText(m->lclTranslation));
    }

    // Each version row writes its header version; the format switches ASCII and binary.
    void versionsAndFormats_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("header");
        QTest::newRow("2019 ascii") << QByteArray("FBX201900") << 1 << 7500;
        QTest::newRow("2016 binary") << QByteArray("FBX201600") << -1 << 7500;
        QTest::newRow("2014 binary") << QByteArray("FBX201400") << -1 << 7400;
        QTest::newRow("2013 ascii") << QByteArray("FBX201300") << 1 << 7300;
        QTest::newRow("2012 binary") << QByteArray("FBX201200") << -1 << 7200;
        QTest::newRow("2011 ascii") << QByteArray("FBX201100") << 1 << 7100;
    }
    void versionsAndFormats()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, format);
        QFETCH(int, header);
        makeQuad(m_doc->addMesh());
        KZFbxDocument read;
        int written = 0;
        QVERIFY(exportAndRead(read, [&](KZExportFBX &w) {
            w.setVersion(version);
            w.setFileFormat(format);
        }, QStringLiteral("v.fbx"), &written));
        QCOMPARE(written, header);
        QFile file(m_dir->filePath(QStringLiteral("v.fbx")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(18) == "Kaydara FBX Binary", format == -1);
    }

    // Polygons, UV sharing, faces without shader, an empty blend shape and creases.
    void meshElements_data()
    {
        QTest::addColumn<int>("uvReference");
        QTest::addColumn<int>("uvEntries");
        QTest::newRow("index to direct") << 2 << 6;
        QTest::newRow("direct") << 0 << 9;
    }
    void meshElements()
    {
        QFETCH(int, uvReference);
        QFETCH(int, uvEntries);
        KZMeshNode *mesh = m_doc->addMesh(QStringLiteral("Parts"));
        makeQuad(mesh);
        mesh->appendVertex(zvm::Vector3(2, 0, 0));
        addFace(mesh, {3, 4});
        addFace(mesh, {4});
        addFace(mesh, {2, 3, 4});
        mesh->rebuildEdges();
        KZFace *quad = mesh->faceAt(0), *line = mesh->faceAt(1), *triangle = mesh->faceAt(3);
        const zvm::Vector2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (int c = 0; c < 4; ++c)
            quad->uvs[c] = uvs[c];
        line->uvs[0] = uvs[3];
        line->uvs[1] = zvm::Vector2(0.5f, 0.5f);
        triangle->uvs[0] = uvs[2];
        triangle->uvs[1] = uvs[3];
        triangle->uvs[2] = zvm::Vector2(0.25f, 0.25f);
        KZBasicShaderNode *shader = kzExpTestShader(m_doc->project(), QStringLiteral("Mat"), 20);
        quad->shaderIndex = -1;
        triangle->shaderIndex = m_doc->project()->shaderIndex(shader);
        mesh->vertexAt(2)->weight = 0.5f;
        mesh->storeEdgeWeight(mesh->findEdge(0, 1), 0.75f);
        kzExpTestMorph(mesh, QStringLiteral("Gone"), {{0, 1.0f, zvm::Vector3(0, 1, 0)}})->setDeleted(true);

        KZFbxDocument read;
        QVERIFY(exportAndRead(read, [&](KZExportFBX &w) {
            w.setUVReference(uvReference);
            w.setScale(1.0f);
        }));
        const KZFbxNode *node = kzExpTestFind(read, mesh->name().toUtf8());
        const KZFbxMesh *m = node->mesh();
        QVERIFY(m);
        QCOMPARE(m->polygonCount(), 3);
        QCOMPARE(m->polygonSize(1), 2);
        const KZFbxLayer *layer = m->layer(0);
        QCOMPARE(int(layer->uvs->direct.size()), uvEntries);
        QCOMPARE(layer->materials->index, (std::vector<int>{-1, -1, 0}));
        QCOMPARE(int(node->materials.size()), 1);
        const auto blendShapes = m->deformersOf<KZFbxBlendShape>();
        QCOMPARE(int(blendShapes.size()), 1);
        QVERIFY(blendShapes.front()->channels.empty());
        QVERIFY(layer->vertexCrease && layer->edgeCrease);
        QCOMPARE(layer->vertexCrease->direct, (std::vector<double>{0, 0, 0.5, 0, 0}));
        const int e = m->meshEdgeIndex(0, 1);
        QVERIFY(e >= 0);
        QCOMPARE(layer->edgeCrease->direct.at(std::size_t(e)), 0.75);
    }

    // The skeleton: bones under the container's root node, end nodes by the tail-end mode, the
    // bind pose, and clusters only for the bones of the chosen container.
    void skeletonAndSkin_data()
    {
        QTest::addColumn<int>("tailEnd");
        QTest::newRow("none") << 0;
        QTest::newRow("null node") << 1;
        QTest::newRow("skeleton") << 2;
    }
    void skeletonAndSkin()
    {
        QFETCH(int, tailEnd);
        importRig();
        KZBoneContainer *skeleton = container();
        QVERIFY(skeleton);
        auto *other = new KZBoneContainer;
        m_doc->project()->addNode(other);
        KZBone *stranger = addBone(other, QStringLiteral("Stranger"), zvm::Vector3());
        KZMeshNode *body = meshNamed(QStringLiteral("Body"));
        QVERIFY(body);
        qobject_cast<KZTagBoneWeight *>(body->findTag(N_TAGBONEWEIGHT))->addWeight({0, 0.5f, stranger});

        KZFbxDocument read;
        QVERIFY(exportAndRead(read, [&](KZExportFBX &w) {
            w.setBoneContainer(skeleton);
            w.setTailEnd(tailEnd);
            w.setScale(1.0f);
        }));
        const KZFbxNode *root = nullptr;
        for (int i = 0; i < read.rootNode()->childCount(); ++i)
            if (read.rootNode()->child(i)->name == skeleton->name().toUtf8() && read.rootNode()->child(i)->skeleton())
                root = read.rootNode()->child(i);
        QVERIFY(root);
        // No pivot turn on the root: other readers would turn the whole skeleton by it.
        QVERIFY2(kzExpTestNear(root->geometricRotation, KZFbxVector4(0, 0, 0)), kzExpTestText(root->geometricRotation));
        // The container's own tree item is a node without attribute.
        bool bare = false;
        for (const KZFbxNode *node : read.allNodes())
            bare = bare || (node != root && node->name == root->name && !node->attribute);
        QVERIFY(bare);
        // The import made a bone of the file's first skeleton node too: Hips is under it.
        const KZFbxNode *spine = kzExpTestFind(read, "Spine");
        QVERIFY(spine && spine->skeleton());
        const int ends = spine->childCount();
        QCOMPARE(ends, tailEnd == 0 ? 0 : 1);
        if (tailEnd == 1)
            QVERIFY(spine->child(0)->null());
        if (tailEnd == 2)
            QVERIFY(spine->child(0)->skeleton());
        // Every bone and end node is in the bind pose.
        QCOMPARE(int(read.poses.size()), 1);
        QSet<const KZFbxNode *> posed;
        for (const KZFbxPose::Entry &entry : read.poses.front()->entries)
            posed.insert(entry.node);
        for (const KZFbxNode *node : read.allNodes())
            if (node != root && (node->skeleton() || (node->null() && node->parent() && node->parent()->skeleton())))
                QVERIFY2(posed.contains(node), node->name.constData());
        // The skin names the two bones of the chosen container, not the stranger.
        const KZFbxMesh *mesh = kzExpTestFind(read, "Body")->mesh();
        const auto skins = mesh->deformersOf<KZFbxSkin>();
        QCOMPARE(int(skins.size()), 1);
        QStringList linked;
        for (const KZFbxCluster *cluster : skins.front()->clusters) {
            linked << QString::fromUtf8(cluster->link->name);
            const KZFbxMatrix global = kzExpTestFind(read, "Body")->evaluateGlobalTransform();
            for (int i = 0; i < 16; ++i)
                QVERIFY(std::abs(cluster->transform.data()[i] - global.data()[i]) < 1e-9);
        }
        QVERIFY(!linked.contains(QStringLiteral("Stranger")));
        QVERIFY(linked.contains(QStringLiteral("Hips")) && linked.contains(QStringLiteral("Spine")));
    }

    // A root bone's translation is its rest head through the mapping.
    void rootBoneTranslation()
    {
        KZFbxDocument doc;
        KZFbxNode *root = doc.create<KZFbxNode>("Root");
        root->setNodeAttribute(doc.create<KZFbxSkeleton>("Root"));
        root->lclTranslation = KZFbxVector4(1, 2, -3);
        doc.rootNode()->addChild(root);
        const QString path = m_dir->filePath(QStringLiteral("bone.fbx"));
        KZFbxExporter exporter;
        QVERIFY(exporter.initialize(path, KZFbxExporter::BinaryFbx) && exporter.exportDocument(doc));
        KZImportFBX reader;
        QVERIFY(reader.importFile(path));
        KZBoneContainer *skeleton = container();
        QVERIFY(skeleton && skeleton->hierarchy().size() == 1);
        QCOMPARE(skeleton->hierarchy().first()->viewType(), int(KZBone::ViewPoint));
        KZFbxDocument read;
        QVERIFY(exportAndRead(read, [&](KZExportFBX &w) {
            w.setBoneContainer(skeleton);
            w.setTailEnd(2);
            w.setScale(1.0f);
        }));
        const KZFbxNode *node = kzExpTestFind(read, "Root");
        QVERIFY(node && node->skeleton());
        QVERIFY2(kzExpTestNear(node->lclTranslation, KZFbxVector4(1, 2, -3)), kzExpTestText(node->lclTranslation));
        QCOMPARE(node->childCount(), 1);
        // A point bone's end node sits on its head.
        QVERIFY2(kzExpTestNear(node->child(0)->lclTranslation, KZFbxVector4(0, 0, 0)),
                 kzExpTestText(node->child(0)->lclTranslation));
    }

    // Freezing: a subdivision written subdivided, or kept as settings with Post Subdivision (two
    // of them: the larger level); a mesh without modifiers written as it is.
    void freezeSubdivision_data()
    {
        QTest::addColumn<bool>("post");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("level");
        QTest::newRow("frozen") << false << 81 << -1;
        QTest::newRow("post subdivision") << true << 4 << 2;
    }
    void freezeSubdivision()
    {
        QFETCH(bool, post);
        QFETCH(int, points);
        QFETCH(int, level);
        KZMeshNode *mesh = m_doc->addMesh(QStringLiteral("Smooth"));
        makeQuad(mesh);
        auto *first = new KZModSdvNode;
        first->setLevel(1);
        auto *second = new KZModSdvNode;
        second->setLevel(2);
        chain(*m_doc, mesh, {first, second});
        KZMeshNode *plain = m_doc->addMesh(QStringLiteral("Plain"));
        makeQuad(plain);

        KZFbxDocument read;
        QVERIFY(exportAndRead(read, [&](KZExportFBX &w) {
            w.setPostSubdivision(post);
            w.setScale(1.0f);
        }));
        const KZFbxMesh *m = kzExpTestFind(read, mesh->name().toUtf8())->mesh();
        QCOMPARE(int(m->controlPoints.size()), points);
        QCOMPARE(m->displaySubdivisions, level >= 0);
        if (level >= 0)
            QCOMPARE(m->previewDivisionLevels, level);
        QVERIFY(!mesh->isDeleted() && mesh->modifierStack().size() == 2);
        QCOMPARE(int(kzExpTestFind(read, plain->name().toUtf8())->mesh()->controlPoints.size()), 4);
    }

    // Morphs re-baked through a symmetry: the mirrored vertex moves too; a morph that moves
    // nothing gives an empty shape.
    void freezeMorphsThroughSymmetry()
    {
        KZMeshNode *mesh = m_doc->addMesh(QStringLiteral("Half"));
        makeHalfCube(mesh);
        kzExpTestMorph(mesh, QStringLiteral("Up"), {{5, 2.0f, zvm::Vector3(0, 1, 0)}});
        kzExpTestMorph(mesh, QStringLiteral("Still"), {});
        chain(*m_doc, mesh, {new KZModSymNode});
        KZFbxDocument read;
        QVERIFY(exportAndRead(read, [](KZExportFBX &w) { w.setScale(1.0f); }));
        const KZFbxMesh *m = kzExpTestFind(read, mesh->name().toUtf8())->mesh();
        QCOMPARE(int(m->controlPoints.size()), 12);
        const auto blend = m->deformersOf<KZFbxBlendShape>();
        QCOMPARE(int(blend.size()), 1);
        QCOMPARE(int(blend.front()->channels.size()), 2);
        auto movedPoints = [&](const KZFbxShape *shape) {
            QList<double> xs;
            for (std::size_t i = 0; i < m->controlPoints.size(); ++i)
                if (!kzExpTestNear(shape->controlPoints[i], m->controlPoints[i]))
                    xs << shape->controlPoints[i][0];
            std::sort(xs.begin(), xs.end());
            return xs;
        };
        QCOMPARE(blend.front()->channels[0]->targets[0]->name, QByteArray("Up"));
        QCOMPARE(movedPoints(blend.front()->channels[0]->targets[0]), (QList<double>{-1.0, 1.0}));
        QCOMPARE(movedPoints(blend.front()->channels[1]->targets[0]), QList<double>());
    }

    // A morph that changes the chain's vertex slots is left out and counted; one that only moves
    // stays.
    void freezeLeavesOutSlotChangingMorphs()
    {
        KZMeshNode *mesh = m_doc->addMesh(QStringLiteral("Filtered"));
        makeQuad(mesh);
        kzExpTestMorph(mesh, QStringLiteral("Across"), {{2, 3.0f, zvm::Vector3(-1, 0, 0)}});
        kzExpTestMorph(mesh, QStringLiteral("Up"), {{2, 1.0f, zvm::Vector3(0, 1, 0)}});
        chain(*m_doc, mesh, {new KZExpTestFilter});
        KZExportFBX writer;
        writer.setFileFormat(1);
        QVERIFY(writer.exportFile(m_dir->filePath(QStringLiteral("filtered.fbx"))));
        QCOMPARE(writer.leftOutMorphCount(), 1);
    }

    // A bone deform last in the chain: the written mesh keeps its input's weights.
    void freezeKeepsBoneDeformWeights()
    {
        importRig();
        KZMeshNode *body = meshNamed(QStringLiteral("Body"));
        QVERIFY(body);
        // The import binds the skinned mesh with a bone-deform modifier.
        QCOMPARE(body->modifierStack().size(), 1);
        QVERIFY(qobject_cast<KZModBoneDeformNode *>(body->modifierStack().first().modifier));
        KZFbxDocument read;
        QVERIFY(exportAndRead(read, [&](KZExportFBX &w) { w.setBoneContainer(container()); }));
        const KZFbxMesh *m = kzExpTestFind(read, "Body")->mesh();
        QVERIFY(m);
        const auto skins = m->deformersOf<KZFbxSkin>();
        QCOMPARE(int(skins.size()), 1);
        QCOMPARE(int(skins.front()->clusters.size()), 2);
        for (const KZFbxCluster *cluster : skins.front()->clusters) {
            QCOMPARE(int(cluster->indices.size()), 6);
            const double expected = cluster->link->name == "Hips" ? 0.25 : 0.75;
            for (double w : cluster->weights)
                QVERIFY(std::abs(w - expected) < 1e-6);
        }
    }

    // A modifier of the chain that cannot carry the skin: the mesh is written without one, and the
    // status line and the log name it, in FBX and in COLLADA (where the status line also says that
    // the mesh's crease was left out).
    void lostSkinIsNamed_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("FBX") << -1;
        QTest::newRow("COLLADA") << 8;
    }
    void lostSkinIsNamed()
    {
        QFETCH(int, format);
        importRig();
        KZMeshNode *body = meshNamed(QStringLiteral("Body"));
        QVERIFY(body);
        qobject_cast<KZTagMorph *>(body->findTag(N_TAGMORPH))->setDeleted(true);
        body->vertexAt(1)->weight = 0.25f;
        const QString name = format == 8 ? QStringLiteral("bare.dae") : QStringLiteral("bare.fbx");
        KZExportFBX writer;
        writer.setBoneContainer(container());
        writer.setFileFormat(format);
        writer.setVersion("FBX201900");
        // The bone deform alone carries the skin: nothing is said of it.
        {
            kztest::MessageCatcher quiet;
            QVERIFY(writer.exportFile(m_dir->filePath(name)));
            QVERIFY2(!quiet.contains(QStringLiteral("skin")), qPrintable(quiet.lines().join(QLatin1Char('\n'))));
        }
        chain(*m_doc, body, {new KZExpTestBare});
        QCOMPARE(body->modifierStack().size(), 2);
        kztest::MessageCatcher log;
        QVERIFY(writer.exportFile(m_dir->filePath(name)));
        const QString note = name + QStringLiteral(": the skin of \"Body\" was left out: a modifier of its chain does "
                                                   "not carry bone weights.");
        QVERIFY2(m_doc->status().contains(note), qPrintable(m_doc->status()));
        QVERIFY2(log.contains(note), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(m_doc->status().contains(QStringLiteral("no creases")), format == 8);
    }

    // A round trip: export, import at the inverse scale, and compare vertices, faces, materials,
    // weights and morph offsets; Assimp reads the same file.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("format");
        QTest::newRow("binary 7.4") << QByteArray("FBX201400") << -1;
        QTest::newRow("binary 7.5") << QByteArray("FBX201900") << -1;
        QTest::newRow("ascii 7.5") << QByteArray("FBX201900") << 1;
    }
    void roundTrip()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, format);
        importRig();
        KZMeshNode *body = meshNamed(QStringLiteral("Body"));
        QVERIFY(body);
        body->vertexAt(1)->weight = 0.25f;
        struct Snapshot
        {
            QVector<zvm::Vector3> positions;
            QVector<QVector<int>> faces;
            QStringList shaders;
            QMap<QString, float> weights;
            QMap<int, zvm::Vector3> morph;
        };
        auto snapshot = [this](KZMeshNode *mesh) {
            Snapshot s;
            for (const KZVertex *v : mesh->vertices())
                if (v)
                    s.positions << v->position;
            for (const KZFace *f : mesh->faces()) {
                if (!f)
                    continue;
                QVector<int> corners;
                for (int c = 0; c < f->cornerCount; ++c)
                    corners << f->vertexIndices[c];
                s.faces << corners;
                KZShaderNode *shader = m_doc->project()->shader(f->shaderIndex);
                s.shaders << (shader ? shader->name() : QString());
            }
            auto *tag = qobject_cast<KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT));
            for (int i = 0; tag && i < tag->entryCount(); ++i)
                s.weights.insert(QString::number(tag->entryAt(i).index) + tag->entryAt(i).bone->name(),
                                 tag->entryAt(i).weight);
            auto *morphs = qobject_cast<KZTagMorph *>(mesh->findTag(N_TAGMORPH));
            for (const KZMorph *morph : morphs->liveMorphs())
                for (const KZMorphOffset &o : morph->offsets())
                    if (o.length > 1e-6f)
                        s.morph.insert(o.index, o.direction * o.length);
            return s;
        };
        const Snapshot before = snapshot(body);
        auto heads = [this]() {
            QMap<QString, zvm::Vector3> out;
            for (const KZBone *b : container()->hierarchy())
                if (!out.contains(b->name()))
                    out.insert(b->name(), b->translation);
            return out;
        };
        const QMap<QString, zvm::Vector3> headsBefore = heads();
        const QString path = m_dir->filePath(QStringLiteral("trip.fbx"));
        {
            KZExportFBX writer;
            writer.setBoneContainer(container());
            writer.setScale(0.1f);
            writer.setVersion(version);
            writer.setFileFormat(format);
            QVERIFY(writer.exportFile(path));
        }
        m_doc.reset();
        m_doc = std::make_unique<Document>(Headless);
        KZImportFBX reader;
        reader.setScale(10.0f);
        QVERIFY(reader.importFile(path));
        KZMeshNode *again = meshNamed(QStringLiteral("Body"));
        QVERIFY(again);
        const Snapshot after = snapshot(again);
        QCOMPARE(after.positions.size(), before.positions.size());
        for (int i = 0; i < before.positions.size(); ++i)
            QVERIFY2(kztest::near(after.positions[i], before.positions[i], 1e-3f), qPrintable(QString::number(i)));
        QCOMPARE(after.faces, before.faces);
        QCOMPARE(after.shaders, before.shaders);
        QCOMPARE(after.weights.keys(), before.weights.keys());
        for (const QString &key : before.weights.keys())
            QVERIFY(std::abs(after.weights.value(key) - before.weights.value(key)) < 1e-5f);
        QCOMPARE(after.morph.keys(), before.morph.keys());
        for (int key : before.morph.keys())
            QVERIFY(kztest::near(after.morph.value(key), before.morph.value(key), 1e-3f));
        QCOMPARE(again->vertexAt(1)->weight, 0.25f);
        // The bones come back where they were, placed from the clusters' matrices.
        const QMap<QString, zvm::Vector3> headsAfter = heads();
        for (const QString &name : headsBefore.keys())
            QVERIFY2(kztest::near(headsAfter.value(name), headsBefore.value(name), 1e-3f), qPrintable(name));

        // Assimp reads the file: the tree, the triangles, the weights and the blend shape.
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(path.toStdString(), aiProcess_Triangulate);
        QVERIFY2(scene, importer.GetErrorString());
        QVERIFY(scene->mRootNode->FindNode("Body"));
        QVERIFY(scene->mRootNode->FindNode("Spine"));
        // One mesh per material.
        QCOMPARE(int(scene->mNumMeshes), 2);
        unsigned triangles = 0;
        for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
            triangles += scene->mMeshes[i]->mNumFaces;
            QCOMPARE(int(scene->mMeshes[i]->mNumBones), 2);
            QCOMPARE(int(scene->mMeshes[i]->mNumAnimMeshes), 1);
        }
        QCOMPARE(triangles, 4u);
    }

    // COLLADA through the Assimp bridge. The morph "Raise" becomes a morph controller per part of
    // the mesh (one per material), skinned or not: its source is the geometry the scene shows (a
    // part without skin is shown through the morph), its one target a copy of it with the raised
    // point's corner moved, by 0.5 in the node's frame or by 1 in the world (a skin's points are
    // written in the world; the node is scaled by 2). COLLADA has no creases: the status line says
    // they were left out. Without morphs Assimp reads the tree, meshes, materials and skin (its
    // 5.2 reader refuses every morph controller, so it cannot read the others).
    void collada_data()
    {
        QTest::addColumn<bool>("skinned");
        QTest::addColumn<bool>("morph");
        QTest::addColumn<float>("raised");
        QTest::newRow("skinned") << true << true << 1.0f;
        QTest::newRow("without skin") << false << true << 0.5f;
        QTest::newRow("skinned, no morph") << true << false << 0.0f;
    }
    void collada()
    {
        QFETCH(bool, skinned);
        QFETCH(bool, morph);
        QFETCH(float, raised);
        importRig();
        KZMeshNode *body = meshNamed(QStringLiteral("Body"));
        QVERIFY(body);
        body->vertexAt(1)->weight = 0.25f;
        if (!morph)
            qobject_cast<KZTagMorph *>(body->findTag(N_TAGMORPH))->setDeleted(true);
        const QString path = m_dir->filePath(QStringLiteral("scene.dae"));
        KZExportFBX writer;
        if (skinned)
            writer.setBoneContainer(container());
        writer.setFileFormat(8);
        writer.setVersion("FBX201900");
        QVERIFY(writer.exportFile(path));
        QVERIFY2(m_doc->status().contains(QStringLiteral("no creases")), qPrintable(m_doc->status()));

        // The file's geometries (their positions), the morphs and what the scene shows.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QHash<QString, QVector<float>> positionsOf;
        QHash<QString, QString> morphOf;         // controller -> its morph's source geometry
        QHash<QString, QStringList> targetsOf;   // controller -> target geometries
        QStringList shown;                       // instanced geometries and controllers, and skins' sources
        QString geometry, controller;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const QXmlStreamAttributes at = xml.attributes();
            if (xml.name() == QLatin1String("geometry"))
                geometry = at.value(QLatin1String("id")).toString();
            else if (xml.name() == QLatin1String("controller"))
                controller = at.value(QLatin1String("id")).toString();
            else if (xml.name() == QLatin1String("float_array") && at.value(QLatin1String("id")).endsWith(QLatin1String("-positions-array")))
                for (const QString &v : xml.readElementText().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    positionsOf[geometry] << v.toFloat();
            else if (xml.name() == QLatin1String("morph"))
                morphOf.insert(controller, at.value(QLatin1String("source")).toString());
            else if (xml.name() == QLatin1String("IDREF_array"))
                targetsOf.insert(controller, xml.readElementText().split(QLatin1Char(' '), Qt::SkipEmptyParts));
            else if (xml.name() == QLatin1String("skin"))
                shown << at.value(QLatin1String("source")).toString();
            else if (xml.name() == QLatin1String("instance_geometry") || xml.name() == QLatin1String("instance_controller"))
                shown << at.value(QLatin1String("url")).toString();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(morphOf.size(), morph ? 2 : 0);
        for (auto it = morphOf.cbegin(); it != morphOf.cend(); ++it) {
            const QString base = it.value().mid(1);
            QVERIFY2(it.value().startsWith(QLatin1Char('#')) && positionsOf.contains(base), qPrintable(it.value()));
            QVERIFY2(shown.contains(QLatin1Char('#') + (skinned ? base : it.key())), qPrintable(shown.join(QLatin1Char(' '))));
            QCOMPARE(targetsOf.value(it.key()).size(), 1);
            const QVector<float> from = positionsOf.value(base);
            const QVector<float> to = positionsOf.value(targetsOf.value(it.key()).first());
            QCOMPARE(to.size(), from.size());
            int moved = 0;
            for (int v = 0; v + 2 < from.size(); v += 3) {
                const float d = std::hypot(to[v] - from[v], to[v + 1] - from[v + 1], to[v + 2] - from[v + 2]);
                QVERIFY2(d < 1e-4f || std::abs(d - raised) < 1e-4f, qPrintable(QString::number(d)));
                moved += d > 1e-4f ? 1 : 0;
            }
            QCOMPARE(moved, 1); // the corner of the raised point in this part's one quad
        }
        if (morph) {
            // The import reads the file back without the morphs (Assimp's reader refuses them),
            // saying so in the status line, with the mesh where it was. The file counts in metres:
            // written at scale 1, the scene's units come back as metres, 100 times as large.
            const zvm::Vector3 corner = body->vertexPosition(0) * 100.0f;
            m_doc.reset();
            m_doc = std::make_unique<Document>(Headless);
            KZImportFBX reader;
            QVERIFY2(reader.importFile(path), qPrintable(reader.errorString()));
            QVERIFY2(m_doc->status().contains(QStringLiteral("morphs were left out")), qPrintable(m_doc->status() + QStringLiteral(" / ") + reader.errorString()));
            QList<KZMeshNode *> parts;
            for (KZMeshNode *m : m_doc->project()->meshes())
                if (!m->isDeleted())
                    parts << m;
            QCOMPARE(parts.size(), 2);
            bool found = false;
            for (KZMeshNode *m : parts)
                for (int v = 0; v < m->vertexCount(); ++v)
                    found = found || kztest::near(m->vertexPosition(v), corner, 1e-1f);
            QVERIFY(found);
            return;
        }
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(path.toStdString(), 0);
        QVERIFY2(scene, importer.GetErrorString());
        QVERIFY(scene->mRootNode->FindNode("Spine"));
        QVERIFY(scene->mNumMaterials >= 2);
        QCOMPARE(int(scene->mNumMeshes), 2);
        for (unsigned i = 0; i < scene->mNumMeshes; ++i)
            QCOMPARE(int(scene->mMeshes[i]->mNumBones), 2);
    }

    // A skin's bones that hold no weight are joints of the COLLADA skin all the same: the tower's
    // root bone, weighted nowhere, is a joint node and named in the skin's joint list.
    void colladaKeepsUnweightedBones()
    {
        KZBoneContainer *rig = nullptr;
        KZMeshNode *tower = kzrigtest::buildTower(*m_doc, &rig);
        // Without its morph, which Assimp's COLLADA reader refuses.
        qobject_cast<KZTagMorph *>(tower->findTag(N_TAGMORPH))->setDeleted(true);
        const QString path = m_dir->filePath(QStringLiteral("tower.dae"));
        KZExportFBX writer;
        writer.setBoneContainer(rig);
        writer.setFileFormat(8);
        writer.setVersion("FBX201900");
        writer.setScale(0.01f);
        QVERIFY(writer.exportFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QMap<QString, QString> typeOf;
        QStringList joints;
        bool inJoints = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("node"))
                typeOf.insert(xml.attributes().value(QLatin1String("name")).toString(),
                              xml.attributes().value(QLatin1String("type")).toString());
            if (xml.isStartElement() && xml.name() == QLatin1String("source"))
                inJoints = xml.attributes().value(QLatin1String("id")).endsWith(QLatin1String("-skin-joints"));
            if (xml.isStartElement() && xml.name() == QLatin1String("Name_array") && inJoints)
                joints = xml.readElementText().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(typeOf.value(QStringLiteral("Root")), QStringLiteral("JOINT"));
        QCOMPARE(typeOf.value(QStringLiteral("Top")), QStringLiteral("JOINT"));
        QVERIFY2(joints.contains(QStringLiteral("Root")) && joints.contains(QStringLiteral("Top")),
                 qPrintable(joints.join(QLatin1Char(' '))));
        // Assimp reads it with the tower's points where they were (in metres): the skin's node
        // stands at the identity below the root, which turns the file's z up to y up.
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(path.toStdString(), 0);
        QVERIFY2(scene && scene->mNumMeshes == 1, importer.GetErrorString());
        float lo = 1e9f, hi = -1e9f;
        for (unsigned v = 0; v < scene->mMeshes[0]->mNumVertices; ++v) {
            const aiVector3D p = scene->mRootNode->mTransformation * scene->mMeshes[0]->mVertices[v];
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
        QVERIFY2(std::abs(lo) < 1e-4f && std::abs(hi - 2.0f) < 1e-4f, qPrintable(QStringLiteral("%1 .. %2").arg(lo).arg(hi)));
    }

    // Every bone's node has its y axis along the bone, as other tools draw a bone: along its own
    // tail, with children or without (the arm's child hand lies off its tail: the arm still points
    // along its tail, not at the hand); a point bone without children along its parent. The node
    // stands on the bone's head, a bone keeps its roll (the x axis), and a tail-end node stands on
    // the tail.
    void bonesPointAlongTheLimb_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("FBX") << int(KZFbxExporter::BinaryFbx);
        QTest::newRow("COLLADA") << int(KZFbxExporter::Collada);
    }
    void bonesPointAlongTheLimb()
    {
        QFETCH(int, format);
        using kzrigtest::addLimb;
        auto *rig = new KZBoneContainer;
        m_doc->project()->addNode(rig);
        rig->setName(QStringLiteral("Rig"));
        KZBone *hips = addLimb(rig, QStringLiteral("Hips"), zvm::Vector3(0, 0, 0), zvm::Vector3(0, 100, 0));
        KZBone *spine = addLimb(rig, QStringLiteral("Spine"), zvm::Vector3(0, 100, 0), zvm::Vector3(0, 150, 50), hips);
        KZBone *head = addLimb(rig, QStringLiteral("Head"), zvm::Vector3(0, 150, 50), zvm::Vector3(0, 150, 50), spine);
        KZBone *arm = addLimb(rig, QStringLiteral("Arm"), zvm::Vector3(30, 100, 0), zvm::Vector3(80, 100, 0), hips);
        KZBone *hand = addLimb(rig, QStringLiteral("Hand"), zvm::Vector3(100, 90, 0), zvm::Vector3(120, 90, 0), arm);
        QVERIFY(kztest::near(spine->restTail(), zvm::Vector3(0, 150, 50), 1e-3f));
        QCOMPARE(hips->children.size(), 2);
        // A skin on every bone, so that COLLADA writes them all as joints.
        KZMeshNode *mesh = m_doc->addMesh(QStringLiteral("Skin"));
        makeQuad(mesh);
        KZTagBoneWeight *weights = addWeights(mesh);
        for (KZBone *bone : {hips, spine, head, arm, hand})
            weights->addWeight({0, 0.2f, bone});
        const QString path = m_dir->filePath(format == KZFbxExporter::Collada ? QStringLiteral("rig.dae") : QStringLiteral("rig.fbx"));
        {
            KZExportFBX writer;
            writer.setBoneContainer(rig);
            writer.setFileFormat(format);
            writer.setVersion("FBX201900");
            writer.setScale(1.0f);
            writer.setTailEnd(2);
            QVERIFY(writer.exportFile(path));
        }
        // World matrices of the bone nodes by name: from the FBX layer, or Assimp's COLLADA reader.
        QHash<QString, KZFbxMatrix> worldOf;
        if (format == KZFbxExporter::Collada) {
            Assimp::Importer importer;
            const aiScene *scene = importer.ReadFile(path.toStdString(), 0);
            QVERIFY2(scene, importer.GetErrorString());
            for (const char *name : {"Hips", "Spine", "Head", "Arm", "Hand"}) {
                const aiNode *node = scene->mRootNode->FindNode(name);
                QVERIFY2(node, name);
                aiMatrix4x4 m;
                for (const aiNode *n = node; n; n = n->mParent)
                    m = n->mTransformation * m;
                KZFbxMatrix w;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        w(r, c) = double(m[r][c]);
                worldOf.insert(QString::fromLatin1(name), w);
            }
        } else {
            KZFbxDocument read;
            KZFbxImporter importer;
            QVERIFY(importer.initialize(path, 0) && importer.import(read));
            for (const char *name : {"Hips", "Spine", "Head", "Arm", "Hand"}) {
                const KZFbxNode *node = kzExpTestFind(read, name);
                QVERIFY2(node && node->skeleton(), name);
                worldOf.insert(QString::fromLatin1(name), node->evaluateGlobalTransform());
            }
            // The tail-end nodes: on the hand's tail, and on the point bone's head.
            const KZFbxNode *handEnd = kzExpTestFind(read, "Hand")->childCount() == 1 ? kzExpTestFind(read, "Hand")->child(0) : nullptr;
            QVERIFY(handEnd);
            QVERIFY2(kzExpTestNear(handEnd->lclTranslation, KZFbxVector4(0, 20, 0), 1e-4), kzExpTestText(handEnd->lclTranslation));
            QCOMPARE(kzExpTestFind(read, "Head")->childCount(), 1);
            QVERIFY(kzExpTestNear(kzExpTestFind(read, "Head")->child(0)->lclTranslation, KZFbxVector4(0, 0, 0), 1e-4));
        }
        // Scene directions in file terms: z mirrored.
        auto file = [](const zvm::Vector3 &v) { return KZFbxVector4(v.x, v.y, -v.z); };
        auto unit = [](const zvm::Vector3 &v) { return v * (1.0f / v.length()); };
        const struct
        {
            KZBone *bone;
            zvm::Vector3 along;
        } expected[] = {
            {hips, zvm::Vector3(0, 1, 0)},                         // at Spine, the child on its tail
            {spine, unit(zvm::Vector3(0, 50, 50))},                // at Head, its only child
            {head, unit(zvm::Vector3(0, 50, 50))},                 // a point: along Spine
            {arm, zvm::Vector3(1, 0, 0)},                          // its own tail, Hand off it
            {hand, zvm::Vector3(1, 0, 0)},                         // its own tail
        };
        for (const auto &e : expected) {
            const KZFbxMatrix w = worldOf.value(e.bone->name());
            const KZFbxVector4 y = kzfbxUnitColumn(w, 1);
            QVERIFY2(kzExpTestNear(y, file(e.along), 1e-4), qPrintable(e.bone->name() + QStringLiteral(": ") + kzExpTestText(y)));
            QVERIFY2(kzExpTestNear(w.getT(), file(e.bone->restHead()), 1e-3), qPrintable(e.bone->name()));
        }
        // Hips points along its own tail: its roll is the bone's own.
        zvm::Vector3 x(1, 0, 0);
        x.mul(hips->rotation);
        QVERIFY2(kzExpTestNear(kzfbxUnitColumn(worldOf.value(QStringLiteral("Hips")), 0), file(x), 1e-4),
                 kzExpTestText(kzfbxUnitColumn(worldOf.value(QStringLiteral("Hips")), 0)));
    }

    // A leaf bone's end node stands on its tail for both kinds of end node: the hand from
    // (100, 90, 0) to (120, 90, 0) under an arm that points up (so the hand's node is turned
    // against the arm's) ends at (120, 90, 0) in the world; a point bone's end node sits on its head.
    void tailEndStandsOnTheTail_data()
    {
        QTest::addColumn<int>("tailEnd");
        QTest::newRow("none") << 0;
        QTest::newRow("null node") << 1;
        QTest::newRow("skeleton") << 2;
    }
    void tailEndStandsOnTheTail()
    {
        QFETCH(int, tailEnd);
        using kzrigtest::addLimb;
        auto *rig = new KZBoneContainer;
        m_doc->project()->addNode(rig);
        rig->setName(QStringLiteral("Rig"));
        KZBone *arm = addLimb(rig, QStringLiteral("Arm"), zvm::Vector3(30, 100, 0), zvm::Vector3(30, 150, 0));
        addLimb(rig, QStringLiteral("Hand"), zvm::Vector3(100, 90, 0), zvm::Vector3(120, 90, 0), arm);
        addLimb(rig, QStringLiteral("Point"), zvm::Vector3(30, 120, 10), zvm::Vector3(30, 120, 10), arm);
        KZFbxDocument read;
        QVERIFY(exportAndRead(read, [&](KZExportFBX &w) {
            w.setBoneContainer(rig);
            w.setTailEnd(tailEnd);
            w.setScale(1.0f);
        }));
        const struct
        {
            const char *bone;
            KZFbxVector4 end; // in file terms: z mirrored
        } leaves[] = {{"Hand", KZFbxVector4(120, 90, 0)}, {"Point", KZFbxVector4(30, 120, -10)}};
        for (const auto &leaf : leaves) {
            const KZFbxNode *bone = kzExpTestFind(read, leaf.bone);
            QVERIFY2(bone && bone->skeleton(), leaf.bone);
            QCOMPARE(bone->childCount(), tailEnd == 0 ? 0 : 1);
            if (tailEnd == 0)
                continue;
            const KZFbxNode *end = bone->child(0);
            QVERIFY(tailEnd == 1 ? end->null() != nullptr : end->skeleton() != nullptr);
            const KZFbxVector4 at = end->evaluateGlobalTransform().getT();
            QVERIFY2(kzExpTestNear(at, leaf.end, 1e-3), qPrintable(QByteArray(leaf.bone) + ": " + kzExpTestText(at)));
        }
    }

    // COLLADA keeps each mesh whole: every point is written once, and the corners name their point,
    // normal and UV through inputs of their own. The cube has 8 positions, its corners the face's
    // normal and their own UVs; the rig's parts (one per material) their own points, with the skin
    // weighting each position once and the morph target as many positions as its base. Names that
    // are no XML ids (a space, '&', '<', Japanese) come through: the skin's joint list names the
    // nodes' sids, and the nodes and geometries carry the names themselves.
    void colladaKeepsMeshesWhole_data()
    {
        QTest::addColumn<bool>("normals");
        QTest::addColumn<bool>("uvs");
        QTest::newRow("normals and UVs") << true << true;
        QTest::newRow("normals") << true << false;
        QTest::newRow("UVs") << false << true;
        QTest::newRow("points only") << false << false;
    }
    void colladaKeepsMeshesWhole()
    {
        QFETCH(bool, normals);
        QFETCH(bool, uvs);
        // A name as model files have them: not a valid XML id.
        KZMeshNode *cube = m_doc->addMesh(QString::fromUtf8("\xe7\xab\x8b\xe6\x96\xb9 & <1>"));
        makeCube(cube);
        for (int f = 0; f < cube->faceCount(); ++f) {
            const zvm::Vector2 uvs[4] = {zvm::Vector2(0.25f * f, 0), zvm::Vector2(0.25f * f, 0.5f),
                                         zvm::Vector2(0.25f * f + 0.25f, 0.5f), zvm::Vector2(0.25f * f + 0.25f, 0)};
            cube->setFaceUVs(f, uvs);
        }
        cube->updateNormals(KZMeshNode::DirtyAll);
        importRig();
        const QString spine = QString::fromUtf8("Spine \xe9\xaa\xa8 &");
        for (KZBone *bone : container()->hierarchy())
            if (bone->name() == QLatin1String("Spine"))
                bone->setName(spine);
        const QString path = m_dir->filePath(QStringLiteral("whole.dae"));
        {
            KZExportFBX writer;
            writer.setBoneContainer(container());
            writer.setFileFormat(8);
            writer.setVersion("FBX201900");
            writer.setNormals(normals);
            writer.setUVs(uvs);
            QVERIFY(writer.exportFile(path));
        }
        const KZExpTestDae dae(path);
        QVERIFY2(dae.error.isEmpty(), qPrintable(dae.error));
        const QString cubeId = dae.idOfName.value(cube->name());
        QVERIFY2(dae.geometries.contains(cubeId), qPrintable(QStringList(dae.geometries.keys()).join(QLatin1Char(' '))));
        const KZExpTestGeometry &g = dae.geometries[cubeId];
        QCOMPARE(g.positions, 8);
        QVERIFY(g.inputs.contains(QStringLiteral("VERTEX")));
        QCOMPARE(g.inputs.contains(QStringLiteral("NORMAL")), normals);
        QCOMPARE(g.inputs.contains(QStringLiteral("TEXCOORD")), uvs);
        const int stride = 1 + int(normals) + int(uvs);
        QCOMPARE(g.stride(), stride);
        QCOMPARE(g.counts, QVector<int>(6, 4));
        QCOMPARE(g.indices.size(), 24 * stride);
        const QVector<float> normalValues = g.arrays.value(g.inputs.value(QStringLiteral("NORMAL")).first);
        const QVector<float> uvValues = g.arrays.value(g.inputs.value(QStringLiteral("TEXCOORD")).first);
        QSet<int> used;
        for (int f = 0; f < 6; ++f) {
            const KZFace *face = cube->faceAt(f);
            for (int c = 0; c < 4; ++c) {
                const int *corner = g.indices.constData() + (4 * f + c) * stride;
                const int vertex = corner[g.inputs[QStringLiteral("VERTEX")].second];
                QVERIFY(vertex >= 0 && vertex < 8);
                used.insert(vertex);
                // In file terms: z mirrored, v flipped.
                if (normals) {
                    const int normal = corner[g.inputs[QStringLiteral("NORMAL")].second];
                    QVERIFY(normal >= 0 && 3 * normal + 2 < normalValues.size());
                    const float *n = normalValues.constData() + 3 * normal;
                    QVERIFY2(kztest::near(zvm::Vector3(n[0], n[1], -n[2]), face->normals[c], 1e-4f),
                             qPrintable(QStringLiteral("face %1 corner %2").arg(f).arg(c)));
                }
                if (uvs) {
                    const int uv = corner[g.inputs[QStringLiteral("TEXCOORD")].second];
                    QVERIFY(uv >= 0 && 2 * uv + 1 < uvValues.size());
                    QVERIFY(std::abs(uvValues[2 * uv] - face->uvs[c].x) < 1e-5f
                            && std::abs(uvValues[2 * uv + 1] - (1.0f - face->uvs[c].y)) < 1e-5f);
                }
            }
        }
        QCOMPARE(used.size(), 8);
        // The rig's body: two parts of 4 points each, weighted per position, and its morph targets.
        int parts = 0;
        for (auto it = dae.geometries.cbegin(); it != dae.geometries.cend(); ++it) {
            if (!dae.weightedOf.contains(it.key()))
                continue;
            ++parts;
            QCOMPARE(it.value().positions, 4);
            QCOMPARE(dae.weightedOf.value(it.key()), 4);
        }
        QCOMPARE(parts, 2);
        QVERIFY(dae.nodeNames.contains(spine));
        QVERIFY(!dae.joints.isEmpty());
        for (const QString &joint : dae.joints)
            QVERIFY2(dae.sids.contains(joint), qPrintable(joint));
    }

    // A mesh without a material is written with the default material's colours (the colours the
    // program draws it in), not with an empty material or another mesh's: alone in the document,
    // and beside a mesh with a material of its own.
    void colladaDefaultMaterial_data()
    {
        QTest::addColumn<bool>("otherMaterial");
        QTest::newRow("alone") << false;
        QTest::newRow("beside a material") << true;
    }
    void colladaDefaultMaterial()
    {
        QFETCH(bool, otherMaterial);
        KZMeshNode *plain = m_doc->addMesh(QStringLiteral("Plain"));
        makeQuad(plain);
        if (otherMaterial) {
            KZBasicShaderNode *red = kzExpTestShader(m_doc->project(), QStringLiteral("Red"), 20);
            red->diffuse = QColor(255, 0, 0);
            KZMeshNode *painted = m_doc->addMesh(QStringLiteral("Painted"));
            makeQuad(painted);
            painted->faceAt(0)->shaderIndex = m_doc->project()->shaderIndex(red);
        }
        const QString path = m_dir->filePath(QStringLiteral("plain.dae"));
        {
            KZExportFBX writer;
            writer.setFileFormat(8);
            writer.setVersion("FBX201900");
            QVERIFY(writer.exportFile(path));
        }
        const auto *preset = qobject_cast<const KZBasicShaderNode *>(m_doc->project()->shader(-1));
        const QColor expected = preset ? preset->diffuse : KZBasicShaderNode().diffuse;
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(path.toStdString(), 0);
        QVERIFY2(scene, importer.GetErrorString());
        const aiNode *node = scene->mRootNode->FindNode(plain->name().toStdString().c_str());
        QVERIFY(node && node->mNumMeshes == 1);
        const aiMaterial *material = scene->mMaterials[scene->mMeshes[node->mMeshes[0]]->mMaterialIndex];
        aiColor3D diffuse(0, 0, 0);
        QVERIFY(material->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS);
        QVERIFY2(std::abs(diffuse.r - float(expected.redF())) < 1e-3f && std::abs(diffuse.g - float(expected.greenF())) < 1e-3f
                     && std::abs(diffuse.b - float(expected.blueF())) < 1e-3f,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(double(diffuse.r)).arg(double(diffuse.g)).arg(double(diffuse.b))));
    }

    // A refused folder and a write that fails part-way keep an existing file byte for byte and
    // show the layer's error.
    void failuresKeepTheFile_data()
    {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("read-only folder") << true;
        QTest::newRow("write fails after 100 bytes") << false;
    }
    void failuresKeepTheFile()
    {
        QFETCH(bool, readOnlyFolder);
        makeQuad(m_doc->addMesh());
        const QString folder = m_dir->filePath(QStringLiteral("sub"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/kept.fbx");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("original bytes");
        }
        if (readOnlyFolder)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        KZExportFBX writer;
        if (!readOnlyFolder)
            writer.setWriteLimit(100);
        const bool writable = QFileInfo(folder).isWritable();
        const bool written = writer.exportFile(path);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (readOnlyFolder && writable)
            QSKIP("running as a user that writes anywhere");
        QVERIFY(!written);
        QVERIFY(!writer.errorString().isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("original bytes"));
    }
};

KZ_TEST(tst_KZExportFBX)
#include "tst_kzexportfbx.moc"
