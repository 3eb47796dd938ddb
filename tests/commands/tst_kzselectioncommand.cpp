#include "kztest.h"

#include "kzmaterialfixture.h"
#include "kzscripteddialogs.h"
#include "kzselectionfixture.h"

#include "commands/kzselcomcontainer.h"
#include "commands/kzselectioncommand.h"
#include "scene/kzsettings.h"

#include <QMenu>
#include <QUndoStack>

using namespace kzscene;
using namespace kzselfix;

namespace {

// The commands of the family that are built, with the notice each gives without a selection.
const char *const builtCommands[][2] = {
    {"SelComAlignVertex", "Vertex Selection not found."},
    {"SelComSeparateVertex", "Vertex Selection not found."},
    {"SelComMergeVertex", "Vertex Selection not found."},
    {"SelComMergeSamePosVertex", "Vertex Selection not found."},
    {"SelComSymmetrizingVertex", "Vertex Selection not found."},
    {"SelComEdgeExtrude", "Edge Selection not found."},
    {"SelComSeparateEdge", "Edge Selection not found."},
    {"SelComFillHole", "Edge Selection not found."},
    {"SelComSmoothEdge", "Edge Selection not found."},
    {"SelComHideFace", "Face Selection not found."},
    {"SelComTriangulate", "Face Selection not found."},
    {"SelComRotateFace", "Face Selection not found."},
    {"SelComAssignShader", "Shader Selection not found."},
    {"SelComReverseFace", "Face Selection not found."},
};

// A quad (0, 1, 2, 3) and a triangle (1, 4, 2) beside it.
std::unique_ptr<KZMeshNode> quadAndTriangle()
{
    auto mesh = kzmesh::quad();
    mesh->appendVertex({0.5f, 2.0f, 0.0f});
    kzmesh::addFace(*mesh, {1, 4, 2});
    return mesh;
}

QVector<qint32> corners(const KZMeshNode *mesh, int f)
{
    const KZFace *face = mesh->faceAt(f);
    return QVector<qint32>(face->vertexIndices, face->vertexIndices + face->cornerCount);
}

} // namespace

class tst_KZSelectionCommand : public QObject
{
    Q_OBJECT

private slots:
    // The menu: the container's commands follow the clipboard group in three groups, then the
    // submenu; every command is in the application's list and the container's, in menu order.
    void menuLayout()
    {
        Document doc;
        auto *menu = doc.window->findChild<QMenu *>(QStringLiteral("menuSelection"));
        QVERIFY(menu);
        auto *container = menu->findChild<KZSelComContainer *>();
        QVERIFY(container);
        const QList<QAction *> commands = container->commands();
        QCOMPARE(commands.size(), 27);

        QList<QAction *> entries = menu->actions();
        const int first = entries.indexOf(commands.first());
        QVERIFY(first > 0);
        entries = entries.mid(first);
        QStringList shape;
        for (QAction *entry : entries)
            shape << (entry->isSeparator() ? QStringLiteral("-") : entry->menu() ? QStringLiteral("menu") : QStringLiteral("x"));
        QCOMPARE(shape.join(QString()), QStringLiteral("xxxxx-xxxxxxxxx-xxxxxxmenu"));
        QMenu *convert = entries.last()->menu();
        QCOMPARE(convert->title(), QStringLiteral("Convert Selection"));
        QCOMPARE(convert->actions(), commands.mid(20));
        for (QAction *command : commands) {
            QVERIFY(doc.settings->commandActions.contains(command));
            QVERIFY(qobject_cast<KZSelectionCommand *>(command));
            QCOMPARE(command->parent(), menu);
        }
        const QPair<const char *, const char *> keys[] = {{"SelComEdgeExtrude", "N"},
                                                          {"SelComLoopSelectEdge", "T"},
                                                          {"SelComMergeVertex", "Shift+J"},
                                                          {"SelComMergeSamePosVertex", "Ctrl+J"}};
        for (const auto &key : keys)
            QCOMPARE(container->findCommand(QLatin1String(key.first))->shortcut(), QKeySequence(QLatin1String(key.second)));
    }

    void nothingToWorkOn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("locked");
        for (const auto &row : builtCommands) {
            QTest::addRow("%s, no mesh", row[0]) << row[0] << row[1] << false;
            QTest::addRow("%s, locked mesh", row[0]) << row[0] << row[1] << true;
        }
    }

    // Without a mesh to work on (none selected, or only a locked one with everything selected) a
    // command gives its notice and leaves the history and the mesh alone.
    void nothingToWorkOn()
    {
        QFETCH(QString, name);
        QFETCH(QString, notice);
        QFETCH(bool, locked);
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::cube());
        if (locked) {
            mesh->setLocked(true);
            for (int i = 0; i < 8; ++i)
                mesh->setVertexFlags(i, KZVertex::Selected);
            for (KZEdge *edge : mesh->edges()) {
                mesh->setEdgeFlags(edge, KZEdge::Selected);
                edge->front = 1;
            }
            for (int f = 0; f < 6; ++f)
                mesh->setFaceFlags(f, KZFace::Selected);
        } else {
            mesh->setSelected(false);
        }
        QVERIFY(locked == mesh->isLocked());
        const QString before = snapshot(mesh);
        const int steps = doc.stack()->count();
        KZScriptedDialogs dialogs;
        command(doc, qPrintable(name))->trigger();
        QCOMPARE(dialogs.asked, QStringList());
        QCOMPARE(doc.stack()->count(), steps);
        QCOMPARE(notices(doc).value(0), notice);
        QCOMPARE(snapshot(mesh), before);
    }

    // Two adjacent selected quads go hidden with their corners and sides deselected, also those
    // they share with visible faces; one undo brings faces and selection back.
    void hideFace()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::grid(2));
        selectFaces(mesh, {0, 1});
        selectVertices(mesh, {0, 1, 4, 8});
        selectEdges(mesh, {{1, 4}, {0, 3}, {4, 5}});
        const QString before = snapshot(mesh);
        QAction *hide = command(doc, "SelComHideFace");
        const int steps = doc.stack()->count();
        hide->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Hide Face"));
        QVERIFY(mesh->faceAt(0)->flags & KZFace::Hidden);
        QVERIFY(mesh->faceAt(1)->flags & KZFace::Hidden);
        QVERIFY(!(mesh->faceAt(2)->flags & KZFace::Hidden));
        QVERIFY(!mesh->hasSelection(false, false, true));
        QVERIFY(!mesh->hasSelection(false, true, false));
        // Vertex 8 belongs to no hidden face and keeps its selection.
        QCOMPARE(mesh->vertexAt(8)->flags & KZVertex::Selected, KZVertex::Selected);
        for (int v : {0, 1, 4})
            QVERIFY(!(mesh->vertexAt(v)->flags & KZVertex::Selected));
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    // Only the selected quad is split; a selection of triangles alone is not enough.
    void triangulate()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, quadAndTriangle());
        selectFaces(mesh, {1});
        QAction *triangulate = command(doc, "SelComTriangulate");
        const int steps = doc.stack()->count();
        triangulate->trigger();
        QCOMPARE(doc.stack()->count(), steps);
        QCOMPARE(notices(doc).value(0), QStringLiteral("Face Selection not found."));

        selectFaces(mesh, {0});
        const QString before = snapshot(mesh);
        triangulate->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        QVERIFY(!mesh->faceAt(0));
        QCOMPARE(corners(mesh, 1), QVector<qint32>({1, 4, 2}));
        QCOMPARE(mesh->faceCount(), 4);
        QCOMPARE(corners(mesh, 2), QVector<qint32>({0, 1, 2}));
        QCOMPARE(corners(mesh, 3), QVector<qint32>({2, 3, 0}));
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    // (a, b, c, d) becomes (b, c, d, a); a selected triangle stays as it is.
    void rotateFace()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, quadAndTriangle());
        selectFaces(mesh, {0, 1});
        const QString before = snapshot(mesh);
        command(doc, "SelComRotateFace")->trigger();
        QCOMPARE(corners(mesh, 0), QVector<qint32>({1, 2, 3, 0}));
        QCOMPARE(corners(mesh, 1), QVector<qint32>({1, 4, 2}));
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    // The current material's place in the live list goes to every selected face; one undo restores
    // the former indices. A current material outside the live list is no material to assign.
    void assignShader()
    {
        Document doc;
        QWidget panel;
        for (const char *name : {"A", "B", "C"})
            addMaterial(doc, panel, QLatin1String(name));
        doc.project()->rebuildShaderList();
        KZMeshNode *mesh = addMesh(doc, kzmesh::grid(2));
        mesh->setFaceShaderIndex(1, 1);
        selectFaces(mesh, {0, 1, 3});
        const QString before = snapshot(mesh);
        KZShaderNode *third = doc.project()->shader(2);
        QVERIFY(third);
        doc.solution()->setCurrentShader(third);
        const int steps = doc.stack()->count();
        command(doc, "SelComAssignShader")->trigger();
        QCOMPARE(doc.stack()->count(), steps + 1);
        for (int f : {0, 1, 3})
            QCOMPARE(mesh->faceShaderIndex(f), 2);
        QCOMPARE(mesh->faceShaderIndex(2), -1);
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);

        doc.solution()->setCurrentShader(nullptr);
        command(doc, "SelComAssignShader")->trigger();
        QCOMPARE(notices(doc).value(0), QStringLiteral("Shader Selection not found."));
        QCOMPARE(doc.stack()->count(), steps + 1);
    }

    // A triangle (a, b, c) becomes (a, c, b) with b's UV lock moving along; a quad exchanges its
    // second and fourth corners; a second run restores every face exactly. Line polygons stay.
    void reverseFace()
    {
        Document doc;
        auto made = quadAndTriangle();
        kzmesh::addFace(*made, {0, 3});
        KZMeshNode *mesh = addMesh(doc, std::move(made));
        const zvm::Vector2 uvs[4] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
        mesh->setFaceUVs(0, uvs);
        mesh->setFaceUVs(1, uvs);
        mesh->setCornerFlags(1, 1, KZFace::CornerLocked);
        selectFaces(mesh, {0, 1, 2});
        const QString before = snapshot(mesh);
        QAction *reverse = command(doc, "SelComReverseFace");
        reverse->trigger();
        QCOMPARE(corners(mesh, 1), QVector<qint32>({1, 2, 4}));
        QCOMPARE(mesh->faceAt(1)->cornerFlags[2] & KZFace::CornerLocked, KZFace::CornerLocked);
        QCOMPARE(mesh->faceAt(1)->cornerFlags[1] & KZFace::CornerLocked, 0);
        QCOMPARE(mesh->faceAt(1)->uvs[2], zvm::Vector2(0.0f, 1.0f));
        QCOMPARE(corners(mesh, 0), QVector<qint32>({0, 3, 2, 1}));
        QCOMPARE(corners(mesh, 2), QVector<qint32>({0, 3}));
        reverse->trigger();
        QCOMPARE(snapshot(mesh), before);
        doc.stack()->undo();
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
    }

    // A face edit over a whole mesh is one compact step: one command for the mesh whatever the
    // number of faces (one command per face kept two face records each), exact over undo and redo.
    void wholeMeshFaceEditIsOneCommand_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("reverse") << "SelComReverseFace";
        QTest::newRow("rotate") << "SelComRotateFace";
    }
    void wholeMeshFaceEditIsOneCommand()
    {
        QFETCH(QString, name);
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::grid(20));
        for (int f = 0; f < mesh->faceCount(); ++f)
            mesh->setFaceFlags(f, KZFace::Selected);
        const QString before = snapshot(mesh);
        command(doc, name.toLatin1().constData())->trigger();
        const QString after = snapshot(mesh);
        QVERIFY(after != before);
        const QUndoCommand *step = doc.stack()->command(doc.stack()->count() - 1);
        QCOMPARE(step->childCount(), 1);
        doc.stack()->undo();
        QCOMPARE(snapshot(mesh), before);
        doc.stack()->redo();
        QCOMPARE(snapshot(mesh), after);
    }

    // A command that ran is the one "Do Last Command" repeats.
    void lastCommand()
    {
        Document doc;
        KZMeshNode *mesh = addMesh(doc, kzmesh::quad());
        selectFaces(mesh, {0});
        QAction *rotate = command(doc, "SelComRotateFace");
        rotate->trigger();
        QCOMPARE(doc.solution()->lastCommand(), rotate);
        command(doc, "ComDoLastCommand")->trigger();
        QCOMPARE(corners(mesh, 0), QVector<qint32>({2, 3, 0, 1}));
    }
};

KZ_TEST(tst_KZSelectionCommand)
#include "tst_kzselectioncommand.moc"
