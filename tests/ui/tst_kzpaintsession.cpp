#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "tools/kztool3dpaint.h"
#include "tools/kztoolbar.h"
#include "tools/kztoolwidget.h"
#include "ui/kzmainwidget.h"
#include "ui/kztexturewidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>

using namespace kzsession;

namespace {

// A stroke in the view: press, eight moves along the way, release; the view draws a frame first so
// that the faces it shows are the ones the pick may hit.
void paintSessionStroke(KZOpenGLWidget *view, const QPointF &from, const QPointF &to)
{
    view->grabFramebuffer();
    viewtest::press(view, from, Qt::LeftButton);
    for (int k = 1; k <= 8; ++k)
        viewtest::move(view, from + (to - from) * (k / 8.0), Qt::LeftButton);
    viewtest::release(view, to, Qt::LeftButton);
}

QImage paintSessionImage(const KZTextureNode *texture)
{
    const KZTextureItem *tile = texture ? texture->textureItem() : nullptr;
    return tile ? tile->image().convertToFormat(QImage::Format_ARGB32) : QImage();
}

} // namespace

// Painting on the model in the real main window: the test writes a document with a polygonized
// cube whose faces each map the whole texture and an embedded white texture, and opens it; with the
// texture current and the cube selected, I picks the 3D paint tool; a pen stroke (mode 0) and a
// brush stroke (mode 1) in the front view and a stroke in the UV view paint the texture; the title
// shows the document modified, closing asks to save, and the reopened document has the paint.
class tst_KZPaintSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void penAndBrushStrokesPaintTheTexture()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("painted.kzm"));
        QImage painted;
        {
            ShownWindow shown;
            QVERIFY(shown.ready());
            kzmainwidget &window = shown.window;
            KZSolution *solution = KZSolution::instance();
            KZScriptedDialogs dialogs;

            // The document: a cube, each face mapping the whole texture, and a white texture.
            KZMeshNode *cube = polygonizedPrimitive(window, QStringLiteral("Cube"));
            QVERIFY(cube);
            const zvm::Vector2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int f = 0; f < cube->faceCount(); ++f) {
                if (cube->faceAt(f))
                    cube->setFaceUVs(f, corners);
            }
            QImage white(128, 128, QImage::Format_ARGB32);
            white.fill(Qt::white);
            QVERIFY(window.textureWidget()->addEmbeddedTexture(white));
            QVERIFY(solution->saveAs(path));
            QVERIFY(solution->open(path));

            KZProject *project = window.project();
            QCOMPARE(project->textures().size(), 1);
            KZTextureNode *texture = project->textures().first();
            QVERIFY(qobject_cast<KZEmbeddedTextureNode *>(texture));
            QVERIFY(texture->textureItem());
            solution->setCurrentTexture(texture);
            QCOMPARE(project->meshes().size(), 1);
            cube = project->meshes().first();
            cube->setSelected(true);

            KZOpenGLWidget *view = activeFrontView(window);
            QVERIFY(view);
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : &window, Qt::Key_I);
            QTRY_VERIFY(qobject_cast<KZTool3DPaint *>(solution->currentTool()));
            auto *tool = qobject_cast<KZTool3DPaint *>(solution->currentTool());
            QWidget *page = window.findChild<QWidget *>(QStringLiteral("tool3DPaint"));
            QVERIFY(page && page->isEnabled());
            QCOMPARE(tool->textureItem(), texture->textureItem());
            const auto mode = [&](int index) {
                auto *button = window.findChild<QAbstractButton *>(QStringLiteral("paint_sub%1").arg(index));
                QVERIFY(button && button->isEnabled());
                button->click();
                QCOMPARE(tool->mode(), index);
            };
            const int steps = window.undoStack()->index();

            // The pen across the front face (the cube spans -25 to 25).
            mode(0);
            QImage before = paintSessionImage(texture);
            KZCameraNode *camera = view->camera();
            paintSessionStroke(view, pixelOf(camera, {-20, -15, 0}), pixelOf(camera, {20, 15, 0}));
            QVERIFY(!tool->isPainting());
            QImage after = paintSessionImage(texture);
            QVERIFY(after != before);
            QVERIFY(window.windowTitle().endsWith(QStringLiteral("*]")));

            // The brush.
            mode(1);
            before = after;
            paintSessionStroke(view, pixelOf(camera, {-20, 20, 0}), pixelOf(camera, {20, -20, 0}));
            after = paintSessionImage(texture);
            QVERIFY(after != before);

            // In the UV view the cursor's UV is the texel: the middle of the texture.
            KZOpenGLWidget *uvView = nullptr;
            for (int i = 0; i < 8 && !uvView; ++i) {
                KZOpenGLWidget *each = window.viewBox()->container()->widget(i);
                if (each && each->isVisible() && each != view)
                    uvView = each;
            }
            QVERIFY(uvView);
            for (KZCameraNode *each : window.viewBox()->cameras()) {
                if (each && each->viewType() == KZCameraNode::UV)
                    uvView->setCamera(each);
            }
            QCOMPARE(uvView->camera()->viewType(), int(KZCameraNode::UV));
            click(uvView, QPointF(5, 5));
            before = after;
            uvView->grabFramebuffer();
            const QPointF middle = pixelOf(uvView->camera(), {50, 50, 0});
            paintSessionStroke(uvView, middle - QPointF(10, 0), middle + QPointF(10, 0));
            after = paintSessionImage(texture);
            QVERIFY(after != before);
            QCOMPARE(window.undoStack()->index(), steps);
            painted = after;

            // Closing asks to save; Save writes the paint.
            dialogs.savePromptAnswers << QMessageBox::Save;
            QVERIFY(window.close());
            QCOMPARE(dialogs.asked, QStringList{QStringLiteral("save prompt")});
        }
        ShownWindow shown;
        QVERIFY(shown.ready());
        QVERIFY(KZSolution::instance()->open(path));
        const QList<KZTextureNode *> textures = shown.window.project()->textures();
        QCOMPARE(textures.size(), 1);
        QCOMPARE(paintSessionImage(textures.first()), painted);
    }

    // The tool switched on before there is a texture says what it needs; an embedded texture
    // chosen afterwards by a click on its tile is the one the next stroke paints, and the stroke
    // moves no vertex.
    void theToolFollowsATextureChosenAfterwards()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZScriptedDialogs dialogs;
        KZMeshNode *cube = polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        const zvm::Vector2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int f = 0; f < cube->faceCount(); ++f) {
            if (cube->faceAt(f))
                cube->setFaceUVs(f, corners);
        }
        cube->setSelected(true);
        solution->setCurrentTexture(nullptr);
        KZOpenGLWidget *view = activeFrontView(window);
        QVERIFY(view);

        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, Qt::Key_I);
        QTRY_VERIFY(qobject_cast<KZTool3DPaint *>(solution->currentTool()));
        auto *tool = qobject_cast<KZTool3DPaint *>(solution->currentTool());
        QVERIFY(!tool->textureItem());
        QVERIFY2(window.statusBar()->currentMessage().contains(QStringLiteral("embedded texture")),
                 qPrintable(window.statusBar()->currentMessage()));

        QImage white(128, 128, QImage::Format_ARGB32);
        white.fill(Qt::white);
        QVERIFY(window.textureWidget()->addEmbeddedTexture(white));
        KZTextureNode *texture = window.project()->textures().last();
        KZTextureItem *tile = texture->textureItem();
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(tile->width() / 2, tile->height() / 2));
        QCOMPARE(solution->currentTexture(), texture);
        QCOMPARE(tool->textureItem(), tile);

        QVector<zvm::Vector3> positions;
        for (int v = 0; v < cube->vertexCount(); ++v)
            positions << cube->vertexPosition(v);
        const QImage before = paintSessionImage(texture);
        QVERIFY(kzsession::activate(&window));
        KZCameraNode *camera = view->camera();
        paintSessionStroke(view, pixelOf(camera, {-20, -15, 0}), pixelOf(camera, {20, 15, 0}));
        QVERIFY(paintSessionImage(texture) != before);
        for (int v = 0; v < cube->vertexCount(); ++v)
            QCOMPARE(cube->vertexPosition(v), positions.at(v));
    }

    // A glTF import while the tool paints chooses the first tool as a click on it does: the tool
    // bar, the tool panel, the view's caption and the document agree on it, and the paint tool is
    // off. I switches painting on again, and a stroke paints the imported texture, an 8-bit palette
    // PNG, which becomes a 32-bit image of the same look.
    void anImportWhilePaintingLeavesOneToolOn()
    {
        const QString box = QStringLiteral("/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb");
        if (!QFile::exists(box))
            QSKIP("assimp-testmodels is not installed");
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZScriptedDialogs dialogs;
        KZOpenGLWidget *view = activeFrontView(window);
        QVERIFY(view);
        const auto typeI = [&] {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : &window, Qt::Key_I);
        };
        typeI();
        QTRY_VERIFY(qobject_cast<KZTool3DPaint *>(solution->currentTool()));
        auto *paint = qobject_cast<KZTool3DPaint *>(solution->currentTool());

        dialogs.fileNames = QStringList(box);
        const QMenu *importMenu = window.findChild<QMenu *>(QStringLiteral("menuImport"));
        QAction *importGltf = entry(importMenu, QStringLiteral(".glTF"));
        QVERIFY(importGltf);
        importGltf->trigger();
        KZProject *project = window.project();
        QCOMPARE(project->meshes().size(), 1);
        QCOMPARE(project->textures().size(), 1);

        KZTool *first = window.toolBar()->tools().first();
        QCOMPARE(solution->currentTool(), first);
        QVERIFY(first->isChecked());
        QVERIFY(!paint->isChecked());
        QVERIFY(!paint->textureItem());
        QCOMPARE(window.toolPanel()->currentTool(), first);
        QCOMPARE(window.toolPanel()->currentPage(), first->objectName());
        QVERIFY2(window.viewBox()->toolCaption()->text().startsWith(first->text()),
                 qPrintable(window.viewBox()->toolCaption()->text()));

        // Painting again, on the imported box and its palette texture.
        KZTextureNode *texture = project->textures().first();
        QVERIFY(texture->textureItem());
        QCOMPARE(texture->textureItem()->image().format(), QImage::Format_Indexed8);
        solution->setCurrentTexture(texture);
        KZMeshNode *mesh = project->meshes().first();
        mesh->setSelected(true);
        QVERIFY(kzsession::activate(&window));
        typeI();
        QTRY_COMPARE(solution->currentTool(), static_cast<KZTool *>(paint));
        QVERIFY(paint->isChecked());
        QCOMPARE(window.toolPanel()->currentTool(), static_cast<KZTool *>(paint));
        QCOMPARE(paint->textureItem(), texture->textureItem());
        const QImage look = paintSessionImage(texture);
        QVector<zvm::Vector3> positions;
        for (int v = 0; v < mesh->vertexCount(); ++v)
            positions << mesh->vertexPosition(v);
        KZCameraNode *camera = view->camera();
        paintSessionStroke(view, pixelOf(camera, {-30, -20, 0}), pixelOf(camera, {30, 20, 0}));
        const QImage painted = texture->textureItem()->image();
        QCOMPARE(painted.depth(), 32);
        // The box, placed by its node's rotation, shows a side whose UVs lie past 1 (the texture
        // repeats there): the stroke paints the texels the view shows.
        QVERIFY(paintSessionImage(texture) != look);
        // Most of the texture is untouched and looks as it did.
        int kept = 0;
        for (int y = 0; y < look.height(); y += 10)
            for (int x = 0; x < look.width(); x += 10)
                kept += painted.pixel(x, y) == look.pixel(x, y) ? 1 : 0;
        QVERIFY2(kept * 2 > (look.width() / 10 + 1) * (look.height() / 10 + 1), qPrintable(QString::number(kept)));
        for (int v = 0; v < mesh->vertexCount(); ++v)
            QCOMPARE(mesh->vertexPosition(v), positions.at(v));
    }
};

KZ_TEST(tst_KZPaintSession)
#include "tst_kzpaintsession.moc"
