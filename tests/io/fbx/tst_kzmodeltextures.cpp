// The textures of imported models: an OBJ export names images that load from its MTL's folder,
// and a texture that does not load is reported by where it was looked for, as missing or as
// unreadable.

#include "io/gltf/kzglbbuilder.h"
#include "io/kzmdlfile.h"
#include "kzimagefiles.h"
#include "kzmessagecatcher.h"
#include "kzscenefixture.h"
#include "kztest.h"

#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxdocumentio.h"
#include "io/fbx/kzfbxrecord.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzimportfbx.h"
#include "io/gltf/kzimportgltf.h"
#include "io/kzexportobj.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr qint64 MB = qint64(1) << 20;

// An FBX of one mesh of count triangles, each with a material of its own whose texture names
// "skin.png", with the PNG held in videos: one video that every texture uses, or a video of its own
// per texture holding the same bytes. Binary (raw Content) or ASCII (Base64 Content).
QByteArray sharedImageFbx(int count, bool binary, bool videoEach, const QByteArray &png)
{
    KZFbxDocument doc;
    auto *node = doc.create<KZFbxNode>("Tiles");
    doc.rootNode()->addChild(node);
    auto *mesh = doc.create<KZFbxMesh>("Tiles");
    node->setNodeAttribute(mesh);
    KZFbxLayer *layer = mesh->createLayer();
    layer->materials = std::make_unique<KZFbxLayerElementMaterial>();
    layer->materials->mapping = KZFbxMapping::ByPolygon;
    layer->materials->reference = KZFbxReference::IndexToDirect;
    for (int i = 0; i < count; ++i) {
        for (const auto &corner : {std::make_pair(0, 0), std::make_pair(1, 0), std::make_pair(0, 1)})
            mesh->controlPoints.emplace_back(i + corner.first, corner.second, 0.0, 1.0);
        mesh->beginPolygon(i);
        for (int c = 0; c < 3; ++c)
            mesh->addPolygon(3 * i + c);
        mesh->endPolygon();
        auto *material = doc.create<KZFbxMaterial>("Tile" + QByteArray::number(i));
        auto *texture = doc.create<KZFbxFileTexture>("Skin" + QByteArray::number(i));
        texture->fileName = texture->relativeFileName = "skin.png";
        material->connectTexture(KZFbxMaterial::diffuseProperty, texture);
        node->addMaterial(material);
    }
    KZFbxRecordTree tree = KZFbxDocumentIO::toRecords(doc, 7400, binary);
    KZFbxRecord *objects = nullptr;
    KZFbxRecord *connections = nullptr;
    for (KZFbxRecord &r : tree.records) {
        if (r.name == "Objects")
            objects = &r;
        else if (r.name == "Connections")
            connections = &r;
    }
    if (!objects || !connections)
        return QByteArray();
    std::vector<qint64> textures;
    for (const KZFbxRecord &r : objects->children)
        if (r.name == "Texture")
            textures.push_back(r.properties.front().integer);
    qint64 video = 9000000;
    for (std::size_t t = 0; t < textures.size(); ++t) {
        if (t == 0 || videoEach) {
            ++video;
            KZFbxRecord &r = objects->add("Video", {KZFbxProperty::fromLong(video),
                                                    KZFbxProperty::fromString(binary ? QByteArray("skin\0\1Video", 11)
                                                                                     : QByteArray("Video::skin")),
                                                    KZFbxProperty::fromString("Clip")});
            r.add("Type", {KZFbxProperty::fromString("Clip")});
            r.add("Filename", {KZFbxProperty::fromString("skin.png")});
            r.add("RelativeFilename", {KZFbxProperty::fromString("skin.png")});
            r.add("Content", {binary ? KZFbxProperty::fromRaw(png) : KZFbxProperty::fromString(png.toBase64())});
        }
        connections->add("C", {KZFbxProperty::fromString("OO"), KZFbxProperty::fromLong(video),
                               KZFbxProperty::fromLong(textures[t])});
    }
    return binary ? KZFbxRecordIO::writeBinary(tree) : KZFbxRecordIO::writeAscii(tree);
}

} // namespace

class tst_KZModelTextures : public QObject
{
    Q_OBJECT

    // The map files of the MTL, as written.
    static QStringList mapFiles(const QString &mtl)
    {
        QFile file(mtl);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList maps;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.startsWith("map_"))
                maps << QString::fromLocal8Bit(trimmed.mid(trimmed.indexOf(' ') + 1).trimmed());
        }
        return maps;
    }

private slots:
    void init() { m_doc = std::make_unique<kzscene::Document>(kzscene::Headless); }
    void cleanup() { m_doc.reset(); }

    // A file texture of the COLLADA duck and an embedded image of a GLB, exported as OBJ into a
    // folder of their own: every map of the MTL names a file there or elsewhere that exists and loads.
    void objExportNamesImagesThatLoad_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("embedded");
        QTest::newRow("COLLADA duck, a TGA beside the model")
            << QStringLiteral("/usr/share/assimp/models/Collada/duck.dae") << false;
        QTest::newRow("GLB, an embedded PNG")
            << QStringLiteral("/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb") << true;
    }
    void objExportNamesImagesThatLoad()
    {
        QFETCH(QString, model);
        QFETCH(bool, embedded);
        if (!QFile::exists(model))
            QSKIP("assimp-testmodels is not installed");
        if (embedded) {
            QVERIFY(importGLTF(model.toStdString()));
        } else {
            KZImportFBX reader;
            QVERIFY2(reader.importFile(model), qPrintable(reader.errorString()));
        }
        QCOMPARE(m_doc->project()->textureCount(), 1);

        QTemporaryDir out;
        const QString obj = QDir(out.path()).filePath(QStringLiteral("export/model.obj"));
        QVERIFY(QDir().mkpath(QFileInfo(obj).absolutePath()));
        KZExportOBJ writer;
        QVERIFY2(writer.write(obj), qPrintable(writer.errorString()));
        const QDir folder(QFileInfo(obj).absolutePath());
        const QStringList maps = mapFiles(folder.filePath(QStringLiteral("model.mtl")));
        QCOMPARE(maps.size(), 1);
        for (const QString &map : maps) {
            const QString path = QDir::isAbsolutePath(map) ? map : folder.filePath(map);
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(map));
            QVERIFY2(!QImage(path).isNull(), qPrintable(map));
            // An embedded image lies beside the OBJ, named relative to it.
            if (embedded)
                QCOMPARE(QFileInfo(path).absolutePath(), folder.absolutePath());
            QCOMPARE(QDir::isAbsolutePath(map), !embedded);
        }
    }

    // The duck beside a texture that is missing, damaged, or a folder, a pipe or a device where the
    // file should be: the note names the file where it was looked for and says which, in the status
    // line and the log.
    void textureThatDoesNotLoadIsNamedWhereItWasLookedFor_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("note");
        const QString notFile = QStringLiteral("Texture is not a file (a folder, a pipe or a device): %1");
        QTest::newRow("missing") << "missing" << QStringLiteral("Texture not found: %1");
        QTest::newRow("damaged") << "damaged" << QStringLiteral("Texture could not be read (damaged or not an image): %1");
        QTest::newRow("folder") << "folder" << notFile;
        QTest::newRow("fifo") << "fifo" << notFile;
        QTest::newRow("device") << "device" << notFile;
    }
    void textureThatDoesNotLoadIsNamedWhereItWasLookedFor()
    {
        QFETCH(QString, kind);
        QFETCH(QString, note);
        const QString duck = QStringLiteral("/usr/share/assimp/models/Collada/duck.dae");
        if (!QFile::exists(duck))
            QSKIP("assimp-testmodels is not installed");
        QTemporaryDir dir;
        const QString copy = QDir(dir.path()).filePath(QStringLiteral("duck.dae"));
        QVERIFY(QFile::copy(duck, copy));
        const QString tga = QDir(dir.path()).filePath(QStringLiteral("duckCM.tga"));
        std::unique_ptr<kztest::Fifo> fifo;
        if (kind == QLatin1String("damaged")) {
            QVERIFY(kztest::writeBytes(tga, QByteArray(64, '\x7f')));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("duckCM.tga")));
        } else if (kind == QLatin1String("fifo")) {
            fifo = std::make_unique<kztest::Fifo>(tga);
            if (!fifo->made())
                QSKIP("no FIFO can be made here");
        } else if (kind == QLatin1String("device")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), tga));
        }
        kztest::MessageCatcher log;
        KZImportFBX reader;
        QVERIFY2(reader.importFile(copy), qPrintable(reader.errorString()));
        QCOMPARE(m_doc->project()->textureCount(), 0);
        const QString status = m_doc->status();
        const QString expected = note.arg(QDir::toNativeSeparators(tga));
        QVERIFY2(status.contains(expected), qPrintable(status));
        QVERIFY2(log.contains(expected), qPrintable(log.lines().join(QLatin1Char('\n'))));
        if (fifo)
            QVERIFY(!fifo->rescued());
    }

    // Models made on Windows find their image files, named in another letter case, from the
    // root of the drive they lay on ("\\..\\LWO\\...") or on another machine's drive
    // ("D:\\projects\\...", the images in textures/ beside the model); a model that holds its image
    // comes in with it as an embedded texture (an FBX's video that no texture uses, an MDL's raw
    // texels). Each material shows a texture, each texture is shown and none is reported missing.
    void texturesOfWindowsAndEmbeddingModelsLoad_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("beside");  // images copied into textures/ beside a copy of the model
        QTest::addColumn<QStringList>("files");   // the file textures, from the model's folder
        QTest::addColumn<QSize>("size");          // the embedded image's
        const QString models = QStringLiteral("/usr/share/assimp/models/");
        QTest::newRow("3DS naming TEST.PNG beside test.png")
            << models + "3DS/cube_with_diffuse_texture.3DS" << QStringList() << QStringList{"test.png"} << QSize();
        QTest::newRow("COLLADA naming \\..\\LWO\\...\\EarthCylindric.jpg")
            << models + "Collada/earthCylindrical.DAE" << QStringList()
            << QStringList{"../LWO/LWO2/MappingModes/earthCylindric.jpg"} << QSize();
        QTest::newRow("FBX with its TGA in a video of its own")
            << models + "FBX/box_orphant_embedded_texture.fbx" << QStringList() << QStringList() << QSize(256, 256);
        QTest::newRow("MDL with raw texels")
            << models + "MDL/MDL (HL1)/duplicate_bodyparts.mdl" << QStringList() << QStringList() << QSize(64, 55);
        const QStringList spider{"drkwood2.jpg", "engineflare1.jpg", "SpiderTex.jpg", "wal67ar_small.jpg"};
        QStringList spiderImages, spiderFiles;
        for (const QString &image : spider) {
            spiderImages << models + "OBJ/" + image;
            spiderFiles << "textures/" + image;
        }
        QTest::newRow("FBX naming D:\\projects\\...\\drkwood2.jpg, images in textures/")
            << models + "FBX/spider.fbx" << spiderImages << spiderFiles << QSize();
    }
    void texturesOfWindowsAndEmbeddingModelsLoad()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, beside);
        QFETCH(QStringList, files);
        QFETCH(QSize, size);
        if (!QFile::exists(model))
            QSKIP("assimp-testmodels is not installed");
        QTemporaryDir scratch;
        if (!beside.isEmpty()) {
            const QDir copy(scratch.path());
            QVERIFY(copy.mkdir(QStringLiteral("textures")));
            for (const QString &image : qAsConst(beside))
                QVERIFY(QFile::copy(image, copy.filePath(QStringLiteral("textures/") + QFileInfo(image).fileName())));
            const QString copied = copy.filePath(QFileInfo(model).fileName());
            QVERIFY(QFile::copy(model, copied));
            model = copied;
        }
        KZImportFBX reader;
        QVERIFY2(reader.importFile(model), qPrintable(reader.errorString()));
        KZProject *project = m_doc->project();
        QStringList expected;
        for (const QString &file : qAsConst(files))
            expected << QDir::cleanPath(QFileInfo(model).absoluteDir().filePath(file));
        QCOMPARE(project->textureCount(), files.isEmpty() ? 1 : files.size());
        QStringList loaded;
        for (int i = 0; i < project->textureCount(); ++i) {
            if (files.isEmpty()) {
                auto *embedded = qobject_cast<KZEmbeddedTextureNode *>(project->texture(i));
                QVERIFY(embedded);
                QCOMPARE(embedded->image().size(), size);
                QVERIFY(embedded->isLoaded());
            } else {
                auto *onDisk = qobject_cast<KZFileTextureNode *>(project->texture(i));
                QVERIFY(onDisk);
                loaded << onDisk->fileName();
            }
        }
        loaded.sort();
        expected.sort();
        QCOMPARE(loaded, expected);
        QVERIFY(project->shaderCount() > 0);
        QSet<int> shown;
        for (int i = 0; i < project->shaderCount(); ++i) {
            const int slot = qobject_cast<KZBasicShaderNode *>(project->shader(i))->diffuseTexture;
            QVERIFY2(slot >= 0 && slot < project->textureCount(), qPrintable(QString::number(slot)));
            shown.insert(slot);
        }
        QCOMPARE(shown.size(), project->textureCount());
        QVERIFY2(!m_doc->status().contains(QStringLiteral("Texture")), qPrintable(m_doc->status()));
    }

    // A model naming its images on another machine's drive, the images nowhere near it: the note
    // names them as the model gives them, never as a path joined to the model's folder.
    void textureOnAnotherMachineIsNamedAsTheModelGivesIt()
    {
        const QString spider = QStringLiteral("/usr/share/assimp/models/FBX/spider.fbx");
        if (!QFile::exists(spider))
            QSKIP("assimp-testmodels is not installed");
        QTemporaryDir dir;
        const QString copy = QDir(dir.path()).filePath(QStringLiteral("spider.fbx"));
        QVERIFY(QFile::copy(spider, copy));
        KZImportFBX reader;
        QVERIFY2(reader.importFile(copy), qPrintable(reader.errorString()));
        QCOMPARE(m_doc->project()->textureCount(), 0);
        const QString status = m_doc->status();
        QVERIFY2(status.contains(QStringLiteral("Texture not found: D:\\projects\\assimp_int\\test\\models\\OBJ\\drkwood2.jpg")),
                 qPrintable(status));
        QVERIFY2(!status.contains(dir.path()), qPrintable(status));
    }

    // The image an FBX holds comes through Assimp's reader too (as the embedded texture Assimp
    // hands over), the same bytes as the FBX reader's.
    void embeddedImageComesThroughAssimp()
    {
        const QString model = QStringLiteral("/usr/share/assimp/models/FBX/box_orphant_embedded_texture.fbx");
        if (!QFile::exists(model))
            QSKIP("assimp-testmodels is not installed");
        QByteArray contents[2];
        for (int reader = 0; reader < 2; ++reader) {
            KZFbxDocument document;
            KZFbxImporter importer;
            QVERIFY(importer.initialize(model, reader));
            QVERIFY2(importer.import(document), qPrintable(importer.errorText()));
            const KZFbxMaterial *material = nullptr;
            for (const KZFbxNode *node : document.allNodes())
                if (!node->materials.empty())
                    material = node->materials.front();
            QVERIFY(material);
            const std::vector<KZFbxFileTexture *> textures = material->textures(KZFbxMaterial::diffuseProperty);
            QCOMPARE(int(textures.size()), 1);
            contents[reader] = textures.front()->content;
            QCOMPARE(textures.front()->contentFormat, QByteArray("tga"));
        }
        QCOMPARE(contents[0].size(), 9026);
        QCOMPARE(contents[1], contents[0]);
    }

    // Hundreds of textures naming one image the file holds share one embedded texture: the image
    // is decoded and held once, whether the textures share one video or each has a video holding
    // the same bytes.
    void oneEmbeddedImageSharedByManyTexturesIsHeldOnce_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("videoEach");
        QTest::newRow("binary, one video") << true << false;
        QTest::newRow("ASCII, one video") << false << false;
        QTest::newRow("binary, a video each") << true << true;
    }
    void oneEmbeddedImageSharedByManyTexturesIsHeldOnce()
    {
        QFETCH(bool, binary);
        QFETCH(bool, videoEach);
        constexpr int count = 300;
        QImage image = kztest::plainImage(96, 64);
        image.fill(QColor(200, 40, 20));
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("tiles.fbx"));
        QVERIFY(kztest::writeBytes(path, sharedImageFbx(count, binary, videoEach, kztest::pngBytes(image))));
        KZImportFBX reader;
        QVERIFY2(reader.importFile(path), qPrintable(reader.errorString()));
        KZProject *project = m_doc->project();
        QCOMPARE(project->shaderCount(), count);
        QCOMPARE(project->textureCount(), 1);
        auto *embedded = qobject_cast<KZEmbeddedTextureNode *>(project->texture(0));
        QVERIFY(embedded);
        QCOMPARE(embedded->image().size(), QSize(96, 64));
        for (int i = 0; i < count; ++i)
            QCOMPARE(qobject_cast<KZBasicShaderNode *>(project->shader(i))->diffuseTexture, 0);
    }

    // An MDL skin is read through Assimp as raw texels: one wider than a texture may be comes in
    // scaled down as it is copied, never looked for as a file named "*0" (a TGA header cannot say
    // its width); one within the bounds comes in as it is.
    void mdlSkinComesInScaledToTheBounds_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("size");
        QTest::newRow("70,000 x 2, wider than a TGA can say") << 70000 << 2 << QSize(7778, 1);
        QTest::newRow("64 x 32") << 64 << 32 << QSize(64, 32);
    }
    void mdlSkinComesInScaledToTheBounds()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("skin.mdl"));
        QVERIFY(kztest::writeBytes(path, kztest::mdlBytes(width, height)));
        kztest::MessageCatcher log;
        KZImportFBX reader;
        QVERIFY2(reader.importFile(path), qPrintable(reader.errorString()));
        KZProject *project = m_doc->project();
        QCOMPARE(project->textureCount(), 1);
        auto *embedded = qobject_cast<KZEmbeddedTextureNode *>(project->texture(0));
        QVERIFY(embedded);
        QCOMPARE(embedded->image().size(), size);
        QCOMPARE(qobject_cast<KZBasicShaderNode *>(project->shader(0))->diffuseTexture, 0);
        const QString lines = log.lines().join(QLatin1Char('\n'));
        QVERIFY2(!lines.contains(QStringLiteral("Texture not found")), qPrintable(lines));
        QCOMPARE(lines.contains(QStringLiteral("skin.mdl: its embedded texture *0 of %1 x %2 pixels was scaled down to")
                                    .arg(width)
                                    .arg(height)),
                 size.width() < width);
    }

    // An image Assimp hands over that does not load is named as the file's embedded texture, and
    // never looked for as a file named "*0".
    void embeddedImageThatDoesNotLoadIsNamedAsTheFiles()
    {
        kztest::GlbBuilder b;
        const int image = b.append("images", QJsonObject{{"bufferView", b.addView(QByteArray("\x89PNG\r\n\x1a\nbroken", 14))},
                                                         {"mimeType", "image/png"}});
        const int material = b.addMaterial(QStringLiteral("Skin"), b.addTexture(image));
        b.addMesh(QStringLiteral("Tri"), QJsonArray{b.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, {0, 1, 2},
                                                                material)});
        b.json["nodes"] = QJsonArray{QJsonObject{{"mesh", 0}}};
        b.json["scenes"] = QJsonArray{QJsonObject{{"nodes", QJsonArray{0}}}};
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("broken.glb"));
        QVERIFY(kztest::writeBytes(path, b.glb()));
        kztest::MessageCatcher log;
        KZImportFBX reader;
        QVERIFY2(reader.importFile(path), qPrintable(reader.errorString()));
        QCOMPARE(m_doc->project()->textureCount(), 0);
        const QString lines = log.lines().join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("the embedded texture *0 of broken.glb could not be read")), qPrintable(lines));
        QVERIFY2(!lines.contains(QStringLiteral("Texture not found")), qPrintable(lines));
    }

    // What Assimp will hold of an MDL (its skins expanded to four bytes a texel) is measured
    // against the memory left before Assimp reads the file: one that would not fit is refused with
    // a message and nothing comes in.
    void mdlPastTheMemoryLeftIsRefusedBeforeItIsRead()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("large.mdl"));
        QVERIFY(kztest::writeBytes(path, kztest::mdlBytes(2048, 2048)));
        KZImportFBX reader;
        kzmemory::returnFreeMemory();
        kzmemory::setExtraLimit(kzmemory::residentBytes() + 48 * MB + 12 * MB);
        const bool imported = reader.importFile(path);
        kzmemory::setExtraLimit(0);
        QVERIFY(!imported);
        QVERIFY2(reader.errorString().startsWith(QStringLiteral("large.mdl cannot be imported: not enough memory: "
                                                                "reading it takes about 20 MB, and ")),
                 qPrintable(reader.errorString()));
        QCOMPARE(m_doc->project()->meshes().size(), 0);
        QCOMPARE(m_doc->project()->textureCount(), 0);
    }

private:
    std::unique_ptr<kzscene::Document> m_doc;
};

KZ_TEST(tst_KZModelTextures)
#include "tst_kzmodeltextures.moc"
