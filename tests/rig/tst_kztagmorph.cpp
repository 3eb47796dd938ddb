/*
 * Checks how weighted vertex offsets displace a mesh and how they survive edits to that mesh. Most
 * tests start from a quad with one morph tag attached, add morphs, then call update() to push the
 * displacement into the vertex positions. They compare the result with positions copied before a
 * morph existed. Setting offsets or values moves nothing by itself, so a test that expects
 * movement has to run update() first. The later tests cover building offsets from two meshes,
 * compaction, deletion and cloning, where vertex indices change or disappear.
 */
#include "kztest.h"
#include "kznear.h"

#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kznodetype.h"
#include "scene/kzvariantnode.h"

#include <cmath>
#include <limits>
#include <memory>

using kztest::near;

namespace {

// Splits d into a length and a unit direction, as the morph stores them: (0, 0, 2) becomes length
// 2 and direction (0, 0, 1). d must not be the zero vector, because the direction is found by
// dividing by the length.
KZMorphOffset offset(qint32 index, const zvm::Vector3 &d)
{
    KZMorphOffset o;
    o.index = index;
    o.length = d.length();
    o.direction = d / o.length;
    return o;
}

// A quad mesh carrying a morph tag.
struct Morphed
{
    // The base positions are read here, before a morph can be added, so they are the undisplaced
    // reference for the tests.
    Morphed()
        : mesh(kzmesh::quad())
    {
        tag = new KZTagMorph;
        mesh->appendTag(tag);
        for (int i = 0; i < mesh->vertexCount(); ++i)
            base << mesh->vertexPosition(i);
    }
    // The morph joins the tag before it gets its offsets and value, so both setters run on a morph
    // that already has an owner. The mesh keeps its old positions until update() is called.
    KZMorph *add(const QString &name, const QVector<KZMorphOffset> &offsets, float value)
    {
        auto *morph = new KZMorph;
        morph->setName(name);
        tag->addMorph(morph);
        morph->setOffsets(offsets);
        morph->setValue(value);
        return morph;
    }
    // The old displacement has to come out before the new one goes in. Applying on top of an
    // applied tag could count the offsets twice.
    void update()
    {
        mesh->unapplyTags();
        mesh->applyTags();
    }
    std::unique_ptr<KZMeshNode> mesh;
    KZTagMorph *tag = nullptr;
    QVector<zvm::Vector3> base;
};

} // namespace

class tst_KZTagMorph : public QObject
{
    Q_OBJECT
private slots:
    void valueIsClamped_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("stored");
        QTest::newRow("above one") << 1.5f << 1.0f;
        QTest::newRow("negative") << -0.2f << 0.0f;
        // Comparisons with NaN are false, so a plain pair of range tests could let it through. The
        // stored value has to be 0.
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
        QTest::newRow("inside") << 0.25f << 0.25f;
    }
    void valueIsClamped()
    {
        QFETCH(float, value);
        QFETCH(float, stored);
        KZMorph morph;
        morph.setValue(value);
        QCOMPARE(morph.value(), stored);
        QCOMPARE(morph.valueNode()->objectName(), QStringLiteral("KZMorph::Value"));
        QCOMPARE(morph.nodePorts().value(0).name, QStringLiteral("Value"));
    }

    void valueChangesMarkTheMesh()
    {
        Morphed m;
        KZMorph *morph = m.add(QStringLiteral("A"), {offset(0, {0, 0, 1})}, 0.0f);
        // Adding the morph may already have marked the mesh, so the mask is cleared to make sure
        // the bit seen below comes from setValue().
        m.mesh->setDirtyMask(0);
        morph->setValue(0.5f);
        QVERIFY(m.mesh->dirty() & KZMeshNode::DirtyGeometry);
        // A link into the value port reaches the mesh too.
        KZFloatNode driver(nullptr);
        driver.addLink(morph->valueNode());
        // The geometry bit is still set from the direct change above and would hide a link that
        // marks nothing.
        m.mesh->setDirtyMask(0);
        driver.setData(0.75f);
        QCOMPARE(morph->value(), 0.75f);
        QVERIFY(m.mesh->dirty() & KZMeshNode::DirtyGeometry);
    }

    void zeroValueAddsNothing()
    {
        Morphed m;
        m.add(QStringLiteral("A"), {offset(1, {0, 0, 2})}, 0.0f);
        m.update();
        // A tag whose morphs contribute nothing does not count as applied, even though it holds an
        // offset for vertex 1.
        QVERIFY(!m.tag->isApplied());
        QCOMPARE(m.mesh->vertexPosition(1), m.base.at(1));
    }

    void morphsAddUpAndUnapplyRestoresExactly()
    {
        Morphed m;
        m.add(QStringLiteral("A"), {offset(2, {0, 0, 2})}, 0.5f);
        m.add(QStringLiteral("B"), {offset(2, {1, 0, 0}), offset(3, {0, 3, 0})}, 1.0f);
        m.update();
        QVERIFY(m.tag->isApplied());
        // Vertex 2 gets 0.5 * (0, 0, 2) from A plus 1 * (1, 0, 0) from B, which is (1, 0, 1).
        // Vertex 3 is moved by B alone.
        QVERIFY_NEAR(m.mesh->vertexPosition(2), m.base.at(2) + zvm::Vector3(1, 0, 1), 1e-6f);
        QVERIFY_NEAR(m.mesh->vertexPosition(3), m.base.at(3) + zvm::Vector3(0, 3, 0), 1e-6f);
        m.mesh->unapplyTags();
        // Plain equality is used here instead of the near check, so rounding left over from adding
        // and subtracting would fail.
        for (int i = 0; i < m.base.size(); ++i)
            QCOMPARE(m.mesh->vertexPosition(i), m.base.at(i));
        m.mesh->applyTags();
        // The tag is already applied at this point. update() takes that displacement out first, so
        // vertex 2 ends at (1, 0, 1) from its base and not at (2, 0, 2).
        m.update();
        QVERIFY_NEAR(m.mesh->vertexPosition(2), m.base.at(2) + zvm::Vector3(1, 0, 1), 1e-6f);
    }

    void offsetsOutsideTheMeshAreSkipped()
    {
        Morphed m;
        // The quad's vertices are 0 to 3, so 4 is the first index past the end. With no usable
        // offset left, the tag must report that it is not applied even at full value.
        m.add(QStringLiteral("A"), {offset(4, {0, 0, 2}), offset(-1, {0, 0, 2}), offset(1000, {1, 0, 0})}, 1.0f);
        m.update();
        QVERIFY(!m.tag->isApplied());
        for (int i = 0; i < m.base.size(); ++i)
            QCOMPARE(m.mesh->vertexPosition(i), m.base.at(i));
    }

    void setFromMeshesPairsExistingVertices()
    {
        KZMeshNode base;
        KZMeshNode shape;
        for (int i = 0; i < 4; ++i)
            base.appendVertex(zvm::Vector3(float(i), 0, 0));
        // Freeing a slot leaves a hole and does not renumber. Pairs are therefore formed by rank
        // among the existing vertices: base 0, 2, 3 go with shape 0, 1, 2.
        base.freeVertexSlot(1);  // base has 0, 2, 3
        for (int i = 0; i < 4; ++i)
            shape.appendVertex(zvm::Vector3(float(i), 1, 0));
        shape.freeVertexSlot(3);  // shape has 0, 1, 2
        // The pair (3, 2): the offset below the float epsilon on every axis makes no record.
        shape.setVertexPosition(2, zvm::Vector3(3.0f, 1e-8f, 0));
        KZMorph morph;
        morph.setFromMeshes(base, shape, false, 2.0f);
        QCOMPARE(morph.offsets().size(), 2);
        // (0: 0 -> 0) d = (0, 2, 0); (2: base 2 -> shape 1) d = ((1 - 2) * 2, 2, 0).
        QCOMPARE(morph.offsets().at(0).index, 0);
        QVERIFY(near(morph.offsets().at(0).length, 2.0f, 1e-6f));
        QVERIFY_NEAR(morph.offsets().at(0).direction, zvm::Vector3(0, 1, 0), 1e-6f);
        QCOMPARE(morph.offsets().at(1).index, 2);
        QVERIFY_NEAR(morph.offsets().at(1).direction * morph.offsets().at(1).length, zvm::Vector3(-2, 2, 0), 1e-5f);

        // Only selected shape vertices.
        KZMorph selected;
        // The selection is read from the shape, while the offset's index refers to the base. Shape
        // vertex 1 is second in rank and so is base vertex 2, which gives index 2.
        shape.setVertexFlags(1, KZVertex::Selected);
        selected.setFromMeshes(base, shape, true, 1.0f);
        QCOMPARE(selected.offsets().size(), 1);
        QCOMPARE(selected.offsets().at(0).index, 2);
    }

    void compactionRenumbersOffsets()
    {
        Morphed m;
        m.mesh->appendVertex(zvm::Vector3(9, 9, 9));  // 4
        // The second face keeps vertices 2, 3 and 4 in use once the quad is gone.
        kzmesh::addFace(*m.mesh, {4, 2, 3});
        m.mesh->removeFace(0);  // 0 and 1 lose their face
        for (int v = 0; v < 4; ++v)
            m.mesh->vertexAt(v)->faces.removeAll(0);
        // Compaction drops vertices 0 and 1 and moves 2, 3, 4 to 0, 1, 2. The offset on 1 goes
        // with its vertex, and those on 2 and 4 must end on 0 and 2.
        KZMorph *morph = m.add(QStringLiteral("A"), {offset(1, {0, 0, 1}), offset(2, {0, 0, 2}), offset(4, {0, 0, 4})}, 1.0f);
        m.update();
        const zvm::Vector3 two = m.mesh->vertexPosition(2);
        m.mesh->compact();
        QCOMPARE(m.mesh->vertexCount(), 3);
        QCOMPARE(morph->offsets().size(), 2);
        QCOMPARE(morph->offsets().at(0).index, 0);
        QCOMPARE(morph->offsets().at(1).index, 2);
        // The displacement follows the renumbering: the positions keep the morph's offsets.
        QVERIFY_NEAR(m.mesh->vertexPosition(0), two, 1e-6f);
        // Taking the displacement out now relies on the new indices. Stale ones would leave vertex
        // 0 displaced and subtract from the wrong vertex.
        m.mesh->unapplyTags();
        QVERIFY_NEAR(m.mesh->vertexPosition(0), m.base.at(2), 1e-6f);
        QVERIFY_NEAR(m.mesh->vertexPosition(2), zvm::Vector3(9, 9, 9), 1e-6f);
    }

    void compactionFreesDeletedMorphs()
    {
        Morphed m;
        KZMorph *gone = m.add(QStringLiteral("A"), {}, 0.0f);
        KZMorph *kept = m.add(QStringLiteral("B"), {}, 0.0f);
        gone->setDeleted(true);
        // A QPointer turns null when its object is destroyed, so the test can see the deletion
        // without touching freed memory.
        QPointer<KZMorph> watch(gone);
        m.mesh->compact();
        QVERIFY(!watch);
        QCOMPARE(m.tag->morphs(), QList<KZMorph *>({kept}));
    }

    void deletingTheTagTakesItsDisplacementOut()
    {
        Morphed m;
        m.add(QStringLiteral("A"), {offset(0, {0, 0, 5})}, 1.0f);
        m.update();
        m.tag->setDeleted(true);
        // The flag is set before the hook runs. Vertex 0 must be back at its base straight away,
        // with no further update.
        m.tag->onDelete(true);
        QCOMPARE(m.mesh->vertexPosition(0), m.base.at(0));
        m.mesh->compact();  // a deleted tag adds nothing back
        QCOMPARE(m.mesh->vertexPosition(0), m.base.at(0));
    }

    void cloneCopiesLiveMorphsWithoutValues()
    {
        Morphed m;
        KZMorph *a = m.add(QStringLiteral("A"), {offset(0, {0, 0, 1}), offset(3, {1, 0, 0})}, 0.5f);
        a->setPanelNumber(3);
        m.add(QStringLiteral("B"), {}, 0.0f)->setDeleted(true);
        KZMeshNode target;
        // The target has only vertices 0 and 1, so the offset on vertex 3 has no place there and
        // the clone keeps one offset.
        for (int i = 0; i < 2; ++i)
            target.appendVertex(zvm::Vector3());
        std::unique_ptr<KZTagBase> base = m.tag->clone(&target);
        auto *copy = qobject_cast<KZTagMorph *>(base.get());
        QVERIFY(copy);
        QCOMPARE(copy->morphs().size(), 1);
        KZMorph *c = copy->morphs().first();
        QCOMPARE(c->name(), QStringLiteral("A"));
        QCOMPARE(c->panelNumber(), 3);
        // The source stands at 0.5, but a clone starts at rest. Its origin still points back to
        // the source morph.
        QCOMPARE(c->value(), 0.0f);
        QCOMPARE(c->origin(), a);
        QCOMPARE(c->ownerTag(), copy);
        QCOMPARE(c->offsets().size(), 1);
        QCOMPARE(c->offsets().first().index, 0);
    }
};

KZ_TEST(tst_KZTagMorph)
#include "tst_kztagmorph.moc"
