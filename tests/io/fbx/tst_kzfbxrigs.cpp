// Rigs as other tools read them: the skin clusters' matrices in the file, the skeleton's root
// without a pivot turn, a skinned mesh's place in COLLADA, bones imported where the skin was bound
// to them, posing an imported rig, and (with Blender installed) Blender reading our FBX and COLLADA
// of a rig with the mesh on its bones.

#include "kznear.h"
#include "kzrigfixture.h"
#include "kzscenefixture.h"
#include "kzblender.h"
#include "kztest.h"
#include "modifiers/kzmodfixtures.h"

#include "edit/kzeditpose.h"
#include "io/fbx/kzexportfbx.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzfbxrecord.h"
#include "io/fbx/kzimportfbx.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodsdvnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kzshadernode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numeric>

using namespace kzscene;

namespace {

const char *const kzRigsAssimpRod = "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx";

double kzRigsApart(const KZFbxMatrix &a, const KZFbxMatrix &b)
{
    double worst = 0.0;
    for (int i = 0; i < 16; ++i)
        worst = std::max(worst, std::abs(a.data()[i] - b.data()[i]));
    return worst;
}

KZFbxMatrix kzRigsMatrix(const KZFbxRecord &r, const char *key)
{
    const KZFbxRecord *m = r.child(key);
    std::vector<double> v;
    if (!m || m->properties.empty() || !m->properties[0].toDoubles(v) || v.size() != 16)
        return KZFbxMatrix();
    std::array<double, 16> a;
    std::copy(v.begin(), v.end(), a.begin());
    return KZFbxMatrix(a);
}

KZFbxNode *kzRigsBoneNode(KZFbxDocument &doc, const QByteArray &name, KZFbxNode *parent)
{
    KZFbxNode *node = doc.create<KZFbxNode>(name);
    auto *attribute = doc.create<KZFbxSkeleton>(name);
    attribute->skeletonType = KZFbxSkeleton::SkeletonType::LimbNode;
    node->setNodeAttribute(attribute);
    parent->addChild(node);
    return node;
}

QString kzRigsText(const zvm::Vector3 &v)
{
    return QStringLiteral("(%1, %2, %3)").arg(double(v.x)).arg(double(v.y)).arg(double(v.z));
}

// A rod of rings along FBX x from 0 to 30 (eight points per ring, one ring every 2.5), skinned to
// the chain Root (0) > Mid (10) > Tip (20) > TipEnd (25, no weights), the weights shared between
// the two bones nearest each ring. The skin is bound with the chain straight along x; the nodes
// stand bent (Mid turned 60 degrees about z, Tip 30), as a file saved in another pose has them.
// Side, a bone below Root without weights, is in the bind pose only (at (0, 5, 0)). The mesh node
// is scaled by (1.25, 1, 1) and moved by (1, 0, 0): its points span 0 .. 24 in its own frame.
void kzRigsBentRod(KZFbxDocument &doc)
{
    KZFbxNode *root = kzRigsBoneNode(doc, "Root", doc.rootNode());
    KZFbxNode *mid = kzRigsBoneNode(doc, "Mid", root);
    KZFbxNode *tip = kzRigsBoneNode(doc, "Tip", mid);
    KZFbxNode *end = kzRigsBoneNode(doc, "TipEnd", tip);
    KZFbxNode *side = kzRigsBoneNode(doc, "Side", root);
    mid->lclTranslation = KZFbxVector4(10, 0, 0);
    tip->lclTranslation = KZFbxVector4(10, 0, 0);
    end->lclTranslation = KZFbxVector4(5, 0, 0);
    side->lclTranslation = KZFbxVector4(0, 7, 0);
    // The binding matrices: the chain straight, before the nodes were turned.
    const KZFbxMatrix bindRoot = root->evaluateGlobalTransform();
    const KZFbxMatrix bindMid = mid->evaluateGlobalTransform();
    const KZFbxMatrix bindTip = tip->evaluateGlobalTransform();
    mid->lclRotation = KZFbxVector4(0, 0, 60);
    tip->lclRotation = KZFbxVector4(0, 0, 30);

    KZFbxNode *rod = doc.create<KZFbxNode>("Rod");
    rod->lclTranslation = KZFbxVector4(1, 0, 0);
    rod->lclScaling = KZFbxVector4(1.25, 1, 1);
    doc.rootNode()->addChild(rod);
    auto *mesh = doc.create<KZFbxMesh>("Rod");
    rod->setNodeAttribute(mesh);
    const int rings = 13, around = 8;
    for (int r = 0; r < rings; ++r)
        for (int k = 0; k < around; ++k) {
            const double a = 2.0 * M_PI * k / around;
            mesh->controlPoints.emplace_back((r * 2.5 - 1.0) / 1.25, std::cos(a), std::sin(a), 1.0);
        }
    for (int r = 0; r + 1 < rings; ++r)
        for (int k = 0; k < around; ++k) {
            mesh->beginPolygon();
            for (int c : {r * around + k, r * around + (k + 1) % around, (r + 1) * around + (k + 1) % around,
                          (r + 1) * around + k})
                mesh->addPolygon(c);
            mesh->endPolygon();
        }
    const KZFbxMatrix meshGlobal = rod->evaluateGlobalTransform();
    auto *skin = doc.create<KZFbxSkin>();
    const KZFbxNode *bones[3] = {root, mid, tip};
    const KZFbxMatrix binds[3] = {bindRoot, bindMid, bindTip};
    for (int b = 0; b < 3; ++b) {
        auto *cluster = doc.create<KZFbxCluster>();
        cluster->link = const_cast<KZFbxNode *>(bones[b]);
        cluster->transform = meshGlobal;
        cluster->transformLink = binds[b];
        for (int r = 0; r < rings; ++r) {
            const double x = r * 2.5;
            // Shares of the two bones around x: full on a bone's head, fading to the next.
            const double at = std::min(x / 10.0, 2.0);
            const double w = std::max(0.0, 1.0 - std::abs(at - b));
            if (w > 0.0)
                for (int k = 0; k < around; ++k)
                    cluster->addControlPointIndex(r * around + k, w);
        }
        skin->addCluster(cluster);
    }
    mesh->addDeformer(skin);
    auto *pose = doc.create<KZFbxPose>("BindPose");
    pose->bindPose = true;
    KZFbxMatrix sideBind;
    sideBind.setT(KZFbxVector4(0, 5, 0));
    pose->add(side, sideBind);
    pose->add(rod, meshGlobal);
    doc.addPose(pose);
}

// What Blender finds in each file it imports (one Blender run for them all): per file the bounds
// of the meshes' points at rest, per bone its head, tail and parent, in world terms, per shape
// key how many points it moves and how far at most, the meshes' vertices and loose parts (pieces
// joined by no edge) in all, and the base colour of the first mesh's first material.
const char *const kzRigsMeasureScript = R"PY(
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
    arms = [o for o in bpy.data.objects if o.type == 'ARMATURE']
    for a in arms:
        a.data.pose_position = 'REST'
    bpy.context.view_layer.update()
    dg = bpy.context.evaluated_depsgraph_get()
    pts = []
    for o in bpy.data.objects:
        if o.type != 'MESH':
            continue
        e = o.evaluated_get(dg)
        m = e.to_mesh()
        pts += [e.matrix_world @ v.co for v in m.vertices]
        e.to_mesh_clear()
    bones = {}
    for a in arms:
        for b in a.data.bones:
            bones[b.name] = {'head': list(a.matrix_world @ b.head_local), 'tail': list(a.matrix_world @ b.tail_local),
                             'parent': b.parent.name if b.parent else ''}
    lo = [min(p[i] for p in pts) for i in range(3)] if pts else [0, 0, 0]
    hi = [max(p[i] for p in pts) for i in range(3)] if pts else [0, 0, 0]
    keys = {}
    for o in bpy.data.objects:
        if o.type == 'MESH' and o.data.shape_keys:
            basis = o.data.shape_keys.key_blocks[0]
            for kb in o.data.shape_keys.key_blocks[1:]:
                d = [(kb.data[i].co - basis.data[i].co).length for i in range(len(kb.data))]
                keys[kb.name] = {'moved': sum(1 for x in d if x > 1e-6), 'most': max(d) if d else 0.0}
    verts, parts, colour = 0, 0, []
    for o in bpy.data.objects:
        if o.type != 'MESH':
            continue
        me = o.data
        up = list(range(len(me.vertices)))
        def top(i):
            while up[i] != i:
                up[i] = up[up[i]]
                i = up[i]
            return i
        for e in me.edges:
            a, b = top(e.vertices[0]), top(e.vertices[1])
            up[a] = b
        verts += len(me.vertices)
        parts += len({top(i) for i in range(len(me.vertices))})
        mat = o.material_slots[0].material if o.material_slots else None
        if mat and not colour:
            bsdf = mat.node_tree.nodes.get('Principled BSDF') if mat.node_tree else None
            colour = list(bsdf.inputs['Base Color'].default_value)[:3] if bsdf else list(mat.diffuse_color)[:3]
    res[path] = {'lo': lo, 'hi': hi, 'bones': bones, 'keys': keys, 'verts': verts, 'parts': parts, 'colour': colour}
json.dump(res, open(out, 'w'))
)PY";

// The pieces of a mesh joined by no face: its live vertices grouped by the faces they share.
int kzRigsLooseParts(const KZMeshNode *mesh)
{
    std::vector<int> up(std::size_t(mesh->vertexCount()));
    std::iota(up.begin(), up.end(), 0);
    std::function<int(int)> top = [&](int v) { return up[std::size_t(v)] == v ? v : up[std::size_t(v)] = top(up[std::size_t(v)]); };
    for (const KZFace *face : mesh->faces())
        for (int c = 1; face && c < face->cornerCount; ++c)
            up[std::size_t(top(face->vertexIndices[c]))] = top(face->vertexIndices[0]);
    QSet<int> parts;
    for (int v = 0; v < mesh->vertexCount(); ++v)
        if (mesh->vertexAt(v))
            parts.insert(top(v));
    return parts.size();
}

struct KZRigsBone
{
    zvm::Vector3 head, tail;
    QString parent;
};

zvm::Vector3 kzRigsVector(const QJsonValue &value)
{
    const QJsonArray a = value.toArray();
    return zvm::Vector3(float(a.at(0).toDouble()), float(a.at(1).toDouble()), float(a.at(2).toDouble()));
}

zvm::Vector3 kzRigsUnit(const zvm::Vector3 &v)
{
    const float length = v.length();
    return length > 0.0f ? v * (1.0f / length) : v;
}

// One file as the measuring script read it: the meshes' bounds, their largest extent and the bones.
struct KZRigsReading
{
    explicit KZRigsReading(const QJsonObject &file)
    {
        lo = kzRigsVector(file.value(QStringLiteral("lo")));
        hi = kzRigsVector(file.value(QStringLiteral("hi")));
        length = std::max({double(hi.x - lo.x), double(hi.y - lo.y), double(hi.z - lo.z)});
        const QJsonObject list = file.value(QStringLiteral("bones")).toObject();
        for (auto it = list.begin(); it != list.end(); ++it) {
            const QJsonObject b = it.value().toObject();
            bones.insert(it.key(), {kzRigsVector(b.value(QStringLiteral("head"))), kzRigsVector(b.value(QStringLiteral("tail"))),
                                    b.value(QStringLiteral("parent")).toString()});
        }
    }

    // The bone points at the head of one of its child bones (those standing apart from its head),
    // or, without such a child, along its parent.
    bool alongTheLimb(const QString &name, double apart) const
    {
        const KZRigsBone &bone = bones[name];
        const zvm::Vector3 d = kzRigsUnit(bone.tail - bone.head);
        bool hasChild = false;
        for (const KZRigsBone &child : bones) {
            if (child.parent != name || (child.head - bone.head).length() <= apart)
                continue;
            hasChild = true;
            if (d.dot(kzRigsUnit(child.head - bone.head)) > 0.999f)
                return true;
        }
        if (hasChild)
            return false;
        if (!bones.contains(bone.parent))
            return true;
        const KZRigsBone &parent = bones[bone.parent];
        return d.dot(kzRigsUnit(parent.tail - parent.head)) > 0.999f;
    }

    zvm::Vector3 lo, hi;
    double length = 0.0;
    QMap<QString, KZRigsBone> bones;
};

// A cylinder of 2 units along z with nine rings, bones Lower (0 .. 1) and Upper (1 .. 2), each
// ring weighted to both by its height, exported as FBX with Blender's defaults.
const char *const kzRigsCylinderScript = R"PY(
import bpy, sys, bmesh, math
argv = sys.argv[sys.argv.index('--') + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
me = bpy.data.meshes.new('Tube')
bm = bmesh.new()
rings = []
for r in range(9):
    z = r * 0.25
    rings.append([bm.verts.new((0.2 * math.cos(2 * math.pi * k / 12), 0.2 * math.sin(2 * math.pi * k / 12), z)) for k in range(12)])
for r in range(8):
    for k in range(12):
        bm.faces.new((rings[r][k], rings[r][(k + 1) % 12], rings[r + 1][(k + 1) % 12], rings[r + 1][k]))
bm.to_mesh(me)
tube = bpy.data.objects.new('Tube', me)
bpy.context.scene.collection.objects.link(tube)
arm = bpy.data.armatures.new('Rig')
rig = bpy.data.objects.new('Rig', arm)
bpy.context.scene.collection.objects.link(rig)
bpy.context.view_layer.objects.active = rig
bpy.ops.object.mode_set(mode='EDIT')
lower = arm.edit_bones.new('Lower'); lower.head = (0, 0, 0); lower.tail = (0, 0, 1)
upper = arm.edit_bones.new('Upper'); upper.head = (0, 0, 1); upper.tail = (0, 0, 2); upper.parent = lower
upper.use_connect = True
bpy.ops.object.mode_set(mode='OBJECT')
gl = tube.vertex_groups.new(name='Lower')
gu = tube.vertex_groups.new(name='Upper')
for v in me.vertices:
    w = min(max(v.co.z - 0.5, 0.0), 1.0)
    gl.add([v.index], 1.0 - w, 'REPLACE')
    gu.add([v.index], w, 'REPLACE')
tube.parent = rig
mod = tube.modifiers.new('Armature', 'ARMATURE')
mod.object = rig
bpy.ops.export_scene.fbx(filepath=argv[0])
)PY";

} // namespace

class tst_KZFbxRigs : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Document> m_doc;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    bool writeDocument(const KZFbxDocument &doc, const QString &file, int format = KZFbxExporter::BinaryFbx)
    {
        KZFbxExporter exporter;
        return exporter.initialize(file, format) && exporter.exportDocument(doc);
    }

    KZBoneContainer *container() const
    {
        for (KZNode *node : m_doc->project()->allNodes())
            if (auto *c = qobject_cast<KZBoneContainer *>(node))
                if (!c->isDeleted())
                    return c;
        return nullptr;
    }
    KZBone *bone(const QString &name) const
    {
        KZBoneContainer *c = container();
        for (KZBone *b : c ? c->hierarchy() : QList<KZBone *>())
            if (b && b->name() == name)
                return b;
        return nullptr;
    }
    KZMeshNode *firstMesh() const
    {
        for (KZMeshNode *m : m_doc->project()->meshes())
            if (!m->isDeleted())
                return m;
        return nullptr;
    }

    // Imports the named source: "bent rod" (kzRigsBentRod) or "assimp rod".
    bool importSource(const QString &source)
    {
        QString file = QString::fromLatin1(kzRigsAssimpRod);
        if (source == QLatin1String("bent rod")) {
            KZFbxDocument doc;
            kzRigsBentRod(doc);
            file = path(QStringLiteral("bent.fbx"));
            if (!writeDocument(doc, file))
                return false;
        }
        KZImportFBX reader;
        return reader.importFile(file);
    }

    // Runs a Blender script; false (with the output in the log) when it fails.
    static bool runBlender(const QString &blender, const QString &script, const QStringList &args)
    {
        const kzblender::Run ran = kzblender::run(blender, QStringLiteral("--python"), script, args);
        if (!ran.succeeded())
            qWarning().noquote() << ran.output;
        return ran.succeeded();
    }
    static bool exportRig(KZBoneContainer *rig, const QString &file, int format, float scale)
    {
        KZExportFBX writer;
        writer.setBoneContainer(rig);
        writer.setFileFormat(format);
        writer.setVersion("FBX201900");
        writer.setScale(scale);
        return writer.exportFile(file);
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

    // A cluster's Transform is stored as the inverse of its TransformLink times the mesh's global
    // matrix, its TransformLink as the bone's global matrix; read back, the document holds the
    // mesh's global matrix again.
    void clusterMatricesInTheFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("binary") << int(KZFbxExporter::BinaryFbx);
        QTest::newRow("ascii") << int(KZFbxExporter::AsciiFbx);
    }
    void clusterMatricesInTheFile()
    {
        QFETCH(int, format);
        KZFbxDocument doc;
        kzRigsBentRod(doc);
        const QString file = path(QStringLiteral("rod.fbx"));
        QVERIFY(writeDocument(doc, file, format));
        std::vector<const KZFbxCluster *> written;
        for (const auto &o : doc.objects())
            if (auto *c = dynamic_cast<const KZFbxCluster *>(o.get()))
                written.push_back(c);
        QCOMPARE(int(written.size()), 3);

        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        KZFbxRecordTree tree;
        QString error;
        QVERIFY2(format == KZFbxExporter::BinaryFbx ? KZFbxRecordIO::parseBinary(bytes, tree, &error)
                                                     : KZFbxRecordIO::parseAscii(bytes, tree, &error),
                 qPrintable(error));
        const KZFbxRecord *objects = tree.find("Objects");
        QVERIFY(objects);
        int checked = 0;
        for (const KZFbxRecord &r : objects->children) {
            if (r.name != "Deformer" || r.properties.size() < 3 || r.properties[2].bytes != "Cluster")
                continue;
            const KZFbxMatrix link = kzRigsMatrix(r, "TransformLink");
            const KZFbxMatrix stored = kzRigsMatrix(r, "Transform");
            const KZFbxCluster *source = nullptr;
            for (const KZFbxCluster *c : written)
                if (kzRigsApart(c->transformLink, link) < 1e-9)
                    source = c;
            QVERIFY(source);
            const KZFbxMatrix expected = source->transformLink.inverse() * source->transform;
            QVERIFY2(kzRigsApart(stored, expected) < 1e-9, qPrintable(QString::number(kzRigsApart(stored, expected))));
            ++checked;
        }
        QCOMPARE(checked, 3);

        // Our own reader gives the document back.
        KZFbxDocument read;
        KZFbxImporter importer;
        QVERIFY(importer.initialize(file, 0) && importer.import(read));
        std::vector<const KZFbxCluster *> clusters;
        for (const auto &o : read.objects())
            if (auto *c = dynamic_cast<const KZFbxCluster *>(o.get()))
                clusters.push_back(c);
        QCOMPARE(int(clusters.size()), 3);
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            QCOMPARE(clusters[i]->link->name, written[i]->link->name);
            QVERIFY(kzRigsApart(clusters[i]->transform, written[i]->transform) < 1e-9);
            QVERIFY(kzRigsApart(clusters[i]->transformLink, written[i]->transformLink) < 1e-9);
        }
    }

    // Bones stand where the skin was bound to them (a cluster's link matrix, else the bind pose),
    // a bone the file binds nowhere under its parent's binding place; the rod's rings lie on them.
    void bonesStandWhereTheSkinWasBound()
    {
        QVERIFY(importSource(QStringLiteral("bent rod")));
        const struct
        {
            const char *name;
            zvm::Vector3 head;
        } expected[] = {{"Root", {0, 0, 0}}, {"Mid", {10, 0, 0}}, {"Tip", {20, 0, 0}}, {"TipEnd", {25, 0, 0}},
                        {"Side", {0, 5, 0}}};
        for (const auto &e : expected) {
            KZBone *b = bone(QString::fromLatin1(e.name));
            QVERIFY2(b, e.name);
            QVERIFY2(kztest::near(b->translation, e.head, 1e-4f), qPrintable(QString::fromLatin1(e.name) + kzRigsText(b->translation)));
        }
        // The mesh's points are where its node puts them: the rings from 0 to 30 along x.
        KZMeshNode *mesh = firstMesh();
        QVERIFY(mesh);
        QVERIFY(kztest::near(mesh->vertexPosition(0), zvm::Vector3(0, 1, 0), 1e-4f));
        QVERIFY(kztest::near(mesh->vertexPosition(mesh->vertexCount() - 1).x, 30.0f, 1e-4f));
        // Bound: a bone-deform modifier follows the weights.
        QCOMPARE(mesh->modifierStack().size(), 1);
        QVERIFY(qobject_cast<KZModBoneDeformNode *>(mesh->modifierStack().first().modifier));
    }

    // Assimp's rod, stored with two joints bent: every bone's head lies inside the rod, on its axis.
    void assimpRodBonesLieOnTheRod()
    {
        if (!QFileInfo::exists(QString::fromLatin1(kzRigsAssimpRod)))
            QSKIP("assimp's sample models are not installed");
        QVERIFY(importSource(QStringLiteral("assimp rod")));
        KZMeshNode *mesh = firstMesh();
        QVERIFY(mesh && container());
        zvm::Vector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            const zvm::Vector3 p = mesh->vertexPosition(v);
            lo = zvm::Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = zvm::Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        // The rod lies along x, 71.2 long (in centimetres: 7121 units at the scale 1) and 1.83 thick.
        const float length = hi.x - lo.x;
        QVERIFY2(length > 0.0f && hi.y - lo.y < 0.03f * length && hi.z - lo.z < 0.03f * length,
                 qPrintable(kzRigsText(hi - lo)));
        const float radius = 0.5f * std::max(hi.y - lo.y, hi.z - lo.z);
        const float cy = 0.5f * (lo.y + hi.y), cz = 0.5f * (lo.z + hi.z);
        int bones = 0;
        for (KZBone *b : container()->hierarchy()) {
            const zvm::Vector3 h = b->translation;
            const float off = std::hypot(h.y - cy, h.z - cz);
            // The last end bone stands a little past the rod's end.
            QVERIFY2(off <= radius && h.x >= lo.x - 0.01f * length && h.x <= hi.x + 0.05f * length,
                     qPrintable(b->name() + kzRigsText(h)));
            ++bones;
        }
        QVERIFY(bones >= 14);
    }

    // Posing a bone of an imported rig with the animation tool's turn moves the vertices weighted
    // to it and to the bones below it about its head, as an independent sum of the weighted turns
    // gives, and the bones below it follow the bend (head and tail).
    void posingMovesTheSkin_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("posed");
        QTest::newRow("bent rod") << QStringLiteral("bent rod") << QStringLiteral("Mid");
        QTest::newRow("assimp rod") << QStringLiteral("assimp rod") << QString();
    }
    void posingMovesTheSkin()
    {
        QFETCH(QString, source);
        QFETCH(QString, posed);
        if (source == QLatin1String("assimp rod") && !QFileInfo::exists(QString::fromLatin1(kzRigsAssimpRod)))
            QSKIP("assimp's sample models are not installed");
        QVERIFY(importSource(source));
        KZMeshNode *mesh = firstMesh();
        KZBoneContainer *skeleton = container();
        QVERIFY(mesh && skeleton);
        QCOMPARE(mesh->modifierStack().size(), 1);
        auto *deform = qobject_cast<KZModBoneDeformNode *>(mesh->modifierStack().first().modifier);
        QVERIFY(deform);
        auto *tag = qobject_cast<KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT));
        QVERIFY(tag);
        // The bone to turn: the named one, else a bone with a parent and two generations below it.
        KZBone *turned = posed.isEmpty() ? nullptr : bone(posed);
        for (KZBone *b : skeleton->hierarchy())
            if (!turned && b->ctrlParent() && !b->children.isEmpty() && !b->children.first()->children.isEmpty())
                turned = b;
        QVERIFY(turned);
        QSet<const KZBone *> below{turned};
        for (KZBone *b : skeleton->hierarchy())
            if (b->ctrlParent() && below.contains(static_cast<const KZBone *>(b->ctrlParent())))
                below.insert(b);
        QVERIFY(below.size() >= 3);

        kzmod::refreshPositions(mesh);
        KZMeshNode *result = deform->outputMesh();
        QVERIFY(result && result->vertexCount() == mesh->vertexCount());
        QVector<zvm::Vector3> rest;
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            rest << mesh->vertexPosition(v);
            QVERIFY(kztest::near(result->vertexPosition(v), rest[v], 1e-3f));
        }
        // At rest a bone with children is drawn from its head to its first child's head.
        const float size0 = (turned->translation - rest.first()).length() + 1.0f;
        for (KZBone *b : skeleton->hierarchy())
            if (!b->children.isEmpty())
                QVERIFY2(kztest::near(b->tailPosition(), b->children.first()->headPosition(), 1e-3f * size0),
                         qPrintable(b->name() + kzRigsText(b->tailPosition()) + kzRigsText(b->children.first()->headPosition())));
        QHash<const KZBone *, QPair<zvm::Vector3, zvm::Vector3>> restEnds;
        for (KZBone *b : skeleton->hierarchy())
            restEnds.insert(b, qMakePair(b->headPosition(), b->tailPosition()));

        // The animation tool's turn: the bone selected as a body pick, turned about the world z.
        turned->setSelected(true);
        turned->partFlags = 5;
        const KZBonePoseChain chain = kzedit::buildBonePoseChain(skeleton);
        QVERIFY(!chain.records.isEmpty() && chain.records.first().bone == turned);
        const float angle = 0.6f;
        kzedit::turnPoseBone(skeleton, chain, zvm::Vector3(0, 0, 1), angle, false);
        kzmod::refreshPositions(mesh);

        zvm::Quaternion world;
        world.setRotate(zvm::Vector3(0, 0, 1), angle);
        const zvm::Vector3 pivot = turned->translation;
        auto turn = [&](const zvm::Vector3 &p) { return pivot + (p - pivot) * world; };
        // Each vertex: its weights' shares of the turned and the unturned place.
        QHash<int, QPair<float, float>> shares; // vertex -> (weight below the turned bone, all weight)
        for (int i = 0; i < tag->entryCount(); ++i) {
            const KZBoneWeightEntry &e = tag->entryAt(i);
            QPair<float, float> &s = shares[e.index];
            s.second += e.weight;
            if (below.contains(e.bone))
                s.first += e.weight;
        }
        const float size = (restEnds.value(turned).first - rest.first()).length() + 1.0f;
        int moved = 0;
        for (int v = 0; v < rest.size(); ++v) {
            const QPair<float, float> s = shares.value(v);
            const float share = s.second > 0.0f ? s.first / s.second : 0.0f;
            const zvm::Vector3 expected = rest[v] + (turn(rest[v]) - rest[v]) * share;
            QVERIFY2(kztest::near(result->vertexPosition(v), expected, 1e-3f * size + 1e-3f),
                     qPrintable(QStringLiteral("vertex %1 %2 expected %3 (rest %4, weights %5 of %6)")
                                    .arg(v)
                                    .arg(kzRigsText(result->vertexPosition(v)), kzRigsText(expected), kzRigsText(rest[v]))
                                    .arg(double(s.first))
                                    .arg(double(s.second))));
            moved += share > 0.5f && (expected - rest[v]).length() > 1e-2f;
        }
        QVERIFY(moved > 0);
        // The bones below follow the bend, head and tail; the others stay.
        for (KZBone *b : skeleton->hierarchy()) {
            const auto ends = restEnds.value(b);
            const bool follows = below.contains(b);
            const zvm::Vector3 head = follows ? turn(ends.first) : ends.first;
            const zvm::Vector3 tail = follows ? turn(ends.second) : ends.second;
            QVERIFY2(kztest::near(b->headPosition(), head, 1e-3f * size), qPrintable(b->name() + kzRigsText(b->headPosition())));
            QVERIFY2(kztest::near(b->tailPosition(), tail, 1e-3f * size), qPrintable(b->name() + kzRigsText(b->tailPosition())));
        }
    }

    // A skinned mesh's COLLADA geometry is in the space it was bound in (in the file's axes, z up)
    // and its node stands at the identity in the file, as readers that place a skin by its bind
    // shape (Blender) need; each joint's world matrix times its offset is the node's world at rest.
    void colladaSkinInBindSpace()
    {
        QVERIFY(importSource(QStringLiteral("bent rod")));
        KZMeshNode *mesh = firstMesh();
        QVERIFY(mesh && container());
        const QString file = path(QStringLiteral("rod.dae"));
        {
            KZExportFBX writer;
            writer.setBoneContainer(container());
            writer.setFileFormat(8);
            writer.setVersion("FBX201900");
            writer.setScale(1.0f);
            QVERIFY(writer.exportFile(file));
        }
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(file.toStdString(), 0);
        QVERIFY2(scene, importer.GetErrorString());
        auto worldOf = [](const aiNode *n) {
            aiMatrix4x4 m;
            for (; n; n = n->mParent)
                m = n->mTransformation * m;
            return m;
        };
        std::function<const aiNode *(const aiNode *)> meshNode = [&](const aiNode *n) -> const aiNode * {
            if (n->mNumMeshes > 0)
                return n;
            for (unsigned c = 0; c < n->mNumChildren; ++c)
                if (const aiNode *found = meshNode(n->mChildren[c]))
                    return found;
            return nullptr;
        };
        const aiNode *node = meshNode(scene->mRootNode);
        QVERIFY(node);
        // The file counts z up (Assimp's root turns it y up): below the root, the identity.
        aiMatrix4x4 inFile;
        for (const aiNode *n = node; n && n != scene->mRootNode; n = n->mParent)
            inFile = n->mTransformation * inFile;
        QVERIFY2(inFile.Equal(aiMatrix4x4(), 1e-4f), "the skinned mesh's node is not at the identity");
        // The points as the scene has them, z mirrored.
        float lo = 1e9f, hi = -1e9f;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh *m = scene->mMeshes[node->mMeshes[i]];
            for (unsigned v = 0; v < m->mNumVertices; ++v) {
                lo = std::min(lo, m->mVertices[v].x);
                hi = std::max(hi, m->mVertices[v].x);
            }
            QVERIFY(m->mNumBones >= 3);
            for (unsigned b = 0; b < m->mNumBones; ++b) {
                const aiNode *joint = scene->mRootNode->FindNode(m->mBones[b]->mName);
                QVERIFY(joint);
                QVERIFY2((worldOf(joint) * m->mBones[b]->mOffsetMatrix).Equal(worldOf(node), 1e-3f),
                         m->mBones[b]->mName.C_Str());
            }
        }
        QVERIFY2(std::abs(lo) < 1e-3f && std::abs(hi - 30.0f) < 1e-3f, qPrintable(QStringLiteral("%1 .. %2").arg(lo).arg(hi)));
    }

    // A skinned mesh subdivided by its chain, below or above its bone deform, written with the
    // defaults (the chain frozen, the subdivision in the geometry) as FBX and as COLLADA: every
    // vertex of the 256 quads keeps its skin, its weights adding up to 1 and shared between the
    // two bones as the tower's rings share them (Root's share falling from 0.8 at the foot to 0.2 at
    // the top), as Assimp and (when installed) Blender read the files.
    void skinComesThroughTheSubdivision_data()
    {
        QTest::addColumn<bool>("subdivisionFirst");
        QTest::newRow("subdivision below the bone deform") << false;
        QTest::newRow("subdivision above the bone deform") << true;
    }
    void skinComesThroughTheSubdivision()
    {
        QFETCH(bool, subdivisionFirst);
        KZBoneContainer *rig = nullptr;
        KZMeshNode *tower = kzrigtest::buildTower(*m_doc, &rig);
        // Without its morph, which Assimp's COLLADA reader refuses.
        qobject_cast<KZTagMorph *>(tower->findTag(N_TAGMORPH))->setDeleted(true);
        auto *weights = qobject_cast<KZTagBoneWeight *>(tower->findTag(N_TAGBONEWEIGHT));
        KZBone *root = rig->bones().at(0);
        KZBone *top = rig->bones().at(1);
        for (int v = 0; v < tower->vertexCount(); ++v) {
            const float onTop = 0.2f + 0.15f * float(v / 4);
            weights->weight({v, 0.0f, top})->weight = onTop;
            weights->addWeight({v, 1.0f - onTop, root});
        }
        weights->onMeshChanged(0xffff);
        auto *sdv = new KZModSdvNode;
        sdv->setLevel(2);
        auto *deform = new KZModBoneDeformNode;
        if (subdivisionFirst)
            kzmod::chain(*m_doc, tower, {sdv, deform});
        else
            kzmod::chain(*m_doc, tower, {deform, sdv});

        const QString fbx = path(QStringLiteral("tower.fbx"));
        const QString dae = path(QStringLiteral("tower.dae"));
        QVERIFY(exportRig(rig, fbx, -1, 1.0f));
        QVERIFY(exportRig(rig, dae, 8, 0.01f));
        for (const QString &file : {fbx, dae}) {
            Assimp::Importer importer;
            const aiScene *scene = importer.ReadFile(file.toStdString(), 0);
            QVERIFY2(scene, importer.GetErrorString());
            int faces = 0;
            float lowest = 1.0f, highest = 0.0f; // Root's share
            for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
                const aiMesh *m = scene->mMeshes[i];
                faces += int(m->mNumFaces);
                std::vector<float> sum(m->mNumVertices, 0.0f), onRoot(m->mNumVertices, 0.0f);
                for (unsigned b = 0; b < m->mNumBones; ++b)
                    for (unsigned w = 0; w < m->mBones[b]->mNumWeights; ++w) {
                        const aiVertexWeight &vw = m->mBones[b]->mWeights[w];
                        sum[vw.mVertexId] += vw.mWeight;
                        if (QByteArray(m->mBones[b]->mName.C_Str()) == "Root")
                            onRoot[vw.mVertexId] += vw.mWeight;
                    }
                for (unsigned v = 0; v < m->mNumVertices; ++v) {
                    QVERIFY2(std::abs(sum[v] - 1.0f) < 1e-3f,
                             qPrintable(QStringLiteral("%1: vertex %2 weighs %3").arg(file).arg(v).arg(double(sum[v]))));
                    lowest = std::min(lowest, onRoot[v]);
                    highest = std::max(highest, onRoot[v]);
                }
            }
            QCOMPARE(faces, 256);
            QVERIFY2(std::abs(lowest - 0.2f) < 1e-3f && std::abs(highest - 0.8f) < 1e-3f,
                     qPrintable(QStringLiteral("%1: Root's share %2 .. %3").arg(file).arg(double(lowest)).arg(double(highest))));
        }

        const QString blender = kzblender::program();
        if (blender.isEmpty())
            QSKIP("Blender is not installed");
        const QString script = path(QStringLiteral("skin.py"));
        QFile code(script);
        QVERIFY(code.open(QIODevice::WriteOnly));
        code.write("import bpy, sys, json\n"
                   "argv = sys.argv[sys.argv.index('--') + 1:]\n"
                   "res = {}\n"
                   "for path in argv[1:]:\n"
                   "    bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                   "    if path.endswith('.fbx'):\n"
                   "        bpy.ops.import_scene.fbx(filepath=path)\n"
                   "    else:\n"
                   "        bpy.ops.wm.collada_import(filepath=path)\n"
                   "    for o in bpy.data.objects:\n"
                   "        if o.type == 'MESH':\n"
                   "            sums = [sum(g.weight for g in v.groups) for v in o.data.vertices]\n"
                   "            res[path] = {'faces': len(o.data.polygons), 'groups': sorted(g.name for g in o.vertex_groups),\n"
                   "                         'least': min(sums), 'most': max(sums)}\n"
                   "json.dump(res, open(argv[0], 'w'))\n");
        code.close();
        const QString measured = path(QStringLiteral("skin.json"));
        QVERIFY(runBlender(blender, script, {measured, fbx, dae}));
        QJsonObject all;
        QVERIFY(kzblender::readObject(measured, &all));
        for (const QString &file : {fbx, dae}) {
            const QJsonObject read = all.value(file).toObject();
            const QString text = file + QLatin1Char(' ') + QString::fromUtf8(QJsonDocument(read).toJson(QJsonDocument::Compact));
            QVERIFY2(read.value(QStringLiteral("faces")).toInt() == 256, qPrintable(text));
            QVERIFY2(read.value(QStringLiteral("groups")).toArray().contains(QStringLiteral("Root"))
                         && read.value(QStringLiteral("groups")).toArray().contains(QStringLiteral("Top")),
                     qPrintable(text));
            QVERIFY2(std::abs(read.value(QStringLiteral("least")).toDouble() - 1.0) < 1e-3
                         && std::abs(read.value(QStringLiteral("most")).toDouble() - 1.0) < 1e-3,
                     qPrintable(text));
        }
    }

    // Blender reads our binary FBX and our COLLADA of Blender's cylinder rig and of assimp's rod as
    // it reads the source: the mesh as long, every bone of the source there with its head where it
    // was, and every bone pointing along the limb (at one of its child bones, or without one along
    // its parent); from COLLADA with as many vertices as the document has (each point written
    // once). The tower's COLLADA has both bones, pointing up, the tower stands upright, and its
    // morph is a shape key. A cube without a material reaches Blender from COLLADA as one piece of
    // 8 vertices, in the default material's colour.
    // Blender runs twice in all: once to make the cylinder, once to read every file.
    void blenderReadsTheRig()
    {
        const QString blender = kzblender::program();
        if (blender.isEmpty())
            QSKIP("Blender is not installed");
        auto save = [this](const QString &name, const char *text) {
            QFile f(path(name));
            return f.open(QIODevice::WriteOnly) && f.write(text) > 0;
        };
        QVERIFY(save(QStringLiteral("cylinder.py"), kzRigsCylinderScript));
        QVERIFY(save(QStringLiteral("measure.py"), kzRigsMeasureScript));
        const QString cylinder = path(QStringLiteral("cylinder.fbx"));
        QVERIFY(runBlender(blender, path(QStringLiteral("cylinder.py")), {cylinder}));

        // Each source imported and written as binary FBX and as COLLADA, each time from a fresh
        // document; the tower written as COLLADA.
        QStringList sources{cylinder};
        if (QFileInfo::exists(QString::fromLatin1(kzRigsAssimpRod)))
            sources << QString::fromLatin1(kzRigsAssimpRod);
        else
            qInfo("assimp's sample models are not installed: the rod is not checked");
        QList<QPair<QString, QString>> pairs; // (source, ours)
        QHash<QString, int> vertexCountOf;     // our COLLADA files: the document's vertices
        for (int i = 0; i < sources.size(); ++i)
            for (const QString &format : {QStringLiteral("fbx"), QStringLiteral("dae")}) {
                m_doc.reset();
                m_doc = std::make_unique<Document>(Headless);
                KZImportFBX reader;
                QVERIFY(reader.importFile(sources[i]));
                QVERIFY(container());
                int vertices = 0;
                for (KZMeshNode *m : m_doc->project()->meshes())
                    for (int v = 0; v < m->vertexCount() && !m->isDeleted(); ++v)
                        vertices += m->vertexAt(v) ? 1 : 0;
                vertexCountOf.insert(path(QStringLiteral("ours%1.%2").arg(i).arg(format)), vertices);
                const QString output = path(QStringLiteral("ours%1.%2").arg(i).arg(format));
                // The scene's centimetres: FBX keeps them, COLLADA counts in metres.
                const bool fbx = format == QLatin1String("fbx");
                QVERIFY(exportRig(container(), output, fbx ? -1 : 8, fbx ? 1.0f : 0.01f));
                pairs << qMakePair(sources[i], output);
            }
        m_doc.reset();
        m_doc = std::make_unique<Document>(Headless);
        KZBoneContainer *rig = nullptr;
        kzrigtest::buildTower(*m_doc, &rig);
        const QString tower = path(QStringLiteral("tower.dae"));
        QVERIFY(exportRig(rig, tower, 8, 0.01f));
        m_doc.reset();
        m_doc = std::make_unique<Document>(Headless);
        kzmod::makeCube(m_doc->addMesh(QStringLiteral("Cube")));
        const QString cube = path(QStringLiteral("cube.dae"));
        QVERIFY(exportRig(nullptr, cube, 8, 0.01f));
        const auto *preset = qobject_cast<const KZBasicShaderNode *>(m_doc->project()->shader(-1));
        const QColor drawn = preset ? preset->diffuse : KZBasicShaderNode().diffuse;
        // Assimp's teapots through our import and COLLADA export, with their loose parts.
        const QString teapots = QStringLiteral("/usr/share/assimp/models/Collada/teapots.DAE");
        const QString pots = path(QStringLiteral("teapots.dae"));
        int potParts = 0, potVertices = 0;
        if (QFileInfo::exists(teapots)) {
            m_doc.reset();
            m_doc = std::make_unique<Document>(Headless);
            KZImportFBX reader;
            QVERIFY(reader.importFile(teapots));
            for (KZMeshNode *m : m_doc->project()->meshes()) {
                potParts += kzRigsLooseParts(m);
                for (int v = 0; v < m->vertexCount(); ++v)
                    potVertices += m->vertexAt(v) ? 1 : 0;
            }
            QVERIFY(exportRig(nullptr, pots, 8, 0.01f));
        }

        const QString measured = path(QStringLiteral("measured.json"));
        QStringList files = sources;
        for (const auto &pair : qAsConst(pairs))
            files << pair.second;
        files << tower << cube;
        if (potParts > 0)
            files << pots;
        QVERIFY(runBlender(blender, path(QStringLiteral("measure.py")), QStringList{measured} + files));
        QJsonObject all;
        QVERIFY(kzblender::readObject(measured, &all));

        for (const auto &pair : qAsConst(pairs)) {
            const QString name = QFileInfo(pair.first).fileName() + QStringLiteral(" as ") + QFileInfo(pair.second).suffix();
            const KZRigsReading before(all.value(pair.first).toObject());
            const KZRigsReading after(all.value(pair.second).toObject());
            QVERIFY2(before.length > 0.0 && !before.bones.isEmpty(), qPrintable(name));
            qInfo().noquote() << QStringLiteral("%1: length %2 (source %3), %4 bones (source %5)")
                                     .arg(name)
                                     .arg(after.length, 0, 'f', 4)
                                     .arg(before.length, 0, 'f', 4)
                                     .arg(after.bones.size())
                                     .arg(before.bones.size());
            QVERIFY2(std::abs(after.length / before.length - 1.0) < 0.02, qPrintable(name));
            if (vertexCountOf.contains(pair.second)) {
                const int read = all.value(pair.second).toObject().value(QStringLiteral("verts")).toInt();
                qInfo().noquote() << QStringLiteral("%1: %2 vertices in Blender, %3 in the document").arg(name).arg(read).arg(vertexCountOf.value(pair.second));
                QCOMPARE(read, vertexCountOf.value(pair.second));
            }
            const double near = 0.01 * before.length;
            for (auto it = before.bones.cbegin(); it != before.bones.cend(); ++it) {
                const QString bone = name + QStringLiteral(", ") + it.key();
                QVERIFY2(after.bones.contains(it.key()), qPrintable(bone + QStringLiteral(" is missing")));
                const KZRigsBone &ours = after.bones[it.key()];
                QVERIFY2((ours.head - it.value().head).length() < near,
                         qPrintable(bone + kzRigsText(ours.head) + kzRigsText(it.value().head)));
                QVERIFY2(after.alongTheLimb(it.key(), near), qPrintable(bone + QStringLiteral(" points ") + kzRigsText(ours.tail - ours.head)));
            }
        }

        const KZRigsReading standing(all.value(tower).toObject());
        QVERIFY2(standing.bones.contains(QStringLiteral("Root")) && standing.bones.contains(QStringLiteral("Top")),
                 qPrintable(QStringList(standing.bones.keys()).join(QLatin1Char(' '))));
        const zvm::Vector3 size = standing.hi - standing.lo;
        QVERIFY2(size.z > 1.9f && size.z < 2.1f && size.x < 0.5f && size.y < 0.5f, qPrintable(kzRigsText(size)));
        for (const QString &bone : {QStringLiteral("Root"), QStringLiteral("Top")}) {
            const KZRigsBone &b = standing.bones[bone];
            const zvm::Vector3 up = (b.tail - b.head) * (1.0f / (b.tail - b.head).length());
            QVERIFY2(up.z > 0.999f, qPrintable(bone + kzRigsText(up)));
        }
        QVERIFY2(std::abs(standing.bones[QStringLiteral("Root")].head.z - standing.lo.z) < 0.01f, qPrintable(kzRigsText(standing.lo)));
        // The morph is a shape key: the top ring's corners 0.1 (10 centimetres) along x.
        const QJsonObject lean = all.value(tower).toObject().value(QStringLiteral("keys")).toObject().value(QStringLiteral("Lean")).toObject();
        QVERIFY2(lean.value(QStringLiteral("moved")).toInt() >= 4 && std::abs(lean.value(QStringLiteral("most")).toDouble() - 0.1) < 1e-4,
                 qPrintable(QString::fromUtf8(QJsonDocument(lean).toJson(QJsonDocument::Compact))));

        const QJsonObject box = all.value(cube).toObject();
        const QString boxText = QString::fromUtf8(QJsonDocument(box).toJson(QJsonDocument::Compact));
        QCOMPARE(box.value(QStringLiteral("verts")).toInt(), 8);
        QVERIFY2(box.value(QStringLiteral("parts")).toInt() == 1, qPrintable(boxText));
        const QJsonArray colour = box.value(QStringLiteral("colour")).toArray();
        QVERIFY2(colour.size() == 3, qPrintable(boxText));
        // Blender keeps a COLLADA colour as it is (no conversion from sRGB).
        const double want[3] = {drawn.redF(), drawn.greenF(), drawn.blueF()};
        for (int k = 0; k < 3; ++k)
            QVERIFY2(std::abs(colour.at(k).toDouble() - want[k]) < 1e-3, qPrintable(boxText));
        if (potParts > 0) {
            const QJsonObject read = all.value(pots).toObject();
            qInfo().noquote() << QStringLiteral("teapots: %1 vertices in %2 pieces in Blender, %3 in %4 in the document")
                                     .arg(read.value(QStringLiteral("verts")).toInt())
                                     .arg(read.value(QStringLiteral("parts")).toInt())
                                     .arg(potVertices)
                                     .arg(potParts);
            QCOMPARE(read.value(QStringLiteral("verts")).toInt(), potVertices);
            QCOMPARE(read.value(QStringLiteral("parts")).toInt(), potParts);
        }
    }
};

KZ_TEST(tst_KZFbxRigs)
#include "tst_kzfbxrigs.moc"
