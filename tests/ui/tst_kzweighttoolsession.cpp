#include "kztest.h"
#include "kzwindowsession.h"

#include "app/kzkeyboard.h"
#include "edit/kzeditweightpaint.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kzcameranode.h"
#include "scene/kzsolution.h"
#include "tools/kztoolboneweight.h"
#include "tools/kztoolweight.h"
#include "ui/kzmainwidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QUndoStack>

#include <cmath>

using namespace kzsession;

namespace {

void weightSessionKey(kzmainwidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, key, modifiers);
}

// The bone's stored weights on the mesh, vertex by vertex (-1 without entry).
QVector<float> weightSessionWeights(const KZMeshNode *mesh, const KZBone *bone)
{
    QVector<float> out;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        float w = 0.0f;
        out << (kzedit::storedBoneWeight(mesh, v, bone, &w) ? w : -1.0f);
    }
    return out;
}

} // namespace

// Painting skin weights by hand in the real main window: a polygonized cube and the standard
// skeleton (Bone > "Inset MMD Bone") with arm_L chosen; H picks the bone-weight tool, whose Paint
// stroke shows coloured points and commits one step, Eraser and Gradation strokes edit the weights,
// the Set mode's Apply sets them on the selected vertices; W picks the weight tool, whose drag
// from a vertex raises its weight and that of a clicked edge. Ctrl+Z undoes each stroke or drag as
// one step.
class tst_KZWeightToolSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void paintEraseGradeSetAndDragWeights()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();

        KZMeshNode *cube = polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        entry(window.findChild<QMenu *>(QStringLiteral("menuCreate")), QStringLiteral("RootBone"))->trigger();
        auto *skeleton = qobject_cast<KZBoneContainer *>(solution->currentNode());
        QVERIFY(skeleton);
        entry(window.findChild<QMenu *>(QStringLiteral("menuBone")), QStringLiteral("Inset MMD Bone"))->trigger();
        QCOMPARE(solution->currentBoneContainer(), static_cast<KZNode *>(skeleton));
        KZBone *arm = nullptr;
        for (KZBone *bone : skeleton->hierarchy()) {
            bone->setSelected(false);
            if (bone->name() == QLatin1String("arm_L"))
                arm = bone;
        }
        QVERIFY(arm);
        KZBone *parent = kzedit::liveParentBone(arm);
        QVERIFY(parent);
        arm->setSelected(true);
        QCOMPARE(KZToolBoneWeight::currentWeightBone(), arm);
        cube->setSelected(true);

        KZOpenGLWidget *view = activeFrontView(window);
        QVERIFY(view);
        KZCameraNode *camera = view->camera();
        weightSessionKey(window, Qt::Key_H);
        QTRY_VERIFY(qobject_cast<KZToolBoneWeight *>(solution->currentTool()));
        auto *tool = qobject_cast<KZToolBoneWeight *>(solution->currentTool());
        QWidget *page = window.findChild<QWidget *>(QStringLiteral("toolBoneWeight"));
        QVERIFY(page && page->isEnabled());
        tool->setRadius(float(view->height()));
        const QPointF centre = pixelOf(camera, zvm::Vector3(0, 0, 0));
        const auto undo = [&] { QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier); };
        const auto mode = [&](int index) {
            auto *button = window.findChild<QAbstractButton *>(QStringLiteral("boneweight_sub%1").arg(index));
            QVERIFY(button && button->isEnabled());
            button->click();
            QCOMPARE(tool->mode(), index);
        };

        // Paint: the points preview the stroke, the release commits it.
        const QVector<float> none = weightSessionWeights(cube, arm);
        view->grabFramebuffer();
        viewtest::press(view, centre, Qt::LeftButton);
        viewtest::move(view, centre + QPointF(4, 0), Qt::LeftButton);
        QVERIFY(tool->strokePoints()->isVisible());
        QVERIFY(tool->strokePoints()->vertexCount() > 0);
        QVERIFY(tool->strokePoints()->pointColor(0));
        view->grabFramebuffer();
        QCOMPARE(weightSessionWeights(cube, arm), none);
        const int before = stack->index();
        viewtest::release(view, centre + QPointF(4, 0), Qt::LeftButton);
        QCOMPARE(stack->index(), before + 1);
        QCOMPARE(stack->undoText(), QStringLiteral("Edit BoneWeight"));
        const QVector<float> painted = weightSessionWeights(cube, arm);
        QVERIFY(painted != none);
        undo();
        QCOMPARE(weightSessionWeights(cube, arm), none);
        QVERIFY(typeRedoKey(window));
        QCOMPARE(weightSessionWeights(cube, arm), painted);

        // Eraser: a hard full-strength stroke takes the weights away again.
        mode(4);
        tool->applyOption(KZTool::IdBoneWeight, QStringLiteral("falloff"), false);
        view->grabFramebuffer();
        drag(view, centre, centre + QPointF(6, 0));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit BoneWeight"));
        QCOMPARE(weightSessionWeights(cube, arm), none);
        undo();
        QCOMPARE(weightSessionWeights(cube, arm), painted);

        // Gradation across the view: the weights fall from left to right.
        mode(1);
        view->grabFramebuffer();
        drag(view, QPointF(1, centre.y()), QPointF(view->width() - 1, centre.y()));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit BoneWeight"));
        const QVector<float> graded = weightSessionWeights(cube, arm);
        QVERIFY(graded != painted);
        undo();
        QCOMPARE(weightSessionWeights(cube, arm), painted);

        // Set: every vertex selected, Apply at the panel's 100%.
        mode(3);
        for (KZVertex *vertex : cube->vertices())
            vertex->flags |= KZVertex::Selected;
        auto *apply = window.findChild<QAbstractButton *>(QStringLiteral("boneweight_apply"));
        QVERIFY(apply && apply->isEnabled());
        apply->click();
        QCOMPARE(stack->undoText(), QStringLiteral("Edit BoneWeight"));
        for (float w : weightSessionWeights(cube, arm))
            QCOMPARE(w, 1.0f);
        undo();
        QCOMPARE(weightSessionWeights(cube, arm), painted);

        // W: a click selects a front edge of the nearest corner; a Shift drag from that corner adds
        // it and raises both weights by 100 pixels' worth in one step.
        weightSessionKey(window, Qt::Key_W);
        QTRY_VERIFY(qobject_cast<KZToolWeight *>(solution->currentTool()));
        QVERIFY(window.findChild<QWidget *>(QStringLiteral("toolWeight"))->isEnabled());
        const int v = vertexNearestEye(cube, camera);
        const QPointF at = pixelOf(camera, cube->vertexPosition(v));
        const auto screenDistance = [&](int other) {
            const QPointF d = pixelOf(camera, cube->vertexPosition(other)) - at;
            return QPointF::dotProduct(d, d);
        };
        int w = -1; // the corner's neighbour that lies farthest from it on screen
        for (const KZFace *face : cube->faces()) {
            for (int c = 0; face && c < face->cornerCount; ++c) {
                const int next = face->vertexIndices[(c + 1) % face->cornerCount];
                if (face->vertexIndices[c] == v && (w < 0 || screenDistance(next) > screenDistance(w)))
                    w = next;
            }
        }
        QVERIFY(w >= 0);
        KZEdge *edge = cube->findEdge(v, w);
        QVERIFY(edge);
        const float start = cube->vertexAt(v)->weight;
        const float edgeStart = cube->edgeWeight(edge);
        view->grabFramebuffer();
        click(view, (at + pixelOf(camera, cube->vertexPosition(w))) / 2);
        QVERIFY(edge->flags & KZEdge::Selected);
        view->grabFramebuffer();
        {
            KZKeyboard::Override shift(Qt::ShiftModifier);
            viewtest::press(view, at, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
        }
        viewtest::move(view, at + QPointF(50, 0), Qt::LeftButton);
        viewtest::move(view, at + QPointF(100, 0), Qt::LeftButton);
        viewtest::release(view, at + QPointF(100, 0), Qt::LeftButton);
        QCOMPARE(stack->undoText(), QStringLiteral("Edit Weight"));
        QVERIFY(std::fabs(cube->vertexAt(v)->weight - (start + 1.0f)) < 1e-4f);
        QVERIFY(std::fabs(cube->edgeWeight(edge) - (edgeStart + 1.0f)) < 1e-4f);
        undo();
        QCOMPARE(cube->vertexAt(v)->weight, start);
        QCOMPARE(cube->edgeWeight(edge), edgeStart);
    }
};

KZ_TEST(tst_KZWeightToolSession)
#include "tst_kzweighttoolsession.moc"
