/*
 * Checks the tool panel: its pages, the controls on them, and what they send to tools, settings
 * and solution. One group of tests builds a panel with makePanel() and fills it with recording
 * tools, so that what the panel passes on can be read back from lists. The other group takes the
 * panel of the main window in the document that init() makes, with the tools that window has
 * built. Controls are looked up by object name, so a renamed control fails here.
 */
#include "kztest.h"

#include "kzscenefixture.h"
#include "kzscripteddialogs.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolbar.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolsel.h"
#include "tools/kztoolsrt.h"
#include "tools/kztooluniv.h"
#include "tools/kztooluv.h"
#include "tools/kztoolwidget.h"
#include "widgets/kz3dvectorcontrol.h"
#include "widgets/kz3dvectorwidget.h"
#include "widgets/kzcolorpicker.h"
#include "widgets/kzgradcolorframe.h"
#include "widgets/kzgradhueframe.h"
#include "widgets/kzpushbutton.h"
#include "widgets/kzspinbox.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// A tool of a given id that records what the panel gives it.
class RecordingTool : public KZTool
{
public:
    explicit RecordingTool(int id) { setToolId(id); }
    void setup() override { setupFromEntry(); }
    // This setter and the two after it note the value without calling the base class, so each call
    // from the panel leaves one entry, repeats included.
    void setWorldSpace(bool world) override { worlds.append(world); }
    void setShowRotateCircle(bool show) override { handles.append(show); }
    void setRadius(float radius) override { radii.append(radius); }
    QList<bool> worlds;
    QList<bool> handles;
    QList<float> radii;
};

// Object names of the 22 pages by stack index, from toolUniversal at 0 to toolSculpt at 21. The
// list is compared as a whole, so a page that is added, dropped or moved has to be entered here
// too.
const QStringList kPageOrder = {
    "toolUniversal", "toolSelect", "toolCutter",  "toolSRT",     "none",          "toolPatch",     "toolExtrude",
    "toolUV",        "toolErase",  "toolMove",    "toolScale",   "toolRotate",    "toolMagnet",    "toolWeight",
    "toolPen",       "toolBevel",  "toolBone",    "toolBoneWeight", "toolAnimation", "toolNormal", "tool3DPaint",
    "toolSculpt"};

// Eight boxes that show one shared state: a click on one of them has to change the other seven as
// well.
const QStringList kHandleBoxes = {"univ_check",  "move_check", "scale_check", "rotate_check",
                                  "magnet_check", "bone_check", "anim_check",  "normal_check"};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. init() and cleanup() run around each row too, so rows share no document
// or panel.
class tst_KZToolWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<kzscene::Document> m_doc;
    // Stays null in the tests that use the main window's panel, so control(), which searches here,
    // may be called only after makePanel().
    std::unique_ptr<kztoolwidget> m_panel;
    // Borrowed pointers: the panel deletes the tools, and cleanup() empties the list before that.
    QList<RecordingTool *> m_tools;   // children of the panel

    template <class T = QWidget>
    T *control(const char *name) const
    {
        return m_panel->findChild<T *>(QLatin1String(name));
    }
    // A panel of its own holding recording tools of the ids.
    void makePanel(const QList<int> &ids)
    {
        m_panel = std::make_unique<kztoolwidget>();
        for (int id : ids) {
            auto *tool = new RecordingTool(id);
            tool->setParent(m_panel.get());
            tool->setup();
            m_panel->addTool(tool);
            m_tools.append(tool);
        }
        m_panel->registerSubToolShortcuts();
    }
    // Gives nullptr for an id that was not handed to makePanel(); of two equal ids it finds the
    // first.
    RecordingTool *recording(int id) const
    {
        for (RecordingTool *tool : m_tools) {
            if (tool->toolId() == id)
                return tool;
        }
        return nullptr;
    }
    // Chooses the tool as the tool bar does: the panel first, then the solution.
    void choose(KZTool *tool)
    {
        // Passing the same tool again is what steps its sub-mode or toggles the handle. A test
        // that needs mode 1 therefore calls choose() twice: once to bring the tool up and once to
        // step it.
        m_panel->setTool(tool, tool->objectName());
        m_doc->solution()->setCurrentTool(tool);
    }

private slots:
    // The document is made even for tests with a panel of their own, because choose() works on its
    // solution.
    void init() { m_doc = std::make_unique<kzscene::Document>(); }
    void cleanup()
    {
        // The current tool may be one that m_panel owns. It is taken from the solution first,
        // otherwise the solution would keep a pointer to a tool that m_panel.reset() deletes.
        if (m_doc)
            m_doc->solution()->setCurrentTool(nullptr);
        m_tools.clear();
        m_panel.reset();
        m_doc.reset();
    }

    // The UV page drives the UV tool: its check boxes set the tool's options, and a radius the
    // tool reports reaches every tool's brush but not the magnet, whose radius is a distance.
    void uvPageDrivesTheUVTool()
    {
        makePanel({KZTool::IdMagnet, KZTool::IdUniversal});
        auto *uv = new KZToolUV;
        uv->setParent(m_panel.get());
        uv->setup();
        m_panel->addTool(uv);
        QVERIFY(control("toolUV")->isEnabled());
        emit uv->onRadiusChanged(30.0f);
        QVERIFY(recording(KZTool::IdMagnet)->radii.isEmpty());
        QCOMPARE(recording(KZTool::IdUniversal)->radii, QList<float>{30.0f});

        // uv_check1 is greyed out until uv_check0 has turned grid snapping on. click() does
        // nothing on a disabled button, so the two clicks must come in this order.
        QVERIFY(!control("uv_check1")->isEnabled());
        control<QAbstractButton>("uv_check0")->click();
        QVERIFY(uv->snapGrid());
        QVERIFY(control("uv_check1")->isEnabled());
        control<QAbstractButton>("uv_check1")->click();
        QVERIFY(uv->snapCenter());
        // Already on before its own box is touched, so the click on uv_check2 turns it off.
        QVERIFY(uv->selectNear());
        control<QAbstractButton>("uv_check2")->click();
        QVERIFY(!uv->selectNear());
        control<QAbstractButton>("toolUV_sub2")->click();
        QCOMPARE(uv->mode(), int(KZToolUV::Rotate));
    }

    void pagesComeInOrderAndOnlyBuiltToolsTakePart()
    {
        kztoolwidget *panel = m_doc->window->toolPanel();
        QStringList names;
        for (int i = 0; i < panel->stackedWidget()->count(); ++i)
            names << panel->stackedWidget()->widget(i)->objectName();
        QCOMPARE(names, kPageOrder);
        for (const char *name : {"toolUniversal", "toolSelect", "toolSRT", "toolMove", "toolScale", "toolRotate", "toolNormal"})
            QVERIFY2(panel->page(name)->isEnabled(), name);
        for (const char *name : {"toolCutter", "toolBevel", "toolWeight", "toolBoneWeight", "tool3DPaint"})
            QVERIFY2(panel->page(name)->isEnabled(), name);
        // The select tool took its buttons' texts as mode names; the panel's sub-mode buttons
        // reached the settings' list.
        const QList<KZShortcutItem> items = m_doc->settings->panelShortcutItems;
        // Eight groups of sub-mode buttons, 37 in all. The sizes match the rows of
        // repeatedChoiceCyclesTheSubMode_data() without the cutter, whose three would make it 40.
        // A button added to one of these groups changes the sum.
        QCOMPARE(items.size(), 6 + 5 + 4 + 5 + 4 + 2 + 5 + 6);
        QCOMPARE(items.first().buttonName, QStringLiteral("toolSelect_sub0"));
        QCOMPARE(items.first().toolName, QStringLiteral("toolSelect"));
        QCOMPARE(items.last().buttonText, QStringLiteral("Select"));
        QCOMPARE(items.last().toolName, QStringLiteral("tool3DPaint"));
    }

    void sharedHandleAndWorldReachEveryPageAndTool_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::newRow("Move page") << "move_check";
        QTest::newRow("Normal page") << "normal_check";
        QTest::newRow("Universal page") << "univ_check";
    }
    void sharedHandleAndWorldReachEveryPageAndTool()
    {
        QFETCH(QString, clicked);
        // There is no bone tool, id 16, in this panel, yet bone_check and bone_local have to
        // follow the rest: a box is kept in step even without its tool.
        makePanel({6, 1, 3, 2, 19});
        // Every page is enabled while its tool exists, so the click lands.
        control<QAbstractButton>(qPrintable(clicked))->click();
        // The boxes start out checked, so one click clears all eight, the clicked one included.
        for (const QString &name : kHandleBoxes)
            QVERIFY2(!control<QAbstractButton>(qPrintable(name))->isChecked(), qPrintable(name));
        for (RecordingTool *tool : qAsConst(m_tools)) {
            QVERIFY(!tool->handles.isEmpty());
            QCOMPARE(tool->handles.last(), false);
        }
        control<QAbstractButton>("scale_local")->click();
        for (const char *name : {"univ_local", "move_local", "rotate_local", "magnet_local", "bone_local",
                                 "anim_local", "normal_local"})
            QVERIFY2(control<QAbstractButton>(name)->isChecked(), name);
        QVERIFY(!control<QAbstractButton>("univ_world")->isChecked());
        // Local reaches the tools as setWorldSpace(false).
        for (RecordingTool *tool : qAsConst(m_tools))
            QCOMPARE(tool->worlds.last(), false);
    }

    void universalPageSetsTheHandleFlags()
    {
        KZToolUniv *univ = nullptr;
        for (KZTool *tool : m_doc->window->toolPanel()->tools()) {
            if (tool->toolId() == 6)
                univ = qobject_cast<KZToolUniv *>(tool);
        }
        QVERIFY(univ);
        // The handle comes with the gizmos, which the first view would make.
        univ->createGizmos();
        QVERIFY(univ->handle());
        kztoolwidget *panel = m_doc->window->toolPanel();
        auto *rotate = panel->findChild<KZRPushButton *>(QStringLiteral("univ_rotate"));
        auto *move = panel->findChild<KZRPushButton *>(QStringLiteral("univ_move"));
        auto *scale = panel->findChild<KZRPushButton *>(QStringLiteral("univ_scale"));
        // Right click: with the other two on, Rotate stays alone; again, all three come on.
        QTest::mouseClick(rotate, Qt::RightButton);
        QVERIFY(rotate->isChecked());
        QVERIFY(!move->isChecked());
        QVERIFY(!scale->isChecked());
        // The low three bits say which handles are on, and 0x2 is Rotate. The mask keeps the
        // circle bit, 0x8, out of the comparison.
        QCOMPARE(univ->handle()->flags() & 0x7u, 0x2u);
        QTest::mouseClick(rotate, Qt::RightButton);
        QVERIFY(rotate->isChecked() && move->isChecked() && scale->isChecked());
        QCOMPARE(univ->handle()->flags() & 0x7u, 0x7u);
        // Show Rotate Circle counts only while Rotate is on.
        panel->findChild<QAbstractButton *>(QStringLiteral("univ_check1"))->click();
        QVERIFY(univ->handle()->flags() & 0x8u);
        // This plain click turns Rotate off. 0xA is 0x8 | 0x2, so the circle bit has to go with
        // the Rotate bit, although univ_check1 is not clicked again.
        rotate->click();
        QVERIFY(!(univ->handle()->flags() & 0xAu));
    }

    void srtPageReachesToolAndSettings()
    {
        kztoolwidget *panel = m_doc->window->toolPanel();
        KZToolSRT *srt = nullptr;
        for (KZTool *tool : panel->tools()) {
            if (tool->toolId() == 8)
                srt = qobject_cast<KZToolSRT *>(tool);
        }
        QVERIFY(srt);
        // Both options start out on, so the first click on a box turns its option off. The page
        // has to write to the tool and to the settings, hence the paired checks.
        panel->findChild<QAbstractButton *>(QStringLiteral("srt_check0"))->click();
        QVERIFY(!srt->geometry());
        QVERIFY(!m_doc->settings->srtGeometry);
        QVERIFY(m_doc->settings->srtChildren);
        panel->findChild<QAbstractButton *>(QStringLiteral("srt_check1"))->click();
        QVERIFY(!srt->children());
        QVERIFY(!m_doc->settings->srtChildren);
        panel->findChild<QAbstractButton *>(QStringLiteral("srt_check0"))->click();
        QVERIFY(srt->geometry());
        QVERIFY(m_doc->settings->srtGeometry);
    }

    void repeatedChoiceCyclesTheSubMode_data()
    {
        // The id is the tool's, modes is the number of sub-modes it cycles through, and prefix
        // plus the mode number names the button to be checked: toolSelect_sub3 for mode 3 of the
        // select tool.
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("modes");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("select") << 4 << 6 << "toolSelect_sub";
        QTest::newRow("3D paint") << 20 << 6 << "paint_sub";
        QTest::newRow("UV") << 10 << 4 << "toolUV_sub";
        QTest::newRow("patch") << 9 << 5 << "toolPatch_sub";
        QTest::newRow("pen") << 13 << 5 << "toolPen_sub";
        QTest::newRow("extrude") << 14 << 4 << "toolExtrude_sub";
        QTest::newRow("bone") << 16 << 2 << "toolBone_sub";
        QTest::newRow("bone weight") << 17 << 5 << "boneweight_sub";
        QTest::newRow("cutter") << 7 << 3 << "cutter_check";
    }
    void repeatedChoiceCyclesTheSubMode()
    {
        QFETCH(int, id);
        QFETCH(int, modes);
        QFETCH(QString, prefix);
        makePanel({6, id});
        RecordingTool *tool = recording(id);
        choose(tool);   // the first choice changes nothing
        QCOMPARE(tool->mode(), 0);
        for (int step = 1; step <= modes; ++step) {
            choose(tool);
            // The remainder leads back to 0 after the last mode. With the two modes of bone, step
            // 1 gives 1 and step 2 gives 0.
            const int expected = step % modes;
            QCOMPARE(tool->mode(), expected);
            QVERIFY(control<QAbstractButton>(qPrintable(prefix + QString::number(expected)))->isChecked());
        }
        // Not while the tool is in the middle of an edit.
        tool->setEditing(true);
        // The loop ended on mode 0. If this choice counted, it would step to mode 1, so a mode
        // still at 0 shows that it was ignored.
        choose(tool);
        tool->setEditing(false);
        QCOMPARE(tool->mode(), 0);
    }

    void repeatedChoiceSetsTheEnabledControls()
    {
        makePanel({7, 14, 17});
        QWidget *cutterPage = m_panel->page(QStringLiteral("toolCutter"));
        // isEnabledTo() looks at the control and its parents below the page, so the answer shows
        // what the mode has set, whether or not the page itself is enabled.
        const auto enabled = [&](const char *name, QWidget *page) { return control(name)->isEnabledTo(page); };
        KZTool *cutter = recording(7);
        // Brings the tool up in mode 0; each further choice steps one mode, as noted beside it.
        choose(cutter);
        choose(cutter);   // Fix Ratio
        for (const char *name : {"cutter_slider", "cutter_spin", "cutter_combo", "cutter_btn"})
            QVERIFY2(enabled(name, cutterPage), name);
        // The ratio controls and the value spin exclude each other: Fix Ratio uses the former, Fix
        // Value the latter and Freehand neither.
        QVERIFY(!enabled("cutter_spin1", cutterPage));
        choose(cutter);   // Fix Value
        QVERIFY(!enabled("cutter_slider", cutterPage));
        QVERIFY(enabled("cutter_spin1", cutterPage));
        choose(cutter);   // Freehand
        QVERIFY(!enabled("cutter_slider", cutterPage));
        QVERIFY(!enabled("cutter_spin1", cutterPage));

        QWidget *extrudePage = m_panel->page(QStringLiteral("toolExtrude"));
        KZTool *extrude = recording(14);
        choose(extrude);
        choose(extrude);   // Offset
        QVERIFY(enabled("extrude_check0", extrudePage));
        choose(extrude);   // Solidify
        QVERIFY(!enabled("extrude_check0", extrudePage));
        QVERIFY(enabled("extrude_apply", extrudePage));

        QWidget *weightPage = m_panel->page(QStringLiteral("toolBoneWeight"));
        KZTool *weights = recording(17);
        choose(weights);
        choose(weights);   // Gradation
        QVERIFY(enabled("boneweight_check3", weightPage));
        QVERIFY(!enabled("boneweight_check0", weightPage));
        choose(weights);   // Eyedropper
        QVERIFY(enabled("boneweight_check0", weightPage));
        QVERIFY(!enabled("boneweight_check1", weightPage));
        choose(weights);   // Set
        QVERIFY(enabled("boneweight_apply", weightPage));
        QVERIFY(!enabled("boneweight_combo0", weightPage));
    }

    void handleToolsToggleTheHandleWhenChosenAgain()
    {
        makePanel({6, 1, 19});
        RecordingTool *move = recording(1);
        // For the move tool a repeated choice toggles the shared handle: the first leaves it on,
        // the second turns it off, the third on again.
        choose(move);
        choose(move);
        for (const QString &name : kHandleBoxes)
            QVERIFY2(!control<QAbstractButton>(qPrintable(name))->isChecked(), qPrintable(name));
        for (RecordingTool *tool : qAsConst(m_tools))
            QCOMPARE(tool->handles.last(), false);
        choose(move);
        QVERIFY(control<QAbstractButton>("normal_check")->isChecked());
        QCOMPARE(recording(6)->handles.last(), true);
    }

    void pairedControlsKeepInStep()
    {
        makePanel({7, 12, 14, 17});
        auto *cutterSlider = control<QSlider>("cutter_slider");
        auto *cutterSpin = control<KZDoubleSpinBox>("cutter_spin");
        // Made after the panel is filled, so what makePanel() causes is not recorded. An entry
        // holds tool id, option name and value, in that order.
        QSignalSpy options(m_panel.get(), &kztoolwidget::toolOptionChanged);
        // The slider counts hundredths of a percent: 2500 is shown as 25.00% and goes out as the
        // fraction 2500 / 10000 = 0.25.
        cutterSlider->setValue(2500);
        QCOMPARE(cutterSpin->text(), QStringLiteral("25.00%"));
        QVERIFY(!options.isEmpty());
        QCOMPARE(options.last().at(0).toInt(), 7);
        QCOMPARE(options.last().at(1).toString(), QStringLiteral("cutRatio"));
        QCOMPARE(options.last().at(2).toFloat(), 0.25f);
        // The ratio turns into its complement: 10000 - 2500 = 7500.
        m_panel->onCutterBtnClicked();
        QCOMPARE(cutterSlider->value(), 7500);
        m_panel->onCutterIndexChanged(1);
        QCOMPARE(cutterSlider->value(), 3333);
        m_panel->onCutterValueChanged(1200, 3.5f);
        QCOMPARE(cutterSlider->value(), 1200);
        QCOMPARE(control<KZDoubleSpinBox>("cutter_spin1")->value(), 3.5);

        auto *weightSlider = control<QSlider>("weight_slider");
        auto *weightSpin = control<KZDoubleSpinBox>("weight_spin");
        weightSlider->setValue(150);
        QCOMPARE(weightSpin->text(), QStringLiteral("1.500"));
        // The spin is finer than the slider, whose step is 0.01. 4.999 makes 499.9 steps, and the
        // fraction is dropped, not rounded up to 500.
        weightSpin->setValue(4.999);
        QCOMPARE(weightSlider->value(), 499);

        // The fraction is dropped toward zero: -12.75 gives -12, where rounding down would give
        // -13. The slider's change must not come back to the spin, or the value typed in would
        // turn into -12.
        control<KZDoubleSpinBox>("extrude_spin")->setValue(-12.75);
        QCOMPARE(control<QSlider>("extrude_slider")->value(), -12);
        QCOMPARE(control<KZDoubleSpinBox>("extrude_spin")->value(), -12.75);
        control<QSlider>("extrude_slider")->setValue(7);
        QCOMPARE(control<KZDoubleSpinBox>("extrude_spin")->value(), 7.0);

        // Shown in percent but sent as a fraction: 40 goes out as weight 0.4.
        control<QSlider>("boneweight_slider")->setValue(40);
        QCOMPARE(control<KZDoubleSpinBox>("boneweight_spin")->value(), 40.0);
        QCOMPARE(options.last().at(1).toString(), QStringLiteral("weight"));
        QCOMPARE(options.last().at(2).toDouble(), 0.4);
    }

    void paintColourFollowsTheSpins()
    {
        makePanel({20});
        QSignalSpy options(m_panel.get(), &kztoolwidget::toolOptionChanged);
        auto *red = control<KZSpinBox>("paint_spinR");
        red->setValue(10);
        // setValue() does not emit editingFinished, so the test does it, as leaving the box would.
        emit red->editingFinished();
        QCOMPARE(m_panel->paintColor(), QColor(10, 0, 0, 255));
        QCOMPARE(options.last().at(1).toString(), QStringLiteral("paintColor"));
        QCOMPARE(options.last().at(2).value<QColor>(), QColor(10, 0, 0, 255));
        // No editingFinished this time: paintColor() has the new alpha as soon as the value
        // changes.
        control<KZSpinBox>("paint_spinA")->setValue(99);
        QCOMPARE(m_panel->paintColor(), QColor(10, 0, 0, 99));
    }

    void paintColourFromSquareAndHueBar()
    {
        makePanel({20});
        QSignalSpy options(m_panel.get(), &kztoolwidget::toolOptionChanged);
        auto *square = control<KZGradColorFrame>("paint_color");
        // The size is fixed so that pixel (59, 0) is the last one of the top row, where saturation
        // and value are both at their full 255.
        square->resize(60, 60);
        // A pick in the red square's top-right corner, then the release that commits it.
        QTest::mouseClick(square, Qt::LeftButton, Qt::NoModifier, QPoint(59, 0));
        QCOMPARE(m_panel->paintColor(), QColor(255, 0, 0, 255));
        QCOMPARE(control<KZSpinBox>("paint_spinR")->value(), 255);
        QCOMPARE(options.last().at(2).value<QColor>(), QColor(255, 0, 0, 255));
        // The hue bar turns the hue and keeps saturation, value and alpha.
        control<KZSpinBox>("paint_spinA")->setValue(99);
        auto *hue = control<KZGradHueFrame>("paint_hue");
        // Hue 120 is pure green. The signal is emitted by hand, in place of a drag on the bar.
        hue->setHue(120);
        emit hue->updateHue();
        QCOMPARE(m_panel->paintColor(), QColor::fromHsv(120, 255, 255, 99));
        QCOMPARE(square->mainColor().hsvHue(), 120);
    }

    void captionNamesToolAndMode()
    {
        kztoolwidget *panel = m_doc->window->toolPanel();
        KZTool *select = nullptr;
        for (KZTool *tool : panel->tools()) {
            if (tool->toolId() == 4)
                select = tool;
        }
        QVERIFY(select);
        // The press chooses the tool, and the first one leaves it in mode 0, whose name is Node.
        // Three more presses then step it to mode 3.
        select->mousePressEvent(nullptr);
        QCOMPARE(m_doc->window->viewBox()->toolCaption()->text(), QStringLiteral("Select::Node"));
        for (int i = 0; i < 3; ++i)
            select->mousePressEvent(nullptr);
        QCOMPARE(select->mode(), 3);
        QVERIFY(panel->findChild<QAbstractButton *>(QStringLiteral("toolSelect_sub3"))->isChecked());
        QCOMPARE(m_doc->window->viewBox()->toolCaption()->text(), QStringLiteral("Select::Belt Face"));
        QCOMPARE(m_doc->window->viewBox()->toolCaptionAnimation()->duration(), 3000);
    }

    void hiddenSubModeButtonShortcutChoosesItsTool()
    {
        kztoolwidget *panel = m_doc->window->toolPanel();
        auto *button = panel->findChild<QAbstractButton *>(QStringLiteral("toolSelect_sub2"));
        button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
        // The window is not shown: every panel button counts as hidden.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F9, Qt::ControlModifier);
        QVERIFY(panel->handleShortcut(&press));
        KZTool *current = m_doc->solution()->currentTool();
        QVERIFY(current);
        QCOMPARE(current->toolId(), 4);
        // The button belongs to mode 2, but a hidden one brings up its tool and no more: the mode
        // stays 0 and the button unchecked.
        QCOMPARE(current->mode(), 0);
        QVERIFY(!button->isChecked());
        QKeyEvent other(QEvent::KeyPress, Qt::Key_F10, Qt::ControlModifier);
        QVERIFY(!panel->handleShortcut(&other));
    }

    void environmentEditorDrivesTheSolution()
    {
        // The main window gave the solution the editor's starting values.
        KZSolution *solution = m_doc->solution();
        QCOMPARE(solution->lightColor(), QColor(154, 154, 154));
        QCOMPARE(solution->outlineSize(), 100);
        QCOMPARE(solution->lightAngles()[0], 10.0f);
        QCOMPARE(solution->lightAngles()[1], -10.0f);

        KZ3DVectorWidget *editor = m_doc->window->toolPanel()->environmentEditor();
        auto *spinX = editor->findChild<KZDoubleSpinBox *>(QStringLiteral("spin_X"));
        auto *spinY = editor->findChild<KZDoubleSpinBox *>(QStringLiteral("spin_Y"));
        QCOMPARE(spinX->value(), 10.0);
        // The pitch has opposite signs in the two places: the spin shows 10 where the solution
        // holds -10. The yaw is the same in both.
        QCOMPARE(spinY->value(), 10.0);
        // 200 pixels to the right: 300 degrees of yaw, wrapped from 310 to -50.
        KZ3DVectorControl *ball = editor->ball();
        // The drag is 300 degrees over 200 pixels, or 1.5 per pixel. Both ends have y at 30, so
        // the pitch is left alone.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 30), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ball, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(210, 30), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ball, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(210, 30), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(ball, &release);
        QCOMPARE(ball->yaw(), -50.0f);
        QCOMPARE(spinX->value(), -50.0);
        QCOMPARE(solution->lightAngles()[0], -50.0f);
        const zvm::Vector3 direction = KZ3DVectorControl::directionOf(-50.0f, -10.0f);
        QVERIFY(std::fabs(solution->lightDirection().x + direction.x) < 1e-4f
                || std::fabs(solution->lightDirection().x - direction.x) < 1e-4f);

        editor->findChild<KZSpinBox *>(QStringLiteral("spin_G"))->setValue(30);
        QCOMPARE(solution->lightColor(), QColor(154, 30, 154));
        editor->findChild<QSlider *>(QStringLiteral("outline_slider"))->setValue(250);
        QCOMPARE(solution->outlineSize(), 250);

        // A right double-click resets angles and colour, and the solution follows.
        QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(30, 30), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        QApplication::sendEvent(ball, &twice);
        // The reset colour is 150, not the 154 that the main window set at the start, while the
        // angles do return to their starting values.
        QCOMPARE(solution->lightColor(), QColor(150, 150, 150));
        QCOMPARE(solution->lightAngles()[0], 10.0f);
        QCOMPARE(solution->lightAngles()[1], -10.0f);

        // A left double-click picks the light colour, without alpha; a cancelled picker changes
        // nothing.
        KZScriptedDialogs dialogs;
        // Starts as true, so the check further down also fails if the picker does not open and the
        // lambda never runs.
        bool alphaOffered = true;
        dialogs.onExec = [&alphaOffered](QDialog &dialog) {
            // The cast relies on the colour picker being the one dialog that this double-click
            // opens. Its spin 0 is red and spin 3 is alpha.
            auto &picker = static_cast<KZColorPicker &>(dialog);
            alphaOffered = picker.spinBox(3)->isEnabled();
            picker.spinBox(0)->setValue(20);
            // This result serves as the user's answer: Rejected must throw away the red of 20 that
            // was just set.
            return int(QDialog::Rejected);
        };
        QMouseEvent pick(QEvent::MouseButtonDblClick, QPointF(30, 30), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(ball, &pick);
        QVERIFY(!alphaOffered);
        QCOMPARE(solution->lightColor(), QColor(150, 150, 150));
        dialogs.onExec = [](QDialog &dialog) {
            static_cast<KZColorPicker &>(dialog).spinBox(0)->setValue(20);
            return int(QDialog::Accepted);
        };
        QApplication::sendEvent(ball, &pick);
        QCOMPARE(ball->color(), QColor(20, 150, 150));
        QCOMPARE(solution->lightColor(), QColor(20, 150, 150));
    }

    // A saved light comes back into the editor when the file is opened: colour, outline and the
    // direction (the angles may differ where another pair gives the same direction).
    void openedFilesLightReachesTheEditor_data()
    {
        // The value in shownPitch is the spin's, with the opposite sign to the solution's pitch.
        // sameAngles says whether the spins must show the very same pair after opening; at a yaw
        // of 150 they need not, and the direction decides.
        QTest::addColumn<double>("yaw");
        QTest::addColumn<double>("shownPitch");
        QTest::addColumn<bool>("sameAngles");
        QTest::newRow("front") << 60.0 << 25.0 << true;
        QTest::newRow("from below") << -35.0 << -40.0 << true;
        QTest::newRow("from behind") << 150.0 << 20.0 << false;
    }
    void openedFilesLightReachesTheEditor()
    {
        QFETCH(double, yaw);
        QFETCH(double, shownPitch);
        QFETCH(bool, sameAngles);
        KZSolution *solution = m_doc->solution();
        KZ3DVectorWidget *editor = m_doc->window->toolPanel()->environmentEditor();
        const auto spin = [editor](const char *name) { return editor->findChild<KZSpinBox *>(QLatin1String(name)); };
        auto *spinX = editor->findChild<KZDoubleSpinBox *>(QStringLiteral("spin_X"));
        auto *spinY = editor->findChild<KZDoubleSpinBox *>(QStringLiteral("spin_Y"));
        auto *outline = editor->findChild<QSlider *>(QStringLiteral("outline_slider"));
        spinX->setValue(yaw);
        spinY->setValue(shownPitch);
        spin("spin_R")->setValue(200);
        spin("spin_G")->setValue(80);
        spin("spin_B")->setValue(40);
        outline->setValue(330);
        const zvm::Vector3 saved = solution->lightDirection();
        QCOMPARE(solution->lightColor(), QColor(200, 80, 40));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("light.kzm"));
        QVERIFY(solution->saveAs(path));
        // Another light before the file is opened again.
        spinX->setValue(0.0);
        spinY->setValue(-70.0);
        spin("spin_R")->setValue(10);
        outline->setValue(100);
        QCOMPARE(solution->outlineSize(), 100);
        // Makes sure that the light has really moved away. Without a clear difference, the
        // comparison after open() could pass with nothing loaded.
        QVERIFY((solution->lightDirection() - saved).length() > 0.1f);
        QCOMPARE(outline->value(), 100);

        QVERIFY(solution->open(path));
        QCOMPARE(editor->color(), QColor(200, 80, 40));
        QCOMPARE(spin("spin_R")->value(), 200);
        QCOMPARE(spin("spin_G")->value(), 80);
        QCOMPARE(spin("spin_B")->value(), 40);
        QCOMPARE(outline->value(), 330);
        QCOMPARE(solution->outlineSize(), 330);
        QCOMPARE(solution->lightColor(), QColor(200, 80, 40));
        // The editor's ball points at the viewer, the light away from it.
        const zvm::Vector3 ball = editor->vector();
        // The z is turned round before comparing, as the two vectors run opposite ways on that
        // axis. The tolerance of 1e-4 leaves room for rounding between angles and direction.
        QVERIFY((zvm::Vector3(ball.x, ball.y, -ball.z) - saved).length() < 1e-4f);
        QVERIFY((solution->lightDirection() - saved).length() < 1e-4f);
        // Catches an angle that is not a number, also in the row where the angles are not
        // compared.
        QVERIFY(std::isfinite(spinX->value()) && std::isfinite(spinY->value()));
        if (sameAngles) {
            QCOMPARE(spinX->value(), yaw);
            QCOMPARE(spinY->value(), shownPitch);
        }

        // A vector with no direction leaves the editor's angles as they are.
        const double shownYaw = spinX->value();
        solution->setLightDirection(zvm::Vector3());
        QCOMPARE(spinX->value(), shownYaw);
    }

    void normalLengthSliderWritesTheSetting()
    {
        auto *slider = m_doc->window->toolPanel()->findChild<QSlider *>(QStringLiteral("normal_slider"));
        // The slider holds whole numbers and the setting is a float, so its fraction is cut off to
        // compare.
        QCOMPARE(slider->value(), static_cast<int>(m_doc->settings->normalLength));
        slider->setValue(42);
        QCOMPARE(m_doc->settings->normalLength, 42.0f);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
KZ_TEST(tst_KZToolWidget)
#include "tst_kztoolwidget.moc"
