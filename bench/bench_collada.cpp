// The COLLADA text passes of the Assimp bridge on documents and files it builds itself:
//  - the import of a 2 MB COLLADA file whose comment holds 50,000 morph controller openings that
//    never close (the morph strip before Assimp reads it once);
//  - the COLLADA export of a skin over 4,000 and over 16,000 bones (125 and 500 chains of 32), each
//    once with ASCII names and once with Japanese ones, which go to Assimp as placeholders and come
//    back in one pass.
// Everything runs on the calling thread.
//
//   bench_collada
//
// Targets: the import within 30 s; the export with Japanese names at most 3 times the one with
// ASCII names; the export of 16,000 bones at most 5 times the one of 4,000 (a linear export gives
// about 4).

#include "benchreport.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace bench;

namespace {

const int kChainLength = 32;

// chains chains of 32 bones, each bone 10 units above its parent, and a mesh of one triangle per bone
// whose first point each bone weights fully.
void buildRig(KZFbxDocument &doc, int chains, bool japanese)
{
    auto *mesh = doc.create<KZFbxMesh>(japanese ? QByteArray("体") : QByteArray("Body"));
    KZFbxNode *body = doc.create<KZFbxNode>(mesh->name);
    body->setNodeAttribute(mesh);
    doc.rootNode()->addChild(body);
    auto *skin = doc.create<KZFbxSkin>();
    for (int c = 0; c < chains; ++c) {
        KZFbxNode *parent = doc.rootNode();
        for (int k = 0; k < kChainLength; ++k) {
            const int n = c * kChainLength + k;
            const QByteArray number = QByteArray::number(n).rightJustified(5, '0');
            const QByteArray name = (japanese ? QByteArray("ボーン") : QByteArray("Bone_")) + number;
            KZFbxNode *node = doc.create<KZFbxNode>(name);
            auto *skeleton = doc.create<KZFbxSkeleton>(name);
            skeleton->skeletonType = KZFbxSkeleton::SkeletonType::LimbNode;
            node->setNodeAttribute(skeleton);
            node->lclTranslation = k == 0 ? KZFbxVector4(c * 10.0, 0.0, 0.0) : KZFbxVector4(0.0, 10.0, 0.0);
            parent->addChild(node);
            parent = node;
            const double x = c * 10.0, y = k * 10.0;
            const int first = int(mesh->controlPoints.size());
            mesh->controlPoints.emplace_back(x, y, 0.0, 1.0);
            mesh->controlPoints.emplace_back(x + 1.0, y, 0.0, 1.0);
            mesh->controlPoints.emplace_back(x, y + 1.0, 0.0, 1.0);
            mesh->beginPolygon();
            for (int v = 0; v < 3; ++v)
                mesh->addPolygon(first + v);
            mesh->endPolygon();
            auto *cluster = doc.create<KZFbxCluster>();
            cluster->link = node;
            cluster->transformLink = node->evaluateGlobalTransform();
            cluster->addControlPointIndex(first, 1.0);
            skin->addCluster(cluster);
        }
    }
    mesh->addDeformer(skin);
}

// Milliseconds of one COLLADA export of the rig of chains chains; 0 when it failed.
double exportMs(const QString &path, int chains, bool japanese)
{
    KZFbxDocument doc;
    buildRig(doc, chains, japanese);
    KZFbxExporter exporter;
    bool ok = false;
    const double elapsed = ms(1, [&] { ok = exporter.initialize(path, KZFbxExporter::Collada) && exporter.exportDocument(doc); });
    if (!ok)
        std::printf("export failed: %s\n", qPrintable(exporter.errorText()));
    return ok ? elapsed : 0.0;
}

// A COLLADA file of one triangle shown through a morph controller, with a comment of 50,000
// controller openings that never close before its scene.
QByteArray unclosedMorphsFile()
{
    const QByteArray head = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_geometries><geometry id="tri"><mesh>
<source id="tri-positions"><float_array id="tri-positions-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source="#tri-positions-array" count="3" stride="3">
<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
<vertices id="tri-vertices"><input semantic="POSITION" source="#tri-positions"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#tri-vertices" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_controllers><controller id="m"><morph source="#tri"><targets/></morph></controller></library_controllers>
<!-- )";
    const QByteArray tail = R"( -->
<library_visual_scenes><visual_scene id="scene">
<node id="Tri" name="Tri"><instance_controller url="#m"/></node>
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
    return head + QByteArray(R"(<controller id="c"><morph source="#tri">)").repeated(50000) + tail;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;

    const QString hostile = folder.filePath(QStringLiteral("unclosed.dae"));
    {
        QFile file(hostile);
        const QByteArray bytes = unclosedMorphsFile();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    row("unclosed morph openings: file size", double(QFile(hostile).size()) / 1e6, "MB");
    KZFbxImporter importer;
    KZFbxDocument read;
    bool imported = false;
    row("unclosed morph openings: import, wall", ms(1, [&] { imported = importer.initialize(hostile) && importer.import(read); }), "ms");
    std::printf("unclosed morph openings: %s\n", imported ? "imported" : qPrintable(QStringLiteral("refused: ") + importer.errorText()));

    double ascii[2] = {0.0, 0.0};
    double japanese[2] = {0.0, 0.0};
    const int chains[2] = {125, 500};
    for (int k = 0; k < 2; ++k) {
        const int bones = chains[k] * kChainLength;
        ascii[k] = exportMs(folder.filePath(QStringLiteral("ascii%1.dae").arg(bones)), chains[k], false);
        japanese[k] = exportMs(folder.filePath(QStringLiteral("japanese%1.dae").arg(bones)), chains[k], true);
        row(qPrintable(QStringLiteral("COLLADA export, %1 ASCII bone names, wall").arg(bones)), ascii[k], "ms");
        row(qPrintable(QStringLiteral("COLLADA export, %1 Japanese bone names, wall").arg(bones)), japanese[k], "ms");
        row(qPrintable(QStringLiteral("COLLADA export, %1 bones, Japanese / ASCII").arg(bones)),
            ascii[k] > 0.0 ? japanese[k] / ascii[k] : 0.0, "x");
    }
    row("COLLADA export, ASCII names, 16,000 / 4,000 bones", ascii[0] > 0.0 ? ascii[1] / ascii[0] : 0.0, "x");
    row("COLLADA export, Japanese names, 16,000 / 4,000 bones", japanese[0] > 0.0 ? japanese[1] / japanese[0] : 0.0, "x");
    const bool exported = ascii[0] > 0.0 && ascii[1] > 0.0 && japanese[0] > 0.0 && japanese[1] > 0.0;
    return exported ? 0 : 1;
}
