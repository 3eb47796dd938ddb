#include "kztest.h"

#include "gltestutil.h"
#include "kzmaterialfixture.h"
#include "kznear.h"
#include "kzscenefixture.h"
#include "pixeltestutil.h"
#include "shell/kzstartup.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodanchornode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/kzrenderermesh.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagnormal.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzblueprint.h"
#include "scene/kzcameranode.h"
#include "scene/kzenvironment.h"
#include "tools/kztool.h"
#include "undo/kzbonecommands.h"
#include "commands/kzbonemmdtemplate.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWidget>

#include <algorithm>
#include <cmath>

// The scene passes of a painted view, sampled by pixels: blueprints, outlines, front-mode
// refills, the normals of the normal tool and the UV view's texture, edges and points.
namespace {

using zvm::Vector3;

using pixeltest::channelDistance;
using pixeltest::nearestAround;

bool nearColour(const QColor &a, const QColor &b, float tolerance = 0.05f)
{
    return channelDistance(a, b) < tolerance;
}

// A tool standing for one of the built-in tools by its id.
class IdTool : public KZTool
{
public:
    explicit IdTool(int id) { setToolId(id); }
};

// The cube of half size h centred at the origin, six quads wound clockwise seen from outside
// (the modeller's front side).
KZMeshNode *buildCube(KZMeshNode *mesh, float h)
{
    for (int i = 0; i < 8; ++i)
        mesh->appendVertex({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
    const qint32 faces[6][4] = {{1, 3, 2, 0}, {6, 7, 5, 4}, {2, 6, 4, 0}, {5, 7, 3, 1}, {4, 5, 1, 0}, {3, 7, 6, 2}};
    for (const auto &corners : faces) {
        const int f = mesh->appendFace(4, corners);
        for (int c = 0; c < 4; ++c)
            mesh->faceAt(f)->colors[c] = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
    return mesh;
}

// The face of the cube turned most towards the eye.
int facingFace(const KZMeshNode *mesh, const Vector3 &eye)
{
    int best = 0;
    float bestDot = -1e30f;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        Vector3 centre;
        for (int c = 0; c < 4; ++c)
            centre = centre + mesh->vertexAt(face->vertexIndices[c])->position * 0.25f;
        const float d = (eye - centre).dot(face->normals[0]);
        if (d > bestDot) {
            bestDot = d;
            best = f;
        }
    }
    return best;
}

// The bone bodies' material ("BoneGreen") made plain red, so that they stand out.
bool paintBonesRed(KZProject *project)
{
    auto *material = static_cast<KZBasicShaderNode *>(project->shader(-6));
    if (!material || material->nodeType() != N_BASICSHADER)
        return false;
    material->diffuse = QColor(255, 0, 0);
    material->ambient = QColor(64, 0, 0);
    return true;
}

} // namespace

class tst_KZScenePasses : public QObject
{
    Q_OBJECT

    // The default surface format of a GL mode (0 2.1 compatibility, 2 4.0 core) while it lives.
    struct SurfaceFormat
    {
        explicit SurfaceFormat(int mode)
            : previous(QSurfaceFormat::defaultFormat())
        {
            KZSettings format;
            format.glCore = mode;
            format.glSamples = 0;
            QSurfaceFormat::setDefaultFormat(startupSurfaceFormat(format, false));
        }
        ~SurfaceFormat() { QSurfaceFormat::setDefaultFormat(previous); }
        QSurfaceFormat previous;
    };

    // A document whose main window, made in the GL mode, shows its views with a flat background
    // and no grid.
    struct Scene
    {
        explicit Scene(int mode)
            : format(mode)
        {
            KZRenderer::setFailureNotifier([](const QString &) {});
            KZSettings *settings = KZSettings::instance();
            settings->glSamples = 0;
            settings->gradBG = 0;
        }
        ~Scene()
        {
            doc.solution()->setCurrentTool(nullptr);
            KZRenderer::setFailureNotifier(nullptr);
        }
        // Shows the window in the layout and returns its view i with the grid hidden.
        KZOpenGLWidget *show(int layout, int i)
        {
            doc.window->resize(900, 700);
            doc.window->show();
            if (!QTest::qWaitForWindowExposed(doc.window.get()))
                return nullptr;
            doc.window->viewBox()->setViewLayout(layout);
            KZOpenGLWidget *view = doc.window->viewBox()->container()->widget(i);
            if (!view || !view->camera())
                return nullptr;
            view->camera()->viewOptions()->showGrid = false;
            return view;
        }
        QColor background(KZOpenGLWidget *view) const
        {
            return KZSettings::instance()->displayColor(view->isActive() ? 0 : 1);
        }
        QPointF at(KZOpenGLWidget *view, const Vector3 &world) const
        {
            const Vector3 p = view->camera()->project(world);
            return QPointF(p.x, p.y) * view->devicePixelRatio();
        }

        SurfaceFormat format;  // before the window
        kzscene::Document doc;
        QWidget panel;  // parents the material and texture tiles
    };

    // A skeleton of the document filled with the standard humanoid bones, as "Inset MMD Bone" does.
    static KZBoneContainer *addStandardSkeleton(Scene &scene)
    {
        auto *skeleton = new KZBoneContainer;
        scene.doc.project()->addNode(skeleton);
        KZSolution *solution = scene.doc.solution();
        solution->beginMacro(QStringLiteral("Inset MMD Bone"));
        {
            KZBoneMMDTemplate bones;
            bones.insertBones(skeleton);
        }
        solution->endMacro();
        return skeleton;
    }

private slots:
    void cleanup() { delete KZRenderer::instance(); }

    // A 200 x 100 blueprint at scale 1 spans 100 x 50 units around its place, in the plane
    // z = 0 (projection 0) or facing the camera (projection 1), blended by its mode; behind the
    // model (draw order 0) it never hides a face, in front (1) it does.
    void blueprint_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("projection");
        QTest::addColumn<int>("blend");
        QTest::addColumn<float>("opacity");
        QTest::addColumn<int>("order");
        for (int mode : {0, 2}) {
            const QByteArray m = mode == 2 ? " (core)" : " (2.1)";
            QTest::newRow("normal, behind" + m) << mode << 0 << 0 << 1.0f << 0;
            QTest::newRow("normal, in front" + m) << mode << 0 << 0 << 1.0f << 1;
            QTest::newRow("half opaque" + m) << mode << 0 << 0 << 0.5f << 0;
            QTest::newRow("additive" + m) << mode << 0 << 1 << 1.0f << 0;
            QTest::newRow("multiply" + m) << mode << 0 << 2 << 0.5f << 0;
            QTest::newRow("facing the camera, behind" + m) << mode << 1 << 0 << 1.0f << 0;
            QTest::newRow("facing the camera, in front" + m) << mode << 1 << 0 << 1.0f << 1;
        }
    }
    void blueprint()
    {
        QFETCH(int, mode);
        QFETCH(int, projection);
        QFETCH(int, blend);
        QFETCH(float, opacity);
        QFETCH(int, order);
        Scene scene(mode);
        KZProject *project = scene.doc.project();
        KZTextureNode *texture = kzscene::addTexture(scene.doc, scene.panel, QStringLiteral("Image"));
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(qRgba(200, 40, 0, 255));
        texture->textureItem()->setImage(image);
        project->rebuildTextureList();
        auto *blueprint = new KZBluePrint;
        blueprint->setName(QStringLiteral("Blueprint"));
        blueprint->setTextureIndex(project->textureIndex(texture));
        blueprint->setBlendMode(blend);
        blueprint->setOpacity(opacity);
        blueprint->setDrawOrder(order);
        blueprint->setProjection(projection);
        const Vector3 place(40.0f, 30.0f, -20.0f);
        blueprint->setTranslation(place);
        project->addNode(blueprint);

        KZOpenGLWidget *view = scene.show(0, 0);
        QVERIFY(view);
        KZCameraNode *camera = view->camera();
        view->grabFramebuffer();
        // Image coordinates to world: in the plane z = 0, or along the camera's right and up.
        const zvm::Matrix4 &v = camera->view();
        const Vector3 right = projection == 1 ? Vector3(v.m[0], v.m[4], v.m[8]) : Vector3(1.0f, 0.0f, 0.0f);
        const Vector3 up = projection == 1 ? Vector3(v.m[1], v.m[5], v.m[9]) : Vector3(0.0f, 1.0f, 0.0f);
        const auto onImage = [&](float x, float y) { return place + right * x + up * y; };
        // A small quad facing the eye, 40 units behind the image on the line of sight through
        // its point (-30, -15).
        const Vector3 spot = onImage(-30.0f, -15.0f);
        const Vector3 eye = camera->eyePosition();
        Vector3 away = spot - eye;
        away = away * (1.0f / away.length());
        const Vector3 behind = spot + away * 40.0f;
        Vector3 side = away.cross(Vector3(0.0f, 1.0f, 0.0f));
        side = side * (4.0f / side.length());
        Vector3 rise = side.cross(away);
        rise = rise * (4.0f / rise.length());
        KZMeshNode *mesh = scene.doc.addMesh(QStringLiteral("Behind"));
        for (const Vector3 &p : {behind - side - rise, behind + side - rise, behind + side + rise, behind - side + rise})
            mesh->appendVertex(p);
        const qint32 quad[4] = {0, 1, 2, 3};
        mesh->appendFace(4, quad);
        for (int c = 0; c < 4; ++c)
            mesh->faceAt(0)->colors[c] = {0.0f, 0.0f, 0.0f, 1.0f};
        mesh->setDirty(KZMeshNode::DirtyAll);

        const QImage picture = view->grabFramebuffer();
        const QColor back = scene.background(view);
        const QColor red(200, 40, 0);
        const auto mix = [&](float r, float g, float b) {
            return QColor::fromRgbF(qBound(0.0f, r, 1.0f), qBound(0.0f, g, 1.0f), qBound(0.0f, b, 1.0f));
        };
        QColor expected;
        switch (blend) {
        case 1:
            expected = mix(back.redF() + red.redF(), back.greenF() + red.greenF(), back.blueF() + red.blueF());
            break;
        case 2:
            // The image is faded towards white by the opacity, then multiplied in.
            expected = mix(back.redF() * (1 - (1 - red.redF()) * opacity),
                           back.greenF() * (1 - (1 - red.greenF()) * opacity),
                           back.blueF() * (1 - (1 - red.blueF()) * opacity));
            break;
        default:
            expected = mix(opacity * red.redF() + (1 - opacity) * back.redF(),
                           opacity * red.greenF() + (1 - opacity) * back.greenF(),
                           opacity * red.blueF() + (1 - opacity) * back.blueF());
            break;
        }
        // Inside the image, away from the quad behind it.
        const QColor inside = picture.pixelColor(scene.at(view, onImage(35.0f, 20.0f)).toPoint());
        QVERIFY2(nearColour(inside, expected, 0.03f), qPrintable(inside.name() + " " + expected.name()));
        // Just outside the image's longer and shorter sides.
        for (const Vector3 &outside : {onImage(54.0f, 0.0f), onImage(0.0f, 29.0f), onImage(-20.0f, -29.0f)}) {
            const QColor c = picture.pixelColor(scene.at(view, outside).toPoint());
            QVERIFY2(nearColour(c, back, 0.03f), qPrintable(c.name()));
        }
        // The quad behind the image: shown over a backmost image, hidden under a topmost one.
        const QColor hidden = picture.pixelColor(scene.at(view, behind).toPoint());
        if (order == 0)
            QVERIFY2(!nearColour(hidden, expected, 0.1f), qPrintable(hidden.name()));
        else
            QVERIFY2(nearColour(hidden, expected, 0.03f), qPrintable(hidden.name()));
    }

    // A material's outline: a rim in the outline colour around the shaded cube, in both front
    // modes; none with the filter off or an outline size of 0.
    void outline_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("front");
        QTest::addColumn<bool>("cullCurrentOnly");  // the filter: an unselected mesh is not culled
        QTest::addColumn<bool>("filter");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("drawn");
        for (int mode : {0, 2}) {
            const QByteArray m = mode == 2 ? " (core)" : " (2.1)";
            QTest::newRow("front mode off" + m) << mode << false << false << true << 100 << true;
            QTest::newRow("front mode on" + m) << mode << true << false << true << 100 << true;
            QTest::newRow("front mode on, not culled" + m) << mode << true << true << true << 100 << true;
            QTest::newRow("size 0" + m) << mode << false << false << true << 0 << false;
            QTest::newRow("size 0, front mode on" + m) << mode << true << false << true << 0 << false;
            QTest::newRow("filter off" + m) << mode << false << false << false << 100 << false;
        }
    }
    void outline()
    {
        QFETCH(int, mode);
        QFETCH(bool, front);
        QFETCH(bool, cullCurrentOnly);
        QFETCH(bool, filter);
        QFETCH(int, size);
        QFETCH(bool, drawn);
        Scene scene(mode);
        KZBasicShaderNode *material = kzscene::addMaterial(scene.doc, scene.panel, QStringLiteral("Ink"));
        material->outline = true;
        material->outlineWidth = 60.0f;  // 6 units at 100 percent
        material->outlineColor = QColor(0, 255, 0);
        scene.doc.project()->rebuildShaderList();
        scene.doc.solution()->environment()->outline = filter;
        scene.doc.solution()->environment()->cullingCurrentOnly = cullCurrentOnly;
        scene.doc.solution()->setOutlineSize(size);
        KZMeshNode *mesh = buildCube(scene.doc.addMesh(QStringLiteral("Cube")), 30.0f);
        for (int f = 0; f < mesh->faceCount(); ++f)
            mesh->setFaceShaderIndex(f, scene.doc.project()->shaderIndex(material));

        KZOpenGLWidget *view = scene.show(0, 0);
        QVERIFY(view);
        view->camera()->viewOptions()->frontMode = front;
        view->camera()->viewOptions()->showEdges = false;
        view->camera()->viewOptions()->showVertices = false;
        view->grabFramebuffer();
        const QImage picture = view->grabFramebuffer();

        // The rim: walking in towards the cube's centre from 300 pixels out in 24 directions, the
        // first pixel that is not the background is the outline colour, not the cube's shade
        // (whose faces are lit differently).
        const QPointF centre = scene.at(view, {0, 0, 0});
        const QColor background = scene.background(view);
        int rim = 0;
        for (int k = 0; k < 24; ++k) {
            const double angle = k * M_PI / 12.0;
            const QPointF dir(std::cos(angle), std::sin(angle));
            for (int step = 300; step > 0; --step) {
                const QPoint p = (centre + dir * step).toPoint();
                if (!picture.rect().contains(p))
                    continue;
                const QColor c = picture.pixelColor(p);
                if (nearColour(c, background, 0.1f))
                    continue;
                if (nearColour(c, QColor(0, 255, 0)))
                    ++rim;
                break;
            }
        }
        if (drawn)
            QVERIFY2(rim >= 20, qPrintable(QString::number(rim)));
        else
            QCOMPARE(rim, 0);
        // The face towards the eye is shaded, not covered by the shell.
        const int f = facingFace(mesh, view->camera()->eyePosition());
        const QColor face = picture.pixelColor(
            scene.at(view, (mesh->vertexAt(mesh->faceAt(f)->vertexIndices[0])->position
                            + mesh->vertexAt(mesh->faceAt(f)->vertexIndices[2])->position) * 0.5f).toPoint());
        QVERIFY2(!nearColour(face, QColor(0, 255, 0), 0.3f), qPrintable(face.name()));
    }

    // In front mode every drawn mesh's faces are refilled each frame: a face selected without any
    // change mark shows the selection tint on the next frame, and turning the view culls faces
    // without any change mark either.
    void frontModeRefillsEveryFrame_data() { gltest::addModeRows(); }
    void frontModeRefillsEveryFrame()
    {
        QFETCH(int, mode);
        Scene scene(mode);
        KZSettings *settings = KZSettings::instance();
        settings->faceBlendRatio = 1.0f;
        settings->setDisplayColor(20, QColor(255, 0, 0));
        KZMeshNode *mesh = buildCube(scene.doc.addMesh(QStringLiteral("Cube")), 30.0f);
        KZOpenGLWidget *view = scene.show(0, 0);
        QVERIFY(view);
        view->camera()->viewOptions()->frontMode = true;
        view->camera()->viewOptions()->showEdges = false;
        view->camera()->viewOptions()->showVertices = false;
        view->grabFramebuffer();
        view->grabFramebuffer();
        QCOMPARE(mesh->changed() & 3u, 0u);

        const int f = facingFace(mesh, view->camera()->eyePosition());
        const KZFace *face = mesh->faceAt(f);
        const Vector3 middle = (mesh->vertexAt(face->vertexIndices[0])->position
                                + mesh->vertexAt(face->vertexIndices[2])->position) * 0.5f;
        const QColor before = view->grabFramebuffer().pixelColor(scene.at(view, middle).toPoint());
        QVERIFY2(before.redF() < before.greenF() + 0.2, qPrintable(before.name()));
        mesh->faceAt(f)->flags |= KZFace::Selected;  // no change mark
        const QColor after = view->grabFramebuffer().pixelColor(scene.at(view, middle).toPoint());
        QVERIFY2(after.redF() > after.greenF() + 0.3, qPrintable(after.name()));
    }

    // Frames with moves and frames without changes (whose edge and point passes keep every front
    // byte at 1 without walking the elements again when nothing wrote them) go before a change of
    // an edge's or a point's state, a hidden face or a culled frame: the frame after it leaves
    // the edge and point buffers as full refills would, and the next frame without changes
    // leaves every front byte at 1.
    void stateAfterMovesReachesTheBuffers_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("compareBuffers");
        QTest::newRow("edge selected") << 0 << true;
        QTest::newRow("point hot") << 1 << true;
        QTest::newRow("face hidden") << 2 << true;
        // The culled frame's index lists stay until something changes.
        QTest::newRow("culled frame") << 3 << false;
    }
    void stateAfterMovesReachesTheBuffers()
    {
        QFETCH(int, change);
        QFETCH(bool, compareBuffers);
        Scene scene(2);
        KZMeshNode *mesh = buildCube(scene.doc.addMesh(QStringLiteral("Cube")), 30.0f);
        mesh->setSelected(true);
        scene.doc.solution()->setCurrentNode(mesh);
        KZOpenGLWidget *view = scene.show(0, 0);
        QVERIFY(view);
        KZViewOptions *options = view->camera()->viewOptions();
        options->showEdges = true;
        options->showVertices = true;
        KZRendererMesh *mirror = mesh->rendererMesh();
        const auto buffers = [&] {
            QVector<QByteArray> out;
            for (KZBufferGroup *group : {mirror->edgeGroup(), mirror->pointGroup()}) {
                out << gltest::readBuffer(group->vertexBuffer.get());
                out << gltest::readBuffer(group->indexBuffer.get()).left(4 * group->drawCount);
            }
            return out;
        };
        // The buffers a frame left against the ones full refills write.
        const auto matchFullRefills = [&](const char *when) {
            view->makeCurrent();
            const QVector<QByteArray> drawn = buffers();
            mirror->refillEdgesWithStatus();
            mirror->refillPoints();
            const QVector<QByteArray> full = buffers();
            view->doneCurrent();
            for (int i = 0; i < full.size(); ++i) {
                if (drawn.value(i) != full.at(i))
                    return QStringLiteral("%1: buffer %2 differs").arg(QLatin1String(when)).arg(i);
            }
            return QString();
        };
        const auto move = [&](int v, float dz) {
            mesh->setVertexPosition(v, mesh->vertexPosition(v) + Vector3(0, 0, dz));
            mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
        };

        view->grabFramebuffer();
        view->grabFramebuffer();
        move(0, 3.0f);
        view->grabFramebuffer();
        QString fault = matchFullRefills("after a move");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        view->grabFramebuffer();
        view->grabFramebuffer();
        move(7, -2.0f);
        view->grabFramebuffer();
        view->grabFramebuffer();

        switch (change) {
        case 0:
            mesh->setEdgeFlags(mesh->edges().begin().value(), KZEdge::Selected);
            break;
        case 1:
            mesh->setVertexFlags(5, KZVertex::Hot);
            break;
        case 2:
            mesh->setFaceFlags(facingFace(mesh, view->camera()->eyePosition()), KZFace::Hidden);
            break;
        case 3:
            options->frontMode = true;
            view->grabFramebuffer();
            options->frontMode = false;
            break;
        }
        view->grabFramebuffer();
        if (compareBuffers) {
            fault = matchFullRefills("after the change");
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        view->grabFramebuffer();
        for (const KZEdge *edge : mesh->edges())
            QCOMPARE(int(edge->front), 1);
        for (const KZVertex *vertex : mesh->vertices())
            QCOMPARE(int(vertex->front), 1);
    }

    // The normal tool shows the corner normals of the selected mesh as lines of "GL/NormalLength"
    // percent of the view's 200-pixel diagonal, coloured by the corner's state.
    void normals_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("selectedMesh");
        QTest::addColumn<int>("cornerMode");
        QTest::addColumn<bool>("cornerSelected");
        QTest::addColumn<QColor>("expected");  // invalid: no line
        const QColor plain(255, 255, 0), fixed(0, 255, 255), rotated(255, 0, 255), selected(255, 128, 0);
        for (int mode : {0, 2}) {
            const QByteArray m = mode == 2 ? " (core)" : " (2.1)";
            QTest::newRow("automatic" + m) << mode << 19 << true << 0 << false << plain;
            QTest::newRow("fixed" + m) << mode << 19 << true << 1 << false << fixed;
            QTest::newRow("rotated" + m) << mode << 19 << true << 2 << false << rotated;
            QTest::newRow("selected corner" + m) << mode << 19 << true << 1 << true << selected;
            QTest::newRow("unselected mesh" + m) << mode << 19 << false << 0 << false << QColor();
            QTest::newRow("other tool" + m) << mode << 4 << true << 0 << false << QColor();
        }
    }
    void normals()
    {
        QFETCH(int, mode);
        QFETCH(int, tool);
        QFETCH(bool, selectedMesh);
        QFETCH(int, cornerMode);
        QFETCH(bool, cornerSelected);
        QFETCH(QColor, expected);
        Scene scene(mode);
        KZSettings *settings = KZSettings::instance();
        settings->normalLength = 30.0f;
        settings->setDisplayColor(33, QColor(255, 255, 0));
        settings->setDisplayColor(34, QColor(255, 0, 255));
        settings->setDisplayColor(35, QColor(0, 255, 255));
        settings->setDisplayColor(36, QColor(255, 128, 0));
        KZMeshNode *mesh = buildCube(scene.doc.addMesh(QStringLiteral("Cube")), 30.0f);
        mesh->setSelected(selectedMesh);
        auto *tag = new KZTagNormal;
        mesh->appendTag(tag);
        KZOpenGLWidget *view = scene.show(0, 0);
        QVERIFY(view);
        IdTool normalTool(tool);  // after the window chose its own tool
        scene.doc.solution()->setCurrentTool(&normalTool);
        view->camera()->viewOptions()->showEdges = false;
        view->camera()->viewOptions()->showVertices = false;
        view->grabFramebuffer();
        // The facing face's first corner gets the state; its value keeps the face's own normal.
        const KZCameraNode *camera = view->camera();
        const int f = facingFace(mesh, camera->eyePosition());
        const Vector3 normal = mesh->faceAt(f)->normals[0];
        tag->faceRecords().resize(mesh->faceCount());
        KZFaceNormalData *record = tag->faceNormal(f);
        record->faceIndex = f;
        record->cornerMode[0] = quint8(cornerMode);
        record->cornerSelected[0] = cornerSelected ? 1 : 0;
        record->cornerValue[0].x = normal.x;
        record->cornerValue[0].y = normal.y;
        record->cornerValue[0].z = normal.z;
        record->cornerValue[0].w = 0.0f;
        mesh->setDirty(KZMeshNode::DirtyAll);
        view->grabFramebuffer();
        const QImage picture = view->grabFramebuffer();

        const int cx = int(camera->width()) / 2;
        const int cy = int(camera->height()) / 2;
        const float d = (camera->screenToPlane(cx + 200, cy + 200, camera->target())
                         - camera->screenToPlane(cx, cy, camera->target())).length();
        const float length = settings->normalLength * 0.01f * d;
        const Vector3 root = mesh->vertexAt(mesh->faceAt(f)->vertexIndices[0])->position;
        const Vector3 n = mesh->faceAt(f)->normals[0];
        // Along the line, past the cube, and beyond its end.
        const QColor along = nearestAround(picture, scene.at(view, root + n * (0.7f * length)),
                                           expected.isValid() ? expected : QColor(255, 255, 0), 1);
        const QColor beyond = nearestAround(picture, scene.at(view, root + n * (1.5f * length)),
                                            expected.isValid() ? expected : QColor(255, 255, 0), 1);
        if (expected.isValid()) {
            QVERIFY2(nearColour(along, expected), qPrintable(along.name()));
            QVERIFY2(!nearColour(beyond, expected, 0.2f), qPrintable(beyond.name()));
        } else {
            for (const QColor &c : {QColor(255, 255, 0), QColor(0, 255, 255), QColor(255, 0, 255)}) {
                const QColor any = nearestAround(picture, scene.at(view, root + n * (0.7f * length)), c, 1);
                QVERIFY2(!nearColour(any, c, 0.2f), qPrintable(any.name()));
            }
        }
        scene.doc.solution()->setCurrentTool(nullptr);
    }

    // With faces shown, the UV view draws the current mesh's edges as the dual layout's 3D view
    // sees them, fitted to the UV view's size.
    void uvMeshOverlay_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("showFaces");
        for (int mode : {0, 2}) {
            const QByteArray m = mode == 2 ? " (core)" : " (2.1)";
            QTest::newRow("faces shown" + m) << mode << true;
            QTest::newRow("faces not shown" + m) << mode << false;
        }
    }
    void uvMeshOverlay()
    {
        QFETCH(int, mode);
        QFETCH(bool, showFaces);
        Scene scene(mode);
        KZSettings::instance()->setDisplayColor(9, QColor(255, 0, 255));  // edges of a selected mesh
        KZMeshNode *mesh = buildCube(scene.doc.addMesh(QStringLiteral("Cube")), 30.0f);
        for (int f = 0; f < mesh->faceCount(); ++f) {
            for (int c = 0; c < 4; ++c)
                mesh->faceAt(f)->uvs[c] = {0.98f, 0.98f};  // the UV edges out of the way
        }
        mesh->setSelected(true);
        scene.doc.solution()->setCurrentNode(mesh);

        KZOpenGLWidget *view = scene.show(1, 1);
        QVERIFY(view);
        QCOMPARE(view->camera()->viewType(), int(KZCameraNode::UV));
        // The two views of unequal widths, so the fitting matters.
        scene.doc.window->viewBox()->setSplitterRatio(0, false, 0.65);
        QCoreApplication::processEvents();
        KZViewOptions *options = view->camera()->viewOptions();
        options->showFaces = showFaces;
        options->showEdges = false;
        options->showVertices = false;
        KZCameraNode *other = scene.doc.window->viewBox()->container()->widget(2)->camera();
        QVERIFY(other && !other->isOrtho());
        view->grabFramebuffer();
        const QImage picture = view->grabFramebuffer();

        // The 3D view's camera projecting into a viewport of the UV view's size.
        const int width = int(other->width());
        const int height = int(other->height());
        other->setViewportSize(int(view->camera()->width()), int(view->camera()->height()));
        other->updateMatrices();
        QVector<QPointF> middles;
        for (const KZEdge *edge : mesh->edges()) {
            const Vector3 middle = (mesh->vertexAt(int(edge->lower))->position + mesh->vertexAt(int(edge->higher))->position) * 0.5f;
            const Vector3 p = other->project(middle);
            middles << QPointF(p.x, p.y) * view->devicePixelRatio();
        }
        other->setViewportSize(width, height);
        other->updateMatrices();
        QVERIFY2(width != int(view->camera()->width()), qPrintable(QString::number(width)));
        QCOMPARE(middles.size(), 12);
        int drawn = 0;
        for (const QPointF &p : qAsConst(middles)) {
            if (picture.rect().contains(p.toPoint()) && nearColour(nearestAround(picture, p, QColor(255, 0, 255), 1), QColor(255, 0, 255)))
                ++drawn;
        }
        QCOMPARE(drawn, showFaces ? 12 : 0);
    }

    // The UV view of the current mesh: the current texture under the unit square, the edges of
    // its faces (a selected face's on top in the selected UV colour) and its selected corners.
    void uvView_data() { gltest::addModeRows(); }
    void uvView()
    {
        QFETCH(int, mode);
        Scene scene(mode);
        KZSettings *settings = KZSettings::instance();
        settings->uvBrightness = 1.0f;
        settings->pointSize = 7.0f;
        settings->setDisplayColor(9, QColor(255, 0, 255));   // edges of a selected mesh
        settings->setDisplayColor(15, QColor(255, 255, 0));  // selected corners
        settings->setDisplayColor(18, QColor(0, 255, 0));    // edges of selected faces
        KZTextureNode *texture = kzscene::addTexture(scene.doc, scene.panel, QStringLiteral("Skin"),
                                                     qRgba(0, 0, 200, 255));
        scene.doc.project()->rebuildTextureList();
        scene.doc.solution()->setCurrentTexture(texture);
        scene.doc.solution()->environment()->uvTexture = true;

        // Two quads side by side in UV space: (0.2 .. 0.5) and (0.5 .. 0.8) by (0.2 .. 0.8).
        KZMeshNode *mesh = scene.doc.addMesh(QStringLiteral("Sheet"));
        const float us[3] = {0.2f, 0.5f, 0.8f};
        for (int i = 0; i < 3; ++i) {
            mesh->appendVertex({us[i] * 100.0f, 0.0f, 0.0f});
            mesh->appendVertex({us[i] * 100.0f, 0.0f, 60.0f});
        }
        for (int q = 0; q < 2; ++q) {
            const qint32 corners[4] = {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1};
            const int f = mesh->appendFace(4, corners);
            const zvm::Vector2 uv[4] = {{us[q], 0.2f}, {us[q + 1], 0.2f}, {us[q + 1], 0.8f}, {us[q], 0.8f}};
            for (int c = 0; c < 4; ++c)
                mesh->faceAt(f)->uvs[c] = uv[c];
        }
        mesh->faceAt(1)->flags |= KZFace::Selected;
        mesh->faceAt(0)->cornerFlags[3] |= KZFace::CornerSelected;  // at (0.2, 0.8)
        mesh->setDirty(KZMeshNode::DirtyAll);
        mesh->setSelected(true);
        scene.doc.solution()->setCurrentNode(mesh);

        KZOpenGLWidget *view = scene.show(1, 1);
        QVERIFY(view);
        QCOMPARE(view->camera()->viewType(), int(KZCameraNode::UV));
        view->grabFramebuffer();
        const QImage picture = view->grabFramebuffer();
        const auto uvAt = [&](float u, float v) { return scene.at(view, {u * 100.0f, v * 100.0f, 0.0f}); };

        // The texture fills the unit square; the view's background lies outside it.
        const QColor inside = picture.pixelColor(uvAt(0.1f, 0.5f).toPoint());
        QVERIFY2(nearColour(inside, QColor(0, 0, 200), 0.03f), qPrintable(inside.name()));
        const QColor outside = picture.pixelColor(uvAt(1.1f, 0.5f).toPoint());
        QVERIFY2(nearColour(outside, scene.background(view), 0.03f), qPrintable(outside.name()));
        // The unselected face's left edge in the mesh's edge colour, the shared edge in the
        // selected face's colour (drawn on top), the selected face's far edge too.
        const struct
        {
            float u, v;
            QColor colour;
        } edges[] = {{0.2f, 0.5f, QColor(255, 0, 255)}, {0.35f, 0.2f, QColor(255, 0, 255)},
                     {0.5f, 0.5f, QColor(0, 255, 0)}, {0.8f, 0.5f, QColor(0, 255, 0)}};
        for (const auto &edge : edges) {
            const QColor c = nearestAround(picture, uvAt(edge.u, edge.v), edge.colour, 1);
            QVERIFY2(nearColour(c, edge.colour), qPrintable(QStringLiteral("%1,%2: %3").arg(edge.u).arg(edge.v).arg(c.name())));
        }
        // The selected corner has its point; the other corners have none.
        const QColor point = nearestAround(picture, uvAt(0.2f, 0.8f), QColor(255, 255, 0), 2);
        QVERIFY2(nearColour(point, QColor(255, 255, 0)), qPrintable(point.name()));
        const QColor none = nearestAround(picture, uvAt(0.2f, 0.2f), QColor(255, 255, 0), 2);
        QVERIFY2(!nearColour(none, QColor(255, 255, 0), 0.2f), qPrintable(none.name()));

        QCOMPARE(view->context()->format().profile() == QSurfaceFormat::CoreProfile, mode == 2);
        view->makeCurrent();
        QCOMPARE(view->context()->functions()->glGetError(), GLenum(GL_NO_ERROR));
        view->doneCurrent();
    }

    // A skeleton's bones: polygon bodies lit, line bodies at half strength, full strength with the
    // head and tail markers and the rigid bodies (by the "RigidBody" filter) while a bone tool is
    // current and the skeleton is being edited.
    void bones_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("rigidFilter");
        for (int mode : {0, 2}) {
            const QByteArray m = mode == 2 ? " (core)" : " (2.1)";
            QTest::newRow("object mode" + m) << mode << 4 << true;
            QTest::newRow("bone tool" + m) << mode << 16 << true;
            QTest::newRow("animation tool, no rigid bodies" + m) << mode << 18 << false;
        }
    }
    void bones()
    {
        QFETCH(int, mode);
        QFETCH(int, tool);
        QFETCH(bool, rigidFilter);
        Scene scene(mode);
        const QColor boneColour(255, 0, 255);
        KZSettings::instance()->setDisplayColor(23, boneColour);
        KZProject *project = scene.doc.project();
        auto *skeleton = new KZBoneContainer;
        project->addNode(skeleton);
        QVERIFY(paintBonesRed(project));
        // Both bodies lie along x: a quarter turn about y takes the bone axis (0, 0, -1) there.
        const zvm::Quaternion alongX(std::sqrt(0.5f), 0.0f, -std::sqrt(0.5f), 0.0f);
        const auto addBone = [&](const Vector3 &head, int viewType) {
            KZBone *bone = skeleton->createBone();
            bone->translation = head;
            bone->rotation = alongX;
            bone->setViewType(viewType);
            bone->updateShape();
            scene.doc.solution()->pushCommand(new addBoneCommand(skeleton, bone, nullptr));
            return bone;
        };
        KZBone *body = addBone(Vector3(-50.0f, 0.0f, 0.0f), KZBone::ViewPolygon);
        KZBone *line = addBone(Vector3(-50.0f, 40.0f, 0.0f), KZBone::ViewLine);
        KZBone *point = addBone(Vector3(0.0f, -50.0f, 0.0f), KZBone::ViewPoint);
        auto *rigid = new KZTagRigidBody;
        point->appendTag(rigid);
        KZRigidBodyData data = rigid->rigidBodyData();
        data.size = Vector3(20.0f, 20.0f, 20.0f);
        rigid->setRigidBodyData(data, true);
        scene.doc.solution()->setCurrentBone(line);
        scene.doc.solution()->environment()->rigidBody = rigidFilter;

        KZOpenGLWidget *view = scene.show(0, 0);
        QVERIFY(view);
        IdTool boneTool(tool);
        scene.doc.solution()->setCurrentTool(&boneTool);
        view->grabFramebuffer();
        const QImage picture = view->grabFramebuffer();
        const QColor back = scene.background(view);
        const bool boneMode = tool == 16 || tool == 18;
        const auto mix = [&](const QColor &c, float a) {
            return QColor::fromRgbF(a * c.redF() + (1 - a) * back.redF(), a * c.greenF() + (1 - a) * back.greenF(),
                                    a * c.blueF() + (1 - a) * back.blueF());
        };

        // The polygon body covers its axis next to the head.
        const QPointF inBody = scene.at(view, body->restHead() + (body->restTail() - body->restHead()) * 0.1f);
        QVERIFY(picture.rect().contains(inBody.toPoint()));
        const QColor bodyColour = picture.pixelColor(inBody.toPoint());
        QVERIFY2(bodyColour.redF() > bodyColour.greenF() + 0.3, qPrintable(bodyColour.name()));
        // The line body, blended at half strength unless its skeleton is being edited.
        const QColor lineWanted = boneMode ? boneColour : mix(boneColour, 0.5f);
        const QPointF head = scene.at(view, line->restHead());
        const QPointF tail = scene.at(view, line->restTail());
        QVERIFY(QLineF(head, tail).length() > 40.0);
        const QColor lineColour = nearestAround(picture, (head + tail) * 0.5, lineWanted, 1);
        QVERIFY2(nearColour(lineColour, lineWanted), qPrintable(lineColour.name() + " " + lineWanted.name()));
        // The tail marker's arm across the line, 8 pixels from the tail.
        const QPointF along = tail - head;
        const qreal dpr = view->devicePixelRatio();
        const QPointF arm = std::abs(along.x()) > std::abs(along.y()) ? QPointF(0.0, 8.0 * dpr) : QPointF(8.0 * dpr, 0.0);
        const QColor marker = nearestAround(picture, tail + arm, boneColour, 1);
        QVERIFY2(nearColour(marker, boneColour) == boneMode, qPrintable(marker.name()));
        // The rigid body's upper pole, where ten of its edges meet, at 0.7 strength.
        const QColor rigidWanted = mix(QColor::fromRgbF(1.0, 212 / 255.0, 127 / 255.0), 0.7f);
        const Vector3 pole = rigid->displayMesh()->vertexPosition(0);
        const QColor rigidColour = nearestAround(picture, scene.at(view, pole), rigidWanted, 2);
        QVERIFY2(nearColour(rigidColour, rigidWanted) == (boneMode && rigidFilter), qPrintable(rigidColour.name()));

        // Picking reads the screen positions the frame left in every kind of bone, points included.
        const KZCameraNode *camera = view->camera();
        const Vector3 pointAt = camera->project(point->restHead());
        KZBonePick pick = skeleton->hitBone(pointAt.x, pointAt.y, true);
        QCOMPARE(pick.bone, point);
        QCOMPARE(pick.part, 1);
        const Vector3 lineTail = camera->project(line->restTail());
        pick = skeleton->hitBone(lineTail.x, lineTail.y, false);
        QCOMPARE(pick.bone, line);
        QCOMPARE(pick.part, 2);
        const Vector3 inBodyAt = camera->project(body->restHead() + (body->restTail() - body->restHead()) * 0.5f);
        pick = skeleton->hitBone(inBodyAt.x, inBodyAt.y, false);
        QCOMPARE(pick.bone, body);
        QCOMPARE(pick.part, 4);
        scene.doc.solution()->setCurrentTool(nullptr);
    }

    // The boxes of a selected anchor, drawn as edges: the current bone's in "Selected Control" at
    // full strength, the other's in "Active Control" at 0.4; nothing while the anchor is not
    // selected, is hidden, or the box's bone is hidden.
    void anchorBoxes_data() { gltest::addModeRows(); }
    void anchorBoxes()
    {
        QFETCH(int, mode);
        Scene scene(mode);
        const QColor active(0, 255, 0);
        const QColor selected(255, 0, 255);
        KZSettings::instance()->setDisplayColor(26, active);
        KZSettings::instance()->setDisplayColor(27, selected);
        KZProject *project = scene.doc.project();
        auto *skeleton = new KZBoneContainer;
        project->addNode(skeleton);
        const zvm::Quaternion alongX(std::sqrt(0.5f), 0.0f, -std::sqrt(0.5f), 0.0f);
        const auto addBone = [&](const Vector3 &head) {
            KZBone *bone = skeleton->createBone();
            bone->translation = head;
            bone->rotation = alongX;
            bone->updateShape();
            scene.doc.solution()->pushCommand(new addBoneCommand(skeleton, bone, nullptr));
            return bone;
        };
        KZBone *upper = addBone(Vector3(-50.0f, 45.0f, 0.0f));
        KZBone *lower = addBone(Vector3(-50.0f, -45.0f, 0.0f));
        auto *anchor = new KZModAnchorNode;
        project->addNode(anchor);
        KZMeshNode *upperBox = anchor->addBone(upper, false);
        KZMeshNode *lowerBox = anchor->addBone(lower, false);
        anchor->setSelected(true);
        scene.doc.solution()->setCurrentBone(upper);

        KZOpenGLWidget *view = scene.show(0, 0);
        QVERIFY(view);
        const QColor back = scene.background(view);
        const auto mix = [&](const QColor &c, float a) {
            return QColor::fromRgbF(a * c.redF() + (1 - a) * back.redF(), a * c.greenF() + (1 - a) * back.greenF(),
                                    a * c.blueF() + (1 - a) * back.blueF());
        };
        // The middle of the long edge from corner 0 to corner 6 of a box.
        const auto edgeOf = [&](const KZMeshNode *box) {
            return scene.at(view, (box->vertexPosition(0) + box->vertexPosition(6)) * 0.5f);
        };
        const auto colourAt = [&](const QImage &picture, const KZMeshNode *box, const QColor &wanted) {
            return nearestAround(picture, edgeOf(box), wanted, 1);
        };
        view->grabFramebuffer();
        QImage picture = view->grabFramebuffer();
        QVERIFY(picture.rect().contains(edgeOf(upperBox).toPoint()));
        QVERIFY(picture.rect().contains(edgeOf(lowerBox).toPoint()));
        QColor seen = colourAt(picture, upperBox, selected);
        QVERIFY2(nearColour(seen, selected), qPrintable(seen.name()));
        seen = colourAt(picture, lowerBox, mix(active, 0.4f));
        QVERIFY2(nearColour(seen, mix(active, 0.4f)), qPrintable(seen.name()));
        // The boxes were projected for picking.
        const Vector3 corner = view->camera()->project(upperBox->vertexPosition(0));
        QVERIFY(kztest::within(upperBox->vertexAt(0)->screen, corner, 1e-2f));

        // The lower bone selected too: both at full strength, the lower one in the selected colour.
        lower->setSelected(true);
        picture = view->grabFramebuffer();
        seen = colourAt(picture, lowerBox, selected);
        QVERIFY2(nearColour(seen, selected), qPrintable(seen.name()));
        lower->setSelected(false);

        const auto boxesGone = [&](const QString &why) {
            const QImage shown = view->grabFramebuffer();
            const QColor up = colourAt(shown, upperBox, selected);
            const QColor down = colourAt(shown, lowerBox, mix(active, 0.4f));
            QVERIFY2(!nearColour(up, selected) && !nearColour(down, mix(active, 0.4f)),
                     qPrintable(why + " " + up.name() + " " + down.name()));
        };
        anchor->setSelected(false);
        boxesGone(QStringLiteral("not selected"));
        anchor->setSelected(true);
        anchor->setVisible(false);
        boxesGone(QStringLiteral("hidden anchor"));
        anchor->setVisible(true);
        upper->setVisible(false);
        picture = view->grabFramebuffer();
        seen = colourAt(picture, upperBox, selected);
        QVERIFY2(!nearColour(seen, selected), qPrintable(seen.name()));
        seen = colourAt(picture, lowerBox, mix(active, 0.4f));
        QVERIFY2(nearColour(seen, mix(active, 0.4f)), qPrintable(seen.name()));
    }

    // The standard skeleton as Bone > "Inset MMD Bone" inserts it, in the default view: its
    // polygon bodies are drawn, and, while the bone tool edits it, their edges at full strength.
    void standardSkeleton_data() { gltest::addModeRows(); }
    void standardSkeleton()
    {
        QFETCH(int, mode);
        Scene scene(mode);
        const QColor boneColour(255, 0, 255);
        KZSettings::instance()->setDisplayColor(23, boneColour);
        KZProject *project = scene.doc.project();
        QVERIFY(paintBonesRed(project));
        KZBoneContainer *skeleton = addStandardSkeleton(scene);
        KZSolution *solution = scene.doc.solution();
        QCOMPARE(skeleton->hierarchy().size(), 62);
        solution->setCurrentBone(skeleton->hierarchy().first());

        KZOpenGLWidget *view = scene.show(0, 0);
        QVERIFY(view);
        IdTool boneTool(16);
        solution->setCurrentTool(&boneTool);
        view->grabFramebuffer();
        const QImage picture = view->grabFramebuffer();

        // Each polygon bone long enough on screen: its axis a tenth of the way from the head
        // inside the red body, the middle of its edge from the head to the ring in the line colour.
        int bones = 0, bodies = 0, lines = 0;
        for (const KZBone *bone : skeleton->hierarchy()) {
            if (bone->viewType() != KZBone::ViewPolygon)
                continue;
            const QPointF head = scene.at(view, bone->headPosition());
            const QPointF tail = scene.at(view, bone->tailPosition());
            if (QLineF(head, tail).length() < 25.0 || !picture.rect().contains(head.toPoint())
                || !picture.rect().contains(tail.toPoint()))
                continue;
            ++bones;
            const QColor inside = picture.pixelColor(scene.at(view, bone->headPosition() * 0.9f + bone->tailPosition() * 0.1f).toPoint());
            bodies += inside.redF() > inside.greenF() + 0.3 ? 1 : 0;
            const Vector3 edge = (bone->bodyMesh()->vertexPosition(0) + bone->bodyMesh()->vertexPosition(2)) * 0.5f;
            lines += nearColour(nearestAround(picture, scene.at(view, edge), boneColour, 1), boneColour) ? 1 : 0;
        }
        QVERIFY2(bones >= 10, qPrintable(QString::number(bones)));
        QVERIFY2(bodies * 4 >= bones * 3, qPrintable(QStringLiteral("%1 of %2").arg(bodies).arg(bones)));
        QVERIFY2(lines * 4 >= bones * 3, qPrintable(QStringLiteral("%1 of %2").arg(lines).arg(bones)));
        solution->setCurrentTool(nullptr);
    }

    // The bodies of a skeleton are drawn from buffers of the skeleton's own: drawing the 62 bones
    // of the standard skeleton adds a few GL buffers, not some for every bone (with 100,000 bones
    // those took about 0.8 GB and minutes to free). A skeleton no longer drawn
    // (hidden) gives its buffers up with the next frame.
    void aSkeletonDrawsFromBuffersOfItsOwn()
    {
        Scene scene(0);
        KZOpenGLWidget *view = scene.show(0, 0);
        QVERIFY(view);
        const auto liveBuffers = [view] {
            view->makeCurrent();
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            int live = 0;
            for (GLuint name = 1; name < 20000; ++name)
                live += gl->glIsBuffer(name) ? 1 : 0;
            view->doneCurrent();
            return live;
        };
        view->grabFramebuffer();
        const int before = liveBuffers();
        KZBoneContainer *skeleton = addStandardSkeleton(scene);
        QCOMPARE(skeleton->bones().size(), 62);
        view->grabFramebuffer();
        const int drawn = liveBuffers();
        QVERIFY2(drawn - before <= 4, qPrintable(QStringLiteral("%1 buffers before, %2 after").arg(before).arg(drawn)));
        QVERIFY(drawn > before);

        skeleton->setVisible(false);
        view->grabFramebuffer();
        QCOMPARE(liveBuffers(), before);
    }
};

KZ_TEST(tst_KZScenePasses)
#include "tst_kzscenepasses.moc"
