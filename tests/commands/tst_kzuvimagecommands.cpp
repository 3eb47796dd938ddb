#include "kztest.h"
#include "kzscratchfolder.h"
#include "kzscripteddialogs.h"
#include "kzuvcommandfixture.h"

#include "commands/kzuvcommand.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzrecoverycopy.h"
#include "scene/kzsettings.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>

using namespace kzuvfix;

namespace {

// One quad whose UVs span the unit square: (0, 0), (0, 1), (1, 1), (1, 0).
std::unique_ptr<KZMeshNode> unitQuad()
{
    auto mesh = kzmesh::quad();
    for (int c = 0; c < 4; ++c) {
        const zvm::Vector3 p = mesh->vertexPosition(mesh->faceAt(0)->vertexIndices[c]);
        mesh->faceAt(0)->uvs[c] = Vector2(p.x, p.y);
    }
    return mesh;
}

bool isBlack(const QImage &image, int x, int y)
{
    return image.pixel(x, y) == qRgb(0, 0, 0);
}

int nonWhitePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    }
    return n;
}

// A 3 x 1 strip of quads in the z = 0 plane around the UV view's centre (50, 50): quad f covers
// x 40 + 10 f .. 50 + 10 f, y 45 .. 55.
std::unique_ptr<KZMeshNode> bakeStrip()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 4; ++i)
            mesh->appendVertex({40.0f + 10.0f * i, 45.0f + 10.0f * j, 0.0f});
    }
    for (int f = 0; f < 3; ++f) {
        kzmesh::addFace(*mesh, {f, f + 4, f + 5, f + 1});
        for (int c = 0; c < 4; ++c)
            mesh->faceAt(f)->uvs[c] = Vector2(0.1f * c, 0.2f);
    }
    return mesh;
}

} // namespace

// The layout image (clipboard and file) and "Bake UV" from the views of the dual layout.
class tst_KZUVImageCommands : public QObject
{
    Q_OBJECT
private slots:
    // The image side follows the setting, clamped to 1 .. 16384; the unit square's v = 0 edge
    // runs along the top row and its u = 0 edge down the left column.
    void clipboardImageOfTheUnitSquare()
    {
        UVScene s;
        s.add(unitQuad());
        s.doc.settings->maxTextureSize = 256;
        const int steps = s.steps();
        s.run("UVComClipImage");
        const QImage image = QGuiApplication::clipboard()->image();
        QCOMPARE(image.size(), QSize(256, 256));
        for (int i = 0; i < 256; i += 15) {
            QVERIFY2(isBlack(image, i, 0), qPrintable(QString::number(i)));
            QVERIFY2(isBlack(image, 0, i), qPrintable(QString::number(i)));
        }
        QCOMPARE(image.pixel(128, 128), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(128, 250), qRgb(255, 255, 255));
        QCOMPARE(s.steps(), steps);

        QCOMPARE(KZUVCommand::layoutImage(0).isNull(), true);
        s.doc.settings->maxTextureSize = 100000;
        QCOMPARE(KZUVCommand::layoutImageSide(), 16384);
        s.doc.settings->maxTextureSize = -5;
        QCOMPARE(KZUVCommand::layoutImageSide(), 1);
    }

    // Without a selected mesh the image is plain white.
    void noSelectedMeshGivesAWhiteImage()
    {
        UVScene s;
        KZMeshNode *mesh = s.add(unitQuad());
        mesh->setSelected(false);
        s.doc.settings->maxTextureSize = 64;
        s.run("UVComClipImage");
        const QImage image = QGuiApplication::clipboard()->image();
        QCOMPARE(image.size(), QSize(64, 64));
        QCOMPARE(nonWhitePixels(image), 0);
    }

    // The file's format follows the name's suffix.
    void fileFormatFollowsTheSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << "layout.png" << QByteArray("png");
        QTest::newRow("bmp") << "layout.bmp" << QByteArray("bmp");
        QTest::newRow("jpg") << "layout.jpg" << QByteArray("jpeg");
    }
    void fileFormatFollowsTheSuffix()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        kztest::ScratchFolder folder;
        UVScene s;
        s.add(unitQuad());
        s.doc.settings->maxTextureSize = 128;
        KZScriptedDialogs dialogs;
        dialogs.fileNames << folder.filePath(name);
        const int steps = s.steps();
        s.run("UVComExportImage");
        QCOMPARE(dialogs.asked, QStringList{QStringLiteral("save: Export Image")});
        QCOMPARE(dialogs.fileDialogFilters.value(0), QStringLiteral("Images(*.png *.bmp *.jpg)"));
        QCOMPARE(dialogs.defaultSuffixes.value(0), QStringLiteral("png"));
        QImageReader reader(folder.filePath(name));
        QCOMPARE(reader.format(), format);
        QCOMPARE(reader.size(), QSize(128, 128));
        QCOMPARE(s.steps(), steps);
    }

    // No name: nothing is drawn or written. A folder that cannot be written: the level-1 message
    // with the name, and the file in its way stays as it was.
    void failedOrCancelledSaves()
    {
        kztest::ScratchFolder folder;
        UVScene s;
        s.add(unitQuad());
        KZScriptedDialogs dialogs;
        s.run("UVComExportImage");
        // The window's recovery slot keeps its lock file in the folder; nothing else is there.
        QStringList written = QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
        written.erase(std::remove_if(written.begin(), written.end(), kzrecovery::isRecoveryName), written.end());
        QCOMPARE(written, QStringList());

        QFile blocker(folder.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("keep");
        blocker.close();
        const QString target = folder.filePath(QStringLiteral("blocker/layout.png"));
        dialogs.fileNames << target;
        s.run("UVComExportImage");
        QCOMPARE(s.doc.status(), QStringLiteral("Image could not be saved: ") + target);
        QVERIFY(blocker.open(QIODevice::ReadOnly));
        QCOMPARE(blocker.readAll(), QByteArray("keep"));
        blocker.close();

        // A name whose format no writer knows: the existing file keeps its bytes.
        QFile existing(folder.filePath(QStringLiteral("layout.xyz")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
        existing.close();
        dialogs.fileNames << existing.fileName();
        s.run("UVComExportImage");
        QCOMPARE(s.doc.status(), QStringLiteral("Image could not be saved: ") + existing.fileName());
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("keep"));
    }

    // "Bake UV" stops silently outside the dual layout, without a current mesh and on a locked
    // mesh, and with the notice when no face is selected.
    void bakeGuards_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("notice");
        QTest::newRow("single layout") << "single" << "";
        QTest::newRow("quad layout") << "quad" << "";
        QTest::newRow("no current node") << "none" << "";
        QTest::newRow("locked") << "locked" << "";
        QTest::newRow("no selected face") << "unselected" << "Face Selection not found.";
    }
    void bakeGuards()
    {
        QFETCH(QString, setup);
        QFETCH(QString, notice);
        UVScene s;
        KZMeshNode *mesh = s.add(bakeStrip());
        s.doc.window->viewBox()->setViewLayout(setup == QLatin1String("single") ? 0
                                               : setup == QLatin1String("quad") ? 2 : 1);
        s.doc.solution()->setCurrentNode(setup == QLatin1String("none") ? nullptr : mesh);
        if (setup != QLatin1String("unselected"))
            mesh->setFaceFlags(1, KZFace::Selected);
        if (setup == QLatin1String("locked"))
            mesh->setLocked(true);
        const QString before = kzselfix::snapshot(mesh);
        const int steps = s.steps();
        s.run("UVComBakeUV");
        QCOMPARE(s.notices().value(0), notice.isEmpty() ? QString() : notice);
        QCOMPARE(s.steps(), steps);
        QCOMPARE(kzselfix::snapshot(mesh), before);
    }

    // With UV cameras on both views (same height and ortho scale), a point (x, y) seen in view 2
    // lands in view 1 at the UV view centre (50, 50) plus its offset from that centre scaled by
    // w2 / w1 (an orthographic picture's scale follows the view's width), so its UV is
    // (0.5, 0.5) + 0.01 (w2 / w1) ((x, y) - (50, 50)). Only the selected faces change; one undo
    // brings their UVs back.
    void bakeMapsViewTwoIntoViewOne_data()
    {
        QTest::addColumn<int>("w1");
        QTest::addColumn<int>("w2");
        QTest::newRow("equal widths") << 200 << 200;
        QTest::newRow("view 2 twice as wide") << 200 << 400;
        QTest::newRow("view 2 narrower") << 300 << 150;
    }
    void bakeMapsViewTwoIntoViewOne()
    {
        QFETCH(int, w1);
        QFETCH(int, w2);
        UVScene s;
        KZMeshNode *mesh = s.add(bakeStrip());
        s.doc.window->viewBox()->setViewLayout(1);
        KZOpenGLContainer *views = s.doc.window->viewBox()->container();
        KZCameraNode *const shown[2] = {views->widget(1)->camera(), views->widget(2)->camera()};
        KZCameraNode first(KZCameraNode::UV);
        KZCameraNode second(KZCameraNode::UV);
        views->widget(1)->setCamera(&first);
        views->widget(2)->setCamera(&second);
        first.setViewportSize(w1, 120);
        second.setViewportSize(w2, 120);
        first.updateMatrices();
        second.updateMatrices();
        s.doc.solution()->setCurrentNode(mesh);
        mesh->setFaceFlags(0, KZFace::Selected);
        mesh->setFaceFlags(2, KZFace::Selected);
        const QString before = kzselfix::snapshot(mesh);
        const Vector2 untouched[4] = {mesh->faceAt(1)->uvs[0], mesh->faceAt(1)->uvs[1], mesh->faceAt(1)->uvs[2],
                                      mesh->faceAt(1)->uvs[3]};
        const int steps = s.steps();
        s.run("UVComBakeUV");
        QCOMPARE(s.steps(), steps + 1);
        QCOMPARE(s.lastStep(), QStringLiteral("Bake UV"));
        const float k = float(w2) / float(w1);
        for (int f : {0, 2}) {
            const KZFace *face = mesh->faceAt(f);
            for (int c = 0; c < 4; ++c) {
                const zvm::Vector3 p = mesh->vertexPosition(face->vertexIndices[c]);
                const Vector2 expected(0.5f + 0.01f * k * (p.x - 50.0f), 0.5f + 0.01f * k * (p.y - 50.0f));
                QVERIFY2((face->uvs[c] - expected).length() < 1e-4f,
                         qPrintable(QStringLiteral("%1:%2 at %3, %4 for %5, %6").arg(f).arg(c).arg(face->uvs[c].x)
                                        .arg(face->uvs[c].y).arg(expected.x).arg(expected.y)));
            }
        }
        for (int c = 0; c < 4; ++c)
            QCOMPARE(mesh->faceAt(1)->uvs[c], untouched[c]);
        s.undo();
        QCOMPARE(kzselfix::snapshot(mesh), before);
        views->widget(1)->setCamera(shown[0]);
        views->widget(2)->setCamera(shown[1]);
    }
    // Through a perspective camera on view 2, a face with a corner behind the eye keeps its UVs;
    // a face in front of it is baked.
    void bakeKeepsFacesBehindTheCamera()
    {
        UVScene s;
        KZMeshNode *mesh = s.add(bakeStrip());
        s.doc.window->viewBox()->setViewLayout(1);
        KZOpenGLContainer *views = s.doc.window->viewBox()->container();
        KZCameraNode *const shown[2] = {views->widget(1)->camera(), views->widget(2)->camera()};
        KZCameraNode first(KZCameraNode::UV);
        KZCameraNode second(KZCameraNode::Perspective);
        views->widget(1)->setCamera(&first);
        views->widget(2)->setCamera(&second);
        first.setViewportSize(200, 120);
        second.setViewportSize(200, 120);
        first.updateMatrices();
        second.updateMatrices();
        // The strip shrunk around the perspective camera's target, vertex 0 moved behind its eye.
        const zvm::Vector3 target = second.target();
        const zvm::Vector3 eye = second.eyePosition();
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            const zvm::Vector3 p = mesh->vertexPosition(v);
            mesh->vertexAt(v)->position = target + (p - zvm::Vector3(60.0f, 50.0f, 0.0f)) * 0.01f;
        }
        mesh->vertexAt(0)->position = eye + (eye - target) * 0.5f;
        s.doc.solution()->setCurrentNode(mesh);
        mesh->setFaceFlags(0, KZFace::Selected);
        mesh->setFaceFlags(1, KZFace::Selected);
        const Vector2 behind[4] = {mesh->faceAt(0)->uvs[0], mesh->faceAt(0)->uvs[1], mesh->faceAt(0)->uvs[2],
                                   mesh->faceAt(0)->uvs[3]};
        const Vector2 front = mesh->faceAt(1)->uvs[0];
        s.run("UVComBakeUV");
        QCOMPARE(s.lastStep(), QStringLiteral("Bake UV"));
        for (int c = 0; c < 4; ++c)
            QCOMPARE(mesh->faceAt(0)->uvs[c], behind[c]);
        QVERIFY((mesh->faceAt(1)->uvs[0] - front).length() > 1e-3f);
        for (int c = 0; c < 4; ++c)
            QVERIFY(std::isfinite(mesh->faceAt(1)->uvs[c].x) && std::isfinite(mesh->faceAt(1)->uvs[c].y));
        views->widget(1)->setCamera(shown[0]);
        views->widget(2)->setCamera(shown[1]);
    }
};

KZ_TEST(tst_KZUVImageCommands)
#include "tst_kzuvimagecommands.moc"
