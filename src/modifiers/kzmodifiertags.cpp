/*
 * Keeps a modifier's own weight and normal tags in step with its input. The tags are attached once
 * and then shown or hidden through their deleted flag, so a modifier can hold on to its pointers
 * across rebuilds. For weights, beginWeightCopy comes first and copyWeightsThrough fills the
 * emptied tag if a source was returned.
 */
#include "modifiers/kzmodifiertags.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmappedresult.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"

namespace kzmodtags {

KZTagBoneWeight *liveBoneWeights(const KZMeshNode *mesh)
{
    auto *tag = mesh ? qobject_cast<KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT)) : nullptr;
    return tag && !tag->isDeleted() ? tag : nullptr;
}

void emptyBoneWeights(KZTagBoneWeight *tag)
{
    if (!tag)
        return;
    tag->clear();
    for (const qint32 v : tag->sdefVertices())
        tag->removeSdefVertex(v);
}

void attach(KZMeshNode *result, KZTagBoneWeight **weights, KZTagNormal **normals)
{
    *weights = new KZTagBoneWeight;
    (*weights)->setDeleted(true);
    result->appendTag(*weights);
    *normals = new KZTagNormal;
    (*normals)->setDeleted(true);
    result->appendTag(*normals);
}

void followNormals(const KZMeshNode *input, KZTagNormal *own)
{
    if (!own)
        return;
    if (KZMappedResult::liveNormalTag(input)) {
        own->clear();
        own->rebuild();
        own->setDeleted(false);
    } else {
        own->setDeleted(true);
    }
}

KZTagBoneWeight *beginWeightCopy(const KZMeshNode *input, KZTagBoneWeight *own)
{
    emptyBoneWeights(own);
    KZTagBoneWeight *source = liveBoneWeights(input);
    // A live source without entries still shows the own tag; callers test the entry count
    // themselves.
    if (own)
        own->setDeleted(!source);
    return source;
}

void copyWeightsThrough(const KZTagBoneWeight *source, KZTagBoneWeight *own,
                        const std::function<void(qint32 input, QVector<qint32> &images)> &imagesOf)
{
    // One buffer serves every call and is cleared before each, so imagesOf may simply append.
    // Weights are repeated, not shared out: an entry of 0.7 whose vertex has images 10 and 11
    // gives two entries of 0.7.
    QVector<qint32> images;
    for (int i = 0; i < source->entryCount(); ++i) {
        const KZBoneWeightEntry &entry = source->entryAt(i);
        images.clear();
        imagesOf(entry.index, images);
        for (const qint32 image : qAsConst(images))
            own->addWeight({image, entry.weight, entry.bone});
    }
    for (const qint32 v : source->sdefVertices()) {
        images.clear();
        imagesOf(v, images);
        for (const qint32 image : qAsConst(images))
            own->insertSdefVertex(image);
    }
    own->setSettings(source->settings());
    // Comes last, so that the tag recomputes with its entries, SDEF vertices and settings all in
    // place.
    own->onMeshChanged(0);
}

} // namespace kzmodtags
