/*
 * Turns a mesh with a modifier stack into a plain mesh, and copies one mesh with its tags into
 * another. The bake works on clones: it links copies of the modifiers to a copy of the mesh,
 * evaluates them, measures each morph through the chain and clones the last output. The merge adds
 * vertices and faces first and notes their new slots in a KZMergeMap; the carry functions then
 * translate the indices in each tag through that map, so it must be filled before they run. Tags
 * enter a destination through undo commands.
 */
#include "undo/kzmodifierbake.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmergemap.h"
#include "modifiers/kzmodanchornode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodifierfreeze.h"
#include "modifiers/kzmodifiernode.h"
#include "modifiers/kzmodsdvnode.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztaggroup.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "scene/kzvariantnode.h"
#include "undo/kzboneweightcommands.h"
#include "undo/kzmorphcommands.h"
#include "undo/kztagcommands.h"

#include <QHash>

#include <memory>
#include <vector>

namespace {

// The tag enters its destination through "Add Tag".
template <typename Tag>
Tag *addNewTag(KZMeshNode *destination, const QString &name)
{
    // The tag is attached while flagged deleted, a state in which liveTagOf does not report it,
    // and only then handed to the command.
    auto *tag = new Tag;
    tag->setName(name);
    tag->setDeleted(true);
    destination->addTag(tag);
    if (KZSolution *solution = KZSolution::instance())
        solution->pushCommand(new addTagCommand(destination, tag));
    return tag;
}

// Gives null for a null mesh, a missing tag, a tag of another class and a tag flagged deleted, so
// callers have a single test to make.
template <typename Tag>
Tag *liveTagOf(const KZMeshNode *mesh, quint32 type)
{
    auto *tag = mesh ? qobject_cast<Tag *>(mesh->findTag(type)) : nullptr;
    return tag && !tag->isDeleted() ? tag : nullptr;
}

template <typename Tag>
Tag *destinationTag(KZMeshNode *destination, quint32 type, const QString &name)
{
    // A live tag is reused, so data from several merges gathers in one tag; the name counts only
    // when a new tag is made.
    if (Tag *existing = liveTagOf<Tag>(destination, type))
        return existing;
    return addNewTag<Tag>(destination, name);
}

// Unapply and apply the tags, then the position-only refresh of the chain.
void shortEvaluation(KZMeshNode *work)
{
    work->unapplyTags();
    work->applyTags();
    work->rebuildDependents();
}

// The vertex slots of a mesh after one evaluation. Both arrays have one entry per slot, so an
// index means the same vertex in each; an empty slot holds a placeholder position that counts for
// nothing.
struct Snapshot
{
    QVector<bool> empty;
    QVector<zvm::Vector3> positions;
    static Snapshot of(const KZMeshNode *mesh)
    {
        Snapshot s;
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            s.empty.append(!mesh->vertexAt(v));
            s.positions.append(mesh->vertexAt(v) ? mesh->vertexPosition(v) : zvm::Vector3());
        }
        return s;
    }
};

// The value node of the copy's port at the place the scene node's value node has among its ports
// (a copy offers the same ports in the same order); null when the ports do not match.
KZVariantNode *copiedPort(const KZContainerNode *scene, const KZNode *value, const KZContainerNode *copy)
{
    const QList<KZNodePort> ports = scene->nodePorts();
    const QList<KZNodePort> copied = copy->nodePorts();
    for (int p = 0; p < ports.size() && p < copied.size(); ++p) {
        if (ports.at(p).node != value)
            continue;
        KZNode *node = copied.at(p).node;
        // The place alone does not decide: the object names must agree as well, or the link is
        // given up rather than made to the wrong parameter.
        return node && node->objectName() == value->objectName() ? qobject_cast<KZVariantNode *>(node) : nullptr;
    }
    return nullptr;
}

// The links from the ports of the scene's morphs to other value nodes, made again between the
// copies, so that a morph that drives a modifier's parameter (or another morph) through the
// schematic drives it on the copies too. copies maps the scene's morphs and modifiers to theirs;
// a link to a node without a copy is left out.
void relinkCopies(const QHash<const KZNode *, KZContainerNode *> &copies)
{
    for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
        // Links are followed from morphs only; the modifiers are in the map so that they can be
        // found as the far end of a link.
        if (it.key()->nodeType() != N_MORPH)
            continue;
        const auto *morph = static_cast<const KZContainerNode *>(it.key());
        for (const KZNodePort &port : morph->nodePorts()) {
            const auto *self = qobject_cast<const KZVariantNode *>(port.node);
            for (KZVariantNode *other : self ? self->links() : QList<KZVariantNode *>()) {
                const auto *owner = qobject_cast<const KZContainerNode *>(other->owner());
                const KZContainerNode *ownerCopy = owner ? copies.value(owner, nullptr) : nullptr;
                KZVariantNode *from = copiedPort(morph, self, it.value());
                KZVariantNode *to = ownerCopy ? copiedPort(owner, other, ownerCopy) : nullptr;
                if (from && to)
                    from->addLink(to);
            }
        }
    }
}

// Measures each live morph by evaluating the chain with that morph at 1 and comparing the result
// with the one where all are at 0. The differences become the offsets of a new morph on the result
// mesh. The caller must have set all morph values to 0 first, or the base would already hold part
// of a shape.
void bakeMorphs(KZMeshNode *work, KZMeshNode *result, QVector<KZDroppedMorph> *dropped)
{
    KZTagMorph *morphs = liveTagOf<KZTagMorph>(work, N_TAGMORPH);
    if (!morphs)
        return;
    auto *baked = new KZTagMorph;
    baked->setName(morphs->name());
    shortEvaluation(work);
    const Snapshot base = Snapshot::of(result);
    for (KZMorph *morph : morphs->liveMorphs()) {
        morph->setValue(1.0f);
        shortEvaluation(work);
        const Snapshot shaped = Snapshot::of(result);
        // Back to 0 before the next morph is raised, so no measured shape contains two morphs. The
        // mesh itself keeps this shape until the next evaluation.
        morph->setValue(0.0f);
        // Offsets are stored by vertex slot, so they can only describe a morph that leaves the
        // same slots filled. If the base has 100 slots and the shape 104, the morph is dropped and
        // both counts are reported. The comparison also catches equal counts with different empty
        // slots.
        if (shaped.empty != base.empty) {
            if (dropped)
                dropped->append({morph->name(), base.empty.size(), shaped.empty.size()});
            continue;
        }
        auto *copy = new KZMorph;
        copy->setName(morph->name());
        copy->setPanelNumber(morph->panelNumber());
        for (int v = 0; v < shaped.positions.size(); ++v) {
            const zvm::Vector3 d = shaped.positions.at(v) - base.positions.at(v);
            // Vertices that did not move at all get no offset, which keeps the list to those the
            // morph affects.
            if (shaped.empty.at(v) || (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f))
                continue;
            KZMorphOffset offset;
            offset.index = v;
            offset.length = d.length();
            // A difference of (0, 3, 4) is stored as length 5 and direction (0, 0.6, 0.8). The
            // length of a tiny difference can still round to 0, and the test then avoids dividing
            // by it.
            offset.direction = offset.length > 0.0f ? d / offset.length : zvm::Vector3();
            copy->offsets().append(offset);
        }
        baked->addMorph(copy);
    }
    // Attached only after the last measurement, so the new tag is not on the mesh while snapshots
    // are taken. It is attached even when every morph was dropped.
    result->appendTag(baked);
    for (KZMorph *morph : morphs->liveMorphs())
        morph->setValue(0.0f);
}

// Whether the mesh holds a skin: a live bone-weight tag with an entry.
bool holdsSkin(const KZMeshNode *mesh)
{
    const KZTagBoneWeight *weights = liveTagOf<KZTagBoneWeight>(mesh, N_TAGBONEWEIGHT);
    return weights && weights->entryCount() > 0;
}

// Before the chain's first evaluation: a skinned mesh's subdivisions subdivide its weights with
// it, rather than binding the whole result to one bone.
void subdivideSkin(const KZMeshNode *work, const std::vector<std::unique_ptr<KZModifierNode>> &copies)
{
    if (!holdsSkin(work))
        return;
    // The setting changes on the copies alone; the modifiers of the scene keep theirs.
    for (const auto &copy : copies)
        if (auto *sdv = qobject_cast<KZModSdvNode *>(copy.get()))
            sdv->setDivTag(true);
}

// After it: a bone deform inside the chain hands its input's weights to its result (as one at the
// end does to the frozen mesh), and the modifiers after it are built again to carry them on.
void passSkinDown(const std::vector<std::unique_ptr<KZModifierNode>> &copies)
{
    // The last copy is left out, because bakeModifierChain handles a bone deform at the end itself
    // and passes the merge map there. With three copies, i takes 0 and 1.
    for (size_t i = 0; i + 1 < copies.size(); ++i) {
        auto *deform = qobject_cast<KZModBoneDeformNode *>(copies.at(i).get());
        if (!deform || !holdsSkin(deform->inputMesh()))
            continue;
        copyBoneDeformWeights(nullptr, deform);
        // Rebuilt in chain order, so each modifier reads an input that is already up to date, and
        // a later bone deform finds the weights when its own turn comes.
        for (size_t j = i + 1; j < copies.size(); ++j)
            copies.at(j)->runRebuild();
    }
}

} // namespace

// Evaluates a copy of the mesh and its modifier chain and returns a frozen clone of the last
// output, which the caller owns. The result is null for a null mesh, an entry that yields no copy,
// a chain with nothing left after skip, or a last modifier without an output mesh. Morphs that
// cannot be kept are added to dropped when it is given.
KZMeshNode *bakeModifierChain(KZMergeMap &map, KZMeshNode *mesh, QVector<KZDroppedMorph> *dropped,
                              bool (*skip)(const KZModifierNode *))
{
    if (!mesh)
        return nullptr;
    std::unique_ptr<KZMeshNode> work = mesh->clone();
    // A morph left at 0.5 in the scene would otherwise be baked into the base shape.
    if (KZTagMorph *morphs = liveTagOf<KZTagMorph>(work.get(), N_TAGMORPH))
        for (KZMorph *morph : morphs->liveMorphs())
            morph->setValue(0.0f);

    // Clones of the chain, linked on the work mesh as the chain itself is linked; the morphs and
    // modifiers of the scene with their copies.
    std::vector<std::unique_ptr<KZModifierNode>> copies;
    QHash<const KZNode *, KZContainerNode *> copyOf;
    // Each cloned morph is filed under the scene morph it came from, so that relinkCopies can go
    // from one to the other.
    if (KZTagMorph *morphs = liveTagOf<KZTagMorph>(work.get(), N_TAGMORPH))
        for (KZMorph *morph : morphs->liveMorphs())
            if (const KZNode *origin = morph->origin())
                copyOf.insert(origin, morph);
    for (const KZModifierStackEntry &entry : mesh->modifierStack()) {
        if (skip && entry.modifier && skip(entry.modifier))
            continue;
        std::unique_ptr<KZModifierNode> copy = entry.modifier ? entry.modifier->clone() : nullptr;
        if (!copy)
            return nullptr;  // the base class makes no copy: nothing is baked
        // The stack entry holds a plain pointer while copies owns the modifier, so the stack has
        // to be cleared before copies is.
        work->appendModifierStackEntry({entry.visible, copy.get()});
        copyOf.insert(entry.modifier, copy.get());
        copies.push_back(std::move(copy));
    }
    if (copies.empty())
        return nullptr;
    // With three copies, the middle one gets the first as previous and the third as next; the
    // third gets no next and is the only one marked last. Skipped modifiers are not in the list,
    // so their neighbours are joined directly.
    for (size_t i = 0; i < copies.size(); ++i) {
        KZModifierNode *previous = i > 0 ? copies.at(i - 1).get() : nullptr;
        copies.at(i)->setInput(work.get(), previous);
        copies.at(i)->setNextModifier(i + 1 < copies.size() ? copies.at(i + 1).get() : nullptr);
        copies.at(i)->setLast(i + 1 == copies.size());
    }
    relinkCopies(copyOf);
    // Has to come before the evaluation below, so that the subdivisions already run with the
    // setting.
    subdivideSkin(work.get(), copies);

    work->updateNormals(KZMeshNode::DirtyAll);
    // Compaction renumbers slots and edge keys are made of vertex indices, so the edges are
    // rebuilt after it and not before.
    work->compact();
    work->rebuildEdges();
    work->flushPendingChange();
    work->update(KZMeshNode::DirtyAll);
    work->unapplyTags();
    work->applyTags();
    work->rebuildDependents();
    // Needs the evaluation above, since it reads the weights on the input meshes of the bone
    // deforms.
    passSkinDown(copies);
    for (const auto &copy : copies)
        if (auto *anchor = qobject_cast<KZModAnchorNode *>(copy.get()))
            anchor->updateAnchors();
    KZModifierNode *last = copies.back().get();
    if (auto *deform = qobject_cast<KZModBoneDeformNode *>(last))
        copyBoneDeformWeights(&map, deform);
    KZMeshNode *result = last->outputMesh();
    if (!result) {
        work->clearModifierStack();
        return nullptr;
    }
    bakeMorphs(work.get(), result, dropped);
    // After the last morph was measured its value is 0 again, but the result still has its full
    // shape. This evaluation brings back the base shape before the clone is taken.
    shortEvaluation(work.get());

    std::unique_ptr<KZMeshNode> frozen = result->clone();
    // The placement comes from the work mesh, not from the output of the last modifier.
    frozen->scale = work->scale;
    frozen->rotation = work->rotation;
    frozen->translation = work->translation;
    // The stack goes first because it points at the copies, then the copies, which were given the
    // work mesh as input, and the work mesh last.
    work->clearModifierStack();
    copies.clear();
    work.reset();

    if (KZTagMorph *morphs = liveTagOf<KZTagMorph>(frozen.get(), N_TAGMORPH))
        for (KZMorph *morph : morphs->liveMorphs())
            morph->setValue(0.0f);
    // The clone gets its own normals, compact slots and edges here, as it no longer has a chain
    // behind it. Edges again follow compaction.
    frozen->unapplyTags();
    frozen->applyTags();
    frozen->updateNormals(KZMeshNode::DirtyAll);
    frozen->compact();
    frozen->rebuildEdges();
    frozen->flushPendingChange();
    frozen->setName(mesh->name());
    // Gives up ownership, so the caller must take charge of the mesh.
    return frozen.release();
}

bool bakeLostSkin(const KZMeshNode *mesh, const KZMeshNode *frozen)
{
    // A failed bake, with a null frozen mesh, does not count as a lost skin.
    return frozen && holdsSkin(mesh) && !holdsSkin(frozen);
}

void installModifierBake()
{
    // The callback ignores the modifier it is given and bakes the whole chain of the mesh. Its map
    // lives for one call only, so the index pairs are gone afterwards.
    setModifierBake([](KZMeshNode *mesh, KZModifierNode *) {
        KZMergeMap map;
        return bakeModifierChain(map, mesh);
    });
}

void carryFrozenTags(KZMergeMap &map, KZMeshNode *frozen, const KZMeshNode *mesh)
{
    if (!frozen || !mesh)
        return;
    for (KZTagBase *tag : mesh->tags()) {
        if (!tag || tag->isDeleted())
            continue;
        // Stays null for tags that are neither text nor group; those are passed over here.
        KZTagBase *carried = nullptr;
        if (auto *text = qobject_cast<KZTagText *>(tag))
            carried = carryTextTag(map, frozen, mesh, text);
        else if (auto *group = qobject_cast<KZTagGroup *>(tag))
            carried = carryGroupTag(map, frozen, mesh, group);
        // The carried tag starts unselected, whatever the state of the original.
        if (carried)
            carried->setSelected(false);
    }
}

// --- Merging ------------------------------------------------------------------------------------

void mergeMesh(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *source)
{
    if (!destination || !source)
        return;
    // The map describes one merge at a time, so pairs from an earlier source must not remain. If
    // source slots 0 and 2 are filled and addVertex answers 10 and 11, it holds 0 to 10 and 2 to
    // 11, with no entry for slot 1.
    map.vertices.clear();
    map.faces.clear();
    for (int v = 0; v < source->vertexCount(); ++v) {
        const KZVertex *vertex = source->vertexAt(v);
        if (!vertex)
            continue;
        const int image = destination->addVertex(vertex->position);
        if (image < 0)
            continue;
        map.vertices.insert(v, image);
        destination->setVertexWeight(image, 0.0f, vertex->weight);
    }
    for (int f = 0; f < source->faceCount(); ++f) {
        const KZFace *face = source->faceAt(f);
        // The upper bound also protects the corners array, which has room for four.
        if (!face || face->cornerCount < 1 || face->cornerCount > 4)
            continue;
        qint32 corners[4] = {0, 0, 0, 0};
        bool complete = true;
        for (int c = 0; c < face->cornerCount; ++c) {
            corners[c] = map.vertex(face->vertexIndices[c]);
            complete &= corners[c] >= 0;
        }
        // One corner without an image is enough to leave the whole face out, so no face is added
        // with a wrong vertex.
        if (!complete)
            continue;
        const int image = destination->addFace(face->cornerCount, corners);
        if (image < 0)
            continue;
        map.faces.insert(f, image);
        destination->editFaceUVs(image, face->uvs);
        destination->editFaceShader(image, face->shaderIndex);
    }
    // Edges have to exist before findEdge can return them, both for the weights below and for the
    // selection and normal tags further down.
    destination->buildEdge();
    for (auto it = source->edges().cbegin(); it != source->edges().cend(); ++it) {
        const int a = map.vertex(KZEdge::lowerOfKey(it.key()));
        const int b = map.vertex(KZEdge::higherOfKey(it.key()));
        const KZEdge *edge = a >= 0 && b >= 0 ? destination->findEdge(a, b) : nullptr;
        // The weight the edge has now is passed as the old value, next to the one from the source.
        if (edge && it.value())
            destination->setEdgeWeight(edge, destination->edgeWeight(edge), source->edgeWeight(it.value()));
    }
    for (KZTagBase *tag : source->tags()) {
        if (!tag || tag->isDeleted())
            continue;
        // Tags come last because their indices are translated through the finished map. A deleted
        // tag or one of another type is not carried.
        switch (tag->nodeType()) {
        case N_TAGSEL:
            carrySelectionTag(map, destination, source, tag);
            break;
        case N_TAGTEXT:
            carryTextTag(map, destination, source, qobject_cast<KZTagText *>(tag));
            break;
        case N_TAGMORPH:
            carryMorphTag(map, destination, source, tag);
            break;
        case N_TAGNORMAL:
            carryNormalTag(map, destination, source, tag);
            break;
        case N_TAGBONEWEIGHT:
            carryBoneWeightTag(map, destination, source, tag);
            break;
        case N_TAGGROUP:
            carryGroupTag(map, destination, source, qobject_cast<KZTagGroup *>(tag));
            break;
        default:
            break;
        }
    }
}

// The map and the source mesh go unused: the text refers to no vertex or face, so nothing needs
// translating.
KZTagText *carryTextTag(KZMergeMap &, KZMeshNode *destination, const KZMeshNode *, const KZTagText *tag)
{
    if (!destination || !tag)
        return nullptr;
    auto *text = new KZTagText;
    text->setText(tag->text());
    text->setName(tag->name());
    text->setDeleted(true);
    destination->addTag(text);
    KZSolution::instance()->pushCommand(new addTagCommand(destination, text));
    return text;
}

KZTagGroup *carryGroupTag(KZMergeMap &, KZMeshNode *destination, const KZMeshNode *, const KZTagGroup *tag)
{
    if (!destination || !tag)
        return nullptr;
    auto *group = new KZTagGroup;
    // The new tag is given the same group as the source tag, and no index has to be mapped.
    group->setGroup(tag->group());
    group->setName(tag->name());
    group->setDeleted(true);
    destination->addTag(group);
    KZSolution::instance()->pushCommand(new addTagCommand(destination, group));
    return group;
}

void carrySelectionTag(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *, const KZTagBase *tag)
{
    const auto *source = qobject_cast<const KZTagSelection *>(tag);
    if (!destination || !source)
        return;
    QVector<qint32> vertices, faces;
    QVector<quint64> edges, uvCorners;
    for (const qint32 v : source->vertices())
        if (map.vertex(v) >= 0)
            vertices.append(map.vertex(v));
    for (const qint32 f : source->faces())
        if (map.face(f) >= 0)
            faces.append(map.face(f));
    for (const quint64 key : source->edges()) {
        const int a = map.vertex(KZEdge::lowerOfKey(key)), b = map.vertex(KZEdge::higherOfKey(key));
        // Both ends may have images while the face between them was left out, so the edge itself
        // is looked up too. The key is made anew from the mapped indices.
        if (a >= 0 && b >= 0 && destination->findEdge(a, b))
            edges.append(KZEdge::makeKey(a, b));
    }
    for (const quint64 key : source->uvCorners()) {
        // The low 32 bits of a key are the face slot and the high 32 bits are kept as they are. If
        // face 5 became face 12, the key 0x0000000200000005 turns into 0x000000020000000C.
        const int f = map.face(qint32(quint32(key & 0xffffffffu)));
        if (f >= 0 && f < destination->faceCount() && destination->faceAt(f))
            uvCorners.append((key & 0xffffffff00000000ull) | quint64(quint32(f)));
    }
    auto *selection = new KZTagSelection;
    selection->setName(source->name());
    selection->setStored(vertices, faces, edges, uvCorners);
    selection->setDeleted(true);
    destination->addTag(selection);
    KZSolution::instance()->pushCommand(new addTagCommand(destination, selection));
}

void carryMorphTag(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *, const KZTagBase *tag)
{
    const auto *source = qobject_cast<const KZTagMorph *>(tag);
    if (!destination || !source)
        return;
    auto *target = destinationTag<KZTagMorph>(destination, N_TAGMORPH, source->name());
    KZSolution *solution = KZSolution::instance();
    for (const KZMorph *morph : source->liveMorphs()) {
        QVector<KZMorphOffset> offsets;
        // The loop variable is a copy, so renumbering it leaves the source morph as it was.
        // Offsets of vertices without an image are left out.
        for (KZMorphOffset offset : morph->offsets()) {
            offset.index = map.vertex(offset.index);
            if (offset.index >= 0)
                offsets.append(offset);
        }
        KZMorph *existing = nullptr;
        for (KZMorph *candidate : target->liveMorphs()) {
            // Morphs are matched by name, and the first live one with that name takes the offsets.
            if (candidate->name() == morph->name()) {
                existing = candidate;
                break;
            }
        }
        if (existing) {
            // The new list is the old offsets followed by the carried ones, so 3 and 2 make 5. The
            // existing morph keeps its own panel number.
            solution->pushCommand(new editMorphDataCommand(destination, existing, existing->offsets() + offsets));
        } else {
            auto *copy = new KZMorph;
            copy->setName(morph->name());
            copy->setPanelNumber(morph->panelNumber());
            copy->setOffsets(offsets);
            solution->pushCommand(new addMorphCommand(destination, target, copy));
        }
    }
}

void carryNormalTag(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *, const KZTagBase *tag)
{
    auto *source = qobject_cast<KZTagNormal *>(const_cast<KZTagBase *>(tag));
    if (!destination || !source)
        return;
    auto *target = destinationTag<KZTagNormal>(destination, N_TAGNORMAL, source->name());
    // Runs before the target's face records are read below, because the merge has just added faces
    // to the mesh.
    target->rebuild();
    KZSolution *solution = KZSolution::instance();
    for (const quint64 key : source->creaseEdges()) {
        const int a = map.vertex(KZEdge::lowerOfKey(key)), b = map.vertex(KZEdge::higherOfKey(key));
        if (a >= 0 && b >= 0 && destination->findEdge(a, b))
            solution->pushCommand(new creaseNormalCommand(destination, target, a, b, true));
    }
    // The keys are source faces and the values their images, so faces that were not merged never
    // come up.
    for (auto it = map.faces.cbegin(); it != map.faces.cend(); ++it) {
        const KZFaceNormalData *from = source->faceNormal(it.key());
        KZFaceNormalData *before = target->faceNormal(it.value());
        if (!from || !before)
            continue;
        // The change is made on a copy, and the command receives both states. The corner settings
        // are taken over for all four corners, whatever the corner count of the face.
        KZFaceNormalData after = *before;
        for (int c = 0; c < 4; ++c)
            after.setCorner(c, from->cornerMode[c], from->cornerValue[c]);
        solution->pushCommand(new editNormalCommand(destination, target, *before, after));
    }
}

void carryBoneWeightTag(KZMergeMap &map, KZMeshNode *destination, const KZMeshNode *, const KZTagBase *tag)
{
    const auto *source = qobject_cast<const KZTagBoneWeight *>(tag);
    if (!destination || !source)
        return;
    auto *target = destinationTag<KZTagBoneWeight>(destination, N_TAGBONEWEIGHT, source->name());
    KZSolution *solution = KZSolution::instance();
    // These vertices are gathered into one command, and none is pushed when no marked vertex has
    // an image.
    QVector<qint32> sdef;
    for (const qint32 v : source->sdefVertices())
        if (map.vertex(v) >= 0)
            sdef.append(map.vertex(v));
    if (!sdef.isEmpty())
        solution->pushCommand(new setSdefFlagCommand(destination, target, sdef));
    for (int i = 0; i < source->entryCount(); ++i) {
        KZBoneWeightEntry entry = source->entryAt(i);
        // Only the index changes: if vertex 4 became 14, the entry is added for 14 with the rest
        // of its data intact. Each entry is a command of its own, and one whose vertex has no
        // image is left out.
        entry.index = map.vertex(entry.index);
        if (entry.index >= 0)
            solution->pushCommand(new addBoneWeightCommand(destination, target, entry));
    }
}
