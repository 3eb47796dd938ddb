#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshfixtures.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzcameranode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/viewtestutil.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztoolhandle.h"
#include "tools/kztooluniv.h"
#include "ui/kzmainwidget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

using kzsession::entry;
using kzsession::ShownWindow;
using zvm::Vector3;

namespace {

// Brightness of a face as drawn: the median over the pixels around its centre, so that an edge
// or point drawn over a few of them does not count.
qreal brightnessOfFace(const QImage &image, const KZCameraNode *camera, const KZMeshNode *mesh, int face,
                       qreal ratio)
{
    qint32 corners[4];
    mesh->faceVertexIndices(face, corners);
    Vector3 sum;
    for (int c = 0; c < mesh->faceCornerCount(face); ++c)
        sum += mesh->vertexPosition(corners[c]);
    const Vector3 p = camera->project(sum * (1.0f / float(mesh->faceCornerCount(face))));
    QVector<qreal> values;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = image.pixelColor(QPoint(int(p.x * ratio) + dx, int(p.y * ratio) + dy));
            values << (c.redF() + c.greenF() + c.blueF()) / 3.0;
        }
    }
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Whether the picture differs from the reference somewhere in the 7 x 7 pixels around the point.
bool changedAround(const QImage &image, const QImage &reference, const QPoint &p)
{
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            const QPoint q(p.x() + dx, p.y() + dy);
            if (!image.rect().contains(q))
                continue;
            const QColor a = image.pixelColor(q);
            const QColor b = reference.pixelColor(q);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60)
                return true;
        }
    }
    return false;
}

int liveBones(const KZBoneContainer *container)
{
    int count = 0;
    for (const KZBone *bone : container->hierarchy())
        count += bone && !bone->isDeleted() ? 1 : 0;
    return count;
}

} // namespace

// What the README tells a new user to do, through the real main window on an X server:
// Create > Primitive > Sphere, Ctrl+E, click a vertex, drag the handle, Ctrl+Z; Create > RootBone,
// Bone > "Inset MMD Bone", Ctrl+Z.
class tst_KZFirstHour : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void sphereToEditedMeshAndBack()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();

        // Create > Primitive > Sphere.
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        QVERIFY(createMenu && window.menuBar()->actions().contains(createMenu->menuAction()));
        QAction *create = entry(createMenu, QStringLiteral("Primitive"));
        QVERIFY(create && create->menu());
        QAction *sphereEntry = entry(create->menu(), QStringLiteral("Sphere"));
        QVERIFY(sphereEntry && sphereEntry->isEnabled());
        sphereEntry->trigger();
        QVERIFY(solution->currentNode());
        const QString name = qobject_cast<KZContainerNode *>(solution->currentNode())->name();

        // Ctrl+E: the sphere becomes an editable mesh.
        QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
        auto *mesh = qobject_cast<KZMeshNode *>(solution->currentNode());
        QVERIFY(mesh);
        QCOMPARE(mesh->name(), name);
        QCOMPARE(stack->undoText(), QStringLiteral("Polygonize"));

        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        KZCameraNode *camera = view->camera();
        auto *tool = qobject_cast<KZToolUniv *>(solution->currentTool());
        QVERIFY(tool);
        view->grabFramebuffer();

        // Click the vertex nearest the eye.
        const Vector3 eye = camera->eyePosition();
        const int nearest = kzsession::vertexNearestEye(mesh, camera);
        const Vector3 start = mesh->vertexPosition(nearest);
        const Vector3 s = camera->project(start);
        const QPointF at(std::round(s.x), std::round(s.y));
        viewtest::press(view, at, Qt::LeftButton);
        viewtest::release(view, at, Qt::LeftButton);
        QVERIFY(mesh->vertexAt(nearest)->flags & KZVertex::Selected);
        QVERIFY(tool->isHandleShown());
        const int selected = stack->count();

        // Drag the handle's centre.
        view->grabFramebuffer();
        const QPointF from = kzsession::handleCentre(tool);
        const QPointF to = from + QPointF(40, -30);
        kzsession::drag(view, from, to);
        QCOMPARE(stack->count(), selected + 1);
        QVERIFY2((mesh->vertexPosition(nearest) - start).length() > 1.0f, zvm::describe(mesh->vertexPosition(nearest)));

        // The edited sphere is drawn shaded, not in one flat colour: of the faces turned to the
        // eye, the one turned most to the light is clearly brighter than the one turned least.
        const QImage image = view->grabFramebuffer();
        const qreal ratio = view->devicePixelRatio();
        const Vector3 toLight = camera->lightPosition().normalized();
        int lit = -1;
        int far = -1;
        float litDot = -2.0f;
        float farDot = 2.0f;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            if (!mesh->faceAt(f) || mesh->faceCornerCount(f) < 3)
                continue;
            qint32 corners[4];
            mesh->faceVertexIndices(f, corners);
            if (std::find(corners, corners + mesh->faceCornerCount(f), nearest) != corners + mesh->faceCornerCount(f))
                continue;  // the moved vertex and the handle are there
            const Vector3 a = mesh->vertexPosition(corners[0]);
            const Vector3 b = mesh->vertexPosition(corners[1]);
            const Vector3 c = mesh->vertexPosition(corners[2]);
            const Vector3 normal = (b - a).cross(c - a).normalized();
            const Vector3 middle = (a + b + c) * (1.0f / 3.0f);
            if (normal.dot((eye - middle).normalized()) < 0.5f)
                continue;
            const float d = normal.dot(toLight);
            if (d > litDot) {
                litDot = d;
                lit = f;
            }
            if (d < farDot) {
                farDot = d;
                far = f;
            }
        }
        QVERIFY(lit >= 0 && far >= 0 && lit != far);
        const qreal bright = brightnessOfFace(image, camera, mesh, lit, ratio);
        const qreal dark = brightnessOfFace(image, camera, mesh, far, ratio);
        // (The default material is light: the faces turned to the eye differ by less than the
        // sphere's far side would; one flat colour gives no difference at all.)
        QVERIFY2(bright > dark + 0.04, qPrintable(QStringLiteral("%1 %2").arg(bright).arg(dark)));

        // Ctrl+Z takes the move back.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY2((mesh->vertexPosition(nearest) - start).length() < 1e-3f, zvm::describe(mesh->vertexPosition(nearest)));
        QCOMPARE(stack->index(), selected);
        solution->setCurrentTool(nullptr);
    }
    void standardSkeletonInOneStep()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        const int steps = stack->count();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        const QImage empty = view->grabFramebuffer();

        // Create > RootBone adds a skeleton and makes it current.
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        QVERIFY(createMenu);
        QAction *rootBone = entry(createMenu, QStringLiteral("RootBone"));
        QVERIFY(rootBone && rootBone->isEnabled());
        rootBone->trigger();
        auto *container = qobject_cast<KZBoneContainer *>(solution->currentNode());
        QVERIFY(container);
        QCOMPARE(stack->count(), steps + 1);

        // Bone > "Inset MMD Bone" fills it with the standard bones as one step.
        const QMenu *boneMenu = window.findChild<QMenu *>(QStringLiteral("menuBone"));
        QVERIFY(boneMenu && window.menuBar()->actions().contains(boneMenu->menuAction()));
        QAction *insert = entry(boneMenu, QStringLiteral("Inset MMD Bone"));
        QVERIFY(insert && insert->isEnabled());
        insert->trigger();
        QCOMPARE(liveBones(container), 62);
        QCOMPARE(stack->count(), steps + 2);
        QCOMPARE(stack->undoText(), QStringLiteral("Inset MMD Bone"));

        // Drawn in the view: the bodies of the legs, seen by the start-up camera.
        const QImage drawn = view->grabFramebuffer();
        QCOMPARE(drawn.size(), empty.size());
        const qreal ratio = view->devicePixelRatioF();
        QVector<QPoint> legs;
        for (const KZBone *bone : container->hierarchy()) {
            if (!bone->name().startsWith(QLatin1String("knee")) && !bone->name().startsWith(QLatin1String("leg_")))
                continue;
            const zvm::Vector3 middle = view->camera()->project((bone->restHead() + bone->restTail()) * 0.5f);
            const QPoint pixel(int(middle.x * ratio), int(middle.y * ratio));
            QVERIFY2(drawn.rect().contains(pixel), qPrintable(bone->name()));
            QVERIFY2(changedAround(drawn, empty, pixel), qPrintable(bone->name()));
            legs << pixel;
        }
        QCOMPARE(legs.size(), 4);

        // The frame left each bone's screen position behind: picking finds a knee under its middle.
        const KZBone *knee = nullptr;
        for (const KZBone *bone : container->hierarchy()) {
            if (!knee && bone->name().startsWith(QLatin1String("knee")))
                knee = bone;
        }
        QVERIFY(knee);
        const zvm::Vector3 kneeMiddle = view->camera()->project((knee->restHead() + knee->restTail()) * 0.5f);
        const KZBonePick pick = container->hitBone(kneeMiddle.x, kneeMiddle.y, false);
        QCOMPARE(pick.bone, knee);
        QCOMPARE(pick.part, int(KZBonePick::Body));
        container->clearHot();

        // Ctrl+Z takes all of them out again; the skeleton stays.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(liveBones(container), 0);
        QCOMPARE(stack->count(), steps + 2);
        QCOMPARE(stack->index(), steps + 1);
        QVERIFY(window.project()->ctrlNodes().contains(container));
        const QImage undone = view->grabFramebuffer();
        for (const QPoint &pixel : qAsConst(legs))
            QVERIFY(!changedAround(undone, empty, pixel));
    }
};

KZ_TEST(tst_KZFirstHour)
#include "tst_kzfirsthour.moc"
