/*
 * Runs the OBJ reader against small OBJ and MTL texts and checks what it leaves in the open
 * document. A typical test writes the library and the model into the fixture's folder, imports the
 * path it got back, then reads meshes through meshes(), shaders through the project, and messages
 * through status(). The document m_doc is shared state within a test, so meshes added before an
 * import shift the indices of the imported ones. A successful import empties the undo stack, while
 * a refused one must leave meshes and stack as they were. Tests with a _data partner run once per
 * row.
 */
#include "kzfilefixture.h"
#include "kzmessagecatcher.h"
#include "kznear.h"
#include "kztest.h"

#include "io/kzexportobj.h"
#include "io/kzimportobj.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzshadernode.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

namespace {

// Two materials; shape "tri" (a triangle with UVs, material red), shape "quad" (a quad sharing
// positions with the triangle, material blue), an unnamed-looking group "poly" with a pentagon.
const char fixtureObj[] =
    "mtllib two.mtl\n"
    "v 1 2 3\n"
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 1 1 0\n"
    "v 0 1 0\n"
    "v 0.5 1.5 0\n"
    "vt 0.25 0.25\n"
    "vt 0.5 0\n"
    "vt 1 0\n"
    "vt 1 1\n"
    "vt 0 1\n"
    "o tri\n"
    "usemtl red\n"
    "f 1/1 2/2 3/3\n"
    "o quad\n"
    "usemtl blue\n"
    "f 2/2 3/3 4/4 5/5\n"
    "o poly\n"
    "usemtl red\n"
    "f 2/1 3/2 4/3 6/4 5/5\n";

// The order of the materials sets the shader indices: red 0, blue 1, shiny 2. No face of the
// fixture uses shiny, yet it still has to arrive as a shader. The three Ns values lie inside,
// below and above the allowed range.
const char fixtureMtl[] =
    "newmtl red\n"
    "Ka 0.1 0.2 0.3\n"
    "Kd 1 0 0\n"
    "Ks 0.5 0.5 0.5\n"
    "Ns 12.9\n"
    "\n"
    "newmtl blue\n"
    "Kd 0 0 1\n"
    "Ns 0.5\n"
    "\n"
    "newmtl shiny\n"
    "Ns 5000\n";

// The corners of a face: vertex positions and UVs.
struct Corner
{
    zvm::Vector3 position;
    zvm::Vector2 uv;
};

// Takes both Vector2 and Vector3. The tolerance of 1e-5 absorbs float rounding from scaling and
// from flipping v.
template <typename V>
bool near5(const V &a, const V &b)
{
    return kztest::near(a, b, 1e-5f);
}

// Positions are looked up through the face's indices into the mesh's own vertex list, whereas UVs
// are stored per corner in the face itself. The index f must name an existing face, as the pointer
// from faceAt is used straight away.
QList<Corner> corners(const KZMeshNode *mesh, int f)
{
    QList<Corner> list;
    const KZFace *face = mesh->faceAt(f);
    for (int c = 0; c < face->cornerCount; ++c)
        list.append({mesh->vertexPosition(face->vertexIndices[c]), face->uvs[c]});
    return list;
}

} // namespace

// The OBJ reader: options, shaders and meshes built from a fixture, the undo history, and bad
// input refused or reported without changing the document.
class tst_KZImportOBJ : public QObject, private kziotest::FileFixture
{
    Q_OBJECT
private:
    // The first-run options of the import action.
    static void firstRun(KZImportOBJ &reader)
    {
        // With these settings z changes sign and the corner order of the file is kept:
        // setReverseFace(true) leaves 1 2 3 as it is, while false gives the reversed order that
        // reverseFaceOffReversesTrianglesAndQuads expects.
        reader.setScale(1.0f);
        reader.setReverseZ(true);
        reader.setReverseFace(true);
    }

private slots:
    // Qt Test calls init() before and cleanup() after every test function, and for every data row
    // too, so rows don't see each other's meshes or files.
    void init() { open(); }
    void cleanup() { close(); }

    void firstRunOptionsBuildShadersAndMeshes()
    {
        write(QStringLiteral("two.mtl"), fixtureMtl);
        const QString path = write(QStringLiteral("two.obj"), fixtureObj);
        // Puts a step on the undo stack, so that the count of 0 after the import shows that the
        // history was cleared. It also takes mesh index 0, which moves the imported shapes to 1, 2
        // and 3.
        m_doc->addMesh(QStringLiteral("Before"));
        QVERIFY(m_doc->stack()->count() > 0);
        // Set before the import so that a reader which replaced or cleared the name would be
        // noticed at the end.
        m_doc->solution()->setFileName(QStringLiteral("/somewhere/doc.kzm"));

        KZImportOBJ reader;
        firstRun(reader);
        QVERIFY(reader.importOBJ(path));
        QCOMPARE(reader.skippedFaceCount(), 0);

        // Shaders: names, colours, shininess cut then held to 1..1000.
        KZProject *project = m_doc->project();
        QCOMPARE(project->shaderCount(), 3);
        auto *red = qobject_cast<KZBasicShaderNode *>(project->shader(0));
        auto *blue = qobject_cast<KZBasicShaderNode *>(project->shader(1));
        auto *shiny = qobject_cast<KZBasicShaderNode *>(project->shader(2));
        // qobject_cast gives null for a shader of another class; the test has to stop here, before
        // the pointers are used.
        QVERIFY(red && blue && shiny);
        QCOMPARE(red->name(), QString("red"));
        QCOMPARE(red->diffuse, QColor(255, 0, 0));
        // QColor keeps its channels as 16-bit integers, so the expected colour is built from the
        // same fractions; one built from 0..255 values would differ in the low bits and fail the
        // exact comparison.
        QCOMPARE(red->ambient, QColor::fromRgbF(0.1, 0.2, 0.3));
        QCOMPARE(red->shininess, 12);
        // The value 0.5 is cut to 0 and then raised to the lower limit 1; 5000 is lowered to 1000.
        QCOMPARE(blue->shininess, 1);
        QCOMPARE(shiny->shininess, 1000);

        // Meshes: the earlier one, then one per shape with its own vertices.
        const QList<KZMeshNode *> all = meshes();
        QCOMPARE(all.size(), 4);
        KZMeshNode *tri = all.at(1);
        KZMeshNode *quad = all.at(2);
        KZMeshNode *poly = all.at(3);
        QCOMPARE(tri->name(), QString("tri"));
        QCOMPARE(quad->name(), QString("quad"));
        // The file lists six positions, but a mesh holds only those its own faces use: 1 to 3
        // here, 2 to 5 for quad, and 2, 3, 4, 6, 5 for poly.
        QCOMPARE(tri->vertexCount(), 3);
        QCOMPARE(quad->vertexCount(), 4);  // positions 2 and 3 copied again
        QCOMPARE(poly->vertexCount(), 5);

        // The triangle keeps its order; z negated, v flipped.
        QCOMPARE(tri->faceCount(), 1);
        const QList<Corner> t = corners(tri, 0);
        QVERIFY(near5(t[0].position, zvm::Vector3(1, 2, -3)));
        // The file has v = 0.25, which becomes 1 - 0.25 = 0.75.
        QVERIFY(near5(t[0].uv, zvm::Vector2(0.25f, 0.75f)));
        QVERIFY(near5(t[1].position, zvm::Vector3(0, 0, 0)));
        QVERIFY(near5(t[2].position, zvm::Vector3(1, 0, 0)));
        // The index counts the project's shaders, which were empty before this import, so it
        // equals the material's place in the library.
        QCOMPARE(tri->faceShaderIndex(0), 0);
        QCOMPARE(quad->faceShaderIndex(0), 1);

        // The pentagon: three triangles with its material and UVs taken from its corners.
        QCOMPARE(poly->faceCount(), 3);
        // Expected UVs by "x y" of the corner, so the check doesn't depend on how the pentagon is
        // cut up. For example, corner 6/4 is position (0.5, 1.5) with vt (1, 1), which after the
        // flip is (1, 0). z is 0 throughout and is left out of the key.
        const QHash<QString, zvm::Vector2> uvOfPosition{
            {"0 0", {0.25f, 0.75f}}, {"1 0", {0.5f, 1.0f}}, {"1 1", {1.0f, 1.0f}},
            {"0.5 1.5", {1.0f, 0.0f}}, {"0 1", {0.0f, 0.0f}}};
        for (int f = 0; f < 3; ++f) {
            QCOMPARE(poly->faceCornerCount(f), 3);
            QCOMPARE(poly->faceShaderIndex(f), 0);
            for (const Corner &c : corners(poly, f)) {
                const QString key = QStringLiteral("%1 %2").arg(double(c.position.x)).arg(double(c.position.y));
                // Must come before value(), which would quietly return a default vector for an
                // unknown position.
                QVERIFY2(uvOfPosition.contains(key), qPrintable(key));
                QVERIFY(near5(c.uv, uvOfPosition.value(key)));
            }
        }

        // The import cannot be undone; the document's name stays.
        QCOMPARE(m_doc->stack()->count(), 0);
        QCOMPARE(m_doc->solution()->fileName(), QString("/somewhere/doc.kzm"));
        QVERIFY(!m_doc->solution()->isLoading());
    }

    // An import is a change the history no longer holds: the document counts as modified, so
    // New, Open and Quit ask before dropping it, even when it was unmodified before.
    void importMarksTheDocumentModified()
    {
        write(QStringLiteral("two.mtl"), fixtureMtl);
        const QString path = write(QStringLiteral("two.obj"), fixtureObj);
        m_doc->solution()->setFileName(QStringLiteral("/somewhere/doc.kzm"));
        // Without this check the one after the import would prove nothing, since the document
        // might have been modified already.
        QVERIFY(!m_doc->solution()->isModified());
        KZImportOBJ reader;
        firstRun(reader);
        QVERIFY(reader.importOBJ(path));
        QVERIFY(m_doc->solution()->isModified());
        // The title shows the file name without folder and suffix, and the star marks the unsaved
        // change.
        QCOMPARE(m_doc->title(), QStringLiteral("KAZUV2 - [doc*]"));
    }

    void reverseFaceOffReversesTrianglesAndQuads()
    {
        const QString path = write(QStringLiteral("w.obj"), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                                            "f 1 2 3\nf 1 2 3 4\n");
        KZImportOBJ reader;
        // The first corner stays in place and the others follow backwards: 0 1 2 becomes 0 2 1,
        // and 0 1 2 3 becomes 0 3 2 1. Scale and z direction are left at the reader's defaults,
        // which is harmless because only indices are compared and z is 0.
        reader.setReverseFace(false);
        QVERIFY(reader.importOBJ(path));
        const QList<KZMeshNode *> all = meshes();
        QCOMPARE(all.size(), 1);
        KZMeshNode *mesh = all.first();
        QCOMPARE(mesh->name(), QStringLiteral("w"));  // an unnamed shape: named after the file
        // Has to hold four entries for the quad; after the triangle only the first three are read.
        qint32 v[4];
        mesh->faceVertexIndices(0, v);
        QCOMPARE((QList<qint32>{v[0], v[1], v[2]}), (QList<qint32>{0, 2, 1}));
        mesh->faceVertexIndices(1, v);
        QCOMPARE((QList<qint32>{v[0], v[1], v[2], v[3]}), (QList<qint32>{0, 3, 2, 1}));
        // Without texture coordinates every corner gets (0, 0); without material no shader.
        zvm::Vector2 uvs[4];
        mesh->faceUVs(1, uvs);
        // The missing coordinate stays (0, 0) and isn't flipped to (0, 1) as one read from a file
        // would be.
        QVERIFY(near5(uvs[3], zvm::Vector2(0, 0)));
        QCOMPARE(mesh->faceShaderIndex(0), -1);
    }

    // A shape before any "o" or "g" line is named after the file (its name without the last
    // suffix); named shapes keep their names.
    void unnamedShapeIsNamedAfterTheFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("obj");
        QTest::addColumn<QStringList>("names");
        const QByteArray triangle = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
        QTest::newRow("no o or g") << "plain.obj" << triangle << QStringList{"plain"};
        QTest::newRow("dots in the name") << "my.model.v2.obj" << triangle << QStringList{"my.model.v2"};
        QTest::newRow("o") << "named.obj" << "o Box\n" + triangle << QStringList{"Box"};
        QTest::newRow("g") << "grouped.obj" << "g Part\n" + triangle << QStringList{"Part"};
        // The faces before the "o" line form a shape of their own. The second face still uses 1 3
        // 2, because OBJ indices count through the whole file and don't restart at a new object.
        QTest::newRow("faces before an o") << "mixed.obj" << triangle + "o Second\nf 1 3 2\n"
                                           << QStringList{"mixed", "Second"};
    }
    void unnamedShapeIsNamedAfterTheFile()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, obj);
        QFETCH(QStringList, names);
        KZImportOBJ reader;
        QVERIFY(reader.importOBJ(write(file, obj)));
        QStringList got;
        for (const KZMeshNode *mesh : meshes())
            got << mesh->name();
        QCOMPARE(got, names);
    }

    void secondImportShiftsMaterialIds()
    {
        write(QStringLiteral("two.mtl"), fixtureMtl);
        const QString path = write(QStringLiteral("two.obj"), fixtureObj);
        for (int round = 0; round < 2; ++round) {
            // A new reader for each round, so any shift of the material ids has to come from the
            // shaders already in the document.
            KZImportOBJ reader;
            firstRun(reader);
            QVERIFY(reader.importOBJ(path));
        }
        // Materials of the same name are not merged: two rounds of three give six shaders.
        QCOMPARE(m_doc->project()->shaderCount(), 6);
        const QList<KZMeshNode *> all = meshes();
        QCOMPARE(all.size(), 6);
        // Meshes 0 to 2 come from the first round, 3 to 5 from the second. The second set of
        // shaders starts at 3, so red is 0 + 3 and blue is 1 + 3.
        QCOMPARE(all.at(3)->faceShaderIndex(0), 3);  // red of the second set
        QCOMPARE(all.at(4)->faceShaderIndex(0), 4);
    }

    // Names are read as UTF-8 from a file whose bytes are UTF-8, else as Shift-JIS; the material
    // library is judged by its own bytes.
    void namesFollowTheFilesEncoding_data()
    {
        QTest::addColumn<QByteArray>("shape");     // the bytes of the "o" line's name
        QTest::addColumn<QByteArray>("material");  // the bytes of the library's "newmtl" name
        QTest::addColumn<QString>("shapeName");
        QTest::addColumn<QString>("materialName");
        // The names are spelled as escaped UTF-8 bytes, so they don't depend on the encoding the
        // compiler assumes for this source.
        const QString koerper = QString::fromUtf8("K\xc3\xb6rper");
        const QString haut = QString::fromUtf8("haut_\xc3\xa4");
        const QString karada = QString::fromUtf8("\xe4\xbd\x93");   // U+4F53
        const QString hada = QString::fromUtf8("\xe8\x82\x8c");     // U+808C
        QTest::newRow("both UTF-8") << koerper.toUtf8() << haut.toUtf8() << koerper << haut;
        // The bytes 0x91 and 0x94 are continuation bytes in UTF-8 and cannot begin a character, so
        // these names make their files invalid as UTF-8 and lead to the Shift-JIS reading.
        QTest::newRow("both Shift-JIS") << QByteArray("\x91\xcc") << QByteArray("\x94\xa7") << karada << hada;
        QTest::newRow("Shift-JIS file, UTF-8 library") << QByteArray("\x91\xcc") << haut.toUtf8() << karada << haut;
    }
    void namesFollowTheFilesEncoding()
    {
        QFETCH(QByteArray, shape);
        QFETCH(QByteArray, material);
        QFETCH(QString, shapeName);
        QFETCH(QString, materialName);
        write(QStringLiteral("n.mtl"), "newmtl " + material + "\nKd 1 0 0\n");
        const QString file = write(QStringLiteral("n.obj"), "mtllib n.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\no " + shape
                                                                + "\nusemtl " + material + "\nf 1 2 3\n");
        KZImportOBJ reader;
        firstRun(reader);
        QVERIFY(reader.importOBJ(file));
        QCOMPARE(meshes().size(), 1);
        QCOMPARE(meshes().first()->name(), shapeName);
        QCOMPARE(m_doc->project()->shaderCount(), 1);
        QCOMPARE(m_doc->project()->shader(0)->name(), materialName);
        // In the mixed row the usemtl name is UTF-8 inside a file read as Shift-JIS, while the
        // library is read as UTF-8. The face must still find its shader, which a comparison of the
        // two decoded names would miss.
        QCOMPARE(meshes().first()->faceShaderIndex(0), 0);
    }

    // Blender writes no "Kd" line for a material whose colour comes from an image: such a
    // material, and one without colour at all, comes in white (after a material with its own
    // colour as well) and goes out so; whatever the line ends.
    void materialWithoutDiffuseLineIsWhite_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CRLF") << QByteArray("\r\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    void materialWithoutDiffuseLineIsWhite()
    {
        QFETCH(QByteArray, lineEnd);
        // Fell has its own colour and comes first, so a colour carried over to the next material
        // would show in Haut. Haut has only an image, Leer neither colour nor image.
        QByteArray library = "# Blender 3.4.1 MTL File: 'creature.blend'\n# www.blender.org\n\n"
                             "newmtl Fell\nNs 250.000000\nKa 1.000000 1.000000 1.000000\n"
                             "Kd 0.800000 0.100000 0.100000\nKs 0.500000 0.500000 0.500000\nd 1.000000\nillum 2\n\n"
                             "newmtl Haut\nNs 250.000000\nKa 1.000000 1.000000 1.000000\n"
                             "Ks 0.500000 0.500000 0.500000\nd 1.000000\nillum 2\nmap_Kd Haut.png\n\n"
                             "newmtl Leer\nNs 250.000000\nillum 2\n";
        // Only the library changes its line ends; the OBJ text keeps LF. In the CR row the library
        // holds no line feed at all, so a reader splitting at LF alone would see a single line.
        library.replace("\n", lineEnd);
        write(QStringLiteral("creature.mtl"), library);
        const QString file = write(QStringLiteral("creature.obj"),
                                   "mtllib creature.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\no Body\n"
                                   "usemtl Fell\nf 1/1 2/2 3/3\nusemtl Haut\nf 1/1 3/3 2/2\nusemtl Leer\nf 2/2 1/1 3/3\n");
        KZImportOBJ reader;
        firstRun(reader);
        QVERIFY(reader.importOBJ(file));
        KZProject *project = m_doc->project();
        QCOMPARE(project->shaderCount(), 3);
        const QColor expected[3] = {QColor::fromRgbF(0.8, 0.1, 0.1), QColor(Qt::white), QColor(Qt::white)};
        for (int m = 0; m < 3; ++m) {
            auto *shader = qobject_cast<KZBasicShaderNode *>(project->shader(m));
            QVERIFY(shader);
            QCOMPARE(shader->diffuse, expected[m]);
        }

        const QString out = path(QStringLiteral("again.obj"));
        // Exports the document just filled by the import. The library is written beside the model
        // under the same base name, hence again.mtl below.
        QVERIFY(KZExportOBJ().write(out));
        QFile written(path(QStringLiteral("again.mtl")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = written.readAll().split('\n');
        const QList<QByteArray> names{"newmtl Fell", "newmtl Haut", "newmtl Leer"};
        const QByteArray colours[3] = {"Kd 0.8000 0.1000 0.1000", "Kd 1.0000 1.0000 1.0000", "Kd 1.0000 1.0000 1.0000"};
        for (int m = 0; m < 3; ++m) {
            // Finds the whole line, not a part of it. The exporter puts the Kd line two lines
            // below the name, which is why at + 2 has to lie inside the list.
            const int at = lines.indexOf(names[m]);
            QVERIFY2(at >= 0 && at + 2 < lines.size(), names[m].constData());
            QCOMPARE(lines.at(at + 2), colours[m]);
        }
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("obj");
        QTest::addColumn<QByteArray>("mtlName");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<int>("faces");      // faces built
        QTest::addColumn<int>("shaders");    // shaders made
        QTest::addColumn<QString>("message");

        // Four positions and one texture coordinate. A position or coordinate that a row appends
        // is therefore number 5 or 2, and indices such as 9 or 7 name nothing.
        const QByteArray quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\n";
        // The rows with a skipped face also carry a good one, so they show that a bad face is
        // dropped alone and the rest of the file is still imported.
        QTest::newRow("position index past the list")
            << quad + "f 1 2 3\nf 1 2 9\n" << QByteArray() << true << 1 << 0 << "1 face(s) of bad.obj were skipped";
        QTest::newRow("texture index past the list")
            << quad + "f 1/1 2/1 3/1\nf 1/1 2/1 3/7\nf 1/3 2/1 3/1\n" << QByteArray() << true << 1 << 0
            << "2 face(s) of bad.obj were skipped";
        // Indices beyond int's range name nothing, whatever they would wrap to.
        QTest::newRow("position index beyond int") << quad + "f 1 2 3\nf 1 2 99999999999999999999999\n" << QByteArray()
                                                   << true << 1 << 0 << "1 face(s) of bad.obj were skipped";
        // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1 and give a valid-looking triangle,
        // so the range has to be checked before narrowing.
        QTest::newRow("position index wrapping onto 1") << quad + "f 1 2 3\nf 4294967297 2 3\n" << QByteArray()
                                                        << true << 1 << 0 << "1 face(s) of bad.obj were skipped";
        QTest::newRow("relative index beyond int") << quad + "f 1 2 3\nf 1 2 -99999999999999999999999\n"
                                                   << QByteArray() << true << 1 << 0
                                                   << "1 face(s) of bad.obj were skipped";
        QTest::newRow("texture index beyond int") << quad + "f 1/1 2/1 3/1\nf 1/1 2/1 3/99999999999999999999999\n"
                                                  << QByteArray() << true << 1 << 0
                                                  << "1 face(s) of bad.obj were skipped";
        // Values beyond float's range read as infinite, 0e999 as not a number.
        const QString notFinite = "1 face(s) of bad.obj were skipped: they use a position or texture coordinate "
                                  "that is not a finite number.";
        // The largest float is about 3.4e38, so 1e39 fits a double but turns infinite as a float.
        QTest::newRow("infinite position") << quad + "v 1e39 0 0\nf 1 2 3\nf 1 2 5\n" << QByteArray() << true << 1
                                           << 0 << notFinite;
        QTest::newRow("position not a number") << quad + "v 0 0e999 0\nf 1 2 3\nf 5 2 3\n" << QByteArray() << true
                                               << 1 << 0 << notFinite;
        QTest::newRow("infinite texture coordinate") << quad + "vt 0 -1e400\nf 1/1 2/1 3/1\nf 1/2 2/1 3/1\n"
                                                     << QByteArray() << true << 1 << 0 << notFinite;
        // A bad position costs nothing as long as no face uses it. The empty message means that
        // the status text isn't checked in this row.
        QTest::newRow("unused infinite position") << quad + "v 1e39 0 0\nf 1 2 3\n" << QByteArray() << true << 1
                                                  << 0 << QString();
        // The corners cycle through the valid indices 1, 2, 3, so only their number, 300, can be
        // the reason for the refusal. Unlike a bad index, this refuses the whole file.
        QByteArray big = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf";
        for (int i = 0; i < 300; ++i)
            big += " " + QByteArray::number(i % 3 + 1);
        QTest::newRow("polygon of 300 corners") << big + "\n" << QByteArray() << false << 0 << 0
                                                << "a polygon has more than 255 corners";
        // A library that cannot be found doesn't stop the import: the face is built, only without
        // a shader.
        QTest::newRow("missing library") << "mtllib gone.mtl\n" + quad + "usemtl red\nf 1 2 3\n" << QByteArray()
                                         << true << 1 << 0 << QString();
        QTest::newRow("library outside the folder")
            << "mtllib ../outside.mtl\n" + quad + "usemtl red\nf 1 2 3\n" << QByteArray("../outside.mtl") << true
            << 1 << 0 << QString();
        QTest::newRow("absolute library")
            << "mtllib /etc/passwd\n" + quad + "f 1 2 3\n" << QByteArray() << true << 1 << 0 << QString();
        // The literal is split after \x7f because the E that follows is a hex digit and would be
        // taken into the escape.
        static const char elf[] = "\x7f" "ELF\x02\x01\x00\x00v 1 2 3\nf 1 1 1\n";
        // The length is given because the data holds zero bytes, at which a plain string
        // conversion would stop; the - 1 leaves out the closing zero of the literal.
        QTest::newRow("binary file") << QByteArray(elf, sizeof elf - 1) << QByteArray()
                                     << false << 0 << 0 << "is not a Wavefront OBJ text file";
        QTest::newRow("nothing to import") << QByteArray("# only a comment\n") << QByteArray() << false << 0 << 0
                                           << "holds no polygons or materials";
    }
    void badInput()
    {
        QFETCH(QByteArray, obj);
        QFETCH(QByteArray, mtlName);
        QFETCH(bool, imported);
        QFETCH(int, faces);
        QFETCH(int, shaders);
        QFETCH(QString, message);

        // A library one level up: it exists, so only the folder rule keeps it out.
        QDir folder(m_dir->path());
        // The model goes into a subfolder so that "../outside.mtl" still lies within the test's
        // temporary folder.
        QVERIFY(folder.mkdir(QStringLiteral("model")));
        // mid(3) removes the leading "../", so the library lands beside the model folder. It
        // defines red, the material the row's face asks for, so loading it would give one shader
        // instead of the expected 0.
        if (!mtlName.isEmpty())
            write(QString::fromLatin1(mtlName).mid(3), "newmtl red\nKd 1 0 0\n");
        const QString path = write(QStringLiteral("model/bad.obj"), obj);
        m_doc->addMesh(QStringLiteral("Before"));
        const int steps = m_doc->stack()->count();

        // Must exist before the import starts, or the message about the library outside the folder
        // would not be caught.
        kztest::MessageCatcher log;
        KZImportOBJ reader;
        QCOMPARE(reader.importOBJ(path), imported);
        int built = 0;
        // "Before" is left out by name, so that only faces made by the import are counted.
        for (KZMeshNode *mesh : meshes())
            built += mesh->name() == QLatin1String("Before") ? 0 : mesh->faceCount();
        QCOMPARE(built, faces);
        QCOMPARE(m_doc->project()->shaderCount(), shaders);
        if (!message.isEmpty())
            QVERIFY2(status().contains(message), qPrintable(status()));
        // Success clears the history, including the step from "Before". A refusal must leave that
        // mesh and its step in place and give a reason in errorString().
        if (imported) {
            QCOMPARE(m_doc->stack()->count(), 0);
        } else {
            QCOMPARE(meshes().size(), 1);
            QCOMPARE(m_doc->stack()->count(), steps);
            QVERIFY(!reader.errorString().isEmpty());
        }
        if (!mtlName.isEmpty())
            QVERIFY(log.contains(QStringLiteral("outside the file's folder")));
    }

    void unreadableFileChangesNothing()
    {
        m_doc->addMesh(QStringLiteral("Before"));
        const int steps = m_doc->stack()->count();
        // A missing file and a folder given in place of a file must both end in the same message.
        // The loop uses one document, so the second path also shows that the first left nothing
        // behind.
        for (const QString &path : {m_dir->filePath(QStringLiteral("none.obj")), m_dir->path()}) {
            KZImportOBJ reader;
            QVERIFY(!reader.importOBJ(path));
            QVERIFY2(status().contains(QStringLiteral("cannot be opened")), qPrintable(status()));
            QCOMPARE(meshes().size(), 1);
            QCOMPARE(m_doc->stack()->count(), steps);
        }
    }

    // Real files from Debian's assimp test models: each imports or is refused with a message.
    void assimpTestModels()
    {
        const QDir folder(QStringLiteral("/usr/share/assimp/models/OBJ"));
        // QSKIP leaves the test function and reports it as skipped, so a machine without the
        // models doesn't count as a failure.
        if (!folder.exists())
            QSKIP("assimp-testmodels is not installed (scripts/install-deps.sh)");
        const QStringList files = folder.entryList({QStringLiteral("*.obj")}, QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        kztest::MessageCatcher log;
        for (const QString &name : files) {
            KZImportOBJ reader;
            // Taken anew for every file, because successful imports pile up in the same document.
            const int before = meshes().size();
            const bool ok = reader.importOBJ(folder.filePath(name));
            QVERIFY2(ok || !reader.errorString().isEmpty(), qPrintable(name));
            if (!ok)
                QCOMPARE(meshes().size(), before);
        }
    }
};

// The generated include below has to stay after the class: Q_OBJECT is used in a .cpp file, so
// moc's code is compiled here and needs the full class definition above it.
KZ_TEST(tst_KZImportOBJ)
#include "tst_kzimportobj.moc"
