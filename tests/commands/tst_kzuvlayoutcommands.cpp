/*
 * Drives the UV layout commands from a data table: text columns are parsed into corners, written
 * to a fresh grid as UVs and selection flags, and the named command is run once. The resulting UVs
 * are compared corner by corner, then one undo has to bring the mesh back to the snapshot taken
 * just before the run. A separate test flips corners on two meshes with a single command.
 */
#include "kztest.h"
#include "kzuvcommandfixture.h"

#include <QRegularExpression>

#include <cmath>

using namespace kzuvfix;

namespace {

// "f:c=u,v" items.
struct LayoutCorner
{
    int face;
    int corner;
    Vector2 uv;
};

QList<LayoutCorner> cornersOf(const QString &text)
{
    QList<LayoutCorner> corners;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Missing parts read as 0, so the same parser serves the "f:c" lists: "0:2" gives face 0,
        // corner 2 and an unused uv of (0, 0).
        const QStringList p = item.split(QRegularExpression(QStringLiteral("[:=,]")));
        corners.append({p.value(0).toInt(), p.value(1).toInt(), Vector2(p.value(2).toFloat(), p.value(3).toFloat())});
    }
    return corners;
}

} // namespace

// The layout edits of the UV menu with hand-worked numbers, on a 2 x 2 grid over the unit square
// (face f = i + 2 j covers cell (i, j); corner 2 of face 0, 1 of face 1, 3 of face 2 and 0 of
// face 3 share the centre (0.5, 0.5)).
class tst_KZUVLayoutCommands : public QObject
{
    Q_OBJECT
private slots:
    void selectedUVsMove_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("uvs");       // UVs set before, "f:c=u,v"
        QTest::addColumn<QString>("selected");  // UV-selected corners, "f:c"
        QTest::addColumn<QString>("expected");  // UVs after, "f:c=u,v"
        QTest::addColumn<int>("children");      // commands in the macro; -1 not checked

        // The axis with the smaller extent collapses to its middle: u spans 0.6 and v only 0.1, so
        // v becomes (0.5 + 0.6) / 2 = 0.55.
        QTest::newRow("align, wider than tall") << "UVComAlignUV" << "0:0=0.2,0.5 0:2=0.8,0.6" << "0:0 0:2"
                                                << "0:0=0.2,0.55 0:2=0.8,0.55" << 2;
        QTest::newRow("align, taller than wide") << "UVComAlignUV" << "0:0=0.5,0.2 0:2=0.6,0.8" << "0:0 0:2"
                                                 << "0:0=0.55,0.2 0:2=0.55,0.8" << 2;
        // The outer u values 0.2 and 0.8 stay and the one between moves to 0.5; v is levelled to
        // 0.5.
        QTest::newRow("evenly align") << "UVComEvenlyAlignUV" << "0:0=0.2,0.5 0:1=0.3,0.52 0:2=0.8,0.48"
                                      << "0:0 0:1 0:2" << "0:0=0.2,0.5 0:1=0.5,0.5 0:2=0.8,0.5" << -1;
        // 0:1 and 1:0 count as one position, giving three stops 0.1, 0.5, 0.9; counted apart they
        // would be split.
        QTest::newRow("evenly align, shared UV stays shared")
            << "UVComEvenlyAlignUV" << "0:0=0.1,0.5 0:1=0.4,0.5 1:0=0.4,0.5 0:2=0.9,0.5" << "0:0 0:1 1:0 0:2"
            << "0:0=0.1,0.5 0:1=0.5,0.5 1:0=0.5,0.5 0:2=0.9,0.5" << -1;
        // With no extent there is nothing to space out, so no corner command is expected.
        QTest::newRow("evenly align, one position") << "UVComEvenlyAlignUV" << "0:0=0.3,0.3 0:1=0.3,0.3 1:0=0.3,0.3"
                                                    << "0:0 0:1 1:0" << "0:0=0.3,0.3 0:1=0.3,0.3 1:0=0.3,0.3" << 0;
        QTest::newRow("flip u") << "UVComFlipUV" << "0:0=0.25,0.1 3:2=0.9,0.7" << "0:0 3:2"
                                << "0:0=0.75,0.1 3:2=0.1,0.7" << 2;
        QTest::newRow("flip v") << "UVComFlipUVsV" << "0:0=0.25,0.1" << "0:0" << "0:0=0.25,0.9" << 1;
        QTest::newRow("merge") << "UVComMerge" << "0:0=0,0 0:2=1,1" << "0:0 0:2" << "0:0=0.5,0.5 0:2=0.5,0.5" << 2;
        QTest::newRow("merge, one point already") << "UVComMerge" << "" << "0:2 1:1 2:3" << "0:2=0.5,0.5 1:1=0.5,0.5"
                                                  << 0;
        // 1:1 joins 0:2 at the shared vertex; 3:0 sits there too but is not selected, so it stays
        // at 0.7.
        QTest::newRow("stitch, seam vertex") << "UVComPatch" << "1:1=0.7,0.5 3:0=0.7,0.5" << "0:2 1:1"
                                             << "0:2=0.5,0.5 1:1=0.5,0.5 3:0=0.7,0.5" << 1;
        QTest::newRow("stitch, lone corner") << "UVComPatch" << "1:1=0.7,0.5 3:0=0.7,0.5" << "1:1"
                                             << "0:2=0.5,0.5 1:1=0.7,0.5" << 0;
        // Corners sharing one UV part by 0.05 per axis, each towards its own cell: 0:2 goes down
        // and left, 3:0 up and right.
        QTest::newRow("devide, four quads") << "UVComDevide" << "" << "0:2 1:1 2:3 3:0"
                                            << "0:2=0.45,0.45 1:1=0.55,0.45 2:3=0.45,0.55 3:0=0.55,0.55" << 4;
        QTest::newRow("devide, distinct UVs") << "UVComDevide" << "" << "0:0 3:2 1:1" << "0:0=0,0 3:2=1,1 1:1=0.5,0.5"
                                              << 0;
    }
    void selectedUVsMove()
    {
        QFETCH(QString, command);
        QFETCH(QString, uvs);
        QFETCH(QString, selected);
        QFETCH(QString, expected);
        QFETCH(int, children);
        UVScene s;
        KZMeshNode *mesh = s.add(uvGrid(2, 0.5f));
        for (const LayoutCorner &c : cornersOf(uvs))
            setUV(mesh, c.face, c.corner, c.uv.x, c.uv.y);
        for (const LayoutCorner &c : cornersOf(selected + QStringLiteral(" ")))
            mesh->setCornerFlags(c.face, c.corner, KZFace::CornerSelected);
        // Taken after the setup, so undo must restore the prepared UVs and flags, not the plain
        // grid.
        const QString before = kzselfix::snapshot(mesh);
        const int steps = s.steps();
        s.run(qPrintable(command));
        // One step is required even in the rows whose macro holds 0 commands.
        QCOMPARE(s.steps(), steps + 1);
        for (const LayoutCorner &c : cornersOf(expected)) {
            const Vector2 uv = mesh->faceAt(c.face)->uvs[c.corner];
            QVERIFY2((uv - c.uv).length() < 1e-5f,
                     qPrintable(QStringLiteral("%1:%2 at %3, %4").arg(c.face).arg(c.corner).arg(uv.x).arg(uv.y)));
        }
        // The expected list names only some corners; this covers the rest, where a division by a
        // zero extent would show up as NaN or infinity.
        for (const KZFace *face : mesh->faces()) {
            for (int c = 0; c < 4; ++c)
                QVERIFY(std::isfinite(face->uvs[c].x) && std::isfinite(face->uvs[c].y));
        }
        if (children >= 0)
            QCOMPARE(s.lastStepSize(), children);
        s.undo();
        QCOMPARE(kzselfix::snapshot(mesh), before);
    }

    // "Flip UVs U" mirrors about u = 0.5, not about the selection, on every selected mesh.
    void flipSpansMeshes()
    {
        UVScene s;
        KZMeshNode *a = s.add(uvGrid(2, 0.5f), QStringLiteral("A"));
        KZMeshNode *b = s.add(uvGrid(2, 0.5f), QStringLiteral("B"));
        a->setSelected(true);
        setUV(a, 0, 0, 0.25f, 0.0f);
        // 1 - 2.0 = -1.0, so the result may leave the unit square; a mirror about the middle of
        // the selection would give other values.
        setUV(b, 3, 2, 2.0f, 1.0f);
        selectUVs(a, {{0, 0}});
        selectUVs(b, {{3, 2}});
        s.run("UVComFlipUV");
        QCOMPARE(a->faceAt(0)->uvs[0], Vector2(0.75f, 0.0f));
        QCOMPARE(b->faceAt(3)->uvs[2], Vector2(-1.0f, 1.0f));
    }
};

KZ_TEST(tst_KZUVLayoutCommands)
#include "tst_kzuvlayoutcommands.moc"
