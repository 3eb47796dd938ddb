/*
 * Checks the PMX exporter at two levels. Some tests call prepare() and look at the collected
 * entries, vertices, triangles and deform records in memory; others call exportFile() and examine
 * raw bytes or the model that readBack() parses from them. The exporter reads the open document,
 * so a scene has to be complete, with its modifier chain and weight records up to date, before
 * either call. Several tests export the same scene twice, through a working copy and directly, and
 * demand equal files and an untouched scene. Dialogs and the device wrapper are set up or removed
 * around each test by init and cleanup.
 */
#include "kzfilefixture.h"
#include "kzmessagecatcher.h"
#include "kzmaterialfixture.h"
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "modifiers/kzmodfixtures.h"

#include "io/kzcheckedsavefile.h"
#include "io/pmx/kzexportpmx.h"
#include "io/pmx/kzimportpmx.h"
#include "io/pmx/kzpmxformat.h"
#include "kzfailingdevice.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodsdvnode.h"
#include "primitives/kzprimcubenode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"
#include "scene/kzvariantnode.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTextStream>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

using kziotest::contents;
using namespace kzmod;

namespace {

// The scene-winding triangles of a mesh's faces with three or four corners: (a, b, c) and (a, c, d).
KZMeshNode *pmxQuadMesh(kzscene::Document &doc, const QString &name = QStringLiteral("Quad"))
{
    KZMeshNode *mesh = doc.addMesh(name);
    makeQuad(mesh);
    return mesh;
}

// A cube whose six faces each cover the whole UV square.
KZMeshNode *pmxUvCube(kzscene::Document &doc)
{
    // Giving the faces UVs of their own forces vertices to be split: 6 faces with 4 corners make
    // 24 written vertices out of 8. Tests that expect 24 vertices or 36 triangle indices rely on
    // this.
    KZMeshNode *mesh = doc.addMesh(QStringLiteral("Cube"));
    makeCube(mesh);
    const zvm::Vector2 square[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (KZFace *face : mesh->faces())
        for (int c = 0; c < 4; ++c)
            face->uvs[c] = square[c];
    return mesh;
}

KZBoneContainer *pmxSkeleton(kzscene::Document &doc, int bones)
{
    // The bones are called b0, b1 and so on, stacked along y at their own number, and their order
    // in bones() is the order of creation. Tests use that position as the bone number expected in
    // the file.
    auto *skeleton = new KZBoneContainer;
    skeleton->setName(QStringLiteral("Skeleton"));
    doc.project()->addNode(skeleton);
    for (int b = 0; b < bones; ++b)
        addBone(skeleton, QStringLiteral("b%1").arg(b), zvm::Vector3(0, float(b), 0));
    return skeleton;
}

KZMorph *pmxAddMorph(KZMeshNode *mesh, const QString &name, const QVector<KZMorphOffset> &offsets)
{
    // Several morphs of one mesh have to share a tag, so an existing one is reused and a new one
    // is made just for the first morph. Their order in liveMorphs() is then the order of these
    // calls.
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

// Lays out a deform record as the type, the bone indices, the weights and then the SDEF vectors.
// Bones take one byte each, so this fits exports with few bones. Two bones of type 1 make 1 + 2 +
// 4 = 7 bytes, with the single weight starting at byte 3.
QByteArray pmxDeformBytes(quint8 type, const QVector<qint32> &bones, const QVector<float> &weights,
                          const QVector<zvm::Vector3> &vectors = {})
{
    QByteArray bytes;
    KZPmxWriter out(bytes);
    out.u8(type);
    for (qint32 bone : bones)
        out.writeIndex(1, bone);
    for (float w : weights)
        out.f32(w);
    for (const zvm::Vector3 &v : vectors)
        out.vec3(v);
    return bytes;
}

// Keeps the input's vertices with x >= 0 (no faces): a morph that moves a vertex across x = 0
// changes the result's vertex count.
class PmxFilterModifier : public KZModifierNode
{
public:
    PmxFilterModifier()
    {
        // Borrows the type number of the subdivision modifier, as this helper has none of its own.
        setNodeType(N_MODSDV);
        setName(QStringLiteral("Filter"));
        setOutputMesh(new KZMeshNode);
    }
    void reset() override { KZModifierNode::setInput(nullptr, nullptr); }
    // Builds the result from nothing on each call, so what an earlier input left behind cannot
    // remain. Without an input the result is an empty mesh.
    void rebuild() override
    {
        outputMesh()->clear();
        if (!inputMesh())
            return;
        QVector<qint32> kept;
        // An emptied vertex slot gives a null pointer and is passed over before its position is
        // read. A vertex exactly at x = 0 is kept.
        for (int v = 0; v < inputMesh()->vertexCount(); ++v)
            if (inputMesh()->vertexAt(v) && inputMesh()->vertexPosition(v).x >= 0.0f)
                kept << outputMesh()->appendVertex(inputMesh()->vertexPosition(v));
        // One triangle from the first three kept vertices gives the result a face; the exporter
        // does not collect a mesh that has no face of three or more corners. With fewer than three
        // vertices no face is possible.
        if (kept.size() >= 3)
            outputMesh()->appendFace(3, kept.constData());
    }
    bool modify() override
    {
        rebuild();
        return false;
    }
    // A fresh node is a full clone here, since the class holds no settings of its own. The input
    // is not carried over and has to be set on the clone.
    std::unique_ptr<KZModifierNode> clone() const override { return std::make_unique<PmxFilterModifier>(); }
};

} // namespace

// The PMX writer: header and widths, name rules, mesh collection and freezing, vertex splitting
// and triangle order, the deform records, materials and textures with their copies, failures that
// leave the file alone, and files that read back through the PMX format layer and the import.
class tst_KZExportPMX : public QObject, private kziotest::FileFixture
{
    Q_OBJECT

    std::unique_ptr<KZScriptedDialogs> m_dialogs;

    // An exporter with the skeleton as root, the other options as given.
    std::unique_ptr<KZExportPMX> exporter(KZBoneContainer *root = nullptr)
    {
        // Passing no container leaves the exporter without a root. That is enough for prepare(),
        // but exportFile() then reports an error, which failuresLeaveTheFile makes use of.
        auto pmx = std::make_unique<KZExportPMX>();
        pmx->setRootContainer(root);
        return pmx;
    }

    // A file that cannot be parsed gives a warning and whatever the model holds by then; the
    // caller's comparisons are what fail the test. Triangles come back in the scene's winding, not
    // in the order they have in the file.
    KZPmxModel readBack(const QString &file)
    {
        KZPmxModel model;
        QString error;
        if (!kzpmx::readModel(contents(file), model, &error))
            qWarning() << "read back failed:" << error;
        return model;
    }

private slots:
    void init()
    {
        open();
        m_dialogs = std::make_unique<KZScriptedDialogs>();
    }
    void cleanup()
    {
        // The wrapper is a static setting that would outlast the test. It is removed here and not
        // in the test that sets it, because a failing check leaves the test function at once.
        KZCheckedSaveFile::setDeviceWrapper(nullptr);
        m_dialogs.reset();
        close();
    }

    // --- Header, texts and names -----------------------------------------------------------------

    void indexWidths_data()
    {
        // The limits go by the number of items and not by the highest index. With 128 items the
        // last index is 127, which a signed byte could still hold, yet two bytes are expected; the
        // step at 32768 works the same way.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("127") << 127 << 1;
        QTest::newRow("128") << 128 << 2;
        QTest::newRow("32767") << 32767 << 2;
        QTest::newRow("32768") << 32768 << 4;
    }
    void indexWidths()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        QCOMPARE(KZExportPMX::indexWidthFor(count), width);
    }

    // The header's widths follow the vertex, texture, material and bone counts of what is written.
    void headerWidthsFollowTheCounts_data()
    {
        QTest::addColumn<int>("triangles");
        QTest::addColumn<int>("bones");
        QTest::addColumn<int>("vertexWidth");
        QTest::addColumn<int>("boneWidth");
        // The two rows sit on either side of the one-byte limit for vertices and bones at once: 42
        // x 3 = 126 vertices need one byte, 43 x 3 = 129 need two.
        QTest::newRow("42 triangles, 127 bones") << 42 << 127 << 1 << 1;  // 126 vertices
        QTest::newRow("43 triangles, 128 bones") << 43 << 128 << 2 << 2;  // 129 vertices
    }
    void headerWidthsFollowTheCounts()
    {
        QFETCH(int, triangles);
        QFETCH(int, bones);
        QFETCH(int, vertexWidth);
        QFETCH(int, boneWidth);
        KZMeshNode *mesh = m_doc->addMesh();
        for (int t = 0; t < triangles; ++t) {
            // Each triangle gets three vertices of its own, so nothing is shared and the written
            // count is exactly three times the number of triangles.
            const qint32 base = mesh->appendVertex({float(t), 0, 0});
            mesh->appendVertex({float(t), 1, 0});
            mesh->appendVertex({float(t) + 1, 0, 0});
            addFace(mesh, {base, base + 1, base + 2});
        }
        auto pmx = exporter(pmxSkeleton(*m_doc, bones));
        QVERIFY(pmx->exportFile(path("w.pmx")));
        const QByteArray bytes = contents(path("w.pmx"));
        // The one-byte settings of a PMX header follow the signature, the version and their own
        // count, so they can be read at fixed positions. Byte 9 before them is the text encoding.
        QCOMPARE(int(bytes.at(10)), 0);  // additional UVs
        QCOMPARE(int(bytes.at(11)), vertexWidth);
        QCOMPARE(int(bytes.at(12)), 1);  // no texture
        QCOMPARE(int(bytes.at(13)), 1);  // one material
        QCOMPARE(int(bytes.at(14)), boneWidth);
        QCOMPARE(int(bytes.at(15)), 1);  // no morph
        QCOMPARE(int(bytes.at(16)), 1);  // no rigid body
        const KZPmxModel model = readBack(path("w.pmx"));
        QCOMPARE(model.mesh.vertexCount(), triangles * 3);
        QCOMPARE(model.triangles.size(), triangles * 3);
    }

    void headerTexts_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QByteArray>("written");  // UTF-16LE bytes after the length
        // A carriage return is put before each line feed without looking at what stands there, so
        // a text that already has one ends up with two. The lengths are given explicitly because
        // the UTF-16 bytes contain zeros, at which a plain C string would end.
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QByteArray("a\0\r\0\n\0b\0", 8);
        QTest::newRow("carriage return first") << QStringLiteral("a\r\nb") << QByteArray("a\0\r\0\r\0\n\0b\0", 10);
    }
    void headerTexts()
    {
        QFETCH(QString, comment);
        QFETCH(QByteArray, written);
        m_doc->project()->setModelName(QString());
        m_doc->project()->setModelNameEnglish(QStringLiteral("M"));
        m_doc->project()->setComment(comment);
        pmxQuadMesh(*m_doc);
        QVERIFY(exporter(pmxSkeleton(*m_doc, 1))->exportFile(path("t.pmx")));
        const QByteArray bytes = contents(path("t.pmx"));
        // The first text follows the last header byte at 16. The empty name takes just its length
        // at 17, the English name "M" its length at 21 and two bytes, and so the length of the
        // comment stands at 27 with its text from 31.
        int at = 17;
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + at), 0u);  // empty name, length 0
        at += 4;
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + at), 2u);
        at += 4 + 2;
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + at), quint32(written.size()));
        QCOMPARE(bytes.mid(at + 4, written.size()), written);
    }

    void nameTable_data()
    {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("english");
        QTest::newRow("three parts") << QStringLiteral("腕,arm,ignored\n") << QStringLiteral("腕") << QStringLiteral("arm");
        // The line is dropped, so the lookup falls back on the name itself, and a non-ASCII name
        // yields an empty text.
        QTest::newRow("no comma is skipped") << QStringLiteral("腕\n") << QStringLiteral("腕") << QString();
        QTest::newRow("leading comma names the empty text") << QStringLiteral(",blank\n") << QString("")
                                                            << QStringLiteral("blank");
        // Two lines for the same name do not clash: the second replaces the first.
        QTest::newRow("a later line wins") << QStringLiteral("a,b\na,c\n") << QStringLiteral("a") << QStringLiteral("c");
        QTest::newRow("letters and digits fall back to the name") << QString() << QStringLiteral("Arm1")
                                                                  << QStringLiteral("Arm1");
        QTest::newRow("a blank gives no English name") << QString() << QStringLiteral("a b1") << QString();
        QTest::newRow("non-ASCII gives no English name") << QString() << QStringLiteral("腕") << QString();
    }
    void nameTable()
    {
        QFETCH(QString, csv);
        QFETCH(QString, name);
        QFETCH(QString, english);
        QTextStream in(&csv);
        KZExportPMX pmx;
        pmx.setNameTable(KZExportPMX::parseNameTable(in));
        QCOMPARE(pmx.englishName(name), english);
        // QCOMPARE treats a null string and an empty one as equal, so the promise that a missing
        // name is empty but not null needs a check of its own.
        QVERIFY(!pmx.englishName(name).isNull());
    }

    // --- Mesh collection --------------------------------------------------------------------------

    void collection_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("viewNodesOnly");
        QTest::addColumn<bool>("skipHidden");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("vertices");
        // The first two rows show that visibility counts only with "view nodes only". The third
        // shows that a mesh is left out altogether if none of its faces has three corners.
        QTest::newRow("hidden mesh, view nodes only") << "hidden" << true << false << 0 << 0;
        QTest::newRow("hidden mesh, all nodes") << "hidden" << false << false << 1 << 4;
        QTest::newRow("two-corner faces") << "lines" << false << false << 0 << 0;
        QTest::newRow("hidden faces kept") << "hiddenFaces" << true << false << 1 << 4;
        QTest::newRow("hidden faces skipped") << "hiddenFaces" << true << true << 0 << 0;
        // With the hidden face skipped, vertex 3 has no face left and must go too, leaving 3; if
        // hidden faces are kept, all 4 remain.
        QTest::newRow("vertex of a hidden face only") << "halfHidden" << true << true << 1 << 3;
        QTest::newRow("vertex of a hidden face, kept") << "halfHidden" << true << false << 1 << 4;
    }
    void collection()
    {
        QFETCH(QString, scene);
        QFETCH(bool, viewNodesOnly);
        QFETCH(bool, skipHidden);
        QFETCH(int, entries);
        QFETCH(int, vertices);
        KZMeshNode *mesh = m_doc->addMesh();
        if (scene == QLatin1String("lines")) {
            for (int i = 0; i < 3; ++i)
                mesh->appendVertex({float(i), 0, 0});
            addFace(mesh, {0, 1});
            addFace(mesh, {1, 2});
        } else {
            makeQuad(mesh);
        }
        if (scene == QLatin1String("hidden"))
            mesh->setVisible(false);
        if (scene == QLatin1String("hiddenFaces"))
            mesh->faceAt(0)->flags |= KZFace::Hidden;
        // Cutting the corner count to 3 leaves face 0 with the vertices 0, 1, 2; the added face 0,
        // 2, 3 covers the other half and is hidden.
        if (scene == QLatin1String("halfHidden")) {
            // The quad becomes two triangles; vertex 3 is used by the hidden one only.
            mesh->clear();
            makeQuad(mesh);
            mesh->faceAt(0)->cornerCount = 3;
            addFace(mesh, {0, 2, 3});
            mesh->faceAt(1)->flags |= KZFace::Hidden;
        }
        KZExportPMX pmx;
        pmx.setViewNodesOnly(viewNodesOnly);
        pmx.setSkipHiddenFaces(skipHidden);
        // prepare() collects and converts without touching a file, so this test needs no skeleton.
        pmx.prepare();
        QCOMPARE(int(pmx.entries().size()), entries);
        QCOMPARE(int(pmx.vertices().size()), vertices);
    }

    // A primitive's result is exported under the primitive's name.
    void primitiveResult()
    {
        auto *cube = new KZPrimCubeNode;
        cube->setName(QStringLiteral("Box"));
        m_doc->project()->addNode(cube);
        // The result mesh exists after regenerate(). It is then given a different name on purpose,
        // so that the check below can tell whether the export put the primitive's name in its
        // place.
        cube->regenerate();
        QVERIFY(cube->outputMesh());
        cube->outputMesh()->setName(QStringLiteral("Result"));
        KZExportPMX pmx;
        pmx.prepare();
        QCOMPARE(int(pmx.entries().size()), 1);
        QCOMPARE(pmx.entries().front().source, cube->outputMesh());
        QCOMPARE(cube->outputMesh()->name(), cube->name());
        // Six quads give 12 triangles with 3 indices each.
        QCOMPARE(pmx.triangles().size(), 12 * 3);
    }

    // With "freeze Mods" a subdivided mesh with morphs is written as the subdivided result with one
    // morph per source morph, baked on copies; the scene keeps its own mesh and morph values.
    void frozenSubdivisionCarriesMorphs()
    {
        KZMeshNode *mesh = m_doc->addMesh();
        makeCube(mesh);
        KZMorph *up = pmxAddMorph(mesh, QStringLiteral("Up"), {{7, 1.0f, zvm::Vector3(0, 1, 0)}});
        pmxAddMorph(mesh, QStringLiteral("Still"), {});
        // A value other than zero makes any disturbance visible: baking has to evaluate each morph
        // in turn, and the scene's own 0.25 must still be there at the end.
        up->setValue(0.25f);
        auto *sdv = new KZModSdvNode;
        sdv->setLevel(1);
        chain(*m_doc, mesh, {sdv});
        const int refined = sdv->outputMesh()->vertexCount();
        QVERIFY(refined > 8);

        // Both modes run on the same scene, the frozen one second, so the first export must leave
        // the scene fit for another.
        for (bool freeze : {false, true}) {
            KZExportPMX pmx;
            pmx.setFreezeMods(freeze);
            pmx.prepare();
            QCOMPARE(int(pmx.entries().size()), 1);
            const KZMeshNode *copy = pmx.entries().front().copy.get();
            QCOMPARE(copy->vertexCount(), freeze ? refined : 8);
            auto *morphs = qobject_cast<KZTagMorph *>(copy->findTag(N_TAGMORPH));
            QVERIFY(morphs);
            QCOMPARE(morphs->liveMorphs().size(), 2);
            if (freeze) {
                // A frozen entry does not point at a mesh of the scene; all its data lives in the
                // copy.
                QCOMPARE(pmx.entries().front().source, nullptr);
                QVERIFY(!morphs->liveMorphs().at(0)->offsets().isEmpty());
                // The morph without offsets stays in the list although it moves nothing, so the
                // number and order of the morphs match the source mesh.
                QVERIFY(morphs->liveMorphs().at(1)->offsets().isEmpty());
            }
        }
        QCOMPARE(up->value(), 0.25f);
        QCOMPARE(mesh->vertexCount(), 8);
    }

    // A morph whose value drives a modifier's parameter through the schematic keeps that part of
    // its shape: linked to the power of an FFD whose middle control point is raised, a morph
    // without offsets of its own raises the frozen cube; the scene keeps its link and power.
    void morphDrivingAModifierBakesItsPart()
    {
        KZMeshNode *mesh = m_doc->addMesh();
        makeCube(mesh);
        KZMorph *bend = pmxAddMorph(mesh, QStringLiteral("Bend"), {});
        auto *ffd = new KZModFFDNode;
        chain(*m_doc, mesh, {ffd});
        KZMeshNode *lattice = ffd->latticeMesh();
        const int middle = KZModFFDNode::controlIndex(1, 1, 1, ffd->divisions(1), ffd->divisions(2));
        lattice->vertexAt(middle)->position += zvm::Vector3(0, 8, 0);
        // The position was written straight into the vertex, so the lattice has to be told that
        // its geometry changed before the modifier takes it up.
        lattice->setDirty(KZMeshNode::DirtyGeometry);
        auto *power = qobject_cast<KZVariantNode *>(ffd->findNodePort(QStringLiteral("KZModFFDNode::power")));
        // Links the value of the morph to the modifier's power. The morph is at 0, so the power is
        // 0 as well and the raised control point has no effect until the export tries the morph at
        // another value.
        QVERIFY(power && bend->valueNode()->addLink(power));
        QCOMPARE(ffd->power(), 0.0f);

        KZExportPMX pmx;
        pmx.setFreezeMods(true);
        pmx.prepare();
        QCOMPARE(int(pmx.entries().size()), 1);
        auto *morphs = qobject_cast<KZTagMorph *>(pmx.entries().front().copy->findTag(N_TAGMORPH));
        QVERIFY(morphs);
        QCOMPARE(morphs->liveMorphs().size(), 1);
        const QVector<KZMorphOffset> offsets = morphs->liveMorphs().first()->offsets();
        QCOMPARE(offsets.size(), 8);
        // The morph has no offsets in the scene, so all eight found here come from the modifier.
        // They must point almost straight up, like the control point, and be long enough not to be
        // rounding noise.
        for (const KZMorphOffset &offset : offsets)
            QVERIFY2(offset.length > 0.5f && offset.direction.y > 0.99f, qPrintable(QString::number(offset.index)));
        // Baking must not work on the scene's own link or leave the power at the value it tried.
        QCOMPARE(bend->valueNode()->links(), QList<KZVariantNode *>{power});
        QCOMPARE(ffd->power(), 0.0f);
    }

    // A morph that changes the result's vertex count is left out, logged and counted in one
    // level-1 summary; the others are kept.
    void morphChangingTheResultIsLeftOut()
    {
        KZMeshNode *mesh = m_doc->addMesh();
        mesh->appendVertex({1, 0, 0});
        mesh->appendVertex({1, 1, 0});
        mesh->appendVertex({2, 0, 0});
        mesh->appendVertex({3, 0, 0});
        addFace(mesh, {0, 1, 2});
        addFace(mesh, {0, 2, 3});
        // Vertex 3 at x = 3 moves by 5 towards negative x and lands at -2, where the filter drops
        // it. The result then has 3 vertices against 4 at rest, and no offset per vertex can be
        // formed. "Up" moves the same vertex along y and keeps all four.
        pmxAddMorph(mesh, QStringLiteral("Across"), {{3, 5.0f, zvm::Vector3(-1, 0, 0)}});
        pmxAddMorph(mesh, QStringLiteral("Up"), {{3, 1.0f, zvm::Vector3(0, 1, 0)}});
        chain(*m_doc, mesh, {new PmxFilterModifier});
        auto pmx = exporter(pmxSkeleton(*m_doc, 1));
        pmx->setFreezeMods(true);
        // This is a check as well as a filter: QTest fails the test if a message announced here
        // does not arrive.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Export Failed\\..*Across.*"));
        // A morph that had to be left out does not make the export fail; the file is written and
        // the count is reported beside it.
        QVERIFY(pmx->exportFile(path("m.pmx")));
        QCOMPARE(pmx->leftOutMorphs(), 1);
        QVERIFY(status().contains(QLatin1String("1 morph")));
        auto *morphs = qobject_cast<KZTagMorph *>(pmx->entries().front().copy->findTag(N_TAGMORPH));
        QCOMPARE(morphs->liveMorphs().size(), 1);
        QCOMPARE(morphs->liveMorphs().first()->name(), QStringLiteral("Up"));
    }

    // A bone deform modifier at the end of the frozen chain gives the written vertices its input's
    // weights.
    void boneDeformAtTheEndCarriesWeights()
    {
        KZMeshNode *mesh = m_doc->addMesh();
        makeQuad(mesh);
        KZBoneContainer *skeleton = pmxSkeleton(*m_doc, 2);
        KZBone *a = skeleton->bones().at(0);
        KZBone *b = skeleton->bones().at(1);
        KZTagBoneWeight *weights = addWeights(mesh);
        weights->addWeight({2, 0.75f, a});
        weights->addWeight({2, 0.25f, b});
        // The entries went straight into the tag, so it is told of the change to bring its records
        // per vertex in line before the chain is built on the mesh.
        weights->onMeshChanged(0xffff);
        chain(*m_doc, mesh, {new KZModBoneDeformNode});
        auto pmx = exporter(skeleton);
        pmx->setFreezeMods(true);
        pmx->prepare();
        QCOMPARE(int(pmx->entries().size()), 1);
        const KZMeshNode *copy = pmx->entries().front().copy.get();
        QVERIFY(copy != mesh);
        // Looks the written vertex up by the scene vertex it came from, since splitting may place
        // it at another position in the list.
        int written = -1;
        for (int i = 0; i < int(pmx->vertices().size()); ++i)
            if (pmx->vertices().at(size_t(i)).source == 2)
                written = i;
        QVERIFY(written >= 0);
        QByteArray bytes;
        KZPmxWriter out(bytes);
        pmx->writeDeform(out, written, {{a, 0}, {b, 1}});
        // With two bones the record holds one weight; the 0.25 of the second bone is what is left
        // to 1.
        QCOMPARE(bytes, pmxDeformBytes(1, {0, 1}, {0.75f}));
    }

    // A subdivision below the bone deform, frozen: every written vertex keeps its skin, the two
    // bones shared as the corners share them (a's share 0.25 .. 0.625 at the corners, the
    // subdivided points in between), as the FBX export's freeze carries it.
    void subdivisionBelowTheBoneDeformKeepsTheSkin()
    {
        KZMeshNode *mesh = m_doc->addMesh();
        makeQuad(mesh);
        KZBoneContainer *skeleton = pmxSkeleton(*m_doc, 2);
        KZBone *a = skeleton->bones().at(0);
        KZBone *b = skeleton->bones().at(1);
        KZTagBoneWeight *weights = addWeights(mesh);
        // The shares of the first bone are 0.25, 0.375, 0.5 and 0.625, and the second bone takes
        // the rest, so each corner sums to exactly 1.
        for (int v = 0; v < 4; ++v) {
            weights->addWeight({v, 0.25f + 0.125f * float(v), a});
            weights->addWeight({v, 0.75f - 0.125f * float(v), b});
        }
        weights->onMeshChanged(0xffff);
        auto *sdv = new KZModSdvNode;
        sdv->setLevel(1);
        chain(*m_doc, mesh, {new KZModBoneDeformNode, sdv});
        auto pmx = exporter(skeleton);
        pmx->setFreezeMods(true);
        pmx->prepare();
        QCOMPARE(int(pmx->entries().size()), 1);
        // One subdivision of a quad gives 4 corners, 4 edge points and 1 face point.
        QCOMPARE(int(pmx->vertices().size()), 9);
        QSet<float> shares;
        for (int i = 0; i < int(pmx->vertices().size()); ++i) {
            QByteArray bytes;
            KZPmxWriter out(bytes);
            pmx->writeDeform(out, i, {{a, 0}, {b, 1}});
            float share = -1.0f;
            // Seven bytes are the size of a two-bone record. Any other size leaves the share at
            // -1, which the range check below rejects. A good record is rebuilt from the share
            // read, which verifies its type and both bone numbers while leaving the exact weight
            // open within the range of the corners.
            if (bytes.size() == 7)
                std::memcpy(&share, bytes.constData() + 3, 4);
            QVERIFY2(bytes == pmxDeformBytes(1, {0, 1}, {share}) && share > 0.249f && share < 0.626f,
                     qPrintable(QStringLiteral("vertex %1: %2").arg(i).arg(QString::fromLatin1(bytes.toHex()))));
            shares.insert(share);
        }
        // The four corners could supply at most four different shares, so a fifth proves that the
        // added points have values of their own.
        QVERIFY(shares.size() > 4);
    }

    // A modifier of the frozen chain that cannot carry the skin: the mesh is written without it,
    // and the status line and the log name it.
    void lostSkinIsNamed()
    {
        KZMeshNode *mesh = m_doc->addMesh(QStringLiteral("Cape"));
        makeQuad(mesh);
        KZBoneContainer *skeleton = pmxSkeleton(*m_doc, 1);
        KZTagBoneWeight *weights = addWeights(mesh);
        for (int v = 0; v < 4; ++v)
            weights->addWeight({v, 1.0f, skeleton->bones().at(0)});
        weights->onMeshChanged(0xffff);
        // The helper modifier copies positions alone, so the weights end at it even though the
        // bone deform stands before it in the chain.
        chain(*m_doc, mesh, {new KZModBoneDeformNode, new PmxFilterModifier});
        auto pmx = exporter(skeleton);
        pmx->setFreezeMods(true);
        kztest::MessageCatcher log;
        // Losing the skin is reported but is no failure: the export must return true and the mesh
        // is still in the file.
        QVERIFY(pmx->exportFile(path(QStringLiteral("cape.pmx"))));
        const QString note = QStringLiteral("cape.pmx: the skin of \"%1\" was left out: a modifier of its chain does "
                                            "not carry bone weights.")
                                 .arg(mesh->name());
        QVERIFY2(status().contains(note), qPrintable(status()));
        QVERIFY2(log.contains(note), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    // --- Vertex and face sections -----------------------------------------------------------------

    // The quad a, b, c, d is written as (a, c, b) and (c, a, d); the import turns them back.
    void quadTriangles()
    {
        pmxQuadMesh(*m_doc);
        auto pmx = exporter(pmxSkeleton(*m_doc, 1));
        QVERIFY(pmx->exportFile(path("q.pmx")));
        // Both triangles are turned for the file's winding: (a, b, c) becomes (a, c, b), and (a,
        // c, d) becomes (c, a, d). Reading back swaps the last two indices of each, which gives
        // (0, 1, 2) and (2, 3, 0), the same turning direction as in the scene.
        QCOMPARE(pmx->triangles(), QVector<qint32>({0, 2, 1, 2, 0, 3}));
        const KZPmxModel model = readBack(path("q.pmx"));
        QCOMPARE(model.triangles, QVector<qint32>({0, 1, 2, 2, 3, 0}));
    }

    // Every cube vertex becomes one vertex per face using it when the faces have their own UVs.
    void cubeWithOwnUVSquaresGives24Vertices()
    {
        pmxUvCube(*m_doc);
        KZExportPMX pmx;
        pmx.prepare();
        QCOMPARE(int(pmx.vertices().size()), 24);
        QCOMPARE(pmx.triangles().size(), 36);
    }

    // A mesh whose update left nothing pending is read as it is, with no working copy; the file is
    // the one a working copy gives. A skinned mesh too: its records are rebuilt aside the way a copy
    // rebuilds them (a pair's first entry only, SDEF, normalised weights), and the mesh, its skin
    // and the history stay exactly as they were.
    void upToDateMeshNeedsNoCopy()
    {
        KZBasicShaderNode *red = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Red"));
        KZMeshNode *cube = pmxUvCube(*m_doc);
        cube->setFaceShaderIndex(0, m_doc->project()->shaderIndex(red));
        KZBoneContainer *skeleton = pmxSkeleton(*m_doc, 2);

        // Marking everything as changed forces the exporter to take the working copy, which
        // produces the reference file for this test.
        cube->setDirty(KZMeshNode::DirtyAll);
        auto copied = exporter(skeleton);
        QVERIFY(copied->exportFile(path("copied.pmx")));
        QVERIFY(copied->entries().front().copy);

        // Brings the mesh to rest: the update clears the dirty bits and the flush hands on the
        // change that was waiting. With nothing left open the exporter may read the mesh itself,
        // seen by the entry having no copy.
        cube->update(cube->dirty());
        cube->flushPendingChange();
        QCOMPARE(cube->dirty(), 0u);
        auto direct = exporter(skeleton);
        QVERIFY(direct->exportFile(path("direct.pmx")));
        QVERIFY(!direct->entries().front().copy);
        QCOMPARE(cube->dirty(), 0u);
        // The two files must agree in all bytes, whichever way the mesh was read.
        QCOMPARE(contents(path("direct.pmx")), contents(path("copied.pmx")));

        KZTagBoneWeight *tag = addWeights(cube);
        KZBone *third = addBone(skeleton, QStringLiteral("b2"), zvm::Vector3(1, 2, 0));
        // Gives each vertex one full entry, even vertices to bone 0 and odd ones to bone 1. The
        // entries added next raise some sums above 1, so the records have to be normalised: vertex
        // 2 holds 1.0 and 0.4.
        for (int v = 0; v < cube->vertexCount(); ++v)
            tag->addWeight({v, 1.0f, skeleton->bones().at(v % 2)});
        // Vertex 1: two bones and a later entry of its first pair; 2 and 3: SDEF.
        tag->addWeight({1, 0.25f, third});
        // Vertex 1 already has an entry of 1.0 for this bone from the loop, so the 0.5 is the
        // repeated pair that must not count.
        tag->addWeight({1, 0.5f, skeleton->bones().at(1)});
        for (qint32 v : {2, 3}) {
            tag->addWeight({v, 0.4f, third});
            tag->insertSdefVertex(v);
        }
        tag->setSettings({2, true, 50.0f});
        cube->setDirty(KZMeshNode::DirtyAll);
        auto forced = exporter(skeleton);
        QVERIFY(forced->exportFile(path("forced.pmx")));
        QVERIFY(forced->entries().front().copy);

        cube->update(cube->dirty());
        cube->flushPendingChange();
        QCOMPARE(cube->dirty(), 0u);
        // Takes a snapshot of all that the direct export could disturb: the dirty and pending
        // bits, the size and position of the undo stack, the raw weight entries, the records per
        // vertex and the SDEF marks. Held as text, a difference shows up readably when the
        // comparison fails.
        auto state = [cube, tag, this] {
            QStringList lines{QString::number(cube->dirty()), QString::number(cube->pendingChange()),
                              QString::number(m_doc->stack()->count()), QString::number(m_doc->stack()->index())};
            for (int i = 0; i < tag->entryCount(); ++i) {
                const KZBoneWeightEntry &e = tag->entryAt(i);
                lines << QStringLiteral("e %1 %2 %3").arg(e.index).arg(e.bone->name()).arg(double(e.weight));
            }
            for (const KZVertexWeight &r : tag->vertexRecords()) {
                QString line = QStringLiteral("r %1 %2 %3").arg(r.index).arg(r.sdef).arg(r.unrelatedPair);
                for (int b = 0; b < r.bones.size(); ++b)
                    line += QStringLiteral(" %1:%2").arg(r.bones.at(b)->name()).arg(double(r.weights.at(b)));
                for (const zvm::Vector3 &p : {r.c, r.r0, r.r1})
                    line += QStringLiteral(" %1,%2,%3").arg(double(p.x)).arg(double(p.y)).arg(double(p.z));
                lines << line;
            }
            QVector<qint32> sdef = tag->sdefVertices();
            // Sorted so that the snapshot does not depend on the order in which the tag lists its
            // vertices.
            std::sort(sdef.begin(), sdef.end());
            for (qint32 v : qAsConst(sdef))
                lines << QStringLiteral("s %1").arg(v);
            return lines;
        };
        const QStringList before = state();
        auto skinned = exporter(skeleton);
        QVERIFY(skinned->exportFile(path("skinned.pmx")));
        QVERIFY(!skinned->entries().front().copy);
        // Compared before the files, since an export that rebuilt the records inside the scene's
        // tag could still write the right bytes.
        QCOMPARE(state(), before);
        QCOMPARE(contents(path("skinned.pmx")), contents(path("forced.pmx")));
        const KZPmxModel model = readBack(path("skinned.pmx"));
        QCOMPARE(model.mesh.vertexCount(), 24);
        // Equal files alone would also come from two exports that both lost the skin. Finding bone
        // 1 and at least one record of deform type 3, which is SDEF, shows that weights and SDEF
        // data really arrived.
        bool secondBone = false;
        int sdef = 0;
        for (int v = 0; v < model.mesh.vertexCount(); ++v) {
            const qint32 bone = model.mesh.vertexAt(v)->bones[0];
            QVERIFY(bone >= 0 && bone <= 2);
            secondBone = secondBone || bone == 1;
            sdef += model.mesh.vertexAt(v)->deformType == 3 ? 1 : 0;
        }
        QVERIFY(secondBone);
        QVERIFY(sdef > 0);
    }

    // A skinned mesh feeding a bone-deform modifier, exported without freezing: with a normal tag
    // it computes its own normals and is read as it is, also with a skin change pending; without
    // one it leaves them to the chain and is copied. Either way the file is the one a working copy
    // gives, and the pending change stays for the mesh's next frame.
    void chainedMeshReadOnlyWithNormalTag_data()
    {
        QTest::addColumn<bool>("normalTag");
        QTest::addColumn<bool>("pending");
        QTest::newRow("normal tag") << true << false;
        QTest::newRow("normal tag, skin change pending") << true << true;
        QTest::newRow("no normal tag") << false << false;
    }
    void chainedMeshReadOnlyWithNormalTag()
    {
        QFETCH(bool, normalTag);
        QFETCH(bool, pending);
        KZMeshNode *cube = pmxUvCube(*m_doc);
        KZBoneContainer *skeleton = pmxSkeleton(*m_doc, 2);
        if (normalTag)
            cube->appendTag(new KZTagNormal);
        KZTagBoneWeight *tag = addWeights(cube);
        for (int v = 0; v < cube->vertexCount(); ++v) {
            // Swapping the two bones between even and odd vertices makes a mix-up of vertices
            // visible. The shares add up to 0.9, so they also need normalising.
            tag->addWeight({v, 0.6f, skeleton->bones().at(v % 2)});
            tag->addWeight({v, 0.3f, skeleton->bones().at(1 - v % 2)});
        }
        tag->addWeight({0, 0.1f, skeleton->bones().at(0)});  // a later entry of a pair: the first counts
        tag->setSettings({2, true, 100.0f});
        chain(*m_doc, cube, {new KZModBoneDeformNode});
        // The forced copy again supplies the reference, this time with the modifier chain in
        // place.
        cube->setDirty(KZMeshNode::DirtyAll);
        auto forced = exporter(skeleton);
        QVERIFY(forced->exportFile(path("forced.pmx")));
        QVERIFY(forced->entries().front().copy);

        settle(cube);
        const quint32 code = pending ? KZMeshNode::PendingBoneWeights : 0u;
        // The change is added after the mesh has settled, so the dirty bits stay 0 and only the
        // pending bits differ between the rows.
        cube->addPendingChange(code);
        QCOMPARE(cube->dirty(), 0u);
        auto direct = exporter(skeleton);
        QVERIFY(direct->exportFile(path("direct.pmx")));
        // The presence of a copy is compared with the normal tag alone; a pending skin change must
        // not bring the copy back.
        QCOMPARE(!direct->entries().front().copy, normalTag);
        // The export may look at the pending change but not use it up, or the mesh would miss it
        // at its next update.
        QCOMPARE(cube->pendingChange(), code);
        QCOMPARE(contents(path("direct.pmx")), contents(path("forced.pmx")));
        const KZPmxModel model = readBack(path("direct.pmx"));
        QCOMPARE(model.mesh.vertexCount(), 24);
        // All 24 vertices have two different bones, so each must be written as deform type 1.
        for (int v = 0; v < model.mesh.vertexCount(); ++v)
            QCOMPARE(model.mesh.vertexAt(v)->deformType, quint8(1));
    }

    void deformRecords_data()
    {
        QTest::addColumn<int>("bones");  // -1: no bone-weight tag
        QTest::addColumn<bool>("sdef");
        QTest::addColumn<QByteArray>("expected");
        const float w[5] = {0.4f, 0.3f, 0.2f, 0.06f, 0.04f};
        const float scale = 0.5f;
        QTest::newRow("no tag") << -1 << false << pmxDeformBytes(0, {0}, {});
        QTest::newRow("no bones") << 0 << false << pmxDeformBytes(0, {0}, {});
        QTest::newRow("one bone") << 1 << false << pmxDeformBytes(0, {10}, {});
        QTest::newRow("two bones") << 2 << false << pmxDeformBytes(1, {10, 11}, {w[0]});
        // Three bones use the four-bone record, filled up with bone 0 at weight 0.
        QTest::newRow("three bones") << 3 << false << pmxDeformBytes(2, {10, 11, 12, 0}, {w[0], w[1], w[2], 0.0f});
        // The fourth weight is whatever is missing to 1 and not the bone's own: 1 - (0.4 + 0.3 +
        // 0.2) = 0.1 in place of 0.06. A fifth bone is dropped and its share goes to the fourth in
        // the same way, so the next row expects the same bytes.
        QTest::newRow("four bones") << 4 << false
                                    << pmxDeformBytes(2, {10, 11, 12, 13}, {w[0], w[1], w[2], 1.0f - (w[0] + w[1] + w[2])});
        QTest::newRow("five bones") << 5 << false
                                    << pmxDeformBytes(2, {10, 11, 12, 13}, {w[0], w[1], w[2], 1.0f - (w[0] + w[1] + w[2])});
        // The three vectors are scaled like positions, by 0.5 here. The record's r1 is written
        // before its r0: (7, 8, 9) comes second and (4, 5, 6) third.
        QTest::newRow("SDEF, two bones")
            << 2 << true
            << pmxDeformBytes(3, {10, 11}, {w[0]},
                              {zvm::Vector3(1, 2, 3) * scale, zvm::Vector3(7, 8, 9) * scale, zvm::Vector3(4, 5, 6) * scale});
        // SDEF needs two bones, so the mark is ignored for a vertex with one and a plain one-bone
        // record is written.
        QTest::newRow("SDEF, one bone") << 1 << true << pmxDeformBytes(0, {10}, {});
    }
    void deformRecords()
    {
        QFETCH(int, bones);
        QFETCH(bool, sdef);
        QFETCH(QByteArray, expected);
        KZMeshNode *mesh = pmxQuadMesh(*m_doc);
        KZBoneContainer *skeleton = pmxSkeleton(*m_doc, 5);
        // Numbers from 10 upwards differ from the positions 0 to 4 in the skeleton, which proves
        // that the record uses the numbering passed in.
        QHash<const KZBone *, qint32> numbering;
        for (int b = 0; b < 5; ++b)
            numbering.insert(skeleton->bones().at(b), 10 + b);
        // One entry is enough to make the tag hold a record for vertex 0, which is overwritten
        // further down. The row with 0 bones needs it as well, to test a record that exists but is
        // empty.
        if (bones >= 0) {
            KZTagBoneWeight *tag = addWeights(mesh);
            tag->addWeight({0, 1.0f, skeleton->bones().at(0)});
        }
        KZExportPMX pmx;
        pmx.setScale(0.5f);
        // The copy has to exist before the record can be replaced in it, so prepare() runs first
        // and writeDeform() is called on the altered data.
        pmx.prepare();
        const KZMeshNode *copy = pmx.entries().front().copy.get();
        if (bones >= 0) {
            // The record as the tag would hold it, set on the working copy.
            auto *tag = qobject_cast<KZTagBoneWeight *>(copy->findTag(N_TAGBONEWEIGHT));
            QVERIFY(tag);
            KZVertexWeight *record = tag->vertexWeights(0);
            QVERIFY(record);
            const float w[5] = {0.4f, 0.3f, 0.2f, 0.06f, 0.04f};
            record->bones.clear();
            record->weights.clear();
            for (int b = 0; b < bones; ++b) {
                record->bones << skeleton->bones().at(b);
                record->weights << w[b];
            }
            record->sdef = sdef ? 1 : 0;
            record->c = zvm::Vector3(1, 2, 3);
            record->r0 = zvm::Vector3(4, 5, 6);
            record->r1 = zvm::Vector3(7, 8, 9);
        }
        int vertex = -1;
        for (int i = 0; i < int(pmx.vertices().size()); ++i)
            if (pmx.vertices().at(size_t(i)).source == 0)
                vertex = i;
        // writeDeform() is called directly for one vertex, so the bytes hold that single record
        // with no header around it.
        QByteArray bytes;
        KZPmxWriter out(bytes);
        pmx.writeDeform(out, vertex, numbering);
        QCOMPARE(bytes, expected);
    }

    // The deform records name the written bones by their numbers; a bone of another skeleton has
    // none and a vertex without weights names bone 0.
    void deformNamesTheWrittenBones()
    {
        KZMeshNode *mesh = pmxQuadMesh(*m_doc);
        KZBoneContainer *skeleton = pmxSkeleton(*m_doc, 2);
        KZBoneContainer *other = pmxSkeleton(*m_doc, 1);
        KZTagBoneWeight *tag = addWeights(mesh);
        tag->addWeight({0, 0.5f, skeleton->bones().at(0)});
        tag->addWeight({0, 0.5f, skeleton->bones().at(1)});
        tag->addWeight({1, 1.0f, other->bones().at(0)});
        tag->onMeshChanged(0xffff);
        QVERIFY(exporter(skeleton)->exportFile(path("d.pmx")));
        const KZPmxModel model = readBack(path("d.pmx"));
        QCOMPARE(model.mesh.vertexCount(), 4);
        // The root's two bones are written; the bone of the other skeleton is not.
        QCOMPARE(model.bones.size(), 2);
        for (int v = 0; v < 4; ++v) {
            const KZPmxVertex *vertex = model.mesh.vertexAt(v);
            QCOMPARE(int(vertex->deformType), v == 0 ? 1 : 0);  // vertex 0 holds the two weights
            if (v == 0) {
                QCOMPARE(vertex->bones[0], 0);
                QCOMPARE(vertex->bones[1], 1);
            } else {
                // Vertex 1 has a full weight, but to a bone without a number, which gives -1.
                // Vertices 2 and 3 have no weights and fall back on bone 0. A reader of the file
                // can tell the two cases apart.
                QCOMPARE(vertex->bones[0], v == 1 ? -1 : 0);
            }
        }
    }

    // Faces of a physically based material are not written; their vertices are.
    void physicallyBasedFacesAreLeftOut()
    {
        auto *metal = new KZPbrShaderNode;
        metal->setName(QStringLiteral("Metal"));
        m_doc->project()->addNode(metal);
        const int pbr = m_doc->project()->shaderIndex(metal);
        QVERIFY(pbr < m_doc->project()->shaderCount());
        KZMeshNode *mesh = m_doc->addMesh();
        for (int i = 0; i < 6; ++i)
            mesh->appendVertex({float(i), float(i % 2), 0});
        addFace(mesh, {0, 1, 2});
        addFace(mesh, {3, 4, 5});
        // Both faces have vertices of their own. Dropping face 1 therefore leaves 6 vertices but
        // just the 3 indices of face 0, and the material does not appear in the list.
        mesh->setFaceShaderIndex(1, pbr);
        KZExportPMX pmx;
        pmx.prepare();
        QCOMPARE(int(pmx.vertices().size()), 6);
        QCOMPARE(pmx.triangles().size(), 3);
        QCOMPARE(pmx.materials(), QList<int>({-1}));
    }

    // --- Materials and textures -------------------------------------------------------------------

    void materialsAndSharedTextures()
    {
        KZProject *project = m_doc->project();
        KZTextureNode *toon = kzscene::addTexture(*m_doc, *m_panel, QStringLiteral("toon"));
        KZTextureNode *skin = kzscene::addTexture(*m_doc, *m_panel, QStringLiteral("skin"));
        const int toonIndex = project->textureIndex(toon);
        const int skinIndex = project->textureIndex(skin);
        KZBasicShaderNode *unused = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Unused"));
        KZBasicShaderNode *red = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Red"));
        KZBasicShaderNode *blue = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Blue"));
        unused->diffuseTexture = skinIndex;
        red->diffuseTexture = skinIndex;
        red->toonTexture = toonIndex;
        blue->diffuseTexture = skinIndex;
        red->outline = true;
        red->outlineWidth = 2.0f;
        red->sphereMul = true;
        // The faces name their shaders in another order than the project does, and -1 twice. The
        // materials must come out as -1, Red, Blue with 2, 1 and 1 triangles, so the faces are
        // regrouped by material. "Unused" has no face and is left out although it has a texture.
        kzscene::addMeshWithShaders(*m_doc, QStringLiteral("M"),
                                    {project->shaderIndex(blue), -1, project->shaderIndex(red), -1});
        auto pmx = exporter(pmxSkeleton(*m_doc, 1));
        pmx->setOutlineFactor(0.5f);
        QVERIFY(pmx->exportFile(path("mat.pmx")));
        QCOMPARE(pmx->materials(),
                 QList<int>({-1, project->shaderIndex(red), project->shaderIndex(blue)}));
        QCOMPARE(pmx->materialTriangles(), QList<int>({2, 1, 1}));
        // The skin image is used by two written materials but listed once, so both refer to the
        // same entry, 1.
        QCOMPARE(pmx->textures(), QList<int>({toonIndex, skinIndex}));

        const KZPmxModel model = readBack(path("mat.pmx"));
        QCOMPARE(model.materials.size(), 3);
        QCOMPARE(model.textures.size(), 2);
        const KZPmxMaterial &none = model.materials.at(0);
        QCOMPARE(none.name, project->shader(-1)->name());
        QCOMPARE(none.texture, -1);  // an empty slot: all ones of the width
        QCOMPARE(none.toon, -1);
        // Two triangles with three indices each; the file counts indices here and not triangles.
        QCOMPARE(none.indexCount, 6);
        const KZPmxMaterial &r = model.materials.at(1);
        QCOMPARE(r.name, QStringLiteral("Red"));
        QCOMPARE(r.nameEnglish, QStringLiteral("Red"));
        // Texture references are positions in the file's own list, toon 0 and skin 1, and not
        // project indices.
        QCOMPARE(r.toon, 0);
        QCOMPARE(r.texture, 1);
        QCOMPARE(r.sphereTexture, -1);
        // The mode follows the material's switch even without a sphere texture: 1 where sphereMul
        // is set, 2 for Blue below where it is not.
        QCOMPARE(r.sphereMode, quint8(1));
        QCOMPARE(r.flags & 0x10, 0x10);
        // The width of 2.0 times the outline factor of 0.5.
        QCOMPARE(r.edgeSize, 1.0f);
        QCOMPARE(model.materials.at(2).texture, 1);
        QCOMPARE(model.materials.at(2).sphereMode, quint8(2));
    }

    void texturePaths_data()
    {
        QTest::addColumn<QString>("stored");      // relative to the scratch folder's "doc"
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("png");
        QTest::addColumn<QString>("written");     // relative to "out", or absolute under the scratch folder
        QTest::addColumn<QString>("copy");        // the PNG copy expected, relative to the scratch folder
        // The document lies in "doc" and the model goes to "out", so a relative path has to leave
        // the model's folder first.
        QTest::newRow("document-relative, rebased") << "tex/a.png" << true << false << "../doc/tex/a.png" << "";
        QTest::newRow("absolute when not relative") << "tex/a.png" << false << false << "@doc/tex/a.png" << "";
        QTest::newRow("psd converted") << "tex/skin.psd" << true << true << "../doc/tex/skin.png" << "doc/tex/skin.png";
        QTest::newRow("clip converted") << "tex/skin.clip" << true << true << "../doc/tex/skin.png" << "doc/tex/skin.png";
        QTest::newRow("psd kept without the option") << "tex/skin.psd" << true << false << "../doc/tex/skin.psd" << "";
        // The suffix is matched with its case, so ".Psd" is neither converted nor renamed.
        QTest::newRow("mixed case not converted") << "tex/skin.Psd" << true << true << "../doc/tex/skin.Psd" << "";
        // This row and the next have ".psd" inside a folder name. Replacing text anywhere in the
        // path would rename the folder, so the change has to be confined to the end.
        QTest::newRow("only the final suffix") << "x.psdata/y.psd" << true << true << "../doc/x.psdata/y.png"
                                               << "doc/x.psdata/y.png";
        QTest::newRow("suffix inside a folder name") << "art.psd.d/skin.psd" << true << true
                                                     << "../doc/art.psd.d/skin.png" << "doc/art.psd.d/skin.png";
    }
    void texturePaths()
    {
        QFETCH(QString, stored);
        QFETCH(bool, relative);
        QFETCH(bool, png);
        QFETCH(QString, written);
        QFETCH(QString, copy);
        QDir().mkpath(path("doc/" + QFileInfo(stored).path()));
        QDir().mkpath(path("out"));
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::green);
        // The source is a PNG whatever its name says; the copy reads it by content.
        QVERIFY(image.save(path("doc/" + stored), "PNG"));
        // Relative texture names are resolved against the solution's current folder, so it has to
        // be set before the texture is added and exported.
        m_doc->solution()->setCurrentDir(QDir(path("doc")));
        KZProject *project = m_doc->project();
        project->addFileTexture(stored);
        KZBasicShaderNode *shader = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("S"));
        shader->diffuseTexture = project->textureCount() - 1;
        kzscene::addMeshWithShaders(*m_doc, QStringLiteral("M"), {project->shaderIndex(shader)});
        auto pmx = exporter(pmxSkeleton(*m_doc, 1));
        pmx->setRelativeTexturePaths(relative);
        pmx->setConvertPsdToPng(png);
        QVERIFY(pmx->exportFile(path("out/p.pmx")));
        const KZPmxModel model = readBack(path("out/p.pmx"));
        QCOMPARE(model.textures.size(), 1);
        // The mark stands for an absolute path, which is not known before the scratch folder
        // exists. "@doc/tex/a.png" is split at its first slash into "doc" and "tex/a.png" and put
        // together below the scratch folder.
        if (written.startsWith('@'))
            written = QDir(path(written.mid(1, written.indexOf('/') - 1))).absoluteFilePath(written.mid(written.indexOf('/') + 1));
        QCOMPARE(model.textures.first(), written);
        if (!copy.isEmpty()) {
            QVERIFY(QFileInfo::exists(path(copy)));
            QCOMPARE(QImage(path(copy)).pixelColor(0, 0), QColor(Qt::green));
            // Follows the path named in the model from the model's folder and checks that it ends
            // at the copy. Canonical paths are compared, as the one has ".." in it and the other
            // does not.
            QCOMPARE(QFileInfo(QDir(path("out")).absoluteFilePath(written)).canonicalFilePath(),
                     QFileInfo(path(copy)).canonicalFilePath());
        }
    }

    // An image held in the document is written beside the model as a PNG and named, relative to
    // the model or absolute, once with its extension; the import finds it.
    void embeddedImageIsWrittenBesideTheModel_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::newRow("relative path") << true;
        QTest::newRow("absolute path") << false;
    }
    void embeddedImageIsWrittenBesideTheModel()
    {
        QFETCH(bool, relative);
        QDir().mkpath(path("out"));
        KZProject *project = m_doc->project();
        // The tile's name already has an extension, so the written file must be "p_skin.png" and
        // not have a second ".png".
        kzscene::addTexture(*m_doc, *m_panel, QStringLiteral("skin.png"), qRgb(0, 255, 0));
        KZBasicShaderNode *shader = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Skin"));
        shader->diffuseTexture = project->textureCount() - 1;
        kzscene::addMeshWithShaders(*m_doc, QStringLiteral("M"), {project->shaderIndex(shader)});
        auto pmx = exporter(pmxSkeleton(*m_doc, 1));
        pmx->setRelativeTexturePaths(relative);
        QVERIFY(pmx->exportFile(path("out/p.pmx")));
        const QString image = path("out/p_skin.png");
        QCOMPARE(readBack(path("out/p.pmx")).textures, QStringList(relative ? QStringLiteral("p_skin.png") : image));
        QCOMPARE(QImage(image).pixelColor(0, 0), QColor(Qt::green));

        // The import adds to the same project, so the count taken before it is the index of the
        // first imported texture.
        const int textures = project->textureCount();
        KZImportPMX reader;
        reader.setNormals(false);
        QVERIFY(reader.importFile(path("out/p.pmx")));
        auto *imported = qobject_cast<KZFileTextureNode *>(project->texture(textures));
        QVERIFY(imported);
        // The import gives the absolute path in both rows, since a relative one is resolved from
        // the folder of the model.
        QCOMPARE(imported->fileName(), image);
    }

    // A model whose texture lies in another folder comes back with it through the import, with
    // the path written relative to the model or absolute.
    void aTextureInAnotherFolderComesBack_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::newRow("relative path") << true;
        QTest::newRow("absolute path") << false;
    }
    void aTextureInAnotherFolderComesBack()
    {
        QFETCH(bool, relative);
        QDir().mkpath(path("images"));
        QDir().mkpath(path("models"));
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QString file = path("images/skin.png");
        QVERIFY(image.save(file, "PNG"));
        KZProject *project = m_doc->project();
        project->addFileTexture(file);
        // The original material stays in the project under the same name as the imported one. The
        // search after the import therefore starts at the shader count taken before it.
        KZBasicShaderNode *shader = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Skin"));
        shader->diffuseTexture = project->textureCount() - 1;
        kzscene::addMeshWithShaders(*m_doc, QStringLiteral("M"), {project->shaderIndex(shader)});
        auto pmx = exporter(pmxSkeleton(*m_doc, 1));
        pmx->setRelativeTexturePaths(relative);
        QVERIFY(pmx->exportFile(path("models/m.pmx")));

        const int textures = project->textureCount();
        const int shaders = project->shaderCount();
        KZImportPMX reader;
        reader.setNormals(false);
        QVERIFY(reader.importFile(path("models/m.pmx")));
        // One texture for the one image, whichever form the path has in the file.
        QCOMPARE(project->textureCount(), textures + 1);
        auto *imported = qobject_cast<KZFileTextureNode *>(project->texture(textures));
        QVERIFY(imported);
        QCOMPARE(imported->fileName(), file);
        bool textured = false;
        for (int i = shaders; i < project->shaderCount(); ++i) {
            const auto *basic = qobject_cast<KZBasicShaderNode *>(project->shader(i));
            // The imported material has to refer to the imported texture; its index equals the
            // earlier texture count.
            textured = textured || (basic && basic->name() == QLatin1String("Skin") && basic->diffuseTexture == textures);
        }
        QVERIFY(textured);
    }

    // An existing copy is replaced only when the question says so (or is not asked); a copy that
    // cannot be saved leaves the original path and is reported at level 1.
    void pngCopyQuestionAndFailure_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("overwrite answered Save") << "save" << "../doc/skin.png" << 1 << true;
        QTest::newRow("overwrite answered Cancel") << "cancel" << "../doc/skin.png" << 1 << false;
        // Without confirmation the callback must not run at all, and the old copy is replaced.
        QTest::newRow("do not confirm") << "dontConfirm" << "../doc/skin.png" << 0 << true;
        // When the copy fails, the model names the original .psd file and not a PNG that could not
        // be written.
        QTest::newRow("copy cannot be saved") << "fails" << "../doc/skin.psd" << 0 << false;
    }
    void pngCopyQuestionAndFailure()
    {
        QFETCH(QString, situation);
        QFETCH(QString, written);
        QFETCH(int, questions);
        QFETCH(bool, replaced);
        QDir().mkpath(path("doc"));
        QDir().mkpath(path("out"));
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(path("doc/skin.psd"), "PNG"));
        if (situation == QLatin1String("fails")) {
            QDir().mkpath(path("doc/skin.png"));  // a folder where the copy would go
        } else {
            QImage old(2, 2, QImage::Format_RGB32);
            // The old copy is red and the source green, so the colour of the file tells afterwards
            // whether it was replaced.
            old.fill(Qt::red);
            QVERIFY(old.save(path("doc/skin.png")));
        }
        KZProject *project = m_doc->project();
        project->addFileTexture(path("doc/skin.psd"));
        KZBasicShaderNode *shader = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("S"));
        shader->diffuseTexture = project->textureCount() - 1;
        kzscene::addMeshWithShaders(*m_doc, QStringLiteral("M"), {project->shaderIndex(shader)});
        auto pmx = exporter(pmxSkeleton(*m_doc, 1));
        pmx->setRelativeTexturePaths(true);
        pmx->setConvertPsdToPng(true);
        // Also switched on for the failing case, where a folder blocks the copy and no question is
        // expected.
        pmx->setDontConfirmOverwrite(situation != QLatin1String("save") && situation != QLatin1String("cancel"));
        int asked = 0;
        // Counts its calls and agrees only for the expected target, so a question about another
        // path would leave the old file in place and fail the "save" row.
        pmx->setOverwriteQuestion([&](const QString &target) {
            ++asked;
            return target == path("doc/skin.png") && situation == QLatin1String("save");
        });
        QVERIFY(pmx->exportFile(path("out/p.pmx")));
        QCOMPARE(asked, questions);
        // An answer of Cancel keeps the old PNG, but the model still refers to it. value(0) gives
        // an empty text if the file lists no texture, which fails the comparison without reading
        // past the end.
        QCOMPARE(readBack(path("out/p.pmx")).textures.value(0), written);
        if (situation == QLatin1String("fails")) {
            QVERIFY(status().contains(QLatin1String("skin.png")));
        } else {
            QCOMPARE(QImage(path("doc/skin.png")).pixelColor(0, 0), replaced ? QColor(Qt::green) : QColor(Qt::red));
        }
    }

    // --- Failures ---------------------------------------------------------------------------------

    void failuresLeaveTheFile_data()
    {
        QTest::addColumn<QString>("failure");
        // The folder does not exist, and the export must not create it or the file. In the other
        // rows an older file is in place and has to keep its contents.
        QTest::newRow("unwritable folder") << "folder";
        QTest::newRow("device fails after 100 bytes") << "device";
        QTest::newRow("no skeleton") << "root";
    }
    void failuresLeaveTheFile()
    {
        QFETCH(QString, failure);
        pmxUvCube(*m_doc);
        QString file = path("old.pmx");
        if (failure == QLatin1String("folder"))
            file = path("missing/old.pmx");
        else
            QVERIFY(!write("old.pmx", "previous").isEmpty());
        if (failure == QLatin1String("device"))
            KZCheckedSaveFile::setDeviceWrapper([](QIODevice *target) {
                // The device accepts 100 bytes and then fails, so the error strikes in the middle
                // of the model and not on opening. The old file can survive this only if the data
                // goes elsewhere until it is complete.
                return std::make_unique<kztest::FailingDevice>(target, 100);
            });
        // Without a root container the export has to give up with a message.
        auto pmx = exporter(failure == QLatin1String("root") ? nullptr : pmxSkeleton(*m_doc, 1));
        QVERIFY(!pmx->exportFile(file));
        QVERIFY(!pmx->errorString().isEmpty());
        QCOMPARE(status(), pmx->errorString());
        if (failure == QLatin1String("folder"))
            QVERIFY(!QFileInfo::exists(file));
        else
            QCOMPARE(contents(file), QByteArray("previous"));
    }

    // --- Whole file -------------------------------------------------------------------------------

    // A varied scene written whole: a 4 x 3 quad grid with a UV seam down its middle, its faces in
    // three shaders and none (two shaders sharing a texture), a triangle, weights of one to five
    // bones with SDEF pairs, two morphs (one shared by name with a cube of its own UV squares) and a
    // chain of bones; its two textures are held in the document and named beside the file. The
    // checksum is that of the file as the writer has always written it, so a
    // change to any byte shows.
    void wholeFileBytes()
    {
        KZProject *project = m_doc->project();
        project->setModelName(QStringLiteral("Model"));
        project->setComment(QStringLiteral("first\nsecond"));
        KZTextureNode *toon = kzscene::addTexture(*m_doc, *m_panel, QStringLiteral("toon"));
        KZTextureNode *skin = kzscene::addTexture(*m_doc, *m_panel, QStringLiteral("skin"));
        KZBasicShaderNode *red = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Red"));
        KZBasicShaderNode *green = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Green"));
        KZBasicShaderNode *blue = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Blue"));
        red->toonTexture = project->textureIndex(toon);
        red->diffuseTexture = project->textureIndex(skin);
        red->outline = true;
        red->outlineWidth = 2.0f;
        green->sphereTexture = project->textureIndex(toon);
        green->sphereMul = true;
        blue->diffuseTexture = project->textureIndex(skin);
        // Faces pick their shader from this array by position, so entry 0 is "no material" and the
        // others follow the order in which the materials were created.
        const int shaders[4] = {-1, project->shaderIndex(red), project->shaderIndex(green), project->shaderIndex(blue)};

        auto *skeleton = new KZBoneContainer;
        skeleton->setName(QStringLiteral("Skeleton"));
        project->addNode(skeleton);
        QList<KZBone *> bones;
        for (int b = 0; b < 6; ++b)
            bones << addBone(skeleton, QStringLiteral("b%1").arg(b), zvm::Vector3(0.5f, float(b), 0.25f), 1.0f,
                             bones.isEmpty() ? nullptr : bones.last());

        KZMeshNode *grid = m_doc->addMesh(QStringLiteral("Grid"));
        for (int j = 0; j <= 3; ++j)
            for (int i = 0; i <= 4; ++i)
                grid->appendVertex(zvm::Vector3(float(i), float(j), 0.1f * float(i * j)));
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 4; ++i) {
                // Five vertices per row make a + 5 the vertex above a. The face runs a, a + 5, a +
                // 6, a + 1.
                const qint32 a = i + 5 * j;
                const int f = addFace(grid, {a, a + 5, a + 6, a + 1});
                grid->setFaceShaderIndex(f, shaders[(i + j) % 4]);
                const qint32 corners[4] = {a, a + 5, a + 6, a + 1};
                for (int c = 0; c < 4; ++c) {
                    const int column = corners[c] % 5;
                    // The right half of the grid is shifted by 0.5 in u. A vertex in column 2 has
                    // u = 0.5 from the cell on its left and 1.0 from the one on its right, so it
                    // has to be split in the file; v is the row divided by 3.
                    grid->faceAt(f)->uvs[c] = zvm::Vector2(0.25f * float(column) + (i >= 2 ? 0.5f : 0.0f),
                                                           float(corners[c] / 5) / 3.0f);
                }
            }
        }
        // Becomes vertex 20, used by one triangle and moved by the "blink" morph.
        const qint32 extra = grid->appendVertex(zvm::Vector3(5, 0, 1));
        const int triangle = addFace(grid, {4, extra, 9});
        grid->setFaceShaderIndex(triangle, shaders[1]);
        KZTagBoneWeight *tag = addWeights(grid);
        for (int v = 0; v < grid->vertexCount(); ++v) {
            // The number of bones runs from 1 to 5 with the column. The weights fall evenly and
            // add up to 1: three bones get 3/6, 2/6 and 1/6. The modulo of 6 wraps the later bones
            // round to b0.
            const int count = v % 5 + 1;
            const int first = v % 5;
            for (int k = 0; k < count; ++k)
                tag->addWeight({v, float(count - k) / float(count * (count + 1) / 2), bones.at((first + k) % 6)});
            // Two bones occur at vertices 1, 6, 11 and 16; the odd ones, 1 and 11, become SDEF and
            // the other two stay plain two-bone records. Their bones b1 and b2 are parent and
            // child in the chain.
            if (count == 2 && v % 2 == 1)
                tag->insertSdefVertex(v);
        }
        tag->onMeshChanged(0xffff);
        pmxAddMorph(grid, QStringLiteral("smile"), {{0, 1.0f, {0, 1, 0}}, {7, 0.5f, {1, 0, 0}}, {12, 2.0f, {0, 0, 1}}});
        pmxAddMorph(grid, QStringLiteral("blink"), {{extra, 1.0f, {0, 0, -1}}});
        KZMeshNode *cube = pmxUvCube(*m_doc);
        // Even faces take Blue and odd ones Green, so both meshes contribute faces to the same
        // materials.
        for (int f = 0; f < cube->faceCount(); ++f)
            cube->setFaceShaderIndex(f, shaders[3 - f % 2]);
        // Shares the name "smile" with a morph of the grid. The two must be merged, which is why
        // the file is expected to hold 2 morphs and not 3.
        pmxAddMorph(cube, QStringLiteral("smile"), {{3, 1.5f, {1, 0, 0}}});

        auto pmx = exporter(skeleton);
        pmx->setScale(0.1f);
        pmx->setOutlineFactor(0.5f);
        pmx->setRelativeTexturePaths(true);
        QVERIFY(pmx->exportFile(path("whole.pmx")));
        const QByteArray bytes = contents(path("whole.pmx"));
        QCOMPARE(readBack(path("whole.pmx")).textures, (QStringList{"whole_toon.png", "whole_skin.png"}));
        // The scene reaches every deform type.
        const KZPmxModel model = readBack(path("whole.pmx"));
        QSet<int> types;
        for (int v = 0; v < model.mesh.vertexCount(); ++v)
            types.insert(model.mesh.vertexAt(v)->deformType);
        // Guards the checksum's worth: if a change to the scene lost one of the deform types, the
        // checksum could be renewed without anyone noticing that a case is no longer covered.
        QCOMPARE(types, QSet<int>({0, 1, 2, 3}));
        QCOMPARE(model.morphs.size(), 2);
        const QByteArray expected("90353f1887b00dadd256ed49590044ee4d4904b6b6b6b2ea90372bc2db5b7f54");
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), expected);
    }

    // --- Round trip -------------------------------------------------------------------------------

    // Exported at scale 0.1 and imported at 10: the same triangles with the same positions, UVs
    // and materials.
    void roundTripThroughTheImport()
    {
        KZBasicShaderNode *red = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Red"));
        red->diffuse = QColor(200, 10, 10);
        KZMeshNode *cube = pmxUvCube(*m_doc);
        for (int f = 0; f < 3; ++f)
            cube->setFaceShaderIndex(f, m_doc->project()->shaderIndex(red));
        KZMeshNode *quad = pmxQuadMesh(*m_doc, QStringLiteral("Quad"));
        // Moves the quad aside so that its triangles cannot coincide with those of the cube in the
        // sorted lists.
        for (KZVertex *v : quad->vertices())
            v->position += zvm::Vector3(5, 0, 0);
        const QList<KZMeshNode *> originals{cube, quad};
        // Each triangle as its corner positions and UVs in the scene's winding, starting at its
        // smallest corner, with its material's name.
        auto key = [](const zvm::Vector3 *p, const zvm::Vector2 *uv, const QString &material) {
            QStringList corners;
            for (int k = 0; k < 3; ++k)
                corners << QString::asprintf("%.3f,%.3f,%.3f/%.3f,%.3f", p[k].x, p[k].y, p[k].z, uv[k].x, uv[k].y);
            const int first = int(std::min_element(corners.begin(), corners.end()) - corners.begin());
            std::rotate(corners.begin(), corners.begin() + first, corners.end());
            return corners.join(' ') + '|' + material;
        };
        QStringList expected;
        for (const KZMeshNode *mesh : originals) {
            for (const KZFace *face : mesh->faces()) {
                const QString material = m_doc->project()->shader(face->shaderIndex >= 0 ? face->shaderIndex : -1)->name();
                for (int t = 0; t < face->cornerCount - 2; ++t) {
                    // Splits a face as a fan from its first corner, in step with the exporter. A
                    // different diagonal on either side would give other triangles and no match.
                    const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
                    zvm::Vector3 p[3];
                    zvm::Vector2 uv[3];
                    for (int k = 0; k < 3; ++k) {
                        p[k] = mesh->vertexPosition(face->vertexIndices[corners[t][k]]);
                        uv[k] = face->uvs[corners[t][k]];
                    }
                    expected << key(p, uv, material);
                }
            }
        }
        auto pmx = exporter(pmxSkeleton(*m_doc, 1));
        pmx->setScale(0.1f);
        QVERIFY(pmx->exportFile(path("r.pmx")));

        KZImportPMX reader;
        reader.setScale(10.0f);
        // Normals are not compared here, so the import is told to leave them out.
        reader.setNormals(false);
        QVERIFY(reader.importFile(path("r.pmx")));
        const KZMeshNode *imported = reader.mesh();
        QVERIFY(imported);
        QStringList actual;
        for (const KZFace *face : imported->faces()) {
            // The import may leave empty face slots, which are passed over here and not counted as
            // triangles.
            if (!face)
                continue;
            QCOMPARE(face->cornerCount, 3);
            zvm::Vector3 p[3];
            zvm::Vector2 uv[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = imported->vertexPosition(face->vertexIndices[k]);
                uv[k] = face->uvs[k];
            }
            actual << key(p, uv, m_doc->project()->shader(face->shaderIndex)->name());
        }
        // The import names its materials after the file's; the preset material came out as "Default".
        expected.sort();
        // The exporter groups triangles by material, so their order differs from the scene's.
        // Sorting both lists compares them as collections in which repeated entries still count.
        // The sizes are compared first for a clearer message.
        actual.sort();
        QCOMPARE(actual.size(), expected.size());
        QCOMPARE(actual, expected);
    }
};

KZ_TEST(tst_KZExportPMX)
#include "tst_kzexportpmx.moc"
