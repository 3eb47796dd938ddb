// Whole-mesh commands: every entry of the Selection menu (with its Convert Selection submenu) and
// of the Node, Normal and UV menus, run on an n x n quad grid (one selected mesh of a document)
// with every vertex, edge, face and UV selected, at two sizes (100 x 100 and 200 x 200: 10,000
// and 40,000 faces, four times as many). Each command runs in a fresh process of the benchmark
// (its own start-up and memory, a time limit), which builds the grid, selects everything and times
// the command's trigger alone, wall clock (the best of several runs where one takes under 5 s).
// The table gives both times, their ratio, the ratio of the process's CPU time (steadier on a busy
// machine), the faces after, the undo steps the command added and the first notice it showed (a
// command with no step and a notice found nothing to do). The time to build the 40,000-face grid
// and select every element of it, and Divide Edge's multiple of it, come last. The Normal menu's
// commands get a mesh with a normal tag, the pastes a copy of the grid. Dialogs are accepted with
// their defaults (Divide Edge: division 2); file dialogs are cancelled.
//
//   QT_QPA_PLATFORM=offscreen bench_wholemesh [--limit seconds] [--sizes n1,n2] [name filter]
//   (default limit 600 s per command and size; a command past it is reported as skipped)

#include "benchgrid.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagnormal.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzdialogservice.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QUndoStack>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

const char *const menus[] = {"menuSelection", "menuNodes", "menuNormal", "menuUV"};

// Accepts every option dialog as it comes, answers a message box with its default (else Yes, else
// Ok) and cancels file dialogs, so that no command waits for a user.
class AcceptAll : public KZDialogService
{
public:
    AcceptAll()
        : m_previous(install(this))
    {
    }
    ~AcceptAll() override { install(m_previous); }
    QMessageBox::StandardButton askToSave(QWidget *) override { return QMessageBox::Discard; }
    QMessageBox::StandardButton ask(QWidget *, const Message &message) override
    {
        if (message.defaultButton != QMessageBox::NoButton)
            return message.defaultButton;
        return (message.buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QStringList openFileNames(QWidget *, const QString &, const QString &, const QStringList &) override
    {
        return {};
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &,
                         bool) override
    {
        return {};
    }
    QString existingFolder(QWidget *, const QString &, const QString &) override { return {}; }
    int exec(QDialog &) override { return QDialog::Accepted; }
    QAction *execMenu(QMenu &, const QPoint &) override { return nullptr; }
    bool openFile(const QString &) override { return false; }

private:
    KZDialogService *m_previous;
};

// The entries of a menu and its submenus, by object name, in menu order.
void collect(const QMenu *menu, QStringList &names)
{
    for (QAction *action : menu->actions()) {
        if (action->menu())
            collect(action->menu(), names);
        else if (!action->isSeparator() && !action->objectName().isEmpty())
            names << action->objectName();
    }
}

struct Window
{
    Window()
    {
        settings = std::make_unique<KZSettings>();
        settings->autoSaveShowDialog = false;
        settings->enableAutoSave = false;
        window = std::make_unique<kzmainwidget>();
    }
    ~Window()
    {
        KZSolution::instance()->clearBuffer();
        window.reset();
        settings.reset();
    }
    std::unique_ptr<KZSettings> settings;
    std::unique_ptr<kzmainwidget> window;
};

// Builds the n x n grid in the document (with a normal tag when asked), makes it the current
// selected node and selects every vertex, edge, face and UV corner: without the tag, the step
// whose time the table compares Divide Edge with.
KZMeshNode *buildSelectedGrid(Window &w, int n, bool normalTag)
{
    KZMeshNode *mesh = benchGrid(n).release();
    if (normalTag) {
        mesh->appendTag(new KZTagNormal);
        mesh->setDirty(KZMeshNode::DirtyAll);
    }
    w.window->project()->addNode(mesh);
    mesh->update(mesh->dirty());
    mesh->setSelected(true);
    KZSolution::instance()->setCurrentNode(mesh);
    for (int v = 0; v < mesh->vertexCount(); ++v)
        mesh->setVertexFlags(v, KZVertex::Selected);
    for (KZEdge *edge : mesh->edges())
        mesh->setEdgeFlags(edge, KZEdge::Selected);
    for (int f = 0; f < mesh->faceCount(); ++f) {
        mesh->setFaceFlags(f, KZFace::Selected);
        KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < face->cornerCount && c < 4; ++c)
            face->cornerFlags[c] |= KZFace::CornerSelected;
    }
    return mesh;
}

// CPU time of the whole process (every thread) in milliseconds.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

int liveFaces(const KZMeshNode &mesh)
{
    int n = 0;
    for (const KZFace *face : mesh.faces())
        n += face ? 1 : 0;
    return n;
}

// Child: "--one <command> <n>" prints "ms <wall> faces <after> steps <added> cpu <ms> <notice>", or
// "disabled"; "--build <n>" prints "ms <wall>"; "--list" prints the commands' object names and
// texts, one a line.
int child(const QString &mode, const QString &name, int n)
{
    Window w;
    AcceptAll answers;
    if (mode == QLatin1String("--list")) {
        QStringList names;
        for (const char *menu : menus) {
            if (const auto *owner = w.window->findChild<QMenu *>(QLatin1String(menu)))
                collect(owner, names);
        }
        for (const QString &entry : names) {
            const auto *action = w.window->findChild<QAction *>(entry);
            std::printf("%s\t%s\n", qPrintable(entry), qPrintable(action->text().remove(QLatin1Char('&'))));
        }
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    KZMeshNode *mesh = buildSelectedGrid(w, n, name.startsWith(QLatin1String("NormalCom")));
    const double buildMs = double(timer.nsecsElapsed()) / 1e6;
    if (mode == QLatin1String("--build")) {
        std::printf("ms %.3f\n", buildMs);
        return 0;
    }
    auto *action = w.window->findChild<QAction *>(name);
    if (!action || !action->isEnabled()) {
        std::printf("disabled\n");
        return 0;
    }
    // The pastes paste the grid itself, copied beforehand.
    if (name.contains(QLatin1String("Paste")) && name.startsWith(QLatin1String("action")))
        w.window->findChild<QAction *>(QStringLiteral("actionCopy"))->trigger();
    QUndoStack *stack = KZSolution::instance()->undoStack();
    const int steps = stack->count();
    const double cpuBefore = processCpuMs();
    timer.restart();
    action->trigger();
    const double commandMs = double(timer.nsecsElapsed()) / 1e6;
    const double cpuMs = processCpuMs() - cpuBefore;
    const QStringList notices = w.window->snackbar()->messages();
    std::printf("ms %.3f faces %d steps %d cpu %.3f %s\n", commandMs, liveFaces(*mesh), stack->count() - steps,
                cpuMs, qPrintable(notices.value(0).simplified()));
    return 0;
}

struct Run
{
    QString state;  // "ok", "disabled", "skipped" (past the limit) or "failed"
    double ms = 0.0;
    int faces = 0;
    int steps = 0;       // undo steps the command added
    double cpuMs = 0.0;  // CPU time of the process meanwhile (every thread)
    QString notice;      // the first notice it showed
};

Run runOnce(const QStringList &args, int limitSeconds)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QCoreApplication::applicationFilePath(), args);
    Run run;
    if (!process.waitForFinished(limitSeconds * 1000)) {
        process.kill();
        process.waitForFinished(-1);
        run.state = QStringLiteral("skipped");
        return run;
    }
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QStringList words = output.simplified().split(QLatin1Char(' '));
    if (words.value(0) == QLatin1String("disabled")) {
        run.state = QStringLiteral("disabled");
    } else if (words.value(0) == QLatin1String("ms") && process.exitCode() == 0) {
        run.state = QStringLiteral("ok");
        run.ms = words.value(1).toDouble();
        run.faces = words.value(3).toInt();
        run.steps = words.value(5).toInt();
        run.cpuMs = words.value(7).toDouble();
        run.notice = words.mid(8).join(QLatin1Char(' '));
    } else {
        run.state = QStringLiteral("failed");
    }
    return run;
}

// The best of up to five runs while they take under 0.2 s and of three under 5 s (a busy machine
// only ever adds time); one run of a command that takes longer.
Run runChild(const QStringList &args, int limitSeconds)
{
    Run best = runOnce(args, limitSeconds);
    for (int i = 1; best.state == QLatin1String("ok") && ((i < 3 && best.ms < 5000.0) || (i < 5 && best.ms < 200.0));
         ++i) {
        const Run again = runOnce(args, limitSeconds);
        if (again.state == QLatin1String("ok") && again.ms < best.ms)
            best = again;
    }
    return best;
}

QString figure(const Run &run)
{
    return run.state == QLatin1String("ok") ? QString::number(run.ms, 'f', 1) : run.state;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    kzRegisterServices();
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("--one") || mode == QLatin1String("--build") || mode == QLatin1String("--list"))
        return child(mode, args.value(1), args.value(mode == QLatin1String("--one") ? 2 : 1).toInt());

    int limit = 600;
    QList<int> sizes{100, 200};
    QString filter;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--limit") && i + 1 < args.size()) {
            limit = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &size : args.at(++i).split(QLatin1Char(',')))
                sizes << size.toInt();
        } else {
            filter = args.at(i);
        }
    }
    std::printf("cores %d, load at start %s, limit %d s per run\n", QThread::idealThreadCount(),
                qPrintable(loadAverage()), limit);
    std::printf("grid sizes:");
    for (int n : sizes)
        std::printf(" %d x %d (%d faces)", n, n, n * n);
    std::printf("\n\n");

    QProcess lister;
    lister.setStandardErrorFile(QProcess::nullDevice());
    lister.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--list")});
    lister.waitForFinished(-1);
    const QString listed = QString::fromUtf8(lister.readAllStandardOutput());
    const QStringList lines = listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    std::printf("%-34s %-28s", "command", "object name");
    for (int n : sizes)
        std::printf(" %12s", qPrintable(QStringLiteral("%1 f ms").arg(n * n)));
    std::printf(" %8s %8s %s\n", "ratio", "cpu rat.", "faces after, undo steps; notice");
    std::fflush(stdout);
    double divideMs = -1.0;
    for (const QString &line : lines) {
        const QString name = line.section(QLatin1Char('\t'), 0, 0);
        const QString text = line.section(QLatin1Char('\t'), 1);
        if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive)
            && !text.contains(filter, Qt::CaseInsensitive))
            continue;
        QList<Run> runs;
        for (int n : sizes)
            runs << runChild({QStringLiteral("--one"), name, QString::number(n)}, limit);
        std::printf("%-34s %-28s", qPrintable(text.left(34)), qPrintable(name.left(28)));
        QStringList faces;
        QStringList steps;
        for (const Run &run : runs) {
            std::printf(" %12s", qPrintable(figure(run)));
            faces << QString::number(run.faces);
            steps << QString::number(run.steps);
        }
        const bool both = runs.size() == 2 && runs.at(0).state == QLatin1String("ok")
                          && runs.at(1).state == QLatin1String("ok");
        if (both)
            std::printf(" %8.2f %8.2f", runs.at(1).ms / qMax(0.001, runs.at(0).ms),
                        runs.at(1).cpuMs / qMax(0.001, runs.at(0).cpuMs));
        else
            std::printf(" %8s %8s", "-", "-");
        std::printf(" %s, %s; %s\n", qPrintable(faces.join(QLatin1Char('/'))), qPrintable(steps.join(QLatin1Char('/'))),
                    qPrintable(runs.last().notice));
        std::fflush(stdout);
        if (name == QLatin1String("SelComDivideEdge") && runs.last().state == QLatin1String("ok"))
            divideMs = runs.last().ms;
    }

    const int large = sizes.last();
    const Run build = runChild({QStringLiteral("--build"), QString::number(large)}, limit);
    std::printf("\nbuild and select all of the %d-face grid: %s ms\n", large * large, qPrintable(figure(build)));
    if (divideMs >= 0.0 && build.state == QLatin1String("ok"))
        std::printf("Divide Edge (division 2) / build and select all: %.1fx\n", divideMs / qMax(0.001, build.ms));
    std::printf("load at end %s\n", qPrintable(loadAverage()));
    return 0;
}
