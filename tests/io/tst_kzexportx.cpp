/*
 * Checks the .x export by taking the written bytes apart again. Two tests build a small mesh,
 * export it and decode the file: decode() turns the bytes into tokens, findName() finds a section
 * by its name, and meshLists() picks the lists at fixed distances from that name. The ok flag of
 * decode() has to be checked before a list is read, as the fixed distances hold only for a
 * complete token list. The empty document is compared byte for byte with emptyFile(), the vertex
 * split and the texture paths are tested by direct calls without a file, and Assimp reads one
 * exported cube.
 */
#include "kzfilefixture.h"
#include "kzmaterialfixture.h"
#include "kztest.h"

#include "io/pmx/kzpmxmeshdata.h"
#include "io/kzexportx.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzshadernode.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <memory>

using kziotest::contents;

namespace {

// One token of a binary .x file, decoded.
struct Token
{
    int type = 0;
    QByteArray text;        // name, string
    QList<quint32> ints;    // integer list
    QList<float> floats;    // float list
    // The range starts at the type word and runs past the payload, so cutting it out of the file
    // gives type, count and values together.
    int start = 0;          // byte range in the file
    int end = 0;
};

// Decodes the tokens after the 16-byte header; stops (and fails the check) on anything unknown.
QList<Token> decode(const QByteArray &bytes, bool *ok)
{
    QList<Token> tokens;
    // An empty input, which exported() returns after a failed write, skips the loop: 16 is then
    // compared with a size of 0 and ok becomes false.
    int at = 16;
    // Both readers move at past what they read, so a payload must be read in file order.
    auto word = [&] { const quint16 w = qFromLittleEndian<quint16>(bytes.constData() + at); at += 2; return w; };
    auto dword = [&] { const quint32 d = qFromLittleEndian<quint32>(bytes.constData() + at); at += 4; return d; };
    *ok = true;
    // A type word needs two bytes. A single byte left over ends the loop with at short of the
    // size, which the last check turns into a failure.
    while (at + 2 <= bytes.size()) {
        Token token;
        token.start = at;
        token.type = word();
        switch (token.type) {
        case 1:
        case 2: {
            const quint32 length = dword();
            token.text = bytes.mid(at, int(length));
            at += int(length);
            break;
        }
        case 6: {
            const quint32 count = dword();
            for (quint32 i = 0; i < count; ++i)
                token.ints << dword();
            break;
        }
        case 7: {
            const quint32 count = dword();
            for (quint32 i = 0; i < count; ++i) {
                const quint32 bits = dword();
                float value = 0;
                // The value is stored as the bit pattern of a float; copying the bytes
                // reinterprets it without converting the number.
                std::memcpy(&value, &bits, sizeof value);
                token.floats << value;
            }
            break;
        }
        // These types have no payload: the next token follows the type word directly.
        case 10:
        case 11:
        case 20:
            break;
        // The length of an unknown payload cannot be told, so the next token cannot be found. The
        // tokens before it are still returned.
        default:
            *ok = false;
            return tokens;
        }
        token.end = at;
        tokens << token;
    }
    *ok = at == bytes.size();
    return tokens;
}

// The index of the first name token with that text at or after from; -1 when none.
int findName(const QList<Token> &tokens, const QByteArray &name, int from = 0)
{
    for (int i = from; i < tokens.size(); ++i) {
        // The whole text must match, so "Mesh" does not stop at "MeshNormals", and a string token
        // with the same text is passed over.
        if (tokens.at(i).type == 1 && tokens.at(i).text == name)
            return i;
    }
    return -1;
}

// The decoded lists of one mesh frame.
struct MeshLists
{
    QList<zvm::Vector3> positions;
    // Flat: the number of faces, then for each face its corner count and its vertex indices. One
    // triangle is 1, 3, a, b, c.
    QList<quint32> faces;       // the face block
    QByteArray faceBlock;
    QByteArray normalFaceBlock;
    QList<zvm::Vector3> normals;
    QList<zvm::Vector2> uvs;
    // The number of materials, the number of faces, then one material index per face.
    QList<quint32> materialList;
    int materials = 0;
};

// meshName is a token index at or before the "Mesh" name. The four sections must all follow it,
// since the lists are taken by their distance from the section names. The floats lie four tokens
// after "Mesh" but three after "MeshNormals" and "MeshTextureCoords"; a change to the writer's
// token order has to be followed here.
MeshLists meshLists(const QByteArray &bytes, const QList<Token> &tokens, int meshName)
{
    MeshLists lists;
    const int mesh = findName(tokens, "Mesh", meshName);
    const QList<float> &p = tokens.at(mesh + 4).floats;
    for (int i = 0; i + 2 < p.size(); i += 3)
        lists.positions << zvm::Vector3(p[i], p[i + 1], p[i + 2]);
    const Token &faces = tokens.at(mesh + 5);
    lists.faces = faces.ints;
    lists.faceBlock = bytes.mid(faces.start, faces.end - faces.start);
    const int normals = findName(tokens, "MeshNormals", mesh);
    const QList<float> &n = tokens.at(normals + 3).floats;
    for (int i = 0; i + 2 < n.size(); i += 3)
        lists.normals << zvm::Vector3(n[i], n[i + 1], n[i + 2]);
    const Token &normalFaces = tokens.at(normals + 4);
    lists.normalFaceBlock = bytes.mid(normalFaces.start, normalFaces.end - normalFaces.start);
    const int uvs = findName(tokens, "MeshTextureCoords", mesh);
    const QList<float> &t = tokens.at(uvs + 3).floats;
    for (int i = 0; i + 1 < t.size(); i += 2)
        lists.uvs << zvm::Vector2(t[i], t[i + 1]);
    const int materials = findName(tokens, "MeshMaterialList", mesh);
    lists.materialList = tokens.at(materials + 2).ints;
    // Counts up to the end of the file, not the end of the mesh, so the number belongs to this
    // mesh only while no other mesh follows it.
    for (int i = materials; findName(tokens, "Material", i + 1) >= 0; i = findName(tokens, "Material", i + 1))
        ++lists.materials;
    return lists;
}

// The expected bytes of a header, a root frame "KZDocument" and its identity transform.
QByteArray emptyFile()
{
    QByteArray out("xof 0303bin 0032");
    auto word = [&](quint16 w) { char b[2]; qToLittleEndian(w, b); out.append(b, 2); };
    auto dword = [&](quint32 d) { char b[4]; qToLittleEndian(d, b); out.append(b, 4); };
    auto name = [&](const QByteArray &text) { word(1); dword(quint32(text.size())); out.append(text); };
    name("Frame");
    name("KZDocument");
    word(10);
    name("FrameTransformMatrix");
    word(10);
    word(7);
    dword(16);
    for (int i = 0; i < 16; ++i) {
        // Elements 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
        const float value = i % 5 == 0 ? 1.0f : 0.0f;
        quint32 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        dword(bits);
    }
    // Closes the transform, then the root frame around it.
    word(11);
    word(11);
    return out;
}

} // namespace

// The binary DirectX writer: its exact framing, the vertex split by UV, normal and material, the
// corner order, the materials, relative texture paths and a third-party reader.
class tst_KZExportX : public QObject, private kziotest::FileFixture
{
    Q_OBJECT
private:
    QByteArray exported(float scale = 1.0f)
    {
        KZExportX writer;
        writer.setScale(scale);
        const QString file = path(QStringLiteral("out.x"));
        return writer.write(file) ? contents(file) : QByteArray();
    }
    // A unit cube whose six quads each carry the full UV square and their own face normal.
    KZMeshNode *addCube()
    {
        KZMeshNode *mesh = m_doc->addMesh();
        mesh->setName(QStringLiteral("Cube"));
        // The bits of i are the coordinates: bit 0 is x, bit 1 y, bit 2 z. Vertex 5 is (1, 0, 1).
        for (int i = 0; i < 8; ++i)
            mesh->appendVertex(zvm::Vector3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
        // Corners run counter-clockwise seen from outside, in step with the normals below. Quad 0
        // lies in z = 0 and faces -z.
        const qint32 quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        const zvm::Vector3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
        const zvm::Vector2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int q = 0; q < 6; ++q) {
            const int f = mesh->appendFace(4, quads[q]);
            mesh->setFaceUVs(f, uvs);
            KZFace *face = mesh->faceAt(f);
            for (int c = 0; c < 4; ++c)
                face->normals[c] = normals[q];
        }
        return mesh;
    }

private slots:
    // Qt Test calls these two around every test function and every data row.
    void init() { open(); }
    void cleanup() { close(); }

    void emptyDocumentIsHeaderAndRootFrame()
    {
        QCOMPARE(exported(), emptyFile());
    }

    void everyCornerKeepsItsUVAndNormal()
    {
        KZMeshNode *cube = addCube();
        const QByteArray bytes = exported();
        bool ok = false;
        const QList<Token> tokens = decode(bytes, &ok);
        QVERIFY(ok);
        const int frame = findName(tokens, "Cube");
        QVERIFY(frame > 0);
        const MeshLists lists = meshLists(bytes, tokens, frame);
        // Each of the 8 vertices is shared by three quads with different normals, so one record
        // per vertex cannot be enough.
        QVERIFY(lists.positions.size() > 8);
        QCOMPARE(lists.normals.size(), lists.positions.size());
        QCOMPARE(lists.uvs.size(), lists.positions.size());
        // One index serves position, normal and UV alike, so both face blocks must agree to the
        // byte.
        QCOMPARE(lists.faceBlock, lists.normalFaceBlock);
        QCOMPARE(int(lists.faces.first()), 6);

        // Walk the face block: face f's corners a, d, c, b carry those corners' UV and normal.
        int at = 1;
        for (int f = 0; f < 6; ++f) {
            const KZFace *face = cube->faceAt(f);
            QCOMPARE(int(lists.faces.at(at)), 4);
            // The first corner stays and the others are reversed, which turns the winding round.
            static const int order[4] = {0, 3, 2, 1};
            for (int k = 0; k < 4; ++k) {
                const quint32 v = lists.faces.at(at + 1 + k);
                const int c = order[k];
                QCOMPARE(lists.positions.at(int(v)), cube->vertexPosition(face->vertexIndices[c]));
                QCOMPARE(lists.uvs.at(int(v)), face->uvs[c]);
                QCOMPARE(lists.normals.at(int(v)), face->normals[c]);
            }
            // A quad takes five entries, its corner count and four indices: face 2 starts at 1 + 2
            // * 5 = 11.
            at += 5;
        }
        // Faces without shader: one material, the preset "Default".
        QCOMPARE(lists.materials, 1);
        QCOMPARE(lists.materialList.mid(0, 2), (QList<quint32>{1, 6}));
    }

    void splitKeepsOnlyTheLastCopy_data()
    {
        QTest::addColumn<QList<float>>("us");
        QTest::addColumn<int>("records");
        QTest::newRow("a b a b") << QList<float>{0, 1, 0, 1} << 2;
        // The last b finds neither the first record (a) nor the newest copy (c) equal to it, so it
        // gets a copy of its own although b was copied before: 4 records, not 3. In the row above,
        // each repeated value meets one of those two.
        QTest::newRow("a b c b") << QList<float>{0, 1, 2, 1} << 4;
    }
    void splitKeepsOnlyTheLastCopy()
    {
        QFETCH(QList<float>, us);
        QFETCH(int, records);
        // Four triangles around vertex 0, each giving it the next u.
        KZPmxMeshData mesh;
        // Vertex 0 in the middle and two outer vertices for each of the four triangles, 1 to 8. No
        // outer vertex is shared, so only vertex 0 can need copies.
        for (int i = 0; i < 9; ++i)
            mesh.appendVertex(KZPmxVertex());
        for (int t = 0; t < us.size(); ++t) {
            KZPmxFace face;
            face.cornerCount = 3;
            face.vertices[0] = 0;
            face.vertices[1] = 1 + 2 * t;
            face.vertices[2] = 2 + 2 * t;
            face.uvs[0] = zvm::Vector2(us.at(t), 0);
            mesh.appendFace(face);
        }
        KZExportX::splitVertices(mesh, KZExportX::Attribute::UV);
        // Copies added to the nine vertices, plus vertex 0 itself: 12 vertices mean 4 records.
        QCOMPARE(mesh.vertexCount() - 9 + 1, records);
        for (int f = 0; f < mesh.faceCount(); ++f)
            QCOMPARE(mesh.vertexAt(mesh.faceAt(f)->vertices[0])->uv, zvm::Vector2(us.at(f), 0));
    }

    void materialsAndDeletedSlots()
    {
        KZBasicShaderNode *red = kzscene::addMaterial(*m_doc, *m_panel, QStringLiteral("Red"));
        red->diffuse = QColor(255, 0, 0);
        KZMeshNode *mesh = m_doc->addMesh();
        for (int i = 0; i < 7; ++i)
            mesh->appendVertex(zvm::Vector3(float(i), 0, 0));
        // Neither triangle uses vertex 1, so its slot can be freed below without touching a face.
        const qint32 a[3] = {0, 2, 3};
        const qint32 b[3] = {4, 5, 6};
        mesh->setFaceShaderIndex(mesh->appendFace(3, a), 0);
        mesh->appendFace(3, b);
        mesh->freeVertexSlot(1);
        const QByteArray bytes = exported();
        bool ok = false;
        const QList<Token> tokens = decode(bytes, &ok);
        QVERIFY(ok);
        // This mesh is found by its "Mesh" token, not by a node name; one step back still lets
        // meshLists() find the same token.
        const MeshLists lists = meshLists(bytes, tokens, findName(tokens, "Mesh", 1) - 1);
        QCOMPARE(lists.positions.size(), 6);
        QCOMPARE(lists.positions.at(1), zvm::Vector3(2, 0, 0));
        // Triangle a, c, b; the slots after the deleted one move down by one.
        QCOMPARE(lists.faces, (QList<quint32>{2, 3, 0, 2, 1, 3, 3, 5, 4}));
        // Default (-1) is numbered 0, Red (0) 1.
        QCOMPARE(lists.materialList, (QList<quint32>{2, 2, 1, 0}));
        // The second "Material" is Red, as the materials are written in the order of their numbers
        // and Default comes first.
        const int redMaterial = findName(tokens, "Material", findName(tokens, "Material") + 1);
        QCOMPARE(tokens.at(redMaterial + 2).floats.mid(0, 4), (QList<float>{1, 0, 0, 1}));
    }

    void texturePaths_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QString>("written");
        QTest::newRow("absolute, relative on") << "/tex/wood.png" << true << "../tex/wood.png";
        QTest::newRow("absolute, relative off") << "/tex/wood.png" << false << "/tex/wood.png";
        // A relative path is passed on as it is, not resolved against the output folder.
        QTest::newRow("already relative") << "tex/wood.png" << true << "tex/wood.png";
    }
    void texturePaths()
    {
        QFETCH(QString, stored);
        QFETCH(bool, relative);
        QFETCH(QString, written);
        QCOMPARE(KZExportX::texturePath(stored, QStringLiteral("/out"), relative), written);
    }

    void assimpReadsItBack()
    {
        addCube();
        const QString file = path(QStringLiteral("cube.x"));
        KZExportX writer;
        writer.setScale(2.0f);
        QVERIFY(writer.write(file));
        Assimp::Importer importer;
        // No post-processing flags: the quads are not triangulated, so the face count below stays
        // 6.
        const aiScene *scene = importer.ReadFile(QFile::encodeName(file).constData(), 0);
        QVERIFY2(scene, importer.GetErrorString());
        QCOMPARE(scene->mNumMeshes, 1u);
        const aiMesh *mesh = scene->mMeshes[0];
        QCOMPARE(mesh->mNumFaces, 6u);
        // The reader turns the format's left-handed frame into its own right-handed one (z negated).
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D &p = mesh->mVertices[v];
            // Corners at 0 and 1 are scaled by 2. A negated zero still compares equal to 0.
            QVERIFY2((p.x == 0 || p.x == 2) && (p.y == 0 || p.y == 2) && (p.z == 0 || p.z == -2),
                     qPrintable(QStringLiteral("%1 %2 %3").arg(p.x).arg(p.y).arg(p.z)));
        }
    }
};

KZ_TEST(tst_KZExportX)
#include "tst_kzexportx.moc"
