#include "kztest.h"
#include "kzmodal.h"
#include "kzwindowsession.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolbar.h"
#include "tools/kztoolnormal.h"
#include "tools/kztoolwidget.h"
#include "tools/kzundotoolbar.h"
#include "ui/kzmainwidget.h"
#include "ui/kznodewidget.h"
#include "widgets/kz3dvectorwidget.h"
#include "widgets/kzspinbox.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QUndoStack>

#include <functional>

using kzsession::entry;
using kzsession::ShownWindow;


// The tool option panel, the light editor and the undo bar, driven through the shown main window.
class tst_KZToolPanelSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void optionPanelLightAndUndoBar()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        kztoolwidget *panel = window.toolPanel();
        const auto shownPage = [panel] { return panel->stackedWidget()->currentWidget()->objectName(); };
        const auto button = [panel](const char *name) {
            return panel->findChild<QAbstractButton *>(QLatin1String(name));
        };

        // S shows the select page; S again steps the select tool's mode.
        // (A button's own shortcut clicks it after its short press animation.)
        QTest::keyClick(&window, Qt::Key_S);
        QTRY_COMPARE(shownPage(), QStringLiteral("toolSelect"));
        KZTool *select = solution->currentTool();
        QCOMPARE(select->toolId(), 4);
        QTest::keyClick(&window, Qt::Key_S);
        QTRY_COMPARE(select->mode(), 1);
        QVERIFY(button("toolSelect_sub1")->isChecked());
        QCOMPARE(window.viewBox()->toolCaption()->text(), QStringLiteral("Select::Root Edge"));

        // Each tool shows its page.
        for (const auto &key : {std::make_pair(Qt::Key_V, "toolUniversal"), std::make_pair(Qt::Key_M, "toolMove"),
                                std::make_pair(Qt::Key_R, "toolSRT")}) {
            QTest::keyClick(&window, key.first);
            QTRY_COMPARE(shownPage(), QLatin1String(key.second));
            QVERIFY(panel->page(QLatin1String(key.second))->isVisible());
        }

        // A shortcut of a select sub-mode button: from another page it chooses the select tool
        // and keeps its mode; on the select page it checks the button.
        button("toolSelect_sub3")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
        // Keys go to the focus widget, as a user's do.
        const auto keyTarget = [&window] {
            QWidget *focus = QApplication::focusWidget();
            return focus ? focus : static_cast<QWidget *>(&window);
        };
        QTest::keyClick(keyTarget(), Qt::Key_F9, Qt::ControlModifier);
        QCOMPARE(solution->currentTool(), select);
        QCOMPARE(shownPage(), QStringLiteral("toolSelect"));
        QCOMPARE(select->mode(), 1);
        QTest::keyClick(keyTarget(), Qt::Key_F9, Qt::ControlModifier);
        QTRY_VERIFY(button("toolSelect_sub3")->isChecked());
        QTRY_COMPARE(select->mode(), 3);

        // Create > Primitive > Sphere, then a red light relights the view.
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        QAction *create = entry(createMenu, QStringLiteral("Primitive"));
        QVERIFY(create && create->menu());
        entry(create->menu(), QStringLiteral("Sphere"))->trigger();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        const QImage grey = view->grabFramebuffer();
        KZ3DVectorWidget *editor = panel->environmentEditor();
        editor->findChild<KZSpinBox *>(QStringLiteral("spin_G"))->setValue(0);
        editor->findChild<KZSpinBox *>(QStringLiteral("spin_B"))->setValue(0);
        QCOMPARE(solution->lightColor(), QColor(154, 0, 0));
        const QImage red = view->grabFramebuffer();
        const QPoint centre(red.width() / 2, red.height() / 2);
        const QColor before = grey.pixelColor(centre);
        const QColor after = red.pixelColor(centre);
        QVERIFY2(after.green() < before.green() && after.blue() < before.blue(),
                 qPrintable(QStringLiteral("%1 -> %2").arg(before.name(), after.name())));

        // The undo bar's style menu: a right press and release on the bar.
        KZUndoToolBar *bar = window.undoToolBar();
        QStringList styles;
        kztest::onNextPopup([&styles](QMenu *menu) {
            for (QAction *action : menu->actions())
                styles << action->text();
            menu->actions().at(1)->trigger();
            menu->close();
        });
        const QPoint spot(bar->width() - 2, bar->height() / 2);
        QTest::mousePress(bar, Qt::RightButton, Qt::NoModifier, spot);
        QTest::mouseRelease(bar, Qt::RightButton, Qt::NoModifier, spot);
        QCOMPARE(styles, QStringList({"IconOnly", "TextOnly", "TextBesideIcon", "TextUnderIcon"}));
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextOnly);
    }

    // A tool's key picks it once, also when the window is too narrow for its button (the bar's
    // overflow hides it) and when the tool bar is hidden.
    void toolKeysWorkForButtonsNotShown()
    {
        qRegisterMetaType<KZTool *>();
        ShownWindow shown;
        kzmainwidget &window = shown.window;
        window.resize(640, 800);
        QVERIFY(shown.ready());
        KZToolBar *bar = window.toolBar();
        KZTool *universal = bar->tools().first();
        KZTool *normal = bar->findChild<KZTool *>(QStringLiteral("toolNormal"));
        QVERIFY(normal);
        QTRY_VERIFY_WITH_TIMEOUT(!normal->isVisible(), 20000);
        QVERIFY(universal->isVisible());
        QSignalSpy changed(bar, &KZToolBar::commandChanged);
        // The waits allow for a loaded machine, where the views' software GL makes each step slow.
        const auto press = [&](Qt::Key key, KZTool *tool) {
            changed.clear();
            QTest::keyClick(&window, key);
            QTRY_COMPARE_WITH_TIMEOUT(KZSolution::instance()->currentTool(), tool, 20000);
            // A shown button's own key clicks it a moment later: once, not twice.
            QTRY_VERIFY_WITH_TIMEOUT(!tool->isDown(), 20000);
            QCOMPARE(changed.size(), 1);
            QVERIFY(tool->isChecked());
        };
        press(Qt::Key_O, normal);
        QCOMPARE(window.toolPanel()->stackedWidget()->currentWidget()->objectName(), QStringLiteral("toolNormal"));
        press(Qt::Key_V, universal);
        bar->hide();
        press(Qt::Key_O, normal);
        press(Qt::Key_V, universal);
        KZSolution::instance()->setCurrentTool(nullptr);
    }

    // O picks the normal tool, which turns the normals of a mesh carrying a normal tag.
    void normalToolEditsTaggedMesh()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();
        KZMeshNode *plane = kzsession::polygonizedPrimitive(window, QStringLiteral("Plane"));
        QVERIFY(plane);
        // The node panel's tag menu: Normal.
        window.nodeWidget()->findChild<QAction *>(QStringLiteral("nodeWidgetCreateTagNormal"))->trigger();
        auto *tag = qobject_cast<KZTagNormal *>(plane->findTag(N_TAGNORMAL));
        QVERIFY(tag);

        QTest::keyClick(&window, Qt::Key_O);
        QTRY_COMPARE(window.toolPanel()->stackedWidget()->currentWidget()->objectName(), QStringLiteral("toolNormal"));
        auto *tool = qobject_cast<KZToolNormal *>(solution->currentTool());
        QVERIFY(tool);
        QVERIFY(window.toolPanel()->page(QStringLiteral("toolNormal"))->isEnabled());

        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        view->grabFramebuffer();
        KZCameraNode *camera = view->camera();
        const int v = kzsession::vertexNearestEye(plane, camera);
        const QPointF at = kzsession::pixelOf(camera, plane->vertexPosition(v));
        kzsession::click(view, at);
        QCOMPARE(stack->undoText(), QStringLiteral("Select Vertex"));
        const KZVertex *vertex = plane->vertexAt(v);
        QVERIFY(!vertex->faces.isEmpty());
        const int f = vertex->faces.first();
        int corner = 0;
        while (plane->faceAt(f)->vertexIndices[corner] != v)
            ++corner;
        QCOMPARE(int(tag->faceRecords().at(f).cornerSelected[corner]), 8);
        view->grabFramebuffer();

        // The clicked vertex dragged: the normals there tilt, in one undo step.
        const QPointF from = kzsession::handleCentre(tool);
        kzsession::drag(view, from, from + QPointF(40, -30));
        QCOMPARE(stack->undoText(), QStringLiteral("Edit Normal"));
        QCOMPARE(int(tag->faceRecords().at(f).cornerMode[corner]), int(KZFaceNormalData::Rotated));
        QVERIFY(tag->faceRecords().at(f).cornerValue[corner].w > 0.0f);
        view->grabFramebuffer();
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(int(tag->faceRecords().at(f).cornerMode[corner]), int(KZFaceNormalData::Automatic));
        solution->setCurrentTool(nullptr);
    }
};

KZ_TEST(tst_KZToolPanelSession)
#include "tst_kztoolpanelsession.moc"
