// Hostile FBX files through File > Import (the main window's import, offscreen): how long the refusal
// takes and how much memory it holds at its peak. The file of the first case is about a megabyte: one
// compressed array of zeros that declares and would inflate to a gigabyte. The second is a file of
// 16 KB whose array (16 MB) fits what a file may inflate to, and is refused afterwards for holding no
// objects: the cost of what the reader does inflate.
//
//   QT_QPA_PLATFORM=offscreen bench_fbxhostile
//
// Targets: each refusal within 10 s and 600 MB of peak memory, the scene unchanged. Measured
// 2026-12-16 (Debug build, load average near 40 on 8 cores): the gigabyte's refusal 42 ms at a peak
// of 55 MB (the window alone: 51 MB); the 16 MB array 0.7 s at 73 MB. Before the reader gave a file
// one inflation budget, the gigabyte was inflated first: 54 s and a peak of 1.09 GB.

#include "benchreport.h"
#include "../tests/io/fbx/kzfbxfixture.h"

#include "io/fbx/kzimportfbx.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace bench;

namespace {

// Imports the file into the window's document; false when the import was not refused or the
// scene changed.
bool refuseOne(const char *name, const QString &path, quint32 mebibytes, KZProject *project)
{
    {
        QFile file(path);
        const QByteArray bytes = kzfbxtest::zeroArrayFile(mebibytes);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    const int nodesBefore = project->allNodes().size();
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    KZImportFBX reader;
    const bool imported = reader.importFile(path);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%s: %s\n", name, qPrintable(reader.errorString()));
    const QByteArray prefix(name);
    row((prefix + ": file size").constData(), double(QFile(path).size()) / 1e6, "MB");
    row((prefix + ": refusal, wall").constData(), elapsed, "ms");
    row((prefix + ": peak memory").constData(), peakMemory() / 1e6, "MB");
    return !imported && project->allNodes().size() == nodesBefore;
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
    auto window = std::make_unique<kzmainwidget>();
    KZProject *project = window->project();
    resetPeakMemory();
    row("window: peak memory before the imports", peakMemory() / 1e6, "MB");
    bool ok = refuseOne("1 GB array in a 1 MB file", folder.filePath(QStringLiteral("gigabyte.fbx")), 1024, project);
    ok = refuseOne("16 MB array in a 16 KB file", folder.filePath(QStringLiteral("small.fbx")), 16, project) && ok;
    return ok ? 0 : 1;
}
