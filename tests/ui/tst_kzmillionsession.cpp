#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzproject.h"
#include "ui/kznodewidget.h"
#include "ui/kztreewidget.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUndoStack>

#include <functional>

using namespace kzsession;

namespace {

// The grid side of the session: KZ_SESSION_GRID when set (1000 for the million-face run), else a
// size that keeps the suite quick.
int millionSessionGrid()
{
    const int n = qEnvironmentVariableIntValue("KZ_SESSION_GRID");
    return n >= 2 ? n : 300;
}

// An n x n quad grid with UVs as an OBJ file.
bool millionSessionWriteGrid(const QString &path, int n)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    text.reserve(1 << 20);
    auto flush = [&] {
        if (text.size() > (1 << 20) - 256) {
            file.write(text);
            text.clear();
        }
    };
    text += "o Grid\n";
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            text += "v " + QByteArray::number(i) + ' ' + QByteArray::number(j) + " 0\n";
            flush();
        }
    }
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            text += "vt " + QByteArray::number(double(i) / n) + ' ' + QByteArray::number(double(j) / n) + '\n';
            flush();
        }
    }
    const int row = n + 1;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int c[4] = {1 + i + j * row, 2 + i + j * row, 2 + i + (j + 1) * row, 1 + i + (j + 1) * row};
            text += 'f';
            for (int k : c)
                text += ' ' + QByteArray::number(k) + '/' + QByteArray::number(k);
            text += '\n';
            flush();
        }
    }
    file.write(text);
    return file.error() == QFileDevice::NoError;
}

// Selected vertices, edges and faces of the mesh.
qint64 millionSessionSelected(const KZMeshNode *mesh)
{
    qint64 count = 0;
    for (const KZVertex *vertex : mesh->vertices())
        count += vertex && (vertex->flags & KZVertex::Selected) ? 1 : 0;
    for (const KZFace *face : mesh->faces())
        count += face && (face->flags & KZFace::Selected) ? 1 : 0;
    for (const KZEdge *edge : mesh->edges())
        count += (edge->flags & KZEdge::Selected) ? 1 : 0;
    return count;
}

} // namespace

// The whole-file and whole-mesh steps on a large grid, as a user runs them through the real main
// window on an X server: File > Import > .obj brings in an n x n quad grid, Edit > Select All and
// Unselect All change every element of it, File > Save As writes the native file, File > New
// empties the document and File > Open reads the file back. Each step's wall clock, with the frame
// drawn after it, is printed (the figures belong to a run at 1000 x 1000; nothing here holds a
// time to a bound).
class tst_KZMillionSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void importSelectSaveNewOpen()
    {
        const int n = millionSessionGrid();
        QTemporaryDir dir;
        const QString obj = dir.filePath(QStringLiteral("grid.obj"));
        const QString kzm = dir.filePath(QStringLiteral("grid.kzm"));
        QVERIFY(millionSessionWriteGrid(obj, n));
        KZScriptedDialogs dialogs;
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        KZProject *project = KZProject::instance();
        KZOpenGLWidget *view = window.viewBox()->container()->mainView();
        QVERIFY(view && view->camera());
        const QMenu *fileMenu = window.findChild<QMenu *>(QStringLiteral("menuFile"));
        const QMenu *importMenu = window.findChild<QMenu *>(QStringLiteral("menuImport"));
        const QMenu *editMenu = window.findChild<QMenu *>(QStringLiteral("menuEdit"));
        QVERIFY(fileMenu && importMenu && editMenu);

        // Runs the entry and draws the frame after it; prints both times.
        auto step = [&](const char *name, QAction *action) {
            QElapsedTimer timer;
            timer.start();
            action->trigger();
            const qint64 command = timer.elapsed();
            solution->updateViews(31);
            view->grabFramebuffer();
            const qint64 total = timer.elapsed();
            qInfo("%d x %d grid, %s: %lld ms (command %lld ms, frame after it %lld ms)", n, n, name, total,
                  command, total - command);
        };
        const qint64 faces = qint64(n) * n;
        const qint64 elements = qint64(n + 1) * (n + 1) + faces + 2 * qint64(n) * (n + 1);

        // Import.
        QAction *importObj = entry(importMenu, QStringLiteral(".obj"));
        QVERIFY(importObj && importObj->isEnabled());
        dialogs.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        dialogs.fileNames = QStringList(obj);
        step("import", importObj);
        QCOMPARE(dialogs.asked, (QStringList{"dialog: OBJ File I/O", "open: Import File"}));
        QCOMPARE(project->meshes().size(), 1);
        KZMeshNode *mesh = project->meshes().first();
        QCOMPARE(qint64(mesh->faceCount()), faces);

        // The mesh picked in the node tree, as the user clicks its row.
        KZTreeWidget *tree = window.nodeWidget()->tree();
        QVERIFY(mesh->item());
        tree->scrollToItem(mesh->item());
        const QRect row = tree->visualItemRect(mesh->item());
        const QPoint at(tree->header()->sectionViewportPosition(0) + tree->columnWidth(0) / 2, row.center().y());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_VERIFY(mesh->isSelected());

        // Select All and Unselect All: one step each, every element of the grid.
        QAction *selectAll = entry(editMenu, QStringLiteral("Select All"));
        QAction *unselectAll = entry(editMenu, QStringLiteral("Unselect All"));
        QVERIFY(selectAll && selectAll->isEnabled() && unselectAll && unselectAll->isEnabled());
        const int steps = window.undoStack()->count();
        step("Select All", selectAll);
        QCOMPARE(millionSessionSelected(mesh), elements);
        step("Unselect All", unselectAll);
        QCOMPARE(millionSessionSelected(mesh), qint64(0));
        QCOMPARE(window.undoStack()->count(), steps + 2);
        QCOMPARE(window.undoStack()->undoText(), QStringLiteral("UnSelectAll"));

        // Save As, New, Open.
        dialogs.asked.clear();
        dialogs.fileNames = QStringList(kzm);
        step("Save as", entry(fileMenu, QStringLiteral("Save as")));
        QCOMPARE(dialogs.asked, QStringList{"save: Save File"});
        QVERIFY(QFile::exists(kzm));
        QVERIFY(!solution->isModified());
        dialogs.asked.clear();
        step("New", entry(fileMenu, QStringLiteral("New")));
        QVERIFY(dialogs.asked.isEmpty());  // saved: no prompt
        QVERIFY(project->meshes().isEmpty());
        dialogs.fileNames = QStringList(kzm);
        step("Open", entry(fileMenu, QStringLiteral("Open")));
        QCOMPARE(dialogs.asked, QStringList{"open: Open File"});
        QCOMPARE(project->meshes().size(), 1);
        KZMeshNode *opened = project->meshes().first();
        QCOMPARE(qint64(opened->faceCount()), faces);
        QCOMPARE(qint64(opened->vertexCount()), qint64(n + 1) * (n + 1));
        QCOMPARE(millionSessionSelected(opened), qint64(0));
        QCOMPARE(solution->fileName(), kzm);
    }
};

KZ_TEST(tst_KZMillionSession)
#include "tst_kzmillionsession.moc"
