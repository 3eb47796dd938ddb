/*
 * Checks the commands for morphs: adding, removing, reordering, and editing value, type and
 * offsets. A small mesh with one morph tag is built in a headless document; morphs are added
 * through their command, and the tests compare vertex positions with the positions saved before
 * any morph existed. Some checks call the mesh update themselves and others leave it out on
 * purpose, to show that the command has already moved the mesh. The last test covers resetting all
 * values as one undo step.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzscenefixture.h"
#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "undo/kzmorphcommands.h"

#include <QUndoStack>

#include <limits>

namespace {

// Splits a displacement into length and unit direction: (0, 0, 3) becomes length 3 and direction
// (0, 0, 1). The displacement must not be zero, as it is divided by its own length.
KZMorphOffset offset(qint32 index, const zvm::Vector3 &d)
{
    KZMorphOffset o;
    o.index = index;
    o.length = d.length();
    o.direction = d / o.length;
    return o;
}

struct Morphs
{
    explicit Morphs(kzscene::Document &doc)
        : d(doc)
    {
        mesh = doc.addMesh();
        for (int i = 0; i < 4; ++i)
            mesh->appendVertex(zvm::Vector3(float(i), float(i % 2), 0));
        kzmesh::addFace(*mesh, {0, 1, 2, 3});
        tag = new KZTagMorph;
        mesh->appendTag(tag);
        // The rest positions are read before a morph can move anything; later checks measure
        // against them.
        for (int i = 0; i < 4; ++i)
            base << mesh->vertexPosition(i);
    }
    KZMorph *add(const QString &name, float value = 0.0f, const QVector<KZMorphOffset> &offsets = {})
    {
        auto *morph = new KZMorph;
        morph->setName(name);
        morph->setOffsets(offsets);
        d.solution()->pushCommand(new addMorphCommand(mesh, tag, morph));
        // The value is set directly after the push, so the stack gets the add command and nothing
        // for the value. The update then lets the mesh show the morph before the test goes on.
        morph->setValue(value);
        update();
        return morph;
    }
    void update() { mesh->update(mesh->dirty()); }
    QString names() const
    {
        QStringList out;
        // Deleted morphs stay in the tag's list and are marked with a tilde.
        for (const KZMorph *m : tag->morphs())
            out << m->name() + (m->isDeleted() ? QStringLiteral("~") : QString());
        return out.join(QLatin1Char(' '));
    }
    kzscene::Document &d;
    KZMeshNode *mesh = nullptr;
    KZTagMorph *tag = nullptr;
    QVector<zvm::Vector3> base;
};

} // namespace

class tst_KZMorphCommands : public QObject
{
    Q_OBJECT
private slots:
    void valueCommandClampsAndUndoes_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("stored");
        QTest::newRow("1.5") << 1.5f << 1.0f;
        QTest::newRow("-0.2") << -0.2f << 0.0f;
        // NaN compares false with both bounds, so an ordinary range test could let it through; it
        // has to end up as 0.
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
    }
    void valueCommandClampsAndUndoes()
    {
        QFETCH(float, value);
        QFETCH(float, stored);
        kzscene::Document doc(kzscene::Headless);
        Morphs m(doc);
        KZMorph *morph = m.add(QStringLiteral("A"), 0.5f);
        // The old value is handed over by the caller, and the undo is expected to bring back
        // exactly this 0.5.
        doc.solution()->pushCommand(new editMorphValueCommand(m.mesh, morph, 0.5f, value));
        QCOMPARE(morph->value(), stored);
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Edit MorphNode"));
        doc.stack()->undo();
        QCOMPARE(morph->value(), 0.5f);
    }

    void removingAMorphAtOneMovesTheMeshAtOnce()
    {
        kzscene::Document doc(kzscene::Headless);
        Morphs m(doc);
        KZMorph *morph = m.add(QStringLiteral("A"), 1.0f, {offset(1, {0, 0, 3})});
        QVERIFY_NEAR(m.mesh->vertexPosition(1), m.base.at(1) + zvm::Vector3(0, 0, 3), 1e-6f);
        doc.solution()->pushCommand(new removeMorphCommand(m.mesh, m.tag, morph));
        QVERIFY(morph->isDeleted());
        // No update stands between the push and this check: the command itself has to bring the
        // vertex back to rest.
        QCOMPARE(m.mesh->vertexPosition(1), m.base.at(1));
        doc.stack()->undo();
        QVERIFY_NEAR(m.mesh->vertexPosition(1), m.base.at(1) + zvm::Vector3(0, 0, 3), 1e-6f);
        // Another update must not add the offset a second time, which would put the vertex 6 away
        // instead of 3.
        m.update();
        QVERIFY_NEAR(m.mesh->vertexPosition(1), m.base.at(1) + zvm::Vector3(0, 0, 3), 1e-6f);
    }

    void reorderAndUndoRestoresOrderAndTag()
    {
        kzscene::Document doc(kzscene::Headless);
        Morphs m(doc);
        KZMorph *a = m.add(QStringLiteral("A"));
        KZMorph *b = m.add(QStringLiteral("B"));
        KZMorph *c = m.add(QStringLiteral("C"));
        doc.solution()->pushCommand(new reorderMorphCommand(m.mesh, m.tag, {c, a, b}));
        QCOMPARE(m.names(), QStringLiteral("C A B"));
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Reorder MorphNode"));
        doc.stack()->undo();
        QCOMPARE(m.names(), QStringLiteral("A B C"));
        // Reordering must not detach a morph: each one still names the tag as its owner after the
        // undo.
        for (KZMorph *morph : {a, b, c})
            QCOMPARE(morph->ownerTag(), m.tag);
    }

    void anUndoneAddStaysListedAfterClearingTheHistory()
    {
        kzscene::Document doc(kzscene::Headless);
        Morphs m(doc);
        KZMorph *a = m.add(QStringLiteral("A"));
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Add MorphNode"));
        QVERIFY(!a->isDeleted());
        doc.stack()->undo();
        QVERIFY(a->isDeleted());
        // Clearing destroys the undone add, but the morph stays in the tag's list with its deleted
        // flag and can still be read.
        doc.stack()->clear();
        QCOMPARE(m.names(), QStringLiteral("A~"));
    }

    void typeAndDataCommands()
    {
        kzscene::Document doc(kzscene::Headless);
        Morphs m(doc);
        KZMorph *a = m.add(QStringLiteral("A"), 1.0f, {offset(0, {1, 0, 0})});
        doc.solution()->pushCommand(new editMorphTypeCommand(m.mesh, a, 3));
        QCOMPARE(a->panelNumber(), 3);
        doc.stack()->undo();
        QCOMPARE(a->panelNumber(), 0);
        // The new offsets replace the old ones as a whole: vertex 0 falls back to rest and vertex
        // 2 moves by the full (0, 2, 0), as the value is 1.
        doc.solution()->pushCommand(new editMorphDataCommand(m.mesh, a, {offset(2, {0, 2, 0})}));
        m.update();
        QCOMPARE(a->offsets().size(), 1);
        QCOMPARE(a->offsets().first().index, 2);
        QCOMPARE(m.mesh->vertexPosition(0), m.base.at(0));
        QVERIFY_NEAR(m.mesh->vertexPosition(2), m.base.at(2) + zvm::Vector3(0, 2, 0), 1e-6f);
        doc.stack()->undo();
        m.update();
        QCOMPARE(a->offsets().first().index, 0);
        QVERIFY_NEAR(m.mesh->vertexPosition(0), m.base.at(0) + zvm::Vector3(1, 0, 0), 1e-6f);
        QCOMPARE(m.mesh->vertexPosition(2), m.base.at(2));
    }

    void resetPushesOneValueCommandPerLiveMorph()
    {
        kzscene::Document doc(kzscene::Headless);
        Morphs m(doc);
        KZMorph *a = m.add(QStringLiteral("A"), 0.5f);
        m.add(QStringLiteral("B"), 0.0f);
        // Flagged by hand, without a removal command, so the reset meets a deleted morph in the
        // list.
        m.add(QStringLiteral("C"), 0.0f)->setDeleted(true);
        kzmorph::resetAllValues(m.tag, QStringLiteral("Reset All MorphValue"));
        // The command at index() - 1 is the last one applied, here the macro that the reset has
        // just closed.
        const QUndoCommand *macro = doc.stack()->command(doc.stack()->index() - 1);
        QCOMPARE(macro->text(), QStringLiteral("Reset All MorphValue"));
        QStringList children;
        for (int i = 0; i < macro->childCount(); ++i)
            children << macro->child(i)->text();
        // Two value edits stand between the redraws: one for A and one for B, although B is
        // already at 0. The deleted C gets none.
        QCOMPARE(children, QStringList({"Redraw Tag", "Edit MorphNode", "Edit MorphNode", "Redraw Tag"}));
        QCOMPARE(a->value(), 0.0f);
        // A single undo takes back the whole macro.
        doc.stack()->undo();
        QCOMPARE(a->value(), 0.5f);
    }
};

KZ_TEST(tst_KZMorphCommands)
#include "tst_kzmorphcommands.moc"
