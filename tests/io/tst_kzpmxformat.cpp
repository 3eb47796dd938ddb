/*
 * Checks the PMX reader and writer with hand-made bytes, with a fixture model sent through both,
 * and with damaged copies of its file. The damage is placed by helpers that work out where a
 * section ends or where its count stands, and one test confirms those section ends by reading
 * prefixes of the file. The last two tests leave the file format aside and check how the mesh data
 * links faces to vertices and hands its faces over.
 */
#include "kzpmxfixture.h"
#include "kztest.h"

#include "io/pmx/kzpmxformat.h"

#include <QtEndian>

namespace {

// Gives the low bytes of the value, lowest first, and drops what does not fit the width. For width
// 2, 40000 is 0x9C40 and becomes the bytes 40 9C.
QByteArray pmxIndexBytes(int width, qint64 value)
{
    QByteArray bytes;
    for (int i = 0; i < width; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

// Where section k (0 vertices .. 8 joints) of the model's file ends: the size of the model's file
// with the later sections emptied, less the counts of those empty sections.
int pmxSectionEnd(int section)
{
    // For section 2 the materials, bones, morphs, frames, bodies and joints are emptied. Their six
    // counts are still written, four bytes each, and the 24 bytes taken off at the end are 4 * (8
    // - 2).
    KZPmxModel m = kzpmxfixture::model();
    if (section < 8)
        m.joints.clear();
    if (section < 7)
        m.bodies.clear();
    if (section < 6)
        m.frames.clear();
    if (section < 5)
        m.morphs.clear();
    if (section < 4)
        m.bones.clear();
    if (section < 3)
        m.materials.clear();
    if (section < 2)
        m.textures.clear();
    if (section < 1) {
        // Faces can be held in the mesh or in the triangle list, so both have to be emptied for
        // the face count to become zero.
        m.mesh.takeFaces();
        m.triangles.clear();
    }
    return kzpmx::writeModel(m).size() - 4 * (8 - section);
}

// Offset of the count of section k in a model whose sections are all empty.
int pmxEmptyCountOffset(const QByteArray &empty, int section)
{
    // With nothing in the sections, the file ends in nine counts of four bytes. Section 0 is
    // therefore 36 bytes before the end and section 8 only 4.
    return empty.size() - 4 * (9 - section);
}

void pmxPutI32(QByteArray &bytes, int at, qint32 value)
{
    // Overwrites four bytes in place, so they must already exist. The non-const data() detaches
    // the array first, which keeps the other copies of a shared QByteArray unchanged.
    qToLittleEndian(value, reinterpret_cast<uchar *>(bytes.data() + at));
}

} // namespace

// The PMX byte layout: index and text encodings, the record reader and writer, the refusals of
// malformed files, and the flat mesh records.
class tst_KZPmxFormat : public QObject
{
    Q_OBJECT
private slots:
    void indexReads_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("vertex");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("1 vertex 255") << 1 << true << qint64(255) << 255;
        // For indices other than vertex indices, all bits set means none. At one byte 255 is
        // therefore lost as an index, while 254 in the next row is still an ordinary one.
        QTest::newRow("1 bone 255 none") << 1 << false << qint64(255) << -1;
        QTest::newRow("1 bone 254") << 1 << false << qint64(254) << 254;
        QTest::newRow("2 vertex 65535") << 2 << true << qint64(65535) << 65535;
        QTest::newRow("2 bone 65535 none") << 2 << false << qint64(65535) << -1;
        // 40000 is above 32767, so this row fails if a two-byte index is read as a signed number.
        QTest::newRow("2 bone 40000") << 2 << false << qint64(40000) << 40000;
        QTest::newRow("4 vertex 70000") << 4 << true << qint64(70000) << 70000;
        QTest::newRow("4 bone -1") << 4 << false << qint64(0xFFFFFFFF) << -1;
        QTest::newRow("4 bone 70000") << 4 << false << qint64(70000) << 70000;
    }
    void indexReads()
    {
        QFETCH(int, width);
        QFETCH(bool, vertex);
        QFETCH(qint64, stored);
        QFETCH(int, expected);
        const QByteArray bytes = pmxIndexBytes(width, stored);
        KZPmxReader in(bytes.constData(), bytes.size());
        QCOMPARE(vertex ? in.readVertexIndex(width) : in.readIndex(width), expected);
        QVERIFY(in.ok());
        // Nothing left over shows that the read took exactly as many bytes as the width says.
        QCOMPARE(in.left(), qint64(0));
        // Written back, the index gives the same bytes.
        QByteArray out;
        KZPmxWriter writer(out);
        if (vertex)
            writer.writeVertexIndex(width, expected);
        else
            writer.writeIndex(width, expected);
        QCOMPARE(out, bytes);
    }

    void readingPastTheEndFails()
    {
        const QByteArray bytes("\x01\x02\x03", 3);
        KZPmxReader in(bytes.constData(), bytes.size());
        // Four bytes are asked for and three are there. The result is a plain 0, not a number put
        // together from the bytes present.
        QCOMPARE(in.readIndex(4), 0);
        QVERIFY(!in.ok());
        // The failure sticks: a single byte would still have been available, with the value 1, yet
        // the read gives 0.
        QCOMPARE(in.u8(), quint8(0));
    }

    void texts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("ok");
        const QString name = QStringLiteral("初音ミク");
        // The length in front of a text counts bytes, not characters. The four characters of this
        // name take 8 bytes in UTF-16 and 12 in UTF-8.
        QByteArray utf16 = pmxIndexBytes(4, name.size() * 2);
        for (QChar c : name)
            utf16 += pmxIndexBytes(2, c.unicode());
        QByteArray utf8 = pmxIndexBytes(4, name.toUtf8().size()) + name.toUtf8();
        QTest::newRow("UTF-16LE") << utf16 << 0 << name << true;
        QTest::newRow("UTF-8") << utf8 << 1 << name << true;
        // Three bytes for two characters, a length that UTF-16 text cannot have.
        QTest::newRow("UTF-8 of odd length") << pmxIndexBytes(4, 3) + QByteArray("a\xc3\xa9") << 1
                                             << QStringLiteral("aé") << true;
        QTest::newRow("empty") << pmxIndexBytes(4, 0) << 0 << QString() << true;
        // As a signed number this length is -1. It has to read as an empty text without an error
        // and without using further bytes.
        QTest::newRow("length all ones") << pmxIndexBytes(4, 0xFFFFFFFF) << 0 << QString() << true;
        // The length promises nine bytes and three follow, so the reader must fail and return no
        // partial text.
        QTest::newRow("longer than the file") << pmxIndexBytes(4, 9) + QByteArray("abc") << 1 << QString() << false;
    }
    void texts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QFETCH(QString, expected);
        QFETCH(bool, ok);
        KZPmxReader in(bytes.constData(), bytes.size());
        in.setEncoding(quint8(encoding));
        QCOMPARE(in.readText(), expected);
        QCOMPARE(in.ok(), ok);
        if (ok)
            QCOMPARE(in.left(), qint64(0));
    }

    void bothEncodingsGiveTheSameNames()
    {
        KZPmxModel utf16 = kzpmxfixture::model();
        KZPmxModel utf8 = kzpmxfixture::model();
        utf8.header.encoding = 1;
        KZPmxModel a;
        KZPmxModel b;
        QVERIFY(kzpmx::readModel(kzpmx::writeModel(utf16), a));
        QVERIFY(kzpmx::readModel(kzpmx::writeModel(utf8), b));
        QCOMPARE(b.header.name, a.header.name);
        QCOMPARE(b.header.comment, a.header.comment);
        QCOMPARE(b.textures, a.textures);
        for (int i = 0; i < a.bones.size(); ++i)
            QCOMPARE(b.bones.at(i).name, a.bones.at(i).name);
        for (int i = 0; i < a.morphs.size(); ++i)
            QCOMPARE(b.morphs.at(i).name, a.morphs.at(i).name);
        // Pins the actual name, since the comparisons above would also hold if both encodings were
        // misread in the same way.
        QCOMPARE(a.header.name, QStringLiteral("ミク"));
    }

    // Every record kind written and read back, for each index width, gives the same file again.
    void recordsRoundTrip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("additionalUvs");
        QTest::newRow("width 1") << 1 << 0;
        QTest::newRow("width 2") << 2 << 0;
        QTest::newRow("width 4") << 4 << 0;
        QTest::newRow("width 2, 4 extra UVs") << 2 << 4;
    }
    void recordsRoundTrip()
    {
        QFETCH(int, width);
        QFETCH(int, additionalUvs);
        KZPmxModel m = kzpmxfixture::model();
        // Sets the width of each index kind in the header at once, so the round trip uses a single
        // width throughout the file.
        for (quint8 &w : m.header.widths)
            w = quint8(width);
        m.header.additionalUvs = quint8(additionalUvs);
        const QByteArray bytes = kzpmx::writeModel(m);
        KZPmxModel read;
        QString error;
        QVERIFY2(kzpmx::readModel(bytes, read, &error), qPrintable(error));
        // Equal bytes alone would not reveal a field that the writer leaves out, because it would
        // be missing both times. The checks below therefore look at the values that were read.
        QCOMPARE(kzpmx::writeModel(read), bytes);

        QCOMPARE(read.header.name, m.header.name);
        QCOMPARE(read.header.comment, m.header.comment);
        QCOMPARE(read.mesh.vertexCount(), 4);
        const KZPmxVertex &sdef = *read.mesh.vertexAt(3);
        QCOMPARE(sdef.deformType, quint8(3));
        QCOMPARE(sdef.bones[0], 1);
        QCOMPARE(sdef.bones[1], 2);
        QCOMPARE(sdef.weights[1], 0.5f);
        QCOMPARE(read.mesh.vertexAt(1)->weights[1], 0.75f);
        QCOMPARE(read.mesh.vertexAt(2)->uv, zvm::Vector2(0.0f, 1.0f));
        // The reader puts the faces into the flat triangle list and not into the mesh records: no
        // mesh faces, but six corner indices for two triangles.
        QCOMPARE(read.mesh.faceCount(), 0);
        QCOMPARE(read.triangles.size(), 6);
        // File triangle (0, 1, 2) is held as the corners (0, 2, 1).
        QCOMPARE(read.triangles.mid(0, 3), QVector<qint32>({0, 2, 1}));
        QCOMPARE(read.textures, m.textures);
        QCOMPARE(read.materials.at(0).toonShared, quint8(1));
        QCOMPARE(read.materials.at(0).toon, 3);
        QCOMPARE(read.materials.at(1).toon, 1);
        QCOMPARE(read.bones.at(1).tailBone, 2);
        QCOMPARE(read.bones.at(1).grantParent, 0);
        QCOMPARE(read.bones.at(2).externalKey, 7);
        QCOMPARE(read.bones.at(2).ikLinks.size(), 2);
        QCOMPARE(read.bones.at(2).ikLinks.at(0).limit.lowerX, -0.5f);
        QCOMPARE(read.bones.at(2).ikLinks.at(1).limit.upperZ, kzpmx::kPi);
        QCOMPARE(read.morphs.size(), 7);
        QCOMPARE(read.morphs.at(6).values.size(), 29);
        QCOMPARE(read.frames.at(1).items.size(), 5);
        // A body without a bone keeps -1 at each width, although the file stores it as 255, 65535
        // or 0xFFFFFFFF.
        QCOMPARE(read.bodies.at(1).bone, -1);
        QCOMPARE(read.joints.at(0).rotationUpper, zvm::Vector3(0.1f, 0.2f, 0.3f));
    }

    void extraUVsAreSkipped()
    {
        KZPmxModel plain = kzpmxfixture::model();
        KZPmxModel extra = kzpmxfixture::model();
        // The writer now adds three extra UV sets to each vertex record, in front of the bone
        // data. If the reader did not step over them, the bones and the positions of later
        // vertices would come out wrong.
        extra.header.additionalUvs = 3;
        KZPmxModel a;
        KZPmxModel b;
        QVERIFY(kzpmx::readModel(kzpmx::writeModel(plain), a));
        QVERIFY(kzpmx::readModel(kzpmx::writeModel(extra), b));
        for (int i = 0; i < a.mesh.vertexCount(); ++i) {
            QCOMPARE(b.mesh.vertexAt(i)->position, a.mesh.vertexAt(i)->position);
            QCOMPARE(b.mesh.vertexAt(i)->uv, a.mesh.vertexAt(i)->uv);
            QCOMPARE(b.mesh.vertexAt(i)->bones[0], a.mesh.vertexAt(i)->bones[0]);
        }
    }

    void faceCountNotAMultipleOfThreeDropsTheRest()
    {
        KZPmxModel m = kzpmxfixture::model();
        QByteArray bytes = kzpmx::writeModel(m);
        // Two triangles and one more index: the face count 6 becomes 7 with an index inserted.
        const int countAt = pmxSectionEnd(0);
        // Confirms that the end of the vertex section is where the face count stands before the
        // bytes there are changed.
        QCOMPARE(qFromLittleEndian<qint32>(reinterpret_cast<const uchar *>(bytes.constData() + countAt)), 6);
        pmxPutI32(bytes, countAt, 7);
        // The new index goes behind the count and the six existing indices. Both this offset and
        // the inserted bytes rely on the fixture storing vertex indices in four bytes.
        bytes.insert(countAt + 4 + 6 * 4, pmxIndexBytes(4, 1));
        KZPmxModel read;
        QString error;
        QVERIFY2(kzpmx::readModel(bytes, read, &error), qPrintable(error));
        QCOMPARE(read.triangles.size(), 6);
        // The textures come right after the faces, so they match only if the reader also consumed
        // the seventh index that it dropped.
        QCOMPARE(read.textures, m.textures);
    }

    // Malformed files are refused with a reason naming what is wrong.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        {
            // Each damaged model is a complete fixture with one field changed, so the refusal can
            // be put down to that field. These rows need the writer to store a bad value as it is
            // given.
            KZPmxModel m = kzpmxfixture::model();
            m.header.signature = "PMY ";
            QTest::newRow("signature") << kzpmx::writeModel(m) << "signature";
        }
        {
            KZPmxModel m = kzpmxfixture::model();
            m.header.version = 3.0f;
            QTest::newRow("version 3.0") << kzpmx::writeModel(m) << "version 3";
        }
        {
            KZPmxModel m = kzpmxfixture::model();
            m.header.encoding = 2;
            QTest::newRow("encoding 2") << kzpmx::writeModel(m) << "encoding 2";
        }
        {
            KZPmxModel m = kzpmxfixture::model();
            m.header.widths[kzpmx::BoneIndex] = 3;
            QTest::newRow("width 3") << kzpmx::writeModel(m) << "width 3";
        }
        {
            KZPmxModel m = kzpmxfixture::model();
            m.mesh.vertexAt(2)->deformType = 4;
            QTest::newRow("deform type 4") << kzpmx::writeModel(m) << "deform type 4";
        }
        {
            KZPmxModel m = kzpmxfixture::model();
            m.morphs[2].kind = 9;
            QTest::newRow("morph kind 9") << kzpmx::writeModel(m) << "kind 9";
        }
        KZPmxModel emptyModel;
        emptyModel.header.name = QStringLiteral("empty");
        const QByteArray empty = kzpmx::writeModel(emptyModel);
        // The order is the order of the sections in the file, as the position serves as the
        // section number. The words must match those in the reader's messages, because the cut
        // rows search for them.
        const char *const sections[] = {"vertices", "faces", "textures", "materials", "bones",
                                        "morphs", "display frames", "rigid bodies", "joints"};
        for (int s = 0; s < 9; ++s) {
            QByteArray negative = empty;
            pmxPutI32(negative, pmxEmptyCountOffset(empty, s), -1);
            QTest::addRow("negative count of %s", sections[s]) << negative << QStringLiteral("negative");
            QByteArray huge = empty;
            // The largest positive count passes a check for negative numbers, so it has to be
            // refused by comparing it with the bytes that remain.
            pmxPutI32(huge, pmxEmptyCountOffset(empty, s), 0x7FFFFFFF);
            QTest::addRow("count 2^31-1 of %s", sections[s]) << huge << QStringLiteral("more than the file can hold");
        }
        const QByteArray whole = kzpmxfixture::bytes(kzpmxfixture::model());
        for (int s = 0; s < 9; ++s) {
            // One byte short of the end leaves the earlier sections whole and the section's last
            // value incomplete, so the message has to name this section and not a neighbour.
            QTest::addRow("cut inside %s", sections[s])
                << whole.left(pmxSectionEnd(s) - 1) << QStringLiteral("the %1 section").arg(QLatin1String(sections[s]));
        }
        QTest::newRow("cut inside the header") << whole.left(30) << QStringLiteral("header");
    }
    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        KZPmxModel model;
        QString error;
        // Both halves count: a refusal for a different reason fails on the text of the message.
        QVERIFY(!kzpmx::readModel(bytes, model, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void sectionEndsAreWhereTheCutsAssumeThem()
    {
        // The whole file parses; so does every prefix that ends at a section's end followed by the
        // counts of the empty sections after it.
        const QByteArray whole = kzpmxfixture::bytes(kzpmxfixture::model());
        // For section 8 nothing is emptied and nothing subtracted, so the result has to be the
        // size of the whole file.
        QCOMPARE(pmxSectionEnd(8), whole.size());
        for (int s = 0; s < 8; ++s) {
            // For s = 3 the 20 zero bytes are the counts of bones, morphs, frames, bodies and
            // joints. At s = 0 the vertices still name bones that the file no longer has, and the
            // reader has to accept that.
            const QByteArray prefix = whole.left(pmxSectionEnd(s)) + QByteArray(4 * (8 - s), '\0');
            KZPmxModel model;
            QString error;
            QVERIFY2(kzpmx::readModel(prefix, model, &error), qPrintable(QString::number(s) + error));
        }
    }

    void faceRecordsRegisterWithTheirVertices_data()
    {
        QTest::addColumn<int>("cornerCount");
        QTest::addColumn<QVector<int>>("corners");
        QTest::addColumn<QVector<int>>("listed");  // how often vertex 0, 1, 2 list the face
        QTest::newRow("triangle") << 3 << QVector<int>{0, 1, 2} << QVector<int>{1, 1, 1};
        // Vertex 0 stands at two corners but must list the face once, so code that walks a
        // vertex's faces does not meet the same face twice.
        QTest::newRow("one vertex twice") << 3 << QVector<int>{0, 1, 0} << QVector<int>{1, 1, 0};
        // The corner slots are filled in, but a corner count of zero means that none of them is
        // used.
        QTest::newRow("zero corners") << 0 << QVector<int>{0, 1, 2} << QVector<int>{0, 0, 0};
        // Only vertices 0 to 2 exist, so the corners 7 and -1 must be passed over without touching
        // the lists.
        QTest::newRow("corner naming no vertex") << 3 << QVector<int>{0, 7, -1} << QVector<int>{1, 0, 0};
    }
    void faceRecordsRegisterWithTheirVertices()
    {
        QFETCH(int, cornerCount);
        QFETCH(QVector<int>, corners);
        QFETCH(QVector<int>, listed);
        KZPmxMeshData data;
        // The vertices have to be there before the face, because appendFace enters the face in the
        // lists of the vertices it names.
        for (int i = 0; i < 3; ++i)
            data.appendVertex(KZPmxVertex());
        KZPmxFace face;
        face.cornerCount = cornerCount;
        for (int c = 0; c < 3; ++c)
            face.vertices[c] = corners.at(c);
        QCOMPARE(data.appendFace(face), 0);
        for (int v = 0; v < 3; ++v)
            QCOMPARE(data.vertexAt(v)->faces.count(0), listed.at(v));
    }

    void takenFacesStayValid()
    {
        KZPmxMeshData data;
        data.appendVertex(KZPmxVertex());
        data.appendFace(kzpmxfixture::triangle(0, 0, 0));
        // The mark is set before the faces are taken, so finding it afterwards shows that the
        // record itself was handed over.
        data.faceAt(0)->material = 5;
        // The caller now owns the records through the unique pointers, and the mesh data is left
        // without faces.
        std::vector<std::unique_ptr<KZPmxFace>> faces = data.takeFaces();
        QCOMPARE(data.faceCount(), 0);
        QCOMPARE(int(faces.size()), 1);
        QCOMPARE(faces.front()->material, 5);
    }
};

KZ_TEST(tst_KZPmxFormat)
#include "tst_kzpmxformat.moc"
