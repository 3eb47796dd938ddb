#include "kztest.h"

#include "shell/kzstartup.h"
#include "kzscenefixture.h"
#include "pixeltestutil.h"
#include "mesh/kzmeshrecords.h"
#include "primitives/kzprimspherenode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "scene/kzcameranode.h"
#include "scene/kzenvironment.h"
#include "tools/kztool.h"

#include <QDir>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>
#include <cmath>

namespace {

using zvm::Vector3;

using pixeltest::channelDistance;
using pixeltest::nearestAround;

QColor offset(const QColor &c, float d)
{
    return QColor::fromRgbF(qBound(0.0, c.redF() + d, 1.0), qBound(0.0, c.greenF() + d, 1.0),
                            qBound(0.0, c.blueF() + d, 1.0));
}

QPointF pixel(const KZCameraNode *camera, const Vector3 &world)
{
    const Vector3 p = camera->project(world);
    return {p.x, p.y};
}

// The cube of half size h centred at (0, lift, 0) with its six outward quads, face centres and
// normals in face order.
KZMeshNode *buildCube(KZMeshNode *mesh, float h, float lift, QVector<Vector3> &centres, QVector<Vector3> &normals)
{
    for (int i = 0; i < 8; ++i)
        mesh->appendVertex({(i & 1) ? h : -h, ((i & 2) ? h : -h) + lift, (i & 4) ? h : -h});
    const qint32 faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
    const Vector3 n[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    for (int f = 0; f < 6; ++f) {
        mesh->appendFace(4, faces[f]);
        for (int c = 0; c < 4; ++c)
            mesh->faceAt(f)->colors[c] = {0.0f, 0.0f, 0.0f, 1.0f};
        centres << n[f] * h + Vector3(0.0f, lift, 0.0f);
        normals << n[f];
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
    return mesh;
}

// Makes the default surface format that of a GL mode (0 2.1 compatibility, 2 4.0 core) without
// multisampling; returns the format it replaces.
QSurfaceFormat useGlMode(int mode)
{
    const QSurfaceFormat previous = QSurfaceFormat::defaultFormat();
    KZSettings format;
    format.glCore = mode;
    format.glSamples = 0;
    QSurfaceFormat::setDefaultFormat(startupSurfaceFormat(format, false));
    return previous;
}

} // namespace

class tst_KZDrawPasses : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        delete KZRenderer::instance();
        KZRenderer::setFailureNotifier(nullptr);
    }

    // A shaded cube with edges, points, a selected face, the grid and the gradient background, in
    // the first view of the main window; the picture is kept as a test artefact.
    void shadedCubePicture_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("2.1 compatibility") << 0;
        QTest::newRow("4.0 core") << 2;
    }
    void shadedCubePicture()
    {
        QFETCH(int, mode);
        KZRenderer::setFailureNotifier([](const QString &) {});
        const QSurfaceFormat previous = useGlMode(mode);
        kzscene::Document doc;
        KZSettings *settings = KZSettings::instance();
        settings->glSamples = 0;
        settings->gradBG = 2;
        settings->faceBlendRatio = 0.6f;
        settings->pointSize = 7.0f;
        settings->setDisplayColor(2, QColor(0, 0, 255));    // grid
        settings->setDisplayColor(9, QColor(255, 0, 255));  // edges of a selected mesh
        settings->setDisplayColor(13, QColor(255, 255, 0)); // points
        settings->setDisplayColor(14, QColor(255, 255, 0)); // points of the current mesh (the cube)
        settings->setDisplayColor(20, QColor(255, 0, 0));   // selected face
        settings->setDisplayColor(22, QColor(0, 255, 0));   // edges of the selected face

        QVector<Vector3> centres;
        QVector<Vector3> normals;
        KZMeshNode *mesh = buildCube(doc.addMesh(QStringLiteral("Cube")), 50.0f, 60.0f, centres, normals);
        // The cube floats above the grid, so no grid line lies in front of its faces.
        mesh->setSelected(true);  // its edges and points are drawn

        doc.window->resize(900, 700);
        doc.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(doc.window.get()));
        KZOpenGLWidget *view = doc.window->viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        KZCameraNode *camera = view->camera();
        QCOMPARE(camera->viewType(), int(KZCameraNode::Perspective));

        // The face turned most towards the eye is selected; the next one stays plain.
        view->grabFramebuffer();
        const Vector3 eye = camera->eyePosition();
        QVector<int> order = {0, 1, 2, 3, 4, 5};
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return (eye - centres[a]).dot(normals[a]) > (eye - centres[b]).dot(normals[b]);
        });
        const int selected = order[0];
        const int plain = order[1];
        mesh->setFaceFlags(selected, KZFace::Selected);

        const QImage image = view->grabFramebuffer();
        QSurfaceFormat::setDefaultFormat(previous);
        QCOMPARE(view->context()->format().profile() == QSurfaceFormat::CoreProfile, mode == 2);
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artefacts");
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/shaded_cube_mode%1.png").arg(mode);
        QVERIFY(image.save(path));
        qInfo().noquote() << "picture saved to" << path;
        const qreal ratio = view->devicePixelRatio();
        const auto at = [&](const Vector3 &world) { return pixel(camera, world) * ratio; };

        // The selected face carries the red tint over its shading; the plain face is shaded grey.
        const QColor selectedFace = image.pixelColor(at(centres[selected]).toPoint());
        const QColor plainFace = image.pixelColor(at(centres[plain]).toPoint());
        QVERIFY2(selectedFace.redF() > selectedFace.greenF() + 0.3, qPrintable(selectedFace.name()));
        QVERIFY2(qAbs(plainFace.redF() - plainFace.greenF()) < 0.05 && plainFace.greenF() > 0.1,
                 qPrintable(plainFace.name()));

        // Points at the corners, edges along the sides.
        int nearest = 0;
        for (int v = 1; v < 8; ++v) {
            if ((mesh->vertexAt(v)->position - eye).length() < (mesh->vertexAt(nearest)->position - eye).length())
                nearest = v;
        }
        const QColor point = nearestAround(image, at(mesh->vertexAt(nearest)->position), QColor(255, 255, 0), 1);
        QVERIFY2(channelDistance(point, QColor(255, 255, 0)) < 0.05, qPrintable(point.name()));
        // Edges: the side the plain face shares with the selected one in the selected-face edge
        // colour, the plain face's opposite side in the edge colour of a selected mesh.
        const KZFace *plainRecord = mesh->faceAt(plain);
        const KZFace *selectedRecord = mesh->faceAt(selected);
        const auto inSelected = [&](qint32 v) {
            return std::find(selectedRecord->vertexIndices, selectedRecord->vertexIndices + 4, v)
                   != selectedRecord->vertexIndices + 4;
        };
        for (int c = 0; c < 4; ++c) {
            const qint32 v0 = plainRecord->vertexIndices[c];
            const qint32 v1 = plainRecord->vertexIndices[(c + 1) % 4];
            if (inSelected(v0) != inSelected(v1))
                continue;
            const QColor wanted = inSelected(v0) ? QColor(0, 255, 0) : QColor(255, 0, 255);
            const Vector3 middle = (mesh->vertexAt(v0)->position + mesh->vertexAt(v1)->position) * 0.5f;
            const QColor edge = nearestAround(image, at(middle), wanted, 2);
            QVERIFY2(channelDistance(edge, wanted) < 0.1, qPrintable(edge.name()));
        }

        // The grid: a crossing of its lines in the lower quarter of the view, below the cube.
        QPointF crossing(-1, -1);
        for (int i = -8; i <= 8 && crossing.x() < 0; ++i) {
            for (int j = -8; j <= 8; ++j) {
                const QPointF p = at({25.0f * i, 0.0f, 25.0f * j});
                if (i != 0 && j != 0 && image.rect().adjusted(5, 5, -5, -5).contains(p.toPoint())
                    && p.y() > 0.75 * image.height()) {
                    crossing = p;
                    break;
                }
            }
        }
        QVERIFY(crossing.x() >= 0);
        const QColor grid = nearestAround(image, crossing, QColor(0, 0, 255), 2);
        QVERIFY2(channelDistance(grid, QColor(0, 0, 255)) < 0.1, qPrintable(grid.name()));

        // The gradient background ("GL/GradBG" 2): lighter at the bottom, darker at the top.
        const QColor background = settings->displayColor(0);
        const float t = camera->rotation().x / 180.0f;
        const QColor top = image.pixelColor(image.width() / 2, 2);
        const QColor bottom = image.pixelColor(2, image.height() - 3);
        QVERIFY2(channelDistance(top, offset(background, qBound(-0.15f, -0.35f - t, 0.0f))) < 0.03,
                 qPrintable(top.name()));
        QVERIFY2(channelDistance(bottom, offset(background, qBound(0.0f, 0.15f - t, 0.2f))) < 0.03,
                 qPrintable(bottom.name()));

        view->makeCurrent();
        QCOMPARE(view->context()->functions()->glGetError(), GLenum(GL_NO_ERROR));
        view->doneCurrent();
    }

    // The light the document starts with: a sphere drawn by the shaded pass is bright on its lit
    // side and clearly darker on the far side, not one flat colour.
    void defaultLightShadesASphere_data() { shadedCubePicture_data(); }
    void defaultLightShadesASphere()
    {
        QFETCH(int, mode);
        KZRenderer::setFailureNotifier([](const QString &) {});
        const QSurfaceFormat previous = useGlMode(mode);
        kzscene::Document doc;
        KZSettings *settings = KZSettings::instance();
        settings->glSamples = 0;
        settings->gradBG = 0;
        auto *sphere = new KZPrimSphereNode;
        doc.project()->addNode(sphere);
        sphere->setSelected(false);  // no edges or points over the shading

        doc.window->resize(900, 700);
        doc.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(doc.window.get()));
        KZOpenGLWidget *view = doc.window->viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        view->camera()->viewOptions()->showGrid = false;
        const QImage image = view->grabFramebuffer();
        QSurfaceFormat::setDefaultFormat(previous);
        QCOMPARE(view->context()->format().profile() == QSurfaceFormat::CoreProfile, mode == 2);

        const qreal ratio = view->devicePixelRatio();
        const KZMeshNode *shape = sphere->outputMesh();
        QVERIFY(shape && shape->vertexCount() > 0);
        const QPointF centre = pixel(view->camera(), Vector3(0.0f, 0.0f, 0.0f)) * ratio;
        qreal radius = 0.0;
        for (int v = 0; v < shape->vertexCount(); ++v) {
            const QPointF p = pixel(view->camera(), shape->vertexPosition(v)) * ratio;
            radius = qMax(radius, std::hypot(p.x() - centre.x(), p.y() - centre.y()));
        }
        QVERIFY(radius > 20.0);
        // Brightness at eight points half-way to the rim, and at the centre.
        const auto brightness = [&image](const QPointF &p) { return image.pixelColor(p.toPoint()).valueF(); };
        qreal brightest = 0.0;
        qreal darkest = 1.0;
        int lit = 0;
        int far = 0;
        for (int k = 0; k < 8; ++k) {
            const qreal angle = k * M_PI / 4.0;
            const qreal b = brightness(centre + QPointF(std::cos(angle), std::sin(angle)) * radius * 0.6);
            if (b > brightest) {
                brightest = b;
                lit = k;
            }
            if (b < darkest) {
                darkest = b;
                far = k;
            }
        }
        QVERIFY2(brightest - darkest > 0.08, qPrintable(QStringLiteral("%1 .. %2").arg(darkest).arg(brightest)));
        // The darkest point lies on the other side from the brightest one.
        QVERIFY2(qAbs(((far - lit) % 8 + 8) % 8 - 4) <= 1, qPrintable(QStringLiteral("%1 %2").arg(lit).arg(far)));
        QVERIFY(brightness(centre) > 0.3);
        const QColor background = settings->displayColor(0);
        QVERIFY(channelDistance(image.pixelColor(centre.toPoint()), background) > 0.05);
    }

    // "GL/GradBG" with the camera level (pitch 0): the background's bottom and top offsets.
    void gradientBackground_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("bottom");
        QTest::addColumn<float>("top");
        QTest::newRow("flat") << 0 << 0.0f << 0.0f;
        QTest::newRow("gradient 1") << 1 << -0.15f << 0.3f;
        QTest::newRow("gradient 2") << 2 << 0.15f << -0.15f;
    }
    void gradientBackground()
    {
        QFETCH(int, mode);
        QFETCH(float, bottom);
        QFETCH(float, top);
        KZRenderer::setFailureNotifier([](const QString &) {});
        kzscene::Document doc;
        KZSettings *settings = KZSettings::instance();
        settings->glSamples = 0;
        settings->gradBG = mode;
        doc.window->resize(900, 700);
        doc.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(doc.window.get()));
        KZOpenGLWidget *view = doc.window->viewBox()->container()->mainView();
        view->camera()->viewOptions()->showGrid = false;
        const zvm::Vector3 rotation = view->camera()->rotation();
        view->camera()->setRotation({0.0f, rotation.y, rotation.z});
        const QImage image = view->grabFramebuffer();
        const QColor background = settings->displayColor(view->isActive() ? 0 : 1);
        const QColor low = image.pixelColor(2, image.height() - 3);
        const QColor high = image.pixelColor(image.width() / 2, 2);
        QVERIFY2(channelDistance(low, offset(background, bottom)) < 0.03, qPrintable(low.name()));
        QVERIFY2(channelDistance(high, offset(background, top)) < 0.03, qPrintable(high.name()));
    }

    // The current tool's overlays: a gizmo drawn as lines in its edge colour, a hidden gizmo not
    // at all, and a screen overlay placed in view pixels.
    void toolOverlays()
    {
        KZRenderer::setFailureNotifier([](const QString &) {});
        kzscene::Document doc;
        KZSettings::instance()->glSamples = 0;
        KZSettings::instance()->gradBG = 0;
        const auto lineMesh = [](const Vector3 &a, const Vector3 &b, const zvm::Vector4 &colour, bool visible) {
            auto mesh = std::make_unique<KZMeshNode>();
            mesh->appendVertex(a);
            mesh->appendVertex(b);
            const qint32 corners[2] = {0, 1};
            mesh->appendFace(2, corners);
            mesh->setOverlayDrawMask(0x2);
            mesh->setOverrideColor(2, colour);
            mesh->setDirty(KZMeshNode::DirtyAll);
            mesh->setVisible(visible);
            return mesh;
        };
        auto gizmo = lineMesh({-100, 0, 0}, {100, 0, 0}, {1, 0, 1, 1}, true);
        auto hidden = lineMesh({0, -100, 0}, {0, 100, 0}, {1, 1, 0, 1}, false);
        auto screen = lineMesh({10, 300, 0}, {200, 300, 0}, {0, 1, 1, 1}, true);
        KZTool tool;
        tool.addGizmo(gizmo.get());
        tool.addGizmo(hidden.get());
        tool.addScreenOverlay(screen.get());
        doc.solution()->setCurrentTool(&tool);

        doc.window->resize(900, 700);
        doc.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(doc.window.get()));
        KZOpenGLWidget *view = doc.window->viewBox()->container()->mainView();
        view->camera()->viewOptions()->showGrid = false;
        const QImage image = view->grabFramebuffer();
        const auto at = [&](const Vector3 &world) { return pixel(view->camera(), world) * view->devicePixelRatio(); };
        const QColor line = nearestAround(image, at({60, 0, 0}), QColor(255, 0, 255), 2);
        QVERIFY2(channelDistance(line, QColor(255, 0, 255)) < 0.05, qPrintable(line.name()));
        const QColor none = nearestAround(image, at({0, 60, 0}), QColor(255, 255, 0), 2);
        QVERIFY2(channelDistance(none, QColor(255, 255, 0)) > 0.3, qPrintable(none.name()));
        const qreal ratio = view->devicePixelRatio();
        const QColor overlay = nearestAround(image, QPointF(100, 300) * ratio, QColor(0, 255, 255), 2);
        QVERIFY2(channelDistance(overlay, QColor(0, 255, 255)) < 0.05, qPrintable(overlay.name()));

        doc.solution()->setCurrentTool(nullptr);
        view->makeCurrent();
        gizmo.reset();
        hidden.reset();
        screen.reset();
        view->doneCurrent();
    }
};

KZ_TEST(tst_KZDrawPasses)
#include "tst_kzdrawpasses.moc"
