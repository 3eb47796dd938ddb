/*
 * Drives the bone-weight tool with simulated presses, moves and releases, and checks what they
 * leave in the mesh's bone-weight tag, the vertex selection, the status bar and the undo stack.
 * init() builds a new scene with an empty stack before a test, and cleanup() takes it down
 * afterwards. A typical test sets a mode, presses at a vertex's pixel, moves, reads the tool's
 * live state while the button is down, and looks at stored weights and the step count after the
 * release. The table-driven tests get their rows from the matching _data functions, and store()
 * plants weights without making an undo step.
 */
#include "kztest.h"

#include "kzfrontview.h"
#include "kzscripteddialogs.h"

#include "edit/kzeditweightpaint.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzcameranode.h"
#include "tools/kztoolboneweight.h"
#include "tools/kztoolmesh.h"
#include "tools/kztoolwidget.h"
#include "undo/kzbonecommands.h"

#include <QSignalSpy>
#include <QStatusBar>
#include <QUndoStack>

#include <cmath>

using zvm::Vector3;

// The bone-weight tool driven through the front view's mouse events: a 4 x 4 grid of 20-unit
// quads centred on the origin (vertex 12 at the centre) in a skeleton's bone panel page, with the
// bone "child" of the root "root" current.
class tst_KZToolBoneWeight : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, so every row
    // gets its own tool, mesh and skeleton.
    void init()
    {
        m_tool = new KZToolBoneWeight;
        m_tool->setup();
        QVERIFY(m_front.open(m_tool));
        m_mesh = m_front.addMesh();
        kzfront::addGrid(m_mesh, 4, -40.0f, -40.0f, 20.0f);
        m_mesh->update(m_mesh->dirty());
        // pixel() projects vertices through this view, so the camera has to face the grid before a
        // test asks where a vertex lies.
        kzfront::faceTheCamera(m_mesh, m_front.camera);
        m_container = new KZBoneContainer;
        m_front.doc->project()->addNode(m_container);
        m_root = m_container->createBone();
        // The root is added first because the second command names it as the parent of the child
        // bone.
        m_front.doc->solution()->pushCommand(new addBoneCommand(m_container, m_root, nullptr));
        m_bone = m_container->createBone();
        m_front.doc->solution()->pushCommand(new addBoneCommand(m_container, m_bone, m_root));
        // currentWeightBone() follows this selection; withoutBoneNothingIsStored() clears it again
        // and gets null.
        m_bone->setSelected(true);
        m_front.doc->solution()->showBoneContainer(m_container);
        // Adding the skeleton made it the selected node.
        m_mesh->setSelected(true);
        QCOMPARE(KZToolBoneWeight::currentWeightBone(), m_bone);
        // The two bone commands would count as steps. With the stack emptied, steps() starts at 0
        // and the tests can compare it with plain numbers.
        m_front.doc->stack()->clear();
    }
    void cleanup()
    {
        // The view was opened with a pointer to the tool, so it is closed while the tool still
        // exists and the tool is deleted after it.
        m_front.close();
        delete m_tool;
        m_tool = nullptr;
    }

    void paintPreviewsThenCommitsOneStep()
    {
        const QPointF centre = pixel(12);
        const float unit = float(pixel(13).x() - centre.x());  // pixels per grid step
        // At 1.5 grid steps the brush reaches the direct neighbours (distance 1) and the diagonal
        // ones (about 1.41) but not vertices two steps away, so a press on vertex 12 covers the 3
        // x 3 block around it.
        m_tool->setRadius(unit * 1.5f);
        m_front.press(centre);
        QVERIFY(m_tool->isPainting());
        QVERIFY(m_tool->isEditing());
        m_front.move(centre + QPointF(1, 0), Qt::LeftButton);
        m_front.move(centre + QPointF(unit, 0), Qt::LeftButton);
        // The document is untouched; the touched vertices show as points.
        QCOMPARE(m_front.steps(), 0);
        QVERIFY(!kzedit::boneWeightTagOf(m_mesh));
        KZMeshNode *points = m_tool->strokePoints();
        QVERIFY(points->isVisible());
        // The preview mesh holds one point for each entry of the stroke, so the two counts must
        // agree at any moment of the drag.
        QCOMPARE(points->vertexCount(), m_tool->stroke().entries().size());
        QVERIFY(points->vertexCount() >= 6);
        m_front.release(centre + QPointF(unit, 0));
        QVERIFY(!m_tool->isPainting());
        QVERIFY(!m_tool->isEditing());
        QVERIFY(!points->isVisible());
        // However many moves the drag had, the release pushes a single step, so one undo takes
        // back the whole stroke.
        QCOMPARE(m_front.steps(), 1);
        QCOMPARE(m_front.lastStep(), QStringLiteral("Edit BoneWeight"));
        float w = 0.0f;
        // The stroke ended exactly on vertex 13, where the brush has its full strength, so the
        // stored weight has to be 1 within the tolerance.
        QVERIFY(kzedit::storedBoneWeight(m_mesh, 13, m_bone, &w));
        QVERIFY2(std::fabs(w - 1.0f) < 1e-3f, qPrintable(QString::number(double(w))));
        // PNormalize is on by default: the root holds the complement.
        QVERIFY(kzedit::storedBoneWeight(m_mesh, 12, m_root, &w));
        // The mesh had no weight tag before the stroke. Undo must therefore remove the tag itself,
        // not just empty it.
        m_front.doc->stack()->undo();
        QVERIFY(!kzedit::boneWeightTagOf(m_mesh));
    }

    // The modes appear as numbers here; by the row names 0 is paint, 1 gradation, 3 set and 4
    // eraser. An operation of 1 adds and 2 subtracts. The keys override the option in paint and
    // gradation: with option 1, Ctrl still gives 2. The eraser gives 2 whatever the option or
    // Shift say.
    void strokeOperationFollowsKeys_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("operation");
        QTest::newRow("paint takes the option") << 0 << 1 << "" << 1;
        QTest::newRow("paint, Shift adds") << 0 << 0 << "shift" << 1;
        QTest::newRow("paint, Ctrl subtracts") << 0 << 0 << "ctrl" << 2;
        QTest::newRow("gradation, Ctrl subtracts") << 1 << 1 << "ctrl" << 2;
        QTest::newRow("eraser subtracts") << 4 << 0 << "" << 2;
        QTest::newRow("eraser, Shift still subtracts") << 4 << 0 << "shift" << 2;
        QTest::newRow("set keeps the option") << 3 << 1 << "shift" << 1;
    }
    void strokeOperationFollowsKeys()
    {
        QFETCH(int, mode);
        QFETCH(int, option);
        QFETCH(QString, keys);
        QFETCH(int, operation);
        m_tool->setMode(mode);
        m_tool->applyOption(KZTool::IdBoneWeight, QStringLiteral("paintOperation"), option);
        // The operation is settled by the press itself, so the pointer need not be over a vertex,
        // and off the mesh no weight gets in the way of the check.
        const QPointF at(5, 5);  // off the mesh
        m_front.frame();
        kzfront::toolPress(m_tool, m_front.view, at, Qt::LeftButton, kzfront::heldKeys(keys));
        // Read between press and release, while the stroke that owns this operation is still
        // running.
        QCOMPARE(m_tool->strokeOperation(), operation);
        kzfront::toolRelease(m_tool, m_front.view, at, Qt::NoButton, Qt::NoModifier);
    }

    // Ctrl+Shift+click on vertex 12 (weight 0.4) or vertex 0 (none) in every mode.
    void eyedropperReadsTheWeight_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("vertex");
        QTest::addColumn<bool>("keys");
        QTest::addColumn<bool>("read");
        // The key combination must read the weight in each of the five modes, hence one row per
        // mode number.
        for (int mode = 0; mode < 5; ++mode)
            QTest::addRow("mode %d, Ctrl+Shift", mode) << mode << 12 << true << true;
        QTest::newRow("eyedropper mode without keys") << 2 << 12 << false << true;
        // Vertex 0 has no entry for the bone at all. That is not the same as a weight of 0:
        // nothing is read and no signal goes out.
        QTest::newRow("a vertex without weight") << 2 << 0 << true << false;
    }
    void eyedropperReadsTheWeight()
    {
        QFETCH(int, mode);
        QFETCH(int, vertex);
        QFETCH(bool, keys);
        QFETCH(bool, read);
        // The weight is planted directly in the tag, so the step count stays 0 and the last check
        // can show that reading makes no step either.
        store(12, m_bone, 0.4f);
        m_tool->setMode(mode);
        QSignalSpy spy(m_tool, &KZToolBoneWeight::onBoneWeightValueChanged);
        m_front.frame();
        const Qt::KeyboardModifiers mods = keys ? (Qt::ControlModifier | Qt::ShiftModifier) : Qt::NoModifier;
        // The press returns false and starts neither a paint stroke nor a gradation, even in the
        // modes where a plain press would.
        QVERIFY(!kzfront::toolPress(m_tool, m_front.view, pixel(vertex), Qt::LeftButton, mods));
        QVERIFY(!m_tool->isPainting() && !m_tool->isGradationDragging());
        kzfront::toolRelease(m_tool, m_front.view, pixel(vertex), Qt::NoButton, Qt::NoModifier);
        QCOMPARE(spy.count(), read ? 1 : 0);
        // The signal carries percent while the tag holds a fraction: the stored 0.4 arrives as 40.
        if (read)
            QVERIFY(std::fabs(spy.first().first().toDouble() - 40.0) < 1e-3);
        QCOMPARE(m_front.steps(), 0);
    }

    // Unlike the signal, weightValue() speaks in fractions, so a stored 0.25 has to come back as
    // 0.25 and not as 25.
    void eyedropperFillsThePanel()
    {
        auto *panel = m_front.doc->window->findChild<kztoolwidget *>();
        QVERIFY(panel);
        panel->addTool(m_tool);
        store(12, m_bone, 0.25f);
        m_tool->setMode(KZToolBoneWeight::Eyedropper);
        m_front.frame();
        kzfront::toolPress(m_tool, m_front.view, pixel(12), Qt::LeftButton, Qt::NoModifier);
        QVERIFY(std::fabs(m_tool->weightValue() - 0.25f) < 1e-4f);
    }

    void withoutBoneNothingIsStored()
    {
        m_bone->setSelected(false);
        QVERIFY(!KZToolBoneWeight::currentWeightBone());
        const QPointF centre = pixel(12);
        m_front.press(centre);
        m_front.move(centre + QPointF(3, 0), Qt::LeftButton);
        // The stroke still collects the vertices it touches without a bone. Only the release finds
        // that there is nowhere to store them, so it pushes no step, creates no tag and leaves a
        // message.
        QVERIFY(!m_tool->stroke().isEmpty());
        m_front.release(centre + QPointF(3, 0));
        QCOMPARE(m_front.steps(), 0);
        QVERIFY(!kzedit::boneWeightTagOf(m_mesh));
        QCOMPARE(m_front.doc->window->statusBar()->currentMessage(), QStringLiteral("Please Select BoneNode."));
    }

    // A paint, eraser or gradation press that can touch no vertex says what is missing, first of:
    // the current bone, a selected mesh, vertices shown in the view and in the element mode. With
    // nothing missing the stroke paints and nothing is said.
    void aStrokeThatCannotPaintSaysWhy_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("message");
        QTest::newRow("no bone") << int(KZToolBoneWeight::Paint) << "bone" << "Please Select BoneNode.";
        QTest::newRow("no mesh") << int(KZToolBoneWeight::Paint) << "mesh" << "Please Select MeshNode.";
        QTest::newRow("vertex mode off")
            << int(KZToolBoneWeight::Eraser) << "vertex mode"
            << "BoneWeight paints vertices: show the vertices in the view and turn on the vertex selection mode.";
        QTest::newRow("vertices hidden")
            << int(KZToolBoneWeight::Gradation) << "vertices"
            << "BoneWeight paints vertices: show the vertices in the view and turn on the vertex selection mode.";
        QTest::newRow("nothing missing") << int(KZToolBoneWeight::Paint) << "" << "";
    }
    // Each row knocks out one precondition by its keyword and expects the message for it. The
    // empty keyword matches no branch, so everything stays in place and the stroke must go
    // through.
    void aStrokeThatCannotPaintSaysWhy()
    {
        QFETCH(int, mode);
        QFETCH(QString, missing);
        QFETCH(QString, message);
        KZSelectionModes *modes = m_front.doc->solution()->editFilter();
        KZViewOptions *options = m_front.camera->viewOptions();
        QVERIFY(modes && options);
        if (missing == QLatin1String("bone"))
            m_bone->setSelected(false);
        else if (missing == QLatin1String("mesh"))
            m_mesh->setSelected(false);
        else if (missing == QLatin1String("vertex mode"))
            modes->vertex = 0;
        else if (missing == QLatin1String("vertices"))
            options->showVertices = false;
        m_front.frame();
        m_tool->setMode(mode);
        QStatusBar *status = m_front.doc->window->statusBar();
        // Cleared first, so that an empty message at the end means this stroke said nothing, and
        // not that older text was overlooked.
        status->clearMessage();
        const QPointF centre = pixel(12);
        m_front.press(centre);
        m_front.move(centre + QPointF(3, 0), Qt::LeftButton);
        m_front.move(centre + QPointF(30, 0), Qt::LeftButton);
        m_front.release(centre + QPointF(30, 0));
        // Both settings are put back before the checks, because a failing QCOMPARE returns from
        // the function at once and would skip anything after it.
        modes->vertex = 1;
        options->showVertices = true;
        QCOMPARE(status->currentMessage(), message);
        // Only the row with nothing missing may change the document, and it does so in one step.
        QCOMPARE(m_front.steps(), missing.isEmpty() ? 1 : 0);
    }

    // A gradation from vertex 10 (left edge) with the right button held towards a point off the
    // horizontal: the end is locked to the horizontal or vertical through the start.
    void rightButtonLocksTheGradation_data()
    {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QPoint>("locked");
        QTest::newRow("mostly horizontal") << QPoint(60, 20) << QPoint(60, 0);
        QTest::newRow("mostly vertical") << QPoint(10, -50) << QPoint(0, -50);
        QTest::newRow("a tie goes horizontal") << QPoint(30, 30) << QPoint(30, 0);
    }
    void rightButtonLocksTheGradation()
    {
        QFETCH(QPoint, offset);
        QFETCH(QPoint, locked);
        m_tool->setMode(KZToolBoneWeight::Gradation);
        // Rounded to whole pixels before the press, since lastPoint() is later compared for
        // equality with this start plus a whole offset.
        const QPoint start = pixel(10).toPoint();
        m_front.frame();
        kzfront::toolPress(m_tool, m_front.view, start, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(m_tool->isGradationDragging());
        // The right button joins while the left one stays down; the lock works during a running
        // gradation and does not start a new one.
        kzfront::toolMove(m_tool, m_front.view, start + offset, Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
        // lastPoint() holds the locked end, not the place where the cursor is.
        QCOMPARE(m_tool->lastPoint(), start + locked);
        kzfront::toolRelease(m_tool, m_front.view, start + offset, Qt::NoButton, Qt::NoModifier);
        QVERIFY(!m_tool->isGradationDragging());
        QVERIFY(!m_tool->isEditing());
    }

    // The weight falls in a straight line from 1 at the start to 0 at the end. Over x = -40 to 40,
    // vertex 11 at x = -20 is a quarter of the way along and gets 0.75, and vertex 12 at x = 0 is
    // halfway and gets 0.5.
    void gradationFallsFromStartToEnd()
    {
        m_tool->setMode(KZToolBoneWeight::Gradation);
        m_tool->applyOption(KZTool::IdBoneWeight, QStringLiteral("normalize"), false);
        const QPointF start = pixel(10);  // x = -40
        const QPointF end = pixel(14);    // x = 40
        m_front.press(start);
        m_front.move(end, Qt::LeftButton);
        QVERIFY(m_tool->gradationOutline()->isVisible());
        m_front.release(end);
        float w = 0.0f;
        QVERIFY(kzedit::storedBoneWeight(m_mesh, 12, m_bone, &w));
        QVERIFY2(std::fabs(w - 0.5f) < 0.02f, qPrintable(QString::number(double(w))));
        QVERIFY(kzedit::storedBoneWeight(m_mesh, 11, m_bone, &w));
        QVERIFY(std::fabs(w - 0.75f) < 0.02f);
        // With normalize switched off the root must not receive the complement, so it has no entry
        // at all here.
        QVERIFY(!kzedit::storedBoneWeight(m_mesh, 12, m_root, &w));
    }

    void setModeClickSelectsAndApplies()
    {
        m_tool->setMode(KZToolBoneWeight::Set);
        m_front.frame();
        kzfront::toolPress(m_tool, m_front.view, pixel(12), Qt::LeftButton, Qt::NoModifier);
        // In this mode a press on a vertex starts a click selection instead of painting; the
        // vertex counts as selected once the button is up.
        QVERIFY(m_tool->isClickSelecting());
        kzfront::toolRelease(m_tool, m_front.view, pixel(12), Qt::NoButton, Qt::NoModifier);
        QVERIFY(m_mesh->vertexAt(12)->flags & KZVertex::Selected);
        m_front.frame();
        {
            // Shift is set both in the keyboard override and in the event's modifiers. The
            // override lasts only to the end of this block, so the release already happens without
            // it.
            KZKeyboard::Override shift(Qt::ShiftModifier);
            kzfront::toolPress(m_tool, m_front.view, pixel(13), Qt::LeftButton, Qt::ShiftModifier);
        }
        kzfront::toolRelease(m_tool, m_front.view, pixel(13), Qt::NoButton, Qt::NoModifier);
        QVERIFY(m_mesh->vertexAt(13)->flags & KZVertex::Selected);
        // Counted after the two clicks, so that the difference below belongs to the apply alone,
        // whatever steps the selecting made.
        const int steps = m_front.steps();
        m_tool->applyOption(KZTool::IdBoneWeight, QStringLiteral("applyWeight"), 0.4);
        QCOMPARE(m_front.steps(), steps + 1);
        QCOMPARE(m_front.lastStep(), QStringLiteral("Edit BoneWeight"));
        float w = 0.0f;
        QVERIFY(kzedit::storedBoneWeight(m_mesh, 13, m_bone, &w) && std::fabs(w - 0.4f) < 1e-5f);
        // Vertex 12 shows two things at once: the Shift click kept it selected, and the root was
        // given the rest, 1 - 0.4 = 0.6.
        QVERIFY(kzedit::storedBoneWeight(m_mesh, 12, m_root, &w) && std::fabs(w - 0.6f) < 1e-5f);
        // Vertex 11 lies next to the selected ones but was not clicked, so the apply must leave it
        // without an entry.
        QVERIFY(!kzedit::storedBoneWeight(m_mesh, 11, m_bone, &w));
    }

    void applyWithoutSelectionAsks()
    {
        // Has to exist before the call, so that the tool's message is recorded here in place of a
        // dialog waiting for a user.
        KZScriptedDialogs dialogs;
        m_tool->applyWeight(0.4f);
        QCOMPARE(dialogs.asked, QStringList{QStringLiteral("message: Please Select Vertex.")});
        QCOMPARE(m_front.steps(), 0);
    }

    void brushMarkingNothingUnselectsAll()
    {
        m_tool->setMode(KZToolBoneWeight::Set);
        m_front.doc->solution()->editFilter()->shape = KZSelectionModes::BrushSelect;
        // The flag is set by hand to have something to lose: a brush stroke that marks no vertex
        // clears the existing selection.
        m_mesh->vertexAt(3)->flags |= KZVertex::Selected;
        const QPointF empty(5, 5);
        m_front.press(empty);
        QVERIFY(m_tool->selection().isBrushSelecting());
        m_front.move(empty + QPointF(5, 0), Qt::LeftButton);
        m_front.release(empty + QPointF(5, 0));
        QVERIFY(!(m_mesh->vertexAt(3)->flags & KZVertex::Selected));
        // A stroke across the grid selects what it swept.
        m_tool->setRadius(4.0f);
        m_front.press(empty);
        m_front.move(pixel(12), Qt::LeftButton);
        m_front.move(pixel(13), Qt::LeftButton);
        m_front.release(pixel(13));
        QVERIFY(m_mesh->vertexAt(12)->flags & KZVertex::Selected);
        QVERIFY(m_mesh->vertexAt(13)->flags & KZVertex::Selected);
        QVERIFY(!(m_mesh->vertexAt(3)->flags & KZVertex::Selected));
    }

    void flowSelectsTheSweptPath()
    {
        m_tool->setMode(KZToolBoneWeight::Set);
        m_front.frame();
        // Alt on a vertex begins a flow selection in this mode, while Alt on an empty spot drags
        // the radius, as altDragsTheRadius() shows. The press returns true when the tool takes it.
        QVERIFY(kzfront::toolPress(m_tool, m_front.view, pixel(10), Qt::LeftButton, Qt::AltModifier));
        QVERIFY(m_tool->selection().isFlowSelecting());
        // The display option is switched to 1 only while the flow runs; the release must set it
        // back to 0.
        QCOMPARE(m_tool->displayOption(), 1);
        // The cursor visits one vertex per move, with a new frame before each. It stops at 13, so
        // 14 at the end of the same row must stay unselected.
        for (int v = 11; v <= 13; ++v) {
            m_front.frame();
            kzfront::toolMove(m_tool, m_front.view, pixel(v), Qt::LeftButton, Qt::AltModifier);
        }
        kzfront::toolRelease(m_tool, m_front.view, pixel(13), Qt::NoButton, Qt::NoModifier);
        QCOMPARE(m_tool->displayOption(), 0);
        QCOMPARE(m_front.lastStep(), QStringLiteral("Flow Select"));
        for (int v = 10; v <= 13; ++v)
            QVERIFY(m_mesh->vertexAt(v)->flags & KZVertex::Selected);
        QVERIFY(!(m_mesh->vertexAt(14)->flags & KZVertex::Selected));
    }

    void altDragsTheRadius_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("paint") << 0;
        QTest::newRow("set") << 3;
    }
    void altDragsTheRadius()
    {
        QFETCH(int, mode);
        m_tool->setMode(mode);
        QSignalSpy spy(m_tool, &KZToolBoneWeight::onRadiusChanged);
        // Away from the grid on purpose, because in set mode Alt on a vertex would start a flow
        // selection instead.
        const QPointF empty(10, 10);
        m_front.frame();
        QVERIFY(kzfront::toolPress(m_tool, m_front.view, empty, Qt::LeftButton, Qt::AltModifier));
        QVERIFY(m_tool->selection().isRadiusDragging());
        kzfront::toolMove(m_tool, m_front.view, empty + QPointF(30, 40), Qt::LeftButton, Qt::AltModifier);
        QCOMPARE(spy.count(), 1);
        // The radius is the straight distance from the press point: an offset of (30, 40) gives
        // sqrt(900 + 1600) = 50.
        QCOMPARE(spy.first().first().toFloat(), 50.0f);
        QCOMPARE(m_tool->paintCircle()->radius(), 50.0f);
        // Both modes change the radius, but only paint shows the circle during the drag.
        QCOMPARE(m_tool->paintCircle()->mesh()->isVisible(), mode == 0);
        kzfront::toolRelease(m_tool, m_front.view, empty + QPointF(30, 40), Qt::NoButton, Qt::NoModifier);
        QVERIFY(!m_tool->selection().isRadiusDragging());
    }

private:
    QPointF pixel(int v) const { return m_front.pixelOf(m_mesh->vertexPosition(v)); }
    // Writes an entry straight into the mesh's weight tag, adding the tag if there is none yet. It
    // goes past the undo stack, so tests that call it can still expect 0 steps, and it does not
    // normalize: the root gets nothing.
    void store(int v, KZBone *bone, float w)
    {
        auto *tag = kzedit::boneWeightTagOf(m_mesh);
        if (!tag) {
            tag = new KZTagBoneWeight;
            m_mesh->addTag(tag);
        }
        KZBoneWeightEntry e;
        e.index = v;
        e.bone = bone;
        e.weight = w;
        tag->addWeight(e);
    }

    // init() assigns the pointers below anew for each test. Of these objects cleanup() deletes
    // only the tool by hand.
    kzfront::FrontView m_front;
    KZToolBoneWeight *m_tool = nullptr;
    KZMeshNode *m_mesh = nullptr;
    KZBoneContainer *m_container = nullptr;
    KZBone *m_root = nullptr;
    KZBone *m_bone = nullptr;
};

// The moc include below is needed because the Q_OBJECT class is declared in a .cpp file and not in
// a header.
KZ_TEST(tst_KZToolBoneWeight)
#include "tst_kztoolboneweight.moc"
