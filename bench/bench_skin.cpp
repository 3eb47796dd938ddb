// The skin and morph tags of a large mesh: a full rebuild of the bone-weight records (four
// weights per vertex on a 100-bone skeleton, 5,000 SDEF vertices) and one unapply and apply of 100
// morphs of 10,000 offsets each, 20 of them at a non-zero value. Targets on one core: under 150 ms
// for the rebuild, under 20 ms for the morph pass. Run with QT_QPA_PLATFORM=offscreen.

#include "benchreport.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "shell/kzservices.h"

#include <QApplication>
#include <QRandomGenerator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    kzRegisterServices();
    constexpr int vertexCount = 200000;
    constexpr int boneCount = 100;

    KZMeshNode mesh;
    for (int i = 0; i < vertexCount; ++i)
        mesh.appendVertex(zvm::Vector3(float(i % 500), float(i / 500), float(i % 7)));

    KZBoneContainer container;
    QList<KZBone *> bones;
    for (int b = 0; b < boneCount; ++b) {
        KZBone *bone = container.createBone();
        container.addBone(bone);
        bone->translation = zvm::Vector3(float(b * 5), float(b * 4), 0.0f);
        if (b > 0)
            bone->setCtrlParent(bones.at(b - 1));
        bone->updateShape();
        bones << bone;
    }

    auto *skin = new KZTagBoneWeight;
    mesh.appendTag(skin);
    KZBoneWeightSettings settings = skin->settings();
    settings.normalize = true;
    skin->setSettings(settings);
    QRandomGenerator random(29);
    for (int v = 0; v < vertexCount; ++v) {
        const int first = (v / 2000) % (boneCount - 3);
        if (v % 40 == 0) {
            // An SDEF vertex: two weights on a parent and its child.
            skin->addWeight({v, 0.6f, bones.at(first)});
            skin->addWeight({v, 0.4f, bones.at(first + 1)});
            skin->insertSdefVertex(v);
            continue;
        }
        for (int k = 0; k < 4; ++k)
            skin->addWeight({v, 0.1f + 0.1f * float(k), bones.at(first + k)});
    }
    skin->onMeshChanged(0xffff);
    int sdef = 0;
    for (const KZVertexWeight &record : skin->vertexRecords())
        sdef += record.sdef;
    bench::row("entries", skin->entryCount(), "");
    bench::row("SDEF vertices", sdef, "");

    bench::withCores(bench::OneCore, [&] {
        bench::row("bone-weight rebuild, one core", bench::ms(5, [&] { skin->onMeshChanged(0xffff); }), "ms");
    });

    auto *morphs = new KZTagMorph;
    mesh.appendTag(morphs);
    for (int m = 0; m < 100; ++m) {
        auto *morph = new KZMorph;
        morphs->addMorph(morph);
        QVector<KZMorphOffset> offsets;
        offsets.reserve(10000);
        for (int k = 0; k < 10000; ++k) {
            KZMorphOffset o;
            o.index = int(random.bounded(vertexCount));
            o.length = 0.5f;
            o.direction = zvm::Vector3(0, 0, 1);
            offsets << o;
        }
        morph->setOffsets(offsets);
        if (m % 5 == 0)
            morph->setValue(0.5f);
    }
    morphs->apply();
    bench::withCores(bench::OneCore, [&] {
        bench::row("morph unapply and apply, one core", bench::ms(20, [&] {
                       morphs->unapply();
                       morphs->apply();
                   }),
                   "ms");
    });
    return 0;
}
