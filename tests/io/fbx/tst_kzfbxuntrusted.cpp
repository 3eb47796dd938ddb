// Untrusted input: crafted faults each give a clean failure with a reason, and seeded truncations,
// byte flips and corrupted length fields of a binary and an ASCII file give a document or a clean
// failure (the sanitizer lane runs this suite to catch what a plain run cannot see).

#include "kzfbxfixture.h"
#include "kztest.h"

#include "io/fbx/kzfbxdocumentio.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzfbxrecord.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <random>

namespace {

// Reads bytes as the importer does; returns the error text, empty on success. A document that is
// read must hold only polygons, clusters and shapes within its meshes.
QString kzFbxReadBytes(const QByteArray &bytes)
{
    KZFbxRecordTree tree;
    QString error;
    const bool parsed = KZFbxRecordIO::isBinary(bytes) ? KZFbxRecordIO::parseBinary(bytes, tree, &error)
                                                       : KZFbxRecordIO::parseAscii(bytes, tree, &error);
    if (!parsed)
        return error.isEmpty() ? QStringLiteral("failure without a reason") : error;
    KZFbxDocument doc;
    if (!KZFbxDocumentIO::fromRecords(tree, doc, &error))
        return error.isEmpty() ? QStringLiteral("failure without a reason") : error;
    for (const KZFbxNode *n : doc.allNodes())
        if (const KZFbxMesh *m = n->mesh()) {
            for (int v : m->polygonVertices())
                if (v < 0 || std::size_t(v) >= m->controlPoints.size())
                    return QStringLiteral("BAD: a polygon names a missing point");
            for (const KZFbxSkin *s : m->deformersOf<KZFbxSkin>())
                for (const KZFbxCluster *c : s->clusters)
                    for (int i : c->indices)
                        if (i < 0 || std::size_t(i) >= m->controlPoints.size())
                            return QStringLiteral("BAD: a cluster names a missing point");
        }
    return QString();
}

QByteArray kzFbxNested(int depth)
{
    KZFbxRecordTree tree;
    tree.records.emplace_back("Objects");
    KZFbxRecord *r = &tree.records.back();
    for (int i = 0; i < depth; ++i)
        r = &r->add("Nest", {KZFbxProperty::fromInt(i)});
    return KZFbxRecordIO::writeBinary(tree);
}

// A binary file with one compressed integer array whose declared count is replaced.
QByteArray kzFbxCompressedArray(quint32 declared)
{
    KZFbxRecordTree tree;
    tree.records.emplace_back("Objects");
    std::vector<qint32> values(400, 7);
    tree.records.back().add("Values", {KZFbxProperty::fromArray('i', values)});
    QByteArray bytes = KZFbxRecordIO::writeBinary(tree);
    const int at = bytes.indexOf("Values") + 6;
    Q_ASSERT(bytes[at] == 'i');
    std::memcpy(bytes.data() + at + 1, &declared, 4);
    return bytes;
}

QByteArray kzFbxBinaryHeader(quint32 version)
{
    QByteArray bytes("Kaydara FBX Binary  \0\x1a\0", 23);
    bytes.append(reinterpret_cast<const char *>(&version), 4);
    bytes.append(QByteArray(13, '\0'));
    return bytes;
}

} // namespace

class tst_KZFbxUntrusted : public QObject
{
    Q_OBJECT

private slots:
    void craftedFaults_data();
    void craftedFaults();
    void missingConnectionsAreDropped();
    void longNodeChain();
    void mutations_data();
    void mutations();
    void fileChangedWhileRead_data();
    void fileChangedWhileRead();
};

void tst_KZFbxUntrusted::craftedFaults_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // a part of the error text
    QTest::newRow("binary FBX 6") << kzFbxBinaryHeader(6100) << QStringLiteral("6100");
    QTest::newRow("ascii FBX 6") << QByteArray("; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 6100\n}\nObjects:  {\n}\n")
                                 << QStringLiteral("6100");
    QTest::newRow("binary nesting") << kzFbxNested(200) << QStringLiteral("nested deeper");
    QTest::newRow("ascii nesting") << QByteArray("A: {\n").repeated(500) + QByteArray("}\n").repeated(500)
                                   << QStringLiteral("nested deeper");
    QTest::newRow("inflates short") << kzFbxCompressedArray(401) << QStringLiteral("declared size");
    QTest::newRow("inflates long") << kzFbxCompressedArray(399) << QStringLiteral("declared size");
    QTest::newRow("inflation bomb") << kzFbxCompressedArray(0x0fffffff) << QStringLiteral("more than it can hold");
    // Within zlib's ratio, but far beyond what a file of 32 KB may inflate to.
    QTest::newRow("inflation beyond the file") << kzfbxtest::zeroArrayFile(32) << QStringLiteral("more than the file can hold");
    QTest::newRow("ascii array count") << QByteArray("Objects:  {\n\tGeometry: 1, \"Geometry::g\", \"Mesh\" {\n"
                                                     "\t\tVertices: *2000000000 {\n\t\t\ta: 0,0,0\n\t\t}\n\t}\n}\n")
                                       << QStringLiteral("more values than the file holds");
    QTest::newRow("polygon beyond the points")
        << QByteArray("Objects:  {\n\tGeometry: 1, \"Geometry::g\", \"Mesh\" {\n\t\tVertices: *3 {\n\t\t\ta: 0,0,0\n\t\t}\n"
                      "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,0,-3\n\t\t}\n\t}\n}\n")
        << QStringLiteral("names control point 2 of 1");
    QTest::newRow("cluster beyond the points")
        << QByteArray("Objects:  {\n\tGeometry: 1, \"Geometry::g\", \"Mesh\" {\n\t\tVertices: *3 {\n\t\t\ta: 0,0,0\n\t\t}\n\t}\n"
                      "\tDeformer: 2, \"Deformer::\", \"Skin\" {\n\t}\n"
                      "\tDeformer: 3, \"SubDeformer::c\", \"Cluster\" {\n\t\tIndexes: *1 {\n\t\t\ta: 7\n\t\t}\n"
                      "\t\tWeights: *1 {\n\t\t\ta: 1\n\t\t}\n\t}\n}\n"
                      "Connections:  {\n\tC: \"OO\",2,1\n\tC: \"OO\",3,2\n}\n")
        << QStringLiteral("names control point 7 of 1");
    QTest::newRow("no objects") << QByteArray("; nothing\n") << QStringLiteral("Objects");
    QTest::newRow("unterminated text") << QByteArray("Objects:  {\n\tA: \"open\n") << QStringLiteral("unterminated");
}

void tst_KZFbxUntrusted::craftedFaults()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString error = kzFbxReadBytes(bytes);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!error.contains(QLatin1Char('\n')));
}

// Links to missing objects are dropped, and a link that would close a cycle of nodes is dropped
// too: the node it would have moved stays at the top level.
void tst_KZFbxUntrusted::missingConnectionsAreDropped()
{
    const QByteArray bytes("Objects:  {\n\tModel: 5, \"Model::a\", \"Null\" {\n\t}\n\tModel: 6, \"Model::b\", \"Null\" {\n\t}\n}\n"
                           "Connections:  {\n\tC: \"OO\",5,999\n\tC: \"OO\",998,5\n\tC: \"OO\",5,5\n"
                           "\tC: \"OO\",5,6\n\tC: \"OO\",6,5\n}\n");
    KZFbxRecordTree tree;
    QVERIFY(KZFbxRecordIO::parseAscii(bytes, tree, nullptr));
    KZFbxDocument doc;
    QVERIFY(KZFbxDocumentIO::fromRecords(tree, doc, nullptr));
    const std::vector<KZFbxNode *> nodes = doc.allNodes();
    QCOMPARE(int(nodes.size()), 2);
    QCOMPARE(nodes[0]->name, QByteArray("a"));
    QCOMPARE(nodes[0]->parent(), doc.rootNode());
    QCOMPARE(nodes[1]->parent(), nodes[0]);
}

// A file may chain any number of nodes: reading them and evaluating the deepest transform must not
// recurse once per level.
void tst_KZFbxUntrusted::longNodeChain()
{
    const int depth = 30000;
    QByteArray text("Objects:  {\n");
    QByteArray links("Connections:  {\n");
    for (int i = 1; i <= depth; ++i) {
        text += "\tModel: " + QByteArray::number(i) + ", \"Model::n\", \"Null\" {\n\t\tProperties70:  {\n"
                "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,0,0\n\t\t}\n\t}\n";
        links += "\tC: \"OO\"," + QByteArray::number(i) + ',' + QByteArray::number(i - 1) + '\n';
    }
    KZFbxRecordTree tree;
    QVERIFY(KZFbxRecordIO::parseAscii(text + "}\n" + links + "}\n", tree, nullptr));
    KZFbxDocument doc;
    QVERIFY(KZFbxDocumentIO::fromRecords(tree, doc, nullptr));
    const std::vector<KZFbxNode *> nodes = doc.allNodes();
    QCOMPARE(int(nodes.size()), depth);
    QCOMPARE(nodes.back()->evaluateGlobalTransform().getT()[0], double(depth));
}

void tst_KZFbxUntrusted::mutations_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::newRow("binary 7.4") << kzfbxtest::richFile(true, 7400);
    QTest::newRow("binary 7.5") << kzfbxtest::richFile(true, 7500);
    QTest::newRow("ascii") << kzfbxtest::richFile(false, 7400);
}

void tst_KZFbxUntrusted::mutations()
{
    QFETCH(QByteArray, original);
    QCOMPARE(kzFbxReadBytes(original), QString());
    int documents = 0, failures = 0;
    QVERIFY(KZFbxRecordIO::isBinary(original) || original.contains('*')); // ASCII array counts to corrupt
    kzfbxtest::forEachMutation(original, 1, [&](const QByteArray &bytes, const char *kind) {
        const QString error = kzFbxReadBytes(bytes);
        QVERIFY2(!error.startsWith(QLatin1String("BAD")), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(kind), error)));
        (error.isEmpty() ? documents : failures)++;
    });
    qInfo("%d documents, %d clean failures", documents, failures);
    QVERIFY(failures > 0);
}

void tst_KZFbxUntrusted::fileChangedWhileRead_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<qint64>("cut"); // the size the file is cut to once the reader has opened it
    KZFbxRecordTree large;
    large.records.emplace_back("Objects");
    large.records.back().add("Values", {KZFbxProperty::fromArray('d', std::vector<double>(16384, 0.5))});
    const QByteArray largeBinary = KZFbxRecordIO::writeBinary(large);
    QTest::newRow("binary emptied") << kzfbxtest::richFile(true, 7400) << qint64(0);
    QTest::newRow("ascii emptied") << kzfbxtest::richFile(false, 7400) << qint64(0);
    QTest::newRow("binary cut after a page") << largeBinary << qint64(4096);
    QTest::newRow("binary grown") << largeBinary << qint64(largeBinary.size() + 100);
}

// Another program truncates or extends the file after the reader has opened it: the read ends with
// a clear error (never a fatal signal from a mapping of the vanished bytes).
void tst_KZFbxUntrusted::fileChangedWhileRead()
{
    QFETCH(QByteArray, original);
    QFETCH(qint64, cut);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("changing.fbx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(original), qint64(original.size()));
    file.close();
    KZFbxImporter importer;
    QVERIFY(importer.initialize(path, 0));
    bool changed = false;
    importer.setOpenedHook([&](const QString &opened) { changed = QFile::resize(opened, cut); });
    KZFbxDocument doc;
    QVERIFY(!importer.import(doc));
    QVERIFY(changed);
    QVERIFY2(importer.errorText().contains(QStringLiteral("changed while it was read")), qPrintable(importer.errorText()));
}

KZ_TEST(tst_KZFbxUntrusted)
#include "tst_kzfbxuntrusted.moc"
