// The skin and morph tags of a large mesh: a full rebuild of the bone-weight records (four
// weights per vertex on a 100-bone skeleton, 5,000 SDEF vertices) and one unapply and apply of 100
// morphs of 10,000 offsets each, 20 of them at a non-zero value. Targets on one core: under 150 ms
// for the rebuild, under 20 ms for the morph pass.
//
// Then the BoneWeight menu in a document (main window) on a 500 x 400 vertex grid with four
// weights per vertex on 50 mirrored pairs of bones: Blur of ten selected bones (Limit Area off),
// Normalize with every vertex selected, Tranefer (margin 0.001) with the +x half selected, and
// Remove Invalid Weigt after 1% of the entries were added twice. Each is timed whole (its undo
// records included) and undone untimed. Target on one core: each under 1.5 s.
//
//   QT_QPA_PLATFORM=offscreen taskset -c 0 bench_skin

#include "app/kzhugepageheap.h"
#include "benchreport.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagmorph.h"
#include "app/kzkeyboard.h"
#include "commands/kzboneweightcommand.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzspinbox.h"

#include <QAction>
#include <QApplication>
#include <QRandomGenerator>
#include <QTreeWidget>
#include <QUndoStack>

#include <memory>

namespace {

// Answers the Tranefer dialog with its default margin.
class SkinMarginAnswer : public KZDialogService
{
public:
    SkinMarginAnswer() : m_previous(install(this)) {}
    ~SkinMarginAnswer() override { install(m_previous); }
    int exec(QDialog &dialog) override
    {
        if (auto *margin = dialog.findChild<KZDoubleSpinBox *>())
            margin->setValue(0.001);
        return QDialog::Accepted;
    }

private:
    KZDialogService *m_previous;
};

// The weight commands on a weighted grid in a document.
void benchWeightCommands()
{
    constexpr int columns = 500;
    constexpr int rows = 400;
    constexpr int pairs = 50;
    auto settings = std::make_unique<KZSettings>();
    settings->autoSaveShowDialog = false;
    auto window = std::make_unique<kzmainwidget>();
    KZSolution *solution = KZSolution::instance();
    KZProject *project = window->project();

    auto *mesh = new KZMeshNode;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            mesh->appendVertex({float(i) - 0.5f * float(columns - 1), float(j), 0.0f});
    for (int j = 0; j + 1 < rows; ++j) {
        for (int i = 0; i + 1 < columns; ++i) {
            const qint32 c[4] = {i + j * columns, i + (j + 1) * columns, i + 1 + (j + 1) * columns, i + 1 + j * columns};
            mesh->appendFace(4, c);
        }
    }
    project->addNode(mesh);
    mesh->update(mesh->dirty());

    auto *skeleton = new KZBoneContainer;
    project->addNode(skeleton);
    QList<KZBone *> left;
    QList<KZBone *> right;
    for (int k = 0; k < 2 * pairs; ++k) {
        KZBone *bone = skeleton->createBone();
        const float side = k < pairs ? 1.0f : -1.0f;
        bone->translation = zvm::Vector3(side * float(2 + k % pairs), float(3 * (k % pairs)), 0.0f);
        skeleton->addBone(bone);
        QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
        bone->setItem(item);
        skeleton->boneTree()->addTopLevelItem(item);
        bone->updateShape();
        (k < pairs ? left : right) << bone;
    }
    skeleton->rebuildHierarchy();
    solution->showBoneContainer(skeleton);
    // Adding the skeleton made it the selected node; the weight commands work on selected meshes.
    mesh->setSelected(true);

    auto *skin = new KZTagBoneWeight;
    mesh->appendTag(skin);
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        const QList<KZBone *> &side = mesh->vertexPosition(v).x >= 0.0f ? left : right;
        const int first = (v / columns) * pairs / rows;
        for (int k = 0; k < 4; ++k)
            skin->addWeight({v, 0.1f + 0.1f * float(k), side.at((first + k) % pairs)});
    }
    bench::row("weighted grid vertices", mesh->vertexCount(), "");
    bench::row("weighted grid entries", skin->entryCount(), "");

    auto command = [&](const char *name) { return window->findChild<QAction *>(QLatin1String(name)); };
    auto selectVertices = [&](bool positiveHalfOnly) {
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            KZVertex *vertex = mesh->vertexAt(v);
            const bool on = !positiveHalfOnly || vertex->position.x > 0.0f;
            vertex->flags = on ? quint8(vertex->flags | KZVertex::Selected) : quint8(vertex->flags & ~KZVertex::Selected);
        }
    };
    auto undoLast = [&] {
        solution->undoStack()->undo();
        mesh->update(mesh->dirty());
        mesh->flushPendingChange();
    };
    auto timed = [&](const char *title, const char *name) {
        const int before = solution->undoStack()->index();
        bench::row(title, bench::ms(1, [&] { command(name)->trigger(); }), "ms");
        if (solution->undoStack()->index() == before)
            std::printf("%s: no step\n", name);
        undoLast();
    };

    SkinMarginAnswer answer;
    bench::withCores(bench::OneCore, [&] {
        for (int k = 0; k < 10; ++k)
            left.at(k)->setSelected(true);
        {
            KZKeyboard::Override shift(Qt::ShiftModifier);
            timed("Blur, ten bones, one core", "BoneWeightComBlur");
        }
        for (int k = 1; k < 10; ++k)
            left.at(k)->setSelected(false);
        selectVertices(false);
        timed("Normalize, every vertex, one core", "BoneWeightComNormalize");
        selectVertices(true);
        solution->setCurrentBone(left.first());
        timed("Tranefer, half the vertices, one core", "BoneWeightComTransfer");
        for (int e = 0; e < skin->entryCount(); e += 100) {
            const KZBoneWeightEntry copy = skin->entryAt(e);
            skin->addWeight(copy);
        }
        bench::row("entries with 1% repeated", skin->entryCount(), "");
        timed("Remove Invalid Weigt, one core", "BoneWeightComRemoveInvalidWeight");
    });

    solution->clearBuffer();
    window.reset();
    settings.reset();
}

} // namespace

int main(int argc, char **argv)
{
    kzmemory::useHugePageHeap(argv);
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

    benchWeightCommands();
    return 0;
}
