#include "undo/kzbonekeycommands.h"

#include "rig/kzbonecontainer.h"
#include "scene/kzproject.h"
#include "undo/kzhandles.h"

namespace {

using kzundo::handleOf;
using kzundo::resolve;

KZBoneAnimation *storeOf(quint64 container)
{
    auto *skeleton = resolve<KZBoneContainer>(container);
    return skeleton ? skeleton->animation() : nullptr;
}

} // namespace

addBoneKeyCommand::addBoneKeyCommand(KZBoneContainer *container, const KZBoneKey &key)
    : m_container(handleOf(container))
    , m_key(key)
{
    setText(QObject::tr("Edit BoneKey"));
    setTargetNode(container);
    if (KZBoneAnimation *store = container ? container->animation() : nullptr) {
        m_old = store->key(key);
        m_existed = store->hasKey(key);
    }
}

void addBoneKeyCommand::redo()
{
    countRedo();
    KZBoneAnimation *store = storeOf(m_container);
    if (!store)
        return;
    if (m_existed)
        store->replaceKey(m_key);
    else
        store->addKey(m_key);
}

void addBoneKeyCommand::undo()
{
    countUndo();
    KZBoneAnimation *store = storeOf(m_container);
    if (!store)
        return;
    if (m_existed)
        store->replaceKey(m_old);
    else
        store->removeKey(m_key);
}

removeBoneKeyCommand::removeBoneKeyCommand(KZBoneContainer *container, const KZBoneKey &key)
    : m_container(handleOf(container))
    , m_key(key)
{
    setText(QObject::tr("Remove BoneKey"));
    setTargetNode(container);
    if (KZBoneAnimation *store = container ? container->animation() : nullptr) {
        m_stored = store->key(key);
        m_existed = store->hasKey(m_stored);
    }
}

void removeBoneKeyCommand::redo()
{
    countRedo();
    if (KZBoneAnimation *store = storeOf(m_container))
        store->removeKey(m_key);
}

void removeBoneKeyCommand::undo()
{
    countUndo();
    KZBoneAnimation *store = storeOf(m_container);
    if (store && m_existed)
        store->addKey(m_stored);
}

animationBuildBoneCommand::animationBuildBoneCommand(KZBoneContainer *container)
    : m_container(handleOf(container))
{
    setText(QObject::tr("animationBuildBoneCommand"));
    setTargetNode(container);
}

void animationBuildBoneCommand::redo()
{
    countRedo();
    if (KZBoneAnimation *store = storeOf(m_container))
        store->bindBones();
}

void animationBuildBoneCommand::undo()
{
    countUndo();
    if (KZBoneAnimation *store = storeOf(m_container))
        store->bindBones();
}

animationFrameMoveCommand::animationFrameMoveCommand(KZBoneContainer *container, bool opening)
    : m_container(handleOf(container))
    , m_opening(opening)
{
    setText(QObject::tr("animationFrameMoveCommand"));
    setTargetNode(container);
}

void animationFrameMoveCommand::pose() const
{
    KZBoneAnimation *store = storeOf(m_container);
    const KZProject *project = KZProject::instance();
    if (store && project)
        store->setFrame(quint32(qMax(0, project->animationFrame())));
}

void animationFrameMoveCommand::redo()
{
    countRedo();
    if (!m_opening)
        pose();
}

void animationFrameMoveCommand::undo()
{
    countUndo();
    if (m_opening)
        pose();
}
