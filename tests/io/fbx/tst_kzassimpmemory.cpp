// What a read through Assimp holds, counted before Assimp reads the file: grids written by Assimp's
// own exporter in the formats the import hands it, each refused with a message (nothing comes in)
// where the memory left holds three times the file (with the files it names), far less than the
// read takes.

#include "kzscenefixture.h"
#include "kztest.h"

#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "io/fbx/kzfbxassimp.h"
#include "io/fbx/kzimportfbx.h"
#include "scene/kzproject.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUndoStack>

#include <array>
#include <memory>

namespace kzassimpmemory {

constexpr qint64 MB = qint64(1) << 20;

// A grid of side x side quads, each split into two triangles, with normals, written by Assimp's
// exporter (format: its id, as "stlb" or "collada").
bool writeGrid(const QString &path, const char *format, unsigned side)
{
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh *[1]{new aiMesh};
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial *[1]{new aiMaterial};
    aiMesh *mesh = scene->mMeshes[0];
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    const unsigned row = side + 1;
    mesh->mNumVertices = row * row;
    mesh->mVertices = new aiVector3D[row * row];
    mesh->mNormals = new aiVector3D[row * row];
    for (unsigned v = 0; v < row * row; ++v) {
        mesh->mVertices[v] = aiVector3D(float(v % row) * 0.01f, float(v / row) * 0.01f, float(v % 7) * 0.001f);
        mesh->mNormals[v] = aiVector3D(0, 0, 1);
    }
    mesh->mNumFaces = side * side * 2;
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    unsigned f = 0;
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            const unsigned a = y * row + x, b = a + 1, c = a + row + 1, d = a + row;
            for (const auto &corners : {std::array<unsigned, 3>{a, b, c}, std::array<unsigned, 3>{a, c, d}}) {
                aiFace &face = mesh->mFaces[f++];
                face.mNumIndices = 3;
                face.mIndices = new unsigned[3]{corners[0], corners[1], corners[2]};
            }
        }
    Assimp::Exporter exporter;
    return exporter.Export(scene.get(), format, QFile::encodeName(path).toStdString()) == AI_SUCCESS;
}

} // namespace kzassimpmemory

using kzassimpmemory::writeGrid;

class tst_KZAssimpMemory : public QObject
{
    Q_OBJECT
private slots:
    // Each file takes more than three times its size to read (the bench of Assimp's memory
    // measures from 5.7 to 12 times for these): with room for three times its size left, it is
    // refused before Assimp reads it, and the document and its history stay as they were.
    void readPastTheMemoryLeftIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("binary STL") << QStringLiteral("grid.stl") << QByteArray("stlb");
        QTest::newRow("binary STL named in capitals") << QStringLiteral("GRID.STL") << QByteArray("stlb");
        QTest::newRow("binary PLY") << QStringLiteral("grid.ply") << QByteArray("plyb");
        QTest::newRow("OBJ") << QStringLiteral("grid.obj") << QByteArray("obj");
        QTest::newRow("3DS") << QStringLiteral("grid.3ds") << QByteArray("3ds");
        QTest::newRow("COLLADA") << QStringLiteral("grid.dae") << QByteArray("collada");
        QTest::newRow("binary glTF") << QStringLiteral("grid.glb") << QByteArray("glb2");
        // Its buffer is a file of its own, which Assimp reads with it.
        QTest::newRow("glTF with its buffer") << QStringLiteral("grid.gltf") << QByteArray("gltf2");
        // Assimp tells a PLY file by its content whatever its name ends with.
        QTest::newRow("PLY under another name") << QStringLiteral("grid.data") << QByteArray("plyb");
    }
    void readPastTheMemoryLeftIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(name);
        QVERIFY(writeGrid(path, format.constData(), 180));
        qint64 size = 0;  // with the files it names
        for (const QFileInfo &file : QDir(dir.path()).entryInfoList(QDir::Files))
            size += file.size();
        QVERIFY2(size > kzassimpmemory::MB / 2, qPrintable(QString::number(size)));
        kzscene::Document doc(kzscene::Headless);
        doc.addMesh(QStringLiteral("Existing"));
        const int nodesBefore = doc.project()->allNodes().size();
        const int stepsBefore = doc.stack()->count();
        KZImportFBX reader;
        kzmemory::returnFreeMemory();
        kzmemory::setExtraLimit(kzmemory::residentBytes() + 48 * kzassimpmemory::MB + 3 * size);
        const bool imported = reader.importFile(path);
        kzmemory::setExtraLimit(0);
        QVERIFY2(!imported, qPrintable(QStringLiteral("%1 bytes counted as %2").arg(size).arg(KZFbxAssimp::readBytes(path, QFileInfo(path).size()))));
        QVERIFY2(reader.errorString().startsWith(name + QStringLiteral(" cannot be imported: not enough memory: reading it takes about ")),
                 qPrintable(reader.errorString()));
        QCOMPARE(doc.project()->allNodes().size(), nodesBefore);
        QCOMPARE(doc.stack()->count(), stepsBefore);
    }

    // A text STL takes about twice its size, a binary one seven times: the same name counts each
    // at its own; a file no reader knows counts as the costliest format.
    void countsFollowTheContent()
    {
        QTemporaryDir dir;
        const QString text = QDir(dir.path()).filePath(QStringLiteral("text.stl"));
        const QString binary = QDir(dir.path()).filePath(QStringLiteral("binary.stl"));
        QVERIFY(writeGrid(text, "stl", 20));
        QVERIFY(writeGrid(binary, "stlb", 20));
        const qint64 textSize = QFileInfo(text).size(), binarySize = QFileInfo(binary).size();
        QVERIFY(KZFbxAssimp::readBytes(text, textSize) >= 2 * textSize);
        QVERIFY(KZFbxAssimp::readBytes(text, textSize) < 5 * textSize);
        QVERIFY(KZFbxAssimp::readBytes(binary, binarySize) >= 8 * binarySize);
        // Renamed, the text STL is still read as STL (Assimp knows it by its "solid" line).
        const QString renamed = QDir(dir.path()).filePath(QStringLiteral("text.data"));
        QVERIFY(QFile::copy(text, renamed));
        QCOMPARE(KZFbxAssimp::readBytes(renamed, textSize), KZFbxAssimp::readBytes(text, textSize));
        const QString unknown = QDir(dir.path()).filePath(QStringLiteral("noise.data"));
        QFile noise(unknown);
        QVERIFY(noise.open(QIODevice::WriteOnly) && noise.write(QByteArray(4096, '\x7f')) == 4096);
        noise.close();
        QVERIFY(KZFbxAssimp::readBytes(unknown, 4096) >= 16 * 4096);
    }
};

KZ_TEST(tst_KZAssimpMemory)
#include "tst_kzassimpmemory.moc"
