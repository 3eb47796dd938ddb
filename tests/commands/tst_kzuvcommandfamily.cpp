/*
 * Runs UV menu commands by object name through a UVScene and checks what they leave behind: mesh
 * contents, undo steps, notices and the status line. Where a test compares before and after, it
 * first sets up meshes, selection, locks and the current node, then takes a snapshot and the step
 * count, and only then runs the command, so the setup is not counted as the command's work. Guard
 * tests expect both unchanged; the unwrap and relax tests expect one more step, which a single
 * undo takes back to the same snapshot. Each test function builds its own scene, and data rows
 * vary the setup or the command name.
 */
#include "kztest.h"
#include "kzscripteddialogs.h"
#include "kzuvcommandfixture.h"
#include "kzmessagecatcher.h"
#include "mesh/kzmeshfixtures.h"

#include "scene/kznodetype.h"
#include "scene/kznullnode.h"

#include <QMenu>

using namespace kzuvfix;

namespace {

// The commands whose guard is a UV selection on the working set.
const char *const uvSelectionGuarded[] = {
    "UVComGridUV",   "UVComApplyValue", "UVComMerge",         "UVComDevide",       "UVComAlignUV",
    "UVComEvenlyAlignUV", "UVComFlipUV", "UVComFlipUVsV",     "UVComPatch",        "UVComPinnedUV",
    "UVComUnPinnedUV", "UVComTogglePinnedUV", "UVComGroupSelect", "UVComSelUV2Poly", "UVComSelUV2Edge"};

// A 2 x 2 grid with UVs over the unit square.
std::unique_ptr<KZMeshNode> familyGrid()
{
    // Two cells of 0.5 per side make UVs from 0 to 1. The tests below rely on this: face 0 corner
    // 0 starts at u = 0, and face 0 corner 2 is the middle point that all four quads share.
    return uvGrid(2, 0.5f);
}

} // namespace

// The UV menu as a whole: its entries, the guards every command shares, the current-node commands
// "LSCM Unwrap" and "LSCM Relax", and the repeat of the last command.
class tst_KZUVCommandFamily : public QObject
{
    Q_OBJECT
private slots:
    void theMenuHoldsTwentySixCommands()
    {
        UVScene s;
        auto *menu = s.doc.window->findChild<QMenu *>(QStringLiteral("menuUV"));
        QVERIFY(menu);
        QStringList entries;
        // Each entry becomes objectName|text|shortcut, so a command without a shortcut ends in a
        // bare bar, as in "UVComGridUV|Grid Relax|". A disabled action would gain "|disabled",
        // which no expected string has, so the comparison also demands that all entries are
        // enabled.
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                entries << QStringLiteral("-");
            else
                entries << action->objectName() + QLatin1Char('|') + action->text() + QLatin1Char('|')
                               + action->shortcut().toString() + (action->isEnabled() ? "" : "|disabled");
        }
        // Order and grouping count as well: the list holds 26 commands and 5 separators, so a new,
        // moved or renamed entry has to be changed here too.
        QCOMPARE(entries,
                 QStringList({"UVComSelectAllUV|Select All UV|Ctrl+Shift+A",
                              "UVComUnSelectAllUV|UnSelect All UV|Ctrl+Shift+D",
                              "-",
                              "UVComLSCMUnwrap|LSCM Unwrap|Ctrl+U",
                              "UVComLSCMRelax|LSCM Relax|Shift+U",
                              "UVComGridUV|Grid Relax|",
                              "-",
                              "UVComApplyValue|Apply Value|",
                              "UVComMerge|Merge UV|",
                              "UVComDevide|Devide UV|",
                              "UVComAlignUV|Align|",
                              "UVComEvenlyAlignUV|Evenly Align|",
                              "UVComFlipUV|Flip UVs U|",
                              "UVComFlipUVsV|Flip UVs V|",
                              "UVComPatch|Stitch UV|",
                              "UVComBakeUV|Bake UV|",
                              "-",
                              "UVComPinnedUV|Pinned|",
                              "UVComUnPinnedUV|UnPinned|",
                              "UVComUnPinnedUVAll|UnPinned All|",
                              "UVComTogglePinnedUV|Toggle Pinned|",
                              "-",
                              "UVComGroupSelect|Select Group|",
                              "UVComSelUV2Poly|Select UV2Poly|",
                              "UVComSelPoly2UV|Select Poly2UV|",
                              "UVComSelEdge2UV|Select Edge2UV|",
                              "UVComSelVert2UV|Select Vertex2UV|",
                              "UVComSelUV2Edge|Select UV2Edge|",
                              "-",
                              "UVComClipImage|UV Image to clipboard|",
                              "UVComExportImage|UV Image to File|"}));
        // Registered for shortcuts and for blocking during tool edits.
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                QVERIFY2(s.doc.settings->commandActions.contains(action), qPrintable(action->objectName()));
        }
    }

    // A UV selection only where the working set does not look counts as none: the notice, no
    // macro, nothing changed, and no dialog asked.
    void withoutUVSelectionTheGuardStops_data()
    {
        // Qt Test calls the _data slot first and then runs the slot of the same name once per row,
        // so column names and types here must match the QFETCH lines there.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("name");
        // Three setups times fifteen commands, less the one pair skipped below, give 44 rows.
        for (const char *setup : {"locked", "unselected", "small faces"}) {
            for (const char *name : uvSelectionGuarded) {
                // Select UV2Edge acts on faces of any corner count.
                const QString row = QStringLiteral("%1 / %2").arg(setup, name);
                if (row == QLatin1String("small faces / UVComSelUV2Edge"))
                    continue;
                QTest::newRow(qPrintable(row)) << QString(setup) << QString(name);
            }
        }
    }
    void withoutUVSelectionTheGuardStops()
    {
        QFETCH(QString, setup);
        QFETCH(QString, name);
        UVScene s;
        KZMeshNode *mesh = s.add(familyGrid());
        if (setup == QLatin1String("small faces")) {
            // A point and a line, all corners UV-selected; the quads stay unselected.
            kzmesh::addFace(*mesh, {0});
            kzmesh::addFace(*mesh, {1, 2});
            mesh->update(mesh->dirty());
            // The grid's quads are faces 0 to 3, so the added point is face 4 and the line is face
            // 5. The selection covers them completely, which leaves their corner count as the
            // reason they do not qualify.
            selectUVs(mesh, {{4, 0}, {5, 0}, {5, 1}});
        } else {
            // The UVs are selected before the mesh is locked or unselected, so the corner flags
            // are there and only the state of the mesh can make the guard stop.
            selectAllUVs(mesh);
            if (setup == QLatin1String("locked"))
                mesh->setLocked(true);
            else
                mesh->setSelected(false);
        }
        const QString before = kzselfix::snapshot(mesh);
        const int steps = s.steps();
        // Has to exist before the command runs, so that a dialog opened by mistake ends up in its
        // asked list, which must stay empty.
        KZScriptedDialogs dialogs;
        s.run(qPrintable(name));
        // value(0) gives an empty string when there was no notice at all, so a missing notice
        // fails the comparison instead of reading past the end of the list.
        QCOMPARE(s.notices().value(0), QStringLiteral("UV Selection not found."));
        QCOMPARE(s.steps(), steps);
        QCOMPARE(kzselfix::snapshot(mesh), before);
        QVERIFY(dialogs.asked.isEmpty());
    }

    // The two commands without a guard make their macro even with nothing to work on.
    void selectAllWithoutMeshMakesAnEmptyMacro_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("select") << "UVComSelectAllUV" << "Select All UV";
        QTest::newRow("unselect") << "UVComUnSelectAllUV" << "UnSelect All UV";
    }
    void selectAllWithoutMeshMakesAnEmptyMacro()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        UVScene s;
        KZMeshNode *mesh = s.add(familyGrid());
        // The scene still has a mesh, but with its selection off there is none for the command to
        // work on.
        mesh->setSelected(false);
        const int steps = s.steps();
        s.run(qPrintable(name));
        QCOMPARE(s.steps(), steps + 1);
        QCOMPARE(s.lastStep(), title);
        QCOMPARE(s.lastStepSize(), 0);
        QVERIFY(s.notices().isEmpty());
    }

    // Ctrl+U and Shift+U need a current mesh: another current node shows the notice, a locked
    // mesh or one without faces of three or more corners stops silently.
    void unwrapAndRelaxNeedACurrentMesh_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("notice");
        // Two commands with five kinds of current node each give ten rows; an empty notice column
        // stands for a silent stop.
        for (const char *name : {"UVComLSCMUnwrap", "UVComLSCMRelax"}) {
            for (const char *current : {"none", "bone", "modifier"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(name, current)))
                    << name << current << "Node Selection not found.";
            QTest::newRow(qPrintable(QStringLiteral("%1 locked").arg(name))) << name << "locked" << "";
            QTest::newRow(qPrintable(QStringLiteral("%1 lines only").arg(name))) << name << "lines" << "";
        }
    }
    void unwrapAndRelaxNeedACurrentMesh()
    {
        QFETCH(QString, name);
        QFETCH(QString, current);
        QFETCH(QString, notice);
        UVScene s;
        KZMeshNode *mesh = s.add(familyGrid());
        selectAllUVs(mesh);
        // Pins at two opposite corners of the grid, so that an unchanged mesh cannot be put down
        // to LSCM Relax having no pins.
        mesh->setCornerFlags(0, 0, KZFace::CornerLocked);
        mesh->setCornerFlags(3, 2, KZFace::CornerLocked);
        KZSolution *solution = s.doc.solution();
        if (current == QLatin1String("none")) {
            solution->setCurrentNode(nullptr);
        } else if (current == QLatin1String("bone")) {
            KZNullNode *bone = s.doc.addNull(QStringLiteral("Bone"));
            bone->setNodeType(N_BONE);
            solution->setCurrentNode(bone);
        } else if (current == QLatin1String("modifier")) {
            // The UV-selected mesh stays in the scene, but the modifier is now the current node,
            // and that does not count as a current mesh.
            solution->setCurrentNode(s.doc.insert(mesh, new kzscene::TestModifier));
        } else if (current == QLatin1String("locked")) {
            mesh->setLocked(true);
            solution->setCurrentNode(mesh);
        } else {
            auto lines = std::make_unique<KZMeshNode>();
            lines->appendVertex({0, 0, 0});
            lines->appendVertex({1, 0, 0});
            kzmesh::addFace(*lines, {0, 1});
            solution->setCurrentNode(s.add(std::move(lines), QStringLiteral("Lines")));
        }
        // Only in the locked row is this the current mesh. In the other rows it is a UV-selected
        // mesh that is not current, so a command that fell back to it would show up here.
        const QString before = kzselfix::snapshot(mesh);
        const int steps = s.steps();
        s.run(qPrintable(name));
        QCOMPARE(s.notices().value(0), notice.isEmpty() ? QString() : notice);
        QCOMPARE(s.steps(), steps);
        QCOMPARE(kzselfix::snapshot(mesh), before);
    }

    // With several meshes selected, Ctrl+U unwraps the current one only, in one step.
    void unwrapTakesTheCurrentMeshOnly()
    {
        UVScene s;
        KZMeshNode *other = s.add(familyGrid(), QStringLiteral("Other"));
        KZMeshNode *mesh = s.add(familyGrid());
        other->setSelected(true);
        // All corners collapse to (0, 0), which already lies in the unit square. The range check
        // below would pass without any unwrap, so the snapshot must differ as well.
        for (int f = 0; f < mesh->faceCount(); ++f) {
            for (int c = 0; c < 4; ++c)
                setUV(mesh, f, c, 0.0f, 0.0f);
        }
        s.doc.solution()->setCurrentNode(mesh);
        const QString otherBefore = kzselfix::snapshot(other);
        const QString before = kzselfix::snapshot(mesh);
        const int steps = s.steps();
        s.run("UVComLSCMUnwrap");
        QCOMPARE(s.steps(), steps + 1);
        QCOMPARE(s.lastStep(), QStringLiteral("LSCM Unwrap"));
        QCOMPARE(kzselfix::snapshot(other), otherBefore);
        QVERIFY(kzselfix::snapshot(mesh) != before);
        // Laid out inside the unit square.
        for (int f = 0; f < mesh->faceCount(); ++f) {
            for (int c = 0; c < 4; ++c) {
                const Vector2 uv = mesh->faceAt(f)->uvs[c];
                // The slack of 1e-4 on each side allows for float rounding at the borders of the
                // layout.
                QVERIFY(uv.x >= -1e-4f && uv.x <= 1.0001f && uv.y >= -1e-4f && uv.y <= 1.0001f);
            }
        }
        s.undo();
        QCOMPARE(kzselfix::snapshot(mesh), before);
    }

    // An unwrap of a closed surface without seams says so, in the status line and the log; an
    // open one says nothing of seams.
    void unwrapOfAClosedMeshAsksForSeams_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("cube") << true;
        QTest::newRow("grid") << false;
    }
    void unwrapOfAClosedMeshAsksForSeams()
    {
        QFETCH(bool, closed);
        UVScene s;
        KZMeshNode *mesh = s.add(closed ? kzmesh::cube() : familyGrid());
        s.doc.solution()->setCurrentNode(mesh);
        kztest::MessageCatcher log;
        s.run("UVComLSCMUnwrap");
        // Checked for both rows: the seam message comes with a finished unwrap and does not
        // replace it.
        QCOMPARE(s.lastStep(), QStringLiteral("LSCM Unwrap"));
        const QString note = mesh->name()
                             + QStringLiteral(": 1 closed part(s) without seams flattened into slivers; select the "
                                              "edges to cut along as seams first.");
        // Comparing with closed covers both rows in one line: the cube must show exactly this
        // note, the grid anything else.
        QVERIFY2((s.doc.status() == note) == closed, qPrintable(s.doc.status()));
        QCOMPARE(log.contains(note), closed);
    }

    // Shift+U lays the island out again around its pinned corners, in one undo step.
    void relaxKeepsThePinsInOneStep()
    {
        UVScene s;
        KZMeshNode *mesh = s.add(familyGrid());
        mesh->setCornerFlags(0, 0, KZFace::CornerLocked);
        mesh->setCornerFlags(3, 2, KZFace::CornerLocked);
        // Pull one pin out so that the island no longer fits them.
        const Vector2 pin(1.5f, 1.25f);
        for (int f = 0; f < 4; ++f) {
            for (int c = 0; c < 4; ++c) {
                // Looks for corners by the old UV of face 3 corner 2. That corner is left out here
                // and moved after the loop, because moving it earlier would change the value being
                // searched for.
                if (mesh->faceAt(f)->uvs[c] == mesh->faceAt(3)->uvs[2] && !(f == 3 && c == 2))
                    setUV(mesh, f, c, pin.x, pin.y);
            }
        }
        setUV(mesh, 3, 2, pin.x, pin.y);
        s.doc.solution()->setCurrentNode(mesh);
        // Starts at (0.5, 0.5). An island merely turned and scaled to fit pins at (0, 0) and (1.5,
        // 1.25) would have it at (0.75, 0.625), about 0.28 away and far above the 0.01 asked for
        // below.
        const Vector2 middle = mesh->faceAt(0)->uvs[2];
        const QString before = kzselfix::snapshot(mesh);
        const int steps = s.steps();
        s.run("UVComLSCMRelax");
        QCOMPARE(s.steps(), steps + 1);
        QCOMPARE(s.lastStep(), QStringLiteral("LSCM Relax"));
        QCOMPARE(mesh->faceAt(0)->uvs[0], Vector2(0.0f, 0.0f));
        QCOMPARE(mesh->faceAt(3)->uvs[2], pin);
        QVERIFY((mesh->faceAt(0)->uvs[2] - middle).length() > 0.01f);
        s.undo();
        QCOMPARE(kzselfix::snapshot(mesh), before);
    }

    // A UV command becomes the last command, so "Do Last Command" runs it again.
    void doLastCommandRepeatsAUVCommand()
    {
        UVScene s;
        KZMeshNode *mesh = s.add(familyGrid());
        selectUVs(mesh, {{0, 0}});
        const int steps = s.steps();
        s.run("UVComFlipUV");
        // The flip mirrors at u = 0.5, taking 0 to 1. Mirroring at the centre of the selection
        // would leave this single corner where it was.
        QCOMPARE(mesh->faceAt(0)->uvs[0].x, 1.0f);
        s.run("ComDoLastCommand");
        QCOMPARE(mesh->faceAt(0)->uvs[0].x, 0.0f);
        // The repeat makes a step of its own under the flip's title, and the corner must still be
        // selected after the first flip for the second to take u from 1 back to 0.
        QCOMPARE(s.steps(), steps + 2);
        QCOMPARE(s.lastStep(), QStringLiteral("Flip UVs U"));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included after the
// declaration; Qt Test finds the slots through that meta-object.
KZ_TEST(tst_KZUVCommandFamily)
#include "tst_kzuvcommandfamily.moc"
