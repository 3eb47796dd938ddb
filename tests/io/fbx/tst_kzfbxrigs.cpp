// Rigs as other tools read them: the skin clusters' matrices in the file, the skeleton's root
// without a pivot turn, a skinned mesh's place in COLLADA, bones imported where the skin was bound
// to them, posing an imported rig, and (with Blender installed) Blender reading our FBX and COLLADA
// of a rig with the mesh on its bones.

#include "kznear.h"
#include "kzscenefixture.h"
#include "kztest.h"
#include "modifiers/kzmodfixtures.h"

#include "edit/kzeditpose.h"
#include "io/fbx/kzexportfbx.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzfbxrecord.h"
#include "io/fbx/kzimportfbx.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <memory>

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

// The figures Blender finds for a rig it imports: per bone, where its head stands along the
// mesh's long axis (0 at one end, 1 at the other, the root bone's end first) and how far it is
// from the nearest ring's centre, both as shares of the mesh's length; and the mesh's length
// against the span of the bone heads along that axis. Measured at rest.
const char *const kzRigsMeasureScript = R"PY(
import bpy, sys, json
from mathutils import Vector, Matrix
argv = sys.argv[sys.argv.index('--') + 1:]
path, out = argv[0], argv[1]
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
heads = {}
roots = []
for a in arms:
    for b in a.data.bones:
        heads[b.name] = a.matrix_world @ b.head_local
        if b.parent is None:
            roots.append(b.name)
c = sum(pts, Vector()) / len(pts)
cov = Matrix(((0.0,) * 3,) * 3)
for p in pts:
    d = p - c
    for i in range(3):
        for j in range(3):
            cov[i][j] += d[i] * d[j]
axis = Vector((1.0, 0.7, 0.3))
for _ in range(100):
    axis = (cov @ axis).normalized()
if roots and (heads[roots[0]] - c).dot(axis) > 0:
    axis = -axis
t = [(p - c).dot(axis) for p in pts]
lo, hi = min(t), max(t)
length = hi - lo
# Rings: the points grouped by their place along the axis.
order = sorted(range(len(pts)), key=lambda i: t[i])
rings, cur = [], [order[0]]
for i in order[1:]:
    if t[i] - t[cur[-1]] > 1e-3 * length:
        rings.append(sum((pts[k] for k in cur), Vector()) / len(cur)); cur = [i]
    else:
        cur.append(i)
rings.append(sum((pts[k] for k in cur), Vector()) / len(cur))
res = {'length': length, 'bones': {}}
hs = []
for n, h in heads.items():
    s = ((h - c).dot(axis) - lo) / length
    d = min((r - h).length for r in rings) / length
    res['bones'][n] = {'along': s, 'ring': d}
    hs.append((h - c).dot(axis))
res['span'] = max(hs) - min(hs) if hs else 0.0
json.dump(res, open(out, 'w'))
)PY";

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
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(blender, QStringList{QStringLiteral("-b"), QStringLiteral("--factory-startup"),
                                           QStringLiteral("--python"), script, QStringLiteral("--")}
                                   + args);
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            qWarning().noquote() << process.readAll();
            return false;
        }
        return true;
    }
    QJsonObject measure(const QString &blender, const QString &file)
    {
        const QString out = file + QStringLiteral(".json");
        if (!runBlender(blender, path(QStringLiteral("measure.py")), {file, out}))
            return QJsonObject();
        QFile json(out);
        if (!json.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(json.readAll()).object();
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

    // A skinned mesh's COLLADA geometry is in the space it was bound in and its node stands at the
    // identity, as readers that place a skin by its bind shape (Blender) need; each joint's world
    // matrix times its offset is the identity at rest.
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
        const aiMatrix4x4 world = worldOf(node);
        QVERIFY2(world.Equal(aiMatrix4x4(), 1e-4f), "the skinned mesh's node is not at the identity");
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
                QVERIFY2((worldOf(joint) * m->mBones[b]->mOffsetMatrix).Equal(aiMatrix4x4(), 1e-3f),
                         m->mBones[b]->mName.C_Str());
            }
        }
        QVERIFY2(std::abs(lo) < 1e-3f && std::abs(hi - 30.0f) < 1e-3f, qPrintable(QStringLiteral("%1 .. %2").arg(lo).arg(hi)));
    }

    // Blender reads our binary FBX and our COLLADA of a rig with the mesh on its bones as it reads
    // the source: each bone head at the same place along the mesh and as near a ring, and the
    // mesh's length against the bones' span within 2 %.
    void blenderReadsTheRig_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        QTest::newRow("cylinder rig, FBX") << QStringLiteral("cylinder") << QStringLiteral("fbx");
        QTest::newRow("cylinder rig, COLLADA") << QStringLiteral("cylinder") << QStringLiteral("dae");
        QTest::newRow("assimp rod, FBX") << QStringLiteral("assimp rod") << QStringLiteral("fbx");
        QTest::newRow("assimp rod, COLLADA") << QStringLiteral("assimp rod") << QStringLiteral("dae");
    }
    void blenderReadsTheRig()
    {
        QFETCH(QString, source);
        QFETCH(QString, format);
        const QString blender = QStandardPaths::findExecutable(QStringLiteral("blender"));
        if (blender.isEmpty())
            QSKIP("Blender is not installed");
        QString input = QString::fromLatin1(kzRigsAssimpRod);
        if (source == QLatin1String("assimp rod") && !QFileInfo::exists(input))
            QSKIP("assimp's sample models are not installed");
        auto save = [this](const QString &name, const char *text) {
            QFile f(path(name));
            return f.open(QIODevice::WriteOnly) && f.write(text) > 0;
        };
        QVERIFY(save(QStringLiteral("measure.py"), kzRigsMeasureScript));
        if (source == QLatin1String("cylinder")) {
            QVERIFY(save(QStringLiteral("cylinder.py"), kzRigsCylinderScript));
            input = path(QStringLiteral("cylinder.fbx"));
            QVERIFY(runBlender(blender, path(QStringLiteral("cylinder.py")), {input}));
        }
        const QJsonObject before = measure(blender, input);
        QVERIFY(!before.isEmpty());

        KZImportFBX reader;
        QVERIFY(reader.importFile(input));
        QVERIFY(container());
        const QString output = path(QStringLiteral("ours.") + format);
        {
            KZExportFBX writer;
            writer.setBoneContainer(container());
            writer.setFileFormat(format == QLatin1String("fbx") ? -1 : 8);
            writer.setVersion("FBX201900");
            writer.setScale(1.0f);
            QVERIFY(writer.exportFile(output));
        }
        const QJsonObject after = measure(blender, output);
        QVERIFY(!after.isEmpty());

        const double ratioBefore = before.value(QStringLiteral("length")).toDouble() / before.value(QStringLiteral("span")).toDouble();
        const double ratioAfter = after.value(QStringLiteral("length")).toDouble() / after.value(QStringLiteral("span")).toDouble();
        qInfo().noquote() << QStringLiteral("%1: length %2 (source %3), length / span %4 (source %5)")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(after.value(QStringLiteral("length")).toDouble(), 0, 'f', 3)
                                 .arg(before.value(QStringLiteral("length")).toDouble(), 0, 'f', 3)
                                 .arg(ratioAfter, 0, 'f', 4)
                                 .arg(ratioBefore, 0, 'f', 4);
        QVERIFY2(std::abs(ratioAfter / ratioBefore - 1.0) < 0.02, qPrintable(QString::number(ratioAfter / ratioBefore)));
        const QJsonObject bonesBefore = before.value(QStringLiteral("bones")).toObject();
        const QJsonObject bonesAfter = after.value(QStringLiteral("bones")).toObject();
        int compared = 0;
        for (auto it = bonesBefore.begin(); it != bonesBefore.end(); ++it) {
            // Blender names bones after the nodes (COLLADA joints may carry an id instead).
            QJsonObject ours = bonesAfter.value(it.key()).toObject();
            if (ours.isEmpty())
                continue;
            const QJsonObject theirs = it.value().toObject();
            const double along = ours.value(QStringLiteral("along")).toDouble();
            const double ring = ours.value(QStringLiteral("ring")).toDouble();
            qInfo().noquote() << QStringLiteral("  %1: along %2 (source %3), to the nearest ring %4 (source %5) of the length")
                                     .arg(it.key())
                                     .arg(along, 0, 'f', 4)
                                     .arg(theirs.value(QStringLiteral("along")).toDouble(), 0, 'f', 4)
                                     .arg(ring, 0, 'f', 4)
                                     .arg(theirs.value(QStringLiteral("ring")).toDouble(), 0, 'f', 4);
            QVERIFY2(std::abs(along - theirs.value(QStringLiteral("along")).toDouble()) < 0.02, qPrintable(it.key()));
            QVERIFY2(std::abs(ring - theirs.value(QStringLiteral("ring")).toDouble()) < 0.02, qPrintable(it.key()));
            ++compared;
        }
        QVERIFY2(compared >= 2, qPrintable(QString::number(compared)));
    }
};

KZ_TEST(tst_KZFbxRigs)
#include "tst_kzfbxrigs.moc"
