// The real program (kazuv) opening a native document of one textured quad whose material's diffuse
// texture is an 8192 x 8192 PNG file (8 bits per channel, and beside it one of 16), with its window
// shown: once as it is, where the peak resident memory of the process (VmHWM) is read after the
// wait, and inside a memory cgroup of its own (no ulimit), where the group's peak is read; in the
// group also this benchmark's own main window (the program's, which logs to its window) opens it,
// to print what the program says. Prints per run whether the program was alive and idle after the
// wait, its peak, whether it wrote "dump.log" and what it said about the texture. The documents
// are made by the program's own Save in a child of this benchmark (a main window, the texture
// added through its texture panel).
// Needs an X server, and root for the cgroup:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_texturememory [limit-MB [wait-s]]   (1400 MB, 25 s)
//   bench_texturememory --write <folder>                                   the PNGs and documents alone

#include "benchcgroup.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "mesh/kzmeshnode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Side = 8192;

// A Side x Side PNG of one opaque colour with an alpha channel, 8 or 16 bits per channel.
bool writePng(const QString &path, bool deep)
{
    QImage image(Side, Side, deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    if (image.isNull())
        return false;
    image.fill(QColor(200, 120, 40));
    return image.save(path, "PNG");
}

// Makes a document of one quad with UVs whose material draws the file texture png (named
// relative to the document), and saves it as path with the program's own Save.
bool saveTexturedQuad(const QString &png, const QString &path)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    solution->newDocument();
    solution->setFileName(path);
    if (!project->addFileTexture(QFileInfo(png).fileName()))
        return false;
    auto *tile = new KZShaderItem(N_BASICSHADER);
    tile->setName(QStringLiteral("Textured"));
    auto *material = qobject_cast<KZBasicShaderNode *>(tile->node());
    material->diffuseTexture = project->textureCount() - 1;
    project->addNode(material);
    auto *mesh = new KZMeshNode;
    mesh->setName(QStringLiteral("Quad"));
    mesh->appendVertex({0, 0, 0});
    mesh->appendVertex({10, 0, 0});
    mesh->appendVertex({10, 10, 0});
    mesh->appendVertex({0, 10, 0});
    const qint32 corners[4] = {0, 1, 2, 3};
    const int face = mesh->appendFace(4, corners);
    const zvm::Vector2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mesh->setFaceUVs(face, uvs);
    mesh->setFaceShaderIndex(face, project->shaderCount() - 1);
    project->addNode(mesh);
    return solution->saveAs(path);
}

// The writing child: the PNGs, and a document for each made in a shown main window.
int writeFiles(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bench::BenchWindow window = bench::makeWindow(true);
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    bool ok = true;
    for (const bool deep : {false, true}) {
        const QString png = folder.filePath(deep ? QStringLiteral("deep.png") : QStringLiteral("shallow.png"));
        const QString document = folder.filePath(deep ? QStringLiteral("deep.kzm") : QStringLiteral("shallow.kzm"));
        ok = ok && writePng(png, deep) && saveTexturedQuad(png, document);
    }
    KZSolution::instance()->newDocument();
    return ok ? 0 : 1;
}

// Prints what the program logs about the texture files, and its refusals.
void printTextureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String(".png")) || message.contains(QLatin1String("Not enough memory"))) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::fflush(stderr);
    }
}

// The opening child: a shown main window opens the document as kazuv does with its argument and
// keeps its event loop running, its log of the texture on standard error.
int openChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qInstallMessageHandler(printTextureMessages);
    const bench::BenchWindow window = bench::makeWindow(true);
    KZSolution::instance()->open(QString::fromLocal8Bit(argv[2]));
    return app.exec();
}

// A field of /proc/<pid>/status in kB (0 when missing).
qint64 statusKb(qint64 pid, const QByteArray &field)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The clock ticks of processor time the process has used (user and system).
qint64 cpuTicks(qint64 pid)
{
    const QByteArray stat = bench::readText(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : 0;
}

// Runs the program (kazuv, or this benchmark's --open child) on the document, inside the group when
// one is given, waits, and prints whether it is alive and idle (under 5 % of a core over the last
// two seconds), its peak, whether a "dump.log" was written and what it said naming the texture.
void runProgram(const QString &name, const QStringList &program, const QString &document, const QString &texture,
                const bench::MemoryGroup *group, int waitS)
{
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAZUV_HOME"), home.path());
    process.setProcessEnvironment(env);
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("[ -z \"$0\" ] || echo $$ > \"$0\"; exec \"$@\""),
                          group ? group->procs() : QString()};
    arguments += program;
    arguments += document;
    process.start(QStringLiteral("/bin/sh"), arguments);
    process.waitForStarted();
    const qint64 pid = process.processId();
    QElapsedTimer clock;
    clock.start();
    QByteArray errors;
    qint64 ticksBefore = 0;
    bool sampled = false;
    while (clock.elapsed() < qint64(waitS) * 1000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        errors += process.readAllStandardError();
        if (!sampled && clock.elapsed() >= qint64(waitS - 2) * 1000) {
            ticksBefore = cpuTicks(pid);
            sampled = true;
        }
    }
    const bool alive = process.state() != QProcess::NotRunning;
    const double busy = alive && sampled ? double(cpuTicks(pid) - ticksBefore) / double(sysconf(_SC_CLK_TCK)) / 2.0 : 0.0;
    const double hwmMb = alive ? double(statusKb(pid, "VmHWM")) / 1024.0 : 0.0;
    const int exitStatus = process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
    process.kill();
    process.waitForFinished();
    errors += process.readAllStandardError();
    const bool dumped = QFile::exists(QDir(home.path()).filePath(QStringLiteral("dump.log")));
    std::printf("%s: %s after %d s", qPrintable(name),
                alive ? (busy < 0.05 ? "alive and idle" : "alive, BUSY") : (exitStatus < 0 ? "KILLED" : "ENDED"), waitS);
    if (alive)
        std::printf(" (%.0f %% of a core over the last 2 s)", busy * 100.0);
    if (group)
        std::printf(", group peak %.0f MB", group->peakMb());
    if (alive)
        std::printf(", process peak (VmHWM) %.0f MB", hwmMb);
    std::printf(", %s\n", dumped ? "DUMP.LOG WRITTEN" : "no dump.log");
    for (const QByteArray &line : errors.split('\n'))
        if (line.contains(texture.toLocal8Bit()) || line.contains("Not enough memory"))
            std::printf("  told: %s\n", line.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && std::strcmp(argv[1], "--write") == 0)
        return writeFiles(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--open") == 0)
        return openChild(argc, argv);
    const qint64 limitMb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1400;
    const int waitS = argc > 2 ? qMax(3, QByteArray(argv[2]).toInt()) : 25;
    QTemporaryDir files;
    const QDir folder(files.path());
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    writer.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), {QStringLiteral("--write"), folder.path()});
    if (!writer.waitForFinished(300000) || writer.exitCode() != 0) {
        std::printf("the documents could not be written\n");
        return 1;
    }
    std::printf("8192 x 8192 PNG of 8 bits per channel: %lld bytes; of 16: %lld bytes\n",
                QFileInfo(folder.filePath(QStringLiteral("shallow.png"))).size(),
                QFileInfo(folder.filePath(QStringLiteral("deep.png"))).size());
    const QStringList kazuv{QStringLiteral(KZ_APP_EXECUTABLE)};
    const QStringList child{QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), QStringLiteral("--open")};
    bool grouped = true;
    for (const QString &kind : {QStringLiteral("shallow"), QStringLiteral("deep")}) {
        const QString document = folder.filePath(kind + QStringLiteral(".kzm"));
        const QString name = kind == QLatin1String("shallow") ? QStringLiteral("8-bit texture")
                                                              : QStringLiteral("16-bit texture");
        const QString png = kind + QStringLiteral(".png");
        runProgram(name + QStringLiteral(", kazuv, no limit"), kazuv, document, png, nullptr, waitS);
        // A group of its own for each run: its peak is that run's. kazuv keeps its log in its
        // window; the child's main window says on standard error what was limited.
        for (const QStringList &program : {kazuv, child}) {
            const bench::MemoryGroup group(QStringLiteral("kz-bench-texturememory"), limitMb << 20);
            grouped = grouped && group.isValid();
            if (group.isValid())
                runProgram(name + QStringLiteral(", %1, cgroup of %2 MB")
                                      .arg(program == kazuv ? QStringLiteral("kazuv") : QStringLiteral("benchmark's window"))
                                      .arg(limitMb),
                           program, document, png, &group, waitS);
        }
    }
    if (!grouped)
        std::printf("no memory cgroup can be made here (run as root)\n");
    return 0;
}
