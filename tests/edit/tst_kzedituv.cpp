/*
 * Tests a UV drag from collecting corners to its undo step. uvStrip() builds a mesh whose quads
 * differ in their UVs, selectCorner() marks corners by hand, and a UVDrag then collects, moves and
 * commits them. The order matters: collect() takes the corners and their start UVs, so selection,
 * locking and extra faces come before it, and each move is measured from those starts. Results are
 * read straight from the faces, while the undo stack shows the steps and child commands a commit
 * made.
 */
#include "kztest.h"

#include "kzeditfixture.h"

#include "edit/kzedituv.h"

#include <QUndoStack>

#include <memory>

using zvm::Vector2;

namespace {

// A row of three quads side by side in UV space: u from 0.2 to 0.8 in steps of 0.2, v from 0.2 to
// 0.4. Corners counter-clockwise from the lower left.
KZMeshNode *uvStrip(kzedittest::EditDocument &doc)
{
    KZMeshNode *mesh = doc.mesh(*kzmesh::quad());
    for (int i = 1; i < 3; ++i) {
        const qint32 corners[4] = {0, 1, 2, 3};
        mesh->appendFace(4, corners);
    }
    for (int f = 0; f < 3; ++f) {
        // Face 1 gets u0 = 0.2 + 0.2 * 1 = 0.4, so its left corners lie on the right corners of
        // face 0. Neighbours thus share UV positions without sharing a corner, which the tests for
        // unselected corners and for symmetry build on.
        const float u0 = 0.2f + 0.2f * float(f);
        const Vector2 uvs[4] = {{u0, 0.2f}, {u0 + 0.2f, 0.2f}, {u0 + 0.2f, 0.4f}, {u0, 0.4f}};
        mesh->setFaceUVs(f, uvs);
    }
    mesh->update(mesh->dirty());
    return mesh;
}

void selectCorner(KZMeshNode *mesh, int f, int c)
{
    mesh->faceAt(f)->cornerFlags[c] |= KZFace::CornerSelected;
}

Vector2 uvOf(const KZMeshNode *mesh, int f, int c)
{
    return mesh->faceAt(f)->uvs[c];
}

bool nearUV(const Vector2 &a, const Vector2 &b)
{
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f;
}

using Step = std::function<void(kzedit::UVDrag &)>;

} // namespace

// Lets QTest carry a std::function through QVariant in the step column. The macro specialises a Qt
// template, so it has to stand outside any other namespace.
Q_DECLARE_METATYPE(Step)

class tst_KZEditUV : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init() and cleanup() around each data row as well, so undo steps and meshes do
    // not carry over and steps() can be compared with fixed numbers.
    void init() { m_doc = std::make_unique<kzedittest::EditDocument>(); }
    void cleanup() { m_doc.reset(); }

    // Face 0's corners 1 and 2 are selected: (0.4, 0.2) and (0.4, 0.4). The pivot is (0.4, 0.2).
    void stepsFromStartUVs_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<Vector2>("corner1");
        QTest::addColumn<Vector2>("corner2");
        const Vector2 pivot(0.4f, 0.2f);
        QTest::newRow("translate") << Step([](kzedit::UVDrag &d) { d.translate(0.4f, -0.2f); })
                                   << Vector2(0.8f, 0.0f) << Vector2(0.8f, 0.2f);
        // The second call replaces the first: u is 0.4 + 0.4 = 0.8. Adding both would give 0.9.
        QTest::newRow("translate twice, no accumulation")
            << Step([](kzedit::UVDrag &d) { d.translate(0.1f, 0.1f); d.translate(0.4f, -0.2f); })
            << Vector2(0.8f, 0.0f) << Vector2(0.8f, 0.2f);
        QTest::newRow("back to start") << Step([](kzedit::UVDrag &d) { d.translate(0.3f, 0.3f); d.translate(0, 0); })
                                       << Vector2(0.4f, 0.2f) << Vector2(0.4f, 0.4f);
        // The scale arguments are changes to a factor of 1: corner 2 is 0.2 above the pivot, and
        // 0.2 + 0.2 * (1 + 0.5) = 0.5.
        QTest::newRow("scale v") << Step([pivot](kzedit::UVDrag &d) { d.scale(pivot, 0.0f, 0.5f, false); })
                                 << Vector2(0.4f, 0.2f) << Vector2(0.4f, 0.5f);
        // With the flag set, the u change of 0.5 is used for v as well. The v change of -0.2 would
        // have put corner 2 at 0.2 + 0.2 * 0.8 = 0.36.
        QTest::newRow("scale, same factor takes u") << Step([pivot](kzedit::UVDrag &d) { d.scale(pivot, 0.5f, -0.2f, true); })
                                                    << Vector2(0.4f, 0.2f) << Vector2(0.4f, 0.5f);
        QTest::newRow("rotate 90 counter-clockwise") << Step([pivot](kzedit::UVDrag &d) { d.rotate(pivot, 90.0f, false); })
                                                     << Vector2(0.4f, 0.2f) << Vector2(0.2f, 0.2f);
        // Snapping goes to the nearest multiple of 30 degrees, and 44.9 is just under the midpoint
        // of 30 and 60. At 30 degrees the offset (0, 0.2) from the pivot becomes (-0.1, 0.173).
        QTest::newRow("rotate 44 snapped to 30") << Step([pivot](kzedit::UVDrag &d) { d.rotate(pivot, 44.9f, true); })
                                                 << Vector2(0.4f, 0.2f) << Vector2(0.3f, 0.2f + 0.2f * std::cos(float(M_PI) / 6.0f));
        QTest::newRow("rotate -14 snapped to 0") << Step([pivot](kzedit::UVDrag &d) { d.rotate(pivot, -14.0f, true); })
                                                 << Vector2(0.4f, 0.2f) << Vector2(0.4f, 0.4f);
    }
    void stepsFromStartUVs()
    {
        QFETCH(Step, step);
        QFETCH(Vector2, corner1);
        QFETCH(Vector2, corner2);
        KZMeshNode *mesh = uvStrip(*m_doc);
        selectCorner(mesh, 0, 1);
        selectCorner(mesh, 0, 2);
        kzedit::UVDrag drag;
        drag.collect({mesh}, false, 0.0f);
        // Selection counts per corner: face 1 corner 0 also lies at (0.4, 0.2) but is not
        // collected, so there are 2 records and it stays where it is.
        QCOMPARE(drag.edited.size(), 2);
        step(drag);
        QVERIFY2(nearUV(uvOf(mesh, 0, 1), corner1), zvm::describe(uvOf(mesh, 0, 1)));
        QVERIFY2(nearUV(uvOf(mesh, 0, 2), corner2), zvm::describe(uvOf(mesh, 0, 2)));
        // Unselected corners stay.
        QCOMPARE(uvOf(mesh, 1, 0), Vector2(0.4f, 0.2f));
        QVERIFY(mesh->dirty() & KZMeshNode::DirtyUVs);
    }

    // Face 0 corner 0 sits at u = 0.2 and is selected; face 2 corner 1 at u = 0.8 is its mirror;
    // face 1 corner 0 (u = 0.4) and face 1 corner 1 (u = 0.6) mirror each other; the first is
    // selected too.
    void symmetryKeepsSidesAndPartners_data()
    {
        QTest::addColumn<bool>("symmetry");
        QTest::addColumn<float>("du");
        QTest::addColumn<int>("records");
        QTest::addColumn<float>("selectedU");
        QTest::addColumn<float>("partnerU");
        QTest::newRow("off: no partner") << false << 0.3f << 2 << 0.7f << 0.6f;
        // 0.4 + 0.3 = 0.7 would cross the line u = 0.5, so the corner stops at 0.5 and its partner
        // at 1 - 0.5 = 0.5.
        QTest::newRow("on: stops at the line, partner follows") << true << 0.3f << 5 << 0.5f << 0.5f;
        QTest::newRow("on: moving out, partner mirrors") << true << -0.1f << 5 << 0.3f << 0.7f;
    }
    void symmetryKeepsSidesAndPartners()
    {
        QFETCH(bool, symmetry);
        QFETCH(float, du);
        QFETCH(int, records);
        QFETCH(float, selectedU);
        QFETCH(float, partnerU);
        KZMeshNode *mesh = uvStrip(*m_doc);
        // A fourth face whose corner 0 lies on the line u = 0.5.
        const qint32 corners[4] = {0, 1, 2, 3};
        const int f = mesh->appendFace(4, corners);
        const Vector2 uvs[4] = {{0.5f, 0.6f}, {0.55f, 0.6f}, {0.55f, 0.7f}, {0.5f, 0.7f}};
        mesh->setFaceUVs(f, uvs);
        // Two corners are selected: one at (0.4, 0.2) and the one on the line at (0.5, 0.6).
        // Without symmetry these are the 2 records. With it the three other corners at (0.4, 0.2)
        // and (0.6, 0.2) join, which makes 5.
        selectCorner(mesh, 1, 0);
        selectCorner(mesh, f, 0);
        kzedit::UVDrag drag;
        drag.collect({mesh}, symmetry, 0.001f);
        // The partners of (0.4, 0.2): face 1 corner 1 and face 2 corner 0 at (0.6, 0.2); theirs
        // in turn: face 0 corner 1 at (0.4, 0.2). The corner on the line is its own mirror.
        QCOMPARE(drag.edited.size(), records);
        drag.translate(du, 0.0f);
        QVERIFY(std::fabs(uvOf(mesh, 1, 0).x - selectedU) < 1e-5f);
        QVERIFY(std::fabs(uvOf(mesh, 1, 1).x - partnerU) < 1e-5f);
        QVERIFY(std::fabs(uvOf(mesh, 2, 0).x - partnerU) < 1e-5f);
        // This corner is unselected but has the same UV as the selected one, so under symmetry it
        // comes in as a partner's partner and ends at the same u.
        QVERIFY(std::fabs(uvOf(mesh, 0, 1).x - (symmetry ? selectedU : 0.4f)) < 1e-5f);
        if (symmetry)
            QCOMPARE(uvOf(mesh, f, 0).x, 0.5f);
    }

    void commitIsOneUndoStep()
    {
        KZMeshNode *mesh = uvStrip(*m_doc);
        selectCorner(mesh, 0, 1);
        selectCorner(mesh, 0, 2);
        selectCorner(mesh, 2, 3);
        const QStringList before = kzedittest::picture(mesh);
        kzedit::UVDrag drag;
        drag.collect({mesh}, false, 0.0f);
        drag.translate(0.1f, 0.0f);
        drag.commit(m_doc->solution.get(), QStringLiteral("Edit UV"));
        QCOMPARE(m_doc->steps(), 1);
        QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Edit UV"));
        QCOMPARE(m_doc->stack()->command(0)->childCount(), 3);
        const QStringList after = kzedittest::picture(mesh);
        QVERIFY(nearUV(uvOf(mesh, 0, 1), Vector2(0.5f, 0.2f)));
        QVERIFY(nearUV(uvOf(mesh, 2, 3), Vector2(0.7f, 0.4f)));
        m_doc->stack()->undo();
        QCOMPARE(kzedittest::picture(mesh), before);
        m_doc->stack()->redo();
        QCOMPARE(kzedittest::picture(mesh), after);
    }

    void commitWithoutChangeHasNoCommands()
    {
        KZMeshNode *mesh = uvStrip(*m_doc);
        selectCorner(mesh, 0, 1);
        kzedit::UVDrag drag;
        drag.collect({mesh}, false, 0.0f);
        drag.translate(0.0f, 0.0f);
        drag.commit(m_doc->solution.get(), QStringLiteral("Edit UV"));
        // An unchanged drag still leaves a step, only without children. command() returns null for
        // an index out of range, so this line needs that step to exist.
        QCOMPARE(m_doc->stack()->command(m_doc->steps() - 1)->childCount(), 0);
    }

    // The prepared mesh's corners that the relax moved and the edited corners of the second mesh
    // are all committed, and one undo restores both meshes.
    void liveCommitCoversEveryMesh()
    {
        KZMeshNode *first = uvStrip(*m_doc);
        KZMeshNode *second = uvStrip(*m_doc);
        selectCorner(first, 0, 1);
        selectCorner(second, 1, 2);
        const QStringList firstBefore = kzedittest::picture(first);
        const QStringList secondBefore = kzedittest::picture(second);
        kzedit::UVDrag drag;
        drag.collect({first, second}, false, 0.0f);
        // collect() takes the selected corners of both meshes, while collectAll() takes every
        // corner of one mesh, 3 faces of 4, with the UVs from before the move. Undo can then
        // restore corners that were not selected.
        drag.collectAll(first);
        QCOMPARE(drag.all.size(), 12);
        drag.translate(0.05f, 0.05f);
        // What a relax would do to an unselected corner of the prepared mesh.
        first->faceAt(2)->uvs[2] = Vector2(0.9f, 0.9f);
        drag.commitLive(m_doc->solution.get(), QStringLiteral("Edit UV Live"));
        QCOMPARE(m_doc->steps(), 1);
        QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Edit UV Live"));
        // The children are the moved corners: face 0 corner 1 and face 2 corner 2 of the first
        // mesh, and face 1 corner 2 of the second. The ten unmoved corners in the full list add
        // none.
        QCOMPARE(m_doc->stack()->command(0)->childCount(), 3);
        QVERIFY(nearUV(uvOf(second, 1, 2), Vector2(0.65f, 0.45f)));
        QCOMPARE(uvOf(first, 2, 2), Vector2(0.9f, 0.9f));
        m_doc->stack()->undo();
        QCOMPARE(kzedittest::picture(first), firstBefore);
        QCOMPARE(kzedittest::picture(second), secondBefore);
    }

    void deletedMeshIsSkipped()
    {
        KZMeshNode *mesh = uvStrip(*m_doc);
        selectCorner(mesh, 0, 1);
        kzedit::UVDrag drag;
        drag.collect({mesh}, false, 0.0f);
        // Deleting after collect() leaves a record for a deleted mesh; both translate() and
        // commit() have to pass over it.
        mesh->setDeleted(true);
        drag.translate(0.1f, 0.1f);
        QCOMPARE(uvOf(mesh, 0, 1), Vector2(0.4f, 0.2f));
        drag.commit(m_doc->solution.get(), QStringLiteral("Edit UV"));
        QCOMPARE(m_doc->stack()->command(m_doc->steps() - 1)->childCount(), 0);
    }

    void lockedMeshGivesNoCorners()
    {
        KZMeshNode *mesh = uvStrip(*m_doc);
        selectCorner(mesh, 0, 1);
        mesh->setLocked(true);
        kzedit::UVDrag drag;
        drag.collect({mesh}, false, 0.0f);
        drag.collectAll(mesh);
        QVERIFY(drag.edited.isEmpty());
        QVERIFY(drag.all.isEmpty());
    }

private:
    std::unique_ptr<kzedittest::EditDocument> m_doc;
};

KZ_TEST(tst_KZEditUV)
#include "tst_kzedituv.moc"
