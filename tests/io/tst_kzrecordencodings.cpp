/*
 * Pins the native file format byte by byte: streams are built in memory, compared with hex or with
 * a second writer, then parsed back through a bounds-checked reader. Most tests follow one path:
 * fill a record, write it to bytes, parse it into an empty record, and check that no bytes are
 * left or that the error text names the fault. The helpers in the unnamed namespaces build mesh
 * items by hand or from a seeded generator, and both have to produce the same layout because the
 * offsets used to damage bytes are computed from it. Tests hand nothing to one another, so each
 * can run alone.
 */
#include "kzrecordtestutil.h"
#include "kztest.h"

#include "io/kzdocumentrecords.h"
#include "scene/kzenvironment.h"
#include "scene/kznoderegistry.h"
#include "scene/kzcameranode.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QRectF>
#include <QTransform>

using namespace kzio;

// The byte layout of the native file's encodings and sections, the version gates, and the parser
// as the boundary for damaged files.
class tst_KZRecordEncodings : public QObject
{
    Q_OBJECT

private slots:
    void header();
    // Qt Test pairs a slot with the slot of the same name plus _data, runs the data slot first,
    // and then runs the test once per row. Renaming one without the other breaks the pairing.
    void encodings_data();
    void encodings();
    void defaultEnvironment();
    void cameraSection();
    void everyLayoutRoundTrips_data();
    void everyLayoutRoundTrips();
    void versionGates_data();
    void versionGates();
    void oldTagPayloads();
    void badInput_data();
    void badInput();
    void recordCutAtEveryField();
    void meshArraysEncodeValueByValue_data();
    void meshArraysEncodeValueByValue();
    void meshArraysInMemoryMatchStream_data();
    void meshArraysInMemoryMatchStream();
    void storedEdgeFailureNamesItsField_data();
    void storedEdgeFailureNamesItsField();
};

void tst_KZRecordEncodings::header()
{
    // A string goes out as a byte length and big-endian UTF-16, so three letters give length 6.
    // The version follows as an eight-byte double; only after it does the stream switch to
    // four-byte floats, which the trailing 1.0f shows.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::writeHeader(out, double(4.4f));
    out << 1.0f;  // single precision after the header
    QCOMPARE(bytes.toHex(), QByteArray("00000006006b007a006d"   // "kzm"
                                       "40119999a0000000"       // 4.4 widened: 4.400000095367432
                                       "3f800000"));
    // The buffer has to be closed before it can be opened for reading, which also puts the
    // position back at the start. The new stream knows nothing of the precision the writer chose,
    // so a float size of 4 must come from the version parsed in the header.
    QString magic;
    double version = 0;
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    KZRecordReader reader(in);
    QVERIFY(kzrecord::parseHeader(reader, magic, version));
    QCOMPARE(magic, QStringLiteral("kzm"));
    QCOMPARE(reader.version(), 4.4f);
    QCOMPARE(reader.floatSize(), 4);
}

void tst_KZRecordEncodings::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    // Rows built through this use version 4.4, where floats take four bytes. The last row calls
    // streamBytes itself because it needs an older version.
    auto single = [](auto write) { return streamBytes(4.4f, write); };
    // Qt keeps a null string apart from an empty one: the null string has the length marker
    // ffffffff, the empty one a length of 0.
    QTest::newRow("null string") << single([](QDataStream &out) { out << QString(); }) << QByteArray("ffffffff");
    QTest::newRow("empty string") << single([](QDataStream &out) { out << QString(""); }) << QByteArray("00000000");
    // After the colour model byte come alpha, red, green, blue and padding, 16 bits each. An
    // eight-bit channel is widened by repeating its byte, so alpha 64, which is 0x40, becomes
    // 4040.
    QTest::newRow("colour") << single([](QDataStream &out) { out << QColor(255, 0, 128, 64); })
                            << QByteArray("01" "4040" "ffff" "0000" "8080" "0000");
    QTest::newRow("null image") << single([](QDataStream &out) { out << QImage(); }) << QByteArray("00000000");
    QTest::newRow("transform in a single-precision section")
        << single([](QDataStream &out) {
               // The nine matrix values stay eight-byte doubles even where floats are four bytes.
               // The 1.0f after them checks that the stream is back in single precision; if it
               // were not, all later floats of the section would shift.
               kzrecord::writeTransform(out, QTransform(1, 0, 0, 0, 2, 0, 0.5, 0, 1));
               out << 1.0f;
           })
        << QByteArray("3ff0000000000000" "0000000000000000" "0000000000000000"
                      "0000000000000000" "4000000000000000" "0000000000000000"
                      "3fe0000000000000" "0000000000000000" "3ff0000000000000"
                      "3f800000");
    QTest::newRow("rectangle in a single-precision section")
        << single([](QDataStream &out) {
               kzrecord::writeRect(out, QRectF(1, 2, 3, 4));
               out << 1.0f;
           })
        << QByteArray("3ff0000000000000" "4000000000000000" "4008000000000000" "4010000000000000"
                      "3f800000");
    // Below 2.0 a float goes out as a double, so 1.0f takes eight bytes here instead of the four
    // of 3f800000.
    QTest::newRow("f32 below version 2.0") << streamBytes(1.5f, [](QDataStream &out) { out << 1.0f; })
                                          << QByteArray("3ff0000000000000");
}

void tst_KZRecordEncodings::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes.toHex(), expected);
}

void tst_KZRecordEncodings::defaultEnvironment()
{
    // The outline size, one further boolean and the snap options are no part of the environment
    // object, so they are passed to the capture beside it. They show up in the bytes as 0x64 for
    // 100, a 00 byte, and 0x189 for 393.
    const KZEnvironmentRecord record
        = KZEnvironmentRecord::capture(KZEnvironment(), 100, false, KZSolution::DefaultSnapOptions);
    const QByteArray bytes = streamBytes(4.4f, [&](QDataStream &out) { kzrecord::writeEnvironment(out, record, 4.4f); });
    QCOMPARE(bytes.toHex(), QByteArray("00000064"      // outline size 100
                                       "01010101"      // four true values
                                       "0101010100"    // flags 1 to 5
                                       "00010101"      // flags 6 to 9
                                       "00" "00" "01"  // flag 0, modifier filter, flag 10
                                       "00"            // false
                                       "00000189"));   // snap options 393
    KZEnvironmentRecord read;
    QVERIFY(parseBytes(bytes, 4.4f, [&](KZRecordReader &in) { return kzrecord::parseEnvironment(in, read); }).ok);
    KZEnvironment environment;
    // The texture flag is turned off first so that the check after applyTo can fail. A fresh
    // environment already has it on, and an applyTo that did nothing would otherwise pass.
    environment.setFlag(KZEnvironment::Texture, false);
    read.applyTo(environment);
    QVERIFY(environment.flag(KZEnvironment::Texture));
    QCOMPARE(read.snapOptions, 393);
}

// The camera section is the camera record's own layout; a captured camera reads back into a
// record that writes the same bytes, and a damaged field of view is refused.
void tst_KZRecordEncodings::cameraSection()
{
    KZSettings settings;
    KZCameraNode camera(KZCameraNode::Front);
    camera.setViewportSize(320, 200);
    camera.setReverse(true);
    camera.viewOptions()->frontMode = true;
    const KZCameraRecord record = KZCameraRecord::capture(camera);
    // The record writes itself once directly and once through the section writer. Equal bytes mean
    // the section adds no prefix or trailer of its own.
    const QByteArray own = streamBytes(4.4f, [&](QDataStream &out) { record.write(out); });
    const QByteArray bytes = streamBytes(4.4f, [&](QDataStream &out) { kzrecord::writeCamera(out, record, 4.4f); });
    QCOMPARE(bytes.toHex(), own.toHex());
    KZCameraRecord read;
    const ParseResult result = parseBytes(bytes, 4.4f, [&](KZRecordReader &in) { return kzrecord::parseCamera(in, read); });
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.left, qint64(0));
    QCOMPARE(streamBytes(4.4f, [&](QDataStream &out) { read.write(out); }).toHex(), own.toHex());
    QVERIFY(read.options.frontMode);

    // Writing does not check the field of view, so a zero reaches the bytes and it is the parser
    // that must refuse it.
    KZCameraRecord damaged = record;
    damaged.fieldOfView = 0.0f;
    const QByteArray bad = streamBytes(4.4f, [&](QDataStream &out) { damaged.write(out); });
    QVERIFY(!parseBytes(bad, 4.4f, [&](KZRecordReader &in) { return kzrecord::parseCamera(in, read); }).ok);
}

void tst_KZRecordEncodings::everyLayoutRoundTrips_data()
{
    // A row carries only an index, and the test body calls sampleNodeRecords() again to look it
    // up. That function therefore has to return the same records in the same order on each call.
    QTest::addColumn<int>("index");
    const QVector<KZNodeRecord> records = sampleNodeRecords();
    for (int i = 0; i < records.size(); ++i)
        QTest::newRow(qPrintable(nodeTypeName(records.at(i).type))) << i;
}

// Every layout's writer and parser agree field by field: writing what was parsed gives the same
// bytes, and the parse ends exactly at the record's end.
void tst_KZRecordEncodings::everyLayoutRoundTrips()
{
    QFETCH(int, index);
    const KZNodeRecord record = sampleNodeRecords().at(index);
    const QByteArray bytes = nodeBytes(record);
    KZNodeRecord read;
    const ParseResult result = parseNode(bytes, read);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.left, qint64(0));
    // The tag count is compared by itself because equal bytes alone would not show which part of
    // the record was lost.
    QCOMPARE(read.tags.size(), record.tags.size());
    QCOMPARE(nodeBytes(read).toHex(), bytes.toHex());
}

void tst_KZRecordEncodings::versionGates_data()
{
    QTest::addColumn<float>("version");
    // The rows fall on both sides of the gates checked in the test. Three sit exactly on one: 1.5
    // for the current shader, 1.9 for the orthographic scale and 4.0 for normal and group tags, so
    // a gate written as "greater than" instead of "at least" fails there.
    for (float v : {1.0f, 1.5f, 1.9f, 2.5f, 3.0f, 4.0f, 4.4f})
        QTest::newRow(qPrintable(QString::number(double(v)))) << v;
}

// A whole document written at a version holds exactly the fields that version holds: the parse
// consumes it to its end, and the fields of later versions come back as their defaults.
void tst_KZRecordEncodings::versionGates()
{
    QFETCH(float, version);
    KZDocumentRecord document;
    // The header holds a double, but the gates compare floats. Widening the float keeps its exact
    // value, so 1.9f becomes about 1.89999998 and narrows back to 1.9f; a double 1.9 is a
    // different number.
    document.version = double(version);
    document.modelName = QStringLiteral("model");
    // With all flags written as false, a flag that reads back as true can only have come from the
    // parser's defaults for that version.
    for (bool &flag : document.environment.flags)
        flag = false;
    document.environment.snapOptions = 5;
    KZCameraRecord camera;
    camera.nodeType = N_CAMERA;
    camera.fieldOfView = 45.0f;
    camera.reverse = true;
    camera.pivotShift = {1.0f, 2.0f, 3.0f};
    camera.orthoScale = 3.0f;
    camera.options.showVertices = false;
    document.cameras = {camera};
    document.grids = {KZGridRecord()};
    KZShaderEntryRecord shader;
    shader.textures[4] = 2;
    shader.option = 3;
    document.shaders = {shader};
    document.textureTiles.tiles = {5};
    const QVector<KZNodeRecord> samples = sampleNodeRecords();
    // Only the node types whose fields depend on the version are taken, one for each case of the
    // switch at the end. A new gate on another node type needs its type added here and a case
    // there.
    for (const KZNodeRecord &record : samples)
        if (record.type == N_CUBE || record.type == N_MODSDV || record.type == N_MODSYM
            || record.type == N_BONECONTAINER || record.type == N_MESH)
            document.nodes.append(record);
    document.currentNode = 1;
    document.currentShader = 2;
    document.currentBone = 3;
    document.schematic = QByteArray("schematic");

    QByteArray bytes;
    {
        // The inner scope ends the stream and the buffer before the bytes are parsed.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        kzrecord::writeDocument(out, document);
    }
    KZDocumentRecord read;
    // The reader starts at 4.4 whatever the row's version is, so the header inside the bytes has
    // to override it. The float size shows that it did: 8 bytes below 2.0 and 4 from there on. A
    // mismatch is turned into a parse failure so that its text reaches the check below.
    const ParseResult result = parseBytes(bytes, 4.4f, [&](KZRecordReader &in) {
        const bool ok = kzrecord::parseDocument(in, read);
        if (ok && in.floatSize() != (version >= 2.0f ? 4 : 8))
            return in.fail(QStringLiteral("wrong float size"));
        return ok;
    });
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.left, qint64(0));
    // Fields of later versions must be left out by the writer as well as skipped by the parser. If
    // only one side had the gate, the remaining bytes would be misread or some would be left over.
    QCOMPARE(read.schematic, version >= 1.2f ? QByteArray("schematic") : QByteArray());
    QCOMPARE(read.modelName, version >= 2.3f ? QStringLiteral("model") : QString());

    // Environment: flags 8 and 9 are set below 2.6; flags 6 and up exist from 2.0.
    const KZEnvironmentRecord defaults;
    QCOMPARE(read.environment.flags[8], version < 2.6f || (version < 1.2f && defaults.flags[8]));
    QCOMPARE(read.environment.flags[9], version < 2.6f);
    QCOMPARE(read.environment.flags[6], false);
    // For a version that does not store a flag the expected value is taken from a default record,
    // not written out here, so the test follows a change of those defaults.
    QCOMPARE(read.environment.flags[7], version < 2.0f ? defaults.flags[7] : false);
    QCOMPARE(read.environment.flags[1], version < 1.2f ? defaults.flags[1] : false);
    // The 5 set above comes back from 2.8 on. Older versions do not store snap options and get
    // 393, the same value defaultEnvironment() finds in a fresh record.
    QCOMPARE(read.environment.snapOptions, version >= 2.8f ? 5 : 393);

    const KZCameraRecord &c = read.cameras.at(0);
    QCOMPARE(c.reverse, version >= 1.1f);
    QCOMPARE(c.pivotShift.z, version >= 1.7f ? 3.0f : 0.0f);
    QCOMPARE(c.orthoScale, version >= 1.9f ? 3.0f : 0.0f);
    // False was written, so true below 1.1 is the default for a field the file does not hold.
    QCOMPARE(c.options.showVertices, version < 1.1f);
    QCOMPARE(read.grids.size(), version >= 1.1f ? 1 : 0);
    QCOMPARE(read.textureTiles.tiles.size(), version >= 1.4f ? 1 : 0);
    // Slot 4 came later than the rest of the shader entry. Without it the slot reads as -1, not 0,
    // since 0 would be a valid index to confuse with an empty slot.
    QCOMPARE(read.shaders.at(0).textures[4], version >= 4.2f ? 2 : -1);
    QCOMPARE(read.shaders.at(0).option, version >= 1.2f ? 3 : 14);
    QCOMPARE(read.currentNode, version >= 1.1f ? 1u : 0u);
    QCOMPARE(read.currentShader, version >= 1.5f ? 2u : 0u);
    QCOMPARE(read.currentBone, version >= 2.1f ? 3u : 0u);

    QCOMPARE(read.nodes.size(), document.nodes.size());
    for (const KZNodeRecord &node : read.nodes) {
        // These two checks need samples that are expanded and carry at least one tag. A sample of
        // the listed types without them fails here although the format is sound.
        QCOMPARE(node.expanded, version >= 1.7f);
        QCOMPARE(node.tags.isEmpty(), version < 1.6f);
        switch (node.type) {
        case N_MESH: {
            // Normal and group tags are left out below 4.0.
            int leftOut = 0;
            // Despite its name, this counts the normal and group tags that are present after
            // reading: 2 from version 4.0 on and 0 below. Together with the totals of 10 and 8 it
            // shows that only those two tags are dropped.
            for (const KZTagRecord &tag : node.tags)
                leftOut += tag.type == N_TAGNORMAL || tag.type == N_TAGGROUP;
            QCOMPARE(leftOut, version >= 4.0f ? 2 : 0);
            if (version >= 1.6f)
                QCOMPARE(node.tags.size(), version >= 4.0f ? 10 : 8);
            break;
        }
        // The sample cube is 30 long. The parser doubles what a 1.0 file holds and the writer does
        // not halve it first, so this round trip gives 60 at 1.0 and 30 elsewhere.
        case N_CUBE:
            // A version-1.0 file stored half the cube's size.
            QCOMPARE(node.primitive.lengths[0], version == 1.0f ? 60.0f : 30.0f);
            break;
        case N_MODSDV:
            QCOMPARE(node.subdivision.interpolation, version >= 1.1f ? 2 : 0);
            QCOMPARE(node.subdivision.tagFlag, version >= 1.1f);
            break;
        case N_MODSYM:
            QCOMPARE(node.symmetry.secondFlag, version >= 2.2f);
            break;
        // The number of bones does not depend on the version, but their limits do. Below 2.6 the
        // limits are off and the second one falls back to pi, not to the sample's -1.5.
        case N_BONECONTAINER:
            QCOMPARE(node.bones.size(), 2);
            QCOMPARE(node.bones.at(0).limitsEnabled, version >= 2.6f);
            QCOMPARE(node.bones.at(0).limits[1], version >= 2.6f ? -1.5f : float(M_PI));
            QCOMPARE(node.animation.tracks.size(), version >= 2.4f ? 1 : 0);
            break;
        default:
            break;
        }
    }
}

// Below 4.0 a rigid body's stored size is a quarter of the real one, and normal and group tags
// carried a text.
void tst_KZRecordEncodings::oldTagPayloads()
{
    // The version given to streamBytes sets the float encoding, the one given to writeTag sets the
    // layout. Writing the 4.4 layout puts the full size 8 into a stream that is read as 3.0, where
    // it is multiplied by 4, giving 32.
    KZTagRecord body = sampleTags().at(5);
    const QByteArray rigid = streamBytes(3.0f, [&](QDataStream &out) { kzrecord::writeTag(out, body, 4.4f); });
    KZTagRecord read;
    QVERIFY(parseBytes(rigid, 3.0f, [&](KZRecordReader &in) { return kzrecord::parseTag(in, read); }).ok);
    QCOMPARE(read.rigidBody.size.y, 32.0f);
    // The version-1-compatible export stores the quarter, so the size comes back.
    const QByteArray exported = streamBytes(3.0f, [&](QDataStream &out) { kzrecord::writeTag(out, body, 3.0f); });
    QVERIFY(parseBytes(exported, 3.0f, [&](KZRecordReader &in) { return kzrecord::parseTag(in, read); }).ok);
    QCOMPARE(read.rigidBody.size.y, 8.0f);

    // The old payload is a type, a name and a text. Such a tag turns into a text tag, which keeps
    // the string; the bytes left prove that the text was consumed, so the next tag would start in
    // the right place.
    for (quint32 type : {quint32(N_TAGNORMAL), quint32(N_TAGGROUP)}) {
        const QByteArray bytes = streamBytes(3.0f, [&](QDataStream &out) {
            out << qint32(type) << QStringLiteral("old") << QStringLiteral("payload");
        });
        KZTagRecord tag;
        const ParseResult result = parseBytes(bytes, 3.0f, [&](KZRecordReader &in) { return kzrecord::parseTag(in, tag); });
        QVERIFY(result.ok);
        QCOMPARE(result.left, qint64(0));
        QCOMPARE(tag.type, quint32(N_TAGTEXT));
        QCOMPARE(tag.text, QStringLiteral("payload"));
    }
}

namespace {

// A mesh item whose record is built by hand from the given parts.
QByteArray meshItem(const std::function<void(QDataStream &)> &body)
{
    return streamBytes(4.4f, [&](QDataStream &out) {
        // The two ones equal the id and itemId that generatedMesh() sets. They have to, because
        // meshArraysEncodeValueByValue() compares bytes from this helper with those of the real
        // writer.
        out << qint32(N_MESH) << quint64(1) << quint64(1) << quint64(0) << false;
        kzrecord::writePrefix(out, KZPrefixRecord());
        body(out);
    });
}

// A vertex is three position floats and a weight, 16 bytes at version 4.4. The offsets used
// further down count on that size.
void vertices(QDataStream &out, int count)
{
    out << qint32(count);
    for (int i = 0; i < count; ++i)
        out << float(i) << 0.0f << 0.0f << 0.0f;
}

// A corner is a vertex index, two texture coordinates and four colour values, 28 bytes in all. The
// index is not checked here, so callers can name vertices that do not exist.
void corner(QDataStream &out, qint32 vertex)
{
    out << vertex << 0.0f << 0.0f << 1.0f << 1.0f << 1.0f << 1.0f;
}

// A PNG starts with an eight-byte signature, then four bytes of chunk length and four of chunk
// type, which puts the width at byte 16 and the height at byte 20, both big-endian.
QByteArray pngBytes(int width, int height)
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Patch the IHDR size: the pixels stored do not fill it (and its checksum no longer holds).
    qToBigEndian<quint32>(quint32(width), reinterpret_cast<uchar *>(png.data()) + 16);
    qToBigEndian<quint32>(quint32(height), reinterpret_cast<uchar *>(png.data()) + 20);
    return png;
}

} // namespace

void tst_KZRecordEncodings::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("texture");

    // The rest of each mesh is well formed up to the damaged value, so the expected message can
    // only come from the check the row is for.
    QTest::newRow("corner count 0") << meshItem([](QDataStream &out) {
        vertices(out, 3);
        out << qint32(1) << qint32(0);
        corner(out, 0);
        out << qint32(-1);
    }) << "corner count 0 is outside 1 to 4" << false;
    QTest::newRow("corner count 5") << meshItem([](QDataStream &out) {
        vertices(out, 5);
        out << qint32(1) << qint32(5);
        for (int c = 0; c < 5; ++c)
            corner(out, c);
        out << qint32(-1);
    }) << "corner count 5 is outside 1 to 4" << false;
    // Three vertices allow the indices 0 to 2, so 3 is the smallest index that is too large and
    // catches a bound that is off by one.
    QTest::newRow("corner naming vertex V") << meshItem([](QDataStream &out) {
        vertices(out, 3);
        out << qint32(1) << qint32(3);
        corner(out, 0);
        corner(out, 1);
        corner(out, 3);
        out << qint32(-1) << qint32(0) << 0.0f << qint32(0);
    }) << "corner vertex 3 is outside 0 to 2" << false;
    // The two vertices are complete, and the huge number stands where the face count is read,
    // which is why the message speaks of faces. It is weighed against the bytes left, not against
    // a fixed limit.
    QTest::newRow("vertex count beyond the bytes left") << meshItem([](QDataStream &out) {
        vertices(out, 2);
        out << qint32(0x7fffffff);
    }) << "face count (2147483647) is more than the bytes left can hold" << false;
    QTest::newRow("negative count") << meshItem([](QDataStream &out) { out << qint32(-1); })
                                    << "vertex count is negative (-1)" << false;
    // The edge joins vertices 0 and 2 of a mesh that has only 0 and 1. The faces come before the
    // edges, so a face count of 0 is needed to get there.
    QTest::newRow("edge naming a missing vertex") << meshItem([](QDataStream &out) {
        vertices(out, 2);
        out << qint32(0) << qint32(1) << qint32(0) << qint32(2) << 0.0f << 0.0f << qint32(0);
    }) << "edge vertex 2 is outside 0 to 1" << false;
    // Crease indices come in pairs, one edge per pair. The values that follow are valid vertices,
    // so only the count of 3 can be refused.
    QTest::newRow("odd crease count") << meshItem([](QDataStream &out) {
        vertices(out, 2);
        out << qint32(0) << qint32(0) << 0.0f;
        out << qint32(1) << qint32(N_TAGNORMAL) << QStringLiteral("n") << qint32(3) << qint32(0) << qint32(1)
            << qint32(0) << qint32(0);
    }) << "crease index count 3 is odd" << false;
    // A mesh without faces has an empty range, which the message prints as 0 to -1. Even index 0
    // is refused then.
    QTest::newRow("selection tag naming a missing face") << meshItem([](QDataStream &out) {
        vertices(out, 2);
        out << qint32(0) << qint32(0) << 0.0f;
        out << qint32(1) << qint32(N_TAGSEL) << QStringLiteral("s") << qint32(0) << qint32(1) << qint32(0)
            << qint32(0) << qint32(0);
    }) << "selected face 0 is outside 0 to -1" << false;
    // The length is a byte count and is kept even, since a character takes two bytes. It is
    // therefore refused for being too long and not for splitting a character.
    QTest::newRow("string longer than the bytes left") << meshItem([](QDataStream &out) {
        out << qint32(0) << qint32(0) << qint32(0) << 0.0f << qint32(1) << qint32(N_TAGTEXT) << quint32(0x7ffffffe);
    }) << "tag name is longer than the bytes left" << false;
    QTest::newRow("tag count beyond the bytes left") << meshItem([](QDataStream &out) {
        out << qint32(0) << qint32(0) << qint32(0) << 0.0f << qint32(1000);
    }) << "tag count (1000) is more than the bytes left can hold" << false;

    const QByteArray oversized = pngBytes(20000, 16);
    QTest::newRow("image whose header lies about its size") << streamBytes(4.4f, [&](QDataStream &out) {
        out << qint32(N_EMBEDDEDTEXTURE) << quint64(1) << QStringLiteral("big");
        for (int i = 0; i < 4; ++i)
            out << qint32(-1);
        for (int i = 0; i < 4; ++i)
            out << -1.0f;
        // The 1 is the marker Qt writes before the PNG data of an image that is not null; a null
        // image is a lone 0. The PNG is then written raw, because it has no length in front of it
        // in the stream.
        out << qint32(0) << qint32(1);
        out.writeRawData(oversized.constData(), oversized.size());
    }) << "embedded image cannot be decoded" << true;  // its 2 x 2 pixels do not fill the header's 20000 x 16
    QTest::newRow("image that is not a PNG") << streamBytes(4.4f, [&](QDataStream &out) {
        out << qint32(N_EMBEDDEDTEXTURE) << quint64(1) << QStringLiteral("bad");
        for (int i = 0; i < 4; ++i)
            out << qint32(-1);
        for (int i = 0; i < 4; ++i)
            out << -1.0f;
        // Streaming a QByteArray puts a four-byte length before the 64 letters, so no PNG
        // signature stands where the image should begin.
        out << qint32(0) << qint32(1) << QByteArray(64, 'x');
    }) << "embedded image is not a PNG image" << true;
}

// Each damaged stream fails the parse with a message naming the section, the record and the byte
// offset, and nothing is made for it.
void tst_KZRecordEncodings::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(bool, texture);
    // Parsing fills plain records and must not create scene nodes, so the number of live nodes has
    // to be the same after a failure.
    const int liveBefore = KZNodeRegistry::liveCount();
    KZNodeRecord node;
    KZTextureEntryRecord entry;
    // The section name for a texture entry is set here by the caller, while a node item's error
    // must mention the node list without any help from this test.
    const ParseResult result = parseBytes(bytes, 4.4f, [&](KZRecordReader &in) {
        if (texture)
            in.setSection(QStringLiteral("textures"));
        return texture ? kzrecord::parseTextureEntry(in, entry) : kzrecord::parseNodeItem(in, node);
    });
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(message), qPrintable(result.error));
    QVERIFY2(result.error.contains(texture ? "textures" : "node list"), qPrintable(result.error));
    QVERIFY2(result.error.contains(" at byte "), qPrintable(result.error));
    QCOMPARE(KZNodeRegistry::liveCount(), liveBefore);
}

// A record cut after any of its bytes fails and says where; the full record parses.
void tst_KZRecordEncodings::recordCutAtEveryField()
{
    for (const KZNodeRecord &record : sampleNodeRecords()) {
        // A record is parsed once per byte of its length, so the work grows with the square of its
        // size. Only three types are taken, which keeps that bounded.
        if (record.type != N_MESH && record.type != N_BONECONTAINER && record.type != N_MODANCHOR)
            continue;
        const QByteArray bytes = nodeBytes(record);
        for (int length = 0; length < bytes.size(); ++length) {
            KZNodeRecord read;
            const ParseResult result = parseNode(bytes.left(length), read);
            QVERIFY2(!result.ok, qPrintable(QStringLiteral("%1 cut at %2 parsed").arg(nodeTypeName(record.type)).arg(length)));
            QVERIFY2(result.error.contains(QStringLiteral("at byte ")), qPrintable(result.error));
        }
        // The uncut record has to parse, otherwise the failures above could come from the sample
        // and not from the cut.
        KZNodeRecord read;
        QVERIFY(parseNode(bytes, read).ok);
    }
}

namespace {

// A mesh record of the given size: corner counts 1 to 4 in turn, every number off its default.
KZNodeRecord generatedMesh(int vertexCount, int faceCount, int edgeCount)
{
    // The fixed seed gives the same mesh on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    KZNodeRecord r;
    r.type = N_MESH;
    r.id = 1;
    r.itemId = 1;
    KZMeshRecord &m = r.mesh;
    for (int v = 0; v < vertexCount; ++v)
        m.vertices.append({{float(random.generateDouble()), -float(v), 1e-3f * float(v)}, 0.5f * float(v % 3)});
    for (int f = 0; f < faceCount; ++f) {
        KZMeshFaceRecord face;
        // Corner counts run 1, 2, 3, 4 and start again, so faces differ in size and a face's
        // offset cannot be had by multiplication. Random indices are drawn below vertexCount, so a
        // mesh with faces needs at least one vertex.
        face.count = 1 + f % 4;
        for (int c = 0; c < face.count; ++c)
            face.corners[c] = {qint32(random.bounded(vertexCount)), {float(c), -float(f)},
                               {0.25f, float(random.generateDouble()), 1.0f, float(c)}};
        face.shader = f % 5 - 1;
        m.faces.append(face);
    }
    // The remainder wraps the edges around the vertices: with 3 vertices and 3 edges the last one
    // is 2 to 0. The field called lower can thus hold the larger index, and the parser has to
    // accept it. Edges also need at least one vertex.
    for (int e = 0; e < edgeCount; ++e)
        m.edges.append({e % vertexCount, (e + 1) % vertexCount, e % 2 ? 0.0f : float(e)});
    m.smoothAngle = 42.5f;
    return r;
}

// The same record written one value at a time through the stream.
QByteArray meshValueByValue(const KZMeshRecord &m)
{
    // This is the plain reference for the bulk encoder and must list the fields in the same order.
    // It ends with a tag count of 0, so it matches only records that have no tags.
    return meshItem([&](QDataStream &out) {
        out << qint32(m.vertices.size());
        for (const KZMeshVertexRecord &v : m.vertices)
            out << v.position.x << v.position.y << v.position.z << v.weight;
        out << qint32(m.faces.size());
        for (const KZMeshFaceRecord &f : m.faces) {
            out << f.count;
            for (int c = 0; c < f.count; ++c) {
                const KZMeshCornerRecord &k = f.corners[c];
                out << k.vertex << k.uv.x << k.uv.y << k.color.x << k.color.y << k.color.z << k.color.w;
            }
            out << f.shader;
        }
        out << qint32(m.edges.size());
        for (const KZMeshEdgeRecord &e : m.edges)
            out << e.lower << e.higher << e.weight;
        out << m.smoothAngle << qint32(0);
    });
}

// A four-byte big-endian number written over the bytes at offset.
QByteArray patched(QByteArray bytes, int offset, qint32 value)
{
    // The array is taken by value, so the caller's copy stays whole and calls can be nested to
    // damage two places. The offset is not checked and must leave four bytes before the end.
    qToBigEndian<qint32>(value, reinterpret_cast<uchar *>(bytes.data()) + offset);
    return bytes;
}

} // namespace

void tst_KZRecordEncodings::meshArraysEncodeValueByValue_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("faces");
    QTest::addColumn<int>("edges");
    QTest::newRow("empty") << 0 << 0 << 0;
    QTest::newRow("one triangle") << 3 << 1 << 3;
    // Larger than the writer's buffer several times over.
    QTest::newRow("20,000 faces") << 5000 << 20000 << 30000;
}

// The mesh arrays are encoded in bulk: the bytes are exactly those of one stream write per value,
// and they read back into a record that writes the same bytes again.
void tst_KZRecordEncodings::meshArraysEncodeValueByValue()
{
    QFETCH(int, vertices);
    QFETCH(int, faces);
    QFETCH(int, edges);
    const KZNodeRecord record = generatedMesh(vertices, faces, edges);
    const QByteArray bytes = nodeBytes(record);
    // The sizes are compared first, so a missing or extra field shows up as two numbers before the
    // contents are compared.
    QCOMPARE(bytes.size(), meshValueByValue(record.mesh).size());
    QVERIFY(bytes == meshValueByValue(record.mesh));
    KZNodeRecord read;
    const ParseResult result = parseNode(bytes, read);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.left, qint64(0));
    QVERIFY(nodeBytes(read) == bytes);
}

void tst_KZRecordEncodings::meshArraysInMemoryMatchStream_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const KZNodeRecord record = generatedMesh(6, 5, 4);
    const QByteArray whole = nodeBytes(record);
    // Offsets inside the item: an empty mesh ends in its three counts, the smooth angle and the
    // tag count; the face count follows the vertex count and six vertices.
    const int vertexCount = int(meshValueByValue(KZMeshRecord()).size()) - 5 * 4;
    const int faces = vertexCount + 4 + 6 * 16;
    // From the face count, skip its 4 bytes and the whole first face: 4 for the corner count, one
    // corner of 28 and 4 for the shader. The second face therefore starts 40 bytes after the face
    // count.
    const int secondFace = faces + 4 + 4 + 1 * 28 + 4;
    QTest::newRow("whole") << whole;
    QTest::newRow("corner count 0") << patched(whole, secondFace, 0);
    QTest::newRow("corner count 5") << patched(whole, secondFace, 5);
    QTest::newRow("corner count larger than the rest") << patched(whole, secondFace, 0x7fffffff);
    // The second face has two corners, so this offset hits the vertex of its last one. With six
    // vertices the index 6 is one past the end.
    QTest::newRow("corner vertex past the vertices") << patched(whole, secondFace + 4 + 28, 6);
    QTest::newRow("negative corner vertex") << patched(whole, secondFace + 4, -1);
    QTest::newRow("face count beyond the bytes left") << patched(whole, faces, 1 << 20);
    // Four is a plausible count, so the faces parse and the fifth is read as what follows them:
    // its corner count of 1 is taken for the number of edges. Both ways of reading have to go
    // wrong in the same manner.
    QTest::newRow("face count one short") << patched(whole, faces, 4);
    QTest::newRow("negative vertex count") << patched(whole, vertexCount, -3);
    for (int length = 0; length < whole.size(); ++length)
        QTest::addRow("cut at %d", length) << whole.left(length);

    // A mesh large enough that its faces are decoded in several slices side by side: of two
    // damaged faces in different slices the earlier one is reported, whatever the damage.
    const KZNodeRecord large = generatedMesh(5000, 20000, 10);
    const QByteArray big = nodeBytes(large);
    const int firstFace = vertexCount + 4 + 5000 * 16 + 4;
    // Faces vary in length, so the offset is summed face by face. Four faces in a row take 4 x 8 +
    // 10 x 28 = 312 bytes, which puts face 3000 at 234000 bytes after the first.
    const auto faceAt = [&](int face) {
        int at = firstFace;
        for (int f = 0; f < face; ++f)
            at += 4 + large.mesh.faces.at(f).count * 28 + 4;
        return at;
    };
    QTest::newRow("bad corner, then a bad count in a later slice")
        << patched(patched(big, faceAt(3000) + 4, 5000), faceAt(15000), 9);
    // The reverse of the row above: a damaged count comes first and a negative vertex later. A
    // wrong count also hides where the following faces start, yet the result must equal that of
    // reading in order.
    QTest::newRow("bad count, then a bad corner in a later slice")
        << patched(patched(big, faceAt(3000), 9), faceAt(15000) + 4, -7);
    QTest::newRow("bad corners in two slices") << patched(patched(big, faceAt(3000) + 4, 5000), faceAt(15000) + 4, -7);
    QTest::newRow("bad corner in the last face") << patched(big, faceAt(19999) + 4, 5000);
    // Face 12345 has two corners and takes 64 bytes, so a cut 50 bytes in falls inside its second
    // corner.
    QTest::newRow("large mesh cut inside its faces") << big.left(faceAt(12345) + 50);
}

// Faces are decoded where they lie when the file is in memory: every check fails the same way,
// with the same message and offset, as when the same bytes come through the stream.
void tst_KZRecordEncodings::meshArraysInMemoryMatchStream()
{
    QFETCH(QByteArray, bytes);
    KZNodeRecord fromMemory;
    KZNodeRecord fromStream;
    const ParseResult memory = parseNode(bytes, fromMemory);
    const ParseResult stream = parseNodeFromFile(bytes, fromStream);
    QCOMPARE(memory.error, stream.error);
    QCOMPARE(memory.ok, stream.ok);
    // After a failure only the message and the outcome have to agree. What the two records hold by
    // then is not compared.
    if (memory.ok) {
        QCOMPARE(memory.left, stream.left);
        QVERIFY(nodeBytes(fromMemory) == nodeBytes(fromStream));
    }
}

void tst_KZRecordEncodings::storedEdgeFailureNamesItsField_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("edges");
    QTest::addColumn<QVector<int>>("bad");  // edge * 2 + 1 for its higher vertex, edge * 2 for its lower
    QTest::addColumn<int>("reported");      // which of bad
    // An entry packs the edge and the field into one number: 7 is edge 3 with remainder 1, the
    // higher vertex of the last of four edges.
    QTest::newRow("lower vertex of the first edge") << 6 << 4 << QVector<int>{0} << 0;
    QTest::newRow("higher vertex of the last edge") << 6 << 4 << QVector<int>{7} << 0;
    // Decoded in several slices side by side: the earlier edge is reported.
    QTest::newRow("higher vertex, then a lower one in a later slice")
        << 5000 << 40000 << QVector<int>{2 * 12345 + 1, 2 * 33333} << 0;
    QTest::newRow("lower vertex past the middle") << 5000 << 40000 << QVector<int>{2 * 25000} << 0;
}

// A stored edge naming no vertex fails at the byte of that vertex's field, in memory and through
// the stream alike, not at the start of the edge block.
void tst_KZRecordEncodings::storedEdgeFailureNamesItsField()
{
    QFETCH(int, vertices);
    QFETCH(int, edges);
    QFETCH(QVector<int>, bad);
    QFETCH(int, reported);
    QByteArray bytes = nodeBytes(generatedMesh(vertices, 3, edges));
    // The edge block ends before the smooth angle and the tag count.
    const int firstEdge = bytes.size() - 8 - 12 * edges;
    // Entries at even positions get an index past the end, those at odd positions get -1. The
    // values differ, so the message shows which of two damaged edges was reported.
    for (int i = 0; i < bad.size(); ++i)
        bytes = patched(bytes, firstEdge + 12 * (bad.at(i) / 2) + 4 * (bad.at(i) % 2), i % 2 ? -1 : vertices + i);
    // For entry 7 this is 12 x 3 + 4 = 40 bytes after the first edge. The expected message holds
    // that offset, so an error placed at the start of the block or of the edge does not match.
    const int field = firstEdge + 12 * (bad.at(reported) / 2) + 4 * (bad.at(reported) % 2);
    const QString expected = QStringLiteral("at byte %1: edge vertex %2 is outside 0 to %3")
                                 .arg(field)
                                 .arg(reported % 2 ? -1 : vertices + reported)
                                 .arg(vertices - 1);
    KZNodeRecord fromMemory;
    KZNodeRecord fromStream;
    const ParseResult memory = parseNode(bytes, fromMemory);
    const ParseResult stream = parseNodeFromFile(bytes, fromStream);
    QVERIFY(!memory.ok);
    QVERIFY2(memory.error.contains(expected), qPrintable(memory.error));
    QCOMPARE(stream.error, memory.error);
}

// The class with Q_OBJECT is defined in a source file, so the generated moc code has to be
// included after it, where the class is complete.
KZ_TEST(tst_KZRecordEncodings)
#include "tst_kzrecordencodings.moc"
