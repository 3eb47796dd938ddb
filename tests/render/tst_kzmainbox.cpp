/*
 * Drives the view box through its menus, buttons and direct calls, then reads the outcome back
 * from the views, cameras, solution, environment and settings. Tests share one ViewBoxFixture
 * member, rebuilt around each run, which supplies the box, its seven views, a project, a solution
 * and the settings. View 0 belongs to the single layout, views 1 and 2 to the dual one, and views
 * 3 to 6 to the quad one, so a test selects the layout before it activates a view of it. Repaints
 * are judged by taking per-view request counts, acting, and comparing with new counts.
 */
#include "kztest.h"
#include "viewtestutil.h"

#include "render/dualsplitter.h"
#include "render/kzgridnode.h"
#include "render/kzsvgframe.h"
#include "render/quadsplitter.h"
#include "scene/kzenvironment.h"
#include "widgets/kzboxrenderwidget.h"
#include "widgets/kzcoloredtoolbar.h"
#include "widgets/kzfadeoutlabel.h"
#include "widgets/kzgriddialog.h"
#include "widgets/kzmenu.h"
#include "widgets/kzpushbutton.h"
#include "widgets/kzspinbox.h"

#include "kzscripteddialogs.h"

#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QSettings>
#include <QTemporaryDir>

using namespace viewtest;

namespace {

// Matches the object name or the exact visible text, and returns the first hit in menu order, or
// null when there is none. Only the menu's own actions are searched, not those of submenus. The
// tests use the result without a null check, so the name they pass has to exist in the menu.
QAction *findAction(QMenu *menu, const QString &name)
{
    for (QAction *action : menu->actions())
        if (action->objectName() == name || action->text() == name)
            return action;
    return nullptr;
}

// Takes a snapshot in which position i belongs to view i; repainted() relies on that order and on
// all seven entries being there.
QList<int> updateCounts(const ViewBoxFixture &f)
{
    QList<int> counts;
    for (int i = 0; i < 7; ++i)
        counts << f.view(i)->updateRequestCount();
    return counts;
}

// Which views got at least one repaint since the counts were taken.
QList<int> repainted(const ViewBoxFixture &f, const QList<int> &before)
{
    // Views are visited by rising index, so the result is sorted and can be compared with a
    // literal list. A view with several requests since the snapshot is still listed once.
    QList<int> views;
    for (int i = 0; i < 7; ++i)
        if (f.view(i)->updateRequestCount() > before.at(i))
            views << i;
    return views;
}

} // namespace

class tst_KZMainBox : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each data row, so a row never
    // sees the layout or options left by the row before it.
    void init() { m_fixture = std::make_unique<ViewBoxFixture>(); }
    // Runs even after a failed check, because QCOMPARE and QVERIFY merely return from the test
    // function.
    void cleanup() { m_fixture.reset(); }

    void viewsAndCamerasAreCreatedAndShared()
    {
        ViewBoxFixture &f = *m_fixture;
        QCOMPARE(f.container()->viewCount(), 7);
        // Seven views need five cameras because views 0, 2 and 4 share the perspective one: 7 - 2
        // = 5.
        QCOMPARE(f.project->cameraCount(), 5);
        // Indexed by view number. The value 1 appears three times, for the perspective view of
        // each layout.
        const int kinds[7] = {1, 16, 1, 2, 1, 4, 8};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(f.view(i)->camera()->viewType(), kinds[i]);
            QCOMPARE(f.view(i)->isHudView(), i == 1);
            QCOMPARE(f.view(i)->objectName(), QStringLiteral("KZOpenGLWidget"));
        }
        QCOMPARE(f.view(0)->camera(), f.view(2)->camera());
        QCOMPARE(f.view(0)->camera(), f.view(4)->camera());
        QCOMPARE(f.view(0)->camera(), f.project->findCamera(1));
        // Hiding faces is a starting option of the UV view alone among the two compared here; the
        // option button test further down depends on it.
        QVERIFY(!f.view(1)->viewOptions()->showFaces);
        QVERIFY(f.view(0)->viewOptions()->showFaces);
        // The container, the view itself and the solution each report the active view, and they
        // have to agree before any layout has been chosen.
        QCOMPARE(f.container()->activeView(), f.view(0));
        QVERIFY(f.view(0)->isActive());
        QCOMPARE(f.solution->viewContainer(), f.container());
        QCOMPARE(f.solution->currentView(), f.view(0));
        QCOMPARE(f.box->viewLayout(), 0);
        // Display colour 0 marks the active view and colour 1 an inactive one, here view 3.
        QCOMPARE(f.view(0)->backgroundColor(), f.settings->displayColor(0));
        QCOMPARE(f.view(3)->backgroundColor(), f.settings->displayColor(1));
    }

    void viewMenuSwitchesLayouts_data()
    {
        // The "page" column is the layout number and "active" the view that must take over: the
        // perspective view of that layout, hence 0, 2 and 4.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("active");
        QTest::newRow("single") << "Single View" << 0 << 0;
        QTest::newRow("dual") << "Dual View" << 1 << 2;
        QTest::newRow("quad") << "Quad View" << 2 << 4;
    }
    void viewMenuSwitchesLayouts()
    {
        QFETCH(QString, action);
        QFETCH(int, page);
        QFETCH(int, active);
        ViewBoxFixture &f = *m_fixture;
        // The box starts in layout 0, so the "single" row first moves away to quad. Otherwise its
        // action would have nothing to change and the checks would pass without it.
        if (page == 0)
            f.box->setViewLayout(2);
        findAction(f.box->viewMenu(), action)->trigger();
        QCOMPARE(f.box->viewLayout(), page);
        QCOMPARE(f.container()->activeView(), f.view(active));
        QVERIFY(f.view(active)->isActive());
        QCOMPARE(f.container()->mainView(), f.view(active));
        // Activation is exclusive: the view that was active before the switch must have given up
        // its flag.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(f.view(i)->isActive(), i == active);
        if (page == 1) {
            // UV on the left, perspective on the right, one perspective camera throughout.
            QCOMPARE(f.box->dualSplitter()->widget(0), f.view(1));
            QCOMPARE(f.box->dualSplitter()->widget(1), f.view(2));
            QCOMPARE(f.view(1)->camera()->viewType(), 16);
            QCOMPARE(f.view(2)->camera(), f.view(0)->camera());
        }
        // Brings the check marks up to date before they are read. The loop below also fixes the
        // menu order: the first three actions are the layouts 0, 1 and 2.
        f.box->onPreMenuWidget();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.box->viewMenu()->actions().at(i)->isChecked(), i == page);
    }

    void repaintRuleNarrowsToTheInputViewWhileNavigating()
    {
        ViewBoxFixture &f = *m_fixture;
        f.box->setViewLayout(2);
        KZOpenGLContainer *c = f.container();
        // The input view decides the repaint only together with the navigating flag, so both are
        // set before the first count.
        c->setInputView(f.view(3));
        c->setNavigating(true);
        QList<int> before = updateCounts(f);
        c->updateViews(31);
        QCOMPARE(repainted(f, before), QList<int>({3}));
        // A new snapshot is needed before each request, since the counters only grow and the
        // earlier repaint of view 3 would be counted again.
        before = updateCounts(f);
        // With -1 the whole quad layout repaints although navigation is still on, so the narrowing
        // does not apply to this argument.
        c->updateViews(-1);
        QCOMPARE(repainted(f, before), QList<int>({3, 4, 5, 6}));
        // With the UV tool current a camera drag does not narrow the repaint.
        RecordingTool uvTool(10);
        f.solution->setCurrentTool(&uvTool);
        before = updateCounts(f);
        c->updateViews(31);
        QCOMPARE(repainted(f, before), QList<int>({3, 4, 5, 6}));
        // The tool is a local object while the fixture lives on until cleanup, so the solution
        // must let go of it before this function ends.
        f.solution->setCurrentTool(nullptr);
        // Not navigating: the layout's views (dual here).
        c->setNavigating(false);
        f.box->setViewLayout(1);
        c->setInputView(nullptr);
        // Taken after the layout switch, so that repaints caused by the switch itself are not
        // counted.
        before = updateCounts(f);
        // This request enters through the solution instead of the container and must still reach
        // the views of the current layout.
        f.solution->updateViews(31);
        QCOMPARE(repainted(f, before), QList<int>({1, 2}));
    }

    void activatingTheActiveViewChangesNothing()
    {
        ViewBoxFixture &f = *m_fixture;
        const QList<int> before = updateCounts(f);
        const QColor colour = f.view(0)->backgroundColor();
        f.container()->onActiveChanged(f.view(0));
        // An empty list means that no view, not even the active one, was asked to repaint.
        QCOMPARE(repainted(f, before), QList<int>());
        QCOMPARE(f.view(0)->backgroundColor(), colour);
    }

    void viewNames_data()
    {
        // "flip" turns on orthographic projection for kind 1 and the reversed direction for the
        // other kinds, so kind 4 flipped gives "Back View".
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("flip");
        QTest::addColumn<QString>("name");
        QTest::newRow("perspective") << 1 << false << "Perspective View";
        QTest::newRow("ortho") << 1 << true << "Ortho View";
        QTest::newRow("top") << 2 << false << "Top View";
        QTest::newRow("bottom") << 2 << true << "Bottom View";
        QTest::newRow("back") << 4 << true << "Back View";
        QTest::newRow("left") << 8 << true << "Left View";
        QTest::newRow("uv") << 16 << false << "UV View";
    }
    void viewNames()
    {
        QFETCH(int, kind);
        QFETCH(bool, flip);
        QFETCH(QString, name);
        // Lives on the stack and is only lent to the view, which is why the test ends by putting
        // another camera in its place.
        KZCameraNode camera(kind);
        if (flip && kind == 1)
            camera.setOrtho(true);
        else if (flip)
            camera.setReverse(true);
        KZOpenGLWidget *view = m_fixture->view(0);
        view->setCamera(&camera);
        QCOMPARE(view->viewName(), name);
        // The name and the caption drawn in the view are separate values, and setting a camera has
        // to update both.
        QCOMPARE(view->nameLabel()->caption()->text(), name);
        // Gives view 0 back the project camera it started with before the local one is destroyed.
        view->setCamera(m_fixture->project->findCamera(1));
    }

    void cameraButtonFlipsTheActiveView()
    {
        ViewBoxFixture &f = *m_fixture;
        f.box->setViewLayout(2);
        f.container()->onActiveChanged(f.view(5));  // front
        // The same call has three outcomes depending on the active view: a front view is reversed,
        // a perspective view becomes orthographic, and the UV view stays as it is.
        f.box->onCameraChanged();
        QVERIFY(f.view(5)->camera()->isReverse());
        QCOMPARE(f.view(5)->viewName(), QStringLiteral("Back View"));
        f.container()->onActiveChanged(f.view(4));  // perspective
        f.box->onCameraChanged();
        QVERIFY(f.view(4)->camera()->isOrtho());
        // View 1 is part of the dual layout, so the quad layout has to be left before it can be
        // activated.
        f.box->setViewLayout(1);
        f.container()->onActiveChanged(f.view(1));  // UV: nothing
        const QString name = f.view(1)->viewName();
        f.box->onCameraChanged();
        QCOMPARE(f.view(1)->viewName(), name);
        QVERIFY(!f.view(1)->camera()->isReverse());
    }

    void optionButtonsWriteTheActiveCamera()
    {
        ViewBoxFixture &f = *m_fixture;
        auto *vertex = f.window->findChild<KZRPushButton *>(QStringLiteral("boxVertex"));
        auto *edge = f.window->findChild<KZRPushButton *>(QStringLiteral("boxEdge"));
        auto *face = f.window->findChild<KZRPushButton *>(QStringLiteral("boxFace"));
        // The three buttons are found by object name, so this check stops the test before a null
        // pointer is used.
        QVERIFY(vertex && edge && face);
        QVERIFY(vertex->isChecked() && edge->isChecked() && face->isChecked());
        // Right-click "Face" with all three on: face alone; again: all three.
        emit face->rightClicked();
        QVERIFY(!vertex->isChecked() && !edge->isChecked() && face->isChecked());
        // The pointer is kept across both right-clicks, so the later checks read the values as the
        // buttons have rewritten them.
        const KZViewOptions *options = f.view(0)->viewOptions();
        QVERIFY(!options->showVertices && !options->showEdges && options->showFaces);
        // Faces alone give 4 and all three give 7, so vertices and edges together account for the
        // remaining 3.
        QCOMPARE(f.box->boxIconFlags(), 4);
        emit face->rightClicked();
        QVERIFY(vertex->isChecked() && edge->isChecked() && face->isChecked());
        QVERIFY(options->showVertices && options->showEdges);
        QCOMPARE(f.box->boxIconFlags(), 7);
        // Activating the UV view shows its options (faces hidden).
        f.box->setViewLayout(1);
        f.container()->onActiveChanged(f.view(1));
        QVERIFY(!face->isChecked());
        // Only the face bit is masked out, because the UV view's vertex and edge options are not
        // the subject here.
        QCOMPARE(f.box->boxIconFlags() & 4, 0);
        // The box picture shows the same flag word.
        QCOMPARE(f.box->boxIcon()->flags(), f.box->boxIconFlags());
        QVERIFY(qobject_cast<KZMenu *>(f.box->filterMenu()));
    }

    void filterMenuTogglesTheEnvironment()
    {
        ViewBoxFixture &f = *m_fixture;
        KZEnvironment *environment = f.solution->environment();
        QMenu *menu = f.box->filterMenu();
        QAction *outline = findAction(menu, QStringLiteral("boxFilterOutline"));
        // The outline flag starts on, so a single trigger must clear both the flag and the check
        // mark.
        QVERIFY(environment->flag(KZEnvironment::Outline));
        outline->trigger();
        QVERIFY(!environment->flag(KZEnvironment::Outline));
        QVERIFY(!outline->isChecked());
        // Everything off, then reset: "Bone Polygon" stays off, the others get their defaults.
        for (QAction *action : menu->actions()) {
            // Each filter entry carries its flag number as action data. Entries without data
            // become -2 and are skipped by the range test below.
            const int flag = action->data().isValid() ? action->data().toInt() : -2;
            // Triggering toggles, so only flags that are set may be triggered; one that is already
            // off, like the outline flag here, would come back on.
            if (flag >= 0 && environment->flag(KZEnvironment::Flag(flag)))
                action->trigger();
        }
        for (int i = 0; i < KZEnvironment::FlagCount; ++i)
            QVERIFY(!environment->flag(KZEnvironment::Flag(i)));
        findAction(menu, QStringLiteral("boxFilterReset"))->trigger();
        // Indexed by flag number, so the table has to follow the order of the enum and hold one
        // entry for each flag up to FlagCount.
        const bool expected[11] = {false, true, true, true, true, false, false, true, true, true, false};
        for (int i = 0; i < KZEnvironment::FlagCount; ++i)
            QCOMPARE(environment->flag(KZEnvironment::Flag(i)), expected[i]);
        // Copies the environment's flags into the check marks, which are read just below.
        f.box->onPreMenuFilter();
        QVERIFY(findAction(menu, QStringLiteral("boxFilterTex"))->isChecked());
        QVERIFY(!findAction(menu, QStringLiteral("boxFilterBonePolygon"))->isChecked());
    }

    void snapMenuEditsTheSnapWord()
    {
        ViewBoxFixture &f = *m_fixture;
        QMenu *menu = f.box->snapMenu();
        QCOMPARE(f.solution->snapOptions(), 393u);
        findAction(menu, QStringLiteral("boxSnapAll"))->trigger();
        // Self and All exclude each other: choosing All clears 8 and sets 32, so 393 becomes 385
        // and then 417.
        QCOMPARE(f.solution->snapOptions(), (393u & ~8u) | 32u);
        f.box->onPreMenuSnap();
        QVERIFY(!findAction(menu, QStringLiteral("boxSnapSelf"))->isChecked());
        QVERIFY(findAction(menu, QStringLiteral("boxSnapAll"))->isChecked());
        findAction(menu, QStringLiteral("boxSnapFace"))->trigger();
        findAction(menu, QStringLiteral("boxSnapVertex"))->trigger();
        findAction(menu, QStringLiteral("boxSnapModifier"))->trigger();
        // Three more toggles change one bit each: 4 and 64 are added and 1 is removed, so 417
        // becomes 485 and then 484.
        QCOMPARE(f.solution->snapOptions(), ((393u & ~8u) | 32u | 4u | 64u) & ~1u);
        findAction(menu, QStringLiteral("boxSnapSelf"))->trigger();
        // The mask 40 covers 8 and 32 together. A result of 8 shows that Self is on again and has
        // pushed All out.
        QCOMPARE(f.solution->snapOptions() & 40u, 8u);
        findAction(menu, QStringLiteral("boxSnapReset"))->trigger();
        QCOMPARE(f.solution->snapOptions(), 393u);
        f.box->onPreMenuSnap();
        QVERIFY(findAction(menu, QStringLiteral("boxSnapStop"))->isChecked());
        QVERIFY(!findAction(menu, QStringLiteral("boxSnapEdge"))->isChecked());
    }

    void gridSettingTruncatesTheCellSize()
    {
        ViewBoxFixture &f = *m_fixture;
        f.box->applyGridSetting(12, 2.7);
        KZGridNode *grid = f.view(0)->grid();
        QCOMPARE(grid->cells(), 12);
        // The fraction is dropped, not rounded: 2.7 gives 2, where rounding would give 3.
        QCOMPARE(grid->spacing(), 2.0f);
        QVERIFY(grid->isDirty());
        // A size below one would be zero: the grid keeps its size.
        f.box->applyGridSetting(12, 0.5);
        QCOMPARE(grid->spacing(), 2.0f);
    }

    // "Grid Setting" asks through the grid popup, filled from the active view's grid; the UV
    // view's spacing cannot be changed there.
    void gridSettingAsksThroughThePopup_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("spaceEditable");
        QTest::addColumn<float>("spacing");
        // A positive spacing is the value expected afterwards: 7.6 is typed and cut to 7. The -1
        // of the UV row means "unchanged", which the last check turns into 5.
        QTest::newRow("perspective") << 0 << true << 7.0f;
        QTest::newRow("UV") << 1 << false << -1.0f;
    }
    void gridSettingAsksThroughThePopup()
    {
        QFETCH(int, view);
        QFETCH(bool, spaceEditable);
        QFETCH(float, spacing);
        ViewBoxFixture &f = *m_fixture;
        f.box->setViewLayout(view == 0 ? 0 : 1);
        f.container()->onActiveChanged(f.view(view));
        KZGridNode *grid = f.view(view)->grid();
        QVERIFY(grid);
        // Known values, different from those typed later, so the test can tell what the popup was
        // filled with from what it wrote back.
        QVERIFY(grid->setCells(10));
        QVERIFY(grid->setSpacing(5.0f));
        KZScriptedDialogs dialogs;
        // Starts as the opposite of the expected answer, so the comparison fails if the handler
        // never runs.
        bool editable = !spaceEditable;
        int shownRows = 0;
        float shownSpace = 0.0f;
        // Stands in for the user while the dialog executes. It records what the popup shows, types
        // new values and returns the dialog's result code; any other dialog is rejected.
        dialogs.onExec = [&](QDialog &dialog) {
            auto *popup = qobject_cast<kzgriddialog *>(&dialog);
            if (!popup)
                return int(QDialog::Rejected);
            editable = popup->spaceField()->isEnabled();
            shownRows = popup->gridRows();
            shownSpace = popup->gridSpace();
            popup->rowsField()->setValue(12);
            // A disabled spin box still takes setValue from code, so the handler has to respect
            // the disabled state itself, as a user would be forced to.
            if (editable)
                popup->spaceField()->setValue(7.6);
            return int(QDialog::Accepted);
        };
        findAction(f.box->viewMenu(), QStringLiteral("Grid Setting"))->trigger();
        // The whole list is compared, so a second dialog or message would fail the test too.
        QCOMPARE(dialogs.asked, QStringList(QStringLiteral("dialog: Grid Settings")));
        QCOMPARE(editable, spaceEditable);
        QCOMPARE(shownRows, 10);
        QCOMPARE(shownSpace, 5.0f);
        QCOMPARE(grid->cells(), 12);
        QCOMPARE(grid->spacing(), spacing > 0 ? spacing : 5.0f);
    }

    void showGridTogglesTheOption()
    {
        ViewBoxFixture &f = *m_fixture;
        QVERIFY(f.view(0)->viewOptions()->showGrid);
        findAction(f.box->viewMenu(), QStringLiteral("Show Grid"))->trigger();
        QVERIFY(!f.view(0)->viewOptions()->showGrid);
    }

    // The main window stores the layout and the three ratios in "geometry.ini" and restores them.
    void layoutAndRatiosSurviveARestart()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("geometry.ini"));
        {
            ViewBoxFixture &f = *m_fixture;
            f.box->setViewLayout(2);
            f.box->setSplitterRatio(0, false, 0.3);
            f.box->setSplitterRatio(1, true, 0.7);
            f.box->setSplitterRatio(2, true, 0.25);
            // Pending values are written to the file when this object is destroyed at the end of
            // the block, before the second QSettings reads them.
            QSettings ini(file, QSettings::IniFormat);
            ini.setValue(QStringLiteral("main/viewMode"), f.box->viewLayout());
            ini.setValue(QStringLiteral("main/dualX"), f.box->splitterRatio(0, false));
            // Each key must be read back with the same pair of arguments: quadX goes with (2,
            // true) and quadY with (1, true). The three ratios differ, so a swap would show.
            ini.setValue(QStringLiteral("main/quadX"), f.box->splitterRatio(2, true));
            ini.setValue(QStringLiteral("main/quadY"), f.box->splitterRatio(1, true));
        }
        // Destroys the old box before the new one is built; assigning the new fixture directly
        // would have both alive for a moment.
        m_fixture.reset();
        m_fixture = std::make_unique<ViewBoxFixture>();
        ViewBoxFixture &f = *m_fixture;
        f.box->quadSplitter()->resize(403, 303);
        QSettings ini(file, QSettings::IniFormat);
        f.box->setViewLayout(ini.value(QStringLiteral("main/viewMode")).toInt());
        f.box->setSplitterRatio(0, false, ini.value(QStringLiteral("main/dualX")).toDouble());
        f.box->setSplitterRatio(2, true, ini.value(QStringLiteral("main/quadX")).toDouble());
        f.box->setSplitterRatio(1, true, ini.value(QStringLiteral("main/quadY")).toDouble());
        QCOMPARE(f.box->viewLayout(), 2);
        QCOMPARE(f.container()->activeView(), f.view(4));
        QCOMPARE(f.box->splitterRatio(0, false), 0.3);
        QCOMPARE(f.box->splitterRatio(1, true), 0.7);
        QCOMPARE(f.box->splitterRatio(2, true), 0.25);
        // The quad cells follow the ratios: the vertical bar at 70 % of the available width.
        QuadSplitter *quad = f.box->quadSplitter();
        // The ratio stored for (1, true) sets the cell's width and the one for (2, true) its
        // height. With 400 available pixels across, 0.7 gives 280.
        QCOMPARE(f.view(3)->width(), qRound(quad->availableWidth() * 0.7));
        QCOMPARE(f.view(3)->height(), qRound(quad->availableHeight() * 0.25));
    }

    void toolIconShowsNearTheLowerRightCorner()
    {
        ViewBoxFixture &f = *m_fixture;
        RecordingTool tool;
        f.solution->setCurrentTool(&tool);
        KZSVGFrame *frame = f.box->toolIconFrame();
        // Asks whether the frame would be visible once the window is, so the test does not have to
        // show the window.
        QVERIFY(frame->isVisibleTo(f.window.get()));
        QCOMPARE(frame->animation()->duration(), 2000);
        QCOMPARE(frame->animation()->startValue().toDouble(), 0.75);
        // The first size is the new one. The event is handed straight to the box, so the position
        // is computed from 600 x 400 and not from the real widget size.
        QResizeEvent resize(QSize(600, 400), QSize(500, 300));
        f.box->onResizeEvent(&resize);
        const int header = f.box->headerBar()->height();
        const QPoint inner = frame->innerFrame()->mapTo(f.window.get(), QPoint(0, 0));
        // The event's size excludes the header bar, while the point is measured in the window, so
        // the header height is added: x is 526 and y is 326 plus the header.
        QCOMPARE(inner, QPoint(600 - 50 - 24, 400 + header - 50 - 24));
        // The inner frame lies inside the frame, so it is not clipped away.
        QVERIFY(frame->rect().contains(frame->innerFrame()->geometry()));
        // Jumps to the end of the 2000 ms animation instead of waiting for it; reaching the end
        // must hide the frame.
        frame->animation()->setCurrentTime(2000);
        QVERIFY(!frame->isVisibleTo(f.window.get()));
        f.solution->setCurrentTool(nullptr);
    }

    void registerShortcutsListsTheActionsAndButtons()
    {
        ViewBoxFixture &f = *m_fixture;
        f.box->registerShortcuts();
        QCOMPARE(f.settings->commandActions.size(), 21);
        QCOMPARE(f.settings->commandActions.first()->objectName(), QStringLiteral("boxFilterTex"));
        // The order of registration is fixed: positions 0 to 11 come before the snap entries,
        // which fill positions 12 to 20 and end with the reset action.
        QCOMPARE(f.settings->commandActions.at(12)->objectName(), QStringLiteral("boxSnapSelf"));
        QCOMPARE(f.settings->commandActions.last()->objectName(), QStringLiteral("boxSnapReset"));
        QCOMPARE(f.settings->shortcutButtons.size(), 7);
        QCOMPARE(f.settings->actionSources.size(), 1);
        QCOMPARE(f.settings->actionSources.first().kind, 1);
    }

private:
    // Held by pointer so that a test can destroy and rebuild the box halfway, as the restart test
    // does.
    std::unique_ptr<ViewBoxFixture> m_fixture;
};

KZ_TEST(tst_KZMainBox)
#include "tst_kzmainbox.moc"
