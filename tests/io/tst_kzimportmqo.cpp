/*
 * Runs the MQO reader on small text files written to a temporary folder and compares what then
 * stands in the document with what the text asked for. A test builds its bytes from the large
 * fixture text or from the two helpers below, writes them through the inherited fixture, sets the
 * reader's options, calls importFile and then looks at meshes, shaders, the undo stack, the status
 * text and the drop count. The document and the folder are the state that the fixture, the helpers
 * and the tests share; they are opened before and closed after every test row, so indices and
 * counts start afresh.
 */
#include "kzfilefixture.h"
#include "kzimagefiles.h"
#include "kzmessagecatcher.h"
#include "kznear.h"
#include "kztest.h"

#include "io/kzexportmqo.h"
#include "io/kzimportmqo.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsymnode.h"
#include "scene/kznodetree.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "ui/kzshaderwidget.h"
#include "ui/kztexturewidget.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <memory>

namespace {

// Three materials; object "box" with six vertices, a weight, an unknown attribute sub-chunk, a
// quad without UV and M, a triangle with M, UV and CRS, and a pentagon; a "#note" object.
const char fixtureMqo[] =
    "Metasequoia Document\n"
    "Format Text Ver 1.1\n"
    "\n"
    "Scene {\n"
    "\tpos 0.0000 0.0000 1500.0000\n"
    "}\n"
    "Material 3 {\n"
    "\t\"red\" shader(3) col(1.000 0.000 0.000 1.000) dif(0.800) amb(0.600) emi(0.500) spc(0.200) power(5.00)\n"
    "\t\"plain\" dif(0.5) power(2000)\n"
    "\t\"two words\" col(0.5 0.5 0.5 1) dif(1) tex(\"sub\\a.png\")\n"
    "}\n"
    "Object \"box\" {\n"
    "\tdepth 0\n"
    "\tvisible 0\n"
    "\tlocking 1\n"
    "\tfacet 59.5\n"
    "\tvertex 6 {\n"
    "\t\t0 0 0\n"
    "\t\t1 0 0\n"
    "\t\t1 1 0\n"
    "\t\t0 1 0\n"
    "\t\t2 0 1\n"
    "\t\t2 1 1\n"
    "\t}\n"
    "\tvertexattr {\n"
    "\t\tweit {\n"
    "\t\t\t4 0.5\n"
    "\t\t}\n"
    "\t\tcolor {\n"
    "\t\t\t0 1\n"
    "\t\t}\n"
    "\t}\n"
    "\tface 3 {\n"
    "\t\t4 V(0 1 2 3)\n"
    "\t\t3 V(0 1 2) M(0) UV(0 0 1 0 1 1) CRS(0.5 0 0)\n"
    "\t\t5 V(1 4 5 2 3) M(1) UV(0.1 0.1 0.2 0.2 0.3 0.3 0.4 0.4 0.5 0.5)\n"
    "\t}\n"
    "}\n"
    "Object \"#note\" {\n"
    "\tvertex 1 {\n"
    "\t\t0 0 0\n"
    "\t}\n"
    "}\n"
    "Eof\n";

// Puts the two header lines in front of the body and the closing "Eof" line behind it. The body is
// joined on as it is, so it has to end in a line break, or "Eof" lands on its last line; one
// malformed row makes use of that.
QByteArray objectFile(const QByteArray &body, const QByteArray &version = "1.0")
{
    return "Metasequoia Document\nFormat Text Ver " + version + "\n" + body + "Eof\n";
}

// Gives an object whose announced counts match its lists: three vertices and one triangle without
// M, UV or CRS. The extra text goes in before the vertex list, so it suits object options such as
// "\tvisible 0\n" and needs its own tab and line break.
QByteArray triangleObject(const QByteArray &name, const QByteArray &extra = QByteArray())
{
    return "Object \"" + name + "\" {\n" + extra
           + "\tvertex 3 {\n\t\t0 0 0\n\t\t1 0 0\n\t\t0 1 0\n\t}\n\tface 1 {\n\t\t3 V(0 1 2)\n\t}\n}\n";
}

} // namespace

// The MQO reader: objects, faces, materials and options from fixtures; malformed input; the round
// trip with the MQO export.
class tst_KZImportMQO : public QObject, private kziotest::FileFixture
{
    Q_OBJECT
private:
    // Lists the names in the order of meshes(), so a comparison checks the order of the objects as
    // well as which of them came in.
    QStringList meshNames() const
    {
        QStringList names;
        for (KZMeshNode *mesh : meshes())
            names << mesh->name();
        return names;
    }
    // Returns the vertex numbers in stored corner order, without sorting or rotating them, so that
    // both the first corner and the winding show up in a comparison.
    QList<qint32> faceVertices(const KZMeshNode *mesh, int f) const
    {
        QList<qint32> list;
        const KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < face->cornerCount; ++c)
            list << face->vertexIndices[c];
        return list;
    }

private slots:
    // Qt Test calls init before and cleanup after each test method, and for data-driven ones
    // around each row. Checks such as shader(0) or meshes().first() count on this, since a mesh
    // left from an earlier row would shift them.
    void init() { open(); }
    void cleanup() { close(); }

    // Checks one rich file from end to end. The document already holds three shaders and a mesh
    // before the import, so the file's own material numbers and the document's shader numbers
    // differ, and a missing offset would show.
    void fixtureBuildsMeshesAndShaders()
    {
        // The imported materials and texture become tiles of the window's panels.
        reopenWithWindow();
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The material names its texture as sub\a.png with a backslash, while the image is saved
        // under sub/a.png. The picture has to exist before the import, because a texture that
        // isn't found is left out.
        QDir(m_dir->path()).mkpath(QStringLiteral("sub"));
        QVERIFY(image.save(m_dir->filePath(QStringLiteral("sub/a.png"))));
        const QString path = write(QStringLiteral("box.mqo"), fixtureMqo);
        for (int i = 0; i < 3; ++i)
            m_doc->project()->addNode(new KZBasicShaderNode);
        // Adding a mesh puts a step on the undo stack, and the next check makes sure of it.
        // Without that step, the later test for an empty stack would pass even if the import had
        // cleared nothing.
        m_doc->addMesh(QStringLiteral("Before"));
        QVERIFY(m_doc->stack()->count() > 0);

        KZImportMQO reader;
        // The scale has to be set before importFile. With 2, the fifth vertex (2, 0, 1) becomes
        // (4, 0, -2): each coordinate is doubled and z changes its sign.
        reader.setScale(2.0f);
        QVERIFY(reader.importFile(path));
        QCOMPARE(m_doc->stack()->count(), 0);
        QCOMPARE(meshNames(), (QStringList{"Before0", "box", "#note"}));
        KZMeshNode *box = meshes().at(1);
        QCOMPARE(box->vertexCount(), 6);
        QCOMPARE(box->vertexPosition(4), zvm::Vector3(4.0f, 0.0f, -2.0f));
        // The weight line "4 0.5" addresses vertex 4, counted from zero. The unknown "color" chunk
        // follows it inside the same attribute chunk and must not keep the faces after it from
        // being read.
        QCOMPARE(box->vertexAt(4)->weight, 0.5f);
        QVERIFY(!box->isVisible());
        QVERIFY(box->isLocked());
        QCOMPARE(box->smoothAngle(), 59.5f);
        // The quad and the triangle are turned keeping corner 0; the pentagon's three triangles
        // are not.
        QCOMPARE(box->faceCount(), 5);
        QCOMPARE(faceVertices(box, 0), (QList<qint32>{0, 3, 2, 1}));
        QCOMPARE(box->faceShaderIndex(0), -1);
        // The quad has no UV field, so its corners have to hold zeros rather than leftover values.
        for (int c = 0; c < 4; ++c)
            QCOMPARE(box->faceAt(0)->uvs[c], zvm::Vector2(0.0f, 0.0f));
        QCOMPARE(faceVertices(box, 1), (QList<qint32>{0, 2, 1}));
        // The UVs travel with their corners when the face is turned. UV(0 0 1 0 1 1) gives corner
        // 2 the pair (1, 1), and corner 2 now stands in slot 1.
        QCOMPARE(box->faceAt(1)->uvs[1], zvm::Vector2(1.0f, 1.0f));
        QCOMPARE(box->faceShaderIndex(1), 3);  // M(0) after three shaders
        // Collects the vertices that the pentagon's three triangles use. How the polygon is split
        // is left open; what counts is that the nine triangle corners together reach all five
        // vertices.
        QSet<qint32> pentagon;
        for (int f = 2; f < 5; ++f) {
            QCOMPARE(box->faceShaderIndex(f), 4);
            for (int c = 0; c < 3; ++c) {
                const qint32 v = box->faceAt(f)->vertexIndices[c];
                pentagon.insert(v);
                const QList<qint32> order{1, 4, 5, 2, 3};
                // The file gives the k-th corner of V(1 4 5 2 3) the UV 0.1 * (k + 1) in both
                // directions. Vertex 5 is at position 2 and so must carry (0.3, 0.3) in whichever
                // triangle it turns up. The tolerance absorbs the rounding of the product.
                const float uv = 0.1f * float(order.indexOf(v) + 1);
                QVERIFY(kztest::near(box->faceAt(f)->uvs[c], zvm::Vector2(uv, uv), 1e-6f));
            }
        }
        QCOMPARE(pentagon, (QSet<qint32>{1, 2, 3, 4, 5}));
        // The triangle's crease comes after the quad's zero: the later face wins.
        QCOMPARE(box->edgeWeight(box->findEdge(0, 1)), 0.5f);
        // In CRS(0.5 0 0) the first value belongs to the edge between corners 0 and 1 and the
        // second to the edge between corners 1 and 2, so edge 1-2 stays at zero.
        QCOMPARE(box->edgeWeight(box->findEdge(1, 2)), 0.0f);

        // Materials: the working colour carries from line to line.
        QCOMPARE(m_doc->project()->shaderCount(), 6);
        auto *red = qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(3));
        QCOMPARE(red->name(), QStringLiteral("red"));
        // The diffuse colour is col as written, without the dif factor of 0.8. The other parts are
        // scaled: amb 0.6 gives a gray of 153, while emi 0.5 and spc 0.2 tint the red to 127 and
        // 51. The 127 shows that 127.5 is cut off, not rounded up.
        QCOMPARE(red->diffuse, QColor(255, 0, 0, 255));
        QCOMPARE(red->ambient, QColor(153, 153, 153, 255));
        QCOMPARE(red->emissive, QColor(127, 0, 0, 255));
        QCOMPARE(red->specular, QColor(51, 0, 0, 255));
        QCOMPARE(red->shininess, 5);
        auto *plain = qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(4));
        // The "plain" line has no col, so it keeps the red of the line before it. Its power of
        // 2000 is limited to 1000.
        QCOMPARE(plain->diffuse, QColor(255, 0, 0, 255));
        QCOMPARE(plain->shininess, 1000);
        auto *textured = qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(5));
        QCOMPARE(textured->name(), QStringLiteral("two words"));
        QCOMPARE(textured->diffuse, QColor(127, 127, 127, 255));
        // The field holds an index into the project's textures. This is the first one, hence 0;
        // the texture tests further down expect -1 for a material without one.
        QCOMPARE(textured->diffuseTexture, 0);
        auto *texture = qobject_cast<KZFileTextureNode *>(m_doc->project()->texture(0));
        QVERIFY(texture);
        // Both sides are reduced to canonical paths, because the temporary folder may be reached
        // through a symbolic link and the reader may spell the path differently.
        QCOMPARE(QFileInfo(texture->fileName()).canonicalFilePath(),
                 QFileInfo(m_dir->filePath(QStringLiteral("sub/a.png"))).canonicalFilePath());
        // Every material and the texture are tiles of the panels, in the lists' order, the texture
        // with its image.
        const QList<KZShaderItem *> shaderTiles = m_doc->window->shaderWidget()->tiles();
        QCOMPARE(shaderTiles.size(), 6);
        // Compares node by node, so the three shaders made before the import have to come first
        // and the file's materials after them.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(shaderTiles.at(i)->node(), m_doc->project()->shader(i));
        QCOMPARE(shaderTiles.at(5)->name(), QStringLiteral("two words"));
        QCOMPARE(m_doc->window->textureWidget()->tiles(), QList<KZTextureItem *>{texture->textureItem()});
        QCOMPARE(texture->textureItem()->image().size(), QSize(2, 2));
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // Each row gives the option to switch on and the names that must remain, in file order. The
    // two anchor names differ in case to show that this filter ignores it, and "hid" is the one
    // object with visible 0.
    void optionsFilterObjectsAndFixColours_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none") << "" << QStringList{"#a", "x_elem", "ANCHOR1", "anchor2", "hid"};
        QTest::newRow("ignore #") << "sharp" << QStringList{"x_elem", "ANCHOR1", "anchor2", "hid"};
        QTest::newRow("ignore elem") << "elem" << QStringList{"#a", "ANCHOR1", "anchor2", "hid"};
        QTest::newRow("ignore anchor") << "anchor" << QStringList{"#a", "x_elem", "hid"};
        QTest::newRow("visible only") << "visible" << QStringList{"#a", "x_elem", "ANCHOR1", "anchor2"};
    }
    void optionsFilterObjectsAndFixColours()
    {
        QFETCH(QString, option);
        QFETCH(QStringList, names);
        // All four factors are 1, so any difference between the colour parts comes from the
        // reader's own rules and not from the numbers in the file.
        const QByteArray body = "Material 1 {\n\t\"m\" col(1 0 0 1) dif(1) amb(1) emi(1) spc(1)\n}\n"
                                + triangleObject("#a") + triangleObject("x_elem") + triangleObject("ANCHOR1")
                                + triangleObject("anchor2") + triangleObject("hid", "\tvisible 0\n");
        const QString path = write(QStringLiteral("f.mqo"), objectFile(body));
        KZImportMQO reader;
        // At most one filter is on in a row, so a missing name can be traced to a single option.
        // The "visible" row also turns on the gray colours, which saves a row of its own but ties
        // the two options together here.
        reader.setIgnoreSharp(option == QLatin1String("sharp"));
        reader.setIgnoreElem(option == QLatin1String("elem"));
        reader.setIgnoreAnchor(option == QLatin1String("anchor"));
        reader.setVisibleOnly(option == QLatin1String("visible"));
        reader.setForceGray(option == QLatin1String("visible"));
        QVERIFY(reader.importFile(path));
        QCOMPARE(meshNames(), names);
        for (KZMeshNode *mesh : meshes())
            QCOMPARE(mesh->faceCount(), 1);
        auto *shader = qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(0));
        const bool gray = option == QLatin1String("visible");
        // Forced gray replaces the file's colours: 128 for diffuse and ambient, black for emissive
        // and specular. Otherwise ambient comes out white although col is red, since amb gives a
        // plain gray level, whereas emissive and specular take on the red.
        QCOMPARE(shader->diffuse, gray ? QColor(128, 128, 128) : QColor(255, 0, 0));
        QCOMPARE(shader->ambient, gray ? QColor(128, 128, 128) : QColor(255, 255, 255));
        QCOMPARE(shader->emissive, gray ? QColor(0, 0, 0) : QColor(255, 0, 0));
        QCOMPARE(shader->specular, gray ? QColor(0, 0, 0) : QColor(255, 0, 0));
    }

    void versionGate_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("meshes");
        QTest::newRow("1.0") << QByteArray("1.0") << 1;
        QTest::newRow("1.1") << QByteArray("1.1") << 1;
        QTest::newRow("1.2") << QByteArray("1.2") << 0;
    }
    // importFile returns true even for the refused version, so its result can't tell the cases
    // apart. The number of meshes and the status text do.
    void versionGate()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, meshes);
        const QString path = write(QStringLiteral("v.mqo"), objectFile(triangleObject("t"), version));
        KZImportMQO reader;
        QVERIFY(reader.importFile(path));
        // The fetched local variable hides the fixture's method of the same name, which is why the
        // call goes through this.
        QCOMPARE(this->meshes().size(), meshes);
        if (!meshes)
            QVERIFY2(m_doc->status().contains(
                         QStringLiteral("not supprted mqo format version.")),
                     qPrintable(m_doc->status()));
    }

    // Damaged lines are dropped or ignored and counted; nothing outside a list is read.
    void malformedInput_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("meshes");
        QTest::addColumn<int>("faces");
        // The dropped column counts single lines or fields that were rejected. A list shorter than
        // its header announces adds nothing to it.
        QTest::addColumn<int>("dropped");
        // Builds an object around the given face lines. Its header always announces two faces,
        // even in rows that list one; the weight row shows that this is not counted, since its
        // total of 2 comes from the two weight lines alone.
        const auto object = [](const QByteArray &faces, const QByteArray &extra = QByteArray()) {
            return "Object \"o\" {\n" + extra
                   + "\tvertex 4 {\n\t\t0 0 0 \n\t\t1 0 0\t\n\t\t1 1 0\n\t\t0 1 0\n\t}\n\tface 2 {\n" + faces
                   + "\t}\n}\n";
        };
        QTest::newRow("trailing spaces") << object("\t\t3 V(0 1 2) \n\t\t3 V(0 2 3)\n") << 1 << 2 << 0;
        QTest::newRow("missing quote") << QByteArray("Object \"o {\n\tvertex 1 {\n\t\t0 0 0\n\t}\n}\n") << 0 << 0
                                       << 1;
        QTest::newRow("short V") << object("\t\t3 V(0 1)\n\t\t3 V(0 2 3)\n") << 1 << 1 << 1;
        QTest::newRow("short UV") << object("\t\t3 V(0 1 2) UV(0 0 1)\n\t\t3 V(0 2 3)\n") << 1 << 1 << 1;
        QTest::newRow("short CRS") << object("\t\t3 V(0 1 2) CRS(1)\n\t\t3 V(0 2 3)\n") << 1 << 1 << 1;
        // Four vertices allow the indices 0 to 3, so 9 and -2 each cost their whole face. The mesh
        // itself still comes in, just without faces.
        QTest::newRow("vertex out of range") << object("\t\t3 V(0 1 9)\n\t\t3 V(0 -2 3)\n") << 1 << 0 << 2;
        // The count is the largest 32-bit signed integer with only three indices behind it. The
        // line has to be rejected on what it holds, before anything is sized by that number.
        QTest::newRow("huge corner count") << object("\t\t2147483647 V(0 1 2)\n") << 1 << 0 << 1;
        // A bad material number does not cost the face: both triangles stay, and the two lines
        // together add one to the count.
        QTest::newRow("material out of range") << object("\t\t3 V(0 1 2) M(7)\n\t\t3 V(0 2 3) M(-3)\n") << 1
                                               << 2 << 1;
        QTest::newRow("weight out of range")
            << object("\t\t3 V(0 1 2)\n", "\tvertexattr {\n\t\tweit {\n\t\t\t99 1\n\t\t\t-1 1\n\t\t}\n\t}\n") << 1
            << 1 << 2;
        // The expected mesh has no faces although a face line follows the unknown chunk, and
        // nothing is counted as dropped.
        QTest::newRow("unknown sub-chunk") << object("\t\t3 V(0 1 2)\n", "\tbvertex 1 {\n\t\t0 0 0\n\t}\n") << 1
                                           << 0 << 0;
        // The body stops right after the closing bracket of V without a line break, so the "Eof"
        // that objectFile adds lands on the face line itself. The triangle must still be read.
        QTest::newRow("cut in a face chunk") << QByteArray("Object \"o\" {\n\tvertex 3 {\n\t\t0 0 0\n\t\t1 0 0\n"
                                                           "\t\t0 1 0\n\t}\n\tface 1 {\n\t\t3 V(0 1 2)")
                                             << 1 << 1 << 0;
    }
    void malformedInput()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, meshes);
        QFETCH(int, faces);
        QFETCH(int, dropped);
        const QString path = write(QStringLiteral("bad.mqo"), objectFile(body));
        KZImportMQO reader;
        QVERIFY(reader.importFile(path));
        QCOMPARE(this->meshes().size(), meshes);
        // Rows that expect no mesh must not reach first(), which needs a non-empty list.
        if (meshes)
            QCOMPARE(this->meshes().first()->faceCount(), faces);
        QCOMPARE(reader.droppedCount(), dropped);
        if (dropped)
            QVERIFY(m_doc->status().contains(QStringLiteral("left out")));
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // A file cut short and a list header whose count is not what the list holds are imported as
    // far as they go, and the status line and the log say what is missing.
    void namesWhatWasLeftOut_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("vertices");  // those faces use: the history's end drops the others
        QTest::addColumn<int>("faces");
        QTest::addColumn<QString>("message");  // empty: no message
        // Used without objectFile, so that the rows built on it have no "Eof" line and count as
        // cut short.
        const QByteArray head = "Metasequoia Document\nFormat Text Ver 1.0\n";
        const QByteArray vertices = "\tvertex 3 {\n\t\t0 0 0\n\t\t1 0 0\n\t\t0 1 0\n\t}\n";
        const QByteArray face = "\tface 1 {\n\t\t3 V(0 1 2)\n\t}\n";
        QTest::newRow("whole") << objectFile(triangleObject("t")) << 3 << 1 << QString();
        // 2147483648 is one more than a 32-bit signed integer can hold. The message has to show
        // the number unchanged, and the three vertices that are really there have to come in.
        QTest::newRow("2^31 vertices announced")
            << objectFile("Object \"t\" {\n\tvertex 2147483648 {\n\t\t0 0 0\n\t\t1 0 0\n\t\t0 1 0\n\t}\n" + face + "}\n")
            << 3 << 1 << "t.mqo: the object \"t\" announces 2147483648 vertices but lists 3";
        QTest::newRow("2^31 faces announced")
            << objectFile("Object \"t\" {\n" + vertices + "\tface 2147483648 {\n\t\t3 V(0 1 2)\n\t}\n}\n") << 3 << 1
            << "t.mqo: the object \"t\" announces 2147483648 faces but lists 1";
        QTest::newRow("fewer vertices than announced")
            << objectFile("Object \"t\" {\n\tvertex 4 {\n\t\t0 0 0\n\t\t1 0 0\n\t\t0 1 0\n\t}\n" + face + "}\n") << 3 << 1
            << "announces 4 vertices but lists 3";
        // The vertices read before the cut are not in the expected total, because no face uses
        // them: the face list would have come later in the file.
        QTest::newRow("cut in the vertex list")
            << head + "Object \"t\" {\n\tvertex 3 {\n\t\t0 0 0\n\t\t1 0" << 0 << 0
            << "t.mqo is cut short: it ends inside the object \"t\", so the rest of the file is missing.";
        QTest::newRow("cut in the face list")
            << head + "Object \"t\" {\n" + vertices + "\tface 2 {\n\t\t3 V(0 1 2)\n" << 3 << 1
            << "t.mqo is cut short: it ends inside the object \"t\"";
        QTest::newRow("cut in the material list")
            << head + "Material 2 {\n\t\"m\" col(1 0 0 1)\n" << 0 << 0
            << "t.mqo is cut short: it ends inside the material list";
        QTest::newRow("cut in a skipped object")
            << head + "Object \"#note\" {\n\tvertex 1 {\n" << 0 << 0
            << "t.mqo is cut short: it ends inside the object \"#note\"";
        QTest::newRow("cut after an object")
            << head + triangleObject("t") << 3 << 1
            << "t.mqo is cut short: its \"Eof\" line is missing, so what followed the object \"t\" is missing.";
        QTest::newRow("cut after the header") << head << 0 << 0
                                              << "t.mqo is cut short: its \"Eof\" line is missing";
        // A polygon of five corners on one line has no triangles: the object is left without faces.
        QTest::newRow("polygon on one line")
            << objectFile("Object \"t\" {\n\tvertex 5 {\n\t\t0 0 0\n\t\t1 0 0\n\t\t2 0 0\n\t\t3 0 0\n\t\t4 0 0\n\t}\n"
                          "\tface 1 {\n\t\t5 V(0 1 2 3 4)\n\t}\n}\n")
            << 0 << 0
            << "t.mqo: the object \"t\" has 1 polygon(s) whose corners lie on one line; they were left out, and the "
               "object has no faces.";
        // Of the six vertices only 0, 1 and 5 belong to the remaining triangle, so three are left.
        // Unlike the row above, the message must not claim that the object has no faces.
        QTest::newRow("polygon on one line beside a triangle")
            << objectFile("Object \"t\" {\n\tvertex 6 {\n\t\t0 0 0\n\t\t1 0 0\n\t\t2 0 0\n\t\t3 0 0\n\t\t4 0 0\n"
                          "\t\t0 1 0\n\t}\n\tface 2 {\n\t\t5 V(0 1 2 3 4)\n\t\t3 V(0 1 5)\n\t}\n}\n")
            << 3 << 1 << "t.mqo: the object \"t\" has 1 polygon(s) whose corners lie on one line; they were left out.";
    }
    void namesWhatWasLeftOut()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, vertices);
        QFETCH(int, faces);
        QFETCH(QString, message);
        // Set up before the import so that it is there when the reader writes its messages; its
        // lines are compared further down.
        kztest::MessageCatcher log;
        KZImportMQO reader;
        // Only the "#note" row has a name this option skips. It shows that the message names the
        // object in which the file ends even when that object would not have been imported.
        reader.setIgnoreSharp(true);
        QVERIFY(reader.importFile(write(QStringLiteral("t.mqo"), file)));
        // Sums over all meshes instead of taking the first one, since several rows end with no
        // mesh to look at.
        int vertexCount = 0;
        int faceCount = 0;
        for (KZMeshNode *mesh : meshes()) {
            vertexCount += mesh->vertexCount();
            faceCount += mesh->faceCount();
        }
        QCOMPARE(vertexCount, vertices);
        QCOMPARE(faceCount, faces);
        if (message.isEmpty()) {
            QCOMPARE(status(), QString());
        } else {
            QVERIFY2(status().contains(message), qPrintable(status()));
            QVERIFY2(log.contains(message), qPrintable(log.lines().join('\n')));
        }
        // An import leaves no step to undo, whether or not something was left out.
        QCOMPARE(m_doc->stack()->count(), 0);
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // A material's texture that is not there, that lies outside the file's folder, or whose name a
    // folder, a pipe or a device takes, is left out and named in the status line and the log; the
    // material stays without its texture.
    void textureThatDoesNotComeInIsNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("texture");  // as the file names it
        QTest::addColumn<QString>("message");  // %1: the texture's path in the folder
        const QString notFile = QStringLiteral("Texture is not a file (a folder, a pipe or a device): %1");
        QTest::newRow("missing") << "missing" << "t.png" << "Texture not found: %1";
        QTest::newRow("folder") << "folder" << "t.png" << notFile;
        QTest::newRow("fifo") << "fifo" << "t.png" << notFile;
        QTest::newRow("device") << "device" << "t.png" << notFile;
        QTest::newRow("outside the folder")
            << "outside" << "../t.png" << "t.mqo: the texture \"../t.png\" lies outside the file's folder and was skipped.";
    }
    void textureThatDoesNotComeInIsNamed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, texture);
        QFETCH(QString, message);
        const QString image = path(QStringLiteral("t.png"));
        // Stays null except in the fifo row. The pointer lives until the end of the method, so the
        // pipe still exists while the reader runs and can be asked about afterwards.
        std::unique_ptr<kztest::Fifo> fifo;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("t.png")));
        } else if (kind == QLatin1String("fifo")) {
            fifo = std::make_unique<kztest::Fifo>(image);
            if (!fifo->made())
                QSKIP("no FIFO can be made here");
        } else if (kind == QLatin1String("device")) {
            // Makes t.png a symbolic link to /dev/null, so the name exists but what it leads to is
            // a device and not a regular file.
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), image));
        }
        const QByteArray materials = "Material 1 {\n\t\"m\" col(1 1 1 1) dif(1) tex(\"" + texture.toUtf8() + "\")\n}\n";
        kztest::MessageCatcher log;
        KZImportMQO reader;
        QVERIFY(reader.importFile(write(QStringLiteral("t.mqo"), objectFile(materials + triangleObject("t")))));
        // The triangle and the material must come in regardless: a texture that fails costs only
        // the texture.
        QCOMPARE(meshes().size(), 1);
        QCOMPARE(m_doc->project()->shaderCount(), 1);
        QCOMPARE(qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(0))->diffuseTexture, -1);
        QCOMPARE(m_doc->project()->textureCount(), 0);
        // The messages show the path with the platform's separators, so it is converted before it
        // is filled in. The "outside" message has no %1 and stays as it is.
        const QString expected = message.arg(QDir::toNativeSeparators(image));
        QVERIFY2(status().contains(expected), qPrintable(status()));
        QVERIFY2(log.contains(expected), qPrintable(log.lines().join('\n')));
        // Asked only after the import has returned, and only in the row that made a pipe.
        if (fifo)
            QVERIFY(!fifo->rescued());
    }

    // Lines are read in pieces: fields that straddle two pieces and lines far longer than a piece
    // come in whole; a line that holds more fields than its list's entries can is none of them
    // (not split further, the rest of the file read on).
    void longLinesAreReadInPieces_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("vertices");
        QTest::addColumn<int>("faces");
        // The x of the second vertex shows which line became vertex 1, and whether its number was
        // read whole.
        QTest::addColumn<float>("x");  // of the object's second vertex
        QTest::addColumn<int>("dropped");
        const QByteArray face = "\tface 1 {\n\t\t3 V(0 1 2)\n\t}\n";
        // A number that starts a few characters before the end of the first piece of 65,536.
        const QByteArray straddle = "\t\t" + QByteArray(65536 - 2 - 3, ' ') + "12.5 0 0\n";
        QTest::newRow("a number across two pieces")
            << objectFile("Object \"t\" {\n\tvertex 3 {\n\t\t0 0 0\n" + straddle + "\t\t0 1 0\n\t}\n" + face + "}\n")
            << 3 << 1 << 12.5f << 0;
        // About 400,000 characters that hold just three numbers, so the length alone must not make
        // the line invalid.
        const QByteArray spaced = "\t\t" + QByteArray(200000, ' ') + "7" + QByteArray(200000, '\t') + "0 0\n";
        QTest::newRow("a vertex line of three pieces")
            << objectFile("Object \"t\" {\n\tvertex 3 {\n\t\t0 0 0\n" + spaced + "\t\t0 1 0\n\t}\n" + face + "}\n")
            << 3 << 1 << 7.0f << 0;
        // With 300,000 fields this line is not a vertex, so the line "3 0 0" behind it becomes
        // vertex 1 and the expected x is 3. Were the line taken for a vertex, x would be 1 and the
        // face would use other corners.
        QByteArray numbers = "\t\t";
        for (int i = 0; i < 300000; ++i)
            numbers += "1 ";
        numbers += "\n";
        QTest::newRow("300,000 numbers on a vertex line")
            << objectFile("Object \"t\" {\n\tvertex 4 {\n\t\t0 0 0\n" + numbers + "\t\t3 0 0\n\t\t0 1 0\n\t}\n"
                          + face + "}\n")
            << 3 << 1 << 3.0f << 0;
        // The first face line starts out valid, but the 600,000 numbers behind V make it too long
        // to be a face. It is counted as one dropped line, and the second face line is still read.
        const QByteArray ones = QByteArray("1 ").repeated(600000);
        QTest::newRow("600,000 numbers on a face line")
            << objectFile("Object \"t\" {\n\tvertex 3 {\n\t\t0 0 0\n\t\t2 0 0\n\t\t0 1 0\n\t}\n\tface 2 {\n\t\t3 V(0 1 2) "
                          + ones + "\n\t\t3 V(0 1 2)\n\t}\n}\n")
            << 3 << 1 << 2.0f << 1;
    }
    void longLinesAreReadInPieces()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, vertices);
        QFETCH(int, faces);
        QFETCH(float, x);
        QFETCH(int, dropped);
        KZImportMQO reader;
        QVERIFY(reader.importFile(write(QStringLiteral("long.mqo"), file)));
        QCOMPARE(meshes().size(), 1);
        KZMeshNode *mesh = meshes().first();
        QCOMPARE(mesh->name(), QStringLiteral("t"));
        QCOMPARE(mesh->vertexCount(), vertices);
        QCOMPARE(mesh->faceCount(), faces);
        // Compared exactly, which works because the expected values 12.5, 7, 3 and 2 have exact
        // float forms.
        QCOMPARE(mesh->vertexPosition(1).x, x);
        QCOMPARE(reader.droppedCount(), dropped);
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // "mirror" and "patch" become the mesh's first children only with add Mods; a patch below 3
    // makes none and a later "segment" then does nothing.
    void addModsMakesFirstChildren_data()
    {
        QTest::addColumn<bool>("addMods");
        QTest::addColumn<QByteArray>("options");
        // "sdv" stands before "sym" although the file names mirror first: a new child goes in
        // front of those already there, so the later one leads.
        QTest::addColumn<QStringList>("children");  // kinds, in tree order
        QTest::addColumn<float>("margin");
        QTest::addColumn<int>("level");
        const QByteArray both = "\tmirror 1\n\tmirror_dis 0.25\n\tpatch 3\n\tsegment 2\n";
        QTest::newRow("mirror and patch") << true << both << QStringList{"sdv", "sym"} << 0.25f << 2;
        // Without mirror_dis the margin falls back to 0.01, and in the same way the patch row
        // without a segment line expects level 1. A margin or level for a child that the row does
        // not expect is a filler and is never compared.
        QTest::newRow("mirror without distance") << true << QByteArray("\tmirror 1\n") << QStringList{"sym"} << 0.01f
                                                 << 0;
        QTest::newRow("patch 3 without segment") << true << QByteArray("\tpatch 3\n") << QStringList{"sdv"} << 0.0f
                                                 << 1;
        QTest::newRow("patch 2 then segment") << true << QByteArray("\tpatch 2\n\tsegment 4\n") << QStringList{}
                                              << 0.0f << 0;
        QTest::newRow("option off") << false << both << QStringList{} << 0.0f << 0;
    }
    void addModsMakesFirstChildren()
    {
        QFETCH(bool, addMods);
        QFETCH(QByteArray, options);
        QFETCH(QStringList, children);
        QFETCH(float, margin);
        QFETCH(int, level);
        // The option lines go in as the extra text, so the reader meets them before it has read
        // any vertex or face of the mesh.
        const QString path = write(QStringLiteral("mods.mqo"), objectFile(triangleObject("m", options)));
        KZImportMQO reader;
        reader.setAddMods(addMods);
        QVERIFY(reader.importFile(path));
        QCOMPARE(meshes().size(), 1);
        QTreeWidgetItem *item = meshes().first()->item();
        QVERIFY(item);
        // Turns the children into short kind names in tree order. An unexpected child shows up as
        // "other" and so makes the list comparison fail instead of being passed over.
        QStringList kinds;
        for (int i = 0; i < item->childCount(); ++i) {
            KZNode *node = nodeFromItem(item->child(i));
            if (auto *sym = qobject_cast<KZModSymNode *>(node)) {
                kinds << QStringLiteral("sym");
                QVERIFY(qFuzzyCompare(sym->margin(), margin));
            } else if (auto *sdv = qobject_cast<KZModSdvNode *>(node)) {
                kinds << QStringLiteral("sdv");
                QCOMPARE(sdv->level(), level);
            } else {
                kinds << QStringLiteral("other");
            }
        }
        QCOMPARE(kinds, children);
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }

    // An import is a change the history no longer holds: the document counts as modified even
    // when it was unmodified before; a failed import leaves the state as it was.
    void importMarksTheDocumentModified()
    {
        QVERIFY(!m_doc->solution()->isModified());
        KZImportMQO reader;
        // The failing import has to come first: after a successful one the document is modified
        // anyway, and the check could no longer show that a failure leaves the state alone.
        QVERIFY(!reader.importFile(m_dir->filePath(QStringLiteral("missing.mqo"))));
        QVERIFY(!m_doc->solution()->isModified());
        QVERIFY(reader.importFile(write(QStringLiteral("box.mqo"), fixtureMqo)));
        QVERIFY(m_doc->solution()->isModified());
    }

    void unreadableFileChangesNothing()
    {
        m_doc->addMesh(QStringLiteral("Before"));
        // The count is taken after adding the mesh, so the undo step has to survive the failed
        // import. A successful import would have emptied the stack.
        const int steps = m_doc->stack()->count();
        KZImportMQO reader;
        QVERIFY(!reader.importFile(m_dir->filePath(QStringLiteral("missing.mqo"))));
        QCOMPARE(m_doc->stack()->count(), steps);
        QCOMPARE(meshNames(), QStringList{"Before0"});
    }

    // Export then import gives back positions, UVs and winding.
    void roundTripWithTheExport()
    {
        KZMeshNode *mesh = m_doc->addMesh(QStringLiteral("Grid"));
        // Six vertices in two rows of three: i % 3 gives x, and the integer division i / 3 gives y
        // as 0 or 1. The height rises by 0.25 per vertex, so a z that came back with the wrong
        // sign would be noticed; a flat grid would hide it.
        for (int i = 0; i < 6; ++i)
            mesh->appendVertex({float(i % 3), float(i / 3), 0.25f * float(i)});
        // The faces share the edge between vertices 1 and 4, and neither uses vertex 2. The
        // triangle has three corners, so the fourth UV pair matters only to the quad.
        const qint32 quad[4] = {0, 3, 4, 1};
        const qint32 triangle[3] = {1, 4, 5};
        const zvm::Vector2 uvs[4] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {0.5f, 0.0f}};
        mesh->setFaceUVs(mesh->appendFace(4, quad), uvs);
        mesh->setFaceUVs(mesh->appendFace(3, triangle), uvs);
        mesh->setDirty(KZMeshNode::DirtyAll);
        const QString path = m_dir->filePath(QStringLiteral("grid.mqo"));
        KZExportMQO writer;
        QVERIFY(writer.write(path));
        KZImportMQO reader;
        QVERIFY(reader.importFile(path));
        // The exported mesh is still in the document, so the import makes a second one behind it,
        // and the original can serve as the reference.
        QCOMPARE(meshes().size(), 2);
        KZMeshNode *copy = meshes().last();
        QCOMPARE(copy->faceCount(), mesh->faceCount());
        for (int f = 0; f < mesh->faceCount(); ++f) {
            QCOMPARE(copy->faceAt(f)->cornerCount, mesh->faceAt(f)->cornerCount);
            // Corner c is compared with corner c, so the winding and the starting corner must both
            // come back. As the reader turns triangles and quads, this holds only if the writer
            // turns them too. Positions are looked up through the indices, which leaves the vertex
            // numbering free to change, and the tolerance allows for numbers written as text.
            for (int c = 0; c < mesh->faceAt(f)->cornerCount; ++c) {
                QVERIFY(kztest::near(copy->vertexPosition(copy->faceAt(f)->vertexIndices[c]),
                                     mesh->vertexPosition(mesh->faceAt(f)->vertexIndices[c]), 1e-4f));
                QVERIFY(kztest::near(copy->faceAt(f)->uvs[c], mesh->faceAt(f)->uvs[c], 1e-4f));
            }
        }
    }

    // Seeded truncations and byte flips of the fixture: every outcome is an import or a clean
    // refusal; nothing crashes.
    void mutatedFilesDoNotCrash()
    {
        const QByteArray original(fixtureMqo);
        // A fixed seed gives the same damaged files on every run, so a failure can be repeated.
        // KZ_MUTATION_RUNS sets the number of files; a value that is not a number reads as 0, and
        // then nothing is tried.
        QRandomGenerator random(4711);
        const int runs = qEnvironmentVariableIsSet("KZ_MUTATION_RUNS") ? qEnvironmentVariableIntValue("KZ_MUTATION_RUNS")
                                                                       : 60;
        for (int run = 0; run < runs; ++run) {
            QByteArray bytes = original;
            // Every third run cuts the file, down to an empty one at the extreme, because bounded
            // starts at 0. The others overwrite one to four bytes with random values. The default
            // of 60 runs thus makes 20 cuts and 40 overwrites.
            if (run % 3 == 0) {
                bytes.truncate(int(random.bounded(original.size())));
            } else {
                for (int flips = 1 + int(random.bounded(4)); flips > 0; --flips)
                    bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            }
            const QString path = write(QStringLiteral("m%1.mqo").arg(run), bytes);
            KZImportMQO reader;
            // The result is deliberately not checked, since a damaged file may be imported or
            // refused. No undo step may appear in either case.
            reader.importFile(path);
            QCOMPARE(m_doc->stack()->count(), 0);
        }
        // All runs import into the same document, so this one check at the end covers everything
        // that piled up over them.
        QCOMPARE(m_doc->listsOutOfStep(), QString());
    }
};

// The class carries Q_OBJECT but is declared in a .cpp file, so the moc output has to be included
// here, after the class it refers to.
KZ_TEST(tst_KZImportMQO)
#include "tst_kzimportmqo.moc"
