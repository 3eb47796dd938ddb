// Documents written and read back through each file kind, the writer's header versions and the
// exporter's failures.

#include "kzfbxfixture.h"
#include "kztest.h"

#include "io/fbx/kzfbxdocumentio.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzfbxrecord.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

// Each test builds a KZFbxDocument, sends it through KZFbxExporter to a file in its own
// QTemporaryDir, and checks what lands on disk, either as raw bytes or by importing it into a
// second document. The exports follow one order: initialize with path and format, then optionally
// an export version or a write limit, then exportDocument. Failure tests also compare the folder
// and the earlier file content with their state before the call. Two tests need no file: one
// queries mesh edges and layer element slots directly, the other feeds short texts to the ASCII
// parser.
class tst_KZFbxRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the slot of the same name plus _data and runs it once per row. The
    // name in each QFETCH must match an addColumn name exactly, and the fetched type must match
    // the column type.
    void roundTrip_data();
    void roundTrip();
    void headerVersion_data();
    void headerVersion();
    void initializeRefuses_data();
    void initializeRefuses();
    void failedWriteKeepsExistingFile();
    void largeArraysStream_data();
    void largeArraysStream();
    void edgesAndElementValues();
    void asciiArrayForms_data();
    void asciiArrayForms();
};

void tst_KZFbxRoundTrip::roundTrip_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("version");
    QTest::newRow("binary 7.1") << int(KZFbxExporter::BinaryFbx) << QByteArray("FBX201100");
    QTest::newRow("binary 7.4") << int(KZFbxExporter::BinaryFbx) << QByteArray("FBX201400");
    QTest::newRow("binary 7.5") << int(KZFbxExporter::BinaryFbx) << QByteArray("FBX201900");
    QTest::newRow("ascii 7.4") << int(KZFbxExporter::AsciiFbx) << QByteArray("FBX201400");
    QTest::newRow("ascii 7.5") << int(KZFbxExporter::AsciiFbx) << QByteArray("FBX201600");
}

// The import takes no format argument, so the importer has to tell binary from ASCII by the file
// itself. Strings, not bytes, carry the comparison result: compareDocuments returns an empty
// string when the two documents agree, so a failure prints the difference.
void tst_KZFbxRoundTrip::roundTrip()
{
    QFETCH(int, format);
    QFETCH(QByteArray, version);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rich.fbx"));
    KZFbxDocument written;
    kzfbxtest::buildRichDocument(written);
    KZFbxExporter exporter;
    QVERIFY2(exporter.initialize(path, format), qPrintable(exporter.errorText()));
    QVERIFY(exporter.setFileExportVersion(version));
    QVERIFY2(exporter.exportDocument(written), qPrintable(exporter.errorText()));

    KZFbxImporter importer;
    QVERIFY2(importer.initialize(path), qPrintable(importer.errorText()));
    KZFbxDocument read;
    QVERIFY2(importer.import(read), qPrintable(importer.errorText()));
    QCOMPARE(kzfbxtest::compareDocuments(written, read), QString());
    int major = 0, minor = 0, revision = 0;
    importer.fileVersion(major, minor, revision);
    // The three parts recombine into the header number: FBX201900 is written as 7500, which is
    // read back as 7, 5 and 0, giving 7 * 1000 + 5 * 100 + 0.
    QCOMPARE(major * 1000 + minor * 100 + revision, KZFbxExporter::versionNumber(version));

}

void tst_KZFbxRoundTrip::headerVersion_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("2011") << QByteArray("FBX201100") << 7100;
    QTest::newRow("2012") << QByteArray("FBX201200") << 7200;
    QTest::newRow("2013") << QByteArray("FBX201300") << 7300;
    QTest::newRow("2014") << QByteArray("FBX201400") << 7400;
    // 2016 and 2019 share the header 7500, so the year text cannot be recovered from a file's
    // header number alone.
    QTest::newRow("2016") << QByteArray("FBX201600") << 7500;
    QTest::newRow("2019") << QByteArray("FBX201900") << 7500;
}

void tst_KZFbxRoundTrip::headerVersion()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QTemporaryDir dir;
    KZFbxDocument doc;
    kzfbxtest::buildRichDocument(doc);
    // One document is exported twice, so this also relies on an export leaving the document
    // usable. The format number goes into the file name to keep the two outputs apart.
    for (int format : {int(KZFbxExporter::BinaryFbx), int(KZFbxExporter::AsciiFbx)}) {
        const QString path = dir.filePath(QStringLiteral("v%1.fbx").arg(format));
        KZFbxExporter exporter;
        QVERIFY(exporter.initialize(path, format));
        QVERIFY(exporter.setFileExportVersion(text));
        QVERIFY(exporter.exportDocument(doc));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (format == KZFbxExporter::BinaryFbx) {
            // The length 23 is passed explicitly because the signature contains zero bytes: 20
            // characters of text, then 0, 0x1a, 0. Without it the QByteArray would end at the
            // first zero and the last three bytes would go unchecked.
            QVERIFY(bytes.startsWith(QByteArray("Kaydara FBX Binary  \0\x1a\0", 23)));
            quint32 header = 0;
            // The version sits directly after the 23 signature bytes, an offset not aligned for a
            // quint32, so it is copied rather than read through a cast pointer. The copy takes the
            // bytes in host order.
            std::memcpy(&header, bytes.constData() + 23, 4);
            QCOMPARE(int(header), expected);
        } else {
            // For 7400, 7400 / 1000 gives 7 and 7400 / 100 % 10 gives 4, so the text must open
            // with "; FBX 7.4". The FBXVersion entry carries the undivided number.
            QVERIFY(bytes.startsWith("; FBX " + QByteArray::number(expected / 1000) + '.' + QByteArray::number(expected / 100 % 10)));
            QVERIFY(bytes.contains("FBXVersion: " + QByteArray::number(expected)));
        }
        QCOMPARE(KZFbxRecordIO::headerVersion(bytes), expected);
    }
    // An unsupported version text is refused and the exporter still reports 7500, the number it
    // holds without any version having been set.
    KZFbxExporter exporter;
    QVERIFY(!exporter.setFileExportVersion("FBX200900"));
    QCOMPARE(exporter.fileVersion(), 7500);
}

void tst_KZFbxRoundTrip::initializeRefuses_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("where"); // "missing" folder, "readonly" folder, "folder" as the path
    // The empty "where" leaves the path at a writable location, so the format number is the only
    // thing left to refuse.
    QTest::newRow("format 5") << 5 << QString();
    QTest::newRow("format 0") << 0 << QString();
    QTest::newRow("missing folder") << int(KZFbxExporter::BinaryFbx) << QStringLiteral("missing");
    QTest::newRow("read-only folder") << int(KZFbxExporter::AsciiFbx) << QStringLiteral("readonly");
    QTest::newRow("path is a folder") << int(KZFbxExporter::Collada) << QStringLiteral("folder");
}

void tst_KZFbxRoundTrip::initializeRefuses()
{
    QFETCH(int, format);
    QFETCH(QString, where);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("out.fbx"));
    if (where == QLatin1String("missing"))
        path = dir.filePath(QStringLiteral("no/such/folder/out.fbx"));
    if (where == QLatin1String("folder"))
        path = dir.path();
    if (where == QLatin1String("readonly")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        const QString locked = dir.filePath(QStringLiteral("locked"));
        // Write permission is removed but execute is kept, since a folder without it cannot be
        // entered and would fail for a different reason than being read-only.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (QFileInfo(locked).isWritable())
            QSKIP("running with rights that write into read-only folders");
        path = locked + QStringLiteral("/out.fbx");
    }
    // The listing is taken after the locked folder is made, so that folder counts as existing
    // before the export. Any entry the refused calls add directly under the temporary folder makes
    // the later comparison fail.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    KZFbxExporter exporter;
    QVERIFY(!exporter.initialize(path, format));
    QVERIFY(!exporter.errorText().isEmpty());
    KZFbxDocument doc;
    QVERIFY(!exporter.exportDocument(doc)); // a failed initialise leaves nothing to write
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // Gives write access back so that QTemporaryDir can clear the folder when it goes out of
    // scope. In the other rows there is no "locked" folder and the call merely returns false.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void tst_KZFbxRoundTrip::failedWriteKeepsExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.fbx"));
    {
        // The enclosing block matters: its end destroys the QFile, which flushes and closes it
        // before an exporter touches the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the previous file");
    }
    KZFbxDocument doc;
    kzfbxtest::buildRichDocument(doc);
    // The limits stop the write at different depths: 0 allows nothing, 27 is exactly the binary
    // signature and version (23 + 4 bytes), and 1000 falls further in. Each must stay below the
    // full size of the rich document's file, or the export would succeed.
    for (qint64 limit : {qint64(0), qint64(27), qint64(1000)}) {
        KZFbxExporter exporter;
        QVERIFY(exporter.initialize(path, KZFbxExporter::BinaryFbx));
        exporter.setWriteLimit(limit);
        QVERIFY(!exporter.exportDocument(doc));
        QVERIFY(!exporter.errorText().isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the previous file"));
        // Only keep.fbx may be listed, so a partial file left beside it under another name fails
        // the test too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.fbx")});
    }
}

void tst_KZFbxRoundTrip::largeArraysStream_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("version");
    QTest::newRow("binary 7.4") << int(KZFbxExporter::BinaryFbx) << QByteArray("FBX201400");
    QTest::newRow("binary 7.5") << int(KZFbxExporter::BinaryFbx) << QByteArray("FBX201900");
    QTest::newRow("ascii 7.5") << int(KZFbxExporter::AsciiFbx) << QByteArray("FBX201900");
}

// Arrays larger than the writer's output block are streamed from the document in pieces: the file
// equals the bytes written in memory, reads back exact, and a write that stops inside a large
// array leaves the existing file as it was.
void tst_KZFbxRoundTrip::largeArraysStream()
{
    QFETCH(int, format);
    QFETCH(QByteArray, version);
    // 4.8 MB of coordinates and 4.8 MB of corner indices (stored raw, not deflated), each more than
    // one output block; polygons of 3, 4 and 5 corners so that polygon ends fall on either side of
    // the block boundaries.
    const int points = 200000, corners = 1200000;
    KZFbxDocument doc;
    KZFbxNode *node = doc.create<KZFbxNode>("Strip");
    doc.rootNode()->addChild(node);
    auto *mesh = doc.create<KZFbxMesh>("StripMesh");
    node->setNodeAttribute(mesh);
    mesh->controlPoints.resize(std::size_t(points));
    for (int i = 0; i < points; ++i)
        mesh->controlPoints[std::size_t(i)] = KZFbxVector4(i * 0.001, -i, i + 0.3, 1.0);
    // Polygon n owns the corners from starts[n] up to but not including starts[n + 1], hence the
    // leading 0 and one more entry than there are polygons.
    std::vector<int> vertices, starts{0};
    // Sizes repeat as 3, 4, 5, which is 12 corners per three polygons. 1200000 is a multiple of
    // 12, so the loop ends exactly on it with 300000 polygons; another total could overshoot,
    // because c is tested only between polygons.
    for (int c = 0, p = 0; c < corners; ++p) {
        const int size = 3 + p % 3;
        for (int k = 0; k < size; ++k, ++c)
            vertices.push_back(c % points);
        starts.push_back(c);
    }
    mesh->setPolygons(std::move(vertices), std::move(starts));
    KZFbxLayer *layer = mesh->createLayer();
    layer->normals = std::make_unique<KZFbxLayerElementNormal>();
    layer->normals->mapping = KZFbxMapping::ByControlPoint;
    layer->normals->reference = KZFbxReference::Direct;
    layer->normals->direct.resize(std::size_t(points));
    // The remainder is multiplied by a double before the minus sign applies, so the unsigned v
    // never wraps. Every fifth value comes out as -0.0, and the multiples of 0.125 and 0.25 are
    // exact in binary.
    for (std::size_t v = 0; v < layer->normals->direct.size(); ++v)
        layer->normals->direct[v] = KZFbxVector4(v % 7 * 0.125, 1.0, -(v % 5 * 0.25), 1.0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.fbx"));
    KZFbxExporter exporter;
    QVERIFY(exporter.initialize(path, format));
    QVERIFY(exporter.setFileExportVersion(version));
    QVERIFY2(exporter.exportDocument(doc), qPrintable(exporter.errorText()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The same QFile is opened again after the failing export, and open() fails on a file that is
    // still open.
    file.close();
    const bool binary = format == KZFbxExporter::BinaryFbx;
    // Builds the whole record tree in memory with the same version and format, giving a reference
    // for the streamed output that must match byte for byte.
    const KZFbxRecordTree tree = KZFbxDocumentIO::toRecords(doc, KZFbxExporter::versionNumber(version), binary);
    QVERIFY(bytes == (binary ? KZFbxRecordIO::writeBinary(tree) : KZFbxRecordIO::writeAscii(tree)));

    KZFbxImporter importer;
    QVERIFY(importer.initialize(path));
    KZFbxDocument read;
    QVERIFY2(importer.import(read), qPrintable(importer.errorText()));
    QCOMPARE(kzfbxtest::compareDocuments(doc, read), QString());

    // The path now holds the complete first export, so its bytes serve as the existing content
    // that the cut-off write must not disturb.
    KZFbxExporter failing;
    QVERIFY(failing.initialize(path, format));
    QVERIFY(failing.setFileExportVersion(version));
    failing.setWriteLimit(bytes.size() / 2);
    QVERIFY(!failing.exportDocument(doc));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == bytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("large.fbx")});
}

// Mesh edges: one per unordered point pair, looked up either way round; element reads report
// slots that name nothing.
void tst_KZFbxRoundTrip::edgesAndElementValues()
{
    KZFbxDocument doc;
    kzfbxtest::buildRichDocument(doc);
    // Depends on the fixture placing the mesh on the root's third child; reordering the children
    // in buildRichDocument breaks the lookup.
    const KZFbxMesh *mesh = doc.rootNode()->child(2)->mesh();
    QVERIFY(mesh);
    // triangle 3 + quad 3 (one shared with the triangle) + pentagon 5 + the pair 0-8 (both ways one edge) 1
    QCOMPARE(int(mesh->edges.size()), 12);
    QCOMPARE(mesh->meshEdgeIndex(1, 2), mesh->meshEdgeIndex(2, 1));
    QVERIFY(mesh->meshEdgeIndex(1, 2) >= 0);
    QCOMPARE(mesh->meshEdgeIndex(0, 4), -1);
    int a = -1, b = -1;
    QVERIFY(mesh->meshEdgeVertices(mesh->meshEdgeIndex(8, 0), a, b));
    // The pair is compared through its minimum and maximum because the test does not depend on
    // which end of the edge is returned first.
    QCOMPARE(qMin(a, b), 0);
    QCOMPARE(qMax(a, b), 8);
    // With 12 edges the valid indices are 0 to 11, so 12 is the first one out of range.
    QVERIFY(!mesh->meshEdgeVertices(12, a, b));

    KZFbxLayerElementUV uv;
    uv.reference = KZFbxReference::IndexToDirect;
    uv.direct = {{0.25, 0.5}};
    // One direct element and three index entries cover the cases: slot 0 resolves to element 0,
    // slot 1 points past the only element, slot 2 is negative, and slot 3 lies beyond the index
    // array itself.
    uv.index = {0, 1, -1};
    KZFbxVector2 out;
    QVERIFY(uv.valueAt(0, out));
    QCOMPARE(out, KZFbxVector2(0.25, 0.5));
    QVERIFY(!uv.valueAt(1, out)); // names no direct element
    QVERIFY(!uv.valueAt(2, out));
    QVERIFY(!uv.valueAt(3, out));
}

// An ASCII array keeps the narrowest form that holds every value: 32-bit integers, widened in
// place to 64-bit integers or to doubles when a later value needs it, every earlier value kept.
void tst_KZFbxRoundTrip::asciiArrayForms_data()
{
    QTest::addColumn<QByteArray>("values");
    // The type is the property's one-letter code for its array form; '\0' marks rows whose text
    // must be rejected.
    QTest::addColumn<char>("type");
    QTest::addColumn<QVector<double>>("expected");
    QTest::newRow("32-bit") << QByteArray("1,-2,+3") << 'i' << QVector<double>{1, -2, 3};
    // 5000000000 exceeds the 32-bit maximum of 2147483647, so 7 and -8 are already stored when the
    // array has to widen.
    QTest::newRow("64-bit") << QByteArray("7,-8,5000000000,9") << 'l' << QVector<double>{7, -8, 5e9, 9};
    QTest::newRow("real after 32-bit") << QByteArray("1,2,0.5,3") << 'd' << QVector<double>{1, 2, 0.5, 3};
    QTest::newRow("real after 64-bit") << QByteArray("-5000000000,4,1e3") << 'd' << QVector<double>{-5e9, 4, 1000};
    // Twenty nines exceed the 64-bit maximum of about 9.22e18. The nearest double is exactly 1e20,
    // so the comparison is not approximate.
    QTest::newRow("beyond 64 bits") << QByteArray("1,99999999999999999999") << 'd' << QVector<double>{1, 1e20};
    QTest::newRow("malformed") << QByteArray("1,2x") << '\0' << QVector<double>{};
    // C's strtod accepts "nan(7)" as a number, so this row holds the parser to a stricter rule.
    QTest::newRow("nan with text") << QByteArray("1,nan(7)") << '\0' << QVector<double>{};
}

void tst_KZFbxRoundTrip::asciiArrayForms()
{
    QFETCH(QByteArray, values);
    QFETCH(char, type);
    QFETCH(QVector<double>, expected);
    // The declared count is the number of commas plus one: "1,-2,+3" has two, giving "*3". It is
    // right for the malformed rows as well, so their error must come from the number and not from
    // a wrong count.
    const QByteArray text = "Values: *" + QByteArray::number(values.count(',') + 1) + " {\n\ta: " + values + "\n}\n";
    KZFbxRecordTree tree;
    QString error;
    const bool parsed = KZFbxRecordIO::parseAscii(text, tree, &error);
    QCOMPARE(parsed, type != '\0');
    if (!parsed) {
        QVERIFY(error.contains(QLatin1String("malformed number")));
        return;
    }
    const KZFbxProperty &p = tree.records.at(0).properties.at(0);
    QCOMPARE(p.type, type);
    std::vector<double> read;
    QVERIFY(p.toDoubles(read));
    QCOMPARE(QVector<double>(read.begin(), read.end()), expected);
}

KZ_TEST(tst_KZFbxRoundTrip)
#include "tst_kzfbxroundtrip.moc"
