// The FBX import over the layer's mutation corpus: every truncated, flipped or length-corrupted
// copy of the rich binary and ASCII files either imports whole or is refused with a message and
// leaves the scene and the undo history as they were (the sanitizer lane runs this class too).

#include "kzfbxfixture.h"
#include "kzscenefixture.h"
#include "kztest.h"

#include "io/fbx/kzimportfbx.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

class tst_KZImportFBXUntrusted : public QObject
{
    Q_OBJECT
private slots:
    void mutations_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::newRow("binary 7.4") << kzfbxtest::richFile(true, 7400);
        QTest::newRow("binary 7.5") << kzfbxtest::richFile(true, 7500);
        QTest::newRow("ascii") << kzfbxtest::richFile(false, 7400);
    }
    void mutations()
    {
        QFETCH(QByteArray, original);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mutated.fbx"));
        int imported = 0, refused = 0;
        auto importBytes = [&](const QByteArray &bytes, const char *kind) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
            file.close();
            kzscene::Document doc(kzscene::Headless);
            doc.addMesh(QStringLiteral("Existing"));
            const int nodesBefore = doc.project()->allNodes().size();
            const int stepsBefore = doc.stack()->count();
            KZImportFBX reader;
            if (reader.importFile(path)) {
                ++imported;
                // A complete import: every mesh's faces name its own vertices.
                for (KZMeshNode *mesh : doc.project()->meshes())
                    for (int f = 0; f < mesh->faceCount(); ++f)
                        for (int c = 0; c < mesh->faceAt(f)->cornerCount; ++c) {
                            const qint32 v = mesh->faceAt(f)->vertexIndices[c];
                            QVERIFY2(v >= 0 && v < mesh->vertexCount(), kind);
                        }
                QCOMPARE(doc.stack()->count(), 0);
            } else {
                ++refused;
                QVERIFY2(!reader.errorString().isEmpty(), kind);
                QCOMPARE(doc.project()->allNodes().size(), nodesBefore);
                QCOMPARE(doc.stack()->count(), stepsBefore);
            }
        };
        importBytes(original, "original");
        QCOMPARE(imported, 1);
        // A quarter of the layer's corpus: each import builds a scene.
        kzfbxtest::forEachMutation(original, 4, importBytes);
        qInfo("%d imported, %d refused", imported, refused);
        QVERIFY(refused > 0);
    }

    // A file of about a megabyte whose one compressed array would inflate to a gigabyte is refused
    // at once, before the array is allocated, with a message; the scene and its history stay.
    void compressedGigabyteIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gigabyte.fbx"));
        const QByteArray bytes = kzfbxtest::zeroArrayFile(1024);
        QVERIFY(bytes.size() < 2 << 20);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();
        kzscene::Document doc(kzscene::Headless);
        doc.addMesh(QStringLiteral("Existing"));
        const int nodesBefore = doc.project()->allNodes().size();
        const int stepsBefore = doc.stack()->count();
        QVERIFY(stepsBefore > 0);
        KZImportFBX reader;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!reader.importFile(path));
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(reader.errorString().contains(QStringLiteral("more than the file can hold")),
                 qPrintable(reader.errorString()));
        QCOMPARE(doc.project()->allNodes().size(), nodesBefore);
        QCOMPARE(doc.stack()->count(), stepsBefore);
    }
};

KZ_TEST(tst_KZImportFBXUntrusted)
#include "tst_kzimportfbxuntrusted.moc"
