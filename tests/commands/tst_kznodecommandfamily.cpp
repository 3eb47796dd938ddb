#include "kztest.h"

#include "kzmaterialfixture.h"
#include "kzscenefixture.h"
#include "kzscripteddialogs.h"
#include "mesh/kzmeshfixtures.h"

#include "commands/kzmeshcleanupcommands.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifierfreeze.h"
#include "widgets/kzspinbox.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QCheckBox>
#include <QUndoStack>
#include <QWidget>

#include <cmath>

using namespace kzscene;

namespace {

// Adds the mesh to the project, brought up to date and current.
KZMeshNode *addCurrentMesh(Document &doc, std::unique_ptr<KZMeshNode> made, const QString &name = QStringLiteral("Mesh"))
{
    KZMeshNode *mesh = made.release();
    mesh->setName(name);
    doc.project()->addNode(mesh);
    mesh->update(mesh->dirty());
    doc.solution()->setCurrentNode(mesh);
    return mesh;
}

int count(const KZMeshNode *mesh, int kind, quint8 flag)
{
    int n = 0;
    if (kind == 0) {
        for (const KZVertex *v : mesh->vertices())
            n += v && (v->flags & flag) ? 1 : 0;
    } else if (kind == 1) {
        for (const KZEdge *e : mesh->edges())
            n += e && (e->flags & flag) ? 1 : 0;
    } else {
        for (const KZFace *f : mesh->faces())
            n += f && (f->flags & flag) ? 1 : 0;
    }
    return n;
}

int liveFaces(const KZMeshNode *mesh, int minCorners, int maxCorners)
{
    int n = 0;
    for (const KZFace *face : mesh->faces())
        n += face && face->cornerCount >= minCorners && face->cornerCount <= maxCorners ? 1 : 0;
    return n;
}

// Answers the Merge Closed Vertex dialog with the distance and the Selected Only state.
void answerMerge(KZScriptedDialogs &dialogs, double distance, bool selectedOnly)
{
    dialogs.onExec = [distance, selectedOnly](QDialog &dialog) {
        dialog.findChild<KZDoubleSpinBox *>(QStringLiteral("distance"))->setValue(distance);
        dialog.findChild<QCheckBox *>(QStringLiteral("selectedOnly"))->setChecked(selectedOnly);
        return int(QDialog::Accepted);
    };
}

} // namespace

class tst_KZNodeCommandFamily : public QObject
{
    Q_OBJECT

private slots:
    void invert_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("all");
        QTest::newRow("vertices") << "NodeComInvertVertexSelection" << 0 << 8;
        QTest::newRow("edges") << "NodeComInvertEdgeSelection" << 1 << 12;
        QTest::newRow("faces") << "NodeComInvertFaceSelection" << 2 << 6;
    }

    // With nothing selected every element of the kind is selected; a second run restores the
    // selection: two steps.
    void invert()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(int, all);
        Document doc;
        KZMeshNode *mesh = addCurrentMesh(doc, kzmesh::cube());
        QAction *invert = command(doc, qPrintable(name));
        const int steps = doc.stack()->count();
        invert->trigger();
        QCOMPARE(count(mesh, kind, 0x08), all);
        invert->trigger();
        QCOMPARE(count(mesh, kind, 0x08), 0);
        QCOMPARE(doc.stack()->count(), steps + 2);
        QCOMPARE(doc.stack()->undoText(), invert->text());
    }

    // A hidden face is never selected; on a modifier or primitive the commands refuse with a
    // notice, on a locked mesh silently.
    void invertRefusals()
    {
        Document doc;
        KZMeshNode *mesh = addCurrentMesh(doc, kzmesh::cube());
        mesh->faceAt(2)->flags |= KZFace::Hidden;
        command(doc, "NodeComInvertFaceSelection")->trigger();
        QCOMPARE(count(mesh, 2, 0x08), 5);
        QVERIFY(!(mesh->faceAt(2)->flags & KZFace::Selected));

        auto *modifier = doc.insert(mesh, new TestModifier);
        auto *primitive = new TestPrimitive;
        doc.project()->addNode(primitive);
        for (KZNode *node : {static_cast<KZNode *>(modifier), static_cast<KZNode *>(primitive)}) {
            doc.solution()->setCurrentNode(node);
            const int steps = doc.stack()->count();
            command(doc, "NodeComInvertVertexSelection")->trigger();
            QCOMPARE(doc.stack()->count(), steps);
        }
        QCOMPARE(notices(doc), QStringList({"Node Selection not found.", "Node Selection not found."}));
        doc.solution()->setCurrentNode(mesh);
        mesh->setLocked(true);
        const int steps = doc.stack()->count();
        command(doc, "NodeComInvertEdgeSelection")->trigger();
        QCOMPARE(doc.stack()->count(), steps);
        QCOMPARE(notices(doc).size(), 2);
    }

    // Without a current material the notice comes even with no current node; a mesh already
    // using the material still gets one step of one edit per face.
    void assignShader()
    {
        Document doc;
        doc.solution()->setCurrentNode(nullptr);
        command(doc, "NodeComAssignShader")->trigger();
        QCOMPARE(notices(doc), QStringList("Shader Selection not found."));

        QWidget panel;
        addMaterial(doc, panel, QStringLiteral("First"));
        KZBasicShaderNode *second = addMaterial(doc, panel, QStringLiteral("Second"));
        KZMeshNode *mesh = addMeshWithShaders(doc, QStringLiteral("Mesh"), {1, 1, 1});
        doc.solution()->setCurrentNode(mesh);
        doc.solution()->setCurrentShader(second);
        const int steps = doc.stack()->count();
        command(doc, "NodeComAssignShader")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(lastStepTexts(doc).size(), 3);
        QCOMPARE(faceShaders(mesh), QList<int>({1, 1, 1}));

        KZMeshNode *other = addMeshWithShaders(doc, QStringLiteral("Other"), {0, -1});
        doc.solution()->setCurrentNode(other);
        command(doc, "NodeComAssignShader")->trigger();
        QCOMPARE(faceShaders(other), QList<int>({1, 1}));
        doc.stack()->undo();
        QCOMPARE(faceShaders(other), QList<int>({0, -1}));
    }

    // Only the selected meshes' faces are unhidden.
    void viewHideFace()
    {
        Document doc;
        KZMeshNode *selected = addCurrentMesh(doc, kzmesh::cube(), QStringLiteral("Selected"));
        KZMeshNode *unselected = addCurrentMesh(doc, kzmesh::cube(), QStringLiteral("Unselected"));
        unselected->faceAt(0)->flags |= KZFace::Hidden;
        selected->setSelected(false);
        unselected->setSelected(false);
        int steps = doc.stack()->count();
        command(doc, "NodeComViewHideFace")->trigger();
        QCOMPARE(doc.stack()->count(), steps);

        selected->setSelected(true);
        selected->faceAt(1)->flags |= KZFace::Hidden;
        selected->faceAt(4)->flags |= KZFace::Hidden;
        command(doc, "NodeComViewHideFace")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(count(selected, 2, KZFace::Hidden), 0);
        QCOMPARE(count(unselected, 2, KZFace::Hidden), 1);
        doc.stack()->undo();
        QCOMPARE(count(selected, 2, KZFace::Hidden), 2);
    }

    // Without modifiers the freeze refuses with both notices; without a tree item with its own.
    void freezeRefusals()
    {
        {
            Document doc;
            // A mesh outside the node tree.
            KZMeshNode loose;
            doc.solution()->setCurrentNode(&loose);
            command(doc, "NodeComFreezeModifier")->trigger();
            QCOMPARE(notices(doc), QStringList("invald items."));
            doc.solution()->setCurrentNode(nullptr);
        }

        Document other;
        addCurrentMesh(other, kzmesh::cube());
        const int steps = other.stack()->count();
        command(other, "NodeComFreezeModifier")->trigger();
        QCOMPARE(notices(other), QStringList({"mesh modifiers count zero.", "faled mesh freeze."}));
        QCOMPARE(other.stack()->count(), steps);
    }

    // With a stand-in bake: a modifier that parents a node leaves a null node named after it that
    // keeps the child, a childless one goes, the baked mesh takes the mesh's place; one undo.
    void freezeWithABake()
    {
        Document doc;
        KZMeshNode *mesh = addCurrentMesh(doc, kzmesh::cube(), QStringLiteral("Body"));
        auto *plain = doc.insert(mesh, new TestModifier(QStringLiteral("Plain")));
        auto *parent = doc.insert(mesh, new TestModifier(QStringLiteral("Lattice")));
        KZNullNode *child = doc.insert(parent, new KZNullNode);
        child->setName(QStringLiteral("Child"));
        KZNullNode *sameName = doc.addNull(QStringLiteral("Lattice"));
        if (mesh->modifierStack().isEmpty()) {
            mesh->appendModifierStackEntry({true, plain});
            mesh->appendModifierStackEntry({true, parent});
        }
        QCOMPARE(mesh->modifierStack().size(), 2);
        KZMeshNode *baked = nullptr;
        setModifierBake([&baked](KZMeshNode *, KZModifierNode *) {
            baked = kzmesh::triangle().release();
            return baked;
        });
        QTreeWidgetItem *item = mesh->item();
        doc.solution()->setCurrentNode(mesh);
        const int steps = doc.stack()->count();
        command(doc, "NodeComFreezeModifier")->trigger();
        setModifierBake({});

        QVERIFY(baked);
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Freeze Modifiier"));
        QCOMPARE(notices(doc), QStringList("Freezed."));
        QCOMPARE(baked->item(), item);
        QVERIFY(mesh->isDeleted());
        QVERIFY(plain->isDeleted());
        QVERIFY(parent->isDeleted());
        QVERIFY(!child->isDeleted());
        auto *standIn = qobject_cast<KZNullNode *>(nodeFromItem(child->item()->parent()));
        QVERIFY(standIn);
        QCOMPARE(standIn->nodeType(), quint32(N_NULL));
        QVERIFY(standIn->name().startsWith(QStringLiteral("Lattice")));
        QVERIFY(standIn->name() != sameName->name());
        QCOMPARE(child->item()->parent()->parent(), item);
        QCOMPARE(doc.listsOutOfStep(), QString());

        doc.stack()->undo();
        QCOMPARE(mesh->item(), item);
        QVERIFY(!mesh->isDeleted());
        QVERIFY(!plain->isDeleted());
        QVERIFY(!parent->isDeleted());
        QCOMPARE(nodeFromItem(child->item()->parent()), parent);
        QCOMPARE(doc.listsOutOfStep(), QString());
    }

    // Twelve line polygons for a cube, nothing with three corners; a second run does nothing.
    void wired()
    {
        Document doc;
        KZMeshNode *mesh = addCurrentMesh(doc, kzmesh::cube());
        command(doc, "NodeComWired")->trigger();
        QCOMPARE(liveFaces(mesh, 3, 4), 0);
        QCOMPARE(liveFaces(mesh, 2, 2), 12);
        const int steps = doc.stack()->count();
        command(doc, "NodeComWired")->trigger();
        QCOMPARE(doc.stack()->count(), steps);
        doc.stack()->undo();
        QCOMPARE(liveFaces(mesh, 4, 4), 6);
        QCOMPARE(liveFaces(mesh, 2, 2), 0);
    }

    // A consistent mesh adds no step; one flipped face is made to agree.
    void alignFaces()
    {
        Document doc;
        KZMeshNode *mesh = addCurrentMesh(doc, kzmesh::cube());
        int steps = doc.stack()->count();
        command(doc, "NodeComAlignFaces")->trigger();
        QCOMPARE(doc.stack()->count(), steps);

        const qint32 flipped[4] = {2, 6, 7, 3};  // face 5 the other way round
        mesh->setFaceTopology(5, 4, flipped);
        mesh->rebuildEdges();
        QVERIFY(mesh->findFlippedNeighbour(0) >= 0 || mesh->findFlippedNeighbour(5) >= 0);
        command(doc, "NodeComAlignFaces")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        mesh->update(mesh->dirty());
        for (const KZEdge *edge : mesh->edges())
            QVERIFY(mesh->isEdgeWindingConsistent(edge));
    }

    void mergeClosedVertex_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<bool>("selectedOnly");
        QTest::addColumn<int>("vertices");
        QTest::newRow("distance 0: coinciding only") << 0.0 << false << 8 + 1;
        QTest::newRow("distance 0.5") << 0.5 << false << 8;
        QTest::newRow("selected only") << 0.5 << true << 8 + 1;
    }

    // Two copies of the cube's corner 7: one exactly on it, one 0.25 away; with Selected Only
    // only the selected pair may merge, and the unselected coinciding copy stays.
    void mergeClosedVertex()
    {
        QFETCH(double, distance);
        QFETCH(bool, selectedOnly);
        QFETCH(int, vertices);
        Document doc;
        auto made = kzmesh::cube();
        const int same = made->appendVertex({1, 1, 1});
        const int near = made->appendVertex({1, 1, 1.25f});
        kzmesh::addFace(*made, {same, near, 6});
        KZMeshNode *mesh = addCurrentMesh(doc, std::move(made));
        if (selectedOnly) {
            mesh->vertexAt(near)->flags |= KZVertex::Selected;
            mesh->vertexAt(7)->flags |= KZVertex::Selected;
        }
        KZScriptedDialogs dialogs;
        answerMerge(dialogs, distance, selectedOnly);
        command(doc, "NodeComMergeClosedVertex")->trigger();
        QCOMPARE(dialogs.asked, QStringList("dialog: Merge Closed Vertex"));
        QCOMPARE(kzmesh::liveVertexCount(mesh), vertices);
        if (selectedOnly)
            QVERIFY(mesh->vertexAt(same));

        // Cancelled: no step.
        const int steps = doc.stack()->count();
        dialogs.onExec = {};
        command(doc, "NodeComMergeClosedVertex")->trigger();
        QCOMPARE(doc.stack()->count(), steps);
    }

    // The grouped search finds the pairs the pairwise scan would: first partner in index order.
    void closeVertexMergesFollowIndexOrder()
    {
        KZMeshNode mesh;
        mesh.appendVertex({0, 0, 0});      // 0
        mesh.appendVertex({0.9f, 0, 0});   // 1
        mesh.appendVertex({0, 0, 0});      // 2
        mesh.appendVertex({1.8f, 0, 0});   // 3
        mesh.appendVertex({50, 0, 0});     // 4
        const auto merges = closeVertexMerges(mesh, 1.0f, false);
        // 0 goes into 1 (the lowest index within reach), 1 into 2; 3 is out of 2's reach.
        QCOMPARE(merges, (QVector<QPair<int, int>>{{0, 1}, {1, 2}}));
        QCOMPARE(closeVertexMerges(mesh, 0.0f, false), (QVector<QPair<int, int>>{{0, 2}}));
    }

    // Opposite windings on the same vertices: the lower index stays; a triangle on three corners
    // of a quad stays; the log counts the deletions.
    void deleteOverlappedFaces()
    {
        Document doc;
        auto made = kzmesh::quad();
        kzmesh::addFace(*made, {0, 1, 2});
        kzmesh::addFace(*made, {2, 1, 0});
        kzmesh::addFace(*made, {1, 0, 2});
        KZMeshNode *mesh = addCurrentMesh(doc, std::move(made));
        QTest::ignoreMessage(QtDebugMsg, "delete: 2 faces");
        const int steps = doc.stack()->count();
        command(doc, "NodeComDeleteOverlappedFace")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QVERIFY(mesh->faceAt(0));
        QVERIFY(mesh->faceAt(1));
        QVERIFY(!mesh->faceAt(2));
        QVERIFY(!mesh->faceAt(3));
    }

    // Triangles and quads only: nothing, no log line; line polygons go with one line.
    void deleteLinePolygon()
    {
        Document doc;
        auto made = kzmesh::quad();
        kzmesh::addFace(*made, {0, 1, 2});
        KZMeshNode *mesh = addCurrentMesh(doc, std::move(made));
        const int steps = doc.stack()->count();
        command(doc, "NodeComDeleteLinePolygon")->trigger();
        QCOMPARE(doc.stack()->count(), steps);

        command(doc, "NodeComWired")->trigger();
        QTest::ignoreMessage(QtDebugMsg, "delete 5 lines");
        command(doc, "NodeComDeleteLinePolygon")->trigger();
        QCOMPARE(liveFaces(mesh, 1, 4), 0);
    }

    void deleteXMinus_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("untransformed") << false;
        QTest::newRow("turned and moved") << true;
    }

    // Measured from the node's own mirror plane: 1e-5 of slack.
    void deleteXMinus()
    {
        QFETCH(bool, moved);
        Document doc;
        auto made = std::make_unique<KZMeshNode>();
        const float xs[] = {-0.000005f, -0.0001f, 0.0f, 2.0f, -3.0f};
        // Turned a quarter about +Z (the mirror normal -X becomes -Y) and moved to y = 10.
        for (float x : xs)
            made->appendVertex(moved ? zvm::Vector3(5.0f, 10.0f + x, 1.0f) : zvm::Vector3(x, 1.0f, 2.0f));
        KZMeshNode *mesh = addCurrentMesh(doc, std::move(made));
        if (moved) {
            mesh->setRotation(zvm::Quaternion(std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)));
            mesh->setTranslation({0.0f, 10.0f, 0.0f});
        }
        const zvm::Vector3 n = zvm::Vector3(-1, 0, 0).mul(mesh->rotation);
        if (moved)
            QVERIFY(std::abs(std::abs(n.y) - 1.0f) < 1e-5f);
        command(doc, "NodeComDeleteXMinus")->trigger();
        // Deleted: the vertices more than 1e-5 on the normal's side.
        QList<bool> kept;
        for (int v = 0; v < 5; ++v)
            kept << (mesh->vertexAt(v) != nullptr);
        if (!moved || n.y < 0.0f)
            QCOMPARE(kept, QList<bool>({true, false, true, true, false}));
        else
            QCOMPARE(kept, QList<bool>({true, true, true, false, true}));
    }
};

KZ_TEST(tst_KZNodeCommandFamily)
#include "tst_kznodecommandfamily.moc"
