/*
 * Turns a drag inside the program into one object to delete. Entering the button tests only the
 * data's format; the payload is resolved by trashTarget when the drop comes. An object that passes
 * goes out through trashNode, and the receiver of that signal does the deleting.
 */
#include "ui/kznodetoolbuttondroped.h"

#include "rig/kzbone.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodemimedata.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kztagbase.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QMimeData>

namespace {


bool isLiveContainer(const KZNode *node)
{
    // qobject_cast returns null for a null node, so these three helpers answer false for a payload
    // that did not resolve.
    auto *container = qobject_cast<const KZContainerNode *>(node);
    return container && !container->isDeleted();
}

// A live bone whose skeleton is in the project.
bool isProjectBone(const KZNode *node, const KZProject *project)
{
    auto *bone = qobject_cast<const KZBone *>(node);
    return bone && !bone->isDeleted() && bone->ctrlContainer() && project->contains(bone->ctrlContainer());
}

bool isLiveTag(const KZNode *node)
{
    auto *tag = qobject_cast<const KZTagBase *>(node);
    return tag && !tag->isDeleted() && tag->owner();
}

} // namespace

KZNodeToolButtonDroped::KZNodeToolButtonDroped(QWidget *parent)
    : KZNodeToolButton(parent)
{
    setAcceptDrops(true);
}

KZNodeToolButtonDroped::~KZNodeToolButtonDroped() = default;

KZNode *KZNodeToolButtonDroped::trashTarget(const QMimeData *data)
{
    const KZProject *project = KZProject::instance();
    if (!data || !project)
        return nullptr;
    // The first format found decides alone: data that carries the node format and fails its check
    // is refused, even if it also carries a tag.
    if (data->hasFormat(nodeMimeType())) {
        KZNode *node = nodeFromMimeData(data, nodeMimeType());
        return isLiveContainer(node) && project->contains(node) ? node : nullptr;
    }
    if (data->hasFormat(tagMimeType())) {
        KZNode *tag = nodeFromMimeData(data, tagMimeType());
        if (!isLiveTag(tag))
            return nullptr;
        // The static_cast relies on isLiveTag, which has proved by qobject_cast that this is a
        // KZTagBase and that its owner is not null.
        KZNode *owner = static_cast<KZTagBase *>(tag)->owner();
        return project->contains(owner) ? tag : nullptr;
    }
    if (data->hasFormat(boneTagMimeType())) {
        KZNode *tag = nodeFromMimeData(data, boneTagMimeType());
        if (!isLiveTag(tag))
            return nullptr;
        return isProjectBone(static_cast<KZTagBase *>(tag)->owner(), project) ? tag : nullptr;
    }
    if (data->hasFormat(boneMimeType())) {
        KZNode *bone = nodeFromMimeData(data, boneMimeType());
        return isProjectBone(bone, project) ? bone : nullptr;
    }
    if (data->hasFormat(morphMimeType())) {
        auto *morph = qobject_cast<KZMorph *>(nodeFromMimeData(data, morphMimeType()));
        KZTagMorph *tag = morph && !morph->isDeleted() ? morph->ownerTag() : nullptr;
        // A morph is reached through its tag, so both must be live and the tag's owner must be in
        // the project.
        if (!tag || tag->isDeleted() || !project->contains(tag->owner()))
            return nullptr;
        return morph;
    }
    return nullptr;
}

void KZNodeToolButtonDroped::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the format is looked at here, so a drag can show the button pressed and still be
    // refused at the drop.
    const QMimeData *data = event->mimeData();
    for (const QString &type : {nodeMimeType(), tagMimeType(), boneMimeType(), morphMimeType(), boneTagMimeType()}) {
        if (data->hasFormat(type)) {
            setDown(true);
            event->acceptProposedAction();
            return;
        }
    }
    event->ignore();
}

void KZNodeToolButtonDroped::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDown(false);
    KZNodeToolButton::dragLeaveEvent(event);
}

void KZNodeToolButtonDroped::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the pressed look has to be taken back here too.
    setDown(false);
    event->acceptProposedAction();
    KZNode *node = trashTarget(event->mimeData());
    if (!node) {
        qDebug("illegal nodes.");
        return;
    }
    emit trashNode(node);
}
