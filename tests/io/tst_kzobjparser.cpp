/*
 * Parses the same OBJ text with tinyobjloader and with kzobjparser, writes each result out as text
 * in one shared layout, and compares the two strings. A small in-memory reader serves the material
 * libraries to both parsers. Each text is parsed with one thread and with several, so that joining
 * separately read pieces has to give the same result as a single pass. Corner indices too large
 * for int are the exception: there the expected values are checked directly, without
 * tinyobjloader.
 */
#include "kztest.h"

#include "app/kzparallel.h"
#include "io/kzobjparser.h"

#include <QByteArray>

#include <tiny_obj_loader.h>

#include <map>
#include <sstream>

namespace {

// Material libraries from a table of names to texts, for both readers alike.
class TableMaterialReader : public tinyobj::MaterialReader
{
public:
    explicit TableMaterialReader(std::map<std::string, std::string> files) : m_files(std::move(files)) {}
    // A name outside the table returns false and leaves the materials, the map and the messages
    // untouched. Both parsers get the same answers this way, so a difference in the results comes
    // from the parser.
    bool operator()(const std::string &matId, std::vector<tinyobj::material_t> *materials,
                    std::map<std::string, int> *matMap, std::string *warn, std::string *err) override
    {
        const auto it = m_files.find(matId);
        if (it == m_files.end())
            return false;
        // A new stream for each call starts at the beginning of the text, so a library that is
        // named twice can be read twice.
        std::istringstream stream(it->second);
        tinyobj::LoadMtl(matMap, materials, &stream, warn, err);
        return true;
    }

private:
    std::map<std::string, std::string> m_files;
};

// What the import reads of a parse, in one comparable text.
QString describeTinyObj(bool ok, const tinyobj::attrib_t &attrib, const std::vector<tinyobj::shape_t> &shapes,
                        const std::vector<tinyobj::material_t> &materials, const std::string &warning,
                        const std::string &error)
{
    // After a failure only the flag and the error are compared. Whatever was read before the
    // failing line, and the warnings, are left out of both texts.
    QString text = QStringLiteral("ok %1\n").arg(ok);
    text += QStringLiteral("error %1\n").arg(QString::fromStdString(error));
    if (!ok)
        return text;
    text += QStringLiteral("warning %1\n").arg(QString::fromStdString(warning));
    // Nine significant digits are enough to tell two different floats apart, so equal text here
    // means equal values.
    for (float value : attrib.vertices)
        text += QString::number(double(value), 'g', 9) + QLatin1Char(' ');
    text += QLatin1Char('\n');
    for (float value : attrib.texcoords)
        text += QString::number(double(value), 'g', 9) + QLatin1Char(' ');
    text += QLatin1Char('\n');
    for (const tinyobj::material_t &m : materials)
        text += QStringLiteral("material %1\n").arg(QString::fromStdString(m.name));
    for (const tinyobj::shape_t &shape : shapes) {
        text += QStringLiteral("shape [%1]\n").arg(QString::fromStdString(shape.name));
        // The corners of a shape lie in one flat list, face after face. This index therefore runs
        // on from face to face: a triangle takes corners 0 to 2 and a quad after it 3 to 6.
        size_t corner = 0;
        for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
            text += QStringLiteral(" face m%1:").arg(shape.mesh.material_ids[f]);
            const size_t n = shape.mesh.num_face_vertices[f];
            for (size_t k = 0; k < n; ++k, ++corner)
                text += QStringLiteral(" %1/%2").arg(shape.mesh.indices[corner].vertex_index)
                            .arg(shape.mesh.indices[corner].texcoord_index);
            text += QLatin1Char('\n');
        }
    }
    return text;
}

// Must keep the layout of describeTinyObj character for character, since the tests compare the two
// strings. A change to one function needs the same change in the other.
QString describeOurs(bool ok, const KZObjParseResult &r)
{
    QString text = QStringLiteral("ok %1\n").arg(ok);
    text += QStringLiteral("error %1\n").arg(QString::fromStdString(r.error));
    if (!ok)
        return text;
    text += QStringLiteral("warning %1\n").arg(QString::fromStdString(r.warning));
    for (float value : r.positions)
        text += QString::number(double(value), 'g', 9) + QLatin1Char(' ');
    text += QLatin1Char('\n');
    for (float value : r.texcoords)
        text += QString::number(double(value), 'g', 9) + QLatin1Char(' ');
    text += QLatin1Char('\n');
    for (const tinyobj::material_t &m : r.materials)
        text += QStringLiteral("material %1\n").arg(QString::fromStdString(m.name));
    // A shape without faces still gives its name line, so an extra or missing shape shows up. Line
    // and point elements are in neither text.
    for (const KZObjParseResult::Shape &shape : r.shapes) {
        text += QStringLiteral("shape [%1]\n").arg(QString::fromStdString(shape.name));
        for (const KZObjParseResult::Run &run : shape.runs) {
            // The face and corner arrays serve the whole file, so each run brings its own starting
            // corner. Faces faceBegin up to but not including faceEnd follow one another from
            // there, and share the material of the run.
            qint64 corner = run.cornerBegin;
            for (qint64 f = run.faceBegin; f < run.faceEnd; ++f) {
                text += QStringLiteral(" face m%1:").arg(run.material);
                // tinyobjloader keeps the corner count in a byte.
                const qint32 n = r.faceCounts[size_t(f)];
                // The corner index is not reset between faces: with cornerBegin 10 and face counts
                // 3 and 4, the second face reads corners 13 to 16.
                for (qint32 k = 0; k < n; ++k, ++corner)
                    text += QStringLiteral(" %1/%2").arg(r.cornerPositions[size_t(corner)])
                                .arg(r.cornerTexcoords[size_t(corner)]);
                text += QLatin1Char('\n');
            }
        }
    }
    return text;
}

} // namespace

// The OBJ text reader against tinyobjloader, whose results the import relied on: the same
// positions, texture coordinates, shapes, face corners, materials, warnings and errors for a
// table of small awkward files, read whole and cut into many small pieces.
class tst_KZObjParser : public QObject
{
    Q_OBJECT
private slots:
    void sameAsTinyObjLoader_data()
    {
        QTest::addColumn<QByteArray>("obj");
        // Four positions but only three texture coordinates, so the two index parts of a relative
        // corner count back from different totals.
        const QByteArray quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n";
        QTest::newRow("plain quad") << quad + "f 1/1 2/2 3/3 4/1\n";
        // Before the first face there are 4 positions and 3 texture coordinates, so -4/-3 names
        // the first of each. The added position makes 5, and -1 in the second face then names the
        // new one.
        QTest::newRow("relative indices") << quad + "f -4/-3 -3/-2 -2/-1\nv 2 2 2\nf -1 -2 -3 -4\n";
        // The face comes before the only position, so its relative indices have nothing to count
        // back to. Positions read later must not be used to resolve them.
        QTest::newRow("relative before any position") << QByteArray("f -1 -2 -3\nv 1 1 1\n");
        // Normals are in neither description. These corners check that a normal part, with or
        // without a texture part before it, does not disturb the other two indices.
        QTest::newRow("missing and normal-only parts") << quad + "vn 0 0 1\nf 1//1 2//1 3//1\nf 1/1/1 2/2/1 3/3/-1\nf 1 2 3\n";
        QTest::newRow("n-gons and degenerate faces") << quad + "f 1 2 3 4 1 2 3\nf 1 2\nf 1\nf\nf \n";
        // OBJ indices count from one, so zero names no element. The good face before it does not
        // save the parse.
        QTest::newRow("zero index fails") << quad + "f 1 2 3\nf 1 0 3\n";
        QTest::newRow("zero texture index fails") << quad + "f 1/0 2/1 3/1\n";
        QTest::newRow("zero normal index fails") << quad + "f 1//0 2//1 3//1\n";
        QTest::newRow("word as index fails") << quad + "f a b c\n";
        QTest::newRow("line with zero fails") << quad + "l 1 0\n";
        QTest::newRow("point with zero fails") << quad + "p 0\n";
        QTest::newRow("negative skin joint fails") << quad + "vw 1 -2 0.5\n";
        QTest::newRow("skin weights read") << quad + "vw 1 0 0.25 1 0.75\nf 1 2 3\n";
        QTest::newRow("groups and objects") << quad + "g a b\nf 1 2 3\ng\nf 2 3 4\no  spaced name \nf 1 3 4\ng c\ng d\nf 1 2 4\n";
        QTest::newRow("object with lines only") << quad + "o wire\nl 1 2 3\no next\nf 1 2 3\no points\np 1 2\n";
        QTest::newRow("group with lines only") << quad + "g wire\nl 1 2\ng next\nf 1 2 3\n";
        QTest::newRow("trailing degenerate group") << quad + "f 1 2 3\no last\nf 1 2\n";
        // The library defines red and blue only, so the last lines ask for an unknown material.
        // Returning to red checks that a material used earlier is found again.
        QTest::newRow("materials") << "mtllib lib.mtl\n" + quad
                                          + "usemtl red\nf 1 2 3\nusemtl blue\nf 2 3 4\nusemtl red\nf 1 3 4\n"
                                            "usemtlred\nf 1 2 4\nusemtl\nf 1 2 3\nusemtl gone\nf 2 3 4\n";
        QTest::newRow("material change inside a group") << "mtllib lib.mtl\n" + quad
                                                              + "g one\nusemtl red\nf 1 2 3\nusemtl blue\nusemtl blue\n"
                                                                "f 2 3 4\ng two\nf 1 2 3\n";
        // The doubled backslash in the literal is a single one in the file, where it escapes the
        // space in the name. Only that library, "lib 2.mtl", defines green.
        QTest::newRow("library list and escapes") << QByteArray("mtllib gone.mtl lib\\ 2.mtl lib.mtl \nmtllib lib.mtl\n"
                                                                "mtllib nothing.mtl\nusemtl green\nv 0 0 0\nf 1 1 1\n");
        // The first usemtl stands before the library that defines red, the second after it. A
        // parser that loaded the libraries ahead of time would give both faces the same material
        // and differ here.
        QTest::newRow("library before and after use") << quad + "usemtl red\nf 1 2 3\nmtllib lib.mtl\nusemtl red\nf 1 2 3\n";
        // Mixes CR LF, a lone CR and a lone LF in one text, and ends on a lone CR.
        QTest::newRow("line endings") << QByteArray("v 0 0 0\r\nv 1 0 0\rv 1 1 0\n\nvt 0.5 0.5\r\n\r\nf 1/1 2/1 3/1\r");
        QTest::newRow("no last line end") << quad + "f 1 2 3";
        QTest::newRow("comments and blanks") << "# c\n   # indented\n\t\n" + quad + "  f 1 2 3 # trailing\n";
        // Covers missing components, text that is no number, and exponents far outside the range
        // of a float.
        QTest::newRow("numbers") << QByteArray("v 1e3 -2.5E-2 +.5\nv -.25 7. 1e\nv 0x10 abc 1.2.3\nv 123456789012345678901234 "
                                               "0.000000000123456789 -0\nv 1e400 1e-400 5\nv\nv 1\nvt 0.5\nvt\nvt 1 2 3\n"
                                               "f 1 2 3 4 5 6 7\n");
        QTest::newRow("tabs and odd spacing") << QByteArray("v\t1\t2\t3\nv 4  5   6\nv 7 8 9 \nf\t1/ 2/ 3/\nf 1  2\t 3 \n");
        QTest::newRow("out of range indices") << quad + "f 1 2 9\nf 1/7 2/1 3/1\nf -9 1 2\n";
        QTest::newRow("embedded zero byte") << QByteArray("v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\0 4\nf 1 2\0 3\n", 47);
        QTest::newRow("smoothing and tags ignored") << quad + "s 1\ns off\nt crease 2/1 1 2 0.5\nf 1 2 3\n";
        QByteArray big = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf";
        for (int i = 0; i < 300; ++i)
            big += " " + QByteArray::number(i % 3 + 1);
        // The corners repeat 1 2 3, and sameAsTinyObjLoader recognises this row by that long
        // repetition. Changing the pattern means changing the search there too.
        QTest::newRow("polygon of 300 corners") << big + "\n";
    }
    void sameAsTinyObjLoader()
    {
        QFETCH(QByteArray, obj);
        const std::map<std::string, std::string> libraries{
            {"lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n"},
            {"lib 2.mtl", "newmtl green\nKd 0 1 0\n"}};

        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning;
        std::string error;
        std::istringstream stream(obj.toStdString());
        TableMaterialReader theirReader(libraries);
        // The first flag turns triangulation off, so polygons keep the corners the file gives them
        // and can be compared with ours face by face.
        const bool theirOk = tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &stream, &theirReader,
                                              false, true);
        QString theirs = describeTinyObj(theirOk, attrib, shapes, materials, warning, error);
        // tinyobjloader counts corners in a byte; ours counts them in full (the import refuses more than 255).
        if (obj.contains(" 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3"))
            theirs = QString();

        // Whole, and in pieces of a line or a few (up to sixteen pieces with four threads).
        for (int threads : {1, 4}) {
            // The thread limit outlives this test, so it is put back straight after the parse. A
            // failing QCOMPARE returns from the function, and restoring after the checks would
            // then be skipped.
            const int previous = KZParallel::maxThreads();
            KZParallel::setMaxThreads(threads);
            KZObjParseResult ours;
            TableMaterialReader ourReader(libraries);
            // The size is passed along with the pointer, so a zero byte in the text does not end
            // it. The last argument is the piece size: 1 << 20 exceeds the length of the rows in
            // the table, while 1 allows the finest cutting.
            const bool ourOk = kzobjparser::parse(obj.constData(), obj.size(), &ourReader, ours, threads == 1 ? 1 << 20 : 1);
            KZParallel::setMaxThreads(previous);
            // A description starts with its "ok" line and is never empty, so an empty string can
            // mark the 300-corner row. For that row only the single face and its full corner count
            // are checked.
            if (theirs.isEmpty()) {
                QVERIFY(ourOk);
                QCOMPARE(ours.faceCounts, KZObjArray<qint32>{300});
                continue;
            }
            QCOMPARE(describeOurs(ourOk, ours), theirs);
        }
    }

    // A corner index beyond int's range names nothing: it stays past the last element (or before
    // the first), where tinyobjloader wraps it (the rows: onto the first vertex, the last, the first
    // again, and onto zero, which fails the line).
    void indicesBeyondIntNameNothing_data()
    {
        QTest::addColumn<QByteArray>("corner");
        QTest::addColumn<bool>("past");  // past the last element, else before the first
        QTest::newRow("2^32 + 1") << QByteArray("4294967297") << true;
        QTest::newRow("beyond long") << QByteArray("99999999999999999999999") << true;
        QTest::newRow("-2^32 + 1") << QByteArray("-4294967295") << false;
        QTest::newRow("below long") << QByteArray("-99999999999999999999999") << false;
    }
    void indicesBeyondIntNameNothing()
    {
        QFETCH(QByteArray, corner);
        QFETCH(bool, past);
        // The same number stands in both parts of the third corner, so positions and texture
        // coordinates are tested by one face.
        const QByteArray obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nf 1/1 2/1 " + corner + "/" + corner + "\n";
        KZObjParseResult ours;
        // The text names no library, so the parse can do without a material reader.
        QVERIFY(kzobjparser::parse(obj.constData(), obj.size(), nullptr, ours));
        QCOMPARE(ours.faceCounts, KZObjArray<qint32>{3});
        const qint32 position = ours.cornerPositions[2];
        const qint32 texcoord = ours.cornerTexcoords[2];
        // The file has three positions, numbered 0 to 2 after parsing, so 3 is the first value
        // past the end.
        QVERIFY2(past ? position >= 3 : position < 0, qPrintable(QString::number(position)));
        // A corner without a texture part is held as -1. An index before the first element must
        // stay below that, or it could not be told from a missing one.
        QVERIFY2(past ? texcoord >= 1 : texcoord < -1, qPrintable(QString::number(texcoord)));
        // Only an index past the end is expected to raise this warning; one before the first
        // element is not.
        QCOMPARE(ours.warning.find("Vertex indices out of bounds") != std::string::npos, past);
    }

    // Relative indices and line numbers across piece boundaries: a file large enough to be cut
    // into many pieces, read whole and with a failing last line.
    void piecesAgreeWithOneRead()
    {
        QByteArray obj;
        for (int i = 0; i < 60000; ++i) {
            obj += "v " + QByteArray::number(i) + " 0.5 -1\nvt 0." + QByteArray::number(i % 97) + " 1\n";
            // Faces start at i = 3, when four positions exist and -3 is valid. At i = 7 there are
            // eight of each element: 7/1 names position 6 counted from zero, and 1/-2 takes
            // texture coordinate 8 - 2 = 6.
            if (i >= 3)
                obj += i % 7 ? QByteArray("f -1/-1 -2/-2 -3/-3\n") : "f " + QByteArray::number(i) + "/1 1/-2 2/2\n";
            // Twelve groups in all, each thousands of lines long, so a shape's faces have to be
            // joined from more than one piece.
            if (i % 5000 == 0)
                obj += "g part" + QByteArray::number(i) + "\n";
        }
        for (const QByteArray &text : {obj, obj + "f 1 0 2\n"}) {
            tinyobj::attrib_t attrib;
            std::vector<tinyobj::shape_t> shapes;
            std::vector<tinyobj::material_t> materials;
            std::string warning;
            std::string error;
            std::istringstream stream(text.toStdString());
            const bool theirOk = tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &stream, nullptr,
                                                  false, true);
            const QString theirs = describeTinyObj(theirOk, attrib, shapes, materials, warning, error);
            for (int threads : {1, 8}) {
                const int previous = KZParallel::maxThreads();
                KZParallel::setMaxThreads(threads);
                KZObjParseResult ours;
                // The text is over two megabytes, hundreds of times the piece size of 4096.
                // Relative indices near the start of a piece reach back into the piece before it.
                const bool ourOk = kzobjparser::parse(text.constData(), text.size(), nullptr, ours, 4096);
                KZParallel::setMaxThreads(previous);
                QCOMPARE(describeOurs(ourOk, ours), theirs);
            }
        }
    }
};

KZ_TEST(tst_KZObjParser)
#include "tst_kzobjparser.moc"
