// The obj rows of the million-face benchmark: the import of an n x n quad grid with UVs from its
// file to a mesh ready to draw (parse, build with the undo macro and the history's clearing, and
// the first full update), with the shares of its steps, and the export of that mesh. Each is
// timed with the parallel loops on every core and held to one thread.

#include "million/millionrows.h"

#include "benchobjfile.h"
#include "benchreport.h"
#include "io/kzexportobj.h"
#include "io/kzimportobj.h"
#include "io/kzobjparser.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "ui/kzmainwidget.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <string>

namespace million {

namespace {

void objRowsOn(const QString &source, const QString &target, bench::Cores cores)
{
    const std::string suffix = std::string(", ") + bench::coresName(cores);
    auto name = [&](const char *text) { return std::string(text) + suffix; };
    bench::withCores(cores, [&] {
        // The reader alone, as the import calls it: the parse share.
        double parsed = 0;
        {
            QElapsedTimer timer;
            timer.start();
            QFile file(source);
            if (!file.open(QIODevice::ReadOnly))
                return;
            const QByteArray text = file.readAll();
            KZObjParseResult result;
            kzobjparser::parse(text.constData(), text.size(), nullptr, result);
            parsed = double(timer.nsecsElapsed()) / 1e6;
        }

        auto settings = std::make_unique<KZSettings>();
        settings->autoSaveShowDialog = false;
        auto window = std::make_unique<kzmainwidget>();
        KZProject *project = window->project();
        QElapsedTimer timer;
        timer.start();
        KZImportOBJ reader;
        reader.setReverseZ(true);
        reader.setReverseFace(true);
        if (!reader.importOBJ(source))
            return;
        const double imported = double(timer.nsecsElapsed()) / 1e6;
        KZMeshNode *mesh = project->meshes().last();
        mesh->update(mesh->dirty());
        const double total = double(timer.nsecsElapsed()) / 1e6;
        bench::row(name("obj import (file to mesh ready to draw)").c_str(), total, "ms");
        // The shares: the import call (parse and build), of which the reader alone (timed in a
        // run of its own just before) is the parse; the first full update after it.
        bench::row(name("obj import: parse and build share (import call)").c_str(), imported, "ms");
        bench::row(name("obj import: parse share (file read and reader, own run)").c_str(), parsed, "ms");
        bench::row(name("obj import: first update share").c_str(), total - imported, "ms");

        KZExportOBJ writer;
        writer.setReverseZ(true);
        const double exported = bench::ms(1, [&] { writer.write(target); });
        bench::row(name("obj export").c_str(), exported, "ms");
        window.reset();
    });
}

} // namespace

void objRows(const Context &context)
{
    const QString source = QDir(context.folder).filePath(QStringLiteral("million_grid.obj"));
    const QString target = QDir(context.folder).filePath(QStringLiteral("million_export.obj"));
    if (!benchWriteObjGrid(source, context.n))
        return;
    bench::row("obj file size", double(QFileInfo(source).size()) / 1e6, "MB");
    objRowsOn(source, target, bench::AllCores);
    objRowsOn(source, target, bench::OneCore);
    bench::row("obj export: file size", double(QFileInfo(target).size()) / 1e6, "MB");
    QFile::remove(source);
    QFile::remove(target);
    QFile::remove(QDir(context.folder).filePath(QStringLiteral("million_export.mtl")));
}

} // namespace million
