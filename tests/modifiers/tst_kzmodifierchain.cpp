#include "kztest.h"
#include "kzscenefixture.h"

#include "mesh/kzmeshrecords.h"
#include "scene/kzvariantnode.h"

#include <QStringList>

using namespace kzscene;

namespace {

// A stand-in modifier kind following the chain protocol: its result is the input's vertices moved
// by +1 in x (so a chain's result shows how many modifiers it went through); every hook it
// receives is written to a shared log.
class ShiftModifier : public KZModifierNode
{
public:
    ShiftModifier(const QString &name, QStringList *log) : m_label(name), m_log(log)
    {
        setNodeType(N_MODSDV);
        setName(name);
        setOutputMesh(new KZMeshNode);
    }
    bool modifyReportsTopology = false;

    void reset() override
    {
        note("reset");
        KZModifierNode::setInput(nullptr, nullptr);
        KZModifierNode::invalidate();
    }
    void invalidate() override
    {
        note("invalidate");
        KZModifierNode::invalidate();
    }
    void rebuild() override
    {
        KZMeshNode *input = inputMesh();
        if (!input)
            return;
        note("rebuild");
        KZMeshNode *result = outputMesh();
        result->clear();
        for (int i = 0; i < input->vertexCount(); ++i) {
            if (KZVertex *v = input->vertexAt(i))
                result->appendVertex(v->position + zvm::Vector3(1, 0, 0));
        }
        result->setDirty(KZMeshNode::DirtyAll);
    }
    bool modify() override
    {
        if (!inputMesh())
            return false;
        note("modify");
        return modifyReportsTopology;
    }

private:
    // Logged under the given label: the project makes node names unique.
    void note(const char *hook) { m_log->append(m_label + QLatin1Char('.') + QLatin1String(hook)); }
    QString m_label;
    QStringList *m_log;
};

// Runs a chain check in a macro and returns how many "Build Modifier" commands it pushed.
int buildsPushed(Document &doc)
{
    const int before = doc.stack()->count();
    doc.solution()->beginMacro(QStringLiteral("Check"));
    rebuildChangedModifierStacks();
    doc.solution()->endMacro();
    if (doc.stack()->count() == before)
        return 0;
    return doc.stack()->command(doc.stack()->count() - 1)->childCount();
}

struct Links
{
    KZMeshNode *source;
    KZModifierNode *previous;
    KZModifierNode *next;
    bool last;
    bool operator==(const Links &o) const
    {
        return source == o.source && previous == o.previous && next == o.next && last == o.last;
    }
};

Links linksOf(const KZModifierNode *m)
{
    return {m->sourceMesh(), m->previousModifier(), m->nextModifier(), m->isLast()};
}

QList<KZModifierNode *> stackOf(const KZMeshNode *mesh)
{
    QList<KZModifierNode *> list;
    for (const KZModifierStackEntry &entry : mesh->modifierStack())
        list.append(entry.modifier);
    return list;
}

} // namespace

class tst_KZModifierChain : public QObject
{
    Q_OBJECT
private:
    struct Chain
    {
        Document doc;
        QStringList log;
        KZMeshNode *mesh = nullptr;
        ShiftModifier *a = nullptr;
        ShiftModifier *b = nullptr;
        ShiftModifier *c = nullptr;
        Chain()
        {
            mesh = doc.addMesh();
            const zvm::Vector3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
            for (const auto &v : p)
                mesh->appendVertex(v);
            const qint32 tri[3] = {0, 1, 2};
            mesh->appendFace(3, tri);
            a = new ShiftModifier(QStringLiteral("A"), &log);
            b = new ShiftModifier(QStringLiteral("B"), &log);
            c = new ShiftModifier(QStringLiteral("C"), &log);
            for (ShiftModifier *m : {a, b, c})
                doc.project()->insertModifier(mesh->item(), m, true);
            buildsPushed(doc);
        }
    };

private slots:
    // A, B (hidden), C: the chain is A then C, C last and reading A's result; B has no links and an
    // empty result. Undoing the build restores the old links exactly.
    void hiddenModifierLeavesTheChain()
    {
        Chain chain;
        QCOMPARE(stackOf(chain.mesh), (QList<KZModifierNode *>{chain.a, chain.b, chain.c}));
        const Links oldA = linksOf(chain.a), oldB = linksOf(chain.b), oldC = linksOf(chain.c);
        QVERIFY(oldB == (Links{chain.mesh, chain.a, chain.c, false}));

        chain.b->setVisible(false);
        QCOMPARE(buildsPushed(chain.doc), 1);
        QCOMPARE(stackOf(chain.mesh), (QList<KZModifierNode *>{chain.a, chain.c}));
        QVERIFY(linksOf(chain.a) == (Links{chain.mesh, nullptr, chain.c, false}));
        QVERIFY(linksOf(chain.c) == (Links{chain.mesh, chain.a, nullptr, true}));
        QVERIFY(linksOf(chain.b) == (Links{nullptr, nullptr, nullptr, false}));
        QCOMPARE(chain.c->inputMesh(), chain.a->outputMesh());
        QCOMPARE(chain.a->inputMesh(), chain.mesh);
        QCOMPARE(chain.b->inputMesh(), static_cast<KZMeshNode *>(nullptr));
        QCOMPARE(chain.c->outputMesh()->dirty() & KZMeshNode::DirtyAll, quint32(KZMeshNode::DirtyAll));
        QVERIFY(chain.mesh->pendingChange() & 0x8000);

        // The full update rebuilds A then C; C's result went through two modifiers, B's is empty.
        chain.mesh->update(KZMeshNode::DirtyAll);
        QCOMPARE(chain.c->outputMesh()->vertexCount(), 3);
        QCOMPARE(chain.c->outputMesh()->vertexAt(0)->position.x, 2.0f);
        QCOMPARE(chain.b->outputMesh()->vertexCount(), 0);

        // No change: no command, however often the check runs.
        QCOMPARE(buildsPushed(chain.doc), 0);
        QCOMPARE(buildsPushed(chain.doc), 0);

        // Undo back over the empty checks to the build.
        QUndoStack *stack = chain.doc.stack();
        while (stack->command(stack->index() - 1)->childCount() == 0)
            stack->undo();
        stack->undo();
        QCOMPARE(stackOf(chain.mesh), (QList<KZModifierNode *>{chain.a, chain.b, chain.c}));
        QVERIFY(linksOf(chain.a) == oldA);
        QVERIFY(linksOf(chain.b) == oldB);
        QVERIFY(linksOf(chain.c) == oldC);
    }

    // Hiding the last modifier makes the one before it last, with its result marked for a full
    // update.
    void hidingTheLastMakesThePreviousLast()
    {
        Chain chain;
        chain.b->outputMesh()->clearChanged();
        chain.b->outputMesh()->setDirtyMask(0);
        chain.c->setVisible(false);
        QCOMPARE(buildsPushed(chain.doc), 1);
        QVERIFY(linksOf(chain.b) == (Links{chain.mesh, chain.a, nullptr, true}));
        QCOMPARE(chain.b->outputMesh()->dirty(), quint32(KZMeshNode::DirtyAll));
    }

    // A full update empties every result before the first rebuild; rebuilds run front to back.
    void fullUpdateInvalidatesBeforeRebuilding()
    {
        Chain chain;
        chain.log.clear();
        chain.mesh->update(KZMeshNode::DirtyAll);
        QCOMPARE(chain.log, (QStringList{"A.invalidate", "B.invalidate", "C.invalidate", "A.rebuild", "B.rebuild",
                                         "C.rebuild"}));
        QCOMPARE(chain.c->outputMesh()->vertexAt(0)->position.x, 3.0f);
    }

    // A position-only refresh calls modify along the chain until one reports a topology change;
    // that one and every later one are rebuilt.
    void positionRefresh()
    {
        Chain chain;
        chain.mesh->update(KZMeshNode::DirtyAll);
        chain.log.clear();
        QVERIFY(!chain.mesh->rebuildDependents());
        QCOMPARE(chain.log, (QStringList{"A.modify", "B.modify", "C.modify"}));
        chain.log.clear();
        chain.b->modifyReportsTopology = true;
        QVERIFY(chain.mesh->rebuildDependents());
        QCOMPARE(chain.log, (QStringList{"A.modify", "B.modify", "B.rebuild", "C.rebuild"}));
    }

    // A port change (here "locked") causes exactly one build at the next check and is then clear.
    void portChangeBuildsOnce()
    {
        Chain chain;
        chain.a->setLocked(true);
        chain.a->lockNode()->emitRefresh();
        QVERIFY(chain.a->isChanged());
        QCOMPARE(buildsPushed(chain.doc), 1);
        QVERIFY(!chain.a->isChanged());
        QCOMPARE(buildsPushed(chain.doc), 0);
    }

    // A modifier under a null node is in no chain: never linked, never rebuilt.
    void modifierOutsideAMeshStaysEmpty()
    {
        Document doc;
        QStringList log;
        KZNullNode *null = doc.addNull();
        auto *orphan = new ShiftModifier(QStringLiteral("O"), &log);
        doc.project()->insertModifier(null->item(), orphan, true);
        buildsPushed(doc);
        QVERIFY(linksOf(orphan) == (Links{nullptr, nullptr, nullptr, false}));
        orphan->rebuild();
        QCOMPARE(orphan->outputMesh()->vertexCount(), 0);
        QVERIFY(log.isEmpty());
    }
};

KZ_TEST(tst_KZModifierChain)
#include "tst_kzmodifierchain.moc"
