// The conformal unwrap of a 320 x 320 quad grid (102,400 faces) on a gently waved surface: once
// cut by selected edges along every 32nd row and column (100 islands of 1,024 faces), once without
// seams (one island). For each, the unwrap runs on a fresh undo stack inside one macro and prints
// the time of each stage and the process's peak resident memory; then each island's normal
// equations are solved once with a plain sparse Cholesky factor-and-solve as the reference for
// the solve stage (which runs eleven rounds), and once with the iterative backend (time and the
// largest relative residual it leaves). Last, the live relax of a 100 x 100 island between two
// pins: prepared once, then 100 moves of one pin. Then a Move drag of the UV tool over the 320 x 320
// grid with every UV corner selected (409,600 corners): 100 moves through the tool in a UV view of
// 100 pixels per UV unit, then the release with its undo records. Last, the UV menu's Grid Relax on
// a 200 x 200 patch of jittered quads, and Stitch UV, Devide UV and Select Group on the 320 x 320
// grid with every corner selected, each with its undo records (target: under 1 s each).
//
// Every figure is one core's (the engine runs on the calling thread): pin the process to one core,
//   QT_QPA_PLATFORM=offscreen taskset -c 0 bench_uv

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "shell/kzservices.h"
#include "tools/kzmouseevent.h"
#include "tools/kztooluv.h"
#include "ui/kzmainwidget.h"
#include "uv/kzleastsquares.h"
#include "uv/kzuvisland.h"
#include "uv/kzuvunwrapper.h"

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QUndoStack>

#include <cmath>
#include <sched.h>
#include <unistd.h>
#include <cstdio>
#include <memory>
#include <vector>

using namespace bench;

namespace {

// An n x n grid over the square [0, side] on a gently waved surface; UVs span the unit square.
std::unique_ptr<KZMeshNode> wavedGrid(int n, float side)
{
    auto mesh = std::make_unique<KZMeshNode>();
    const float step = side / float(n);
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const float x = float(i) * step, y = float(j) * step;
            mesh->appendVertex({x, y, 0.08f * std::sin(1.7f * x) * std::cos(1.3f * y)});
        }
    }
    const int row = n + 1;
    const float uvStep = 1.0f / float(n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const qint32 c[4] = {i + j * row, i + (j + 1) * row, i + 1 + (j + 1) * row, i + 1 + j * row};
            KZFace *face = mesh->faceAt(mesh->appendFace(4, c));
            face->uvs[0] = zvm::Vector2(i * uvStep, j * uvStep);
            face->uvs[1] = zvm::Vector2(i * uvStep, (j + 1) * uvStep);
            face->uvs[2] = zvm::Vector2((i + 1) * uvStep, (j + 1) * uvStep);
            face->uvs[3] = zvm::Vector2((i + 1) * uvStep, j * uvStep);
        }
    }
    mesh->rebuildEdges();
    return mesh;
}

// Selects the edges along every period-th lattice row and column inside the grid.
void selectSeams(KZMeshNode &mesh, int n, int period)
{
    const int row = n + 1;
    for (int k = period; k < n; k += period) {
        for (int t = 0; t < n; ++t) {
            mesh.setEdgeFlags(mesh.findEdge(k + t * row, k + (t + 1) * row), KZEdge::Selected);
            mesh.setEdgeFlags(mesh.findEdge(t + k * row, t + 1 + k * row), KZEdge::Selected);
        }
    }
}

// The islands of a seam copy, each with its vertex slots and automatic pins, as the unwrap makes
// them.
struct BenchIsland
{
    QVector<qint32> faces;
    QVector<qint32> pins;
    QHash<qint32, qint32> slotMap;
    QVector<zvm::Vector2> uvs;
};

std::vector<BenchIsland> islandsOf(const KZMeshNode &copy)
{
    std::vector<BenchIsland> out;
    std::vector<char> taken(size_t(copy.faceCount()), 0);
    for (int f = 0; f < copy.faceCount(); ++f) {
        if (taken[size_t(f)])
            continue;
        BenchIsland island;
        island.faces = KZUVUnwrapper::collectConnectedFaces(&copy, f);
        for (qint32 g : island.faces) {
            taken[size_t(g)] = 1;
            const KZFace *face = copy.faceAt(g);
            for (int c = 0; c < face->cornerCount; ++c) {
                if (!island.slotMap.contains(face->vertexIndices[c])) {
                    island.slotMap.insert(face->vertexIndices[c], island.uvs.size());
                    island.uvs.append(face->uvs[c]);
                }
            }
        }
        KZUVUnwrapper::choosePins(&copy, island.faces, island.pins);
        out.push_back(std::move(island));
    }
    return out;
}

// The reference: the island's rows as Eigen triplets, the normal equations over the free
// variables, one SimplicialLDLT factor-and-solve.
void referenceSolve(const KZMeshNode &copy, const BenchIsland &island)
{
    const int n = 2 * island.uvs.size();
    std::vector<int> column(size_t(n), 0);
    std::vector<char> locked(size_t(n), 0);
    for (qint32 pin : island.pins) {
        const int s = island.slotMap.value(pin);
        locked[size_t(2 * s)] = locked[size_t(2 * s + 1)] = 1;
    }
    int free = 0, fixed = 0;
    for (int i = 0; i < n; ++i)
        column[size_t(i)] = locked[size_t(i)] ? fixed++ : free++;
    std::vector<Eigen::Triplet<double>> a, b;
    int row = 0;
    const auto add = [&](int variable, double value) {
        (locked[size_t(variable)] ? b : a).emplace_back(row, column[size_t(variable)], value);
    };
    const auto triangle = [&](qint32 v0, qint32 v1, qint32 v2) {
        zvm::Vector2 z0, z1, z2;
        KZUVUnwrapper::projectTriangle(copy.vertexPosition(v0), copy.vertexPosition(v1),
                                       copy.vertexPosition(v2), z0, z1, z2);
        const double pa = z1.x - z0.x, pb = z1.y - z0.y, pc = z2.x - z0.x, pd = z2.y - z0.y;
        const int s0 = island.slotMap.value(v0), s1 = island.slotMap.value(v1), s2 = island.slotMap.value(v2);
        add(2 * s0, pc - pa), add(2 * s0 + 1, pb - pd), add(2 * s1, -pc), add(2 * s1 + 1, pd), add(2 * s2, pa);
        ++row;
        add(2 * s0, pd - pb), add(2 * s0 + 1, pc - pa), add(2 * s1, -pd), add(2 * s1 + 1, -pc), add(2 * s2 + 1, pa);
        ++row;
    };
    for (qint32 f : island.faces) {
        const qint32 *v = copy.faceAt(f)->vertexIndices;
        triangle(v[0], v[2], v[1]);
        triangle(v[0], v[3], v[2]);
    }
    Eigen::SparseMatrix<double> freePart(row, free), lockedPart(row, fixed);
    freePart.setFromTriplets(a.begin(), a.end());
    lockedPart.setFromTriplets(b.begin(), b.end());
    Eigen::VectorXd values(fixed);
    for (int i = 0, k = 0; i < n; ++i) {
        if (locked[size_t(i)])
            values[k++] = i % 2 ? island.uvs[i / 2].y : island.uvs[i / 2].x;
    }
    const Eigen::SparseMatrix<double> transposed = freePart.transpose();
    const Eigen::SparseMatrix<double> normal = transposed * freePart;
    const Eigen::VectorXd rhs = -(transposed * (lockedPart * values));
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> factor(normal);
    const Eigen::VectorXd x = factor.solve(rhs);
    if (!std::isfinite(x.sum()))
        std::printf("reference: non-finite solution\n");
}

// One iterative solve of the island through the engine's solver interface; returns its residual.
double iterativeSolve(const KZMeshNode &copy, const BenchIsland &island)
{
    KZLeastSquares solver(KZLeastSquares::Iterative);
    solver.beginSystem(2 * island.uvs.size());
    for (int k = 0; k < island.uvs.size(); ++k) {
        solver.setVariable(2 * k, island.uvs[k].x);
        solver.setVariable(2 * k + 1, island.uvs[k].y);
    }
    for (qint32 pin : island.pins) {
        solver.lockVariable(2 * island.slotMap.value(pin));
        solver.lockVariable(2 * island.slotMap.value(pin) + 1);
    }
    for (qint32 f : island.faces) {
        const qint32 *v = copy.faceAt(f)->vertexIndices;
        const auto p = [&copy](qint32 i) { return copy.vertexPosition(i); };
        const auto s = [&island](qint32 i) { return island.slotMap.value(i); };
        KZUVUnwrapper::addTriangleRows(solver, p(v[0]), p(v[2]), p(v[1]), s(v[0]), s(v[2]), s(v[1]));
        KZUVUnwrapper::addTriangleRows(solver, p(v[0]), p(v[3]), p(v[2]), s(v[0]), s(v[3]), s(v[2]));
    }
    solver.endSystem();
    solver.solve();
    return solver.residual();
}

void unwrapCase(const char *name, bool seams)
{
    const int n = 320;
    std::printf("-- %s\n", name);
    std::unique_ptr<KZMeshNode> mesh = wavedGrid(n, 4.0f);
    if (seams)
        selectSeams(*mesh, n, 32);
    KZSolution *solution = KZSolution::instance();
    solution->undoStack()->clear();
    resetPeakMemory();
    const double heapBefore = heapInUse();
    KZUVUnwrapper engine;
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuMs([&] {
        solution->beginMacro(QStringLiteral("LSCM Unwrap"));
        engine.unwrap(mesh.get());
        solution->endMacro();
    });
    const double total = double(timer.nsecsElapsed()) / 1e6;
    const KZUVUnwrapper::Timings &t = engine.timings;
    row("seam copy and islands", t.seamCopy, "ms");
    row("solve, eleven rounds", t.solve, "ms");
    row("area scaling", t.scale, "ms");
    row("packing", t.pack, "ms");
    row("undo records", t.undo, "ms");
    row("whole unwrap", total, "ms");
    row("whole unwrap, processor time", cpu, "ms");
    row("peak resident memory", peakMemory() / 1e6, "MB");
    row("heap held by the undo step", (heapInUse() - heapBefore) / 1048576.0, "MB");

    std::unique_ptr<KZMeshNode> copy = KZUVUnwrapper::buildSeamMesh(mesh.get());
    const std::vector<BenchIsland> islands = islandsOf(*copy);
    row("islands", double(islands.size()), "");
    timer.restart();
    for (const BenchIsland &island : islands)
        referenceSolve(*copy, island);
    const double reference = double(timer.nsecsElapsed()) / 1e6;
    row("reference SimplicialLDLT factor-and-solve", reference, "ms");
    row("solve stage / reference", t.solve / reference, "");
    timer.restart();
    double worst = 0.0;
    for (const BenchIsland &island : islands)
        worst = std::max(worst, iterativeSolve(*copy, island));
    row("iterative backend, one round", double(timer.nsecsElapsed()) / 1e6, "ms");
    std::printf("iterative backend, largest relative residual: %.3g\n", worst);
    solution->undoStack()->clear();
}

void liveRelaxCase()
{
    std::printf("-- live relax, 100 x 100 island, two pins\n");
    const int n = 100;
    std::unique_ptr<KZMeshNode> mesh = wavedGrid(n, 2.0f);
    mesh->faceAt(0)->cornerFlags[0] |= KZFace::CornerSelected;
    const int last = n * n - 1;
    mesh->faceAt(last)->cornerFlags[2] |= KZFace::CornerSelected;
    KZUVUnwrapper engine;
    QElapsedTimer timer;
    timer.start();
    engine.buildWorkMesh(mesh.get());
    engine.buildIslands();
    engine.fillIslandRecords(mesh.get());
    row("prepare (working mesh, islands, records, factorisation)", double(timer.nsecsElapsed()) / 1e6, "ms");
    double worst = 0.0, sum = 0.0, cpu = 0.0;
    for (int move = 0; move < 100; ++move) {
        mesh->faceAt(last)->uvs[2] = zvm::Vector2(1.0f + 0.004f * move, 1.0f - 0.002f * move);
        timer.restart();
        cpu += cpuMs([&] { engine.liveRelax(mesh.get()); });
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        sum += ms;
    }
    row("live relax move, mean", sum / 100.0, "ms");
    row("live relax move, mean processor time", cpu / 100.0, "ms");
    row("live relax move, slowest", worst, "ms");
}

void uvToolDragCase(kzmainwidget &window)
{
    std::printf("-- UV tool Move drag, 320 x 320 grid, every corner selected\n");
    const int n = 320;
    KZMeshNode *mesh = wavedGrid(n, 4.0f).release();
    for (KZFace *face : mesh->faces()) {
        for (int c = 0; c < 4; ++c)
            face->cornerFlags[c] |= KZFace::CornerSelected;
    }
    window.project()->addNode(mesh);
    mesh->setSelected(true);
    mesh->update(mesh->dirty());
    KZSolution *solution = KZSolution::instance();
    solution->undoStack()->clear();

    KZOpenGLWidget *view = window.viewBox()->container()->widget(0);
    for (KZCameraNode *camera : window.viewBox()->cameras()) {
        if (camera && camera->viewType() == KZCameraNode::UV)
            view->setCamera(camera);
    }
    KZCameraNode *camera = view->camera();
    view->setActive(true);
    camera->setViewportSize(640, 480);
    camera->setOrthoScale(2000.0f / 640.0f);
    camera->updateMatrices();

    KZToolUV tool;
    tool.setup();
    tool.createGizmos();
    solution->setCurrentTool(&tool);
    const zvm::Vector3 corner = camera->project(zvm::Vector3(50.0f, 50.0f, 0.0f));
    const QPointF from(std::round(corner.x), std::round(corner.y));
    QElapsedTimer timer;
    timer.start();
    KZMouseEvent press(from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    tool.viewMousePressEvent(&press, view);
    row("press (pick, collect)", double(timer.nsecsElapsed()) / 1e6, "ms");
    row("corners dragged", double(tool.drag().edited.size()), "");
    double worst = 0.0, sum = 0.0, cpu = 0.0;
    for (int step = 0; step < 100; ++step) {
        KZMouseEvent move(from + QPointF(5 + step, step / 2), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        timer.restart();
        cpu += cpuMs([&] { tool.viewMouseMoveEvent(&move, view); });
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        sum += ms;
    }
    row("move, mean", sum / 100.0, "ms");
    row("move, mean processor time", cpu / 100.0, "ms");
    row("move, slowest", worst, "ms");
    KZMouseEvent release(from + QPointF(105, 50), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    timer.restart();
    const double commitCpu = cpuMs([&] { tool.viewMouseReleaseEvent(&release, view); });
    row("release (commit with undo records)", double(timer.nsecsElapsed()) / 1e6, "ms");
    row("release, processor time", commitCpu, "ms");
    row("undo steps", double(solution->undoStack()->count()), "");
    solution->setCurrentTool(nullptr);
    tool.deleteGizmos();
    solution->undoStack()->clear();
}

// A UV menu command by its object name on one selected mesh of the project (the others are
// deselected), timed with its undo records.
void uvMenuCase(kzmainwidget &window, const char *command, const char *label, KZMeshNode *mesh)
{
    for (KZMeshNode *other : window.project()->meshes())
        other->setSelected(false);
    window.project()->addNode(mesh);
    mesh->setSelected(true);
    mesh->update(mesh->dirty());
    KZSolution *solution = KZSolution::instance();
    solution->undoStack()->clear();
    auto *action = window.findChild<QAction *>(QLatin1String(command));
    if (!action) {
        std::printf("%s: command missing\n", command);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuMs([&] { action->trigger(); });
    row(label, double(timer.nsecsElapsed()) / 1e6, "ms");
    row("  processor time", cpu, "ms");
    const QUndoCommand *step = solution->undoStack()->command(solution->undoStack()->count() - 1);
    row("  undo records in its step", step ? double(step->childCount()) : 0.0, "");
    solution->undoStack()->clear();
    mesh->setSelected(false);
}

void uvMenuCases(kzmainwidget &window)
{
    std::printf("-- UV menu commands\n");
    // Grid Relax: a 200 x 200 patch of selected quads whose UVs are jittered per vertex (shared
    // corners stay shared).
    {
        const int n = 200;
        KZMeshNode *mesh = wavedGrid(n, 4.0f).release();
        const float jitter = 0.2f / float(n);
        for (KZFace *face : mesh->faces()) {
            for (int c = 0; c < 4; ++c) {
                const int v = face->vertexIndices[c];
                face->uvs[c] += zvm::Vector2(jitter * std::sin(float(v) * 1.7f), jitter * std::cos(float(v) * 2.3f));
                face->cornerFlags[c] |= KZFace::CornerSelected;
            }
        }
        uvMenuCase(window, "UVComGridUV", "Grid Relax, 200 x 200 quads", mesh);
    }
    // Stitch UV, Devide UV and Select Group on the 320 x 320 grid with every corner selected. For
    // Stitch UV every corner first gets a UV of its own (a small shift by face and corner), so
    // that it has three of every four corners to move.
    const struct
    {
        const char *command;
        const char *label;
        bool ownCornerUVs;
    } cases[] = {{"UVComPatch", "Stitch UV, 320 x 320 quads, corners apart", true},
                 {"UVComDevide", "Devide UV, 320 x 320 quads", false},
                 {"UVComGroupSelect", "Select Group, 320 x 320 quads", false}};
    for (const auto &c : cases) {
        KZMeshNode *mesh = wavedGrid(320, 4.0f).release();
        for (int f = 0; f < mesh->faceCount(); ++f) {
            KZFace *face = mesh->faceAt(f);
            for (int k = 0; k < 4; ++k) {
                face->cornerFlags[k] |= KZFace::CornerSelected;
                if (c.ownCornerUVs)
                    face->uvs[k] += zvm::Vector2(1e-4f * float(f % 7 + k), 1e-4f * float(f % 5 + k));
            }
        }
        uvMenuCase(window, c.command, c.label, mesh);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    QApplication app(argc, argv);
    kzRegisterServices();
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZParallel::setMaxThreads(1);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    row("cores in the machine", double(sysconf(_SC_NPROCESSORS_ONLN)), "");
    row("cores the process may run on", double(CPU_COUNT(&allowed)), "");
    double load = 0.0;
    if (std::FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(file);
    }
    row("load average (one minute)", load, "");
    unwrapCase("100 islands (seams every 32nd row and column)", true);
    unwrapCase("one island (no seams)", false);
    liveRelaxCase();
    uvToolDragCase(*window);
    uvMenuCases(*window);
    window.reset();
    settings.reset();
    return 0;
}
