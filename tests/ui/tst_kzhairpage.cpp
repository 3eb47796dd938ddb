/*
 * Exercises the attribute panel's hair page with hair modifiers placed under mesh nodes. The tests
 * change the page's named widgets, then read the modifier, its output mesh, the owner mesh's dirty
 * mask and the undo stack, so both the live path and the commit path are covered. Tests that
 * compare strands first build a guide line, add the modifier and settle the mesh; after a later
 * edit or undo they refresh positions before reading the strands again. A separate table pins the
 * code that changeCode gives for a changed field.
 */
#include "kztest.h"

#include "kzattributefixture.h"
#include "modifiers/kzmodfixtures.h"

#include "modifiers/kzmodhairnode.h"
#include "ui/kzattributewidget.h"
#include "ui/kzhairpage.h"
#include "widgets/kzspinbox.h"
#include "widgets/kzsplinectrlwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QUndoStack>

using namespace kzscene;
using namespace kzmod;
using zvm::Vector3;

using kzattribute::childTargets;
using kzattribute::childTexts;

// The hair page: its live edits, its commit into "Edit HairNode" and its fill.
class tst_KZHairPage : public QObject, protected kzattribute::Fixture
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each test function and each data row, so no undo
    // steps or nodes carry over.
    void init() { makeDocument(); }
    void cleanup() { dropDocument(); }

    // A new hair modifier shows the default record.
    void newNodeShowsDefaults()
    {
        auto *hair = addUnder(m_doc->addMesh(), new KZModHairNode);
        makeCurrent(hair);
        QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageHair));
        QCOMPARE(field<KZDoubleSpinBox>("hair_radius")->value(), 10.0);
        QCOMPARE(field<KZDoubleSpinBox>("hair_ratio")->value(), 0.5);
        QCOMPARE(field<KZSpinBox>("hair_level")->value(), 2);
        const QVector<QVector2D> points = field<KZSplineCtrlWidget>("hair_ctrl")->points();
        const QVector<zvm::Vector2> defaults = KZModHairParam::defaultSideCurve();
        // The size is checked first because the loop below indexes both lists up to 4.
        QCOMPARE(points.size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(points.at(i), QVector2D(defaults.at(i).x, defaults.at(i).y));
        QVERIFY(field<KZSplineCtrlWidget>("hair_ctrl")->isEnabled());
    }

    // Dragging the radius reshapes (geometry only, every strand re-placed); dragging the level
    // rebuilds and derives the interpolation count.
    void liveEditsMarkTheirMasks()
    {
        KZMeshNode *mesh = guidedMesh();
        auto *hair = addUnder(mesh, new KZModHairNode);
        linkAndSettle(mesh);
        makeCurrent(hair);
        // The guide has 4 points, and 36 = 4 * (3 + 2 * 3): the same formula as the level 3 check
        // below, with 3 interpolated steps instead of 7.
        QCOMPARE(hair->outputMesh()->vertexCount(), 36);
        const Vector3 before = hair->outputMesh()->vertexPosition(11);

        field<KZDoubleSpinBox>("hair_radius")->setValue(20.0);
        QCOMPARE(hair->radius(), 20.0f);
        // The live edit raises the force flag and marks geometry only. Both must be read before
        // refreshPositions(), after which the flag is expected to be down again.
        QVERIFY(hair->forceUpdate());
        QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyGeometry));
        refreshPositions(mesh);
        QVERIFY(!hair->forceUpdate());
        QCOMPARE(hair->outputMesh()->vertexCount(), 36);
        QVERIFY(hair->outputMesh()->vertexPosition(11) != before);

        field<KZSpinBox>("hair_level")->setValue(3);
        QCOMPARE(hair->interpolationCount(), 7);
        // A level change alters the vertex count, from 36 to 4 * (3 + 2 * 7) = 68, so moving the
        // existing vertices is not enough and the full mask is expected.
        QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAll));
        refreshPositions(mesh);
        QCOMPARE(hair->outputMesh()->vertexCount(), 4 * (3 + 2 * 7));
    }

    // Choosing "Rounded" commits 4194304; a node whose section has no item leaves the combo as it
    // was; an unchanged commit pushes nothing.
    void sectionCombo()
    {
        auto *hair = addUnder(m_doc->addMesh(), new KZModHairNode);
        makeCurrent(hair);
        auto *section = field<QComboBox>("hair_section");
        section->setCurrentIndex(section->findText(QStringLiteral("Rounded")));
        QCOMPARE(hair->section(), 4194304);
        QCOMPARE(stack()->undoText(), QStringLiteral("Edit HairNode"));
        // The count is taken after the section commit. Ending an edit on an untouched radius box
        // must then leave it as it is.
        const int steps = stack()->count();
        emit field<KZDoubleSpinBox>("hair_radius")->editingFinished();
        QCOMPARE(stack()->count(), steps);

        auto *odd = new KZModHairNode;
        odd->setSection(12345);
        addUnder(m_doc->addMesh(), odd);
        makeCurrent(odd);
        // The combo still shows the previous node's choice, which differs from what this node
        // holds. The next check proves that filling the page did not write that stale choice back
        // into the node.
        QCOMPARE(section->currentText(), QStringLiteral("Rounded"));
        QCOMPARE(odd->section(), 12345);
    }

    // Releasing a dragged profile point commits code 512: the other selected hair modifier takes
    // all the edited profile points and keeps its own radius; undo brings both back.
    void profileCommitSpreads()
    {
        KZMeshNode *mesh = guidedMesh();
        auto *a = addUnder(mesh, new KZModHairNode);
        auto *b = addUnder(m_doc->addMesh(), new KZModHairNode);
        // A radius other than the default 10 makes it visible if the commit copies more than the
        // profile to this node.
        b->setRadius(3.0f);
        linkAndSettle(mesh);
        makeCurrent(a);
        a->setSelected(true);
        b->setSelected(true);
        const QVector<Vector3> shapeBefore = positionsOf(a->outputMesh());

        auto *ctrl = field<KZSplineCtrlWidget>("hair_ctrl");
        QVector<QVector2D> points = ctrl->points();
        points[2] = QVector2D(0.4f, 0.9f);
        ctrl->setPoints(points);
        // The test emits the live signal itself, with the point count and data, to play the part
        // of a drag in progress. The commit comes later, with editingFinished.
        emit ctrl->valueChanged(points.size(), ctrl->points().constData());
        QCOMPARE(a->sideCurve()[2].y, 0.9f);
        QVERIFY(a->forceUpdate());
        QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyGeometry));
        refreshPositions(mesh);
        QVERIFY(positionsOf(a->outputMesh()) != shapeBefore);
        QCOMPARE(a->outputMesh()->vertexCount(), shapeBefore.size());

        // The page's cached record still holds the state before the drag, although the node
        // already has the new point. That difference is what the commit is coded from, and it is
        // also the state undo must bring back.
        const KZModHairParam old = panel()->hairPage()->cachedRecord();
        KZModHairParam now = old;
        now.sideCurve[2] = zvm::Vector2(0.4f, 0.9f);
        QCOMPARE(KZHairPage::changeCode(old, now), 512);
        emit ctrl->editingFinished();
        QCOMPARE(stack()->undoText(), QStringLiteral("Edit HairNode"));
        // The one undo step holds a child command for each of the two nodes: the other selected
        // node first, the edited node last.
        QCOMPARE(childTexts(stack()).count(QStringLiteral("Edit HairNode")), 2);
        QCOMPARE(childTargets(stack()).value(0), b);
        QCOMPARE(childTargets(stack()).value(1), a);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(b->sideCurve()[size_t(i)].x, a->sideCurve()[size_t(i)].x);
            QCOMPARE(b->sideCurve()[size_t(i)].y, a->sideCurve()[size_t(i)].y);
        }
        QCOMPARE(b->radius(), 3.0f);

        stack()->undo();
        refreshPositions(mesh);
        QVERIFY(!(a->param() != old));
        // The second node had the default profile before the commit, whose middle point has y =
        // 0.5.
        QCOMPARE(b->sideCurve()[2].y, 0.5f);
        QCOMPARE(positionsOf(a->outputMesh()), shapeBefore);
    }

    void changeCodes_data()
    {
        // Each row names the field to change and the code expected for it. The codes double from
        // row to row but are not added up: changing uv and radius together gives 256, not 257.
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<int>("code");
        QTest::newRow("radius") << "radius" << 1;
        QTest::newRow("ratio") << "ratio" << 2;
        QTest::newRow("cap") << "cap" << 4;
        QTest::newRow("length") << "length" << 8;
        QTest::newRow("section") << "section" << 16;
        QTest::newRow("level") << "level" << 32;
        QTest::newRow("start") << "start" << 64;
        QTest::newRow("rotation") << "rotation" << 128;
        QTest::newRow("uv") << "uv" << 256;
        QTest::newRow("uv and radius: uv first") << "uv+radius" << 256;
    }
    void changeCodes()
    {
        // The field name picks the edits by loose matching, so one row can make two. "uv+radius"
        // contains "radius" and starts with "uv", so it sets the radius to 11 and uvAssign to 1,
        // while the exact comparisons in between do not match it.
        QFETCH(QString, fieldName);
        KZModHairParam old, now;
        if (fieldName.contains(QLatin1String("radius")))
            now.radius = 11.0f;
        if (fieldName == QLatin1String("ratio"))
            now.aspectRatio = 0.6f;
        if (fieldName == QLatin1String("cap"))
            now.fillCap = true;
        if (fieldName == QLatin1String("length"))
            now.useCtrlLength = true;
        if (fieldName == QLatin1String("section"))
            now.section = KZModHairNode::OneSide;
        if (fieldName == QLatin1String("level"))
            now.level = 3;
        if (fieldName == QLatin1String("start"))
            now.startRatio = 0.5f;
        if (fieldName == QLatin1String("rotation"))
            now.rotation = 30.0f;
        if (fieldName.startsWith(QLatin1String("uv")))
            now.uvAssign = 1;
        QTEST(KZHairPage::changeCode(old, now), "code");
        // Two equal records give 0, which stands for no change.
        QCOMPARE(KZHairPage::changeCode(old, old), 0);
    }

    // A radius commit is one undo step that restores the record and the strands.
    void undoRestoresStrands()
    {
        KZMeshNode *mesh = guidedMesh();
        auto *hair = addUnder(mesh, new KZModHairNode);
        linkAndSettle(mesh);
        makeCurrent(hair);
        const QVector<Vector3> before = positionsOf(hair->outputMesh());
        type(field<KZDoubleSpinBox>("hair_radius"), 25.0);
        refreshPositions(mesh);
        QVERIFY(positionsOf(hair->outputMesh()) != before);
        // Undo puts the record back at once, while the strands are compared only after a refresh.
        // The box is checked without selecting the node again, so undo must also refill the page.
        stack()->undo();
        QCOMPARE(hair->radius(), 10.0f);
        refreshPositions(mesh);
        QCOMPARE(positionsOf(hair->outputMesh()), before);
        QCOMPARE(field<KZDoubleSpinBox>("hair_radius")->value(), 10.0);
    }

    // A locked node's parameters and curve editor are disabled.
    void lockedNodeDisables()
    {
        auto *hair = addUnder(m_doc->addMesh(), new KZModHairNode);
        // The lock is set before the node becomes current, so the page meets it while filling
        // itself.
        hair->setLocked(true);
        makeCurrent(hair);
        for (const char *name : {"hair_radius", "hair_ratio", "hair_level", "hair_section", "hair_length", "hair_cap",
                                 "hair_sameUV", "hair_start", "hair_rotate", "hair_ctrl"})
            QVERIFY2(!field<QWidget>(name)->isEnabled(), name);
    }

private:
    // Inserts the modifier below the mesh's tree item and returns it with its own type, so that a
    // test can create and keep it in one statement.
    template <typename T>
    T *addUnder(KZMeshNode *mesh, T *modifier)
    {
        m_doc->project()->insertModifier(mesh->item(), modifier, true);
        return modifier;
    }
    // Builds one guide line: vertices at z = 0, 10, 20 and 30, joined by the two-corner faces 0-1,
    // 1-2 and 2-3.
    KZMeshNode *guidedMesh()
    {
        KZMeshNode *mesh = m_doc->addMesh();
        for (int i = 0; i < 4; ++i)
            mesh->appendVertex(Vector3(0, 0, 10.0f * float(i)));
        for (int i = 0; i < 3; ++i)
            addFace(mesh, {i, i + 1});
        return mesh;
    }
    // Brings the output meshes up to date, so call it after the modifiers are added and before
    // strands are read. The stack rebuild runs inside a macro of its own, which lies below the
    // commits that the tests undo later. Marking everything dirty makes the settle a full one.
    void linkAndSettle(KZMeshNode *mesh)
    {
        m_doc->solution()->beginMacro(QStringLiteral("Check"));
        rebuildChangedModifierStacks();
        m_doc->solution()->endMacro();
        mesh->setDirty(KZMeshNode::DirtyAll);
        settle(mesh);
    }
    // Copies the positions in vertex order, so a snapshot stays as it was when the mesh is
    // reshaped later.
    static QVector<Vector3> positionsOf(const KZMeshNode *mesh)
    {
        QVector<Vector3> list;
        for (int v = 0; v < mesh->vertexCount(); ++v)
            list.append(mesh->vertexPosition(v));
        return list;
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header.
KZ_TEST(tst_KZHairPage)
#include "tst_kzhairpage.moc"
