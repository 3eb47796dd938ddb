/*
 * Plays one long session in a shown main window and checks it in three places: the scene data, the
 * undo stack and the colour of a pixel in the rendered view. The steps build on one another, since
 * the face and pixel chosen at the start are used for the drop, the recolouring and the undo
 * checks. Modal dialogs are answered by a KZScriptedDialogs object that lives only around the
 * action that opens them. The closing undo run relies on exactly four commands having been pushed
 * since the material was created.
 */
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "scene/kznodemimedata.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kztextureitem.h"
#include "ui/kzattributewidget.h"
#include "ui/kzshaderwidget.h"
#include "ui/kztexturewidget.h"
#include "ui/kztreewidget.h"
#include "widgets/kzcoloredframe.h"
#include "widgets/kzcolorpicker.h"
#include "widgets/kzspinbox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cmath>
#include <memory>

using kzsession::entry;
using zvm::Vector3;

namespace {

// The face of the mesh turned most towards the eye, and the pixel of its centre.
int faceTowardsEye(const KZMeshNode *mesh, const KZCameraNode *camera, QPointF *pixel)
{
    // The eye is compared with the vertex positions as stored; the mesh's translation is not
    // added.
    const Vector3 eye = camera->eyePosition();
    int best = -1;
    // Lower than any dot product of two unit vectors, which is at least -1, so the first usable
    // face is always taken. If there is none, -1 is returned and *pixel is left unset.
    float bestDot = -2.0f;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        // Skips empty slots and faces with too few corners to have a normal.
        if (!mesh->faceAt(f) || mesh->faceCornerCount(f) < 3)
            continue;
        // Room for four corners, so this relies on faces being triangles or quads.
        qint32 corners[4];
        mesh->faceVertexIndices(f, corners);
        const int n = mesh->faceCornerCount(f);
        Vector3 middle;
        for (int i = 0; i < n; ++i)
            middle += mesh->vertexPosition(corners[i]);
        middle = middle * (1.0f / float(n));
        const Vector3 a = mesh->vertexPosition(corners[0]);
        // The first three corners give the normal, and their order decides which way it points. A
        // face seen straight on scores 1, one seen edge-on 0 and one turned away a negative value.
        const Vector3 normal = (mesh->vertexPosition(corners[1]) - a).cross(mesh->vertexPosition(corners[2]) - a);
        const float d = normal.normalized().dot((eye - middle).normalized());
        if (d > bestDot) {
            bestDot = d;
            best = f;
            *pixel = kzsession::pixelOf(camera, middle);
        }
    }
    return best;
}

// Draws a new frame on each call, so the colour reflects the scene as it is now. The position is
// in widget coordinates and is scaled to the image: with a pixel ratio of 2, (100, 50) reads image
// pixel (200, 100).
QColor pixelColour(KZOpenGLWidget *view, const QPointF &at)
{
    const QImage image = view->grabFramebuffer();
    const qreal ratio = view->devicePixelRatio();
    return image.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
}

} // namespace

// Materials and textures through the real main window: Create > BasicShaderNode adds a tile,
// dropping the tile on a face of a mesh gives the face the material, File > Open in the texture
// panel adds an image tile, a new diffuse colour on the shader page recolours the view, and
// Ctrl+Z takes each step back.
class tst_KZMaterialSession : public QObject
{
    Q_OBJECT
private slots:
    // Runs after the test function has returned, even on a failed check, so the window is already
    // gone when the renderer is deleted.
    void cleanup() { delete KZRenderer::instance(); }

    void materialsAndTextures()
    {
        kzsession::ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        QUndoStack *stack = window.undoStack();
        KZSolution *solution = KZSolution::instance();
        KZProject *project = window.project();

        KZMeshNode *mesh = kzsession::polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(mesh);
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        view->grabFramebuffer();
        QPointF pixel;
        const int face = faceTowardsEye(mesh, view->camera(), &pixel);
        QVERIFY(face >= 0);
        // Kept for the undo of the drop, which has to give the face this very index back.
        const int oldShader = mesh->faceAt(face)->shaderIndex;

        // Create > BasicShaderNode.
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        QAction *create = entry(createMenu, QStringLiteral("BasicShaderNode"));
        QVERIFY(create && create->isEnabled());
        create->trigger();
        kzshaderwidget *shaders = window.shaderWidget();
        QCOMPARE(shaders->tiles().size(), 1);
        KZShaderItem *tile = shaders->tiles().first();
        QVERIFY(tile->isVisible());
        QCOMPARE(tile->name(), QStringLiteral("shader0"));
        auto *material = qobject_cast<KZBasicShaderNode *>(tile->node());
        QCOMPARE(solution->currentShader(), material);
        // Counted after the material exists, so the drop has to add exactly one command of its
        // own.
        const int created = stack->count();

        // The tile dropped on the face.
        {
            // The events only borrow the data, so it has to outlive both of them. They are sent to
            // the window and not to the view, which is why the pixel is mapped to window
            // coordinates.
            std::unique_ptr<QMimeData> data(createNodeMimeData(material));
            const QPoint at = view->mapTo(&window, pixel.toPoint());
            QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&window, &enter);
            QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&window, &drop);
        }
        QCOMPARE(stack->count(), created + 1);
        // A face refers to its material by the index in the project, not by pointer.
        QCOMPARE(mesh->faceAt(face)->shaderIndex, project->shaderIndex(material));

        // The shader page: a red diffuse colour through the swatch's picker recolours the face.
        kzattributewidget *panel = window.attributeWidget();
        panel->setCurrentNode(material);
        QCOMPARE(panel->currentPage(), int(kzattributewidget::PageBasicShader));
        // Taken with the material already on the face, so the later difference comes from the
        // colour alone. The undo check compares against it again.
        const QColor before = pixelColour(view, pixel);
        auto *diffuse = panel->findChild<KZColoredFrame *>(QStringLiteral("shader_diffuse"));
        QVERIFY(diffuse && diffuse->isVisible());
        {
            KZScriptedDialogs dialogs;
            // Has to be set before the double click, which opens the dialog. The cast relies on
            // that dialog being the colour picker; its first three boxes hold red, green and blue.
            dialogs.onExec = [](QDialog &dialog) {
                auto &picker = static_cast<KZColorPicker &>(dialog);
                picker.spinBox(0)->setValue(255);
                picker.spinBox(1)->setValue(0);
                picker.spinBox(2)->setValue(0);
                return int(QDialog::Accepted);
            };
            QTest::mouseDClick(diffuse, Qt::LeftButton);
        }
        QCOMPARE(material->diffuse, QColor(255, 0, 0));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit ShaderNode"));
        const QColor red = pixelColour(view, pixel);
        // Shading changes the brightness, so pure red is not expected, only red ahead of both
        // other channels by more than 40: (120, 20, 20) would pass, (120, 90, 20) would not.
        QVERIFY2(red != before && red.red() > red.green() + 40 && red.red() > red.blue() + 40,
                 qPrintable(red.name() + QLatin1Char(' ') + before.name()));

        // File > Open in the texture panel.
        QTemporaryDir dir;
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        const QString wood = dir.filePath(QStringLiteral("wood.png"));
        QVERIFY(image.save(wood));
        kztexturewidget *textures = window.textureWidget();
        const QMenu *fileMenu = textures->findChild<QMenu *>(QStringLiteral("menu_File"));
        QAction *open = entry(fileMenu, QStringLiteral("Open"));
        QVERIFY(open && open->isEnabled());
        {
            KZScriptedDialogs dialogs;
            dialogs.fileNames = QStringList{wood};
            open->trigger();
        }
        QCOMPARE(textures->tiles().size(), 1);
        // The tile is named after the file without its suffix.
        QCOMPARE(textures->tiles().first()->name(), QStringLiteral("wood"));
        QCOMPARE(project->textureCount(), 1);

        // Ctrl+Z undoes each step, newest first (the keys go to the window from the node tree).
        window.nodeTreeWidget()->setFocus(Qt::MouseFocusReason);
        // The four undos take back the texture, the colour, the drop and the creation, in that
        // order. A step that pushed an extra command would shift all the checks after it.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(project->textureCount(), 0);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        // The grey the material had before the edit.
        QCOMPARE(material->diffuse, QColor(160, 160, 160));
        QCOMPARE(pixelColour(view, pixel), before);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(mesh->faceAt(face)->shaderIndex, oldShader);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(project->shaderCount(), 0);
        // Undoing the creation hides the tile but does not delete it, so the pointer can still be
        // read here.
        QVERIFY(tile->isHidden());
    }
};

KZ_TEST(tst_KZMaterialSession)
#include "tst_kzmaterialsession.moc"
