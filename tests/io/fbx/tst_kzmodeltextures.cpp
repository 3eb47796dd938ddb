// The textures of imported models: an OBJ export names images that load from its MTL's folder,
// and a texture that does not load is reported by where it was looked for, as missing or as
// unreadable.

#include "kzimagefiles.h"
#include "kzmessagecatcher.h"
#include "kzscenefixture.h"
#include "kztest.h"

#include "io/fbx/kzfbxdocument.h"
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

private:
    std::unique_ptr<kzscene::Document> m_doc;
};

KZ_TEST(tst_KZModelTextures)
#include "tst_kzmodeltextures.moc"
