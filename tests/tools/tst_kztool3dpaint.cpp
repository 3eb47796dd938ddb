#include "kztest.h"

#include "kzfrontview.h"
#include "kzimagefiles.h"
#include "kzscenefixture.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "tools/kpebrush.h"
#include "tools/kpepen.h"
#include "tools/kzmouseevent.h"
#include "tools/kztool3dpaint.h"
#include "undo/kzshadercommands.h"

#include <QImage>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

using zvm::Vector2;
using zvm::Vector3;

namespace {

struct Step
{
    QPointF position;
    double pressure;
    double factor;
    bool begin;
};

// A brush that records its stroke steps and its own destruction.
class RecordingBrush : public KPeAbstractBrush
{
public:
    RecordingBrush(QList<Step> *steps, int *destroyed)
        : m_steps(steps)
        , m_destroyed(destroyed)
    {
    }
    ~RecordingBrush() override { ++*m_destroyed; }
    void beginStroke(const QPointF &position, double pressure, double factor) override
    {
        m_steps->append({position, pressure, factor, true});
    }
    void strokeTo(const QPointF &position, double pressure, double factor) override
    {
        m_steps->append({position, pressure, factor, false});
    }
    void updateDab(const QColor &) override {}

private:
    QList<Step> *m_steps;
    int *m_destroyed;
};

// The tool with a pick that hits at a fixed texel, or misses.
class StrokingTool : public KZTool3DPaint
{
public:
    using KZTool3DPaint::setPainting;
    bool hit = true;
    QPointF uv{0.25, 0.5};
    int uploads = 0;

    bool pickTexel(const QPointF &, KZOpenGLWidget *, QPointF *result) override
    {
        if (hit)
            *result = uv;
        return hit;
    }

protected:
    void uploadTexture(KZTextureItem *) override { ++uploads; }
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int count = 0;
};

// UVs linear in the position: (x / 200 + 0.5, y / 200 + 0.5) plus an offset, so that the UV
// under any point of a flat face is known whichever triangle holds it.
Vector2 kzpaintUVAt(const Vector3 &p, const Vector2 &offset)
{
    return Vector2(p.x / 200.0f + 0.5f + offset.x, p.y / 200.0f + 0.5f + offset.y);
}

// A square of side 2 x half in the plane z, facing the camera, its corner UVs linear in position.
KZMeshNode *kzpaintQuad(kzfront::FrontView &fv, float half, float z, const Vector2 &offset = Vector2())
{
    KZMeshNode *mesh = fv.addMesh();
    mesh->appendVertex(Vector3(-half, -half, z));
    mesh->appendVertex(Vector3(half, -half, z));
    mesh->appendVertex(Vector3(half, half, z));
    mesh->appendVertex(Vector3(-half, half, z));
    const qint32 corners[4] = {0, 1, 2, 3};
    mesh->appendFace(4, corners);
    kzfront::faceTheCamera(mesh, fv.camera);
    const KZFace *face = mesh->faceAt(0);
    Vector2 uvs[4];
    for (int c = 0; c < 4; ++c)
        uvs[c] = kzpaintUVAt(mesh->cornerVertex(face, c)->position, offset);
    mesh->setFaceUVs(0, uvs);
    return mesh;
}

// An embedded texture of the document, current, with a white image of the size.
KZEmbeddedTextureNode *kzpaintTexture(kzscene::Document &doc, QWidget &panel, int width = 200, int height = 100)
{
    auto *tile = new KZTextureItem(&panel);
    auto *texture = qobject_cast<KZEmbeddedTextureNode *>(tile->createTextureNode(N_EMBEDDEDTEXTURE));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    texture->setImage(image);
    tile->setImage(image.copy());
    doc.project()->addNode(texture);
    doc.solution()->setCurrentTexture(texture);
    return texture;
}

// The world point under a view pixel, in the plane z = 0 of the front view.
Vector3 kzpaintWorldAt(const KZCameraNode *camera, const QPointF &pixel)
{
    return camera->unproject(Vector3(float(pixel.x()), float(pixel.y()), 0.0f));
}

bool kzpaintNear(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) < 0.05 && std::abs(a.y() - b.y()) < 0.05;
}

} // namespace

class tst_KZTool3DPaint : public QObject
{
    Q_OBJECT
private slots:
    void identityAndOverlays()
    {
        kzscene::Document doc;
        KZTool3DPaint tool;
        tool.setup();
        QCOMPARE(tool.toolId(), 20);
        QCOMPARE(tool.objectName(), QStringLiteral("tool3DPaint"));
        QCOMPARE(tool.shortcut(), QKeySequence(Qt::Key_I));
        QCOMPARE(tool.mask(), 8);
        QVERIFY(tool.isEnabled());
        // The tool starts with the pen; mode 1 brings the brush, mode 0 the pen again.
        QVERIFY(dynamic_cast<KPePen *>(tool.brush()));
        tool.setMode(1);
        QVERIFY(dynamic_cast<KPeBrush *>(tool.brush()));
        tool.setMode(0);
        QVERIFY(dynamic_cast<KPePen *>(tool.brush()));
        // The panel's colour goes to the paint object, also to the next one.
        tool.applyOption(20, QStringLiteral("paintColor"), QColor(Qt::green));
        QCOMPARE(tool.brush()->color(), QColor(Qt::green));
        tool.applyOption(19, QStringLiteral("paintColor"), QColor(Qt::blue));
        QCOMPARE(tool.color(), QColor(Qt::green));
        tool.setMode(1);
        QCOMPARE(tool.brush()->color(), QColor(Qt::green));
        tool.createGizmos();
        QCOMPARE(tool.gizmoCount(), 1);
        QCOMPARE(tool.gizmo(0), tool.cursorMesh());
        QCOMPARE(tool.cursorMesh()->vertexCount(), 2);
        QVERIFY(!tool.cursorMesh()->isVisible());
        tool.deleteGizmos();
        QVERIFY(!tool.cursorMesh());
    }

    void strokeContinuation()
    {
        kzscene::Document doc;
        StrokingTool tool;
        QList<Step> steps;
        int destroyed = 0;
        tool.setBrush(std::make_unique<RecordingBrush>(&steps, &destroyed));
        KZMouseEvent move(QPointF(40, 30), Qt::NoButton, Qt::LeftButton, Qt::NoModifier, 0.6);
        QVERIFY(!tool.viewMouseMoveEvent(&move, nullptr));
        tool.setPainting(true);
        QVERIFY(tool.viewMouseMoveEvent(&move, nullptr));
        QVERIFY(steps.isEmpty());

        KZTextureItem texture;
        texture.setImage(QImage(200, 100, QImage::Format_ARGB32));
        tool.setTextureItem(&texture);
        // Binding ends the stroke that ran without a texture.
        QVERIFY(!tool.isPainting());
        tool.setPainting(true);
        tool.hit = false;
        QVERIFY(tool.viewMouseMoveEvent(&move, nullptr));
        QVERIFY(steps.isEmpty());
        tool.hit = true;
        QVERIFY(tool.viewMouseMoveEvent(&move, nullptr));
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps.first().position, QPointF(50.0, 50.0));
        QCOMPARE(steps.first().pressure, 0.6);
        QCOMPARE(steps.first().factor, 1.0);
        tool.setBrush(std::make_unique<RecordingBrush>(&steps, &destroyed));
        QCOMPARE(destroyed, 1);
        tool.usePen();
        QCOMPARE(destroyed, 2);
        tool.setTextureItem(nullptr);
    }

    // A press over the quad begins the stroke at the texel of the hit's interpolated UV; moves
    // continue it, a move off the model skips its dab, and the release ends it with pressure 0.
    void pressMoveAndReleaseOnTheModel()
    {
        kzfront::FrontView fv;
        KZTool3DPaint tool;
        QVERIFY(fv.open(&tool));
        QWidget panel;
        kzpaintTexture(*fv.doc, panel);
        tool.activate();
        QVERIFY(tool.textureItem());
        QList<Step> steps;
        int destroyed = 0;
        tool.setBrush(std::make_unique<RecordingBrush>(&steps, &destroyed));
        kzpaintQuad(fv, 100.0f, 0.0f);
        fv.frame();

        const QPointF inside = fv.pixelOf(Vector3(30.0f, -40.0f, 0.0f));
        const QPointF outside = fv.pixelOf(Vector3(400.0f, 0.0f, 0.0f));
        const auto texelAt = [&](const QPointF &pixel) {
            const Vector2 uv = kzpaintUVAt(kzpaintWorldAt(fv.camera, pixel), Vector2());
            return QPointF(uv.x * 200.0, uv.y * 100.0);
        };

        // A press that misses starts no stroke (the view may navigate).
        QVERIFY(!kzfront::toolPress(&tool, fv.view, outside, Qt::LeftButton, Qt::NoModifier));
        QVERIFY(!tool.isPainting());
        QVERIFY(steps.isEmpty());
        // Alt, or another button, is the view's.
        QVERIFY(!kzfront::toolPress(&tool, fv.view, inside, Qt::LeftButton | Qt::RightButton, Qt::NoModifier));

        QVERIFY(kzfront::toolPress(&tool, fv.view, inside, Qt::LeftButton, Qt::NoModifier));
        QVERIFY(tool.isPainting());
        QCOMPARE(steps.size(), 1);
        QVERIFY(steps.at(0).begin);
        QVERIFY2(kzpaintNear(steps.at(0).position, texelAt(inside)),
                 qPrintable(QStringLiteral("%1 %2").arg(steps.at(0).position.x()).arg(steps.at(0).position.y())));
        QCOMPARE(steps.at(0).pressure, 1.0);

        QVERIFY(kzfront::toolMove(&tool, fv.view, outside, Qt::LeftButton, Qt::NoModifier));
        QCOMPARE(steps.size(), 1);
        const QPointF next = fv.pixelOf(Vector3(-20.0f, 10.0f, 0.0f));
        QVERIFY(kzfront::toolMove(&tool, fv.view, next, Qt::LeftButton, Qt::NoModifier));
        QCOMPARE(steps.size(), 2);
        QVERIFY(kzpaintNear(steps.at(1).position, texelAt(next)));

        QVERIFY(kzfront::toolRelease(&tool, fv.view, next, Qt::NoButton, Qt::NoModifier));
        QVERIFY(!tool.isPainting());
        QCOMPARE(steps.size(), 3);
        QCOMPARE(steps.at(2).pressure, 0.0);
        QCOMPARE(steps.at(2).factor, -1.0);
        QVERIFY(!kzfront::toolRelease(&tool, fv.view, next, Qt::NoButton, Qt::NoModifier));
        fv.close();
    }

    // Two selected quads overlap on screen: the nearer one gets the paint, whichever comes first in
    // the mesh list.
    void theNearerMeshIsHit_data()
    {
        QTest::addColumn<bool>("nearerFirst");
        QTest::newRow("nearer first") << true;
        QTest::newRow("nearer second") << false;
    }
    void theNearerMeshIsHit()
    {
        QFETCH(bool, nearerFirst);
        kzfront::FrontView fv;
        KZTool3DPaint tool;
        QVERIFY(fv.open(&tool));
        QWidget panel;
        kzpaintTexture(*fv.doc, panel);
        tool.activate();
        QList<Step> steps;
        int destroyed = 0;
        tool.setBrush(std::make_unique<RecordingBrush>(&steps, &destroyed));
        // Which of the planes z = -10 and z = 10 is nearer follows from the camera's depth.
        const float zNear = fv.camera->project(Vector3(0, 0, -10.0f)).z < fv.camera->project(Vector3(0, 0, 10.0f)).z
                                ? -10.0f
                                : 10.0f;
        const Vector2 nearOffset(0.0f, 0.0f), farOffset(0.25f, 0.0f);
        if (nearerFirst) {
            kzpaintQuad(fv, 100.0f, zNear, nearOffset);
            kzpaintQuad(fv, 100.0f, -zNear, farOffset);
        } else {
            kzpaintQuad(fv, 100.0f, -zNear, farOffset);
            kzpaintQuad(fv, 100.0f, zNear, nearOffset);
        }
        for (KZMeshNode *mesh : fv.meshes)
            mesh->setSelected(true);
        fv.frame();
        const QPointF at = fv.pixelOf(Vector3(10.0f, 20.0f, 0.0f));
        QVERIFY(kzfront::toolPress(&tool, fv.view, at, Qt::LeftButton, Qt::NoModifier));
        const Vector2 uv = kzpaintUVAt(kzpaintWorldAt(fv.camera, at), nearOffset);
        QVERIFY(kzpaintNear(steps.at(0).position, QPointF(uv.x * 200.0, uv.y * 100.0)));
        fv.close();
    }

    // Faces not drawn in the last frame, hidden faces and locked or unselected meshes are never hit.
    void untouchableFacesAreNotHit_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("not drawn in the last frame") << 0;
        QTest::newRow("hidden face") << 1;
        QTest::newRow("locked mesh") << 2;
        QTest::newRow("unselected mesh") << 3;
    }
    void untouchableFacesAreNotHit()
    {
        QFETCH(int, kind);
        kzfront::FrontView fv;
        KZTool3DPaint tool;
        QVERIFY(fv.open(&tool));
        QWidget panel;
        kzpaintTexture(*fv.doc, panel);
        tool.activate();
        KZMeshNode *mesh = kzpaintQuad(fv, 100.0f, 0.0f);
        fv.frame();
        if (kind == 0)
            mesh->faceAt(0)->front = 0;
        else if (kind == 1)
            mesh->faceAt(0)->flags |= KZFace::Hidden;
        else if (kind == 2)
            mesh->setLocked(true);
        else
            mesh->setSelected(false);
        QPointF uv;
        QVERIFY(!tool.pickTexel(fv.pixelOf(Vector3(0, 0, 0)), fv.view, &uv));
        QVERIFY(!kzfront::toolPress(&tool, fv.view, fv.pixelOf(Vector3(0, 0, 0)), Qt::LeftButton, Qt::NoModifier));
        QVERIFY(!tool.isPainting());
        fv.close();
    }

    // In the UV view the cursor's UV goes straight to the texel, unclamped.
    void uvViewMapsTheCursor_data()
    {
        QTest::addColumn<QPointF>("pixel");
        QTest::newRow("centre") << QPointF(320, 240);
        QTest::newRow("corner") << QPointF(1, 1);
        QTest::newRow("far corner") << QPointF(639, 479);
    }
    void uvViewMapsTheCursor()
    {
        QFETCH(QPointF, pixel);
        kzfront::FrontView fv;
        KZTool3DPaint tool;
        QVERIFY(fv.open(&tool));
        KZCameraNode *uvCamera = nullptr;
        for (KZCameraNode *camera : fv.doc->window->viewBox()->cameras()) {
            if (camera && camera->viewType() == KZCameraNode::UV)
                uvCamera = camera;
        }
        QVERIFY(uvCamera);
        fv.view->setCamera(uvCamera);
        uvCamera->setViewportSize(640, 480);
        uvCamera->updateMatrices();
        QWidget panel;
        kzpaintTexture(*fv.doc, panel);
        tool.activate();
        QList<Step> steps;
        int destroyed = 0;
        tool.setBrush(std::make_unique<RecordingBrush>(&steps, &destroyed));
        // No mesh at all: the UV view still hits.
        QVERIFY(kzfront::toolPress(&tool, fv.view, pixel, Qt::LeftButton, Qt::NoModifier));
        const Vector3 p = uvCamera->unproject(Vector3(float(pixel.x()), float(pixel.y()), 0.0f));
        const QPointF texel(p.x * 0.01 * 200.0, p.y * 0.01 * 100.0);
        QVERIFY(kzpaintNear(steps.at(0).position, texel));
        QVERIFY(tool.cursorMesh()->isVisible());
        if (pixel.x() < 10)
            QVERIFY2(texel.x() < 0 || texel.y() < 0 || texel.x() > 200 || texel.y() > 100, "a corner lies off the texture");
        QVERIFY(kzfront::toolRelease(&tool, fv.view, pixel, Qt::NoButton, Qt::NoModifier));
        QVERIFY(!tool.cursorMesh()->isVisible());
        fv.close();
    }

    // A real stroke paints the texture's image, marks the document modified without an undo step
    // (an undo does not clear the mark) and leaves the painted image with the node.
    void aStrokePaintsAndMarksTheDocument()
    {
        kzfront::FrontView fv;
        KZTool3DPaint tool;
        QVERIFY(fv.open(&tool));
        QWidget panel;
        KZEmbeddedTextureNode *texture = kzpaintTexture(*fv.doc, panel);
        tool.activate();
        kzpaintQuad(fv, 100.0f, 0.0f);
        fv.frame();
        QTemporaryDir folder;
        fv.doc->solution()->setFileName(folder.filePath(QStringLiteral("painted.kzm")));
        QVERIFY(fv.doc->solution()->save());
        const int steps = fv.steps();
        QVERIFY(!fv.doc->solution()->isModified());
        tool.setMode(1);
        const QImage before = texture->textureItem()->image().copy();
        QVERIFY(kzfront::toolPress(&tool, fv.view, fv.pixelOf(Vector3(0, 0, 0)), Qt::LeftButton, Qt::NoModifier));
        QVERIFY(kzfront::toolMove(&tool, fv.view, fv.pixelOf(Vector3(40, 0, 0)), Qt::LeftButton, Qt::NoModifier));
        // Only the dabs' rectangle went up, not the image (200 x 100).
        QVERIFY(!tool.lastUploadRect().isEmpty());
        QVERIFY(tool.lastUploadRect().width() < 200);
        QVERIFY(kzfront::toolRelease(&tool, fv.view, fv.pixelOf(Vector3(40, 0, 0)), Qt::NoButton, Qt::NoModifier));
        QVERIFY(texture->textureItem()->image() != before);
        QCOMPARE(texture->image(), texture->textureItem()->image());
        QCOMPARE(fv.steps(), steps);
        QVERIFY(fv.doc->solution()->isModified());
        if (fv.doc->stack()->canUndo()) {
            fv.doc->stack()->undo();
            QVERIFY(fv.doc->solution()->isModified());
        }
        fv.close();
    }

    // After a stroke the previews show the painted image: the texture's tile, the attribute
    // panel's preview icon (repainted) and the tile of a material that uses the texture.
    void previewsFollowTheStroke()
    {
        kzfront::FrontView fv;
        KZTool3DPaint tool;
        QVERIFY(fv.open(&tool));
        QWidget panel;
        KZEmbeddedTextureNode *texture = kzpaintTexture(*fv.doc, panel);
        KZTextureItem *tile = texture->textureItem();
        auto *material = new KZShaderItem(N_BASICSHADER, &panel);
        auto *shader = qobject_cast<KZBasicShaderNode *>(material->node());
        shader->diffuseTexture = fv.doc->project()->textureCount() - 1;
        QCOMPARE(fv.doc->project()->texture(shader->diffuseTexture), texture);
        fv.doc->project()->addNode(shader);
        material->updatePreview();
        KZTextureIcon icon;
        icon.setTexture(texture);
        icon.show();
        QVERIFY(QTest::qWaitForWindowExposed(&icon));
        PaintCounter paints(&icon);
        QTest::qWait(20);
        const int paintsBefore = paints.count;
        const QImage tileBefore = tile->scaledImage().copy();
        const QImage materialBefore = material->previewImage().copy();
        QVERIFY(!tileBefore.isNull() && !materialBefore.isNull());

        tool.activate();
        tool.setMode(1);
        kzpaintQuad(fv, 100.0f, 0.0f);
        fv.frame();
        QVERIFY(kzfront::toolPress(&tool, fv.view, fv.pixelOf(Vector3(-60, 0, 0)), Qt::LeftButton, Qt::NoModifier));
        for (int x = -50; x <= 60; x += 10)
            QVERIFY(kzfront::toolMove(&tool, fv.view, fv.pixelOf(Vector3(float(x), 0, 0)), Qt::LeftButton, Qt::NoModifier));
        QVERIFY(kzfront::toolRelease(&tool, fv.view, fv.pixelOf(Vector3(60, 0, 0)), Qt::NoButton, Qt::NoModifier));

        QVERIFY(tile->scaledImage() != tileBefore);
        QVERIFY(material->previewImage() != materialBefore);
        QTRY_VERIFY(paints.count > paintsBefore);
        fv.close();
    }

    // A texture stored as a palette, grey or 16-bit image (as PNG files often are) is painted as
    // a 32-bit one: the stroke lays down its colour, and the untouched pixels look as before.
    void aStrokePaintsIntoAnyImageFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("8-bit palette") << int(QImage::Format_Indexed8);
        QTest::newRow("8-bit grey") << int(QImage::Format_Grayscale8);
        QTest::newRow("16-bit grey") << int(QImage::Format_Grayscale16);
        QTest::newRow("16 bits a channel") << int(QImage::Format_RGBA64);
        QTest::newRow("16-bit RGB") << int(QImage::Format_RGB16);
        QTest::newRow("1-bit") << int(QImage::Format_Mono);
    }
    void aStrokePaintsIntoAnyImageFormat()
    {
        QFETCH(int, format);
        kzfront::FrontView fv;
        KZTool3DPaint tool;
        QVERIFY(fv.open(&tool));
        QWidget panel;
        KZEmbeddedTextureNode *texture = kzpaintTexture(*fv.doc, panel);
        // White with a dark band on the left, in the format under test.
        QImage source(200, 100, QImage::Format_ARGB32);
        source.fill(Qt::white);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < 20; ++x)
                source.setPixel(x, y, qRgb(0, 0, 0));
        const QImage stored = source.convertToFormat(QImage::Format(format));
        QCOMPARE(int(stored.format()), format);
        texture->setImage(stored);
        texture->textureItem()->setImage(stored);
        const QImage look = stored.convertToFormat(QImage::Format_ARGB32);
        tool.activate();
        QVERIFY(tool.textureItem());
        tool.setMode(1);
        kzpaintQuad(fv, 100.0f, 0.0f);
        fv.frame();

        QVERIFY(kzfront::toolPress(&tool, fv.view, fv.pixelOf(Vector3(0, 0, 0)), Qt::LeftButton, Qt::NoModifier));
        for (int x = 5; x <= 40; x += 5)
            QVERIFY(kzfront::toolMove(&tool, fv.view, fv.pixelOf(Vector3(float(x), 0, 0)), Qt::LeftButton, Qt::NoModifier));
        QVERIFY(kzfront::toolRelease(&tool, fv.view, fv.pixelOf(Vector3(40, 0, 0)), Qt::NoButton, Qt::NoModifier));

        const QImage painted = texture->textureItem()->image();
        QCOMPARE(painted.depth(), 32);
        QCOMPARE(texture->image(), painted);
        // The stroke runs from texel (100, 50) to (140, 50) in the tool's red.
        const QColor stroke = painted.pixelColor(120, 50);
        QVERIFY2(stroke.red() > stroke.green() + 60, qPrintable(stroke.name()));
        for (const QPoint &p : {QPoint(5, 50), QPoint(30, 5), QPoint(195, 95)})
            QCOMPARE(painted.pixel(p) | 0xff000000u, look.pixel(p) | 0xff000000u);
        fv.close();
    }

    // A texture held smaller than the document stores it (read scaled down for want of memory) is
    // not painted: the press is refused with a message, and the image and the stored PNG, which a
    // save writes, stay as they were. One held whole is painted, and from then on the painted image
    // is what a save writes (the stored PNG is dropped).
    void aTextureHeldSmallerIsNotPainted_data()
    {
        QTest::addColumn<QSize>("storedSize");
        QTest::addColumn<bool>("painted");
        QTest::newRow("held whole") << QSize(200, 100) << true;
        QTest::newRow("held smaller") << QSize(400, 200) << false;
    }
    void aTextureHeldSmallerIsNotPainted()
    {
        QFETCH(QSize, storedSize);
        QFETCH(bool, painted);
        kzfront::FrontView fv;
        KZTool3DPaint tool;
        QVERIFY(fv.open(&tool));
        QWidget panel;
        KZEmbeddedTextureNode *texture = kzpaintTexture(*fv.doc, panel);
        QImage stored(storedSize, QImage::Format_RGB32);
        stored.fill(Qt::white);
        const QByteArray png = kztest::pngBytes(stored);
        texture->setStoredImage(texture->image(), png);
        QCOMPARE(texture->isHeldReduced(), !painted);
        tool.activate();
        tool.setMode(1);
        kzpaintQuad(fv, 100.0f, 0.0f);
        fv.frame();
        const QImage before = texture->textureItem()->image().copy();
        const QPointF a = fv.pixelOf(Vector3(0, 0, 0)), b = fv.pixelOf(Vector3(40, 0, 0));
        QCOMPARE(kzfront::toolPress(&tool, fv.view, a, Qt::LeftButton, Qt::NoModifier), painted);
        QCOMPARE(tool.isPainting(), painted);
        if (painted) {
            QVERIFY(kzfront::toolMove(&tool, fv.view, b, Qt::LeftButton, Qt::NoModifier));
            QVERIFY(kzfront::toolRelease(&tool, fv.view, b, Qt::NoButton, Qt::NoModifier));
        }
        QCOMPARE(texture->textureItem()->image() != before, painted);
        QCOMPARE(texture->image() != before, painted);
        QCOMPARE(texture->storedPng(), painted ? QByteArray() : png);
        const QString refusal = QStringLiteral("3D Paint does not paint on \"%1\": it was read smaller than its 400 x 200 "
                                               "pixels for want of memory")
                                    .arg(texture->name());
        QCOMPARE(fv.doc->status().contains(refusal), !painted);
        fv.close();
    }

    // Modes 2 to 5 keep the pen or brush and never touch the image.
    void otherModesKeepTheImage_data()
    {
        QTest::addColumn<int>("mode");
        for (int mode = 2; mode <= 5; ++mode)
            QTest::newRow(qPrintable(QString::number(mode))) << mode;
    }
    void otherModesKeepTheImage()
    {
        QFETCH(int, mode);
        kzscene::Document doc;
        QWidget panel;
        KZTool3DPaint tool;
        KZEmbeddedTextureNode *texture = kzpaintTexture(doc, panel);
        tool.activate();
        tool.setMode(1);
        KPeAbstractBrush *brush = tool.brush();
        QImage &image = texture->textureItem()->editableImage();
        image.setPixel(3, 4, qRgb(10, 20, 30));
        const QImage before = image.copy();
        tool.setMode(mode);
        QCOMPARE(tool.brush(), brush);
        QCOMPARE(image, before);
    }

    // Deleting the texture mid-stroke ends the stroke and unbinds it; undoing the delete binds
    // it again. Swapping pen and brush mid-stroke hands the new one the image. Both run clean
    // under the sanitizers.
    void textureDeletedAndBrushSwappedMidStroke()
    {
        kzfront::FrontView fv;
        KZTool3DPaint tool;
        QVERIFY(fv.open(&tool));
        QWidget panel;
        KZEmbeddedTextureNode *texture = kzpaintTexture(*fv.doc, panel);
        tool.activate();
        kzpaintQuad(fv, 100.0f, 0.0f);
        fv.frame();
        const QPointF a = fv.pixelOf(Vector3(0, 0, 0)), b = fv.pixelOf(Vector3(30, 10, 0));

        QVERIFY(kzfront::toolPress(&tool, fv.view, a, Qt::LeftButton, Qt::NoModifier));
        tool.setMode(1);
        QCOMPARE(tool.brush()->surface(), &texture->textureItem()->editableImage());
        QVERIFY(kzfront::toolMove(&tool, fv.view, b, Qt::LeftButton, Qt::NoModifier));
        tool.setMode(0);
        QVERIFY(kzfront::toolMove(&tool, fv.view, a, Qt::LeftButton, Qt::NoModifier));

        fv.doc->solution()->pushCommand(new deleteTextureNodeCommand(texture));
        QVERIFY(!tool.textureItem());
        QVERIFY(!tool.isPainting());
        QVERIFY(!tool.brush()->surface());
        QVERIFY(!kzfront::toolMove(&tool, fv.view, b, Qt::LeftButton, Qt::NoModifier));
        QVERIFY(!kzfront::toolPress(&tool, fv.view, b, Qt::LeftButton, Qt::NoModifier));

        fv.doc->stack()->undo();
        QCOMPARE(tool.textureItem(), texture->textureItem());
        QVERIFY(kzfront::toolPress(&tool, fv.view, a, Qt::LeftButton, Qt::NoModifier));
        QVERIFY(kzfront::toolMove(&tool, fv.view, b, Qt::LeftButton, Qt::NoModifier));
        // The tile freed outright (the history let it go) unbinds the tool at once.
        fv.doc->solution()->setCurrentTexture(nullptr);
        fv.doc->stack()->clear();
        QVERIFY(!tool.textureItem());
        tool.remakeTextureItem(texture);
        QVERIFY(kzfront::toolPress(&tool, fv.view, a, Qt::LeftButton, Qt::NoModifier));
        fv.doc->project()->removeNode(texture);
        delete texture->textureItem();
        QVERIFY(!tool.textureItem());
        QVERIFY(!tool.isPainting());
        QVERIFY(!tool.brush()->surface());
        QVERIFY(!kzfront::toolMove(&tool, fv.view, b, Qt::LeftButton, Qt::NoModifier));
        fv.close();
    }
};

KZ_TEST(tst_KZTool3DPaint)
#include "tst_kztool3dpaint.moc"
