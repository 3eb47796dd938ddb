// The import of a model whose textures are all missing, from a crowded folder and from an empty
// one: a COLLADA file of 3,000 materials, each naming an image file that is nowhere, imported
// through File > Import's reader into the main window's document, once beside 30,000 other files
// (a downloads folder or a texture library) and once alone. Both files are written by the run.
//
//   QT_QPA_PLATFORM=offscreen bench_texturelookup [materials] [files]
//
// Target: the import from the crowded folder within 2 times the one from the empty folder.
// The texture look-up alone (the same 3,000 names, no scene) is timed in both folders too.
//
// Measured 2026-12-18, Release, on this 8-core machine under a load average of 12 to 17 (other
// builds running), four runs: crowded 5.30 to 6.61 s, empty 5.11 to 5.73 s, ratio 1.02 to 1.15;
// the look-up alone 150 to 266 ms crowded, 60 to 97 ms empty. Nearly all of the rest is the
// material panel drawing a preview of each of the 3,000 new materials. The look-up as it was
// (the folder read and sorted again for every name), same machine and hour, with 1,000 materials
// ("bench_texturelookup 1000"): crowded 97.2 s, empty 1.97 s (49 times), the look-up alone 102.9 s
// crowded; with the change, same arguments: 1.93 s and 2.06 s, the look-up alone 143 ms.

#include "benchreport.h"
#include "io/fbx/kzimportfbx.h"
#include "io/kztexturefile.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace bench;

namespace {

QByteArray textureName(int i)
{
    return "wood_" + QByteArray::number(i).rightJustified(4, '0') + ".png";
}

// One triangle per material, each material a Phong effect whose diffuse samples its own image.
QByteArray colladaOfMaterials(int materials)
{
    QByteArray images, effects, library, triangles, bindings;
    for (int i = 0; i < materials; ++i) {
        const QByteArray n = QByteArray::number(i);
        images += "<image id=\"img" + n + "\"><init_from>" + textureName(i) + "</init_from></image>\n";
        effects += "<effect id=\"fx" + n + "\"><profile_COMMON>"
                   "<newparam sid=\"surf" + n + "\"><surface type=\"2D\"><init_from>img" + n + "</init_from></surface></newparam>"
                   "<newparam sid=\"samp" + n + "\"><sampler2D><source>surf" + n + "</source></sampler2D></newparam>"
                   "<technique sid=\"common\"><phong><diffuse><texture texture=\"samp" + n + "\" texcoord=\"UV\"/>"
                   "</diffuse></phong></technique></profile_COMMON></effect>\n";
        library += "<material id=\"m" + n + "\" name=\"Material" + n + "\"><instance_effect url=\"#fx" + n
                   + "\"/></material>\n";
        const QByteArray first = QByteArray::number(3 * i);
        triangles += "<triangles material=\"s" + n + "\" count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                     "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"1\" set=\"0\"/><p>"
                     + first + " 0 " + QByteArray::number(3 * i + 1) + " 1 " + QByteArray::number(3 * i + 2) + " 2</p></triangles>\n";
        bindings += "<instance_material symbol=\"s" + n + "\" target=\"#m" + n + "\">"
                    "<bind_vertex_input semantic=\"UV\" input_semantic=\"TEXCOORD\" input_set=\"0\"/></instance_material>\n";
    }
    QByteArray points;
    for (int i = 0; i < materials; ++i) {
        const int x = 2 * (i % 100), y = 2 * (i / 100);
        points += QByteArray::number(x) + ' ' + QByteArray::number(y) + " 0 " + QByteArray::number(x + 1) + ' '
                  + QByteArray::number(y) + " 0 " + QByteArray::number(x) + ' ' + QByteArray::number(y + 1) + " 0 ";
    }
    const QByteArray pointCount = QByteArray::number(9 * materials);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n"
           "<library_images>\n" + images + "</library_images>\n"
           "<library_effects>\n" + effects + "</library_effects>\n"
           "<library_materials>\n" + library + "</library_materials>\n"
           "<library_geometries><geometry id=\"g\"><mesh>\n"
           "<source id=\"pos\"><float_array id=\"pa\" count=\"" + pointCount + "\">" + points + "</float_array>"
           "<technique_common><accessor source=\"#pa\" count=\"" + QByteArray::number(3 * materials) + "\" stride=\"3\">"
           "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
           "</accessor></technique_common></source>\n"
           "<source id=\"uv\"><float_array id=\"ua\" count=\"6\">0 0 1 0 0 1</float_array>"
           "<technique_common><accessor source=\"#ua\" count=\"3\" stride=\"2\">"
           "<param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/></accessor></technique_common></source>\n"
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>\n"
           + triangles + "</mesh></geometry></library_geometries>\n"
           "<library_visual_scenes><visual_scene id=\"scene\"><node id=\"model\" name=\"model\">"
           "<instance_geometry url=\"#g\"><bind_material><technique_common>\n"
           + bindings + "</technique_common></bind_material></instance_geometry></node></visual_scene>"
           "</library_visual_scenes>\n"
           "<scene><instance_visual_scene url=\"#scene\"/></scene>\n"
           "</COLLADA>\n";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Empty files with the names a downloads folder might hold, none of them a texture's name.
bool fillFolder(const QDir &folder, int files)
{
    for (int i = 0; i < files; ++i)
        if (!writeFile(folder.filePath(QStringLiteral("download_%1.jpg").arg(i, 5, 10, QLatin1Char('0'))), {}))
            return false;
    return true;
}

// The texture look-up alone, as one import makes it: every material's name once.
double lookupMs(const QString &folder, int materials)
{
    return ms(1, [&] {
        kzio::TextureLookup lookup(folder);
        for (int i = 0; i < materials; ++i)
            lookup.imagePath({QString::fromLatin1(textureName(i))});
    });
}

// One import into a fresh document; -1 when it fails or brings in another count of materials.
double importMs(KZSolution *solution, KZProject *project, const QString &path, int materials)
{
    solution->newDocument();
    solution->clearBuffer();
    QElapsedTimer timer;
    timer.start();
    KZImportFBX reader;
    const bool imported = reader.importFile(path);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (!imported || project->shaderCount() < materials || project->textureCount() != 0) {
        std::fprintf(stderr, "import of %s failed: %s (%d shaders, %d textures)\n", qPrintable(path),
                     qPrintable(reader.errorString()), project->shaderCount(), project->textureCount());
        return -1.0;
    }
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    kzRegisterServices();
    const int materials = argc > 1 ? qMax(1, QString(argv[1]).toInt()) : 3000;
    const int files = argc > 2 ? qMax(0, QString(argv[2]).toInt()) : 30000;
    row("cores", QThread::idealThreadCount(), "cores");

    QTemporaryDir crowded, empty;
    if (!crowded.isValid() || !empty.isValid())
        return 1;
    const QByteArray model = colladaOfMaterials(materials);
    const QString inCrowd = QDir(crowded.path()).filePath(QStringLiteral("model.dae"));
    const QString alone = QDir(empty.path()).filePath(QStringLiteral("model.dae"));
    if (!fillFolder(QDir(crowded.path()), files) || !writeFile(inCrowd, model) || !writeFile(alone, model))
        return 1;
    row("model: materials naming missing textures", materials, "materials");
    row("crowded folder: other files", files, "files");

    row("look-up only, crowded folder", lookupMs(crowded.path(), materials), "ms");
    row("look-up only, empty folder", lookupMs(empty.path(), materials), "ms");

    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZProject *project = window->project();
    KZSolution *solution = KZSolution::instance();
    // The empty folder first and last, so that the crowded one is not the first import of the run.
    const double emptyFirst = importMs(solution, project, alone, materials);
    const double crowdedTime = importMs(solution, project, inCrowd, materials);
    const double emptyLast = importMs(solution, project, alone, materials);
    if (emptyFirst < 0 || crowdedTime < 0 || emptyLast < 0)
        return 1;
    const double emptyTime = qMin(emptyFirst, emptyLast);
    row("import, crowded folder", crowdedTime, "ms");
    row("import, empty folder (best of two)", emptyTime, "ms");
    row("crowded / empty", crowdedTime / emptyTime, "times");
    std::printf("target: crowded / empty at most 2: %s\n", crowdedTime <= 2.0 * emptyTime ? "met" : "NOT met");
    return 0;
}
