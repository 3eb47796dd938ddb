/*
 * Checks the commands that convert, extend or clear UV selections and pins. Each table row names
 * the flags to set on a two-island grid, the command to run, the flags expected afterwards as one
 * line of text, and the number of undo steps it may add. Rows that add a step are also undone and
 * compared with the state before the command. Further tests cover the notices given when nothing
 * is selected, and a group selection with two meshes in the scene.
 */
#include "kztest.h"
#include "kzuvcommandfixture.h"

#include <QRegularExpression>

using namespace kzuvfix;

namespace {

// A 2 x 2 grid over the unit square whose right column (faces 1 and 3) is moved by 1 in u: two
// UV islands, with the mesh edges 1-4 and 4-7 as their seam. Face f = i + 2 j covers cell (i, j);
// face 0 runs vertices 0, 3, 4, 1, face 1 runs 1, 4, 5, 2, face 2 runs 3, 6, 7, 4, face 3 runs
// 4, 7, 8, 5.
std::unique_ptr<KZMeshNode> twoIslands()
{
    // The shift splits the UVs but leaves the mesh connected: vertex 4 has u = 0.5 on faces 0 and
    // 2 and u = 1.5 on faces 1 and 3. Commands that go by mesh edges or vertices therefore cross
    // the seam, while those that go by UV islands stop at it.
    auto mesh = uvGrid(2, 0.5f);
    for (int f : {1, 3}) {
        for (int c = 0; c < 4; ++c)
            mesh->faceAt(f)->uvs[c].x += 1.0f;
    }
    return mesh;
}

QList<std::pair<int, int>> pairsOf(const QString &text)
{
    QList<std::pair<int, int>> pairs;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Accepts both separators, so "0:1" is read as face and corner and "1-4" as the two
        // vertices of an edge.
        const QStringList parts = item.split(QRegularExpression(QStringLiteral("[:-]")));
        pairs.append({parts.value(0).toInt(), parts.value(1).toInt()});
    }
    return pairs;
}

QList<int> numbersOf(const QString &text)
{
    QList<int> numbers;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        numbers << item.toInt();
    return numbers;
}

// The flags the commands change: UV-selected and pinned corners, selected faces and edges.
QString flagsOf(const KZMeshNode *mesh)
{
    // Vertex selection and hidden faces are not part of the text, so a row that sets them shows
    // only their effect on the four lists.
    QStringList uv, pin, faces, edges;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < face->cornerCount; ++c) {
            if (face->cornerFlags[c] & KZFace::CornerSelected)
                uv << QStringLiteral("%1:%2").arg(f).arg(c);
            if (face->cornerFlags[c] & KZFace::CornerLocked)
                pin << QStringLiteral("%1:%2").arg(f).arg(c);
        }
        if (face->flags & KZFace::Selected)
            faces << QString::number(f);
    }
    for (const KZEdge *edge : mesh->edges()) {
        if (edge->flags & KZEdge::Selected)
            edges << QStringLiteral("%1-%2").arg(edge->lower).arg(edge->higher);
    }
    // Corners and faces are gathered in index order; sorting makes the edge list independent of
    // the order in which the mesh stores its edges. Vertex numbers here are single digits, so text
    // order is also number order.
    edges.sort();
    return QStringLiteral("uv[%1] pin[%2] face[%3] edge[%4]")
        .arg(uv.join(QLatin1Char(' ')), pin.join(QLatin1Char(' ')), faces.join(QLatin1Char(' ')),
             edges.join(QLatin1Char(' ')));
}

} // namespace

// The selection and pin commands of the UV menu, one row per case, each on the two-island grid.
class tst_KZUVSelectCommands : public QObject
{
    Q_OBJECT
private slots:
    void flagsFollowTheCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("uv");      // UV-selected corners before, "face:corner"
        QTest::addColumn<QString>("pin");     // pinned corners before
        QTest::addColumn<QString>("faces");   // selected faces before
        QTest::addColumn<QString>("hidden");  // hidden faces
        QTest::addColumn<QString>("edges");   // selected edges before, "a-b"
        QTest::addColumn<QString>("vertices");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("newSteps");

        QTest::newRow("select all") << "UVComSelectAllUV" << "0:1" << "" << "" << "" << "" << ""
            << "uv[0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3 3:0 3:1 3:2 3:3] pin[] face[] edge[]" << 1;
        // Clearing the UV selection must leave the pin on 3:2, although that corner was selected
        // too.
        QTest::newRow("unselect all") << "UVComUnSelectAllUV" << "0:1 3:2" << "3:2" << "" << "" << "" << ""
            << "uv[] pin[3:2] face[] edge[]" << 1;
        // A face is taken only when all its corners are selected: face 1 has three of four and is
        // left out. Face 2 has all four but is hidden, which leaves face 0.
        QTest::newRow("uv to poly, hidden face never")
            << "UVComSelUV2Poly" << "0:0 0:1 0:2 0:3 1:0 1:1 1:2 2:0 2:1 2:2 2:3"
            << "" << "" << "2" << "" << ""
            << "uv[0:0 0:1 0:2 0:3 1:0 1:1 1:2 2:0 2:1 2:2 2:3] pin[] face[0] edge[]" << 1;
        QTest::newRow("poly to uv") << "UVComSelPoly2UV" << "" << "" << "3" << "" << "" << ""
            << "uv[3:0 3:1 3:2 3:3] pin[] face[3] edge[]" << 1;
        // Without a selected face the command adds no step and keeps the UV selection that was
        // there.
        QTest::newRow("poly to uv without faces") << "UVComSelPoly2UV" << "0:0" << "" << "" << "" << "" << ""
            << "uv[0:0] pin[] face[] edge[]" << 0;
        // Edge 1-4 is corners 3 and 2 of face 0 and corners 0 and 1 of face 1, so both UV copies
        // of the seam are selected.
        QTest::newRow("seam edge to uv, both sides") << "UVComSelEdge2UV" << "" << "" << "" << "" << "1-4" << ""
            << "uv[0:2 0:3 1:0 1:1] pin[] face[] edge[1-4]" << 1;
        QTest::newRow("edge to uv without edges") << "UVComSelEdge2UV" << "" << "" << "" << "" << "" << ""
            << "uv[] pin[] face[] edge[]" << 0;
        // Vertex 4 is the centre, one corner of each face, so the selection spans both islands.
        QTest::newRow("vertex to uv") << "UVComSelVert2UV" << "" << "" << "" << "" << "" << "4"
            << "uv[0:2 1:1 2:3 3:0] pin[] face[] edge[]" << 1;
        QTest::newRow("vertex to uv without vertices") << "UVComSelVert2UV" << "" << "" << "" << "" << "" << ""
            << "uv[] pin[] face[] edge[]" << 0;
        // Corners 0 and 1 of face 0 are vertices 0 and 3, hence edge 0-3.
        QTest::newRow("uv to edge") << "UVComSelUV2Edge" << "0:0 0:1" << "" << "" << "" << "" << ""
            << "uv[0:0 0:1] pin[] face[] edge[0-3]" << 1;
        // The result would equal the present state, so no undo step may appear.
        QTest::newRow("uv to edge, edges selected already") << "UVComSelUV2Edge" << "0:0 0:1" << "" << ""
            << "" << "0-3" << "" << "uv[0:0 0:1] pin[] face[] edge[0-3]" << 0;
        // The selection spreads from face 1 to face 3 across edge 4-5, where their UVs agree, and
        // stops at the seam.
        QTest::newRow("group of the right island") << "UVComGroupSelect" << "1:2" << "" << "" << "" << "" << ""
            << "uv[1:0 1:1 1:2 1:3 3:0 3:1 3:2 3:3] pin[] face[] edge[]" << 1;
        QTest::newRow("group of the left island") << "UVComGroupSelect" << "2:0" << "" << "" << "" << "" << ""
            << "uv[0:0 0:1 0:2 0:3 2:0 2:1 2:2 2:3] pin[] face[] edge[]" << 1;
        QTest::newRow("pinned") << "UVComPinnedUV" << "0:0 0:1" << "0:1" << "" << "" << "" << ""
            << "uv[0:0 0:1] pin[0:0 0:1] face[] edge[]" << 1;
        // Only selected corners lose their pin; 0:2 is not selected and keeps it.
        QTest::newRow("unpinned") << "UVComUnPinnedUV" << "0:0 0:1" << "0:0 0:1 0:2" << "" << "" << "" << ""
            << "uv[0:0 0:1] pin[0:2] face[] edge[]" << 1;
        // Each selected corner flips on its own: 0:0 gains a pin, 0:1 loses it, and the unselected
        // 0:2 is untouched.
        QTest::newRow("toggle pinned, mixed") << "UVComTogglePinnedUV" << "0:0 0:1" << "0:1 0:2" << "" << "" << ""
            << "" << "uv[0:0 0:1] pin[0:0 0:2] face[] edge[]" << 1;
        // The selection plays no part here: 3:2 is unpinned without being selected.
        QTest::newRow("unpinned all, selected or not") << "UVComUnPinnedUVAll" << "0:0" << "0:0 3:2" << "" << ""
            << "" << "" << "uv[0:0] pin[] face[] edge[]" << 1;
        QTest::newRow("unpinned all, nothing pinned") << "UVComUnPinnedUVAll" << "0:0" << "" << "" << "" << ""
            << "" << "uv[0:0] pin[] face[] edge[]" << 0;
    }
    void flagsFollowTheCommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, uv);
        QFETCH(QString, pin);
        QFETCH(QString, faces);
        QFETCH(QString, hidden);
        QFETCH(QString, edges);
        QFETCH(QString, vertices);
        QFETCH(QString, expected);
        QFETCH(int, newSteps);
        UVScene s;
        KZMeshNode *mesh = s.add(twoIslands());
        for (const auto &fc : pairsOf(uv))
            mesh->setCornerFlags(fc.first, fc.second, KZFace::CornerSelected);
        for (const auto &fc : pairsOf(pin))
            mesh->setCornerFlags(fc.first, fc.second, KZFace::CornerLocked);
        for (int f : numbersOf(faces))
            mesh->setFaceFlags(f, KZFace::Selected);
        for (int f : numbersOf(hidden))
            mesh->setFaceFlags(f, KZFace::Hidden);
        for (const auto &ab : pairsOf(edges))
            mesh->setEdgeFlags(mesh->findEdge(ab.first, ab.second), KZEdge::Selected);
        for (int v : numbersOf(vertices))
            mesh->setVertexFlags(v, KZVertex::Selected);
        const QString before = kzselfix::snapshot(mesh);
        const QString flagsBefore = flagsOf(mesh);
        // Counted after the flags are set, so the setup cannot be mistaken for the command's own
        // step.
        const int steps = s.steps();

        s.run(qPrintable(command));
        QCOMPARE(flagsOf(mesh), expected);
        QCOMPARE(s.steps(), steps + newSteps);
        // Where no step was added, an undo would not belong to this command, so the check is
        // limited to rows that add one.
        if (newSteps) {
            s.undo();
            QCOMPARE(flagsOf(mesh), flagsBefore);
            QCOMPARE(kzselfix::snapshot(mesh), before);
        }
    }

    // The guard messages of the conversions.
    void conversionNotices_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("notice");
        QTest::newRow("uv to poly") << "UVComSelUV2Poly" << "UV Selection not found.";
        QTest::newRow("poly to uv") << "UVComSelPoly2UV" << "Face Selection not found.";
        QTest::newRow("edge to uv") << "UVComSelEdge2UV" << "Edge Selection not found.";
        QTest::newRow("vertex to uv") << "UVComSelVert2UV" << "Vertex Selection not found.";
        QTest::newRow("uv to edge") << "UVComSelUV2Edge" << "UV Selection not found.";
        QTest::newRow("group") << "UVComGroupSelect" << "UV Selection not found.";
        QTest::newRow("pinned") << "UVComPinnedUV" << "UV Selection not found.";
        // An empty column means no notice is expected: this command does not depend on a
        // selection, and having nothing to unpin passes silently.
        QTest::newRow("unpinned all") << "UVComUnPinnedUVAll" << "";
    }
    void conversionNotices()
    {
        QFETCH(QString, command);
        QFETCH(QString, notice);
        UVScene s;
        s.add(twoIslands());
        s.run(qPrintable(command));
        // Nothing is selected in the scene, so the guard is what answers. value(0) yields a null
        // string when no notice was given, which is what an empty column is compared with.
        QCOMPARE(s.notices().value(0), notice.isEmpty() ? QString() : notice);
    }

    // "Select Group" stays on the mesh that holds the selected corner.
    void groupSelectStaysOnItsMesh()
    {
        UVScene s;
        KZMeshNode *first = s.add(twoIslands(), QStringLiteral("First"));
        // Both meshes have the same UVs, so a search by UV position alone would also find the left
        // island of this one.
        KZMeshNode *second = s.add(twoIslands(), QStringLiteral("Second"));
        first->setSelected(true);
        first->setCornerFlags(0, 0, KZFace::CornerSelected);
        s.run("UVComGroupSelect");
        QCOMPARE(flagsOf(first), QStringLiteral("uv[0:0 0:1 0:2 0:3 2:0 2:1 2:2 2:3] pin[] face[] edge[]"));
        QCOMPARE(flagsOf(second), QStringLiteral("uv[] pin[] face[] edge[]"));
    }
};

KZ_TEST(tst_KZUVSelectCommands)
#include "tst_kzuvselectcommands.moc"
