/*
 * Tests painting bone weights onto vertices, as dabs, as a linear ramp and as one value for the
 * selection. PaintDoc supplies a bone with a parent and a row of vertices whose screen positions
 * are set by hand, so no drawing is needed. A BoneWeightStroke is started, gathers one entry with
 * a strength per touched vertex, can show the result in a separate point mesh, and writes stored
 * weights only in commit(), as one undo step. Expected values use -1 for an entry that is missing
 * or untouched.
 */
#include "kztest.h"

#include "kzeditfixture.h"
#include "kzmetatypes.h"

#include "edit/kzeditweightpaint.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"
#include "undo/kzbonecommands.h"

#include <QUndoStack>

#include <cmath>
#include <limits>

using zvm::Vector2;
using zvm::Vector3;
using zvm::Vector4;

namespace {

// A document with a skeleton (root "parent", its child "bone") and a mesh of ten free vertices in
// the project whose screen fields the test sets: vertex i sits at pixel (100 + 10 i, 100) and is
// drawn facing the viewer.
struct PaintDoc
{
    PaintDoc()
    {
        container = new KZBoneContainer;
        doc.project->addNode(container);
        // The parent goes in first because the command for the child takes it as its parent bone.
        // Most tests paint on bone and look at parent for the complement.
        parent = container->createBone();
        doc.solution->pushCommand(new addBoneCommand(container, parent, nullptr));
        bone = container->createBone();
        doc.solution->pushCommand(new addBoneCommand(container, bone, parent));
        mesh = new KZMeshNode;
        for (int i = 0; i < 10; ++i) {
            // The mesh has no faces and is not drawn, so the 3D positions do not decide what the
            // brush hits; dabs and ramps go by what place() writes.
            mesh->appendVertex(Vector3(float(i), 0.0f, 0.0f));
            place(i, 100.0f + 10.0f * float(i), 100.0f);
        }
        doc.project->appendMesh(mesh);
        mesh->setSelected(true);
        // Drops the commands that added the bones, so that steps() counts from 0 in each test.
        doc.stack()->clear();
    }
    void place(int v, float x, float y)
    {
        KZVertex *vertex = mesh->vertexAt(v);
        vertex->screen = Vector3(x, y, 0.5f);
        vertex->front = 1;
    }
    KZTagBoneWeight *tag()
    {
        // The tag is made on first use. Tests that store no weight therefore start with a mesh
        // without one, and a tag made by commit() is not held in weights: boneWeightTagOf() finds
        // it.
        if (!weights) {
            weights = new KZTagBoneWeight;
            mesh->addTag(weights);
        }
        return weights;
    }
    void store(int v, KZBone *b, float w)
    {
        // Writes the entry directly, without the undo stack, as a start state that undo has to
        // bring back.
        KZBoneWeightEntry e;
        e.index = v;
        e.bone = b;
        e.weight = w;
        tag()->addWeight(e);
    }
    // The stored weight, or -1 without entry.
    float weight(int v, KZBone *b) const
    {
        float w = 0.0f;
        // Stored weights lie in 0 to 1, so -1 cannot be mistaken for one, and an entry holding 0
        // stays distinct from no entry.
        return kzedit::storedBoneWeight(mesh, v, b, &w) ? w : -1.0f;
    }

    kzedittest::EditDocument doc;
    KZBoneContainer *container = nullptr;
    KZBone *parent = nullptr;
    KZBone *bone = nullptr;
    KZMeshNode *mesh = nullptr;
    KZTagBoneWeight *weights = nullptr;
    kzedit::BoneWeightStroke stroke;
};

bool paintNear(float a, float b)
{
    return std::fabs(a - b) < 1e-5f;
}

} // namespace

class tst_KZEditWeightPaint : public QObject
{
    Q_OBJECT
private slots:
    void operationClamps_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<float>("w0");
        QTest::addColumn<float>("s");
        QTest::addColumn<float>("result");
        QTest::newRow("overwrite takes the strength") << int(kzedit::OverWrite) << 0.9f << 0.3f << 0.3f;
        QTest::newRow("add sums") << int(kzedit::AddWeight) << 0.2f << 0.3f << 0.5f;
        // 0.7 + 0.6 = 1.3 is cut to 1; further down 0.3 - 0.6 = -0.3 is raised to 0.
        QTest::newRow("add stops at 1") << int(kzedit::AddWeight) << 0.7f << 0.6f << 1.0f;
        QTest::newRow("sub subtracts") << int(kzedit::SubWeight) << 0.7f << 0.5f << 0.2f;
        QTest::newRow("sub stops at 0") << int(kzedit::SubWeight) << 0.3f << 0.6f << 0.0f;
        QTest::newRow("a NaN strength gives 0") << int(kzedit::OverWrite) << 0.5f
                                                << std::numeric_limits<float>::quiet_NaN() << 0.0f;
    }
    void operationClamps()
    {
        QFETCH(int, operation);
        QFETCH(float, w0);
        QFETCH(float, s);
        QFETCH(float, result);
        QVERIFY(paintNear(kzedit::boneWeightOperation(operation, w0, s), result));
    }

    void previewColours_data()
    {
        QTest::addColumn<float>("weight");
        QTest::addColumn<Vector3>("colour");
        QTest::newRow("0 is yellow") << 0.0f << Vector3(1, 1, 0);
        QTest::newRow("1 is red") << 1.0f << Vector3(1, 0, 0);
        QTest::newRow("a NaN shows as 0") << std::numeric_limits<float>::quiet_NaN() << Vector3(1, 1, 0);
    }
    void previewColours()
    {
        QFETCH(float, weight);
        QFETCH(Vector3, colour);
        const Vector4 c = kzedit::boneWeightColor(weight);
        QVERIFY(paintNear(c.x, colour.x) && paintNear(c.y, colour.y) && paintNear(c.z, colour.z) && c.w == 1.0f);
    }

    // Dab of radius 40 centred on vertex 0 (100, 100): vertex 2 lies at half the radius, vertex 4
    // exactly on the rim.
    void dabStrengthByDistance_data()
    {
        QTest::addColumn<bool>("falloff");
        QTest::addColumn<int>("vertex");
        QTest::addColumn<float>("strength");  // -1: untouched
        QTest::newRow("centre gets the value") << true << 0 << 0.8f;
        // Vertex 2 is 20 from the centre: 1 - (20 / 40)^2 = 0.75, times the value 0.8 gives 0.6.
        QTest::newRow("half the radius gets three quarters") << true << 2 << 0.6f;
        // The distance must be less than the radius. At 40 of 40 no entry is made at all, with or
        // without falloff, rather than one of strength 0.
        QTest::newRow("the rim is untouched") << true << 4 << -1.0f;
        QTest::newRow("hard brush at half the radius") << false << 2 << 0.8f;
        QTest::newRow("hard brush leaves the rim") << false << 4 << -1.0f;
    }
    void dabStrengthByDistance()
    {
        QFETCH(bool, falloff);
        QFETCH(int, vertex);
        QFETCH(float, strength);
        PaintDoc d;
        d.stroke.options.falloff = falloff;
        d.stroke.options.value = 0.8f;
        d.stroke.start();
        d.stroke.dab(100.0f, 100.0f, 40.0f, d.bone);
        const KZWeightPaintStruct *entry = d.stroke.entryOf(d.mesh, vertex);
        if (strength < 0.0f) {
            QVERIFY(!entry);
            return;
        }
        QVERIFY(entry);
        QVERIFY2(paintNear(entry->strength, strength), qPrintable(QString::number(double(entry->strength))));
    }

    void previewTouchesNothingAndShowsPoints()
    {
        PaintDoc d;
        KZMeshNode points;
        d.stroke.setPointMesh(&points);
        // Gives vertex 0 a stored weight and vertex 1 none, so that one dab covers both the
        // existing and the missing case; a missing weight counts as 0.
        d.store(0, d.bone, 0.25f);
        d.stroke.options.falloff = false;
        d.stroke.start();
        d.stroke.options.operation = kzedit::SubWeight;
        d.stroke.dab(105.0f, 100.0f, 8.0f, d.bone);  // vertices 0 and 1
        QCOMPARE(d.doc.steps(), 0);
        // While painting, the mesh keeps its stored weight, and the entry count of 1 shows that
        // vertex 1 got no entry.
        QCOMPARE(d.weight(0, d.bone), 0.25f);
        QCOMPARE(d.tag()->entryCount(), 1);
        QCOMPARE(points.vertexCount(), 2);
        QVERIFY(points.isVisible());
        // Both preview 0 (yellow): 0.25 - 1 and 0 - 1.
        for (int p = 0; p < 2; ++p) {
            const Vector4 *c = points.pointColor(p);
            QVERIFY(c);
            QVERIFY(paintNear(c->x, 1) && paintNear(c->y, 1) && paintNear(c->z, 0));
        }
        d.stroke.options.operation = kzedit::OverWrite;
        // start() drops the entries of the stroke before, and the preview follows: after the next
        // dab it has one point instead of two.
        d.stroke.start();
        d.stroke.dab(100.0f, 100.0f, 5.0f, d.bone);
        QCOMPARE(points.vertexCount(), 1);
        const Vector4 *red = points.pointColor(0);
        // Overwrite with value 1 previews the new weight, hence red, though 0.25 is still stored.
        QVERIFY(paintNear(red->x, 1) && paintNear(red->y, 0) && paintNear(red->z, 0));
        QVERIFY(points.vertexPosition(0) == d.mesh->vertexPosition(0));
    }

    void secondDabKeepsTheLargerStrength()
    {
        PaintDoc d;
        d.stroke.start();
        d.stroke.dab(100.0f, 100.0f, 40.0f, d.bone);   // vertex 2 at half: 0.75
        d.stroke.dab(140.0f, 100.0f, 40.0f, d.bone);   // vertex 2 at half again: 0.75
        // A vertex keeps the largest strength it has met in the stroke, so going over it again
        // neither adds up nor weakens it.
        d.stroke.dab(120.0f, 100.0f, 40.0f, d.bone);   // vertex 2 at the centre: 1
        d.stroke.dab(100.0f, 100.0f, 40.0f, d.bone);   // back to 0.75: kept at 1
        QVERIFY(paintNear(d.stroke.entryOf(d.mesh, 2)->strength, 1.0f));
        // The dab at 100 reaches vertices 0 to 3 and the one at 140 vertices 1 to 7; vertices 0
        // and 8 lie on the rim of the latter and are not touched by it.
        QCOMPARE(d.stroke.entries().size(), 8);  // vertices 0..7, each once
    }

    void ignoreSelectLeavesSelectedOut()
    {
        PaintDoc d;
        d.mesh->vertexAt(1)->flags |= KZVertex::Selected;
        d.stroke.options.ignoreSelection = true;
        d.stroke.start();
        d.stroke.dab(105.0f, 100.0f, 20.0f, d.bone);
        QVERIFY(d.stroke.entryOf(d.mesh, 0));
        QVERIFY(!d.stroke.entryOf(d.mesh, 1));
        // The option works from the next dab on, without a new start(), so vertex 1 joins the
        // running stroke.
        d.stroke.options.ignoreSelection = false;
        d.stroke.dab(105.0f, 100.0f, 20.0f, d.bone);
        QVERIFY(d.stroke.entryOf(d.mesh, 1));
    }

    void hiddenAndUnselectedMeshesAreLeftOut()
    {
        PaintDoc d;
        // Vertex 0 is at the very centre of the dab, so only its front flag can keep it out.
        d.mesh->vertexAt(0)->front = 0;
        d.stroke.start();
        d.stroke.dab(100.0f, 100.0f, 15.0f, d.bone);
        QVERIFY(!d.stroke.entryOf(d.mesh, 0));
        QVERIFY(d.stroke.entryOf(d.mesh, 1));
        d.mesh->setSelected(false);
        d.stroke.start();
        d.stroke.dab(100.0f, 100.0f, 15.0f, d.bone);
        // A stroke over an unselected mesh has nothing to paint, and the entry of vertex 1 from
        // the stroke before is gone too.
        QVERIFY(d.stroke.isEmpty());
    }

    // Hard brush of strength s over vertex 0 with stored weight w0 (or none), committed.
    void commitByOperation_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("eraser");
        QTest::addColumn<float>("w0");  // -1: no entry
        QTest::addColumn<float>("s");
        QTest::addColumn<float>("after");  // -1: no entry
        QTest::newRow("overwrite adds an entry") << int(kzedit::OverWrite) << false << -1.0f << 0.6f << 0.6f;
        QTest::newRow("overwrite edits") << int(kzedit::OverWrite) << false << 0.9f << 0.6f << 0.6f;
        QTest::newRow("add clamps at 1") << int(kzedit::AddWeight) << false << 0.7f << 0.6f << 1.0f;
        QTest::newRow("add to nothing adds") << int(kzedit::AddWeight) << false << -1.0f << 0.4f << 0.4f;
        // A vertex without entry counts as 0, and taking 0.4 away leaves it at 0, so no entry is
        // created for it.
        QTest::newRow("sub on nothing adds nothing") << int(kzedit::SubWeight) << false << -1.0f << 0.4f << -1.0f;
        // 0.3 - 0.6 is cut to 0. Painting stores that 0 and keeps the entry, while the eraser in
        // the next row deletes it.
        QTest::newRow("paint sub keeps an entry at 0") << int(kzedit::SubWeight) << false << 0.3f << 0.6f << 0.0f;
        QTest::newRow("eraser deletes an entry reaching 0") << int(kzedit::SubWeight) << true << 0.3f << 0.6f << -1.0f;
        QTest::newRow("eraser lowers") << int(kzedit::SubWeight) << true << 0.8f << 0.3f << 0.5f;
        QTest::newRow("eraser on nothing adds nothing") << int(kzedit::SubWeight) << true << -1.0f << 0.3f << -1.0f;
    }
    void commitByOperation()
    {
        QFETCH(int, operation);
        QFETCH(bool, eraser);
        QFETCH(float, w0);
        QFETCH(float, s);
        QFETCH(float, after);
        PaintDoc d;
        if (w0 >= 0.0f)
            d.store(0, d.bone, w0);
        d.stroke.options = kzedit::BoneWeightStroke::Options();
        d.stroke.options.operation = operation;
        d.stroke.options.eraser = eraser;
        d.stroke.options.falloff = false;
        d.stroke.options.value = s;
        d.stroke.start();
        d.stroke.dab(100.0f, 100.0f, 5.0f, d.bone);
        // commit() returns true and pushes one step even in the rows where no weight changes, such
        // as sub on nothing.
        QVERIFY(d.stroke.commit(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.bone, false));
        QCOMPARE(d.doc.steps(), 1);
        QCOMPARE(d.doc.stack()->undoText(), QStringLiteral("Edit BoneWeight"));
        QVERIFY2(paintNear(d.weight(0, d.bone), after), qPrintable(QString::number(double(d.weight(0, d.bone)))));
        d.doc.stack()->undo();
        // Undo restores absence too: a deleted entry comes back with w0, and an added one
        // disappears, which weight() reports as -1. The stroke itself holds no entries any more
        // after commit().
        QVERIFY(paintNear(d.weight(0, d.bone), w0 >= 0.0f ? w0 : -1.0f));
        QVERIFY(d.stroke.isEmpty());
    }

    void undoRestoresEveryWeightAndTheNewTag()
    {
        PaintDoc d;
        d.stroke.start();
        d.stroke.dab(120.0f, 100.0f, 35.0f, d.bone);
        QVERIFY(!kzedit::boneWeightTagOf(d.mesh));
        QVERIFY(d.stroke.commit(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.bone, true));
        // The new tag, the weights and the parent's complements share one step, so one undo takes
        // the tag away again.
        QCOMPARE(d.doc.steps(), 1);
        KZTagBoneWeight *tag = kzedit::boneWeightTagOf(d.mesh);
        QVERIFY(tag);
        for (int v = 0; v <= 5; ++v)
            QVERIFY(d.weight(v, d.bone) > 0.0f);
        d.doc.stack()->undo();
        QVERIFY(!kzedit::boneWeightTagOf(d.mesh));
        d.doc.stack()->redo();
        QVERIFY(kzedit::boneWeightTagOf(d.mesh));
        QVERIFY(paintNear(d.weight(2, d.bone), 1.0f));
    }

    void commitWithoutBoneStoresNothing()
    {
        PaintDoc d;
        d.stroke.start();
        // Painting without a bone still gathers entries; only commit() refuses, with no step and
        // no tag.
        d.stroke.dab(100.0f, 100.0f, 15.0f, nullptr);
        QVERIFY(!d.stroke.isEmpty());
        QVERIFY(!d.stroke.commit(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), nullptr, true));
        QCOMPARE(d.doc.steps(), 0);
        QVERIFY(!kzedit::boneWeightTagOf(d.mesh));
        // A bone deleted during the stroke counts as none.
        d.stroke.start();
        d.stroke.dab(100.0f, 100.0f, 15.0f, d.bone);
        // The bone was alive during the dab, so commit() has to look at its state again when
        // called.
        d.bone->setDeleted(true);
        QVERIFY(!d.stroke.commit(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.bone, true));
        QCOMPARE(d.doc.steps(), 0);
    }

    // A hard stroke of value c on vertex 0 with PNormalize; the parent's weight afterwards.
    void parentGetsTheComplement_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("parentBefore");  // -1: no entry
        QTest::addColumn<bool>("eraser");
        QTest::addColumn<float>("parentAfter");   // -1: no entry
        // The bone gets 0.3, so the parent gets 1 - 0.3 = 0.7, whether its entry is new or, as in
        // the next row, replaced.
        QTest::newRow("added") << 0.3f << -1.0f << false << 0.7f;
        QTest::newRow("edited") << 0.3f << 0.9f << false << 0.7f;
        QTest::newRow("edited even to 0") << 1.0f << 0.4f << false << 0.0f;
        // 1 - 1 = 0: an existing parent entry is set to 0, but no new entry is made just to hold
        // 0.
        QTest::newRow("none added for exactly 1") << 1.0f << -1.0f << false << -1.0f;
        // The bone drops from 0.5 to 0.2 and the parent keeps 0.9, even though commit() is told to
        // normalise.
        QTest::newRow("the eraser never normalises") << 0.3f << 0.9f << true << 0.9f;
    }
    void parentGetsTheComplement()
    {
        QFETCH(float, value);
        QFETCH(float, parentBefore);
        QFETCH(bool, eraser);
        QFETCH(float, parentAfter);
        PaintDoc d;
        d.store(0, d.bone, 0.5f);
        if (parentBefore >= 0.0f)
            d.store(0, d.parent, parentBefore);
        d.stroke.options.falloff = false;
        d.stroke.options.value = value;
        d.stroke.options.eraser = eraser;
        d.stroke.options.operation = eraser ? kzedit::SubWeight : kzedit::OverWrite;
        d.stroke.start();
        d.stroke.dab(100.0f, 100.0f, 5.0f, d.bone);
        QVERIFY(d.stroke.commit(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.bone, true));
        QVERIFY(paintNear(d.weight(0, d.parent), parentAfter));
        d.doc.stack()->undo();
        QVERIFY(paintNear(d.weight(0, d.parent), parentBefore));
    }

    void rootBoneGetsNoNormalisation()
    {
        PaintDoc d;
        d.stroke.options.falloff = false;
        d.stroke.options.value = 0.3f;
        d.stroke.start();
        d.stroke.dab(100.0f, 100.0f, 5.0f, d.parent);
        QVERIFY(d.stroke.commit(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.parent, true));
        // The root bone has no parent to take the rest, so only its own entry of 0.3 is stored.
        QCOMPARE(kzedit::boneWeightTagOf(d.mesh)->entryCount(), 1);
    }

    // A ramp from (100, 100) to (200, 100) of value 1: vertex i at t = 10 i.
    void gradationRamp()
    {
        PaintDoc d;
        KZMeshNode points;
        d.stroke.setPointMesh(&points);
        d.stroke.start();
        d.stroke.gradation(Vector2(100, 100), Vector2(200, 100), 25.0f, d.bone);
        QVERIFY(!d.stroke.entryOf(d.mesh, 0));  // on the start line
        // The ramp falls from the full value at the start to 0 at the end: vertex 3 is at t = 30
        // of 100, giving 1 - 0.3 = 0.7. The start line itself is outside the band.
        QVERIFY(paintNear(d.stroke.entryOf(d.mesh, 3)->strength, 0.7f));
        QVERIFY(paintNear(d.stroke.entryOf(d.mesh, 9)->strength, 0.1f));
        // The end moves back to 150: vertices 5..9 leave the band and the preview.
        d.stroke.gradation(Vector2(100, 100), Vector2(150, 100), 25.0f, d.bone);
        // Each call replaces the ramp before: 1 - 30 / 50 = 0.4. Unlike with dabs, a strength can
        // go down again.
        QVERIFY(paintNear(d.stroke.entryOf(d.mesh, 3)->strength, 0.4f));
        for (int v = 5; v <= 9; ++v) {
            // Vertices that leave the band keep their entry and preview point; strength -1 marks
            // them as untouched and alpha 0 hides the point. commit() writes nothing for them.
            QCOMPARE(d.stroke.entryOf(d.mesh, v)->strength, -1.0f);
            QCOMPARE(points.pointColor(d.stroke.entryOf(d.mesh, v)->pointVertex)->w, 0.0f);
        }
        QVERIFY(d.stroke.commit(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.bone, false));
        for (int v = 1; v <= 4; ++v)
            QVERIFY(paintNear(d.weight(v, d.bone), 1.0f - 0.2f * float(v)));
        for (int v = 5; v <= 9; ++v)
            QCOMPARE(d.weight(v, d.bone), -1.0f);
    }

    void gradationBand_data()
    {
        QTest::addColumn<bool>("limitWidth");
        QTest::addColumn<float>("offset");  // vertex 3 moved this far off the ramp's line
        QTest::addColumn<bool>("touched");
        QTest::newRow("without limit the band is endless") << false << 500.0f << true;
        QTest::newRow("inside the limited band") << true << 24.0f << true;
        // The width of 25 counts to each side of the line and the edge is outside, so 24 is
        // touched and 25 is not.
        QTest::newRow("on the band's edge") << true << 25.0f << false;
        QTest::newRow("outside the limited band") << true << -40.0f << false;
    }
    void gradationBand()
    {
        QFETCH(bool, limitWidth);
        QFETCH(float, offset);
        QFETCH(bool, touched);
        PaintDoc d;
        d.place(3, 130.0f, 100.0f + offset);
        d.stroke.options.limitWidth = limitWidth;
        d.stroke.start();
        d.stroke.gradation(Vector2(100, 100), Vector2(200, 100), 25.0f, d.bone);
        QCOMPARE(d.stroke.entryOf(d.mesh, 3) != nullptr, touched);
    }

    void gradationWithoutLengthTouchesNothing()
    {
        PaintDoc d;
        d.stroke.start();
        d.stroke.gradation(Vector2(100, 100), Vector2(150, 100), 25.0f, d.bone);
        QVERIFY(!d.stroke.isEmpty());
        d.stroke.gradation(Vector2(100, 100), Vector2(100, 100), 25.0f, d.bone);
        for (const KZWeightPaintStruct &entry : d.stroke.entries())
            QCOMPARE(entry.strength, -1.0f);
        QVERIFY(d.stroke.commit(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.bone, true));
        QVERIFY(!kzedit::boneWeightTagOf(d.mesh) || kzedit::boneWeightTagOf(d.mesh)->entryCount() == 0);
    }

    void gradationOutline()
    {
        Vector3 out[4];
        // Start and end coincide, so there is no direction to derive the sides from; the corners
        // still have to be finite numbers.
        kzedit::BoneWeightStroke::gradationOutline(Vector2(10, 10), Vector2(10, 10), 5.0f, true, out);
        for (const Vector3 &p : out)
            QVERIFY(std::isfinite(p.x) && std::isfinite(p.y));
        kzedit::BoneWeightStroke::gradationOutline(Vector2(0, 0), Vector2(10, 0), 5.0f, true, out);
        // The width is laid off to both sides, here to y = 5 and y = -5. The corners come as start
        // and end of one side, then start and end of the other, not as a loop.
        QVERIFY(out[0] == Vector3(0, 5, 0) && out[1] == Vector3(10, 5, 0));
        QVERIFY(out[2] == Vector3(0, -5, 0) && out[3] == Vector3(10, -5, 0));
    }

    // Apply on vertices 0 (bone 0.8, parent 0.2) and 1 (nothing); vertex 2 unselected.
    void applySetsSelected_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("normalize");
        QTest::addColumn<float>("bone0");
        QTest::addColumn<float>("bone1");
        QTest::addColumn<float>("parent0");
        QTest::addColumn<float>("parent1");
        QTest::newRow("0.4 with normalisation") << 0.4f << true << 0.4f << 0.4f << 0.6f << 0.6f;
        QTest::newRow("0.4 without") << 0.4f << false << 0.4f << 0.4f << 0.2f << -1.0f;
        // Vertex 0 has an entry, which is set to 0; vertex 1 has none, and a value of 0 does not
        // create one.
        QTest::newRow("0 edits and adds none") << 0.0f << false << 0.0f << -1.0f << 0.2f << -1.0f;
        // The complement is 0: the parent entry of vertex 0 goes from 0.2 to 0, and vertex 1 gets
        // none.
        QTest::newRow("1 adds no parent weight") << 1.0f << true << 1.0f << 1.0f << 0.0f << -1.0f;
    }
    void applySetsSelected()
    {
        QFETCH(float, value);
        QFETCH(bool, normalize);
        QFETCH(float, bone0);
        QFETCH(float, bone1);
        QFETCH(float, parent0);
        QFETCH(float, parent1);
        PaintDoc d;
        d.store(0, d.bone, 0.8f);
        d.store(0, d.parent, 0.2f);
        d.mesh->vertexAt(0)->flags |= KZVertex::Selected;
        d.mesh->vertexAt(1)->flags |= KZVertex::Selected;
        QVERIFY(kzedit::applyBoneWeight(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.bone, value, normalize));
        QCOMPARE(d.doc.steps(), 1);
        QVERIFY(paintNear(d.weight(0, d.bone), bone0));
        QVERIFY(paintNear(d.weight(1, d.bone), bone1));
        QVERIFY(paintNear(d.weight(0, d.parent), parent0));
        QVERIFY(paintNear(d.weight(1, d.parent), parent1));
        QCOMPARE(d.weight(2, d.bone), -1.0f);
        d.doc.stack()->undo();
        QVERIFY(paintNear(d.weight(0, d.bone), 0.8f));
        QCOMPARE(d.weight(1, d.bone), -1.0f);
    }

    void applyRefusals()
    {
        PaintDoc d;
        // No vertex is selected yet, so the same call that succeeds at the end is refused here.
        QVERIFY(!kzedit::hasWeightPaintSelection());
        QVERIFY(!kzedit::applyBoneWeight(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.bone, 0.4f, true));
        d.mesh->vertexAt(0)->flags |= KZVertex::Selected;
        QVERIFY(kzedit::hasWeightPaintSelection());
        QVERIFY(!kzedit::applyBoneWeight(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), nullptr, 0.4f, true));
        QVERIFY(!kzedit::applyBoneWeight(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.bone,
                                         std::numeric_limits<float>::quiet_NaN(), true));
        QCOMPARE(d.doc.steps(), 0);
        // A new tag comes inside the one step.
        QVERIFY(kzedit::applyBoneWeight(d.doc.solution.get(), QStringLiteral("Edit BoneWeight"), d.bone, 0.4f, true));
        QCOMPARE(d.doc.steps(), 1);
        QVERIFY(kzedit::boneWeightTagOf(d.mesh));
        d.doc.stack()->undo();
        QVERIFY(!kzedit::boneWeightTagOf(d.mesh));
    }
};

KZ_TEST(tst_KZEditWeightPaint)
#include "tst_kzeditweightpaint.moc"
