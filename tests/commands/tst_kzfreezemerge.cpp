/*
 * Tests two operations that write one mesh's content into another: freezing, which bakes a
 * modifier chain into a plain mesh, and merging, which appends a source mesh to a destination.
 * Most freezes start from the menu action, acting on the solution's current node, and are judged
 * by the node found behind the tree item, the notices and the undo stack; others call the bake
 * directly and own the mesh it returns. Tests of undo keep raw pointers across it, because deleted
 * nodes are only marked as such and come back as the same objects. Morphs, weights and tags are
 * checked by index, since renumbered vertices are where a bake or merge can go wrong.
 */
#include "kztest.h"

#include "kznear.h"
#include "kzscenefixture.h"
#include "modifiers/kzmodfixtures.h"

#include "modifiers/kzmergemap.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodifierfreeze.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kzmorph.h"
#include "rig/kztaggroup.h"
#include "rig/kztagmorph.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "undo/kzmodifierbake.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QUndoStack>

using namespace kzscene;
using namespace kzmod;

namespace {

// The action is looked up by object name and dereferenced at once, so the name must belong to an
// action inside the window. The current node has to be set first, because the command works on it.
void trigger(const Document &doc, const char *name)
{
    doc.window->findChild<QAction *>(QLatin1String(name))->trigger();
}

// Reuses the mesh's morph tag if there is one, so repeated calls collect their morphs under a
// single tag. An offset reads as vertex index, length, direction: {5, 2.0f, (0, 1, 0)} moves
// vertex 5 by 2 along +y.
KZMorph *addMorph(KZMeshNode *mesh, const QString &name, const QVector<KZMorphOffset> &offsets)
{
    auto *tag = qobject_cast<KZTagMorph *>(mesh->findTag(N_TAGMORPH));
    if (!tag) {
        tag = new KZTagMorph;
        mesh->appendTag(tag);
    }
    auto *morph = new KZMorph;
    morph->setName(name);
    morph->setOffsets(offsets);
    tag->addMorph(morph);
    return morph;
}

// Looks only at live morphs and returns the first match, or null when the mesh has no morph tag or
// no such name. Tests rely on that null to prove a morph was dropped or undone.
KZMorph *morphNamed(const KZMeshNode *mesh, const QString &name)
{
    auto *tag = qobject_cast<KZTagMorph *>(mesh->findTag(N_TAGMORPH));
    for (KZMorph *morph : tag ? tag->liveMorphs() : QList<KZMorph *>())
        if (morph->name() == name)
            return morph;
    return nullptr;
}

// Keeps the input's vertices with x >= 0 (no faces): its vertex count follows the positions.
class FilterModifier : public KZModifierNode
{
public:
    FilterModifier()
    {
        // Borrows the subdivision modifier's node type although nothing is subdivided here.
        setNodeType(N_MODSDV);
        setName(QStringLiteral("Filter"));
        // The output mesh exists from construction on, so rebuild() and modify() use it without a
        // null check.
        setOutputMesh(new KZMeshNode);
    }
    void reset() override { KZModifierNode::setInput(nullptr, nullptr); }
    // The output is cleared before the input is checked, so losing the input leaves an empty mesh
    // and not a stale one. Kept vertices are packed together, which means an output index
    // generally differs from the input index.
    void rebuild() override
    {
        outputMesh()->clear();
        if (!inputMesh())
            return;
        for (int v = 0; v < inputMesh()->vertexCount(); ++v)
            if (inputMesh()->vertexAt(v) && inputMesh()->vertexPosition(v).x >= 0.0f)
                outputMesh()->appendVertex(inputMesh()->vertexPosition(v));
    }
    // Updates positions in place when the number of kept vertices still fits the output and
    // returns false. Otherwise it returns true with the output untouched, as only rebuild() can
    // change the count. Comparing counts is enough even if one vertex leaves and another enters,
    // because there are no faces and the kept positions are rewritten in rebuild()'s order.
    bool modify() override
    {
        if (!inputMesh())
            return false;
        int kept = 0, k = 0;
        for (int v = 0; v < inputMesh()->vertexCount(); ++v)
            kept += inputMesh()->vertexAt(v) && inputMesh()->vertexPosition(v).x >= 0.0f;
        // Must come before the write loop: k runs up to kept, so with more kept vertices than
        // output vertices the loop would index past the end.
        if (kept != outputMesh()->vertexCount())
            return true;
        for (int v = 0; v < inputMesh()->vertexCount(); ++v)
            if (inputMesh()->vertexAt(v) && inputMesh()->vertexPosition(v).x >= 0.0f)
                outputMesh()->vertexAt(k++)->position = inputMesh()->vertexPosition(v);
        return false;
    }
    // There are no settings to copy, so a fresh node is a full clone; it starts without an input.
    std::unique_ptr<KZModifierNode> clone() const override { return std::make_unique<FilterModifier>(); }
};

} // namespace

class tst_KZFreezeMerge : public QObject
{
    Q_OBJECT
private slots:
    // Nodes > Freeze Modifiier on a half cube under a symmetry modifier: one undoable step; the
    // frozen mesh keeps name and transform, holds the whole cube, bakes the morph mirrored and
    // carries the text and group tags; undo brings the mesh and its modifier back.
    void freezeSymmetryThroughTheCommand()
    {
        Document doc;
        KZMeshNode *mesh = doc.addMesh(QStringLiteral("Body"));
        makeHalfCube(mesh);
        mesh->translation = zvm::Vector3(3, 0, 0);
        addMorph(mesh, QStringLiteral("Up"), {{5, 2.0f, zvm::Vector3(0, 1, 0)}});
        auto *text = new KZTagText;
        text->setText(QStringLiteral("note"));
        mesh->appendTag(text);
        auto *group = new KZTagGroup;
        group->setGroup(5);
        mesh->appendTag(group);
        auto *sym = new KZModSymNode;
        chain(doc, mesh, {sym});
        // Taken before the freeze because the item outlives the swap: the same item leads to the
        // original mesh first and to the frozen one afterwards.
        QTreeWidgetItem *item = mesh->item();
        doc.solution()->setCurrentNode(mesh);
        const int steps = doc.stack()->count();
        trigger(doc, "NodeComFreezeModifier");
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(doc.stack()->undoText(), QStringLiteral("Freeze Modifiier"));
        QCOMPARE(notices(doc), QStringList("Freezed."));

        auto *frozen = qobject_cast<KZMeshNode *>(nodeFromItem(item));
        QVERIFY(frozen && frozen != mesh);
        // Both nodes can still be read here since they are flagged as deleted, not destroyed; undo
        // depends on that.
        QVERIFY(mesh->isDeleted() && sym->isDeleted());
        // The project numbered the mesh "Body0" when it was added; the frozen mesh keeps that name.
        QCOMPARE(frozen->name(), mesh->name());
        QCOMPARE(frozen->name(), QStringLiteral("Body0"));
        QCOMPARE(frozen->translation, zvm::Vector3(3, 0, 0));
        QVERIFY(!frozen->hasModifiers());
        // A cube cut once by the mirror plane has three rings of 4 vertices, and each half has 4
        // side faces and 1 cap: 12 vertices and 10 faces. An unwelded seam would give 16 vertices.
        QCOMPARE(frozen->vertexCount(), 12);
        QCOMPARE(frozen->faceCount(), 10);
        KZMorph *up = morphNamed(frozen, QStringLiteral("Up"));
        QVERIFY(up);
        QCOMPARE(up->offsets().size(), 2);
        // Collecting x in a set makes the check independent of offset order, and two offsets on
        // the same side would collapse to one value and fail.
        QSet<float> xs;
        for (const KZMorphOffset &offset : up->offsets()) {
            QVERIFY(kztest::near(offset.length, 2.0f, 1e-5f));
            QVERIFY(kztest::near(offset.direction.y, 1.0f, 1e-5f));
            xs.insert(frozen->vertexPosition(offset.index).x);
        }
        QCOMPARE(xs, (QSet<float>{1.0f, -1.0f}));
        auto *frozenText = qobject_cast<KZTagText *>(frozen->findTag(N_TAGTEXT));
        auto *frozenGroup = qobject_cast<KZTagGroup *>(frozen->findTag(N_TAGGROUP));
        QVERIFY(frozenText && frozenGroup);
        QCOMPARE(frozenText->text(), QStringLiteral("note"));
        QCOMPARE(frozenGroup->group(), 5);
        QVERIFY(!frozenText->isSelected());

        doc.stack()->undo();
        QCOMPARE(mesh->item(), item);
        QVERIFY(!mesh->isDeleted() && !sym->isDeleted());
        QCOMPARE(mesh->modifierStack().size(), 1);
        QCOMPARE(doc.listsOutOfStep(), QString());
        doc.stack()->redo();
        // Redo must bring back the very same mesh object, not bake a new one.
        QCOMPARE(nodeFromItem(item), frozen);
        doc.stack()->clear();
    }

    // A chain holding a kind that cannot be cloned gives no mesh: no "Freezed.", the command's
    // own notice, the history unchanged. A locked mesh is refused silently.
    void refusals()
    {
        Document doc;
        KZMeshNode *mesh = doc.addMesh();
        makeQuad(mesh);
        chain(doc, mesh, {new TestModifier});
        doc.solution()->setCurrentNode(mesh);
        const int steps = doc.stack()->count();
        trigger(doc, "NodeComFreezeModifier");
        QCOMPARE(notices(doc), QStringList("faled mesh freeze."));
        QCOMPARE(doc.stack()->count(), steps);

        mesh->setLocked(true);
        // Called directly to see the return value. The notice list still holds just the message
        // from the earlier attempt, which shows that the lock refusal added none.
        QVERIFY(!freezeModifierStack(mesh));
        QCOMPARE(notices(doc), QStringList("faled mesh freeze."));
    }

    // A chain ending in a bone deform freezes to its input's weights; a morph that changes the
    // result's vertex count is dropped, one that only moves is kept.
    void bakedWeightsAndMorphs()
    {
        // One document at a time: the solution is a single instance.
        {
            Document doc;
            KZMeshNode *mesh = doc.addMesh();
            makeQuad(mesh);
            auto *skeleton = new KZBoneContainer;
            doc.project()->addNode(skeleton);
            KZBone *bone = addBone(skeleton, QStringLiteral("A"), zvm::Vector3());
            bone->resetPose();
            KZTagBoneWeight *weights = addWeights(mesh);
            weights->addWeight({2, 0.75f, bone});
            weights->insertSdefVertex(2);
            chain(doc, mesh, {new KZModBoneDeformNode});
            KZMergeMap map;
            // The baked mesh is not added to the document, so the unique_ptr owns it and frees it.
            std::unique_ptr<KZMeshNode> frozen(bakeModifierChain(map, mesh));
            QVERIFY(frozen);
            auto *baked = qobject_cast<KZTagBoneWeight *>(frozen->findTag(N_TAGBONEWEIGHT));
            QVERIFY(baked);
            QCOMPARE(baked->entryCount(), 1);
            // A bone deform moves vertices without renumbering them, so the entry keeps index 2
            // along with its weight and SDEF mark.
            QCOMPARE(baked->entryAt(0).index, 2);
            QCOMPARE(baked->entryAt(0).weight, 0.75f);
            QVERIFY(baked->isSdefVertex(2));
        }

        Document other;
        KZMeshNode *filtered = other.addMesh();
        makeQuad(filtered);
        // Across pushes vertex 2 by 3 along -x, far enough to fall below zero and be filtered out,
        // while Up leaves every x as it was.
        addMorph(filtered, QStringLiteral("Across"), {{2, 3.0f, zvm::Vector3(-1, 0, 0)}});
        addMorph(filtered, QStringLiteral("Up"), {{2, 1.0f, zvm::Vector3(0, 1, 0)}});
        chain(other, filtered, {new FilterModifier});
        // Establishes the baseline: all four corners pass the filter unmorphed, so a different
        // count can come only from a morph.
        QCOMPARE(filtered->modifierStack().first().modifier->outputMesh()->vertexCount(), 4);
        KZMergeMap map;
        std::unique_ptr<KZMeshNode> frozen(bakeModifierChain(map, filtered));
        QVERIFY(frozen);
        QVERIFY(!morphNamed(frozen.get(), QStringLiteral("Across")));
        QVERIFY(morphNamed(frozen.get(), QStringLiteral("Up")));
    }

    // A skinned quad subdivided below its bone deform freezes with every vertex weighted: the
    // skin goes down the chain and is subdivided with the quad, each vertex's weights adding up
    // to 1 and shared between the bones as the corners share them.
    void freezeCarriesTheSkinThroughASubdivision()
    {
        Document doc;
        KZMeshNode *mesh = doc.addMesh();
        makeQuad(mesh);
        auto *skeleton = new KZBoneContainer;
        doc.project()->addNode(skeleton);
        KZBone *a = addBone(skeleton, QStringLiteral("A"), zvm::Vector3());
        KZBone *b = addBone(skeleton, QStringLiteral("B"), zvm::Vector3(0, 1, 0));
        a->resetPose();
        b->resetPose();
        KZTagBoneWeight *weights = addWeights(mesh);
        // Bone A gets 0.25, 0.375, 0.5 and 0.625 on corners 0 to 3 and B the remainder, so each
        // corner sums to 1 and no two corners share the same split.
        for (int v = 0; v < 4; ++v) {
            weights->addWeight({v, 0.25f + 0.125f * float(v), a});
            weights->addWeight({v, 0.75f - 0.125f * float(v), b});
        }
        auto *sdv = new KZModSdvNode;
        sdv->setLevel(1);
        chain(doc, mesh, {new KZModBoneDeformNode, sdv});
        QTreeWidgetItem *item = mesh->item();
        doc.solution()->setCurrentNode(mesh);
        trigger(doc, "NodeComFreezeModifier");
        auto *frozen = qobject_cast<KZMeshNode *>(nodeFromItem(item));
        // A refused freeze would leave the original mesh behind the item, hence the comparison
        // with mesh.
        QVERIFY(frozen && frozen != mesh);
        // One level on a single quad gives 4 corners, 4 edge points and 1 face point.
        QCOMPARE(frozen->vertexCount(), 9);
        auto *baked = qobject_cast<KZTagBoneWeight *>(frozen->findTag(N_TAGBONEWEIGHT));
        QVERIFY(baked && !baked->isDeleted());
        // Entries are summed per vertex because each vertex may have one for each bone. A vertex
        // left without weights stays at 0 and fails the sum check.
        QVector<float> sum(frozen->vertexCount(), 0.0f), onA(frozen->vertexCount(), 0.0f);
        for (int i = 0; i < baked->entryCount(); ++i) {
            const KZBoneWeightEntry &entry = baked->entryAt(i);
            sum[entry.index] += entry.weight;
            if (entry.bone == a)
                onA[entry.index] += entry.weight;
        }
        for (int v = 0; v < frozen->vertexCount(); ++v) {
            QVERIFY2(kztest::near(sum.at(v), 1.0f, 1e-4f), qPrintable(QStringLiteral("vertex %1: %2").arg(v).arg(double(sum.at(v)))));
            // Subdivision blends the corners, so A's share must stay within their range of 0.25 to
            // 0.625; the bounds add a small tolerance.
            QVERIFY2(onA.at(v) > 0.249f && onA.at(v) < 0.626f, qPrintable(QStringLiteral("vertex %1: %2").arg(v).arg(double(onA.at(v)))));
        }
        doc.stack()->clear();
    }

    // "Merge Node": vertices, faces and tags appended; a morph named like one of the destination's
    // extends it, another is added; a selection record naming a missing vertex is dropped; a second
    // merge appends again; one undo restores both meshes.
    void mergeTwiceAndUndo()
    {
        Document doc;
        KZMeshNode *destination = doc.addMesh(QStringLiteral("D"));
        KZMeshNode *source = doc.addMesh(QStringLiteral("S"));
        for (KZMeshNode *mesh : {destination, source}) {
            mesh->appendVertex(zvm::Vector3(0, 0, 0));
            mesh->appendVertex(zvm::Vector3(1, 0, 0));
            mesh->appendVertex(zvm::Vector3(0, 1, 0));
            addFace(mesh, {0, 1, 2});
            mesh->update(KZMeshNode::DirtyAll);
        }
        KZMorph *smile = addMorph(destination, QStringLiteral("Smile"), {{0, 1.0f, zvm::Vector3(0, 0, 1)}});
        addMorph(source, QStringLiteral("Smile"), {{1, 1.0f, zvm::Vector3(0, 0, 1)}});
        addMorph(source, QStringLiteral("Frown"), {{2, 1.0f, zvm::Vector3(0, 0, -1)}});
        auto *selection = new KZTagSelection;
        // Vertex 99 does not exist in the three-vertex source, while vertex 0 and face 0 do.
        selection->setStored({0, 99}, {0}, {}, {});
        source->appendTag(selection);

        const int steps = doc.stack()->count();
        // The macro makes the merge and the optional deletion one undo step. The source is deleted
        // last, since the merge still has to read it.
        const auto merge = [&](KZMergeMap &map, bool deleteSource) {
            doc.solution()->beginMacro(QStringLiteral("Merge Node"));
            mergeMesh(map, destination, source);
            if (deleteSource)
                doc.project()->deleteNode(source);
            doc.solution()->endMacro();
        };
        KZMergeMap first;
        merge(first, false);
        // The map turns source indices into destination indices. With 3 vertices already present,
        // source vertex 0 becomes 3, face corner 1 becomes 4 and Frown's vertex 2 becomes 5.
        QCOMPARE(first.vertex(0), 3);
        QCOMPARE(destination->vertexCount(), 6);
        QCOMPARE(destination->faceCount(), 2);
        QCOMPARE(destination->faceAt(1)->vertexIndices[1], 4);
        // The pointer taken before the merge is still valid, as the destination's own morph is
        // extended in place.
        QCOMPARE(smile->offsets().size(), 2);
        QCOMPARE(smile->offsets().at(1).index, 4);
        KZMorph *frown = morphNamed(destination, QStringLiteral("Frown"));
        QVERIFY(frown);
        QCOMPARE(frown->offsets().first().index, 5);
        KZTagSelection *carried = nullptr;
        for (KZTagBase *tag : destination->tags())
            if (tag->nodeType() == N_TAGSEL && !tag->isDeleted())
                carried = qobject_cast<KZTagSelection *>(tag);
        QVERIFY(carried);
        // Vertex 0 and face 0 are shifted to 3 and 1; the record for 99 has no counterpart and is
        // gone.
        QCOMPARE(carried->vertices(), QVector<qint32>{3});
        QCOMPARE(carried->faces(), QVector<qint32>{1});

        // Each merge gets its own map, because the same source vertex now lands at 6 instead of 3.
        KZMergeMap second;
        merge(second, true);
        QCOMPARE(second.vertex(0), 6);
        QCOMPARE(destination->vertexCount(), 9);
        QCOMPARE(smile->offsets().size(), 3);
        QVERIFY(source->isDeleted());
        QCOMPARE(doc.stack()->count(), steps + 2);

        // Steps unwind in reverse: the first undo revives the source and takes Smile from 3
        // offsets to 2, the second leaves the 1 it began with and removes Frown.
        doc.stack()->undo();
        QVERIFY(!source->isDeleted());
        QCOMPARE(smile->offsets().size(), 2);
        doc.stack()->undo();
        QCOMPARE(smile->offsets().size(), 1);
        QVERIFY(!morphNamed(destination, QStringLiteral("Frown")));
        // Counts non-null faces instead of trusting faceCount(), which may still include emptied
        // slots after undo.
        int liveFaces = 0;
        for (int f = 0; f < destination->faceCount(); ++f)
            liveFaces += destination->faceAt(f) != nullptr;
        QCOMPARE(liveFaces, 1);
        doc.stack()->clear();
    }
};

KZ_TEST(tst_KZFreezeMerge)
#include "tst_kzfreezemerge.moc"
