/*
 * Builds small scenes in a document, exports them with the OBJ writer and compares the text of the
 * .obj and .mtl files with expected lines, stored bytes or checksums. The slots init and cleanup
 * open and close the document and its scratch folder around each test row, and the tests share
 * that state through the fixture's m_doc, m_panel and m_dir. Most tests start from buildScene,
 * whose vertex numbers, UV pairs and material index the expected lines rely on, so a change there
 * shifts expectations in several places. Two further checks read the files back through the
 * program's own import and through Assimp.
 */
#include "kzfilefixture.h"
#include "kzmaterialfixture.h"
#include "kztest.h"

#include "app/kzparallel.h"
#include "io/kzexportobj.h"
#include "io/kzimportobj.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzshadernode.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextCodec>

#include <cmath>
#include <memory>

using kziotest::contents;

namespace {

// Latin-1 turns each byte into one character, so this decoding cannot fail whatever encoding the
// file has; non-ASCII names need a codec instead. Splitting keeps empty parts, so a file ending in
// a line feed gives a last empty string, which the expected lists must contain. A file that cannot
// be opened gives an empty list.
QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
}

// Plain ASCII also passes as UTF-8, so a Shift-JIS file is told apart only if it holds a non-ASCII
// name. The test rows that expect Shift-JIS therefore need such a name in both the OBJ and the
// MTL.
bool readsAsUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}

// Appends a face with its corner UVs and shader.
int addFace(KZMeshNode *mesh, std::initializer_list<qint32> vertices, std::initializer_list<zvm::Vector2> uvs,
            int shader)
{
    // Takes at most four UV pairs, the size of the corner array below, and the pairs go with the
    // vertices by position. The list may be empty for a face whose UVs do not matter to the test.
    const QVector<qint32> v(vertices);
    const int f = mesh->appendFace(v.size(), v.constData());
    zvm::Vector2 corners[4];
    int c = 0;
    for (const zvm::Vector2 &uv : uvs)
        corners[c++] = uv;
    mesh->setFaceUVs(f, corners);
    mesh->setFaceShaderIndex(f, shader);
    return f;
}

} // namespace

// The OBJ writer: the text of both files, the options, the reading back by Assimp and the
// failures that must leave existing files alone.
class tst_KZExportOBJ : public QObject, private kziotest::FileFixture
{
    Q_OBJECT
private:
    // A mesh "Box" of 8 vertices: a triangle and a 2-corner face with the material "Wood", a quad
    // without material; and a mesh "Tile" of 4 vertices with one quad of material "Wood".
    void buildScene()
    {
        // The material must be the first one of the document: the faces below name it by index 0,
        // and mapKdOnlyForALiveTexture fetches it again as shader(0).
        KZBasicShaderNode *wood = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Wood"));
        wood->diffuse = QColor::fromRgbF(0.5, 0.25, 1.0);
        wood->shininess = 20;
        KZMeshNode *box = m_doc->addMesh();
        box->setName(QStringLiteral("Box"));
        // The x coordinate equals the vertex index, so a position line identifies its vertex: "v 7
        // 2 3" is vertex 7, which faces name as 8 because OBJ counts from 1.
        for (int i = 0; i < 8; ++i)
            box->appendVertex(zvm::Vector3(float(i), 2, 3));
        // Corners 0 and 2 carry the same pair on purpose. The writer has to give both one number,
        // which shows as "f 1/5 2/6 3/5" in the expected text.
        addFace(box, {0, 1, 2}, {{0.25f, 0.1f}, {0.5f, 0.5f}, {0.25f, 0.1f}}, 0);
        // Appended second but without a material, so it tests that the group of shader -1 is
        // written before the faces of material 0, whatever the order of the faces in the mesh.
        addFace(box, {4, 5, 6, 7}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, -1);
        // Both pairs already occur in other faces, (0.5, 0.5) in the triangle and (0, 0) in the
        // quad. No new "vt" line may come from this face; it is written as "f 4/6 5/1".
        addFace(box, {3, 4}, {{0.5f, 0.5f}, {0, 0}}, 0);
        KZMeshNode *tile = m_doc->addMesh();
        tile->setName(QStringLiteral("Tile"));
        // Numbering runs on over the groups: after the 8 vertices and 6 distinct pairs of Box,
        // these four become vertices 9 to 12 and their UVs 7 to 10, although the same pairs exist
        // in Box.
        for (int i = 0; i < 4; ++i)
            tile->appendVertex(zvm::Vector3(0, float(i), 0));
        addFace(tile, {0, 1, 2, 3}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0);
    }

    // A document of every kind of number and face the writer meets, large enough that the text
    // is made in many blocks: "Box" as in buildScene, a second material with a non-ASCII name, and
    // a mesh "Field" of n x n quads and triangles whose positions run over many magnitudes and
    // signs (-0 included), whose UVs repeat, whose shader indices include none and one naming no
    // material, with one vertex slot emptied (its faces are left out).
    void buildGoldenScene(int n)
    {
        buildScene();
        KZBasicShaderNode *metal = kzscene::addMaterial(*m_doc, *m_panel, QString::fromUtf8("M\xc3\xa9tal"));
        metal->ambient = QColor::fromRgbF(0.125, 0.5, 0.75);
        metal->shininess = 999;
        KZMeshNode *field = m_doc->addMesh();
        field->setName(QStringLiteral("Field"));
        // A fixed seed and unsigned wrap-around make the sequence the same on each run. The shift
        // leaves 24 bits, which a float holds exactly, so float(next()) does not round. The stored
        // output depends on the number and order of the calls; one call more or less changes all
        // values after it.
        quint32 seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        // A grid of n quads has n + 1 vertices per row, so the vertex in column i of row j has
        // index i + j * row.
        const int row = n + 1;
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                // The exponent runs from -24 to 23, which spreads x from tiny fractions to about
                // 2.8e11 and makes the writer print numbers of very different lengths.
                const float scale = std::ldexp(1.0f, int(next() % 48) - 24);
                const float x = (float(next() % 200001) - 100000.0f) / 3.0f * scale;
                // Every 17th diagonal gets a negative zero, whose sign the text must keep. The
                // other values come from tenths and sevenths, which have no exact binary form and
                // so test the rounding of printed numbers.
                const float y = (i + j) % 17 == 0 ? -0.0f : float(i) * 0.1f - float(j) / 7.0f;
                // On the zero branch next() is not called, so the condition is part of the random
                // sequence and not just of the shape.
                const float z = (i * j) % 5 == 0 ? 0.0f : float(next()) * 1e-3f;
                field->appendVertex(zvm::Vector3(x, y, z));
            }
        }
        // Index 0 is "Wood" and 1 is "Metal", listed twice; 7 lies beyond the two materials of the
        // document, and -1 is a face without material.
        const int shaders[5] = {-1, 0, 1, 7, 1};
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const qint32 a = i + j * row;
                // The elements of a braced list are evaluated from left to right, so the two
                // next() calls inside have a fixed order. Small moduli make many pairs repeat over
                // the grid, which exercises the sharing of "vt" numbers.
                const zvm::Vector2 uv[4] = {{float(i % 9) / 8.0f, float(j % 5) / 4.0f},
                                            {float(next() % 7) * 0.125f, -0.0f},
                                            {0.3f, float(j) / float(n)},
                                            {1.0f / 3.0f, float(next() % 1000) * 1e-4f}};
                const int shader = shaders[(i + 3 * j) % 5];
                int f = 0;
                // Cells on every 11th diagonal become one triangle and leave half the cell open;
                // the others become quads. The triangle is given the same array of four pairs as a
                // quad, the fourth having no corner to go with.
                if ((i + j) % 11 == 0) {
                    const qint32 tri[3] = {a, a + 1, a + row};
                    f = field->appendFace(3, tri);
                } else {
                    const qint32 quad[4] = {a, a + 1, a + row + 1, a + row};
                    f = field->appendFace(4, quad);
                }
                field->setFaceUVs(f, uv);
                field->setFaceShaderIndex(f, shader);
            }
        }
        // Index row + 2 is the vertex in column 2 of row 1. In both grid sizes used, 12 and 300,
        // four quads meet there, so one emptied slot removes four faces and leaves a gap the
        // vertex numbering has to cope with.
        field->freeVertexSlot(row + 2);
    }

    // Option 0 reverses z alone; option 1 leaves z as it is and turns on the other reversals with
    // a scale of 2.5. Between them the two options cover each switch set here. A failed write
    // returns an empty array, which then differs from the stored output and fails the caller's
    // comparison.
    QByteArray exportedGolden(int option)
    {
        KZExportOBJ writer;
        writer.setReverseZ(option == 0);
        if (option == 1) {
            writer.setScale(2.5f);
            writer.setReverseX(true);
            writer.setReverseY(true);
            writer.setReverseV(true);
            writer.setReverseFace(true);
        }
        const QString file = path(QStringLiteral("golden.obj"));
        if (!writer.write(file))
            return QByteArray();
        // Both files are joined with a separator line, so a single comparison or checksum covers
        // the geometry and the library.
        return contents(file) + "\n--- library ---\n" + contents(path(QStringLiteral("golden.mtl")));
    }

private slots:
    void init() { open(); }
    void cleanup() { close(); }

    // The writer's bytes stay as they were: a small document against stored files, and a larger
    // one (many blocks of text) against the checksum of its stored output, with the loops on one
    // thread and on several.
    void bytesMatchTheStoredOutput_data()
    {
        // Rows that differ in the thread count alone are held against the same stored output,
        // which is what proves that splitting the work over threads leaves the text unchanged.
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("threads");
        QTest::newRow("dialog defaults, one thread") << 0 << 1;
        QTest::newRow("dialog defaults, four threads") << 0 << 4;
        QTest::newRow("every reversal and a scale, one thread") << 1 << 1;
        QTest::newRow("every reversal and a scale, four threads") << 1 << 4;
    }
    void bytesMatchTheStoredOutput()
    {
        QFETCH(int, option);
        QFETCH(int, threads);
        // The thread limit is global to the process. It is put back before the first QVERIFY,
        // because a failing check returns from the function at once and would leave later tests
        // with the changed limit.
        const int previous = KZParallel::maxThreads();
        KZParallel::setMaxThreads(threads);
        buildGoldenScene(12);
        const QByteArray small = exportedGolden(option);
        // The larger scene needs a fresh document, since buildScene expects its material to get
        // index 0 and the text would otherwise contain the small scene too.
        close();
        open();
        buildGoldenScene(300);
        const QByteArray large = exportedGolden(option);
        KZParallel::setMaxThreads(previous);

        // The small output is kept as a whole file, so a mismatch can be compared line by line.
        // For the large one, with 90601 vertex slots, the checksum tells only that something
        // changed.
        const QString stored = QStringLiteral(KZ_TEST_DATA_DIR "/io/obj_golden_%1.txt").arg(option);
        QFile golden(stored);
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QCOMPARE(small, golden.readAll());
        static const char *const largeSums[2] = {
            "b00f5c54b25eb79c719cd30f7994b25af69c155f77613da146a0beeaa790f24d",
            "821875543946fa5daa3f89e663fe04b3b5a96d382df2005cf82ef92fd5403b56"};
        QCOMPARE(QCryptographicHash::hash(large, QCryptographicHash::Sha256).toHex(), QByteArray(largeSums[option]));
    }

    // A large mesh whose corners all carry UV pairs of their own: more distinct pairs than the
    // writer's table expects, numbered all the same in first-seen order.
    void cornersWithUVsOfTheirOwnAreNumberedInOrder_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("four threads") << 4;
    }
    void cornersWithUVsOfTheirOwnAreNumberedInOrder()
    {
        QFETCH(int, threads);
        // Gives 68000 distinct pairs. Their u values run from 0 to 67999, whole numbers that a
        // float holds exactly, so the expected text can be built from integers.
        const int quads = 17000;
        KZMeshNode *strip = m_doc->addMesh();
        strip->setName(QStringLiteral("Strip"));
        // Column q adds its lower vertex as 2q and its upper one as 2q + 1. Quad q joins columns q
        // and q + 1, going round as 2q, 2q + 2, 2q + 3, 2q + 1.
        for (int q = 0; q <= quads; ++q) {
            strip->appendVertex(zvm::Vector3(float(q), 0.0f, 0.0f));
            strip->appendVertex(zvm::Vector3(float(q), 1.0f, 0.0f));
        }
        for (int q = 0; q < quads; ++q) {
            const float first = float(4 * q);
            addFace(strip, {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1},
                    {{first, 0.5f}, {first + 1, 0.5f}, {first + 2, 0.5f}, {first + 3, 0.5f}}, -1);
        }
        const int previous = KZParallel::maxThreads();
        KZParallel::setMaxThreads(threads);
        KZExportOBJ writer;
        const bool written = writer.write(path(QStringLiteral("strip.obj")));
        KZParallel::setMaxThreads(previous);
        QVERIFY(written);

        const QStringList text = lines(path(QStringLiteral("strip.obj")));
        const QStringList uvs = text.filter(QRegularExpression(QStringLiteral("^vt ")));
        const QStringList faces = text.filter(QRegularExpression(QStringLiteral("^f ")));
        QCOMPARE(uvs.size(), 4 * quads);
        QCOMPARE(faces.size(), quads);
        // Samples 18 quads spread over the strip, the last being 16949. For q = 997 the fourth
        // pair must read "vt 3991 0.5" and the face "f 1995/3989 1997/3990 1998/3991 1996/3992",
        // all numbers one above the indices in the mesh.
        for (int q = 0; q < quads; q += 997) {
            QCOMPARE(uvs.at(4 * q + 3), QStringLiteral("vt %1 0.5").arg(4 * q + 3));
            QCOMPARE(faces.at(q), QStringLiteral("f %1/%2 %3/%4 %5/%6 %7/%8")
                                      .arg(2 * q + 1).arg(4 * q + 1).arg(2 * q + 3).arg(4 * q + 2)
                                      .arg(2 * q + 4).arg(4 * q + 3).arg(2 * q + 2).arg(4 * q + 4));
        }
    }

    void writesBothFilesWithTheDialogDefaults()
    {
        buildScene();
        KZExportOBJ writer;
        writer.setReverseZ(true);
        // The name has two dots on purpose: the library must become "scene.v1.mtl", so only the
        // last suffix may be exchanged.
        QVERIFY(writer.write(path(QStringLiteral("scene.v1.obj"))));

        // Reversing z turns 3 into -3 and the zero of Tile into "-0", which is kept as text. The
        // empty strings are part of the format under test: they stand for blank lines after each
        // block, two after a group, and the end of the file.
        const QStringList expected{
            "# WaveFront *.obj file (generated by kazuv)", "", "mtllib scene.v1.mtl", "",
            "g Box",
            "v 0 2 -3", "v 1 2 -3", "v 2 2 -3", "v 3 2 -3", "v 4 2 -3", "v 5 2 -3", "v 6 2 -3", "v 7 2 -3", "",
            // Distinct pairs in first-seen order over the groups (shader -1 first).
            "vt 0 0", "vt 1 0", "vt 1 1", "vt 0 1", "vt 0.25 0.1", "vt 0.5 0.5", "",
            "usemtl Default", "f 5/1 6/2 7/3 8/4", "",
            "usemtl Wood", "f 1/5 2/6 3/5", "f 4/6 5/1", "",
            "",
            "g Tile",
            "v 0 0 -0", "v 0 1 -0", "v 0 2 -0", "v 0 3 -0", "",
            "vt 0 0", "vt 1 0", "vt 1 1", "vt 0 1", "",
            "usemtl Wood", "f 9/7 10/8 11/9 12/10", "",
            "", ""};
        QCOMPARE(lines(path(QStringLiteral("scene.v1.obj"))), expected);

        const QStringList library = lines(path(QStringLiteral("scene.v1.mtl")));
        QCOMPARE(library.mid(0, 2), (QStringList{"# scene.v1.mtl (generated by kazuv)", ""}));
        const int wood = library.indexOf(QStringLiteral("newmtl Wood"));
        const int fallback = library.indexOf(QStringLiteral("newmtl Default"));
        QVERIFY(wood > 0 && fallback > 0);
        QCOMPARE(library.mid(wood, 6), (QStringList{"newmtl Wood", "Ka 0.2510 0.2510 0.2510",
                                                    "Kd 0.5000 0.2500 1.0000", "Ks 0.0314 0.0314 0.0314",
                                                    "Ns 20.0000", ""}));
        // For the fallback material just the presence of its colour line is checked, so its preset
        // values may change without breaking this test.
        QVERIFY(library.at(fallback + 1).startsWith(QLatin1String("Ka ")));
        QVERIFY(!library.join('\n').contains(QLatin1String("map_Kd")));
    }

    void options_data()
    {
        QTest::addColumn<bool>("reverseV");
        QTest::addColumn<bool>("reverseFace");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QStringList>("wanted");
        // Reversing V gives 1 - 0.1 = 0.9. The position line in the same row shows that z keeps
        // its sign when setReverseZ is not called.
        QTest::newRow("reverse V") << true << false << 1.0f << QStringList{"vt 0.25 0.9", "v 0 2 3"};
        // Reversal keeps the first corner and turns the rest round: "5/1 6/2 7/3 8/4" becomes "5/1
        // 8/4 7/3 6/2". With two corners there is just one left to turn, so the line "4/6 5/1"
        // stays the same.
        QTest::newRow("reverse Face") << false << true << 1.0f
                                      << QStringList{"f 1/5 3/5 2/6", "f 5/1 8/4 7/3 6/2", "f 4/6 5/1"};
        // Vertex 7 at (7, 2, 3) doubles to (14, 4, 6), while the UV line shows that texture
        // coordinates are not scaled.
        QTest::newRow("scale") << false << false << 2.0f << QStringList{"v 14 4 6", "vt 0.25 0.1"};
    }
    void options()
    {
        QFETCH(bool, reverseV);
        QFETCH(bool, reverseFace);
        QFETCH(float, scale);
        QFETCH(QStringList, wanted);
        buildScene();
        KZExportOBJ writer;
        writer.setReverseV(reverseV);
        writer.setReverseFace(reverseFace);
        writer.setScale(scale);
        QVERIFY(writer.write(path(QStringLiteral("o.obj"))));
        const QStringList text = lines(path(QStringLiteral("o.obj")));
        for (const QString &line : wanted)
            QVERIFY2(text.contains(line), qPrintable(line));
    }

    void mapKdOnlyForALiveTexture()
    {
        buildScene();
        auto *wood = qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(0));
        wood->diffuseTexture = 3;  // no such texture
        QVERIFY(KZExportOBJ().write(path(QStringLiteral("a.obj"))));
        // An index that names no texture must drop the line altogether and still let the export
        // succeed.
        QVERIFY(!contents(path(QStringLiteral("a.mtl"))).contains("map_Kd"));

        auto *tile = new KZTextureItem(m_panel.get());
        KZTextureNode *texture = tile->createTextureNode(N_FILETEXTURE);
        tile->setFileName(QStringLiteral("/pictures/wood grain.png"));
        m_doc->project()->addNode(texture);
        // The node just added is the first texture of the document, so the dangling index is
        // replaced by 0.
        wood->diffuseTexture = 0;
        QVERIFY(KZExportOBJ().write(path(QStringLiteral("a.obj"))));
        // Outside the OBJ's folder: the whole path, which resolves from anywhere.
        QVERIFY(lines(path(QStringLiteral("a.mtl"))).contains(QStringLiteral("map_Kd /pictures/wood grain.png")));

        // Inside it: relative to the MTL's folder.
        tile->setFileName(path(QStringLiteral("maps/wood.png")));
        QVERIFY(KZExportOBJ().write(path(QStringLiteral("a.obj"))));
        QVERIFY(lines(path(QStringLiteral("a.mtl"))).contains(QStringLiteral("map_Kd maps/wood.png")));

        // An image held in the document: written beside the OBJ as a PNG, and named so.
        auto *held = new KZTextureItem(m_panel.get());
        auto *embedded = qobject_cast<KZEmbeddedTextureNode *>(held->createTextureNode(N_EMBEDDEDTEXTURE));
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::blue);
        embedded->setImage(image);
        // The image file is named after the OBJ and the tile, with the blank turned into an
        // underscore: "a" and "Grain 2" give "a_Grain_2.png". A blank in the name of a file kept
        // elsewhere is left as it is, as the first path above shows.
        held->setName(QStringLiteral("Grain 2"));
        m_doc->project()->addNode(embedded);
        wood->diffuseTexture = m_doc->project()->textureCount() - 1;
        QVERIFY(KZExportOBJ().write(path(QStringLiteral("a.obj"))));
        QVERIFY(lines(path(QStringLiteral("a.mtl"))).contains(QStringLiteral("map_Kd a_Grain_2.png")));
        // The image is not square, so the size check would also notice swapped width and height.
        QCOMPARE(QImage(path(QStringLiteral("a_Grain_2.png"))).size(), QSize(3, 2));
    }

    // Names that Shift-JIS cannot hold, or a file name whose Shift-JIS bytes are not its bytes on
    // disk, make both files UTF-8; Japanese names with plain file names stay Shift-JIS. Every file
    // named exists (the library and the image held in the document, named with one extension), and
    // the import and Assimp read the names back.
    void namesOutsideShiftJis_data()
    {
        QTest::addColumn<QString>("base");     // the OBJ file's name without ".obj"
        QTest::addColumn<QString>("mesh");
        QTest::addColumn<QString>("material");
        QTest::addColumn<QString>("texture");  // the texture tile's name
        QTest::addColumn<QString>("image");    // the image file written beside the OBJ
        QTest::addColumn<QByteArray>("codec");
        // The names are spelled as UTF-8 bytes and decoded explicitly, which keeps them
        // independent of the encoding the compiler assumes for the source.
        const auto u = [](const char *text) { return QString::fromUtf8(text); };
        QTest::newRow("German names") << u("Ergebnis_\xc3\xa4") << u("K\xc3\xb6rper") << u("haut_\xc3\xa4")
                                      << u("haut_\xc3\xa4.png") << u("Ergebnis_\xc3\xa4_haut_\xc3\xa4.png")
                                      << QByteArray("UTF-8");
        // Here the file names are plain ASCII and the names of mesh and material alone force
        // UTF-8. The suffix ".PNG" must be recognised despite its case, so the image is not called
        // "model_skin.PNG.png".
        QTest::newRow("German mesh only") << u("model") << u("K\xc3\xb6rper") << u("skin") << u("skin.PNG")
                                          << u("model_skin.png") << QByteArray("UTF-8");
        // The texture is called "hada.jpg" but its image is written as a PNG, so the old extension
        // has to be exchanged and not merely extended.
        QTest::newRow("Japanese names") << u("model") << u("\xe4\xbd\x93") << u("\xe8\x82\x8c") << u("hada.jpg")
                                        << u("model_hada.png") << QByteArray("Shift-JIS");
        // Shift-JIS could hold all of these names. The file names decide: the library and image
        // are looked up by their bytes on disk, and those would differ from the Shift-JIS bytes in
        // the text.
        QTest::newRow("Japanese file name") << u("\xe7\xb5\x90\xe6\x9e\x9c") << u("\xe4\xbd\x93") << u("\xe8\x82\x8c")
                                            << u("\xe8\x82\x8c") << u("\xe7\xb5\x90\xe6\x9e\x9c_\xe8\x82\x8c.png")
                                            << QByteArray("UTF-8");
    }
    void namesOutsideShiftJis()
    {
        QFETCH(QString, base);
        QFETCH(QString, mesh);
        QFETCH(QString, material);
        QFETCH(QString, texture);
        QFETCH(QString, image);
        QFETCH(QByteArray, codec);
        KZProject *project = m_doc->project();
        KZBasicShaderNode *shader = kzscene::addMaterial(*m_doc, *m_panel, material);
        kzscene::addTexture(*m_doc, *m_panel, texture, qRgb(0, 0, 255));
        shader->diffuseTexture = project->textureCount() - 1;
        KZMeshNode *body = m_doc->addMesh();
        body->setName(mesh);
        for (int i = 0; i < 3; ++i)
            body->appendVertex(zvm::Vector3(float(i), float(i * i), 0));
        addFace(body, {0, 1, 2}, {{0.1f, 0.2f}, {0.9f, 0.2f}, {0.5f, 0.8f}}, project->shaderIndex(shader));
        const QString obj = path(base + QStringLiteral(".obj"));
        QVERIFY(KZExportOBJ().write(obj));

        // Decodes with the codec the row expects. If the writer chose another one, the names below
        // come out garbled and the line checks fail in addition to the encoding check.
        QTextCodec *text = QTextCodec::codecForName(codec);
        QVERIFY(text);
        const QByteArray objBytes = contents(obj);
        const QByteArray mtlBytes = contents(path(base + QStringLiteral(".mtl")));
        // Each file is all one encoding: UTF-8 throughout, or Shift-JIS bytes that UTF-8 cannot read.
        QCOMPARE(readsAsUtf8(objBytes), codec == "UTF-8");
        QCOMPARE(readsAsUtf8(mtlBytes), codec == "UTF-8");
        const QStringList objLines = text->toUnicode(objBytes).split(QLatin1Char('\n'));
        const QStringList mtlLines = text->toUnicode(mtlBytes).split(QLatin1Char('\n'));
        QVERIFY2(objLines.contains(QStringLiteral("g ") + mesh), qPrintable(objLines.join('|')));
        QVERIFY(objLines.contains(QStringLiteral("usemtl ") + material));
        QVERIFY(mtlLines.contains(QStringLiteral("newmtl ") + material));
        QVERIFY2(mtlLines.contains(QStringLiteral("map_Kd ") + image), qPrintable(mtlLines.join('|')));
        // The names of files are their bytes on disk.
        for (const QByteArray &line : objBytes.split('\n') + mtlBytes.split('\n')) {
            for (const char *key : {"mtllib ", "map_Kd "}) {
                if (line.startsWith(key)) {
                    const QString named = QFile::decodeName(line.mid(int(qstrlen(key))));
                    QVERIFY2(QFileInfo(QDir(m_dir->path()).filePath(named)).isFile(), line.constData());
                }
            }
        }
        QCOMPARE(QImage(path(image)).pixelColor(0, 0), QColor(Qt::blue));

        // The import reads the names back.
        KZImportOBJ reader;
        reader.setReverseV(false);
        QVERIFY(reader.importOBJ(obj));
        // The import adds to the same document, which still holds the exported mesh and material,
        // so the last entries are the ones to compare.
        QCOMPARE(project->meshes().last()->name(), mesh);
        QCOMPARE(project->shader(project->shaderCount() - 1)->name(), material);

        // So does Assimp, the image found.
        Assimp::Importer importer;
        // Passing 0 asks Assimp for no post-processing. The names it returns are decoded below
        // with the codec of the file, since they are expected back as the bytes that were written.
        const aiScene *scene = importer.ReadFile(QFile::encodeName(obj).constData(), 0);
        QVERIFY2(scene, importer.GetErrorString());
        QStringList nodes;
        for (unsigned c = 0; c < scene->mRootNode->mNumChildren; ++c)
            nodes << text->toUnicode(scene->mRootNode->mChildren[c]->mName.C_Str());
        QVERIFY2(nodes.contains(mesh), qPrintable(nodes.join('|')));
        bool found = false;
        for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
            aiString name, file;
            scene->mMaterials[m]->Get(AI_MATKEY_NAME, name);
            // Other materials in the Assimp scene are passed over. If none carries the expected
            // name, found stays false and the check after the loop fails.
            if (text->toUnicode(name.C_Str()) != material)
                continue;
            QCOMPARE(scene->mMaterials[m]->GetTexture(aiTextureType_DIFFUSE, 0, &file), aiReturn_SUCCESS);
            found = QFileInfo(QDir(m_dir->path()).filePath(QFile::decodeName(file.C_Str()))).isFile();
        }
        QVERIFY(found);
    }

    void viewNodesOnlyAndPrimitives()
    {
        buildScene();
        // Box is hidden, so the default export must leave it out and the one with
        // setViewNodesOnly(false) must bring it back, in its place before Tile.
        m_doc->project()->meshes().first()->setVisible(false);
        auto *cube = new kzscene::TestPrimitive;
        cube->setName(QStringLiteral("Cube"));
        KZMeshNode *result = cube->outputMesh();
        result->appendVertex(zvm::Vector3(0, 0, 0));
        result->appendVertex(zvm::Vector3(1, 0, 0));
        result->appendVertex(zvm::Vector3(1, 1, 0));
        addFace(result, {0, 1, 2}, {}, -1);
        m_doc->project()->addNode(cube);

        QVERIFY(KZExportOBJ().write(path(QStringLiteral("v.obj"))));
        QStringList groups = lines(path(QStringLiteral("v.obj"))).filter(QRegularExpression("^g "));
        QCOMPARE(groups, (QStringList{"g Tile", "g " + cube->name()}));
        // The result mesh was given no name by this test; it has to bear that of its primitive,
        // since that is what the group line shows.
        QCOMPARE(result->name(), cube->name());

        KZExportOBJ all;
        all.setViewNodesOnly(false);
        QVERIFY(all.write(path(QStringLiteral("v.obj"))));
        groups = lines(path(QStringLiteral("v.obj"))).filter(QRegularExpression("^g "));
        QCOMPARE(groups, (QStringList{"g Box", "g Tile", "g " + cube->name()}));
    }

    void assimpReadsItBack()
    {
        buildScene();
        KZExportOBJ writer;
        writer.setReverseZ(true);
        const QString file = path(QStringLiteral("back.obj"));
        QVERIFY(writer.write(file));

        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(QFile::encodeName(file).constData(), 0);
        QVERIFY2(scene, importer.GetErrorString());
        // Faces of 1 or 2 corners come back as points and lines; count the polygons.
        int polygons = 0;
        QSet<QString> materials;
        QList<zvm::Vector3> positions;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh *mesh = scene->mMeshes[m];
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                const aiFace &face = mesh->mFaces[f];
                if (face.mNumIndices >= 3)
                    ++polygons;
                for (unsigned k = 0; k < face.mNumIndices; ++k) {
                    const aiVector3D &p = mesh->mVertices[face.mIndices[k]];
                    positions << zvm::Vector3(p.x, p.y, p.z);
                }
            }
            aiString name;
            scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
            materials << QString::fromUtf8(name.C_Str());
        }
        // The triangle and quad of Box and the quad of Tile make three. Quads stay whole because
        // ReadFile is called without triangulation.
        QCOMPARE(polygons, 3);
        QCOMPARE(materials, (QSet<QString>{"Wood", "Default"}));
        // Reversed z takes vertex 7 to (7, 2, -3). The Tile vertex is written with "-0", which
        // compares equal to 0 as a float.
        QVERIFY(positions.contains(zvm::Vector3(7, 2, -3)));
        QVERIFY(positions.contains(zvm::Vector3(0, 3, 0)));
        // The loop alone would pass if no material were called "Wood"; the comparison of the names
        // above rules that out. The tolerance allows for the four decimals of the library's text.
        for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
            aiString name;
            scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
            if (QString::fromUtf8(name.C_Str()) != QLatin1String("Wood"))
                continue;
            aiColor3D diffuse;
            scene->mMaterials[i]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
            QVERIFY(qAbs(diffuse.r - 0.5f) < 1e-3f && qAbs(diffuse.b - 1.0f) < 1e-3f);
        }
    }

    void failuresLeaveExistingFilesAlone_data()
    {
        QTest::addColumn<bool>("libraryBlocked");
        QTest::newRow("unwritable folder") << false;
        QTest::newRow("library cannot be written") << true;
    }
    // An ordinary file stands where the path needs a folder. The message must reach both
    // errorString() and the status line, and it starts with the bare file name and not with the
    // path.
    void folderThatIsAFileIsReported()
    {
        buildScene();
        QFile blocker(path(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        KZExportOBJ writer;
        QVERIFY(!writer.write(path(QStringLiteral("blocker/model.obj"))));
        QCOMPARE(status(), writer.errorString());
        QVERIFY(status().startsWith(QLatin1String("model.obj cannot be written")));
    }
    void failuresLeaveExistingFilesAlone()
    {
        QFETCH(bool, libraryBlocked);
        buildScene();
        QDir folder(m_dir->path());
        QVERIFY(folder.mkdir(QStringLiteral("out")));
        const QString obj = path(QStringLiteral("out/model.obj"));
        QFile old(obj);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
        old.close();
        if (libraryBlocked) {
            // The geometry could be written in this case. Since the library cannot, the old OBJ
            // must survive as well, so the writer may not replace one file before it knows that
            // the other can be written.
            QVERIFY(folder.mkdir(QStringLiteral("out/model.mtl")));  // a folder where the library goes
        } else {
            // The folder stays readable and searchable but refuses new entries, while the old OBJ
            // itself keeps its own permissions.
            QVERIFY(QFile::setPermissions(path(QStringLiteral("out")),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            // An account such as root ignores the permission bits; the write would then succeed
            // and the test would prove nothing, so it is skipped.
            if (QFileInfo(path(QStringLiteral("out"))).isWritable())
                QSKIP("running with rights that ignore folder permissions");
        }
        KZExportOBJ writer;
        QVERIFY(!writer.write(obj));
        QVERIFY(!writer.errorString().isEmpty());
        QCOMPARE(status(), writer.errorString());
        QCOMPARE(contents(obj), QByteArray("old contents\n"));
        // Gives the folder its write permission back, without which its entries could not be
        // deleted when the scratch folder is removed.
        QFile::setPermissions(path(QStringLiteral("out")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                | QFileDevice::ExeOwner);
    }
};

KZ_TEST(tst_KZExportOBJ)
#include "tst_kzexportobj.moc"
