// Adding nodes in bulk: Open of native files of n sibling Null nodes (1,000, 8,000, 100,000) and of
// 10,000 nested ones, and the OBJ import of files of n one-quad objects (1,000, 8,000, 100,000).
// The files are built in a temporary folder (the native ones by the program itself, added in one
// batch and saved). When Blender is found (/usr/bin/blender, or the path in KZ_BLENDER) its OBJ
// importer (wm.obj_import) reads the 1,000 and 8,000 object files in the same run, import time
// only. Then a script adding 1,000 and 8,000 empty meshes through SYS.addMesh in one run. Last,
// deleting with many rows selected (Edit > Delete Node): 10,000 and 100,000 sibling Null nodes
// all selected, a chain of 10,000 nested ones all selected (and selecting it), and one Null
// holding 10,000 empty meshes; each deleted, undone and redone. Each figure is the elapsed time
// of one run. "bench_nodes delete" runs the deletions alone. Then 4,000 and 16,000 Null nodes
// added one at a time through KZProject::addNode, each its own undo step ("bench_nodes add" alone).
//
// Open of native files of 10,000 and 100,000 meshes of one quad each, all named alike, each named
// apart ("Quad 1" to "Quad n") and named by the batch that adds them (see QuadNames), also alone with
// "bench_nodes meshes [folder]": the files are read from the folder (written there by this program
// first where missing), so that builds of two versions can open the same files in turn.
//
// Making a node current through the node panel (kznodewidget::setCurrentNode) in documents of
// 4,000 and 16,000 sibling Null nodes, 1,000 times each, with the ratio (a panel that walks no
// rows gives about 1), and once with all rows selected (that selection is let go row by row).
// Also alone with "bench_nodes current".
//
//   QT_QPA_PLATFORM=offscreen bench_nodes [delete | add | current | meshes [folder [10000 | 100000]]]

#include "benchreport.h"
#include "io/kzimportobj.h"
#include "mesh/kzmeshnode.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "script/kzscript.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"
#include "ui/kznodewidget.h"
#include "undo/kznodebatch.h"
#include "undo/kzundomacro.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScriptEngine>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace bench;

namespace {

// A document of n Null nodes, siblings at the top level or each the child of the one before,
// saved to the path.
bool writeNullFile(KZSolution *solution, KZProject *project, const QString &path, int n, bool nested)
{
    solution->newDocument();
    {
        KZUndoMacro macro(solution, QStringLiteral("bench"));
        KZNodeBatch batch;
        KZNullNode *parent = nullptr;
        for (int i = 0; i < n; ++i) {
            auto *node = new KZNullNode;
            node->setName(QStringLiteral("Null%1").arg(i));
            if (nested && parent) {
                project->insertNode(parent->item(), node, true);
            } else {
                project->addNode(node);
                node->setName(QStringLiteral("Null%1").arg(i));
            }
            parent = node;
        }
    }
    const bool saved = solution->saveAs(path);
    solution->newDocument();
    solution->clearBuffer();
    return saved;
}

// How the one-quad meshes of a file are named: all "Quad" (so that the figure is the meshes'
// build), "Quad 1" to "Quad n" set after each addition, or "Quad<i>" set before it, so that the
// batch names them: "Quad0" to "Quad999", then every further one the last candidate, "Quad999".
enum class QuadNames { Alike, Distinct, Batch };

// A document of n meshes of one quad each, every one with its own four vertices, added in one
// batch, named as asked, and saved to the path.
bool writeQuadMeshFile(KZSolution *solution, KZProject *project, const QString &path, int n, QuadNames names)
{
    solution->newDocument();
    {
        KZUndoMacro macro(solution, QStringLiteral("bench"));
        KZNodeBatch batch;
        const qint32 corners[4] = {0, 1, 2, 3};
        for (int i = 0; i < n; ++i) {
            auto *mesh = new KZMeshNode;
            if (names == QuadNames::Batch)
                mesh->setName(QStringLiteral("Quad%1").arg(i));
            const float x = float(i % 100) * 2.0f;
            const float y = float(i / 100) * 2.0f;
            mesh->appendVertex({x, y, 0.0f});
            mesh->appendVertex({x + 1.0f, y, 0.0f});
            mesh->appendVertex({x + 1.0f, y + 1.0f, 0.0f});
            mesh->appendVertex({x, y + 1.0f, 0.0f});
            mesh->appendFace(4, corners);
            project->addNode(mesh);
            if (names == QuadNames::Alike)
                mesh->setName(QStringLiteral("Quad"));
            else if (names == QuadNames::Distinct)
                mesh->setName(QStringLiteral("Quad %1").arg(i + 1));
        }
    }
    const bool saved = solution->saveAs(path);
    solution->newDocument();
    solution->clearBuffer();
    return saved;
}

// Opens the files of 10,000 and 100,000 one-quad meshes in the folder into an empty document,
// each once, writing those that are missing first: the meshes all named alike, each with a name
// of its own, and named by the batch. A size given (only) opens the files of that size.
void openQuadMeshCases(KZSolution *solution, KZProject *project, const QString &folder, int only = 0)
{
    struct Naming { QuadNames names; const char *file; const char *label; };
    const Naming namings[] = {{QuadNames::Alike, "", ""},
                              {QuadNames::Distinct, "d", ", distinct names"},
                              {QuadNames::Batch, "b", ", named in a batch"}};
    for (const Naming &naming : namings) {
        for (int n : {10000, 100000}) {
            if (only > 0 && n != only)
                continue;
            const QString path =
                QDir(folder).filePath(QStringLiteral("quads%1%2.kzm").arg(n).arg(QLatin1String(naming.file)));
            const QString label =
                QStringLiteral("open %1 one-quad meshes%2").arg(n).arg(QLatin1String(naming.label));
            if (!QFileInfo::exists(path) && !writeQuadMeshFile(solution, project, path, n, naming.names)) {
                std::printf("%s: the file could not be written\n", qPrintable(label));
                continue;
            }
            solution->newDocument();
            solution->clearBuffer();
            bool ok = false;
            const double t = ms(1, [&] { ok = solution->open(path); });
            if (!ok || project->meshes().size() != n)
                std::printf("%s: open failed (%d meshes)\n", qPrintable(label), int(project->meshes().size()));
            row(qPrintable(label), t, "ms");
            solution->newDocument();
            solution->clearBuffer();
        }
    }
}

// n objects of one quad each, every one with its own four positions.
bool writeObjects(const QString &path, int n)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    for (int i = 0; i < n; ++i) {
        const double x = double(i % 100) * 2.0;
        const double y = double(i / 100) * 2.0;
        std::fprintf(file, "o part%d\nv %g %g 0\nv %g %g 0\nv %g %g 0\nv %g %g 0\nf %d %d %d %d\n", i, x, y, x + 1,
                     y, x + 1, y + 1, x, y + 1, 4 * i + 1, 4 * i + 2, 4 * i + 3, 4 * i + 4);
    }
    return std::fclose(file) == 0;
}

// Blender's own figure for its OBJ importer on the file, in milliseconds; negative without Blender.
double blenderImportMs(const QString &path)
{
    const QString blender = qEnvironmentVariableIsSet("KZ_BLENDER") ? qEnvironmentVariable("KZ_BLENDER")
                                                                   : QStringLiteral("/usr/bin/blender");
    if (!QFileInfo(blender).isExecutable())
        return -1.0;
    const QString script = QStringLiteral("import bpy,time; t=time.time(); bpy.ops.wm.obj_import(filepath=%1); "
                                          "print('KZT', time.time()-t)")
                               .arg(QStringLiteral("'%1'").arg(path));
    QProcess process;
    process.start(blender, {QStringLiteral("-b"), QStringLiteral("--factory-startup"), QStringLiteral("--python-expr"),
                            script});
    if (!process.waitForFinished(600000))
        return -1.0;
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("KZT ([0-9.eE+-]+)")).match(output);
    return match.hasMatch() ? match.captured(1).toDouble() * 1e3 : -1.0;
}

// A new document of n Null nodes (siblings or a chain) or of one Null holding n empty meshes,
// added in one batch, with an empty history.
void buildDeleteScene(KZSolution *solution, KZProject *project, int n, const char *kind)
{
    solution->newDocument();
    solution->clearBuffer();
    {
        KZUndoMacro macro(solution, QStringLiteral("bench"));
        KZNodeBatch batch;
        const bool chain = std::strcmp(kind, "chain") == 0;
        const bool meshes = std::strcmp(kind, "meshes") == 0;
        KZNullNode *parent = nullptr;
        if (meshes) {
            parent = new KZNullNode;
            project->addNode(parent);
        }
        for (int i = 0; i < n; ++i) {
            KZNullNode *node = meshes ? new KZMeshNode : new KZNullNode;
            if (parent)
                project->insertNode(parent->item(), node, true);
            else
                project->addNode(node);
            if (chain)
                parent = node;
        }
    }
    solution->clearUndoStack();
}

// Times Edit > Delete Node with the rows selected (all rows, or the first top-level one alone), its
// undo and its redo; with selectAll, the selecting too.
void deleteCase(kzmainwidget *window, const char *name, int n, const char *kind, bool selectAll)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();
    QTreeWidget *tree = window->nodeItemTree();
    QAction *remove = window->findChild<QAction *>(QStringLiteral("ComDeleteCurrentNode"));
    buildDeleteScene(solution, project, n, kind);
    QTreeWidgetItem *first = tree->topLevelItem(tree->topLevelItemCount() - 1);
    const double selecting = ms(1, [&] {
        tree->setCurrentItem(first);
        if (selectAll)
            tree->selectAll();
    });
    if (selectAll)
        row(qPrintable(QStringLiteral("%1: select all").arg(QLatin1String(name))), selecting, "ms");
    const double deleting = ms(1, [&] { remove->trigger(); });
    row(qPrintable(QStringLiteral("%1: delete").arg(QLatin1String(name))), deleting, "ms");
    const int left = tree->topLevelItemCount();
    const double undoing = ms(1, [&] { solution->undoStack()->undo(); });
    row(qPrintable(QStringLiteral("%1: undo").arg(QLatin1String(name))), undoing, "ms");
    const int back = tree->topLevelItemCount();
    const double redoing = ms(1, [&] { solution->undoStack()->redo(); });
    row(qPrintable(QStringLiteral("%1: redo").arg(QLatin1String(name))), redoing, "ms");
    if (left == back)
        std::printf("%s: the deletion did not take the nodes out and back\n", name);
}

// Null nodes added one at a time through KZProject::addNode, each its own undo step, as scripts,
// Paste and imports outside a batch add them: 4,000 and 16,000 into an empty document, with the
// ratio (a linear addition gives about 4).
void addCases(KZSolution *solution, KZProject *project)
{
    double small = 0.0;
    for (int n : {4000, 16000}) {
        solution->newDocument();
        solution->clearBuffer();
        const double t = ms(1, [&] {
            for (int i = 0; i < n; ++i)
                project->addNode(new KZNullNode);
        });
        if (project->nulls().size() != n)
            std::printf("adding %d nulls failed (%d nulls)\n", n, int(project->nulls().size()));
        row(qPrintable(QStringLiteral("add %1 nulls one at a time (addNode)").arg(n)), t, "ms");
        if (n == 4000)
            small = t;
        else if (small > 0.0)
            row("add 16,000 / add 4,000", t / small, "x");
    }
    solution->newDocument();
    solution->clearBuffer();
}

// kznodewidget::setCurrentNode over 4,000 and 16,000 sibling nulls: 1,000 calls, each to a node of
// its own, with the ratio of the two; then one call with all rows selected.
void currentCases(kzmainwidget *window)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();
    QTreeWidget *tree = window->nodeItemTree();
    double small = 0.0;
    for (int n : {4000, 16000}) {
        buildDeleteScene(solution, project, n, "siblings");
        const QList<KZNullNode *> nulls = project->nulls();
        const double t = ms(1, [&] {
            for (int i = 0; i < 1000; ++i)
                window->nodeWidget()->setCurrentNode(nulls.at((i * 7919) % nulls.size()));
        });
        row(qPrintable(QStringLiteral("setCurrentNode 1,000 times among %1 nulls").arg(n)), t, "ms");
        tree->selectAll();
        const double fromAll = ms(1, [&] { window->nodeWidget()->setCurrentNode(nulls.first()); });
        row(qPrintable(QStringLiteral("setCurrentNode once with all %1 rows selected").arg(n)), fromAll, "ms");
        if (n == 4000)
            small = t;
        else if (small > 0.0)
            row("setCurrentNode among 16,000 / among 4,000", t / small, "x");
    }
    solution->newDocument();
    solution->clearBuffer();
}

void deleteCases(kzmainwidget *window)
{
    deleteCase(window, "10,000 selected sibling nulls", 10000, "siblings", true);
    deleteCase(window, "one null holding 10,000 meshes", 10000, "meshes", false);
    deleteCase(window, "10,000 selected nested nulls", 10000, "chain", true);
    deleteCase(window, "100,000 selected sibling nulls", 100000, "siblings", true);
    KZSolution::instance()->newDocument();
    KZSolution::instance()->clearBuffer();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    kzRegisterServices();
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    settings->enableBackup = false;
    auto window = std::make_unique<kzmainwidget>();
    KZProject *project = window->project();
    KZSolution *solution = KZSolution::instance();
    QTreeWidget *tree = window->nodeItemTree();
    row("cores (nproc)", QThread::idealThreadCount(), "");
    if (argc > 1 && std::strcmp(argv[1], "delete") == 0) {
        deleteCases(window.get());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "current") == 0) {
        currentCases(window.get());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "add") == 0) {
        addCases(solution, project);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "meshes") == 0) {
        openQuadMeshCases(solution, project, argc > 2 ? QString::fromLocal8Bit(argv[2]) : folder.path(),
                          argc > 3 ? std::atoi(argv[3]) : 0);
        return 0;
    }

    double opened1000 = 0.0;
    double opened8000 = 0.0;
    struct NativeCase { const char *name; int n; bool nested; };
    const NativeCase natives[] = {{"open 1,000 sibling nulls", 1000, false},
                                  {"open 8,000 sibling nulls", 8000, false},
                                  {"open 100,000 sibling nulls", 100000, false},
                                  {"open 10,000 nested nulls", 10000, true}};
    for (const NativeCase &c : natives) {
        const QString path = folder.filePath(QStringLiteral("nulls%1%2.kzm").arg(c.n).arg(c.nested ? "n" : "s"));
        if (!writeNullFile(solution, project, path, c.n, c.nested)) {
            std::printf("%s: the file could not be written\n", c.name);
            continue;
        }
        bool ok = false;
        const double t = ms(1, [&] { ok = solution->open(path); });
        if (!ok || project->nulls().size() != c.n)
            std::printf("%s: open failed (%d nulls)\n", c.name, int(project->nulls().size()));
        row(c.name, t, "ms");
        if (c.n == 1000 && !c.nested)
            opened1000 = t;
        if (c.n == 8000 && !c.nested)
            opened8000 = t;
        solution->newDocument();
        solution->clearBuffer();
    }
    if (opened1000 > 0.0)
        row("open 8,000 / open 1,000", opened8000 / opened1000, "x");
    openQuadMeshCases(solution, project, folder.path());

    for (int n : {1000, 8000, 100000}) {
        const QString path = folder.filePath(QStringLiteral("parts%1.obj").arg(n));
        if (!writeObjects(path, n))
            return 1;
        solution->newDocument();
        solution->clearBuffer();
        KZImportOBJ reader;
        bool ok = false;
        const double t = ms(1, [&] { ok = reader.importOBJ(path); });
        if (!ok || project->meshes().size() != n)
            std::printf("obj import of %d objects failed (%d meshes)\n", n, int(project->meshes().size()));
        row(qPrintable(QStringLiteral("obj import %1 one-quad objects (ours)").arg(n)), t, "ms");
        if (n <= 8000) {
            const double blender = blenderImportMs(path);
            if (blender >= 0.0)
                row(qPrintable(QStringLiteral("obj import %1 one-quad objects (Blender wm.obj_import)").arg(n)), blender,
                    "ms");
            else
                std::printf("obj import %d one-quad objects (Blender): not found, skipped\n", n);
        }
    }

    for (int n : {1000, 8000}) {
        solution->newDocument();
        solution->clearBuffer();
        QScriptEngine engine;
        KZScript script;
        const QString program = QStringLiteral("for (var i = 0; i < %1; ++i) SYS.addMesh();").arg(n);
        const double t = ms(1, [&] { script.evaluate(&engine, program); });
        if (project->meshes().size() != n)
            std::printf("script of %d additions failed (%d meshes)\n", n, int(project->meshes().size()));
        row(qPrintable(QStringLiteral("script adding %1 meshes (SYS.addMesh)").arg(n)), t, "ms");
    }
    addCases(solution, project);
    deleteCases(window.get());
    currentCases(window.get());
    Q_UNUSED(tree)
    return 0;
}
