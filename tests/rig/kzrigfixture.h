#pragma once

// A skeleton of a scene-test document whose bones and bone tags are added by commands.
// Header-only; one copy per test executable.

#include "kzscenefixture.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kztagbase.h"
#include "undo/kzbonecommands.h"
#include "undo/kzbonetagcommands.h"

#include <QStringList>
#include <QTreeWidget>
#include <QUndoStack>

namespace kzrig {

// Puts the bone into the container and its bone tree, under the parent or at the top, without a
// command, as a read file does.
inline void placeBone(KZBoneContainer &container, KZBone *bone, KZBone *parent = nullptr)
{
    container.addBone(bone);
    QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
    bone->setItem(item);
    if (parent)
        parent->item()->addChild(item);
    else
        container.boneTree()->addTopLevelItem(item);
    container.rebuildHierarchy();
}

struct Rig
{
    explicit Rig(kzscene::Document &d)
        : doc(d)
    {
        container = new KZBoneContainer;
        doc.project()->addNode(container);
    }
    KZBone *add(const QString &name, KZBone *parent = nullptr)
    {
        KZBone *bone = container->createBone();
        bone->setName(name);
        doc.solution()->pushCommand(new addBoneCommand(container, bone, parent));
        return bone;
    }
    // Puts the tag on the bone and pushes its "Add Tag".
    template <typename Tag>
    Tag *addTag(KZBone *bone, Tag *tag)
    {
        tag->setDeleted(true);
        bone->appendTag(tag);
        doc.solution()->pushCommand(new addTagBoneContainerCommand(container, bone, tag));
        return tag;
    }
    // One line per bone item: depth dots, name, "+" when expanded with children.
    QStringList outline() const
    {
        QStringList lines;
        for (QTreeWidgetItem *item : allTreeItems(container->boneTree())) {
            int depth = 0;
            for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
                ++depth;
            auto *bone = qobject_cast<KZBone *>(nodeFromItem(item));
            lines << QString(depth, QLatin1Char('.')) + (bone ? bone->name() : QStringLiteral("?"))
                         + (item->isExpanded() && item->childCount() ? QStringLiteral("+") : QString());
        }
        return lines;
    }
    QString lastText() const { return doc.stack()->command(doc.stack()->count() - 1)->text(); }

    kzscene::Document &doc;
    KZBoneContainer *container = nullptr;
};

} // namespace kzrig
