/*
 * Triggers the nine normal and crease actions and checks the tag's records, the recomputed mesh
 * normals and the undo stack. Each test builds its own scene, and the tag keeps a mode and a
 * quaternion for each corner of a recorded face. Tests write records or positions directly,
 * refresh the mesh so its normals catch up, select elements, run a command and refresh again
 * before reading normals. A Rotated corner holds an angle in w and an axis in x, y, z; a Fixed
 * corner holds w = 0 and the normal itself.
 */
#include "kztest.h"
#include "kznear.h"
#include "kzscenefixture.h"

#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshrecords.h"
#include "rig/kztagnormal.h"

#include <QAction>
#include <QMenu>
#include <QUndoStack>

#include <array>
#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

struct NormalScene
{
    // A 2 x 2 grid of quads (vertex 4 in the middle) as a selected mesh, with a normal tag unless
    // told otherwise; derived data up to date.
    KZMeshNode *grid(bool withTag = true, const QString &name = QStringLiteral("Grid"))
    {
        // release() gives up the smart pointer's ownership, so the mesh is not deleted here while
        // the project still uses it.
        KZMeshNode *mesh = kzmesh::grid(2).release();
        mesh->setName(name);
        doc.project()->addNode(mesh);
        if (withTag)
            mesh->appendTag(new KZTagNormal);
        mesh->setSelected(true);
        // The update comes after the tag is attached, because the tests reach into the tag's face
        // records right after this call.
        kzmesh::updated(mesh);
        return mesh;
    }
    static KZTagNormal *tagOf(const KZMeshNode *mesh)
    {
        // Gives null when the mesh has no such tag; the \"no tag\" rows depend on that.
        return qobject_cast<KZTagNormal *>(mesh->findTag(N_TAGNORMAL));
    }
    void run(const char *name)
    {
        auto *action = doc.window->findChild<QAction *>(QLatin1String(name));
        // On a missing action this macro returns from the helper only, and the failure is recorded
        // against the running test.
        QVERIFY2(action, name);
        action->trigger();
    }
    int steps() const { return doc.stack()->count(); }

    kzscene::Document doc;
};

// Recomputes everything after raw edits of positions or records.
KZMeshNode *refreshed(KZMeshNode *mesh)
{
    // Plain writes to a record or a position field cannot mark the mesh as stale, so everything is
    // marked by hand before the update.
    mesh->setDirty(KZMeshNode::DirtyAll);
    return kzmesh::updated(mesh);
}

// Every face record's modes and values, for comparing states.
QString describeRecords(KZTagNormal *tag)
{
    QStringList out;
    for (const KZFaceNormalData &r : tag->faceRecords()) {
        QStringList corners;
        for (int c = 0; c < 4; ++c) {
            const Quaternion &q = r.cornerValue[c];
            // Numbers are printed with arg's default of six significant digits, so two states that
            // differ only beyond that give the same text.
            corners << QStringLiteral("%1:%2,%3,%4,%5").arg(r.cornerMode[c]).arg(q.w).arg(q.x).arg(q.y).arg(q.z);
        }
        out << corners.join(QLatin1Char(' '));
    }
    return out.join(QLatin1String(" | "));
}

// The normals of the corners at vertex v after an update.
QVector<Vector3> cornerNormalsAt(KZMeshNode *mesh, int v)
{
    // The update comes first so that the normals follow the current records. Calling this is
    // therefore not a pure read: it recomputes the mesh.
    refreshed(mesh);
    QVector<Vector3> normals;
    for (qint32 f : mesh->vertexAt(v)->faces) {
        const KZFace *face = mesh->faceAt(f);
        // Bounded by the face's own corner count, since a face may be a triangle, whereas a record
        // has room for four corners.
        for (int c = 0; c < face->cornerCount; ++c) {
            if (face->vertexIndices[c] == v)
                normals << face->normals[c];
        }
    }
    return normals;
}

// These strings are the actions' object names, which run looks up literally, so the spelling must
// match the menu's, including the double l in the last one.
const char *const allCommands[] = {"NormalComCrease",           "NormalComUncrease",    "NormalComSelectCrease",
                                   "NormalComFixNormal",        "NormalComUnfixNormal", "NormalComUnifyNormal",
                                   "NormalComAveragingNormal", "NormalComInitializeNormal", "NormallComFlatX"};

} // namespace

class tst_KZNormalCommand : public QObject
{
    Q_OBJECT
private slots:
    void theMenuHoldsNineCommands()
    {
        NormalScene s;
        QStringList entries;
        for (QAction *action : s.doc.window->findChild<QMenu *>(QStringLiteral("menuNormal"))->actions())
            entries << action->objectName() + QLatin1Char('|') + action->text() + QLatin1Char('|')
                           + action->shortcut().toString();
        // Comparing the whole list fixes number and order as well as the names. The empty part
        // after the last bar means that the action has no shortcut.
        QCOMPARE(entries, QStringList({"NormalComCrease|Crease|", "NormalComUncrease|Uncrease|",
                                       "NormalComSelectCrease|Select Crease|", "NormalComFixNormal|Fix Normal|",
                                       "NormalComUnfixNormal|Unfix Normal|", "NormalComUnifyNormal|Unify Normal|",
                                       "NormalComAveragingNormal|Averaging Normal|",
                                       "NormalComInitializeNormal|Initialize Normal|",
                                       "NormallComFlatX|Flatten to X axis|"}));
    }

    // No mesh qualifies: nothing is pushed, not even an empty macro.
    void withoutTargetNoHistoryEntry_data()
    {
        QTest::addColumn<QString>("setup");
        // Four setups times nine commands give 36 rows. The test reads the command back from the
        // part of the row's name after the slash, so the format of that name matters.
        for (const char *setup : {"no tag", "node not selected", "locked", "no element selected"}) {
            for (const char *command : allCommands)
                QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(setup, command))) << QString(setup);
        }
    }
    void withoutTargetNoHistoryEntry()
    {
        QFETCH(QString, setup);
        const QString command = QString(QTest::currentDataTag()).section(QLatin1String(" / "), 1);
        NormalScene s;
        KZMeshNode *mesh = s.grid(setup != QLatin1String("no tag"));
        // Flags a vertex, an edge and a face, so that commands working on different element kinds
        // all find one. Only the condition named by the setup is then left to stop them.
        if (setup != QLatin1String("no element selected")) {
            mesh->setVertexFlags(4, KZVertex::Selected);
            mesh->setEdgeFlags(mesh->findEdge(3, 4), KZEdge::Selected);
            mesh->setFaceFlags(0, KZFace::Selected);
        }
        // One crease gives Select Crease something to find, so in the other setups it cannot stay
        // idle merely because the set is empty.
        if (KZTagNormal *tag = NormalScene::tagOf(mesh))
            tag->addCreaseEdge(mesh->findEdge(0, 1));
        if (setup == QLatin1String("node not selected"))
            mesh->setSelected(false);
        if (setup == QLatin1String("locked"))
            mesh->setLocked(true);
        // Select Crease needs no element selection; the crease set is what it looks for.
        if (setup == QLatin1String("no element selected") && command == QLatin1String("NormalComSelectCrease"))
            return;
        const int before = s.steps();
        s.run(qPrintable(command));
        QCOMPARE(s.steps(), before);
    }

    // Both meshes are selected and carry a tag, so the empty crease sets are the only reason for
    // pushing nothing.
    void selectCreaseWithEmptySetsLeavesNoEntry()
    {
        NormalScene s;
        s.grid(true, QStringLiteral("A"));
        s.grid(true, QStringLiteral("B"));
        const int before = s.steps();
        s.run("NormalComSelectCrease");
        QCOMPARE(s.steps(), before);
    }

    void creaseUncreaseAndSelectCrease()
    {
        NormalScene s;
        KZMeshNode *mesh = s.grid();
        KZTagNormal *tag = NormalScene::tagOf(mesh);
        mesh->setEdgeFlags(mesh->findEdge(1, 4), KZEdge::Selected);
        mesh->setEdgeFlags(mesh->findEdge(4, 7), KZEdge::Selected);
        const int before = s.steps();
        s.run("NormalComCrease");
        QCOMPARE(s.steps(), before + 1);
        // Indices on the stack start at 0, so the count taken before the command is the index of
        // the new entry.
        QCOMPARE(s.doc.stack()->text(before), QStringLiteral("Crease"));
        QCOMPARE(tag->creaseEdges(), QSet<quint64>({KZEdge::makeKey(1, 4), KZEdge::makeKey(4, 7)}));

        // Select Crease adds the creases to the edge selection and deselects nothing.
        mesh->clearEdgeFlags(mesh->findEdge(4, 7), KZEdge::Selected);
        // The selection is now 1-4 and 0-1, the creases are 1-4 and 4-7. The command must end with
        // all three edges selected, although 0-1 is not a crease.
        mesh->setEdgeFlags(mesh->findEdge(0, 1), KZEdge::Selected);
        s.run("NormalComSelectCrease");
        QCOMPARE(s.steps(), before + 2);
        for (const auto &pair : {qMakePair(1, 4), qMakePair(4, 7), qMakePair(0, 1)})
            QVERIFY(mesh->findEdge(pair.first, pair.second)->flags & KZEdge::Selected);
        s.doc.stack()->undo();
        // Undo takes back only what the command added: 4-7 loses its flag, while 1-4 was selected
        // before and keeps it.
        QVERIFY(!(mesh->findEdge(4, 7)->flags & KZEdge::Selected));
        QVERIFY(mesh->findEdge(1, 4)->flags & KZEdge::Selected);

        mesh->clearEdgeFlags(mesh->findEdge(0, 1), KZEdge::Selected);
        // Only 1-4 is still selected, so 4-7 stays a crease. This push also replaces the undone
        // Select Crease entry, so the two undos below take back Uncrease and then Crease.
        s.run("NormalComUncrease");
        QCOMPARE(tag->creaseEdges(), QSet<quint64>({KZEdge::makeKey(4, 7)}));
        s.doc.stack()->undo();
        s.doc.stack()->undo();
        QVERIFY(tag->creaseEdges().isEmpty());
    }

    // Vertices 3 and 4 are both corners of quads 0 and 2: each of those faces is edited once per
    // vertex, the second time from the first one's result, and one undo brings back every record.
    void faceWithTwoSelectedVerticesUndoesWhole_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *command : allCommands) {
            // The fragment matches Crease, Uncrease and Select Crease, which deal with crease
            // edges instead of corner records. Six commands remain.
            if (QByteArray(command).contains("rease"))
                continue;
            QTest::newRow(command) << QString(command);
        }
    }
    void faceWithTwoSelectedVerticesUndoesWhole()
    {
        QFETCH(QString, command);
        NormalScene s;
        KZMeshNode *mesh = s.grid();
        mesh->translation = Vector3(1, 2, 3);
        mesh->rotation.setRotate(Vector3(1, 1, 0), 0.7f);
        KZTagNormal *tag = NormalScene::tagOf(mesh);
        // A mixed start: face 0 rotated at every corner, face 2 fixed at corner 0.
        for (int c = 0; c < 4; ++c) {
            tag->faceNormal(0)->cornerMode[c] = KZFaceNormalData::Rotated;
            // A turn by 0.3 about the y axis.
            tag->faceNormal(0)->cornerValue[c] = Quaternion(0.3f, 0, 1, 0);
        }
        tag->faceNormal(2)->cornerMode[0] = KZFaceNormalData::Fixed;
        // The fixed normal (0, 0.6, 0.8) has length 1, since 0.36 + 0.64 = 1.
        tag->faceNormal(2)->cornerValue[0] = Quaternion(0, 0, 0.6f, 0.8f);
        refreshed(mesh);
        mesh->setVertexFlags(3, KZVertex::Selected);
        mesh->setVertexFlags(4, KZVertex::Selected);
        const QString before = describeRecords(tag);

        const int steps = s.steps();
        s.run(qPrintable(command));
        // Edits from both vertices must end up in one history entry, or the single undo below
        // would restore only part of the records.
        QCOMPARE(s.steps(), steps + 1);
        s.doc.stack()->undo();
        QCOMPARE(describeRecords(tag), before);
        // A second round shows that redo leaves the saved old records intact, so that undo can
        // restore them again.
        s.doc.stack()->redo();
        s.doc.stack()->undo();
        QCOMPARE(describeRecords(tag), before);
    }

    // With vertices and faces selected, the face pass fixes the corners the vertex pass fixed with
    // the same vector: the current normal, stored as read.
    void fixWithVerticesAndFacesFixesWithTheSameVector()
    {
        NormalScene s;
        KZMeshNode *mesh = s.grid();
        KZTagNormal *tag = NormalScene::tagOf(mesh);
        mesh->setVertexFlags(4, KZVertex::Selected);
        mesh->setFaceFlags(0, KZFace::Selected);
        // The grid is flat, so the normal at corner 0 serves for all four corners. It is copied
        // before the command runs.
        const Vector3 normal = mesh->faceAt(0)->normals[0];
        const int steps = s.steps();
        s.run("NormalComFixNormal");
        QCOMPARE(s.steps(), steps + 1);
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(int(tag->faceNormal(0)->cornerMode[c]), int(KZFaceNormalData::Fixed));
            const Quaternion &v = tag->faceNormal(0)->cornerValue[c];
            QCOMPARE(Vector3(v.x, v.y, v.z), normal);
            QCOMPARE(v.w, 0.0f);
        }
        // Face 3 only meets vertex 4 at its corner 0.
        QCOMPARE(int(tag->faceNormal(3)->cornerMode[0]), int(KZFaceNormalData::Fixed));
        // Corner 1 of face 3 belongs to neither the selected vertex nor the selected face, so it
        // must stay Automatic.
        QCOMPARE(int(tag->faceNormal(3)->cornerMode[1]), int(KZFaceNormalData::Automatic));
    }

    // Unfix turns a fixed corner into a rotation that keeps its direction, also when the node is
    // turned (the axis is stored in the node's frame).
    void unfixKeepsTheDirection()
    {
        NormalScene s;
        KZMeshNode *mesh = s.grid();
        // With an unturned node, an axis stored in the wrong frame would go unnoticed; this turn
        // makes the two frames differ.
        mesh->rotation.setRotate(Vector3(0, 1, 1), 0.9f);
        KZTagNormal *tag = NormalScene::tagOf(mesh);
        const Vector3 fixed = Vector3(0.3f, 0.4f, 0.866f).normalized();
        for (int c = 0; c < 4; ++c) {
            tag->faceNormal(1)->cornerMode[c] = KZFaceNormalData::Fixed;
            tag->faceNormal(1)->cornerValue[c] = Quaternion(0, fixed.x, fixed.y, fixed.z);
        }
        // Brings the mesh normals in line with the fixed records, as the command is expected to
        // keep the direction now shown.
        refreshed(mesh);
        mesh->setFaceFlags(1, KZFace::Selected);
        s.run("NormalComUnfixNormal");
        // Without this update the normals would still be those from before the command, and the
        // comparison would prove nothing about the new rotation.
        refreshed(mesh);
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(int(tag->faceNormal(1)->cornerMode[c]), int(KZFaceNormalData::Rotated));
            QVERIFY(kztest::near(mesh->faceAt(1)->normals[c], fixed, 1e-4f));
        }
    }

    // Unify turns the unfixed corners at each selected vertex to that vertex's mean normal; a fixed
    // corner stays fixed.
    void unifyTurnsUnfixedCornersToTheVertexMean()
    {
        NormalScene s;
        KZMeshNode *mesh = s.grid();
        KZTagNormal *tag = NormalScene::tagOf(mesh);
        // Lift vertex 5 so that the corners at vertex 4 point in different directions.
        mesh->setVertexPosition(5, Vector3(2, 1, 0.8f));
        refreshed(mesh);
        // Face 0 meets vertex 4 at corner 2; fixed there with its own normal, it keeps the mean.
        tag->faceNormal(0)->cornerMode[2] = KZFaceNormalData::Fixed;
        // The mode is already Fixed, but the normals date from the last refresh, so this is still
        // the automatic normal. A refresh in between would read the record's unset value instead.
        const Vector3 own = mesh->faceAt(0)->normals[2];
        tag->faceNormal(0)->cornerValue[2] = Quaternion(0, own.x, own.y, own.z);
        refreshed(mesh);
        mesh->setVertexFlags(4, KZVertex::Selected);
        // The expected mean is worked out before the command and includes the fixed corner, which
        // counts towards the mean although it is not turned.
        Vector3 mean;
        for (const Vector3 &n : cornerNormalsAt(mesh, 4))
            mean += n;
        mean.normalize();
        s.run("NormalComUnifyNormal");
        // The helper refreshes the mesh, so these normals come from the new records. The second
        // alternative is for the fixed corner, which keeps its own vector.
        for (const Vector3 &n : cornerNormalsAt(mesh, 4))
            QVERIFY(kztest::near(n, mean, 1e-4f) || kztest::near(n, own, 1e-6f));
        QCOMPARE(int(tag->faceNormal(0)->cornerMode[2]), int(KZFaceNormalData::Fixed));
        QCOMPARE(int(tag->faceNormal(1)->cornerMode[1]), int(KZFaceNormalData::Rotated));
    }

    // Two quads facing opposite ways: the common direction is the zero vector, and every unfixed
    // corner becomes a rotation by angle 0, which shows its automatic normal.
    void averagingOppositeNormalsRotatesByZero()
    {
        NormalScene s;
        KZMeshNode *mesh = s.doc.addMesh(QStringLiteral("Pair"));
        for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0), Vector3(1, 0, 0)})
            mesh->appendVertex(p);
        for (const Vector3 &p : {Vector3(0, 0, 1), Vector3(0, 1, 1), Vector3(1, 1, 1), Vector3(1, 0, 1)})
            mesh->appendVertex(p);
        kzmesh::addFace(*mesh, {0, 1, 2, 3});
        // The reversed order gives this quad the opposite normal, so the two cancel out: n + (-n)
        // = 0.
        kzmesh::addFace(*mesh, {4, 7, 6, 5});
        auto *tag = new KZTagNormal;
        mesh->appendTag(tag);
        mesh->setSelected(true);
        refreshed(mesh);
        const Vector3 automatic0 = mesh->faceAt(0)->normals[0];
        QVERIFY(kztest::near(mesh->faceAt(1)->normals[0], automatic0 * -1.0f, 1e-6f));
        // Vertices 0 and 4 lie on different quads, at corner 0 of each. Averaging takes one
        // direction over both, whereas a mean per vertex would not cancel.
        mesh->setVertexFlags(0, KZVertex::Selected);
        mesh->setVertexFlags(4, KZVertex::Selected);
        const int steps = s.steps();
        s.run("NormalComAveragingNormal");
        QCOMPARE(s.steps(), steps + 1);
        for (int f : {0, 1}) {
            const KZFaceNormalData *r = tag->faceNormal(f);
            QCOMPARE(int(r->cornerMode[0]), int(KZFaceNormalData::Rotated));
            QCOMPARE(r->cornerValue[0].w, 0.0f);
            // Corner 1 belongs to an unselected vertex in both quads, so the command must not
            // touch its record.
            QCOMPARE(int(r->cornerMode[1]), int(KZFaceNormalData::Automatic));
        }
        refreshed(mesh);
        QVERIFY(kztest::near(mesh->faceAt(0)->normals[0], automatic0, 1e-6f));
    }

    // The mesh qualifies as a target here, so a history entry is made even though no corner
    // changes. That differs from the cases without a target, where nothing is pushed.
    void flattenOnAutomaticAndFixedCornersChangesNothing()
    {
        NormalScene s;
        KZMeshNode *mesh = s.grid();
        KZTagNormal *tag = NormalScene::tagOf(mesh);
        tag->faceNormal(0)->cornerMode[2] = KZFaceNormalData::Fixed;
        // This normal points straight along x, so flattening it by mistake would show in the
        // records.
        tag->faceNormal(0)->cornerValue[2] = Quaternion(0, 1, 0, 0);
        refreshed(mesh);
        const QString before = describeRecords(tag);
        for (int v = 0; v < mesh->vertexCount(); ++v)
            mesh->setVertexFlags(v, KZVertex::Selected);
        const int steps = s.steps();
        s.run("NormallComFlatX");
        QCOMPARE(s.steps(), steps + 1);
        // The entry is a macro without children, which means that not a single record edit was
        // pushed.
        QCOMPARE(s.doc.stack()->command(steps)->childCount(), 0);
        QCOMPARE(describeRecords(tag), before);
    }

    // A rotated corner loses the x part of its normal in the node's own frame.
    void flattenDropsTheLocalX()
    {
        NormalScene s;
        KZMeshNode *mesh = s.grid();
        mesh->rotation.setRotate(Vector3(0, 0, 1), 0.5f);
        KZTagNormal *tag = NormalScene::tagOf(mesh);
        tag->faceNormal(0)->cornerMode[1] = KZFaceNormalData::Rotated;
        // A turn of 0.6 about y tilts the flat grid's normal towards x by sin(0.6), about 0.56 in
        // size. The node's own turn about z keeps that local value, so the check for more than 0.1
        // below holds.
        tag->faceNormal(0)->cornerValue[1] = Quaternion(0.6f, 0, 1, 0);
        refreshed(mesh);
        mesh->setVertexFlags(3, KZVertex::Selected);  // corner 1 of face 0
        QVERIFY(std::fabs(double((mesh->faceAt(0)->normals[1] * mesh->rotation.conjugate()).x)) > 0.1);
        s.run("NormallComFlatX");
        refreshed(mesh);
        // Multiplying by the conjugate takes the normal back into the node's frame, where x must
        // be gone. In scene axes x need not be 0, because the node is turned by 0.5.
        const Vector3 local = mesh->faceAt(0)->normals[1] * mesh->rotation.conjugate();
        QVERIFY2(std::fabs(double(local.x)) < 1e-4, qPrintable(QString::number(double(local.x))));
        // Dropping x alone would shorten the normal, so the length check shows that the rest is
        // still a unit vector.
        QVERIFY(std::fabs(double(local.length()) - 1.0) < 1e-4);
    }

    // A face added since the tag's last rebuild has no record: every command skips it.
    void faceAddedSinceTheRebuildIsSkipped_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *command : allCommands)
            QTest::newRow(command) << QString(command);
    }
    void faceAddedSinceTheRebuildIsSkipped()
    {
        QFETCH(QString, command);
        NormalScene s;
        KZMeshNode *mesh = s.grid();
        KZTagNormal *tag = NormalScene::tagOf(mesh);
        // The grid's four quads have records 0 to 3, so the new face gets index 4 and has none.
        // The mesh is not refreshed after this, as a rebuild would create the record and defeat
        // the test.
        const int added = mesh->addFace(3, std::array<qint32, 3>{4, 5, 8}.data());
        QVERIFY(added >= tag->faceRecordCount());
        QVERIFY(!tag->faceNormal(added));
        // These vertices also belong to quads that do have records, so the commands have work to
        // do besides the face they must skip.
        for (int v : {4, 5, 8})
            mesh->setVertexFlags(v, KZVertex::Selected);
        mesh->setFaceFlags(added, KZFace::Selected);
        mesh->setEdgeFlags(mesh->findEdge(4, 5), KZEdge::Selected);
        tag->addCreaseEdge(mesh->findEdge(4, 5));
        // Flatten passes over automatic and fixed corners, so quad 3 is set to Rotated to give it
        // something to change.
        for (int c = 0; c < 4; ++c)
            tag->faceNormal(3)->cornerMode[c] = KZFaceNormalData::Rotated;
        const int before = s.steps();
        s.run(qPrintable(command));
        QCOMPARE(s.steps(), before + 1);
        // The count is still 4, equal to the new face's index, so the command has not added a
        // record for it.
        QCOMPARE(tag->faceRecordCount(), added);
        // Undo has to cope with the face without a record too, so it is run while that face is
        // still there.
        s.doc.stack()->undo();
    }
};

KZ_TEST(tst_KZNormalCommand)
#include "tst_kznormalcommand.moc"
