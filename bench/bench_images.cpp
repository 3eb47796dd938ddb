// Huge and non-regular image files opened or imported by the real program: a 16384 x 16384 PNG
// (about 1 MB of one colour) named as a file texture, stored inside a GLB, embedded in a native
// file and as its thumbnail; an 8192 x 8192 PNG of 16 bits per channel (and, beside it, one of
// 8) named as a file texture; a PNG whose header declares 100000 x 100000 pixels in the same
// places; and FIFOs named as a texture, as an OBJ's material library, or opened and imported
// directly. Each case runs in a process of its own with the main window shown, so that the wall
// time and the peak resident memory (ru_maxrss of the child) are that case's alone, the window's
// start, the view's first paint after the load and one round trip of the event loop included. Each
// must leave the program alive and responsive within 20 s and 1 GB, and a limited or refused image
// must be named in the status line. A case that is still running after 60 s is ended and counted
// as hung.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_images [part of a case's name]

#include "app/kzhugepageheap.h"
#include "benchreport.h"
#include "benchwindow.h"
#include "kzglbbuilder.h"
#include "io/gltf/kzimportgltf.h"
#include "io/kzdocumentrecords.h"
#include "io/kzimportobj.h"
#include "io/kzrecordwriter.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace bench;

namespace {

constexpr int BigSide = 16384;

QByteArray chunk(const char type[4], const QByteArray &data)
{
    QByteArray body = QByteArray(type, 4) + data;
    uchar word[4];
    QByteArray out;
    qToBigEndian<quint32>(quint32(data.size()), word);
    out.append(reinterpret_cast<const char *>(word), 4);
    out.append(body);
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), word);
    out.append(reinterpret_cast<const char *>(word), 4);
    return out;
}

QByteArray ihdr(quint32 width, quint32 height, int bitDepth = 8)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, reinterpret_cast<uchar *>(header.data()));
    qToBigEndian<quint32>(height, reinterpret_cast<uchar *>(header.data()) + 4);
    header[8] = char(bitDepth);
    header[9] = 2;  // RGB
    return chunk("IHDR", header);
}

// A side x side RGB PNG of one colour, 8 or 16 bits per channel, deflated row by row (the raw
// rows never exist at once).
QByteArray plainPng(int side, int bitDepth = 8)
{
    const int bytes = bitDepth / 8;
    QByteArray row(1 + 3 * bytes * side, '\0');
    for (int x = 0; x < side; ++x) {
        for (int k = 0; k < bytes; ++k) {
            row[1 + bytes * (3 * x) + k] = char(200);
            row[1 + bytes * (3 * x + 1) + k] = char(120);
            row[1 + bytes * (3 * x + 2) + k] = char(40);
        }
    }
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    QByteArray idat;
    QByteArray out(1 << 16, '\0');
    for (int y = 0; y <= side; ++y) {
        const bool last = y == side;
        z.next_in = reinterpret_cast<Bytef *>(last ? nullptr : row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        int state = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            state = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(out.constData(), out.size() - int(z.avail_out));
        } while (z.avail_out == 0 || (last && state != Z_STREAM_END));
    }
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + ihdr(quint32(side), quint32(side), bitDepth) + chunk("IDAT", idat)
           + chunk("IEND", QByteArray());
}

// A PNG whose header declares width x height pixels and whose data ends at once.
QByteArray headerOnlyPng(quint32 width, quint32 height)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + ihdr(width, height)
           + chunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) + chunk("IEND", QByteArray());
}

QImage marker(QRgb colour)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A native file with a thumbnail, one file texture naming texturePath (when not empty) and, when
// embeddedPng is not empty, an embedded texture of those PNG bytes; thumbnailPng replaces the
// thumbnail's when not empty.
QByteArray nativeFile(const QString &texturePath, const QByteArray &embeddedPng, const QByteArray &thumbnailPng)
{
    KZDocumentRecord d;
    d.thumbnail = marker(qRgb(1, 2, 3));
    if (!texturePath.isEmpty()) {
        KZTextureEntryRecord file;
        file.type = qint32(N_FILETEXTURE);
        file.id = 5;
        file.name = QStringLiteral("Named");
        file.path = texturePath;
        d.textures.append(file);
    }
    if (!embeddedPng.isEmpty()) {
        KZTextureEntryRecord embedded;
        embedded.type = qint32(N_EMBEDDEDTEXTURE);
        embedded.id = 6;
        embedded.name = QStringLiteral("Embedded");
        embedded.image = marker(qRgb(4, 5, 6));
        d.textures.append(embedded);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::writeDocument(out, d);
    buffer.close();
    if (!embeddedPng.isEmpty())
        bytes.replace(pngOf(marker(qRgb(4, 5, 6))), embeddedPng);
    if (!thumbnailPng.isEmpty())
        bytes.replace(pngOf(marker(qRgb(1, 2, 3))), thumbnailPng);
    return bytes;
}

// A GLB of one textured quad whose image is the PNG given.
QByteArray glbWith(const QByteArray &png)
{
    kztest::GlbBuilder b;
    const int image = b.append(QStringLiteral("images"),
                               QJsonObject{{"bufferView", b.addView(png)}, {"mimeType", "image/png"}, {"name", "big"}});
    const int material = b.addMaterial(QStringLiteral("Quad"), b.addTexture(image));
    b.addMesh(QStringLiteral("Quad"),
              QJsonArray{b.primitive({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 0, 2, 3},
                                     material)});
    return b.glb();
}

struct Case
{
    QString name;
    QString action;  // open, import-kzm, import-glb, import-obj
    QString file;
    bool named;      // a limited or refused image: the status line must say something
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// Writes every input into folder; the cases that use them.
QVector<Case> writeInputs(const QDir &folder)
{
    const QString big = folder.filePath(QStringLiteral("big.png"));
    const QString header = folder.filePath(QStringLiteral("header.png"));
    const QString fifo = folder.filePath(QStringLiteral("fifo.png"));
    const QString fifoMtl = folder.filePath(QStringLiteral("fifo.mtl"));
    const QString fifoKzm = folder.filePath(QStringLiteral("fifo.kzm"));
    const QString fifoGlb = folder.filePath(QStringLiteral("fifo.glb"));
    const QString deep = folder.filePath(QStringLiteral("deep.png"));
    const QString shallow = folder.filePath(QStringLiteral("shallow.png"));
    const QByteArray bigPng = plainPng(BigSide);
    const QByteArray deepPng = plainPng(8192, 16);
    const QByteArray headerPng = headerOnlyPng(100000, 100000);
    std::printf("16384 x 16384 PNG: %d bytes\n", int(bigPng.size()));
    std::printf("8192 x 8192 PNG of 16 bits per channel: %d bytes\n", int(deepPng.size()));
    bool ok = writeFile(big, bigPng) && writeFile(header, headerPng) && writeFile(deep, deepPng)
              && writeFile(shallow, plainPng(8192));
    for (const QString &path : {fifo, fifoMtl, fifoKzm, fifoGlb})
        ok = ok && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    const auto put = [&](const char *name, const QByteArray &bytes) {
        const QString path = folder.filePath(QLatin1String(name));
        ok = ok && writeFile(path, bytes);
        return path;
    };
    QVector<Case> cases{
        {"16384-square PNG as file texture (Open)", "open", put("file-texture.kzm", nativeFile(big, {}, {})), true},
        {"16384-square PNG inside a GLB (Import)", "import-glb", put("big.glb", glbWith(bigPng)), true},
        {"16384-square embedded texture (Open)", "open", put("embedded.kzm", nativeFile({}, bigPng, {})), true},
        {"16384-square thumbnail (Open)", "open", put("thumbnail.kzm", nativeFile({}, {}, bigPng)), false},
        {"8192-square 16-bit PNG as file texture (Open)", "open", put("deep-texture.kzm", nativeFile(deep, {}, {})), true},
        {"8192-square 8-bit PNG as file texture (Open)", "open", put("shallow-texture.kzm", nativeFile(shallow, {}, {})),
         false},
        {"100000-square header as file texture (Open)", "open", put("header-texture.kzm", nativeFile(header, {}, {})), true},
        {"100000-square header inside a GLB (Import)", "import-glb", put("header.glb", glbWith(headerPng)), true},
        {"100000-square header embedded (Open)", "open", put("header-embedded.kzm", nativeFile({}, headerPng, {})), true},
        {"100000-square header as thumbnail (Open)", "open", put("header-thumbnail.kzm", nativeFile({}, {}, headerPng)), false},
        {"FIFO as file texture (Open)", "open", put("fifo-texture.kzm", nativeFile(fifo, {}, {})), true},
        {"FIFO as OBJ mtllib (Import)", "import-obj",
         put("quad.obj", "mtllib fifo.mtl\nv 0 0 0\nv 10 0 0\nv 10 10 0\nf 1 2 3\n"), false},
        {"FIFO opened directly (Open)", "open", fifoKzm, true},
        {"FIFO imported directly (Import GLB)", "import-glb", fifoGlb, true},
    };
    if (!ok)
        cases.clear();
    return cases;
}

// The child: starts the window, shows it, runs the action, lets the view paint and the event loop
// turn once, and prints what happened.
int runOne(int argc, char *argv[], const QString &action, const QString &file)
{
    QApplication app(argc, argv);
    const bench::BenchWindow window = bench::makeWindow(true);
    for (int i = 0; i < 50 && !window->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    KZSolution *solution = KZSolution::instance();
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    if (action == QLatin1String("open")) {
        done = solution->open(file);
    } else if (action == QLatin1String("import-glb")) {
        done = importGLTF(file.toStdString());
    } else if (action == QLatin1String("import-obj")) {
        KZImportOBJ reader;
        done = reader.importOBJ(file);
    }
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    // The view paints what came in.
    solution->updateViews(31);
    KZOpenGLWidget *view = window->viewBox()->container()->mainView();
    const QImage frame = view ? view->grabFramebuffer() : QImage();
    QCoreApplication::processEvents();
    const double paintedMs = double(timer.nsecsElapsed()) / 1e6;
    // One round trip of the event loop: the program answers.
    bool answered = false;
    QMetaObject::invokeMethod(&app, [&answered] { answered = true; }, Qt::QueuedConnection);
    QElapsedTimer turn;
    turn.start();
    while (!answered && turn.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QString message = window->statusBar()->currentMessage();
    std::printf("  load %.0f ms, painted at %.0f ms (%s), event loop %s after %.1f ms; %s; status: %s\n", loadMs,
                paintedMs, frame.isNull() ? "no frame" : "frame", answered ? "answered" : "SILENT",
                double(turn.nsecsElapsed()) / 1e6, done ? "loaded" : "refused", qPrintable(message));
    std::fflush(stdout);
    return answered ? (message.isEmpty() ? 3 : 0) : 4;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 3 && std::strcmp(argv[1], "--run") == 0) {
        kzmemory::useHugePageHeap(argv);
        return runOne(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    // "--write <folder>" leaves the inputs there (the small native ones join the fuzz corpus).
    if (argc > 2 && std::strcmp(argv[1], "--write") == 0)
        return writeInputs(QDir(QString::fromLocal8Bit(argv[2]))).isEmpty() ? 1 : 0;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QVector<Case> cases = writeInputs(QDir(folder.path()));
    if (cases.isEmpty())
        return 1;
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int failures = 0;
    for (const Case &c : cases) {
        if (!c.name.contains(only))
            continue;
        std::printf("%s\n", qPrintable(c.name));
        std::fflush(stdout);
        QElapsedTimer timer;
        timer.start();
        const pid_t child = fork();
        if (child == 0) {
            // The window's start-up chatter would bury the figures.
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                dup2(quiet, 2);
            const QByteArray action = c.action.toLocal8Bit();
            const QByteArray local = c.file.toLocal8Bit();
            execl("/proc/self/exe", argv[0], "--run", action.constData(), local.constData(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (child < 0)
            return 1;
        int status = 0;
        rusage usage{};
        bool hung = false;
        for (;;) {
            const pid_t done = wait4(child, &status, WNOHANG, &usage);
            if (done == child)
                break;
            if (done < 0)
                return 1;
            if (timer.elapsed() > 60000 && !hung) {
                hung = true;
                kill(child, SIGKILL);
            }
            QThread::msleep(20);
        }
        const double wall = double(timer.nsecsElapsed()) / 1e6;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        row("  process wall time (start, load, paint, answer, exit)", wall, "ms");
        row("  peak resident memory", double(usage.ru_maxrss) / 1024.0, "MB");
        const bool silentNamed = c.named && code == 3;
        if (hung || (code != 0 && code != 3) || silentNamed || wall > 20000.0 || usage.ru_maxrss > 1024 * 1024) {
            std::printf("  NOT ALIVE AND ANSWERING WITHIN 20 s AND 1 GB%s%s\n", hung ? " (HUNG, ended)" : "",
                        silentNamed ? " (NO MESSAGE)" : "");
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
