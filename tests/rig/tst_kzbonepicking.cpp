/*
 * Tests finding bones on the screen and pairing them across a mirror plane. The picking tests do
 * without a renderer: ScreenSkeleton writes screen coordinates into the body vertices, and the
 * container's hit, near, rectangle and lasso queries are checked against that layout. The plane
 * and mirror tests place bones in space instead. Parts are bits: 1 is the head, 2 the tail and 4
 * the body, so 7 means the whole bone. The hot state, flag 0x40 on a bone plus hot edges on its
 * meshes, outlasts the query that set it, so tests also check that it gets cleared.
 */
#include "kztest.h"
#include "kzrigfixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcameranode.h"
#include "scene/kzselectionmodes.h"

#include <QPolygonF>
#include <QRect>

#include <cmath>
#include <memory>

using zvm::Vector2;
using zvm::Vector3;

namespace {

// A skeleton whose bones carry screen fields written by hand, as the renderer would have left
// them: each body is laid out flat on the screen from its head to its tail, at one depth.
struct ScreenSkeleton
{
    KZBone *add(const QString &name, int viewType, const Vector2 &head, const Vector2 &tail, float depth)
    {
        auto *bone = new KZBone;
        bone->setName(name);
        bone->setViewType(viewType);
        kzrig::placeBone(container, bone);
        // As the renderer does before it projects: the meshes build their edge tables.
        for (KZMeshNode *mesh : {bone->bodyMesh(), bone->headMarker(), bone->tailMarker()})
            mesh->update(mesh->dirty());
        layout(bone, head, tail, depth);
        return bone;
    }
    // Body vertex v of the bone's local table goes to head + u * (-v.z) + w * (-v.y), u the
    // head-to-tail direction per local unit and w its perpendicular.
    static void layout(KZBone *bone, const Vector2 &head, const Vector2 &tail, float depth)
    {
        KZMeshNode *body = bone->bodyMesh();
        // The local body is 100 units long, hence the 0.01. From (100, 100) to (200, 100), u is
        // (1, 0) and w is (0, 1), so a vertex at z -100 lands level with the tail at x 200, and a
        // positive y gives a smaller screen y.
        const Vector2 u = (tail - head) * 0.01f;
        const Vector2 w(-u.y, u.x);
        for (int i = 0; i < body->vertexCount(); ++i) {
            Vector3 v = KZBone::bodyVertex(i);
            // A point bone has its whole body collapsed onto vertex 0.
            if (bone->viewType() == KZBone::ViewPoint)
                v = KZBone::bodyVertex(0);
            const Vector2 s = head + u * -v.z + w * -v.y;
            body->vertexAt(i)->screen = Vector3(s.x, s.y, depth);
        }
    }
    // Gives the first bone of that name, or null. The callers do not test for null, so they must
    // ask for names that were added.
    KZBone *find(const QString &name) const
    {
        for (KZBone *bone : container.bones()) {
            if (bone->name() == name)
                return bone;
        }
        return nullptr;
    }
    // Looks at the three meshes of every bone without skipping hidden ones, so a highlight left
    // behind on a bone other than the last hit is noticed too.
    bool anyHotEdge() const
    {
        for (KZBone *bone : container.bones()) {
            for (KZMeshNode *mesh : {bone->bodyMesh(), bone->headMarker(), bone->tailMarker()}) {
                if (mesh->hasEdgeFlag(KZEdge::Hot))
                    return true;
            }
        }
        return false;
    }
    KZBoneContainer container;
};

// The picking table's skeleton (margin 12 pixels).
void buildPickingSkeleton(ScreenSkeleton &s)
{
    // The tails of a and b are 5 pixels apart, at x 200 and 205, so both fall within the margin of
    // a point between them.
    s.add("a", KZBone::ViewPolygon, {100, 100}, {200, 100}, 0.5f);
    s.add("b", KZBone::ViewPolygon, {205, 200}, {205, 100}, 0.5f);
    s.add("far", KZBone::ViewPolygon, {400, 100}, {500, 100}, 0.5f);
    // Same place as far but added after it, so the order of adding cannot explain a win; the
    // smaller depth must.
    s.add("near", KZBone::ViewPolygon, {400, 100}, {500, 100}, 0.3f);
    s.add("e", KZBone::ViewPolygon, {300, 100}, {300, 200}, 0.5f);
    // The tail of f is 10 pixels from the head of e. At x 301 that head is 1 pixel away and the
    // tail 9, both inside the margin.
    s.add("f", KZBone::ViewPolygon, {310, 300}, {310, 100}, 0.5f);
    s.add("point", KZBone::ViewPoint, {600, 300}, {600, 300}, 0.5f);
    s.add("line", KZBone::ViewLine, {100, 400}, {300, 400}, 0.5f);
}

// A bone given by its rest head and tail.
void place(KZBone *bone, const Vector3 &head, const Vector3 &tail)
{
    zvm::Quaternion q;
    // An unrotated bone points along negative z, so the rotation turns that axis towards the tail.
    // Head and tail must differ, as a zero vector has no direction.
    q.setVectorToVector(Vector3(0, 0, -1), (tail - head).normalized());
    bone->rotation = q;
    bone->translation = head;
    // Scale 1 stands for 100 units: a tail 50 units away gives 0.5.
    bone->lengthScale = (tail - head).length() * 0.01f;
    bone->updateShape();
}

std::unique_ptr<KZCameraNode> frontCamera()
{
    auto camera = std::make_unique<KZCameraNode>(KZCameraNode::Perspective);
    // Set before updateMatrices(), so the matrices are built for this 640 by 480 view.
    camera->setViewportSize(640, 480);
    camera->updateMatrices();
    return camera;
}

} // namespace

class tst_KZBonePicking : public QObject
{
    Q_OBJECT
private slots:
    // headFirst decides which kind of end is tried first. A body is the answer in the rows where
    // no end lies within the margin.
    void hitBoneChoosesByEndThenBody_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<bool>("headFirst");
        QTest::addColumn<QString>("bone");
        QTest::addColumn<int>("part");

        // The distances are 3 pixels to a's tail and 2 to b's.
        QTest::newRow("nearer of two tails") << 203.0f << 100.0f << false << QString("b") << 2;
        // 2.5 pixels from both tails, and a was added first.
        QTest::newRow("equal tails: the earlier bone") << 202.5f << 100.0f << false << QString("a") << 2;
        QTest::newRow("tail beats a nearer head") << 301.0f << 100.0f << false << QString("f") << 2;
        QTest::newRow("head first: the head") << 301.0f << 100.0f << true << QString("e") << 1;
        // 50 pixels from the ends, so the bodies decide: depth 0.3 beats 0.5.
        QTest::newRow("overlapping bodies: smaller depth") << 450.0f << 100.5f << false << QString("near") << 4;
        QTest::newRow("point bone, tail pass") << 600.0f << 300.0f << false << QString("point") << 2;
        QTest::newRow("point bone, head pass") << 600.0f << 300.0f << true << QString("point") << 1;
        // 25 pixels below the point, outside the margin of 12.
        QTest::newRow("point bone has no body") << 600.0f << 325.0f << false << QString("") << 0;
        // 5 pixels off the segment and 100 from its ends.
        QTest::newRow("line body") << 200.0f << 405.0f << false << QString("line") << 4;
        QTest::newRow("empty place") << 700.0f << 470.0f << false << QString("") << 0;
    }
    void hitBoneChoosesByEndThenBody()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(bool, headFirst);
        QFETCH(QString, bone);
        QFETCH(int, part);
        ScreenSkeleton s;
        buildPickingSkeleton(s);

        const KZBonePick pick = s.container.hitBone(x, y, headFirst);
        // A null and an empty QString compare equal in Qt, so a pick without a bone matches the
        // rows with an empty name.
        QCOMPARE(pick.bone ? pick.bone->name() : QString(), bone);
        QCOMPARE(pick.part, part);
        if (!pick.bone) {
            QVERIFY(!s.anyHotEdge());
            return;
        }
        // The hit is hot, and so are the edges of the display mesh of its part.
        QVERIFY(pick.bone->partFlags & 0x40);
        KZMeshNode *mesh = part == 4 ? pick.bone->bodyMesh()
                                     : part == 1 ? pick.bone->headMarker() : pick.bone->tailMarker();
        QVERIFY(mesh->hasEdgeFlag(KZEdge::Hot));
        // A tail hit reports body vertex 1, while a head hit and a body hit both report the head
        // position.
        const Vector3 expected = part == 2 ? pick.bone->bodyMesh()->vertexPosition(1) : pick.bone->headPosition();
        QCOMPARE(pick.position.x, expected.x);
        QCOMPARE(pick.position.z, expected.z);

        // The next pick clears the hot edges of the last one.
        s.container.hitBone(700.0f, 470.0f, false);
        QVERIFY(!s.anyHotEdge());
    }

    void hiddenBonesAreNeverHit()
    {
        ScreenSkeleton s;
        buildPickingSkeleton(s);
        KZBonePick hot;
        hot.bone = s.find("a");
        hot.part = 4;
        // The return value counts changes, so setting the same flag a second time gives 0.
        QCOMPARE(s.container.setPartFlags(hot, 0x40, true), 1);
        QCOMPARE(s.container.setPartFlags(hot, 0x40, true), 0);
        // Bone a is hidden while still hot, so the pick below must also clear the highlight of a
        // bone that can no longer be hit.
        for (KZBone *bone : s.container.bones())
            bone->setVisible(false);
        const KZBonePick pick = s.container.hitBone(200.0f, 100.0f, false);
        QVERIFY(!pick.bone);
        QVERIFY(!s.anyHotEdge());
        // Radius 50 around a's tail, and then a rectangle holding the whole skeleton, would both
        // find something if hidden bones counted.
        QCOMPARE(s.container.hotBonesNear(200.0f, 100.0f, 50.0f), 0);
        QVERIFY(s.container.bonesInRect(QRect(0, 0, 800, 600)).isEmpty());
    }

    // hotBonesNear turns bones hot and returns how many became hot in this call, so a repeat at
    // the same spot gives 0.
    void hotBonesNearCountsChangedBones()
    {
        ScreenSkeleton s;
        buildPickingSkeleton(s);
        // Near the middle of a's body edges only.
        QCOMPARE(s.container.hotBonesNear(150.0f, 95.0f, 4.0f), 1);
        QVERIFY(s.find("a")->partFlags & 0x40);
        QCOMPARE(s.container.hotBonesNear(150.0f, 95.0f, 4.0f), 0);
        // The point bone is found at its head only; the line bone along its segment.
        QCOMPARE(s.container.hotBonesNear(600.0f, 303.0f, 4.0f), 1);
        // 2 pixels from the segment, within the radius of 4, but 100 from both ends, so the line
        // itself is what is found.
        QCOMPARE(s.container.hotBonesNear(200.0f, 402.0f, 4.0f), 1);
        s.container.clearHot();
        for (KZBone *bone : s.container.bones())
            QVERIFY(!(bone->partFlags & 0x40));
    }

    // One end inside the region gives that end's bit alone, even where the body also enters it;
    // both ends give 7. A body crossed with no end inside gives 5, the body bit plus the head bit.
    void regionsGiveParts_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("bone");
        QTest::addColumn<int>("part");
        // The polygon bone runs from (100, 100) to (200, 100), the line bone from (100, 300) to
        // (200, 300); the point bone sits at (400, 300).
        QTest::newRow("tail only") << QRect(190, 90, 20, 20) << QString("bone") << 2;
        QTest::newRow("head only") << QRect(90, 90, 20, 20) << QString("bone") << 1;
        // Covers x 140 to 160, clear of the ends at 100 and 200.
        QTest::newRow("across the body") << QRect(140, 80, 20, 40) << QString("bone") << 5;
        QTest::newRow("both ends") << QRect(90, 80, 120, 40) << QString("bone") << 7;
        QTest::newRow("line tail only") << QRect(190, 290, 20, 20) << QString("line") << 2;
        QTest::newRow("across the line") << QRect(140, 280, 20, 40) << QString("line") << 5;
        // Both ends share one place and there is no body to hit, so the part is 1 + 2 = 3.
        QTest::newRow("point bone") << QRect(390, 290, 20, 20) << QString("point") << 3;
        QTest::newRow("nothing") << QRect(500, 400, 20, 20) << QString("") << 0;
    }
    void regionsGiveParts()
    {
        QFETCH(QRect, rect);
        QFETCH(QString, bone);
        QFETCH(int, part);
        ScreenSkeleton s;
        s.add("bone", KZBone::ViewPolygon, {100, 100}, {200, 100}, 0.5f);
        s.add("line", KZBone::ViewLine, {100, 300}, {200, 300}, 0.5f);
        s.add("point", KZBone::ViewPoint, {400, 300}, {400, 300}, 0.5f);

        const QList<KZBonePick> byRect = s.container.bonesInRect(rect);
        // The size check makes sure that the other two bones stay out of the result.
        QCOMPARE(byRect.size(), bone.isEmpty() ? 0 : 1);
        if (!bone.isEmpty()) {
            QCOMPARE(byRect.first().bone->name(), bone);
            QCOMPARE(byRect.first().part, part);
        }

        // The same region as a lasso, and as a lasso that winds around it twice (inside by
        // winding, outside by the odd-even rule).
        const QPolygonF once = QPolygonF(QRectF(rect));
        QPolygonF twice;
        for (int round = 0; round < 2; ++round) {
            // A QPolygonF made from a rectangle is closed and has five points, the last repeating
            // the first, so four are taken per round and eight in all.
            for (int i = 0; i < 4; ++i)
                twice << once.at(i);
        }
        for (const QPolygonF &lasso : QList<QPolygonF>({once, twice})) {
            const QList<KZBonePick> byLasso = s.container.bonesInPolygon(lasso);
            // Equal sizes are checked first, so the indexing into byRect below stays in range.
            QCOMPARE(byLasso.size(), byRect.size());
            for (int i = 0; i < byLasso.size(); ++i) {
                QCOMPARE(byLasso.at(i).bone, byRect.at(i).bone);
                QCOMPARE(byLasso.at(i).part, byRect.at(i).part);
            }
        }
    }

    // A round trip: the centre of body face 0 is projected to the screen, and picking at that
    // screen point must come back to within 0.05 units of it.
    void pickBonePlaneMeetsTheHeadFace()
    {
        auto camera = frontCamera();
        KZBone bone;
        place(&bone, camera->target() + Vector3(-20, 0, 0), camera->target() + Vector3(80, 10, 0));
        KZMeshNode *body = bone.bodyMesh();
        const KZFace *face = body->faceAt(0);
        const Vector3 centre = body->faceCenter(face);
        const Vector3 s = camera->project(centre);
        // Stays empty, as the bone to pick is passed in directly.
        KZBoneContainer container;
        Vector3 hit;
        QVERIFY(container.pickBonePlane(camera.get(), s.x, s.y, &bone, hit));
        QVERIFY2((hit - centre).length() < 0.05f, qPrintable(QString::number((hit - centre).length())));

        // Shown as a line, the bone gives no plane hit, so the same screen point now fails.
        bone.setViewType(KZBone::ViewLine);
        QVERIFY(!container.pickBonePlane(camera.get(), s.x, s.y, &bone, hit));
    }

    void mirrorPairsUnderAnyContainerTransform_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("identity") << false;
        QTest::newRow("moved and turned") << true;
    }
    // Pairing has to depend on where the bones lie relative to the container, whose mirror plane
    // is x = 0 in its own space. The same pairs are therefore expected in both rows.
    void mirrorPairsUnderAnyContainerTransform()
    {
        QFETCH(bool, moved);
        kzscene::Document doc;
        kzrig::Rig rig(doc);
        zvm::Quaternion turn;
        Vector3 offset;
        if (moved) {
            turn.setRotate(0.3f, 1.0f, 0.2f, 0.7f);
            offset = Vector3(50, 20, -30);
        }
        rig.container->rotation = turn;
        rig.container->translation = offset;
        // Takes head and tail in container space and carries them through the container's own turn
        // and offset, so the relative layout is the same in both rows.
        const auto put = [&](const QString &name, int type, const Vector3 &head, const Vector3 &tail) {
            KZBone *bone = rig.add(name);
            bone->setViewType(type);
            place(bone, head * turn + offset, tail * turn + offset);
            return bone;
        };
        KZBone *right = put("right", KZBone::ViewPolygon, {10, 0, 0}, {10, 0, -100});
        KZBone *left = put("left", KZBone::ViewPolygon, {-10, 0, 0}, {-10, 0, -100});
        // Both ends lie on x = 0, so the bone mirrors onto itself and becomes its own partner.
        KZBone *middle = put("middle", KZBone::ViewPolygon, {0, 5, 0}, {0, 5, -100});
        // This bone and the next are exact mirror images at x 20 and -20 but differ in view type,
        // which is enough to keep them unpaired.
        KZBone *polygon = put("polygon", KZBone::ViewPolygon, {20, 0, 0}, {20, 0, -100});
        KZBone *line = put("line", KZBone::ViewLine, {-20, 0, 0}, {-20, 0, -100});

        rig.container->linkSymmetricBones(nullptr, 0.5f);
        QCOMPARE(right->symmetricBone, left);
        QCOMPARE(left->symmetricBone, right);
        QCOMPARE(middle->symmetricBone, middle);
        QVERIFY(!polygon->symmetricBone);
        QVERIFY(!line->symmetricBone);

        // Two legs hanging from one joint on the plane: their shared head lies on neither side, so
        // their tails tell the sides.
        KZBone *rightLeg = put("right leg", KZBone::ViewPolygon, {0, -20, 0}, {12, -60, 0});
        KZBone *leftLeg = put("left leg", KZBone::ViewPolygon, {0, -20, 0}, {-12, -60, 0});
        // Linking again has to take in the new legs and keep the earlier pairs.
        rig.container->linkSymmetricBones(nullptr, 0.5f);
        QCOMPARE(rightLeg->symmetricBone, leftLeg);
        QCOMPARE(leftLeg->symmetricBone, rightLeg);
        QVERIFY(rightLeg->mirrorSide != leftLeg->mirrorSide);
        QCOMPARE(right->symmetricBone, left);
        // The symmetry modifier's partners are the same pairs.
        const QHash<const KZBone *, KZBone *> partners = rig.container->mirrorPartners(0.5f);
        // The map holds each pair in both directions.
        QCOMPARE(partners.value(rightLeg), leftLeg);
        QCOMPARE(partners.value(leftLeg), rightLeg);
        QCOMPARE(partners.value(right), left);

        // A deleted bone is never a partner.
        doc.solution()->pushCommand(new deleteBoneCommand(rig.container, left));
        // Linking again drops the old pair on both bones, so neither keeps a pointer to the other;
        // after the undo below, one more call restores it.
        rig.container->linkSymmetricBones(nullptr, 0.5f);
        QVERIFY(!right->symmetricBone);
        QVERIFY(!left->symmetricBone);
        doc.stack()->undo();
        rig.container->linkSymmetricBones(nullptr, 0.5f);
        QCOMPARE(right->symmetricBone, left);
    }

    // Linking obeys the symmetry setting of the edit filter: with 1 the pair is made, with 0 the
    // same call clears it.
    void mirrorPairingFollowsTheSymmetrySwitch()
    {
        kzscene::Document doc;
        kzrig::Rig rig(doc);
        KZBone *right = rig.add("right");
        place(right, {10, 0, 0}, {10, 0, -100});
        KZBone *left = rig.add("left");
        place(left, {-10, 0, 0}, {-10, 0, -100});
        auto camera = frontCamera();

        doc.solution()->editFilter()->symmetry = 1;
        rig.container->linkSymmetricBones(camera.get(), -1.0f);
        QCOMPARE(right->symmetricBone, left);

        doc.solution()->editFilter()->symmetry = 0;
        rig.container->linkSymmetricBones(camera.get(), -1.0f);
        QVERIFY(!right->symmetricBone);
        QVERIFY(!left->symmetricBone);

        // The mirrored pick names the partner's same part at its position.
        KZBonePick pick;
        // The switch is still 0 and both links are null here, so findMirrorHit cannot lean on
        // stored links and has to find the partner itself.
        pick.bone = right;
        pick.part = 2;
        const KZBonePick mirrored = rig.container->findMirrorHit(camera.get(), pick);
        QCOMPARE(mirrored.bone, left);
        QCOMPARE(mirrored.part, 2);
        QVERIFY((mirrored.position - left->tailPosition()).length() < 1e-4f);
        pick.part = 1;
        QVERIFY((rig.container->findMirrorHit(camera.get(), pick).position - left->headPosition()).length() < 1e-4f);
        // A hidden partner gives an empty pick, and so does asking with an empty pick.
        left->setVisible(false);
        QVERIFY(!rig.container->findMirrorHit(camera.get(), pick).bone);
        QVERIFY(!rig.container->findMirrorHit(camera.get(), KZBonePick()).bone);

        // A bone on the plane, with no other bone at its mirror image, is its own.
        KZBone *middle = rig.add("middle");
        place(middle, {0, 5, 0}, {0, 5, -100});
        pick.bone = middle;
        pick.part = 2;
        QCOMPARE(rig.container->findMirrorHit(camera.get(), pick).bone, middle);
    }
};

KZ_TEST(tst_KZBonePicking)
#include "tst_kzbonepicking.moc"
