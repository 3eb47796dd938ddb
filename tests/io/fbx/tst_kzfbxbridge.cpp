// The reader registry and the Assimp bridge: OBJ, 3DS and DXF files into documents with welded
// control points, COLLADA written through Assimp, and every FBX, COLLADA and OBJ model of the
// Assimp test models read or refused with a message.

#include "kzfbxfixture.h"
#include "kztest.h"

#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzfbxrecord.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace {

// The sample models are optional: assimpModels() skips a row whose file is missing, and
// realFilesReadOrRefused() skips itself when the folders hold no model at all, so a machine
// without them still passes.
const QString kzAssimpModels = QStringLiteral("/usr/share/assimp/models");

// Every mesh of the document: positions of its control points are all different.
QString kzFbxCheckWelded(const KZFbxDocument &doc, int &meshes)
{
    // The count is an output that starts over on every call. When a check below fails, it stops at
    // the offending mesh, so it is the full number only if the returned string is empty.
    meshes = 0;
    for (const KZFbxNode *n : doc.allNodes()) {
        const KZFbxMesh *m = n->mesh();
        if (!m)
            continue;
        ++meshes;
        // The set is made anew for each mesh, so two meshes may hold the same position. The
        // comparison is exact, without a tolerance: points that differ in the last bit count as
        // different.
        std::set<std::tuple<double, double, double>> seen;
        for (const KZFbxVector4 &p : m->controlPoints)
            if (!seen.insert(std::make_tuple(p[0], p[1], p[2])).second)
                return QStringLiteral("mesh %1 repeats a position").arg(QString::fromUtf8(n->name));
        // The negative test has to come before the cast, since a negative index turned into
        // std::size_t would become a huge number. An index equal to the number of points is
        // already out of range.
        for (int v : m->polygonVertices())
            if (v < 0 || std::size_t(v) >= m->controlPoints.size())
                return QStringLiteral("mesh %1 names a missing point").arg(QString::fromUtf8(n->name));
    }
    return QString();
}

// A COLLADA file of the triangle "tri" shown through a morph controller whose one target raises a
// point; %1 is the controller with its attributes, %2 the instance's start tag, %3 what stands in a
// comment before the scene.
const char *const kzBridgeMorphDae = R"(<?xml version='1.0' encoding='utf-8'?>
<COLLADA xmlns='http://www.collada.org/2005/11/COLLADASchema' version='1.4.1'>
<asset><unit name='meter' meter='1'/><up_axis>Y_UP</up_axis></asset>
<library_geometries>
<geometry id='tri' name='tri'><mesh>
<source id='tri-positions'><float_array id='tri-positions-array' count='9'>0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source='#tri-positions-array' count='3' stride='3'>
<param name='X' type='float'/><param name='Y' type='float'/><param name='Z' type='float'/></accessor></technique_common></source>
<vertices id='tri-vertices'><input semantic='POSITION' source='#tri-positions'/></vertices>
<triangles count='1'><input semantic='VERTEX' source='#tri-vertices' offset='0'/><p>0 1 2</p></triangles>
</mesh></geometry>
<geometry id='up' name='up'><mesh>
<source id='up-positions'><float_array id='up-positions-array' count='9'>0 0 0 1 0 0 0 2 0</float_array>
<technique_common><accessor source='#up-positions-array' count='3' stride='3'>
<param name='X' type='float'/><param name='Y' type='float'/><param name='Z' type='float'/></accessor></technique_common></source>
<vertices id='up-vertices'><input semantic='POSITION' source='#up-positions'/></vertices>
<triangles count='1'><input semantic='VERTEX' source='#up-vertices' offset='0'/><p>0 1 2</p></triangles>
</mesh></geometry>
</library_geometries>
<library_controllers>
%1
<source id='m-targets'><IDREF_array id='m-targets-array' count='1'>up</IDREF_array>
<technique_common><accessor source='#m-targets-array' count='1' stride='1'><param name='IDREF' type='IDREF'/></accessor></technique_common></source>
<source id='m-weights'><float_array id='m-weights-array' count='1'>0</float_array>
<technique_common><accessor source='#m-weights-array' count='1' stride='1'><param name='MORPH_WEIGHT' type='float'/></accessor></technique_common></source>
<targets><input semantic='MORPH_TARGET' source='#m-targets'/><input semantic='MORPH_WEIGHT' source='#m-weights'/></targets>
</morph></controller>
</library_controllers>
<!-- %3 -->
<library_visual_scenes><visual_scene id='scene' name='scene'>
<node id='Tri' name='Tri' type='NODE'>%2<bind_material><technique_common/></bind_material></instance_controller></node>
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url='#scene'/></scene>
</COLLADA>
)";

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot ending in _data
// first, to fill the rows its partner then runs through once each.
class tst_KZFbxBridge : public QObject
{
    Q_OBJECT

private slots:
    void registry();
    void objThroughRegistry();
    void assimpModels_data();
    void assimpModels();
    void colladaLoadsInAssimp();
    void colladaMorphsLeftOut_data();
    void colladaMorphsLeftOut();
    void realFilesReadOrRefused();
};

// Pins the order the rest of the suite leans on: FBX is reader 0, and the readers for other
// formats are looked up by suffix and come after it.
void tst_KZFbxBridge::registry()
{
    KZFbxManager manager;
    QVERIFY(manager.readerCount() > 3);
    QCOMPARE(manager.readerExtension(0), QStringLiteral("fbx"));
    for (const char *suffix : {"obj", "3ds", "dxf"}) {
        const int index = manager.readerIndexOf(QString::fromLatin1(suffix));
        // Greater than 0 rules out two results at once: -1 for a suffix no reader has, and 0 for
        // one that lands on the FBX reader.
        QVERIFY2(index > 0, suffix);
        QVERIFY(!manager.readerDescription(index).isEmpty());
    }
    QCOMPARE(manager.readerIndexOf(QStringLiteral("FBX")), -1); // extensions compare case-sensitively
    // Each comparison adds 0 or 1. Assimp can read FBX as well, so the sum makes sure that no
    // second entry with this extension stands beside the one at index 0.
    int fbxEntries = 0;
    for (int i = 0; i < manager.readerCount(); ++i)
        fbxEntries += manager.readerExtension(i) == QLatin1String("fbx");
    QCOMPARE(fbxEntries, 1);
}

// Two quads sharing an edge, with corner UVs and normals that make Assimp split the corners:
// the document sees six shared control points.
void tst_KZFbxBridge::objThroughRegistry()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.obj"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Face corners are position/UV/normal, counted from 1. The quads use positions 1 2 5 4 and 2 3
    // 6 5, so they share 2 and 5, but with other attributes: 2/2/1 against 2/1/2, and 5/3/2
    // against 5/4/1. That makes eight different corners over six positions, which a reader without
    // welding would turn into eight points.
    file.write("o Pair\n"
               "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
               "vn 0 0 1\nvn 0 0.6 0.8\n"
               "f 1/1/1 2/2/1 5/3/2 4/4/2\n"
               "f 2/1/2 3/2/2 6/3/1 5/4/1\n");
    // Closing flushes the buffered text to disk; the importer opens the file by its path and has
    // to find it complete.
    file.close();
    KZFbxManager manager;
    KZFbxImporter importer;
    QVERIFY(importer.initialize(path, manager.readerIndexOf(QStringLiteral("obj"))));
    KZFbxDocument doc;
    QVERIFY2(importer.import(doc), qPrintable(importer.errorText()));
    int meshes = 0;
    QCOMPARE(kzFbxCheckWelded(doc, meshes), QString());
    QCOMPARE(meshes, 1);
    // The mesh count of 1 checked just above guarantees that the loop finds a mesh, so the pointer
    // can be used below without a test of its own.
    const KZFbxMesh *mesh = nullptr;
    for (const KZFbxNode *n : doc.allNodes())
        if (n->mesh())
            mesh = n->mesh();
    QCOMPARE(int(mesh->controlPoints.size()), 6);
    QCOMPARE(mesh->polygonCount(), 2);
    QCOMPARE(mesh->polygonSize(0), 4);
    // The shared edge is one pair of control points used by both polygons.
    std::set<int> first, second;
    for (int k = 0; k < 4; ++k) {
        first.insert(mesh->polygonVertex(0, k));
        second.insert(mesh->polygonVertex(1, k));
    }
    // A set's count() is 0 or 1, so this is the size of the intersection: positions 2 and 5 of the
    // file give 2. Without welding each quad would have its own points and the sum would be 0.
    int shared = 0;
    for (int v : first)
        shared += int(second.count(v));
    QCOMPARE(shared, 2);
    QVERIFY(mesh->layer(0)->uvs && mesh->layer(0)->normals);
    // Welding joins points but not corner data: two polygons of four corners keep 8 UVs although
    // there are only 6 control points.
    QCOMPARE(int(mesh->layer(0)->uvs->direct.size()), 8);
    // One entry per polygon, both naming the first material slot.
    QCOMPARE(mesh->layer(0)->materials->index, std::vector<int>({0, 0}));

    // The same file found by content (reader -1) goes the same way.
    KZFbxImporter detect;
    QVERIFY(detect.initialize(path));
    KZFbxDocument again;
    QVERIFY(detect.import(again));
    // Only the number of nodes is compared here; the geometry was checked on the first document.
    QCOMPARE(again.allNodes().size(), doc.allNodes().size());
}

void tst_KZFbxBridge::assimpModels_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("suffix");
    // The suffix is a column of its own because it can't be taken from the file name: this one
    // ends in upper-case 3DS, and the registry looks extensions up case-sensitively.
    QTest::newRow("3ds cube") << QStringLiteral("3DS/cube_with_diffuse_texture.3DS") << QStringLiteral("3ds");
    QTest::newRow("3ds scene") << QStringLiteral("3DS/fels.3ds") << QStringLiteral("3ds");
    QTest::newRow("dxf egg") << QStringLiteral("DXF/PinkEggFromLW.dxf") << QStringLiteral("dxf");
}

void tst_KZFbxBridge::assimpModels()
{
    QFETCH(QString, file);
    QFETCH(QString, suffix);
    const QString path = kzAssimpModels + QLatin1Char('/') + file;
    if (!QFileInfo::exists(path))
        QSKIP("the Assimp test models are not installed");
    KZFbxManager manager;
    KZFbxImporter importer;
    QVERIFY(importer.initialize(path, manager.readerIndexOf(suffix)));
    KZFbxDocument doc;
    QVERIFY2(importer.import(doc), qPrintable(importer.errorText()));
    int meshes = 0;
    QCOMPARE(kzFbxCheckWelded(doc, meshes), QString());
    // The weld check also returns an empty string for a document without meshes, so an import that
    // brought no geometry would pass without this line.
    QVERIFY(meshes > 0);
}

void tst_KZFbxBridge::colladaLoadsInAssimp()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rich.dae"));
    KZFbxDocument doc;
    kzfbxtest::buildRichDocument(doc);
    // Without the blend shapes: they are written as morph controllers, which Assimp 5.2's COLLADA
    // reader refuses whole.
    for (KZFbxNode *node : doc.allNodes())
        if (KZFbxMesh *mesh = node->mesh())
            mesh->deformers.erase(std::remove_if(mesh->deformers.begin(), mesh->deformers.end(),
                                                 [](const KZFbxDeformer *d) { return dynamic_cast<const KZFbxBlendShape *>(d); }),
                                  mesh->deformers.end());
    KZFbxExporter exporter;
    QVERIFY(exporter.initialize(path, KZFbxExporter::Collada));
    QVERIFY2(exporter.exportDocument(doc), qPrintable(exporter.errorText()));
    // The importer owns the scene it returns, so it must live as long as the scene, its nodes and
    // its meshes are used below.
    Assimp::Importer importer;
    // Flags of 0 ask for no post-processing. Faces are then not triangulated, which lets the face
    // count at the end be compared with the document's polygons.
    const aiScene *scene = importer.ReadFile(path.toStdString(), 0);
    QVERIFY2(scene && scene->mRootNode, importer.GetErrorString());
    for (const char *name : {"Empty", "Skeleton", "Limb1", "Limb3", "Body"})
        QVERIFY2(scene->mRootNode->FindNode(name), name);
    // The loop above has already found a node of this name, so the result is not null.
    const aiNode *body = scene->mRootNode->FindNode("Body");
    QCOMPARE(int(body->mNumMeshes), 2); // one per material
    std::set<QByteArray> materials;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        aiString name;
        scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
        materials.insert(QByteArray(name.C_Str()));
    }
    QVERIFY(materials.count("Red") && materials.count("Blue"));
    // A node holds indices into the scene's mesh list, not meshes. The polygons are spread over
    // one mesh per material, so their counts have to be added up.
    int polygons = 0;
    for (unsigned k = 0; k < body->mNumMeshes; ++k)
        polygons += int(scene->mMeshes[body->mMeshes[k]]->mNumFaces);
    QCOMPARE(polygons, 3); // the two-corner polygon has no COLLADA form
}

// Assimp's COLLADA reader refuses morph controllers: the file is read without them, each instance
// of one showing its source geometry, and the note says so. The controller's and the instance's
// attributes may stand in any order and quotes; what a comment holds is no element, even 50,000
// controller openings that never close (a 2 MB file, read in one pass).
void tst_KZFbxBridge::colladaMorphsLeftOut_data()
{
    // The three columns fill the template's placeholders %1, %2 and %3 in this order.
    QTest::addColumn<QString>("controller");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("comment");
    const QString controller = QStringLiteral(R"(<controller id="m" name="m"><morph source="#tri" method="NORMALIZED">)");
    const QString instance = QStringLiteral(R"(<instance_controller url="#m">)");
    QTest::newRow("as written") << controller << instance << QString();
    // Besides the single quotes and the swapped attributes, this row has a line break between two
    // attributes, spaces around an equals sign and a space before the closing bracket, all of
    // which XML allows.
    QTest::newRow("other quotes and order")
        << QStringLiteral("<controller name='m'\n id='m' ><morph method='NORMALIZED' source='#tri'>")
        << QStringLiteral("<instance_controller sid='i' url = '#m' >") << QString();
    // One repeated piece is 39 characters, so 50,000 of them make 1,950,000 bytes inside the
    // comment. A search that started over at each opening would become very slow on it.
    QTest::newRow("controller openings in a comment")
        << controller << instance << QStringLiteral(R"(<controller id="c"><morph source="#up">)").repeated(50000);
}

void tst_KZFbxBridge::colladaMorphsLeftOut()
{
    QFETCH(QString, controller);
    QFETCH(QString, instance);
    QFETCH(QString, comment);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("morph.dae"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The arg() overload with several strings replaces all placeholders in one pass, so text put
    // in for one is not searched again for the others. An empty comment column leaves a valid,
    // blank XML comment.
    file.write(QString::fromLatin1(kzBridgeMorphDae).arg(controller, instance, comment).toUtf8());
    file.close();
    KZFbxImporter importer;
    QVERIFY(importer.initialize(path));
    KZFbxDocument doc;
    QVERIFY2(importer.import(doc), qPrintable(importer.errorText()));
    // Leaving the morphs out is no failure: import() succeeds, and the message is found in the
    // note, not in the error text.
    QVERIFY2(importer.noteText().contains(QStringLiteral("morphs were left out")), qPrintable(importer.noteText()));
    // The name is that of the scene's node, "Tri"; the geometry is called "tri", and the
    // comparison minds case.
    const KZFbxNode *tri = nullptr;
    for (const KZFbxNode *n : doc.allNodes())
        if (n->name == "Tri")
            tri = n;
    QVERIFY(tri && tri->mesh());
    // The source's points, not the target's.
    double highest = 0.0;
    // Component 1 is y. The third point is at y = 1 in the source geometry "tri" and at y = 2 in
    // the target "up", so the highest y tells which of them was read. Starting from 0 is enough,
    // as no point lies below it.
    for (const KZFbxVector4 &p : tri->mesh()->controlPoints)
        highest = std::max(highest, p[1]);
    QCOMPARE(int(tri->mesh()->controlPoints.size()), 3);
    QVERIFY2(std::abs(highest - 1.0) < 1e-6, qPrintable(QString::number(highest)));
}

void tst_KZFbxBridge::realFilesReadOrRefused()
{
    // The old files are a part of the refused ones, so read + refused is the number of models
    // tried.
    int read = 0, refused = 0, old = 0;
    for (const char *folder : {"FBX", "Collada", "OBJ"}) {
        QDirIterator it(kzAssimpModels + QLatin1Char('/') + QLatin1String(folder), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Suffixes are compared in lower case because some models are named in capitals. Files
            // of other kinds in these folders, such as textures, are passed over and not counted.
            const QString suffix = QFileInfo(path).suffix().toLower();
            if (suffix != QLatin1String("fbx") && suffix != QLatin1String("dae") && suffix != QLatin1String("obj"))
                continue;
            KZFbxImporter importer;
            KZFbxDocument doc;
            // A file may be turned down at either step. If initialize() fails, import() is not
            // called, and in both cases the importer has to give a reason.
            if (importer.initialize(path) && importer.import(doc)) {
                ++read;
                continue;
            }
            ++refused;
            qInfo("refused %s: %s", qPrintable(path), qPrintable(importer.errorText()));
            QVERIFY2(!importer.errorText().isEmpty(), qPrintable(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const int version = KZFbxRecordIO::headerVersion(file.read(65536));
            // A version of 0 or less leaves the file out of this check. For an older FBX file the
            // message has to name the version in digits: a file of version 6100 needs "6100" in
            // its text.
            if (version > 0 && version < 7100) {
                ++old;
                QVERIFY2(importer.errorText().contains(QString::number(version)), qPrintable(importer.errorText()));
            }
        }
    }
    // A missing folder gives the iterator nothing and raises no error, so an absence of models
    // shows only here, once the loops are done.
    if (read + refused == 0)
        QSKIP("the Assimp test models are not installed");
    qInfo("%d read, %d refused (%d older than FBX 7.1)", read, refused, old);
    // More than half of the models must be read; an equal number of read and refused files fails.
    QVERIFY(read > refused);
}

KZ_TEST(tst_KZFbxBridge)
#include "tst_kzfbxbridge.moc"
