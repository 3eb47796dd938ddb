#include "kztest.h"

#include "kznear.h"
#include "kzscripteddialogs.h"
#include "kzselectionfixture.h"

#include "commands/kzvertexcommands.h"
#include "widgets/kzalignvertexdialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>

#include <cfloat>
#include <cmath>

using namespace kzscene;
using namespace kzselfix;
using zvm::Vector3;

namespace {

// A quad spanning x 0..4, y 1..1.5, z -2..2, and a loose vertex 4.
std::unique_ptr<KZMeshNode> alignQuad()
{
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->appendVertex({0.0f, 1.0f, -2.0f});
    mesh->appendVertex({0.0f, 1.1f, 2.0f});
    mesh->appendVertex({4.0f, 1.5f, 2.0f});
    mesh->appendVertex({4.0f, 1.2f, -2.0f});
    mesh->appendVertex({9.0f, 9.0f, 9.0f});
    kzmesh::addFace(*mesh, {0, 1, 2, 3});
    return mesh;
}

QString buttonText(QDialog &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QLatin1String(name))->text();
}

bool checked(QDialog &dialog, const char *name)
{
    return dialog.findChild<QCheckBox *>(QLatin1String(name))->isChecked();
}

double spin(QDialog &dialog, const char *name)
{
    return dialog.findChild<QDoubleSpinBox *>(QLatin1String(name))->value();
}

// The pairs of the plain rule: each vertex still there takes in every other one still there
// within the threshold, in index order.
QVector<QPair<int, int>> plainMerges(const KZMeshNode &mesh)
{
    QVector<int> s;
    for (int i = 0; i < mesh.vertexCount(); ++i)
        if (mesh.vertexAt(i) && (mesh.vertexAt(i)->flags & KZVertex::Selected))
            s << i;
    QVector<bool> gone(mesh.vertexCount(), false);
    QVector<QPair<int, int>> pairs;
    for (int v : s) {
        if (gone[v])
            continue;
        for (int w : s) {
            if (w == v || gone[w])
                continue;
            if ((mesh.vertexPosition(w) - mesh.vertexPosition(v)).lengthSquared() < FLT_EPSILON) {
                gone[w] = true;
                pairs << qMakePair(w, v);
            }
        }
    }
    return pairs;
}

} // namespace

class tst_KZVertexCommands : public QObject
{
    Q_OBJECT

private slots:
    // World: only Y (the smallest extent) is checked and proposed at its middle; accepting moves
    // the corners of the selected face, not the selected loose vertex. One undo restores.
    void alignWorld()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, alignQuad());
        selectFaces(mesh, {0});
        selectVertices(mesh, {4});
        const QString before = snapshot(mesh);
        KZScriptedDialogs dialogs;
        QStringList seen;
        dialogs.onExec = [&seen](QDialog &dialog) {
            seen << buttonText(dialog, "btn_minX") + " " + buttonText(dialog, "btn_maxX") + " "
                        + buttonText(dialog, "btn_minY") + " " + buttonText(dialog, "btn_maxY") + " "
                        + buttonText(dialog, "btn_minZ") + " " + buttonText(dialog, "btn_maxZ");
            seen << QStringLiteral("%1%2%3 %4").arg(checked(dialog, "chk_X")).arg(checked(dialog, "chk_Y"))
                        .arg(checked(dialog, "chk_Z")).arg(spin(dialog, "spin_Y"));
            return int(QDialog::Accepted);
        };
        const int steps = doc.stack()->count();
        command(doc, "SelComAlignVertex")->trigger();
        QCOMPARE(seen, QStringList({"0.00 4.00 1.00 1.50 -2.00 2.00", "010 1.25"}));
        QCOMPARE(doc.stack()->count(), steps + 1);
        for (int v = 0; v < 4; ++v)
            QCOMPARE(mesh->vertexPosition(v).y, 1.25f);
        QCOMPARE(mesh->vertexPosition(0).x, 0.0f);
        QCOMPARE(mesh->vertexPosition(4), Vector3(9.0f, 9.0f, 9.0f));
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    // Switching to Local refills the dialog in the node's frame (turned a quarter about Z, so the
    // world's Y is the frame's X); accepting aligns in that frame, and the next run opens on
    // Local. A cancelled dialog changes nothing.
    void alignLocal()
    {
        Document doc;
        auto made = alignQuad();
        const Vector3 t(0.0f, 10.0f, 0.0f);
        const float h = std::sqrt(0.5f);
        const zvm::Quaternion turn(h, 0.0f, 0.0f, h);
        for (int v = 0; v < 5; ++v)
            made->setVertexPosition(v, made->vertexPosition(v) + t);
        KZMeshNode *mesh = addMesh(doc, std::move(made));
        mesh->setTranslation(t);
        mesh->setRotation(turn);
        // The ends of the selected edges are aligned; the command asks for a selected vertex,
        // which the loose one is.
        selectEdges(mesh, {{0, 1}, {2, 3}});
        selectVertices(mesh, {4});
        KZScriptedDialogs dialogs;
        QStringList seen;
        dialogs.onExec = [&seen](QDialog &dialog) {
            auto axes = [&dialog] {
                return QStringLiteral("%1%2%3").arg(checked(dialog, "chk_X")).arg(checked(dialog, "chk_Y")).arg(checked(dialog, "chk_Z"));
            };
            seen << QStringLiteral("%1 %2 %3").arg(dialog.findChild<QRadioButton *>("radio_world")->isChecked()).arg(axes()).arg(spin(dialog, "spin_Y"));
            dialog.findChild<QRadioButton *>("radio_local")->click();
            seen << QStringLiteral("%1 %2 %3 %4").arg(buttonText(dialog, "btn_minX"), buttonText(dialog, "btn_maxX"), axes()).arg(spin(dialog, "spin_X"));
            return int(QDialog::Accepted);
        };
        auto *align = qobject_cast<SelComAlignVertex *>(command(doc, "SelComAlignVertex"));
        align->trigger();
        QCOMPARE(seen, QStringList({"1 010 11.25", "1.00 1.50 100 1.25"}));
        QVERIFY(!align->isWorld());
        const float xs[4] = {0.0f, 0.0f, 4.0f, 4.0f};
        for (int v = 0; v < 4; ++v) {
            QVERIFY(kztest::near(mesh->vertexPosition(v).y, 11.25f, 1e-5f));
            QVERIFY(kztest::near(mesh->vertexPosition(v).x, xs[v], 1e-5f));
        }

        bool openedLocal = false;
        dialogs.onExec = [&openedLocal](QDialog &dialog) {
            openedLocal = dialog.findChild<QRadioButton *>("radio_local")->isChecked();
            return int(QDialog::Rejected);
        };
        const int steps = doc.stack()->count();
        align->trigger();
        QVERIFY(openedLocal);
        QCOMPARE(doc.stack()->count(), steps);
    }

    // The selected vertices of a mesh a selected modifier owns are aligned; no other command of
    // the family sees them.
    void alignOwnedMesh()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::quad());
        auto *modifier = doc.insert(mesh, new TestModifier);
        mesh->setSelected(false);
        KZMeshNode *owned = modifier->attachedMesh(0);
        owned->appendVertex({0.0f, 0.0f, 0.0f});
        owned->appendVertex({1.0f, 2.0f, 0.0f});
        owned->appendVertex({2.0f, 0.0f, 1.0f});
        kzmesh::addFace(*owned, {0, 1, 2});
        owned->update(owned->dirty());
        selectVertices(owned, {0, 1, 2});
        KZScriptedDialogs dialogs;
        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };

        command(doc, "SelComMergeVertex")->trigger();
        QCOMPARE(notices(doc).value(0), QStringLiteral("Vertex Selection not found."));
        command(doc, "SelComAlignVertex")->trigger();
        QCOMPARE(notices(doc).value(0), QStringLiteral("Vertex Selection not found."));
        modifier->setSelected(true);
        command(doc, "SelComAlignVertex")->trigger();
        // Z has the smallest extent and is aligned to its middle.
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Align Vertex"));
        QCOMPARE(owned->vertexPosition(1), Vector3(1.0f, 2.0f, 0.5f));
        QCOMPARE(owned->vertexPosition(2), Vector3(2.0f, 0.0f, 0.5f));
    }

    // A vertex shared by four quads becomes four vertices at its place, one per quad, none
    // selected; one undo brings the single vertex back.
    void separateVertex()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::grid(2));
        selectVertices(mesh, {4});
        const QString before = snapshot(mesh);
        command(doc, "SelComSeparateVertex")->trigger();
        QVERIFY(!mesh->vertexAt(4));
        QSet<qint32> corners;
        for (int f = 0; f < 4; ++f) {
            for (int c = 0; c < 4; ++c) {
                const qint32 v = mesh->faceAt(f)->vertexIndices[c];
                QVERIFY(v != 4);
                if (v >= 9) {
                    corners << v;
                    QCOMPARE(mesh->vertexPosition(v), Vector3(1.0f, 1.0f, 0.0f));
                    QCOMPARE(mesh->vertexAt(v)->faces, QVector<qint32>({f}));
                    QVERIFY(!(mesh->vertexAt(v)->flags & KZVertex::Selected));
                }
            }
        }
        QCOMPARE(corners.size(), 4);
        QCOMPARE(countSlots(mesh, true), 12);
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    // Three vertices become the lowest-indexed one, at their centroid.
    void mergeVertex()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::grid(2));
        selectVertices(mesh, {8, 5, 4});
        const QString before = snapshot(mesh);
        const int steps = doc.stack()->count();
        command(doc, "SelComMergeVertex")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QVERIFY(!mesh->vertexAt(5));
        QVERIFY(!mesh->vertexAt(8));
        QVERIFY(kztest::near(mesh->vertexPosition(4), Vector3(5.0f / 3.0f, 4.0f / 3.0f, 0.0f), 1e-6f));
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    void mergeSamePos_data()
    {
        QTest::addColumn<float>("offset");
        QTest::addColumn<bool>("merged");
        QTest::newRow("0.0001 apart") << 0.0001f << true;
        QTest::newRow("0.001 apart") << 0.001f << false;
        QTest::newRow("same place") << 0.0f << true;
    }

    // A second triangle's corner beside a corner of the first merges into it (the lower index,
    // which stays where it is) only within the threshold.
    void mergeSamePos()
    {
        QFETCH(float, offset);
        QFETCH(bool, merged);
        Document doc;
        auto made = kzmesh::triangle();
        made->appendVertex({1.0f + offset, 0.0f, 0.0f});
        made->appendVertex({2.0f, 0.0f, 0.0f});
        made->appendVertex({2.0f, 1.0f, 0.0f});
        kzmesh::addFace(*made, {3, 5, 4});
        KZMeshNode *mesh = addMesh(doc, std::move(made));
        selectVertices(mesh, {0, 1, 2, 3, 4, 5});
        const QString before = snapshot(mesh);
        command(doc, "SelComMergeSamePosVertex")->trigger();
        QCOMPARE(!mesh->vertexAt(3), merged);
        QCOMPARE(mesh->vertexPosition(2), Vector3(1.0f, 0.0f, 0.0f));
        if (merged)
            QCOMPARE(mesh->faceAt(1)->vertexIndices[0], 2);
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    // The grid finds the same merges as comparing every pair, across cell borders and for
    // clusters where closeness is not transitive.
    void mergeSamePosMatchesPairwise()
    {
        KZMeshNode mesh;
        QRandomGenerator random(7);
        const float step = std::sqrt(FLT_EPSILON) * 0.6f;
        for (int i = 0; i < 400; ++i) {
            const Vector3 base(float(random.bounded(6)) * step, float(random.bounded(6)) * step, float(random.bounded(3)) * step);
            mesh.appendVertex(base);
        }
        for (int i = 0; i < mesh.vertexCount(); ++i)
            if (i % 7)
                mesh.setVertexFlags(i, KZVertex::Selected);
        const QVector<QPair<int, int>> pairs = SelComMergeSamePosVertex::merges(mesh);
        QVERIFY(pairs.size() > 100);
        QCOMPARE(pairs, plainMerges(mesh));
    }

    // Both vertices on one side: the notice. Moved and turned away from the origin: the pair
    // ends as mirror images about the node's own plane, each on its side, at the mean distance.
    void symmetrize()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::quad());
        const Vector3 t(5.0f, 2.0f, -3.0f);
        const float h = std::sqrt(0.5f);
        mesh->setTranslation(t);
        mesh->setRotation(zvm::Quaternion(h, 0.0f, h, 0.0f));
        const Vector3 n = Vector3(-1.0f, 0.0f, 0.0f) * mesh->rotation;
        // Local x offsets -0.5 and +0.2 of the node's frame put 0 and 2 on either side.
        auto place = [&](int v, const Vector3 &local) { mesh->setVertexPosition(v, t + local * mesh->rotation); };
        place(0, {-0.5f, 0.1f, 0.3f});
        place(1, {-0.2f, 0.0f, 0.0f});
        place(2, {0.2f, 0.4f, -0.1f});
        selectVertices(mesh, {0, 1});
        QAction *symmetrize = command(doc, "SelComSymmetrizingVertex");
        const int steps = doc.stack()->count();
        symmetrize->trigger();
        QCOMPARE(notices(doc).value(0), QStringLiteral("Vertex Selection not found."));
        QCOMPARE(doc.stack()->count(), steps);

        mesh->clearVertexFlags(1, KZVertex::Selected);
        selectVertices(mesh, {2});
        const QString before = snapshot(mesh);
        symmetrize->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        const Vector3 a = mesh->vertexPosition(0);
        const Vector3 b = mesh->vertexPosition(2);
        const float d = -n.dot(t);
        QVERIFY(kztest::near(n.dot(a) + d, 0.35f, 1e-5f));
        QVERIFY(kztest::near(n.dot(b) + d, -0.35f, 1e-5f));
        // The pair lies on the plane's normal through one point of the plane.
        const Vector3 across = (a - b) - n * n.dot(a - b);
        QVERIFY2(across.length() < 1e-5f, qPrintable(QString::number(double(across.length()))));
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }
};

KZ_TEST(tst_KZVertexCommands)
#include "tst_kzvertexcommands.moc"
